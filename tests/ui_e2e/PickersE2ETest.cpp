/*
 * Drives the collections, keywords and source pickers of one library window with mouse and key
 * input sent by xdotool, then reads the outcome back from the database. The picks run in a fixed
 * order on the same two publications, which are selected afresh before each picker opens. One
 * helper turns a picker's accessible rows into strings to compare, the other turns a row title
 * into a click on the screen. Input arrives through the event loop, so each gesture is followed by
 * a wait for the state it should bring about, and only then do the checks read rows or tables.
 */
#include "tests/ui_e2e/UiE2EHarness.h"
#include "tests/ui_e2e/LibraryWindowPicking.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/pickers/ZRBundlePicker.h"
#include "ZRFoundation/controls/pickers/ZRCollectionsPicker.h"
#include "ZRFoundation/controls/pickers/ZRKeywordsPicker.h"
#include "library_window/ZRLibraryWindow.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/controls/pickers/PickerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zr::test::u;

namespace {

// The picker's rows as its accessible tree gives them to the accessibility
// bridge: "name:states". Qt leaves pop-up windows out of the application's
// accessible tree, so a screen reader meets these rows through focus events
// rather than by walking down from the application.
QStringList pickerRowsAsAccessible(ZRRelatedObjectsPicker& picker)
{
    QStringList rows;
    // With no accessible interface the loop condition ends at once and the result is an empty
    // list, which the callers' comparisons report as a mismatch.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(picker.outlineView());
    for (int child = 0; tree && child < tree->childCount(); ++child) {
        QAccessibleInterface* row = tree->child(child);
        // A tree view's accessible children can include header cells as well, so anything that is
        // not a tree item is passed over.
        if (!row || row->role() != QAccessible::TreeItem)
            continue;
        const QAccessible::State state = row->state();
        QStringList held;
        // The states are tested one by one, not as alternatives, because a half ticked row reports
        // both checked and mixed. Their order is fixed, so such an open row always reads
        // "Lab:checked,mixed,expanded", and a row holding none of them keeps its colon, as in
        // "Biology:".
        if (state.checked)
            held << u("checked");
        if (state.checkStateMixed)
            held << u("mixed");
        if (state.expanded)
            held << u("expanded");
        rows << row->text(QAccessible::Name) + u(":") + held.join(u(","));
    }
    return rows;
}

void clickRow(ZRRelatedObjectsPicker& picker, const QString& title)
{
    const QModelIndex index = zr::test::pickers::rowTitled(picker, title);
    // A failed assertion returns from this helper only. The test itself is stopped by the wait
    // that follows the call, since the state it waits for never comes.
    ASSERT_TRUE(index.isValid()) << title.toStdString();
    // visualRect() is given in the viewport's coordinates, so the viewport does the mapping and
    // not the view, whose frame or header would shift the point. xdotool needs screen coordinates.
    const QPoint global = picker.outlineView()->viewport()->mapToGlobal(picker.outlineView()->visualRect(index).center());
    zr::e2e::xdotool({u("mousemove"), QString::number(global.x()), QString::number(global.y()), u("click"), u("1")});
}

// Adds nothing to its base and only gives the test its suite name.
class PickersOnScreen : public zr::e2e::LibraryWindowPicking {};

} // namespace

