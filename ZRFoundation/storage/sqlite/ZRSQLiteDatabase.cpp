#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteExceptions.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <thread>

namespace {

// Marks a value that has not been worked out yet. It lies far above what a page size or cache size
// can reach, so no result can be mistaken for it.
constexpr quint64 notComputed = quint64(std::numeric_limits<qint64>::max());
// Process-wide, since both values depend on the machine and not on a connection. Threads that find
// the marker at the same time compute the same number, so a race costs only repeated work.
std::atomic<quint64> cachedSystemPageSize{notComputed};
std::atomic<quint64> cachedRecommendedCacheSize{notComputed};

const QString supportEmailAddress = QStringLiteral("support@halvorsek.com");

// Not larger: with a piece of 256 KiB or more, a journal that outgrows it and
// spills into its file fails the statement with "database or disk is full"
// (SQLite 3.40, over temporary and library tables alike), which rolled back
// every transaction holding such a statement. SQLite's own default size.
constexpr int statementJournalInMemory = 64 * 1024;
// Whether SQLite took that size: not when it was initialised before.
std::atomic<bool> statementJournalSizeTaken{false};

// Serialized mode lets one handle serve the concurrent read queue. It can only
// be chosen before SQLite initialises; should another part of the process have
// initialised it first, it is left alone (shutting it down under open
// connections is not allowed), and every connection is opened with its own
// mutex instead, which gives the same guarantee.
void configureSQLiteOnce()
{
    // Threads that arrive during the first call wait until it is done, so none of them opens a
    // connection with the settings half made.
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLite answers SQLITE_MISUSE when it is already initialised; that case is expected here
        // and gives no warning.
        const int rc = sqlite3_config(SQLITE_CONFIG_SERIALIZED);
        if (rc != SQLITE_OK && rc != SQLITE_MISUSE)
            ZRLogWarning(QStringLiteral("WARNING: Failed to enable serialised database access: %1").arg(rc));
        // Reports how the library was built, not the mode chosen just above: 1 is a serialized
        // build, 0 one without mutexes, 2 one that defaults to multi-thread mode.
        if (sqlite3_threadsafe() != 1)
            ZRLogWarning(QStringLiteral("WARNING: SQLite is not in correct serialization setting."));
        // Nothing reads SQLite's memory statistics, and keeping them takes a
        // process-wide mutex on every allocation it makes.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // A write inside a transaction that fires a trigger keeps a statement
        // journal of the pages it touches (the capture triggers make that
        // every write of a library). Held in memory up to this size, it is one
        // allocation per statement; SQLite's own in-memory journals take one
        // per kilobyte, which cost a third of such a write. A statement that
        // outgrows it spills into a temporary file until its transaction ends.
        // Set explicitly: SQLite's default may differ between its builds.
        statementJournalSizeTaken = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, statementJournalInMemory) == SQLITE_OK;
        // Has to stay last: after initialisation SQLite refuses the settings made above.
        sqlite3_initialize();
    });
}

// Doubles each quote inside the name and wraps the whole in quotes, so a"b becomes "a""b" and
// stays one identifier in the SQL text.
QString sqliteQuotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// A transaction that ended (however it ended: COMMIT, ROLLBACK, or SQLite's
// own rollback after an error) takes the schema cookie kept inside it along.
int forgetSchemaCookieOnCommit(void* database)
{
    // SQLite calls this in the middle of the commit, where a hook must not prepare or step
    // statements on the connection that called it. Whatever runs from here has to keep to that.
    static_cast<ZRSQLiteDatabase*>(database)->schemaMayHaveChanged();
    // Zero lets the commit go on; any other value would make SQLite turn it into a rollback.
    return 0;
}

void forgetSchemaCookieOnRollback(void* database)
{
    static_cast<ZRSQLiteDatabase*>(database)->schemaMayHaveChanged();
}

} // namespace

// --- Creation and life

std::shared_ptr<ZRSQLiteDatabase> ZRSQLiteDatabase::create(
    const QString& path, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    // Instances must be owned by a shared_ptr, because the execute methods call
    // shared_from_this(), which throws on an object without such an owner.
    return std::make_shared<ZRSQLiteDatabase>(Passkey(), path, coordinator);
}

std::shared_ptr<ZRSQLiteDatabase> ZRSQLiteDatabase::databaseWithPath(const QString& path)
{
    return create(path, nullptr);
}

