// The wrapping button bars on a real display: the colour-label picker picked
// by real clicks and read back in pixels, a real drag through a multi-row
// view, and the toggle bar's grid as the X server places its buttons.
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/bars/ZRColorLabelPicker.h"
#include "ZRFoundation/controls/bars/ZRToggleView.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/layout/ZRMultirowView.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Sends real mouse and key input to widgets on an X display through xdotool, then judges them by
// screen pixels, callbacks and the window geometry X reports. Small helpers do the input, the
// waiting and the reading, and each test builds its own window and shows it before using them.
// Input reaches the widgets only when this process runs its event loop, so the tests run the main
// loop between an action and its check. Coordinates pass between Qt and X unscaled, which holds at
// a device pixel ratio of 1.
void barsXdotool(const QStringList& arguments)
{
    ZRXvfbSession::run(QStringLiteral("xdotool"), arguments, 10000);
}

void barsClickAt(const QPoint& global)
{
    barsXdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("1")});
}

// Keeps the order of orderedSubviews, which the tests use as the swatch index. A subview that is
// not a ZRButton would stay in the list as null instead of shifting the later ones.
QList<ZRButton*> pickerSwatches(ZRColorLabelPicker* picker)
{
    QList<ZRButton*> swatches;
    for (QWidget* view : picker->multirowView()->orderedSubviews())
        swatches.append(qobject_cast<ZRButton*>(view));
    return swatches;
}

// Visible only says that show was called; exposed says the window system has put the window on
// screen, which a real click needs. The checks run from left to right, so a popover or window
// handle that does not exist yet gives false and is not dereferenced.
bool popoverOnScreen(ZRColorLabelPicker* picker)
{
    return picker->popover() && picker->popover()->isVisible() && picker->popover()->windowHandle()
        && picker->popover()->windowHandle()->isExposed();
}

