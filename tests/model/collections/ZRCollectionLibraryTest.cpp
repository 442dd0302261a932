// Collections of a real library: a few thousand stored collections in a deep
// tree, reloaded from several threads while their members change, and a
// parent cycle written into the file by the sqlite3 tool.

#include "tests/model/collections/CollectionFixture.h"

#include "tests/storage/StorageTestSupport.h"

#include <QRandomGenerator>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace zr::test::collections;
using zr::test::runMainLoopUntil;

namespace {

// chainLength must stay below collectionCount, because the tests index the chain up to chainLength
// - 1 and hang the rest below it. The readers pick any index under collectionCount, so build() has
// to fill the whole list.
constexpr int collectionCount = 2000;
constexpr int chainLength = 400;
constexpr int ruleCount = 8;

class CollectionLibrary : public CollectionFixture {
protected:
    // A chain of `chainLength` collections with the rest hung at random
    // below it, items spread over them, and rule collections with items.
    void build()
    {
        // A fixed seed gives the same tree and items on each run.
        QRandomGenerator random(24);
        ASSERT_TRUE(store->transaction([&] {
            for (int index = 0; index < collectionCount; ++index) {
                // Index 0 is the root, 1 to 399 each hang under the one before, and from 400 on
                // any earlier collection may be the parent. Since a parent always comes earlier in
                // the list, no cycle can arise here.
                const QString parent = index == 0 ? QString()
                    : index < chainLength         ? tree.at(index - 1)->uuid()
                                                  : tree.at(random.bounded(index))->uuid();
                tree.append(stored(0, QStringLiteral("Collection %1").arg(index), parent));
                // Between none and three items each. The same publication can be drawn more than
                // once, even for one collection, so the counts below use DISTINCT.
                for (int count = random.bounded(4); count > 0; --count)
                    item(tree.last(), QStringLiteral("P%1").arg(random.bounded(3000)));
            }
            for (int index = 0; index < ruleCount; ++index) {
                ruled.append(rules(QStringLiteral("Rules %1").arg(index)));
                for (int count = 0; count < 50; ++count)
                    item(ruled.last(), QStringLiteral("P%1").arg(random.bounded(3000)));
            }
            return true;
        }));
    }

    // The query has to name its result "n". A failed or empty query gives -1, which no real count
    // can equal.
    int sqlCount(const QString& sql, const QVariantList& arguments = {})
    {
        const auto rows = store->executeQuery(sql, arguments);
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toInt() : -1;
    }

    // Counts distinct publications in the given collection and everything below it. UNION drops
    // uuids already met, so the recursion would end even on a cycle.
    int membersOfSubtree(const QString& top)
    {
        return sqlCount(QStringLiteral("WITH RECURSIVE sub(uuid) AS (SELECT ? UNION SELECT Collection.uuid FROM "
                                       "Collection JOIN sub ON Collection.parent = sub.uuid) SELECT COUNT(DISTINCT "
                                       "object_id) AS n FROM CollectionItem WHERE collection IN sub"),
            {top});
    }

