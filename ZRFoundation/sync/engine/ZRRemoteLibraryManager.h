#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerNames.h"
#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchGroup.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRReachability.h"
#include "platform/operations/ZRTimer.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRFileAccessController;
class ZRRemoteFileReader;
class ZRRemoteFileWriter;
class ZRRevisionStore;
class ZRSimpleLibraryStoreCoordinator;

// The value the sync notifications carry under
// ZRRemoteLibraryManagerSyncNotificationKeyStatusObject: the status text shown
// to the user and the progress, a fraction from 0.0 to 1.0.
class ZRRemoteLibraryManagerStatus {
public:
    ZRRemoteLibraryManagerStatus() = default;
    ZRRemoteLibraryManagerStatus(QString status, double progress);

    const QString& status() const { return m_status; }
    void setStatus(const QString& status) { m_status = status; }
    double progress() const { return m_progress; }
    // Kept within 0.0 to 1.0.
    void setProgress(double progress);

private:
    QString m_status;
    double m_progress = 0.0;
};
Q_DECLARE_METATYPE(ZRRemoteLibraryManagerStatus)

// An operation whose work is a block and which, when it is cancelled before it
// runs, ends with its cancelled block in place of its completion block.
class ZRLockingOperation : public ZROperation {
public:
    explicit ZRLockingOperation(std::function<void()> block = {});

    void start() override;
    void performOperation() override;
    QString className() const override { return QStringLiteral("ZRLockingOperation"); }

    std::function<void()> cancelledBlock() const;
    void setCancelledBlock(std::function<void()> block);

private:
    mutable std::mutex m_blockMutex;
    std::function<void()> m_block;
    std::function<void()> m_cancelledBlock;
};

// What the engine asks of the paired computers on the local network. Until
// they are built no directory is set and no peer counts as linked.
class ZRLibraryPeerDirectory {
public:
    virtual ~ZRLibraryPeerDirectory() = default;
    virtual bool isLinked() const = 0;
    virtual int linkedPeerCount() const = 0;
    virtual int linkedOfflinePeerCount() const = 0;
};

// The library sync engine: one process-wide object that brings the local
// library and a remote copy of it into step by exchanging change-log
// patches. This object holds the engine's queues and semaphore, its sync
// state (0 idle, 2 syncing, 1 finishing), the status reporting of a run, the
// one-shot sync timer, the settings, and the names and paths of the remote
// library layout.
//
// There is no engine in the companion application: sharedInstance answers
// null there.
class ZRRemoteLibraryManager : public ZROperationQueueController {
public:
    enum SyncState : std::uint32_t { SyncStateIdle = 0, SyncStateFinishing = 1, SyncStateSyncing = 2 };
    static constexpr double defaultSyncInterval = 120.0;
    static constexpr double automaticSyncSwitchDelay = 3.0;
    static constexpr int maximumConcurrentTransfers = 5;

    // The engine of the process, made on first call (registering and
    // migrating the defaults once); null in the companion application.
    static std::shared_ptr<ZRRemoteLibraryManager> sharedInstance();
    // A new engine, set up; null in the companion application. Times of the
    // timer come from `clock`.
    static std::shared_ptr<ZRRemoteLibraryManager> make(std::shared_ptr<ZRClock> clock = ZRClock::shared());

    // Use make(): the base needs its set-up.
    explicit ZRRemoteLibraryManager(std::shared_ptr<ZRClock> clock);
    ~ZRRemoteLibraryManager() override;

    QString className() const override { return QStringLiteral("ZRRemoteLibraryManager"); }
    qint32 queueEventType() const override { return 100; }
    bool persistsOperations() const override { return false; }
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;
    void cleanup() override;

    // --- State

    int syncState() const;
    // Stores the state and posts ZRRemoteLibraryManagerSyncStateChanged.
    void setSyncCounter(std::uint32_t value);
    void notifyThatSyncStateHasChanged() const;

    // --- Status

