#pragma once

#include "ZRFoundation/foundation/ZRLimitedMutableDictionary.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ZRError;
class ZRManagedObject;
class ZRManagedObjectClass;
class ZRPersistentStoreCoordinator;
class ZRSQLiteResultSet;
class ZRSQLiteStatement;
struct sqlite3;

// Codes of ZRSQLiteDatabaseIntegrityCheckErrorDomain (checks of zipped
// databases). The errors name the ZIP file under NSFilePathErrorKey and
// ZRSQLiteDatabaseIntegrityCheckDatabasePathKey, except where told.
enum ZRSQLiteDatabaseIntegrityCheckErrorCode : qint64 {
    // The ZIP file cannot be unzipped; the unzip error is the underlying error.
    ZRSQLiteDatabaseIntegrityCheckErrorDecompressionFailed = 0,
    ZRSQLiteDatabaseIntegrityCheckErrorNotSingleFile = 1,
    // The database is damaged (also left in place when it was repaired).
    ZRSQLiteDatabaseIntegrityCheckErrorFailedCheck = 2,
    // NSFilePathErrorKey names the rebuilt database file.
    ZRSQLiteDatabaseIntegrityCheckErrorCompressionFailed = 4,
    ZRSQLiteDatabaseIntegrityCheckErrorReplacementFailed = 5,
    // Of a rebuild (NSFilePathErrorKey names the database): no database at
    // the path, or the dump and load failed or ran out of time.
    ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed = 6,
    // The rebuilt file fails the integrity check, or holds fewer rows than
    // the damaged one still yields (or they cannot be counted); the failure
    // reason says which.
    ZRSQLiteDatabaseIntegrityCheckErrorRebuildRefused = 7,
    // The rebuilt file could not be put in place; the damaged one stays.
    ZRSQLiteDatabaseIntegrityCheckErrorRebuildNotMoved = 8,
};

// User-info key of an error: the file it is about.
inline const QString ZRFilePathErrorKey = QStringLiteral("NSFilePathErrorKey");

