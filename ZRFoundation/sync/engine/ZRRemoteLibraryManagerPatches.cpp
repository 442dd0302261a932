// The patch exchange of a run: what a remote's Patches folder holds, fetching
// and unpacking the patches this library lacks (with a checkpoint first when
// needed) in the order of the revision graph, and building and sending this
// library's patches that the remote lacks.
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerPaths.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/merge/ZRRevisionControl.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include "mergeloom/DBPatch.h"
#include "mergeloom/Lineloom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace zr::sync;

// Lies in the root of the local library, so there is one store for the library and not one for
// each remote. It remembers the revisions received from a paired computer.
inline const QString ZRRemoteLibraryManagerPatchOverrideFilename = QStringLiteral("LocalLibraryPatchOverride.json");

namespace {

// Each patch and checkpoint here is expected to have a temporary folder to itself. Cleanup
// therefore removes the folder of a path, which takes leftovers such as a half-unpacked archive
// with it. Never pass it a file that shares its folder with anything worth keeping, as the result
// usually goes straight to removeItemLogging.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The number of change-log rows of a patch database; none when it cannot be read.
std::optional<qint64> changeLogRowCount(const QString& path)
{
    // None and 0 must stay apart: orderPatches reports a patch as empty only for a count of 0, and
    // an empty patch is then deleted from the remote. A file that won't open or has no changeLog
    // table gives none and so is kept there.
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle must be
        // closed too; closing a null one does nothing.
        sqlite3_close(handle);
        return std::nullopt;
    }
    std::optional<qint64> count;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM changeLog", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

// The code steers the run as well as the message: downloadPatches stops on 600 and lists the patch
// as damaged on 650 or 651.
ZRError patchError(qint64 code, const QString& description)
{
    return ZRError(ZRRemoteLibraryManagerErrorDomain, code, description);
}

} // namespace

// Made on first use, under the lock so that two threads can't end up with two stores over the same
// file. The caller gets a shared pointer and uses the store after the lock is released.
std::shared_ptr<ZRRevisionStore> ZRRemoteLibraryManager::patchOverride()
{
    const std::lock_guard lock(m_mutex);
    if (!m_patchOverride)
        m_patchOverride = std::make_shared<ZRRevisionStore>(QDir(ZRLibraryLocations::localLibraryRootDirectory())
                                                                .filePath(ZRRemoteLibraryManagerPatchOverrideFilename));
    return m_patchOverride;
}

// The list is not used, so it may hold either the revision ids of archives that did not unpack or
// the paths of databases that failed the integrity check; the answer is the same.
ZRError ZRRemoteLibraryManager::errorForBadPatchesAtPaths(const QStringList&)
{
    ZRError error = patchError(430, QStringLiteral("Some content received from another device was damaged."));
    error.setRecoverySuggestion(
        QStringLiteral("Tomely can attempt to repair that content, before attempting to sync again."));
    return error;
}

// Removes just the paths given. Unlike the cleanup in the download methods, it does not take the
// folder around them.
void ZRRemoteLibraryManager::deleteTemporaryFilesWithPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        removeItemLogging(path);
}

// --- Listings

QHash<QString, qint64> ZRRemoteLibraryManager::buildRemoteRevisionsDictionaryWithMetadata(
    const std::optional<QVariantMap>& metadata, QStringList* order)
{
    // No metadata gives an empty result, the same as an empty folder. Callers must look at the
    // error, not at the emptiness, to tell a failed listing from a remote without patches.
    QHash<QString, qint64> revisions;
    if (!metadata)
        return revisions;
    for (const QVariant& item : metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList()) {
        const QVariantMap entry = item.toMap();
        if (entry.value(ZRRemoteFileInfoFileTypeKey).toString() != ZRRemoteFileTypeFile)
            continue;
        const QString name = remoteLastComponent(entry.value(ZRRemoteFileInfoPathKey).toString());
        // The name becomes a revision id, a local file name and part of a remote path later on, so
        // anything that is not a UUID is dropped here.
        if (!zr::isUUID(name)) {
            ZRLogInfo(QStringLiteral(
                "Found file %1 in patches folder which doesn't follow uuid naming convention. Skipping download.")
                          .arg(name));
            continue;
        }
        const QVariant size = entry.value(ZRRemoteFileInfoSizeInBytesKey);
        // The flag tells a real size of 0, which is kept, from text that is no number, which
        // toLongLong would also turn into 0.
        bool isNumber = false;
        const qint64 bytes = size.toLongLong(&isNumber);
        if (!size.isValid() || !isNumber) {
            ZRLogInfo(QStringLiteral("Found file %1 in patches folder but I couldn't read the size.").arg(name));
            continue;
        }
        // The hash has no order, so the order of the listing is kept beside it, each name once. A
        // listing of X (10 bytes), Y (5) and X (12) gives the order X, Y and the size 12 for X, as
        // the later entry wins.
        if (!revisions.contains(name) && order)
            order->append(name);
        revisions.insert(name, bytes);
    }
    return revisions;
}

