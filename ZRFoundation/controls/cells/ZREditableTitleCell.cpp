/*
 * Works out where a cell's icon strip, title and field editor go, starting from the title's size
 * under the subclass's currentTextAttributes. drawingRectForBounds centres a rectangle of that
 * height; editingFrame cuts the icon's strip off it and runs the rest through the same method
 * again. titleRect returns that same result, so title and editor coincide.
 */
#include "ZRFoundation/controls/cells/ZREditableTitleCell.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// m_editingOrSelecting is not listed, so a copy starts with its default, false. A member added to
// the class has to be added here too, or copies lose its value.
ZREditableTitleCell::ZREditableTitleCell(const ZREditableTitleCell& other)
    : ZRCell(other)
    , m_name(other.m_name)
    , m_icon(other.m_icon)
    , m_fontPointSize(other.m_fontPointSize)
    , m_textColor(other.m_textColor)
    , m_drawsBackground(other.m_drawsBackground)
    , m_backgroundColor(other.m_backgroundColor)
    , m_state(other.m_state)
{
    m_name.detach();
}

QRectF ZREditableTitleCell::cutSlice(QPainter* painter, QRectF& frame, qreal width, bool fromLeft, bool fill) const
{
    // The inner max keeps the upper bound from falling below 0, which clamp does not allow. Asking
    // for 40 from a frame 30 wide gives a slice of 30 and leaves 0.
    width = std::clamp<qreal>(width, 0, std::max<qreal>(frame.width(), 0));
    QRectF slice = frame;
    slice.setWidth(width);
    if (fromLeft) {
        frame.setLeft(frame.left() + width);
    } else {
        slice.moveLeft(frame.right() - width);
        frame.setWidth(frame.width() - width);
    }
    if (fill && painter && m_drawsBackground)
        painter->fillRect(slice, m_backgroundColor);
    return slice;
}

qreal ZREditableTitleCell::centredY(const QRectF& slice, const QRectF& frame, qreal height)
{
    return slice.y() + std::ceil((frame.height() - height) / 2);
}

QRectF ZREditableTitleCell::centredOnTitle(
    const QRectF& rect, const QString& title, const ZRTextAttributes& attributes) const
{
    QRectF centred = rect;
    const qreal titleHeight
        = zr::cells::sizeOfText(title.isEmpty() ? QStringLiteral(" ") : title, attributes).height();
    if (centred.height() > titleHeight) {
        const qreal difference = centred.height() - titleHeight;
        centred.setHeight(titleHeight);
        centred.translate(0, difference / 2);
    }
    return centred;
}

QSizeF ZREditableTitleCell::textCellSize() const
{
    const ZRTextAttributes attributes = currentTextAttributes();
    const QString text = zr::cells::displayLine(m_name);
    const QSizeF size = zr::cells::sizeOfText(text.isEmpty() ? QStringLiteral(" ") : text, attributes);
    // The 4 matches the 2 points drawingRectForBounds takes off each side.
    return {(text.isEmpty() ? 0 : size.width()) + 4, size.height()};
}

QSizeF ZREditableTitleCell::cellSizeForBounds(const QRectF& bounds) const
{
    const QSizeF size = textCellSize();
    return {std::min(size.width(), bounds.width()), size.height()};
}

QRectF ZREditableTitleCell::drawingRectForBounds(const QRectF& bounds) const
{
    QRectF rect = bounds.adjusted(2, 0, -2, 0);
    if (m_editingOrSelecting)
        return rect;
    const qreal height = cellSizeForBounds(bounds).height();
    if (rect.height() > height) {
        const qreal difference = rect.height() - height;
        rect.setHeight(height);
        rect.translate(0, difference / 2);
    }
    return rect;
}

QSizeF ZREditableTitleCell::cellSize() const
{
    const QSizeF size = textCellSize();
    return {size.width() + (m_icon.isNull() ? 3 : m_icon.deviceIndependentSize().width() + 3), size.height()};
}

// With a 200 by 40 frame at 0, a title 16 high and an icon 16 wide, the first pass gives x 2, y
// 12, width 196; the cut of 22 leaves x 24, width 174; the second inset gives x 26, width 170.
QRectF ZREditableTitleCell::editingFrame(const QRectF& frame)
{
    QRectF rest = drawingRectForBounds(frame);
    // Set while the base's own geometry runs, so it does not centre twice.
    m_editingOrSelecting = true;
    cutSlice(nullptr, rest, m_icon.isNull() ? 6 : m_icon.deviceIndependentSize().width() + 6, true, false);
    const QRectF editor = drawingRectForBounds(rest);
    m_editingOrSelecting = false;
    return editor;
}

QRectF ZREditableTitleCell::titleRect(const QRectF& frame) const
{
    return const_cast<ZREditableTitleCell*>(this)->editingFrame(frame);
}
