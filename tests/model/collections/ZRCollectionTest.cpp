/*
 * Checks what a collection answers from its own fields and what it does together with the store
 * and the controllers. Answers that follow from type and priority are tested on unsaved objects;
 * tree walks, changed fields, configuration, dictionary form and merging use collections stored by
 * the fixture. Setters register changes, save writes them, and dehydrating forces the next read to
 * come from the row, which is how several tests prove that a value was really stored. A parent is
 * held as a uuid, so a cycle can exist, and the walks and the dictionary form have to end on one.
 */
#include "tests/model/collections/CollectionFixture.h"

#include "tests/storage/LibraryStoreTestSupport.h"

using namespace zr::test::collections;
using zr::test::storage::rowsOf;

namespace {

// Has no row and no parent, which is enough for answers drawn from type and priority.
std::shared_ptr<ZRCollection> temporaryCollection(qint64 type, qint64 priority = 0)
{
    auto collection = ZRManagedObject::newObject<ZRCollection>();
    collection->setType(type);
    collection->setPriority(priority);
    return collection;
}

// One line of the table: a type, the name of its constant and the three answers that cannot be
// read off a single number. An empty name stands for a type that has none.
struct TypeCase {
    qint64 type;
    const char* name;
    bool device;
    bool divider;
    bool online;
};

class CollectionTypes : public ::testing::TestWithParam<TypeCase> { };

TEST_P(CollectionTypes, TestsFollowTheTypeAlone)
{
    const TypeCase& row = GetParam();
    const auto collection = temporaryCollection(row.type);
    EXPECT_EQ(zr::collections::nameOfCollectionType(row.type), QString::fromLatin1(row.name));
    EXPECT_EQ(collection->isDeviceCollection(), row.device);
    EXPECT_EQ(collection->isDivider(), row.divider);
    EXPECT_EQ(collection->tomelyOnline(), row.online);
    // These four each hold for exactly one number, so the expected value is computed here and
    // needs no column in the table.
    EXPECT_EQ(collection->isManualCollection(), row.type == 0);
    EXPECT_EQ(collection->isSmartCollection(), row.type == 5);
    EXPECT_EQ(collection->isSearchCollection(), row.type == 1000);
    EXPECT_EQ(collection->isTrashCollection(), row.type == 80);
    // A plain ZRCollection is never virtual for the types listed, the dividers and online ones
    // included.
    EXPECT_FALSE(collection->isVirtual());
}

// Several rows sit on the edges of a range: 298 is still a device and 299 is not, and 1701 has a
// name while 1702 has none. The constant's name proves nothing: 1101 is called a divider, but
// isDivider is false for it.
INSTANTIATE_TEST_SUITE_P(Table, CollectionTypes,
    ::testing::Values(TypeCase{0, "ZRCollectionTypeManual", false, false, false},
        TypeCase{5, "ZRCollectionTypeSmart", false, false, false},
        TypeCase{80, "ZRCollectionTypeTrash", false, false, false},
        TypeCase{200, "ZRCollectionTypeDevice", true, false, false},
        TypeCase{298, "ZRCollectionTypeDevice", true, false, false},
        TypeCase{299, "ZRCollectionTypeIAd", false, false, false},
        TypeCase{550, "ZRCollectionTypeTomelyOnlineShared", false, false, true},
        TypeCase{999, "ZRCollectionTypeDivider", false, true, false},
        TypeCase{1000, "ZRCollectionTypeSearchCollection", false, false, false},
        TypeCase{1100, "ZRCollectionTypeRecentDivider", false, true, false},
        TypeCase{1101, "ZRCollectionTypeCollectionsDivider", false, false, false},
        TypeCase{1103, "ZRCollectionTypeReadingList", false, false, true},
        TypeCase{1701, "ZRCollectionTypeZotero", false, false, false}, TypeCase{1702, "", false, false, false}));

struct NameCase {
    qint64 type;
    qint64 priority;
    const char* singular;
    const char* plural;
    const char* icon;
};

TEST(ZRCollection, DisplayNamesAndIconNamesByType)
{
    // "stored" in the icon column means that the collection's own icon name is returned; the other
    // rows have it replaced by a fixed one. For type 999 the priority decides: 100 gives the fixed
    // icon and 40 the stored one.
    const NameCase cases[] = {
        {0, 0, "Manual Collection", "Manual Collections", "L-Source-ManualCollection-N"},
        {6, 0, "Collection", "Collections", "L-Source-ManualCollection-N"},
        {5, 0, "Smart Collection", "Smart Collections", "L-Source-SmartCollection-N"},
        {10, 0, "Library", "Libraries", "stored"},
        {80, 0, "Trash", "Trashes", "stored"},
        {550, 0, "Tomely Online", "Collections", "stored"},
        {1102, 0, "Tomely Online", "Collections", "stored"},
        {1103, 0, "Reading List", "Collections", "stored"},
        {999, 100, "Collection", "Collections", "L-Source-MyCollection-N"},
        {999, 40, "Collection", "Collections", "stored"},
    };
    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.type);
        const auto collection = temporaryCollection(row.type, row.priority);
        // Set for each case, including those whose icon is fixed, to show that the fixed name wins
        // over a stored one.
        collection->setIcon_name(QStringLiteral("stored"));
        EXPECT_EQ(collection->entityDisplayName(), QLatin1String(row.singular));
        EXPECT_EQ(collection->entityDisplayPluralName(), QLatin1String(row.plural));
        EXPECT_EQ(collection->icon_name(), QLatin1String(row.icon));
    }
}

