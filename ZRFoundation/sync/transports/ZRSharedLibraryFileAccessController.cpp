/*
 * Serves a local folder as if it were a remote store: listing, sending, loading, deleting and
 * creating folders. Each of these operations first walks its remote path with
 * resolvedPathForRemotePath, which follows links itself and refuses a path leading out of
 * m_jailRoot; the full path it returns goes to the system calls. Sending and loading both end in
 * copyItemAtPath, which fills a hidden temporary file and then moves it to its final name.
 * Completions are called from a background queue, whose blocks hold shared_from_this(), so a
 * controller must be owned by a shared_ptr, as create() arranges.
 */
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "platform/core/ZRLocked.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Ties copyItemAtPath, which puts it into temporary names, to isPartialCopyName, which keeps those
// names out of listings. A copy of "a.txt" is written as ".a.txt.tomely-partial-" plus six
// characters.
const QString partialMarker = QStringLiteral(".tomely-partial-");

QString standardized(const QString& path)
{
    // cleanPath works on the text alone: "/a/link/.." becomes "/a" wherever the link leads. Remote
    // paths therefore do not pass through here but are walked component by component.
    QString clean = QDir::cleanPath(path);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

// Empty parts vanish, so "/a//b/" and "a/b" are the same remote path.
QStringList componentsOf(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString joined(const QString& root, const QStringList& components)
{
    if (components.isEmpty())
        return root;
    // A root of "/" is left out of the join, or the result would begin with two slashes.
    return (root == QStringLiteral("/") ? QString() : root) + QLatin1Char('/') + components.join(QLatin1Char('/'));
}

ZRError posix(int number, const QString& what, const QString& path)
{
    return zr::detail::posixError(number, QStringLiteral("%1 '%2'").arg(what, path));
}

QDateTime dateOf(const struct timespec& time)
{
    // Cut, not rounded, to milliseconds: 5 s and 1999999 ns give 5001.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

// The components of `path` after those of `root`, or none when it does not
// begin with them. The rest is left as it is (".." included) for the walk to
// resolve as the file system would.
std::optional<QStringList> componentsBelow(const QString& path, const QString& root)
{
    // Compared by component and not by text, so "/lib2/x" is not below "/lib". "/lib" itself gives
    // an empty list, which differs from none.
    const QStringList pathParts = componentsOf(path);
    const QStringList rootParts = componentsOf(root);
    if (pathParts.size() < rootParts.size())
        return std::nullopt;
    for (qsizetype index = 0; index < rootParts.size(); ++index) {
        if (pathParts[index] != rootParts[index])
            return std::nullopt;
    }
    return pathParts.mid(rootParts.size());
}

void runInBackground(ZRDispatchBlock block)
{
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Default).async(std::move(block));
}

std::mutex sharedMutex;
// Kept apart from the pointer, so that a failed creation is remembered too: null is handed out
// until the reset instead of trying again on each call.
bool sharedMade = false;
std::shared_ptr<ZRSharedLibraryFileAccessController> sharedInstance;

} // namespace

std::shared_ptr<ZRSharedLibraryFileAccessController> ZRSharedLibraryFileAccessController::sharedController()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedMade) {
        sharedMade = true;
        const QString folder = ZRLibraryLocations::sharedLibraryDBDirectory();
        sharedInstance = create(folder, QStringLiteral("Dropbox"));
        if (sharedInstance) {
            // The store's file is placed under the local library root, not in the shared folder.
            const QString root = ZRLibraryLocations::localLibraryRootDirectory();
            sharedInstance->setRevisionStore(
                std::make_shared<ZRRevisionStore>(QDir(root).filePath(QStringLiteral("uploadedpatches.plist"))));
        }
    }
    return sharedInstance;
}

void ZRSharedLibraryFileAccessController::resetSharedControllerForTesting()
{
    std::lock_guard lock(sharedMutex);
    sharedMade = false;
    // Drops only this reference; a controller still held elsewhere lives on. The next
    // sharedController() call asks for the folder again.
    sharedInstance.reset();
}

