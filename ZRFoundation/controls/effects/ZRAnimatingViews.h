#pragma once

#include "ZRFoundation/views/extensions/ZRViewAnimation.h"
#include "platform/ui/ZRLayoutRegistry.h"

#include <QByteArray>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QGraphicsEffect;
class QPainter;

// Views that switch their content through a transition instead of at once: a
// snapshot before the change and one after it (both drawn into bitmaps cleared
// to transparent), a transition filter of the view's style between them, and a
// view animation that moves the filter's time from 0 to 1 while the view
// redraws itself with the filter's output at every step. The call returns when
// the transition is over (it runs a local event loop until then); the change is
// in place either way. Transitions run only when the library's setting
// "play_visualeffects" is on. Main thread only.

// The library's setting that turns the transitions on.
inline constexpr const char* ZRPlayVisualEffectsKey = "play_visualeffects";

// The transition state each animating view holds, and the run they share.
class ZRViewTransition {
public:
    // Whether the default library says visual effects are on.
    static bool visualEffectsEnabled();
    // The view drawn over `rect` (its own coordinates) into a bitmap of that
    // size, cleared to transparent first.
    static QImage clearedSnapshot(QWidget* view, const QRect& rect);
    // What is on screen of the view over `rect`, background included.
    static QImage grabbedPixels(QWidget* view, const QRect& rect);

    std::int32_t transitionStyle = 3;
    double transitionDuration = 0.3;
    QRect imageRect;
    bool slowMotionDemo = false;

    ZRTransitionFilter* transitionFilter() const { return m_filter.get(); }
    ZRViewAnimation* animation() const { return m_animation.get(); }
    bool isRunning() const { return m_animation != nullptr; }

    // Builds the filter and the animation (ten times as long while Shift is
    // down), calls `prepare` (hiding what must not be drawn), runs the
    // animation to its end with `view` redrawn at every step, then calls
    // `cleanUp` with the state idle again. Answers false when `view` was
    // destroyed meanwhile (nothing of it may then be touched).
    bool run(QWidget* view, const QImage& initial, const QImage& final, const std::function<void()>& prepare,
        const std::function<void()>& cleanUp);
    // Moves a running transition to its final frame, which ends it.
    void finishNow();
    // Draws the current frame into the bounds, over what is there.
    void drawFrame(QPainter& painter, const QRect& bounds) const;

private:
    std::unique_ptr<ZRTransitionFilter> m_filter;
    std::unique_ptr<ZRViewAnimation> m_animation;
};

// Keeps a view in its place, focus and accessibility while it is not drawn:
// the new content of a transition is covered by the frames, not taken away.
class ZRUndrawnView {
public:
    void hide(QWidget* view);
    // Draws the view again; `show` false only forgets it (the view was
    // replaced meanwhile and stays as its owner left it).
    void restore(bool show);

private:
    QPointer<QWidget> m_view;
    QPointer<QGraphicsEffect> m_effect;
    bool m_hidden = false;
};

// The transition properties every animating view has, and the defaults (style
// 3, the view's duration) that making the view and loading it from a layout
// both set.
class ZRAnimatingViewState : public ZRLayoutAwakable {
public:
    explicit ZRAnimatingViewState(double defaultDuration);

    std::int32_t transitionStyle() const { return m_transition.transitionStyle; }
    void setTransitionStyle(std::int32_t style) { m_transition.transitionStyle = style; }
    double transitionDuration() const { return m_transition.transitionDuration; }
    void setTransitionDuration(double seconds) { m_transition.transitionDuration = seconds; }
    ZRTransitionFilter* transitionFilter() const { return m_transition.transitionFilter(); }
    ZRViewAnimation* animation() const { return m_transition.animation(); }
    QRect imageRect() const { return m_transition.imageRect; }
    bool slowMotionDemo() const { return m_transition.slowMotionDemo; }

    void awakeFromLayout() override;

protected:
    ZRViewTransition m_transition;

private:
    double m_defaultDuration;
};

// A box that changes its content view: the content fills the box.
class ZRAnimatingBox : public QFrame, public ZRAnimatingViewState {
    Q_OBJECT
public:
    explicit ZRAnimatingBox(QWidget* parent = nullptr);
    ~ZRAnimatingBox() override;

    QWidget* contentView() const { return m_contentView.data(); }
    // Makes the view the content, with a transition when allowed. The view
    // replaced stays a hidden child of the box; its owner may take it back.
    void setContentView(QWidget* view, bool animate);
    void setContentView(QWidget* view) { setContentView(view, true); }


    static constexpr double defaultDuration = 0.3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void replaceContentView(QWidget* view);

    QPointer<QWidget> m_contentView;
    ZRUndrawnView m_undrawn;
};

// An image view that changes its image.
class ZRAnimatingImageView : public QLabel, public ZRAnimatingViewState {
    Q_OBJECT
public:
    explicit ZRAnimatingImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    // Shows the image, with a transition when allowed. The same image (a
    // copy sharing its data) changes nothing.
    void setImage(const QImage& image, bool animate);
    void setImage(const QImage& image) { setImage(image, true); }


    static constexpr double defaultDuration = 0.5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void replaceImage(const QImage& image);

    QImage m_image;
};

// A tab view whose pages are the widgets of a stack; selectTabViewItem with
// the animate flag changes the page through a transition when allowed.
class ZRAnimatingTabView : public QStackedWidget, public ZRAnimatingViewState {
    Q_OBJECT
public:
    explicit ZRAnimatingTabView(QWidget* parent = nullptr);
    ~ZRAnimatingTabView() override;

    void selectTabViewItem(QWidget* item, bool animate);
    // The ordinary selection never animates.
    void selectTabViewItem(QWidget* item) { selectTabViewItem(item, false); }
    // Removes the page without a transition.
    void removeTabViewItem(QWidget* item);

    bool disableAnimations() const { return m_disableAnimations; }
    void setDisableAnimations(bool disable) { m_disableAnimations = disable; }
    void setImageRect(const QRect& rect) { m_transition.imageRect = rect; }

    static constexpr double defaultDuration = 0.15;

protected:
    void paintEvent(QPaintEvent* event) override;

private:

    bool m_disableAnimations = false;
    ZRUndrawnView m_undrawn;
};

// An overlay laid over another view while a change is made to it: the
// overlay's owner gives it the frame that covers the area that changes.
class ZRAnimatingOverlayView : public QWidget, public ZRAnimatingViewState {
    Q_OBJECT
public:
    explicit ZRAnimatingOverlayView(QWidget* parent = nullptr);

    // Calls the invokable method named `selector` (a null or empty name: none)
    // of `view` with `object` as its one QObject* argument, with a transition
    // of the view's visible area when allowed.
    void animateSelector(const char* selector, QObject* object, QWidget* view);

    QByteArray animatedSelector() const { return m_animatedSelector; }
    void setAnimatedSelector(const QByteArray& selector) { m_animatedSelector = selector; }

    static constexpr double defaultDuration = 0.25;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void send(const char* selector, QObject* object, QWidget* view);

    QByteArray m_animatedSelector;
};
