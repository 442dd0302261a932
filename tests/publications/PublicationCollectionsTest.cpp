/*
 * Checks which publications each kind of collection lists, and how filing, removing and deleting
 * change the item rows, the notices and the cached strings. The fixtures build on
 * MembershipLibrary, whose store, publications controller and collections controller serve both
 * set-up and checks, so a test acts through a controller and then reads the outcome back from the
 * tables. BuiltInLists stocks the library with named publications before each of its tests and
 * compares lists by those names. Filing and CollectionNames add no stock, so their tests create
 * what they need. Results are compared as sets where order is not part of the rule, with separate
 * size checks where repeats matter.
 */
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/model/publication/DisplayTestSupport.h"
#include "tests/publications/CollectionMembershipSupport.h"

#include <QHash>

namespace zr::test::publications {
namespace {

// One publication of each kind and state the built-in lists tell apart,
// by name.
class BuiltInLists : public MembershipLibrary {
protected:
    // The base set-up has to come first, because the store and container() are used straight after
    // it. The test bodies rely on both maps being complete when this returns.
    void SetUp() override
    {
        MembershipLibrary::SetUp();
        const auto make = [&](const char* name, qint64 type, const QVariantMap& values = {}) {
            named.insert(QString::fromLatin1(name), container(type, values));
        };
        // Some numbers sit just outside a narrower list: 499 is expected among all works but not
        // among the articles that take 400, and 299 among all works but not among the books that
        // take 0 and -1000.
        make("article", 400);
        make("article499", 499);
        make("book", 0);
        make("type299", 299);
        make("chapter", -1000);
        make("media", 300);
        make("patent", 500);
        make("report", 700);
        make("conference", -150);
        make("periodical", -50);
        make("website", -300);
        // The remaining entries all have type 400, so a difference in where they are listed can
        // come only from the state columns given here.
        make("archived", 400, {{QStringLiteral("read_status"), 3}});
        make("trashed", 400, {{QStringLiteral("marked_deleted"), 1}});
        // Carries both states to settle which one wins: it is expected in the trash and must be
        // missing from the archive.
        make("trashedArchived", 400, {{QStringLiteral("marked_deleted"), 1}, {QStringLiteral("read_status"), 3}});
        make("manuscript", 400, {{QStringLiteral("manuscript"), 1}});
        // Archiving wins over the manuscript state: this one is expected in the archive and in
        // neither manuscript list.
        make("archivedManuscript", 400, {{QStringLiteral("manuscript"), 1}, {QStringLiteral("read_status"), 3}});
        make("flagged", 400, {{QStringLiteral("flagged"), 1}});
        make("label2", 400, {{QStringLiteral("label"), 2}});
        make("rating4", 400, {{QStringLiteral("rating"), 4}});
        // A row another writer left without its flags and states.
        ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, type, subtype) VALUES "
                                                     "('row-without-flags', 400, 400)")));
        // This row was inserted by SQL and has no object in named, so the loop below would miss it
        // and its name is entered by hand.
        nameOfUUID.insert(QStringLiteral("row-without-flags"), QStringLiteral("rowWithoutFlags"));
        // Turns the map round, from uuid to name, so that a listed publication can be reported by
        // its readable name.
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            nameOfUUID.insert(it.value()->uuid(), it.key());
    }

    // Lists the collection through the controller and translates each uuid to its name. Being a
    // set, the result says nothing about order or repeats.
    QSet<QString> namesIn(const std::shared_ptr<ZRCollection>& collection)
    {
        QSet<QString> names;
        // A publication without a known name goes in under its uuid, so an unexpected member makes
        // the comparison fail instead of vanishing.
        for (const auto& member : controller->publicationsForCollection(collection))
            names.insert(nameOfUUID.value(member->uuid(), member->uuid()));
        return names;
    }

    QHash<QString, std::shared_ptr<ZRPublication>> named;
    QHash<QString, QString> nameOfUUID;
};

