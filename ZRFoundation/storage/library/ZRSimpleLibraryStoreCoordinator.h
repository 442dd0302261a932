#pragma once

#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

// Posted on the local centre (object: the coordinator, a ZRObjectReference of
// ZRPersistentStoreCoordinator) when the opened library was written by a newer
// version of the program; the user information holds the message under
// ZRLocalizedDescriptionKey.
inline const QString ZRApplicationShouldBeUpdatedNotification
    = QStringLiteral("ZRApplicationShouldBeUpdatedNotification");
inline const QString ZRLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");

// What a change-log row records.
enum ZRTriggerEventType : int {
    ZRTriggerEventTypeInsertion = 0,
    ZRTriggerEventTypeDeletion = 1,
    ZRTriggerEventTypeUpdate = 2,
};

// The store of a synchronised library database.
//
// On top of the metadata store it opens (and creates or migrates) the file,
// captures every change of the synchronised tables into `changeLog` through
// triggers that ask four SQL functions registered on the connection, and keeps
// the current revision of this device in `revisionLog`.
//
// The SQL functions find their coordinator through a process-wide registry
// keyed by the raw connection handle: a coordinator is entered when its
// connection has opened and removed once it has closed, so a function on a
// closed coordinator's handle answers as if capture were off.
//
// Make it with create(), which also registers it for the database
// notifications (that needs the shared pointer).
class ZRSimpleLibraryStoreCoordinator : public ZRLibraryMetadataStore {
public:
    using DatabaseAccessEndHandler = std::function<void()>;
    using ScalarFunction = void (*)(sqlite3_context* context, int argumentCount, sqlite3_value** arguments);
    // Asked (on the opening thread) whether the existing file at the path,
    // which holds no tables at all, may be made into a new library; YES lets
    // it, with a new global identifier.
    using EmptyLibraryFileHandler = std::function<bool(const QString& path)>;
    // Shows the alert of a failed migration: message, informative text, button.
    using MigrationAlertPresenter
        = std::function<void(const QString& message, const QString& informativeText, const QString& button)>;

    static constexpr std::intptr_t transientDatabaseAccessQueueMarker = 7;
    // The starting version handed to the migration steps of a forced migration.
    static constexpr quint64 forcedMigrationStartingVersion = std::numeric_limits<quint64>::max();

    static std::shared_ptr<ZRSimpleLibraryStoreCoordinator> create(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
        const QString& uuidPrefix, bool insertTriggers, bool transactionLoggingEnabled);
    // Triggers and transaction logging on.
    static std::shared_ptr<ZRSimpleLibraryStoreCoordinator> create(
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate = nullptr,
        const QString& databasePath = {}, const QString& uuidPrefix = {});

    ZRSimpleLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate,
        const QString& databasePath, const QString& uuidPrefix, bool insertTriggers, bool transactionLoggingEnabled);
    ~ZRSimpleLibraryStoreCoordinator() override;

    // --- Opening and closing

    // Opens the file, or takes the connection back after a suspension. A new
    // file gets its tables, default content, migrations and a current revision;
    // an existing one is migrated and its identifiers refreshed. Fails with NO
    // and an error in ZRDatabaseErrorDomain. A file that cannot be opened,
    // written or read, or an empty existing file that is not let become a new
    // library (setEmptyLibraryFileHandler), leaves the connection closed;
    // later failures leave it open for the caller to decide.
    bool openDatabaseWithError(ZRError* error) override;
    // Process-wide; without a handler an empty existing file is refused.
    static void setEmptyLibraryFileHandler(const EmptyLibraryFileHandler& handler);
    // Clears the caches and the controllers' objects, then closes; NO while a
    // close is already running.
    bool closeDatabase() override;

    // The folder of databasePath; without a path, the folder of the local
    // library's databases.
    QString databaseDirectory() const override;
    // The last component of databasePath, else ZRDBFilename.
    QString databaseFilename() const override;

    // A new library's content: the metadata store's defaults, then whatever a
    // subclass adds.
    bool initializeDatabase() override;

    // Keeps statement journals in memory (see the source for why).
    bool runStartupPragmas() override;

    // "<user>'s Library", or "My Library" without a user name.
    static QString defaultLibraryName();
    QString name() override;
    // Caches the name and writes it as "library_name".
    void setName(const QString& name);
    // Re-reads "library_name"; an unnamed library gets the default name written.
    bool refreshName() override;

    // The coordinator whose connection has that raw handle; null when none is
    // registered (or it has gone).
    static std::shared_ptr<ZRSimpleLibraryStoreCoordinator> storeCoordinatorForDatabaseHandle(sqlite3* handle);
    // Its localID; a null string when no coordinator is registered.
    static QString localIDForDatabaseHandle(sqlite3* handle);

    // --- Plain properties

    bool insertsTriggers() const { return m_insertsTriggers.load(); }
    // Set by a caller that has just made the empty file itself: it then
    // becomes a new library without asking the empty-file handler.
    void setMakesLibraryInEmptyFile(bool makes) { m_makesLibraryInEmptyFile = makes; }
    void setInsertsTriggers(bool inserts) { m_insertsTriggers = inserts; }
    bool databaseAvailable() const { return m_databaseAvailable.load(); }
    void setDatabaseAvailable(bool available) { m_databaseAvailable = available; }
    bool isOpening() const { return m_isOpening.load(); }
    bool isClosing() const { return m_isClosing.load(); }
    DatabaseAccessEndHandler databaseAccessEndHandler() const;
    void setDatabaseAccessEndHandler(const DatabaseAccessEndHandler& handler);
    qint64 databaseAccessNeeded() const { return m_databaseAccessNeeded.load(); }
    void setDatabaseAccessNeeded(qint64 count) { m_databaseAccessNeeded = count; }
    const ZRDispatchQueue& transientDatabaseAccessQueue() const { return m_transientDatabaseAccessQueue; }
    const ZRDispatchQueue& transientDatabaseClosingQueue() const { return m_transientDatabaseClosingQueue; }

    // --- Change capture (ZRSimpleLibraryStoreCoordinatorCapture.cpp)

    // Registers cfuuid, enableTransactionLog, device and dbRevision on the
    // connection; stops at the first failure.
    bool insertFunctions() override;
    // Registers one argument-less scalar function; a busy database is retried
    // once a second, 101 attempts in all.
    bool insertFunction(ScalarFunction function, const QString& title);
    // The connection is open (or opening), not closing, and has a handle.
    bool canInsertFunctions() const;

    // The device identifier the SQL function `device` answers: localID as this
    // store last read it, without reading the database (the functions run
    // inside a statement and must not start another on the connection).
    QString cachedLocalID() const;

    // What enableTransactionLog answers for this coordinator.
    virtual bool isTransactionLoggingEnabled() const { return m_transactionLoggingEnabled.load(); }
    void setTransactionLoggingEnabled(bool enabled) { m_transactionLoggingEnabled = enabled; }

    using ZRPersistentStoreCoordinator::setCurrentRevisionID;
    // Finds this device's newest revision or makes a new one (when asked, when
    // there is none, or when the dirty flag is set), then stamps change-log rows
    // that have no revision. A revision whose row could not be written does not
    // become current.
    void refreshRevisionID(bool refresh, bool generateNew);
    // Gives every change-log row without a revision the current one.
    void _assignRevisionToRevisionlessLogEntries();
    // The per-machine flag "zr_t3_revision_dirty": the next refresh makes a new
    // revision.
    static bool currentRevisionIsDirty();
    static void setCurrentRevisionIsDirty(bool dirty);
    // With insertsTriggers: refreshRevisionID(YES, NO).
    void prepareForTriggerInsertion() override;
    // Keeps one row (the first captured) of rows equal in every column.
    void deleteDuplicatesInChangelog();

    // --- Migrations (ZRSimpleLibraryStoreCoordinatorMigrations.cpp)

    // Runs the scripts "Migration<n>" from the schema version on, with their
    // pre- and post-processing, in one immediate transaction. A step that fails
    // (script unreadable, a statement refused, a post-processing step) rolls
    // everything back, keeps the version and shows the alert.
    bool migrateDatabaseToCurrentVersionForced(bool forced);
    bool preprocessMigrationToSchemaVersion(quint64 version, quint64 startingVersion, ZRError* error);
    bool postprocessMigrationToSchemaVersion(quint64 version, quint64 startingVersion, ZRError* error);
    // Runs the script "Triggers"; NO when it cannot be read or a statement is
    // refused.
    bool insertTriggersWithError(ZRError* error);
    // host identifier -> library identifier, stored as "library_id_..." keys.
    void migrateLibraryUUIDsFromDictionary(const QVariantMap& uuids);
    // Copies the library's QueueEvent rows into the queue-event database of
    // `queueEvents` (row ids kept) and drops the library's table; the table is
    // kept when attaching or copying fails.
    bool migrateQueueEventsFromMainDatabase(ZRPersistentStoreCoordinator& queueEvents, ZRError* error);
    // The process-wide alert of a failed migration, shown on the main thread;
    // without one the alert's texts go to the log.
    static void setMigrationAlertPresenter(const MigrationAlertPresenter& presenter);

    // --- Announcements

    // The delegate's didCommitTransaction, then ZRLibraryDatabaseChangedNotification.
    void didCommitTransaction() override;

    // --- Deferred object writes

    // The entities whose changes a merge replays into live objects, and whose
    // controllers write what was deferred while the store was suspended:
    // "Annotation", "Author", "Publication", "PDF", "Collection", "Keyword".
    static QStringList replayableEntities();

    // --- Transient access (ZRSimpleLibraryStoreCoordinatorTransient.cpp)
    //
    // Where transientDatabaseAccessAllowed is set, every access (each statement
    // of the connection, or a block given to access()) opens the database when
    // it is closed. Once the last access has ended while nobody has marked the
    // database available, it is closed again: not before 10 waiting rounds, then
    // as soon as no running work is reported, and after 40 rounds whatever still
    // runs. A new access or marking the database available meanwhile keeps it
    // open. Where transient access is not allowed, all of this does nothing.

    // Background work that should finish before a transiently opened database
    // closes: answers whether it still runs operations.
    using RunningWorkProbe = std::function<bool()>;

    // Runs the block as one access. A std::exception it throws is logged and
    // swallowed; anything else is passed on. The access ends either way.
    void access(const std::function<void()>& block);
    // Counts an access and opens a closed database (with immediate
    // transactions and without migrations); a failed opening is logged.
    void willBeginAccessingDatabase() override;
    // Ends an access (the count never goes below 0); the last one schedules
    // the close unless the database is marked available.
    void didEndAccessingDatabase() override;
    // _scheduleDatabaseToClose on the transient-access queue.
    void scheduleDatabaseToClose();
    // Unless a close is running: marks the database unavailable, runs the
    // end handler and, when the database is open, queues the waiting on the
    // closing queue.
    void _scheduleDatabaseToClose();
    // The waiting rounds, then the close when the database is still open,
    // unused and unavailable.
    void waitForDatabaseToClose();
    // Whether a registered probe reports running work, asked in the order the
    // probes were added.
    bool databaseInUse() const;
    // The services whose work keeps a database open add themselves here; the
    // token removes the probe again.
    static quint64 addRunningWorkProbe(RunningWorkProbe probe);
    static void removeRunningWorkProbe(quint64 token);
    // The length of one waiting round (0.5 s unless set).
    std::chrono::milliseconds databaseCloseWaitRound() const;
    void setDatabaseCloseWaitRound(std::chrono::milliseconds round);

    // --- The controller set

    // Makes (through controllerOfClass) the library's entity controllers, in
    // this order: publications, collections, authors, keywords, PDFs, reviews,
    // bookmarks, annotations, sync events, citations, name variants. A class
    // that is not registered is passed over.
    void ensureAllControllersExist();
    // The classes a library store makes no controller of.
    static QSet<QString> excludedManagedObjectsControllerClasses();

