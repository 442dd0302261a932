/*
 * Exercises the ways a publication leaves the normal lists and returns: into the trash, the
 * archive and the built-in collection of the user's own publications, and back, plus the final
 * emptying of the trash. The tests act through the publications controller and then compare the
 * rows in the store, read by SQL, with the lists the controller gives for collections. Reloads are
 * announced through the notification center, so a test that counts them registers an observer and
 * drains the main queue before reading the counter. The emptying tests start from publications
 * with a known number of dependent rows, which tells a complete deletion from a partial one.
 */
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/dispatch/PerformBlock.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QUuid>

#include <atomic>
#include <optional>

namespace zr::test::publications {
namespace {

class Trash : public MembershipLibrary {
protected:
    // countReloads registers its observer under the fixture's address, and this removes it by the
    // same address before the fixture is destroyed.
    void TearDown() override { ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }

    // Counts the reload announcements of the built-in collection of the type.
    void countReloads(qint64 type, std::atomic<int>& counter)
    {
        const auto collection = collections->virtualCollectionOfType(type);
        ASSERT_TRUE(collection);
        // The observer captures the uuid by value, so it needs neither this local nor the
        // collection object when a notification arrives.
        const QString uuid = collection->uuid();
        ZRNotificationCenter::defaultCenter().addObserver(this,
            zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("reload")), {},
            [uuid, &counter](const ZRNotification& n) {
                // The notification name stands for the model type and not for one collection.
                // Without the comparison by uuid, a reload of some other collection would be
                // counted too.
                const auto object = zr::managedObject(n);
                if (object && object->uuid() == uuid)
                    ++counter;
            });
    }

    // Runs the main queue until everything queued on it so far, and what that
    // queued in turn, has run.
    static void drainMainQueue()
    {
        std::atomic<bool> done{false};
        // The outer block runs behind what is queued now, and only then queues the inner one,
        // which lands behind whatever those earlier blocks added. A single block would set the
        // flag before that second round had run. Work queued by the second round itself is not
        // waited for.
        zr::performAsynchronousBlockInMainQueue(
            [&done] { zr::performAsynchronousBlockInMainQueue([&done] { done = true; }); });
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }, std::chrono::seconds(30)));
    }

    // Trashed publications, each with a person, a tag and a file.
    ZRPublicationsController::PublicationList trashedWithDependents(int count)
    {
        // One author is linked to all the publications, while the keyword and file rows are made
        // per publication. Each publication therefore has exactly three dependent rows: one
        // OrderedAuthor, one KeywordItem and one PDF. The tests rely on that 3.
        ZRPublicationsController::PublicationList made;
        const auto shared = author(QStringLiteral("Common Author"));
        for (int i = 0; i < count; ++i) {
            const auto work = publication({{QStringLiteral("title"), QStringLiteral("Work %1").arg(i)}});
            controller->addAuthor(shared, 0, work);
            dependentRow(QStringLiteral("INSERT INTO KeywordItem (uuid, object_id, keyword_id, type) VALUES (?, ?, "
                                        "'K-1', 99)"),
                work);
            dependentRow(QStringLiteral("INSERT INTO PDF (uuid, object_id) VALUES (?, ?)"), work);
            made.append(work);
        }
        // Trashing comes last and in one call, so the dependents are in place before the
        // publications are marked. The returned list keeps the order of creation, which the batch
        // test uses to tell which publication falls into which batch.
        controller->trashPublications(made);
        return made;
    }

    // The statement must have two placeholders in this order: the new row's uuid, then the owner's
    // uuid. The uuid is fresh on each call, so repeated calls do not collide.
    void dependentRow(const QString& sql, const std::shared_ptr<ZRPublication>& owner)
    {
        ASSERT_TRUE(store->executeSQL(sql, {QUuid::createUuid().toString(QUuid::WithoutBraces), owner->uuid()}));
    }

    // Counts the rows that still point at the publication in the three dependent tables. The
    // numbered parameter ?1 is used three times, so one bound value serves all three subqueries. A
    // publication from trashedWithDependents gives 1 + 1 + 1 = 3, and a complete deletion gives 0.
    qint64 hanging(const std::shared_ptr<ZRPublication>& owner)
    {
        return number(QStringLiteral("SELECT (SELECT COUNT(*) FROM OrderedAuthor WHERE object_id = ?1) + (SELECT "
                                     "COUNT(*) FROM KeywordItem WHERE object_id = ?1) + (SELECT COUNT(*) FROM PDF "
                                     "WHERE object_id = ?1)"),
            {owner->uuid()});
    }
};

