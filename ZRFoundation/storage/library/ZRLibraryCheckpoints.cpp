/*
 * Finds the database file to open for a library folder and tidies the folder of sync sessions.
 * Folder listings are filtered by name and ranked by the number after the prefix;
 * databasePathAtLibraryPath adds the step of unpacking the newest archive into the checkpoint
 * folder before it ranks again. Archives are unpacked in a temporary folder and moved into place
 * afterwards, so a failed extraction leaves nothing among the checkpoints. Nothing is remembered
 * between calls: each answer comes from the disk as it is at that moment.
 */
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/PosixErrors.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "platform/core/ZRLog.h"
#include "platform/regex/ZRRegex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString checkpointPrefix = ZRDBFilename + QLatin1Char('-');
// The dot is a wildcard and the digits may be missing, as checkpoints have
// always been recognised.
const QString checkpointNamePattern = QStringLiteral("^Database.tomelydb-[0-9]*$");

QString appending(const QString& base, const QString& component)
{
    // An empty base stays empty. Joined blindly, an unset library folder would turn into a path
    // directly under the file system's root.
    if (base.isEmpty())
        return {};
    return base.endsWith(QLatin1Char('/')) ? base + component : base + QLatin1Char('/') + component;
}

// The names in a folder (hidden ones included), sorted so that answers do not
// depend on the order the file system lists them in.
bool listFolder(const QString& folder, QStringList* names, ZRError* error)
{
    names->clear();
    // An empty path is not passed to opendir, so errno would say nothing about it; the error below
    // reports ENOENT for that case instead.
    DIR* listing = folder.isEmpty() ? nullptr : ::opendir(QFile::encodeName(folder).constData());
    if (!listing) {
        zrSetError(error,
            zr::detail::posixError(
                folder.isEmpty() ? ENOENT : errno, QStringLiteral("Could not list the folder “%1”").arg(folder)));
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names->append(name);
    }
    ::closedir(listing);
    names->sort();
    return true;
}

// The integer at the start of a text as the platform's text-to-integer
// conversion reads it: blanks, an optional sign, then digits (0 without any);
// out-of-range values stop at the nearest limit.
std::int64_t leadingInteger(const QString& text)
{
    qsizetype index = 0;
    while (index < text.size() && text.at(index).isSpace())
        ++index;
    bool negative = false;
    if (index < text.size() && (text.at(index) == QLatin1Char('-') || text.at(index) == QLatin1Char('+'))) {
        negative = text.at(index) == QLatin1Char('-');
        ++index;
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    bool overflow = false;
    for (; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            break;
        const int digit = character.unicode() - '0';
        // Tests before multiplying, because signed overflow is undefined. The limit is
        // 9223372036854775807: after 922337203685477580, a digit 7 still fits exactly, while for a
        // digit 8 the bound drops to 922337203685477579 and the overflow is noticed. Later digits
        // are then skipped.
        if (!overflow && value > (limit - digit) / 10)
            overflow = true;
        if (!overflow)
            value = value * 10 + digit;
    }
    // The magnitude 9223372036854775808 counts as overflow too, yet with a minus sign the answer
    // is still exact, since it is the smallest 64-bit value.
    if (overflow)
        return negative ? std::numeric_limits<std::int64_t>::min() : limit;
    return negative ? -value : value;
}

// The number a checkpoint sorts by: what remains once the (case-sensitive)
// prefix is removed.
std::int64_t checkpointNumber(const QString& name)
{
    // A name that matched in another letter case keeps its prefix here, so it starts with a letter
    // and sorts as 0, below every positive time stamp.
    return leadingInteger(QString(name).remove(checkpointPrefix));
}

bool isCheckpointName(const QString& name)
{
    // SQLite keeps its write-ahead log and shared-memory files beside a database under these
    // endings; they cannot be opened as databases themselves.
    if (name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")))
        return false;
    return ZRRegex::cached(checkpointNamePattern, ZRRegex::CaseInsensitive).isMatchedBy(name);
}

// Moves the extracted checkpoint into place. Within one file system a rename;
// across file systems a copy that appears under its name only when complete,
// so nobody takes a half-written file for the newest checkpoint.
bool moveCheckpoint(const QString& source, const QString& destination, ZRError* error)
{
    // rename would silently replace an existing file, so the destination must be free. The link
    // test is needed as well because exists() follows links and answers false for one whose target
    // is gone.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        zrSetError(error,
            zr::detail::posixError(EEXIST, QStringLiteral("Could not move “%1” to “%2”").arg(source, destination)));
        return false;
    }
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    // Saved at once, since building the message below may make calls that change errno.
    const int errorNumber = errno;
    if (errorNumber != EXDEV) {
        zrSetError(error,
            zr::detail::posixError(
                errorNumber, QStringLiteral("Could not move “%1” to “%2”").arg(source, destination)));
        return false;
    }
    return zr::copyOrOverwriteItemAtPath(source, destination, error);
}

