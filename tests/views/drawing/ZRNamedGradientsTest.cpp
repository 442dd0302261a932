/*
 * Compares each named gradient with a table of expected stops, then checks the gradients computed
 * from a colour by their hue, saturation and brightness. The fixed ones run through one loop that
 * tests stop count, locations, red and the first alpha; values the table has no column for are
 * checked after it. Reference numbers are decimals, so every comparison of a component goes
 * through a small tolerance, except where a stop must be the given colour itself.
 */
#include "ZRFoundation/views/drawing/ZRNamedGradients.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace gr = zr::views::gradients;

namespace {

// One row of the table. The gradient is held as a function and made inside the loop, so a failure
// is reported under the row's name.
struct FixedGradientCase {
    const char* name;
    std::function<QLinearGradient()> make;
    // A list of pairs, not a map, because a location may occur twice: the aqua gradients have two
    // stops at 0.5, which makes a hard edge in the middle, and their order matters.
    QList<std::pair<qreal, qreal>> locationsAndRed; // the stop locations and their red
    qreal firstAlpha;
};

void expectNear(qreal actual, qreal expected, const char* name, const char* what)
{
    // The tolerance is about half of one 8-bit colour step (1 / 255 is roughly 0.0039), so a
    // neighbouring 8-bit value would already fail.
    EXPECT_NEAR(actual, expected, 0.002) << name << ' ' << what;
}

} // namespace

TEST(NamedGradients, FixedGradientsHaveTheirStops)
{
    const FixedGradientCase cases[] = {
        {"aquaSelected", gr::aquaSelectedGradient, {{0, 0.58}, {0.5, 0.42}, {0.5, 0.64}, {1, 0.56}}, 1},
        {"aquaNormal", gr::aquaNormalGradient, {{0, 0.95}, {0.5, 0.83}, {0.5, 0.95}, {1, 0.92}}, 1},
        {"aquaPressed", gr::aquaPressedGradient, {{0, 0.80}, {0.5, 0.64}, {0.5, 0.80}, {1, 0.77}}, 1},
        {"unifiedSelected", gr::unifiedSelectedGradient, {{0, 0.81}, {1, 0.85}}, 1},
        {"unifiedNormal", gr::unifiedNormalGradient, {{0, 0.59}, {1, 0.61}}, 1},
        {"unifiedPressed", gr::unifiedPressedGradient, {{0, 0.54}, {1, 0.56}}, 1},
        {"unifiedDark", gr::unifiedDarkGradient, {{0, 0.68}, {1, 0.83}}, 1},
        {"tabbarBackground", gr::tabbarBackgroundGradient, {{0, 0.45}, {1, 0.50}}, 1},
        {"tabbarInactiveBackground", gr::tabbarInactiveBackgroundGradient, {{0, 0.65}, {1, 0.60}}, 1},
        {"tabbarSelected", gr::tabbarSelectedGradient, {{0, 0.95}, {1, 0.85}}, 1},
        {"tabbarInactiveSelected", gr::tabbarInactiveSelectedGradient, {{0, 0.95}, {1, 0.90}}, 1},
        {"tabbarUnselected", gr::tabbarUnselectedGradient, {{0, 0.55}, {1, 0.52}}, 1},
        {"tabbarInactiveUnselected", gr::tabbarInactiveUnselectedGradient, {{0, 0.68}, {1, 0.66}}, 1},
        {"tabbarUnselectedHighlight", gr::tabbarUnselectedHighlightGradient, {{0, 0.58}, {1, 0.56}}, 1},
        {"statusbar", gr::statusbarGradient, {{0, 0.70}, {1, 0.90}}, 1},
        {"mediumStatusbar", gr::mediumStatusbarGradient, {{0, 0.60}, {1, 0.95}}, 1},
        {"lightStatusbar", gr::lightStatusbarGradient, {{0, 0.70}, {1, 0.95}}, 1},
        {"metalBar", gr::metalBarGradient, {{0, 0.95}, {1, 0.50}}, 1},
        {"filterbar", gr::filterbarGradient, {{0, 0.70}, {1, 0.85}}, 1},
        {"scroller", gr::scrollerGradient, {{0, 0}, {1, 0}}, 0.45},
        {"tableHeaderBorder", gr::tableHeaderBorderGradient, {{0, 0.66}, {1, 0.78}}, 1},
        {"tableHeader", gr::tableHeaderGradient, {{0, 0.96}, {0.3, 1.0}, {1, 0.93}}, 1},
        {"pressedTableHeader", gr::pressedTableHeaderGradient, {{0, 0.86}, {0.3, 0.90}, {1, 0.83}}, 1},
        {"selectedTableHeader", gr::selectedTableHeaderGradient, {{0, 0.713}, {0.3, 0.722}, {1, 0.589}}, 1},
        {"tableCorner", gr::tableCornerGradient, {{0, 1.0}, {1, 0.91}}, 1},
        {"activeSelection", gr::activeSelectionGradient, {{0, 0}, {1, 0}}, 0.1},
        {"inactiveSelection", gr::inactiveSelectionGradient, {{0, 194 / 255.0}, {1, 155 / 255.0}}, 1},
        {"imageBorder", gr::imageBorderGradient, {{0, 0.55}, {1, 0.70}}, 1},
        {"imageFill", gr::imageFillGradient, {{0, 0.90}, {1, 0.96}}, 1},
    };
    for (const auto& c : cases) {
        const QGradientStops stops = c.make().stops();
        // This must stop the test on a mismatch: the loop below uses the same index for both lists
        // and would read past the end of a shorter expectation.
        ASSERT_EQ(stops.size(), c.locationsAndRed.size()) << c.name;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            expectNear(stops[i].first, c.locationsAndRed[i].first, c.name, "location");
            expectNear(stops[i].second.redF(), c.locationsAndRed[i].second, c.name, "red");
        }
        // Red alone says little about the translucent gradients, whose red is 0 throughout; their
        // first alpha, such as 0.45 for the scroller, tells them apart.
        expectNear(stops.first().second.alphaF(), c.firstAlpha, c.name, "alpha");
    }
    // The table holds only the first alpha, so the fading end of these two gradients is checked
    // here: the scroller goes from 0.45 to 0.3, the active selection from 0.1 to 0.
    EXPECT_NEAR(gr::scrollerGradient().stops().last().second.alphaF(), 0.3, 0.002);
    EXPECT_NEAR(gr::activeSelectionGradient().stops().last().second.alphaF(), 0.0, 0.002);
    // This gradient is not grey: its last stop has red 0.589 but blue 0.759, which the red column
    // cannot show.
    EXPECT_NEAR(gr::selectedTableHeaderGradient().stops().last().second.blueF(), 0.759, 0.002);
}