    // The first chainLength entries are the chain from the top down, so an entry's index there is
    // also its depth.
    QList<std::shared_ptr<ZRCollection>> tree;
    QList<std::shared_ptr<RuleCollection>> ruled;
};

TEST_F(CollectionLibrary, ReloadsFromManyThreadsEndAndAgreeWithTheStore)
{
    build();
    // An ASSERT inside build() leaves only build(), so each test has to stop by itself when the
    // library was not made.
    ASSERT_FALSE(HasFailure());
    // The timeout is set on the class and shared by all collections, so the old value is kept and
    // put back at the end.
    const auto previous = ZRCollection::reloadSlotTimeout();
    ZRCollection::setReloadSlotTimeout(2s);

    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 4; ++reader) {
        // The reader number is copied because the loop variable changes while the thread starts.
        // What is captured by reference lives until the threads are joined.
        threads.push_back(std::thread([&, reader] {
            ++running;
            QRandomGenerator random(reader);
            while (!stop.load()) {
                // Of ten picks, 0 to 4 read a rule collection, 5 to 7 read one from the tree, and
                // 8 and 9 mark a rule collection for another reload.
                const int pick = random.bounded(10);
                if (pick < 5)
                    ruled.at(random.bounded(ruleCount))->publications();
                else if (pick < 8)
                    tree.at(random.bounded(collectionCount))->publications();
                else
                    ruled.at(random.bounded(ruleCount))->setNeedsReload();
            }
            --running;
        }));
    }
    threads.push_back(std::thread([&] {
        ++running;
        QRandomGenerator random(99);
        for (int change = 0; change < 150; ++change) {
            const std::shared_ptr<ZRCollection> target = random.bounded(2) == 0
                ? std::static_pointer_cast<ZRCollection>(ruled.at(random.bounded(ruleCount)))
                : tree.at(random.bounded(collectionCount));
            const auto items = collectionsController->collectionItemsForCollection(target);
            // About one change in three deletes an item and the others add one. A collection
            // without items always gets a new one.
            if (!items.isEmpty() && random.bounded(3) == 0)
                items.first()->deleteObject();
            else
                item(target, QStringLiteral("P%1").arg(random.bounded(3000)));
            // What the publications controller does after changing members.
            target->setNeedsReload();
        }
        stop = true;
        --running;
    }));
    // The main thread runs the announcements meanwhile.
    EXPECT_TRUE(runMainLoopUntil([&] { return stop.load() && running.load() == 0; }, 120s));
    for (std::thread& thread : threads)
        thread.join();

    // Quiet now: one last reload of each rule collection, and what it
    // announces equals the store's count.
    QHash<QString, int> announced;
    // Keyed by uuid, so a later announcement replaces an earlier one of the same collection. The
    // observer writes to a local variable and must be removed before the test returns.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRTomelyDidReloadCollectionNotification, QVariant(), [&](const ZRNotification& notification) {
            if (const auto collection = std::dynamic_pointer_cast<ZRCollection>(zr::managedObject(notification)))
                announced.insert(collection->uuid(), int(collection->publications().size()));
        });
    ASSERT_TRUE(runMainLoopUntil([&] {
        for (const auto& collection : ruled) {
            if (collection->processing())
                return false;
        }
        return true;
    }, 30s));
    // Announcements left from the threads have arrived by now and are dropped, so what is counted
    // next comes from the last reload.
    announced.clear();
    for (const auto& collection : ruled) {
        // Marking alone is not enough here; the call to publications() that follows makes the
        // collection reload.
        collection->setNeedsReload();
        collection->publications();
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return announced.size() == ruleCount; }, 30s));
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    for (const auto& collection : ruled) {
        EXPECT_FALSE(collection->processing());
        EXPECT_EQ(announced.value(collection->uuid()),
            sqlCount(QStringLiteral("SELECT COUNT(DISTINCT object_id) AS n FROM CollectionItem WHERE collection = ?"),
                {collection->uuid()}))
            << collection->name().toStdString();
    }
    // Every reload that took a slot gave it back.
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_TRUE(collectionsController->throttle.wait(0ns)) << slot;
    for (int slot = 0; slot < 16; ++slot)
        collectionsController->throttle.signal();

    // The deep tree: the root holds every member below it.
    for (const auto& collection : tree)
        collection->clearOwnPublicationsCache();
    EXPECT_EQ(int(tree.first()->publications().size()), membersOfSubtree(tree.first()->uuid()));
    EXPECT_EQ(int(tree.at(chainLength / 2)->publications().size()),
        membersOfSubtree(tree.at(chainLength / 2)->uuid()));
    // Entry 399 has 399 collections above it.
    EXPECT_EQ(tree.at(chainLength - 1)->indentationLevel(), chainLength - 1);
    ZRCollection::setReloadSlotTimeout(previous);
}

