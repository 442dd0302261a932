/*
 * Tests an array that knows its uuids from the start and loads the objects behind them in batches
 * when an index is read. The fixture stores 1200 bookmarks whose page number equals their
 * position, so a page number tells which object an index returned. The batch map, the stack of
 * recent batch indexes and the load counter show what each read cost. A controller registered for
 * bookmarks supplies the live objects that the array must hand out unchanged.
 */
#include "ZRFoundation/model/object/ZRFetchingArray.h"

#include "ZRFoundation/model/records/ZRBookmark.h"
#include "tests/model/EntityTestSupport.h"

#include <algorithm>
#include <thread>
#include <vector>

using zr::test::model::TestCoordinator;

namespace {

// Stored bookmarks whose page numbers are their positions, and their uuids.
QStringList storedBookmarks(const std::shared_ptr<TestCoordinator>& coordinator, int count)
{
    QStringList uuids;
    coordinator->transaction([&] {
        for (int i = 0; i < count; ++i) {
            auto bookmark = ZRManagedObject::newObject<ZRBookmark>(coordinator);
            bookmark->setPage_nr(i);
            // A failed save ends the transaction with false and leaves the list short, which the
            // size check in SetUp catches.
            if (!bookmark->save())
                return false;
            uuids.append(bookmark->uuid());
        }
        return true;
    });
    return uuids;
}

// Answers -1 for a null object or one of another class. Stored pages start at 0, so -1 can't be
// mistaken for a real position.
qint64 pageAt(const ZRFetchingArray& array, qsizetype index)
{
    const auto object = std::dynamic_pointer_cast<ZRBookmark>(array.objectAtIndex(index));
    return object ? object->page_nr() : -1;
}

// The bookmarks' controller: the base with its identity map.
class BookmarksController : public ZRManagedObjectsController {
public:
    explicit BookmarksController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRBookmark::staticClass(), false)
    { }
    QString className() const override { return QStringLiteral("ZRBookmarksController"); }
};

class ZRFetchingArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registration is static and outlives the fixture, so TearDown has to take it back or
        // later tests would get this controller too.
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRBookmarksController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<BookmarksController>(coordinator);
            });
        coordinator = TestCoordinator::library();
        // At 200 per batch this makes six batches, one more than the array keeps.
        uuids = storedBookmarks(coordinator, 1200);
        ASSERT_EQ(uuids.size(), 1200);
    }
    void TearDown() override
    {
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRBookmarksController"));
    }

    std::shared_ptr<TestCoordinator> coordinator;
    QStringList uuids;
};

} // namespace

TEST_F(ZRFetchingArrayTest, ReadingTheLastIndexLoadsOnlyItsBatch)
{
    const ZRFetchingArray array(QStringLiteral("Bookmark"), uuids.mid(0, 450), 200, coordinator);
    EXPECT_EQ(array.count(), 450);
    // Index 449 falls in batch 449 / 200 = 2, which covers 400 to 449 and so holds 50 objects, not
    // 200.
    EXPECT_EQ(pageAt(array, 449), 449);
    EXPECT_EQ(array.batchesByIndex().keys(), QList<quint64>{2});
    EXPECT_EQ(array.batchesByIndex().value(2).size(), 50);
    EXPECT_EQ(array.batchIndexStack(), QList<quint64>{2});
    EXPECT_EQ(array.batchLoadCount(), 1u);
}

TEST_F(ZRFetchingArrayTest, OnlyTheFiveMostRecentBatchesStay)
{
    const ZRFetchingArray array(QStringLiteral("Bookmark"), uuids, 200, coordinator);
    for (qsizetype index : {0, 200, 400, 600, 800, 1000})
        EXPECT_EQ(pageAt(array, index), index);
    // The stack runs from the most recent batch to the oldest. Loading batch 5 pushed out batch 0,
    // so reading index 0 again costs a seventh load and pushes out batch 1.
    EXPECT_EQ(array.batchIndexStack(), (QList<quint64>{5, 4, 3, 2, 1}));
    EXPECT_FALSE(array.batchesByIndex().contains(0));
    EXPECT_EQ(array.batchLoadCount(), 6u);
    EXPECT_EQ(pageAt(array, 0), 0);
    EXPECT_EQ(array.batchLoadCount(), 7u);
    EXPECT_EQ(array.batchIndexStack(), (QList<quint64>{0, 5, 4, 3, 2}));
}

TEST_F(ZRFetchingArrayTest, ARepeatedReadUsesTheLoadedBatch)
{
    const ZRFetchingArray array(QStringLiteral("Bookmark"), uuids, 200, coordinator);
    EXPECT_EQ(pageAt(array, 5), 5);
    EXPECT_EQ(pageAt(array, 5), 5);
    EXPECT_EQ(pageAt(array, 300), 300);
    // Index 6 lies in batch 0, which is still loaded: the read moves that batch to the front but
    // adds no load.
    EXPECT_EQ(pageAt(array, 6), 6);
    EXPECT_EQ(array.batchLoadCount(), 2u);
    EXPECT_EQ(array.batchIndexStack(), (QList<quint64>{0, 1}));
}