QHash<QString, qint64> ZRRemoteLibraryManager::buildRemoteRevisionsDictionaryWithRemoteFileReader(
    ZRRemoteFileReader& reader, ZRError* error, QStringList* order)
{
    const QString folder = remotePatchesDirectoryForRemoteLibraryPath(reader.remoteLibraryPathForReading());
    // The wait turns the controller's callback into a plain result, so this blocks the calling
    // thread. It also keeps the locals captured by reference alive until the listing has been
    // asked for and answered.
    const ZRWaitedResult listed
        = waitForMetadata([&](auto completion) { reader.loadMetadataForReadingAtPath(folder, std::move(completion)); });
    // No folder yet: the remote has no patches.
    if (!listed.error.isNull() && !isNotFoundError(listed.error))
        zrSetError(error, listed.error);
    return buildRemoteRevisionsDictionaryWithMetadata(listed.metadata, order);
}

QHash<QString, qint64> ZRRemoteLibraryManager::buildRemoteRevisionsDictionaryWithRemoteFileWriter(
    ZRRemoteFileWriter& writer, ZRError* error, QStringList* order)
{
    // A controller has separate paths for reading and writing, and the upload side must compare
    // with the folder it will write to. An empty root is refused here, before a Patches path is
    // built on it.
    const QString root = writer.remoteLibraryPathForWriting();
    if (root.isEmpty()) {
        ZRError missing = patchError(701, QStringLiteral("Building remote revisions directory failed."));
        missing.setRecoverySuggestion(
            QStringLiteral("Building remote revisions directory failed because remote library path is unknown."));
        zrSetError(error, missing);
        return {};
    }
    const QString folder = remotePatchesDirectoryForRemoteLibraryPath(root);
    const ZRWaitedResult listed
        = waitForMetadata([&](auto completion) { writer.loadMetadataForWritingAtPath(folder, std::move(completion)); });
    if (!listed.error.isNull() && !isNotFoundError(listed.error))
        zrSetError(error, listed.error);
    return buildRemoteRevisionsDictionaryWithMetadata(listed.metadata, order);
}

// --- Download side

