#pragma once

#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/fsevents/ZRFSEventObserverDelegate.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRFSEventObserver;
class ZRMetadataQuery;
class ZRNotification;

// Posted on the default centre with the manager as object (see
// notificationObject()): after each progress or update of the search for shared
// library folders, once the list is refreshed...
inline const QString ZRLibraryManagerDidUpdateSharedDirectoriesNotification
    = QStringLiteral("ZRLibraryManagerDidUpdateSharedDirectoriesNotification");
// ...and when the search stops (finished or cut off), on the main thread.
inline const QString ZRLibraryManagerDidQuerySharedDirectoriesNotification
    = QStringLiteral("ZRLibraryManagerDidQuerySharedDirectoriesNotification");
// The shared library database file changed on disk; the object is its path.
// Posted from a background thread: observers must not assume the main thread.
inline const QString ZRLibraryManagerDatabaseFileUpdatedNotification
    = QStringLiteral("ZRLibraryManagerDatabaseFileUpdatedNotification");

// The serial queue of the search for shared library folders.
inline const QString ZRLibraryManagerLibraryQueryQueueLabel = QStringLiteral("com.halvorsek.lib.manager.library.query");

// Local library databases by global id: global id -> host id -> local root.
using ZRLocalLibraryPathsByGlobalID = QMap<QString, QMap<QString, QString>>;
// Local library databases by local id: "<host id>_<user id>" -> local root.
using ZRLocalLibraryPathsByLocalID = QMap<QString, QString>;

// Which libraries exist on this machine, and noticing when the one in use
// changes under us. The library manager derives from this class: its fields
// and operations are the manager's.
//
// - The search for shared library folders anywhere in the user's folders (a
//   ZRMetadataQuery for folders named "Library.tomely3" and for manifests
//   "Tomely-Library.json"), and the list of those it found.
// - The local library databases under the local data folder, by global id and
//   by local id.
// - Recognising a library folder, checking that a shared one holds a valid
//   database, and writing its manifest.
// - The answers of the folder dialog in which the user picks a library.
// - The watchers of the shared library folder and of its database file.
//
// The manager supplies what only it knows through the virtual functions below
// and, for the class-level operations that work on the process-wide manager,
// through setSharedInstanceProvider().
class ZRLibraryDiscovery : public ZRFSEventObserverDelegate {
public:
    ~ZRLibraryDiscovery() override;
    ZRLibraryDiscovery(const ZRLibraryDiscovery&) = delete;
    ZRLibraryDiscovery& operator=(const ZRLibraryDiscovery&) = delete;

    // --- Supplied by the library manager

    // Whether `directory` holds a valid library database (its own database
    // when shared, the one of its "Library.tomely3" when local).
    virtual bool libraryWithValidDatabaseExistsInDirectory(
        const QString& directory, bool isShared, ZRError* error = nullptr)
        = 0;
    // The object of the manager's notifications. By default a reference to this
    // object as a ZRLibraryDiscovery; the manager answers itself under its own
    // type so that observers can ask for it by that type.
    virtual QVariant notificationObject();

    // The process-wide manager, for the class-level operations below.
    using SharedInstanceProvider = std::function<std::shared_ptr<ZRLibraryDiscovery>()>;
    static void setSharedInstanceProvider(SharedInstanceProvider provider);
    // The provider's answer; null (with an error entry) without a provider.
    static std::shared_ptr<ZRLibraryDiscovery> sharedInstance();

    // --- Shared library folders

    // Starts a new search: asynchronously on the main queue, then on the query
    // queue. The list starts over with just the current shared library folder.
    void startFindingSharedLibraryRootDirectories();
    // Stops the search (synchronously on the query queue).
    void stopFindingSharedLibraryRootDirectories();
    // The stop itself; only on the query queue.
    void _stopFindingSharedLibraryRootDirectories();
    // Rebuilds the list from the search's results (synchronously on the query
    // queue). At most 51 candidates are examined; a 52nd stops the search.
    void refreshSharedLibraryRootDirectoryQueryResults();
    // Handlers of the search's notifications; each acts only for the current
    // search.
    void libraryFindQueryUpdated(const ZRNotification& notification);
    void libraryFindQueryProgressUpdated(const ZRNotification& notification);
    void libraryFindQueryFinished(const ZRNotification& notification);
    // Shared library folders, the most recently modified first. Before the first
    // search this starts one and answers an empty list.
    QStringList availableSharedLibraryRootDirectories();
    // The running search, or null.
    std::shared_ptr<ZRMetadataQuery> sharedLibraryRootDirectoryQuery() const;
    const ZRDispatchQueue& sharedLibraryRootDirectoryQueryQueue() const { return m_queryQueue; }
    // YES while a search runs.
    bool isFindingSharedLibraryRoots() const;

