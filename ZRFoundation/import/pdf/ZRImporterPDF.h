#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// The settings the PDF reading follows (library metadata bools; unset is NO).
inline const QString ZRImporterPDFImportKeywordsKey = QStringLiteral("importer_pdf_importkeywords");
inline const QString ZRImporterPDFIncludeEmbeddedMetadataKey = QStringLiteral("importer_pdf_include_embedded_metadata");
inline const QString ZRImporterPDFXMPLookupKey = QStringLiteral("importer_pdf_xmp_lookup");
inline const QString ZRImporterPDFImportSpotlightCommentsKey = QStringLiteral("importer_pdf_import_spotlight_comments");

// PDF files without a record: one operation per file, two at a time, each
// making a publication and a file record from what the PDF tells.
class ZRImporterPDF : public ZRImporter {
public:
    QString className() const override;
    QString name() const override;
    QStringList supportedFileExtensions() const override;
    QStringList supportedMimeTypes() const override;
    QString pluginOperationClass() const override;
    void setupPlugin() override;
    // By content ("%PDF-" near the start) or the extension "pdf".
    bool canHandleFileWithURL(const QUrl& url) const override;
    void toggleImportKeywords() override;
    // Stores the embedded-metadata check box, asking first while unset.
    void toggleImportPDFMetadata();
    bool importPDFMetadataCheckBoxState() const { return m_importPDFMetadataCheckBox; }
    void setImportPDFMetadataCheckBoxState(bool on) { m_importPDFMetadataCheckBox = on; }

    // A setting of the default library store, for the operations.
    static bool setting(const QString& key);

    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer) override;

protected:
    void init() override;
    void awakeFromNib() override;

private:
    bool m_importPDFMetadataCheckBox = false;
};

namespace zr::import {

// The file's creation time, else (a file system that keeps none) its last
// modification; invalid when neither can be read.
QDateTime fileCreationDate(const QString& path);
// The pieces of the file's desktop comment, cut at ";", "-" and ",",
// trimmed, as keywords; nothing without a comment.
void appendCommentKeywords(const QString& path, ZRPublication& publication);

// The file's desktop comment, split at ";", "-" and ",", as keywords; and,
// when the publication has no address yet, its last download source as the
// home page (cut before the file's name when it ends with it, the whole
// source then the download address).
void applyFileAttributes(const QString& path, ZRPublication& publication);

} // namespace zr::import

namespace zr::pdf {
class Document;
}

// One PDF file into a temporary publication and file record. A file that
// cannot be read as a PDF gives nothing but the operation's error, which
// names the file and why: damaged, protected by a password, its page tree
// looping, or too large.
class ZRImportOperationPDF : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;

    // The codes of the operation's errors.
    static constexpr qint64 errorUnreadablePDF = 1;
    static constexpr qint64 errorPasswordProtectedPDF = 2;
    static constexpr qint64 errorPageTreeCyclePDF = 3;
    static constexpr qint64 errorTooLargePDF = 4;

    QString className() const override;
    void processSourceURL() override;

    // The subtype the producing application suggests (999: no decision);
    // sets the kind or body of the publication as the application implies.
    static qint64 publicationSubtypeForPDFCreator(
        const QString& creator, const QString& producer, ZRPublication& publication);

protected:
    // The publication and file record of the opened document at the path;
    // every page read is read once, through this one document.
    void importDocument(const QString& path, const zr::pdf::Document& document);

private:
    // The operation's error for a file the document reader refused with the
    // reason.
    ZRError unreadableFileError(const QString& path, const ZRError& reason) const;
};

inline const QString ZRImporterMediaImportSpotlightCommentsKey
    = QStringLiteral("importer_media_import_spotlight_comments");

// Files of every type the file-type mapping lists, and the import's default
// importer: a file that opens as a PDF (other than an office-suite document
// or a package) is read as a PDF; any other mapped file becomes a publication
// holding it, described by its mapping entry.
class ZRImporterMedia : public ZRImporterPDF {
public:
    QString className() const override;
    QString name() const override;
    QStringList supportedFileExtensions() const override;
    QStringList supportedMimeTypes() const override;
    QString pluginOperationClass() const override;
    void setupPlugin() override;
    // The lower-cased extension is among the supported ones.
    bool canHandleFileWithURL(const QUrl& url) const override;

    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer) override;
};

class ZRImportOperationMedia : public ZRImportOperationPDF {
public:
    using ZRImportOperationPDF::ZRImportOperationPDF;

    QString className() const override;
    void processSourceURL() override;

    // Kind, subtype and type from the mapping entry; a temporary primary file
    // record of the path with the entry's MIME type.
    static std::shared_ptr<ZRPDF> associateMIMETypeWithDictionary(
        const QVariantMap& entry, const QString& path, ZRPublication& publication);
    // With the media setting on: comment keywords, then authors and source;
    // YES when the setting is on.
    static bool importSpotlightCommentsForFileAtPath(const QString& path, ZRPublication& publication);
    // One "prism.person" entry per author that parses; YES when the file has
    // authors.
    static bool importSpotlightAuthorsForFileAtPath(const QString& path, ZRPublication& publication);
    // The last source: an address ("://") ending with the file's name becomes
    // the download address; a text the summary, or the notes when there is a
    // summary. YES when the file has sources.
    static bool importSpotlightSourcesForFileAtPath(const QString& path, ZRPublication& publication);
};
