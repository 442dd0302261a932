/*
 * Checks the "Add to Collection" and "Show In Collection" menus against real library and online
 * stores. Each test files publications in collections, builds a menu and compares it with a
 * one-line text made by outline(), so order, nesting, check marks and separators are tested
 * together. Chooser stands in for the menus' target and records which collection an item named
 * when triggered. Collection members are remembered between menus, so the online tests run the
 * main loop until a change has arrived before they build the next menu.
 */
#include "ZRFoundation/controls/menus/ZRCollectionMenus.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controls/menus/ZRMenuItem.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>

using zr::test::u;

namespace {

using CollectionMenus = zr::test::menus::OpenLibraryStores;

// The menu as one line: items by title ("*" checked, "-" a separator,
// "(off)" disabled), each submenu in brackets.
QString outline(const QMenu& menu)
{
    // Recurses into submenus, so a checked parent with a checked child reads "Thesis*[Chapter*]".
    // Titles are taken as stored, with an ampersand still doubled.
    QStringList items;
    for (QAction* item : menu.actions()) {
        // Has to come first: a separator is written as a bare "-" whatever its text or state.
        if (item->isSeparator()) {
            items << u("-");
            continue;
        }
        QString text = item->text();
        if (item->isChecked())
            text += u("*");
        if (!item->isEnabled())
            text += u("(off)");
        if (item->menu())
            text += u("[") + outline(*item->menu()) + u("]");
        items << text;
    }
    return items.join(u(", "));
}

// Looks at the direct items only, so a nested item is reached by calling this again on each
// submenu. The title must equal the stored text; null when there is none.
QAction* itemTitled(const QMenu& menu, const QString& title)
{
    for (QAction* item : menu.actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

// A signed-in account with nothing to fetch: the reading list then lists
// what the non-resident store files in it.
class SignedInAccount : public ZRTomelyOnlineAPI {
public:
    bool loggedIn() const override { return true; }
    // The callback is never run, so no subscription arrives from the account.
    void subscriptionsWithCallback(const SubscriptionsCallback&) override { }
    void createCollectionWithName(const QString&, const CreateCallback&) override { }
    void addObservedCollection(const std::shared_ptr<ZRCollection>&) override { }
};

// The menu code refers to its target's methods by name, which is why they are Q_INVOKABLE with the
// item as argument. Both write the item's data, a collection's uuid, to the same list in the order
// of the calls.
class Chooser : public QObject {
    Q_OBJECT
public:
    QStringList added;
    Q_INVOKABLE void addPublicationToCollection(QAction* sender) { added << sender->data().toString(); }
    Q_INVOKABLE void showPublicationInCollection(QAction* sender) { added << sender->data().toString(); }
};

} // namespace

TEST_F(CollectionMenus, AddMenuFollowsTheManualTreeAndChecksTheCollectionsOfOnePublication)
{
    const auto thesis = collection(u("Thesis"), ZRCollectionTypeManual);
    const auto chapter1 = collection(u("Chapter 1"), ZRCollectionTypeManual, thesis);
    const auto draft = collection(u("Draft"), ZRCollectionTypeManual, chapter1);
    // A smart collection below a manual one, to show that the filter holds inside the tree and not
    // only at the top level.
    collection(u("Recent"), ZRCollectionTypeSmart, thesis);
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    collection(u("Auto"), ZRCollectionTypeSmart);
    collection(u("Search"), ZRCollectionTypeSearchCollection);
    const auto one = paper(u("One"));
    const auto two = paper(u("Two"));
    // Filed in the innermost collection only; the marks on Chapter 1 and Thesis in the first
    // outline come from there. Reading is listed before Thesis although it was made later.
    ASSERT_TRUE(publications->addPublication(one, draft));
    ASSERT_TRUE(publications->addPublication(one, reading));

    Chooser chooser;
    // Smart collections and saved searches never appear; a parent holds what
    // its subcollections hold.
    const auto forOne = zr::menus::addToCollectionMenuForPublications({one}, &chooser);
    EXPECT_EQ(forOne->title(), u("Add to Collection"));
    EXPECT_EQ(outline(*forOne), u("Reading*, Thesis*[Chapter 1*[Draft*]]"));
    // Publication "two" is in no collection, so adding it to the selection removes the marks that
    // "one" had alone.
    const auto forTwo = zr::menus::addToCollectionMenuForPublications({one, two}, &chooser);
    EXPECT_EQ(outline(*forTwo), u("Reading, Thesis[Chapter 1[Draft]]"));
    const auto forOther = zr::menus::addToCollectionMenuForPublications({two}, &chooser);
    EXPECT_EQ(outline(*forOther), u("Reading, Thesis[Chapter 1[Draft]]"));
    // Asks for the level below Reading, which has no subcollections, so the menu comes back empty.
    // The result is a bare pointer that the test deletes itself.
    const auto alone = zr::menus::addToCollectionSubmenuForPublications({one}, reading, nullptr, &chooser);
    EXPECT_EQ(alone->title(), u("Add to Collection Submenu"));
    EXPECT_TRUE(alone->actions().isEmpty());
    delete alone;

    // Each item names its collection and calls the target with itself.
    QAction* item = itemTitled(*forTwo, u("Reading"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data().toString(), reading->uuid());
    EXPECT_EQ(zr::menus::actionOf(item), QByteArray("addPublicationToCollection"));
    EXPECT_EQ(zr::menus::targetOf(item), &chooser);
    EXPECT_TRUE(item->shortcut().isEmpty());
    EXPECT_FALSE(item->icon().isNull());
    item->trigger();
    // Walks Thesis, Chapter 1, Draft to show that an item two submenus deep calls the same target.
    // The list is compared right after, so the calls must have been made during trigger().
    itemTitled(*itemTitled(*itemTitled(*forTwo, u("Thesis"))->menu(), u("Chapter 1"))->menu(), u("Draft"))->trigger();
    EXPECT_EQ(chooser.added, QStringList({reading->uuid(), draft->uuid()}));
}

// Opening the menu again reads no collection's members anew while nothing
// changed; filing a publication drops what its collection (and the parents
// holding it) remembered, and the next menu shows the change.
TEST_F(CollectionMenus, AddMenuReadsMembersOnceUntilAMemberChanges)
{
    const auto thesis = collection(u("Thesis"), ZRCollectionTypeManual);
    const auto chapter = collection(u("Chapter"), ZRCollectionTypeManual, thesis);
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    const auto one = paper(u("One"));
    ASSERT_TRUE(publications->addPublication(one, reading));

    // Counts the traced statements that mention CollectionItem, which is taken as the sign that
    // members were read.
    const auto memberReads = [](const zr::test::storage::StatementTrace& trace) {
        const QStringList statements = trace.statements();
        return std::count_if(statements.cbegin(), statements.cend(),
            [](const QString& statement) { return statement.contains(QLatin1String("CollectionItem")); });
    };
    // The first menu fills the memory; only the second one, built under a trace, has to do without
    // reads.
    EXPECT_EQ(outline(*zr::menus::addToCollectionMenuForPublications({one}, nullptr)),
        u("Reading*, Thesis[Chapter]"));
    {
        zr::test::storage::StatementTrace trace(library->db());
        EXPECT_EQ(outline(*zr::menus::addToCollectionMenuForPublications({one}, nullptr)),
            u("Reading*, Thesis[Chapter]"));
        EXPECT_EQ(memberReads(trace), 0) << trace.statements().join(u("\n")).toStdString();
    }

    ASSERT_TRUE(publications->addPublication(one, chapter));
    // Started after the filing, so the statements run by addPublication() itself are not counted.
    zr::test::storage::StatementTrace trace(library->db());
    // Thesis gains a mark although only Chapter was filed into, so the parent's remembered members
    // must be dropped as well.
    EXPECT_EQ(outline(*zr::menus::addToCollectionMenuForPublications({one}, nullptr)),
        u("Reading*, Thesis*[Chapter*]"));
    // Also shows that memberReads() can see a read at all; without this the zero above would prove
    // little.
    EXPECT_GT(memberReads(trace), 0);
}

TEST_F(CollectionMenus, MessageItemsStandInForEmptyMenus)
{
    struct Case {
        bool publication;
        const char* collection; // made before the case, under the divider
        const char* add;
        const char* show;
    };
    // The cases share one library and build on each other, so their order matters: the second
    // finds no collection, the third only the smart "Auto", and the fourth "Auto" together with
    // the manual "Only". The message changes only once a manual collection exists.
    const Case cases[] = {
        {false, nullptr, "No Publication Selected(off)", "No Publication Selected(off)"},
        {true, nullptr, "No collections available(off)", "Not present in any collection(off)"},
        {true, "Auto", "No collections available(off)", "Not present in any collection(off)"},
        {true, "Only", "Only", "Not present in any collection(off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.add);
        if (c.collection)
            collection(u(c.collection), u(c.collection) == u("Auto") ? ZRCollectionTypeSmart : ZRCollectionTypeManual);
        // Each case with a publication makes a new one that is never filed, so the show menu has
        // only its message to offer.
        const auto publication = c.publication ? paper(u("Lonely")) : nullptr;
        // No publication is passed as an empty list here, not as a list holding a null pointer;
        // the show menu below takes the null itself.
        const auto add = zr::menus::addToCollectionMenuForPublications(
            publication ? zr::menus::PublicationList {publication} : zr::menus::PublicationList {}, nullptr);
        EXPECT_EQ(outline(*add), u(c.add));
        const auto show = zr::menus::showInCollectionMenuForPublication(publication, nullptr);
        EXPECT_EQ(show->title(), u("Show In Collection"));
        EXPECT_EQ(outline(*show), u(c.show));
    }
}

TEST_F(CollectionMenus, ShowMenuListsTheReadingListThenLocalThenSharedCollections)
{
    const auto methods = collection(u("Methods"), ZRCollectionTypeManual);
    const auto review = collection(u("Review"), ZRCollectionTypeManual);
    collection(u("Auto"), ZRCollectionTypeSmart);
    // The DOI is what ties this paper to the online copies made below, which carry the same one.
    const auto work = paper(u("Work"), u("10.1000/work"));
    ASSERT_TRUE(publications->addPublication(work, methods));
    ASSERT_TRUE(publications->addPublication(work, review));

    Chooser chooser;
    // The smart "Auto" is left out. This call also makes the menu code read the members that the
    // later filings have to renew.
    EXPECT_EQ(outline(*zr::menus::showInCollectionMenuForPublication(work, &chooser)), u("Methods, Review"));

    // An online copy in the reading list comes first, then a separator.
    ZRTomelyOnlineAPI::setSharedInstance(std::make_shared<SignedInAccount>());
    const auto readingList = onlineCollections->tomelyOnlineReadingListDividerCollection();
    ASSERT_TRUE(readingList);
    const auto copy = onlineCopy(u("10.1000/work"));
    ASSERT_TRUE(onlinePublications->addPublication(copy, readingList));
    // The store announces the new item on the main thread, which drops the
    // members the first menu read.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return readingList->containsPublication(*copy); }, std::chrono::seconds(10)));
    // Asked for the local paper, not for the copy: the reading list appears because the copy in it
    // has the same DOI.
    const auto menu = zr::menus::showInCollectionMenuForPublication(work, &chooser);
    EXPECT_EQ(outline(*menu), u("Reading List, -, Methods, Review"));
    QAction* first = menu->actions().first();
    EXPECT_EQ(first->data().toString(), readingList->uuid());
    EXPECT_EQ(zr::menus::actionOf(first), QByteArray("showPublicationInCollection"));

    // A second online copy filed first in a shared collection adds it after
    // one separator.
    const auto shared = onlineCollection(u("Lab Shared"), ZRCollectionTypeTomelyOnlineShared);
    // A second record with the same DOI, filed only in the shared collection, so the menu has to
    // gather collections from more than one online match.
    const auto sharedCopy = onlineCopy(u("10.1000/work"), u("online--shared-1"));
    ASSERT_TRUE(onlinePublications->addPublication(sharedCopy, shared));
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return shared->containsPublication(*sharedCopy); }, std::chrono::seconds(10)));
    EXPECT_EQ(outline(*zr::menus::showInCollectionMenuForPublication(work, &chooser)),
        u("Reading List, -, Methods, Review, -, Lab Shared"));

    // The online copy itself, with no local match beyond the library's own
    // record by DOI, shows the same local collections.
    EXPECT_EQ(outline(*zr::menus::showInCollectionMenuForPublication(copy, &chooser)),
        u("Reading List, -, Methods, Review, -, Lab Shared"));
    // An online record nothing in the library matches shows only what is online.
    const auto stranger = onlineCopy(u("10.1000/elsewhere"));
    ASSERT_TRUE(onlinePublications->addPublication(stranger, readingList));
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return readingList->containsPublication(*stranger); }, std::chrono::seconds(10)));
    // With a single group there is no separator, neither before nor after it.
    EXPECT_EQ(outline(*zr::menus::showInCollectionMenuForPublication(stranger, &chooser)), u("Reading List"));
}

