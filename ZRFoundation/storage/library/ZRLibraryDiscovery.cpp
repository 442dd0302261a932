/*
 * Finds shared library folders with a file search, lists the local library databases and watches
 * the shared library for changes. A search is set up from the main queue; its notifications
 * rebuild m_sharedRoots, and the finishing one also ends the search and announces it. The query
 * and the shared list are used on the query queue, the local tables under m_localMutex and the
 * observers under m_observerMutex. Local tables are filled by a folder walk on first request and
 * kept until the next refresh. File events that concern the shared database become a notification
 * carrying its path.
 */
#include "ZRFoundation/storage/library/ZRLibraryDiscovery.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"
#include "platform/fsevents/ZRFSEvent.h"
#include "platform/fsevents/ZRFSEventObserver.h"
#include "platform/fsevents/ZRMetadataQuery.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

// The query queue is entered again from code already running on it (a
// finished search refreshes, then stops), so it carries a marker.
constexpr std::intptr_t queryQueueMarker = 0x3151;

// A search that keeps matching is cut off after this many candidate folders.
constexpr int maximumExaminedCandidates = 51;

// A static inside a function is made on first use, so the mutex and the provider are ready even
// for a caller that runs during static initialisation.
std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

ZRLibraryDiscovery::SharedInstanceProvider& provider()
{
    static ZRLibraryDiscovery::SharedInstanceProvider instance;
    return instance;
}

