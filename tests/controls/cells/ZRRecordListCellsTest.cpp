/*
 * Tests author, sources and keyword rows by drawing them and by handing them values. The drawing
 * tests go through drawInto and then read back the rectangles the cell kept, which can be exact
 * because the fixture fixes the text widths. The last test follows setObjectValue: a record fills
 * the row, while a string replaces only the title.
 */
#include "ZRFoundation/controls/cells/ZRRecordListCells.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "tests/controls/cells/CellsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

using RecordCells = zr::test::cells::CellsLibrary;
using RecordCellsDrawing = zr::test::cells::FixedMetrics;
using zr::test::cells::cellValue;
using zr::test::cells::swatch;

// Call this before reading the last...Rect getters. The state goes straight to drawInterior; the
// cell's own state is not set here.
void drawInto(ZRCell& cell, const QRectF& frame, const ZRCellState& state = {})
{
    // A frame ending at 200 by 20 gets 201 by 21 pixels, so its right and bottom edges stay on the
    // canvas.
    QImage canvas(int(frame.right()) + 1, int(frame.bottom()) + 1, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    cell.drawInterior(painter, frame, state);
}

} // namespace

TEST_F(RecordCellsDrawing, TheCountIsGreyDigitsAtTheRightAndGoneOnSelectedRows)
{
    // Frame 200 by 20; the count's lines are 16 high, digits 7 wide.
    struct Case {
        qint64 count;
        bool selected;
        QRectF countRect; // empty: no count
        // The full 193 is the frame's 200 less 5 on the left and 2 on the right. One digit costs
        // 24, its 7 plus 17; five digits cost 51, their 35 plus 16.
        qreal titleWidth;
    };
    const Case cases[] = {
        {5, false, QRectF(184.5, 2, 7, 16), 193 - 24},
        {12345, false, QRectF(157, 2, 35, 16), 193 - 51},
        {0, false, QRectF(), 193},
        {-2, false, QRectF(), 193},
        // A selected row cuts no slot: the title runs to the end.
        {12345, true, QRectF(), 193},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.selected);
        ZRKeywordCell cell;
        cell.setName(u("climate"));
        cell.setPublication_count(c.count);
        drawInto(cell, QRectF(0, 0, 200, 20), {.highlighted = c.selected});
        EXPECT_EQ(cell.lastCountRect(), c.countRect);
        EXPECT_EQ(cell.lastTitleRect(), QRectF(5, 2, c.titleWidth, 16));
    }
}

TEST_F(RecordCellsDrawing, HeadingsDrawNoIconExceptKeywordRows)
{
    struct Case {
        const char* kind;
        bool divider;
        bool icon;
        qreal titleX;
    };
    // The icon of 16 moves the title by 19, from 5 to 24.
    const Case cases[] = {
        {"author", false, true, 24},
        {"author", true, false, 5},
        {"sources", true, false, 5},
        {"keyword", true, true, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.divider);
        std::unique_ptr<ZRRecordListCell> cell;
        // QByteArray compares the characters; == on two const char pointers would compare
        // addresses.
        if (QByteArray(c.kind) == "author")
            cell = std::make_unique<ZRAuthorCell>();
        else if (QByteArray(c.kind) == "sources")
            cell = std::make_unique<ZRSourcesCell>();
        else
            cell = std::make_unique<ZRKeywordCell>();
        // Icon and positive count are set on all rows, so a missing icon can only come from the
        // divider flag.
        cell->setIcon(swatch(16, 16));
        cell->setDivider(c.divider);
        cell->setPublication_count(3);
        cell->setName(u("Row"));
        drawInto(*cell, QRectF(0, 0, 200, 20));
        EXPECT_EQ(!cell->lastIconRect().isEmpty(), c.icon);
        EXPECT_EQ(cell->lastTitleRect().x(), c.titleX);
        // The heading still counts.
        EXPECT_FALSE(cell->lastCountRect().isEmpty());
    }
}

