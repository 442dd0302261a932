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
};
