#pragma once

#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

// hasContent for display and styled text, alongside the overloads for texts and
// containers in StringExtensions.h.
namespace zr {

// Whether the text has at least one character.
inline bool hasContent(const ZRAttributedString& text)
{
    return text.length() > 0;
}

inline bool hasContent(const ZRMutableStyledString& text)
{
    return text.length() > 0;
}

} // namespace zr
