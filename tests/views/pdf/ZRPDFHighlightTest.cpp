/*
 * Checks the overlay that shows a text markup annotation on a PDF page: its hit tests, colours,
 * bounding box and the saving of new rectangles. The tests build a ZRHighlight, wrap it through
 * ZRPDFHighlight::forHighlight and then question the overlay, so they follow the path from stored
 * rectangles to quadrilaterals to answers. Annotations from the local helper live in memory, while
 * the saving test makes its own inside a library coordinator because it reads the row back.
 */
#include "ZRFoundation/views/pdf/ZRPDFHighlight.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "platform/core/ZRExceptions.h"
#include "tests/model/EntityTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

using zr::test::model::TestCoordinator;

namespace {

// Nothing is saved here, and the annotation has no library behind it. The defaults give a plain
// highlight with colour index 3.
std::shared_ptr<ZRHighlight> highlightWith(const QList<QRectF>& rectangles, qint32 type = ZRAnnotationTypeHighlight,
    qint32 color = 3)
{
    auto highlight = std::make_shared<ZRHighlight>();
    highlight->setType(type);
    highlight->setColor(color);
    highlight->setRectValues(rectangles);
    return highlight;
}

} // namespace

// Eight percent of the height of 10 is 0.8, so the rectangle from y 100 to 110 answers points from
// 99.2 to 110.8. The cases stay 0.1 clear of those limits, so rounding cannot decide them.
TEST(PDFHighlight, APointHitsWithinEightPercentAboveAndBelowAndIntersectionIsPlain)
{
    const auto overlay = ZRPDFHighlight::forHighlight(highlightWith({QRectF(50, 100, 40, 10)}));
    struct Case {
        QPointF point;
        bool hits;
    };
    const Case cases[] = {
        {QPointF(60, 99.3), true},
        {QPointF(60, 99.1), false},
        {QPointF(60, 110.7), true},
        {QPointF(60, 110.9), false},
        {QPointF(49.9, 105), false}, // the width does not grow
        {QPointF(50, 105), true},
        {QPointF(89.99, 105), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay->containsPoint(c.point), c.hits) << c.point.x() << "," << c.point.y();
    // The margin belongs to points alone. The second rectangle spans 99.0 to 99.9, inside the
    // grown band but short of the real edge at 100, and must miss; the third reaches 100.1 and
    // overlaps by 0.1.
    EXPECT_FALSE(overlay->intersectsWithRect(QRectF(60, 99.3, 5, 0)));
    EXPECT_FALSE(overlay->intersectsWithRect(QRectF(60, 99.0, 5, 0.9)));
    EXPECT_TRUE(overlay->intersectsWithRect(QRectF(60, 99.0, 5, 1.1)));
}

TEST(PDFHighlight, SelectionColoursFollowTheMarkupType)
{
    const auto strike = ZRPDFHighlight::forHighlight(highlightWith({QRectF(0, 0, 10, 10)}, ZRAnnotationTypeStrikeOut));
    EXPECT_EQ(strike->markupType(), zr::pdf::MarkupTypeStrikeOut);
    EXPECT_EQ(strike->borderWidth(), 2);
    strike->setIsSelected(true);
    EXPECT_EQ(strike->color(), zr::lighterColor(QColor(Qt::red)));
    EXPECT_NE(strike->color(), QColor(Qt::red));
    strike->setIsSelected(false);
    EXPECT_EQ(strike->color(), QColor(Qt::red));
    // The same selection again does not recompute the colour.
    strike->setColor(Qt::blue);
    // Blue survives because the overlay was already unselected; a recomputation would have brought
    // red back.
    strike->setIsSelected(false);
    EXPECT_EQ(strike->color(), QColor(Qt::blue));

    const auto underline = ZRPDFHighlight::forHighlight(highlightWith({QRectF(0, 0, 10, 10)}, ZRAnnotationTypeUnderline, 2));
    const QColor base = zr::annotations::colorForAnnotationColor(2, false);
    // The colour depends on history as well as on the selected flag: two darkening steps at
    // creation, one after selecting and deselecting. Making both paths share one calculation would
    // fail here.
    EXPECT_EQ(underline->color(), zr::darkerColor(zr::darkerColor(base))) << "made darker twice when created";
    underline->setIsSelected(true);
    EXPECT_EQ(underline->color(), zr::slightlyLighterColor(zr::darkerColor(zr::annotations::colorForAnnotationColor(2, true))));
    underline->setIsSelected(false);
    EXPECT_EQ(underline->color(), zr::darkerColor(base)) << "darker once after a selection change";

    const auto black = ZRPDFHighlight::forHighlight(highlightWith({QRectF(0, 0, 10, 10)}, ZRAnnotationTypeThickUnderline, 6));
    EXPECT_EQ(black->color(), QColor(Qt::black));
    EXPECT_EQ(black->borderWidth(), 3);

    const auto plain = ZRPDFHighlight::forHighlight(highlightWith({QRectF(0, 0, 10, 10)}, ZRAnnotationTypeHighlight, 4));
    EXPECT_EQ(plain->borderWidth(), 10);
    // A plain highlight takes the selected palette colour as it is, without the lighter or darker
    // step of the other types.
    plain->setIsSelected(true);
    EXPECT_EQ(plain->color(), zr::annotations::colorForAnnotationColor(4, true));
}

TEST(PDFHighlight, WithoutRectanglesTheBoxIsZeroAndNothingHits)
{
    const auto overlay = ZRPDFHighlight::forHighlight(highlightWith({}));
    EXPECT_EQ(overlay->boundingBox(), QRectF());
    // An empty box sits at the origin, so a check against that box with closed edges could wrongly
    // hit this very point.
    EXPECT_FALSE(overlay->containsPoint(QPointF(0, 0)));
    EXPECT_FALSE(overlay->intersectsWithRect(QRectF(-100, -100, 200, 200)));
    EXPECT_THROW(ZRPDFHighlight(QRectF(), nullptr, nullptr), ZRNilPointerException);
}

TEST(PDFHighlight, TheBoundingBoxComesFromTheQuadrilateralsAndNewRectanglesAreSaved)
{
    const auto coordinator = TestCoordinator::library();
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>(coordinator);
    highlight->setRectValues(QList<QRectF>{QRectF(10, 700, 50, 12)});
    ASSERT_TRUE(highlight->save());
    const auto overlay = ZRPDFHighlight::forHighlight(highlight);
    EXPECT_EQ(overlay->boundingBox(), QRectF(10, 700, 50, 12));

    // No save() follows, so this call has to rebuild the quadrilaterals and store the annotation
    // itself. The union runs from x 20 to 80 and y 580 to 610, hence 60 by 30, and two rectangles
    // with four corners each give 8 points.
    overlay->setRectValues({QRectF(20, 600, 30, 10), QRectF(20, 580, 60, 10)});
    EXPECT_EQ(overlay->boundingBox(), QRectF(20, 580, 60, 30));
    EXPECT_TRUE(overlay->containsPoint(QPointF(70, 585))) << "the new rectangles answer";
    EXPECT_FALSE(overlay->containsPoint(QPointF(15, 705))) << "the old one no longer";
    EXPECT_EQ(overlay->quadrilateralPoints().size(), 8);
    EXPECT_FALSE(highlight->dirty()) << "saved";
    const std::optional<ZRManagedObjectList> rows = coordinator->selectManagedObjectsForEntity(
        QStringLiteral("Annotation"), nullptr, QString(), {}, QStringLiteral("ROWID"), {}, QString(), {});
    // A single row shows that the second save updated the annotation instead of adding another.
    ASSERT_TRUE(rows && rows->size() == 1);
    const auto stored = std::dynamic_pointer_cast<ZRHighlight>(rows->first());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->rectValues(), (QList<QRectF>{QRectF(20, 600, 30, 10), QRectF(20, 580, 60, 10)}));
}

TEST(PDFHighlight, HostileRectanglesAreSkippedAndManyAreStillAnswered)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    QList<QRectF> rectangles{QRectF(nan, 0, 10, 10), QRectF(0, 0, inf, 10), QRectF(0, nan, 10, 10)};
    // Unit squares in 500 columns and 200 rows: the last, i = 99999, lands in column 499 and row
    // 199, the cell probed at (499.5, 199.5).
    for (int i = 0; i < 100000; ++i)
        rectangles.append(QRectF(i % 500, i / 500, 1, 1));
    const auto overlay = ZRPDFHighlight::forHighlight(highlightWith(rectangles));
    EXPECT_EQ(overlay->quadrilateralPoints().size(), 4 * 100000) << "the infinite rectangle is not drawn";
    EXPECT_EQ(overlay->boundingBox(), QRectF(0, 0, 500, 200));
    EXPECT_TRUE(overlay->containsPoint(QPointF(499.5, 199.5)));
    EXPECT_FALSE(overlay->containsPoint(QPointF(-1, -1)));
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // No pixel is compared; drawing this many rectangles just has to finish. The painter is
    // declared after the image and so is destroyed before it, as QPainter requires of its device.
    overlay->drawWithBox(painter);
}
