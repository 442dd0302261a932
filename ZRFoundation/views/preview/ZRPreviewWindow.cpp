/*
 * Shows the current item of the shared controller and animates the window's geometry on opening
 * and closing. Opening takes a panel control, loads the item and zooms out; closing zooms back,
 * gives up control at once and hides only when the animation finishes. Two flags keep these apart:
 * m_open changes as soon as a request is made, while m_closing marks a hide still to come. The
 * panel control is told of begin and end, but items and start rectangle come from the shared
 * controller.
 */
#include "ZRFoundation/views/preview/ZRPreviewWindow.h"

#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/preview/ZRPreviewController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

ZRPreviewWindow::ZRPreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("previewWindow"));
    setWindowTitle(tr("Preview"));
    setAccessibleName(tr("Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // The zoom passes through frames smaller than the contents need.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto* bar = new QHBoxLayout;
    m_closeButton = new QToolButton(this);
    m_closeButton->setText(QStringLiteral("\u2715"));
    m_closeButton->setAccessibleName(tr("Close preview"));
    m_closeButton->setToolTip(tr("Close"));
    m_closeButton->setAutoRaise(true);
    // Without focus the button cannot take Space for itself, so the key reaches keyPressEvent().
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_title = new QLabel(this);
    // Lets a long title be cut off instead of claiming its full width from the layout.
    m_title->setMinimumSize(1, 1);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAccessibleName(tr("Preview title"));
    bar->addWidget(m_closeButton);
    bar->addWidget(m_title, 1);
    layout->addLayout(bar);
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(1, 1);
    m_picture->setAccessibleName(tr("Previewed item"));
    layout->addWidget(m_picture, 1);
    connect(m_closeButton, &QToolButton::clicked, this, &ZRPreviewWindow::closePanel);
    m_zoom = new QPropertyAnimation(this, "geometry", this);
    m_zoom->setDuration(zoomDurationMs);
    m_zoom->setEasingCurve(QEasingCurve::OutCubic);
    // The one place that hides the window after a close. An opening zoom ends here too, with
    // m_closing false, and leaves it shown.
    connect(m_zoom, &QPropertyAnimation::finished, this, [this] {
        setGeometry(m_zoomEnd);
        if (m_closing) {
            m_closing = false;
            hide();
        }
    });
    resize(contentSize);
}

ZRPreviewWindow::~ZRPreviewWindow()
{
    // Only a window destroyed while open still has a control; closePanel() has already cleared it
    // otherwise.
    if (m_control)
        m_control->endPreviewPanelControl(this);
}

ZRPreviewController* ZRPreviewWindow::controller() const
{
    return &ZRPreviewController::sharedQuickLookController();
}

QRect ZRPreviewWindow::openFrame() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // On the fallback area of 1024 by 768 the frame keeps its 480 by 560 and lands at 272, 104. A
    // smaller screen area shrinks it to fit.
    QRect frame(QPoint(), contentSize.boundedTo(area.size()));
    frame.moveCenter(area.center());
    return frame;
}

QRect ZRPreviewWindow::zoomOrigin() const
{
    const QRect start = controller()->startRect();
    if (start.isValid() && !start.isEmpty())
        return start;
    // No start rectangle: a small frame at the centre of the open one.
    QRect small(QPoint(), QSize(32, 32));
    small.moveCenter(openFrame().center());
    return small;
}

void ZRPreviewWindow::zoom(const QRect& from, const QRect& to)
{
    // Stopping an animation before its end does not emit finished(), so an interrupted closing
    // zoom cannot hide the window.
    m_zoom->stop();
    m_zoomStart = from;
    m_zoomEnd = to;
    setGeometry(from);
    m_zoom->setStartValue(from);
    m_zoom->setEndValue(to);
    m_zoom->start();
}

void ZRPreviewWindow::openInFront()
{
    if (!m_open) {
        if (!m_control) {
            m_control = ZRPreviewController::panelControlForWidget(QApplication::focusWidget(), this);
            m_control->beginPreviewPanelControl(this);
        }
        m_open = true;
        // Reopening during the closing zoom cancels the pending hide; otherwise the end of the
        // opening zoom would hide the window.
        m_closing = false;
        reloadData();
        show();
        zoom(zoomOrigin(), openFrame());
    }
    raise();
    activateWindow();
}

void ZRPreviewWindow::closePanel()
{
    if (!m_open)
        return;
    m_open = false;
    m_closing = true;
    // Starts from the present geometry, so closing halfway through the opening zoom shrinks from
    // there without a jump.
    zoom(geometry(), zoomOrigin());
    if (m_control) {
        ZRPreviewPanelControl* control = m_control;
        // Cleared before the call, so that code run by the control already finds the window
        // without one and the destructor does not end control twice.
        m_control = nullptr;
        control->endPreviewPanelControl(this);
    }
}

QString ZRPreviewWindow::shownTitle() const
{
    return m_title->text();
}

void ZRPreviewWindow::reloadData()
{
    const int count = controller()->numberOfPreviewItems();
    // The index survives reloads as far as it can: index 3 with two items left becomes 1. An empty
    // list is handled apart because std::clamp needs its upper bound not below the lower, and
    // count - 1 would be -1.
    m_index = count == 0 ? 0 : std::clamp(m_index, 0, count - 1);
    showItem();
}

void ZRPreviewWindow::showItem()
{
    const std::shared_ptr<const ZRPreviewItem> item = controller()->previewItemAtIndex(m_index);
    QImage image;
    QString title;
    if (item) {
        title = item->previewItemTitle();
        const QUrl url = item->previewItemURL();
        // Gives 464 by 512; the 16 is the layout's left and right margins.
        const QSize area = contentSize - QSize(16, 48);
        if (url.isLocalFile())
            image = zr::views::imageWithPreviewOfFileAtPath(url.toLocalFile(), area, false);
        // Reached by web addresses and by files that gave no preview; the item's own transition
        // image stands in, and may be null as well.
        if (image.isNull())
            image = controller()->transitionImageForPreviewItem(item.get());
        // An untitled file /tmp/a.pdf is shown as "a.pdf", a web address as its full text.
        if (title.isEmpty() && url.isValid())
            title = url.isLocalFile() ? url.fileName() : url.toDisplayString();
    }
    m_shownImage = image;
    m_picture->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    m_title->setText(title);
    setWindowTitle(title.isEmpty() ? tr("Preview") : title);
}

void ZRPreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        closePanel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZRPreviewWindow::closeEvent(QCloseEvent* event)
{
    // The window manager's close goes through the zoom like every other.
    if (m_open) {
        event->ignore();
        closePanel();
        return;
    }
    QWidget::closeEvent(event);
}
