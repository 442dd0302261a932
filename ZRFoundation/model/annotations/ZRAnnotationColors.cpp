/*
 * Maps colour indexes to fixed RGB values and finds the index nearest to a given colour. Both the
 * throwing lookup and the table get their colours from annotationColor, which holds the range
 * check. The nearest search walks the table rather than the raw array, so index 0 cannot be its
 * answer.
 */
#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <cmath>
#include <limits>

namespace zr::annotations {

namespace {

struct Components {
    int red;
    int green;
    int blue;
};

// The position in the array is the index itself, so the order must not change. Its length is
// repeated in the range check of annotationColor and in the loop of annotationColorTable.
constexpr Components colorComponents[] = {
    {220, 220, 220}, // 0 light grey
    {238, 232, 149}, // 1 yellow
    {188, 210, 242}, // 2 blue
    {210, 232, 176}, // 3 green
    {227, 196, 205}, // 4 pink
    {217, 181, 223}, // 5 purple
    {220, 220, 220}, // 6 light grey
    {255, 184, 0}, // 7 orange
    {235, 61, 0}, // 8 red
    {0, 0, 0}, // 9 black
};

} // namespace

std::optional<QColor> annotationColor(qint32 index)
{
    if (index < 0 || index > 9)
        return std::nullopt;
    const Components& c = colorComponents[index];
    return QColor(c.red, c.green, c.blue);
}

QColor colorForAnnotationColor(qint32 index)
{
    const std::optional<QColor> color = annotationColor(index);
    if (!color)
        throw ZRUnexpectedColorException(index);
    return *color;
}

QColor colorForAnnotationColor(qint32 index, bool selected)
{
    const QColor color = colorForAnnotationColor(index);
    return selected ? zr::slightlyLighterColor(color) : color;
}

const QMap<qint32, QColor>& annotationColorTable()
{
    // Filled once, on the first call, and shared by reference afterwards.
    static const QMap<qint32, QColor> table = [] {
        QMap<qint32, QColor> colors;
        for (qint32 index = 1; index <= 9; ++index)
            colors.insert(index, *annotationColor(index));
        return colors;
    }();
    return table;
}

qint32 closestAnnotationColorToColor(const std::optional<QColor>& color)
{
    if (!color)
        return 1;
    // An invalid colour counts as black and so answers 9.
    const QColor rgb = color->isValid() ? color->toRgb() : QColor(0, 0, 0);
    double best = std::numeric_limits<double>::infinity();
    qint32 answer = 0;
    for (auto it = annotationColorTable().cbegin(); it != annotationColorTable().cend(); ++it) {
        const QColor candidate = it.value();
        const double distance = std::hypot(rgb.redF() - candidate.redF(), rgb.greenF() - candidate.greenF(),
            rgb.blueF() - candidate.blueF());
        // QMap iterates in ascending key order, so the strict comparison gives a tie to the lower
        // index.
        if (distance < best) {
            best = distance;
            answer = it.key();
        }
    }
    return answer;
}

} // namespace zr::annotations
