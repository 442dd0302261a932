#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <memory>

// What one view does during a ZRViewAnimation: its frame runs from the start
// to the end frame (a null frame leaves it where it is), and a fade shows it
// at the start or hides it at the end.
struct ZRViewAnimationTarget {
    enum class Effect { None, FadeIn, FadeOut };
    QPointer<QWidget> target;
    QRect startFrame;
    QRect endFrame;
    Effect effect = Effect::None;
};

// The views' animation: a timed run over its targets with a name, a user
// information value and, when continuouslyRefreshes is on, one immediate
// redraw of its delegate view at each step (the view that draws the current
// frame of a transition). Its value runs from 0 to 1 through the easing curve;
// progress() is that value.
class ZRViewAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    explicit ZRViewAnimation(QList<ZRViewAnimationTarget> viewAnimations = {}, QObject* parent = nullptr);
    ZRViewAnimation(QList<ZRViewAnimationTarget> viewAnimations, const QString& name, const QVariant& userInfo,
        QWidget* delegate, QObject* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QVariant userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant& userInfo) { m_userInfo = userInfo; }
    bool continuouslyRefreshes() const { return m_continuouslyRefreshes; }
    void setContinuouslyRefreshes(bool on) { m_continuouslyRefreshes = on; }
    QWidget* delegate() const { return m_delegate.data(); }
    void setDelegate(QWidget* delegate) { m_delegate = delegate; }
    QList<ZRViewAnimationTarget> viewAnimations() const { return m_viewAnimations; }

    // Moves the animation to that share of its duration (0 to 1).
    void setCurrentProgress(qreal progress);
    qreal progress() const;

    // "<class>(<address>) (<name>)".
    QString description() const;

    // A filter of the transition style between the two images, over the
    // rectangle; set its inputTime to the animation's value and draw its
    // outputImage at each step. Styles: 1 copy machine, 2 disintegrate with a
    // mask, 3 dissolve, 4 flash, 5 mod, 6 page curl, 8 swipe; 0, 7 and any other
    // number ripple.
    static std::unique_ptr<class ZRTransitionFilter> createTransitionFilter(
        const QRectF& rect, const QImage& initialImage, const QImage& finalImage, std::uint32_t style);

    // Key frames that shake a rectangle's origin: four swings of ±4 % of its
    // width, back to the start, in 0.5 s.
    struct KeyFramePath {
        QList<QPointF> points;
        int durationMs = 0;
    };
    static KeyFramePath shakeAnimation(const QRectF& rect);
    // Four swings of ±15 % of the width (or height), in 4 s.
    static KeyFramePath pointAnimation(const QRectF& rect, bool horizontal);

protected:
    void updateCurrentValue(const QVariant& value) override;

private:
    QList<ZRViewAnimationTarget> m_viewAnimations;
    QString m_name;
    QVariant m_userInfo;
    bool m_continuouslyRefreshes = false;
    QPointer<QWidget> m_delegate;
};

// A transition between two images: outputImage() is the frame at inputTime (0
// the initial image, 1 the final one). The dissolve is the per-channel mix at
// the time in steps of 1/256, each channel rounded; the other styles are drawn with QPainter after their kind: a coloured
// bar sweeping over (copy machine), the final image coming through a mask's
// dark parts first (disintegrate), a white flash from the centre, rotating
// stripes (mod), a page turned from the right edge (page curl), a soft-edged
// wipe (swipe) and a ring spreading from the centre (ripple).
class ZRTransitionFilter {
public:
    enum class Kind { CopyMachine, Disintegrate, Dissolve, Flash, Mod, PageCurl, Swipe, Ripple };

    ZRTransitionFilter(Kind kind, const QRectF& extent, QImage inputImage, QImage targetImage);

    static Kind kindForStyle(std::uint32_t style);

    Kind kind() const { return m_kind; }
    QRectF extent() const { return m_extent; }
    QPointF center() const { return m_extent.center(); }
    const QImage& inputImage() const { return m_input; }
    const QImage& targetImage() const { return m_target; }
    // The back of the turned page (page curl): the initial image.
    const QImage& backsideImage() const { return m_input; }
    double inputTime() const { return m_time; }
    void setInputTime(double time) { m_time = std::clamp(time, 0.0, 1.0); }

    QImage outputImage() const;

    // The copy machine's bar: colour (0, 1, 0.3), 200 wide.
    static QColor copyMachineColor() { return QColor::fromRgbF(0.0f, 1.0f, 0.3f); }
    static constexpr qreal copyMachineWidth = 200.0;
    // The page curl's angle, −π/4 in single precision.
    static constexpr float pageCurlAngle = -0.7853982f;

    // The shared mask and shading images, read from the resources once and
    // kept; a missing one stays null and is looked for again at the next use.
    static QImage maskImage();
    static QImage shadingImage();
    static int resourceReads();

private:
    QImage dissolve(double t) const;

    Kind m_kind;
    QRectF m_extent;
    QImage m_input;
    QImage m_target;
    double m_time = 0;
};
