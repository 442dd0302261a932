/*
 * Checks the two-line publication row and its variant for search results: the texts taken from a
 * record, the layout of a 400 by 44 row, the drawn pixels, the areas that react to the mouse and
 * the changes that clicks and drags write to the record. A cell is filled with a publication first
 * and then asked, drawn or clicked. Some tests run it through ZRCellDelegate, where one cell
 * serves several rows, and check that acting on one row leaves the other alone. The import lookup
 * and the fetch state are static hooks, installed before the cells that use them are filled.
 */
#include "ZRFoundation/controls/cells/ZRPublicationTableCell.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/controls/cells/CellsTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QHeaderView>
#include <QPainter>
#include <QProcess>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using PublicationRows = zr::test::cells::CellsLibrary;
using zr::test::cells::cellValue;
using zr::test::cells::drawnCell;

} // namespace

TEST_F(PublicationRows, FillsTitleAuthorsAndReference)
{
    struct Case {
        qint64 subtype;
        QString title, authors, bundle, reference;
        QString shownTitle, shownReference;
    };
    // With subtype 400 a bundle goes in front of the reference, so The journal and 3 give The
    // journal, 3. A row with neither shows the placeholder text, and a null title gives Untitled
    // with the type's name.
    const Case cases[] = {
        {400, QStringLiteral("On cells"), QStringLiteral("Smith"), {}, QStringLiteral("J. Cells 3 (2001)"),
            QStringLiteral("On cells"), QStringLiteral("J. Cells 3 (2001)")},
        {400, {}, QStringLiteral("Smith"), {}, QStringLiteral("J. Cells"), QStringLiteral("Untitled Journal Article"),
            QStringLiteral("J. Cells")},
        {400, QStringLiteral("In a journal"), {}, QStringLiteral("The journal"), QStringLiteral("3"),
            QStringLiteral("In a journal"), QStringLiteral("The journal, 3")},
        // A chapter shows its own part of the reference only.
        {-1000, QStringLiteral("Part one"), {}, QStringLiteral("The book"), QStringLiteral("pp. 1-9"),
            QStringLiteral("Part one"), QStringLiteral("pp. 1-9")},
        {400, QStringLiteral("Bare"), {}, {}, {}, QStringLiteral("Bare"),
            QStringLiteral("No publication details available")},
    };
    for (const Case& c : cases) {
        const auto work = ZRPublicationsController::newTemporaryPublicationOfType(
            ZRPublication::publicationTypeForPublicationSubtype(c.subtype), c.subtype);
        work->setTitle(c.title);
        work->setAuthor_string(c.authors);
        if (!c.bundle.isEmpty())
            work->setBundle_string(c.bundle);
        if (!c.reference.isEmpty())
            work->setPublication_string(c.reference);
        work->setLabel(3);
        work->setRating(4);
        ZRPublicationTableCell cell;
        cell.setObjectValue(cellValue(work));
        EXPECT_EQ(cell.title(), c.shownTitle);
        EXPECT_EQ(cell.authorString(), c.authors);
        EXPECT_EQ(cell.subtitle().trimmed(), c.shownReference);
        EXPECT_EQ(cell.label(), 3);
        EXPECT_EQ(cell.rating(), 4);
        EXPECT_EQ(cell.publicationValue(), work);

        // Anything else clears the row but keeps the rating.
        cell.setProgress(0.5);
        cell.setObjectValue(QStringLiteral("not a publication"));
        EXPECT_FALSE(cell.publicationValue());
        EXPECT_TRUE(cell.title().isEmpty());
        EXPECT_TRUE(cell.subtitle().isEmpty());
        EXPECT_EQ(cell.label(), 0);
        EXPECT_EQ(cell.progress(), 0);
        EXPECT_EQ(cell.rating(), 4);
    }
}

