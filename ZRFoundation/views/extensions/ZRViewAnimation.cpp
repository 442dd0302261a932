/*
 * Moves, resizes and fades widgets as a value runs from 0 to 1, and paints the frames between two
 * images of a transition. For widgets, QVariantAnimation passes each new value to
 * updateCurrentValue, which applies it to the targets in list order. For images,
 * ZRTransitionFilter first brings both to one size and pixel format, which lets outputImage mix
 * them pixel by pixel for the current time and paint the effect of its kind on top. The mask and
 * shading images are shared by all filters through static variables that carry no lock, so the
 * filters belong on one thread.
 */
#include "ZRFoundation/views/extensions/ZRViewAnimation.h"

#include "ZRFoundation/foundation/ZRBundle.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

constexpr int defaultDurationMs = 500;

QRect mixedFrame(const QRect& from, const QRect& to, qreal t)
{
    // Position and size are mixed separately and rounded to whole pixels, halves away from zero:
    // from 10 to 20 at 0.25 gives 12.5, so 13. A t beyond 0 to 1, as overshooting easing curves
    // produce, carries on past the frames.
    const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
        mix(from.height(), to.height())};
}

// Swings of a rectangle's origin: from the origin, four times to −d and +d,
// and back.
ZRViewAnimation::KeyFramePath swings(const QRectF& rect, double factor, bool horizontal, int durationMs)
{
    // Ten points in all. For an origin at x = 50, a width of 200 and a factor of 0.04 the swing is
    // about 8, so x runs 50, 42, 58, 42, 58 and so on, and ends at 50.
    ZRViewAnimation::KeyFramePath path;
    const QPointF origin = rect.topLeft();
    const QPointF swing = horizontal ? QPointF(factor * rect.width(), 0) : QPointF(0, factor * rect.height());
    path.points << origin;
    for (int i = 0; i < 4; ++i)
        path.points << origin - swing << origin + swing;
    path.points << origin;
    path.durationMs = durationMs;
    return path;
}

QImage premultiplied(const QImage& image, const QSize& size)
{
    // A missing image becomes a transparent one, so the transition fades from or to nothing.
    QImage converted = image.isNull() ? QImage(size, QImage::Format_ARGB32_Premultiplied) : image;
    if (image.isNull())
        converted.fill(Qt::transparent);
    if (converted.size() != size)
        converted = converted.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // mixImages and mixBytes read four bytes per pixel, so the format has to be this one.
    // Premultiplied colours also mix without fringes where one image is transparent.
    return converted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The pixels of `a` and `b` mixed with a weight per pixel (0 keeps a, 1 gives
// b), rounded per channel.
template <class Weight> QImage mixImages(const QImage& a, const QImage& b, Weight weight)
{
    // Both images must have the same size and the premultiplied 32-bit format, since `b` is read
    // with the bounds of `a`; the filter's constructor sees to that.
    QImage out(a.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* to = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const double w = weight(x, y);
            // Weights outside 0 to 1 are allowed and copy one pixel unchanged, so a caller can
            // pass an unclamped ramp.
            if (w <= 0) {
                line[x] = from[x];
            } else if (w >= 1) {
                line[x] = to[x];
            } else {
                // For example, 200 and 100 at a weight of 0.25 give 175. Alpha is mixed like the
                // colours, which keeps the result premultiplied.
                const auto channel = [w](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * w)); };
                line[x] = qRgba(channel(qRed(from[x]), qRed(to[x])), channel(qGreen(from[x]), qGreen(to[x])),
                    channel(qBlue(from[x]), qBlue(to[x])), channel(qAlpha(from[x]), qAlpha(to[x])));
            }
        }
    }
    return out;
}

// One line of bytes: (a × (256 − w) + b × w + 128) ÷ 256, which stays within
// 16 bits; vectorised, as Qt's own blending is.
[[gnu::optimize("O3")]] void mixBytes(
    const uchar* __restrict a, const uchar* __restrict b, uchar* __restrict out, qsizetype count, std::uint16_t w)
{
    // w runs from 0 to 256, and both ends reproduce their input exactly. The largest sum is 255 ×
    // 256 + 128 = 65408, which fits 16 bits. With a = 200, b = 100 and w = 64 the sum is 44928,
    // which gives 175. The output row must not overlap the inputs, because of __restrict.
    const auto keep = static_cast<std::uint16_t>(256 - w);
    for (qsizetype i = 0; i < count; ++i)
        out[i] = static_cast<uchar>(static_cast<std::uint16_t>(a[i] * keep + b[i] * w + 128) >> 8);
}

int& readCount()
{
    static int count = 0;
    return count;
}

QImage& cachedImage(bool mask)
{
    // Kept for the life of the process; the reference returned lets loadOnce store into them.
    static QImage maskImage;
    static QImage shadingImage;
    return mask ? maskImage : shadingImage;
}

