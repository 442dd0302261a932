/*
 * Tests thumbnail drawing on two levels. Through `run`, one object's operation is performed on the
 * test's own thread and its picture files are examined; other tests let the controller turn
 * notifications, sweeps and direct requests into queue rows and operations. Both levels share the
 * picture folders in a temporary folder and the library store of the base fixture. Tests of
 * scheduling suspend the operations first and then read the rows, since a row goes away once its
 * operation has finished. Work posted to the controller's queue has to be drained before the rows
 * can be trusted.
 */
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperationManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/proxies/ZRManagedObjectProxy.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/files/library/LibraryFilesTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/files/thumbnails/ThumbnailTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include <atomic>

namespace {

using zr::test::filledImage;
using zr::test::near;

// A library store with stored publications and files, pictures in a private
// folder, a thumbnail controller working on both and a network switched by hand.
class ThumbnailControllerTest : public zr::test::files::LibraryFilesTest {
protected:
    void SetUp() override
    {
        // Goes first, because it opens the `store` that the thumbnail controller is given below.
        LibraryFilesTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        zr::test::makePictureFolders(folder.path());
        // The folder names have to agree with the ones passed to `picture`, which builds its paths
        // without asking this object.
        pictures = std::make_shared<ZRThumbnailPictures>(folder.filePath(QStringLiteral("Thumbnails")),
            folder.filePath(QStringLiteral("Icons")), folder.filePath(QStringLiteral("Images")));
        const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
        status->setReachability(network);
        // Waits until the shared status controller monitors the replaced network, so that a test's
        // later switch to offline does not come too early.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->isMonitoring(); }, std::chrono::seconds(20)));
        thumbnails = ZROperationQueueController::create<ZRThumbnailController>(pictures);
        thumbnails->setPersistedOperationsRestoreDelay(0);
        thumbnails->setLibraryStore(store);
        // Queue events go to a store of this test's own: other tests of the
        // process point the shared one elsewhere and leave rows behind.
        const QString rows = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
        // Set before the default coordinator is reset, so that the new one opens this test's rows.
        // The lambda copies `rows`, as it is still in use after SetUp has returned.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
    }
    void TearDown() override
    {
        if (thumbnails) {
            // These operations use the store as well, so they have to be over before the base
            // class closes it.
            thumbnails->cancelAllOperations();
            thumbnails->resumeAllOperations();
            thumbnails->waitUntilAllOperationsAreFinished();
        }
        thumbnails.reset();
        // The status controller is shared by the process and was given this network, so a test
        // that went offline must not leave that state to the next one.
        network->setStatus(ZRReachabilityStatus::Reachable);
        LibraryFilesTest::TearDown();
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    }

    // picture("Icons", uuid) gives Icons/<uuid>.jpg in the test's folder. It only builds the path;
    // whether a file is there is for the caller to check.
    QString picture(const char* kind, const QString& uuid) const
    {
        return folder.filePath(QStringLiteral("%1/%2.jpg").arg(QString::fromLatin1(kind), uuid));
    }

    // A one-page (or longer) Letter PDF in the test's folder.
    QString letterPDF(const QString& name, int pages = 1) const
    {
        const QString path = folder.filePath(name);
        QList<QList<zr::test::TextLine>> content;
        // Pages are counted from 1, so a file of two pages reads "Page 1" and "Page 2".
        for (int i = 0; i < pages; ++i)
            content.append({zr::test::TextLine{QStringLiteral("Page %1").arg(i + 1)}});
        EXPECT_TRUE(zr::test::writeTextPDF(path, content));
        return path;
    }

    // `attach` gives the record an original path only. Setting the path too and saving again makes
    // the lookup start from a stored path, without a repair. The file itself need not exist, and
    // one test relies on that.
    std::shared_ptr<ZRPDF> storedFile(const std::shared_ptr<ZRPublication>& owner, const QString& path)
    {
        auto file = attach(owner, path);
        file->setPath(path);
        EXPECT_TRUE(file->save());
        return file;
    }

    // The object's operation, run on this thread.
    std::shared_ptr<ZRThumbnailOperationManagedObject> run(const std::shared_ptr<ZRManagedObject>& object,
        int type = ZRThumbnailController::Thumbnail, const std::function<void(ZRThumbnailOperationManagedObject&)>& setUp = {})
    {
        // Made without a controller or a stored queue row; the operation gets the store directly,
        // and its pictures are written by the time performOperation returns.
        auto operation = ZRThumbnailOperationManagedObject::create(
            QStringLiteral("event"), {}, {}, object->uuid(), object->modelType(), pictures);
        operation->store = store;
        operation->type = type;
        // Runs last before the operation is performed, so that a test can replace what was set
        // above.
        if (setUp)
            setUp(*operation);
        operation->performOperation();
        // Holds for each caller of `run`: a lost file, an offline network or nothing to remove
        // must not end in an error.
        EXPECT_FALSE(operation->error());
        return operation;
    }

    // QImageReader can take the size from the header without decoding the picture. For a missing
    // file it gives an invalid size, which equals none of the expected ones.
    static QSize sizeOf(const QString& path) { return QImageReader(path).size(); }