std::shared_ptr<ZRSharedLibraryFileAccessController> ZRSharedLibraryFileAccessController::create(
    const QString& sharedLibraryPath, const QString& identifier)
{
    if (sharedLibraryPath.isEmpty())
        return nullptr;
    // The root is made absolute because targets of absolute links are compared with it. Links
    // within the root's own path stay unresolved, which is why the walk also tries the canonical
    // root.
    std::shared_ptr<ZRSharedLibraryFileAccessController> controller(
        new ZRSharedLibraryFileAccessController(standardized(QFileInfo(sharedLibraryPath).absoluteFilePath())));
    if (!identifier.isEmpty())
        controller->setIdentifier(identifier);
    return controller;
}

ZRSharedLibraryFileAccessController::ZRSharedLibraryFileAccessController(const QString& jailRoot)
    : m_jailRoot(jailRoot)
{ }

QString ZRSharedLibraryFileAccessController::identifier() const
{
    // This const method may write: the default name is made on first use, hence the lock. An empty
    // identifier counts as unset.
    std::lock_guard lock(m_mutex);
    if (m_identifier.isEmpty())
        m_identifier = QStringLiteral("shared-library-") + m_jailRoot;
    return m_identifier;
}

void ZRSharedLibraryFileAccessController::setIdentifier(const QString& identifier)
{
    zr::setLockedValue(m_mutex, m_identifier, identifier);
}

// Text only: ".." stays in the result and links are not looked at. The operations use
// resolvedPathForRemotePath instead.
QString ZRSharedLibraryFileAccessController::getJailedPath(const QString& remotePath) const
{
    return joined(m_jailRoot, componentsOf(remotePath));
}

bool ZRSharedLibraryFileAccessController::isPartialCopyName(const QString& name)
{
    // Both signs are needed: a name with the marker but no leading dot is listed like any other
    // file.
    return name.startsWith(QLatin1Char('.')) && name.contains(partialMarker);
}

std::optional<QString> ZRSharedLibraryFileAccessController::resolvedPathForRemotePath(
    const QString& remotePath, bool followFinalLink, ZRError* error) const
{
    // A walk over two lists: pending holds the names still to be looked at, done the resolved
    // names below the root. A link is replaced by its target's names at the front of pending, so
    // these are checked in the same way.
    QStringList pending = componentsOf(remotePath);
    QStringList done;
    // Counted over the whole walk. With links a to b and b to a, pending would never run empty.
    int hops = 0;
    const auto leavesRoot = [&] {
        zrSetError(error, posix(EACCES, QStringLiteral("The path leaves the shared folder:"), remotePath));
        return std::nullopt;
    };
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == QStringLiteral("."))
            continue;
        if (component == QStringLiteral("..")) {
            // Nothing left to drop means the walk stands at the root, and one step up would leave
            // it.
            if (done.isEmpty())
                return leavesRoot();
            // Links are already resolved in done, so this goes to the real parent. With "l"
            // leading to "x/y", the path "l/../z" becomes "x/z" and not "z".
            done.removeLast();
            continue;
        }
        const bool last = pending.isEmpty();
        done.append(component);
        // Whatever has this name, link or not, is taken as it is; callers that replace or delete
        // rely on it.
        if (last && !followFinalLink)
            break;
        const QString candidate = joined(m_jailRoot, done);
        const QByteArray native = QFile::encodeName(candidate);
        struct stat status { };
        // Missing names have to pass, since uploads and new folders point at items that do not
        // exist yet. Any other lstat failure passes too and is left to the system call that uses
        // the path.
        if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            continue; // a missing item or a plain one: nothing to follow
        if (++hops > maximumLinkHops) {
            zrSetError(error, posix(ELOOP, QStringLiteral("Too many symbolic links in"), remotePath));
            return std::nullopt;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
        if (length < 0) {
            zrSetError(error, posix(errno, QStringLiteral("Could not read the link"), candidate));
            return std::nullopt;
        }
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it.
        if (length >= target.size()) {
            zrSetError(error, posix(ENAMETOOLONG, QStringLiteral("The link is too long:"), candidate));
            return std::nullopt;
        }
        target.truncate(length);
        const QString destination = QFile::decodeName(target);
        // The link's own name makes way for its target. What remains in done is the folder holding
        // the link, from which a relative target counts.
        done.removeLast();
        if (destination.startsWith(QLatin1Char('/'))) {
            // An absolute link stays in the jail only when it points below the
            // root, as given or as the file system resolves it.
            std::optional<QStringList> inside = componentsBelow(destination, m_jailRoot);
            if (!inside) {
                // With the root given as "/home/lib" and "/home" being a link to "/data", a target
                // "/data/lib/x" matches only the canonical root and yields "x".
                const QString canonicalRoot = QFileInfo(m_jailRoot).canonicalFilePath();
                if (!canonicalRoot.isEmpty())
                    inside = componentsBelow(destination, canonicalRoot);
            }
            if (!inside)
                return leavesRoot();
            // The target's names count from the root, so the walk starts over there, with the rest
            // of the original path behind them.
            done.clear();
            pending = *inside + pending;
        } else {
            pending = componentsOf(destination) + pending;
        }
    }
    // The item may not exist. An empty done gives the root itself, unchanged, which
    // deleteFileAtRemotePath compares against.
    return joined(m_jailRoot, done);
}