QImage loadOnce(bool mask)
{
    QImage& cached = cachedImage(mask);
    // Just a loaded image counts as cached, so a file that is missing or fails to load is looked
    // for again on the next call.
    if (!cached.isNull())
        return cached;
    const QString path = mask
        ? ZRBundle::mainBundle()->pathForResource(QStringLiteral("transition_mask"), QStringLiteral("jpg"))
        : ZRBundle::resourcesBundle()->pathForResource(
              QStringLiteral("transition_shine"), QStringLiteral("png"), QStringLiteral("Images"));
    if (path.isEmpty())
        return {};
    // Counted before loading, so a failed read counts too; a path that was not found does not.
    ++readCount();
    cached = QImage(path);
    // One brightness byte per pixel, which Disintegrate compares with the time.
    if (mask && !cached.isNull())
        cached = cached.convertToFormat(QImage::Format_Grayscale8);
    return cached;
}

} // namespace

ZRViewAnimation::ZRViewAnimation(QList<ZRViewAnimationTarget> viewAnimations, QObject* parent)
    : QVariantAnimation(parent)
    , m_viewAnimations(std::move(viewAnimations))
{
    // Running from 0 to 1 makes the current value itself the progress, which progress() returns.
    setStartValue(0.0);
    setEndValue(1.0);
    setDuration(defaultDurationMs);
    m_continuouslyRefreshes = false;
}

ZRViewAnimation::ZRViewAnimation(QList<ZRViewAnimationTarget> viewAnimations, const QString& name,
    const QVariant& userInfo, QWidget* delegate, QObject* parent)
    : ZRViewAnimation(std::move(viewAnimations), parent)
{
    setName(name);
    setUserInfo(userInfo);
    setDelegate(delegate);
}

void ZRViewAnimation::setCurrentProgress(qreal progress)
{
    // Sets the time, not the eased value: with a duration of 500, 0.25 gives 125 ms. progress()
    // reads the value after easing, so the two agree for a linear curve, apart from rounding to
    // whole milliseconds.
    setCurrentTime(static_cast<int>(std::lround(std::clamp(progress, 0.0, 1.0) * duration())));
}

qreal ZRViewAnimation::progress() const
{
    return currentValue().toReal();
}

QString ZRViewAnimation::description() const
{
    return QStringLiteral("%1 (%2)").arg(
        QString::asprintf("%s(%p)", metaObject()->className(), static_cast<const void*>(this)), m_name);
}

void ZRViewAnimation::updateCurrentValue(const QVariant& value)
{
    const qreal t = value.toReal();
    for (const ZRViewAnimationTarget& animation : m_viewAnimations) {
        QWidget* target = animation.target;
        if (!target)
            continue;
        // QRect::isNull means a width and height of 0. Both frames must be given for the target to
        // move; otherwise just its effect applies.
        if (!animation.startFrame.isNull() && !animation.endFrame.isNull())
            target->setGeometry(mixedFrame(animation.startFrame, animation.endFrame, t));
        switch (animation.effect) {
        case ZRViewAnimationTarget::Effect::None:
            break;
        case ZRViewAnimationTarget::Effect::FadeIn:
            // Opacity exists for windows alone, so a child widget simply appears at the first
            // step. It is set before the widget is shown, which keeps a window from flashing up
            // opaque.
            if (target->isWindow())
                target->setWindowOpacity(t);
            target->setVisible(true);
            break;
        case ZRViewAnimationTarget::Effect::FadeOut:
            if (target->isWindow())
                target->setWindowOpacity(1.0 - t);
            // Hidden at the very end, so a child widget, which cannot fade, stays fully visible
            // until then.
            if (t >= 1.0)
                target->hide();
            break;
        }
    }
    // Repainted once, after all targets have been updated; repaint() paints at once instead of
    // waiting for the event loop.
    if (m_continuouslyRefreshes && m_delegate)
        m_delegate->repaint();
}

std::unique_ptr<ZRTransitionFilter> ZRViewAnimation::createTransitionFilter(
    const QRectF& rect, const QImage& initialImage, const QImage& finalImage, std::uint32_t style)
{
    return std::make_unique<ZRTransitionFilter>(
        ZRTransitionFilter::kindForStyle(style), rect, initialImage, finalImage);
}

ZRViewAnimation::KeyFramePath ZRViewAnimation::shakeAnimation(const QRectF& rect)
{
    // A quick sideways shake by 4% of the width: about 12 each way for a rectangle 300 wide.
    return swings(rect, static_cast<double>(0.04f), true, 500);
}

