/*
 * Plays a change of windows as images with a frame, an opacity and a rotation, moved by one clock
 * and painted in an overlay window. An effect's run() takes its pictures, adds them as layers,
 * shows the overlay through the base run() and hands animations that refer to layers by index to
 * startAnimations(). Clock ticks reach step(), which rewrites the layers held by the view and asks
 * for a repaint, and paintLayers() draws them. When the clock stops, end() settles the destination
 * window. Layers must exist before their indices are animated, and the overlay must be up before a
 * real window disappears.
 */
#include "ZRFoundation/controls/effects/QFEffect.h"

#include "ZRFoundation/views/extensions/ZRViewExtensions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The animation window is a picture of other windows: assistive technology
// reads the windows themselves, so it shows nothing of its own there.
class QFAnimationViewAccessible final : public QAccessibleWidget {
public:
    explicit QFAnimationViewAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }
    // Starts from the state Qt reports for the widget and overrides only the flags that would make
    // a reader announce or focus it.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        state.focused = false;
        state.active = false;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt looks factories up by the meta-object class name, so the string has to match the class
// declaration. Returning null for other objects lets Qt go on to its remaining factories.
QAccessibleInterface* animationViewAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QFAnimationView") && object && object->isWidgetType())
        return new QFAnimationViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// Linear, and not clamped: mixed(10, 30, 0.25) is 15, and a t beyond 1 would run past the target.
qreal mixed(qreal from, qreal to, qreal t)
{
    return from + (to - from) * t;
}

QRectF mixedRect(const QRectF& from, const QRectF& to, qreal t)
{
    return {mixed(from.x(), to.x(), t), mixed(from.y(), to.y(), t), mixed(from.width(), to.width(), t),
        mixed(from.height(), to.height(), t)};
}

// A rectangle of that size centred on the point, on whole pixels.
QRect centredFrame(const QPointF& centre, int width, int height)
{
    // lround rounds halves away from zero: a width of 303 centred on x = 250 starts at 98.5 and is
    // placed at 99.
    return {static_cast<int>(std::lround(centre.x() - width / 2.0)),
        static_cast<int>(std::lround(centre.y() - height / 2.0)), width, height};
}

// Without a window the frame is the empty rectangle at the origin, so the frame calculations still
// work and take their size from the other window alone.
QRect frameOf(const QWidget* window)
{
    return window ? window->geometry() : QRect();
}

QPointF centreOf(const QRect& rect)
{
    // Keeps the half pixel that QRect::center() would drop: for x = 0 and width 5 this gives 2.5,
    // not 2.
    return {rect.x() + rect.width() / 2.0, rect.y() + rect.height() / 2.0};
}

} // namespace

// --- Geometry

QRectF QFRectToScreen(const QWidget* view, const QRectF& rect)
{
    if (!view)
        return {};
    return rect.translated(view->mapToGlobal(QPointF(0, 0)));
}

QRectF QFRectFromScreen(const QWidget* view, const QRectF& rect)
{
    if (!view)
        return {};
    return rect.translated(-view->mapToGlobal(QPointF(0, 0)));
}

QRectF QFRectFromViewToView(const QWidget* fromView, const QWidget* toView, const QRectF& rect)
{
    // A missing toView gives the zero rectangle. A missing fromView gives an empty one too, but
    // shifted by the position of toView, so test for emptiness and not for equality with QRectF().
    return QFRectFromScreen(toView, QFRectToScreen(fromView, rect));
}

// --- Layers

bool QFEffectLayer::facesViewer() const
{
    // A little slack keeps a picture seen exactly edge-on out of the drawing.
    return std::cos(rotation) > 1e-9;
}

