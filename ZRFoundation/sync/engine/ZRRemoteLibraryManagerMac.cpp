/*
 * Backs up the open library database into a checkpoint folder and watches the shared patches
 * folder for revisions not yet known locally. A backup passes from a temporary database copy
 * through an integrity check to a new checkpoint, older checkpoints are then deleted, and the
 * directories are consolidated. The copy is made on the sync queue and the rest on a separate
 * integrity queue, so the outcome reaches the caller through a completion handler. Patches found
 * by a direct listing and those reported by file system events go through one check, which posts a
 * notification and may rearm the sync timer.
 */
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerMac.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/import/migration/ZRImporterTomely2Library.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryRebuilding.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerPaths.h"
#include "ZRFoundation/sync/location/ZRLibraryLocationController.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/fsevents/ZRFSEvent.h"
#include "platform/fsevents/ZRFSEventObserver.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZROperationQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <filesystem>

using namespace zr::sync;

namespace {

// What the backup writes to the console.
void console(const QString& text)
{
    ZRLogInfo(text);
}

// Goes through Qt's file name encoding so that non-ASCII paths reach std::filesystem in the form
// the system expects. Names read back from a directory listing need the reverse,
// QFile::decodeName.
std::filesystem::path nativeOf(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The code's value is an errno number here, which is why it fits the POSIX domain. With "Could not
// list" and "/a" the description reads "Could not list '/a'", and the system's own message becomes
// the failure reason.
ZRError fileSystemError(const std::error_code& code, const QString& what, const QString& path)
{
    ZRError error(zr::ZRPOSIXErrorDomain, code.value(), QStringLiteral("%1 '%2'").arg(what, path));
    error.setFailureReason(QString::fromStdString(code.message()));
    return error;
}

// The name a new checkpoint is written under until it is whole and sound;
// it matches no checkpoint pattern, so no reader takes it for one.
QString partialCheckpointName(const QString& name)
{
    return QStringLiteral(".%1.partial").arg(name);
}

} // namespace

// Returns null in a Quotiva bundle, so callers must check the result. Defaults are registered and
// migrated before the engine exists. Set-up follows construction because weak_from_this and this
// class's overrides are usable only once the object is complete and held by a shared pointer.
std::shared_ptr<ZRRemoteLibraryManagerMac> ZRRemoteLibraryManagerMac::make(std::shared_ptr<ZRClock> clock)
{
    if (ZRBundle::mainBundle()->isQuotivaBundle())
        return nullptr;
    registerDefaults();
    migrateOldAutoSyncDefaults();
    std::shared_ptr<ZRRemoteLibraryManagerMac> engine = create<ZRRemoteLibraryManagerMac>(std::move(clock));
    engine->setUpEngine();
    engine->resumeSyncTimerAndSyncImmediately(false);
    return engine;
}

ZRRemoteLibraryManagerMac::ZRRemoteLibraryManagerMac(std::shared_ptr<ZRClock> clock)
    : ZRRemoteLibraryManager(std::move(clock))
    , m_backupQueue(ZRDispatchQueue::create(QStringLiteral("ZRRemoteLibraryManagerMac.backup")))
    , m_backupIntegrityCheckQueue(ZRDispatchQueue::create(QStringLiteral("ZRRemoteLibraryManagerMac.backup.integrity")))
    , m_databaseChangeQueue(ZROperationQueue::create(QStringLiteral("ZRRemoteLibraryManagerMac.databaseChange")))
{ }

ZRRemoteLibraryManagerMac::~ZRRemoteLibraryManagerMac() = default;

void ZRRemoteLibraryManagerMac::cleanup()
{
    // The observer was given a plain pointer to this engine, so the delegate is cleared before
    // observation stops and before the base class tears down its part. The observer exists only if
    // checkAndMonitorForChanges got as far as creating it.
    if (m_patchesObserver) {
        m_patchesObserver->setDelegate(nullptr);
        m_patchesObserver->stopObservingPaths();
    }
    ZRRemoteLibraryManager::cleanup();
}

// The assessment is returned in either case, but it overwrites the sync preference only when
// forced or when none has been set, so a choice already made survives an ordinary reassessment.
ZRLibraryLocationAssessment ZRRemoteLibraryManagerMac::reassessSyncPreferencesForced(bool forced)
{
    const ZRLibraryLocationAssessment assessment(QUrl::fromLocalFile(ZRLibraryLocations::sharedLibraryDBDirectory()));
    if (forced || !sharedLibrarySyncPreferenceHasBeenSet())
        setSharedLibrarySyncEnabled(assessment.definitelyRequiresSyncing());
    return assessment;
}

bool ZRRemoteLibraryManagerMac::migrationIsHappening() const
{
    return ZRImporterTomely2Library::isMigrating();
}

bool ZRRemoteLibraryManagerMac::runsInTestContainer() const
{
    return ZRBundle::appBundle()->isTestContainer();
}

bool ZRRemoteLibraryManagerMac::shouldAbortSyncWithFileAccessController(ZRFileAccessController* controller)
{
    // Migration is tested ahead of the base class's own reasons to abort, which are not consulted
    // while it runs.
    if (migrationIsHappening()) {
        console(QStringLiteral("Aborting sync as migration is happening"));
        return true;
    }
    return ZRRemoteLibraryManager::shouldAbortSyncWithFileAccessController(controller);
}

QDateTime ZRRemoteLibraryManagerMac::lastBackupDate() const
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    // An absent key must be told apart from a stored 0, which would read as 1970. Absence gives an
    // invalid date, the same value that makes setLastBackupDate remove the key.
    if (defaults->objectForKey(ZRLastBackupDateKey).isNull())
        return QDateTime();
    // The default holds seconds since the epoch as a double, while Qt counts milliseconds: a
    // stored 1.5 becomes 1500 ms. The setter divides by the same 1000, so the two must change
    // together.
    return QDateTime::fromMSecsSinceEpoch(qint64(defaults->doubleForKey(ZRLastBackupDateKey) * 1000.0), Qt::UTC);
}