// The publication starts in three collections, and their uuids are kept in its
// previous_collections property while it is trashed. On the way back one of the three has been
// deleted and one is of the My Publications type, so just the first is filed again.
TEST_F(Trash, TrashingRemembersEveryCollectionAndComingBackRefilesTheManualOnes)
{
    const auto first = stored(QStringLiteral("First"));
    const auto second = stored(QStringLiteral("Second"));
    const auto mine = stored(QStringLiteral("Mine"), ZRCollectionTypeMyPublications);
    const auto work = publication();
    for (const auto& collection : {first, second, mine})
        controller->addPublication(work, collection);

    controller->trashPublication(work);
    EXPECT_TRUE(filedIn(work).isEmpty());
    EXPECT_EQ(column(work, QStringLiteral("marked_deleted")).toInt(), 1);
    EXPECT_EQ(
        QSet<QString>(work->extensiblePropertyForKey(QStringLiteral("previous_collections")).toStringList().cbegin(),
            work->extensiblePropertyForKey(QStringLiteral("previous_collections")).toStringList().cend()),
        (QSet<QString>{first->uuid(), second->uuid(), mine->uuid()}));
    // The trash list is expected to follow the marked_deleted column, while the list of the manual
    // collection must already have lost the publication.
    EXPECT_EQ(
        uuidSet(controller->publicationsForCollection(collections->trashCollection())), (QSet<QString>{work->uuid()}));
    EXPECT_TRUE(controller->publicationsForCollection(first).isEmpty());

    // A collection deleted meanwhile is skipped.
    ASSERT_TRUE(collections->deleteObject(second));
    controller->untrashPublication(work);
    EXPECT_EQ(filedIn(work), (QSet<QString>{first->uuid()}));
    EXPECT_EQ(column(work, QStringLiteral("marked_deleted")).toInt(), 0);
    // The remembered list has to go once it is used, or it would still name collections from this
    // round at a later trashing.
    EXPECT_FALSE(work->extensiblePropertyForKey(QStringLiteral("previous_collections")).isValid());
    EXPECT_TRUE(controller->publicationsForCollection(collections->trashCollection()).isEmpty());
}

