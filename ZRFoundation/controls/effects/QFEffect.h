#pragma once

#include <QEasingCurve>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

// Window transition effects: the change from one window to another, or between
// a thumbnail on screen and a window, played in a borderless, translucent
// animation window over the area of the change. Snapshots of the windows (or
// the thumbnail picture) are layers of that window; the real windows are made
// transparent or ordered out while the layers move, and at the end the
// destination is shown (or, for a window going back into its thumbnail,
// ordered out), the animation window is hidden and the delegate is told.
//
// All rectangles are in Qt's coordinates: screen coordinates grow downwards
// from the top-left corner of the virtual desktop, and a window's frame is its
// client area (a snapshot holds the client area only; the window manager's
// frame is never in it). Main thread only.

// --- Geometry

// The rectangle of the view's coordinates in screen coordinates; a missing
// view gives the zero rectangle.
QRectF QFRectToScreen(const QWidget* view, const QRectF& rect);
// The rectangle of screen coordinates in the view's coordinates; a missing
// view gives the zero rectangle.
QRectF QFRectFromScreen(const QWidget* view, const QRectF& rect);
// QFRectFromScreen(toView, QFRectToScreen(fromView, rect)).
QRectF QFRectFromViewToView(const QWidget* fromView, const QWidget* toView, const QRectF& rect);

// --- Layers

// A picture in the animation window. The anchor point (in unit coordinates of
// the frame, y downwards) is the point a turn pivots about; the rotation, in
// radians, turns the picture about the vertical line through it, seen in
// perspective. A single-sided layer turned away from the viewer is not drawn.
struct QFEffectLayer {
    QImage contents;
    QRectF frame;
    QPointF anchorPoint{0.5, 0.5};
    qreal opacity = 1.0;
    qreal rotation = 0.0;
    bool doubleSided = true;

    // Whether the front of the picture faces the viewer at its rotation.
    bool facesViewer() const;
    // The painter transform that draws the frame turned in perspective seen
    // from `distance` pixels before the anchor point (identity when unturned).
    QTransform transform(qreal distance) const;
};

// The animation window's own layer: its sublayers back to front and the
// perspective their turns are seen in (a viewer at that distance; 0: none).
struct QFRootLayer {
    QList<QFEffectLayer> sublayers;
    qreal perspectiveDistance = 0.0;
};

// The content view of the animation window: draws the root layer's sublayers
// over a transparent background.
class QFAnimationView : public QWidget {
    Q_OBJECT
public:
    explicit QFAnimationView(QWidget* parent = nullptr);

    QFRootLayer& rootLayer() { return m_root; }
    const QFRootLayer& rootLayer() const { return m_root; }

    // Draws the layers as they stand, at the view's origin.
    void paintLayers(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFRootLayer m_root;
    // The last turned layer as sampled, its memory kept from frame to frame.
    mutable QImage m_turned;
};

class QFEffect;

// What an effect's delegate may answer; a delegate that is not one receives
// nothing.
class QFEffectDelegate {
public:
    virtual ~QFEffectDelegate();
    virtual void effectDidEnd(QFEffect* effect) = 0;
};

// The base of the effects: the animation window and the one clock that moves
// every layer of a run.
class QFEffect : public QObject {
    Q_OBJECT
public:
    // The animation window gets that frame (screen coordinates).
    explicit QFEffect(const QRect& animationWindowFrame, QObject* parent = nullptr);
    // An effect destroyed before its end still finishes the end state and
    // tells the delegate (who may then use the effect's address only).
    ~QFEffect() override;

    // Brings the animation window to the front without activating it. Every
    // effect overrides run, builds its layers and calls the base in the middle
    // of its own sequence. Run each effect once.
    virtual void run();

    // Not owned, and forgotten when it is destroyed; told through
    // QFEffectDelegate when it is one.
    QObject* delegate() const { return m_delegate.data(); }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    // Seconds; the length of every layer animation of the effect.
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    bool reverse() const { return m_reverse; }
    void setReverse(bool reverse) { m_reverse = reverse; }

    QWidget* animationWindow() const;
    QFAnimationView* animationView() const { return m_view.get(); }
    QFRootLayer& animationLayer() { return m_view->rootLayer(); }

    // The clock of the run: from 0 to 1 over the duration, eased in and out.
    QVariantAnimation* clock() const { return m_clock.get(); }
    bool hasEnded() const { return m_ended; }

    static constexpr double defaultDuration = 0.35;
    // The perspective of the turns: a viewer 850 pixels before the picture.
    static constexpr qreal perspectiveDistance = 850.0;
    // Half a turn and a whole turn, as the turns are written.
    static constexpr qreal halfTurn = 3.14159;
    static constexpr qreal wholeTurn = 6.28318;
    // The ease-in-ease-out curve of every effect and animating view.
    static QEasingCurve easeInEaseOut();

protected:
    // What one layer does during the run: each given property runs from its
    // start to its end value; a start left out is the layer's value when the
    // animation is added.
    struct LayerAnimation {
        int layer = -1;
        std::optional<QRectF> fromFrame;
        std::optional<QRectF> toFrame;
        std::optional<qreal> fromOpacity;
        std::optional<qreal> toOpacity;
        std::optional<qreal> fromRotation;
        std::optional<qreal> toRotation;
    };

