/*
 * Checks list cells that show a publication, a file, a rank or a label. A record, stored or
 * temporary, is handed to the cell as its object value, and the texts, icon and rectangles derived
 * from it are compared. The reveal buttons are driven by starting, continuing and stopping the
 * tracking, and the rank and label cells by plain numbers. Where a colour matters, the cell is
 * drawn into an image and single pixels are read at points worked out from the expected
 * rectangles.
 */
#include "ZRFoundation/controls/cells/ZRPublicationCells.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/controls/cells/CellsTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using ListCells = zr::test::cells::CellsLibrary;
using zr::test::cells::cellValue;
using zr::test::cells::drawnCell;

} // namespace

TEST_F(ListCells, PublicationCellsJoinReferenceAndAuthors)
{
    struct Case {
        QString title, reference, authors;
        QString shownTitle, shownSubtitle;
    };
    const Case cases[] = {
        {QStringLiteral("Both"), QStringLiteral("J. Cells 3"), QStringLiteral("Smith, J."), QStringLiteral("Both"),
            QStringLiteral("J. Cells 3 | Smith, J.")},
        {QStringLiteral("Reference"), QStringLiteral("J. Cells 3"), {}, QStringLiteral("Reference"),
            QStringLiteral("J. Cells 3")},
        {QStringLiteral("Authors"), {}, QStringLiteral("Smith, J."), QStringLiteral("Authors"),
            QStringLiteral("Smith, J.")},
        {{}, {}, {}, QStringLiteral("Untitled Journal Article"), QStringLiteral("No publication details available")},
    };
    for (const Case& c : cases) {
        const auto work = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        if (!c.title.isNull())
            work->setTitle(c.title);
        if (!c.reference.isEmpty())
            work->setPublication_string(c.reference);
        // A single space counts as no authors: the Reference case then shows J. Cells 3 alone,
        // without the bar, and the last case falls back to the text for missing details.
        work->setFull_author_string(c.authors.isEmpty() ? QStringLiteral(" ") : c.authors);
        ZRPublicationCell cell;
        cell.setObjectValue(cellValue(work));
        EXPECT_EQ(cell.title(), c.shownTitle);
        EXPECT_EQ(cell.subtitle(), c.shownSubtitle);
        // No thumbnail: no icon, and the title starts iconMargin in.
        EXPECT_TRUE(cell.icon().isNull());
        EXPECT_EQ(cell.titleRectForBounds({40, 0, 300, 40}).x(), 44);
        // A value that is no publication drops the record but leaves the title as it was, unlike
        // ZRPublicationTableCell, which clears its texts.
        cell.setObjectValue(QStringLiteral("other"));
        EXPECT_FALSE(cell.publicationValue());
        EXPECT_EQ(cell.title(), c.shownTitle) << "the texts stay";
    }
}

TEST_F(ListCells, PublicationCellsShowTheThumbnailFittedInto32Points)
{
    const QString path = zr::test::homePath(QStringLiteral("thumb.png"));
    ASSERT_TRUE(zr::test::cells::swatch(64, 32, Qt::red).save(path));
    ZRManagedObject::PictureSource source;
    source.thumbnailPath = [&](const ZRManagedObject&) { return path; };
    ZRManagedObject::setPictureSource(source);
    ZRPublicationCell cell;
    cell.setObjectValue(cellValue(publication({{QStringLiteral("title"), QStringLiteral("Pictured")}})));
    // The picture is 64 by 32, yet the icon is square. The title follows it at 0 + 32 + 4 = 36.
    EXPECT_EQ(cell.icon().size(), QSize(32, 32));
    EXPECT_EQ(cell.titleRectForBounds({0, 0, 300, 40}).x(), 36);
}