// Builds the expected sets. It must stand above the constant below, whose initializer calls it at
// program start.
QSet<QString> names(std::initializer_list<const char*> list)
{
    QSet<QString> set;
    for (const char* name : list)
        set.insert(QString::fromLatin1(name));
    return set;
}

// The set that the general lists share. Conferences, periodicals, websites, manuscripts, archived
// and trashed entries are left out, while the row without flags counts as an ordinary work.
const QSet<QString> works = names({"article", "article499", "book", "type299", "chapter", "media", "patent", "report",
    "flagged", "label2", "rating4", "rowWithoutFlags"});

// Walks a table from collection type to expected names. A new built-in type needs a row here, and
// a new entry in SetUp() changes the expected set of every list that should take it in.
TEST_F(BuiltInLists, EachBuiltInTypeListsWhatItsBoundsAndStatesSelect)
{
    // The flagged, labelled and rated entries are articles too, since those columns do not affect
    // the type. The entry of type 499 is absent.
    const QSet<QString> typeArticles = names({"article", "flagged", "label2", "rating4", "rowWithoutFlags"});
    const struct {
        qint64 type;
        QSet<QString> expected;
    } cases[] = {
        {ZRCollectionTypeLibrary, works},
        {ZRCollectionTypeLastRead, works},
        {ZRCollectionTypeLastImport, works},
        {ZRCollectionTypeManuscripts, names({"manuscript"})},
        {ZRCollectionTypeMyManuscripts, names({"manuscript"})},
        {ZRCollectionTypeArticles, typeArticles},
        {ZRCollectionTypeBooks, names({"book", "chapter"})},
        {ZRCollectionTypeMedia, names({"media"})},
        {ZRCollectionTypePatents, names({"patent"})},
        {ZRCollectionTypeReports, names({"report"})},
        {ZRCollectionTypeConferences, names({"conference"})},
        {ZRCollectionTypePeriodicals, names({"periodical"})},
        {ZRCollectionTypeWebsites, names({"website"})},
        {ZRCollectionTypeArchive, names({"archived", "archivedManuscript"})},
        {ZRCollectionTypeTrash, names({"trashed", "trashedArchived"})},
        {ZRCollectionTypeFlagged, names({"flagged"})},
        {ZRCollectionTypeUnflagged, works - names({"flagged"})},
    };
    for (const auto& entry : cases) {
        const auto collection = collectionOfKind(*collections, entry.type);
        // A missing collection ends the whole test here, so the types after it in the table go
        // unchecked until it is found again. A wrong list only records a failure and the loop goes
        // on.
        ASSERT_TRUE(collection) << entry.type;
        EXPECT_EQ(namesIn(collection), entry.expected) << entry.type;
    }
}

// The values must come in the order of the placeholders in the criterion text. For label 2 the
// list starts with 2, and the general bounds and states follow it.
TEST_F(BuiltInLists, LabelAndRatingListsBindTheCollectionsOwnValueFirst)
{
    QVariantList values;
    const auto label = collections->colorCollectionForLabel(2);
    ASSERT_TRUE(label);
    EXPECT_FALSE(controller->publicationCriteriaStringForCollection(label, &values).isNull());
    EXPECT_EQ(values, (QVariantList{2, -1, -999, 0, 0}));
    EXPECT_EQ(namesIn(label), names({"label2"}));
    // Label 0 takes every work that has no other label, including the row whose label was never
    // written. Only label2 drops out.
    EXPECT_EQ(namesIn(collections->colorCollectionForLabel(0)), works - names({"label2"}));

    const auto rating = collections->ratingCollectionForRating(4);
    ASSERT_TRUE(rating);
    // The list still holds the five values of the label query. Finding 4 at index 0 shows that the
    // call replaces the contents instead of appending to them.
    EXPECT_FALSE(controller->publicationCriteriaStringForCollection(rating, &values).isNull());
    EXPECT_EQ(values.value(0), QVariant(4));
    EXPECT_EQ(namesIn(rating), names({"rating4"}));
}

