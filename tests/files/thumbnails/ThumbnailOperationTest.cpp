/*
 * Runs thumbnail operations against a temporary directory and reads back what they leave behind.
 * The fixture paints a 600 by 800 red source picture and hands out operations whose three picture
 * folders lie in that directory. A test sets fields such as path, filename or an earlier error
 * first, since performOperation() works from them, and then looks at the error, the picture held
 * in memory and the files on disk. The cleanup methods and the scheme check are tested without
 * running an operation.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperation.h"

#include "tests/files/thumbnails/ThumbnailTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

using zr::test::filledImage;

namespace {

class ThumbnailOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so a missing directory or
        // source picture is not mistaken for a failure of the operation.
        ASSERT_TRUE(dir.isValid());
        zr::test::makePictureFolders(dir.path());
        ASSERT_TRUE(filledImage(QSize(600, 800), Qt::red).save(dir.filePath(QStringLiteral("source.png"))));
    }

    std::shared_ptr<ZRThumbnailOperation> makeOperation(int type = 0)
    {
        // Delegate and observer are empty weak pointers, so the outcome can be read only from the
        // operation and the folders.
        auto operation = std::make_shared<ZRThumbnailOperation>(QString(), std::weak_ptr<ZROperationDelegate>(),
            std::weak_ptr<ZROperationObserver>(), type);
        operation->thumbnailFolder = dir.filePath(QStringLiteral("Thumbnails"));
        operation->iconFolder = dir.filePath(QStringLiteral("Icons"));
        operation->imageFolder = dir.filePath(QStringLiteral("Images"));
        return operation;
    }

    QTemporaryDir dir;
};

TEST_F(ThumbnailOperationTest, APictureOfAFileIsStoredAsJPEGUnderItsName)
{
    auto operation = makeOperation();
    operation->path = dir.filePath(QStringLiteral("source.png"));
    operation->filename = QStringLiteral("ABC.jpg");
    operation->performOperation();
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(operation->thumbnailPath(), dir.filePath(QStringLiteral("Thumbnails/ABC.jpg")));
    QImageReader reader(operation->thumbnailPath());
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // 600 by 800 has the same 3:4 shape as the default 450 by 600, so a scale of 0.75 fills it
    // exactly, with nothing trimmed or left over.
    EXPECT_EQ(reader.size(), QSize(450, 600));
    // The point lies far from the edges, where the frame is, and the comparison is approximate
    // because JPEG changes colours slightly.
    EXPECT_TRUE(zr::test::near(reader.read().pixelColor(200, 300), Qt::red));
}

TEST_F(ThumbnailOperationTest, WithoutANameNothingIsStored)
{
    auto operation = makeOperation();
    operation->path = dir.filePath(QStringLiteral("source.png"));
    // The picture is still made and kept in thumbnail; with an empty filename there is no path to
    // save it under, and that is no error.
    operation->performOperation();
    EXPECT_FALSE(operation->error());
    EXPECT_FALSE(operation->thumbnail.isNull());
    EXPECT_TRUE(operation->thumbnailPath().isEmpty());
    EXPECT_TRUE(QDir(operation->thumbnailFolder).isEmpty());
}

TEST_F(ThumbnailOperationTest, FailuresSetTheirCodesAndAreLogged)
{
    struct Case {
        const char* name;
        QString path;
        QString folder;
        qint64 code;
        QString logged;
    };
    // The first case has a usable folder and the second a usable source, so each can fail in one
    // step only: making the picture, or saving it.
    const QList<Case> cases = {
        {"no picture", dir.filePath(QStringLiteral("absent.png")), dir.filePath(QStringLiteral("Thumbnails")),
            ZRThumbnailGenerationError, QStringLiteral("Error generating thumbnail from ")},
        {"unwritable folder", dir.filePath(QStringLiteral("source.png")), dir.filePath(QStringLiteral("no/such")),
            ZRThumbnailSavingError, QStringLiteral("Error saving thumbnail to path:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = makeOperation();
        operation->path = c.path;
        operation->thumbnailFolder = c.folder;
        operation->filename = QStringLiteral("X.jpg");
        // A capture for each pass, begun before the run, keeps the lines of one case from
        // satisfying the next.
        zr::test::LogCapture log;
        operation->performOperation();
        EXPECT_EQ(operation->error().code(), c.code);
        EXPECT_EQ(operation->error().domain(), QStringLiteral("ZRThumbnailOperation"));
        EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(c.logged));
        // In the second case this also shows that a failed save is not diverted to the usual
        // folder.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Thumbnails/X.jpg"))));
    }
}

TEST_F(ThumbnailOperationTest, AnOperationWithoutSourceOrWithAnEarlierErrorDoesNothing)
{
    auto empty = makeOperation();
    empty->filename = QStringLiteral("X.jpg");
    empty->performOperation();
    EXPECT_FALSE(empty->error());
    EXPECT_TRUE(empty->thumbnail.isNull());

    auto offline = makeOperation(2);
    offline->path = dir.filePath(QStringLiteral("source.png"));
    offline->filename = QStringLiteral("X.jpg");
    // The error is set before the run; afterwards it must still be there with its code, although
    // source and name are both valid.
    offline->setError(ZROperation::networkError(offline->className()));
    offline->performOperation();
    EXPECT_EQ(offline->error().code(), ZROperationNoInternetConnectionError);
    EXPECT_FALSE(QFile::exists(offline->thumbnailPath()));
}

TEST_F(ThumbnailOperationTest, OnlyWebPagesNeedTheNetwork)
{
    // 99 stands for a type outside the row 0 to 3: it is kept as given and needs no network.
    for (int type : {0, 1, 2, 3, 99}) {
        SCOPED_TRACE(type);
        const auto operation = makeOperation(type);
        EXPECT_EQ(operation->requiresNetworkConnection(), type == 2);
        EXPECT_EQ(operation->type, type);
        EXPECT_TRUE(operation->bordered);
        EXPECT_EQ(operation->size, QSizeF(450, 600));
    }
}

TEST_F(ThumbnailOperationTest, CleanupRemovesEachPictureAndIgnoresMissingOnes)
{
    auto operation = makeOperation();
    operation->filename = QStringLiteral("U.jpg");
    for (const QString& path : {operation->thumbnailPath(), operation->iconPath()})
        zr::test::writeFile(path, "x");
    // The name set above is U.jpg, so U.png is a different file, and cleanupImage() has to leave
    // it alone.
    zr::test::writeFile(dir.filePath(QStringLiteral("Images/U.png")), "x");
    operation->cleanupThumbnail();
    operation->cleanupIcon();
    operation->cleanupImage();
    EXPECT_FALSE(QFile::exists(operation->thumbnailPath()));
    EXPECT_FALSE(QFile::exists(operation->iconPath()));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Images/U.png"))));
    operation->filename.clear();
    EXPECT_TRUE(operation->thumbnailPath().isEmpty());
    // With the name cleared there is no path to remove, and the call must cope with that.
    operation->cleanupThumbnail();
}

TEST(ThumbnailOperationSchemeTest, WebSchemesInAnyCase)
{
    for (const char* scheme : {"http", "HTTPS", "Ftp"})
        EXPECT_TRUE(ZRThumbnailOperation::supportedScheme(QString::fromLatin1(scheme))) << scheme;
    // "ftps" and "httpx" begin with accepted schemes, so a comparison by prefix would wrongly take
    // them.
    for (const char* scheme : {"file", "mailto", "", "ftps", "httpx"})
        EXPECT_FALSE(ZRThumbnailOperation::supportedScheme(QString::fromLatin1(scheme))) << scheme;
}

} // namespace
