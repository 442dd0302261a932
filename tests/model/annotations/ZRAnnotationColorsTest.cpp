/*
 * Checks how annotation colour indexes map to colours and back. A parameterised table feeds single
 * colours to the reverse lookup, and the plain tests cover index aliases, refused indexes and the
 * selected variant. No state is shared between the tests.
 */
#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"

#include <gtest/gtest.h>

namespace {

using namespace zr::annotations;

struct NearestCase {
    QColor color;
    qint32 index;
};

class NearestColor : public ::testing::TestWithParam<NearestCase> { };

TEST_P(NearestColor, AnswersTheNearestTableIndex)
{
    EXPECT_EQ(closestAnnotationColorToColor(GetParam().color), GetParam().index) << GetParam().color.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, NearestColor,
    ::testing::Values(NearestCase{QColor(255, 255, 0), 7}, NearestCase{QColor(255, 0, 0), 8},
        NearestCase{QColor(0, 0, 0), 9}, NearestCase{QColor(255, 255, 255), 6}, NearestCase{QColor(220, 220, 220), 6},
        NearestCase{QColor(238, 232, 149), 1}, NearestCase{QColor(188, 210, 242), 2},
        NearestCase{QColor(227, 196, 205), 4}));

TEST(AnnotationColors, IndexesAndTheirColours)
{
    // Index 0 is accepted and gives the colour of index 6, yet the table has no key 0. A missing
    // colour maps to index 1.
    EXPECT_EQ(colorForAnnotationColor(0), colorForAnnotationColor(6));
    EXPECT_EQ(colorForAnnotationColor(9), QColor(0, 0, 0));
    EXPECT_EQ(colorForAnnotationColor(2), QColor(188, 210, 242));
    EXPECT_EQ(closestAnnotationColorToColor(std::nullopt), 1);
    EXPECT_EQ(annotationColorTable().size(), 9);
    EXPECT_FALSE(annotationColorTable().contains(0));
    for (qint32 bad : {10, -1}) {
        // An index outside 0 to 9 must throw, so reaching FAIL means it was accepted. The reason
        // text carries the index, such as 10.
        try {
            colorForAnnotationColor(bad);
            FAIL() << bad;
        } catch (const ZRUnexpectedColorException& exception) {
            EXPECT_EQ(exception.reason(), QStringLiteral("Unexpected color value encountered:%1").arg(bad));
        }
    }
}

TEST(AnnotationColors, SelectedIsLighterAndNoTableColour)
{
    const QColor plain = colorForAnnotationColor(2);
    const QColor selected = colorForAnnotationColor(2, true);
    EXPECT_GT(selected.toHsv().valueF(), plain.toHsv().valueF());
    // QColor equality also compares the colour model, so both sides are converted to RGB first.
    for (qint32 index = 0; index <= 9; ++index)
        EXPECT_NE(selected.toRgb(), colorForAnnotationColor(index).toRgb()) << index;
}

} // namespace
