/*
 * Checks how a highlight turns the pieces of a text selection into clean line rectangles, and the
 * rules its record applies to them. Merging is tested on fixed cases, pass by pass, and against a
 * plain loop over mergePass on generated selections. The rest covers which rectangles count as
 * valid, how the record corrects types and text ranges, the two sort orders, and the conversion to
 * quadrilateral points. Coordinates are in page space with y growing upwards, so the top line has
 * the largest y.
 */
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "platform/core/ZRExceptions.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// One merge case: the pieces given and the exact list expected, order included.
struct MergeCase {
    const char* name;
    QList<QRectF> input;
    QList<QRectF> expected;
};

class MergeRectangles : public ::testing::TestWithParam<MergeCase> { };

TEST_P(MergeRectangles, JoinsPiecesOfOneLineOnly)
{
    EXPECT_EQ(ZRHighlight::mergeRectangles(GetParam().input), GetParam().expected);
}

// In "touching" the first piece ends at 10 + 50 = 60, where the second starts, so they become one
// of width 90. In "gap" the second starts at 61 and both stay. "two lines" also shows that the
// result is sorted with the higher line first.
INSTANTIATE_TEST_SUITE_P(Cases, MergeRectangles,
    ::testing::Values(
        MergeCase{"touching", {QRectF(10, 700, 50, 12), QRectF(60, 700, 40, 12)}, {QRectF(10, 700, 90, 12)}},
        MergeCase{"two lines", {QRectF(10, 680, 50, 12), QRectF(10, 700, 50, 12)},
            {QRectF(10, 700, 50, 12), QRectF(10, 680, 50, 12)}},
        MergeCase{"gap", {QRectF(10, 700, 50, 12), QRectF(61, 700, 40, 12)},
            {QRectF(10, 700, 50, 12), QRectF(61, 700, 40, 12)}},
        MergeCase{"contained", {QRectF(0, 700, 30, 12), QRectF(10, 700, 5, 12), QRectF(20, 700, 5, 12)},
            {QRectF(0, 700, 30, 12)}},
        // One rectangle or none comes back as it is, unsorted.
        MergeCase{"single", {QRectF(5, 5, 1, 1)}, {QRectF(5, 5, 1, 1)}}, MergeCase{"empty", {}, {}},
        // A zero mean width: no pair passes.
        MergeCase{"zero width", {QRectF(0, 700, 0, 12), QRectF(0, 700, 0, 12)},
            {QRectF(0, 700, 0, 12), QRectF(0, 700, 0, 12)}}),
    [](const auto& info) {
        // Test names may not contain spaces, so "two lines" becomes "two_lines".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(ZRHighlightMerge, OnePassUnitesTheFirstGroupAndCountsIt)
{
    // The mean width passed is (5 + 30 + 5) / 3 = 40 / 3. The pass changes the list in place and
    // returns how many rectangles it united, here 3; a return of 0 means that nothing is left to
    // join.
    QList<QRectF> list{QRectF(20, 700, 5, 12), QRectF(0, 700, 30, 12), QRectF(10, 700, 5, 12)};
    EXPECT_EQ(ZRHighlight::mergePass(list, 12, 40.0 / 3), 3);
    EXPECT_EQ(list, QList<QRectF>{QRectF(0, 700, 30, 12)});
    EXPECT_EQ(ZRHighlight::mergePass(list, 12, 40.0 / 3), 0);
}

// The merge skips pairs that cannot join; it must still give exactly what
// repeated plain passes give, on selections of words over many lines.
TEST(ZRHighlightMerge, MatchesRepeatedPlainPassesOnRandomSelections)
{
    // The fixed seed repeats the same selections on each run, so a failing round can be run again.
    std::mt19937 random(27);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4);
    std::uniform_int_distribution<int> gap(0, 3);
    for (int round = 0; round < 40; ++round) {
        QList<QRectF> rectangles;
        const int lines = 1 + round % 7;
        for (int line = 0; line < lines; ++line) {
            double x = 72 + jitter(random);
            // Lines are 10 to 14 units apart while the pieces are about 11 high, so neighbouring
            // lines overlap in some rounds and stand clear in others.
            const double y = 700 - line * (10 + round % 5) + jitter(random);
            for (int word = 0; word < 6; ++word) {
                const double width = 8 + 30 * std::abs(jitter(random));
                rectangles.append(QRectF(x, y, width, 11 + jitter(random)));
                // Words touch, overlap or stand apart.
                x += width + (gap(random) - 1) * 0.5;
            }
        }
        // The pieces come in no useful order, so the merge has to sort them itself.
        std::shuffle(rectangles.begin(), rectangles.end(), random);
        // The means are taken once from the original pieces and kept for all passes. Taking them
        // again after a join would change which pairs may join.
        double heights = 0, widths = 0;
        for (const QRectF& rect : rectangles) {
            heights += rect.height();
            widths += rect.width();
        }
        QList<QRectF> plain = rectangles;
        // Each pass that joins something shortens the list, so the loop ends.
        while (ZRHighlight::mergePass(plain, heights / rectangles.size(), widths / rectangles.size()) > 0) {
        }
        EXPECT_EQ(ZRHighlight::mergeRectangles(rectangles), plain) << "round " << round;
    }
}

TEST(ZRHighlightMerge, EmptyRectanglesJoinAnyLineTheyTouch)
{
    // An empty rectangle adds nothing to a union, whatever its place.
    const QList<QRectF> merged
        = ZRHighlight::mergeRectangles({QRectF(10, 700, 50, 12), QRectF(30, 100, 10, 0), QRectF(200, 300, 20, 12)});
    // The piece at y = 100 has a width of 10 but no height. A normal union with it would stretch
    // the first line down to 100; instead it disappears and leaves that line unchanged.
    EXPECT_EQ(merged, (QList<QRectF>{QRectF(10, 700, 50, 12), QRectF(200, 300, 20, 12)}));
}

TEST(ZRHighlightValidity, RectanglesNeedAPositiveFiniteArea)
{
    EXPECT_FALSE(ZRHighlight::rectanglesAreValid(std::nullopt));
    EXPECT_FALSE(ZRHighlight::rectanglesAreValid(QList<QRectF>{}));
    // One rectangle without area makes the whole list invalid, even beside a good one.
    EXPECT_FALSE(ZRHighlight::rectanglesAreValid(QList<QRectF>{QRectF(0, 0, 10, 10), QRectF(0, 0, 0, 10)}));
    // The area must pass a small limit: 0.001 squared is refused, while 0.01 squared is accepted
    // below.
    EXPECT_FALSE(ZRHighlight::rectanglesAreValid(QList<QRectF>{QRectF(0, 0, 0.001, 0.001)}));
    EXPECT_FALSE(ZRHighlight::rectanglesAreValid(QList<QRectF>{QRectF(0, 0, qInf(), 1)}));
    EXPECT_TRUE(ZRHighlight::rectanglesAreValid(QList<QRectF>{QRectF(0, 0, 0.01, 0.01)}));
}

TEST(ZRHighlightRecord, TypeBoundsAndRange)
{
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>();
    EXPECT_EQ(highlight->type(), 2);
    // Types that belong to no highlight read back as 2, whereas 5 below is kept.
    for (qint32 stored : {0, 53, 7}) {
        highlight->setType(stored);
        EXPECT_EQ(highlight->type(), 2) << stored;
    }
    highlight->setType(5);
    EXPECT_EQ(highlight->type(), 5);
    // The rectangle of zero width is left out of the bounds; counting it would pull the box to the
    // origin.
    highlight->setRectValues(QList<QRectF>{QRectF(0, 0, 0, 10), QRectF(5, 5, 10, 10)});
    EXPECT_EQ(highlight->boundingRect(), QRectF(5, 5, 10, 10));
    // The setters take doubles and bring them into the unsigned range: 12.9 is cut to 12, -4
    // becomes 0 and 1e30 stops at the largest value. A plain cast of the last two would be
    // undefined.
    highlight->setFirst_text_index(12.9);
    highlight->setText_range_length(-4);
    EXPECT_EQ(highlight->textOrderIndexRange(), (ZRTextRange{12, 0}));
    highlight->setText_range_length(1e30);
    EXPECT_EQ(highlight->text_range_length(), std::numeric_limits<quint64>::max());
}

TEST(ZRHighlightRecord, DictionaryRepresentationCarriesTheRectangles)
{
    const auto highlight = ZRManagedObject::newObject<ZRHighlight>();
    highlight->setRectValues(QList<QRectF>{QRectF(1, 2, 3, 4)});
    const QVariantMap dictionary = highlight->dictionaryRepresentation();
    const auto copy = ZRManagedObject::newObject<ZRHighlight>();
    // The rectangles travel by the dictionary alone; neither record has a coordinator.
    copy->setValuesFromDictionaryRepresentation(dictionary);
    EXPECT_EQ(copy->rectValues(), highlight->rectValues());
}

TEST(ZRRectSorts, OrderByOrigin)
{
    // pdfRectSort puts the larger y first and rectSort the smaller; on equal y both go from left
    // to right. The size is ignored, so a 9 by 9 rectangle at the same origin compares as equal.
    const QRectF top(10, 700, 1, 1), bottom(0, 100, 1, 1), right(50, 700, 1, 1);
    EXPECT_LT(ZRHighlight::pdfRectSort(top, bottom), 0);
    EXPECT_LT(ZRHighlight::pdfRectSort(top, right), 0);
    EXPECT_EQ(ZRHighlight::pdfRectSort(top, QRectF(10, 700, 9, 9)), 0);
    EXPECT_LT(ZRHighlight::rectSort(bottom, top), 0);
    EXPECT_LT(ZRHighlight::rectSort(top, right), 0);
    // NaN still sorts to one side, so sorting stays well defined.
    const QRectF nan(qQNaN(), qQNaN(), 1, 1);
    EXPECT_EQ(ZRHighlight::pdfRectSort(nan, top), -ZRHighlight::pdfRectSort(top, nan));
    EXPECT_NE(ZRHighlight::pdfRectSort(nan, top), 0);
}

TEST(ZRQuadrilateralPoints, RoundTripAndBadCounts)
{
    using namespace zr::annotations;
    // The order is upper-left, upper-right, lower-left, lower-right, and the upper edge is y +
    // height = 25.
    const QList<QPointF> points = quadrilateralPoints({QRectF(10, 20, 30, 5)});
    EXPECT_EQ(points, (QList<QPointF>{QPointF(10, 25), QPointF(40, 25), QPointF(10, 20), QPointF(40, 20)}));
    EXPECT_EQ(rectanglesForQuadrilateralPoints(points), QList<QRectF>{QRectF(10, 20, 30, 5)});
    EXPECT_TRUE(rectanglesForQuadrilateralPoints({}).isEmpty());
    try {
        // Six points leave a remainder of 6 % 4 = 2, which is the number in the message. An empty
        // list is a valid multiple and gives no rectangles.
        rectanglesForQuadrilateralPoints(QList<QPointF>(6));
        FAIL() << "no exception";
    } catch (const ZRInvalidArgumentException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("Expected count % 4 == 0, got 2"));
    }
    EXPECT_EQ(boundingBoxForRectangles({QRectF(0, 0, 10, 10), QRectF(20, 5, 10, 10)}), QRectF(0, 0, 30, 15));
    EXPECT_EQ(boundingBoxForRectangles({}), QRectF());
    EXPECT_TRUE(arrayOfRectsIntersectsWithAnyRect({QRectF(0, 0, 10, 10)}, {QRectF(5, 5, 10, 10)}));
    EXPECT_FALSE(arrayOfRectsIntersectsWithAnyRect({QRectF(0, 0, 10, 10)}, {QRectF(50, 5, 10, 10)}));
    EXPECT_FALSE(arrayOfRectsIntersectsWithAnyRect({}, {QRectF(5, 5, 10, 10)}));
}

} // namespace
