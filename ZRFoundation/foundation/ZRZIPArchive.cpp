/*
 * Extracts a ZIP archive through minizip so that a refused archive leaves the destination's
 * existing items as they were. The whole entry list is read and judged first: names, encryption,
 * link targets and declared sizes. Only then are the entries written, into a temporary folder
 * inside the destination, where links are resolved on disk. The result is compared with what the
 * destination already holds and finally renamed into place. A check without extraction runs the
 * same first stage and stops there. Failures travel as a false return, with the details put into
 * the caller's error object.
 */
#include "ZRFoundation/foundation/ZRZIPArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned long unixHost = 3;
constexpr unsigned long msdosFolderAttribute = 0x10;
constexpr unsigned long encryptedFlag = 0x1;
// In bytes. ZIP stores a link's target as the entry's data, so this bounds what is read into
// memory for it.
constexpr qint64 longestLinkTarget = 4096;

// Closes the minizip handle on every way out; unique_ptr calls it only for a handle that is not
// null.
struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(static_cast<unzFile>(archive)); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

enum class EntryKind { File, Folder, Link };

// Filled while the entry list is read and used again for extraction, so names are judged once and
// the same result is written. linkTarget is set for links only; position lets extraction return to
// the entry without searching by name.
struct Entry {
    QString name; // as stored
    QString relative; // cleaned path below the destination
    EntryKind kind = EntryKind::File;
    QString linkTarget;
    unz64_file_pos position{};
};

ZRError zipError(ZRZIPArchiveErrorCode code, const QString& description)
{
    return ZRError(ZRZIPArchiveErrorDomain, code, description);
}

// The POSIX calls and unzOpen64 take bytes, not a QString. Callers pass constData() of the
// temporary result straight into the call, as the bytes live only until the end of that
// expression.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The entry name as a path below the destination, or a null string when it
// could land anywhere else: an absolute name (also in the DOS forms "\x" and
// "C:x") or a ".." component (also between backslashes, which some archivers
// write as separators).
QString safeRelativePath(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter()))
        return {};
    // Splitting on both separators finds mixed forms: "a/b\../c" gives the pieces "a/b" and
    // "../c", and the second is refused. Components are compared whole, so "a..b" passes.
    const QStringList backslashParts = name.split(QLatin1Char('\\'));
    for (const QString& piece : backslashParts) {
        if (piece.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return {};
    }
    QStringList parts;
    // Drops empty and "." components, so "./a//b/" becomes "a/b". A backslash is not a separator
    // here: "a\b" stays one component.
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

// Whether a link stored at `relative` with `target` stays inside the tree,
// judged on the text alone (the extracted tree is checked again on disk).
bool linkStaysInside(const QString& relative, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // A target is resolved from the folder holding the link, hence the last component goes. For
    // "a/b/link" the walk starts at a, b: the target "../../c" ends at "c" and passes, while
    // "../../../c" finds the list empty at the third ".." and fails.
    QStringList location = relative.split(QLatin1Char('/'));
    location.removeLast();
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (location.isEmpty())
                return false;
            location.removeLast();
        } else if (part != QLatin1String(".")) {
            location.append(part);
        }
    }
    return true;
}

// The high byte of the version field names the system that made the entry: 0x031E gives 3. Only
// then do the upper bits of the external attributes hold a Unix mode.
bool isUnixMode(const unz_file_info64& info)
{
    return (info.version >> 8) == unixHost;
}

// One pass over one archive. The calls must come in the order open, readEntries, extractInto, each
// only after the one before returned true. Each failing step sets the error before it returns
// false, so callers just pass the false on.
class Extraction {
public:
    Extraction(QString zipPath, ZRError* error)
        : m_zipPath(std::move(zipPath))
        , m_error(error)
    { }

    bool open()
    {
        m_archive.reset(unzOpen64(encoded(m_zipPath).constData()));
        if (!m_archive)
            return fail(ZRZIPArchiveErrorCannotOpenArchive,
                QStringLiteral("Could not open “%1” as a ZIP archive").arg(m_zipPath));
        return true;
    }

