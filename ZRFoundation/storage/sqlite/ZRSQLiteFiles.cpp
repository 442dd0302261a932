#include "ZRFoundation/storage/sqlite/ZRSQLiteFiles.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool isRegularFile(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether something is at the path, a dangling link included.
bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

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
    const bool hasLog = itemExists(log);
    const std::pair<QString, QString> copies[] = {{source, destination}, {log, logCopy}};
    for (const auto& [from, to] : copies) {
        if (from == log && !hasLog)
            break;
        if (!isRegularFile(from)) {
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
    if (!hasLog && itemExists(logCopy) && !QFile::remove(logCopy)) {
        return failed(error, ZRSQLiteFilesErrorCannotCopy,
            QStringLiteral("The old write-ahead log %1 beside the copy could not be removed").arg(logCopy));
    }
    return true;
}
