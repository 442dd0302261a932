/*
 * Turns files, image data and fixed names into pictures of limited size, and pictures into JPEG
 * data. A preview tries the file's own content first and falls back to the icon of its type, which
 * is drawn by hand when no theme icon can be had. Reading from a path and from memory share one
 * bounded decoder, and storing runs through flattening on white, encoding and an atomic write. No
 * state is kept between calls; failure comes back as a null image, an empty array or false.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"

#include "platform/pdf/ZRPDFPageImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>

namespace zr::thumbnails {

namespace {

// JPEG has no alpha channel, so the image is painted over an opaque white canvas. Without this,
// transparent areas would take whatever colour their hidden pixels hold, often black.
QImage onWhite(const QImage& image)
{
    QImage result(image.size(), QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(0, 0, image);
    return result;
}

// Size limits are set on the reader before read(), because afterwards the memory would already be
// spent.
QImage readBounded(QImageReader& reader, int maximumSide)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The limit is 33,554,432 pixels at 4 bytes each: 8192 x 4096 just passes, 8192 x 4097 is
    // refused. Widening to qint64 first keeps the product from overflowing int.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > previewDecodeLimitBytes)
        return {};
    // Only larger pictures are scaled: 8000 x 2000 with a maximum of 4096 decodes to 4096 x 1024.
    // A rotation by the auto transform swaps the sides but leaves the longer one within the
    // maximum.
    if (size.isValid() && (size.width() > maximumSide || size.height() > maximumSide))
        reader.setScaledSize(size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio));
    return reader.read();
}

// A file of exactly the limit is accepted. The read is capped as well, so a file that grows after
// the size check still yields no more than the limit.
QByteArray readPreviewFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > previewFileSizeLimit)
        return {};
    return file.read(previewFileSizeLimit + 1).left(previewFileSizeLimit);
}

// Tries the type's own icon, then its generic one, then the drawn icon. Theme icons go through
// QPixmap, which needs a QGuiApplication, so a plain core application goes straight to the drawn
// icon.
QImage themeIcon(const QString& path, const QSize& size)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (!icon.isNull()) {
            // A theme may hold only smaller icons than asked for, so the result is scaled up to
            // fit.
            const QImage image = icon.pixmap(size).toImage();
            if (!image.isNull())
                return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return drawnDocumentIcon(type.name(), std::min(size.width(), size.height()));
}

QImage glowImage()
{
    // A bound journal: a shaded spine on the left and a soft sheen over the cover.
    QImage image(450, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The spine runs from dark at the edge through a light line at 12 pixels (0.3 of 40) to fully
    // transparent at 40, so it blends into the cover.
    QLinearGradient spine(0, 0, 40, 0);
    spine.setColorAt(0, QColor(0, 0, 0, 110));
    spine.setColorAt(0.3, QColor(255, 255, 255, 70));
    spine.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(0, 0, 40, 600), spine);
    // The sheen runs diagonally and is gone by the middle; the lower right half stays untouched.
    QLinearGradient sheen(0, 0, 450, 600);
    sheen.setColorAt(0, QColor(255, 255, 255, 60));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    painter.fillRect(image.rect(), sheen);
    return image;
}

// Fills the upper right half of a 48 pixel square, cut along the diagonal, and leaves the other
// half transparent.
QImage flagCorner(const QColor& color)
{
    const int side = 48;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(side, 0), QPointF(side, side)}));
    return image;
}

} // namespace

QImage drawnDocumentIcon(const QString& name, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Proportions follow the side. For 128 the margin is 15.36, which gives a page of about 85 x
    // 97 pixels, centred, with a fold of about 24.
    const qreal margin = side * 0.12;
    const QRectF page(margin * 1.4, margin, side - 2.8 * margin, side - 2 * margin);
    const qreal fold = page.width() * 0.28;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.setPen(QPen(QColor(120, 120, 120), std::max(1.0, side / 64.0)));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(outline);
    // The hash picks a hue from 0 to 359 while saturation and value stay fixed. Two names can
    // still land on the same hue.
    const int hue = int(qHash(name) % 360);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(hue, 140, 200));
    painter.drawRect(QRectF(page.left() + page.width() * 0.15, page.top() + page.height() * 0.55,
        page.width() * 0.7, page.height() * 0.2));
    return image;
}


QByteArray lowQualityThumbnailData(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding may leave partial bytes in the buffer, so an empty array is returned
    // instead; the writer below takes that as failure.
    if (!onWhite(image).save(&buffer, "JPEG", lowQualityJPEGQuality))
        return {};
    return data;
}

bool writeLowQualityThumbnailData(const QImage& image, const QString& path)
{
    const QByteArray data = lowQualityThumbnailData(image);
    if (data.isEmpty() || path.isEmpty())
        return false;
    // The data goes to a temporary file that replaces the target at commit(). If opening or
    // writing fails, commit() is not reached and an existing picture stays as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

QImage imageByTrimmingProportionallyToSize(const QImage& image, const QSize& size)
{
    // This also keeps the divisions below from dividing by a zero width or height.
    if (image.isNull() || size.isEmpty())
        return {};
    // The larger ratio makes the picture cover the whole size. For 1000 x 500 into 200 x 200 the
    // ratios are 0.2 and 0.4, so it becomes 400 x 200 and starts at x = -100, losing 100 pixels on
    // either side.
    const qreal scale = std::max(qreal(size.width()) / image.width(), qreal(size.height()) / image.height());
    const QSizeF scaled(image.width() * scale, image.height() * scale);
    QImage result(size, QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled.width(),
        scaled.height());
    painter.drawImage(target, image);
    return result;
}

QImage readBoundedImage(const QString& path, int maximumSide)
{
    QImageReader reader(path);
    return readBounded(reader, maximumSide);
}

QImage readBoundedImageData(const QByteArray& data, int maximumSide)
{
    // The reader borrows the buffer, so the buffer is declared first and outlives it.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readBounded(reader, maximumSide);
}

QImage previewPictureOfFileAtPath(const QString& path, const QSize& size)
{
    if (path.isEmpty() || size.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // inherits() also accepts types derived from PDF. This branch hands over the path, so the file
    // size and decode limits of this file do not apply to it.
    if (type.inherits(QStringLiteral("application/pdf"))) {
        const QImage page = zr::pdf::renderPageToFit(path, 0, size);
        return page.isNull() ? QImage() : page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!type.name().startsWith(QLatin1String("image/")))
        return {};
    const QByteArray data = readPreviewFile(path);
    if (data.isEmpty())
        return {};
    // Decoding at up to twice the longer side leaves detail for the smooth scaling below: a target
    // of 450 x 600 decodes at no more than 1200 pixels.
    const QImage picture = readBoundedImageData(data, 2 * std::max(size.width(), size.height()));
    if (picture.isNull())
        return {};
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage imageWithPreviewOfFileAtPath(const QString& path, const QSize& size, bool asIcon)
{
    if (path.isEmpty() || size.isEmpty() || !QFileInfo(path).isFile())
        return {};
    if (!asIcon) {
        const QImage picture = previewPictureOfFileAtPath(path, size);
        if (!picture.isNull())
            return picture;
    }
    return themeIcon(path, size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QColor imageBorderGradientTop() { return QColor(214, 218, 224); }
QColor imageBorderGradientBottom() { return QColor(168, 174, 184); }
QColor imageFillGradientTop() { return QColor(250, 250, 252); }
QColor imageFillGradientBottom() { return QColor(226, 229, 234); }

QImage namedImage(const QString& name)
{
    if (name == QLatin1String("glow_journalcover"))
        return glowImage();
    if (name == QLatin1String("corner_flagged"))
        return flagCorner(QColor(220, 40, 40));
    if (name == QLatin1String("corner_flagged_gray"))
        return flagCorner(QColor(130, 130, 130));
    // Removing the six characters of "_large" leaves the icon name, so "icon_author_large" is
    // drawn with the colour of "icon_author".
    if (name.startsWith(QLatin1String("icon_")) && name.endsWith(QLatin1String("_large")))
        return drawnDocumentIcon(name.chopped(6), 128);
    return {};
}

} // namespace zr::thumbnails