// Moves the anchor to the origin, turns there and moves back. For a point x right of the anchor,
// the depth divisor is w = 1 - x·sin/distance; it lands at x·cos/w and its height is scaled by
// 1/w. With distance 850, sin 0.5 and x = 85, w is 0.95: the point lands at about 77.5 and its
// column grows by about 5 percent.
QTransform QFEffectLayer::transform(qreal distance) const
{
    if (rotation == 0.0)
        return {};
    const QPointF anchor(frame.x() + anchorPoint.x() * frame.width(), frame.y() + anchorPoint.y() * frame.height());
    // The turn about the vertical axis seen from `distance` before the plane
    // (what QTransform::rotate with a distance to the plane gives in newer Qt).
    const qreal cosine = std::cos(rotation);
    const qreal sine = std::sin(rotation);
    // Without a positive distance the depth term is zero, and the turn only squeezes the picture
    // horizontally.
    const QTransform turn(cosine, 0.0, distance > 0 ? -sine / distance : 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    // QTransform applies its factors from left to right, so swapping the two translations would
    // turn about the wrong point.
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * turn * QTransform::fromTranslate(anchor.x(), anchor.y());
}

QFAnimationView::QFAnimationView(QWidget* parent)
    : QWidget(parent)
{
    // A function-local static runs its initialiser once per process, so the first view installs
    // the factory for all later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(animationViewAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

namespace {

// A layer turned about its vertical axis, sampled into `picture` (nearest
// pixel, at pixel centres, as the painter samples a projective transform
// without smoothing); `origin` is where the picture goes in the painter's
// coordinates. A turn about the vertical axis keeps every column of the
// layer upright: each lands on one column, scaled about the anchor's height
// by the perspective there, so each pixel costs one addition. The raster
// engine instead fetches every pixel of a projective transform through a
// division and spreads that over its worker threads, about ten times the
// processor time per frame. Answers false where that does not hold: a
// painter already scaled or turned, no perspective, or a layer reaching
// behind the viewer.
bool sampleTurnedLayer(const QPainter& painter, const QFEffectLayer& layer, qreal distance, QImage& picture,
    QPoint& origin)
{
    // The columns are written straight into device-aligned pixels, which holds only while the
    // painter does no more than shift.
    if (painter.transform().type() > QTransform::TxTranslate || distance <= 0)
        return false;
    const QRectF& frame = layer.frame;
    const qreal ax = frame.x() + layer.anchorPoint.x() * frame.width();
    const qreal ay = frame.y() + layer.anchorPoint.y() * frame.height();
    const qreal cosine = std::cos(layer.rotation);
    const qreal slope = std::sin(layer.rotation) / distance;
    const qreal left = frame.left() - ax;
    const qreal right = frame.right() - ax;
    const qreal top = frame.top() - ay;
    const qreal bottom = frame.bottom() - ay;
    // The depth factor 1 - x·sin/d stays positive across the layer.
    const qreal nearLeft = 1 - left * slope;
    const qreal nearRight = 1 - right * slope;
    // The depth factor is linear in x, so two positive edges prove it positive in between, and the
    // divisions below cannot reach zero or change sign.
    if (nearLeft <= 1e-6 || nearRight <= 1e-6)
        return false;
    // When the layer faces away the cosine is negative and the projected edges change places,
    // hence the min and max that follow.
    const qreal leftX = left * cosine / nearLeft + ax;
    const qreal rightX = right * cosine / nearRight + ax;
    // The smallest depth factor belongs to the edge nearest the viewer, which is stretched most.
    // With a top at -100 and a factor of 0.8 there, the bounds reach up to -125.
    const qreal largest = 1 / std::min(nearLeft, nearRight);
    int x0 = int(std::floor(std::min(leftX, rightX)));
    int x1 = int(std::ceil(std::max(leftX, rightX)));
    int y0 = int(std::floor(ay + std::min(top * largest, top)));
    int y1 = int(std::ceil(ay + std::max(bottom * largest, bottom)));
    // Only what the painter can show: the near edge grows past the view.
    if (const QPaintDevice* device = painter.device()) {
        // The device area is shifted back by the painter's translation, so that it is in the same
        // coordinates as the layer's bounds.
        QRectF visible = QRectF(0, 0, device->width(), device->height())
                             .translated(-painter.transform().dx(), -painter.transform().dy());
        if (painter.hasClipping())
            visible = visible.intersected(painter.clipBoundingRect());
        x0 = std::max(x0, int(std::floor(visible.left())));
        x1 = std::min(x1, int(std::ceil(visible.right())));
        y0 = std::max(y0, int(std::floor(visible.top())));
        y1 = std::min(y1, int(std::ceil(visible.bottom())));
    }
    // Above 2^26 pixels (256 MiB at four bytes each) the painter's own transform takes over. The
    // 64-bit product cannot overflow here, and max(0, …) keeps two negative extents from
    // multiplying to a positive area.
    if (qint64(std::max(0, x1 - x0)) * std::max(0, y1 - y0) > qint64(1) << 26)
        return false;
    // Counts as handled: the null picture tells paintLayers to draw nothing, where false would
    // send it to the slower path for no visible result.
    if (x1 <= x0 || y1 <= y0) {
        picture = QImage();
        origin = QPoint(x0, y0);
        return true; // nothing of it in sight
    }
    // The loops below copy whole 32-bit pixels, so both images need this format. The local copy
    // also keeps the pixels alive while sourceBits points into them.
    const QImage source = layer.contents.format() == QImage::Format_ARGB32_Premultiplied
        ? layer.contents
        : layer.contents.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = x1 - x0;
    const int height = y1 - y0;
    // The buffer is reused while the size stays the same. Its old pixels need no clearing because
    // the loops overwrite all of them.
    if (picture.size() != QSize(width, height) || picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // Source pixels per unit of the frame: a picture 400 pixels wide in a frame 200 wide gives 2.
    // The division relies on paintLayers having skipped empty frames.
    const qreal perPointX = source.width() / frame.width();
    const qreal perPointY = source.height() / frame.height();
    // Per column: where its source column starts, and the source row as a
    // fixed-point number (32 fraction bits) that grows by the same step each
    // row down; a column outside the layer starts far out of range.
    constexpr int fraction = 32;
    const double unit = double(qint64(1) << fraction);
    std::vector<const uchar*> columnStarts(size_t(width), nullptr);
    // This start is -2^62, which shifted by 32 is row -2^30. With its zero step it stays outside
    // the source, so the null column start is never dereferenced.
    std::vector<qint64> rows(size_t(width), std::numeric_limits<qint64>::min() / 2);
    std::vector<qint64> steps(size_t(width), 0);
    // The centre of the first output row measured from the anchor's height; rowStart is the source
    // row lying at that height.
    const double firstRow = y0 + 0.5 - ay;
    const double rowStart = -top * perPointY;
    const auto* sourceBits = source.constBits();
    for (int column = 0; column < width; ++column) {
        // Inverts the projection in QFEffectLayer::transform: X = x·cos / (1 - x·slope) solved for
        // x gives X / (cos + X·slope). With its numbers, X = 77.5 leads back to x = 85.
        const qreal X = x0 + column + 0.5 - ax;
        const qreal denominator = cosine + X * slope;
        if (std::abs(denominator) < 1e-12)
            continue;
        const qreal x = X / denominator;
        // Half open, so a pixel centre exactly on the right edge belongs to the outside.
        if (x < left || x >= right)
            continue;
        // The clamp catches a product that rounds up to the source width, one column past the end.
        const int u = std::clamp(int((x - left) * perPointX), 0, source.width() - 1);
        // Source rows passed for one output row. At a depth factor of 0.95 and one source pixel
        // per unit this is 0.95, so the column is drawn slightly taller than it is.
        const double step = (1 - x * slope) * perPointY;
        columnStarts[size_t(column)] = sourceBits + qsizetype(u) * 4;
        rows[size_t(column)] = qint64(std::floor((firstRow * step + rowStart) * unit));
        // Rounding to the nearest 2^-32 of a row keeps the summed error below a millionth of a row
        // after 4000 additions.
        steps[size_t(column)] = qint64(std::llround(step * unit));
    }
    const quint64 sourceHeight = quint64(source.height());
    const qsizetype sourceStride = source.bytesPerLine();
    const auto sample = [&](size_t column, qint64 at) {
        // The shift rounds down, so row -0.5 becomes -1 and not 0. As an unsigned number a
        // negative row is huge, and one comparison therefore rejects rows above as well as below
        // the source.
        const qint64 v = at >> fraction;
        return quint64(v) < sourceHeight ? *reinterpret_cast<const quint32*>(columnStarts[column] + v * sourceStride)
                                         : 0u;
    };
    // Two rows a pass: each column's row and step are read once for both.
    // Every pixel is written: outside the layer, transparent.
    int row = 0;
    for (; row + 1 < height; row += 2) {
        auto* upper = reinterpret_cast<quint32*>(picture.scanLine(row));
        auto* lower = reinterpret_cast<quint32*>(picture.scanLine(row + 1));
        for (size_t column = 0; column < size_t(width); ++column) {
            const qint64 at = rows[column];
            const qint64 step = steps[column];
            upper[column] = sample(column, at);
            lower[column] = sample(column, at + step);
            rows[column] = at + 2 * step;
        }
    }
    // An odd height leaves one row over: with 5 rows the passes start at 0 and 2, and row 4 is
    // written here from the positions already advanced.
    if (row < height) {
        auto* out = reinterpret_cast<quint32*>(picture.scanLine(row));
        for (size_t column = 0; column < size_t(width); ++column)
            out[column] = sample(column, rows[column]);
    }
    origin = QPoint(x0, y0);
    return true;
}

} // namespace

// Draws in list order, so later layers cover earlier ones. All turned layers share the one
// m_turned buffer, so each has to be drawn before the next is sampled.
void QFAnimationView::paintLayers(QPainter& painter) const
{
    for (const QFEffectLayer& layer : m_root.sublayers) {
        if (layer.contents.isNull() || layer.frame.isEmpty() || layer.opacity <= 0.0)
            continue;
        // This is what swaps the two sides of a flip: of two pictures half a turn apart, the one
        // facing away is left out.
        if (!layer.doubleSided && !layer.facesViewer())
            continue;
        painter.save();
        painter.setOpacity(std::min(layer.opacity, 1.0));
        QPoint origin;
        // An unturned layer goes straight to drawImage. The same branch is the fallback for a turn
        // the sampler declines; there the turn is combined with the painter's existing transform
        // instead of replacing it.
        if (layer.rotation != 0.0 && sampleTurnedLayer(painter, layer, m_root.perspectiveDistance, m_turned, origin)) {
            if (!m_turned.isNull())
                painter.drawImage(origin, m_turned);
        } else {
            painter.setTransform(layer.transform(m_root.perspectiveDistance), true);
            painter.drawImage(layer.frame, layer.contents);
        }
        painter.restore();
    }
}

void QFAnimationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the old pixels with zero alpha. Filling with transparent in SourceOver
    // would leave the previous frame in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintLayers(painter);
}

// --- Base

QFEffectDelegate::~QFEffectDelegate() = default;

// The curve is symmetric, so half the time is half the way, and the sides of a flip change over in
// the middle of the run. The segment has to end at (1, 1) for the clock to arrive at its end
// value.
QEasingCurve QFEffect::easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The view gets no parent: it is a window of its own, and the unique_ptr is its sole owner.
QFEffect::QFEffect(const QRect& animationWindowFrame, QObject* parent)
    : QObject(parent)
    , m_view(std::make_unique<QFAnimationView>())
    , m_clock(std::make_unique<QVariantAnimation>())
{
    m_duration = defaultDuration;
    m_reverse = false;
    // Borderless, translucent, outside the window manager's stacking and
    // focus: the window is a picture and never becomes active.
    m_view->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
        | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint);
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setGeometry(animationWindowFrame);
    m_view->rootLayer().perspectiveDistance = perspectiveDistance;
    // Lets eventFilter notice when something other than the clock takes the animation window away.
    m_view->installEventFilter(this);

    m_clock->setStartValue(0.0);
    m_clock->setEndValue(1.0);
    m_clock->setEasingCurve(easeInEaseOut());
    connect(m_clock.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        step(value.toReal());
    });
    // Stopped is reported both when the time has run out and after stop(), so this one connection
    // covers a finished and an interrupted run.
    connect(m_clock.get(), &QAbstractAnimation::stateChanged, this,
        [this](QAbstractAnimation::State state, QAbstractAnimation::State) {
            if (state == QAbstractAnimation::Stopped)
                end();
        });
}

