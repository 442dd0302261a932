/*
 * Tests how citations, their items, bookmarks and usage events are created, listed, changed and
 * deleted through their controllers, and how the process-wide service is made. The fixture gives
 * each citation test a new library with one manuscript and three publications to cite. Results are
 * checked on three levels: the objects returned, the rows in the tables and the notifications
 * posted. Where the number of statements matters, a trace is started just before the step in
 * question, so that the preparation is not counted.
 */
#include "ZRFoundation/controllers/ZRCitationsController.h"

#include "ZRFoundation/controllers/ZRBookmarksController.h"
#include "ZRFoundation/controllers/ZRManagedObjectsService.h"
#include "ZRFoundation/controllers/ZRUsageController.h"
#include "ZRFoundation/model/object/ZRUsageEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::controllers;
using namespace zr::test::storage;

namespace {

class Citations : public ::testing::Test {
protected:
    // Once for the suite and before any library is opened, as the publications of the fixture are
    // stored through this controller.
    static void SetUpTestSuite() { registerStandInPublicationsController(); }
    void SetUp() override
    {
        store = libraryCoordinator();
        citations = controllerOf<ZRCitationsController>(store, ZRCitationsController::controllerClassName);
        manuscript = storedObject(store, QStringLiteral("Publication"));
        // The cited objects are of the same entity as the manuscript, so a new library holds four
        // Publication rows.
        for (int i = 0; i < 3; ++i)
            cited.append(storedObject(store, QStringLiteral("Publication")));
    }

    // Each item as "<index of the cited publication>:<priority>".
    QStringList itemsOf(const QList<std::shared_ptr<ZRCitationItem>>& items) const
    {
        QStringList lines;
        for (const auto& item : items) {
            // Stays -1 when an item cites none of the three, so a wrong link shows up as "-1:0"
            // and not as a missing line.
            qsizetype index = -1;
            for (qsizetype i = 0; i < cited.size(); ++i)
                index = cited.at(i)->uuid() == item->object_id() ? i : index;
            lines.append(QStringLiteral("%1:%2").arg(index).arg(item->priority()));
        }
        return lines;
    }

    qint64 count(const QString& table) const
    {
        // The table name goes into the SQL text as it is, since a name cannot be bound as a value;
        // pass only literals. Without a row the result reads as 0.
        return rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM %1").arg(table), {QStringLiteral("n")})
            .value(0)
            .toLongLong();
    }

    // Declared first and therefore destroyed last: the fixture lets go of its objects and the
    // controller before its reference to the store.
    std::shared_ptr<TestStoreCoordinator> store;
    std::shared_ptr<ZRCitationsController> citations;
    std::shared_ptr<ZRManagedObject> manuscript;
    QList<std::shared_ptr<ZRManagedObject>> cited;
};

// A manuscript lists its citations through the controller once and keeps
// the list until its cache is cleared.
TEST_F(Citations, AManuscriptKeepsItsCitationsUntilItsCacheIsCleared)
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(manuscript);
    ASSERT_TRUE(publication);
    // This first read already fills the cache, with an empty list. Without the clearing below, the
    // first citation would not be seen.
    EXPECT_TRUE(publication->citations().isEmpty());
    publication->clearCitationsCache();
    const auto first = citations->newCitationOfPublications({cited[0]}, manuscript, false);
    EXPECT_EQ(publication->citations(), (QList<std::shared_ptr<ZRManagedObject>>{first}));
    // The second citation is stored, but the list read before it still answers with one; only
    // after the clearing does it answer with two.
    citations->newCitationOfPublications({cited[1]}, manuscript, false);
    EXPECT_EQ(publication->citations().size(), 1) << "kept";
    publication->clearCitationsCache();
    EXPECT_EQ(publication->citations().size(), 2);
}

