/*
 * Turns CSL-JSON text into the answers a citation renderer asks its source for: variables, names,
 * sort strings and the publication type. The constructor does the conversion once, sorting each
 * JSON field into the type, the name lists or the general value map, and the query methods then
 * only look things up. The item's fields go in before the cite's, so that order decides which one
 * a query sees. A variable that is absent, or whose date could not be read, comes back as an
 * invalid QVariant.
 */
#include "tests/citations/CSLJSONItem.h"

#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace {

// Only these keys go through dateCode(). A date object under another key would reach fieldValue()
// and end up as an empty string.
const QStringList dateVariables
    = {QStringLiteral("issued"), QStringLiteral("accessed"), QStringLiteral("original-date"),
        QStringLiteral("event-date"), QStringLiteral("submitted"), QStringLiteral("available-date")};

QString seasonName(int season)
{
    switch (season) {
    case 1:
        return QStringLiteral("Spring");
    case 2:
        return QStringLiteral("Summer");
    case 3:
        return QStringLiteral("Autumn");
    case 4:
        return QStringLiteral("Winter");
    default:
        return {};
    }
}

// Reads the first entry of "date-parts" only, so the end of a date range is dropped. Without a
// usable entry the result is an invalid QVariant, which a lookup cannot tell from a missing key.
QVariant dateCode(const QJsonValue& value)
{
    const QJsonObject date = value.toObject();
    const QJsonArray parts = date.value(QStringLiteral("date-parts")).toArray().at(0).toArray();
    if (parts.isEmpty())
        return {};
    // Reading past the end of the array gives an undefined value, which becomes an empty string.
    // [[1854, 8]] thus yields "1854", "8" and an empty day.
    auto part = [&parts](int index) {
        const QJsonValue v = parts.at(index);
        return v.isUndefined() ? QString() : (v.isString() ? v.toString() : QString::number(v.toInteger()));
    };
    QString year = part(0);
    // Goes through QVariant because QJsonValue::toBool() accepts real booleans only; this way 1
    // and "true" count as well.
    if (date.value(QStringLiteral("circa")).toVariant().toBool())
        year = QStringLiteral("circa ") + year;
    QString month = part(1);
    const QJsonValue season = date.value(QStringLiteral("season"));
    // A season stands in for the month only when no month is given: [[2020]] with season "2" gives
    // the month "Summer". Other numbers leave it empty.
    if (month.isEmpty() && !season.isUndefined())
        month = seasonName(season.isString() ? season.toString().toInt() : season.toInt());
    return ZRComposedDate::composedDateWithYear(year, month, part(2)).stringCode();
}

QVariant fieldValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers are stored as integers, so 12.0 is kept as 12 while 1.5 stays a double.
        if (number == double(qint64(number)))
            return QVariant::fromValue<qint64>(qint64(number));
        return number;
    }
    if (value.isBool())
        return value.toBool();
    const QString text = value.toString();
    if (text.contains(u'<'))
        return QVariant::fromValue(ZRMutableStyledString::styledStringFromHTML(text));
    return text;
}

} // namespace

CSLJSONName::CSLJSONName(const QJsonObject& name, int authorNumber, QString identifier)
    : m_identifier(std::move(identifier))
{
    for (auto it = name.constBegin(); it != name.constEnd(); ++it)
        m_parts.insert(it.key(), it.value().toVariant());
    // A literal name is moved to the family key and flagged as institutional. take() removes the
    // old entry, and a family part given beside it is replaced.
    if (m_parts.contains(QStringLiteral("literal"))) {
        m_parts.insert(CSLNameFamilyKey, m_parts.take(QStringLiteral("literal")));
        m_parts.insert(CSLNameInstitutionalKey, true);
    }
    m_parts.insert(CSLNameAuthorNumberKey, authorNumber);
}

QVariant CSLJSONName::valueForCSLNameKey(const QString& key) const
{
    return m_parts.value(key);
}

CSLJSONItem::CSLJSONItem(const QJsonObject& item, const QJsonObject& cite)
{
    const QStringList nameVariables = ZRCSLConstants::nameVariables();
    // The cite comes second so that its entries overwrite the item's under the same key.
    for (const QJsonObject& source : {item, cite}) {
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            const QString& key = it.key();
            if (key == QLatin1String("type")) {
                m_type = it.value().toString();
            } else if (nameVariables.contains(key) && it.value().isArray()) {
                ZRCSLNameSourceList names;
                int number = 0;
                for (const QJsonValue& name : it.value().toArray())
                    names.append(std::make_shared<CSLJSONName>(
                        name.toObject(), ++number, name.toObject().value(QStringLiteral("id")).toString()));
                // An empty array is not stored, so the lookup reports no names, and an empty array
                // in the cite leaves the item's names in place.
                if (!names.isEmpty())
                    m_names.insert(key, names);
            } else if (dateVariables.contains(key)) {
                m_values.insert(key, dateCode(it.value()));
            } else if (key == QLatin1String("journalAbbreviation")) {
                // Stored under the name that the short form of "container-title" looks up.
                m_values.insert(QStringLiteral("container-title-short"), fieldValue(it.value()));
            } else {
                m_values.insert(key, fieldValue(it.value()));
            }
        }
    }
}

std::shared_ptr<CSLJSONItem> CSLJSONItem::fromJSON(const QString& json, const QString& citeJSON)
{
    const QJsonDocument item = QJsonDocument::fromJson(json.toUtf8());
    const QJsonDocument cite = QJsonDocument::fromJson(citeJSON.toUtf8());
    // An empty cite text is allowed and acts as a cite without fields.
    if (!item.isObject() || (!citeJSON.isEmpty() && !cite.isObject()))
        throw std::invalid_argument("not a JSON object");
    return std::make_shared<CSLJSONItem>(item.object(), cite.object());
}

QVariant CSLJSONItem::referenceIdentifier() const
{
    return m_values.value(QStringLiteral("id"));
}

QVariant CSLJSONItem::valueForCSLVariableKey(const QString& key) const
{
    return m_values.value(key);
}

QVariant CSLJSONItem::valueForCSLVariableKey(const QString& key, const QString& form) const
{
    // For "title" this tries "title-short" first and falls back to "title". Other forms get the
    // plain value.
    if (form == QLatin1String("short")) {
        const QVariant shortValue = m_values.value(key + QStringLiteral("-short"));
        if (shortValue.isValid())
            return shortValue;
    }
    return m_values.value(key);
}

std::optional<ZRCSLNameSourceList> CSLJSONItem::namesForCSLVariableKey(const QString& key) const
{
    const auto found = m_names.constFind(key);
    if (found == m_names.constEnd())
        return std::nullopt;
    return *found;
}

QString CSLJSONItem::sortStringForCSLVariableKey(const QString& key) const
{
    const QVariant value = m_values.value(key);
    if (!value.isValid())
        return {};
    // QVariant::toString() cannot convert the styled type, so its plain characters are taken here
    // and markup does not affect sorting.
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return value.value<ZRMutableStyledString>().string();
    return value.toString();
}

bool CSLJSONItem::conformsToCSLPublicationType(const QString& type) const
{
    return type == m_type;
}
