#pragma once

#include "ZRFoundation/import/device/ZRiOSPersistentStoreCoordinator.h"
#include "platform/core/ZRError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class ZRAnnotation;
class ZRCollection;
class ZRCollectionProxy;
class ZRCollectionProxyTree;
class ZRPublication;

// Posted on the default centre, on the importing thread, after each device
// publication: the device record as object, {"importProgress": double}. The
// publication phase fills the first third of the scale.
inline const QString ZRLegacyLibraryImportProgressUpdatedNotification
    = QStringLiteral("ZRLegacyLibraryImportProgressUpdatedNotification");
inline const QString ZRLegacyLibraryImportProgressKey = QStringLiteral("importProgress");

// Error domain of a device library that cannot be imported.
inline const QString ZRDeviceImportErrorDomain = QStringLiteral("ZRDeviceImportErrorDomain");
enum ZRDeviceImportErrorCode : qint64 {
    // No file at the path, or it cannot be copied.
    ZRDeviceImportErrorNoFile = 1,
    // The file fails SQLite's integrity check or does not open.
    ZRDeviceImportErrorDamaged = 2,
    // The file lacks a table of the device library.
    ZRDeviceImportErrorNotADeviceLibrary = 3,
    // The library refused the import; nothing of it was kept.
    ZRDeviceImportErrorLibraryFailed = 4,
};

// Brings the library of a mobile device into a desktop library: its
// publications (merged into duplicates or added), then its collections, then
// its notes and highlights. Publications and collections exchanged before are
// recognised by sync events on both sides and by the external identifiers an
// earlier import recorded (device uuids under "com.halvorsek.tomely.ios"), so
// importing a device twice leaves the library as one import did.
//
// The import reads a private copy of the device file: the user's file is
// never written. The whole import runs in one transaction of the library, so
// a failure leaves the library as it was.
//
// One device object serves one import of one device file, on the thread that
// calls import(); it has no queue of its own.
class ZRDevice {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;

    // `library` receives the import; `libraryID` is its identifier (the
    // library metadata's local identifier when empty). `device` may be null
    // until openDeviceLibraryAtPath.
    ZRDevice(const std::shared_ptr<ZRiOSPersistentStoreCoordinator>& device,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& library, const QString& libraryID = {});
    ~ZRDevice();
    ZRDevice(const ZRDevice&) = delete;
    ZRDevice& operator=(const ZRDevice&) = delete;

    // Copies the device file (with its write-ahead log) into a private
    // folder, checks the copy, opens it and makes it the device coordinator.
    // Null, with `error` (ZRDeviceImportErrorDomain), when there is no file,
    // it is damaged or empty, or it lacks a table of a device library.
    std::shared_ptr<ZRiOSPersistentStoreCoordinator> openDeviceLibraryAtPath(const QString& path, ZRError* error = nullptr);

    std::shared_ptr<ZRiOSPersistentStoreCoordinator> libraryStoreCoordinator() const { return m_device; }
    void setLibraryStoreCoordinator(const std::shared_ptr<ZRiOSPersistentStoreCoordinator>& device);
    std::shared_ptr<ZRPersistentStoreCoordinator> localPersistentLibraryStoreCoordinator() const { return m_library; }
    // The device database's identifier.
    QString uuid() const;
    // The receiving library's identifier.
    QString libraryID() const;

    // Publications, collections and annotations, in one library transaction.
    // NO, with `error`, when the device coordinator is not open or is no
    // device library, or when the library refused a write (then nothing of
    // the import stays).
    bool import(ZRError* error = nullptr);

    // --- Publications

    // The library publications created or merged, in processing order; null
    // when storing one failed (the caller's transaction must then roll back).
    std::optional<PublicationList> importPublications();
    std::shared_ptr<ZRiOSRecord> publicationDetailsForiOSPublication(const ZRiOSRecord& publication);
    std::shared_ptr<ZRiOSRecord> bundlePublicationForiOSPublication(const ZRiOSRecord& publication);
    ZRiOSRecord::List orderedAuthorsForiOSPublication(const ZRiOSRecord& publication);
    ZRiOSRecord::List authorsForiOSPublication(const ZRiOSRecord& publication);
    // A temporary publication of the device publication with the links the
    // import set on it: title, subtype, the detail row's bibliographic
    // columns, people by role and the container.
    static std::shared_ptr<ZRPublication> newTemporaryPublicationFromiOSPublication(const ZRiOSRecord& publication);

