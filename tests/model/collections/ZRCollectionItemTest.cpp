/*
 * Checks the item that ties one publication to one collection. The plain tests build items in
 * memory and look at default values, equality, hash, order and text; those on CollectionFixture
 * store them and follow the lookups, the dictionary form, saving and deleting. Equality looks at
 * the two linked uuids, while order looks at the priority and the item's own uuid, so two equal
 * items can still sort one before the other.
 */
#include "tests/model/collections/CollectionFixture.h"

using namespace zr::test::collections;

namespace {

// Nothing is saved and the two uuids are plain strings, so no such records need to exist. Each
// call makes a new item with its own uuid.
std::shared_ptr<ZRCollectionItem> link(const QString& collection, const QString& publication, qint64 priority = 0)
{
    auto item = ZRManagedObject::newObject<ZRCollectionItem>();
    item->setCollection(collection);
    item->setObject_id(publication);
    item->setPriority(priority);
    return item;
}

TEST(ZRCollectionItem, ANewItemLinksAPublicationAtTheFirstPosition)
{
    const auto item = ZRManagedObject::newObject<ZRCollectionItem>();
    EXPECT_EQ(item->type(), ZRCollectionItemTypePublication);
    EXPECT_EQ(item->priority(), 0);
    EXPECT_EQ(item->privacy_level(), 0);
}

TEST(ZRCollectionItem, EqualByCollectionAndPublicationWhateverTheRow)
{
    const auto first = link(QStringLiteral("C1"), QStringLiteral("P1"), 1);
    const auto second = link(QStringLiteral("C1"), QStringLiteral("P1"), 9);
    const auto other = link(QStringLiteral("C1"), QStringLiteral("P2"));
    // The same two strings in each other's place, so a comparison or hash that ignored which one
    // is the collection would be caught.
    const auto swapped = link(QStringLiteral("P1"), QStringLiteral("C1"));
    ASSERT_NE(first->uuid(), second->uuid());
    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_EQ(first->hash(), second->hash());
    EXPECT_FALSE(first->isEqual(*other));
    EXPECT_FALSE(first->isEqual(*swapped));
    EXPECT_NE(first->hash(), swapped->hash());
    // An object of another class is unequal and raises nothing.
    EXPECT_FALSE(first->isEqual(*ZRManagedObject::newObject<ZRCollection>()));

    // This is the usual 31-fold hash starting from 1: 31 * (31 * 1 + hash of P1) + hash of C1,
    // which gives 961 + 31 * hash of P1 + hash of C1. The sum is unsigned, so overflow wraps. Only
    // the publication's hash is multiplied, hence the different value for the swapped item.
    const quint64 expected = 961 + 31 * quint64(qHash(QStringLiteral("P1"))) + quint64(qHash(QStringLiteral("C1")));
    EXPECT_EQ(first->hash(), size_t(expected));
}

TEST(ZRCollectionItem, OrderIsByPriorityThenUUID)
{
    const auto low = link(QStringLiteral("C"), QStringLiteral("P1"), 1);
    const auto high = link(QStringLiteral("C"), QStringLiteral("P2"), 2);
    EXPECT_EQ(low->compare(*high), std::weak_ordering::less);
    EXPECT_EQ(high->compare(*low), std::weak_ordering::greater);
    high->setPriority(1);
    // With both priorities at 1 the uuid decides. The uuids are made at run time, so the expected
    // answer is worked out from them.
    EXPECT_EQ(low->compare(*high), low->uuid() < high->uuid() ? std::weak_ordering::less : std::weak_ordering::greater);
    EXPECT_EQ(low->compare(*low), std::weak_ordering::equivalent);
}

TEST(ZRCollectionItem, Description)
{
    const auto item = link(QStringLiteral("C1"), QStringLiteral("P1"));
    EXPECT_EQ(item->description(),
        QStringLiteral("<ZRCollectionItem collection:C1 object_id:P1 uuid:%1>").arg(item->uuid()));
}

TEST_F(CollectionFixture, AnItemOfAnotherKindRaisesOnItsMemberUUID)
{
    const auto collection = stored(0, QStringLiteral("C"));
    // "this->" is needed because the new variable hides the fixture's method of the same name in
    // its own initializer.
    const auto item = this->item(collection, QStringLiteral("P1"));
    // The type matters for the publication side alone: collection_uuid still answers, while
    // object_uuid raises.
    item->setType(3);
    EXPECT_EQ(item->collection_uuid(), collection->uuid());
    try {
        (void)item->object_uuid();
        FAIL() << "no exception";
    } catch (const ZRUnexpectedCollectionItemTypeException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("Unsupported collection item type 3. expecting 0."));
    }
}

