/*
 * Checks how the controller of file records creates, finds, moves, copies and deletes them through
 * a store coordinator. The fixture takes a coordinator from the test support, gets the controller
 * from it and stores one publication; most tests then hang files on that publication through
 * attached(). Results are read in three ways: through the controller's look-ups, through SQL on
 * the tables, and through recorded announcements or statements. Where work may arrive through the
 * main loop, a test runs that loop before it judges the outcome. The failing annotations
 * controller replaces a collaborator in the rollback test, to break a deletion halfway.
 */
#include "ZRFoundation/controllers/files/ZRPDFsController.h"

#include "ZRFoundation/controllers/ZRBookmarksController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/files/ZRPDFAnnotationAccess.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <thread>

using namespace zr::test::controllers;
using namespace zr::test::storage;

namespace {

class AttachedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerStandInPublicationsController(); }
    void SetUp() override
    {
        store = libraryCoordinator();
        files = controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        publication = storedObject(store, QStringLiteral("Publication"));
    }

    // A stored file of the publication.
    std::shared_ptr<ZRPDF> attached(bool primary, const QString& md5 = {}, const QString& mime = QStringLiteral("application/pdf"))
    {
        // The file is created as a stored record first and filled in afterwards, so the save()
        // below is what brings owner, role, type and digest into the row that SQL-based look-ups
        // read.
        auto file = files->newPDFWithOriginalPath(QStringLiteral("/in/file.pdf"), false);
        file->setObject_id(publication->uuid());
        file->setIs_primary(primary);
        file->setMime_type(mime);
        if (!md5.isEmpty())
            file->setMd5(md5);
        // The fingerprint follows from the digest: "aa" gives "fp-aa", and no digest gives a null
        // fingerprint. Two files with one digest therefore also share a fingerprint.
        file->setFingerprint(md5.isEmpty() ? QString() : QStringLiteral("fp-") + md5);
        EXPECT_TRUE(file->save());
        return file;
    }

    std::shared_ptr<TestStoreCoordinator> store;
    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRManagedObject> publication;
};

TEST_F(AttachedFiles, AStoredRecordIsSavedRegisteredAndAnnouncedOnceATemporaryOneIsNot)
{
    // The recorder must exist before the first record is made, or an announcement for the
    // temporary one could go by unnoticed.
    AnnouncementRecorder added({zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("add"))});
    const auto temporary = files->newPDFWithOriginalPath(QStringLiteral("/a/../b.pdf"), true, true);
    EXPECT_TRUE(temporary->temporary());
    EXPECT_FALSE(temporary->controller());
    EXPECT_FALSE(temporary->rowUID());
    EXPECT_EQ(temporary->original_path(), QStringLiteral("/a/../b.pdf")) << "kept as given";
    EXPECT_TRUE(temporary->is_alias());

    const auto stored = files->newPDFWithOriginalPath(QStringLiteral("/b.pdf"), false);
    EXPECT_TRUE(stored->rowUID());
    EXPECT_EQ(files->cachedObjectWithUUID(stored->uuid()), stored);
    EXPECT_EQ(added.waitFor(1), QStringList{added.events().value(0)});
    // Waiting for one event cannot show that there is no second. The extra 30 ms let a late
    // duplicate, or a late event for the temporary record, arrive and raise the count above 1.
    zr::test::runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(added.events().size(), 1);
}

TEST_F(AttachedFiles, APostImportHandlerRunsOnceForItsOwnRecord)
{
    int calls = 0;
    const auto file = files->newPDFWithOriginalPath(
        QStringLiteral("/x.pdf"), false, false, [&](const ZRNotification&) { ++calls; });
    const auto other = files->newPDFWithOriginalPath(QStringLiteral("/y.pdf"), false);
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // The other record's import comes first and must leave the count at 0. The first post for the
    // handler's own record makes it 1, and the repeated post must not make it 2.
    zr::postNotificationForImportingManagedObject(center, other);
    zr::postNotificationForImportingManagedObject(center, file);
    zr::postNotificationForImportingManagedObject(center, file);
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 1);
}

TEST_F(AttachedFiles, ContentLookupsTellPrimaryFromSupplementaryFiles)
{
    const auto primary = attached(true, QStringLiteral("aa"));
    const auto supplement = attached(false, QStringLiteral("aa"));
    EXPECT_EQ(files->allPDFsWithMD5(QStringLiteral("aa")).size(), 2);
    EXPECT_EQ(files->primaryPDFsWithMD5(QStringLiteral("aa")), ZRPDFsController::FileList{primary});
    EXPECT_EQ(files->supplementalPDFsWithMD5(QStringLiteral("aa")), ZRPDFsController::FileList{supplement});
    // Unlike allPDFsWithMD5, which returns both files, this look-up returns the primary file
    // alone, although the supplement carries "fp-aa" too. A caller who wants supplements by
    // fingerprint has to use the supplemental variant.
    EXPECT_EQ(files->allPDFsWithFingerPrint(QStringLiteral("fp-aa")), ZRPDFsController::FileList{primary});
    EXPECT_EQ(files->supplementalPDFsWithFingerPrint(QStringLiteral("fp-aa")), ZRPDFsController::FileList{supplement});
    EXPECT_TRUE(files->allPDFsWithMD5(QString()).isEmpty());
    EXPECT_EQ(files->PDFsForPublicationWithMD5(publication, QStringLiteral("aa")).size(), 2);
    // A second publication without files shows that the owner limits the result: the digest "aa"
    // exists twice in the store, yet not for this one.
    const auto stranger = storedObject(store, QStringLiteral("Publication"));
    EXPECT_TRUE(files->PDFsForPublicationWithMD5(stranger, QStringLiteral("aa")).isEmpty());
}

