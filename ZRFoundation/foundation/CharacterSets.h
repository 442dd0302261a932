#pragma once

#include "ZRFoundation/foundation/ZRCharacterSet.h"

// The character sets the framework shares.
namespace zr {

// The separators between page numbers: "-‐‑‒–—,;/+" (hyphen-minus, hyphen,
// non-breaking hyphen, figure dash, en dash, em dash, comma, semicolon, slash,
// plus).
const ZRCharacterSet& pageRangeSeparatorCharacterSet();
// The decimal digits "0123456789" and the page-range separators.
const ZRCharacterSet& pageRangeCharacterSet();
// The six hyphens and dashes "-‐‑‒–—".
const ZRCharacterSet& hyphensAndDashesCharacterSet();
// The URL-safe base64 alphabet: A-Z, a-z, 0-9, "-" and "_".
const ZRCharacterSet& base64URLSafeCharacterSet();
// The characters a citation key must not hold, because they end or break a key
// in BibTeX and LaTeX citation commands: white space, control characters, and
// " # % ' ( ) , = @ \ ` { } ~.
const ZRCharacterSet& invalidCitekeyCharacterSet();

} // namespace zr
