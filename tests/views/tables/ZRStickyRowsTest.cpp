/*
 * Checks how a table and an outline pin the nearest sticky row above the visible area and let the
 * next one push it away. Small delegates answer the group or sticky question for fixed rows, and
 * the fixture's table has fixed row heights, so positions can be worked out by hand. Each table
 * test sets a delegate, scrolls with scrollTo, which also paints, and then reads the rows,
 * rectangles and image of the pinned header. The order matters, since a check without that scroll
 * and paint could see the state of an earlier offset. The outline test does the same with model
 * indexes in place of row numbers.
 */
#include "ZRFoundation/views/tables/ZRStickyRows.h"

#include "tests/support/TestSupport.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <set>

using zr::test::u;

namespace {

constexpr int rowHeight = 20;

// Group rows by number; everything else answers nothing.
class GroupRows : public ZRStickyRowDelegate {
public:
    explicit GroupRows(std::set<int> rows)
        : m_rows(std::move(rows))
    { }
    // Rows outside the set get a definite false, not an empty optional, which would mean that the
    // delegate has no answer.
    std::optional<bool> tableViewIsGroupRow(QAbstractItemView*, int row) override { return m_rows.count(row) > 0; }

private:
    std::set<int> m_rows;
};

// Answers the sticky question itself: only its rows, whatever the group rows.
class StickyRows : public GroupRows {
public:
    StickyRows(std::set<int> sticky, std::set<int> groups)
        : GroupRows(std::move(groups))
        , m_sticky(std::move(sticky))
    { }
    // The definite false for other rows is what keeps the group answer from being used for them.
    std::optional<bool> tableViewIsStickyRow(QAbstractItemView*, int row) override { return m_sticky.count(row) > 0; }

private:
    std::set<int> m_sticky;
};

// Overrides nothing, so both questions get the base class's answer.
class NoDelegateAnswer : public ZRStickyRowDelegate { };

class TransitionTable : public ZRStickyRowTableView {
public:
    // An int and not the enumeration, so that a test can set a value the enumeration does not
    // provide for.
    int transition = 1;
    ZRStickyRowTransition stickyRowHeaderTransition() const override
    {
        return static_cast<ZRStickyRowTransition>(transition);
    }
};

// A table of 40 rows of 20 points, 200 points of them visible.
class StickyTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setColumnCount(2);
        for (int row = 0; row < 40; ++row)
            model.appendRow({new QStandardItem(u("Row %1").arg(row)), new QStandardItem(u("x"))});
        table.setModel(&model);
        table.horizontalHeader()->hide();
        table.horizontalHeader()->setStretchLastSection(true);
        table.verticalHeader()->hide();
        // With fixed heights row n starts at n * 20, and the offsets and rectangles expected below
        // rest on that.
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table.verticalHeader()->setDefaultSectionSize(rowHeight);
        table.setShowGrid(false);
        table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // 2 points more than the 200 visible ones, for the frame.
        table.resize(300, 202);
        table.show();
    }
    void scrollTo(int offset)
    {
        table.verticalScrollBar()->setValue(offset);
        // Rendering the widget paints it at once, without waiting for the event loop, so the
        // checks that follow see the new offset.
        table.grab();
    }

    // Declared before the table, so the table is destroyed first and never outlives its model.
    QStandardItemModel model;
    TransitionTable table;
};

} // namespace

