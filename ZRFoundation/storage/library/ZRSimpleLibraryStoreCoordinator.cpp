// Making, opening and closing a library store, its name, the registry of raw
// connection handles, and the announcements of its transactions.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinatorDelegate.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"
#include "mergeloom/sqlite3pp/query.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace {

const QString simpleLibraryStoreClassName = QStringLiteral("ZRSimpleLibraryStoreCoordinator");
const QString libraryIdentifierKeyPrefix = QStringLiteral("library_id_");
const QString lastBuildDefaultsKey = QStringLiteral("last_build");
const QString lastOpenedDefaultsKey = QStringLiteral("last_opened");
// Libraries from this schema version on were written by a newer program,
// whose tables this one may misread or damage: they are not opened.
constexpr quint64 newerProgramSchemaVersion = 8;

// The schema version the library file holds, read over a read-only
// connection of its own before the store's connection touches the file
// (setting its journal mode may already write to it). None when the file
// holds none or cannot be read: the opening then finds out for itself.
std::optional<quint64> storedSchemaVersion(const QString& path)
{
    std::optional<std::string> stored;
    try {
        sqlite3pp::database database(QFile::encodeName(path).toStdString(), SQLITE_OPEN_READONLY);
        sqlite3pp::query query(
            database, "SELECT value FROM Metadata WHERE key = 'schema_version' ORDER BY ROWID DESC LIMIT 1;");
        for (const sqlite3pp::query::rows& row : query)
            stored = row.get(0);
    } catch (const sqlite3pp::database_error&) {
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    // Its leading digits, as the metadata store reads a number; digits past
    // the largest number are a newer version all the same.
    const QString text = QString::fromUtf8(*stored).trimmed();
    qsizetype end = text.startsWith(QLatin1Char('+')) ? 1 : 0;
    const qsizetype start = end;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    if (end == start)
        return std::nullopt;
    bool ok = false;
    const quint64 version = text.mid(start, end - start).toULongLong(&ok);
    return ok ? version : std::numeric_limits<quint64>::max();
}

// Raw connection handle -> the coordinator that opened it. The SQL functions
// read it from whatever thread runs a statement while coordinators open and
// close on others, so it has a lock of its own.
struct HandleRegistry {
    std::shared_mutex lock;
    std::unordered_map<sqlite3*, std::weak_ptr<ZRSimpleLibraryStoreCoordinator>> coordinators;
};

HandleRegistry& handleRegistry()
{
    static HandleRegistry registry;
    return registry;
}

void registerHandle(sqlite3* handle, const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator)
{
    HandleRegistry& registry = handleRegistry();
    const std::unique_lock lock(registry.lock);
    registry.coordinators[handle] = coordinator;
}

void unregisterHandle(sqlite3* handle)
{
    HandleRegistry& registry = handleRegistry();
    const std::unique_lock lock(registry.lock);
    registry.coordinators.erase(handle);
}

struct EmptyFileHook {
    std::mutex mutex;
    ZRSimpleLibraryStoreCoordinator::EmptyLibraryFileHandler handler;
};

EmptyFileHook& emptyFileHook()
{
    static EmptyFileHook hook;
    return hook;
}

QString userShortName()
{
    if (const passwd* user = getpwuid(getuid()); user && user->pw_name && *user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

} // namespace

// --- Creation

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRSimpleLibraryStoreCoordinator::create(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix, bool insertTriggers, bool transactionLoggingEnabled)
{
    auto coordinator = std::make_shared<ZRSimpleLibraryStoreCoordinator>(
        delegate, databasePath, uuidPrefix, insertTriggers, transactionLoggingEnabled);
    coordinator->registerForNotifications();
    return coordinator;
}

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRSimpleLibraryStoreCoordinator::create(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix)
{
    return create(delegate, databasePath, uuidPrefix, true, true);
}

ZRSimpleLibraryStoreCoordinator::ZRSimpleLibraryStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix, bool insertTriggers, bool transactionLoggingEnabled)
    : ZRSimpleLibraryStoreCoordinator(
        simpleLibraryStoreClassName, delegate, databasePath, uuidPrefix, insertTriggers, transactionLoggingEnabled)
{ }

ZRSimpleLibraryStoreCoordinator::ZRSimpleLibraryStoreCoordinator(const QString& className,
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix, bool insertTriggers, bool transactionLoggingEnabled)
    : ZRLibraryMetadataStore(className, delegate, databasePath, uuidPrefix)
    , m_insertsTriggers(insertTriggers)
    , m_transactionLoggingEnabled(transactionLoggingEnabled)
{
    const QString label = className + QStringLiteral(".transient.access");
    m_transientDatabaseAccessQueue = zr_dispatch_queue_create(label, transientDatabaseAccessQueueMarker);
    m_transientDatabaseClosingQueue = ZRDispatchQueue::create(label);
    setMigrateUponOpen(true);
}

ZRSimpleLibraryStoreCoordinator::~ZRSimpleLibraryStoreCoordinator()
{
    // The base class's destructor would close through its own closeDatabase,
    // leaving the handle in the registry.
    if (db())
        closeDatabase();
}

// --- Files and name

QString ZRSimpleLibraryStoreCoordinator::databaseDirectory() const
{
    const QString path = databasePath();
    return path.isEmpty() ? ZRLibraryLocations::localLibraryDBDirectoryPath() : QFileInfo(path).absolutePath();
}

QString ZRSimpleLibraryStoreCoordinator::databaseFilename() const
{
    const QString path = databasePath();
    return path.isEmpty() ? ZRDBFilename : QFileInfo(path).fileName();
}

QString ZRSimpleLibraryStoreCoordinator::defaultLibraryName()
{
    const QString user = userShortName();
    if (user.isEmpty())
        return QCoreApplication::translate("ZRSimpleLibraryStoreCoordinator", "My Library");
    return QCoreApplication::translate("ZRSimpleLibraryStoreCoordinator", "%1's Library").arg(user);
}

QString ZRSimpleLibraryStoreCoordinator::name()
{
    {
        const std::lock_guard lock(m_libraryStateLock);
        if (!m_name.isEmpty())
            return m_name;
    }
    const QString stored = metadataValueForKey(ZRLibraryNameKey);
    const std::lock_guard lock(m_libraryStateLock);
    m_name = stored;
    return stored;
}

void ZRSimpleLibraryStoreCoordinator::setName(const QString& name)
{
    {
        const std::lock_guard lock(m_libraryStateLock);
        m_name = name;
    }
    setMetadataValue(name, ZRLibraryNameKey);
}

bool ZRSimpleLibraryStoreCoordinator::refreshName()
{
    // A name that cannot be read is not replaced by the default one.
    const std::optional<QString> read = readMetadataValue(ZRLibraryNameKey, false, nullptr);
    if (!read)
        return false;
    const QString stored = *read;
    if (stored.isEmpty()) {
        setName(defaultLibraryName());
        return true;
    }
    const std::lock_guard lock(m_libraryStateLock);
    m_name = stored;
    return true;
}

ZRSimpleLibraryStoreCoordinator::DatabaseAccessEndHandler
ZRSimpleLibraryStoreCoordinator::databaseAccessEndHandler() const
{
    const std::lock_guard lock(m_libraryStateLock);
    return m_databaseAccessEndHandler;
}

void ZRSimpleLibraryStoreCoordinator::setDatabaseAccessEndHandler(const DatabaseAccessEndHandler& handler)
{
    const std::lock_guard lock(m_libraryStateLock);
    m_databaseAccessEndHandler = handler;
}

// --- The handle registry

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRSimpleLibraryStoreCoordinator::storeCoordinatorForDatabaseHandle(
    sqlite3* handle)
{
    if (!handle)
        return nullptr;
    HandleRegistry& registry = handleRegistry();
    const std::shared_lock lock(registry.lock);
    const auto it = registry.coordinators.find(handle);
    return it == registry.coordinators.end() ? nullptr : it->second.lock();
}

QString ZRSimpleLibraryStoreCoordinator::localIDForDatabaseHandle(sqlite3* handle)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator = storeCoordinatorForDatabaseHandle(handle);
    return coordinator ? coordinator->localID() : QString();
}