    // Declared before the members that work in it, so it is destroyed after them and the folder
    // outlives its users.
    QTemporaryDir folder;
    std::shared_ptr<ZRThumbnailPictures> pictures;
    std::shared_ptr<ZRManualReachability> network
        = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    std::shared_ptr<ZRThumbnailController> thumbnails;
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
};

// --- The object run

TEST_F(ThumbnailControllerTest, AFileGetsItsPageAsThumbnailAndAnIcon)
{
    const auto file = storedFile(nullptr, letterPDF(QStringLiteral("paper.pdf")));
    const auto operation = run(file);
    EXPECT_EQ(operation->managedObject, file);
    // A Letter page measures 612 by 792 points; at a width of 450 its height is 450 * 792 / 612 =
    // 582.35, hence 582. The icon is square although the page is not.
    EXPECT_EQ(sizeOf(picture("Thumbnails", file->uuid())), QSize(450, 582));
    EXPECT_EQ(sizeOf(picture("Icons", file->uuid())), QSize(32, 32));
}

TEST_F(ThumbnailControllerTest, AFileWithoutItsFirstPageShowsTheSecondOrElseTheWholeFile)
{
    // With two pages the second one is left to show; with one page nothing would remain, so the
    // whole file is used. All pages are Letter, so both cases give 450 by 582.
    for (const int pages : {2, 1}) {
        SCOPED_TRACE(pages);
        const auto file = storedFile(nullptr, letterPDF(QStringLiteral("cut%1.pdf").arg(pages), pages));
        file->setFirstPageRemoved(true);
        ASSERT_TRUE(file->save());
        run(file);
        EXPECT_EQ(sizeOf(picture("Thumbnails", file->uuid())), QSize(450, 582));
    }
}

TEST_F(ThumbnailControllerTest, AFileAFileOperationNeverLetsGoIsPicturedAfterTheWait)
{
    const auto file = storedFile(nullptr, letterPDF(QStringLiteral("held.pdf")));
    file->setIsOperatedOn(true);
    // Nothing clears the operated-on state while the operation runs on this thread, so the end of
    // the wait alone lets it continue. One millisecond keeps that wait short.
    run(file, ZRThumbnailController::Thumbnail,
        [](ZRThumbnailOperationManagedObject& operation) { operation.fileWait = std::chrono::milliseconds(1); });
    EXPECT_TRUE(QFileInfo::exists(picture("Thumbnails", file->uuid())));
    file->setIsOperatedOn(false);
}

TEST_F(ThumbnailControllerTest, APublicationTakesItsFilesThumbnailWithItsOwnLabel)
{
    const auto owner = publication(QStringLiteral("Grid cells"));
    owner->setLabel(2);
    ASSERT_TRUE(owner->save());
    // The file itself is gone: only its stored thumbnail can give the picture.
    const auto file = storedFile(owner, folder.filePath(QStringLiteral("gone.pdf")));
    // storedFile changed the record after `attach` had cleared the owner's caches, so they are
    // cleared once more.
    owner->clearCaches();
    // Blue stands for the file's thumbnail: a blue centre in the publication's picture shows where
    // it was taken from.
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(
        filledImage(QSize(450, 600), Qt::blue), picture("Thumbnails", file->uuid())));
    const auto operation = run(owner);
    EXPECT_TRUE(operation->addedOverlays);
    const QImage stored(picture("Thumbnails", owner->uuid()));
    ASSERT_EQ(stored.size(), QSize(450, 600));
    // (225, 300) is the centre of the 450 by 600 picture, and x = 3 lies in the strip at the left
    // edge where the label's colour is drawn. The last argument leaves room for the losses of
    // JPEG.
    EXPECT_TRUE(near(stored.pixelColor(225, 300), Qt::blue, 40));
    EXPECT_TRUE(near(stored.pixelColor(3, 300), zr::thumbnails::colorForLabel(2), 40));
}

TEST_F(ThumbnailControllerTest, APublicationWithoutSourcesSharesAPlaceholderUnlessMarked)
{
    const auto plain = publication(QStringLiteral("Plain"));
    // A picture left from earlier; it has to go when the publication falls back to the shared
    // placeholder, or it would go on being shown.
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(
        filledImage(QSize(450, 600), Qt::green), picture("Thumbnails", plain->uuid())));
    run(plain);
    const QString shared = folder.filePath(QStringLiteral("Thumbnails/Placeholder_Publication_400.jpg"));
    EXPECT_EQ(sizeOf(shared), QSize(450, 600));
    EXPECT_FALSE(QFileInfo::exists(picture("Thumbnails", plain->uuid())));
    // With the publication's own file gone, the controller has to answer the shared one.
    EXPECT_EQ(thumbnails->thumbnailPathForManagedObject(plain.get()), shared);

    // A second one reuses the stored placeholder and stores nothing.
    const QDateTime written = QFileInfo(shared).lastModified();
    const auto second = run(publication(QStringLiteral("Second")));
    EXPECT_FALSE(second->createdPlaceholder);
    EXPECT_EQ(QFileInfo(shared).lastModified(), written);
    EXPECT_FALSE(QFileInfo::exists(picture("Thumbnails", second->objectUUID)));

    const auto labelled = publication(QStringLiteral("Labelled"));
    // A label makes the picture differ from the shared placeholder, so this publication needs a
    // file of its own.
    labelled->setLabel(3);
    ASSERT_TRUE(labelled->save());
    run(labelled);
    const QImage own(picture("Thumbnails", labelled->uuid()));
    ASSERT_EQ(own.size(), QSize(450, 600));
    EXPECT_TRUE(near(own.pixelColor(3, 300), zr::thumbnails::colorForLabel(3), 40));
}

