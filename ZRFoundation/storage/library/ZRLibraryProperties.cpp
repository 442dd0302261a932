/*
 * Reads the identifying values of a library database from its SQLite file and, on request, stamps
 * a global or creator ID into it. The public calls lead to one overload that chooses between the
 * open library's store queue and the calling thread. The work then opens a connection, reads both
 * metadata tables, lets writeIdentifiers() decide from those values whether to write, and merges
 * what was written. Errors travel as exceptions to _libraryDatabasePropertiesAtPath(), which turns
 * a failed write into no answer and a failed read into a partial one. Calls share only a weak
 * reference to the coordinator, guarded by a mutex.
 */
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"
#include "mergeloom/sqlite3pp/query.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// These names stand for the shared key constants, so the SQL parameters and the entries of the
// answered map use the same spelling.
const QString& globalIDKey = ZRLibraryGlobalIDKey;
const QString& creatorIDKey = ZRLibraryCreatorIDKey;
const QString& libraryPropertiesSchemaVersionKey = ZRLibrarySchemaVersionKey;
const QString completedSetupKey = QStringLiteral("completed_setup");
const QString localIDKeyPrefix = QStringLiteral("library_id_");

// Metadata rows carry a uuid from this schema version on.
constexpr qint64 firstSchemaWithMetadataUUIDs = 3;

// The mutex is needed because assigning a weak_ptr on one thread while another calls lock() on it
// is a data race. The pointer is weak so that this slot does not keep a closed library's
// coordinator alive.
struct CoordinatorSlot {
    std::mutex mutex;
    std::weak_ptr<ZRPersistentStoreCoordinator> coordinator;
};

CoordinatorSlot& coordinatorSlot()
{
    static CoordinatorSlot slot;
    return slot;
}

// Qt strings cross to the SQLite layer as UTF-8 here and come back through text(), so both
// directions use one encoding.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The connection is the merge engine's, which reports on standard error.
void writeToStandardError(const QString& line)
{
    // The temporary byte array lives until the end of this statement, long enough for fputs() to
    // read its buffer.
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Leading digits with an optional sign, as a stored number is read; 0 for none.
qint64 libraryPropertiesLeadingInteger(const QString& value)
{
    // Examples: " 12abc" gives 12, "-5" gives -5, and "abc", "+" or an empty string give 0. A
    // number too large for 64 bits also gives 0, since toLongLong() answers 0 when it fails.
    const QString trimmed = value.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == QLatin1Char('-') || trimmed.at(end) == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed.at(end).isDigit())
        ++end;
    return trimmed.left(end).toLongLong();
}

// Each key with a value, read from rows of (key, value).
QVariantMap keyValueRows(sqlite3pp::query& query)
{
    // If several rows share a key, the last one read replaces the earlier ones, because insert()
    // overwrites.
    QVariantMap values;
    for (const sqlite3pp::query::rows& row : query) {
        // SQL NULL arrives as an empty optional, which is different from an empty string: an empty
        // string is kept as a value, a NULL skips the row.
        const std::optional<std::string> key = row.get(0);
        const std::optional<std::string> value = row.get(1);
        if (key && value)
            values.insert(text(*key), text(*value));
    }
    return values;
}

QVariantMap readMetaDataPropertiesFromDatabase(sqlite3pp::database& database)
{
    // Keys without a row simply do not appear in the result. A Metadata table that does not exist
    // raises a database_error instead, which the caller handles as a failed read.
    sqlite3pp::query query(database, "SELECT key, value FROM Metadata WHERE key IN (?, ?, ?, ?);");
    query.bind_all(utf8(globalIDKey), utf8(ZRLibraryNameKey), utf8(libraryPropertiesSchemaVersionKey), utf8(completedSetupKey));
    return keyValueRows(query);
}

QVariantMap readLocalMetaDataPropertiesFromDatabase(sqlite3pp::database& database)
{
    sqlite3pp::query query(database, "SELECT key, value FROM LocalMetadata WHERE key IN (?);");
    query.bind_all(utf8(creatorIDKey));
    return keyValueRows(query);
}

