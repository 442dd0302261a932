#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// LaTeX cite commands (formats 200 and 201): \cite{a,b}, \citep[see][p. 5]{a},
// \citeauthor*{a}; the keys only. Lines that begin with "%" are comments.
class ZRCitekeyFormatterBibTeX : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;

    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
};
