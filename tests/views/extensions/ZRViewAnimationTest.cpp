/*
 * Exercises view animations, image transition filters and key-frame paths through their public
 * interface. The animation tests set the progress by hand instead of starting a timer, so every
 * expected geometry and repaint count follows from a fixed number. The transition tests fill two
 * images with one plain colour each, build a filter from a style number, set its time and then
 * count pixels by exact colour. The path tests compare the generated points with positions
 * computed from the rectangle.
 */
#include "ZRFoundation/views/extensions/ZRViewAnimation.h"

#include "tests/support/TestSupport.h"

#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Counts paint events, so that a test can compare the number before and after a call.
class PaintCountingView : public QWidget {
public:
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
};

QImage filledTransitionImage(QColor colour, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Pixels of `image` equal to `colour`.
int pixelsOfColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour;
    }
    return count;
}

} // namespace

TEST(ViewAnimations, RedrawTheirDelegateOncePerStepOnlyWhenAsked)
{
    PaintCountingView view;
    view.resize(50, 50);
    view.show();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return view.paints > 0; })); // exposed
    ZRViewAnimation animation({}, QStringLiteral("fade"), QStringLiteral("info"), &view);
    EXPECT_FALSE(animation.continuouslyRefreshes());
    EXPECT_EQ(animation.name(), QStringLiteral("fade"));
    EXPECT_EQ(animation.userInfo(), QVariant(QStringLiteral("info")));
    EXPECT_EQ(animation.delegate(), &view);
    // No event loop runs from here to the end of the test. A repaint therefore counts only if it
    // happens inside setCurrentProgress; a merely queued update would leave the number unchanged.
    const int before = view.paints;
    animation.setCurrentProgress(0.3);
    animation.setCurrentProgress(0.6);
    EXPECT_EQ(view.paints, before);

    animation.setContinuouslyRefreshes(true);
    for (int step = 1; step <= 5; ++step) {
        // The first pass takes the progress back from 0.6 to 0.1, so a step backwards has to
        // redraw as well.
        animation.setCurrentProgress(0.1 * step);
        EXPECT_EQ(view.paints, before + step);
        EXPECT_NEAR(animation.progress(), 0.1 * step, 0.01);
    }
}

TEST(ViewAnimations, DescribeThemselvesWithTheirName)
{
    ZRViewAnimation animation;
    animation.setName(QStringLiteral("fade"));
    // The address differs from run to run, so the pattern accepts any lower-case hexadecimal
    // number. The anchors at both ends rule out extra text around it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ZRViewAnimation\\(0x[0-9a-f]+\\) \\(fade\\)$"))
                    .match(animation.description())
                    .hasMatch())
        << animation.description().toStdString();
}

TEST(ViewAnimations, MoveTheirTargetsAndFadeThemOut)
{
    QWidget parent;
    auto* moving = new QWidget(&parent);
    auto* fading = new QWidget(&parent);
    // isVisible() is true for a child only while its parent is shown too, so the visibility checks
    // below depend on this call.
    parent.show();
    ZRViewAnimation animation({{moving, QRect(0, 0, 10, 10), QRect(100, 40, 30, 10), ZRViewAnimationTarget::Effect::None},
        {fading, {}, {}, ZRViewAnimationTarget::Effect::FadeOut}});
    animation.setCurrentProgress(0.5);
    // Each component is interpolated separately: x is halfway from 0 to 100, y from 0 to 40 and
    // the width from 10 to 30, while the height is 10 at both ends.
    EXPECT_EQ(moving->geometry(), QRect(50, 20, 20, 10));
    // A fading target stays visible on the way and is hidden once the progress reaches 1.0.
    EXPECT_TRUE(fading->isVisible());
    animation.setCurrentProgress(1.0);
    EXPECT_EQ(moving->geometry(), QRect(100, 40, 30, 10));
    EXPECT_FALSE(fading->isVisible());
}

