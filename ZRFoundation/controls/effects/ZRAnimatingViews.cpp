/*
 * Switches a view's content by taking a picture before the change and one after it, making the
 * change, and then playing the frames between the two pictures. The setters share one order: if a
 * transition already runs, change at once and finish it; if none is wanted, just change; otherwise
 * snapshot, change, snapshot and run(). That call blocks in a local event loop, so other code,
 * including the same setter, can be called before it returns. The paint events draw the frames
 * while isRunning() holds. Box and tab view also keep their new content undrawn meanwhile, since
 * children are painted over their parent.
 */
#include "ZRFoundation/controls/effects/ZRAnimatingViews.h"

#include "ZRFoundation/controls/effects/QFEffect.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/ui/ZRModifierState.h"

#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// How much longer a transition lasts while Shift is held when it starts.
constexpr double slowMotionFactor = 10.0;
// The transition that reads the pixels on screen for its first image.
constexpr std::int32_t pageCurlStyle = 6;

// Each rect starts at (0, 0) in its own view, so the union is the larger width by the larger
// height: 300x200 and 320x180 give 320x200. A null view counts as an empty rect and leaves the
// other unchanged.
QRect unitedBounds(const QWidget* a, const QWidget* b)
{
    const QRect first = a ? a->rect() : QRect();
    const QRect second = b ? b->rect() : QRect();
    return first.united(second);
}

// The same union in the coordinates of the common parent, so it keeps the views' offsets inside
// it.
QRect unitedFrames(const QWidget* a, const QWidget* b)
{
    const QRect first = a ? a->geometry() : QRect();
    const QRect second = b ? b->geometry() : QRect();
    return first.united(second);
}

} // namespace

// --- The shared run

bool ZRViewTransition::visualEffectsEnabled()
{
    // A missing library or a closed database counts as effects off, and the setting is then not
    // read.
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = ZRLibraryStoreCoordinator::defaultCoordinator();
    return library && library->isDatabaseOpen()
        && library->metadataBoolValueForKey(QString::fromLatin1(ZRPlayVisualEffectsKey));
}

