#pragma once

#include <QString>

namespace zr {

// The English name of a language code: "de", "deu" and "de_CH" give "German",
// "en-US" "English"; the legacy bibliographic codes "ger", "dut" and "chi" (any
// case) give "German", "Dutch" and "Chinese". A text that names no known
// language (an empty text, a name already spelled out, an unknown code) is
// answered unchanged.
QString standardizedLanguage(const QString& text);

} // namespace zr
