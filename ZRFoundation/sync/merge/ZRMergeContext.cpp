/*
 * Takes one downloaded database file through validation, suspension of the library store, a merge
 * session and the replay of its result, and brings the store back into use on the way out.
 * mergeLocalDatabaseAtPath drives the first half on the context's queue; the engine then reports
 * through the delegate callbacks, where mergeDidCancel or mergeDidEnd resumes the store and clears
 * the session. The session pointer doubles as the "merge running" flag, so paths that end a merge
 * have to reset it. Coordinator, session and last error share one non-recursive mutex, which is
 * held briefly and released before the store is touched.
 */
#include "ZRFoundation/sync/merge/ZRMergeContext.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/import/migration/ZRImporterTomely2Library.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryDiscovery.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "platform/core/ZRLocked.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdlib>

namespace {

// Shared by the whole process, not by one context: a handler installed once serves the default
// context and those from make(). Both reading and writing go through the lock.
std::mutex stopHandlerLock;
ZRMergeContext::StopHandler stopHandler;

// Looks the text up under the context name "ZRMergeContext", which translation files must use as
// well. Without a matching entry Qt hands back the English source text.
QString tr(const char* text)
{
    return QCoreApplication::translate("ZRMergeContext", text);
}

ZRError contextError(qint64 code, const QString& description)
{
    return ZRError(ZRMergeContextErrorDomain, code, description);
}

// Feeds the file to the hash through the device, so a large database is not loaded into memory at
// once. An empty result means the file could not be opened or read; a caller comparing two digests
// must rule that out first.
QString fileMD5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// A prefix test, not equality: a name with something appended after ZRDBFilename still counts as a
// checkpoint.
bool isCheckpointName(const QString& name)
{
    return name.startsWith(ZRDBFilename);
}

} // namespace

// Built on first use, and C++ guarantees that concurrent first callers get the same instance. The
// two process-wide hooks are installed here and not in make(), so a separately made context does
// not take them over. Both hold weak pointers and therefore do not keep the context alive.
std::shared_ptr<ZRMergeContext> ZRMergeContext::defaultMergeContext()
{
    static const std::shared_ptr<ZRMergeContext> context = [] {
        auto made = make();
        // A previous-version library is not imported while a merge holds the store.
        ZRImporterTomely2Library::setMergeInProgressProbe([weak = std::weak_ptr<ZRMergeContext>(made)] {
            const auto shared = weak.lock();
            return shared && shared->isMerging();
        });
        // The replay's progress is sync progress, as fractions in the sync status value.
        ZRSimpleLibraryStoreCoordinator::setReplayProgressReporter(
            [weak = std::weak_ptr<ZRMergeContext>(made)](const QString& status, double fraction) {
                // Progress can arrive with no session set; it is then posted with a null sender
                // instead of being dropped.
                const auto shared = weak.lock();
                const auto running = shared ? shared->merge() : nullptr;
                if (shared)
                    shared->postSyncProgress(running ? running->notificationSender() : QVariant(), status, fraction);
            });
        return made;
    }();
    return context;
}

// The constructor is private, so std::make_shared cannot reach it and the object is created with
// new. Ownership by a shared_ptr from the start matters: the merge and several callbacks call
// shared_from_this(), which throws on an object no shared_ptr owns.
std::shared_ptr<ZRMergeContext> ZRMergeContext::make()
{
    auto context = std::shared_ptr<ZRMergeContext>(new ZRMergeContext());
    const QString folder = mergeFolderPath();
    // mkpath also succeeds when the folder already exists, so this branch means a real failure to
    // create it.
    if (!QDir().mkpath(folder)) {
        ZRLogError(QStringLiteral("Failed to create Merges directory: %1. Will halt.").arg(folder));
        context->stop(tr("Error creating folder"), folder);
    }
    return context;
}

ZRMergeContext::ZRMergeContext()
    : m_queue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.sync.context.session")))
{ }