// A null string is how a caller learns that a kind has no criterion. The value list must be
// emptied as well, or values from an earlier query could be bound to a later one.
TEST_F(BuiltInLists, KindsWithoutACriterionAnswerNoTextAndNoValues)
{
    // The casts give all elements of the braced list one type, which the loop needs to deduce it.
    for (const qint64 type : {qint64(ZRCollectionTypeManual), qint64(ZRCollectionTypeColorDivider),
             qint64(ZRCollectionTypeRatingDivider), qint64(ZRCollectionTypeGoogleDrive), qint64(ZRCollectionTypeTag)}) {
        auto collection = collections->newCollectionOfType(type, true);
        ASSERT_TRUE(collection) << type;
        // Starts with an entry in the list, since an empty one would pass the check even if the
        // call never touched it.
        QVariantList values{QStringLiteral("stale")};
        EXPECT_TRUE(controller->publicationCriteriaStringForCollection(collection, &values).isNull()) << type;
        EXPECT_TRUE(values.isEmpty()) << type;
    }
}

// For the first group of kinds, item rows do not count: one is stored for each and the list must
// still be empty. A colour divider, which has no criterion of its own, lists the publications
// filed in it.
TEST_F(BuiltInLists, SelfFilledKindsListNothingAndDividersFallToTheirItems)
{
    for (const qint64 type : {qint64(ZRCollectionTypeSmart), qint64(ZRCollectionTypeSearch),
             qint64(ZRCollectionTypeDivider), qint64(ZRCollectionTypeSearchCollection),
             qint64(ZRCollectionTypeGoogleDrive), qint64(ZRCollectionTypeReadingList)}) {
        const auto collection = stored(QStringLiteral("kind %1").arg(type), type);
        ASSERT_TRUE(collection);
        // The item row is written directly because addPublication() refuses smart collections, and
        // the point here is that an existing row is ignored.
        ASSERT_TRUE(store->executeSQL(
            QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES (?, ?, ?)"),
            {QStringLiteral("item-%1").arg(type), collection->uuid(), named.value(QStringLiteral("article"))->uuid()}));
        EXPECT_TRUE(controller->publicationsForCollection(collection).isEmpty()) << type;
    }
    const auto divider = stored(QStringLiteral("colours"), ZRCollectionTypeColorDivider);
    ASSERT_TRUE(divider);
    controller->addPublication(named.value(QStringLiteral("book")), divider);
    EXPECT_EQ(namesIn(divider), names({"book"}));
}

class Filing : public MembershipLibrary { };

// A refusal is reported as a null item, whether the cause is a repeat, a smart collection or a
// null argument, and it must leave the earlier filing as it was.
TEST_F(Filing, AddingFilesOnceAndRefusesSmartCollectionsAndMissingArguments)
{
    const auto work = publication();
    const auto manual = stored(QStringLiteral("Reading"));
    const auto smart = stored(QStringLiteral("Recent"), ZRCollectionTypeSmart);

    const auto item = controller->addPublication(work, manual);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->object_id(), work->uuid());
    EXPECT_EQ(item->collection(), manual->uuid());
    // The second attempt returns null rather than the existing item, so a caller cannot use the
    // result to look up an earlier filing.
    EXPECT_FALSE(controller->addPublication(work, manual));
    EXPECT_FALSE(controller->addPublication(work, smart));
    EXPECT_FALSE(controller->addPublication(nullptr, manual));
    EXPECT_FALSE(controller->addPublication(work, nullptr));
    EXPECT_EQ(filedIn(work), (QSet<QString>{manual->uuid()}));
    EXPECT_EQ(uuidSet(controller->publicationsForCollection(manual)), (QSet<QString>{work->uuid()}));

    const auto other = publication();
    // Of the three entries, work is already filed and the last is null, so only other yields an
    // item. The skipped ones do not stop the rest.
    const auto added = controller->addPublications({work, other, nullptr}, manual);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->object_id(), other->uuid());
    EXPECT_TRUE(controller->addPublications({}, manual).isEmpty());
}

