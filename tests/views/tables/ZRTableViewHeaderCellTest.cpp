/*
 * Checks the look of table header cells by drawing them into a small image and reading its pixels,
 * and then how a table sets up those cells and the corner view beside its header. The drawing
 * tests go through drawnCell and count dark pixels in chosen areas, so their numbers depend on the
 * fixed 100 by 20 frame. The text attributes are one object shared by all cells, and drawing a
 * title changes its font, so that test compares states and does not assume a fresh start. The last
 * two tests use a real table with a source model, a column configuration and sort descriptors.
 */
#include "ZRFoundation/views/tables/ZRTableViewHeaderCell.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/tables/ZRTableView.h"
#include "platform/ui/ZRImageStore.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

constexpr QRect cellFrame(0, 0, 100, 20);

QImage drawnCell(const ZRTableViewHeaderCell& cell, bool highlighted, std::optional<bool> ascending, int priority)
{
    QImage canvas(cellFrame.size(), QImage::Format_ARGB32);
    // Red has a qGray value of 87, below the limit of 128, so a spot the cell leaves unpainted
    // counts as dark. A count of 0 therefore also shows that the background was painted.
    canvas.fill(Qt::red);
    QPainter painter(&canvas);
    // An empty ascending means that the column is not sorted; priority is its place among the sort
    // keys, with 0 for the first.
    cell.draw(&painter, QRectF(cellFrame), highlighted, ascending, priority);
    return canvas;
}