// "library_id_<bundle id>_<host id>_<user id>" rows as "<host id>_<user id>"
// to value. A key of another shape says nothing about a machine and is skipped.
QVariantMap buildLocalIDsFromDatabase(sqlite3pp::database& database)
{
    // "_" is a wildcard of LIKE; escaped so that only the prefix itself matches.
    sqlite3pp::query query(database, "SELECT key, value FROM Metadata WHERE key LIKE 'library\\_id\\_%' ESCAPE '\\';");
    QVariantMap localIDs;
    for (const sqlite3pp::query::rows& row : query) {
        const std::optional<std::string> key = row.get(0);
        const std::optional<std::string> value = row.get(1);
        if (!key || !value)
            continue;
        const QString name = text(*key);
        // LIKE ignores the case of ASCII letters in SQLite, so the query would also return
        // "Library_ID_..."; this comparison is case-sensitive and drops such rows.
        if (!name.startsWith(localIDKeyPrefix))
            continue;
        // "library_id_app_h1_u1" splits into library, id, app, h1 and u1, so parts 3 and 4 give
        // the map key "h1_u1". The bundle ID is left out of that key, so rows that differ only
        // there share one entry and the last one read stays.
        const QStringList components = name.split(QLatin1Char('_'));
        if (components.size() < 5) {
            ZRLogWarning(QStringLiteral("WARNING! Skipping malformed library identifier key '%1'.").arg(name));
            continue;
        }
        localIDs.insert(components.at(3) + QLatin1Char('_') + components.at(4), text(*value));
    }
    return localIDs;
}

void captureOff(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, 0);
}