// The kind of the target decides what is filed. A manual collection gets a stored copy of a search
// result and clears the manuscript state, while the online collection takes the publication as it
// stands.
TEST_F(Filing, ManualCollectionsFileTheImportedCopyOfASearchResultAndTurnManuscriptsNormal)
{
    const auto manual = stored(QStringLiteral("Manual"));
    const auto online = stored(QStringLiteral("Shared"), ZRCollectionTypeQorva);

    const auto result = ZRPublicationsController::newTemporaryPublication();
    ASSERT_TRUE(result->searchresult());
    const auto item = controller->addPublication(result, manual);
    ASSERT_TRUE(item);
    // The item must name the copy and not the search result. Code that goes on working with the
    // result's uuid after filing would miss the stored record.
    EXPECT_NE(item->object_id(), result->uuid());
    const auto copy = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithUUID(item->object_id()));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->searchresult());
    EXPECT_TRUE(exists(copy));
    EXPECT_EQ(filedIn(copy), (QSet<QString>{manual->uuid()}));

    // The counterpart: the item refers to the temporary publication's own uuid, so no copy was
    // made.
    const auto other = ZRPublicationsController::newTemporaryPublication();
    const auto asItIs = controller->addPublication(other, online);
    ASSERT_TRUE(asItIs);
    EXPECT_EQ(asItIs->object_id(), other->uuid());

    const auto manuscript = publication({{QStringLiteral("manuscript"), 1}});
    ASSERT_TRUE(controller->addPublication(manuscript, manual));
    // Read from the table and not from the object, so the change must have been saved as part of
    // the filing.
    EXPECT_EQ(column(manuscript, QStringLiteral("manuscript")).toInt(), 0);
    const auto stays = publication({{QStringLiteral("manuscript"), 1}});
    ASSERT_TRUE(controller->addPublication(stays, online));
    EXPECT_EQ(column(stays, QStringLiteral("manuscript")).toInt(), 1);
}

// The collections controller knows its partner through an interface, so the cast must succeed
// before anything can be filed or deleted by that route.
TEST_F(Filing, TheCollectionsControllerFilesThroughThePublicationsController)
{
    const auto work = publication();
    const auto manual = stored(QStringLiteral("Copied"));
    const auto editor = std::dynamic_pointer_cast<ZRCollectionMembersEditor>(collections->publicationsController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->addPublicationToCollection(work, manual));
    EXPECT_EQ(filedIn(work), (QSet<QString>{manual->uuid()}));
    // Deleting through the interface has to do the full job: the publication's row goes and so
    // does its item in the collection.
    EXPECT_TRUE(editor->deletePublication(work));
    EXPECT_FALSE(exists(work));
    EXPECT_TRUE(filedIn(work).isEmpty());
}

// Removal goes down through all levels below the parent, here child and grandchild, and leaves
// unrelated collections alone. It applies only to publications that are filed in the parent
// itself.
TEST_F(Filing, RemovingFromAParentRemovesFromEverySubcollectionItWasFiledIn)
{
    const auto parent = stored(QStringLiteral("Parent"));
    const auto child = stored(QStringLiteral("Child"), ZRCollectionTypeManual, parent);
    const auto grandchild = stored(QStringLiteral("Grandchild"), ZRCollectionTypeManual, child);
    const auto elsewhere = stored(QStringLiteral("Elsewhere"));
    // Confirms that the parent already knows its child, because the removal below depends on that
    // tree.
    ASSERT_EQ(uuidSet(parent->children()), (QSet<QString>{child->uuid()}));

    const auto everywhere = publication();
    for (const auto& collection : {parent, child, grandchild, elsewhere})
        controller->addPublication(everywhere, collection);
    // Filed in the child but not in the parent. Although it is passed to the same call, it must
    // keep its place in the child.
    const auto onlyBelow = publication();
    controller->addPublication(onlyBelow, child);

    controller->removePublications({everywhere, onlyBelow}, parent);
    EXPECT_EQ(filedIn(everywhere), (QSet<QString>{elsewhere->uuid()}));
    EXPECT_EQ(filedIn(onlyBelow), (QSet<QString>{child->uuid()}));
    EXPECT_TRUE(controller->publicationsForCollection(grandchild).isEmpty());
}

