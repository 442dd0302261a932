/*
 * Exercises the recognition of a double press of Control, the choice of its time window, and the
 * tracker that turns key presses and releases into modifier flags. Each part is driven alone with
 * plain numbers, so no display or real keyboard is needed and the times are exact. The gesture
 * takes a time and the held flags at each change and says whether that change completes it. Both
 * gesture and tracker carry state from call to call, so the order of the steps in each table
 * matters.
 */
#include "platform/hotkeys/ZRDoubleControlGesture.h"
#include "platform/hotkeys/ZRHotKeyValue.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zr::hotkeys;

namespace {

// One step fed to the gesture: a modifier change at a time with the held
// flags, or ('k') a key that is no modifier.
struct GestureStep {
    char kind; // 'm' modifiers changed, 'k' another key
    // In seconds, the unit of the window. For a 'k' step neither the time nor the flags are passed
    // on.
    double time;
    std::uint32_t flags;
};

// An empty fires list means that no step may complete the gesture.
struct GestureCase {
    const char* name;
    std::vector<GestureStep> steps;
    // The index of each step that fires.
    std::vector<int> fires;
};

constexpr std::uint32_t gestureControl = StoredControl;
constexpr std::uint32_t gestureShift = StoredShift;

} // namespace

// A gesture is press, release, press, with exactly Control held at each press. In the first case
// the presses at 10.0 and 10.2 lie within 0.5 seconds, so step 2 fires.
TEST(DoubleControlGesture, FiresOnTheSecondPressOfControlAloneWithinTheWindow)
{
    // Firing ends a count: after the one at 10.2, the press at 10.3 is a first press again and
    // only 10.4, step 6, fires. A late press is not lost either: 10.7 comes too late for 10.0 but
    // becomes the first press for 10.9. A second change to no modifiers, as at 10.15, clears the
    // count, so the press at 10.2 is only a first one.
    const GestureCase cases[] = {
        {"down, up, down", {{'m', 10.0, gestureControl}, {'m', 10.1, 0}, {'m', 10.2, gestureControl}}, {2}},
        {"a third quick press starts a new count",
            {{'m', 10.0, gestureControl}, {'m', 10.1, 0}, {'m', 10.2, gestureControl}, {'m', 10.25, 0},
                {'m', 10.3, gestureControl}, {'m', 10.35, 0}, {'m', 10.4, gestureControl}},
            {2, 6}},
        {"a letter between breaks it",
            {{'m', 10.0, gestureControl}, {'k', 10.05, 0}, {'m', 10.1, 0}, {'m', 10.2, gestureControl}}, {}},
        {"Control and Shift twice never fires",
            {{'m', 10.0, gestureControl}, {'m', 10.01, gestureControl | gestureShift}, {'m', 10.1, 0},
                {'m', 10.2, gestureControl | gestureShift}, {'m', 10.3, 0}, {'m', 10.4, gestureControl | gestureShift}},
            {}},
        {"the second press after the window restarts the count",
            {{'m', 10.0, gestureControl}, {'m', 10.1, 0}, {'m', 10.7, gestureControl}}, {}},
        {"after a late press two more make the gesture",
            {{'m', 10.0, gestureControl}, {'m', 10.1, 0}, {'m', 10.7, gestureControl}, {'m', 10.8, 0},
                {'m', 10.9, gestureControl}},
            {4}},
        // A change while another key is held reads as no modifiers: right
        // after the press it counts as the release.
        {"no modifiers right after a press count as the release",
            {{'m', 10.0, gestureControl}, {'m', 10.1, 0}, {'m', 10.2, gestureControl}}, {2}},
        {"no modifiers at another count reset it",
            {{'m', 10.0, gestureControl}, {'m', 10.1, 0}, {'m', 10.15, 0}, {'m', 10.2, gestureControl}}, {}},
        {"Shift alone twice never fires",
            {{'m', 10.0, gestureShift}, {'m', 10.1, 0}, {'m', 10.2, gestureShift}}, {}},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that no count leaks from one into the next.
        DoubleControlGesture gesture;
        gesture.setEnabled(true);
        gesture.setWindowSeconds(0.5);
        // Comparing the whole list of indices catches a missing firing, an extra one and one at
        // the wrong step.
        std::vector<int> fired;
        for (int i = 0; i < static_cast<int>(c.steps.size()); ++i) {
            const GestureStep& step = c.steps[i];
            if (step.kind == 'k')
                gesture.keysChanged();
            else if (gesture.modifiersChanged(step.time, step.flags))
                fired.push_back(i);
        }
        EXPECT_EQ(fired, c.fires);
    }
}