std::optional<QStringList> ZRRemoteLibraryManager::synchronizePatchFilesForDownloadWithFileAccessController(
    ZRFileAccessController& controller, ZRError* error)
{
    // Returns the databases to merge, in merge order and with the checkpoint first if there is
    // one. An empty list means there is nothing to merge; nullopt means failure, with the error
    // set and the temporary folders removed. The steps depend on each other: the checkpoint comes
    // before the patches because the revisions it holds need not be fetched, and the integrity
    // check comes last because it covers both.
    ZRError listingError;
    QStringList remoteOrder;
    const QHash<QString, qint64> remote
        = buildRemoteRevisionsDictionaryWithRemoteFileReader(controller, &listingError, &remoteOrder);

    // Revisions received from a paired computer that this remote already has.
    const QSet<QString> overridden = patchOverride()->storedRevisions();
    QStringList alreadyThere;
    for (const QString& revision : remoteOrder)
        if (overridden.contains(revision))
            alreadyThere.append(revision);
    // Recording them for this controller keeps uploadPatches from sending them again. A failure to
    // record is ignored, since a patch sent twice merely replaces its own copy on the remote.
    if (!alreadyThere.isEmpty())
        controller.updateUploadedPatchesWithNewPatches(alreadyThere, nullptr);

    if (!listingError.isNull()) {
        zrSetError(error, listingError);
        return std::nullopt;
    }

    // Counts what the remote has and this library lacks: with 12 revisions listed and 9 of them
    // known, unknown is 3. The checkpoint call is told whether this is above the limit; exactly
    // the limit doesn't count as above.
    const QSet<QString> local = localRevisions();
    int unknown = 0;
    for (const QString& revision : remoteOrder)
        if (!local.contains(revision))
            ++unknown;

    ZRError failure;
    const QString checkpoint = downloadLatestCheckpointOrLegacyDatabaseFileWithFileAccessController(
        controller, unknown > maximumUnknownRevisionsWithoutCheckpoint, &failure);
    // The error decides, not the path: a checkpoint file may exist even though the step failed,
    // and its folder must then go as well.
    if (!failure.isNull()) {
        if (!checkpoint.isEmpty())
            removeItemLogging(folderOf(checkpoint));
        zrSetError(error, failure);
        return std::nullopt;
    }
    const auto dropCheckpoint = [&] {
        if (!checkpoint.isEmpty())
            removeItemLogging(folderOf(checkpoint));
    };

    updateSyncStatus(QStringLiteral("Building list of changes"), 25, ZRObjectReference::variant(&controller));
    QSet<QString> inCheckpoint;
    if (!checkpoint.isEmpty()) {
        if (!markDuplicatesInCheckpointAsUploaded(checkpoint, controller, nullptr, &failure)) {
            dropCheckpoint();
            zrSetError(error, failure);
            return std::nullopt;
        }
        // An empty list is a valid answer here; only nullopt is a failure. Treating the two alike
        // would either fail the run for nothing or fetch every patch the checkpoint already holds.
        const std::optional<QStringList> present = revisionsPresentInDatabase(checkpoint, true, &failure);
        if (!present) {
            dropCheckpoint();
            zrSetError(error, failure);
            return std::nullopt;
        }
        inCheckpoint = QSet<QString>(present->cbegin(), present->cend());
    }

    // With A, B, C and D on the remote, A known locally and B and C in the checkpoint, only D is
    // fetched. The list keeps the order of the remote's listing.
    QStringList toDownload;
    for (const QString& revision : remoteOrder)
        if (!local.contains(revision) && !inCheckpoint.contains(revision))
            toDownload.append(revision);
    ZRLogInfo(QStringLiteral("Downloading patches: %1").arg(toDownload.join(QLatin1Char('\n'))));

    updateSyncStatus(QStringLiteral("Downloading remote changes"), 45, ZRObjectReference::variant(&controller));
    QStringList badZips;
    const std::optional<QHash<QString, QString>> downloaded
        = downloadPatches(toDownload, controller, &badZips, &failure);
    if (!downloaded) {
        ZRLogError(QStringLiteral("Error: Failed to download patches: %1").arg(failure.debugDescription()));
        dropCheckpoint();
        zrSetError(error, failure);
        return std::nullopt;
    }
    // Holds the hash by reference, so it may be called only after the check above has shown that
    // downloaded has a value.
    const auto dropDownloads = [&] {
        for (const QString& path : *downloaded)
            removeItemLogging(folderOf(path));
    };
    // downloadPatches can succeed and still report archives that did not unpack. The whole set is
    // given up then, the good patches too, so that no merge runs with known gaps.
    if (!badZips.isEmpty()) {
        ZRLogError(QStringLiteral("Sync encountered error %1").arg(failure.debugDescription()));
        dropDownloads();
        dropCheckpoint();
        zrSetError(error, errorForBadPatchesAtPaths(badZips));
        return std::nullopt;
    }
    // Both must be empty: a checkpoint without further patches still has to be checked and merged.
    if (downloaded->isEmpty() && checkpoint.isEmpty())
        return QStringList();

    updateSyncStatus(QStringLiteral("Sorting changesets"), 55, ZRObjectReference::variant(&controller));
    QStringList emptyPatches;
    const QStringList ordered = orderPatches(*downloaded, checkpoint, &emptyPatches);
    const QString patchesFolder = remotePatchesDirectoryForRemoteLibraryPath(controller.remoteLibraryPathForWriting());
    // orderPatches fills this list only when there is no checkpoint and no patch could be ordered.
    // The deletions are not waited for, and a failed one is only logged, so the callback holds its
    // own copy of the revision. The local copies go further down with the other patches that were
    // left out.
    for (const QString& revision : emptyPatches) {
        ZRLogInfo(QStringLiteral("Cleaning up empty patch %1").arg(revision));
        controller.deleteFileAtRemotePath(remoteJoined(patchesFolder, revision), [revision](const ZRError& failed) {
            if (!failed.isNull())
                ZRLogError(
                    QStringLiteral("Failed to remove empty patch %1 %2").arg(revision, failed.debugDescription()));
            else
                ZRLogInfo(QStringLiteral("Cleaned up %1").arg(revision));
        });
    }

    updateSyncStatus(QStringLiteral("Preparing changesets"), 60, ZRObjectReference::variant(&controller));
    // A damaged database is reported and fetched again in a later run; it is
    // never repaired in place.
    // Every downloaded database is checked, also one the ordering could not
    // read and left out.
    QStringList everything = downloaded->values();
    // The values of a hash come in no fixed order; sorting makes the check, and the damaged paths
    // it reports, repeatable.
    everything.sort();
    if (!checkpoint.isEmpty())
        everything.prepend(checkpoint);
    const QStringList damaged = ZRSQLiteDatabase::databasesFailingIntegrityCheckAtPaths(everything);
    if (!damaged.isEmpty()) {
        dropDownloads();
        dropCheckpoint();
        zrSetError(error, errorForBadPatchesAtPaths(damaged));
        return std::nullopt;
    }
    // Patches the ordering left out are not merged: their folders go now.
    for (const QString& path : *downloaded)
        if (!ordered.contains(path))
            removeItemLogging(folderOf(path));
    // From here the caller owns the temporary folders of the returned paths and has to remove them
    // after the merge.
    return ordered;
}