// Two notices surround each deletion. The announcement must arrive while the item's row can still
// be read, and the notification follows. Both are due for the child's item too, although only the
// parent is named in the call.
TEST_F(Filing, RemovingFromACollectionAnnouncesEachItemsDeletionBeforeAndAfterItsRow)
{
    const auto parent = stored(QStringLiteral("Watched"));
    const auto child = stored(QStringLiteral("Watched child"), ZRCollectionTypeManual, parent);
    const auto work = publication();
    const auto item = controller->addPublication(work, parent);
    const auto childItem = controller->addPublication(work, child);
    ASSERT_TRUE(item && childItem);

    // Per item: whether its row was still filed when each notice came.
    struct Heard {
        // The lists keep repeats, so their sizes reveal an item announced twice. The set only
        // answers whether the row was there.
        QStringList willDelete;
        QStringList didDelete;
        QSet<QString> filedAtAnnouncement;
    } heard;
    auto& center = ZRNotificationCenter::defaultCenter();
    const auto will = center.addObserver(&heard,
        zr::announcementNameForModelType(ZRModelTypeCollectionItem, QStringLiteral("delete")), {},
        [&](const ZRNotification& notification) {
            const auto deleted = std::dynamic_pointer_cast<ZRCollectionItem>(zr::managedObject(notification));
            ASSERT_TRUE(deleted);
            heard.willDelete.append(deleted->uuid());
            // filedIn() asks the store at the moment of the announcement. If the row had been
            // deleted first, the item would be missing from the set compared at the end.
            if (filedIn(work).contains(deleted->collection()))
                heard.filedAtAnnouncement.insert(deleted->uuid());
        });
    const auto did = center.addObserver(&heard,
        zr::notificationNameForModelType(ZRModelTypeCollectionItem, QStringLiteral("delete")), {},
        [&](const ZRNotification& notification) {
            const auto deleted = zr::managedObject(notification);
            ASSERT_TRUE(deleted);
            heard.didDelete.append(deleted->uuid());
        });

    EXPECT_TRUE(controller->removePublicationFromCollection(work, parent));
    // Runs the main loop until both notifications have come in, since they need not have been
    // delivered when the removal returns.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return heard.didDelete.size() >= 2; }));
    center.removeObserver(will);
    center.removeObserver(did);

    const QStringList both{item->uuid(), childItem->uuid()};
    EXPECT_EQ(
        QSet<QString>(heard.willDelete.cbegin(), heard.willDelete.cend()), QSet<QString>(both.cbegin(), both.cend()));
    EXPECT_EQ(heard.willDelete.size(), 2) << "each item is announced once";
    EXPECT_EQ(
        QSet<QString>(heard.didDelete.cbegin(), heard.didDelete.cend()), QSet<QString>(both.cbegin(), both.cend()));
    EXPECT_EQ(heard.didDelete.size(), 2);
    EXPECT_EQ(heard.filedAtAnnouncement, QSet<QString>(both.cbegin(), both.cend()))
        << "the announcement comes while the item is still filed";
    EXPECT_TRUE(filedIn(work).isEmpty());
}

