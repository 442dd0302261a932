/*
 * Checks where outline cells and their triangles are placed, and that painting, hit testing and
 * mouse presses agree with that placement. SourceTree supplies a three-level model, one delegate
 * records the rectangles that were painted and another names a row whose triangle is hidden.
 * Geometry is read only after the view has its model, size and expanded rows and the event loop
 * has run, and grabbing the viewport forces the painting. The last test puts the same tree through
 * the plain outline view as well.
 */
#include "ZRFoundation/controls/outline/ZRSourceOutlineView.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

// Keeps the rectangle each item's cell was painted in.
class PlacementRecordingDelegate : public QStyledItemDelegate {
public:
    // Mutable because paint is const. The key is the item's text, so titles must be unique within
    // a tree, and a repaint replaces the earlier rectangle.
    mutable QHash<QString, QRect> painted;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painted.insert(index.data().toString(), option.rect);
        QStyledItemDelegate::paint(painter, option, index);
    }
};

class HidingDelegate : public ZROutlineViewDelegate {
public:
    QString hidden;
    bool shouldHideOutlineCellForItem(ZROutlineView*, const QModelIndex& item) override
    {
        // Matches on the display text, so a test picks the row by its title and all other rows
        // keep their triangles.
        return item.data().toString() == hidden;
    }
};

// Library > Collections > { Under a divider, Not under a divider, Silent }.
struct SourceTree {
    QStandardItemModel model;
    QStandardItem* library = new QStandardItem(u("Library"));
    QStandardItem* collections = new QStandardItem(u("Collections"));
    QStandardItem* under = new QStandardItem(u("Under a divider"));
    QStandardItem* notUnder = new QStandardItem(u("Not under a divider"));
    // Never gets the divider role, which covers a missing value beside the true and false of its
    // two siblings.
    QStandardItem* silent = new QStandardItem(u("Silent"));
    SourceTree()
    {
        model.appendRow(library);
        library->appendRow(collections);
        collections->appendRow(under);
        collections->appendRow(notUnder);
        collections->appendRow(silent);
        under->setData(true, ZRSourceOutlineView::hasDividerAsParentRole);
        notUnder->setData(false, ZRSourceOutlineView::hasDividerAsParentRole);
    }
};

} // namespace

TEST(ZRSourceOutlineView, EachLevelIsIndentedByTheSourceListIndentationMoreAndOneLevelLessUnlessNotUnderADivider)
{
    SourceTree tree;
    ZRSourceOutlineView view;
    view.setModel(&tree.model);
    PlacementRecordingDelegate cells;
    view.setItemDelegate(&cells);
    view.resize(300, 200);
    view.expandAll();
    view.show();
    QApplication::processEvents();
    const qreal level = view.indentation();
    // With an indentation of zero the rows under and not under a divider would be expected at the
    // same place, and the test could not tell them apart.
    ASSERT_GT(level, 0);
    struct Case {
        QStandardItem* item;
        int level;
        qreal indentation;
    };
    // Level 1 sits at the same place as level 0, one step less than its depth. At level 2 the same
    // rule gives one step, and only the row whose role is explicitly false gets the full two; the
    // unset role counts like true.
    const Case cases[] = {
        {tree.library, 0, ZR_SOURCELIST_INDENTATION},
        {tree.collections, 1, ZR_SOURCELIST_INDENTATION},
        {tree.under, 2, level + ZR_SOURCELIST_INDENTATION},
        {tree.notUnder, 2, 2 * level + ZR_SOURCELIST_INDENTATION},
        {tree.silent, 2, level + ZR_SOURCELIST_INDENTATION},
    };
    // Renders the viewport at once, so the recorded rectangles are there before the loop reads
    // them.
    view.viewport()->grab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        const QModelIndex index = c.item->index();
        EXPECT_EQ(ZRSourceOutlineView::levelOfItem(index), c.level);
        EXPECT_EQ(view.indentationForRow(index, c.level), c.indentation);
        EXPECT_EQ(view.visualRect(index).left(), qRound(c.indentation));
        // QRect::right() is left + width - 1, so a cell that reaches the edge of a 300 wide
        // viewport ends at 299.
        EXPECT_EQ(view.visualRect(index).right(), view.viewport()->width() - 1) << "the cell runs to the right edge";
        EXPECT_EQ(cells.painted.value(c.item->text()), view.visualRect(index)) << "painted where it is placed";
        EXPECT_EQ(view.indexAt(view.visualRect(index).center()), index);
    }
}

TEST(ZRSourceOutlineView, TheTriangleLeftOfACellOpensAndClosesItsRow)
{
    SourceTree tree;
    ZRSourceOutlineView view;
    view.setModel(&tree.model);
    view.resize(300, 200);
    view.expandAll();
    view.show();
    QApplication::processEvents();
    const QModelIndex collections = tree.collections->index();
    const QRect triangle = view.outlineCellRect(collections);
    EXPECT_EQ(triangle.right() + 1, view.visualRect(collections).left()) << "just left of the cell";
    EXPECT_EQ(triangle.width(), view.indentation());
    // Sends a full click to the viewport, which is where a scroll area receives its mouse events.
    // The release ends each click before the next press starts.
    const auto press = [&](const QPoint& at) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)),
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &release);
    };
    ASSERT_TRUE(view.isExpanded(collections));
    press(triangle.center());
    EXPECT_FALSE(view.isExpanded(collections));
    // The rectangle taken earlier still fits, because closing a row moves only the rows below it.
    press(triangle.center());
    EXPECT_TRUE(view.isExpanded(collections));
    press(view.visualRect(collections).center());
    EXPECT_TRUE(view.isExpanded(collections)) << "a press on the cell selects, it does not close";
    EXPECT_TRUE(view.selectionModel()->isRowSelected(collections.row(), collections.parent()));
}

TEST(ZROutlineView, AHiddenOutlineCellTakesTheWholeRowAndItsTriangleOnePointAtTheLeft)
{
    // Both view classes must treat a hidden triangle alike, although they indent their other rows
    // differently.
    for (const bool source : {false, true}) {
        SCOPED_TRACE(source ? "source outline" : "outline");
        SourceTree tree;
        std::unique_ptr<ZROutlineView> view = source ? std::make_unique<ZRSourceOutlineView>()
                                                     : std::make_unique<ZROutlineView>();
        HidingDelegate host;
        host.hidden = u("Collections");
        view->setOutlineDelegate(&host);
        view->setModel(&tree.model);
        PlacementRecordingDelegate cells;
        view->setItemDelegate(&cells);
        view->resize(300, 200);
        view->expandAll();
        view->show();
        QApplication::processEvents();
        view->viewport()->grab();
        const QModelIndex hidden = tree.collections->index();
        const QRect cell = view->visualRect(hidden);
        // The cell starts at x 1 and takes the rest of the width, which leaves the column at x 0
        // to the one-point triangle checked below.
        EXPECT_EQ(cell.left(), 1);
        EXPECT_EQ(cell.width(), view->viewport()->width() - 1);
        EXPECT_EQ(cells.painted.value(u("Collections")), cell);
        const QRect triangle = view->outlineCellRect(hidden);
        EXPECT_EQ(triangle, QRect(0, cell.y(), 1, cell.height()));
        // Its neighbours keep their places.
        const QModelIndex under = tree.under->index();
        EXPECT_GT(view->visualRect(under).left(), 1);
        EXPECT_EQ(cells.painted.value(u("Under a divider")), view->visualRect(under));
    }
}