TEST_F(PublicationRows, TheWorkedRowLiesWhereverTheCellLies)
{
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("A title")}});
    ZRPublicationTableCell cell;
    cell.setObjectValue(cellValue(work));
    // At the view's origin, in a column 100 points in, and five rows down.
    for (const QPointF origin : {QPointF(0, 0), QPointF(100, 0), QPointF(0, 220), QPointF(37, 440)}) {
        SCOPED_TRACE(QStringLiteral("origin %1,%2").arg(origin.x()).arg(origin.y()).toStdString());
        const QRectF frame(origin, QSizeF(400, 44));
        const ZRPublicationRowLayout row = cell.rowLayoutForFrame(frame);
        // At the origin the title runs from 30 to 388. The status icon and the label dot share the
        // centre line x 14, since 6 + 8 and 11 + 3 are both 14. Five stars of 16 points, each
        // starting 13 after the one before, make the rating 4 * 13 + 16 = 68 wide.
        EXPECT_EQ(row.title, QRectF(30, 4, 358, 16).translated(origin));
        EXPECT_EQ(row.statusIcon, QRectF(6, 7, 16, 16).translated(origin));
        EXPECT_EQ(row.secondLine.y(), origin.y() + 20);
        EXPECT_EQ(row.label, QRectF(11, 28, 6, 6).translated(origin));
        EXPECT_EQ(row.readMark, QRectF(375, 23, 16, 16).translated(origin));
        EXPECT_EQ(row.rating, QRectF(289, 23, 68, 16).translated(origin));
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        // The returned strip runs from 276 to 394, from 13 points before the first star to 3
        // points past the read mark, which ends at 391. Only this rectangle counts here, so a
        // device of one pixel is enough.
        EXPECT_EQ(cell.drawRatingAndStatus(painter, row.secondLine), QRectF(276, 23, 118, 16).translated(origin));
    }

    // A private publication's title makes room for the mark.
    work->setPrivacy_level(99);
    // The cell is filled again after the record has changed. The title gives up 8 points at its
    // right end, and its start stays at 30.
    cell.setObjectValue(cellValue(work));
    EXPECT_EQ(cell.rowLayoutForFrame({0, 0, 400, 44}).title, QRectF(30, 4, 350, 16));
}

TEST_F(PublicationRows, DrawsStarsReadMarkLabelAndStatusWhereTheWorkedRowPutsThem)
{
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("A title")},
        {QStringLiteral("author_string"), QStringLiteral("Smith and Jones")}, {QStringLiteral("label"), 2},
        {QStringLiteral("rating"), 3}, {QStringLiteral("read_status"), 2}});
    ZRPublicationTableCell cell;
    for (const QPointF origin : {QPointF(0, 0), QPointF(60, 88)}) {
        cell.setObjectValue(cellValue(work));
        const QImage row = drawnCell(cell, QRectF(origin, QSizeF(400, 44)));
        const auto at = [&](qreal x, qreal y) { return row.pixelColor(QPointF(x, y).toPoint() + origin.toPoint()); };
        // Stars for 1 to 3 filled with the accent colour, 4 and 5 faint.
        for (const int x : {289, 302, 315})
            EXPECT_EQ(at(x + 8, 31).rgb(), zr::accentedHighlightColor().rgb()) << x;
        // The stars start 13 points apart from x 289, and x + 8 with y 31 is the middle of each.
        // These two stand for ratings above 3 and must stay nearly white.
        for (const int x : {328, 341})
            EXPECT_GT(at(x + 8, 31).lightness(), 230) << x;
        EXPECT_EQ(at(375 + 8, 31).rgb(), zr::darkGrayTextColor().rgb()) << "the read mark of a read publication";
        EXPECT_EQ(at(14, 31).rgb(), zr::colorForLabel(2).rgb());
        // The separator stands in the gap between the stars, which end at 357, and the read mark
        // at 375. Black at 8 percent over white gives 255 - 20 = 235.
        EXPECT_EQ(at(365, 32).lightness(), 255 - qRound(0.08 * 255)) << "the faint separator";
    }
    // The status icon: a new publication's badge, drawn from y 7.
    const auto fresh = imported({{QStringLiteral("title"), QStringLiteral("New")}});
    cell.setObjectValue(cellValue(fresh));
    const QImage row = drawnCell(cell, {0, 0, 400, 44});
    // The icon covers y 7 to 23, so 15 is its middle; 26 lies in the gap above the place of the
    // label dot at 28.
    EXPECT_LT(row.pixelColor(14, 15).lightness(), 100);
    EXPECT_EQ(row.pixelColor(14, 26), QColor(Qt::white));

    // While metadata is fetched: a bar 15 by 3 from y 13 in place of the
    // icon, filled to the progress.
    cell.setProgress(0.5);
    // The bar covers y 13 to 16, so y 14 runs through it and y 18 is below it. Half progress fills
    // x 9 but not 17, where the pale track shows.
    const QImage fetching = drawnCell(cell, {0, 0, 400, 44});
    EXPECT_EQ(fetching.pixelColor(9, 14).rgb(), zr::accentedHighlightColor().rgb());
    EXPECT_GT(fetching.pixelColor(17, 14).lightness(), 190) << "the track beyond the bar";
    EXPECT_LT(fetching.pixelColor(17, 14).lightness(), 250);
    EXPECT_EQ(fetching.pixelColor(14, 18), QColor(Qt::white)) << "no icon";
    EXPECT_LT(row.pixelColor(14, 18).lightness(), 100) << "where the icon was";
}

