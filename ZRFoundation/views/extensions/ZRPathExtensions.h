#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>

class QInputEvent;
class QPainter;

// Shapes and strokes the custom views and controls draw with, and the modifier
// keys they read. Drawing goes through the painter given; main thread.
namespace zr::views {

// A shadow: its offset (y counting down, as widgets do), blur radius and colour.
struct ZRShadow {
    QPointF offset;
    qreal blurRadius = 0;
    QColor color = QColor(0, 0, 0, 85);
};

// A capsule: a rectangle with semicircular ends of radius height / 2; nothing
// for a height of 0 or less.
QPainterPath plateInRect(const QRectF& rect);
void appendPlate(QPainterPath& path, const QRectF& rect);

// Rounded rectangles with both corner radii `radius`: filled with the
// painter's brush, stroked with its pen.
void fillRoundRect(QPainter& painter, const QRectF& rect, qreal radius);
void strokeRoundRect(QPainter& painter, const QRectF& rect, qreal radius);

// Paints the shadow that the path's outside would cast into it; nothing lands
// outside the path, and the shadow given is left as it was.
void fillWithInnerShadow(QPainter& painter, const QPainterPath& path, const ZRShadow& shadow);
// Paints a blurred copy of the path in the colour, over the path's place.
void drawBlur(QPainter& painter, const QPainterPath& path, const QColor& color, qreal radius);
// Strokes the path with the painter's pen so that the stroke lies inside it
// (and inside `clip` when both its sides are above 0); the pen is as before
// afterwards.
void strokeInside(QPainter& painter, const QPainterPath& path, const QRectF& clip = QRectF());

// min + (random() ÷ 2147483647) × (max − min).
double randomFloatBetween(double min, double max);

// The text's outline in the font, its baseline at (0, 0).
QPainterPath pathWithString(const QString& text, const QFont& font);
// Appends the outline with its baseline starting at the path's current point
// ((0, 0) for an empty path); the current point then lies at the end of the
// text's advance.
void appendString(QPainterPath& path, const QString& text, const QFont& font);

enum class ZRTextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };
// Fills the text's outline with the painter's brush, scaled to fit the frame's
// width and the font's line height into its height, its descender line on the
// frame's bottom. Left puts its left edge on the frame's left, Right its right
// edge on the frame's right, Center centres it; Justified acts as Left and
// other values leave it at the left edge as well.
void drawString(QPainter& painter, const QString& text, const QFont& font, const QRectF& frame,
    ZRTextAlignment alignment);
// Where drawString puts the outline: the transform it applies to pathWithString.
QTransform stringPlacement(const QString& text, const QFont& font, const QRectF& frame, ZRTextAlignment alignment);

// --- Modifier keys: Shift; Control is Ctrl; Option is Alt; Command is Super.

inline constexpr std::uint32_t capsLockModifierFlag = 1u << 16;
inline constexpr std::uint32_t numericPadModifierFlag = 1u << 21;

// The keys held down now.
bool shiftKeyDown();
bool controlKeyDown();
bool optionKeyDown();
bool commandKeyDown();
// The keys the event was made with.
bool shiftKeyDown(const QInputEvent& event);
bool controlKeyDown(const QInputEvent& event);
bool optionKeyDown(const QInputEvent& event);
bool commandKeyDown(const QInputEvent& event);
// The event's flags (Shift 17, Control 18, Option 19, Command 20, the numeric
// pad 21, Caps Lock 16 from the X lock state), kept to bits 16 to 31 without
// Caps Lock and the numeric pad.
std::uint32_t allModifierFlags(const QInputEvent& event);
std::uint32_t allModifierFlags(std::uint32_t flags);

} // namespace zr::views
