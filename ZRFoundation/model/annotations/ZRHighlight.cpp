/*
 * Keeps the rectangles and text range of a markup annotation, and merges rectangles that sit side
 * by side on a line of text. Rectangles are held as numbers and turned into text or read from it
 * at the edges: properties, record fields and dictionaries. The property setters mark the object
 * dirty, whereas loading through setFieldValueForKey does not. Merging touches no field of a
 * highlight: mergeRectangles picks either the windowed merge or repeated plain passes, and both
 * rely on arePartners to decide and uniteAndRemove to combine.
 */
#include "ZRFoundation/model/annotations/ZRHighlight.h"

#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const QString kRectangles = QStringLiteral("rectangles");
const QString kFirstTextIndex = QStringLiteral("first_text_index");
const QString kTextRangeLength = QStringLiteral("text_range_length");

// Registers the class during static initialisation; the flag itself is never read. It must stay
// below the key strings, because staticClass uses them and the constants here are initialised in
// the order they are defined.
[[maybe_unused]] const bool highlightRegistered = [] {
    ZRManagedObjectClass::registerClass(ZRHighlight::staticClass());
    return true;
}();

// The single-precision 1.6, widened: the limit of the joint height.
const double heightRatioLimit = double(1.6f);
// The widest gap between partners, as a share of the mean width: with a mean of 100, the gap must
// stay below 0.1.
const double distanceRatioLimit = 0.001;

// Converting a negative, NaN or too large double to an unsigned integer is undefined, so those
// cases are settled first: NaN and negatives give 0, and huge values give the maximum. Otherwise
// the fraction is dropped, 7.9 giving 7.
quint64 truncatedIndex(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= double(std::numeric_limits<quint64>::max()))
        return std::numeric_limits<quint64>::max();
    return quint64(value);
}

std::optional<QList<QRectF>> rectanglesOfTexts(const QVariantList& texts)
{
    QList<QRectF> rectangles;
    rectangles.reserve(texts.size());
    // A text that cannot be read becomes the zero rectangle instead of being dropped, so the count
    // and positions match the input. Such an entry makes rectanglesAreValid answer false.
    for (const QVariant& text : texts)
        rectangles.append(zr::annotations::rectFromString(text.toString()).value_or(QRectF()));
    return rectangles;
}

// The order of a merge pass: the sort of pdfRectSort, refined by size so that
// only identical rectangles tie.
bool mergeOrderLess(const QRectF& a, const QRectF& b)
{
    using zr::annotations::totalOrder;
    // The arguments are swapped here, which puts the greatest y, the highest on the page, first.
    if (const auto order = totalOrder(b.y(), a.y()); order != 0)
        return order < 0;
    if (const auto order = totalOrder(a.x(), b.x()); order != 0)
        return order < 0;
    if (const auto order = totalOrder(a.width(), b.width()); order != 0)
        return order < 0;
    return totalOrder(a.height(), b.height()) < 0;
}

bool arePartners(const QRectF& a, const QRectF& b, double meanHeight, double meanWidth)
{
    // With a mean height of 10, two rectangles 10 high at y 100 and 104 span 14, a ratio of 1.4,
    // and may join; at 100 and 107 they span 17 and stay apart. An empty rectangle adds nothing to
    // the span, so its distance up or down the page has no effect.
    const double ratio = zr::annotations::unionRect(a, b).height() / meanHeight;
    const double n = ZRHighlight::minHorizontalDistanceBetweenRect(a, b) / meanWidth;
    if (ratio < heightRatioLimit && n < distanceRatioLimit) {
        ZRLogInfo(QString::asprintf("%.3f", n));
        return true;
    }
    return false;
}

// Unites A with the rectangles at the given indexes, from the highest index
// down, removes those and A from the list and answers the union.
QRectF uniteAndRemove(std::vector<QRectF>& list, qsizetype index, std::vector<qsizetype> partners)
{
    std::sort(partners.begin(), partners.end());
    QRectF united = list[size_t(index)];
    for (auto it = partners.rbegin(); it != partners.rend(); ++it)
        united = zr::annotations::unionRect(united, list[size_t(*it)]);
    partners.push_back(index);
    std::sort(partners.begin(), partners.end());
    // Erasing from the back keeps the remaining smaller indexes valid. The partner list was passed
    // by value, so adding the rectangle's own index leaves the caller's copy alone.
    for (auto it = partners.rbegin(); it != partners.rend(); ++it)
        list.erase(list.begin() + *it);
    return united;
}

