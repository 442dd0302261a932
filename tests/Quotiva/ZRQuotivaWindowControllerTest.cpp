/*
 * Drives the search window controller over a real search index, with a handler and services that
 * the fixture controls. SetUp hands the window lambdas that read the fixture's flags or count
 * their calls, so a test changes a flag, acts on the window and then reads counters, list stack,
 * field and geometry. Apart from the two tests about opening and placing, the tests start with
 * open(), since the window is ready only after the main loop has run. Key events and direct calls
 * take effect at once, whereas changes made on a handler's thread reach the window through the
 * main loop.
 */
#include "Quotiva/Sources/ZRQuotivaWindowController.h"

#include "Quotiva/Sources/ZRBox.h"
#include "Quotiva/Sources/ZRListController.h"
#include "Quotiva/Sources/ZRPanel.h"
#include "Quotiva/Sources/ZRResultListController.h"
#include "Quotiva/Sources/ZRTokenBar.h"
#include "ZRFoundation/fulltext/ZRSearchIndex.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QApplication>

#include <atomic>
#include <thread>

namespace zr::test::publications {
namespace {

// A handler whose capabilities the test sets; it is marked as reading its
// manuscript, so that opening the window starts no reading of its own.
class WindowTestHandler : public ZRAppHandler {
public:
    // Read on every call of the override below, so a test can switch the capability between two
    // steps and keep the same handler and window.
    bool formats = false;
    bool supportsFormattingOfManuscript() const override { return formats; }
};

// Owns the window together with the flags and counters that its services use. The lambdas capture
// this fixture, so the window must not live longer than it.
class QuotivaWindowTest : public SpotlightLibraryFixture {
protected:
    QuotivaWindowTest()
        : SpotlightLibraryFixture(QStringLiteral("LIB-WINDOW"))
    {
    }

    void SetUp() override
    {
        SpotlightLibraryFixture::SetUp();
        // A fatal assertion in the base SetUp ends that function and no more, so without this
        // check the window would be built over a library that failed to start.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startIndexer());
        handler = std::make_shared<WindowTestHandler>();
        handler->setQueryingManuscript(true);
        ZRQuotivaWindowServices services;
        // Returning true reports a database that opened; the counter lets a test check when and
        // how often that happened.
        services.openDatabase = [this] {
            ++databaseOpenings;
            return true;
        };
        // An empty description is enough, because the next lambda ignores its argument and returns
        // the fixture's handler for whatever application it is given.
        services.appForFrontWindow = [] { return std::optional<ZRApplicationInfo>(ZRApplicationInfo{}); };
        services.appHandlerForApp = [this](const ZRApplicationInfo&) { return std::static_pointer_cast<ZRAppHandler>(handler); };
        services.resetAppHandlers = [this] { ++registryResets; };
        // The flag is read at the time of the call, so a test can change the answer while the
        // window is already up.
        services.shouldTerminate = [this] { return companionDisabled; };
        // Counts the request and does not end the process, so the test goes on and can check the
        // number.
        services.terminateNow = [this] { ++terminations; };
        services.spotlight = indexer;
        window = std::make_unique<ZRQuotivaWindowController>(std::move(services));
    }

    void TearDown() override
    {
        // The window goes first, as it uses the library's index and its lambdas point into this
        // fixture.
        window.reset();
        SpotlightLibraryFixture::TearDown();
    }

    // Preparation finishes in the main loop, so the loop has to run before the window can be used.
    // The assertion leaves this helper and not the test, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void open()
    {
        window->showSearchWindow();
        ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    }

    // Makes publications with titles numbered from zero in three digits: studies(2) gives "Study
    // 000" and "Study 001", in that order.
    QList<std::shared_ptr<ZRPublication>> studies(int count)
    {
        QList<std::shared_ptr<ZRPublication>> made;
        for (int index = 0; index < count; ++index)
            made.append(publication({{u("title"), QStringLiteral("Study %1").arg(index, 3, 10, QLatin1Char('0'))}}));
        return made;
    }

    // sendEvent delivers the event before it returns, so the effect can be checked on the next
    // line without running the main loop.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(window->searchField(), &event);
    }

