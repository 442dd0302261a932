#pragma once

#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryDiscovery.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/storage/library/ZRLibraryRebuilding.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRExceptions.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

class ZRPersistentStoreCoordinator;
class ZRSimpleLibraryStoreCoordinator;

// Raised when a folder is to be made in no folder at all.
class ZRNoDirectoryGivenException : public ZRException {
public:
    explicit ZRNoDirectoryGivenException(const QString& reason = QStringLiteral("No directory was given"))
        : ZRException("ZRNoDirectoryGivenException", reason)
    { }
};

// The process-wide owner of a library's folders.
//
// A library lies in two roots: the per-machine local root (its working
// databases and the machine's caches) and the shared library folder that
// travels between machines (checkpoints, manifest, shared styles and the
// attached files). The class-level bases answer every path inside them, the
// checkpoints of a folder, the identifying properties of a database file and
// the rebuilding of damaged files; this class adds what needs the open
// library: opening and closing its four databases in a fixed order,
// resetting, deleting and re-identifying the local library, its name and
// global id, and bringing a machine to a working library (a new library, or
// this machine attached to an existing shared one) with its folder tree.
//
// The host application hands over the library store coordinator and decides
// when to open, close, reset, delete and re-identify the library. Operations
// run on the caller's thread; the manager has no lock of its own beyond the
// one that guards its cached values. Finding libraries on disk and watching
// the shared folder come from ZRLibraryDiscovery, whose process-wide
// operations work on defaultManager().
class ZRLibraryManager : public std::enable_shared_from_this<ZRLibraryManager>,
                         public ZRLibraryLocations,
                         public ZRLibraryCheckpoints,
                         public ZRLibraryProperties,
                         public ZRLibraryRebuilding,
                         public ZRLibraryDiscovery {
public:
    // The shared services that must stand still while the library's databases
    // are away. They live in subsystems built on top of this one, which
    // register their hooks here; a service nobody registered is skipped.
    enum class Service {
        Thumbnails, // the shared thumbnail controller: pause / resume (unpause)
        PublicationStyles, // the publication-styles controller: pause / resume
        Fetching, // the shared fetch controller: pause / resume (unpause)
        CompanionApp, // the companion-app controller: pause
        Citations, // the shared citations controller: resetObjectContext
        CrossRefLookups, // the shared CrossRef look-up service: pause / resume (unpause)
        FullText, // the full-text index: pause / resume
    };
    struct ServiceHooks {
        // YES when the service was running and stands still now; NO when it
        // was paused already (whoever paused it resumes it).
        std::function<bool()> pause;
        std::function<void()> resume;
        // Empties the service's identity map of live objects.
        std::function<void()> resetObjectContext;
    };
    // Replaces the hooks of that service (process-wide).
    static void registerService(Service service, ServiceHooks hooks);
    static void unregisterService(Service service);

    // Calls the hook of a registered service. The pause answers what its hook
    // answers, NO for a service nobody registered: a caller resumes only what
    // its own pause stopped.
    static bool pauseService(Service service);
    static void resumeService(Service service);

    // Answers the error of the initialisation, a null error on success.
    using InitializationHandler = std::function<void(const ZRError& error)>;

    // --- The process-wide manager

    // The first call makes a manager (once per process, also under concurrent
    // first calls) and stores it, replacing one stored before by makeDefault;
    // later calls answer the stored manager.
    static std::shared_ptr<ZRLibraryManager> defaultManager();
    // Stores this manager as the process-wide one.
    void makeDefault();
    // A new manager, registered for ZRLibraryDatabaseOpenedNotification.
    static std::shared_ptr<ZRLibraryManager> create();

    ~ZRLibraryManager() override;
    ZRLibraryManager(const ZRLibraryManager&) = delete;
    ZRLibraryManager& operator=(const ZRLibraryManager&) = delete;

    // Called when any library database opened: the observers of the shared
    // library folder follow the library.
    void libraryDatabaseOpened();

    // --- The library's coordinator and plain state

    // Set by the host application (usually ZRLibraryStoreCoordinator's default
    // coordinator); handed on to the class-level property reader so that it
    // never overlaps a transaction of the open library.
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator);

    // Attached files keep a fixed organisation (set while a previous-version
    // library is imported; read by the file controller).
    bool fixedFileOrganization() const;
    void setFixedFileOrganization(bool fixed);

    // This machine as library folders and lists name it: ZRHostIdentity's
    // digest. Settable so that one process can stand for two machines.
    QString hostID() const;
    void setHostID(const QString& hostID);

    // --- Library state (each YES on success)

    // Opens the library, non-resident, queue-event and publication-style
    // databases in that order; the first failure stops (logged) and the
    // databases opened before stay open.
    bool openLibrary();
    // Closes them in the same order, stopping at the first that does not
    // close; then pauses the companion application.
    bool closeLibrary();
    // Deletes the four database files and opens new ones. Always YES.
    bool reset();
    // Closes the library, removes the local root and what the library made
    // in the shared folder (its databases, checkpoints, patches, manifest and
    // styles; anything else there, such as attached files, stays, and the
    // folder itself goes only when it is then empty), forgets the local root
    // and makes and opens a new library in the background. YES once that is
    // scheduled; NO when closing or removing failed.
    bool deleteLibrary();
    // Gives this machine's copy of the library a new local id: the local root
    // is renamed after it and the database's creator id stamped with it, then
    // the library is opened again. NO when the move or the folder creation
    // failed (the library then opens under the old root).
    bool resetLocalID();

    // --- Identity

    // The library coordinator's name; empty without one.
    QString name() const;
    void setName(const QString& name);
    // Writes the id through the library coordinator; the cached global id is
    // left as it is.
    void setGlobalID(const QString& globalID);
    using ZRLibraryProperties::setGlobalID;
    // The library's global id: cached; else the open database's (raising
    // ZRInvalidStateException when it has none); else the manifest's; else
    // the shared database's, which gets a new one stamped when it has none.
    // Empty when none of these can be read.
    QString globalID();
    // Forgets the cached global id (the shared folder changed).
    void clearCachedGlobalID();

    // --- Paths that need the open library

    // The library coordinator's database path, else the local root's database.
    QString localLibraryDBPath() const;
    using ZRLibraryLocations::localLibraryDBPath;
    // The Spotlight metadata folder of this library (by its global id).
    QString metadataDirectory();
    using ZRLibraryLocations::metadataDirectory;

    // --- Creating a library, its folders and its local database

    // Decides at start-up whether the local library can be used, whether the
    // shared folder moved (found again through its bookmark), is missing, or
    // belongs to a library this machine has no local copy of, and creates a
    // new library when `createNew`. The handler (optional) is called exactly
    // once before this returns: error 9 "Library has been moved or removed", 4
    // "Library is missing", 20 (empty shared database), or the error of the
    // folder or database creation.
    void initializeNewLibrary(bool createNew, const InitializationHandler& handler);
    // Gives this machine a local root for the shared library of that global id:
    // the one it already has, else a new "<host id>__<local id>" folder with
    // the local folders and a local database copied from the shared one.
    bool setupLocalLibraryRootForSharedRootWithGlobalID(const QString& globalID, ZRError* error = nullptr);
    bool createDirectoriesWithError(ZRError* error = nullptr);
    // "Styles" in the shared folder, and the shared folder's bookmark. NO with
    // error 4 when no shared folder is stored.
    bool createSharedDirectoriesWithError(ZRError* error = nullptr);
    // The local root's folders (support, caches, the library package, styles)
    // and the machine-wide ones (sync sessions, the watched folder); stops at
    // the first failure, leaving what was made.
    bool createLocalDirectoriesWithError(ZRError* error = nullptr);
    // Copies the shared database to the local root's database and stamps the
    // copy with `localID` and a new revision. Error 3 when the library
    // coordinator is set and a local database exists already.
    bool createLocalLibraryDatabaseWithFileAtPath(
        const QString& sourcePath, const QString& localID, ZRError* error = nullptr);
    bool _createLocalLibraryDatabaseWithFileAtPath(
        const QString& sourcePath, const QString& localID, ZRError* error = nullptr);
    // Stamps the database at `path` (opened with a coordinator of its own) with
    // `localID` as creator id and a new current revision. Error 18 for an empty
    // id.
    bool updateLocalLibraryDatabaseWithFileAtPath(
        const QString& path, const QString& localID, ZRError* error = nullptr);
    // Makes a brand-new shared library in `sharedFolder` (which must be the
    // stored shared folder): its styles folder, its manifest, this machine's
    // local root and a new local database with a new global id, which is
    // answered. Empty with error 3 when the folder has a database already.
    QString globalIDForNewLocalLibraryWithSharedLibraryDirectory(const QString& sharedFolder, ZRError* error = nullptr);

    // YES when the library folder's database (for a local root, the one in its
    // "Library.tomely3") exists and is not empty; error 2 when missing, 20 when
    // empty.
    bool libraryWithValidDatabaseExistsInDirectory(
        const QString& folder, bool isShared, ZRError* error = nullptr) override;
    // This manager, as a ZRObjectReference of ZRLibraryManager.
    QVariant notificationObject() override;

    // YES when the user may write and search the folder; else error 7 "Directory
    // %@ not writable by user" or 8 "Directory %@ not browsable by user". Used
    // by the store coordinators before they open a database file.
    static bool validatePermissionsForDirectory(const QString& path, ZRError* error = nullptr);
    // Gives a folder whose owner lacks read, write or search the mode 0755; a
    // folder whose owner has all three keeps its mode.
    static bool sanitizePermissionsForDirectory(const QString& path, ZRError* error = nullptr);
    // Makes `name` in `parent` (the parent and its missing ancestors too, mode
    // 0755), giving unusable folders sound permissions; an existing folder is
    // only validated. Raises ZRNoDirectoryGivenException for an empty parent.
    static bool createSubdirectory(const QString& name, const QString& parent, ZRError* error = nullptr);

protected:
    ZRLibraryManager();

    // The other three databases of the library, in opening order: the shared
    // coordinators. A subclass may stand others in.
    virtual std::shared_ptr<ZRPersistentStoreCoordinator> nonResidentStoreCoordinator() const;
    virtual std::shared_ptr<ZRPersistentStoreCoordinator> queueEventStoreCoordinator() const;
    virtual std::shared_ptr<ZRPersistentStoreCoordinator> publicationStyleStoreCoordinator() const;

private:
    void registerForNotifications();
    // The library's four databases, in opening order (an absent one empty).
    std::array<std::shared_ptr<ZRPersistentStoreCoordinator>, 4> storeCoordinators() const;
    // What the library made in the shared folder; the folder itself goes only
    // when nothing else is left in it.
    bool removeLibraryItemsFromSharedFolder(const QString& sharedFolder, ZRError* error);
    void reopenAfterDeletion();

    mutable std::mutex m_stateLock;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_libraryCoordinator;
    QString m_globalID;
    QString m_hostID;
    bool m_fixedFileOrganization = false;
};