TEST_F(RecordCellsDrawing, SelectedTitlesAreBoldWhiteAndTheEditorSkipsTheIcon)
{
    ZRAuthorCell cell;
    cell.setFontPointSize(13);
    cell.setName(u("Abc"));
    EXPECT_FALSE(cell.currentTextAttributes().font.bold());
    cell.setCellState({.highlighted = true});
    EXPECT_TRUE(cell.currentTextAttributes().font.bold());
    EXPECT_EQ(cell.currentTextAttributes().color, QColor(Qt::white));
    EXPECT_EQ(cell.countAttributes().font.pointSizeF(), 11);
    cell.setCellState({});

    // "Abc" is 21 by 16.
    EXPECT_EQ(cell.titleRect(QRectF(0, 0, 200, 20)), QRectF(10, 2, 186, 16));
    // The text's 21 plus 7; an icon adds exactly its own 16, giving 44.
    EXPECT_EQ(cell.cellSize(), QSizeF(28, 16));
    // The icon takes its room on the left: the title starts at 26 instead of 10 and still ends at
    // 196.
    cell.setIcon(swatch(16, 16));
    EXPECT_EQ(cell.titleRect(QRectF(0, 0, 200, 20)), QRectF(26, 2, 170, 16));
    EXPECT_EQ(cell.cellSize(), QSizeF(44, 16));
    EXPECT_FALSE(cell.isEditingOrSelecting());
    EXPECT_FALSE(cell.isEditable());
}

TEST_F(RecordCells, RecordsFillTheRowAndStringsOnlyTheTitle)
{
    auto journal = container(-100, {{u("title"), u("Journal of Tests")}});
    journal->setPublication_count(9);
    ZRSourcesCell sources;
    EXPECT_FALSE(sources.objectValue().isValid());
    // Without a record a string still becomes the name, but objectValue stays invalid.
    sources.setObjectValue(u("Before any record"));
    EXPECT_EQ(sources.name(), u("Before any record"));
    EXPECT_FALSE(sources.objectValue().isValid());
    sources.setObjectValue(cellValue(journal));
    EXPECT_EQ(sources.publicationValue(), journal);
    EXPECT_EQ(sources.name(), u("Journal of Tests"));
    EXPECT_EQ(sources.publication_count(), 9);
    // Now that a record is held, objectValue returns the string, while the publication and its
    // count of 9 stay.
    sources.setObjectValue(u("Renamed"));
    EXPECT_EQ(sources.objectValue(), QVariant(u("Renamed")));
    EXPECT_EQ(sources.publicationValue(), journal);
    EXPECT_EQ(sources.publication_count(), 9);
    // Neither a string nor a record, so the name is left alone.
    sources.setObjectValue(QVariant(3.5));
    EXPECT_EQ(sources.name(), u("Renamed"));

    auto person = author(u("Doe, Jane"));
    ZRAuthorCell authorCell;
    authorCell.setObjectValue(cellValue(person));
    EXPECT_EQ(authorCell.authorValue(), person);
    EXPECT_EQ(authorCell.name(), person->standard_name());
    EXPECT_FALSE(authorCell.icon().isNull());
    // An author is no keyword.
    ZRKeywordCell keywordCell;
    keywordCell.setObjectValue(cellValue(person));
    EXPECT_FALSE(keywordCell.keywordValue());

    auto keywords = zr::test::controllers::controllerOf<ZRKeywordsController>(
        store, ZRKeywordsController::controllerClassName);
    ASSERT_TRUE(keywords);
    auto tag = keywords->newKeywordWithName(u("ecology"), 0, false);
    ASSERT_TRUE(tag);
    // Set before the record arrives, so that a record overwriting them would show up below.
    keywordCell.setIcon(swatch(10, 10));
    keywordCell.setPublication_count(4);
    keywordCell.setObjectValue(cellValue(tag));
    EXPECT_EQ(keywordCell.name(), u("ecology"));
    // Only the host changes a keyword row's icon and count.
    EXPECT_EQ(keywordCell.icon().size(), QSize(10, 10));
    EXPECT_EQ(keywordCell.publication_count(), 4);

    auto copied = keywordCell.copy();
    // The cast to a reference throws std::bad_cast if copy() returns another type, which fails the
    // test. The object in copied has to outlive this reference.
    auto& copy = dynamic_cast<ZRKeywordCell&>(*copied);
    copy.setName(u("changed"));
    EXPECT_EQ(keywordCell.name(), u("ecology"));
    // The names are separate, but both cells refer to the same keyword.
    EXPECT_EQ(copy.keywordValue(), tag);
    EXPECT_EQ(copy.publication_count(), 4);
}
