#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QUuid>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

namespace {

// The file manager's lock: name searches that must not interleave hold it.
std::mutex& fileManagerLock()
{
    static std::mutex lock;
    return lock;
}

QString folderOrTemporary(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// mkdtemp on a template path; the created path, or empty with errno set.
QString makeUniqueFolder(const QString& templatePath)
{
    QByteArray buffer = QFile::encodeName(templatePath);
    if (!::mkdtemp(buffer.data()))
        return {};
    return QFile::decodeName(buffer);
}

} // namespace

QString uniqueFilename(const QString& name, const QString& folder)
{
    if (name.isEmpty())
        return name;
    const std::lock_guard<std::mutex> guard(fileManagerLock());
    const QDir directory(folder);
    if (!itemExistsAtPath(directory.filePath(name)))
        return name;

    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();

    constexpr long lastNumber = 100000;
    QString candidate;
    for (long n = 1; n <= lastNumber; ++n) {
        candidate = QStringLiteral("%1-%2").arg(base).arg(n) + extension;
        if (!itemExistsAtPath(directory.filePath(candidate)))
            break;
    }
    return candidate;
}

QString temporaryDirectoryPathWithPrefix(const QString& prefix)
{
    const QString systemTemporary = QDir::tempPath();
    if (systemTemporary.isEmpty()) {
        ZRLogError(QStringLiteral("ERROR: Could not get the location of the system temporary directory."));
        return {};
    }
    const QString name = prefix.isEmpty() ? QStringLiteral("tomelydXXXXXX") : prefix + QStringLiteral("-tomelydXXXXXX");
    const QString path = makeUniqueFolder(QDir(systemTemporary).filePath(name));
    if (path.isEmpty()) {
        const int errorNumber = errno;
        ZRLogError(QStringLiteral("Error %1 while creating tmp dir").arg(errorNumber));
    }
    return path;
}

QString temporaryFilePath()
{
    const QDir folder(QDir::tempPath());
    QString path;
    do
        path = folder.filePath(QStringLiteral("tomely-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    while (itemExistsAtPath(path));
    return path;
}

QUrl temporaryURLForReplacingFileAtURL(const QUrl& fileURL, ZRError* error)
{
    if (!fileURL.isLocalFile()) {
        zrSetError(error, detail::posixError(EINVAL, QStringLiteral("“%1” is not a file URL").arg(fileURL.toString())));
        return {};
    }
    const QString folder = QFileInfo(fileURL.toLocalFile()).absolutePath();
    struct stat folderInfo { };
    if (::stat(QFile::encodeName(folder).constData(), &folderInfo) != 0) {
        zrSetError(error, detail::posixError(errno, QStringLiteral("Could not find the folder of “%1”").arg(folder)));
        return {};
    }

    // The replacement has to be renamed over the file at the end, which only
    // works, and only atomically, within one file system.
    const QString cacheFolder = cachesFolder() + QStringLiteral("/tomely/replacements");
    struct stat cacheInfo { };
    QString replacement;
    if (QDir().mkpath(cacheFolder) && ::stat(QFile::encodeName(cacheFolder).constData(), &cacheInfo) == 0
        && cacheInfo.st_dev == folderInfo.st_dev)
        replacement = makeUniqueFolder(cacheFolder + QStringLiteral("/replacement-XXXXXX"));
    if (replacement.isEmpty())
        replacement = makeUniqueFolder(folder + QStringLiteral("/.tomely-replacement-XXXXXX"));
    if (replacement.isEmpty()) {
        zrSetError(error,
            detail::posixError(
                errno, QStringLiteral("Could not create a folder for replacing “%1”").arg(fileURL.toLocalFile())));
        return {};
    }
    return QUrl::fromLocalFile(replacement);
}

bool itemExistsAtPath(const QString& path)
{
    struct stat info { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isRegularFileAtPath(const QString& path)
{
    struct stat info { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

quint64 fileSizeAtPath(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<quint64>(info.st_size);
}

QDateTime fileModificationDateAtPath(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    const qint64 milliseconds = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

QString md5DigestStringAtPath(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};

    zr::MD5Stream digest;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(chunk.data(), chunk.size());
        if (count < 0)
            return {};
        if (count == 0)
            break;
        digest.add(chunk.constData(), static_cast<std::size_t>(count));
    }
    return digest.hex();
}

QString applicationSupportFolder()
{
    return folderOrTemporary(QStandardPaths::GenericDataLocation);
}

QString userDocumentsFolder()
{
    return folderOrTemporary(QStandardPaths::DocumentsLocation);
}

QString cachesFolder()
{
    return folderOrTemporary(QStandardPaths::GenericCacheLocation);
}

bool syncToDisk(const QString& path, bool dataOnly)
{
    const bool folder = QFileInfo(path).isDir();
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (descriptor < 0)
        return false;
    const bool synced = (dataOnly && !folder ? ::fdatasync(descriptor) : ::fsync(descriptor)) == 0;
    ::close(descriptor);
    return synced;
}

namespace {

// Starts writing what is written at the path to the disk, without waiting.
// Only a hint: where it does nothing, the later flush writes everything.
void startWritingToDisk(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(descriptor);
}

} // namespace

bool syncEachToDisk(const QStringList& paths, bool dataOnly)
{
    // Waiting for one flush after another leaves the disk idle between them,
    // and flushes waiting at once on several threads hold each other up in
    // the file system's journal: the writes of every file are started first,
    // all in flight together, and then each is waited for in turn, by which
    // time most of them are done.
    if (paths.size() > 1)
        std::for_each(paths.cbegin(), paths.cend(), startWritingToDisk);
    return std::all_of(
        paths.cbegin(), paths.cend(), [dataOnly](const QString& path) { return syncToDisk(path, dataOnly); });
}

bool syncFilesAndFoldersToDisk(const QStringList& paths)
{
    QList<QString> folders;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    // The files' bytes first, then the names in their folders.
    return syncEachToDisk(paths, true) && syncEachToDisk(folders, false);
}

} // namespace zr