std::optional<QHash<QString, QString>> ZRRemoteLibraryManager::downloadPatches(
    const QStringList& revisions, ZRFileAccessController& controller, QStringList* badZips, ZRError* error)
{
    // The transfers may finish on other threads, so what they report is kept in one object that
    // each callback shares. The mutex guards all but the atomic flag, which the loop reads without
    // locking. Only a 600 failure clears the flag and makes the whole call fail; a failed transfer
    // just sets the error and leaves its revision out of the paths.
    struct Shared {
        std::mutex mutex;
        QHash<QString, QString> paths;
        ZRError error;
        QStringList unpackable;
        std::atomic<bool> succeeded{true};
    };
    const auto shared = std::make_shared<Shared>();
    const ZRDispatchGroup group;
    const QString readingFolder = remotePatchesDirectoryForRemoteLibraryPath(controller.remoteLibraryPathForReading());
    const QString sharedFolder = ZRLibraryLocations::sharedLibraryDBDirectory();
    const QString cacheFolder
        = sharedFolder.isEmpty() ? QString() : QDir(sharedFolder).filePath(ZRPatchesDirectoryName);
    const std::shared_ptr<ZRSharedLibraryFileAccessController> sharedController
        = ZRSharedLibraryFileAccessController::sharedController();
    // Compared by address: when the shared folder is itself the remote, copying a fetched patch
    // into it would write the file back to where it came from.
    const bool fromSharedFolder = sharedController.get() == &controller;
    const bool fromPeer = controller.shouldUploadPatchesFromOtherDevices();
    // Only a controller that passes on other devices' patches notes what it received in the store.
    // A later upload to another kind of remote sends those revisions too, which carries a paired
    // computer's changes onwards.
    const std::shared_ptr<ZRRevisionStore> overrideStore = fromPeer ? patchOverride() : nullptr;
    // A weak reference, so that a transfer still under way does not keep the engine alive. If the
    // engine has gone, the patch can't be unpacked and the download ends with code 600.
    const std::weak_ptr<ZROperationQueueController> weakEngine = weak_from_this();

    // After a patch is in place: unpack it and record the outcome.
    const auto unpack = [shared, overrideStore, weakEngine](const QString& revision, const QString& local) {
        if (overrideStore)
            overrideStore->addStoredRevisions({revision});
        const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weakEngine.lock());
        ZRError failure;
        if (engine && engine->unzipDownloadedPatch(local, &failure)) {
            const std::lock_guard lock(shared->mutex);
            shared->paths.insert(revision, local);
            return;
        }
        // Only this case and a failed move in unzipDownloadedPatch give 600, which means that
        // going on is pointless. Codes 650 and 651 blame the one archive, so the loop carries on
        // and all damaged ones are reported together.
        if (!engine)
            failure = patchError(600, QStringLiteral("Could not complete sync."));
        ZRLogError(QStringLiteral("Error when unzipping patch at path %1: %2").arg(local, failure.debugDescription()));
        removeItemLogging(folderOf(local));
        const std::lock_guard lock(shared->mutex);
        shared->error = failure;
        if (failure.domain() == ZRRemoteLibraryManagerErrorDomain && failure.code() == 600)
            shared->succeeded = false;
        else if (failure.domain() == ZRRemoteLibraryManagerErrorDomain
            && (failure.code() == 650 || failure.code() == 651))
            shared->unpackable.append(revision);
    };

    for (const QString& revision : revisions) {
        // Stops new transfers once a finished one has hit a 600. Those already begun still run to
        // their end, and the wait below covers them.
        if (!shared->succeeded)
            break;
        // Listed names are revision ids; nothing else is fetched.
        if (!zr::isUUID(revision))
            continue;
        // Each enter needs exactly one leave on every way out of the iteration and of the
        // callback. A missing one would leave the wait below hanging.
        group.enter();
        const QString remote = remoteJoined(readingFolder, revision);
        const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("RemotePatch"));
        if (temporary.isEmpty()) {
            const std::lock_guard lock(shared->mutex);
            shared->error = patchError(600, QStringLiteral("Could not complete sync."));
            shared->succeeded = false;
            group.leave();
            break;
        }
        const QString local = QDir(temporary).filePath(revision);
        // A patch that already lies in the shared library folder is copied instead of downloaded.
        // The copy there is still packed, so it takes the same unpack step; if copying fails, the
        // normal download follows into the same temporary folder.
        if (!cacheFolder.isEmpty() && QFileInfo(QDir(cacheFolder).filePath(revision)).isFile()) {
            if (QFile::copy(QDir(cacheFolder).filePath(revision), local)) {
                unpack(revision, local);
                group.leave();
                continue;
            }
            ZRLogError(QStringLiteral("Failed to copy patch from local directory: %1").arg(revision));
        }
        controller.loadFileAtRemotePath(remote, local,
            [=](const std::optional<QVariantMap>&, const ZRError& failed) {
                if (!failed.isNull()) {
                    ZRLogError(QStringLiteral("Failed to download patch at %1. Failed with error %2")
                                   .arg(remote, failed.debugDescription()));
                    removeItemLogging(temporary);
                    {
                        const std::lock_guard lock(shared->mutex);
                        shared->error = failed;
                    }
                    group.leave();
                    return;
                }
                // This must come before unpack, which puts the database in place of the archive at
                // the same path. The shared folder needs the packed file, as the cache lookup
                // above expects it. A failed copy is only logged, because the patch itself has
                // arrived.
                if (!fromSharedFolder && sharedController) {
                    ZRError copyError;
                    if (!sharedController->sendFileAtPath(local,
                            remoteJoined(remotePatchesDirectoryForRemoteLibraryPath(
                                             sharedController->remoteLibraryPathForWriting()),
                                revision),
                            &copyError))
                        ZRLogError(
                            QStringLiteral("Failed to copy patch to local dir %1").arg(copyError.debugDescription()));
                }
                unpack(revision, local);
                group.leave();
            },
            {});
    }
    // Blocks until every transfer has called back, so this must not run on a thread the callbacks
    // need.
    group.wait();

    const std::lock_guard lock(shared->mutex);
    if (!shared->error.isNull())
        zrSetError(error, shared->error);
    if (badZips && !shared->unpackable.isEmpty())
        *badZips = shared->unpackable;
    if (shared->succeeded)
        return shared->paths;
    // The caller gets no paths in this case and could not clean up, so the patches already
    // unpacked are removed here.
    for (const QString& path : shared->paths)
        removeItemLogging(folderOf(path));
    return std::nullopt;
}