// --- Opening

bool ZRSimpleLibraryStoreCoordinator::failOpening()
{
    m_isOpening = false;
    return false;
}

void ZRSimpleLibraryStoreCoordinator::setEmptyLibraryFileHandler(const EmptyLibraryFileHandler& handler)
{
    const std::lock_guard lock(emptyFileHook().mutex);
    emptyFileHook().handler = handler;
}

void ZRSimpleLibraryStoreCoordinator::setOpeningError(
    ZRError* error, qint64 code, const QString& problem, const ZRError& cause)
{
    ZRError failure(ZRDatabaseErrorDomain, code,
        QStringLiteral("Trouble when opening the library database file at %1: %2.").arg(databasePath(), problem));
    // The statement that failed left SQLite's own account on the connection.
    const ZRError sqliteError = cause.isNull() ? lastDatabaseError() : cause;
    if (!sqliteError.isNull()) {
        failure.setFailureReason(sqliteError.localizedFailureReason().isEmpty() ? sqliteError.localizedDescription()
                                                                                : sqliteError.localizedFailureReason());
        failure.setUnderlyingError(sqliteError);
    }
    failure.setUserInfoValue(ZRFilePathErrorKey, databasePath());
    ZRLogError(failure.debugDescription());
    zrSetError(error, failure);
}