TEST_F(PublicationRows, TheMouseFindsTheDrawnAreas)
{
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("A title")}});
    ZRPublicationTableCell cell;
    cell.setObjectValue(cellValue(work));
    struct Case {
        QPointF point;
        bool trackable;
    };
    // The figures follow the worked row: icon y 7 to 23, label dot from (11, 28) to (17, 34), read
    // mark x 375 to 391, stars x 289 to 357. Each false point lies just outside one of these or on
    // the title.
    const Case cases[] = {
        {{10, 9}, true}, // top of the drawn status icon
        {{10, 25}, false}, // under it
        {{12, 29}, true}, // the label dot
        {{377, 25}, true}, // left part of the read mark
        {{394, 30}, false}, // right of it
        {{290, 24}, true}, // first star
        {{360, 30}, false}, // between the stars and the read mark
        {{200, 10}, false}, // the title
    };
    for (const QPointF origin : {QPointF(0, 0), QPointF(50, 176)}) {
        const QRectF frame(origin, QSizeF(400, 44));
        for (const Case& c : cases) {
            const int hit = cell.hitTest(c.point + origin, frame);
            EXPECT_EQ(bool(hit & ZRCellHit::TrackableArea), c.trackable) << c.point.x() << "," << c.point.y();
        }
    }
    // While metadata is fetched the status icon is no button.
    cell.setProgress(0.3);
    // The same point hit the icon before the progress was set; hitTest returns flags, so only the
    // trackable bit is tested.
    EXPECT_FALSE(cell.hitTest({10, 9}, {0, 0, 400, 44}) & ZRCellHit::TrackableArea);
}

TEST_F(PublicationRows, OneRatingUnitIsAFifthOfTheStars)
{
    ZRPublicationTableCell cell;
    cell.setObjectValue(cellValue(imported()));
    const QRectF frame(0, 0, 400, 44);
    const qreal left = cell.rowLayoutForFrame(frame).rating.x();
    // A unit is 68 / 5 = 13.6 points wide, and the changes come 3 points before its multiples:
    // rating 1 reaches to 13.6 - 3 = 10.6, rating 2 to 24.2, rating 3 to 37.8 and rating 4 to
    // 51.4. Each of these limits still belongs to the lower rating, and the left edge already
    // counts as 1.
    const std::pair<qreal, qint64> cases[]
        = {{0, 1}, {10.6, 1}, {10.7, 2}, {24.2, 2}, {24.3, 3}, {37.8, 3}, {37.9, 4}, {51.4, 4}, {51.5, 5}, {67, 5}};
    for (const auto& [d, rating] : cases)
        EXPECT_EQ(cell.calculateRatingAtPoint({left + d, 30}, frame), rating) << d;
}

