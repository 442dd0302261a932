/*
 * Turns raw key presses and releases into one signal, Control pressed twice in quick succession.
 * ModifierTracker remembers which keys are down and tells modifier changes from other key changes;
 * its flags() gives the held modifiers in the encoding DoubleControlGesture::modifiersChanged
 * counts in. keysChanged breaks a running count, so Control used in a key combination does not add
 * up to the gesture.
 */
#include "platform/hotkeys/ZRDoubleControlGesture.h"

#include "platform/hotkeys/ZRHotKeyValue.h"

#include <X11/keysym.h>

namespace zr::hotkeys {

double gestureWindowSeconds(double doubleClickSeconds)
{
    // The negated comparison also catches NaN, which then gives 0.5 as well.
    if (doubleClickSeconds > 3 || !(doubleClickSeconds > 0))
        return 0.5;
    return doubleClickSeconds;
}

bool DoubleControlGesture::modifiersChanged(double timeSeconds, std::uint32_t flags)
{
    const double previous = m_lastTime;
    m_lastTime = timeSeconds;
    // The window limits the gap since the previous change, not the whole gesture: with 0.5,
    // changes at 0, 0.4 and 0.8 seconds still count together.
    if (timeSeconds > previous + m_window && m_state != 0)
        m_state = 0;

    std::uint64_t n = m_state;
    // An odd count means held, an even one released. Control down, up, down gives 1, 2, 3 and
    // fires on the second press; other flags restart the count at 1.
    if ((n % 2 == 1 && flags == 0) || (n % 2 == 0 && n >= 2 && flags == m_hotModifiers)) {
        ++n;
    } else if (flags != 0) {
        m_hotModifiers = flags;
        n = 1;
    } else {
        m_hotModifiers = 0;
        n = 0;
    }
    m_state = n;

    if (m_enabled && n == 3 && m_hotModifiers == StoredControl) {
        m_state = 0;
        return true;
    }
    return false;
}

void DoubleControlGesture::keysChanged()
{
    if (m_hotModifiers != 0)
        m_state = 0;
}

bool ModifierTracker::isModifier(std::uint32_t keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level5_Shift:
    case XK_Mode_switch:
        return true;
    default:
        return false;
    }
}

std::uint32_t ModifierTracker::flagOf(std::uint32_t keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return StoredShift;
    case XK_Control_L:
    case XK_Control_R:
        return StoredControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return StoredOption;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return StoredCommand;
    default:
        return 0;
    }
}

ModifierTracker::Change ModifierTracker::press(std::uint32_t keycode, std::uint32_t keysym)
{
    if (isModifier(keysym)) {
        if (m_modifierKeys.contains(keycode))
            return Change::None;
        m_modifierKeys.insert(keycode);
        m_heldFlagsByKey[keycode & 0xFF] = flagOf(keysym);
        return Change::Modifiers;
    }
    if (m_otherKeys.contains(keycode))
        return Change::None;
    m_otherKeys.insert(keycode);
    return Change::Keys;
}

ModifierTracker::Change ModifierTracker::release(std::uint32_t keycode, std::uint32_t keysym)
{
    // Found by key code alone, since the symbol may differ between press and release.
    if (m_modifierKeys.remove(keycode)) {
        m_heldFlagsByKey[keycode & 0xFF] = 0;
        return Change::Modifiers;
    }
    if (m_otherKeys.remove(keycode))
        return Change::Keys;
    // A release of a key pressed before we listened: it still counts as a
    // key event, so a combination being counted is broken.
    return isModifier(keysym) ? Change::None : Change::Keys;
}

std::uint32_t ModifierTracker::flags() const
{
    if (!m_otherKeys.isEmpty())
        return 0;
    std::uint32_t flags = 0;
    // Each key adds its own bits, so with both Controls held, releasing one leaves StoredControl
    // set.
    for (std::uint32_t keycode : m_modifierKeys)
        flags |= m_heldFlagsByKey[keycode & 0xFF];
    return flags;
}

} // namespace zr::hotkeys
