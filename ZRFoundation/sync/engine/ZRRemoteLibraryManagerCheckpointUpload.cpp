// Checkpoints going out: a remote gets a new compressed checkpoint when its
// newest is older than three days; a remote Patches folder is kept to
// maxPatches; the local shared folder keeps its eight newest checkpoints,
// compressed.
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerPaths.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/core/ZRLog.h"

#include "mergeloom/Lineloom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

using namespace zr::sync;

namespace {

// The code value is used as an errno number under the POSIX domain, and the system's own text
// becomes the failure reason. Passing what and path in one arg() call fills both places at once,
// so a path that contains "%1" is not expanded again.
ZRError fileError(const std::error_code& code, const QString& what, const QString& path)
{
    ZRError error(zr::ZRPOSIXErrorDomain, code.value(), QStringLiteral("%1 '%2'").arg(what, path));
    error.setFailureReason(QString::fromStdString(code.message()));
    return error;
}

// Goes through Qt's 8-bit file name encoding, which listFolder reverses with decodeName, so a name
// read from a folder leads back to the same file.
std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A path that does not exist counts as removed, because std::filesystem::remove reports an absent
// file through its return value and leaves the code clear. A folder that still has entries is an
// error.
bool removeFile(const QString& path, ZRError* error)
{
    std::error_code code;
    std::filesystem::remove(nativePath(path), code);
    if (code) {
        zrSetError(error, fileError(code, QStringLiteral("Could not remove"), path));
        return false;
    }
    return true;
}

// Creates missing parents too. A folder that is already there is no error, so callers can run this
// ahead of their work without checking first.
bool makeFolder(const QString& path, ZRError* error)
{
    std::error_code code;
    std::filesystem::create_directories(nativePath(path), code);
    if (code) {
        zrSetError(error, fileError(code, QStringLiteral("Could not create the folder"), path));
        return false;
    }
    return true;
}

std::optional<QStringList> listFolder(const QString& path, ZRError* error)
{
    std::error_code code;
    QStringList names;
    // The constructor and increment both report through code instead of throwing. The loop tests
    // code as well as the end, so a listing that breaks off halfway gives nullopt below and not a
    // shortened list that looks complete.
    for (std::filesystem::directory_iterator it(nativePath(path), code), end; !code && it != end; it.increment(code))
        names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
    if (code) {
        zrSetError(error, fileError(code, QStringLiteral("Could not list"), path));
        return std::nullopt;
    }
    return names;
}

// Runs one statement with bound texts on a raw connection.
bool runStatement(sqlite3* handle, const char* sql, const QStringList& arguments, ZRError* error)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    for (int index = 0; rc == SQLITE_OK && index < arguments.size(); ++index) {
        const QByteArray text = arguments.at(index).toUtf8();
        // SQLite counts parameters from 1, hence index + 1. SQLITE_TRANSIENT makes SQLite take its
        // own copy of the text, which is needed because the QByteArray dies at the end of this
        // pass, before the statement is stepped.
        rc = sqlite3_bind_text(statement, index + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        // One step is enough for the DELETE statements used here. A returned row is treated as
        // success too, so that rc has a single good value to test below.
        if (rc == SQLITE_ROW)
            rc = SQLITE_DONE;
    }
    if (rc != SQLITE_DONE)
        zrSetError(error,
            ZRError(QStringLiteral("ZRSQLiteDatabaseErrorDomain"), rc, QString::fromUtf8(sqlite3_errmsg(handle))));
    // Finalizing comes after sqlite3_errmsg has been read, since the message belongs to the
    // connection's latest call. A null statement, left by a failed prepare, is accepted and does
    // nothing.
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

} // namespace

// Runs as one blocking sequence: look at the remote, back up, trim the copy, vacuum, zip, send,
// then delete the old checkpoints. A failure before the send has succeeded returns early, so the
// checkpoints already on the remote stay in place.
void ZRRemoteLibraryManager::updateCheckpointFileIfNeededWithRemoteFileWriter(ZRRemoteFileWriter& writer)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    const std::shared_ptr<ZRSQLiteDatabase> live = library ? library->db() : nullptr;
    if (!live)
        return;
    const QString dir = remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(writer.remoteLibraryPathForWriting());
    const ZRWaitedResult created
        = waitForMetadata([&](auto completion) { writer.createRemoteDirectoryAtPath(dir, std::move(completion)); });
    // On later runs the folder normally exists, so that particular error is let through. Other
    // errors end the attempt before the costly backup starts.
    if (!created.error.isNull() && !isFolderAlreadyThereError(created.error)) {
        ZRLogError(QStringLiteral("Failed to create remote directory at path %1 with error %2 and error code %3")
                       .arg(dir, created.error.localizedDescription())
                       .arg(created.error.code()));
        return;
    }
    ZRError failure;
    const std::optional<QStringList> listing = writer.directoryListingAtRemotePathForUpload(dir, &failure);
    if (!listing) {
        ZRLogError(QStringLiteral("Failed to get file listing of remote directory at path %1 with error %2")
                       .arg(dir, failure.localizedDescription()));
        return;
    }
    // One name with a number above the limit is enough to stop. With a delay of 1000 and a clock
    // at 5000 the limit is 4000: a name numbered 4001 ends the call, 4000 does not. A name without
    // a number reads as 0 and so does not hold back an upload.
    const qint64 limit = clock()->now().toMSecsSinceEpoch() - maximumExpectedArrivalDelayMilliseconds;
    for (const QString& name : *listing)
        if (remoteCheckpointNumber(name) > limit)
            return;

