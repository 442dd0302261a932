/*
 * Follows a stored hot key from its text to what the desktop is asked for. The text holds modifier
 * flags and a key code joined by a hyphen; it is parsed, the code becomes an X11 key symbol, the
 * flags become an X11 modifier mask, and the pair can be written as a trigger for the portal. Each
 * step is tested alone and x11HotKeyForValue is tested as the combination. The functions work on
 * values only, so the tests need no order and no display.
 */
#include "platform/hotkeys/ZRHotKeyValue.h"
#include "platform/hotkeys/ZRPortalHotKey.h"

#include "tests/support/TestSupport.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace zr::hotkeys;

namespace {

struct HotKeyValueCase {
    const char* value;
    // When false, the flags and key code beside it are only fillers and are not compared.
    bool registers;
    std::uint32_t flags;
    int keyCode;
};

} // namespace

// The flags may fill 32 bits and the key code runs from 0 to 127. Signs, spaces, hexadecimal,
// fractions, a missing or third part and digits outside ASCII all make the text invalid.
TEST(HotKeyValue, OnlyTwoDecimalIntegersInRangeMakeAHotKey)
{
    // The limits are tested on both sides: 4294967295 is accepted, while 4294967296 must be
    // refused and not wrap to 0. The twenty-digit number would overflow even 64 bits.
    const HotKeyValueCase cases[] = {
        {"262144-46", true, 262144, 46},
        {"1048576-0", true, 1048576, 0},
        {"0-127", true, 0, 127},
        {"4294967295-1", true, 4294967295u, 1},
        {"4294967296-1", false, 0, 0},
        {"99999999999999999999-46", false, 0, 0},
        {"262144-128", false, 0, 0},
        {"262144--46", false, 0, 0},
        {"-262144-46", false, 0, 0},
        {"262144", false, 0, 0},
        {"", false, 0, 0},
        {"262144-46-1", false, 0, 0},
        {" 262144-46", false, 0, 0},
        {"262144-46 ", false, 0, 0},
        {"+262144-46", false, 0, 0},
        {"0x40000-46", false, 0, 0},
        {"262144-4.6", false, 0, 0},
        {"262144-", false, 0, 0},
        {"-46", false, 0, 0},
        {"２６２１４４-46", false, 0, 0},
    };
    for (const HotKeyValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        QString problem;
        const auto parsed = parseHotKeyValue(zr::test::u(c.value), &problem);
        // Ends the test on a mismatch, so that the dereference below never meets an empty
        // optional.
        ASSERT_EQ(parsed.has_value(), c.registers) << problem.toStdString();
        if (c.registers)
            EXPECT_EQ(*parsed, (StoredHotKey {c.flags, c.keyCode}));
        else
            EXPECT_FALSE(problem.isEmpty());
    }
}

// Code 0 is a real key, the letter a, so a missing key has to be an empty optional and can't be
// shown by zero. Code 127 passes the parser's range check but still names no key.
TEST(HotKeyValue, KeyCodesOfTheAnsiLayoutNameTheirKeys)
{
    const std::pair<int, std::uint32_t> keys[] = {
        {46, XK_m}, {0, XK_a}, {1, XK_s}, {6, XK_z}, {12, XK_q}, {29, XK_0}, {18, XK_1}, {36, XK_Return},
        {49, XK_space}, {53, XK_Escape}, {122, XK_F1}, {111, XK_F12}, {126, XK_Up}, {82, XK_KP_0},
        {50, XK_grave}, {45, XK_n},
    };
    for (const auto& [code, keysym] : keys) {
        SCOPED_TRACE(code);
        EXPECT_EQ(keysymForKeyCode(code), keysym);
    }
    // Codes of no key (10 is the ISO section key, 55 to 63 the modifiers
    // themselves, 52 unused).
    for (int code : {10, 52, 55, 56, 59, 63, 127, 128, -1})
        EXPECT_EQ(keysymForKeyCode(code), std::nullopt) << code;
}

// Each flag maps to its own X11 bit and combinations are joined. Function has no X11 counterpart
// here: it is left out of the mask and reported through the second argument, while Control beside
// it still comes through.
TEST(HotKeyValue, ModifiersMapCommandToSuperAndOptionToAltAndDropFunction)
{
    struct ModifierCase {
        std::uint32_t flags;
        std::uint16_t x11;
        bool functionDropped;
    };
    const ModifierCase cases[] = {
        {StoredControl, X11Control, false},
        {StoredCommand, X11Mod4, false},
        {StoredOption, X11Mod1, false},
        {StoredShift, X11Shift, false},
        {StoredCommand | StoredShift | StoredOption | StoredControl, X11Mod4 | X11Shift | X11Mod1 | X11Control, false},
        {StoredFunction | StoredControl, X11Control, true},
        // Caps Lock (1 << 16), the numeric pad (1 << 21), help (1 << 22) and
        // low bits do not take part.
        {(1u << 16) | (1u << 21) | (1u << 22) | 0xFFFFu, 0, false},
    };
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.flags);
        // Starts as the opposite of the expected answer, so the check fails unless the function
        // writes the result in both cases, false included.
        bool dropped = !c.functionDropped;
        EXPECT_EQ(x11ModifiersForFlags(c.flags, &dropped), c.x11);
        EXPECT_EQ(dropped, c.functionDropped);
    }
}

// Two kinds of failure give the same empty result: "262144-10" parses, since 10 is in range, but
// has no key symbol, while "262144" already fails in the parser.
TEST(HotKeyValue, TheStoredDefaultIsControlM)
{
    EXPECT_EQ(x11HotKeyForValue(defaultHotKeyValue), (X11HotKey {XK_m, X11Control}));
    EXPECT_EQ(x11HotKeyForValue(QStringLiteral("1048576-0")), (X11HotKey {XK_a, X11Mod4}));
    EXPECT_EQ(x11HotKeyForValue(QStringLiteral("262144-10")), std::nullopt) << "a code of no key";
    EXPECT_EQ(x11HotKeyForValue(QStringLiteral("262144")), std::nullopt);
}

// The order in the text is fixed as CTRL, ALT, SHIFT, LOGO, however the mask was put together, and
// the key's symbol name comes last. Without modifiers the name stands alone, with no plus sign.
TEST(HotKeyValue, ThePortalsTriggerNamesTheModifiersInItsOrderAndTheKeyByItsSymbol)
{
    struct TriggerCase {
        X11HotKey hotKey;
        const char* trigger;
    };
    // A key symbol without a name makes the whole trigger empty; a bare "CTRL+" is never the
    // answer.
    const TriggerCase cases[] = {
        {{XK_m, X11Control}, "CTRL+m"},
        {{XK_a, X11Mod4}, "LOGO+a"},
        {{XK_F5, std::uint16_t(X11Shift | X11Mod4 | X11Mod1 | X11Control)}, "CTRL+ALT+SHIFT+LOGO+F5"},
        {{XK_space, 0}, "space"},
        {{XK_bracketleft, X11Mod1}, "ALT+bracketleft"},
        // Caps Lock and Num Lock are no part of a trigger.
        {{XK_q, std::uint16_t(X11Lock | X11Mod2 | X11Control)}, "CTRL+q"},
        // A key symbol without a name.
        {{0x1fffffffu, X11Control}, ""},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.trigger);
        EXPECT_EQ(portalTriggerForHotKey(c.hotKey), QString::fromLatin1(c.trigger));
    }
    // The stored default, as the companion asks for it.
    EXPECT_EQ(portalTriggerForHotKey(*x11HotKeyForValue(defaultHotKeyValue)), QStringLiteral("CTRL+m"));
}