TEST_F(CollectionLibrary, ACycleWrittenByTheSqliteToolIsRepairedWithoutLosingMembers)
{
    build();
    ASSERT_FALSE(HasFailure());
    const QString top = tree.first()->uuid();
    const QString bottom = tree.at(chainLength - 1)->uuid();
    // Counted while the tree is still whole. The same numbers are expected after the repair.
    const int members = membersOfSubtree(top);
    const int items = sqlCount(QStringLiteral("SELECT COUNT(*) AS n FROM CollectionItem"));
    ASSERT_GT(members, 0);

    // The tool has none of the library's SQL functions, so the change-capture
    // trigger of the table steps aside for the one write.
    const auto trigger = store->executeQuery(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'Collection_updated'"));
    ASSERT_TRUE(trigger && trigger->size() == 1);
    // Removing the trigger, the update and putting it back are one transaction, so no state
    // without the trigger is ever committed. The update makes the bottom of the chain the parent
    // of its top, which closes a ring of 400 collections.
    const auto written = zr::test::storage::runSqlite3(zr::test::storage::libraryDatabasePath(),
        QStringLiteral("BEGIN; DROP TRIGGER Collection_updated; UPDATE Collection SET parent = '%1' WHERE uuid = "
                       "'%2'; %3; COMMIT;")
            .arg(bottom, top, trigger->first().value(QStringLiteral("sql")).toString()));
    ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
    // Forget the loaded collections, so they come from the file again.
    tree.clear();
    ruled.clear();
    collectionsController->resetObjectContext();

    const std::shared_ptr<ZRCollection> middle = collectionsController->collectionWithUUID(bottom);
    ASSERT_TRUE(middle);
    // The walk up from the bottom of the chain meets the cycle and cuts it.
    EXPECT_LT(middle->indentationLevel(), chainLength);
    // The repair changes objects in memory and marks them dirty. They must be saved before the
    // queries below, which read the file.
    for (const auto& object : collectionsController->cachedObjects()) {
        if (object->dirty()) {
            EXPECT_TRUE(object->save());
        }
    }
    // UNION ALL does not stop at repeats, so a remaining ring would climb to the limit of 5000. A
    // result under 400 shows that the ring is cut in the file too.
    EXPECT_LT(sqlCount(QStringLiteral("WITH RECURSIVE up(uuid, depth) AS (SELECT ?, 0 UNION ALL SELECT "
                                      "Collection.parent, up.depth + 1 FROM Collection JOIN up ON Collection.uuid = "
                                      "up.uuid WHERE Collection.parent IS NOT NULL AND up.depth < 5000) SELECT "
                                      "MAX(depth) AS n FROM up"),
                  {bottom}),
        chainLength);

    // The former cycle is one chain again, whose new top holds every member.
    const auto rows = store->executeQuery(QStringLiteral("WITH RECURSIVE up(uuid) AS (SELECT ? UNION SELECT "
                                                         "Collection.parent FROM Collection JOIN up ON "
                                                         "Collection.uuid = up.uuid WHERE Collection.parent IS NOT "
                                                         "NULL) SELECT uuid FROM up"),
        {bottom});
    ASSERT_TRUE(rows && !rows->isEmpty());
    // The rows come in the order of the steps up, so the last one is the collection without a
    // parent.
    const QString newTop = rows->last().value(QStringLiteral("uuid")).toString();
    const auto root = collectionsController->collectionWithUUID(newTop);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->parent().isEmpty());
    // The old top held the whole tree. If the cut had separated any part with members of its own,
    // this count would be smaller.
    EXPECT_EQ(int(root->publications().size()), members);
    EXPECT_EQ(sqlCount(QStringLiteral("SELECT COUNT(*) AS n FROM CollectionItem")), items);
}

} // namespace
