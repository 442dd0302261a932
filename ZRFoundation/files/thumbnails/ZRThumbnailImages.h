#pragma once

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Image helpers of the thumbnail pictures: encoding, trimming, file previews,
// the gradients of placeholders and the framework's named images, whose
// artwork is drawn here rather than read from files.
namespace zr::thumbnails {

// The JPEG quality of every stored picture (compression factor 0.8).
inline constexpr int lowQualityJPEGQuality = 80;

// The image's JPEG data at quality 80, transparent areas put on white. Empty
// for a null image.
QByteArray lowQualityThumbnailData(const QImage& image);
// Writes that data atomically to the path; NO for a null image or a failed write.
bool writeLowQualityThumbnailData(const QImage& image, const QString& path);

// The image scaled to cover `size` (keeping its proportions), centred and
// cut to exactly `size`, on white. Null for a null image or an empty size.
QImage imageByTrimmingProportionallyToSize(const QImage& image, const QSize& size);

// Files larger than this are not read for a preview picture, and pictures
// whose declared pixels need more than `previewDecodeLimitBytes` (4 bytes a
// pixel) are not decoded: the check comes before any pixel is allocated.
inline constexpr qint64 previewFileSizeLimit = qint64(64) << 20;
inline constexpr qint64 previewDecodeLimitBytes = qint64(128) << 20;

// Reads a picture file at most `maximumSide` pixels on its longer side
// (larger ones are decoded scaled down); null when it is not a readable image
// or declares more pixels than the decode limit.
QImage readBoundedImage(const QString& path, int maximumSide = 4096);
QImage readBoundedImageData(const QByteArray& data, int maximumSide = 4096);

// The file's own picture fitting `size`, premultiplied: the first page of a
// PDF, or an image file's picture, read whole into memory first (so a file
// changing meanwhile cannot change what the decoder sees) and only up to
// `previewFileSizeLimit`. Null for any other file and when decoding fails.
QImage previewPictureOfFileAtPath(const QString& path, const QSize& size);
// A preview of the file fitting `size`: its preview picture, else the icon of
// the file's type (the desktop theme's icon when a GUI application runs, else
// a drawn document icon). In icon mode the type's icon is the answer for every
// file. Null when the file does not exist.
QImage imageWithPreviewOfFileAtPath(const QString& path, const QSize& size, bool asIcon);
// Drawn stand-in for a document icon, `side` pixels square: a page with a
// folded corner and a band whose colour follows the name (a type or icon
// name), so different kinds stay apart.
QImage drawnDocumentIcon(const QString& name, int side);

// The gradients of placeholder pictures, drawn vertically (90 degrees) over
// a rectangle.
QColor imageBorderGradientTop();
QColor imageBorderGradientBottom();
QColor imageFillGradientTop();
QColor imageFillGradientBottom();

// The colour of a label (1...7), the same in every view; invalid for 0 and
// unknown labels.
using zr::colorForLabel;

// A named image of the framework: "glow_journalcover", "corner_flagged",
// "corner_flagged_gray", and the large icons "<icon name>_large" (an icon name
// such as "icon_author", "icon_general" or a publication subtype's). Null for
// any other name.
QImage namedImage(const QString& name);

} // namespace zr::thumbnails
