#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerNames.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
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

    // The work, when it was not given to the constructor (before queueing).
    void setBlock(std::function<void()> block);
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

class ZRRemoteLibraryManager;

// What the host's linking windows learn of a search for the synced library on
// a remote.
class ZRRemoteLibraryManagerDelegate {
public:
    virtual ~ZRRemoteLibraryManagerDelegate() = default;
    virtual void remoteLibraryManagerFoundMultipleLibrariesAtRemotePaths(
        ZRRemoteLibraryManager& manager, const QStringList& paths) = 0;
    virtual void remoteLibraryManagerFoundNoRemoteLibraries(ZRRemoteLibraryManager& manager) = 0;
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

    // A run with every service that is set up: the shared folder when its
    // sync is on, then the timer again. An installed runner replaces these
    // steps (the host's own services).
    virtual void syncWithAvailableServices();
    using SyncRunner = std::function<void()>;
    void setSyncRunner(SyncRunner runner);
    // The sync with the paired computers on the local network that
    // syncWithAvailableServices runs after the shared folder's: the shared
    // file server puts its session here when it is made.
    void setLocalNetworkSyncSession(std::function<void()> session);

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
        // The first send the transport refused.
        ZRError failure;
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

    // --- Attached files (sync/files/ZRRemoteLibraryManagerFiles.cpp)

    // The two records of attached files, in the local library root: the MD5
    // digest and the remote revision last transferred, per path. Both are XML
    // property lists of texts, read once and then kept in memory; every read
    // and write runs on the checksum queue.
    static QString checksumMapPath();
    static QString revisionMapPath();
    std::optional<QString> knownChecksumForFileAtPath(const QString& path);
    std::optional<QString> knownRevisionForFileAtPath(const QString& path);
    // Sets the entry and writes the map; NO with the write's error (the entry
    // stays set in memory).
    bool registerChecksum(const QString& checksum, const QString& path, ZRError* error);
    bool registerRevision(const QString& revision, const QString& path, ZRError* error);
    bool synchronizeFileChecksumsWithError(ZRError* error);
    bool synchronizeFileRevisionsWithError(ZRError* error);
    // Deletes the map's file (YES when there is none) and empties the map.
    bool resetFileChecksumsWithError(ZRError* error);
    bool resetFileRevisionsWithError(ZRError* error);
    QVariantMap fileChecksumMap();
    QVariantMap fileRemoteRevisionGraph();

    // --- Linking a remote library (ZRRemoteLibraryManagerLinking.cpp)
    //
    // Every completion runs exactly once, on any thread. An answer of 401 or
    // 403 (and 400 when folders are listed) logs the controller out.

    void setDelegate(const std::shared_ptr<ZRRemoteLibraryManagerDelegate>& delegate);
    std::shared_ptr<ZRRemoteLibraryManagerDelegate> delegate() const;
    // The delay of the first sync after set-up, in seconds.
    static constexpr double firstSyncDelay = 60.0;

    using PathsCompletion = std::function<void(const std::optional<QStringList>& paths, const ZRError& error)>;
    using FilesAndFoldersCompletion = std::function<void(
        const std::optional<QStringList>& folders, const std::optional<QStringList>& files, const ZRError& error)>;
    using PathCompletion = std::function<void(const QString& path)>;
    using ExistsCompletion = std::function<void(bool exists)>;
    using ErrorCompletion = std::function<void(const ZRError& error)>;

    // The completion gets the path alone.
    void createDirectoryAtPath(const QString& path, const std::shared_ptr<ZRFileAccessController>& controller,
        PathsCompletion completion);
    // The folder names in listing order (the display path's last component
    // when an entry has one).
    void directoriesAtPath(const QString& path, const std::shared_ptr<ZRFileAccessController>& controller,
        PathsCompletion completion);
    void filesAndDirectoriesAtPath(const QString& path, const std::shared_ptr<ZRFileAccessController>& controller,
        FilesAndFoldersCompletion completion);
    // The remote library folder: the controller's reading path when it is
    // there, else found by the sync-location file or the library markers (the
    // delegate hears of none or of several); null when none was adopted.
    void findRemoteTomelyDatabaseWithFileAccessController(
        const std::shared_ptr<ZRFileAccessController>& controller, PathCompletion completion);
    void searchRemoteTomelyDatabaseWithFileAccessController(
        const std::shared_ptr<ZRFileAccessController>& controller, PathCompletion completion);
    // YES when the folder is there or could be made.
    void checkRemoteLibraryExistsAtPath(const QString& path, const std::shared_ptr<ZRFileAccessController>& controller,
        ExistsCompletion completion);
    // Adopts the remote folder (none: forgets the stored one), records it in
    // the sync-location file when asked and sets up sync.
    void useLibraryAtRemotePath(const QString& path, const std::shared_ptr<ZRFileAccessController>& controller,
        ErrorCompletion completion);
    void useLibraryAtRemotePath(const QString& path, bool uploadSyncLocationFile,
        const std::shared_ptr<ZRFileAccessController>& controller, ErrorCompletion completion);
    // "settingUpSync", the set-up notification and, with automatic sync, one
    // run firstSyncDelay seconds later on the engine's clock.
    void setupSyncWithFileAccessController(const std::shared_ptr<ZRFileAccessController>& controller);
    void fetchAccountDetailsWithFileAccessController(const std::shared_ptr<ZRFileAccessController>& controller);
    // Refused with code 3 while a run is active; otherwise logs out, forgets
    // the changed files and cancels the queued transfers.
    void unlinkWithFileAccessController(
        const std::shared_ptr<ZRFileAccessController>& controller, ErrorCompletion completion = {});
    // Replaces the sync run that set-up schedules (for the host's own runs).
    using ControllerSyncRunner = std::function<ZRError(const std::shared_ptr<ZRFileAccessController>& controller)>;
    void setControllerSyncRunner(ControllerSyncRunner runner);
    void searchRemoteByMarkersWithFileAccessController(
        const std::shared_ptr<ZRFileAccessController>& controller, PathCompletion completion);