TEST_F(ThumbnailControllerTest, APeriodicalShowsItsCoverWithGlowElseAPlaceholderOffline)
{
    const auto journal = publication(QStringLiteral("Journal of Tests"));
    // The type -100 makes the publication a periodical, for which the operation sets `glow` in
    // both runs below.
    journal->setType(-100);
    journal->setUrl(QStringLiteral("https://journal.example.org/"));
    ASSERT_TRUE(journal->save());
    // The journal has a usable address, but offline the operation must leave `url` empty and draw
    // a placeholder instead.
    network->setStatus(ZRReachabilityStatus::NotReachable);
    const auto offline = run(journal);
    EXPECT_TRUE(offline->glow);
    EXPECT_TRUE(offline->url.isEmpty());
    EXPECT_TRUE(offline->createdPlaceholder);

    // The network is still off, so the red that appears in the second run can only come from this
    // stored cover.
    ASSERT_TRUE(thumbnails->pictures()->setImage(filledImage(QSize(300, 400), Qt::red), ZRThumbnailOperationManagedObject::subjectFor(*journal)));
    const auto covered = run(journal);
    EXPECT_TRUE(covered->glow);
    EXPECT_FALSE(covered->createdPlaceholder);
    EXPECT_TRUE(near(QImage(picture("Thumbnails", journal->uuid())).pixelColor(225, 300), Qt::red, 60));
}

// Stored objects answer their pictures and thumbnail paths from the thumbnail
// controller installed as their source; a container without a picture of its
// own shows its thumbnail; the item proxy of a browser reads the path.
TEST_F(ThumbnailControllerTest, ObjectsAnswerThePicturesTheControllerKeeps)
{
    // The source is static and shared by all objects, while the controller belongs to this test.
    // The guard takes the source off on every way out, a failed ASSERT included, before TearDown
    // releases the controller.
    const zr::test::AtDestruction uninstall{[] { ZRManagedObject::setPictureSource({}); }};
    const auto article = publication(QStringLiteral("Pictured"));
    const auto journal = publication(QStringLiteral("Journal of Pictures"));
    journal->setType(-100);
    ASSERT_TRUE(journal->save());
    EXPECT_TRUE(article->image().isNull()) << "no source installed";
    EXPECT_TRUE(article->imageRepresentation().isEmpty());

    thumbnails->installAsPictureSource();
    // Colour and size tell the sources apart: the article's own picture is red and 30 by 40, its
    // thumbnail green and 45 by 60. The journal has just a blue thumbnail, which its image() has
    // to fall back to.
    ASSERT_TRUE(pictures->setImage(
        filledImage(QSize(30, 40), Qt::red), ZRThumbnailOperationManagedObject::subjectFor(*article)));
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(
        filledImage(QSize(45, 60), Qt::blue), picture("Thumbnails", journal->uuid())));
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(
        filledImage(QSize(45, 60), Qt::green), picture("Thumbnails", article->uuid())));

    EXPECT_EQ(article->image().size(), QSize(30, 40));
    EXPECT_TRUE(near(article->image().pixelColor(15, 20), Qt::red, 60));
    EXPECT_EQ(journal->image().size(), QSize(45, 60)) << "the container's thumbnail";
    EXPECT_TRUE(near(journal->image().pixelColor(20, 30), Qt::blue, 60));
    EXPECT_EQ(article->imageRepresentation(), thumbnails->thumbnailPathForManagedObject(article.get()));
    EXPECT_EQ(article->imageRepresentation(), picture("Thumbnails", article->uuid()));
    EXPECT_TRUE(near(article->thumbnail().pixelColor(20, 30), Qt::green, 60));

    // The proxy must answer the same path as the object it stands for, and an empty one when it
    // stands for none.
    const ZRManagedObjectProxy item(article);
    EXPECT_EQ(item.imageRepresentation(), picture("Thumbnails", article->uuid()));
    EXPECT_EQ(item.imageRepresentationType(), ZRManagedObject::pathRepresentationType);
    EXPECT_TRUE(ZRManagedObjectProxy(nullptr).imageRepresentation().isEmpty());
}

// A test container has no shared thumbnail controller; a program has one,
// which is the source of its objects' pictures from its making on.
TEST(SharedThumbnailController, ATestContainerHasNone)
{
    const zr::test::AtDestruction restore{[] {
        ZRManagedObject::setPictureSource({});
        ZRBundle::setMainBundleIdentifier({});
    }};
    // Set before the bundle is asked for, since the identifier is what makes it a test container
    // here; the program's identifier in the next test lacks the last part.
    ZRBundle::setMainBundleIdentifier(QStringLiteral("com.halvorsek.tomely3.test"));
    ASSERT_TRUE(ZRBundle::appBundle());
    ASSERT_TRUE(ZRBundle::appBundle()->isTestContainer());
    EXPECT_EQ(ZRThumbnailController::sharedInstance(), nullptr);
}