// Below `folder` or the folder itself; a plain prefix test would take
// "~/.local/share-old" for a part of "~/.local/share".
bool isInsideFolder(const QString& path, const QString& folder)
{
    // Without this test an empty folder would leave \"/\" as the prefix, and every absolute path
    // would count as inside it.
    if (folder.isEmpty())
        return false;
    const QString base = QDir::cleanPath(folder);
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

// Cleaning makes paths comparable as text: \"/a/\" and \"b\" first give \"/a//b\", then \"/a/b\".
// The comparisons with candidate folders and event paths depend on this form.
QString childPath(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

// Has to name the same notifications that startFindingSharedLibraryRootDirectories observes; one
// left out here would stay registered after its query was given up.
const QStringList& queryNotificationNames()
{
    static const QStringList names{ZRMetadataQueryDidFinishGatheringNotification, ZRMetadataQueryDidUpdateNotification,
        ZRMetadataQueryGatheringProgressNotification};
    return names;
}

} // namespace

// m_lifetime carries no data. Blocks sent to other queues hold a weak pointer to it and test it
// before they use the object.
ZRLibraryDiscovery::ZRLibraryDiscovery()
    : m_queryQueue(zr_dispatch_queue_create(ZRLibraryManagerLibraryQueryQueueLabel, queryQueueMarker))
    , m_lifetime(std::make_shared<int>(0))
{ }

ZRLibraryDiscovery::~ZRLibraryDiscovery()
{
    // The token goes first, so blocks still waiting in a queue find it expired and leave the
    // object alone. The observations go next, while the query queue that their handlers need still
    // exists.
    m_lifetime.reset();
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    std::shared_ptr<ZRMetadataQuery> query;
    // The query is taken out on its queue, which also waits for a block already running there; it
    // is stopped only after that block has ended.
    zr_dispatch_sync(m_queryQueue, queryQueueMarker, [&] { query = std::exchange(m_query, nullptr); });
    if (query)
        query->stopQuery();
    // Both observers were given this object as their delegate, so they are shut down before it
    // goes.
    for (const auto& observer : {libraryObserver(), sharedDBObserver()}) {
        if (observer)
            observer->cleanup();
    }
}

QVariant ZRLibraryDiscovery::notificationObject()
{
    return ZRObjectReference::variant(this);
}

void ZRLibraryDiscovery::setSharedInstanceProvider(SharedInstanceProvider newProvider)
{
    const std::lock_guard lock(providerMutex());
    provider() = std::move(newProvider);
}

std::shared_ptr<ZRLibraryDiscovery> ZRLibraryDiscovery::sharedInstance()
{
    SharedInstanceProvider current;
    {
        const std::lock_guard lock(providerMutex());
        // The provider is copied under the lock and called outside it, so a provider that itself
        // calls setSharedInstanceProvider or sharedInstance does not wait for a lock its own
        // thread holds.
        current = provider();
    }
    std::shared_ptr<ZRLibraryDiscovery> instance = current ? current() : nullptr;
    if (!instance)
        ZRLogError(QStringLiteral("No library manager to find and observe libraries with"));
    return instance;
}

// --- Shared library folders

void ZRLibraryDiscovery::startFindingSharedLibraryRootDirectories()
{
    // The query is made from the main queue so that its notifications, which
    // the handlers expect there, have a well-defined home.
    const std::weak_ptr<int> alive = m_lifetime;
    ZRDispatchQueue::main().async([this, alive] {
        if (!alive.lock())
            return;
        zr_dispatch_sync(m_queryQueue, queryQueueMarker, [this] {
            // A search still running is given up: its notifications no longer
            // reach the handlers, and its walk ends when the last reference goes.
            if (m_query)
                removeQueryObservations(m_query);
            const std::shared_ptr<ZRMetadataQuery> query = ZRMetadataQuery::create();
            // From here on isCurrentQuery accepts this query alone; notifications still arriving
            // from the one before it are dropped.
            m_query = query;

            ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
            const QVariant object = ZRObjectReference::variant(query.get());
            // The handlers are registered before startQuery, so a notification sent right at the
            // start is not lost. Each registration names this query as the object, which keeps out
            // other searches in the process.
            center.addObserver(this, ZRMetadataQueryDidFinishGatheringNotification, object,
                [this](const ZRNotification& notification) { libraryFindQueryFinished(notification); });
            center.addObserver(this, ZRMetadataQueryDidUpdateNotification, object,
                [this](const ZRNotification& notification) { libraryFindQueryUpdated(notification); });
            center.addObserver(this, ZRMetadataQueryGatheringProgressNotification, object,
                [this](const ZRNotification& notification) { libraryFindQueryProgressUpdated(notification); });

            // The list is set before any result arrives, so callers who ask during the search get
            // the shared folder, or an empty list, and do not start a search of their own.
            m_sharedRoots = QStringList();
            const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
            if (!shared.isEmpty())
                m_sharedRoots = QStringList{shared};

            query->setFileNames({ZRLocalLibraryFilename, ZRLibraryManifestJSONFilename});
            m_finding = query->startQuery();
        });
    });
}

void ZRLibraryDiscovery::stopFindingSharedLibraryRootDirectories()
{
    zr_dispatch_sync(m_queryQueue, queryQueueMarker, [this] { _stopFindingSharedLibraryRootDirectories(); });
}

void ZRLibraryDiscovery::removeQueryObservations(const std::shared_ptr<ZRMetadataQuery>& query)
{
    // Removing an observation waits for its calls running on other threads,
    // and every one of them takes the query queue (isCurrentQuery): removed
    // on the queue, a call waiting for it would never end. So the observations
    // go after the queue's block, on another queue; until then their calls
    // find the query no longer current. Only the address is kept: the
    // discovery removes everything of its own when it goes.
    const void* owner = this;
    ZRDispatchQueue::global().async([owner, query] {
        const QVariant object = ZRObjectReference::variant(query.get());
        for (const QString& name : queryNotificationNames())
            ZRNotificationCenter::defaultCenter().removeObserver(owner, name, object);
    });
}

// Must run on the query queue, as it changes m_query without switching to it. Taking the query out
// first makes handlers that are still running find it no longer current. The notification is
// posted even when there was no search to stop.
void ZRLibraryDiscovery::_stopFindingSharedLibraryRootDirectories()
{
    if (const std::shared_ptr<ZRMetadataQuery> query = std::exchange(m_query, nullptr)) {
        removeQueryObservations(query);
        if (!query->isStopped())
            query->stopQuery();
    }
    m_finding = false;
    postOnMainQueue(ZRLibraryManagerDidQuerySharedDirectoriesNotification);
}

// The notification's object refers to this discovery, so the token is tested just before posting;
// a block that comes too late posts nothing.
void ZRLibraryDiscovery::postOnMainQueue(const QString& name)
{
    const std::weak_ptr<int> alive = m_lifetime;
    const QVariant object = notificationObject();
    ZRDispatchQueue::main().async([alive, name, object] {
        if (alive.lock())
            ZRNotificationCenter::defaultCenter().post(name, object);
    });
}

void ZRLibraryDiscovery::refreshSharedLibraryRootDirectoryQueryResults()
{
    zr_dispatch_sync(m_queryQueue, queryQueueMarker, [this] {
        // Without a search there are no results to rebuild from; the list
        // keeps what the last search found.
        if (!m_query)
            return;
        const QStringList results = m_query->results();

        QStringList folders;
        const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
        if (!shared.isEmpty())
            folders.append(shared);
        // Local library roots lie there; they are not shared folders.
        const QString applicationSupport = zr::applicationSupportFolder();

        int examined = 0;
        for (const QString& result : results) {
            if (isInsideFolder(result, applicationSupport))
                continue;
            QString candidate = QDir::cleanPath(result);
            // The search may hit the manifest inside a library instead of the library itself; its
            // parent is then the folder wanted. A library reached both ways is listed once, thanks
            // to the contains test below.
            if (QFileInfo(candidate).fileName() == ZRLibraryManifestJSONFilename)
                candidate = QFileInfo(candidate).path();
            // The shared folder already heads the list, whether or not it holds a database, and
            // does not count towards the limit.
            if (candidate == shared)
                continue;
            // The first 51 candidates see examined at 0 to 50 and are looked at; the next one sees
            // 51 and ends the walk. What was gathered until then is still sorted and stored below.
            // Results skipped above do not count.
            if (examined == maximumExaminedCandidates) {
                ZRLogWarning(QStringLiteral(
                    "Too many files match the metadata query for library locations. Will stop searching."));
                // Already on the query queue, so the inner form is called. It clears m_query,
                // while the loop goes on using its own copy of the results.
                _stopFindingSharedLibraryRootDirectories();
                postOnMainQueue(ZRLibraryManagerDidQuerySharedDirectoriesNotification);
                break;
            }
            ++examined;
            // This only looks. databasePathAtLibraryPath would answer the same question, but it
            // makes the checkpoint folder and extracts archives, which must not happen in every
            // folder a search comes across.
            const bool hasDatabase = !ZRLibraryCheckpoints::newestCheckpointDatabaseFromLibrary(
                                         childPath(candidate, ZRCompressedCheckpointsDirectoryName))
                                          .isEmpty()
                || !ZRLibraryCheckpoints::newestCheckpointDatabaseFromLibrary(
                    childPath(candidate, ZRCheckpointsDirectoryName))
                        .isEmpty()
                || QFileInfo::exists(childPath(candidate, ZRDBFilename));
            if (hasDatabase && !folders.contains(candidate))
                folders.append(candidate);
        }

        // Newest first; a folder whose date cannot be read goes last.
        QList<std::pair<QDateTime, QString>> dated;
        for (const QString& folder : folders)
            dated.append({zr::fileModificationDateAtPath(folder), folder});
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
            // True only when a has a date and b has none. Two undated folders compare as equal,
            // which a sort needs to stay consistent, and keep the order they were found in.
            // Undated A, Monday B and Tuesday C come out as C, B, A.
            if (a.first.isNull() || b.first.isNull())
                return !a.first.isNull() && b.first.isNull();
            return a.first > b.first;
        });
        QStringList sorted;
        for (const auto& entry : dated)
            sorted.append(entry.second);
        m_sharedRoots = sorted;
        ZRLogInfo(QStringLiteral("Refreshed available shared lib root dirs:\n%1").arg(sorted.join(QLatin1Char('\n'))));
    });
}

