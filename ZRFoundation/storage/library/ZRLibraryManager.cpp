/*
 * Keeps one library's databases, folders and identity in step, and holds the manager the process
 * shares. Opening, closing and resetting walk the same four store coordinators in a fixed order.
 * Deleting a library or giving it a new local id first closes those databases, then pauses
 * registered background services, changes files and stored paths, and opens everything again;
 * deletion does that last part on a global queue. Services join in through hooks kept in a
 * process-wide registry, so this code needs no knowledge of them. The global id is cached under
 * the state lock and forgotten when the shared folder changes.
 */
#include "ZRFoundation/storage/library/ZRLibraryManager.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/ClassRegistry.h"
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/regex/ZRRegex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// deleteLibrary() resets the object contexts of this class's registered subclasses, minus the two
// families named below.
const QString managedObjectsControllerClassName = QStringLiteral("ZRManagedObjectsController");
// Their controllers belong to the local databases, which are not replaced.
const QString publicationStylesControllerClassName = QStringLiteral("ZRPublicationStylesController");
const QString queueControllerClassName = QStringLiteral("ZRQueueController");

// The once flag guards only the first creation. The mutex guards the pointer itself, which
// makeDefault() can replace while other threads read it.
struct ManagerSlot {
    std::mutex mutex;
    std::once_flag once;
    std::shared_ptr<ZRLibraryManager> manager;
};

// A function-local static is built on first use and its initialisation is thread-safe, so the slot
// also works for code that runs during static initialisation.
ManagerSlot& managerSlot()
{
    static ManagerSlot slot;
    return slot;
}

// Hooks by service, with at most one set for each. Access goes through the mutex, as services may
// register from different threads.
struct ServiceRegistry {
    std::mutex mutex;
    std::map<ZRLibraryManager::Service, ZRLibraryManager::ServiceHooks> hooks;
};

ServiceRegistry& serviceRegistry()
{
    static ServiceRegistry registry;
    return registry;
}

// Answers a copy, so the caller runs the hook after the lock is released and a hook may itself
// register or unregister a service without a deadlock. An unknown service gets empty hooks, which
// callers treat as nothing to do.
ZRLibraryManager::ServiceHooks hooksOf(ZRLibraryManager::Service service)
{
    ServiceRegistry& registry = serviceRegistry();
    const std::lock_guard lock(registry.mutex);
    const auto it = registry.hooks.find(service);
    return it == registry.hooks.end() ? ZRLibraryManager::ServiceHooks() : it->second;
}

void callHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// A global id is a UUID; what a manifest holds comes from a folder other
// machines and people write to, and ends up in folder names.
bool isUUID(const QString& text)
{
    static const QString pattern
        = QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    // The whole text has to match, not a part of it: a valid id with "../" in front is refused, so
    // no path separator gets through.
    return ZRRegex::cached(pattern).matchesEntirely(text);
}

// Removes a file, a link or a whole folder. A path that is already gone counts as success, so a
// removal that stopped halfway can be run again.
bool removeRecursively(const QString& path, ZRError* error)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is missing. The second test
    // keeps such a link from being taken for an absent item and left behind.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link to a folder is removed as a link. Descending into it would delete the contents of a
    // folder that lies elsewhere.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed) {
        // If errno is 0 after the failure, EIO stands in, so the error does not carry the code for
        // success.
        zrSetError(error, zr::detail::posixError(errno ? errno : EIO, QStringLiteral("Could not remove %1").arg(path)));
        return false;
    }
    return true;
}