// The computed gradients are read back in HSV because that is where their rules are simple. The
// final validity check relies on QColor::fromHsvF answering an invalid colour when a component
// lies outside 0 to 1.
TEST(NamedGradients, ComputedGradientsWorkInHueSaturationAndBrightness)
{
    // A grey has no saturation to reduce, so its last stop is made brighter instead, from 0.5 to
    // 0.55.
    const QLinearGradient grey = gr::labelGradientForColor(QColor::fromHsvF(0, 0, 0.5f));
    EXPECT_NEAR(grey.stops().last().second.valueF(), 0.55, 0.003);
    const QLinearGradient red = gr::labelGradientForColor(QColor::fromHsvF(0, 1, 0.8f));
    // Both sides are converted to RGB because QColor's equality also compares the colour model,
    // and an HSV colour never equals an RGB one.
    EXPECT_EQ(red.stops().first().second.toRgb(), QColor::fromHsvF(0, 1, 0.8f).toRgb());
    // For a saturated colour the last stop halves the saturation, 1 to 0.5, and keeps the
    // brightness at 0.8.
    EXPECT_NEAR(red.stops().last().second.hsvSaturationF(), 0.5, 0.003);
    EXPECT_NEAR(red.stops().last().second.valueF(), 0.8, 0.003);

    // The input has saturation 0.5 and brightness 1. Both stops come out at saturation 0.15, the
    // first slightly darker at 0.9 and the last at 1.0, while hue 0.6 and alpha 0.7 carry over.
    const QLinearGradient bar = gr::statusbarGradientForColor(QColor::fromHsvF(0.6f, 0.5f, 1, 0.7f));
    const QColor from = bar.stops().first().second;
    const QColor to = bar.stops().last().second;
    EXPECT_NEAR(from.valueF(), 0.9, 0.003);
    EXPECT_NEAR(to.valueF(), 1.0, 0.003);
    EXPECT_NEAR(from.hsvSaturationF(), 0.15, 0.003);
    EXPECT_NEAR(to.hsvSaturationF(), 0.15, 0.003);
    EXPECT_NEAR(from.hsvHueF(), 0.6, 0.003);
    EXPECT_NEAR(to.alphaF(), 0.7, 0.003);
    // A nearly black colour cannot go below brightness 0.
    EXPECT_TRUE(gr::statusbarGradientForColor(QColor::fromHsvF(0, 0, 0.05f)).stops().first().second.isValid());
}
