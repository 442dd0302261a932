/*
 * Translates a stored hot key text into the key symbol and modifier mask X11 uses.
 * x11HotKeyForValue runs the whole path: parseHotKeyValue splits and checks the text,
 * keysymForKeyCode looks up the key, and x11ModifiersForFlags maps the flag bits. The default
 * "262144-46" becomes 1 << 18 and 46, and so XK_m with X11Control. The functions keep no state; a
 * value that fails at either of the first two steps gives nothing and a logged warning.
 */
#include "platform/hotkeys/ZRHotKeyValue.h"

#include "platform/core/ZRLog.h"

#include <X11/keysym.h>

namespace zr::hotkeys {

namespace {

// Reads plain ASCII digits only, so signs, spaces and other scripts' digits are refused. Leading
// zeros pass within the ten characters ("0046" is 46). `out` is written only on success.
bool parseDecimal(const QString& text, std::uint64_t maximum, std::uint64_t* out)
{
    // Ten digits hold every 32-bit value; longer texts are refused before
    // they can overflow.
    if (text.isEmpty() || text.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 is refused here when the maximum is
    // 0xFFFFFFFF.
    if (value > maximum)
        return false;
    *out = value;
    return true;
}

struct KeyCodeSymbol {
    int keyCode;
    std::uint32_t keysym;
};

// The ANSI layout's key codes, as stored values name them.
constexpr KeyCodeSymbol ansiKeys[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x},
    {8, XK_c}, {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r},
    {16, XK_y}, {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6},
    {23, XK_5}, {24, XK_equal}, {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0},
    {30, XK_bracketright}, {31, XK_o}, {32, XK_u}, {33, XK_bracketleft}, {34, XK_i}, {35, XK_p},
    {36, XK_Return}, {37, XK_l}, {38, XK_j}, {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon},
    {42, XK_backslash}, {43, XK_comma}, {44, XK_slash}, {45, XK_n}, {46, XK_m}, {47, XK_period},
    {48, XK_Tab}, {49, XK_space}, {50, XK_grave}, {51, XK_BackSpace}, {53, XK_Escape},
    {64, XK_F17}, {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add}, {71, XK_Clear},
    {75, XK_KP_Divide}, {76, XK_KP_Enter}, {78, XK_KP_Subtract}, {79, XK_F18}, {80, XK_F19},
    {81, XK_KP_Equal}, {82, XK_KP_0}, {83, XK_KP_1}, {84, XK_KP_2}, {85, XK_KP_3}, {86, XK_KP_4},
    {87, XK_KP_5}, {88, XK_KP_6}, {89, XK_KP_7}, {90, XK_F20}, {91, XK_KP_8}, {92, XK_KP_9},
    {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11},
    {105, XK_F13}, {106, XK_F16}, {107, XK_F14}, {109, XK_F10}, {111, XK_F12}, {113, XK_F15},
    {114, XK_Insert}, {115, XK_Home}, {116, XK_Prior}, {117, XK_Delete}, {118, XK_F4},
    {119, XK_End}, {120, XK_F2}, {121, XK_Next}, {122, XK_F1}, {123, XK_Left}, {124, XK_Right},
    {125, XK_Down}, {126, XK_Up},
};

} // namespace

std::optional<StoredHotKey> parseHotKeyValue(const QString& value, QString* problem)
{
    auto refuse = [&](const QString& why) -> std::optional<StoredHotKey> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    // Empty parts are kept by the split, so "-46" yields two parts and fails on its empty flags,
    // while "1--46" yields three and fails on the count.
    const QStringList parts = value.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return refuse(QStringLiteral("not two parts joined by '-'"));
    std::uint64_t flags = 0;
    std::uint64_t keyCode = 0;
    if (!parseDecimal(parts[0], 0xFFFFFFFFull, &flags))
        return refuse(QStringLiteral("the modifier flags are not a decimal 32-bit value"));
    if (!parseDecimal(parts[1], static_cast<std::uint64_t>(maximumKeyCode), &keyCode))
        return refuse(QStringLiteral("the key code is not a decimal from 0 to %1").arg(maximumKeyCode));
    return StoredHotKey {static_cast<std::uint32_t>(flags), static_cast<int>(keyCode)};
}

std::optional<std::uint32_t> keysymForKeyCode(int keyCode)
{
    // The table has gaps: codes such as 10 and 52 are within the parser's range but match no
    // entry.
    for (const KeyCodeSymbol& key : ansiKeys) {
        if (key.keyCode == keyCode)
            return key.keysym;
    }
    return std::nullopt;
}

std::uint16_t x11ModifiersForFlags(std::uint32_t flags, bool* functionDropped)
{
    // Bits add up independently: 786432 is Control plus Option and gives X11Control | X11Mod1,
    // which is 12. Flags of 0 are valid and give a key without modifiers.
    std::uint16_t modifiers = 0;
    if (flags & StoredShift)
        modifiers |= X11Shift;
    if (flags & StoredControl)
        modifiers |= X11Control;
    if (flags & StoredOption)
        modifiers |= X11Mod1;
    if (flags & StoredCommand)
        modifiers |= X11Mod4;
    // Written in both cases, so the caller's variable is also set to false.
    if (functionDropped)
        *functionDropped = (flags & StoredFunction) != 0;
    return modifiers;
}

std::optional<X11HotKey> x11HotKeyForValue(const QString& value)
{
    QString problem;
    const std::optional<StoredHotKey> stored = parseHotKeyValue(value, &problem);
    if (!stored) {
        // The value may have any length here, hence the cut to 64 characters. Both texts go in
        // through one arg call; chained calls would let a "%2" inside the value take the reason's
        // place.
        ZRLogWarning(QStringLiteral("hot key \"%1\" registers nothing: %2").arg(value.left(64), problem));
        return std::nullopt;
    }
    const std::optional<std::uint32_t> keysym = keysymForKeyCode(stored->keyCode);
    if (!keysym) {
        ZRLogWarning(QStringLiteral("hot key \"%1\" registers nothing: key code %2 names no key")
                         .arg(value)
                         .arg(stored->keyCode));
        return std::nullopt;
    }
    bool functionDropped = false;
    const std::uint16_t modifiers = x11ModifiersForFlags(stored->modifierFlags, &functionDropped);
    // Dropping Function does not refuse the hot key: "8388608-122" still yields F1, without
    // modifiers.
    if (functionDropped)
        ZRLogInfo(QStringLiteral("hot key \"%1\": the Function modifier has no counterpart here and is ignored")
                      .arg(value));
    return X11HotKey {*keysym, modifiers};
}

} // namespace zr::hotkeys