// What a library puts into its shared folder. The rest of the folder is the
// user's: the attached files the file controller filed there.
QStringList sharedFolderItemsOfTheLibrary()
{
    // The -wal, -shm and -journal files are what SQLite keeps beside a database. They have to go
    // with it, since a leftover journal could be taken as belonging to a new database of the same
    // name.
    return {ZRLibraryManifestJSONFilename, ZRSharedDBFilename, ZRSharedDBFilename + QStringLiteral("-wal"),
        ZRSharedDBFilename + QStringLiteral("-shm"), ZRSharedDBFilename + QStringLiteral("-journal"),
        ZRCheckpointsDirectoryName, ZRCompressedCheckpointsDirectoryName, ZRPatchesDirectoryName,
        ZRStylesDirectoryName};
}

} // namespace

// ------------------------------------------------------------------ services

void ZRLibraryManager::registerService(Service service, ServiceHooks hooks)
{
    ServiceRegistry& registry = serviceRegistry();
    const std::lock_guard lock(registry.mutex);
    // Registering a service a second time replaces its earlier hooks as a whole; single hooks are
    // not merged.
    registry.hooks[service] = std::move(hooks);
}

void ZRLibraryManager::unregisterService(Service service)
{
    ServiceRegistry& registry = serviceRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.hooks.erase(service);
}

// Answers what the pause hook answers, or false when the service is not registered or has no pause
// hook. False therefore does not by itself mean that a service is still running.
bool ZRLibraryManager::pauseService(Service service)
{
    const std::function<bool()> pause = hooksOf(service).pause;
    return pause && pause();
}

void ZRLibraryManager::resumeService(Service service)
{
    callHook(hooksOf(service).resume);
}

// ------------------------------------------------------------------ the process-wide manager

std::shared_ptr<ZRLibraryManager> ZRLibraryManager::defaultManager()
{
    ManagerSlot& slot = managerSlot();
    // The manager is created without holding the slot's mutex, because the location-change handler
    // its constructor installs takes that mutex. Concurrent first callers wait in call_once until
    // the pointer is set.
    std::call_once(slot.once, [&slot] {
        std::shared_ptr<ZRLibraryManager> made = create();
        const std::lock_guard lock(slot.mutex);
        slot.manager = std::move(made);
    });
    const std::lock_guard lock(slot.mutex);
    return slot.manager;
}

// The manager must already be owned by a shared_ptr, as those from create() are; otherwise
// shared_from_this() throws. The previous manager is released here and lives on only while others
// hold it.
void ZRLibraryManager::makeDefault()
{
    ManagerSlot& slot = managerSlot();
    const std::lock_guard lock(slot.mutex);
    slot.manager = shared_from_this();
}

std::shared_ptr<ZRLibraryManager> ZRLibraryManager::create()
{
    // std::make_shared cannot call a constructor that is not public. A local class derived from
    // the manager can, and adds nothing else.
    struct Made : ZRLibraryManager { };
    std::shared_ptr<ZRLibraryManager> manager = std::make_shared<Made>();
    // This has to wait until the shared_ptr exists: inside the constructor weak_from_this() is
    // still empty, and the observer would never reach the manager.
    manager->registerForNotifications();
    return manager;
}

// Besides taking the host id, construction installs providers and handlers that are process-wide.
// None of them captures this manager: they use static functions or look up the default manager
// when called, so a further manager installs equivalent ones and destroying one leaves nothing
// dangling.
ZRLibraryManager::ZRLibraryManager()
    : m_hostID(ZRHostIdentity::hostID())
{
    // The local databases lie in the local root this class knows.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([] { return queueEventDBPath(); });
    ZRPersistentPublicationStyleStoreCoordinator::setDatabasePathProvider([] { return publicationStyleDBPath(); });
    // The library stores check their folder as the manager does before they
    // open a file in it.
    ZRLibraryStoreCoordinator::setDirectoryPermissionValidator(&ZRLibraryManager::validatePermissionsForDirectory);
    // The class-level watching and structure checks act on the process-wide
    // manager.
    setSharedInstanceProvider([]() -> std::shared_ptr<ZRLibraryDiscovery> { return defaultManager(); });
    // The global id cached by the process-wide manager belongs to the shared
    // folder it was read from.
    setSharedLibraryLocationChangeHandler([] {
        // The pointer is copied under the slot's mutex and used after its release, so the
        // manager's state lock is not taken while the slot is locked. An empty slot means there is
        // no cached id to forget.
        ManagerSlot& slot = managerSlot();
        std::shared_ptr<ZRLibraryManager> manager;
        {
            const std::lock_guard lock(slot.mutex);
            manager = slot.manager;
        }
        if (manager)
            manager->clearCachedGlobalID();
    });
}