    // Reads and checks every entry name, and the sizes the entries declare,
    // before anything is written. minizip stops each entry at its declared
    // size, so the declared sizes bound what extraction writes.
    bool readEntries(const ZRZIPExtractionLimits& limits)
    {
        const qint64 archiveSize = QFileInfo(m_zipPath).size();
        // The smaller of the fixed limit and archive size times ratio: 1,000 bytes at ratio 100
        // allow 100,000. Dividing first shows whether the product would overflow, in which case
        // the fixed limit decides; the 1 keeps a ratio of 0 from dividing by zero.
        const qint64 allowed = std::min(limits.maximumTotalSize,
            archiveSize > std::numeric_limits<qint64>::max() / std::max<qint64>(limits.maximumRatio, 1)
                ? std::numeric_limits<qint64>::max()
                : archiveSize * limits.maximumRatio);
        quint64 total = 0;
        int status = unzGoToFirstFile(archive());
        while (status == UNZ_OK) {
            Entry entry;
            unz_file_info64 info{};
            if (!currentEntry(&entry, &info) || !currentPosition(&entry))
                return false;
            // Tested before a link's target is read, because entries are opened without a password
            // and an encrypted target would be meaningless.
            if (info.flag & encryptedFlag)
                return fail(ZRZIPArchiveErrorUnsupportedEntry,
                    QStringLiteral("The entry “%1” of “%2” is encrypted").arg(entry.name, m_zipPath));
            if (entry.kind == EntryKind::Link) {
                QByteArray target;
                // The target is needed now, since a link that leaves the tree must refuse the
                // archive before anything is written.
                if (!readCurrentData(entry, &target, nullptr))
                    return false;
                entry.linkTarget = QFile::decodeName(target);
                if (!linkStaysInside(entry.relative, entry.linkTarget))
                    return unsafeLink(entry);
            }
            if (entry.kind == EntryKind::File) {
                // Declared sizes are unsigned 64-bit values from the archive. Capping each one,
                // and testing the total after each addition, keeps the sum from wrapping round to
                // a small number that would pass.
                total += std::min<quint64>(info.uncompressed_size, quint64(std::numeric_limits<qint64>::max()));
                if (total > quint64(allowed))
                    return tooLarge(allowed, archiveSize, limits);
            }
            if (!entry.relative.isEmpty())
                m_entries.push_back(std::move(entry));
            status = unzGoToNextFile(archive());
        }
        // The loop also ends when minizip fails to read the next entry; only the end-of-list
        // status means that all entries were seen.
        if (status != UNZ_END_OF_LIST_OF_FILE)
            return fail(ZRZIPArchiveErrorDamagedArchive,
                QStringLiteral("The list of entries of “%1” is damaged").arg(m_zipPath));
        return true;
    }

