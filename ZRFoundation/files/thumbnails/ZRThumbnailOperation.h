#pragma once

#include "ZRFoundation/files/thumbnails/ZRThumbnailRenderer.h"
#include "ZRFoundation/storage/operations/ZROperation.h"

#include <QString>
#include <QUrl>

// The extension of stored thumbnails, icons and images.
inline const QString ZRLowQualityThumbnailExtension = QStringLiteral("jpg");

// Error codes of a thumbnail operation.
inline constexpr qint64 ZRThumbnailGenerationError = 1100;
inline constexpr qint64 ZRThumbnailSavingError = 1101;

// One picture made from a file path or a URL on the thumbnail queue, and
// stored as JPEG under `filename` in the thumbnail folder when a name is set.
// The drawing is the renderer's; the operation's properties are set before it
// is queued and then belong to the queue's thread.
class ZRThumbnailOperation : public ZROperation, public ZRThumbnailRenderer {
public:
    // Needs the network exactly when `type` is 2.
    ZRThumbnailOperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, int type);

    QString className() const override { return QStringLiteral("ZRThumbnailOperation"); }
    // "ThumbnailOperation <path or URL> | <thumbnail> (<file name>)".
    QString thumbnailDescription() const;

    QString path;
    QUrl url;
    // The name the picture is stored under; empty: nothing is stored.
    QString filename;
    // The controller's thumbnail, icon and image folders.
    QString thumbnailFolder;
    QString iconFolder;
    QString imageFolder;

    // The folders with `filename` appended; empty without a file name.
    QString thumbnailPath() const;
    QString iconPath() const;
    QString imagePath() const;

    void performOperation() override;
    // Writes the thumbnail's JPEG data atomically to thumbnailPath().
    bool saveThumbnailToCacheDirectory() const;
    // Remove the file at the path when there is one, ignoring any error.
    void cleanupThumbnail() const;
    void cleanupIcon() const;
    void cleanupImage() const;

    // "http", "https" and "ftp" in any letter case.
    static bool supportedScheme(const QString& scheme);
};