bool ZRRemoteLibraryManager::unzipDownloadedPatch(const QString& path, ZRError* error)
{
    // The entry in the archive has the same name as the archive itself, the bare revision id.
    // Moving the archive aside to "<revision>.zip" frees that name, so the database lands at the
    // very path the caller passed in.
    const QString archive = path + QStringLiteral(".zip");
    // QFile::rename does not replace an existing file, so a leftover has to go first.
    QFile::remove(archive);
    if (!QFile::rename(path, archive)) {
        ZRLogError(
            QStringLiteral("Error: Failed to move compressed patch to temporary folder for extraction: %1").arg(path));
        ZRError failure = patchError(600, QStringLiteral("Could not complete sync."));
        failure.setFailureReason(
            QStringLiteral("Tomely failed to move a downloaded patch to the device's temporary directory."));
        failure.setRecoverySuggestion(QStringLiteral("Check that your disk is not full, and that your device's "
                                                     "permissions are correct, before attempting to sync again."));
        zrSetError(error, failure);
        return false;
    }
    const QString folder = folderOf(path);
    const QString revision = QFileInfo(path).fileName();
    // The archive comes from another computer: its declared sizes are capped
    // before anything is written, entries that would leave the folder are
    // refused, and its one entry must be the revision's database.
    ZRZIPExtractionLimits limits;
    limits.maximumTotalSize = maximumPatchSize;
    ZRError unpackError;
    const bool unpacked = ZRZIPArchive::decompressFile(archive, folder, &unpackError, limits);
    // Removed whether or not unpacking worked, and before the folder is listed: the archive would
    // otherwise count as a second entry and fail the check below.
    QFile::remove(archive);
    if (!unpacked) {
        ZRError failure = patchError(650, QStringLiteral("Failed to uncompress patch."));
        if (!unpackError.isNull())
            failure.setUnderlyingError(unpackError);
        zrSetError(error, failure);
        return false;
    }
    // Hidden entries are asked for too, so that a dot file beside the database is noticed. An
    // archive with the revision and one more file gives two names and ends with 651.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!QFileInfo(path).isFile() || entries != QStringList{revision}) {
        zrSetError(error, patchError(651, QStringLiteral("Patch does not contain the correct files.")));
        return false;
    }
    return true;
}

