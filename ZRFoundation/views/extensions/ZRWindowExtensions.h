#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>

class QAbstractAnimation;
class QScreen;
class QWidget;

// What the panels share of a window: keeping it on screen, sliding it from or
// to a screen edge, fading, shaking, a fading transition, point conversion and
// the full-screen tests. A compositor decides what a window's opacity shows;
// the window's own state says what was asked. Main thread.
namespace zr::views {

// The edges of a screen, numbered as stored edges number them; any other
// number acts as Bottom.
enum class ZRScreenEdge { Left = 0, Bottom = 1, Right = 2, Top = 3 };

bool isFullScreen(const QWidget* window);
// The program has no presentation modes of its own here: the same test.
bool inFullScreenMode(const QWidget* window);
// No display is ever captured by a program here.
bool screenIsCaptured(const QWidget* window);

// A frame of the window's size moved onto the screen's available area
// (without panels) when respectDock is set, else onto its whole area; the
// primary screen when none is given. A frame already inside comes back as it
// is; one larger than the area keeps its left and top edges on the area's.
QRect fullyExposedFrame(const QWidget* window, bool respectDock, QScreen* screen = nullptr);
QRect fullyExposedFrame(const QRect& frame, const QRect& area);

// Sliding: a shown window lies along the whole edge; a hidden one keeps a
// strip of 2 pixels on the screen. Showing sets the opacity to 1 and then the
// frame; hiding sets the frame and then the opacity to 0 (after the slide,
// when animated). Answers the running slide, or null when not animated.
QRect slideTarget(const QRect& screen, const QRect& frame, ZRScreenEdge edge, bool visible);
QAbstractAnimation* setVisible(QWidget* window, bool visible, bool animate, ZRScreenEdge edge);
QAbstractAnimation* animateInFromEdge(QWidget* window, ZRScreenEdge edge);
QAbstractAnimation* animateOutToEdge(QWidget* window, ZRScreenEdge edge);
inline constexpr int slideDurationMs = 200;

// Fades of the window's opacity over fadeDurationMs: to 0.97, to 1, to 0 (the
// window stays shown).
QAbstractAnimation* fadeInTranslucent(QWidget* window);
QAbstractAnimation* fadeIn(QWidget* window);
QAbstractAnimation* fadeOut(QWidget* window);
inline constexpr int fadeDurationMs = 250;

// Shakes the window horizontally along ZRViewAnimation::shakeAnimation's path.
QAbstractAnimation* shake(QWidget* window);
// Moves the widget's position along the shake path of `rect` (which starts
// and ends at the rectangle's origin), replacing a shake under way.
QAbstractAnimation* shakeAlong(QWidget* widget, const QRectF& rect);

// Brings the window to the front and fades it in (or out, when orderOut is
// set) over `duration` seconds from the main loop, returning at once; at the
// end a window faded out is hidden with its opacity back at 1, and one faded
// in is activated. The type and direction of the transition are not drawn.
QAbstractAnimation* transition(QWidget* window, int type, int direction, double duration, bool orderOut);

// Between the window's and the screen's coordinates.
QPoint convertPointFromScreen(const QWidget* window, const QPoint& point);
QPoint convertPointToScreen(const QWidget* window, const QPoint& point);

// Sets the window's outer frame (decorations included).
void setWindowFrame(QWidget* window, const QRect& frame);

} // namespace zr::views
