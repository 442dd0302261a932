/*
 * Builds one citation item out of CSL-JSON and answers variable lookups on it. The constructor
 * does the parsing: it walks the item object and then the cite object, sends each field by key to
 * the name, date or plain value path, and so lets the cite override the item. Results land in two
 * flat lists sorted by key, one for values and one for names, which are searched by halving, so
 * writes have to go through the insert helper that keeps the order. Lookups look among the values
 * first and join the names into text only when no value is found.
 */
#include "ZRFoundation/citations/ZRCSLJSONItem.h"

#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/citations/ZRCSLJSONName.h"
#include "ZRFoundation/foundation/CharacterSets.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

// The constructor parses a field as a date only if its key is listed here. The list is a
// function-local static because sharedKey reads it while building its own static set, so it has to
// be ready on first use.
const QStringList& dateVariables()
{
    static const QStringList variables
        = {QStringLiteral("issued"), QStringLiteral("accessed"), QStringLiteral("original-date"),
            QStringLiteral("event-date"), QStringLiteral("submitted"), QStringLiteral("available-date")};
    return variables;
}

// Names some writers of CSL-JSON use for the short forms.
const QHash<QString, QString>& shortFormAliases()
{
    // The constructor applies these before it stores a field, so both spellings share one entry.
    // QJsonObject iterates in key order, so when one object has both "shortTitle" and
    // "title-short", the latter comes second and is kept.
    static const QHash<QString, QString> aliases
        = {{QStringLiteral("journalAbbreviation"), QStringLiteral("container-title-short")},
            {QStringLiteral("shortTitle"), QStringLiteral("title-short")}};
    return aliases;
}

// The field names items are written with, kept once: a library holds a
// dozen fields for each of its items, and a key read from JSON is a text of
// its own each time, where one of these is shared by every item.
QString sharedKey(const QString& key)
{
    static const QSet<QString> known = [] {
        QSet<QString> names;
        for (const char* name :
            {"id", "type", "abstract", "annote", "archive", "archive_location", "archive-place", "authority",
                "call-number", "chapter-number", "citation-key", "citation-label", "collection-number",
                "collection-title", "container-title", "container-title-short", "dimensions", "division", "DOI",
                "edition", "event", "event-title", "event-place", "genre", "ISBN", "ISSN", "issue", "jurisdiction",
                "keyword", "label", "language", "license", "locator", "medium", "note", "number",
                "number-of-pages", "number-of-volumes", "original-publisher", "original-publisher-place",
                "original-title", "page", "page-first", "part-number", "part-title", "PMCID", "PMID", "prefix",
                "publisher", "publisher-place", "references", "reviewed-genre", "reviewed-title", "scale",
                "section", "source", "status", "suffix", "suppress-author", "suppress-year", "title",
                "title-short", "URL", "version", "volume", "volume-title", "year-suffix"})
            names.insert(QString::fromLatin1(name));
        for (const QString& name : dateVariables())
            names.insert(name);
        for (const QString& name : ZRCSLConstants::nameVariables())
            names.insert(name);
        return names;
    }();
    const auto found = known.constFind(key);
    // An unknown key comes back unchanged: the field is still stored, only with its own copy of
    // the text.
    return found == known.constEnd() ? key : *found;
}