void ZRRemoteLibraryManagerMac::setLastBackupDate(const QDateTime& date)
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    if (!date.isValid())
        defaults->removeObjectForKey(ZRLastBackupDateKey);
    else
        defaults->setDouble(double(date.toMSecsSinceEpoch()) / 1000.0, ZRLastBackupDateKey);
}

// Only builds the path; the caller creates the folders. Empty means no temporary directory could
// be had. Host "H" and device "D" give "Library_Data/H__D" below the temporary directory, and with
// no library open the part after the underscores is empty.
QString ZRRemoteLibraryManagerMac::backupFolderPath() const
{
    const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("Backup"));
    if (temporary.isEmpty())
        return QString();
    QString host = ZRUserDefaults::standardUserDefaults()->stringForKey(ZRHostIDKey);
    if (host.isEmpty())
        host = ZRHostIdentity::hostID();
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    const QString device = library ? library->localID() : QString();
    return QDir(temporary).filePath(QStringLiteral("Library_Data/%1__%2").arg(host, device));
}

// Copies the open database to the given path with writes suspended for the duration. The error is
// filled on failure, including when no library is open.
bool ZRRemoteLibraryManagerMac::backupLocalLibraryToPath(const QString& path, ZRError* error)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
    const std::shared_ptr<ZRSQLiteDatabase> connection = library ? library->db() : nullptr;
    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (!connection) {
        zrSetError(error, ZRError::errorWithSender(className(), -500, QStringLiteral("No library is open")));
        return false;
    }
    // The earlier state is remembered and put back, not simply switched off, so a suspension
    // already made by someone else outlasts the backup. Any new exit between here and the end must
    // restore it too.
    const bool wereSuspended = connection->writesSuspended();
    connection->setWritesSuspended(true);
    ZRError failure;
    const bool copied = connection->backUpToFileAtPath(path, &failure);
    if (copied)
        console(QStringLiteral("Shared library %1 not on dropbox. Local database at %2 backed up to temporary %3.\n")
                    .arg(shared, library->databasePath(), path));
    else {
        console(QStringLiteral("Failed to back up %1 to %2. Failed with error %3\n")
                    .arg(library->databasePath(), shared, failure.localizedDescription()));
        zrSetError(error, failure);
    }
    connection->setWritesSuspended(wereSuspended);
    return copied;
}