std::optional<QVariantMap> ZRSharedLibraryFileAccessController::metadataForItemAtPath(
    const QString& fullPath, ZRError* error)
{
    struct stat status { };
    // lstat describes a link itself: it is reported as a file with the size of the link, even if
    // it leads to a folder.
    if (::lstat(QFile::encodeName(fullPath).constData(), &status) != 0) {
        zrSetError(error, posix(errno, QStringLiteral("Could not read the attributes of"), fullPath));
        return std::nullopt;
    }
    // One modification time serves as both the server and the client date.
    const QDateTime modified = dateOf(status.st_mtim);
    return QVariantMap{
        {ZRRemoteFileInfoFileTypeKey, S_ISDIR(status.st_mode) ? ZRRemoteFileTypeDirectory : ZRRemoteFileTypeFile},
        {ZRRemoteFileInfoSizeInBytesKey, static_cast<qint64>(status.st_size)},
        {ZRRemoteFileInfoPathKey, fullPath},
        {ZRRemoteFileInfoServerModificationDateKey, modified},
        {ZRRemoteFileInfoClientModificationDateKey, modified},
        {ZRRemoteFileInfoIsDeletedKey, false},
    };
}

std::optional<QVariantMap> ZRSharedLibraryFileAccessController::metadataForRemotePath(
    const QString& remotePath, ZRError* error) const
{
    // Links, also in the last place, are followed inside the jail; the answer
    // is the metadata of where they lead.
    const std::optional<QString> path = resolvedPathForRemotePath(remotePath, true, error);
    if (!path)
        return std::nullopt;
    std::optional<QVariantMap> own = metadataForItemAtPath(*path, error);
    if (!own)
        return std::nullopt;
    // A file is answered as a listing with itself as the only entry, so both cases are read
    // through the same key. For a folder only the children are returned, not its own metadata.
    if (own->value(ZRRemoteFileInfoFileTypeKey) != ZRRemoteFileTypeDirectory)
        return QVariantMap{{ZRRemoteFileInfoDirectoryContentKey, QVariantList{*own}}};

    std::error_code code;
    std::filesystem::directory_iterator entries(std::filesystem::path(QFile::encodeName(*path).toStdString()), code);
    if (code) {
        zrSetError(error, posix(code.value(), QStringLiteral("Could not list"), *path));
        return std::nullopt;
    }
    QVariantList children;
    for (const std::filesystem::directory_entry& entry : entries) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
        if (isPartialCopyName(name))
            continue;
        // Exactly maximumListingEntries entries pass; one more fails the call, so that a cut
        // listing is not taken for a complete one. Partial copies were skipped before and do not
        // count.
        if (children.size() >= maximumListingEntries) {
            zrSetError(error, posix(EOVERFLOW, QStringLiteral("Too many entries to list in"), *path));
            return std::nullopt;
        }
        // The child's path is the full path on disk, not a remote one. A child that cannot be read
        // fails the whole listing.
        std::optional<QVariantMap> child = metadataForItemAtPath(joined(*path, {name}), error);
        if (!child)
            return std::nullopt;
        children.append(*child);
    }
    return QVariantMap{{ZRRemoteFileInfoDirectoryContentKey, children}};
}

