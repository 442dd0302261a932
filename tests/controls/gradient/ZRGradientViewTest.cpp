/*
 * Renders gradient views into in-memory images and reads single pixels back, so levels, opacity,
 * shadow, borders and orientation are checked without a window. The dimmed state is followed
 * through a delegate that records what the view answers at the moment of each report, first with
 * events sent by hand, then with real windows and the real pointer. The rows and columns read
 * depend on the size each test gives its view, so a changed size needs new positions.
 */
#include "ZRFoundation/controls/gradient/ZRGradientView.h"

#include <QAccessible>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The image takes the view's size, so the view must be resized first. It starts transparent, so
// alpha read back comes from paint() alone, and the key flag is passed in rather than taken from a
// window.
QImage draw(const ZRGradientView& view, bool key)
{
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.paint(painter, key);
    return image;
}

// Only the answer of isFlipped() differs from the base class, so a difference between the two
// pictures can come from orientation alone.
class UnflippedGradientView : public ZRGradientView {
public:
    bool isFlipped() const override { return false; }
};

// Grey level of a row, 0...255.
int grey(const QImage& image, int y)
{
    // One channel is enough because red, green and blue are equal in a grey.
    return image.pixelColor(image.width() / 2, y).red();
}

} // namespace

TEST(GradientView, PaintsGreyFromLowerLevelAtTheBottomToUpperLevelAtTheTop)
{
    ZRGradientView view;
    view.resize(100, 40);
    // The defaults are float values widened to double. double(0.91f) is not equal to 0.91, so an
    // exact comparison needs the same conversion.
    EXPECT_EQ(view.upperLevel, double(0.91f));
    EXPECT_EQ(view.lowerLevel, double(0.81f));
    const QImage key = draw(view, true);
    // Row 39 is the last of 40: 0.81 * 255 = 206.55, so 205 to 208 pass.
    EXPECT_NEAR(grey(key, 39), 0.81 * 255, 2);
    EXPECT_NEAR(grey(key, 0), 0.91 * 255, 2);
    // Image rows count downwards, so row 30 is nearer the bottom and has to be the darker one.
    EXPECT_LT(grey(key, 30), grey(key, 10));
    const QImage notKey = draw(view, false);
    EXPECT_NEAR(grey(notKey, 39), 0.81 * 255, 2);
    // While not key only the upper end is lighter: 0.96 * 255 = 244.8 against 232.05 for the key
    // state.
    EXPECT_NEAR(grey(notKey, 0), 0.96 * 255, 2);
    EXPECT_EQ(key.pixelColor(50, 20).alpha(), 255);
}

