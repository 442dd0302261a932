#include "ZRFoundation/foundation/ColorExtensions.h"

#include <algorithm>
#include <iterator>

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

QColor white(float level, float alpha = 1.0f)
{
    return QColor::fromRgbF(level, level, level, alpha);
}

QColor accentedHighlightColor()
{
    return QColor::fromRgbF(0.0f, 0.467f, 0.765f);
}

QColor activeTableViewColor()
{
    return QColor(29, 103, 216);
}

QColor activeTableViewDividerTextColor()
{
    return QColor(103, 115, 127);
}

QColor darkGrayIconColor()
{
    return white(0.27f);
}

QColor darkGrayTextColor()
{
    return white(0.2f);
}

QColor extraDarkGrayTextColor()
{
    return white(0.1f);
}

QColor grayTextColor()
{
    return white(0.5f);
}

QColor lightGrayTextColor()
{
    return white(0.608f);
}

QColor tableViewBatchColor()
{
    return white(0.0f, 0.15f);
}

QColor tableViewBatchHighlightedColor()
{
    return white(1.0f, 0.1f);
}

QColor tableViewBorderColor()
{
    return white(0.827f);
}

QColor tableViewDropColor()
{
    return QColor(88, 101, 120);
}

QColor tableViewInactiveSelectionColor()
{
    return white(0.7f);
}

QColor viewBackgroundColor()
{
    return white(0.85f);
}

QColor noteEditorBackgroundColor()
{
    return QColor::fromRgbF(1.0f, 0.918f, 0.502f);
}

QColor colorForLabel(qint64 label)
{
    static const QColor colors[] = {QColor(255, 0, 0), QColor(255, 120, 0), QColor(255, 201, 0), QColor(0, 206, 0),
        QColor(0, 144, 255), QColor(252, 105, 255), QColor(177, 177, 177)};
    if (label < 1 || label > qint64(std::size(colors)))
        return {};
    return colors[label - 1];
}

QColor slightlyLighterColor(const QColor& color)
{
    return adjusted(color, -0.04f, 0.08f, false);
}

QColor lighterColor(const QColor& color)
{
    return adjusted(color, -0.12f, 0.15f, false);
}

} // namespace zr