protected:
    // For subclasses: their class name labels the queues and errors.
    ZRSimpleLibraryStoreCoordinator(const QString& className,
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
        const QString& uuidPrefix, bool insertTriggers, bool transactionLoggingEnabled);

    // The path of the SQL script `name` of the resources' "Data" folder; null
    // when there is none.
    virtual QString pathForDataScript(const QString& name) const;

    // The deferred-write pass of each replayable entity's controller, in the
    // order of replayableEntities. Only controllers that exist are asked: one
    // not made yet holds no live object, so nothing of it waits.
    void processDeferredObjectWrites() override;

    // --- Replay of merged changes (ZRSimpleLibraryStoreCoordinatorReplay.cpp)

public:
    // The latest deletion time (seconds since 1970) of each uuid the deletions
    // step announced.
    using ReplayedDeletions = QHash<QString, double>;

    // After a merge has written the rows of `appliedRevisions` behind the live
    // objects' back: stamps change-log rows that have no revision, then, holding
    // the transaction lock, for each replayable entity announces its deleted
    // rows by uuid, loads and announces its inserted rows and refreshes and
    // announces its updated live objects, and last brings the link caches of
    // ordered authors and collection items up to date. Notifications carry
    // source 1 and this coordinator, deletions and insertions also the intent
    // (1 import of a previous-version library, 2 merge). NO only when the
    // database is closed.
    bool replayMergedChangelogWithIntent(quint32 intent, const QStringList& appliedRevisions);
    // Where the replay reports its progress (a status text and the fraction
    // done, 0.0 to 1.0): the sync layer installs one that posts its sync
    // status. Without one the replay posts
    // ZRRemoteLibraryManagerSyncProgressUpdated with a map of "status" and
    // "progress" (the fraction). Process-wide.
    using ReplayProgressReporter = std::function<void(const QString& status, double fraction)>;
    static void setReplayProgressReporter(ReplayProgressReporter reporter);
    // After the first import of a previous-version library: announces every
    // row the whole change log records as inserted as imported, with source 1
    // and the intent. NO only when the database is closed.
    bool replayMergedChangelogInsertions(quint32 intent);

    // The steps for one entity. A query writes its revision list as "IN (%1)";
    // the revisions are always bound, ahead of the other arguments, in as many
    // statements as the connection's limit of bound variables requires.
    //
    // Announces every deleted uuid; answers the latest deletion of each.
    ReplayedDeletions replayMergedDeletionsWithQuery(const QString& query, const QStringList& revisions,
        const QVariantList& queryArgs, const QString& entityTypeName, const QVariantMap& userInfo);
    // Takes the inserted uuids that have no live object and were not deleted at
    // the same time or later, loads the rows of `subQuery` (a select of uuids)
    // in one go and announces the taken ones as imported; answers them.
    QSet<QString> replayMergedInsertionsWithQuery(const QString& query, const QString& subQuery,
        const QStringList& revisions, const QVariantList& insertionArgs, const QString& entityTypeName,
        const QVariantMap& userInfo, const ReplayedDeletions& deletions);
    // Refills the live objects from the rows of `subQuery` (a full select of the
    // entity's table), except the ones just inserted, and announces each object
    // with its changed columns unless it was inserted or deleted at the same
    // time or later. Updated authors have their publications' author strings
    // reset; updated publications their containers recounted. `userInfo` is
    // not used: updates carry no intent.
    void replayMergedUpdatesWithSQL(const QString& sql, const QString& subQuery, const QStringList& revisions,
        const QVariantList& sqlArguments, const QString& entityTypeName, const QVariantMap& userInfo,
        const QSet<QString>& insertions, const ReplayedDeletions& deletions);
    // The link entity's controller forgets the deleted links and brings the
    // inserted and changed ones up to date.
    void replayLinkChangesForEntity(const QString& entityName, const QStringList& appliedRevisions);