TEST_F(StickyTable, TheGroupRowAboveTheTopIsPinnedAndPushedUpByTheNext)
{
    GroupRows groups({0, 5, 6, 15});
    table.setStickyRowDelegate(&groups);
    struct Case {
        int offset;
        int previous;
        int next;
        qreal headerY; // in content coordinates
        qreal fraction;
        bool clickable;
        qreal opacity;
    };
    // The fraction is the distance scrolled past the pinned row's top divided by 25: offset 10
    // gives 0.4, and offset 110 with row 5 at 100 gives 0.4 again. The opacity follows it up to
    // 0.9, and the header becomes clickable past one half, between 0.48 and 0.52. The header's top
    // is the smaller of the offset and the next sticky row's top less 20, so at offset 90 it is
    // 80.
    const Case cases[] = {
        {0, 0, 5, 0, 0, false, 0},
        {10, 0, 5, 10, 0.4, false, 0.4},
        {12, 0, 5, 12, 0.48, false, 0.48},
        {13, 0, 5, 13, 0.52, true, 0.52},
        {25, 0, 5, 25, 1, true, 0.9},
        {60, 0, 5, 60, 2.4, true, 0.9},
        // Row 5 is at 100: the pinned row 0 slides up above it.
        {90, 0, 5, 80, 3.6, true, 0.9},
        {100, 5, 6, 100, 0, false, 0},
        // Row 6 at 120 pushes row 5 up in turn.
        {110, 5, 6, 100, 0.4, false, 0.4},
        {120, 6, 15, 120, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        scrollTo(c.offset);
        EXPECT_EQ(table.previousStickyRow(), c.previous);
        EXPECT_EQ(table.nextStickyRow(), c.next);
        const int width = table.viewport()->width();
        EXPECT_EQ(table.stickyRowHeaderRect(), QRectF(0, c.headerY, width, rowHeight));
        EXPECT_NEAR(table.lastHeaderFraction(), c.fraction, 1e-9);
        ZRStickyRowHeaderButton* header = table.stickyRowHeaderView();
        EXPECT_EQ(header->isEnabled(), c.clickable);
        EXPECT_NEAR(header->opacity(), c.opacity, 1e-9);
        // The widget lives in viewport coordinates, so the offset is taken off: at offset 90 the
        // header sits at -10, half pushed out.
        EXPECT_EQ(header->geometry(), QRect(0, int(c.headerY) - c.offset, width, rowHeight));
        EXPECT_EQ(header->tag(), 233931134);
        EXPECT_EQ(header->accessibleName(), u("Row %1").arg(c.previous));
    }
}

TEST_F(StickyTable, TheStickyQuestionWinsOverTheGroupQuestionAndNoAnswerPinsNothing)
{
    // Row 3 is sticky but no group row, and rows 0 and 5 are the reverse, so the result shows
    // which question was used.
    StickyRows sticky({3}, {0, 5});
    table.setStickyRowDelegate(&sticky);
    scrollTo(30);
    // Row 3 starts at 60, still below the top at offset 30. Row 0 is above it but only a group
    // row, so nothing is pinned.
    EXPECT_EQ(table.previousStickyRow(), -1);
    EXPECT_EQ(table.nextStickyRow(), 3);
    EXPECT_TRUE(table.stickyRowHeaderView()->geometry().isEmpty());
    scrollTo(70);
    EXPECT_EQ(table.previousStickyRow(), 3);
    // Row 5 lies further down and is a group row, yet it does not count as the next sticky row.
    EXPECT_EQ(table.nextStickyRow(), -1);

    NoDelegateAnswer silent;
    table.setStickyRowDelegate(&silent);
    scrollTo(130);
    EXPECT_EQ(table.previousStickyRow(), -1);
    EXPECT_TRUE(table.stickyRowHeaderRect().isEmpty());
    EXPECT_TRUE(table.stickyRowHeaderView()->geometry().isEmpty());
    table.setStickyRowDelegate(nullptr);
    scrollTo(0);
    EXPECT_EQ(table.previousStickyRow(), -1);
}

TEST_F(StickyTable, ASelectedGroupRowIsPinnedUnselectedWithoutTouchingTheSelection)
{
    GroupRows groups({0, 20});
    table.setStickyRowDelegate(&groups);
    QPalette palette = table.palette();
    palette.setColor(QPalette::Base, Qt::white);
    // A pure red selection colour is easy to find again when the pixels of the pinned copy are
    // counted.
    palette.setColor(QPalette::Highlight, Qt::red);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::red);
    table.setPalette(palette);
    table.transition = int(ZRStickyRowTransition::None);
    table.selectRow(0);
    int selectionChanges = 0;
    int currentChanges = 0;
    // Connected after selectRow, so only changes made while scrolling and painting are counted.
    QObject::connect(table.selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++selectionChanges; });
    QObject::connect(table.selectionModel(), &QItemSelectionModel::currentChanged, [&] { ++currentChanges; });
    for (int offset = 0; offset <= 100; offset += 5)
        scrollTo(offset);
    EXPECT_EQ(selectionChanges, 0);
    EXPECT_EQ(currentChanges, 0);
    EXPECT_TRUE(table.selectionModel()->isRowSelected(0, {}));

    const QImage header = table.stickyRowHeaderView()->image();
    ASSERT_FALSE(header.isNull());
    // Right of the text, the pinned copy shows the lightened background and
    // no selection colour anywhere.
    int red = 0;
    for (int y = 0; y < header.height(); ++y)
        for (int x = 0; x < header.width(); ++x) {
            const QColor pixel = header.pixelColor(x, y);
            red += pixel.red() > 200 && pixel.green() < 80 ? 1 : 0;
        }
    EXPECT_EQ(red, 0);
    // A pixel to the right of the short row text, where only the background can show.
    EXPECT_EQ(header.pixelColor(95, 3), QColor(Qt::white));
}

