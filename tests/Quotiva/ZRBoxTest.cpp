/*
 * Pins down where a box's edges, corners and border strokes fall, and which pixels and opacity
 * follow from its colours and radii. The geometry tests build ZRBoxGeometry values directly and
 * compare numbers; the box tests set properties on a widget, then read its state or its pixels.
 * Two orders run through the expected values: sides go top, right, bottom, left, and corners go
 * clockwise from the top left. A flipped geometry has its visual top at the smaller y, an
 * unflipped one at the larger, so one corner gives two y values.
 */
#include "Quotiva/Sources/ZRBox.h"

#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The four numbers within a list all differ, so a swapped side or corner shows up as a wrong value
// in the table that uses this geometry.
ZRBoxGeometry boxTestGeometry(bool flipped)
{
    // Bounds (10, 20, 100, 50); borders 2, 6, 1, 4; padding 1, 2, 3, 4;
    // radii 5, 6, 7, 8.
    return ZRBoxGeometry(QRectF(10, 20, 100, 50), {2, 6, 1, 4}, {1, 2, 3, 4}, {5, 6, 7, 8}, flipped);
}

// The box must have its size before the call, because the image takes it. paintBox is called
// directly, so no parent background gets in, and a pixel the box leaves alone keeps alpha 0.
QImage renderBoxTestImage(ZRBox& box)
{
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    box.paintBox(painter);
    return image;
}

} // namespace

