/*
 * Drives ZRX11HotKeys on a private X display with key strokes made by xdotool, and checks both of
 * its inputs: the grabbed hot key and the raw key events that feed the double-Control gesture. The
 * fixture starts the display first, and the tests then create their objects on it. The strokes
 * come from another process, so their signals reach the counting lambdas only while
 * runMainLoopUntil turns the main loop. A test therefore sends keys, waits for a count and then
 * sends more.
 */
#include "platform/hotkeys/ZRX11HotKeys.h"

#include "platform/hotkeys/ZRDoubleControlGesture.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zr::hotkeys;

namespace {

class X11HotKeysDisplayTest : public ::testing::Test {
protected:
    // A display that cannot be started skips the test instead of failing it, and a skip in SetUp
    // also keeps the test body from running.
    void SetUp() override
    {
        if (!m_session.start())
            GTEST_SKIP() << m_session.reason().toStdString();
    }

    // The exit code starts at -1, so a run that never sets it counts as a failure, like a non-zero
    // code from xdotool.
    static bool xdotool(const QStringList& arguments)
    {
        int exitCode = -1;
        ZRXvfbSession::run(QStringLiteral("xdotool"), arguments, 10000, &exitCode);
        return exitCode == 0;
    }

    ZRXvfbSession m_session;
};

} // namespace

TEST_F(X11HotKeysDisplayTest, TheGrabbedKeyFiresAlsoWithCapsLockAndNumLockOn)
{
    ZRX11HotKeys hotKeys;
    ASSERT_TRUE(hotKeys.isConnected());
    // An X grab matches one exact modifier state, and Caps Lock and Num Lock are modifiers too. A
    // grab of Control+m alone would stay silent while either lock is on.
    ASSERT_TRUE(hotKeys.registerHotKey(*x11HotKeyForValue(defaultHotKeyValue))) << hotKeys.grabProblem().toStdString();
    int presses = 0;
    QObject::connect(&hotKeys, &ZRX11HotKeys::hotKeyPressed, [&] { ++presses; });

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+m")}));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return presses == 1; }));
    // A bare m must not fire. An extra press here would push the final count past the 3 checked at
    // the end.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("m")}));
    // The second Caps_Lock switches the lock off again, so the Num Lock round below starts with no
    // lock on.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock"), QStringLiteral("ctrl+m"),
        QStringLiteral("Caps_Lock")}));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return presses == 2; })) << presses;
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock"), QStringLiteral("ctrl+m"),
        QStringLiteral("Num_Lock")}));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return presses == 3; })) << presses;

    hotKeys.unregisterHotKey();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+m")}));
    // A marker key after it: once the marker's raw event is read, the earlier
    // key has been delivered too.
    ASSERT_TRUE(hotKeys.listenToRawKeys());
    // At least two changes are awaited for the one tapped key, as it goes down and comes up.
    int keys = 0;
    QObject::connect(&hotKeys, &ZRX11HotKeys::keysChanged, [&] { ++keys; });
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("x")}));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return keys >= 2; }));
    EXPECT_EQ(presses, 3) << "an unregistered hot key does not fire";
}

TEST_F(X11HotKeysDisplayTest, AGrabHeldByAnotherProgramIsReported)
{
    // A second client of the same display plays the other program. X lets one client hold a given
    // key and modifier combination, and refuses the grab to the next.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_m);
    ASSERT_TRUE(codes);
    // The checked request waits for the server's verdict, so the grab is known to be in place
    // before hotKeys tries for it. A null error means success.
    xcb_generic_error_t* error = xcb_request_check(other,
        xcb_grab_key_checked(other, 1, root, X11Control, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    // The keycode is copied out because the ungrab below needs it after the list is freed.
    const xcb_keycode_t grabbed = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);

    ZRX11HotKeys hotKeys;
    EXPECT_FALSE(hotKeys.registerHotKey(*x11HotKeyForValue(defaultHotKeyValue)));
    EXPECT_FALSE(hotKeys.hasHotKey());
    EXPECT_TRUE(hotKeys.grabProblem().contains(QLatin1String("another program"))) << hotKeys.grabProblem().toStdString();

    xcb_ungrab_key(other, grabbed, root, X11Control);
    // A round trip: the server has released the grab once it answers.
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
    // The object that was refused tries again: a failed registration must not block a later one,
    // and the old problem text must be gone.
    EXPECT_TRUE(hotKeys.registerHotKey(*x11HotKeyForValue(defaultHotKeyValue))) << "free again once released";
    EXPECT_TRUE(hotKeys.grabProblem().isEmpty());
}

TEST_F(X11HotKeysDisplayTest, TwoControlTapsFromRawKeyEventsMakeTheGesture)
{
    ZRX11HotKeys hotKeys;
    ASSERT_TRUE(hotKeys.listenToRawKeys());
    DoubleControlGesture gesture;
    gesture.setEnabled(true);
    // Wide enough that xdotool's steps always fall inside it.
    gesture.setWindowSeconds(3);
    int fired = 0;
    int changes = 0;
    // Both signals have to reach the gesture: modifier changes build the taps, and key changes
    // break them.
    QObject::connect(&hotKeys, &ZRX11HotKeys::modifiersChanged, [&](double time, quint32 flags) {
        ++changes;
        if (gesture.modifiersChanged(time, flags))
            ++fired;
    });
    QObject::connect(&hotKeys, &ZRX11HotKeys::keysChanged, [&] { gesture.keysChanged(); });

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+x"), QStringLiteral("Control_L")}));
    // Four changes: Control down and up around the x, then down and up for the lone tap.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return changes == 4; })) << changes;
    EXPECT_EQ(fired, 0) << "a letter with the first Control breaks the gesture";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_L"), QStringLiteral("Control_L")}));
    // Two more taps add four changes to the earlier four. With the lone tap before them, three
    // clean taps can lie within the three seconds, yet the gesture is expected once.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return changes == 8; })) << changes;
    EXPECT_EQ(fired, 1);
}

TEST_F(X11HotKeysDisplayTest, TheGestureStillCountsRightAfterTheHotKey)
{
    // The hot key's grab withholds the raw events of its own press and
    // release; a key that seemed held ever after would read as no modifiers.
    ZRX11HotKeys hotKeys;
    ASSERT_TRUE(hotKeys.listenToRawKeys());
    ASSERT_TRUE(hotKeys.registerHotKey(*x11HotKeyForValue(defaultHotKeyValue)));
    DoubleControlGesture gesture;
    gesture.setEnabled(true);
    gesture.setWindowSeconds(3);
    int fired = 0;
    int presses = 0;
    QObject::connect(&hotKeys, &ZRX11HotKeys::hotKeyPressed, [&] { ++presses; });
    QObject::connect(&hotKeys, &ZRX11HotKeys::modifiersChanged, [&](double time, quint32 flags) {
        if (gesture.modifiersChanged(time, flags))
            ++fired;
    });
    QObject::connect(&hotKeys, &ZRX11HotKeys::keysChanged, [&] { gesture.keysChanged(); });
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+m")}));
    // The hot key has to be through before the taps are sent, so that they are judged on the state
    // it left behind.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return presses == 1; }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_L"), QStringLiteral("Control_L")}));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return fired == 1; })) << fired;
    EXPECT_EQ(presses, 1);
}
