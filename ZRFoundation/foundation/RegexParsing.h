#pragma once

#include <QString>
#include <QStringList>

// Identifiers found inside free text.
namespace zr {

// The first DOI in the text: "10.", 4 or 5 digits, optional further dotted
// parts, "/" and a suffix without blanks that ends in a letter, digit, ")", ">"
// or "#". A ")" ending the match is dropped when the match holds no "(" (the
// DOI was written inside brackets). A null text when there is none.
QString doiValue(const QString& text);
// Every DOI of the text read as doiValue reads the first, in text order.
QStringList doiValues(const QString& text);

// The first arXiv identifier: a new-style "YYMM.NNNN(N)" number with an
// optional version ("v2"), else an old-style archive name with an optional
// subject class and a slash before seven digits ("hep-th/9901001",
// "math.GT/0309136"). A null text when there is none.
QString arXivValue(const QString& text);

// The first publisher item identifier: "S" or "B", then 16 characters (four
// digits, three digits and a check character, the two year digits in
// brackets, five digits and a check character) with the usual hyphens and
// brackets allowed or left out; answered as written. Null when none.
QString piiValue(const QString& text);

} // namespace zr