// Compares channel by channel and ignores alpha. With the default tolerance, a red of 100 matches
// 103 but not 104.
bool closeTo(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A soft button the user can drag, showing one item.
ZRSoftButton* draggableItemButton(const QString& identifier)
{
    // Title, identifier and represented object are the same text, so the name on screen is also
    // the one found in the watched targets and the recorded moves. The button is returned without
    // a parent.
    auto* button = new ZRSoftButton;
    button->setTitle(identifier);
    button->setIdentifier(identifier);
    button->setRepresentedObject(identifier);
    button->setDraggable(true);
    return button;
}

// Accepts every move but only records it; it changes no data of its own, so the test can read
// exactly what the view asked for.
class MovesRecordingDelegate : public ZRMultirowViewDelegate {
public:
    void multirowViewFittingHeightDidChange(ZRMultirowView*) override { }
    bool answersItemMoves() const override { return true; }
    QVariant multirowViewItemForView(ZRMultirowView*, QWidget* view) override
    {
        // Without a view the answer is an invalid QVariant, meaning no item.
        return view ? QVariant(ZRMultirowView::identifierOfView(view)) : QVariant();
    }
    bool multirowViewMoveItem(ZRMultirowView*, const QVariant& item, int index) override
    {
        moves.append({item.toString(), index});
        return true;
    }
    // Item and requested index, in the order of the calls.
    QList<std::pair<QString, int>> moves;
};

// What the view showed while xdotool dragged over it: the item under the
// pointer and whether the drop indicator was up, sampled on the drag's own
// event loop.
struct DragWatch {
    // A set, because the same target is seen in many samples; it tells which items were reached,
    // not when.
    QSet<QString> targets;
    // Once true it stays true, even if the indicator is gone by the next sample.
    bool indicatorSeen = false;
    QString shot;
};

// Presses on the item's centre, moves to `to` in steps and lets go, while a
// timer watches the view; answers once the drag has ended.
DragWatch dragOnScreen(ZRMultirowView& view, QWidget* item, const QPoint& to, const QString& shotName)
{
    DragWatch watch;
    QTimer sampler;
    // The pauses in the gesture are 0.3 and 0.6 seconds, so at 20 ms each stop leaves room for
    // many samples.
    sampler.setInterval(20);
    // Worked out before the drag starts, so the comparison in the sampler has a fixed item to wait
    // for.
    QWidget* last = view.itemSubviewClosestToPoint(QPointF(to));
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // Samples without a drop target are ignored, so the time before and after the drag adds
        // nothing.
        if (QWidget* target = view.dropTargetSubview()) {
            watch.targets.insert(ZRMultirowView::identifierOfView(target));
            watch.indicatorSeen = watch.indicatorSeen || view.dropIndicatorRect().has_value();
            // The picture once the pointer has reached the end of the drag,
            // from the screen: the dragged button's picture is a window of
            // its own over the view, which a picture of the view's window
            // alone shows as a black box.
            if (target == last && watch.shot.isEmpty())
                watch.shot = zr::e2e::screenshotWithPopups(*view.window(), shotName);
        }
    });
    sampler.start();
    const QPoint from = item->mapToGlobal(item->rect().center());
    const QPoint end = view.mapToGlobal(to);
    QProcess drag;
    // One xdotool process makes the whole gesture while this thread stays free to run the event
    // loop that handles it. After the press, a step of 6 pixels comes first, then a point halfway
    // across at the final height, then the end. The 0.6 second stop there gives the sampler time
    // to take its picture before the button is released.
    drag.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
            QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"),
            QString::number(from.x() + 6), QString::number(from.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
            QStringLiteral("mousemove"), QString::number((from.x() + end.x()) / 2), QString::number(end.y()),
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"), QString::number(end.x()),
            QString::number(end.y()), QStringLiteral("sleep"), QStringLiteral("0.6"), QStringLiteral("mouseup"),
            QStringLiteral("1")});
    // Without xdotool the watch comes back empty, so the checks on reached targets fail.
    if (!drag.waitForStarted(10000))
        return watch;
    zr::test::runMainLoopUntil([&] { return drag.state() == QProcess::NotRunning; }, 20s);
    // The end of xdotool only means that the release was sent. The view still has to handle it and
    // let go of its dragged item before the delegate's moves can be read.
    zr::test::runMainLoopUntil([&] { return view.draggedSubview() == nullptr; }, 5s);
    zr::test::runMainLoopFor(100ms);
    return watch;
}

// The geometries `xwininfo -tree` gives the window's direct children, in
// the parent's coordinates.
QList<QRect> xChildGeometries(WId parent)
{
    const QString tree = ZRXvfbSession::run(
        QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(parent)}, 10000);
    // A line ending in 107x20+6+30  +66+90 gives width 107, height 20, x 6 and y 30. The last pair
    // is the position on the screen and is not captured. The sign is optional after the plus
    // because a window left of or above its parent is printed as +-5. The header lines do not
    // start with an id, so they do not match.
    static const QRegularExpression child(QStringLiteral("^\\s+0x[0-9a-f]+ .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s+\\+"));
    QList<QRect> found;
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = child.match(line);
        if (m.hasMatch())
            found.append(QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt()));
    }
    return found;
}

// The screen where the widget's window is, as a person sees it, into the
// artifact folder; the path, or an empty text when it failed.
QString screenAround(const QWidget& widget, const QString& name)
{
    // The frame of the top-level window in screen coordinates; callers must subtract this same
    // corner to find a point in the picture.
    const QRect area = widget.window()->frameGeometry();
    const QString path = zr::e2e::artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // Starts as a failure, so the path is returned only when the command has reported exit code 0.
    int code = -1;
    ZRXvfbSession::run(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
            QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()), path},
        20000, &code);
    return code == 0 ? path : QString();
}

} // namespace