    // The integer percentage becomes a fraction.
    void updateSyncStatus(const QString& status, int percentage, const QVariant& sender) const;
    void updateSyncStatusWithFraction(const QString& status, float fraction, const QVariant& sender) const;
    void willDeleteFile(const ZRNotification&) { }

    // --- The sync timer (made, fired and invalidated on the main thread)

    // Does nothing unless automatic sync is on; otherwise, on the main queue:
    // leaves a valid timer alone, or arms a new one-shot timer and, when asked,
    // starts a sync at once.
    void resumeSyncTimerAndSyncImmediately(bool immediately, double interval = defaultSyncInterval);
    void resumeSyncTimerOnCurrentThreadAndSyncImmediately(bool immediately, double interval);
    void invalidateSyncTimer();
    void syncTimerFired();
    std::shared_ptr<ZRTimer> syncTimer() const;

    // A run with every service that is set up. The run itself is not part of
    // this engine yet: the runner installed here does it (none: logged and
    // nothing happens).
    virtual void syncWithAvailableServices();
    using SyncRunner = std::function<void()>;
    void setSyncRunner(SyncRunner runner);

    // --- Settings

    static QString syncEnabledKey() { return QStringLiteral("sync_enabled"); }
    bool sharedLibrarySyncEnabled() const;
    bool sharedLibrarySyncPreferenceHasBeenSet() const;
    void setSharedLibrarySyncEnabled(bool enabled);
    bool localNetworkSyncEnabled() const;
    void setLocalNetworkSyncEnabled(bool enabled);
    bool syncEnabled() const;
    bool synchronizesAutomatically() const;
    // On: a sync at once and the timer, 3.0 s later on the main queue; off:
    // the timer goes at once.
    void setSynchronizesAutomatically(bool on);
    bool wifiOnly() const;
    void setWifiOnly(bool on);
    // Whether this computer is on a local network (Wi-Fi or wired) through the
    // reachability monitor; NO without one.
    bool isOnLocalNetwork() const;
    // "lastSyncDateAcrossAll", else the shared-folder controller's date.
    QDateTime lastSyncDate() const;
    bool isLinkedWithDropbox() const { return false; }
    bool isLinkedWithLibraryPeer() const;
    bool isLinked() const;
    bool isSetUpWithAnyFileAccessController() const;

    void setPeerDirectory(std::shared_ptr<ZRLibraryPeerDirectory> directory);
    std::shared_ptr<ZRLibraryPeerDirectory> peerDirectory() const;
    void setReachability(std::shared_ptr<ZRReachability> reachability);
    std::shared_ptr<ZRReachability> reachability() const;

    // --- Remote library layout

    static QString remotePatchesDirectoryForRemoteLibraryPath(const QString& path);
    static QString remoteCheckpointsDirectoryForRemoteLibraryPath(const QString& path);
    static QString remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(const QString& path);
    // Where the shared library folder lies inside the personal Dropbox folder,
    // as a remote path ("/" for the root itself); null outside it.
    static QString remotePathToSharedLibraryDBDirectory();
    static bool sharedLibraryHasRemoteCounterpart();
    static QString remotePathForRemoteReader(const ZRRemoteFileReader* reader, const QString& localFilePath);
    static QString remotePathForBaseRemotePath(const QString& base, const QString& absolutePath);
    static QString username();

    // "Database.tomelydb-" and the moment in whole milliseconds since 1970.
    static QString checkpointNameForDate(const QDateTime& date);
    static QString checkpointNameForSeconds(double secondsSince1970);
    // The number of a remote checkpoint name: the prefix removed, the leading
    // digits of the rest (0 without any).
    static qint64 remoteCheckpointNumber(const QString& name);
    // The number of a local checkpoint name (the largest value for names not
    // of the form).
    static qint64 localCheckpointNumber(const QString& name);
    // The manifest, compact: {"library_global_id": "<id>"}; and its reading
    // (none unless an object with a text id, at most 64 KiB).
    static QByteArray manifestData(const QString& globalID);
    static std::optional<QString> globalIDFromManifestData(const QByteArray& data);
    // The sync-location file: the remote path of the library folder, UTF-8
    // without a line end; read back with every line feed removed.
    static QByteArray syncLocationData(const QString& remoteLibraryPath);
    static QString remoteLibraryPathFromSyncLocationData(const QByteArray& data);