TEST_F(ListCells, RevealButtonsActOnceWhenReleasedOnThem)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Navigated")}});
    ZRPublicationNavigationCell cell;
    cell.setShowRevealButtonOnLeft(true);
    cell.setShowRevealButtonOnRight(true);
    QList<std::shared_ptr<ZRPublication>> revealed;
    cell.setRevealButtonAction([&](const std::shared_ptr<ZRPublication>& p) { revealed.append(p); });
    cell.setObjectValue(cellValue(work));
    const QRectF frame(20, 40, 300, 40);
    // Both buttons are 16 points square and keep 4 points from the frame's ends: the left one
    // starts at 20 + 4 = 24, the right one at 320 - 4 - 16 = 300. Their y is 40 + (40 - 16) / 2 =
    // 52.
    const QRectF left = cell.leftRevealRectForBounds(frame);
    const QRectF right = cell.rightRevealRectForBounds(frame);
    EXPECT_EQ(left, QRectF(24, 52, 16, 16));
    EXPECT_EQ(right, QRectF(300, 52, 16, 16));
    // The title runs between the buttons.
    const QRectF title = cell.titleRectForBounds(frame);
    EXPECT_GE(title.left(), left.right());
    EXPECT_LE(title.right(), right.left());
    EXPECT_EQ(cell.hitTest(right.center(), frame), ZRCellHit::TrackableArea);

    // Pressed, dragged off and released: nothing.
    ASSERT_TRUE(cell.startTracking(right.center(), frame));
    EXPECT_TRUE(cell.mouseDownInRightRevealButton());
    // The pointer moves to x 150, between the buttons. The pressed flag follows it, so it is false
    // again before the release, and the release calls no action.
    cell.continueTracking(right.center(), {150, 60}, frame);
    EXPECT_FALSE(cell.mouseDownInRightRevealButton());
    cell.stopTracking({150, 60}, {150, 60}, frame, true);
    EXPECT_TRUE(revealed.isEmpty());
    // Pressed and released on it: once, with the publication.
    cell.startTracking(left.center(), frame);
    EXPECT_TRUE(cell.mouseDownInLeftRevealButton());
    cell.stopTracking(left.center(), left.center(), frame, true);
    EXPECT_EQ(revealed, (QList<std::shared_ptr<ZRPublication>>{work}));
    EXPECT_FALSE(cell.mouseDownInLeftRevealButton());

    // The loupe in every state, on a circle while pressed.
    cell.setShowLoupeImage(true);
    const QImage loupe = zr::cells::cachedNamedImage(QStringLiteral("loupe"));
    for (const bool highlighted : {false, true}) {
        ZRCellState state;
        state.highlighted = highlighted;
        // The first drawing must come between start and stop, because the circle shows only during
        // a press. The stop at {0, 0} with false ends the press, so that the second drawing shows
        // the button at rest.
        cell.startTracking(right.center(), frame);
        const QImage pressed = drawnCell(cell, frame, state);
        cell.stopTracking(right.center(), {0, 0}, frame, false);
        const QImage released = drawnCell(cell, frame, state);
        // Inside the circle, outside the loupe's own pixels.
        const QPoint beside(int(right.x()) + 1, int(right.y()) + 8);
        // The point is (301, 60), one pixel in from the button's left edge at half its height.
        // Pixel (0, 0) lies outside the frame and gives the background to compare with.
        EXPECT_EQ(released.pixelColor(beside), released.pixelColor(0, 0)) << "no circle";
        EXPECT_EQ(pressed.pixelColor(beside), highlighted ? QColor(Qt::white) : QColor(Qt::lightGray));
        EXPECT_EQ(pressed.pixelColor(right.center().toPoint()), loupe.pixelColor(loupe.rect().center()));
    }
}

