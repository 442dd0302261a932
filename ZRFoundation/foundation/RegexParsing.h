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
// A stored DOI value in its bare form ("10.1111/cgf.13540"), whether it is
// held bare or, as older imports kept it, as a resolver address
// ("https://doi.org/10.1111/cgf.13540") or with a "doi:" label; a bare value,
// and one that holds no DOI, are answered as they are.
QString bareDOI(const QString& text);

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

// The text with its markup taken out, as feeds deliver titles and
// summaries: each line-break tag ("<br>", "<br/>", "<BR />") becomes a line
// end, every other tag ("<" followed by a letter or "/", up to the next ">")
// is removed, runs of blanks become one and the ends are trimmed. A "<" that
// opens no tag, or a tag never closed, stays as text.
QString stringByFilteringHTMLTags(const QString& text);

// The first year from 1400 to 2099 standing at a word start
// ("\b((14|15|16|17|18|19|20)\d{2})"); null when there is none.
QString yearValue(const QString& text);

// A span of years: `location` the first year, `length` the number of years
// from it to the second (0 for a single year). Without a year, location is
// -1 and length 0.
struct YearRange {
    qsizetype location = -1;
    qsizetype length = 0;
};
// The first year of the text, and a second one joined to it by hyphens or
// colons ("2001-2005", "1998:2001"): length is the second minus the first
// (negative when the second is earlier), 0 without a second year.
YearRange yearRangeValue(const QString& text);

// The first e-mail address of the text: a local part of letters, digits and
// the characters allowed there, dots only between them, "@", and a domain of
// dotted labels that begin and end with a letter or digit. Null when none.
QString emailValue(const QString& text);

} // namespace zr
