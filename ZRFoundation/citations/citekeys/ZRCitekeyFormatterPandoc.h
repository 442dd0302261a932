#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// Pandoc citations (format 400): [see @a, p. 33; @b] and @a in the text; the
// keys only.
class ZRCitekeyFormatterPandoc : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;

    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
};