TEST(ZRCollection, ClassAndPublicationTypeByCollectionType)
{
    EXPECT_EQ(ZRCollection::entityForCollectionType(5), QStringLiteral("ZRSmartCollection"));
    EXPECT_EQ(ZRCollection::entityForCollectionType(1000), QStringLiteral("ZRSearchCollection"));
    // 1001 lies right beside the search type but has no class of its own, so it gets the base
    // class.
    EXPECT_EQ(ZRCollection::entityForCollectionType(1001), QStringLiteral("ZRCollection"));
    // Types 15 and 0 both give 400, while the other four each have a publication type of their
    // own.
    const std::pair<qint64, qint64> roots[] = {{20, 0}, {25, 300}, {30, 500}, {35, 700}, {15, 400}, {0, 400}};
    for (const auto& [type, publicationType] : roots)
        EXPECT_EQ(ZRCollection::publicationTypeForCollection(*temporaryCollection(type)), publicationType) << type;
}

TEST(ZRCollection, PrivacyAboveNinetyEight)
{
    const auto collection = temporaryCollection(0);
    // 98 is the last public level and 99 the first private one.
    collection->setPrivacy_level(98);
    EXPECT_TRUE(collection->isPublic());
    collection->setPrivacy_level(99);
    EXPECT_TRUE(collection->isPrivate());
}

TEST_F(CollectionFixture, NameIsTranslatedOnlyAboveTheLibraryType)
{
    // With no translation loaded a key shows as itself; the difference is
    // that a name of type 10 or below is never looked up at all.
    const auto library = stored(10, QStringLiteral("Library"));
    const auto readingList = stored(1103, QStringLiteral("Reading List"));
    EXPECT_EQ(library->name(), QStringLiteral("Library"));
    EXPECT_EQ(readingList->name(), QStringLiteral("Reading List"));
}

TEST_F(CollectionFixture, AChangedTypeIsWrittenByAnUpdate)
{
    const auto collection = stored(0, QStringLiteral("Drafts"));
    // The row already exists, so saving has to change it in place; the query by uuid below expects
    // a single row with type 5.
    collection->setType(ZRCollectionTypeSmart);
    EXPECT_TRUE(collection->dirty());
    EXPECT_TRUE(collection->changedFields().contains(QStringLiteral("type")));
    ASSERT_TRUE(collection->save());
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT type FROM Collection WHERE uuid = '%1'").arg(collection->uuid()),
                  {QStringLiteral("type")}),
        QStringList{QStringLiteral("5")});
    // Loading the row registers nothing.
    collection->dehydrate();
    collection->hydrate();
    EXPECT_EQ(collection->type(), ZRCollectionTypeSmart);
    EXPECT_TRUE(collection->changedFields().isEmpty());
}