protected:
    // The publications of the authors rebuild their author strings, through the
    // publications controller.
    virtual void resetAuthorStringsForAuthors(const ZRManagedObjectList& authors);
    // Recounts the publications of the containers, reporting the fraction done
    // before each; answers how many were recounted. Nothing counts them yet:
    // here it answers 0.
    virtual quint64 verifyBundlePublicationCountsForBundles(
        const ZRManagedObjectList& bundles, const std::function<void(float)>& progressUpdateHandler);

    // --- End of replay

private:
    bool failOpening();
    // The refusals before anything is written: a file or folder that cannot
    // be written, a schema that cannot be read, an existing file without
    // tables that the empty-file handler does not let become a new library.
    // `isNewFile` tells whether the new-library road is to be taken.
    bool checkOpenedFile(bool fileExisted, bool emptyFileAllowed, bool* isNewFile, ZRError* error);
    // Whether an existing file without tables may become a new library (the
    // caller made it, or the empty-file handler says YES); the error when not.
    bool mayMakeLibraryInEmptyFile(ZRError* error);
    // Whether a library of the schema version (none: not known) may be
    // opened: not one of a newer program's versions. When not, the error
    // names both versions and the update notice is posted.
    bool mayOpenSchemaVersion(std::optional<quint64> version, ZRError* error);
    // The error of a failed opening step (ZRDatabaseErrorDomain `code`),
    // SQLite's account of it (`cause`, else the connection's last error) as
    // failure reason and underlying error.
    void setOpeningError(ZRError* error, qint64 code, const QString& problem, const ZRError& cause = {});
    bool openNewDatabase(ZRError* error);
    bool hasDuplicateLibraryIdentifier(ZRError* error);
    void recordOpening();
    // Reads localID and keeps it for the SQL functions.
    QString readLocalID();
    bool runMigrationScript(quint64 version, ZRError* error);
    void abortMigration(const ZRError& error);
    bool tableExists(const QString& lowerCaseName, ZRError* error);
    bool createTableOfModelEntity(const QString& entityName);

    std::atomic<bool> m_insertsTriggers;
    std::atomic<bool> m_databaseAvailable{false};
    std::atomic<bool> m_transactionLoggingEnabled;
    std::atomic<bool> m_isOpening{false};
    std::atomic<bool> m_makesLibraryInEmptyFile{false};
    std::atomic<bool> m_isClosing{false};
    std::atomic<qint64> m_databaseAccessNeeded{0};
    std::atomic<qint64> m_databaseCloseWaitRoundMilliseconds{500};

    mutable std::mutex m_libraryStateLock;
    QString m_name;
    QString m_deviceID;
    DatabaseAccessEndHandler m_databaseAccessEndHandler;

    ZRDispatchQueue m_transientDatabaseAccessQueue;
    ZRDispatchQueue m_transientDatabaseClosingQueue;
};
