/*
 * Checks a cell that shows an icon beside a title and a subtitle: how it cleans its texts, which
 * settings its constructors leave, where its parts lie, what a click meets and whether a copy
 * draws the same. Each test builds its own cells, and most then ask them for a value, a rectangle,
 * a hit or a drawn image. The layout and hit tests first fix the line height at 17, so the
 * expected rectangles do not depend on the machine's fonts.
 */
#include "ZRFoundation/controls/cells/ZRImageTextCell.h"

#include "tests/controls/cells/CellsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using ImageTextCell = zr::test::cells::FixedMetrics;

// A subclass that sets only two settings in its own setup.
class TwoSettingsCell : public ZRImageTextCell {
public:
    // Bare picks the base constructor that leaves the metrics at zero. Through the default one,
    // the subtitle margin, which this class does not set, would be 2 instead of 0.
    TwoSettingsCell()
        : ZRImageTextCell(Bare{})
    {
        setTitleSize(9);
        setIconMargin(3);
    }
};

QImage imageTextDrawn(ZRCell& cell, const QRectF& frame)
{
    // The canvas is larger than the 300 by 40 frames drawn on it, so strokes just outside a frame
    // count too. A new QImage holds undefined pixels; without the fill two equal drawings could
    // differ.
    QImage canvas(320, 48, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    cell.drawInterior(painter, frame, {});
    return canvas;
}

} // namespace

TEST_F(ImageTextCell, TitlesAndSubtitlesLoseLineBreaksAndTabs)
{
    ZRImageTextCell cell;
    cell.setTitle(QStringLiteral("First line\nsecond\tpart"));
    EXPECT_EQ(cell.title(), QStringLiteral("First line secondpart"));
    // The carriage return and the two line feeds count as one break and give a single space.
    cell.setSubtitle(QStringLiteral("a\r\n\nb"));
    EXPECT_EQ(cell.subtitle(), QStringLiteral("a b"));
    cell.setObjectValue(QStringLiteral("x\ty"));
    EXPECT_EQ(cell.title(), QStringLiteral("xy"));
    cell.setTitle(QString());
    EXPECT_TRUE(cell.title().isNull());
}

TEST_F(ImageTextCell, OwnSetupReplacesTheBaseSettings)
{
    const ZRImageTextCell base;
    EXPECT_EQ(base.insetSize(), QSizeF(10, 0));
    EXPECT_EQ(base.titleSize(), 14);
    EXPECT_EQ(base.subtitleSize(), 12);
    EXPECT_EQ(base.iconMargin(), 10);
    EXPECT_EQ(base.subtitleMargin(), 2);

    const TwoSettingsCell own;
    EXPECT_EQ(own.titleSize(), 9);
    EXPECT_EQ(own.iconMargin(), 3);
    EXPECT_EQ(own.insetSize(), QSizeF(0, 0));
    EXPECT_EQ(own.subtitleSize(), 0);
    EXPECT_EQ(own.subtitleMargin(), 0);

    const ZRImageTextCell bare{ZRImageTextCell::Bare{}};
    EXPECT_EQ(bare.insetSize(), QSizeF(0, 0));
    EXPECT_EQ(bare.titleSize(), 0);
    EXPECT_EQ(bare.iconMargin(), 0);
}

