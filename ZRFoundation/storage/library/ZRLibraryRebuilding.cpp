/*
 * Repairs the local library database and the zipped databases in the shared folder, and removes
 * the secondary databases. Zipped databases are listed, checked one by one and sorted into
 * repaired and failed; the failed ones are then deleted, or kept if the cause lies on this
 * computer. The outcome is a bool with a ZRError, and false also covers damage that was repaired,
 * so callers have to look at the error code. When cleaning up fails, the error carries recovery
 * options whose actions can be replaced through setRecoveryActions().
 */
#include "ZRFoundation/storage/library/ZRLibraryRebuilding.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QVariantList>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace {

const QString supportEmailAddress = QStringLiteral("support@halvorsek.com");
const QString quitOption = QStringLiteral("Quit");
const QString contactSupportOption = QStringLiteral("Contact Support");
const QString stylesManifestFilename = QStringLiteral("Manifest.json");

// Replacements for quitting and for opening a URL; an empty function means the built-in behaviour.
// The mutex guards both, since they may be set on one thread and used on another.
struct RecoveryActions {
    std::mutex mutex;
    std::function<void()> terminate;
    std::function<bool(const QUrl& url)> openURL;
};

RecoveryActions& recoveryActions()
{
    static RecoveryActions actions;
    return actions;
}

void terminateApplication()
{
    // The function is copied under the lock and called after it is released. Called under the
    // lock, an action that itself used setRecoveryActions() would deadlock, as std::mutex is not
    // recursive.
    std::function<void()> terminate;
    {
        const std::lock_guard lock(recoveryActions().mutex);
        terminate = recoveryActions().terminate;
    }
    if (terminate) {
        terminate();
        return;
    }
    // Queued, so that exit() runs from the application's event loop after the current handler has
    // returned, and on the application's thread whichever thread calls this. Without an
    // application object nothing happens.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool openURL(const QUrl& url)
{
    std::function<bool(const QUrl&)> open;
    {
        const std::lock_guard lock(recoveryActions().mutex);
        open = recoveryActions().openURL;
    }
    if (open)
        return open(url);
    // QDesktopServices belongs to Qt's GUI module and needs a GUI application; a plain core
    // application takes the xdg-open route below.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QDesktopServices::openUrl(url);
    // True here means only that the process was started, not that a program opened the URL.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
}

// The zipped databases the sync writes: patches named by their revision's
// UUID, and compressed checkpoints named like checkpoints. Anything else in
// those folders belongs to someone else and is left alone.
bool isSyncedDatabaseName(const QString& name)
{
    // The anchors demand the whole name: "Database.tomelydb-1700000000000" matches, while
    // "Database.tomelydb-1700000000000-wal" and "Database.tomelydb-" do not.
    static const QRegularExpression checkpointName(QStringLiteral("^Database\\.tomelydb-[0-9]+$"));
    return zr::isUUID(name) || checkpointName.match(name).hasMatch();
}

// The zipped databases below the folder, at any depth, in a stable order;
// hidden entries and symbolic links are not ours and are skipped.
QStringList syncedDatabasesBelow(const QString& folder)
{
    // The list is complete before the caller touches a file, so files replaced or created during a
    // repair cannot disturb the directory walk.
    QStringList paths;
    QDirIterator walk(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (isSyncedDatabaseName(walk.fileName()))
            paths.append(path);
    }
    paths.sort();
    return paths;
}

// Errors without a path are passed over, so the result can be shorter than the list of errors and
// its positions need not match.
QStringList databasePaths(const QList<ZRError>& errors)
{
    QStringList paths;
    for (const ZRError& error : errors) {
        const QVariant path = error.userInfo().value(ZRSQLiteDatabaseIntegrityCheckDatabasePathKey);
        if (path.isValid())
            paths.append(path.toString());
    }
    return paths;
}

QVariantList errorList(const QList<ZRError>& errors)
{
    QVariantList list;
    for (const ZRError& error : errors)
        list.append(QVariant::fromValue(error));
    return list;
}

// Stores the path in the error as well, under ZRFilePathErrorKey, where the rebuild below looks it
// up to name the file that could not be deleted.
bool deleteFile(const QString& path, ZRError* error)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    ZRError failure = zr::detail::posixError(errno, QStringLiteral("Removing \"%1\" failed").arg(path));
    failure.setUserInfoValue(ZRFilePathErrorKey, path);
    zrSetError(error, failure);
    return false;
}

