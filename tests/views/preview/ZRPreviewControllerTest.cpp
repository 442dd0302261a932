/*
 * Drives the shared preview controller and its one window from outside, checking when the window
 * is made, opened and closed, which items and start rectangle are kept, and who holds control.
 * Both objects live on from test to test, so a test that opens the window closes it and waits
 * until it is hidden before ending. Closing has two stages: the controller reports the panel as
 * not visible at once, while the window may stay on screen until its zoom back has run. Pictures
 * are written to disk and reach the window as file URLs.
 */
#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "ZRFoundation/views/preview/ZRPreviewWindow.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Answers with exactly what it was built with. An empty URL and title are allowed, and the zoom
// test uses them for an item without a picture.
class FixedPreviewItem : public ZRPreviewItem {
public:
    FixedPreviewItem(QUrl url, QString title)
        : m_url(std::move(url))
        , m_title(std::move(title))
    {
    }
    QUrl previewItemURL() const override { return m_url; }
    QString previewItemTitle() const override { return m_title; }

private:
    QUrl m_url;
    QString m_title;
};

// The title doubles as the file name, so two items with the same title share one file and the
// later picture replaces the earlier.
std::shared_ptr<const ZRPreviewItem> pictureItem(const QString& title, const QColor& color)
{
    const QString path = zr::test::homePath(title + QStringLiteral(".png"));
    QImage picture(300, 200, QImage::Format_RGB32);
    // One solid colour lets a test check a single pixel of the scaled image.
    picture.fill(color);
    picture.save(path, "PNG");
    return std::make_shared<FixedPreviewItem>(QUrl::fromLocalFile(path), title);
}

// A widget that takes the window's control when it accepts.
class ControllingPreviewWidget : public QWidget, public ZRPreviewPanelControl {
public:
    explicit ControllingPreviewWidget(bool accepts)
        : m_accepts(accepts)
    {
    }
    bool acceptsPreviewPanelControl(ZRPreviewWindow*) override { return m_accepts; }
    void beginPreviewPanelControl(ZRPreviewWindow*) override { ++began; }
    void endPreviewPanelControl(ZRPreviewWindow*) override { ++ended; }
    int began = 0;
    int ended = 0;

private:
    bool m_accepts;
};

ZRPreviewController& previewController()
{
    return ZRPreviewController::sharedQuickLookController();
}

// Hiding comes first and does nothing harmful when the panel is already closed, so tests may call
// this after closing by another route. The window is then looked up without making one.
void closePreviewAndWait()
{
    previewController().hideQuickLookPanel();
    if (ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindowIfMade())
        zr::test::runMainLoopUntil([window] { return !window->isVisible(); });
}

} // namespace

// Runs first in this program: nothing has made the window yet.
TEST(PreviewController, AskingWhetherVisibleNeverMakesTheWindow)
{
    EXPECT_FALSE(previewController().quickLookPanelVisible());
    EXPECT_EQ(ZRPreviewController::sharedPreviewWindowIfMade(), nullptr);
    // Hiding must not make the window either, which the next check confirms.
    previewController().hideQuickLookPanel();
    EXPECT_EQ(ZRPreviewController::sharedPreviewWindowIfMade(), nullptr);
    EXPECT_EQ(&previewController(), &ZRPreviewController::sharedQuickLookController());
}

TEST(PreviewController, ASecondRequestClosesAndKeepsTheItems)
{
    const auto first = pictureItem(QStringLiteral("First"), Qt::red);
    const auto second = pictureItem(QStringLiteral("Second"), Qt::blue);
    previewController().quickLookItems({first}, QRect(40, 50, 60, 70), nullptr);
    ASSERT_TRUE(previewController().quickLookPanelVisible());
    ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindowIfMade();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shownTitle(), QStringLiteral("First"));
    // The picture keeps its 3:2 shape inside the content area less 16 by 48. An area of 600 by
    // 300, for instance, would give 450 by 300.
    EXPECT_EQ(window->shownImage().size(), QSize(300, 200).scaled(ZRPreviewWindow::contentSize - QSize(16, 48),
        Qt::KeepAspectRatio));
    EXPECT_EQ(previewController().previewPanel(), window) << "the shared controller took control";

    // With the panel open, a request for other items acts only as a close. The second item and its
    // rectangle are dropped, so the checks below still find the first ones.
    previewController().quickLookItems({second}, QRect(1, 2, 3, 4), nullptr);
    EXPECT_FALSE(previewController().quickLookPanelVisible());
    ASSERT_EQ(previewController().displayedItems().size(), 1);
    // Compares shared pointers, so this must be the same object and not an equal copy.
    EXPECT_EQ(previewController().displayedItems().first(), first);
    EXPECT_EQ(previewController().startRect(), QRect(40, 50, 60, 70));
    EXPECT_EQ(previewController().previewPanel(), nullptr) << "control ends when the window closes";
    closePreviewAndWait();
}