// Sets up the queues but opens nothing; the handle appears only with open() or
// openUsingJournalMode().
ZRSQLiteDatabase::ZRSQLiteDatabase(
    Passkey, const QString& path, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
    : m_coordinator(coordinator)
    , m_hasCoordinator(coordinator != nullptr)
    , m_databasePath(path)
{
    // Comes before any connection of this object, since the process-wide settings take effect only
    // while SQLite is uninitialised.
    configureSQLiteOnce();
    const QString fileName = QFileInfo(path).fileName();
    m_queueSuspendQueue = zr_dispatch_queue_create(QStringLiteral("db.suspendQueue"), 0);
    m_readStatementQueue = zr_dispatch_queue_create(
        QStringLiteral("db.read:%1").arg(fileName), readQueueMarker, ZRDispatchQueueAttributes::Concurrent);
    m_writeStatementQueue = zr_dispatch_queue_create(QStringLiteral("db.write:%1").arg(fileName), writeQueueMarker);
}

ZRSQLiteDatabase::~ZRSQLiteDatabase()
{
    // By now no shared owner is left, so shared_from_this() throws. Anything added to the close
    // path must therefore not go through executeSQL or executeQuery.
    cleanup();
}

void ZRSQLiteDatabase::cleanup()
{
    close();
}

bool ZRSQLiteDatabase::open()
{
    return openUsingJournalMode(QString());
}

// Returns false only when SQLite cannot open the handle. A journal mode that could not be set is
// logged and the result is still true, so a caller that depends on the mode has to ask
// journalMode() afterwards.
bool ZRSQLiteDatabase::openUsingJournalMode(const QString& journalMode)
{
    // Opening an open connection again would leak the first handle.
    if (m_databaseHandle.load())
        close();
    const QByteArray path = QFile::encodeName(databasePath());
    sqlite3* handle = nullptr;
    // A missing file is created. A write-protected one may still open, for reading only, which
    // isReadOnly() then reports.
    const int rc = sqlite3_open_v2(
        path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed all the
        // same. It is null only when there was no memory for it.
        if (handle)
            sqlite3_close(handle);
        m_databaseHandle = nullptr;
        m_isOpen = false;
        ZRLogError(QStringLiteral("Error opening database: %1").arg(rc));
        return false;
    }
    // The hooks hold a bare pointer to this object, so closeConnection() has to remove them before
    // the object can go away.
    sqlite3_commit_hook(handle, &forgetSchemaCookieOnCommit, this);
    sqlite3_rollback_hook(handle, &forgetSchemaCookieOnRollback, this);
    // Stored before the calls below, because each of them reads the handle from this member and
    // would do nothing useful without it.
    m_databaseHandle = handle;
    // Counted up on opening and again on closing, so a number noted under one connection does not
    // match any later one.
    ++m_generation;
    m_isOpen = true;
    setBusyTimeout(500);
    setCacheSize(recommendedCacheSize());
    if (!journalMode.isEmpty()) {
        executeQuery(QStringLiteral("PRAGMA journal_mode = %1").arg(journalMode));
        // SQLite reads the file first here: one that is no database, or a
        // damaged one, fails now, and so will every later statement.
        if (lastActionFailed()) {
            ZRLogError(QStringLiteral("Failed to set journal mode %1 on %2: %3 (%4)")
                           .arg(journalMode, databasePath(), lastErrorMessage())
                           .arg(lastErrorCode()));
        }
    }
    // After close() both queues are already running and these calls return at once. They matter
    // when a caller suspended the queues while no connection was open.
    setWritesSuspended(false);
    setReadsSuspended(false);
    return true;
}

bool ZRSQLiteDatabase::close()
{
    // Closing a closed database counts as success, so the destructor can follow an explicit close.
    if (!m_databaseHandle.load())
        return true;
    // Both calls wait for running work on their queue and then hold back later work, so no queued
    // statement uses the handle while it is being closed.
    setReadsSuspended(true);
    setWritesSuspended(true);
    const bool closed = closeConnection();
    setReadsSuspended(false);
    setWritesSuspended(false);
    return closed;
}

bool ZRSQLiteDatabase::closeConnection()
{
    // sqlite3_close() reports SQLITE_BUSY while prepared statements exist, so the cached ones must
    // go first. Passing true also makes other threads wait at the cache until
    // resumeStatementCacheQueue(), so they cannot refill it meanwhile.
    clearCachedStatementsAndSuspendStatementCacheQueue(true);
    sqlite3* const handle = m_databaseHandle.load();
    // A handle closed lazily (below) may outlive this object.
    sqlite3_commit_hook(handle, nullptr, nullptr);
    sqlite3_rollback_hook(handle, nullptr, nullptr);
    const int limit = busyRetryTimeout();
    int busyCount = 0;
    int rc = SQLITE_OK;
    for (;;) {
        // Moves what it can from the write-ahead log into the database file without waiting for
        // readers or writers. Outside WAL mode it does nothing, and its result does not affect the
        // close.
        sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        rc = sqlite3_close(handle);
        if (rc != SQLITE_BUSY)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        // A limit of 0 retries without end. Otherwise the loop gives up at limit + 2 busy answers:
        // with a limit of 10 that is the twelfth, after twelve pauses of 500 microseconds, so at
        // least 6 ms.
        if (limit != 0 && ++busyCount == limit + 2) {
            ZRLogError(QStringLiteral("Database error %1 when closing: %2")
                           .arg(rc)
                           .arg(QString::fromUtf8(sqlite3_errmsg(handle))));
            ZRLogError(QStringLiteral("Database busy when closing. Retried %1 times.").arg(busyCount));
            // Statements held outside the cache keep the handle busy for as long
            // as their holders live; closing lazily lets the handle go with the
            // last of them instead of waiting here for ever.
            rc = sqlite3_close_v2(handle);
            break;
        }
    }
    // The lazy close returns SQLITE_OK even though statements still hold the handle, so that path
    // skips this message and close() returns true.
    if (rc != SQLITE_OK) {
        ZRLogError(QStringLiteral("Database error %1 when closing: %2")
                       .arg(rc)
                       .arg(QString::fromUtf8(sqlite3_errmsg(handle))));
    }
    // The member is cleared whatever the result was; from here on lastErrorCode() answers
    // SQLITE_OK for want of a handle.
    m_databaseHandle = nullptr;
    ++m_generation;
    m_isOpen = false;
    // A transaction open at the close ended with the connection; its slot goes
    // back so that the next transaction does not wait for ever.
    m_inTransaction = false;
    // The exchange lets only one party see true, so the slot is signalled once even if
    // endTransactionWithSQL() gets here as well. A second signal would admit two transactions at a
    // time.
    if (m_holdsTransactionLock.exchange(false))
        m_transactionLock.signal();
    // Follows the clearing of the handle, so threads that waited for the cache do not find the
    // connection that was just closed.
    resumeStatementCacheQueue();
    return rc == SQLITE_OK;
}

// Changes only the stored path. An open connection stays on its old file until the database is
// opened again.
void ZRSQLiteDatabase::replaceWithDatabaseAtPath(const QString& path)
{
    const std::lock_guard lock(m_pathLock);
    m_databasePath = path;
}

bool ZRSQLiteDatabase::keepsStatementJournalsInMemory()
{
    // Runs the configuration if no database was created yet; without it the flag would still hold
    // its initial false.
    configureSQLiteOnce();
    return statementJournalSizeTaken.load();
}

QString ZRSQLiteDatabase::sqliteVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

// --- Statements

ZRDispatchQueue ZRSQLiteDatabase::queueForStatementType(ZRSQLiteStatementType type) const
{
    switch (type) {
    case ZRSQLiteStatementTypeWrite:
        return m_writeStatementQueue;
    case ZRSQLiteStatementTypeRead:
        return m_readStatementQueue;
    case ZRSQLiteStatementTypePragma:
        return m_writesSuspended.load() ? ZRDispatchQueue() : m_writeStatementQueue;
    }
    return {};
}

ZRDispatchQueue ZRSQLiteDatabase::queueForStatement(const ZRSQLiteStatement& statement) const
{
    return queueForStatementType(statement.type());
}

void ZRSQLiteDatabase::runOnQueue(ZRSQLiteStatementType type, const std::function<void()>& block)
{
    // The routing of queueForStatementType, without copying a queue handle for
    // every statement.
    switch (type) {
    case ZRSQLiteStatementTypeRead:
        zr_dispatch_sync(m_readStatementQueue, readQueueMarker, block);
        return;
    case ZRSQLiteStatementTypeWrite:
        zr_dispatch_sync(m_writeStatementQueue, writeQueueMarker, block);
        return;
    case ZRSQLiteStatementTypePragma:
        // With writes suspended the block runs on the calling thread. Waiting for the queue
        // instead would never end if this same thread is the one that has to resume it.
        if (m_writesSuspended.load())
            block();
        else
            zr_dispatch_sync(m_writeStatementQueue, writeQueueMarker, block);
        return;
    }
    // Reached only by a value outside the three types; the block then runs directly on the calling
    // thread.
    block();
}

// Waits until the statement has run and returns whether it succeeded. insertedRowID may be null,
// and it is left untouched when the statement inserted no row, so a caller should give it a
// starting value.
bool ZRSQLiteDatabase::executeSQL(
    const QString& sql, const QVariantList& arguments, qint64* insertedRowID, ZRError* error)
{
    const ZRSQLiteStatementType type = ZRSQLiteStatement::SQLiteStatementTypeForQuery(sql);
    // Keeps the database alive until the statement is done, even if the last outside owner lets go
    // meanwhile.
    const std::shared_ptr<ZRSQLiteDatabase> self = shared_from_this();
    bool succeeded = false;
    const auto execute = [&] {
        // Obtained inside the block and not before it: work held back by a suspended queue may run
        // after a close and reopen, and then needs a statement of the connection that exists at
        // that time.
        const std::shared_ptr<ZRSQLiteStatement> statement = ZRSQLiteStatement::statementForQuery(sql, self);
        if (!statement) {
            const QString message = QStringLiteral("Failed to create statement from SQL: %1").arg(sql);
            ZRLogError(message);
            zrSetError(error,
                ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorSQL,
                    message + QStringLiteral(" (%1)").arg(lastErrorMessage())));
            return;
        }
        succeeded = statement->executeWithArguments(arguments, error);
        if (insertedRowID && statement->insertedRowID() != ZRSQLiteNotFound)
            *insertedRowID = statement->insertedRowID();
    };
    // Passes a reference so that the closure is not copied into the std::function. This relies on
    // runOnQueue() returning only after the block has run.
    runOnQueue(type, std::cref(execute));
    return succeeded;
}

