#pragma once

#include "ZRFoundation/import/device/ZRiOSRecord.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// The library file of a mobile device (the older, version-1 data model), read
// for an import into a desktop library. The file brings its own tables: this
// coordinator never creates, migrates or extends them, registers no SQL
// functions and installs no triggers. It never creates a file either: a path
// where nothing is does not open. Rows come back as fresh record objects of
// the device classes (Publication_iOS ...) or of a desktop class the caller
// names.
//
// The fixed queries of the import are below; their values are bound, never
// pasted into the SQL.
class ZRiOSPersistentStoreCoordinator : public ZRPersistentStoreCoordinator {
public:
    explicit ZRiOSPersistentStoreCoordinator(const QString& databasePath);
    ~ZRiOSPersistentStoreCoordinator() override;

    // Opens the file; NO (logged) without a path, for a path where no file
    // is, or when SQLite cannot open it. An open coordinator answers YES at
    // once. A file without tables opens and stays empty. `error` is filled
    // when given.
    bool openDatabaseWithError(ZRError* error) override;
    QString databaseDirectory() const override;
    QString databaseFilename() const override;
    bool preloadContentIntoDatabase() override { return true; }
    bool initializeDatabase() override { return true; }
    // Synchronous mode OFF; not run by the opening.
    bool runStartupPragmas() override;

    // The device database's identifier: the Metadata value of the key "uuid";
    // empty without one.
    QString localID();

    // Rows as record objects (see ZRSQLiteiOSManagedObjectResultSet); null
    // without SQL text or connection. `error` gets the last database error.
    std::optional<ZRManagedObjectList> selectManagedObjectsForSQL(const QString& sql,
        const QVariantList& arguments = {}, const ZRManagedObjectClass* entityClass = nullptr,
        ZRError* error = nullptr);
    // The same for device tables: only the rows that became device records;
    // empty when the select fails.
    ZRiOSRecord::List selectRecordsForSQL(const QString& sql, const QVariantList& arguments = {}, ZRError* error = nullptr);
    // "SELECT * FROM <table>" with the optional WHERE part; the table must be
    // one of ZRiOSRecord::tables() (else empty).
    ZRiOSRecord::List selectRecordsOfTable(
        const QString& table, const QString& criterium = {}, const QVariantList& criteriumValues = {});

    // --- The fixed queries (errors are not reported: they find nothing)

    std::shared_ptr<ZRiOSRecord> publicationWithID(qint64 rowID);
    std::shared_ptr<ZRiOSRecord> publicationWithUUID(const QString& uuid);
    // Top-level collections of priority 61, by name.
    ZRiOSRecord::List syncableCollections();
    ZRiOSRecord::List childrenForCollection(const ZRiOSRecord& collection);
    ZRiOSRecord::List publicationsForCollection(const ZRiOSRecord& collection);
    // Live publications (type below 100) filed in no collection of type 0 or 5.
    ZRiOSRecord::List unfiledPublications();
    std::shared_ptr<ZRiOSRecord> syncEventForDeviceID(const QString& deviceID, const QString& remoteID);
    std::shared_ptr<ZRiOSRecord> syncEventForRemoteID(const QString& remoteID);
    std::shared_ptr<ZRiOSRecord> syncEventForDeviceIDAndSenderID(const QString& deviceID, const QString& senderID);
    bool deleteSyncEventsForRemoteID(const QString& remoteID);
    bool deleteSyncEventsForRemoteID(const QString& remoteID, const QString& sourceID);
    // The collection that a sync event with that remote identifier names
    // (the event's device identifier is the collection's uuid).
    std::shared_ptr<ZRiOSRecord> collectionForRemoteID(const QString& remoteID);

private:
    std::shared_ptr<ZRiOSRecord> firstRecord(const QString& sql, const QVariantList& arguments);
};
