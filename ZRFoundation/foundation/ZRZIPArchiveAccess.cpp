// ZRZIPArchive as a reader of single members.

#include "ZRFoundation/foundation/ZRZIPArchive.h"

#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The upper byte of an entry's version field names the system that made it. Only with this value
// is the upper half of external_fa read as Unix mode bits.
constexpr unsigned long zipArchiveAccessUnixHost = 3;
constexpr unsigned long zipArchiveAccessEncryptedFlag = 0x1;
constexpr qint64 chunkSize = 1 << 16;

// A shared_ptr built with a deleter runs it even for a null pointer, so a failed open also passes
// through here; unzClose answers a null handle with an error code.
struct zipArchiveAccessArchiveCloser {
    void operator()(void* archive) const { unzClose(static_cast<unzFile>(archive)); }
};

ZRError memberError(ZRZIPArchiveErrorCode code, const QString& description)
{
    return ZRError(ZRZIPArchiveErrorDomain, code, description);
}

} // namespace

ZRZIPArchive::ZRZIPArchive(const QString& zipPath, const ZRZIPExtractionLimits& limits)
    : m_path(zipPath)
    , m_limits(limits)
{ }

// Releasing m_archive closes the ZIP handle through its deleter. No lock is taken here, so no read
// may still be running on another thread.
ZRZIPArchive::~ZRZIPArchive() = default;

void ZRZIPArchive::close()
{
    // The flag is set before the lock is taken, so a read already waiting for the lock sees it
    // when it checks again and does not reopen the archive. A read in progress finishes first,
    // because it holds the lock that the reset needs.
    m_closed = true;
    const std::lock_guard lock(m_readLock);
    m_archive.reset();
    m_members.clear();
    m_memberOrder.clear();
}

QStringList ZRZIPArchive::fileNames(ZRError* error) const
{
    if (m_closed || m_path.isEmpty()) {
        if (error)
            *error = memberError(ZRZIPArchiveErrorMissingArgument, QStringLiteral("The archive is closed."));
        return {};
    }
    const std::lock_guard lock(m_readLock);
    if (!openForReading(error))
        return {};
    return m_memberOrder;
}

// Everything is gathered in locals and moved into the fields only after the whole list was walked.
// A failure therefore leaves m_archive null, and the next read tries again from the start.
bool ZRZIPArchive::openForReading(ZRError* error) const
{
    if (m_archive)
        return true;
    std::shared_ptr<void> archive(unzOpen64(QFile::encodeName(m_path).constData()), zipArchiveAccessArchiveCloser());
    if (!archive.get()) {
        if (error)
            *error = memberError(ZRZIPArchiveErrorCannotOpenArchive, QStringLiteral("The file %1 is not a readable ZIP archive.").arg(m_path));
        return false;
    }
    unzFile zip = static_cast<unzFile>(archive.get());
    QHash<QString, MemberPosition> members;
    QStringList order;
    QByteArray name(65536, Qt::Uninitialized); // names are at most 65535 bytes long
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        unz64_file_pos position{};
        // Leaving the loop here keeps status at UNZ_OK, which is not the end-of-list code, so the
        // check after the loop reports the list as damaged.
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK
            || unzGetFilePos64(zip, &position) != UNZ_OK)
            break;
        const QString key = QString::fromUtf8(name.constData(), qsizetype(std::min<uLong>(info.size_filename, uLong(name.size() - 1))));
        // A repeated name keeps the position of its first entry and is not listed again, so
        // m_members and m_memberOrder hold the same names.
        if (!members.contains(key)) {
            members.insert(key, MemberPosition{position.pos_in_zip_directory, position.num_of_file});
            order.append(key);
        }
        status = unzGoToNextFile(zip);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        if (error)
            *error = memberError(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The list of members of %1 is damaged.").arg(m_path));
        return false;
    }
    m_archive = std::move(archive);
    m_members = std::move(members);
    m_memberOrder = std::move(order);
    m_archiveSize = QFileInfo(m_path).size();
    return true;
}

