#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinatorDelegate.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString coordinatorClassName = QStringLiteral("ZRPersistentStoreCoordinator");
const QString uuidPrefixSeparator = QStringLiteral("--");

// Runs `body` when the scope ends, also when it ends by an exception.
template <class Body> class ScopeExit {
public:
    explicit ScopeExit(Body body)
        : m_body(std::move(body))
    { }
    ~ScopeExit() { m_body(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Body m_body;
};

// Runs one step of the transaction levels on the coordinator's store queue
// with its connection, and answers the step's answer: NO without a
// connection, YES without running the step while the coordinator is
// suspended.
template <class Step> bool levelStep(const ZRPersistentStoreCoordinator& coordinator, Step step)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = coordinator.db();
    if (!database)
        return false;
    if (coordinator.isSuspended())
        return true;
    bool answer = false;
    zr_dispatch_sync(coordinator.persistentStoreQueue(), ZRPersistentStoreCoordinator::persistentStoreQueueMarker,
        [&] { answer = step(*database); });
    return answer;
}

} // namespace

// --- Creation and identity

ZRPersistentStoreCoordinator::ZRPersistentStoreCoordinator()
    : ZRPersistentStoreCoordinator(coordinatorClassName, nullptr, QString(), QString())
{ }

ZRPersistentStoreCoordinator::ZRPersistentStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix)
    : ZRPersistentStoreCoordinator(coordinatorClassName, delegate, databasePath, uuidPrefix)
{ }

ZRPersistentStoreCoordinator::ZRPersistentStoreCoordinator(const QString& className,
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix)
    : m_className(className)
    , m_delegate(delegate)
    , m_databasePath(databasePath)
    , m_journalMode(ZRSQLiteJournalModeDelete)
{
    if (!uuidPrefix.isEmpty()) {
        m_uuidPrefix = uuidPrefix;
        if (!m_uuidPrefix.endsWith(uuidPrefixSeparator))
            m_uuidPrefix += uuidPrefixSeparator;
    }
    m_queueSuspendQueue = zr_dispatch_queue_create(QStringLiteral("psc.queueSuspendQueue"), 0);
    m_persistentStoreQueue
        = zr_dispatch_queue_create(QStringLiteral("psc.%1").arg(m_className), persistentStoreQueueMarker);
    m_metadataAccessQueue = zr_dispatch_queue_create(
        QStringLiteral("com.halvorsek.metadata.%1").arg(m_className), metadataAccessQueueMarker);
    m_controllerAccessQueue = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.psc.controllerAccessQueue"), 0);
    m_openDBQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.psc.%1.openDB").arg(m_className));
    setOpenDBQueueSuspended(true);
    m_rootQueue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1.root").arg(m_className), rootQueueMarker);
}

ZRPersistentStoreCoordinator::~ZRPersistentStoreCoordinator()
{
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), this);
    cleanup();
    // Work queued on a suspended serial queue would keep it alive for ever.
    if (m_transactionsSuspended.exchange(false))
        m_persistentStoreQueue.resume();
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRPersistentStoreCoordinator::defaultCoordinator()
{
    throw ZRAbstractMethodException();
}

QString ZRPersistentStoreCoordinator::generateUUID() const
{
    // In the order rows are made: each new key goes at the end of the
    // indexes on uuid (and on the columns naming another row by it).
    return m_uuidPrefix + zr::timeOrderedUUID();
}

bool ZRPersistentStoreCoordinator::UUIDIsForThisDatabase(const QString& uuid) const
{
    if (!m_uuidPrefix.isEmpty())
        return uuid.startsWith(m_uuidPrefix);
    return uuid.size() == 36;
}

// --- Controller table

std::shared_ptr<ZRManagedObjectsController> ZRPersistentStoreCoordinator::madeControllerOfClass(
    const QString& className) const
{
    const std::shared_lock read(m_controllersLock);
    return m_controllers.value(className);
}

