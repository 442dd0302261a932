#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// ConTeXt cite commands (format 500): \cite[a,b], \cite[authoryear][a]; the
// keys only.
class ZRCitekeyFormatterConTeXt : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;

    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
};
