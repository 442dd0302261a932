// Schema migrations of the library store: the numbered scripts with their
// version-specific steps in one immediate transaction, the installation of the
// capture triggers, and the move of queue events out of the library.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QFile>

namespace {

const QString dataFolder = QStringLiteral("Data");
const QString triggersScriptName = QStringLiteral("Triggers");
const QString schemaVersionKey = QStringLiteral("schema_version");
const QString libraryAlias = QStringLiteral("library");
// Before version 3 the per-host library identifiers were kept together in
// this dictionary.
const QString legacyLibraryIdentifiersKey = QStringLiteral("uuids");
// The first version at which the library keeps its change log.
constexpr quint64 changeLogVersion = 3;

// Version 5 gives "Migration5", which pathForDataScript looks up as an sql resource in the Data
// folder. The number is not padded, so a script named Migration05 would not be found.
QString migrationScriptName(quint64 version)
{
    return QStringLiteral("Migration%1").arg(version);
}

// The script as UTF-8 text; a null text (and `error`) when it cannot be read.
QString readScript(const QString& path, const QString& sender, ZRError* error)
{
    // An empty path stands for a script that the bundle does not have. It is tested before open()
    // so that the error can say so instead of quoting a file that was not opened.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        zrSetError(error,
            ZRError::errorWithSender(sender, 0,
                QStringLiteral("The SQL script %1 could not be read: %2")
                    .arg(path, path.isEmpty() ? QStringLiteral("no such resource") : file.errorString())));
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // An empty file is an empty script, not a missing one.
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

// "`what`: reason" for a script stopped by a refused statement, with the
// statement's own error underneath.
ZRError scriptStatementError(const QString& sender, const ZRError& statementError, const QString& what)
{
    // The description stands in when the statement error carries no failure reason. The result
    // reads like "The update to version 5 failed: reason" and keeps the code of the statement
    // error.
    const QString& reason = statementError.localizedFailureReason().isEmpty() ? statementError.localizedDescription()
                                                                              : statementError.localizedFailureReason();
    ZRError error = ZRError::errorWithSender(sender, statementError.code(), QStringLiteral("%1: %2").arg(what, reason));
    error.setUnderlyingError(statementError);
    return error;
}

// Function-local statics are built on first use, so both accessors also work while other static
// objects are being initialised. The presenter is shared by all coordinators of the process, and
// this lock must be held for each access to it.
std::mutex& alertPresenterLock()
{
    static std::mutex lock;
    return lock;
}

ZRSimpleLibraryStoreCoordinator::MigrationAlertPresenter& alertPresenter()
{
    static ZRSimpleLibraryStoreCoordinator::MigrationAlertPresenter presenter;
    return presenter;
}

} // namespace

QString ZRSimpleLibraryStoreCoordinator::pathForDataScript(const QString& name) const
{
    return ZRBundle::resourcesBundle()->pathForResource(name, QStringLiteral("sql"), dataFolder);
}

// Also affects alerts that are queued but not yet shown, because the block queued by
// abortMigration reads the presenter when it runs. Setting an empty presenter sends the messages
// to the error log.
void ZRSimpleLibraryStoreCoordinator::setMigrationAlertPresenter(const MigrationAlertPresenter& presenter)
{
    const std::lock_guard lock(alertPresenterLock());
    alertPresenter() = presenter;
}

// --- The chain