ZRMergeContext::~ZRMergeContext() = default;

// Passing an empty handler brings back the log-and-abort behaviour of stop().
void ZRMergeContext::setStopHandler(StopHandler handler)
{
    const std::lock_guard lock(stopHandlerLock);
    stopHandler = std::move(handler);
}

// Copies the handler under the lock and calls it outside, so a handler that shows a dialog for
// minutes, or installs another handler, does not block on stopHandlerLock. With a handler
// installed this method can return, so code after a call to stop() must still leave things in a
// sensible state.
void ZRMergeContext::stop(const QString& title, const QString& message)
{
    StopHandler handler;
    {
        const std::lock_guard lock(stopHandlerLock);
        handler = stopHandler;
    }
    if (handler) {
        handler(title, message, tr("OK"));
        return;
    }
    ZRLogError(QStringLiteral("%1: %2").arg(title, message));
    std::abort();
}

// Hands out a shared_ptr copy. Methods here fetch it once and keep it in a local, so the store
// stays alive through the operation even if another coordinator is set meanwhile.
std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRMergeContext::persistentLibraryStoreCoordinator() const
{
    return zr::lockedValue(m_stateLock, m_coordinator);
}

void ZRMergeContext::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator)
{
    zr::setLockedValue(m_stateLock, m_coordinator, coordinator);
}

std::shared_ptr<ZRMerge> ZRMergeContext::merge() const
{
    return zr::lockedValue(m_stateLock, m_merge);
}

void ZRMergeContext::setMerge(std::shared_ptr<ZRMerge> merge)
{
    zr::setLockedValue(m_stateLock, m_merge, std::move(merge));
}

// Reset at the start of each mergeLocalDatabaseAtPath call and filled by
// finishFailedSyncAttemptWithError.
ZRError ZRMergeContext::lastError() const
{
    return zr::lockedValue(m_stateLock, m_lastError);
}

QString ZRMergeContext::mergeFolderPath()
{
    return QDir(ZRLibraryLocations::applicationSupportTomelyRootDirectory()).filePath(ZRSyncSessionDirectoryName);
}

QString ZRMergeContext::mergeDirectory()
{
    return mergeFolderPath();
}

QString ZRMergeContext::localDatabaseDirectory()
{
    return ZRLibraryLocations::localLibraryDBDirectoryPath();
}

// The POSIX locale keeps the result independent of the user's language and number settings. For
// example, 5 March 2024, 14:07:09 local time gives "20240305_140709"; the fixed widths make text
// order follow local time order.
QString ZRMergeContext::dateFormattedAsMergePrefixString(const QDateTime& date)
{
    return QLocale(QStringLiteral("en_US_POSIX")).toString(date.toLocalTime(), QStringLiteral("yyyyMMdd_HHmmss"));
}

// --- Validation

