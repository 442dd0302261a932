// Fetching a remote's newest checkpoint when the library needs one: the
// compressed checkpoints first, then the plain ones, then the whole database
// of the older layout.
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerPaths.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <typeinfo>

using namespace zr::sync;

namespace {

const QString checkpointStatusText = QStringLiteral("Downloading checkpoint");

// Prefix rather than equality, so a listed name that carries something after the database name
// still counts as a checkpoint, while unrelated files in the folder don't.
bool beginsWithDatabaseName(const QString& name)
{
    // Letter case ignored; the names are plain ASCII.
    return name.startsWith(ZRDBFilename, Qt::CaseInsensitive);
}

} // namespace

// Returns the local path of the fetched file, or an empty string. Empty with no error set can mean
// that nothing had to be fetched, so callers must look at the error to tell that from a failure.
// On success the file sits in a temporary directory made for it, which is left in place here; the
// helpers remove theirs only when they fail.
QString ZRRemoteLibraryManager::downloadLatestCheckpointOrLegacyDatabaseFileWithFileAccessController(
    ZRFileAccessController& controller, bool forced, ZRError* error)
{
    ZRError failure;
    const bool exists = remoteCheckpointFileExistsWithRemoteReader(controller, &failure);
    // An error means the existence of checkpoints is unknown. Stopping here keeps an unreachable
    // remote from being taken for one with the older layout, which is what a plain false selects
    // below.
    if (!failure.isNull()) {
        zrSetError(error, failure);
        return QString();
    }
    QString path;
    if (!exists)
        path = downloadLegacyDatabaseAsCheckpointWithFileAccessController(controller, &failure);
    else if (forced || shouldDownloadCheckpointWithFileAccessController(controller))
        path = downloadLatestCheckpointWithRemoteFileReader(controller, &failure);
    else
        return QString();
    if (path.isEmpty() && !failure.isNull())
        zrSetError(error, failure);
    return path;
}

// False stands for both "no checkpoints" and "could not tell"; only the error separates them. The
// compressed folder is asked first, and an error there ends the search before the plain folder is
// tried.
bool ZRRemoteLibraryManager::remoteCheckpointFileExistsWithRemoteReader(ZRRemoteFileReader& reader, ZRError* error)
{
    const QString root = reader.remoteLibraryPathForReading();
    if (root.isEmpty()) {
        ZRError missing(ZRRemoteLibraryManagerErrorDomain, 701,
            QStringLiteral("Remote checkpoint file existence could not be determined."));
        missing.setFailureReason(QStringLiteral(
            "Remote checkpoint file existence could not be determined because the remote path is known."));
        zrSetError(error, missing);
        return false;
    }
    ZRError failure;
    if (directoryExistsAndHasDatabasesInIt(
            remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(root), reader, &failure))
        return true;
    if (!failure.isNull()) {
        zrSetError(error, failure);
        return false;
    }
    const bool plain
        = directoryExistsAndHasDatabasesInIt(remoteCheckpointsDirectoryForRemoteLibraryPath(root), reader, &failure);
    if (!plain && !failure.isNull())
        zrSetError(error, failure);
    return plain;
}

// An existing folder isn't enough: at least one name in it must begin with the database name, so
// an empty folder, or one holding only other files, gives false with no error.
bool ZRRemoteLibraryManager::directoryExistsAndHasDatabasesInIt(
    const QString& folder, ZRRemoteFileReader& reader, ZRError* error)
{
    ZRError failure;
    // Existence is asked as "this name within that parent", hence the split of the folder path. A
    // folder that is simply absent leaves the error null and is an ordinary false.
    if (!reader.fileExistsForDownload(remoteLastComponent(folder), remoteParent(folder), &failure)) {
        if (!failure.isNull())
            zrSetError(error, failure);
        return false;
    }
    const std::optional<QStringList> listing = reader.directoryListingAtRemotePathForDownload(folder, &failure);
    if (!listing) {
        zrSetError(error, failure);
        return false;
    }
    return std::any_of(listing->cbegin(), listing->cend(), beginsWithDatabaseName);
}

