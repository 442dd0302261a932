/*
 * Drives a related-objects picker through its pop-over, search field and outline, and checks which
 * candidates it shows, adds and removes. ThingsPicker answers the engine's hooks from an in-memory
 * list and logs the changes asked of it, while the fixture's pick() opens the pop-over with
 * handlers that record what the picker reports back. A candidate holds the numbers of the objects
 * it is related to, so a change alters the data from which its row is next worked out. Tests fill
 * picker.things before pick(), since candidates are listed once per opening. Rows are compared as
 * text: + means related to all objects, ~ to some, - to none.
 */
#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/core/ZRExceptions.h"
#include "tests/controls/pickers/PickerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

// A candidate: a name, the numbers of the objects it is related to, and
// children for the tree pickers.
class Thing : public ZRManagedObject {
public:
    explicit Thing(QString name)
        : label(std::move(name))
    {
    }
    QString label;
    // Holds Edited::number values. Being a set, it is unchanged when a partly related candidate is
    // added again for all objects.
    QSet<int> relatedTo;
    // Reached through allChildrenOfRelatableObject() alone; the flat listing leaves children out.
    QList<std::shared_ptr<Thing>> children;
};

// An object being edited: its number.
class Edited : public ZRManagedObject {
public:
    explicit Edited(int number)
        : number(number)
    {
    }
    int number;
};

std::shared_ptr<Thing> thing(const QString& name, QSet<int> related = {})
{
    auto made = std::make_shared<Thing>(name);
    made->relatedTo = std::move(related);
    return made;
}

// Numbers run from 0 to count - 1, so {0, 1, 2} means related to all of editedObjects(3). Each
// call makes new objects, but the numbers repeat, so relations made in one pick still hold in the
// next.
ZRRelatableObjectList editedObjects(int count)
{
    ZRRelatableObjectList objects;
    for (int number = 0; number < count; ++number)
        objects.append(std::make_shared<Edited>(number));
    return objects;
}

// A picker over a list of things, flat or as a tree, that records what it is
// asked to change.
class ThingsPicker : public ZRRelatedObjectsPicker {
public:
    ThingsPicker()
        : ZRRelatedObjectsPicker(nullptr, layoutName)
    {
        // The result is dropped: the call is made for its effect, before a test reaches for the
        // search field or the outline.
        view();
    }
    QList<std::shared_ptr<Thing>> things;
    bool tree = false;
    bool single = false;
    bool grouping = false;
    bool sorted = true;
    // Counts reads of the top-level list through either hook, flat or tree; asking for one item's
    // children is not counted.
    int listings = 0;
    QStringList made;
    QStringList log;

    static std::shared_ptr<Thing> asThing(const ZRRelatableObject& object) { return std::dynamic_pointer_cast<Thing>(object); }
    // The object must be an Edited, because the result of the cast is dereferenced without a
    // check.
    static int numberOf(const ZRRelatableObject& object) { return std::dynamic_pointer_cast<Edited>(object)->number; }

