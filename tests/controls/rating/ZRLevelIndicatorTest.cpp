/*
 * Checks a star rating cell on its own, then inside a table delegate and a widget that pass it
 * mouse, key and accessibility input. Rating and drawing share one layout: the first 10 point star
 * starts at x 2 and the next ones follow every 11 points. A rating is the distance from x 2
 * divided by 11, or by 5.5 with half values, rounded up and kept between 0 and the maximum.
 * Drawing is judged from pixels of an off-screen image, tracking from the value the cell holds
 * after each step.
 */
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// Stars 10 points wide in one colour each, so a pixel tells which image a
// position shows.
QImage ratingSwatch(const QColor& color)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

const QColor ratingFilled(255, 0, 0);
const QColor ratingEmpty(0, 0, 255);
const QColor ratingHalf(0, 255, 0);
const QColor ratingHighlighted(255, 255, 0);

// With half true, maximum counts half stars, so 10 means five stars on screen. The placeholder
// setting and the value are left at the cell's defaults.
ZRLevelIndicatorCell ratingCell(uint maximum, bool half)
{
    ZRLevelIndicatorCell cell;
    cell.setImage(ratingSwatch(ratingFilled));
    cell.setPlaceholderImage(ratingSwatch(ratingEmpty));
    cell.setHalfImage(ratingSwatch(ratingHalf));
    cell.setMaximumRating(maximum);
    cell.setShowHalveValues(half);
    cell.setEditable(true);
    return cell;
}

// One letter per star, read at the star's centre: F filled, E empty, H half,
// L highlighted filled, . nothing.
QString ratingStarsDrawn(ZRLevelIndicatorCell& cell, int stars, bool highlighted = false, int frameWidth = 80)
{
    QImage canvas(100, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read, so the image is not read
        // while it is still being painted on.
        QPainter painter(&canvas);
        ZRCellState state;
        state.highlighted = highlighted;
        cell.drawInterior(painter, QRectF(0, 0, frameWidth, 20), state);
    }
    QString letters;
    for (int k = 0; k < stars; ++k) {
        // Star k starts at 2 + 11k and its centre is 5 further on, so the samples fall at x 7, 18,
        // 29, 40 and 51. White matches none of the colours and gives the dot.
        const QColor pixel = canvas.pixelColor(2 + k * 11 + 5, 10);
        letters += pixel == ratingFilled ? QLatin1Char('F')
            : pixel == ratingEmpty       ? QLatin1Char('E')
            : pixel == ratingHalf        ? QLatin1Char('H')
            : pixel == ratingHighlighted ? QLatin1Char('L')
                                         : QLatin1Char('.');
    }
    return letters;
}

void ratingMouse(QWidget& widget, QEvent::Type type, qreal x)
{
    zr::test::sendLeftMouse(widget, type, QPointF(x, widget.height() / 2.0));
}

void ratingKey(QWidget& widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Answers for the table whether the last click selected its row; a test flips the answer between
// clicks.
struct NewRowAnswer : ZRNewRowClickSource {
    bool answer = false;
    bool lastClickWasInNewRow() const override { return answer; }
};

} // namespace

