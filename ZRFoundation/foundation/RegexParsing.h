#pragma once

#include <QString>

// Identifiers found inside free text.
namespace zr {

// The first DOI in the text: "10.", 4 or 5 digits, optional further dotted
// parts, "/" and a suffix without blanks that ends in a letter, digit, ")", ">"
// or "#". A ")" ending the match is dropped when the match holds no "(" (the
// DOI was written inside brackets). A null text when there is none.
QString doiValue(const QString& text);

} // namespace zr
