#pragma once

#include <QString>

namespace zr::platform {

// The text with its HTML character references replaced by their characters:
// named ones of the HTML 4 table ("&eacute;", "&amp;"; the ";" is required)
// and numeric ones ("&#233;", "&#xE9;"). A reference that names no character,
// a number beyond Unicode, a surrogate or NUL, and a bare "&" stay as written.
QString stringByDecodingHTMLCharacterReferences(const QString& text);

} // namespace zr::platform