bool ZRSimpleLibraryStoreCoordinator::checkOpenedFile(
    bool fileExisted, bool emptyFileAllowed, bool* isNewFile, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    const QString path = databasePath();
    const QString folder = QFileInfo(path).absolutePath();
    // SQLite opens a file it may not write read-only without a word, and a
    // folder it may not write leaves it unable to journal: either way every
    // write of the session would fail, or be lost with the session.
    const bool folderWritable = ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
    if (database->isReadOnly() || !folderWritable) {
        setOpeningError(error, ZRDatabaseErrorReadOnly,
            QStringLiteral("the file or its folder %1 cannot be written").arg(folder),
            ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorPermission,
                database->isReadOnly() ? QStringLiteral("attempt to write a readonly database")
                                       : QStringLiteral("The folder %1 is not writable").arg(folder)));
        return false;
    }
    // Failing to read the schema is a damaged file (or no database at all),
    // never a new one: the new-library road would write into it.
    ZRError readError;
    const std::optional<QList<QVariantMap>> tables
        = executeQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), {}, &readError);
    if (!tables) {
        setOpeningError(error, ZRDatabaseErrorUnreadable, QStringLiteral("its schema cannot be read"), readError);
        return false;
    }
    *isNewFile = tables->isEmpty();
    if (!*isNewFile || !fileExisted || emptyFileAllowed)
        return true;
    return mayMakeLibraryInEmptyFile(error);
}

bool ZRSimpleLibraryStoreCoordinator::mayMakeLibraryInEmptyFile(ZRError* error)
{
    // A file that was there and holds nothing (cut to zero length, say) may
    // be a library whose content went missing; making it a new library would
    // give it a new identity that sync then spreads. Only the user may.
    if (m_makesLibraryInEmptyFile.load())
        return true;
    EmptyLibraryFileHandler handler;
    {
        const std::lock_guard lock(emptyFileHook().mutex);
        handler = emptyFileHook().handler;
    }
    if (handler && handler(databasePath()))
        return true;
    setOpeningError(error, ZRDatabaseErrorEmptyFile,
        QStringLiteral("the file holds no library, and it was not made into a new one"),
        ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorUnexpectedResult,
            QStringLiteral("The file has no tables")));
    return false;
}

bool ZRSimpleLibraryStoreCoordinator::mayOpenSchemaVersion(std::optional<quint64> version, ZRError* error)
{
    if (!version || *version < newerProgramSchemaVersion)
        return true;
    const quint64 newestKnown = newerProgramSchemaVersion - 1;
    ZRError failure(ZRDatabaseErrorDomain, ZRDatabaseErrorNewerSchema,
        QStringLiteral("This library was made by a newer version of Tomely: its schema version is %1, and this "
                       "version of Tomely reads schema versions up to %2. Please update Tomely to open it.")
            .arg(*version)
            .arg(newestKnown));
    failure.setFailureReason(
        QStringLiteral("The library's schema version %1 is newer than %2.").arg(*version).arg(newestKnown));
    failure.setUserInfoValue(ZRFilePathErrorKey, databasePath());
    ZRLogError(QStringLiteral("Not opening the library database file at %1: %2")
                   .arg(databasePath(), failure.localizedDescription()));
    zrSetError(error, failure);
    // Whoever offers to update the program hears of it too.
    ZRNotificationCenter::defaultCenter().post(ZRApplicationShouldBeUpdatedNotification,
        ZRObjectReference::variant(std::static_pointer_cast<ZRPersistentStoreCoordinator>(shared_from_this())),
        QVariantMap{{ZRLocalizedDescriptionKey,
            QStringLiteral("This library has been opened with a more recent version of Tomely. Please update the "
                           "app to the most recent version also on this device.")}});
    return false;
}