TEST_F(ZRFetchingArrayTest, AMissingObjectMovesTheRestOfItsBatchForward)
{
    QStringList withGap = uuids.mid(0, 6);
    // Batch 0 finds two of its three uuids, so index 1 answers page 2 and index 2 answers null.
    // The gap stays within its batch: index 3 still gives page 3. indexOfUUID goes by the list of
    // uuids, so it finds the missing one at 1.
    withGap[1] = QStringLiteral("NO-SUCH-UUID");
    const ZRFetchingArray array(QStringLiteral("Bookmark"), withGap, 3, coordinator);
    EXPECT_EQ(pageAt(array, 0), 0);
    EXPECT_EQ(pageAt(array, 1), 2);
    EXPECT_FALSE(array.objectAtIndex(2));
    EXPECT_EQ(pageAt(array, 3), 3);
    EXPECT_EQ(array.indexOfUUID(QStringLiteral("NO-SUCH-UUID")), 1);
    EXPECT_EQ(array.indexOfUUID(QStringLiteral("ELSEWHERE")), ZRFetchingArray::notFound);
}

TEST_F(ZRFetchingArrayTest, IndexesOutsideTheArrayAnswerNull)
{
    const ZRFetchingArray array(QStringLiteral("Bookmark"), uuids.mid(0, 10), 4, coordinator);
    EXPECT_FALSE(array.objectAtIndex(10));
    EXPECT_FALSE(array.objectAtIndex(1000000));
    EXPECT_FALSE(array.objectAtIndex(-1));
    // A name that is no entity answers null. The read of index 9 afterwards needs a first load, so
    // it also shows that the Bookmark table is still there.
    const ZRFetchingArray unknown(QStringLiteral("Bookmark; DROP TABLE Bookmark"), uuids.mid(0, 10), 4, coordinator);
    EXPECT_FALSE(unknown.objectAtIndex(0));
    EXPECT_EQ(pageAt(array, 9), 9);
}

TEST_F(ZRFetchingArrayTest, LiveObjectsAreAnsweredAsTheyAre)
{
    const auto controller = ZRManagedObjectsController::controllerForEntity(QStringLiteral("Bookmark"), coordinator);
    ASSERT_TRUE(controller);
    const auto live = std::dynamic_pointer_cast<ZRBookmark>(controller->objectWithUUID(uuids.at(7)));
    ASSERT_TRUE(live);
    live->setTitle(QStringLiteral("unsaved edit"));
    const ZRFetchingArray array(QStringLiteral("Bookmark"), uuids.mid(0, 20), 10, coordinator);
    // Compares pointers: a second object for the same row would lack the unsaved title.
    EXPECT_EQ(array.objectAtIndex(7), live);
}

TEST_F(ZRFetchingArrayTest, EqualityAndIteration)
{
    const ZRFetchingArray a(QStringLiteral("Bookmark"), uuids.mid(0, 30), 7, coordinator);
    // Entity and batch size differ from the first array, yet the two are equal because the uuids
    // match. The comparison loads no batch.
    const ZRFetchingArray b(QStringLiteral("Publication"), uuids.mid(0, 30), 200, coordinator);
    const ZRFetchingArray c(QStringLiteral("Bookmark"), uuids.mid(1, 30), 7, coordinator);
    EXPECT_TRUE(a.isEqualToArray(b));
    EXPECT_FALSE(a.isEqualToArray(c));
    EXPECT_EQ(a.batchLoadCount() + b.batchLoadCount(), 0u);

    QList<std::shared_ptr<ZRManagedObject>> objects;
    for (const std::shared_ptr<ZRManagedObject>& object : a)
        objects.append(object);
    ASSERT_EQ(objects.size(), 30);
    EXPECT_TRUE(a.isEqualToArray(objects));
    std::reverse(objects.begin(), objects.end());
    EXPECT_FALSE(a.isEqualToArray(objects));
    EXPECT_EQ(std::distance(a.begin(), a.end()), 30);
    // Iterators allow random access; position 29 lies in batch 29 / 7 = 4.
    EXPECT_EQ(std::dynamic_pointer_cast<ZRBookmark>(a.begin()[29])->page_nr(), 29);
}

TEST_F(ZRFetchingArrayTest, ConcurrentReadersSeeTheSameObjects)
{
    // The 24 batches far exceed the five kept, so the readers push out each other's batches while
    // reading.
    const ZRFetchingArray array(QStringLiteral("Bookmark"), uuids, 50, coordinator);
    std::vector<std::thread> readers;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Readers 0 and
        // 3 meet on the same indexes from 3 upwards.
        readers.emplace_back([&, t] {
            for (qsizetype i = t; i < array.count(); i += 3) {
                if (pageAt(array, i) != i)
                    ++wrong;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(array.batchesByIndex().size(), 5);
}
