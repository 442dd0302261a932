/*
 * Tests the toggle bar against a delegate that supplies items and selection and logs what the bar
 * tells it. Tests fill the bar with reloadData, then click its buttons or change its width and
 * compare geometry, titles and logged events. With the default settings button 0 is reset, button
 * 1 is favourites and item n is button n + 2. Deferred and animated layouts finish only while
 * events are processed, so the tests that need them run the event loop.
 */
#include "ZRFoundation/controls/bars/ZRToggleView.h"

#include "ZRFoundation/controls/buttons/ZRSoftButton.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "tests/support/TestSupport.h"

#include <QPropertyAnimation>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An item is a plain QObject whose dynamic property "name" becomes the button's title. The caller
// owns it; the delegate and the bar see only the raw pointer.
std::unique_ptr<QObject> namedToggleItem(const QString& name)
{
    auto item = std::make_unique<QObject>();
    item->setProperty("name", name);
    return item;
}

// Lists its items and records what the bar tells it.
class ListToggleDelegate : public ZRToggleViewDelegate {
public:
    std::optional<qint64> numberOfItemsInToggleView(ZRToggleView*) override { return qint64(items.size()); }
    // The index is not checked, so the bar must ask only for indexes below the count given above.
    std::optional<QObject*> toggleViewItemAtIndex(ZRToggleView*, qint64 index) override { return items[size_t(index)]; }
    std::optional<int> toggleViewItemStateAtIndex(ZRToggleView*, qint64 index) override
    {
        // An empty optional means that the delegate gives no answer, which is not the same as
        // answering 0 for off.
        if (!answersState)
            return std::nullopt;
        ++stateQuestions;
        return selected.contains(index) ? 1 : 0;
    }
    bool answersItemIsSelected() const override { return true; }
    bool toggleViewItemIsSelectedAtIndex(ZRToggleView*, qint64 index) override { return selected.contains(index); }
    bool toggleViewDidChangePreferredHeight(ZRToggleView*, double height) override
    {
        // Every report is appended, so a height told twice would show up as a second entry.
        heights.append(height);
        return true;
    }
    bool toggleViewDidSelectReset(ZRToggleView*) override
    {
        events << zr::test::u("reset");
        selected.clear();
        return true;
    }
    bool toggleViewDidSelectItem(ZRToggleView*, qint64 index, bool on) override
    {
        events << QStringLiteral("select %1 %2").arg(index).arg(on);
        // A refused index is still logged but never becomes selected. The next question about its
        // state then gets 0, which is how the tests make the delegate disagree with a click.
        if (on && !refused.contains(index))
            selected.append(index);
        // Selecting appends without looking for duplicates, so removing must take out every copy
        // of the index.
        if (!on)
            selected.removeAll(index);
        return true;
    }
    bool toggleViewDidDeleteItem(ZRToggleView*, qint64 index) override
    {
        events << QStringLiteral("delete %1").arg(index);
        return true;
    }
    bool toggleViewDidAddItem(ZRToggleView*, const QString& name) override
    {
        events << QStringLiteral("add %1").arg(name);
        return true;
    }

    // Not owned. An item must leave this list before it is destroyed, or the next reload would
    // hand the bar a dangling pointer.
    std::vector<QObject*> items;
    QList<qint64> selected;
    QList<qint64> refused;
    bool answersState = true;
    int stateQuestions = 0;
    QList<double> heights;
    QStringList events;
};

// Members are destroyed in reverse order, so the view goes first, while the delegate and the items
// it points to are still alive. Keep the view last.
struct ToggleFixture {
    std::vector<std::unique_ptr<QObject>> owned;
    ListToggleDelegate delegate;
    ZRToggleView view;

    explicit ToggleFixture(int count, int width = 230)
    {
        for (int i = 0; i < count; ++i) {
            owned.push_back(namedToggleItem(QStringLiteral("k%1").arg(i)));
            delegate.items.push_back(owned.back().get());
        }
        // The width is set before the first reload, because the number of columns follows from it.
        // The view stays hidden unless a test shows it.
        view.resize(width, 200);
        view.setDelegate(&delegate);
    }
};

} // namespace

