/*
 * Drives ZRMultirowView with buttons of fixed size, so that expected frames can be worked out by
 * hand from a gap of 4 between items and 3 between rows. multirowWith builds a shown view with its
 * items; a test then changes the width, the spacing or the row limit and reads back the frames,
 * the fitting height and the toggle button. The drag tests enter the view, move over an item and
 * then drop or leave. A recording delegate counts height changes and keeps the moves it is asked
 * for.
 */
#include "ZRFoundation/views/layout/ZRMultirowView.h"

#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "platform/core/ZRLog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// An item button of a fixed size showing a model item.
class SizedItemButton : public ZRSoftButton {
public:
    // The identifier also serves as title and represented object, so one string follows a button
    // from the model to the delegate. With representsItem false the button has no represented
    // object, which is how the add button is made.
    SizedItemButton(int width, int height, const QString& identifier, bool representsItem = true)
        : m_size(width, height)
    {
        setIdentifier(identifier);
        setTitle(identifier);
        if (representsItem)
            setRepresentedObject(identifier);
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

class RecordingMultirowDelegate : public ZRMultirowViewDelegate {
public:
    void multirowViewFittingHeightDidChange(ZRMultirowView*) override { ++heightChanges; }
    bool answersItemMoves() const override { return true; }
    // The identifier stands for the model item here, which lets a recorded move be compared by
    // name. A null view gives an invalid variant.
    QVariant multirowViewItemForView(ZRMultirowView*, QWidget* view) override
    {
        return view ? QVariant(ZRMultirowView::identifierOfView(view)) : QVariant();
    }
    bool multirowViewMoveItem(ZRMultirowView*, const QVariant& item, int index) override
    {
        moves.append({item.toString(), index});
        return true;
    }
    int heightChanges = 0;
    QList<std::pair<QString, int>> moves;
};

struct MultirowItem {
    int width;
    int height;
};

// A view at a whole-number origin holding the items, identified "i0", "i1"...
std::unique_ptr<ZRMultirowView> multirowWith(const QList<MultirowItem>& items, int width, bool arranging = false)
{
    auto view = std::make_unique<ZRMultirowView>();
    view->setAllowArrangingItems(arranging);
    view->setGeometry(0, 0, width, 200);
    view->show(); // a hidden widget hears of no resize
    QVariantList names;
    for (int i = 0; i < items.size(); ++i)
        names.append(QStringLiteral("i%1").arg(i));
    // The callback picks sizes by a running counter captured by reference, so it has to be called
    // within setItems, once per name and in the order of the names.
    int next = 0;
    view->setItems(names, [&](const QVariant& name) -> QWidget* {
        const MultirowItem item = items[next++];
        return new SizedItemButton(item.width, item.height, name.toString());
    });
    return view;
}

struct MultirowLayoutCase {
    const char* name;
    QList<MultirowItem> items;
    int width;
    bool arranging;
    QList<QRect> frames;
    double height;
};

} // namespace

// Edges move inwards to half points. 0 to 300 becomes 0.5 to 299.5, width 299; 0.2 to 10.5 becomes
// 0.5 to 10.5, width 10; 0 to 4 becomes 0.5 to 3.5, height 3.
TEST(MultirowView, HalfPixelAlignmentKeepsHalfPointRectanglesAndShrinksWholeOnes)
{
    EXPECT_EQ(ZRMultirowView::halfPixelAligned(QRectF(0, 0, 300, 20)).width(), 299);
    EXPECT_EQ(ZRMultirowView::halfPixelAligned(QRectF(0.5, 0.5, 300, 20)), QRectF(0.5, 0.5, 300, 20));
    EXPECT_EQ(ZRMultirowView::halfPixelAligned(QRectF(0.2, 0, 10.3, 4)), QRectF(0.5, 0.5, 10, 3));
}

// At width 120 two items end at 50 + 4 + 50 = 104 and a third would end at 158, so it wraps to y
// 20 + 3 = 23. With arranging on, rows start at 4 and 4 stay free at the right: the 56-wide item
// would end at 114, and 118 exceeds 116. The 10-high item is centred by (20 - 10) / 2 = 5.
TEST(MultirowView, WrapsItemsIntoRowsAndCentresShorterOnes)
{
    const QList<MultirowLayoutCase> cases = {
        {"three 50-wide items in 120 points", {{50, 20}, {50, 20}, {50, 20}}, 120, false,
            {{0, 0, 50, 20}, {54, 0, 50, 20}, {0, 23, 50, 20}}, 43},
        {"arranging indents the rows and keeps a right margin", {{50, 20}, {50, 20}, {50, 20}}, 120, true,
            {{4, 0, 50, 20}, {58, 0, 50, 20}, {4, 23, 50, 20}}, 43},
        {"arranging margin makes the second item wrap", {{50, 20}, {56, 20}}, 116, true,
            {{4, 0, 50, 20}, {4, 23, 56, 20}}, 43},
        {"a shorter item is centred in its row", {{50, 20}, {50, 10}}, 200, false,
            {{0, 0, 50, 20}, {54, 5, 50, 10}}, 20},
        {"an item wider than the view is cut to its width", {{500, 20}}, 120, false,
            {{0, 23, 119, 20}}, 43},
    };
    for (const MultirowLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = multirowWith(c.items, c.width, c.arranging);
        const QList<QWidget*> subviews = view->orderedSubviews();
        ASSERT_EQ(subviews.size(), c.frames.size());
        for (int i = 0; i < subviews.size(); ++i) {
            EXPECT_EQ(subviews[i]->geometry(), c.frames[i]) << "item " << i;
            EXPECT_FALSE(subviews[i]->isHidden());
        }
        EXPECT_EQ(view->fittingHeight(), c.height);
        // Without a row limit there is no toggle at all, not even a hidden one.
        EXPECT_EQ(view->showAllButton(), nullptr);
    }
}

TEST(MultirowView, MeasuringMovesNothingAndTellsNobodyWhileApplyingReportsAChange)
{
    auto view = multirowWith({{50, 20}, {50, 20}, {50, 20}}, 400);
    // Attached only now, so that reports made while the view was being built are not counted.
    RecordingMultirowDelegate delegate;
    view->setDelegate(&delegate);
    QWidget* third = view->orderedSubviews().at(2);
    ASSERT_EQ(third->geometry(), QRect(108, 0, 50, 20));

    view->setGeometry(0, 0, 120, 200); // a resize lays out
    EXPECT_EQ(third->geometry(), QRect(0, 23, 50, 20));
    EXPECT_EQ(delegate.heightChanges, 1);

    // New spacing shows up in the measured height, 20 + 10 + 20 = 50, while the frames stay and
    // the delegate hears nothing.
    view->setVerticalSpacing(10);
    EXPECT_EQ(view->fittingHeight(), 50);
    EXPECT_EQ(third->geometry(), QRect(0, 23, 50, 20));
    EXPECT_EQ(delegate.heightChanges, 1);
}

TEST(MultirowView, RowLimitPutsTheToggleInPlaceOfTheFirstItemThatNoLongerFits)
{
    QList<MultirowItem> items(10, MultirowItem{40, 20});
    auto view = multirowWith(items, 2000);
    auto* add = new SizedItemButton(20, 20, QStringLiteral("add"), false);
    view->addSubview(add);
    view->setAddItemSubview(add);
    // Ten items and the add button need 10 * 44 + 20 = 460 of the 2000, so the toggle exists after
    // the layout but stays hidden.
    view->setMaxRows(1);
    view->updateLayout();
    ZRSoftButton* toggle = view->showAllButton();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isHidden()) << "every item fits";