    bool extractInto(const QString& root)
    {
        // Links are made last so that no file is ever written through one.
        for (const Entry& entry : m_entries) {
            unz64_file_pos position = entry.position;
            if (unzGoToFilePos64(archive(), &position) != UNZ_OK)
                return fail(ZRZIPArchiveErrorDamagedArchive,
                    QStringLiteral("The entry “%1” of “%2” cannot be read").arg(entry.name, m_zipPath));
            // cannotWrite reads errno, so a value left by earlier work must not be reported as
            // this entry's reason.
            errno = 0;
            const QString path = root + QLatin1Char('/') + entry.relative;
            if (entry.kind == EntryKind::Folder) {
                if (!QDir().mkpath(path))
                    return cannotWrite(entry);
            } else if (entry.kind == EntryKind::File) {
                // An archive may list a file without listing its folders, or list them later, so
                // the parent is made here. mkpath accepts a folder that already exists.
                if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                    return cannotWrite(entry);
                QFile file(path);
                // When a name occurs twice, the later file entry replaces the earlier one.
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return cannotWrite(entry);
                if (!readCurrentData(entry, nullptr, &file))
                    return false;
                // QFile buffers its writes, so a full disk may show only here; leaving it to the
                // destructor would lose the failure.
                if (!file.flush())
                    return cannotWrite(entry);
            }
        }
        for (const Entry& entry : m_entries) {
            if (entry.kind != EntryKind::Link)
                continue;
            const QString path = root + QLatin1Char('/') + entry.relative;
            // symlink never replaces an existing item, so a link whose name is already taken ends
            // the extraction with an error.
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || QFileInfo::exists(path)
                || ::symlink(encoded(entry.linkTarget).constData(), encoded(path).constData()) != 0)
                return cannotWrite(entry);
        }
        // The text check cannot see links that lead through other links; the
        // extracted tree can.
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        for (const Entry& entry : m_entries) {
            if (entry.kind != EntryKind::Link)
                continue;
            // canonicalFilePath follows every link and is empty when the target does not exist, so
            // a dangling link is refused as well.
            const QString resolved = QFileInfo(root + QLatin1Char('/') + entry.relative).canonicalFilePath();
            // The added slashes make the comparison stop at a whole component: with the root
            // "/d/x", "/d/xy" does not match, while a link to the root itself does.
            if (resolved.isEmpty() || !(resolved + QLatin1Char('/')).startsWith(canonicalRoot + QLatin1Char('/')))
                return unsafeLink(entry);
        }
        return true;
    }

    bool fail(ZRZIPArchiveErrorCode code, const QString& description)
    {
        zrSetError(m_error, zipError(code, description));
        return false;
    }