// The merge of a list of finite, non-empty rectangles with finite positive
// means, giving what repeated passes give without rescanning every pair:
//
// - a rectangle found without partners stays so until a new union appears, so
//   it is tested again only against unions made since (`clean`);
// - two rectangles can only be partners when their origins lie less than 1.6
//   mean heights apart, so a rectangle's partners are sought in that window
//   of the list, which is kept sorted as each pass sorts it.
QList<QRectF> mergeSortedFinite(QList<QRectF> input, double meanHeight, double meanWidth)
{
    std::vector<QRectF> list(input.cbegin(), input.cend());
    std::sort(list.begin(), list.end(), mergeOrderLess);
    // Per position: the union count at which the rectangle was last found
    // without partners (-1: never), and when it was made (0: given).
    std::vector<qint64> clean(list.size(), -1);
    std::vector<qint64> made(list.size(), 0);
    // The unions still in the list, oldest first.
    std::vector<std::pair<qint64, QRectF>> unionsMade;
    // Slightly wider than the height limit, so rounding cannot push a real partner out;
    // arePartners still has the final say. A mean height of 10 gives 16.1.
    const double window = meanHeight * 1.61;
    // Counts the unions made so far and also numbers them, so comparing it with a clean mark tells
    // whether anything new has appeared since.
    qint64 unions = 0;
    for (;;) {
        bool united = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (clean[i] == unions)
                continue;
            const QRectF a = list[i];
            if (clean[i] >= 0) {
                bool newPartner = false;
                // Newest first, stopping at unions the rectangle has already been tested against:
                // with a mark of 2 and four unions made, only numbers 4 and 3 are tried. A union
                // never meets itself here, as its mark is at least its own number once set.
                for (auto it = unionsMade.rbegin(); it != unionsMade.rend() && it->first > clean[i] && !newPartner;
                     ++it)
                    newPartner = arePartners(a, it->second, meanHeight, meanWidth);
                // No newer union fits, so the mark moves up and the search of the window is
                // spared.
                if (!newPartner) {
                    clean[i] = unions;
                    continue;
                }
            }
            // The list runs from the greatest y down.
            const auto first = std::partition_point(
                list.begin(), list.end(), [&](const QRectF& r) { return r.y() > a.y() + window; });
            std::vector<qsizetype> partners;
            // With a at y 100 and a window of 16.1, this runs from y 116.1 down to 83.9. Both the
            // start found by bisection and the early stop depend on the list staying sorted by
            // falling y.
            for (auto it = first; it != list.end() && it->y() >= a.y() - window; ++it) {
                const qsizetype j = it - list.begin();
                if (size_t(j) != i && arePartners(a, *it, meanHeight, meanWidth))
                    partners.push_back(j);
            }
            if (partners.empty()) {
                clean[i] = unions;
                continue;
            }
            // The marks run parallel to the list, so the same positions must leave them, again
            // from the back. A union swallowed here also leaves unionsMade, or later tests would
            // match a rectangle no longer in the list.
            std::vector<qsizetype> removed = partners;
            removed.push_back(qsizetype(i));
            std::sort(removed.begin(), removed.end());
            for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
                if (const qint64 generation = made[size_t(*it)]; generation > 0) {
                    std::erase_if(unionsMade, [&](const auto& entry) { return entry.first == generation; });
                }
                clean.erase(clean.begin() + *it);
                made.erase(made.begin() + *it);
            }
            const QRectF merged = uniteAndRemove(list, qsizetype(i), partners);
            // Inserting at the sorted place keeps the list in order without another sort.
            const auto at = std::upper_bound(list.begin(), list.end(), merged, mergeOrderLess) - list.begin();
            list.insert(list.begin() + at, merged);
            // The new union has been tested against nothing yet, so it gets a full search.
            clean.insert(clean.begin() + at, -1);
            made.insert(made.begin() + at, ++unions);
            unionsMade.emplace_back(unions, merged);
            united = true;
            // Positions have shifted, so the scan starts over from the top, as a fresh pass would.
            break;
        }
        // A whole scan without a union ends the merge. It is always reached, since each union
        // replaces at least two rectangles by one.
        if (!united)
            return QList<QRectF>(list.cbegin(), list.cend());
    }
}

} // namespace

ZRHighlight::ZRHighlight() = default;

const ZRManagedObjectClass& ZRHighlight::staticClass()
{
    static const ZRManagedObjectClass highlightClass(zr::annotations::subclassDescription<ZRHighlight>(
        QStringLiteral("ZRHighlight"), {kFirstTextIndex, kTextRangeLength, kRectangles, QStringLiteral("text")},
        {QStringLiteral("contents")}));
    return highlightClass;
}

const ZRManagedObjectClass& ZRHighlight::objectClass() const
{
    return staticClass();
}

QList<qint32> ZRHighlight::supportedColors() const
{
    // The order is deliberate data, not numeric: purple (5) comes before pink (4). Light grey is
    // offered as 6, and orange, red and black are left out.
    return {1, 2, 3, 5, 4, 6};
}

