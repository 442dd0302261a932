#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRPersistentStoreCoordinator;

// The identifying values of a library database file, read straight from the
// file over a short-lived connection of the merge engine's SQLite layer
// without opening it as a library, and the stamping of a library's global id
// or a database's creator id into it.
//
// The properties (every value a string except "library_local_ids"):
//   "library_global_id", "library_name", "schema_version", "completed_setup"
//       from Metadata;
//   "db_creator_id" from LocalMetadata;
//   "library_local_ids": a map from "<host id>_<user id>" to the value of
//       every Metadata key "library_id_<bundle id>_<host id>_<user id>";
//       always present after a successful read.
// A key is absent when the file has no row for it.
//
// Class-level like ZRLibraryLocations (the library manager derives from it).
class ZRLibraryProperties {
public:
    // The reader and writer, on the calling thread. None for a missing or empty
    // file, for a refused change of the global id and for a failed write
    // (nothing of the call's writes is kept then). A failure to read (not a
    // database, tables missing) answers what was read so far, possibly an empty
    // map, with a warning on standard error. Rows with a NULL key or value, and
    // local-id keys of fewer than five "_"-separated parts, are skipped.
    //
    // With `globalID`: stored when the file has none; kept (with a warning)
    // when equal; replaced in every row when different only with `force`,
    // otherwise the call is refused. With `creatorID`: the one LocalMetadata row
    // of "db_creator_id" holds it afterwards. Ids are bound as SQL parameters,
    // never pasted into the statement, since they may come from a manifest or a
    // remote database. While writing, the connection has minimal versions of the
    // SQL functions the change-capture triggers call (enableTransactionLog
    // answering 0, device and dbRevision NULL), so nothing is captured.
    static std::optional<QVariantMap> _libraryDatabasePropertiesAtPath(
        const QString& path, const QString& globalID, const QString& creatorID, bool force);

    // The same, never overlapping a transaction of the open library: on the
    // persistent-store queue of `libraryCoordinator` (inline when already on it),
    // or at once on the calling thread when there is no coordinator or it is
    // suspended (a merge holds it and its queue runs nothing).
    static std::optional<QVariantMap> libraryDatabasePropertiesAtPath(const QString& path, const QString& globalID,
        const QString& creatorID, bool force, const std::shared_ptr<ZRPersistentStoreCoordinator>& libraryCoordinator);

    // Through the library coordinator handed to setLibraryStoreCoordinator().
    static std::optional<QVariantMap> libraryDatabasePropertiesAtPath(
        const QString& path, const QString& globalID, const QString& creatorID, bool force);
    static std::optional<QVariantMap> libraryDatabasePropertiesAtPath(
        const QString& path, const QString& globalID, const QString& creatorID);
    // Reads only.
    static std::optional<QVariantMap> libraryDatabasePropertiesAtPath(const QString& path);
    // YES when the call answered properties.
    static bool setGlobalID(const QString& globalID, const QString& databasePath);
    static bool setCreatorID(const QString& creatorID, const QString& databasePath);

    // The coordinator of the open library, whose queue the class-level calls
    // above run on; the library manager hands it over with its own. Held weakly.
    static void setLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    static std::shared_ptr<ZRPersistentStoreCoordinator> libraryStoreCoordinator();

protected:
    ZRLibraryProperties() = default;
};