QImage ZRViewTransition::clearedSnapshot(QWidget* view, const QRect& rect)
{
    if (!view || rect.isEmpty())
        return {};
    // Pending layout work is done first, so the children are drawn where they will end up; a view
    // just given its size could otherwise be pictured with its old arrangement.
    if (QLayout* layout = view->layout())
        layout->activate();
    const qreal ratio = view->devicePixelRatioF();
    // The bitmap is sized in device pixels: a 200x100 rect at ratio 2 gives 400x200. Setting the
    // ratio on the image lets the painter go on working in the view's own units.
    QImage image(rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter, QPoint(), QRegion(rect), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QImage ZRViewTransition::grabbedPixels(QWidget* view, const QRect& rect)
{
    if (!view || rect.isEmpty())
        return {};
    // Brought to the same pixel format as clearedSnapshot(), because the two kinds of picture can
    // be the two ends of one transition.
    return view->grab(rect).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool ZRViewTransition::run(QWidget* view, const QImage& initial, const QImage& final,
    const std::function<void()>& prepare, const std::function<void()>& cleanUp)
{
    // The size of an image is in device pixels, so the filter works at full resolution and
    // drawFrame() scales its output to the view.
    const QRectF extent(QPointF(0, 0), QSizeF(initial.size()));
    m_filter = ZRViewAnimation::createTransitionFilter(
        extent, initial, final, static_cast<std::uint32_t>(transitionStyle));
    // Shift is read once here; pressing or releasing it later does not change the speed of this
    // run.
    slowMotionDemo = zr::ui::shiftKeyDown();
    auto animation = std::make_unique<ZRViewAnimation>();
    const double seconds = transitionDuration * (slowMotionDemo ? slowMotionFactor : 1.0);
    // Seconds become whole milliseconds: 0.15 gives 150, or 1500 with Shift. A negative duration
    // becomes 0.
    animation->setDuration(std::max(0, static_cast<int>(std::lround(seconds * 1000.0))));
    animation->setEasingCurve(QFEffect::easeInEaseOut());
    animation->setDelegate(view);
    animation->setContinuouslyRefreshes(true);
    // From here isRunning() answers true, so a change asked for by `prepare` or from inside the
    // loop takes the immediate branch and starts no second run.
    m_animation = std::move(animation);
    if (prepare)
        prepare();

    // The transition is a member of the view it animates, so if an event handled in the loop
    // deletes the view, this object is gone too. The local pointer is what can still be asked
    // afterwards.
    QPointer<QWidget> alive(view);
    ZRViewAnimation* running = m_animation.get();
    QEventLoop loop;
    // Connected before start(), so that no stop can be missed.
    QObject::connect(running, &QAbstractAnimation::stateChanged, &loop,
        [&loop](QAbstractAnimation::State state, QAbstractAnimation::State) {
            if (state == QAbstractAnimation::Stopped)
                loop.quit();
        });
    // A view deleted during the run takes its animation with it, perhaps without a stop being
    // signalled; the loop must end in that case as well.
    QObject::connect(running, &QObject::destroyed, &loop, &QEventLoop::quit);
    running->start();
    // An animation of duration 0 stops inside start(). Its quit() then comes before exec() and has
    // no effect on it, so entering the loop would wait for a stop that has already happened.
    if (running->state() != QAbstractAnimation::Stopped)
        loop.exec();
    // Leaves without touching a member and without calling `cleanUp`, whose captures may refer to
    // the destroyed view.
    if (!alive)
        return false;

    // Made idle before `cleanUp`, so that the repaint it asks for shows the real content and no
    // further frame, and a new transition may start from there.
    m_animation.reset();
    m_filter.reset();
    slowMotionDemo = false;
    if (cleanUp)
        cleanUp();
    return true;
}

void ZRViewTransition::finishNow()
{
    // Reaching the total time stops the animation, which tells the loop in run() to quit. That
    // call resumes after the present one has returned to it, so isRunning() stays true until then.
    if (m_animation && m_animation->state() != QAbstractAnimation::Stopped)
        m_animation->setCurrentTime(m_animation->totalDuration());
}

void ZRViewTransition::drawFrame(QPainter& painter, const QRect& bounds) const
{
    if (!m_animation || !m_filter)
        return;
    // The time is taken from the animation at each paint, so extra or skipped paints do not alter
    // the pace.
    m_filter->setInputTime(m_animation->progress());
    const QImage frame = m_filter->outputImage();
    if (frame.isNull())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The source rect is in the frame's pixels and the target in view units, so a 400x200 frame
    // fills a 200x100 view at ratio 2.
    painter.drawImage(QRectF(bounds), frame, QRectF(frame.rect()));
    painter.restore();
}

// --- Views kept but not drawn

void ZRUndrawnView::hide(QWidget* view)
{
    m_view = view;
    m_effect = nullptr;
    m_hidden = false;
    if (!view)
        return;
    // A widget has one graphics effect, and setting another deletes the first. An opacity of 0 is
    // therefore used just where the view has none; the widget then still counts as visible to Qt
    // and can keep the focus.
    if (!view->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(0.0);
        view->setGraphicsEffect(effect);
        m_effect = effect;
    } else {
        // The view's own effect stays; the view is hidden instead.
        view->hide();
        m_hidden = true;
    }
}

void ZRUndrawnView::restore(bool show)
{
    QWidget* view = m_view.data();
    if (view) {
        // Removed if it is still the effect set by hide(); one that other code has put in its
        // place is left alone. This happens whatever `show` says.
        if (m_effect && view->graphicsEffect() == m_effect.data())
            view->setGraphicsEffect(nullptr);
        // `show` matters for a view that had to be hidden: one replaced meanwhile must not
        // reappear beside its successor.
        if (m_hidden && show)
            view->show();
    }
    m_view = nullptr;
    m_effect = nullptr;
    m_hidden = false;
}

// --- The properties every view has

ZRAnimatingViewState::ZRAnimatingViewState(double defaultDuration)
    : m_defaultDuration(defaultDuration)
{
    m_transition.transitionStyle = 3;
    m_transition.transitionDuration = defaultDuration;
}

void ZRAnimatingViewState::awakeFromLayout()
{
    // Style and duration set before the view awakes from its layout are overwritten here; set them
    // afterwards.
    m_transition.transitionStyle = 3;
    m_transition.transitionDuration = m_defaultDuration;
}

// --- Box

ZRAnimatingBox::ZRAnimatingBox(QWidget* parent)
    : QFrame(parent)
    , ZRAnimatingViewState(defaultDuration)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

ZRAnimatingBox::~ZRAnimatingBox()
{
    // Done while the members still exist. The stop makes the loop in run() quit, and that call
    // then finds the view gone and returns false.
    m_transition.finishNow();
}

void ZRAnimatingBox::replaceContentView(QWidget* view)
{
    QWidget* old = m_contentView.data();
    if (old == view)
        return;
    // The old view leaves the layout but keeps its parent, so it must be hidden or it would stay
    // visible under or over the new one.
    if (old) {
        layout()->removeWidget(old);
        old->hide();
    }
    m_contentView = view;
    if (view) {
        view->setParent(this);
        layout()->addWidget(view);
        view->setGeometry(contentsRect());
        view->show();
    }
    layout()->activate();
}

void ZRAnimatingBox::setContentView(QWidget* view, bool animate)
{
    if (m_transition.isRunning()) {
        // A change asked for during a transition is made at once; the running
        // transition ends at its final frame.
        replaceContentView(view);
        // The earlier call is still waiting further down the stack. Its clean-up compares its own
        // view with m_contentView, which already holds the newer one, and so leaves the earlier
        // view hidden.
        m_transition.finishNow();
        return;
    }
    if (!animate || m_transition.transitionStyle == 0 || !ZRViewTransition::visualEffectsEnabled()
        || view == m_contentView.data()) {
        replaceContentView(view);
        return;
    }
    QWidget* old = m_contentView.data();
    // The content fills the box: the new view's frame is the one it is about
    // to get, not whatever it had before.
    if (view->parentWidget() != this)
        view->setParent(this);
    // Kept hidden until the first picture is taken, so the new view neither shows early nor gets
    // into the pixels grabbed from the box.
    view->hide();
    view->setGeometry(contentsRect());
    // Two coordinate systems: cacheRect is in the content views' own, for pictures of one view;
    // imageRect is in the box's, for pixels grabbed from the box.
    const QRect cacheRect = unitedBounds(old, view);
    m_transition.imageRect = unitedFrames(old, view);
    const QImage initial = m_transition.transitionStyle == pageCurlStyle
        ? ZRViewTransition::grabbedPixels(this, m_transition.imageRect)
        : ZRViewTransition::clearedSnapshot(old, cacheRect);
    // The switch comes between the two pictures, so contentView() already answers the new view
    // while the frames play.
    replaceContentView(view);
    const QImage final = ZRViewTransition::clearedSnapshot(view, cacheRect);
    QPointer<QWidget> shown(view);
    // The closures may capture locals by reference because run() does not return before it is done
    // with them.
    m_transition.run(
        this, initial, final, [&] { m_undrawn.hide(view); },
        [&] {
            // The view is shown again if it still exists and is still the content; a change made
            // during the run may have replaced it.
            m_undrawn.restore(shown && shown == m_contentView);
            update();
        });
}

void ZRAnimatingBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_transition.isRunning()) {
        QPainter painter(this);
        m_transition.drawFrame(painter, rect());
    }
}

// --- Image view

ZRAnimatingImageView::ZRAnimatingImageView(QWidget* parent)
    : QLabel(parent)
    , ZRAnimatingViewState(defaultDuration)
{
    setAlignment(Qt::AlignCenter);
}

void ZRAnimatingImageView::replaceImage(const QImage& image)
{
    m_image = image;
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void ZRAnimatingImageView::setImage(const QImage& image, bool animate)
{
    if (m_transition.isRunning()) {
        replaceImage(image);
        m_transition.finishNow();
        return;
    }
    // The key identifies shared pixel data, not equal pictures: a copy of the current image has
    // the same key and is set without a transition, while an equal image loaded separately has
    // another key and gets one.
    if (!animate || m_transition.transitionStyle == 0 || !ZRViewTransition::visualEffectsEnabled()
        || image.cacheKey() == m_image.cacheKey()) {
        replaceImage(image);
        return;
    }
    const QRect bounds = rect();
    m_transition.imageRect = bounds;
    const QImage initial = m_transition.transitionStyle == pageCurlStyle
        ? ZRViewTransition::grabbedPixels(this, bounds)
        : ZRViewTransition::clearedSnapshot(this, bounds);
    replaceImage(image);
    // No animation exists yet, so paintEvent() draws the label alone and both pictures are free of
    // transition frames.
    const QImage final = ZRViewTransition::clearedSnapshot(this, bounds);
    m_transition.run(this, initial, final, {}, [this] { update(); });
}

void ZRAnimatingImageView::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (m_transition.isRunning()) {
        QPainter painter(this);
        m_transition.drawFrame(painter, rect());
    }
}

// --- Tab view

ZRAnimatingTabView::ZRAnimatingTabView(QWidget* parent)
    : QStackedWidget(parent)
    , ZRAnimatingViewState(defaultDuration)
{
}

ZRAnimatingTabView::~ZRAnimatingTabView()
{
    m_transition.finishNow();
}

void ZRAnimatingTabView::selectTabViewItem(QWidget* item, bool animate)
{
    if (m_transition.isRunning()) {
        setCurrentWidget(item);
        m_transition.finishNow();
        return;
    }
    // indexOf() answers -1 for null and for a widget that is no page, so both come here and the
    // check below ignores them.
    if (!animate || m_disableAnimations || m_transition.transitionStyle == 0
        || !ZRViewTransition::visualEffectsEnabled() || item == currentWidget() || indexOf(item) < 0) {
        if (item && indexOf(item) >= 0)
            setCurrentWidget(item);
        return;
    }
    QWidget* old = currentWidget();
    // Pages fill the stack: a page never shown has no size of its own yet.
    item->setGeometry(contentsRect());
    const QRect cacheRect = unitedBounds(old, item);
    m_transition.imageRect = unitedFrames(old, item);
    const QImage initial = m_transition.transitionStyle == pageCurlStyle
        ? ZRViewTransition::grabbedPixels(this, m_transition.imageRect)
        : ZRViewTransition::clearedSnapshot(old, cacheRect);
    // This hides the old page and shows the new one, so the old page has to be pictured before it.
    setCurrentWidget(item);
    const QImage final = ZRViewTransition::clearedSnapshot(item, cacheRect);
    QPointer<QWidget> shown(item);
    m_transition.run(
        this, initial, final, [&] { m_undrawn.hide(item); },
        [&] {
            m_undrawn.restore(shown && shown == currentWidget());
            update();
        });
}

void ZRAnimatingTabView::removeTabViewItem(QWidget* item)
{
    // Removing the current page makes the stack choose another and announce it; a handler that
    // answers by calling selectTabViewItem() then switches without a transition. The removed
    // widget is not deleted.
    m_disableAnimations = true;
    removeWidget(item);
    m_disableAnimations = false;
}

void ZRAnimatingTabView::paintEvent(QPaintEvent* event)
{
    QStackedWidget::paintEvent(event);
    if (m_transition.isRunning()) {
        QPainter painter(this);
        m_transition.drawFrame(painter, rect());
    }
}

// --- Overlay

ZRAnimatingOverlayView::ZRAnimatingOverlayView(QWidget* parent)
    : QWidget(parent)
    , ZRAnimatingViewState(defaultDuration)
{
    // A picture over the view: clicks and focus stay with the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ZRAnimatingOverlayView::send(const char* selector, QObject* object, QWidget* view)
{
    if (!selector || !*selector || !view)
        return;
    // A direct call, so the change is complete on return and the second picture can show it.
    QMetaObject::invokeMethod(view, selector, Qt::DirectConnection, Q_ARG(QObject*, object));
}

void ZRAnimatingOverlayView::animateSelector(const char* selector, QObject* object, QWidget* view)
{
    if (m_transition.isRunning()) {
        send(selector, object, view);
        m_transition.finishNow();
        return;
    }
    if (m_transition.transitionStyle == 0 || !ZRViewTransition::visualEffectsEnabled() || !view) {
        send(selector, object, view);
        return;
    }
    // Just the part of the view not clipped by its ancestors or covered is pictured, in the view's
    // own coordinates.
    const QRect visible = view->visibleRegion().boundingRect();
    m_transition.imageRect = visible;
    const QImage initial = m_transition.transitionStyle == pageCurlStyle
        ? ZRViewTransition::grabbedPixels(view, visible)
        : ZRViewTransition::clearedSnapshot(view, visible);
    send(selector, object, view);
    const QImage final = ZRViewTransition::clearedSnapshot(view, visible);
    QPointer<QWidget> target(view);
    // The overlay goes back to its owner (hidden) afterwards.
    QPointer<QWidget> owner(parentWidget());
    // The overlay is a child of the changed view during the run, and setParent() hides a widget,
    // hence the show(). If that view is destroyed meanwhile, the overlay goes with it and the
    // clean-up is not called.
    m_transition.run(
        this, initial, final,
        [&] {
            setParent(view);
            raise();
            show();
        },
        [&] {
            hide();
            setParent(owner.data());
            if (target)
                target->update();
        });
}

void ZRAnimatingOverlayView::paintEvent(QPaintEvent*)
{
    // Outside a transition the overlay paints nothing, and the view below shows through.
    if (m_transition.isRunning()) {
        QPainter painter(this);
        m_transition.drawFrame(painter, rect());
    }
}
