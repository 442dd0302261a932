#pragma once

#include <QString>

// Rewrites an XPath 1.0 expression so that its unprefixed element name tests
// match elements by their name as written: "title" becomes
// "*[name()='title']". In XPath an unprefixed name test means "no namespace",
// so without this "//record/title" would find nothing in a document whose
// elements sit in a default namespace; the system's expressions are written
// for names as they appear in the text.
//
// Left unchanged: prefixed names ("dc:title", "dc:*"), "*", attribute and
// namespace name tests ("@id", "attribute::id", "namespace::x"), function
// names and node-type tests (anything followed by "("), axis names, the
// operator names and, or, div and mod where XPath reads them as operators,
// literals, numbers and variables. The rewritten test keeps its predicates
// after the added one, so "a[1]" becomes "*[name()='a'][1]" and still means
// the first <a>.
//
// An expression that does not tokenize (an unterminated literal) is returned
// with the rest left as it was, so XPath reports the error.
class ZRXPathRewriter {
public:
    static QString matchingNamesAsWritten(const QString& expression);
    // The same name tests written as "prefix:title" instead: what the
    // evaluator runs in a tree where every element written without a prefix
    // is in the namespace bound to `prefix` and no element written with one
    // is, where both forms select the same nodes and a name test is far
    // cheaper than a name() call per node.
    static QString matchingNamesInNamespace(const QString& expression, const QString& prefix);

private:
    static QString rewritten(const QString& expression, const QString& prefix);
};
