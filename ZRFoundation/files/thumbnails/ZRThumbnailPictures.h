#pragma once

#include "ZRFoundation/files/thumbnails/ZRThumbnailRenderer.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <mutex>

// The stored pictures of objects, as the thumbnail controller keeps them: a
// thumbnail per publication or file in the thumbnail folder (or a shared
// placeholder per author, or per publication entity and subtype), an icon
// per file in the icon folder, and a cover or portrait in the image folder,
// each named by the object's UUID with the extension "jpg" (an image named
// with "png" is read too). Also the host throttle of web-page pictures.
// Every member may be used from any thread.
class ZRThumbnailPictures {
public:
    static constexpr QSize thumbnailSize{450, 600};
    static constexpr QSize iconSize{32, 32};
    // The shortest time between two web-page pictures of one host.
    static constexpr std::chrono::seconds hostInterval{5};

    // The library manager's thumbnail, icon and image folders.
    ZRThumbnailPictures();
    ZRThumbnailPictures(QString thumbnailFolder, QString iconFolder, QString imageFolder);

    const QString& thumbnailDirectoryPath() const { return m_thumbnailFolder; }
    const QString& iconDirectoryPath() const { return m_iconFolder; }
    const QString& imageDirectoryPath() const { return m_imageFolder; }

    // "Placeholder_author.jpg" for an author, "Placeholder_<entity>_<subtype>.jpg"
    // for a publication; empty for other model types.
    static QString placeholderFilename(const ZRThumbnailSubject& object);

    // The name an object's new thumbnail is stored under: its UUID with the
    // extension, or, for a placeholder drawn afresh without marks, the shared
    // placeholder name (authors and publications). Empty without a UUID.
    static QString thumbnailFilename(const ZRThumbnailSubject& object, bool createdPlaceholder, bool addedOverlays);
    // The stored shared placeholder an object can reuse, looked up in the
    // thumbnail folder: an author's, or that of an unlabelled, unflagged
    // publication (whose own thumbnail file is removed first, so the shared
    // one serves it). Null when there is none; a reused placeholder is not
    // stored again.
    QImage cachedPlaceholder(const ZRThumbnailSubject& object) const;

    // Each answers empty (or a null image) for an object without a UUID.
    QString expectedThumbnailPath(const ZRThumbnailSubject& object) const;
    // The object's own thumbnail when it exists, else its shared placeholder
    // when that exists.
    QString thumbnailPath(const ZRThumbnailSubject& object) const;
    QString placeholderPath(const ZRThumbnailSubject& object) const;
    QImage thumbnailImage(const ZRThumbnailSubject& object) const;
    // The stored thumbnail, else a placeholder drawn at thumbnailSize (not stored).
    QImage thumbnail(const ZRThumbnailSubject& object) const;
    QString iconPath(const ZRThumbnailSubject& object) const;
    QImage iconImage(const ZRThumbnailSubject& object) const;
    QString imagePath(const ZRThumbnailSubject& object) const;
    QImage image(const ZRThumbnailSubject& object) const;

    // Write the JPEG data atomically under the object's UUID; a null image
    // clears the file instead. NO when the write fails.
    bool setIconImage(const QImage& icon, const ZRThumbnailSubject& object) const;
    bool setImage(const QImage& image, const ZRThumbnailSubject& object) const;
    // Remove the object's own file (never a shared placeholder).
    void clearThumbnailImage(const ZRThumbnailSubject& object) const;
    void clearIconImage(const ZRThumbnailSubject& object) const;
    void clearImage(const ZRThumbnailSubject& object) const;

    // YES for an empty host, or when no picture of the host was allowed within
    // the last hostInterval by the process clock (the time is then noted); else NO.
    bool allowThumbnailForDomain(const QString& host);

private:
    QString m_thumbnailFolder;
    QString m_iconFolder;
    QString m_imageFolder;
    std::mutex m_mutex;
    QHash<QString, QDateTime> m_domainUsage;
};