// For callers that want only yes or no: the error goes to the log here, whereas the overload with
// an error parameter hands it back.
bool ZRSQLiteDatabase::executeSQL(const QString& sql, const QVariantList& arguments)
{
    ZRError error;
    const bool succeeded = executeSQL(sql, arguments, nullptr, &error);
    if (!succeeded)
        ZRLogError(QStringLiteral("DB ERROR: %1").arg(error.debugDescription()));
    return succeeded;
}

std::shared_ptr<ZRSQLiteResultSet> ZRSQLiteDatabase::executeQuery(const QString& sql, const QVariantList& arguments)
{
    return executeQuery(sql, arguments, &ZRSQLiteResultSet::resultSetWithStatement);
}

// Returns null when no statement could be made or the factory returned null. An error while the
// query runs does not by itself give null; openUsingJournalMode() checks lastActionFailed() for
// that reason.
std::shared_ptr<ZRSQLiteResultSet> ZRSQLiteDatabase::executeQuery(
    const QString& sql, const QVariantList& arguments, const ResultSetFactory& makeResultSet)
{
    const ZRSQLiteStatementType type = ZRSQLiteStatement::SQLiteStatementTypeForQuery(sql);
    const std::shared_ptr<ZRSQLiteDatabase> self = shared_from_this();
    std::shared_ptr<ZRSQLiteResultSet> resultSet;
    const auto query = [&] {
        const std::shared_ptr<ZRSQLiteStatement> statement = ZRSQLiteStatement::statementForQuery(sql, self);
        if (!statement) {
            ZRLogError(QStringLiteral("Failed to create statement from SQL: %1").arg(sql));
            return;
        }
        resultSet = makeResultSet(statement);
        // The rows are fetched inside the block, so stepping through them stays on the queue that
        // was chosen for the statement.
        if (resultSet)
            resultSet->populateResultsForExecutionWithArguments(arguments);
    };
    runOnQueue(type, std::cref(query));
    return resultSet;
}

