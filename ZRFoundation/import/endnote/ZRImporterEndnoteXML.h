#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"

#include <QDate>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class ZREndnoteXMLRecord;
class ZRPublication;
class ZRXMLDocument;
class ZRXMLElement;

// The two element-name dialects of EndNote XML files.
inline constexpr qint32 ZREndnoteXMLLowerCaseDialect = 0;
inline constexpr qint32 ZREndnoteXMLUpperCaseDialect = 1;

// The EndNote XML importer: files "xml" and pasted text beginning with an XML
// declaration. The whole document is read, its records (`record` elements,
// else `RECORD` elements, at any depth under the root) found and the dialect
// chosen once for all of them; each record becomes one operation.
class ZRImporterEndnoteXML : public ZRImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.endnotexml");
    static inline const QString importKeywordsKey = QStringLiteral("importer_endnotexml_importkeywords");

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QString shortName() const override;
    QString dialogName() const override;
    QStringList supportedFileExtensions() const override;
    // A text format, recognised by what the file holds, whatever its name.
    bool readsFilesOfAnyExtension() const override { return true; }
    QStringList supportedMimeTypes() const override;
    void setupPlugin() override;

    // Trimmed and lower-cased, the text begins with "<?xml".
    bool canHandleString(const QString& text) const override;
    // The file read with markup repair; the collection node takes no part.
    bool importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
        const std::shared_ptr<ZRImportObserver>& observer) override;
    // The text read without repair.
    bool importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;
    // One operation per record of the document, each told the dialect and the
    // file the document came from (none for a text); YES when at least one
    // record was handed on.
    virtual bool importXMLDocument(
        const ZRXMLDocument& document, const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer);

    // Asks once, the first time a value would be stored, whether EndNote
    // keywords are to be imported; afterwards each change is stored.
    void toggleImportKeywords() override;

    static QString keywordAlertMessage();
    static QString keywordAlertInformativeText();

protected:
    void init() override;
    void awakeFromNib() override;
    // The operation of one record (an importer built on this one makes its
    // own kind).
    virtual std::shared_ptr<ZRImportOperation> newRecordOperation(
        const std::shared_ptr<ZRXMLElement>& record, const std::shared_ptr<ZRImportObserver>& observer);
};

// One EndNote XML record into one temporary publication, with a temporary
// file record when the record names a file that opens as a PDF.
//
// The record is read in three stages: the fields common to every kind of
// work, the path of the attached file, then the reference type, whose
// adjustments see (and may move) every value the fields left.
class ZRImportOperationEndnoteXML : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;

    QString className() const override;

    // ZREndnoteXMLLowerCaseDialect or ZREndnoteXMLUpperCaseDialect; any value
    // but the upper-case one reads as lower-case.
    qint32 format() const { return m_format.load(); }
    void setFormat(qint32 format) { m_format = format; }

    // The record parsed, the file record made, the keyword option, quality
    // 75 and the consolidation applied; the publication is the result.
    void processSourceElement() override;

    // The three stages on the given publication (a new temporary one when
    // none is given); none without a record.
    virtual std::shared_ptr<ZRPublication> parseEndnoteXMLRecord(
        const ZRXMLElement& record, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> parseEndnoteXMLRecordFields(
        const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const;
    // The attached file's path, also put under "path" in the publication's
    // property dictionary; null when the record names none that resolves.
    virtual QString parseEndnoteXMLRecordFilePath(
        const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const;
    // The type and subtype of the record's reference-type number and that
    // kind's adjustments; without a reference type the publication is left
    // as it is.
    std::shared_ptr<ZRPublication> parseEndnoteXMLRecordEntryType(
        const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const;

    // "year month day" separated by single blanks (month names or numbers);
    // none when no year can be read.
    static std::optional<ZRComposedDate> parsedComposedDateFromEndnoteString(const QString& text);
    // The first of "yyyy MMM d", "yyyy MMM", "yyyy M d", "yyyy M" and "yyyy"
    // (English month names) that reads the text; none when none does.
    static std::optional<QDate> parsedDateFromEndnoteString(const QString& text);

private:
    std::atomic<qint32> m_format = ZREndnoteXMLLowerCaseDialect;
};
