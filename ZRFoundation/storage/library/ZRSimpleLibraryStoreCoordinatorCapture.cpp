// Change capture of the library store: the SQL functions the capture triggers
// call, the current revision of this device, the stamping of change-log rows
// written without one, and the removal of duplicate change-log rows.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"

#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "mergeloom/SyncSession.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

const QString revisionDirtyDefaultsKey = QStringLiteral("zr_t3_revision_dirty");
// A locked database is asked again once a second; the first attempt and this
// many more are made.
constexpr int functionRegistrationRetries = 100;

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinatorOf(sqlite3_context* context)
{
    return ZRSimpleLibraryStoreCoordinator::storeCoordinatorForDatabaseHandle(sqlite3_context_db_handle(context));
}

// The capture triggers ask device() and dbRevision() for every change-log row,
// and the answer only changes when a revision is made or a device identified:
// each thread keeps the UTF-8 form of the last text it answered per function
// and converts again only when the text differs. SQLite copies the bytes
// (SQLITE_TRANSIENT), so a register holding an earlier answer never points
// into the cache.
struct Utf8Cache {
    QString text;
    QByteArray bytes;
};

void resultText(sqlite3_context* context, const QString& text, Utf8Cache& cache)
{
    if (text.isEmpty()) {
        sqlite3_result_null(context);
        return;
    }
    if (text != cache.text) {
        cache.bytes = text.toUtf8();
        cache.text = text;
    }
    sqlite3_result_text(context, cache.bytes.constData(), int(cache.bytes.size()), SQLITE_TRANSIENT);
}

void resultText(sqlite3_context* context, const QString& text)
{
    if (text.isEmpty()) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    sqlite3_result_text(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void cfuuidFunction(sqlite3_context* context, int, sqlite3_value**)
{
    resultText(context, zr::uuid());
}

void enableTransactionLogFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator = coordinatorOf(context);
    sqlite3_result_int(context, coordinator && coordinator->isTransactionLoggingEnabled() ? 1 : 0);
}

void deviceFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator = coordinatorOf(context);
    thread_local Utf8Cache cache;
    resultText(context, coordinator ? coordinator->cachedLocalID() : QString(), cache);
}

void dbRevisionFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator = coordinatorOf(context);
    thread_local Utf8Cache cache;
    resultText(context, coordinator ? coordinator->currentRevisionID() : QString(), cache);
}

} // namespace

// --- SQL functions

bool ZRSimpleLibraryStoreCoordinator::insertFunctions()
{
    return insertFunction(&cfuuidFunction, QStringLiteral("cfuuid"))
        && insertFunction(&enableTransactionLogFunction, QStringLiteral("enableTransactionLog"))
        && insertFunction(&deviceFunction, QStringLiteral("device"))
        && insertFunction(&dbRevisionFunction, QStringLiteral("dbRevision"));
}

bool ZRSimpleLibraryStoreCoordinator::canInsertFunctions() const
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    return database && (database->isOpen() || isOpening()) && !isClosing() && database->databaseHandle();
}

bool ZRSimpleLibraryStoreCoordinator::insertFunction(ScalarFunction function, const QString& title)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database || !(database->isOpen() || isOpening())) {
        ZRLogError(QStringLiteral("Unable to insert function %1() as database is not open or opening").arg(title));
        return false;
    }
    if (isClosing()) {
        ZRLogError(QStringLiteral("Unable to insert function %1() as database is closing").arg(title));
        return false;
    }
    sqlite3* const handle = database->databaseHandle();
    if (!handle) {
        ZRLogError(QStringLiteral("Unable to insert function %1() as there is no database handle").arg(title));
        return false;
    }
    const QByteArray name = title.toUtf8();
    for (int attempt = 0;; ++attempt) {
        const int result
            = sqlite3_create_function(handle, name.constData(), 0, SQLITE_UTF8, nullptr, function, nullptr, nullptr);
        if (result == SQLITE_OK)
            return true;
        if (result != SQLITE_BUSY) {
            ZRLogError(
                QStringLiteral("Failed to insert function %1() with SQLITE error code %2").arg(title).arg(result));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ZRLogError(QStringLiteral("Failed to insert function %1() with SQLITE_BUSY. Retrying.").arg(title));
        if (attempt == functionRegistrationRetries) {
            ZRLogError(QStringLiteral("Failed to insert function %1() with persistent SQLITE_BUSY.").arg(title));
            return false;
        }
    }
}