    // --- Local library databases

    // The cached maps; built first when there are none yet.
    ZRLocalLibraryPathsByGlobalID availableLocalLibraryDatabasePathsByGlobalID();
    ZRLocalLibraryPathsByLocalID availableLocalLibraryDatabasePathsByLocalID();
    // Rebuilds both maps from every folder below the local data folder that
    // holds "Library.tomely3/Database.tomelydb" with a global id.
    void refreshAvailableLocalLibraryDatabasePaths();
    // The same on the default-priority global queue, then calls `completion`
    // there.
    void refreshAvailableLocalLibraryDatabasePaths(std::function<void()> completion);

    // --- Library folders

    // YES for a folder with the extension "tomely3", and for a folder that
    // holds a regular file "Tomely-Library.json".
    bool directoryIsTomelyLibraryAtPath(const QString& path) const;
    // The folder test, then libraryWithValidDatabaseExistsInDirectory() as a
    // shared library (its error logged).
    bool directoryIsTomelyLibraryWithValidCheckpointAtPath(const QString& path);
    // Writes the manifest "Tomely-Library.json" ({"library_global_id": ...},
    // from the folder's database) into `path` when it has none. NO when the
    // current shared library folder holds no valid database, when `path` has no
    // database or it has no global id, or when the manifest cannot be written.
    static bool ensureCorrectLibraryStructureAtPath(const QString& path);

    // --- Folder dialog

    // The dialog entered `path`: YES when it should accept at once (the folder
    // is a library).
    bool panelShouldAcceptDirectory(const QString& path) const;
    // The user chose `url`: YES when it is a library; otherwise NO, and
    // `directoryToEnter` (when given) receives the folder to show instead.
    bool panelValidateURL(const QUrl& url, QUrl* directoryToEnter = nullptr) const;

    // --- Watching the shared library

    // Replaces both watchers of the process-wide manager, asynchronously on the
    // main queue: the shared folder (folder level) and its database file (file
    // level, this process's own changes left out); the folder's bookmark is
    // stored anew.
    static void refreshLibraryObserver();
    std::shared_ptr<ZRFSEventObserver> libraryObserver() const;
    void setLibraryObserver(std::shared_ptr<ZRFSEventObserver> observer);
    std::shared_ptr<ZRFSEventObserver> sharedDBObserver() const;
    void setSharedDBObserver(std::shared_ptr<ZRFSEventObserver> observer);
    // Logs the event; a change of the shared database file posts
    // ZRLibraryManagerDatabaseFileUpdatedNotification.
    void eventObserver(ZRFSEventObserver& observer, const ZRFSEvent& event) override;

protected:
    ZRLibraryDiscovery();

private:
    void replaceLibraryObservers();
    bool isCurrentQuery(const ZRNotification& notification);
    void postOnMainQueue(const QString& name);
    void removeQueryObservations(const std::shared_ptr<ZRMetadataQuery>& query);

    // The list of shared folders (on the query queue).
    std::optional<QStringList> m_sharedRoots;
    std::shared_ptr<ZRMetadataQuery> m_query;
    ZRDispatchQueue m_queryQueue;
    std::atomic<bool> m_finding = false;

    mutable std::mutex m_localMutex;
    std::optional<ZRLocalLibraryPathsByGlobalID> m_localByGlobalID;
    std::optional<ZRLocalLibraryPathsByLocalID> m_localByLocalID;

    mutable std::mutex m_observerMutex;
    std::shared_ptr<ZRFSEventObserver> m_libraryObserver;
    std::shared_ptr<ZRFSEventObserver> m_sharedDBObserver;

    // Blocks queued elsewhere check it before touching this object.
    std::shared_ptr<int> m_lifetime;
};
