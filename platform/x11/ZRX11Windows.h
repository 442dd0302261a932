#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace zr::x11 {

using Window = std::uint32_t;

// One connection to an X display with the EWMH atoms interned. Either its own
// (opened on a display name, DISPLAY when empty) or a borrowed one, such as
// the connection of the running Qt application, which it never closes.
class Connection {
public:
    // Nothing when the display cannot be reached.
    static std::unique_ptr<Connection> open(const QByteArray& displayName = {});
    // This process's own connection to DISPLAY, opened at the first call and
    // kept for the process (opening one, and learning the window manager's
    // names, costs more than most questions asked through it); nothing when
    // the display could not be reached then.
    static const Connection* shared();
    // Borrows `connection` (screen `screen`); the caller keeps it open longer.
    static std::unique_ptr<Connection> borrow(xcb_connection_t* connection, int screen);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* connection() const;
    Window root() const;
    // The EWMH state the window manager keeps (its atoms, the root window).
    void* ewmh() const;

    struct Private;

private:
    Connection();
    std::unique_ptr<Private> d;
};

// The two texts of a WM_CLASS property: the instance name and the class name.
struct WindowClass {
    QString instanceName;
    QString className;
    bool operator==(const WindowClass&) const = default;
};

// WM_CLASS as stored: two texts, each ended by a NUL byte. A value without a
// second text gives an empty class name; an empty value gives nothing. At
// most `maximumClassLength` bytes of each text are kept.
inline constexpr int maximumClassLength = 1024;
std::optional<WindowClass> parseWindowClass(const QByteArray& value);

// The window the window manager names active (_NET_ACTIVE_WINDOW on the
// root); nothing without a window manager that says so, or when it says none.
std::optional<Window> activeWindow(const Connection& connection);
// The process that made the window: its _NET_WM_PID, else the process the X
// server knows for the local client that made it (X-Resource extension);
// nothing for a window of a remote client or one that does not exist.
std::optional<qint64> windowPid(const Connection& connection, Window window);
// The process the window's _NET_WM_PID names, the only answer a window
// manager's frame does not give for the client inside it; nothing when unset.
std::optional<qint64> declaredWindowPid(const Connection& connection, Window window);
// The window's WM_CLASS; nothing when unset.
std::optional<WindowClass> windowClass(const Connection& connection, Window window);
// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1); at most
// `maximumNameLength` bytes are read. Nothing when neither is set.
inline constexpr int maximumNameLength = 4096;
std::optional<QString> windowName(const Connection& connection, Window window);
// Asks the window manager to activate the window (a _NET_ACTIVE_WINDOW client
// message from a pager, so that focus-stealing rules do not refuse it);
// answers whether the request reached the server. The window manager decides.
bool activateWindow(const Connection& connection, Window window, std::uint32_t timestamp = 0);
// Puts a window on every desktop: _NET_WM_DESKTOP 0xFFFFFFFF set on it (for a
// window about to be mapped) and asked of the window manager with the sticky
// state (for one already managed); answers whether the requests reached the
// server.
bool setWindowOnAllDesktops(const Connection& connection, Window window);
// The windows the window manager manages (_NET_CLIENT_LIST, in mapping
// order), at most `limit`; empty without a window manager that lists them.
std::vector<Window> clientWindows(const Connection& connection, std::uint32_t limit);
// Whether a window manager that follows EWMH runs (_NET_SUPPORTING_WM_CHECK).
bool hasWindowManager(const Connection& connection);
// The window's parent and at most `limit` children (none asked for when
// `children` is null); false when the window is gone.
bool windowTree(const Connection& connection, Window window, Window* parent, std::vector<Window>* children,
    std::uint32_t limit);
bool isViewable(const Connection& connection, Window window);
// The window holding the keyboard focus; nothing when the focus is none, the
// pointer root or the root window.
std::optional<Window> focusedWindow(const Connection& connection);
// Without a window manager: raises the window and gives it the input focus.
void focusWindowDirectly(const Connection& connection, Window window);

// The desktop the window is on (_NET_WM_DESKTOP; 0xFFFFFFFF for every
// desktop); nothing when unset.
std::optional<std::uint32_t> windowDesktop(const Connection& connection, Window window);

// The desktop-entry identifier a window names through its class: the class
// name, else the instance name ("org.example.App", "xmessage"). Null when
// neither is set.
QString desktopEntryIdentifier(const WindowClass& windowClass);

} // namespace zr::x11