// --- Transactions

bool ZRSQLiteDatabase::beginTransaction()
{
    // Without a coordinator the transaction is deferred: SQLite then takes its locks at the first
    // read or write, whereas an immediate one takes the write lock at BEGIN and meets contention
    // there.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (coordinator && coordinator->immediateTransactions())
        return beginImmediateTransaction();
    return beginDeferredTransaction();
}

bool ZRSQLiteDatabase::beginDeferredTransaction()
{
    return beginTransactionWithSQL(QStringLiteral("BEGIN DEFERRED TRANSACTION;"));
}

bool ZRSQLiteDatabase::beginImmediateTransaction()
{
    return beginTransactionWithSQL(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
}

bool ZRSQLiteDatabase::beginExclusiveTransaction()
{
    return beginTransactionWithSQL(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION;"));
}

bool ZRSQLiteDatabase::commitTransaction()
{
    return endTransactionWithSQL(QStringLiteral("COMMIT TRANSACTION;"));
}

bool ZRSQLiteDatabase::rollbackTransaction()
{
    return endTransactionWithSQL(QStringLiteral("ROLLBACK TRANSACTION;"));
}

bool ZRSQLiteDatabase::beginTransactionWithSQL(const QString& sql)
{
    // SQLite does not nest BEGIN, so a second transaction waits here for the first to end; a
    // thread that begins twice without ending blocks itself. The wait comes before the statement
    // is queued, because waiting on the write queue would keep the COMMIT that frees the slot from
    // running.
    m_transactionLock.wait();
    if (!executeSQL(sql)) {
        // Nothing began, so nothing will end it: the slot goes back at once.
        m_transactionLock.signal();
        return false;
    }
    // Records that a slot is owed. Ending the transaction and closing the connection both look at
    // this flag before they signal.
    m_holdsTransactionLock = true;
    m_inTransaction = true;
    return true;
}

bool ZRSQLiteDatabase::endTransactionWithSQL(const QString& sql)
{
    const bool succeeded = executeSQL(sql);
    // The slot is given back only once the transaction is over: released before
    // the COMMIT runs, another thread's BEGIN could reach the write queue first
    // and fail inside this transaction. A COMMIT that failed leaves the
    // transaction open (and the slot taken) for a rollback.
    sqlite3* const handle = m_databaseHandle.load();
    // Autocommit is on when no transaction is open, so this asks SQLite instead of trusting the
    // result. If SQLite rolled back by itself, for example on a full disk, a later ROLLBACK fails
    // and false is returned, yet the slot is freed here.
    if (!handle || sqlite3_get_autocommit(handle)) {
        m_inTransaction = false;
        if (m_holdsTransactionLock.exchange(false))
            m_transactionLock.signal();
    }
    return succeeded;
}

// --- Suspension

void ZRSQLiteDatabase::setReadsSuspended(bool suspended)
{
    // Going through one queue keeps the flag and the state of the read queue in step when several
    // threads suspend and resume.
    m_queueSuspendQueue.sync([&] {
        // Repeated requests are dropped, so the calls do not nest: after two suspensions a single
        // resume starts the queue again.
        if (m_readsSuspended.load() == suspended)
            return;
        if (!suspended) {
            // Cleared before the resume, so work that starts running again already sees the queue
            // as not suspended.
            m_readsSuspended = false;
            m_readStatementQueue.resume();
            return;
        }
        // Running reads finish first; later ones wait for the resume.
        m_readStatementQueue.barrierSync([&] {
            m_readsSuspended = true;
            m_readStatementQueue.suspend();
        });
    });
}

void ZRSQLiteDatabase::setWritesSuspended(bool suspended)
{
    m_queueSuspendQueue.sync([&] {
        if (m_writesSuspended.load() == suspended)
            return;
        if (!suspended) {
            m_writesSuspended = false;
            m_writeStatementQueue.resume();
            return;
        }
        // Runs on the write queue itself, so the writes ahead of it finish first and the
        // suspension holds back those behind it.
        m_writeStatementQueue.sync([&] {
            m_writesSuspended = true;
            m_writeStatementQueue.suspend();
            // Finalizes the cached statements, those of reads included, but leaves the cache
            // usable, so reads that go on can fill it again.
            clearCachedStatementsAndSuspendStatementCacheQueue(false);
        });
    });
}

// --- Statement cache

std::shared_ptr<ZRSQLiteStatement> ZRSQLiteDatabase::cachedStatementForQuery(const QString& query)
{
    std::shared_ptr<ZRSQLiteStatement> statement;
    const auto lookUp = [&] { statement = m_cachedStatements.objectForKeyedSubscript(query); };
    performOnStatementCacheQueue(std::cref(lookUp));
    return statement;
}

void ZRSQLiteDatabase::cacheStatement(const std::shared_ptr<ZRSQLiteStatement>& statement)
{
    if (!statement)
        return;
    performOnStatementCacheQueue([&] {
        // This check only writes the current queries to the log; it removes nothing and does not
        // keep the new statement out.
        if (m_cachedStatements.count() > m_cachedStatements.capacity()) {
            ZRLogInfo([&] {
                QStringList queries;
                for (const std::shared_ptr<ZRSQLiteStatement>& cached : m_cachedStatements.allValues())
                    queries.append(cached->query());
                return QStringLiteral("Cached statements:\n%1").arg(queries.join(QLatin1Char('\n')));
            }());
        }
        // Stored under the statement's own query(), which is the text a later lookup has to give.
        statement->useSilently([&] { m_cachedStatements.setObject(statement, statement->query()); });
    });
}

void ZRSQLiteDatabase::clearCachedStatementsAndSuspendStatementCacheQueue(bool suspend)
{
    performOnStatementCacheQueue([&] {
        // This separate list holds shared pointers of its own, so the statements stay alive until
        // the block ends, after the cache has been emptied.
        const QList<std::shared_ptr<ZRSQLiteStatement>> statements = m_cachedStatements.allValues();
        for (const std::shared_ptr<ZRSQLiteStatement>& statement : statements)
            statement->useSilently([&] { ZRSQLiteStatement::_finalize(*statement); });
        m_cachedStatements.clear();
        if (suspend) {
            // Both fields are guarded by m_statementCacheLock, which is held while this block
            // runs. The thread id lets the closing thread still through.
            m_statementCacheSuspended = true;
            m_statementCacheSuspender = std::this_thread::get_id();
        }
    });
}

void ZRSQLiteDatabase::resumeStatementCacheQueue()
{
    {
        // The inner scope releases the lock before the notification, so woken threads can take it
        // straight away.
        const std::lock_guard lock(m_statementCacheLock);
        m_statementCacheSuspended = false;
        m_statementCacheSuspender = std::thread::id();
    }
    m_statementCacheResumed.notify_all();
}

// No dispatch queue is involved: the block runs on the calling thread under the lock, so threads
// use the cache one at a time. While the cache is suspended, other threads wait here until the
// close is over.
void ZRSQLiteDatabase::performOnStatementCacheQueue(const std::function<void()>& block)
{
    std::unique_lock lock(m_statementCacheLock);
    // The thread that suspended the cache (while closing) still uses it; a
    // thread already inside a block holds the lock and never waits here.
    m_statementCacheResumed.wait(
        lock, [this] { return !m_statementCacheSuspended || m_statementCacheSuspender == std::this_thread::get_id(); });
    block();
}

qsizetype ZRSQLiteDatabase::cachedStatementCount()
{
    qsizetype count = 0;
    const auto countEntries = [&] { count = qsizetype(m_cachedStatements.count()); };
    performOnStatementCacheQueue(std::cref(countEntries));
    return count;
}

// --- Errors

int ZRSQLiteDatabase::lastErrorCode() const
{
    sqlite3* const handle = m_databaseHandle.load();
    // A closed database looks like one without an error, so lastActionFailed() is false for it
    // too; only lastErrorMessage() tells the difference.
    return handle ? sqlite3_errcode(handle) : SQLITE_OK;
}

QString ZRSQLiteDatabase::lastErrorMessage() const
{
    sqlite3* const handle = m_databaseHandle.load();
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("The database is not open");
}

bool ZRSQLiteDatabase::lastActionFailed() const
{
    const int code = lastErrorCode();
    // SQLITE_ROW is 100 and SQLITE_DONE is 101, and neither is a failure, so the range ends below
    // them. It suits the primary codes that sqlite3_errcode() gives unless extended result codes
    // are switched on.
    return code > 0 && code < 100;
}

int ZRSQLiteDatabase::lastNumberOfChanges()
{
    int changes = 0;
    // Asked on the write queue, so writes queued earlier have finished. The count belongs to the
    // connection's latest INSERT, UPDATE or DELETE, which may be another thread's, and the call
    // waits while writes are suspended.
    zr_dispatch_sync(m_writeStatementQueue, writeQueueMarker, [&] {
        sqlite3* const handle = m_databaseHandle.load();
        changes = handle ? sqlite3_changes(handle) : 0;
    });
    return changes;
}

void ZRSQLiteDatabase::checkForFatalErrors()
{
    checkForFatalErrors(lastErrorCode());
}

// Turns a result code that means trouble with the library's file into an error with advice for the
// user and posts it as a notification. Nothing is thrown or returned, so the caller still has to
// deal with the failed statement.
void ZRSQLiteDatabase::checkForFatalErrors(int sqliteCode)
{
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, which is SQLITE_IOERR.
    const int primaryCode = sqliteCode & 0xff;
    if (primaryCode == SQLITE_OK)
        return;
    const QString path = databasePath();
    ZRError error;
    switch (primaryCode) {
    case SQLITE_PERM:
        error = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorPermission,
            QStringLiteral("Tomely does not have permission to write to your Tomely Library."));
        error.setRecoverySuggestion(
            QStringLiteral("Please verify that the permissions for the tomely library at path %1 and its contents "
                           "are correct, and that your Tomely library is stored on a writable volume. For more "
                           "assistance, please contact Halvorsek support via %2.")
                .arg(QFileInfo(path).absolutePath(), supportEmailAddress));
        break;
    case SQLITE_IOERR:
        error = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorDisk,
            QStringLiteral("A disk related error occurred while trying to access your Tomely Library"));
        error.setRecoverySuggestion(
            QStringLiteral("Please contact Halvorsek support via %1 for further assistance.").arg(supportEmailAddress));
        break;
    case SQLITE_CORRUPT:
        error = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorCorrupt,
            QStringLiteral("Your Tomely Library has become corrupted and requires repair."));
        error.setRecoverySuggestion(QStringLiteral(
            "Tomely can attempt to repair your library. If after repairing you still see this message, select Help "
            "\u25B8 Troubleshooting \u25B8 Repair Library on any other Macs you may be syncing with."));
        break;
    case SQLITE_FULL:
        error = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorFull,
            QStringLiteral("The volume your Tomely Library is stored on is full."));
        error.setRecoverySuggestion(
            QStringLiteral("Free up some space on the volume, then relaunch Tomely. For assistance, please contact "
                           "Halvorsek support via %1 for further instructions.")
                .arg(supportEmailAddress));
        break;
    case SQLITE_CANTOPEN:
        error = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorCannotOpen,
            QStringLiteral("Your Tomely Library Database is no longer accessible."));
        error.setRecoverySuggestion(
            QStringLiteral("Tomely can no longer access your Tomely Library database. Please ensure that the library "
                           "has not been moved or deleted."));
        error.setFailureReason(QStringLiteral("The database at path \"%1\" could not be found.").arg(path));
        break;
    default:
        // Other codes, such as busy or constraint errors, post nothing.
        return;
    }
    error.setUserInfoValue(ZRSQLiteDatabaseIntegrityCheckDatabasePathKey, path);
    QVariantMap userInfo;
    userInfo.insert(ZRSQLiteDatabaseErrorOccurredNotificationErrorKey, QVariant::fromValue(error));
    // Posted on the calling thread; whoever shows the error observes it.
    ZRNotificationCenter::defaultCenter().post(
        ZRSQLiteDatabaseErrorOccurredNotification, ZRObjectReference::variant(weak_from_this().lock()), userInfo);
}