    ZRRelatableObjectList allRelatableObjects() override
    {
        ++listings;
        return ZRRelatableObjectList(things.begin(), things.end());
    }
    ZRRelatableObjectList allChildrenOfRelatableObject(const ZRRelatableObject& item) override
    {
        // A null item stands for the root of the tree, so the answer is the top-level list and
        // counts as a listing.
        if (!item) {
            ++listings;
            return ZRRelatableObjectList(things.begin(), things.end());
        }
        const auto children = asThing(item)->children;
        return ZRRelatableObjectList(children.begin(), children.end());
    }
    qint64 relatableObjectsHierarchy() override { return tree ? 1 : 0; }
    Comparator relatableObjectComparator() override
    {
        if (!sorted)
            return {};
        return [](const ZRRelatableObject& a, const ZRRelatableObject& b) { return asThing(a)->label < asThing(b)->label; };
    }
    // Filters the rows by substring, ignoring case: "ap" keeps Apex but drops Alpha.
    bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate) override
    {
        return asThing(candidate)->label.contains(userInput(), Qt::CaseInsensitive);
    }
    // Compares the whole title, ignoring case, so "alpha" matches Alpha but not Alphabet. Return
    // uses this to choose between toggling an existing candidate and making a new one.
    bool relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate) override
    {
        return asThing(candidate)->label.compare(userInput(), Qt::CaseInsensitive) == 0;
    }
    // Answers for one pair at a time; the picker combines the answers into all, some or none. With
    // objects 0 to 2, a candidate holding {1} answers no, yes, no and shows as ~.
    bool relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object) override
    {
        return asThing(candidate)->relatedTo.contains(numberOf(object));
    }
    QString titleForRelatableObject(const ZRRelatableObject& candidate) override { return asThing(candidate)->label; }
    // Relates each candidate to all the edited objects, so {0, 2} becomes {0, 1, 2} when three are
    // edited. There is one log entry per candidate, not per object.
    void addRelatedObjects(const ZRRelatableObjectList& candidates) override
    {
        for (const auto& candidate : candidates) {
            log << u("add ") + asThing(candidate)->label;
            for (const auto& object : objects())
                asThing(candidate)->relatedTo.insert(numberOf(object));
        }
    }
    void removeRelatedObjects(const ZRRelatableObjectList& candidates) override
    {
        for (const auto& candidate : candidates) {
            log << u("remove ") + asThing(candidate)->label;
            // Empties the whole set instead of taking out the numbers of objects(), so the row
            // shows - whichever objects are edited.
            asThing(candidate)->relatedTo.clear();
        }
    }
    ZRRelatableObjectList makeNewRelatableObjectsFromUserInput() override
    {
        made << userInput();
        auto fresh = thing(userInput());
        // The new thing joins the list as well as being returned, so a later listing finds it. It
        // starts out related to nothing; relating it is left to addRelatedObjects(), which is why
        // the log shows "add" after a candidate is made.
        things.append(fresh);
        return {fresh};
    }
    bool allowMultipleSelection() override { return !single; }
    bool shouldGroupRelatableObjects() override { return grouping; }
};

// A subclass that answers nothing.
class BarePicker : public ZRRelatedObjectsPicker {
    Q_OBJECT
public:
    // Q_OBJECT gives the class a meta-object of its own whose className() is BarePicker; without
    // it the inherited one would report the base class. The test of missing hooks expects this
    // name in the exception's reason.
    BarePicker()
        : ZRRelatedObjectsPicker(nullptr, layoutName)
    {
    }
};

class RelatedObjectsPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        anchor.resize(200, 30);
        anchor.show();
    }
    // The handlers write to picks and completions, which are declared after picker and so
    // destroyed before it. Closing here lets a pending completion run while both still exist.
    void TearDown() override { picker.closePopover(); }

    void pick(const ZRRelatableObjectList& objects, unsigned position = ZRPopoverBelow)
    {
        picker.pickObjectsRelatedToObjects(objects, &anchor, position, u("Things:"),
            [this](const ZRRelatableObjectList& edited, const ZRRelatableObjectList& changed, bool removed) {
                QStringList names;
                for (const auto& candidate : changed)
                    names << ThingsPicker::asThing(candidate)->label;
                // Gives entries such as "added Alpha of 3", where the last number is how many
                // edited objects were handed to the handler.
                picks << QStringLiteral("%1 %2 of %3").arg(removed ? u("removed") : u("added"), names.join(u(",")))
                                .arg(edited.size());
            },
            [this] { ++completions; });
    }
    // Replaces the whole text instead of appending to it: typing "a" and then "al" leaves "al".
    void type(const QString& text) { picker.searchField()->setText(text); }
    // Sends the press straight to the given widget, so it arrives even if that widget has no
    // focus. Space also carries its text, as a real key press would.
    void key(QWidget* widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? u(" ") : QString());
        QApplication::sendEvent(widget, &press);
    }
    QStringList rows() { return zr::test::pickers::shownRows(picker); }
    QModelIndex rowNamed(const QString& name) { return zr::test::pickers::rowTitled(picker, name); }
    // Selects the row first, because the toggle acts on the outline's selection. A failed ASSERT
    // here leaves this helper only, and the calling test goes on.
    void click(const QString& name)
    {
        const QModelIndex index = rowNamed(name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        zr::outline::selectItem(*picker.outlineView(), index);
        picker.toggleRelatedObject(picker.outlineView());
    }

    // Declared before picker, so the anchor outlives the picker that was opened against it.
    QWidget anchor;
    ThingsPicker picker;
    QStringList picks;
    int completions = 0;
};