struct StyleCase {
    std::uint32_t style;
    ZRTransitionFilter::Kind kind;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter of a case.
void PrintTo(const StyleCase& c, std::ostream* out)
{
    *out << "style " << c.style;
}

class TransitionStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(TransitionStyles, RunFromTheInitialToTheFinalImage)
{
    const StyleCase c = GetParam();
    const QImage initial = filledTransitionImage(QColor(200, 0, 0));
    const QImage final = filledTransitionImage(QColor(0, 100, 50));
    auto filter = ZRViewAnimation::createTransitionFilter(QRectF(0, 0, 40, 30), initial, final, c.style);
    EXPECT_EQ(filter->kind(), c.kind);
    EXPECT_EQ(filter->inputTime(), 0.0);
    // QImage equality also compares the pixel format, so both sides are converted to the same one
    // before the comparison.
    EXPECT_EQ(filter->outputImage().convertToFormat(QImage::Format_RGB32), initial.convertToFormat(QImage::Format_RGB32));
    filter->setInputTime(0.5);
    const QImage halfway = filter->outputImage();
    EXPECT_EQ(halfway.size(), QSize(40, 30));
    // Halfway, neither source image may fill all 1200 pixels. The check doesn't ask for both
    // colours to be present, because a filter such as the dissolve produces mixed ones.
    EXPECT_LT(pixelsOfColour(halfway, initial.pixel(0, 0)), 40 * 30);
    EXPECT_LT(pixelsOfColour(halfway, final.pixel(0, 0)), 40 * 30);
    filter->setInputTime(1.0);
    EXPECT_EQ(filter->outputImage().convertToFormat(QImage::Format_RGB32), final.convertToFormat(QImage::Format_RGB32));
}

// Styles 1 to 6 and 8 each have a kind of their own, and the other values tried here fall back to
// Ripple. 4000000000 doesn't fit a signed 32-bit integer, so it also shows that the style is
// handled as unsigned.
INSTANTIATE_TEST_SUITE_P(Cases, TransitionStyles,
    ::testing::Values(StyleCase{1, ZRTransitionFilter::Kind::CopyMachine},
        StyleCase{2, ZRTransitionFilter::Kind::Disintegrate}, StyleCase{3, ZRTransitionFilter::Kind::Dissolve},
        StyleCase{4, ZRTransitionFilter::Kind::Flash}, StyleCase{5, ZRTransitionFilter::Kind::Mod},
        StyleCase{6, ZRTransitionFilter::Kind::PageCurl}, StyleCase{8, ZRTransitionFilter::Kind::Swipe},
        StyleCase{0, ZRTransitionFilter::Kind::Ripple}, StyleCase{7, ZRTransitionFilter::Kind::Ripple},
        StyleCase{9, ZRTransitionFilter::Kind::Ripple}, StyleCase{4000000000u, ZRTransitionFilter::Kind::Ripple}));

TEST(Transitions, DissolveMixesEachChannelExactly)
{
    auto filter = ZRViewAnimation::createTransitionFilter(QRectF(0, 0, 40, 30),
        filledTransitionImage(QColor(200, 0, 0)), filledTransitionImage(QColor(0, 100, 50)), 3);
    filter->setInputTime(0.25);
    const QImage out = filter->outputImage();
    // At a quarter of the way red is 0.75 * 200 = 150, green 0.25 * 100 = 25 and blue 0.25 * 50 =
    // 12.5, which is rounded up to 13.
    EXPECT_EQ(pixelsOfColour(out, qRgb(150, 25, 13)), 40 * 30);
    // A time below the range is clamped to 0 when it is set, and inputTime() returns the clamped
    // value.
    filter->setInputTime(-3);
    EXPECT_EQ(filter->inputTime(), 0.0);
}

TEST(Transitions, DisintegrateRevealsThroughTheMaskAndPageCurlTurnsTheInitialImage)
{
    const QImage initial = filledTransitionImage(QColor(200, 0, 0), QSize(120, 80));
    const QImage final = filledTransitionImage(QColor(0, 100, 50), QSize(120, 80));
    auto disintegrate = ZRViewAnimation::createTransitionFilter(QRectF(0, 0, 120, 80), initial, final, 2);
    ASSERT_FALSE(ZRTransitionFilter::maskImage().isNull());
    disintegrate->setInputTime(0.5);
    const QImage out = disintegrate->outputImage();
    const int shownFinal = pixelsOfColour(out, final.pixel(0, 0));
    const int shownInitial = pixelsOfColour(out, initial.pixel(0, 0));
    EXPECT_EQ(shownFinal + shownInitial, 120 * 80); // each pixel is one or the other
    // Each image has to show in more than 960 of the 9600 pixels, so a transition that has not
    // begun or has already finished fails here.
    EXPECT_GT(shownFinal, 120 * 80 / 10);
    EXPECT_GT(shownInitial, 120 * 80 / 10);

    auto curl = ZRViewAnimation::createTransitionFilter(QRectF(0, 0, 120, 80), initial, final, 6);
    // No back side was passed in, so the turned page carries the initial image on its reverse.
    EXPECT_EQ(curl->backsideImage(), curl->inputImage());
    curl->setInputTime(0.5);
    const QImage page = curl->outputImage();
    EXPECT_EQ(page.pixel(119, 0), final.pixel(0, 0)); // turned already at the right
    EXPECT_EQ(page.pixel(0, 79), initial.pixel(0, 0)); // not yet at the bottom left
}

TEST(Transitions, ReadTheirImagesOnce)
{
    const QImage mask = ZRTransitionFilter::maskImage();
    const QImage shading = ZRTransitionFilter::shadingImage();
    ASSERT_FALSE(mask.isNull());
    ASSERT_FALSE(shading.isNull());
    // The counter belongs to the class, and earlier tests in the same process may already have
    // loaded the images. The test therefore allows at most one read for each of the two and then
    // checks that the number stays put.
    const int reads = ZRTransitionFilter::resourceReads();
    EXPECT_LE(reads, 2);
    for (int i = 0; i < 3; ++i) {
        ZRTransitionFilter::maskImage();
        ZRTransitionFilter::shadingImage();
    }
    EXPECT_EQ(ZRTransitionFilter::resourceReads(), reads);
}

TEST(KeyFramePaths, ShakeFourTimesByFourPercentOfTheWidthAndReturn)
{
    const ZRViewAnimation::KeyFramePath shake = ZRViewAnimation::shakeAnimation(QRectF(50, 20, 100, 10));
    EXPECT_EQ(shake.durationMs, 500);
    ASSERT_EQ(shake.points.size(), 10);
    EXPECT_EQ(shake.points.first(), QPointF(50, 20));
    EXPECT_EQ(shake.points.last(), QPointF(50, 20));
    // The factor is the single-precision value nearest to 0.04, widened to double. With a width of
    // 100 the swing is just under 4, hence the tolerance in the comparison with 46 below.
    const double swing = 0.03999999910593033 * 100;
    // The ten points are the start, four pairs of left and right, and the start again. Pair i sits
    // at indices 1 + 2i and 2 + 2i, so the last pair is at 7 and 8.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shake.points[1 + 2 * i], QPointF(50 - swing, 20));
        EXPECT_EQ(shake.points[2 + 2 * i], QPointF(50 + swing, 20));
    }
    EXPECT_NEAR(shake.points[1].x(), 46, 1e-5);

