// A smart collection made in the rule editor from the keyboard and the mouse
// through the X server, saved, shown in the library window and read back;
// its members checked against SQL written by hand and run by sqlite3.

#include "tests/ui_e2e/LibraryWindowPicking.h"
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/bars/ZRLabelSelector.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditor.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditorRule.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditorView.h"
#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"
#include "library_window/ZRLibraryWindow.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zr::test::u;

namespace {

using zr::e2e::clickWidget;

// Sends the text as key events to whatever holds the keyboard focus, 40 ms apart. It does not
// check where they land, so callers settle the focus first and then wait for the result.
void typeText(const QString& text)
{
    zr::e2e::xdotool({u("type"), u("--delay"), u("40"), text});
}

// Takes an xdotool key name or chord, such as Return or ctrl+a; like typeText, it acts on whatever
// has the focus.
void pressKey(const QString& key)
{
    zr::e2e::xdotool({u("key"), key});
}

// Opens the pop-up with a click and picks the item by typing its title.
void choose(QComboBox& popup, const QString& title)
{
    clickWidget(popup);
    // The list has to be open before the typing starts, or the letters would not reach its search.
    // A failed ASSERT here leaves only this helper, not the calling test.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return popup.view()->isVisible(); }, 5s)) << title.toStdString();
    // Qt's item views join quickly typed letters into one search prefix, so the short gap between
    // keys lets the whole title count, not just its last letter.
    typeText(title);
    pressKey(u("Return"));
    // Both conditions matter: the title shows that the right item was taken, and the closed list
    // that the next click will not fall into it.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return popup.currentText() == title && !popup.view()->isVisible(); }, 5s))
        << title.toStdString() << " / " << popup.currentText().toStdString();
}

void focusAndType(QLineEdit& field, const QString& text)
{
    clickWidget(field);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return field.hasFocus(); }, 5s));
    // Selects the old content so that the typing replaces it; otherwise the exact comparison below
    // would fail on a field that already held text.
    pressKey(u("ctrl+a"));
    typeText(text);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return field.text() == text; }, 5s)) << field.text().toStdString();
}

// The add button of the last row, and the new row it gives.
ZRPredicateEditorRule* addRowWithTheMouse(ZRPredicateEditorView& rows)
{
    // The size is taken before the click, so the wait can tell the new row from those already
    // there. On a timeout the result is null, which the test asserts on before it uses the row.
    const qsizetype before = rows.editors().size();
    clickWidget(*rows.editors().last()->addRuleButton());
    if (!zr::test::runMainLoopUntil([&] { return rows.editors().size() == before + 1; }, 5s))
        return nullptr;
    return rows.editors().last();
}

// Adds a maker of saved articles to the picking fixture, so that each test article can be written
// as one line of title, age, rating and tag.
class SmartCollectionOnScreen : public zr::e2e::LibraryWindowPicking {
protected:
    std::shared_ptr<ZRPublication> article(const QString& title, int daysAgo, qint64 rating, bool biology)
    {
        auto made = publications->newPublicationOfType(400, 400, false);
        made->setTitle(title);
        made->setRating(rating);
        // The date counts back from the moment of the run, so an article 2 days old stays inside
        // the 21-day rule and one 60 days old stays outside it, whenever the test runs.
        made->setImported_date(QDateTime::currentDateTime().addDays(-daysAgo));
        EXPECT_TRUE(made->save());
        if (biology)
            publications->addKeywordWithName(u("biology"), ZRKeywordSelector::tagType, made);
        return made;
    }
};

} // namespace