// Turns a database file into the newest checkpoint and removes the ones that were there before,
// returning the new path or an empty string on failure. The order matters: old checkpoints go only
// after the new one has been copied, checked, renamed and flushed.
QString ZRRemoteLibraryManagerMac::createCheckpointFromFileAtPath(const QString& path, ZRError* error)
{
    const QString folder = ZRLibraryCheckpoints::checkpointsDirectory();
    std::error_code code;
    std::filesystem::create_directories(nativeOf(folder), code);
    if (code) {
        zrSetError(error, fileSystemError(code, QStringLiteral("Could not create the folder"), folder));
        return QString();
    }
    QStringList names;
    // The error code overloads keep the listing from throwing. If the folder can't be opened, the
    // iterator equals the end at once and the code tells why.
    for (std::filesystem::directory_iterator it(nativeOf(folder), code), end; !code && it != end; it.increment(code))
        names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
    // A listing that breaks off after yielding some names is still used; old checkpoints it did
    // not reach simply stay in place.
    if (code && names.isEmpty()) {
        zrSetError(error, fileSystemError(code, QStringLiteral("Could not list"), folder));
        return QString();
    }
    // The database name is escaped so that a dot in it matches only a dot, and the pattern must
    // cover the whole name. For a database called "X", "X-12" and "aX-12" match, while "X" and
    // ".X-12.partial" do not.
    const QRegularExpression checkpointPattern(
        QRegularExpression::anchoredPattern(QStringLiteral(".*%1-\\d+").arg(QRegularExpression::escape(ZRDBFilename))));
    QStringList old;
    for (const QString& name : names)
        if (checkpointPattern.match(name).hasMatch())
            old.append(name);

    const QString target = ZRLibraryRebuilding::generateNewCheckpointDBPath();
    // exists() follows links and is false for a dangling one, hence the separate link test.
    // remove_all deletes a link itself, not what it points to.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        std::filesystem::remove_all(nativeOf(target), code);
        if (code) {
            console(QStringLiteral("Failed to remove file at %1 with error %2\n")
                        .arg(target, QString::fromStdString(code.message())));
            return QString();
        }
    }
    // Written under a hidden name and renamed only once whole and sound: a
    // stopped copy must never leave a damaged checkpoint under its final name,
    // which other computers would fetch.
    const QString partial = QDir(folder).filePath(partialCheckpointName(QFileInfo(target).fileName()));
    // copy_file refuses to overwrite, so a partial left by an interrupted run has to go first.
    // Removing a file that isn't there is no error, and copy_file sets the code afresh.
    std::filesystem::remove(nativeOf(partial), code);
    std::filesystem::copy_file(nativeOf(path), nativeOf(partial), code);
    // The tests run from left to right: the copy must have succeeded before it is flushed, and the
    // integrity check reads the copy, not the source. When the code is clear, the flush or the
    // check has failed.
    if (code || !zr::syncToDisk(partial) || !ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(partial)) {
        console(QStringLiteral("Failed to copy file at %1 to %2 with error %3\n")
                    .arg(path, target, code ? QString::fromStdString(code.message()) : QStringLiteral("damaged copy")));
        std::filesystem::remove(nativeOf(partial), code);
        return QString();
    }
    std::filesystem::rename(nativeOf(partial), nativeOf(target), code);
    if (code) {
        console(QStringLiteral("Failed to copy file at %1 to %2 with error %3\n")
                    .arg(path, target, QString::fromStdString(code.message())));
        std::filesystem::remove(nativeOf(partial), code);
        return QString();
    }
    // Flushes the folder entry made by the rename before older checkpoints are deleted; otherwise
    // a power cut could keep the deletions but lose the new name.
    zr::syncToDisk(folder);
    const QString targetName = QFileInfo(target).fileName();
    for (const QString& name : old) {
        // The list was taken before the new file was written, so it can hold the target's name if
        // that path was already occupied. With "X-3" and "X-4" listed and "X-4" as target, only
        // "X-3" is deleted.
        if (name == targetName)
            continue;
        const QString oldPath = QDir(folder).filePath(name);
        std::filesystem::remove(nativeOf(oldPath), code);
        if (code) {
            zrSetError(error, fileSystemError(code, QStringLiteral("Could not remove"), oldPath));
            return QString();
        }
    }
    return target;
}

