// The attached files of the sync engine: the two records of what was last
// transferred, and the single-file transfers on the engine's queue.

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/plist/ZRPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include <cstdio>
#include <filesystem>

namespace {

// Only makes up a name; nothing is created. The random part keeps transfers that run at the same
// time apart. The folder may lie on another file system than the library, so callers copy from
// here to the destination instead of renaming.
QString attachedFilesTemporaryPath()
{
    return QDir(QDir::tempPath()).filePath(
        QStringLiteral("tomely-file-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Errors of the engine's own domain, told apart by code: 6 and 7 for a cancelled download and
// upload, 8 for the refused lock file, 17 when there is no remote or no folder to load into, 600
// when a load gave neither metadata nor an error.
ZRError attachedFilesEngineError(qint64 code, const QString& description)
{
    return ZRError(ZRRemoteLibraryManagerErrorDomain, code, description);
}

// The path relative to the folder, or null when it does not lie below it.
QString attachedFilesRelativePath(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(folder);
    const QString cleaned = QDir::cleanPath(path);
    // The added slash makes the comparison stop at a folder boundary: with the folder "/data/lib",
    // "/data/lib/Files/a.pdf" gives "Files/a.pdf", while "/data/library/a.pdf" gives null. The
    // folder itself gives null as well.
    if (!cleaned.startsWith(base + QLatin1Char('/')))
        return QString();
    return cleaned.mid(base.size() + 1);
}

// The MD5 digest of the library's first file record with the relative path.
QString attachedFilesRecordDigest(ZRSimpleLibraryStoreCoordinator* library, const QString& relativePath)
{
    // No library, a failed query, no such record and a record without a digest all end in an empty
    // text, and the callers treat them alike: there is nothing to register.
    if (!library)
        return QString();
    // The path is bound as a parameter, so quotes in a file name do not disturb the statement. It
    // must be spelled exactly as in the table.
    const std::optional<QList<QVariantMap>> rows
        = library->executeQuery(QStringLiteral("SELECT md5 FROM PDF WHERE path = ? LIMIT 1"), {relativePath});
    if (!rows || rows->isEmpty())
        return QString();
    return rows->first().value(QStringLiteral("md5")).toString();
}

// Renames `from` over `to` in one step (both on one file system).
bool attachedFilesRenameOver(const QString& from, const QString& to, ZRError* error)
{
    std::error_code failure;
    // QFile::rename refuses a target that exists; this one replaces it. Across file systems it
    // fails, so the source has to lie beside the target, as the partial file in
    // downloadFileAtRemotePath() does.
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), failure);
    if (!failure)
        return true;
    if (error)
        *error = ZRError(QStringLiteral("NSPOSIXErrorDomain"), failure.value(),
            QStringLiteral("Could not move %1 to %2: %3")
                .arg(from, to, QString::fromLocal8Bit(failure.message().c_str())));
    return false;
}

} // namespace

// --- The two records

QString ZRRemoteLibraryManager::checksumMapPath()
{
    return QDir(ZRLibraryLocations::localLibraryRootDirectory()).filePath(QStringLiteral("file-checksums.plist"));
}

QString ZRRemoteLibraryManager::revisionMapPath()
{
    return QDir(ZRLibraryLocations::localLibraryRootDirectory()).filePath(QStringLiteral("file-revisions.plist"));
}

// Loads a record on first use and answers a reference to the member itself. Callers must therefore
// be on m_fileChecksumQueue and must not keep the reference beyond their block there.
QVariantMap& ZRRemoteLibraryManager::loadedFileMap(std::optional<QVariantMap>& map, const QString& path)
{
    if (!map) {
        // Filled before the file is tried: a missing, oversized or foreign file leaves an empty
        // map that counts as loaded, and the file is not read again at the next call.
        map.emplace();
        QFile file(path);
        // A record larger than this is not one this engine wrote.
        constexpr qint64 largestRecord = qint64(256) << 20;
        // 256 << 20 is 268435456 bytes. The size is tested after opening and before readAll(), so
        // a larger file does not get into memory.
        if (file.open(QIODevice::ReadOnly) && file.size() <= largestRecord) {
            const QVariant value = ZRPropertyList::read(file.readAll());
            if (value.typeId() == QMetaType::QVariantMap) {
                const QVariantMap read = value.toMap();
                // Entries that are not texts are dropped one by one; the remaining entries are
                // still used.
                for (auto it = read.begin(); it != read.end(); ++it)
                    if (it.value().typeId() == QMetaType::QString)
                        map->insert(it.key(), it.value());
            }
        }
    }
    return *map;
}

// Writes the whole map to a temporary file first and then copies it over the record. The temporary
// file is removed on each way out. The callers run it on m_fileChecksumQueue, which keeps two
// writes of a record from crossing.
bool ZRRemoteLibraryManager::writeFileMap(
    const QVariantMap& map, const QString& path, const QString& suffix, bool checkFolder, ZRError* error)
{
    const QString temporary = attachedFilesTemporaryPath() + suffix;
    {
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(ZRPropertyList::write(map));
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QFileInfo info(folder);
    // Made up front because two cases share it: something other than a folder stands in the way,
    // or the folder cannot be made.
    const ZRError notAFolder(QStringLiteral("%1 Exists but should be a directory!").arg(folder), 2007);
    // The revision record is written with checkFolder set and the checksum record without it.
    // Without it, a plain file in the folder's place is not caught here and the copy below is
    // still tried.
    if (checkFolder && info.exists() && !info.isDir()) {
        QFile::remove(temporary);
        if (error)
            *error = notAFolder;
        return false;
    }
    // A root not made yet is made here, for either record.
    if (!info.exists() && !QDir().mkpath(folder)) {
        QFile::remove(temporary);
        if (error)
            *error = notAFolder;
        return false;
    }
    // A failure of the copy is passed on through `error` and the return value; the map in memory
    // is not touched by it.
    const bool copied = zr::copyOrOverwriteItemAtPath(temporary, path, error);
    QFile::remove(temporary);
    return copied;
}

// No value means the path was not registered, which differs from a registered empty text. The path
// is compared as plain text, so it must be spelled as it was when registered. The call waits for
// the queue, including a write that is under way.
std::optional<QString> ZRRemoteLibraryManager::knownChecksumForFileAtPath(const QString& path)
{
    std::optional<QString> known;
    if (path.isEmpty())
        return known;
    m_fileChecksumQueue.sync([&] {
        const QVariantMap& map = loadedFileMap(m_fileChecksums, checksumMapPath());
        if (map.contains(path))
            known = map.value(path).toString();
    });
    return known;
}

// The counterpart of knownChecksumForFileAtPath() for the revisions. The two maps are separate, so
// a path may be known in one and unknown in the other.
std::optional<QString> ZRRemoteLibraryManager::knownRevisionForFileAtPath(const QString& path)
{
    std::optional<QString> known;
    if (path.isEmpty())
        return known;
    m_fileChecksumQueue.sync([&] {
        const QVariantMap& map = loadedFileMap(m_fileRevisions, revisionMapPath());
        if (map.contains(path))
            known = map.value(path).toString();
    });
    return known;
}

// Each call rewrites the complete record, so its cost grows with the number of known files, not
// with the change. An earlier checksum of the same path is replaced.
bool ZRRemoteLibraryManager::registerChecksum(const QString& checksum, const QString& path, ZRError* error)
{
    bool written = false;
    m_fileChecksumQueue.sync([&] {
        // The entry goes into memory before the write. When the write fails the method answers
        // false, but knownChecksumForFileAtPath() answers the new value all the same until the map
        // is reset or the process ends.
        loadedFileMap(m_fileChecksums, checksumMapPath()).insert(path, checksum);
        written = writeFileMap(*m_fileChecksums, checksumMapPath(), QStringLiteral("-checksums.plist"), false, error);
    });
    return written;
}

// Works as registerChecksum() does, on the revision map. The true passed to writeFileMap() makes
// it refuse a path whose folder is a plain file, with error 2007.
bool ZRRemoteLibraryManager::registerRevision(const QString& revision, const QString& path, ZRError* error)
{
    bool written = false;
    m_fileChecksumQueue.sync([&] {
        loadedFileMap(m_fileRevisions, revisionMapPath()).insert(path, revision);
        written = writeFileMap(*m_fileRevisions, revisionMapPath(), QStringLiteral("-revisions.plist"), true, error);
    });
    return written;
}

// Writes the record without adding to it. It goes through loadedFileMap() because the map may not
// be loaded yet; writing an unloaded map would replace the stored record with an empty one.
bool ZRRemoteLibraryManager::synchronizeFileChecksumsWithError(ZRError* error)
{
    bool written = false;
    m_fileChecksumQueue.sync([&] {
        written = writeFileMap(loadedFileMap(m_fileChecksums, checksumMapPath()), checksumMapPath(),
            QStringLiteral("-checksums.plist"), false, error);
    });
    return written;
}

bool ZRRemoteLibraryManager::synchronizeFileRevisionsWithError(ZRError* error)
{
    bool written = false;
    m_fileChecksumQueue.sync([&] {
        written = writeFileMap(loadedFileMap(m_fileRevisions, revisionMapPath()), revisionMapPath(),
            QStringLiteral("-revisions.plist"), true, error);
    });
    return written;
}

namespace {

// Forgets a record on disk and in memory. It works directly on the engine's member, so the two
// callers run it on m_fileChecksumQueue. A record that does not exist counts as removed.
bool attachedFilesResetMap(std::optional<QVariantMap>& map, const QString& path, ZRError* error)
{
    bool removed = true;
    // QFileInfo::exists() follows links and answers false for a link whose target is gone. The
    // second test finds such a link, and remove() then deletes the link itself.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QFile file(path);
        removed = file.remove();
        if (!removed && error)
            *error = ZRError(QStringLiteral("NSCocoaErrorDomain"), 513, file.errorString());
    }
    // Emptied, not unset, and also when the file could not be removed. An unset map would be read
    // again from the file at the next call and bring the old entries back.
    map.emplace();
    return removed;
}

} // namespace

bool ZRRemoteLibraryManager::resetFileChecksumsWithError(ZRError* error)
{
    bool removed = false;
    m_fileChecksumQueue.sync([&] { removed = attachedFilesResetMap(m_fileChecksums, checksumMapPath(), error); });
    return removed;
}

bool ZRRemoteLibraryManager::resetFileRevisionsWithError(ZRError* error)
{
    bool removed = false;
    m_fileChecksumQueue.sync([&] { removed = attachedFilesResetMap(m_fileRevisions, revisionMapPath(), error); });
    return removed;
}

// The copy is taken on the queue, so the caller gets a snapshot that later registrations do not
// change. Qt shares the data until one side is modified, which keeps the copy cheap.
QVariantMap ZRRemoteLibraryManager::fileChecksumMap()
{
    QVariantMap copy;
    m_fileChecksumQueue.sync([&] { copy = loadedFileMap(m_fileChecksums, checksumMapPath()); });
    return copy;
}

QVariantMap ZRRemoteLibraryManager::fileRemoteRevisionGraph()
{
    QVariantMap copy;
    m_fileChecksumQueue.sync([&] { copy = loadedFileMap(m_fileRevisions, revisionMapPath()); });
    return copy;
}

// --- Where a file goes

std::optional<QString> ZRRemoteLibraryManager::attachedFileDestination(
    const QString& libraryFolder, const QString& relativePath)
{
    // Turns a relative path from a file record or a remote into a place below the library folder,
    // or answers nothing. Absolute paths and paths with a null character are refused before
    // anything on disk is looked at.
    if (libraryFolder.isEmpty() || relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.contains(QChar(0)))
        return std::nullopt;
    // Refuses ".." wherever it stands, so "Files/../a.pdf" is turned down although it would stay
    // inside. Empty parts are skipped: "Files//a.pdf" leads to the same place as "Files/a.pdf".
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty() || components.contains(QStringLiteral("..")))
        return std::nullopt;
    // Made absolute so that the walk below does not depend on how the library folder was given.
    const QString base = QDir::cleanPath(QFileInfo(libraryFolder).absoluteFilePath());
    const QString destination = QDir::cleanPath(base + QLatin1Char('/') + relativePath);
    // Every part of the way that already exists must stay inside the folder
    // once links are followed; the file itself may be a link only to a place
    // inside as well.
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    QString walked = base;
    for (const QString& component : components) {
        walked += QLatin1Char('/') + component;
        const QFileInfo step(walked);
        // The first part that does not exist ends the walk, as nothing can exist below it. A link
        // with a missing target also fails exists(), so it is asked for separately and goes on to
        // the test below, where its empty canonical path refuses it.
        if (!step.exists() && !step.isSymLink())
            break;
        const QString real = step.canonicalFilePath();
        // The canonical folder is compared with canonical steps. If the library folder is itself
        // reached through a link, the plain base would not match and files inside would be
        // refused.
        const QString inside = canonicalBase.isEmpty() ? base : canonicalBase;
        // As an example, with the folder "/data/lib" a link Files that leads to "/data/library" is
        // refused: the slash after the folder name keeps the longer name from matching.
        if (real.isEmpty() || !(real == inside || real.startsWith(inside + QLatin1Char('/'))))
            return std::nullopt;
    }
    // The path as spelled, not with its links followed. The answer describes the disk at the time
    // of the call, so it should be asked for close to its use.
    return destination;
}

