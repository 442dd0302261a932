#pragma once

#include <QString>

#include <limits>

// Names, kinds and error codes shared by the connection, its statements and its
// result sets.

inline const QString ZRSQLiteDatabaseErrorDomain = QStringLiteral("ZRSQLiteDatabaseErrorDomain");
inline const QString ZRSQLiteDatabaseErrorOccurredNotification
    = QStringLiteral("ZRSQLiteDatabaseErrorOccurredNotification");
inline const QString ZRSQLiteDatabaseErrorOccurredNotificationErrorKey
    = QStringLiteral("ZRSQLiteDatabaseErrorOccurredNotificationErrorKey");
inline const QString ZRSQLiteDatabaseIntegrityCheckErrorDomain
    = QStringLiteral("ZRSQLiteDatabaseIntegrityCheckErrorDomain");
inline const QString ZRSQLiteDatabaseIntegrityCheckDatabasePathKey
    = QStringLiteral("ZRSQLiteDatabaseIntegrityCheckDatabasePathKey");

// Every table has this integer primary key and, for stored objects, this unique text column.
inline const QString ZRSQLiteRowID = QStringLiteral("ROWID");
inline const QString ZRSQLiteRowUUID = QStringLiteral("uuid");

inline const QString ZRSQLiteJournalModeWAL = QStringLiteral("WAL");
inline const QString ZRSQLiteJournalModeDelete = QStringLiteral("delete");

// What a statement does, which decides the queue it runs on.
enum ZRSQLiteStatementType : unsigned {
    ZRSQLiteStatementTypeWrite = 0,
    ZRSQLiteStatementTypeRead = 1,
    ZRSQLiteStatementTypePragma = 2,
};

// Codes of ZRSQLiteDatabaseErrorDomain.
enum ZRSQLiteDatabaseErrorCode : qint64 {
    ZRSQLiteDatabaseErrorUnexpectedResult = 0,
    ZRSQLiteDatabaseErrorPermission = 1,
    ZRSQLiteDatabaseErrorDisk = 2,
    ZRSQLiteDatabaseErrorCorrupt = 3,
    ZRSQLiteDatabaseErrorFull = 4,
    ZRSQLiteDatabaseErrorCannotOpen = 5,
    ZRSQLiteDatabaseErrorBusy = 6,
    ZRSQLiteDatabaseErrorSQL = 7,
    ZRSQLiteDatabaseErrorMisuse = 8,
    ZRSQLiteDatabaseErrorUnexpectedRow = 9,
    ZRSQLiteDatabaseErrorBackup = 10,
    ZRSQLiteDatabaseErrorClosed = 11,
};

// "No row id": what an insertion answers when it failed, and a statement's row id
// before any insertion.
inline constexpr qint64 ZRSQLiteNotFound = std::numeric_limits<qint64>::max();
