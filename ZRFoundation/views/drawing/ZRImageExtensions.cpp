/*
 * Produces the pictures the views show: file icons and previews, scaled, tinted, turned or cropped
 * copies, count badges, and JPEG or PNG bytes. Each step paints into a new image and leaves its
 * source untouched; the functions that take a single picture answer a null one with a null image
 * or empty bytes. Placement is computed by fittingRect and fillingRect in coordinates measured
 * from the bottom-left, and topDownRect turns the result into the painter's before drawing. Icons
 * and thumbnails are built on top of the proportional scaling.
 */
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zr::views {

namespace {

// The fill is required: a new QImage holds undefined pixels, and whatever the callers leave
// unpainted must be transparent.
QImage blankImageOfSize(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Converts a rectangle measured from the bottom-left corner of a canvas of
// `height` into the painter's top-left coordinates.
QRectF topDownRect(const QRectF& rect, qreal height)
{
    // On a canvas 100 high, a rectangle 20 high at y 0 (the bottom) gets y 100 - 0 - 20 = 80.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// The picture drawn over portraits, shaped as one (3 by 4): a soft white
// sheen over its upper part fading out before the middle.
QImage portraitGlowPicture()
{
    QImage image = blankImageOfSize(QSize(300, 400));
    QPainter painter(&image);
    QLinearGradient sheen(0, 0, 0, 180);
    sheen.setColorAt(0, QColor(255, 255, 255, 160));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRect(0, 0, 300, 180), sheen);
    return image;
}

QImage encodedImageCopy(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage iconForFileAtPath(const QString& path, const QSize& size)
{
    if (size.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // Theme icons come as pixmaps, which need a GUI application. Programs with just a
    // QCoreApplication go straight to the drawn icon below.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (!icon.isNull()) {
            // A theme may deliver a smaller pixmap than asked for; the scaling enlarges and
            // centers it, so the result has exactly `size`.
            const QImage image = icon.pixmap(size).toImage();
            if (!image.isNull())
                return imageByScalingProportionallyToSize(image, size, false);
        }
    }
    return imageByScalingProportionallyToSize(
        zr::thumbnails::drawnDocumentIcon(type.name(), std::max(size.width(), size.height())), size, false);
}

QImage imageWithPreviewOfFileAtPath(const QString& path, const QSize& size, bool asIcon)
{
    // Folders and missing files give a null image. For a file, a failed preview falls back to the
    // icon; the preview is returned as it comes, while the icon is fitted to `size`.
    if (path.isEmpty() || size.isEmpty() || !QFileInfo(path).isFile())
        return {};
    if (!asIcon) {
        const QImage picture = zr::thumbnails::previewPictureOfFileAtPath(path, size);
        if (!picture.isNull())
            return picture;
    }
    return iconForFileAtPath(path, size);
}

// Uses the smaller of the two factors, so the whole source is visible, and centers it on the other
// axis. 200 by 100 into 100 by 100 gives factors 0.5 and 1, hence a 100 by 50 rectangle at y 25.
// Small sources are enlarged. An empty source gets the full target, which also avoids dividing by
// zero.
QRectF fittingRect(const QSizeF& source, const QSizeF& target)
{
    const qreal w = target.width();
    const qreal h = target.height();
    if (source == target || source.isEmpty())
        return QRectF(0, 0, w, h);
    const qreal horizontal = w / source.width();
    const qreal vertical = h / source.height();
    const qreal s = std::min(horizontal, vertical);
    const QSizeF drawn(source.width() * s, source.height() * s);
    if (horizontal <= vertical)
        return QRectF(QPointF(0, (h - drawn.height()) / 2), drawn);
    return QRectF(QPointF((w - drawn.width()) / 2, 0), drawn);
}

QRectF fillingRect(const QSizeF& source, const QSizeF& target)
{
    const qreal w = target.width();
    const qreal h = target.height();
    if (source == target || source.isEmpty())
        return QRectF(0, 0, w, h);
    // A tall source is fitted to the width with its top edge on the target's top: 100 by 200 into
    // 100 by 100 gives y 100 - 200 = -100 from the bottom, so the lower half is cut. For portraits
    // this keeps the head.
    if (source.height() > source.width()) {
        const qreal s = w / source.width();
        return QRectF(0, h - source.height() * s, w, source.height() * s);
    }
    // Wide and square sources are fitted to the height. 200 by 100 into 100 by 100 starts at x 0,
    // so the right half is cut.
    const qreal s = h / source.height();
    const qreal x = w / source.width() > s ? w - source.width() * s : 0;
    return QRectF(x, 0, source.width() * s, h);
}

QImage imageByScalingProportionallyToSize(const QImage& image, const QSize& size, bool flipped, qreal fraction)
{
    if (image.isNull() || size.isEmpty())
        return {};
    QImage result = blankImageOfSize(size);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(std::clamp(fraction, 0.0, 1.0));
    painter.drawImage(topDownRect(fittingRect(image.size(), size), size.height()), image);
    // Ended explicitly because mirrored() reads the image next. Flipping turns the whole canvas
    // upside down, margins included.
    painter.end();
    return flipped ? result.mirrored(false, true) : result;
}

QImage imageByTrimmingProportionallyToSize(const QImage& image, const QSize& size, bool flipped, qreal fraction)
{
    if (image.isNull() || size.isEmpty())
        return {};
    // Unlike the fitting version the canvas is opaque white, which shows through wherever the
    // picture is transparent, faded by `fraction` or does not reach.
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(std::clamp(fraction, 0.0, 1.0));
    painter.drawImage(topDownRect(fillingRect(image.size(), size), size.height()), image);
    painter.end();
    return flipped ? result.mirrored(false, true) : result;
}

QImage imageByAddingGlow(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(0, 0), image);
    // A 600 by 800 portrait scales the 300 by 400 glow by 2, so the sheen ends at row 360.
    const QImage glow = imageByScalingProportionallyToSize(portraitGlowPicture(), image.size(), false);
    // The scaled glow is as tall as the image; it lies over the upper part.
    painter.drawImage(QRectF(0, 0, image.width(), glow.height()), glow);
    return result;
}

QImage imageByAddingColor(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    QImage result = encodedImageCopy(image);
    QPainter painter(&result);
    // SourceAtop paints only where the picture has coverage and keeps its alpha. An opaque color
    // thus turns an icon into a silhouette of that color, a translucent one tints it; a picture
    // without transparency is covered entirely.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), color);
    return result;
}

QImage imageByAddingDarkIconColor(const QImage& image) { return imageByAddingColor(image, zr::darkGrayIconColor()); }
QImage imageByAddingDarkTextColor(const QImage& image) { return imageByAddingColor(image, zr::darkGrayTextColor()); }
QImage imageByAddingAccentedHighlightColor(const QImage& image)
{
    return imageByAddingColor(image, zr::accentedHighlightColor());
}
QImage imageByAddingWhiteColor(const QImage& image) { return imageByAddingColor(image, Qt::white); }

QImage bitmapRepresentation(const QList<QImage>& bitmaps)
{
    const QImage* widest = nullptr;
    for (const QImage& bitmap : bitmaps) {
        if (bitmap.isNull())
            continue;
        // The strict comparison keeps the first of equally wide bitmaps: widths 16, 32, 32 give
        // the second.
        if (!widest || bitmap.width() > widest->width())
            widest = &bitmap;
    }
    return widest ? *widest : QImage();
}

QByteArray JPEGDataWithCompression(const QImage& image, float compression)
{
    if (image.isNull())
        return {};
    // JPEG has no alpha channel, so transparent parts are flattened onto white first.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, image);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Maps 0 to 1 onto Qt's 0 to 100: 0.8 becomes 80, and 1.5 is clamped to 100.
    const int quality = int(std::lround(std::clamp(compression, 0.0f, 1.0f) * 100));
    if (!onWhite.save(&buffer, "JPEG", quality))
        return {};
    return data;
}

QByteArray PNGData(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return data;
}

QImage rotatedImage90DegreesClockwise(const QImage& image, bool clockwise)
{
    if (image.isNull())
        return {};
    const int w = image.width();
    const int h = image.height();
    QImage result = blankImageOfSize(QSize(h, w));
    QPainter painter(&result);
    // The transforms apply to the picture from last to first: its center moves to the origin, it
    // turns, then it moves to the center of the swapped canvas. With 300 by 200 turned clockwise,
    // the corner (0, 0) becomes (-150, -100), then (100, -150), and lands at (200, 0), the top
    // right.
    painter.translate(h / 2.0, w / 2.0);
    painter.rotate(clockwise ? 90 : -90); // the painter's y axis points down
    painter.translate(-w / 2.0, -h / 2.0);
    painter.drawImage(QRect(0, 0, w, h), image);
    return result;
}

QImage flippedImageHorizontal(const QImage& image, bool horizontal)
{
    if (image.isNull())
        return {};
    QImage result = blankImageOfSize(image.size());
    QPainter painter(&result);
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    // Mirrors around the center: in a picture 300 wide, x 10 moves to 290. With `horizontal` false
    // it is turned upside down instead.
    painter.scale(horizontal ? -1 : 1, horizontal ? 1 : -1);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
    return result;
}

QImage imageCroppedToRect(const QImage& image, const QRect& rect)
{
    if (image.isNull() || rect.isEmpty())
        return {};
    QImage result = blankImageOfSize(rect.size());
    QPainter painter(&result);
    // `rect` is measured from the top-left. Parts of it outside the picture stay transparent, and
    // the result still has the full size of `rect`.
    painter.translate(-rect.x(), -rect.y());
    painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
    return result;
}

QImage countBadgeImage(qint64 count)
{
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    const QString text = count > 9999 ? QStringLiteral("9999+") : QString::number(count);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const int height = 18;
    // At least as wide as high, so a single digit sits in a circle. A text 20.3 wide gives 21 + 10
    // = 31.
    const int width = std::max(height, int(std::ceil(textWidth)) + 10);
    QImage badge = blankImageOfSize(QSize(width, height));
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(208, 32, 32));
    // The inset is half the pen's width of 1.5, which keeps the outline inside the image.
    painter.drawRoundedRect(QRectF(0.75, 0.75, width - 1.5, height - 1.5), (height - 1.5) / 2, (height - 1.5) / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, text);
    return badge;
}

QImage thumbnailImageWithSize(const QImage& image, const QSize& size, qint64 count, qreal fraction)
{
    const QImage scaled = imageByScalingProportionallyToSize(image, size, false, fraction);
    if (scaled.isNull() || count <= 0)
        return scaled;
    const QImage badge = countBadgeImage(count);
    // With a badge the result is larger than `size` by the margin in both directions; the picture
    // stays at the top-left and the badge fills the bottom-right corner. `fraction` fades the
    // picture, not the badge.
    QImage canvas = blankImageOfSize(size + QSize(thumbnailBadgeMargin, thumbnailBadgeMargin));
    QPainter painter(&canvas);
    painter.drawImage(0, 0, scaled);
    painter.drawImage(canvas.width() - badge.width(), canvas.height() - badge.height(), badge);
    return canvas;
}

} // namespace zr::views