bool ZRMergeContext::validateLocalDatabase(const QString& localPath, const QString& remotePath,
    QVariantMap* localProperties, QVariantMap* remoteProperties,
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator, ZRError* error)
{
    // The checks run from cheap to costly: existence and size, then checksums, then opening the
    // databases for their properties. The first failure decides the error code, and
    // mergeLocalDatabaseAtPath branches on that code, so changing the order changes what the
    // caller does.
    const QFileInfo local(localPath);
    if (!local.isFile() || local.size() <= 0) {
        zrSetError(error,
            contextError(ZRMergeContextErrorNoLocalDatabase, tr("No local database file was found"))
                .setUserInfoValue(QStringLiteral("localDBPath"), localPath));
        return false;
    }
    const QFileInfo remote(remotePath);
    if (!remote.isFile() || remote.size() <= 0) {
        zrSetError(error,
            contextError(ZRMergeContextErrorNoRemoteDatabase, tr("No remote database file was found"))
                .setUserInfoValue(QStringLiteral("remoteDBPath"), remotePath));
        return false;
    }
    // Files of different size cannot be identical, so hashing is skipped for them: 40,960 against
    // 45,056 bytes goes straight on to the properties.
    if (local.size() == remote.size()) {
        const QString localDigest = fileMD5(localPath);
        const QString remoteDigest = fileMD5(remotePath);
        // Two unreadable files would both give an empty digest and look equal; the emptiness test
        // keeps that from being reported as a match.
        if (!localDigest.isEmpty() && localDigest == remoteDigest) {
            ZRLogInfo(QStringLiteral("Local (%1) and reference DB (%2) file checksums match.")
                          .arg(localDigest, remoteDigest));
            zrSetError(error,
                contextError(ZRMergeContextErrorChecksumsMatch, tr("Local and reference database checksums match"))
                    .setUserInfoValue(QStringLiteral("checksum"), localDigest));
            return false;
        }
    }

    // A database whose properties cannot be read becomes an empty map and so ends up in the
    // missing-ID handling below.
    const QVariantMap localRead
        = ZRLibraryProperties::libraryDatabasePropertiesAtPath(localPath, QString(), QString(), false, coordinator)
              .value_or(QVariantMap());
    if (localProperties)
        *localProperties = localRead;
    QString globalID = localRead.value(ZRLibraryGlobalIDKey).toString();
    // A local database without an ID falls back to the one in the user defaults, which is then
    // passed on for the database's properties. Validation is therefore not a pure read. The map
    // given to the caller is the earlier read and does not show the ID found this way.
    if (globalID.isEmpty()) {
        globalID = ZRUserDefaults::standardUserDefaults()->stringForKey(ZRLibraryGlobalIDKey);
        if (!globalID.isEmpty()) {
            ZRLibraryProperties::libraryDatabasePropertiesAtPath(
                localPath, globalID, coordinator ? coordinator->localID() : QString(), true, coordinator);
        }
    }
    if (globalID.isEmpty()) {
        zrSetError(error,
            contextError(ZRMergeContextErrorLocalLibraryUnidentified, tr("Could not identify local library database")));
        return false;
    }

    const QVariantMap remoteRead
        = ZRLibraryProperties::_libraryDatabasePropertiesAtPath(remotePath, QString(), QString(), false)
              .value_or(QVariantMap());
    // Handed out before the ID checks on purpose of use: after a mismatch,
    // mergeLocalDatabaseAtPath takes the remote ID from this map.
    if (remoteProperties)
        *remoteProperties = remoteRead;
    const QString remoteGlobalID = remoteRead.value(ZRLibraryGlobalIDKey).toString();
    if (remoteGlobalID.isEmpty()) {
        zrSetError(error,
            contextError(
                ZRMergeContextErrorRemoteLibraryUnidentified, tr("Could not identify remote library database")));
        return false;
    }
    // Checked last, so a mismatch error implies that both IDs are present and non-empty.
    if (remoteGlobalID != globalID) {
        zrSetError(error,
            contextError(ZRMergeContextErrorGlobalIDMismatch,
                tr("Local and remote global ID mismatch (%1 != %2)").arg(globalID, remoteGlobalID)));
        return false;
    }
    return true;
}

// Any exception, such as a file that is not a database, counts as a failed check and does not
// reach the caller.
bool ZRMergeContext::performIntegrityCheckOnDatabaseAtPath(const QString& path)
{
    try {
        // SQLite by default creates a missing file on opening, and a new empty database would pass
        // the check, so existence is tested first.
        if (!QFileInfo(path).isFile())
            return false;
        sqlite3pp::database db(path.toStdString());
        sqlite3pp::query check(db, "PRAGMA integrity_check");
        // SQLite answers a sound database with the single row "ok" and a damaged one with rows
        // describing problems, so the first row settles the result.
        for (const auto& row : check)
            return row.get(0).value_or("") == "ok";
        return false;
    } catch (...) {
        return false;
    }
}

// --- Suspending and resuming the store