TEST_F(PublicationRows, ClicksInAListFlagMarkReadAndRate)
{
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("Clicked")}});
    const auto other = imported({{QStringLiteral("title"), QStringLiteral("Other")}});
    QStandardItemModel model;
    // The clicked publication goes into the second row, so that an action on the wrong row would
    // change the other record, which is checked after the clicks.
    for (const auto& publication : {other, work}) {
        auto* item = new QStandardItem;
        item->setData(cellValue(publication), Qt::EditRole);
        model.appendRow(item);
    }
    QTableView view;
    view.setModel(&model);
    ZRCellDelegate delegate(std::make_unique<ZRPublicationTableCell>());
    view.setItemDelegate(&delegate);
    // With the grid shown, one pixel is taken from the width and height of each cell, and the row
    // would not be the 400 by 44 that the click points are based on.
    view.setShowGrid(false);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.setColumnWidth(0, 400);
    view.verticalHeader()->setDefaultSectionSize(44);
    view.resize(420, 120);
    view.show();
    const QRect row = view.visualRect(model.index(1, 0));
    ASSERT_EQ(row.size(), QSize(400, 44));
    const auto click = [&](QPoint point) {
        QWidget& viewport = *view.viewport();
        zr::test::sendLeftMouse(viewport, QEvent::MouseButtonPress, row.topLeft() + point);
        zr::test::sendLeftMouse(viewport, QEvent::MouseButtonRelease, row.topLeft() + point);
    };
    // The recorder has to exist before the clicks, or it could miss the notice of the new rating.
    zr::test::publications::UpdateRecorder recorder;

    click({12, 10});
    EXPECT_EQ(column(work, QStringLiteral("flagged")).toInt(), 1);
    click({12, 10});
    EXPECT_EQ(column(work, QStringLiteral("flagged")).toInt(), 0);
    click({380, 28});
    EXPECT_EQ(column(work, QStringLiteral("read_status")).toInt(), int(ZRReadStatusRead));
    EXPECT_TRUE(column(work, QStringLiteral("lastread_date")).isValid());
    // This is 316 - 289 = 27 points into the stars, between 24.2 and 37.8, hence rating 3.
    click({316, 30});
    EXPECT_EQ(column(work, QStringLiteral("rating")).toInt(), 3);
    EXPECT_TRUE(recorder.waitForProperty(QStringLiteral("myRating")).contains(QStringLiteral("myRating")));
    EXPECT_EQ(column(other, QStringLiteral("rating")).toInt(), 0);
    EXPECT_EQ(column(other, QStringLiteral("flagged")).toInt(), 0);

    // Another reader of the library file sees the same columns.
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // The check through another program runs only where the sqlite3 tool is found; elsewhere the
    // test ends here with the checks made so far.
    if (sqlite.isEmpty())
        return;
    QProcess reader;
    reader.start(sqlite,
        {zr::test::storage::databasePath(QStringLiteral("library.db")),
            QStringLiteral("SELECT flagged, read_status, rating FROM Publication WHERE uuid = '%1'")
                .arg(work->uuid())});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("0|2|3"));
}

TEST_F(PublicationRows, ADragCommitsTheLastRatingUnderTheMouse)
{
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("Dragged")}});
    const auto other = imported({{QStringLiteral("title"), QStringLiteral("Other")}, {QStringLiteral("rating"), 1}});
    QStandardItemModel model;
    for (const auto& publication : {work, other}) {
        auto* item = new QStandardItem;
        item->setData(cellValue(publication), Qt::EditRole);
        model.appendRow(item);
    }
    ZRCellDelegate delegate(std::make_unique<ZRPublicationTableCell>());
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.rect = QRect(0, 44, 400, 44);
    // Events go straight to the delegate, without a view, so the option must carry the rectangle
    // of the row: row 0 from y 0, row 1 from y 44. The point uses the same coordinates as that
    // rectangle.
    const auto mouse = [&](QEvent::Type type, QPointF point, int row) {
        auto event = zr::test::leftMouseEvent(type, point);
        QStyleOptionViewItem rowOption = option;
        rowOption.rect = QRect(0, 44 * row, 400, 44);
        return delegate.editorEvent(&event, &model, rowOption, model.index(row, 0));
    };
    auto& cell = static_cast<ZRPublicationTableCell&>(delegate.cell());
    ASSERT_TRUE(mouse(QEvent::MouseButtonPress, {290, 30}, 0)); // star 1 of the first row
    EXPECT_TRUE(cell.isTracking());
    EXPECT_TRUE(mouse(QEvent::MouseMove, {330, 30}, 0)); // star 4
    // The list draws the other row with the same cell meanwhile.
    QImage scratch(400, 100, QImage::Format_ARGB32_Premultiplied);
    {
        // The delegate paints with the very cell that is tracking the mouse. The drag must keep
        // its own record and rating through this, or the release would write to the wrong
        // publication.
        QPainter painter(&scratch);
        QStyleOptionViewItem otherRow = option;
        otherRow.rect = QRect(0, 88, 400, 44);
        delegate.paint(&painter, otherRow, model.index(1, 0));
    }
    // The last point on the stars was 330 - 289 = 41 points in, between 37.8 and 51.4, which is
    // rating 4. Moving off the stars neither clears nor changes it, and the release there still
    // commits 4.
    EXPECT_TRUE(mouse(QEvent::MouseMove, {200, 10}, 0)); // off the stars
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, {200, 10}, 0));
    EXPECT_FALSE(cell.isTracking());
    EXPECT_EQ(column(work, QStringLiteral("rating")).toInt(), 4);
    EXPECT_EQ(column(other, QStringLiteral("rating")).toInt(), 1);
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).value<std::shared_ptr<ZRPublication>>(), work);
}

