/*
 * Checks which URL, title and transition picture a publication or file offers for preview. The
 * fixture adds a thumbnail controller over temporary folders to a stored library, and bundles it
 * with the inherited controller into the sources that the URL lookups receive. Its queue stays
 * suspended while a test runs, so a picture exists once a test has written one itself. The tests
 * then go through the possible answers in turn: the attached file, a stored thumbnail, the web
 * address, and an empty URL.
 */
#include "ZRFoundation/services/preview/ZRLibraryPreviewItems.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailPictures.h"
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "tests/files/library/LibraryFilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A library with stored publications and files, and a thumbnail controller
// whose pictures live in a folder of the test's own.
class LibraryPreviewItemsTest : public zr::test::files::LibraryFilesTest {
protected:
    void SetUp() override
    {
        LibraryFilesTest::SetUp();
        ASSERT_TRUE(pictureFolder.isValid());
        for (const char* name : {"Thumbnails", "Icons", "Images"})
            ASSERT_TRUE(QDir(pictureFolder.path()).mkpath(QString::fromLatin1(name)));
        pictures = std::make_shared<ZRThumbnailPictures>(pictureFolder.filePath(QStringLiteral("Thumbnails")),
            pictureFolder.filePath(QStringLiteral("Icons")), pictureFolder.filePath(QStringLiteral("Images")));
        thumbnails = ZROperationQueueController::create<ZRThumbnailController>(pictures);
        thumbnails->setLibraryStore(store);
        // Suspended before a test body runs, so no queued work can write a picture. The thumbnail
        // test relies on this when it first expects an empty path.
        thumbnails->suspendAllOperations();
        // Filled last, because the struct takes the thumbnail controller as it stands at this
        // moment. Filled earlier, it would hold null and the lookups would skip the thumbnail.
        sources = zr::preview::ZRPreviewItemSources{thumbnails, controller};
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an assertion ended SetUp early, so the controller
        // may not exist yet.
        if (thumbnails) {
            // Cancelling comes before resuming, or the pending work would start now. Resuming
            // comes before the wait, because a suspended queue may not drain. After that nothing
            // runs while the library is taken down.
            thumbnails->cancelAllOperations();
            thumbnails->resumeAllOperations();
            thumbnails->waitUntilAllOperationsAreFinished();
        }
        thumbnails.reset();
        LibraryFilesTest::TearDown();
    }

    QTemporaryDir pictureFolder;
    std::shared_ptr<ZRThumbnailPictures> pictures;
    std::shared_ptr<ZRThumbnailController> thumbnails;
    zr::preview::ZRPreviewItemSources sources;
};

} // namespace

TEST_F(LibraryPreviewItemsTest, APublicationPreviewsItsPrimaryFile)
{
    const auto owner = publication(QStringLiteral("Tides of the North Sea"));
    owner->setUrl(QStringLiteral("https://example.org/tides"));
    ASSERT_TRUE(owner->save());
    const QString path = zr::test::files::writeFile(outside(QStringLiteral("tides.pdf")));
    const auto file = attach(owner, path);
    file->setPath(path);
    ASSERT_TRUE(file->save());

    // The owner has both a web address and a file here, and the file wins.
    EXPECT_EQ(zr::preview::previewItemURL(*owner, sources), QUrl::fromLocalFile(path));
    EXPECT_EQ(zr::preview::previewItemTitle(*owner), QStringLiteral("Tides of the North Sea"));
    EXPECT_EQ(zr::preview::previewItemURL(*file, sources), QUrl::fromLocalFile(path));
    // A file is titled after its publication, not after its own name, tides.pdf.
    EXPECT_EQ(zr::preview::previewItemTitle(*file), QStringLiteral("Tides of the North Sea"));

    const ZRManagedObjectPreviewItem item(owner, sources);
    EXPECT_EQ(item.previewItemURL(), QUrl::fromLocalFile(path));
    EXPECT_EQ(item.previewItemTitle(), QStringLiteral("Tides of the North Sea"));
}

TEST_F(LibraryPreviewItemsTest, WithoutAFileTheThumbnailWinsOverTheWebAddress)
{
    const auto bare = publication(QStringLiteral("Glaciers"));
    bare->setUrl(QStringLiteral("https://example.org/glaciers"));
    ASSERT_TRUE(bare->save());

    // No picture and no placeholder file: the thumbnail controller answers
    // no path, so the web address is previewed, and nothing without one.
    ASSERT_TRUE(thumbnails->thumbnailPathForManagedObject(bare.get()).isEmpty());
    EXPECT_EQ(zr::preview::previewItemURL(*bare, sources), QUrl(QStringLiteral("https://example.org/glaciers")));
    const auto plain = publication(QStringLiteral("Moraines"));
    EXPECT_TRUE(zr::preview::previewItemURL(*plain, sources).isEmpty());

    // A stored picture: its file, and it is the window's transition picture.
    const QString stored = thumbnails->expectedThumbnailPathForManagedObject(bare.get());
    QImage red(12, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(red, stored));
    EXPECT_EQ(zr::preview::previewItemURL(*bare, sources), QUrl::fromLocalFile(stored));
    const QImage transition = ZRManagedObjectPreviewItem(bare, sources).previewTransitionImage();
    ASSERT_FALSE(transition.isNull());
    // Full red is 255. The limit of 200 leaves room for what low-quality encoding does to the
    // colour, and the centre pixel keeps clear of the edges.
    EXPECT_GT(transition.pixelColor(transition.width() / 2, transition.height() / 2).red(), 200);

    // Without a thumbnail controller the web address is the answer again.
    const zr::preview::ZRPreviewItemSources noPictures{nullptr, controller};
    // The picture written above is still on disk, so this shows that a null controller skips the
    // thumbnail step altogether.
    EXPECT_EQ(zr::preview::previewItemURL(*bare, noPictures), QUrl(QStringLiteral("https://example.org/glaciers")));
}

TEST_F(LibraryPreviewItemsTest, AFileWhosePublicationWasDeletedHasNoTitle)
{
    const auto owner = publication(QStringLiteral("Fjords"));
    const auto file = attach(owner, zr::test::files::writeFile(outside(QStringLiteral("fjords.pdf"))));
    // Asserted before the deletion, so that the empty title further down can be put down to the
    // deletion.
    ASSERT_EQ(zr::preview::previewItemTitle(*file), QStringLiteral("Fjords"));
    const auto publications = std::dynamic_pointer_cast<ZRManagedObjectsController>(
        store->controllerOfClass(QStringLiteral("ZRPublicationsController")));
    ASSERT_TRUE(publications);
    ASSERT_TRUE(publications->deleteObject(owner));
    EXPECT_TRUE(zr::preview::previewItemTitle(*file).isEmpty());

    // A file with neither owner nor path: both answers are empty, and neither call needs a
    // publication to be there.
    const auto unnamed = attach(nullptr, QString());
    EXPECT_TRUE(zr::preview::previewItemURL(*unnamed, sources).isEmpty());
    EXPECT_TRUE(ZRManagedObjectPreviewItem(unnamed, sources).previewItemTitle().isEmpty());
}