// The rating is checked twice: as the direct result for the point and as the value startTracking
// has already stored. At x 13 the distance is 11, exactly one step, so the rating is 1; at x 14 it
// is 12, which rounds up to 2 steps. With half values x 26 gives 24 / 5.5 = 4.36, so 5, and x 32
// gives 30 / 5.5 = 5.45, so 6.
TEST(LevelIndicatorCell, APointGivesTheCeilingOfItsStepsFromTheFirstStar)
{
    const struct {
        uint maximum;
        bool half;
        qreal x;
        int rating;
    } cases[] = {
        {5, false, 2, 0}, // exactly at the first star's left edge
        {5, false, -4, 0},
        {5, false, 3, 1},
        {5, false, 13, 1},
        {5, false, 14, 2}, // anywhere on the second star
        {5, false, 20, 2},
        {5, false, 400, 5}, // past the last star
        {10, true, 26, 5}, // left half of the third star
        {10, true, 32, 6}, // its right half
        {10, true, 400, 10},
    };
    for (const auto& c : cases) {
        ZRLevelIndicatorCell cell = ratingCell(c.maximum, c.half);
        cell.startTracking(QPointF(c.x, 5), QRectF(0, 0, 80, 20));
        EXPECT_EQ(cell.calculateRatingForPoint(QPointF(c.x, 5)), c.rating) << c.x << " half " << c.half;
        EXPECT_EQ(cell.objectValue().toInt(), c.rating) << c.x;
    }
    ZRLevelIndicatorCell bare = ratingCell(5, false);
    // Without an image there is no star width to measure steps with, so the rating is 0 where x 30
    // would otherwise give 28 / 11 = 2.55, so 3.
    bare.setImage(QImage());
    bare.startTracking(QPointF(30, 5), QRectF(0, 0, 80, 20));
    EXPECT_EQ(bare.calculateRatingForPoint(QPointF(30, 5)), 0);
}

// Value 5 of 10 with halves gives two full stars, a half star and two empty ones. With
// placeholders off, the empty stars and the half star go undrawn, but a highlighted cell still
// draws its empty ones.
TEST(LevelIndicatorCell, DrawsFilledHalfAndEmptyStarsAsTheSettingsSay)
{
    const struct {
        uint maximum;
        bool half;
        bool placeholders;
        bool highlighted;
        int value;
        const char* drawn;
    } cases[] = {
        {5, false, true, false, 2, "FFEEE"},
        {5, false, false, false, 2, "FF..."},
        {5, false, false, true, 2, "FFEEE"}, // a selected row shows the scale
        {10, true, true, false, 5, "FFHEE"},
        {10, true, false, false, 5, "FF..."}, // the half star counts as empty
        {5, false, true, false, 9, "FFFFF"}, // above the maximum
        {5, false, true, false, 0, "EEEEE"},
    };
    for (const auto& c : cases) {
        ZRLevelIndicatorCell cell = ratingCell(c.maximum, c.half);
        cell.setShowPlaceholder(c.placeholders);
        cell.setObjectValue(c.value);
        EXPECT_EQ(ratingStarsDrawn(cell, 5, c.highlighted), QString::fromLatin1(c.drawn))
            << c.value << " half " << c.half << " placeholders " << c.placeholders;
    }
}

// With only the highlighted filled image set, a highlighted cell falls back to both ordinary
// images, so the two sets are not mixed within one scale.
TEST(LevelIndicatorCell, AHighlightedCellUsesTheHighlightedImagesOnlyWhenBothAreSet)
{
    ZRLevelIndicatorCell cell = ratingCell(5, false);
    cell.setShowPlaceholder(true);
    cell.setObjectValue(2);
    cell.setHighlightedImage(ratingSwatch(ratingHighlighted));
    EXPECT_EQ(ratingStarsDrawn(cell, 5, true), QStringLiteral("FFEEE"));
    // The half colour is reused as the highlighted placeholder, so H means an empty star here;
    // half values are off.
    cell.setHighlightedPlaceholderImage(ratingSwatch(ratingHalf));
    EXPECT_EQ(ratingStarsDrawn(cell, 5, true), QStringLiteral("LLHHH"));
    EXPECT_EQ(ratingStarsDrawn(cell, 5, false), QStringLiteral("FFEEE"));
}

TEST(LevelIndicatorCell, DrawsNothingWithoutValueImageOrMaximum)
{
    // Each variant takes one thing from a cell that would otherwise draw FFFEE: the value, the
    // filled image or the maximum. Placeholders are on, so the dots show that the empty stars are
    // left out too.
    for (int variant = 0; variant < 3; ++variant) {
        ZRLevelIndicatorCell cell = ratingCell(5, false);
        cell.setShowPlaceholder(true);
        cell.setObjectValue(3);
        if (variant == 0)
            cell.setObjectValue(QVariant());
        if (variant == 1)
            cell.setImage(QImage());
        if (variant == 2)
            cell.setMaximumRating(0);
        EXPECT_EQ(ratingStarsDrawn(cell, 5), QStringLiteral(".....")) << variant;
    }
}