QFEffect::~QFEffect()
{
    // The clock may still be running. Disconnecting first keeps its later signals, including those
    // of its own destruction, away from a half-destroyed effect; end() is then called directly.
    if (m_started && !m_ended) {
        m_clock->disconnect(this);
        end();
    }
    // Members are destroyed in reverse order of declaration, so the clock goes before the view. A
    // late hide event must not reach eventFilter, which asks the clock for its state.
    m_view->removeEventFilter(this);
}

QWidget* QFEffect::animationWindow() const
{
    return m_view.get();
}

void QFEffect::run()
{
    m_view->show();
    m_view->raise();
}

// Returns an index and not a pointer, because a further append may move the list's storage. The
// index is valid until the sublayers are cleared.
int QFEffect::addLayer(const QFEffectLayer& layer)
{
    animationLayer().sublayers.append(layer);
    return static_cast<int>(animationLayer().sublayers.size()) - 1;
}

// Missing start values are filled in from the layers now, since step() moves a property only when
// it has both ends. An index out of range is skipped here and again in step().
void QFEffect::startAnimations(QList<LayerAnimation> animations)
{
    const QList<QFEffectLayer>& layers = animationLayer().sublayers;
    for (LayerAnimation& animation : animations) {
        if (animation.layer < 0 || animation.layer >= layers.size())
            continue;
        const QFEffectLayer& layer = layers[animation.layer];
        if (animation.toFrame && !animation.fromFrame)
            animation.fromFrame = layer.frame;
        if (animation.toOpacity && !animation.fromOpacity)
            animation.fromOpacity = layer.opacity;
        if (animation.toRotation && !animation.fromRotation)
            animation.fromRotation = layer.rotation;
    }
    // Stopping a run still in progress sends it through end() with its old flags. Only then may
    // the animations be replaced and the flags reset.
    m_clock->stop();
    m_animations = std::move(animations);
    // The flags have to be set before start(): a duration of zero can finish inside that call, and
    // end() does nothing unless m_started is set.
    m_started = true;
    m_ended = false;
    // Seconds to whole milliseconds: 0.35 becomes 350. A negative duration counts as zero.
    m_clock->setDuration(std::max(0, static_cast<int>(std::lround(m_duration * 1000.0))));
    m_clock->start();
}