TEST(GradientView, ScreenReadersFindTheBarByName)
{
    ZRDimmableGradientView view;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    // The same interface is asked before and after the name is set, so the name must be worked out
    // on each request.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Bar"));
    view.setAccessibleName(QStringLiteral("Keyword bar"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Keyword bar"));
}

TEST(GradientView, OpacityOnlyTouchesTheBuiltGradient)
{
    ZRGradientView view;
    view.resize(60, 20);
    view.opacity = 0.5;
    view.drawTopShadow = true;
    view.drawLowerBorder = true;
    const QImage image = draw(view, true);
    // Row 10 is clear of the shadow at the top and the border in row 19, so it shows the gradient
    // alone: 0.5 * 255 = 127.5.
    EXPECT_NEAR(image.pixelColor(30, 10).alpha(), 128, 1);
    EXPECT_EQ(image.pixelColor(30, 19).alpha(), 255) << "the border is opaque";
    EXPECT_GT(image.pixelColor(30, 0).alpha(), 200) << "the shadow is opaque at the top edge";

    view.drawGradient = false;
    view.backgroundColor = QColor(200, 10, 10);
    EXPECT_EQ(draw(view, true).pixelColor(30, 10), QColor(200, 10, 10)) << "the flat colour ignores opacity";
}

TEST(GradientView, WithoutBackgroundOnlyTheShadowAndBordersShow)
{
    ZRGradientView view;
    view.resize(60, 20);
    view.drawBackground = false;
    view.drawTopShadow = true;
    view.drawUpperBorder = true;
    view.drawLowerBorder = true;
    const QImage image = draw(view, true);
    EXPECT_EQ(image.pixelColor(30, 10).alpha(), 0);
    // Each border is one row of grey 0.5; the shadow (0.73) fades below the top.
    EXPECT_EQ(image.pixel(30, 0), qRgb(128, 128, 128));
    // qRgb() carries alpha 255, so comparing whole pixels also requires opaque borders. In row 0
    // the border has to win over the shadow that starts there.
    EXPECT_EQ(image.pixel(30, 19), qRgb(128, 128, 128));
    EXPECT_GT(image.pixelColor(30, 1).alpha(), image.pixelColor(30, 2).alpha());
    EXPECT_NEAR(image.pixelColor(30, 1).red(), 0.73 * 255, 2);
    EXPECT_EQ(image.pixelColor(30, 3).alpha(), 0) << "the shadow is 3 points high";
    EXPECT_EQ(image.pixelColor(30, 18).alpha(), 0) << "a border shows 1 point";

    view.borderColor = QColor(Qt::red);
    view.drawTopShadow = false;
    EXPECT_EQ(draw(view, true).pixel(30, 0), qRgb(255, 0, 0));
    view.drawTopShadow = true;
    view.borderColor.reset();
    view.drawUpperBorder = false;
    // With the upper border off, row 0 shows the shadow itself: 0.83 * 255 = 211.65.
    EXPECT_NEAR(draw(view, false).pixelColor(30, 0).red(), 0.83 * 255, 2) << "a lighter shadow while not key";
}

TEST(GradientView, FlippedAndUnflippedViewsPaintTheSamePicture)
{
    ZRGradientView flipped;
    UnflippedGradientView unflipped;
    // The casts give both list entries one type; a braced list of two different pointer types
    // would not compile here.
    for (ZRGradientView* view : {static_cast<ZRGradientView*>(&flipped), static_cast<ZRGradientView*>(&unflipped)}) {
        view->resize(80, 24);
        view->drawTopShadow = true;
        view->drawUpperBorder = true;
        view->drawLowerBorder = true;
        view->borderColor = QColor(Qt::blue);
        view->upperLevel = 0.2;
    }
    for (bool key : {true, false}) {
        const QImage a = draw(flipped, key);
        const QImage b = draw(unflipped, key);
        EXPECT_EQ(a, b) << key;
        EXPECT_LT(grey(a, 22), 0.82 * 255) << "dark at the bottom";
    }
}

namespace {

// Stores the state at the time of the call, so a view that reported before updating itself would
// log the old value.
class CountingDelegate : public ZRDimmableGradientViewDelegate {
public:
    std::vector<bool> states;
    void dimmableGradientViewDidChangeState(ZRDimmableGradientView* view) override
    {
        states.push_back(view->isDimmed());
    }
};

} // namespace

TEST(DimmableGradientView, EveryEntryAndExitIsReported)
{
    ZRDimmableGradientView view;
    view.resize(100, 30);
    CountingDelegate delegate;
    view.setDelegate(&delegate);
    EXPECT_TRUE(view.isDimmed());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &enter);
    QCoreApplication::sendEvent(&view, &enter);
    QCoreApplication::sendEvent(&view, &leave);
    // A new view is dimmed. The second enter changes nothing but is reported again, hence two
    // times false before the true of the leave.
    EXPECT_EQ(delegate.states, (std::vector<bool>{false, false, true}));
}

TEST(DimmableGradientView, AnActivationChangeIsReportedOnlyWhenTheValueChanged)
{
    QWidget window;
    window.resize(200, 100);
    auto* view = new ZRDimmableGradientView(&window);
    view->setGeometry(0, 0, 200, 40);
    CountingDelegate delegate;
    view->setDelegate(&delegate);
    QWidget other;
    // Placed beyond the 200 × 100 window, so it cannot cover the point where the pointer will
    // rest.
    other.setGeometry(600, 500, 50, 50);
    window.move(0, 0);
    window.show();
    other.show();
    // Each switch of the active window reaches the view as an activation change.
    auto activate = [](QWidget& which) {
        // activateWindow() is only a request to the window system, so the result is awaited for up
        // to 5 seconds. The extra 30 ms let the events that follow reach the view.
        which.activateWindow();
        const bool active = zr::test::runMainLoopUntil([&] { return which.isActiveWindow(); }, std::chrono::seconds(5));
        zr::test::runMainLoopFor(std::chrono::milliseconds(30));
        return active;
    };
    ASSERT_TRUE(activate(window));
    QCursor::setPos(window.mapToGlobal(QPoint(100, 20))); // over the view
    if (view->mapFromGlobal(QCursor::pos()) != QPoint(100, 20))
        GTEST_SKIP() << "this platform cannot move the pointer";
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    ASSERT_FALSE(view->isDimmed());
    // How many reports the pointer's arrival caused is left open. Only the growth counts: from 1,
    // the two switches must lead to 2 and then 3.
    auto reports = delegate.states.size();

    ASSERT_TRUE(activate(other));
    EXPECT_TRUE(view->isDimmed()) << "dimmed with the mouse over it once its window is not active";
    EXPECT_EQ(delegate.states.size(), ++reports);
    ASSERT_TRUE(activate(window));
    EXPECT_FALSE(view->isDimmed()) << "its window became active with the mouse over it";
    EXPECT_EQ(delegate.states.size(), ++reports);

    // The mouse away from the view: switching windows leaves it dimmed and
    // says nothing.
    QCursor::setPos(window.mapToGlobal(QPoint(150, 70)));
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(view->isDimmed());
    // Counted anew because leaving the view may itself have been reported.
    reports = delegate.states.size();
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(activate(window));
    EXPECT_TRUE(view->isDimmed());
    EXPECT_EQ(delegate.states.size(), reports);
}
