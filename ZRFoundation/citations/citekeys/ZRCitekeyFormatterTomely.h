#pragma once

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

// The default syntax (formats 0 and 1): "{see Smith:2010ab p. 5, '*jones2011'}",
// with prefixes, suffixes, page locators and the "*" flags around each key, ","
// between cites and ",," for a comma inside one.
class ZRCitekeyFormatterTomely : public ZRCitekeyFormatter {
public:
    using ZRCitekeyFormatter::citeGroupsForString;
    using ZRCitekeyFormatter::citeGroupWithTag;

    // Nothing in a LaTeX document (it holds no tags of this syntax); in a text
    // with LaTeX cite commands, no braces of LaTeX markup; no attribute braces
    // of fenced code blocks. Touching tags become one group.
    QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const override;
    // The trimmed text must be "{", at least two characters and "}".
    std::optional<ZRCiteGroup> citeGroupWithTag(const QString& tag, ZRCiteRange containerRange) const override;
    // The key is the one word, else the last word with ":" when just one word
    // has one, else the first quoted word, else the last word; the words before
    // it are the prefix, those after it the suffix, from which a page locator
    // ("p. 5", "pp. 3-5", "p.7") is taken out.
    ZRCite citeWithCiteString(const QString& citeString) const override;
    // Split at "," but not at ",,", which stands for a comma.
    ZRCiteGroup citeGroupWithStrippedCitationTag(
        const QString& content, ZRCiteRange containerRange, ZRCiteRange tagRange) const override;
};
