/*
 * Turns the plain dictionaries of a table's settings into typed columns and sort descriptors and
 * back, and supplies what a column needs to show and order its values.
 * fromConfigurationDictionary() fills a column field by field; makeCell() and displayText() later
 * act on its type and formatter. Selector names go through one registry: resolvedSortSelector()
 * replaces a name it does not hold, and sortComparison() looks the stored name up there. The way
 * back is narrower than the way in, since configurationDictionary() writes three fields, so its
 * output has to be merged into an existing column.
 */
#include "ZRFoundation/views/tables/ZRTableColumn.h"

#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/controls/cells/ZRPublicationCells.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRImageStore.h"
#include "platform/ui/ZRTexts.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

namespace zr::tables {

namespace {

// The fallback stands only for an absent key. A value goes through float, the type
// configurationDictionary() writes, so a width of 100.1 is read as the nearest float widened to
// double.
double columnNumber(const QVariantMap& dictionary, const QString& key, double fallback)
{
    const auto found = dictionary.constFind(key);
    return found == dictionary.cend() ? fallback : double(found->toFloat());
}

bool columnFlag(const QVariantMap& dictionary, const QString& key, bool fallback)
{
    const auto found = dictionary.constFind(key);
    return found == dictionary.cend() ? fallback : found->toBool();
}

// The match is exact and case-sensitive, so "Rating" and a missing type, which arrives as an empty
// string, both give a text column.
ZRTableColumnType columnTypeNamed(const QString& name)
{
    if (name == QLatin1String("checkbox"))
        return ZRTableColumnType::CheckBox;
    if (name == QLatin1String("flagged"))
        return ZRTableColumnType::Flagged;
    if (name == QLatin1String("label"))
        return ZRTableColumnType::Label;
    if (name == QLatin1String("rating"))
        return ZRTableColumnType::Rating;
    if (name == QLatin1String("ranking"))
        return ZRTableColumnType::Ranking;
    return ZRTableColumnType::Text;
}

QString composedDateDescription(const QString& code, bool yearOnly)
{
    const std::optional<ZRComposedDate> date = ZRComposedDate::composedDateWithStringCode(code);
    // A code that cannot be parsed is shown as it stands, so the cell does not go blank.
    if (!date)
        return code;
    if (yearOnly)
        return date->yearString();
    // Empty parts are dropped before joining, so no stray space is left: an empty day with March
    // and 2004 gives "March 2004".
    QStringList parts;
    for (const QString& part : {date->dayString(), date->monthNameLocalized(), date->yearString()})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}

// Follows QVariant's own ordering. Values it cannot order against each other, such as those of
// unrelated types, return 0 and so count as equal.
int compareColumnValues(const QVariant& left, const QVariant& right)
{
    return QVariant::compare(left, right) == QPartialOrdering::Less ? -1
        : QVariant::compare(left, right) == QPartialOrdering::Greater ? 1
                                                                       : 0;
}

int compareColumnTexts(const QVariant& left, const QVariant& right, bool caseInsensitive)
{
    // The collator follows the default locale, so letters sort by the language's rules and not by
    // their character codes.
    QCollator collator;
    collator.setCaseSensitivity(caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    const int order = collator.compare(left.toString(), right.toString());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Built once, on first use. The "compare:" entry has to stay, because both functions that read
// this table fall back on it.
const QHash<QString, ZRSortComparison>& registeredSortSelectors()
{
    static const QHash<QString, ZRSortComparison> selectors = {
        {QStringLiteral("compare:"), compareColumnValues},
        {QStringLiteral("caseInsensitiveCompare:"),
            [](const QVariant& l, const QVariant& r) {
                const int order = l.toString().compare(r.toString(), Qt::CaseInsensitive);
                return order < 0 ? -1 : order > 0 ? 1 : 0;
            }},
        {QStringLiteral("localizedCompare:"), [](const QVariant& l, const QVariant& r) {
             return compareColumnTexts(l, r, false);
         }},
        {QStringLiteral("localizedCaseInsensitiveCompare:"), [](const QVariant& l, const QVariant& r) {
             return compareColumnTexts(l, r, true);
         }},
        {QStringLiteral("localizedStandardCompare:"), [](const QVariant& l, const QVariant& r) {
             return compareColumnTexts(l, r, true);
         }},
    };
    return selectors;
}

} // namespace

// For example "numericCompare:" is logged and comes back as "compare:", while "localizedCompare:"
// comes back unchanged.
QString resolvedSortSelector(const QString& name)
{
    if (registeredSortSelectors().contains(name))
        return name;
    const QString fallback = QStringLiteral("compare:");
    ZRLogWarning(QStringLiteral("Unknown sort selector \"%1\": sorting with %2").arg(name, fallback));
    return fallback;
}

ZRSortComparison sortComparison(const QString& selector)
{
    const auto& selectors = registeredSortSelectors();
    // The inner lookup supplies the default, so an unregistered name yields compareColumnValues
    // and not an empty function that would throw when called.
    return selectors.value(selector, selectors.value(QStringLiteral("compare:")));
}

// Apart from sort_key, which defaults to the identifier, each setting has a default of its own.
// The width is not checked against its limits here; ZRTableView::applyColumns() clamps it when it
// sizes the section.
ZRTableColumn ZRTableColumn::fromConfigurationDictionary(const QVariantMap& dictionary)
{
    ZRTableColumn column;
    column.identifier = dictionary.value(QStringLiteral("identifier")).toString();
    column.type = columnTypeNamed(dictionary.value(QStringLiteral("type")).toString());
    column.width = columnNumber(dictionary, QStringLiteral("width"), 100);
    column.minWidth = columnNumber(dictionary, QStringLiteral("width_min"), 60);
    column.maxWidth = columnNumber(dictionary, QStringLiteral("width_max"), 1000);
    // The two masks are never combined: not resizable wins over by the user.
    if (!columnFlag(dictionary, QStringLiteral("resizable_table"), true))
        column.resizeMode = QHeaderView::Fixed;
    else if (columnFlag(dictionary, QStringLiteral("resizable_user"), true))
        column.resizeMode = QHeaderView::Interactive;
    else
        column.resizeMode = QHeaderView::Stretch;
    column.editable = columnFlag(dictionary, QStringLiteral("editable"), false);
    column.hidden = columnFlag(dictionary, QStringLiteral("hidden"), false);
    if (!dictionary.contains(QStringLiteral("alignment"))) {
        column.alignment = Qt::AlignLeft;
    } else {
        const QString alignment = dictionary.value(QStringLiteral("alignment")).toString();
        if (alignment == QLatin1String("right"))
            column.alignment = Qt::AlignRight;
        else if (alignment == QLatin1String("center"))
            column.alignment = Qt::AlignHCenter;
        else if (alignment == QLatin1String("justified"))
            column.alignment = Qt::AlignJustify;
        // any other value keeps the cell's own alignment
    }
    // Only an absent key leaves plain text. A formatter name not listed here becomes MediumDate,
    // so displayText() then shows the placeholder for values that are not dates.
    if (dictionary.contains(QStringLiteral("formatter"))) {
        const QString formatter = dictionary.value(QStringLiteral("formatter")).toString();
        if (formatter == QLatin1String("COMPOSED_DATE_FORMATTER"))
            column.formatter = ZRTableColumnFormatter::ComposedDate;
        else if (formatter == QLatin1String("COMPOSED_DATE_YEAR_FORMATTER"))
            column.formatter = ZRTableColumnFormatter::ComposedDateYear;
        else if (formatter == QLatin1String("DATE_FORMATTER"))
            column.formatter = ZRTableColumnFormatter::Date;
        else if (formatter == QLatin1String("DATETIME_FORMATTER"))
            column.formatter = ZRTableColumnFormatter::DateTime;
        else
            column.formatter = ZRTableColumnFormatter::MediumDate;
    }
    // The UTF-8 copy is a temporary that lives to the end of the full expression, so the pointer
    // stays valid during the call.
    if (dictionary.contains(QStringLiteral("placeholder")))
        column.placeholder = zr::ui::localized(dictionary.value(QStringLiteral("placeholder")).toString().toUtf8().constData());
    if (dictionary.contains(QStringLiteral("title")))
        column.title = zr::ui::localized(dictionary.value(QStringLiteral("title")).toString().toUtf8().constData());
    ZRSortDescriptor prototype;
    // Has to come after the identifier is set, which serves as the sort key when none is given.
    prototype.key = dictionary.value(QStringLiteral("sort_key"), column.identifier).toString();
    prototype.ascending = dictionary.value(QStringLiteral("sort_order")).toString() != QLatin1String("descending");
    // The key is tested first because resolving an empty name would log a warning for a column
    // that simply names no selector.
    prototype.selector = dictionary.contains(QStringLiteral("sort_selector"))
        ? resolvedSortSelector(dictionary.value(QStringLiteral("sort_selector")).toString())
        : QStringLiteral("compare:");
    column.sortPrototype = prototype;
    return column;
}

// A column "year" of width 80 gives just that name, 80 and hidden false. Read back alone, this
// would make a text column without a title.
QVariantMap ZRTableColumn::configurationDictionary() const
{
    return {{QStringLiteral("identifier"), identifier}, {QStringLiteral("width"), float(width)},
        {QStringLiteral("hidden"), hidden}};
}

// The caller owns the cell. ZRTableView::installColumnCells() asks for new ones whenever columns
// are applied and takes null to mean that no delegate is needed.
std::unique_ptr<ZRCell> ZRTableColumn::makeCell() const
{
    switch (type) {
    case ZRTableColumnType::CheckBox:
    case ZRTableColumnType::Flagged:
        return std::make_unique<ZRCheckBoxButtonCell>();
    case ZRTableColumnType::Label:
        return std::make_unique<ZRLabelCell>();
    case ZRTableColumnType::Rating: {
        auto cell = std::make_unique<ZRLevelIndicatorCell>();
        const QImage star = zr::ui::namedImage(QStringLiteral("L-List-Star-Template"));
        const QImage placeholder = zr::views::imageByAddingColor(
            zr::ui::namedImage(QStringLiteral("L-List-Star-Placeholder-Template")), QColor(Qt::gray));
        cell->setEditable(true);
        cell->setContinuous(true);
        cell->setImage(star);
        cell->setHighlightedImage(zr::views::imageByAddingColor(star, Qt::white));
        cell->setPlaceholderImage(placeholder);
        cell->setHighlightedPlaceholderImage(zr::views::imageByAddingColor(placeholder, Qt::white));
        cell->setMaximumRating(5);
        cell->setShowPlaceholder(false);
        cell->setShowHalveValues(false);
        return cell;
    }
    case ZRTableColumnType::Ranking:
        return std::make_unique<ZRRankCell>();
    case ZRTableColumnType::Text:
        break;
    }
    return nullptr;
}

// The text stays empty when the value is empty or, for the date formatters, is no valid date, and
// that emptiness alone selects the placeholder at the end.
QString ZRTableColumn::displayText(const QVariant& value) const
{
    QString text;
    switch (formatter) {
    case ZRTableColumnFormatter::None:
        text = value.toString();
        break;
    case ZRTableColumnFormatter::ComposedDate:
    case ZRTableColumnFormatter::ComposedDateYear:
        text = value.toString().isEmpty()
            ? QString()
            : composedDateDescription(value.toString(), formatter == ZRTableColumnFormatter::ComposedDateYear);
        break;
    case ZRTableColumnFormatter::Date:
    case ZRTableColumnFormatter::DateTime:
    case ZRTableColumnFormatter::MediumDate: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            break;
        const QLocale locale;
        text = locale.toString(date.date(), QLocale::ShortFormat);
        if (formatter == ZRTableColumnFormatter::DateTime)
            text += QLatin1Char(' ') + locale.toString(date.time(), QLocale::ShortFormat);
        break;
    }
    }
    return text.isEmpty() ? placeholder : text;
}

// Keeps one descriptor for each entry, in the same order, which matters because the table treats
// the first as the primary sort. An entry that is no dictionary gives an ascending descriptor with
// an empty key.
QList<ZRSortDescriptor> sortDescriptorsFromConfiguration(const QVariantList& configuration)
{
    QList<ZRSortDescriptor> descriptors;
    for (const QVariant& entry : configuration) {
        const QVariantMap dictionary = entry.toMap();
        ZRSortDescriptor descriptor;
        descriptor.key = dictionary.value(QStringLiteral("sort_key"), QString()).toString();
        descriptor.ascending = dictionary.value(QStringLiteral("sort_order")).toString() != QLatin1String("descending");
        descriptor.selector = dictionary.contains(QStringLiteral("sort_selector"))
            ? resolvedSortSelector(dictionary.value(QStringLiteral("sort_selector")).toString())
            : QStringLiteral("compare:");
        descriptors << descriptor;
    }
    return descriptors;
}

// Ascending is expressed by leaving sort_order out, which sortDescriptorsFromConfiguration() reads
// as ascending. A descending sort on "year" gets sort_order "descending" and reads back equal.
QVariantList sortConfigurationFromDescriptors(const QList<ZRSortDescriptor>& descriptors)
{
    QVariantList configuration;
    for (const ZRSortDescriptor& descriptor : descriptors) {
        QVariantMap dictionary {{QStringLiteral("sort_key"), descriptor.key},
            {QStringLiteral("sort_selector"), descriptor.selector}};
        if (!descriptor.ascending)
            dictionary.insert(QStringLiteral("sort_order"), QStringLiteral("descending"));
        configuration << dictionary;
    }
    return configuration;
}

} // namespace zr::tables