TEST_F(CollectionFixture, DictionaryFormHoldsOnlyTheTwoUUIDs)
{
    const auto collection = stored(0, QStringLiteral("C"));
    const auto item = this->item(collection, QStringLiteral("P1"));
    // The whole map is compared, so one extra key would fail here.
    EXPECT_EQ(item->dictionaryRepresentation(),
        (QVariantMap{{QStringLiteral("collection_uuid"), collection->uuid()}, {QStringLiteral("object_uuid"), "P1"}}));
    for (const char* key : {"collection", "object_id", "configuration", "extensible_properties", "uuid"})
        EXPECT_TRUE(item->unacceptableDictionaryKeys().contains(QLatin1String(key))) << key;

    // Links to records that are gone answer nothing.
    const auto orphan = this->item(collection, QStringLiteral("P1"));
    // The answer is null and not "missing", so collection_uuid goes through the collection that
    // was found and does not return the stored field.
    orphan->setCollection(QStringLiteral("missing"));
    EXPECT_EQ(orphan->itemCollection(), nullptr);
    EXPECT_TRUE(orphan->collection_uuid().isNull());
}

TEST_F(CollectionFixture, SavingRegistersBeforeTheWriteAndDeletingUnregistersAfter)
{
    const auto collection = stored(0, QStringLiteral("C"));
    const auto item = this->item(collection, QStringLiteral("P1"));
    ASSERT_TRUE(item->rowUID().has_value());
    // The full list is compared: storing the item gave exactly one event.
    EXPECT_EQ(collectionsController->events,
        QStringList{QStringLiteral("register:%1:0").arg(item->uuid())});
    EXPECT_EQ(collectionsController->collectionItemsForCollection(collection).size(), 1);

    // Every column is written, the priority included.
    item->setPriority(4);
    ASSERT_TRUE(item->save());
    EXPECT_EQ(zr::test::storage::rowsOf(*store,
                  QStringLiteral("SELECT priority, collection, object_id FROM CollectionItem WHERE uuid = '%1'")
                      .arg(item->uuid()),
                  {QStringLiteral("priority"), QStringLiteral("collection"), QStringLiteral("object_id")}),
        QStringList{QStringLiteral("4|%1|P1").arg(collection->uuid())});

    ASSERT_TRUE(item->deleteObject());
    // Only the newest event is looked at, so whatever the second save may have added does not
    // matter.
    EXPECT_EQ(collectionsController->events.last(), QStringLiteral("unregister:%1:1").arg(item->uuid()));
    EXPECT_TRUE(collectionsController->collectionItemsForCollection(collection).isEmpty());
    EXPECT_EQ(zr::test::storage::rowsOf(*store, QStringLiteral("SELECT COUNT(*) AS n FROM CollectionItem"),
                  {QStringLiteral("n")}),
        QStringList{QStringLiteral("0")});
}

TEST_F(CollectionFixture, AnalyticsLeaveOutItemsOfIgnoredRecords)
{
    const auto collection = stored(0, QStringLiteral("C"));
    const auto item = this->item(collection, QStringLiteral("P1"));
    EXPECT_FALSE(item->ignoredForAnalytics());
    // The flag is changed after the item has already answered false, so the item has to ask its
    // publication each time and must not keep the first answer.
    std::static_pointer_cast<FakePublication>(publicationsController->publicationWithUUID(QStringLiteral("P1")))
        ->m_ignoredForAnalytics
        = true;
    EXPECT_TRUE(item->ignoredForAnalytics());
}

} // namespace