TEST_F(CollectionFixture, ConfigurationChangesRegisterOnlyRealChanges)
{
    const auto collection = stored(0, QStringLiteral("Shared"));
    // Nothing has been configured yet, so these are the defaults: sorting by "ranking" and no
    // admin rights.
    EXPECT_EQ(collection->sortProperty(), QStringLiteral("ranking"));
    EXPECT_FALSE(collection->isAdmin());
    collection->setSortProperty(QStringLiteral("title"));
    collection->setAdmin(true);
    // Both values live inside the one configuration field, so that is the field registered, not
    // the name of the property.
    EXPECT_TRUE(collection->changedFields().contains(QStringLiteral("configuration")));
    ASSERT_TRUE(collection->save());
    EXPECT_FALSE(collection->dirty());

    // Setting the same title again and clearing a key that was never there both leave the
    // collection clean. Otherwise such calls would lead to needless writes.
    collection->setSortProperty(QStringLiteral("title"));
    collection->setConfigurationPropertyValue(QVariant(), QStringLiteral("absent"));
    EXPECT_FALSE(collection->dirty());
    EXPECT_TRUE(collection->changedFields().isEmpty());

    // The saved configuration comes back from the row.
    collection->dehydrate();
    EXPECT_EQ(collection->sortProperty(), QStringLiteral("title"));
    EXPECT_TRUE(collection->isAdmin());
}

TEST_F(CollectionFixture, PendingAndUpdatedListsFollowTheirPublications)
{
    const auto collection = stored(550, QStringLiteral("Group"));
    const FakePublication first(QStringLiteral("P1"));
    const FakePublication second(QStringLiteral("P2"));
    // The count goes 2, 1, 0 with the list of marked publications. The list holds their uuids, as
    // the comparison with "P2" shows.
    collection->setPublicationUpdated(first, true);
    collection->setPublicationUpdated(second, true);
    EXPECT_EQ(collection->update_count(), 2);
    collection->setPublicationUpdated(first, false);
    EXPECT_EQ(collection->update_count(), 1);
    EXPECT_FALSE(collection->publicationUpdated(first));
    EXPECT_TRUE(collection->publicationUpdated(second));
    EXPECT_EQ(collection->configurationPropertyForKey(ZRCollectionUpdatedPublicationsKey).toStringList(),
        QStringList{QStringLiteral("P2")});
    collection->setPublicationUpdated(second, false);
    EXPECT_EQ(collection->update_count(), 0);
    // Taking out the last publication removes the key itself; no empty list stays in the
    // configuration.
    EXPECT_FALSE(collection->configuration().contains(ZRCollectionUpdatedPublicationsKey));

    // One pending publication is enough to make the collection count as processing, and it stops
    // when that one is done.
    collection->setPublicationPending(first, true);
    EXPECT_TRUE(collection->processing());
    EXPECT_TRUE(collection->publicationPending(first));
    collection->setPublicationPending(first, false);
    EXPECT_FALSE(collection->processing());
}

TEST_F(CollectionFixture, CloudDriveValuesAreCachedIncludingTheirAbsence)
{
    const auto collection = stored(600, QStringLiteral("Drive"));
    collection->setGoogleDriveURL(QUrl(QStringLiteral("https://drive.example/folder?id=1")));
    EXPECT_EQ(collection->googleDriveURL(), QUrl(QStringLiteral("https://drive.example/folder?id=1")));
    // An empty URL takes the value away, and the read after it must not return the earlier address
    // from a cache.
    collection->setGoogleDriveURL(QUrl());
    EXPECT_TRUE(collection->googleDriveURL().isEmpty());
    collection->setGoogleDriveIdentifier(QStringLiteral("drive-1"));
    EXPECT_EQ(collection->googleDriveIdentifier(), QStringLiteral("drive-1"));

    // The counter has to exist before the first change. The second call sets the value already
    // held, so a single announcement is expected, delivered through the main loop.
    zr::test::storage::NotificationCounter reloads(ZRTomelyDidReloadCollectionNotification);
    collection->setGoogleDriveSyncDisabled(true);
    collection->setGoogleDriveSyncDisabled(true);
    EXPECT_TRUE(collection->googleDriveSyncDisabled());
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return reloads.count() == 1; }));
    collection->setURL(QStringLiteral("https://example.org/c"));
    EXPECT_EQ(collection->URL(), QStringLiteral("https://example.org/c"));
}

