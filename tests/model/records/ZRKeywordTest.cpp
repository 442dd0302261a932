/*
 * Checks keywords and the items that link a keyword to a publication, first as plain objects with
 * no coordinator, then through a fixture that saves them to a library. The plain tests cover
 * canonical names, ordering, defaults and equality, which need no stored row. The fixture tests
 * start from a saved keyword, because items refer to it by uuid, and then look at dirty state,
 * caches, index events or the SQL that was run. The fake controllers serve both as input and as
 * record: a test puts publications into them and reads back their counters and event lists.
 */
#include "tests/model/EntityTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include "ZRFoundation/model/records/ZRKeywordItem.h"

using namespace zr::test::model;

namespace {

// Builds an item in memory only, so equality can be judged from the identifiers alone. A null
// QString as keyword gives the item an unset identifier, which the equality test relies on.
std::shared_ptr<ZRKeywordItem> item(const QString& keyword, const QString& publication, qint64 type = 99)
{
    auto keywordItem = ZRManagedObject::newObject<ZRKeywordItem>();
    keywordItem->setKeyword_id(keyword);
    keywordItem->setObject_id(publication);
    keywordItem->setType(type);
    return keywordItem;
}

} // namespace

TEST(ZRKeyword, NameKeepsItsCanonicalForm)
{
    const auto keyword = ZRManagedObject::newObject<ZRKeyword>();
    // The name is kept as typed, while the canonical form is lower-cased, loses its diacritics and
    // has a space for the hyphen.
    keyword->setName(QStringLiteral("Über-Étude"));
    EXPECT_EQ(keyword->name(), QStringLiteral("Über-Étude"));
    EXPECT_EQ(keyword->canonical_name(), QStringLiteral("uber etude"));
}

TEST(ZRKeyword, OrderIsByCanonicalName)
{
    const auto alpha = ZRManagedObject::newObject<ZRKeyword>();
    // By code point "Ä" (U+00C4) comes after "b", so comparing the raw names would put this
    // keyword last; only the canonical form places it before "beta".
    alpha->setName(QStringLiteral("Älpha"));
    const auto beta = ZRManagedObject::newObject<ZRKeyword>();
    beta->setName(QStringLiteral("beta"));
    EXPECT_EQ(alpha->compare(*beta), std::weak_ordering::less);
    EXPECT_EQ(beta->compare(*alpha), std::weak_ordering::greater);
}

TEST(ZRKeyword, TemporaryDictionaryAndItemPropertyNames)
{
    const QVariantMap dictionary = ZRKeyword::tempKeywordDictionaryWithName(QStringLiteral("ecology"), 99);
    EXPECT_EQ(dictionary.value(QStringLiteral("name")).toString(), QStringLiteral("ecology"));
    // toUInt() would also convert a signed or 64-bit value, so the stored type is checked
    // separately from the number.
    EXPECT_EQ(dictionary.value(QStringLiteral("type")).metaType(), QMetaType::fromType<quint32>());
    EXPECT_EQ(dictionary.value(QStringLiteral("type")).toUInt(), 99u);
    EXPECT_EQ(ZRKeywordItem::propertyNameForKeywordItemType(0), QStringLiteral("keywords"));
    EXPECT_EQ(ZRKeywordItem::propertyNameForKeywordItemType(99), QStringLiteral("tags"));
    // A type that is neither 0 nor 99 falls back to the name used for 0.
    EXPECT_EQ(ZRKeywordItem::propertyNameForKeywordItemType(5), QStringLiteral("keywords"));
}

TEST(ZRKeywordItem, NewItemsAreTagsAtTheFirstPosition)
{
    const auto keywordItem = ZRManagedObject::newObject<ZRKeywordItem>();
    EXPECT_EQ(keywordItem->type(), ZRKeywordItemTypeTag);
    EXPECT_EQ(keywordItem->priority(), 0);
    EXPECT_EQ(keywordItem->privacy_level(), 0);
}

TEST(ZRKeywordItem, ItemsAreEqualByKeywordAndPublicationOnly)
{
    const auto tag = item(QStringLiteral("K1"), QStringLiteral("P1"), 99);
    const auto keyword = item(QStringLiteral("K1"), QStringLiteral("P1"), 0);
    // The two items now differ in type (99 and 0) and in priority (0 and 4). Neither may affect
    // isEqual() or hash(), since equal items with different hashes would break hashed containers.
    keyword->setPriority(4);
    EXPECT_TRUE(tag->isEqual(*keyword));
    EXPECT_EQ(tag->hash(), keyword->hash());
    EXPECT_FALSE(tag->isEqual(*item(QStringLiteral("K2"), QStringLiteral("P1"))));
    EXPECT_FALSE(tag->isEqual(*item(QStringLiteral("K1"), QStringLiteral("P2"))));
    // An unset identifier equals nothing, not even the same unset identifier.
    const auto unset = item(QString(), QStringLiteral("P1"));
    EXPECT_FALSE(unset->isEqual(*item(QString(), QStringLiteral("P1"))));
}

