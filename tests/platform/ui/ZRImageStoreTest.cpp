/*
 * Checks loading images by name and recolouring them by their alpha. The recolouring tests share
 * one half-opaque source image, so a sample at x 2 shows what happens to opaque pixels and one at
 * x 7 what happens to transparent ones.
 */
#include "platform/ui/ZRImageStore.h"

#include "tests/support/LogCapture.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace zr::ui;

namespace {

// A 10 x 10 image with an opaque dark square in its left half and nothing in
// its right half.
QImage halfSquare()
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the right half must be cleared explicitly.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 5, 10, QColor(30, 30, 30));
    return image;
}

} // namespace

TEST(ImageStore, NamedImagesComeFromTheResources)
{
    const QImage dot = namedImage(QStringLiteral("placeholder_dot"));
    ASSERT_FALSE(dot.isNull());
    EXPECT_EQ(dot.size(), QSize(16, 16));
    EXPECT_GT(qAlpha(dot.pixel(8, 8)), 200);
    EXPECT_EQ(qAlpha(dot.pixel(0, 0)), 0);
}

TEST(ImageStore, AMissingNameGivesAnEmptyImageAndOneLogLine)
{
    const zr::test::LogCapture log;
    EXPECT_TRUE(namedImage(QStringLiteral("no_such_picture")).isNull());
    // The previous test loads placeholder_dot by its plain name, so it is the path prefix that
    // makes this fail.
    EXPECT_TRUE(namedImage(QStringLiteral("../placeholder_dot")).isNull()) << "names are no paths";
    EXPECT_EQ(log.count(QStringLiteral("no_such_picture")), 1);
}

TEST(ImageStore, TintingFillsOnlyTheOpaquePixels)
{
    const QImage tinted = tintedImage(halfSquare(), QColor(0, 119, 195));
    EXPECT_EQ(tinted.pixelColor(2, 5), QColor(0, 119, 195));
    EXPECT_EQ(tinted.pixelColor(7, 5).alpha(), 0);
    // A null image passes through as null.
    EXPECT_TRUE(tintedImage(QImage(), Qt::red).isNull());
}

TEST(ImageStore, ASilhouetteIsTheColourInTheImagesShape)
{
    QImage source = halfSquare();
    // Half-transparent pixels keep their alpha in the silhouette.
    source.setPixelColor(4, 0, QColor(0, 0, 0, 128));
    const QImage silhouette = silhouetteImage(source, Qt::white);
    EXPECT_EQ(silhouette.pixelColor(2, 5), QColor(Qt::white));
    EXPECT_EQ(silhouette.pixelColor(7, 5).alpha(), 0);
    // One step of tolerance allows for rounding in alpha arithmetic.
    EXPECT_NEAR(silhouette.pixelColor(4, 0).alpha(), 128, 1);
}
