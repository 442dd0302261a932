#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// Pandoc citations (format 400): [see @a, p. 33; -@b] and @a [p. 33] in the
// text, with their prefixes, page locators, suffixes and the "-" that leaves
// the author out.
class ZRCitekeyFormatterPandoc : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;

    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
};
