/*
 * Holds the strokes of a free-hand drawing and converts them to point texts and back. Lists of
 * point texts, whether from the column, a dictionary or a setter, are all read by
 * linesOfStringArrays. After that two routes part: the public setters compare or mark the record
 * dirty, while setFieldValueForKey writes the locked fields directly because it loads a row. The
 * bounding rectangle is worked out from the points on each call and is not kept.
 */
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"

#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/records/ZRBookmark.h"

#include <cmath>

namespace {

const QString kLines = QStringLiteral("lines_as_strings");
const QString kLineWidth = QStringLiteral("line_width");

// Runs while the statics of the program are set up. staticClass reads kLines and kLineWidth, so
// both must stay defined above this.
[[maybe_unused]] const bool inkAnnotationRegistered = [] {
    ZRManagedObjectClass::registerClass(ZRInkAnnotation::staticClass());
    return true;
}();

} // namespace

ZRInkAnnotation::ZRInkAnnotation() = default;

const ZRManagedObjectClass& ZRInkAnnotation::staticClass()
{
    static const ZRManagedObjectClass inkClass(zr::annotations::subclassDescription<ZRInkAnnotation>(
        QStringLiteral("ZRInkAnnotation"), {kLines, kLineWidth}, {QStringLiteral("contents")}));
    return inkClass;
}

const ZRManagedObjectClass& ZRInkAnnotation::objectClass() const
{
    return staticClass();
}

QList<qint32> ZRInkAnnotation::supportedColors() const
{
    return {1, 2, 3, 7, 5, 8, 9};
}

void ZRInkAnnotation::setLines(const std::optional<QList<Line>>& lines)
{
    // No lines and an empty list are different values here: going from none to an empty list is
    // stored and marks the record dirty.
    if (this->lines() == lines)
        return;
    setDirty(true);
    setLockedField(m_lines, lines);
}

QList<ZRInkAnnotation::Line> ZRInkAnnotation::linesOfStringArrays(const std::optional<QVariantList>& lines)
{
    QList<Line> result;
    if (!lines)
        return result;
    result.reserve(lines->size());
    for (const QVariant& line : *lines) {
        // An unreadable text still adds a point and an entry that is no list still adds an empty
        // line, so the number of lines and points matches the input.
        Line points;
        for (const QVariant& text : line.toList())
            points.append(ZRBookmark::pointFromString(text.toString()).value_or(QPointF()));
        result.append(points);
    }
    return result;
}

void ZRInkAnnotation::setLinesWithLineStringArrays(const std::optional<QVariantList>& lines)
{
    setLines(linesOfStringArrays(lines));
}

std::optional<QVariantList> ZRInkAnnotation::lines_as_strings() const
{
    const std::optional<QList<Line>> current = lines();
    if (!current)
        return std::nullopt;
    QVariantList result;
    for (const Line& line : *current) {
        QVariantList texts;
        for (const QPointF& point : line)
            texts.append(ZRBookmark::stringFromPoint(point));
        result.append(QVariant(texts));
    }
    return result;
}

std::optional<QList<ZRInkAnnotation::Line>> ZRInkAnnotation::linesOfColumnValue(const QVariant& value)
{
    // The answer has three meanings for the callers: none keeps the present lines, an empty list
    // clears them, and a filled list replaces them.
    if (value.metaType().id() == QMetaType::QString) {
        if (!zr::annotations::isStoredGeometry(value))
            return std::nullopt;
        return linesOfStringArrays(zr::annotations::listFromStoredGeometry(value.toString()));
    }
    if (value.canConvert<QVariantList>() && value.isValid() && !value.isNull())
        return linesOfStringArrays(value.toList());
    return QList<Line>();
}

void ZRInkAnnotation::setLines_as_strings(const QVariant& value)
{
    const std::optional<QList<Line>> read = linesOfColumnValue(value);
    if (!read)
        return;
    // Needed besides setLines, which marks nothing when the lines are equal; here a value that
    // could be read marks the record in either case.
    setDirty(true);
    setLines(read);
}

void ZRInkAnnotation::setLine_width(double width)
{
    const double current = line_width();
    if (current == width)
        return;
    setLockedField(m_lineWidth, width);
    setDirty(true);
}

QRectF ZRInkAnnotation::boundingRect() const
{
    const std::optional<QList<Line>> current = lines();
    if (!current)
        return {};
    QRectF box;
    bool started = false;
    for (const Line& line : *current) {
        for (const QPointF& point : line) {
            // Each point counts as a 1 x 1 square, so a single dot has an area too. The points
            // (10, 20) and (30, 25) give x 10 to 31 and y 20 to 26, a box of 21 x 6.
            const QRectF unit(point, QSizeF(1, 1));
            box = started ? zr::annotations::unionRect(box, unit) : unit;
            started = true;
        }
    }
    return box;
}

void ZRInkAnnotation::setValuesFromDictionaryRepresentation(const QVariantMap& dictionary)
{
    ZRAnnotation::setValuesFromDictionaryRepresentation(dictionary);
    // A dictionary without the key empties the lines rather than keeping the old ones.
    const auto found = dictionary.constFind(kLines);
    setLinesWithLineStringArrays(
        found == dictionary.constEnd() ? std::nullopt : std::optional<QVariantList>(found->toList()));
}

std::optional<QVariant> ZRInkAnnotation::fieldValueForKey(const QString& key) const
{
    if (key == kLines) {
        const std::optional<QVariantList> texts = lines_as_strings();
        return texts ? QVariant(*texts) : QVariant();
    }
    if (key == kLineWidth)
        return line_width();
    return ZRAnnotation::fieldValueForKey(key);
}

bool ZRInkAnnotation::setFieldValueForKey(const QVariant& value, const QString& key)
{
    // A loaded row is no change: these leave the dirty mark alone.
    if (key == kLines) {
        // An ignored text leaves m_lines as it was, yet the key counts as handled and the base
        // class is not asked.
        if (const std::optional<QList<Line>> read = linesOfColumnValue(value))
            setLockedField(m_lines, read);
        return true;
    }
    if (key == kLineWidth) {
        setLockedField(m_lineWidth, value.toDouble());
        return true;
    }
    return ZRAnnotation::setFieldValueForKey(value, key);
}
