#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"

#include <QVariantMap>

#include <atomic>
#include <memory>

class ZRLibraryStoreCoordinator;
class ZRPDF;
class ZRPublication;

inline const QString ZRExporterTomelyArchiveErrorDomain = QStringLiteral("ZR_Exporter_TomelyArchive");
// Library settings (check-box states stored as integers, read as booleans).
inline const QString ZRExporterTomelyArchiveDefaultsKeySaveCollections = QStringLiteral("ZRExporterTomelyArchiveDefaultsKeySaveCollections");
inline const QString ZRExporterTomelyArchiveDefaultsKeySaveAnnotations = QStringLiteral("ZRExporterTomelyArchiveDefaultsKeySaveAnnotations");
inline const QString ZRExporterTomelyArchiveDefaultsKeySaveSupplements = QStringLiteral("ZRExporterTomelyArchiveDefaultsKeySaveSupplements");
// The record file at the package root and the folder of the copied files.
inline const QString ZRTomelyArchiveRecordFileName = QStringLiteral("archive.inkwright");
inline const QString ZRTomelyArchiveResourcesFolder = QStringLiteral("Contents/Resources");
// Progress of a smart-mode export, posted on the local notification centre;
// the update's object is the progress dictionary.
inline const QString YWExportProgressShow = QStringLiteral("YWExportProgressShow");
inline const QString YWExportProgressUpdate = QStringLiteral("YWExportProgressUpdate");
inline const QString YWExportProgressHide = QStringLiteral("YWExportProgressHide");

// Error codes of ZRExporterTomelyArchiveErrorDomain.
enum ZRTomelyArchiveErrorCode : qint64 {
    ZRTomelyArchiveErrorDestinationNotWritable = 1,
    ZRTomelyArchiveErrorPublicationWithoutRecord = 2,
    ZRTomelyArchiveErrorRecordFileNotWritten = 3,
    ZRTomelyArchiveErrorRecordFileNotMade = 4,
};

// Writes one archive package: the publications' records (with their
// containers, authors, keywords, tags, identifiers, files and annotations)
// and, by scope, the collections, in "archive.inkwright" beside copies of the
// files under Contents/Resources, all zipped to the destination.
//
// The package is built in a new folder of a unique name beside the
// destination ("<destination>-tmp-" and six characters), which is removed
// again whatever happens after it was made; what an earlier export left at
// "<destination>-tmp" is removed first (a symbolic link there as a link,
// never followed). The destination is written only by the final
// compression, which renames the archive onto it (replacing a symbolic link
// there rather than writing through it), so a failed export leaves no
// package.
//
// In smart mode (a whole-library hand-over) everything is included, no file
// is copied, the records carry the files' local paths and the citation keys,
// and progress is posted: Show, an update per item, Hide at the end.
class ZRExportOperationTomelyArchive : public ZRExportOperation {
public:
    // The annotations and supplements settings from the delegate's library,
    // the shared export scope.
    ZRExportOperationTomelyArchive(const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
        const QUrl& destinationURL, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    ZRExportOperationTomelyArchive(const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
        bool annotations, bool supplementalFiles, qint32 scope, const QUrl& destinationURL,
        const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override { return QStringLiteral("ZRExportOperationTomelyArchive"); }
    void performOperation() override;

    bool saveAnnotations() const { return m_saveAnnotations; }
    bool saveSupplements() const { return m_saveSupplements; }
    qint32 exportScope() const { return m_exportScope; }
    bool exportSmartMode() const { return m_exportSmartMode; }
    void setExportSmartMode(bool smart) { m_exportSmartMode = smart; }
    const ZRZIPCompressor& compressor() const { return *m_compressor; }

private:
    struct Run;
    bool writePackage(Run& run);
    bool addRecords(Run& run);
    bool addFilesAndRelations(Run& run);
    void addCollections(Run& run);
    bool writeAndCompress(Run& run);
    // The file's record with "exported_pdf_path" (and, for supplements or in
    // smart mode, "full_local_pdf_path"); none when the file is not on disk,
    // an error when its copy failed.
    std::optional<QVariantMap> fileRecord(Run& run, const ZRPDF& file, bool withLocalPath, bool* failed);
    void progress(Run& run, const QString& key, const QVariant& value, bool post);
    void fail(Run& run, const ZRError& error, const QString& progressText, bool removeFolder);

    bool m_saveAnnotations;
    bool m_saveSupplements;
    qint32 m_exportScope;
    std::atomic<bool> m_exportSmartMode = false;
    std::shared_ptr<ZRZIPCompressor> m_compressor;
};
