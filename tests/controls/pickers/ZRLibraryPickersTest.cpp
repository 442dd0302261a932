/*
 * Runs the shared collections, keywords and source pickers against open library stores, from typed
 * text and clicks through to stored relations and update notifications. A test creates its
 * records, opens a picker through a helper or the picker itself, acts with click or typeAndReturn,
 * then compares the shown rows with the records. Where announcements matter, an UpdateRecorder is
 * created after the records and before the action. The pickers outlive each test, so the fixture
 * resets them before the stores go away.
 */
#include "ZRFoundation/controls/pickers/ZRBundlePicker.h"
#include "ZRFoundation/controls/pickers/ZRCollectionsPicker.h"
#include "ZRFoundation/controls/pickers/ZRKeywordsPicker.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/controls/pickers/PickerTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

using zr::test::pickers::UpdateRecorder;

// Adds to the open stores a widget for the popovers to attach to, the library's keywords
// controller, and helpers that create records and work the pickers.
class LibraryPickers : public zr::test::menus::OpenLibraryStores {
protected:
    void SetUp() override
    {
        // The base has to open the stores first, since the keywords controller is looked up in the
        // library. If the assertion below fails, the test body is skipped but TearDown still runs.
        OpenLibraryStores::SetUp();
        anchor.resize(300, 30);
        anchor.show();
        keywords = controllerOf<ZRKeywordsController>(library, ZRKeywordsController::controllerClassName);
        ASSERT_TRUE(keywords);
    }
    void TearDown() override
    {
        // The pickers are shared between tests, so an open popover, typed text or held
        // publications would carry over into the next one. This happens before the base TearDown,
        // while the stores the publications come from are still open.
        for (ZRRelatedObjectsPicker* picker : {static_cast<ZRRelatedObjectsPicker*>(ZRCollectionsPicker::sharedCollectionsPicker()),
                 static_cast<ZRRelatedObjectsPicker*>(ZRKeywordsPicker::sharedKeywordsPicker()),
                 static_cast<ZRRelatedObjectsPicker*>(ZRBundlePicker::sharedBundlePicker())}) {
            picker->closePopover();
            picker->searchField()->clear();
            picker->setObjects({});
        }
        ZRCollectionsPicker::sharedCollectionsPicker()->setPersistentLibraryStoreCoordinator(nullptr);
        // A test may install a presenter that captures its own locals by reference. Those locals
        // are gone by now, so the presenter must not stay behind.
        ZRCollectionsPicker::sharedCollectionsPicker()->setErrorPresenter({});
        OpenLibraryStores::TearDown();
    }

    // Keeps the order of the titles; tests rely on it when they pick a publication by position, as
    // in chosen[1].
    ZRRelatableObjectList papers(const QStringList& titles)
    {
        ZRRelatableObjectList made;
        for (const QString& title : titles)
            made.append(paper(title));
        return made;
    }
    // Sets the library on the shared picker before opening it. The reference is to that one
    // picker, so a second call changes the picker an earlier caller holds.
    ZRCollectionsPicker& collectionsPicker(const ZRRelatableObjectList& publications)
    {
        ZRCollectionsPicker& picker = *ZRCollectionsPicker::sharedCollectionsPicker();
        picker.setPersistentLibraryStoreCoordinator(library);
        picker.pickManualCollectionsForPublications(publications, &anchor, ZRPopoverBelow, {}, {});
        return picker;
    }
    ZRKeywordsPicker& keywordsPicker(const ZRRelatableObjectList& publications)
    {
        ZRKeywordsPicker& picker = *ZRKeywordsPicker::sharedKeywordsPicker();
        picker.pickKeywordsForPublications(publications, &anchor, ZRPopoverBelow, {}, {});
        return picker;
    }
    // Creates the tag by adding its name to each carrier and then looks it up by name. With no
    // carriers nothing is created, so the lookup finds only a tag that already exists. EXPECT is
    // used because a gtest ASSERT cannot return from a function with a result; the caller gets
    // null after a failure.
    std::shared_ptr<ZRKeyword> tag(const QString& name, const ZRRelatableObjectList& carriers)
    {
        for (const auto& carrier : carriers)
            publications->addKeywordWithName(name, ZRKeywordsPicker::tagType, zr::pickers::publicationOf(carrier));
        auto found = keywords->tagsWithName(name);
        EXPECT_FALSE(found.isEmpty()) << name.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }
    // Makes and saves a publication that can serve as a source. The subtype can be changed to get
    // a source of another kind, and an empty abbreviation leaves that field unset.
    std::shared_ptr<ZRPublication> journal(const QString& title, const QString& abbreviation = {}, qint64 subtype = -100)
    {
        auto made = publications->newPublicationOfType(-100, subtype, false);
        made->setTitle(title);
        if (!abbreviation.isEmpty())
            made->setAbbreviation(abbreviation);
        EXPECT_TRUE(made->save());
        return made;
    }