TEST_F(PublicationRows, TheClickThatSelectsARowDoesNotActOnIt)
{
    // This stub answers that each click fell in a newly selected row. It is declared ahead of the
    // delegate, which takes its address, and so is destroyed after it.
    struct NewRow : ZRNewRowClickSource {
        bool lastClickWasInNewRow() const override { return true; }
    } newRow;
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("Selected")}});
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(cellValue(work), Qt::EditRole);
    model.appendRow(item);
    ZRCellDelegate delegate(std::make_unique<ZRPublicationTableCell>());
    delegate.setNewRowClickSource(&newRow);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 44);
    // In the list test above, a press and release at this point of the status icon turns the flag
    // over; with this source it stays 0.
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        auto event = zr::test::leftMouseEvent(type, {12, 10});
        delegate.editorEvent(&event, &model, option, model.index(0, 0));
    }
    EXPECT_EQ(column(work, QStringLiteral("flagged")).toInt(), 0);
}

TEST_F(PublicationRows, StatusIconsAndToolTipsFollowTheRecord)
{
    const auto pinnedCopy = imported({{QStringLiteral("read_status"), int(ZRReadStatusPinned)}});
    // The lookup is static and serves all cells. It turns the imported_uuid of a search result
    // into the record in the library, here the pinned one, so the result shows that record's
    // state.
    ZRPublicationTableCell::setImportedRecordLookup(
        [&](const QString& uuid) { return uuid == pinnedCopy->uuid() ? pinnedCopy : nullptr; });
    const auto searchResult = ZRPublicationsController::newTemporaryPublication();
    searchResult->setImported_uuid(pinnedCopy->uuid());
    const auto notImported = publication();
    struct Case {
        std::shared_ptr<ZRPublication> publication;
        QString image; // empty: none
        QString tip;
    };
    // The second case carries both marks and shows that duplicate wins over flagged. The last one
    // is read and has neither icon nor tip.
    const Case cases[] = {
        {notImported, QStringLiteral("ListSC-Spinner-Template"),
            QStringLiteral("Publication has not yet been imported into your library.")},
        {imported({{QStringLiteral("marked_duplicate"), 1}, {QStringLiteral("flagged"), 1}}),
            QStringLiteral("ListSC-Duplicate-Template"),
            QStringLiteral("Publication is a duplicate of another publication already in your library.")},
        {imported({{QStringLiteral("flagged"), 1}}), QStringLiteral("ListSC-Flagged-Template"),
            QStringLiteral("Publication has been Flagged. Click to Mark as Unflagged.")},
        {searchResult, QStringLiteral("S-List-PinnedBadge-Template"), QStringLiteral("Search result has been pinned.")},
        {imported(), QStringLiteral("S-List-NewBadge-Template"), QStringLiteral("Publication is new to your library.")},
        {imported({{QStringLiteral("read_status"), int(ZRReadStatusRead)}}), {}, {}},
    };
    for (const Case& c : cases) {
        ZRPublicationTableCell cell;
        cell.setObjectValue(cellValue(c.publication));
        SCOPED_TRACE(c.image.toStdString());
        const QImage expected
            = c.image.isEmpty() ? QImage() : zr::cells::iconFromTemplateImageNamed(c.image, false, cell.cellState());
        EXPECT_EQ(cell.icon(), expected);
        EXPECT_EQ(cell.toolTip({10, 12}, {0, 0, 400, 44}), c.tip);
    }

    // The read mark tells both ways; the fetch progress wins over the icon.
    ZRPublicationTableCell cell;
    // Only lastread_date is set here and read_status is left out, yet the tip says read: for this
    // tip the date is enough.
    const auto read = imported({{QStringLiteral("lastread_date"), QDateTime::currentDateTimeUtc()}});
    cell.setObjectValue(cellValue(read));
    EXPECT_EQ(cell.toolTip({380, 30}, {0, 0, 400, 44}), QStringLiteral("Publication has been Marked as Read."));
    cell.setObjectValue(cellValue(imported()));
    EXPECT_EQ(cell.toolTip({380, 30}, {0, 0, 400, 44}), QStringLiteral("Publication has not been Marked as Read."));
    cell.setProgress(0.2);
    EXPECT_EQ(cell.toolTip({10, 12}, {0, 0, 400, 44}), QStringLiteral("Automatically retrieving metadata and PDF..."));
    EXPECT_EQ(cell.toolTip({200, 10}, {0, 0, 400, 44}), QString());
}

