#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include "tests/files/thumbnails/ThumbnailPDFs.h"

#include <gtest/gtest.h>

namespace zr::test {

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// The thumbnail, icon and image folders ("Thumbnails", "Icons", "Images") in `root`.
inline void makePictureFolders(const QString& root)
{
    for (const char* folder : {"Thumbnails", "Icons", "Images"})
        ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
}

inline QImage filledImage(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Colours compared with room for JPEG and smoothing.
inline bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace zr::test
