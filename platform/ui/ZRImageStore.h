#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// Images by name from the program's resources (":/images/<name>.png").
namespace zr::ui {

// The named image; an empty image, and one warning in the log, when there is
// no image of that name.
QImage namedImage(const QString& name);

// A copy whose opaque pixels are filled with the colour (the colour drawn over
// the whole image with source-atop), the way template images are tinted.
QImage tintedImage(const QImage& image, const QColor& color);

// The image's shape in one colour: the colour masked by the image's alpha
// (destination-in).
QImage silhouetteImage(const QImage& image, const QColor& color);

} // namespace zr::ui
