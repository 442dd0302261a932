/*
 * Sends key events, rename edits, selections and an auxiliary widget to a ZROutlineView and checks
 * the result on the view, its model and a recording delegate. The tests share no state: those that
 * need a view build it over a flat model from outlineModelWithRows and attach model and delegate
 * by raw pointer, so both stay owned by the test's locals. Tests that depend on an open editor or
 * on laid-out rows show the view and run the event loop before they act.
 */
#include "ZRFoundation/controls/outline/ZROutlineView.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

// Builds one top-level row per title, in the given order. appendRow hands each item to the model,
// so only the model has to be kept alive by the caller.
std::unique_ptr<QStandardItemModel> outlineModelWithRows(const QStringList& titles)
{
    auto model = std::make_unique<QStandardItemModel>();
    for (const QString& title : titles)
        model->appendRow(new QStandardItem(title));
    return model;
}

// Stands in for the host. It accepts only the calls named in answers and refuses the rest, which
// lets one class play both a host that handles a key and one that leaves it to the view.
class RecordingOutlineDelegate : public ZROutlineViewDelegate {
public:
    QStringList answers;
    QStringList received;
    int renames = 0;
    // A refused call leaves no trace: with answers {"next"}, take("next") is recorded and returns
    // true, while take("previous") returns false and received stays as it was.
    bool take(const char* name)
    {
        if (!answers.contains(u(name)))
            return false;
        received << u(name);
        return true;
    }
    bool spaceBarPressedInOutlineView(ZROutlineView*) override { return take("space"); }
    bool inspectItemsFromOutlineView(ZROutlineView*) override { return take("inspect"); }
    bool exitFromOutlineView(ZROutlineView*) override { return take("exit"); }
    bool removeSelectedObjectsFromOutlineView(ZROutlineView*) override { return take("remove"); }
    bool selectPreviousItemInOutlineView(ZROutlineView*) override { return take("previous"); }
    bool selectNextItemInOutlineView(ZROutlineView*) override { return take("next"); }
    void didRenameItem(ZROutlineView*) override { ++renames; }
};

TEST(ZROutlineView, KeysGoToTheHostWhenItAnswers)
{
    struct Case {
        Qt::Key key;
        QString text;
        QStringList answers;
        QStringList received;
        int currentRowAfter; // the tree view's own handling moves the current row
    };
    // The last case repeats Key_Down with a host that refuses it, so the view's own handling moves
    // the current row from 1 to 2. In the others the host answers and the row has to stay at 1.
    const Case cases[] = {
        {Qt::Key_Space, u(" "), {u("space")}, {u("space")}, 1},
        {Qt::Key_Return, u("\r"), {u("inspect")}, {u("inspect")}, 1},
        {Qt::Key_Escape, u("\x1b"), {u("exit")}, {u("exit")}, 1},
        {Qt::Key_Backspace, u("\x7f"), {u("remove")}, {u("remove")}, 1},
        {Qt::Key_Delete, QString(), {u("remove")}, {u("remove")}, 1},
        {Qt::Key_Up, QString(), {u("previous")}, {u("previous")}, 1},
        {Qt::Key_Left, QString(), {u("previous")}, {u("previous")}, 1},
        {Qt::Key_Down, QString(), {u("next")}, {u("next")}, 1},
        {Qt::Key_Right, QString(), {u("next")}, {u("next")}, 1},
        {Qt::Key_Down, QString(), {}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        ZROutlineView view;
        const auto model = outlineModelWithRows({u("a"), u("b"), u("c")});
        view.setModel(model.get());
        // The middle row leaves room both ways, so an unwanted move up or down would show as row 0
        // or 2.
        view.setCurrentIndex(model->index(1, 0));
        RecordingOutlineDelegate delegate;
        delegate.answers = c.answers;
        view.setOutlineDelegate(&delegate);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QApplication::sendEvent(&view, &press);
        EXPECT_EQ(delegate.received, c.received);
        EXPECT_EQ(view.currentIndex().row(), c.currentRowAfter);
    }
}

// Tells whether an editor is open.
class EditingOutlineView : public ZROutlineView {
public:
    // state() is protected in QAbstractItemView, so it takes a subclass to read it.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
};

TEST(ZROutlineView, ReturnEndsARenameOnItsRowWhileTabMovesOn)
{
    struct Case {
        Qt::Key key;
        bool editingAfter;
    };
    for (const Case& c : {Case {Qt::Key_Return, false}, Case {Qt::Key_Tab, true}}) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        EditingOutlineView view;
        const auto model = outlineModelWithRows({u("a"), u("b"), u("c")});
        view.setModel(model.get());
        RecordingOutlineDelegate delegate;
        view.setOutlineDelegate(&delegate);
        view.show();
        QApplication::processEvents();
        view.setCurrentIndex(model->index(0, 0));
        view.edit(model->index(0, 0));
        auto* editor = view.viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(u("renamed"));
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        // Qt's item delegates queue the commit that follows Return so the editor can handle the
        // key first. The event loop has to run before the model and the editing state are checked.
        QApplication::processEvents();
        EXPECT_EQ(model->item(0)->text(), u("renamed"));
        EXPECT_EQ(delegate.renames, 1);
        EXPECT_EQ(view.isEditing(), c.editingAfter);
        // Only Return is held to row 0 and to the view having the focus again; after Tab another
        // editor is open.
        if (!c.editingAfter) {
            EXPECT_EQ(view.currentIndex().row(), 0);
            EXPECT_TRUE(view.hasFocus());
        }
    }
}

