// Bringing a machine to a working library: the start-up decision, a new
// library, this machine attached to an existing shared library, and the folder
// tree with its permissions.

#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The backup and analytics folders sit directly under the local root; hostSeparator divides the
// host id from the local id in a root's name. initializeNewLibrary tests for the host id plus this
// separator, so making roots and recognising them depend on the same text.
const QString creationBackupFolderName = QStringLiteral("Backup");
const QString creationAnalyticsFolderName = QStringLiteral(".stats");
const QString hostSeparator = QStringLiteral("__");

// mkdir applies the process umask to this mode, while chmod does not. With umask 077 a new folder
// gets 0700, and sanitizePermissionsForDirectory leaves it so because the owner has all three
// rights.
constexpr mode_t folderMode = 0755;

ZRError managerError(qint64 code, const QString& description)
{
    return ZRError(ZRLibraryManagerErrorDomain, code, description);
}

// An empty folder stays empty instead of becoming a path relative to the working directory, so
// callers can chain joins and test just the final result.
QString joined(const QString& folder, const QString& component)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(component);
}

// The library database of a local root.
QString localDatabaseOfRoot(const QString& root)
{
    return joined(joined(root, ZRLocalLibraryFilename), ZRDBFilename);
}

// Turns a path into the byte form the POSIX calls take. The result owns its bytes: a pointer taken
// from a temporary lasts until the end of that full expression, which is why callers that need the
// name twice keep it in a variable.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Makes the folder and its missing ancestors, each with the folder mode.
bool makePath(const QString& path, ZRError* error)
{
    // An absolute path without "." or ".." parts lets the walk below climb one real folder at a
    // time and end at the file system's root.
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString existing = cleaned;
    // Climbs to the nearest existing ancestor and prepends each missing folder, so the list runs
    // from the outermost inwards. For /a/b/c with only /a present it becomes /a/b, /a/b/c, the
    // order mkdir needs.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        // The root is its own parent; without this stop the loop would not end when even the root
        // does not seem to exist.
        if (parent == existing)
            break;
        existing = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST counts as success because another process may have made the folder since the walk
        // above. Folders made before a failure are left in place.
        if (::mkdir(encoded(folder).constData(), folderMode) != 0 && errno != EEXIST) {
            zrSetError(
                error, zr::detail::posixError(errno, QStringLiteral("Could not create the folder %1").arg(folder)));
            return false;
        }
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------ permissions and folders

bool ZRLibraryManager::validatePermissionsForDirectory(const QString& path, ZRError* error)
{
    // Asks the system about the current user's effective chance of use rather than reading mode
    // bits, so ownership and groups count. Write is tested first: for an ordinary owner, mode 0500
    // gives the "not writable" error and mode 0600 passes that test but gives "not browsable". An
    // empty path is reported as not writable.
    const QByteArray name = encoded(path);
    if (path.isEmpty() || ::access(name.constData(), W_OK) != 0) {
        zrSetError(error,
            managerError(ZRLibraryManagerErrorDirectoryNotWritable,
                QStringLiteral("Directory %1 not writable by user").arg(path)));
        return false;
    }
    if (::access(name.constData(), X_OK) != 0) {
        zrSetError(error,
            managerError(ZRLibraryManagerErrorDirectoryNotBrowsable,
                QStringLiteral("Directory %1 not browsable by user").arg(path)));
        return false;
    }
    return true;
}

bool ZRLibraryManager::sanitizePermissionsForDirectory(const QString& path, ZRError* error)
{
    const QByteArray name = encoded(path);
    struct stat attributes { };
    // When stat fails the mode becomes 0, which sends the call on to chmod; its errno then
    // supplies the error to report, for example for a path that does not exist.
    const mode_t mode = ::stat(name.constData(), &attributes) == 0 ? attributes.st_mode : 0;
    // Only the owner's three bits decide. 0755 and 0700 both pass unchanged, while 0555 masks to
    // 0500 and is changed to 0755.
    if ((mode & S_IRWXU) == S_IRWXU)
        return true;
    if (::chmod(name.constData(), folderMode) != 0) {
        // The error is built straight after chmod, before logging or another call can overwrite
        // errno.
        const ZRError failure
            = zr::detail::posixError(errno, QStringLiteral("Could not change the permissions of %1").arg(path));
        zrSetError(error, failure);
        ZRLogError(QStringLiteral("Could not set permissions for library directory at path:%1\nError:%2")
                       .arg(path, failure.debugDescription()));
        return false;
    }
    return true;
}

bool ZRLibraryManager::createSubdirectory(const QString& name, const QString& parent, ZRError* error)
{
    // An exception rather than an error result: callers that build a parent path from a stored
    // location must make sure it is not empty, or be ready for the throw.
    if (parent.isEmpty())
        throw ZRNoDirectoryGivenException();

    if (QFileInfo::exists(parent)) {
        // The validation error is kept local because a successful repair makes it irrelevant; just
        // a failed repair reaches the caller. A YES from the repair speaks for the owner's bits
        // alone, so a folder of another user can pass here and the steps on the child below then
        // decide.
        ZRError validation;
        if (!validatePermissionsForDirectory(parent, &validation)) {
            ZRLogSystem(QStringLiteral("Permissions to directory %1 were not valid: %2\nAttempting to sanitize "
                                       "permissions.")
                            .arg(parent, validation.localizedDescription()));
            if (!sanitizePermissionsForDirectory(parent, error))
                return false;
        }
    } else {
        // The new parent is sanitized as well, since an unusual umask may have taken owner bits
        // from the mode given to mkdir.
        if (!makePath(parent, error))
            return false;
        if (!sanitizePermissionsForDirectory(parent, error))
            return false;
    }

    const QString child = QDir(parent).filePath(name);
    // Makes the call repeatable: on a later run an existing child is neither recreated nor has its
    // mode changed.
    if (QFileInfo::exists(child))
        return validatePermissionsForDirectory(child, error);
    if (::mkdir(encoded(child).constData(), folderMode) != 0) {
        zrSetError(error, zr::detail::posixError(errno, QStringLiteral("Could not create the folder %1").arg(child)));
        return false;
    }
    // With umask 0277, for example, mkdir leaves 0500; the owner lacks write, so chmod sets the
    // full 0755.
    return sanitizePermissionsForDirectory(child, error);
}

bool ZRLibraryManager::createDirectoriesWithError(ZRError* error)
{
    // The shared part runs first and a failure there skips the local part, so no local folders are
    // made while no shared folder is stored.
    return createSharedDirectoriesWithError(error) && createLocalDirectoriesWithError(error);
}

bool ZRLibraryManager::createSharedDirectoriesWithError(ZRError* error)
{
    const QString shared = sharedLibraryDBDirectory();
    // Without a stored shared folder there is no library to make folders for.
    if (shared.isEmpty()) {
        zrSetError(error, managerError(ZRLibraryManagerErrorLibraryMissing, QStringLiteral("Library is missing")));
        return false;
    }
    if (!createSubdirectory(ZRStylesDirectoryName, shared, error))
        return false;
    // Saved once the folder has proved usable. initializeNewLibrary resolves this bookmark when
    // the stored path no longer exists, so it has to follow the folder each time this succeeds.
    setLibraryBookmarkWithURL(QUrl::fromLocalFile(shared));
    return true;
}

bool ZRLibraryManager::createLocalDirectoriesWithError(ZRError* error)
{
    // The local root must be stored before this method runs, because most of the table hangs on
    // it. Neither the root nor the styles folder has a row of its own: createSubdirectory makes a
    // missing parent together with its first child.
    const QString root = localLibraryRootDirectory();
    const QString styles = stylesDirectory();
    const struct {
        QString parent;
        QString name;
    } steps[] = {
        {root, ZRSupportDirectoryName},
        {root, ZROCRDirectoryName},
        {root, ZRSpotlightDirectoryName},
        {root, ZRDownloadsDirectoryName},
        {root, creationBackupFolderName},
        {applicationSupportTomelyRootDirectory(), ZRSyncSessionDirectoryName},
        {root, ZRThumbnailsDirectoryName},
        {root, ZRIconsDirectoryName},
        {root, ZRImagesDirectoryName},
        {root, ZRLocalLibraryFilename},
        {storedLocalLibraryRootDirectory(), ZRDefaultWatchedDirectoryName},
        {styles, ZRStylesDefaultDirectoryName},
        {styles, ZRStylesAdditionalDirectoryName},
        {styles, ZRStylesLocalesDirectoryName},
        {root, creationAnalyticsFolderName},
    };
    // The rows run in order and each is repeatable, so calling again after a failure passes over
    // the folders already made and continues from there.
    for (const auto& step : steps) {
        if (!createSubdirectory(step.name, step.parent, error)) {
            // Logged separately because the local database lies inside this folder; without it no
            // local database can be made.
            if (step.name == ZRLocalLibraryFilename && step.parent == root)
                ZRLogSystem(QStringLiteral("Failed in creating the local library wrapper."));
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ validity

bool ZRLibraryManager::libraryWithValidDatabaseExistsInDirectory(const QString& folder, bool isShared, ZRError* error)
{
    // An empty folder is answered without filling in the error, so callers cannot rely on an error
    // being set with each NO.
    if (folder.isEmpty())
        return false;
    ZRError lookupError;
    // A shared folder is searched directly, a local root one level down in its library package.
    const QString databasePath = databasePathAtLibraryPath(
        isShared ? folder : joined(folder, ZRLocalLibraryFilename), error ? &lookupError : nullptr);
    if (databasePath.isEmpty()) {
        zrSetError(error, lookupError);
        return false;
    }
    if (!QFileInfo::exists(databasePath)) {
        zrSetError(error,
            managerError(ZRLibraryManagerErrorNoDatabase,
                QStringLiteral("Database file at path '%1' could not be found.").arg(databasePath)));
        return false;
    }
    // SQLite accepts a zero-byte file as a new, empty database, so a file's existence alone does
    // not prove that it holds a library.
    if (zr::fileSizeAtPath(databasePath) == 0) {
        zrSetError(error,
            managerError(ZRLibraryManagerErrorEmptyDatabase,
                QStringLiteral("Database file at path '%1' is empty.").arg(databasePath)));
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ start-up

void ZRLibraryManager::initializeNewLibrary(bool createNew, const InitializationHandler& handler)
{
    // The handler is optional and calling an empty std::function throws, so results are reported
    // through this guard. Capturing by reference is enough because it is used before the method
    // returns.
    const auto finish = [&handler](const ZRError& error) {
        if (handler)
            handler(error);
    };
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    const QString host = hostID();

    // The facts about both sides are gathered first and the decision is taken at the end from
    // localValid, sharedExists and sharedValid. The error of this local check is not needed, since
    // an unusable local library is a normal case here.
    const QString root = localLibraryRootDirectory();
    bool localValid = libraryWithValidDatabaseExistsInDirectory(root, false);

    QString shared = sharedLibraryDBDirectory();
    bool sharedExists = !shared.isEmpty() && QFileInfo::exists(shared);
    if (!sharedExists) {
        // Moved or renamed while the application was not running.
        const QUrl found = URLFromLibraryBookmark();
        // The bookmark's target must be a folder; otherwise sharedExists stays false and the end
        // of the method reports the library as moved or missing.
        if (!found.isEmpty() && QFileInfo(found.toLocalFile()).isDir()) {
            shared = found.toLocalFile();
            const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
            // The new place is stored and synchronized before the later steps, such as
            // currentSharedLibraryDBPath(), which take no path and look the location up
            // themselves.
            defaults->setString(shared, ZRUserDefaultsFullSharedLocationKey);
            defaults->setBool(true, ZRUserDefaultsSharedLibraryLocationChanged);
            defaults->synchronize();
            sharedExists = true;
        }
    }

    const QString localDatabase = localDatabaseOfRoot(root);
    // The open library's coordinator goes along so that this read does not overlap one of its
    // transactions.
    const std::optional<QVariantMap> localProperties = localDatabase.isEmpty()
        ? std::nullopt
        : libraryDatabasePropertiesAtPath(localDatabase, {}, {}, false, library);
    // Empty both when the properties cannot be read and when they hold no id; createNew below
    // treats the two alike.
    const QString localGlobalID = localProperties ? localProperties->value(ZRLibraryGlobalIDKey).toString() : QString();

    bool sharedValid = false;
    if (sharedExists) {
        ZRError sharedError;
        sharedValid = libraryWithValidDatabaseExistsInDirectory(shared, true, &sharedError);
        // Only an empty shared database ends the start-up here. Other failures, such as a missing
        // database file, just leave sharedValid false and go on to the decision.
        if (sharedError.domain() == ZRLibraryManagerErrorDomain
            && sharedError.code() == ZRLibraryManagerErrorEmptyDatabase && handler) {
            finish(sharedError);
            return;
        }
    }

    const QString sharedDatabase = currentSharedLibraryDBPath();
    const std::optional<QVariantMap> sharedProperties = sharedDatabase.isEmpty()
        ? std::nullopt
        : libraryDatabasePropertiesAtPath(sharedDatabase, {}, {}, false, library);
    QString sharedGlobalID = sharedProperties ? sharedProperties->value(ZRLibraryGlobalIDKey).toString() : QString();
    if (sharedValid && sharedGlobalID.isEmpty()) {
        // globalID() may stamp a new id on a shared database that has none. Attaching this machine
        // needs an id to look up its local root by, so a database that still has none counts as
        // not valid.
        sharedGlobalID = globalID();
        if (sharedGlobalID.isEmpty())
            sharedValid = false;
        else
            ZRLogSystem(QStringLiteral("Set library global ID to %1").arg(sharedGlobalID));
    }

    // A local root belongs to the machine whose host id it is named after.
    if (localValid && !localDatabase.contains(host + hostSeparator, Qt::CaseInsensitive)) {
        ZRLogSystem(QStringLiteral("Local library path was not found for this host. Will attempt to create new from "
                                   "shared DB."));
        localValid = false;
    }

    // Placed before the moved and missing checks, as a new library may be wanted precisely when
    // those would fail.
    if (createNew) {
        const QString name = host + hostSeparator + ZRLibraryMetadataStore::newLocalID();
        // A local database with a readable global id keeps its current root; otherwise a fresh
        // root is stored. This must precede createDirectoriesWithError, which makes its folders
        // under the stored root.
        if (localGlobalID.isEmpty())
            setLocalLibraryRootDirectory(joined(localLibraryDataDirectory(), name));
        ZRError error;
        createDirectoriesWithError(&error);
        finish(error);
        return;
    }

    // A usable local copy shows that the library existed here, hence "moved"; without one it is
    // reported as missing.
    if (!sharedExists && localValid) {
        finish(managerError(ZRLibraryManagerErrorLibraryMoved, QStringLiteral("Library has been moved or removed")));
    } else if (!sharedExists) {
        finish(managerError(ZRLibraryManagerErrorLibraryMissing, QStringLiteral("Library is missing")));
    } else if (sharedValid && !localValid) {
        ZRError error;
        setupLocalLibraryRootForSharedRootWithGlobalID(sharedGlobalID, &error);
        finish(error);
    } else {
        // Covers the remaining cases in which the shared folder exists, including one where its
        // database is not valid; they finish with a null error.
        ensureCorrectLibraryStructureAtPath(shared);
        finish(ZRError());
    }
}

// ------------------------------------------------------------------ attaching this machine

bool ZRLibraryManager::setupLocalLibraryRootForSharedRootWithGlobalID(const QString& globalID, ZRError* error)
{
    const QString host = hostID();
    // Refreshed first so that the look-up sees the local roots now on disk. An unknown id or host
    // yields an empty string from the nested maps, which leads on to making a new root.
    refreshAvailableLocalLibraryDatabasePaths();
    const QString known = availableLocalLibraryDatabasePathsByGlobalID().value(globalID).value(host);
    if (!known.isEmpty()) {
        setLocalLibraryRootDirectory(known);
        return true;
    }

    const QString localID = ZRLibraryMetadataStore::newLocalID();
    const QString dataFolder = localLibraryDataDirectory();
    // Unique among the local roots themselves: a name already taken there
    // would put this library into another library's folder.
    const QString root = joined(dataFolder, zr::uniqueFilename(host + hostSeparator + localID, dataFolder));
    // Stored before the folders are made because createLocalDirectoriesWithError reads the root
    // back from there. A failure further on leaves this root stored.
    setLocalLibraryRootDirectory(root);

    if (!createLocalDirectoriesWithError(error))
        return false;

    // A brand-new library has no shared database yet.
    // globalIDForNewLocalLibraryWithSharedLibraryDirectory then relies on the path below: the root
    // and its folders are ready, and it makes the database itself.
    const QString sharedDatabase = currentSharedLibraryDBPath();
    if (!sharedDatabase.isEmpty() && QFileInfo::exists(sharedDatabase))
        return createLocalLibraryDatabaseWithFileAtPath(sharedDatabase, localID, error);

    ZRLogInfo(QStringLiteral("Shared library DB not found from '%1' ==> will not replace local with shared.")
                  .arg(sharedDatabase));
    setLocalLibraryRootDirectory(root);
    return true;
}

bool ZRLibraryManager::createLocalLibraryDatabaseWithFileAtPath(
    const QString& sourcePath, const QString& localID, ZRError* error)
{
    ZRLogWarning(QStringLiteral("Creating new local library from shared DB at\n%1").arg(sourcePath));
    // Guards an existing local database against being replaced. The check is made only when a
    // library coordinator is set; the underscored method below overwrites without asking.
    if (persistentLibraryStoreCoordinator()) {
        const QString existing = localLibraryDBPath();
        if (!existing.isEmpty() && QFileInfo::exists(existing)) {
            zrSetError(error,
                managerError(ZRLibraryManagerErrorLibraryExists,
                    QStringLiteral("Could not create a library, as one already exists at %1").arg(existing)));
            return false;
        }
    }
    return _createLocalLibraryDatabaseWithFileAtPath(sourcePath, localID, error);
}

bool ZRLibraryManager::_createLocalLibraryDatabaseWithFileAtPath(
    const QString& sourcePath, const QString& localID, ZRError* error)
{
    const QString destination = defaultLocalLibraryDBPath();
    ZRLogWarning(QStringLiteral("Replacing local at \n%1\nwith\n%2").arg(destination, sourcePath));
    // A write-ahead log left beside the destination would be replayed into the
    // copy.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(destination + QLatin1String(suffix));
    // The copy still carries the creator id of the shared database, so it is stamped at once;
    // until then it does not count as this machine's own.
    if (!zr::copyOrOverwriteItemAtPath(sourcePath, destination, error))
        return false;
    return updateLocalLibraryDatabaseWithFileAtPath(destination, localID, error);
}

bool ZRLibraryManager::updateLocalLibraryDatabaseWithFileAtPath(
    const QString& path, const QString& localID, ZRError* error)
{
    if (localID.isEmpty()) {
        zrSetError(error,
            managerError(ZRLibraryManagerErrorEmptyLocalID, QStringLiteral("nil or empty string provided as localID")));
        return false;
    }
    // A coordinator of its own: the shared library coordinator may have
    // another library open.
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store
        = ZRSimpleLibraryStoreCoordinator::create(nullptr, path);
    ZRError openError;
    if (!store->openDatabaseWithError(&openError)) {
        zrSetError(error, openError);
        return false;
    }
    ZRError updateError;
    // The id is bound as a parameter rather than put into the text, so quotes in it cannot change
    // the statement.
    const bool updated = store->executeSQL(
        QStringLiteral("UPDATE LocalMetadata SET value=? WHERE key='db_creator_id';"), {localID}, &updateError);
    // Both refreshes need the open database and run only after the creator id was written, so a
    // failed update gets no new revision.
    if (updated) {
        store->refreshLocalID();
        store->refreshRevisionID(true, true);
    }
    // Closed on success and failure alike before the result is reported, so the private
    // coordinator does not keep the file open.
    store->closeDatabase();
    if (!updated)
        zrSetError(error, updateError);
    return updated;
}

// ------------------------------------------------------------------ a brand-new library

QString ZRLibraryManager::globalIDForNewLocalLibraryWithSharedLibraryDirectory(
    const QString& sharedFolder, ZRError* error)
{
    ZRError lookupError;
    // Here an empty path is the wanted answer: a folder that already has a database belongs to a
    // library and is refused before anything is written.
    const QString existing = databasePathAtLibraryPath(sharedFolder, &lookupError);
    if (!existing.isEmpty()) {
        const QString text
            = QStringLiteral("Library at %1 database already has a database at %2").arg(sharedFolder, existing);
        ZRLogSystem(QStringLiteral("ERROR: %1").arg(text));
        zrSetError(error, managerError(ZRLibraryManagerErrorLibraryExists, text));
        return {};
    }

    // Takes no folder and works on the stored shared folder, while the manifest below goes to
    // sharedFolder. The two must be the same, or the styles and the manifest would end up in
    // different places.
    if (!createSharedDirectoriesWithError(error))
        return {};

    const QString identifier = ZRLibraryMetadataStore::newGlobalID();
    // QSaveFile writes to a temporary file and puts it in place at commit, so a reader of the
    // shared folder does not meet a half-written manifest. A failure is logged without stopping,
    // and the same id is written to the database further down.
    QSaveFile manifest(QDir(sharedFolder).filePath(ZRLibraryManifestJSONFilename));
    const QByteArray json
        = QJsonDocument(QJsonObject{{ZRLibraryGlobalIDKey, identifier}}).toJson(QJsonDocument::Indented);
    if (!manifest.open(QIODevice::WriteOnly) || manifest.write(json) != json.size() || !manifest.commit())
        ZRLogError(QStringLiteral("Unable to write global ID to json manifest (%1)").arg(manifest.errorString()));

    // Must come before the placeholder, since it stores the local root and makes the library
    // package in which the database file lies.
    if (!setupLocalLibraryRootForSharedRootWithGlobalID(identifier, error))
        return {};

    const QString placeholder = localDatabaseOfRoot(localLibraryRootDirectory());
    QFile file(placeholder);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        zrSetError(error,
            managerError(ZRLibraryManagerErrorPlaceholderNotCreated,
                QStringLiteral("Failed to create local library database placeholder")));
    file.close();

    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store
        = ZRSimpleLibraryStoreCoordinator::create(nullptr, placeholder);
    // The placeholder has no bytes, and this setting lets opening build a library in it; it
    // therefore has to be set before the open.
    store->setMakesLibraryInEmptyFile(true);
    ZRError openError;
    if (!store->openDatabaseWithError(&openError)) {
        zrSetError(error, openError);
        return {};
    }
    // The same id as in the manifest, so that the database and the shared folder name one library.
    // It is written while the database is still open.
    store->setGlobalID(identifier);
    store->closeDatabase();
    return identifier;
}