TEST(SharedThumbnailController, AProgramsControllerIsThePictureSource)
{
    const zr::test::AtDestruction restore{[] {
        ZRManagedObject::setPictureSource({});
        ZRBundle::setMainBundleIdentifier({});
    }};
    // Precedes sharedInstance, which answers null or a controller depending on the kind of bundle.
    // Nothing in this test installs the picture source; asking for the controller has to be
    // enough.
    ZRBundle::setMainBundleIdentifier(QStringLiteral("com.halvorsek.tomely3"));
    ASSERT_TRUE(ZRBundle::appBundle());
    ASSERT_FALSE(ZRBundle::appBundle()->isTestContainer());
    const auto shared = ZRThumbnailController::sharedInstance();
    ASSERT_TRUE(shared);
    // A temporary publication comes from no store, so this test can do without the library
    // fixture.
    const auto article = ZRPublication::temporaryPublication();
    // The controller's own answer for an object is what the object answers.
    EXPECT_EQ(article->imageRepresentation(), shared->thumbnailPathForManagedObject(article.get()));
    EXPECT_EQ(article->thumbnail().size(), shared->thumbnailForManagedObject(article.get()).size());
    EXPECT_FALSE(article->thumbnail().isNull()) << "a placeholder is drawn for a record without a picture";
}

TEST_F(ThumbnailControllerTest, WebAddressesOfPublicationsAndThePubMedRule)
{
    // The final 1 replaces a value that is already set, so the expected addresses do not depend on
    // the environment the tests run in.
    setenv("TOMELY_DOI_RESOLVER_HOST", "doi.example.org", 1);
    setenv("TOMELY_NCBI_HOST", "www.ncbi.example.gov", 1);
    // An empty `expected` means that the operation is left without an address to load.
    struct Case {
        const char* name;
        QString url;
        QString doi;
        bool reachable;
        QString expected;
    };
    const QList<Case> cases = {
        {"own page", QStringLiteral("https://lab.example.org/paper"), {}, true,
            QStringLiteral("https://lab.example.org/paper")},
        {"pubmed page with DOI", QStringLiteral("https://pubmed.example.gov/123"), QStringLiteral("10.1000/x1"), true,
            QStringLiteral("http://doi.example.org/10.1000/x1")},
        {"NCBI page with DOI", QStringLiteral("https://www.NCBI.example.gov/pubmed/1"), QStringLiteral("10.1000/x2"),
            true, QStringLiteral("http://doi.example.org/10.1000/x2")},
        {"pubmed page without DOI", QStringLiteral("https://pubmed.example.gov/9"), {}, true,
            QStringLiteral("https://pubmed.example.gov/9")},
        {"no scheme", QStringLiteral("lab.example.org/paper"), {}, true, {}},
        {"offline", QStringLiteral("https://lab.example.org/paper"), {}, false, {}},
        {"no address", {}, QStringLiteral("10.1000/x3"), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = publication(QString::fromLatin1(c.name));
        stored->setUrl(c.url);
        stored->setDoi(c.doi);
        ASSERT_TRUE(stored->save());
        // Switched before the object is loaded, because loading is where the address is settled.
        network->setStatus(c.reachable ? ZRReachabilityStatus::Reachable : ZRReachabilityStatus::NotReachable);
        auto operation = ZRThumbnailOperationManagedObject::create(
            QStringLiteral("event"), {}, {}, stored->uuid(), 0, pictures);
        operation->store = store;
        // Stops at loading; performOperation is not called, so no picture is made for these
        // addresses.
        operation->loadManagedObject();
        EXPECT_EQ(operation->url.toString(), c.expected);
    }
    unsetenv("TOMELY_DOI_RESOLVER_HOST");
    unsetenv("TOMELY_NCBI_HOST");
}

TEST_F(ThumbnailControllerTest, ACoverAnswerGivesTheISSNAndHomePageItLacks)
{
    zr::test::LoopbackHTTPServer server;
    // The image address is empty, so the answer offers no picture and what is left to take from it
    // is the ISSN and the home page.
    server.setAnswer("/get/tag/journaloftests", zr::test::RecordedAnswer::text(200, "application/json",
        "{\"image_url\": \"\", \"issn\": \"2049-3630\", \"external_url\": \"https://tests.example.org/\"}"));
    const auto journal = publication(QStringLiteral("Journal of Tests"));
    // Raised after `named` has been filled. The test reads `named` once it has seen a count above
    // 0, so this atomic also orders the access to the list.
    std::atomic<int> updates = 0;
    QStringList named;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto token = center.addObserver(this, zr::notificationNameForManagedObject(*journal, QStringLiteral("update")),
        ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(journal)), [&](const ZRNotification& n) {
            named = n.userInfo().value(ZRTomelyPropertyKey).toStringList();
            ++updates;
        });
    // Both the service host and the address lead to the server in this process, so the query needs
    // no outside network.
    run(journal, ZRThumbnailController::Thumbnail, [&](ZRThumbnailOperationManagedObject& operation) {
        operation.coverServiceHost = QStringLiteral("127.0.0.1");
        operation.url = server.url(QStringLiteral("/get/tag/journaloftests"));
    });
    // The update may be delivered through the main loop, which has to run here, as run() has kept
    // this thread busy until now.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return updates > 0; }, std::chrono::seconds(20)));
    center.removeObserver(token);
    EXPECT_EQ(journal->issn(), QStringLiteral("2049-3630"));
    EXPECT_EQ(journal->externalURLForSource(ZRExternalURLSourceHomepage), QStringLiteral("https://tests.example.org/"));
    // `named` is overwritten by each update, so one single notification has to carry both
    // properties, and in this order.
    EXPECT_EQ(named, (QStringList{QStringLiteral("url"), QStringLiteral("issn")}));
}

