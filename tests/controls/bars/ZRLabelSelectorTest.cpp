/*
 * Tests the label selector, a row of seven swatches 18 points apart, from hit testing to
 * accessibility. One static function maps a point to a label; mouse events sent to the widget go
 * through press, move and release and must end in the label that mapping gives. The remaining
 * tests read the label back from painted pixels and from the accessible value.
 */
#include "ZRFoundation/controls/bars/ZRLabelSelector.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>

#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(LabelSelector, LabelUnderAPointFollowsThe18PointPitch)
{
    // A cell owns its right edge but not its left: 18 is still label 1 and 18.5 is label 2. The
    // seventh cell ends at 7 * 18 = 126. Points at or before 0 and points past 126 give 0, no
    // label.
    const std::pair<qreal, qint64> cases[] = {
        {-5, 0}, {0, 0}, {0.5, 1}, {18, 1}, {18.5, 2}, {20, 2}, {108, 6}, {108.5, 7}, {126, 7}, {126.5, 0}, {130, 0}};
    for (const auto& [x, label] : cases)
        EXPECT_EQ(ZRLabelSelectorCell::calculateLabelForPoint(QPointF(x, 8)), label) << "x " << x;
}

TEST(LabelSelector, ClickAndDragMoveTheLabelOnlyWhenEditable)
{
    ZRLabelSelector selector;
    selector.resize(selector.sizeHint());
    QList<qint64> changes;
    QObject::connect(&selector, &ZRLabelSelector::labelChanged, [&](qint64 label) { changes << label; });
    // The cell has not been made editable yet. At x 20 an editable one would take label 2, so a
    // label of 0 shows that the click was ignored.
    zr::test::sendLeftMouse(selector, QEvent::MouseButtonPress, QPointF(20, 8));
    zr::test::sendLeftMouse(selector, QEvent::MouseButtonRelease, QPointF(20, 8));
    EXPECT_EQ(selector.label(), 0) << "not editable";

    selector.cell().setEditable(true);
    // The press at 5 gives label 1, the move to 40 gives 3 (36 to 54) and the release at 60 gives
    // 4 (54 to 72). The release counts as a step of its own, so the signal fires three times.
    zr::test::sendLeftMouse(selector, QEvent::MouseButtonPress, QPointF(5, 8));
    EXPECT_TRUE(selector.cell().isTracking());
    zr::test::sendLeftMouse(selector, QEvent::MouseMove, QPointF(40, 8));
    zr::test::sendLeftMouse(selector, QEvent::MouseButtonRelease, QPointF(60, 8));
    EXPECT_FALSE(selector.cell().isTracking());
    EXPECT_EQ(selector.label(), 4);
    EXPECT_EQ(changes, (QList<qint64>{1, 3, 4}));

    // 130 lies past the last swatch, so the click clears label 4 back to 0.
    zr::test::sendLeftMouse(selector, QEvent::MouseButtonPress, QPointF(130, 8));
    zr::test::sendLeftMouse(selector, QEvent::MouseButtonRelease, QPointF(130, 8));
    EXPECT_EQ(selector.label(), 0);
}

TEST(LabelSelector, DrawsTheSwatchesAndAGreySquareAroundTheLabel)
{
    ZRLabelSelector selector;
    selector.resize(selector.sizeHint());
    selector.setLabel(3);
    QImage image(selector.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    selector.render(&image);
    // Samples the middle of each 18-point cell; label 3 is read at 2 * 18 + 9 = 45.
    for (int label = 1; label <= 7; ++label)
        EXPECT_EQ(image.pixelColor((label - 1) * 18 + 9, 9).rgb(), zr::colorForLabel(label).rgb()) << "label " << label;
    // The mark's 2-point line runs along x = 2 * 18 + 4.
    EXPECT_EQ(image.pixelColor(40, 9).rgb(), QColor(128, 128, 128).rgb());
    // x 4 is the same offset within the first cell as 40 is within the third, so the mark would
    // show here if label 1 had one.
    EXPECT_NE(image.pixelColor(4, 9).rgb(), QColor(128, 128, 128).rgb()) << "no mark on label 1";
}

TEST(LabelSelector, ScreenReadersReadTheLabelAsTheValue)
{
    ZRLabelSelector selector;
    selector.setLabel(5);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&selector);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->valueInterface(), nullptr);
    EXPECT_EQ(accessible->valueInterface()->currentValue().toLongLong(), 5);
}