    static QStringList rows(ZRRelatedObjectsPicker& picker) { return zr::test::pickers::shownRows(picker); }
    // Takes the bare row title, without the mark or indentation that rows() adds. The row is
    // selected first because the toggle is given only the outline view, not an index. A missing
    // title fails the test but returns only from this helper.
    static void click(ZRRelatedObjectsPicker& picker, const QString& title)
    {
        const QModelIndex index = zr::test::pickers::rowTitled(picker, title);
        ASSERT_TRUE(index.isValid()) << title.toStdString();
        zr::outline::selectItem(*picker.outlineView(), index);
        picker.toggleRelatedObject(picker.outlineView());
    }
    // Setting the text filters the list as typing would; the action for Return is then called
    // directly, with no key event.
    static void typeAndReturn(ZRRelatedObjectsPicker& picker, const QString& text)
    {
        picker.searchField()->setText(text);
        picker.makeAndAddNewRelatedObjects(picker.searchField());
    }
    // Lists direct children only, so a nested collection does not appear here.
    QStringList namesUnderDivider()
    {
        QStringList names;
        for (const auto& child : divider->children())
            names << child->name();
        return names;
    }

    QWidget anchor;
    std::shared_ptr<ZRKeywordsController> keywords;
};

// --- Collections

TEST_F(LibraryPickers, TypingShowsEachMatchingCollectionUnderItsExpandedAncestors)
{
    const auto lab = collection(u("Lab"), ZRCollectionTypeManual);
    collection(u("Biology"), ZRCollectionTypeManual, lab);
    collection(u("Chemistry"), ZRCollectionTypeManual, lab);
    const auto teaching = collection(u("Teaching"), ZRCollectionTypeManual);
    // Contains "bio" but is a smart collection, so it can match the search without being offered
    // as a row.
    collection(u("Recent biography"), ZRCollectionTypeSmart, teaching);
    collection(u("Auto"), ZRCollectionTypeSmart);
    collection(u("archive"), ZRCollectionTypeManual);
    ZRCollectionsPicker& picker = collectionsPicker(papers({u("One")}));
    // "archive" comes before "Lab", so the sort ignores case. "Teaching" carries no open or closed
    // suffix because its only child is smart and is not listed.
    EXPECT_EQ(rows(picker), (QStringList{u("-archive"), u("-Lab [closed]"), u("-Teaching")})) << "by name, manual only, collapsed";
    // The search drops "Chemistry" and "archive" and opens "Lab", which was closed, to bring its
    // matching child into view.
    picker.searchField()->setText(u("bio"));
    EXPECT_EQ(rows(picker), (QStringList{u("-Lab [open]"), u("  -Biology"), u("-Teaching")}))
        << "a smart descendant keeps its manual ancestor but does not show";
}

