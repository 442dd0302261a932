// The baseline of bench_quotiva_start: the plainest Qt program that shows a
// tray icon and, at a global key, a window. A QSystemTrayIcon, one passive
// grab of Control and the key code given as the only argument on the root
// window, and a frameless window above the others, shown and hidden at each
// press.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Toggles the window at each press of the grabbed key.
class MinimalHotKey : public QAbstractNativeEventFilter {
public:
    MinimalHotKey(QWidget& panel, xcb_keycode_t keycode)
        : m_panel(panel)
        , m_keycode(keycode)
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS
            || reinterpret_cast<const xcb_key_press_event_t*>(event)->detail != m_keycode)
            return false;
        m_panel.setVisible(!m_panel.isVisible());
        return true;
    }

private:
    QWidget& m_panel;
    xcb_keycode_t m_keycode;
};

// A tray icon, one passive grab of Control and the key on the root window,
// and a frameless window above the others shown and hidden by it.
int runMinimalTray(int argc, char** argv, int keycode)
{
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    QWidget panel(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    panel.setWindowTitle(QStringLiteral("Minimal Panel"));
    panel.resize(480, 260);
    const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 2;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_grab_key(connection, 1, root, XCB_MOD_MASK_CONTROL, xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC,
        XCB_GRAB_MODE_ASYNC);
    xcb_flush(connection);
    MinimalHotKey hotKey(panel, xcb_keycode_t(keycode));
    application.installNativeEventFilter(&hotKey);
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    return runMinimalTray(argc, argv, std::atoi(argv[1]));
}
