#pragma once

#include <QString>

// Names shared by the store coordinators and those who listen to them.

// Errors of opening library and local databases.
inline const QString ZRDatabaseErrorDomain = QStringLiteral("ZRDatabaseErrorDomain");

enum ZRDatabaseErrorCode : qint64 {
    ZRDatabaseErrorCannotOpen = 4,
    ZRDatabaseErrorPermissions = 8,
    ZRDatabaseErrorDuplicateLibraryIdentifier = 14,
    ZRDatabaseErrorNonResidentPathUnknown = 16,
    // The file is no library database, or a damaged one: its schema or its
    // settings cannot be read. The failure reason is SQLite's message.
    ZRDatabaseErrorUnreadable = 17,
    // The file or its folder cannot be written.
    ZRDatabaseErrorReadOnly = 18,
    // A file that holds no tables (a zero-length one, say) was not made into
    // a new library.
    ZRDatabaseErrorEmptyFile = 19,
    // A step of preparing the opened library failed (SQL functions, tables,
    // migrations, default content); the failure reason is SQLite's message
    // when there is one.
    ZRDatabaseErrorSetupFailed = 20,
    // The library's schema version is newer than this program reads: a newer
    // version of the program made it. The file is left as it was.
    ZRDatabaseErrorNewerSchema = 21,
};

// Posted with the coordinator as object (a ZRObjectReference of
// ZRPersistentStoreCoordinator) after a successful opening.
inline const QString ZRLibraryDatabaseOpenedNotification = QStringLiteral("ZRLibraryDatabaseOpenedNotification");
// Posted after every outermost commit.
inline const QString ZRLibraryDatabaseChangedNotification = QStringLiteral("ZRLibraryDatabaseChangedNotification");
// Posted when a coordinator closes its database: on the local centre with the
// coordinator as object (a ZRObjectReference of ZRPersistentStoreCoordinator,
// delivered on the closing thread), and on the distributed centre with the
// application's family ("com.halvorsek.tomely" or "com.halvorsek.quotiva") as
// object, so other processes learn that the file is free.
inline const QString ZRLibraryDatabaseClosedNotification = QStringLiteral("ZRLibraryDatabaseClosedNotification");