    // Types into the search field, key by key, as the user does.
    void type(const QString& text)
    {
        for (const QChar character : text) {
            // Qt's key codes for letters equal the upper-case characters, while the event's text
            // carries what is inserted: for "a" the key is Qt::Key_A and the text stays "a".
            QKeyEvent event(QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
            QApplication::sendEvent(window->searchField(), &event);
        }
    }

    int windowHeight() const { return window->searchWindow()->height(); }

    // Shared with the window through the service lambda; the test keeps its own pointer so that it
    // can change the handler's properties while the window watches them.
    std::shared_ptr<WindowTestHandler> handler;
    std::unique_ptr<ZRQuotivaWindowController> window;
    int databaseOpenings = 0;
    // Atomic, so that the count stays right even if the service is called on a thread other than
    // the test's.
    std::atomic<int> registryResets{0};
    // What the termination rule answers, and how often the window ended the
    // companion at once.
    bool companionDisabled = false;
    int terminations = 0;
};

} // namespace

TEST_F(QuotivaWindowTest, AnIndexHeldElsewhereDoesNotHoldUpTheWindowWhichOpensWithItsFieldDisabledUntilTheIndexesAreBack)
{
    const auto index = indexer->publicationIndex();
    ASSERT_TRUE(index);
    // The first flag tells the test that the thread has the index, the second tells the thread to
    // let go, and the third records that it is about to do so.
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::atomic<bool> released{false};
    // A query in progress elsewhere: it holds the index until told, or for
    // at most 20 s so that a window that waits for it still returns.
    std::thread query([&] {
        index->lock();
        locked = true;
        for (int step = 0; step < 2000 && !release; ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Set before the unlock. A window that waited for the index could get it only after this
        // line, so the test would then find the flag true and fail.
        released = true;
        index->unlock();
    });
    // Without this wait the window might reach the index before the thread does, and the test
    // would show nothing.
    while (!locked)
        std::this_thread::yield();

    window->showSearchWindow();
    // The checks up to the join are EXPECT and not ASSERT on purpose: an early return would
    // destroy a thread that is still joinable, which ends the whole process.
    EXPECT_FALSE(released) << "the opening returned before the index was free";
    EXPECT_FALSE(window->searchWindow()->hiding()) << "the window fades in meanwhile";
    EXPECT_FALSE(window->searchField()->isEnabled());
    EXPECT_TRUE(window->isPreparingToShow());
    EXPECT_EQ(window->appHandler(), nullptr);
    EXPECT_EQ(databaseOpenings, 0) << "the database opens after the indexes";

    release = true;
    // The thread uses local variables by reference, so it has to be finished before they go out of
    // scope.
    query.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isPreparingToShow(); }));
    EXPECT_EQ(registryResets, 1);
    EXPECT_EQ(databaseOpenings, 1);
    EXPECT_TRUE(window->searchField()->isEnabled());
    EXPECT_EQ(window->searchField()->placeholderText(), u("Search"));
    EXPECT_EQ(window->appHandler(), handler);
    EXPECT_EQ(index->state(), ZRSearchIndexStateOpen);
    // Nothing to offer for the manuscript: the empty list, 2 points high.
    EXPECT_EQ(window->currentList(), window->noList());
    EXPECT_TRUE(window->listBox()->isHidden());
    EXPECT_EQ(windowHeight(), ZRQuotivaWindowController::searchAreaHeight + 2);
}