    const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("CheckpointToUpload"));
    if (temporary.isEmpty())
        return;
    // Declared before the files are made, so the early returns below take the whole temporary
    // folder with them: the database copy, the zip, the staging folder and the manifest.
    struct RemoveOnExit {
        QString path;
        ~RemoveOnExit() { removeItemLogging(path); }
    } cleanup{temporary};
    const QString file = QDir(temporary).filePath(checkpointNameForDate(clock()->now()));
    const QString livePath = library->databasePath();

    // The outcome of the backup leaves the lambda through backedUp, because the lambda returns
    // true to the transaction whether or not the copy worked. Backing up inside the transaction
    // ties the copy to one state of the library.
    bool backedUp = false;
    library->transaction([&] {
        backedUp = live->backUpToFileAtPath(file, &failure);
        return true;
    });
    if (!backedUp) {
        ZRLogError(QStringLiteral("Failed to back up %1 to %2. Failed with error %3\n")
                       .arg(livePath, file, failure.localizedDescription()));
        return;
    }
    ZRLogInfo(QStringLiteral("Local database at %1 backed up to temporary %2.\n").arg(livePath, file));

    // The copy is worked on through a connection of its own; the live
    // database is not touched again.
    sqlite3* copy = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database. SQLite
    // may hand back a handle even when opening fails, so the failure branch closes it too; closing
    // null is harmless.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ZRLogError(QStringLiteral("Failed to open database at %1 with error %2\n")
                       .arg(file, QString::fromUtf8(copy ? sqlite3_errmsg(copy) : "out of memory")));
        sqlite3_close(copy);
        return;
    }
    static const char* const deleteChanges = "DELETE FROM changeLog WHERE dbRevision=? AND device=?;";
    static const char* const deleteRevision = "DELETE FROM revisionLog WHERE uuid=?;";
    // The copy loses this device's changeLog rows for the current revision and that revision's
    // revisionLog row. The live library keeps both, as the statements run on the copy's
    // connection.
    const QString current = library->currentRevisionID();
    ZRError firstError, secondError;
    // Both statements run even if the first fails, and each has its own error, so the log can pair
    // the query with the right message. When both fail, the first is reported. The connection is
    // closed before the vacuum opens the file again.
    const bool first = runStatement(copy, deleteChanges, {current, library->localID()}, &firstError);
    const bool second = runStatement(copy, deleteRevision, {current}, &secondError);
    sqlite3_close(copy);
    if (!first || !second) {
        ZRLogError(QStringLiteral("Failed to execute query %1 with error %2\n")
                       .arg(QString::fromLatin1(first ? deleteRevision : deleteChanges),
                           (first ? secondError : firstError).localizedDescription()));
        return;
    }
    // Deleted rows leave free pages inside the file. Vacuuming rewrites it without them, so it has
    // to follow the deletes and come before compression for the archive to gain from it.
    if (!vacuumDatabaseAtPath(file, &failure)) {
        ZRLogError(
            QStringLiteral("Failed to vacuum file at %1 with error %2\n").arg(file, failure.localizedDescription()));
        return;
    }
    const QString zip = compressFile(file, &failure);
    if (zip.isEmpty()) {
        ZRLogError(
            QStringLiteral("Compression of file %1 failed with error %2").arg(file, failure.localizedDescription()));
        return;
    }
    // The zip now holds the content, so a plain copy that will not go away is logged and the
    // upload goes on. The path is still used below, but just for its name.
    if (!QFile::remove(file))
        ZRLogError(QStringLiteral("Deletion of file %1 failed with error %2").arg(file, QStringLiteral("not removed")));

    // The remote name comes from the plain file and not from the zip, so it carries no ".zip"
    // ending: the prefix followed by milliseconds, which remoteCheckpointNumber reads back on the
    // next run.
    const QString remote = remoteJoined(dir, QFileInfo(file).fileName());
    ZRError sendError;
    if (!writer.sendFileAtPath(zip, remote, &sendError)) {
        if (sendError.isNull())
            ZRLogError(QStringLiteral("Failed to send file at %1 to %2 with no error\n").arg(file, remote));
        else
            ZRLogError(QStringLiteral("Failed to send file at %1 to %2 with error %3\n")
                           .arg(file, remote, sendError.localizedDescription()));
        return;
    }

    // The manifest, only for a remote that can be read and lacks it.
    if (auto* reader = dynamic_cast<ZRRemoteFileReader*>(&writer)) {
        // A null error argument means a failed check is not told apart from an absent manifest;
        // either way the manifest is sent.
        if (!reader->fileExistsForDownload(
                ZRLibraryManifestJSONFilename, reader->remoteLibraryPathForReading(), nullptr)) {
            const QString manifest = QDir(temporary).filePath(ZRLibraryManifestJSONFilename);
            QSaveFile out(manifest);
            // QSaveFile puts the file in place at commit(), so the upload below starts from a
            // complete manifest or does not start. Failing here does not undo the checkpoint,
            // which has already been sent.
            if (out.open(QIODevice::WriteOnly) && out.write(manifestData(library->globalID())) >= 0 && out.commit()) {
                ZRError manifestError;
                if (!writer.sendFileAtPath(manifest,
                        remoteJoined(writer.remoteLibraryPathForWriting(), ZRLibraryManifestJSONFilename),
                        &manifestError))
                    ZRLogError(
                        QStringLiteral("Failed to upload manifest: %1 – non-critical error, will continue syncing.")
                            .arg(manifestError.localizedDescription()));
            }
        }
    }

    // The listing was taken before the send, so it holds the older checkpoints and not the new
    // one. Deleting them last means the remote has a replacement before it loses them.
    const ZRDispatchGroup group;
    for (const QString& name : *listing) {
        group.enter();
        // enter() comes before the request, so wait() cannot return while a deletion is
        // outstanding, and the callback must reach leave() on failure too. A name that could not
        // be deleted is just logged; it turns up in the listing again when the next checkpoint is
        // due.
        writer.deleteFileAtRemotePath(remoteJoined(dir, name), [group, name](const ZRError& failed) {
            if (!failed.isNull())
                ZRLogError(QStringLiteral("Failed to delete file at %1 with error %2\n")
                               .arg(name, failed.localizedDescription()));
            group.leave();
        });
    }
    group.wait();
}

