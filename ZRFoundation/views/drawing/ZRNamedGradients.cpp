/*
 * Builds linear gradients from short lists of locations and colours. The public functions are
 * stateless and go through gradientOfStops, which fixes the direction and coordinate mode, so a
 * change there reaches them all. Greys come from greyOf and twoGreys, and the two gradients
 * derived from a caller's colour work in HSV and pass their results through hsvOf to keep them in
 * range.
 */
#include "ZRFoundation/views/drawing/ZRNamedGradients.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zr::views::gradients {

namespace {

// Stops have to be listed from the lowest location to the highest: one that does not lie beyond
// its predecessor is moved to just after it, whatever location it asked for.
QLinearGradient gradientOfStops(std::initializer_list<std::pair<qreal, QColor>> stops)
{
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    QGradientStops list;
    for (const auto& stop : stops) {
        qreal location = stop.first;
        // Two stops at one location make a hard edge; the gradient keeps only
        // one stop per location, so the second goes the least step after it.
        if (!list.isEmpty() && location <= list.last().first)
            location = std::nextafter(list.last().first, 2.0);
        // For stops at 0, 0.5, 0.5 and 1 the third lands at about 0.5000000000000001. A pair at 1
        // cannot be written this way, since the step would leave the 0 to 1 range that QGradient
        // accepts.
        list.append(QGradientStop(location, stop.second));
    }
    gradient.setStops(list);
    return gradient;
}

QColor greyOf(qreal value, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(value), float(value), float(value), float(alpha));
}

QColor rgbOf(qreal r, qreal g, qreal b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

QLinearGradient twoGreys(qreal from, qreal to)
{
    return gradientOfStops({{0, greyOf(from)}, {1, greyOf(to)}});
}

// QColor::fromHsvF answers an invalid colour for components out of range, hence the clamping. The
// hue passes through untouched because Qt reports -1 for greys and accepts it back.
QColor hsvOf(float hue, float saturation, float value, float alpha)
{
    return QColor::fromHsvF(hue, std::clamp(saturation, 0.0f, 1.0f), std::clamp(value, 0.0f, 1.0f), alpha);
}

} // namespace