TEST_F(Citations, ANewCitationNumbersItsItemsInOrderAndIsAnnouncedTwice)
{
    AnnouncementRecorder added({zr::notificationNameForModelType(ZRModelTypeCitation, QStringLiteral("add"))});
    const auto citation = citations->newCitationOfPublications(cited, manuscript, false);
    ASSERT_TRUE(citation && citation->rowUID());
    EXPECT_EQ(citation->object_id(), manuscript->uuid());
    EXPECT_EQ(itemsOf(citations->citationItemsForCitation(citation)),
        (QStringList{QStringLiteral("0:0"), QStringLiteral("1:1"), QStringLiteral("2:2")}));
    // Checked before the next citation is made, because the recorder is still listening and would
    // count that one too.
    EXPECT_EQ(added.waitFor(2).size(), 2);

    // A citation of nothing is still a stored row, only without items.
    const auto empty = citations->newCitationOfPublications({}, manuscript, false);
    EXPECT_TRUE(empty->rowUID());
    EXPECT_TRUE(citations->citationItemsForCitation(empty).isEmpty());
}

// The values a caller prepares go into the row's one INSERT: no UPDATE of
// the citation follows, and the announcements are those of a citation
// saved twice.
TEST_F(Citations, APreparedCitationIsWrittenOnceWithItsValues)
{
    AnnouncementRecorder added({zr::notificationNameForModelType(ZRModelTypeCitation, QStringLiteral("add"))});
    StatementTrace trace(store->db());
    // The callback gets the citation before it is inserted; the counts below would show an UPDATE
    // if it came later.
    const auto citation = citations->newCitationOfPublications(cited, manuscript, false, [](ZRCitation& made) {
        made.setPriority(7);
        made.setCitekey_format(21);
    });
    ASSERT_TRUE(citation && citation->rowUID());
    // The space at the end matters: without it the text would also match the three INSERTs into
    // CitationItem.
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Citation ")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO CitationItem ")), 3);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Citation ")), 0);
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT priority, citekey_format, object_id FROM Citation WHERE uuid = '%1'").arg(citation->uuid()),
                  {QStringLiteral("priority"), QStringLiteral("citekey_format"), QStringLiteral("object_id")}),
        QStringList{QStringLiteral("7|21|%1").arg(manuscript->uuid())});
    EXPECT_EQ(added.waitFor(2).size(), 2);
}

TEST_F(Citations, AManuscriptsCitationsComeInOrderWithTheirItemsFromTwoQueries)
{
    // Made in the order second, first, bare but with priorities 2, 1 and 3, so the expected order
    // can come only from the priority and not from the order of insertion.
    const auto second = citations->newCitationOfPublications({cited[2]}, manuscript, false);
    second->setPriority(2);
    ASSERT_TRUE(second->save());
    const auto first = citations->newCitationOfPublications({cited[0], cited[1]}, manuscript, false);
    first->setPriority(1);
    ASSERT_TRUE(first->save());
    const auto bare = citations->newCitationOfPublications({}, manuscript, false);
    bare->setPriority(3);
    ASSERT_TRUE(bare->save());

    StatementTrace trace(store->db());
    const auto listed = citations->citationsForManuscript(manuscript);
    ASSERT_EQ(listed, (ZRCitationsController::CitationList{first, second, bare}));
    EXPECT_EQ(itemsOf(listed[0]->citationItems()), (QStringList{QStringLiteral("0:0"), QStringLiteral("1:1")}));
    EXPECT_EQ(itemsOf(listed[1]->citationItems()), QStringList{QStringLiteral("2:0")});
    EXPECT_TRUE(listed[2]->citationItems().isEmpty());
    // Counted after the items of all three citations were read: listing them brought the items
    // along, and reading them cost no further query per citation.
    EXPECT_EQ(trace.statements().size(), 2);

    // Never saved, and made without a coordinator: it yields an empty list and no item. Asked
    // after the statement count, so it cannot disturb it.
    const auto unsaved = ZRManagedObject::newObject(*ZRManagedObject::classForEntity(QStringLiteral("Publication")));
    EXPECT_TRUE(citations->citationsForManuscript(unsaved).isEmpty());
    EXPECT_FALSE(citations->citationItemForCitation(first, unsaved));
    EXPECT_TRUE(citations->citationItemForCitation(first, cited[1]));
}

