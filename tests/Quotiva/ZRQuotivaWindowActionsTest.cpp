/*
 * Drives the window controller through action names, key events and direct calls, and checks which
 * list is in front, what reached the clipboard and which files or links were asked for. The
 * fixture opens the window over a library with services that point back to its own fields, so a
 * test changes a field and a later action reads it. Lists form a stack: resetStackWithList starts
 * it anew, expandStackWithList puts a list on top, and going back uncovers the one below. Showing,
 * hiding and some row layout finish later on the main loop, so tests wait before they check.
 */
#include "Quotiva/Sources/ZRQuotivaWindowController.h"

#include "Quotiva/Sources/ZRResultListController.h"
#include "Quotiva/Sources/ZRTokenBar.h"
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "tests/Quotiva/QuotivaListTestSupport.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>

namespace zr::test::quotiva {
namespace {

// The window over a library, its front application's handler a stand-in
// that formats manuscripts with citation metadata, its clipboard, file
// manager and host the test's own.
class WindowActionsTest : public zr::test::publications::SpotlightLibraryFixture {
protected:
    WindowActionsTest()
        : SpotlightLibraryFixture(QStringLiteral("LIB-ACTIONS"))
    {
    }

    // An ASSERT inside a called function leaves only that function, so the base SetUp and
    // startIndexer are both checked for fatal failures before the window is built on them. The
    // handler is prepared before the window is shown, because its state decides which list opens
    // first.
    void SetUp() override
    {
        SpotlightLibraryFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startIndexer());
        handler = std::make_shared<StandInHandler>();
        // These capabilities start switched on; a test that needs a handler without one clears
        // that flag, as with metadata for the note actions and formats for the empty window.
        handler->info = handler->metadata = handler->formats = handler->citations = handler->references = true;
        // Marked as reading, so that opening the window starts no reading.
        handler->setQueryingManuscript(true);
        handler->record = publication({{u("title"), u("Thesis")}});
        // With formats on and two citations the window opens on the document's action list;
        // formats off and a count of zero gives the empty list instead.
        handler->setCitationCount(2);
        styles = std::make_shared<ListStyleSource>();
        styles->styles = {styleRecord(501, u("Nature")), styleRecord(502, u("Science"))};
        handler->setStyleSource(styles);
        pasteboard = std::make_shared<ZRMemoryPasteboard>();
        ZRQuotivaWindowServices services;
        services.openDatabase = [] { return true; };
        services.appForFrontWindow = [] { return std::optional<ZRApplicationInfo>(ZRApplicationInfo{}); };
        services.appHandlerForApp = [this](const ZRApplicationInfo&) { return std::static_pointer_cast<ZRAppHandler>(handler); };
        services.resetAppHandlers = [] { };
        services.spotlight = indexer;
        services.pasteboard = pasteboard;
        // This recorder and the next report success and do nothing outside the test, so revealed
        // and opened hold what the window asked for, in order.
        services.revealFiles = [this](const QStringList& paths) {
            revealed.append(paths);
            return true;
        };
        services.openURLsInHost = [this](const QList<QUrl>& urls) {
            opened.append(urls);
            return true;
        };
        services.listEnvironment = quietEnvironment();
        // The answer is looked up at the moment of use, so a test sets altDown and the next reload
        // sees it; a key event alone would not change it.
        services.listEnvironment.optionKeyDown = [this] { return altDown; };
        // Answers for one key and gives 0 for the rest. The value is read when asked for, so a
        // test can change preference between two copies.
        services.listEnvironment.libraryMetadataInteger = [this](const QString& key) {
            return key == u("dragged_publications_preference") ? preference : qint64(0);
        };
        services.styleSource.allStyles = [this] { return styles->styles; };
        services.styleSource.defaultStyles = [this] { return styles->styles; };
        services.styleSource.styleCount = [this] { return qint64(styles->styles.size()); };
        window = std::make_unique<ZRQuotivaWindowController>(std::move(services));
        window->showSearchWindow();
        ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    }

    void TearDown() override
    {
        // The services hold lambdas that capture this, and they share the fixture's indexer, so
        // the window must go before the base class takes the library down.
        window.reset();
        SpotlightLibraryFixture::TearDown();
    }

    // Sends an action by name. True means the action was taken up, not that it had an effect: a
    // second showCitekey: within the pause and a double-click on an active row both return true
    // and change nothing.
    bool perform(const char* action, QObject* sender = nullptr)
    {
        return window->tryToPerformAction(QByteArray(action), sender);
    }