TEST(ToggleView, LaysButtonsOutInEqualCellsSharingTheSpareWidth)
{
    ToggleFixture bar(3); // reset, favourites and three items
    bar.view.reloadData();
    ASSERT_EQ(bar.view.toggleButtons().size(), 5);
    EXPECT_EQ(bar.view.columns(), 2);
    EXPECT_EQ(bar.view.rows(), 3);
    EXPECT_EQ(bar.view.preferredHeight(), 80);
    EXPECT_EQ(bar.delegate.heights, QList<double>{80});
    // Of the 230 points 6 go to each side margin and 4 to the gap between columns, so a cell is
    // (230 - 12 - 4) / 2 = 107 wide and the second column starts at 6 + 107 + 4 = 117. Rows are 24
    // apart: 20 for the button and 4 for the gap. Five buttons in two columns make three rows,
    // hence the height 3 * 24 + 8 = 80.
    const QList<QRect> frames = {{6, 6, 107, 20}, {117, 6, 107, 20}, {6, 30, 107, 20}, {117, 30, 107, 20}, {6, 54, 107, 20}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bar.view.toggleButtons()[i]->geometry(), frames[i]) << "button " << i;
        EXPECT_EQ(bar.view.toggleButtons()[i]->parentWidget(), &bar.view);
    }
    EXPECT_EQ(bar.view.toggleButtons()[2]->title(), zr::test::u("k0")) << "the third button is item 0";
    EXPECT_EQ(bar.view.indexForButton(bar.view.toggleButtons()[2]), 0);

    bar.view.reloadData();
    EXPECT_EQ(bar.delegate.heights, QList<double>{80}) << "told only of a change";
}

TEST(ToggleView, ABarNarrowerThanOneCellLaysOutOneColumn)
{
    ToggleFixture bar(1, 60);
    bar.view.reloadData();
    EXPECT_EQ(bar.view.columns(), 1);
    EXPECT_EQ(bar.view.rows(), 3);
    EXPECT_EQ(bar.view.preferredHeight(), 3 * 24 + 8);
    // The single column takes all the width between the margins, 60 - 12 = 48, and the second row
    // starts at 6 + 24 = 30.
    EXPECT_EQ(bar.view.toggleButtons()[1]->geometry(), QRect(6, 30, 48, 20));
}

