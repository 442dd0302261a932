/*
 * Finds, reads, writes and deletes an object's stored thumbnail, icon and image in three folders.
 * Names are built from the object's UUID, except for placeholders, which objects of the same kind
 * share. Lookups give an empty path when the file does not exist, and the readers turn that into a
 * null image. The one record that changes between calls is the time of last use per host, guarded
 * by a mutex.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailPictures.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperation.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/operations/ZRClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Passes a path on only if a regular file is there, so callers can test for an empty string
// instead of asking the disk again.
QString existing(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

// Only builds the name; whether the file exists is left to the caller, since storing needs the
// path before there is a file.
QString uuidFile(const QString& folder, const ZRThumbnailSubject& object, const QString& extension)
{
    if (object.uuid.isEmpty() || folder.isEmpty())
        return {};
    return QDir(folder).filePath(object.uuid + QLatin1Char('.') + extension);
}

QImage readImage(const QString& path)
{
    return path.isEmpty() ? QImage() : zr::thumbnails::readBoundedImage(path);
}

void removeFile(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// A null image means "remove". That counts as success even if there was no file; false means there
// is no path or the write failed.
bool storeOrClear(const QImage& image, const QString& path)
{
    if (path.isEmpty())
        return false;
    if (image.isNull()) {
        removeFile(existing(path));
        return true;
    }
    return zr::thumbnails::writeLowQualityThumbnailData(image, path);
}

} // namespace

ZRThumbnailPictures::ZRThumbnailPictures()
    : ZRThumbnailPictures(ZRLibraryLocations::thumbnailDirectory(), ZRLibraryLocations::iconDirectory(),
          ZRLibraryLocations::imageDirectory())
{
}

ZRThumbnailPictures::ZRThumbnailPictures(QString thumbnailFolder, QString iconFolder, QString imageFolder)
    : m_thumbnailFolder(std::move(thumbnailFolder))
    , m_iconFolder(std::move(iconFolder))
    , m_imageFolder(std::move(imageFolder))
{
}

// For example, a type 0 object with entity name Publication and subtype 400 gives
// "Placeholder_Publication_400.jpg". Object types other than 0 and 1 have no shared placeholder.
QString ZRThumbnailPictures::placeholderFilename(const ZRThumbnailSubject& object)
{
    if (object.objectType == 1)
        return QStringLiteral("Placeholder_author.%1").arg(ZRLowQualityThumbnailExtension);
    if (object.objectType == 0 && !object.entityName.isEmpty())
        return QStringLiteral("Placeholder_%1_%2.%3")
            .arg(object.entityName)
            .arg(object.subtype)
            .arg(ZRLowQualityThumbnailExtension);
    return {};
}

QString ZRThumbnailPictures::thumbnailFilename(
    const ZRThumbnailSubject& object, bool createdPlaceholder, bool addedOverlays)
{
    if (object.uuid.isEmpty())
        return {};
    // Marks belong to a single object, so a placeholder that carries them must not go under the
    // shared name, where it would show up for other objects too.
    const QString shared = createdPlaceholder && !addedOverlays ? placeholderFilename(object) : QString();
    return shared.isEmpty() ? object.uuid + QLatin1Char('.') + ZRLowQualityThumbnailExtension : shared;
}

QImage ZRThumbnailPictures::cachedPlaceholder(const ZRThumbnailSubject& object) const
{
    if (object.objectType == 0) {
        // A labelled or flagged publication needs its own marked picture, so the shared one is not
        // offered and the stored thumbnail is left alone.
        if (object.label > 0 || object.flagged)
            return {};
        // thumbnailPath() prefers the object's own file, so an older thumbnail would go on hiding
        // the shared placeholder. It is removed even if no placeholder is stored yet.
        clearThumbnailImage(object);
    } else if (object.objectType != 1) {
        return {};
    }
    return readImage(placeholderPath(object));
}

QString ZRThumbnailPictures::expectedThumbnailPath(const ZRThumbnailSubject& object) const
{
    return uuidFile(m_thumbnailFolder, object, ZRLowQualityThumbnailExtension);
}

QString ZRThumbnailPictures::placeholderPath(const ZRThumbnailSubject& object) const
{
    const QString name = placeholderFilename(object);
    // The UUID is not part of the name, but an object without one gets no placeholder all the
    // same.
    if (object.uuid.isEmpty() || name.isEmpty() || m_thumbnailFolder.isEmpty())
        return {};
    return existing(QDir(m_thumbnailFolder).filePath(name));
}

// The object's own thumbnail goes before the shared placeholder.
QString ZRThumbnailPictures::thumbnailPath(const ZRThumbnailSubject& object) const
{
    const QString own = existing(expectedThumbnailPath(object));
    return own.isEmpty() ? placeholderPath(object) : own;
}

QImage ZRThumbnailPictures::thumbnailImage(const ZRThumbnailSubject& object) const
{
    return readImage(thumbnailPath(object));
}

// With nothing readable on disk, a placeholder is drawn for this call and not stored, so the next
// call draws it again.
QImage ZRThumbnailPictures::thumbnail(const ZRThumbnailSubject& object) const
{
    if (object.uuid.isEmpty())
        return {};
    const QImage stored = thumbnailImage(object);
    if (!stored.isNull())
        return stored;
    ZRThumbnailRenderer renderer;
    return renderer.placeholderThumbnail(object, QSizeF(thumbnailSize));
}

QString ZRThumbnailPictures::iconPath(const ZRThumbnailSubject& object) const
{
    return existing(uuidFile(m_iconFolder, object, ZRLowQualityThumbnailExtension));
}

QImage ZRThumbnailPictures::iconImage(const ZRThumbnailSubject& object) const { return readImage(iconPath(object)); }

// JPEG goes before PNG. Since setImage() writes JPEG, a newly set image takes precedence over a
// PNG already in the folder.
QString ZRThumbnailPictures::imagePath(const ZRThumbnailSubject& object) const
{
    const QString jpeg = existing(uuidFile(m_imageFolder, object, ZRLowQualityThumbnailExtension));
    return jpeg.isEmpty() ? existing(uuidFile(m_imageFolder, object, QStringLiteral("png"))) : jpeg;
}

QImage ZRThumbnailPictures::image(const ZRThumbnailSubject& object) const { return readImage(imagePath(object)); }

bool ZRThumbnailPictures::setIconImage(const QImage& icon, const ZRThumbnailSubject& object) const
{
    return storeOrClear(icon, uuidFile(m_iconFolder, object, ZRLowQualityThumbnailExtension));
}

bool ZRThumbnailPictures::setImage(const QImage& image, const ZRThumbnailSubject& object) const
{
    return storeOrClear(image, uuidFile(m_imageFolder, object, ZRLowQualityThumbnailExtension));
}

// Removes only the file under the object's UUID; the shared placeholder stays for the other
// objects that use it.
void ZRThumbnailPictures::clearThumbnailImage(const ZRThumbnailSubject& object) const
{
    removeFile(existing(expectedThumbnailPath(object)));
}

void ZRThumbnailPictures::clearIconImage(const ZRThumbnailSubject& object) const { removeFile(iconPath(object)); }

void ZRThumbnailPictures::clearImage(const ZRThumbnailSubject& object) const { removeFile(imagePath(object)); }

bool ZRThumbnailPictures::allowThumbnailForDomain(const QString& host)
{
    // Without a host there is nothing to limit, and no use is recorded.
    if (host.isEmpty())
        return true;
    const QDateTime now = ZRClock::shared()->now();
    // The lock covers both the check and the insert, so two threads asking for the same host at
    // once cannot both be allowed.
    const std::lock_guard lock(m_mutex);
    const auto last = m_domainUsage.constFind(host);
    // A gap of exactly the interval is still refused. A refusal does not renew the recorded time,
    // so repeated asking does not push back the next permitted use.
    if (last != m_domainUsage.cend() && last->msecsTo(now) <= std::chrono::milliseconds(hostInterval).count())
        return false;
    m_domainUsage.insert(host, now);
    return true;
}