// --- Files

bool ZRSQLiteDatabase::backUpToFileAtPath(const QString& path, ZRError* error)
{
    return loadOrSaveDatabaseAtPath(path, true, error);
}

// Copies the whole main database: from this connection into the file when save is true, otherwise
// from the file over this connection's content. It runs on the calling thread and does not pass
// through the read or write queue.
bool ZRSQLiteDatabase::loadOrSaveDatabaseAtPath(const QString& path, bool save, ZRError* error)
{
    sqlite3* const handle = m_databaseHandle.load();
    sqlite3* file = nullptr;
    const QByteArray filePath = QFile::encodeName(path);
    bool succeeded = false;
    QString failure;
    if (!handle) {
        failure = QStringLiteral("The database is not open");
    } else if (sqlite3_open_v2(filePath.constData(), &file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // The handle is null only if SQLite could not allocate it, and then there is no connection
        // to ask for a message.
        failure = QString::fromUtf8(file ? sqlite3_errmsg(file) : "out of memory");
    } else {
        sqlite3* const destination = save ? file : handle;
        sqlite3* const source = save ? handle : file;
        sqlite3_backup* const backup = sqlite3_backup_init(destination, "main", source, "main");
        if (backup) {
            int busyCount = 0;
            int rc = SQLITE_OK;
            do {
                // With -1 one step copies all remaining pages, so a step that meets no obstacle
                // ends in SQLITE_DONE.
                rc = sqlite3_backup_step(backup, -1);
                if (rc == SQLITE_BUSY) {
                    // The first 20 busy answers each lead to a pause of 500 microseconds, about 10
                    // ms in all. The twenty-first leaves the loop with rc still SQLITE_BUSY, which
                    // counts as a failure below.
                    if (++busyCount > 20) {
                        ZRLogError(QStringLiteral(
                            "Got a busy result for the maximum number of times. Aborting backup this time!"));
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            succeeded = rc == SQLITE_DONE;
            // Needed after a failed copy too: it releases the backup, which would otherwise keep
            // the file's connection from closing.
            sqlite3_backup_finish(backup);
        }
        // The failure is recorded on the destination's connection.
        if (!succeeded)
            failure = QString::fromUtf8(sqlite3_errmsg(destination));
    }
    // Also covers a failed open, which usually leaves a handle behind.
    if (file)
        sqlite3_close(file);
    if (!succeeded) {
        zrSetError(error,
            ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorBackup,
                QStringLiteral("loadOrSaveDatabaseAtPath:shouldSave:error: failed with error %1").arg(failure)));
    }
    return succeeded;
}

bool ZRSQLiteDatabase::attachDatabaseAtPath(const QString& path, const QString& schemaName)
{
    // The path is bound as an argument and needs no quoting, while the name becomes part of the
    // SQL text and does.
    return executeSQL(QStringLiteral("ATTACH DATABASE ? AS %1").arg(sqliteQuotedIdentifier(schemaName)), {path});
}

bool ZRSQLiteDatabase::detachDatabaseWithName(const QString& schemaName)
{
    return executeSQL(QStringLiteral("DETACH DATABASE %1").arg(sqliteQuotedIdentifier(schemaName)));
}

quint64 ZRSQLiteDatabase::storeFileSize() const
{
    const QFileInfo info(databasePath());
    // Counts the main file only, not changes still in a write-ahead log beside it. A missing file
    // gives 0.
    return info.exists() ? quint64(info.size()) : 0;
}

void ZRSQLiteDatabase::cacheDataFile() const
{
    const QFileInfo info(databasePath());
    if (!info.exists() || info.isDir())
        return;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    constexpr qint64 blockSize = 1024 * 1024;
    // The data is thrown away; reading it brings the file into the operating system's cache, so
    // later reads can be quicker. An empty block means the end of the file or a read error, and
    // both end the loop.
    while (!file.read(blockSize).isEmpty()) { }
}

QString ZRSQLiteDatabase::stats()
{
    QString text = QStringLiteral("\n");
    text += QStringLiteral("<%1 0x%2\n").arg(QStringLiteral("ZRSQLiteDatabase")).arg(quintptr(this), 0, 16);
    text += QStringLiteral("  Engine version         : %1\n").arg(sqliteVersion());
    text += QStringLiteral("  Database path          : %1\n").arg(databasePath());
    text += QStringLiteral("  Journal mode           : %1\n").arg(journalMode());
    text += QStringLiteral("  Is database open?      : %1\n").arg(yesNo(isOpen()));
    text += QStringLiteral("  System page size       : %1\n").arg(systemPageSize());
    text += QStringLiteral("  Page size              : %1\n").arg(pageSize());
    text += QStringLiteral("  Recommended cache size : %1\n").arg(recommendedCacheSize());
    text += QStringLiteral("  Cache size             : %1\n").arg(cacheSize());
    text += QStringLiteral("  Encoding               : %1\n").arg(encoding());
    text += QStringLiteral("</%1>").arg(QStringLiteral("ZRSQLiteDatabase"));
    return text;
}

// --- PRAGMAs

QVariantMap ZRSQLiteDatabase::lastRowOfQuery(const QString& sql)
{
    const std::shared_ptr<ZRSQLiteResultSet> resultSet = executeQuery(sql);
    // Without a result set the map is empty, and the accessors below then return an empty string
    // or 0. A page size of 0 therefore means that no answer came.
    return resultSet ? resultSet->lastResult() : QVariantMap();
}

QString ZRSQLiteDatabase::journalMode()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA journal_mode;")).value(QStringLiteral("journal_mode")).toString();
}

QString ZRSQLiteDatabase::encoding()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA encoding;")).value(QStringLiteral("encoding")).toString();
}

quint64 ZRSQLiteDatabase::cacheSize()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA cache_size;")).value(QStringLiteral("cache_size")).toULongLong();
}