// The checks run from cheap to costly: the path, the directory entry, the declared size, and only
// then the data. The sink may already have received bytes when a later chunk or the checksum
// fails, so callers must discard what they collected when this returns false.
bool ZRZIPArchive::readMember(const QString& memberPath, qint64 maximumSize,
    const std::function<bool(const char* bytes, qint64 size)>& sink, ZRError* error) const
{
    const auto failed = [error](ZRZIPArchiveErrorCode code, const QString& description) {
        if (error)
            *error = memberError(code, description);
        return false;
    };
    if (m_closed || m_path.isEmpty())
        return failed(ZRZIPArchiveErrorMissingArgument, QStringLiteral("The archive is closed."));
    if (!zr::isSafeArchiveMemberPath(memberPath))
        return failed(ZRZIPArchiveErrorUnsafeEntry,
            QStringLiteral("The archive member \"%1\" lies outside the archive %2.").arg(memberPath, m_path));
    // The handle has one current entry and one read position, so the lock is held until the last
    // byte is delivered. The mutex is not recursive: a sink must not call back into this reader.
    const std::lock_guard lock(m_readLock);
    if (m_closed)
        return failed(ZRZIPArchiveErrorMissingArgument, QStringLiteral("The archive is closed."));
    if (!openForReading(error))
        return false;
    unzFile zip = static_cast<unzFile>(m_archive.get());
    const auto found = m_members.constFind(memberPath);
    unz64_file_pos position{};
    // The recorded position lets minizip jump straight to the entry instead of searching the
    // directory by name for each read.
    if (found != m_members.constEnd())
        position = unz64_file_pos{found->directoryOffset, found->fileNumber};
    if (found == m_members.constEnd() || unzGoToFilePos64(zip, &position) != UNZ_OK)
        return failed(ZRZIPArchiveErrorEntryNotFound,
            QStringLiteral("The archive %1 has no member \"%2\".").arg(m_path, memberPath));
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 cannot be read.").arg(memberPath, m_path));
    if (info.flag & zipArchiveAccessEncryptedFlag)
        return failed(ZRZIPArchiveErrorUnsupportedEntry, QStringLiteral("The member \"%1\" of %2 is encrypted.").arg(memberPath, m_path));
    // For a Unix entry, external_fa 0xA1FF0000 gives mode 0xA1FF, a symbolic link. For other hosts
    // those bits have no such meaning, so mode stays 0 and the link test is false.
    const mode_t mode = (info.version >> 8) == zipArchiveAccessUnixHost ? mode_t(info.external_fa >> 16) : 0;
    if (S_ISLNK(mode) || memberPath.endsWith(QLatin1Char('/')))
        return failed(ZRZIPArchiveErrorUnsafeEntry,
            QStringLiteral("The member \"%1\" of %2 is not a plain file.").arg(memberPath, m_path));
    // The stored size is unsigned; one of 2^63 or more turns negative here and is caught by the
    // first test below. The ratio is a whole-number division, which cannot overflow as a product
    // could: with a 1,000-byte archive and a ratio of 1100, 1,100,999 bytes pass and 1,101,000 are
    // refused.
    const qint64 declared = qint64(info.uncompressed_size);
    // The declared size is judged before anything is inflated; the reading
    // below then never goes past it.
    if (declared < 0 || declared > m_limits.maximumTotalSize || declared > maximumSize
        || declared / qMax<qint64>(m_archiveSize, 1) > m_limits.maximumRatio)
        return failed(ZRZIPArchiveErrorTooLarge, QStringLiteral("The member \"%1\" of %2 is larger than allowed.").arg(memberPath, m_path));
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 cannot be read.").arg(memberPath, m_path));
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // Never asks for more than the member has left to declare, so data
        // that would inflate past its declared size is cut off there.
        const int wanted = int(std::min<qint64>(chunk.size(), declared - total + 1));
        // The request reaches one byte past the declared size, so it is never zero and a result of
        // 0 really means the end. A 10-byte member is asked for 11 bytes and yields 10, then is
        // asked for 1 and yields 0.
        const int read = unzReadCurrentFile(zip, chunk.data(), unsigned(wanted));
        if (read > 0)
            m_inflated += read;
        if (read < 0 || total + read > declared) {
            // The entry is closed on each early exit, so that the shared handle has no open entry
            // when the next member is read.
            unzCloseCurrentFile(zip);
            return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 is damaged.").arg(memberPath, m_path));
        }
        if (read == 0)
            break;
        total += read;
        if (!sink(chunk.constData(), read)) {
            unzCloseCurrentFile(zip);
            return failed(ZRZIPArchiveErrorCannotWrite, QStringLiteral("The member \"%1\" of %2 could not be written.").arg(memberPath, m_path));
        }
    }
    // minizip compares the CRC when the entry is closed, and only if all of its data was read. The
    // comparison of total catches data that ended early, for which the close alone would report no
    // error.
    if (unzCloseCurrentFile(zip) != UNZ_OK || total != declared)
        return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 fails its checksum.").arg(memberPath, m_path));
    return true;
}