// The fields whose texts many items of a library repeat (a journal, a
// publisher and its place, a volume), kept once for all of them; a title or
// page range is an item's own.
bool isSharedValueKey(const QString& key)
{
    static const QSet<QString> keys = [] {
        QSet<QString> names;
        for (const char* name :
            {"archive", "archive-place", "authority", "collection-number", "collection-title", "container-title",
                "container-title-short", "division", "edition", "event-place", "event-title", "genre", "issue",
                "jurisdiction", "language", "license", "medium", "number-of-volumes", "original-publisher",
                "original-publisher-place", "publisher", "publisher-place", "section", "source", "status", "volume"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return keys.contains(key);
}

// A text value of a field that items repeat, or a date's code, kept once.
QVariant sharedValue(const QVariant& value)
{
    // Numbers and styled strings pass through untouched; taking toString() of a styled string here
    // would not preserve its type.
    if (value.metaType().id() != QMetaType::QString)
        return value;
    return zr::csl::sharedText(value.toString(), zr::csl::SharedTextKind::Value);
}

// Takes 1 to 4 only, and answers a null string otherwise. Callers bring their month codes down to
// this range first.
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

// Makes "2005" and 2005 the same text. A missing array element arrives as an undefined value and
// gives an empty string, which dateCode reads as "part not given". A number with a fraction
// becomes "0", the default of toInteger().
QString partText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().trimmed();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return {};
}

// Reads a flag written as a bool, a number or a text: true, 1 and "yes" count as set, while false,
// 0, "0" and "false" do not. A missing field, an array or an object has no text and so counts as
// not set.
bool truth(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    const QString text = value.toString();
    return !text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("false");
}

// "2005-03-01", "2005-03", "2005", "-44": the raw forms that are plain dates.
std::optional<QStringList> rawDateParts(const QString& raw)
{
    // Anchored at the start only, so what follows the date is ignored: "2005-03-01T10:00" gives
    // 2005, 03 and 01. "in press" does not match and is left to literalDateText.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(-?\\d{1,9})(?:[-/](\\d{1,2}))?(?:[-/](\\d{1,2}))?"));
    const QRegularExpressionMatch match = pattern.match(raw);
    if (!match.hasMatch())
        return std::nullopt;
    // Groups that took no part in the match come back empty, so the list has three entries even
    // for "2005" and callers may index it without a size check.
    return QStringList{match.captured(1), match.captured(2), match.captured(3)};
}

// Answers the code of a date, or an invalid QVariant if no year can be read, which tells the
// constructor to try literalDateText. Filled "date-parts" win over "raw". With rangeEnd set, the
// second entry of "date-parts" is read instead of the first.
QVariant dateCode(const QJsonValue& value, bool rangeEnd = false)
{
    // rangeEnd plays no part for a bare string: the constructor asks for an end only after it has
    // found two entries in "date-parts", which a string cannot have.
    if (value.isString()) {
        const std::optional<QStringList> parts = rawDateParts(value.toString());
        return parts
            ? QVariant(ZRComposedDate::composedDateWithYear(parts->at(0), parts->at(1), parts->at(2)).stringCode())
            : QVariant();
    }
    const QJsonObject date = value.toObject();
    QString year;
    QString month;
    QString day;
    const QJsonArray ranges = date.value(QStringLiteral("date-parts")).toArray();
    if (!ranges.isEmpty()) {
        // A range answers its first date here, its end by rangeEndDateCode.
        const QJsonArray parts = ranges.at(rangeEnd ? 1 : 0).toArray();
        // Reading past the end of a QJsonArray gives an undefined value, so [2005] leaves month
        // and day empty.
        year = partText(parts.at(0));
        month = partText(parts.at(1));
        day = partText(parts.at(2));
    } else if (rangeEnd) {
        return {};
    } else if (date.contains(QStringLiteral("raw"))) {
        const std::optional<QStringList> parts = rawDateParts(date.value(QStringLiteral("raw")).toString());
        if (!parts)
            return {};
        year = parts->at(0);
        month = parts->at(1);
        day = parts->at(2);
    }
    // Year 0 is refused only as the end of a range, where it stands for "no end"; a first date of
    // year 0 goes on.
    if (year.isEmpty() || (rangeEnd && year == QLatin1String("0")))
        return {};
    // Months 13 to 16 and 21 to 24 are the seasons.
    const int monthNumber = month.toInt();
    // For example 14 - 12 and 22 - 20 both give 2, "Summer". The day is dropped because a season
    // has none.
    if (monthNumber >= 13 && monthNumber <= 16) {
        month = seasonName(monthNumber - 12);
        day.clear();
    } else if (monthNumber >= 21 && monthNumber <= 24) {
        month = seasonName(monthNumber - 20);
        day.clear();
    }
    const QJsonValue season = date.value(QStringLiteral("season"));
    // A season counts only where no month was given. 3 or "3" becomes "Autumn"; a text that is no
    // number makes toInt() answer 0 and is kept as written.
    if (month.isEmpty() && !season.isUndefined()) {
        const QString text = partText(season);
        const int number = text.toInt();
        month = number >= 1 && number <= 4 ? seasonName(number) : text;
    }
    // The mark travels inside the year text, as in "circa 1850", so it has to be added after the
    // checks on the year above.
    if (truth(date.value(QStringLiteral("circa"))))
        year = QStringLiteral("circa ") + year;
    return ZRComposedDate::composedDateWithYear(year, month, day).stringCode();
}

// The text of a date that is no date of year, month and day ("in press",
// "maybe around 2000bc"): a literal, or a raw text that does not read as a
// date; such a date renders as written.
QString literalDateText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().trimmed();
    const QJsonObject date = value.toObject();
    // Once "date-parts" is filled there is no fallback to text, even if dateCode found no year in
    // it; the constructor then stores nothing for the field.
    if (!date.value(QStringLiteral("date-parts")).toArray().isEmpty())
        return {};
    const QString literal = date.value(QStringLiteral("literal")).toString().trimmed();
    if (!literal.isEmpty())
        return literal;
    return date.value(QStringLiteral("raw")).toString().trimmed();
}

QVariant fieldValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // A whole number is kept as an integer, so a volume of 12 reads back as "12"; 2.5 stays a
        // double.
        if (number == double(qint64(number)))
            return QVariant::fromValue<qint64>(qint64(number));
        return number;
    }
    if (value.isBool())
        return value.toBool();
    // Null, arrays and objects give an invalid QVariant, which the constructor skips. A null in
    // the cite therefore leaves the item's value in place instead of clearing it.
    if (!value.isString())
        return {};
    const QString text = value.toString();
    // Only a text with a "<" is parsed for markup. The rest stays a plain QString, the one type
    // sharedValue can share.
    if (text.contains(u'<'))
        return QVariant::fromValue(
            ZRMutableStyledString::styledStringFromHTML(text, ZRMutableStyledString::Markup::CitationValue));
    return text;
}

