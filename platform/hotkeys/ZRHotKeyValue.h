#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The stored hot key ("<modifier flags>-<key code>") and what it means on X11.
//
// The value is written by the host with the key codes of the ANSI keyboard
// layout the settings were first made on, and it reaches other computers by
// sync; so the key code is translated to a key symbol, which every layout and
// keyboard on this side turns into its own key code.
namespace zr::hotkeys {

// Modifier flags in the stored value's encoding.
enum StoredModifier : std::uint32_t {
    StoredShift = 1u << 17,
    StoredControl = 1u << 18,
    StoredOption = 1u << 19,
    StoredCommand = 1u << 20,
    StoredFunction = 1u << 23,
};

// X11 modifier masks (the core protocol's key-button masks).
enum X11Modifier : std::uint16_t {
    X11Shift = 1u << 0,
    X11Lock = 1u << 1,
    X11Control = 1u << 2,
    X11Mod1 = 1u << 3, // Alt
    X11Mod2 = 1u << 4, // Num Lock on most keyboards
    X11Mod4 = 1u << 6, // Super
};

struct StoredHotKey {
    std::uint32_t modifierFlags = 0;
    int keyCode = 0;
    bool operator==(const StoredHotKey&) const = default;
};

inline const QString defaultHotKeyValue = QStringLiteral("262144-46");
inline constexpr int maximumKeyCode = 127;

// Two decimal integers joined by "-": the flags a 32-bit value, the key code
// 0 to maximumKeyCode. Anything else (signs, spaces, more parts, overlong
// digits) is nothing; `problem`, when given, then says why.
std::optional<StoredHotKey> parseHotKeyValue(const QString& value, QString* problem = nullptr);

// The key symbol of a key code of the ANSI layout (46 is "m"); letters give
// their lower-case symbols. Nothing for codes that name no key there.
std::optional<std::uint32_t> keysymForKeyCode(int keyCode);

// Command becomes Super, Option Alt, Control and Shift themselves; Function
// has no X11 counterpart and is dropped (`functionDropped` says so); every
// other bit is dropped.
std::uint16_t x11ModifiersForFlags(std::uint32_t flags, bool* functionDropped = nullptr);

// The hot key as it is grabbed: a key symbol and X11 modifiers.
struct X11HotKey {
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;
    bool operator==(const X11HotKey&) const = default;
};

// The stored value made ready to grab; nothing, logged with the reason, for a
// value that registers no hot key.
std::optional<X11HotKey> x11HotKeyForValue(const QString& value);

} // namespace zr::hotkeys