// --- Revisions

bool ZRSimpleLibraryStoreCoordinator::currentRevisionIsDirty()
{
    return ZRUserDefaults::standardUserDefaults()->boolForKey(revisionDirtyDefaultsKey);
}

void ZRSimpleLibraryStoreCoordinator::setCurrentRevisionIsDirty(bool dirty)
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setBool(dirty, revisionDirtyDefaultsKey);
    defaults->synchronize();
}

void ZRSimpleLibraryStoreCoordinator::prepareForTriggerInsertion()
{
    if (insertsTriggers())
        refreshRevisionID(true, false);
}

void ZRSimpleLibraryStoreCoordinator::refreshRevisionID(bool refresh, bool generateNew)
{
    const QString device = readLocalID();
    const QString previous = currentRevisionID();
    const bool dirty = currentRevisionIsDirty();
    if (refresh || previous.isEmpty() || dirty) {
        transaction([&] {
            const std::optional<QList<QVariantMap>> newest = executeQuery(
                QStringLiteral("SELECT uuid FROM revisionLog WHERE device = ? ORDER BY modifiedDate DESC LIMIT 1"),
                {device});
            if (newest && !newest->isEmpty() && !generateNew && !dirty) {
                setCurrentRevisionID(newest->first().value(QStringLiteral("uuid")).toString());
                return true;
            }
            const std::string revision = trigger::SyncSession::newDBRevisionSet();
            // The statement builder writes the texts as literals with their
            // quotes doubled: the device id may come from a folder name.
            const std::string insertion = trigger::SyncSession::generateNewRevisionQuery(previous.toStdString(),
                std::string(), trigger::SyncSession::generateTimeStamp(), revision, device.toStdString());
            ZRError error;
            const std::shared_ptr<ZRSQLiteDatabase> database = db();
            if (database && database->executeSQL(QString::fromStdString(insertion), {}, nullptr, &error)) {
                setCurrentRevisionID(QString::fromStdString(revision));
                setCurrentRevisionIsDirty(false);
                return true;
            }
            // Rows stamped with a revision that revisionLog lacks could never be
            // placed in the revision graph: the previous revision stays current.
            ZRLogError(QStringLiteral("DB ERROR: %1 (the new revision %2 was not recorded; %3 stays current)")
                           .arg(error.debugDescription(), QString::fromStdString(revision),
                               previous.isEmpty() ? QStringLiteral("none") : previous));
            return true;
        });
    }
    _assignRevisionToRevisionlessLogEntries();
}

void ZRSimpleLibraryStoreCoordinator::_assignRevisionToRevisionlessLogEntries()
{
    const QString revision = currentRevisionID();
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (revision.isEmpty() || !database)
        return;
    database->executeSQL(QStringLiteral("UPDATE changeLog SET dbRevision = ? WHERE dbRevision IS NULL"), {revision});
}

// --- Duplicates

void ZRSimpleLibraryStoreCoordinator::deleteDuplicatesInChangelog()
{
    transaction([this] {
        const std::optional<QList<QVariantMap>> duplicates = executeQuery(
            QStringLiteral("select COUNT(*) from changelog GROUP BY modifiedDate, modTable, modUUID, modType, "
                           "modColumn, modValue, device, dbRevision HAVING COUNT(*) >1 LIMIT 1;"));
        if (!duplicates || duplicates->isEmpty())
            return true;
        // The outer transaction has only read: the deletion must not be refused
        // for a snapshot another connection's commit made stale.
        immediateWriteTransaction([this] {
            return executeSQL(QStringLiteral(
                "DELETE FROM changeLog            WHERE rowid not in            (            SELECT MIN(rowid)      "
                "      FROM changeLog            GROUP BY modifiedDate, modTable, modUUID, modType, modColumn, "
                "modValue, device, dbRevision            );"));
        });
        return true;
    });
}