TEST(LevelIndicatorCell, SqueezesStarsCutByTheFrameAndSkipsThoseOutsideIt)
{
    ZRLevelIndicatorCell cell = ratingCell(5, false);
    cell.setObjectValue(5);
    // The fourth star spans 35 to 45 and the fifth 46 to 56; a frame 40 wide
    // cuts the fourth and leaves out the fifth.
    QImage canvas(100, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        cell.drawInterior(painter, QRectF(0, 0, 40, 20), ZRCellState());
    }
    // The fourth star is painted only up to x 40. Pixels 37 and 39 lie inside that strip, while 41
    // would be red if the star kept its full width.
    EXPECT_EQ(canvas.pixelColor(37, 10), ratingFilled);
    EXPECT_EQ(canvas.pixelColor(39, 10), ratingFilled);
    EXPECT_EQ(canvas.pixelColor(41, 10), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(50, 10), QColor(Qt::white));
}

TEST(LevelIndicatorCell, ShowsTheWholeScaleOnlyWhileTracking)
{
    ZRLevelIndicatorCell cell = ratingCell(5, false);
    const QRectF frame(0, 0, 80, 20);
    // Placeholders are not switched on here, so the E letters come from tracking alone. Each step
    // stores the rating of its newest point: x 14 gives 2, x 36 gives 34 / 11 = 3.09, so 4, and
    // the release at x 25 gives 23 / 11 = 2.09, so 3.
    cell.startTracking(QPointF(14, 10), frame);
    EXPECT_TRUE(cell.isTracking());
    EXPECT_EQ(ratingStarsDrawn(cell, 5), QStringLiteral("FFEEE"));
    cell.continueTracking(QPointF(14, 10), QPointF(36, 10), frame);
    EXPECT_EQ(cell.objectValue().toInt(), 4);
    cell.stopTracking(QPointF(36, 10), QPointF(25, 10), frame, true);
    EXPECT_FALSE(cell.isTracking());
    EXPECT_EQ(cell.objectValue().toInt(), 3);
    EXPECT_EQ(ratingStarsDrawn(cell, 5), QStringLiteral("FFF.."));
}

TEST(LevelIndicatorCell, ANonEditableCellNeverTracks)
{
    ZRLevelIndicatorCell cell = ratingCell(5, false);
    cell.setEditable(false);
    cell.setObjectValue(4);
    // The refusal shows in the false result, and the value stays 4 where x 14 would have given 2.
    EXPECT_FALSE(cell.startTracking(QPointF(14, 10), QRectF(0, 0, 80, 20)));
    EXPECT_EQ(cell.objectValue().toInt(), 4);
    EXPECT_FALSE(cell.isTracking());
}