TEST_F(QuotivaWindowTest, AWindowOutsideTheScreensRectanglesOpensCentredAndASavedPositionInsideIsKept)
{
    const QRect screen(0, 0, 1000, 800);
    // Adjoins the right edge of the first screen and covers x from 1000 to 1799, so the corner
    // (1200, 100) lies 200 inside it and outside the first.
    const QRect second(1000, 0, 800, 600);
    const struct {
        QPoint topLeft;
        QList<QRect> screens;
        bool kept;
    } cases[] = {
        {{100, 100}, {screen}, true},
        {{950, 100}, {screen}, false}, // 50 from the right edge
        {{100, 750}, {screen}, false}, // 50 from the bottom
        {{1200, 100}, {screen}, false}, // on a screen no longer attached
        {{1200, 100}, {screen, second}, true},
        {{-10, 100}, {screen}, false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ZRQuotivaWindowController::topLeftIsOnScreens(testCase.topLeft, testCase.screens), testCase.kept)
            << testCase.topLeft.x() << "," << testCase.topLeft.y();

    // The real screen area is used here because the window is really placed on it, unlike the
    // made-up rectangles above.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    enum Outcome { Kept, Centred, NotRead };
    struct Saved {
        QString text;
        Outcome outcome;
    };
    // The second text puts the corner 50 short of the right edge: with an area 800 wide that
    // starts at 0, right() is 799 and the text reads "{749, 60}". The last two cannot be used: one
    // has a semicolon and no closing brace, the other a number far beyond the range of an int.
    const Saved saved[] = {{u("{40, 60}"), Kept}, {QStringLiteral("{%1, 60}").arg(available.right() - 50), Centred},
        {u("{40; 60"), NotRead}, {u("{1e300, 60}"), NotRead}};
    for (const Saved& position : saved) {
        SCOPED_TRACE(position.text.toStdString());
        // Stored before the new controller is made, so the text is in place whenever the
        // controller comes to read it.
        ZRUserDefaults::standardUserDefaults()->setString(position.text, u("QuotivaWindowTopLeft"));
        // A fresh controller for each text, so that no position carries over from the turn before.
        // The index is the one service set, since the window is placed directly and not opened.
        window = std::make_unique<ZRQuotivaWindowController>(ZRQuotivaWindowServices{.spotlight = indexer});
        window->placeWindow({available});
        ZRPanel* panel = window->searchWindow();
        // Both halves of the centre come from integer divisions, which may drop half a point, so
        // the centre may be off by one. For a centred window the horizontal position is what
        // counts here.
        if (position.outcome == Kept)
            EXPECT_EQ(panel->pos(), QPoint(40, 60));
        else if (position.outcome == Centred)
            EXPECT_NEAR(panel->x() + panel->width() / 2, available.x() + available.width() / 2, 1) << "centred";
        else
            EXPECT_EQ(panel->pos(), QPoint()) << "where a new window is, which the screen holds";
    }
    // A move is stored as the top-left corner in text.
    window->searchWindow()->show();
    // The window was shown first because Qt sends the move event of a visible widget at once, but
    // that of a hidden one only before it is next shown. This is the controller of the last turn,
    // whose own text could not be read.
    window->searchWindow()->move(120, 90);
    EXPECT_EQ(ZRUserDefaults::standardUserDefaults()->stringForKey(u("QuotivaWindowTopLeft")), u("{120, 90}"));
}

TEST_F(QuotivaWindowTest, TheStackTakesOnlyTheThreeRootsRefusesAncestorsAndGoesBackWithoutShrinking)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ZRListController* results = window->resultList();
    ZRListController* actions = window->actionList();
    ZRListController* docActions = window->docActionList();
    using Stack = QList<ZRListController*>;

    // The stack still holds the empty list from the opening, and a list that may not be a root
    // leaves it so.
    window->resetStackWithList(actions);
    EXPECT_EQ(window->listStack(), Stack{window->noList()}) << "not a root list";

    window->resetStackWithList(results);
    EXPECT_EQ(window->listStack(), Stack{results});
    window->expandStackWithList(results);
    EXPECT_EQ(window->listStack(), Stack{results}) << "the current list is refused";
    window->unstackCurrentList();
    EXPECT_EQ(window->currentList(), results) << "back from the root does nothing";

    window->expandStackWithList(actions);
    EXPECT_EQ(window->listStack(), (Stack{results, actions}));
    EXPECT_EQ(window->currentList(), actions);
    EXPECT_EQ(window->queryTokenController()->styleForActiveToken(), unsigned(ZRTokenStyleRounded));
    window->expandStackWithList(results);
    EXPECT_EQ(window->listStack(), (Stack{results, actions})) << "an ancestor is refused";
    // Going back moves the current position within the stack and leaves the entries alone, so the
    // current list need not be the last entry.
    window->unstackCurrentList();
    EXPECT_EQ(window->currentList(), results);
    EXPECT_EQ(window->listStack(), (Stack{results, actions})) << "going back keeps the lists";
    // The entry that is already there becomes current again; a second copy would make the stack
    // three long.
    window->expandStackWithList(actions);
    EXPECT_EQ(window->listStack(), (Stack{results, actions})) << "a list come back from can be pushed again";
    EXPECT_EQ(window->currentList(), actions);
    // The slide puts the current list in the box and the one before on its left.
    for (const auto& slide : window->slideAnimations())
        slide->setCurrentTime(slide->totalDuration());
    // The animations now stand at their end, so the positions are final. The lists lie one width
    // apart: at a width of 300, the current one is at x = 1 and the one before at x = -299.
    const int width = window->listFrameCenteredInListBox().width();
    EXPECT_EQ(actions->view()->x(), 1);
    EXPECT_EQ(results->view()->x(), 1 - width);

    // The document action list as root: only with something to offer.
    const struct {
        // Formatting without citations and citations without formatting offer nothing; the two
        // together do. A running modification is enough by itself, and so is forcing the list from
        // the empty one.
        bool formats;
        quint64 citations;
        bool modifying;
        bool force;
        bool docActionsShown;
    } roots[] = {
        {false, 3, false, false, false},
        {true, 0, false, false, false},
        {true, 3, false, false, true},
        {false, 0, true, false, true},
        {false, 0, false, true, true},
    };
    for (const auto& root : roots) {
        SCOPED_TRACE(::testing::Message() << root.formats << root.citations << root.modifying << root.force);
        // Every row starts from a list that is neither of the two possible outcomes, so what is
        // found afterwards comes from this row.
        window->resetStackWithList(results);
        // The handler is set up before the stack is reset, because the reset decides by these
        // values whether the document actions may be shown.
        handler->formats = root.formats;
        handler->setCitationCount(root.citations);
        handler->setModifyingManuscript(root.modifying);
        if (root.force) {
            // Forcing starts at the empty list with nothing on offer, so the list that shows
            // afterwards is due to the forcing and not to the handler.
            window->resetStackWithList(window->noList());
            EXPECT_TRUE(window->handleMoveDown()) << "Down on the empty list";
            EXPECT_TRUE(window->forceShowDocActionList());
        } else {
            window->resetStackWithList(docActions);
        }
        EXPECT_EQ(window->currentList(), root.docActionsShown ? docActions : window->noList());
        EXPECT_EQ(window->listBox()->isHidden(), !root.docActionsShown);
        EXPECT_EQ(window->currentStatusBar(), root.docActionsShown ? window->genericStatusBar() : nullptr);
        // Leaves the handler idle, so that the next row's return to the result list does not
        // happen during a modification.
        handler->setModifyingManuscript(false);
    }
}