// Each handler passes through here first. The comparison is made on the query queue, so it cannot
// meet a query half replaced, and without a query no notification is current.
bool ZRLibraryDiscovery::isCurrentQuery(const ZRNotification& notification)
{
    bool current = false;
    zr_dispatch_sync(m_queryQueue, queryQueueMarker, [&] {
        current = m_query
            && ZRNotification::objectMatchesFilter(notification.object(), ZRObjectReference::variant(m_query.get()));
    });
    return current;
}

void ZRLibraryDiscovery::libraryFindQueryUpdated(const ZRNotification& notification)
{
    if (!isCurrentQuery(notification))
        return;
    // The list is rebuilt before the notification goes out, so an observer that asks for it in
    // response gets the new one.
    refreshSharedLibraryRootDirectoryQueryResults();
    ZRNotificationCenter::defaultCenter().post(
        ZRLibraryManagerDidUpdateSharedDirectoriesNotification, notificationObject());
}

void ZRLibraryDiscovery::libraryFindQueryProgressUpdated(const ZRNotification& notification)
{
    // Partial results are handled like an update, so the list can grow while the search is still
    // gathering.
    libraryFindQueryUpdated(notification);
}

void ZRLibraryDiscovery::libraryFindQueryFinished(const ZRNotification& notification)
{
    if (!isCurrentQuery(notification))
        return;
    // The order matters: stopping drops m_query, and a refresh without a query leaves the list as
    // it was, so the final results would be lost.
    refreshSharedLibraryRootDirectoryQueryResults();
    stopFindingSharedLibraryRootDirectories();
}