TEST(PreviewController, ItemsSetWhileClosedShowAtTheNextOpening)
{
    const auto item = pictureItem(QStringLiteral("Later"), Qt::green);
    // Setting items does not open the panel; they wait for the toggle below.
    previewController().setDisplayedItems({item});
    EXPECT_FALSE(previewController().quickLookPanelVisible());
    previewController().toggleQuickLookPanel();
    ASSERT_TRUE(previewController().quickLookPanelVisible());
    EXPECT_EQ(ZRPreviewController::sharedPreviewWindow()->shownTitle(), QStringLiteral("Later"));
    EXPECT_EQ(ZRPreviewController::sharedPreviewWindow()->shownImage().pixelColor(10, 10), QColor(Qt::green));
    previewController().toggleQuickLookPanel();
    EXPECT_FALSE(previewController().quickLookPanelVisible());
    closePreviewAndWait();
}

TEST(PreviewController, NoItemOpensAnEmptyWindow)
{
    // A null item counts as no items, not as a list holding one null. The window still opens, and
    // index 0 is then out of range and gives null.
    previewController().quickLookItem(nullptr, QRect(10, 10, 20, 20), nullptr);
    ASSERT_TRUE(previewController().quickLookPanelVisible());
    EXPECT_EQ(previewController().numberOfPreviewItems(), 0);
    EXPECT_TRUE(ZRPreviewController::sharedPreviewWindow()->shownImage().isNull());
    EXPECT_EQ(previewController().previewItemAtIndex(0), nullptr);
    closePreviewAndWait();
}

TEST(PreviewController, TheZoomStartsFromAndReturnsToTheStartRectangle)
{
    const QRect start(100, 120, 64, 80);
    // The second item has neither URL nor title, which shows that the zoom does not depend on
    // having a picture.
    for (const auto& item : {pictureItem(QStringLiteral("Zoomed"), Qt::yellow),
             std::shared_ptr<const ZRPreviewItem>(std::make_shared<FixedPreviewItem>(QUrl(), QString()))}) {
        previewController().quickLookItem(item, start, nullptr);
        ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindow();
        EXPECT_EQ(window->lastZoomStart(), start);
        EXPECT_EQ(window->zoomAnimation()->startValue().toRect(), start);
        EXPECT_GT(window->lastZoomEnd().width(), start.width());
        // The geometry changes while the animation runs, so it can be compared with the end
        // rectangle only after the stop.
        ASSERT_TRUE(zr::test::runMainLoopUntil([window] { return window->zoomAnimation()->state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(window->geometry(), window->lastZoomEnd());
        // Taken before hiding, because the closing zoom has to start from where the window really
        // is.
        const QRect open = window->geometry();

        previewController().hideQuickLookPanel();
        EXPECT_EQ(window->lastZoomStart(), open);
        EXPECT_EQ(window->lastZoomEnd(), start);
        ASSERT_TRUE(zr::test::runMainLoopUntil([window] { return !window->isVisible(); }));
        EXPECT_EQ(window->geometry(), start);
    }
}

TEST(PreviewController, SpaceAndEscapeCloseTheWindow)
{
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_Escape)}) {
        previewController().quickLookItem(pictureItem(QStringLiteral("Keys"), Qt::cyan), QRect(5, 5, 30, 30), nullptr);
        ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindow();
        ASSERT_TRUE(window->isOpen());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers the key directly and returns after it is handled, so no focus is
        // needed and the result can be checked at once.
        QApplication::sendEvent(window, &press);
        EXPECT_FALSE(previewController().quickLookPanelVisible()) << key;
        closePreviewAndWait();
    }
    ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindow();
    EXPECT_EQ(window->accessibleName(), QStringLiteral("Preview"));
    EXPECT_EQ(window->closeButton()->accessibleName(), QStringLiteral("Close preview"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
}

TEST(PreviewController, TheCloseControlClosesTheWindow)
{
    previewController().quickLookItem(pictureItem(QStringLiteral("Button"), Qt::gray), QRect(5, 5, 30, 30), nullptr);
    ZRPreviewController::sharedPreviewWindow()->closeButton()->click();
    EXPECT_FALSE(previewController().quickLookPanelVisible());
    closePreviewAndWait();
}

// The search begins at the given widget and climbs through its parents. Here the plain widget
// cannot take control, its parent refuses and the grandparent accepts.
TEST(PreviewController, ControlGoesToTheFirstAcceptingWidgetElseTheApplication)
{
    ZRPreviewWindow* window = ZRPreviewController::sharedPreviewWindow();
    ControllingPreviewWidget accepting(true);
    auto* refusing = new ControllingPreviewWidget(false);
    // The outer widget now owns this one, and through it the focused one, so both heap objects go
    // when the local is destroyed.
    refusing->setParent(&accepting);
    auto* focused = new QWidget(refusing);
    EXPECT_EQ(ZRPreviewController::panelControlForWidget(focused, window), &accepting);
    EXPECT_EQ(ZRPreviewController::panelControlForWidget(refusing, window), &accepting);
    ControllingPreviewWidget alone(false);
    // With no accepting ancestor, or no widget at all, control falls to the shared controller.
    EXPECT_EQ(ZRPreviewController::panelControlForWidget(&alone, window), &previewController());
    EXPECT_EQ(ZRPreviewController::panelControlForWidget(nullptr, window), &previewController());
}