bool ZRMergeContext::suspendDatabaseConnection(ZRError* error)
{
    // Without a store the answer is false and the error stays untouched. If either metadata fetch
    // fails, the method returns before suspend(), leaving the store running.
    const auto store = persistentLibraryStoreCoordinator();
    if (!store)
        return false;
    // The cache must be complete before the connection stands still.
    for (const bool local : {true, false}) {
        ZRError failure;
        if (!store->fetchAllMetadataThatIsLocal(local, &failure)) {
            zrSetError(error, failure);
            return false;
        }
    }
    store->suspend();
    return true;
}

// Tries the cheap way first: if the functions can be inserted again, the open connection is kept.
// Otherwise the database is closed and reopened, and a failure there goes to stop(). This is also
// reached for a store that was not suspended, as after a failed validation, so it cannot assume a
// prior suspend().
void ZRMergeContext::resumeDatabaseConnection()
{
    const auto store = persistentLibraryStoreCoordinator();
    if (!store)
        return;
    if (!store->insertFunctions()) {
        store->closeDatabase();
        ZRError error;
        if (!store->openDatabaseWithError(&error)) {
            stop(tr("Error opening database"),
                QStringLiteral("%1\n%2").arg(error.localizedDescription(),
                    tr("If this message persists, please contact Tomely support at support@tomely.app.")));
            // Reached when a stop handler returns; resuming a store whose database did not open is
            // avoided.
            return;
        }
    }
    store->resume();
}

void ZRMergeContext::finishFailedSyncAttemptWithError(const ZRError& error)
{
    {
        // The inner scope is needed: persistentLibraryStoreCoordinator() takes the same
        // non-recursive mutex, and calling it with the lock held would deadlock.
        const std::lock_guard lock(m_stateLock);
        m_lastError = error;
    }
    const auto store = persistentLibraryStoreCoordinator();
    if (!store)
        return;
    if (store->isDatabaseOpen()) {
        ZRLogInfo(QStringLiteral("NOTE! Finishing failed merge with database already open."));
    } else {
        ZRLogInfo(QStringLiteral("NOTE! Finishing failed merge by opening database."));
        ZRError openError;
        // A failure is just logged here, because resumeDatabaseConnection() below has its own
        // reopening step and its own way of reporting.
        if (!store->openDatabaseWithError(&openError))
            ZRLogError(QStringLiteral("ERROR when opening: %1").arg(openError.debugDescription()));
    }
    resumeDatabaseConnection();
}

// --- Merging one file