TEST_F(LibraryPickers, AClickPutsEveryPublicationInTheCollectionAndAnnouncesEachOnce)
{
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    const auto chosen = papers({u("One"), u("Two"), u("Three")});
    // One of three publications is already in the collection, which gives the row its mixed mark.
    publications->addPublication(zr::pickers::publicationOf(chosen[1]), reading);
    UpdateRecorder updates(ZRCollectionsPicker::updatedPropertyKeys());
    ZRCollectionsPicker& picker = collectionsPicker(chosen);
    ASSERT_EQ(rows(picker), QStringList{u("~Reading")});
    click(picker, u("Reading"));
    EXPECT_EQ(rows(picker), QStringList{u("+Reading")});
    for (const auto& each : chosen)
        EXPECT_TRUE(reading->containsPublication(*zr::pickers::publicationOf(each)));
    // "Two" is announced although it was already in the collection. The keywords picker differs:
    // it announces only the publications it changes.
    EXPECT_EQ(updates.delivered(), (QStringList{u("One"), u("Two"), u("Three")}));
    EXPECT_EQ(reading->numberOfPublications(), 3);
    // Now that all three are in, the same click takes all of them out. From a mixed row it added
    // instead.
    click(picker, u("Reading"));
    EXPECT_EQ(reading->numberOfPublications(), 0);
    EXPECT_EQ(rows(picker), QStringList{u("-Reading")});
}

TEST_F(LibraryPickers, ReturnOnANestedNameActsOnItsTopLevelAncestor)
{
    const auto lab = collection(u("Lab"), ZRCollectionTypeManual);
    const auto biology = collection(u("Biology"), ZRCollectionTypeManual, lab);
    const auto chosen = papers({u("One")});
    ZRCollectionsPicker& picker = collectionsPicker(chosen);
    // The capitals show that the match ignores case. The name belongs to the nested "Biology", yet
    // the publication goes into "Lab", the ancestor at the top level.
    typeAndReturn(picker, u("BIOLOGY"));
    EXPECT_TRUE(lab->containsPublication(*zr::pickers::publicationOf(chosen[0])));
    EXPECT_FALSE(biology->containsPublication(*zr::pickers::publicationOf(chosen[0])));
    EXPECT_EQ(namesUnderDivider(), QStringList{u("Lab")}) << "nothing new was made";
}

TEST_F(LibraryPickers, ReturnOnANewNameMakesATopLevelCollectionWithTheCleanedName)
{
    collection(u("Lab"), ZRCollectionTypeManual);
    const auto chosen = papers({u("One"), u("Two")});
    ZRCollectionsPicker& picker = collectionsPicker(chosen);
    // Outer white space is dropped and inner runs shrink to one space, so the collection is called
    // "Field Notes".
    typeAndReturn(picker, u("  Field   Notes\t"));
    QStringList names = namesUnderDivider();
    // Sorted because the order of the divider's children is not part of what is checked.
    names.sort();
    ASSERT_EQ(names, (QStringList{u("Field Notes"), u("Lab")}));
    std::shared_ptr<ZRCollection> made;
    for (const auto& child : divider->children())
        if (child->name() == u("Field Notes"))
            made = child;
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isManualCollection());
    EXPECT_EQ(made->numberOfPublications(), 2);
    EXPECT_EQ(picker.searchField()->text(), QString());
    EXPECT_TRUE(picker.isShowing());
}

TEST_F(LibraryPickers, ATopLevelNameClashHidesTheAddButtonANestedOneDoesNot)
{
    const auto thesis = collection(u("Thesis"), ZRCollectionTypeManual);
    collection(u("Drafts"), ZRCollectionTypeManual, thesis);
    collection(u("Auto"), ZRCollectionTypeSmart);
    ZRCollectionsPicker& picker = collectionsPicker(papers({u("One")}));
    struct Case {
        QString typed;
        bool addShown;
    };
    // Case and outer spaces do not make a name new. "auto" clashes with a smart collection even
    // though the picker does not list it, while "drafts" exists only below "Thesis" and may still
    // be added at the top level.
    for (const Case& c : QList<Case>{{u("thesis"), false}, {u(" Thesis "), false}, {u("auto"), false},
             {u("drafts"), true}, {u("Theses"), true}}) {
        picker.searchField()->setText(c.typed);
        EXPECT_EQ(picker.searchField()->isAddActionEnabled(), c.addShown) << c.typed.toStdString();
    }
}