// t arrives already eased. Values are computed from the stored ends and not from the previous
// step, so dropped ticks cause no drift. update() only schedules a repaint, which shows all layers
// at the same t.
void QFEffect::step(qreal t)
{
    QList<QFEffectLayer>& layers = animationLayer().sublayers;
    for (const LayerAnimation& animation : std::as_const(m_animations)) {
        if (animation.layer < 0 || animation.layer >= layers.size())
            continue;
        QFEffectLayer& layer = layers[animation.layer];
        if (animation.fromFrame && animation.toFrame)
            layer.frame = mixedRect(*animation.fromFrame, *animation.toFrame, t);
        if (animation.fromOpacity && animation.toOpacity)
            layer.opacity = mixed(*animation.fromOpacity, *animation.toOpacity, t);
        if (animation.fromRotation && animation.toRotation)
            layer.rotation = mixed(*animation.fromRotation, *animation.toRotation, t);
    }
    m_view->update();
}

void QFEffect::end()
{
    // Whether the clock reached its end or was stopped (its window closed, the
    // effect dropped), the end state is the same: the destination shown or
    // ordered out, the animation window hidden, the delegate told.
    if (!m_started || m_ended)
        return;
    // Set before anything else, because hiding the view below sends a Hide event that can stop the
    // clock and call end() again.
    m_ended = true;
    // The guarded pointer is null when the window was destroyed during the run; the view is still
    // hidden and the delegate still told.
    if (QWidget* destination = m_destination.data()) {
        if (m_orderOutDestination)
            destination->hide();
        else
            destination->setWindowOpacity(1.0);
    }
    // The destination is made opaque before its picture goes, so the desktop does not show through
    // in between.
    m_view->hide();
    // A cross cast: the object must derive from both QObject and QFEffectDelegate. The call comes
    // last, so the delegate finds the windows in their final state.
    if (auto* delegate = dynamic_cast<QFEffectDelegate*>(m_delegate.data()))
        delegate->effectDidEnd(this);
}

