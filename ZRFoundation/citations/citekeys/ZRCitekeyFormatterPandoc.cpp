#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterPandoc.h"

#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"
#include "ZRFoundation/foundation/CiteTextSupport.h"

using namespace zr::citekeys;

namespace {

QStringView trimmedPunctuation(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isPunctuation(text[start]))
        ++start;
    while (end > start && isPunctuation(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

QString nullIfEmpty(QStringView text)
{
    return text.isEmpty() ? QString() : text.toString();
}

// The cites of a bracketed citation: in each part between ";", the first word
// that begins with "@" (or "-@", the author left out) gives the key, without
// punctuation at its ends; the words before it are the prefix, what follows
// it the locator and suffix ("[see @a, p. 33; @b, chap. 2]").
QList<ZRCite> bracketedCites(QStringView content)
{
    QList<ZRCite> cites;
    for (const QStringView part : content.split(u';')) {
        qsizetype wordStart = -1;
        for (qsizetype i = 0; i < part.size(); ++i) {
            if ((i == 0 || part[i - 1] == u' ') && (part[i] == u'@' || (part[i] == u'-' && i + 1 < part.size() && part[i + 1] == u'@'))) {
                wordStart = i;
                break;
            }
        }
        if (wordStart < 0)
            continue;
        const bool suppressAuthor = part[wordStart] == u'-';
        const qsizetype keyStart = wordStart + (suppressAuthor ? 2 : 1);
        qsizetype wordEnd = part.indexOf(u' ', keyStart);
        if (wordEnd < 0)
            wordEnd = part.size();
        const QStringView word = part.sliced(keyStart, wordEnd - keyStart);
        const QStringView key = trimmedPunctuation(word);
        const qsizetype keyEnd = key.isEmpty() ? wordEnd : keyStart + (key.data() - word.data()) + key.size();
        const CiteNote note = citeNoteFromText(part.sliced(keyEnd), true);
        cites.append(ZRCite::citeWithCitekey(key.toString(), nullIfEmpty(trimmedWhitespace(part.first(wordStart))),
                                             note.suffix, note.locator, suppressAuthor, false));
    }
    return cites;
}

// Where the word that starts at a position ends: at the next white space or
// line break, or the end of the text. Remembers its last answer, so that the
// "@"s of one long word do not each walk to its end.
class WordEnds {
public:
    explicit WordEnds(QStringView text)
        : m_text(text)
    { }

    qsizetype endFrom(qsizetype from)
    {
        if (from >= m_searchedFrom && from <= m_end)
            return m_end;
        m_searchedFrom = from;
        m_end = from;
        while (m_end < m_text.size() && !isWhitespace(m_text[m_end]) && !isLineBreak(m_text[m_end]))
            ++m_end;
        m_trimmedFor = -1;
        return m_end;
    }

    // The end of the last answer without its trailing punctuation, at least
    // `start`.
    qsizetype trimmedEnd(qsizetype start)
    {
        if (m_trimmedFor != m_end) {
            m_trimmedFor = m_end;
            m_trimmed = m_end;
            while (m_trimmed > m_searchedFrom && isPunctuation(m_text[m_trimmed - 1]))
                --m_trimmed;
        }
        return std::max(m_trimmed, start);
    }

private:
    QStringView m_text;
    qsizetype m_searchedFrom = -1;
    qsizetype m_end = -1;
    qsizetype m_trimmedFor = -1;
    qsizetype m_trimmed = -1;
};

} // namespace

QList<ZRCiteGroup> ZRCitekeyFormatterPandoc::citeGroupsForString(const QString& text, ZRCiteRange containerRange) const
{
    QList<ZRCiteGroup> groups;
    if (text.isEmpty())
        return groups;
    const QStringView view(text);
    const qsizetype length = view.size();
    const ZRCharacterSet& invalidFirst = zr::bibTeXCiteCommandInvalidCharacterSet();
    CharacterFinder ats(view, u'@');
    CharacterFinder dots(view, u'.');
    CharacterFinder openings(view, u'[');
    CharacterFinder closings(view, u']');
    LineBreakProbe lineBreaks(view);
    WordEnds wordEnds(view);
    qsizetype position = 0;
    while (position < length) {
        const qsizetype at = ats.indexFrom(position);
        if (at < 0)
            break;
        const qsizetype opening = openings.indexFrom(position);
        if (opening >= 0 && opening <= at) {
            const qsizetype closing = closings.indexFrom(opening + 1);
            if (closing < 0) {
                position = at + 1;
                continue;
            }
            if (lineBreaks.containsLineBreak(opening + 1, closing)) {
                position = opening + 1;
                continue;
            }
            position = closing + 1;
            const QList<ZRCite> cites = bracketedCites(view.sliced(opening + 1, closing - opening - 1));
            if (cites.isEmpty())
                continue;
            if (cites.size() == 1 && cites.first().citekey() == bibliographyCitekey())
                groups.append(ZRCiteGroup::bibliographyCiteGroupWithContainerRange(
                    containerRange, tagRange(opening, closing + 1), citekeyFormat()));
            else
                groups.append(ZRCiteGroup::citeGroupWithCites(
                    cites, containerRange, tagRange(opening, closing + 1), citekeyFormat()));
            continue;
        }

        // In the text: @Adams:2001xy says ... A full stop inside the word makes
        // it a mail address or a domain, a backslash before "@" escapes it.
        position = at + 1;
        const qsizetype wordStart = at + 1;
        if (wordStart >= length || invalidFirst.characterIsMember(view[wordStart].unicode()))
            continue;
        if (at > 0 && view[at - 1] == u'\\')
            continue;
        wordEnds.endFrom(wordStart);
        const qsizetype wordEnd = wordEnds.trimmedEnd(wordStart);
        const qsizetype dot = dots.indexFrom(wordStart);
        if (wordEnd == wordStart || (dot >= 0 && dot < wordEnd))
            continue;
        // "@a [p. 33]": a bracket right after the key, without a key of its
        // own, holds the in-text cite's locator and suffix.
        qsizetype tagEnd = wordEnd;
        CiteNote note;
        if (wordEnd + 1 < length && view[wordEnd] == u' ' && view[wordEnd + 1] == u'[') {
            const qsizetype closing = closings.indexFrom(wordEnd + 2);
            if (closing >= 0 && !lineBreaks.containsLineBreak(wordEnd + 2, closing)
                && !view.sliced(wordEnd + 2, closing - wordEnd - 2).contains(u'@')) {
                note = citeNoteFromText(view.sliced(wordEnd + 2, closing - wordEnd - 2), true);
                tagEnd = closing + 1;
            }
        }
        groups.append(ZRCiteGroup::citeGroupWithCites(
            {ZRCite::citeWithCitekey(text.sliced(wordStart, wordEnd - wordStart), QString(), note.suffix, note.locator, false, false)},
            containerRange, tagRange(at, tagEnd), citekeyFormat()));
        position = tagEnd;
    }
    return ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(groups, citekeyFormat());
}