bool ZRMergeContext::mergeLocalDatabaseAtPath(
    const QString& localPath, const QString& remotePath, const QVariant& notificationSender, ZRError* error)
{
    {
        // Scoped for the same reason as in finishFailedSyncAttemptWithError: the store is fetched
        // right after through the same mutex.
        const std::lock_guard lock(m_stateLock);
        m_lastError = ZRError();
        if (m_merge) {
            ZRLogInfo(QStringLiteral("Already syncing."));
            return false;
        }
    }
    const auto store = persistentLibraryStoreCoordinator();
    QVariantMap localProperties;
    QVariantMap remoteProperties;
    ZRError validation;
    bool adoptRemoteGlobalID = false;
    if (!validateLocalDatabase(localPath, remotePath, &localProperties, &remoteProperties, store, &validation)) {
        // A missing or empty remote file is a success with nothing merged. The store has not been
        // suspended yet, so returning here needs no resume.
        if (validation.code() == ZRMergeContextErrorNoRemoteDatabase) {
            ZRLogInfo(QStringLiteral("No remote database exists, or libary creator ID matches local ID => should "
                                     "copy local to remote, then finish"));
            ZRLibraryDiscovery::refreshLibraryObserver();
            return true;
        }
        if (validation.code() == ZRMergeContextErrorGlobalIDMismatch) {
            adoptRemoteGlobalID = ZRUserDefaults::standardUserDefaults()->boolForKey(ZRSettingUpSyncDefaultsKey);
        } else {
            // Matching checksums come this way too: the call returns false with that error,
            // although the two files are identical.
            ZRLogError(QStringLiteral("Library validation error: %1").arg(validation.debugDescription()));
            zrSetError(error, validation);
            finishFailedSyncAttemptWithError(validation);
            return false;
        }
    }
    // The session works with the store's open database handle, so a store that is absent or closed
    // is turned away before anything is suspended.
    if (!store || !store->db()) {
        const ZRError closed = contextError(
            ZRMergeContextErrorLocalLibraryUnidentified, tr("Could not identify local library database"));
        zrSetError(error, closed);
        finishFailedSyncAttemptWithError(closed);
        return false;
    }
    ZRError suspension;
    if (!suspendDatabaseConnection(&suspension)) {
        zrSetError(error, suspension);
        finishFailedSyncAttemptWithError(suspension);
        return false;
    }
    // The adopted ID goes to the database file, the user defaults and the live store. The three
    // must agree, since validateLocalDatabase reads the database first and falls back to the
    // defaults.
    if (adoptRemoteGlobalID) {
        const QString globalID = remoteProperties.value(ZRLibraryGlobalIDKey).toString();
        ZRLibraryProperties::libraryDatabasePropertiesAtPath(localPath, globalID, store->localID(), true, store);
        ZRUserDefaults::standardUserDefaults()->setObject(globalID, ZRLibraryGlobalIDKey);
        store->setGlobalIDTransiently(globalID);
    }

    bool ranSession = true;
    // The call waits for the block, which is what makes capturing locals and the caller's error
    // pointer by reference valid, and lets ranSession be read afterwards.
    m_queue.sync([&] {
        const QFileInfo remote(remotePath);
        // The path is split into name and folder: "/sync/a.db" becomes "a.db" and "/sync". The
        // delegate is passed weakly because m_merge holds the session; a strong pointer back would
        // form a cycle and leak both.
        auto session = std::make_shared<ZRCxxSyncSession>(
            store->db(), remote.fileName(), remote.path(), std::weak_ptr<ZRMergeDelegate>(shared_from_this()));
        if (const auto model = store->entityModel()) {
            session->setSynchronisedTables(ZRMergeSynchronisedTables(*model));
            session->setLinks(ZRMergeLinks(*model));
        }
        // Set before the engine runs, so that isMerging(), shouldCancel() and the replay progress
        // reporter can see the session during the merge.
        setMerge(session);
        // exchange returns the previous value: false on this context's first merge, which cleans
        // the log, and true on later ones, which skip it.
        if (!m_hasCleanedChangeLog.exchange(true))
            session->cleanChangeLog();
        session->setNotificationSender(notificationSender);
        ZRError sessionError;
        if (!session->merge(&sessionError)) {
            // The session never reached the engine's end (its connection could not be opened, or the
            // engine raised): nothing else clears it, and a session left set refuses every later merge.
            ranSession = false;
            zrSetError(error, sessionError);
            finishFailedSyncAttemptWithError(sessionError);
            setMerge(nullptr);
        } else if (!sessionError.isNull()) {
            // The engine ran but left an error. It is passed on while the method still returns
            // true, so a caller wanting details has to look at the error as well as the result.
            zrSetError(error, sessionError);
        }
        // The callbacks may have cleared m_merge by now; the local shared_ptr keeps the session
        // usable here.
        if (isCheckpointName(remote.fileName())) {
            session->cleanChangeLog();
            m_hasCleanedChangeLog = true;
        }
    });
    return ranSession;
}

// Works on its own copy of the pointer, so a session cleared at the same moment stays valid for
// this call. Without a session the answer is false.
bool ZRMergeContext::shouldCancel()
{
    const auto running = merge();
    return running ? running->shouldCancel() : false;
}

// --- Engine callbacks

void ZRMergeContext::mergeDidUpdateStatus(ZRMerge&, const QString& status)
{
    ZRNotificationCenter::defaultCenter().post(ZRMergeStatusUpdatedNotification, status);
}