TEST_F(QuotivaWindowTest, TheListHeightStaysBetweenItsBoundsKeepsTheTopEdgeAndTheResultListScrollsBeyondThem)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // Moved to a known corner first, so that any shift of the top edge while the height changes
    // can be seen.
    window->searchWindow()->move(30, 40);
    const auto made = studies(40);
    window->resetStackWithList(window->resultList());
    ZRResultListController* results = window->resultList();
    auto* area = qobject_cast<QScrollArea*>(results->view());
    ASSERT_TRUE(area);
    const struct {
        qsizetype hits;
        bool expanded;
        // A value of -1 means that the height is worked out from the rows below; the others are
        // fixed bounds.
        int listHeight;
        bool scroller;
    } cases[] = {
        {1, false, 260, false}, // the minimum
        {7, false, -1, false},  // preferred height and 10, when above the minimum
        {40, true, 450, true},  // the maximum
        {2, false, 260, false}, // the result list shrinks too
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.hits);
        // Matters for the 40 hits: folded, they would take no more than seven rows and one for the
        // rest, while unfolded they push the list to its maximum.
        results->setShowMoreResults(testCase.expanded);
        results->setResults(made.mid(0, testCase.hits), false);
        window->updateCurrentList();
        // The 10 is added before rounding and before the bounds apply. For 7 hits the sum itself
        // is expected, so it must lie above 260.
        const double preferred = results->listView()->preferredHeight() + 10;
        const int expected = testCase.listHeight > 0 ? testCase.listHeight : qRound(preferred);
        EXPECT_EQ(windowHeight(), ZRQuotivaWindowController::searchAreaHeight + expected);
        EXPECT_EQ(window->searchWindow()->pos(), QPoint(30, 40)) << "the top edge stays";
        // The policy is compared and not whether a bar can be seen, so the check does not depend
        // on when the scroll area is laid out.
        EXPECT_EQ(area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, testCase.scroller);
        // Together with the window height above, this shows that the list takes up all the room
        // under the search area.
        EXPECT_EQ(area->height(), expected);
    }

    // The document action list takes 60 as its minimum and its status bar.
    handler->setModifyingManuscript(true);
    window->resetStackWithList(window->docActionList());
    EXPECT_EQ(window->minimumHeightForLists(), 60);
    // With a preferred height of 40 the list gets max(50, 60) = 60 and the window is the search
    // area plus 94; with 80 the list gets 90 and the window the search area plus 124.
    const double docPreferred = window->docActionList()->listView()->preferredHeight();
    EXPECT_EQ(windowHeight(), ZRQuotivaWindowController::searchAreaHeight + qRound(std::max(docPreferred + 10, 60.0)) + 34)
        << "the list and the generic status bar";
    // QRect::bottom() is the last row inside the rectangle, so in a box 94 high the status bar has
    // to end at 93.
    EXPECT_EQ(window->currentStatusBar()->geometry().bottom(), window->listBox()->height() - 1);
    handler->setModifyingManuscript(false);
}