TEST_F(AttachedFiles, OwnerLookupsKeepTheFetchedPageApartAndListSupplementsOldestFirst)
{
    const auto primary = attached(true);
    // The fetched page is not primary either; its MIME type alone sets it apart from an ordinary
    // supplement. It is left out of the supplemental list but counts among the publication's
    // files: 1 primary, 1 page and 2 supplements make 4.
    const auto page = attached(false, {}, ZRTomelyMimeTypeFetchedHTML);
    const auto older = attached(false);
    const auto newer = attached(false);
    // Both supplements are created within moments of each other, so their times might not tell
    // them apart. Setting one to 1 directly in the table makes the order certain.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE PDF SET created_at = 1 WHERE uuid = ?"), {older->uuid()}));
    EXPECT_EQ(files->primaryPDFForPublication(publication), primary);
    EXPECT_EQ(files->supplementalFilesForPublication(publication), (ZRPDFsController::FileList{older, newer}));
    EXPECT_EQ(files->fetchedHTMLSupplementForPublication(publication), page);
    EXPECT_EQ(files->allPDFsForPublication(publication).size(), 4);
    // This publication was never stored, so no file can name it as owner. Both it and a null
    // publication must give an empty answer, not a failure.
    const auto unsaved = ZRManagedObject::newObject(*ZRManagedObject::classForEntity(QStringLiteral("Publication")));
    EXPECT_TRUE(files->allPDFsForPublication(unsaved).isEmpty());
    EXPECT_FALSE(files->primaryPDFForPublication(nullptr));
}

TEST_F(AttachedFiles, APathIsFoundInItsStandardForm)
{
    const auto file = attached(true);
    file->setPath(QStringLiteral("/lib/files/a.pdf"));
    ASSERT_TRUE(file->save());
    // In the second spelling "x/.." cancels out and "." is dropped, in the third the doubled slash
    // shrinks to one; both end as /lib/files/a.pdf, the path that was saved.
    for (const QString& path : {QStringLiteral("/lib/files/a.pdf"), QStringLiteral("/lib/x/../files/./a.pdf"),
             QStringLiteral("/lib//files/a.pdf")})
        EXPECT_EQ(files->pdfsWithPath(path), ZRPDFsController::FileList{file}) << path.toStdString();
}

TEST_F(AttachedFiles, MovingARecordDropsTheOldOwnersEntryAndFilesItUnderTheNewOne)
{
    const auto file = attached(true);
    // This look-up also makes sure that the old owner has an entry to lose. The move below is made
    // by the setter alone, with no save, so the index has to follow the change of the property
    // itself.
    EXPECT_EQ(files->cachedPrimaryPDFForPublication(publication), file);
    const auto next = storedObject(store, QStringLiteral("Publication"));
    file->setObject_id(next->uuid());
    EXPECT_FALSE(files->cachedPrimaryPDFForPublication(publication));
    EXPECT_EQ(files->cachedPrimaryPDFForPublication(next), file);
}

TEST_F(AttachedFiles, DeletingAPublicationForgetsItsFilesInTheOwnerIndex)
{
    const auto file = attached(true);
    ASSERT_TRUE(store->controllerOfClass(QStringLiteral("ZRPublicationsController"))->deleteObject(publication));
    // The index may learn of the deletion through the main loop, so the test allows it up to two
    // seconds. The wait's own result is not used; the expectation after it decides.
    zr::test::runMainLoopUntil([&] { return !files->cachedPrimaryPDFForPublication(publication); },
        std::chrono::seconds(2));
    EXPECT_FALSE(files->cachedPrimaryPDFForPublication(publication));
    // Only the owner's entry goes. The file record itself stays known under its uuid.
    EXPECT_EQ(files->cachedObjectWithUUID(file->uuid()), file);
}