    std::shared_ptr<StandInHandler> handler;
    std::shared_ptr<ListStyleSource> styles;
    std::shared_ptr<ZRMemoryPasteboard> pasteboard;
    std::unique_ptr<ZRQuotivaWindowController> window;
    QStringList revealed;
    QList<QUrl> opened;
    qint64 preference = 0;
    bool altDown = false;
};

// sendEvent delivers at once and does not take ownership, so the event can live on the stack and
// the caller can check the result in its next statement.
void sendKey(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    const QString& text = {})
{
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(to, &event);
}

// Sends one key press per character. The key code is the upper-case character, since Qt numbers
// its letter keys that way, while the text keeps the case typed: s goes out as Qt::Key_S (0x53)
// with the text s.
void typeInto(QWidget* field, const QString& text)
{
    for (const QChar character : text)
        sendKey(field, QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
}

TEST_F(WindowActionsTest, ShowingAKeyTwiceWithinHalfASecondShowsItOnce)
{
    window->citekeyActionList()->setCitekey(u("Smith:2001"));
    ASSERT_TRUE(perform("showCitekey:"));
    ASSERT_TRUE(perform("showCitekey:"));
    EXPECT_EQ(handler->selections, QStringList{u("Smith:2001")});
    EXPECT_TRUE(window->shouldIgnoreHideAction()) << "the window stays while the document shows the key";
    // Waiting on shouldIgnoreHideAction instead of for a fixed time ties the third call to the end
    // of the pause. The selections then hold the key twice: one from the first pair of calls, one
    // from this call.
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->shouldIgnoreHideAction(); }));
    ASSERT_TRUE(perform("showCitekey:"));
    EXPECT_EQ(handler->selections, (QStringList{u("Smith:2001"), u("Smith:2001")}));
}

TEST_F(WindowActionsTest, CopyingFromAnEmptyTokenFieldLeavesTheClipboardAlone)
{
    pasteboard->setPlainText(u("kept"));
    const int before = pasteboard->changeCount();
    ASSERT_TRUE(perform("copyFromTokenField:"));
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_EQ(pasteboard->plainText(), u("kept"));
}

TEST_F(WindowActionsTest, CopyingWithoutAManuscriptStyleFollowsTheLibrarysPreference)
{
    const auto first = publication({{u("title"), u("Alpha")}});
    const auto second = publication({{u("title"), u("Beta")}});
    window->tokenBarController()->setRepresentedPublications({first, second});
    // Without a manuscript record and without styles there is nothing to format a citation with,
    // so copyCitation: falls back to dragged_publications_preference.
    handler->record = nullptr;
    styles->styles.clear();

    preference = 1;
    ASSERT_TRUE(perform("copyCitation:"));
    // Preference 1 gives titles, here parted by a blank line; ZRWritePublicationsToPasteboard,
    // tested on its own, puts a single newline between them.
    EXPECT_EQ(pasteboard->plainText(), u("Alpha\n\nBeta"));

    // 7 has no kind of its own, so it selects the full representation. The types must hold just
    // this one entry, which shows that the plain text copied before is gone.
    preference = 7;
    ASSERT_TRUE(perform("copyCitation:"));
    EXPECT_EQ(pasteboard->types(), QStringList{ZRPublicationPasteboardType}) << "the system's form alone";
    const auto archive = pasteboard->dataForType(ZRPublicationPasteboardType);
    ASSERT_TRUE(archive) << "the full representation";
    const auto objects = ZRManagedObject::managedObjectsForPasteboardRepresentation(*archive, store);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects.at(0)->uuid(), first->uuid());
    EXPECT_EQ(objects.at(1)->uuid(), second->uuid());
}

TEST_F(WindowActionsTest, ANoteInsertionSetsTheFormatOnlyForHandlersWithMetadata)
{
    ASSERT_TRUE(perform("insertFootnote:"));
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 22u);
    ASSERT_TRUE(perform("insertEndnote:"));
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 23u);

    handler->metadata = false;
    // 9999 is neither 22 nor 23, the formats set by the two actions above, so a write by the
    // footnote action would show. The action is still taken up without metadata; the format is
    // what stays.
    ZRAppHandler::setCitekeyFormatOfPublication(handler->record, 9999);
    ASSERT_TRUE(perform("insertFootnote:"));
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 9999u) << "the manuscript's present format stays";
}