TEST_F(ListCells, LibraryRowsShowTheStatusAtTheViewsEdge)
{
    struct Case {
        QVariantMap values;
        QString image, alternate;
    };
    const QVariant now = QDateTime::currentDateTimeUtc();
    // Without an imported_date the row shows the busy icon. An imported row shows its mark or,
    // with none, a dot for the read status: full when unset, half for 1 and nothing for 2. The
    // second name is the alternate image.
    const Case cases[] = {
        {{}, QStringLiteral("icon_busy"), QStringLiteral("icon_busy")},
        {{{QStringLiteral("imported_date"), now}, {QStringLiteral("marked_duplicate"), 1}},
            QStringLiteral("TableView-DuplicateIcon-S"), QStringLiteral("TableView-DuplicateIcon-N")},
        {{{QStringLiteral("imported_date"), now}, {QStringLiteral("flagged"), 1}}, QStringLiteral("flagged"),
            QStringLiteral("flagged_white")},
        {{{QStringLiteral("imported_date"), now}, {QStringLiteral("read_status"), 16}},
            QStringLiteral("S-List-PinnedBadge-S"), QStringLiteral("S-List-PinnedBadge-N")},
        {{{QStringLiteral("imported_date"), now}}, QStringLiteral("dot_blue"), QStringLiteral("dot_white")},
        {{{QStringLiteral("imported_date"), now}, {QStringLiteral("read_status"), 1}}, QStringLiteral("dot_blue_half"),
            QStringLiteral("dot_white_half")},
        {{{QStringLiteral("imported_date"), now}, {QStringLiteral("read_status"), 2}}, {}, {}},
    };
    for (const Case& c : cases) {
        QVariantMap values = c.values;
        values.insert(QStringLiteral("title"), QStringLiteral("Row"));
        ZRPublicationLibraryCell cell;
        cell.setObjectValue(cellValue(publication(values)));
        SCOPED_TRACE(c.image.toStdString());
        const QImage shown = cell.icon();
        EXPECT_EQ(cell.image(), c.image.isEmpty() ? QImage() : zr::cells::cachedNamedImage(c.image));
        EXPECT_EQ(cell.alternateImage(), c.alternate.isEmpty() ? QImage() : zr::cells::cachedNamedImage(c.alternate));
        EXPECT_EQ(shown, cell.image());
        // An indented row keeps its status image at the left edge.
        if (!c.image.isEmpty())
            EXPECT_EQ(cell.iconRectForBounds({48, 40, 300, 30}), QRectF(0, 47, 16, 16));
        // The title starts 26 points into the row, 48 + 26 = 74, and ends with it at 348. This
        // holds for the last case too, which has no image, so the titles of rows with and without
        // a status line up.
        EXPECT_EQ(cell.titleRectForBounds({48, 40, 300, 30}), QRectF(74, 39, 274, 16));
    }
    // Grey until imported, black after.
    ZRPublicationLibraryCell cell;
    cell.setObjectValue(cellValue(publication({{QStringLiteral("title"), QStringLiteral("Coming")}})));
    EXPECT_EQ(cell.titleAttributes().color, QColor(Qt::gray));
    EXPECT_TRUE(cell.subtitle().startsWith(QStringLiteral("Journal Article")));
    cell.setObjectValue(cellValue(publication({{QStringLiteral("imported_date"), now}})));
    EXPECT_EQ(cell.titleAttributes().color, QColor(Qt::black));
    EXPECT_TRUE(cell.title().isEmpty()) << "no Untitled in the library list";
}