std::shared_ptr<ZRManagedObjectsController> ZRPersistentStoreCoordinator::controllerOfClass(const QString& className)
{
    // Asked for on every thread, many times a record: a made controller is
    // read under a shared lock, and only making one waits for the queue.
    if (std::shared_ptr<ZRManagedObjectsController> made = madeControllerOfClass(className))
        return made;
    std::shared_ptr<ZRManagedObjectsController> controller;
    m_controllerAccessQueue.sync([&] {
        // Another caller may have made it while this one waited for the queue.
        controller = madeControllerOfClass(className);
        if (controller)
            return;
        // Made outside the lock: making a controller may ask for others.
        controller = ZRManagedObjectsController::makeControllerOfClass(className, shared_from_this(), true);
        if (controller) {
            const std::unique_lock write(m_controllersLock);
            m_controllers.insert(className, controller);
        }
    });
    return controller;
}

void ZRPersistentStoreCoordinator::registerController(const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    if (!controller)
        return;
    m_controllerAccessQueue.sync([&] {
        const std::unique_lock write(m_controllersLock);
        m_controllers.insert(controller->className(), controller);
    });
}

bool ZRPersistentStoreCoordinator::removeControllerOfClass(const QString& className)
{
    bool removed = false;
    m_controllerAccessQueue.sync([&] {
        const std::unique_lock write(m_controllersLock);
        removed = m_controllers.remove(className) > 0;
    });
    return removed;
}

QHash<QString, std::shared_ptr<ZRManagedObjectsController>> ZRPersistentStoreCoordinator::controllers() const
{
    const std::shared_lock read(m_controllersLock);
    return m_controllers;
}

void ZRPersistentStoreCoordinator::setControllers(
    const QHash<QString, std::shared_ptr<ZRManagedObjectsController>>& controllers)
{
    m_controllerAccessQueue.sync([&] {
        const std::unique_lock write(m_controllersLock);
        m_controllers = controllers;
    });
}

// --- Opening, closing and files

std::shared_ptr<ZRSQLiteDatabase> ZRPersistentStoreCoordinator::db() const
{
    const std::lock_guard lock(m_stateLock);
    return m_db;
}

void ZRPersistentStoreCoordinator::setDb(const std::shared_ptr<ZRSQLiteDatabase>& database)
{
    {
        const std::lock_guard lock(m_stateLock);
        m_db = database;
    }
    forgetSchema();
}

QString ZRPersistentStoreCoordinator::databasePath() const
{
    const std::lock_guard lock(m_stateLock);
    return m_databasePath;
}

void ZRPersistentStoreCoordinator::setDatabasePath(const QString& path)
{
    const std::lock_guard lock(m_stateLock);
    m_databasePath = path;
}

QString ZRPersistentStoreCoordinator::databaseDirectory() const
{
    throw ZRAbstractMethodException();
}

QString ZRPersistentStoreCoordinator::databaseFilename() const
{
    throw ZRAbstractMethodException();
}

bool ZRPersistentStoreCoordinator::openDatabaseWithError(ZRError* error)
{
    (void)error;
    throw ZRAbstractMethodException();
}

bool ZRPersistentStoreCoordinator::isDatabaseOpen() const
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    return database && database->isOpen();
}

bool ZRPersistentStoreCoordinator::closeDatabase()
{
    setOpenDBQueueSuspended(true);
    bool closed = false;
    {
        const std::lock_guard lock(m_transactionRecursiveLock);
        resumeIfNeeded();
        const std::shared_ptr<ZRSQLiteDatabase> database = db();
        // Closing ends a transaction left open, and gives its slot back.
        closed = database ? database->close() : false;
        {
            const std::lock_guard stateLock(m_stateLock);
            m_db.reset();
            m_databasePath.clear();
        }
        m_transactionLevel = 0;
        m_rollbackOnly = false;
        m_transactionIsImmediate = false;
        // A reopened coordinator may find another file at its path.
        forgetSchema();
    }
    // The reference does not own the coordinator: closing also runs from the
    // destructor.
    ZRNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification,
        ZRObjectReference::variant(static_cast<ZRPersistentStoreCoordinator*>(this)));
    QString family;
    if (const std::shared_ptr<const ZRBundle> app = ZRBundle::appBundle()) {
        if (app->bundleIdentifier().startsWith(QLatin1String("com.halvorsek.tomely")))
            family = QStringLiteral("com.halvorsek.tomely");
        else if (app->bundleIdentifier().startsWith(QLatin1String("com.halvorsek.quotiva")))
            family = QStringLiteral("com.halvorsek.quotiva");
    }
    ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, family);
    return closed;
}