    static void registerDefaults();
    static QString defaultsKeyForAutomaticSyncWithFileAccessControllerWithName(const QString& name);
    static void migrateOldAutoSyncDefaults();

    // --- Revision bookkeeping (ZRRemoteLibraryManagerRevisions.cpp)

    // The library whose revisions the engine exchanges.
    void setLibraryStoreCoordinator(std::shared_ptr<ZRSimpleLibraryStoreCoordinator> coordinator);
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> libraryStoreCoordinator() const;

    // The revisions this library has: those its change log shows and those the
    // applied-revision store holds, less the current revision unless the store
    // holds it. The store is brought to hold every revision the change log
    // shows except the current one. A library without a current revision gets
    // one. Failed queries yield fewer ids.
    QSet<QString> localRevisions();
    // The left strings (in order, duplicates kept) that equal no right string.
    static QStringList isInLeftButNotRight(const QStringList& left, const QStringList& right);
    // Whether the current revision holds a change by this device worth sending
    // (an update of an uninteresting column alone is not).
    bool currentRevisionHasInterestingChanges();
    // An interesting current revision is closed (a new one is started); an
    // empty one is made to descend from the newest revision of another device.
    // Never fails outward: failures are logged.
    void createOrReparentRevision();
    // Revisions that the revision logs of the databases mention but whose
    // changes neither this library, the applied-revision store nor any of the
    // databases' change logs holds. Databases that do not open are skipped.
    QSet<QString> unknownRevisionsInDatabases(const QStringList& paths);
    // Records the merged database's name (for a patch, its revision id) in the
    // applied-revision store; observes ZRMergeDoneNotification.
    void didMergeDatabase(const ZRNotification& notification);
    // The revisions whose changes the database's change log holds; with
    // `filterWithLatestRevision`, less those beginning with that database's own
    // current revision (letter case and diacritics ignored). Empty for no path;
    // none with the error when the database does not open.
    std::optional<QStringList> revisionsPresentInDatabase(
        const QString& path, bool filterWithLatestRevision, ZRError* error);
    // Records this device's revisions that the checkpoint carries as uploaded
    // at the controller (adding them to `collected` when given), so they are
    // never sent there as patches. YES for an empty path.
    bool markDuplicatesInCheckpointAsUploaded(
        const QString& checkpointPath, ZRFileAccessController& controller, QStringList* collected, ZRError* error);
    // Deletes the search-result publications of each database, in order; the
    // first failing path ends the batch with NO.
    bool filterOutSearchResults(const QStringList& paths, ZRError* error);
    bool filterOutSearchResultsOnDatabasePath(const QString& path, ZRError* error);

    // --- Checkpoint download (ZRRemoteLibraryManagerCheckpointDownload.cpp)

    // The local path of a checkpoint database to merge first, or none: none
    // without an error when no checkpoint is wanted or there is none; none with
    // the error on failure. The path lies directly in a temporary folder of its
    // own that the caller removes.
    QString downloadLatestCheckpointOrLegacyDatabaseFileWithFileAccessController(
        ZRFileAccessController& controller, bool forced, ZRError* error);
    bool remoteCheckpointFileExistsWithRemoteReader(ZRRemoteFileReader& reader, ZRError* error);
    bool directoryExistsAndHasDatabasesInIt(const QString& folder, ZRRemoteFileReader& reader, ZRError* error);
    // May reset the controller's nextSyncDownloadsCheckpoint.
    virtual bool shouldDownloadCheckpointWithFileAccessController(ZRFileAccessController& controller);
    QString downloadLatestCheckpointWithRemoteFileReader(ZRRemoteFileReader& reader, ZRError* error);
    QString downloadCheckpointFromDirectory(const QString& folder, ZRRemoteFileReader& reader, ZRError* error);
    QString downloadLegacyDatabaseAsCheckpointWithFileAccessController(
        ZRFileAccessController& controller, ZRError* error);
    // The largest archive a downloaded checkpoint may unpack to.
    static constexpr qint64 maximumCheckpointSize = qint64(8) << 30;

