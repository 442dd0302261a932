/*
 * Checks the window helpers in zr::views in two ways. The rectangle tables feed plain numbers to
 * the geometry functions and need no window, while the other tests put a real QWidget on the
 * screen and watch its frame, opacity and visibility. The animation tests start an animation,
 * check what must already hold on return, then run the main loop and check the final state. They
 * hold the animation in a QPointer, because it may be deleted as soon as it stops.
 */
#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"

#include "ZRFoundation/views/extensions/ZRViewAnimation.h"
#include "tests/support/TestSupport.h"

#include <QAbstractAnimation>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

struct ExposedCase {
    QRect frame;
    QRect expected;
};

class ExposedFrames : public ::testing::TestWithParam<ExposedCase> {};

// The area ends at x 1000 and y 730, so a 300 by 200 frame at y 600 would reach 800 and moves up
// to 530. A frame too large to fit keeps its size and sticks out at the right or the bottom.
TEST_P(ExposedFrames, MoveTheFrameOntoTheAreaKeepingItsSize)
{
    const QRect area(0, 30, 1000, 700); // below a 30-pixel panel
    EXPECT_EQ(zr::views::fullyExposedFrame(GetParam().frame, area), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExposedFrames,
    ::testing::Values(ExposedCase{{100, 100, 300, 200}, {100, 100, 300, 200}},
        // 100 too far right: the right edge on the area's, the same y.
        ExposedCase{{800, 100, 300, 200}, {700, 100, 300, 200}},
        ExposedCase{{-50, 100, 300, 200}, {0, 100, 300, 200}},
        ExposedCase{{100, 10, 300, 200}, {100, 30, 300, 200}},
        ExposedCase{{100, 600, 300, 200}, {100, 530, 300, 200}},
        // Taller than the area: its top on the area's top.
        ExposedCase{{100, 100, 300, 900}, {100, 30, 300, 900}},
        // Larger both ways: the left and top edges win.
        ExposedCase{{500, 400, 1200, 900}, {0, 30, 1200, 900}}));

struct SlideCase {
    // Kept as an int and cast in the test, so that the table can also pass 7.
    int edge;
    bool visible;
    QRect expected;
};

class SlideTargets : public ::testing::TestWithParam<SlideCase> {};

TEST_P(SlideTargets, LieAlongTheEdgeOrKeepAStripOfTwo)
{
    const SlideCase c = GetParam();
    const QRect screen(0, 0, 1000, 800);
    const QRect window(200, 300, 300, 100);
    EXPECT_EQ(zr::views::slideTarget(screen, window, static_cast<zr::views::ZRScreenEdge>(c.edge), c.visible),
        c.expected);
}

// Both states stretch the window along the edge. Hidden ones leave 2 pixels on the screen: 2 - 300
// = -298 at the left, 1000 - 2 = 998 at the right. 7 lands where 1 does, at the bottom.
INSTANTIATE_TEST_SUITE_P(Cases, SlideTargets,
    ::testing::Values(SlideCase{0, true, {0, 0, 300, 800}}, SlideCase{0, false, {-298, 0, 300, 800}},
        SlideCase{2, true, {700, 0, 300, 800}}, SlideCase{2, false, {998, 0, 300, 800}},
        SlideCase{3, true, {0, 0, 1000, 100}}, SlideCase{3, false, {0, -98, 1000, 100}},
        SlideCase{1, true, {0, 700, 1000, 100}}, SlideCase{1, false, {0, 798, 1000, 100}},
        SlideCase{7, false, {0, 798, 1000, 100}}));

namespace {

// Gives each test its own window at a known origin and size, from which the expected numbers are
// derived.
struct ShownWindow {
    QWidget window;
    ShownWindow()
    {
        window.setGeometry(100, 200, 300, 100);
        window.show();
    }
};

// An animation started with DeleteWhenStopped is gone once it ends, which leaves the pointer null,
// so null counts as ended and has to be tested before state() is called.
bool animationEnded(const QPointer<QAbstractAnimation>& animation)
{
    return animation.isNull() || animation->state() == QAbstractAnimation::Stopped;
}

} // namespace

TEST(WindowSlides, HidingSetsTheFrameThenTheOpacityAndShowingTheOtherWayRound)
{
    ShownWindow shown;
    QScreen* screen = shown.window.screen();
    ASSERT_NE(screen, nullptr);
    // Computed before the window is moved, since the target takes its size from the current frame.
    const QRect hidden = zr::views::slideTarget(screen->geometry(), shown.window.frameGeometry(),
        zr::views::ZRScreenEdge::Left, false);
    zr::views::setVisible(&shown.window, false, false, zr::views::ZRScreenEdge::Left);
    EXPECT_EQ(shown.window.frameGeometry(), hidden);
    EXPECT_EQ(shown.window.windowOpacity(), 0.0);

    QPointer<QAbstractAnimation> slide = zr::views::animateInFromEdge(&shown.window, zr::views::ZRScreenEdge::Left);
    ASSERT_FALSE(slide.isNull());
    EXPECT_EQ(shown.window.windowOpacity(), 1.0); // before the slide
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return animationEnded(slide); }));
    EXPECT_EQ(shown.window.frameGeometry().topLeft(), screen->geometry().topLeft());

    slide = zr::views::animateOutToEdge(&shown.window, zr::views::ZRScreenEdge::Right);
    EXPECT_EQ(shown.window.windowOpacity(), 1.0); // until the slide ends
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return animationEnded(slide); }));
    EXPECT_EQ(shown.window.windowOpacity(), 0.0);
    // right() is x + width - 1, so the 1 gives the true edge and the 2 is the strip left on the
    // screen. On a screen 1000 wide starting at 0 that is x 998.
    EXPECT_EQ(shown.window.frameGeometry().left(), screen->geometry().right() + 1 - 2);
}

