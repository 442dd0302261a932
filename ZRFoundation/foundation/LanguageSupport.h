#pragma once

#include <QString>

namespace zr {

// The English name of a language code: "de", "deu" and "de_CH" give "German",
// "en-US" "English"; the legacy bibliographic codes "ger", "dut" and "chi" (any
// case) give "German", "Dutch" and "Chinese". A text that names no known
// language (an empty text, a name already spelled out, an unknown code) is
// answered unchanged.
QString standardizedLanguage(const QString& text);

// The ISO 639 code services take for a language: the text's canonical
// lower-case form when that has at most three characters ("FR" gives "fr");
// otherwise the two-letter code of the language the text names in English,
// compared without case and diacritics ("French" gives "fr"), and "en" for a
// name the ISO language table lacks.
QString isoLanguageCode(const QString& text);

} // namespace zr
