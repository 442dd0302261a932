#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "ZRFoundation/foundation/PosixErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor when the scope ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_descriptor; }
    // Closes now, so that a failing close (a full disk on some file systems)
    // can be reported.
    int close()
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result;
    }

private:
    int m_descriptor;
};

bool copyRegularFile(const QString& source, const QString& target, const struct stat& info, ZRError* error)
{
    auto fail = [&](const QString& path) {
        zrSetError(error, detail::posixError(errno, QStringLiteral("Could not copy “%1”").arg(path)));
        return false;
    };
    FileDescriptor input(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        return fail(source);
    FileDescriptor output(
        ::open(encoded(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (output.get() < 0)
        return fail(target);

    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(input.get(), buffer.data(), size_t(buffer.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(source);
        }
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(output.get(), buffer.constData() + written, size_t(count - written));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                return fail(target);
            }
            written += step;
        }
    }
    ::fchmod(output.get(), info.st_mode & 07777);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(output.get(), times);
    if (output.close() != 0)
        return fail(target);
    return true;
}

// Copies the item at `source` (not following a link there) to the new path
// `target`.
bool copyItem(const QString& source, const QString& target, ZRError* error)
{
    struct stat info { };
    if (::lstat(encoded(source).constData(), &info) != 0) {
        zrSetError(error, detail::posixError(errno, QStringLiteral("Could not read “%1”").arg(source)));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray linkTarget(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded(source).constData(), linkTarget.data(), size_t(linkTarget.size()));
        if (length < 0 || ::symlink(linkTarget.left(length).constData(), encoded(target).constData()) != 0) {
            zrSetError(error, detail::posixError(errno, QStringLiteral("Could not copy the link “%1”").arg(source)));
            return false;
        }
        return true;
    }
    if (S_ISREG(info.st_mode))
        return copyRegularFile(source, target, info, error);
    if (!S_ISDIR(info.st_mode)) {
        zrSetError(error, detail::posixError(ENOTSUP, QStringLiteral("Cannot copy the special file “%1”").arg(source)));
        return false;
    }

    // Owner access while filling the folder; its own mode is set at the end.
    if (::mkdir(encoded(target).constData(), S_IRWXU) != 0) {
        zrSetError(error, detail::posixError(errno, QStringLiteral("Could not create the folder “%1”").arg(target)));
        return false;
    }
    DIR* listing = ::opendir(encoded(source).constData());
    if (!listing) {
        zrSetError(error, detail::posixError(errno, QStringLiteral("Could not list the folder “%1”").arg(source)));
        return false;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(listing);
    for (const QString& name : names) {
        if (!copyItem(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name, error))
            return false;
    }
    ::chmod(encoded(target).constData(), info.st_mode & 07777);
    return true;
}

bool isFolder(const struct stat& info)
{
    return S_ISDIR(info.st_mode);
}

// Puts the finished copy at `staged` in the place of `destination`.
bool installCopy(const QString& staged, const QString& destination, const QString& stagingFolder, ZRError* error)
{
    const QByteArray stagedPath = encoded(staged);
    const QByteArray destinationPath = encoded(destination);
    struct stat stagedInfo { };
    struct stat destinationInfo { };
    ::lstat(stagedPath.constData(), &stagedInfo);
    const bool destinationExists = ::lstat(destinationPath.constData(), &destinationInfo) == 0;

    // rename() replaces a file atomically but cannot replace a non-empty
    // folder, nor a file by a folder or the other way round.
    if (!destinationExists || (!isFolder(stagedInfo) && !isFolder(destinationInfo))) {
        if (::rename(stagedPath.constData(), destinationPath.constData()) == 0)
            return true;
        zrSetError(
            error, detail::posixError(errno, QStringLiteral("Could not move the copy to “%1”").arg(destination)));
        return false;
    }
    if (::renameat2(AT_FDCWD, stagedPath.constData(), AT_FDCWD, destinationPath.constData(), RENAME_EXCHANGE) == 0)
        return true; // the old item now sits at `staged` and goes with the staging folder
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        zrSetError(
            error, detail::posixError(errno, QStringLiteral("Could not move the copy to “%1”").arg(destination)));
        return false;
    }
    // A file system without atomic exchange: move the old item aside first and
    // back again when the new one cannot take its place.
    const QByteArray oldPath = encoded(stagingFolder + QStringLiteral("/old"));
    if (::rename(destinationPath.constData(), oldPath.constData()) != 0) {
        zrSetError(error, detail::posixError(errno, QStringLiteral("Could not replace “%1”").arg(destination)));
        return false;
    }
    if (::rename(stagedPath.constData(), destinationPath.constData()) != 0) {
        const int errorNumber = errno;
        ::rename(oldPath.constData(), destinationPath.constData());
        zrSetError(error, detail::posixError(errorNumber, QStringLiteral("Could not replace “%1”").arg(destination)));
        return false;
    }
    return true;
}

} // namespace

bool copyOrOverwriteItemAtPath(const QString& sourcePath, const QString& destinationPath, ZRError* error)
{
    if (sourcePath.isEmpty() || destinationPath.isEmpty()) {
        zrSetError(error, detail::posixError(EINVAL, QStringLiteral("Copying needs a source and a destination path")));
        return false;
    }
    const QString source = QDir::cleanPath(QFileInfo(sourcePath).absoluteFilePath());
    const QString destination = QDir::cleanPath(QFileInfo(destinationPath).absoluteFilePath());
    struct stat sourceInfo { };
    if (::lstat(encoded(source).constData(), &sourceInfo) != 0) {
        zrSetError(error,
            detail::posixError(errno, QStringLiteral("Could not copy “%1”: there is no such item").arg(sourcePath)));
        return false;
    }
    // Replacing an item with itself would first have to remove it; it already
    // is what the caller asked for.
    if (source == destination)
        return true;
    if (isFolder(sourceInfo) && destination.startsWith(source + QLatin1Char('/'))) {
        zrSetError(error,
            detail::posixError(
                EINVAL, QStringLiteral("Cannot copy the folder “%1” into itself (to “%2”)").arg(source, destination)));
        return false;
    }

    const QFileInfo destinationInfo(destination);
    QByteArray stagingTemplate = encoded(destinationInfo.absolutePath() + QStringLiteral("/.tomely-copy-XXXXXX"));
    if (!::mkdtemp(stagingTemplate.data())) {
        zrSetError(error,
            detail::posixError(errno, QStringLiteral("Could not copy “%1” to “%2”").arg(sourcePath, destinationPath)));
        return false;
    }
    const QString stagingFolder = QFile::decodeName(stagingTemplate);
    // The staged name does not matter: the rename gives the copy its final name.
    const QString staged = stagingFolder + QStringLiteral("/new");
    const bool copied = copyItem(source, staged, error) && installCopy(staged, destination, stagingFolder, error);
    QDir(stagingFolder).removeRecursively();
    return copied;
}

} // namespace zr
