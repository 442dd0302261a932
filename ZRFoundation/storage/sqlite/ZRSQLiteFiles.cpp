/*
 * Copies an SQLite database file together with its -wal companion, through one helper that accepts
 * plain files only. The main file goes first, then its log; without a source log, a leftover log
 * at the destination is deleted instead. The first step to fail fills in the error and ends the
 * copy, leaving what was already written in place.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteFiles.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <QFile>

namespace {

// Hands back false so that a caller can set the error and leave in one return statement.
bool failed(ZRError* error, ZRSQLiteFilesErrorCode code, const QString& description)
{
    zrSetError(error, ZRError(ZRSQLiteFilesErrorDomain, code, description));
    return false;
}

// Copies `from` (`what` names it in errors) over `to`, refusing anything but
// a plain file.
bool copyPlainFile(const QString& from, const QString& to, const QString& what, ZRError* error)
{
    if (!zr::isRegularFileAtPath(from)) {
        return failed(error, ZRSQLiteFilesErrorNotARegularFile,
            QStringLiteral("%1 %2 is not a regular file").arg(what, from));
    }
    ZRError copyError;
    if (!zr::copyOrOverwriteItemAtPath(from, to, &copyError)) {
        return failed(error, ZRSQLiteFilesErrorCannotCopy,
            QStringLiteral("%1 could not be copied to %2: %3").arg(from, to, copyError.localizedDescription()));
    }
    return true;
}

} // namespace

bool zr::sqlite::copyDatabaseWithLog(const QString& source, const QString& destination, ZRError* error)
{
    const QString log = source + QStringLiteral("-wal");
    const QString logCopy = destination + QStringLiteral("-wal");
    const bool hasLog = zr::itemExistsAtPath(log);
    if (!copyPlainFile(source, destination, QStringLiteral("The database"), error))
        return false;
    if (hasLog)
        return copyPlainFile(log, logCopy, QStringLiteral("The write-ahead log"), error);
    // Reached only when the source has no log: with a.db copied to b.db, this is a stale b.db-wal.
    if (zr::itemExistsAtPath(logCopy) && !QFile::remove(logCopy)) {
        return failed(error, ZRSQLiteFilesErrorCannotCopy,
            QStringLiteral("The old write-ahead log %1 beside the copy could not be removed").arg(logCopy));
    }
    return true;
}