TEST_F(QuotivaWindowTest, TypingSearchesAfterTheTimerArrowsMoveTheInsertionPointFirstAndEscapeClearsThenHides)
{
    ASSERT_NO_FATAL_FAILURE(open());
    type(u("ab"));
    EXPECT_EQ(window->currentList(), window->resultList());
    ASSERT_NE(window->delayedSearch(), nullptr);
    EXPECT_TRUE(window->delayedSearch()->isActive());
    EXPECT_EQ(window->delayedSearch()->interval(), 100);
    EXPECT_TRUE(window->resultList()->queryString().isEmpty()) << "not before the timer";
    // Stands for the timer firing, which saves waiting the 100 ms. It runs the search at once and
    // leaves no timer behind.
    window->updateSearchWithTimer();
    EXPECT_EQ(window->resultList()->queryString(), u("ab"));
    EXPECT_EQ(window->delayedSearch(), nullptr);

    // Left and Right first move the insertion point; Right at the end acts.
    EXPECT_TRUE(window->controlTextViewDoCommandBySelector("moveLeft:"));
    // After typing "ab" the insertion point stood at 2. Left takes it to 1 and Right back to 2,
    // both reported as handled; one more Right has no text to pass and goes to the list, which has
    // nothing to open.
    EXPECT_EQ(window->searchField()->textCursor().position(), 1);
    EXPECT_TRUE(window->controlTextViewDoCommandBySelector("moveRight:"));
    EXPECT_EQ(window->searchField()->textCursor().position(), 2);
    EXPECT_FALSE(window->controlTextViewDoCommandBySelector("moveRight:")) << "no row to disclose";
    EXPECT_EQ(window->currentList(), window->resultList());
    // Up on the top row: the list does not take it, the field must not either.
    EXPECT_TRUE(window->controlTextViewDoCommandBySelector("moveUp:"));
    EXPECT_EQ(window->searchField()->textCursor().position(), 2);
    // A command the window has no use for and a selector with an empty name are both reported as
    // not handled.
    EXPECT_FALSE(window->handleCommandBySelector("copy:"));
    EXPECT_FALSE(window->handleCommandBySelector(":"));

    // Escape with text clears it and, with an empty bar, goes back to the
    // document actions (the empty list here); then it hides.
    press(Qt::Key_Escape);
    EXPECT_TRUE(window->searchField()->isEmpty());
    EXPECT_EQ(window->currentList(), window->noList());
    EXPECT_FALSE(window->searchWindow()->hiding());
    // The field and the token bar are both empty now, so nothing is left to clear and the key
    // hides the window.
    press(Qt::Key_Escape);
    EXPECT_TRUE(window->searchWindow()->hiding());
}