QStringList ZRRemoteLibraryManager::orderPatches(
    const QHash<QString, QString>& patches, const QString& checkpoint, QStringList* badPatches)
{
    // Each patch file brings its piece of the revision graph; merged together they show which
    // revision builds on which. Sorting the ids first makes the result independent of the hash's
    // order.
    trigger::RevisionGraph graph;
    QStringList ids = patches.keys();
    ids.sort();
    for (const QString& revision : ids) {
        // An earlier file has already brought this revision into the graph, so its own file need
        // not be read for the ordering.
        if (graph.find(revision.toStdString()) != graph.end())
            continue;
        try {
            trigger::Lineloom::mergeRightIntoLeft(
                graph, trigger::Lineloom::buildRevisionGraph(QFile::encodeName(patches.value(revision)).toStdString()));
        } catch (const std::exception& exception) {
            // One unreadable file does not stop the others. Its revision stays out of the graph
            // unless another file brings it in, and the caller's integrity check still looks at
            // the file.
            ZRLogError(QStringLiteral("Exception when trying to read patch file: %1, %2")
                           .arg(patches.value(revision), QString::fromUtf8(exception.what())));
        }
    }
    std::vector<std::string> wanted;
    for (const QString& revision : ids)
        wanted.push_back(revision.toStdString());
    const std::vector<std::string> sorted = trigger::Lineloom::sortRevisionsChronologically(graph, wanted);

    // Empty patches are looked for only if nothing at all could be ordered and there is no
    // checkpoint. An empty patch among usable ones is thus not reported.
    if (badPatches && !patches.isEmpty() && checkpoint.isEmpty() && sorted.empty()) {
        for (const QString& revision : ids) {
            const std::optional<qint64> count = changeLogRowCount(patches.value(revision));
            if (!count)
                ZRLogError(QStringLiteral("Could not read patch %1").arg(patches.value(revision)));
            else if (*count == 0)
                badPatches->append(revision);
        }
    }

    // The checkpoint goes first because the patches add to what it holds. For a checkpoint K and
    // patches B and A, where B builds on A, the list is K, A, B.
    QStringList ordered;
    if (!checkpoint.isEmpty())
        ordered.append(checkpoint);
    for (const std::string& revision : sorted)
        ordered.append(patches.value(QString::fromStdString(revision)));
    return ordered;
}

// --- Upload side

void ZRRemoteLibraryManager::synchronizePatchFilesForUploadWithFileAccessController(
    ZRFileAccessController& controller, ZRError* error)
{
    const QSet<QString> local = localRevisions();
    ZRError failure;
    // Listed afresh through the writing path rather than taken from the download step. On an error
    // the run stops, as an unread folder would look empty and make every local revision seem
    // missing.
    const QHash<QString, qint64> remote = buildRemoteRevisionsDictionaryWithRemoteFileWriter(controller, &failure);
    if (!failure.isNull()) {
        zrSetError(error, failure);
        return;
    }
    QStringList candidates(local.cbegin(), local.cend());
    candidates.sort();
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    // The open revision counts only when it has changes worth sending, since uploading it closes
    // it. It is appended after the sort, so older revisions are offered first.
    if (library && currentRevisionHasInterestingChanges()) {
        const QString current = library->currentRevisionID();
        if (!current.isEmpty() && !candidates.contains(current))
            candidates.append(current);
    }
    const QStringList toUpload = isInLeftButNotRight(candidates, remote.keys());
    updateSyncStatus(QStringLiteral("Uploading local changes"), 35, ZRObjectReference::variant(&controller));
    if (!toUpload.isEmpty())
        ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerWritingPatches,
            ZRObjectReference::variant(this), {{QStringLiteral("count"), toUpload.size()}});
    uploadPatches(toUpload, controller, error);
}

