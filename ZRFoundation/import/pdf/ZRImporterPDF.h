#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"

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

// The file's desktop comment, split at ";", "-" and ",", as keywords; and,
// when the publication has no address yet, its last download source as the
// home page (cut before the file's name when it ends with it, the whole
// source then the download address).
void applyFileAttributes(const QString& path, ZRPublication& publication);

} // namespace zr::import

// One PDF file into a temporary publication and file record.
class ZRImportOperationPDF : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;

    QString className() const override;
    void processSourceURL() override;

    // The subtype the producing application suggests (999: no decision);
    // sets the kind or body of the publication as the application implies.
    static qint64 publicationSubtypeForPDFCreator(
        const QString& creator, const QString& producer, ZRPublication& publication);
};
