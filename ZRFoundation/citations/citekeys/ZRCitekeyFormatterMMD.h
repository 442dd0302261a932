#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// MultiMarkdown citations (formats 300, 301 and 302): [#a][#b], [p. 23][#a],
// [#a;]; the keys only.
class ZRCitekeyFormatterMMD : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;

    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
};
