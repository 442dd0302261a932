/*
 * Tests the library window's source list, table menus, pickers and record addresses against a
 * library supplied by the fixture. Each window test stores its collections and papers before
 * opening the window, acts through a model, menu or address, and compares the result with the
 * models, the collection objects or the database. The pickers are shared objects that outlive a
 * window, so the test that uses them closes them and clears the search text it typed. The last
 * test needs no window and checks group titles alone.
 */
#include "library_window/ZRLibraryWindow.h"

#include "ZRFoundation/controls/pickers/ZRBundlePicker.h"
#include "ZRFoundation/controls/pickers/ZRCollectionsPicker.h"
#include "ZRFoundation/controls/pickers/ZRKeywordsPicker.h"
#include "tests/controls/menus/LibraryStoresTestSupport.h"

#include <QMenu>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

using LibraryWindowSources = zr::test::menus::OpenLibraryStores;

// Names of the direct children only, in row order; an invalid parent stands for the top level.
QStringList childNames(const QStandardItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data(Qt::DisplayRole).toString();
    return names;
}

// Finds the first action with exactly this text, without looking into submenus. It gives null when
// there is none, so callers assert on the result before using it.
QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

TEST_F(LibraryWindowSources, MyCollectionsShowTheTreeWithCountsAndRenameInPlace)
{
    const auto thesis = collection(u("Thesis"), ZRCollectionTypeManual);
    const auto methods = collection(u("Methods"), ZRCollectionTypeManual, thesis);
    collection(u("Reading"), ZRCollectionTypeManual);
    // Alpha goes into the inner collection only, so a count of 1 on Thesis below can come only
    // from its child.
    ASSERT_TRUE(publications->addPublication(paper(u("Alpha")), methods));

    ZRLibraryWindow window;
    ZRLibrarySourceListModel& sources = window.sourceModel();
    const QStringList top = childNames(sources, {});
    // Only the first two top rows are fixed; others may follow them.
    ASSERT_GE(top.size(), 2);
    EXPECT_EQ(top.at(0), u("All Publications"));
    EXPECT_EQ(top.at(1), u("My Collections"));
    const QModelIndex mine = sources.index(1, 0);
    // Siblings are sorted by name: Reading was made last but comes first, which puts Thesis at row
    // 1.
    EXPECT_EQ(childNames(sources, mine), QStringList({u("Reading"), u("Thesis")}));
    const QModelIndex thesisRow = sources.index(1, 0, mine);
    EXPECT_EQ(childNames(sources, thesisRow), QStringList({u("Methods")}));
    struct Case {
        QModelIndex row;
        // Keeps "no count" apart from a real count of 0, which the empty Reading collection has.
        qint64 count; // -1: no count
        bool editable;
    };
    // The two headings have no count and can't be renamed. Reading holds nothing, Methods holds
    // Alpha, and Thesis counts Alpha through Methods.
    const Case cases[] = {
        {sources.index(0, 0), -1, false},
        {mine, -1, false},
        {sources.index(0, 0, mine), 0, true},
        {thesisRow, 1, true},
        {sources.index(0, 0, thesisRow), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.data().toString().toStdString());
        const QVariant count = c.row.data(ZRLibrarySourceListModel::countRole);
        EXPECT_EQ(count.isValid() ? count.toLongLong() : -1, c.count);
        EXPECT_EQ(bool(sources.flags(c.row) & Qt::ItemIsEditable), c.editable);
    }
    // What the cell draws: the collection, or the heading's text.
    EXPECT_EQ(sources.data(thesisRow, Qt::EditRole).value<std::shared_ptr<ZRCollection>>(), thesis);
    EXPECT_EQ(sources.data(mine, Qt::EditRole).toString(), u("My Collections"));
    EXPECT_EQ(sources.data(thesisRow, Qt::AccessibleTextRole).toString(), u("Thesis, 1 publication"));

    // Renaming stores one plain line and keeps the row where it is.
    EXPECT_TRUE(sources.setData(thesisRow, u("  Dissertation\nDraft "), Qt::EditRole));
    // Read from the table itself, to show that the new name was saved and not only changed in
    // memory. The outer spaces are cut and the line break becomes one space.
    const auto stored = library->executeQuery(u("SELECT name FROM Collection WHERE uuid = ?"), {thesis->uuid()});
    ASSERT_TRUE(stored && !stored->isEmpty());
    EXPECT_EQ(stored->first().value(u("name")).toString(), u("Dissertation Draft"));
    // "Dissertation Draft" would sort before "Reading", yet the row stays at 1, so thesisRow can
    // still be used for the next edit.
    EXPECT_EQ(sources.index(1, 0, mine).data().toString(), u("Dissertation Draft"));
    // A name of spaces alone is refused, and the collection keeps the one it had.
    EXPECT_FALSE(sources.setData(thesisRow, u("   "), Qt::EditRole));
    EXPECT_EQ(thesis->name(), u("Dissertation Draft"));
}