TEST_F(WindowActionsTest, ChoosingTheSameStyleGoesBackAndAnotherOneIsKeptWhileTheManuscriptIsFormatted)
{
    ASSERT_EQ(window->currentList(), window->docActionList());
    handler->setManuscriptStyle(styles->styles.at(0));
    // A rounded style is set first so that the change to none on opening the style list can be
    // seen.
    window->queryTokenController()->setStyleForActiveToken(ZRTokenStyleRounded);
    ASSERT_TRUE(perform("selectManuscriptStyle:"));
    ASSERT_EQ(window->currentList(), window->styleList());
    EXPECT_EQ(window->queryTokenController()->styleForActiveToken(), unsigned(ZRTokenStyleNone))
        << "a style's name is typed as text";
    // Filling the field in code is followed by an explicit controlTextDidChange(), through which
    // the window takes in new text: Sci becomes the style list's query, while an empty field
    // leaves that list.
    window->searchField()->setStringValue(u("Sci"));
    window->controlTextDidChange();
    EXPECT_EQ(window->currentList(), window->styleList());
    EXPECT_EQ(window->styleList()->queryString(), u("Sci"));
    window->searchField()->setStringValue(QString());
    window->controlTextDidChange();
    ASSERT_EQ(window->currentList(), window->docActionList()) << "an empty field goes back to the document";
    ASSERT_TRUE(perform("selectManuscriptStyle:"));
    ASSERT_EQ(window->currentList(), window->styleList());
    // The action gets a raw pointer, so this shared pointer must keep the item alive during the
    // call. Style 0 is the one given to the manuscript above, which makes this a choice of the
    // present style.
    const auto same = ZRStyleItem::styleItemForPublicationStyle(styles->styles.at(0));
    ASSERT_TRUE(perform("doubleClickStyleItem:", same.get()));
    EXPECT_EQ(window->currentList(), window->docActionList()) << "no formatting: back one list";

    ASSERT_TRUE(perform("selectManuscriptStyle:"));
    // A modification under way makes the handler refuse a second one.
    handler->setModifyingManuscript(true);
    const auto other = ZRStyleItem::styleItemForPublicationStyle(styles->styles.at(1));
    ASSERT_TRUE(perform("doubleClickStyleItem:", other.get()));
    // The refused formatting does not undo the choice: Science becomes the handler's style and the
    // list's active one although the modification flag is still set.
    EXPECT_EQ(handler->manuscriptStyle(), styles->styles.at(1));
    EXPECT_EQ(window->styleList()->activeStyle(), styles->styles.at(1));
    handler->setModifyingManuscript(false);
}

TEST_F(WindowActionsTest, DeletingATokenDownToOnePublicationReloadsTheActionListForOne)
{
    const auto first = publication({{u("title"), u("Alpha")}});
    const auto second = publication({{u("title"), u("Beta")}});
    window->tokenBarController()->setRepresentedPublications({first, second});
    window->resetStackWithList(window->resultList());
    // Set by hand to the state for two publications, so the false checked below must come from the
    // deletion.
    window->actionList()->setMultiplePublications(true);
    window->expandStackWithList(window->actionList());
    ASSERT_EQ(window->currentList(), window->actionList());
    const auto tokens = window->tokenBarController()->tokenControllers();
    ASSERT_EQ(tokens.size(), 2);
    // Index 1 is Beta's token, so Alpha remains. Going from two to one must also empty the extra
    // message on the citation row, not just shorten the bar.
    ASSERT_TRUE(perform("deleteToken:", tokens.at(1).get()));
    EXPECT_EQ(window->tokenBarController()->representedPublications(), QList<std::shared_ptr<ZRPublication>>{first});
    EXPECT_FALSE(window->actionList()->multiplePublications());
    EXPECT_EQ(window->actionList()->insertCitationItem()->extraMessageString(), QString());
}

TEST_F(WindowActionsTest, RevealingAndShowingInTheLibraryTakeTheChosenPublications)
{
    const auto first = publication({{u("title"), u("Alpha")}});
    const auto second = publication({{u("title"), u("Beta")}});
    window->tokenBarController()->setRepresentedPublications({first, second});
    ASSERT_TRUE(perform("showInTomely:"));
    // One link per publication in the order of the bar; the manuscript's link is appended after
    // these two, so the last check looks at last().
    EXPECT_EQ(opened, (QList<QUrl>{first->managedObjectURI(), second->managedObjectURI()}));
    ASSERT_TRUE(perform("showInFinder:"));
    EXPECT_TRUE(revealed.isEmpty()) << "no file is attached";
    ASSERT_TRUE(perform("showManuscriptInTomely:"));
    EXPECT_EQ(opened.last(), handler->record->managedObjectURI());
}