bool QFEffect::eventFilter(QObject* watched, QEvent* event)
{
    // Stopping the clock leads to end() through stateChanged. The state check ignores the hide
    // that end() performs itself after a normal finish. The event is passed on, not swallowed.
    if (watched == m_view.get() && (event->type() == QEvent::Hide || event->type() == QEvent::Close)
        && m_clock->state() != QAbstractAnimation::Stopped)
        m_clock->stop();
    return QObject::eventFilter(watched, event);
}

void QFEffect::setDestination(QWidget* window, bool orderOutAtEnd)
{
    m_destination = window;
    m_orderOutDestination = orderOutAtEnd;
}

// Reads both positions at the time of the call, so the windows have to be in place first. A window
// at (300, 200) under an animation window at (299, 100) is placed at (1, 100).
QRectF QFEffect::placeInAnimationView(const QWidget* window) const
{
    if (!window)
        return {};
    return QFRectFromViewToView(window, m_view.get(), QRectF(window->rect()));
}

QImage QFEffect::snapshot(QWidget* window)
{
    return window ? zr::views::imageRep(window) : QImage();
}

void QFEffect::moveWindow(QWidget* window, const QPoint& topLeft)
{
    // setGeometry places the client area, which is what the frames here describe; QWidget::move()
    // would place the window manager's frame instead.
    if (window)
        window->setGeometry(QRect(topLeft, window->size()));
}