    // --- Patch exchange (ZRRemoteLibraryManagerPatches.cpp)

    // How many patches a remote Patches folder keeps before pruning.
    static constexpr int maxPatches = 661;
    // More unknown remote revisions than this make the download fetch a checkpoint.
    static constexpr int maximumUnknownRevisionsWithoutCheckpoint = 20;
    // The largest patch database an archive may unpack to.
    static constexpr qint64 maximumPatchSize = qint64(1) << 30;

    // The databases to merge, in merge order (a checkpoint first); empty when
    // there is nothing; none with the error on failure.
    std::optional<QStringList> synchronizePatchFilesForDownloadWithFileAccessController(
        ZRFileAccessController& controller, ZRError* error);
    void synchronizePatchFilesForUploadWithFileAccessController(ZRFileAccessController& controller, ZRError* error);
    // Revision id -> size of the Patches folder on the reading or writing path.
    QHash<QString, qint64> buildRemoteRevisionsDictionaryWithRemoteFileReader(
        ZRRemoteFileReader& reader, ZRError* error, QStringList* order = nullptr);
    QHash<QString, qint64> buildRemoteRevisionsDictionaryWithRemoteFileWriter(
        ZRRemoteFileWriter& writer, ZRError* error, QStringList* order = nullptr);
    static QHash<QString, qint64> buildRemoteRevisionsDictionaryWithMetadata(
        const std::optional<QVariantMap>& metadata, QStringList* order = nullptr);
    // Revision id -> local path of each unpacked patch; none on failure (600).
    // `badZips` gets the ids of archives that could not be unpacked.
    std::optional<QHash<QString, QString>> downloadPatches(
        const QStringList& revisions, ZRFileAccessController& controller, QStringList* badZips, ZRError* error);
    // Unpacks the downloaded archive at `path` so that its patch database lies
    // at that same path.
    bool unzipDownloadedPatch(const QString& path, ZRError* error);
    // The checkpoint first, then the patches, oldest first on the revision
    // graph; `badPatches` gets the ids of empty patches.
    QStringList orderPatches(
        const QHash<QString, QString>& patches, const QString& checkpoint, QStringList* badPatches);
    void uploadPatches(const QStringList& revisions, ZRFileAccessController& controller, ZRError* error);
    // Builds, checks and starts sending one revision's patch; YES when sent off.
    struct UploadedRevisions {
        std::mutex mutex;
        QStringList revisions;
    };
    bool uploadPatch(const QString& revision, const ZRDispatchGroup& group,
        const std::shared_ptr<UploadedRevisions>& uploaded, ZRFileAccessController& controller, ZRError* error);
    static ZRError errorForBadPatchesAtPaths(const QStringList& paths);
    static void deleteTemporaryFilesWithPaths(const QStringList& paths);
    // Revisions received from paired computers, sent on to other remotes.
    std::shared_ptr<ZRRevisionStore> patchOverride();

    // --- Checkpoint upload and clean-up (ZRRemoteLibraryManagerCheckpointUpload.cpp)

    // How long a remote's newest compressed checkpoint is young enough.
    static constexpr qint64 maximumExpectedArrivalDelayMilliseconds = 259200000;
    // How many checkpoint moments the local shared folder keeps.
    static constexpr int maxCheckpointCount = 8;