    int addLayer(const QFEffectLayer& layer);
    // Adds the animations together and starts the clock over the effect's
    // duration: they start at once and stay at their end values (until the
    // animation window is hidden).
    void startAnimations(QList<LayerAnimation> animations);
    // What the end does with the destination window: makes it opaque, or
    // orders it out.
    void setDestination(QWidget* window, bool orderOutAtEnd);
    // The place of the window's client area in the animation view.
    QRectF placeInAnimationView(const QWidget* window) const;
    // The snapshot of a window's client area, cleared to transparent first.
    static QImage snapshot(QWidget* window);
    // Moves a window to a new top-left corner, keeping its size, without
    // showing it.
    static void moveWindow(QWidget* window, const QPoint& topLeft);
    // Shows the window in front with the keyboard focus.
    static void makeKeyAndOrderFront(QWidget* window);
    static void orderOut(QWidget* window);
    // The start of a change between two windows: both snapshots, the
    // destination shown in front but transparent, the layers cleared.
    void takeSnapshotsAndShowDestination(QWidget* from, QWidget* to, QImage* fromImage, QImage* toImage);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(qreal t);
    void end();

    std::unique_ptr<QFAnimationView> m_view;
    QPointer<QObject> m_delegate;
    double m_duration = defaultDuration;
    bool m_reverse = false;
    std::unique_ptr<QVariantAnimation> m_clock;
    QList<LayerAnimation> m_animations;
    QPointer<QWidget> m_destination;
    bool m_orderOutDestination = false;
    bool m_started = false;
    bool m_ended = false;
};

// One window to another: the two snapshots turn half a revolution about their
// vertical centre lines, like the two sides of a card.
class QFFlipEffect : public QFEffect {
    Q_OBJECT
public:
    // Places the animation window and moves the destination: centred on the
    // source horizontally, its top edge on the source's top edge.
    QFFlipEffect(QWidget* fromWindow, QWidget* toWindow, QObject* parent = nullptr);

    void run() override;

    QWidget* fromWindow() const { return m_fromWindow.data(); }
    QWidget* toWindow() const { return m_toWindow.data(); }
    QImage fromImage() const { return m_fromImage; }
    QImage toImage() const { return m_toImage; }

    // Width and height grown by (2, 200), centred on the source window.
    static QRect animationWindowFrame(const QRect& from, const QRect& to);
    // The destination's top-left corner after the move.
    static QPoint destinationTopLeft(const QRect& from, const QRect& to);

private:
    QPointer<QWidget> m_fromWindow;
    QPointer<QWidget> m_toWindow;
    QImage m_fromImage;
    QImage m_toImage;
};

// One window to another: both snapshots move and resize from the source's
// place to the destination's while they cross-fade. Lasts 0.2 s by default.
class QFScaleEffect : public QFEffect {
    Q_OBJECT
public:
    QFScaleEffect(QWidget* fromWindow, QWidget* toWindow, QObject* parent = nullptr);

    void run() override;

    QWidget* fromWindow() const { return m_fromWindow.data(); }
    QWidget* toWindow() const { return m_toWindow.data(); }
    QImage fromImage() const { return m_fromImage; }
    QImage toImage() const { return m_toImage; }

    static constexpr double scaleDuration = 0.2;
    // Width and height grown by (20, 20), centred on the source window.
    static QRect animationWindowFrame(const QRect& from, const QRect& to);

private:
    QPointer<QWidget> m_fromWindow;
    QPointer<QWidget> m_toWindow;
    QImage m_fromImage;
    QImage m_toImage;
};

// What the two thumbnail effects keep: where the thumbnail is on screen, its
// picture and the window it opens into.
class QFThumbnailEffect : public QFEffect {
    Q_OBJECT
public:
    QRect fromFrame() const { return m_fromFrame; }
    QImage thumbnailImage() const { return m_thumbnail; }
    QWidget* toWindow() const { return m_toWindow.data(); }

protected:
    QFThumbnailEffect(const QRect& animationWindowFrame, const QImage& thumbnail, const QRect& thumbnailFrame,
        QWidget* window, QObject* parent);

    QRect m_fromFrame;
    QImage m_thumbnail;
    QPointer<QWidget> m_toWindow;
};

// A thumbnail to its window or, in reverse, the window back into the
// thumbnail: picture and snapshot move and resize together, optionally
// turning about their left edges (flips) and fading the thumbnail
// (crossfades, on by default).
class QFScaleFromThumbnailEffect : public QFThumbnailEffect {
    Q_OBJECT
public:
    QFScaleFromThumbnailEffect(
        const QImage& thumbnail, const QRect& thumbnailFrame, QWidget* window, QObject* parent = nullptr);

    void run() override;

    QImage toImage() const { return m_toImage; }
    bool flips() const { return m_flips; }
    void setFlips(bool flips) { m_flips = flips; }
    bool crossfades() const { return m_crossfades; }
    void setCrossfades(bool crossfades) { m_crossfades = crossfades; }

    // Width and height grown by (6, 240), centred on the window.
    static QRect animationWindowFrame(const QRect& thumbnail, const QRect& window);

private:
    QImage m_toImage;
    bool m_flips = false;
    bool m_crossfades = true;
};

// A thumbnail growing into its window's place; the window becomes visible at
// the end. Ignores reverse.
class QFSimpleScaleFromThumbnailEffect : public QFThumbnailEffect {
    Q_OBJECT
public:
    QFSimpleScaleFromThumbnailEffect(
        const QImage& thumbnail, const QRect& thumbnailFrame, QWidget* window, QObject* parent = nullptr);

    void run() override;


    // Width and height grown by (20, 20), centred on the thumbnail.
    static QRect animationWindowFrame(const QRect& thumbnail, const QRect& window);
};
