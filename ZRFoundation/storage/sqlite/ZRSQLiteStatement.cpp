/*
 * Prepares SQL text into SQLite statements, binds arguments to them, steps them and resets them
 * for the next caller. A shared statement is looked up or made under the connection's cache lock.
 * It is then used under its own lock, where the usual order is bind, step, reset. Both binding and
 * stepping first check that the handle still belongs to the current connection and prepare the
 * text again when it does not, so a statement outlives a reopened connection. Every step goes
 * through one routine that waits out a busy database, records the result code and reports possible
 * schema changes to the connection.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"

#include <QDateTime>
#include <QMetaType>

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// Between two attempts on a busy database; the connection's own busy timeout
// already waited inside each attempt.
constexpr auto busyRetryPause = std::chrono::milliseconds(500);

// SQLite keeps one error text per connection and may overwrite it at the next call; fromUtf8
// copies it, so the returned string stays as it was.
QString errorMessageOf(sqlite3* handle)
{
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("no database connection");
}

// After SQLITE_BUSY: waits a moment and answers whether to try again, always
// without a limit, else for up to `limit` retries.
bool pauseBeforeRetry(int limit, int& retries)
{
    // The sleep happens on the calling thread, which during a step still holds the statement's use
    // lock, so other callers of the same SQL text wait as well. The retry count belongs to the
    // caller's loop and starts at 0 for each prepare or step.
    std::this_thread::sleep_for(busyRetryPause);
    if (limit == 0)
        return true;
    if (retries > limit)
        return false;
    ++retries;
    return true;
}

// Whether the text begins (after blanks) with the ASCII word, in any case.
bool beginsWithWord(const QString& query, const char* word)
{
    // The word must be given in lower case, since only the query's side is folded: 'W' is 0x57,
    // and 0x57 | 0x20 gives 0x77, 'w'. What follows the word is not looked at, so this tests a
    // prefix and not a whole word.
    const QChar* it = query.constData();
    const QChar* const end = it + query.size();
    while (it != end && it->isSpace())
        ++it;
    for (; *word; ++it, ++word) {
        if (it == end || (it->unicode() | 0x20) != char16_t(*word))
            return false;
    }
    return true;
}

// Only statements that read or change rows leave the schema as it was.
bool mayChangeSchema(const QString& query, ZRSQLiteStatementType type)
{
    if (type != ZRSQLiteStatementTypeWrite)
        return false;
    // The doubtful case falls on the cautious side: a text that opens with an SQL comment matches
    // none of these words and counts as possibly changing the schema, which only makes the
    // connection drop its kept cookie.
    for (const char* word : {"insert", "update", "delete", "replace", "with", "explain", "values"}) {
        if (beginsWithWord(query, word))
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<ZRSQLiteStatement> ZRSQLiteStatement::statementForQuery(
    const QString& query, const std::shared_ptr<ZRSQLiteDatabase>& database)
{
    if (!database)
        return {};
    std::shared_ptr<ZRSQLiteStatement> statement;
    // Lookup, preparation and insertion form one step under the cache's lock, so two threads
    // asking for the same new text cannot both prepare and cache it. The block captures locals by
    // reference and is itself passed by reference, so it must have run by the time
    // performOnStatementCacheQueue returns.
    const auto lookUp = [&] {
        // Already inside the cache's lock: read the cache directly.
        statement = database->m_cachedStatements.objectForKeyedSubscript(query);
        if (statement) {
            // A cached statement without a handle is still handed out: _bindArguments and _step
            // find the null handle and prepare the text again.
            if (!statement->statementHandle())
                ZRLogError(
                    QStringLiteral("Error: Cached statement with query \"%1\" has no statement handle").arg(query));
            return;
        }
        statement = create(query, database);
        if (statement->statementHandle()) {
            database->cacheStatement(statement);
        } else {
            ZRLogError(QStringLiteral("Error: Couldn't create new statement for query \"%1\"").arg(query));
            statement.reset();
        }
    };
    database->performOnStatementCacheQueue(std::cref(lookUp));
    return statement;
}

// make_shared needs a public constructor; the private Passkey argument keeps code outside the
// class from calling it, and so leads callers through this method or statementForQuery. The result
// may have a null handle, which the caller has to check.
std::shared_ptr<ZRSQLiteStatement> ZRSQLiteStatement::create(
    const QString& query, const std::shared_ptr<ZRSQLiteDatabase>& database)
{
    return std::make_shared<ZRSQLiteStatement>(Passkey(), query, database);
}

// m_mayChangeSchema is worked out from m_type, so m_type must stay declared before it in the
// class: members are initialized in declaration order. Without a database the text is still
// classified, but the handle stays null.
ZRSQLiteStatement::ZRSQLiteStatement(Passkey, const QString& query, const std::shared_ptr<ZRSQLiteDatabase>& database)
    : m_query(query)
    , m_database(database)
    , m_type(SQLiteStatementTypeForQuery(query))
    , m_isInsertion(query.startsWith(QLatin1String("insert "), Qt::CaseInsensitive))
    , m_mayChangeSchema(mayChangeSchema(query, m_type))
{
    if (!database)
        return;
    // The generation is read before preparing: should the connection be reopened
    // meanwhile, the statement then prepares again at its first step.
    m_generation = database->connectionGeneration();
    m_db = database->databaseHandle();
    m_statementHandle = prepareStatementForSQL(query);
}

// The body runs before the members are destroyed, so SQLite lets go of the bound buffers while
// m_boundBytes still owns them.
ZRSQLiteStatement::~ZRSQLiteStatement()
{
    if (m_statementHandle)
        sqlite3_finalize(m_statementHandle);
}

ZRSQLiteStatementType ZRSQLiteStatement::SQLiteStatementTypeForQuery(const QString& query)
{
    // Runs for every statement executed: compares in place rather than making
    // a trimmed, lower-cased copy of the text.
    const QChar* it = query.constData();
    const QChar* const end = it + query.size();
    while (it != end && it->isSpace())
        ++it;
    const auto startsWith = [&](const char* word) {
        for (const QChar* c = it; *word; ++c, ++word) {
            // ASCII letters only: OR-ing 0x20 lower-cases them and leaves no
            // other character equal to a lower-case letter.
            if (c == end || (c->unicode() | 0x20) != char16_t(*word))
                return false;
        }
        return true;
    };
    if (startsWith("select"))
        return ZRSQLiteStatementTypeRead;
    if (startsWith("pragma"))
        return ZRSQLiteStatementTypePragma;
    return ZRSQLiteStatementTypeWrite;
}

// Only the first SQL statement in the text is compiled, because the tail pointer is passed as
// null. A text holding nothing but blanks or comments succeeds in SQLite with a null handle, so
// null can be returned here without a logged error.
sqlite3_stmt* ZRSQLiteStatement::prepareStatementForSQL(const QString& sql)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = m_database.lock();
    if (!database)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    const int limit = database->busyRetryTimeout();
    int retries = 0;
    for (;;) {
        sqlite3_stmt* handle = nullptr;
        // Asked for again at each attempt, since the connection may have been reopened during the
        // pause.
        sqlite3* const connection = database->databaseHandle();
        const int rc = sqlite3_prepare_v2(connection, text.constData(), -1, &handle, nullptr);
        if (rc == SQLITE_OK)
            return handle;
        sqlite3_finalize(handle);
        if (rc == SQLITE_BUSY) {
            if (pauseBeforeRetry(limit, retries))
                continue;
            ZRLogError(QStringLiteral("Database busy, failed to create prepared statement '%1'").arg(sql));
            return nullptr;
        }
        ZRLogError(
            QStringLiteral("DB Error: %1 \"%2\"").arg(database->lastErrorCode()).arg(database->lastErrorMessage()));
        database->checkForFatalErrors();
        return nullptr;
    }
}

// Holds the connection for the length of one use, so the steps inside do not
// each take and drop a reference of their own.
class ZRSQLiteStatement::DatabaseInUse {
public:
    // Must be created after the use lock is taken and destroyed before it is released, because
    // m_databaseInUse is a plain pointer guarded by that lock. The destructor clears the pointer
    // before the member reference is dropped, so it never outlasts the connection it points to.
    explicit DatabaseInUse(ZRSQLiteStatement& statement)
        : m_statement(statement)
        , m_database(statement.m_database.lock())
    {
        m_statement.m_databaseInUse = m_database.get();
    }
    ~DatabaseInUse() { m_statement.m_databaseInUse = nullptr; }
    DatabaseInUse(const DatabaseInUse&) = delete;
    DatabaseInUse& operator=(const DatabaseInUse&) = delete;

private:
    ZRSQLiteStatement& m_statement;
    const std::shared_ptr<ZRSQLiteDatabase> m_database;
};

// Inside a use this answers the connection already held and leaves the holder empty. Otherwise the
// holder takes the reference, so it must live as long as the caller works with the returned
// pointer. Null means that the connection object is gone.
ZRSQLiteDatabase* ZRSQLiteStatement::databaseInUse(std::shared_ptr<ZRSQLiteDatabase>& holder) const
{
    if (m_databaseInUse)
        return m_databaseInUse;
    holder = m_database.lock();
    return holder.get();
}

// The lock is not recursive: a block must not call use, registeredUse, useSilently, cleanup or
// executeWithArguments on the same statement, or the thread would block on itself.
void ZRSQLiteStatement::useSilently(const std::function<void()>& block)
{
    const std::lock_guard lock(m_useLock);
    const DatabaseInUse database(*this);
    block();
}

// The in-use mark is left set when the block returns; _reset clears it, so the block itself has to
// end with a reset, as _executeWithArguments does.
void ZRSQLiteStatement::use(const std::function<void()>& block)
{
    const std::lock_guard lock(m_useLock);
    const DatabaseInUse database(*this);
    m_inUse = true;
    block();
}

void ZRSQLiteStatement::registeredUse(const std::function<void()>& block)
{
    const std::lock_guard lock(m_useLock);
    const DatabaseInUse database(*this);
    m_inUse = true;
    // Reset even when the block throws, so the next user does not find the
    // statement stopped on a row.
    struct FinishUse {
        // Declared last, so it is destroyed first: the reset runs while the lock and the
        // connection are still held. This is the only place that raises the use count, so runs
        // through executeWithArguments are not counted.
        ZRSQLiteStatement& statement;
        ~FinishUse()
        {
            ++statement.m_useCount;
            statement._reset();
        }
    } finishUse{*this};
    block();
}

QVariantList ZRSQLiteStatement::currentArguments() const
{
    return m_currentArguments;
}

bool ZRSQLiteStatement::_bindArguments(const QVariantList& arguments)
{
    std::shared_ptr<ZRSQLiteDatabase> holder;
    // Preparing has to come before binding, since values bound to an old handle vanish with it.
    if (needsPreparing(databaseInUse(holder)) && !prepareAgain())
        return false;
    // Reached with a null handle when the connection object is gone, because needsPreparing then
    // answers false.
    if (!m_statementHandle)
        return false;
    // Surplus arguments are ignored: with two placeholders and three arguments, the first two are
    // bound. SQLite refuses to bind to a statement that has been stepped and not yet reset, so the
    // previous use must have finished with _reset.
    const int count = sqlite3_bind_parameter_count(m_statementHandle);
    if (arguments.size() < count) {
        // Binding fewer values would leave the remaining placeholders holding
        // whatever the previous user bound.
        ZRLogError(QStringLiteral("Statement '%1' has %2 placeholders but got %3 arguments")
                       .arg(m_query, QString::number(count), QString::number(arguments.size())));
        return false;
    }
    // The bytes bound before stay until every placeholder is bound anew.
    const QList<QByteArray> previous = std::exchange(m_boundBytes, {});
    m_boundBytes.reserve(count);
    for (int i = 0; i < count; ++i)
        bindObject(arguments.at(i), i + 1);
    m_currentArguments = arguments;
    return true;
}

// Texts and blobs are bound with SQLITE_STATIC, so SQLite keeps the pointer and copies nothing.
// Each buffer is therefore put into m_boundBytes. Sharing or moving a QByteArray, or growing the
// list, leaves its character data at the same address, so the pointer already given to SQLite
// stays good.
void ZRSQLiteStatement::bindObject(const QVariant& object, int column)
{
    sqlite3_stmt* const handle = m_statementHandle;
    // Values are read straight from the variant's storage: binding runs for
    // every argument of every statement, and QVariant's converting getters go
    // through the generic conversion machinery.
    const void* const data = object.constData();
    int rc = SQLITE_OK;
    switch (object.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(handle, column);
        break;
    case QMetaType::QByteArray: {
        const auto& bytes = *static_cast<const QByteArray*>(data);
        // constData is not null even for an empty array, so an empty or null QByteArray is bound
        // as a zero-length blob and not as NULL.
        rc = sqlite3_bind_blob64(handle, column, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
        m_boundBytes.append(bytes);
        break;
    }
    case QMetaType::QDateTime: {
        const auto& date = *static_cast<const QDateTime*>(data);
        // Dates become seconds since 1970 with the milliseconds as the fraction: 1500 ms is bound
        // as 1.5. An invalid date becomes NULL.
        rc = date.isValid() ? sqlite3_bind_double(handle, column, double(date.toMSecsSinceEpoch()) / 1000.0)
                            : sqlite3_bind_null(handle, column);
        break;
    }
    case QMetaType::Bool:
        rc = sqlite3_bind_int(handle, column, *static_cast<const bool*>(data) ? 1 : 0);
        break;
    case QMetaType::Char:
        // Both char kinds are treated as truth values, not as numbers or characters: 5 is bound as
        // 1.
        rc = sqlite3_bind_int(handle, column, *static_cast<const char*>(data) != 0 ? 1 : 0);
        break;
    case QMetaType::SChar:
        rc = sqlite3_bind_int(handle, column, *static_cast<const signed char*>(data) != 0 ? 1 : 0);
        break;
    case QMetaType::Int:
        rc = sqlite3_bind_int64(handle, column, *static_cast<const int*>(data));
        break;
    case QMetaType::Long:
        rc = sqlite3_bind_int64(handle, column, *static_cast<const long*>(data));
        break;
    case QMetaType::LongLong:
        rc = sqlite3_bind_int64(handle, column, *static_cast<const qlonglong*>(data));
        break;
    case QMetaType::Float:
        rc = sqlite3_bind_double(handle, column, double(*static_cast<const float*>(data)));
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(handle, column, *static_cast<const double*>(data));
        break;
    case QMetaType::QString: {
        // A null QString gives an empty array here and is bound as empty text; only an invalid or
        // nullptr variant and an invalid date reach the database as NULL.
        QByteArray text = static_cast<const QString*>(data)->toUtf8();
        rc = sqlite3_bind_text64(
            handle, column, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC, SQLITE_UTF8);
        m_boundBytes.append(std::move(text));
        break;
    }
    default: {
        // Unsigned and short numbers, lists, maps, URLs...: their description text.
        QByteArray text = zr::storage::descriptionOfValue(object).toUtf8();
        rc = sqlite3_bind_text64(
            handle, column, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC, SQLITE_UTF8);
        m_boundBytes.append(std::move(text));
        break;
    }
    }
    if (rc != SQLITE_OK) {
        ZRLogError(QStringLiteral("Error %1 when trying to bind object (%2) to column %3: %4")
                       .arg(QString::number(rc), zr::storage::descriptionOfValue(object), QString::number(column),
                           errorMessageOf(m_db)));
    }
}

// False for a missing connection means only that nothing can be prepared, so callers must test the
// connection or the handle themselves. A statement made at generation 3 answers true once the
// connection reports 4.
bool ZRSQLiteStatement::needsPreparing(const ZRSQLiteDatabase* database) const
{
    if (!database)
        return false;
    // A null handle (finalized when the connection closed) or a handle of an
    // earlier connection: compared by generation, since a reopened connection
    // may well get the same address.
    return !m_statementHandle || m_generation != database->connectionGeneration();
}

// The new handle has no bindings, so the caller must bind the arguments again before stepping.
// When preparing fails the handle stays null, and the next use tries once more.
bool ZRSQLiteStatement::prepareAgain()
{
    const std::shared_ptr<ZRSQLiteDatabase> database = m_database.lock();
    if (!database)
        return false;
    _close();
    // Read before preparing, as in the constructor: if the connection is reopened in between, the
    // older number is stored and the next check prepares the text again.
    const quint64 generation = database->connectionGeneration();
    sqlite3* const connection = database->databaseHandle();
    sqlite3_stmt* const handle = prepareStatementForSQL(m_query);
    if (!handle)
        return false;
    m_statementHandle = handle;
    m_db = connection;
    m_generation = generation;
    // The new handle counts its re-preparations from 0 again, which may equal the count stored for
    // the old one, so that comparison alone would not notice the change.
    m_columnNamesBuilt = false;
    return true;
}

int ZRSQLiteStatement::stepWithBusyRetries(const ZRSQLiteDatabase* database, const char* busyMessage, bool* gaveUp)
{
    const int limit = database ? database->busyRetryTimeout() : 0;
    int retries = 0;
    *gaveUp = false;
    const int result = [&] {
        for (;;) {
            const int rc = sqlite3_step(m_statementHandle);
            // Stored after every attempt, so _reset and _finalize can recognize a repeated error,
            // and a reader can tell the end of the rows from a failure.
            m_lastStepResult = rc;
            if (rc != SQLITE_BUSY)
                return rc;
            if (pauseBeforeRetry(limit, retries))
                continue;
            ZRLogError(QString::fromLatin1(busyMessage).arg(m_query));
            *gaveUp = true;
            return rc;
        }
    }();
    // Every step of the connection passes here, so a statement that may have
    // changed the schema, whatever way it was run and however it ended, makes
    // the connection forget the schema cookie it keeps.
    if (database
        && (m_mayChangeSchema || result == SQLITE_SCHEMA
            || (m_type == ZRSQLiteStatementTypePragma && !sqlite3_stmt_readonly(m_statementHandle))))
        database->schemaMayHaveChanged();
    return result;
}

bool ZRSQLiteStatement::_step()
{
    std::shared_ptr<ZRSQLiteDatabase> holder;
    ZRSQLiteDatabase* const database = databaseInUse(holder);
    if (!database)
        return false;
    // Limits the work to one new preparation per step: if the statement was just prepared for a
    // new connection, SQLITE_SCHEMA is reported and not tried again.
    bool reprepared = false;
    if (needsPreparing(database)) {
        if (!prepareAgain()) {
            // Not stepped at all: the fill must not take the previous use's
            // result for this one's.
            m_lastStepResult = SQLITE_ERROR;
            return false;
        }
        reprepared = true;
        // Uses the arguments kept by the last successful _bindArguments, since preparing again
        // dropped the bindings.
        _bindArguments(m_currentArguments);
    }
    bool gaveUp = false;
    int rc = stepWithBusyRetries(database, "Database busy, failed to step through prepared statement '%1'", &gaveUp);
    if (rc == SQLITE_SCHEMA && !reprepared && prepareAgain()) {
        _bindArguments(m_currentArguments);
        rc = stepWithBusyRetries(database, "Database busy, failed to step through prepared statement '%1'", &gaveUp);
    }
    switch (rc) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
    // Busy was logged when the retries ran out, so it ends here as quietly as the normal end;
    // callers tell the two apart by lastStepResult().
    case SQLITE_BUSY:
        return false;
    case SQLITE_ERROR:
        // Message and query are filled in by a single two-argument arg() call, so a sequence such
        // as "%3" inside the SQL text is not taken for a placeholder.
        ZRLogError(QStringLiteral("SQL Error:%1 \"%2\"\nSQL:%3")
                       .arg(database->lastErrorCode())
                       .arg(database->lastErrorMessage(), m_query));
        return false;
    case SQLITE_MISUSE:
        ZRLogError(QStringLiteral("SQL Misuse Error:%1 \"%2\"\nSQL:%3")
                       .arg(database->lastErrorCode())
                       .arg(database->lastErrorMessage(), m_query));
        return false;
    default:
        ZRLogError(QStringLiteral("SQL Unknown Error:%1 \"%2\"\nSQL:%3")
                       .arg(database->lastErrorCode())
                       .arg(database->lastErrorMessage(), m_query));
        database->checkForFatalErrors();
        return false;
    }
}

bool ZRSQLiteStatement::executeWithArguments(const QVariantList& arguments, ZRError* error)
{
    // The connection and the coordinator are held in locals for the whole call, so the end hook
    // reaches the same object as the begin hook. The hooks enclose the wait for the statement's
    // lock too, and each way out after the begin hook calls the end hook once.
    const std::shared_ptr<ZRSQLiteDatabase> database = m_database.lock();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator
        = database ? database->persistentLibraryStoreCoordinator() : nullptr;
    if (coordinator)
        coordinator->willBeginAccessingDatabase();
    int rc = SQLITE_OK;
    bool failedWithException = false;
    try {
        const auto execute = [&] { rc = _executeWithArguments(arguments, error); };
        use(std::cref(execute));
    } catch (const std::exception& exception) {
        // A caught exception is a failure, not the success its untouched result
        // code would claim.
        failedWithException = true;
        const QString message = QStringLiteral("Exception thrown when executing database statement: %1")
                                    .arg(QString::fromUtf8(exception.what()));
        ZRLogError(message);
        zrSetError(error, ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorUnexpectedResult, message));
    } catch (...) {
        if (coordinator)
            coordinator->didEndAccessingDatabase();
        throw;
    }
    if (coordinator)
        coordinator->didEndAccessingDatabase();
    return !failedWithException && (rc == SQLITE_OK || rc == SQLITE_DONE);
}

int ZRSQLiteStatement::_executeWithArguments(const QVariantList& arguments, ZRError* error)
{
    std::shared_ptr<ZRSQLiteDatabase> holder;
    ZRSQLiteDatabase* const database = databaseInUse(holder);
    auto fail = [&](qint64 code, const QString& message) {
        zrSetError(error, ZRError(ZRSQLiteDatabaseErrorDomain, code, message));
        ZRLogError(QStringLiteral("ERROR: %1").arg(message));
    };

    // Starts as an error so that a missing connection or a failed binding, where no step takes
    // place, is not reported as success.
    int rc = SQLITE_ERROR;
    if (!database || !_bindArguments(arguments)) {
        fail(ZRSQLiteDatabaseErrorSQL, QStringLiteral("Failed to bind arguments to statement '%1'").arg(m_query));
    } else {
        bool gaveUp = false;
        rc = stepWithBusyRetries(database, "Database busy, failed to step through statement '%1'", &gaveUp);
        // One more try with a new handle and the same arguments. If preparing or binding fails,
        // the code stays SQLITE_SCHEMA and is reported by the default case below.
        if (rc == SQLITE_SCHEMA && prepareAgain() && _bindArguments(m_currentArguments))
            rc = stepWithBusyRetries(database, "Database busy, failed to step through statement '%1'", &gaveUp);
        switch (rc) {
        case SQLITE_DONE:
            break;
        case SQLITE_BUSY:
            fail(ZRSQLiteDatabaseErrorBusy,
                QStringLiteral("Database busy, failed to step through statement '%1'").arg(m_query));
            break;
        // Only the first step is made, so a statement that answers with rows, such as "select 1",
        // counts as a failure here.
        case SQLITE_ROW:
            fail(ZRSQLiteDatabaseErrorUnexpectedRow,
                QStringLiteral("Expected just one result row when executing statement '%1'").arg(m_query));
            break;
        case SQLITE_ERROR:
            fail(ZRSQLiteDatabaseErrorSQL,
                QStringLiteral("SQL Error: %1 \"%2\"\nSQL:%3")
                    .arg(database->lastErrorCode())
                    .arg(database->lastErrorMessage(), m_query));
            break;
        case SQLITE_MISUSE:
            fail(ZRSQLiteDatabaseErrorMisuse,
                QStringLiteral("SQL Misuse Error: %1 \"%2\"\nSQL:%3")
                    .arg(database->lastErrorCode())
                    .arg(database->lastErrorMessage(), m_query));
            break;
        default:
            fail(ZRSQLiteDatabaseErrorUnexpectedResult,
                QStringLiteral("SQL Unknown Error: %1 \"%2\"\nSQL:%3")
                    .arg(database->lastErrorCode())
                    .arg(database->lastErrorMessage(), m_query));
            database->checkForFatalErrors();
            break;
        }
    }
    // SQLITE_ROW is accepted as well: INSERT ... RETURNING has made its changes by the time it
    // answers its first row, so the row id is kept although the call reports an error.
    if (isInsertion()) {
        m_insertedRowID = (rc == SQLITE_ROW || rc == SQLITE_DONE) && m_db ? qint64(sqlite3_last_insert_rowid(m_db))
                                                                          : ZRSQLiteNotFound;
    }
    // Ends the statement on the failure paths too; one left on a row would keep its read
    // transaction open. It also clears the mark set by use().
    _reset();
    return rc;
}

// A reset keeps the bindings, so m_boundBytes must not be emptied here.
void ZRSQLiteStatement::_reset()
{
    if (m_statementHandle) {
        const int rc = sqlite3_reset(m_statementHandle);
        // sqlite3_reset repeats the error of the last step, which was reported there.
        if (rc != SQLITE_OK && rc != m_lastStepResult.load()) {
            ZRLogError(QStringLiteral("Error %1 when trying to reset SQLite statement \"%2\": %3")
                           .arg(rc)
                           .arg(m_query, errorMessageOf(m_db)));
        }
    }
    m_inUse = false;
}

bool ZRSQLiteStatement::_close()
{
    return _finalize(*this);
}

// Answers false when there was nothing to finalize and also when SQLite repeats the last step's
// error; the handle is gone in either case.
bool ZRSQLiteStatement::_finalize(ZRSQLiteStatement& statement)
{
    // A statement handle always belongs to a live connection (or one that closes
    // once its statements are gone), so it is finalized whenever there is one.
    if (!statement.m_statementHandle)
        return false;
    const int rc = sqlite3_finalize(statement.m_statementHandle);
    // sqlite3_finalize repeats the error of the last step, which was reported there.
    if (rc != SQLITE_OK && rc != statement.m_lastStepResult.load()) {
        ZRLogError(QStringLiteral("Error %1 when trying to finalize SQLite statement \"%2\": %3")
                       .arg(rc)
                       .arg(statement.m_query, errorMessageOf(statement.m_db)));
    }
    // Cleared whatever the result, because sqlite3_finalize frees the statement even when it
    // returns an error. The null is also what makes the next use prepare the text again.
    statement.m_statementHandle = nullptr;
    return rc == SQLITE_OK;
}

// Takes the use lock, so it waits for a running use to end. The object stays usable afterwards,
// since the next binding prepares the text anew.
void ZRSQLiteStatement::cleanup()
{
    useSilently([this] {
        if (m_statementHandle)
            _close();
    });
}

QStringList ZRSQLiteStatement::columnNameToIndexMap()
{
    // SQLite prepares a statement again by itself after a schema change, which
    // may change its columns; its count of such re-preparations tells.
    const int reprepared
        = m_statementHandle ? sqlite3_stmt_status(m_statementHandle, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
    // If SQLite has prepared the statement again since the names were read, say the count went
    // from 0 to 1, the names are read afresh and the kept plan is dropped with them. Without a
    // handle the list is empty and not marked as built, so the next call looks again.
    if (!m_columnNamesBuilt || reprepared != m_columnNamesReprepareCount) {
        m_columnNames.clear();
        if (m_statementHandle) {
            const int count = sqlite3_column_count(m_statementHandle);
            for (int i = 0; i < count; ++i)
                m_columnNames.append(QString::fromUtf8(sqlite3_column_name(m_statementHandle, i)));
        }
        m_columnNamesBuilt = m_statementHandle != nullptr;
        m_columnNamesReprepareCount = reprepared;
        m_keptColumnPlan.reset();
    }
    return m_columnNames;
}

// The reference is to the member itself, which a later call may empty; copy the pointer to hold on
// to the plan. The type is erased, so the reader must cast back to exactly what it stored.
const std::shared_ptr<void>& ZRSQLiteStatement::_keptColumnPlan()
{
    // Asking for the names drops a plan made for columns that changed.
    columnNameToIndexMap();
    return m_keptColumnPlan;
}

void ZRSQLiteStatement::_keepColumnPlan(std::shared_ptr<void> plan)
{
    // Lets a pending column change drop the old plan first; otherwise the next request for the
    // names would throw away the plan being stored now.
    columnNameToIndexMap();
    m_keptColumnPlan = std::move(plan);
}

// The comparison is case-sensitive. For the columns "a", "b", "a" the name "a" gives 0, and the
// last column can be reached only by its index.
int ZRSQLiteStatement::_columnIndexForName(const QString& name)
{
    return int(columnNameToIndexMap().indexOf(name));
}

QString ZRSQLiteStatement::_columnNameForIndex(int index)
{
    const QStringList names = columnNameToIndexMap();
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

bool ZRSQLiteStatement::isInsertion() const
{
    return m_isInsertion;
}

QString ZRSQLiteStatement::description() const
{
    // The path is left empty when the connection object is already gone.
    const std::shared_ptr<ZRSQLiteDatabase> database = m_database.lock();
    return QStringLiteral("[%1 # uses: %2, query: %3, non-nil: %4, db: %5]")
        .arg(QStringLiteral("<ZRSQLiteStatement: 0x%1>").arg(quintptr(this), 0, 16))
        .arg(m_useCount.load())
        .arg(m_query)
        .arg(m_statementHandle ? 1 : 0)
        .arg(database ? database->databasePath() : QString());
}
