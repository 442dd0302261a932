// The tag, author and source dividers on a real library: their row lists with
// filters and order, the children made on request and their names, and the
// reactions to added and deleted records.

#include "tests/model/collections/BuiltInCollectionsFixture.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"

using namespace zr::test::collections;
using zr::test::runMainLoopUntil;

namespace {

// Gives one entry per row, in row order, so comparing the result checks the rows, their number and
// their order together. A row without the key adds an empty string instead of being skipped.
QStringList column(const QList<QVariantMap>& rows, const char* key)
{
    QStringList values;
    for (const QVariantMap& row : rows)
        values.append(row.value(QLatin1String(key)).toString());
    return values;
}

TEST_F(BuiltInCollectionsFixture, TheAuthorsListIsFilteredByEveryWordAndLeavesTheUserOut)
{
    // The rows go in out of order, with a3 before a2 although both have the same name, so the
    // order expected below cannot come from insertion. The row marked is_me is named "Curie,
    // Myself" and would match the filter "Curie" if the user were not left out.
    ASSERT_TRUE(rows("INSERT INTO Author (uuid, name_string, initial, is_me, standard_name) VALUES (?, ?, ?, ?, ?)",
        {{"a3", "Curie, Marie", "C", 0, "Marie Curie"}, {"a1", "Curie, Pierre", "C", 0, "Pierre Curie"},
            {"a2", "Curie, Marie", "C", 0, "Marie Curie"}, {"a4", "Bohr, Niels", "B", 0, "Niels Bohr"},
            {"a5", "O'Brien \"Ted\"; DROP TABLE Author; --", "O", 0, "Ted"}, {"me", "Curie, Myself", "C", 1, "Me"}}));
    const auto divider = builtIn<ZRAuthorsDividerCollection>(ZRCollectionTypeAuthorsDivider);
    struct Case {
        QString filter;
        QStringList uuids;
    };
    // "Curie Marie" is a run of text in neither "Curie, Marie" nor "Marie Curie", so it finds a2
    // and a3 only if each word is looked for by itself. The lower-case case shows that case is
    // ignored, and the one with quotes that such characters are matched as plain text.
    const Case cases[] = {
        {"", {"a4", "a2", "a3", "a1", "a5"}},
        {"Curie", {"a2", "a3", "a1"}},
        {"Curie Marie", {"a2", "a3"}},
        {"marie curie", {"a2", "a3"}},
        {"O'Brien \"Ted\"; DROP", {"a5"}},
        {"Nobody", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.filter.toStdString());
        divider->setFilterString(test.filter);
        // Cleared after the filter is set, so the rows compared are read under this filter and are
        // not left from the case before.
        divider->clearChildrenCache();
        EXPECT_EQ(column(divider->rowDictionaries(), "uuid"), test.uuids);
    }
    // Six rows are still there, the user's included: the SQL inside the filter text was never run
    // as a statement.
    EXPECT_EQ(store->executeQuery("SELECT COUNT(*) AS n FROM Author")->first().value("n").toInt(), 6);

    // Children are made on request and kept; a uuid without an author gives
    // an anonymous collection that is not kept.
    const auto curie = divider->authorCollectionForAuthorWithUUID("a1");
    ASSERT_TRUE(curie && curie->author());
    EXPECT_EQ(curie->name(), "Pierre Curie");
    EXPECT_EQ(divider->authorCollectionForAuthorWithUUID("a1"), curie);
    const auto nobody = divider->authorCollectionForAuthorWithUUID("missing");
    EXPECT_EQ(nobody->name(), "Anonymous");
    // The first anonymous collection is still held here, so a different pointer really means a
    // second object and not a reused address.
    EXPECT_NE(divider->authorCollectionForAuthorWithUUID("missing"), nobody);
    divider->setFilterString({});
    divider->clearChildrenCache();
    // The lookup works on rows already read and does not read them itself: after the cache is
    // cleared it has no value, and once rowDictionaries has run it finds the author again.
    EXPECT_FALSE(divider->authorDictionaryForAuthor(*curie->author()).has_value());
    divider->rowDictionaries();
    EXPECT_EQ(divider->authorDictionaryForAuthor(*curie->author())->value("initial"), "C");

    // The user's own publications are those of the author marked as the user.
    const auto mine = builtIn<ZRMyPublicationsCollection>(ZRCollectionTypeMyPublicationsVirtual);
    ASSERT_TRUE(mine->author());
    EXPECT_EQ(mine->author()->uuid(), "me");
    // The name is fixed. It does not come from the author, whose standard name is "Me".
    EXPECT_EQ(mine->name(), "My Publications");
}

TEST_F(BuiltInCollectionsFixture, TheSourcesListFollowsItsModeAndBoundFilter)
{
    // The journals are -100, c1 is -200 and w1 is -300, while the chapter ch1 points to its book
    // b1 through "bundle". b1 (type 0) and p1 (type 400) are there to be left out of the uuid
    // lists.
    addPublications({{{"uuid", "j1"}, {"type", -100}, {"canonical_title", "nature"}, {"abbreviation", "Nat"},
                         {"initial", "N"}},
        {{"uuid", "j2"}, {"type", -100}, {"canonical_title", "cell"}, {"initial", "C"}, {"title", "Cell"}},
        {{"uuid", "c1"}, {"type", -200}, {"canonical_title", "proceedings of x"}, {"abbreviation", ""},
            {"initial", "P"}, {"title", "Proceedings of X"}},
        {{"uuid", "w1"}, {"type", -300}, {"canonical_title", "a web site 100%"}, {"initial", "A"}},
        {{"uuid", "b1"}, {"type", 0}, {"canonical_title", "book"}, {"initial", "B"}},
        {{"uuid", "ch1"}, {"type", -1000}, {"bundle", "b1"}, {"canonical_title", "chapter"}, {"initial", "C"}},
        {{"uuid", "p1"}, {"type", 400}, {"canonical_title", "nature paper"}, {"initial", "N"}}});
    const auto divider = builtIn<ZRSourcesDividerCollection>(ZRCollectionTypeSourcesDivider);
    struct Case {
        qint64 mode;
        QString filter;
        const char* key;
        QStringList values;
    };
    // Mode 0 lists the rows with a negative type by canonical title: "a web site 100%", "cell",
    // "chapter", "nature", "proceedings of x". Mode 2 gives the book that the chapter belongs to,
    // read from "bundle". The filter "nat" finds j1 and not p1, although "nature paper" begins
    // with it too.
    const Case cases[] = {
        {0, "", "uuid", {"w1", "j2", "ch1", "j1", "c1"}},
        {1, "", "uuid", {"j2", "j1"}},
        {3, "", "uuid", {"c1"}},
        {4, "", "uuid", {"w1"}},
        {2, "", "bundle", {"b1"}},
        {0, "nat", "uuid", {"j1"}},
        {0, "proceedings", "uuid", {"c1"}},
        {0, "\"; DROP TABLE Publication; --", "uuid", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mode);
        divider->setSourcesMode(test.mode);
        divider->setFilterString(test.filter);
        divider->clearChildrenCache();
        EXPECT_EQ(column(divider->rowDictionaries(), test.key), test.values);
    }
    // In mode 2 the rows carry "bundle": the book is not found by uuid.
    const auto book = store->controllerOfClass("ZRPublicationsController")->objectWithUUID("b1");
    ASSERT_TRUE(book);
    EXPECT_FALSE(divider->sourceDictionaryForPublication(*book).has_value());

    // Names: the abbreviation, else the title; an empty abbreviation is untitled.
    EXPECT_EQ(divider->sourceCollectionForSourceWithUUID("j1")->name(), "Nat");
    EXPECT_EQ(divider->sourceCollectionForSourceWithUUID("j2")->name(), "Cell");
    // c1 has a title, but its abbreviation is stored as an empty string and wins over it. j2 has
    // no abbreviation at all, and so falls back to "Cell".
    EXPECT_EQ(divider->sourceCollectionForSourceWithUUID("c1")->name(), "Untitled");
    EXPECT_EQ(divider->sourceCollectionForSourceWithUUID("nothing")->name(), "Untitled");
    // The child is kept after the first request, so both calls give the same object.
    EXPECT_EQ(divider->sourceCollectionForSourceWithUUID("j1"), divider->sourceCollectionForSourceWithUUID("j1"));
}

TEST_F(BuiltInCollectionsFixture, TheTagListFollowsAddedAndDeletedTags)
{
    // k3 has an empty name, shown as "Unnamed", and the canonical name "zzz", which puts it last.
    ASSERT_TRUE(rows("INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES (?, ?, ?, 99)",
        {{"k1", "Biology", "biology"}, {"k2", "Chemistry", "chemistry"}, {"k3", "", "zzz"}}));
    ASSERT_TRUE(rows("INSERT INTO KeywordItem (uuid, type, keyword_id, object_id) VALUES (?, 99, ?, 'p')",
        {{"i1", "k1"}, {"i2", "k2"}, {"i3", "k3"}}));
    const auto divider = builtIn<ZRTagDividerCollection>(ZRCollectionTypeTagDivider);
    // The concrete type is needed for its lookups counter, compared further down before and after
    // a deletion.
    const auto keywords = std::dynamic_pointer_cast<LibraryKeywordsController>(
        store->controllerOfClass("ZRKeywordsController"));
    // Reads the list anew on each call, asking for the collection at each index, so it also makes
    // the children that are not there yet.
    const auto names = [&] {
        QStringList list;
        for (qsizetype index = 0; index < divider->numberOfTagCollections(); ++index)
            list.append(divider->tagCollectionAtIndex(index)->name());
        return list;
    };
    EXPECT_EQ(names(), (QStringList{"Biology", "Chemistry", "Unnamed"}));
    // Tag collections are reached by index or by tag; even after all three were handed out,
    // children() stays empty.
    EXPECT_TRUE(divider->children().isEmpty());
    divider->setFilterString("chem");
    EXPECT_EQ(names(), QStringList{"Chemistry"});
    divider->setFilterString({});
    // The filter has to be empty again before these two lines, or index 0 would be Chemistry.
    const auto biology = divider->tagCollectionAtIndex(0);
    const auto chemistry = divider->tagCollectionAtIndex(1);
    // Taken once the list is complete. The same number after the deletion shows that the divider
    // changed its list without asking the controller again.
    const int lookups = keywords->lookups;

    // A tag about to be deleted leaves the list and the cache, nothing else.
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // This only announces a deletion. The Keyword row of k2 stays in the table, which is why
    // Chemistry is back after the list is read again below.
    zr::postAnnouncementForDeletingManagedObject(center, chemistry->keyword());
    ASSERT_TRUE(runMainLoopUntil([&] { return divider->numberOfTagCollections() == 2; }));
    EXPECT_EQ(names(), (QStringList{"Biology", "Unnamed"}));
    // Biology is the same object as before, so the cache lost a single entry and was not rebuilt.
    EXPECT_EQ(divider->tagCollectionForTag(biology->keyword()), biology);
    EXPECT_NE(divider->tagCollectionForTag(chemistry->keyword()), chemistry);
    EXPECT_EQ(keywords->lookups, lookups);
    EXPECT_TRUE(divider->updatedResultsAvailable());

    // An added tag drops the whole list, which is read again.
    ASSERT_TRUE(rows("INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES (?, ?, ?, 99)",
        {{"k4", "Algebra", "algebra"}}));
    ASSERT_TRUE(rows("INSERT INTO KeywordItem (uuid, type, keyword_id, object_id) VALUES (?, 99, ?, 'p')", {{"i4", "k4"}}));
    // The rows must be in the table before this is posted, since the divider answers by reading
    // the list from the store.
    zr::postNotificationForAddingManagedObject(center, keywords->objectWithUUID("k4"));
    // Four are k1 to k4, with k2 counted because its row was never removed.
    ASSERT_TRUE(runMainLoopUntil([&] { return divider->numberOfTagCollections() == 4; }));
    EXPECT_EQ(names(), (QStringList{"Algebra", "Biology", "Chemistry", "Unnamed"}));
}

TEST_F(BuiltInCollectionsFixture, AddedAndDeletedRecordsFlagTheirDividers)
{
    addPublications({{{"uuid", "j1"}, {"type", -100}}, {{"uuid", "p1"}, {"type", 400}}});
    ASSERT_TRUE(rows("INSERT INTO Author (uuid, name_string, is_me) VALUES (?, ?, 0)", {{"a1", "Bohr"}}));
    const auto authors = builtIn<ZRAuthorsDividerCollection>(ZRCollectionTypeAuthorsDivider);
    const auto sources = builtIn<ZRSourcesDividerCollection>(ZRCollectionTypeSourcesDivider);
    const auto publications = store->controllerOfClass("ZRPublicationsController");
    const auto author = store->controllerOfClass("ZRAuthorsController")->objectWithUUID("a1");
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // Publications concern every built-in collection (their members may
    // change), authors only the authors divider.
    struct Case {
        const char* name;
        std::function<void()> post;
        std::shared_ptr<ZRCollection> flagged;
        std::shared_ptr<ZRCollection> untouched;
    };
    const Case cases[] = {
        {"added author", [&] { zr::postNotificationForAddingManagedObject(center, author); }, authors, sources},
        {"deleted author", [&] { zr::postAnnouncementForDeletingManagedObject(center, author); }, authors, sources},
        {"added journal", [&] { zr::postNotificationForAddingManagedObject(center, publications->objectWithUUID("j1")); },
            sources, nullptr},
        {"imported journal",
            [&] { zr::postNotificationForImportingManagedObject(center, publications->objectWithUUID("j1")); }, sources,
            nullptr},
        {"deleted journal",
            [&] { zr::postAnnouncementForDeletingManagedObject(center, publications->objectWithUUID("j1")); }, sources,
            nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Both flags are lowered before each post; one left up by an earlier case would end the
        // wait at once and prove nothing.
        authors->setUpdatedResultsAvailable(false);
        sources->setUpdatedResultsAvailable(false);
        test.post();
        EXPECT_TRUE(runMainLoopUntil([&] { return test.flagged->updatedResultsAvailable(); }));
        if (test.untouched) {
            // There is no condition to wait for when nothing should happen, so the loop runs for
            // 50 ms to let a wrong flag show itself.
            zr::test::runMainLoopFor(std::chrono::milliseconds(50));
            EXPECT_FALSE(test.untouched->updatedResultsAvailable());
        }
    }
}

} // namespace
