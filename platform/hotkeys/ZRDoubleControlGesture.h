#pragma once

#include <QList>
#include <QSet>

#include <utility>

#include <cstdint>

// Calling the companion by pressing Control twice: a counter of modifier
// transitions fed with every change of the held modifiers.
namespace zr::hotkeys {

// The time window of the gesture, in seconds, from the desktop's double-click
// interval: 0.5 when that is above 3 seconds or not above 0.
double gestureWindowSeconds(double doubleClickSeconds);

class DoubleControlGesture {
public:
    // One change of the held modifiers at `timeSeconds`; `flags` are the held
    // modifiers in the stored encoding, 0 when none or while a key that is no
    // modifier is held. Answers true when the gesture fires (its count then
    // starts again).
    bool modifiersChanged(double timeSeconds, std::uint32_t flags);
    // A key that is no modifier went down or up: a combination being counted
    // is broken.
    void keysChanged();
    // A hot key fired: the count starts again.
    void reset() { m_state = 0; }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setWindowSeconds(double seconds) { m_window = seconds; }

    std::uint32_t hotModifiers() const { return m_hotModifiers; }
    std::uint64_t state() const { return m_state; }

private:
    std::uint32_t m_hotModifiers = 0;
    std::uint64_t m_state = 0;
    double m_lastTime = 0;
    double m_window = 0.5;
    bool m_enabled = false;
};

// Which modifiers are held, from the presses and releases of key symbols (raw
// key events carry no modifier state). Caps Lock, Num Lock and the level
// shifts are modifiers that count as no flag.
class ModifierTracker {
public:
    enum class Change { None, Modifiers, Keys };
    // Answers what the event changed: the held modifiers, the held other keys,
    // or nothing (a repeated press of a held key).
    Change press(std::uint32_t keycode, std::uint32_t keysym);
    Change release(std::uint32_t keycode, std::uint32_t keysym);
    // The held modifiers in the stored encoding; 0 while another key is held.
    std::uint32_t flags() const;

    static bool isModifier(std::uint32_t keysym);
    static std::uint32_t flagOf(std::uint32_t keysym);

private:
    QSet<std::uint32_t> m_modifierKeys;
    std::uint32_t m_heldFlagsByKey[256] = {};
    QSet<std::uint32_t> m_otherKeys;
};

} // namespace zr::hotkeys