TEST_F(PublicationRows, SearchResultsShowTheImportedCopysFetchProgress)
{
    const auto copy = imported({{QStringLiteral("title"), QStringLiteral("Copy")}});
    ZRPublicationTableCell::setImportedRecordLookup(
        [&](const QString& uuid) { return uuid == copy->uuid() ? copy : nullptr; });
    qint64 state = 0;
    bool reachedPDF = false;
    QList<const ZRPublication*> asked;
    // The first function returns a stage number and notes which record it was asked about; the
    // second can say yes for stage 90 only. Both read local variables by reference, so each case
    // below changes the answers without installing the source again.
    ZRFetchStateSource::setShared({[&](const ZRPublication* p) {
                                       asked.append(p);
                                       return state;
                                   },
        [&](qint64 stage, const ZRPublication*) { return stage == 90 && reachedPDF; }});
    const auto result = ZRPublicationsController::newTemporaryPublication();
    result->setImported_uuid(copy->uuid());
    ZRPublicationSearchTableCell cell;
    cell.setObjectValue(cellValue(result));
    EXPECT_EQ(cell.icon(),
        zr::cells::iconFromTemplateImageNamed(
            QStringLiteral("S-List-ImportedBadge-Template"), false, cell.cellState()));
    struct Case {
        qint64 state;
        bool pdf;
        double progress;
    };
    // The order matters. States 1 and 49 both read as 0.1, 50 as 0.33, and 60 with stage 90
    // reported as reached as 0.6. State 0 gives no new value, so the first case keeps the 0 of the
    // fill and the last keeps the 0.6 before it.
    for (const Case& c : {Case{0, false, 0}, Case{1, false, 0.1}, Case{49, false, 0.1}, Case{50, false, 0.33},
             Case{60, true, 0.6}, Case{0, false, 0.6}}) {
        state = c.state;
        reachedPDF = c.pdf;
        EXPECT_DOUBLE_EQ(cell.fetchProgress(), c.progress) << c.state;
    }
    // The source was asked about the library's copy, not about the search result. If it had not
    // been asked at all, value(0) would give null and the check would fail without a crash.
    EXPECT_EQ(asked.value(0), copy.get());

    // A result with no imported copy keeps the progress of its fill, and an
    // unread one shows the new badge.
    const auto alone = ZRPublicationsController::newTemporaryPublication();
    cell.setObjectValue(cellValue(alone));
    // The new state must have no effect on a result without a copy, and the fill has already
    // dropped the 0.6 of the previous one.
    state = 90;
    EXPECT_EQ(cell.fetchProgress(), 0);
    EXPECT_EQ(cell.icon(),
        zr::cells::iconFromTemplateImageNamed(QStringLiteral("S-List-NewBadge-Template"), false, cell.cellState()));
    // No stars and no read mark: nothing drawn there.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    EXPECT_TRUE(cell.drawRatingAndStatus(painter, {6, 20, 388, 24}).isEmpty());
}