// Returns the path of the archive, or an empty string with error set. Working files go beside the
// input: for "/t/C1" the staging folder is "/t/C1.zip-tmp" and the result "/t/C1.zip", so the
// input's folder must be writable.
QString ZRRemoteLibraryManager::compressFile(const QString& path, ZRError* error)
{
    if (path.isEmpty()) {
        zrSetError(error,
            ZRError(
                ZRRemoteLibraryManagerErrorDomain, 500, QStringLiteral("A nil pointer was passed to compressFile")));
        return QString();
    }
    const QString staging = path + QStringLiteral(".zip-tmp");
    if (!makeFolder(staging, error))
        return QString();
    // The compressor is given a folder that holds a copy under the file's own name, not the file
    // itself. The input is left as it was, and the caller decides when to remove it.
    const QString copy = QDir(staging).filePath(QFileInfo(path).fileName());
    std::error_code code;
    std::filesystem::copy_file(
        nativePath(path), nativePath(copy), std::filesystem::copy_options::overwrite_existing, code);
    if (code) {
        zrSetError(error, fileError(code, QStringLiteral("Could not copy"), path));
        return QString();
    }
    const QString zip = path + QStringLiteral(".zip");
    if (!ZRZIPCompressor().compressFileAtPath(staging, zip, error))
        return QString();
    // Removes the copy but leaves the empty staging folder, which the checkpoint upload clears
    // away with its temporary folder. If the copy cannot be removed the call reports failure
    // although the zip exists.
    if (!removeFile(copy, error))
        return QString();
    return zip;
}

