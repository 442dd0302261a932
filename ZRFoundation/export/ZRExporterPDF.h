#pragma once

#include "ZRFoundation/export/ZRExporter.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

#include <optional>

class ZRPDF;

inline const QString ZRExporterPDFIdentifier = QStringLiteral("com.halvorsek.tomely.exporter.pdf");
// Library settings of the exporter, "1"/"0", NO when absent.
inline const QString ZRExporterPDFIncludeAnnotationsKey = QStringLiteral("exporter_include_annotations");
inline const QString ZRExporterPDFIncludeSupplementalFilesKey = QStringLiteral("exporter_include_supplemental_files");

// "PDF Files and Media": copies the attached files of publications (the
// primary file, then the supplemental ones) into a folder, under their own
// names or the library's, PDFs optionally with the library's annotations.
// One operation at a time, so the unique names its operations pick in one
// folder never collide.
class ZRExporterPDF : public ZRExporter {
public:
    using FileList = QList<std::shared_ptr<ZRPDF>>;

    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QStringList supportedFileExtensions() const override;
    QString pluginOperationClass() const override;
    void setupPlugin() override;
    // The chooser's selected tag.
    qint32 scope() const override;
    // A folder chooser: resolves aliases, folders only, one selection, may
    // create folders, "Export", the options view.
    ZRExportPanel savePanel() override;

    // One operation per publication, without annotations and under the
    // files' own names whatever the settings say; no filter.
    void exportPublications(const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
        const QUrl& destinationURL, const std::shared_ptr<ZRExportOperationObserver>& observer) override;
    // One operation for the files; the collections are not used.
    void exportPDFs(const FileList& pdfs, const ZRExportCollectionList& collections, const QUrl& destinationURL,
        bool virtualFileNames, bool includeAnnotations, const std::shared_ptr<ZRExportOperationObserver>& observer);

    bool includeAnnotations() const;
    void setIncludeAnnotations(bool include);
    bool includeSupplementalFiles() const;
    void setIncludeSupplementalFiles(bool include);
    // The check box's action.
    void includeAnnotationsDidChange(bool checked);

    // Copies the files, in order, into the folder `destination` and answers
    // the paths written (a file missing on disk is skipped silently). Each
    // copy is a new file of its own (a clone where the file system can make
    // one), never a link to the library's file. Names are the files' own or,
    // with `useVirtualFileNames`, the library's, made unique in the folder
    // ("name-1.ext", "name-2.ext"...). With `includeAnnotations` a PDF is
    // written with the library's annotations; when that fails it is copied
    // plainly and a warning says so.
    // Fails with 1101 when the folder is not writable (nothing is copied) and
    // when files were there to copy but none could be written.
    static std::optional<QStringList> exportPDFs(const FileList& pdfs, const QUrl& destination,
        bool useVirtualFileNames, bool includeAnnotations, ZRError* error, QVariantList* warnings = nullptr);

protected:
    // The exporter's creation, the interface once more, then one operation at
    // a time.
    void init() override;
    // Selects the stored scope in the chooser.
    void awakeFromNib() override;
};