TEST_F(LibraryWindowSources, TheTablesMenuAddsToCollectionsAndGroupRowsAreSticky)
{
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    const auto alpha = paper(u("Alpha"));
    paper(u("Another"));
    paper(u("Beta"));

    ZRLibraryWindow window;
    ZRLibraryPublicationsModel& rows = window.publicationsModel();
    // Sorted by title: A, its two, B, its one.
    ASSERT_EQ(rows.rowCount(), 5);
    // The rows are A, Alpha, Another, B, Beta, so the headings are rows 0 and 3.
    const bool expectedGroups[] = {true, false, false, true, false};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rows.isGroupRow(row), expectedGroups[row]);
        EXPECT_EQ(window.table()->isRowSticky(row), expectedGroups[row]);
        // A heading can't be selected, so a selection of rows holds publications only.
        EXPECT_EQ(bool(rows.flags(rows.index(row, 1)) & Qt::ItemIsSelectable), !expectedGroups[row]);
    }
    EXPECT_EQ(rows.index(0, 1).data().toString(), u("A"));
    EXPECT_EQ(rows.index(3, 1).data().toString(), u("B"));

    const int alphaRow = rows.rowForUUID(alpha->uuid());
    // Row 1 and not 0, because the heading A takes a row of its own.
    ASSERT_EQ(alphaRow, 1);
    window.table()->selectRow(alphaRow);
    QMenu* menu = window.menuForTableView(window.table());
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    // The order matters to the steps below, which fetch the submenus by position: 0 adds to a
    // collection, 1 shows in one.
    EXPECT_EQ(titles, QStringList({u("Add to Collection"), u("Show In Collection"), u(""), u("Collections…"),
                          u("Keywords…"), u("Book…"), u("Source…"), u("Keyword Selector…"), u("Authors…"),
                          u("Editors…")}));
    QMenu* add = menu->actions().at(0)->menu();
    ASSERT_TRUE(add);
    QAction* item = actionTitled(*add, u("Reading"));
    ASSERT_TRUE(item);
    // Unchecked, because Alpha is not in Reading until the trigger that follows.
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    // The addition is checked twice, through the controller's items and through the collection
    // object, so that both agree.
    EXPECT_EQ(collections->collectionItemsForCollection(reading).size(), 1);
    EXPECT_TRUE(reading->containsPublication(*alpha));

    // Shown in the collection now, and chosen there it selects the collection.
    QMenu* again = window.menuForTableView(window.table());
    // Taken from a menu requested after the addition; the first menu was built while Alpha was in
    // no collection.
    QMenu* show = again->actions().at(1)->menu();
    ASSERT_TRUE(show);
    QAction* shown = actionTitled(*show, u("Reading"));
    ASSERT_TRUE(shown);
    shown->trigger();
    const QModelIndexList selected = window.sourceList()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(window.sourceModel().collectionAt(selected.first()), reading);
}