bool ZRSimpleLibraryStoreCoordinator::openDatabaseWithError(ZRError* error)
{
    m_isOpening = true;

    if (databasePath().isEmpty()) {
        const QString directory = databaseDirectory();
        ZRLogInfo(QStringLiteral("Database path: %1, directory: %2").arg(databasePath(), directory));
        if (!validDatabaseDirectoryPermissionsAtPath(directory, error))
            return failOpening();
        setDatabasePath(QDir(directory).filePath(databaseFilename()));
    }
    clearMetadataCache();
    ZRLogInfo(QStringLiteral("Opening database at path %1").arg(databasePath()));

    // Known before SQLite opens the file, which makes it when it is missing.
    const QFileInfo file(databasePath());
    const bool fileExisted = file.exists();
    std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (database) {
        // Taken back after a merge: the file may have been replaced meanwhile.
        if (isSuspended() && database->isOpen()) {
            sqlite3* const oldHandle = database->databaseHandle();
            database->close();
            unregisterHandle(oldHandle);
        }
        database->setReadsSuspended(false);
        database->setWritesSuspended(false);
        if (isSuspended())
            resume();
    } else {
        database = ZRSQLiteDatabase::create(databasePath(), shared_from_this());
        setDb(database);
        database->setReadsSuspended(true);
        database->setWritesSuspended(true);
    }

    if (database->isOpen()) {
        m_isOpening = false;
        return true;
    }

    // Asked before SQLite sees the file: setting the journal mode would
    // already write a header into it. A log beside it may hold what was
    // never copied into the file, so then the tables decide.
    bool emptyFileAllowed = false;
    if (fileExisted && file.size() == 0 && QFileInfo(databasePath() + QStringLiteral("-wal")).size() == 0) {
        if (!mayMakeLibraryInEmptyFile(error))
            return failOpening();
        emptyFileAllowed = true;
    }

    if (fileExisted && !emptyFileAllowed && !mayOpenSchemaVersion(storedSchemaVersion(databasePath()), error))
        return failOpening();

    if (!database->openUsingJournalMode(journalMode())) {
        const QString message
            = QStringLiteral("Trouble when opening the library database file at %1. Make sure the path is valid.")
                  .arg(databasePath());
        ZRLogSystem(message);
        zrSetError(error, ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorCannotOpen, message));
        return failOpening();
    }

    bool newFile = false;
    if (!checkOpenedFile(fileExisted, emptyFileAllowed, &newFile, error)) {
        // Not opened as a library: nothing may write through this connection.
        database->close();
        return failOpening();
    }

    registerHandle(
        database->databaseHandle(), std::static_pointer_cast<ZRSimpleLibraryStoreCoordinator>(shared_from_this()));
    database->setReadsSuspended(false);
    database->setWritesSuspended(false);
    clearMetadataCache();

    if (!isSuspended()) {
        if (newFile) {
            if (!openNewDatabase(error))
                return failOpening();
        } else {
            setOpenDBQueueSuspended(false);
        }
    } else {
        // Tables of a new file are made only while the coordinator runs.
        newFile = false;
    }

    if (!newFile) {
        if (!insertFunctions()) {
            setOpeningError(
                error, ZRDatabaseErrorSetupFailed, QStringLiteral("its SQL functions cannot be registered"));
            return failOpening();
        }
        if (isSuspended())
            resume();
        ZRLogInfo(QStringLiteral("The database is now open:%1 (tables:%2)")
                      .arg(databasePath())
                      .arg(database->tables().size()));
        ZRLogInfo(QStringLiteral("SQLite version:%1").arg(ZRSQLiteDatabase::sqliteVersion()));
        // Read again through the store, in case the first reading failed.
        if (!mayOpenSchemaVersion(schemaVersion(), error)) {
            sqlite3* const handle = database->databaseHandle();
            database->close();
            unregisterHandle(handle);
            return failOpening();
        }
        if (migrateUponOpen() && !migrateDatabaseToCurrentVersionForced(false)) {
            setOpeningError(error, ZRDatabaseErrorSetupFailed, QStringLiteral("it cannot be migrated"));
            return failOpening();
        }
        ZRError readError;
        if (!refreshGlobalID(&readError)) {
            setOpeningError(error, ZRDatabaseErrorUnreadable, QStringLiteral("its settings cannot be read"), readError);
            return failOpening();
        }
        if (!refreshName()) {
            setOpeningError(error, ZRDatabaseErrorUnreadable, QStringLiteral("its settings cannot be read"));
            return failOpening();
        }
        readLocalID();
        if (insertsTriggers())
            prepareForTriggerInsertion();
        m_transactionLoggingEnabled = isTransactionLoggingEnabled();
    }

    runStartupPragmas();

    recordOpening();

    if (hasDuplicateLibraryIdentifier(error))
        return failOpening();

    ZRNotificationCenter::defaultCenter().post(ZRLibraryDatabaseOpenedNotification,
        ZRObjectReference::variant(std::static_pointer_cast<ZRPersistentStoreCoordinator>(shared_from_this())));
    m_isOpening = false;
    return true;
}