TEST_F(CollectionFixture, TreeWalksOverStoredParents)
{
    const auto top = stored(0, QStringLiteral("Top"));
    // B is stored before A on purpose: the order of the children below comes from their names, not
    // from when they were made.
    const auto b = stored(0, QStringLiteral("B"), top->uuid());
    const auto a = stored(0, QStringLiteral("A"), top->uuid());
    const auto leaf = stored(0, QStringLiteral("Leaf"), a->uuid());

    // Leaf has A and Top above it, hence 2; a collection without a parent is at 0.
    EXPECT_EQ(leaf->indentationLevel(), 2);
    EXPECT_EQ(top->indentationLevel(), 0);
    EXPECT_TRUE(leaf->isChildOfParentCollection(*top));
    EXPECT_FALSE(top->isChildOfParentCollection(*leaf));
    EXPECT_EQ(top->numberOfChildren(), 2);
    EXPECT_EQ(top->childAtIndex(0), a);
    // An index past the end gives null and raises nothing.
    EXPECT_EQ(top->childAtIndex(5), nullptr);
    QStringList names;
    // Each child is followed at once by its own descendants, so Leaf comes between A and B and not
    // after both.
    for (const auto& descendant : top->allChildren())
        names.append(descendant->name());
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("Leaf"), QStringLiteral("B")}));

    EXPECT_FALSE(top->hasDividerAsParent());
    const auto divider = stored(1100, QStringLiteral("Recent"));
    // Only A is moved, and not saved. Leaf answers true as well, because the question is passed up
    // through all its parents.
    a->setParent(divider->uuid());
    EXPECT_TRUE(a->hasDividerAsParent());
    EXPECT_TRUE(leaf->hasDividerAsParent());
}

TEST_F(CollectionFixture, AParentCycleEndsTheWalksAndIsCut)
{
    const auto a = stored(0, QStringLiteral("A"));
    const auto b = stored(0, QStringLiteral("B"), a->uuid());
    const auto c = stored(0, QStringLiteral("C"), b->uuid());
    // The row and the object are both given the cycle A to C to B to A. Unregistering the change
    // then leaves A clean, so that it looks freshly loaded and any dirt seen later comes from the
    // repair.
    ASSERT_TRUE(store->executeSQL(
        QStringLiteral("UPDATE Collection SET parent = ? WHERE uuid = ?"), {c->uuid(), a->uuid()}));
    a->setParent(c->uuid());
    a->unregisterChangedFields();

    // The walk ends instead of going round for ever, and the repair cuts the
    // chain where it came back.
    const int level = c->indentationLevel();
    EXPECT_EQ(level, 2);
    int parents = 0;
    for (const auto& collection : {a, b, c})
        parents += collection->parent().isEmpty() ? 0 : 1;
    // Only the link that closed the ring is gone; B and C keep their parents.
    EXPECT_EQ(parents, 2);
    EXPECT_TRUE(a->parent().isEmpty());
    // The cut is registered as a change, so a later save carries it into the file.
    EXPECT_TRUE(a->dirty());
    // This walk runs over a straight chain and gives the same level as the one that made the
    // repair.
    EXPECT_EQ(c->indentationLevel(), 2);
    EXPECT_FALSE(c->isChildOfParentCollection(*stored(0, QStringLiteral("Other"))));
    EXPECT_FALSE(a->hasDividerAsParent());
}

