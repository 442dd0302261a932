/*
 * Exercises the collections controller against a real store: which objects it hands out, how it
 * orders and filters them, and what it writes when collections are made, deleted or repaired.
 * Expectations are checked twice where it matters, on the returned objects and with SQL on the
 * rows, because the controller keeps live objects and cached answers that can differ from the
 * store. Several tests use that difference by writing rows directly. resetObjectContext then makes
 * the controller read the store again, and it has to come after such writes if they are to be
 * seen.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/controllers/collections/CollectionsTestSupport.h"

#include <gtest/gtest.h>

#include <future>

namespace zr::test::controllers {
namespace {

using CollectionsControllerTest = CollectionsFixture;

TEST_F(CollectionsControllerTest, SmartRowsComeBackAsSmartCollectionsAndStayOneObject)
{
    const auto stored = collection(ZRCollectionTypeSmart, QStringLiteral("Rules"));
    const auto manual = collection(ZRCollectionTypeManual, QStringLiteral("Folder"));
    // The live object, first made as a plain collection, is replaced.
    const auto live = controller->collectionWithUUID(stored->uuid());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRSmartCollection>(live));
    // Pointer equality matters here: looking up by uuid, by row id or by type has to lead to one
    // live object, or a change made through one would be missed by holders of another.
    EXPECT_EQ(controller->collectionWithUUID(stored->uuid()), live);
    EXPECT_EQ(controller->objectWithID(stored->rowUID()), live);
    EXPECT_EQ(controller->collectionsOfType(ZRCollectionTypeSmart), ZRCollectionsController::CollectionList{live});
    EXPECT_FALSE(std::dynamic_pointer_cast<ZRSmartCollection>(controller->collectionWithUUID(manual->uuid())));
    const auto search = collection(ZRCollectionTypeSearchCollection, QStringLiteral("Saved"));
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRSearchCollection>(controller->collectionWithUUID(search->uuid())));

    // Read from the store alone.
    controller->resetObjectContext();
    // This time the row id is asked first and the uuid second, so the class has to be chosen from
    // the stored type on this path as well.
    const auto fresh = controller->objectWithID(stored->rowUID());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRSmartCollection>(fresh));
    EXPECT_EQ(controller->collectionWithUUID(stored->uuid()), fresh);
}

TEST_F(CollectionsControllerTest, RootsDividersAndTheCollectionOfEachPublicationType)
{
    const auto research = collection(ZRCollectionTypeDivider, QStringLiteral("Research"), nullptr, 50);
    const auto books = collection(ZRCollectionTypeBooks, QStringLiteral("Books"), nullptr, 20);
    const auto articles = collection(ZRCollectionTypeArticles, QStringLiteral("Articles"), nullptr, 20);
    collection(ZRCollectionTypeManual, QStringLiteral("Nested"), divider);
    collection(ZRCollectionTypeSearchCollection, QStringLiteral("Saved search"));

    // Books and Articles were both given 20 and come back by name, ahead of Research with 50.
    // Nested has a parent and is no root, and the saved search is not listed either.
    EXPECT_EQ(names(controller->rootCollections()),
        (QStringList{QStringLiteral("Articles"), QStringLiteral("Books"), QStringLiteral("Research"),
            QStringLiteral("Collections")}));
    EXPECT_EQ(controller->myResearchDivider(), research);
    EXPECT_EQ(controller->collectionsDivider(), divider);
    // No such divider was stored, and asking for it gives null instead of making one.
    EXPECT_EQ(controller->sourcesDivider(), nullptr);
    EXPECT_EQ(controller->rootCollectionOfType(ZRCollectionTypeBooks), books);

    const auto library = controller->libraryCollection();
    // Types -1000 and 0 both lead to Books and 400 to Articles. The others have no collection of
    // their own here and fall back to the library collection, so the caller still gets one.
    const std::vector<std::pair<qint64, std::shared_ptr<ZRCollection>>> cases{
        {-1000, books}, {0, books}, {400, articles}, {600, library}, {800, library}, {-1, library}};
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(controller->rootCollectionForPublicationType(type), expected) << type;
}

TEST_F(CollectionsControllerTest, NewCollectionsGetTheLookOfTheirTypeAndLandUnderTheDivider)
{
    const auto configured = collection(ZRCollectionTypeManual, QStringLiteral("Configured"), divider);
    // The value comes first and the key second. This is the setting that a new collection may take
    // over from its parent in the cases below.
    configured->setConfigurationPropertyValue(QStringLiteral("widths"), QStringLiteral("column_settings"));
    ASSERT_TRUE(configured->save());
    struct Case {
        qint64 type;
        std::shared_ptr<ZRCollection> parent;
        QString icon;
        qint64 priority;
        // Unset where the collection's class decides.
        std::optional<bool> editable;
        bool columnSettings;
    };
    const auto builtInDivider = controller->virtualCollectionOfType(ZRCollectionTypeCollectionsDivider);
    // Two cases are made under Configured, and of these just the manual one takes over the column
    // settings. The other parents are null or the built-in divider, which both have to end up as
    // the stored divider.
    const std::vector<Case> cases{
        {ZRCollectionTypeManual, nullptr, QStringLiteral("L-Source-ManualCollection-N"), 15, true, false},
        {ZRCollectionTypeManual, configured, QStringLiteral("L-Source-ManualCollection-N"), 15, true, true},
        {ZRCollectionTypeSmart, builtInDivider, QStringLiteral("L-Source-SmartCollection-N"), 5, true, false},
        {ZRCollectionTypeQorva, configured, QStringLiteral("L-Source-SmartCollection-N"), 10, true, false},
        {ZRCollectionTypeSearchCollection, nullptr, QString(), 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // An empty name is replaced by the default one that is checked below.
        const auto made = controller->newCollectionWithName(QString(), c.type, c.parent);
        ASSERT_TRUE(made) << c.type;
        const QString parent = c.parent == configured ? configured->uuid() : divider->uuid();
        EXPECT_EQ(made->name(), QStringLiteral("New Collection")) << c.type;
        if (c.editable) {
            EXPECT_EQ(made->editable(), *c.editable) << c.type;
        }
        EXPECT_EQ(made->configurationPropertyForKey(QStringLiteral("column_settings")).isValid(), c.columnSettings)
            << c.type;
        // As stored.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ? AND parent = ? AND "
                                       "IFNULL(icon_name, '') = ? AND IFNULL(priority, 0) = ?"),
                      {made->uuid(), parent, c.icon, c.priority}),
            1)
            << c.type;
    }
}

TEST_F(CollectionsControllerTest, ChildrenComeHighestTypeFirstThenByNameWithoutDeferredDeletions)
{
    collection(ZRCollectionTypeManual, QStringLiteral("beta"), divider);
    collection(ZRCollectionTypeManual, QStringLiteral("Alpha"), divider);
    collection(ZRCollectionTypeSmart, QStringLiteral("Zed"), divider);
    const auto gone = collection(ZRCollectionTypeManual, QStringLiteral("Gone"), divider);
    // Nothing is saved after the flag is set, and both lists below have to leave the collection
    // out all the same.
    gone->setDeletionDeferred(true);
    // Zed comes first although its name sorts last, because the smart type ranks above the manual
    // one. Among equal types the name decides, not the order of creation.
    EXPECT_EQ(names(controller->childrenForCollection(divider)),
        (QStringList{QStringLiteral("Zed"), QStringLiteral("Alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(names(controller->collectionsOfType(ZRCollectionTypeManual)),
        (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
}

TEST_F(CollectionsControllerTest, DeletingASubtreeRemovesEveryCollectionAndItemAndEndsOnACycle)
{
    const auto top = collection(ZRCollectionTypeManual, QStringLiteral("Top"), divider);
    const auto middle = collection(ZRCollectionTypeManual, QStringLiteral("Middle"), top);
    const auto bottom = collection(ZRCollectionTypeManual, QStringLiteral("Bottom"), middle);
    const auto kept = collection(ZRCollectionTypeManual, QStringLiteral("Kept"), divider);
    const auto paper = publication();
    file(paper, top);
    file(paper, bottom);
    file(paper, kept);
    // A parent cycle below the top, as a bad sync can leave one.
    const auto loop = collection(ZRCollectionTypeManual, QStringLiteral("Loop"), bottom);
    // Each change is saved before the next, so the store passes through several shapes. In the end
    // Middle and Second are under Top, while Bottom and Loop are each other's parent and no longer
    // hang from Top.
    middle->setParent(loop->uuid());
    ASSERT_TRUE(middle->save());
    const auto loopBack = collection(ZRCollectionTypeManual, QStringLiteral("Second"), top);
    loop->setParent(middle->uuid());
    ASSERT_TRUE(loop->save());
    middle->setParent(top->uuid());
    ASSERT_TRUE(middle->save());
    bottom->setParent(loop->uuid());
    ASSERT_TRUE(bottom->save());
    loop->setParent(bottom->uuid());
    ASSERT_TRUE(loop->save());

    EXPECT_TRUE(controller->deleteObject(top));
    for (const auto& gone : {top, middle, loopBack})
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ?"), {gone->uuid()}), 0)
            << gone->name().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM CollectionItem WHERE collection = ?"), {top->uuid()}), 0);
    // Three items were filed. The one in Top went with it; those in Bottom and Kept remain, since
    // neither is reached from Top any more.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM CollectionItem")), 2);
    EXPECT_EQ(controller->collectionWithUUID(top->uuid()), nullptr);
    EXPECT_EQ(names(controller->childrenForCollection(divider)), QStringList{QStringLiteral("Kept")});
}

TEST_F(CollectionsControllerTest, RefusedDeletionRollsBackAndReleasesTheLock)
{
    const auto library = controller->libraryCollection();
    EXPECT_THROW(controller->deleteObject(library), ZRProhibitedActionException);
    // The transaction runs on another thread because a lock still held by this one need not stop
    // its own next transaction. If the exception had left the store locked, the wait would run out
    // after five seconds.
    auto other = std::async(std::launch::async, [&] { return store->transaction([] { return true; }); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    // The refused collection must still be the same live object, so the failed attempt may not
    // have dropped it from the controller.
    EXPECT_EQ(controller->collectionsOfType(ZRCollectionTypeLibrary), ZRCollectionsController::CollectionList{library});
    // An object that is not a collection is turned down with false, not with an exception.
    EXPECT_FALSE(controller->deleteObject(publication()));
}

TEST_F(CollectionsControllerTest, PublicationItemsAreCachedAndOneMembershipKeepsItsFirstItem)
{
    const auto folder = collection(ZRCollectionTypeManual, QStringLiteral("Folder"), divider);
    const auto paper = publication();
    // This first question is more than a check: it makes the controller remember that the
    // publication has no items, which the next step relies on.
    EXPECT_TRUE(controller->collectionItemsForPublication(paper).isEmpty());
    // Written behind the controller's back: the known empty answer stays.
    ASSERT_TRUE(store->executeSQL(
        QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES ('x', ?, ?)"),
        {folder->uuid(), paper->uuid()}));
    EXPECT_TRUE(controller->collectionItemsForPublication(paper).isEmpty());
    const auto first = file(paper, folder);
    const auto second = file(paper, folder);
    // Filing the same publication twice in one folder still gives one entry, the item filed first.
    EXPECT_EQ(controller->collectionItemsForPublication(paper), ZRCollectionsController::ItemList{first});
    first->deleteObject();
    // With the first item gone the answer is empty: neither the second item nor the row written by
    // hand takes its place.
    EXPECT_TRUE(controller->collectionItemsForPublication(paper).isEmpty());
    static_cast<void>(second);
}

TEST_F(CollectionsControllerTest, MembersInItemOrderLeaveOutTrashedArchivedAndManuscripts)
{
    const auto folder = collection(ZRCollectionTypeManual, QStringLiteral("Folder"), divider);
    const auto two = publication();
    const auto oneA = publication();
    const auto oneB = publication();
    const auto trashed = publication({{QStringLiteral("marked_deleted"), 1}});
    const auto manuscript = publication({{QStringLiteral("manuscript"), 1}});
    file(two, folder, 2);
    const auto itemA = file(oneA, folder, 1);
    const auto itemB = file(oneB, folder, 1);
    // Order 0 would put the trashed publication and the manuscript in front, so they cannot be
    // missing from the lists by mere position.
    file(trashed, folder, 0);
    file(manuscript, folder, 0);
    // Both items have order 1, and the tie is settled by item uuid. Those are not known
    // beforehand, so the expected order is worked out from the items made.
    const bool aFirst = itemA->uuid() < itemB->uuid();
    const QStringList ascending{(aFirst ? oneA : oneB)->uuid(), (aFirst ? oneB : oneA)->uuid(), two->uuid()};
    const auto uuids = [](const ZRCollectionsController::PublicationList& list) {
        QStringList out;
        for (const auto& p : list)
            out.append(p->uuid());
        return out;
    };
    EXPECT_EQ(uuids(controller->publicationsInCollection(folder, true, false)), ascending);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    // Descending is the exact reverse, ties included: the two publications of order 1 swap places
    // as well.
    EXPECT_EQ(uuids(controller->publicationsInCollection(folder, true, true)), descending);
    // Being trashed hides a publication from the member list, but its item can still be found
    // directly.
    EXPECT_EQ(controller->collectionItemForCollection(folder, trashed)->object_id(), trashed->uuid());
    const auto outsider = publication();
    const qint64 itemsBefore = count(QStringLiteral("SELECT count(*) FROM CollectionItem"));
    // Asking for a membership that does not exist gives null and must not create an item, hence
    // the row count before and after.
    EXPECT_EQ(controller->collectionItemForCollection(folder, outsider), nullptr);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM CollectionItem")), itemsBefore);
}

TEST_F(CollectionsControllerTest, ManualCollectionsListAncestorsOncePerMembership)
{
    const auto a = collection(ZRCollectionTypeManual, QStringLiteral("A"), divider);
    const auto b = collection(ZRCollectionTypeManual, QStringLiteral("B"), a);
    const auto c = collection(ZRCollectionTypeManual, QStringLiteral("C"), a);
    const auto smart = collection(ZRCollectionTypeSmart, QStringLiteral("S"), divider);
    const auto deferred = collection(ZRCollectionTypeManual, QStringLiteral("D"), divider);
    const auto paper = publication();
    for (const auto& into : {b, c, smart, deferred})
        file(paper, into);
    deferred->setDeletionDeferred(true);
    // The paper is not filed in A itself. A appears twice because B and C each bring their parent
    // along. The smart collection, the deferred one and the divider above A are left out.
    EXPECT_EQ(names(controller->manualCollectionsForPublication(paper)),
        (QStringList{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // A parent cycle ends the walk.
    a->setParent(c->uuid());
    // A is now under C, which is under A. Starting from B the walk gives B, A, C and from C it
    // gives C, A, each ending before a collection would repeat: five entries in all.
    EXPECT_EQ(controller->manualCollectionsForPublication(paper).size(), 5);
}

TEST_F(CollectionsControllerTest, FiledAndUnfiledMatchTheStore)
{
    const auto folder = collection(ZRCollectionTypeManual, QStringLiteral("Folder"), divider);
    for (int i = 0; i < 12; ++i) {
        const auto paper = publication();
        // The indexes 0, 3, 6 and 9 are filed, which makes four filed publications and eight
        // unfiled ones.
        if (i % 3 == 0)
            file(paper, folder);
    }
    EXPECT_EQ(controller->filedPublications().size(),
        count(QStringLiteral("SELECT count(DISTINCT object_id) FROM CollectionItem")));
    EXPECT_EQ(controller->unfiledPublications().size(),
        count(QStringLiteral("SELECT count(*) FROM Publication WHERE uuid NOT IN (SELECT object_id FROM CollectionItem)")));
    // The fixed number guards the comparisons above, which would also hold if both sides were
    // wrongly zero.
    EXPECT_EQ(controller->filedPublications().size(), 4);
}

TEST_F(CollectionsControllerTest, BuiltInCollectionsAreOnePerKindUntilATransientReset)
{
    const auto trash = controller->trashCollection();
    ASSERT_TRUE(trash);
    EXPECT_EQ(controller->trashCollection(), trash);
    // Labels and ratings are part of the key: the same number gives the same object, another label
    // gives a different one.
    EXPECT_NE(controller->colorCollectionForLabel(2), controller->colorCollectionForLabel(3));
    EXPECT_EQ(controller->colorCollectionForLabel(2), controller->colorCollectionForLabel(2));
    EXPECT_EQ(controller->ratingCollectionForRating(4), controller->ratingCollectionForRating(4));
    // No archive row was stored, so the answer comes from the built-in collection. The recycle
    // divider below shows that not every type is answered this way.
    EXPECT_EQ(controller->collectionsOfType(ZRCollectionTypeArchive),
        ZRCollectionsController::CollectionList{controller->virtualCollectionOfType(ZRCollectionTypeArchive)});
    EXPECT_TRUE(controller->collectionsOfType(ZRCollectionTypeRecycleDivider).isEmpty());
    controller->resetObjectContext();
    // An ordinary reset drops objects read from the store but keeps the built-in ones. They are
    // replaced by a reset after transient access has been allowed.
    EXPECT_EQ(controller->trashCollection(), trash);
    store->setTransientDatabaseAccessAllowed(true);
    controller->resetObjectContext();
    // The variable still holds the old object, so a new one cannot happen to get the same address.
    EXPECT_NE(controller->trashCollection(), trash);
}

TEST_F(CollectionsControllerTest, ParentCyclesWrittenToTheStoreAreBrokenUnderTheDivider)
{
    struct Case {
        const char* name;
        QList<qint64> types;
        // Parent of each collection by index; -1 the divider, -2 none.
        QList<int> parents;
        bool repaired;
        // The parents after the repair.
        QList<int> after;
    };
    // In the first case 0 is under 1 and 1 under 0. The walk from 0 goes to 1 and would return to
    // 0, so 1, the last before the repeat, is moved under the divider and 0 keeps its parent. The
    // fourth case goes 0, 2, 1 and back to 0, so again 1 is moved.
    const std::vector<Case> cases{
        {"pair, first row walked first", {0, 0}, {1, 0}, true, {1, -1}},
        {"own parent", {0}, {0}, true, {-1}},
        {"chain without a cycle", {0, 0, 0}, {-1, 0, 1}, false, {-1, 0, 1}},
        {"smart and manual", {5, 0, 0}, {2, 0, 1}, true, {2, -1, 1}},
        {"saved searches are not looked at", {1000, 1000}, {1, 0}, false, {1, 0}},
    };
    for (const Case& c : cases) {
        QList<std::shared_ptr<ZRCollection>> made;
        // The collections are first made under the divider, because a cycle can be written only
        // once the uuids of its members are known.
        for (qsizetype i = 0; i < c.types.size(); ++i)
            made.append(collection(c.types[i], QStringLiteral("%1 %2").arg(QLatin1String(c.name)).arg(i), divider));
        const auto uuidOf = [&](int index) {
            return index == -1 ? QVariant(divider->uuid()) : index == -2 ? QVariant() : QVariant(made[index]->uuid());
        };
        for (qsizetype i = 0; i < made.size(); ++i)
            ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE Collection SET parent = ? WHERE uuid = ?"),
                {uuidOf(c.parents[i]), made[i]->uuid()}));
        // The parents were changed by SQL behind the live objects, which still have the divider as
        // parent. Without the reset the controller could work from those.
        controller->resetObjectContext();
        EXPECT_EQ(controller->removeGraphCyclesByRerootingCollections(), c.repaired) << c.name;
        for (qsizetype i = 0; i < made.size(); ++i) {
            // IS also matches a NULL parent, which = would not.
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ? AND parent IS ?"),
                          {made[i]->uuid(), uuidOf(c.after[i])}),
                1)
                << c.name << " " << i;
        }
        // A second run finds nothing left to do and reports false, so the repair does not go on
        // moving collections.
        EXPECT_FALSE(controller->removeGraphCyclesByRerootingCollections()) << c.name;
        // The rows stay in the store but lose their parents and get a type that no case uses. A
        // cycle left standing, as in the last case, would otherwise remain in the store.
        for (const auto& gone : made)
            ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE Collection SET parent = NULL, type = 999, priority = 1 WHERE uuid = ?"), {gone->uuid()}));
    }
}

} // namespace
} // namespace zr::test::controllers