// setEnabled is not called, which shows that a new gesture is disabled. The count still advances
// through press, release and press to state 3, with Control remembered, but the third call returns
// false.
TEST(DoubleControlGesture, CountsButNeverFiresWhileDisabled)
{
    DoubleControlGesture gesture;
    gesture.setWindowSeconds(0.5);
    EXPECT_FALSE(gesture.modifiersChanged(1.0, gestureControl));
    EXPECT_FALSE(gesture.modifiersChanged(1.1, 0));
    EXPECT_FALSE(gesture.modifiersChanged(1.2, gestureControl));
    EXPECT_EQ(gesture.state(), 3u);
    EXPECT_EQ(gesture.hotModifiers(), gestureControl);
}

TEST(DoubleControlGesture, TheWindowIsTheDoubleClickIntervalWithinItsBounds)
{
    const std::pair<double, double> cases[] = {{4, 0.5}, {0, 0.5}, {-1, 0.5}, {1.2, 1.2}, {3, 3}, {0.4, 0.4},
        {3.0001, 0.5}};
    for (const auto& [interval, window] : cases)
        EXPECT_DOUBLE_EQ(gestureWindowSeconds(interval), window) << interval;
}

// A single tracker runs through all steps, so each expected value depends on the steps before it.
// While m is held the flags read 0, yet the tracker goes on following the modifiers: Shift is
// released meanwhile, and when m goes up Control alone returns.
TEST(ModifierTracker, OtherKeysHeldReadAsNoModifiers)
{
    struct TrackerStep {
        bool press;
        std::uint32_t keycode;
        std::uint32_t keysym;
        // The kind of change and the flags are checked apart, because one can occur without the
        // other: Caps Lock reports a modifier change but leaves the flags as they were.
        ModifierTracker::Change change;
        std::uint32_t flags;
    };
    using C = ModifierTracker::Change;
    // Held keys are remembered, so the second press of keycode 37 without a release between is no
    // change.
    const TrackerStep steps[] = {
        {true, 37, XK_Control_L, C::Modifiers, StoredControl},
        {true, 37, XK_Control_L, C::None, StoredControl}, // a repeat
        {true, 50, XK_Shift_L, C::Modifiers, StoredControl | StoredShift},
        {true, 58, XK_m, C::Keys, 0},
        {false, 50, XK_Shift_L, C::Modifiers, 0},
        {false, 58, XK_m, C::Keys, StoredControl},
        {true, 66, XK_Caps_Lock, C::Modifiers, StoredControl},
        {false, 66, XK_Caps_Lock, C::Modifiers, StoredControl},
        {true, 64, XK_Alt_L, C::Modifiers, StoredControl | StoredOption},
        {true, 133, XK_Super_L, C::Modifiers, StoredControl | StoredOption | StoredCommand},
        {false, 37, XK_Control_L, C::Modifiers, StoredOption | StoredCommand},
        {false, 64, XK_Alt_L, C::Modifiers, StoredCommand},
        {false, 133, XK_Super_L, C::Modifiers, 0},
        // Released keys never seen pressed: another key still breaks a
        // combination, a modifier changes nothing.
        {false, 38, XK_a, C::Keys, 0},
        {false, 105, XK_Control_R, C::None, 0},
    };
    ModifierTracker tracker;
    int index = 0;
    for (const TrackerStep& step : steps) {
        SCOPED_TRACE(index++);
        // The call must come before flags() is read, since it is what updates them.
        const C change = step.press ? tracker.press(step.keycode, step.keysym) : tracker.release(step.keycode, step.keysym);
        EXPECT_EQ(change, step.change);
        EXPECT_EQ(tracker.flags(), step.flags);
    }
}
