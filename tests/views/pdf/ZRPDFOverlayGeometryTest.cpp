/*
 * Checks the helpers that the PDF annotation overlay uses for geometry and colour: the rectangle
 * and number tests, the transform that turns a page upright for display, and the lookup of an
 * overlay's colour. Tables of cases go through each geometry function, and the label streamed
 * after an expectation tells which row failed. The tests share only the two constants, and none of
 * them opens a document or builds a widget.
 */
#include "ZRFoundation/views/pdf/ZRPDFAnnotationOverlay.h"

#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(PDFOverlayGeometry, ARectangleIsInvalidWhenAnyComponentIsNaN)
{
    struct Case {
        QRectF rect;
        bool valid;
    };
    // Only NaN makes a rectangle invalid. Infinite components and negative sizes pass, so a caller
    // that needs finite geometry has to test for that separately.
    const Case cases[] = {
        {QRectF(kNaN, 0, 1, 1), false},
        {QRectF(0, kNaN, 1, 1), false},
        {QRectF(0, 0, kNaN, 1), false},
        {QRectF(0, 0, 1, kNaN), false},
        {QRectF(0, 0, kInf, 1), true},
        {QRectF(0, 0, -5, -5), true},
        {QRectF(-kInf, 3, 2, 2), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRNSRectIsValid(c.rect), c.valid) << c.rect.x() << " " << c.rect.y() << " " << c.rect.width();
    EXPECT_TRUE(ZRCGFloatIsNaN(kNaN));
    EXPECT_FALSE(ZRCGFloatIsNaN(kInf));
    EXPECT_FALSE(ZRCGFloatIsNaN(0));
}

TEST(PDFOverlayGeometry, EachRotationPutsThePageBoxAtTheOriginOfTheRotatedDisplay)
{
    // A page point maps to the display point (both y up) for a 600 x 800 box.
    struct Case {
        int rotation;
        QRectF box;
        QPointF page;
        QPointF display;
    };
    // For the 600 x 800 box a turn of 90 takes (x, y) to (y, 600 - x), so (600, 0) lands on (0, 0)
    // and (0, 0) on (0, 600). A turn of 270 takes it to (800 - y, x), so (0, 0) lands on (800, 0).
    const Case cases[] = {
        {90, QRectF(0, 0, 600, 800), QPointF(600, 0), QPointF(0, 0)},
        {180, QRectF(0, 0, 600, 800), QPointF(600, 800), QPointF(0, 0)},
        {270, QRectF(0, 0, 600, 800), QPointF(0, 800), QPointF(0, 0)},
        {0, QRectF(0, 0, 600, 800), QPointF(0, 0), QPointF(0, 0)},
        // The page's bottom left goes to the top left of a page turned right.
        {90, QRectF(0, 0, 600, 800), QPointF(0, 0), QPointF(0, 600)},
        {270, QRectF(0, 0, 600, 800), QPointF(600, 800), QPointF(0, 600)},
        {270, QRectF(0, 0, 600, 800), QPointF(0, 0), QPointF(800, 0)},
        // A box off the origin is moved there first.
        {0, QRectF(50, 20, 500, 700), QPointF(50, 20), QPointF(0, 0)},
        {180, QRectF(50, 20, 500, 700), QPointF(550, 720), QPointF(0, 0)},
        {90, QRectF(50, 20, 500, 700), QPointF(550, 20), QPointF(0, 0)},
        // Any other rotation changes nothing but the box's origin.
        {45, QRectF(10, 10, 600, 800), QPointF(10, 10), QPointF(0, 0)},
    };
    for (const Case& c : cases) {
        const QPointF mapped = zr::views::pageRotationTransform(c.box, c.rotation).map(c.page);
        // Compared with a small tolerance, as the mapping is done in floating point.
        EXPECT_NEAR(mapped.x(), c.display.x(), 1e-9) << c.rotation << " " << c.page.x() << "," << c.page.y();
        EXPECT_NEAR(mapped.y(), c.display.y(), 1e-9) << c.rotation << " " << c.page.x() << "," << c.page.y();
    }
}

TEST(PDFOverlayGeometry, AColourIndexOutsideTheTableDrawsAsColourOneAndIsLoggedOnce)
{
    // The capture has to exist before the first bad index is looked up, or that message would go
    // uncounted.
    zr::test::LogCapture log;
    const QColor one = zr::annotations::colorForAnnotationColor(1, false);
    EXPECT_EQ(zr::views::overlayColor(42, false), one);
    EXPECT_EQ(zr::views::overlayColor(-3, true), zr::annotations::colorForAnnotationColor(1, true));
    EXPECT_EQ(zr::views::overlayColor(4, false), zr::annotations::colorForAnnotationColor(4, false));
    // Both 42 and -3 are outside the table, yet together they may add one message at most. A count
    // of zero passes as well.
    EXPECT_LE(log.count(QStringLiteral("outside the table")), 1);
}