QLinearGradient aquaSelectedGradient()
{
    // Two ramps meeting in a hard edge at the middle: the colour runs to the first 0.5 stop, then
    // jumps to the second.
    return gradientOfStops({{0, rgbOf(0.58, 0.86, 0.98)}, {0.5, rgbOf(0.42, 0.68, 0.90)},
        {0.5, rgbOf(0.64, 0.80, 0.94)}, {1, rgbOf(0.56, 0.70, 0.90)}});
}
QLinearGradient aquaNormalGradient()
{
    return gradientOfStops({{0, greyOf(0.95)}, {0.5, greyOf(0.83)}, {0.5, greyOf(0.95)}, {1, greyOf(0.92)}});
}
QLinearGradient aquaPressedGradient()
{
    return gradientOfStops({{0, greyOf(0.80)}, {0.5, greyOf(0.64)}, {0.5, greyOf(0.80)}, {1, greyOf(0.77)}});
}
QLinearGradient unifiedSelectedGradient() { return twoGreys(0.81, 0.85); }
QLinearGradient unifiedNormalGradient() { return twoGreys(0.59, 0.61); }
QLinearGradient unifiedPressedGradient() { return twoGreys(0.54, 0.56); }
QLinearGradient unifiedDarkGradient() { return twoGreys(0.68, 0.83); }
QLinearGradient tabbarBackgroundGradient() { return twoGreys(0.45, 0.50); }
QLinearGradient tabbarInactiveBackgroundGradient() { return twoGreys(0.65, 0.60); }
QLinearGradient tabbarSelectedGradient() { return twoGreys(0.95, 0.85); }
QLinearGradient tabbarInactiveSelectedGradient() { return twoGreys(0.95, 0.90); }
QLinearGradient tabbarUnselectedGradient() { return twoGreys(0.55, 0.52); }
QLinearGradient tabbarInactiveUnselectedGradient() { return twoGreys(0.68, 0.66); }
QLinearGradient tabbarUnselectedHighlightGradient() { return twoGreys(0.58, 0.56); }
QLinearGradient statusbarGradient() { return twoGreys(0.70, 0.90); }
QLinearGradient mediumStatusbarGradient() { return twoGreys(0.60, 0.95); }
QLinearGradient lightStatusbarGradient() { return twoGreys(0.70, 0.95); }
QLinearGradient metalBarGradient() { return twoGreys(0.95, 0.50); }
QLinearGradient filterbarGradient() { return twoGreys(0.70, 0.85); }
QLinearGradient scrollerGradient() { return gradientOfStops({{0, greyOf(0, 0.45)}, {1, greyOf(0, 0.3)}}); }
QLinearGradient tableHeaderBorderGradient() { return twoGreys(0.66, 0.78); }
QLinearGradient tableHeaderGradient()
{
    // Brightest at 0.3, not at an end. The pressed variant has the same stops, each 0.10 darker.
    return gradientOfStops({{0, greyOf(0.96)}, {0.3, greyOf(1.0)}, {1, greyOf(0.93)}});
}
QLinearGradient pressedTableHeaderGradient()
{
    return gradientOfStops({{0, greyOf(0.86)}, {0.3, greyOf(0.90)}, {1, greyOf(0.83)}});
}
QLinearGradient selectedTableHeaderGradient()
{
    return gradientOfStops(
        {{0, rgbOf(0.713, 0.766, 0.847)}, {0.3, rgbOf(0.722, 0.780, 0.871)}, {1, rgbOf(0.589, 0.656, 0.759)}});
}
QLinearGradient tableCornerGradient() { return twoGreys(1.0, 0.91); }
// Black fading from alpha 0.1 to nothing, so it shades whatever is already painted instead of
// covering it.
QLinearGradient activeSelectionGradient() { return gradientOfStops({{0, greyOf(0, 0.1)}, {1, greyOf(0, 0)}}); }
QLinearGradient inactiveSelectionGradient()
{
    return gradientOfStops({{0, QColor(194, 194, 194)}, {1, QColor(155, 155, 155)}});
}
QLinearGradient imageBorderGradient() { return twoGreys(0.55, 0.70); }
QLinearGradient imageFillGradient() { return twoGreys(0.90, 0.96); }

QLinearGradient statusbarGradientForColor(const QColor& color)
{
    const QColor hsv = color.toHsv();
    const float h = hsv.hsvHueF();
    // The saturation is cut to three tenths at both ends, so the two stops differ in brightness
    // alone. Saturation 0.5 and brightness 0.8 give 0.15 with 0.7 to 0.8.
    const float s = hsv.hsvSaturationF() * 0.3f;
    const float v = hsv.valueF();
    const float a = hsv.alphaF();
    // The lower bound comes from hsvOf: brightness 0.05 gives -0.05 here and is drawn as 0.
    return gradientOfStops({{0, hsvOf(h, s, std::min(1.0f, v - 0.1f), a)}, {1, hsvOf(h, s, std::min(1.0f, v), a)}});
}

QLinearGradient labelGradientForColor(const QColor& color)
{
    const QColor hsv = color.toHsv();
    const float s = hsv.hsvSaturationF();
    const float v = hsv.valueF();
    // Halving the saturation of a near-grey hardly shows, so brightness makes the difference
    // there: 0.8 becomes 0.88, and 0.95 becomes 1.045, which hsvOf cuts to 1. Black stays black.
    const float lighter = s < 0.05f ? 1.1f * v : v;
    return gradientOfStops({{0, color}, {1, hsvOf(hsv.hsvHueF(), 0.5f * s, lighter, hsv.alphaF())}});
}

} // namespace zr::views::gradients