TEST_F(AttachedFiles, DeletingARecordTakesItsBookmarksInTheSameTransaction)
{
    const auto file = attached(true);
    const auto bookmark = storedObject(store, QStringLiteral("Bookmark"), {{QStringLiteral("pdf_id"), file->uuid()}});
    const auto bookmarks = controllerOf<ZRBookmarksController>(store, ZRBookmarksController::controllerClassName);
    ASSERT_EQ(bookmarks->bookmarksForPDF(file), ZRManagedObjectsController::ObjectList{bookmark});
    // The trace starts after the set-up, so transactions that stored the file and the bookmark are
    // not counted. A single BEGIN then means that bookmark and file go together or not at all.
    StatementTrace trace(store->db());
    EXPECT_TRUE(files->deleteObject(file));
    EXPECT_EQ(trace.count(QStringLiteral("BEGIN")), 1);
    // After the deletion the object still exists in memory, but its properties read as defaults:
    // the path given at creation is now null.
    EXPECT_FALSE(file->is_alias());
    EXPECT_TRUE(file->original_path().isNull());
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM Bookmark"), {QStringLiteral("n")}),
        QStringList{QStringLiteral("0")});
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM PDF"), {QStringLiteral("n")}),
        QStringList{QStringLiteral("0")});
}

TEST_F(AttachedFiles, DeletingARecordTakesEveryKindOfItsAnnotations)
{
    const auto file = attached(true);
    const auto other = attached(false);
    // A note and a highlight (the kinds the file's caches hold), a link (a kind
    // they do not hold), a comment and a square (kinds no class loads), and a
    // note of another file that stays.
    const auto annotation = [&](const QString& owner, int type) {
        // The rows are written by SQL because some of these types have no class to create them
        // through. Six rows go in, five of them for the file to be deleted, so one must remain.
        store->executeSQL(QStringLiteral("INSERT INTO Annotation (uuid, object_id, type) VALUES (?, ?, ?);"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces), owner, type});
    };
    for (const int type : {0, 2, 1, 55, 58})
        annotation(file->uuid(), type);
    annotation(other->uuid(), 0);
    EXPECT_TRUE(files->deleteObject(file));
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT object_id FROM Annotation"), {QStringLiteral("object_id")}),
        QStringList{other->uuid()});
}

// An annotations controller whose listing fails.
class FailingAnnotations : public ZRManagedObjectsController, public ZRPDFAnnotationsControllerInterface {
public:
    explicit FailingAnnotations(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
        : ZRManagedObjectsController(store, nullptr, false)
    { }
    // Answering to this name puts the object where the deletion looks for the annotations
    // controller.
    QString className() const override { return QStringLiteral("ZRAnnotationsController"); }
    ZRDispatchQueue annotationMutationQueue() const override { return m_queue; }
    QList<std::shared_ptr<ZRPDFAnnotation>> _annotationsForPDF(ZRPDF&) override
    {
        throw std::runtime_error("annotations unreadable");
    }
    void addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>&, ZRPDF&) override { }
    bool removeAnnotationFromPDF(const std::shared_ptr<ZRPDFAnnotation>&, ZRPDF&) override { return false; }

private:
    ZRDispatchQueue m_queue = ZRDispatchQueue::create(QStringLiteral("test.annotations"));
};

TEST_F(AttachedFiles, AThrowInsideTheDeletionRollsBackAndReleasesTheStore)
{
    const auto file = attached(true);
    storedObject(store, QStringLiteral("Bookmark"), {{QStringLiteral("pdf_id"), file->uuid()}});
    // The replacement is registered only after the file and its bookmark are stored, so the set-up
    // runs undisturbed and the throw comes from the deletion.
    store->registerController(std::make_shared<FailingAnnotations>(store));
    EXPECT_THROW(files->deleteObject(file), std::runtime_error);
    EXPECT_EQ(store->transactionLevel(), 0);
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM Bookmark"), {QStringLiteral("n")}),
        QStringList{QStringLiteral("1")}) << "the bookmark's deletion was rolled back";
    // Another thread has to ask for the transaction, since a lock still held by this thread might
    // let this thread in again and hide the fault. Were the lock not released, the join below
    // would not return.
    std::thread other([&] { EXPECT_TRUE(store->transaction([] { return true; })) << "the lock was released"; });
    other.join();
}

TEST_F(AttachedFiles, APersistentCopyHandsItsTemporaryIdentifiersToTheSyncEvents)
{
    auto temporary = files->newPDFWithOriginalPath(QStringLiteral("/t.pdf"), true);
    temporary->setExternalURL(QStringLiteral("https://example.org/f.pdf"), QStringLiteral("com.halvorsek.tomely2.download"));
    temporary->setExternalID(QStringLiteral("G1"), QStringLiteral("com.google.docs.id"));
    const auto copy = files->createPersistentCopy(temporary);
    ASSERT_TRUE(copy && copy->rowUID());
    // One sync event per identifier is expected, filed under the copy's uuid and not the temporary
    // record's. Sorting by remote_id fixes the order: "G1" comes before "https…" because "G" (71)
    // is below "h" (104).
    EXPECT_EQ(rowsOf(*store,
                  QStringLiteral("SELECT remote_id FROM SyncEvent WHERE device_id = '%1' ORDER BY remote_id")
                      .arg(copy->uuid()),
                  {QStringLiteral("remote_id")}),
        (QStringList{QStringLiteral("G1"), QStringLiteral("https://example.org/f.pdf")}));
}

} // namespace