TEST_F(ThumbnailControllerTest, RemovingPicturesTakesTheJPEGFilesOnly)
{
    const auto stored = publication(QStringLiteral("Doomed"));
    const QString png = folder.filePath(QStringLiteral("Images/%1.png").arg(stored->uuid()));
    // Placed beside a JPEG with the same uuid in the Images folder. Removal has to spare it, and
    // the controller answers it as the image path afterwards.
    ASSERT_TRUE(filledImage(QSize(10, 10), Qt::red).save(png));
    for (const char* kind : {"Thumbnails", "Icons", "Images"})
        ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(filledImage(QSize(10, 10), Qt::red), picture(kind, stored->uuid())));
    run(stored, ZRThumbnailController::RemovePictures);
    for (const char* kind : {"Thumbnails", "Icons", "Images"})
        EXPECT_FALSE(QFileInfo::exists(picture(kind, stored->uuid()))) << kind;
    EXPECT_TRUE(QFileInfo::exists(png));
    EXPECT_EQ(thumbnails->imagePathForManagedObject(stored.get()), png);
    // Nothing to remove is no failure either.
    run(stored, ZRThumbnailController::RemovePictures);
}

TEST_F(ThumbnailControllerTest, TemporaryObjectsGetNoOperation)
{
    // The uuid's beginning, temp--, is what turns the object away: the web address test creates
    // operations with the same type 0 and the same pictures.
    EXPECT_EQ(ZRThumbnailOperationManagedObject::create(QStringLiteral("e"), {}, {}, QStringLiteral("temp--1"), 0, pictures), nullptr);
    // The second way in: a queue row that names a temporary object must not become an operation
    // either.
    const auto event = thumbnails->queueController()->newQueueEventOfType(0, ZRThumbnailController::eventSubtype,
        QStringLiteral("temp--2"), qint64(ZRThumbnailController::Thumbnail));
    EXPECT_EQ(thumbnails->scheduledOperationForQueueEvent(event, nullptr, {}), nullptr);
}

// --- The controller

// The scheduling jobs posted so far have run; the queue holds what they made.
void drainPostQueue(const ZRThumbnailController& controller)
{
    // sync returns after the empty block has had its turn behind the jobs queued before it. It
    // does not wait for work that has yet to reach this queue, so tests whose scheduling starts
    // elsewhere call it in a loop.
    controller.postQueue().sync([] { });
}

// A row keeps the object's uuid in device_id. The answer follows the order of the rows and keeps
// duplicates; tests below rely on both.
QStringList scheduledObjects(ZRThumbnailController& controller)
{
    QStringList uuids;
    for (const auto& event : controller.queueController()->queueEventsOfSubtype(ZRThumbnailController::eventSubtype))
        uuids.append(event->device_id());
    return uuids;
}

// Built but not posted: the tests hand it straight to the controller's handlers, so no other
// observer takes part. The add and delete handlers get it too, although its name is that of an
// update.
ZRNotification updateOf(const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties)
{
    return ZRNotification(zr::notificationNameForManagedObject(*object, QStringLiteral("update")),
        ZRObjectReference::variant(object), {{ZRTomelyPropertyKey, properties}});
}

TEST_F(ThumbnailControllerTest, AScheduledObjectIsPicturedItsRowGoesAndTheUpdateIsAnnounced)
{
    const auto file = storedFile(nullptr, letterPDF(QStringLiteral("announced.pdf")));
    // The observer may run on another thread, which is the very thing `onMain` records. It is set
    // before `announced`, so it is valid once the test sees `announced`.
    std::atomic<bool> announced = false;
    std::atomic<bool> onMain = false;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto token = center.addObserver(this, ZRTomelyDidUpdateThumbnailNotification,
        ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(file)), [&](const ZRNotification&) {
            onMain = zr::isMainThread();
            announced = true;
        });
    // Holds the operation back while its row is examined; once it has run, the row is gone.
    thumbnails->suspendAllOperations();
    const auto operation = thumbnails->scheduledThumbnailOperationForManagedObject(file, ZRThumbnailController::Thumbnail);
    ASSERT_TRUE(operation);
    const auto rows = thumbnails->queueController()->queueEventsOfSubtype(ZRThumbnailController::eventSubtype);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first()->device_id(), file->uuid());
    EXPECT_EQ(rows.first()->type(), ZRModelTypePDF);
    EXPECT_EQ(rows.first()->operationType(), ZRThumbnailController::Thumbnail);
    thumbnails->resumeAllOperations();
    thumbnails->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return bool(announced); }, std::chrono::seconds(30)));
    center.removeObserver(token);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(QFileInfo::exists(picture("Thumbnails", file->uuid())));
    // The row may go later than the announcement, so its removal gets a wait of its own.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return scheduledObjects(*thumbnails).isEmpty(); }, std::chrono::seconds(30)));
}

