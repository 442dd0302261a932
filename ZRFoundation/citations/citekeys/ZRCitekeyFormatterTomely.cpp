/*
 * Finds brace tags in running text and takes a tag's content apart into cites. Content is split at
 * commas, one word of each piece is chosen as the key, and the words around it become prefix, page
 * locator and suffix. The text scan skips braces that belong to other markup, while
 * citeGroupWithTag takes a single tag and goes straight to the splitting.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterTomely.h"

#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"
#include "ZRFoundation/foundation/CharacterSets.h"
#include "ZRFoundation/foundation/CiteTextSupport.h"
#include "ZRFoundation/foundation/StringExtensions.h"

#include <array>

using namespace zr::citekeys;

namespace {

// Holds the place of ",," while the content is split, and turns into one comma afterwards.
const QString commaPlaceholder = QStringLiteral("__COMMA__");

bool isP(QChar c)
{
    return c == u'p' || c == u'P';
}

// Opening and closing marks that may enclose a key.
constexpr std::array<std::pair<char16_t, char16_t>, 5> quotePairs = {{
    {u'\'', u'\''},
    {u'"', u'"'},
    {u'/', u'/'},
    {u'\u201c', u'\u201d'},
    {u'\u2018', u'\u2019'},
}};

bool isQuoted(const QString& word)
{
    // One character must stand between the marks. A lone quote mark would otherwise count as both
    // opening and closing, and cutting off the marks would leave no key.
    if (word.size() < 3)
        return false;
    for (const auto& [opening, closing] : quotePairs) {
        if (word.front() == opening && word.back() == closing)
            return true;
    }
    return false;
}

// Splits at each white space character, so two in a row give an empty word between them. The
// result has at least one word, even for empty text, which lets citeWithCiteString index it
// without a check.
QStringList wordsOf(const QString& text)
{
    QStringList words;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isWhitespace(text[i])) {
            words.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    words.append(text.sliced(start));
    return words;
}

// Chooses the word that is the key. In "'Smith:2010' note: x" two words hold a colon, so the
// quoted word at 0 wins over the later "note:" at 1. In "a:1 b:2 c" nothing is quoted and the last
// word with a colon, at 1, is taken.
qsizetype keyWordIndex(const QStringList& words)
{
    if (words.size() == 1)
        return 0;
    qsizetype chosen = -1;
    qsizetype withColon = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i].contains(u':')) {
            chosen = i;
            ++withColon;
        }
    }
    // A prefix such as "note:" also holds a colon; the writer then quotes the key.
    if (withColon != 1) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (isQuoted(words[i]))
                return i;
        }
    }
    return chosen >= 0 ? chosen : words.size() - 1;
}

// Offsets into the text after the key. From start to end is what leaves the suffix, from runStart
// to end is the locator itself; all are -1 when there is none.
struct PageLocator {
    qsizetype start = -1; // where the "p" stands
    qsizetype runStart = -1;
    qsizetype end = -1;
};

// The first "p", "pp", "p.", "P. " ... at a word start (or right after a "p"
// that led nowhere) followed by a run of page-range characters.
PageLocator findPageLocator(const QString& rest)
{
    const ZRCharacterSet& pageRange = zr::pageRangeCharacterSet();
    const qsizetype length = rest.size();
    qsizetype i = 0;
    while (i < length) {
        const qsizetype noted = i;
        if (!isP(rest[i])) {
            // Any other letter skips to the word after the next space, so a "p" in the middle of a
            // word such as "chap." is not tried.
            const qsizetype space = rest.indexOf(u' ', i);
            i = space < 0 ? length : space + 1;
            continue;
        }
        ++i;
        if (i < length && isP(rest[i]))
            ++i;
        if (i < length && rest[i] == u'.')
            ++i;
        if (i < length && rest[i] == u' ')
            ++i;
        const qsizetype runStart = i;
        while (i < length && pageRange.characterIsMember(rest[i].unicode()))
            ++i;
        // For "see pp. 3-5" the mark starts at 4, the run at 8 and ends at 11, which gives {4, 8,
        // 11}. With an empty run the loop goes on from i, which is already past the "p", so it
        // cannot stall.
        if (i > runStart)
            return {noted, runStart, i};
    }
    return {};
}

} // namespace

QList<ZRCiteGroup> ZRCitekeyFormatterTomely::citeGroupsForString(const QString& text, ZRCiteRange containerRange) const
{
    QList<ZRCiteGroup> groups;
    if (text.isEmpty())
        return groups;
    const QStringView view(text);
    const LaTeXMarkers latex = latexMarkersInText(view);
    if (latex.document)
        return groups;
    const bool latexMode = latex.cite;
    const qsizetype length = text.size();
    CharacterFinder closings(view, u'}');
    LineBreakProbe lineBreaks(view);
    qsizetype position = 0;
    while (position < length) {
        const qsizetype tagStart = view.indexOf(u'{', position);
        if (tagStart < 0 || tagStart + 1 >= length)
            break;
        // The text between the last position and this brace. It must be taken before position
        // moves, as the checks for LaTeX and code fences look at its end.
        const QStringView leadIn = view.sliced(position, tagStart - position);
        const qsizetype contentStart = tagStart + 1;
        const qsizetype closing = closings.indexFrom(contentStart);
        if (closing < 0)
            break;
        // Step over the opening brace only, so that a rejected tag is searched again inside. In
        // "{a", line break, "{b}" the first brace is dropped and "{b}" is still found.
        position = contentStart;
        if (closing == contentStart || lineBreaks.containsLineBreak(contentStart, closing))
            continue;
        position = closing + 1;
        const QStringView content = view.sliced(contentStart, closing - contentStart);
        if (latexMode) {
            // Braces of LaTeX markup: $x^{2}$, \emph{word}, \cite{x}.
            if (content.contains(u'\\') || content.contains(u'$') || content.contains(u'{'))
                continue;
            // Find the word that touches the brace. For "$x^{2}$" it is "$x^", whose "$" marks the
            // braces as markup although the content "2" looks harmless.
            qsizetype wordStart = leadIn.size();
            while (wordStart > 0 && !isWhitespace(leadIn[wordStart - 1]) && !isLineBreak(leadIn[wordStart - 1]))
                --wordStart;
            const QStringView lastWord = leadIn.sliced(wordStart);
            if (lastWord.contains(u'\\') || lastWord.contains(u'$') || lastWord.contains(u'}'))
                continue;
        }
        // The attribute braces of a fenced code block: ```{.python} or ~~~ {#id}.
        if (leadIn.endsWith(u"```") || leadIn.endsWith(u"``` ") || leadIn.endsWith(u"~~") || leadIn.endsWith(u"~~ "))
            continue;
        if (auto group = groupForTagContent(content.toString(), containerRange, tagRange(tagStart, closing + 1)))
            groups.append(std::move(*group));
    }
    return ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(groups, citekeyFormat());
}

std::optional<ZRCiteGroup> ZRCitekeyFormatterTomely::citeGroupWithTag(
    const QString& tag, ZRCiteRange containerRange) const
{
    const QStringView trimmed = trimmedWhitespace(tag);
    if (trimmed.size() < 4 || trimmed.front() != u'{' || trimmed.back() != u'}')
        return std::nullopt;
    // The range counts from the trimmed tag, not from the string passed in: " {ab} " gives 0 and
    // 4.
    return citeGroupWithStrippedCitationTag(
        trimmed.sliced(1, trimmed.size() - 2).toString(), containerRange, ZRCiteRange{0, quint64(trimmed.size())});
}

ZRCite ZRCitekeyFormatterTomely::citeWithCiteString(const QString& citeString) const
{
    // Runs of spaces are reduced first, since wordsOf would make empty words of them.
    const QStringList words = wordsOf(zr::stringByRemovingMultipleSpaces(citeString));
    const qsizetype keyIndex = keyWordIndex(words);
    const QString& keyWord = words[keyIndex];
    // The quotes come off before the "*" flags are read, because the flags stand inside them:
    // "'*jones2011'" becomes "*jones2011", then "jones2011" with the author suppressed.
    QString citekey = isQuoted(keyWord) ? keyWord.sliced(1, keyWord.size() - 2) : keyWord;

    ZRCite cite;
    if (citekey.startsWith(u'*')) {
        citekey.remove(0, 1);
        cite.setSuppressAuthor(true);
    }
    if (citekey.endsWith(u'*')) {
        citekey.chop(1);
        cite.setSuppressYear(true);
    }
    cite.setCitekey(citekey);
    if (keyIndex > 0)
        cite.setPrefix(words.mid(0, keyIndex).join(u' '));
    QString rest;
    if (keyIndex + 1 < words.size())
        rest = words.mid(keyIndex + 1).join(u' ');

    // Without any "p" or "P" there can be no locator, so the search is skipped.
    const PageLocator locator = zr::zr_localizedCaseInsensitiveContainsString(rest, QStringLiteral("p"))
        ? findPageLocator(rest)
        : PageLocator();
    if (locator.start >= 0) {
        cite.setLocatorType(ZRCite::PageLocatorType);
        cite.setLocator(rest.sliced(locator.runStart, locator.end - locator.runStart));
        rest.remove(locator.start, locator.end - locator.start);
        // Cutting the locator out of the middle leaves the spaces from both sides of it, which are
        // reduced to one here.
        rest = zr::stringByRemovingMultipleSpaces(trimmedWhitespace(rest).toString());
        // Trimming can leave an empty string that is not null. Making it null gives the same
        // suffix as a cite with no words after its key.
        if (rest.isEmpty())
            rest = QString();
    }
    cite.setSuffix(rest);
    return cite;
}

ZRCiteGroup ZRCitekeyFormatterTomely::citeGroupWithStrippedCitationTag(
    const QString& content, ZRCiteRange containerRange, ZRCiteRange tagRange) const
{
    QList<ZRCite> cites;
    // Replacement runs from the left, so "a,,,b" becomes "a__COMMA__,b" and splits into "a," and
    // "b". The comma may come back only after the split, or it would separate cites.
    const QString escaped = QString(content).replace(QStringLiteral(",,"), commaPlaceholder);
    for (const QStringView piece : QStringView(escaped).split(u',')) {
        const QString unescaped = piece.toString().replace(commaPlaceholder, QStringLiteral(","));
        cites.append(citeWithCiteString(trimmedWhitespace(unescaped).toString()));
    }
    return ZRCiteGroup::citeGroupWithCites(cites, containerRange, tagRange, citekeyFormat());
}
