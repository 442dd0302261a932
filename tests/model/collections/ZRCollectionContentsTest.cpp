/*
 * Checks how collections gather, cache, order and refresh their members, and how they react to
 * parent cycles, change notifications and a full reload throttle. Most tests write item rows, mark
 * a collection stale and compare the members before and after. Rule collections finish a reload on
 * the main thread, so those tests run the main loop until processing ends. Where nothing is
 * supposed to happen, a test runs the loop for a fixed time and then checks that flags or counters
 * have not moved.
 */
#include "tests/model/collections/CollectionFixture.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <thread>

using namespace std::chrono_literals;
using namespace zr::test::collections;
using zr::test::runMainLoopUntil;
using zr::test::storage::NotificationCounter;

namespace {

// Kept in sorted order, because uuidsOf sorts what it is compared with.
const QStringList P12{QStringLiteral("P1"), QStringLiteral("P2")};

TEST_F(CollectionFixture, AManualCollectionHoldsItsItemsAndItsChildren)
{
    const auto top = stored(0, QStringLiteral("Top"));
    const auto left = stored(0, QStringLiteral("Left"), top->uuid());
    const auto right = stored(0, QStringLiteral("Right"), top->uuid());
    item(top, QStringLiteral("P1"));
    item(left, QStringLiteral("P2"));
    // P1 now hangs on both Top and Left. Four items in the tree therefore give three members,
    // since the set is keyed by uuid.
    item(left, QStringLiteral("P1"));
    item(right, QStringLiteral("P3"));

    EXPECT_EQ(uuidsOf(top->publications()), (QStringList{"P1", "P2", "P3"}));
    EXPECT_EQ(uuidsOf(left->publications()), P12);
    // The argument is a new object with the same uuid, so membership has to be decided by uuid and
    // not by pointer.
    EXPECT_TRUE(top->containsPublication(FakePublication(QStringLiteral("P3"))));
    EXPECT_EQ(top->numberOfPublications(), 3);

    // Cached: the controller is not asked again.
    const int calls = publicationsController->contentsCalls.load();
    // The answer is ignored; what counts is that the controller's call counter stands still.
    top->publications();
    EXPECT_EQ(publicationsController->contentsCalls.load(), calls);

    // A stale child drops its parent's set too.
    item(right, QStringLiteral("P4"));
    right->setNeedsReload();
    EXPECT_EQ(uuidsOf(top->publications()), (QStringList{"P1", "P2", "P3", "P4"}));
}

TEST_F(CollectionFixture, ACopyNeverChangesUnderItsReader)
{
    const auto collection = stored(0, QStringLiteral("C"));
    item(collection, QStringLiteral("P1"));
    // Taken before P2 exists. The refresh must build a new set for later readers and leave this
    // one with P1 alone.
    const ZRPublicationSet before = collection->publications();
    item(collection, QStringLiteral("P2"));
    collection->setNeedsReload();
    EXPECT_EQ(uuidsOf(collection->publications()), P12);
    EXPECT_EQ(uuidsOf(before), QStringList{QStringLiteral("P1")});
}

TEST_F(CollectionFixture, RankedPublicationsFollowItemOrderReversed)
{
    const auto collection = stored(0, QStringLiteral("C"));
    item(collection, QStringLiteral("P1"), 2);
    item(collection, QStringLiteral("P2"), 1);
    item(collection, QStringLiteral("P3"), 3);
    QStringList ranked;
    for (const auto& publication : collection->rankedPublications())
        ranked.append(publication->uuid());
    // By ascending priority the items are P2 (1), P1 (2), P3 (3); ranking turns that around to P3,
    // P1, P2.
    EXPECT_EQ(ranked, (QStringList{"P3", "P1", "P2"}));
    EXPECT_EQ(uuidsOf(collection->unfilteredPublications()), (QStringList{"P1", "P2", "P3"}));
}

TEST_F(CollectionFixture, ASmartCollectionAnswersAtOnceAndReloadsOnce)
{
    const auto smart = rules(QStringLiteral("Rules"));
    item(smart, QStringLiteral("P1"));
    item(smart, QStringLiteral("P2"));
    // Created before the first request, so it sees every announcement of this test.
    NotificationCounter reloads(ZRTomelyDidReloadCollectionNotification);

    // First answer: nothing yet; a second call while the reload runs answers
    // the set being built and starts nothing.
    EXPECT_TRUE(smart->publications().isEmpty());
    EXPECT_TRUE(smart->processing());
    smart->publications();
    ASSERT_TRUE(runMainLoopUntil([&] { return !smart->processing(); }));
    EXPECT_EQ(smart->reloads.load(), 1);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(uuidsOf(smart->publications()), P12);

    // Stale: the first answer is the old contents, then the new ones.
    item(smart, QStringLiteral("P3"));
    smart->setNeedsReload();
    EXPECT_EQ(uuidsOf(smart->publications()), P12);
    ASSERT_TRUE(runMainLoopUntil([&] { return !smart->processing(); }));
    EXPECT_EQ(uuidsOf(smart->publications()), (QStringList{"P1", "P2", "P3"}));
    // Two in total: one for the first request and one for the stale set. Reading the members after
    // each reload started no further one.
    EXPECT_EQ(smart->reloads.load(), 2);
}

TEST_F(CollectionFixture, ASelfParentIsCutAfterOneReloadFromTheStore)
{
    const auto collection = stored(0, QStringLiteral("Loop"));
    // Written straight to the row, so that reading the collection again from the store finds the
    // same self-parent and cannot repair it.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE Collection SET parent = uuid WHERE uuid = ?"),
        {collection->uuid()}));
    collection->setParent(collection->uuid());
    // Makes the object look unchanged, so the dirty flag checked below can come only from cutting
    // the parent.
    collection->unregisterChangedFields();

    collection->clearPublicationsCache();
    EXPECT_TRUE(collection->parent().isEmpty());
    EXPECT_TRUE(collection->dirty());
    ASSERT_TRUE(collection->save());
    // The cut parent has to reach the row as NULL.
    EXPECT_EQ(zr::test::storage::rowsOf(*store,
                  QStringLiteral("SELECT parent FROM Collection WHERE uuid = '%1'").arg(collection->uuid()),
                  {QStringLiteral("parent")}),
        QStringList{QStringLiteral("NULL")});
}

