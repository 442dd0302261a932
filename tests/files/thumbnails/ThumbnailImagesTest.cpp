/*
 * Checks the thumbnail image helpers on pictures and files made on the spot: JPEG encoding,
 * trimming to a size, previews of files, bounded decoding, and the lookup of named images and
 * label colours. Most checks paint flat colours, run one helper and sample a few pixels away from
 * colour borders, so that scaling and compression do not disturb them. The preview tests write
 * their input into a temporary directory owned by the fixture. Type icons vary with the platform,
 * so they are held only to loose limits.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"

#include "tests/files/thumbnails/ThumbnailTestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

using namespace zr::thumbnails;
using zr::test::filledImage;
using zr::test::near;

namespace {

// Data that cannot be decoded leaves the image null, which the caller's size check then catches.
QImage decoded(const QByteArray& data)
{
    QImage image;
    image.loadFromData(data);
    return image;
}

TEST(ThumbnailImagesTest, JPEGDataPutsTransparentAreasOnWhite)
{
    QImage image = filledImage(QSize(40, 30), Qt::transparent);
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the image is encoded.
    QPainter(&image).fillRect(QRect(0, 0, 20, 30), QColor(0, 0, 200));
    const QByteArray data = lowQualityThumbnailData(image);
    // FF D8 is the marker that starts every JPEG stream.
    ASSERT_TRUE(data.startsWith("\xFF\xD8"));
    const QImage back = decoded(data);
    ASSERT_EQ(back.size(), QSize(40, 30));
    // Columns 5 and 35 lie 15 pixels either side of the border at column 20, clear of the colour
    // bleeding JPEG causes there.
    EXPECT_TRUE(near(back.pixelColor(5, 15), QColor(0, 0, 200)));
    EXPECT_TRUE(near(back.pixelColor(35, 15), Qt::white));
    EXPECT_TRUE(lowQualityThumbnailData(QImage()).isEmpty());
}

TEST(ThumbnailImagesTest, JPEGDataIsSmallerThanFullQuality)
{
    // Noise makes the quality setting show in the size.
    QImage image(200, 200, QImage::Format_RGB32);
    // A formula instead of random numbers gives the same picture on every run; pixel (1, 2), for
    // example, is (59, 2, 7).
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + 3 * y) % 256));
    QByteArray best;
    QBuffer buffer(&best);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    EXPECT_LT(lowQualityThumbnailData(image).size(), best.size() * 3 / 4);
}

// A picture whose left half is red and right half blue, top strip green.
QImage quartered(const QSize& size)
{
    QImage image = filledImage(size, Qt::red);
    QPainter painter(&image);
    // Taking the width minus its rounded-down half also covers the last column of an odd width: 5
    // gives red columns 0-1 and blue columns 2-4.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), Qt::blue);
    return image;
}

struct TrimCase {
    QSize source;
    QSize wanted;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, CoversTheWantedSizeExactlyWithoutWhiteEdges)
{
    // The larger of the two ratios is the one that covers the wanted size: 2000x500 into 450x600
    // needs 600/500 = 1.2, giving 2400x600, of which 975 columns go on each side.
    const TrimCase c = GetParam();
    const QImage trimmed = imageByTrimmingProportionallyToSize(quartered(c.source), c.wanted);
    ASSERT_EQ(trimmed.size(), c.wanted);
    const int w = c.wanted.width(), h = c.wanted.height();
    // Centred: the two halves stay left and right; nothing shows white.
    EXPECT_TRUE(near(trimmed.pixelColor(1, 1), Qt::red));
    EXPECT_TRUE(near(trimmed.pixelColor(1, h - 2), Qt::red));
    EXPECT_TRUE(near(trimmed.pixelColor(w - 2, 1), Qt::blue));
    EXPECT_TRUE(near(trimmed.pixelColor(w - 2, h - 2), Qt::blue));
}

// The shapes cover a nearly equal ratio, one far too wide, one far too tall, a small source that
// must be enlarged 15 times, and a square reduced to an icon size.
INSTANTIATE_TEST_SUITE_P(Shapes, TrimTest,
    ::testing::Values(TrimCase{QSize(1024, 1366), QSize(450, 600)}, TrimCase{QSize(2000, 500), QSize(450, 600)},
        TrimCase{QSize(100, 900), QSize(450, 600)}, TrimCase{QSize(30, 40), QSize(450, 600)},
        TrimCase{QSize(800, 800), QSize(32, 32)}));

TEST(ThumbnailImagesTest, TrimCutsTheOverhangEvenlyFromBothSides)
{
    // A wide picture with a green band at each end, each an eighth of the width:
    // fitting its height into a square cuts more than those bands on both sides.
    QImage wide = filledImage(QSize(800, 200), Qt::gray);
    QPainter painter(&wide);
    painter.fillRect(QRect(0, 0, 100, 200), Qt::green);
    painter.fillRect(QRect(700, 0, 100, 200), Qt::green);
    painter.end();
    // Halving the picture gives 400x100, so 150 columns go from each side while each green band is
    // only 50 wide. A cut taken from one side alone would leave green at an edge.
    const QImage trimmed = imageByTrimmingProportionallyToSize(wide, QSize(100, 100));
    EXPECT_TRUE(near(trimmed.pixelColor(0, 50), Qt::gray));
    EXPECT_TRUE(near(trimmed.pixelColor(99, 50), Qt::gray));
    // A null source or a wanted size with a zero side yields a null image.
    EXPECT_TRUE(imageByTrimmingProportionallyToSize(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(imageByTrimmingProportionallyToSize(wide, QSize(0, 10)).isNull());
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory that
// is removed afterwards.
class PreviewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(PreviewTest, AnImageFileGivesItsPictureFittedToTheSize)
{
    ASSERT_TRUE(filledImage(QSize(400, 200), Qt::red).save(path(QStringLiteral("wide.png"))));
    const QImage preview = imageWithPreviewOfFileAtPath(path(QStringLiteral("wide.png")), QSize(100, 100), false);
    // The whole picture is kept and its ratio preserved: 400x200 shrinks by 4 to 100x50, with no
    // padding to the square.
    ASSERT_EQ(preview.size(), QSize(100, 50));
    EXPECT_TRUE(near(preview.pixelColor(50, 25), Qt::red));
}

TEST_F(PreviewTest, APDFGivesItsFirstPage)
{
    // The two pages differ in orientation so that the size reveals which was drawn: the second
    // would come out about 450x348 instead of 450x582.
    zr::test::writeFile(path(QStringLiteral("paper.pdf")), zr::test::filledPDF({QSize(612, 792), QSize(792, 612)}));
    const QImage preview = imageWithPreviewOfFileAtPath(path(QStringLiteral("paper.pdf")), QSize(450, 600), false);
    ASSERT_EQ(preview.size(), QSize(450, 582));
    EXPECT_TRUE(near(preview.pixelColor(225, 291), Qt::black));
}

TEST_F(PreviewTest, IconModeAndUnknownKindsGiveTheTypeIcon)
{
    ASSERT_TRUE(filledImage(QSize(64, 64), Qt::red).save(path(QStringLiteral("red.png"))));
    zr::test::writeFile(path(QStringLiteral("notes.txt")), "some words\n");
    // The red picture is asked for only as an icon, while the text file gets its icon in either
    // mode because it has no picture of its own.
    for (const auto& [name, asIcon] : {std::pair{QStringLiteral("red.png"), true},
             std::pair{QStringLiteral("notes.txt"), false}, std::pair{QStringLiteral("notes.txt"), true}}) {
        SCOPED_TRACE(name.toStdString());
        const QImage icon = imageWithPreviewOfFileAtPath(path(name), QSize(32, 32), asIcon);
        ASSERT_FALSE(icon.isNull());
        EXPECT_LE(icon.width(), 32);
        EXPECT_LE(icon.height(), 32);
        // The wide tolerance of 40 rejects even a roughly red centre, which would mean the picture
        // itself was drawn.
        EXPECT_FALSE(near(icon.pixelColor(16, 16), Qt::red, 40));
    }
}

TEST_F(PreviewTest, AMissingFileOrDamagedPDFHasNoPictureButAnIcon)
{
    // A path with no file gives null, whereas an existing file whose content cannot be rendered
    // still falls back to an icon.
    EXPECT_TRUE(imageWithPreviewOfFileAtPath(path(QStringLiteral("missing.pdf")), QSize(32, 32), false).isNull());
    zr::test::writeFile(path(QStringLiteral("broken.pdf")), "%PDF-1.4\nnot really\n");
    const QImage preview = imageWithPreviewOfFileAtPath(path(QStringLiteral("broken.pdf")), QSize(450, 600), false);
    ASSERT_FALSE(preview.isNull());
    EXPECT_LE(preview.width(), 450);
}

TEST(ThumbnailImagesTest, LargePicturesAreDecodedWithinTheBound)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    filledImage(QSize(3000, 1500), Qt::blue).save(&buffer, "PNG");
    // The bound applies to the longer side and the ratio is kept, so 3000x1500 becomes 1000x500.
    const QImage image = readBoundedImageData(png, 1000);
    EXPECT_EQ(image.size(), QSize(1000, 500));
    EXPECT_TRUE(readBoundedImageData("<html>not a picture</html>").isNull());
}

TEST(ThumbnailImagesTest, NamedImagesAndLabelColours)
{
    for (const char* name : {"glow_journalcover", "corner_flagged", "corner_flagged_gray", "icon_author_large",
             "icon_general_large"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(namedImage(QString::fromLatin1(name)).isNull());
    }
    // Names must match in full: "icon_author" is the start of a known name and still finds
    // nothing.
    EXPECT_TRUE(namedImage(QStringLiteral("icon_author")).isNull());
    EXPECT_TRUE(namedImage(QStringLiteral("nothing")).isNull());
    EXPECT_NE(namedImage(QStringLiteral("corner_flagged")), namedImage(QStringLiteral("corner_flagged_gray")));
    // 0 and 8 lie just outside the label range and give an invalid colour.
    EXPECT_FALSE(colorForLabel(0).isValid());
    EXPECT_FALSE(colorForLabel(8).isValid());
    EXPECT_TRUE(colorForLabel(1).isValid());
    EXPECT_NE(colorForLabel(1), colorForLabel(2));
}

} // namespace
