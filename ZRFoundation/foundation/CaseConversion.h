#pragma once

#include <QString>

namespace zr {

// The first letter of the text's matching key (canonicalStringValue), upper
// cased, passing over a leading "the " when the key is longer than 4
// characters: "The Lancet" gives "L", "Élan" "E", "the" "T". A text whose key
// is empty gives "•". Used as the index letter of titles and as the initials of
// given names.
QString capitalizedFirstLetter(const QString& text);

// The text with its first character upper-cased, the rest unchanged; the
// empty text stays empty.
QString stringByMakingSentenceCase(const QString& text);

// The text with "." appended unless it already ends with one.
QString stringByEndingWithPeriod(const QString& text);

// Whether the text has an upper-case letter and no lower-case one.
bool isAllUpperCase(const QString& text);

// The text in title case: the first letter of every word in lower case
// upper-cased; a word with a capital of its own ("iPhone", "DNA") stays as it
// is. A text all in upper case is lowered first, so "SOLAR CELL" gives
// "Solar Cell".
QString stringByMakingTitleCase(const QString& text);

} // namespace zr
