#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"

#include <QList>
#include <QVariantMap>

#include <functional>
#include <memory>

class ZRPersistentStoreCoordinator;
class ZRZIPArchive;
class ZRPDF;
class ZRPublication;
class ZRPublicationsController;
class ZRRecordDictionaryParsing;

inline const QString ZRImporterTomelyArchiveErrorDomain = QStringLiteral("ZRImporterTomelyArchiveErrorDomain");
enum ZRImporterTomelyArchiveErrorCode : qint64 {
    ZRImporterTomelyArchiveErrorNoSourceID = 1,
    ZRImporterTomelyArchiveErrorNoPublications = 2,
    ZRImporterTomelyArchiveErrorCorrupt = 3,
    // The library refused a group of publications (or their files could not
    // be flushed to the disk); the import stopped there.
    ZRImporterTomelyArchiveErrorNotStored = 4,
};
// The file type and MIME type of version-2 packages.
inline const QString ZRTomelyArchive2FileType = QStringLiteral("com.halvorsek.tomely.archive.tomely2");
inline const QString ZRTomelyArchive2MimeType = QStringLiteral("application/vnd-tomely2-archive");

// Archive packages of other libraries. Version 2 ("tmly", or a file whose type
// is the version-2 package type) is a ZIP file with the JSON record file
// "archive.inkwright" at its root and the files it names; one operation
// stores its publications itself, recognising those imported before, and
// rebuilds its collections. Anything else is a version-1 package folder:
// "Contents/Info.xml" in EndNote XML with the files in "Contents/Resources",
// read one record per operation like EndNote XML.
class ZRImporterTomelyArchive : public ZRImporterEndnoteXML {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.tomelyarchive");

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QStringList supportedFileExtensions() const override;
    QStringList supportedMimeTypes() const override;
    void setupPlugin() override;
    bool canHandleString(const QString& text) const override;
    bool importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;

    // The generation by the file's type or extension; the node is not used.
    bool importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
        const std::shared_ptr<ZRImportObserver>& observer) override;
    bool importTomely1ArchiveAtURL(const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer);
    bool importXMLDocument(
        const ZRXMLDocument& document, const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer) override;
    // Synchronous: runs at once, the imported publications become the last
    // results, and the answer is NO (nothing is left to schedule).
    bool importTomely2ArchiveAtURL(const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer);

    // The type of an existing file: the version-2 package type for the
    // version-2 MIME type, else the MIME type itself; null with an error when
    // the file does not exist.
    static QString typeOfFile(const QUrl& url, ZRError* error);

protected:
    std::shared_ptr<ZRImportOperation> newRecordOperation(
        const std::shared_ptr<ZRXMLElement>& record, const std::shared_ptr<ZRImportObserver>& observer) override;
};

// One record of a version-1 package: the EndNote XML reading, then the
// previous-generation identifier (custom3), the journal's full name from the
// subtitle, and the file from "Contents/Resources".
class ZRImportOperationTomely1Archive : public ZRImportOperationEndnoteXML {
public:
    using ZRImportOperationEndnoteXML::ZRImportOperationEndnoteXML;

    QString className() const override;
    std::shared_ptr<ZRPublication> parseEndnoteXMLRecord(
        const ZRXMLElement& record, const std::shared_ptr<ZRPublication>& publication) override;
    // Puts the record's file, inside the package's "Contents/Resources", under
    // "path" of the publication's properties; a name that is absolute or
    // climbs out of the folder is refused. Answers null: the path is taken
    // from the properties.
    QString parseEndnoteXMLRecordFilePath(
        const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const override;
};

// One version-2 package: its entries checked, its publications stored in
// groups while the background services stand still, with their files read
// straight out of the package into their places in the library, then the
// collections rebuilt. Each group is one transaction that commits once the
// group's files are on the disk; a group the library refuses stops the import
// and leaves nothing of itself behind. Publications met before (same uuid, or an
// import-origin record from the same library) are skipped with their files.
class ZRImportOperationTomely2Archive : public ZRImportOperation {
public:
    ZRImportOperationTomely2Archive(const QUrl& url, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    ZRImportOperationTomely2Archive(const QUrl& url, bool preservesUUIDs,
        const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer);
    ~ZRImportOperationTomely2Archive() override;

    QString className() const override;

    bool preservesUUIDs() const;
    void setPreservesUUIDs(bool preserves);
    // The publications imported, in import order; empty until the end.
    QList<std::shared_ptr<ZRPublication>> results() const;

    // The CrossRef look-ups, the thumbnails and the full-text index stand
    // still while publications are stored, paused through the library
    // manager; each is resumed only when this operation paused it.
    virtual void pauseServices();
    virtual void resumeServices();

    void processSourceURL() override;
    // Stores one publication of the "publications" object with its file,
    // annotations and supplements; null when it is in the library already.
    std::shared_ptr<ZRPublication> importPublicationWithUUID(const QString& uuid, const QVariantMap& publications,
        const QString& libraryUUID, ZRZIPArchive& archive);

    // The largest record file read; one that declares more is refused as
    // corrupt before any of it is inflated, and no more than this is ever
    // inflated of it.
    static constexpr qint64 defaultMaximumRecordFileSize = qint64(256) << 20;
    qint64 maximumRecordFileSize() const { return m_maximumRecordFileSize; }
    void setMaximumRecordFileSize(qint64 size) { m_maximumRecordFileSize = size; }
    // The bytes inflated reading the package's record file.
    qint64 recordFileBytesInflated() const { return m_recordFileBytesInflated; }

    // The most publications, and about the most bytes of files, one
    // transaction stores.
    static constexpr qsizetype publicationsPerCommit = 50;
    static constexpr qint64 fileBytesPerCommit = qint64(64) << 20;

protected:
    // Flushes the files written for a group, and their folders, to the disk;
    // the group commits only when this answers YES.
    virtual bool makeFilesDurable(const QStringList& paths);

private:
    // Stores the publications from `next` on, up to a group's worth, in one
    // transaction and moves `next` past them; adds them to `imported` once
    // committed. NO (the error set) when the group was rolled back.
    bool importGroup(QVariantMap::const_iterator& next, const QVariantMap& publications, const QString& libraryUUID,
        ZRZIPArchive& archive, ZRPersistentStoreCoordinator& store, QList<std::shared_ptr<ZRPublication>>& imported);
    // The file of the description copied out of the package into the library
    // and attached; null when nothing was copied (the reason recorded).
    std::shared_ptr<ZRPDF> copyFile(const QVariantMap& description, const std::shared_ptr<ZRPublication>& publication,
        bool primary, ZRZIPArchive& archive);
    void noteFileError(const ZRError& error);

    std::atomic<bool> m_preservesUUIDs = false;
    std::atomic<qint64> m_maximumRecordFileSize = defaultMaximumRecordFileSize;
    std::atomic<qint64> m_recordFileBytesInflated = 0;
    mutable std::mutex m_resultsMutex;
    QList<std::shared_ptr<ZRPublication>> m_results;
    std::unique_ptr<ZRRecordDictionaryParsing> m_parsing;
    // The files written for the group being stored, not yet flushed.
    QStringList m_unsyncedFiles;
    qint64 m_unsyncedBytes = 0;
    std::vector<std::function<void()>> m_resumes;
};
