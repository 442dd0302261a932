/*
 * Provides a frameless panel that fades in and out, together with the small widgets used around
 * it: a soft shadow, a handle for moving the window, a menu button and a busy indicator. The
 * panel's state hangs on m_hidingFlag: showing clears it, hiding sets it, and delayed work checks
 * it before acting. Fading out ends in a queued hide, which a new fade-in can still call off. The
 * shadow view paints only around the views it is given, so it follows their geometry and
 * visibility.
 */
#include "Quotiva/Sources/ZRPanel.h"

#include "platform/core/ZRLog.h"
#include "platform/x11/ZRX11Windows.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWindow>

#include <memory>

ZRPanel::ZRPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

// Both settings are needed: the attribute keeps show() from activating the window, and
// m_canBecomeKey controls the explicit activation in fadeInAndOrderFront().
void ZRPanel::setCanBecomeKeyWindow(bool can)
{
    m_canBecomeKey = can;
    setAttribute(Qt::WA_ShowWithoutActivating, !can);
}

namespace {

constexpr int allDesktopsRetryMilliseconds = 150;
// Bounds the repetition: 20 requests, 150 ms apart, take 3 seconds, and the next tick ends the
// timer.
constexpr int allDesktopsAttempts = 20;
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

} // namespace

// Returns at once unless the panel is hidden or on its way out. Clearing the flag first also
// disarms a hideNow() that is already queued.
void ZRPanel::fadeInAndOrderFront()
{
    if (!m_hidingFlag)
        return;
    m_hidingFlag = false;
    if (m_fadeOut)
        m_fadeOut->stop();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The window is fully transparent before it is shown, so it does not flash at full opacity
    // ahead of the fade.
    setWindowOpacity(0);
    // The desktop request applies to X11 only. On other platforms the pointer is null and both
    // steps that use it are skipped.
    const zr::x11::Connection* connection
        = QGuiApplication::platformName() == QLatin1String("xcb") ? zr::x11::Connection::shared() : nullptr;
    if (connection)
        zr::x11::setWindowOnAllDesktops(*connection, static_cast<zr::x11::Window>(winId()));
    show();
    raise();
    if (connection) {
        // Qt names the current desktop when it maps the window again, and the
        // window manager hears requests only once it manages the window, which
        // a busy machine delays: the request is repeated until the window is
        // on every desktop, a bounded number of times while it shows.
        const auto window = static_cast<zr::x11::Window>(winId());
        auto* retry = new QTimer(this);
        retry->setInterval(allDesktopsRetryMilliseconds);
        auto attempts = std::make_shared<int>(0);
        connect(retry, &QTimer::timeout, this, [this, retry, window, attempts, connection] {
            // The timer also ends when the panel starts to hide, so it does not outlive the
            // showing by more than one tick.
            const bool done = m_hidingFlag || ++*attempts > allDesktopsAttempts
                || zr::x11::windowDesktop(*connection, window) == allDesktops;
            if (done) {
                retry->deleteLater();
                return;
            }
            zr::x11::setWindowOnAllDesktops(*connection, window);
        });
        retry->start();
    }
    if (m_canBecomeKey)
        activateWindow();
    auto* fadeIn = new QPropertyAnimation(this, "windowOpacity", this);
    fadeIn->setDuration(fadeMilliseconds);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    m_fadeIn = fadeIn;
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

// Stops a running fade-in first, since two animations would otherwise both write the opacity.
// Clicks pass through the panel from here on, until the next fade-in takes them back.
void ZRPanel::fadeOutAndOrderOut()
{
    if (m_hidingFlag)
        return;
    if (m_fadeOut)
        m_fadeOut->stop();
    if (m_fadeIn)
        m_fadeIn->stop();
    m_hidingFlag = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    auto* fadeOut = new QPropertyAnimation(this, "windowOpacity", this);
    fadeOut->setDuration(fadeMilliseconds);
    // Starting at the present opacity avoids a jump: a panel caught at 0.4 on its way in fades
    // from 0.4.
    fadeOut->setStartValue(windowOpacity());
    fadeOut->setEndValue(0.0);
    // The hide is queued so that it runs after the animation has finished its own work.
    connect(fadeOut, &QPropertyAnimation::finished, this,
        [this] { QMetaObject::invokeMethod(this, &ZRPanel::hideNow, Qt::QueuedConnection); });
    m_fadeOut = fadeOut;
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

// The flag is checked again because a fade-in may have begun while this call was waiting. The
// signal is sent from here and not from orderOut() or closeEvent().
void ZRPanel::hideNow()
{
    if (!m_hidingFlag)
        return;
    hide();
    emit applicationShouldHide();
}

// Hides without a fade. The flag has to be set, or the next fadeInAndOrderFront() would take the
// panel for visible and return.
void ZRPanel::orderOut()
{
    m_hidingFlag = true;
    hide();
}

void ZRPanel::closeEvent(QCloseEvent* event)
{
    m_hidingFlag = true;
    QWidget::closeEvent(event);
}


ZRShadowView::ZRShadowView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

ZRShadowView::~ZRShadowView()
{
    setOptionalView(nullptr);
}

// The view is watched, not owned, and null removes the current one. The old filter goes first, so
// a replaced view no longer triggers repaints.
void ZRShadowView::setOptionalView(QWidget* view)
{
    if (m_optionalView)
        m_optionalView->removeEventFilter(this);
    m_optionalView = view;
    if (m_optionalView)
        m_optionalView->installEventFilter(this);
}

// The shadow's outline includes the optional view only while it shows, so both changes need a
// repaint. The event itself is passed on.
bool ZRShadowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_optionalView && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    return QWidget::eventFilter(watched, event);
}

// Joins both views' geometries, which therefore have to be in this view's coordinates. The result
// is 1 smaller on each side so that the shadow reaches just under the content's edge: a main view
// of 200 by 100 at (0, 0) gives 198 by 98 at (1, 1).
QRect ZRShadowView::shadowedRect() const
{
    if (!m_mainView)
        return {};
    QRect r = m_mainView->geometry();
    if (m_optionalView && !m_optionalView->isHidden() && m_optionalView->windowOpacity() > 0.01)
        r = r.united(m_optionalView->geometry());
    return r.adjusted(1, 1, -1, -1);
}

void ZRShadowView::paintEvent(QPaintEvent*)
{
    if (!m_mainView)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces what was there; drawing transparent in the normal mode would change
    // nothing and leave the old shadow.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect r = shadowedRect();
    // Outside the content only: the bounds without R, even-odd.
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(rect());
    clip.addRect(r);
    painter.setClipPath(clip);
    // A blur of 8 points approximated by layered translucent outlines, 4
    // points below the content.
    const QRect shadow = r.translated(0, 4);
    // Each outline is one step smaller than the last and they add up. A point 8 out is covered
    // once, about 5 % black, and one at the edge eight times, about 32 %. With the shift of 4, the
    // shadow reaches 12 below the content and 4 above it.
    for (int i = 8; i >= 1; --i) {
        QColor color(0, 0, 0, 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(shadow).adjusted(-i, -i, i, i), i, i);
    }
}

// Leaves the move to the window system. A window handle exists only once the native window has
// been created.
void ZRShadowView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void ZRDraggableImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        // A press that starts a move is not given to QLabel; other presses are.
        return;
    }
    QLabel::mousePressEvent(event);
}

