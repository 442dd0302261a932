/*
 * Drives the keyword selector and the authors picker over a selection of several publications,
 * with real clicks and keys, and checks what each publication then holds. Every test first fills
 * the library, then shows the library window, selects rows and opens the picker from that window.
 * Input goes through the display and is handled later by the main loop, so each step waits for its
 * effect before the next one relies on it. Results are read from the model objects and, for
 * keywords, also from the database through sqlite3.
 */
#include "tests/ui_e2e/UiE2EHarness.h"
#include "tests/ui_e2e/LibraryWindowPicking.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/views/pickers/ZRAuthorsPicker.h"
#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"
#include "library_window/ZRLibraryWindow.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/controls/pickers/PickerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zr::test::u;

namespace {

using zr::e2e::clickWidget;

// The toggles as a screen reader is told them: "name:description".
QStringList togglesAsAccessible(ZRKeywordSelector& selector)
{
    // In the order of the buttons. A button without a valid accessible interface is left out, so
    // the list comes out shorter and a comparison with the expected one fails.
    QStringList toggles;
    for (ZRSoftButton* button : selector.toggleView()->toggleButtons()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        if (face && face->isValid())
            toggles << face->text(QAccessible::Name) + u(":") + face->text(QAccessible::Description);
    }
    return toggles;
}

// Pairs keywords and buttons by index, so it holds as long as both lists are in the same order and
// the view has caught up with the filter. A name the filter does not let through gives null;
// callers ask for one that is showing.
ZRSoftButton* toggleTitled(ZRKeywordSelector& selector, const QString& name)
{
    const auto keywords = selector.filteredKeywords();
    for (qsizetype i = 0; i < keywords.size(); ++i)
        if (keywords.at(i)->name() == name)
            return selector.toggleView()->toggleButtons().at(i);
    return nullptr;
}

// Adds nothing to the base; it gives these tests a suite name of their own.
class SelectorOnScreen : public zr::e2e::LibraryWindowPicking {};

} // namespace

TEST_F(SelectorOnScreen, KeywordsAreSwitchedMadeAndKeptThroughTheSelector)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const auto first = paper(u("First work"));
    const auto second = paper(u("Second work"));
    const auto third = paper(u("Third work"));
    for (const auto& carrier : {first, second})
        publications->addKeywordWithName(u("Astronomy"), ZRKeywordSelector::tagType, carrier);
    // Astronomy is now on two of the three works and Botany on one. Neither is on all of them, so
    // both toggles must say "mixed".
    publications->addKeywordWithName(u("Botany"), ZRKeywordSelector::tagType, first);

    ZRLibraryWindow window;
    window.resize(900, 500);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    selectAll(window, {first, second, third});
    window.selectKeywords();
    ZRKeywordSelector& selector = *ZRKeywordSelector::sharedKeywordSelector();
    // The keys below go to whatever has the keyboard, so typing may not start before the search
    // field has it.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return selector.searchField()->hasFocus(); }, 5s));
    EXPECT_EQ(togglesAsAccessible(selector), (QStringList{u("Astronomy:mixed"), u("Botany:mixed")}));

    zr::e2e::xdotool({u("type"), u("--delay"), u("40"), u("ast")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return selector.filteredKeywords().size() == 1; }, 5s));
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(*selector.keywordsWindow(), u("keyword-selector-filtered"));
    clickWidget(*toggleTitled(selector, u("Astronomy")));
    // The third work had no keyword, so its first one shows that the click turned "mixed" into
    // "on" for the whole selection.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return third->tags().size() == 1; }, 5s));
    EXPECT_EQ(togglesAsAccessible(selector), QStringList{u("Astronomy:on")});

    // A new keyword through Add, typed where nothing matches.
    clickWidget(*selector.searchField());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return selector.searchField()->hasFocus(); }, 5s));
    // Removes the "ast" typed before; otherwise the new name would be added to it and no "Zoology"
    // would be made.
    zr::e2e::xdotool({u("key"), u("ctrl+a"), u("BackSpace")});
    zr::e2e::xdotool({u("type"), u("--delay"), u("40"), u("Zoology")});
    // The same button is titled differently according to the search, so the click waits until it
    // offers Add.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return selector.editButton()->title() == u("Add"); }, 5s));
    clickWidget(*selector.editButton());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !selector.keywordsController()->tagsWithName(u("Zoology")).isEmpty(); }, 5s));
    // Two works had Astronomy from the start and the click gave it to the third.
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT COUNT(*) FROM KeywordItem i JOIN Keyword k ON k.uuid = i.keyword_id WHERE i.type = 99 "
                    "AND k.name = 'Astronomy'")),
        u("3"));
    // A keyword made through Add goes to all the selected works, hence three rows for one new
    // keyword.
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT COUNT(*) FROM KeywordItem i JOIN Keyword k ON k.uuid = i.keyword_id WHERE i.type = 99 "
                    "AND k.name = 'Zoology'")),
        u("3"));

    // Deleting a used keyword asks; Escape keeps it.
    selector.toggleView()->toggleEditing();
    // With the search emptied, all three keywords are listed again. Each is on at least one work,
    // so whichever stands at index 0 makes the selector ask.
    selector.searchField()->clear();
    selector.filterKeywords();
    selector.toggleViewDidDeleteItem(selector.toggleView(), 0);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return (alert = selector.deletionAlert()) && alert->isVisible(); }, 5s));
    // The alert is a window of its own over the selector: pictured from the
    // screen once it has drawn.
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshotWithPopups(*alert, u("keyword-selector-delete-question"));
    zr::e2e::xdotool({u("key"), u("Escape")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !selector.deletionAlert(); }, 5s));
    // Three rows for Astronomy, one for Botany and three for Zoology: deleting any of them would
    // leave fewer than 7.
    EXPECT_EQ(zr::e2e::sqlite3(database(), u("SELECT COUNT(*) FROM KeywordItem WHERE type = 99")), u("7"));
    selector.hideKeywordsWindow();
}

