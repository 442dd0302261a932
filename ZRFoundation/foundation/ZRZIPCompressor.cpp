/*
 * Packs one file or a whole folder tree into a ZIP archive. The source is first turned into a list
 * of pairs, the path to read and the name to store; a writer around the minizip handle then
 * streams each one, deflated, into a temporary file next to the target. Only after the archive's
 * directory has been written and the handle closed is the temporary file renamed over the target.
 * Each failing step fills the caller's error and returns false, and the destructors then close the
 * handle and remove the temporary file.
 */
#include "ZRFoundation/foundation/ZRZIPCompressor.h"

#include "platform/core/ZRLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

constexpr unsigned long zipCompressorUnixHost = 3;
constexpr unsigned long zipSpecificationVersion = 20;
// Marks an entry name as UTF-8. It is set only for names with a byte of 0x80 or above, since plain
// ASCII reads the same either way.
constexpr unsigned long utf8NamesFlag = 0x800;
// The classic 32-bit size fields reserve this value as the sign that the real size is in a ZIP64
// record, so a file of exactly this size needs ZIP64 too.
constexpr quint64 zip64Threshold = 0xFFFFFFFFull;

struct Member {
    QString path;
    QString name;
};

ZRError compressorError(ZRZIPCompressorErrorCode code, const QString& description)
{
    return ZRError(ZRZIPCompressorErrorDomain, code, description);
}

// Regular files under `folder`, links followed, each canonical folder visited
// once so that a link to a folder above cannot make the walk endless.
void collectMembers(const QString& folder, const QString& prefix, QSet<QString>* visited, QList<Member>* members)
{
    // The set covers the whole walk, not just the folders above. A folder reached by two links is
    // therefore stored once, under the name met first. The canonical path is empty when the folder
    // no longer exists.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited->contains(canonical))
        return;
    visited->insert(canonical);
    // Sorting by name makes the entry order repeatable. The System filter also brings in broken
    // links and special files, which then get the warning below instead of vanishing silently.
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path); // follows links
        if (info.isDir())
            collectMembers(path, prefix + name + QLatin1Char('/'), visited, members);
        else if (info.isFile())
            members->append({path, prefix + name});
        else
            ZRLogWarning(QStringLiteral("Not adding %1 to the archive: it is not a regular file").arg(path));
    }
}

// ZIP dates carry no time zone, so local time is used. The month stays counted from 0 as minizip
// expects, while the year is made full: 124 becomes 2024. If the conversion fails, the date stays
// all zero.
tm_zip zipDate(const struct stat& info)
{
    tm_zip date{};
    struct tm local { };
    const time_t modified = info.st_mtim.tv_sec;
    if (localtime_r(&modified, &local)) {
        date.tm_sec = uInt(local.tm_sec);
        date.tm_min = uInt(local.tm_min);
        date.tm_hour = uInt(local.tm_hour);
        date.tm_mday = uInt(local.tm_mday);
        date.tm_mon = uInt(local.tm_mon);
        date.tm_year = uInt(local.tm_year + 1900);
    }
    return date;
}