ZRMenuButton::ZRMenuButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

// Without a menu this is an ordinary button. The menu position is converted because popup()
// expects screen coordinates.
void ZRMenuButton::mousePressEvent(QMouseEvent* event)
{
    QMenu* buttonMenu = menu();
    if (!buttonMenu) {
        QPushButton::mousePressEvent(event);
        return;
    }
    setDown(true);
    buttonMenu->popup(mapToGlobal(menuPoint()));
    setDown(false);
}

ZRProgressIndicator::ZRProgressIndicator(QWidget* parent)
    : QProgressBar(parent)
{
    // A range of 0 to 1 at value 0 is the idle state, an empty bar.
    setRange(0, 1);
    setValue(0);
    setTextVisible(false);
}

void ZRProgressIndicator::startAnimation()
{
    // An indicator with neither a parent nor a place on screen only logs the call and stays idle.
    if (!parentWidget() && !isVisible()) {
        ZRLogInfo(QStringLiteral("WARNING: to avoid exceptions, ignoring action '%1' while the progress indicator is "
                                 "not in a window (%2)")
                      .arg(QStringLiteral("startAnimation:"), objectName()));
        return;
    }
    // QProgressBar shows its moving busy display when minimum and maximum are both 0;
    // stopAnimation() restores the idle range.
    setRange(0, 0);
    m_animating = true;
}

void ZRProgressIndicator::stopAnimation()
{
    setRange(0, 1);
    m_animating = false;
}
