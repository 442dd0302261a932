/*
 * Draws a small pop-up window with an arrow on its top edge and runs two controllers, each holding
 * one such window through a guarded pointer. The window takes over its content, deletes itself
 * when closed and reports a press inside it by a signal. One controller shows a hint under an
 * anchor rectangle and records its dismissal in the library metadata before fading the window. The
 * other explains which package is missing and emits a signal when a button is pressed, leaving the
 * window open until its close method runs.
 */
#include "Quotiva/Sources/ZRPopovers.h"

#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int popoverArrowHeight = 10;
}

ZRAttachedWindow::ZRAttachedWindow(QWidget* content, const QPoint& attachedTo, double distance, const QColor& background)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_point(attachedTo)
    , m_background(background)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    // The top margin is 12 + 10 = 22, so the content starts below the strip that the arrow is
    // painted in.
    layout->setContentsMargins(12, 12 + popoverArrowHeight, 12, 12);
    layout->addWidget(content);
    // The size must be settled before the move, because centring uses width(): a 284 wide window
    // attached at x = 500 goes to x = 358, and its middle, 142 further on, is at 500 again.
    adjustSize();
    // The arrow's tip at the point, the window below it at the distance.
    move(attachedTo.x() - width() / 2, attachedTo.y() + static_cast<int>(distance));
}

void ZRAttachedWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF body = QRectF(rect()).adjusted(0.5, popoverArrowHeight, -0.5, -0.5);
    path.addRoundedRect(body, 6, 6);
    QPainterPath arrow;
    const double middle = width() / 2.0;
    // The arrow's base lies one pixel inside the body, so the two shapes overlap and no seam shows
    // between them.
    arrow.moveTo(middle - popoverArrowHeight, popoverArrowHeight + 1);
    arrow.lineTo(middle, 0);
    arrow.lineTo(middle + popoverArrowHeight, popoverArrowHeight + 1);
    arrow.closeSubpath();
    // Uniting the paths matters: as two subpaths of one path, their overlap would stay unfilled
    // under Qt's default odd-even rule.
    painter.fillPath(path.united(arrow), m_background);
}

void ZRAttachedWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // Emitted on the press, not the release. A press on a plain label in the content travels up to
    // here, while a push button keeps its own left press.
    emit clicked();
}

ZRFirstRunController::ZRFirstRunController(std::shared_ptr<ZRLibraryStoreCoordinator> coordinator, QObject* parent)
    : QObject(parent)
    , m_coordinator(std::move(coordinator))
{
}

bool ZRFirstRunController::isShown() const
{
    return m_window && m_window->isVisible();
}

void ZRFirstRunController::showFirstRunWindow(const QRect& anchor)
{
    if (isShown() || anchor.isEmpty())
        return;
    auto* text = new QLabel(tr("Quotiva lives here. Press Control twice, or the hot key, to cite from your library."));
    text->setWordWrap(true);
    text->setFixedWidth(260);
    // The middle of the anchor's lower edge: an anchor at (100, 0) of 24 by 24 gives (112, 24),
    // and the distance of 5 puts the window's top at 29.
    const QPoint point(anchor.x() + anchor.width() / 2, anchor.y() + anchor.height());
    m_window = new ZRAttachedWindow(text, point, 5, QColor::fromRgbF(0.91, 0.91, 0.91, 1));
    connect(m_window, &ZRAttachedWindow::clicked, this, &ZRFirstRunController::closeFirstRunWindow);
    m_window->setWindowOpacity(0);
    m_window->show();
    m_window->raise();
    m_window->setWindowOpacity(1);
}

void ZRFirstRunController::closeFirstRunWindow()
{
    // A second click during the fade-out delay ends here, since m_window is already null, so the
    // dismissal is written once per window.
    if (!isShown())
        return;
    // The database may be closed while the panel is hidden: the access opens
    // it around the write and lets it close again.
    if (m_coordinator) {
        m_coordinator->setTransientDatabaseAccessAllowed(true);
        m_coordinator->access([&] { m_coordinator->setMetadataBoolValue(true, dismissedKey); });
        m_coordinator->setTransientDatabaseAccessAllowed(false);
    }
    QPointer<ZRAttachedWindow> window = m_window;
    m_window = nullptr;
    window->setWindowOpacity(0);
    // The window is also the timer's context object, so nothing runs if it is destroyed within the
    // 500 ms. Closing it deletes it.
    QTimer::singleShot(500, window, [window] {
        if (window)
            window->close();
    });
}

ZRFuseInstallViewController::ZRFuseInstallViewController(QObject* parent)
    : QObject(parent)
{
}

ZRFuseInstallViewController::~ZRFuseInstallViewController()
{
    // The window has no parent widget, so it would outlive this controller if it were not closed
    // here.
    close();
}

QString ZRFuseInstallViewController::titleText() const
{
    return tr("The file-system driver is missing");
}

QString ZRFuseInstallViewController::bodyText() const
{
    return tr("Browsing the library in the file manager needs FUSE. Install the Debian package \"%1\" "
              "(sudo apt install %1), then choose Browse Library again.")
        .arg(packageName);
}

void ZRFuseInstallViewController::show(const QRect& anchor)
{
    // The guarded pointer turns null once a closed window is deleted, so the pop-up can be shown
    // again however it was closed.
    if (m_window)
        return;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* title = new QLabel(titleText());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* body = new QLabel(bodyText());
    body->setWordWrap(true);
    body->setFixedWidth(300);
    auto* buttons = new QHBoxLayout;
    auto* moreInfo = new QPushButton(tr("More Info..."));
    auto* cancel = new QPushButton(tr("Cancel"));
    buttons->addWidget(moreInfo);
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { emit finished(); });
    connect(moreInfo, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl(moreInfoAddress));
        emit finished();
    });
    const QPoint point = anchor.isEmpty() ? QPoint(400, 0) : QPoint(anchor.center().x(), anchor.bottom());
    m_window = new ZRAttachedWindow(content, point, 0, QColor::fromRgbF(0.95, 0.95, 0.95, 1));
    m_window->show();
}

void ZRFuseInstallViewController::close()
{
    if (m_window)
        m_window->close();
    // Cleared at once because the window's deletion is deferred; show() can then build a new one
    // straight away.
    m_window = nullptr;
}
