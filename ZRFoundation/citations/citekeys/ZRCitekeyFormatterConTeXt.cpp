/*
 * Reads ConTeXt cite commands, whose keys stand in square brackets, in one forward pass. Each
 * command gives a content range, which the base class splits into cites, and a tag range, which
 * covers every bracket consumed. The bibliography command is looked up after the pass, and its
 * group is inserted before neighbouring groups are merged.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterConTeXt.h"

#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"

using namespace zr::citekeys;

QList<ZRCiteGroup> ZRCitekeyFormatterConTeXt::citeGroupsForString(const QString& text, ZRCiteRange containerRange) const
{
    QList<ZRCiteGroup> groups;
    if (text.isEmpty())
        return groups;
    const QStringView view(text);
    const qsizetype length = view.size();
    CharacterFinder openings(view, u'[');
    CharacterFinder closings(view, u']');
    LineBreakProbe lineBreaks(view);
    qsizetype position = 0;
    while (position < length) {
        const qsizetype tagStart = indexOfCiteCommand(view, position);
        const qsizetype tailStart = tagStart + 5;
        if (tagStart < 0 || tailStart >= length)
            break;
        const qsizetype opening = openings.indexFrom(tailStart);
        // A tail that is no command name ends the reading of the rest of the
        // text, not only of this tag.
        if (opening < 0 || !isValidCommandTail(view.sliced(tailStart, opening - tailStart)))
            break;
        const qsizetype closing = closings.indexFrom(opening + 1);
        if (closing < 0)
            break;
        // Resumes inside the bracket, so a command after the line break is not lost with this one.
        if (lineBreaks.containsLineBreak(opening + 1, closing)) {
            position = opening + 1;
            continue;
        }
        qsizetype contentStart = opening + 1;
        qsizetype contentEnd = closing;
        qsizetype tagEnd = closing + 1;
        // \cite[authoryear][a]: the second bracket holds the keys.
        if (tagEnd < length && view[tagEnd] == u'[') {
            // Without a closing bracket this is -1, neither branch applies, and the first bracket
            // keeps its role.
            const qsizetype secondClosing = closings.indexFrom(tagEnd + 1);
            if (secondClosing == tagEnd + 1) {
                // An empty second bracket belongs to the tag but gives no keys: "\cite[a][]" keeps
                // the content "a" while its tag end moves from 8 to 10.
                tagEnd = secondClosing + 1;
            } else if (secondClosing > tagEnd + 1) {
                contentStart = tagEnd + 1;
                contentEnd = secondClosing;
                tagEnd = secondClosing + 1;
            }
        }
        position = tagEnd;
        const ZRCiteGroup group = citeGroupWithStrippedCitationTag(
            text.sliced(contentStart, contentEnd - contentStart), containerRange, tagRange(tagStart, tagEnd));
        if (!group.cites().isEmpty())
            groups.append(group);
    }

    const qsizetype bibliography = indexOfCommand(view, QLatin1StringView("bibliography["));
    if (bibliography >= 0) {
        // The 14 steps over the backslash, "bibliography" and "[", so the search starts at the
        // content.
        const qsizetype closing = view.indexOf(u']', bibliography + 14);
        if (closing >= 0)
            insertBibliographyGroup(groups,
                ZRCiteGroup::bibliographyCiteGroupWithContainerRange(
                    containerRange, tagRange(bibliography, closing + 1), citekeyFormat()));
    }
    return ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(groups, citekeyFormat());
}