void nullResult(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

// The change-capture triggers call these; with logging off they capture nothing.
void registerTriggerFunctions(sqlite3pp::database& database)
{
    // The functions belong to this connection alone and vanish when it closes. They must exist
    // before the first write, since a trigger that calls an unknown function makes the statement
    // that fired it fail.
    struct Function {
        const char* name;
        void (*body)(sqlite3_context*, int, sqlite3_value**);
    };
    for (const Function& function : {Function{"enableTransactionLog", captureOff}, Function{"device", nullResult},
             Function{"dbRevision", nullResult}}) {
        // The argument count of 0 means the functions can be called only without arguments. No
        // user data or destructor is needed, as the bodies are stateless.
        const int rc = sqlite3_create_function_v2(
            database.handle(), function.name, 0, SQLITE_UTF8, nullptr, function.body, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw sqlite3pp::database_error(
                std::string("can't register SQL function ") + function.name, database.handle());
    }
}

// A failed write: which value, and SQLite's code and message.
struct WriteFailure {
    // "global ID" or "creator ID", the stage that writeIdentifiers() had reached when the write
    // failed.
    QString what;
    int code;
    QString message;
};

// Turns a failed step into an exception. Message and extended code are taken before the statement
// is finished, because SQLite keeps them per connection and later calls can overwrite them.
void runWrite(sqlite3pp::command& command)
{
    if (command.execute() != SQLITE_OK) {
        sqlite3* handle = command.owner().handle();
        const sqlite3pp::database_error error(sqlite3_errmsg(handle), sqlite3_extended_errcode(handle));
        command.finish();
        throw error;
    }
}

// Gives BEGIN and COMMIT the same exception as the prepared writes, so that one catch clause in
// writeIdentifiers() covers them all.
void runStatement(sqlite3pp::database& database, const char* sql)
{
    if (database.execute(sql) != SQLITE_OK)
        throw sqlite3pp::database_error(database.error_msg(), database.error_code());
}

// Writes the requested ids in one transaction, so that a failure keeps none of
// them. Answers the values written. Throws WriteFailure, and
// ZRInvalidStateException for a refused change of the global id.
QVariantMap writeIdentifiers(sqlite3pp::database& database, const QVariantMap& properties, const QString& globalID,
    const QString& creatorID, bool force)
{
    // Collects the new values while the transaction runs; it reaches the caller only after COMMIT,
    // so the answer never shows values that were rolled back.
    QVariantMap written;
    bool writesGlobalID = false;
    const QString current = properties.value(globalIDKey).toString();
    if (!globalID.isEmpty()) {
        // With "A" stored, asking for "A" only warns, asking for "B" throws unless force is set,
        // and asking for "B" with force updates. With nothing stored, any non-empty ID is written
        // without force.
        if (current == globalID) {
            ZRLogWarning(QStringLiteral("WARNING! Library global ID matches, no need to set value."));
        } else if (!current.isEmpty() && !force) {
            throw ZRInvalidStateException(
                QStringLiteral("Attempting to reset library global ID from %1 to %2.").arg(current, globalID));
        } else {
            writesGlobalID = true;
        }
    }
    // A call that only reads ends here, before any function is registered or a write lock is
    // taken.
    if (!writesGlobalID && creatorID.isEmpty())
        return written;

    QString stage = writesGlobalID ? QStringLiteral("global ID") : QStringLiteral("creator ID");
    // Remembers whether a transaction is open, since ROLLBACK outside one is itself an error in
    // SQLite.
    bool began = false;
    try {
        registerTriggerFunctions(database);
        // IMMEDIATE takes the write lock at once, so a database locked by another writer fails
        // here and not halfway through the changes.
        runStatement(database, "BEGIN IMMEDIATE;");
        began = true;
        if (writesGlobalID) {
            if (current.isEmpty()) {
                // A missing schema version reads as an empty string, counts as 0 and takes the
                // branch without uuid. So "2" inserts key and value only, while "3" also gets a
                // fresh uuid.
                if (libraryPropertiesLeadingInteger(properties.value(libraryPropertiesSchemaVersionKey).toString()) < firstSchemaWithMetadataUUIDs) {
                    sqlite3pp::command insert(database, "INSERT INTO Metadata (key, value) VALUES (?, ?);");
                    insert.bind_all(utf8(globalIDKey), utf8(globalID));
                    runWrite(insert);
                } else {
                    sqlite3pp::command insert(database, "INSERT INTO Metadata (uuid, key, value) VALUES (?, ?, ?);");
                    insert.bind_all(utf8(zr::uuid()), utf8(globalIDKey), utf8(globalID));
                    runWrite(insert);
                }
            } else {
                // Has no uuid to supply: existing rows keep theirs, and every row with this key
                // receives the new value.
                sqlite3pp::command update(database, "UPDATE Metadata SET value = ? WHERE key = ?;");
                update.bind_all(utf8(globalID), utf8(globalIDKey));
                runWrite(update);
            }
            written.insert(globalIDKey, globalID);
        }
        if (!creatorID.isEmpty()) {
            stage = QStringLiteral("creator ID");
            // Deleting first and then inserting leaves exactly one row, whether there were none,
            // one or several before. The new row gets a new uuid.
            sqlite3pp::command remove(database, "DELETE FROM LocalMetadata WHERE key = ?;");
            remove.bind_all(utf8(creatorIDKey));
            runWrite(remove);
            sqlite3pp::command insert(database, "INSERT INTO LocalMetadata (uuid, key, value) VALUES (?, ?, ?);");
            insert.bind_all(utf8(zr::uuid()), utf8(creatorIDKey), utf8(creatorID));
            runWrite(insert);
            written.insert(creatorIDKey, creatorID);
        }
        // Still inside the try block, so a COMMIT that fails is rolled back and reported like any
        // other failed write.
        runStatement(database, "COMMIT;");
    } catch (const sqlite3pp::database_error& error) {
        // A statement that cannot even be prepared is a failed write too.
        const WriteFailure failure{stage, error.code(), QString::fromUtf8(error.what())};
        // The statements declared in the try block are already destroyed here, so none is still
        // pending when the rollback runs. Its own result is ignored in favour of the first error.
        if (began)
            database.execute("ROLLBACK;");
        // Thrown as a different type so that the caller can tell a failed write, which answers
        // nothing, from a failed read, which answers what it has.
        throw failure;
    }
    return written;
}

} // namespace

std::optional<QVariantMap> ZRLibraryProperties::_libraryDatabasePropertiesAtPath(
    const QString& path, const QString& globalID, const QString& creatorID, bool force)
{
    QVariantMap properties;
    // Checked before opening, because SQLite can create a file at a missing path and accepts an
    // empty file as an empty database.
    if (path.isEmpty() || !QFileInfo::exists(path) || zr::fileSizeAtPath(path) == 0)
        return std::nullopt;
    try {
        // Both tables are read before either is kept; a failed read is
        // reported below, answering what was kept until then.
        sqlite3pp::database database(utf8(path));
        const QVariantMap metadata = readMetaDataPropertiesFromDatabase(database);
        const QVariantMap localMetadata = readLocalMetaDataPropertiesFromDatabase(database);
        properties.insert(metadata);
        properties.insert(localMetadata);
        properties.insert(ZRLibraryLocalIDsKey, buildLocalIDsFromDatabase(database));
        // Must follow the reads, since the current global ID and the schema version decide what is
        // written. Inserting the written values last lets them replace the ones read, so the
        // answer matches the file after the commit.
        properties.insert(writeIdentifiers(database, properties, globalID, creatorID, force));
    } catch (const WriteFailure& failure) {
        writeToStandardError(QStringLiteral("Setting %1 failed with error %2:%3\n")
                                 .arg(failure.what)
                                 .arg(failure.code)
                                 .arg(failure.message));
        return std::nullopt;
    } catch (const sqlite3pp::database_error& error) {
        writeToStandardError(
            QStringLiteral("WARNING! Exception occurred when retrieving library properties for file at path %1 : %2\n")
                .arg(path, QString::fromUtf8(error.what())));
        // Only a failed read arrives here as a database_error. If LocalMetadata cannot be read,
        // for example, the map is still empty, as nothing is inserted until both tables have been
        // read.
        return properties;
    } catch (const ZRException& exception) {
        ZRLogWarning(exception.reason());
        ZRLogWarning(QStringLiteral("WARNING! Retrieving library properties failed."));
        return std::nullopt;
    } catch (const std::exception&) {
        ZRLogWarning(QStringLiteral("WARNING! Retrieving library properties failed."));
        return std::nullopt;
    }
    return properties;
}

std::optional<QVariantMap> ZRLibraryProperties::libraryDatabasePropertiesAtPath(const QString& path,
    const QString& globalID, const QString& creatorID, bool force,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& libraryCoordinator)
{
    // Waiting on the queue of a suspended coordinator could block for as long as it stays
    // suspended, hence the direct call.
    if (!libraryCoordinator || libraryCoordinator->isSuspended())
        return _libraryDatabasePropertiesAtPath(path, globalID, creatorID, force);
    std::optional<QVariantMap> result;
    // The call waits for the block, so capturing the parameters and the result by reference is
    // sound: they outlive it.
    zr_dispatch_sync(libraryCoordinator->persistentStoreQueue(),
        ZRPersistentStoreCoordinator::persistentStoreQueueMarker,
        [&] { result = _libraryDatabasePropertiesAtPath(path, globalID, creatorID, force); });
    return result;
}

std::optional<QVariantMap> ZRLibraryProperties::libraryDatabasePropertiesAtPath(
    const QString& path, const QString& globalID, const QString& creatorID, bool force)
{
    // The shared pointer returned here lasts until the call ends, so the coordinator cannot be
    // destroyed while its queue runs the work.
    return libraryDatabasePropertiesAtPath(path, globalID, creatorID, force, libraryStoreCoordinator());
}

std::optional<QVariantMap> ZRLibraryProperties::libraryDatabasePropertiesAtPath(
    const QString& path, const QString& globalID, const QString& creatorID)
{
    return libraryDatabasePropertiesAtPath(path, globalID, creatorID, false);
}

std::optional<QVariantMap> ZRLibraryProperties::libraryDatabasePropertiesAtPath(const QString& path)
{
    // Empty IDs mean that nothing is to be written, which makes this the plain read.
    return libraryDatabasePropertiesAtPath(path, {}, {}, false);
}

bool ZRLibraryProperties::setGlobalID(const QString& globalID, const QString& databasePath)
{
    // Never forces: replacing a different stored ID is refused and gives false. An ID that already
    // matches gives true with nothing written.
    return libraryDatabasePropertiesAtPath(databasePath, globalID, {}).has_value();
}

bool ZRLibraryProperties::setCreatorID(const QString& creatorID, const QString& databasePath)
{
    return libraryDatabasePropertiesAtPath(databasePath, {}, creatorID).has_value();
}

void ZRLibraryProperties::setLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const std::lock_guard lock(coordinatorSlot().mutex);
    coordinatorSlot().coordinator = coordinator;
}

// Gives null when no coordinator was set or the last one is gone; the calls above then run
// directly on the calling thread.
std::shared_ptr<ZRPersistentStoreCoordinator> ZRLibraryProperties::libraryStoreCoordinator()
{
    const std::lock_guard lock(coordinatorSlot().mutex);
    return coordinatorSlot().coordinator.lock();
}