QStringList ZRLibraryDiscovery::availableSharedLibraryRootDirectories()
{
    // No value means that nobody has asked or searched yet, which differs from an empty list. The
    // first caller sees no value, leaves an empty list behind and starts the search; a second
    // caller finds that empty list and simply gets it back.
    std::optional<QStringList> list;
    zr_dispatch_sync(m_queryQueue, queryQueueMarker, [&] {
        list = m_sharedRoots;
        // Callers that ask again before the search has begun must not start
        // one search each.
        if (!m_sharedRoots)
            m_sharedRoots = QStringList();
    });
    if (!list) {
        // Started outside the queue's block. The search begins later on the main queue, so this
        // first answer is empty and the folders are learnt from the notifications.
        startFindingSharedLibraryRootDirectories();
        return {};
    }
    return *list;
}

std::shared_ptr<ZRMetadataQuery> ZRLibraryDiscovery::sharedLibraryRootDirectoryQuery() const
{
    std::shared_ptr<ZRMetadataQuery> query;
    zr_dispatch_sync(m_queryQueue, queryQueueMarker, [&] { query = m_query; });
    return query;
}

bool ZRLibraryDiscovery::isFindingSharedLibraryRoots() const
{
    return m_finding;
}

// --- Local library databases

ZRLocalLibraryPathsByGlobalID ZRLibraryDiscovery::availableLocalLibraryDatabasePathsByGlobalID()
{
    {
        // The lock ends with this block because the refresh takes the same mutex itself. Two first
        // callers may therefore both walk the folders; each stores a complete result, and the
        // later one stays.
        const std::lock_guard lock(m_localMutex);
        if (m_localByGlobalID)
            return *m_localByGlobalID;
    }
    refreshAvailableLocalLibraryDatabasePaths();
    const std::lock_guard lock(m_localMutex);
    return m_localByGlobalID.value_or(ZRLocalLibraryPathsByGlobalID());
}

ZRLocalLibraryPathsByLocalID ZRLibraryDiscovery::availableLocalLibraryDatabasePathsByLocalID()
{
    {
        const std::lock_guard lock(m_localMutex);
        if (m_localByLocalID)
            return *m_localByLocalID;
    }
    // One walk fills both tables, so a request for either kind of ID also prepares the answer for
    // the other.
    refreshAvailableLocalLibraryDatabasePaths();
    const std::lock_guard lock(m_localMutex);
    return m_localByLocalID.value_or(ZRLocalLibraryPathsByLocalID());
}

void ZRLibraryDiscovery::refreshAvailableLocalLibraryDatabasePaths()
{
    // The tables are built locally, without the lock, because the walk reads many folders and
    // databases; readers go on getting the previous tables until both are replaced together at the
    // end.
    ZRLocalLibraryPathsByGlobalID byGlobalID;
    ZRLocalLibraryPathsByLocalID byLocalID;

    const QString dataFolder = ZRLibraryLocations::localLibraryDataDirectory();
    // Links are not followed: a link to a root would list the same library
    // twice, and a link up the tree would never end.
    QDirIterator folders(dataFolder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (folders.fileInfo().isSymLink())
            continue;
        // A folder counts as a local library root when the database lies two levels below it,
        // inside the entry named ZRLocalLibraryFilename. Folders without it are passed over, but
        // the walk still goes into them.
        const QString database = childPath(childPath(folder, ZRLocalLibraryFilename), ZRDBFilename);
        const QFileInfo databaseInfo(database);
        if (!databaseInfo.exists() || databaseInfo.isDir())
            continue;
        ZRLogInfo(QStringLiteral("Library folder: %1").arg(folder));

        const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(database);
        const QString globalID = properties ? properties->value(ZRLibraryGlobalIDKey).toString() : QString();
        // A database whose properties cannot be read and one without a global ID are treated
        // alike: neither can be filed under an ID, so the folder is left out of both tables.
        if (globalID.isEmpty())
            continue;
        const QVariantMap localIDs = properties->value(ZRLibraryLocalIDsKey).toMap();
        for (auto it = localIDs.cbegin(); it != localIDs.cend(); ++it)
            byLocalID.insert(it.key(), folder);

        const QString name = QFileInfo(folder).fileName();
        // The part before the first double underscore is the host: \"ab12__Main\" is filed under
        // \"ab12\". A name without one is used whole, so \"Main\" stays \"Main\".
        const QString hostID = name.section(QStringLiteral("__"), 0, 0);
        byGlobalID[globalID].insert(hostID, folder);
    }

    const std::lock_guard lock(m_localMutex);
    m_localByGlobalID = std::move(byGlobalID);
    m_localByLocalID = std::move(byLocalID);
}

