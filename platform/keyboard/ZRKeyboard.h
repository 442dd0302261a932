#pragma once

#include <QString>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

// Key presses as the handlers speak of them: virtual key codes of the mac
// keyboard (0 the A key, 36 Return, 123/124/126 the left, right and up arrows)
// with the event flag bits below, mapped onto the physical keys of a PC
// keyboard by a fixed table. Command means Control on X11.
namespace zr::keys {

inline constexpr quint16 noKey = 0xFFFF;
inline constexpr quint64 commandFlag = 0x100000;
inline constexpr quint64 shiftFlag = 0x20000;
inline constexpr quint64 controlFlag = 0x40000;
inline constexpr quint64 optionFlag = 0x80000;

inline constexpr quint16 returnKey = 36;
inline constexpr quint16 leftArrowKey = 123;
inline constexpr quint16 rightArrowKey = 124;
inline constexpr quint16 upArrowKey = 126;

// The Linux input code (evdev) of the physical key at a virtual key code's
// place; none for codes without a PC key. The X key code is this plus 8.
std::optional<quint16> evdevCodeForKeyCode(quint16 keyCode);
// The virtual key code of an ASCII letter's key on the US layout (by which
// toolkits match shortcuts on layouts that type other letters there).
std::optional<quint16> usKeyCodeForLetter(char16_t letter);

} // namespace zr::keys

// What each key types with no modifier key held (the keypad with Num Lock
// on), as the first UTF-16 unit of its text; 0 for a key that types nothing.
using ZRKeyCharacters = std::array<char16_t, 128>;

// Where the current keyboard layout is read.
class ZRKeyboardLayoutSource {
public:
    virtual ~ZRKeyboardLayoutSource();
    // The characters of the virtual key codes 0 to 127 on the layout; none
    // when no layout can be read now (logged).
    virtual std::optional<ZRKeyCharacters> read() = 0;

    // The layout of the X display's core keyboard in its current group.
    static std::shared_ptr<ZRKeyboardLayoutSource> x11();
    // A layout compiled from XKB names ("de", "fr", "us" with a variant).
    static std::shared_ptr<ZRKeyboardLayoutSource> fromNames(const QString& layout, const QString& variant = {});
};

// The table from a character to the virtual key code that types it: built
// once, under a lock, on first use from its layout source, and kept (a layout
// switched later is not seen). While the source reads no layout the table
// stays unbuilt and each look-up tries again.
class ZRKeyCodeTable {
public:
    explicit ZRKeyCodeTable(std::shared_ptr<ZRKeyboardLayoutSource> source);

    // The key code typing the character: among keys typing the same character
    // the highest code; noKey for the character 0, a character no key types, or
    // while no layout reads.
    quint16 keyCodeForCharacter(char16_t character);
    bool isBuilt() const;

    // The table of the X display's layout.
    static ZRKeyCodeTable& shared();

private:
    const std::shared_ptr<ZRKeyboardLayoutSource> m_source;
    mutable std::mutex m_mutex;
    bool m_built = false;
    std::array<quint16, 0x10000> m_codes{};
};

// The process-wide look-up of the handlers.
quint16 keyCodeForCharacter(char16_t character);

// Posts key presses to the window that has the keyboard focus.
class ZRKeyPoster {
public:
    virtual ~ZRKeyPoster();
    // Whether presses can be posted at all here; the reason when not.
    virtual bool isAvailable(QString* reason) const = 0;
    // A press and release of the key with the modifier keys of the flags held.
    virtual bool post(quint16 keyCode, quint64 flags) = 0;

    // XTest on the X display (no presses under Wayland).
    static std::shared_ptr<ZRKeyPoster> xtest();
};
