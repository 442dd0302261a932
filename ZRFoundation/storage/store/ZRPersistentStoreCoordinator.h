#pragma once

#include "ZRFoundation/foundation/ZRDatabaseObserver.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"
#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

class ZREntityDescription;
class ZREntityModel;
class ZRManagedObject;
class ZRManagedObjectClass;
class ZRManagedObjectsController;
class ZRPersistentStoreCoordinatorDelegate;
class ZRSQLiteDatabase;
class ZRSQLiteStatement;

using ZRManagedObjectList = QList<std::shared_ptr<ZRManagedObject>>;

// The one road to one SQLite database file: the owner of its connection, of
// the entity controllers that work on it (one per controller class) and of its
// transactions. Subclasses open the file (they know where it lies and what it
// holds); this class runs nested transactions, writes, deletes, counts and
// selects stored objects, runs raw SQL and scripts, builds tables from an
// entity model and describes the live schema.
//
// Transactions. Every transaction runs under one recursive lock, so it belongs
// to one thread while the same thread may nest. Levels are counted on the
// coordinator's serial queue; only the outermost level sends BEGIN and COMMIT.
// A level whose callback answers NO (or throws) rolls back: the outermost level
// at once; an inner level marks the transaction as failed, the enclosing
// levels go on inside it, and the outermost level then rolls everything back
// and answers NO. So a transaction is all or nothing, and the connection's
// one-slot transaction semaphore is taken and given back exactly once.
//
// Suspension. While suspended (during a merge of a synchronised change log)
// the serial queue and the connection's writes stop; reads go on, and the
// level primitives answer YES without touching the counter or the connection.
//
// Lock order: the transaction lock, then the serial queue, then the
// connection's queues and its transaction semaphore. Nothing takes the lock
// while running on the serial queue.
class ZRPersistentStoreCoordinator : public std::enable_shared_from_this<ZRPersistentStoreCoordinator>,
                                     public ZRDatabaseObserver {
public:
    using TransactionBlock = std::function<bool()>;
    using ResultSetFactory = std::function<std::shared_ptr<ZRSQLiteManagedObjectResultSet>(
        const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass)>;

    // Markers of the queues that code may re-enter (zr_dispatch_sync).
    static constexpr std::intptr_t persistentStoreQueueMarker = 4;
    static constexpr std::intptr_t metadataAccessQueueMarker = 8;
    static constexpr std::intptr_t rootQueueMarker = 8;

    ZRPersistentStoreCoordinator();
    // `delegate` is held weakly; `uuidPrefix` (when not empty) gets "--" appended
    // unless it ends in it already.
    explicit ZRPersistentStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate,
        const QString& databasePath = {}, const QString& uuidPrefix = {});
    ~ZRPersistentStoreCoordinator() override;
    ZRPersistentStoreCoordinator(const ZRPersistentStoreCoordinator&) = delete;
    ZRPersistentStoreCoordinator& operator=(const ZRPersistentStoreCoordinator&) = delete;

    // The name of the object's class: queue labels and the domain of
    // lastDatabaseError.
    const QString& className() const { return m_className; }

    // The shared coordinator of a concrete subclass; here it throws
    // ZRAbstractMethodException.
    static std::shared_ptr<ZRPersistentStoreCoordinator> defaultCoordinator();

    // --- Identity

    // UUIDPrefix followed by a new upper-case UUID.
    QString generateUUID() const;
    // With a prefix: whether the text begins with it; without one: whether it
    // is 36 characters long.
    bool UUIDIsForThisDatabase(const QString& uuid) const;
    const QString& UUIDPrefix() const { return m_uuidPrefix; }

    // --- Controller table

    // The one controller of that class for this coordinator, made on first
    // request; null for a class that is not registered. A controller's
    // constructor must not ask for controllers of the same coordinator.
    std::shared_ptr<ZRManagedObjectsController> controllerOfClass(const QString& className);
    // Enters a controller under its class name, replacing any earlier one.
    void registerController(const std::shared_ptr<ZRManagedObjectsController>& controller);
    // YES when there was a controller of that class.
    bool removeControllerOfClass(const QString& className);
    QHash<QString, std::shared_ptr<ZRManagedObjectsController>> controllers() const;
    void setControllers(const QHash<QString, std::shared_ptr<ZRManagedObjectsController>>& controllers);

    // --- Opening, closing and files

    std::shared_ptr<ZRSQLiteDatabase> db() const;
    void setDb(const std::shared_ptr<ZRSQLiteDatabase>& database);
    QString databasePath() const;

    // Subclasses open their file; here these throw ZRAbstractMethodException.
    virtual QString databaseDirectory() const;
    virtual QString databaseFilename() const;
    virtual bool openDatabaseWithError(ZRError* error);
    bool openDatabase() { return openDatabaseWithError(nullptr); }
    bool isDatabaseOpen() const;
    // Closes the connection, forgets it and the path, suspends openDBQueue and
    // posts ZRLibraryDatabaseClosedNotification on the local and the
    // distributed centre. Answers the connection's close (NO without one).
    virtual bool closeDatabase();
    // Suspends the connection's writes and posts the local closed notification;
    // the connection stays open.
    bool closeRetainedDatabase();
    // Deletes the file at databasePath and opens again.
    bool resetDatabase();
    void cleanup();
    // Whether a file named databaseFilename() lies in the directory.
    bool isValidDatabaseDirectory(const QString& directory) const;
    // Whether the directory exists and the user may write and search it; on
    // failure `error` gets ZRDatabaseErrorDomain 8 "Permissions check failed".
    static bool validDatabaseDirectoryPermissionsAtPath(const QString& directory, ZRError* error);
    // Observes the four database notifications of the default centre.
    void registerForNotifications();

    // The SQLite journal mode used when opening ("delete" until set). Changing
    // it while the connection is open has no effect.
    QString journalMode() const;
    void setJournalMode(const QString& journalMode);

    // --- Hooks for subclasses (empty or YES here)

    virtual bool runStartupPragmas() { return true; }
    virtual bool insertFunctions() { return true; }
    virtual void prepareForTriggerInsertion() { }
    // After every successful outermost COMMIT.
    virtual void didCommitTransaction() { }
    // Called by the statement layer around every statement it executes.
    virtual void willBeginAccessingDatabase() { }
    virtual void didEndAccessingDatabase() { }
    virtual bool initializeDatabase() { return true; }
    virtual bool preloadContentIntoDatabase() { return true; }
    // The result sets that stored-object queries fill.
    virtual std::shared_ptr<ZRSQLiteManagedObjectResultSet> makeManagedObjectResultSet(
        const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass) const;

    // --- Transactions (each callback answers YES to commit, NO to roll back)

    // BEGIN IMMEDIATE when immediateTransactions is set, else DEFERRED.
    bool transaction(const TransactionBlock& block);
    bool immediateTransaction(const TransactionBlock& block);
    bool exclusiveTransaction(const TransactionBlock& block);
    // A transaction that may write without being refused for a stale read
    // snapshot: inside a deferred transaction that has not written yet, that
    // transaction is ended and begun again as IMMEDIATE (the enclosing levels go
    // on inside the new one); inside one that has written (it holds the write
    // lock already) or an immediate one, the block simply nests.
    bool immediateWriteTransaction(const TransactionBlock& block);
    // NO without running the block while another thread is inside a
    // transaction of this coordinator; else immediateTransaction.
    bool transactionIfIdle(const TransactionBlock& block);

    // Level primitives. Without a connection they answer NO; while suspended,
    // YES without doing anything. Nested levels only count; a failed BEGIN
    // leaves the level at 0 and answers NO.
    bool beginTransaction();
    bool beginImmediateTransaction();
    bool beginExclusiveTransaction();
    // Closes one level: the outermost sends COMMIT (or ROLLBACK when an inner
    // level rolled back, answering NO). A refused COMMIT is rolled back and
    // answers NO.
    bool commitTransaction();
    // Rolls one level back: the outermost sends ROLLBACK and answers its
    // outcome; an inner level marks the transaction to be rolled back at its
    // end and answers YES.
    bool rollbackTransaction();
    qint64 transactionLevel() const { return m_transactionLevel.load(); }
    void setTransactionLevel(qint64 level) { m_transactionLevel = level; }
    // An inner level rolled back: the open transaction will not commit.
    bool transactionWillRollBack() const { return m_rollbackOnly.load(); }
    // A number for the outermost transaction block the calling thread runs
    // (no other block has it, and it changes when the block's read-only
    // transaction is begun again as a writing one), or 0 when that thread
    // runs none. What a look-up inside the block found while it writes stays
    // true for the block's rest: its thread alone writes meanwhile, and a
    // rollback ends the block.
    quint64 currentBlockSerial() const
    {
        return m_blockThread.load() == std::this_thread::get_id() ? m_blockSerial.load() : 0;
    }
    std::recursive_mutex& transactionRecursiveLock() { return m_transactionRecursiveLock; }
    // Saves the object now or, when the calling thread runs the outermost
    // transaction block of this coordinator, once just before that block's
    // transaction commits: a count that every record of a batch moves is
    // written once per batch, not once per record. A block that rolls back
    // saves none of them (the objects stay dirty, as after any refused save).
    void saveBeforeCommit(const std::shared_ptr<ZRManagedObject>& object);

    // --- Suspension

    void suspend();
    void resume();
    bool isSuspended() const { return m_isSuspended.load(); }
    void setIsSuspended(bool suspended) { m_isSuspended = suspended; }
    // Suspends or resumes the serial queue (waiting for work already queued).
    void setTransactionsSuspended(bool suspended);
    bool transactionsSuspended() const { return m_transactionsSuspended.load(); }

    // --- Errors

    // The connection's last SQLite failure as an error in the domain of the
    // class name; a null error for none (codes 0, 100, 101) or no connection.
    ZRError lastDatabaseError() const;

    // --- Plain properties

    bool skipDatabaseReadsForMetadata() const { return m_skipDatabaseReadsForMetadata.load(); }
    void setSkipDatabaseReadsForMetadata(bool skip) { m_skipDatabaseReadsForMetadata = skip; }
    bool migrateUponOpen() const { return m_migrateUponOpen.load(); }
    void setMigrateUponOpen(bool migrate) { m_migrateUponOpen = migrate; }
    bool immediateTransactions() const { return m_immediateTransactions.load(); }
    void setImmediateTransactions(bool immediate) { m_immediateTransactions = immediate; }
    bool shouldResume() const { return m_shouldResume.load(); }
    void setShouldResume(bool resume) { m_shouldResume = resume; }
    bool transactionIsImmediate() const { return m_transactionIsImmediate.load(); }
    void setTransactionIsImmediate(bool immediate) { m_transactionIsImmediate = immediate; }
    bool transientDatabaseAccessAllowed() const { return m_transientDatabaseAccessAllowed.load(); }
    void setTransientDatabaseAccessAllowed(bool allowed) { m_transientDatabaseAccessAllowed = allowed; }
    QString globalID() const;
    void setGlobalID(const QString& globalID);
    QString currentRevisionID() const;
    std::shared_ptr<ZRPersistentStoreCoordinatorDelegate> delegate() const { return m_delegate.lock(); }

    const ZRDispatchQueue& persistentStoreQueue() const { return m_persistentStoreQueue; }
    const ZRDispatchQueue& metadataAccessQueue() const { return m_metadataAccessQueue; }
    const ZRDispatchQueue& queueSuspendQueue() const { return m_queueSuspendQueue; }
    const ZRDispatchQueue& controllerAccessQueue() const { return m_controllerAccessQueue; }
    const ZRDispatchQueue& rootQueue() const { return m_rootQueue; }
    // Work that must wait until the database is open: suspended until a
    // subclass opens the file, and again after closeDatabase.
    const ZRDispatchQueue& openDBQueue() const { return m_openDBQueue; }

    // --- Stored objects

    // Writes the object (INSERT for an object without row id, else UPDATE) on
    // the serial queue; `error` gets lastDatabaseError. No transaction is begun.
    bool saveManagedObject(const std::shared_ptr<ZRManagedObject>& object, ZRError* error = nullptr);
    // The write itself. An object with a row id that is not dirty is not
    // written (NO). Classes that save changed columns only write those (never
    // "ROWID", "uuid", "created_at") and keep them registered when the UPDATE is
    // refused, so the edit is not lost; other classes write every column of the
    // live table (a polymorphic family: the class's own columns).
    bool saveValuesForManagedObject(const std::shared_ptr<ZRManagedObject>& object);

    bool deleteManagedObject(const std::shared_ptr<ZRManagedObject>& object, ZRError* error = nullptr);
    bool deleteManagedObjectWithRowUID(const QVariant& rowUID, const QString& entity, ZRError* error = nullptr);
    bool deleteManagedObjectWithUUID(const QString& uuid, const QString& entity, ZRError* error = nullptr);
    // An empty criterium deletes every row of the table.
    bool deleteManagedObjectOfEntity(
        const QString& entity, const QString& criterium, const QVariantList& criteriumValues, ZRError* error = nullptr);

    // Null without table or connection; 0 when the count failed (see `error`).
    std::optional<qint64> countForEntity(const QString& entity, const QString& criterium = {},
        const QVariantList& criteriumValues = {}, ZRError* error = nullptr);
    std::optional<qint64> countForEntity(const QString& entity, const QString& joins, const QString& criterium,
        const QVariantList& criteriumValues, ZRError* error = nullptr);

    // Selects. Without an entity class the class comes from the table name
    // ("ZR" + table); with a polymorphic family's class only its columns are
    // selected. Null without table (or class) or connection.
    std::shared_ptr<ZRManagedObject> selectManagedObjectWithRowUID(
        const QVariant& rowUID, const QString& entity, ZRError* error = nullptr);
    std::optional<ZRManagedObjectList> selectManagedObjectsForEntity(const QString& entity,
        const QString& criterium = {}, const QString& sortOrder = {}, const QString& limit = {},
        ZRError* error = nullptr);
    std::optional<ZRManagedObjectList> selectManagedObjectsForEntityClass(const ZRManagedObjectClass* entityClass,
        const QString& criterium = {}, const QString& sortOrder = {}, const QString& limit = {},
        ZRError* error = nullptr);
    std::optional<ZRManagedObjectList> selectManagedObjectsForEntityClass(const ZRManagedObjectClass* entityClass,
        const QString& criterium, const QVariantList& criteriumValues, const QString& sortOrder,
        const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues,
        ZRError* error = nullptr);
    std::optional<ZRManagedObjectList> selectManagedObjectsForEntity(const QString& entity,
        const ZRManagedObjectClass* entityClass, const QString& criterium, const QVariantList& criteriumValues,
        const QString& sortOrder, const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues,
        ZRError* error = nullptr);

    // Raw SQL. The select answers null with a ZRSQLiteDatabaseErrorDomain 11
    // error when the database is closed or the text is empty.
    std::optional<ZRManagedObjectList> selectManagedObjectsForSQL(const QString& sql,
        const QVariantList& arguments = {}, const ZRManagedObjectClass* entityClass = nullptr, bool hydrate = false,
        const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter = {}, ZRError* error = nullptr);
    // Whether SQLite ran the statement; `error` says why not.
    bool executeSQL(const QString& sql, const QVariantList& arguments = {}, ZRError* error = nullptr);
    // The rows; null without text or connection or when the query failed.
    std::optional<QList<QVariantMap>> executeQuery(
        const QString& sql, const QVariantList& arguments = {}, ZRError* error = nullptr);
    // Runs a script of several statements, one complete statement at a time
    // (statements end at ";", except inside strings, comments and trigger
    // bodies); comments and blank pieces are skipped. A failing statement stops
    // the script unless `continueAfterError`. With `createTransaction` the
    // script runs in a transaction that commits unless it stopped at an error.
    // Answers whether every statement ran; `error` holds the last failure.
    bool executeMultilineSQL(
        const QString& script, bool continueAfterError, bool createTransaction = true, ZRError* error = nullptr);
    // Splits a script into its statements as executeMultilineSQL runs them.
    static QStringList statementsOfScript(const QString& script);

    // Re-reads the object's row into it.
    bool hydrateManagedObject(const std::shared_ptr<ZRManagedObject>& object, ZRError* error = nullptr);

    // --- Tables from the entity model and the live schema

    // The location of the entity model ("Tomely" in the application's model
    // resources here; other databases name their own).
    virtual QString modelURL() const;
    // The model at modelURL, read once; an empty model when it is missing or
    // invalid (logged).
    std::shared_ptr<const ZREntityModel> entityModel();
    // Creates the table and indices of every entity that is not abstract, in
    // model order. Callers run it inside a transaction. YES when every
    // statement ran.
    bool createTablesAndIndices();
    // CREATE TABLE with ROWID and one column per property in name order ("uuid"
    // UNIQUE NOT NULL), then an index per indexed property or relationship
    // (unique for "uuid"), named <table>_<column>_IDX.
    bool createTableAndIndicesForEntity(const ZREntityDescription& entity);
    static QString sqliteTypeForAttributeType(quint64 attributeType);

    // The live schema: table name -> {"columns": [...], "datatypes": [...]}
    // as SQLite lists them. It is kept until the schema changes (by any
    // connection) or the database closes, so columns a migration adds are seen
    // at once. Empty without a connection.
    QVariantMap dataModel();
    // The table's columns in table order, or null for a table the schema lacks.
    std::optional<QStringList> columnsForEntity(const QString& entity);
    // The table's declared type of each column by name (empty for a table the
    // schema lacks); made once per schema, like dataModel.
    QMap<QString, QString> valueTypesForEntity(const QString& entity);

    // While one lives on a thread, the live schema a coordinator has read is
    // used there without asking the database for its schema version again:
    // for a run of reads that asks the columns of thousands of objects in
    // turn (a search copying its results), where each ask would be a
    // statement of its own. Nothing is written under it; a coordinator that
    // has read no schema yet reads it as usual. Nests.
    class KeptSchemaScope {
    public:
        KeptSchemaScope();
        ~KeptSchemaScope();
        KeptSchemaScope(const KeptSchemaScope&) = delete;
        KeptSchemaScope& operator=(const KeptSchemaScope&) = delete;
    };