TEST_F(Citations, DuplicateItemsGoAndTheRestAreRenumbered)
{
    // Five items citing 0, 0, 1, 0, 0. The first two get the same locator and are duplicates, so
    // one goes. The last two differ from them in the locator, and from each other because one has
    // an empty prefix and the other none. Four remain, 0, 1, 0, 0, and are renumbered 0 to 3.
    const auto citation
        = citations->newCitationOfPublications({cited[0], cited[0], cited[1], cited[0], cited[0]}, manuscript, false);
    auto items = citations->citationItemsForCitation(citation);
    items[0]->setLocator(QStringLiteral("12"));
    items[1]->setLocator(QStringLiteral("12"));
    // An empty prefix is not the same as none.
    items[3]->setPrefix(QStringLiteral(""));
    for (const auto& item : items)
        ASSERT_TRUE(item->save());
    // Drops the item list the citation may hold, so that the pass below starts from the saved
    // items.
    citation->cacheCitationItems(std::nullopt);

    citations->deDuplicateCitationItemsForCitation(citation);
    EXPECT_EQ(itemsOf(citation->citationItems()),
        (QStringList{QStringLiteral("0:0"), QStringLiteral("1:1"), QStringLiteral("0:2"), QStringLiteral("0:3")}));
    // The list held by the citation and the controller's answer must agree after the renumbering.
    EXPECT_EQ(itemsOf(citations->citationItemsForCitation(citation)), itemsOf(citation->citationItems()));

    StatementTrace trace(store->db());
    citations->deDuplicateCitationItemsForCitation(citation);
    // The trace is empty of reads as well: the second pass works from the list the citation
    // already holds.
    EXPECT_TRUE(trace.statements().isEmpty()) << "nothing duplicated, nothing written";
}

TEST_F(Citations, ADeletionWhileSuspendedWaitsForTheDeferredPass)
{
    const auto citation = citations->newCitationOfPublications(cited, manuscript, false);
    // Two names, the announcement and the notification of a deletion, so one deleted citation
    // should give two events.
    AnnouncementRecorder deleted({zr::announcementNameForModelType(ZRModelTypeCitation, QStringLiteral("delete")),
        zr::notificationNameForModelType(ZRModelTypeCitation, QStringLiteral("delete"))});
    store->suspend();
    // Answers true although nothing has been removed yet: the three items are still in their
    // table. The rows of the citation and its items go only when the deferred writes are processed
    // after resume().
    EXPECT_TRUE(citations->deleteObject(citation));
    EXPECT_EQ(count(QStringLiteral("CitationItem")), 3);
    store->resume();
    EXPECT_TRUE(citations->processDeferredWrites());
    EXPECT_EQ(count(QStringLiteral("CitationItem")), 0);
    EXPECT_EQ(count(QStringLiteral("Citation")), 0);
    EXPECT_EQ(deleted.waitFor(2).size(), 2);
}

TEST_F(Citations, ReplacingThePublicationsOfACitation)
{
    const auto citation = citations->newCitationOfPublications({cited[0], cited[1]}, manuscript, false);
    // The new list replaces the old one and is not appended. cited[0] appears in both and moves
    // from priority 0 to 1, while cited[1] is gone.
    citations->setPublicationsForCitation({cited[2], cited[0]}, citation);
    EXPECT_EQ(itemsOf(citation->citationItems()), (QStringList{QStringLiteral("2:0"), QStringLiteral("0:1")}));
    citations->setPublicationsForCitation({}, citation);
    EXPECT_TRUE(citation->citationItems().isEmpty());
    // Counts the table as well, so items taken off the citation must not be left behind as rows.
    EXPECT_EQ(count(QStringLiteral("CitationItem")), 0);
}

TEST_F(Citations, DeletingAManuscriptsCitationsLeavesOrdinaryCitedPublications)
{
    citations->newCitationOfPublications(cited, manuscript, false);
    citations->newCitationOfPublications({cited[0]}, manuscript, false);
    citations->deleteCitationsForPublication(manuscript);
    EXPECT_EQ(count(QStringLiteral("Citation")), 0);
    EXPECT_EQ(count(QStringLiteral("CitationItem")), 0);
    // The manuscript and the three cited publications: only citations and items were deleted.
    EXPECT_EQ(count(QStringLiteral("Publication")), 4);
}