// Does nothing when the shared library is synced or nothing of interest has changed since the last
// backup; a test container bypasses both conditions. Early outcomes reach the handler before this
// method returns, later ones from the integrity queue, so the handler must not count on a
// particular thread.
void ZRRemoteLibraryManagerMac::backupDatabaseIfNeededWithCompletionHandler(BackupCompletion completion)
{
    const auto finish = [completion](const QString& path, const ZRError& error) {
        if (completion)
            completion(path, error);
    };
    const bool testContainer = runsInTestContainer();
    if (sharedLibrarySyncEnabled() && !testContainer) {
        // The shared folder's own sync keeps its copy; the caller still
        // hears that nothing was needed.
        finish(QString(), ZRError());
        return;
    }
    // Held weakly so that a queued integrity check does not keep the engine alive. The pointer has
    // the base class's type, which is why it is cast down after locking.
    const std::weak_ptr<ZROperationQueueController> weak = weak_from_this();
    // Capturing by reference relies on sync returning only after the block has run. The
    // asynchronous stage below outlives this scope and therefore captures copies.
    syncQueue().sync([&] {
        const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> library = libraryStoreCoordinator();
        const QString livePath = library ? library->databasePath() : QString();
        if (!testContainer) {
            ZRError queryError;
            if (!ZRMergeContext::interestingChangesHappenedSince(lastBackupDate(), &queryError, library)) {
                console(QStringLiteral("No interesting things have happened. Will not backup %1 \n").arg(livePath));
                finish(QString(), ZRError());
                return;
            }
        }
        const QString folder = backupFolderPath();
        // An empty folder path is turned into an I/O error so that both ways of failing share one
        // exit.
        std::error_code code;
        if (folder.isEmpty())
            code = std::make_error_code(std::errc::io_error);
        else
            std::filesystem::create_directories(nativeOf(folder), code);
        if (code) {
            const ZRError failure = fileSystemError(code, QStringLiteral("Could not create the folder"), folder);
            console(QStringLiteral("Couldn't create path for backup: %1").arg(failure.localizedDescription()));
            finish(QString(), failure);
            return;
        }
        const QString backup = QDir(folder).filePath(ZRDBFilename);
        ZRError failure;
        if (!backupLocalLibraryToPath(backup, &failure)) {
            console(QStringLiteral("Backup failed: %1").arg(failure.localizedDescription()));
            finish(QString(), failure);
            removeItemLogging(folder);
            return;
        }
        m_backupIntegrityCheckQueue.async([weak, folder, backup, finish] {
            const auto engine = std::static_pointer_cast<ZRRemoteLibraryManagerMac>(weak.lock());
            if (!engine) {
                removeItemLogging(folder);
                return;
            }
            // Checked before a checkpoint is made, since making one ends with deleting the older
            // ones. createCheckpointFromFileAtPath later checks its own copy as well, because that
            // copy could be damaged in turn.
            if (!ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(backup)) {
                console(QStringLiteral("Integrity check failed on temporary database: %1\n").arg(backup));
                finish(QString(),
                    ZRError(ZRRemoteLibraryManagerErrorDomain, 430,
                        QStringLiteral("Failed to create a backup: Backup failed integrity check.")));
                removeItemLogging(folder);
                return;
            }
            ZRError checkpointError;
            const QString checkpoint = engine->createCheckpointFromFileAtPath(backup, &checkpointError);
            if (checkpoint.isEmpty()) {
                console(QStringLiteral("Overwriting shared database failed: %1")
                            .arg(checkpointError.localizedDescription()));
                finish(QString(), checkpointError);
                removeItemLogging(folder);
                return;
            }
            ZRError consolidationError;
            if (!engine->consolidateCheckpointDirectoriesOnCurrentThreadWithError(&consolidationError)) {
                ZRLogError(QStringLiteral("Consolidating checkpoint directories failed: %1")
                               .arg(consolidationError.localizedDescription()));
                finish(QString(), consolidationError);
                removeItemLogging(folder);
                return;
            }
            // The date moves only after checkpoint and consolidation have both succeeded. After a
            // failure the old date stands, so the same changes still count as new on the next
            // call.
            engine->setLastBackupDate(engine->clock()->now());
            // The handler gets the path in the compressed checkpoints folder, not the one just
            // written: a checkpoint named "X-7" is reported as "X-7" in that folder.
            finish(
                QDir(ZRLibraryCheckpoints::compressedCheckpointsDirectory()).filePath(QFileInfo(checkpoint).fileName()),
                ZRError());
            removeItemLogging(folder);
        });
    });
}

