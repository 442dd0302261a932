/*
 * Runs one thumbnail job: it renders a picture from a path or URL through the inherited renderer
 * and stores it as JPEG in the thumbnail folder. Source, size, folders and file name must be set
 * before performOperation() runs, since the storing and cleanup paths are worked out from them on
 * each call. Failures are logged and kept as the operation's error, with separate codes for
 * rendering and saving.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperation.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFile>

namespace {

// An empty result stands for "no file". Without the check, an empty name would give the folder
// itself and an empty folder a path relative to the working directory.
QString pathInFolder(const QString& folder, const QString& filename)
{
    if (filename.isEmpty() || folder.isEmpty())
        return {};
    return QDir(folder).filePath(filename);
}

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

// The network need is settled here from the argument; changing the type member later does not pass
// a new value to the base class.
ZRThumbnailOperation::ZRThumbnailOperation(const QString& queueEventID,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer, int type)
    : ZROperation(queueEventID, delegate, observer, type == 2)
{
    this->type = type;
}

QString ZRThumbnailOperation::thumbnailDescription() const
{
    const QString source = path.isEmpty() ? url.toString() : path;
    const QString picture = thumbnail.isNull()
        ? QStringLiteral("(null)")
        : QStringLiteral("<image %1x%2>").arg(thumbnail.width()).arg(thumbnail.height());
    return QStringLiteral("ThumbnailOperation %1 | %2 (%3)").arg(source, picture, filename);
}

QString ZRThumbnailOperation::thumbnailPath() const { return pathInFolder(thumbnailFolder, filename); }
QString ZRThumbnailOperation::iconPath() const { return pathInFolder(iconFolder, filename); }
QString ZRThumbnailOperation::imagePath() const { return pathInFolder(imageFolder, filename); }

void ZRThumbnailOperation::performOperation()
{
    // An operation that already has an error, or has no source, ends without rendering and without
    // a new error. When both sources are set, the path wins.
    if (error() || (path.isEmpty() && url.isEmpty()))
        return;
    thumbnail = path.isEmpty() ? thumbnailFromURL(url, size) : thumbnailFromPath(path, size);
    if (thumbnail.isNull()) {
        ZRLogSystem(QStringLiteral("Error generating thumbnail from %1").arg(path.isEmpty() ? url.toString() : path));
        setError(ZRError::errorWithSender(className(), ZRThumbnailGenerationError, QString()));
        return;
    }
    // A cancelled run keeps its picture in memory but writes no file.
    if (isCancelled())
        return;
    // Without a file name the picture is only left in the thumbnail member. With a name but no
    // folder the path is empty, the write returns false and the saving error is set.
    if (!filename.isEmpty() && !saveThumbnailToCacheDirectory()) {
        ZRLogSystem(QStringLiteral("Error saving thumbnail to path:%1").arg(thumbnailPath()));
        setError(ZRError::errorWithSender(className(), ZRThumbnailSavingError, QString()));
    }
}

bool ZRThumbnailOperation::saveThumbnailToCacheDirectory() const
{
    return zr::thumbnails::writeLowQualityThumbnailData(thumbnail, thumbnailPath());
}

void ZRThumbnailOperation::cleanupThumbnail() const { removeQuietly(thumbnailPath()); }
void ZRThumbnailOperation::cleanupIcon() const { removeQuietly(iconPath()); }
void ZRThumbnailOperation::cleanupImage() const { removeQuietly(imagePath()); }

bool ZRThumbnailOperation::supportedScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("ftp");
}