TEST_F(LibraryWindowSources, ThePublicationMenuOpensEachPickerOnTheSelectedPublications)
{
    const auto reading = collection(u("Reading"), ZRCollectionTypeManual);
    const auto alpha = paper(u("Alpha"));
    const auto beta = paper(u("Beta"));
    paper(u("Gamma"));
    ZRLibraryWindow window;
    window.show();
    ZRLibraryPublicationsModel& rows = window.publicationsModel();
    // selectRow replaces the selection, so Beta is added through the selection model with Select
    // and no Clear. Gamma stays unselected and must not turn up in a picker.
    window.table()->selectRow(rows.rowForUUID(alpha->uuid()));
    window.table()->selectionModel()->select(window.table()->model()->index(rows.rowForUUID(beta->uuid()), 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);

    struct Case {
        const char* action;
        ZRRelatedObjectsPicker* picker;
        const char* title;
    };
    // Book and Source open the same shared picker, so the title is what tells the two apart.
    const Case cases[] = {
        {"Collections…", ZRCollectionsPicker::sharedCollectionsPicker(), "Collection:"},
        {"Keywords…", ZRKeywordsPicker::sharedKeywordsPicker(), "Keyword:"},
        {"Book…", ZRBundlePicker::sharedBundlePicker(), "Book:"},
        {"Source…", ZRBundlePicker::sharedBundlePicker(), "Choose Source:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QAction* action = actionTitled(*window.publicationMenu(), u(c.action));
        ASSERT_TRUE(action);
        action->trigger();
        ASSERT_TRUE(c.picker->isShowing());
        EXPECT_EQ(c.picker->titleTextField()->text(), u(c.title));
        QStringList titles;
        for (const auto& object : c.picker->objects())
            titles << std::dynamic_pointer_cast<ZRPublication>(object)->title();
        EXPECT_EQ(titles, (QStringList{u("Alpha"), u("Beta")}));
        // Closed before the next case; otherwise the picker shared by Book and Source would still
        // be showing, and the isShowing check for Source would prove nothing.
        c.picker->closePopover();
    }

    // A pick shows in the source list's counts and keeps the selection.
    actionTitled(*window.publicationMenu(), u("Collections…"))->trigger();
    ZRCollectionsPicker* picker = ZRCollectionsPicker::sharedCollectionsPicker();
    picker->searchField()->setText(u("Reading"));
    // The typed name is that of an existing collection. The count of 2 on the same object below
    // shows that both papers went into it and not into a new one.
    picker->makeAndAddNewRelatedObjects(picker->searchField());
    picker->closePopover();
    EXPECT_EQ(reading->numberOfPublications(), 2);
    // Looked up by UUID, so the check doesn't depend on where the row stands after the counts
    // change.
    const QModelIndex readingRow = window.sourceModel().indexOfCollectionUUID(reading->uuid());
    ASSERT_TRUE(readingRow.isValid());
    EXPECT_EQ(readingRow.data(ZRLibrarySourceListModel::countRole).toLongLong(), 2);
    EXPECT_EQ(window.table()->selectionModel()->selectedRows().size(), 2);
    // The picker is shared and outlives this window, so the text is cleared to keep it from the
    // next user of the picker.
    picker->searchField()->clear();
}

TEST_F(LibraryWindowSources, EachFormOfARecordAddressSelectsItsPublicationAndAnUnknownOneNothing)
{
    const auto byUUID = paper(u("Alpha"));
    // This DOI contains a slash, so everything after "doi/" has to be read as the identifier, not
    // just the next path part.
    const auto byDOI = paper(u("Beta"), u("10.1000/beta"));
    const auto byKey = paper(u("Gamma"));
    // The colon in the key checks that the address is not cut at it.
    byKey->setCitekey(u("Gamma:2020ab"));
    ASSERT_TRUE(byKey->save());
    const auto byService = paper(u("Delta"));
    byService->setQorvaID(u("884120"));
    ASSERT_TRUE(byService->save());
    const auto other = paper(u("Epsilon"));
    // Differs from Delta's number in the last digit only, so a partial match would select the
    // wrong paper.
    other->setQorvaID(u("884121"));
    ASSERT_TRUE(other->save());

    ZRLibraryWindow window;
    struct Case {
        QString address;
        std::shared_ptr<ZRPublication> selected; // null: the address selects nothing
    };
    // The last two select nothing: no paper has 999999, and an empty number must not match Alpha,
    // Beta or Gamma, for which none was set.
    const Case cases[] = {
        {u("tomely3://publication/uuid/%1").arg(byUUID->uuid()), byUUID},
        {u("tomely3://publication/doi/10.1000/beta"), byDOI},
        {u("tomely3://publication/citekey/Gamma:2020ab"), byKey},
        {u("tomely3://publication/qorva/id/884120"), byService},
        {u("tomely3://publication/qorva/id/884121"), other},
        {u("tomely3://publication/qorva/id/999999"), nullptr},
        {u("tomely3://publication/qorva/id/"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Without this, the row selected by the case before could pass for a match, or make an
        // unknown address look as if it had selected something.
        window.table()->clearSelection();
        EXPECT_EQ(window.openAddress(c.address), c.selected != nullptr);
        const QModelIndexList rows = window.table()->selectionModel()->selectedRows();
        if (!c.selected) {
            EXPECT_TRUE(rows.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        // The expected row comes from the model, since group headings shift the papers down.
        EXPECT_EQ(rows.first().row(), window.publicationsModel().rowForUUID(c.selected->uuid()));
    }
}

// For titles, leading spaces are skipped and the first letter is made a capital with its accent
// kept: "  Élan" gives "É". A title that is empty or starts with a sign such as "$" goes under
// "#". The flagged column is grouped by its value, and an unknown column gives an empty title.
TEST(ZRLibraryPublicationsModel, GroupTitlesAreTheColumnsInitialOrValue)
{
    auto publication = ZRManagedObject::newObject<ZRPublication>();
    struct Case {
        const char* title;
        bool flagged;
        const char* column;
        const char* group;
    };
    const Case cases[] = {
        {"zebra crossings", false, "title", "Z"},
        {"  Élan", false, "title", "É"},
        {"$O(n)$ sorting", false, "title", "#"},
        {"", false, "title", "#"},
        {"x", true, "flagged", "Flagged"},
        {"x", false, "flagged", "Not Flagged"},
        {"x", false, "unknown", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // One publication serves all the cases, so title and flag are both set each time and
        // nothing is left from the case before.
        publication->setTitle(u(c.title));
        publication->setFlagged(c.flagged);
        EXPECT_EQ(ZRLibraryPublicationsModel::groupTitle(*publication, u(c.column)), u(c.group));
    }
}
