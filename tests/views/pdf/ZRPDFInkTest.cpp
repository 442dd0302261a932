/*
 * Checks the overlay that draws freehand ink on a PDF page, from the annotation's recorded lines
 * to paths, bounds, pixels and hit tests. A helper builds an unsaved ZRInkAnnotation, and the
 * overlay made from it is either questioned directly or painted into a small white image whose
 * pixels are read back. Hit tests look at the recorded points, not at the segments between them,
 * and several cases depend on that difference.
 */
#include "ZRFoundation/views/pdf/ZRPDFInk.h"

#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "platform/core/ZRExceptions.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The width of 3 is fixed because the hit distance and the drawn stroke both depend on it;
// changing it shifts the limits the tests probe.
std::shared_ptr<ZRInkAnnotation> inkWith(const QList<ZRInkAnnotation::Line>& lines, qint32 color = 2)
{
    auto ink = std::make_shared<ZRInkAnnotation>();
    ink->setLines(lines);
    ink->setColor(color);
    ink->setLine_width(3);
    return ink;
}

} // namespace

// The points span 10 by 20 from (100, 100); one unit more on each side gives (99, 99, 12, 22). Two
// points become three elements, since the first appears once flagged true and again flagged false.
TEST(PDFInk, PathsDoubleTheFirstPointAndTheBoundsGrowByOne)
{
    const ZRPDFInk overlay(inkWith({{QPointF(100, 100), QPointF(110, 120)}}));
    EXPECT_EQ(overlay.bounds(), QRectF(99, 99, 12, 22));
    ASSERT_EQ(overlay.paths().size(), 1);
    const QList<ZRPDFInk::Element> expected{
        {true, QPointF(100, 100)}, {false, QPointF(100, 100)}, {false, QPointF(110, 120)}};
    EXPECT_EQ(overlay.paths().first().elements, expected);
    EXPECT_EQ(overlay.paths().first().lineWidth, 1.0) << "the width of a new path, not the annotation's";
    EXPECT_EQ(overlay.borderLineWidth(), 3);
    EXPECT_THROW(ZRPDFInk(nullptr), ZRNilPointerException);
}

TEST(PDFInk, EveryLineIsStrokedInTheAnnotationsColour)
{
    ZRPDFInk overlay(inkWith({{QPointF(10, 20), QPointF(90, 20)}, {QPointF(50, 40), QPointF(50, 90)}}, 5));
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    overlay.drawWithBox(painter);
    painter.end();
    const QColor five = zr::annotations::colorForAnnotationColor(5);
    // These pixels lie on the middle of a stroke and away from its ends, where antialiasing could
    // blend the colour with the white ground.
    for (const QPoint& on : {QPoint(50, 20), QPoint(20, 20), QPoint(50, 60), QPoint(50, 85)})
        EXPECT_EQ(image.pixelColor(on), five) << on.x() << "," << on.y();
    // Two probes lie 5 beside a stroke of width 3 and one lies 5 past the end at x 90, so a stroke
    // that is too wide or too long shows up.
    for (const QPoint& off : {QPoint(50, 25), QPoint(95, 20), QPoint(55, 60)})
        EXPECT_EQ(image.pixelColor(off), QColor(Qt::white)) << off.x() << "," << off.y();
}

// The area round a recorded point is a square, not a circle: (409, 409) is about 12.7 away from
// (400, 400) and still hits, because it is 9 off on each axis. Along one axis 10.4 hits and 11
// misses.
TEST(PDFInk, APointHitsWithinHalfTheWidthPlusTenOfARecordedPoint)
{
    const ZRPDFInk overlay(inkWith({{QPointF(100, 100), QPointF(200, 100)}, {QPointF(400, 400)}}));
    struct Case {
        QPointF point;
        bool hits;
    };
    const Case cases[] = {
        {QPointF(109, 100), true},
        {QPointF(100, 110.4), true},
        {QPointF(150, 100), false}, // the middle of a segment whose ends are 100 apart
        {QPointF(411, 400), false},
        {QPointF(409, 409), true},
        {QPointF(389, 400), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay.containsPoint(c.point), c.hits) << c.point.x() << "," << c.point.y();
    EXPECT_TRUE(overlay.intersectsWithRect(QRectF(395, 395, 10, 10)));
    // The rectangle covers x 120 to 180 of the segment from 100 to 200 but holds neither end, so
    // it misses although the drawn line crosses it.
    EXPECT_FALSE(overlay.intersectsWithRect(QRectF(120, 90, 60, 20)));
}

TEST(PDFInk, SelectionLeavesTheColourAndRefreshFollowsTheAnnotation)
{
    const auto ink = inkWith({{QPointF(1, 1)}}, 2);
    ZRPDFInk overlay(ink);
    const QColor two = zr::annotations::colorForAnnotationColor(2);
    EXPECT_EQ(overlay.color(), two);
    overlay.setIsSelected(true);
    EXPECT_TRUE(overlay.isSelected());
    EXPECT_EQ(overlay.color(), two);
    ink->setColor(5);
    // The overlay is told to read the annotation's colour again; setColor on the model is followed
    // by this call in both steps.
    overlay.refreshColor();
    EXPECT_EQ(overlay.color(), zr::annotations::colorForAnnotationColor(5));
    ink->setColor(77);
    overlay.refreshColor();
    EXPECT_EQ(overlay.color(), zr::annotations::colorForAnnotationColor(1)) << "an unknown index falls back";
}

TEST(PDFInk, WithoutPointsTheBoundsAreEmptyAndNothingHitsOrDraws)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Three ways to have no usable point: no lines, one line without points, and one line whose
    // single point is not a number. The bounds must stay a null rectangle instead of growing by
    // one round the origin.
    for (const QList<ZRInkAnnotation::Line>& lines :
        {QList<ZRInkAnnotation::Line>{}, QList<ZRInkAnnotation::Line>{{}}, QList<ZRInkAnnotation::Line>{{QPointF(nan, 1)}}}) {
        ZRPDFInk overlay(inkWith(lines));
        EXPECT_EQ(overlay.bounds(), QRectF());
        EXPECT_FALSE(overlay.containsPoint(QPointF(0, 0)));
        // At the largest finite double, sums and squares can overflow to infinity, and the answer
        // must still be no.
        EXPECT_FALSE(overlay.containsPoint(QPointF(std::numeric_limits<double>::max(), 0)));
        QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        overlay.drawWithBox(painter);
        painter.end();
        EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::white));
    }
}

TEST(PDFInk, HostilePointsAreSkippedAndManyLinesAreAnswered)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    QList<ZRInkAnnotation::Line> lines;
    lines.append({QPointF(inf, 0), QPointF(5, 5)});
    // 50,000 diagonal strokes whose boxes all hold the middle of the page
    // while none of their 100,000 points lies near it: each stroke's box test
    // passes, and the square test over every point must not run once per
    // stroke.
    for (int i = 0; i < 50000; ++i)
        lines.append({QPointF(0, 0), QPointF(2000, 2000)});
    ZRPDFInk overlay(inkWith(lines));
    // The strokes span 0 to 2000, and one unit on each side gives 2002. The infinite x of the
    // first line would have stretched this box had it been counted.
    EXPECT_EQ(overlay.bounds(), QRectF(-1, -1, 2002, 2002));
    EXPECT_FALSE(overlay.containsPoint(QPointF(1000, 1000)));
    EXPECT_TRUE(overlay.containsPoint(QPointF(1995, 1990)));
    EXPECT_TRUE(overlay.containsPoint(QPointF(5, 5)));
}