// A database file with the companions SQLite keeps beside it: a log left
// behind would be applied to the next database made at that path.
void removeDatabaseFile(const QString& path, const QString& failureMessage)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    ZRError error;
    // If the database itself cannot be deleted, its companions stay too: the -wal file may hold
    // committed changes that the remaining database still needs.
    if (!deleteFile(path, &error)) {
        ZRLogError(failureMessage.arg(error.localizedDescription()));
        return;
    }
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // Each companion is tried on its own, so a failure with -wal does not keep -shm from being
        // removed.
        if (QFileInfo::exists(path + suffix) && !deleteFile(path + suffix, &error))
            ZRLogError(failureMessage.arg(error.localizedDescription()));
    }
}

// Only builds the name and creates no file: 1700000000000 gives the database filename followed by
// "-1700000000000" in the checkpoints folder. The result is empty when that folder is unknown, so
// callers have to test for it.
QString checkpointPathForMilliseconds(qint64 milliseconds)
{
    const QString folder = ZRLibraryCheckpoints::checkpointsDirectory();
    if (folder.isEmpty())
        return {};
    return QStringLiteral("%1/%2-%3").arg(folder, ZRDBFilename).arg(milliseconds);
}

bool rebuildSharedSubfolder(const QString& name, ZRError* error)
{
    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    // No shared folder, or no such subfolder in it, means there is nothing to repair and counts as
    // success.
    if (shared.isEmpty())
        return true;
    const QString folder = QDir(shared).filePath(name);
    if (!QFileInfo(folder).isDir())
        return true;
    return ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(folder, error);
}

} // namespace

bool ZRLibraryRebuilding::rebuildLocalDatabase(const QString& libraryCoordinatorDatabasePath, ZRError* error)
{
    ZRLogInfo(QStringLiteral("Started database rebuild..."));
    const QString path = ZRLibraryLocations::localLibraryDBPath(libraryCoordinatorDatabasePath);
    // With a known path the result and the error come straight from the rebuild; all that follows
    // deals with a path that could not be determined, which is logged, shown to the user and
    // returned as an error.
    if (!path.isEmpty())
        return ZRSQLiteDatabase::rebuildDatabaseAtPath(path, error);
    zr::performAsynchronousBlockInMainQueue([] {
        ZRLogError(QStringLiteral("Couldn't determine local library path when attempting to repair local library"));
    });
    ZRSQLiteDatabase::showIntegrityAlert(QStringLiteral("Database verification failed"),
        QStringLiteral("Tomely failed to verify your database, please contact support with a detailed description of "
                       "the issues you have been experiencing, as well as any error messages as reported by the "
                       "console.app (which you find inside your Applications folder under Utilities)."));
    zrSetError(error,
        ZRError(ZRSQLiteDatabaseIntegrityCheckErrorDomain, ZRSQLiteDatabaseIntegrityCheckErrorRebuildFailed,
            QStringLiteral("Couldn't determine local library path when attempting to repair local library")));
    return false;
}