TEST(ToggleView, ReloadKeepsOneButtonPerLiveItemAndDropsTheButtonsOfGoneItems)
{
    ToggleFixture bar(3);
    bar.view.reloadData();
    ZRSoftButton* first = bar.view.cachedButtonForItem(bar.delegate.items[0]);
    ZRSoftButton* last = bar.view.cachedButtonForItem(bar.delegate.items[2]);
    ASSERT_NE(first, nullptr);
    bar.view.reloadData();
    EXPECT_EQ(bar.view.cachedButtonForItem(bar.delegate.items[0]), first);

    // The QPointer turns null once the button is destroyed, so the deletion can be checked without
    // touching a dead object.
    QPointer<ZRSoftButton> gone = last;
    // The item only leaves the delegate's list; the fixture still owns it, so its address stays
    // valid for the cache lookup below.
    bar.delegate.items.pop_back();
    bar.view.reloadData();
    EXPECT_EQ(bar.view.toggleButtons().size(), 4);
    EXPECT_EQ(bar.view.cachedButtonForItem(bar.owned[2].get()), nullptr);
    // A button dropped through deleteLater is destroyed only when this event is delivered, and no
    // event loop runs here to deliver it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // An item destroyed behind the bar's back leaves the cache too.
    QPointer<ZRSoftButton> second = bar.view.cachedButtonForItem(bar.delegate.items[1]);
    // The pointer is removed before the object is destroyed, so the reload never asks about a dead
    // item and only the cache is left to notice the loss.
    bar.delegate.items.pop_back();
    bar.owned[1].reset();
    bar.view.reloadData();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

TEST(ToggleView, AReusedButtonFollowsItsItemsNameAndClicksActForTheCurrentMode)
{
    ToggleFixture bar(2);
    bar.view.showEditButton = true;
    bar.view.reloadData();
    ZRSoftButton* button = bar.view.cachedButtonForItem(bar.delegate.items[1]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->title(), zr::test::u("k1"));

    // The button shows the new name only after a reload, and it must be the same button with its
    // title and accessible name updated, not a new one.
    bar.delegate.items[1]->setProperty("name", zr::test::u("renamed"));
    bar.view.reloadData();
    EXPECT_EQ(bar.view.cachedButtonForItem(bar.delegate.items[1]), button);
    EXPECT_EQ(button->title(), zr::test::u("renamed"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), zr::test::u("renamed"));

    // Out of editing a click selects, in editing it deletes, and out again
    // it selects: the same button's action follows each reload.
    button->click();
    bar.view.editButton()->click();
    ASSERT_TRUE(bar.view.isEditing());
    EXPECT_EQ(button->imageName(), zr::test::u("toggle_reset")) << "the delete mark";
    button->click();
    bar.view.editButton()->click();
    ASSERT_FALSE(bar.view.isEditing());
    EXPECT_TRUE(button->imageName().isEmpty());
    button->click();
    // The delete is only logged and leaves item 1 in the delegate's selection. The last click
    // therefore turns it off, which gives "select 1 0" instead of a second "select 1 1".
    EXPECT_EQ(bar.delegate.events,
        (QStringList{zr::test::u("select 1 1"), zr::test::u("delete 1"), zr::test::u("select 1 0")}));
}

TEST(ToggleView, DeferredLayoutsCoalesceIntoOne)
{
    ToggleFixture bar(2);
    bar.view.reloadData();
    bar.view.resize(460, 200);
    // With 50-point cells and 4-point gaps, eight cells need 428 of the 448 points between the
    // margins; nine would need 482.
    bar.view.toggleWidth = 50;
    for (int i = 0; i < 5; ++i)
        bar.view.setNeedsLayout();
    EXPECT_EQ(bar.view.columns(), 2) << "nothing laid out before the event loop runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.view.columns(), 8);
    // Four buttons take two rows at first (56 points) and one row after the new layout (32
    // points), so the delegate hears of one height for each.
    EXPECT_EQ(bar.delegate.heights.size(), 2);
}

TEST(ToggleView, WidthChangeRelaysOutOnlyWhileAutoresizing)
{
    ToggleFixture bar(2);
    bar.view.show(); // a hidden widget hears of no resize
    bar.view.reloadData();
    bar.view.resize(460, 200);
    // The bar is wide enough for more columns now, but without autoresizes the grid stays as the
    // reload made it.
    EXPECT_EQ(bar.view.columns(), 2);
    bar.view.autoresizes = true;
    bar.view.resize(340, 200);
    EXPECT_EQ(bar.view.columns(), 3);
}

TEST(ToggleView, ClicksSelectItemsTheDelegatesStateWinsAndTheResetButtonFollows)
{
    ToggleFixture bar(2);
    bar.view.reloadData();
    ZRSoftButton* reset = bar.view.toggleButtons()[0];
    EXPECT_EQ(reset->title(), zr::test::u("All"));
    // Button 3 is item 1, after reset, favourites and item 0.
    ZRSoftButton* item1 = bar.view.toggleButtons()[3];
    EXPECT_TRUE(item1->isCheckable());
    item1->click();
    EXPECT_EQ(bar.delegate.events, QStringList{zr::test::u("select 1 1")});
    EXPECT_TRUE(item1->isChecked());
    // The title changes right after the click, without a reload: "All" stands for an empty
    // selection, "Reset" for one that can be cleared.
    EXPECT_EQ(reset->title(), zr::test::u("Reset"));

    // The delegate refuses the selection of item 0: its answer wins.
    bar.delegate.refused.append(0);
    ZRSoftButton* item0 = bar.view.toggleButtons()[2];
    // The event reports the item as switched on, yet the button ends up off, so the bar takes the
    // final state from the delegate after telling it of the click.
    item0->click();
    EXPECT_EQ(bar.delegate.events.last(), zr::test::u("select 0 1"));
    EXPECT_FALSE(item0->isChecked());

    reset->click();
    EXPECT_EQ(bar.delegate.events.last(), zr::test::u("reset"));
    bar.view.reloadData();
    EXPECT_FALSE(item1->isChecked());
    EXPECT_EQ(reset->title(), zr::test::u("All"));

    // With nothing selected and no "All" to offer, the first button serves as a mere heading and
    // cannot be clicked.
    bar.view.showAllButton = false;
    bar.view.reloadData();
    EXPECT_EQ(reset->title(), zr::test::u("Keywords"));
    EXPECT_FALSE(reset->isEnabled());
}

// Alt held while clicking an item resets the selection first: the item is
// then the only one selected.
TEST(ToggleView, AnOptionClickResetsBeforeSelecting)
{
    ToggleFixture bar(2);
    bar.view.show();
    // A widget has no window handle until its native window exists, which show() brings about; the
    // key events below need that window.
    QWindow* window = bar.view.windowHandle();
    ASSERT_NE(window, nullptr);
    const struct {
        bool alt;
        QStringList events;
        QList<qint64> selected;
    } cases[] = {
        {false, {zr::test::u("select 1 1")}, {0, 1}},
        {true, {zr::test::u("reset"), zr::test::u("select 1 1")}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alt ? "with Alt" : "plain");
        // Item 0 starts out selected, so the outcomes differ: a plain click adds item 1 and gives
        // {0, 1}, while Alt clears item 0 first and leaves {1}.
        bar.delegate.selected = {0};
        // The reload puts the buttons back in step with the selection just set, since the round
        // before left item 1 checked. The log is cleared afterwards so that it holds only the
        // click's events.
        bar.view.reloadData();
        bar.delegate.events.clear();
        ZRSoftButton* item1 = bar.view.toggleButtons()[3];
        ASSERT_FALSE(item1->isChecked());
        // The key goes through the window system, which is where the bar
        // reads the modifiers from at the click.
        if (c.alt)
            QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
        // Makes sure that the key state has arrived before the click; otherwise a failure below
        // could not be told from a lost key press.
        ASSERT_EQ(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier), c.alt);
        item1->click();
        // A modifier left down would leak into later tests, so it is released before the checks.
        if (c.alt)
            QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
        EXPECT_EQ(bar.delegate.events, c.events);
        EXPECT_EQ(bar.delegate.selected, c.selected);
        EXPECT_TRUE(item1->isChecked());
    }
    EXPECT_FALSE(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
}

// With animation, buttons already placed glide to their new cells and end
// where a bar without animation puts them at once; new buttons jump there.
TEST(ToggleView, AnAnimatedRelayoutEndsInTheSameGrid)
{
    ToggleFixture animated(3);
    // This bar does not animate and serves as the reference: its geometry right after a layout is
    // where the animated one has to end.
    ToggleFixture still(3);
    animated.view.animates = true;
    animated.view.reloadData();
    still.view.reloadData();
    const auto frames = [](const ZRToggleView& view) {
        QList<QRect> found;
        for (const ZRSoftButton* button : view.toggleButtons())
            found.append(button->geometry());
        return found;
    };
    EXPECT_EQ(frames(animated.view), frames(still.view)) << "buttons placed the first time do not glide";
    const QList<QRect> before = frames(animated.view);
    for (ToggleFixture* bar : {&animated, &still}) {
        bar->view.resize(460, 200);
        // A hidden widget hears of no resize, so the new layout is asked for directly.
        bar->view.relayout();
    }
    const QList<QRect> after = frames(still.view);
    ASSERT_NE(after, before) << "the wider bar has another grid";
    // No events have been processed since the relayout, so the animation has not advanced and the
    // buttons still stand at their old frames.
    EXPECT_EQ(frames(animated.view), before) << "the glide has only begun";
    // Returns as soon as the frames match. After three seconds it gives up, and the comparison
    // below then shows which frames are wrong.
    zr::test::runMainLoopUntil([&] { return frames(animated.view) == after; }, std::chrono::seconds(3));
    EXPECT_EQ(frames(animated.view), after);
}

// Reloads that come faster than the glide (a filter typed quickly) keep one
// move per button; a button in its place starts none; a new grid mid-glide
// replaces the move and the buttons still end in it.
TEST(ToggleView, ABarGlidingToItsGridStartsNoSecondMovePerButton)
{
    ToggleFixture bar(4);
    bar.view.animates = true;
    bar.view.reloadData();
    // Counts the running geometry animations that are direct children of the bar's buttons. It
    // relies on the bar making each button the parent of its animation; with another parent the
    // count would be 0.
    const auto moves = [&] {
        qsizetype running = 0;
        for (const ZRSoftButton* button : bar.view.toggleButtons()) {
            for (const auto* animation : button->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
                running += animation->propertyName() == "geometry" && animation->state() == QAbstractAnimation::Running;
        }
        return running;
    };
    const qsizetype buttons = bar.view.toggleButtons().size();
    ASSERT_GT(buttons, 1);
    bar.view.relayout();
    EXPECT_EQ(moves(), 0) << "buttons in their places do not move";
    bar.view.resize(460, 200);
    bar.view.relayout();
    // This may be less than the number of buttons, because a button whose frame stays the same
    // needs no move.
    const qsizetype gliding = moves();
    EXPECT_GT(gliding, 0);
    for (int again = 0; again < 5; ++again)
        bar.view.relayout();
    EXPECT_EQ(moves(), gliding) << "each button keeps the one move it has";
    // A bar without animation laid out at the last width supplies the frames that the gliding bar
    // must reach.
    ToggleFixture still(4);
    still.view.reloadData();
    still.view.resize(300, 200);
    still.view.relayout();
    bar.view.resize(300, 200);
    bar.view.relayout();
    // The width changed in the middle of the glide. If old moves kept running beside the new ones,
    // the count could exceed one per button.
    EXPECT_LE(moves(), buttons);
    QList<QRect> wanted;
    for (const ZRSoftButton* button : still.view.toggleButtons())
        wanted.append(button->geometry());
    const auto frames = [&] {
        QList<QRect> found;
        for (const ZRSoftButton* button : bar.view.toggleButtons())
            found.append(button->geometry());
        return found;
    };
    // Both conditions are awaited, because the frames can already match while an animation is
    // still marked as running.
    zr::test::runMainLoopUntil([&] { return frames() == wanted && moves() == 0; }, std::chrono::seconds(3));
    EXPECT_EQ(frames(), wanted);
    EXPECT_EQ(moves(), 0);
}

// A reload that changes the number of items scrolls the enclosing view to
// the bar's bottom, where new items appear; one that changes none leaves it.
TEST(ToggleView, AReloadWithOtherItemsScrollsToTheBottom)
{
    std::vector<std::unique_ptr<QObject>> owned;
    ListToggleDelegate delegate;
    for (int i = 0; i < 12; ++i) {
        owned.push_back(namedToggleItem(QStringLiteral("k%1").arg(i)));
        delegate.items.push_back(owned.back().get());
    }
    QScrollArea area;
    area.resize(260, 100);
    // A plain new is right here: setWidget hands the bar to the scroll area, which deletes it.
    auto* bar = new ZRToggleView;
    bar->resize(230, 400);
    bar->setDelegate(&delegate);
    area.setWidget(bar);
    area.show();
    QScrollBar* scroll = area.verticalScrollBar();
    // The bar is 400 points tall in an area of 100, so there is room to scroll; with a maximum of
    // 0 the checks on the position would pass without proving anything.
    ASSERT_GT(scroll->maximum(), 0);
    bar->reloadData();
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "twelve new items";
    // Moved back to the top, so that a scroll caused by the next reload would be seen.
    scroll->setValue(0);
    bar->reloadData();
    EXPECT_EQ(scroll->value(), 0) << "the same items";
    owned.push_back(namedToggleItem(QStringLiteral("k12")));
    delegate.items.push_back(owned.back().get());
    bar->reloadData();
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "one more item";
    bar->setDelegate(nullptr);
}

// The fixed buttons show pictures drawn in code: a star, a cross in a disc
// and a gear, each its own shape in the bar's grey.
TEST(ToggleView, TheFixedButtonsShowTheirOwnPictures)
{
    QList<QImage> seen;
    for (const char* name : {"toggle_favorites", "toggle_reset", "toggle_settings"}) {
        SCOPED_TRACE(name);
        const QImage image = ZRToggleView::toggleImage(QString::fromLatin1(name));
        ASSERT_FALSE(image.isNull());
        // The size is checked in device independent points, while the loops below count real
        // pixels, so the test holds at any pixel ratio.
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(12, 12));
        // Counts the pixels that are more than half opaque, which leaves out the faint edges of
        // antialiasing.
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        // Something drawn, far from a filled square.
        EXPECT_GT(ink, image.width() * image.height() / 8);
        // At one pixel per point the image has 144 pixels, so between 19 and 107 of them must be
        // inked.
        EXPECT_LT(ink, image.width() * image.height() * 3 / 4);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners stay clear";
        for (const QImage& other : seen)
            EXPECT_NE(image, other) << "each picture its own";
        seen.append(image);
    }
    EXPECT_TRUE(ZRToggleView::toggleImage(zr::test::u("toggle_unknown")).isNull());

    ToggleFixture bar(1);
    // A selected item makes the first button read "Reset" and carry the reset picture; with an
    // empty selection it would read "All".
    bar.delegate.selected = {0};
    bar.view.showSettingsButton = true;
    bar.view.reloadData();
    const QList<ZRSoftButton*> buttons = bar.view.toggleButtons();
    // Reset, favourites, one item and settings, with settings last after the items.
    ASSERT_GE(buttons.size(), 4);
    EXPECT_EQ(buttons[0]->title(), zr::test::u("Reset"));
    EXPECT_EQ(buttons[0]->image(), ZRToggleView::toggleImage(zr::test::u("toggle_reset")));
    EXPECT_EQ(buttons[1]->image(), ZRToggleView::toggleImage(zr::test::u("toggle_favorites")));
    EXPECT_EQ(buttons.last()->image(), ZRToggleView::toggleImage(zr::test::u("toggle_settings")));
}

TEST(ToggleView, ResetAndAllTouchTheFavouritesButtonOnlyWhenItIsInTheBar)
{
    ToggleFixture bar(0);
    bar.view.showFavoritesButton = false;
    bar.view.reloadData();
    ASSERT_EQ(bar.view.toggleButtons().size(), 1);
    // The flag and the bar now disagree: the flag asks for a favourites button, but the list still
    // holds only reset. Both click handlers must go by the buttons that are there, not by the
    // flag.
    bar.view.showFavoritesButton = true; // without a reload the bar has no favourites button
    bar.view.allClicked();
    EXPECT_FALSE(bar.view.toggleButtons()[0]->isChecked());
    bar.view.resetClicked();
    EXPECT_FALSE(bar.view.toggleButtons()[0]->isChecked());

    bar.view.reloadData();
    ZRSoftButton* favourites = bar.view.favoriteButton();
    ASSERT_NE(favourites, nullptr);
    EXPECT_FALSE(favourites->isEnabled()) << "the delegate gives no favourites";
}

TEST(ToggleView, EditingDeletesByClickAndAddsThroughTheField)
{
    ToggleFixture bar(2);
    // The button is a child of the view but lives on the stack. Declared after the fixture, it is
    // destroyed first and detaches itself; the other way round the view would delete it as its
    // child.
    ZRSoftButton add(&bar.view);
    add.setGeometry(10, 100, 80, 20);
    bar.view.setAddButton(&add);
    bar.view.showEditButton = true;
    bar.view.reloadData();
    ASSERT_EQ(bar.view.editButton()->title(), zr::test::u("Edit..."));

    bar.view.editButton()->click();
    EXPECT_TRUE(bar.view.isEditing());
    EXPECT_EQ(bar.view.editButton()->title(), zr::test::u("Done Editing"));
    // While editing, the reset button changes its role: a click on it opens the field for a new
    // name.
    EXPECT_EQ(bar.view.resetButton()->title(), zr::test::u("+ Add Keyword"));
    EXPECT_FALSE(add.isHidden());
    // Button 3 is item 1, and in editing its click is logged as a delete, not as a select.
    bar.view.toggleButtons()[3]->click();
    EXPECT_EQ(bar.delegate.events, QStringList{zr::test::u("delete 1")});

    bar.view.resetButton()->click();
    QLineEdit* field = bar.view.addTextField();
    ASSERT_NE(field, nullptr);
    // The field takes the place of the add button, inset by one point at top and bottom: y 100 + 1
    // and height 20 - 2.
    EXPECT_EQ(field->geometry(), QRect(10, 101, 80, 18));
    bar.view.createNewButton();
    EXPECT_EQ(bar.view.addTextField(), field) << "an empty field stays";
    field->setText(zr::test::u("fresh"));
    // With text in the field the name goes to the delegate and the field is closed; an empty field
    // does neither.
    bar.view.createNewButton();
    EXPECT_EQ(bar.delegate.events.last(), zr::test::u("add fresh"));
    EXPECT_EQ(bar.view.addTextField(), nullptr);

    // The title follows at once, without a reload, and the next click opens the field directly.
    bar.view.setEditButtonActsAsAddButton(true);
    EXPECT_EQ(bar.view.editButton()->title(), zr::test::u("Add"));
    bar.view.editButton()->click();
    EXPECT_NE(bar.view.addTextField(), nullptr);
    // Ending the editing also discards the open field and hides the add button. Nothing was typed,
    // so no name is at stake.
    bar.view.endEditing();
    EXPECT_FALSE(bar.view.isEditing());
    EXPECT_EQ(bar.view.addTextField(), nullptr);
    EXPECT_TRUE(add.isHidden());
}