void ZRRemoteLibraryManager::uploadPatches(
    const QStringList& revisions, ZRFileAccessController& controller, ZRError* error)
{
    ZRError failure;
    // The record of what this remote has received, kept apart from the listing of its folder: a
    // revision found in the record is not sent again even if its file is no longer there. Without
    // a readable record nothing is sent.
    const std::optional<QSet<QString>> uploaded = controller.uploadedPatchesWithError(&failure);
    if (!uploaded) {
        zrSetError(error, failure);
        return;
    }
    QStringList pending;
    for (const QString& revision : revisions)
        if (!uploaded->contains(revision))
            pending.append(revision);
    if (pending.isEmpty())
        return;

    QStringList sendList;
    // A controller that passes on other devices' patches gets everything pending. Others get this
    // device's own revisions with interesting changes, plus those received from a paired computer,
    // which may have no other way to this remote.
    if (controller.shouldUploadPatchesFromOtherDevices()) {
        sendList = pending;
    } else {
        const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
        const std::shared_ptr<ZRSQLiteDatabase> db = library ? library->db() : nullptr;
        if (db && db->databaseHandle()) {
            std::vector<std::string> list;
            for (const QString& revision : pending)
                list.push_back(revision.toStdString());
            for (const std::string& revision : ZRAssets::RevisionControl::revisionsWithInterestingChanges(
                     db->databaseHandle(), list, library->localID().toStdString()))
                sendList.append(QString::fromStdString(revision));
        }
        QStringList overridden(patchOverride()->storedRevisions().cbegin(), patchOverride()->storedRevisions().cend());
        overridden.sort();
        for (const QString& revision : overridden)
            if (!uploaded->contains(revision) && !sendList.contains(revision))
                sendList.append(revision);
    }
    // Revisions of other devices and revisions without interesting changes
    // count as uploaded without being sent.
    QStringList recorded = isInLeftButNotRight(pending, sendList);

    ZRLogInfo(QStringLiteral("Uploading patches: %1").arg(sendList.join(QLatin1Char('\n'))));
    // A remote that does not make missing folders on upload (WebDAV) needs the
    // Patches folder before the first patch goes there.
    if (!sendList.isEmpty()) {
        const QString patchesFolder = remotePatchesDirectoryForRemoteLibraryPath(controller.remoteLibraryPathForWriting());
        const ZRWaitedResult created = waitForMetadata(
            [&](auto completion) { controller.createRemoteDirectoryAtPath(patchesFolder, std::move(completion)); });
        // A folder that exists already is the usual case and no error. Any other failure is only
        // logged, since the transfers that follow report their own outcome.
        if (!created.error.isNull() && !isFolderAlreadyThereError(created.error))
            ZRLogError(QStringLiteral("Failed to create remote directory at path %1 with error %2")
                           .arg(patchesFolder, created.error.debugDescription()));
    }
    const ZRDispatchGroup group;
    const auto sent = std::make_shared<UploadedRevisions>();
    const QString controllerName = controller.identifier();
    // A patch that could not be made or sent is offered again by the next
    // run; this one says so instead of ending as if everything went up.
    ZRError notSent;
    // One failed revision does not hold back the rest; the first error is kept for the end. The
    // patches are built one after another, while the transfers they start may overlap.
    for (const QString& revision : sendList) {
        ZRLogInfo(QStringLiteral("Uploading patch at local path '%1' with file access controller %2")
                      .arg(revision, controllerName));
        ZRError uploadError;
        if (!uploadPatch(revision, group, sent, controller, &uploadError) && notSent.isNull())
            notSent = uploadError.isNull()
                ? patchError(600, QStringLiteral("Could not make the patch of revision %1.").arg(revision))
                : uploadError;
        ZRLogInfo(QStringLiteral("Uploaded patch at local path '%1' with file access controller %2")
                      .arg(revision, controllerName));
    }
    // The results are complete only after this wait, and the callbacks also use what the caller
    // passed in, so nothing may be read or returned earlier.
    group.wait();
    {
        const std::lock_guard lock(sent->mutex);
        recorded.append(sent->revisions);
        if (notSent.isNull())
            notSent = sent->failure;
    }
    // What did arrive is recorded even when other patches failed, or the next run would send it
    // again. A failure to record is reported ahead of a failed transfer.
    if (!recorded.isEmpty() && !controller.updateUploadedPatchesWithNewPatches(recorded, &failure))
        zrSetError(error, failure);
    else if (!notSent.isNull())
        zrSetError(error, notSent);
}