TEST_F(QuotivaWindowTest, RightOnAHitOpensTheActionListWithTheHitAsARoundedTokenAndTypingMovesItToTheBar)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto made = studies(2);
    type(u("study"));
    ZRResultListController* results = window->resultList();
    // The hits are put in by hand. No main loop runs in the rest of this test, so the search that
    // typing has scheduled cannot replace them.
    results->setResults(made, false);
    window->updateCurrentList();
    // Row 0 is the spacer, so the publication at position n of the list stands in row n + 1: row 2
    // is made.at(1).
    results->listView()->selectItemAtIndex(2);
    EXPECT_EQ(window->selectedPublication(), made.at(1));

    // Typing left the insertion point at the end, so Right has no text to pass and acts on the
    // selected hit.
    press(Qt::Key_Right);
    EXPECT_EQ(window->currentList(), window->actionList());
    EXPECT_EQ(window->queryTokenController()->styleForActiveToken(), unsigned(ZRTokenStyleRounded));
    const auto tokens = window->searchField()->objectValue();
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens.first()->selectedPublication(), made.at(1));
    // The typed "study" has gone. Qt stands for an object embedded in text with this one
    // character, so a single one means a single token and no other text.
    EXPECT_EQ(window->searchField()->toPlainText(), QString(QChar::ObjectReplacementCharacter)) << "one rounded token";
    EXPECT_EQ(window->tokenizedPublications(), QList<std::shared_ptr<ZRPublication>>{made.at(1)});

    // Typing on: the token goes to the bar, which shows as the status bar
    // of the result list.
    window->searchField()->moveCursor(QTextCursor::End);
    // The insertion point was put at the end first, so that the new letters come after the token
    // and not before it.
    type(u("ab"));
    EXPECT_EQ(window->searchField()->toPlainText(), u("ab")) << "typing goes on after the text";
    EXPECT_EQ(window->currentList(), results);
    EXPECT_EQ(window->tokenBarController()->representedPublications(), QList<std::shared_ptr<ZRPublication>>{made.at(1)});
    EXPECT_EQ(window->currentStatusBar(), window->citationStatusBar());
    EXPECT_EQ(window->statusBarHeight(), 34);
    // The chosen publication is marked in the result list, so it cannot be chosen a second time.
    EXPECT_EQ(results->excludedPublications(), QList<std::shared_ptr<ZRPublication>>{made.at(1)});

    // Deleting the text again: the action list opens for the bar's
    // publication, and the result list waits for new text.
    press(Qt::Key_Backspace);
    // Two characters were typed, so it takes two presses to empty the field and bring the action
    // list back.
    press(Qt::Key_Backspace);
    EXPECT_TRUE(window->searchField()->isEmpty());
    EXPECT_EQ(window->currentList(), window->actionList());
    EXPECT_TRUE(results->waitingForSearchString());
    EXPECT_TRUE(results->queryString().isEmpty());
}

TEST_F(QuotivaWindowTest, LeftInTheActionListGivesBackTheLastChosenPublicationOnlyWhenTheBarHoldsSeveral)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto made = studies(3);
    type(u("st"));
    // Runs the search now, so that the result list holds "st" as its query before the bar is
    // filled.
    window->updateSearchWithTimer();
    window->tokenBarController()->setRepresentedPublications(made);
    // The state the result list is in once the typed text has been deleted and publications remain
    // in the bar; from here Right opens the action list.
    window->resultList()->setWaitingForSearchString(true);
    EXPECT_TRUE(window->handleMoveRight());
    EXPECT_EQ(window->currentList(), window->actionList());

    const struct {
        // With three in the bar, Left takes the last one out, leaves two and brings the query back
        // into the field. With one, the bar keeps it and the field stays empty.
        int inBar;
        int inBarAfter;
    } cases[] = {{3, 2}, {1, 1}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.inBar);
        window->tokenBarController()->setRepresentedPublications(made.mid(0, testCase.inBar));
        // Set anew in both turns, since this is the text that the field should show again after
        // Left in the first one.
        window->resultList()->setQueryString(u("st"));
        // The action list is already current in the first turn. Left went back to the result list
        // at its end, so the second turn has to push it again.
        if (window->currentList() != window->actionList())
            window->expandStackWithList(window->actionList());
        // The field has to be empty, because Left first moves the insertion point while there is
        // text to pass.
        window->searchField()->setObjectValue({});
        EXPECT_TRUE(window->handleMoveLeft());
        EXPECT_EQ(window->currentList(), window->resultList());
        EXPECT_EQ(window->tokenBarController()->representedPublications().size(), testCase.inBarAfter);
        EXPECT_EQ(window->searchField()->toPlainText(), testCase.inBar >= 2 ? u("st") : QString());
    }
}