// The flat field lists, sorted by key.
template <class Value> auto findKey(std::vector<std::pair<QString, Value>>& list, const QString& key)
{
    // Answers the matching entry or, if there is none, the place where the key belongs. Callers
    // must check for the end and compare the key before they use the entry. The order is by
    // character code, so "DOI" comes before "abstract".
    return std::lower_bound(list.begin(), list.end(), key,
        [](const std::pair<QString, Value>& entry, const QString& wanted) { return entry.first < wanted; });
}

// The pointer leads into the vector, so the next insert or removal may leave it dangling; read
// what is needed before changing the list. Null means the key is absent.
template <class Value> const Value* valueOf(const std::vector<std::pair<QString, Value>>& list, const QString& key)
{
    const auto found = std::lower_bound(list.begin(), list.end(), key,
        [](const std::pair<QString, Value>& entry, const QString& wanted) { return entry.first < wanted; });
    return found != list.end() && found->first == key ? &found->second : nullptr;
}

// Replaces the value of a key already there, or inserts at the place findKey gives. That keeps the
// list sorted with one entry for each key, which both searches depend on.
template <class Value> void insertValue(std::vector<std::pair<QString, Value>>& list, const QString& key, Value value)
{
    const auto found = findKey(list, key);
    if (found != list.end() && found->first == key)
        found->second = std::move(value);
    else
        list.emplace(found, key, std::move(value));
}

// A key that is not in the list is no error; nothing happens.
template <class Value> void removeKey(std::vector<std::pair<QString, Value>>& list, const QString& key)
{
    const auto found = findKey(list, key);
    if (found != list.end() && found->first == key)
        list.erase(found);
}

// Needed wherever text is compared, split or sorted, since a value may be a styled string, a plain
// one or a number. Styled text gives its characters without the styling.
QString plainText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return value.value<ZRMutableStyledString>().string();
    return value.toString();
}

} // namespace

