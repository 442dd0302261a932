#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A token of the search token field as the page holds it: [type, content].
// Type "ops" is an operator or bracket, "all" a term without field code, any
// other type the field code as typed.
using ZRSearchTokenPair = QStringList;

namespace zr::search_tokens {

inline const QString operatorType = QStringLiteral("ops");
inline const QString allFieldsType = QStringLiteral("all");

// The pair of one token of the query language: operators and brackets (any
// case, their own case kept) become "ops", a token with a colon splits at the
// first one, anything else is "all". Blanks around the token and, after a
// colon, around the content are dropped.
ZRSearchTokenPair pairForToken(const QString& token);
QList<ZRSearchTokenPair> pairsForTokens(const QStringList& tokens);
// The query text of pairs: "type:content" or the operator, joined by blanks;
// elements with fewer than two items are skipped. Null when none is left.
QString queryForPairs(const QList<ZRSearchTokenPair>& pairs);
// The pairs as compact JSON text, and back: ok is false for text that is no
// JSON array of arrays (strings in them; other values read as empty strings).
QString jsonForPairs(const QList<ZRSearchTokenPair>& pairs);
// The same text appended to `json`.
void appendJSONForPairs(QString& json, const QList<ZRSearchTokenPair>& pairs);
// In one pass over the tokens, without making their pairs: the text of
// jsonForPairs(pairsForTokens(tokens)) appended to `json`, and `query` set to
// queryForPairs(pairsForTokens(tokens)).
void appendJSONAndQueryForTokens(QString& json, QString& query, const QStringList& tokens);
// The text as a JSON string literal, quotes included, appended.
void appendJSONString(QString& json, QStringView text);
QList<ZRSearchTokenPair> pairsFromJSON(const QString& json, bool* ok);

} // namespace zr::search_tokens
