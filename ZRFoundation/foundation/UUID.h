#pragma once

#include <QString>

namespace zr {

// A new random (version 4) UUID as 36 characters: upper-case hexadecimal digits
// in groups of 8-4-4-4-12 joined by "-".
QString uuid();

// Whether the text is a UUID in that form (hexadecimal digits of either case).
bool isUUID(const QString& text);

} // namespace zr