bool ZRRemoteLibraryManager::shouldDownloadCheckpointWithFileAccessController(ZRFileAccessController& controller)
{
    // The shared folder itself, not a transport built on it: its own dates
    // decide, and its flag is never consulted.
    if (typeid(controller) == typeid(ZRSharedLibraryFileAccessController)) {
        // Either sign of a first sync is enough. No valid last sync date gives true at once; with
        // a valid date, the stored default decides: unset gives true, set gives false.
        if (!controller.lastSyncDate().isValid())
            return true;
        return !ZRUserDefaults::standardUserDefaults()->boolForKey(ZRHasSyncedPatchesAtLeastOnceKey);
    }
    // Asking uses up the request: the flag is cleared as it is read, so a second call in a row
    // returns false unless something sets it again in between.
    const bool wanted = controller.nextSyncDownloadsCheckpoint();
    controller.setNextSyncDownloadsCheckpoint(false);
    return wanted;
}

QString ZRRemoteLibraryManager::downloadLatestCheckpointWithRemoteFileReader(ZRRemoteFileReader& reader, ZRError* error)
{
    const QString root = reader.remoteLibraryPathForReading();
    ZRError failure;
    const QString path = downloadCheckpointFromDirectory(
        remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(root), reader, &failure);
    if (path.isEmpty()) {
        // Code 1300 under this class's own domain is how the directory helper reports that it got
        // no usable file, and only that leads on to the plain checkpoints. These are returned as
        // downloaded, with no unpacking. An empty path without an error, as when the newest
        // checkpoint is already merged, ends here instead.
        if (failure.code() == 1300 && failure.domain() == className())
            return downloadCheckpointFromDirectory(
                remoteCheckpointsDirectoryForRemoteLibraryPath(root), reader, nullptr);
        zrSetError(error, failure);
        return QString();
    }

    const QString folder = QFileInfo(path).absolutePath();
    // The download is moved aside because the unpacked checkpoint is expected under the very same
    // path: "a/b" becomes "a/b.zip", which leaves "a/b" free for the entry.
    const QString archive = path + QStringLiteral(".zip");
    // QFile::rename doesn't overwrite, so anything already at the target name has to go first.
    QFile::remove(archive);
    if (!QFile::rename(path, archive)) {
        const ZRError moveError
            = ZRError::errorWithSender(className(), -500, QStringLiteral("Failed to move %1 to %2").arg(path, archive));
        ZRLogInfo(QStringLiteral("Failed to decompress %1, with error %2").arg(path, moveError.localizedDescription()));
        zrSetError(error, moveError);
        removeItemLogging(folder);
        return QString();
    }
    // The archive comes from another computer: its one entry must be the
    // checkpoint, nothing may land outside the folder, and what it declares
    // is capped before anything is written.
    ZRZIPExtractionLimits limits;
    limits.maximumTotalSize = maximumCheckpointSize;
    ZRError unpackError;
    if (!ZRZIPArchive::decompressFile(archive, folder, &unpackError, limits)) {
        ZRLogInfo(
            QStringLiteral("Failed to decompress %1, with error %2").arg(path, unpackError.localizedDescription()));
        zrSetError(error, unpackError);
        removeItemLogging(folder);
        return QString();
    }
    // Must come before the folder is listed: the archive lies in the same folder and would be
    // counted as a second entry.
    QFile::remove(archive);
    QString expected = path;
    // The entry may be named differently from its archive. If nothing appeared under the
    // downloaded name and that holds "database.tomelydb", the same path with the current database
    // name in its place is looked for.
    if (!QFileInfo::exists(expected) && expected.contains(QStringLiteral("database.tomelydb")))
        expected.replace(QStringLiteral("database.tomelydb"), ZRDBFilename);
    // Only the checkpoint may have come out of the archive.
    const QStringList unpacked = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (QFileInfo(expected).isFile() && unpacked.size() == 1)
        return expected;
    const ZRError missing(ZRRemoteLibraryManagerErrorDomain, 502,
        QStringLiteral("Expected checkpoint file %1 doesn't exist after uncompressing %2").arg(expected, archive));
    ZRLogError(missing.localizedDescription());
    zrSetError(error, missing);
    removeItemLogging(folder);
    return QString();
}