TEST_F(PickersOnScreen, CollectionsKeywordsAndSourcesArePickedWithTheMouseAndTheKeyboard)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const auto lab = collection(u("Lab"), ZRCollectionTypeManual);
    const auto biology = collection(u("Biology"), ZRCollectionTypeManual, lab);
    collection(u("Chemistry"), ZRCollectionTypeManual, lab);
    collection(u("Reading"), ZRCollectionTypeManual);
    const auto first = paper(u("First work"));
    const auto second = paper(u("Second work"));
    // Only the first work gets the collection and the keyword. With both works selected, the rows
    // "Lab" and "methods" therefore start out half ticked.
    publications->addPublication(first, lab);
    publications->addKeywordWithName(u("methods"), ZRKeywordsPicker::tagType, first);
    auto nature = publications->newPublicationOfType(-100, -100, false);
    // The source picker's row is looked up further down as "Nature (Nat.)", a title made of these
    // two values.
    nature->setTitle(u("Nature"));
    nature->setAbbreviation(u("Nat."));
    ASSERT_TRUE(nature->save());

    ZRLibraryWindow window;
    window.resize(900, 500);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    selectAll(window, {first, second});

    // Collections: typing filters the tree and the rows read their states.
    window.pickCollections();
    ZRCollectionsPicker& collections = *ZRCollectionsPicker::sharedCollectionsPicker();
    // Keystrokes go to whatever holds the focus, so typing has to wait until the search field has
    // it.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return collections.searchField()->hasFocus(); }, 5s));
    zr::e2e::xdotool({u("type"), u("--delay"), u("40"), u("bio")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return collections.userInput() == u("bio"); }, 5s));
    // Matching input says nothing yet about the rows, so the loop runs on for a moment before they
    // are read.
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(*collections.popover(), u("collections-typed-bio"));
    // "bio" matches Biology alone. Lab stays as the parent that leads to it, opened, while
    // Chemistry and Reading drop out. Neither work is in Biology yet, so its row holds no state.
    EXPECT_EQ(pickerRowsAsAccessible(collections), (QStringList{u("Lab:checked,mixed,expanded"), u("Biology:")}));
    clickRow(collections, u("Biology"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return biology->numberOfPublications() == 2; }, 5s));
    zr::test::runMainLoopFor(200ms);
    zr::e2e::screenshot(*collections.popover(), u("collections-biology-ticked"));
    // Ticking the child leaves the parent as it was: Lab still holds only the first work and stays
    // mixed.
    EXPECT_EQ(pickerRowsAsAccessible(collections), (QStringList{u("Lab:checked,mixed,expanded"), u("Biology:checked")}));

    // A new collection from pasted text with stray white space: back in the
    // field, Escape empties it.
    const QPoint field = collections.searchField()->mapToGlobal(collections.searchField()->rect().center());
    zr::e2e::xdotool({u("mousemove"), QString::number(field.x()), QString::number(field.y()), u("click"), u("1")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return collections.searchField()->hasFocus(); }, 5s));
    // Escape acts by what the field holds: with text in it the text goes and the picker stays,
    // with an empty field the picker closes. That is why the test waits for an empty field before
    // pressing the key again at the end of this part.
    zr::e2e::xdotool({u("key"), u("Escape")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return collections.searchField()->text().isEmpty(); }, 5s));
    // The stray white space is there to be tidied: the name is expected in the database as "Field
    // Notes", trimmed and with the inner run of spaces reduced to one.
    QGuiApplication::clipboard()->setText(u("  Field   Notes\t"));
    zr::e2e::xdotool({u("key"), u("ctrl+v")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !collections.userInput().isEmpty(); }, 5s));
    EXPECT_TRUE(collections.searchField()->isAddActionEnabled());
    zr::e2e::screenshot(*collections.popover(), u("collections-new-name"));
    zr::e2e::xdotool({u("key"), u("Return")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return collections.searchField()->text().isEmpty(); }, 5s));
    zr::e2e::xdotool({u("key"), u("Escape")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !collections.isShowing(); }, 5s));

    // Biology and Chemistry are missing from this list because their parent is Lab. The new
    // collection stands beside Lab and Reading, so it was made at the top level, not under the row
    // clicked before.
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT name FROM Collection WHERE parent = '%1' ORDER BY name").arg(divider->uuid())),
        u("Field Notes\nLab\nReading"));
    // The new collection took in both selected works at once, and Lab's count of 1 shows that the
    // half ticked row was not filled in along the way. Chemistry and Reading have no items, so the
    // join leaves them out.
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT c.name, COUNT(*) FROM CollectionItem i JOIN Collection c ON c.uuid = i.collection "
                    "GROUP BY c.name ORDER BY c.name")),
        u("Biology|2\nField Notes|2\nLab|1"));
    // A count of 2 above could also come from one work filed twice, which this query rules out.
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT COUNT(*) FROM (SELECT collection, object_id FROM CollectionItem GROUP BY 1, 2 HAVING COUNT(*) > 1)")),
        u("0"))
        << "one item per publication and collection";

    // Keywords: a click tags both publications.
    selectAll(window, {first, second});
    window.pickKeywords();
    ZRKeywordsPicker& keywords = *ZRKeywordsPicker::sharedKeywordsPicker();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return keywords.isShowing(); }, 5s));
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(*keywords.popover(), u("keywords-mixed"));
    EXPECT_EQ(pickerRowsAsAccessible(keywords), QStringList{u("methods:checked,mixed")});
    clickRow(keywords, u("methods"));
    // The first work had the keyword from the start, so only the second one's tags show that the
    // click took effect.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return second->tags().size() == 1; }, 5s));
    zr::e2e::screenshot(*keywords.popover(), u("keywords-ticked"));
    // A click leaves this picker open, so it is closed here before the source picker is used.
    keywords.closePopover();
    // The two items are the one the first work began with and the new one on the second. Tagging
    // the first work again with another item would make the count 3.
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT COUNT(*) FROM KeywordItem WHERE type = 99 AND object_id IN ('%1', '%2')")
                      .arg(first->uuid(), second->uuid())),
        u("2"));

    // Source: a click sets the container on both and closes the picker.
    selectAll(window, {first, second});
    window.pickSource();
    ZRBundlePicker& sources = *ZRBundlePicker::sharedBundlePicker();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return sources.isShowing(); }, 5s));
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(*sources.popover(), u("source-choices"));
    clickRow(sources, u("Nature (Nat.)"));
    // This picker closes by itself on a choice, so its closing is the sign to wait for before the
    // database is read.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !sources.isShowing(); }, 5s));
    EXPECT_EQ(zr::e2e::sqlite3(database(),
                  u("SELECT COUNT(*) FROM Publication WHERE bundle = '%1' AND uuid IN ('%2', '%3')")
                      .arg(nature->uuid(), first->uuid(), second->uuid())),
        u("2"));
    zr::e2e::screenshot(window, u("window-after-picks"));
}