void ZRLibraryDiscovery::refreshAvailableLocalLibraryDatabasePaths(std::function<void()> completion)
{
    const std::weak_ptr<int> alive = m_lifetime;
    ZRDispatchQueue::global().async([this, alive, completion = std::move(completion)] {
        if (alive.lock())
            refreshAvailableLocalLibraryDatabasePaths();
        // Called on the global queue, and also when the discovery has gone and no refresh took
        // place, so a caller waiting for it is not left hanging.
        if (completion)
            completion();
    });
}

// --- Library folders

bool ZRLibraryDiscovery::directoryIsTomelyLibraryAtPath(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(path);
    // The extension alone is enough and the disk is not asked, so a path with it is accepted even
    // if nothing exists there. Other folders need a manifest that is a file.
    if (QFileInfo(folder).suffix() == ZRLibraryFilenameExtension)
        return true;
    const QFileInfo manifest(childPath(folder, ZRLibraryManifestJSONFilename));
    return manifest.exists() && !manifest.isDir();
}

bool ZRLibraryDiscovery::directoryIsTomelyLibraryWithValidCheckpointAtPath(const QString& path)
{
    if (!directoryIsTomelyLibraryAtPath(path))
        return false;
    ZRError error;
    const bool valid = libraryWithValidDatabaseExistsInDirectory(path, true, &error);
    // The error is written to the log and goes no further; the caller gets just the yes or no.
    if (error)
        ZRLogError(QStringLiteral("Error finding valid database at path %1: %2").arg(path, error.debugDescription()));
    return valid;
}

bool ZRLibraryDiscovery::ensureCorrectLibraryStructureAtPath(const QString& path)
{
    const std::shared_ptr<ZRLibraryDiscovery> manager = sharedInstance();
    if (!manager)
        return false;
    // The library in use must be sound before anything is written for it.
    if (!manager->libraryWithValidDatabaseExistsInDirectory(ZRLibraryLocations::sharedLibraryDBDirectory(), true))
        return false;

    const QString manifestPath = childPath(path, ZRLibraryManifestJSONFilename);
    // An existing manifest is left as it is and its contents are not read, so repeated calls write
    // nothing more.
    if (!QFileInfo::exists(manifestPath)) {
        ZRError error;
        // This can change the library folder, as it makes the checkpoint folder and may extract an
        // archive to find the database.
        const QString database = ZRLibraryCheckpoints::databasePathAtLibraryPath(path, &error);
        if (database.isEmpty()) {
            ZRLogError(QStringLiteral("Failed to find database in library %1. %2").arg(path, error.debugDescription()));
            return false;
        }
        const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(database);
        const QString globalID = properties ? properties->value(ZRLibraryGlobalIDKey).toString() : QString();
        // The global ID is all the manifest says, so without one none is written and the structure
        // counts as not correct.
        if (globalID.isEmpty())
            return false;
        const QJsonObject manifest{{ZRLibraryGlobalIDKey, globalID}};
        // Written in full under another name and renamed, so that a reader
        // never sees half a manifest.
        QSaveFile file(manifestPath);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
        // The result of write needs no test of its own: QSaveFile remembers a failed write and
        // commit then answers false. Without a successful commit no manifest appears under the
        // real name.
        if (!file.commit())
            return false;
    }
    // A custom folder icon is a feature of another desktop's file manager;
    // there is nothing here to set it with.
    return true;
}

// --- Folder dialog

bool ZRLibraryDiscovery::panelShouldAcceptDirectory(const QString& path) const
{
    return directoryIsTomelyLibraryAtPath(path);
}

// A folder that is not a library is no valid choice but may contain one, so its location is handed
// back through directoryToEnter, when given, for the dialog to open.
bool ZRLibraryDiscovery::panelValidateURL(const QUrl& url, QUrl* directoryToEnter) const
{
    if (directoryIsTomelyLibraryAtPath(url.toLocalFile()))
        return true;
    if (directoryToEnter)
        *directoryToEnter = url;
    return false;
}