TEST_F(CollectionFixture, CycleRepairKeepsUnsavedChanges)
{
    const auto a = stored(0, QStringLiteral("A"));
    const auto b = stored(0, QStringLiteral("B"), a->uuid());
    // An unsaved edit of B, then a cycle that exists only in memory.
    b->setName(QStringLiteral("B renamed"));
    b->setPriority(7);
    // B already lies under A, so this closes the circle A, B, A. In the store A still has no
    // parent.
    a->setParent(b->uuid());

    a->clearPublicationsCache();
    EXPECT_EQ(b->name(), QStringLiteral("B renamed"));
    EXPECT_EQ(b->priority(), 7);
    EXPECT_TRUE(b->dirty());
    // The cycle is gone: one of the two parents was cut.
    EXPECT_TRUE(a->parent().isEmpty() || b->parent().isEmpty());
    // With the cycle cut, one collection is at the top with level 0 and the other is at most one
    // below it: cutting A's parent gives 0 + 1. A cycle left in place could not give such levels.
    EXPECT_LE(a->indentationLevel() + b->indentationLevel(), 1);
    ASSERT_TRUE(b->save());
    EXPECT_EQ(zr::test::storage::rowsOf(*store,
                  QStringLiteral("SELECT name FROM Collection WHERE uuid = '%1'").arg(b->uuid()),
                  {QStringLiteral("name")}),
        QStringList{QStringLiteral("B renamed")});
}

