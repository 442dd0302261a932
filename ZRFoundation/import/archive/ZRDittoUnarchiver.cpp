/*
 * Unpacks an archive into a temporary folder of its own and serves members from the files there,
 * as bytes or as copies. The constructor makes the folder, open fills it, and both ways of reading
 * resolve the member through one location check before they touch a file. The folder's address is
 * the state they share: it is guarded by the mutex, and an empty address means there is nothing to
 * read.
 */
#include "ZRFoundation/import/archive/ZRDittoUnarchiver.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

const QString kDomain = QStringLiteral("ZRDittoUnarchiver");

ZRError readError(qint64 code, const QString& description)
{
    return ZRError(kDomain, code, description);
}

} // namespace

ZRDittoUnarchiver::ZRDittoUnarchiver(const QUrl& archiveURL)
    : m_path(archiveURL)
{
    setup();
}

ZRDittoUnarchiver::~ZRDittoUnarchiver()
{
    // A virtual call in a destructor runs this class's own close, not an override in a derived
    // class.
    close();
}

QUrl ZRDittoUnarchiver::path() const
{
    return m_path;
}

QUrl ZRDittoUnarchiver::tmpDir() const
{
    const std::lock_guard lock(m_mutex);
    return m_tmpDir;
}

bool ZRDittoUnarchiver::setup()
{
    const QString folder = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("ditto"));
    // The folder is made before the lock is taken, so readers of the address do not wait for the
    // disk.
    const std::lock_guard lock(m_mutex);
    m_tmpDir = folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder);
    return !folder.isEmpty();
}

bool ZRDittoUnarchiver::open(ZRError* error)
{
    const QUrl folder = tmpDir();
    if (folder.isEmpty() || m_path.isEmpty()) {
        if (error)
            *error = readError(ENOENT, QStringLiteral("There is no archive or no folder to unpack it into."));
        return false;
    }
    return ZRZIPArchive::decompressFile(m_path.toLocalFile(), folder.toLocalFile(), error);
}

QString ZRDittoUnarchiver::memberLocation(const QString& memberPath, ZRError* error) const
{
    const QUrl folder = tmpDir();
    if (!zr::isSafeArchiveMemberPath(memberPath)) {
        if (error)
            *error = ZRError(ZRZIPArchiveErrorDomain, ZRZIPArchiveErrorUnsafeEntry,
                QStringLiteral("The archive member \"%1\" lies outside the archive.").arg(memberPath));
        return {};
    }
    if (folder.isEmpty()) {
        if (error)
            *error = readError(ENOENT, QStringLiteral("The archive is closed."));
        return {};
    }
    const QString root = QFileInfo(folder.toLocalFile()).canonicalFilePath();
    const QString location = QDir(folder.toLocalFile()).filePath(memberPath);
    // A link inside the folder must not lead out of it either.
    const QString resolved = QFileInfo(location).canonicalFilePath();
    // The slash after the root matters: with the root "/tmp/ditto-a", the path "/tmp/ditto-ab/x"
    // starts with the same letters but is refused. A member that does not exist has no canonical
    // path, so it passes here and the callers report it as unreadable.
    if (!resolved.isEmpty() && resolved != root && !resolved.startsWith(root + QLatin1Char('/'))) {
        if (error)
            *error = ZRError(ZRZIPArchiveErrorDomain, ZRZIPArchiveErrorUnsafeEntry,
                QStringLiteral("The archive member \"%1\" lies outside the archive.").arg(memberPath));
        return {};
    }
    return location;
}

QByteArray ZRDittoUnarchiver::dataForFileAtPath(const QString& memberPath, ZRError* error) const
{
    const QString location = memberLocation(memberPath, error);
    if (location.isEmpty())
        return {};
    QFile file(location);
    if (!QFileInfo(location).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = readError(ENOENT, QStringLiteral("The archive member \"%1\" could not be read.").arg(memberPath));
        return {};
    }
    return file.readAll();
}

void ZRDittoUnarchiver::decompressFileFromZIPArchive(const QString& memberPath, const DataCompletion& completion)
{
    // The completion runs on the calling thread before this returns; its error is null when the
    // member was read.
    ZRError error;
    const QByteArray data = dataForFileAtPath(memberPath, &error);
    if (completion)
        completion(data, error);
}

bool ZRDittoUnarchiver::decompressFileFromZIPArchive(const QString& memberPath, const QString& destinationPath, ZRError* error)
{
    const QString location = memberLocation(memberPath, error);
    if (location.isEmpty())
        return false;
    // QFileInfo::exists follows links and answers false for one whose target is gone, so a
    // dangling link at the destination needs the second test.
    if (QFileInfo::exists(destinationPath) || QFileInfo(destinationPath).isSymLink()) {
        if (error)
            *error = readError(EEXIST, QStringLiteral("The file \"%1\" already exists.").arg(destinationPath));
        return false;
    }
    if (!QFileInfo(location).isFile()) {
        if (error)
            *error = readError(ENOENT, QStringLiteral("The archive member \"%1\" could not be read.").arg(memberPath));
        return false;
    }
    QFile source(location);
    if (!source.copy(destinationPath)) {
        if (error)
            *error = readError(EIO, QStringLiteral("The archive member \"%1\" could not be copied to \"%2\": %3")
                                        .arg(memberPath, destinationPath, source.errorString()));
        return false;
    }
    return true;
}

void ZRDittoUnarchiver::close()
{
    // The address is taken and cleared in one locked step and the folder removed outside the lock.
    // A second close, such as the destructor's after an explicit one, finds it empty and does
    // nothing.
    QUrl folder;
    {
        const std::lock_guard lock(m_mutex);
        folder = m_tmpDir;
        m_tmpDir.clear();
    }
    if (!folder.isEmpty())
        QDir(folder.toLocalFile()).removeRecursively();
}