bool removeItem(const QString& path, ZRError* error)
{
    // A link to a folder is unlinked like a file; following it would delete the contents of a
    // folder that lies elsewhere.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return true;
        // removeRecursively tells success or failure but no cause, so EACCES here is a fixed code
        // and not the system's own answer.
        zrSetError(error, zr::detail::posixError(EACCES, QStringLiteral("Could not remove the folder “%1”").arg(path)));
        return false;
    }
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    zrSetError(error, zr::detail::posixError(errno, QStringLiteral("Could not remove “%1”").arg(path)));
    return false;
}

// The newest sync session and the ones before it.
QString syncSessions(QList<QUrl>* earlier, ZRError* error)
{
    const QUrl folder = QUrl::fromLocalFile(ZRLibraryCheckpoints::syncSessionDirectory());
    return zr::lastModifiedFileURLUnderDirectoryAtURL(folder, {}, false, true, nullptr, earlier, error).toLocalFile();
}

} // namespace

std::int64_t ZRLibraryCheckpoints::timestampForDatabaseNamed(const QString& pathOrName)
{
    const QString name = QFileInfo(pathOrName).fileName();
    if (!name.startsWith(checkpointPrefix))
        return noTimestamp;
    const QString remainder = QString(name).remove(checkpointPrefix);
    if (remainder.isEmpty())
        return noTimestamp;
    // Text after the digits is ignored. A number beyond the 64-bit range stops at the maximum,
    // which is the same value as noTimestamp, so such a name counts as having no time stamp.
    return leadingInteger(remainder);
}

QString ZRLibraryCheckpoints::newestCheckpointDatabaseFromLibrary(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return {};
    QStringList names;
    ZRError error;
    if (!listFolder(folder, &names, &error)) {
        ZRLogError(QStringLiteral("Failed to get file listing at %1 with error %2\n")
                       .arg(folder, error.localizedDescription()));
        return {};
    }
    QStringList checkpoints;
    for (const QString& name : std::as_const(names)) {
        if (isCheckpointName(name))
            checkpoints.append(name);
    }
    if (checkpoints.isEmpty())
        return {};
    // Numbers are compared, not text: 9 sorts before 10, although as text \"-9\" would come last.
    // Equal numbers keep the name order from listFolder, so of \"-07\" and \"-7\" the latter is
    // taken.
    std::stable_sort(checkpoints.begin(), checkpoints.end(),
        [](const QString& a, const QString& b) { return checkpointNumber(a) < checkpointNumber(b); });
    return appending(folder, checkpoints.last());
}