// Opens a connection of its own, so the caller should have closed its connection to the file
// first: VACUUM fails while another one holds a lock on the database.
bool ZRRemoteLibraryManager::vacuumDatabaseAtPath(const QString& path, ZRError* error)
{
    ZRLogInfo(QStringLiteral("Opening database at path %1 for vacuuming").arg(path));
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        zrSetError(error,
            ZRError(QStringLiteral("ZRSQLiteDatabaseErrorDomain"), sqlite3_errcode(handle),
                QString::fromUtf8(handle ? sqlite3_errmsg(handle) : "out of memory")));
        sqlite3_close(handle);
        return false;
    }
    bool succeeded = sqlite3_exec(handle, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!succeeded)
        zrSetError(error,
            ZRError::errorWithSender(className(), -500, QStringLiteral("Failed to vacuum database %1").arg(path)));
    // Close can fail by itself, for instance with SQLITE_BUSY, and then turns a good vacuum into a
    // failure. After a failed vacuum the handle still has to be closed, which is why the code does
    // not return above.
    if (sqlite3_close(handle) != SQLITE_OK) {
        zrSetError(error,
            ZRError::errorWithSender(className(), -500, QStringLiteral("Failed to close database %1").arg(path)));
        succeeded = false;
    }
    return succeeded;
}

void ZRRemoteLibraryManager::cleanupOverflowingPatches(const QStringList& names, ZRFileAccessController& controller)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    const std::shared_ptr<ZRSQLiteDatabase> db = library ? library->db() : nullptr;
    if (!db || !db->databaseHandle())
        return;
    std::vector<std::string> revisions;
    revisions.reserve(std::size_t(names.size()));
    // The file names in the Patches folder are used unchanged as revision identifiers, and become
    // file names again when the paths are built below.
    for (const QString& name : names)
        revisions.push_back(name.toStdString());
    std::vector<std::string> sorted;
    try {
        sorted = trigger::Lineloom::sortRevisionsChronologically(
            trigger::Lineloom::buildRevisionGraph(db->databaseHandle()), revisions);
    } catch (const std::exception& exception) {
        ZRLogError(QStringLiteral("Could not read the revision graph: %1").arg(QString::fromUtf8(exception.what())));
        return;
    }
    // This test also protects the loop: both sizes are unsigned, so with fewer names than
    // maxPatches the subtraction would wrap round to a huge count.
    if (sorted.size() <= std::size_t(maxPatches))
        return;
    const QString folder = remotePatchesDirectoryForRemoteLibraryPath(controller.remoteLibraryPathForWriting());
    const ZRDispatchGroup group;
    // Deletes from the front and keeps the last maxPatches entries, so it depends on the sort
    // putting the oldest first. With maxPatches at 3 and five names, indexes 0 and 1 go and 2 to 4
    // stay.
    for (std::size_t index = 0; index < sorted.size() - std::size_t(maxPatches); ++index) {
        const QString path = remoteJoined(folder, QString::fromStdString(sorted[index]));
        group.enter();
        controller.deleteFileAtRemotePath(path, [group, path](const ZRError& failed) {
            if (!failed.isNull())
                ZRLogError(QStringLiteral("Failed to delete file at %1 with error %2\n")
                               .arg(path, failed.localizedDescription()));
            group.leave();
        });
    }
    group.wait();
}

