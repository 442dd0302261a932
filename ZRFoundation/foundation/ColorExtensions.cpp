#include "ZRFoundation/foundation/ColorExtensions.h"

#include <algorithm>

namespace zr {

namespace {

QColor adjusted(const QColor& color, float saturationDelta, float brightnessDelta, bool onlyWhenSaturated)
{
    if (!color.isValid())
        return color;
    const QColor hsv = color.toHsv();
    float saturation = hsv.hsvSaturationF();
    if (!onlyWhenSaturated || saturation > 0)
        saturation = std::clamp(saturation + saturationDelta, 0.0f, 1.0f);
    const float brightness = std::clamp(hsv.valueF() + brightnessDelta, 0.0f, 1.0f);
    // A grey has no hue (-1), which fromHsvF keeps as "achromatic".
    return QColor::fromHsvF(hsv.hsvHueF(), saturation, brightness, hsv.alphaF());
}

} // namespace

QColor darkerColor(const QColor& color)
{
    return adjusted(color, 0.12f, -0.1f, true);
}

QColor slightlyLighterColor(const QColor& color)
{
    return adjusted(color, -0.04f, 0.08f, false);
}

} // namespace zr