qint64 ZRHighlight::type() const
{
    // A stored type outside the markup range reads as a plain highlight; the stored value itself
    // is not corrected.
    const qint64 stored = ZRAnnotation::type();
    return stored >= ZRAnnotationTypeHighlight && stored <= ZRAnnotationTypeStrikeOut
        ? stored
        : qint64(ZRAnnotationTypeHighlight);
}

// --- Rectangles

std::optional<QList<QRectF>> ZRHighlight::rectValues() const
{
    return lockedField(m_rectValues);
}

void ZRHighlight::setRectValues(const std::optional<QList<QRectF>>& rectangles)
{
    // Setting an equal list leaves the dirty mark untouched. QRectF compares approximately, so a
    // difference in the last digits counts as equal, while no list and an empty list differ.
    if (rectValues() == rectangles)
        return;
    setLockedField(m_rectValues, rectangles);
    setDirty(true);
}

std::optional<QStringList> ZRHighlight::rectangles() const
{
    const std::optional<QList<QRectF>> values = rectValues();
    if (!values)
        return std::nullopt;
    QStringList texts;
    texts.reserve(values->size());
    for (const QRectF& rect : *values)
        texts.append(zr::annotations::stringFromRect(rect));
    return texts;
}

// Answers whether the field was set. Text that is not in the stored form is refused and the old
// rectangles stay; a value that is no string, or stored text that fails to decode, clears them.
bool ZRHighlight::takeRectangles(const QVariant& value)
{
    std::optional<QList<QRectF>> rectangles;
    if (value.metaType().id() == QMetaType::QString) {
        if (!zr::annotations::isStoredGeometry(value))
            return false;
        if (const std::optional<QVariantList> texts = zr::annotations::listFromStoredGeometry(value.toString()))
            rectangles = rectanglesOfTexts(*texts);
    }
    setLockedField(m_rectValues, rectangles);
    return true;
}

void ZRHighlight::setRectangles(const QVariant& value)
{
    if (takeRectangles(value))
        setDirty(true);
}

void ZRHighlight::setFirst_text_index(double value)
{
    // The range is read and written back whole, so that the length survives a change of the
    // location.
    ZRTextRange range = textOrderIndexRange();
    range.location = truncatedIndex(value);
    setTextOrderIndexRange(range);
    setDirty(true);
}

void ZRHighlight::setText_range_length(double value)
{
    ZRTextRange range = textOrderIndexRange();
    range.length = truncatedIndex(value);
    setTextOrderIndexRange(range);
    setDirty(true);
}

QRectF ZRHighlight::boundingRect() const
{
    const std::optional<QList<QRectF>> values = rectValues();
    return values ? zr::annotations::boundingBoxForRectangles(*values) : QRectF();
}

void ZRHighlight::setValuesFromDictionaryRepresentation(const QVariantMap& dictionary)
{
    // The inherited values are taken first. A dictionary without the key then clears the
    // rectangles; with it, the entry is a plain list of rectangle texts, not the encoded column
    // form.
    ZRAnnotation::setValuesFromDictionaryRepresentation(dictionary);
    const auto found = dictionary.constFind(kRectangles);
    setRectValues(found == dictionary.constEnd() ? std::nullopt : rectanglesOfTexts(found->toList()));
}

QList<ZRFieldRecord::Field> ZRHighlight::fields()
{
    return ZRAnnotation::fields();
}

std::optional<QVariant> ZRHighlight::fieldValueForKey(const QString& key) const
{
    if (key == kRectangles) {
        const std::optional<QStringList> texts = rectangles();
        // An invalid variant stands for no rectangles at all, an empty list for a list without
        // entries.
        return texts ? QVariant(QVariantList(texts->cbegin(), texts->cend())) : QVariant();
    }
    if (key == kFirstTextIndex)
        return QVariant::fromValue(first_text_index());
    if (key == kTextRangeLength)
        return QVariant::fromValue(text_range_length());
    return ZRAnnotation::fieldValueForKey(key);
}

bool ZRHighlight::setFieldValueForKey(const QVariant& value, const QString& key)
{
    // A loaded row is no change, so these leave the dirty mark alone.
    if (key == kRectangles) {
        // The answer is ignored on purpose of the contract here: the key counts as handled even
        // when the value is refused and the old rectangles remain.
        takeRectangles(value);
        return true;
    }
    if (key == kFirstTextIndex || key == kTextRangeLength) {
        ZRTextRange range = textOrderIndexRange();
        (key == kFirstTextIndex ? range.location : range.length) = truncatedIndex(value.toDouble());
        setTextOrderIndexRange(range);
        return true;
    }
    return ZRAnnotation::setFieldValueForKey(value, key);
}