bool ZRSQLiteDatabase::setCacheSize(quint64 pages)
{
    // Anything below 1000 pages is raised to 1000, so 200 becomes 1000. The number is unsigned, so
    // SQLite takes it as pages; a negative one would mean kibibytes.
    return executeSQL(QStringLiteral("PRAGMA cache_size = %1").arg(qMax<quint64>(pages, 1000)));
}

quint64 ZRSQLiteDatabase::defaultCacheSize()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA default_cache_size;"))
        .value(QStringLiteral("default_cache_size"))
        .toULongLong();
}

bool ZRSQLiteDatabase::setDefaultCacheSize(quint64 pages)
{
    const bool succeeded = executeSQL(QStringLiteral("PRAGMA default_cache_size = %1").arg(pages));
    const quint64 current = defaultCacheSize();
    if (current != pages)
        ZRLogError(QStringLiteral("Failed to set Default Cache Size to: %1 (current: %2)").arg(pages).arg(current));
    return succeeded && current == pages;
}

quint64 ZRSQLiteDatabase::pageSize()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA page_size;")).value(QStringLiteral("page_size")).toULongLong();
}

bool ZRSQLiteDatabase::setPageSize(quint64 bytes)
{
    const bool succeeded = executeSQL(QStringLiteral("PRAGMA page_size = %1").arg(bytes));
    // SQLite ignores a size that is not a power of two from 512 to 65536, and a database that
    // already has content keeps its size until a VACUUM. Asking for 3000 thus raises no SQL error
    // but returns false here.
    const quint64 current = pageSize();
    if (current != bytes)
        ZRLogError(QStringLiteral("Failed to set Page Size to: %1 (current: %2)").arg(bytes).arg(current));
    return succeeded && current == bytes;
}