TEST_F(SelectorOnScreen, TheAuthorsPickerChangesEachPublicationsOwnAuthors)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const auto authors = controllerOf<ZRAuthorsController>(library, ZRAuthorsController::controllerClassName);
    // Takes the first author the controller returns for the name. It is called for Dunn without
    // using the result, so that the picker has a row for an author no work has yet.
    const auto person = [&](const char* name) { return authors->authorsForNames(u(name)).first(); };
    const auto ames = person("Ames");
    const auto baker = person("Baker");
    const auto cole = person("Cole");
    person("Dunn");
    const auto other = paper(u("Other work"));
    const auto last = paper(u("Last work"));
    // Last work gets Ames and Baker, Other work gets Baker and Cole. Baker is shared, the other
    // two are not, so a change made to the wrong work would show.
    for (const auto& [work, cast] : {std::pair{last, QList{ames, baker}}, std::pair{other, QList{baker, cole}}})
        for (const auto& author : cast)
            publications->addAuthor(author, 0, work);
    // Asks the controller anew on each call, in the stored order, so it can be polled in the waits
    // below.
    const auto names = [&](const std::shared_ptr<ZRPublication>& work) {
        QStringList found;
        for (const auto& author : authors->authorsOfType(0, work))
            found << author->lastName();
        return found;
    };

    ZRLibraryWindow window;
    window.resize(900, 500);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    selectAll(window, {other, last});
    window.pickAuthors(0);
    ZRAuthorsPicker& picker = *ZRAuthorsPicker::sharedAuthorsPicker();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return picker.isShowing(); }, 5s));
    zr::test::runMainLoopFor(300ms);
    const QModelIndex dunn = zr::test::pickers::rowTitled(picker, person("Dunn")->standard_name());
    ASSERT_TRUE(dunn.isValid());
    // visualRect counts from the viewport, not from the view's outer edge, so the viewport does
    // the mapping to the screen.
    const QPoint dunnAt = picker.outlineView()->viewport()->mapToGlobal(picker.outlineView()->visualRect(dunn).center());
    zr::e2e::xdotool({u("mousemove"), QString::number(dunnAt.x()), QString::number(dunnAt.y()), u("click"), u("1")});
    // Dunn goes to the end of both lists: each work keeps its own two authors and gets a third.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return names(other).size() == 3; }, 5s));
    EXPECT_EQ(names(last), (QStringList{u("Ames"), u("Baker"), u("Dunn")}));
    EXPECT_EQ(names(other), (QStringList{u("Baker"), u("Cole"), u("Dunn")}));

    // Cole moved above Ames from the keyboard (the drag's keyboard path):
    // only the work that has Cole changes.
    zr::outline::selectItem(*picker.outlineView(), zr::test::pickers::rowTitled(picker, cole->standard_name()));
    picker.outlineView()->setFocus();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return picker.outlineView()->hasFocus(); }, 5s));
    // The pause lets the main loop handle one press before the next is sent.
    for (int press = 0; press < 3; ++press) {
        zr::e2e::xdotool({u("key"), u("alt+Up")});
        zr::test::runMainLoopFor(150ms);
    }
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return names(other).first() == u("Cole"); }, 5s));
    // Baker, Cole, Dunn becomes Cole, Baker, Dunn; the other work has no Cole and stays as it was.
    EXPECT_EQ(names(other), (QStringList{u("Cole"), u("Baker"), u("Dunn")}));
    EXPECT_EQ(names(last), (QStringList{u("Ames"), u("Baker"), u("Dunn")}));
    zr::e2e::screenshot(*picker.popover(), u("authors-picker-arranged"));
    picker.closePopover();
}