bool ZRSimpleLibraryStoreCoordinator::migrateDatabaseToCurrentVersionForced(bool forced)
{
    // The local shared pointer keeps the connection object alive for the whole chain, even if the
    // coordinator lets go of it meanwhile.
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database)
        return false;
    quint64 version = forced ? 0 : schemaVersion();
    // A library stored as version 2 that has the column is treated as version 3, so Migration4 is
    // the next script. A forced run starts from 0, and thus with Migration1, unless the same test
    // raises it to 3.
    if (forced || version <= 2) {
        ZRError error;
        // Such a library already has the layout of version 3.
        if (metadataTableHasUUIDColumn(&error))
            version = changeLogVersion;
    }
    // The steps around the scripts compare against this value, not against `version`. In a forced
    // run it is a fixed constant; otherwise it includes the rise to 3 made above.
    const quint64 startingVersion = forced ? forcedMigrationStartingVersion : version;
    // The scripts themselves decide whether work is due: at version 6 without a Migration7 the
    // library is current. Script numbers must therefore have no gaps, since the first missing
    // number ends the chain.
    if (pathForDataScript(migrationScriptName(version + 1)).isEmpty()) {
        ZRLogInfo(QStringLiteral("Database schema is current - no migrations required."));
        return true;
    }

    ZRLogInfo(QStringLiteral("Running library database migrations from version %1").arg(version));
    // Other threads' transactions of this coordinator wait for the whole chain.
    const std::lock_guard lock(transactionRecursiveLock());
    // An immediate transaction takes SQLite's write lock at once, so a library busy with another
    // writer is refused here, before a script has run. There is nothing to undo, so this failure
    // is logged without abortMigration and its alert.
    if (!database->beginImmediateTransaction()) {
        const ZRError error = ZRError::errorWithSender(className(), database->lastErrorCode(),
            QStringLiteral("The library could not be locked for updating: %1").arg(database->lastErrorMessage()));
        ZRLogInfo(QStringLiteral("Library migration error: %1").arg(error.debugDescription()));
        return false;
    }

    quint64 lastVersion = 0;
    // From version 4, with Migration5 and Migration6 present and no Migration7, the loop runs 5
    // and 6 and leaves lastVersion at 6. Preparation, script and follow-up of one number finish
    // before the next begins, and a failure takes back the earlier versions of this run too.
    for (quint64 next = version + 1; !pathForDataScript(migrationScriptName(next)).isEmpty(); ++next) {
        ZRError error;
        if (!preprocessMigrationToSchemaVersion(next, startingVersion, &error) || !runMigrationScript(next, &error)) {
            abortMigration(error);
            return false;
        }
        if (!postprocessMigrationToSchemaVersion(next, startingVersion, &error)) {
            ZRLogSystem(QStringLiteral("Failed to postprocess migration to schema version %1: %2")
                            .arg(next)
                            .arg(error.debugDescription()));
            abortMigration(error);
            return false;
        }
        lastVersion = next;
    }

    if (lastVersion > 0) {
        ZRLogSystem(QStringLiteral("Migrated to version %1.").arg(lastVersion));
        const QString versionText = QString::number(lastVersion);
        setMetadata(versionText, schemaVersionKey, QByteArray(), false, false);
        // A chain committed without its version would run again at the next
        // opening, over a schema it has already changed.
        ZRError error;
        const std::optional<QList<QVariantMap>> stored
            = executeQuery(QStringLiteral("SELECT value FROM Metadata WHERE key = ? ORDER BY ROWID DESC LIMIT 1;"),
                {schemaVersionKey}, &error);
        if (!stored || stored->isEmpty() || stored->first().value(QStringLiteral("value")).toString() != versionText) {
            // A failed query has filled `error` already; a missing row or a different value has
            // not, so those two get their message here.
            if (error.isNull())
                error = ZRError::errorWithSender(
                    className(), 0, QStringLiteral("The schema version %1 could not be stored").arg(versionText));
            abortMigration(error);
            return false;
        }
    }

    if (!database->commitTransaction()) {
        abortMigration(ZRError::errorWithSender(className(), database->lastErrorCode(),
            QStringLiteral("The updated library could not be saved: %1").arg(database->lastErrorMessage())));
        return false;
    }
    ZRLogSystem(QStringLiteral("Committed database migration"));
    // SQLite refuses VACUUM inside a transaction, so it has to follow the commit. The migration is
    // stored by then, and the outcome of this call does not change the result.
    database->vacuum();
    return true;
}

bool ZRSimpleLibraryStoreCoordinator::runMigrationScript(quint64 version, ZRError* error)
{
    const QString path = pathForDataScript(migrationScriptName(version));
    ZRError readError;
    const QString script = readScript(path, className(), &readError);
    if (script.isNull()) {
        ZRLogSystem(QStringLiteral("Error reading migration SQL: %1").arg(readError.debugDescription()));
        zrSetError(error, readError);
        return false;
    }
    // A script without statements is no failure: the version still advances, and
    // postprocessMigrationToSchemaVersion still does its work for that number.
    if (statementsOfScript(script).isEmpty()) {
        ZRLogInfo(QStringLiteral("No migration script needed to migrate to version %1").arg(version));
        return true;
    }
    ZRLogInfo(QStringLiteral("Running migration SQL script for version %1").arg(version));
    ZRError statementError;
    // A refused statement stops the chain: committing the rest and advancing
    // the version would leave a schema that no version describes.
    if (executeMultilineSQL(script, false, false, &statementError))
        return true;
    zrSetError(error,
        scriptStatementError(
            className(), statementError, QStringLiteral("The update to version %1 failed").arg(version)));
    return false;
}