TEST(LevelIndicatorCell, ACopyAndTheSavedPropertiesKeepEverySetting)
{
    // Each image gets its own colour, so two settings swapped on the way would show up.
    ZRLevelIndicatorCell cell = ratingCell(10, true);
    cell.setHighlightedImage(ratingSwatch(ratingHighlighted));
    cell.setHighlightedPlaceholderImage(ratingSwatch(Qt::black));
    cell.setHighlightedHalfImage(ratingSwatch(Qt::gray));
    cell.setShowPlaceholder(true);
    cell.setObjectValue(7);

    const std::unique_ptr<ZRCell> copied = cell.copy();
    auto* copy = dynamic_cast<ZRLevelIndicatorCell*>(copied.get());
    ASSERT_NE(copy, nullptr);
    ZRLevelIndicatorCell restored;
    restored.restoreProperties(cell.savedProperties());
    for (const ZRLevelIndicatorCell* other : std::initializer_list<const ZRLevelIndicatorCell*>{copy, &restored}) {
        EXPECT_EQ(other->highlightedImage().pixelColor(1, 1), ratingHighlighted);
        EXPECT_EQ(other->placeholderImage().pixelColor(1, 1), ratingEmpty);
        EXPECT_EQ(other->highlightedPlaceholderImage().pixelColor(1, 1), QColor(Qt::black));
        EXPECT_EQ(other->halfImage().pixelColor(1, 1), ratingHalf);
        EXPECT_EQ(other->highlightedHalfImage().pixelColor(1, 1), QColor(Qt::gray));
        EXPECT_EQ(other->maximumRating(), 10u);
        EXPECT_TRUE(other->showPlaceholder());
        EXPECT_TRUE(other->showHalveValues());
    }
    EXPECT_EQ(copy->image().pixelColor(1, 1), ratingFilled);
    EXPECT_EQ(copy->objectValue().toInt(), 7);

    // These keys are the stored format. A renamed key could still pass the round trip above, since
    // writing and reading would change together, but values saved under the old name would no
    // longer be found.
    const QVariantMap saved = cell.savedProperties();
    for (const char* key : {"HighlightedImage", "PlaceholderImage", "HighlightedPlaceholderImage", "HalfImage",
             "HighlightedHalfImage", "MaximumRating", "ShowPlaceholder", "kShowHalveValues"})
        EXPECT_TRUE(saved.contains(QLatin1String(key))) << key;

    // A missing key resets its setting instead of leaving it alone: the placeholder image, the
    // maximum of 5 and both flags were set before the empty map came in.
    ZRLevelIndicatorCell fromNothing = ratingCell(5, true);
    fromNothing.setShowPlaceholder(true);
    fromNothing.restoreProperties(QVariantMap());
    EXPECT_TRUE(fromNothing.placeholderImage().isNull());
    EXPECT_EQ(fromNothing.maximumRating(), 0u);
    EXPECT_FALSE(fromNothing.showPlaceholder());
    EXPECT_FALSE(fromNothing.showHalveValues());
}

TEST(LevelIndicatorCell, InATableTheClickThatSelectsANewRowLeavesTheRatingAndTheSecondRates)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 1, Qt::EditRole);
    // The delegate takes over the cell, while the rating is read from and written to the model's
    // edit role.
    ZRCellDelegate delegate(std::make_unique<ZRLevelIndicatorCell>(ratingCell(5, false)));
    NewRowAnswer newRow;
    delegate.setNewRowClickSource(&newRow);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 80, 20);
    const QModelIndex index = model.index(0, 0);
    // A click is a press and a release at the same x. At x 36 an accepted click rates 4, so the
    // starting value 1 shows when a click was held back.
    const auto click = [&](qreal x) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event = zr::test::leftMouseEvent(type, QPointF(x, 10));
            delegate.editorEvent(&event, &model, option, index);
        }
    };
    newRow.answer = true;
    click(36);
    EXPECT_EQ(model.data(index, Qt::EditRole).toInt(), 1);
    newRow.answer = false;
    click(36);
    EXPECT_EQ(model.data(index, Qt::EditRole).toInt(), 4);

    // A second click soon after the first comes as a double click: it rates too.
    for (const QEvent::Type type : {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        QMouseEvent event = zr::test::leftMouseEvent(type, QPointF(14, 10));
        delegate.editorEvent(&event, &model, option, index);
    }
    EXPECT_EQ(model.data(index, Qt::EditRole).toInt(), 2);
}

