/*
 * Checks the volume's icons from the drawn picture to the stored bytes. A made-up picture goes
 * through zr::volume::icnsDataForImage, and the result is taken apart by offset, decoded by Qt
 * and, for the larger widths, extracted by another program. The tests of ZRLibraryFileSystemIcons
 * put a recording loader behind it, or none, to see when it asks for a picture and what it serves.
 * The art tests look at single pixels of the built-in drawings. Encoded pictures are compared with
 * a tolerance per channel, because the alpha round trip is not exact.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIcons.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIconArt.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

namespace {

// A picture with hard and soft edges and half-transparent pixels.
QImage iconSource(int size)
{
    // Alpha runs from 255 in the top row down to no less than 128: for size 256 the last row gives
    // 255 - 255 * 128 / 256 = 128. Lower alpha would lose more colour in premultiplying than the
    // one level the tests allow.
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgba(x * 255 / size, y * 255 / size, x < size / 2 ? 40 : 220, 255 - y * 128 / size));
    }
    return image;
}

// The largest difference of one channel between two pictures of one size.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    // The loops follow the left picture, so callers assert equal sizes first. An empty left
    // picture would give 0 and pass as equal.
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
                largest = std::max(largest, std::abs(d));
        }
    }
    return largest;
}

// One width with the four-character element type expected for it; readBack says whether the
// external reader is run as well.
struct IconWidthCase {
    qint32 width;
    const char* type;
    // icns2png of icnsutils 0.8.1 does not know the 128-pixel PNG element.
    bool readBack;
};

class VolumeIconData : public testing::TestWithParam<IconWidthCase> { };

TEST_P(VolumeIconData, IsAnIconFamilyOfOneElementOfTheWidth)
{
    const IconWidthCase& c = GetParam();
    const QImage source = iconSource(c.width);
    const auto data = zr::volume::icnsDataForImage(source, c.width);
    ASSERT_TRUE(data);
    // Two headers of 8 bytes, each a type and a length, precede the picture. The check also keeps
    // the reads at offsets 4 and 12 inside the data.
    ASSERT_GT(data->size(), 16);
    EXPECT_EQ(data->left(4), QByteArray("icns"));
    EXPECT_EQ(qFromBigEndian<quint32>(data->constData() + 4), quint32(data->size()));
    EXPECT_EQ(data->mid(8, 4), QByteArray(c.type));
    // Each length counts its own header: a picture of 1000 bytes gives 1016 for the whole and 1008
    // for the element.
    EXPECT_EQ(qFromBigEndian<quint32>(data->constData() + 12), quint32(data->size() - 8));
    const QImage stored = QImage::fromData(data->mid(16));
    ASSERT_EQ(stored.size(), QSize(c.width, c.width));
    // Premultiplying the half-transparent pixels costs at most one level.
    EXPECT_LE(largestChannelDifference(stored, source), 1);

    if (!c.readBack)
        return;
    // Read back by another program.
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("icns2png"));
    ASSERT_FALSE(reader.isEmpty()) << "icns2png (icnsutils) is needed";
    // A folder for each width keeps the PNG of one case out of the count made for another.
    const QDir folder(zr::test::homePath(QStringLiteral("icons-%1").arg(c.width)));
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    QFile file(folder.filePath(QStringLiteral("icon.icns")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*data);
    // Closing writes out what is still buffered, so that the other process reads the whole file.
    file.close();
    QProcess extract;
    extract.setWorkingDirectory(folder.path());
    extract.start(reader, {QStringLiteral("-x"), file.fileName()});
    ASSERT_TRUE(extract.waitForFinished(60000));
    EXPECT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
    // One element must give exactly one PNG, whatever name the reader chooses for it.
    const QStringList written = folder.entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(written.size(), 1) << extract.readAllStandardOutput().toStdString();
    const QImage extracted(folder.filePath(written.first()));
    ASSERT_EQ(extracted.size(), QSize(c.width, c.width));
    EXPECT_LE(largestChannelDifference(extracted, source), 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, VolumeIconData,
    testing::Values(
        IconWidthCase {128, "ic07", false}, IconWidthCase {256, "ic08", true}, IconWidthCase {512, "ic09", true}));

// A plain test may share the fixture's name, because the parameterised suite is registered as
// Widths/VolumeIconData.
TEST(VolumeIconData, OtherWidthsAndEmptyImagesGiveNoData)
{
    // Each call spoils one thing: a width that has no element although the picture fits it, a
    // width of zero with a good picture, and a null picture with a good width.
    EXPECT_FALSE(zr::volume::icnsDataForImage(iconSource(100), 100));
    EXPECT_FALSE(zr::volume::icnsDataForImage(iconSource(64), 0));
    EXPECT_FALSE(zr::volume::icnsDataForImage(QImage(), 256));
}

TEST(VolumeIcons, EachNameIsLoadedOnceAndNamesWithoutImagesGetNoEntry)
{
    // The loader holds this list by reference, so it is declared before the icons and outlives
    // them.
    QStringList asked;
    ZRLibraryFileSystemIcons icons([&](const QString& name) {
        asked.append(name);
        return name == QLatin1String("missing") ? QImage() : iconSource(32);
    });
    EXPECT_FALSE(icons.iconNamed(QString()));
    const auto first = icons.iconNamed(QStringLiteral("S-Source-File-N@2x"));
    ASSERT_TRUE(first);
    // The loader's picture is only 32 pixels wide, yet the entry is the 256-pixel element.
    EXPECT_EQ(first->mid(8, 4), QByteArray("ic08"));
    EXPECT_EQ(icons.iconNamed(QStringLiteral("S-Source-File-N@2x")), first);
    EXPECT_FALSE(icons.iconNamed(QStringLiteral("missing")));
    EXPECT_FALSE(icons.iconNamed(QStringLiteral("missing")));
    // The list shows three rules: the empty name never reaches the loader, a loaded name is asked
    // for once, and a name without a picture is asked for again at each request.
    EXPECT_EQ(asked, (QStringList {QStringLiteral("S-Source-File-N@2x"), QStringLiteral("missing"),
                         QStringLiteral("missing")}));
    EXPECT_EQ(icons.count(), 1);
}

// Every icon name of the node classes (folders of collections, sources,
// labels, groups; files and the export folder).
const char* const kNodeIconNames[] = {"L-Source-MyCollection-N@2x", "L-Source-ManualCollection-N@2x",
    "L-Source-SmartCollection-N@2x", "L-Source-LastImport-N@2x", "L-Source-LastRead-N@2x", "TBar-Sources-Template@2x",
    "L-SourcesSelector-Conferences-Template@2x", "L-SourcesSelector-Periodicals-Template@2x",
    "L-SourcesSelector-WebSites-Template@2x", "L-Source-Me-N@2x", "L-Source-Recent-N@2x",
    "L-Source-AllPublications-N@2x", "S-Source-File-N@2x", "L-FBar-Sources-PeriodicalsIcon@2x",
    "L-SourcesSelector-EditedBooks-N@2x", "L-Source-AllAuthors-N@2x", "L-Inspector-Organise-Tag-N@2x",
    "L-Source-Stars-N@2x", "L-Source-Flag-N@2x", "L-Source-Unflagged-N@2x", "L-Source-Colour-N@2x",
    "L-Source-Sub-NoColour-N@2x", "L-Source-Sub-RedColour-N@2x", "L-Source-Sub-OrangeColour-N@2x",
    "L-Source-Sub-YellowColour-N@2x", "L-Source-Sub-GreenColour-N@2x", "L-Source-Sub-BlueColour-N@2x",
    "L-Source-Sub-PurpleColour-N@2x", "L-Source-Sub-GrayColour-N@2x", "L-Source-Sub-NoStar-N@2x",
    "TBar-AllPublications-Template@2x"};

TEST(VolumeIconArt, EveryNodeIconNameHasAPictureOfItsOwn)
{
    // Keyed by the raw pixels, so that two names drawing the same picture meet at one key. The
    // value is the earlier name, for the message.
    QHash<QByteArray, QString> seen;
    for (const char* name : kNodeIconNames) {
        const QImage art = zr::volume::drawnIconNamed(QString::fromLatin1(name));
        // A name without art gives a null picture of size 0 x 0 and stops here, before pixels
        // outside it are read.
        ASSERT_EQ(art.size(), QSize(256, 256)) << name;
        // Transparent round the art, drawn in the middle.
        EXPECT_EQ(qAlpha(art.pixel(2, 2)), 0) << name;
        EXPECT_EQ(qAlpha(art.pixel(128, 150)), 255) << name;
        // This constructor copies the bytes, so the key stays valid after the picture is gone.
        const QByteArray pixels(reinterpret_cast<const char*>(art.constBits()), art.sizeInBytes());
        const auto earlier = seen.constFind(pixels);
        // The message is built only on failure, when the iterator points at an entry; on success
        // it is the end and must not be dereferenced.
        EXPECT_EQ(earlier, seen.cend()) << name << " draws the same picture as " << earlier->toStdString();
        seen.insert(pixels, QString::fromLatin1(name));
    }
    // The state and scale suffixes name one picture; unknown names none.
    EXPECT_EQ(zr::volume::drawnIconNamed(QStringLiteral("L-Source-Flag-N")),
        zr::volume::drawnIconNamed(QStringLiteral("L-Source-Flag-N@2x")));
    EXPECT_TRUE(zr::volume::drawnIconNamed(QStringLiteral("L-Source-Nothing-N@2x")).isNull());
    EXPECT_TRUE(zr::volume::drawnIconNamed(QStringLiteral("L-Source-Flag-N@2x"), 0).isNull());
    EXPECT_EQ(zr::volume::drawnIconNamed(QStringLiteral("L-Source-Flag-N@2x"), 32).size(), QSize(32, 32));
}

TEST(VolumeIconArt, ColourFoldersShowTheirLabelsColour)
{
    // The order must follow the label numbers, as label - 1 is the index: label 1 is Red and label
    // 7 is Gray. A swapped pair would compare a folder with another label's colour.
    static const char* const colours[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    for (qint64 label = 1; label <= 7; ++label) {
        const QImage art
            = zr::volume::drawnIconNamed(QStringLiteral("L-Source-Sub-%1Colour-N@2x").arg(QLatin1String(colours[label - 1])))
                  .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(art.isNull()) << colours[label - 1];
        // Below the dot's light spot, where the label's colour is flat.
        const QColor drawn = art.pixelColor(128, 170);
        const QColor wanted = zr::colorForLabel(label);
        // The three channel differences are added up, so 2 levels in each of red, green and blue
        // still pass.
        EXPECT_LE(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green())
                + std::abs(drawn.blue() - wanted.blue()),
            6)
            << colours[label - 1] << ": " << drawn.name().toStdString();
    }
}

TEST(VolumeIcons, WithoutALoaderTheVolumesOwnArtIsServed)
{
    ZRLibraryFileSystemIcons icons;
    const auto data = icons.iconNamed(QStringLiteral("L-Source-Sub-RedColour-N@2x"));
    ASSERT_TRUE(data);
    // The picture starts after the two headers, 16 bytes in.
    const QImage served = QImage::fromData(data->mid(16));
    ASSERT_EQ(served.size(), QSize(256, 256));
    EXPECT_LE(largestChannelDifference(served, zr::volume::drawnIconNamed(QStringLiteral("L-Source-Sub-RedColour-N@2x"))), 1);
    // The built-in art has no picture for this name, so no entry is served either.
    EXPECT_FALSE(icons.iconNamed(QStringLiteral("L-Source-Nothing-N@2x")));
}

} // namespace