void ZRMergeContext::mergeDidUpdateProgress(ZRMerge&, float progress)
{
    ZRNotificationCenter::defaultCenter().post(ZRMergeProgressUpdatedNotification, double(progress));
}

void ZRMergeContext::mergeDidInitialize(ZRMerge&)
{
    ZRNotificationCenter::defaultCenter().post(
        ZRDidInitMergeNotification, ZRObjectReference::variant(shared_from_this()));
}

void ZRMergeContext::mergeWillStart(ZRMerge&)
{
    ZRNotificationCenter::defaultCenter().post(
        ZRWillStartMergeNotification, ZRObjectReference::variant(shared_from_this()));
}

// Resumes the store and clears the session before posting, so an observer of the notification
// finds a working store and can start another merge. Nothing is replayed after a cancel.
void ZRMergeContext::mergeDidCancel(ZRMerge&)
{
    resumeDatabaseConnection();
    setMerge(nullptr);
    ZRLogInfo(QStringLiteral("Will post 'did cancel' notification"));
    ZRNotificationCenter::defaultCenter().post(ZRMergeDidCancelNotification);
}

void ZRMergeContext::mergeDidEnd(ZRMerge& merge, const QStringList& appliedRevisions)
{
    ZRNotificationCenter::defaultCenter().post(ZRMergeChangeReplayStartedNotification);
    ZRLogInfo(QStringLiteral("Will post 'sync done' notification"));
    ZRError error;
    if (finalizeMerge(merge, appliedRevisions, &error)) {
        ZRLogInfo(QStringLiteral("Finalised sync session"));
        // finalizeMerge has already let go of m_merge. The reference is still valid because
        // mergeLocalDatabaseAtPath holds the session until its merge() returns.
        ZRNotificationCenter::defaultCenter().post(
            ZRMergeDoneNotification, QVariant(), {{ZRMergeDoneDatabaseKey, merge.remoteDBFilename()}});
    } else {
        ZRLogError(QStringLiteral("Finalising sync failed: %1").arg(error.debugDescription()));
        ZRNotificationCenter::defaultCenter().post(ZRMergeFailedNotification, QVariant::fromValue(error));
    }
}

// --- Finalising

void ZRMergeContext::postSyncProgress(const QVariant& sender, const QString& status, double fraction) const
{
    // The sender travels as the notification's object, so observers can tell which request the
    // progress belongs to; text and fraction travel together in one status value.
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncProgressUpdated, sender,
        {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
            QVariant::fromValue(ZRRemoteLibraryManagerStatus(status, fraction))}});
}

// The store has to be resumed first, because the replay works through its database. A failed
// replay is logged and skips the collection refresh, but cleanup still runs, so the session is
// cleared and later merges are not refused.
bool ZRMergeContext::finalizeMerge(ZRMerge& merge, const QStringList& appliedRevisions, ZRError* error)
{
    resumeDatabaseConnection();
    // Queued on the main queue ahead of the replay, so it may be delivered while the replay is
    // still going; observers cannot take it as a sign that the live objects are up to date.
    ZRDispatchQueue::main().async(
        [] { ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerMergeCompleted); });
    const QVariant sender = merge.notificationSender();
    postSyncProgress(sender, tr("Finalizing Merge…"), 0.80);
    if (replayMergedChangelogWithAppliedRevision(appliedRevisions)) {
        postSyncProgress(sender, tr("Finishing Merge…"), 0.85);
        const auto store = persistentLibraryStoreCoordinator();
        const auto collections = store ? std::dynamic_pointer_cast<ZRCollectionsController>(
                                     store->controllerOfClass(QStringLiteral("ZRCollectionsController")))
                                       : nullptr;
        // Trash and archive states are updated before the built-in collections are marked for
        // reload. With no store or no collections controller the refresh is skipped and the merge
        // still completes.
        if (collections) {
            collections->updateTrashStatus();
            collections->updateArchiveStatus();
            for (const qint64 type : {qint64(ZRCollectionTypeLastImport), qint64(ZRCollectionTypeLibrary),
                     qint64(ZRCollectionTypeLastRead)}) {
                if (const auto collection = collections->virtualCollectionOfType(type))
                    collection->setNeedsReload();
            }
        }
    } else {
        ZRLogError(QStringLiteral("replayMergedChangeLogFromDate failed with revisions=%1")
                       .arg(appliedRevisions.join(QStringLiteral(", "))));
    }
    return cleanupMerge(merge, true, error);
}

