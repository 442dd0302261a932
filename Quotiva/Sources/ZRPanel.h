#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <QPropertyAnimation>

// The citation window: a frameless panel above other windows and on every
// desktop that fades in over the front application and out again. Once
// faded out it tells its owner (applicationShouldHide), which gives the focus
// back to the window that was active before it showed.
class ZRPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeMilliseconds = 200;

    explicit ZRPanel(QWidget* parent = nullptr);

    bool canBecomeKeyWindow() const { return m_canBecomeKey; }
    void setCanBecomeKeyWindow(bool can);
    // Not visible, or hidden or fading out.
    bool hiding() const { return !isVisible() || m_hidingFlag; }
    bool hidingFlag() const { return m_hidingFlag; }
    QPropertyAnimation* fadeOutAnimation() const { return m_fadeOut; }

    // Only while hidden or fading out: shows the panel from transparent and
    // fades it in; a fade-out under way stops.
    void fadeInAndOrderFront();
    // Only while shown: fades out, ignoring the mouse meanwhile; at the end
    // hideNow runs from the event loop.
    void fadeOutAndOrderOut();
    // Only while the hiding flag is set (a fade-in meanwhile clears it):
    // hides the panel and asks for the application to be hidden.
    void hideNow();
    // Hides at once, without a fade.
    void orderOut();

signals:
    void applicationShouldHide();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_canBecomeKey = true;
    bool m_hidingFlag = true;
    QPointer<QPropertyAnimation> m_fadeOut;
    QPointer<QPropertyAnimation> m_fadeIn;
};

// The transparent background that draws a soft shadow around the visible
// content: the main view, and the optional view while it shows.
class ZRShadowView : public QWidget {
    Q_OBJECT
public:
    explicit ZRShadowView(QWidget* parent = nullptr);
    ~ZRShadowView() override;
    QWidget* mainView() const { return m_mainView; }
    void setMainView(QWidget* view) { m_mainView = view; }
    QWidget* optionalView() const { return m_optionalView; }
    void setOptionalView(QWidget* view);
    // The rectangle whose shadow is drawn: the main view's frame, joined with
    // the optional view's while it shows, inset by 1; null without a main view.
    QRect shadowedRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_mainView;
    QPointer<QWidget> m_optionalView;
};

// An image by which the window is dragged.
class ZRDraggableImageView : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A borderless button that opens its menu on the press, at a fixed spot.
class ZRMenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit ZRMenuButton(QWidget* parent = nullptr);
    // Where the menu opens, in the button's coordinates.
    static QPoint menuPoint() { return {4, -1}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A busy indicator that does not start while it is in no window.
class ZRProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ZRProgressIndicator(QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }

private:
    bool m_animating = false;
};
