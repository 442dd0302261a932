/*
 * Plays the part of a sync merge: the tests change live objects or table rows by hand, send the
 * notification or call the hook the replay would use, and then compare the controller's caches
 * with the store. The started notification makes the controller take a snapshot of parents and
 * items, and the done notification drops the parent snapshot again. Between the two, an update
 * needs that snapshot, because the live object already holds its new parent. Changes made by raw
 * SQL do not reach the caches, so each test can see the stale answer before the hook corrects it.
 */
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "tests/controllers/collections/CollectionsTestSupport.h"

#include <gtest/gtest.h>

namespace zr::test::controllers {
namespace {

// The live objects after a sync merge was replayed into them, and the hooks
// and notifications the replay sends.
class CollectionsMergeTest : public CollectionsFixture {
protected:
    // Merges are followed by the default library's controller, and in a test
    // container by every one.
    TestContainerScope container;

    // Observers have run by the time this returns; the tests read the snapshot on the very next
    // line.
    static void post(const QString& name) { ZRNotificationCenter::defaultCenter().post(name); }

    // The update notification the replay posts for a merged collection.
    static void replayUpdate(const std::shared_ptr<ZRCollection>& collection, qint64 source)
    {
        // The info names parent as the changed property. A source of 0 leaves the source key out
        // altogether, which is how an ordinary local change looks to the observers.
        QVariantMap info{{ZRTomelyPropertyKey, QStringList{QStringLiteral("parent")}}};
        if (source)
            info.insert(ZRManagedObjectNotificationSourceKey, source);
        zr::dispatchNotificationName(ZRNotificationCenter::defaultCenter(),
            zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("update")), collection, info);
    }

    // Reads the children through the live parent object and not from the table, so a list that was
    // not cleared shows up as a stale name.
    static QStringList childNames(const std::shared_ptr<ZRCollection>& parent) { return names(parent->children()); }
};

TEST_F(CollectionsMergeTest, AMergedParentChangeClearsBothParentsAndFollowsTheSnapshot)
{
    const auto p = collection(ZRCollectionTypeManual, QStringLiteral("P"), divider);
    const auto q = collection(ZRCollectionTypeManual, QStringLiteral("Q"), divider);
    const auto moved = collection(ZRCollectionTypeManual, QStringLiteral("Moved"), p);
    EXPECT_FALSE(controller->preMergeCollectionParentDictionary());
    // Both child lists are read before the move so that they are already loaded. Otherwise the
    // later checks could pass on a first load, without any list having been cleared.
    ASSERT_EQ(childNames(p), QStringList{QStringLiteral("Moved")});
    ASSERT_TRUE(childNames(q).isEmpty());

    // The snapshot has to be taken before setParent below, since it is then the one place that
    // still maps Moved to P.
    post(ZRMergeChangeReplayStartedNotification);
    ASSERT_TRUE(controller->preMergeCollectionParentDictionary());
    EXPECT_EQ(controller->preMergeCollectionParentDictionary()->value(moved->uuid()), p->uuid());

    // The merge wrote the new parent into the live object.
    moved->setParent(q->uuid());
    // A change that did not come from the merge is not followed here.
    replayUpdate(moved, 0);
    // The object already names Q, yet P still lists it and the snapshot still says P: without a
    // source key the update touches neither.
    EXPECT_EQ(childNames(p), QStringList{QStringLiteral("Moved")});
    EXPECT_EQ(controller->preMergeCollectionParentDictionary()->value(moved->uuid()), p->uuid());

    // With a source the old parent P comes from the snapshot and the new parent Q from the object,
    // so both lists are read anew. The snapshot then advances to Q, the parent that a further move
    // would leave.
    replayUpdate(moved, 1);
    EXPECT_TRUE(childNames(p).isEmpty());
    EXPECT_EQ(childNames(q), QStringList{QStringLiteral("Moved")});
    EXPECT_EQ(controller->preMergeCollectionParentDictionary()->value(moved->uuid()), q->uuid());

    post(ZRMergeDoneNotification);
    EXPECT_FALSE(controller->preMergeCollectionParentDictionary());
}

TEST_F(CollectionsMergeTest, MergedItemsLeaveAndJoinTheMembershipCaches)
{
    const auto folder = collection(ZRCollectionTypeManual, QStringLiteral("Folder"), divider);
    const auto paper = publication();
    const auto item = file(paper, folder);
    // Loads the membership cache while the row still exists, so that the deletion below leaves a
    // stale entry behind.
    ASSERT_EQ(controller->collectionItemsForPublication(paper), ZRCollectionsController::ItemList{item});
    post(ZRMergeChangeReplayStartedNotification);
    EXPECT_EQ(controller->preMergeCollectionItemByUUID().value(item->uuid()), item);

    // The merge deleted the row; the replay names it by uuid.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM CollectionItem WHERE uuid = ?"), {item->uuid()}));
    // A uuid the cache does not hold must change nothing. The size of 1 afterwards also shows that
    // the SQL deletion went unnoticed, as the table has no such row any more.
    controller->ensureMappingRecordUUIDNotCached(QStringLiteral("never cached"));
    EXPECT_EQ(controller->collectionItemsForPublication(paper).size(), 1);
    // The uuid is enough to find the cached item and take it out of its publication's list; the
    // row can no longer be loaded.
    controller->ensureMappingRecordUUIDNotCached(item->uuid());
    EXPECT_TRUE(controller->collectionItemsForPublication(paper).isEmpty());

    // The merge inserted a row; the replay hands it over as an object.
    ASSERT_TRUE(store->executeSQL(
        QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES ('merged', ?, ?)"),
        {folder->uuid(), paper->uuid()}));
    const auto merged = controller->objectsForSQL(QStringLiteral("SELECT * FROM CollectionItem WHERE uuid = 'merged'"));
    ASSERT_EQ(merged.size(), 1);
    // The recorder must exist before the hook runs, or the add announcement would be missed.
    const AnnouncementRecorder added(
        {zr::notificationNameForModelType(ZRModelTypeCollectionItem, QStringLiteral("add"))});
    controller->ensureMappingRecordCurrent(merged.first());
    const auto cached = controller->collectionItemsForPublication(paper);
    // Exactly one item: the merged row joined the list and the deleted one did not come back with
    // it.
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.first()->uuid(), QStringLiteral("merged"));
    // A recorded entry is the notification name, a space and the object's uuid.
    EXPECT_EQ(added.waitFor(1), QStringList{
        zr::notificationNameForModelType(ZRModelTypeCollectionItem, QStringLiteral("add")) + QStringLiteral(" merged")});
}

