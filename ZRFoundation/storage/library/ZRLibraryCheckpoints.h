#pragma once

#include "platform/core/ZRError.h"

#include <QString>

#include <cstdint>
#include <limits>

// Checkpoints and the database of a library folder. Machines that sync a
// library leave full copies of its database in the shared folder's
// "Checkpoints", each named "Database.tomelydb-" and the milliseconds since
// 1970 at which it was taken, and ZIP archives of the same names (one member,
// the checkpoint) in "CompressedCheckpoints". The database of a library folder
// is its newest checkpoint, extracted first when only a newer compressed one
// exists, and the plain "Database.tomelydb" only when the folder has no
// checkpoint at all. Also the per-machine folder of sync sessions.
//
// Class-level like ZRLibraryLocations (the library manager derives from both);
// nothing is cached and no lock is held.
class ZRLibraryCheckpoints {
public:
    // The time stamp of a name that carries none.
    static constexpr std::int64_t noTimestamp = std::numeric_limits<std::int64_t>::max();

    // The time stamp in the last component of a path or name:
    // "Database.tomelydb-42" gives 42. A name that does not begin with
    // "Database.tomelydb-", or is nothing but that prefix, gives noTimestamp; a
    // remainder without leading digits gives 0.
    static std::int64_t timestampForDatabaseNamed(const QString& pathOrName);

    // The full path of the checkpoint with the largest time stamp among the
    // folder's entries named "Database.tomelydb-" and digits (the name matched
    // regardless of case; "-wal" and "-shm" companions never count); empty when
    // the folder is missing, cannot be listed (logged) or holds none.
    static QString newestCheckpointDatabaseFromLibrary(const QString& folder);

    // The database to use for the library folder: the newest checkpoint of its
    // "Checkpoints" (made when missing), after extracting a newer compressed
    // checkpoint into it, else its "Database.tomelydb". Empty with `error`
    // when "Checkpoints" cannot be made or listed, the extraction or the move
    // fails, or there is no database at all (ZRLibraryManagerErrorDomain 2
    // "No database or checkpoints files found in library at path %@", logged
    // when no `error` is given). An empty folder path answers empty without an
    // error.
    static QString databasePathAtLibraryPath(const QString& libraryFolder, ZRError* error = nullptr);

    // databasePathAtLibraryPath of the shared library folder.
    static QString currentSharedLibraryDBPath();
    // The shared folder + "Checkpoints" / "CompressedCheckpoints" (paths only).
    static QString checkpointsDirectory();
    static QString compressedCheckpointsDirectory();
    // The compressed checkpoint with the largest time stamp (the first listed of
    // equal ones; names without a time stamp and stamps of 0 or less never
    // count); empty when there is none or the folder cannot be listed (logged).
    static QString latestCompressedCheckpoint();

    // applicationSupportTomelyRootDirectory() + "Sync_Sessions".
    static QString syncSessionDirectory();
    // The most recently modified entry (file or folder, hidden ones ignored)
    // directly inside the sync-session folder; empty when there is none or the
    // folder cannot be read.
    static QString latestSyncSessionPath();
    // Removes every entry of the sync-session folder but the newest; the newest
    // too when it is the only one and `removingLatest` is set. NO with `error`
    // when the folder cannot be read or an entry cannot be removed (the
    // removal stops there).
    static bool cleanSyncSessionDirectoryRemovingLatest(bool removingLatest, ZRError* error = nullptr);

protected:
    ZRLibraryCheckpoints() = default;
};