private:
    unzFile archive() const { return static_cast<unzFile>(m_archive.get()); }

    // Works on the entry minizip currently stands at, and fails when its name has no acceptable
    // relative path.
    bool currentEntry(Entry* entry, unz_file_info64* info)
    {
        char name[65536]; // names are at most 65535 bytes long
        if (unzGetCurrentFileInfo64(archive(), info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(
                ZRZIPArchiveErrorDamagedArchive, QStringLiteral("An entry of “%1” cannot be read").arg(m_zipPath));
        entry->name = QString::fromUtf8(name, qsizetype(std::min<uLong>(info->size_filename, sizeof(name) - 1)));
        // The Unix mode sits in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, a symbolic link. For
        // other systems it is 0, so their entries never become links.
        const unsigned long mode = isUnixMode(*info) ? (info->external_fa >> 16) & 0xFFFF : 0;
        // A trailing slash makes a folder whatever the attributes say. Unix kinds other than
        // folder and link, such as devices, end up as plain files.
        if (entry->name.endsWith(QLatin1Char('/')) || S_ISDIR(mode)
            || (!isUnixMode(*info) && (info->external_fa & msdosFolderAttribute)))
            entry->kind = EntryKind::Folder;
        else if (S_ISLNK(mode))
            entry->kind = EntryKind::Link;
        else
            entry->kind = EntryKind::File;
        entry->relative = safeRelativePath(entry->name);
        if (entry->relative.isNull())
            return fail(ZRZIPArchiveErrorUnsafeEntry,
                QStringLiteral("The entry “%1” of “%2” would be written outside the destination folder")
                    .arg(entry->name, m_zipPath));
        return true;
    }

    bool currentPosition(Entry* entry)
    {
        if (unzGetFilePos64(archive(), &entry->position) != UNZ_OK)
            return fail(ZRZIPArchiveErrorDamagedArchive,
                QStringLiteral("The entry “%1” of “%2” cannot be found").arg(entry->name, m_zipPath));
        return true;
    }

    // Reads the current entry into `data` or `file`, checking its checksum.
    bool readCurrentData(const Entry& entry, QByteArray* data, QFile* file)
    {
        auto damaged = [&] {
            return fail(ZRZIPArchiveErrorDamagedArchive,
                QStringLiteral("The entry “%1” of “%2” is damaged").arg(entry.name, m_zipPath));
        };
        if (unzOpenCurrentFile(archive()) != UNZ_OK)
            return damaged();
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        char* const buffer = chunk.data();
        bool ok = true;
        for (;;) {
            // A negative count is a read or decompression error, 0 the end of the entry.
            const int count = unzReadCurrentFile(archive(), buffer, unsigned(chunk.size()));
            if (count < 0) {
                ok = false;
                break;
            }
            if (count == 0)
                break;
            if (data) {
                data->append(buffer, count);
                // Only link targets are collected in memory; one of 4,097 bytes or more counts as
                // damaged.
                if (data->size() > longestLinkTarget) {
                    ok = false;
                    break;
                }
            }
            if (file && file->write(buffer, count) != count) {
                unzCloseCurrentFile(archive());
                return cannotWrite(entry);
            }
        }
        // Closing reports a checksum mismatch once the whole entry was read.
        if (unzCloseCurrentFile(archive()) != UNZ_OK || !ok)
            return damaged();
        return true;
    }

    bool cannotWrite(const Entry& entry)
    {
        // Saved at once, because building the message below may itself change errno.
        const int errorNumber = errno;
        ZRError error = zipError(ZRZIPArchiveErrorCannotWrite,
            QStringLiteral("Could not extract the entry “%1” of “%2”").arg(entry.name, m_zipPath));
        if (errorNumber != 0)
            error.setFailureReason(QString::fromLocal8Bit(std::strerror(errorNumber)));
        zrSetError(m_error, error);
        return false;
    }

    bool tooLarge(qint64 allowed, qint64 archiveSize, const ZRZIPExtractionLimits& limits)
    {
        ZRError error = zipError(ZRZIPArchiveErrorTooLarge,
            QStringLiteral("The entries of “%1” would extract to more than %2 bytes").arg(m_zipPath).arg(allowed));
        // Names the limit that decided; when both come to the same number, the fixed one is named.
        error.setFailureReason(allowed == limits.maximumTotalSize
                ? QStringLiteral("At most %1 bytes are extracted from one archive.").arg(limits.maximumTotalSize)
                : QStringLiteral("At most %1 bytes are extracted per byte of the archive, which holds %2 bytes.")
                      .arg(limits.maximumRatio)
                      .arg(archiveSize));
        zrSetError(m_error, error);
        return false;
    }

    bool unsafeLink(const Entry& entry)
    {
        return fail(ZRZIPArchiveErrorUnsafeEntry,
            QStringLiteral("The entry “%1” of “%2” is a symbolic link to “%3”, outside the extracted files")
                .arg(entry.name, m_zipPath, entry.linkTarget));
    }

    QString m_zipPath;
    // Belongs to the caller and must outlive this object.
    ZRError* m_error;
    Archive m_archive;
    std::vector<Entry> m_entries;
};

// lstat looks at the item itself: a link to a folder is not a folder here, and a dangling link
// still exists. This keeps the merge from descending through links.
bool isFolderNoFollow(const QString& path, bool* exists)
{
    struct stat info { };
    *exists = ::lstat(encoded(path).constData(), &info) == 0;
    return *exists && S_ISDIR(info.st_mode);
}

// Hidden brings in dot files and System brings in dangling links; an item not listed would miss
// the merge and be deleted with the staging folder.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The first extracted item whose kind differs from the item already at its
// place (a folder against a file or a link), which would stop the merge half
// way; empty when there is none.
QString firstConflict(const QString& staged, const QString& destination, const QString& prefix)
{
    for (const QString& name : entriesOf(staged)) {
        bool destinationExists = false;
        bool stagedExists = false;
        const bool destinationIsFolder = isFolderNoFollow(destination + QLatin1Char('/') + name, &destinationExists);
        const bool stagedIsFolder = isFolderNoFollow(staged + QLatin1Char('/') + name, &stagedExists);
        if (!destinationExists)
            continue;
        // A file against a link is no conflict, since rename replaces either. A folder against a
        // link to a folder is one.
        if (destinationIsFolder != stagedIsFolder)
            return prefix + name;
        if (stagedIsFolder) {
            const QString conflict = firstConflict(staged + QLatin1Char('/') + name,
                destination + QLatin1Char('/') + name, prefix + name + QLatin1Char('/'));
            if (!conflict.isEmpty())
                return conflict;
        }
    }
    return {};
}

// Merges folders present on both sides and renames everything else. A folder missing from the
// destination moves whole in one rename, and an existing file of the same name is replaced. Run
// firstConflict before this.
bool moveInto(const QString& staged, const QString& destination, QString* failedName)
{
    for (const QString& name : entriesOf(staged)) {
        const QString from = staged + QLatin1Char('/') + name;
        const QString to = destination + QLatin1Char('/') + name;
        bool destinationExists = false;
        bool stagedExists = false;
        const bool bothFolders = isFolderNoFollow(to, &destinationExists) && isFolderNoFollow(from, &stagedExists);
        if (bothFolders) {
            if (!moveInto(from, to, failedName))
                return false;
        } else if (::rename(encoded(from).constData(), encoded(to).constData()) != 0) {
            *failedName = to;
            return false;
        }
    }
    return true;
}

} // namespace

