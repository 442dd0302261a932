/*
 * Exercises the image and preview functions on pictures made in memory and on small files written
 * under the test home. Synthetic pictures carry known colours, so a test can name the exact pixel
 * that must land at a given place. Helpers encode those pictures, or assemble bytes by hand, and
 * the preview tests write the results to disk and pass the paths to the preview function. Failure
 * has two expected outcomes there: an absent path gives a null image, while an existing file that
 * cannot be drawn gives the icon of its type.
 */
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"

#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

namespace {

QImage solidImageForExtensions(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Each pixel tells its position: red = x, green = y.
QImage coordinateImageForExtensions(int width, int height)
{
    // The remainder keeps a coordinate within a colour channel. Positions are therefore unique
    // only up to 256 pixels a side: in a picture 300 wide, column 256 has the colours of column 0.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, 77));
    return image;
}

// Bitwise CRC-32 as PNG defines it: the register starts with all bits set, takes each byte at its
// low end, and is inverted on return.
quint32 pngChunkCrc(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// The length field counts the body alone, but the checksum covers the four type letters as well,
// which is why the two are joined before the CRC is taken.
void appendPngChunk(QByteArray& png, const char* type, const QByteArray& body)
{
    auto appendBigEndian = [&png](quint32 value) {
        // PNG stores integers with the highest byte first: 60000 is 0xEA60 and is written as 00 00
        // EA 60.
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((value >> shift) & 0xff));
    };
    appendBigEndian(quint32(body.size()));
    const QByteArray typed = QByteArray(type) + body;
    png.append(typed);
    appendBigEndian(pngChunkCrc(typed));
}

// A well-formed PNG header declaring 60,000 × 60,000 pixels, followed by a
// little garbage in place of its image data.
QByteArray oversizedPngData()
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    for (quint32 side : {60000u, 60000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((side >> shift) & 0xff));
    // Eight bits per sample, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing. At four bytes a pixel the declared picture would need 14.4
    // billion bytes once decoded.
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    // The checksums are correct, so a reader cannot turn the header away as damaged and has to
    // deal with the declared size itself.
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", QByteArray(64, 'x'));
    appendPngChunk(png, "IEND", {});
    return png;
}

// Gives an empty array when Qt has no writer for the format, so callers using an optional format
// must allow for that.
QByteArray encodedForExtensions(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

QString writePreviewFixture(const QString& name, const QByteArray& data)
{
    const QString path = zr::test::homePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

QString writeOnePagePdf(const QString& name)
{
    const QString path = zr::test::homePath(name);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Declared after the writer, the painter is destroyed first and ends the page before the
    // writer goes. The document is therefore complete when the caller receives the path.
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::red);
    return path;
}

// Image equality also compares the pixel format, so both sides are brought to one format first.
// Sizes must still agree, and two null images count as equal.
bool sameImagePixels(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

struct PlacementCase {
    const char* name;
    bool filling;
    QSizeF source;
    QSizeF target;
    QRectF expected; // measured from the bottom-left corner
};

class ImagePlacement : public ::testing::TestWithParam<PlacementCase> {};

} // namespace

TEST_P(ImagePlacement, FollowsTheProportionalArithmetic)
{
    const PlacementCase& c = GetParam();
    const QRectF rect = c.filling ? zr::views::fillingRect(c.source, c.target)
                                  : zr::views::fittingRect(c.source, c.target);
    EXPECT_EQ(rect, c.expected) << c.name;
}

// Fitting takes the smaller scale: 200 × 100 into 50 × 50 uses 0.25, giving 50 × 25 with the spare
// 25 split into 12.5 below and above. In the filling cases, 100 × 200 becomes 50 × 100, and y =
// -50 puts the overflow below so that the top edges meet at 50. The 100 × 50 source is scaled by
// height, 20 / 50 = 0.4, to 40 × 20; it starts at x = 80 - 40 = 40 and leaves the left half of the
// target bare.
INSTANTIATE_TEST_SUITE_P(Cases, ImagePlacement,
    ::testing::Values(
        PlacementCase{"fit wide into square", false, {200, 100}, {50, 50}, {0, 12.5, 50, 25}},
        PlacementCase{"fit tall into square", false, {100, 200}, {50, 50}, {12.5, 0, 25, 50}},
        PlacementCase{"fit equal sizes", false, {50, 50}, {50, 50}, {0, 0, 50, 50}},
        PlacementCase{"fill wide into square is cut on the right", true, {200, 100}, {50, 50}, {0, 0, 100, 50}},
        PlacementCase{"fill portrait keeps its top", true, {100, 200}, {50, 50}, {0, -50, 50, 100}},
        PlacementCase{"fill narrower keeps to the right", true, {100, 50}, {80, 20}, {40, 0, 40, 20}},
        PlacementCase{"fill square into square", true, {100, 100}, {50, 50}, {0, 0, 50, 50}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "fit equal sizes"
        // becomes "fit_equal_sizes". Case names must stay distinct after this replacement.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ImageExtensions, FittingLeavesTransparentMarginsAndFillingCoversOnWhite)
{
    const QImage wide = solidImageForExtensions(200, 100, Qt::red);
    const QImage fitted = zr::views::imageByScalingProportionallyToSize(wide, QSize(50, 50), false);
    ASSERT_EQ(fitted.size(), QSize(50, 50));
    // The fitted band spans rows 12.5 to 37.5. Rows 5, 25 and 45 keep well away from the two edge
    // rows that are covered only in part.
    EXPECT_EQ(fitted.pixelColor(25, 5).alpha(), 0);
    EXPECT_EQ(fitted.pixelColor(25, 25), QColor(Qt::red));
    EXPECT_EQ(fitted.pixelColor(25, 45).alpha(), 0);

    // A portrait whose top half is red and bottom half blue shows only red.
    QImage portrait = solidImageForExtensions(100, 200, Qt::blue);
    // The temporary painter ends with this statement, so the portrait is finished before it is
    // scaled.
    QPainter(&portrait).fillRect(QRect(0, 0, 100, 100), Qt::red);
    const QImage filled = zr::views::imageByTrimmingProportionallyToSize(portrait, QSize(50, 50), false);
    ASSERT_EQ(filled.size(), QSize(50, 50));
    // At scale 0.5 the 50 visible rows come from source rows 0 to 99, which are all red. Blue at
    // row 47 would mean the picture had been centred or aligned to its bottom.
    EXPECT_EQ(filled.pixelColor(25, 2), QColor(Qt::red));
    EXPECT_EQ(filled.pixelColor(25, 47), QColor(Qt::red));

    // The uncovered part of a filled target is white, not transparent.
    const QImage narrow = zr::views::imageByTrimmingProportionallyToSize(
        solidImageForExtensions(100, 50, Qt::green), QSize(80, 20), false);
    EXPECT_EQ(narrow.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(narrow.pixelColor(70, 10), QColor(Qt::green));

    EXPECT_TRUE(zr::views::imageByScalingProportionallyToSize(QImage(), QSize(5, 5), false).isNull());
    EXPECT_TRUE(zr::views::imageByTrimmingProportionallyToSize(QImage(), QSize(5, 5), false).isNull());
    EXPECT_TRUE(zr::views::imageByAddingGlow(QImage()).isNull());
}

TEST(ImageExtensions, TintingPaintsOnlyOpaquePixels)
{
    QImage shape(20, 20, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter(&shape).fillRect(QRect(5, 5, 10, 10), Qt::black);
    const QImage white = zr::views::imageByAddingWhiteColor(shape);
    EXPECT_EQ(white.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(white.pixelColor(1, 1).alpha(), 0);
    const QImage accent = zr::views::imageByAddingAccentedHighlightColor(shape);
    // Compared as 8-bit values, because QColor holds 16 bits a channel and the fractions would not
    // survive storage in a pixel exactly. Here they come to 0, 119 and 195.
    EXPECT_EQ(accent.pixel(10, 10), QColor::fromRgbF(0, 0.467f, 0.765f).rgba());
    EXPECT_EQ(shape.pixelColor(10, 10), QColor(Qt::black)) << "the receiver is unchanged";
}

TEST(ImageExtensions, GlowBrightensTheUpperPartOnWhite)
{
    const QImage glowing = zr::views::imageByAddingGlow(solidImageForExtensions(40, 60, QColor(100, 100, 100)));
    ASSERT_EQ(glowing.size(), QSize(40, 60));
    EXPECT_GT(glowing.pixelColor(20, 6).red(), glowing.pixelColor(20, 58).red() + 30);
    EXPECT_EQ(glowing.pixelColor(20, 58), QColor(100, 100, 100)) << "the lower part is the picture as it was";
    EXPECT_EQ(glowing.pixelColor(20, 58).alpha(), 255);
}

TEST(ImageExtensions, WidestBitmapIsTheFirstOfTheGreatestWidth)
{
    const QImage first = solidImageForExtensions(32, 8, Qt::red);
    // The same width as the first but another colour, so the result shows which of two equals was
    // picked.
    const QImage second = solidImageForExtensions(32, 8, Qt::blue);
    const QImage widest = zr::views::bitmapRepresentation({solidImageForExtensions(16, 8, Qt::green), first, second});
    EXPECT_EQ(widest.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(zr::views::bitmapRepresentation({}).isNull());
}

TEST(ImageExtensions, JpegPutsTransparencyOnWhiteAndPngKeepsPixels)
{
    QImage clear(30, 20, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    const QByteArray jpeg = zr::views::JPEGDataWithCompression(clear, 0.8f);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(30, 20));
    // Cleared pixels hold zero in every channel, so merely dropping the alpha would decode as
    // black. The bound of 250 leaves room for JPEG's loss.
    EXPECT_GE(decoded.pixelColor(15, 10).red(), 250);
    EXPECT_GE(decoded.pixelColor(15, 10).blue(), 250);

    const QImage coordinates = coordinateImageForExtensions(40, 30);
    QImage back;
    ASSERT_TRUE(back.loadFromData(zr::views::PNGData(coordinates), "PNG"));
    EXPECT_TRUE(sameImagePixels(back, coordinates));
    EXPECT_TRUE(zr::views::PNGData(QImage()).isEmpty());
}

TEST(ImageExtensions, TurnsMirrorsAndCropsMoveEveryPixel)
{
    const QImage original = coordinateImageForExtensions(60, 40);
    const QImage clockwise = zr::views::rotatedImage90DegreesClockwise(original, true);
    ASSERT_EQ(clockwise.size(), QSize(40, 60));
    // Clockwise, the top-left corner goes to the top right.
    EXPECT_EQ(clockwise.pixelColor(39, 0), original.pixelColor(0, 0));
    // A clockwise turn sends (x, y) to (39 - y, x), so the bottom-left pixel (0, 39) arrives at
    // (0, 0).
    EXPECT_EQ(clockwise.pixelColor(0, 0), original.pixelColor(0, 39));
    EXPECT_TRUE(sameImagePixels(zr::views::rotatedImage90DegreesClockwise(clockwise, false), original));

    const QImage mirrored = zr::views::flippedImageHorizontal(original, true);
    EXPECT_EQ(mirrored.pixelColor(59, 0), original.pixelColor(0, 0));
    EXPECT_TRUE(sameImagePixels(zr::views::flippedImageHorizontal(mirrored, true), original));
    const QImage upsideDown = zr::views::flippedImageHorizontal(original, false);
    EXPECT_EQ(upsideDown.pixelColor(0, 39), original.pixelColor(0, 0));

    const QImage square = coordinateImageForExtensions(100, 100);
    const QImage part = zr::views::imageCroppedToRect(square, QRect(10, 10, 20, 30));
    ASSERT_EQ(part.size(), QSize(20, 30));
    // The rectangle counts from the top left. Measured from the bottom, the same numbers would
    // select rows 60 to 89 instead of 10 to 39.
    EXPECT_TRUE(sameImagePixels(part, square.copy(10, 10, 20, 30)));
    EXPECT_TRUE(zr::views::rotatedImage90DegreesClockwise(QImage(), true).isNull());
}

TEST(ImageExtensions, BadgedThumbnailGrowsBySevenWithTheBadgeBottomRight)
{
    const QImage picture = solidImageForExtensions(128, 128, Qt::green);
    const QImage plain = zr::views::thumbnailImageWithSize(picture, QSize(64, 64), 0);
    EXPECT_EQ(plain.size(), QSize(64, 64));
    const QImage badged = zr::views::thumbnailImageWithSize(picture, QSize(64, 64), 3);
    ASSERT_EQ(badged.size(), QSize(71, 71));
    EXPECT_EQ(badged.pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(badged.pixelColor(68, 2).alpha(), 0) << "the margin above the badge stays clear";
    const QImage badge = zr::views::countBadgeImage(3);
    const QImage corner = badged.copy(71 - badge.width(), 71 - badge.height(), badge.width(), badge.height());
    int opaque = 0;
    int matching = 0;
    for (int y = 0; y < badge.height(); ++y) {
        for (int x = 0; x < badge.width(); ++x) {
            // Partly transparent badge pixels blend with whatever lies beneath them, so only fully
            // opaque ones can be compared exactly.
            if (badge.pixelColor(x, y).alpha() != 255)
                continue;
            ++opaque;
            matching += corner.pixelColor(x, y) == badge.pixelColor(x, y);
        }
    }
    // Keeps the next check from passing merely because hardly any pixels were compared.
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(matching, opaque);
    EXPECT_GT(zr::views::countBadgeImage(12345).width(), badge.width());
}

TEST(FilePreviews, PicturesAndPdfPagesAreDrawnAndAnythingElseIsTheTypeIcon)
{
    const QSize size(50, 50);
    const QString png = writePreviewFixture("wide.png", encodedForExtensions(solidImageForExtensions(200, 100, Qt::red), "PNG"));
    const QImage picture = zr::views::imageWithPreviewOfFileAtPath(png, size, false);
    // A preview takes the picture's own proportions, with no transparent margins filling it out to
    // the requested square.
    EXPECT_EQ(picture.size(), QSize(50, 25));
    EXPECT_EQ(picture.pixelColor(25, 12), QColor(Qt::red));
    // With the last argument true, even a readable picture gives its icon.
    EXPECT_TRUE(sameImagePixels(zr::views::imageWithPreviewOfFileAtPath(png, size, true),
        zr::views::iconForFileAtPath(png, size)));

    const QString pdf = writeOnePagePdf("page.pdf");
    const QImage page = zr::views::imageWithPreviewOfFileAtPath(pdf, size, false);
    EXPECT_EQ(page.height(), 50);
    EXPECT_LT(page.width(), 50);
    EXPECT_GT(page.pixelColor(page.width() / 2, 5).red(), 200);
    // White paper is also high in red, so low green is what shows that the red half was drawn.
    EXPECT_LT(page.pixelColor(page.width() / 2, 5).green(), 60);

    const QString text = writePreviewFixture("notes.txt", "plain words\n");
    const QImage icon = zr::views::imageWithPreviewOfFileAtPath(text, size, false);
    EXPECT_EQ(icon.size(), size);
    EXPECT_TRUE(zr::views::imageWithPreviewOfFileAtPath(QString(), size, false).isNull());
    EXPECT_TRUE(zr::views::imageWithPreviewOfFileAtPath(zr::test::homePath("missing.png"), size, false).isNull());
}

TEST(FilePreviews, HostileFilesGiveTheIcon)
{
    const QSize size(48, 48);
    const QImage sample = coordinateImageForExtensions(120, 90);
    const QByteArray png = encodedForExtensions(sample, "PNG");
    const QByteArray jpeg = encodedForExtensions(sample, "JPEG");
    // TIFF support in Qt is an optional plugin. Without it this array is empty, and the TIFF
    // fixture becomes an empty file that must still give the icon.
    const QByteArray tiff = encodedForExtensions(sample, "TIFF");
    QByteArray corruptJpeg = jpeg;
    // Damage starts at byte 20 so that the file still opens like a JPEG and the decoder gets as
    // far as the broken part.
    for (int i = 20; i < corruptJpeg.size(); i += 3)
        corruptJpeg[i] = char(0xff);
    // Most fixtures keep a believable beginning. The first 16 bytes of a PNG are its signature and
    // the header chunk's length and type, so in "corrupt.png" the damage begins at the dimensions.
    // The truncated PDF names a page tree, object 2, that it does not contain.
    const struct {
        const char* name;
        QByteArray data;
    } fixtures[] = {
        {"truncated.png", png.left(png.size() / 3)},
        {"huge.png", oversizedPngData()},
        {"corrupt.png", png.left(16) + QByteArray(200, '\x07')},
        {"truncated.jpg", jpeg.left(40)},
        {"corrupt.jpg", corruptJpeg.left(300)},
        {"truncated.tiff", tiff.left(tiff.isEmpty() ? 0 : 12)},
        {"truncated.pdf", QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n")},
        {"corrupt.pdf", QByteArray("%PDF-1.7\n") + QByteArray(500, '\x01') + "\n%%EOF\n"},
    };
    for (const auto& fixture : fixtures) {
        const QString path = writePreviewFixture(fixture.name, fixture.data);
        const QImage preview = zr::views::imageWithPreviewOfFileAtPath(path, size, false);
        EXPECT_TRUE(sameImagePixels(preview, zr::views::iconForFileAtPath(path, size))) << fixture.name;
    }
}

TEST(FilePreviews, AFileRewrittenWhileReadGivesAPreviewOrTheIcon)
{
    const QByteArray png = encodedForExtensions(coordinateImageForExtensions(300, 200), "PNG");
    const QString path = writePreviewFixture("changing.png", png);
    std::atomic<bool> stop = false;
    std::atomic<int> rewrites = 0;
    std::thread writer([&] {
        while (!stop) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(png.left(png.size() / 2));
                // Pushes the first half out of QFile's buffer, so a reader can meet a half-written
                // picture; buffered, both halves might arrive together.
                file.flush();
                file.write(png.mid(png.size() / 2));
            }
            ++rewrites;
        }
    });
    int previews = 0;
    for (int i = 0; i < 60; ++i) {
        // Truncating never removes the file, so a null image is not excused here: each read must
        // give the picture or the icon.
        if (!zr::views::imageWithPreviewOfFileAtPath(path, QSize(40, 40), false).isNull())
            ++previews;
    }
    // Must come before the join, which would otherwise wait for ever. Use no ASSERT between
    // starting the thread and joining it: its early return would destroy a running std::thread and
    // end the whole test program.
    stop = true;
    writer.join();
    EXPECT_EQ(previews, 60);
    EXPECT_GT(rewrites.load(), 0);
}
