/*
 * Tests the colour label picker on three sides: the swatches it holds, what its popover reports
 * back, and how a single swatch paints. The first two tests work on the one instance that
 * sharedColorLabelPicker hands out, so state left there outlasts a test; the choosing test
 * therefore finishes its rounds by a click, Escape or closePopover before the next begins. The
 * drawing test opens no popover and reads pixels from swatches it builds itself.
 */
#include "ZRFoundation/controls/bars/ZRColorLabelPicker.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/layout/ZRMultirowView.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The cast gives null for a subview of another class, and the null keeps its place in the list, so
// positions still match the order on screen. The first test asserts that each entry is non-null
// before it uses it.
QList<ZRButton*> colorLabelSwatches(ZRColorLabelPicker* picker)
{
    QList<ZRButton*> swatches;
    for (QWidget* view : picker->multirowView()->orderedSubviews())
        swatches.append(qobject_cast<ZRButton*>(view));
    return swatches;
}

QImage drawnSwatch(qint64 label, bool on)
{
    // The unique_ptr takes over the new button. Its handler is empty because the button is only
    // painted here, not clicked.
    std::unique_ptr<ZRButton> button(ZRColorLabelPicker::colorLabelPickerButtonWithLabel(label, [](ZRButton*) { }));
    button->cell().setState(on ? 1 : 0);
    QImage image(22, 22, QImage::Format_ARGB32);
    // A white ground lets the tests tell untouched pixels from painted ones: where nothing is
    // drawn, the pixel reads back as pure white.
    image.fill(Qt::white);
    QPainter painter(&image);
    // The cell paints straight into the image with its frame at the origin, so (11, 11) is the
    // middle of the swatch and (11, 1) lies just inside the top edge.
    button->cell().drawWithFrame(painter, QRectF(0, 0, 22, 22), button.get());
    return image;
}

} // namespace

TEST(ColorLabelPicker, HoldsEightNamedSwatchesLabelsOneToSevenThenNone)
{
    ZRColorLabelPicker* picker = ZRColorLabelPicker::sharedColorLabelPicker();
    ASSERT_EQ(picker, ZRColorLabelPicker::sharedColorLabelPicker());
    ASSERT_NE(picker->multirowView(), nullptr);
    const QList<ZRButton*> swatches = colorLabelSwatches(picker);
    ASSERT_EQ(swatches.size(), 8);
    const QStringList names = {zr::test::u("Red"), zr::test::u("Orange"), zr::test::u("Yellow"), zr::test::u("Green"),
        zr::test::u("Blue"), zr::test::u("Purple"), zr::test::u("Gray"), zr::test::u("No label")};
    // The swatch without a colour stands last but carries label 0, so a label is not simply the
    // index plus one.
    const QList<qint64> labels = {1, 2, 3, 4, 5, 6, 7, 0};
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(swatches[i], nullptr);
        EXPECT_EQ(ZRColorLabelPicker::labelOfButton(swatches[i]), labels[i]);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(swatches[i]);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), names[i]);
        EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
        EXPECT_EQ(swatches[i]->focusPolicy(), Qt::StrongFocus);
    }
    EXPECT_EQ(picker->multirowView()->horizontalSpacing(), 10);
    EXPECT_EQ(picker->multirowView()->verticalSpacing(), 5);
}

TEST(ColorLabelPicker, ChoosingCallsTheHandlerOnceAndClosingReturnsTheCurrentLabel)
{
    ZRColorLabelPicker* picker = ZRColorLabelPicker::sharedColorLabelPicker();
    QWidget anchor;
    anchor.setGeometry(100, 100, 40, 20);
    anchor.show();
    QList<qint64> picked;
    picker->pickColorLabel(&anchor, ZRPopoverBelow, 3, [&](qint64 label) { picked << label; });
    const QList<ZRButton*> swatches = colorLabelSwatches(picker);
    // Exactly one swatch may be checked: label 3, at index 2.
    for (ZRButton* swatch : swatches)
        EXPECT_EQ(swatch->isChecked(), ZRColorLabelPicker::labelOfButton(swatch) == 3);
    EXPECT_TRUE(picker->popover()->isVisible());
    for (ZRButton* swatch : swatches)
        EXPECT_EQ(swatch->geometry().y(), 0) << "all eight on one row";
    // Index 3 holds label 4, since the labels start at 1; that 4 is what the handler must receive.
    swatches[3]->click(); // green
    EXPECT_EQ(picked, QList<qint64>{4});
    EXPECT_FALSE(picker->popover()->isVisible());

    picked.clear();
    picker->pickColorLabel(&anchor, ZRPopoverBelow, 3, [&](qint64 label) { picked << label; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(picker->popover(), &escape);
    EXPECT_FALSE(picker->popover()->isVisible());
    // Escape has already closed the popover, so this second close must not call the handler again.
    // The list then holds a single 3, the label passed in as current.
    picker->closePopover();
    EXPECT_EQ(picked, QList<qint64>{3});

    // A label outside 0 to 7 rings nothing and closing calls nobody.
    picked.clear();
    picker->pickColorLabel(&anchor, ZRPopoverBelow, 9, [&](qint64 label) { picked << label; });
    for (ZRButton* swatch : swatches)
        EXPECT_FALSE(swatch->isChecked());
    picker->closePopover();
    EXPECT_TRUE(picked.isEmpty());
}

TEST(ColorLabelPicker, SwatchesFillTheLabelColourRingTheCurrentOneAndDrawNoLabelAsTwoRings)
{
    for (qint64 label = 1; label <= 7; ++label) {
        const QImage off = drawnSwatch(label, false);
        EXPECT_EQ(off.pixelColor(11, 11).rgb(), zr::colorForLabel(label).rgb()) << "label " << label;
        EXPECT_EQ(off.pixelColor(11, 1).rgb(), QColor(Qt::white).rgb()) << "no ring while off";
    }
    const QImage on = drawnSwatch(2, true);
    // The ring is compared by hue and with some slack, because blending its edge with the white
    // ground changes saturation far more than hue.
    const QColor ring = on.pixelColor(11, 1);
    const QColor accent = zr::accentedHighlightColor();
    EXPECT_LT(std::abs(ring.hue() - accent.hue()), 8) << "the accent ring 2.5 points outside the swatch";
    const QImage none = drawnSwatch(0, false);
    EXPECT_EQ(none.pixelColor(11, 11).rgb(), QColor(Qt::white).rgb()) << "no fill for no label";
    // Both samples lie on the vertical line through the centre, 6 and 2 pixels above it. White has
    // a lightness of 255, so a value under 160 shows that a ring crosses there.
    EXPECT_LT(none.pixelColor(11, 5).lightness(), 160) << "the outer ring";
    EXPECT_LT(none.pixelColor(11, 9).lightness(), 160) << "the inner ring";
}
