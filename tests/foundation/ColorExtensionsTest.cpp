#include "ZRFoundation/foundation/ColorExtensions.h"

#include <gtest/gtest.h>

namespace {

struct Shade {
    const char* name;
    QColor input;
    // Expected hue (-1 for grey), saturation, brightness and alpha of the result.
    float hue, saturation, brightness, alpha;
};

void expectShade(const QColor& result, const Shade& c)
{
    ASSERT_TRUE(result.isValid()) << c.name;
    const QColor hsv = result.toHsv();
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