// Returns true only if no database was damaged. Otherwise the error tells the cases apart:
// Repaired when all damage was mended, Deleted when what could not be mended was removed,
// CleanupFailed when a damaged file remains.
bool ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(const QString& folder, ZRError* error)
{
    QList<ZRError> repaired;
    QList<ZRError> failed;
    for (const QString& path : syncedDatabasesBelow(folder)) {
        ZRError checkError;
        const bool usable = ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(path, true, &checkError);
        // The return value and the error are read together: usable without an error is an intact
        // database, usable with an error is one that was damaged and repaired, and not usable is a
        // failure.
        if (usable && !checkError.isNull()) {
            repaired.append(checkError);
        } else if (!usable) {
            // A failure without details gets an error of its own that includes the path, because
            // databasePaths() finds files only through that entry.
            if (checkError.isNull()) {
                checkError = ZRError(ZRSQLiteDatabaseIntegrityCheckErrorDomain,
                    ZRSQLiteDatabaseIntegrityCheckErrorFailedCheck, QStringLiteral("Database failed integrity check."));
                checkError.setUserInfoValue(ZRSQLiteDatabaseIntegrityCheckDatabasePathKey, path);
            }
            failed.append(checkError);
        }
    }
    if (repaired.isEmpty() && failed.isEmpty())
        return true;

    const QStringList repairedPaths = databasePaths(repaired);
    // Everything damaged was repaired, yet the answer is false, so that the caller learns that
    // recent changes may be lost.
    if (failed.isEmpty()) {
        if (error) {
            ZRError result(ZRLibraryManagerRebuildErrorDomain, ZRLibraryManagerRebuildErrorRepaired,
                QStringLiteral(
                    "Some content received from a different device was damaged, but was successfully repaired."));
            result.setRecoverySuggestion(QStringLiteral(
                "You can continue to use Tomely, but recent changes from your other devices may be lost."));
            result.setUserInfoValue(ZRLibraryRebuildRepairedDatabasesKey, repairedPaths);
            result.setUserInfoValue(ZRLibraryRebuildErrorsForRepairedKey, errorList(repaired));
            *error = result;
        }
        return false;
    }

    // A database is deleted only when it is itself beyond repair. When the
    // repair could not run here (no rebuild tool) or its result could not be
    // written (compression, replacement), deleting would throw away another
    // device's changes for a local reason: such databases are kept.
    const bool rebuildToolRuns = QFileInfo(ZRRoundTripDump::defaultToolPath()).isExecutable();
    // A failed check counts as local only if the rebuild tool cannot run here: with the tool the
    // database is deleted, without it the file is kept. Failed compression or replacement keeps
    // the file either way, and other codes lead to deletion.
    QList<ZRError> doomed;
    QList<ZRError> kept;
    for (const ZRError& failure : failed) {
        const qint64 code = failure.code();
        const bool localFailure = code == ZRSQLiteDatabaseIntegrityCheckErrorCompressionFailed
            || code == ZRSQLiteDatabaseIntegrityCheckErrorReplacementFailed
            || (code == ZRSQLiteDatabaseIntegrityCheckErrorFailedCheck && !rebuildToolRuns);
        (localFailure ? kept : doomed).append(failure);
    }
    const QStringList keptPaths = databasePaths(kept);
    for (const QString& path : keptPaths)
        ZRLogError(QStringLiteral("Kept a damaged database that could not be repaired on this computer: %1").arg(path));

    const QStringList deletedPaths = databasePaths(doomed);
    ZRError deletionError;
    for (const QString& path : deletedPaths) {
        // The first failed deletion ends the loop; the files after it stay on disk, and the error
        // describes the one that failed.
        if (!deleteFile(path, &deletionError))
            break;
    }

    ZRError result;
    // deletionError stays null as long as each deletion succeeds, so this branch means that no
    // damaged file remains.
    if (deletionError.isNull() && kept.isEmpty()) {
        result = ZRError(ZRLibraryManagerRebuildErrorDomain, ZRLibraryManagerRebuildErrorDeleted,
            QStringLiteral("Some content received from another device was damaged, and could not be recovered."));
        result.setRecoverySuggestion(QStringLiteral("You can continue to use Tomely, but recent changes from your "
                                                    "other devices may be lost. The damaged content was deleted."));
    } else {
        if (!deletionError.isNull())
            ZRLogError(QStringLiteral("Failed to delete a damaged database: %1").arg(deletionError.debugDescription()));
        result = ZRError(ZRLibraryManagerRebuildErrorDomain, ZRLibraryManagerRebuildErrorCleanupFailed,
            QStringLiteral("Tomely found damaged content from another device that could not be cleaned up."));
        result.setRecoverySuggestion(
            QStringLiteral("Please contact Halvorsek support via %1 for further guidance.").arg(supportEmailAddress));
        // A failed deletion takes precedence as the underlying error. Without one, some database
        // was kept, since the test above failed for that reason, and the first of these is
        // described.
        if (!deletionError.isNull()) {
            result.setUnderlyingError(deletionError);
            const QVariant failedPath = deletionError.userInfo().value(ZRFilePathErrorKey);
            if (failedPath.isValid()) {
                result.setFailureReason(
                    QStringLiteral("The following damaged patch could not be deleted: %1").arg(failedPath.toString()));
            }
        } else {
            result.setUnderlyingError(kept.first());
            result.setFailureReason(
                QStringLiteral("The following damaged patch could not be repaired on this computer and was kept: %1")
                    .arg(keptPaths.first()));
        }
        // The position in this list is the number handed to the attempter below, 0 for Quit and 1
        // for Contact Support, so the two must change together.
        result.setUserInfoValue(ZRLocalizedRecoveryOptionsErrorKey, QStringList{quitOption, contactSupportOption});
        // Captures nothing, so it stays valid when the error is stored and the option is chosen
        // long after this function has returned.
        const ZRErrorRecoveryAttempter attempter = [](qsizetype option) {
            if (option == 0) {
                terminateApplication();
                return true;
            }
            if (option == 1) {
                // The mail is opened before termination is requested, since the request may end
                // the program. The result of opening it is not looked at, so the program quits
                // either way.
                openURL(QUrl(QStringLiteral("mailto:") + supportEmailAddress));
                terminateApplication();
                return true;
            }
            return false;
        };
        result.setUserInfoValue(ZRRecoveryAttempterErrorKey, QVariant::fromValue(attempter));
    }
    // Set for both outcomes above, so the caller also learns of databases that were repaired in
    // the same run.
    result.setUserInfoValue(ZRLibraryRebuildRepairedDatabasesKey, repairedPaths);
    result.setUserInfoValue(ZRLibraryRebuildErrorsForRepairedKey, errorList(repaired));
    result.setUserInfoValue(ZRLibraryRebuildDeletedDatabasesKey, deletedPaths);
    result.setUserInfoValue(ZRLibraryRebuildErrorsForDeletedKey, errorList(failed));
    zrSetError(error, result);
    return false;
}