TEST_F(ThumbnailControllerTest, UpdatesRedrawByTheirPropertiesAndPeriodicalsByTheirOwn)
{
    struct Case {
        const char* name;
        qint64 type;
        QStringList changed;
        bool scheduled;
    };
    // The label counts for both kinds, the ISSN for the periodical and not for the article. One
    // property that counts is enough, as the row with label and issn shows, and an update that
    // names no property schedules nothing.
    const QList<Case> cases = {
        {"issn of a periodical", -100, {QStringLiteral("issn")}, true},
        {"issn of an article", 400, {QStringLiteral("issn")}, false},
        {"abbreviation of an article", 400, {QStringLiteral("abbreviation")}, false},
        {"label of an article", 400, {QStringLiteral("label")}, true},
        {"label of a periodical", -100, {QStringLiteral("label")}, true},
        {"label and issn of an article", 400, {QStringLiteral("label"), QStringLiteral("issn")}, true},
        {"notes", 400, {QStringLiteral("notes")}, false},
        {"nothing named", 400, {}, false},
    };
    // With the operations held, rows of earlier rounds stay in the queue, so a round asks for its
    // own uuid and does not compare the whole list.
    thumbnails->suspendAllOperations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = publication(QString::fromLatin1(c.name));
        stored->setType(c.type);
        ASSERT_TRUE(stored->save());
        thumbnails->didUpdateManagedObject(updateOf(stored, c.changed));
        // The handler leaves the scheduling to a posted job; reading the rows before that job has
        // run would miss it.
        drainPostQueue(*thumbnails);
        EXPECT_EQ(scheduledObjects(*thumbnails).contains(stored->uuid()), c.scheduled);
    }
}

TEST_F(ThumbnailControllerTest, MigrationReplaysTemporaryObjectsAndFetchedPagesAreLeftAlone)
{
    thumbnails->suspendAllOperations();
    const auto replayed = publication(QStringLiteral("Replayed"));
    ZRNotification replay = updateOf(replayed, {QStringLiteral("label")});
    QVariantMap info = replay.userInfo();
    // A label change would schedule the publication on its own, as the test above shows. These two
    // keys mark the change as a replay and have to hold it back.
    info.insert(ZRManagedObjectNotificationSourceKey, 1);
    info.insert(ZRManagedObjectNotificationIntentKey, 1);
    thumbnails->didUpdateManagedObject(ZRNotification(replay.name(), replay.object(), info));

    const auto unsaved = ZRPublication::temporaryPublication();
    ASSERT_TRUE(unsaved->temporary());
    // Gives the deletion below something to spare: the picture of a temporary object must still be
    // there at the end.
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(filledImage(QSize(10, 10), Qt::red), picture("Thumbnails", unsaved->uuid())));
    thumbnails->didAddManagedObject(updateOf(unsaved, {}));
    thumbnails->willDeleteManagedObject(updateOf(unsaved, {}));

    const auto page = storedFile(nullptr, letterPDF(QStringLiteral("page.html")));
    // The content is a PDF that could be drawn; it is this mime type that makes the record a
    // fetched page and keeps it out of the queue.
    page->setMime_type(ZRTomelyMimeTypeFetchedHTML);
    ASSERT_TRUE(page->save());
    thumbnails->scheduleThumbnailOperationForPDF(page);

    // The one object here that must be scheduled. Its row shows that the queue has been working;
    // without it an empty list could just as well mean that nothing had run yet.
    const auto added = publication(QStringLiteral("Added"));
    thumbnails->didAddManagedObject(updateOf(added, {}));
    // The fetched page's check runs on a global queue before it posts.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        drainPostQueue(*thumbnails);
        return scheduledObjects(*thumbnails).contains(added->uuid());
    }, std::chrono::seconds(30)));
    drainPostQueue(*thumbnails);
    // Compares the whole list, so a row for the replayed, temporary or fetched object would be
    // noticed.
    EXPECT_EQ(scheduledObjects(*thumbnails), QStringList{added->uuid()});
    EXPECT_TRUE(QFileInfo::exists(picture("Thumbnails", unsaved->uuid())));

    // A stored object's pictures go before it does.
    const auto doomed = publication(QStringLiteral("Doomed"));
    for (const char* kind : {"Thumbnails", "Icons", "Images"})
        ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(filledImage(QSize(10, 10), Qt::red), picture(kind, doomed->uuid())));
    // The files are checked straight after the call, without a drain or a wait, so they have to be
    // gone when the handler returns.
    thumbnails->willDeleteManagedObject(updateOf(doomed, {}));
    for (const char* kind : {"Thumbnails", "Icons", "Images"})
        EXPECT_FALSE(QFileInfo::exists(picture(kind, doomed->uuid()))) << kind;
}

