#pragma once

#include <QRectF>

#include <utility>

// Rectangle arithmetic of drawing code. Cells and views make every rectangle
// they fill integral, so edges fall on whole pixels; a 1-point line is drawn
// through the middle of a pixel, at half a point.
namespace zr::ui {

// The smallest rectangle with whole-number edges that holds `rect` (rounded
// outward); an empty rectangle stays as it is.
QRectF integralRect(const QRectF& rect);

// `rect` shrunk by dx at the left and right and by dy at the top and bottom
// (negative values grow it).
QRectF insetRect(const QRectF& rect, qreal dx, qreal dy);

enum class ZRRectEdge { MinX, MinY, MaxX, MaxY };

// Cuts a slice of `amount` off the given edge: {slice, remainder}. An amount
// beyond the rectangle's extent takes it all; a negative one takes nothing.
std::pair<QRectF, QRectF> divideRect(const QRectF& rect, qreal amount, ZRRectEdge edge);

// The coordinate moved to the middle of the pixel it lies in (floor + 0.5).
qreal halfPointSnapped(qreal coordinate);

} // namespace zr::ui
