#include "ZRFoundation/storage/library/ZRLibraryVerificationService.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace {

const char* const translationContext = "ZRLibraryVerificationService";
const QString rebuiltExtension = QStringLiteral("tomelydb");
// The files SQLite keeps beside a database; each belongs to one file only.
const QString walSuffix = QStringLiteral("-wal");
const QString journalSuffix = QStringLiteral("-journal");
const QString sharedMemorySuffix = QStringLiteral("-shm");

struct FailureHook {
    std::mutex mutex;
    std::function<void()> handler;
};

FailureHook& failureHook()
{
    static FailureHook hook;
    return hook;
}

std::atomic<double>& dumpTimeoutSeconds()
{
    static std::atomic<double> seconds{ZRLibraryVerificationService::defaultRoundTripDumpTimeout};
    return seconds;
}

QString localized(const char* text)
{
    return QCoreApplication::translate(translationContext, text);
}

bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

void removeDatabaseFiles(const QString& path)
{
    for (const QString& suffix : {QString(), journalSuffix, walSuffix, sharedMemorySuffix})
        QFile::remove(path + suffix);
}

// The verification's failures reach the host only through its hook, which
// may show an alert, hence the main thread; the caller waits so that the
// status that follows comes after whatever the hook did.
void reportFailure()
{
    zr::performSynchronousBlockInMainQueue([] { ZRLibraryVerificationService::verificationDidFail(); });
}

void failRepair(const ZRLibraryVerificationService::StatusHandler& statusHandler)
{
    reportFailure();
    statusHandler(localized("Database repair failed"));
}

// Replacing the file under an open connection would keep the library writing
// into the old, unlinked file (and reopening would answer that connection).
bool libraryDatabaseIsOpen(const std::shared_ptr<ZRLibraryManager>& manager)
{
    if (ZRLibraryStoreCoordinator::defaultCoordinator()->isDatabaseOpen())
        return true;
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> managed = manager->persistentLibraryStoreCoordinator();
    return managed && managed->isDatabaseOpen();
}

} // namespace

// --- The failure hook

void ZRLibraryVerificationService::setVerificationDidFailHandler(std::function<void()> handler)
{
    const std::lock_guard lock(failureHook().mutex);
    failureHook().handler = std::move(handler);
}

void ZRLibraryVerificationService::verificationDidFail()
{
    std::function<void()> handler;
    {
        const std::lock_guard lock(failureHook().mutex);
        handler = failureHook().handler;
    }
    if (handler)
        handler();
}

double ZRLibraryVerificationService::roundTripDumpTimeout()
{
    return dumpTimeoutSeconds().load();
}

void ZRLibraryVerificationService::setRoundTripDumpTimeout(double seconds)
{
    dumpTimeoutSeconds() = seconds;
}

// --- Checking and replacing the rebuilt file

bool ZRLibraryVerificationService::rebuiltDatabaseCanReplaceDatabase(
    const QString& databasePath, const QString& rebuiltPath, QString* reason)
{
    return ZRSQLiteDatabase::rebuiltDatabaseCanReplaceDatabaseAtPath(databasePath, rebuiltPath, reason);
}

bool ZRLibraryVerificationService::replaceDatabase(
    const QString& databasePath, const QString& rebuiltPath, ZRError* error)
{
    const QFileInfo target(databasePath);
    // Staged beside the library so that the final rename stays on one file
    // system; a copy, so that the rebuilt file survives any failure.
    const QString staged
        = QDir(target.absolutePath()).filePath(QStringLiteral(".%1.verified-%2").arg(target.fileName(), zr::uuid()));
    QFile rebuilt(rebuiltPath);
    if (!rebuilt.copy(staged)) {
        QFile::remove(staged);
        zrSetError(error,
            ZRError::errorWithSender(QString::fromLatin1(translationContext), 1,
                QStringLiteral("Copying \"%1\" to \"%2\" failed: %3").arg(rebuiltPath, staged, rebuilt.errorString())));
        return false;
    }
    // The old file's log and journal are set aside under the staged name and
    // dropped once the new file is in place.
    if (!ZRSQLiteDatabase::replaceDatabaseWithStagedFile(databasePath, staged, staged, error))
        return false;
    for (const QString& suffix : {walSuffix, journalSuffix}) {
        const QString setAside = staged + suffix;
        if (zr::itemExistsAtPath(setAside) && !QFile::remove(setAside))
            ZRLogWarning(QStringLiteral("Could not remove %1").arg(setAside));
    }
    removeDatabaseFiles(rebuiltPath);
    return true;
}

