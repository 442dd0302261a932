#pragma once

#include <QColor>
#include <QLinearGradient>

// The fixed gradients of bars, tabs, headers, selections and image frames,
// and two computed from a colour. Each call answers a new gradient whose
// stops run from 0 to 1 in object-bounding coordinates, left to right; a
// caller drawing another direction sets its own start and final points.
namespace zr::views::gradients {

QLinearGradient aquaSelectedGradient();
QLinearGradient aquaNormalGradient();
QLinearGradient aquaPressedGradient();
QLinearGradient unifiedSelectedGradient();
QLinearGradient unifiedNormalGradient();
QLinearGradient unifiedPressedGradient();
QLinearGradient unifiedDarkGradient();
QLinearGradient tabbarBackgroundGradient();
QLinearGradient tabbarInactiveBackgroundGradient();
QLinearGradient tabbarSelectedGradient();
QLinearGradient tabbarInactiveSelectedGradient();
QLinearGradient tabbarUnselectedGradient();
QLinearGradient tabbarInactiveUnselectedGradient();
QLinearGradient tabbarUnselectedHighlightGradient();
QLinearGradient statusbarGradient();
QLinearGradient mediumStatusbarGradient();
QLinearGradient lightStatusbarGradient();
QLinearGradient metalBarGradient();
QLinearGradient filterbarGradient();
// Black from alpha 0.45 to alpha 0.3.
QLinearGradient scrollerGradient();
QLinearGradient tableHeaderBorderGradient();
QLinearGradient tableHeaderGradient();
QLinearGradient pressedTableHeaderGradient();
QLinearGradient selectedTableHeaderGradient();
QLinearGradient tableCornerGradient();
QLinearGradient activeSelectionGradient();
QLinearGradient inactiveSelectionGradient();
QLinearGradient imageBorderGradient();
QLinearGradient imageFillGradient();

// From the colour's hue h, saturation s, brightness v and alpha: (h, 0.3 s,
// v - 0.1) to (h, 0.3 s, v), brightness kept within 0 and 1.
QLinearGradient statusbarGradientForColor(const QColor& color);
// From the colour itself to (h, 0.5 s, v'), where v' is 1.1 v (at most 1)
// for near-grey colours (s below 0.05) and v otherwise.
QLinearGradient labelGradientForColor(const QColor& color);

} // namespace zr::views::gradients
