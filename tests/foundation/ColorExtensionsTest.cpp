/*
 * Runs the colour helpers over tables of inputs and compares the results with worked values.
 * Adjusted colours are read back as HSV and checked within a small tolerance, with rows that push
 * saturation or brightness past either end of the 0 to 1 range. The fixed view colours and the
 * label colours are compared with written components instead. An invalid QColor stands for no
 * colour, both as an input and as the answer for an unknown label.
 */
#include "ZRFoundation/foundation/ColorExtensions.h"

#include <gtest/gtest.h>

namespace {

// One table row. The four floats are what the result must read as in HSV, not amounts to apply to
// input; name only goes into failure messages.
struct Shade {
    const char* name;
    QColor input;
    // Expected hue (-1 for grey), saturation, brightness and alpha of the result.
    float hue, saturation, brightness, alpha;
};

// toHsv returns a colour already held as HSV unchanged, so hue and saturation can be checked even
// at brightness 0. A black held as RGB would have lost both, and the near black row would fail.
void expectShade(const QColor& result, const Shade& c)
{
    // A failed ASSERT leaves only this helper: the component checks are skipped, while the
    // caller's loop goes on to its next row.
    ASSERT_TRUE(result.isValid()) << c.name;
    const QColor hsv = result.toHsv();
    // Qt reports a colour without hue as hue -1. That is a marker and not a measured value, hence
    // the exact comparison.
    if (c.hue < 0)
        EXPECT_EQ(hsv.hsvHueF(), -1.0f) << c.name << ": a grey stays without hue";
    else
        EXPECT_NEAR(hsv.hsvHueF(), c.hue, 0.002) << c.name;
    EXPECT_NEAR(hsv.hsvSaturationF(), c.saturation, 0.002) << c.name;
    EXPECT_NEAR(hsv.valueF(), c.brightness, 0.002) << c.name;
    EXPECT_NEAR(hsv.alphaF(), c.alpha, 0.002) << c.name;
}

} // namespace

TEST(ColorExtensions, DarkerColorAddsSaturationOnlyToColoursAndLowersBrightness)
{
    // The step is 0.12 more saturation and 0.1 less brightness: teal goes from 0.5 and 0.5 to 0.62
    // and 0.4. Near black would reach 0.05 - 0.1 = -0.05 and is held at 0.
    const Shade cases[] = {
        {"teal", QColor::fromHsvF(0.5f, 0.5f, 0.5f), 0.5f, 0.62f, 0.4f, 1.0f},
        {"pure red saturates at 1", QColor(255, 0, 0), 0.0f, 1.0f, 0.9f, 1.0f},
        {"grey gains no saturation", QColor::fromRgbF(0.5f, 0.5f, 0.5f), -1.0f, 0.0f, 0.4f, 1.0f},
        {"near black stops at 0", QColor::fromHsvF(0.25f, 0.3f, 0.05f), 0.25f, 0.42f, 0.0f, 1.0f},
        {"alpha is kept", QColor::fromHsvF(0.75f, 0.2f, 0.8f, 0.25f), 0.75f, 0.32f, 0.7f, 0.25f},
    };
    for (const Shade& c : cases)
        expectShade(zr::darkerColor(c.input), c);
}

TEST(ColorExtensions, SlightlyLighterColorLowersSaturationAndRaisesBrightness)
{
    // The step is 0.04 less saturation and 0.08 more brightness, so teal ends at 0.46 and 0.58.
    // The bright colour would reach 0.95 + 0.08 = 1.03 and is held at 1. The pale one drops to
    // saturation 0 but must keep its hue of 0.1.
    const Shade cases[] = {
        {"teal", QColor::fromHsvF(0.5f, 0.5f, 0.5f), 0.5f, 0.46f, 0.58f, 1.0f},
        {"white stays at full brightness", QColor(Qt::white), -1.0f, 0.0f, 1.0f, 1.0f},
        {"pale colour stops at saturation 0", QColor::fromHsvF(0.1f, 0.02f, 0.6f), 0.1f, 0.0f, 0.68f, 1.0f},
        {"bright colour stops at brightness 1", QColor::fromHsvF(0.6f, 0.9f, 0.95f, 0.5f), 0.6f, 0.86f, 1.0f, 0.5f},
    };
    for (const Shade& c : cases)
        expectShade(zr::slightlyLighterColor(c.input), c);
}

TEST(ColorExtensions, InvalidColourComesBackUnchanged)
{
    EXPECT_FALSE(zr::darkerColor(QColor()).isValid());
    EXPECT_FALSE(zr::slightlyLighterColor(QColor()).isValid());
}

