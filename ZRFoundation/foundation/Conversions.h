#pragma once

#include <QString>

// The matching key of a text: the form in which names, titles and keywords are
// stored for lookups and compared, so that texts which differ only in case,
// accents, character width, punctuation or spacing find each other.
namespace zr {

// The matching form of `text`, built in this order:
// - compatibility decomposition (NFKD): full-width and other compatibility
//   forms become their plain letters and digits, ligatures are spelled out;
//   with `lowerCase`, full case folding as well ("Straße" → "strasse");
// - diacritics folded: combining marks are dropped, and the letters with a
//   stroke that Unicode does not decompose (ø, ł, đ, ħ, ŧ, ƀ, ɨ) lose it;
// - "&" is written " and ";
// - white space of any kind (tabs, line ends, no-break and other wide spaces)
//   becomes a blank;
// - excluded characters are dropped, so that an elided or quoted word still
//   matches its plain spelling ("O'Brien" matches "OBrien"): apostrophes,
//   quotation marks of every kind, backticks, and invisible format and control
//   characters (soft hyphens, zero-width joiners);
// - replaced characters become blanks, so that the parts they join stay
//   separate words ("Jean-Paul" matches "Jean Paul", "J.R.R." matches "J R R"):
//   every other punctuation character (full stops, hyphens and dashes, commas,
//   colons, brackets, slashes, "!", "?", "#", "@"...). Symbols ("+", "$", "©")
//   are kept;
// - runs of blanks are collapsed and the ends trimmed; the result is composed
//   again (NFC).
// A null text gives a null text.
QString canonicalStringValueLowerCase(const QString& text, bool lowerCase);

// canonicalStringValueLowerCase(text, true): the key stored in the
// canonical_name and canonical_title columns.
QString canonicalStringValue(const QString& text);

// The text written in ASCII: other scripts transliterated into Latin letters,
// then every Latin letter, digit and sign given its nearest ASCII spelling
// ("Ærø" → "AEro", "Ελλάδα" → "Ellada", "“Zitat”" → "\"Zitat\""); characters with
// no spelling are kept as they are. A null text gives a null text.
QString asciiString(const QString& text);

// The stored form of a rule's text: each apostrophe and double quotation mark
// gets a backslash before it, and each semicolon becomes a space (in that
// order). This is no SQL escape: rule values are always bound; the form is
// kept because rules already stored and synced carry it.
QString sqlEscapedString(const QString& text);

// Undoes sqlEscapedString as far as it can: a backslash before an apostrophe
// or a double quotation mark goes; a semicolon turned into a space stays a
// space.
QString sqlUnescapedString(const QString& text);

} // namespace zr