struct FadeCase {
    QAbstractAnimation* (*fade)(QWidget*);
    qreal opacity;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FadeCase.
void PrintTo(const FadeCase& c, std::ostream* out)
{
    *out << "to " << c.opacity;
}

class WindowFades : public ::testing::TestWithParam<FadeCase> {};

TEST_P(WindowFades, RunTheOpacityToItsValueAndKeepTheWindowShown)
{
    ShownWindow shown;
    // Half way, so that fading out and fading in both have a distance to cover.
    shown.window.setWindowOpacity(0.5);
    QPointer<QAbstractAnimation> fade = GetParam().fade(&shown.window);
    ASSERT_FALSE(fade.isNull());
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return animationEnded(fade); }));
    // QWidget stores the opacity in steps of 1/255, so 0.97 reads back as about 0.969 and an exact
    // comparison would fail.
    EXPECT_NEAR(shown.window.windowOpacity(), GetParam().opacity, 0.005);
    EXPECT_TRUE(shown.window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowFades,
    ::testing::Values(FadeCase{&zr::views::fadeOut, 0.0}, FadeCase{&zr::views::fadeIn, 1.0},
        FadeCase{&zr::views::fadeInTranslucent, 0.97}));

TEST(WindowShakes, FollowTheShakePathAndEndWhereTheyStarted)
{
    ShownWindow shown;
    const QPoint start = shown.window.pos();
    auto* shake = qobject_cast<QPropertyAnimation*>(zr::views::shake(&shown.window));
    ASSERT_NE(shake, nullptr);
    const ZRViewAnimation::KeyFramePath path = ZRViewAnimation::shakeAnimation(QRectF(shown.window.frameGeometry()));
    const auto frames = shake->keyValues();
    ASSERT_EQ(frames.size(), path.points.size());
    EXPECT_EQ(frames[1].second.toPoint(), QPoint(start.x() - 12, start.y())); // 4 % of 300
    EXPECT_EQ(frames[2].second.toPoint(), QPoint(start.x() + 12, start.y()));
    QSet<int> visited;
    // The end position would also be right for a window that never moved, so the x values on the
    // way are collected.
    QObject::connect(shake, &QPropertyAnimation::valueChanged, [&](const QVariant& v) { visited << v.toPoint().x(); });
    QPointer<QAbstractAnimation> running(shake);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return animationEnded(running); }));
    EXPECT_EQ(shown.window.pos(), start);
    // Timer ticks need not fall on a key frame, so passing half of the 12-pixel swing is enough on
    // either side.
    EXPECT_TRUE(std::any_of(visited.begin(), visited.end(), [&](int x) { return x < start.x() - 6; }));
    EXPECT_TRUE(std::any_of(visited.begin(), visited.end(), [&](int x) { return x > start.x() + 6; }));
}

TEST(WindowTransitions, RunFromTheMainLoopAndOrderOutWithTheOpacityRestored)
{
    ShownWindow shown;
    QPointer<QAbstractAnimation> transition = zr::views::transition(&shown.window, 7, 2, 0.3, true);
    ASSERT_FALSE(transition.isNull());
    // Back at once: the window is still there, fading.
    EXPECT_TRUE(shown.window.isVisible());
    EXPECT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(transition->duration(), 300);
    // Waits for the hiding, not for the end of the animation. Without the restored opacity the
    // window would stay transparent when shown again.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !shown.window.isVisible(); }));
    EXPECT_EQ(shown.window.windowOpacity(), 1.0);

    // The window is hidden now, so this call has to show it at once, still partly transparent.
    transition = zr::views::transition(&shown.window, 7, 2, 0.2, false);
    EXPECT_TRUE(shown.window.isVisible());
    EXPECT_LT(shown.window.windowOpacity(), 1.0);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return animationEnded(transition); }));
    EXPECT_TRUE(shown.window.isVisible());
    EXPECT_EQ(shown.window.windowOpacity(), 1.0);
}

TEST(WindowPoints, ConvertBetweenTheWindowAndTheScreen)
{
    ShownWindow shown;
    // The points below are sums with this origin, 100 + 10 and 200 + 20, so the test stops here if
    // the window was placed elsewhere.
    ASSERT_EQ(shown.window.geometry().topLeft(), QPoint(100, 200));
    EXPECT_EQ(zr::views::convertPointToScreen(&shown.window, QPoint(10, 20)), QPoint(110, 220));
    EXPECT_EQ(zr::views::convertPointFromScreen(&shown.window, QPoint(110, 220)), QPoint(10, 20));
}

TEST(WindowStates, FullScreenComesFromTheWindowStateAndNoScreenIsCaptured)
{
    ShownWindow shown;
    EXPECT_FALSE(zr::views::isFullScreen(&shown.window));
    EXPECT_FALSE(zr::views::inFullScreenMode(&shown.window));
    shown.window.setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(zr::views::isFullScreen(&shown.window));
    EXPECT_TRUE(zr::views::inFullScreenMode(&shown.window));
    // Asked while the window is full screen, so that this state alone must not count as capture.
    EXPECT_FALSE(zr::views::screenIsCaptured(&shown.window));
}
