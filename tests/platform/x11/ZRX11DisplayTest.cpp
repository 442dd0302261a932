/*
 * Tests the X11 window functions on a private Xvfb display, and skips when that display cannot
 * start. Each test creates real windows over its own connection and reads their properties back.
 * The window manager is a separate process that acts in its own time, so activation and desktop
 * changes are polled for and not expected at once.
 */
#include "platform/x11/ZRX11Windows.h"

#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

class X11DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_session.start())
            GTEST_SKIP() << m_session.reason().toStdString();
        m_connection = zr::x11::Connection::open();
        ASSERT_TRUE(m_connection) << "the private display answers";
    }

    // A mapped top-level window with WM_CLASS and, when `pid` is not 0, _NET_WM_PID.
    zr::x11::Window makeWindow(const QByteArray& windowClass, uint32_t pid)
    {
        xcb_connection_t* c = m_connection->connection();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_connection->root(), 10, 10, 120, 80, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Null means no WM_CLASS property at all, which is different from an empty one. Properties
        // are set before mapping, so the window manager finds them when the window appears.
        if (!windowClass.isNull())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                windowClass.size(), windowClass.constData());
        if (pid != 0) {
            // The 11 is the length of the name, and the 0 before it has the server create the atom
            // if it does not exist yet. The reply is allocated by xcb and must be freed by the
            // caller.
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
            std::free(atom);
        }
        xcb_map_window(c, window);
        // Requests are buffered; without the flush the server might not see the window yet.
        xcb_flush(c);
        return window;
    }

    // Asks for the activation, then reads the active window until it is the
    // one asked for, at most `polls` times; answers how many reads it took
    // (polls + 1 when it never became active).
    int activateAndCount(zr::x11::Window window, int polls = 300)
    {
        for (int i = 1; i <= polls; ++i) {
            // The request is repeated on reads 1, 51, 101 and so on, in case an earlier one came
            // before the window manager was ready for the window.
            if (i % 50 == 1)
                zr::x11::activateWindow(*m_connection, window);
            if (zr::x11::activeWindow(*m_connection) == window)
                return i;
            QThread::msleep(10);
        }
        return polls + 1;
    }

    // Declared before the connection so that it is destroyed after it: the connection closes while
    // its server still runs.
    ZRXvfbSession m_session;
    std::unique_ptr<zr::x11::Connection> m_connection;
};

} // namespace

TEST_F(X11DisplayTest, TheActiveWindowIsTheOneLastActivatedWithItsProcessAndClass)
{
    const auto first = makeWindow(QByteArray("first\0First\0", 12), static_cast<uint32_t>(getpid()));
    // This process makes both windows, so 4242 can only come from the property. The explicit
    // lengths include the zero that ends the second class string.
    const auto second = makeWindow(QByteArray("second\0Second\0", 14), 4242);
    ASSERT_LE(activateAndCount(first), 300) << "the window manager activates the first window";
    EXPECT_EQ(zr::x11::windowPid(*m_connection, first), getpid());
    EXPECT_EQ(zr::x11::windowClass(*m_connection, first),
        (zr::x11::WindowClass {QStringLiteral("first"), QStringLiteral("First")}));

    ASSERT_LE(activateAndCount(second), 300) << "and then the second";
    EXPECT_EQ(zr::x11::activeWindow(*m_connection), second);
    EXPECT_EQ(zr::x11::windowPid(*m_connection, second), 4242);
    EXPECT_EQ(zr::x11::windowClass(*m_connection, second)->className, QStringLiteral("Second"));
}

TEST_F(X11DisplayTest, AWindowWithoutPropertiesHasItsMakersProcessAndNoClass)
{
    // Nothing says who made it but the server, which knows the local client.
    const auto bare = makeWindow(QByteArray(), 0);
    EXPECT_EQ(zr::x11::windowPid(*m_connection, bare), getpid());
    EXPECT_EQ(zr::x11::windowClass(*m_connection, bare), std::nullopt);
    // A window that does not exist answers nothing either.
    EXPECT_EQ(zr::x11::windowPid(*m_connection, 0x7ffffff), std::nullopt);
    EXPECT_EQ(zr::x11::windowClass(*m_connection, 0x7ffffff), std::nullopt);
}

TEST_F(X11DisplayTest, AWindowAskedForEveryDesktopIsOnAllOfThem)
{
    const auto window = makeWindow(QByteArray("sticky\0Sticky\0", 14), 0);
    // Activation doubles as proof that the window is managed; the desktop request needs a window
    // manager that knows the window.
    ASSERT_LE(activateAndCount(window), 300) << "the window manager manages the window";
    // Asking xprop reads the property from outside, independently of the functions under test.
    auto desktop = [&] {
        return ZRXvfbSession::run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_DESKTOP")});
    };
    // 0xFFFFFFFF is every desktop.
    const QString allDesktops = QStringLiteral("= 4294967295");
    // Without this check, a window that began on every desktop would pass the test unchanged.
    EXPECT_FALSE(desktop().contains(allDesktops)) << desktop().toStdString();
    ASSERT_TRUE(zr::x11::setWindowOnAllDesktops(*m_connection, window));
    int reads = 0;
    // The property changes some time after the request, so it is read up to 100 times, 20 ms
    // apart; reaching 100 means it never changed.
    while (reads < 100 && !desktop().contains(allDesktops)) {
        ++reads;
        QThread::msleep(20);
    }
    EXPECT_LT(reads, 100) << desktop().toStdString();
}