    // The third item (right edge 128) fits together with the toggle, the
    // fourth (right edge 172) does not.
    toggle->setTitle(QStringLiteral("Show 6 more >"));
    // Measured with the title expected after the layout, since the width depends on the font and
    // decides how many items fit.
    const int toggleWidth = toggle->sizeHint().width();
    RecordingMultirowDelegate delegate;
    view->setDelegate(&delegate);
    view->setGeometry(0, 0, 4 + 128 + toggleWidth + 1, 200);

    const QList<QPointer<QWidget>>& itemViews = view->itemSubviews();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(itemViews[i]->isHidden(), i >= 3) << "item " << i;
    EXPECT_TRUE(add->isHidden());
    EXPECT_FALSE(toggle->isHidden());
    EXPECT_EQ(toggle->title(), QStringLiteral("Show 6 more >"));
    EXPECT_EQ(toggle->geometry().topLeft(), QPoint(132, 0));
    const QList<QWidget*> order = view->orderedSubviews();
    ASSERT_GE(order.indexOf(add), 1);
    EXPECT_EQ(order.at(order.indexOf(add) - 1), toggle) << "the toggle goes before the add view";
    EXPECT_EQ(view->fittingHeight(), 20);

    toggle->click();
    EXPECT_TRUE(view->isShowingAll());
    // The view has one row of height 20 before and after the narrowing, so the single report
    // belongs to the click.
    EXPECT_EQ(delegate.heightChanges, 1);
    view->updateLayout();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(itemViews[i]->isHidden()) << "item " << i;
    EXPECT_EQ(toggle->title(), QStringLiteral("< Hide"));
    // The view's width came from the font, so the number of rows is not known and only the growth
    // is checked.
    EXPECT_GT(view->fittingHeight(), 20);
}