TEST_F(ListCells, FileRowsShowCaptionOrNameSizeAndFolder)
{
    const QString folder = zr::test::homePath(QStringLiteral("Papers"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/paper.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/paper.pdf"), folder + QStringLiteral("/link.pdf")));
    struct Case {
        QVariantMap values;
        QString title, subtitle;
    };
    // A caption wins over the file name. The alias row gives the 2048 bytes of the file behind the
    // link, not the size of the link itself, and adds the folder.
    const Case cases[] = {
        {{{QStringLiteral("path"), folder + QStringLiteral("/paper.pdf")}}, QStringLiteral("paper.pdf"),
            QStringLiteral("2 kB")},
        {{{QStringLiteral("path"), folder + QStringLiteral("/paper.pdf")},
             {QStringLiteral("caption"), QStringLiteral("Main text")}},
            QStringLiteral("Main text"), QStringLiteral("2 kB")},
        {{{QStringLiteral("path"), folder + QStringLiteral("/link.pdf")}, {QStringLiteral("is_alias"), 1}},
            QStringLiteral("link.pdf"), QStringLiteral("2 kB in folder Papers")},
    };
    for (const Case& c : cases) {
        const auto record = std::dynamic_pointer_cast<ZRPDF>(
            zr::test::controllers::storedObject(store, QStringLiteral("PDF"), c.values));
        ASSERT_TRUE(record);
        ZRPDFCell cell;
        cell.setObjectValue(QVariant::fromValue(record));
        EXPECT_EQ(cell.pdfValue(), record);
        EXPECT_EQ(cell.title(), c.title);
        EXPECT_EQ(cell.subtitle(), c.subtitle);
        EXPECT_EQ(cell.icon(), zr::cells::cachedNamedImage(QStringLiteral("cell_spinner_gray")));
        // Editing covers the title only.
        EXPECT_EQ(cell.titleRect({0, 0, 300, 40}), cell.titleRectForBounds({0, 0, 300, 40}));
        EXPECT_LT(cell.titleRect({0, 0, 300, 40}).width(), 300 - 30 - 16);
    }
    ZRPDFCell cell;
    cell.setObjectValue(QStringLiteral("Renamed"));
    EXPECT_EQ(cell.title(), QStringLiteral("Renamed"));
}

TEST(RankCell, TicksOf3By5Points5Apart)
{
    ZRRankCell cell;
    // Values are held between 0 and 1: 1.7 is stored as 1 and -0.2 as 0.
    for (const auto& [given, stored] : {std::pair{1.7, 1.0}, {-0.2, 0.0}, {0.5, 0.5}}) {
        cell.setFloatValue(given);
        EXPECT_EQ(cell.floatValue(), stored) << given;
    }
    struct Case {
        double value;
        qreal width;
        bool small;
        int ticks;
        qreal y;
    };
    // The counts fit a strip that leaves 7 points free at either end, with a tick every 5 points:
    // width 114 gives (114 - 14) / 5 = 20 ticks at value 1 and 10 at 0.5, and width 54 has room
    // for 8, of which 0.25 fills 2. Value 0 still shows one tick. The small setting changes
    // neither count nor place here.
    for (const Case& c : {Case{0.5, 114, false, 10, 18}, Case{0, 114, false, 1, 18}, Case{1, 114, false, 20, 18},
             Case{0.5, 114, true, 10, 18}, Case{0.25, 54, false, 2, 18}}) {
        cell.setFloatValue(c.value);
        cell.setSmall(c.small);
        const QList<QRectF> ticks = cell.tickRectsForFrame({10, 0, c.width, 40});
        ASSERT_EQ(ticks.size(), c.ticks) << c.value << " " << c.width;
        for (int k = 0; k < ticks.size(); ++k)
            EXPECT_EQ(ticks[k], QRectF(17 + 5 * k, c.y, 3, 5));
    }
    // Text that is no number reads as 0; the loop left 0.25 behind, so the change shows.
    cell.setObjectValue(QStringLiteral("not a number"));
    EXPECT_EQ(cell.floatValue(), 0);
    cell.setFloatValue(0.5);
    const QImage drawn = drawnCell(cell, {10, 0, 114, 40});
    // At 0.5 ten ticks are drawn. The first covers x 17 to 20 and the tenth 62 to 65, so 18 and 63
    // are filled; 68 is where an eleventh tick would be.
    EXPECT_EQ(drawn.pixelColor(18, 20).rgb(), zr::accentedHighlightColor().rgb());
    EXPECT_EQ(drawn.pixelColor(21, 20), QColor(Qt::white)) << "the gap between two ticks";
    EXPECT_EQ(drawn.pixelColor(17 + 45 + 1, 20).rgb(), zr::accentedHighlightColor().rgb());
    EXPECT_EQ(drawn.pixelColor(17 + 50 + 1, 20), QColor(Qt::white));
}

TEST(LabelCell, AFivePointDotOfTheLabelsColour)
{
    for (qint64 label = 0; label <= 8; ++label) {
        ZRLabelCell cell{ZRImageTextCell::Bare{}};
        cell.setObjectValue(label);
        // The number is kept even when no colour belongs to it: 8 comes back from objectValue, but
        // like 0 it has no dot and no accessible text.
        EXPECT_EQ(cell.objectValue().toLongLong(), label);
        const QRectF dot = cell.dotRectForFrame({0, 0, 20, 20});
        const QImage drawn = drawnCell(cell, {0, 0, 20, 20});
        if (label == 0 || label > 7) {
            EXPECT_TRUE(dot.isEmpty()) << label;
            EXPECT_EQ(drawn.pixelColor(10, 9), QColor(Qt::white)) << label;
            EXPECT_TRUE(cell.accessibleText().isEmpty());
            continue;
        }
        // The dot covers y 7 to 12, so (10, 9) is inside it and (10, 13) lies just below.
        EXPECT_EQ(dot, QRectF(8, 7, 5, 5)) << label;
        EXPECT_EQ(drawn.pixelColor(10, 9).rgb(), zr::colorForLabel(label).rgb()) << label;
        EXPECT_EQ(drawn.pixelColor(10, 13), QColor(Qt::white)) << label;
        EXPECT_FALSE(cell.accessibleText().isEmpty());
    }
}