TEST_F(LibraryPickers, OnlineCollectionsGoThroughTheClientAndItsErrorReachesTheUserOnTheMainThread)
{
    // Notes each request and then reports a failure, so the test can follow both the call to the
    // service and the way its error travels back. The remaining calls do nothing.
    class FailingClient : public ZRTomelyOnlineAPI {
    public:
        QStringList added;
        bool loggedIn() const override { return true; }
        void subscriptionsWithCallback(const SubscriptionsCallback&) override { }
        void createCollectionWithName(const QString&, const CreateCallback&) override { }
        void addObservedCollection(const std::shared_ptr<ZRCollection>&) override { }
        void addPublicationToCollection(const std::shared_ptr<ZRPublication>& publication,
            const std::shared_ptr<ZRCollection>& collection, const ErrorCallback& callback) override
        {
            added << publication->title() + u(" to ") + collection->name();
            // The callback runs on a worker thread, and the join means it has finished before this
            // method returns. The error has therefore already arrived when the test checks that
            // nothing was presented yet.
            std::thread([callback] { callback(ZRError(u("Online"), 500, u("The service failed."))); }).join();
        }
    };
    const auto client = std::make_shared<FailingClient>();
    // Installed before the collection is made and the picker opened, so both work with this
    // client.
    ZRTomelyOnlineAPI::setSharedInstance(client);
    const auto shared = onlineCollection(u("Shared group"), ZRCollectionTypeTomelyOnlineShared);
    ASSERT_TRUE(shared->tomelyOnline());
    ZRCollectionsPicker& picker = collectionsPicker(papers({u("One")}));
    QStringList presented;
    bool onMainThread = false;
    // Records the thread as well as the text, since the error starts on a worker thread and must
    // be shown on the main one.
    picker.setErrorPresenter([&](const ZRError& error) {
        presented << error.localizedDescription();
        onMainThread = QThread::currentThread() == qApp->thread();
    });
    picker.addRelatedObjects({shared});
    EXPECT_EQ(client->added, QStringList{u("One to Shared group")});
    EXPECT_TRUE(presented.isEmpty()) << "presented later, from the main loop";
    // Presenting waits for the main loop, so the loop is run until the error shows up, for at most
    // five seconds.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !presented.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(presented, QStringList{u("The service failed.")});
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(shared->numberOfPublications(), 0) << "nothing is stored locally for an online collection";
}

TEST_F(LibraryPickers, AnOnlineCopyIsInACollectionThatHoldsItsLibraryEquivalent)
{
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    collection(u("Other"), ZRCollectionTypeManual);
    const auto local = paper(u("Shared work"), u("10.1000/shared"));
    publications->addPublication(local, reading);
    // Has the same identifier as the local publication and is never added to a collection itself.
    // The "+" on "Reading" below can come only from that local equivalent.
    const auto copy = onlineCopy(u("10.1000/shared"));
    ASSERT_TRUE(copy->tomelyOnline());
    ZRCollectionsPicker& picker = collectionsPicker({copy});
    EXPECT_EQ(rows(picker), (QStringList{u("-Other"), u("+Reading")}));
}

// --- Keywords

TEST_F(LibraryPickers, AddingATagLinksOnlyThePublicationsWithoutItAndAnnouncesThose)
{
    const auto chosen = papers({u("One"), u("Two"), u("Three")});
    // Two of the three carry the tag, so the row starts out mixed and only "Three" is left to be
    // linked.
    const auto methods = tag(u("methods"), {chosen[0], chosen[1]});
    UpdateRecorder updates(ZRKeywordsPicker::updatedPropertyKeys());
    ZRKeywordsPicker& picker = keywordsPicker(chosen);
    ASSERT_EQ(rows(picker), QStringList{u("~methods")});
    click(picker, u("methods"));
    EXPECT_EQ(updates.delivered(), QStringList{u("Three")});
    // Exactly one tag each: "One" and "Two" must not get a second link to a tag they already had.
    for (const auto& each : chosen)
        EXPECT_EQ(keywords->tagsForPublication(zr::pickers::publicationOf(each)).size(), 1);
    EXPECT_EQ(rows(picker), QStringList{u("+methods")});
}