// Hiding the last item would only trade it for the toggle, so it wraps instead and the view grows
// to 20 + 3 + 20 = 43 despite the limit of one row.
TEST(MultirowView, RowLimitLetsAnItemWrapWhenNoFurtherItemWouldBeHidden)
{
    auto view = multirowWith({{40, 20}, {200, 20}}, 2000);
    view->setMaxRows(1);
    view->updateLayout();
    ZRSoftButton* toggle = view->showAllButton();
    ASSERT_NE(toggle, nullptr);
    toggle->setTitle(QStringLiteral("Show 1 more >"));
    // The toggle would fit after the first item with 6 to spare. The second item would end at 244,
    // so it does not fit as long as the toggle is narrower than 194.
    view->setGeometry(0, 0, 4 + 40 + toggle->sizeHint().width() + 6, 200);

    QWidget* second = view->itemSubviews().at(1);
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(second->geometry().topLeft(), QPoint(0, 23));
    EXPECT_TRUE(toggle->isHidden());
    EXPECT_EQ(view->fittingHeight(), 43);
}

namespace {

// rightHalf picks the half of the target under the pointer, and indicatorShown is also the answer
// expected from prepareForDragOperation(). movedTo is counted with the dragged item taken out:
// item 0 dropped before item 2 has only item 1 in front of it and gets index 1. An empty movedTo
// means that the delegate must not be asked to move anything.
struct MultirowDropCase {
    const char* name;
    int dragged;
    int target;
    bool rightHalf;
    bool indicatorShown;
    std::optional<int> movedTo;
};

// The caller owns the result. The bytes come from a short-lived button's own drag data, so they
// have the format of a real drag and do not depend on that button afterwards.
QMimeData* multirowDragOf(const QString& identifier)
{
    auto* data = new QMimeData;
    SizedItemButton source(10, 10, identifier);
    data->setData(ZRDraggableViewIdentifiersPlistPasteboardType,
        source.makeDragData()->data(ZRDraggableViewIdentifiersPlistPasteboardType));
    return data;
}

} // namespace

TEST(MultirowView, DropsAskTheDelegateForTheIndexAndRefuseDropsThatChangeNothing)
{
    const QList<MultirowDropCase> cases = {
        {"after the left neighbour", 1, 0, true, false, std::nullopt},
        {"before the right neighbour", 1, 2, false, false, std::nullopt},
        {"onto itself", 1, 1, true, false, std::nullopt},
        {"index 1 after index 3", 1, 3, true, true, 3},
        {"index 3 before index 1", 3, 1, false, true, 1},
        {"index 0 before index 2", 0, 2, false, true, 1},
    };
    for (const MultirowDropCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = multirowWith({{40, 20}, {40, 20}, {40, 20}, {40, 20}, {40, 20}}, 400, true);
        RecordingMultirowDelegate delegate;
        view->setDelegate(&delegate);
        const QRect target = view->itemSubviews().at(c.target)->geometry();
        const QPointF at(c.rightHalf ? target.right() - 2 : target.left() + 2, target.center().y());
        std::unique_ptr<QMimeData> data(multirowDragOf(QStringLiteral("i%1").arg(c.dragged)));

        // The events only point to the mime data, so it has to outlive all three of them. They are
        // sent in the order of a real drag.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        EXPECT_EQ(view->dropTargetSubview(), view->itemSubviews().at(c.target).data());
        EXPECT_EQ(view->dropIndicatorRect().has_value(), c.indicatorShown);
        EXPECT_EQ(view->prepareForDragOperation(), c.indicatorShown);
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &drop);
        if (c.movedTo) {
            ASSERT_EQ(delegate.moves.size(), 1);
            EXPECT_EQ(delegate.moves[0].first, QStringLiteral("i%1").arg(c.dragged));
            EXPECT_EQ(delegate.moves[0].second, *c.movedTo);
        } else {
            EXPECT_TRUE(delegate.moves.isEmpty());
        }
        // Cleared after a refused drop as well as after a move.
        EXPECT_EQ(view->draggedSubview(), nullptr);
    }
}

