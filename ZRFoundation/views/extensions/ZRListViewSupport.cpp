/*
 * Gives list views a shared drop highlight, a switch for the selection colours and a mapping from
 * key events to list commands. The three are independent and keep no state between calls.
 */
#include "ZRFoundation/views/extensions/ZRListViewSupport.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace zr::views {

QRectF drawListDropHighlight(QPainter& painter, const QRectF& frame)
{
    // Rounds outward to whole units: a frame from 0.4 to 10.6 becomes 0 to 11.
    const QRectF integral = frame.toAlignedRect();
    QPainterPath path;
    path.addRoundedRect(integral, 4, 4);
    QColor fill = zr::tableViewDropColor();
    fill.setAlphaF(0.2f);
    QColor stroke = zr::accentedHighlightColor();
    stroke.setAlphaF(0.9f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    // The pen is centred on the edge, so 1 unit of the outline falls outside the returned
    // rectangle.
    painter.setPen(QPen(stroke, 2));
    painter.drawPath(path);
    painter.restore();
    return integral;
}

void setListRowHighlightSuppressed(QWidget& view, bool on)
{
    QPalette palette = view.palette();
    // Taken from the application, as the view's own palette may already be the suppressed one.
    // When on, selected text takes the ordinary text colour, to stay readable on the plain
    // background. The Disabled group is left alone.
    const QPalette standard = QApplication::palette(&view);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight,
            on ? QColor(Qt::transparent) : standard.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::HighlightedText,
            on ? standard.color(group, QPalette::Text) : standard.color(group, QPalette::HighlightedText));
    }
    view.setPalette(palette);
    view.update();
}

// Modifiers are not examined, so Shift+Left is still Left.
ZRListKey listKeyOfEvent(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Space:
        return event.text() == QLatin1String(" ") ? ZRListKey::Space : ZRListKey::Other;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ZRListKey::Inspect;
    case Qt::Key_Escape:
        return ZRListKey::Exit;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return ZRListKey::Remove;
    case Qt::Key_Left:
        return ZRListKey::Left;
    case Qt::Key_Right:
        return ZRListKey::Right;
    case Qt::Key_Up:
        return ZRListKey::Up;
    case Qt::Key_Down:
        return ZRListKey::Down;
    default:
        return ZRListKey::Other;
    }
}

} // namespace zr::views