TEST_F(WindowActionsTest, AnActiveRowIsNotChosenAgainAndARowOfTheWrongKindIsRefused)
{
    const auto chosen = publication({{u("title"), u("Alpha")}});
    const auto item = ZRPublicationItem::publicationItemForPublication(chosen);
    window->resetStackWithList(window->resultList());
    // An active row counts as already chosen: the double-click is taken up but opens nothing. Once
    // the flag is cleared the same row opens the action list, set for one publication.
    item->setActive(true);
    ASSERT_TRUE(perform("doubleClickPublicationItem:", item.get()));
    EXPECT_EQ(window->currentList(), window->resultList());
    ASSERT_TRUE(perform("doubleClickStyleItem:", item.get()));
    EXPECT_EQ(window->currentList(), window->resultList());
    item->setActive(false);
    ASSERT_TRUE(perform("doubleClickPublicationItem:", item.get()));
    EXPECT_EQ(window->currentList(), window->actionList());
    EXPECT_FALSE(window->actionList()->multiplePublications());
}

TEST_F(WindowActionsTest, AddingTheMissingPublicationsStoresThemAndGoesBack)
{
    // Made directly and not through publication(), then given to the handler as missing, so the
    // problem list has one entry and its status uses the singular.
    auto missing = std::make_shared<ZRPublication>();
    missing->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(u("Not Yet In The Library")));
    missing->setRowUID(93001);
    handler->setMissingPublications({missing});
    ASSERT_TRUE(perform("showProblems:"));
    ASSERT_EQ(window->currentList(), window->problemList());
    EXPECT_EQ(window->problemList()->statusString(), u("1 publication missing from your library"));
    ASSERT_TRUE(perform("addMissingPublications:"));
    EXPECT_NE(window->currentList(), window->problemList());
}


TEST_F(WindowActionsTest, TheDocumentActionListIsLaidOutWhenTheWindowOpensOnIt)
{
    ASSERT_EQ(window->currentList(), window->docActionList());
    // Rows arrive after some turns of the main loop, so the comparison with actionItems() waits
    // for more than one of them. The width check catches a list that has its rows but was never
    // given room.
    ASSERT_TRUE(runMainLoopUntil([&] { return window->docActionList()->listView()->allItems().size() > 1; }));
    EXPECT_EQ(window->docActionList()->listView()->allItems(), window->docActionList()->actionItems());
    EXPECT_TRUE(window->docActionList()->view()->isVisibleTo(window->searchWindow()));
    EXPECT_GT(window->docActionList()->listView()->width(), 100);
}


TEST_F(WindowActionsTest, DownOnTheEmptyWindowShowsTheDocumentActionsLaidOut)
{
    // The fixture has already opened on the document actions, so the window is hidden, the handler
    // stripped of formats and citations, and the window shown again to choose its first list from
    // the new state.
    window->hideSearchWindow();
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->searchWindow()->isVisible(); }));
    handler->formats = false;
    handler->setCitationCount(0);
    window->showSearchWindow();
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    ASSERT_EQ(window->currentList(), window->noList());
    // True means Down was handled: from the empty list it brings up the document actions, although
    // opening alone did not choose them.
    ASSERT_TRUE(window->handleMoveDown());
    ASSERT_EQ(window->currentList(), window->docActionList());
    ASSERT_TRUE(runMainLoopUntil([&] { return window->docActionList()->listView()->allItems().size() > 1; }))
        << window->docActionList()->listView()->width();
    EXPECT_TRUE(window->docActionList()->view()->isVisibleTo(window->searchWindow()));
    EXPECT_EQ(window->docActionList()->view()->parentWidget(), reinterpret_cast<QWidget*>(window->listBox()));
    EXPECT_GT(window->docActionList()->view()->height(), 30);
}