    // A swing taken from a width of 0 is 0, so the path keeps its points but all of them lie on
    // the origin.
    const ZRViewAnimation::KeyFramePath still = ZRViewAnimation::shakeAnimation(QRectF(50, 20, 0, 10));
    for (const QPointF& point : still.points)
        EXPECT_EQ(point, QPointF(50, 20));
}

TEST(KeyFramePaths, SwingByFifteenPercentAlongEitherAxis)
{
    const ZRViewAnimation::KeyFramePath vertical = ZRViewAnimation::pointAnimation(QRectF(0, 0, 10, 40), false);
    EXPECT_EQ(vertical.durationMs, 4000);
    ASSERT_EQ(vertical.points.size(), 10);
    // The vertical swing is measured against the height, 15% of 40 = 6, and goes to the negative
    // side first. The horizontal one below uses the width instead, which gives about 1.5.
    EXPECT_EQ(vertical.points[1], QPointF(0, -0.15000000596046448 * 40));
    EXPECT_EQ(vertical.points[2], QPointF(0, 0.15000000596046448 * 40));
    EXPECT_NEAR(vertical.points[2].y(), 6, 1e-5);
    const ZRViewAnimation::KeyFramePath horizontal = ZRViewAnimation::pointAnimation(QRectF(0, 0, 10, 40), true);
    EXPECT_EQ(horizontal.points[1], QPointF(-0.15000000596046448 * 10, 0));
}