TEST_F(CollectionsMergeTest, AMergedManualCollectionIsSavedAgainUnderItsParentAndASmartOneIsLeftAlone)
{
    // The live smart collection, of its own class.
    const auto smart = controller->collectionWithUUID(collection(ZRCollectionTypeSmart, QStringLiteral("Rules"), divider)->uuid());
    const auto manual = collection(ZRCollectionTypeManual, QStringLiteral("Folder"), divider);
    // Changes the merge left in the live objects, not yet written.
    smart->setName(QStringLiteral("Rules merged"));
    manual->setName(QStringLiteral("Folder merged"));
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::postNotificationForImportingManagedObject(center, smart);
    // The row still has the old name although the object says Rules merged, so the import
    // notification did not save the smart collection.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ? AND name = 'Rules'"), {smart->uuid()}), 1);
    zr::postNotificationForImportingManagedObject(center, manual);
    // One row with both the new name and the divider as parent shows that the save wrote the
    // merged name and kept the collection in its place.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ? AND name = 'Folder merged' AND parent = ?"),
                  {manual->uuid(), divider->uuid()}),
        1);
}

TEST_F(CollectionsMergeTest, AMergedDeletionByUUIDDeletesTheSubtreeAndPassesOverPublications)
{
    const auto top = collection(ZRCollectionTypeManual, QStringLiteral("Top"), divider);
    const auto child = collection(ZRCollectionTypeManual, QStringLiteral("Child"), top);
    const auto paper = publication();
    file(paper, child);
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::postNotificationForDeletingManagedObjectOfType(center, &ZRPublication::staticClass(), paper->uuid());
    // The three rows are the divider, Top and Child: a deletion that names the publication class
    // leaves every collection stored.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection")), 3);
    // Only Top is named, but Child and the item filed in Child must go too. The publication itself
    // outlives the collection it was filed in.
    zr::postNotificationForDeletingManagedObjectOfType(center, &ZRCollection::staticClass(), top->uuid());
    EXPECT_EQ(storedChildNames(divider), QStringList());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid IN (?, ?)"), {top->uuid(), child->uuid()}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM CollectionItem")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Publication WHERE uuid = ?"), {paper->uuid()}), 1);
}

} // namespace
} // namespace zr::test::controllers