ZRViewAnimation::KeyFramePath ZRViewAnimation::pointAnimation(const QRectF& rect, bool horizontal)
{
    // The same swings, wider and slower: 15% of the width or height over four seconds.
    return swings(rect, static_cast<double>(0.15f), horizontal, 4000);
}

// --- Transition filter

ZRTransitionFilter::ZRTransitionFilter(Kind kind, const QRectF& extent, QImage inputImage, QImage targetImage)
    : m_kind(kind)
    , m_extent(extent)
{
    // Rounded to whole pixels, so 99.6 × 40.2 becomes 100 × 40, and kept to at least 1 × 1 because
    // an image with an empty side has no scan lines to read.
    const QSize size = extent.size().toSize().expandedTo(QSize(1, 1));
    m_input = premultiplied(inputImage, size);
    m_target = premultiplied(targetImage, size);
}

// Ripple is the fallback: 0, 7 and values above 8 all lead to it.
ZRTransitionFilter::Kind ZRTransitionFilter::kindForStyle(std::uint32_t style)
{
    switch (style) {
    case 1:
        return Kind::CopyMachine;
    case 2:
        return Kind::Disintegrate;
    case 3:
        return Kind::Dissolve;
    case 4:
        return Kind::Flash;
    case 5:
        return Kind::Mod;
    case 6:
        return Kind::PageCurl;
    case 8:
        return Kind::Swipe;
    default:
        return Kind::Ripple;
    }
}

QImage ZRTransitionFilter::maskImage()
{
    return loadOnce(true);
}

QImage ZRTransitionFilter::shadingImage()
{
    return loadOnce(false);
}

int ZRTransitionFilter::resourceReads()
{
    return readCount();
}

QImage ZRTransitionFilter::dissolve(double t) const
{
    // Every channel of the two premultiplied images mixed at the time in
    // steps of 1/256, rounded.
    const auto weight = static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 256));
    QImage out(m_input.size(), QImage::Format_ARGB32_Premultiplied);
    // Four bytes per pixel. Every channel gets the same weight, so the row can be mixed as one run
    // of bytes whatever the channel order.
    const qsizetype bytes = qsizetype(m_input.width()) * 4;
    for (int y = 0; y < m_input.height(); ++y)
        mixBytes(m_input.constScanLine(y), m_target.constScanLine(y), out.scanLine(y), bytes, weight);
    return out;
}