    // --- Sync-event maps (built on first request; the newest event wins)

    // Device object uuid -> library object uuid, from the library's events.
    QHash<QString, QString> localSyncEventMap();
    // Library object uuid -> device object uuid.
    QHash<QString, QString> localToRemoteSyncEventMap();
    // Device object uuid -> library object uuid, from the device's events
    // sent by this library.
    QHash<QString, QString> remoteSyncEventMap();
    void rebuildLocalSyncEvents();

    // --- Collections and annotations

    // Removes exact duplicate annotations on both sides, then finds or makes
    // a library collection for every device collection, depth first, and
    // files the imported members in it.
    QList<std::shared_ptr<ZRCollection>> importCollections();
    std::shared_ptr<ZRCollectionProxyTree> remoteCollectionHierarchy() const;
    static QList<qint32> supportedAnnotationTypes() { return {0, 2}; }
    // The device's notes, then its highlights, as desktop objects.
    QList<std::shared_ptr<ZRAnnotation>> remoteAnnotations();
    // Each side in one transaction; only exact duplicates go (same type,
    // publication, page, rectangles, text and contents, and for notes the
    // same creation time); the oldest of each group stays.
    bool cleanupAnnotations();
    bool cleanupAnnotationsOfType(qint32 type);
    // A library annotation for every device annotation whose publication was
    // imported and that no earlier import brought in.
    QList<std::shared_ptr<ZRAnnotation>> importAnnotations();

private:
    // The detail rows and the author links of every device publication, by
    // publication row, the authors by row and the containers by row.
    struct PublicationLinks {
        QHash<qint64, ZRiOSRecord::List> details;
        QHash<qint64, ZRiOSRecord::List> orderedAuthors;
        QHash<qint64, std::shared_ptr<ZRiOSRecord>> authors;
        QHash<qint64, std::shared_ptr<ZRiOSRecord>> containers;
    };
    PublicationLinks readPublicationLinks();
    // The one detail row of a publication; null (logged) for none or several.
    static std::shared_ptr<ZRiOSRecord> singleDetailRow(const ZRiOSRecord::List& rows, qint64 publicationRow);
    // Device publication uuid -> uuid of the library publication an import
    // recorded it on (the first recorded wins). While import() runs it is
    // read once, and the publication phase adds what it records, for the
    // collection and annotation phases; otherwise it is read on each call.
    QHash<QString, QString> importedPublications() const;
    // The map as the library records it, never the one import() holds.
    QHash<QString, QString> storedImportedPublications() const;
    // What importedPublications() answers from now on (read again on each
    // call when empty).
    void cacheImportedPublications(std::optional<QHash<QString, QString>> imported);
    void noteImportedPublication(const QString& deviceUUID, const QString& libraryUUID);
    void buildLocalMaps();
    // What the collection import reads once instead of per collection: the
    // device collections by uuid, the device uuids of each one's members in
    // filing order, and the library collections and publications imported
    // from the device (device uuid -> library uuid).
    struct CollectionImport {
        QHash<QString, std::shared_ptr<ZRiOSRecord>> deviceCollections;
        QHash<QString, QStringList> members;
        QHash<QString, QString> collections;
        QHash<QString, QString> publications;
    };
    void importCollectionNodes(const QList<std::shared_ptr<ZRCollectionProxy>>& nodes,
        const std::shared_ptr<ZRCollection>& parent, CollectionImport& state,
        QList<std::shared_ptr<ZRCollection>>& answer);
    void postProgress(const std::shared_ptr<ZRiOSRecord>& candidate, double progress);
    bool hasDeviceTables(ZRError* error);

    mutable std::mutex m_lock;
    std::shared_ptr<ZRiOSPersistentStoreCoordinator> m_device;
    const std::shared_ptr<ZRPersistentStoreCoordinator> m_library;
    QString m_libraryID;
    std::unique_ptr<QTemporaryDir> m_copyFolder;
    std::optional<QHash<QString, QString>> m_localMap;
    std::optional<QHash<QString, QString>> m_localToRemoteMap;
    std::optional<QHash<QString, QString>> m_remoteMap;
    std::optional<QHash<QString, QString>> m_importedPublications;
    std::shared_ptr<ZRCollectionProxyTree> m_remoteCollectionHierarchy;
};
