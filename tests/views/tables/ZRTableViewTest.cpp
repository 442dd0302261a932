/*
 * Drives the table view and its column values the way a host would: a configuration list of
 * dictionaries goes in, and column order, menus, sort state and clipboard data are read back. The
 * helpers build a model and a matching configuration from the same identifiers, because the view
 * pairs configured columns with source columns by the identifier in the model's header. Tests set
 * the source model before the column configuration. Two delegates stand in for the host, one
 * counting saves and one recording key actions. Clipboard and preview controller are shared by the
 * process, so what one step leaves there is visible to the next.
 */
#include "ZRFoundation/views/tables/ZRTableView.h"

#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "ZRFoundation/views/preview/ZRPreviewWindow.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/Gzip.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using zr::tables::ZRTableColumn;
using zr::test::u;

namespace {

// A model whose columns carry the identifiers as the table reads them.
std::unique_ptr<QStandardItemModel> tableModelWithColumns(const QStringList& identifiers, int rows)
{
    // Cell text names its source column and row, such as "year 1", so a test can still tell where
    // a cell came from after the view has reordered the columns. The model owns the items handed
    // to setItem, and the caller must keep the model alive while a table shows it.
    auto model = std::make_unique<QStandardItemModel>(rows, int(identifiers.size()));
    for (int c = 0; c < identifiers.size(); ++c) {
        model->setHeaderData(c, Qt::Horizontal, identifiers.at(c), Qt::UserRole);
        for (int r = 0; r < rows; ++r)
            model->setItem(r, c, new QStandardItem(QStringLiteral("%1 %2").arg(identifiers.at(c)).arg(r)));
    }
    return model;
}

// The title repeats the identifier, so menu text can be compared with the identifiers directly.
// Tests that need an absent or odd title build their dictionaries by hand.
QVariantList tableConfigurationFor(const QStringList& identifiers)
{
    QVariantList configuration;
    for (const QString& identifier : identifiers)
        configuration << QVariantMap {{u("identifier"), identifier}, {u("title"), identifier}};
    return configuration;
}

// Folds order and visibility into one list, so a single comparison covers both: a hidden title
// column reads "title(hidden)", while a visible one is just "title".
QStringList tableColumnOrder(const ZRTableView& table)
{
    QStringList order;
    for (const ZRTableColumn& column : table.tableColumns())
        order << column.identifier + (column.hidden ? u("(hidden)") : QString());
    return order;
}

void putOnClipboard(const QByteArray& data)
{
    // The clipboard takes ownership of the mime object in setMimeData, which is why it is
    // allocated with new and not deleted here.
    auto* mime = new QMimeData;
    mime->setData(ZRTableView::pasteboardType, data);
    QApplication::clipboard()->setMimeData(mime);
}

// The count separates a paste that was applied and saved from one that was turned down, and would
// also show a paste that saved more than once.
class CountingSaves : public ZRTableViewDelegate {
public:
    void saveTableSettings() override { ++saves; }
    int saves = 0;
};


TEST(ZRTableColumn, BuildsFromDictionariesWithDefaultsAndTheTwoResizeModes)
{
    struct Case {
        const char* name;
        QVariantMap dictionary;
        QHeaderView::ResizeMode resize;
        Qt::Alignment alignment;
        QString sortKey;
    };
    // The table flag decides before the user flag: resizable_table false gives Fixed even with
    // resizable_user true. With resizable_user false alone the column can still follow the table,
    // hence Stretch. The sort key falls back to the identifier, so "year" sorts by "year" unless
    // sort_key says "date".
    const Case cases[] = {
        {"only identifier", {{u("identifier"), u("title")}}, QHeaderView::Interactive, Qt::AlignLeft, u("title")},
        {"not resizable wins", {{u("identifier"), u("year")}, {u("resizable_table"), false}, {u("resizable_user"), true}},
            QHeaderView::Fixed, Qt::AlignLeft, u("year")},
        {"with the table only", {{u("identifier"), u("year")}, {u("resizable_user"), false}, {u("sort_key"), u("date")}},
            QHeaderView::Stretch, Qt::AlignLeft, u("date")},
        {"right", {{u("identifier"), u("n")}, {u("alignment"), u("right")}}, QHeaderView::Interactive, Qt::AlignRight,
            u("n")},
        // "left" is not a recognised value: the column's own alignment stays.
        {"left", {{u("identifier"), u("n")}, {u("alignment"), u("left")}}, QHeaderView::Interactive, Qt::AlignLeft,
            u("n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZRTableColumn column = ZRTableColumn::fromConfigurationDictionary(c.dictionary);
        EXPECT_EQ(column.resizeMode, c.resize);
        EXPECT_EQ(column.alignment, c.alignment);
        // Stops the test here if there is no prototype, since the lines below dereference the
        // optional.
        ASSERT_TRUE(column.sortPrototype.has_value());
        EXPECT_EQ(column.sortPrototype->key, c.sortKey);
        EXPECT_TRUE(column.sortPrototype->ascending);
        EXPECT_EQ(column.sortPrototype->selector, u("compare:"));
    }
    // Pins what a column gets from an identifier alone. The title stays empty and is not filled
    // from the identifier, and there is no special cell unless a type such as "rating" asks for
    // one.
    const ZRTableColumn plain = ZRTableColumn::fromConfigurationDictionary({{u("identifier"), u("title")}});
    EXPECT_EQ(plain.width, 100);
    EXPECT_EQ(plain.minWidth, 60);
    EXPECT_EQ(plain.maxWidth, 1000);
    EXPECT_FALSE(plain.editable);
    EXPECT_FALSE(plain.hidden);
    EXPECT_EQ(plain.title, QString());
    EXPECT_EQ(plain.makeCell(), nullptr);
    EXPECT_NE(ZRTableColumn::fromConfigurationDictionary({{u("identifier"), u("r")}, {u("type"), u("rating")}}).makeCell(),
        nullptr);

    // Writing a column back gives exactly three entries, so fields such as the width limits and
    // the title are not all stored. The width of 80.5 must survive as a fraction; storing it as an
    // integer would lose the half.
    ZRTableColumn hidden = plain;
    hidden.width = 80.5;
    hidden.hidden = true;
    const QVariantMap dictionary = hidden.configurationDictionary();
    EXPECT_EQ(dictionary.size(), 3);
    EXPECT_EQ(dictionary.value(u("width")).toDouble(), 80.5);
    EXPECT_TRUE(dictionary.value(u("hidden")).toBool());
}

TEST(ZRTableColumn, UnknownSortSelectorsFallBackToCompareWithALogLine)
{
    // The capture has to exist before the column is built, because the log line is written during
    // the conversion. The count is read before the second conversion, which meets another unknown
    // selector.
    zr::test::LogCapture log;
    const ZRTableColumn column = ZRTableColumn::fromConfigurationDictionary(
        {{u("identifier"), u("title")}, {u("sort_selector"), u("launchMissiles:")}});
    EXPECT_EQ(column.sortPrototype->selector, u("compare:"));
    EXPECT_EQ(log.count(u("launchMissiles:")), 1);

    // The two entries cover a known selector with an explicit descending order, and an unknown
    // selector with no order given. The unknown one keeps its place in the list with a replaced
    // selector, so the size stays 2.
    const auto descriptors = zr::tables::sortDescriptorsFromConfiguration(
        {QVariantMap {{u("sort_key"), u("title")}, {u("sort_selector"), u("localizedCaseInsensitiveCompare:")},
             {u("sort_order"), u("descending")}},
            QVariantMap {{u("sort_key"), u("year")}, {u("sort_selector"), u("nope:")}}});
    ASSERT_EQ(descriptors.size(), 2);
    EXPECT_EQ(descriptors.at(0).selector, u("localizedCaseInsensitiveCompare:"));
    EXPECT_FALSE(descriptors.at(0).ascending);
    EXPECT_EQ(descriptors.at(1).selector, u("compare:"));
    // Tells a case-insensitive comparison from a plain one: by character code "B" (66) sorts
    // before "a" (97), which would make the result positive. Ignoring case puts "apple" first, so
    // it is negative.
    EXPECT_LT(zr::tables::sortComparison(descriptors.at(0).selector)(u("apple"), u("Banana")), 0);
    // The ascending descriptor keeps no sort_order when written back.
    const QVariantList written = zr::tables::sortConfigurationFromDescriptors(descriptors);
    EXPECT_EQ(written.at(0).toMap().value(u("sort_order")).toString(), u("descending"));
    EXPECT_FALSE(written.at(1).toMap().contains(u("sort_order")));
}

TEST(ZRTableView, ApplyingAConfigurationKeepsTheSortAndEndsTheChange)
{
    ZRTableView table;
    const auto model = tableModelWithColumns({u("title"), u("year")}, 3);
    table.setSourceModel(model.get());
    // The sort is set before the columns are configured, so the rebuild below has something to
    // lose if it does not carry the descriptors over.
    table.setSortConfiguration({QVariantMap {{u("sort_key"), u("year")}}});
    bool changingDuringRebuild = false;
    // The reset signal fires in the middle of setColumnConfiguration, which is the one moment the
    // flag can be sampled as true. Looking at it after the call shows just that it was cleared
    // again.
    QObject::connect(table.columnsModel(), &QAbstractItemModel::modelAboutToBeReset, &table,
        [&] { changingDuringRebuild = table.isChangingColumnConfiguration(); });
    table.setColumnConfiguration(tableConfigurationFor({u("year"), u("title")}));
    EXPECT_TRUE(changingDuringRebuild);
    EXPECT_FALSE(table.isChangingColumnConfiguration());
    ASSERT_EQ(table.sortDescriptors().size(), 1);
    EXPECT_EQ(table.sortDescriptors().first().key, u("year"));
    // The view's model follows the configured order, not the source order: "year" is source column
    // 1 but view column 0. Row 1 stays row 1, as "year 0" to "year 2" are already in ascending
    // order.
    EXPECT_EQ(table.model()->index(1, 0).data().toString(), u("year 1"));
    EXPECT_EQ(table.model()->index(1, 1).data().toString(), u("title 1"));
}

TEST(ZRTableView, PastedSettingsFollowTheDiscrepancyAndVisibilityRules)
{
    // Builds one pasted entry with the three values these cases vary: which column, how wide, and
    // whether hidden.
    const auto mapWith = [](const char* identifier, double width, bool hidden) {
        return QVariant(QVariantMap {{u("identifier"), u(identifier)}, {u("width"), width}, {u("hidden"), hidden}});
    };
    struct Case {
        const char* name;
        QVariantList pasted;
        QStringList expected; // empty: nothing changes
        const char* logged;
    };
    // A discrepancy is an identifier found on one side only. In the first case "authors" is
    // unknown to the table and "journal" is absent from the paste, which makes 2: the paste
    // applies, "authors" is dropped and "journal" goes to the end, hidden. In the second, a, b and
    // c are unknown and the table's three columns are absent, which makes 6 and changes nothing.
    // The last two cases have matching columns but are refused for hiding everything, or for one
    // entry lacking an identifier.
    const Case cases[] = {
        {"two discrepancies",
            {mapWith("year", 70, false), mapWith("title", 200, true), mapWith("authors", 90, false)},
            {u("year"), u("title(hidden)"), u("journal(hidden)")}, nullptr},
        {"six discrepancies", {mapWith("a", 70, false), mapWith("b", 70, false), mapWith("c", 70, false)}, {},
            "too many discrepancies = 6"},
        {"all hidden", {mapWith("title", 70, true), mapWith("year", 70, true), mapWith("journal", 70, true)}, {},
            "no column visible"},
        {"entry without identifier",
            {mapWith("year", 70, false), QVariantMap {{u("width"), 5}}, mapWith("title", 70, false)}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZRTableView table;
        CountingSaves delegate;
        table.setTableDelegate(&delegate);
        const auto model = tableModelWithColumns({u("title"), u("year"), u("journal")}, 2);
        table.setSourceModel(model.get());
        table.setColumnConfiguration(tableConfigurationFor({u("title"), u("year"), u("journal")}));
        putOnClipboard(zr::gzippedArray(c.pasted));
        // Capturing starts after the table is set up, so the count below covers the paste alone.
        const zr::test::LogCapture log;
        table.pasteColumnConfiguration();
        // A refused paste must leave no trace: the order and visibility from the setup remain, and
        // the host is not asked to save.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(tableColumnOrder(table), (QStringList {u("title"), u("year"), u("journal")}));
            EXPECT_EQ(delegate.saves, 0);
        } else {
            EXPECT_EQ(tableColumnOrder(table), c.expected);
            // The width 70 comes from the pasted "year" entry, now first, which shows that widths
            // travel along with order and visibility. Index 2 is "journal", the column the paste
            // did not mention. One save covers the whole paste, not one for each column changed.
            EXPECT_EQ(table.tableColumns().first().width, 70);
            EXPECT_TRUE(table.isColumnHidden(2));
            EXPECT_EQ(delegate.saves, 1);
        }
        // A null text makes no claim about the log, so those cases neither demand nor forbid a
        // line.
        if (c.logged) {
            EXPECT_EQ(log.count(u(c.logged)), 1);
        }
    }
}

TEST(ZRTableView, CopiedSettingsPasteIntoASecondTable)
{
    ZRTableView first;
    const auto firstModel = tableModelWithColumns({u("title"), u("year"), u("authors")}, 1);
    first.setSourceModel(firstModel.get());
    // The configured order differs from the model's order, so a copy that read the source model
    // instead of the configured columns would be noticed.
    first.setColumnConfiguration(tableConfigurationFor({u("authors"), u("title"), u("year")}));
    // This call toggles: the title column was visible, so it is now hidden, and that state should
    // travel with the copy.
    first.hideShowColumn(u("title"));
    first.copyColumnConfiguration();
    // The clipboard holds a gzipped XML property list.
    const QByteArray xml = zr::ungzippedData(QApplication::clipboard()->mimeData()->data(ZRTableView::pasteboardType));
    EXPECT_TRUE(xml.startsWith("<?xml"));

    ZRTableView second;
    const auto secondModel = tableModelWithColumns({u("title"), u("year"), u("authors")}, 1);
    second.setSourceModel(secondModel.get());
    // The second table starts with the same three columns in another order and all visible. That
    // gives no discrepancies, so the paste can take over both the order and the hidden title.
    second.setColumnConfiguration(tableConfigurationFor({u("title"), u("year"), u("authors")}));
    second.pasteColumnConfiguration();
    EXPECT_EQ(tableColumnOrder(second), (QStringList {u("authors"), u("title(hidden)"), u("year")}));
}

TEST(ZRTableView, PastedDataIsBoundedBeforeItIsDecoded)
{
    // Two inputs each break one limit. The 1001 small entries go one past the allowed count. The
    // single entry of 1100 * 1024 = 1,126,400 characters is over a mebibyte (1,048,576 bytes) once
    // unpacked, yet a run of one letter compresses to very little, so a check of the compressed
    // size would not catch it.
    QVariantList many;
    for (int i = 0; i < 1001; ++i)
        many << QVariantMap {{u("identifier"), u("c%1").arg(i)}};
    QVariantList fewBig;
    fewBig << QVariantMap {{u("identifier"), QString(1100 * 1024, QLatin1Char('x'))}};
    struct Case {
        const char* name;
        QByteArray data;
        bool ok;
    };
    const Case cases[] = {
        {"a thousand entries", zr::gzippedArray(many.mid(0, 1000)), true},
        {"a thousand and one entries", zr::gzippedArray(many), false},
        {"more than a mebibyte", zr::gzippedArray(fewBig), false},
        {"a dictionary", zr::gzippedDictionary({{u("identifier"), u("x")}}), false},
        {"not gzip", QByteArray("<plist>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails the test instead of passing by luck.
        bool ok = !c.ok;
        // Decoding is static and takes the bytes directly, so the limits can be tried without a
        // table or the clipboard.
        const QVariantList decoded = ZRTableView::columnConfigurationFromPastedData(c.data, &ok);
        EXPECT_EQ(ok, c.ok);
        // Failure gives an empty list as well as a false flag, so a caller never receives a partly
        // decoded configuration in these cases.
        EXPECT_EQ(decoded.isEmpty(), !c.ok);
    }
}

TEST(ZRTableView, ColumnMenuSkipsImageAndEmptyTitlesAndNamesThePrintedColumn)
{
    ZRTableView table;
    const auto model = tableModelWithColumns({u("title"), u("printed"), u("image"), u("blank")}, 1);
    table.setSourceModel(model.get());
    // Of the three columns added without an ordinary title, "printed" gets a name of its own in
    // the column menu, and "image" and "blank" are left out. The character 0xFFFC is Unicode's
    // object replacement character, which marks an embedded object in text, so as a title it has
    // nothing readable to show.
    QVariantList configuration = tableConfigurationFor({u("title")});
    configuration << QVariantMap {{u("identifier"), u("printed")}}
                  << QVariantMap {{u("identifier"), u("image")}, {u("title"), QString(QChar(0xFFFC))}}
                  << QVariantMap {{u("identifier"), u("blank")}};
    table.setColumnConfiguration(configuration);
    // The caller owns the returned menu, so the smart pointer deletes it at the end of the test.
    // The same holds for the sort menu below.
    const std::unique_ptr<QMenu> columns(table.menuForColumnConfiguration());
    QStringList titles;
    for (QAction* action : columns->actions())
        titles << (action->isSeparator() ? u("-") : action->text());
    EXPECT_EQ(titles, (QStringList {u("title"), u("Printed"), u("-"), u("Copy Settings"), u("Paste Settings")}));
    // The sort menu is stricter than the column menu: "printed", which is given a name above, does
    // not appear here.
    const std::unique_ptr<QMenu> sort(table.sortMenuForColumnConfiguration());
    ASSERT_EQ(sort->actions().size(), 1);
    EXPECT_EQ(sort->actions().first()->text(), u("title"));
}

// Records which host operation a key reached.
class RecordingTableDelegate : public ZRTableViewDelegate {
public:
    QStringList answers;
    QStringList received;
    // The return value tells the table whether the host handled the key, and a name is recorded
    // only when it did. A call that is declined leaves no entry, so the received list shows where
    // the key ended up and not which operations were tried on the way.
    bool take(const char* name)
    {
        if (!answers.contains(u(name)))
            return false;
        received << u(name);
        return true;
    }
    bool spaceBarPressedInTableView(ZRTableView*) override { return take("space"); }
    bool inspectItemsFromTableView(ZRTableView*) override { return take("inspect"); }
    bool exitFromTableView(ZRTableView*) override { return take("exit"); }
    bool removeSelectedObjectsFromTableView(ZRTableView*) override { return take("remove"); }
    bool selectLeftItemInTableView(ZRTableView*) override { return take("left"); }
    bool selectPreviousItemInTableView(ZRTableView*) override { return take("previous"); }
    bool selectRightItemInTableView(ZRTableView*) override { return take("right"); }
    bool selectNextItemInTableView(ZRTableView*) override { return take("next"); }
};

TEST(ZRTableView, KeysGoToTheHostWhenItAnswers)
{
    struct Case {
        Qt::Key key;
        QString text;
        QStringList answers;
        QStringList received;
    };
    // Arrow keys have a first choice and a fallback. With just "previous" answered, Left ends
    // there; with "left" answered too, it stops at "left" and "previous" is not received.
    // Backspace and Delete both reach "remove", although Delete carries no text, so the key code
    // has to count as well as the character.
    const Case cases[] = {
        {Qt::Key_Space, u(" "), {u("space")}, {u("space")}},
        {Qt::Key_Space, u(" "), {}, {}},
        {Qt::Key_Return, u("\r"), {u("inspect")}, {u("inspect")}},
        {Qt::Key_Enter, u("\r"), {u("inspect")}, {u("inspect")}},
        {Qt::Key_Escape, u("\x1b"), {u("exit")}, {u("exit")}},
        {Qt::Key_Backspace, u("\x7f"), {u("remove")}, {u("remove")}},
        {Qt::Key_Delete, QString(), {u("remove")}, {u("remove")}},
        {Qt::Key_Left, QString(), {u("previous")}, {u("previous")}},
        {Qt::Key_Left, QString(), {u("left"), u("previous")}, {u("left")}},
        {Qt::Key_Right, QString(), {u("next")}, {u("next")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        ZRTableView table;
        RecordingTableDelegate delegate;
        delegate.answers = c.answers;
        table.setTableDelegate(&delegate);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        press.setAccepted(false);
        // The event goes straight to the table and is handled before sendEvent returns, so neither
        // keyboard focus nor a visible window is needed and the result can be checked at once.
        QApplication::sendEvent(&table, &press);
        EXPECT_EQ(delegate.received, c.received);
    }
}

TEST(ZRTableView, AClickRecordsWhetherItHitANewRowBeforeTheSelectionChanges)
{
    ZRTableView table;
    const auto model = tableModelWithColumns({u("title"), u("year")}, 4);
    table.setSourceModel(model.get());
    table.setColumnConfiguration(tableConfigurationFor({u("title"), u("year")}));
    // Disabling the same column twice sets up the check at the end of the test that a single
    // enable undoes both.
    table.disableDraggingForColumnWithIdentifier(u("year"));
    table.disableDraggingForColumnWithIdentifier(u("year"));
    // The clicks below are aimed with visualRect, so the table needs a size and a finished layout
    // first. Showing it and running the pending events provides both.
    table.resize(400, 300);
    table.show();
    QApplication::processEvents();
    // Row 1 is selected before the signal is connected, so this first selection does not run the
    // lambda, and the later click on row 1 hits a row that is already selected.
    table.selectRow(1);
    bool flagWhenSelectionChanged = false;
    // Reads the flag from inside the selection change. A host reacting to that signal needs the
    // answer for the current click, so setting the flag after the selection has changed would be
    // too late.
    QObject::connect(table.selectionModel(), &QItemSelectionModel::selectionChanged, &table,
        [&] { flagWhenSelectionChanged = table.lastClickWasInNewRow(); });
    // Item views receive mouse input through their viewport, and visualRect answers in viewport
    // coordinates, so the events are sent there. The release completes the click before the next
    // press begins.
    const auto clickAt = [&](int row, int column) {
        const QRect cell = table.visualRect(table.model()->index(row, column));
        const QPointF at = cell.center();
        QMouseEvent press(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &release);
    };
    // Row 1 is already selected and column 0 was not disabled, so both flags stay false. The click
    // on row 3, column 1 turns both true: it is a new row and lies in the disabled "year" column.
    clickAt(1, 0);
    EXPECT_FALSE(table.lastClickWasInNewRow());
    EXPECT_FALSE(table.lastClickWasInDisabledColumn());
    clickAt(3, 1);
    EXPECT_TRUE(table.lastClickWasInNewRow());
    EXPECT_TRUE(flagWhenSelectionChanged);
    EXPECT_TRUE(table.lastClickWasInDisabledColumn());
    // Disabled twice, enabled once: enabled.
    table.enableDraggingForColumnWithIdentifier(u("year"));
    EXPECT_FALSE(table.draggingIsDisabledForColumnWithIdentifier(u("year")));
    // Takes one even and one odd row: row 0 is white and row 3 a light grey, so the two can be
    // told apart on screen.
    EXPECT_EQ(table.backgroundColorForRow(0), QColor(Qt::white));
    EXPECT_EQ(table.backgroundColorForRow(3), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
}

} // namespace

TEST(ZRTableView, ThePreviewClosesWhenAnotherWidgetTakesTheKeyboardNotWhenTheWindowChanges)
{
    struct Case {
        Qt::FocusReason reason;
        bool staysOpen;
    };
    // The preview window the table opens takes the activation itself, and a
    // menu opened over the table takes the keyboard only for a while.
    const Case cases[] = {{Qt::ActiveWindowFocusReason, true}, {Qt::PopupFocusReason, true},
        {Qt::TabFocusReason, false}, {Qt::MouseFocusReason, false}, {Qt::OtherFocusReason, false}};
    // The controller is one shared object that outlives the table and the cases, so its state has
    // to be put back at the end of each round.
    ZRPreviewController& preview = ZRPreviewController::sharedQuickLookController();
    ZRTableView table;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reason));
        preview.showQuickLookPanel();
        ASSERT_TRUE(preview.quickLookPanelVisible());
        // The reason is the one thing that varies between these hand-made events. They are
        // delivered directly, so no second widget is needed to take the focus, and the panel can
        // be checked right after.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(&table, &out);
        EXPECT_EQ(preview.quickLookPanelVisible(), c.staysOpen);
        // Hides the panel whether or not the focus change already did. The wait for the window
        // itself to disappear keeps a window still closing from being mistaken for one left open
        // in the next round.
        preview.hideQuickLookPanel();
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [] { return !ZRPreviewController::sharedPreviewWindowIfMade()->isVisible(); }, std::chrono::seconds(10)));
    }
}
