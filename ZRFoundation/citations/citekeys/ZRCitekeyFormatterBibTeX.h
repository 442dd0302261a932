#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// LaTeX cite commands (formats 200 and 201): \cite{a,b}, \citep[see][p. 5]{a}
// (the prenote is the first key's prefix, the postnote the last key's page
// locator and suffix), \citeauthor*{a}. Lines that begin with "%" are
// comments.
class ZRCitekeyFormatterBibTeX : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;

    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
};
