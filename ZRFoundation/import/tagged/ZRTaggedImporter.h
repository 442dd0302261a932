#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"

#include <QString>
#include <QStringList>

#include <memory>

class ZRPublication;

// The fixed description of one tagged record format.
struct ZRTaggedFormat {
    QString identifier;
    QString name;
    QStringList extensions;
    QStringList mimeTypes;
    // Cutting: the text from the first start marker on, split at every
    // separator.
    QString recordStart;
    QString recordSeparator;
    // When set, a line that begins with it (after blanks) starts a record
    // too, though the record before it lacks its separator.
    QString recordStartLine;
    // The boolean library metadata key of the keyword option.
    QString keywordSettingKey;
    // The log line of an unreadable file ("%1": the reading error) and the
    // description of its error (code 1001).
    QString readFailureLog;
    QString readFailureDescription;
    // The log line and error description (code -500) of a text without a
    // record start.
    QString parseFailureLog;
    QString parseFailureDescription;
    qint64 quality = 0;
};

// The importer shell shared by the tagged text formats (RIS, EndNote tagged,
// PubMed MEDLINE): reading the file, cutting the text into records, one
// operation per record, and the keyword option. Line ends are made LF
// before the text is cut, so files written with CR LF are cut like any other.
class ZRTaggedImporter : public ZRImporter {
public:
    virtual const ZRTaggedFormat& format() const = 0;

    QString name() const override;
    QStringList supportedFileExtensions() const override;
    // A text format, recognised by what the file holds, whatever its name.
    bool readsFilesOfAnyExtension() const override { return true; }
    QStringList supportedMimeTypes() const override;
    void setupPlugin() override;

    // Asks once (the first time a value would be stored) whether keywords are
    // to be imported; unless confirmed the check box goes back off and
    // nothing is stored. Afterwards each change is stored as it is.
    void toggleImportKeywords() override;

    // The file's text (detected encoding, else UTF-8, else ASCII) cut into
    // records; the node takes no part.
    bool importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
        const std::shared_ptr<ZRImportObserver>& observer) override;
    // YES when at least one record was handed to an operation.
    bool importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;

    // The record texts of a text, in order: from the first start marker to
    // the end, trimmed, split at every separator and before every record
    // start line that follows text of the piece; pieces of white space count,
    // empty pieces do not. None when the text holds no start marker.
    std::optional<QStringList> recordsOfText(const QString& text) const;

    // Alert texts of the keyword option.
    static QString keywordAlertMessage();
    static QString keywordAlertInformativeText();

protected:
    ZRTaggedImporter();
    // The base's creation, then at most two operations at a time.
    void init() override;
    // The check box starts from the stored setting (off when absent).
    void awakeFromNib() override;
};

// The operation shell of the tagged formats: one record text in, one
// temporary publication out (and a file record when the record names a
// readable local PDF).
class ZRTaggedImportOperation : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;

    // The record parsed into a new temporary publication; the file of its
    // "path" made a temporary file record; the keyword option, the quality
    // and the consolidation applied; the publication is the result.
    void processSourceString() override;

    // The format's parser: fills the publication (a new temporary one when
    // none is given); none for a null text.
    virtual std::shared_ptr<ZRPublication> parseRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication)
        = 0;
    virtual qint64 quality() const = 0;

    // A readable PDF at the path as a temporary file record marked as named
    // by a record (the file services copy such files, never trash them);
    // null when the file does not open as a PDF.
    static std::shared_ptr<ZRPDF> temporaryPDFForPath(const QString& path);

    // What every record reader does once a record is parsed into the
    // operation's publication: the file of its "path" made a temporary file
    // record (the operation's `pdf`), the keyword option, the quality and
    // the consolidation applied, the publication made the result, and the
    // file record handed to the import controller.
    static void completeRecordImport(
        ZRImportOperation& operation, const std::shared_ptr<ZRPublication>& publication, qint64 quality);
};

