#pragma once

#include <QString>

// User-visible texts are looked up with their English text as the key, so a
// text without a translation shows as its key.
namespace zr::ui {

QString localized(const char* englishText);

} // namespace zr::ui
