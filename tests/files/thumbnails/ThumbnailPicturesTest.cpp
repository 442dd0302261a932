/*
 * Checks how the pictures of an object are named, found, stored and cleared in three folders, and
 * how often one host may be asked for a picture. Lookups go by file name: an object's own file
 * comes first, and for thumbnails of some types a placeholder shared by many objects stands in.
 * The fixture keeps one subject of each of three types, and the tests put small coloured squares
 * into the folders, so that the colour read back tells which file was used. The host test swaps
 * the process-wide clock for a manual one and has to put it back.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailPictures.h"

#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/files/thumbnails/ThumbnailTestSupport.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

using zr::test::filledImage;

namespace {

class ThumbnailPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zr::test::makePictureFolders(dir.path());
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    void store(const QString& name, const QColor& color) const
    {
        // A fatal assertion leaves only this helper; the calling test goes on to its next line.
        ASSERT_TRUE(filledImage(QSize(20, 20), color).save(file(name)));
    }

    // Must stay declared before pictures: members are initialised in order of declaration, and the
    // folder paths below are built from this directory.
    QTemporaryDir dir;
    ZRThumbnailPictures pictures{dir.filePath(QStringLiteral("Thumbnails")), dir.filePath(QStringLiteral("Icons")),
        dir.filePath(QStringLiteral("Images"))};
    // The values are, in order, the object type, a number that goes into a publication's
    // placeholder name, the label, the flag, the stem of the object's file names, and a type name.
    ZRThumbnailSubject publication{0, 400, 0, false, QStringLiteral("P-1"), QStringLiteral("Publication")};
    ZRThumbnailSubject author{1, 0, 0, false, QStringLiteral("A-1"), QStringLiteral("Author")};
    ZRThumbnailSubject pdf{4, 0, 0, false, QStringLiteral("F-1"), QStringLiteral("PDF")};
};

TEST_F(ThumbnailPicturesTest, PlaceholderNames)
{
    EXPECT_EQ(ZRThumbnailPictures::placeholderFilename(publication), QStringLiteral("Placeholder_Publication_400.jpg"));
    EXPECT_EQ(ZRThumbnailPictures::placeholderFilename(author), QStringLiteral("Placeholder_author.jpg"));
    // An empty name means that the type has no shared placeholder, which is why lookups for a file
    // have nothing to fall back to.
    EXPECT_TRUE(ZRThumbnailPictures::placeholderFilename(pdf).isEmpty());
}

TEST_F(ThumbnailPicturesTest, TheOwnThumbnailComesBeforeTheSharedPlaceholder)
{
    const QString own = file(QStringLiteral("Thumbnails/P-1.jpg"));
    // expectedThumbnailPath() gives the own path whether or not the file exists; thumbnailPath()
    // answers only with a file that is there, so it is empty at first.
    EXPECT_EQ(pictures.expectedThumbnailPath(publication), own);
    EXPECT_TRUE(pictures.thumbnailPath(publication).isEmpty());
    store(QStringLiteral("Thumbnails/Placeholder_Publication_400.jpg"), Qt::green);
    EXPECT_EQ(pictures.thumbnailPath(publication), file(QStringLiteral("Thumbnails/Placeholder_Publication_400.jpg")));
    store(QStringLiteral("Thumbnails/P-1.jpg"), Qt::red);
    EXPECT_EQ(pictures.thumbnailPath(publication), own);
    EXPECT_TRUE(zr::test::near(pictures.thumbnailImage(publication).pixelColor(5, 5), Qt::red));
    // Clearing removes the own file only; the placeholder serves again.
    pictures.clearThumbnailImage(publication);
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_EQ(pictures.thumbnailPath(publication), file(QStringLiteral("Thumbnails/Placeholder_Publication_400.jpg")));
    // A file never falls back to a placeholder.
    EXPECT_TRUE(pictures.thumbnailPath(pdf).isEmpty());
}

TEST_F(ThumbnailPicturesTest, WithoutAnyFileAPlaceholderIsDrawnButNotStored)
{
    // The placeholder exists in memory only: the folder must still be empty afterwards, and a
    // default subject gets no picture at all.
    const QImage drawn = pictures.thumbnail(author);
    EXPECT_EQ(drawn.size(), QSize(450, 600));
    EXPECT_TRUE(QDir(pictures.thumbnailDirectoryPath()).isEmpty());
    EXPECT_TRUE(pictures.thumbnail(ZRThumbnailSubject{}).isNull());
}

TEST_F(ThumbnailPicturesTest, ImagesAreReadAsJPEGThenPNG)
{
    EXPECT_TRUE(pictures.imagePath(publication).isEmpty());
    store(QStringLiteral("Images/P-1.png"), Qt::blue);
    EXPECT_EQ(pictures.imagePath(publication), file(QStringLiteral("Images/P-1.png")));
    // The PNG from the step before is still there, so this shows the order of preference and not
    // merely that a JPEG can be found.
    store(QStringLiteral("Images/P-1.jpg"), Qt::red);
    EXPECT_EQ(pictures.imagePath(publication), file(QStringLiteral("Images/P-1.jpg")));
    // Makes a folder with the very name of the icon file, so a bare check for existence would
    // accept it; clearing must not remove it either.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Icons/F-1.jpg")));
    EXPECT_TRUE(pictures.iconPath(pdf).isEmpty()) << "a folder is no icon";
    pictures.clearIconImage(pdf);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("Icons/F-1.jpg"))).isDir());
}

TEST_F(ThumbnailPicturesTest, StoringWritesJPEGAndANullImageClears)
{
    ASSERT_TRUE(pictures.setIconImage(filledImage(QSize(32, 32), Qt::red), pdf));
    QImageReader icon(file(QStringLiteral("Icons/F-1.jpg")));
    EXPECT_EQ(icon.format(), QByteArray("jpeg"));
    EXPECT_EQ(pictures.iconPath(pdf), file(QStringLiteral("Icons/F-1.jpg")));
    ASSERT_TRUE(pictures.setImage(filledImage(QSize(60, 80), Qt::blue), author));
    EXPECT_EQ(pictures.image(author).size(), QSize(60, 80));
    // A null image is a request to remove the stored file, and succeeds as such.
    EXPECT_TRUE(pictures.setIconImage(QImage(), pdf));
    EXPECT_TRUE(pictures.iconPath(pdf).isEmpty());
    pictures.clearImage(author);
    EXPECT_TRUE(pictures.imagePath(author).isEmpty());
    // A default subject has no stem for a file name, so there is nowhere to store its picture and
    // the call reports false.
    EXPECT_FALSE(pictures.setImage(filledImage(QSize(4, 4), Qt::red), ZRThumbnailSubject{}));
}

TEST(ThumbnailHostThrottleTest, OnePictureOfAHostInAnyFiveSeconds)
{
    auto clock = std::make_shared<ZRManualClock>();
    // The clock is shared by the whole process, and the throttle measures its five seconds by it,
    // so the test can move time without waiting.
    ZRClock::setShared(clock);
    ZRThumbnailPictures pictures{QString(), QString(), QString()};
    EXPECT_TRUE(pictures.allowThumbnailForDomain(QStringLiteral("a.example")));
    EXPECT_FALSE(pictures.allowThumbnailForDomain(QStringLiteral("a.example")));
    EXPECT_TRUE(pictures.allowThumbnailForDomain(QStringLiteral("b.example")));
    // An empty host is not throttled: two requests in a row both pass.
    EXPECT_TRUE(pictures.allowThumbnailForDomain(QString()));
    EXPECT_TRUE(pictures.allowThumbnailForDomain(QString()));
    clock->advance(std::chrono::seconds(5));
    // The interval must be exceeded: at exactly 5000 ms the host is still refused, at 5001 ms it
    // is allowed. Refusals do not restart the wait, or the one at 5000 ms would block the request
    // a millisecond later.
    EXPECT_FALSE(pictures.allowThumbnailForDomain(QStringLiteral("a.example")));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(pictures.allowThumbnailForDomain(QStringLiteral("a.example")));
    // The request just allowed starts a new interval.
    EXPECT_FALSE(pictures.allowThumbnailForDomain(QStringLiteral("a.example")));
    // Takes the manual clock out again, or later tests in the process would run on time that
    // stands still.
    ZRClock::setShared(nullptr);
}

} // namespace

namespace {

TEST(ThumbnailFilenameTest, OnlyUnmarkedNewPlaceholdersTakeTheSharedName)
{
    const ZRThumbnailSubject publication{0, 400, 0, false, QStringLiteral("P-1"), QStringLiteral("Publication")};
    const ZRThumbnailSubject author{1, 0, 0, false, QStringLiteral("A-1"), QStringLiteral("Author")};
    const ZRThumbnailSubject pdf{4, 0, 0, false, QStringLiteral("F-1"), QStringLiteral("PDF")};
    struct Case {
        ZRThumbnailSubject object;
        bool created;
        bool marked;
        QString expected;
    };
    // The shared name needs a newly created placeholder and no mark; changing either gives a
    // publication its own name. A PDF has no shared name and so takes its own even when created
    // and unmarked, and a default subject has neither, which leaves the name empty.
    for (const Case& c : {Case{publication, true, false, QStringLiteral("Placeholder_Publication_400.jpg")},
             Case{publication, true, true, QStringLiteral("P-1.jpg")},
             Case{publication, false, false, QStringLiteral("P-1.jpg")},
             Case{author, true, false, QStringLiteral("Placeholder_author.jpg")},
             Case{pdf, true, false, QStringLiteral("F-1.jpg")}, Case{ZRThumbnailSubject{}, true, false, QString()}}) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(ZRThumbnailPictures::thumbnailFilename(c.object, c.created, c.marked), c.expected);
    }
}

TEST_F(ThumbnailPicturesTest, ASharedPlaceholderIsFoundInTheThumbnailFolder)
{
    EXPECT_TRUE(pictures.cachedPlaceholder(author).isNull());
    store(QStringLiteral("Thumbnails/Placeholder_author.jpg"), Qt::green);
    store(QStringLiteral("Thumbnails/Placeholder_Publication_400.jpg"), Qt::cyan);
    // Stored beforehand so that its removal by the publication's lookup can be seen below.
    store(QStringLiteral("Thumbnails/P-1.jpg"), Qt::red);
    EXPECT_TRUE(zr::test::near(pictures.cachedPlaceholder(author).pixelColor(5, 5), Qt::green));
    // An unmarked publication drops its own picture for the shared one.
    EXPECT_TRUE(zr::test::near(pictures.cachedPlaceholder(publication).pixelColor(5, 5), Qt::cyan));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Thumbnails/P-1.jpg"))));
    // Marked publications and files reuse nothing and keep their own picture.
    store(QStringLiteral("Thumbnails/P-1.jpg"), Qt::red);
    // Label 2 without a flag and a flag without a label each count as a mark by themselves; the
    // PDF is unmarked and gets nothing because of its type.
    for (const ZRThumbnailSubject& marked : {ZRThumbnailSubject{0, 400, 2, false, QStringLiteral("P-1"),
                                                 QStringLiteral("Publication")},
             ZRThumbnailSubject{0, 400, 0, true, QStringLiteral("P-1"), QStringLiteral("Publication")}, pdf})
        EXPECT_TRUE(pictures.cachedPlaceholder(marked).isNull());
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("Thumbnails/P-1.jpg"))));
}

} // namespace