ZRCSLJSONItem::ZRCSLJSONItem(const QJsonObject& item, const QJsonObject& cite, Abbreviations abbreviations)
    : m_abbreviations(std::move(abbreviations))
{
    const QStringList nameVariables = ZRCSLConstants::nameVariables();
    // The order matters: a later insertValue replaces an earlier one, so the cite's "title" wins
    // over the item's.
    for (const QJsonObject& source : {item, cite}) {
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            const QString key = sharedKey(shortFormAliases().value(it.key(), it.key()));
            if (key == QLatin1String("type")) {
                // The type is held apart from the values, so value("type") does not find it;
                // conformsToCSLPublicationType is what reads it.
                m_type = zr::csl::sharedText(it.value().toString(), zr::csl::SharedTextKind::Value);
            } else if (nameVariables.contains(key) && it.value().isArray()) {
                // Only an array is read as names. A name variable written as a plain string falls
                // through to the last branch and is stored as an ordinary value. Names are
                // numbered from 1 within their own list.
                ZRCSLNameSourceList names;
                int number = 0;
                const QJsonArray list = it.value().toArray();
                names.reserve(list.size());
                for (const QJsonValue& name : list) {
                    const QJsonObject parts = name.toObject();
                    names.append(
                        std::make_shared<ZRCSLJSONName>(parts, ++number, partText(parts.value(QStringLiteral("id")))));
                }
                // An empty array in the cite takes away the names the item gave, so a list in
                // m_names has at least one name.
                if (!names.isEmpty())
                    insertValue(m_names, key, std::move(names));
                else
                    removeKey(m_names, key);
            } else if (dateVariables().contains(key)) {
                const QVariant code = dateCode(it.value());
                if (code.isValid())
                    insertValue(m_values, key, sharedValue(code));
                else if (const QString literal = literalDateText(it.value()); !literal.isEmpty())
                    insertValue(m_values, key, QVariant(literal));
                // A second date makes a range; a second without a year ([0])
                // leaves it open.
                const QJsonArray ranges = it.value().toObject().value(QStringLiteral("date-parts")).toArray();
                // [[2005],[2007]] stores the first code under the key itself and the second under
                // its range end key. [[2005],[2005]] gives two equal codes, so no end is stored
                // and the date stays a single one.
                if (code.isValid() && ranges.size() >= 2) {
                    const QVariant end = dateCode(it.value(), true);
                    if (end != code)
                        insertValue(m_values, zr::csl::dateRangeEndKey(key),
                            end.isValid() ? end : QVariant(QStringLiteral("")));
                }
            } else {
                const QVariant value = fieldValue(it.value());
                if (value.isValid())
                    insertValue(m_values, key, isSharedValueKey(key) ? sharedValue(value) : value);
            }
        }
    }
    // The first page of a range, as a stored publication answers it.
    if (const QVariant* page = valueOf(m_values, QStringLiteral("page"));
        page && !valueOf(m_values, QStringLiteral("page-first"))) {
        // The page may be a number or styled text, so it is flattened before the split. It is also
        // read in full before the insert below, which may move the entry that "page" points to.
        const QStringList pieces = zr::piecesSplitByCharacters(plainText(*page), zr::pageRangeSeparatorCharacterSet());
        if (!pieces.isEmpty())
            insertValue(m_values, sharedKey(QStringLiteral("page-first")), QVariant(pieces.first()));
    }
    // Runs after both objects are merged, so a label from either one keeps this default out.
    if (valueOf(m_values, QStringLiteral("locator")) && !valueOf(m_values, QStringLiteral("label")))
        insertValue(m_values, QStringLiteral("label"), QVariant(QStringLiteral("page")));
    // A name variable answers as a variable with its names as plain text,
    // over any value written for it.
    for (const auto& [key, names] : m_names)
        removeKey(m_values, key);
    // The lists are complete only now, after the derived fields and removals; trimming earlier
    // would be undone by the inserts above.
    m_values.shrink_to_fit();
    m_names.shrink_to_fit();
}