// Must be used in the order open, add for each member, close. m_zip is non-null exactly while an
// archive is open, and m_error belongs to the caller and must outlive the writer.
class Writer {
public:
    Writer(const QString& zipPath, ZRError* error)
        : m_zipPath(zipPath)
        , m_error(error)
    { }
    ~Writer()
    {
        // Reached with an open handle only when the caller gave up after a failed add; the result
        // is ignored because the error is already set.
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool open(const QString& temporaryPath)
    {
        m_zip = zipOpen64(QFile::encodeName(temporaryPath).constData(), APPEND_STATUS_CREATE);
        return m_zip || cannotWrite(QString());
    }

    bool add(const Member& member)
    {
        QFile file(member.path);
        struct stat info { };
        if (::stat(QFile::encodeName(member.path).constData(), &info) != 0 || !file.open(QIODevice::ReadOnly)) {
            zrSetError(m_error,
                compressorError(ZRZIPCompressorErrorCannotRead,
                    QStringLiteral("Could not read “%1” to add it to “%2”").arg(member.path, m_zipPath)));
            return false;
        }
        zip_fileinfo fileInfo{};
        fileInfo.tmz_date = zipDate(info);
        // The Unix mode goes in the upper half: 0100644 is 0x81A4 and is stored as 0x81A40000.
        // Since stat follows links, it is the mode of the linked file.
        fileInfo.external_fa = (uLong(info.st_mode) & 0xFFFF) << 16;
        const QByteArray name = member.name.toUtf8();
        bool ascii = true;
        for (const char c : name)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        // The choice has to be made before any data is written, because the entry's local header
        // precedes the data.
        const int zip64 = quint64(info.st_size) >= zip64Threshold ? 1 : 0;
        // The negative window size asks zlib for raw deflate data without its own header, as ZIP
        // entries require. The version field combines to (3 << 8) | 20, or 0x314.
        if (zipOpenNewFileInZip4_64(m_zip, name.constData(), &fileInfo, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                (zipCompressorUnixHost << 8) | zipSpecificationVersion, ascii ? 0 : utf8NamesFlag, zip64)
            != ZIP_OK)
            return cannotWrite(member.name);

        QByteArray chunk(1 << 16, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const qint64 count = file.read(chunk.data(), chunk.size());
            if (count < 0) {
                zipCloseFileInZip(m_zip);
                zrSetError(m_error,
                    compressorError(ZRZIPCompressorErrorCannotRead,
                        QStringLiteral("Could not read “%1” to add it to “%2”").arg(member.path, m_zipPath)));
                return false;
            }
            if (count == 0)
                break;
            if (zipWriteInFileInZip(m_zip, chunk.constData(), unsigned(count)) != ZIP_OK) {
                ok = false;
                break;
            }
        }
        // The close stands first in the condition so that the entry is finished even after a
        // failed write.
        if (zipCloseFileInZip(m_zip) != ZIP_OK || !ok)
            return cannotWrite(member.name);
        return true;
    }

    bool close()
    {
        const int status = zipClose(m_zip, nullptr);
        // zipClose releases the handle even when it reports an error, so it is cleared at once to
        // keep the destructor from closing it again.
        m_zip = nullptr;
        return status == ZIP_OK || cannotWrite(QString());
    }

    // The result is always false, which lets callers write it after || or return it directly as
    // their own failure.
    bool cannotWrite(const QString& entry)
    {
        const QString description = entry.isEmpty()
            ? QStringLiteral("Could not write the ZIP archive “%1”").arg(m_zipPath)
            : QStringLiteral("Could not write the entry “%1” of the ZIP archive “%2”").arg(entry, m_zipPath);
        zrSetError(m_error, compressorError(ZRZIPCompressorErrorCannotWrite, description));
        return false;
    }

private:
    QString m_zipPath;
    ZRError* m_error;
    zipFile m_zip = nullptr;
};

} // namespace

bool ZRZIPCompressor::compressFileAtPath(const QString& path, const QString& zipPath, ZRError* error) const
{
    QElapsedTimer timer;
    timer.start();
    const QFileInfo source(path);
    if (path.isEmpty() || !source.exists()) {
        zrSetError(error,
            compressorError(ZRZIPCompressorErrorSourceNotFound,
                QStringLiteral("Compressing file failed because file could not be found at path %1").arg(path)));
        return false;
    }
    if (zipPath.isEmpty()) {
        zrSetError(error,
            compressorError(ZRZIPCompressorErrorCannotWrite,
                QStringLiteral("No path was given for the ZIP archive of %1").arg(path)));
        return false;
    }
    const QFileInfo target(zipPath);
    // A symbolic link at `zipPath` is no folder there, whatever it leads to:
    // the rename below replaces the link itself.
    if (target.isDir() && !target.isSymLink()) {
        zrSetError(error,
            compressorError(ZRZIPCompressorErrorTargetIsFolder,
                QStringLiteral("Cannot write the ZIP archive “%1”: a folder is there").arg(zipPath)));
        return false;
    }

    QList<Member> members;
    // The list is complete before the temporary file exists, so that file cannot end up in its own
    // archive when the target lies inside the source folder. A folder without files gives an empty
    // list and an archive with no entries.
    if (source.isDir()) {
        QSet<QString> visited;
        collectMembers(QDir::cleanPath(source.absoluteFilePath()), QString(), &visited, &members);
    } else {
        members.append({source.absoluteFilePath(), source.fileName()});
    }

    // Being in the target's own folder keeps both names on one file system, which rename needs.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.tomely-zip-XXXXXX"));
    if (!temporary.open()) {
        zrSetError(error,
            compressorError(ZRZIPCompressorErrorCannotWrite,
                QStringLiteral("Could not write the ZIP archive “%1”: %2").arg(zipPath, temporary.errorString())));
        return false;
    }
    // Closing keeps the file and its name; the writer opens it again by path. Until auto-removal
    // is switched off, each early return deletes it.
    temporary.close();
    {
        Writer writer(zipPath, error);
        if (!writer.open(temporary.fileName()))
            return false;
        for (const Member& member : members) {
            if (!writer.add(member))
                return false;
        }
        if (!writer.close())
            return false;
    }
    // A temporary file is private to its owner; an archive is not.
    temporary.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(temporary.fileName()).constData(),
            QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        // errno is saved first because building the message may change it.
        const int errorNumber = errno;
        ZRError failure = compressorError(
            ZRZIPCompressorErrorCannotWrite, QStringLiteral("Could not write the ZIP archive “%1”").arg(zipPath));
        failure.setFailureReason(QString::fromLocal8Bit(std::strerror(errorNumber)));
        zrSetError(error, failure);
        return false;
    }
    // The temporary name no longer belongs to this call after the rename, so the destructor must
    // not remove anything there.
    temporary.setAutoRemove(false);
    ZRLogInfo(QStringLiteral("Total compression time: %1").arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return true;
}
