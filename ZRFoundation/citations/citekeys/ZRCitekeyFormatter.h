#pragma once

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One cite-key format: the syntax of the cite tags a manuscript refers to
// library publications with, before it is formatted. A formatter writes tags in
// its syntax and reads them back into cite groups. This class is the generic
// syntax (prefix, keys split at a separator, suffix) of the EndNote formats;
// the subclasses read the other syntaxes and share everything else.
//
// The shared formatters are made on first use and live until the process ends;
// they are only read afterwards, and reading and writing keep no state between
// calls, so any thread may use them.
class ZRCitekeyFormatter {
public:
    // Codes of the formats.
    static constexpr qint32 TomelyCitekeyFormat = 0;
    static constexpr qint32 TomelyFieldCitekeyFormat = 1;
    static constexpr qint32 EndNoteCitekeyFormat = 100;
    static constexpr qint32 EndNoteFieldCitekeyFormat = 101;
    static constexpr qint32 BibTeXCitekeyFormat = 200;
    static constexpr qint32 BibTeXCitepCitekeyFormat = 201;
    static constexpr qint32 MMD1CitekeyFormat = 300;
    static constexpr qint32 MMD2CitekeyFormat = 301;
    static constexpr qint32 MMD3CitekeyFormat = 302;
    static constexpr qint32 PandocCitekeyFormat = 400;
    static constexpr qint32 ConTeXtCitekeyFormat = 500;
    // No format set, or none detected.
    static constexpr qint32 NoCitekeyFormat = 9999;

    ZRCitekeyFormatter() = default;
    virtual ~ZRCitekeyFormatter() = default;
    ZRCitekeyFormatter(const ZRCitekeyFormatter&) = delete;
    ZRCitekeyFormatter& operator=(const ZRCitekeyFormatter&) = delete;

    // The shared formatter for a code: 21, 22 and 23 (formatted citations in
    // word-processor fields) give code 1; the EndNote codes 100 and 101, 9999
    // and every unknown code give code 0.
    static const ZRCitekeyFormatter& formatterWithCitekeyFormat(qint32 citekeyFormat);
    static const ZRCitekeyFormatter& tomelyCitekeyFormatter();
    static const ZRCitekeyFormatter& tomelyFieldCitekeyFormatter();
    static const ZRCitekeyFormatter& endnoteCitekeyFormatter();
    static const ZRCitekeyFormatter& endnoteFieldCitekeyFormatter();
    static const ZRCitekeyFormatter& bibtexCitekeyFormatter();
    static const ZRCitekeyFormatter& bibtex2CitekeyFormatter();
    static const ZRCitekeyFormatter& mmd1CitekeyFormatter();
    static const ZRCitekeyFormatter& mmd2CitekeyFormatter();
    static const ZRCitekeyFormatter& mmd3CitekeyFormatter();
    static const ZRCitekeyFormatter& pandocCitekeyFormatter();
    static const ZRCitekeyFormatter& contextCitekeyFormatter();

    // Writing. Keys are written as they are, without any test: a key holding a
    // separator or a delimiter does not read back as one key.
    //
    // The tag of a group: its cites with a written key, each with its prefix,
    // its "*" flags, a page locator (" p. ") and its suffix. The default formats
    // (0 and 1) double every "," of the delimiters, prefixes, locators and
    // suffixes and quote the key with "'" when a prefix or suffix holds ":" or
    // the key holds none, so the reader can tell the key from the words.
    QString formattedCitekeyWithCiteGroup(const ZRCiteGroup& citeGroup) const;
    // The keys joined by the separator between prefix, command and suffix.
    QString formattedCitekeyWithCitekeys(const QStringList& citekeys) const;
    // One key with " p." and the page run together ("{Adams:2001xy p.12}"); the
    // key alone for page 0; the empty text for a null key.
    QString formattedCitekeyWithCitekey(const QString& citekey, quint64 pageNumber) const;
    // The bibliography placeholder.
    QString formattedCitekeyForBibliography() const;