// --- Downloading one file for a file record

void ZRRemoteLibraryManager::downloadFileAtRemotePath(const QString& remotePath, const QString& localPath,
    const std::shared_ptr<ZRFileAccessController>& controller, ZRMetadataCompletion completion,
    ZRProgressCallback progress)
{
    // Without a controller the completion runs at once on the calling thread, before this method
    // returns. Callers must not hold a lock that their completion takes.
    if (!controller) {
        if (completion)
            completion(std::nullopt, attachedFilesEngineError(17, QStringLiteral("No remote to download from.")));
        return;
    }
    // Loaded beside the destination and renamed into place: a load that breaks
    // off leaves no partial file where the library looks for the file.
    const QFileInfo target(localPath);
    QDir().mkpath(target.absolutePath());
    // The name becomes ".a.pdf.download-" and a random part. It lies in the destination's own
    // folder because the rename into place works within one file system, and the random part keeps
    // two loads of the same file apart.
    const QString partial = QDir(target.absolutePath())
                                .filePath(QStringLiteral(".%1.download-%2")
                                        .arg(target.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // The callback holds the engine weakly, so a slow load does not keep it alive. If the engine
    // is gone the file is still moved into place, but nothing is registered for it. The controller
    // is held strongly until the answer comes.
    std::weak_ptr<ZRRemoteLibraryManager> weakEngine
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    auto shared = std::make_shared<ZRMetadataCompletion>(std::move(completion));
    controller->loadFileAtRemotePath(remotePath, partial,
        [weakEngine, controller, remotePath, localPath, partial, shared](
            const std::optional<QVariantMap>& metadata, const ZRError& loadError) {
            ZRError error = loadError;
            // A failed rename writes into `error`, so a load that succeeded but could not be put
            // in place takes the same path below as one that failed.
            if (metadata && !error && !attachedFilesRenameOver(partial, localPath, &error))
                QFile::remove(partial);
            if (error) {
                QFile::remove(partial);
                const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock();
                // The remote no longer accepts the login. The engine drops the controller's sync
                // date and tells the observers before the caller hears of the error.
                if (engine && (error.code() == 401 || error.code() == 403))
                    engine->logoutForFileAccessController(*controller);
                ZRLogError(QStringLiteral("Download of remotePath=%1 to localPath=%2 failed with error = %3")
                               .arg(remotePath, localPath, error.localizedDescription()));
            } else if (metadata) {
                const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock();
                // Null for a destination outside the library folder; such a file is downloaded but
                // gets no entry in the two records.
                const QString relative
                    = attachedFilesRelativePath(localPath, ZRLibraryLocations::sharedLibraryDBDirectory());
                if (engine && !relative.isEmpty()) {
                    const QString revision = metadata->value(ZRRemoteFileInfoServerRevisionIdentifierKey).toString();
                    ZRError failure;
                    // A failed registration is reported on stderr and does not turn the download
                    // into a failure: the file is in place by then.
                    if (!revision.isEmpty() && !engine->registerRevision(revision, relative, &failure))
                        std::fprintf(stderr, "%s\n",
                            qPrintable(QStringLiteral("Failed to register revision '%1' for file at relative path %2: %3")
                                           .arg(revision, relative, failure.localizedDescription())));
                    // The digest comes from the library's file record and is not computed from the
                    // loaded bytes. uploadFilesMissingFromRemoteWithRemoteFileWriter() compares it
                    // with the record's md5 later and so does not send the file straight back.
                    const QString digest = attachedFilesRecordDigest(engine->libraryStoreCoordinator().get(), relative);
                    if (!digest.isEmpty() && !engine->registerChecksum(digest, relative, &failure))
                        std::fprintf(stderr, "%s\n",
                            qPrintable(QStringLiteral("Failed to register checksum '%1' for file at relative path %2: %3")
                                           .arg(digest, relative, failure.localizedDescription())));
                }
            }
            // Called last, after the rename and the registrations, so the caller finds the file
            // and its entries in place.
            if (*shared)
                (*shared)(metadata, error);
        },
        std::move(progress));
}

// An invalid date clears the controller's last sync. The controller is the object of the
// notification, so observers can tell which remote was logged out.
void ZRRemoteLibraryManager::logoutForFileAccessController(ZRFileAccessController& controller)
{
    controller.setLastSyncDate(QDateTime());
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerLoggedOut, ZRObjectReference::variant(&controller));
}

// --- Single-file transfers on the engine's queue

namespace {

// What the operation's block, the callback of the transfer and the completion block share; each
// holds it through a shared pointer. The semaphore starts at 0, so the block sleeps until the
// callback signals. Each way out of a callback therefore has to signal, or the operation would not
// end.
struct AttachedFileTransfer {
    ZRDispatchSemaphore loaded{0};
    QString temporary;
    QString destination;
    ZRError error;
};

} // namespace

// Queues the download of one file and returns at once. The completion gets the local path, an
// error and a finish function. The caller owns the temporary copy from then on and should call
// finish, or the copy stays in the temporary folder. The controller must not be null.
void ZRRemoteLibraryManager::downloadFileAtPath(const QString& remotePath,
    const std::shared_ptr<ZRFileAccessController>& controller, FileDownloadCompletion completion,
    ZRProgressCallback progress)
{
    // Handed out where there is no temporary copy to deal with, so a caller can call finish in
    // each case without testing it.
    const FileDownloadFinish nothing = [](bool) { };
    // Compares the last part of the path: "Library/lock" is refused and "Library/lock.pdf" is not.
    // The refusal comes at once, without an operation.
    if (QFileInfo(remotePath).fileName() == QStringLiteral("lock")) {
        if (completion)
            completion(QString(), attachedFilesEngineError(8, QStringLiteral("Should not download lock file")), nothing);
        return;
    }
    auto transfer = std::make_shared<AttachedFileTransfer>();
    auto operation = std::make_shared<ZRLockingOperation>();
    // The operation owns its block. A strong pointer to the operation inside the block would make
    // a cycle and neither would be freed.
    std::weak_ptr<ZRLockingOperation> weakOperation = operation;
    std::weak_ptr<ZRRemoteLibraryManager> weakEngine
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    // The load callback has already copied the file to its destination when the caller gets this.
    // True just drops the temporary copy; false puts it over the destination once more and drops
    // it if that worked.
    const FileDownloadFinish finish = [transfer](bool keep) {
        if (keep) {
            if (!transfer->temporary.isEmpty())
                QFile::remove(transfer->temporary);
            return;
        }
        // The temporary copy may lie on another file system: copied into
        // place (beside the destination, then renamed), then removed.
        if (!transfer->destination.isEmpty() && QFileInfo::exists(transfer->temporary)) {
            ZRError ignored;
            if (zr::copyOrOverwriteItemAtPath(transfer->temporary, transfer->destination, &ignored))
                QFile::remove(transfer->temporary);
        }
    };
    // With no completion there is nobody to call finish, so the temporary copy is dropped here.
    operation->setCompletionBlock([transfer, completion, finish] {
        if (completion)
            completion(transfer->destination, transfer->error, finish);
        else
            finish(true);
    });
    operation->setCancelledBlock([completion, remotePath, nothing] {
        if (completion)
            completion(QString(),
                attachedFilesEngineError(6, QStringLiteral("Cancelled downloading '%1'").arg(remotePath)), nothing);
    });
    // Sets what goes first in the queue: files directly inside a folder named
    // ZRSyncLogDirectoryName come before the shared database, and that comes before the remaining
    // files, which keep the default priority. The database's name is tested first, so it gets High
    // even in such a folder.
    const QString name = QFileInfo(remotePath).fileName();
    if (name == ZRSharedDBFilename)
        operation->setQueuePriority(ZROperationQueuePriority::High);
    else if (QFileInfo(QFileInfo(remotePath).path()).fileName() == ZRSyncLogDirectoryName)
        operation->setQueuePriority(ZROperationQueuePriority::VeryHigh);
    operation->setBlock([weakOperation, weakEngine, transfer, controller, remotePath, progress] {
        const std::shared_ptr<ZRLockingOperation> self = weakOperation.lock();
        const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock();
        if (!self || self->isCancelled() || !engine)
            return;
        // Named once the block really runs. An operation that stopped before this has an empty
        // name, which finish tests before it removes anything.
        transfer->temporary = attachedFilesTemporaryPath();
        ZRLogInfo(QStringLiteral("SYNCING: Downloading file: %1").arg(remotePath));
        // The status text is left alone until the essential downloads are through.
        if (engine->hasPerformedEssentialDownloads())
            engine->updateSyncStatus(
                QStringLiteral("Downloading %1").arg(QFileInfo(remotePath).fileName()), 0,
                ZRObjectReference::variant(controller.get()));
        // The callback holds the engine strongly, unlike the block: once the load has begun, the
        // engine stays until the answer is dealt with.
        controller->loadFileAtRemotePath(remotePath, transfer->temporary,
            [engine, transfer, controller, remotePath](
                const std::optional<QVariantMap>& metadata, const ZRError& error) {
                if (error || !metadata) {
                    ZRLogError(QStringLiteral("SYNCING: ERROR DOWNLOADING: %1 (%2)")
                                   .arg(error.localizedDescription(), remotePath));
                    // The caller learns which file failed and why.
                    transfer->error = error ? error
                                            : attachedFilesEngineError(
                                                  600, QStringLiteral("Could not download %1").arg(remotePath));
                    transfer->loaded.signal();
                    return;
                }
                const QDateTime modified = metadata->value(ZRRemoteFileInfoServerModificationDateKey).toDateTime();
                // A missing or unreadable date converts to an invalid QDateTime, and the file
                // keeps its own time. setFileTime() needs an open file, hence the open() without a
                // write.
                if (modified.isValid()) {
                    QFile file(transfer->temporary);
                    if (file.open(QIODevice::ReadWrite))
                        file.setFileTime(modified, QFileDevice::FileModificationTime);
                }
                // Cuts the remote's base folder from the path, ignoring case. With the base
                // "/Apps/Lib" the path "/apps/lib/Files/a.pdf" loses 9 characters, and without its
                // leading slash "Files/a.pdf" is left. With an empty base the whole path is used,
                // less its leading slashes.
                QString relative = remotePath;
                const QString base = controller->remoteLibraryPathForReading();
                if (!base.isEmpty()) {
                    const qsizetype at = remotePath.indexOf(base, 0, Qt::CaseInsensitive);
                    if (at < 0) {
                        transfer->error = ZRError(
                            QStringLiteral("Could not figure out where to download file: %1").arg(remotePath), 17);
                        transfer->loaded.signal();
                        return;
                    }
                    relative = QString(remotePath).remove(at, base.size());
                }
                while (relative.startsWith(QLatin1Char('/')))
                    relative.remove(0, 1);
                // The path was named by the remote, so it goes through the same test as a file
                // record's path. One with ".." or through a link that leads out of the library
                // ends with error 17, and nothing is written there.
                const std::optional<QString> destination
                    = attachedFileDestination(ZRLibraryLocations::sharedLibraryDBDirectory(), relative);
                if (!destination) {
                    transfer->error = ZRError(
                        QStringLiteral("Could not figure out where to download file: %1").arg(remotePath), 17);
                    transfer->loaded.signal();
                    return;
                }
                ZRError failure;
                bool done = QDir().mkpath(QFileInfo(*destination).absolutePath());
                if (!done)
                    failure = attachedFilesEngineError(
                        17, QStringLiteral("Could not create the folder of %1").arg(*destination));
                // Copied beside the destination and renamed over it: no moment
                // sees a partial file there.
                if (done)
                    done = zr::copyOrOverwriteItemAtPath(transfer->temporary, *destination, &failure);
                const QString revision = metadata->value(ZRRemoteFileInfoServerRevisionIdentifierKey).toString();
                ZRError registration;
                if (!revision.isEmpty() && !engine->registerRevision(revision, remotePath, &registration))
                    std::fprintf(stderr, "%s\n",
                        qPrintable(QStringLiteral("ERROR! Registering revision '%1' for file at path %2 failed: %3")
                                       .arg(revision, remotePath, registration.localizedDescription())));
                transfer->destination = *destination;
                if (!done)
                    transfer->error = failure;
                ZRLogInfo(QStringLiteral("SYNCING: Downloaded File: %1").arg(*destination));
                transfer->loaded.signal();
            },
            progress);
        // The load may answer on another thread, so the block waits here. The operation thus lasts
        // as long as the transfer and keeps its place in the queue, and the completion block finds
        // the fields of `transfer` filled in.
        transfer->loaded.wait();
    });
    // Added last: the operation may start at once, so its blocks and its priority have to be set
    // before.
    operationQueue()->addOperation(operation);
}

// Built like downloadFileAtPath(): an operation that starts the transfer and sleeps until its
// callback signals. There is no temporary copy, so the completion gets the error alone, null after
// a success. The writer must not be null.
void ZRRemoteLibraryManager::uploadFileAtPath(const QString& absolutePath,
    const std::shared_ptr<ZRFileAccessController>& writer, FileUploadCompletion completion,
    ZRProgressCallback progress)
{
    auto transfer = std::make_shared<AttachedFileTransfer>();
    auto operation = std::make_shared<ZRLockingOperation>();
    std::weak_ptr<ZRLockingOperation> weakOperation = operation;
    std::weak_ptr<ZRRemoteLibraryManager> weakEngine
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    operation->setCompletionBlock([transfer, completion] {
        if (completion)
            completion(transfer->error);
    });
    // A cancelled upload reaches the caller through the same completion, with code 7. The upload
    // pass relies on this to leave its dispatch group.
    operation->setCancelledBlock([completion, absolutePath] {
        if (completion)
            completion(attachedFilesEngineError(7, QStringLiteral("Cancelled uploading '%1'").arg(absolutePath)));
    });
    if (QFileInfo(absolutePath).fileName() == ZRSharedDBFilename)
        operation->setQueuePriority(ZROperationQueuePriority::High);
    operation->setBlock([weakOperation, weakEngine, transfer, writer, absolutePath, progress] {
        const std::shared_ptr<ZRLockingOperation> self = weakOperation.lock();
        const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock();
        if (!self || self->isCancelled() || !engine)
            return;
        // Worked out when the operation runs, not when it is queued, so it follows the writer's
        // folder at that time.
        const QString remotePath = remotePathForBaseRemotePath(writer->remoteLibraryPathForWriting(), absolutePath);
        ZRLogInfo(QStringLiteral("SYNCING: Uploading File '%1' into path '%2'").arg(absolutePath, remotePath));
        if (engine->hasPerformedEssentialDownloads())
            engine->updateSyncStatus(QStringLiteral("Uploading %1").arg(QFileInfo(absolutePath).fileName()), 0,
                ZRObjectReference::variant(writer.get()));
        // An older copy on the remote is replaced and missing folders on the way are made, so the
        // caller need not prepare either.
        writer->sendFileAtPath(absolutePath, remotePath,
            ZRFileAccessOptionReplaceExisting | ZRFileAccessOptionCreateIntermediateFolders,
            [engine, transfer, absolutePath, remotePath](
                const std::optional<QVariantMap>& metadata, const ZRError& error) {
                const QString relative
                    = attachedFilesRelativePath(absolutePath, ZRLibraryLocations::sharedLibraryDBDirectory());
                const QString revision
                    = metadata ? metadata->value(ZRRemoteFileInfoServerRevisionIdentifierKey).toString() : QString();
                ZRError failure;
                if (metadata && !relative.isEmpty() && !revision.isEmpty()
                    && !engine->registerRevision(revision, remotePath, &failure))
                    std::fprintf(stderr, "%s\n",
                        qPrintable(QStringLiteral("Failed to register remote revision for file %1: %2")
                                       .arg(relative, failure.localizedDescription())));
                // Passes on the path the remote reported, not the one that was asked for.
                if (metadata && !error)
                    engine->noteChangedFile(metadata->value(ZRRemoteFileInfoPathKey).toString(), revision);
                // Set before the signal: once the semaphore is signalled the completion block may
                // read it from another thread.
                transfer->error = error;
                ZRLogInfo(QStringLiteral("SYNCING: Uploaded File: %1")
                              .arg(metadata ? metadata->value(ZRRemoteFileInfoPathKey).toString() : QString()));
                transfer->loaded.signal();
            },
            progress);
        transfer->loaded.wait();
    });
    operationQueue()->addOperation(operation);
}

// --- The attached-file pass

namespace {

// Plain copies of one row's values, so a pass can go on with them while the library changes.
struct AttachedFileRecord {
    QString path;
    QString md5;
    QString uuid;
    // The uuid of the record's publication.
    QString publication;
};

// The file records of the library with a path, in table order.
QList<AttachedFileRecord> attachedFilesRecords(ZRSimpleLibraryStoreCoordinator* library)
{
    QList<AttachedFileRecord> records;
    if (!library)
        return records;
    // Records without a path have no file to transfer and are left out. Sorting by rowid gives the
    // passes a steady order. A failed query gives an empty list, so the pass then has nothing to
    // do.
    const std::optional<QList<QVariantMap>> rows = library->executeQuery(QStringLiteral(
        "SELECT path, md5, uuid, object_id FROM PDF WHERE path IS NOT NULL AND path != '' ORDER BY rowid"));
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
        records.append({row.value(QStringLiteral("path")).toString(), row.value(QStringLiteral("md5")).toString(),
            row.value(QStringLiteral("uuid")).toString(), row.value(QStringLiteral("object_id")).toString()});
    return records;
}

// The live file record and its publication, for the notifications about
// them; either may be missing (a record without a publication, a library
// without entity controllers).
struct AttachedFileObjects {
    std::shared_ptr<ZRManagedObject> record;
    std::shared_ptr<ZRManagedObject> publication;
};

// Needs the record's uuid; without it, or without a library, both pointers stay null. The
// publication is reached through the record, so it cannot be found when the record is missing.
AttachedFileObjects attachedFileObjects(ZRSimpleLibraryStoreCoordinator* library, const AttachedFileRecord& file)
{
    AttachedFileObjects objects;
    if (!library || file.uuid.isEmpty())
        return objects;
    const auto pdfs = library->controllerOfClass(ZRPDFsController::controllerClassName);
    objects.record = pdfs ? pdfs->objectWithUUID(file.uuid) : nullptr;
    if (const auto pdf = std::dynamic_pointer_cast<ZRPDF>(objects.record))
        objects.publication = std::dynamic_pointer_cast<ZRManagedObject>(pdf->publication());
    return objects;
}

// The download progress of a publication's files: the start of one, the
// end of one, or (while another of its files is still on the way) hardly
// begun.
void postPublicationDownloadProgress(const std::shared_ptr<ZRManagedObject>& publication, double progress)
{
    // Records without a publication end up here with null, and nothing is posted for them.
    if (!publication)
        return;
    ZRNotificationCenter::defaultCenter().post(ZRPDFDownloadUpdateProgressedNotification,
        ZRObjectReference::variant(publication), {{QStringLiteral("progress"), progress}});
}

// Bytes of one pass, updated one report at a time.
struct AttachedFilePassProgress {
    // Guards the sums below, since uploads may report from several threads. `counted` holds the
    // bytes already added to `done` for a path, so that a new report adds just the difference.
    std::mutex mutex;
    double expected = 0;
    double done = 0;
    QHash<QString, qint64> counted;
};

} // namespace

QSet<QString> ZRRemoteLibraryManager::attachedFilesDownloading() const
{
    // A copy made under the lock; by the time the caller looks at it, downloads may have begun or
    // ended.
    std::lock_guard lock(m_mutex);
    return m_attachedFilesDownloading;
}

// Runs the attached-file pass for one remote and returns when its transfers have ended. It blocks
// the calling thread, so it must not run on a thread that the transfers' callbacks need.
// Controllers whose externalFilesSyncManually() is false are left alone.
void ZRRemoteLibraryManager::syncExternalFilesWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller)
{
    if (!controller || !controller->externalFilesSyncManually())
        return;
    const ZRDispatchGroup group;
    auto state = std::make_shared<AttachedFilePassProgress>();
    const QVariant sender = ZRObjectReference::variant(controller.get());
    // The overall fraction can fall when a file joins. A file of 100 bytes at half way gives 50 /
    // 100 = 0.5; when one of 300 bytes then reports 0, its size is added to the total and the
    // answer is 50 / 400 = 0.125.
    const AttachedFileProgress progress = [state, sender](const QString& path, qint64 size, double fraction) {
        double reported = 0;
        {
            std::lock_guard lock(state->mutex);
            const qint64 now = qint64(double(size) * fraction);
            qint64 previous = 0;
            if (state->counted.contains(path))
                previous = state->counted.value(path);
            else
                state->expected += double(size);
            state->counted.insert(path, now);
            state->done += double(now - previous);
            if (fraction >= 0.998)
                state->counted.remove(path);
            // Without this test, a pass with nothing but empty files would divide by zero. The
            // notification is posted with the lock held, which keeps the reports in the order they
            // were counted; an observer must not report progress from inside it.
            reported = state->expected > 0 ? state->done / state->expected : 0;
            ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncProgressUpdated, sender,
                {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
                    QVariant::fromValue(ZRRemoteLibraryManagerStatus(QStringLiteral("Syncing…"), reported))}});
        }
    };
    // The download half waits for its own files before it returns, so uploads begin after the
    // downloads are through.
    if (controller->shouldAutomaticallyDownloadExternalFiles())
        downloadFilesMissingFromLocalWithFileAccessController(controller, group);
    if (controller->shouldAutomaticallyUploadExternalFiles())
        uploadFilesMissingFromRemoteWithRemoteFileWriter(controller, group, progress);
    // Waits for the uploads that are still under way. Each enter() on the group needs its leave(),
    // on failures as well, or this does not return.
    group.wait();
}