TEST_F(ThumbnailControllerTest, SearchResultsOfTheNonResidentStoreAreNeitherPicturedNorCleared)
{
    thumbnails->suspendAllOperations();
    // Publications made in this store answer searchresult() with true, those of the library store
    // with false. That difference is what the controller has to go by.
    const auto results = zr::test::storage::TestStoreCoordinator::opened(
        folder.filePath(QStringLiteral("results.db")), {}, QStringLiteral("nr--"));
    ASSERT_TRUE(results->transaction([&] { return results->createTablesAndIndices(); }));
    const auto found = zr::test::styles::storedPublication(results, QStringLiteral("Found by a search"));
    ASSERT_TRUE(found->searchresult());
    const auto kept = publication(QStringLiteral("In the library"));
    ASSERT_FALSE(kept->searchresult());
    for (const char* kind : {"Thumbnails", "Icons", "Images"})
        ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(
            filledImage(QSize(10, 10), Qt::red), picture(kind, found->uuid())));
    // Both objects get the same two notifications, so a different outcome can only come from the
    // objects themselves. The casts give the list one element type.
    for (const auto& object :
        {std::static_pointer_cast<ZRManagedObject>(found), std::static_pointer_cast<ZRManagedObject>(kept)}) {
        thumbnails->didAddManagedObject(updateOf(object, {}));
        thumbnails->didUpdateManagedObject(updateOf(object, {QStringLiteral("label")}));
    }
    drainPostQueue(*thumbnails);
    EXPECT_FALSE(scheduledObjects(*thumbnails).contains(found->uuid()));
    // The row of the kept publication proves that the drained jobs did schedule, which gives the
    // absence of the other one its meaning.
    EXPECT_TRUE(scheduledObjects(*thumbnails).contains(kept->uuid()));

    // Its pictures belong to the search that made them.
    thumbnails->willDeleteManagedObject(updateOf(found, {}));
    for (const char* kind : {"Thumbnails", "Icons", "Images"})
        EXPECT_TRUE(QFileInfo::exists(picture(kind, found->uuid()))) << kind;
    // TearDown closes the fixture's own stores and does not know this one.
    results->closeDatabase();
}

TEST_F(ThumbnailControllerTest, AFilesPublicationIsDrawnAfterTheFile)
{
    thumbnails->suspendAllOperations();
    const auto owner = publication(QStringLiteral("Owner"));
    const auto file = storedFile(owner, letterPDF(QStringLiteral("owned.pdf")));
    thumbnails->scheduleThumbnailOperationForPDF(file);
    // The controller enters scheduled operations in its table on a queue of its own.
    std::shared_ptr<ZROperation> fileOperation;
    std::shared_ptr<ZROperation> ownerOperation;
    // Repeats until both operations can be found, because a row can be there before its operation
    // has been entered in the table.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        drainPostQueue(*thumbnails);
        const auto rows = thumbnails->queueController()->queueEventsOfSubtype(ZRThumbnailController::eventSubtype);
        // The lines below take the file's row as the first and the owner's as the second; the
        // comparison after the loop confirms that order.
        if (rows.size() != 2)
            return false;
        fileOperation = thumbnails->scheduledOperationWithUUID(rows.at(0)->uuid());
        ownerOperation = thumbnails->scheduledOperationWithUUID(rows.at(1)->uuid());
        return fileOperation && ownerOperation;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(scheduledObjects(*thumbnails), (QStringList{file->uuid(), owner->uuid()}));
    // The dependency makes the publication wait for the file, so that it can take the thumbnail
    // just drawn for it.
    EXPECT_EQ(ownerOperation->dependencies(), (std::vector<std::shared_ptr<ZRPlatformOperation>>{fileOperation}));
}

TEST_F(ThumbnailControllerTest, CatchingUpStopsAtTheNewestObjectThatHasAPicture)
{
    thumbnails->suspendAllOperations();
    // Builds the record without storedFile, so that the date is in place at the first save.
    const auto dated = [&](const QString& name, qint64 secondsFromNow) {
        auto file = records->newPDFWithOriginalPath(letterPDF(name), false);
        file->setCreated_at(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow));
        file->setPath(file->original_path());
        EXPECT_TRUE(file->save());
        return file;
    };
    // Stored first, dated earlier: only the dates put the newer one first.
    const auto older = dated(QStringLiteral("older.pdf"), -3600);
    // One hour to either side of now keeps the order clear, however long the saves take.
    const auto newer = dated(QStringLiteral("newer.pdf"), 3600);
    ASSERT_LT(older->created_at(), newer->created_at());
    ASSERT_TRUE(zr::thumbnails::writeLowQualityThumbnailData(filledImage(QSize(10, 10), Qt::red), picture("Thumbnails", newer->uuid())));
    const auto bare = publication(QStringLiteral("No picture"));
    // The search through the files ends at the newer one, which has a picture, and so does not get
    // to the older one. The publication is found even though that file is dated after it, so a
    // picture among the files does not end the search through the publications.
    thumbnails->restoreMissingOperationsForCoordinator(store);
    EXPECT_EQ(scheduledObjects(*thumbnails), QStringList{bare->uuid()});

    // The full sweep takes every object without a picture.
    thumbnails->createMissingThumbnails();
    // Operations are suspended, so the first row is still there. The sweep adds the bare
    // publication again and the older file: 1 + 2 = 3 rows.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return scheduledObjects(*thumbnails).size() == 3; },
        std::chrono::seconds(30)));
    EXPECT_TRUE(scheduledObjects(*thumbnails).contains(older->uuid()));
}