TEST_F(ImageTextCell, LaysOutIconTitleAndSubtitleWhereverTheCellLies)
{
    useLineHeight(17);
    struct Case {
        QRectF bounds;
        bool icon;
        bool subtitle;
        QRectF iconRect, titleRect, subtitleRect;
    };
    // In the first row the icon is centred at (40 - 16) / 2 = 12. The title starts at 10 + 16 + 10
    // = 36 and ends at 280, which leaves 244; the subtitle lies at 3 + 17 + 2 = 22. At width 46
    // the lines would end at 26, left of their start at 36, so they are empty.
    const Case cases[] = {
        // The worked row at the view's left edge.
        {{0, 0, 300, 40}, true, true, {10, 12, 16, 16}, {36, 3, 244, 17}, {36, 22, 244, 17}},
        // A column 100 points in keeps the same width.
        {{100, 0, 300, 40}, true, true, {110, 12, 16, 16}, {136, 3, 244, 17}, {136, 22, 244, 17}},
        // A row further down.
        {{0, 400, 300, 40}, true, false, {10, 412, 16, 16}, {36, 403, 244, 17}, {}},
        // Without an icon the title starts iconMargin right of the inset.
        {{0, 0, 300, 40}, false, true, {}, {20, 3, 260, 17}, {20, 22, 260, 17}},
        // Too narrow for a title: both lines empty.
        {{0, 0, 46, 40}, true, true, {10, 12, 16, 16}, {}, {}},
    };
    for (const Case& c : cases) {
        ZRImageTextCell cell;
        cell.setTitle(QStringLiteral("Title"));
        if (c.subtitle)
            cell.setSubtitle(QStringLiteral("Subtitle"));
        if (c.icon)
            cell.setIcon(zr::test::cells::swatch(16, 16));
        SCOPED_TRACE(QStringLiteral("bounds x %1 width %2").arg(c.bounds.x()).arg(c.bounds.width()).toStdString());
        EXPECT_EQ(cell.iconRectForBounds(c.bounds), c.iconRect);
        EXPECT_EQ(cell.titleRectForBounds(c.bounds), c.titleRect);
        EXPECT_EQ(cell.subtitleRectForBounds(c.bounds), c.subtitleRect);
    }
}

TEST_F(ImageTextCell, HitTestingAnswersTitleSubtitleIconOrNothing)
{
    useLineHeight(17);
    ZRImageTextCell cell;
    cell.setTitle(QStringLiteral("Title"));
    cell.setSubtitle(QStringLiteral("Subtitle"));
    cell.setIcon(zr::test::cells::swatch(16, 16));
    const QRectF frame(100, 0, 300, 40);
    struct Case {
        QPointF point;
        bool enabled;
        int hit;
    };
    // The title covers x 136 to 380 and the icon x 110 to 126, so 395 and 105 miss both. Only the
    // title is editable, and only while the cell is enabled.
    const Case cases[] = {
        {{200, 10}, true, ZRCellHit::ContentArea | ZRCellHit::EditableTextArea},
        {{200, 10}, false, ZRCellHit::ContentArea},
        {{200, 30}, true, ZRCellHit::ContentArea},
        {{115, 20}, true, ZRCellHit::ContentArea},
        {{395, 10}, true, ZRCellHit::None},
        {{105, 5}, true, ZRCellHit::None},
    };
    for (const Case& c : cases) {
        cell.setEnabled(c.enabled);
        EXPECT_EQ(cell.hitTest(c.point, frame), c.hit) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(ImageTextCell, CopyDrawsLikeTheOriginalWithLaterSettings)
{
    ZRImageTextCell cell;
    cell.setTitle(QStringLiteral("Title"));
    cell.setSubtitle(QStringLiteral("Subtitle"));
    cell.setIcon(zr::test::cells::swatch(16, 16, Qt::red));
    cell.setIconMargin(30);
    cell.setTitleMargin(3);
    cell.setRightMargin(40);
    const auto copy = cell.copy();
    auto& copied = static_cast<ZRImageTextCell&>(*copy);
    EXPECT_EQ(copied.titleRectForBounds({0, 0, 300, 40}), cell.titleRectForBounds({0, 0, 300, 40}));
    EXPECT_EQ(copied.iconMargin(), 30);
    const QImage original = imageTextDrawn(cell, {0, 0, 300, 40});
    EXPECT_EQ(imageTextDrawn(*copy, {0, 0, 300, 40}), original);
    // An empty cell must look different, or two blank drawings would pass as equal.
    EXPECT_NE(original, imageTextDrawn(*std::make_unique<ZRImageTextCell>(), {0, 0, 300, 40}));
}
