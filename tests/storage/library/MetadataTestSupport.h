/*
 * A library store on a real SQLite file, for tests of the metadata code. opened() makes the folder
 * and opens the store, which connects the database and builds the tables if the file has none.
 * Tests can then compare what the store's metadata methods answer with what the row helpers read
 * straight from the tables. Deferred write passes are counted, not run.
 */
#pragma once

#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace zr::test::storage {

// A library store on one file with the library's tables (the "Tomely" model,
// Metadata with its uuid column) and the cfuuid() function the metadata rows
// are inserted with. Closing forgets what the library store forgets.
class MetadataTestStore : public ZRLibraryMetadataStore {
public:
    explicit MetadataTestStore(const QString& path)
        : ZRLibraryMetadataStore(QStringLiteral("MetadataTestStore"), nullptr, path, QString())
        , m_path(path)
    {
        setJournalMode(ZRSQLiteJournalModeWAL);
    }

    static std::shared_ptr<MetadataTestStore> opened(
        const QString& path = zr::test::storage::databasePath(QStringLiteral("Library.db")))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        auto store = std::make_shared<MetadataTestStore>(path);
        EXPECT_TRUE(store->openDatabase());
        return store;
    }

    QString databaseDirectory() const override { return QFileInfo(m_path).absolutePath(); }
    QString databaseFilename() const override { return QFileInfo(m_path).fileName(); }

    bool openDatabaseWithError(ZRError* error) override
    {
        // m_path keeps the constructor's path, so a store whose databasePath() is empty can still
        // be opened on its file.
        if (databasePath().isEmpty())
            setDatabasePath(m_path);
        if (isDatabaseOpen())
            return true;
        // shared_from_this() needs a store already owned by a shared_ptr, so one on the stack
        // cannot be opened.
        auto database = ZRSQLiteDatabase::create(databasePath(), shared_from_this());
        if (!database->openUsingJournalMode(journalMode())) {
            zrSetError(error, ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorCannotOpen, QStringLiteral("cannot open")));
            return false;
        }
        // SQLite functions belong to one connection, so cfuuid() is registered anew for each
        // database opened here.
        sqlite3_create_function(database->databaseHandle(), "cfuuid", 0, SQLITE_UTF8, nullptr,
            &MetadataTestStore::cfuuid, nullptr, nullptr);
        // The store gets its database before the table setup below, which runs through its own
        // transaction() and executeSQL().
        setDb(database);
        setOpenDBQueueSuspended(false);
        clearMetadataCache();
        // Reopening a file with tables skips this, which keeps its rows and avoids adding the uuid
        // column twice, an error in SQLite.
        if (database->tables().isEmpty()) {
            EXPECT_TRUE(transaction([this] { return createTablesAndIndices(); }));
            EXPECT_TRUE(executeSQL(QStringLiteral("ALTER TABLE Metadata ADD COLUMN uuid TEXT")));
        }
        return true;
    }

    bool closeDatabase() override
    {
        // Dropped even if the base then fails to close, so a later open does not start from the
        // previous connection's values.
        forgetLocalID();
        clearMetadataCache();
        return ZRPersistentStoreCoordinator::closeDatabase();
    }

    QString name() override { return metadataValueForKey(QStringLiteral("library_name")); }
    bool refreshName() override
    {
        // A name already stored is kept; the default fills in only for an empty one.
        if (name().isEmpty())
            setMetadataValue(QStringLiteral("Test Library"), QStringLiteral("library_name"));
        return true;
    }
    void processDeferredObjectWrites() override { ++objectPasses; }
    void scheduleDeferredWritePass() override { ++scheduledPasses; }

    // --- Looking at the tables behind the caches' back

    qint64 rowCount(const QString& key, bool local = false)
    {
        // The table name is one of two literals and the key is bound. A failed query gives -1,
        // distinct from 0 for no matching row.
        const auto rows = executeQuery(QStringLiteral("SELECT count(*) AS n FROM %1 WHERE key = ?")
                                           .arg(local ? QLatin1String("LocalMetadata") : QLatin1String("Metadata")),
            {key});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    }
    // The newest row's value column as stored; null when there is none.
    QString storedValue(const QString& key, bool local = false)
    {
        // With rows 3 and 7 for one key, row 7 is read. A failed query also gives a null string.
        const auto rows = executeQuery(QStringLiteral("SELECT value FROM %1 WHERE key = ? ORDER BY ROWID DESC LIMIT 1")
                                           .arg(local ? QLatin1String("LocalMetadata") : QLatin1String("Metadata")),
            {key});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("value")).toString() : QString();
    }
    void insertRow(const QString& key, const QVariant& value, bool local = false)
    {
        // A plain INSERT that does not look for an existing row with this key.
        EXPECT_TRUE(executeSQL(QStringLiteral("INSERT INTO %1 (uuid, key, value) VALUES (cfuuid(), ?, ?)")
                                   .arg(local ? QLatin1String("LocalMetadata") : QLatin1String("Metadata")),
            {key, value}));
    }

    std::atomic<int> objectPasses{0};
    std::atomic<int> scheduledPasses{0};

private:
    static void cfuuid(sqlite3_context* context, int, sqlite3_value**)
    {
        const QByteArray text = zr::uuid().toUtf8();
        // text dies with this call, so SQLITE_TRANSIENT has SQLite take its own copy.
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

    QString m_path;
};

} // namespace zr::test::storage
