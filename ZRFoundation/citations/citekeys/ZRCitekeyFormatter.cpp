/*
 * Writes citation tags and reads them back, with each syntax held as data: a row of strings fills
 * a formatter, which is then shared and only read. Writing turns a cite group or bare keys into
 * text and escapes only in the default formats. Reading runs the other way: the scan pairs a
 * prefix with the next suffix, the text between them is split into pieces, and each piece becomes
 * a cite. The scan, the split and the reading of a piece are virtual, so a subclass can replace
 * one stage and keep the others.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterBibTeX.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterConTeXt.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterMMD.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterPandoc.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatterTomely.h"

using namespace zr::citekeys;

namespace {

// Filled by position in the braces of the accessors below, so a moved or added field must be
// matched in every row. The compiler accepts two swapped strings, since all fields but the code
// have the same type. makeFormatter copies the strings, so a row may be a temporary.
struct FormatRow {
    qint32 code;
    const char16_t* humanReadable;
    const char16_t* prefix;
    const char16_t* command;
    const char16_t* suffix;
    const char16_t* separator;
    // May be looser than the written separator: EndNote tags are written with "; " but split at
    // ";", so a tag typed without the blank is still read as two cites.
    const char16_t* separatorForParsing;
    const char16_t* bibliographyCommand;
    const char16_t* bibliographyCitekey;
    const char16_t* xmlAttributeValue;
};

// Never destroyed: worker threads may still read and write tags while statics
// are torn down at exit.
template <typename Formatter> const ZRCitekeyFormatter* makeFormatter(const FormatRow& row)
{
    auto* formatter = new Formatter;
    formatter->setCitekeyFormat(row.code);
    formatter->setHumanReadableCitekeyFormat(QString::fromUtf16(row.humanReadable));
    formatter->setPrefix(QString::fromUtf16(row.prefix));
    formatter->setCommand(QString::fromUtf16(row.command));
    formatter->setSuffix(QString::fromUtf16(row.suffix));
    formatter->setSeparator(QString::fromUtf16(row.separator));
    formatter->setSeparatorForParsing(QString::fromUtf16(row.separatorForParsing));
    formatter->setBibliographyCommand(QString::fromUtf16(row.bibliographyCommand));
    formatter->setBibliographyCitekey(QString::fromUtf16(row.bibliographyCitekey));
    formatter->setXmlAttributeValue(QString::fromUtf16(row.xmlAttributeValue));
    return formatter;
}

const QString escapedComma = QStringLiteral(",,");

} // namespace

const ZRCitekeyFormatter& ZRCitekeyFormatter::tomelyCitekeyFormatter()
{
    // A function-local static is initialised once even when threads arrive together, so the
    // setters in makeFormatter have finished before any caller sees the object. The other
    // accessors rely on the same rule.
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterTomely>(
        {0, u"Tomely Citation", u"{", u"", u"}", u", ", u",", u"", u"tomely2_bibliography", u"tomely2"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::tomelyFieldCitekeyFormatter()
{
    // Delimiters, separators and bibliography key equal those of code 0, so both formats write the
    // same text; the code tells them apart, not the tag.
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterTomely>(
        {1, u"Tomely", u"{", u"", u"}", u", ", u",", u"", u"tomely2_bibliography", u"tomely2-field"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::endnoteCitekeyFormatter()
{
    static const auto* const formatter
        = makeFormatter<ZRCitekeyFormatter>({100, u"EndNote", u"{", u"", u"}", u"; ", u";", u"", u"", u"endnote"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::endnoteFieldCitekeyFormatter()
{
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatter>(
        {101, u"EndNote", u"{", u"", u"}", u"; ", u";", u"", u"", u"endnote-field"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::bibtexCitekeyFormatter()
{
    // The prefix is the backslash alone because the bibliography tag puts its own command after
    // the same prefix. Keys a and b give "\cite{a,b}".
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterBibTeX>(
        {200, u"BibTeX \\cite Command", u"\\", u"cite{", u"}", u",", u",", u"bibliography{", u"", u"bibtex1"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::bibtex2CitekeyFormatter()
{
    // The command "citep{" affects writing only. The BibTeX reader does not consult it, so codes
    // 200 and 201 read the same commands and differ in the code stored in the groups.
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterBibTeX>(
        {201, u"BibTeX \\citep Command", u"\\", u"citep{", u"}", u",", u",", u"bibliography{", u"", u"bibtex2"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::mmd1CitekeyFormatter()
{
    // The separator closes one bracket and opens the next, so every key gets its own: a and b give
    // "[#a][#b]".
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterMMD>(
        {300, u"MMD Citation [#key]", u"[#", u"", u"]", u"][#", u"][#", u"", u"bibliography", u"mmd1"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::mmd2CitekeyFormatter()
{
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterMMD>(
        {301, u"MMD Citation [][#key]", u"[][#", u"", u"]", u"][][#", u"][][#", u"", u"bibliography", u"mmd2"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::mmd3CitekeyFormatter()
{
    // The suffix ends with an empty bracket pair, so the separator must write that pair too before
    // it opens the next key: a and b give "[#a][][#b][]".
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterMMD>(
        {302, u"MMD Citation [#key][]", u"[#", u"", u"][]", u"][][#", u"][][#", u"", u"bibliography", u"mmd3"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::pandocCitekeyFormatter()
{
    // Splitting at ";" leaves the "@" on every key after the first: the content "a; @b" falls into
    // "a" and "@b".
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterPandoc>(
        {400, u"Pandoc Citation", u"[@", u"", u"]", u"; @", u";", u"", u"bibliography", u"pandoc"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::contextCitekeyFormatter()
{
    static const auto* const formatter = makeFormatter<ZRCitekeyFormatterConTeXt>(
        {500, u"ConTeXt \\cite Command", u"\\", u"cite[", u"]", u",", u",", u"bibliography[", u"", u"context"});
    return *formatter;
}

const ZRCitekeyFormatter& ZRCitekeyFormatter::formatterWithCitekeyFormat(qint32 citekeyFormat)
{
    // The formatter returned may report another code than the one asked for: 22 gives one that
    // reports 1, and 100 gives one that reports 0. Callers that need the original code must keep
    // it themselves.
    switch (citekeyFormat) {
    case TomelyFieldCitekeyFormat:
    // The companion's formatted citations in the text, as footnotes and as
    // endnotes live in word-processor fields too.
    case 21:
    case 22:
    case 23:
        return tomelyFieldCitekeyFormatter();
    case BibTeXCitekeyFormat:
        return bibtexCitekeyFormatter();
    case BibTeXCitepCitekeyFormat:
        return bibtex2CitekeyFormatter();
    case MMD1CitekeyFormat:
        return mmd1CitekeyFormatter();
    case MMD2CitekeyFormat:
        return mmd2CitekeyFormatter();
    case MMD3CitekeyFormat:
        return mmd3CitekeyFormatter();
    case PandocCitekeyFormat:
        return pandocCitekeyFormatter();
    case ConTeXtCitekeyFormat:
        return contextCitekeyFormatter();
    default:
        // The EndNote formatters are only reached through their own accessors.
        return tomelyCitekeyFormatter();
    }
}

bool ZRCitekeyFormatter::isDefaultFormat() const
{
    // The code decides, not the class, and it starts at 0, so a formatter whose code was never set
    // counts as a default one.
    return m_citekeyFormat == TomelyCitekeyFormat || m_citekeyFormat == TomelyFieldCitekeyFormat;
}

QString ZRCitekeyFormatter::formattedCitekeyWithCiteGroup(const ZRCiteGroup& citeGroup) const
{
    if (citeGroup.isBibliography())
        return formattedCitekeyForBibliography();
    const bool defaultFormat = isDefaultFormat();
    // Applied to free words and delimiters, but not to keys or the separator: the "," between two
    // cites must stay single to differ from a "," inside a prefix, where "see, e.g." becomes
    // "see,, e.g.".
    const auto escaped = [defaultFormat](const QString& text) {
        return defaultFormat ? QString(text).replace(u',', escapedComma) : text;
    };
    QString tag = escaped(m_prefix) + m_command;
    // Set by the first cite that is written, not by the first in the list. Cites with an empty key
    // are skipped, and testing the index instead would leave a separator at the start of the tag
    // when the first one is skipped.
    bool written = false;
    for (const ZRCite& cite : citeGroup.cites()) {
        const QString& citekey = cite.citekey();
        if (citekey.isEmpty())
            continue;
        if (written)
            tag += m_separator;
        written = true;
        // With prefix "see", key "Adams:2001xy", page "5" and suffix "ff", the default format
        // writes "{see Adams:2001xy p. 5 ff}".
        if (!cite.prefix().isEmpty())
            tag += escaped(cite.prefix()) + u' ';
        // A word with ":" is taken for the key, so a key without one, or a
        // prefix or suffix with one, needs quotes to be found again.
        const bool quoted = defaultFormat
            && (cite.prefix().contains(u':') || cite.suffix().contains(u':') || !citekey.contains(u':'));
        if (quoted)
            tag += u'\'';
        // A star before the key drops the author, one after it the year. Both stand inside the
        // quotes, as in "'*Adams2001*'", so they stay attached to the key.
        if (cite.suppressAuthor())
            tag += u'*';
        tag += citekey;
        if (cite.suppressYear())
            tag += u'*';
        if (quoted)
            tag += u'\'';
        // The syntax has no words for the other locator types.
        if (!cite.locator().isEmpty() && cite.locatorType() == ZRCite::PageLocatorType)
            tag += QStringLiteral(" p. ") + escaped(cite.locator());
        if (!cite.suffix().isEmpty())
            tag += u' ' + escaped(cite.suffix());
    }
    return tag + escaped(m_suffix);
}

QString ZRCitekeyFormatter::formattedCitekeyWithCitekeys(const QStringList& citekeys) const
{
    // Neither quotes nor escapes, even in the default formats: "Smith2001" gives "{Smith2001}"
    // here but "{'Smith2001'}" through formattedCitekeyWithCiteGroup. Empty keys are not skipped
    // either.
    return m_prefix + m_command + citekeys.join(m_separator) + m_suffix;
}

QString ZRCitekeyFormatter::formattedCitekeyWithCitekey(const QString& citekey, quint64 pageNumber) const
{
    // Only a null key gives no tag; an empty key that is not null still gets its delimiters.
    if (citekey.isNull())
        return {};
    if (pageNumber == 0)
        return formattedCitekeyWithCitekeys({citekey});
    return m_prefix + m_command + citekey + QStringLiteral(" p.") + QString::number(pageNumber) + m_suffix;
}

QString ZRCitekeyFormatter::formattedCitekeyForBibliography() const
{
    // Takes the place of command and keys between the usual delimiters, for example
    // "{tomely2_bibliography}" for code 0 or "[#bibliography]" for code 300.
    return m_prefix + m_bibliographyCommand + m_bibliographyCitekey + m_suffix;
}

QList<ZRCiteGroup> ZRCitekeyFormatter::citeGroupsForString(const QString& text) const
{
    // Goes through the virtual overload, so a subclass that replaces the scan serves this call as
    // well. The container range passed on is the unset one.
    return citeGroupsForString(text, ZRCiteRange());
}

std::optional<ZRCiteGroup> ZRCitekeyFormatter::citeGroupWithTag(const QString& tag) const
{
    return citeGroupWithTag(tag, ZRCiteRange());
}

QList<ZRCiteGroup> ZRCitekeyFormatter::citeGroupsForString(const QString& text, ZRCiteRange containerRange) const
{
    QList<ZRCiteGroup> groups;
    // An empty prefix would match at the current position without moving it, and the loop below
    // might never end.
    if (text.isEmpty() || m_prefix.isEmpty() || m_suffix.isEmpty())
        return groups;
    const QStringView view(text);
    const qsizetype length = text.size();
    LineBreakProbe lineBreaks(view);
    // The next suffix is remembered, so a run of prefixes before one far suffix
    // does not search for it again from each prefix.
    qsizetype suffixFrom = -1;
    qsizetype suffixAt = -1;
    qsizetype position = 0;
    while (position < length) {
        const qsizetype tagStart = view.indexOf(m_prefix, position);
        if (tagStart < 0)
            break;
        const qsizetype contentStart = tagStart + m_prefix.size();
        if (contentStart >= length)
            break;
        // Searches again only when there is no earlier result or the new content starts outside
        // the stretch already searched. In "{\n{a}" the suffix found at 4 for the first brace also
        // serves the second, whose content starts at 3.
        if (suffixFrom < 0 || contentStart < suffixFrom || (suffixAt >= 0 && contentStart > suffixAt)) {
            suffixFrom = contentStart;
            suffixAt = view.indexOf(m_suffix, contentStart);
        }
        // No suffix after this point means that no later prefix can be closed either, so the whole
        // scan ends.
        if (suffixAt < 0)
            break;
        // Moves past the prefix only, so that a tag which starts inside a rejected stretch is
        // still found: in "{\n{a}" the first brace fails at the line break and "{a}" is read next.
        position = contentStart;
        if (suffixAt == contentStart || lineBreaks.containsLineBreak(contentStart, suffixAt))
            continue;
        const qsizetype tagEnd = suffixAt + m_suffix.size();
        if (auto group = groupForTagContent(
                text.sliced(contentStart, suffixAt - contentStart), containerRange, tagRange(tagStart, tagEnd)))
            groups.append(std::move(*group));
        // Skips the whole tag even when it gave no group, so the tags found never overlap.
        position = tagEnd;
    }
    return groups;
}

std::optional<ZRCiteGroup> ZRCitekeyFormatter::groupForTagContent(
    const QString& content, ZRCiteRange containerRange, ZRCiteRange tagRange) const
{
    ZRCiteGroup group = citeGroupWithStrippedCitationTag(content, containerRange, tagRange);
    if (group.cites().isEmpty())
        return std::nullopt;
    // The bibliography key counts only when it stands alone; next to another key it remains an
    // ordinary cite.
    if (group.cites().size() == 1 && group.cites().first().citekey() == m_bibliographyCitekey)
        return ZRCiteGroup::bibliographyCiteGroupWithContainerRange(containerRange, tagRange, m_citekeyFormat);
    return group;
}

std::optional<ZRCiteGroup> ZRCitekeyFormatter::citeGroupWithTag(const QString& tag, ZRCiteRange containerRange) const
{
    // Only the number of groups is tested, so words around a single tag do matter to its range,
    // which counts from the start of `tag`, but not to the result.
    const QList<ZRCiteGroup> groups = citeGroupsForString(tag, containerRange);
    if (groups.size() != 1)
        return std::nullopt;
    return groups.first();
}

ZRCite ZRCitekeyFormatter::citeWithCiteString(const QString& citeString) const
{
    // The generic syntax has no words around a key: the whole piece becomes the key, "Adams:2001xy
    // p. 5" included.
    return ZRCite::citeWithCitekey(citeString);
}

ZRCiteGroup ZRCitekeyFormatter::citeGroupWithStrippedCitationTag(
    const QString& content, ZRCiteRange containerRange, ZRCiteRange tagRange) const
{
    QList<ZRCite> cites;
    // Splitting at an empty separator would cut the content into single characters, so without one
    // there are no cites.
    if (!m_separatorForParsing.isEmpty()) {
        // Empty pieces are kept by the split: "a;;b" makes three calls, the second with an empty
        // text.
        for (const QStringView piece : QStringView(content).split(m_separatorForParsing))
            cites.append(citeWithCiteString(trimmedWhitespace(piece).toString()));
    }
    return ZRCiteGroup::citeGroupWithCites(cites, containerRange, tagRange, m_citekeyFormat);
}