QString ZRLibraryCheckpoints::databasePathAtLibraryPath(const QString& libraryFolder, ZRError* error)
{
    if (libraryFolder.isEmpty())
        return {};
    const QString checkpoints = appending(libraryFolder, ZRCheckpointsDirectoryName);
    // Looked up before anything is extracted, so that it can be answered directly when the newest
    // archive has been unpacked already.
    const QString newest = newestCheckpointDatabaseFromLibrary(checkpoints);

    // An existing folder is the normal case and not an error. mkdir makes one level only, so the
    // library folder itself has to exist.
    if (::mkdir(QFile::encodeName(checkpoints).constData(), 0777) != 0 && errno != EEXIST) {
        zrSetError(
            error, zr::detail::posixError(errno, QStringLiteral("Could not create the folder “%1”").arg(checkpoints)));
        return {};
    }

    const QString compressed
        = newestCheckpointDatabaseFromLibrary(appending(libraryFolder, ZRCompressedCheckpointsDirectoryName));
    if (!compressed.isEmpty()) {
        QStringList present;
        ZRError listingError;
        if (!listFolder(checkpoints, &present, &listingError)) {
            zrSetError(error, listingError);
            return {};
        }
        const QString name = QFileInfo(compressed).fileName();
        // The test is by name, not by age. With checkpoints 5 and 9 and newest archive 5, the
        // answer is 9 at once; with only checkpoint 9, archive 5 is extracted and the second
        // lookup below still answers 9.
        if (present.contains(name))
            return newest;

        const QString temporary = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("Checkpoint-decompression"));
        if (temporary.isEmpty()) {
            zrSetError(error,
                zr::detail::posixError(EIO, QStringLiteral("Could not make a folder to extract “%1”").arg(compressed)));
            return {};
        }
        ZRError extractionError;
        if (!ZRZIPArchive::decompressFile(compressed, temporary, &extractionError)) {
            zrSetError(error, extractionError);
            QDir(temporary).removeRecursively();
            return {};
        }
        ZRError moveError;
        // The archive's member carries the archive's own name, so one name serves for both ends of
        // the move. The temporary folder is removed before the result is looked at, which also
        // clears whatever a copy or a failed move left there.
        const bool moved = moveCheckpoint(appending(temporary, name), appending(checkpoints, name), &moveError);
        QDir(temporary).removeRecursively();
        if (!moved) {
            zrSetError(error, moveError);
            return {};
        }
    }

    // The folder is read again because the checkpoint just moved in may now be the newest.
    const QString checkpoint = newestCheckpointDatabaseFromLibrary(checkpoints);
    if (!checkpoint.isEmpty())
        return checkpoint;
    const QString plainDatabase = appending(libraryFolder, ZRDBFilename);
    if (QFileInfo::exists(plainDatabase))
        return plainDatabase;

    const QString text
        = QStringLiteral("No database or checkpoints files found in library at path %1").arg(libraryFolder);
    // The text goes to one place: to the caller who passed an error, otherwise to the log, so that
    // the failure does not pass unnoticed.
    if (error)
        *error = ZRError(ZRLibraryManagerErrorDomain, ZRLibraryManagerErrorNoDatabase, text);
    else
        ZRLogError(text);
    return {};
}

QString ZRLibraryCheckpoints::currentSharedLibraryDBPath()
{
    return databasePathAtLibraryPath(ZRLibraryLocations::sharedLibraryDBDirectory());
}

QString ZRLibraryCheckpoints::checkpointsDirectory()
{
    return appending(ZRLibraryLocations::sharedLibraryDBDirectory(), ZRCheckpointsDirectoryName);
}

QString ZRLibraryCheckpoints::compressedCheckpointsDirectory()
{
    return appending(ZRLibraryLocations::sharedLibraryDBDirectory(), ZRCompressedCheckpointsDirectoryName);
}

QString ZRLibraryCheckpoints::latestCompressedCheckpoint()
{
    const QString folder = compressedCheckpointsDirectory();
    QStringList names;
    ZRError error;
    if (!listFolder(folder, &names, &error)) {
        ZRLogError(QStringLiteral("Problem listing directory %1 to find latest compressed checkpoint: %2")
                       .arg(folder, error.debugDescription()));
        return {};
    }
    std::int64_t latest = 0;
    QString kept;
    for (const QString& name : std::as_const(names)) {
        const std::int64_t timestamp = timestampForDatabaseNamed(name);
        // noTimestamp is the largest possible value and would win every comparison below, so names
        // without a stamp have to be left out first.
        if (timestamp == noTimestamp)
            continue;
        if (timestamp > latest) {
            latest = timestamp;
            kept = name;
        }
    }
    return kept.isEmpty() ? QString() : appending(folder, kept);
}

QString ZRLibraryCheckpoints::syncSessionDirectory()
{
    return appending(ZRLibraryLocations::applicationSupportTomelyRootDirectory(), ZRSyncSessionDirectoryName);
}

QString ZRLibraryCheckpoints::latestSyncSessionPath()
{
    // Neither the earlier sessions nor an error are asked for, so an unreadable folder and an
    // empty one look the same to the caller.
    return syncSessions(nullptr, nullptr);
}

bool ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(bool removingLatest, ZRError* error)
{
    QList<QUrl> earlier;
    ZRError queryError;
    const QString newest = syncSessions(&earlier, &queryError);
    if (!queryError.isNull()) {
        zrSetError(error, queryError);
        return false;
    }
    // With sessions A, B and C, C being newest, A and B go and C stays even when removingLatest is
    // set. A further call then finds C alone and removes it if removingLatest is set.
    if (!earlier.isEmpty()) {
        for (const QUrl& entry : std::as_const(earlier)) {
            if (!removeItem(entry.toLocalFile(), error))
                return false;
        }
        return true;
    }
    // An empty folder has nothing to remove.
    if (removingLatest && !newest.isEmpty())
        return removeItem(newest, error);
    return true;
}