TEST(ColorLabelPickerOnScreen, ClicksPickEachSwatchInTurnAndEscapeReturnsTheCurrentLabelOnce)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely labels"));
    window.setGeometry(60, 60, 320, 220);
    auto* anchor = new ZRSoftButton(&window);
    anchor->setTitle(QStringLiteral("Label"));
    anchor->setGeometry(20, 20, 80, 22);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    // One shared picker serves all the rounds below, so each has to see it closed before the next
    // opens it.
    ZRColorLabelPicker* picker = ZRColorLabelPicker::sharedColorLabelPicker();
    constexpr qint64 current = 5;

    QList<qint64> picked;
    // The order in which the swatches are expected to stand, with 0, the label without a colour,
    // last.
    const QList<qint64> order = {1, 2, 3, 4, 5, 6, 7, 0};
    for (int i = 0; i < order.size(); ++i) {
        picker->pickColorLabel(anchor, ZRPopoverBelow, current, [&](qint64 label) { picked << label; });
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return popoverOnScreen(picker); }, 10s)) << "swatch " << i;
        // Exposed does not mean that the drawing has finished; the pause lets the content settle
        // before pixels are read.
        zr::test::runMainLoopFor(200ms);
        const QList<ZRButton*> swatches = pickerSwatches(picker);
        ASSERT_EQ(swatches.size(), 8);
        // The pixels are checked on the first opening only; the later rounds test the clicks.
        if (i == 0) {
            const QString shot = screenAround(*picker->popover(), QStringLiteral("picker"));
            ASSERT_FALSE(shot.isEmpty());
            // The picture was cropped at this corner, so subtracting it turns a screen point into
            // a pixel. With the corner at 70,100, a swatch centre at 91,121 is read at 21,21.
            const QPoint origin = picker->popover()->frameGeometry().topLeft();
            std::cout << "picker at " << origin.x() << "," << origin.y() << " "
                      << picker->popover()->frameGeometry().width() << "x"
                      << picker->popover()->frameGeometry().height() << std::endl;
            for (int s = 0; s < 8; ++s) {
                const QPoint centre = swatches[s]->mapToGlobal(swatches[s]->rect().center()) - origin;
                const QColor seen = zr::e2e::pixelAt(shot, centre.x(), centre.y());
                const qint64 label = ZRColorLabelPicker::labelOfButton(swatches[s]);
                // Label 0 has no label colour to compare its fill with, but its ring is still
                // checked below.
                if (label != 0) {
                    EXPECT_TRUE(closeTo(seen, zr::colorForLabel(label))) << "label " << label << " shows "
                        << seen.name().toStdString() << " for " << zr::colorForLabel(label).name().toStdString();
                }
                // The ring drawn 2.5 points outside the fill, at the top
                // of the 22-point swatch: the accent on the current label.
                const QPoint ringPoint = swatches[s]->mapToGlobal(QPoint(11, 1)) - origin;
                const QColor ring = zr::e2e::pixelAt(shot, ringPoint.x(), ringPoint.y());
                const QColor accent = zr::accentedHighlightColor();
                // Hue alone is not enough: Qt gives a grey the hue -1, which would lie within 10
                // of an accent with hue 5. The saturation limit rules such greys out.
                const bool accentRing = std::abs(ring.hue() - accent.hue()) < 10 && ring.saturation() > 100;
                // Comparing the two booleans checks both directions: label 5 must have the accent
                // ring and the other seven must not.
                EXPECT_EQ(accentRing, label == current)
                    << "label " << label << " ring " << ring.name().toStdString();
            }
        }
        barsClickAt(swatches[i]->mapToGlobal(swatches[i]->rect().center()));
        // Waits for one more pick than before; whether it was the right label is settled by
        // comparing the whole list after the loop.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return picked.size() == i + 1; }, 10s))
            << "no pick for swatch " << i;
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !picker->popover()->isVisible(); }, 5s));
    }
    QStringList printed;
    for (const qint64 label : picked)
        printed << QString::number(label);
    std::cout << "picked labels: " << printed.join(QLatin1Char(' ')).toStdString() << std::endl;
    EXPECT_EQ(picked, order);

    picked.clear();
    picker->pickColorLabel(anchor, ZRPopoverBelow, current, [&](qint64 label) { picked << label; });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return popoverOnScreen(picker); }, 10s));
    zr::test::runMainLoopFor(200ms);
    barsXdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !picked.isEmpty(); }, 10s));
    // Keeps running after the first call so that a second one, for example from the popover
    // closing, would still be counted. The list must then be exactly one 5.
    zr::test::runMainLoopFor(300ms);
    std::cout << "after Escape: " << picked.size() << " call(s), label " << picked.value(0) << std::endl;
    EXPECT_EQ(picked, QList<qint64>{current});
    EXPECT_FALSE(picker->popover()->isVisible());
}