TEST(ZROutlineView, SelectingTheSameItemsLeavesTheSelectionAlone)
{
    ZROutlineView view;
    const auto model = outlineModelWithRows({u("a"), u("b"), u("c"), u("d")});
    view.setModel(model.get());
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectedItems({model->index(3, 0), model->index(1, 0)});
    ASSERT_EQ(view.selectedItems(), (QModelIndexList {model->index(1, 0), model->index(3, 0)}));
    int changes = 0;
    // Connected after the first selection, so the counter sees only the two calls below. The first
    // passes the same items in another order and must emit nothing; the second swaps two items for
    // one and must emit a single change.
    QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, &view, [&] { ++changes; });
    view.setSelectedItems({model->index(1, 0), model->index(3, 0)});
    EXPECT_EQ(changes, 0);
    view.setSelectedItems({model->index(2, 0)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view.selectedItems(), QModelIndexList {model->index(2, 0)});
}

TEST(ZROutlineView, BordersFallOnTheRowsTopMiddleOrBottom)
{
    const QRectF row(0, 40, 200, 20);
    struct Case {
        int kind;
        std::optional<qreal> y;
    };
    // For a row from y 40 to 60, kind 1 gives the top at 40, kind 2 the middle at 50 and kind 3
    // the bottom at 60. The neighbouring values 0 and 4 give no line.
    for (const Case& c : {Case {1, 40}, Case {2, 50}, Case {3, 60}, Case {0, std::nullopt}, Case {4, std::nullopt}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ZROutlineView::borderLineY(c.kind, row), c.y);
    }
}

TEST(ZROutlineView, TheAuxiliaryViewSitsOverThePlaceholderRowAndLeavesWithIt)
{
    ZROutlineView view;
    const auto model = outlineModelWithRows({u("a"), ZROutlineViewAuxiliaryViewPlaceholder, u("c")});
    view.setModel(model.get());
    view.resize(200, 200);
    view.show();
    QApplication::processEvents();
    // Declared after the view, so it is destroyed first. A stack widget still parented to the
    // viewport would otherwise be deleted by its parent.
    QWidget auxiliary;
    view.setAuxiliaryView(&auxiliary);
    EXPECT_EQ(auxiliary.parentWidget(), view.viewport());
    EXPECT_EQ(auxiliary.geometry().y(), view.visualRect(model->index(1, 0)).y());
    model->removeRow(1);
    // The reset makes the view look for the placeholder again; with that row gone, the widget must
    // be left without a parent.
    view.reset();
    EXPECT_EQ(auxiliary.parentWidget(), nullptr);
}

} // namespace