// Writes nothing to disk. File contents are not read, so a wrong checksum inside a file shows up
// only on extraction.
bool ZRZIPArchive::checkFile(const QString& zipPath, ZRError* error, const ZRZIPExtractionLimits& limits)
{
    if (zipPath.isEmpty()) {
        zrSetError(error, zipError(ZRZIPArchiveErrorMissingArgument, QStringLiteral("No ZIP archive was given to check")));
        return false;
    }
    Extraction extraction(zipPath, error);
    return extraction.open() && extraction.readEntries(limits);
}

bool ZRZIPArchive::decompressFile(
    const QString& zipPath, const QString& folder, ZRError* error, const ZRZIPExtractionLimits& limits)
{
    if (zipPath.isEmpty() || folder.isEmpty()) {
        zrSetError(error,
            zipError(ZRZIPArchiveErrorMissingArgument,
                zipPath.isEmpty() ? QStringLiteral("No ZIP archive was given to extract")
                                  : QStringLiteral("No folder was given to extract “%1” into").arg(zipPath)));
        return false;
    }
    Extraction extraction(zipPath, error);
    if (!extraction.open() || !extraction.readEntries(limits))
        return false;

    const QString destination = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo destinationInfo(destination);
    // Remembered because only a folder made by this call may be deleted on failure; one that was
    // there before keeps its contents.
    const bool createdDestination = !destinationInfo.exists();
    if (createdDestination ? !QDir().mkpath(destination) : !destinationInfo.isDir())
        return extraction.fail(ZRZIPArchiveErrorCannotWrite,
            QStringLiteral("Could not create the folder “%1” to extract “%2” into").arg(destination, zipPath));

    // Staging inside the destination normally keeps both on one file system, which rename needs.
    // mkdtemp overwrites the X characters in this array, so the real name is decoded only
    // afterwards.
    QByteArray stagingTemplate = encoded(destination + QStringLiteral("/.tomely-unzip-XXXXXX"));
    if (!::mkdtemp(stagingTemplate.data())) {
        if (createdDestination)
            QDir(destination).removeRecursively();
        return extraction.fail(
            ZRZIPArchiveErrorCannotWrite, QStringLiteral("Could not write into the folder “%1”").arg(destination));
    }
    const QString staging = QFile::decodeName(stagingTemplate);

    bool ok = extraction.extractInto(staging);
    if (ok) {
        const QString conflict = firstConflict(staging, destination, QString());
        if (!conflict.isEmpty()) {
            ok = extraction.fail(ZRZIPArchiveErrorCannotMoveIntoPlace,
                QStringLiteral("Could not extract “%1” of “%2”: another kind of item of that name is in "
                               "the folder “%3”")
                    .arg(conflict, zipPath, destination));
        }
    }
    if (ok) {
        QString failedName;
        if (!moveInto(staging, destination, &failedName)) {
            ok = extraction.fail(ZRZIPArchiveErrorCannotMoveIntoPlace,
                QStringLiteral("Could not move “%1” into place while extracting “%2”").arg(failedName, zipPath));
        }
    }
    // Runs on success too, when only the folders merged into existing ones are left in staging.
    QDir(staging).removeRecursively();
    if (!ok && createdDestination)
        QDir(destination).removeRecursively();
    return ok;
}
