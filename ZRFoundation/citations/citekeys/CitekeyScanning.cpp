/*
 * Finds cite commands, LaTeX words, page notes and line breaks in manuscript text for the cite-tag
 * readers. The free functions keep no state and work on views, so the text must outlive every view
 * taken from it; the parts of a note are copied into strings. The backslash searches hop from one
 * backslash to the next and compare only the word that follows. The two classes remember their
 * last search and answer later questions from it, which pays off when positions are asked in
 * rising order.
 */
#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"

#include "ZRFoundation/foundation/CiteTextSupport.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace zr::citekeys {

// A tab is a control character in Unicode, not a space separator, so it needs its own test. The
// no-break space U+00A0 is a separator and counts as white space.
bool isWhitespace(QChar c)
{
    return c == u'\t' || u_charType(c.unicode()) == U_SPACE_SEPARATOR;
}

// One UTF-16 unit is classified at a time. Half of a surrogate pair has the category Cs, so
// punctuation beyond U+FFFF answers false.
bool isPunctuation(QChar c)
{
    return (U_GET_GC_MASK(c.unicode()) & U_GC_P_MASK) != 0;
}

QStringView trimmedWhitespace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text[start]))
        ++start;
    // The bound `end > start` stops this loop on text that is all white space; the result is then
    // an empty view.
    while (end > start && isWhitespace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

LaTeXMarkers latexMarkersInText(QStringView text)
{
    static const std::array<QLatin1StringView, 4> documentWords = {QLatin1StringView("title"),
        QLatin1StringView("usepackage"), QLatin1StringView("documentclass"), QLatin1StringView("begin")};
    LaTeXMarkers markers;
    for (qsizetype at = text.indexOf(u'\\'); at >= 0; at = text.indexOf(u'\\', at + 1)) {
        const QStringView rest = text.sliced(at + 1);
        if (!markers.cite && rest.startsWith(QLatin1StringView("cite")))
            markers.cite = true;
        // A document word ends the scan at once, so `cite` then tells only about the backslashes
        // up to that word: "\title{A} \cite{b}" gives document true and cite false.
        if (std::any_of(documentWords.begin(), documentWords.end(),
                [&rest](QLatin1StringView word) { return rest.startsWith(word); })) {
            markers.document = true;
            return markers;
        }
    }
    return markers;
}

// Only the beginning of the word is compared, so "\citep" and "\Citeauthor" are found as well;
// judging what follows "cite" is left to the caller.
qsizetype indexOfCiteCommand(QStringView text, qsizetype from)
{
    static constexpr QLatin1StringView command("cite");
    for (qsizetype at = text.indexOf(u'\\', from); at >= 0; at = text.indexOf(u'\\', at + 1)) {
        if (text.sliced(at + 1).startsWith(command, Qt::CaseInsensitive))
            return at;
    }
    return -1;
}

qsizetype indexOfCommand(QStringView text, QLatin1StringView command)
{
    for (qsizetype at = text.indexOf(u'\\'); at >= 0; at = text.indexOf(u'\\', at + 1)) {
        if (text.sliced(at + 1).startsWith(command))
            return at;
    }
    return -1;
}

bool hasLineStartingWith(QStringView text, QChar c)
{
    if (text.startsWith(c))
        return true;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        // A line feed that ends the text has no character after it, hence the bound before the
        // index.
        if (at + 1 < text.size() && text[at + 1] == c)
            return true;
    }
    return false;
}