// --- Validity and merging

bool ZRHighlight::rectanglesAreValid(const std::optional<QList<QRectF>>& rectangles)
{
    if (!rectangles || rectangles->isEmpty())
        return false;
    // One bad rectangle makes the whole list invalid. The area is tested besides the sides because
    // two finite sides can overflow, as 1e200 by 1e200 does, or be tiny: 0.003 by 0.003 fails,
    // 0.01 by 0.01 passes.
    return std::all_of(rectangles->cbegin(), rectangles->cend(), [](const QRectF& rect) {
        const double width = rect.width();
        const double height = rect.height();
        const double area = width * height;
        return std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0 && std::isfinite(area)
            && area > 0.00001;
    });
}

// Only x counts. Spans that overlap or touch are 0 apart; spans 0 to 10 and 12 to 20 are 2 apart,
// in either order of the arguments.
double ZRHighlight::minHorizontalDistanceBetweenRect(const QRectF& a, const QRectF& b)
{
    if ((a.x() <= b.x() && b.x() <= a.x() + a.width()) || (b.x() <= a.x() && a.x() <= b.x() + b.width()))
        return 0;
    if (a.x() < b.x())
        return b.x() - (a.x() + a.width());
    return a.x() - (b.x() + b.width());
}

// Makes at most one union and answers how many rectangles went into it, or 0 when no pair is left.
// The list is sorted anew on each call, so the union's position after the insert is only
// provisional.
qsizetype ZRHighlight::mergePass(QList<QRectF>& rectangles, double meanHeight, double meanWidth)
{
    std::sort(rectangles.begin(), rectangles.end(), mergeOrderLess);
    for (qsizetype i = 0; i < rectangles.size(); ++i) {
        std::vector<qsizetype> partners;
        for (qsizetype j = 0; j < rectangles.size(); ++j) {
            if (j != i && arePartners(rectangles.at(i), rectangles.at(j), meanHeight, meanWidth))
                partners.push_back(j);
        }
        if (partners.empty())
            continue;
        std::vector<QRectF> list(rectangles.cbegin(), rectangles.cend());
        const qsizetype count = qsizetype(partners.size()) + 1;
        const QRectF united = uniteAndRemove(list, i, partners);
        rectangles = QList<QRectF>(list.cbegin(), list.cend());
        rectangles.insert(i, united);
        return count;
    }
    return 0;
}

// Take (0, 0), (50, 0) and (0, -30), each 50 wide and 10 high. The first two touch and span 10, so
// they become one rectangle 100 wide; the third would span 40, four mean heights, and stays.
QList<QRectF> ZRHighlight::mergeRectangles(const QList<QRectF>& rectangles)
{
    if (rectangles.size() <= 1)
        return rectangles;
    double heights = 0;
    double widths = 0;
    bool ordinary = true;
    for (const QRectF& rect : rectangles) {
        heights += rect.height();
        widths += rect.width();
        ordinary = ordinary && !zr::annotations::isEmptyRect(rect) && std::isfinite(rect.x())
            && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
    }
    // The means come from the input and stay fixed throughout, so growing unions do not loosen the
    // limits for later pairs.
    const double meanHeight = heights / double(rectangles.size());
    const double meanWidth = widths / double(rectangles.size());
    if (ordinary && std::isfinite(meanHeight) && std::isfinite(meanWidth) && meanHeight > 0 && meanWidth > 0)
        return mergeSortedFinite(rectangles, meanHeight, meanWidth);
    // Empty or unbounded rectangles pair with rectangles anywhere on the page:
    // plain passes.
    QList<QRectF> merged = rectangles;
    // The work happens in the condition. Every successful pass shortens the list, so the loop
    // ends.
    while (mergePass(merged, meanHeight, meanWidth) > 0) {
    }
    return merged;
}

// Page order: (0, 700), then (50, 700), then (0, 680). Only origins count, so rectangles of
// different size at one origin tie with 0.
int ZRHighlight::pdfRectSort(const QRectF& a, const QRectF& b)
{
    using zr::annotations::totalOrder;
    if (const auto order = totalOrder(b.y(), a.y()); order != 0)
        return order < 0 ? -1 : 1;
    const auto order = totalOrder(a.x(), b.x());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Differs from pdfRectSort in the direction of y alone: here (0, 680) comes before (0, 700).
int ZRHighlight::rectSort(const QRectF& a, const QRectF& b)
{
    using zr::annotations::totalOrder;
    if (const auto order = totalOrder(a.y(), b.y()); order != 0)
        return order < 0 ? -1 : 1;
    const auto order = totalOrder(a.x(), b.x());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