TEST_F(LibraryPickers, ReturnOnATagOnePublicationCarriesRemovesItFromAllAndAnnouncesThatOne)
{
    const auto chosen = papers({u("One"), u("Two"), u("Three")});
    tag(u("Review"), {chosen[2]});
    // Begins with the typed text, so it would be removed from "One" if Return acted on partial
    // matches.
    tag(u("Reviewed"), {chosen[0]});
    UpdateRecorder updates(ZRKeywordsPicker::updatedPropertyKeys());
    ZRKeywordsPicker& picker = keywordsPicker(chosen);
    // Return removes a tag as soon as one publication carries it, whereas a click on a mixed row
    // adds it to the rest. Only "Three" had the tag, so only "Three" is announced.
    typeAndReturn(picker, u("review"));
    EXPECT_EQ(updates.delivered(), QStringList{u("Three")});
    EXPECT_TRUE(keywords->tagsForPublication(zr::pickers::publicationOf(chosen[2])).isEmpty());
    EXPECT_EQ(keywords->tagsForPublication(zr::pickers::publicationOf(chosen[0])).size(), 1) << "Reviewed stays";
    EXPECT_TRUE(picker.isShowing());
}

TEST_F(LibraryPickers, ReturnOnANewTagMakesItFromTheCleanedNameAndTagsEveryPublication)
{
    const auto chosen = papers({u("One"), u("Two")});
    ZRKeywordsPicker& picker = keywordsPicker(chosen);
    typeAndReturn(picker, u("  field   work\t"));
    for (const auto& each : chosen) {
        const auto tags = keywords->tagsForPublication(zr::pickers::publicationOf(each));
        // Stops the test here on an empty list, because first() requires at least one element.
        ASSERT_EQ(tags.size(), 1);
        EXPECT_EQ(tags.first()->name(), u("field work"));
    }
    EXPECT_EQ(rows(picker), QStringList{u("+field work")});
}

TEST_F(LibraryPickers, ANameThatDiffersFromATagOnlyInCaseOrCanonicalFormHidesTheAddButton)
{
    const auto chosen = papers({u("One")});
    tag(u("Café"), chosen);
    ZRKeywordsPicker& picker = keywordsPicker(chosen);
    struct Case {
        QString typed;
        bool addShown;
    };
    // Lower case, a missing accent and full-width letters all count as the same name as "Café".
    // "cafeteria" is a different name that merely starts alike, so it can be added.
    for (const Case& c : QList<Case>{{u("café"), false}, {u("CAFE"), false}, {u("Ｃａｆé"), false},
             {u("cafeteria"), true}}) {
        picker.searchField()->setText(c.typed);
        EXPECT_EQ(picker.searchField()->isAddActionEnabled(), c.addShown) << c.typed.toStdString();
    }
}

TEST_F(LibraryPickers, WithoutPublicationsTheKeywordsListIsEmpty)
{
    // The library does hold a tag, so the empty list below comes from having no publications and
    // not from an empty store.
    tag(u("methods"), papers({u("One")}));
    ZRKeywordsPicker& picker = keywordsPicker({});
    EXPECT_TRUE(rows(picker).isEmpty());
    EXPECT_EQ(picker.currentKeywordsController(), ZRKeywordsController::sharedKeywordsController());
}

// --- Text that cleans to nothing