class ZRKeywordStored : public ::testing::Test {
protected:
    void SetUp() override { coordinator = TestCoordinator::library(); }

    std::shared_ptr<ZRKeyword> savedKeyword(const QString& name)
    {
        auto keyword = ZRManagedObject::newObject<ZRKeyword>(coordinator);
        keyword->setName(name);
        // EXPECT rather than ASSERT, because ASSERT macros need a function returning void. A
        // failed save is therefore reported, but the caller still receives the keyword.
        EXPECT_TRUE(keyword->save());
        return keyword;
    }

    // Declared before the coordinator and so destroyed after it: the fixture's reference to the
    // coordinator is released while the controllers still exist.
    FakeControllers controllers;
    std::shared_ptr<TestCoordinator> coordinator;
};

TEST_F(ZRKeywordStored, SettingTheSameNameAgainChangesNothing)
{
    const auto keyword = savedKeyword(QStringLiteral("Ökologie"));
    // Saving must leave the keyword clean, or the check after the repeated setName() would say
    // nothing about that call.
    ASSERT_FALSE(keyword->dirty());
    keyword->setName(QStringLiteral("Ökologie"));
    EXPECT_FALSE(keyword->dirty());
    EXPECT_TRUE(keyword->changedFields().isEmpty());
    keyword->setName(QStringLiteral("Ökologie II"));
    EXPECT_TRUE(keyword->dirty());
    // Setting the name also marks the derived column as changed, so one save writes both.
    EXPECT_TRUE(keyword->changedFields().contains(QStringLiteral("canonical_name")));
    ASSERT_TRUE(keyword->save());
    // Reads the row itself, because the object's getter would not show whether the canonical name
    // reached the table.
    const auto rows = coordinator->executeQuery(
        QStringLiteral("SELECT name, canonical_name FROM Keyword WHERE uuid = ?"), {keyword->uuid()});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value(QStringLiteral("canonical_name")).toString(), QStringLiteral("okologie ii"));
}

TEST_F(ZRKeywordStored, AMissingParentIsLookedUpOncePerCacheGeneration)
{
    const auto child = savedKeyword(QStringLiteral("Child"));
    child->setParent(QStringLiteral("PARENT-UUID"));
    // This call is also a setup step: it makes the child remember the miss that the later checks
    // depend on.
    EXPECT_FALSE(child->parentKeyword());

    // The parent appears, but the miss is remembered until the caches go.
    auto parent = ZRManagedObject::newObject<ZRKeyword>(coordinator, nullptr, QStringLiteral("PARENT-UUID"));
    parent->setName(QStringLiteral("Parent"));
    ASSERT_TRUE(parent->save());
    EXPECT_FALSE(child->parentKeyword());
    child->clearCaches();
    ASSERT_TRUE(child->parentKeyword());
    EXPECT_EQ(child->parentKeyword()->name(), QStringLiteral("Parent"));
}

TEST_F(ZRKeywordStored, PublicationsAreTheTaggedOnesAskedOnce)
{
    const auto keyword = savedKeyword(QStringLiteral("ecology"));
    const auto keywords = FakeControllers::keywords(coordinator);
    ASSERT_TRUE(keywords);
    // Must be filled before the first publications() call, as that answer is then kept until
    // clearCaches().
    keywords->tagged = {std::make_shared<FakePublication>(QStringLiteral("P1"))};
    EXPECT_EQ(keyword->publications().size(), 1);
    EXPECT_EQ(keyword->publications().size(), 1);
    // Two calls on the keyword reached the controller once, so the second was answered from the
    // cache.
    EXPECT_EQ(keywords->publicationsCalls, 1);
    EXPECT_EQ(keywords->lastType, 99);
    keyword->clearCaches();
    keyword->publications();
    EXPECT_EQ(keywords->publicationsCalls, 2);
}

TEST_F(ZRKeywordStored, ItemsEnterTheIndexBeforeTheirRowAndLeaveItBeforeTheRowGoes)
{
    const auto keyword = savedKeyword(QStringLiteral("ecology"));
    auto keywordItem = ZRManagedObject::newObject<ZRKeywordItem>(coordinator);
    keywordItem->setKeyword_id(keyword->uuid());
    keywordItem->setObject_id(QStringLiteral("P1"));
    ASSERT_TRUE(keywordItem->save());
    ASSERT_TRUE(keywordItem->keyword());
    EXPECT_EQ(keywordItem->keyword()->uuid(), keyword->uuid());
    ASSERT_TRUE(keywordItem->deleteObject());
    // Comparing the whole list checks the order and also that no further event was recorded.
    EXPECT_EQ(FakeControllers::keywords(coordinator)->events,
        (QStringList{QStringLiteral("register:%1:0").arg(keywordItem->uuid()),
            QStringLiteral("delete:%1:0").arg(keywordItem->uuid())}));
    EXPECT_TRUE(keywordItem->deleted());
}