std::shared_ptr<ZRCSLJSONItem> ZRCSLJSONItem::fromJSON(const QString& json, const QString& citeJSON)
{
    const QJsonDocument item = QJsonDocument::fromJson(json.toUtf8());
    const QJsonDocument cite = QJsonDocument::fromJson(citeJSON.toUtf8());
    // Text that does not parse gives a null document, which is no object and so throws, as does a
    // top-level array. An empty cite text is allowed and yields an empty object that overrides
    // nothing.
    if (!item.isObject() || (!citeJSON.isEmpty() && !cite.isObject()))
        throw std::invalid_argument("not a JSON object");
    return std::make_shared<ZRCSLJSONItem>(item.object(), cite.object());
}

// Stores the value as given: aliases, date parsing and the derived "page-first" and "label" belong
// to the constructor alone. A value set under a name variable hides the joined names in value(),
// while namesForCSLVariableKey still answers the list.
void ZRCSLJSONItem::setValue(const QString& key, const QVariant& value)
{
    insertValue(m_values, key, value);
}

// Touches the values only. Names under the same key stay, and value() answers them again once the
// value over them is gone; a "page-first" derived from "page" stays too.
void ZRCSLJSONItem::removeValue(const QString& key)
{
    removeKey(m_values, key);
}

// An invalid QVariant means that neither list has the key. Names are joined afresh on each call,
// as in "A; B".
QVariant ZRCSLJSONItem::value(const QString& key) const
{
    if (const QVariant* found = valueOf(m_values, key))
        return *found;
    const ZRCSLNameSourceList* names = valueOf(m_names, key);
    if (!names)
        return {};
    QString text;
    for (qsizetype i = 0; i < names->size(); ++i) {
        if (i > 0)
            text += QStringLiteral("; ");
        // The cast is unchecked and relies on the constructor filling m_names with ZRCSLJSONName
        // objects only. Putting another kind of name source in the list would make this undefined
        // behaviour.
        text += static_cast<const ZRCSLJSONName&>(*names->at(i)).plainText();
    }
    return text;
}

// A numeric id comes back as an integer and not as text, since it went through fieldValue like
// other plain fields.
QVariant ZRCSLJSONItem::referenceIdentifier() const
{
    return value(QStringLiteral("id"));
}

QVariant ZRCSLJSONItem::valueForCSLVariableKey(const QString& key) const
{
    return value(key);
}

QVariant ZRCSLJSONItem::valueForCSLVariableKey(const QString& key, const QString& form) const
{
    // The short form is sought in three steps: the abbreviation table for this variable, looked up
    // by the exact plain text of the full value, then the item's own "-short" field, then the full
    // value. For "container-title" the second step reads "container-title-short". Any other form
    // goes straight to the full value.
    if (form == QLatin1String("short")) {
        const QVariant full = value(key);
        const auto table = m_abbreviations.constFind(key);
        if (full.isValid() && table != m_abbreviations.constEnd()) {
            const auto abbreviation = table->constFind(plainText(full));
            if (abbreviation != table->constEnd())
                return *abbreviation;
        }
        const QVariant shortValue = value(key + QStringLiteral("-short"));
        if (shortValue.isValid())
            return shortValue;
    }
    return value(key);
}

// Answers nullopt, not an empty list, when the variable has no names, so a caller can tell that it
// should try the key as an ordinary value.
std::optional<ZRCSLNameSourceList> ZRCSLJSONItem::namesForCSLVariableKey(const QString& key) const
{
    const ZRCSLNameSourceList* names = valueOf(m_names, key);
    if (!names)
        return std::nullopt;
    return *names;
}

// A title with markup sorts by its bare characters, names by their joined text, and a missing
// variable gives a null string.
QString ZRCSLJSONItem::sortStringForCSLVariableKey(const QString& key) const
{
    const QVariant found = value(key);
    if (!found.isValid())
        return {};
    return plainText(found);
}

// The match is exact and case-sensitive: "article" does not match an item of type
// "article-journal".
bool ZRCSLJSONItem::conformsToCSLPublicationType(const QString& type) const
{
    return type == m_type;
}
