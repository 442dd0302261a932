#pragma once

#include "ZRFoundation/foundation/ZRCharacterSet.h"

#include <QString>

// Texts made cleaner or shorter: trimming, removing and keeping characters.
namespace zr {

// The text without white space and line ends at both ends.
QString stringByTrimmingWhitespace(const QString& text);

// Every line end (CR LF counting as one) made a blank, tabs removed.
QString stringByRemovingReturnsAndTabs(const QString& text);

// Every white-space character other than the blank (tabs, line ends, no-break
// and other wide spaces, line and paragraph separators) made a blank.
QString stringByReplacingNonRegularWhitespaceAndNewlinesWithSpaces(const QString& text);

// The text without control characters (other than tab, line feed and carriage
// return) and invisible format characters such as zero-width spaces.
QString stringByRemovingInvalidCharacters(const QString& text);

// Keeps letters (with their combining marks), white space, full stops,
// commas, semicolons and hyphens; drops everything else.
QString stringByFilteringLettersAndWhitespace(const QString& text);

// Each double blank made single, in one pass from the left: three blanks
// become two, four become two.
QString stringByRemovingDoubleSpaces(const QString& text);

// Line feeds and carriage returns made blanks, then double blanks made single
// (stringByRemovingDoubleSpaces).
QString stringByRemovingReturns(const QString& text);

// Every tag ("<" and the characters up to the next ">") removed, again and
// again until none is left; a "<" without a closing ">" stays.
QString stringByStrippingHTML(const QString& text);

// A text longer than `length` cut to `length` (never inside a surrogate pair),
// its white space trimmed and "..." appended; a text that fits is answered
// unchanged.
QString stringByTrimmingToLength(const QString& text, qsizetype length);

// The text left-padded with `character` (one character) up to `width`; unchanged
// when it is already that wide or `character` is empty.
QString stringByPrefixingWithCharacter(const QString& text, const QString& character, qsizetype width);

// Combining marks stripped (after canonical decomposition), then only ASCII
// letters, digits and the characters U+0020 to U+003F (blank, digits and
// common punctuation) kept: "Müller-Lüdenscheidt" gives
// "Muller-Ludenscheidt", "Łódź" gives "odz".
QString stringByRemovingAccents(const QString& text);

// The text without accents (as stringByRemovingAccents) and without every
// character other than ASCII letters and digits, blanks included:
// "S0140-6736(20)30183-5" gives "S0140673620301835".
QString stringByRemovingAccentsAndSpaces(const QString& text);

// The text without any character of the set (the text itself when none occur).
QString stringByRemovingCharactersFromSet(const QString& text, const ZRCharacterSet& set);

// The text without ".".
QString stringByRemovingPeriods(const QString& text);

// The text without the full stops at its two ends ("J. Biol. Chem." gives
// "J. Biol. Chem"); the full stops inside stay.
QString stringByTrimmingPeriods(const QString& text);

// The text with its first e-mail address and its first web address removed
// and then trimmed, at both ends, of white space and of . , " ; : { } [ ] ! #
// $ % ^ & * ( ); the text itself when it holds neither an e-mail nor a web
// address. A web address starts with "http://", "https://", "ftp://" or "www."
// and runs to the next blank, quotation mark or angle bracket.
QString stringByFilteringEmailAndURL(const QString& text);

} // namespace zr