bool ZRRemoteLibraryManager::uploadPatch(const QString& revision, const ZRDispatchGroup& group,
    const std::shared_ptr<UploadedRevisions>& uploaded, ZRFileAccessController& controller, ZRError* error)
{
    // False means that nothing was handed over and the group was not entered. The error can still
    // be null then, as here or without a temporary folder, and uploadPatches supplies a message of
    // its own.
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    if (!library)
        return false;
    const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("PatchToUpload"));
    if (temporary.isEmpty())
        return false;
    // The folder is what gets packed, and the database in it bears the bare revision id, because
    // unzipDownloadedPatch accepts no other name. The archive is written beside the folder, not
    // inside it, so it can't become part of its own contents.
    const QString staging = QDir(temporary).filePath(revision + QStringLiteral(".zip-tmp"));
    QDir().mkpath(staging);
    const QString database = QDir(staging).filePath(revision);
    bool made = false;
    {
        // The patch is read over the library's own connection in a transaction
        // of its own. Another thread's transaction on that connection (an edit,
        // the replay of a merge) would refuse it, or be refused, or lend it
        // rows that may yet roll back: both wait for each other here, so the
        // patch holds exactly what was committed when the revision closed.
        const std::lock_guard exclusive(library->transactionRecursiveLock());
        // Later changes must go to a new revision: the one sent is closed.
        if (revision == library->currentRevisionID())
            createOrReparentRevision();
        const std::shared_ptr<ZRSQLiteDatabase> db = library->db();
        made = db && db->databaseHandle()
            && trigger::DBPatch(db->databaseHandle(), QFile::encodeName(database).toStdString(), {revision.toStdString()})
                   .create();
    }
    if (!made) {
        removeItemLogging(temporary);
        return false;
    }
    // The database is checked as it was written: the archive holds exactly
    // this file, and unpacking it again only to check it would cost a second
    // copy of the patch on the disk (the archive's own checksums are verified
    // where it is unpacked). The check and the packing only read the file, so
    // they run side by side; the check has its own thread, as a pool thread
    // could wait for one that waits here.
    std::future<bool> sound = std::async(std::launch::async,
        [database] { return ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(database); });
    const QString zip = QDir(temporary).filePath(revision + QStringLiteral(".zip"));
    ZRError compressError;
    if (!ZRZIPCompressor().compressFileAtPath(staging, zip, &compressError)) {
        // The check still reads the file that is about to go.
        sound.wait();
        ZRLogError(QStringLiteral("Compressing file: %1  to %2 failed with error: %3")
                       .arg(staging, zip, compressError.debugDescription()));
        zrSetError(error, compressError);
        removeItemLogging(temporary);
        return false;
    }
    // Waits for the check if packing finished first. Nothing has been sent at this point, so a
    // database that fails never reaches the remote.
    if (!sound.get()) {
        ZRError invalid = patchError(
            430, QStringLiteral("Tried to create a patch (%1), but created an invalid file instead.").arg(revision));
        invalid.setUserInfoValue(QStringLiteral("NSFilePathErrorKey"), database);
        ZRLogError(invalid.debugDescription());
        zrSetError(error, invalid);
        removeItemLogging(temporary);
        return false;
    }
    // Entered only now, so the early returns above need no leave, and before the call, because the
    // callback may run before sendFileAtPath returns.
    group.enter();
    // The revision is closed and its patch fixed, so a copy left by a run that
    // was stopped before it recorded the upload is simply replaced.
    controller.sendFileAtPath(zip,
        remoteJoined(remotePatchesDirectoryForRemoteLibraryPath(controller.remoteLibraryPathForWriting()), revision),
        ZRFileAccessOptionReplaceExisting | ZRFileAccessOptionCreateIntermediateFolders,
        [group, uploaded, revision, temporary](const std::optional<QVariantMap>&, const ZRError& failed) {
            // The temporary folder must last until the transfer is over, so the callback removes
            // it, on success and on failure alike. The result is stored before the leave, since
            // leaving lets uploadPatches go on and read it.
            if (failed.isNull()) {
                const std::lock_guard lock(uploaded->mutex);
                uploaded->revisions.append(revision);
            } else {
                ZRLogError(QStringLiteral("Failed to upload patch %1: %2").arg(revision, failed.debugDescription()));
                const std::lock_guard lock(uploaded->mutex);
                if (uploaded->failure.isNull())
                    uploaded->failure = failed;
            }
            removeItemLogging(temporary);
            group.leave();
        },
        {});
    // True means the transfer was started, not that the patch arrived; that is known from the
    // shared result once the group is empty.
    return true;
}