TEST(MultirowViewOnScreen, ARealDragNextToItselfMovesNothingAndTwoPlacesOnAsksForTheIndex)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely rows"));
    window.setAutoFillBackground(true);
    // A white ground keeps the buttons easy to tell apart in the saved pictures.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setGeometry(60, 60, 420, 160);
    auto* view = new ZRMultirowView(&window);
    view->setAllowArrangingItems(true);
    view->setGeometry(10, 10, 400, 40);
    MovesRecordingDelegate delegate;
    view->setDelegate(&delegate);
    const QVariantList names = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma"),
        QStringLiteral("Delta"), QStringLiteral("Epsilon")};
    view->setItems(names, [](const QVariant& name) -> QWidget* { return draggableItemButton(name.toString()); });

    // Below: a one-row view with the limit toggle standing for the rest.
    auto* limited = new ZRMultirowView(&window);
    // Ten keywords cannot fit in one row 260 points wide, so the view has to offer its toggle.
    limited->setMaxRows(1);
    limited->setGeometry(10, 70, 260, 40);
    QVariantList many;
    for (int i = 0; i < 10; ++i)
        many.append(QStringLiteral("Keyword %1").arg(i));
    limited->setItems(many, [](const QVariant& name) -> QWidget* {
        auto* button = new ZRSoftButton;
        button->setTitle(name.toString());
        button->setRepresentedObject(name);
        return button;
    });
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    // Brings both layouts up to date, since the drags below aim at item geometry read from the
    // view.
    view->updateLayout();
    limited->updateLayout();
    zr::test::runMainLoopFor(200ms);
    const QString rows = zr::e2e::screenshot(window, QStringLiteral("rows"));
    ASSERT_FALSE(rows.isEmpty());
    // Has to be fatal, because the next lines dereference the button.
    ASSERT_NE(limited->showAllButton(), nullptr);
    EXPECT_TRUE(limited->showAllButton()->isVisible());
    EXPECT_TRUE(limited->showAllButton()->title().startsWith(QLatin1String("Show ")))
        << limited->showAllButton()->title().toStdString();

    // Looks the item up on each call, so no widget pointer is kept from one drag to the next.
    const auto item = [&](int index) { return view->itemSubviews().at(index).data(); };
    // Beta onto the left half of its right neighbour: it would land where it is.
    const QRect gamma = item(2)->geometry();
    // Three pixels inside Gamma's left edge means a drop before Gamma. Beta already stands there,
    // so the order would not change.
    const DragWatch beside
        = dragOnScreen(*view, item(1), QPoint(gamma.left() + 3, gamma.center().y()), QStringLiteral("drag-beside"));
    // Without this, a drag that never arrived would pass the two checks for no indicator and no
    // move.
    EXPECT_TRUE(beside.targets.contains(QStringLiteral("Gamma"))) << "the pointer reached Gamma";
    EXPECT_FALSE(beside.shot.isEmpty());
    EXPECT_FALSE(beside.indicatorSeen) << "no indicator where a drop changes nothing";
    EXPECT_TRUE(delegate.moves.isEmpty());

    // Beta after Delta, two places on: the delegate is asked to move it to 3.
    const QRect delta = item(3)->geometry();
    // Three pixels inside Delta's right edge means a drop after Delta. The gap there is number 4
    // while Beta is still in the row; with Beta taken out it becomes 3, giving Alpha, Gamma,
    // Delta, Beta, Epsilon.
    const DragWatch further
        = dragOnScreen(*view, item(1), QPoint(delta.right() - 3, delta.center().y()), QStringLiteral("drag-further"));
    EXPECT_TRUE(further.targets.contains(QStringLiteral("Delta")));
    EXPECT_TRUE(further.indicatorSeen);
    EXPECT_FALSE(further.shot.isEmpty());
    // The list covers both drags, so exactly one entry also confirms that the first asked for
    // nothing.
    ASSERT_EQ(delegate.moves.size(), 1);
    EXPECT_EQ(delegate.moves[0].first, QStringLiteral("Beta"));
    EXPECT_EQ(delegate.moves[0].second, 3);
}