TEST_F(LibraryPickers, TextThatCleansToNothingShowsNoAddButtonAndReturnMakesNothing)
{
    const auto chosen = papers({u("One")});
    struct Case {
        const char* picker;
        QString typed;
    };
    // White space alone is nothing for every picker. A source name also loses digits and
    // punctuation, so "1999 & 2000!" has nothing left either.
    const QList<Case> cases{
        {"collections", u("   ")},
        {"collections", u("\t \n")},
        {"keywords", u("  \t ")},
        {"source", u("  ")},
        {"source", u("1999 & 2000!")},
    };
    for (const Case& c : cases) {
        ZRRelatedObjectsPicker* picker = nullptr;
        // Wrapped in QByteArray to compare the characters; == on two char pointers would compare
        // addresses.
        if (QByteArray(c.picker) == "collections")
            picker = &collectionsPicker(chosen);
        else if (QByteArray(c.picker) == "keywords")
            picker = &keywordsPicker(chosen);
        else {
            ZRBundlePicker::sharedBundlePicker()->pickBundleForPublications(chosen, std::nullopt, &anchor, ZRPopoverBelow, {});
            picker = ZRBundlePicker::sharedBundlePicker();
        }
        // Taken before any typing, so the checks below catch a new collection or publication from
        // either of the two actions.
        const QStringList before = namesUnderDivider();
        const qsizetype bundlesBefore = publications->allPublications().size();
        picker->searchField()->setText(c.typed);
        EXPECT_FALSE(picker->searchField()->isAddActionEnabled()) << c.picker << " " << c.typed.toStdString();
        // Return and the field's own add action are separate ways in, and both have to refuse the
        // text, even with the button hidden.
        picker->makeAndAddNewRelatedObjects(picker->searchField());
        picker->searchField()->addNewRelatableObjects();
        EXPECT_EQ(namesUnderDivider(), before) << c.picker;
        EXPECT_TRUE(keywords->tagsForPublication(zr::pickers::publicationOf(chosen[0])).isEmpty()) << c.picker;
        EXPECT_EQ(publications->allPublications().size(), bundlesBefore) << c.picker;
        // The next case may use the same shared picker and must start with it closed and its field
        // empty.
        picker->closePopover();
        picker->searchField()->clear();
    }
}

// --- Books and sources

TEST_F(LibraryPickers, TheRowTextOfAContainerAddsADifferentAbbreviation)
{
    struct Case {
        QString title;
        QString abbreviation;
        QString expected;
    };
    // An abbreviation is added in brackets only when it differs from the title, so "Cell" stays
    // "Cell". Without a title the text is empty, even when there is an abbreviation.
    for (const Case& c : QList<Case>{{u("Nature"), u("Nat."), u("Nature (Nat.)")}, {u("Cell"), u("Cell"), u("Cell")},
             {u("Science"), QString(), u("Science")}, {QString(), u("J."), u("")}}) {
        const auto made = journal(c.title, c.abbreviation);
        EXPECT_EQ(bundleDisplayTitle(*made), c.expected) << c.title.toStdString();
        // A null QString compares equal to an empty one, so the comparison above cannot tell them
        // apart. This asks for an empty string that is not null.
        EXPECT_FALSE(bundleDisplayTitle(*made).isNull());
    }
}

TEST_F(LibraryPickers, BookModeOffersOnlyBookLikePublications)
{
    const QList<qint64> bookLike{0, 1, 10, 20, 30, 40, 99, 999};
    for (qint64 subtype : bookLike) {
        auto book = publications->newPublicationOfType(0, subtype, false);
        book->setTitle(u("Book %1").arg(subtype));
        ASSERT_TRUE(book->save());
    }
    // This article and the journal below are there to be left out. The row count and the "Book "
    // prefix together show that only the books are offered.
    const auto chapter = paper(u("Article"));
    journal(u("Journal"));
    ZRBundlePicker& picker = *ZRBundlePicker::sharedBundlePicker();
    picker.pickBookForChapters({chapter}, &anchor, ZRPopoverBelow, {});
    EXPECT_EQ(picker.titleTextField()->text(), u("Book:"));
    QStringList offered = rows(picker);
    EXPECT_EQ(offered.size(), bookLike.size());
    for (const QString& row : offered)
        EXPECT_TRUE(row.startsWith(u("-Book "))) << row.toStdString();
}