// --- Watching the shared library

void ZRLibraryDiscovery::refreshLibraryObserver()
{
    // The manager is looked up when the block runs, not when the refresh is asked for, so the
    // observers are replaced on the instance in use by then.
    ZRDispatchQueue::main().async([] {
        if (const std::shared_ptr<ZRLibraryDiscovery> manager = sharedInstance())
            manager->replaceLibraryObservers();
    });
}

void ZRLibraryDiscovery::replaceLibraryObservers()
{
    // The old observer is stopped before it is replaced, so it stops reporting on a folder that
    // may no longer be the shared one. The local reference keeps it alive past the setter, so it
    // is not destroyed under m_observerMutex.
    if (const std::shared_ptr<ZRFSEventObserver> observer = libraryObserver()) {
        observer->stopObservingPaths();
        setLibraryObserver(nullptr);
    }
    if (const std::shared_ptr<ZRFSEventObserver> observer = sharedDBObserver()) {
        observer->stopObservingPaths();
        setSharedDBObserver(nullptr);
    }

    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (shared.isEmpty())
        return;

    const auto folderObserver = std::make_shared<ZRFSEventObserver>();
    setLibraryObserver(folderObserver);
    folderObserver->setDelegate(this);

    // When the folder is missing, the new folder observer is already stored but watches nothing,
    // and there is no database observer. Another refresh is needed once the folder exists.
    if (!QFileInfo::exists(shared)) {
        ZRLogError(
            QStringLiteral("Error when updating library observer. Library doesn't exist at path %1").arg(shared));
        return;
    }

    const auto databaseObserver = std::make_shared<ZRFSEventObserver>();
    setSharedDBObserver(databaseObserver);
    // Our own writes to the shared database (a library copied there by sync)
    // are not news to us.
    databaseObserver->setIgnoreSelf(true);
    databaseObserver->setDelegate(this);
    databaseObserver->startObservingPaths({childPath(shared, ZRDBFilename)}, true);
    folderObserver->startObservingPaths({shared}, false);
    // Reached only for a folder that exists, so the bookmark is not overwritten with a missing
    // location.
    ZRLibraryLocations::setLibraryBookmarkWithURL(QUrl::fromLocalFile(shared));
}

// The pointer is copied under the lock, so a caller can go on using its observer while another
// thread puts a new one in place.
std::shared_ptr<ZRFSEventObserver> ZRLibraryDiscovery::libraryObserver() const
{
    const std::lock_guard lock(m_observerMutex);
    return m_libraryObserver;
}

void ZRLibraryDiscovery::setLibraryObserver(std::shared_ptr<ZRFSEventObserver> observer)
{
    const std::lock_guard lock(m_observerMutex);
    m_libraryObserver = std::move(observer);
}

std::shared_ptr<ZRFSEventObserver> ZRLibraryDiscovery::sharedDBObserver() const
{
    const std::lock_guard lock(m_observerMutex);
    return m_sharedDBObserver;
}

void ZRLibraryDiscovery::setSharedDBObserver(std::shared_ptr<ZRFSEventObserver> observer)
{
    const std::lock_guard lock(m_observerMutex);
    m_sharedDBObserver = std::move(observer);
}

// Both observers report here. All events are logged, but only those for a file at exactly the
// shared database's path go further, so a change to \"-wal\" beside it or to a checkpoint causes
// no notification.
void ZRLibraryDiscovery::eventObserver(ZRFSEventObserver& observer, const ZRFSEvent& event)
{
    ZRLogInfo(QStringLiteral("%1 event: %2").arg(observer.description(), event.description()));
    if (event.eventFlags() & ZRFSEventFlagRootChanged)
        ZRLogInfo(QStringLiteral("Library root was moved"));

    if (!(event.eventFlags() & ZRFSEventFlagItemIsFile))
        return;
    // The shared folder is asked for at each event, so an event from a folder that is no longer
    // the shared one fails the path comparison below.
    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (shared.isEmpty())
        return;
    const QString databasePath = childPath(shared, ZRDBFilename);
    if (QDir::cleanPath(event.eventPath()) != databasePath)
        return;
    // The block holds just the path, which is also the notification's object, so it needs no
    // lifetime test and may run after the discovery has gone.
    ZRDispatchQueue::global().async([databasePath] {
        ZRNotificationCenter::defaultCenter().post(ZRLibraryManagerDatabaseFileUpdatedNotification, databasePath);
    });
}