ZRLibraryManager::~ZRLibraryManager()
{
    // The observer was added with this pointer as its key, so the same pointer removes it.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

void ZRLibraryManager::registerForNotifications()
{
    // A strong pointer in the callback would keep the manager alive for as long as it is
    // registered, and its destructor, which unregisters it, would not run. Locking the weak
    // pointer keeps the manager alive just for the call.
    const std::weak_ptr<ZRLibraryManager> weakSelf = weak_from_this();
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRLibraryDatabaseOpenedNotification, QVariant(), [weakSelf](const ZRNotification&) {
            if (const std::shared_ptr<ZRLibraryManager> manager = weakSelf.lock())
                manager->libraryDatabaseOpened();
        });
}

void ZRLibraryManager::libraryDatabaseOpened()
{
    refreshLibraryObserver();
}

QVariant ZRLibraryManager::notificationObject()
{
    return ZRObjectReference::variant(this);
}

// ------------------------------------------------------------------ plain state

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRLibraryManager::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_stateLock);
    return m_libraryCoordinator;
}

void ZRLibraryManager::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator)
{
    {
        const std::lock_guard lock(m_stateLock);
        m_libraryCoordinator = coordinator;
    }
    // Called after the lock is released, so that whatever it triggers can read this manager's
    // state.
    setLibraryStoreCoordinator(coordinator);
}

bool ZRLibraryManager::fixedFileOrganization() const
{
    const std::lock_guard lock(m_stateLock);
    return m_fixedFileOrganization;
}

void ZRLibraryManager::setFixedFileOrganization(bool fixed)
{
    const std::lock_guard lock(m_stateLock);
    m_fixedFileOrganization = fixed;
}

QString ZRLibraryManager::hostID() const
{
    const std::lock_guard lock(m_stateLock);
    return m_hostID;
}

