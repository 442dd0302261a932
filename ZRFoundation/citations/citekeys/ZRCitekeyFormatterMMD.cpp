/*
 * Scans the text once, left to right, for runs of touching square brackets and makes one cite
 * group from each run that holds a key. The finder of closing brackets and the line break probe
 * serve the whole scan, and the groups go through one merge at the end.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterMMD.h"

#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"

using namespace zr::citekeys;

QList<ZRCiteGroup> ZRCitekeyFormatterMMD::citeGroupsForString(const QString& text, ZRCiteRange containerRange) const
{
    QList<ZRCiteGroup> groups;
    if (text.isEmpty())
        return groups;
    const QStringView view(text);
    const qsizetype length = view.size();
    CharacterFinder closings(view, u']');
    LineBreakProbe lineBreaks(view);
    qsizetype position = 0;
    // Set when no "]" follows, so no later bracket can close either. In "[#a][#b" the run up to
    // "[#a]" still gives its group before the scan ends.
    bool unclosed = false;
    while (position < length && !unclosed) {
        const qsizetype tagStart = view.indexOf(u'[', position);
        if (tagStart < 0)
            break;
        // A run of brackets, each right after the last: [p. 23][#a][#b].
        QList<ZRCite> cites;
        qsizetype runEnd = -1;
        qsizetype opening = tagStart;
        while (true) {
            const qsizetype closing = closings.indexFrom(opening + 1);
            if (closing < 0) {
                unclosed = true;
                break;
            }
            if (lineBreaks.containsLineBreak(opening + 1, closing))
                break;
            const QStringView content = view.sliced(opening + 1, closing - opening - 1);
            if (content.startsWith(u'#')) {
                // "[#a;]" has the content "#a;" and gives "a". The shorter "#;" falls to the next
                // branch and gives the key ";", while a bare "#" gives no cite.
                if (content.size() >= 3 && content.endsWith(u';'))
                    cites.append(ZRCite::citeWithCitekey(content.sliced(1, content.size() - 2).toString()));
                else if (content.size() >= 2)
                    cites.append(ZRCite::citeWithCitekey(content.sliced(1).toString()));
            }
            // One past the closing bracket. It moves for brackets without "#" too, so "[p. 23]"
            // lies inside the group's range.
            runEnd = closing + 1;
            if (runEnd >= length || view[runEnd] != u'[')
                break;
            opening = runEnd;
        }
        if (runEnd < 0) {
            // The first bracket spans a line break: look inside it again.
            position = tagStart + 1;
            continue;
        }
        position = runEnd;
        if (cites.isEmpty())
            continue;
        if (cites.size() == 1 && cites.first().citekey() == bibliographyCitekey())
            groups.append(ZRCiteGroup::bibliographyCiteGroupWithContainerRange(
                containerRange, tagRange(tagStart, runEnd), citekeyFormat()));
        else
            groups.append(
                ZRCiteGroup::citeGroupWithCites(cites, containerRange, tagRange(tagStart, runEnd), citekeyFormat()));
    }
    return ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(groups, citekeyFormat());
}
