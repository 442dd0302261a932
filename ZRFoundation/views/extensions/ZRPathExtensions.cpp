/*
 * Builds and paints rounded shapes, soft shadows and text outlines, and reads modifier keys.
 * Shadows and blurs are drawn into a transparent image, softened there by repeated box blurs, and
 * then painted back under a clip. Text is turned into a path with its baseline at the origin, then
 * scaled and moved into a frame. The painting functions take colours from their arguments or from
 * the painter's current pen and brush, and those that change the painter's state save and restore
 * it.
 */
#include "ZRFoundation/views/extensions/ZRPathExtensions.h"

#include "platform/ui/ZRModifierState.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QInputEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace zr::views {

namespace {

// One pass of a box blur of `radius` pixels along rows (or columns).
void boxBlurPass(QImage& image, int radius, bool horizontal)
{
    // Keeps a running sum over a window of 2 * radius + 1 pixels, so the cost does not grow with
    // the radius. With radius 1, the values 0, 90, 0 become 30, 30, 30.
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int span = 2 * radius + 1;
    // Holds the original values, because the pixels are overwritten while the window still has to
    // subtract them.
    std::vector<quint32> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto pixel = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = pixel(i);
        int sums[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            // Positions beyond the ends add nothing while the divisor stays the full span, so they
            // count as transparent and the edges fade.
            if (i < 0 || i >= length)
                return;
            const QRgb value = line[static_cast<size_t>(i)];
            sums[0] += sign * qAlpha(value);
            sums[1] += sign * qRed(value);
            sums[2] += sign * qGreen(value);
            sums[3] += sign * qBlue(value);
        };
        // Fills the window for pixel 0; after each pixel the loop below drops the leftmost value
        // and takes in the next on the right.
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            // The layers are premultiplied, so the channels can be averaged separately, and no
            // colour ends up above its alpha.
            pixel(i) = qRgba(sums[1] / span, sums[2] / span, sums[3] / span, sums[0] / span);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

// Three box passes each way come close to a Gaussian whose deviation is half
// the blur radius, as shadows blur.
void blur(QImage& image, qreal blurRadius)
{
    if (blurRadius <= 0)
        return;
    // A box of width w has variance (w² - 1) / 12, so three passes give (w² - 1) / 4. Setting that
    // to (blurRadius / 2)² gives w = sqrt(blurRadius² + 1), and the radius is (w - 1) / 2. A blur
    // of 4 gives 1.56, rounded to 2. The minimum of 1 keeps small blurs from vanishing.
    const int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(blurRadius * blurRadius + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, radius, true);
        boxBlurPass(image, radius, false);
    }
}

QImage layerFor(const QRectF& area)
{
    const QSize size(static_cast<int>(std::ceil(area.width())), static_cast<int>(std::ceil(area.height())));
    // At least 1 by 1, since a painter cannot open on an empty image.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QPainterPath plateInRect(const QRectF& rect)
{
    QPainterPath path;
    appendPlate(path, rect);
    return path;
}

void appendPlate(QPainterPath& path, const QRectF& rect)
{
    if (rect.height() <= 0)
        return;
    const qreal h = rect.height();
    const qreal r = h / 2;
    path.moveTo(rect.x() + r, rect.y());
    // Left end from the top round to the bottom, then the right end back up;
    // each arc is joined to the point before by a straight line.
    path.arcTo(QRectF(rect.x(), rect.y(), h, h), 90, 180);
    // Angles run counterclockwise from three o'clock, so 270 is the bottom. For a rectangle 100 by
    // 20 at the origin, the path starts at (10, 0), and the end circles span x 0 to 20 and 80 to
    // 100.
    path.arcTo(QRectF(rect.x() + rect.width() - h, rect.y(), h, h), 270, 180);
    path.closeSubpath();
}

void fillRoundRect(QPainter& painter, const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    // Passing the brush to fillPath leaves the painter's pen out, so no outline is drawn.
    painter.fillPath(path, painter.brush());
}

void strokeRoundRect(QPainter& painter, const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.strokePath(path, painter.pen());
}

// Paints only the shadow that falls inside the path: the area around the path is filled with the
// shadow colour, shifted, blurred and clipped to the path. The painter's brush is not used.
void fillWithInnerShadow(QPainter& painter, const QPainterPath& path, const ZRShadow& shadow)
{
    const qreal b = std::max<qreal>(0, shadow.blurRadius);
    const QRectF bounds = path.boundingRect();
    // Leaves room for the shift and the blur on both sides. Bounds of 100 by 20 at the origin with
    // offset (0, -1) and blur 3 give x from -3 to 103 and y from -4 to 24.
    const QRectF border = bounds.adjusted(-(std::abs(shadow.offset.x()) + b), -(std::abs(shadow.offset.y()) + b),
        std::abs(shadow.offset.x()) + b, std::abs(shadow.offset.y()) + b);
    // The outside of the path within the border casts the shadow.
    QImage layer = layerFor(border);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        // The path lies within the rectangle and is covered twice, so odd-even filling leaves a
        // hole there.
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(border.adjusted(-b, -b, b, b));
        outside.addPath(path);
        // Maps the border's corner to the layer's origin and adds the shadow offset; only the
        // shape moves, as the layer is drawn back at the unshifted border.
        layerPainter.translate(-border.topLeft() + shadow.offset);
        layerPainter.fillPath(outside, shadow.color);
    }
    // The block above ends the layer's painter before the blur writes to the pixels directly.
    blur(layer, b);
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    painter.drawImage(border.topLeft(), layer);
    painter.restore();
}

void drawBlur(QPainter& painter, const QPainterPath& path, const QColor& color, qreal radius)
{
    const qreal b = std::max<qreal>(0, radius);
    const QRectF area = path.boundingRect().adjusted(-b, -b, b, b);
    QImage layer = layerFor(area);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.translate(-area.topLeft());
        layerPainter.fillPath(path, color);
    }
    blur(layer, b);
    painter.save();
    // The layer is rounded up to whole pixels; the clip cuts off what exceeds the area.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

void strokeInside(QPainter& painter, const QPainterPath& path, const QRectF& clip)
{
    painter.save();
    QPen pen = painter.pen();
    // Half of a stroke lies outside its path and is clipped away, so doubling a 3 wide pen leaves
    // 3 inside.
    pen.setWidthF(pen.widthF() * 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setClipPath(path, Qt::IntersectClip);
    // An empty clip rectangle means no further limit rather than nothing drawn.
    if (clip.width() > 0 && clip.height() > 0)
        painter.setClipRect(clip, Qt::IntersectClip);
    painter.drawPath(path);
    painter.restore();
}

double randomFloatBetween(double min, double max)
{
    // random() runs from 0 to 2147483647, so both min and max can come up.
    return min + (static_cast<double>(random()) / 2147483647.0) * (max - min);
}

QPainterPath pathWithString(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    return path;
}

void appendString(QPainterPath& path, const QString& text, const QFont& font)
{
    const QPointF start = path.elementCount() == 0 ? QPointF(0, 0) : path.currentPosition();
    path.addText(start, font, text);
    // Adding glyphs leaves the current position on an outline, so it is moved to the end of the
    // advance, where the next appended string begins.
    path.moveTo(start + QPointF(QFontMetricsF(font).horizontalAdvance(text), 0));
}

QTransform stringPlacement(const QString& text, const QFont& font, const QRectF& frame, ZRTextAlignment alignment)
{
    const QRectF bounds = pathWithString(text, font).boundingRect();
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.ascent() + metrics.descent();
    if (bounds.width() <= 0 || lineHeight <= 0)
        return {};
    // The smaller ratio lets the text fit both ways. For an outline 50 wide starting at x 2, line
    // height 20 and a frame 200 by 40 at the origin, s is min(4, 2) = 2, and x is -4 on the left,
    // 46 centred and 96 on the right.
    const qreal s = std::min(frame.width() / bounds.width(), frame.height() / lineHeight);
    qreal x = frame.x() - s * bounds.x();
    if (alignment == ZRTextAlignment::Right)
        x = frame.x() + frame.width() - s * (bounds.x() + bounds.width());
    else if (alignment == ZRTextAlignment::Center)
        x = frame.x() + (frame.width() - s * bounds.width()) / 2 - s * bounds.x();
    // Puts the scaled descent on the frame's bottom edge: with descent 4 in that example, the
    // baseline is at 40 - 8 = 32.
    const qreal baseline = frame.y() + frame.height() - s * metrics.descent();
    QTransform transform;
    // QTransform applies the later call first, so points are scaled and then moved, and the offset
    // itself is not scaled.
    transform.translate(x, baseline);
    transform.scale(s, s);
    return transform;
}

void drawString(QPainter& painter, const QString& text, const QFont& font, const QRectF& frame,
    ZRTextAlignment alignment)
{
    const QPainterPath outline = pathWithString(text, font);
    // Blank text has no outline and draws nothing.
    if (outline.isEmpty())
        return;
    painter.fillPath(stringPlacement(text, font, frame, alignment).map(outline), painter.brush());
}

bool shiftKeyDown()
{
    return ui::currentModifiers().testFlag(Qt::ShiftModifier);
}

bool controlKeyDown()
{
    return ui::currentModifiers().testFlag(Qt::ControlModifier);
}

bool optionKeyDown()
{
    return ui::currentModifiers().testFlag(Qt::AltModifier);
}

// Command is the Meta modifier, kept apart from Control.
bool commandKeyDown()
{
    return ui::currentModifiers().testFlag(Qt::MetaModifier);
}

// The overloads taking an event use the modifiers recorded in it, which can differ from the
// current ones by the time it is handled.
bool shiftKeyDown(const QInputEvent& event)
{
    return event.modifiers().testFlag(Qt::ShiftModifier);
}

bool controlKeyDown(const QInputEvent& event)
{
    return event.modifiers().testFlag(Qt::ControlModifier);
}

bool optionKeyDown(const QInputEvent& event)
{
    return event.modifiers().testFlag(Qt::AltModifier);
}

bool commandKeyDown(const QInputEvent& event)
{
    return event.modifiers().testFlag(Qt::MetaModifier);
}

std::uint32_t allModifierFlags(std::uint32_t flags)
{
    // Keeps the upper 16 bits, less the Caps Lock and keypad flags.
    return flags & 0xFFFF0000u & ~(capsLockModifierFlag | numericPadModifierFlag);
}

std::uint32_t allModifierFlags(const QInputEvent& event)
{
    std::uint32_t flags = ui::modifierFlags(event.modifiers());
    if (event.modifiers().testFlag(Qt::KeypadModifier))
        flags |= numericPadModifierFlag;
    // X reports Caps Lock in the key event's state (LockMask).
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease) {
        // The cast relies on the type check above, and the native bits have this meaning only
        // under X, hence the platform test.
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (QGuiApplication::platformName() == QLatin1String("xcb") && (key.nativeModifiers() & 0x2))
            flags |= capsLockModifierFlag;
    }
    return allModifierFlags(flags);
}

} // namespace zr::views
