#include "ZRFoundation/storage/sqlite/ZRSQLiteFiles.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <QFile>

namespace {

bool failed(ZRError* error, ZRSQLiteFilesErrorCode code, const QString& description)
{
    zrSetError(error, ZRError(ZRSQLiteFilesErrorDomain, code, description));
    return false;
}

} // namespace

bool zr::sqlite::copyDatabaseWithLog(const QString& source, const QString& destination, ZRError* error)
{
    const QString log = source + QStringLiteral("-wal");
    const QString logCopy = destination + QStringLiteral("-wal");
    const bool hasLog = zr::itemExistsAtPath(log);
    const std::pair<QString, QString> copies[] = {{source, destination}, {log, logCopy}};
    for (const auto& [from, to] : copies) {
        if (from == log && !hasLog)
            break;
        if (!zr::isRegularFileAtPath(from)) {
            return failed(error, ZRSQLiteFilesErrorNotARegularFile,
                from == log ? QStringLiteral("The write-ahead log %1 is not a regular file").arg(from)
                            : QStringLiteral("The database %1 is not a regular file").arg(from));
        }
        ZRError copyError;
        if (!zr::copyOrOverwriteItemAtPath(from, to, &copyError)) {
            return failed(error, ZRSQLiteFilesErrorCannotCopy,
                QStringLiteral("%1 could not be copied to %2: %3").arg(from, to, copyError.localizedDescription()));
        }
    }
    if (!hasLog && zr::itemExistsAtPath(logCopy) && !QFile::remove(logCopy)) {
        return failed(error, ZRSQLiteFilesErrorCannotCopy,
            QStringLiteral("The old write-ahead log %1 beside the copy could not be removed").arg(logCopy));
    }
    return true;
}