void ZRSharedLibraryFileAccessController::loadMetadataForRemoteFilePath(
    const QString& path, ZRMetadataCompletion completion)
{
    runInBackground([self = shared_from_this(), path, completion = std::move(completion)] {
        ZRError error;
        const std::optional<QVariantMap> metadata
            = static_cast<const ZRSharedLibraryFileAccessController&>(*self).metadataForRemotePath(path, &error);
        if (completion)
            completion(metadata, metadata ? ZRError() : error);
    });
}

std::optional<QString> ZRSharedLibraryFileAccessController::copyItemAtPath(
    const QString& sourcePath, QString destinationPath, ZRFileAccessOptions options, ZRError* error)
{
    // Sending "/tmp/a.txt" to an existing folder "/lib/in" gives "/lib/in/a.txt". This must come
    // before the replace step, which would otherwise delete the folder itself.
    if (QFileInfo(destinationPath).isDir())
        destinationPath = joined(standardized(destinationPath), {QFileInfo(sourcePath).fileName()});
    const QString folder = QFileInfo(destinationPath).absolutePath();
    const QString name = QFileInfo(destinationPath).fileName();

    if (options & ZRFileAccessOptionCreateIntermediateFolders) {
        std::error_code code;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), code);
        if (code) {
            zrSetError(error, posix(code.value(), QStringLiteral("Could not create the folder"), folder));
            return std::nullopt;
        }
    }
    const QByteArray destinationNative = QFile::encodeName(destinationPath);
    if (options & ZRFileAccessOptionReplaceExisting) {
        // The result of the removal is ignored because the lstat below reports whatever is still
        // there. For a link, remove_all takes the link and not its target.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(destinationNative.toStdString()), ignored);
    }
    struct stat existing { };
    // lstat also sees a link without a target. This check spares a useless copy; the move at the
    // end decides again for items that appear in between.
    if (::lstat(destinationNative.constData(), &existing) == 0) {
        zrSetError(error, posix(EEXIST, QStringLiteral("Could not copy onto the existing item"), destinationPath));
        return std::nullopt;
    }

    const int source = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        zrSetError(error, posix(errno, QStringLiteral("Could not open"), sourcePath));
        return std::nullopt;
    }
    struct stat sourceStatus { };
    // Asked of the open descriptor, so the answer belongs to the very file that is copied.
    const bool statted = ::fstat(source, &sourceStatus) == 0;
    if (!statted || !S_ISREG(sourceStatus.st_mode)) {
        // Picked before close(), which may overwrite errno. A folder gives EISDIR, anything else
        // that is not a regular file EINVAL.
        const int number = !statted ? errno : S_ISDIR(sourceStatus.st_mode) ? EISDIR : EINVAL;
        ::close(source);
        zrSetError(error, posix(number, QStringLiteral("Could not copy"), sourcePath));
        return std::nullopt;
    }

    // The copy is written under a hidden name beside the destination and only
    // renamed to its final name when every byte is on the disk.
    QByteArray temporary
        = QFile::encodeName(joined(folder, {QStringLiteral(".") + name + partialMarker + QStringLiteral("XXXXXX")}));
    // mkostemp writes the real name over the X's in this buffer, and the later rename and unlink
    // use it. Being in the destination's folder, the file can be renamed without crossing file
    // systems.
    const int target = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (target < 0) {
        const int number = errno;
        ::close(source);
        zrSetError(error, posix(number, QStringLiteral("Could not create a file in"), folder));
        return std::nullopt;
    }
    // The common way out while both descriptors are open. errno arrives by value, so the calls in
    // here cannot change what is reported. After either close below it must not be used.
    const auto fail = [&](int number, const QString& what) {
        ::close(source);
        ::close(target);
        ::unlink(temporary.constData());
        zrSetError(error, posix(number, what, destinationPath));
        return std::nullopt;
    };
    ::fchmod(target, sourceStatus.st_mode & 0777);
    off_t remaining = sourceStatus.st_size;
    while (true) {
        // Without offsets the call advances both file positions, so the copy by hand can take over
        // at the point reached. Each call moves at most 1 GiB, hence the loop until 0 marks the
        // end.
        const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            // These four mean that the kernel cannot copy this pair of files; other errors end the
            // copy.
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                return fail(errno, QStringLiteral("Could not copy to"));
            // Copy by hand where the kernel cannot.
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            while (true) {
                const ssize_t got = ::read(source, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return fail(errno, QStringLiteral("Could not read for"));
                if (got == 0)
                    break;
                // write may take fewer bytes than offered: of 1000 read, 600 may go out first, and
                // the next round sends the 400 from offset 600.
                for (ssize_t written = 0; written < got;) {
                    const ssize_t put = ::write(target, buffer.constData() + written, got - written);
                    if (put < 0 && errno == EINTR)
                        continue;
                    if (put < 0)
                        return fail(errno, QStringLiteral("Could not write"));
                    written += put;
                }
            }
            break;
        }
        if (copied == 0)
            break;
        remaining -= copied;
    }
    static_cast<void>(remaining);
    // The copy takes on the times of the source. They are set after the last write, which would
    // otherwise move the modification time again.
    const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
    ::futimens(target, times);
    if (::fsync(target) != 0)
        return fail(errno, QStringLiteral("Could not flush"));
    ::close(source);
    // close can report a late write error. The descriptor is given up either way, so only the
    // temporary file is cleaned up here.
    if (::close(target) != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        zrSetError(error, posix(number, QStringLiteral("Could not write"), destinationPath));
        return std::nullopt;
    }
    // Without the replace option an item that appeared meanwhile is kept.
    const bool replace = options & ZRFileAccessOptionReplaceExisting;
    // Without replace, an existing name makes renameat2 fail with EEXIST instead of being
    // overwritten.
    int renamed = replace
        ? ::rename(temporary.constData(), destinationNative.constData())
        : ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, destinationNative.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link refuses an
        // existing name too.
        renamed = ::link(temporary.constData(), destinationNative.constData());
        if (renamed == 0)
            ::unlink(temporary.constData());
    }
    if (renamed != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        zrSetError(error, posix(number, QStringLiteral("Could not move the copy to"), destinationPath));
        return std::nullopt;
    }
    // The new name is an entry of the folder, which the fsync on the file does not cover.
    zr::syncToDisk(folder);
    // Differs from the path passed in when that was a folder, so callers must go on with this one.
    return destinationPath;
}