TEST(LevelIndicator, ClicksAndDragsSetTheRatingAndSendTheActionAtEveryStep)
{
    ZRLevelIndicator control;
    control.resize(80, 20);
    // The assignment replaces the settings of the control's own cell, so continuous is set after
    // it.
    control.cell() = ratingCell(5, false);
    control.cell().setContinuous(true);
    int actions = 0;
    QObject::connect(&control, &ZRLevelIndicator::actionTriggered, [&] { ++actions; });

    // A continuous cell sends the action at press, move and release, which makes three. x 500 is
    // held at the maximum of 5, and x 1, left of the first star, gives 0.
    ratingMouse(control, QEvent::MouseButtonPress, 14);
    EXPECT_EQ(control.rating(), 2);
    ratingMouse(control, QEvent::MouseMove, 500);
    EXPECT_EQ(control.rating(), 5);
    ratingMouse(control, QEvent::MouseButtonRelease, 1);
    EXPECT_EQ(control.rating(), 0);
    EXPECT_EQ(actions, 3);

    // Without continuous the whole gesture sends a single action.
    control.cell().setContinuous(false);
    actions = 0;
    ratingMouse(control, QEvent::MouseButtonPress, 14);
    ratingMouse(control, QEvent::MouseMove, 25);
    ratingMouse(control, QEvent::MouseButtonRelease, 25);
    EXPECT_EQ(control.rating(), 3);
    EXPECT_EQ(actions, 1);

    // x 60 lies past the last star and would rate 5, so a rating still at 3 shows that the click
    // was ignored.
    control.cell().setEditable(false);
    ratingMouse(control, QEvent::MouseButtonPress, 60);
    ratingMouse(control, QEvent::MouseButtonRelease, 60);
    EXPECT_EQ(control.rating(), 3);
}

TEST(LevelIndicator, TheKeyboardAndScreenReadersReadAndSetTheRating)
{
    ZRLevelIndicator control;
    control.awakeFromLayout();
    control.setRating(2);
    // The steps run on one control, each from the rating the last one left. Arrows move by one and
    // stop at 5 and 0, while a digit sets its own value directly.
    const struct {
        int key;
        int rating;
    } steps[] = {
        {Qt::Key_Right, 3},
        {Qt::Key_Left, 2},
        {Qt::Key_5, 5},
        {Qt::Key_Right, 5},
        {Qt::Key_0, 0},
        {Qt::Key_Left, 0},
        {Qt::Key_4, 4},
    };
    for (const auto& step : steps) {
        ratingKey(control, step.key);
        EXPECT_EQ(control.rating(), step.rating) << step.key;
    }
    control.setMaximumRating(3);
    ratingKey(control, Qt::Key_5);
    EXPECT_EQ(control.rating(), 3);

    // Qt keeps the interface it hands out, so the test does not delete it. Writing through the
    // value interface reaches the control's own rating.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(accessible, nullptr);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 3);
    EXPECT_EQ(value->maximumValue().toInt(), 3);
    value->setCurrentValue(1);
    EXPECT_EQ(control.rating(), 1);
}

TEST(LevelIndicator, TheLayoutGivesTintedStarsFromTheImageSetAndTheDefaults)
{
    ZRLevelIndicator control;
    control.awakeFromLayout();
    const ZRLevelIndicatorCell& cell = control.cell();
    EXPECT_TRUE(cell.isEditable());
    EXPECT_TRUE(cell.isContinuous());
    EXPECT_TRUE(cell.showPlaceholder());
    EXPECT_FALSE(cell.showHalveValues());
    EXPECT_EQ(cell.maximumRating(), 5u);
    for (const QImage& image : {cell.image(), cell.highlightedImage(), cell.placeholderImage(),
             cell.highlightedPlaceholderImage(), cell.halfImage(), cell.highlightedHalfImage()})
        ASSERT_FALSE(image.isNull());
    const QColor on = cell.image().pixelColor(cell.image().width() / 2, cell.image().height() / 2);
    EXPECT_EQ(on.rgb(), zr::accentedHighlightColor().rgb());
    // The empty star is an outline: some pixel of it carries the dark text colour.
    bool darkOutline = false;
    // rgb() leaves alpha out, so opacity is tested separately and half-transparent edge pixels of
    // the outline do not count.
    const QImage off = cell.placeholderImage();
    for (int x = 0; x < off.width(); ++x)
        for (int y = 0; y < off.height(); ++y)
            darkOutline
                |= off.pixelColor(x, y).alpha() == 255 && off.pixelColor(x, y).rgb() == zr::darkGrayTextColor().rgb();
    EXPECT_TRUE(darkOutline);
}
