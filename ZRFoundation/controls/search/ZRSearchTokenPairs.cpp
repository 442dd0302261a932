#include "ZRFoundation/controls/search/ZRSearchTokenPairs.h"

#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Blanks and tabs only: a line end inside a token is kept.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace zr::search_tokens {

ZRSearchTokenPair pairForToken(const QString& rawToken)
{
    const QString token = trimmedOfBlanks(rawToken);
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        const QString upper = token.toUpper();
        for (const QString& word : {ZRQueryTermOperatorOR, ZRQueryTermOperatorAND, ZRQueryTermOperatorNOT,
                 QStringLiteral("("), QStringLiteral(")")}) {
            if (upper == word)
                return {operatorType, token};
        }
        return {allFieldsType, token};
    }
    return {token.left(colon), trimmedOfBlanks(token.mid(colon + 1))};
}

QList<ZRSearchTokenPair> pairsForTokens(const QStringList& tokens)
{
    QList<ZRSearchTokenPair> pairs;
    pairs.reserve(tokens.size());
    for (const QString& token : tokens)
        pairs.append(pairForToken(token));
    return pairs;
}

QString queryForPairs(const QList<ZRSearchTokenPair>& pairs)
{
    QString query;
    for (const ZRSearchTokenPair& pair : pairs) {
        if (pair.size() < 2)
            continue;
        const QString content = pair.at(1).trimmed();
        query += QLatin1Char(' ');
        if (pair.at(0) != operatorType)
            query += pair.at(0) + QLatin1Char(':');
        query += content;
    }
    return query.isEmpty() ? QString() : query.mid(1);
}

QString jsonForPairs(const QList<ZRSearchTokenPair>& pairs)
{
    QJsonArray array;
    for (const ZRSearchTokenPair& pair : pairs)
        array.append(QJsonArray::fromStringList(pair));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<ZRSearchTokenPair> pairsFromJSON(const QString& json, bool* ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        if (ok)
            *ok = false;
        return {};
    }
    QList<ZRSearchTokenPair> pairs;
    for (const QJsonValue& element : document.array()) {
        ZRSearchTokenPair pair;
        if (element.isArray()) {
            for (const QJsonValue& item : element.toArray())
                pair.append(item.toString());
        }
        pairs.append(pair);
    }
    if (ok)
        *ok = true;
    return pairs;
}

} // namespace zr::search_tokens
