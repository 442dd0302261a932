/*
 * Drives the copying and importing of whole collection trees through the controller and compares
 * the outcome with the rows in the store. The copying tests build a small tree, duplicate its top
 * and check names, members and the original. The importing tests hand nested dictionaries to
 * collectionWithDictionaryRepresentation, where a SyncEvent mapping row ties a remote uuid and its
 * source to a local object. A publication has to be mapped before an import can file it, while
 * collections are mapped by the import itself, which lets a second run find them again.
 */
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "tests/controllers/collections/CollectionsTestSupport.h"

#include <gtest/gtest.h>

namespace zr::test::controllers {
namespace {

class CollectionTreesTest : public CollectionsFixture {
protected:
    // Records that the publication came from the library `source` under
    // `remoteUUID`, as the archive importer does.
    void mapPublication(const std::shared_ptr<ZRPublication>& paper, const QString& remoteUUID, const QString& source)
    {
        const auto sync = controllerOf<ZRSyncController>(store, ZRSyncController::controllerClassName);
        ASSERT_TRUE(sync->newSyncEventOfType(
            ZRModelTypePublication, ZRSyncEventSubtypeImportMapping, paper->uuid(), remoteUUID, source));
    }

    // Counts rows in the store rather than asking the sync controller. Remote uuid and source must
    // both match, so the same uuid known from another library does not count.
    qint64 collectionMappings(const QString& remoteUUID, const QString& source)
    {
        return count(QStringLiteral("SELECT count(*) FROM SyncEvent WHERE type = 2 AND subtype = 150 AND remote_id = ? "
                                    "AND source_id = ?"),
            {remoteUUID, source});
    }

    // The type is a QVariant so that a case can pass text where a number belongs. An invalid name
    // leaves the key out altogether, whereas an empty uuid is still inserted under its key.
    static QVariantMap form(const QString& uuid, const QVariant& type, const QVariant& name)
    {
        QVariantMap dictionary{{QStringLiteral("uuid"), uuid}, {QStringLiteral("type"), type}};
        if (name.isValid())
            dictionary.insert(QStringLiteral("name"), name);
        return dictionary;
    }
};

TEST_F(CollectionTreesTest, DuplicatingCopiesTheMembersAndTheSubtreeBesideTheOriginal)
{
    const auto reading = collection(ZRCollectionTypeManual, QStringLiteral("Reading"), divider);
    const auto old = collection(ZRCollectionTypeManual, QStringLiteral("Old"), reading);
    for (int i = 0; i < 3; ++i)
        file(publication(), reading);
    for (int i = 0; i < 2; ++i)
        file(publication(), old);

    const auto copy = controller->duplicateCollection(reading);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->uuid(), reading->uuid());
    EXPECT_EQ(copy->type(), ZRCollectionTypeManual);
    EXPECT_EQ(storedChildNames(divider), (QStringList{QStringLiteral("Reading"), QStringLiteral("Reading copy")}));
    // Equal uuids mean that the same publications are filed a second time; the publications
    // themselves are not duplicated.
    EXPECT_EQ(memberUUIDs(copy), memberUUIDs(reading));
    // The copy of the child went under the copy, and the original keeps only
    // its own child.
    EXPECT_EQ(storedChildNames(reading), QStringList{QStringLiteral("Old")});
    EXPECT_EQ(storedChildNames(copy), QStringList{QStringLiteral("Old copy")});
    // duplicateCollection returns just the top of the new tree, so the copied child is looked up
    // by its name.
    const auto oldCopy = controller->collectionsWithName(QStringLiteral("Old copy"));
    ASSERT_EQ(oldCopy.size(), 1);
    EXPECT_EQ(memberUUIDs(oldCopy.first()), memberUUIDs(old));
    // Five rows are the divider, Reading, Old and the two copies. A walk that also copied the
    // children it had just made would raise the number.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection")), 5);
}

TEST_F(CollectionTreesTest, DuplicatingASmartCollectionCopiesItsChildrenButNoMembers)
{
    const auto rules = collection(ZRCollectionTypeSmart, QStringLiteral("Rules"), divider);
    collection(ZRCollectionTypeManual, QStringLiteral("Inner"), rules);
    // The original gets an item on purpose: the empty member list below then shows that items were
    // not copied, not that there were none to copy.
    file(publication(), rules);
    const auto copy = controller->duplicateCollection(rules);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->type(), ZRCollectionTypeSmart);
    EXPECT_TRUE(memberUUIDs(copy).isEmpty());
    EXPECT_EQ(storedChildNames(copy), QStringList{QStringLiteral("Inner copy")});
}