// Collects the records whose file is missing, starts a download for each and waits for them. A
// download registers its revision and checksum itself, in downloadFileAtRemotePath().
void ZRRemoteLibraryManager::downloadFilesMissingFromLocalWithFileAccessController(
    const std::shared_ptr<ZRFileAccessController>& controller, const ZRDispatchGroup& group)
{
    const QVariant sender = ZRObjectReference::variant(controller.get());
    ZRLogInfo(QStringLiteral("SYNCING: Fetching remote metadata and changes"));
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerStatusUpdated, sender,
        {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
            QVariant::fromValue(ZRRemoteLibraryManagerStatus(QStringLiteral("Checking for changed files…"), 0))}});
    const QString libraryFolder = ZRLibraryLocations::sharedLibraryDBDirectory();
    QList<std::pair<AttachedFileRecord, QString>> missing;
    for (const AttachedFileRecord& record : attachedFilesRecords(libraryStoreCoordinator().get())) {
        const std::optional<QString> local = attachedFileDestination(libraryFolder, record.path);
        if (!local) {
            ZRLogError(QStringLiteral("Skipping file record with a path outside the library: %1").arg(record.path));
            continue;
        }
        // Looks only at whether something exists there. A file that is present but differs from
        // the remote's is not fetched again by this pass.
        if (!QFileInfo::exists(*local))
            missing.append({record, *local});
    }
    ZRLogInfo(QStringLiteral("Dealing with changes"));
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncProgressUpdated, sender,
        {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject,
            QVariant::fromValue(ZRRemoteLibraryManagerStatus(QStringLiteral("Downloading files…"), 0))}});
    // Only this half's downloads are waited for here.
    const ZRDispatchGroup downloads;
    std::weak_ptr<ZRRemoteLibraryManager> weakEngine
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    for (const auto& [record, local] : missing) {
        // Asked again before each file, so switching automatic downloads off during a pass stops
        // new ones. Those already started run on and are still waited for.
        if (!controller->shouldAutomaticallyDownloadExternalFiles())
            break;
        const QString relative = record.path;
        {
            std::lock_guard lock(m_mutex);
            // The test and the insertion happen under one lock, so two passes at the same time
            // cannot both take the same file. The later one skips it and does not wait for it.
            if (m_attachedFilesDownloading.contains(relative))
                continue;
            m_attachedFilesDownloading.insert(relative);
            m_attachedFileDownloadPublications.insert(relative, record.publication);
        }
        // Looked up once, before the load, and captured by the callback, so the start and the end
        // are posted for the same objects.
        const AttachedFileObjects objects = attachedFileObjects(library.get(), record);
        postPublicationDownloadProgress(objects.publication, 0.0001);
        // `group` belongs to the whole pass and `downloads` to this half. Both are entered before
        // the load begins, since its callback may run at once and leaves them both.
        group.enter();
        downloads.enter();
        const QString remotePath = remotePathForRemoteReader(controller.get(), local);
        const QString publication = record.publication;
        downloadFileAtRemotePath(remotePath, local, controller,
            [weakEngine, relative, publication, objects, group, downloads](
                const std::optional<QVariantMap>&, const ZRError& error) {
                bool anotherOfItsFiles = false;
                if (const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock()) {
                    std::lock_guard lock(engine->m_mutex);
                    engine->m_attachedFilesDownloading.remove(relative);
                    engine->m_attachedFileDownloadPublications.remove(relative);
                    // The file's own entry is removed first, so it does not find itself. If a
                    // publication has a.pdf and b.pdf on the way, the end of a.pdf reports 0.0001
                    // and the end of b.pdf 1.0. Records without a publication share an empty text
                    // and would otherwise match one another.
                    anotherOfItsFiles = !publication.isEmpty()
                        && std::ranges::find(engine->m_attachedFileDownloadPublications, publication)
                            != engine->m_attachedFileDownloadPublications.cend();
                }
                // The lock was released at the end of the block above, so an observer may call
                // attachedFilesDownloading() from the notification.
                postPublicationDownloadProgress(objects.publication, anotherOfItsFiles ? 0.0001 : 1.0);
                // Before the pass may end: whoever waited for it has them.
                if (error.isNull()) {
                    if (objects.publication)
                        zr::postNotificationForUpdatingManagedObject(
                            ZRNotificationCenter::defaultCenter(), objects.publication, QStringLiteral("pdf"));
                    if (objects.record)
                        zr::postNotificationForUpdatingManagedObject(
                            ZRNotificationCenter::defaultCenter(), objects.record, QStringLiteral("md5"));
                }
                downloads.leave();
                group.leave();
            },
            [](double) { });
    }
    downloads.wait();
    ZRLogInfo(QStringLiteral("SYNCING: Dealt with changes"));
    ZRLogInfo(QStringLiteral("SYNCING: Downloaded missing files"));
    // Begun after the wait, when the new files are in place, and in the background, so the pass
    // does not last until the thumbnails are made.
    ZRDispatchQueue::global().async([] {
        if (const std::shared_ptr<ZRThumbnailController> thumbnails = ZRThumbnailController::sharedInstance())
            thumbnails->createMissingThumbnails();
    });
}

