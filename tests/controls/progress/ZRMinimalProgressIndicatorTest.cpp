/*
 * Checks a progress bar that either fills to a value or slides back and forth, through its
 * accessors, its painted pixels, its timer and its accessibility interface. draw() paints the
 * indicator into an image, and isAccent() tells the bar from the track in it. Sliding is tested by
 * calling progressAnimation() directly, so the steps do not depend on real time; the timer has a
 * test of its own. Indicators that are to animate are given a parent widget, because starting is
 * refused without a window.
 */
#include "ZRFoundation/controls/progress/ZRMinimalProgressIndicator.h"

#include "tests/support/LogCapture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The image has the indicator's own size, so pixel positions equal widget positions. A test must
// therefore resize the indicator first. The white fill makes unpainted areas differ from both the
// bar and the grey track.
QImage draw(const ZRMinimalProgressIndicator& indicator)
{
    QImage image(indicator.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    indicator.paint(painter, QRectF(QPointF(0, 0), QSizeF(indicator.size())));
    return image;
}

// Allows a difference of up to 3 per channel to absorb colour rounding: green passes from 116 to
// 122.
bool isAccent(const QColor& color)
{
    return std::abs(color.red() - 0) < 4 && std::abs(color.green() - 119) < 4 && std::abs(color.blue() - 195) < 4;
}

} // namespace

TEST(MinimalProgressIndicator, StartsIndeterminateFromZeroToOne)
{
    ZRMinimalProgressIndicator indicator;
    EXPECT_TRUE(indicator.isIndeterminate());
    EXPECT_FALSE(indicator.showDeterminateProgress());
    EXPECT_EQ(indicator.minValue(), 0);
    EXPECT_EQ(indicator.maxValue(), 1);
    EXPECT_EQ(indicator.doubleValue(), 0);
}

// The width is (value - min) / (max - min) of the full 200: 15 in the range 10 to 20 gives 100. A
// value of 1.5 in 0 to 1 gives 300, wider than the widget, because the fraction is not limited to
// 1.
TEST(MinimalProgressIndicator, TheDeterminateBarIsTheUnclampedFraction)
{
    ZRMinimalProgressIndicator indicator;
    indicator.resize(200, 6);
    indicator.setShowDeterminateProgress(true);
    const struct {
        double min, max, value, width;
    } cases[] = {
        {0, 1, 0.25, 50},
        {0, 1, 1.5, 300},
        {10, 20, 15, 100},
        {0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Each setter runs on its own, so going from 0..1 to 10..20 passes through a minimum of 10
        // with a maximum of 1. The width is read only after all three are set.
        indicator.setMinValue(c.min);
        indicator.setMaxValue(c.max);
        indicator.setDoubleValue(c.value);
        EXPECT_DOUBLE_EQ(indicator.barRect(QRectF(0, 0, 200, 6)).width(), c.width) << c.value;
    }
    indicator.setMinValue(0);
    indicator.setMaxValue(1);
    indicator.setDoubleValue(0.25);
    const QImage image = draw(indicator);
    // At 0.25 the bar is 50 wide, so x = 25 lies on it and x = 100 on the track.
    EXPECT_TRUE(isAccent(image.pixelColor(25, 3)));
    EXPECT_FALSE(isAccent(image.pixelColor(100, 3)));
    EXPECT_NEAR(image.pixelColor(100, 3).red(), 217, 2) << "the track is the view background grey 0.85";
}

// An empty range would make the fraction divide by zero. The values below, at and above the limit
// cover minus infinity, not-a-number and plus infinity, and none may yield a bar.
TEST(MinimalProgressIndicator, AMaximumEqualToTheMinimumDrawsNoBar)
{
    ZRMinimalProgressIndicator indicator;
    indicator.resize(200, 6);
    indicator.setShowDeterminateProgress(true);
    for (const double value : {0.0, 0.5, 1.0}) {
        indicator.setMinValue(0.5);
        indicator.setMaxValue(0.5);
        indicator.setDoubleValue(value);
        EXPECT_TRUE(indicator.barRect(QRectF(0, 0, 200, 6)).isEmpty()) << value;
        const QImage image = draw(indicator);
        for (int x = 0; x < 200; x += 10)
            ASSERT_FALSE(isAccent(image.pixelColor(x, 3))) << "value " << value << " x " << x;
    }
}

TEST(MinimalProgressIndicator, TheSlidingBarBouncesBetweenTheEdges)
{
    QWidget window;
    auto* indicator = new ZRMinimalProgressIndicator(&window);
    indicator->resize(120, 6);
    std::vector<qreal> offsets;
    std::vector<bool> leftwards;
    for (int tick = 0; tick < 60; ++tick) {
        // The animation is never started, so these direct calls are the only thing that moves the
        // bar.
        indicator->progressAnimation();
        offsets.push_back(indicator->animationOffset());
        leftwards.push_back(indicator->animationDirectionReverse());
    }
    // Right in steps of 3 up to 69, then held at 70 and back.
    EXPECT_EQ(offsets[0], 3);
    // Tick n, counted from 0, reaches 3 * (n + 1), so tick 22 is at 69.
    EXPECT_EQ(offsets[22], 69);
    EXPECT_FALSE(leftwards[22]);
    // The next step would be 72; it is held at 70, and the direction turns in the same tick.
    EXPECT_EQ(offsets[23], 70);
    EXPECT_TRUE(leftwards[23]);
    EXPECT_EQ(offsets[24], 67);
    // Going back, tick 45 is at 70 - 3 * 22 = 4 and tick 46 at 1. The step after that would be -2,
    // so it is held at 0 and the direction turns again.
    EXPECT_EQ(offsets[45], 4);
    EXPECT_EQ(offsets[46], 1);
    EXPECT_TRUE(leftwards[46]);
    EXPECT_EQ(offsets[47], 0);
    EXPECT_FALSE(leftwards[47]);
    EXPECT_EQ(offsets[48], 3);
    for (qreal offset : offsets) {
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset, 70);
    }
    // A largest offset of 70 in a width of 120 leaves 50 for the bar, so from 30 it reaches to 80:
    // the samples lie just before it, on it and just past it.
    indicator->setAnimationOffset(30);
    const QImage image = draw(*indicator);
    EXPECT_FALSE(isAccent(image.pixelColor(28, 3)));
    EXPECT_TRUE(isAccent(image.pixelColor(55, 3)));
    EXPECT_FALSE(isAccent(image.pixelColor(82, 3)));
}