bool ZRSimpleLibraryStoreCoordinator::openNewDatabase(ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    ZRLogInfo(QStringLiteral("The database is now open:%1 (tables:%2)").arg(databasePath()).arg(0));
    ZRLogInfo(QStringLiteral("SQLite version:%1").arg(ZRSQLiteDatabase::sqliteVersion()));
    // Only a matter of speed: a library works with any page size.
    if (!database->setPageSize(ZRSQLiteDatabase::systemPageSize()))
        ZRLogWarning(QStringLiteral("The page size of the new library %1 was not set").arg(databasePath()));
    if (!insertFunctions()) {
        setOpeningError(error, ZRDatabaseErrorSetupFailed, QStringLiteral("its SQL functions cannot be registered"));
        return false;
    }

    bool created = false;
    const bool committed = transaction([&] {
        created = createTablesAndIndices();
        if (!created)
            return false;
        preloadCollections();
        preloadKeywords();
        return true;
    });
    // A library missing some of its tables would fail later in ways far harder
    // to tell apart.
    if (!created || !committed) {
        setOpeningError(
            error, ZRDatabaseErrorSetupFailed, QStringLiteral("the tables of the new library cannot be made"));
        return false;
    }
    dataModel();

    if (migrateUponOpen() && !migrateDatabaseToCurrentVersionForced(true)) {
        setOpeningError(error, ZRDatabaseErrorSetupFailed, QStringLiteral("the new library cannot be migrated"));
        return false;
    }
    // Without its migrations a new file keeps the entity model's older
    // layout, which the default content (written for the current one) does
    // not fit; such a file is made on purpose, to stand for an old library.
    if (!initializeDatabase() && migrateUponOpen()) {
        setOpeningError(error, ZRDatabaseErrorSetupFailed,
            QStringLiteral("the default content of the new library cannot be written"));
        return false;
    }
    readLocalID();
    if (insertsTriggers())
        prepareForTriggerInsertion();
    m_transactionLoggingEnabled = isTransactionLoggingEnabled();
    // Work waiting for the open database starts once the new library is
    // complete.
    setOpenDBQueueSuspended(false);
    return true;
}

bool ZRSimpleLibraryStoreCoordinator::initializeDatabase()
{
    // A refused write inside marks the transaction to be rolled back, so the
    // commit tells whether all of the default metadata is stored.
    const bool metadataWritten = transaction([this] {
        createDefaultMetadata();
        return true;
    });
    const bool contentWritten = transaction([this] { return preloadContentIntoDatabase(); });
    return metadataWritten && contentWritten;
}

bool ZRSimpleLibraryStoreCoordinator::runStartupPragmas()
{
    // The capture triggers call SQL functions, and SQLite treats a statement
    // that calls a function inside a trigger as one that may fail half way: so
    // every write inside a transaction keeps a statement journal of the pages
    // it touches. With temporary files as the store, that journal is kept in
    // memory in one piece up to the size SQLite is configured with (see
    // ZRSQLiteDatabase) and goes to a file only beyond it; with memory as the
    // store it is kept in kilobyte pieces, one allocation each, whatever its
    // size. Should SQLite have started before it could be configured, its
    // journals would reach files at 64 KiB already: memory stays the store.
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    return database
        && database->executeSQL(ZRSQLiteDatabase::keepsStatementJournalsInMemory()
                ? QStringLiteral("PRAGMA temp_store = FILE")
                : QStringLiteral("PRAGMA temp_store = MEMORY"));
}