// Builds four rules through real input, saves them, and compares the table's titles with the
// handwritten query. It then reopens the editor to check that the rows give back the stored rules,
// and finally leaves it with Escape after adding rows to show that nothing was stored.
TEST_F(SmartCollectionOnScreen, RulesMadeByHandAreSavedShownAndReadBack)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    // Only the first matches every rule; each other one fails exactly one.
    article(u("The O'Brien study of cells"), 2, 4, true);
    // In order, these miss on the title, on the title again (only the apostrophe is absent), on
    // the date (60 days against 21), on the rating (2 is not above 3) and on the keyword.
    article(u("The Brien study, repeated"), 1, 5, true);
    article(u("The OBrien study of cells"), 2, 4, true);
    article(u("The O'Brien study of old cells"), 60, 4, true);
    article(u("The O'Brien study of weak cells"), 2, 2, true);
    article(u("The O'Brien study without tags"), 2, 4, false);
    // Puts a second keyword into the library, so the search for "biology" has something to leave
    // out.
    publications->addKeywordWithName(u("chemistry"), ZRKeywordSelector::tagType, article(u("Other"), 1, 1, false));

    ZRLibraryWindow window;
    window.resize(1000, 560);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    window.newSmartCollection();
    ZRPredicateEditor& editor = *window.predicateEditor();
    // The editor, panel and rows references are used again after the panel has closed and
    // reopened, so the window has to keep the same objects in between.
    QDialog& panel = *window.predicateEditorWindow();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return panel.isActiveWindow(); }, 5s));
    ZRPredicateEditorView& rows = *editor.editorView();
    // Without animation a new row stands at its final place at once, and the clicks that follow do
    // not aim at a moving control.
    rows.setAnimationDuration(0);

    focusAndType(*editor.nameTextField(), u("Fresh O'Brien work"));

    // 1: a text rule with an apostrophe and a semicolon.
    ZRPredicateEditorRule* rule = rows.editors().first();
    choose(*rule->attributePopup(), u("Title"));
    choose(*rule->operatorPopup(), u("contains"));
    // The apostrophe tests the quoting. The semicolon is in the field as typed but comes back as a
    // space after saving, which is why the SQL and the reopened row below both look for "O'Brien
    // s".
    focusAndType(*rule->textField(), u("O'Brien;s"));
    zr::e2e::screenshot(panel, u("text-box"));

    // 2: imported in the last 3 weeks.
    rule = addRowWithTheMouse(rows);
    ASSERT_TRUE(rule);
    choose(*rule->attributePopup(), u("Imported"));
    zr::e2e::screenshot(panel, u("date-box"));
    choose(*rule->operatorPopup(), u("in the last"));
    // 3 weeks are 21 days, the span that the handwritten query subtracts from now.
    focusAndType(*rule->daysField(), u("3"));
    choose(*rule->daysPopup(), u("weeks"));
    zr::e2e::screenshot(panel, u("days-box"));

    // 3: rated above 3, set from the keyboard.
    rule = addRowWithTheMouse(rows);
    ASSERT_TRUE(rule);
    choose(*rule->attributePopup(), u("Rating"));
    choose(*rule->operatorPopup(), u("is greater than"));
    clickWidget(*rule->ratingField());
    pressKey(u("3"));
    // Waits for the level indicator to take the key. The rule means strictly above 3, so the
    // articles rated 4 pass and the one rated 2 does not.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return rule->ratingField()->rating() == 3; }, 5s));
    zr::e2e::screenshot(panel, u("rating-box"));

    // 4: tagged "biology", chosen in the keyword selector.
    rule = addRowWithTheMouse(rows);
    ASSERT_TRUE(rule);
    choose(*rule->entityPopup(), u("Keywords"));
    clickWidget(*rule->keywordTriggerButton());
    ZRKeywordSelector& selector = *ZRKeywordSelector::sharedKeywordSelector();
    // The selector is one shared object with a window of its own; its search field must have the
    // focus before the keyword is typed.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return selector.isVisible() && selector.searchField()->hasFocus(); }, 5s));
    typeText(u("biology"));
    // The search offers no condition to wait on here, so a fixed pause lets its results settle
    // before Return picks one.
    zr::test::runMainLoopFor(300ms);
    pressKey(u("Return"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return rule->keywords() == QStringList{u("biology")}; }, 5s));
    pressKey(u("Escape"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !selector.isVisible(); }, 5s));
    // The selector was a separate window, so the panel is made active again before any more keys
    // are sent.
    panel.activateWindow();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return panel.isActiveWindow(); }, 5s));
    zr::test::runMainLoopFor(600ms);
    zr::e2e::screenshot(panel, u("keyword-box"));

    // Return saves.
    clickWidget(*editor.nameTextField());
    // Return goes to the focused widget, so the focus is moved out of the keyword row and into the
    // name field, from where it saves and closes the panel.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return editor.nameTextField()->hasFocus(); }, 5s));
    pressKey(u("Return"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !panel.isVisible(); }, 5s));

    // Works out the members without the program's own rule code. The doubled quote in 'O''Brien s'
    // is SQL for one apostrophe, and since strftime returns text, the CAST makes the date
    // comparison numeric.
    const QString expected = zr::e2e::sqlite3(database(),
        u("SELECT title FROM Publication WHERE type >= 400 AND type < 500 AND marked_deleted = 0 AND "
          "searchresult = 0 AND manuscript = 0 AND read_status != 3 "
          "AND instr(title, 'O''Brien s') > 0 "
          "AND imported_date > CAST(strftime('%s', 'now', '-21 days') AS REAL) "
          "AND rating > 3 "
          "AND uuid IN (SELECT KeywordItem.object_id FROM KeywordItem JOIN Keyword ON Keyword.uuid = "
          "KeywordItem.keyword_id WHERE Keyword.name = 'biology' AND KeywordItem.type = 99) ORDER BY title;"));
    // Pins the handwritten query itself, so the later comparison cannot pass on two lists that are
    // wrong in the same way.
    EXPECT_EQ(expected, u("The O'Brien study of cells"));
    // The source list shows the new collection, selected, and the table its
    // members once the background reload has answered.
    QStringList shown;
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            // Each poll starts from an empty list; otherwise titles from earlier polls would pile
            // up.
            shown.clear();
            for (int row = 0; row < window.publicationsModel().rowCount(); ++row) {
                if (const auto publication = window.publicationsModel().publicationAtRow(row))
                    shown << publication->title();
            }
            return !shown.isEmpty();
        },
        10s));
    // sqlite3 prints one title per line, so the rows are joined with newlines to compare like with
    // like.
    EXPECT_EQ(shown.join(u("\n")), expected);
    zr::e2e::screenshot(window, u("library-window-with-collection"));

    // Reopened, the rows read back the same.
    const QModelIndexList selected = window.sourceList()->selectedItems();
    ASSERT_FALSE(selected.isEmpty());
    const auto made = window.sourceModel().collectionAt(selected.first());
    ASSERT_TRUE(made && made->isSmartCollection());
    EXPECT_EQ(made->name(), u("Fresh O'Brien work"));
    // Kept as the reference for two later checks: the rules rebuilt from the reopened rows, and
    // the stored rules after Escape.
    const QVariantList saved = made->configuration().value(u("rules")).toList();
    // Asserted, not just expected, because the code below indexes the saved rules by position.
    ASSERT_EQ(saved.size(), 4);
    window.editSmartCollection();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return panel.isVisible(); }, 5s));
    ASSERT_EQ(rows.editors().size(), 4);
    EXPECT_EQ(editor.nameTextField()->text(), u("Fresh O'Brien work"));
    EXPECT_EQ(rows.editors().at(0)->textField()->text(), u("O'Brien s"));
    EXPECT_EQ(rows.editors().at(1)->daysField()->text(), u("3"));
    EXPECT_EQ(rows.editors().at(1)->daysPopup()->currentText(), u("weeks"));
    EXPECT_EQ(rows.editors().at(2)->ratingField()->rating(), 3);
    EXPECT_EQ(rows.editors().at(2)->operatorPopup()->currentText(), u("is greater than"));
    EXPECT_EQ(rows.editors().at(3)->keywords(), QStringList{u("biology")});
    // The stored text has one backslash before the apostrophe (the C++ literal doubles it), while
    // the field above shows the value without it.
    EXPECT_EQ(saved.at(0).toMap().value(u("value")), u("O\\'Brien s"));
    // The full round trip: rules to storage, storage to rows, and rows back to an equal list.
    EXPECT_EQ(rows.rules(), saved);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return panel.isActiveWindow(); }, 5s));
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(panel, u("reopened"));

    // The remaining value boxes, for the record; Escape leaves the
    // collection as it was.
    rows.setAnimationDuration(0);
    for (const char* attribute : {"Times Cited", "Pages", "Color Label", "Open Access", "type"}) {
        rows.add(nullptr);
        ZRPredicateEditorRule& extra = *rows.editors().last();
        extra.attributePopup()->setCurrentIndex(extra.attributePopup()->findText(u(attribute)));
        // setCurrentIndex does not emit activated(), Qt's signal for a choice made by the user, so
        // the row is told of its new attribute directly.
        extra.changeAttribute();
    }
    zr::test::runMainLoopFor(200ms);
    zr::e2e::screenshot(panel, u("other-boxes"));
    clickWidget(*editor.nameTextField());
    pressKey(u("Escape"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !panel.isVisible(); }, 5s));
    // Looks the collection up again by its UUID and compares its rules with the four saved ones;
    // the five rows added above must not be among them.
    const auto reread = collections->collectionWithUUID(made->uuid());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->configuration().value(u("rules")).toList(), saved);
}