namespace zr::pdf {
class Document;
}

namespace zr::import {

// Text is looked for on this many pages of a PDF at most.
inline constexpr int maximumPagesSearchedForText = 20;

// A temporary primary file record of the opened PDF at the path: its name as
// caption, its page count, whether it needs text recognition (none of its
// first maximumPagesSearchedForText pages has text) and its checksums.
std::shared_ptr<ZRPDF> temporaryPDFRecord(const QString& path, const zr::pdf::Document& document);

// A field's lines cleaned as the tagged readers read them: line ends made
// blanks, tabs removed, runs of blanks made one.
QString cleanedFieldText(const QString& text);
// The record's lines: split at LF, or at CR when that gives one piece.
QStringList recordLines(const QString& record);
// The fields of a record: its lines trimmed and cleaned, empty ones
// dropped; a line whose text after the tag's width begins with the marker
// starts a field (tested on the cleaned line, or on the trimmed one before
// cleaning), any other continues the current field after one blank; lines
// before the first field are dropped.
struct ZRFieldGrammar {
    qsizetype tagWidth;
    QLatin1StringView marker;
    bool testsCleanedLine;
};
QStringList taggedFields(const QString& record, const ZRFieldGrammar& grammar);
// The publication a parser fills: the given one, else a new temporary one.
std::shared_ptr<ZRPublication> publicationToFill(const std::shared_ptr<ZRPublication>& publication);
// Sets one value of a temporary dictionary ("tempBundleDict",
// "tempPropertyDict", "tempURLDict", "tempRepositoryDict").
void setTemporaryValue(
    ZRPublication& publication, const QString& dictionaryKey, const QString& key, const QVariant& value);
QVariant temporaryValue(const ZRPublication& publication, const QString& dictionaryKey, const QString& key);
// The title as plain styled text.
void setPlainTitle(ZRPublication& publication, const QString& title);
void setPlainSubtitle(ZRPublication& publication, const QString& subtitle);
// The month of the publication date, only when that date has a year: a
// record's month alone would otherwise date it in the current year.
void setMonthOfDatedPublication(ZRPublication& publication, const QString& month);
// A name text parsed (a "Family, Given, Suffix" text first made
// "Family Suffix, Given"); an empty map when no name is found. A name that
// ends in its only comma ("UK TeX Users Group,") is a body's, whole.
QVariantMap parsedContributorName(const QString& text);
// A body's name (one that ends in its only comma, as RIS and EndNote write
// one) whole and institutional; any other name parsed.
QVariantMap parsedNameOrBody(const QString& text);
// The first ISSN of the value under the ISSN key of tempPropertyDict, else
// the first ISBN under the ISBN key; YES when one was found.
bool setStandardNumber(ZRPublication& publication, const QString& value);

} // namespace zr::import

// The contributor and keyword entries of one record, gathered while its
// fields are read and added to the publication's temporary lists when the
// object goes (adding to a stored list one entry at a time would copy it at
// every entry, which a record of many thousand names makes slow).
class ZRRecordLists {
public:
    explicit ZRRecordLists(ZRPublication& publication)
        : m_publication(publication)
    { }
    ~ZRRecordLists();
    ZRRecordLists(const ZRRecordLists&) = delete;
    ZRRecordLists& operator=(const ZRRecordLists&) = delete;

    // {key: the name, with "role" when one is given}; nothing for an empty
    // name.
    void appendContributor(
        QVariantMap name, const QString& role = {}, const QString& key = QStringLiteral("contributors/node"));
    // A repository keyword of the name.
    void appendKeyword(const QString& name);
    // Makes the keyword list when absent; a keyword only for a name with
    // content.
    void appendKeywordWithContent(const QString& name);

private:
    ZRPublication& m_publication;
    std::optional<QVariantList> m_contributors;
    std::optional<QVariantList> m_keywords;
};