QString ZRRemoteLibraryManagerMac::presentedItemPath() const
{
    const QString shared = ZRLibraryLocations::sharedLibraryDBDirectory();
    // Without the empty check, QDir would build a path relative to the working directory. Empty
    // tells checkAndMonitorForChanges that there is nothing to watch.
    return shared.isEmpty() ? QString() : QDir(shared).filePath(ZRPatchesDirectoryName);
}

// Can be called repeatedly: each call lists the folder again, but the observer is created once and
// started only when idle. The listing catches patches that arrived while nobody was observing.
void ZRRemoteLibraryManagerMac::checkAndMonitorForChanges()
{
    const QString folder = presentedItemPath();
    if (folder.isEmpty())
        return;
    std::error_code code;
    QStringList names;
    for (std::filesystem::directory_iterator it(nativeOf(folder), code), end; !code && it != end; it.increment(code))
        names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
    if (code) {
        ZRLogError(QStringLiteral("Failed to list patches, %1").arg(QString::fromStdString(code.message())));
        // A broken listing is dropped whole, unlike the one for checkpoints, yet observation still
        // starts below.
        names.clear();
    }
    if (!names.isEmpty()) {
        const QSet<QString> local = localRevisions();
        for (const QString& name : names)
            if (zr::isUUID(name) && !local.contains(name))
                presentedSubitemDidChangeAtPath(QDir(folder).filePath(name));
    }
    if (!m_patchesObserver) {
        m_patchesObserver = std::make_unique<ZRFSEventObserver>();
        m_patchesObserver->setDelegate(this);
        m_patchesObserver->setNotificationLatency(0.5);
    }
    if (!m_patchesObserver->isObservingPaths())
        m_patchesObserver->startObservingPaths({folder}, true, ZRDispatchQueue::main());
}

void ZRRemoteLibraryManagerMac::eventObserver(ZRFSEventObserver&, const ZRFSEvent& event)
{
    presentedSubitemDidChangeAtPath(event.eventPath());
}

// Reached from both the listing and file system events. Events can also concern deleted or
// unrelated items, so the path must still exist and its last component must be a UUID that is not
// among the local revisions.
void ZRRemoteLibraryManagerMac::presentedSubitemDidChangeAtPath(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path) || !zr::isUUID(name) || localRevisions().contains(name))
        return;
    ZRNotificationCenter::defaultCenter().post(
        ZRRemoteLibraryManagerNewPatchesAppearedNotification, ZRObjectReference::variant(this));
    ZRLogWarning(QStringLiteral("New patch appeared at %1").arg(path));
    // The notification goes out regardless, but the timer is touched only when syncing is both
    // enabled and automatic. Each new patch drops the pending timer and resumes it with the
    // new-patch interval, without asking for an immediate sync.
    if (sharedLibrarySyncEnabled() && synchronizesAutomatically()) {
        invalidateSyncTimer();
        resumeSyncTimerAndSyncImmediately(false, newPatchSyncInterval);
    }
}
