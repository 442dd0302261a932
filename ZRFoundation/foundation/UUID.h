#pragma once

#include <QString>

namespace zr {

// A new random (version 4) UUID as 36 characters: upper-case hexadecimal digits
// in groups of 8-4-4-4-12 joined by "-".
QString uuid();

// A new UUID whose text sorts in the order the process made them (version 7:
// the time in milliseconds, a counter within the millisecond, then random
// bits), in the same form. A store names its new rows with it: an index of
// such keys takes each new one at its end instead of at a random place,
// where each insert touched, and journalled, another page of the index.
// Never for secrets: its first half tells when it was made.
QString timeOrderedUUID();

// Whether the text is a UUID in that form (hexadecimal digits of either case).
bool isUUID(const QString& text);

} // namespace zr