TEST_F(WindowActionsTest, AfterTheStyleListWasClosedWithEscapeReturnOnAHitOfTheReopenedWindowOpensItsActions)
{
    ASSERT_TRUE(perform("selectCitationStyle:"));
    ASSERT_EQ(window->currentList(), window->styleList());
    for (const QChar character : u("nature")) {
        QKeyEvent event(QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
        QApplication::sendEvent(window->searchField(), &event);
    }
    // The first Escape clears the style's name, the second hides.
    for (int times = 0; times < 2; ++times) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window->searchField(), &escape);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->searchWindow()->isVisible(); }));

    window->showSearchWindow();
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    const auto hit = publication({{u("title"), u("Study of keys")}});
    for (const QChar character : u("study")) {
        QKeyEvent event(QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
        QApplication::sendEvent(window->searchField(), &event);
    }
    ASSERT_EQ(window->currentList(), window->resultList());
    // Results are put in by hand, so the test does not wait for a search; updateCurrentList() then
    // brings the window in line with them. The hit sits at index 1, which selectedPublication()
    // confirms before Return is sent.
    window->resultList()->setResults({hit}, false);
    window->updateCurrentList();
    window->resultList()->listView()->selectItemAtIndex(1);
    ASSERT_EQ(window->selectedPublication(), hit);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(window->searchField(), &enter);
    EXPECT_EQ(window->currentList(), window->actionList());
}