TEST_F(QuotivaWindowTest, TheHandlersPropertiesReachTheWindowOnTheMainThreadAndAModificationKeepsItOpen)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // Set on a thread of the handler's, as a modification does.
    std::thread([&] { handler->setModifyingManuscript(true); }).join();
    // The thread has ended, so the handler's property is already set; the window still has its old
    // minimum because the change waits for the main loop.
    EXPECT_EQ(window->minimumHeightForLists(), 260) << "nothing before the main loop runs";
    ASSERT_TRUE(runMainLoopUntil([&] { return window->minimumHeightForLists() == 60; }));
    EXPECT_FALSE(window->searchField()->isEnabled());
    EXPECT_EQ(window->currentList(), window->docActionList());

    window->hideSearchWindow();
    EXPECT_FALSE(window->searchWindow()->hiding()) << "no hiding while the manuscript is modified";

    std::thread([&] { handler->setModifyingManuscript(false); }).join();
    // The end of a modification leaves a mark that the search is to be reset, which the next
    // opening acts on.
    ASSERT_TRUE(runMainLoopUntil([&] { return window->shouldResetSearchField(); }));
    EXPECT_EQ(window->minimumHeightForLists(), 260);
    EXPECT_TRUE(runMainLoopUntil([&] { return window->searchWindow()->hiding(); })) << "it hides after the modification";

    // The next opening starts with an empty search and token bar.
    window->tokenBarController()->setRepresentedPublications(studies(1));
    // hiding() turns true as the fade begins, so the test waits until the window has really gone;
    // the opening that follows is then a new one.
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->searchWindow()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(open());
    // The opening has used up the mark: it is cleared, and so is the publication put in the bar
    // above.
    EXPECT_FALSE(window->shouldResetSearchField());
    EXPECT_TRUE(window->tokenBarController()->representedPublications().isEmpty());
}