bool ZRPersistentStoreCoordinator::closeRetainedDatabase()
{
    if (const std::shared_ptr<ZRSQLiteDatabase> database = db())
        database->setWritesSuspended(true);
    ZRNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification,
        ZRObjectReference::variant(static_cast<ZRPersistentStoreCoordinator*>(this)));
    return true;
}

bool ZRPersistentStoreCoordinator::resetDatabase()
{
    const QString path = databasePath();
    if (!path.isEmpty()) {
        // An open connection would go on using the deleted file.
        if (const std::shared_ptr<ZRSQLiteDatabase> database = db()) {
            const std::lock_guard lock(m_transactionRecursiveLock);
            database->close();
            setDb(nullptr);
            m_transactionLevel = 0;
            m_rollbackOnly = false;
        }
        QFile file(path);
        if (file.exists() && !file.remove())
            ZRLogError(
                QStringLiteral("Could not delete existing database at path:%1 (%2)").arg(path, file.errorString()));
        // A write-ahead log left beside a new file would be replayed into it.
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
    }
    ZRError error;
    const bool opened = openDatabaseWithError(&error);
    if (!error.isNull())
        ZRLogError(QStringLiteral("ERROR! Failed to open database when resetting: %1").arg(error.debugDescription()));
    return opened;
}

void ZRPersistentStoreCoordinator::cleanup()
{
    if (db())
        closeDatabase();
}

bool ZRPersistentStoreCoordinator::isValidDatabaseDirectory(const QString& directory) const
{
    return QFileInfo::exists(QDir(directory).filePath(databaseFilename()));
}

bool ZRPersistentStoreCoordinator::validDatabaseDirectoryPermissionsAtPath(const QString& directory, ZRError* error)
{
    const QFileInfo info(directory);
    const QByteArray path = QFile::encodeName(directory);
    if (!directory.isEmpty() && info.isDir() && access(path.constData(), W_OK | X_OK) == 0)
        return true;
    zrSetError(
        error, ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorPermissions, QStringLiteral("Permissions check failed")));
    return false;
}

void ZRPersistentStoreCoordinator::registerForNotifications()
{
    zr::addDatabaseObserver(ZRNotificationCenter::defaultCenter(), shared_from_this());
}

QString ZRPersistentStoreCoordinator::journalMode() const
{
    const std::lock_guard lock(m_stateLock);
    return m_journalMode;
}

void ZRPersistentStoreCoordinator::setJournalMode(const QString& journalMode)
{
    if (isDatabaseOpen())
        return;
    const std::lock_guard lock(m_stateLock);
    m_journalMode = journalMode;
}

std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRPersistentStoreCoordinator::makeManagedObjectResultSet(
    const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass) const
{
    return ZRSQLiteManagedObjectResultSet::resultSetWithStatement(statement, entityClass);
}

void ZRPersistentStoreCoordinator::setOpenDBQueueSuspended(bool suspended)
{
    const std::lock_guard lock(m_openDBQueueLock);
    if (m_openDBQueueSuspended == suspended)
        return;
    m_openDBQueueSuspended = suspended;
    if (suspended)
        m_openDBQueue.suspend();
    else
        m_openDBQueue.resume();
}

// --- Transactions