// Decides what counts as filed. A publication that is only in a device collection is still
// unfiled, an archived one appears only when asked for, and a trashed loose one never appears.
TEST_F(Filing, FiledAndUnfiledCountOnlyUserCollections)
{
    const auto manual = stored(QStringLiteral("Mine"));
    const auto device = stored(QStringLiteral("Tablet"), ZRCollectionTypeDevice);
    const auto filed = publication();
    const auto twice = publication();
    const auto inDeviceOnly = publication();
    const auto loose = publication();
    const auto archivedLoose = publication({{QStringLiteral("read_status"), 3}});
    const auto trashedLoose = publication({{QStringLiteral("marked_deleted"), 1}});
    const auto archivedFiled = publication({{QStringLiteral("read_status"), 3}});
    controller->addPublication(filed, manual);
    controller->addPublications({twice, archivedFiled}, manual);
    controller->addPublication(twice, stored(QStringLiteral("Second")));
    controller->addPublication(inDeviceOnly, device);

    // Keeps repeated uuids, which a set would hide, and sorts them because the queries are not
    // checked for order.
    const auto rows = [&](const QString& sql) {
        QStringList uuids = uuidsOf(controller->objectsForSQL(sql));
        uuids.sort();
        return uuids;
    };
    const auto sorted = [](QStringList uuids) {
        uuids.sort();
        return uuids;
    };
    // The query gives one row per item and not per publication: twice is filed in two manual
    // collections and so comes back two times.
    EXPECT_EQ(rows(ZRPublicationsController::filedPublicationsQueryIncludingArchive(false)),
        sorted({filed->uuid(), twice->uuid(), twice->uuid()}));
    EXPECT_EQ(rows(ZRPublicationsController::filedPublicationsQueryIncludingArchive(true)),
        sorted({filed->uuid(), twice->uuid(), twice->uuid(), archivedFiled->uuid()}));
    EXPECT_EQ(rows(ZRPublicationsController::unfiledPublicationsQueryIncludingArchive(true)),
        sorted({inDeviceOnly->uuid(), loose->uuid(), archivedLoose->uuid()}));
    // Without the archive, archivedLoose drops out of the three rows above and two remain.
    EXPECT_EQ(uuidSet(controller->unfiledPublications()), (QSet<QString>{inDeviceOnly->uuid(), loose->uuid()}));
}

// Only the plain publication and the chapter are expected. The others are created without keeping
// a pointer, because they matter only by being absent.
TEST_F(Filing, SyncableLeavesOutBookManuscriptsArchivedAndTrashed)
{
    const auto kept = publication();
    const auto chapter = publication({}, -1000);
    publication({}, 40);
    publication({{QStringLiteral("read_status"), 3}});
    publication({{QStringLiteral("marked_deleted"), 1}});
    // A container is left out as well, although the test's name does not mention it.
    container(-100);
    EXPECT_EQ(uuidSet(controller->syncablePublications()), (QSet<QString>{kept->uuid(), chapter->uuid()}));
}

// Handling an add notice must be repeatable. The item was already counted when it was filed, so
// two further notices for it may not lengthen the collection's list.
TEST_F(Filing, ARepeatedAddNoticeChangesNoList)
{
    const auto work = publication();
    const auto manual = stored(QStringLiteral("Once"));
    const auto item = controller->addPublication(work, manual);
    ASSERT_TRUE(item);
    ASSERT_EQ(manual->publications().size(), 1);
    // Delivered at once: the test runs on the main thread.
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), item);
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), item);
    // The same count is checked in three places: the collection object's own list, the stored
    // filing, and the list the controller fetches.
    EXPECT_EQ(manual->publications().size(), 1);
    EXPECT_EQ(filedIn(work).size(), 1);
    EXPECT_EQ(controller->publicationsForCollection(manual).size(), 1);
}