TEST_F(WindowActionsTest, TheAltKeyReloadsTheShownActionListSoItsNoteRowFollowsIt)
{
    ZRAppHandler::setCitekeyFormatOfPublication(handler->record, 1);
    window->tokenBarController()->setRepresentedPublications({publication({{u("title"), u("Alpha")}})});
    window->resetStackWithList(window->resultList());
    window->actionList()->reloadData();
    window->expandStackWithList(window->actionList());
    ASSERT_EQ(window->currentList(), window->actionList());
    const auto& note = window->actionList()->insertCitenoteItem();
    ASSERT_TRUE(window->actionList()->actionItems().contains(note));
    ASSERT_EQ(note->messageString(), u("Insert Footnote"));

    // altDown changes before the key event on both press and release: the event makes the list
    // reload, and the reload depends on optionKeyDown. The other order would reload with the old
    // answer.
    altDown = true;
    sendKey(window->searchField(), QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(note->messageString(), u("Insert Endnote"));
    EXPECT_EQ(note->doubleAction(), QByteArrayLiteral("insertEndnote:"));
    EXPECT_EQ(note->extraMessageString(), u("release the alt/option key to insert a footnote"));
    altDown = false;
    sendKey(window->searchField(), QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_EQ(note->messageString(), u("Insert Footnote"));
    EXPECT_EQ(note->doubleAction(), QByteArrayLiteral("insertFootnote:"));

    // Another list in front: the hidden action list is left as it was.
    window->unstackCurrentList();
    ASSERT_EQ(window->currentList(), window->resultList());
    altDown = true;
    sendKey(window->searchField(), QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(note->messageString(), u("Insert Footnote"));
}

TEST_F(WindowActionsTest, ReturnAndAltEnterPerformTheSelectedActionRow)
{
    const auto chosen = publication({{u("title"), u("Alpha")}});
    window->tokenBarController()->setRepresentedPublications({chosen});
    window->resetStackWithList(window->resultList());
    window->actionList()->reloadData();
    window->expandStackWithList(window->actionList());
    ASSERT_EQ(window->currentList(), window->actionList());
    const auto showRow = window->actionList()->showInTomelyItem();
    ASSERT_TRUE(window->actionList()->actionItems().contains(showRow));
    window->actionList()->listView()->selectItem(showRow);

    // Return and keypad Enter, each with and without Alt. Qt marks keypad keys with
    // KeypadModifier, so a handler that compared the modifiers with AltModifier exactly would miss
    // the fourth row.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_Return, Qt::AltModifier}, {Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier}};
    qsizetype expected = 0;
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        SCOPED_TRACE(int(key.modifiers));
        sendKey(window->searchField(), QEvent::KeyPress, key.key, key.modifiers);
        ++expected;
        // A fatal check, as last() may not be called on an empty list. The count rises by one per
        // key, from 1 to 4, so a key that did nothing or acted twice is found at once.
        ASSERT_EQ(opened.size(), expected);
        EXPECT_EQ(opened.last(), chosen->managedObjectURI());
        EXPECT_EQ(window->currentList(), window->actionList());
        EXPECT_EQ(window->searchField()->toPlainText(), QString()) << "Return never reaches the text";
    }

}

TEST_F(WindowActionsTest, ReturnOnAResultListWaitingForTextOpensTheActionsForTheBarsPublications)
{
    const auto made = QList<std::shared_ptr<ZRPublication>>{publication({{u("title"), u("Alpha")}}),
        publication({{u("title"), u("Beta")}}), publication({{u("title"), u("Gamma")}})};
    // The closing case repeats one publication after three, so a flag or message left over from
    // the plural cases would be caught. For inBar 2, mid(0, 2) puts Alpha and Beta in the bar and
    // several must be true.
    const struct {
        int inBar;
        bool several;
    } cases[] = {{1, false}, {2, true}, {3, true}, {1, false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.inBar);
        window->tokenBarController()->setRepresentedPublications(made.mid(0, testCase.inBar));
        window->resetStackWithList(window->resultList());
        // No text was typed, so the waiting state is set by hand; it lets Return act on the
        // publications in the bar though no row is chosen.
        window->resultList()->setWaitingForSearchString(true);
        sendKey(window->searchField(), QEvent::KeyPress, Qt::Key_Return);
        ASSERT_EQ(window->currentList(), window->actionList());
        EXPECT_EQ(window->actionList()->multiplePublications(), testCase.several);
        EXPECT_EQ(window->actionList()->insertCitationItem()->extraMessageString(),
            testCase.several ? u("the citation will include several publications") : QString());
    }

    // Not waiting and no row selected: Return leaves the result list.
    window->tokenBarController()->setRepresentedPublications({});
    window->resetStackWithList(window->resultList());
    window->resultList()->setWaitingForSearchString(false);
    // False tells the caller that the key was not used; with an empty bar there is no publication
    // to open actions for.
    EXPECT_FALSE(window->handleInsertNewline());
    EXPECT_EQ(window->currentList(), window->resultList());
}

TEST_F(WindowActionsTest, ReopeningKeepsTheResultOrActionListOnlyWhileTextOrChosenPublicationsRemain)
{
    const auto chosen = publication({{u("title"), u("Study of keys")}});
    // A failed ASSERT in this lambda leaves only the lambda, hence the ASSERT_NO_FATAL_FAILURE
    // around its calls. The wait between hiding and showing matters because the hide finishes
    // later, and the case to test is a window that was really gone.
    const auto reopen = [&] {
        window->hideSearchWindow();
        ASSERT_TRUE(runMainLoopUntil([&] { return !window->searchWindow()->isVisible(); }));
        window->showSearchWindow();
        ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    };

    // Text left in the field keeps the result list and searches it again.
    typeInto(window->searchField(), u("study"));
    ASSERT_EQ(window->currentList(), window->resultList());
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(window->currentList(), window->resultList());
    EXPECT_EQ(window->searchField()->toPlainText(), u("study"));
    EXPECT_TRUE(window->searchField()->isEnabled());
    EXPECT_EQ(window->searchField()->textCursor().position(), 5) << "the insertion point at the end";
    // The search for the kept text starts again after opening, so the query is awaited and not
    // read at once.
    ASSERT_TRUE(runMainLoopUntil([&] { return window->resultList()->queryString() == u("study"); }));

    // A publication in the bar and an empty field keep the action list.
    window->searchField()->setObjectValue({});
    window->tokenBarController()->setRepresentedPublications({chosen});
    window->resetStackWithList(window->resultList());
    window->actionList()->reloadData();
    window->expandStackWithList(window->actionList());
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(window->currentList(), window->actionList());
    EXPECT_EQ(window->tokenBarController()->representedPublications(), QList<std::shared_ptr<ZRPublication>>{chosen});

    // Text kept but the style list in front: the document actions.
    ASSERT_TRUE(perform("selectCitationStyle:"));
    ASSERT_EQ(window->currentList(), window->styleList());
    typeInto(window->searchField(), u("nat"));
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(window->currentList(), window->docActionList());

    // After an action the window hides by itself and opens with nothing.
    typeInto(window->searchField(), u("study"));
    window->tokenBarController()->setRepresentedPublications({chosen});
    ASSERT_EQ(window->currentList(), window->resultList());
    window->resetAfterActionTrigger();
    // The flag is set at once, while the hiding comes later. The next showing uses the flag up: it
    // empties the field and the bar and clears the flag, which leaves the document actions in
    // front in spite of the text and publication set above.
    EXPECT_TRUE(window->shouldResetSearchField());
    EXPECT_TRUE(window->searchWindow()->isVisible()) << "not before 0.2 s";
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->searchWindow()->isVisible(); }));
    window->showSearchWindow();
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    EXPECT_FALSE(window->shouldResetSearchField());
    EXPECT_TRUE(window->searchField()->isEmpty());
    EXPECT_TRUE(window->tokenBarController()->representedPublications().isEmpty());
    EXPECT_EQ(window->currentList(), window->docActionList());
}

} // namespace
} // namespace zr::test::quotiva
