/*
 * Computes rounded, inset, divided and snapped coordinates as new values, with no shared state, so
 * the functions can be called in any order.
 */
#include "platform/ui/ZRGeometry.h"

#include <algorithm>
#include <cmath>

namespace zr::ui {

QRectF integralRect(const QRectF& rect)
{
    // Normalizing first makes a negative width or height positive, so floor and ceil below move
    // the edges outward: 2.5 wide from x 1.2 ends at 3.7 and becomes 3 wide from x 1.
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return rect;
    const qreal left = std::floor(r.left());
    const qreal top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

QRectF insetRect(const QRectF& rect, qreal dx, qreal dy)
{
    return rect.adjusted(dx, dy, -dx, -dy);
}

std::pair<QRectF, QRectF> divideRect(const QRectF& rect, qreal amount, ZRRectEdge edge)
{
    const bool horizontal = edge == ZRRectEdge::MinX || edge == ZRRectEdge::MaxX;
    const qreal extent = horizontal ? rect.width() : rect.height();
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
    // bounds.
    const qreal cut = std::clamp(amount, qreal(0), std::max(extent, qreal(0)));
    QRectF slice = rect;
    QRectF remainder = rect;
    switch (edge) {
    case ZRRectEdge::MinX:
        slice.setWidth(cut);
        remainder.setLeft(rect.left() + cut);
        break;
    case ZRRectEdge::MaxX:
        // setLeft keeps the right edge: a width of 10 from x 0 cut by 3 gives a slice from 7 to 10
        // and a remainder from 0 to 7.
        slice.setLeft(rect.right() - cut);
        remainder.setWidth(extent - cut);
        break;
    case ZRRectEdge::MinY:
        slice.setHeight(cut);
        remainder.setTop(rect.top() + cut);
        break;
    case ZRRectEdge::MaxY:
        slice.setTop(rect.bottom() - cut);
        remainder.setHeight(extent - cut);
        break;
    }
    return {slice, remainder};
}

qreal halfPointSnapped(qreal coordinate)
{
    return std::floor(coordinate) + 0.5;
}

} // namespace zr::ui
