/*
 * Tests the records for a citation and the items in it. The first tests use objects without a
 * coordinator and look at defaults, equality, flags and notification names. The stored tests save
 * rows in a library coordinator and read them back, which shows how a citation keeps its list of
 * items until the cache is cleared or replaced. Items refer to their citation and publication by
 * uuid, so either may be missing.
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"

using namespace zr::test::model;

namespace {

// The affixes default to null strings, not empty ones, and the equality test relies on that
// difference. The item has no coordinator and cannot be saved.
std::shared_ptr<ZRCitationItem> citedItem(
    const QString& publication, const QString& locator, const QString& prefix = {}, const QString& suffix = {})
{
    auto item = ZRManagedObject::newObject<ZRCitationItem>();
    item->setObject_id(publication);
    item->setLocator(locator);
    item->setPrefix(prefix);
    item->setSuffix(suffix);
    return item;
}

} // namespace

TEST(ZRCitationItem, NewItemsCitePagesAndShowTheirAuthors)
{
    const auto item = ZRManagedObject::newObject<ZRCitationItem>();
    EXPECT_EQ(item->type(), 0);
    EXPECT_EQ(item->locator_type(), 0);
    EXPECT_TRUE(item->show_authors());
    EXPECT_EQ(item->priority(), 0);
    EXPECT_FALSE(item->suppressAuthor());
    EXPECT_FALSE(item->suppressYear());

    const auto citation = ZRManagedObject::newObject<ZRCitation>();
    EXPECT_EQ(citation->type(), 0);
    EXPECT_EQ(citation->citekey_format(), 0);
    EXPECT_FALSE(citation->flagged());
    EXPECT_EQ(citation->priority(), 0);
}

TEST(ZRCitationItem, SuppressionFlagsAreTextsInTheExtensibleProperties)
{
    const auto item = ZRManagedObject::newObject<ZRCitationItem>();
    item->setSuppressAuthor(true);
    EXPECT_TRUE(item->suppressAuthor());
    // The flag is kept as the text "1" or "0", not as a boolean. Setting it to false stores "0"
    // and does not remove the key.
    EXPECT_EQ(item->extensiblePropertyForKey(QStringLiteral("suppress_author")), QVariant(QStringLiteral("1")));
    item->setSuppressYear(false);
    EXPECT_FALSE(item->suppressYear());
    EXPECT_EQ(item->extensiblePropertyForKey(QStringLiteral("suppress_year")), QVariant(QStringLiteral("0")));
}

TEST(ZRCitationItem, EqualItemsCiteTheSamePlaceWithTheSameAffixes)
{
    // Each comparison below changes one field against this item, so a failure shows which field is
    // not compared.
    const auto plain = citedItem(QStringLiteral("P1"), QStringLiteral("12"));
    EXPECT_TRUE(plain->isEqualToCitationItem(*citedItem(QStringLiteral("P1"), QStringLiteral("12"))));
    // An empty prefix is there; an absent one is not.
    EXPECT_FALSE(
        plain->isEqualToCitationItem(*citedItem(QStringLiteral("P1"), QStringLiteral("12"), QStringLiteral(""))));
    EXPECT_FALSE(plain->isEqualToCitationItem(*citedItem(QStringLiteral("P1"), QStringLiteral("13"))));
    EXPECT_FALSE(plain->isEqualToCitationItem(*citedItem(QStringLiteral("P2"), QStringLiteral("12"))));
    EXPECT_FALSE(plain->isEqualToCitationItem(
        *citedItem(QStringLiteral("P1"), QStringLiteral("12"), QString(), QStringLiteral("emphasis added"))));
    // Both locators are null here, which must count as equal.
    const auto affixed = citedItem(QStringLiteral("P1"), QString(), QStringLiteral("see "), QStringLiteral("!"));
    EXPECT_TRUE(affixed->isEqualToCitationItem(
        *citedItem(QStringLiteral("P1"), QString(), QStringLiteral("see "), QStringLiteral("!"))));
}

TEST(ZRCitationItem, ModelTypeAndNotificationsNameTheCitationItem)
{
    const auto item = ZRManagedObject::newObject<ZRCitationItem>();
    EXPECT_EQ(ZRCitationItem::staticClass().modelType(), 51);
    EXPECT_EQ(item->modelType(), 51);
    // The notification speaks of what has happened ("DidUpdate"), the announcement of what is
    // about to happen ("WillDelete"). The class appears in both without its prefix.
    EXPECT_EQ(zr::notificationNameForManagedObject(*item, QStringLiteral("update")),
        QStringLiteral("ZR_Tomely_DidUpdateCitationItem_Notification"));
    EXPECT_EQ(zr::announcementNameForManagedObject(*item, QStringLiteral("delete")),
        QStringLiteral("ZR_Tomely_WillDeleteCitationItem_Notification"));
    EXPECT_EQ(ZRManagedObject::newObject<ZRCitation>()->modelType(), 8);
}

class ZRCitationStored : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    // The priority also makes the uuid of the cited publication, so priority 7 cites "P7". The
    // citation's uuid is not checked, which lets tests save items for a citation that does not
    // exist.
    std::shared_ptr<ZRCitationItem> savedItem(const QString& citation, qint64 priority)
    {
        auto item = ZRManagedObject::newObject<ZRCitationItem>(coordinator);
        item->setCitation(citation);
        item->setObject_id(QStringLiteral("P%1").arg(priority));
        item->setPriority(priority);
        EXPECT_TRUE(item->save());
        return item;
    }

    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> coordinator;
};

TEST_F(ZRCitationStored, ItemsAreReadByPriorityOnceAndKept)
{
    auto citation = ZRManagedObject::newObject<ZRCitation>(coordinator);
    // Without a row there is nothing to read, and that is kept too.
    EXPECT_TRUE(citation->citationItems().isEmpty());
    ASSERT_TRUE(citation->save());
    // Saved in the order 2, 0 so that reading by insertion order would give the wrong sequence.
    // The item of "OTHER" must not show up at all.
    savedItem(citation->uuid(), 2);
    savedItem(citation->uuid(), 0);
    savedItem(QStringLiteral("OTHER"), 1);
    // The empty list from before the save is still kept, although two rows now belong to the
    // citation.
    EXPECT_TRUE(citation->citationItems().isEmpty());

    // Saving an item does not touch the citation's list; the cache has to be cleared before new
    // rows are seen.
    citation->clearCaches();
    const auto items = citation->citationItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->priority(), 0);
    EXPECT_EQ(items.at(1)->priority(), 2);
    EXPECT_EQ(citation->citationItem_count(), 2);

    savedItem(citation->uuid(), 5);
    // Three rows are stored by now, but the count comes from the kept list of two.
    EXPECT_EQ(citation->citationItem_count(), 2);
    // No list leaves the cache as it is. A given list replaces it without a look at the rows, so
    // the count below drops to 1.
    citation->cacheCitationItems(std::nullopt);
    EXPECT_EQ(citation->citationItem_count(), 2);
    citation->cacheCitationItems(QList<std::shared_ptr<ZRCitationItem>>{items.first()});
    EXPECT_EQ(citation->citationItem_count(), 1);
}

TEST_F(ZRCitationStored, ItemsKnowTheirCitationsPriority)
{
    auto citation = ZRManagedObject::newObject<ZRCitation>(coordinator);
    citation->setPriority(3);
    ASSERT_TRUE(citation->save());
    // The value is the citation's priority, 3, not the item's own, 0. An item whose citation has
    // no row answers 0.
    EXPECT_EQ(savedItem(citation->uuid(), 0)->citationPriority(), 3);
    EXPECT_EQ(savedItem(QStringLiteral("NO-SUCH-CITATION"), 0)->citationPriority(), 0);
}

TEST_F(ZRCitationStored, ItemsFindTheirPublicationThroughThePublicationsController)
{
    const auto publication = std::make_shared<FakePublication>(QStringLiteral("P7"));
    FakeControllers::publications(coordinator)->add(publication);
    // Priority 7 cites "P7", which the controller knows. Priority 8 cites "P8", which was not
    // added, and the answer is null.
    EXPECT_EQ(savedItem(QStringLiteral("C"), 7)->publication(), publication);
    EXPECT_FALSE(savedItem(QStringLiteral("C"), 8)->publication());
}