    // Clears the controller's last sync date and posts
    // ZRRemoteLibraryManagerLoggedOut with it: the remote refused the account.
    void logoutForFileAccessController(ZRFileAccessController& controller);

    // Where a file that a library-relative path names lies in the library
    // folder; none when the path is empty, absolute, climbs out with "..", or
    // leads out of the folder through a symbolic link. The path comes from
    // records that other computers wrote.
    static std::optional<QString> attachedFileDestination(const QString& libraryFolder, const QString& relativePath);

    // Loads one remote file to `localPath` (through a temporary file beside it,
    // renamed into place only when the load succeeded) and records, under the
    // path relative to the library folder, the remote revision and the digest
    // of the library's file record. The completion runs exactly once with the
    // metadata and the error as the load reported them.
    void downloadFileAtRemotePath(const QString& remotePath, const QString& localPath,
        const std::shared_ptr<ZRFileAccessController>& controller, ZRMetadataCompletion completion,
        ZRProgressCallback progress);

    // The finishing callback of a single-file download: YES removes the
    // temporary copy; NO puts the temporary copy in place of the destination.
    using FileDownloadFinish = std::function<void(bool keep)>;
    using FileDownloadCompletion =
        std::function<void(const QString& localPath, const ZRError& error, const FileDownloadFinish& finish)>;
    using FileUploadCompletion = std::function<void(const ZRError& error)>;
    // Queues the download of a remote file below the controller's reading path
    // into the library folder (at most maximumConcurrentTransfers at once).
    // Refused at once (code 8) for a "lock" file; cancelled before it ran: code
    // 6; a path outside the reading path or leading out of the library folder:
    // code 17 and nothing written.
    void downloadFileAtPath(const QString& remotePath, const std::shared_ptr<ZRFileAccessController>& controller,
        FileDownloadCompletion completion, ZRProgressCallback progress);
    // Queues the upload of a file of the library folder to the writer's
    // library path (replacing, creating folders); cancelled before it ran:
    // code 7.
    void uploadFileAtPath(const QString& absolutePath, const std::shared_ptr<ZRFileAccessController>& writer,
        FileUploadCompletion completion, ZRProgressCallback progress);

    // The attached-file pass of a sync run, when the controller asks for it
    // (externalFilesSyncManually): the files of file records missing from the
    // library folder are downloaded first, then the files whose digest the
    // checksum record does not hold are uploaded when the remote lacks the
    // revision last transferred. Returns when every transfer it started has
    // ended. Records whose path leads out of the library folder are skipped.
    using AttachedFileProgress = std::function<void(const QString& path, qint64 size, double fraction)>;
    void syncExternalFilesWithFileAccessController(const std::shared_ptr<ZRFileAccessController>& controller);
    // Returns after its downloads have ended.
    void downloadFilesMissingFromLocalWithFileAccessController(
        const std::shared_ptr<ZRFileAccessController>& controller, const ZRDispatchGroup& group);
    // Returns once every check has started; each check and upload is in the
    // group until it ends.
    void uploadFilesMissingFromRemoteWithRemoteFileWriter(const std::shared_ptr<ZRFileAccessController>& writer,
        const ZRDispatchGroup& group, const AttachedFileProgress& progress);
    // The library paths of the file records downloading now.
    QSet<QString> attachedFilesDownloading() const;

    // --- The sync run (ZRRemoteLibraryManagerRun.cpp)

    // One whole sync with the remote: the gate (Wi-Fi only, busy, no remote
    // path, canSync), then on the sync queue under the semaphore both patch
    // halves at once, the merge and the end steps; after a successful run the
    // attached files and the checkpoint. Returns when the run has ended;
    // failures arrive in `error` and the notifications. Never on the main
    // thread.
    void syncWithFileAccessController(const std::shared_ptr<ZRFileAccessController>& controller, ZRError* error);
    void endSyncSuccessfully(bool successful, ZRFileAccessController& controller);
    // Called with YES when a run's body starts and NO when it ends.
    virtual void preventScreenLock(bool) { }
    // How the host shows an error to the user (430 and 600 of the download
    // side); called on the main queue while the run waits.
    using ErrorPresenter = std::function<void(const ZRError& error)>;
    void setErrorPresenter(ErrorPresenter presenter);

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
    // Records a remote path -> revision of a file this engine uploaded.
    void noteChangedFile(const QString& remotePath, const QString& revision);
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
    std::function<void()> m_localNetworkSyncSession;
    std::shared_ptr<ZRLibraryPeerDirectory> m_peerDirectory;
    std::shared_ptr<ZRReachability> m_reachability;
    QVariantMap m_changedFiles;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_libraryStoreCoordinator;
    std::shared_ptr<ZRRevisionStore> m_patchOverride;
    // Only on m_fileChecksumQueue.
    std::optional<QVariantMap> m_fileChecksums;
    QSet<QString> m_attachedFilesDownloading;
    // Of each file being downloaded (by library-relative path), its publication.
    QHash<QString, QString> m_attachedFileDownloadPublications;
    std::weak_ptr<ZRRemoteLibraryManagerDelegate> m_delegate;
    ControllerSyncRunner m_controllerSyncRunner;
    ErrorPresenter m_errorPresenter;
    std::optional<QVariantMap> m_fileRevisions;
    QVariantMap& loadedFileMap(std::optional<QVariantMap>& map, const QString& path);
    bool writeFileMap(const QVariantMap& map, const QString& path, const QString& suffix, bool checkFolder, ZRError* error);
};
