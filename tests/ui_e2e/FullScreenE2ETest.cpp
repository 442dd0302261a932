// The application's full-screen test against the window manager: another
// client asks openbox to toggle the main window's full screen, as a pager or
// a window tool does (the _NET_WM_STATE request of the window-manager
// hints), and the test holds the application's answer against what the X
// server says (xprop _NET_WM_STATE) after each toggle.

#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/views/sound/ZRSoundEffects.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QScreen>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Sent over a connection of its own, so that the request comes from outside
// the application as a window tool's would.
bool askWindowManagerToToggleFullScreen(WId window)
{
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &screenNumber), &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return false;
    const xcb_atom_t state = atomNamed(connection.get(), "_NET_WM_STATE");
    const xcb_atom_t fullScreen = atomNamed(connection.get(), "_NET_WM_STATE_FULLSCREEN");
    if (state == XCB_ATOM_NONE || fullScreen == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = state;
    constexpr uint32_t toggle = 2;
    // Source 2: a pager or other tool acting for the person.
    message.data.data32[0] = toggle;
    message.data.data32[1] = fullScreen;
    message.data.data32[2] = 0;
    message.data.data32[3] = 2;
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection.get(), 0, screens.data->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection.get(), sent), &std::free);
    return !error;
}

QString rootPicture(const QString& name)
{
    const QString path = zr::e2e::artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(path);
    int code = -1;
    ZRXvfbSession::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, 20000, &code);
    return code == 0 && QFile::exists(path) ? path : QString();
}

TEST(ApplicationFullScreen, FollowsTheWindowManagersStateOfTheMainWindow)
{
    if (!zr::e2e::skipReason().isEmpty())
        GTEST_SKIP() << zr::e2e::skipReason().toStdString();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely full screen"));
    window.setGeometry(200, 200, 420, 300);
    auto* label = new QLabel(QStringLiteral("main window"), &window);
    label->setGeometry(150, 130, 120, 40);
    label->setStyleSheet(QStringLiteral("background: #3366cc; color: white;"));
    label->setAlignment(Qt::AlignCenter);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    const WId id = window.winId();
    const auto serverSaysFullScreen = [id] {
        return zr::e2e::xProperty(id, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN"));
    };
    EXPECT_FALSE(serverSaysFullScreen());
    EXPECT_FALSE(zr::sound::applicationIsFullScreen());

    int round = 0;
    for (const bool expected : {true, false, true, false}) {
        ++round;
        ASSERT_TRUE(askWindowManagerToToggleFullScreen(id)) << round;
        // The window manager acts, then Qt hears of the new state.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return serverSaysFullScreen() == expected; }, 10s)) << round;
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return zr::sound::applicationIsFullScreen() == expected; }, 10s))
            << round;
        zr::test::runMainLoopFor(200ms);
        EXPECT_EQ(serverSaysFullScreen(), expected) << round;
        EXPECT_EQ(zr::sound::applicationIsFullScreen(), expected) << round;
        if (round == 1) {
            const QRect screen = window.screen()->geometry();
            EXPECT_EQ(zr::e2e::xServerGeometry(id), screen);
            rootPicture(QStringLiteral("application-full-screen"));
        }
    }
    rootPicture(QStringLiteral("application-windowed"));
}

} // namespace