TEST(MultirowView, DropIndicatorSitsInTheGapOnTheDropSide)
{
    auto view = multirowWith({{40, 20}, {40, 20}, {40, 20}, {40, 20}}, 400, true);
    std::unique_ptr<QMimeData> data(multirowDragOf(QStringLiteral("i0")));
    ASSERT_EQ(view->draggingEntered(data.get()), Qt::MoveAction);
    const QRect third = view->itemSubviews().at(2)->geometry(); // x 92
    ASSERT_EQ(view->draggingUpdated(QPointF(third.right() - 1, 5)), Qt::MoveAction);
    // The gap runs from x 132, where the third item ends, to 136. Its 4 by 20 rectangle, aligned
    // to half pixels, becomes 3 by 19 at 132.5, 0.5.
    EXPECT_EQ(view->dropIndicatorRect(), std::optional<QRectF>(QRectF(132.5, 0.5, 3, 19)));
    // The gap after the last item belongs to it.
    ASSERT_EQ(view->draggingUpdated(QPointF(300, 5)), Qt::MoveAction);
    EXPECT_EQ(view->dropTargetSubview(), view->itemSubviews().at(3).data());
    view->draggingExited();
    EXPECT_FALSE(view->dropIndicatorRect().has_value());
}

TEST(MultirowView, RefusesDragsWhoseDataIsNoPropertyListAndLogsWhy)
{
    auto view = multirowWith({{40, 20}, {40, 20}}, 400, true);
    QStringList lines;
    zr::log::setSink([&](ZRLogFlag, const QString& line) { lines << line; });
    QMimeData data;
    // The list breaks off inside its first string, so parsing fails although the identifier i0 is
    // there to be seen.
    data.setData(ZRDraggableViewIdentifiersPlistPasteboardType, QByteArray("<plist><array><string>i0"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    // Flushing comes first so that pending lines still reach the sink. The sink refers to the
    // local lines, so it is removed before an assertion can leave the test.
    zr::log::flush();
    zr::log::setSink({});
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(view->draggedSubview(), nullptr);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Failed to extract subview identifier from dragging pasteboard data: ")))
        << lines[0].toStdString();

    // A well-formed list naming no subview is refused without a word.
    std::unique_ptr<QMimeData> unknown(multirowDragOf(QStringLiteral("elsewhere")));
    EXPECT_EQ(view->draggingEntered(unknown.get()), Qt::IgnoreAction);
}

TEST(MultirowView, ItemsWithMissingOrRepeatedIdentifiersChangeNothingWhileArranging)
{
    auto view = multirowWith({{40, 20}, {40, 20}}, 400, true);
    const QList<QWidget*> before = view->orderedSubviews();
    // A drag names its view by identifier, so while arranging is on each one has to be present and
    // unique. Otherwise the whole list is refused and the old views stay, the same pointers in the
    // same order.
    for (const QStringList& identifiers : {QStringList{zr::test::u("a"), zr::test::u("a")}, QStringList{zr::test::u("a"), QString()}}) {
        int next = 0;
        view->setItems({1, 2}, [&](const QVariant&) -> QWidget* {
            return new SizedItemButton(40, 20, identifiers[next++]);
        });
        EXPECT_EQ(view->orderedSubviews(), before);
    }
    // With arranging off the same repeated identifiers are accepted and the views are replaced.
    view->setAllowArrangingItems(false);
    int next = 0;
    view->setItems({1, 2}, [&](const QVariant&) -> QWidget* { return new SizedItemButton(40, 20, QStringList{zr::test::u("a"), zr::test::u("a")}[next++]); });
    EXPECT_EQ(view->orderedSubviews().size(), 2);
    EXPECT_NE(view->orderedSubviews(), before);
}
