/*
 * Opens a one-page PDF in the shared preview window and checks where its zoom begins, what the
 * open window shows and where the zoom back ends. The window's geometry is asked of the X server
 * by window id, so the checks see what is on the screen and not what Qt has requested. Both ends
 * of the zoom last only an instant, so the animation is paused there, the event loop runs until
 * the server has caught up, and the animation is then resumed.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "ZRFoundation/views/preview/ZRPreviewWindow.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

using zr::e2e::xServerGeometry;

class PagePreviewItem : public ZRPreviewItem {
public:
    explicit PagePreviewItem(QString path)
        : m_path(std::move(path))
    {
    }
    QUrl previewItemURL() const override { return QUrl::fromLocalFile(m_path); }
    QString previewItemTitle() const override { return QStringLiteral("Red over white"); }

private:
    QString m_path;
};

// A one-page PDF whose upper half is red.
QString redTopPdf()
{
    const QString path = QDir(zr::e2e::artifactFolder()).filePath(QStringLiteral("page.pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // The painter is declared after the writer and so is destroyed first, which ends the painting
    // while the writer still exists. The file is complete once the function returns.
    QPainter painter(&writer);
    // The lower half is left unpainted and shows as white, which the test samples as well.
    painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::red);
    return path;
}

// Position and size are compared number by number, and a difference equal to the slack still
// passes: with a slack of 1, an x of 61 matches 60 and an x of 62 does not.
bool nearRect(const QRect& a, const QRect& b, int slack)
{
    return std::abs(a.x() - b.x()) <= slack && std::abs(a.y() - b.y()) <= slack
        && std::abs(a.width() - b.width()) <= slack && std::abs(a.height() - b.height()) <= slack;
}

} // namespace

TEST(PreviewOnScreen, ZoomsFromAndBackToTheStartRectangleShowingThePage)
{
    if (!zr::e2e::skipReason().isEmpty())
        GTEST_SKIP() << zr::e2e::skipReason().toStdString();
    ZRPreviewController& controller = ZRPreviewController::sharedQuickLookController();
    const QRect start(60, 80, 96, 128);
    controller.quickLookItem(std::make_shared<PagePreviewItem>(redTopPdf()), start, nullptr);
    ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindow();
    QPropertyAnimation* zoom = window->zoomAnimation();
    // Paused before the event loop runs again, so the zoom cannot move on while the window is
    // still being put on the screen.
    zoom->pause();
    // The window handle is null until the native window exists, hence the test for it before
    // isExposed().
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10s));
    zr::test::runMainLoopFor(300ms);
    const WId id = window->winId();
    const QRect atStart = xServerGeometry(id);
    EXPECT_TRUE(nearRect(atStart, start, 1)) << atStart.x() << ',' << atStart.y() << ' ' << atStart.width() << 'x'
                                             << atStart.height();
    zoom->resume();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return zoom->state() == QAbstractAnimation::Stopped; }, 10s));
    zr::test::runMainLoopFor(400ms);
    const QRect open = xServerGeometry(id);
    EXPECT_EQ(open.size(), window->lastZoomEnd().size());
    const QString shot = zr::e2e::screenshot(*window, QStringLiteral("preview-open"));
    ASSERT_FALSE(shot.isEmpty());
    // The page's red upper half fills the middle of the window's upper part.
    const QColor upper = zr::e2e::pixelAt(shot, open.width() / 2, open.height() / 3);
    // White is high in red too, so it takes the low green value to tell the red half from the
    // page's blank half.
    EXPECT_GT(upper.red(), 200);
    EXPECT_LT(upper.green(), 80);
    // In a window 600 high the two samples lie at 200 and 500, one on each side of the middle.
    const QColor lower = zr::e2e::pixelAt(shot, open.width() / 2, open.height() * 5 / 6);
    EXPECT_GT(lower.green(), 200) << "the lower half of the page is white";

    controller.hideQuickLookPanel();
    zoom->pause();
    // One step before the end the window is still on the screen to be measured. Letting the
    // animation finish would hide it. The zoom may not have quite reached the rectangle here, so
    // the slack is 2 and not 1.
    zoom->setCurrentTime(zoom->duration() - 1);
    zr::test::runMainLoopFor(300ms);
    const QRect atEnd = xServerGeometry(id);
    EXPECT_TRUE(nearRect(atEnd, start, 2)) << atEnd.x() << ',' << atEnd.y() << ' ' << atEnd.width() << 'x'
                                           << atEnd.height();
    zoom->resume();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !window->isVisible(); }, 10s));
}
