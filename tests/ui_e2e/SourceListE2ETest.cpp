/*
 * Checks a table's pinned group row as it fades in, the renaming of a collection in the source
 * list, and the filing of a publication through the Add to Collection menu. The first test scrolls
 * a standalone table from code and measures the fade in screenshot pixels. The other two send
 * mouse and key events through xdotool to a library window. Such events take effect only as the
 * main loop runs, so the tests wait for a condition or a fixed time before they look at the
 * outcome. They then compare the program's own objects with what the sqlite3 program reads from
 * the library's database.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/views/tables/ZRStickyRows.h"
#include "library_window/ZRLibraryWindow.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;
using zr::test::u;

namespace {

// Keys sent this way go to whatever has the focus, so the tests activate their window before the
// first one.
void sourceListXdotool(const QStringList& arguments)
{
    ZRXvfbSession::run(QStringLiteral("xdotool"), arguments, 10000);
}

// The point is in screen coordinates, as mapToGlobal gives them; the move and the left click go in
// one xdotool command.
void sourceListClickAt(const QPoint& global)
{
    sourceListXdotool({u("mousemove"), QString::number(global.x()), QString::number(global.y()), u("click"), u("1")});
}

// What Debian's sqlite3 reads from the library file.
QString sqlite3Reads(const QString& database, const QString& sql)
{
    // sqlite3 ends its output with a newline. Trimming it lets a single value be compared directly
    // and keeps a split by lines from yielding an empty last entry.
    return ZRXvfbSession::run(u("sqlite3"), {database, sql}, 10000).trimmed();
}

// Names row 2 as the sole group row, the same row that the test's model paints red; the two have
// to agree.
class OneGroupRow : public ZRStickyRowDelegate {
public:
    std::optional<bool> tableViewIsGroupRow(QAbstractItemView*, int row) override { return row == 2; }
};

using SourceListOnScreen = zr::test::menus::OpenLibraryStores;

} // namespace

// Scrolls the red group row off the top in steps and reads the pinned header's opacity from how
// much red it lays over the white row beneath.
TEST(StickyHeaderOnScreen, ThePinnedGroupRowFadesInAsItScrollsAway)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    constexpr int height = 20;
    QStandardItemModel model;
    for (int row = 0; row < 40; ++row) {
        // The group row has no text and is the only coloured one, so the sampled pixel can only be
        // a mix of red and white.
        auto* item = new QStandardItem(row == 2 ? u("") : u("row %1").arg(row));
        if (row == 2)
            item->setBackground(QColor(Qt::red));
        model.appendRow(item);
    }
    ZRStickyRowTableView table;
    table.setModel(&model);
    table.setWindowTitle(u("Tomely sticky rows"));
    table.horizontalHeader()->hide();
    // The single column fills the table's width, so the sample at x = 120 falls inside a cell,
    // well to the right of the short row titles.
    table.horizontalHeader()->setStretchLastSection(true);
    table.verticalHeader()->setDefaultSectionSize(height);
    table.setRowBackgroundColor(Qt::white);
    OneGroupRow groups;
    table.setStickyRowDelegate(&groups);
    table.resize(240, 200);
    ASSERT_TRUE(zr::e2e::showAndActivate(table));

    struct Case {
        int pastTheGroupRow; // points scrolled past the group row's top
        double opacity;
    };
    // 0, half a row and 1.25 rows.
    const Case cases[] = {{0, 0}, {10, 0.4}, {25, 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pastTheGroupRow);
        // The scroll value is in points, not rows: 2 * 20 + 10 = 50 puts the top of row 2 ten
        // points above the viewport's top.
        table.verticalScrollBar()->setValue(2 * height + c.pastTheGroupRow);
        zr::test::runMainLoopFor(300ms);
        ASSERT_EQ(table.previousStickyRow(), 2);
        const QString shot = zr::e2e::screenshot(table, u("sticky-%1").arg(c.pastTheGroupRow));
        ASSERT_FALSE(shot.isEmpty());
        // Low in the header, where the row under it is white (or, at 0, the
        // group row itself): the red shows as much as the header is opaque.
        const QPoint inHeader = table.viewport()->mapTo(&table, QPoint(120, 14));
        // The sample lies 14 points below the scroll position. 40 + 14 = 54 is in row 2 (40 to
        // 59), while 50 + 14 = 64 and 65 + 14 = 79 are both in row 3 (60 to 79), which is white.
        const QColor seen = zr::e2e::pixelAt(shot, inHeader.x(), inHeader.y());
        ASSERT_TRUE(seen.isValid());
        if (c.pastTheGroupRow == 0) {
            EXPECT_NEAR(seen.redF(), 1.0, 0.02);
            EXPECT_NEAR(seen.greenF(), 0.0, 0.02) << "the group row itself, nothing drawn over it";
        } else {
            // Red laid over white at opacity a leaves green at 1 - a and red at 1. An opacity of
            // 0.4 therefore gives green 0.6, and 1 - 0.6 returns the 0.4.
            EXPECT_NEAR(1.0 - seen.greenF(), c.opacity, 0.04);
            EXPECT_NEAR(seen.redF(), 1.0, 0.02);
        }
        // The header is enabled from half opacity on: disabled at 0 and 0.4, enabled at 0.9.
        EXPECT_EQ(table.stickyRowHeaderView()->isEnabled(), c.opacity >= 0.5);
    }
}

// Renames one collection by each way of starting an edit, then checks the object in memory, the
// database row, and the place and selection in the list.
TEST_F(SourceListOnScreen, ReturnAfterANewNameRenamesTheCollectionInPlace)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const auto thesis = collection(u("Thesis"), ZRCollectionTypeManual);
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    ZRLibraryWindow window;
    window.resize(900, 500);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ZROutlineView* sources = window.sourceList();
    // F2 on the selected row, or a double click on a row, starts editing.
    const struct {
        std::shared_ptr<ZRCollection> collection;
        bool doubleClick;
        QString name;
    } cases[] = {
        {thesis, false, u("Dissertation")},
        {reading, true, u("Literature")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doubleClick ? "double click" : "F2");
        // This index is taken before the rename and compared again at the end, which shows that
        // the new name did not move the row.
        const QModelIndex row = window.sourceModel().indexOfCollectionUUID(c.collection->uuid());
        ASSERT_TRUE(row.isValid());
        const QPoint centre = sources->viewport()->mapToGlobal(sources->visualRect(row).center());
        if (c.doubleClick) {
            // Two clicks 60 ms apart, close enough for Qt to take them as one double click.
            sourceListXdotool({u("mousemove"), QString::number(centre.x()), QString::number(centre.y()), u("click"),
                u("--repeat"), u("2"), u("--delay"), u("60"), u("1")});
        } else {
            sourceListClickAt(centre);
            // F2 edits the selected row, so the click's selection has to arrive before the key is
            // sent.
            ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return sources->selectedItems() == QModelIndexList {row}; }, 5s));
            sourceListXdotool({u("key"), u("F2")});
        }
        // The line editor over the title has the keyboard.
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 5s));
        EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(), c.collection->name())
            << "the editor begins with the row's own name";
        // Selects the old name so that the typed one replaces it.
        sourceListXdotool({u("key"), u("ctrl+a")});
        sourceListXdotool({u("type"), u("--delay"), u("30"), c.name});
        zr::test::runMainLoopFor(300ms);
        zr::e2e::screenshot(window, c.doubleClick ? u("renaming-double-click") : u("renaming"));
        sourceListXdotool({u("key"), u("Return")});
        // The collection object changes first in this check; only then is the database read, so
        // the query does not run ahead of the commit.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return c.collection->name() == c.name; }, 5s))
            << c.collection->name().toStdString();
        zr::e2e::screenshot(window, c.doubleClick ? u("renamed-double-click") : u("renamed"));
        EXPECT_EQ(sqlite3Reads(library->databasePath(),
                      u("SELECT name FROM Collection WHERE uuid = '%1'").arg(c.collection->uuid())),
            c.name);
        // The row stays where it was.
        EXPECT_EQ(window.sourceModel().indexOfCollectionUUID(c.collection->uuid()), row);
        EXPECT_EQ(sources->selectedItems(), QModelIndexList {row});
    }
}

TEST_F(SourceListOnScreen, AddToCollectionReadsAsTheManualTreeAndChoosingFilesThePublication)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    const auto thesis = collection(u("Thesis"), ZRCollectionTypeManual);
    // Methods lies under Thesis, and Automatic is a smart collection, so neither may appear among
    // the submenu's items; only Reading and Thesis are expected.
    collection(u("Methods"), ZRCollectionTypeManual, thesis);
    collection(u("Reading"), ZRCollectionTypeManual);
    collection(u("Automatic"), ZRCollectionTypeSmart);
    const auto work = paper(u("A filed work"));
    ZRLibraryWindow window;
    window.resize(900, 500);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ZRStickyRowTableView* table = window.table();
    const int row = window.publicationsModel().rowForUUID(work->uuid());
    ASSERT_GE(row, 0);
    table->selectRow(row);
    // The Menu key goes to the focused widget, so the table needs the focus as well as the
    // selected row.
    table->setFocus();
    zr::test::runMainLoopFor(200ms);
    // The context-menu key opens the table's menu; Down and Right open Add to Collection.
    sourceListXdotool({u("key"), u("Menu")});
    zr::test::runMainLoopFor(500ms);
    // Down reaches the menu's first item and Right opens its submenu, so this relies on Add to
    // Collection being first.
    sourceListXdotool({u("key"), u("Down"), u("Right")});
    zr::test::runMainLoopFor(500ms);
    zr::e2e::screenshotWithPopups(window, u("add-to-collection"));

    // Qt leaves popup menus out of the application's accessible children,
    // which is all an AT-SPI walk from the application reaches: the open
    // submenu is read through the accessible interface the bridge serves.
    QStringList items;
    QStringList checked;
    // Refills both lists from the innermost open popup. With no menu open they stay empty, and the
    // comparison with the expected names fails. Separators have another accessible role and are
    // skipped.
    const auto readOpenMenu = [&] {
        items.clear();
        checked.clear();
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAccessibleInterface* menuAccess = open ? QAccessible::queryAccessibleInterface(open) : nullptr;
        for (int i = 0; menuAccess && i < menuAccess->childCount(); ++i) {
            QAccessibleInterface* child = menuAccess->child(i);
            if (!child || child->role() != QAccessible::MenuItem)
                continue;
            items << child->text(QAccessible::Name);
            if (child->state().checked)
                checked << child->text(QAccessible::Name);
        }
    };
    readOpenMenu();
    // The manual collections sqlite3 reads under the divider, by name.
    const QStringList manual = sqlite3Reads(library->databasePath(),
        u("SELECT name FROM Collection WHERE type = 0 AND parent = '%1' ORDER BY name").arg(divider->uuid()))
                                   .split(QLatin1Char('\n'));
    EXPECT_EQ(manual, QStringList({u("Reading"), u("Thesis")}));
    EXPECT_EQ(items, manual) << items.join(u(" | ")).toStdString();
    EXPECT_TRUE(checked.isEmpty()) << "the publication is in no collection yet";

    // The submenu opens on its first item, Reading; Return files the publication there.
    const auto itemsOf = [&] {
        return sqlite3Reads(
            library->databasePath(), u("SELECT COUNT(*) FROM CollectionItem WHERE object_id = '%1'").arg(work->uuid()));
    };
    // Counted before Return is pressed, so the check below measures the one row that the menu
    // choice adds.
    const QString before = itemsOf();
    sourceListXdotool({u("key"), u("Return")});
    const auto reading = collections->collectionsWithName(u("Reading")).value(0);
    ASSERT_TRUE(reading);
    // Waits for the collection object to hold the publication before the database is counted
    // again.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return reading->containsPublication(*work); }, 5s));
    EXPECT_EQ(itemsOf().toInt(), before.toInt() + 1) << itemsOf().toStdString();

    // Opened again, the menu checks the collection that now holds it.
    sourceListXdotool({u("key"), u("Menu")});
    zr::test::runMainLoopFor(500ms);
    sourceListXdotool({u("key"), u("Down"), u("Right")});
    zr::test::runMainLoopFor(500ms);
    readOpenMenu();
    EXPECT_EQ(items, manual);
    EXPECT_EQ(checked, QStringList {u("Reading")});
    // One Escape closes the submenu and the other the menu that opened it.
    sourceListXdotool({u("key"), u("Escape"), u("Escape")});
    zr::test::runMainLoopFor(300ms);
}