// The order counts. The source is pictured before the destination can cover it, and the
// destination becomes transparent before it is shown, so it does not flash up. A missing window
// gives a null image, which paintLayers skips.
void QFEffect::takeSnapshotsAndShowDestination(QWidget* from, QWidget* to, QImage* fromImage, QImage* toImage)
{
    animationLayer().sublayers.clear();
    *fromImage = snapshot(from);
    if (to) {
        to->setWindowOpacity(0.0);
        makeKeyAndOrderFront(to);
    }
    *toImage = snapshot(to);
    setDestination(to, false);
}

void QFEffect::orderOut(QWidget* window)
{
    if (window)
        window->hide();
}

void QFEffect::makeKeyAndOrderFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// --- Flip

QRect QFFlipEffect::animationWindowFrame(const QRect& from, const QRect& to)
{
    // The extra 200 leaves 100 above and below for the perspective. A 400 by 300 window seen
    // edge-on has its near edge 200 pixels closer, which scales it by 850/650, about 1.31, so it
    // rises some 46 pixels above its place.
    return centredFrame(
        centreOf(from), std::max(from.width(), to.width()) + 2, std::max(from.height(), to.height()) + 200);
}

QPoint QFFlipEffect::destinationTopLeft(const QRect& from, const QRect& to)
{
    // A source at x = 100, 400 wide, and a destination 300 wide give 100 + 200 - 150 = 150.
    const double x = from.x() + from.width() / 2.0 - to.width() / 2.0;
    return {static_cast<int>(std::lround(x)), from.y()};
}

// The base computes the animation window before the destination moves. That is sound because only
// the destination's size enters the frame, not its position.
QFFlipEffect::QFFlipEffect(QWidget* fromWindow, QWidget* toWindow, QObject* parent)
    : QFEffect(animationWindowFrame(frameOf(fromWindow), frameOf(toWindow)), parent)
    , m_fromWindow(fromWindow)
    , m_toWindow(toWindow)
{
    if (toWindow)
        moveWindow(toWindow, destinationTopLeft(frameOf(fromWindow), frameOf(toWindow)));
}

// Both layers turn the same way, half a turn apart: the source from 0 to halfTurn, the destination
// from halfTurn to wholeTurn. As both are single-sided, the source shows in the first half and the
// destination in the second.
void QFFlipEffect::run()
{
    QWidget* from = m_fromWindow.data();
    QWidget* to = m_toWindow.data();
    takeSnapshotsAndShowDestination(from, to, &m_fromImage, &m_toImage);

    QFEffectLayer source;
    source.contents = m_fromImage;
    source.frame = placeInAnimationView(from);
    source.rotation = 0.0;
    source.doubleSided = false;
    const int sourceLayer = addLayer(source);

    QFEffectLayer destination;
    destination.contents = m_toImage;
    destination.frame = placeInAnimationView(to);
    destination.rotation = halfTurn;
    destination.doubleSided = false;
    const int destinationLayer = addLayer(destination);

    // The animation window comes up with the source's picture in place before the source is
    // hidden; the other way round would leave a gap on screen.
    QFEffect::run();
    orderOut(from);

    // No start angles are given: startAnimations takes them from the layers, 0 and halfTurn.
    LayerAnimation turnAway;
    turnAway.layer = sourceLayer;
    turnAway.toRotation = halfTurn;
    LayerAnimation turnIn;
    turnIn.layer = destinationLayer;
    turnIn.toRotation = wholeTurn;
    startAnimations({turnAway, turnIn});
}

// --- Scale

QRect QFScaleEffect::animationWindowFrame(const QRect& from, const QRect& to)
{
    return centredFrame(
        centreOf(from), std::max(from.width(), to.width()) + 20, std::max(from.height(), to.height()) + 20);
}

QFScaleEffect::QFScaleEffect(QWidget* fromWindow, QWidget* toWindow, QObject* parent)
    : QFEffect(animationWindowFrame(frameOf(fromWindow), frameOf(toWindow)), parent)
    , m_fromWindow(fromWindow)
    , m_toWindow(toWindow)
{
    setDuration(scaleDuration);
    if (toWindow)
        moveWindow(toWindow, QFFlipEffect::destinationTopLeft(frameOf(fromWindow), frameOf(toWindow)));
}