TEST_F(PublicationRows, TheRowReadsAsItsTextsAndMarks)
{
    const auto work = imported({{QStringLiteral("title"), QStringLiteral("On cells")},
        {QStringLiteral("author_string"), QStringLiteral("Smith")},
        {QStringLiteral("publication_string"), QStringLiteral("J. Cells 3")}, {QStringLiteral("flagged"), 1},
        {QStringLiteral("read_status"), int(ZRReadStatusRead)}, {QStringLiteral("rating"), 4}});
    ZRPublicationTableCell cell;
    cell.setObjectValue(cellValue(work));
    EXPECT_EQ(cell.accessibleText(), QStringLiteral("On cells, Smith, J. Cells 3, flagged, read, 4 stars"));
    work->setRating(1);
    work->setFlagged(false);
    work->setRead_status(ZRReadStatusUnread);
    cell.setObjectValue(cellValue(work));
    // Flag and read mark are named only when set, so they drop out here, and a rating of 1 takes
    // the singular.
    EXPECT_EQ(cell.accessibleText(), QStringLiteral("On cells, Smith, J. Cells 3, 1 star"));

    // A list hands the text to screen readers through its model.
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(cellValue(work), Qt::EditRole);
    model.appendRow(item);
    ZRCellDelegate delegate(std::make_unique<ZRPublicationTableCell>());
    // The item holds only the publication under EditRole, so the text cannot come from the source
    // model; the proxy gets it by way of the delegate.
    ZRCellAccessibleTextModel readable(&delegate);
    readable.setSourceModel(&model);
    EXPECT_EQ(readable.index(0, 0).data(Qt::AccessibleTextRole).toString(),
        QStringLiteral("On cells, Smith, J. Cells 3, 1 star"));
}

// The rows drawn with the real fonts at twice the resolution, saved for
// inspection (test-artifacts/cells): each line's text stays inside its part.
TEST_F(PublicationRows, RowsPaintedWithRealFontsKeepTheirParts)
{
    zr::ui::setTextMeasurer(nullptr);
    // The second record has no title, and the third has no authors and a blank reference. Both
    // lines must still show ink below, so rows with missing texts are covered as well.
    const QList<std::shared_ptr<ZRPublication>> works{
        imported({{QStringLiteral("title"), QStringLiteral("Cells of the Inner Ear")},
            {QStringLiteral("author_string"), QStringLiteral("Smith and Jones")},
            {QStringLiteral("publication_string"), QStringLiteral("Journal of Hearing 12 (2004)")},
            {QStringLiteral("label"), 2}, {QStringLiteral("rating"), 3}, {QStringLiteral("read_status"), 2},
            {QStringLiteral("flagged"), 1}}),
        imported({{QStringLiteral("author_string"), QStringLiteral("Doe")}}),
        imported({{QStringLiteral("title"), QStringLiteral("Bare Record")},
            {QStringLiteral("publication_string"), QStringLiteral(" ")}}),
    };
    // Three rows make 800 by 264 pixels. With a ratio of 2 the painter works in points, 400 by
    // 132, while pixelColor counts real pixels.
    QImage canvas(QSize(400, 44 * int(works.size())) * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::white);
    ZRPublicationTableCell cell;
    QList<ZRPublicationRowLayout> rows;
    {
        QPainter painter(&canvas);
        for (qsizetype k = 0; k < works.size(); ++k) {
            cell.setObjectValue(cellValue(works[k]));
            const QRectF frame(0, 44 * k, 400, 44);
            rows.append(cell.rowLayoutForFrame(frame));
            cell.drawInterior(painter, frame, {});
        }
    }
    zr::test::cells::saveArtifact(canvas, QStringLiteral("publication-rows"));
    // Takes a rectangle in points and doubles it to pixels. Lightness below 160 counts dark text
    // and leaves out the white ground and faint marks.
    const auto inkIn = [&](const QRectF& rect) {
        int dark = 0;
        for (int y = int(rect.top() * 2); y < int(rect.bottom() * 2); ++y)
            for (int x = int(rect.left() * 2); x < int(rect.right() * 2); ++x)
                dark += canvas.pixelColor(x, y).lightness() < 160 ? 1 : 0;
        return dark;
    };
    for (const ZRPublicationRowLayout& row : rows) {
        EXPECT_GT(inkIn(row.title), 20) << "the title line has its text";
        // Nothing of the title runs past its end or into the status column.
        EXPECT_EQ(inkIn(QRectF(row.title.right(), row.title.top(), 400 - row.title.right(), row.title.height())
                            .intersected(QRectF(0, row.title.top(), 378, row.title.height()))),
            0);
        // Only the first 200 points of the line, x 30 to 230, are counted; the stars start at 289,
        // so filled ones cannot pass for text.
        EXPECT_GT(inkIn(QRectF(row.title.left(), row.secondLine.top(), 200, row.secondLine.height())), 20)
            << "the second line has its text";
    }
}