TEST(ColorExtensions, ViewColoursHaveTheirComponents)
{
    struct Named {
        const char* name;
        QColor color;
        float red, green, blue, alpha;
    };
    const Named cases[] = {
        {"accent", zr::accentedHighlightColor(), 0.0f, 0.467f, 0.765f, 1.0f},
        {"active table", zr::activeTableViewColor(), 29 / 255.0f, 103 / 255.0f, 216 / 255.0f, 1.0f},
        {"divider text", zr::activeTableViewDividerTextColor(), 103 / 255.0f, 115 / 255.0f, 127 / 255.0f, 1.0f},
        {"dark grey icon", zr::darkGrayIconColor(), 0.27f, 0.27f, 0.27f, 1.0f},
        {"dark grey text", zr::darkGrayTextColor(), 0.2f, 0.2f, 0.2f, 1.0f},
        {"extra dark grey text", zr::extraDarkGrayTextColor(), 0.1f, 0.1f, 0.1f, 1.0f},
        {"grey text", zr::grayTextColor(), 0.5f, 0.5f, 0.5f, 1.0f},
        {"light grey text", zr::lightGrayTextColor(), 0.608f, 0.608f, 0.608f, 1.0f},
        {"badge", zr::tableViewBatchColor(), 0.0f, 0.0f, 0.0f, 0.15f},
        {"badge on selection", zr::tableViewBatchHighlightedColor(), 1.0f, 1.0f, 1.0f, 0.1f},
        {"table border", zr::tableViewBorderColor(), 0.827f, 0.827f, 0.827f, 1.0f},
        {"drop", zr::tableViewDropColor(), 88 / 255.0f, 101 / 255.0f, 120 / 255.0f, 1.0f},
        {"inactive selection", zr::tableViewInactiveSelectionColor(), 0.7f, 0.7f, 0.7f, 1.0f},
        {"view background", zr::viewBackgroundColor(), 0.85f, 0.85f, 0.85f, 1.0f},
        {"note editor", zr::noteEditorBackgroundColor(), 1.0f, 0.918f, 0.502f, 1.0f},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is about half an 8-bit step (1/255 is roughly 0.0039), so a component
        // rounded to 8 bits still passes.
        EXPECT_NEAR(c.color.redF(), c.red, 0.002);
        EXPECT_NEAR(c.color.greenF(), c.green, 0.002);
        EXPECT_NEAR(c.color.blueF(), c.blue, 0.002);
        EXPECT_NEAR(c.color.alphaF(), c.alpha, 0.002);
    }
}

TEST(ColorExtensions, EachLabelHasItsColourAndOthersNone)
{
    // Label n is at index n - 1. A further label needs a new entry here, a higher bound in the
    // first loop, and 8 taken out of the list of unknown labels.
    const QColor expected[] = {QColor(255, 0, 0), QColor(255, 120, 0), QColor(255, 201, 0), QColor(0, 206, 0),
        QColor(0, 144, 255), QColor(252, 105, 255), QColor(177, 177, 177)};
    for (qint64 label = 1; label <= 7; ++label)
        EXPECT_EQ(zr::colorForLabel(label).rgba(), expected[label - 1].rgba()) << label;
    // The unknown labels sit just outside both ends of 1 to 7, plus a negative one and one too
    // large for 32 bits.
    for (qint64 label : {qint64(0), qint64(-1), qint64(8), qint64(1) << 40})
        EXPECT_FALSE(zr::colorForLabel(label).isValid()) << label;
}

TEST(ColorExtensions, LighterTakesSaturationAndAddsBrightness)
{
    struct Case {
        QColor from;
        float saturation;
        float value;
    };
    // The step is 0.12 less saturation and 0.15 more brightness. The last row goes from 0.5 to
    // 0.38, and from 0.9 to 1.05, which is capped at 1.
    const Case cases[] = {
        {QColor::fromHsvF(0.0f, 1.0f, 1.0f), 0.88f, 1.0f}, // capped brightness
        {QColor::fromHsvF(0.5f, 0.1f, 0.5f), 0.0f, 0.65f}, // floored saturation
        {QColor::fromHsvF(0.25f, 0.5f, 0.9f), 0.38f, 1.0f},
    };
    for (const Case& c : cases) {
        const QColor lighter = zr::lighterColor(c.from);
        EXPECT_NEAR(lighter.hsvSaturationF(), c.saturation, 0.005) << c.from.name().toStdString();
        EXPECT_NEAR(lighter.valueF(), c.value, 0.005) << c.from.name().toStdString();
        EXPECT_EQ(lighter.alpha(), c.from.alpha());
    }
    EXPECT_FALSE(zr::lighterColor(QColor()).isValid());
}