// --- Verification

void ZRLibraryVerificationService::verifyWithProgressUpdatedHandler(
    const ProgressHandler& progressHandler, const StatusHandler& statusHandler)
{
    if (!progressHandler || !statusHandler)
        throw ZRInvalidArgumentException(QStringLiteral("The verification needs a progress and a status handler"));

    statusHandler(QStringLiteral("Verifying library..."));
    progressHandler(0.0f);
    statusHandler(localized("Repairing database..."));

    const std::shared_ptr<ZRLibraryManager> manager = ZRLibraryManager::defaultManager();
    const QString initialPath = manager->localLibraryDBPath();
    if (libraryDatabaseIsOpen(manager)) {
        ZRLogWarning(QStringLiteral("WARNING: the library database %1 is open; it must be closed before it is verified")
                         .arg(initialPath));
        failRepair(statusHandler);
        return;
    }
    // The dump would read a missing file as an empty library.
    if (initialPath.isEmpty() || !isRegularFile(initialPath)) {
        ZRLogWarning(QStringLiteral("WARNING: there is no library database at \"%1\"").arg(initialPath));
        failRepair(statusHandler);
        return;
    }

    const QUrl initialURL = QUrl::fromLocalFile(initialPath);
    const QString rebuiltPath = QDir(QDir::tempPath()).filePath(zr::uuid() + QLatin1Char('.') + rebuiltExtension);
    const QUrl rebuiltURL = QUrl::fromLocalFile(rebuiltPath);
    const auto run = ZRRoundTripDump::create();
    run->setInitialURL(initialURL);
    run->setFinalURL(rebuiltURL);
    run->setTimeout(roundTripDumpTimeout());
    run->setVerbose(true);
    run->start();
    run->waitUntilFinished();

    if (run->failed()) {
        ZRLogWarning(QStringLiteral("WARNING: round trip dump failed"));
        removeDatabaseFiles(rebuiltPath);
        failRepair(statusHandler);
        return;
    }
    if (run->canceled()) {
        // The library is verified as it is; a half-loaded copy is of no use.
        ZRLogWarning(QStringLiteral("WARNING: round trip dump timed out"));
        removeDatabaseFiles(rebuiltPath);
    } else {
        QString reason;
        if (!rebuiltDatabaseCanReplaceDatabase(initialPath, rebuiltPath, &reason)) {
            ZRLogWarning(QStringLiteral("WARNING: repaired database does not replace initial database: %1\nrepaired "
                                        "db: %2\ninitial db: %3")
                             .arg(reason, rebuiltURL.toString(), initialURL.toString()));
            failRepair(statusHandler);
            return;
        }
        ZRError moveError;
        if (!replaceDatabase(initialPath, rebuiltPath, &moveError)) {
            ZRLogWarning(QStringLiteral("WARNING: repaired database could not be moved to replace initial "
                                        "database:\nrepaired db: %1\ninitial db: %2\nerror: %3")
                             .arg(rebuiltURL.toString(), initialURL.toString(), moveError.debugDescription()));
            reportFailure();
            statusHandler(localized("Repaired database could not be moved"));
            return;
        }
    }

    ZRError openError;
    if (!ZRLibraryStoreCoordinator::defaultCoordinator()->openDatabaseWithError(&openError)) {
        ZRLogError(QStringLiteral("Failed to open database (%1)").arg(openError.localizedDescription()));
        reportFailure();
        return;
    }
    verifyRecords(progressHandler, statusHandler);
}
