/*
 * Loads PNG images from the resources and recolours copies of them by painter composition, leaving
 * the source image unaltered.
 */
#include "platform/ui/ZRImageStore.h"

#include "platform/core/ZRLog.h"

#include <QPainter>

namespace zr::ui {

QImage namedImage(const QString& name)
{
    QImage image;
    // A name with a slash is never looked up, so it cannot reach into another resource folder; it
    // ends in the same warning as a missing image.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
        image.load(QStringLiteral(":/images/%1.png").arg(name));
    if (image.isNull())
        ZRLogWarning(QStringLiteral("No image named \"%1\"").arg(name));
    return image;
}

QImage tintedImage(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    // The copy needs an alpha channel for source-atop to leave transparent pixels transparent.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), color);
    return result;
}

QImage silhouetteImage(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so that the image drawn at 0, 0 covers the result exactly at pixel
    // ratios other than 1 too.
    result.setDevicePixelRatio(image.devicePixelRatio());
    result.fill(color);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, image);
    return result;
}

} // namespace zr::ui