// Steps that fail inside the chain do not roll back themselves; they return their error, and the
// chain passes it here. The alert is queued for the main thread with its strings captured by
// value, because `error` may be gone when the block runs.
void ZRSimpleLibraryStoreCoordinator::abortMigration(const ZRError& error)
{
    if (const std::shared_ptr<ZRSQLiteDatabase> database = db()) {
        if (database->isInTransaction())
            database->rollbackTransaction();
    }
    // Keys written by the rolled-back steps are no longer in the table.
    clearMetadataCache();
    ZRLogInfo(QStringLiteral("Library migration error: %1").arg(error.debugDescription()));
    const QString message = QStringLiteral("Error occurred when updating library.");
    const QString informativeText
        = QStringLiteral("Your library could not be updated:\n\n%1\n\nPlease contact Halvorsek for support.")
              .arg(error.localizedDescription());
    zr::enqueueOnMainThread([message, informativeText] {
        MigrationAlertPresenter presenter;
        {
            // The presenter is copied under the lock and called after its release. A dialog would
            // otherwise hold the lock while it is open, and a presenter that calls
            // setMigrationAlertPresenter would deadlock on this non-recursive mutex.
            const std::lock_guard lock(alertPresenterLock());
            presenter = alertPresenter();
        }
        if (presenter)
            presenter(message, informativeText, QStringLiteral("OK"));
        else
            ZRLogError(message + QLatin1Char(' ') + informativeText);
    });
}

// --- Steps around the scripts

bool ZRSimpleLibraryStoreCoordinator::tableExists(const QString& lowerCaseName, ZRError* error)
{
    // Lowering applies to the stored name alone, so the argument must be in lower case already:
    // "annotation" finds the table Annotation, while "Annotation" would find nothing. A failed
    // query also gives false, and `error` is what tells it from an absent table.
    const std::optional<QList<QVariantMap>> rows
        = executeQuery(QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?;"),
            {lowerCaseName}, error);
    return rows && !rows->isEmpty();
}

bool ZRSimpleLibraryStoreCoordinator::createTableOfModelEntity(const QString& entityName)
{
    const ZREntityDescription* entity = entityModel()->entityNamed(entityName);
    return entity && createTableAndIndicesForEntity(*entity);
}

bool ZRSimpleLibraryStoreCoordinator::preprocessMigrationToSchemaVersion(
    quint64 version, quint64 startingVersion, ZRError* error)
{
    (void)startingVersion;
    // An empty `missing` means that there is nothing to create. Version 1 needs Annotation and
    // version 3 needs LocalMetadata before their scripts run. The Annotation lookup passes no
    // error, so a failed lookup counts as a missing table and leads to an attempt to create it.
    QString missing;
    if (version == 1 && !tableExists(QStringLiteral("annotation"), nullptr))
        missing = QStringLiteral("Annotation");
    else if (version == changeLogVersion && !localMetadataTableExistsWithError(nullptr))
        missing = QStringLiteral("LocalMetadata");
    if (missing.isEmpty() || createTableOfModelEntity(missing))
        return true;
    // Later steps rely on the table; going on would fail there, less clearly.
    zrSetError(error,
        ZRError::errorWithSender(className(), 0,
            QStringLiteral("The table %1 could not be created before the update to version %2")
                .arg(missing)
                .arg(version)));
    return false;
}

bool ZRSimpleLibraryStoreCoordinator::postprocessMigrationToSchemaVersion(
    quint64 version, quint64 startingVersion, ZRError* error)
{
    if (version == changeLogVersion) {
        migrateLibraryUUIDsFromDictionary(
            metadataDictionaryValueForKey(legacyLibraryIdentifiersKey).value_or(QVariantMap()));
        // An unforced run that reaches version 3 began at 2 or below, so the first condition makes
        // a difference just for forced runs, whose starting version is the fixed constant.
        if (startingVersion <= 2 && tableExists(QStringLiteral("publicationstyle"), nullptr)) {
            const std::shared_ptr<ZRSQLiteDatabase> database = db();
            if (!database || !database->removeTableWithName(QStringLiteral("PublicationStyle"))) {
                zrSetError(error,
                    ZRError::errorWithSender(
                        className(), 0, QStringLiteral("The old table PublicationStyle could not be removed")));
                return false;
            }
        }
        // SQLite drops the triggers of a table together with the table, so they are installed
        // after the script and the table removal of this step.
        if (insertsTriggers() && !insertTriggersWithError(error)) {
            ZRLogSystem(QStringLiteral("Failed to insert triggers"));
            return false;
        }
        return true;
    }
    // Versions whose scripts rebuild tables drop their triggers: the first
    // step of a migration from such a version installs them again.
    if (version >= 4 && version <= 6 && version == startingVersion + 1)
        return insertTriggersWithError(error);
    return true;
}