TEST(MinimalProgressIndicator, AnimatesOnlyInAWindowIndeterminateAndOnce)
{
    const zr::test::LogCapture log;
    ZRMinimalProgressIndicator alone;
    // Without a parent there is no window to animate in, so the call is refused with one warning
    // instead of starting a timer.
    alone.startAnimation();
    EXPECT_FALSE(alone.isAnimating());
    EXPECT_EQ(log.count(QStringLiteral("WARNING: to avoid exceptions, ignoring action 'startAnimation:' while the "
                                       "progress indicator is not in a window (<ZRMinimalProgressIndicator: ")),
        1);

    // The window is never shown; having it as a parent is enough for the animation to start.
    QWidget window;
    auto* indicator = new ZRMinimalProgressIndicator(&window);
    indicator->startAnimation();
    ASSERT_TRUE(indicator->isAnimating());
    const QTimer* timer = indicator->animationTimer();
    EXPECT_EQ(timer->interval(), 33);
    indicator->startAnimation();
    EXPECT_EQ(indicator->animationTimer(), timer) << "one timer";
    // The timer is a child of the indicator, so a second one would show up here even if
    // animationTimer() still returned the first.
    EXPECT_EQ(indicator->findChildren<QTimer*>().size(), 1);

    indicator->setShowDeterminateProgress(true);
    EXPECT_FALSE(indicator->isAnimating()) << "switching the mode stops it";
    indicator->startAnimation();
    EXPECT_FALSE(indicator->isAnimating()) << "a determinate indicator does not slide";
    // Switching back does not resume the sliding; it has to be started again.
    indicator->setShowDeterminateProgress(false);
    indicator->startAnimation();
    EXPECT_TRUE(indicator->isAnimating());
    indicator->stopAnimation();
    EXPECT_FALSE(indicator->isAnimating());
    // Stopping removes the timer instead of just halting it. No event loop runs in between, so a
    // timer left to deleteLater() would still be found.
    EXPECT_TRUE(indicator->findChildren<QTimer*>().isEmpty());
}

TEST(MinimalProgressIndicator, ScreenReadersSeeAProgressBarWithItsValue)
{
    QWidget window;
    auto* indicator = new ZRMinimalProgressIndicator(&window);
    indicator->setShowDeterminateProgress(true);
    // The range is left at its default of 0 to 1, which is where the expected maximum below comes
    // from.
    indicator->setDoubleValue(0.25);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(indicator);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Progress"));
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1.0);
}