bool ZRMergeContext::replayMergedChangelogWithAppliedRevision(const QStringList& revisions)
{
    const auto store = persistentLibraryStoreCoordinator();
    // Tested before the services are paused, so this early return leaves nothing to resume.
    if (!store || !store->db()) {
        ZRLogWarning(QStringLiteral("WARNING! Trying to replay changes on a closed database!"));
        return false;
    }
    // Only what this merge paused is resumed: a service paused by someone else stays paused.
    const bool pausedFullText = ZRLibraryManager::pauseService(ZRLibraryManager::Service::FullText);
    const bool pausedLookups = ZRLibraryManager::pauseService(ZRLibraryManager::Service::CrossRefLookups);
    // Runs with full-text and lookup services held back. No return stands between the pauses above
    // and the resumes below; one added here would leave the services paused.
    store->replayMergedChangelogWithIntent(2, revisions);

    // Reading each file's full path makes the file controller find a file whose stored path is
    // missing and record where it is, so merged file records get their paths repaired.
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        store->controllerOfClass(QStringLiteral("ZRCollectionsController")));
    // The file records come in one query and are matched to the library's
    // publications by uuid: asking each publication for its primary and
    // supplemental files took two queries a publication, with files or not.
    if (const auto library = collections ? collections->libraryCollection() : nullptr) {
        QSet<QString> members;
        for (const auto& member : library->publications())
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
                members.insert(publication->uuid());
        const auto pdfs = store->controllerOfClass(ZRPDFsController::controllerClassName);
        for (const auto& file : pdfs ? pdfs->allObjects() : ZRManagedObjectsController::ObjectList()) {
            const auto pdf = std::dynamic_pointer_cast<ZRPDF>(file);
            // With publications u1 and u2 in the library and file records for u2 and u9, just the
            // path of u2 is read. The value is discarded, as the call is made for its side effect.
            if (pdf && members.contains(pdf->object_id()))
                (void)pdf->full_path();
        }
    }
    // Resumes in the reverse order of pausing.
    if (pausedLookups)
        ZRLibraryManager::resumeService(ZRLibraryManager::Service::CrossRefLookups);
    if (pausedFullText)
        ZRLibraryManager::resumeService(ZRLibraryManager::Service::FullText);
    return true;
}

// After a success finalizeMerge has already resumed the store, so the first block is skipped.
// After a failure the connection is replaced by a fresh one, which is then resumed before the
// shared cleanup.
bool ZRMergeContext::cleanupMerge(ZRMerge& merge, bool successful, ZRError*)
{
    const auto store = persistentLibraryStoreCoordinator();
    if (!successful && store) {
        store->closeDatabase();
        ZRError openError;
        if (!store->openDatabaseWithError(&openError)) {
            ZRLogError(QStringLiteral("Could not open database after sync session cleanup (%1)")
                           .arg(openError.debugDescription()));
            return false;
        }
        resumeDatabaseConnection();
    }
    // Observers are told, and sample duplicates removed, while the session is still set.
    // isMerging() stays true until both are done, which keeps the previous-version import waiting
    // and new merges refused.
    ZRNotificationCenter::defaultCenter().post(ZRMergeShouldCleanUpNotification, ZRObjectReference::variant(&merge));
    cleanUpSampleLibraryPublications();
    setMerge(nullptr);
    return true;
}
