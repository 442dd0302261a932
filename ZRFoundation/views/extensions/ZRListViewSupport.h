#pragma once

#include <QPalette>
#include <QRectF>

class QKeyEvent;
class QPainter;
class QWidget;

// What the library's tables and source lists share in drawing their rows.
namespace zr::views {

// The drop target: a rounded rectangle (radius 4) of the frame made integral,
// filled in the drop colour at alpha 0.2 and outlined 2 points wide in the
// accent colour at alpha 0.9. Answers the integral frame.
QRectF drawListDropHighlight(QPainter& painter, const QRectF& frame);

// Gives the view a palette whose selection draws nothing (on) or the
// platform's selection again (off).
void setListRowHighlightSuppressed(QWidget& view, bool on);

// The keys a list hands to its host before handling them itself.
enum class ZRListKey { Other, Space, Inspect, Exit, Remove, Left, Right, Up, Down };
// Space only as the one character " "; Return and Enter inspect; Backspace
// and Delete remove.
ZRListKey listKeyOfEvent(const QKeyEvent& event);

} // namespace zr::views