TEST_F(Citations, BookmarksOfAFileAreLiveObjectsAndAnUnsavedFileHasNone)
{
    const auto bookmarks = controllerOf<ZRBookmarksController>(store, ZRBookmarksController::controllerClassName);
    const auto file = storedObject(store, QStringLiteral("PDF"));
    const auto bookmark = storedObject(store, QStringLiteral("Bookmark"), {{QStringLiteral("pdf_id"), file->uuid()}});
    // Compares pointers, so the list must hold the object stored above and not a second one read
    // from the same row.
    EXPECT_EQ(bookmarks->bookmarksForPDF(file), ZRManagedObjectsController::ObjectList{bookmark});
    EXPECT_EQ(bookmarks->bookmarksForPDF(file), bookmarks->bookmarksForPDF(file));
    EXPECT_TRUE(bookmarks->bookmarksForPDF(ZRManagedObject::newObject(*ZRManagedObject::classForEntity(QStringLiteral("PDF")))).isEmpty());
}

TEST_F(Citations, UsageEventsAreNeverKeptNorAnnounced)
{
    // Built directly with announcements switched on, so the silence checked below is not owed to
    // the flag.
    auto usage = std::make_shared<ZRUsageController>(store, true);
    usage->registerForNotifications();
    AnnouncementRecorder recorder({zr::notificationNameForModelType(ZRModelTypeUsageEvent, QStringLiteral("add")),
        zr::notificationNameForModelType(ZRModelTypeUsageEvent, QStringLiteral("delete"))});
    auto event = ZRManagedObject::newObject<ZRUsageEvent>(store, usage);
    ASSERT_TRUE(event->save());
    usage->registerNewObjectWithContext(event);
    // Two lookups of one uuid give two objects, so the controller keeps none. Two null answers
    // would be equal and fail here, which also shows that the event is found.
    EXPECT_NE(usage->objectWithUUID(event->uuid()), usage->objectWithUUID(event->uuid()));
    EXPECT_TRUE(usage->deleteObject(usage->objectWithUUID(event->uuid())));
    // Gives anything queued for the main loop time to arrive. An absence cannot be awaited by
    // count, so a fixed span is used.
    zr::test::runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(recorder.events().isEmpty());
}

// Two unrelated subclasses, so that asking for one while the other is in place must fail.
class ConsolidationService : public ZRManagedObjectsService { };
class OtherService : public ZRManagedObjectsService { };

TEST(ModelService, TheProcessHasOneServiceOfTheRegisteredClassOrNone)
{
    // The service lives for the process: only the first run of this test in
    // a process sees none (a repeated run finds the one it made).
    static bool madeByAnEarlierRun = false;
    if (!madeByAnEarlierRun) {
        EXPECT_FALSE(ZRManagedObjectsService::sharedService()) << "no base-class instance stands in";
    }
    madeByAnEarlierRun = true;
    ZRManagedObjectsService::registerServiceClass([] { return std::make_shared<ConsolidationService>(); });
    // The first request after the registration makes the service; the plain request below returns
    // the same instance.
    const auto asSubclass = ZRManagedObjectsService::sharedServiceOfClass<ConsolidationService>();
    ASSERT_TRUE(asSubclass);
    EXPECT_EQ(ZRManagedObjectsService::sharedService(), asSubclass);
    // A request for another class answers null and does not replace the existing service.
    EXPECT_FALSE(ZRManagedObjectsService::sharedServiceOfClass<OtherService>());
    // A later registration changes nothing once the service exists, so a program has to register
    // its class before the first request that would make one.
    ZRManagedObjectsService::registerServiceClass([] { return std::make_shared<OtherService>(); });
    EXPECT_EQ(ZRManagedObjectsService::sharedService(), asSubclass) << "made once for the process";
}

} // namespace
