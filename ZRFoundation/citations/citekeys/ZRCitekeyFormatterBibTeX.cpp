/*
 * Reads LaTeX cite commands in one pass over a copy of the text whose comment lines are blanked.
 * For each command the scan finds the opening brace, checks what stands before it, then finds the
 * closing brace and hands the keys to the shared splitter of the base class. Optional arguments
 * are applied afterwards, since they change the first and last cite of a finished group. The
 * bibliography command is searched separately, and merging comes last, on the complete list.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterBibTeX.h"

#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"

using namespace zr::citekeys;

namespace {

// Every line that begins with "%" turned into blanks of its length, so that
// positions in the copy are those of the text.
QString blankingCommentLines(const QString& text)
{
    // Without a comment line the text is returned as it is, which spares the copy and the walk
    // over all lines.
    if (!hasLineStartingWith(text, u'%'))
        return text;
    QString blanked = text;
    qsizetype lineStart = 0;
    while (lineStart < blanked.size()) {
        qsizetype lineEnd = blanked.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = blanked.size();
        // Only a "%" in the first column counts. The line break itself is kept, so a brace pair
        // that spans the blanked line is still seen as broken over lines.
        if (blanked[lineStart] == u'%')
            std::fill(blanked.begin() + lineStart, blanked.begin() + lineEnd, QChar(u' '));
        lineStart = lineEnd + 1;
    }
    return blanked;
}

// "[see][p. 5]" or "[p. 5]": the prenote becomes the first cite's prefix,
// the postnote the last cite's page locator and suffix. More than two
// arguments, or text between them, leave the cites as they are.
void applyOptionalArguments(ZRCiteGroup& group, QStringView arguments)
{
    QList<QStringView> notes;
    qsizetype at = 0;
    // Lets a third note in and then stops, which is enough for the test below to refuse the
    // arguments.
    while (at < arguments.size() && notes.size() <= 2) {
        if (arguments[at] != u'[')
            return;
        // The first "]" closes a note, so brackets do not nest: "[see [x]]" leaves a "]" where "["
        // is expected, and the group stays unchanged.
        const qsizetype close = arguments.indexOf(u']', at + 1);
        if (close < 0)
            return;
        notes.append(arguments.sliced(at + 1, close - at - 1));
        at = close + 1;
    }
    if (notes.isEmpty() || notes.size() > 2)
        return;
    // Works on a copy that is stored back at the end. The group must have at least one cite, which
    // the caller has tested.
    QList<ZRCite> cites = group.cites();
    if (notes.size() == 2) {
        const QStringView prenote = trimmedWhitespace(notes.first());
        if (!prenote.isEmpty())
            cites.first().setPrefix(prenote.toString());
    }
    // "~" is LaTeX's no-break space ("p.~33").
    const QString postnote = notes.last().toString().replace(u'~', u' ');
    const CiteNote note = citeNoteFromText(postnote, true);
    if (!note.locator.isNull()) {
        cites.last().setLocator(note.locator);
        cites.last().setLocatorType(ZRCite::PageLocatorType);
    }
    if (!note.suffix.isNull())
        cites.last().setSuffix(note.suffix);
    group.setCites(cites);
}

} // namespace

QList<ZRCiteGroup> ZRCitekeyFormatterBibTeX::citeGroupsForString(const QString& text, ZRCiteRange containerRange) const
{
    QList<ZRCiteGroup> groups;
    if (text.isEmpty())
        return groups;
    const QString blanked = blankingCommentLines(text);
    const QStringView view(blanked);
    const qsizetype length = view.size();
    CharacterFinder openings(view, u'{');
    CharacterFinder closings(view, u'}');
    CharacterFinder brackets(view, u'[');
    LineBreakProbe lineBreaks(view);
    qsizetype position = 0;
    while (position < length) {
        const qsizetype tagStart = indexOfCiteCommand(view, position);
        // In "\citep{a}" the command starts at 0 and the tail at 5; the brace at 6 leaves the tail
        // "p". The sum is taken before the test for -1, but used only after it.
        const qsizetype tailStart = tagStart + 5;
        if (tagStart < 0 || tailStart >= length)
            break;
        const qsizetype opening = openings.indexFrom(tailStart);
        if (opening < 0)
            break;
        // Optional arguments ([see][p. 5]) stand between the tail and the
        // brace: one is the note after the keys, two the note before them and
        // the one after.
        qsizetype tailEnd = opening;
        const qsizetype bracket = brackets.indexFrom(tailStart);
        bool taken = true;
        if (bracket >= 0 && bracket < opening) {
            // The arguments must touch the brace: "\cite[p. 5] {a}" is refused. In "\citep[see][p.
            // 5]{a}" the tail ends at 6, and 6 up to the brace at 17 holds both arguments.
            if (view[opening - 1] == u']')
                tailEnd = bracket;
            else
                taken = false;
        }
        taken = taken && isValidCommandTail(view.sliced(tailStart, tailEnd - tailStart));
        qsizetype closing = -1;
        if (taken) {
            closing = closings.indexFrom(opening + 1);
            // With no closing brace ahead, no later command can be complete, so the reading ends
            // here.
            if (closing < 0)
                break;
            taken = !lineBreaks.containsLineBreak(opening + 1, closing);
        }
        if (!taken) {
            // Resumes right after the refused command's name, not after its brace, so a command
            // that begins in between is still found.
            position = tailStart;
            continue;
        }
        position = closing + 1;
        if (closing == opening + 1)
            continue;
        ZRCiteGroup group = citeGroupWithStrippedCitationTag(
            blanked.sliced(opening + 1, closing - opening - 1), containerRange, tagRange(tagStart, closing + 1));
        if (group.cites().isEmpty())
            continue;
        if (tailEnd < opening)
            applyOptionalArguments(group, view.sliced(tailEnd, opening - tailEnd));
        groups.append(group);
    }

    // Searched in the blanked copy, so a commented-out bibliography command is not taken. Only one
    // match is used.
    const qsizetype bibliography = indexOfCommand(view, QLatin1StringView("bibliography{"));
    if (bibliography >= 0) {
        const qsizetype closing = view.indexOf(u'}', bibliography + 14);
        if (closing >= 0)
            insertBibliographyGroup(groups,
                ZRCiteGroup::bibliographyCiteGroupWithContainerRange(
                    containerRange, tagRange(bibliography, closing + 1), citekeyFormat()));
    }
    return ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(groups, citekeyFormat());
}