    // Uploads a new compressed checkpoint when the remote has none younger than
    // three days, then deletes the older ones listed there. Failures are logged.
    void updateCheckpointFileIfNeededWithRemoteFileWriter(ZRRemoteFileWriter& writer);
    // The ZIP file (path + ".zip") holding the file as its one entry.
    QString compressFile(const QString& path, ZRError* error);
    bool vacuumDatabaseAtPath(const QString& path, ZRError* error);
    // Deletes the oldest patches beyond maxPatches (on the revision graph).
    void cleanupOverflowingPatches(const QStringList& names, ZRFileAccessController& controller);
    // Keeps the eight newest checkpoint moments of the local shared folder,
    // compressed; on the sync queue, or on the calling thread.
    bool consolidateCheckpointDirectoriesWithError(ZRError* error);
    bool consolidateCheckpointDirectoriesOnCurrentThreadWithError(ZRError* error);

    // --- The run's gate

    // YES when a sync must not start now; the desktop engine adds its checks.
    virtual bool shouldAbortSyncWithFileAccessController(ZRFileAccessController* controller);

    const std::shared_ptr<ZRClock>& clock() const { return m_clock; }

    // --- Fields kept for the engine's other parts and the host

    std::shared_ptr<ZRRevisionStore> appliedRevisionStore() const { return m_appliedRevisionStore; }
    const ZRDispatchQueue& syncQueue() const { return m_syncQueue; }
    const ZRDispatchQueue& fileChecksumQueue() const { return m_fileChecksumQueue; }
    const ZRDispatchSemaphore& syncSemaphore() const { return m_syncSemaphore; }
    std::shared_ptr<ZROperationQueue> observerQueue() const { return m_observerQueue; }
    QVariantMap changedFiles() const;
    bool hasPerformedEssentialDownloads() const { return m_hasPerformedEssentialDownloads.load(); }
    void setHasPerformedEssentialDownloads(bool value) { m_hasPerformedEssentialDownloads = value; }
    bool wifiOutageInducedSyncFailure() const { return m_wifiOutageInducedSyncFailure.load(); }
    void setWifiOutageInducedSyncFailure(bool value) { m_wifiOutageInducedSyncFailure = value; }
    bool synchronizesAssociatedFiles() const { return m_synchronizesAssociatedFiles.load(); }
    void setSynchronizesAssociatedFiles(bool value) { m_synchronizesAssociatedFiles = value; }
    bool hasAlreadySynced() const { return m_hasAlreadySynced.load(); }
    void setHasAlreadySynced(bool value) { m_hasAlreadySynced = value; }

protected:
    // The set-up every engine gets once it is owned (make() runs it).
    void setUpEngine();

private:
    const std::shared_ptr<ZRClock> m_clock;
    // Written by the running sync, read by the gate and observers on other
    // threads.
    std::atomic<std::uint32_t> m_syncCounter{SyncStateIdle};
    ZRDispatchSemaphore m_syncSemaphore{1};
    ZRDispatchQueue m_syncQueue;
    ZRDispatchQueue m_fileChecksumQueue;
    std::shared_ptr<ZROperationQueue> m_observerQueue;
    std::shared_ptr<ZRRevisionStore> m_appliedRevisionStore;
    std::atomic<bool> m_hasPerformedEssentialDownloads{false};
    std::atomic<bool> m_wifiOutageInducedSyncFailure{false};
    std::atomic<bool> m_synchronizesAssociatedFiles{false};
    std::atomic<bool> m_hasAlreadySynced{false};

    mutable std::mutex m_mutex;
    // Only on the main thread, but read from anywhere under the lock.
    std::shared_ptr<ZRTimer> m_syncTimer;
    SyncRunner m_syncRunner;
    std::shared_ptr<ZRLibraryPeerDirectory> m_peerDirectory;
    std::shared_ptr<ZRReachability> m_reachability;
    QVariantMap m_changedFiles;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_libraryStoreCoordinator;
    std::shared_ptr<ZRRevisionStore> m_patchOverride;
};