// Pixels of a row darker than half grey within [left, right).
int darkPixelsInRow(const QImage& image, int y, int left, int right)
{
    int dark = 0;
    for (int x = left; x < right; ++x)
        dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

int darkPixelsIn(const QImage& image, const QRect& area)
{
    int dark = 0;
    // bottom() and right() of a QRect name the last pixel inside it, hence the <= here and the + 1
    // for the half-open range of darkPixelsInRow.
    for (int y = area.top(); y <= area.bottom(); ++y)
        dark += darkPixelsInRow(image, y, area.left(), area.right() + 1);
    return dark;
}

// An opaque black square: what a template header image is.
QImage square(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace

TEST(ZRTableViewHeaderCell, TitleAndSortIndicatorRectanglesOfAHundredByTwentyCell)
{
    // The top is (20 - 13) / 2 = 3.5, which centres a text height of 13, while the rectangle keeps
    // the full height of 20.
    EXPECT_EQ(ZRTableViewHeaderCell::columnTitleRect(QRectF(cellFrame), 13), QRectF(7, 3.5, 82, 20));
    // The arrow image is 9 x 6: centred on (90, 10) it starts at 85.5, made integral.
    const QImage arrow = zr::ui::namedImage(ZRTableViewHeaderCell::sortIndicatorImageName);
    // The rectangles below follow from this size, so another image must stop the test here.
    ASSERT_EQ(arrow.size(), QSize(9, 6));
    // From 85.5 to 94.5 grows outwards to 85 and 95, so the width is 10 and not 9. In the next
    // case the centre is (250, 12), again 10 points in from the right edge, which gives 245 and 9.
    EXPECT_EQ(ZRTableViewHeaderCell::sortIndicatorRectForBounds(QRectF(cellFrame)), QRectF(85, 7, 10, 6));
    EXPECT_EQ(ZRTableViewHeaderCell::sortIndicatorRectForBounds(QRectF(200, 0, 60, 24)), QRectF(245, 9, 10, 6));
}

TEST(ZRTableViewHeaderCell, OnlyThePrimarySortColumnShowsTheArrowUprightWhenAscending)
{
    const ZRTableViewHeaderCell cell(u("Title"));
    const QRect arrow = ZRTableViewHeaderCell::sortIndicatorRectForBounds(QRectF(cellFrame)).toRect();
    const QImage ascending = drawnCell(cell, false, true, 0);
    const QImage descending = drawnCell(cell, false, false, 0);
    const QImage second = drawnCell(cell, false, true, 1);
    const QImage unsorted = drawnCell(cell, false, std::nullopt, 0);
    // The arrow points down when ascending: wide at its top, narrow at its bottom.
    EXPECT_GT(darkPixelsInRow(ascending, arrow.top(), arrow.left(), arrow.right() + 1),
        darkPixelsInRow(ascending, arrow.bottom(), arrow.left(), arrow.right() + 1));
    // Descending turns the arrow over, so the dark pixels are now more at the bottom.
    EXPECT_LT(darkPixelsInRow(descending, arrow.top(), arrow.left(), arrow.right() + 1),
        darkPixelsInRow(descending, arrow.bottom(), arrow.left(), arrow.right() + 1));
    // The two comparisons above would not notice a faint arrow, so a minimum number of dark pixels
    // is asked for as well.
    EXPECT_GT(darkPixelsIn(ascending, arrow), 15);
    EXPECT_EQ(darkPixelsIn(second, arrow), 0) << "the second sort key shows no arrow";
    EXPECT_EQ(darkPixelsIn(unsorted, arrow), 0);
    // The title is drawn in every case, in the dark text colour.
    const QRect title(7, 0, 40, 20);
    for (const QImage* drawn : {&ascending, &second, &unsorted})
        EXPECT_GT(darkPixelsIn(*drawn, title), 10);
}

TEST(ZRTableViewHeaderCell, TheBackgroundIsWhiteWithASeparatorShortOfTheEndsAndALineAlongTheBottom)
{
    const QImage drawn = drawnCell(ZRTableViewHeaderCell(), false, std::nullopt, 0);
    const QRgb border = zr::tableViewBorderColor().rgb();
    EXPECT_EQ(drawn.pixelColor(50, 10), QColor(Qt::white));
    // In a cell 100 wide the last pixel column is 99, and the separator is drawn there.
    EXPECT_EQ(drawn.pixel(99, 10), border) << "the separator at the right edge less one";
    EXPECT_EQ(drawn.pixelColor(99, 1), QColor(Qt::white)) << "3 points short of the top";
    EXPECT_EQ(drawn.pixel(50, 19), border) << "the bottom line";
    // White again two pixels above the bottom row, so the line has not spread up into the cell.
    EXPECT_EQ(drawn.pixelColor(50, 17), QColor(Qt::white));
}

TEST(ZRTableViewHeaderCell, AnImageHeaderShowsTheBaseImageInDarkGreyTheAlternateWhilePressedAndNoTitle)
{
    ZRTableViewHeaderCell cell(u("Flagged"));
    // Centred in the cell, the square covers x 45 to 54 and y 5 to 14, so (50, 10) lies inside it.
    cell.setBaseImage(square(10));
    const QImage normal = drawnCell(cell, false, true, 0);
    const QColor centre = normal.pixelColor(50, 10);
    // The image itself is black, so a grey of one third shows that it serves only as a shape to be
    // filled with the colour.
    EXPECT_NEAR(centre.redF(), 1.0 / 3, 0.01) << "the platform's dark grey";
    EXPECT_EQ(centre.red(), centre.blue());
    // No title beside the image, and no arrow though the column is sorted.
    EXPECT_EQ(darkPixelsIn(normal, QRect(0, 0, 40, 17)), 0);
    // The area stops at x 97 and y 16, short of the separator at 99 and the bottom line at 19,
    // which would count as dark.
    EXPECT_EQ(darkPixelsIn(normal, QRect(80, 0, 18, 17)), 0);
    // Pressed without an alternate image: still the base image in dark grey.
    EXPECT_EQ(drawnCell(cell, true, std::nullopt, 0).pixelColor(50, 10), centre);

    // The alternate covers only x 48 to 51. The pixel at 46 is therefore white with it but grey
    // with the base image, which tells the two apart.
    cell.setAlternateImage(square(4));
    const QImage pressed = drawnCell(cell, true, std::nullopt, 0);
    EXPECT_EQ(pressed.pixel(50, 10), zr::darkGrayTextColor().rgb());
    EXPECT_EQ(pressed.pixelColor(46, 10), QColor(Qt::white)) << "the alternate image's own size";
    EXPECT_EQ(drawnCell(cell, false, std::nullopt, 0).pixelColor(46, 10), centre) << "let go: the base image";
}

TEST(ZRTableViewHeaderCell, AllCellsShareOneSetOfAttributesWhoseAlignmentTheFirstFixes)
{
    ZRTableHeaderTextAttributes& first = ZRTableViewHeaderCell::headerTextAttributes(Qt::AlignRight);
    // An earlier test in the same process may already have fixed the alignment, so the value is
    // read here and not expected to be AlignRight.
    const Qt::Alignment fixed = first.alignment;
    for (const Qt::Alignment other : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter}) {
        ZRTableHeaderTextAttributes& again = ZRTableViewHeaderCell::headerTextAttributes(other);
        // The address is compared, because a copy with equal contents would not be shared.
        EXPECT_EQ(&again, &first);
        EXPECT_EQ(again.alignment, fixed);
    }
    EXPECT_EQ(first.foreground, zr::darkGrayTextColor());
    // A pressed title is drawn bold, and the shared font says so until the next title.
    drawnCell(ZRTableViewHeaderCell(u("Year")), true, std::nullopt, 0);
    // The reference taken at the start sees the change, since drawing writes to the shared object
    // itself.
    EXPECT_TRUE(first.font.bold());
    EXPECT_EQ(first.font.pointSizeF(), 11);
    drawnCell(ZRTableViewHeaderCell(u("Year")), false, std::nullopt, 0);
    EXPECT_FALSE(first.font.bold());
}

TEST(ZRTableViewHeaderCell, TheTablesHeaderCellsCarryItsImagesAndThePlaceOfEachSortKey)
{
    ZRTableView table;
    QStandardItemModel model(3, 3);
    const QStringList identifiers {u("title"), u("year"), u("flagged")};
    // The identifier kept under Qt::UserRole ties a source column to its entry in the
    // configuration, so it is set before the table gets the model.
    for (int column = 0; column < 3; ++column)
        model.setHeaderData(column, Qt::Horizontal, identifiers.at(column), Qt::UserRole);
    table.setSourceModel(&model);
    QVariantList configuration;
    for (const QString& identifier : identifiers)
        configuration << QVariantMap {{u("identifier"), identifier}, {u("title"), identifier}};
    table.setColumnConfiguration(configuration);
    table.setHeaderImageName(u("L-List-Star-Template"), u("flagged"));
    // The order of the descriptors sets the priority, not that of the columns: year comes first
    // and gets 0, title gets 1 although it is the first column.
    table.setSortDescriptors({{u("year"), false}, {u("title"), true}});

    std::optional<bool> ascending;
    int priority = -1;
    const int year = table.columnIndexForIdentifier(u("year"));
    const int title = table.columnIndexForIdentifier(u("title"));
    const int flagged = table.columnIndexForIdentifier(u("flagged"));
    EXPECT_EQ(table.headerCellForColumn(year, &ascending, &priority).title(), u("year"));
    EXPECT_EQ(ascending, std::optional<bool>(false));
    EXPECT_EQ(priority, 0);
    table.headerCellForColumn(title, &ascending, &priority);
    EXPECT_EQ(ascending, std::optional<bool>(true));
    EXPECT_EQ(priority, 1);
    // ascending still holds true from the title column, so the check below also shows that the
    // call clears it for an unsorted column.
    const ZRTableViewHeaderCell image = table.headerCellForColumn(flagged, &ascending, &priority);
    EXPECT_FALSE(ascending.has_value());
    EXPECT_FALSE(image.baseImage().isNull());
    EXPECT_TRUE(image.alternateImage().isNull());
}

TEST(ZRTableCornerView, SitsAboveTheScrollBarBesideTheHeaderDrawsWhiteAndGivesTheColumnMenu)
{
    ZRTableView table;
    // 200 rows don't fit into a table 200 points high, so the vertical scroll bar is there to be
    // compared with the corner.
    QStandardItemModel model(200, 1);
    model.setHeaderData(0, Qt::Horizontal, u("title"), Qt::UserRole);
    table.setSourceModel(&model);
    table.setColumnConfiguration({QVariantMap {{u("identifier"), u("title")}, {u("title"), u("Title")}}});
    table.resize(300, 200);
    table.show();
    // Lets the pending show and layout events run, since the positions are read right after.
    QApplication::processEvents();
    ZRTableCornerView* corner = table.cornerView();
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->tableView(), &table);
    ASSERT_TRUE(corner->isVisible());
    EXPECT_EQ(corner->height(), table.horizontalHeader()->height());
    // The corner, the header and the scroll bar are mapped to the table's coordinates, because
    // their own positions may refer to different parents.
    const QPoint cornerTop = corner->mapTo(&table, QPoint(0, 0));
    EXPECT_EQ(cornerTop.y(), table.horizontalHeader()->mapTo(&table, QPoint(0, 0)).y());
    EXPECT_GE(cornerTop.x(), table.horizontalHeader()->mapTo(&table, QPoint(table.horizontalHeader()->width(), 0)).x());
    EXPECT_GE(table.verticalScrollBar()->mapTo(&table, QPoint(0, 0)).y(), cornerTop.y() + corner->height());
    const QImage drawn = corner->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::white));

    QStringList shown;
    // Queued before the event is sent: if opening the menu blocks in a loop of its own, the timer
    // still fires inside it, reads the entries and closes the menu so that sendEvent can return.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        }
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), corner->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(corner, &click);
    // Covers a menu that does not block, where the timer fires only once the main loop runs, and
    // gives up after 5 seconds.
    zr::test::runMainLoopUntil([&] { return !shown.isEmpty(); }, std::chrono::seconds(5));
    EXPECT_TRUE(shown.contains(u("Title"))) << shown.join(u(", ")).toStdString();
    EXPECT_TRUE(shown.contains(u("Copy Settings")));
}