// Covers loading sort keys for many publications at once. An optional without a value means that
// nothing was loaded, while one holding an empty text means that nobody has that role.
TEST_F(Filing, FirstPeopleBecomeTheCachedSortKeysOfTheirRole)
{
    const auto withAuthor = publication();
    const auto withEditorOnly = publication();
    const auto nobody = publication();
    controller->addAuthor(author(QStringLiteral("Zoe Zeller")), 0, withAuthor);
    controller->addAuthor(author(QStringLiteral("Abe Abbot")), 0, withAuthor);
    controller->addAuthor(author(QStringLiteral("Ed Editor")), 1, withEditorOnly);
    // Adding authors may have filled caches already. They are cleared so that any key found later
    // comes from the bulk load.
    for (const auto& work : {withAuthor, withEditorOnly, nobody})
        work->clearCaches();

    {
        // With the last author as the key, each publication computes its own.
        zr::test::publication::DisplayLibrary display;
        // The inner block limits the life of display, so the load after it no longer runs under
        // this setting.
        display.set(QStringLiteral("author_number"), 2);
        controller->loadAuthorSortStringsOfType(0);
        EXPECT_FALSE(withAuthor->cachedPeopleSortKey(0));
        EXPECT_FALSE(nobody->cachedPeopleSortKey(0));
    }
    controller->loadAuthorSortStringsOfType(0);
    // The expected key is read from the publication's own first author, so the test does not
    // depend on how a name is written out.
    const auto firstName = withAuthor->authorArrayForType(0).value(0).author;
    ASSERT_TRUE(firstName);
    EXPECT_EQ(withAuthor->cachedPeopleSortKey(0), std::optional<QString>(firstName->name_string()));
    // An editor does not stand in for a missing author: the key for role 0 is loaded but empty.
    EXPECT_EQ(withEditorOnly->cachedPeopleSortKey(0), std::optional<QString>(QStringLiteral("")));
    EXPECT_EQ(nobody->cachedPeopleSortKey(0), std::optional<QString>(QStringLiteral("")));
    // Loading role 0 leaves role 1 untouched, so the editor's key is still missing until the next
    // call.
    EXPECT_FALSE(withEditorOnly->cachedPeopleSortKey(1));

    controller->loadAuthorSortStringsOfType(1);
    EXPECT_TRUE(withEditorOnly->cachedPeopleSortKey(1).value_or(QString()).contains(QStringLiteral("Editor")));
}

} // namespace
} // namespace zr::test::publications

namespace zr::test::publications {
namespace {

class CollectionNames : public MembershipLibrary { };

// The text names the collection the work is filed in and also its parent: filing in Thesis gives
// Thesis and Projects. Mine is of another kind and is not named.
TEST_F(CollectionNames, APublicationsCollectionStringNamesItsManualCollections)
{
    const auto projects = stored(QStringLiteral("Projects"));
    const auto thesis = stored(QStringLiteral("Thesis"), ZRCollectionTypeManual, projects);
    const auto mine = stored(QStringLiteral("Mine"), ZRCollectionTypeMyPublications);
    const auto work = publication();
    controller->addPublication(work, thesis);
    controller->addPublication(work, mine);
    // Drops the text kept so far, so that the next call has to build it from the present filings.
    work->clearCollectionString();

    // The order of the names is left open by comparing sets. Collection names containing a comma
    // and a space would break this split.
    const QStringList names = work->collectionString().split(QStringLiteral(", "));
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()),
        (QSet<QString>{QStringLiteral("Thesis"), QStringLiteral("Projects")}));
    // Joining the parts again gives back the exact text, which must match what was stored on the
    // record.
    EXPECT_EQ(work->extensiblePropertyForKey(QStringLiteral("column_collection_string")).toString(),
        names.join(QStringLiteral(", ")))
        << "kept with the record";

    const auto unfiled = publication();
    unfiled->clearCollectionString();
    // QString treats null and empty as equal, so either passes for a publication that is filed
    // nowhere.
    EXPECT_EQ(unfiled->collectionString(), QString());
}

} // namespace
} // namespace zr::test::publications