TEST(ToggleViewOnScreen, ABar230PointsWideShowsTwoColumnsOf107AtSixAnd117)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    // Owns the items and hands out plain pointers to them. It is declared before the bar and so
    // outlives it.
    class Items : public ZRToggleViewDelegate {
    public:
        std::optional<qint64> numberOfItemsInToggleView(ZRToggleView*) override { return qint64(items.size()); }
        std::optional<QObject*> toggleViewItemAtIndex(ZRToggleView*, qint64 index) override
        {
            // There is no range check here; the bar must ask only for indexes below the count
            // given above.
            return items[size_t(index)].get();
        }
        std::vector<std::unique_ptr<QObject>> items;
    } delegate;
    for (const char* name : {"physics", "biology", "review"}) {
        delegate.items.push_back(std::make_unique<QObject>());
        delegate.items.back()->setProperty("name", QString::fromLatin1(name));
    }
    ZRToggleView bar;
    bar.setWindowTitle(QStringLiteral("Tomely toggles"));
    bar.resize(230, 80);
    bar.setDelegate(&delegate);
    // Has to come before the buttons are read, as they are built from the delegate's items.
    bar.reloadData();
    // The delegate supplies three items; the other two buttons are the bar's own.
    ASSERT_EQ(bar.toggleButtons().size(), 5);
    // X windows of their own, so the server knows where each button is.
    for (QWidget* button : bar.toggleButtons())
        button->setAttribute(Qt::WA_NativeWindow);
    ASSERT_TRUE(zr::e2e::showAndActivate(bar));
    zr::test::runMainLoopFor(200ms);
    zr::e2e::screenshot(bar, QStringLiteral("toggle-bar"));

    // Positions are relative to the bar's own window, so they do not depend on where the window
    // manager puts it.
    const QList<QRect> seen = xChildGeometries(bar.winId());
    // Across, 6 + 107 + 4 + 107 + 6 makes the full 230, which puts the second column at 117. Down,
    // rows of 20 with gaps of 4 start at 6, 30 and 54, and the fifth button stands alone in the
    // last row.
    const QList<QRect> expected = {{6, 6, 107, 20}, {117, 6, 107, 20}, {6, 30, 107, 20}, {117, 30, 107, 20}, {6, 54, 107, 20}};
    for (const QRect& frame : expected)
        EXPECT_TRUE(seen.contains(frame)) << "no button at " << frame.x() << "," << frame.y() << " " << frame.width()
                                          << "x" << frame.height() << " among " << seen.size();
    // Together with the loop above, this rules out any further child window beside the five
    // expected.
    EXPECT_EQ(seen.size(), 5);
    // The last row ends at 54 + 20 = 74, and the margin of 6 below it makes 80.
    EXPECT_EQ(bar.preferredHeight(), 80);
}
