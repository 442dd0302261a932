#pragma once

#include "platform/core/ZRError.h"

#include <QString>
#include <QUrl>

#include <functional>

// Rebuilding what a library keeps in SQLite files when they are damaged: the
// local library database in place, and the zipped databases (compressed
// checkpoints and patches) that other machines leave in the shared library
// folder, which are repaired when they can be and deleted when they cannot.
// Also removes the secondary local databases and names new checkpoints.
//
// Class-level like ZRLibraryLocations (the library manager derives from it);
// the one answer that needs the manager's state, the path of the open library
// database, takes it as an argument. Everything runs on the caller's thread
// and takes no lock.
inline const QString ZRLibraryManagerRebuildErrorDomain = QStringLiteral("ZRLibraryManagerRebuildErrorDomain");

enum ZRLibraryManagerRebuildErrorCode : qint64 {
    // Damaged zipped databases were found, and all of them were repaired.
    ZRLibraryManagerRebuildErrorRepaired = 0,
    // Some could not be repaired; they were deleted.
    ZRLibraryManagerRebuildErrorDeleted = 1,
    // Some could not be repaired, and one of them could not be deleted.
    ZRLibraryManagerRebuildErrorCleanupFailed = 2,
};

// User-info keys of the rebuild error: paths (QStringList) and the checks'
// errors (QVariantList of ZRError), repaired and deleted (or meant to be).
inline const QString ZRLibraryRebuildRepairedDatabasesKey = QStringLiteral("repaired_databases");
inline const QString ZRLibraryRebuildErrorsForRepairedKey = QStringLiteral("errors_for_repaired");
inline const QString ZRLibraryRebuildDeletedDatabasesKey = QStringLiteral("deleted_databases");
inline const QString ZRLibraryRebuildErrorsForDeletedKey = QStringLiteral("errors_for_deleted");
// Of the code-2 error: the titles of the recovery options (QStringList) and
// the attempter (ZRErrorRecoveryAttempter) that carries one out.
inline const QString ZRLocalizedRecoveryOptionsErrorKey = QStringLiteral("NSLocalizedRecoveryOptionsErrorKey");
inline const QString ZRRecoveryAttempterErrorKey = QStringLiteral("NSRecoveryAttempterErrorKey");

// Carries out the recovery option of that index; YES when recovery was done.
using ZRErrorRecoveryAttempter = std::function<bool(qsizetype optionIndex)>;

class ZRLibraryRebuilding {
public:
    // Rebuilds the local library database in place (the open library
    // coordinator's database path when given, else the local root's database).
    // NO, with the verification alert on the main thread, when no path is
    // known. Whatever kept the damaged file in place is told in `error`.
    static bool rebuildLocalDatabase(const QString& libraryCoordinatorDatabasePath, ZRError* error = nullptr);

    // Checks every zipped database the sync writes below `folder` (patches
    // named by a revision UUID, compressed checkpoints named
    // "Database.tomelydb-" and digits), repairs the damaged ones and deletes
    // those that cannot be repaired; any other file is left alone. YES when
    // nothing was damaged; NO with the rebuild error otherwise, even when
    // everything was repaired.
    static bool rebuildCompressedDatabasesInDirectoryAtPath(const QString& folder, ZRError* error = nullptr);
    // The same for the shared library folder's "CompressedCheckpoints" and
    // "Patches"; YES when there is no shared folder or no such folder.
    static bool rebuildCompressedCheckpointsWithError(ZRError* error = nullptr);
    static bool rebuildPatchesWithError(ZRError* error = nullptr);

    // Deletes the queue-event and publication-style database files and the
    // local styles manifest; failures are only logged. Their coordinators are
    // not touched.
    static void removeSecondaryLocalDatabases();

    // The shared folder's "Checkpoints" + "/Database.tomelydb-" + the current
    // time in whole milliseconds since 1970.
    static QString generateNewCheckpointDBPath();
    // The same for a time in seconds since 1970 (truncated toward zero).
    static QString checkpointDBPathForTime(double secondsSince1970);

    // What the recovery options of the code-2 error do: end the application,
    // and open a mail link. Installed by the application; by default the
    // application's event loop is asked to exit and the link goes to the
    // desktop's mail handler.
    static void setRecoveryActions(std::function<void()> terminate, std::function<bool(const QUrl& url)> openURL);

protected:
    ZRLibraryRebuilding() = default;
};