// Differs from rebuildPatchesWithError() only in the subfolder; both treat a missing folder as
// success.
bool ZRLibraryRebuilding::rebuildCompressedCheckpointsWithError(ZRError* error)
{
    return rebuildSharedSubfolder(ZRCompressedCheckpointsDirectoryName, error);
}

bool ZRLibraryRebuilding::rebuildPatchesWithError(ZRError* error)
{
    return rebuildSharedSubfolder(ZRPatchesDirectoryName, error);
}

// Each removal stands alone: a failure is logged and the next file is still tried. Connections to
// these databases should be closed before, as on POSIX systems an open connection goes on using a
// file that was unlinked.
void ZRLibraryRebuilding::removeSecondaryLocalDatabases()
{
    ZRLogInfo(QStringLiteral("Deleting QueueEvent database..."));
    removeDatabaseFile(
        ZRLibraryLocations::queueEventDBPath(), QStringLiteral("ERROR! Failed to delete QueueEvent database: %1"));
    ZRLogInfo(QStringLiteral("Deleting PublicationStyle database..."));
    removeDatabaseFile(ZRLibraryLocations::publicationStyleDBPath(),
        QStringLiteral("ERROR! Failed to delete PublicationStyle database: %1"));
    const QString styles = ZRLibraryLocations::stylesDirectory();
    // Without a styles folder there is no manifest to look for, and this is the last step, so
    // returning skips nothing else.
    if (styles.isEmpty())
        return;
    const QString manifest = QDir(styles).filePath(stylesManifestFilename);
    ZRError error;
    if (QFileInfo::exists(manifest) && !deleteFile(manifest, &error))
        ZRLogError(QStringLiteral("ERROR! Failed to delete Manifest file: %1").arg(error.localizedDescription()));
}

QString ZRLibraryRebuilding::generateNewCheckpointDBPath()
{
    // The name has a resolution of one millisecond, so two calls within the same millisecond give
    // the same path.
    return checkpointPathForMilliseconds(QDateTime::currentMSecsSinceEpoch());
}

QString ZRLibraryRebuilding::checkpointDBPathForTime(double secondsSince1970)
{
    // Seconds become whole milliseconds with the rest cut off, not rounded: 12.3456 gives 12345.6
    // and then 12345.
    return checkpointPathForMilliseconds(static_cast<qint64>(std::trunc(secondsSince1970 * 1000.0)));
}

// Replaces both actions together, so passing an empty function for one of them brings back its
// built-in behaviour. An action already copied out by a running call is still carried out in its
// old form.
void ZRLibraryRebuilding::setRecoveryActions(
    std::function<void()> terminate, std::function<bool(const QUrl& url)> openURL)
{
    const std::lock_guard lock(recoveryActions().mutex);
    recoveryActions().terminate = std::move(terminate);
    recoveryActions().openURL = std::move(openURL);
}