// Two libraries with separate stores are open here. The publication is saved in the other one,
// already marked as trashed, and is then handed to this library's controller. The outcome is a
// move: one copy here with its author, and no row there.
TEST_F(Trash, ACopyAnotherStoreHoldsComesBackAsALibraryPublicationAndTheOutsideOneGoes)
{
    const auto other = zr::test::controllers::libraryCoordinator(QStringLiteral("elsewhere.db"));
    const auto elsewhere
        = zr::test::controllers::controllerOf<ZRPublicationsController>(other, ZRPublicationsController::controllerClassName);
    // The test means something only if the two controllers differ; with the same one there would
    // be no outside copy to move.
    ASSERT_TRUE(elsewhere && elsewhere != controller);
    auto outside = elsewhere->newPublicationOfType(400, 400, false);
    outside->setTitle(QStringLiteral("Held elsewhere"));
    outside->setMarked_deleted(true);
    // The remembered uuid belongs to no collection made in this test, so the return must cope with
    // an entry it cannot resolve and still clear the property.
    outside->setExtensiblePropertyValue(QStringList{QStringLiteral("C-1")}, QStringLiteral("previous_collections"));
    ASSERT_TRUE(outside->save());
    const auto otherAuthors
        = zr::test::controllers::controllerOf<ZRAuthorsController>(other, ZRAuthorsController::controllerClassName);
    ASSERT_TRUE(elsewhere->addAuthor(
        otherAuthors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Ada Lovelace")), 0, false), 0, outside));
    const QString outsideUUID = outside->uuid();
    // A failed query gives -1, so it cannot pass for the count of 0 that is expected before and
    // after the move.
    const auto countIn = [](const std::shared_ptr<zr::test::storage::TestStoreCoordinator>& coordinator) {
        const auto rows = coordinator->executeQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM Publication WHERE title = ?"), {QStringLiteral("Held elsewhere")});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    };
    ASSERT_EQ(countIn(other), 1);
    ASSERT_EQ(countIn(store), 0);

    controller->untrashPublication(outside);

    QList<std::shared_ptr<ZRPublication>> here;
    // The copy is searched by title among the controller's objects, because the test does not
    // assume that it keeps the uuid of the outside publication.
    for (const auto& object : controller->allObjects())
        if (const auto work = std::dynamic_pointer_cast<ZRPublication>(object);
            work && work->title() == QStringLiteral("Held elsewhere"))
            here.append(work);
    ASSERT_EQ(here.size(), 1);
    EXPECT_EQ(countIn(store), 1);
    EXPECT_EQ(column(here.first(), QStringLiteral("marked_deleted")).toInt(), 0);
    EXPECT_FALSE(here.first()->extensiblePropertyForKey(QStringLiteral("previous_collections")).isValid());
    // The author link must arrive with the copy and point at the copy's own uuid; the last name
    // then shows that the link leads to a usable author.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor WHERE object_id = ?"), {here.first()->uuid()}), 1);
    EXPECT_EQ(here.first()->firstAuthorLastName(), QStringLiteral("Lovelace"));
    EXPECT_TRUE(controller->publicationsForCollection(collections->trashCollection()).isEmpty());
    EXPECT_EQ(countIn(other), 0);
    EXPECT_FALSE(elsewhere->publicationWithUUID(outsideUUID));
}

// Two publications are archived together and differ in whether they have a lastread_date. Since
// archiving takes them out of the library list, unarchiving has to work out a read state: 1
// without a date, 2 with one.
TEST_F(Trash, ArchivingMovesOutOfTheListsAndUnarchivingGivesTheReadStateBack)
{
    const auto manual = stored(QStringLiteral("Shelf"));
    const auto neverRead = publication();
    const auto read = publication({{QStringLiteral("lastread_date"), QDateTime::currentDateTimeUtc()}});
    controller->addPublications({neverRead, read}, manual);

    controller->archivePublications({neverRead, read});
    EXPECT_EQ(
        uuidSet(controller->publicationsForCollection(collections->virtualCollectionOfType(ZRCollectionTypeArchive))),
        (QSet<QString>{neverRead->uuid(), read->uuid()}));
    EXPECT_TRUE(controller->publicationsForCollection(collections->libraryCollection()).isEmpty());
    EXPECT_TRUE(filedIn(read).isEmpty());

    controller->unarchivePublications({neverRead, read});
    EXPECT_EQ(column(neverRead, QStringLiteral("read_status")).toInt(), 1);
    EXPECT_EQ(column(read, QStringLiteral("read_status")).toInt(), 2);
    // Unarchiving also files the publication into its manual collection again, as coming back from
    // the trash does.
    EXPECT_EQ(filedIn(read), (QSet<QString>{manual->uuid()}));
}

// The number of reloads one action causes is measured and not assumed. The count for a single
// publication becomes the yardstick, and trashing 100 in one call must give the same number, not a
// hundred times as many.
TEST_F(Trash, OneActionReloadsTheTrashOnceHoweverManyItMoves)
{
    std::atomic<int> reloads{0};
    countReloads(ZRCollectionTypeTrash, reloads);
    controller->trashPublication(publication());
    drainMainQueue();
    // Reads the count and sets it back to zero in one step, so the second measurement starts from
    // nothing.
    const int single = reloads.exchange(0);
    ASSERT_GE(single, 1);

    // The publications are stored before the trashing call, so that call is the one action being
    // measured.
    ZRPublicationsController::PublicationList many;
    for (int i = 0; i < 100; ++i)
        many.append(publication());
    controller->trashPublications(many);
    drainMainQueue();
    EXPECT_EQ(reloads.load(), single);
    // One publication from the first measurement and 100 from the second make 101.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE marked_deleted = 1")), 101);
}

TEST_F(Trash, EmptyingDeletesEveryTrashedPublicationWithItsDependentsOffTheMainThread)
{
    const auto trashed = trashedWithDependents(45);
    const auto kept = publication();
    controller->addAuthor(author(QStringLiteral("Common Author")), 0, kept);
    std::atomic<int> reloads{0};
    countReloads(ZRCollectionTypeTrash, reloads);
    // Reload announcements from the trashing may still be queued when the observer is added. They
    // are run off first and the counter is reset, so what is counted later comes from the
    // emptying.
    drainMainQueue();
    reloads = 0;

    // Starts as true so that the expectation below fails unless the helper really reports a run
    // off the main thread.
    bool onMain = true;
    const auto result = emptyTrashAndWait(controller, &onMain);
    EXPECT_EQ(result.deleted, 45U);
    EXPECT_EQ(result.kept, 0U);
    EXPECT_FALSE(onMain);
    EXPECT_GE(reloads.load(), 1);
    for (const auto& work : trashed) {
        EXPECT_FALSE(exists(work));
        EXPECT_EQ(hanging(work), 0);
    }
    EXPECT_TRUE(exists(kept));
    // The kept publication has just its author link, with no keyword or file row, so its count is
    // 1. It shows that deleting the others left links of untrashed publications alone.
    EXPECT_EQ(hanging(kept), 1);

    // A late repeat of a deletion notice finds nothing left to change.
    zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), trashed.first());
    EXPECT_TRUE(controller->publicationsForCollection(collections->trashCollection()).isEmpty());
    EXPECT_EQ(uuidSet(controller->publicationsForCollection(collections->libraryCollection())),
        (QSet<QString>{kept->uuid()}));
}

// Emptying works in batches of 20, so 45 publications fall into index ranges 0 to 19, 20 to 39 and
// 40 to 44. The failure at index 25 keeps the whole second batch, while 20 + 5 = 25 are deleted
// and 20 stay.
TEST_F(Trash, AFailingBatchStaysInTheTrashWholeWhileTheOtherBatchesGo)
{
    const auto trashed = trashedWithDependents(45);
    // The 26th publication (in the second batch) cannot be deleted.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TRIGGER keep_one BEFORE DELETE ON Publication WHEN OLD.uuid "
                                                 "= '%1' BEGIN SELECT RAISE(ABORT, 'kept'); END;")
                                      .arg(trashed.at(25)->uuid())));

    const auto result = emptyTrashAndWait(controller);
    EXPECT_EQ(result.deleted, 25U);
    EXPECT_EQ(result.kept, 20U);
    for (qsizetype i = 0; i < trashed.size(); ++i) {
        // A publication in the failed batch must still have its row and its 3 dependents, even if
        // it was handled before the failing one. A count below 3 would mean that part of the batch
        // had been committed.
        const bool inFailedBatch = i >= 20 && i < 40;
        EXPECT_EQ(exists(trashed.at(i)), inFailedBatch) << i;
        EXPECT_EQ(hanging(trashed.at(i)), inFailedBatch ? 3 : 0) << i;
    }
    // Index 30 is not the row that failed but a neighbour in the same batch. Its live object must
    // agree with the restored row: still trashed, and not flagged as deleted.
    const auto again = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(trashed.at(30)->uuid()));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->deleted());
    EXPECT_TRUE(again->marked_deleted());
    EXPECT_EQ(controller->publicationsForCollection(collections->trashCollection()).size(), 20);
}