TEST_F(CollectionMenus, AnImportedPublicationListsItsSourcesCollectionsAfterItsOwn)
{
    const auto mine = collection(u("Mine"), ZRCollectionTypeManual);
    const auto theirs = collection(u("Theirs"), ZRCollectionTypeManual);
    const auto source = paper(u("Source"));
    const auto imported = paper(u("Imported"));
    // The link runs one way, from the imported record to its source. The import therefore lists
    // both collections, its own first, while the source shows only "Theirs".
    imported->setImported_uuid(source->uuid());
    ASSERT_TRUE(imported->save());
    ASSERT_TRUE(publications->addPublication(imported, mine));
    ASSERT_TRUE(publications->addPublication(source, theirs));
    EXPECT_EQ(outline(*zr::menus::showInCollectionMenuForPublication(imported, nullptr)), u("Mine, Theirs"));
    EXPECT_EQ(outline(*zr::menus::showInCollectionMenuForPublication(source, nullptr)), u("Theirs"));
}

TEST_F(CollectionMenus, HostileCollectionNamesStayPlainInTheMenus)
{
    // In a QAction's text an ampersand marks a mnemonic and a tab starts the shortcut column, so a
    // raw name would change how the item is shown. Expected is a doubled ampersand and spaces for
    // the tab and the line break.
    const auto tricky = collection(u("R&D\tshortcut\nline"), ZRCollectionTypeManual);
    const auto huge = collection(QString(100000, QLatin1Char('w')), ZRCollectionTypeManual);
    const auto menu = zr::menus::addToCollectionMenuForPublications({paper(u("p"))}, nullptr);
    QStringList texts;
    for (QAction* item : menu->actions())
        texts << item->text();
    EXPECT_TRUE(texts.contains(u("R&&D shortcut line"))) << texts.join(u("|")).left(200).toStdString();
    // A shown title has at most 60 characters, and doubling could turn each into two, hence 120.
    // The name of 100000 characters has to be cut to fit.
    for (const QString& text : texts)
        EXPECT_LE(text.size(), 120);
}

#include "ZRCollectionMenusTest.moc"
