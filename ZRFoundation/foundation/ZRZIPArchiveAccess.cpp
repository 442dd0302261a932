// ZRZIPArchive as a reader of single members.

#include "ZRFoundation/foundation/ZRZIPArchive.h"

#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>

#include <sys/stat.h>

#include <memory>

namespace {

constexpr unsigned long unixHost = 3;
constexpr unsigned long encryptedFlag = 0x1;
constexpr qint64 chunkSize = 1 << 16;

struct ArchiveCloser {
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

ZRZIPArchive::~ZRZIPArchive() = default;

void ZRZIPArchive::close()
{
    m_closed = true;
}

bool ZRZIPArchive::readMember(
    const QString& memberPath, const std::function<bool(const char* bytes, qint64 size)>& sink, ZRError* error) const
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
    const std::unique_ptr<void, ArchiveCloser> archive(unzOpen64(QFile::encodeName(m_path).constData()));
    if (!archive)
        return failed(ZRZIPArchiveErrorCannotOpenArchive, QStringLiteral("The file %1 is not a readable ZIP archive.").arg(m_path));
    unzFile zip = static_cast<unzFile>(archive.get());
    if (unzLocateFile(zip, memberPath.toUtf8().constData(), 1) != UNZ_OK)
        return failed(ZRZIPArchiveErrorEntryNotFound,
            QStringLiteral("The archive %1 has no member \"%2\".").arg(m_path, memberPath));
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 cannot be read.").arg(memberPath, m_path));
    if (info.flag & encryptedFlag)
        return failed(ZRZIPArchiveErrorUnsupportedEntry, QStringLiteral("The member \"%1\" of %2 is encrypted.").arg(memberPath, m_path));
    const mode_t mode = (info.version >> 8) == unixHost ? mode_t(info.external_fa >> 16) : 0;
    if (S_ISLNK(mode) || memberPath.endsWith(QLatin1Char('/')))
        return failed(ZRZIPArchiveErrorUnsafeEntry,
            QStringLiteral("The member \"%1\" of %2 is not a plain file.").arg(memberPath, m_path));
    const qint64 archiveSize = QFileInfo(m_path).size();
    const qint64 declared = qint64(info.uncompressed_size);
    if (declared < 0 || declared > m_limits.maximumTotalSize || declared / qMax<qint64>(archiveSize, 1) > m_limits.maximumRatio)
        return failed(ZRZIPArchiveErrorTooLarge, QStringLiteral("The member \"%1\" of %2 is larger than allowed.").arg(memberPath, m_path));
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 cannot be read.").arg(memberPath, m_path));
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const int read = unzReadCurrentFile(zip, chunk.data(), int(chunk.size()));
        if (read < 0 || total + read > declared) {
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
    if (unzCloseCurrentFile(zip) != UNZ_OK || total != declared)
        return failed(ZRZIPArchiveErrorDamagedArchive, QStringLiteral("The member \"%1\" of %2 fails its checksum.").arg(memberPath, m_path));
    return true;
}

QByteArray ZRZIPArchive::dataForFileAtPath(const QString& memberPath, ZRError* error) const
{
    QByteArray data;
    const bool read = readMember(memberPath, [&data](const char* bytes, qint64 size) {
        data.append(bytes, size);
        return true;
    }, error);
    return read ? data : QByteArray();
}

void ZRZIPArchive::decompressFileFromZIPArchive(const QString& memberPath, const DataCompletion& completion)
{
    ZRError error;
    const QByteArray data = dataForFileAtPath(memberPath, &error);
    if (completion)
        completion(data, error);
}

bool ZRZIPArchive::decompressFileFromZIPArchive(const QString& memberPath, const QString& destinationPath, ZRError* error)
{
    QFile file(destinationPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = memberError(ZRZIPArchiveErrorCannotWrite,
                QStringLiteral("The file %1 cannot be written: %2").arg(destinationPath, file.errorString()));
        return false;
    }
    const bool copied = readMember(memberPath, [&file](const char* bytes, qint64 size) {
        return file.write(bytes, size) == size;
    }, error);
    file.close();
    if (!copied)
        file.remove();
    return copied;
}
