#pragma once

#include "platform/core/ZRError.h"

#include <QString>

#include <optional>

namespace zr::searchindex {

class TermFilter;

inline const QString QueryErrorDomain = QStringLiteral("ZRFullTextQuery");

enum QueryErrorCode : qint64 {
    QueryErrorSyntax = 1, // unbalanced parentheses, an operator without operands, a misplaced "*"
    QueryErrorTooComplex = 2, // nested or long beyond the bounds below
};

// Queries longer than this many characters, with more terms than this, or
// parentheses nested deeper than this are refused.
inline constexpr qsizetype maximumQueryLength = 10000;
inline constexpr int maximumQueryTerms = 256;
inline constexpr int maximumQueryDepth = 32;

// A query of the user's syntax turned into a query of the full-text table.
//
// The syntax: words, "term*" for words that begin with a term, "a phrase" in
// double quotes (typed quotes too; an unclosed phrase runs to the end), the
// operators AND, OR and NOT (binary: "a NOT b" is a without b; a leading NOT
// applies to what the surrounding AND holds), parentheses, and words side by
// side meaning AND. NOT binds tightest, then AND, then OR.
//
// Every word is split and folded as indexed text is (TermFilter); terms the
// index drops (short ones, stop words) are left out, except a term that ends
// in "*", which is kept as a prefix. Every term of the result is quoted, so
// no character of the user's text reaches the table's own syntax.
struct TranslatedQuery {
    // The full-text query, to be bound as a parameter; empty when nothing is
    // left, which matches nothing.
    QString match;
    bool matchesNothing() const { return match.isEmpty(); }
};

// Whether the character opens or closes a phrase: the straight double quote
// and the typed ones.
bool isQueryQuote(QChar character);

// None with an error (QueryErrorDomain) when the text cannot be translated.
std::optional<TranslatedQuery> translateQuery(const QString& text, const TermFilter& filter, ZRError* error = nullptr);

} // namespace zr::searchindex