void ZRLibraryManager::setHostID(const QString& hostID)
{
    const std::lock_guard lock(m_stateLock);
    m_hostID = hostID;
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRLibraryManager::nonResidentStoreCoordinator() const
{
    return ZRLibraryStoreCoordinator::nonResidentCoordinator();
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRLibraryManager::queueEventStoreCoordinator() const
{
    return ZRPersistentQueueEventStoreCoordinator::defaultCoordinator();
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRLibraryManager::publicationStyleStoreCoordinator() const
{
    return ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
}

// ------------------------------------------------------------------ library state

bool ZRLibraryManager::openLibrary()
{
    // In the order of storeCoordinators().
    static const char* const failures[] = {
        "Error when opening library database: %1",
        "Error when opening library non-resident database: %1",
        "Error when opening queue event database: %1",
        "Error when opening publication style database: %1",
    };
    const auto coordinators = storeCoordinators();
    // The messages are matched to the coordinators by index. Adding a coordinator without a
    // message stops compilation here instead of reading past the array.
    static_assert(std::size(failures) == std::tuple_size_v<decltype(coordinators)>);
    // Opening stops at the first failure, and what was opened before stays open. If index 2 fails,
    // the queue event message is logged while the library and non-resident databases remain open.
    for (std::size_t index = 0; index < coordinators.size(); ++index) {
        ZRError error;
        // A missing coordinator counts as a failure to open; the logged error is then an empty
        // one.
        if (!coordinators[index] || !coordinators[index]->openDatabaseWithError(&error)) {
            ZRLogSystem(QString::fromLatin1(failures[index]).arg(error.debugDescription()));
            return false;
        }
    }
    return true;
}

// The order is part of the contract: openLibrary() picks its messages by position. The library
// database comes first, so it is also the first to be opened, closed and reset.
std::array<std::shared_ptr<ZRPersistentStoreCoordinator>, 4> ZRLibraryManager::storeCoordinators() const
{
    return {
        persistentLibraryStoreCoordinator(),
        nonResidentStoreCoordinator(),
        queueEventStoreCoordinator(),
        publicationStyleStoreCoordinator(),
    };
}

// Stops at the first coordinator that is missing or will not close, leaving the ones before it
// closed. The companion app is paused only once all four are closed, so a false answer means it
// was not touched.
bool ZRLibraryManager::closeLibrary()
{
    for (const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator : storeCoordinators()) {
        if (!coordinator || !coordinator->closeDatabase())
            return false;
    }
    pauseService(Service::CompanionApp);
    return true;
}

// Missing coordinators are skipped here, whereas closeLibrary() treats them as a failure.
bool ZRLibraryManager::reset()
{
    // The manager's own library coordinator: resetting another one that has
    // no path would delete the file this one has open.
    for (const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator : storeCoordinators()) {
        if (coordinator)
            coordinator->resetDatabase();
    }
    return true;
}

// Deletes the library's own items one by one and stops at the first that cannot be removed; those
// before it stay deleted. As absent items count as removed, a later call carries on from there.
// Hidden and system entries count as contents, so a single hidden file is enough to keep the
// folder.
bool ZRLibraryManager::removeLibraryItemsFromSharedFolder(const QString& sharedFolder, ZRError* error)
{
    const QDir folder(sharedFolder);
    for (const QString& item : sharedFolderItemsOfTheLibrary()) {
        if (!removeRecursively(folder.filePath(item), error))
            return false;
    }
    // The folder is the user's choice: it goes only when the library was all
    // it held.
    if (folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        && !QDir().rmdir(sharedFolder)) {
        zrSetError(error,
            zr::detail::posixError(errno ? errno : EIO, QStringLiteral("Could not remove %1").arg(sharedFolder)));
        return false;
    }
    return true;
}

// Deletes the files of the current library and starts a new one in its place. The databases are
// closed before their files go, and object contexts are reset before the new library opens, so no
// controller keeps objects of the old one. True means that the old files are gone and the
// reopening was queued, not that the new library is ready.
bool ZRLibraryManager::deleteLibrary()
{
    if (!closeLibrary())
        return false;

    pauseService(Service::Thumbnails);
    pauseService(Service::PublicationStyles);
    pauseService(Service::Fetching);
    pauseService(Service::CrossRefLookups);

    // Services ran until the pauses just above and could have opened one of these again after
    // closeLibrary(). With them paused the databases are closed once more before their files are
    // removed.
    for (const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator :
        {nonResidentStoreCoordinator(), queueEventStoreCoordinator(), publicationStyleStoreCoordinator()}) {
        if (coordinator)
            coordinator->closeDatabase();
    }

    // Takes the stored root, not localLibraryRootDirectory(), so a folder set by the test
    // container's override is not what gets deleted.
    const QString localRoot = storedLocalLibraryRootDirectory();
    if (!localRoot.isEmpty() && QFileInfo::exists(localRoot)) {
        ZRError error;
        if (!removeRecursively(localRoot, &error)) {
            ZRLogSystem(QStringLiteral("ERROR! Failed to delete local library data directory: %1")
                            .arg(error.debugDescription()));
            return false;
        }
    }

    const QString sharedFolder = sharedLibraryDBDirectory();
    if (!sharedFolder.isEmpty() && QFileInfo(sharedFolder).isDir()) {
        ZRError error;
        if (!removeLibraryItemsFromSharedFolder(sharedFolder, &error)) {
            ZRLogSystem(QStringLiteral("ERROR! Failed to delete shared library DB directory: %1")
                            .arg(error.debugDescription()));
            return false;
        }
    }

    // Posted while the local root is still stored: without an open coordinator's path,
    // localLibraryDBPath() builds the path from that root, and it would be empty after the root is
    // forgotten below.
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDatabaseWillBeReplacedNotification, localLibraryDBPath());

    if (const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator()) {
        QStringList excluded = {publicationStylesControllerClassName, queueControllerClassName};
        // The class names alone would not do: a subclass of an excluded controller also appears
        // among the managed objects controllers, so both families are excluded with their
        // subclasses.
        excluded += zr::subclassesForClass(publicationStylesControllerClassName);
        excluded += zr::subclassesForClass(queueControllerClassName);
        for (const QString& className : zr::subclassesForClass(managedObjectsControllerClassName)) {
            if (excluded.contains(className))
                continue;
            // Registered classes need not have a controller in this coordinator; those without one
            // are passed over.
            if (const std::shared_ptr<ZRManagedObjectsController> controller = library->controllerOfClass(className))
                controller->resetObjectContext();
        }
    }
    callHook(hooksOf(Service::Citations).resetObjectContext);

    // With no root stored, the initialisation that follows chooses a new one instead of reusing
    // the path of the deleted folder.
    setLocalLibraryRootDirectory({});

    const std::shared_ptr<ZRLibraryManager> self = shared_from_this();
    // The captured shared pointer keeps the manager alive until the queued work has run, even if
    // the caller lets go of it at once.
    ZRDispatchQueue::global().async([self] { self->reopenAfterDeletion(); });
    return true;
}

// Second half of deleteLibrary(), run on a global queue. The library and non-resident databases
// are required: if either fails to open, the function ends there, with the services still paused
// and no replacement announced. The queue event and style databases are optional, and their
// failure is only logged.
void ZRLibraryManager::reopenAfterDeletion()
{
    initializeNewLibrary(true, [this](const ZRError& error) {
        if (!error.isNull()) {
            ZRLogSystem(QStringLiteral("Could not initialize database (%1)").arg(error.localizedDescription()));
            return;
        }
        ZRError openError;
        const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
        if (!library || !library->openDatabaseWithError(&openError)) {
            ZRLogSystem(QStringLiteral("Could not open database (%1)").arg(openError.debugDescription()));
            return;
        }
        const std::shared_ptr<ZRPersistentStoreCoordinator> nonResident = nonResidentStoreCoordinator();
        if (!nonResident || !nonResident->openDatabaseWithError(&openError)) {
            ZRLogSystem(QStringLiteral("Could not open non-resident database (%1)").arg(openError.debugDescription()));
            return;
        }
        const std::shared_ptr<ZRPersistentStoreCoordinator> queueEvents = queueEventStoreCoordinator();
        if (!queueEvents || !queueEvents->openDatabaseWithError(&openError))
            ZRLogSystem(QStringLiteral("Failed to open queue event store: %1").arg(openError.debugDescription()));
        const std::shared_ptr<ZRPersistentStoreCoordinator> styles = publicationStyleStoreCoordinator();
        if (!styles || !styles->openDatabaseWithError(&openError))
            ZRLogSystem(QStringLiteral("Failed to open publication style: %1").arg(openError.debugDescription()));

        // Resumed only now, when the databases the services work on have been opened, and before
        // observers hear of the replacement.
        resumeService(Service::Thumbnails);
        resumeService(Service::PublicationStyles);
        resumeService(Service::Fetching);
        resumeService(Service::CrossRefLookups);

        ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
        // The path is computed afresh, since the new library may lie in another root than the one
        // named in the notification before the deletion.
        center.post(ZRTomelyDatabaseWasReplacedNotification, localLibraryDBPath());
        center.post(ZRTomelyDatabaseDidChangeNotification);
    });
}

// Gives this copy of the library a new local id and renames the local root to match. With the old
// id A1 and the new id B2, a root named "Library-A1" becomes "Library-B2". True needs both the
// rename and the sync log folder; if closing fails, the id and the root are left as they were.
// After a failed rename the library is opened again at its old place.
bool ZRLibraryManager::resetLocalID()
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    // Read before the new id is drawn, because this is the text looked for in the root's name
    // further down.
    const QString oldID = library ? library->localID() : QString();

    if (!closeLibrary())
        return false;

    ZRLibraryMetadataStore::resetNewLocalID();
    pauseService(Service::Thumbnails);
    pauseService(Service::PublicationStyles);
    const QString newID = ZRLibraryMetadataStore::newLocalID();

    const QString oldRoot = localLibraryRootDirectory();
    bool moved = false;
    // Without the old id in the root's name there is nothing to rename after
    // it: an empty id would be "found" between every two characters.
    if (oldID.isEmpty() || oldRoot.isEmpty() || !QFileInfo(oldRoot).fileName().contains(oldID)) {
        ZRLogSystem(
            QStringLiteral("ERROR! Failed to move library: %1")
                .arg(QStringLiteral("the local root %1 is not named after the local id %2").arg(oldRoot, oldID)));
    } else {
        QString newRoot = oldRoot;
        newRoot.replace(oldID, newID);
        // The databases are closed by now, so no open file is moved along. Within one file system
        // rename() moves the whole tree in one step: either the complete root has its new name or
        // nothing has changed.
        if (::rename(QFile::encodeName(oldRoot).constData(), QFile::encodeName(newRoot).constData()) != 0) {
            const ZRError error
                = zr::detail::posixError(errno, QStringLiteral("Could not move %1 to %2").arg(oldRoot, newRoot));
            ZRLogSystem(QStringLiteral("ERROR! Failed to move library: %1").arg(error.debugDescription()));
        } else {
            moved = true;
            // Stored only after the rename succeeded; otherwise the setting would point to a
            // folder that does not exist.
            setLocalLibraryRootDirectory(newRoot);
            // The database names its creator itself, and that name wins over the
            // folder's: without the new id in it the library would go on
            // recording its changes under the old one.
            const QString database = QDir(newRoot).filePath(ZRLocalLibraryFilename + QLatin1Char('/') + ZRDBFilename);
            // A root without a database file has no creator to change. A failure here is logged
            // but does not alter the answer, as the folder has already moved.
            if (QFileInfo::exists(database) && !setCreatorID(newID, database))
                ZRLogSystem(QStringLiteral("ERROR! Failed to give the library at %1 its new local id").arg(database));
        }
    }

    ZRError folderError;
    // Runs after a failed move too, and asks for the stored root again, so the folder is made in
    // the new root after a move and in the old one otherwise.
    const bool madeFolder = createSubdirectory(ZRSyncLogDirectoryName, storedLocalLibraryRootDirectory(), &folderError);
    if (!madeFolder)
        ZRLogSystem(QStringLiteral("ERROR! Failed to create %1: %2")
                        .arg(ZRSyncLogDirectoryName, folderError.debugDescription()));

    resumeService(Service::Thumbnails);
    resumeService(Service::PublicationStyles);
    openLibrary();
    return moved && madeFolder;
}

// ------------------------------------------------------------------ identity

QString ZRLibraryManager::name() const
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    return library ? library->name() : QString();
}