// Runs inside the transaction of the migration chain when called from there, so a refused trigger
// takes the whole migration back. An unreadable script is an error, whereas an empty one succeeds
// without doing anything.
bool ZRSimpleLibraryStoreCoordinator::insertTriggersWithError(ZRError* error)
{
    const QString path = pathForDataScript(triggersScriptName);
    ZRError readError;
    const QString script = readScript(path, className(), &readError);
    if (script.isNull()) {
        ZRLogSystem(
            QStringLiteral("Failed to find migration SQL script from %1: %2").arg(path, readError.debugDescription()));
        zrSetError(error, readError);
        return false;
    }
    if (script.isEmpty())
        return true;
    ZRLogInfo(QStringLiteral("Running trigger insertion SQL script"));
    // A trigger that is missing loses changes for sync without a trace, so a
    // refused statement fails the installation.
    ZRError statementError;
    if (executeMultilineSQL(script, false, false, &statementError))
        return true;
    zrSetError(error,
        scriptStatementError(
            className(), statementError, QStringLiteral("The change-capture triggers could not be installed")));
    return false;
}

void ZRSimpleLibraryStoreCoordinator::migrateLibraryUUIDsFromDictionary(const QVariantMap& uuids)
{
    const std::shared_ptr<const ZRBundle> app = ZRBundle::appBundle();
    const QString bundleIdentifier = app ? app->bundleIdentifier() : QString();
    // The user number of these keys is always 0.
    constexpr qint64 userID = 0;
    for (auto it = uuids.constBegin(); it != uuids.constEnd(); ++it) {
        // With the bundle identifier app.example and the dictionary key host1 this gives
        // library_id_app.example_host1_0. Without an app bundle the identifier is empty and the
        // key becomes library_id__host1_0.
        const QString key = QStringLiteral("library_id_%1_%2_%3").arg(bundleIdentifier, it.key()).arg(userID);
        const QString value = it.value().toString();
        setMetadata(value.isEmpty() ? QString() : value, key, QByteArray(), false, false);
        ZRLogInfo(QStringLiteral("uuid %1 => %2").arg(key, value));
        ZRLogInfo(QStringLiteral(" "));
    }
}

// --- Queue events

bool ZRSimpleLibraryStoreCoordinator::migrateQueueEventsFromMainDatabase(
    ZRPersistentStoreCoordinator& queueEvents, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> target = queueEvents.db();
    const std::shared_ptr<ZRSQLiteDatabase> library = db();
    if (!target || !library || !target->attachDatabaseAtPath(databasePath(), libraryAlias)) {
        zrSetError(error,
            ZRError::errorWithSender(className(), 0,
                QStringLiteral("The library %1 could not be attached to the queue-event database")
                    .arg(databasePath())));
        return false;
    }
    // The library's table is reached through the schema name "library", written out in the text,
    // so it must stay equal to libraryAlias. arg() fills both %1 slots with the same column, so an
    // event keeps its value of that column in the new database.
    const QString copy = QStringLiteral(
        "INSERT INTO QueueEvent                              (%1, created_at, details, device_id, "
        "extensible_properties, failure_count,                              remote_id, running, scheduled, source_id, "
        "subtype, type, updated_at, uuid)                              SELECT DISTINCT lib.%1, lib.created_at, "
        "lib.details, lib.device_id, lib.extensible_properties, lib.failure_count,                              "
        "lib.remote_id, lib.running, lib.scheduled, lib.source_id, lib.subtype, lib.type, lib.updated_at, lib.uuid "
        "FROM library.QueueEvent as lib")
                             .arg(ZRSQLiteRowID);
    ZRError copyError;
    bool copied = false;
    const bool committed = queueEvents.transaction([&] {
        copied = queueEvents.executeSQL(copy, {}, &copyError);
        return copied;
    });
    // SQLite refuses DETACH inside a transaction, so this waits until the copy has ended, and it
    // runs after a failed copy as well.
    target->detachDatabaseWithName(libraryAlias);
    // Dropping the library's table after a failed copy would lose the events.
    if (!copied || !committed) {
        // The INSERT is what fills copyError. If it succeeded and the commit failed, copyError is
        // still null and the general message is used.
        zrSetError(error,
            copyError.isNull()
                ? ZRError::errorWithSender(className(), 0, QStringLiteral("The queue events could not be copied"))
                : copyError);
        return false;
    }
    // The copy and this removal use separate connections and cannot be one atomic step. With this
    // order a failure between them leaves the events in both databases rather than in neither.
    if (!library->removeTableWithName(QStringLiteral("QueueEvent"))) {
        zrSetError(error, lastDatabaseError());
        return false;
    }
    return true;
}