void QFScaleEffect::run()
{
    QWidget* from = m_fromWindow.data();
    QWidget* to = m_toWindow.data();
    takeSnapshotsAndShowDestination(from, to, &m_fromImage, &m_toImage);

    // Both places are taken before the source is hidden, and serve as the common start and end of
    // the two layers.
    const QRectF sourceRect = placeInAnimationView(from);
    const QRectF destinationRect = placeInAnimationView(to);

    QFEffectLayer source;
    source.contents = m_fromImage;
    // Has no effect on the drawing here, since an unturned layer gets the identity transform
    // whatever its anchor.
    source.anchorPoint = QPointF(0.0, 1.0);
    source.frame = sourceRect;
    source.opacity = 1.0;
    source.doubleSided = false;
    const int sourceLayer = addLayer(source);

    QFEffectLayer destination = source;
    destination.contents = m_toImage;
    destination.opacity = 0.0;
    const int destinationLayer = addLayer(destination);

    QFEffect::run();
    orderOut(from);

    LayerAnimation fadeOut;
    fadeOut.layer = sourceLayer;
    fadeOut.fromFrame = sourceRect;
    fadeOut.toFrame = destinationRect;
    fadeOut.fromOpacity = 1.0;
    fadeOut.toOpacity = 0.0;
    // Copying keeps the frames of both animations identical, so the pictures stay exactly on top
    // of each other. Halfway both have opacity 0.5 and together cover 75 percent of what lies
    // behind, where the pictures are opaque.
    LayerAnimation fadeIn = fadeOut;
    fadeIn.layer = destinationLayer;
    fadeIn.fromOpacity = 0.0;
    fadeIn.toOpacity = 1.0;
    startAnimations({fadeOut, fadeIn});
}

// --- Scale from a thumbnail

QRect QFScaleFromThumbnailEffect::animationWindowFrame(const QRect& thumbnail, const QRect& window)
{
    return centredFrame(centreOf(window), std::max(window.width(), thumbnail.width()) + 6,
        std::max(window.height(), thumbnail.height()) + 240);
}

QFThumbnailEffect::QFThumbnailEffect(const QRect& animationWindowFrame, const QImage& thumbnail,
    const QRect& thumbnailFrame, QWidget* window, QObject* parent)
    : QFEffect(animationWindowFrame, parent)
    , m_fromFrame(thumbnailFrame)
    , m_thumbnail(thumbnail)
    , m_toWindow(window)
{
}

QFScaleFromThumbnailEffect::QFScaleFromThumbnailEffect(
    const QImage& thumbnail, const QRect& thumbnailFrame, QWidget* window, QObject* parent)
    : QFThumbnailEffect(animationWindowFrame(thumbnailFrame, frameOf(window)), thumbnail, thumbnailFrame, window, parent)
{
    m_crossfades = true;
    m_flips = false;
}

