/*
 * Translates Qt's modifier set into the stored bit layout and answers which keys are held, asking
 * the keyboard anew on each query.
 */
#include "platform/ui/ZRModifierState.h"

#include <QGuiApplication>

namespace zr::ui {

std::uint32_t modifierFlags(Qt::KeyboardModifiers modifiers)
{
    // Shift with Alt gives bits 17 and 19, 0x20000 | 0x80000 = 0xA0000; modifiers not tested here,
    // such as the keypad's, add nothing.
    std::uint32_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ZRModifierShift;
    if (modifiers & Qt::ControlModifier)
        flags |= ZRModifierControl;
    if (modifiers & Qt::AltModifier)
        flags |= ZRModifierOption;
    if (modifiers & Qt::MetaModifier)
        flags |= ZRModifierCommand;
    return flags;
}

Qt::KeyboardModifiers currentModifiers()
{
    // Asks the window system directly, so the answer does not wait for pending key events to be
    // handled.
    return QGuiApplication::queryKeyboardModifiers();
}

bool shiftKeyDown()
{
    return currentModifiers().testFlag(Qt::ShiftModifier);
}

bool optionKeyDown()
{
    return currentModifiers().testFlag(Qt::AltModifier);
}

bool commandKeyDown()
{
    return currentModifiers().testFlag(Qt::MetaModifier);
}

} // namespace zr::ui