TEST_F(ThumbnailControllerTest, RefreshingAndRecreatingScheduleEveryObjectInTurn)
{
    thumbnails->suspendAllOperations();
    const auto owner = publication(QStringLiteral("Owner"));
    const auto file = storedFile(owner, letterPDF(QStringLiteral("refresh.pdf")));
    const auto other = publication(QStringLiteral("Other"));
    thumbnails->refreshThumbnailsForPublications({owner});
    drainPostQueue(*thumbnails);
    // The publication comes before its file here, the reverse of what scheduling the file does.
    EXPECT_EQ(scheduledObjects(*thumbnails), (QStringList{owner->uuid(), file->uuid()}));

    // No drain follows, so the rows have to be in the queue by the time this call returns.
    thumbnails->recreateThumbnailsForAllManagedObjects();
    // Skips the two rows of the refresh, which are still there. The order of the rest is not fixed
    // by this test, so both lists are sorted.
    QStringList recreated = scheduledObjects(*thumbnails).mid(2);
    recreated.sort();
    QStringList expected{owner->uuid(), other->uuid(), file->uuid()};
    expected.sort();
    EXPECT_EQ(recreated, expected);
}

TEST_F(ThumbnailControllerTest, CoverQueriesUseTheISSNElseTheAbbreviationAndNoAccount)
{
    setenv("TOMELY_COVER_SERVICE_HOST", "covers.example.org", 1);
    // The user name is set so that it could show up in the address; comparing the whole address
    // proves that it does not.
    setenv("TOMELY_COVER_SERVICE_USER", "reader", 1);
    const auto byISSN = publication(QStringLiteral("By ISSN"));
    byISSN->setIssn(QStringLiteral("1234-567X"));
    const auto byAbbreviation = publication(QStringLiteral("By abbreviation"));
    byAbbreviation->setAbbreviation(QStringLiteral("J Biol Chem"));
    const auto byTitle = publication(QStringLiteral("Annals of Tests"));
    // Both forms are put in lower case: 1234-567X ends in 1234-567x, and "J Biol Chem", its spaces
    // dropped as well, becomes jbiolchem. With neither an ISSN nor an abbreviation the canonical
    // title without spaces is used.
    EXPECT_EQ(thumbnails->coverQueryURLForManagedObject(byISSN.get()).toString(),
        QStringLiteral("http://covers.example.org/get/issn/1234-567x"));
    EXPECT_EQ(thumbnails->coverQueryURLForManagedObject(byAbbreviation.get()).toString(),
        QStringLiteral("http://covers.example.org/get/tag/jbiolchem"));
    EXPECT_EQ(thumbnails->coverQueryURLForManagedObject(byTitle.get()).path(),
        QStringLiteral("/get/tag/") + byTitle->canonical_title().remove(QLatin1Char(' ')));
    // The file's owner has an ISSN, but the query belongs to the publication; the file gets none.
    const auto file = storedFile(byISSN, letterPDF(QStringLiteral("cover.pdf")));
    EXPECT_TRUE(thumbnails->coverQueryURLForManagedObject(file.get()).isEmpty());
    unsetenv("TOMELY_COVER_SERVICE_HOST");
    // The host is looked up for each query, so removing it takes effect on a controller that has
    // already answered with it.
    EXPECT_TRUE(thumbnails->coverQueryURLForManagedObject(byISSN.get()).isEmpty());
    unsetenv("TOMELY_COVER_SERVICE_USER");
}

// Records what a thumbnail operation reports.
class RecordingObserver : public ZRThumbnailOperationObserver {
public:
    void thumbnailOperationDidStart(const std::shared_ptr<ZRThumbnailOperation>&) override { add("start"); }
    void thumbnailOperationDidFinish(const std::shared_ptr<ZRThumbnailOperation>&) override { add("finish"); }
    void thumbnailOperationDidFail(const std::shared_ptr<ZRThumbnailOperation>& operation) override
    {
        // The code becomes part of the text, so a failure with code 1100 is recorded as "fail
        // 1100" and can be compared in the same list as the other events.
        add("fail " + std::to_string(operation->error().code()));
    }
    std::vector<std::string> events() const
    {
        // Answers a copy made under the lock, as an operation can report from another thread while
        // the test reads.
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void add(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Mutable because events() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST_F(ThumbnailControllerTest, OneOffPicturesOfPathsReachTheirObserverAndAreNeitherStoredNorRecorded)
{
    const QString pdf = letterPDF(QStringLiteral("one-off.pdf"));
    struct Case {
        const char* name;
        QString path;
        std::vector<std::string> events;
        QSize size;
    };
    // The Letter page is fitted into 200 by 300. The width is the tighter bound: 200 * 792 / 612 =
    // 258.8, hence 259. An absent file still starts before it fails, and leaves a null image,
    // whose size is 0 by 0.
    const QList<Case> cases = {
        {"a PDF", pdf, {"start", "finish"}, QSize(200, 259)},
        {"no file", folder.filePath(QStringLiteral("absent.pdf")), {"start", "fail 1100"}, QSize(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto observer = std::make_shared<RecordingObserver>();
        const auto operation = thumbnails->scheduleThumbnailOperationWithPath(
            c.path, QSizeF(200, 300), true, ZRThumbnailController::Thumbnail, observer);
        // The operations are not suspended in this test; after the wait the events and the picture
        // can be read without a race.
        thumbnails->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(observer->events(), c.events);
        EXPECT_EQ(operation->thumbnail.size(), c.size);
        // An object's request leaves a row in the queue; one for a path must leave none.
        EXPECT_TRUE(scheduledObjects(*thumbnails).isEmpty());
    }
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("Thumbnails"))).isEmpty());
}

} // namespace