TEST_F(StickyTable, ClickingThePinnedHeaderScrollsItsRowBackIntoView)
{
    GroupRows groups({2, 30});
    table.setStickyRowDelegate(&groups);
    scrollTo(200);
    ASSERT_EQ(table.previousStickyRow(), 2);
    ZRStickyRowHeaderButton* header = table.stickyRowHeaderView();
    // Checked first because a disabled button ignores click(), and the scroll check would then
    // fail for another reason.
    ASSERT_TRUE(header->isEnabled());
    header->click();
    // Row 2 starts at 40, so the table goes back from 200 to exactly that offset.
    EXPECT_EQ(table.verticalScrollBar()->value(), 2 * rowHeight);
}

TEST_F(StickyTable, AnUnknownTransitionShowsTheWarningText)
{
    GroupRows groups({0});
    table.setStickyRowDelegate(&groups);
    table.transition = 7;
    scrollTo(40);
    const QImage header = table.stickyRowHeaderView()->image();
    ASSERT_FALSE(header.isNull());
    int inked = 0;
    // Counts pixels that are not fully transparent. This proves that something was drawn, not what
    // the text says.
    for (int y = 0; y < header.height(); ++y)
        for (int x = 0; x < header.width(); ++x)
            inked += qAlpha(header.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(inked, 0);
    EXPECT_FALSE(ZRStickyRowExtensions::badTransitionText.isEmpty());
}

namespace {

// Sticky items are those with children; records every item it was asked about.
class StickyParents : public ZRStickyRowDelegate {
public:
    std::optional<bool> outlineViewIsStickyItem(QAbstractItemView*, const QModelIndex& item) override
    {
        // Persistent indexes can still be asked for their parent after the painting that recorded
        // them.
        asked.push_back(item);
        return item.model()->hasChildren(item);
    }
    // A definite no, so whatever is pinned comes from the sticky answer alone.
    std::optional<bool> outlineViewIsGroupItem(QAbstractItemView*, const QModelIndex&) override { return false; }
    std::vector<QPersistentModelIndex> asked;
};

} // namespace

TEST(ZRStickyRowOutlineView, AsksTheDelegateByItemAndPinsTheParentOfTheRowsOnScreen)
{
    QStandardItemModel model;
    for (const QString& group : {u("Alpha"), u("Beta")}) {
        auto* parent = new QStandardItem(group);
        for (int child = 0; child < 8; ++child)
            parent->appendRow(new QStandardItem(u("%1 %2").arg(group).arg(child)));
        model.appendRow(parent);
    }
    ZRStickyRowOutlineView outline;
    outline.setModel(&model);
    outline.header()->hide();
    outline.setUniformRowHeights(true);
    // Row numbers count only expanded rows, so Beta is row 9 only with Alpha's 8 children showing.
    outline.expandAll();
    outline.resize(240, 100);
    outline.show();
    StickyParents delegate;
    outline.setStickyRowDelegate(&delegate);

    // The height depends on style and font, so it is measured. Uniform rows let rowsDown * height
    // place that row at the top.
    const int height = outline.visualRect(model.index(0, 0)).height();
    ASSERT_GT(height, 0);
    struct Case {
        int rowsDown;
        int previous;
        int next;
    };
    // Rows: 0 Alpha, 1-8 its children, 9 Beta, 10-17 its children.
    const Case cases[] = {{0, 0, 9}, {3, 0, 9}, {9, 9, -1}, {12, 9, -1}};
    // With 3 rows scrolled away a child of Alpha is at the top, so Alpha stays pinned and Beta at
    // row 9 is next. From row 9 on Beta is pinned and -1 says that no sticky row follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowsDown);
        outline.verticalScrollBar()->setValue(c.rowsDown * height);
        outline.grab();
        EXPECT_EQ(outline.previousStickyRow(), c.previous);
        EXPECT_EQ(outline.nextStickyRow(), c.next);
        EXPECT_EQ(outline.stickyRowHeaderView()->accessibleName(), c.previous == 0 ? u("Alpha") : u("Beta"));
    }
    // Children were asked as items of their parents, not as row numbers.
    const bool askedAChild = std::any_of(
        delegate.asked.begin(), delegate.asked.end(), [](const QPersistentModelIndex& i) { return i.parent().isValid(); });
    EXPECT_TRUE(askedAChild);
    EXPECT_TRUE(outline.isItemSticky(model.index(1, 0)));
    // The first child of Beta has the same row number as Alpha, so only its parent tells the two
    // apart.
    EXPECT_FALSE(outline.isItemSticky(model.index(0, 0, model.index(1, 0))));
}