void ZRLibraryManager::setName(const QString& name)
{
    if (const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator())
        library->setName(name);
}

void ZRLibraryManager::setGlobalID(const QString& globalID)
{
    if (const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator())
        library->setGlobalID(globalID);
}

// The next globalID() call then looks the id up again from the open database or the shared folder.
void ZRLibraryManager::clearCachedGlobalID()
{
    const std::lock_guard lock(m_stateLock);
    m_globalID.clear();
}

// Looks for the id in order of authority: the cached value, the open library database, the
// manifest in the shared folder, the shared database. If none has one, a new id is made and
// written to the shared database. The answer is empty when that database cannot be read or the new
// id cannot be written.
QString ZRLibraryManager::globalID()
{
    {
        // The lock is held only for this check. remember() takes it again later, and holding it
        // while files are read would block the other state accessors.
        const std::lock_guard lock(m_stateLock);
        if (!m_globalID.isEmpty())
            return m_globalID;
    }
    const auto remember = [this](const QString& identifier) {
        const std::lock_guard lock(m_stateLock);
        m_globalID = identifier;
        return identifier;
    };

    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    // An open database has the last word: if it has no id, that is an invalid state and raises an
    // exception, and the manifest is not consulted.
    if (library && library->db() && library->db()->isOpen()) {
        const QString identifier = library->globalID();
        if (identifier.isEmpty())
            throw ZRInvalidStateException(QStringLiteral("Global ID has not been set to an opened database"));
        return remember(identifier);
    }

    const QString manifestPath = fullPathForFileInLibraryWithRelativePath(ZRLibraryManifestJSONFilename);
    QFile manifest(manifestPath);
    if (manifestPath.isEmpty() || !manifest.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("Can't read manifest %1").arg(manifest.errorString()));
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(manifest.readAll(), &parseError);
        // A document that failed to parse is null and so no object either; one test covers broken
        // JSON and JSON of another shape, such as an array.
        if (!document.isObject()) {
            ZRLogError(QStringLiteral("Can't parse manifest %1").arg(parseError.errorString()));
        } else {
            const QString identifier = document.object().value(ZRLibraryGlobalIDKey).toString();
            // Only a well-formed UUID is accepted, because metadataDirectory() builds a folder
            // path from it. A missing key or a value that is not a string reads as empty and leads
            // on to the shared database without a log entry.
            if (isUUID(identifier))
                return remember(identifier);
            if (!identifier.isEmpty())
                ZRLogError(QStringLiteral("Can't parse manifest %1")
                               .arg(QStringLiteral("global id '%1' is no UUID").arg(identifier)));
        }
    }

    const QString sharedDatabase = currentSharedLibraryDBPath();
    // This call passes no id and is used to read the properties; the call further down passes a
    // new id to be written.
    const std::optional<QVariantMap> properties = sharedDatabase.isEmpty()
        ? std::nullopt
        : libraryDatabasePropertiesAtPath(sharedDatabase, {}, {}, false, library);
    if (!properties) {
        ZRLogSystem(QStringLiteral("WARNING! Failed to identify library at path %1").arg(sharedDatabase));
        return {};
    }
    const QString stored = properties->value(ZRLibraryGlobalIDKey).toString();
    if (!stored.isEmpty())
        return remember(stored);

    const QString identifier = zr::uuid();
    // The new id is cached only after it was written. Otherwise this process would work under an
    // id that no other machine, and no later run, could find.
    if (libraryDatabasePropertiesAtPath(sharedDatabase, identifier, {}, false, library))
        remember(identifier);
    // Reads the cache, not the local variable: after a failed write the answer is empty, unless
    // another thread has found an id in the meantime.
    const std::lock_guard lock(m_stateLock);
    return m_globalID;
}

// ------------------------------------------------------------------ paths

QString ZRLibraryManager::localLibraryDBPath() const
{
    // The coordinator's own path wins. An empty one, also passed when there is no coordinator,
    // makes the path come from the local root.
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    return localLibraryDBPath(library ? library->databasePath() : QString());
}

QString ZRLibraryManager::metadataDirectory()
{
    // Asking for this folder can do more than build a path: globalID() may read files, write a new
    // id to the shared database or throw when an open database has none. An empty id gives an
    // empty path.
    return metadataDirectory(globalID());
}