// Takes both paths as they are: the methods below resolve the remote side first, the source when
// loading and the destination when sending.
void ZRSharedLibraryFileAccessController::sendFileAtFullPath(const QString& sourcePath, const QString& destinationPath,
    ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback)
{
    runInBackground(
        [self = shared_from_this(), sourcePath, destinationPath, options, completion = std::move(completion)] {
            ZRError error;
            const std::optional<QString> written = copyItemAtPath(sourcePath, destinationPath, options, &error);
            if (!written) {
                if (completion)
                    completion(std::nullopt, error);
                return;
            }
            // The file is already in place at this point; an error from here on means only that
            // its metadata could not be read.
            ZRError metadataError;
            const std::optional<QVariantMap> metadata = metadataForItemAtPath(*written, &metadataError);
            if (completion)
                completion(metadata, metadata ? ZRError() : metadataError);
        });
}

void ZRSharedLibraryFileAccessController::sendFileAtPath(const QString& localPath, const QString& remotePath,
    ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress)
{
    ZRError error;
    // The last link is not followed at first, so that replacing swaps the link for the file and
    // leaves the link's target untouched.
    std::optional<QString> destination = resolvedPathForRemotePath(remotePath, false, &error);
    if (destination) {
        // A link in the last place that leads to a folder inside the jail is
        // sent into; one that leads out is refused like any other.
        struct stat status { };
        if (::lstat(QFile::encodeName(*destination).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
            const std::optional<QString> followed = resolvedPathForRemotePath(remotePath, true, &error);
            // The link leads out of the folder or in circles; error now holds the reason from the
            // second walk. A link to a file, or to nothing, keeps the unfollowed destination.
            if (!followed)
                destination.reset();
            else if (QFileInfo(*followed).isDir())
                destination = followed;
        }
    }
    if (!destination) {
        // The error takes the same way as a result, through the background queue, and not directly
        // from this call.
        runInBackground([completion = std::move(completion), error] {
            if (completion)
                completion(std::nullopt, error);
        });
        return;
    }
    sendFileAtFullPath(localPath, *destination, options, std::move(completion), std::move(progress));
}

void ZRSharedLibraryFileAccessController::loadFileAtRemotePath(const QString& remotePath, const QString&,
    const QString& localPath, ZRFileAccessOptions, ZRMetadataCompletion completion, ZRProgressCallback progress)
{
    ZRError error;
    // The last link is followed, since the content it leads to is wanted.
    const std::optional<QString> source = resolvedPathForRemotePath(remotePath, true, &error);
    if (!source) {
        runInBackground([completion = std::move(completion), error] {
            if (completion)
                completion(std::nullopt, error);
        });
        return;
    }
    // With options 0 the copy does not overwrite: an existing file at localPath gives EEXIST, and
    // the folder around it must exist. If localPath is a folder, the file is put inside.
    sendFileAtFullPath(*source, localPath, 0, std::move(completion), std::move(progress));
}

void ZRSharedLibraryFileAccessController::deleteFileAtRemotePath(
    const QString& remotePath, ZRDeleteCompletion completion)
{
    runInBackground([self = shared_from_this(), remotePath, completion = std::move(completion)] {
        ZRError error;
        const auto& controller = static_cast<const ZRSharedLibraryFileAccessController&>(*self);
        // The link itself goes, never what it leads to.
        const std::optional<QString> path = controller.resolvedPathForRemotePath(remotePath, false, &error);
        // "", "/" and "a/.." all resolve to the root, and remove_all would then empty and remove
        // the whole shared folder.
        if (path && *path == controller.jailRoot())
            error = posix(EACCES, QStringLiteral("The shared folder itself cannot be deleted:"), remotePath);
        else if (path) {
            const std::filesystem::path native(QFile::encodeName(*path).toStdString());
            // remove_all does not treat a missing item as an error, so existence is checked first;
            // symlink_status lets a link without a target count as existing. A failure that leaves
            // no code is reported as EIO, so that the error never carries the number 0.
            std::error_code code;
            if (!std::filesystem::exists(std::filesystem::symlink_status(native, code)))
                error = posix(ENOENT, QStringLiteral("Could not delete"), *path);
            else if (std::filesystem::remove_all(native, code) == static_cast<std::uintmax_t>(-1) || code)
                error = posix(code.value() ? code.value() : EIO, QStringLiteral("Could not delete"), *path);
        }
        if (completion)
            completion(error);
    });
}

void ZRSharedLibraryFileAccessController::createRemoteDirectoryAtPath(
    const QString& remotePath, ZRMetadataCompletion completion)
{
    runInBackground([self = shared_from_this(), remotePath, completion = std::move(completion)] {
        ZRError error;
        std::optional<QVariantMap> metadata;
        // The last link is followed, so a link to a folder inside the root counts as that folder
        // and its metadata is returned.
        const std::optional<QString> path
            = static_cast<const ZRSharedLibraryFileAccessController&>(*self).resolvedPathForRemotePath(
                remotePath, true, &error);
        if (path) {
            std::error_code code;
            // Missing parents are made too, and a folder that already exists is no error, so the
            // call may be repeated.
            std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(*path).toStdString()), code);
            if (code)
                error = posix(code.value(), QStringLiteral("Could not create the folder"), *path);
            else
                metadata = metadataForItemAtPath(*path, &error);
        }
        if (completion)
            completion(metadata, metadata ? ZRError() : error);
    });
}