// Fetches the newest file of one folder into a new temporary directory and returns its local path.
// An already merged checkpoint gives an empty path with no error, whereas a listing that yields no
// file gives error 1300, on which the caller's fallback depends.
QString ZRRemoteLibraryManager::downloadCheckpointFromDirectory(
    const QString& folder, ZRRemoteFileReader& reader, ZRError* error)
{
    updateSyncStatus(checkpointStatusText, 10, ZRObjectReference::variant(&reader));
    ZRError failure;
    if (!reader.fileExistsForDownload(remoteLastComponent(folder), remoteParent(folder), &failure)) {
        if (!failure.isNull())
            zrSetError(error, failure);
        return QString();
    }
    const std::optional<QStringList> listing = reader.directoryListingAtRemotePathForDownload(folder, &failure);
    if (!listing) {
        zrSetError(error, failure);
        return QString();
    }
    QString result;
    if (!listing->isEmpty()) {
        QStringList names = *listing;
        // Highest number first, so numbers 3, 12 and 7 put 12 in front. Being stable, the sort
        // leaves names with equal numbers in the order the remote listed them.
        std::stable_sort(names.begin(), names.end(), [](const QString& left, const QString& right) {
            return remoteCheckpointNumber(left) > remoteCheckpointNumber(right);
        });
        const QString name = names.first();
        // Only the newest name is compared with the local revisions; if it is there, older
        // checkpoints aren't considered.
        if (localRevisions().contains(name)) {
            ZRLogWarning(QStringLiteral("Not downloading most recent checkpoint as already merged."));
            return QString();
        }
        const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("RemoteCheckpoint"));
        // A listed name is a single component: one that is not could place
        // the download outside its folder.
        if (!temporary.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..")
            && name != QLatin1String(".")) {
            const QString local = QDir(temporary).filePath(name);
            const QString remote = remoteJoined(folder, name);
            const ZRWaitedResult loaded = waitForMetadata(
                [&](auto completion) { reader.loadFileAtRemotePath(remote, local, std::move(completion), {}); });
            // The transfer's own error goes only to the log. The result stays empty, so the caller
            // receives 1300, and a failed compressed download therefore leads to the plain folder.
            if (!loaded.error.isNull()) {
                ZRLogError(QStringLiteral("Error happened when downloading file (%1) with error %2")
                               .arg(remote, loaded.error.debugDescription()));
                removeItemLogging(temporary);
            } else {
                result = local;
            }
        } else if (!temporary.isEmpty()) {
            removeItemLogging(temporary);
        }
    }
    // An empty listing, an unusable name, no temporary directory and a failed transfer all arrive
    // here with an empty result and share the one error below.
    if (!result.isEmpty())
        return result;
    zrSetError(error,
        ZRError::errorWithSender(
            className(), 1300, QStringLiteral("No checkpoint exists in directory %1").arg(folder)));
    return QString();
}

// In the older layout the database lies directly in the remote's root, so it is copied whole and
// its local path is handed back just like a checkpoint's. A remote without that file gives an
// empty path and no error.
QString ZRRemoteLibraryManager::downloadLegacyDatabaseAsCheckpointWithFileAccessController(
    ZRFileAccessController& controller, ZRError* error)
{
    updateSyncStatus(checkpointStatusText, 10, ZRObjectReference::variant(&controller));
    const QString root = controller.remoteLibraryPathForReading();
    ZRError failure;
    if (!controller.fileExistsForDownload(ZRDBFilename, root, &failure)) {
        if (!failure.isNull())
            zrSetError(error, failure);
        return QString();
    }
    const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("LegacyCheckpoint"));
    if (temporary.isEmpty())
        return QString();
    const QString local = QDir(temporary).filePath(ZRDBFilename);
    if (controller.loadFileAtRemotePath(remoteJoined(root, ZRDBFilename), local, &failure))
        return local;
    zrSetError(error, failure);
    // Clears away the directory along with anything a broken transfer left in it, since no path is
    // returned through which a caller could do so.
    removeItemLogging(temporary);
    return QString();
}