protected:
    // For subclasses: their class name labels the queues and errors.
    ZRPersistentStoreCoordinator(const QString& className,
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
        const QString& uuidPrefix);

    void setDatabasePath(const QString& path);
    void setCurrentRevisionID(const QString& revisionID);
    // Resumes or suspends openDBQueue (balanced: repeated calls change nothing).
    void setOpenDBQueueSuspended(bool suspended);
    // Completes a resume that was requested while another thread held the lock.
    void resumeIfNeeded();

private:
    struct TableSchema {
        QStringList columns;
        QStringList datatypes;
        // What a new row of the table is written with: every column but ROWID.
        QStringList insertColumns;
        // The columns declared INTEGER: numbers and flags.
        QSet<QString> integerColumns;
        // Whether each of insertColumns, in its order, is one of them.
        QList<bool> insertColumnIsInteger;
        // Each column's declared type by name.
        QMap<QString, QString> valueTypes;
        bool isIntegerColumn(const QString& column) const { return integerColumns.contains(column); }
    };
    struct SchemaCache {
        qint64 cookie = -1;
        QHash<QString, TableSchema> tables;
        // The insert texts made for new rows, by table and by which columns
        // are bound ('?'), written as 0 ('0') or as NULL ('N'). insertText
        // may answer the text binding more columns, and says so in
        // `columnForms`.
        mutable std::mutex insertTextsLock;
        mutable QHash<QString, QHash<QByteArray, QString>> insertTexts;
        QString insertText(const QString& table, const TableSchema& schema, QByteArray& columnForms) const;
        // How a save of a whole row of a class reads its columns: each one's
        // index in the class's column table (-1 for none), by class and by
        // the statement's shape (see SaveShape), made on the first save.
        enum class SaveShape { TableInsert, ClassInsert, WholeUpdate };
        mutable std::mutex savePlansLock;
        mutable QHash<QPair<const ZRManagedObjectClass*, int>, std::shared_ptr<const QList<int>>> savePlans;
        std::shared_ptr<const QList<int>> savePlan(
            const ZRManagedObject& object, SaveShape shape, const QStringList& columns) const;
    };

    enum class BeginKind { Default, Immediate, Exclusive };
    bool beginLevel(BeginKind kind);
    // Opens a level of the kind, runs the block in it and commits it (rolls
    // it back when the block answers NO or throws).
    bool runLevel(BeginKind kind, const TransactionBlock& block);
    // Leaves a level runLevel only counted (see there); answers as leaving it
    // through commitTransaction or rollbackTransaction would.
    bool leaveCountedLevel(bool commit);
    std::optional<std::shared_ptr<ZRManagedObject>> takeSaveBeforeCommit();
    void dropSavesBeforeCommit();
    bool switchToImmediateTransaction();
    std::shared_ptr<const SchemaCache> schema();
    void forgetSchema();

    const QString m_className;
    const std::weak_ptr<ZRPersistentStoreCoordinatorDelegate> m_delegate;
    QString m_uuidPrefix;

    mutable std::mutex m_stateLock;
    std::shared_ptr<ZRSQLiteDatabase> m_db;
    QString m_databasePath;
    QString m_journalMode;
    QString m_globalID;
    QString m_currentRevisionID;

    std::atomic<bool> m_isSuspended{false};
    std::atomic<bool> m_skipDatabaseReadsForMetadata{false};
    std::atomic<bool> m_migrateUponOpen{false};
    std::atomic<bool> m_immediateTransactions{false};
    std::atomic<bool> m_shouldResume{false};
    std::atomic<bool> m_transactionIsImmediate{false};
    std::atomic<bool> m_transactionsSuspended{false};
    std::atomic<bool> m_transientDatabaseAccessAllowed{false};
    std::atomic<qint64> m_transactionLevel{0};
    std::atomic<bool> m_rollbackOnly{false};

    ZRDispatchQueue m_queueSuspendQueue;
    ZRDispatchQueue m_persistentStoreQueue;
    ZRDispatchQueue m_metadataAccessQueue;
    ZRDispatchQueue m_controllerAccessQueue;
    std::recursive_mutex m_transactionRecursiveLock;
    // The thread running the outermost transaction block, and the saves it
    // keeps for its commit, in the order they were asked for.
    std::atomic<std::thread::id> m_blockThread{};
    std::atomic<quint64> m_blockSerial{0};
    std::mutex m_savesBeforeCommitLock;
    QList<std::shared_ptr<ZRManagedObject>> m_savesBeforeCommit;
    QSet<const ZRManagedObject*> m_savesBeforeCommitKept;
    ZRDispatchQueue m_openDBQueue;
    bool m_openDBQueueSuspended = false;
    std::mutex m_openDBQueueLock;
    ZRDispatchQueue m_rootQueue;

    // The controller of the class once made; null before.
    std::shared_ptr<ZRManagedObjectsController> madeControllerOfClass(const QString& className) const;
    // Changed on the controller access queue, under the write lock; read under
    // the read lock from anywhere.
    mutable std::shared_mutex m_controllersLock;
    QHash<QString, std::shared_ptr<ZRManagedObjectsController>> m_controllers;

    std::mutex m_modelLock;
    std::shared_ptr<const ZREntityModel> m_entityModel;
    std::mutex m_schemaLock;
    std::shared_ptr<const SchemaCache> m_schema;
};
