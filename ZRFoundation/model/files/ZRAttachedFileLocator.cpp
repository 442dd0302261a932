/*
 * Resolves an attached file's record to the path of a file that is really there, and names the
 * place of an object's thumbnail. A lookup takes the stored `path` first, then the
 * `original_path`, and checks the candidate on disk. The locator in use is shared by the whole
 * process behind a mutex, with a default instance standing in while none is installed.
 */
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

std::mutex locatorLock;

std::shared_ptr<const ZRAttachedFileLocator>& installedLocator()
{
    static std::shared_ptr<const ZRAttachedFileLocator> locator;
    return locator;
}

// The path of an existing file, a link followed when asked; null otherwise.
QString existingFile(const QString& path, bool followLink)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a link that leads nowhere; a link to a folder is refused
    // too. With is_alias set, a path that is no link falls through to the plain check.
    if (followLink && info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        return target.isEmpty() || !QFileInfo(target).isFile() ? QString() : target;
    }
    return info.exists() && !info.isDir() ? info.absoluteFilePath() : QString();
}

} // namespace

QString ZRAttachedFileLocator::pathForPDF(const ZRPDF& file) const
{
    const QString stored = file.path();
    if (!stored.isEmpty()) {
        QString absolute = stored;
        if (!stored.startsWith(QLatin1Char('/'))) {
            if (ZRLibraryLocations::sharedLibraryDBDirectory().isEmpty())
                return {};
            absolute = ZRLibraryLocations::fullPathForFileInLibraryWithRelativePath(stored);
        }
        return existingFile(absolute, file.is_alias());
    }
    return existingFile(file.original_path(), false);
}

QString ZRAttachedFileLocator::expectedThumbnailPathForManagedObject(const ZRManagedObject& object) const
{
    const QString folder = ZRLibraryLocations::thumbnailDirectory();
    if (folder.isEmpty() || object.uuid().isEmpty())
        return {};
    return QDir(folder).filePath(object.uuid() + QStringLiteral(".jpg"));
}

std::shared_ptr<const ZRAttachedFileLocator> ZRAttachedFileLocator::sharedLocator()
{
    static const auto fallback = std::make_shared<const ZRAttachedFileLocator>();
    // The pointer is copied out under the lock, so a caller keeps its locator alive even when
    // another one is installed meanwhile.
    const std::lock_guard lock(locatorLock);
    return installedLocator() ? installedLocator() : fallback;
}

void ZRAttachedFileLocator::setSharedLocator(std::shared_ptr<const ZRAttachedFileLocator> locator)
{
    const std::lock_guard lock(locatorLock);
    installedLocator() = std::move(locator);
}