QByteArray ZRZIPArchive::dataForFileAtPath(const QString& memberPath, ZRError* error) const
{
    return dataForFileAtPath(memberPath, m_limits.maximumTotalSize, error);
}

// An empty member also gives empty data, so callers that must tell it from a failure have to look
// at the error.
QByteArray ZRZIPArchive::dataForFileAtPath(const QString& memberPath, qint64 maximumSize, ZRError* error) const
{
    QByteArray data;
    const bool read = readMember(
        memberPath, maximumSize,
        [&data](const char* bytes, qint64 size) {
            // The bytes are copied because readMember reuses its chunk buffer for the next read.
            data.append(bytes, size);
            return true;
        },
        error);
    return read ? data : QByteArray();
}

// The read runs on the calling thread, and the completion is called before this returns.
void ZRZIPArchive::decompressFileFromZIPArchive(const QString& memberPath, const DataCompletion& completion)
{
    ZRError error;
    const QByteArray data = dataForFileAtPath(memberPath, &error);
    if (completion)
        completion(data, error);
}

bool ZRZIPArchive::writeMemberToNewFile(
    const QString& memberPath, const QString& destinationPath, ZRError* error, QString* md5)
{
    QFile file(destinationPath);
    // NewOnly makes the open fail when the file exists. Returning here, before the removal below
    // can be reached, is what leaves that file untouched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = memberError(ZRZIPArchiveErrorCannotWrite,
                QStringLiteral("The file %1 cannot be written: %2").arg(destinationPath, file.errorString()));
        return false;
    }
    std::optional<zr::MD5Stream> digest;
    if (md5)
        digest.emplace();
    bool copied = readMember(
        memberPath, m_limits.maximumTotalSize,
        [&file, &digest](const char* bytes, qint64 size) {
            if (digest)
                digest->add(bytes, std::size_t(size));
            return file.write(bytes, size) == size;
        },
        error);
    // QFile buffers writes, so a full disk may show only at the flush, after each write in the
    // sink reported success.
    if (copied && !file.flush()) {
        copied = false;
        if (error)
            *error = memberError(ZRZIPArchiveErrorCannotWrite, QStringLiteral("The file %1 could not be written.").arg(destinationPath));
    }
    file.close();
    if (!copied)
        file.remove();
    // The digest is handed out only for a complete, verified member; on failure the caller's
    // string is unchanged.
    if (copied && md5)
        *md5 = digest->hex();
    return copied;
}

bool ZRZIPArchive::decompressFileFromZIPArchive(const QString& memberPath, const QString& destinationPath, ZRError* error)
{
    if (!writeMemberToNewFile(memberPath, destinationPath, error))
        return false;
    // The bytes first, then the name in the folder.
    if (!zr::syncFilesAndFoldersToDisk({destinationPath})) {
        // Without its flush the file is not the durable copy this method promises, so it is
        // removed and a retry finds the name free.
        QFile::remove(destinationPath);
        if (error)
            *error = memberError(ZRZIPArchiveErrorCannotWrite,
                QStringLiteral("The file %1 could not be written to the disk.").arg(destinationPath));
        return false;
    }
    return true;
}