bool ZRRemoteLibraryManager::consolidateCheckpointDirectoriesWithError(ZRError* error)
{
    bool result = false;
    ZRError failure;
    // sync() blocks until the work is done, so the lambda may write to these locals by reference.
    // The error is collected locally and handed on just for a failed run.
    syncQueue().sync([&] { result = consolidateCheckpointDirectoriesOnCurrentThreadWithError(&failure); });
    if (!result)
        zrSetError(error, failure);
    return result;
}

bool ZRRemoteLibraryManager::consolidateCheckpointDirectoriesOnCurrentThreadWithError(ZRError* error)
{
    const QString compressedFolder = ZRLibraryCheckpoints::compressedCheckpointsDirectory();
    const QString plainFolder = ZRLibraryCheckpoints::checkpointsDirectory();
    // Both folders are created first, because listing a missing folder is an error and would fail
    // the run for a library that has no checkpoints yet.
    if (!makeFolder(compressedFolder, error) || !makeFolder(plainFolder, error))
        return false;
    const std::optional<QStringList> compressedNames = listFolder(compressedFolder, error);
    if (!compressedNames)
        return false;
    const std::optional<QStringList> plainNames = listFolder(plainFolder, error);
    if (!plainNames)
        return false;
    // Maps the moment in a file name to its path. Names without a timestamp are left out, so
    // unrelated files are neither counted nor deleted. If two names in one folder give the same
    // moment the later one listed wins, and the other file is left alone.
    const auto moments = [](const QString& folder, const QStringList& names) {
        std::map<std::int64_t, QString> found;
        for (const QString& name : names) {
            const std::int64_t moment = ZRLibraryCheckpoints::timestampForDatabaseNamed(name);
            if (moment != ZRLibraryCheckpoints::noTimestamp)
                found[moment] = QDir(folder).filePath(name);
        }
        return found;
    };
    const std::map<std::int64_t, QString> compressed = moments(compressedFolder, *compressedNames);
    const std::map<std::int64_t, QString> plain = moments(plainFolder, *plainNames);
    // The union of both folders with a moment counted once, even when it exists compressed and
    // plain. Counting it twice would use up two of the places to keep.
    std::vector<std::int64_t> all;
    for (const auto& [moment, path] : compressed)
        all.push_back(moment);
    for (const auto& [moment, path] : plain)
        if (!compressed.count(moment))
            all.push_back(moment);
    std::sort(all.begin(), all.end(), std::greater<>());

    // Example with maxCheckpointCount at 2, compressed 30 and 10, plain 30 and 20. The order is
    // 30, 20, 10. For 30 the plain file goes, 20 is compressed and then its plain file goes, and
    // 10 is past the limit and is deleted.
    for (std::size_t index = 0; index < all.size(); ++index) {
        const std::int64_t moment = all[index];
        const auto packed = compressed.find(moment);
        const auto unpacked = plain.find(moment);
        if (index < std::size_t(maxCheckpointCount)) {
            if (packed == compressed.end()) {
                // A moment missing from compressed must have come from plain, so unpacked is valid
                // here. The target keeps the file name, so the next run reads the same moment from
                // it. A failed compression returns before the plain file is removed.
                const QString target = QDir(compressedFolder).filePath(QFileInfo(unpacked->second).fileName());
                if (!ZRZIPCompressor().compressFileAtPath(unpacked->second, target, error))
                    return false;
            }
            if (unpacked != plain.end() && !removeFile(unpacked->second, error))
                return false;
        } else {
            if (packed != compressed.end() && !removeFile(packed->second, error))
                return false;
            if (unpacked != plain.end() && !removeFile(unpacked->second, error))
                return false;
        }
    }
    return true;
}
