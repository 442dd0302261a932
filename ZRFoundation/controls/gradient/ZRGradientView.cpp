/*
 * Paints the background of a bar in layers: gradient or flat colour first, then the top shadow,
 * then the border lines, so that later layers cover earlier ones. Screen top and bottom are worked
 * out once from the flip state, and the layers are placed by them. A change of the active window
 * goes through event() to windowDidChangeKey(), which repaints; the dimmable view extends that
 * hook and combines it with mouse entry and exit to keep its state and tell its delegate.
 */
#include "ZRFoundation/controls/gradient/ZRGradientView.h"

#include "platform/ui/ZRTexts.h"

#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor grey(double level, double alpha)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

} // namespace

ZRGradientView::ZRGradientView(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(zr::ui::localized("Bar"));
}

bool ZRGradientView::isKey() const
{
    return window() && window()->isActiveWindow();
}

bool ZRGradientView::isFirstResponder() const
{
    return hasFocus();
}

void ZRGradientView::paint(QPainter& painter, bool windowIsKey) const
{
    const bool flipped = isFlipped();
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    painter.save();
    if (!flipped) {
        // Unflipped drawing: y grows upwards from the bottom edge.
        painter.translate(0, bounds.height());
        painter.scale(1, -1);
    }
    // Screen top and bottom in the drawing coordinates.
    const qreal top = flipped ? bounds.top() : bounds.bottom();
    // With a height of 30, top is 0 and bottom 30 when flipped; unflipped, top is 30 and bottom 0.
    const qreal bottom = flipped ? bounds.bottom() : bounds.top();

    if (drawBackground) {
        if (drawGradient) {
            QLinearGradient gradient(QPointF(0, bottom), QPointF(0, top));
            if (backgroundGradient) {
                gradient.setStops(*backgroundGradient);
            } else {
                gradient.setColorAt(0, grey(lowerLevel, opacity));
                // With the default level the top is 0.91 in an active window and 0.96 in an
                // inactive one. Stops set by the owner are used as they are, with no such change.
                gradient.setColorAt(1, grey(upperLevel + (windowIsKey ? 0.0 : 0.05), opacity));
            }
            painter.fillRect(bounds, gradient);
        } else {
            painter.fillRect(bounds, backgroundColor);
        }
    }
    if (drawTopShadow) {
        const double level = windowIsKey ? 0.73 : 0.83;
        // The band is the 3 points next to the screen top: y 0 to 3 when flipped, 27 to 30 in an
        // unflipped view 30 high. The shadow fades to transparent at its inner edge.
        const QRectF band(bounds.left(), flipped ? bounds.top() : bounds.bottom() - 3, bounds.width(), 3);
        const qreal fadeEnd = flipped ? band.bottom() : band.top();
        QLinearGradient shadow(QPointF(0, top), QPointF(0, fadeEnd));
        shadow.setColorAt(0, grey(level, 1.0));
        shadow.setColorAt(1, grey(level, 0.0));
        painter.fillRect(band, shadow);
    }
    QPainterPath borders;
    if (drawUpperBorder) {
        borders.moveTo(bounds.x(), top);
        borders.lineTo(bounds.width(), top);
    }
    if (drawLowerBorder) {
        borders.moveTo(bounds.x(), bottom);
        borders.lineTo(bounds.width(), bottom);
    }
    if (!borders.isEmpty()) {
        // A 2-point line along the edge, clipped to the view: 1 point shows.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The path runs exactly on the edge, so half of the pen's width falls outside the bounds
        // and is cut off here.
        painter.setClipRect(bounds);
        QPen pen(borderColor.value_or(grey(0.5, 1.0)), 2);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(borders);
    }
    painter.restore();
}

void ZRGradientView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, isKey());
}

bool ZRGradientView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Qt tells every widget of a window that it was activated or deactivated
    // (the window itself also gets an activation change, which a child does not).
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        windowDidChangeKey();
    return handled;
}

void ZRGradientView::windowDidChangeKey()
{
    update();
}

ZRDimmableGradientViewDelegate::~ZRDimmableGradientViewDelegate() = default;

ZRDimmableGradientView::ZRDimmableGradientView(QWidget* parent)
    : ZRGradientView(parent)
{
    // Hover makes Qt repaint the view when the mouse enters or leaves, so colours the delegate
    // changes then are shown without a further update().
    setAttribute(Qt::WA_Hover, true);
}

void ZRDimmableGradientView::tellDelegate()
{
    if (m_delegate)
        m_delegate->dimmableGradientViewDidChangeState(this);
}

void ZRDimmableGradientView::enterEvent(QEnterEvent* event)
{
    // The state is set before the delegate is told, so isDimmed() already gives the new value in
    // its callback.
    m_dimmed = false;
    tellDelegate();
    ZRGradientView::enterEvent(event);
}

void ZRDimmableGradientView::leaveEvent(QEvent* event)
{
    m_dimmed = true;
    tellDelegate();
    ZRGradientView::leaveEvent(event);
}

void ZRDimmableGradientView::windowDidChangeKey()
{
    const bool before = m_dimmed;
    // The window can change its state without the mouse crossing the view's edge, so the cursor's
    // position is asked for here and not taken from the last entry or exit.
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    // Undimmed needs both: mouse inside and window active. If the window goes inactive under a
    // resting mouse, the value turns from false to true and the delegate is told; with the mouse
    // outside it stays true and nothing is sent.
    m_dimmed = !rect().contains(mouse) || !isKey();
    if (m_dimmed != before)
        tellDelegate();
    // Called after the delegate, so colours it has just changed are in the repaint this asks for.
    ZRGradientView::windowDidChangeKey();
}
