// One sync run with one remote: its gate, its body on the sync queue and the
// steps after it.

#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchGroup.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

QVariantMap syncRunStatus(const QString& text, double progress)
{
    // Builds the user info that observers of the run's notifications read. Progress is a fraction
    // here, 0.0 at the start and 1.0 at the end, while updateSyncStatus is given numbers such as 5
    // and 90.
    return {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
        QVariant::fromValue(ZRRemoteLibraryManagerStatus(text, progress))}};
}

} // namespace

void ZRRemoteLibraryManager::setErrorPresenter(ErrorPresenter presenter)
{
    // The same mutex guards the copy that a failing run takes on the sync queue.
    std::lock_guard lock(m_mutex);
    m_errorPresenter = std::move(presenter);
}

// Blocks until the whole run is over, external files included. Patches are downloaded and uploaded
// in parallel, then merged, and then the steps after the run follow on the calling thread. A run
// refused at the gate returns before taking the semaphore and leaves error untouched.
void ZRRemoteLibraryManager::syncWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller, ZRError* error)
{
    // Wi-Fi only: a local network (wired counts), never a mobile link.
    if (wifiOnly() && !isOnLocalNetwork()) {
        setWifiOutageInducedSyncFailure(true);
        return;
    }
    const QVariant sender = ZRObjectReference::variant(controller.get());
    // Read before the gate is asked and compared again afterwards, so a run that was active at
    // either moment suppresses the abort message.
    const bool wasIdle = syncState() == SyncStateIdle;
    if (shouldAbortSyncWithFileAccessController(controller.get())) {
        // A refusal while a run is active says nothing: that run reports.
        if (wasIdle && syncState() == SyncStateIdle) {
            ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncAborted, sender);
            ZRLogInfo(QStringLiteral("Sync aborted!"));
        }
        return;
    }

    // Declared outside the block because the steps after it decide by them.
    bool succeeded = false;
    ZRError slot;
    m_syncQueue.sync([&] {
        // Held until the end of this method, beyond the queue block, so the next run also waits
        // for this one's external files and checkpoint.
        m_syncSemaphore.wait();
        setSyncCounter(SyncStateSyncing);
        // The main queue gets a weak reference, so a pending screen lock request does not keep the
        // manager alive.
        std::weak_ptr<ZRRemoteLibraryManager> weakSelf
            = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
        ZRDispatchQueue::main().async([weakSelf] {
            if (const auto self = weakSelf.lock())
                self->preventScreenLock(true);
        });
        ZRNotificationCenter::defaultCenter().post(
            ZRRemoteLibraryManagerSyncStarted, sender, syncRunStatus(QStringLiteral("Preparing to sync…"), 0.0));
        updateSyncStatus(QStringLiteral("Sync Started"), 5, sender);
        if (const auto library = libraryStoreCoordinator())
            library->refreshRevisionID(true, false);

        // No value means that the download failed; an empty list means that there was nothing to
        // fetch.
        std::optional<QStringList> paths;
        ZRError downloadError;
        ZRError uploadError;
        const ZRDispatchGroup halves;
        // Entered before the task is queued, so the wait below cannot finish before the task has
        // begun. That wait also keeps the locals captured by reference valid, and each half writes
        // its own variables, so they need no lock.
        halves.enter();
        ZRDispatchQueue::global().async([&, group = halves] {
            paths = synchronizePatchFilesForDownloadWithFileAccessController(*controller, &downloadError);
            if (paths && !paths->isEmpty()) {
                // The first path decides whether the download is a checkpoint or a set of patches.
                const bool checkpoint = paths->first().contains(ZRDBFilename, Qt::CaseInsensitive);
                const QSet<QString> unknown = unknownRevisionsInDatabases(*paths);
                if (!unknown.isEmpty()) {
                    // Gaps in a checkpoint are merely logged. Gaps in patches make the run discard
                    // them and download once more with a checkpoint requested; the second result
                    // is not examined for gaps again.
                    if (checkpoint) {
                        ZRLogInfo(QStringLiteral("Potential missing patches from sync: %1")
                                      .arg(QStringList(unknown.values()).join(QStringLiteral(", "))));
                    } else {
                        controller->setNextSyncDownloadsCheckpoint(true);
                        deleteTemporaryFilesWithPaths(*paths);
                        // Cleared so that the outcome of the second attempt alone decides what is
                        // reported.
                        downloadError = ZRError();
                        paths = synchronizePatchFilesForDownloadWithFileAccessController(*controller, &downloadError);
                    }
                }
            }
            ZRLogInfo(QStringLiteral("Patch download handling done."));
            group.leave();
        });
        halves.enter();
        ZRDispatchQueue::global().async([&, group = halves] {
            synchronizePatchFilesForUploadWithFileAccessController(*controller, &uploadError);
            if (uploadError)
                ZRLogError(QStringLiteral("Upload of patches failed with error %1").arg(uploadError.localizedDescription()));
            ZRLogInfo(QStringLiteral("Patch upload handling done."));
            group.leave();
        });
        halves.wait();

        // A download error takes precedence over an upload error. Success depends on the download
        // alone: after a failed upload the run still merges and finishes, but the caller receives
        // the upload error.
        slot = downloadError ? downloadError : uploadError;
        succeeded = paths.has_value();
        if (!succeeded) {
            endSyncSuccessfully(false, *controller);
            setSyncCounter(SyncStateFinishing);
            ZRLogError(QStringLiteral("syncing failed with error %1").arg(slot.localizedDescription()));
            QVariantMap info = syncRunStatus(QStringLiteral("Sync failed"), 1.0);
            if (slot)
                info.insert(QStringLiteral("ZRError"), QVariant::fromValue(slot));
            ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncAborted, sender, info);
            if (downloadError.domain() == ZRRemoteLibraryManagerErrorDomain
                && (downloadError.code() == 430 || downloadError.code() == 600)) {
                ErrorPresenter presenter;
                {
                    // Copied under the lock and called after its release, so the mutex is not held
                    // while the main queue runs the presenter.
                    std::lock_guard lock(m_mutex);
                    presenter = m_errorPresenter;
                }
                if (presenter)
                    ZRDispatchQueue::main().sync([&] { presenter(downloadError); });
            }
            // Leaves the queue block, not the method: the steps below still set the state to idle,
            // release the screen lock and signal the semaphore.
            return;
        }
        if (!paths->isEmpty())
            ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerMergingRevisions,
                ZRObjectReference::variant(this), {{QStringLiteral("count"), paths->size()}});
        const std::optional<QSet<QString>> applied = ZRDatabaseMerging::mergeWithDatabases(
            *paths, sender, [&](const std::shared_ptr<ZRMerge>&, const ZRError& mergeError) {
                // A merge error replaces an earlier upload error in slot but does not turn the run
                // into a failed one; with several, the last one stays.
                if (mergeError) {
                    ZRLogError(QStringLiteral("Error merging databases %1").arg(mergeError.localizedDescription()));
                    slot = mergeError;
                }
            });
        updateSyncStatus(QStringLiteral("Cleaning up"), 90, sender);
        // The merge reads these files, so they are deleted after it, whether or not it reported
        // errors.
        deleteTemporaryFilesWithPaths(*paths);
        if (applied && !applied->isEmpty())
            m_appliedRevisionStore->addStoredRevisions(*applied);
        ZRLogInfo(QStringLiteral("SYNCING: Sync Complete"));
        endSyncSuccessfully(true, *controller);
        setSyncCounter(SyncStateFinishing);
        if (const auto library = libraryStoreCoordinator())
            library->deleteDuplicatesInChangelog();
        ZRNotificationCenter::defaultCenter().post(
            ZRRemoteLibraryManagerSyncFinished, sender, syncRunStatus(QStringLiteral("Sync finished"), 1.0));
    });

    // May be set even though the run finished, after an upload or merge error.
    if (error && slot)
        *error = slot;
    if (succeeded) {
        // The flag is false while external files are being synced and becomes true before the
        // checkpoint is considered.
        setHasPerformedEssentialDownloads(false);
        syncExternalFilesWithFileAccessController(controller);
        setHasPerformedEssentialDownloads(true);
        updateCheckpointFileIfNeededWithRemoteFileWriter(*controller);
        ZRNotificationCenter::defaultCenter().post(
            ZRRemoteLibraryManagerSyncExternalFilesSynced, ZRObjectReference::variant(this));
    }
    // Set before the semaphore is signalled; afterwards it could overwrite the state of a run that
    // has just started.
    setSyncCounter(SyncStateIdle);
    std::weak_ptr<ZRRemoteLibraryManager> weakSelf
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    ZRDispatchQueue::main().async([weakSelf] {
        if (const auto self = weakSelf.lock())
            self->preventScreenLock(false);
    });
    m_syncSemaphore.signal();
}