bool ZRPersistentStoreCoordinator::beginLevel(BeginKind kind)
{
    return levelStep(*this, [&](ZRSQLiteDatabase& database) {
        if (m_transactionLevel.load() > 0) {
            ++m_transactionLevel;
            return true;
        }
        bool begun = false;
        switch (kind) {
        case BeginKind::Default:
            begun = database.beginTransaction();
            break;
        case BeginKind::Immediate:
            begun = database.beginImmediateTransaction();
            break;
        case BeginKind::Exclusive:
            begun = database.beginExclusiveTransaction();
            break;
        }
        if (begun) {
            m_transactionLevel = 1;
            m_rollbackOnly = false;
        }
        return begun;
    });
}

bool ZRPersistentStoreCoordinator::beginTransaction()
{
    return beginLevel(BeginKind::Default);
}

bool ZRPersistentStoreCoordinator::beginImmediateTransaction()
{
    return beginLevel(BeginKind::Immediate);
}

bool ZRPersistentStoreCoordinator::beginExclusiveTransaction()
{
    return beginLevel(BeginKind::Exclusive);
}

bool ZRPersistentStoreCoordinator::commitTransaction()
{
    bool committed = false;
    const bool answer = levelStep(*this, [&](ZRSQLiteDatabase& database) {
        if (m_transactionLevel.load() <= 0) {
            ZRLogError(QStringLiteral("Commit without an open transaction on %1").arg(m_className));
            return false;
        }
        if (--m_transactionLevel > 0)
            return true;
        if (m_rollbackOnly.exchange(false)) {
            database.rollbackTransaction();
            ZRLogWarning(QStringLiteral("Rolled back a transaction of %1 in which a nested level was rolled back")
                             .arg(m_className));
            return false;
        }
        if (database.commitTransaction()) {
            committed = true;
            return true;
        }
        // A refused COMMIT leaves the transaction open, holding the write lock
        // and the connection's transaction slot: end it, so that nothing of it
        // stays half done and the next transaction can begin.
        if (database.transactionIsOpen())
            database.rollbackTransaction();
        return false;
    });
    if (committed)
        didCommitTransaction();
    return answer;
}

bool ZRPersistentStoreCoordinator::rollbackTransaction()
{
    return levelStep(*this, [&](ZRSQLiteDatabase& database) {
        if (m_transactionLevel.load() <= 0) {
            ZRLogError(QStringLiteral("Rollback without an open transaction on %1").arg(m_className));
            return false;
        }
        if (--m_transactionLevel > 0) {
            // A ROLLBACK now would end the enclosing levels' transaction too and
            // leave their later statements outside any transaction; the
            // outermost level rolls everything back instead.
            m_rollbackOnly = true;
            return true;
        }
        m_rollbackOnly = false;
        // SQLite may have ended the transaction by itself after a severe error;
        // then there is nothing left to roll back.
        return database.rollbackTransaction() || !database.transactionIsOpen();
    });
}

void ZRPersistentStoreCoordinator::saveBeforeCommit(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    if (m_blockThread.load() == std::this_thread::get_id()) {
        const std::lock_guard lock(m_savesBeforeCommitLock);
        if (!m_savesBeforeCommitKept.contains(object.get())) {
            m_savesBeforeCommitKept.insert(object.get());
            m_savesBeforeCommit.append(object);
        }
        return;
    }
    object->save();
}

std::optional<std::shared_ptr<ZRManagedObject>> ZRPersistentStoreCoordinator::takeSaveBeforeCommit()
{
    const std::lock_guard lock(m_savesBeforeCommitLock);
    if (m_savesBeforeCommit.isEmpty())
        return std::nullopt;
    std::shared_ptr<ZRManagedObject> object = m_savesBeforeCommit.takeFirst();
    m_savesBeforeCommitKept.remove(object.get());
    return object;
}