    // Reading. Ranges count UTF-16 code units from the start of `text`; the
    // container range is recorded in each group unchanged.
    //
    // The groups of this format in the text, in text order.
    virtual QList<ZRCiteGroup> citeGroupsForString(const QString& text, ZRCiteRange containerRange) const;
    QList<ZRCiteGroup> citeGroupsForString(const QString& text) const;
    // The group of the text of one tag; none when it is not exactly one tag.
    virtual std::optional<ZRCiteGroup> citeGroupWithTag(const QString& tag, ZRCiteRange containerRange) const;
    std::optional<ZRCiteGroup> citeGroupWithTag(const QString& tag) const;
    // Building blocks of the readers: one cite's text, and a tag's content
    // without its delimiters (never a bibliography group).
    virtual ZRCite citeWithCiteString(const QString& citeString) const;
    virtual ZRCiteGroup citeGroupWithStrippedCitationTag(
        const QString& content, ZRCiteRange containerRange, ZRCiteRange tagRange) const;

    // Format detection: the text read in the default, BibTeX, ConTeXt, Pandoc
    // and MultiMarkdown syntaxes at once, overlapping tags dropped (the earlier
    // tag wins, and at one place the syntax read first), and at most one
    // bibliography group kept. The code of the syntax with the most tags is
    // stored in `citekeyFormat` when given: 200 for a LaTeX document without
    // tags, 9999 for a text without any. The groups of every syntax are
    // answered, not only those of the detected one.
    static QList<ZRCiteGroup> citeGroupsForString(
        const QString& text, ZRCiteRange containerRange, qint32* citekeyFormat);
    static QList<ZRCiteGroup> citeGroupsForString(const QString& text, qint32* citekeyFormat);

    qint32 citekeyFormat() const { return m_citekeyFormat; }
    void setCitekeyFormat(qint32 citekeyFormat) { m_citekeyFormat = citekeyFormat; }
    const QString& humanReadableCitekeyFormat() const { return m_humanReadableCitekeyFormat; }
    void setHumanReadableCitekeyFormat(const QString& text) { m_humanReadableCitekeyFormat = text; }
    // Opens a tag.
    const QString& prefix() const { return m_prefix; }
    void setPrefix(const QString& prefix) { m_prefix = prefix; }
    // Closes a tag.
    const QString& suffix() const { return m_suffix; }
    void setSuffix(const QString& suffix) { m_suffix = suffix; }
    // Written right after the prefix of every citation tag.
    const QString& command() const { return m_command; }
    void setCommand(const QString& command) { m_command = command; }
    // Written between two cites of a tag.
    const QString& separator() const { return m_separator; }
    void setSeparator(const QString& separator) { m_separator = separator; }
    // Where a tag's content is split into cites when it is read.
    const QString& separatorForParsing() const { return m_separatorForParsing; }
    void setSeparatorForParsing(const QString& separator) { m_separatorForParsing = separator; }
    // Written right after the prefix of the bibliography tag.
    const QString& bibliographyCommand() const { return m_bibliographyCommand; }
    void setBibliographyCommand(const QString& command) { m_bibliographyCommand = command; }
    // The key that stands for the bibliography inside the bibliography tag.
    const QString& bibliographyCitekey() const { return m_bibliographyCitekey; }
    void setBibliographyCitekey(const QString& citekey) { m_bibliographyCitekey = citekey; }
    // The format's token in XML attribute values.
    const QString& xmlAttributeValue() const { return m_xmlAttributeValue; }
    void setXmlAttributeValue(const QString& value) { m_xmlAttributeValue = value; }

protected:
    // Whether this is one of the default formats, the only ones whose writer
    // escapes and quotes.
    bool isDefaultFormat() const;
    // The group of a read tag's content: none without cites, the bibliography
    // group for exactly one cite with the bibliography key, else the group.
    std::optional<ZRCiteGroup> groupForTagContent(
        const QString& content, ZRCiteRange containerRange, ZRCiteRange tagRange) const;

private:
    qint32 m_citekeyFormat = 0;
    QString m_humanReadableCitekeyFormat;
    QString m_prefix;
    QString m_suffix;
    QString m_command;
    QString m_separator;
    QString m_separatorForParsing;
    QString m_bibliographyCommand;
    QString m_bibliographyCitekey;
    QString m_xmlAttributeValue;
};