TEST_F(RelatedObjectsPicker, RowsShowWhetherACandidateIsRelatedToAllSomeOrNoneOfTheObjects)
{
    // The things are listed out of alphabetical order, so the expected rows also show that the
    // comparator is applied.
    picker.things = {thing(u("Gamma"), {0, 1, 2}), thing(u("Alpha"), {1}), thing(u("Beta"))};
    pick(editedObjects(3));
    ASSERT_TRUE(picker.isShowing());
    EXPECT_EQ(rows(), (QStringList{u("~Alpha"), u("-Beta"), u("+Gamma")}));
    const QModelIndex alpha = rowNamed(u("Alpha"));
    // The partly related row is drawn in the accent colour, and the one related to nothing in dark
    // grey.
    EXPECT_EQ(alpha.data(Qt::ForegroundRole).value<QColor>(), zr::accentedHighlightColor());
    EXPECT_EQ(rowNamed(u("Beta")).data(Qt::ForegroundRole).value<QColor>(), zr::darkGrayTextColor());
}

// "Related to all" holds trivially when there are no objects, so each row starts at + and a click
// takes the removing branch. The handler still runs, with an empty list of edited objects.
TEST_F(RelatedObjectsPicker, WithNoObjectsEveryCandidateIsOnAndAClickRemovesIt)
{
    picker.things = {thing(u("Alpha")), thing(u("Beta"))};
    pick({});
    EXPECT_EQ(rows(), (QStringList{u("+Alpha"), u("+Beta")}));
    click(u("Beta"));
    EXPECT_EQ(picker.log, QStringList{u("remove Beta")});
    EXPECT_EQ(picks, QStringList{u("removed Beta of 0")});
}

TEST_F(RelatedObjectsPicker, AClickAddsForAllObjectsUnlessTheCandidateIsRelatedToAll)
{
    struct Case {
        QSet<int> relatedBefore;
        QString expectedLog;
        QString expectedRow;
        QString expectedPick;
    };
    // The first case is the telling one: {0, 2} out of three objects is only partly related, and a
    // click completes the relation instead of removing it.
    const QList<Case> cases{
        {{0, 2}, u("add Alpha"), u("+Alpha"), u("added Alpha of 3")},
        {{}, u("add Alpha"), u("+Alpha"), u("added Alpha of 3")},
        {{0, 1, 2}, u("remove Alpha"), u("-Alpha"), u("removed Alpha of 3")},
    };
    for (const Case& c : cases) {
        // Replaced while the pop-over is closed, so that the next pick() lists the new candidate.
        picker.things = {thing(u("Alpha"), c.relatedBefore)};
        picker.log.clear();
        picks.clear();
        pick(editedObjects(3));
        click(u("Alpha"));
        EXPECT_EQ(picker.log, QStringList{c.expectedLog});
        EXPECT_EQ(rows(), QStringList{c.expectedRow});
        EXPECT_EQ(picks, QStringList{c.expectedPick});
        EXPECT_TRUE(picker.isShowing()) << "a multiple-choice picker stays open";
        picker.closePopover();
    }
}

// Return treats a partial relation the other way round from a click: {1} out of three objects is
// removed here, where a click would add it. Alphabet also contains the typed text, but it is not
// an exact match and must be left alone.
TEST_F(RelatedObjectsPicker, ReturnPicksTheExactMatchAndRemovesItWhenItIsRelatedToAnyObject)
{
    struct Case {
        QSet<int> relatedBefore;
        QString expectedLog;
    };
    for (const Case& c : QList<Case>{{{1}, u("remove Alpha")}, {{}, u("add Alpha")}, {{0, 1, 2}, u("remove Alpha")}}) {
        picker.things = {thing(u("Alphabet")), thing(u("Alpha"), c.relatedBefore)};
        picker.log.clear();
        // Single choice is set so that staying open can be credited to the exact match, not to
        // multiple selection.
        picker.single = true;
        pick(editedObjects(3));
        type(u("alpha"));
        picker.makeAndAddNewRelatedObjects(picker.searchField());
        EXPECT_EQ(picker.log, QStringList{c.expectedLog});
        EXPECT_TRUE(picker.made.isEmpty());
        EXPECT_TRUE(picker.isShowing()) << "Return on an exact match never closes the pop-over";
        picker.closePopover();
    }
}

