#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "platform/xml/ZRXMLElement.h"

#include <QVariantMap>

#include <optional>

// Readings of the elements of PubMed's article XML that several readers share
// (the search engine's record reader, the data fetchers).
namespace zr {

// The author-name map of a PubMed Author element: LastName as last name; the
// first word of ForeName as first name and its other words as middle names,
// or, without a ForeName, the letters of Initials ("JA" gives "J." and "A.");
// Suffix; a CollectiveName as an institutional last name. Empty when the
// element names nobody.
QVariantMap parsedPubmedAuthor(const ZRXMLElement& author);

// The date of a PubMed date element (PubDate, PubMedPubDate, DateCompleted):
// its Year, Month (a number or an English abbreviation such as "Mar") and
// Day children; without a Year, the year and the first month of its
// MedlineDate text ("1998 Dec-1999 Jan" gives December 1998). None without
// a year.
std::optional<ZRComposedDate> parsedPubmedComposedDate(const ZRXMLElement& date);

} // namespace zr
