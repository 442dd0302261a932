/*
 * Covers script-style access to collections: elements by index or unique ID, removal, and an
 * object's URL. The fixture gives each test two saved authors and a keyword that plays the object
 * being asked, whose class name turns up in the log messages.
 */
#include "tests/model/EntityTestSupport.h"

#include "ZRFoundation/model/object/ManagedObjectScripting.h"

using namespace zr::test::model;

namespace {

class ManagedObjectScripting : public ::testing::Test {
protected:
    void SetUp() override
    {
        coordinator = TestCoordinator::library();
        berg = savedAuthor(coordinator, {{ZRLastNameKey, QStringLiteral("Berg")}});
        smith = savedAuthor(coordinator, {{ZRLastNameKey, QStringLiteral("Smith")}});
        // Never saved: the tests need it only as the receiver of the calls.
        receiver = ZRManagedObject::newObject<ZRKeyword>(coordinator);
    }

    std::shared_ptr<TestCoordinator> coordinator;
    std::shared_ptr<ZRAuthor> berg;
    std::shared_ptr<ZRAuthor> smith;
    std::shared_ptr<ZRKeyword> receiver;
};

} // namespace

TEST_F(ManagedObjectScripting, ElementsByIndex)
{
    // Has to exist before the calls whose messages it counts.
    zr::test::model::CapturedLog log;
    const zr::ManagedObjectList authors{berg, smith};
    EXPECT_EQ(zr::valueAtIndex(*receiver, authors, 1, QStringLiteral("authors")), smith);
    // Index 2 is the first one past the end of two elements; it yields nothing and one log line.
    EXPECT_FALSE(zr::valueAtIndex(*receiver, authors, 2, QStringLiteral("authors")));
    EXPECT_EQ(
        log.count(QStringLiteral(
            "Invalid index. Can't get object at index 2 since there are only 2 objects in the -authors collection.")),
        1);
    // No list at all means the key names no collection, which is logged differently from a bad
    // index.
    EXPECT_FALSE(zr::valueAtIndex(*receiver, std::nullopt, 0, QStringLiteral("colours")));
    EXPECT_EQ(log.count(QStringLiteral("Couldn't get ZRKeyword object for unknown collection key: colours")), 1);
}

TEST_F(ManagedObjectScripting, ElementsByUniqueIDAreLookedUpByTheKeysModelType)
{
    // "editors" is a key, not an entity; it leads to the Author entity, so an author's uuid is
    // found under it.
    const auto found = zr::valueWithUniqueID(berg->uuid(), QStringLiteral("editors"), coordinator);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entityName(), QStringLiteral("Author"));
    EXPECT_EQ(found->uuid(), berg->uuid());
    // The uuid exists, but as an Author, so a key of another type must not find it.
    EXPECT_FALSE(zr::valueWithUniqueID(berg->uuid(), QStringLiteral("notes"), coordinator));
    EXPECT_FALSE(zr::valueWithUniqueID(berg->uuid(), QStringLiteral("tags"), coordinator));
    EXPECT_FALSE(zr::valueWithUniqueID(QString(), QStringLiteral("authors"), coordinator));
    EXPECT_EQ(zr::modelTypesForKey().value(QStringLiteral("supplementalFiles")), 4);
    EXPECT_EQ(zr::modelTypesForKey().value(QStringLiteral("manualCollections")), 2);
}

TEST_F(ManagedObjectScripting, RemovingAnElementDeletesIt)
{
    const zr::ManagedObjectList authors{berg, smith};
    // The refused removal must delete nothing, so that the count below falls from 2 to exactly 1.
    EXPECT_FALSE(zr::removeValueAtIndex(*receiver, authors, 5, QStringLiteral("authors")));
    EXPECT_TRUE(zr::removeValueAtIndex(*receiver, authors, 0, QStringLiteral("authors")));
    EXPECT_TRUE(berg->deleted());
    // The fallback of -1 keeps a failed count from passing as a number of rows.
    EXPECT_EQ(coordinator->countForEntity(QStringLiteral("Author")).value_or(-1), 1);
    EXPECT_EQ(zr::tomely3URL(*smith), QStringLiteral("tomely3://author/uuid/") + smith->uuid());
}
