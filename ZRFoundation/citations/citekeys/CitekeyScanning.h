#pragma once

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"

#include <QChar>
#include <QList>
#include <QStringView>

// What the cite-tag readers share: character classes and forward scanners.
//
// Manuscripts come from elsewhere, so every scanner keeps a reader linear in
// the length of the text: a text of a million "{" before one far "}" must not
// make each "{" look for that "}" again.
namespace zr::citekeys {

// Tab and the Unicode space separators (Zs); line breaks are not white space.
bool isWhitespace(QChar c);
// U+000A to U+000D, U+0085, U+2028 and U+2029.
inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}
// The Unicode punctuation categories P*.
bool isPunctuation(QChar c);
// The text without white space at either end.
QStringView trimmedWhitespace(QStringView text);

// Which LaTeX words the text holds, found in one pass over its backslashes.
struct LaTeXMarkers {
    // "\title", "\usepackage", "\documentclass" or "\begin": a LaTeX document.
    bool document = false;
    // "\cite".
    bool cite = false;
};
LaTeXMarkers latexMarkersInText(QStringView text);

// The position of the next "\cite" at or after `from`, its letters in any case;
// -1 when there is none.
qsizetype indexOfCiteCommand(QStringView text, qsizetype from);
// The position of the first backslash followed by `command` ("bibliography{");
// -1 when there is none. Backslashes are rare in prose, so this is far quicker
// than a search for the whole text.
qsizetype indexOfCommand(QStringView text, QLatin1StringView command);
// Whether the text begins with `c` or holds a line feed followed by it.
bool hasLineStartingWith(QStringView text, QChar c);

// Whether a command tail ("p", "author*", "") may follow "\cite": at most 10
// characters, each A to Z, a to z or "*".
bool isValidCommandTail(QStringView tail);

// What is written after a key in the LaTeX and Pandoc syntaxes (", p. 33",
// "pp. 3-5 and passim", "chap. 2", "5"): a page locator when it begins with a
// page label ("p.", "pp.", "p", "pp", "page", "pages", any case) or, when
// `bareNumberIsPage`, with a number; whatever follows the locator, or the
// whole note without one, is the suffix. A leading "," is dropped. Absent
// parts are null.
struct CiteNote {
    QString locator;
    QString suffix;
};
CiteNote citeNoteFromText(QStringView text, bool bareNumberIsPage);

// The next occurrence of one character at or after a position. Asked with
// positions that mostly grow, it answers from its last search whenever that
// still holds, so a reader's searches together pass over the text about once.
class CharacterFinder {
public:
    CharacterFinder(QStringView text, QChar character)
        : m_text(text)
        , m_character(character)
    { }

    // -1 when there is none.
    qsizetype indexFrom(qsizetype from);

private:
    QStringView m_text;
    QChar m_character;
    qsizetype m_searchedFrom = -1;
    qsizetype m_found = -1;
};

// Whether a span of the text holds a line break. Asked about spans whose starts
// never decrease, it looks at each character at most once, and only at the
// characters of the spans asked about.
class LineBreakProbe {
public:
    explicit LineBreakProbe(QStringView text)
        : m_text(text)
    { }

    bool containsLineBreak(qsizetype start, qsizetype end);

private:
    QStringView m_text;
    // No line break lies in [m_cleanFrom, m_cleanTo); m_found is the first one at
    // or after m_cleanFrom when known, else -1.
    qsizetype m_cleanFrom = 0;
    qsizetype m_cleanTo = 0;
    qsizetype m_found = -1;
};

// A tag range of the text a reader was given.
inline ZRCiteRange tagRange(qsizetype start, qsizetype end)
{
    return ZRCiteRange{quint64(start), quint64(end - start)};
}

// The groups with the bibliography group placed before the first group that
// starts after the bibliography tag's end, or at the end.
void insertBibliographyGroup(QList<ZRCiteGroup>& groups, const ZRCiteGroup& bibliographyGroup);

} // namespace zr::citekeys