// Goes through the file records and starts an upload where the checksum last registered differs
// from the record's. It returns while the transfers still run; the caller waits for them on
// `group`.
void ZRRemoteLibraryManager::uploadFilesMissingFromRemoteWithRemoteFileWriter(
    const std::shared_ptr<ZRFileAccessController>& writer, const ZRDispatchGroup& group,
    const AttachedFileProgress& progress)
{
    ZRLogInfo(QStringLiteral("SYNCING: Upload files missing from remote"));
    const QString libraryFolder = ZRLibraryLocations::sharedLibraryDBDirectory();
    std::weak_ptr<ZRRemoteLibraryManager> weakEngine
        = std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this());
    for (const AttachedFileRecord& record : attachedFilesRecords(libraryStoreCoordinator().get())) {
        // Without a digest there is nothing to compare with the checksum record and nothing to
        // register after the upload.
        if (record.md5.isEmpty())
            continue;
        const std::optional<QString> local = attachedFileDestination(libraryFolder, record.path);
        if (!local || !QFileInfo::exists(*local))
            continue;
        // A path that was not registered gives no value, which is unequal to each text, so a file
        // that was never transferred goes on to the next step.
        if (knownChecksumForFileAtPath(record.path) == record.md5)
            continue;
        // A folder is no attached file: it is left out and the others still go.
        const QFileInfo info(*local);
        if (info.isDir())
            continue;
        const QString relative = record.path;
        const QString absolute = *local;
        const qint64 size = info.size();
        const QString remotePath = remotePathForBaseRemotePath(writer->remoteLibraryPathForWriting(), absolute);
        group.enter();
        // The remote is asked about the file before anything is sent. The group is entered first
        // because the answer may come at once.
        writer->loadMetadataForWritingAtPath(remotePath,
            [weakEngine, writer, group, progress, relative, absolute, size](
                const std::optional<QVariantMap>& metadata, const ZRError& error) {
                const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock();
                // The group has to be left on this way out too, or the pass would wait for ever.
                if (!engine) {
                    group.leave();
                    return;
                }
                const QString remoteRevision
                    = metadata ? metadata->value(ZRRemoteFileInfoServerRevisionIdentifierKey).toString() : QString();
                const std::optional<QString> known = engine->knownRevisionForFileAtPath(relative);
                // Code 404 is the expected answer for a file the remote does not have yet, so it
                // leads on to the upload. After another error the state of the remote is unknown,
                // and the file is left for a later pass.
                if ((known && !remoteRevision.isEmpty() && *known == remoteRevision)
                    || (error && error.code() != 404)) {
                    group.leave();
                    return;
                }
                // The group stays entered until the upload's completion runs. That completion is
                // also called for a cancelled operation, so cancelling the queue lets the pass
                // end.
                engine->uploadFileAtPath(
                    absolute, writer,
                    [weakEngine, group, progress, relative, absolute, size](const ZRError& failure) {
                        if (const std::shared_ptr<ZRRemoteLibraryManager> engine = weakEngine.lock();
                            engine && !failure) {
                            const QString digest
                                = attachedFilesRecordDigest(engine->libraryStoreCoordinator().get(), relative);
                            ZRError registration;
                            if (!digest.isEmpty() && !engine->registerChecksum(digest, relative, &registration))
                                ZRLogError(QStringLiteral("Failed to register checksum for file at path %1: %2")
                                               .arg(relative, registration.localizedDescription()));
                        }
                        if (progress)
                            progress(absolute, size, 1.0);
                        group.leave();
                    },
                    [progress, absolute, size](double fraction) {
                        if (progress)
                            progress(absolute, size, fraction);
                    });
            });
    }
    ZRLogInfo(QStringLiteral("SYNCING: Fetched remote metadata and changes"));
}