TEST_F(CollectionTreesTest, DictionariesThatDescribeNoManualOrSmartCollectionAreRefused)
{
    const qint64 before = count(QStringLiteral("SELECT count(*) FROM Collection"));
    struct Case {
        const char* what;
        QVariantMap dictionary;
    };
    // The saved search carries a child that would be acceptable by itself. Refusing the parent has
    // to leave the child out too, which the unchanged row count at the end shows.
    QVariantMap withChildren = form(QStringLiteral("s"), 1000, QStringLiteral("Search"));
    withChildren.insert(QStringLiteral("subcollections"), QVariantList{form(QStringLiteral("c"), 0, QStringLiteral("Child"))});
    const std::vector<Case> cases{
        {"saved search", withChildren},
        {"online collection", form(QStringLiteral("o"), 6, QStringLiteral("Online"))},
        {"no name", form(QStringLiteral("n"), 0, QVariant())},
        {"no uuid", form(QString(), 0, QStringLiteral("Nameless"))},
        {"type not a number", form(QStringLiteral("t"), QStringLiteral("manual"), QStringLiteral("Typed"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controller->collectionWithDictionaryRepresentation(c.dictionary, nullptr), nullptr) << c.what;
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection")), before);
}

TEST_F(CollectionTreesTest, ImportingTwiceFromOneSourceMakesOneTreeAndFilesEachMemberOnce)
{
    const auto paper = publication();
    // Without this mapping the importer could not lead "remote-paper" to the local publication.
    // The second item below has no mapping and is passed over without failing the import.
    mapPublication(paper, QStringLiteral("remote-paper"), QStringLiteral("library-A"));
    QVariantMap dictionary = form(QStringLiteral("remote-top"), 0, QStringLiteral("Imported"));
    dictionary.insert(QStringLiteral("source_id"), QStringLiteral("library-A"));
    dictionary.insert(QStringLiteral("items"),
        QVariantList{QVariantMap{{QStringLiteral("collection_uuid"), QStringLiteral("remote-top")},
                         {QStringLiteral("object_uuid"), QStringLiteral("remote-paper")}},
            QVariantMap{{QStringLiteral("collection_uuid"), QStringLiteral("remote-top")},
                {QStringLiteral("object_uuid"), QStringLiteral("never imported")}}});
    // The child has no source_id of its own, yet its mapping is expected under library-A: the
    // source of the top dictionary holds for what is nested in it.
    dictionary.insert(QStringLiteral("subcollections"), QVariantList{form(QStringLiteral("remote-sub"), 5, QStringLiteral("Sub"))});

    const auto first = controller->collectionWithDictionaryRepresentation(dictionary, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(storedChildNames(divider), QStringList{QStringLiteral("Imported")});
    EXPECT_EQ(storedChildNames(first), QStringList{QStringLiteral("Sub")});
    EXPECT_EQ(memberUUIDs(first), QStringList{paper->uuid()});
    EXPECT_EQ(collectionMappings(QStringLiteral("remote-top"), QStringLiteral("library-A")), 1);
    EXPECT_EQ(collectionMappings(QStringLiteral("remote-sub"), QStringLiteral("library-A")), 1);

    // The name changes between the runs so that the second import shows as an update of the
    // existing collection, not as one that was skipped.
    dictionary.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    const auto second = controller->collectionWithDictionaryRepresentation(dictionary, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(storedChildNames(first), QStringList{QStringLiteral("Sub")});
    EXPECT_EQ(memberUUIDs(first), QStringList{paper->uuid()});
    // The divider, the imported top and its child: the second run added no row.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection")), 3);
}

TEST_F(CollectionTreesTest, ALocalUUIDWithASourceIsUpdatedInPlaceAndMappedOnce)
{
    const auto home = collection(ZRCollectionTypeManual, QStringLiteral("Home"), divider);
    const auto local = collection(ZRCollectionTypeManual, QStringLiteral("Local"), home);
    QVariantMap dictionary = form(local->uuid(), 0, QStringLiteral("Updated"));
    dictionary.insert(QStringLiteral("source_id"), QStringLiteral("library-B"));
    // The uuid is already that of a local collection, so no mapping is needed to find it. The
    // divider passed as parent does not move it; the query below expects Home as parent still.
    EXPECT_EQ(controller->collectionWithDictionaryRepresentation(dictionary, divider), local);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ? AND name = 'Updated' AND parent = ?"),
                  {local->uuid(), home->uuid()}),
        1);
    EXPECT_EQ(collectionMappings(local->uuid(), QStringLiteral("library-B")), 1);
}

TEST_F(CollectionTreesTest, NestingBeyondTheBoundIsLeftOutAndAReimportEnds)
{
    // Going 40 levels past the bound makes the cut visible, and the import is still expected to
    // return the top collection.
    constexpr int depth = ZRCollectionsController::maximumImportDepth + 40;
    QVariantMap dictionary;
    // Built from the innermost level outwards, since each node holds the finished one below it.
    // The first pass has nothing to nest, and after the last one dictionary is "deep-0", the top
    // of the tree.
    for (int level = depth - 1; level >= 0; --level) {
        QVariantMap node = form(QStringLiteral("deep-%1").arg(level), 0, QStringLiteral("Level %1").arg(level));
        if (!dictionary.isEmpty())
            node.insert(QStringLiteral("subcollections"), QVariantList{dictionary});
        dictionary = node;
    }
    dictionary.insert(QStringLiteral("source_id"), QStringLiteral("library-C"));
    ASSERT_TRUE(controller->collectionWithDictionaryRepresentation(dictionary, nullptr));
    const qint64 made = count(QStringLiteral("SELECT count(*) FROM Collection WHERE name LIKE 'Level %'"));
    // With the bound at N, the N + 40 nested levels leave N rows; the 40 beyond it are dropped
    // without an error.
    EXPECT_EQ(made, ZRCollectionsController::maximumImportDepth);
    // Every level is found through its mapping row now and merged once.
    ASSERT_TRUE(controller->collectionWithDictionaryRepresentation(dictionary, nullptr));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE name LIKE 'Level %'")), made);
}

} // namespace
} // namespace zr::test::controllers