// "Alp" is part of Alpha but not its whole title, so a new candidate is made. Clearing the field
// lifts the filter, which brings Alpha back into the rows; Alp sorts before it as its prefix.
TEST_F(RelatedObjectsPicker, ReturnWithoutAnExactMatchMakesNewCandidatesClearsTheFieldAndAddsThem)
{
    picker.things = {thing(u("Alpha"))};
    pick(editedObjects(2));
    type(u("Alp"));
    picker.makeAndAddNewRelatedObjects(picker.searchField());
    EXPECT_EQ(picker.made, QStringList{u("Alp")});
    EXPECT_EQ(picker.log, QStringList{u("add Alp")});
    EXPECT_EQ(picks, QStringList{u("added Alp of 2")});
    EXPECT_EQ(picker.searchField()->text(), QString());
    EXPECT_EQ(picker.userInput(), QString());
    EXPECT_EQ(rows(), (QStringList{u("+Alp"), u("-Alpha")}));
    EXPECT_TRUE(picker.isShowing());
}

TEST_F(RelatedObjectsPicker, ASingleChoicePickerClosesAfterAClickAdditionOrAMadeCandidate)
{
    picker.single = true;
    picker.things = {thing(u("Alpha")), thing(u("Beta"))};
    pick(editedObjects(1));
    click(u("Alpha"));
    EXPECT_FALSE(picker.isShowing());
    EXPECT_EQ(completions, 1);

    // The same picker is opened again, so the completion count goes on from 1 and shows that each
    // opening completes once.
    pick(editedObjects(1));
    type(u("Delta"));
    picker.makeAndAddNewRelatedObjects(picker.searchField());
    EXPECT_FALSE(picker.isShowing());
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(picker.made, QStringList{u("Delta")});
}

// Both entry points are tried, the one that takes a sender and the one that reads the input
// directly; neither may add, make or report anything.
TEST_F(RelatedObjectsPicker, EmptyInputDoesNothingOnReturn)
{
    picker.things = {thing(u("Alpha"))};
    pick(editedObjects(1));
    picker.makeAndAddNewRelatedObjects(picker.searchField());
    picker.makeAndAddNewRelatedObjectsFromUserInput();
    EXPECT_TRUE(picker.log.isEmpty());
    EXPECT_TRUE(picker.made.isEmpty());
    EXPECT_TRUE(picks.isEmpty());
}

TEST_F(RelatedObjectsPicker, ATreeIsCollapsedWithoutInputExpandedWithItAndReturnLooksOnlyAtTheTopLevel)
{
    auto lab = thing(u("Lab"));
    lab->children = {thing(u("Zoology")), thing(u("Biology"))};
    picker.tree = true;
    picker.things = {thing(u("Reading")), lab};
    pick(editedObjects(1));
    EXPECT_EQ(rows(), (QStringList{u("-Lab [closed]"), u("-Reading")}));
    // Lab and Biology contain a "b", Zoology and Reading do not, so one branch is left and it is
    // shown open.
    type(u("b"));
    EXPECT_EQ(rows(), (QStringList{u("-Lab [open]"), u("  -Biology")}));
    // Biology matches exactly but is no top-level candidate.
    type(u("biology"));
    picker.makeAndAddNewRelatedObjects(picker.searchField());
    EXPECT_EQ(picker.made, QStringList{u("biology")});
}

TEST_F(RelatedObjectsPicker, GroupedPickersListRelatedCandidatesFirstEvenWhenTheyDoNotMatch)
{
    picker.grouping = true;
    picker.things = {thing(u("Alpha")), thing(u("Beta"), {0}), thing(u("Apex"))};
    pick(editedObjects(1));
    // Beta is related and comes first although Alpha sorts before it; the unrelated candidates
    // follow in sorted order.
    EXPECT_EQ(rows(), (QStringList{u("+Beta"), u("-Alpha"), u("-Apex")}));
    type(u("ap"));
    // "ap" matches neither Beta nor Alpha. Beta stays because it is related, while Alpha is
    // filtered out.
    EXPECT_EQ(rows(), (QStringList{u("+Beta"), u("-Apex")}));
    click(u("Apex"));
    // Beta stands before Apex in picker.things; sorting by title would have put Apex first.
    EXPECT_EQ(rows(), (QStringList{u("+Beta"), u("+Apex")})) << "the related list keeps the candidates' own order";
}

