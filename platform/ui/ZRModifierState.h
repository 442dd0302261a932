#pragma once

#include <Qt>

#include <cstdint>

// The modifier keys as the drawing and event code of the views asks for them.
// Option is the Alt key and Command the Super (Meta in Qt) key, as the hot keys
// of the companion map them.
namespace zr::ui {

// Modifier flags in the bit positions stored settings and hot keys use.
enum ZRModifierFlag : std::uint32_t {
    ZRModifierShift = 1u << 17,
    ZRModifierControl = 1u << 18,
    ZRModifierOption = 1u << 19,
    ZRModifierCommand = 1u << 20,
};

std::uint32_t modifierFlags(Qt::KeyboardModifiers modifiers);

// The keys held down at the moment of the call.
Qt::KeyboardModifiers currentModifiers();
bool shiftKeyDown();
bool optionKeyDown();
bool commandKeyDown();

} // namespace zr::ui