TEST_F(LibraryPickers, AClickSetsTheSourceOnAllAndClosesUnlessAllHaveItThenItIsTakenAway)
{
    const auto nature = journal(u("Nature"), u("Nat."));
    journal(u("Cell"));
    const auto chosen = papers({u("One"), u("Two")});
    // Only "One" has the source at first. The row shows "+" all the same, because this picker has
    // no mixed mark.
    publications->addPublicationToBundle(zr::pickers::publicationOf(chosen[0]), nature);
    UpdateRecorder updates(ZRBundlePicker::updatedPropertyKeys());
    ZRBundlePicker& picker = *ZRBundlePicker::sharedBundlePicker();
    int completions = 0;
    picker.pickBundleForPublications(chosen, std::nullopt, &anchor, ZRPopoverBelow, [&] { ++completions; });
    EXPECT_EQ(picker.titleTextField()->text(), u("Choose Source:"));
    EXPECT_EQ(rows(picker), (QStringList{u("-Cell"), u("+Nature (Nat.)")})) << "on when any publication has it";
    // The row is already on, but "Two" lacks the source, so the click sets it on both instead of
    // removing it. Closing the picker then runs the completion once.
    click(picker, u("Nature (Nat.)"));
    EXPECT_FALSE(picker.isShowing());
    EXPECT_EQ(completions, 1);
    for (const auto& each : chosen) {
        const auto bundle = std::dynamic_pointer_cast<ZRPublication>(zr::pickers::publicationOf(each)->bundlePublication());
        ASSERT_TRUE(bundle);
        // Compared by uuid, so it does not matter whether the relation returns the same object
        // that journal() made.
        EXPECT_EQ(bundle->uuid(), nature->uuid());
    }
    EXPECT_EQ(updates.delivered(), (QStringList{u("One"), u("Two")}));

    // The first click closed the picker, so it is opened again. Both publications have the source
    // now, which turns the same click into a removal.
    picker.pickBundleForPublications(chosen, std::nullopt, &anchor, ZRPopoverBelow, {});
    click(picker, u("Nature (Nat.)"));
    for (const auto& each : chosen)
        EXPECT_FALSE(zr::pickers::publicationOf(each)->bundlePublication());
    EXPECT_TRUE(picker.isShowing()) << "a removal does not close";
}

TEST_F(LibraryPickers, AllowedSubtypesNarrowTheSourcesAndNameTheTitle)
{
    journal(u("Nature"));
    journal(u("Proceedings of Things"), {}, -200);
    const auto chosen = papers({u("One")});
    ZRBundlePicker& picker = *ZRBundlePicker::sharedBundlePicker();
    // Only subtype -100 is allowed, so the -200 source drops out, and the title names the one kind
    // that is left.
    picker.pickBundleForPublications(chosen, QList<qint64>{-100}, &anchor, ZRPopoverBelow, {});
    EXPECT_EQ(rows(picker), QStringList{u("-Nature")});
    EXPECT_EQ(picker.titleTextField()->text(),
        u("Choose %1:").arg(zr::stringByMakingTitleCase(ZRPublication::bundleDisplayNameForPublicationSubtype(-100))));
    picker.closePopover();
    EXPECT_FALSE(picker.allowedBundleSubtypes()) << "cleared at closing";
    // An empty list is not the same as nullopt: nullopt sets no limit on the sources, while an
    // empty list lets none through. With no subtype to name, the title is the general one.
    picker.pickBundleForPublications(chosen, QList<qint64>{}, &anchor, ZRPopoverBelow, {});
    EXPECT_TRUE(rows(picker).isEmpty()) << "an empty list allows nothing";
    EXPECT_EQ(picker.titleTextField()->text(), u("Choose Source:"));
}