// One row of the table below: a collection type, the changed publication properties, and whether
// they should make its contents stale.
struct ChangeCase {
    qint64 type;
    QStringList properties;
    bool expected;
};

TEST(ZRCollectionContents, WhichPublicationChangesMatter)
{
    // An empty property list counts as a relevant change for type 50. The dates are told apart by
    // type: lastread_date matters to 50 but not to 60, which reacts to imported_date.
    const ChangeCase cases[] = {
        {50, {}, true},
        {50, {QStringLiteral("title")}, false},
        {50, {QStringLiteral("lastread_date")}, true},
        {60, {QStringLiteral("lastread_date")}, false},
        {60, {QStringLiteral("imported_date")}, true},
        {0, {QStringLiteral("title"), QStringLiteral("read_status")}, true},
        {0, {QStringLiteral("marked_deleted")}, true},
        {0, {QStringLiteral("subtype")}, true},
    };
    for (const ChangeCase& row : cases) {
        // Made without a store, since the answer depends only on the type and the property names.
        auto collection = ZRManagedObject::newObject<ZRCollection>();
        collection->setType(row.type);
        EXPECT_EQ(collection->needsUpdateForChangedProperties(row.properties), row.expected)
            << row.type << " " << row.properties.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(CollectionFixture, UpdateNotificationsOfPublicationsMarkSensitiveCollectionsStale)
{
    const auto lastRead = stored(50, QStringLiteral("Last Read"));
    const auto manual = stored(0, QStringLiteral("Manual"));
    // Both sets are read once first, so each collection starts with computed contents and a later
    // stale flag comes from the notifications.
    lastRead->publications();
    manual->publications();
    auto publication = ZRManagedObject::newObject<ZRPublication>(store);
    ASSERT_TRUE(publication->save());
    auto link = item(manual, QStringLiteral("P1"));

    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), publication, QStringLiteral("title"));
    // An item update without any changed property must not mark either collection.
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), link, QStringList{});
    zr::test::runMainLoopFor(100ms);
    EXPECT_FALSE(lastRead->updatedResultsAvailable());
    EXPECT_FALSE(manual->updatedResultsAvailable());

    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), publication, QStringLiteral("lastread_date"));
    EXPECT_TRUE(runMainLoopUntil([&] { return lastRead->updatedResultsAvailable(); }));
    // The loop runs a little longer, so a late mark on the manual collection would still be
    // noticed.
    zr::test::runMainLoopFor(50ms);
    EXPECT_FALSE(manual->updatedResultsAvailable());
}

TEST_F(CollectionFixture, AddedItemsMarkOnlySmartCollectionsStale)
{
    const auto smart = rules(QStringLiteral("Rules"));
    const auto manual = stored(0, QStringLiteral("Manual"));
    // The item belongs to the manual collection, yet the smart one goes stale, because any new
    // item could matter to its rules.
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), item(manual, "P1"));
    EXPECT_TRUE(runMainLoopUntil([&] { return smart->updatedResultsAvailable(); }));
    EXPECT_FALSE(manual->updatedResultsAvailable());

    // A temporary object's changes never count.
    smart->setUpdatedResultsAvailable(false);
    zr::postNotificationForAddingManagedObject(
        ZRNotificationCenter::defaultCenter(), ZRManagedObject::newObject<ZRCollectionItem>());
    zr::test::runMainLoopFor(100ms);
    EXPECT_FALSE(smart->updatedResultsAvailable());
}