// Forward and reverse share one path: direction only swaps the start and end values. The window's
// layer is added last and therefore lies over the thumbnail in both directions.
void QFScaleFromThumbnailEffect::run()
{
    QWidget* window = m_toWindow.data();
    const bool backwards = reverse();
    animationLayer().sublayers.clear();
    if (window) {
        // In reverse the real window stays opaque until its picture covers it; forward it is shown
        // transparent, so that it can be pictured without being seen.
        window->setWindowOpacity(backwards ? 1.0 : 0.0);
        makeKeyAndOrderFront(window);
    }
    m_toImage = snapshot(window);
    setDestination(window, backwards);

    const QRectF thumbnailRect = QFRectFromScreen(animationView(), QRectF(m_fromFrame));
    const QRectF windowRect = placeInAnimationView(window);
    const QRectF start = backwards ? windowRect : thumbnailRect;
    const QRectF finish = backwards ? thumbnailRect : windowRect;

    // Turns pivot about the left edges.
    QFEffectLayer thumbnailLayer;
    thumbnailLayer.contents = m_thumbnail;
    thumbnailLayer.anchorPoint = QPointF(0.0, 1.0);
    thumbnailLayer.frame = start;
    thumbnailLayer.opacity = 1.0;
    thumbnailLayer.doubleSided = false;
    QFEffectLayer windowLayer = thumbnailLayer;
    windowLayer.contents = m_toImage;
    windowLayer.opacity = backwards ? 1.0 : 0.0;

    // The two angles stay half a turn apart. Forward, the thumbnail goes from 0 to halfTurn and
    // the window from halfTurn to wholeTurn; in reverse both run back. One side faces the viewer
    // and the other is skipped, except around edge-on.
    const qreal thumbnailStart = backwards ? halfTurn : 0.0;
    const qreal thumbnailEnd = backwards ? 0.0 : halfTurn;
    const qreal windowStart = backwards ? wholeTurn : halfTurn;
    const qreal windowEnd = backwards ? halfTurn : wholeTurn;
    if (m_flips) {
        thumbnailLayer.rotation = thumbnailStart;
        windowLayer.rotation = windowStart;
    }

    // The layers, the animation window and (in reverse) the window's
    // transparency change without a pass of the event loop between them, so
    // they reach the screen in one update.
    const int thumbnailIndex = addLayer(thumbnailLayer);
    const int windowIndex = addLayer(windowLayer);
    QFEffect::run();
    // Only after the animation window is up, or the window would vanish before its picture
    // appeared. It stays transparent until end() hides it.
    if (backwards && window)
        window->setWindowOpacity(0.0);

    LayerAnimation thumbnailMoves;
    thumbnailMoves.layer = thumbnailIndex;
    thumbnailMoves.fromFrame = start;
    thumbnailMoves.toFrame = finish;
    if (m_flips)
        thumbnailMoves.toRotation = thumbnailEnd;
    if (m_crossfades) {
        thumbnailMoves.fromOpacity = 1.0;
        // In reverse the thumbnail stays opaque while the window fades out above it and uncovers
        // it; fading both would let the desktop show through.
        thumbnailMoves.toOpacity = backwards ? 1.0 : 0.0;
    }
    LayerAnimation windowMoves;
    windowMoves.layer = windowIndex;
    windowMoves.fromFrame = start;
    windowMoves.toFrame = finish;
    // The window's picture fades in either mode. Switching crossfades off only keeps the thumbnail
    // opaque beneath it on the way forward.
    windowMoves.fromOpacity = backwards ? 1.0 : 0.0;
    windowMoves.toOpacity = backwards ? 0.0 : 1.0;
    if (m_flips)
        windowMoves.toRotation = windowEnd;
    startAnimations({thumbnailMoves, windowMoves});
}

// --- Simple scale from a thumbnail

QRect QFSimpleScaleFromThumbnailEffect::animationWindowFrame(const QRect& thumbnail, const QRect& window)
{
    return centredFrame(centreOf(thumbnail), std::max(window.width(), thumbnail.width()) + 20,
        std::max(window.height(), thumbnail.height()) + 20);
}

QFSimpleScaleFromThumbnailEffect::QFSimpleScaleFromThumbnailEffect(
    const QImage& thumbnail, const QRect& thumbnailFrame, QWidget* window, QObject* parent)
    : QFThumbnailEffect(animationWindowFrame(thumbnailFrame, frameOf(window)), thumbnail, thumbnailFrame, window, parent)
{
}

// Takes no snapshot: only the thumbnail is stretched, while the real window waits in front at
// opacity 0 until end() makes it opaque in the same place.
void QFSimpleScaleFromThumbnailEffect::run()
{
    QWidget* window = m_toWindow.data();
    animationLayer().sublayers.clear();
    if (window) {
        window->setWindowOpacity(0.0);
        makeKeyAndOrderFront(window);
    }
    setDestination(window, false);

    const QRectF thumbnailRect = QFRectFromScreen(animationView(), QRectF(m_fromFrame));
    // Without a window this is the zero rectangle, so the thumbnail shrinks towards the view's
    // top-left corner and is skipped once its frame is empty.
    const QRectF windowRect = placeInAnimationView(window);
    QFEffectLayer layer;
    layer.contents = m_thumbnail;
    layer.anchorPoint = QPointF(0.0, 1.0);
    layer.frame = thumbnailRect;
    layer.opacity = 1.0;
    layer.doubleSided = false;
    const int index = addLayer(layer);

    QFEffect::run();

    LayerAnimation grows;
    grows.layer = index;
    grows.fromFrame = thumbnailRect;
    grows.toFrame = windowRect;
    startAnimations({grows});
}
