#pragma once

#include <QColor>

// Shades of a colour for drawing states (pressed, highlighted) from one base
// colour. Both work on hue, saturation and brightness (HSV) and keep the hue and
// the alpha; the results are HSV colours.
namespace zr {

// Saturation up by 0.12 when the colour has any (at most 1), brightness down by
// 0.1 (at least 0). An invalid colour comes back unchanged.
QColor darkerColor(const QColor& color);

// Saturation down by 0.04 (at least 0), brightness up by 0.08 (at most 1). An
// invalid colour comes back unchanged.
QColor slightlyLighterColor(const QColor& color);

} // namespace zr