TEST_F(QuotivaWindowTest, AHandlerGoingIdleEndsADisabledCompanionAtOnceWhileAnActiveOneKeepsItRunning)
{
    ASSERT_NO_FATAL_FAILURE(open());
    enum class Change { QueryEnds, CountChanges, ModificationStarts, SettingsChange, ModificationEnds };
    struct Case {
        const char* name;
        // A case ends the companion when two things hold after the change: the companion is
        // disabled, and the handler neither reads nor modifies the manuscript. A new count during
        // a query fails the second, a query that ends with the companion enabled the first.
        bool disabled;
        bool querying;
        bool modifying;
        Change change;
        bool terminates;
    };
    // The last case hides the window (a finished modification does), so it
    // comes last.
    const Case cases[] = {
        {"the query ends", true, true, false, Change::QueryEnds, true},
        {"the count changes while querying", true, true, false, Change::CountChanges, false},
        {"a modification starts", true, false, false, Change::ModificationStarts, false},
        {"the query ends with the companion enabled", false, true, false, Change::QueryEnds, false},
        {"the settings change while querying", true, true, false, Change::SettingsChange, false},
        {"the settings change while idle", true, false, false, Change::SettingsChange, true},
        {"the settings change while idle, the companion enabled", false, false, false, Change::SettingsChange, false},
        {"a modification ends", true, false, true, Change::ModificationEnds, true},
    };
    // Posted after a change a handler's thread made, so it runs after that
    // change has reached the window.
    const auto settle = [&] {
        bool settled = false;
        QMetaObject::invokeMethod(qApp, [&] { settled = true; }, Qt::QueuedConnection);
        return runMainLoopUntil([&] { return settled; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Enabled while the handler is put into its starting state, as the handler may pass
        // through idle on the way and that must not count.
        companionDisabled = false;
        handler->setQueryingManuscript(c.querying);
        handler->setModifyingManuscript(c.modifying);
        // A cancel in an earlier turn may have set these marks, and they must not carry over into
        // this case.
        handler->setCancelQueryingManuscript(false);
        handler->setCancelModifyingManuscript(false);
        // Lets the changes made so far reach the window before the counter is set to zero, so they
        // are not taken for the effect of this case.
        ASSERT_TRUE(settle());
        terminations = 0;
        companionDisabled = c.disabled;
        // Plays the settings change by calling cancel() on the main thread; the other changes are
        // made on a thread of their own, as a handler would.
        if (c.change == Change::SettingsChange) {
            window->cancel(nullptr);
        } else {
            std::thread([&] {
                switch (c.change) {
                case Change::QueryEnds: handler->setQueryingManuscript(false); break;
                // Adds one to the present count, so the new value is certain to differ from the
                // old.
                case Change::CountChanges: handler->setCitationCount(handler->citationCount() + 1); break;
                case Change::ModificationStarts: handler->setModifyingManuscript(true); break;
                case Change::ModificationEnds: handler->setModifyingManuscript(false); break;
                // Dealt with above and listed here so that the switch names every value of the
                // enumeration.
                case Change::SettingsChange: break;
                }
            }).join();
        }
        ASSERT_TRUE(settle());
        // Compared with exactly one, so ending the companion twice for a single change fails as
        // well.
        EXPECT_EQ(terminations, c.terminates ? 1 : 0);
    }
    companionDisabled = false;
}

TEST_F(QuotivaWindowTest, ADoubleClickOnTheThumbnailPreviewsTheFirstPageOfTheSelectedPublicationsFile)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto made = studies(2);
    const QString path = zr::test::homePath(u("Files/first.pdf"));
    // The folder has to exist before the PDF can be written into it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{u("first page")}}, {zr::test::TextLine{u("second")}}}));
    auto file = files->newPDFWithOriginalPath(path, false);
    // The publication's identifier ties the file to the first study, and the mark below makes it
    // the one that the preview looks for.
    file->setObject_id(made.at(0)->uuid());
    file->setIs_primary(true);
    ASSERT_TRUE(file->save());
    // Makes the publication look for its files again now that one is saved; the next check
    // confirms that it finds the path.
    made.at(0)->clearPDFCache();
    ASSERT_FALSE(made.at(0)->primaryFileFullPath().isEmpty());

    type(u("study"));
    window->resultList()->setResults(made, false);
    window->updateCurrentList();
    // Row 1 holds made.at(0), the study with the file, since row 0 is the spacer.
    window->resultList()->listView()->selectItemAtIndex(1);
    const auto doubleClick = [&] {
        // The left button is given both as the one that caused the event and as the one held down.
        // The event goes straight to the thumbnail, with no single click before it.
        QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(window->thumbnailView(), &press);
    };
    doubleClick();
    ZRQuickLookPanel* preview = window->quickLookPanel();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->displayedPublication(), made.at(0));
    EXPECT_TRUE(preview->hasPage());
    // Fatal, because the size checks below mean nothing for an empty picture.
    ASSERT_FALSE(preview->pixmap().isNull());
    EXPECT_LE(preview->pixmap().width(), ZRQuickLookPanel::pageWidth);
    EXPECT_LE(preview->pixmap().height(), ZRQuickLookPanel::pageHeight);

    // Another row while it shows: the preview follows, here without a file.
    window->resultList()->listView()->selectItemAtIndex(2);
    // The second study has no file, so the panel names the new publication but has no page to
    // show.
    EXPECT_EQ(preview->displayedPublication(), made.at(1));
    EXPECT_FALSE(preview->hasPage());
    // The same gesture that opened the preview closes it while it is visible.
    doubleClick();
    EXPECT_FALSE(preview->isVisible());
}

} // namespace zr::test::publications