// The helper waits for the completion callback, so an early return without calling it would show
// up here. The one stored publication is not trashed and has to survive.
TEST_F(Trash, EmptyingAnEmptyTrashStillCallsBack)
{
    publication();
    const auto result = emptyTrashAndWait(controller);
    EXPECT_EQ(result.deleted, 0U);
    EXPECT_EQ(result.kept, 0U);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication")), 1);
}

TEST_F(Trash, PinnedSearchResultsAreNewestFirstWithoutTrashOrManuscripts)
{
    // Rows are written straight into the table so that the creation date can be chosen. The three
    // unwanted rows each break a single condition: trashed, manuscript, or a read_status other
    // than 16. Their date lies between the two wanted ones, so a row let through would also appear
    // in the middle of the list.
    const auto row = [&](const char* uuid, const char* created, int deleted, int manuscript, int status) {
        ASSERT_TRUE(store->executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, type, subtype, searchresult, created_at, marked_deleted, "
                           "manuscript, read_status) VALUES (?, 400, 400, 1, ?, ?, ?, ?)"),
            {QString::fromLatin1(uuid), QString::fromLatin1(created), deleted, manuscript, status}));
    };
    row("old", "2020-01-01 00:00:00", 0, 0, 16);
    row("new", "2024-01-01 00:00:00", 0, 0, 16);
    row("trashed", "2023-01-01 00:00:00", 1, 0, 16);
    row("manuscript", "2023-01-01 00:00:00", 0, 1, 16);
    row("unpinned", "2023-01-01 00:00:00", 0, 0, 0);
    EXPECT_EQ(uuidsOf(controller->pinnedSearchResults()), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
}

TEST_F(Trash, MyPublicationsFilesIntoTheBuiltInCollectionAndOut)
{
    const auto work = publication();
    // This built-in collection is fetched by its own virtual type, which differs from the type of
    // the stored collection used in the first test.
    const auto mine = collections->virtualCollectionOfType(ZRCollectionTypeMyPublicationsVirtual);
    ASSERT_TRUE(mine);
    controller->addPublicationsToMyPublications({work});
    EXPECT_EQ(filedIn(work), (QSet<QString>{mine->uuid()}));
    controller->removePublicationsFromMyPublications({work});
    EXPECT_TRUE(filedIn(work).isEmpty());
}

} // namespace
} // namespace zr::test::publications