QImage ZRTransitionFilter::outputImage() const
{
    const double t = m_time;
    // The ends return the prepared images themselves, so each kind starts and finishes without a
    // trace of its effect, and the code below can count on 0 < t < 1.
    if (t <= 0)
        return m_input;
    if (t >= 1)
        return m_target;
    const qreal w = m_input.width();
    const qreal h = m_input.height();
    const QPointF centre(w / 2, h / 2);
    switch (m_kind) {
    case Kind::Dissolve:
        return dissolve(t);
    case Kind::Swipe: {
        // A soft edge, a fifth of the width, travels from just off the left side to the right
        // side. For w = 100 and t = 0.5, soft is 20 and edge is 40: pixels up to x = 40 show the
        // final image, x = 50 is half mixed, and from 60 on the initial image remains.
        const double soft = std::max(1.0, 0.2 * w);
        const double edge = -soft + t * (w + soft);
        return mixImages(m_input, m_target, [=](int x, int) { return (edge + soft - x) / soft; });
    }
    case Kind::Disintegrate: {
        const QImage mask = maskImage();
        // Without the mask the kind still works, as a plain dissolve.
        if (mask.isNull())
            return dissolve(t);
        const QImage scaled
            = mask.scaled(m_input.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Each pixel switches in one step once t passes its mask brightness, dark ones first: at t
        // = 0.5 a byte of 127 (0.498) has switched and 128 (0.502) has not.
        return mixImages(m_input, m_target,
            [&](int x, int y) { return scaled.constScanLine(y)[x] / 255.0 < t ? 1.0 : 0.0; });
    }
    case Kind::CopyMachine: {
        // Left of the bar the final image, right of it the initial one.
        const double barX = -copyMachineWidth + t * (w + copyMachineWidth);
        // The images change at the bar's right edge, so the strip under the light already shows
        // the final one. The light peaks at 85% of the bar and fades out at that edge.
        const double lead = barX + copyMachineWidth;
        QImage out = mixImages(m_input, m_target, [=](int x, int) { return x < lead ? 1.0 : 0.0; });
        QPainter painter(&out);
        QLinearGradient light(barX, 0, lead, 0);
        QColor glow = copyMachineColor();
        glow.setAlphaF(0.0f);
        light.setColorAt(0, glow);
        glow.setAlphaF(0.6f);
        light.setColorAt(0.85, glow);
        glow.setAlphaF(0.0f);
        light.setColorAt(1, glow);
        painter.fillRect(QRectF(barX, 0, copyMachineWidth, h), light);
        return out;
    }
    case Kind::Flash: {
        QImage out = dissolve(t);
        QPainter painter(&out);
        // Rises from 0 to 1 halfway and falls back, so the flash blends into both ends. At t =
        // 0.25 it is about 0.71, which gives an alpha of 180 at the centre and 67 at the corners.
        const double strength = std::sin(std::numbers::pi * t);
        QRadialGradient flash(centre, std::hypot(w, h) / 2);
        flash.setColorAt(0, QColor(255, 255, 255, static_cast<int>(255 * strength)));
        flash.setColorAt(1, QColor(255, 255, 255, static_cast<int>(96 * strength)));
        painter.fillRect(out.rect(), flash);
        return out;
    }
    case Kind::Mod: {
        // Twelve wedges round the centre, each opening to its full width.
        QImage out = m_input.copy();
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath wedges;
        // The full diagonal, more than enough for the wedges to reach past the corners.
        const double radius = std::hypot(w, h);
        const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        for (int i = 0; i < 12; ++i) {
            wedges.moveTo(centre);
            // While the wedges open, their starts turn by 90° over the whole run. At t = 0.5 the
            // first covers 45° to 60°. Starts are 30° apart and spans stay below that, so wedges
            // do not overlap.
            wedges.arcTo(circle, i * 30.0 + 90.0 * t, 30.0 * t);
            wedges.closeSubpath();
        }
        painter.setClipPath(wedges);
        // Source mode replaces the pixels, so transparent parts of the target do not let the
        // initial image show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, m_target);
        return out;
    }
    case Kind::PageCurl: {
        // A fold at 45° running from the right edge to the left: right of it
        // the final image, just left of it the page's back in shade.
        const double band = 0.12 * w;
        const double slant = h * std::tan(-static_cast<double>(pageCurlAngle));
        // Where the fold meets the top edge; it meets the bottom `slant` further left. With w =
        // 100, a band of 12 and a slant of 50, top runs from 162 to −12 and is 75 at t = 0.5, with
        // the bottom at 25. The extra band at both ends keeps the page's back out of sight at the
        // start and the finish.
        const double top = w + slant + band - t * (w + slant + 2 * band);
        // The region right of the fold line shifted by `offset`, its far side placed beyond the
        // image so that only the fold cuts through the picture.
        const auto side = [&](double offset) {
            QPolygonF polygon;
            polygon << QPointF(top + offset, 0) << QPointF(top + offset - slant, h) << QPointF(w + slant + 2 * band, h)
                    << QPointF(w + slant + 2 * band, 0);
            return polygon;
        };
        QImage out = m_input.copy();
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath revealed;
        revealed.addPolygon(side(0));
        QPainterPath back;
        back.addPolygon(side(-band));
        // What remains is a strip one band wide to the left of the fold.
        back = back.subtracted(revealed);
        // Saved so that the clip and Source mode used for the final image do not carry over to the
        // page's back.
        painter.save();
        painter.setClipPath(revealed);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, m_target);
        painter.restore();
        painter.setClipPath(back);
        // Mirrored left to right, as a page seen from behind.
        painter.drawImage(QRectF(0, 0, w, h), backsideImage().mirrored(true, false));
        const QImage shading = shadingImage();
        // The shading is optional; without it the back is drawn plain.
        if (!shading.isNull()) {
            painter.setOpacity(0.45);
            painter.drawImage(back.boundingRect(), shading);
        }
        return out;
    }
    case Kind::Ripple:
        break;
    }
    // A ring spreading from the centre over the dissolve, strongest halfway.
    QImage out = dissolve(t);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const double reach = std::hypot(w, h) / 2;
    const double radius = t * reach;
    // The ring reaches this far on both sides of the radius. For 300 × 400, reach is 250 and
    // thickness 20, so at t = 0.5 the ring lies between 105 and 145 from the centre.
    const double thickness = std::max(2.0, 0.08 * reach);
    QPainterPath ring;
    ring.addEllipse(centre, radius + thickness, radius + thickness);
    QPainterPath inner;
    // Held at 0 while the radius is smaller than the thickness; the ring is then a full disc.
    inner.addEllipse(centre, std::max(0.0, radius - thickness), std::max(0.0, radius - thickness));
    ring = ring.subtracted(inner);
    painter.setClipPath(ring);
    // At most half opaque, and close to 0 near both ends, so the ring does not pop in or out.
    painter.setOpacity(0.5 * std::sin(std::numbers::pi * t));
    const QImage shading = shadingImage();
    // Plain white stands in for the shading, so the ring shows even when that image cannot be
    // loaded.
    if (shading.isNull())
        painter.fillRect(out.rect(), Qt::white);
    else
        painter.drawImage(ring.boundingRect(), shading);
    return out;
}