void ZRPersistentStoreCoordinator::dropSavesBeforeCommit()
{
    const std::lock_guard lock(m_savesBeforeCommitLock);
    m_savesBeforeCommit.clear();
    m_savesBeforeCommitKept.clear();
}

bool ZRPersistentStoreCoordinator::runLevel(BeginKind kind, const TransactionBlock& block)
{
    const std::lock_guard lock(m_transactionRecursiveLock);
    resumeIfNeeded();
    const bool outermost = m_transactionLevel.load() == 0;
    // A level inside the block this thread runs (it holds the lock every
    // level change takes) only counts: it issues nothing, so it needs no turn
    // on the store's queue. A suspended coordinator's levels count nothing.
    const bool counted
        = !outermost && m_blockThread.load() == std::this_thread::get_id() && !m_isSuspended.load() && db();
    if (counted)
        ++m_transactionLevel;
    // A block run after a refused BEGIN would write outside any transaction.
    else if (!beginLevel(kind))
        return false;
    if (outermost) {
        m_transactionIsImmediate = kind == BeginKind::Default ? m_immediateTransactions.load() : true;
        ++m_blockSerial;
        m_blockThread = std::this_thread::get_id();
    }
    // The block's kept saves end with it; before its COMMIT, so that a save
    // the commit itself causes is written at once.
    const auto endBlock = [this, outermost] {
        if (!outermost)
            return;
        m_blockThread = std::thread::id();
        dropSavesBeforeCommit();
    };
    const ScopeExit clearImmediate([this, &endBlock] {
        endBlock();
        if (m_transactionLevel.load() == 0)
            m_transactionIsImmediate = false;
    });
    bool commit = false;
    try {
        commit = block();
        // The kept saves belong to the transaction: they run inside it, and a
        // save they cause is kept and run too.
        if (outermost && commit && !m_rollbackOnly.load()) {
            while (const std::optional<std::shared_ptr<ZRManagedObject>> object = takeSaveBeforeCommit())
                (*object)->save();
        }
    } catch (...) {
        if (counted)
            leaveCountedLevel(false);
        else
            rollbackTransaction();
        throw;
    }
    endBlock();
    if (counted)
        return leaveCountedLevel(commit);
    return commit ? commitTransaction() : rollbackTransaction();
}

bool ZRPersistentStoreCoordinator::leaveCountedLevel(bool commit)
{
    // As commitTransaction and rollbackTransaction leave an inner level: the
    // outermost one, still open, commits or rolls back for all. Should the
    // levels around it have been left meanwhile, those take their own course.
    if (m_transactionLevel.load() <= 1)
        return commit ? commitTransaction() : rollbackTransaction();
    --m_transactionLevel;
    if (!commit)
        m_rollbackOnly = true;
    return true;
}

bool ZRPersistentStoreCoordinator::transaction(const TransactionBlock& block)
{
    return runLevel(BeginKind::Default, block);
}

bool ZRPersistentStoreCoordinator::immediateTransaction(const TransactionBlock& block)
{
    return runLevel(BeginKind::Immediate, block);
}

bool ZRPersistentStoreCoordinator::exclusiveTransaction(const TransactionBlock& block)
{
    return runLevel(BeginKind::Exclusive, block);
}

bool ZRPersistentStoreCoordinator::immediateWriteTransaction(const TransactionBlock& block)
{
    const std::lock_guard lock(m_transactionRecursiveLock);
    resumeIfNeeded();
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (m_transactionLevel.load() == 0 || !database || m_isSuspended.load() || m_rollbackOnly.load()
        || database->isInWriteTransaction())
        return immediateTransaction(block);
    if (!switchToImmediateTransaction())
        return false;
    return immediateTransaction(block);
}