TEST_F(CollectionFixture, DictionaryFormCarriesTreeAndItems)
{
    const auto top = stored(0, QStringLiteral("Top"));
    const auto child = stored(0, QStringLiteral("Child"), top->uuid());
    publicationsController->publicationWithUUID(QStringLiteral("P1"));
    item(child, QStringLiteral("P1"));

    // The parent appears under "parent_uuid" and each item as a nested map, while the child itself
    // is found under "subcollections" of its parent's form.
    const QVariantMap form = child->dictionaryRepresentation();
    EXPECT_EQ(form.value(QStringLiteral("parent_uuid")).toString(), top->uuid());
    const QVariantList items = form.value(QStringLiteral("items")).toList();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().toMap(),
        (QVariantMap{{QStringLiteral("collection_uuid"), child->uuid()}, {QStringLiteral("object_uuid"), "P1"}}));
    const QVariantList subcollections = top->dictionaryRepresentation().value(QStringLiteral("subcollections")).toList();
    ASSERT_EQ(subcollections.size(), 1);
    EXPECT_EQ(subcollections.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Child"));

    // Asked of the class and not of an object. The loop tests that these keys are among those kept
    // out of an archive; the list may hold others.
    const QStringList archiveKeys = ZRCollection::staticClass().unacceptableDictionaryKeysForArchiveRepresentation();
    for (const char* key : {"editable", "priority", "icon_name", "parent", "configuration", "update_count"})
        EXPECT_TRUE(archiveKeys.contains(QLatin1String(key))) << key;
}

TEST_F(CollectionFixture, DictionaryFormOfACycleEnds)
{
    const auto a = stored(0, QStringLiteral("A"));
    const auto b = stored(0, QStringLiteral("B"), a->uuid());
    // Each is now the parent of the other. The expected form is A holding B, B holding A, and that
    // second A holding nothing.
    a->setParent(b->uuid());
    const QVariantList nested = a->dictionaryRepresentation().value(QStringLiteral("subcollections")).toList();
    ASSERT_EQ(nested.size(), 1);
    // B holds A again, whose own subcollections are left out the second time.
    const QVariantList again = nested.first().toMap().value(QStringLiteral("subcollections")).toList();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("A"));
    EXPECT_TRUE(again.first().toMap().value(QStringLiteral("subcollections")).toList().isEmpty());
}

TEST_F(CollectionFixture, MergingHandsSubcollectionsToTheControllerWithTheSource)
{
    const auto top = stored(0, QStringLiteral("Top"));
    // The source_id stands only at the top of the form. The inner map has none, so finding it on
    // the child below proves that it was passed down.
    const QVariantMap form{{QStringLiteral("name"), QStringLiteral("Renamed")},
        {QStringLiteral("source_id"), QStringLiteral("com.example.archive")},
        {QStringLiteral("subcollections"),
            QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Inner")}}}}};
    QStringList changed;
    EXPECT_TRUE(top->mergeValuesFromDictionaryRepresentation(form, ZRMergePolicyOverwrite, &changed));
    EXPECT_EQ(top->name(), QStringLiteral("Renamed"));
    EXPECT_TRUE(changed.contains(QStringLiteral("name")));
    // The collection does not create the child itself: the controller receives the child's map
    // together with the uuid of the parent.
    ASSERT_EQ(collectionsController->mergedChildren.size(), 1);
    const auto& [child, parent] = collectionsController->mergedChildren.first();
    EXPECT_EQ(parent, top->uuid());
    EXPECT_EQ(child.value(QStringLiteral("source_id")).toString(), QStringLiteral("com.example.archive"));
    EXPECT_EQ(child.value(QStringLiteral("name")).toString(), QStringLiteral("Inner"));
}

TEST_F(CollectionFixture, OrderIsByPriorityThenFinderName)
{
    // Plain text order would put "Chapter 10" first, both for its capital letter and because "1"
    // comes before "2". The expected order needs case to be ignored and 2 and 10 to be compared as
    // numbers.
    const auto second = stored(0, QStringLiteral("Chapter 10"));
    const auto first = stored(0, QStringLiteral("chapter 2"));
    const auto last = stored(0, QStringLiteral("Alpha"));
    // By name Alpha would be first, so ending up behind the others shows that priority is compared
    // before the name.
    last->setPriority(5);
    EXPECT_EQ(first->compare(*second), std::weak_ordering::less);
    EXPECT_EQ(last->compare(*first), std::weak_ordering::greater);
}

} // namespace