int ZRSQLiteDatabase::synchronousMode()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA synchronous;")).value(QStringLiteral("synchronous")).toInt();
}

bool ZRSQLiteDatabase::setSynchronousMode(int mode)
{
    switch (mode) {
    case 0:
        return executeSQL(QStringLiteral("PRAGMA synchronous = OFF;"));
    case 1:
        return executeSQL(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    case 2:
        return executeSQL(QStringLiteral("PRAGMA synchronous = FULL;"));
    default:
        // Other numbers, SQLite's own 3 (EXTRA) among them, throw before any SQL is run.
        throw ZRInvalidSynchronousModeException(QStringLiteral("Invalid synchronous mode: %1").arg(mode));
    }
}

int ZRSQLiteDatabase::autoVacuumMode()
{
    return lastRowOfQuery(QStringLiteral("PRAGMA auto_vacuum;")).value(QStringLiteral("auto_vacuum")).toInt();
}

bool ZRSQLiteDatabase::setAutoVacuumMode(int mode)
{
    switch (mode) {
    case 0:
        return executeSQL(QStringLiteral("PRAGMA auto_vacuum = NONE;"));
    case 1:
        return executeSQL(QStringLiteral("PRAGMA auto_vacuum = FULL;"));
    case 2:
        return executeSQL(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL;"));
    default:
        throw ZRInvalidAutovacuumModeException(QStringLiteral("Invalid autovacuum mode: %1").arg(mode));
    }
}

void ZRSQLiteDatabase::releaseCacheMemory()
{
    // Frees what SQLite can spare, mainly cached pages not in use, and leaves the connection open.
    if (sqlite3* const handle = m_databaseHandle.load())
        sqlite3_db_release_memory(handle);
}

void ZRSQLiteDatabase::setBusyTimeout(int milliseconds)
{
    // The timeout belongs to the handle: without one the call has no effect, and each opening sets
    // it to 500 ms again. Zero or less turns the waiting off.
    if (sqlite3* const handle = m_databaseHandle.load())
        sqlite3_busy_timeout(handle, milliseconds);
}

bool ZRSQLiteDatabase::vacuum()
{
    // SQLite refuses VACUUM inside a transaction, so the call returns false without trying.
    if (isInTransaction())
        return false;
    return executeSQL(QStringLiteral("VACUUM;"));
}

bool ZRSQLiteDatabase::checkIntegrity()
{
    // An intact database gives the single row "ok", while a damaged one gives rows describing the
    // problems, so looking at the last row is enough. The check reads the whole database and can
    // take long on a large one.
    return lastRowOfQuery(QStringLiteral("PRAGMA integrity_check;")).value(QStringLiteral("integrity_check")).toString()
        == QLatin1String("ok");
}

quint64 ZRSQLiteDatabase::systemPageSize()
{
    quint64 size = cachedSystemPageSize.load();
    if (size == notComputed) {
        size = quint64(getpagesize());
        cachedSystemPageSize = size;
    }
    return size;
}

quint64 ZRSQLiteDatabase::recommendedCacheSize()
{
    quint64 size = cachedRecommendedCacheSize.load();
    if (size == notComputed) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageBytes = sysconf(_SC_PAGESIZE);
        // sysconf() returns -1 for a value it cannot tell. The memory then counts as 0, which
        // leads to the smallest recommendation.
        const quint64 memory = pages > 0 && pageBytes > 0 ? quint64(pages) * quint64(pageBytes) : 0;
        size = recommendedCacheSizeForPhysicalMemory(memory);
        cachedRecommendedCacheSize = size;
    }
    return size;
}

quint64 ZRSQLiteDatabase::recommendedCacheSizeForPhysicalMemory(quint64 bytes)
{
    constexpr quint64 step = 524288000; // 500 MiB
    // Gives 2000 pages for each full 500 MiB and never fewer than 2000. With 8 GiB, 8589934592 /
    // 524288000 is 16 after rounding down, so the result is 32000 pages, or 125 MiB at 4 KiB a
    // page.
    return bytes < step ? 2000 : 2000 * (bytes / step);
}

// --- Accessors

std::shared_ptr<ZRPersistentStoreCoordinator> ZRSQLiteDatabase::persistentLibraryStoreCoordinator() const
{
    // The flag spares databases without a coordinator the lock. Null is still possible below it,
    // when the coordinator has been destroyed in the meantime.
    if (!m_hasCoordinator.load())
        return nullptr;
    const std::lock_guard lock(m_pathLock);
    return m_coordinator.lock();
}

void ZRSQLiteDatabase::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const std::lock_guard lock(m_pathLock);
    m_coordinator = coordinator;
    m_hasCoordinator = coordinator != nullptr;
}

bool ZRSQLiteDatabase::isReadOnly() const
{
    sqlite3* const handle = m_databaseHandle.load();
    // SQLite answers -1 for an unknown database name and 0 for a writable one, so only 1 means
    // read-only. A closed database gives false.
    return handle && sqlite3_db_readonly(handle, "main") == 1;
}

QString ZRSQLiteDatabase::databasePath() const
{
    const std::lock_guard lock(m_pathLock);
    // Returns a copy made under the lock, because replaceWithDatabaseAtPath() may change the path
    // from another thread.
    return m_databasePath;
}