bool ZRPersistentStoreCoordinator::switchToImmediateTransaction()
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    bool switched = false;
    zr_dispatch_sync(m_persistentStoreQueue, persistentStoreQueueMarker, [&] {
        // The open deferred transaction has only read: ending it loses nothing,
        // and the new IMMEDIATE one cannot be refused its first write for a
        // snapshot that another connection's commit made stale.
        if (!database->commitTransaction() && database->transactionIsOpen())
            database->rollbackTransaction();
        if (database->beginImmediateTransaction()) {
            m_transactionIsImmediate = true;
            // Another connection may have written between the two: what the
            // block learnt from the ended snapshot holds no longer.
            ++m_blockSerial;
            switched = true;
            return;
        }
        ZRLogError(
            QStringLiteral("Failed to commit an ongoing transaction in order to switch to an immediate transaction."));
        // The enclosing levels still expect a transaction around them.
        if (!database->beginDeferredTransaction())
            m_rollbackOnly = true;
    });
    return switched;
}

bool ZRPersistentStoreCoordinator::transactionIfIdle(const TransactionBlock& block)
{
    std::unique_lock lock(m_transactionRecursiveLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    return immediateTransaction(block);
}

// --- Suspension

void ZRPersistentStoreCoordinator::suspend()
{
    const std::lock_guard lock(m_transactionRecursiveLock);
    resumeIfNeeded();
    if (m_isSuspended.load())
        return;
    setTransactionsSuspended(true);
    if (const std::shared_ptr<ZRSQLiteDatabase> database = db())
        database->setWritesSuspended(true);
    m_isSuspended = true;
    ZRLogInfo(QStringLiteral("Done suspending queues"));
}

void ZRPersistentStoreCoordinator::resume()
{
    m_shouldResume = true;
    resumeIfNeeded();
}

void ZRPersistentStoreCoordinator::resumeIfNeeded()
{
    if (!m_shouldResume.load())
        return;
    // Released before the lock is taken: a thread that holds the lock may be
    // waiting on a suspended write.
    if (const std::shared_ptr<ZRSQLiteDatabase> database = db()) {
        database->setWritesSuspended(false);
        database->setReadsSuspended(false);
    }
    setTransactionsSuspended(false);
    const std::lock_guard lock(m_transactionRecursiveLock);
    m_shouldResume = false;
    if (m_isSuspended.exchange(false))
        ZRLogInfo(QStringLiteral("Queues resumed for database at path %1").arg(databasePath()));
}

void ZRPersistentStoreCoordinator::setTransactionsSuspended(bool suspended)
{
    m_queueSuspendQueue.sync([&] {
        if (m_transactionsSuspended.load() == suspended)
            return;
        m_transactionsSuspended = suspended;
        if (suspended) {
            // Work already queued finishes first.
            zr_dispatch_sync(
                m_persistentStoreQueue, persistentStoreQueueMarker, [this] { m_persistentStoreQueue.suspend(); });
        } else {
            m_persistentStoreQueue.resume();
        }
    });
}

// --- Errors

ZRError ZRPersistentStoreCoordinator::lastDatabaseError() const
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database)
        return {};
    const int code = database->lastErrorCode();
    if (code == 0 || code == 100 || code == 101)
        return {};
    const QString message = database->lastErrorMessage();
    ZRLogError(
        QStringLiteral("There was an error when executing the last database action:%1 (ID %2)").arg(message).arg(code));
    return ZRError::errorWithSender(
        m_className, code, QStringLiteral("An error occurred while saving object to the database"), message, QString());
}

// --- Plain properties

QString ZRPersistentStoreCoordinator::globalID() const
{
    const std::lock_guard lock(m_stateLock);
    return m_globalID;
}

void ZRPersistentStoreCoordinator::setGlobalID(const QString& globalID)
{
    const std::lock_guard lock(m_stateLock);
    m_globalID = globalID;
}

QString ZRPersistentStoreCoordinator::currentRevisionID() const
{
    const std::lock_guard lock(m_stateLock);
    return m_currentRevisionID;
}

void ZRPersistentStoreCoordinator::setCurrentRevisionID(const QString& revisionID)
{
    const std::lock_guard lock(m_stateLock);
    m_currentRevisionID = revisionID;
}