// Works in three steps: find where a locator could start, extend it as far as it goes, and make
// the rest the suffix. ", pp. 3-5 and passim" loses its comma, matches "pp.", and gives locator
// "3-5" and suffix "and passim". "chap. 2" has no label and no leading digit, so all of it is the
// suffix.
CiteNote citeNoteFromText(QStringView text, bool bareNumberIsPage)
{
    CiteNote note;
    text = trimmedWhitespace(text);
    if (text.startsWith(u','))
        text = trimmedWhitespace(text.sliced(1));
    if (text.isEmpty())
        return note;
    qsizetype start = -1;
    static const char16_t* const labels[] = {u"pages", u"page", u"pp.", u"p.", u"pp", u"p"};
    for (const char16_t* label : labels) {
        const QStringView word(label);
        if (!text.startsWith(word, Qt::CaseInsensitive))
            continue;
        // "p" and "page" must end the word; "p." may touch the number ("p.7").
        if (word.endsWith(u'.') || text.size() == word.size() || isWhitespace(text[word.size()])) {
            start = word.size();
            break;
        }
    }
    // A start of 0 marks a bare number, a start above 0 a label that was skipped; the test on the
    // locator below relies on this difference.
    if (start < 0 && bareNumberIsPage && text[0].isDigit())
        start = 0;
    if (start >= 0) {
        while (start < text.size() && isWhitespace(text[start]))
            ++start;
        // Numbers and page words ("33", "3-5", "xii", "33f"), ranges, and
        // lists whose next item is a number ("3, 7").
        qsizetype end = start;
        while (end < text.size()) {
            const QChar c = text[end];
            if (c.isLetterOrNumber() || c == u'-' || c == u'\u2013') {
                ++end;
                continue;
            }
            // A comma belongs to the locator only when a digit follows it, with or without white
            // space between. "3, 7" stays whole, while "33, see 4" stops after "33" and leaves
            // "see 4" as suffix.
            qsizetype next = end + 1;
            while (c == u',' && next < text.size() && isWhitespace(text[next]))
                ++next;
            if (c == u',' && next < text.size() && text[next].isDigit()) {
                end = next;
                continue;
            }
            break;
        }
        const QStringView locator = text.sliced(start, end - start);
        // After a label any page word; a bare note only when it is a number.
        if (!locator.isEmpty() && (start > 0 || std::any_of(locator.begin(), locator.end(), [](QChar c) { return c.isDigit(); }))) {
            note.locator = locator.toString();
            QStringView rest = trimmedWhitespace(text.sliced(end));
            if (rest.startsWith(u','))
                rest = trimmedWhitespace(rest.sliced(1));
            if (!rest.isEmpty())
                note.suffix = rest.toString();
            return note;
        }
    }
    // Also reached by a label with nothing usable after it: "p." alone has an empty locator and is
    // kept whole as suffix.
    note.suffix = text.toString();
    return note;
}

// An empty tail passes, as no character in it can be invalid. The length is tested first, so a
// long tail is refused without looking at its characters.
bool isValidCommandTail(QStringView tail)
{
    if (tail.size() > 10)
        return false;
    const ZRCharacterSet& invalid = zr::bibTeXCiteCommandInvalidCharacterSet();
    return std::none_of(
        tail.begin(), tail.end(), [&invalid](QChar c) { return invalid.characterIsMember(c.unicode()); });
}

qsizetype CharacterFinder::indexFrom(qsizetype from)
{
    // The last answer holds for every position between the last search's start
    // and the character it found (or the end, when it found none).
    if (m_searchedFrom >= 0 && from >= m_searchedFrom && (m_found < 0 || from <= m_found))
        return m_found;
    // With "}" at 3 only, asking from 1 searches and finds 3, asking from 2 reuses that answer,
    // and asking from 4 searches again. After a -1, every later position is answered without a
    // search.
    m_searchedFrom = from;
    m_found = from >= m_text.size() ? -1 : m_text.indexOf(m_character, from);
    return m_found;
}

// `end` may not exceed the text's size, since the characters are indexed directly. In "ab\ncd" the
// span 0 to 1 reads one character, 1 to 4 goes on from there and finds the break at 2, and 1 to 2
// is then answered false from that break.
bool LineBreakProbe::containsLineBreak(qsizetype start, qsizetype end)
{
    if (start >= end)
        return false;
    // What is remembered is dropped when the span starts before the known stretch, beyond it with
    // unread characters between, or after the break found. Keeping it would miss a break or report
    // one outside the span.
    if (start < m_cleanFrom || start > m_cleanTo || (m_found >= 0 && m_found < start)) {
        m_cleanFrom = m_cleanTo = start;
        m_found = -1;
    }
    if (m_found >= 0)
        return m_found < end;
    for (qsizetype i = m_cleanTo; i < end; ++i) {
        if (isLineBreak(m_text[i])) {
            m_cleanTo = m_found = i;
            return true;
        }
    }
    // A span inside the clean stretch must not shorten it, or characters would be read twice.
    m_cleanTo = std::max(m_cleanTo, end);
    return false;
}

// Keeps the list in text order only if it already is. With tags starting at 5, 40 and 90, a
// bibliography tag from 50 to 60 goes before the one at 90.
void insertBibliographyGroup(QList<ZRCiteGroup>& groups, const ZRCiteGroup& bibliographyGroup)
{
    const quint64 end = bibliographyGroup.tagRange().end();
    const auto after = std::find_if(
        groups.begin(), groups.end(), [end](const ZRCiteGroup& group) { return group.tagRange().location > end; });
    groups.insert(after, bibliographyGroup);
}

} // namespace zr::citekeys