TEST_F(RelatedObjectsPicker, CandidatesAreListedOncePerPickWhateverIsTyped)
{
    picker.things = {thing(u("Alpha")), thing(u("Beta"))};
    pick(editedObjects(1));
    rows();
    // The rows are read after each change, so a listing put off until the rows are needed would be
    // counted too.
    for (const QString& text : {u("a"), u("al"), u("alp"), u("")})
        type(text), rows();
    EXPECT_EQ(picker.listings, 1);
    picker.closePopover();
    pick(editedObjects(1));
    rows();
    EXPECT_EQ(picker.listings, 2);
}

// The first Escape must leave the pop-over open, so the filtered rows return before the second one
// closes it and runs the completion.
TEST_F(RelatedObjectsPicker, EscapeClearsTheTextFirstAndClosesThePopoverSecond)
{
    picker.things = {thing(u("Alpha")), thing(u("Beta"))};
    pick(editedObjects(1));
    type(u("alp"));
    ASSERT_EQ(rows(), QStringList{u("-Alpha")});
    key(picker.searchField(), Qt::Key_Escape);
    EXPECT_EQ(picker.searchField()->text(), QString());
    EXPECT_EQ(rows(), (QStringList{u("-Alpha"), u("-Beta")}));
    EXPECT_TRUE(picker.isShowing());
    key(picker.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(picker.isShowing());
    EXPECT_EQ(completions, 1);
}

TEST_F(RelatedObjectsPicker, ClosingRunsTheCompletionOnceClearsTheHandlersAndKeepsTheTypedText)
{
    picker.things = {thing(u("Alpha")), thing(u("Beta"))};
    pick(editedObjects(1));
    type(u("bet"));
    picker.closePopover();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(picker.pickHandler());
    EXPECT_FALSE(picker.completionHandler());
    // The second close finds no handler left, so the count stays at 1.
    picker.closePopover();
    EXPECT_EQ(completions, 1);

    pick(editedObjects(1));
    // The kept text still filters when the picker opens again, so Alpha is missing from the rows.
    EXPECT_EQ(picker.searchField()->text(), u("bet"));
    EXPECT_EQ(rows(), QStringList{u("-Beta")});
}

// Nothing opens, so nothing completes: the handlers stay set and the count stays 0. The title has
// been set all the same, so it is applied whether or not the pop-over appears.
TEST_F(RelatedObjectsPicker, PositionCodesOutsideOneToEightShowNothingAndKeepTheHandlers)
{
    picker.things = {thing(u("Alpha"))};
    for (unsigned position : {0u, 9u, 100u}) {
        pick(editedObjects(1), position);
        EXPECT_FALSE(picker.isShowing()) << position;
        EXPECT_TRUE(picker.pickHandler()) << position;
        EXPECT_TRUE(picker.completionHandler()) << position;
    }
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(picker.titleTextField()->text(), u("Things:"));
}

TEST_F(RelatedObjectsPicker, TheAddButtonFollowsTheValidationOfEachChange)
{
    picker.things = {thing(u("Alpha"))};
    pick(editedObjects(1));
    type(u(""));
    EXPECT_FALSE(picker.searchField()->isAddActionEnabled());
    type(u("Gamma"));
    EXPECT_TRUE(picker.searchField()->isAddActionEnabled());
    // Triggering the action makes the candidate and empties the field, and that change of text
    // disables the button again.
    picker.searchField()->addAction()->trigger();
    EXPECT_EQ(picker.made, QStringList{u("Gamma")});
    EXPECT_FALSE(picker.searchField()->isAddActionEnabled()) << "the field is empty again";
}

TEST_F(RelatedObjectsPicker, TheKeyboardReachesEveryRowFromTheSearchField)
{
    picker.things = {thing(u("Alpha")), thing(u("Beta")), thing(u("Gamma"))};
    // A widget gets keyboard focus only in an active window, and activation arrives through the
    // event loop, hence the wait of up to five seconds below.
    anchor.activateWindow();
    pick(editedObjects(1));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return picker.searchField()->hasFocus(); }, std::chrono::seconds(5)));
    // Down in the field already lands on Alpha, which is why one more press in the outline reaches
    // Beta.
    key(picker.searchField(), Qt::Key_Down);
    key(picker.outlineView(), Qt::Key_Down);
    EXPECT_EQ(zr::outline::selectedItem(*picker.outlineView()).data().toString(), u("Beta"));
    key(picker.outlineView(), Qt::Key_Space);
    EXPECT_EQ(picker.log, QStringList{u("add Beta")});
    EXPECT_EQ(rows(), (QStringList{u("-Alpha"), u("+Beta"), u("-Gamma")}));
}