TEST_F(LibraryPickers, ReturnOnANewSourceMakesItFromTheFilteredNameAndClosesThePicker)
{
    const auto chosen = papers({u("One"), u("Two")});
    ZRBundlePicker& picker = *ZRBundlePicker::sharedBundlePicker();
    picker.pickBundleForPublications(chosen, std::nullopt, &anchor, ZRPopoverBelow, {});
    // The digits and the ampersand are not allowed in a source name and are dropped, while the
    // words around them are kept.
    typeAndReturn(picker, u("Methods 2021 & Protocols"));
    EXPECT_FALSE(picker.isShowing());
    const auto bundle = std::dynamic_pointer_cast<ZRPublication>(zr::pickers::publicationOf(chosen[0])->bundlePublication());
    ASSERT_TRUE(bundle);
    // The dropped characters' spaces stay: trimming comes before the filtering.
    EXPECT_EQ(bundle->title(), u("Methods  Protocols"));
    const auto second = std::dynamic_pointer_cast<ZRPublication>(zr::pickers::publicationOf(chosen[1])->bundlePublication());
    ASSERT_TRUE(second);
    // The source is made once and shared; a source made for each publication would have its own
    // uuid.
    EXPECT_EQ(second->uuid(), bundle->uuid());
}

TEST_F(LibraryPickers, ReturnOnANewBookMakesABookAndTheChaptersOfIt)
{
    const auto chosen = papers({u("Chapter")});
    ZRBundlePicker& picker = *ZRBundlePicker::sharedBundlePicker();
    picker.pickBookForChapters(chosen, &anchor, ZRPopoverBelow, {});
    // Dropping the digit leaves a space at the end of the name, which is why the title is trimmed
    // before it is compared below.
    typeAndReturn(picker, u("Collected Essays 3"));
    const auto book = std::dynamic_pointer_cast<ZRPublication>(zr::pickers::publicationOf(chosen[0])->bundlePublication());
    ASSERT_TRUE(book);
    EXPECT_EQ(book->type(), 0);
    EXPECT_EQ(book->subtype(), 0);
    EXPECT_EQ(book->title().trimmed(), u("Collected Essays"));
}

} // namespace

// Sorting by names read once gives the order the name comparator gives,
// case ignored and equal names keeping their places.
TEST_F(LibraryPickers, SortingByNameKeysKeepsTheComparatorsStableOrder)
{
    // Repeated and case-only variants give the sort ties to keep in order; the accented, numeric
    // and empty titles cover names whose place is less obvious.
    const QStringList titles{u("beta"), u("Alpha"), u("alpha"), u("\u00c9mile"), u("emile"), u("Zed"), u("alpha"),
        u("10"), u("9"), u(""), u("Beta")};
    ZRRelatableObjectList list;
    for (const QString& title : titles)
        list.append(paper(title));
    const auto titleOf = [](const ZRRelatableObject& object) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        return publication ? publication->title() : QString();
    };
    const ZRRelatedObjectsPicker::Comparator comparator = zr::pickers::comparatorByName(titleOf);
    // std::stable_sort with the same comparator is the reference. The lists hold shared pointers
    // and are compared by them, so two publications titled "alpha" that swapped places would make
    // them differ.
    ZRRelatableObjectList expected = list;
    std::stable_sort(expected.begin(), expected.end(), comparator);
    ZRRelatableObjectList sorted = list;
    zr::pickers::sortStably(sorted, comparator);
    EXPECT_EQ(sorted, expected);
    // Any other comparator sorts as it says.
    const ZRRelatedObjectsPicker::Comparator byLength = [&](const ZRRelatableObject& a, const ZRRelatableObject& b) {
        return titleOf(a).size() < titleOf(b).size();
    };
    expected = list;
    std::stable_sort(expected.begin(), expected.end(), byLength);
    sorted = list;
    zr::pickers::sortStably(sorted, byLength);
    EXPECT_EQ(sorted, expected);
}