QString ZRSimpleLibraryStoreCoordinator::readLocalID()
{
    const QString identifier = localID();
    const std::lock_guard lock(m_libraryStateLock);
    m_deviceID = identifier;
    return identifier;
}

QString ZRSimpleLibraryStoreCoordinator::cachedLocalID() const
{
    const std::lock_guard lock(m_libraryStateLock);
    return m_deviceID;
}

void ZRSimpleLibraryStoreCoordinator::recordOpening()
{
    // Only the library application keeps these; the companion opens the same
    // library and must leave them alone.
    const std::shared_ptr<const ZRBundle> main = ZRBundle::mainBundle();
    if (!main->bundleIdentifier().startsWith(ZRTomelyBundleIdentifier))
        return;
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    const QString version = main->bundleVersionString();
    const QString lastBuild = defaults->stringForKey(lastBuildDefaultsKey);
    if (lastBuild.isEmpty() || zr::isNewerVersionThan(version, lastBuild))
        defaults->setString(version, lastBuildDefaultsKey);
    defaults->setString(QString::asprintf("%f", QDateTime::currentMSecsSinceEpoch() / 1000.0), lastOpenedDefaultsKey);
    defaults->synchronize();
}

bool ZRSimpleLibraryStoreCoordinator::hasDuplicateLibraryIdentifier(ZRError* error)
{
    QSet<QString> seen;
    for (const QVariant& value : metadataValuesWithKeyPrefix(libraryIdentifierKeyPrefix)) {
        if (!value.isValid())
            continue;
        const QString identifier = value.toString();
        if (!seen.contains(identifier)) {
            seen.insert(identifier);
            continue;
        }
        zrSetError(error,
            ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorDuplicateLibraryIdentifier,
                QStringLiteral("Trouble when opening the library database file at \n%1.              \n\n"
                               "Unexpected identifier %2.\n")
                    .arg(databasePath(), identifier)));
        return true;
    }
    return false;
}

// --- Closing

bool ZRSimpleLibraryStoreCoordinator::closeDatabase()
{
    if (m_isClosing.exchange(true)) {
        ZRLogSystem(QStringLiteral("ERROR! Already trying to close."));
        return false;
    }
    {
        const std::lock_guard lock(m_libraryStateLock);
        m_deviceID.clear();
    }
    forgetLocalID();
    clearMetadataCache();
    for (const std::shared_ptr<ZRManagedObjectsController>& controller : controllers())
        controller->resetObjectContext();
    m_isClosing = false;

    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    sqlite3* const handle = database ? database->databaseHandle() : nullptr;
    const bool closed = ZRPersistentStoreCoordinator::closeDatabase();
    // The handle is gone either way (the base class drops the connection), and
    // SQLite may hand its address to the next connection.
    if (handle)
        unregisterHandle(handle);
    return closed;
}

// --- Announcements

void ZRSimpleLibraryStoreCoordinator::didCommitTransaction()
{
    if (const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate> owner = delegate())
        owner->didCommitTransaction(*this);
    ZRNotificationCenter::defaultCenter().post(ZRLibraryDatabaseChangedNotification);
}

// --- Deferred object writes

QStringList ZRSimpleLibraryStoreCoordinator::replayableEntities()
{
    static const QStringList entities{QStringLiteral("Annotation"), QStringLiteral("Author"),
        QStringLiteral("Publication"), QStringLiteral("PDF"), QStringLiteral("Collection"), QStringLiteral("Keyword")};
    return entities;
}

void ZRSimpleLibraryStoreCoordinator::processDeferredObjectWrites()
{
    const QHash<QString, std::shared_ptr<ZRManagedObjectsController>> existing = controllers();
    for (const QString& entity : replayableEntities()) {
        const ZRManagedObjectClass* const objectClass = ZRManagedObject::classForEntity(entity);
        if (!objectClass)
            continue;
        if (const std::shared_ptr<ZRManagedObjectsController> controller
            = existing.value(objectClass->managedObjectsController()))
            controller->processDeferredWrites();
    }
}