// Closing steps shared by both outcomes. The patch cleanup, the "has synced" default and the last
// sync date belong to success; the revision handling and the removal of the session directory
// happen either way.
void ZRRemoteLibraryManager::endSyncSuccessfully(bool successful, ZRFileAccessController& controller)
{
    if (successful) {
        ZRError listingError;
        const std::optional<QStringList> listing = controller.directoryListingAtRemotePathForUpload(
            remotePatchesDirectoryForRemoteLibraryPath(controller.remoteLibraryPathForWriting()), &listingError);
        // A missing listing skips the cleanup and is logged, but the run still counts as
        // successful.
        if (listing)
            cleanupOverflowingPatches(*listing, controller);
        else
            ZRLogError(QStringLiteral("Could not get a remote filelisting - Error %1 ")
                           .arg(listingError.localizedDescription()));
        ZRUserDefaults::standardUserDefaults()->setBool(true, ZRHasSyncedPatchesAtLeastOnceKey);
    }
    createOrReparentRevision();
    const QLocale locale;
    ZRLogInfo(QStringLiteral("Finished sync: %1")
                  .arg(locale.toString(QDateTime::currentDateTime(), QLocale::ShortFormat)));
    if (successful)
        controller.setLastSyncDate(QDateTime::currentDateTime());
    const QString session = ZRLibraryCheckpoints::syncSessionDirectory();
    // The emptiness check matters because QDir takes an empty path as the working directory, which
    // must not be removed.
    if (!session.isEmpty() && QFileInfo::exists(session))
        QDir(session).removeRecursively();
}