TEST_F(ZRKeywordStored, ItemOrderIsKeywordNameThenPriorityThenUUID)
{
    const auto apple = savedKeyword(QStringLiteral("apple"));
    const auto banana = savedKeyword(QStringLiteral("Banana"));
    // Returns a new, unsaved item on each call; only the keyword has to be stored for the item to
    // be ordered by its name.
    auto onKeyword = [&](const std::shared_ptr<ZRKeyword>& keyword, qint64 priority) {
        auto keywordItem = ZRManagedObject::newObject<ZRKeywordItem>(coordinator);
        keywordItem->setKeyword_id(keyword->uuid());
        keywordItem->setObject_id(QStringLiteral("P1"));
        keywordItem->setPriority(priority);
        return keywordItem;
    };
    // Priority 5 against 0 pulls the other way, so "less" holds only if the name is compared
    // first. The capital in "Banana" matters too: by code point "B" (66) sorts before "a" (97).
    EXPECT_EQ(onKeyword(apple, 5)->compare(*onKeyword(banana, 0)), std::weak_ordering::less);
    EXPECT_EQ(onKeyword(banana, 0)->compare(*onKeyword(apple, 5)), std::weak_ordering::greater);
    EXPECT_EQ(onKeyword(apple, 1)->compare(*onKeyword(apple, 2)), std::weak_ordering::less);
    const auto first = onKeyword(apple, 1);
    const auto second = onKeyword(apple, 1);
    // Keyword and priority tie here, and the test does not fix the uuids, so it checks that both
    // comparisons agree instead of expecting one result.
    EXPECT_EQ(first->compare(*second) == std::weak_ordering::less, first->uuid() < second->uuid());
}

TEST_F(ZRKeywordStored, AnItemIsIgnoredForAnalyticsWithItsKeywordOrPublication)
{
    const auto keyword = savedKeyword(QStringLiteral("ecology"));
    auto keywordItem = ZRManagedObject::newObject<ZRKeywordItem>(coordinator);
    keywordItem->setKeyword_id(keyword->uuid());
    keywordItem->setObject_id(QStringLiteral("P1"));
    const auto publication = std::make_shared<FakePublication>(QStringLiteral("P1"));
    FakeControllers::publications(coordinator)->add(publication);
    EXPECT_FALSE(keywordItem->ignoredForAnalytics());
    publication->m_ignoredForAnalytics = true;
    EXPECT_TRUE(keywordItem->ignoredForAnalytics());
    // Cleared again so that the final check can be true only because of the keyword.
    publication->m_ignoredForAnalytics = false;
    // The flag lives on the live keyword, which the controller's identity map
    // hands out.
    FakeControllers::keywords(coordinator)->objectForFetchedObject(keyword);
    keyword->setIgnoredForAnalytics(true);
    EXPECT_TRUE(keywordItem->ignoredForAnalytics());
}

TEST_F(ZRKeywordStored, AskingWhetherAnItemIsIgnoredForAnalyticsReadsNothingFromTheLibrary)
{
    // A keyword read anew from the library never carries the mark, so only a
    // keyword in memory can: a link to a tag the library does not hold, or to
    // one it holds but nobody has in memory, is answered without a query.
    const auto stored = savedKeyword(QStringLiteral("ecology"));
    const QString storedID = stored->uuid();
    const auto publication = std::make_shared<FakePublication>(QStringLiteral("P1"));
    FakeControllers::publications(coordinator)->add(publication);
    zr::test::storage::StatementTrace trace(coordinator->db());
    for (const QString& keywordID : {QStringLiteral("KEYWORD-THAT-IS-NOT-THERE"), storedID}) {
        SCOPED_TRACE(keywordID.toStdString());
        // A new item on each pass, so nothing it may have looked up for the previous keyword can
        // hide a query.
        auto keywordItem = ZRManagedObject::newObject<ZRKeywordItem>(coordinator);
        keywordItem->setKeyword_id(keywordID);
        keywordItem->setObject_id(QStringLiteral("P1"));
        // Drops whatever was traced up to here, leaving only the statements run by the next call
        // to be counted.
        trace.clear();
        EXPECT_FALSE(keywordItem->ignoredForAnalytics());
        EXPECT_EQ(trace.count(QStringLiteral("SELECT")), 0) << trace.statements().join(u'\n').toStdString();
        // The publication's mark still reaches the link.
        publication->m_ignoredForAnalytics = true;
        EXPECT_TRUE(keywordItem->ignoredForAnalytics());
        // The publication is shared by both passes; left marked, it would make the second pass
        // fail its first expectation.
        publication->m_ignoredForAnalytics = false;
    }
}
