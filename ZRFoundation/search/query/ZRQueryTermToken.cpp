/*
 * Turns the parts of a query tree into display tokens and converts single tokens to and from
 * binary property lists. The factory functions fix a token's text when it is made but keep the
 * term itself, so the field code and a word token's search term are asked of the term on each
 * call. Archiving keeps only the term's query text; reading checks each piece first and then
 * parses that text into a new term, which is no longer shared with other tokens.
 */
#include "ZRFoundation/search/query/ZRQueryTermToken.h"

#include "ZRFoundation/model/proxies/KeyedArchiveSupport.h"
#include "ZRFoundation/search/query/ZRQueryParser.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

namespace keyed = zr::proxies::keyed;

namespace {

// These strings are part of the stored format: fromArchivedData looks for the same ones, so
// changing one stops archives already written from being read correctly.
const QString tokenClass = QStringLiteral("ZRQueryTermToken");
const QString tokenKey = QStringLiteral("token");
const QString termKey = QStringLiteral("term");
const QString typeKey = QStringLiteral("type");

} // namespace

ZRQueryTermToken::ZRQueryTermToken(const QString& token, std::shared_ptr<ZRQueryTerm> term, int type)
    : m_token(token)
    , m_term(std::move(term))
    , m_type(type)
{ }

ZRQueryTermToken ZRQueryTermToken::queryTokenForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return ZRQueryTermToken(term ? term->leftString() : QString(), term, Query);
}

ZRQueryTermToken ZRQueryTermToken::operatorForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // AND is the default, so a missing term, or a type other than OR and NOT, also shows "+".
    QString text = QStringLiteral("+");
    if (term && term->operatorType() == ZRQueryTermOperatorTypeOR)
        text = QStringLiteral("|");
    else if (term && term->operatorType() == ZRQueryTermOperatorTypeNOT)
        text = QStringLiteral("-");
    return ZRQueryTermToken(text, term, Operator);
}

ZRQueryTermToken ZRQueryTermToken::leftBracketForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return ZRQueryTermToken(QStringLiteral("("), term, Bracket);
}

ZRQueryTermToken ZRQueryTermToken::rightBracketForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return ZRQueryTermToken(QStringLiteral(")"), term, Bracket);
}

QString ZRQueryTermToken::fieldCode() const
{
    return m_term ? m_term->fieldCode() : QString();
}

QString ZRQueryTermToken::fieldCodeDescription() const
{
    return m_term ? m_term->fieldCodeDescription() : QString();
}

QString ZRQueryTermToken::searchTerm() const
{
    if (m_type == Query && m_term)
        return m_term->searchTerm();
    return m_token;
}

QByteArray ZRQueryTermToken::archivedData() const
{
    // Positions matter, because uid(n) points into this list: 0 is the null object, 1 is reserved
    // for the root and 2 is the text. With a term, its query text is 3 and the class entry 4;
    // without one, the class entry is 3.
    QVariantList objects{keyed::nullObject, QVariant(), m_token};
    QVariantMap root{{tokenKey, keyed::uid(2)}, {typeKey, qint64(m_type)}, {termKey, keyed::uid(0)}};
    if (m_term) {
        root.insert(termKey, keyed::uid(objects.size()));
        objects.append(m_term->queryText());
    }
    root.insert(keyed::classKey, keyed::uid(objects.size()));
    objects.append(keyed::classEntry(tokenClass));
    // The root goes in last because the list holds a copy of the map; stored earlier, it would
    // lack the references to the term and the class.
    objects[1] = root;
    ZRError error;
    const QByteArray data
        = ZRPropertyList::write(keyed::archive(objects, keyed::uid(1)), ZRPropertyList::Format::Binary, &error);
    if (data.isEmpty())
        ZRLogError(QStringLiteral("Cannot write the token archive: %1").arg(error.debugDescription()));
    return data;
}

std::optional<ZRQueryTermToken> ZRQueryTermToken::fromArchivedData(const QByteArray& data)
{
    const auto table = keyed::objectsAndRoot(ZRPropertyList::read(data));
    if (!table)
        return std::nullopt;
    const auto& [objects, root] = *table;
    if (keyed::className(objects, root) != tokenClass)
        return std::nullopt;
    const QVariantMap values = objects.at(root).toMap();
    const auto textIndex = keyed::reference(values.value(tokenKey), objects.size());
    const auto termIndex = keyed::reference(values.value(termKey), objects.size());
    const QVariant type = values.value(typeKey);
    // The type must come back as a 64-bit integer, as archivedData writes it; a string such as "1"
    // is refused.
    if (!textIndex || !termIndex || type.metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    const qint64 typeValue = type.toLongLong();
    if (typeValue < Query || typeValue > Bracket)
        return std::nullopt;
    const QVariant text = objects.at(*textIndex);
    if (text.metaType().id() != QMetaType::QString)
        return std::nullopt;
    std::shared_ptr<ZRQueryTerm> term;
    // Index 0 is the null object, which archivedData refers to when the token has no term.
    if (*termIndex != 0) {
        const QVariant query = objects.at(*termIndex);
        if (query.metaType().id() != QMetaType::QString)
            return std::nullopt;
        term = ZRQueryParser().parseQueryString(query.toString());
    }
    return ZRQueryTermToken(text.toString(), std::move(term), int(typeValue));
}