// The one object through which the framework talks to a SQLite database file.
//
// Every statement runs synchronously for its caller, on the connection's
// concurrent read queue (SELECT) or its serial write queue (everything else,
// PRAGMAs too); a call made from work already running on the target queue runs
// inline. SQLite runs in serialized mode, so reads share the one handle while
// writes run one at a time. Prepared statements are cached by SQL text (2048
// of them). A one-slot semaphore admits one transaction at a time. Reads and
// writes can be suspended while another party works on the file.
//
// Made only through create(); statements and result sets refer back to it.
class ZRSQLiteDatabase : public std::enable_shared_from_this<ZRSQLiteDatabase> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using ResultSetFactory
        = std::function<std::shared_ptr<ZRSQLiteResultSet>(const std::shared_ptr<ZRSQLiteStatement>& statement)>;

    static constexpr int statementCacheCapacity = 2048;
    static constexpr int defaultBusyRetryTimeout = 150;
    // Markers of the connection's queues for zr_dispatch_sync.
    static constexpr std::intptr_t readQueueMarker = 2;
    static constexpr std::intptr_t writeQueueMarker = 3;

    // A closed connection for the file; the coordinator (may be null) is held weakly.
    static std::shared_ptr<ZRSQLiteDatabase> create(
        const QString& path, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    static std::shared_ptr<ZRSQLiteDatabase> databaseWithPath(const QString& path);

    ZRSQLiteDatabase(Passkey, const QString& path, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    ~ZRSQLiteDatabase();
    ZRSQLiteDatabase(const ZRSQLiteDatabase&) = delete;
    ZRSQLiteDatabase& operator=(const ZRSQLiteDatabase&) = delete;

    // --- Creation and life

    bool open();
    // Opens the file (created when missing), sets a 500 ms busy timeout, the
    // page cache and, when given, the journal mode, and resumes reads and writes.
    bool openUsingJournalMode(const QString& journalMode);
    // Suspends, checkpoints and closes, resumes. YES when nothing was open.
    bool close();
    void cleanup();
    // Only changes the path; the connection is not reopened.
    void replaceWithDatabaseAtPath(const QString& path);
    static QString sqliteVersion();
    // Whether a statement journal is held in memory in one piece of up to
    // 64 KiB while temporary files are the temporary store (SQLite was
    // configured so before it started); beyond that it goes to a file.
    static bool keepsStatementJournalsInMemory();

    // --- Statements (each blocks until it has run)

    // Runs a statement that produces no rows. Answers whether it ran; on failure
    // `error` (when given) says why. `insertedRowID` (when given) gets the new
    // row id of a successful insertion.
    bool executeSQL(const QString& sql, const QVariantList& arguments, qint64* insertedRowID, ZRError* error);
    // The same, logging a failure ("DB ERROR: ...").
    bool executeSQL(const QString& sql, const QVariantList& arguments = {});

    // Runs a query to its end: the result set, or null when the statement could
    // not be prepared. A result set is answered even when a step failed.
    std::shared_ptr<ZRSQLiteResultSet> executeQuery(const QString& sql, const QVariantList& arguments = {});
    // The same with a result set of the caller's kind (rows loaded as objects).
    std::shared_ptr<ZRSQLiteResultSet> executeQuery(
        const QString& sql, const QVariantList& arguments, const ResultSetFactory& makeResultSet);

    // The queue a statement of that kind runs on; a null queue means "on the
    // caller's thread" (PRAGMAs while writes are suspended).
    ZRDispatchQueue queueForStatementType(ZRSQLiteStatementType type) const;
    ZRDispatchQueue queueForStatement(const ZRSQLiteStatement& statement) const;

    // --- Transactions (one at a time per connection; nesting is the coordinator's)

    // IMMEDIATE when the coordinator asks for immediate transactions, else DEFERRED.
    bool beginTransaction();
    bool beginDeferredTransaction();
    bool beginImmediateTransaction();
    bool beginExclusiveTransaction();
    bool commitTransaction();
    bool rollbackTransaction();
    bool isInTransaction() const { return m_inTransaction.load(); }
    // SQLite's own view: a transaction is open on the handle (it may have
    // ended by itself after a severe error, whatever isInTransaction says).
    bool transactionIsOpen() const;
    // The open transaction has written (or was begun IMMEDIATE or EXCLUSIVE),
    // so it holds the database's write lock.
    bool isInWriteTransaction() const;

    // --- Suspension (never from work running on the read or write queue)

    void setReadsSuspended(bool suspended);
    void setWritesSuspended(bool suspended);
    bool readsSuspended() const { return m_readsSuspended.load(); }
    bool writesSuspended() const { return m_writesSuspended.load(); }

    // --- Statement cache

    std::shared_ptr<ZRSQLiteStatement> cachedStatementForQuery(const QString& query);
    void cacheStatement(const std::shared_ptr<ZRSQLiteStatement>& statement);
    // Finalizes every cached statement (waiting for uses in progress) and empties
    // the cache; when asked, other threads' cache accesses then wait until
    // resumeStatementCacheQueue.
    void clearCachedStatementsAndSuspendStatementCacheQueue(bool suspend);
    void resumeStatementCacheQueue();
    // Runs the block with the statement cache to itself (nested calls from the
    // block are allowed).
    void performOnStatementCacheQueue(const std::function<void()>& block);
    qsizetype cachedStatementCount();

    // --- Errors

    int lastErrorCode() const;
    QString lastErrorMessage() const;
    // The last code lies in 1..99.
    bool lastActionFailed() const;
    int lastNumberOfChanges();
    // Turns the five fatal SQLite codes (permission, disk, corruption, full
    // volume, file gone) into an error posted with
    // ZRSQLiteDatabaseErrorOccurredNotification; nothing for other codes.
    void checkForFatalErrors();
    // The same for a given SQLite code; exposed so the mapping can be checked.
    void checkForFatalErrors(int sqliteCode);

    // --- Files

    bool backUpToFileAtPath(const QString& path, ZRError* error);
    // Copies this connection's main database to the file (save) or the file's
    // into this connection (load) with the online backup.
    bool loadOrSaveDatabaseAtPath(const QString& path, bool save, ZRError* error);
    // The path is bound, never spliced into the SQL text.
    bool attachDatabaseAtPath(const QString& path, const QString& schemaName);
    bool detachDatabaseWithName(const QString& schemaName);
    quint64 storeFileSize() const;
    // Reads the whole file once to warm the operating system's cache.
    void cacheDataFile() const;
    QString stats();

    // --- PRAGMAs

    QString journalMode();
    QString encoding();
    quint64 cacheSize();
    bool setCacheSize(quint64 pages);
    // Gives the memory of the page cache the connection does not need now
    // back (pages of no open transaction); the cache fills again as it is
    // read. The cache size stays.
    void releaseCacheMemory();
    quint64 defaultCacheSize();
    bool setDefaultCacheSize(quint64 pages);
    quint64 pageSize();
    bool setPageSize(quint64 bytes);
    int synchronousMode();
    // 0 OFF, 1 NORMAL, 2 FULL; other values throw ZRInvalidSynchronousModeException.
    bool setSynchronousMode(int mode);
    int autoVacuumMode();
    // 0 NONE, 1 FULL, 2 INCREMENTAL; other values throw ZRInvalidAutovacuumModeException.
    bool setAutoVacuumMode(int mode);
    void setBusyTimeout(int milliseconds);
    // NO without running inside a transaction.
    bool vacuum();
    bool checkIntegrity();
    static quint64 systemPageSize();
    // Pages of cache: 2000 per 500 MiB of physical memory, at least 2000.
    static quint64 recommendedCacheSize();
    static quint64 recommendedCacheSizeForPhysicalMemory(quint64 bytes);

    // --- Schema and rows (names go into the SQL unquoted; values are bound)

    QStringList tables();
    QStringList allIndexes();
    QStringList columnsForTable(const QString& table);
    QStringList datatypesForTable(const QString& table);
    QStringList indexedColumnsForTable(const QString& table);

    bool createTableWithName(const QString& table);
    bool createTableWithName(const QString& table, const QStringList& columns, const QStringList& types);
    bool removeTableWithName(const QString& table);
    bool addColumnWithName(const QString& column, const QString& table, const QString& type);
    // Columns cannot be removed: always NO.
    bool removeColumnWithName(const QString& column, const QString& table);
    bool addIndexForColumn(const QString& column, const QString& table, bool unique);
    bool removeIndexForColumn(const QString& column, const QString& table);
    // SQLite's schema cookie, which changes with every change of the schema
    // (by any connection); -1 when it cannot be read. Inside a write
    // transaction no other connection can change the schema, so the value
    // read there is kept until the transaction ends or a statement of this
    // connection may have changed the schema (schemaMayHaveChanged).
    qint64 schemaCookie();
    // Forgets the kept schema cookie: statements that may change the schema
    // (or end a transaction) call it once they ran, and so do the connection's
    // commit and rollback hooks.
    void schemaMayHaveChanged() const { ++m_schemaEpoch; }

    // Null when the table or the column list is null; an empty list selects "*".
    std::shared_ptr<ZRSQLiteResultSet> selectFromTable(const QString& table, const std::optional<QStringList>& columns,
        const QString& criterium, const QVariantList& criteriumValues, const QString& sortOrder,
        const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues);
    std::shared_ptr<ZRSQLiteResultSet> selectFromTable(const QString& table, const std::optional<QStringList>& columns,
        const QString& criterium = {}, const QString& sortOrder = {}, const QString& limit = {});
    std::shared_ptr<ZRSQLiteResultSet> selectRowWithUID(
        const QVariant& rowUID, const QString& table, const std::optional<QStringList>& columns);
    // Null for a null table; the count otherwise (0 when no row came back).
    std::optional<qint64> countForTable(
        const QString& table, const QString& joins, const QString& criterium, const QVariantList& criteriumValues);
    std::optional<qint64> countForTable(
        const QString& table, const QString& criterium, const QVariantList& criteriumValues);
    // The new row id; ZRSQLiteNotFound when the insertion failed; 0 when an
    // argument is missing or the lists differ in length.
    qint64 insertIntoTable(const QString& table, const QStringList& columns, const QVariantList& values);
    bool updateTable(const QString& table, const QStringList& columns, const QVariantList& values,
        const QString& criterium, const QVariantList& criteriumValues);
    bool updateRowWithUID(
        const QVariant& rowUID, const QString& table, const QStringList& columns, const QVariantList& values);
    bool deleteFromTable(const QString& table, const QString& criterium, const QVariantList& criteriumValues);
    bool deleteRowWithUID(const QVariant& rowUID, const QString& table);

    // --- Stored objects (ZRSQLiteDatabaseManagedObjects.cpp)

    // Runs a query whose rows become stored objects of `entityClass` (null: the
    // class named after the table of the query), in the result set that the
    // coordinator makes (makeManagedObjectResultSet). Null, logged, when the
    // statement cannot be prepared.
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> executeManagedObjectQueryForEntity(
        const ZRManagedObjectClass* entityClass, const QString& sql, const QVariantList& arguments = {},
        bool hydrate = false, const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter = {});
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> executeManagedObjectQuery(
        const QString& sql, const QVariantList& arguments = {});
    // SELECT * (for a polymorphic family's class: its own columns) FROM the
    // table with the optional WHERE, ORDER BY and LIMIT parts; their values are
    // bound in that order.
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> selectManagedObjectsForEntity(const QString& table,
        const ZRManagedObjectClass* entityClass = nullptr, const QString& criterium = {},
        const QVariantList& criteriumValues = {}, const QString& sortOrder = {}, const QVariantList& sortValues = {},
        const QString& limit = {}, const QVariantList& limitValues = {});
    // The same for the class's table; null without a class.
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> selectManagedObjectsForEntityClass(
        const ZRManagedObjectClass* entityClass, const QString& criterium = {},
        const QVariantList& criteriumValues = {}, const QString& sortOrder = {}, const QVariantList& sortValues = {},
        const QString& limit = {}, const QVariantList& limitValues = {});
    // The row of that id; null without a row id.
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> selectManagedObjectWithUID(
        const QVariant& rowUID, const QString& table, const ZRManagedObjectClass* entityClass = nullptr);
    // Reads the object's row (by its row id) into it; NO when there is no row.
    bool hydrateManagedObject(const std::shared_ptr<ZRManagedObject>& object);

    // --- Integrity checks and rebuilds (ZRSQLiteDatabaseIntegrity.cpp)

    // Shows a modal alert with one button; installed by the application. The
    // alerts are queued to the main thread; without a presenter they are
    // logged.
    using IntegrityAlertPresenter
        = std::function<void(const QString& message, const QString& informativeText, const QString& button)>;
    static void setIntegrityAlertPresenter(const IntegrityAlertPresenter& presenter);
    // Queues the alert to the main thread.
    static void showIntegrityAlert(const QString& message, const QString& informativeText);

    // YES when a file is at the path, opens and passes SQLite's integrity
    // check. Nothing is created at a path where nothing is.
    static bool checkIntegrityOfDatabaseAtPath(const QString& path);
    // The paths, in the given order, that fail checkIntegrityOfDatabaseAtPath.
    static QStringList databasesFailingIntegrityCheckAtPaths(const QStringList& paths);
    // YES when the file is sound, or was rebuilt from what can still be read
    // from it and the rebuilt file took its place. The rebuilt file replaces
    // the damaged one only after it passed the integrity check and holds, in
    // every table, at least as many rows as can still be read from the
    // damaged file; the replacement is one rename, and the damaged file is
    // kept beside it as "<name>.damaged" (with "-2", "-3"... when that name is
    // taken), its write-ahead log and rollback journal moved along with it.
    // Blocks the caller; failures show an alert (queued to the main thread)
    // and, when asked, say what happened in `error`
    // (ZRSQLiteDatabaseIntegrityCheckErrorDomain, codes 6 to 8).
    static bool rebuildDatabaseAtPath(const QString& path, ZRError* error = nullptr);
    // For a ZIP file holding one database: YES when the database is sound, or
    // (with `rebuild`) was rebuilt and the ZIP file replaced by one holding
    // the rebuilt database; a repaired database answers YES and leaves the
    // code-2 error in `error`, so that callers can tell it from a sound one.
    static bool checkIntegrityOfCompressedDatabaseAtPath(
        const QString& zipPath, bool rebuild, ZRError* error = nullptr);

    // The time limit of a rebuild's dump and load, in seconds (300 unless changed).
    static double rebuildTimeout();
    static void setRebuildTimeout(double seconds);
    // The rows each table of the file still yields: the row ids its own pages
    // give when read by row id from either end (a damaged page stops a scan),
    // joined with those each of its indexes still holds, read the same way.
    // None, with the reason, when the file's list of tables cannot be read or
    // the counting took longer than rowCountTimeLimit(). Virtual tables and
    // SQLite's own are left out.
    static std::optional<QMap<QString, qint64>> readableRowCountsOfDatabaseAtPath(
        const QString& path, QString* reason = nullptr);
    // The time the counts of one file may take, in seconds (120 unless changed).
    static double rowCountTimeLimit();
    static void setRowCountTimeLimit(double seconds);
    // Whether a file rebuilt from the database at `path` may take its place:
    // it passes the integrity check and holds every table `path` still
    // yields, each with at least as many rows. NO, with the reason, when
    // either file cannot be read.
    static bool rebuiltDatabaseCanReplaceDatabaseAtPath(
        const QString& path, const QString& rebuiltPath, QString* reason = nullptr);
    // Flushes the file at `stagedPath` (beside `path`, on its file system)
    // and puts it in place of `path` with one rename. The write-ahead log and
    // rollback journal of `path`, which would be applied to the new file, are
    // moved to `companionsPath` + "-wal" / "-journal" first; its shared-memory
    // index is removed after. On failure the staged file is removed and
    // `path` and its companions are as they were.
    static bool replaceDatabaseWithStagedFile(
        const QString& path, const QString& stagedPath, const QString& companionsPath, ZRError* error = nullptr);

    // --- Accessors

    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    int busyRetryTimeout() const { return m_busyRetryTimeout.load(); }
    // Retries of a busy statement before giving up; 0 retries without limit.
    void setBusyRetryTimeout(int retries) { m_busyRetryTimeout = retries; }
    bool isOpen() const { return m_isOpen.load(); }
    // SQLite opened the file read-only, as it does without a word when it may
    // not write the file; NO when nothing is open.
    bool isReadOnly() const;
    QString databasePath() const;
    sqlite3* databaseHandle() const { return m_databaseHandle.load(); }
    // Changes whenever the connection opens or closes; statements prepared under
    // another generation prepare again before they run.
    quint64 connectionGeneration() const { return m_generation.load(); }

private:
    // Statements look themselves up in the cache while holding its lock.
    friend class ZRSQLiteStatement;

    bool beginTransactionWithSQL(const QString& sql);
    bool endTransactionWithSQL(const QString& sql);
    bool closeConnection();
    QVariantMap lastRowOfQuery(const QString& sql);
    QStringList columnOfQuery(const QString& sql, const QString& column);
    void runOnQueue(ZRSQLiteStatementType type, const std::function<void()>& block);

    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    // Lets every statement skip the coordinator lookup when there is none.
    std::atomic<bool> m_hasCoordinator{false};
    std::atomic<bool> m_inTransaction{false};
    std::atomic<bool> m_holdsTransactionLock{false};
    std::atomic<int> m_busyRetryTimeout{defaultBusyRetryTimeout};
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_readsSuspended{false};
    std::atomic<bool> m_writesSuspended{false};
    mutable std::mutex m_pathLock;
    QString m_databasePath;
    ZRDispatchSemaphore m_transactionLock{1};
    ZRDispatchQueue m_readStatementQueue;
    ZRDispatchQueue m_writeStatementQueue;
    std::atomic<sqlite3*> m_databaseHandle{nullptr};
    // The cache is guarded by a lock rather than a queue: it is entered for every
    // statement, and only ever synchronously.
    std::recursive_mutex m_statementCacheLock;
    std::condition_variable_any m_statementCacheResumed;
    bool m_statementCacheSuspended = false;
    std::thread::id m_statementCacheSuspender;
    ZRLimitedMutableDictionary<QString, std::shared_ptr<ZRSQLiteStatement>> m_cachedStatements{statementCacheCapacity};
    ZRDispatchQueue m_queueSuspendQueue;
    std::atomic<quint64> m_generation{0};
    // Counts the events after which a kept schema cookie may be stale.
    mutable std::atomic<quint64> m_schemaEpoch{0};
    struct KeptSchemaCookie {
        qint64 value = -1;
        quint64 epoch = 0;
        quint64 generation = 0;
        bool known = false;
    };
    std::mutex m_schemaCookieLock;
    KeptSchemaCookie m_schemaCookie;
};
