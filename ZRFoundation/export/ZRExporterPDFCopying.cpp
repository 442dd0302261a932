// The copying behind the attached-file export: a writable folder, a name of
// its own for every file, and a copy that is a file of its own.

#include "ZRFoundation/export/ZRExporterPDF.h"

#include "ZRFoundation/export/ZRExportFileServices.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPResponse.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString domain = QStringLiteral("ZRExporterPDF");
// Enough for every file of a folder to have been taken by someone else while
// names were handed out.
constexpr int nameAttempts = 100;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

ZRError writeError(const QString& description)
{
    return ZRError::errorWithSender(domain, 1101, description);
}

// Whether files can be made in the folder itself (not in the folder above it).
bool isWritableFolder(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir()
        && ::access(encoded(folder).constData(), W_OK | X_OK) == 0;
}

// A new, empty file in the folder under the name or its first free "-n"
// form; its path, or null when none could be made. Making it at once keeps
// the name from going to anyone else, a synchronous export running beside a
// queued one included.
QString reserveFile(const QString& folder, const QString& name)
{
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const QString path = QDir(folder).filePath(zr::uniqueFilename(name, folder));
        const int descriptor = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Fills the reserved file at `target` with the content of `source`: a clone
// sharing blocks copy-on-write where the file system makes one, else a copy.
// Either way the export is a file of its own, so changing it never changes
// the library's file.
bool cloneOrCopy(const QString& source, const QString& target)
{
    const int input = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return false;
    const int output = ::open(encoded(target).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool cloned = output >= 0 && ::ioctl(output, FICLONE, input) == 0;
    if (output >= 0)
        ::close(output);
    ::close(input);
    return cloned || zr::copyOrOverwriteItemAtPath(source, target);
}

// The name the file is exported under.
QString exportName(const ZRExportFileServices& services, const ZRPDF& file, const QString& path, const QString& folder,
    bool useVirtualFileNames)
{
    // The library's names are made from publication data that came from
    // outside; only a plain file name may decide where the copy goes.
    const QString virtualName
        = useVirtualFileNames ? ZRHTTPResponse::sanitizedFilename(services.virtualFilename(file, folder)) : QString();
    return virtualName.isEmpty() ? QFileInfo(path).fileName() : virtualName;
}

} // namespace

std::optional<QStringList> ZRExporterPDF::exportPDFs(const FileList& pdfs, const QUrl& destination,
    bool useVirtualFileNames, bool includeAnnotations, ZRError* error, QVariantList* warnings)
{
    const QString folder = destination.isLocalFile() ? destination.toLocalFile() : destination.path();
    if (!isWritableFolder(folder)) {
        ZRLogError(QStringLiteral("Destination not writable: %1").arg(folder));
        zrSetError(error,
            writeError(QCoreApplication::translate(
                "ZRExporterPDF", "The destination you want to export to does not seem to be writable.")));
        return std::nullopt;
    }
    const std::shared_ptr<const ZRExportFileServices> services = ZRExportFileServices::shared();
    QStringList written;
    int present = 0;
    for (const std::shared_ptr<ZRPDF>& file : pdfs) {
        const QString source = file ? file->full_path() : QString();
        if (source.isEmpty() || !QFileInfo::exists(source))
            continue;
        ++present;
        const QString target
            = reserveFile(folder, exportName(*services, *file, source, folder, useVirtualFileNames));
        if (target.isEmpty()) {
            ZRLogError(QStringLiteral("Could not export PDF file from %1 to %2").arg(source, folder));
            continue;
        }
        bool done = false;
        if (includeAnnotations && file->is_pdf()) {
            done = services->writePDFWithAnnotations(*file, target);
            if (!done && warnings)
                warnings->append(QCoreApplication::translate("ZRExporterPDF",
                    "The annotations could not be written into “%1”; it was exported without them.")
                                     .arg(QFileInfo(target).fileName()));
        }
        if (!done)
            done = cloneOrCopy(source, target);
        if (!done) {
            ZRLogError(QStringLiteral("Could not export PDF file from %1 to %2").arg(source, target));
            QFile::remove(target);
            continue;
        }
        written.append(target);
    }
    if (present > 0 && written.isEmpty()) {
        zrSetError(error,
            writeError(QCoreApplication::translate("ZRExporterPDF", "None of the files could be written to “%1”.")
                           .arg(folder)));
        return std::nullopt;
    }
    return written;
}