TEST_F(RelatedObjectsPicker, RowsReportTheirCheckStateToScreenReaders)
{
    picker.things = {thing(u("Alpha"), {0}), thing(u("Beta"), {0, 1}), thing(u("Gamma"))};
    pick(editedObjects(2));
    rows();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(picker.outlineView());
    ASSERT_TRUE(tree);
    QStringList states;
    for (int child = 0; child < tree->childCount(); ++child) {
        QAccessibleInterface* cell = tree->child(child);
        // The tree's children include header cells as well as rows, so only tree items are
        // collected.
        if (!cell || cell->role() != QAccessible::TreeItem)
            continue;
        const QAccessible::State state = cell->state();
        // Mixed is tested before checked, so a partly related row is reported as mixed whatever
        // its checked flag says.
        states << cell->text(QAccessible::Name) + u(state.checkStateMixed ? ":mixed" : state.checked ? ":checked" : ":unchecked");
    }
    EXPECT_EQ(states, (QStringList{u("Alpha:mixed"), u("Beta:checked"), u("Gamma:unchecked")}));
    // The tree view announces its focused row by its visual row plus one (the
    // header's place): that child is the row.
    zr::outline::selectItem(*picker.outlineView(), rowNamed(u("Beta")));
    // Beta is at visual row 1, and adding one for the header gives child 2.
    QAccessibleInterface* focused = tree->child(1 + 1);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(QAccessible::Name), u("Beta"));
    EXPECT_TRUE(focused->state().selected);
    EXPECT_EQ(tree->indexOfChild(focused), 2);
}

// Does without the fixture, whose picker would be built before the test body runs; here
// accessibility is switched on first.
TEST(RelatedObjectsPickerAccessibility, AnOutlineMadeWhileAccessibilityIsOnReportsTheSameStates)
{
    QAccessible::setActive(true);
    ThingsPicker picker;
    picker.things = {thing(u("Alpha"), {0}), thing(u("Beta"), {0, 1})};
    QWidget anchor;
    anchor.show();
    // Both handlers are left empty, so the picker must open and close without them.
    picker.pickObjectsRelatedToObjects(editedObjects(2), &anchor, ZRPopoverBelow, u("Things:"), {}, {});
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(picker.outlineView());
    ASSERT_TRUE(tree);
    // One header and two rows.
    ASSERT_EQ(tree->childCount(), 3);
    EXPECT_TRUE(tree->child(1)->state().checkStateMixed);
    EXPECT_FALSE(tree->child(2)->state().checkStateMixed);
    EXPECT_TRUE(tree->child(2)->state().checked);
    picker.closePopover();
    QAccessible::setActive(false);
}

TEST_F(RelatedObjectsPicker, AMissingHookNamesTheClassAndTheHook)
{
    BarePicker bare;
    try {
        bare.allRelatableObjects();
        FAIL() << "no exception";
    } catch (const ZRAbstractMethodException& exception) {
        EXPECT_EQ(exception.reason(), u("BarePicker must implement allRelatableObjects"));
    }
    // Null arguments will do, because the hook is expected to throw before it uses them.
    EXPECT_THROW(bare.relatableObjectIsRelatedToObject(nullptr, nullptr), ZRAbstractMethodException);
    EXPECT_THROW(bare.validateDrop(*std::make_unique<ZROutlineViewDrop>(&bare.pasteboardHandler())), ZRAbstractMethodException);
    EXPECT_FALSE(bare.validateUserInputForMakingNewRelatableObjects()) << "the engine's own answer: no input";
}

TEST_F(RelatedObjectsPicker, SendersOtherThanTheOutlineOrACheckMarkAreIgnored)
{
    picker.things = {thing(u("Alpha"))};
    pick(editedObjects(1));
    rows();
    // A row is selected first, so an empty log shows that the sender was refused, not that there
    // was nothing to toggle.
    zr::outline::selectItem(*picker.outlineView(), rowNamed(u("Alpha")));
    picker.toggleRelatedObject(picker.searchField());
    picker.toggleRelatedObject(nullptr);
    EXPECT_TRUE(picker.log.isEmpty());
    // Now the sender is the right one but no row is selected, which must change nothing either.
    picker.outlineView()->clearSelection();
    picker.toggleRelatedObject(picker.outlineView());
    EXPECT_TRUE(picker.log.isEmpty());
}

} // namespace

#include "ZRRelatedObjectsPickerTest.moc"