// An edge is the bound moved in by half the border and then by the padding: left is 10 + 4 / 2 + 4
// = 16, the flipped bottom 70 - 1 / 2 - 3 = 66.5. A side stops one radius short of its corner, so
// the flipped left side ends at 66.5 - 8 = 58.5.
TEST(ZRBoxGeometryTest, EdgesAndSideEndsFollowBordersPaddingAndRadii)
{
    const ZRBoxGeometry flipped = boxTestGeometry(true);
    const ZRBoxGeometry unflipped = boxTestGeometry(false);
    struct Row {
        const char* name;
        // A pointer to the getter lets one loop call it on both geometries.
        double (ZRBoxGeometry::*get)() const;
        double flippedValue;
        double unflippedValue;
    };
    // Flipped: visual top y = 20, bottom 70; unflipped: top 70, bottom 20.
    const Row rows[] = {
        {"leftX", &ZRBoxGeometry::leftX, 10 + 2 + 4, 10 + 2 + 4},
        {"rightX", &ZRBoxGeometry::rightX, 110 - 3 - 2, 110 - 3 - 2},
        {"topY", &ZRBoxGeometry::topY, 20 + 1 + 1, 70 - 1 - 1},
        {"bottomY", &ZRBoxGeometry::bottomY, 70 - 0.5 - 3, 20 + 0.5 + 3},
        {"leftSideTopY", &ZRBoxGeometry::leftSideTopY, 22 + 5, 68 - 5},
        {"leftSideBottomY", &ZRBoxGeometry::leftSideBottomY, 66.5 - 8, 23.5 + 8},
        {"rightSideTopY", &ZRBoxGeometry::rightSideTopY, 22 + 6, 68 - 6},
        {"rightSideBottomY", &ZRBoxGeometry::rightSideBottomY, 66.5 - 7, 23.5 + 7},
        {"topSideLeftX", &ZRBoxGeometry::topSideLeftX, 16 + 5, 16 + 5},
        {"topSideRightX", &ZRBoxGeometry::topSideRightX, 105 - 6, 105 - 6},
        {"bottomSideLeftX", &ZRBoxGeometry::bottomSideLeftX, 16 + 8, 16 + 8},
        {"bottomSideRightX", &ZRBoxGeometry::bottomSideRightX, 105 - 7, 105 - 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ((flipped.*row.get)(), row.flippedValue);
        EXPECT_DOUBLE_EQ((unflipped.*row.get)(), row.unflippedValue);
    }
    // These corners are those of the bare bounds, without border or padding.
    EXPECT_EQ(flipped.topLeftBounds(), QPointF(10, 20));
    EXPECT_EQ(unflipped.topLeftBounds(), QPointF(10, 70));
    EXPECT_EQ(unflipped.bottomRightBounds(), QPointF(110, 20));
}

TEST(ZRBoxGeometryTest, ABorderWithoutPaddingLiesInsideTheBounds)
{
    const ZRBoxGeometry geometry(QRectF(0, 0, 40, 30), {2, 2, 2, 2}, {}, {}, true);
    // The path follows the middle of the border, here from (1, 1) to (39, 29). Adding half the
    // width of 2 on every side must give back the bounds exactly, or the stroke would be clipped
    // or leave a gap.
    const QRectF stroked = geometry.fillPath().boundingRect().adjusted(-1, -1, 1, 1);
    EXPECT_EQ(stroked, QRectF(0, 0, 40, 30));
}

TEST(ZRBoxGeometryTest, CornersOfHalfAPointOrLessAreSquare)
{
    struct CornerCase {
        double radius;
        bool rounded;
    };
    // 0.5 itself still counts as square. All four corners share the radius, so the strokes hold
    // four of one corner kind and none of the other.
    for (const CornerCase c : {CornerCase {0.5, false}, CornerCase {0, false}, CornerCase {0.51, true}}) {
        SCOPED_TRACE(c.radius);
        const ZRBoxGeometry geometry(QRectF(0, 0, 40, 30), {1, 1, 1, 1}, {}, {c.radius, c.radius, c.radius, c.radius}, true);
        // A square outline is made of lines only.
        bool curves = false;
        // QPainterPath stores arcs as cubic curves, so a single curve element marks the outline as
        // rounded.
        const QPainterPath path = geometry.fillPath();
        for (int i = 0; i < path.elementCount(); ++i)
            curves = curves || path.elementAt(i).type == QPainterPath::CurveToElement;
        EXPECT_EQ(curves, c.rounded);
        int squares = 0;
        int arcs = 0;
        for (const auto& stroke : geometry.borderStrokes()) {
            squares += stroke.kind == ZRBoxGeometry::Stroke::Square;
            arcs += stroke.kind == ZRBoxGeometry::Stroke::Arc;
        }
        EXPECT_EQ(squares, c.rounded ? 0 : 4);
        EXPECT_EQ(arcs, c.rounded ? 4 : 0);
    }
}

TEST(ZRBoxGeometryTest, ASquareCornerTakesTheWiderSideAndOnATieTheTopOne)
{
    struct SquareCase {
        const char* name;
        ZRBoxSides_struct widths;
        bool flipped;
        // A QRectF grows towards larger y, so the unflipped top left square of width 3 starts at
        // 30 - 3 = 27.
        QRectF topLeftSquare;
        // Index of the side whose colour fills the square: 0 is the top, 3 the left.
        int colorIndex;
    };
    const SquareCase cases[] = {
        {"left wider, flipped", {1, 0, 0, 3}, true, QRectF(0, 0, 3, 3), 3},
        {"left wider, unflipped", {1, 0, 0, 3}, false, QRectF(0, 27, 3, 3), 3},
        {"equal widths", {2, 0, 0, 2}, true, QRectF(0, 0, 2, 2), 0},
        {"top wider", {4, 0, 0, 1}, true, QRectF(0, 0, 4, 4), 0},
    };
    for (const SquareCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZRBoxGeometry geometry(QRectF(0, 0, 40, 30), c.widths, {}, {}, c.flipped);
        const auto strokes = geometry.borderStrokes();
        // This takes the first square in the list, so the cases also rely on the top left corner
        // coming before any other square.
        const auto square = std::find_if(strokes.begin(), strokes.end(),
            [](const ZRBoxGeometry::Stroke& s) { return s.kind == ZRBoxGeometry::Stroke::Square; });
        // Fatal, because the lines after it dereference the iterator.
        ASSERT_NE(square, strokes.end());
        EXPECT_EQ(square->square, c.topLeftSquare);
        EXPECT_EQ(square->colorIndex, c.colorIndex);
    }
}

TEST(ZRBoxGeometryTest, SidesAreStrokedLeftBottomRightTop)
{
    const ZRBoxGeometry geometry(QRectF(0, 0, 40, 30), {1, 2, 3, 4}, {}, {10, 10, 10, 10}, true);
    QList<int> order;
    // Arcs are passed over; with sides numbered clockwise from the top, left, bottom, right, top
    // reads 3, 2, 1, 0.
    for (const auto& stroke : geometry.borderStrokes()) {
        if (stroke.kind == ZRBoxGeometry::Stroke::Line)
            order.append(stroke.colorIndex);
    }
    EXPECT_EQ(order, (QList<int> {3, 2, 1, 0}));
    // A side of no width is not stroked.
    const ZRBoxGeometry thin(QRectF(0, 0, 40, 30), {0.01, 1, 0, 1}, {}, {}, true);
    // The top at 0.01 counts as no width just like the bottom at 0, which leaves the right and
    // left sides.
    int lines = 0;
    for (const auto& stroke : thin.borderStrokes())
        lines += stroke.kind == ZRBoxGeometry::Stroke::Line;
    EXPECT_EQ(lines, 2);
}

TEST(ZRBoxTest, BorderColoursAreNormalisedToFourSides)
{
    const QColor r = Qt::red, g = Qt::green, b = Qt::blue, k = Qt::black, y = Qt::yellow;
    struct ColorCase {
        QList<QColor> given;
        QList<QColor> sides;
    };
    // Two or three colours give the first two in turn, so the third of three is dropped. One
    // colour fills all sides, none gives black, and a fifth is cut off.
    const ColorCase cases[] = {
        {{r, g}, {r, g, r, g}},
        {{r, g, b}, {r, g, r, g}},
        {{r}, {r, r, r, r}},
        {{}, {k, k, k, k}},
        {{r, g, b, y, k}, {r, g, b, y}},
    };
    for (const ColorCase& c : cases)
        EXPECT_EQ(ZRNormalizedBorderColors(c.given), c.sides) << c.given.size();
    ZRBox box;
    // An invalid colour differs from an empty list: it becomes transparent, not black.
    box.setBorderColor(QColor());
    EXPECT_EQ(box.borderColors(), (QList<QColor> {Qt::transparent, Qt::transparent, Qt::transparent, Qt::transparent}));
}

TEST(ZRBoxTest, OpaqueOnlyWithSquareCornersAndOpaqueColours)
{
    struct OpaqueCase {
        const char* name;
        QColor top, bottom, border;
        double radius;
        bool opaque;
    };
    const QColor white = Qt::white;
    const QColor translucent = QColor::fromRgbF(1, 1, 1, 0.98);
    // An invalid QColor stands for a colour that is not set: without a bottom colour the fill is
    // flat, without a top colour there is no fill. One translucent colour, or a radius above the
    // 0.5 limit for square corners, is enough to lose opacity.
    const OpaqueCase cases[] = {
        {"flat opaque", white, QColor(), Qt::black, 0, true},
        {"gradient opaque", white, Qt::gray, Qt::black, 0.5, true},
        {"no fill", QColor(), QColor(), Qt::black, 0, false},
        {"rounded", white, QColor(), Qt::black, 0.6, false},
        {"translucent top", translucent, QColor(), Qt::black, 0, false},
        {"translucent bottom", white, translucent, Qt::black, 0, false},
        {"clear border", white, QColor(), QColor(), 0, false},
    };
    for (const OpaqueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZRBox box;
        box.setFillColorTop(c.top);
        box.setFillColorBottom(c.bottom);
        box.setBorderColor(c.border);
        box.setCornerRadius(c.radius);
        EXPECT_EQ(box.isOpaque(), c.opaque);
    }
}

TEST(ZRBoxTest, AFlippedAndAnUnflippedBoxLookTheSame)
{
    ZRBox flipped;
    ZRBox unflipped;
    for (ZRBox* box : {&flipped, &unflipped}) {
        box->resize(60, 40);
        box->setFillColorTop(Qt::blue);
        box->setFillColorBottom(Qt::yellow);
        // The top is 3 wide and the bottom 0, so if one of the two boxes were drawn upside down,
        // the images would differ.
        box->setBorderWidths({3, 1, 0, 1});
        box->setBorderColors({Qt::red, Qt::green});
    }
    flipped.setFlipped(true);
    const QImage a = renderBoxTestImage(flipped);
    const QImage b = renderBoxTestImage(unflipped);
    EXPECT_EQ(a, b);
    // The top border is red at the visual top, the fill bluish above and
    // yellowish below.
    EXPECT_EQ(QColor(a.pixel(30, 0)), QColor(Qt::red));
    // From blue to yellow the blue channel falls and red rises, so comparing the two near the top
    // and near the bottom shows the gradient's direction without fixing exact shades.
    EXPECT_GT(qBlue(a.pixel(30, 6)), qRed(a.pixel(30, 6)));
    EXPECT_GT(qRed(a.pixel(30, 37)), qBlue(a.pixel(30, 37)));
}

TEST(ZRBoxTest, ABoxWithoutFillOrBorderDrawsNothing)
{
    ZRBox box;
    box.resize(20, 20);
    const QImage image = renderBoxTestImage(box);
    // ASSERT stops at the first painted pixel instead of reporting up to 400 of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    EXPECT_FALSE(box.isOpaque());
}

TEST(ZRBoxTest, WhatTheParentDrewShowsThroughABoxWithoutFillAndItsCorners)
{
    // A white parent with two boxes on it: one without fill, one red with
    // round corners; the parent must show where the boxes draw nothing.
    QWidget parent;
    parent.resize(80, 40);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    // Both boxes are declared after the parent, so they are destroyed first and leave its child
    // list. A parent that went first would delete these stack objects.
    ZRBox empty(&parent);
    empty.setGeometry(0, 0, 40, 40);
    ZRBox rounded(&parent);
    rounded.setGeometry(40, 0, 40, 40);
    rounded.setFillColorTop(Qt::red);
    rounded.setCornerRadius(10);
    QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
    // The image starts clear, so white in it has to come from the parent's background.
    image.fill(Qt::transparent);
    parent.render(&image);
    EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(Qt::white)) << "inside the box without fill";
    EXPECT_EQ(QColor(image.pixel(40, 0)), QColor(Qt::white)) << "outside the round corner";
    EXPECT_EQ(QColor(image.pixel(60, 20)), QColor(Qt::red));
}

TEST(ZRBoxTest, TheSearchBoxJoinsTheViewBelowWhileItShows)
{
    QWidget window;
    auto* below = new QWidget(&window);
    auto* search = new ZRSearchBox(&window);
    search->resize(100, 30);
    search->setViewBelow(below);
    // A child widget counts as visible only while its window is shown, so the window has to be
    // shown for the search box to see a visible view below.
    window.show();
    below->show();
    // Painting prepares the appearance.
    search->grab();
    // Next to the visible view the lower left corner is square and the bottom border, index 2, is
    // darker, while the top left corner keeps its radius of 5.
    EXPECT_EQ(search->cornerRadii().bottomLeft, 0);
    EXPECT_EQ(search->cornerRadii().topLeft, 5);
    EXPECT_EQ(search->borderColors()[2], QColor::fromRgbF(0.25, 0.25, 0.25, 1));
    below->hide();
    // The appearance is worked out while painting, so a second grab is needed before the change
    // can be read.
    search->grab();
    EXPECT_EQ(search->cornerRadii(), (ZRBoxCorners_struct {5, 5, 5, 5}));
    EXPECT_EQ(search->borderColors()[2], QColor::fromRgbF(0.6, 0.6, 0.6, 1));
}
