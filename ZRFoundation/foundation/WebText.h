#pragma once

#include <QString>

// Texts on their way into web addresses, and the identifiers users type in
// place of one.
namespace zr {

// Every space becomes "+", then the characters not allowed in an address and
// each of ; / ? : @ & = $ % , [ ] # ! ' ( ) \ . < > * and the double quote are
// percent-escaped as UTF-8 ("+" itself stays).
QString webQueryString(const QString& text);

// The characters separated by single spaces ("JD" gives "J D"), as initials
// are written in the search texts of services.
QString spacedString(const QString& text);

// Whether the text begins with "http://" or, in any letter case, "https://".
bool URLStringHasAnyHTTPScheme(const QString& text);

// Whether the text holds HTML document or common tag markup: a doctype or an
// opening or closing html, head, body, title, meta, div, span, p, br, img, a,
// b, i, table, ul, li, h1 to h6, script or style tag, in any letter case.
bool isHTMLSoup(const QString& text);

// The first PubMed Central id in the text ("PMC" and digits, any letter case,
// answered in upper case); a null text when there is none.
QString pmcidValue(const QString& text);

// The first PubMed id in the text: the digits after "PMID" (with an optional
// ":" and blanks, any letter case), or a text that is nothing but 1 to 9
// digits; a null text when there is none.
QString pmidValue(const QString& text);

} // namespace zr