TEST_F(CollectionFixture, InterimAnnouncementsAreHalfASecondApart)
{
    const auto collection = stored(0, QStringLiteral("C"));
    NotificationCounter reloads(ZRTomelyDidReloadCollectionNotification);
    // Two calls in direct succession: the first is announced and the second falls within the half
    // second, so the count is 1. After 550 ms the next one passes again.
    collection->updateReloadingCollection();
    collection->updateReloadingCollection();
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(reloads.count(), 1);
    std::this_thread::sleep_for(550ms);
    collection->updateReloadingCollection();
    EXPECT_TRUE(runMainLoopUntil([&] { return reloads.count() == 2; }));

    // Held back while the members are stale.
    std::this_thread::sleep_for(550ms);
    // While this flag is set, neither the interim nor the finishing call may announce anything, so
    // the count stays at 2. Finishing still resets the progress to -1.
    collection->setUpdatedResultsAvailable(true);
    collection->updateReloadingCollection();
    collection->finishReloadingCollection();
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(reloads.count(), 2);
    EXPECT_EQ(collection->progress(), -1);
}

// Holds every slot of the throttle, so reloads started off the main thread
// have to wait.
struct FullThrottle {
    explicit FullThrottle(const ZRDispatchSemaphore& throttle)
        : semaphore(throttle)
    {
        // Takes all 16 slots one after another and would block if any were already in use. The
        // destructor returns them, also when a failed assertion leaves the test early.
        for (int slot = 0; slot < 16; ++slot)
            semaphore.wait();
    }
    ~FullThrottle()
    {
        for (int slot = 0; slot < 16; ++slot)
            semaphore.signal();
    }
    // A copy that must share its slots with the controller's throttle; the tests here depend on
    // that.
    ZRDispatchSemaphore semaphore;
};

TEST_F(CollectionFixture, AReloadWaitingForASlotGivesUpWhenOvertaken)
{
    const auto smart = rules(QStringLiteral("Rules"));
    item(smart, QStringLiteral("P1"));
    const FullThrottle full(collectionsController->throttle);
    std::atomic<bool> returned{false};
    // The request comes from a thread of its own, because only reloads started off the main thread
    // wait for a slot.
    std::thread caller([&] {
        smart->publications();
        returned = true;
    });
    // Gives the thread time to reach the throttle, so the next check shows it is really blocked
    // there.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());
    // Overtakes the waiting request. No slot has been freed at this point, so the thread can
    // return only by giving up, which the reload count of 0 confirms.
    smart->setNeedsReload();
    caller.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(smart->reloads.load(), 0);
    // The next request starts the reload that counts.
    EXPECT_FALSE(smart->processing());
    // Asked on the main thread, this reload completes although `full` still holds every slot.
    smart->publications();
    ASSERT_TRUE(runMainLoopUntil([&] { return !smart->processing(); }));
    EXPECT_EQ(uuidsOf(smart->publications()), QStringList{QStringLiteral("P1")});
}

TEST_F(CollectionFixture, AReloadWaitsForASlotOnlySoLong)
{
    const auto smart = rules(QStringLiteral("Rules"));
    item(smart, QStringLiteral("P1"));
    const auto previous = ZRCollection::reloadSlotTimeout();
    // The timeout is shared by all collections, so the previous value is put back further down for
    // the tests that follow.
    ZRCollection::setReloadSlotTimeout(200ms);
    zr::test::model::CapturedLog log;
    {
        // The inner block returns the 16 slots before they are counted at the end of the test.
        const FullThrottle full(collectionsController->throttle);
        std::thread caller([&] { smart->publications(); });
        caller.join();
        ASSERT_TRUE(runMainLoopUntil([&] { return !smart->processing(); }));
        // Unlike an overtaken request, one that times out still reloads, just without a slot.
        EXPECT_EQ(smart->reloads.load(), 1);
    }
    ZRCollection::setReloadSlotTimeout(previous);
    EXPECT_EQ(log.count(QStringLiteral("WARNING: Reloading of collections timed out")), 1);
    // The reload that ran without a slot gave none back: all 16 are free.
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_TRUE(collectionsController->throttle.wait(0ns)) << slot;
    // A 17th slot would mean that the reload had returned one it never took. The zero timeout
    // makes the attempt fail at once instead of blocking.
    EXPECT_FALSE(collectionsController->throttle.wait(0ns));
}

} // namespace
