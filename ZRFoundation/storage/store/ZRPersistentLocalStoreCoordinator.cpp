/*
 * Opens a local database file and prepares it on first use. The path is fixed first, then a
 * connection is created with reads and writes suspended, and these are released once the file is
 * open. A file without tables is then set up and filled before the queue for work on the open
 * database is released. Journal mode and transaction kind are settings that configureForSharedUse
 * makes ahead of the opening.
 */
#include "ZRFoundation/storage/store/ZRPersistentLocalStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Incremental: the file can give pages back without a full vacuum.
constexpr int incrementalAutoVacuum = 2;

} // namespace

ZRPersistentLocalStoreCoordinator::ZRPersistentLocalStoreCoordinator(
    const QString& className, const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate)
    : ZRPersistentStoreCoordinator(className, delegate, QString(), QString())
{ }

QString ZRPersistentLocalStoreCoordinator::defaultDatabasePath(const QString& fileName)
{
    const QString directory = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                  .filePath(QStringLiteral("Tomely3/Library.tomely3"));
    QDir().mkpath(directory);
    return QDir(directory).filePath(fileName);
}

void ZRPersistentLocalStoreCoordinator::configureForSharedUse()
{
    // Has to be called before openDatabaseWithError, which passes the journal mode on as it opens
    // the file.
    setJournalMode(ZRSQLiteJournalModeWAL);
    const std::shared_ptr<const ZRBundle> bundle = ZRBundle::mainBundle();
    setImmediateTransactions(bundle && bundle->isQuotivaBundle());
}

void ZRPersistentLocalStoreCoordinator::makeControllers(const QStringList& controllerClassNames)
{
    QHash<QString, std::shared_ptr<ZRManagedObjectsController>> table;
    for (const QString& name : controllerClassNames) {
        // shared_from_this needs an object already owned by a shared_ptr, so this can't be called
        // from a constructor. A name that yields no controller is left out of the table.
        if (auto controller = ZRManagedObjectsController::makeControllerOfClass(name, shared_from_this(), true))
            table.insert(name, controller);
    }
    setControllers(table);
}

bool ZRPersistentLocalStoreCoordinator::openDatabaseWithError(ZRError* error)
{
    // The path is worked out from folder and name only while none is set. The permission check
    // comes before the path is stored, so a refused folder leaves it empty and the next call
    // checks again.
    if (databasePath().isEmpty()) {
        const QString directory = databaseDirectory();
        if (!validDatabaseDirectoryPermissionsAtPath(directory, error))
            return false;
        setDatabasePath(QDir(directory).filePath(databaseFilename()));
    }

    // A connection left by a failed attempt is used again, still suspended, so statements already
    // waiting on it are kept.
    std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database) {
        database = ZRSQLiteDatabase::create(databasePath(), shared_from_this());
        setDb(database);
        // Statements issued before the file is open wait instead of failing.
        database->setReadsSuspended(true);
        database->setWritesSuspended(true);
    }
    // A repeated call on an open database ends here, without setting up tables again.
    if (database->isOpen())
        return true;

    if (!database->openUsingJournalMode(journalMode())) {
        ZRLogError(QStringLiteral("Trouble when opening the change event data file at %1. Make sure the path is valid.")
                       .arg(databasePath()));
        return false;
    }
    database->setReadsSuspended(false);
    database->setWritesSuspended(false);

    const QStringList tables = database->tables();
    ZRLogInfo(
        QStringLiteral("The queue event database is now open:%1 (tables:%2)").arg(databasePath()).arg(tables.size()));
    ZRLogInfo(QStringLiteral("SQLite version:%1").arg(ZRSQLiteDatabase::sqliteVersion()));

    // The absence of tables is what marks a file as new; an existing one keeps its page size and
    // vacuum mode.
    if (tables.isEmpty()) {
        // Both only take effect before the first table exists.
        database->setPageSize(ZRSQLiteDatabase::systemPageSize());
        database->setAutoVacuumMode(incrementalAutoVacuum);
        if (!initializeDatabase())
            return false;
        dataModel();
    }
    // Comes last, so that queued work finds the tables in place. If the setup above reports
    // failure, the queue is not released here.
    setOpenDBQueueSuspended(false);
    return true;
}

bool ZRPersistentLocalStoreCoordinator::initializeDatabase()
{
    // The tables come first because the preloaded content needs them. A subclass with content to
    // load overrides preloadContentIntoDatabase and runs inside this same transaction.
    transaction([this] {
        createTablesAndIndices();
        preloadContentIntoDatabase();
        return true;
    });
    return true;
}
