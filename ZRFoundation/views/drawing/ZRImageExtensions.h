#pragma once

#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

// Operations on images for cells, headers, thumbnails and pickers: previews
// of files, proportional fitting and filling, tinting, a glow over portraits,
// encoded data, quarter turns, mirroring, cropping and count badges. Each
// answers a new image and leaves its argument unchanged.
namespace zr::views {

// A file is decoded for a preview only when it is at most this large, and a
// picture only when its declared pixels take at most this many bytes: the
// thumbnails' limits, which decode the previews.
inline constexpr qint64 previewFileSizeLimit = zr::thumbnails::previewFileSizeLimit;
inline constexpr qint64 previewDecodeLimitBytes = zr::thumbnails::previewDecodeLimitBytes;

// A preview of the file of at most `size`: unless `asIcon`, the first page of
// a PDF or the picture of an image file; else, and whenever decoding fails,
// the icon of the file's MIME type scaled to the size. Null for an empty path
// or size, or a path that is not a file.
QImage imageWithPreviewOfFileAtPath(const QString& path, const QSize& size, bool asIcon);
// The icon of the file's MIME type fitted to `size` (a drawn page when the
// desktop theme has none).
QImage iconForFileAtPath(const QString& path, const QSize& size);

// Where a source of `source` is drawn into a target of `target`, in
// coordinates whose origin is the bottom-left corner: fitted (the whole source
// inside, centred along the side with room to spare) or filled (covering the
// target; a portrait keeps its top edge, anything else is cut on the right or
// kept against the right edge when narrower).
QRectF fittingRect(const QSizeF& source, const QSizeF& target);
QRectF fillingRect(const QSizeF& source, const QSizeF& target);

// The image fitted into exactly `size` with transparent margins, at opacity
// `fraction`; `flipped` answers the result upside down (as a flipped view
// stores it). Null for a null image or an empty size.
QImage imageByScalingProportionallyToSize(const QImage& image, const QSize& size, bool flipped,
    qreal fraction = 1.0);
// The image filling exactly `size` on white, at opacity `fraction`.
QImage imageByTrimmingProportionallyToSize(const QImage& image, const QSize& size, bool flipped,
    qreal fraction = 1.0);
// The image on white with the glow picture over its upper part.
QImage imageByAddingGlow(const QImage& image);

// A copy whose opaque pixels take the colour (drawn source-atop).
QImage imageByAddingColor(const QImage& image, const QColor& color);
QImage imageByAddingDarkIconColor(const QImage& image);
QImage imageByAddingDarkTextColor(const QImage& image);
QImage imageByAddingAccentedHighlightColor(const QImage& image);
QImage imageByAddingWhiteColor(const QImage& image);

// The widest of the bitmaps (the first of equal widths); null for none.
QImage bitmapRepresentation(const QList<QImage>& bitmaps);
// JPEG data at `compression` (0 to 1, the quality factor), transparent pixels
// put on white; PNG data. Empty for a null image.
QByteArray JPEGDataWithCompression(const QImage& image, float compression);
QByteArray PNGData(const QImage& image);

// The image turned a quarter turn, mirrored (left to right when
// `horizontal`, else top to bottom), or the part inside `rect` (in pixels
// from the top-left corner) unscaled. A null image gives a null image.
QImage rotatedImage90DegreesClockwise(const QImage& image, bool clockwise);
QImage flippedImageHorizontal(const QImage& image, bool horizontal);
QImage imageCroppedToRect(const QImage& image, const QRect& rect);

// Room the badged thumbnail adds on the right and at the bottom.
inline constexpr int thumbnailBadgeMargin = 7;
// The count pill drawn on badged thumbnails.
QImage countBadgeImage(qint64 count);
// The image fitted into `size`; with a count above 0, on a canvas 7 larger
// each way with the picture at the top left and the count badge in the
// bottom-right corner.
QImage thumbnailImageWithSize(const QImage& image, const QSize& size, qint64 count, qreal fraction = 1.0);

} // namespace zr::views
