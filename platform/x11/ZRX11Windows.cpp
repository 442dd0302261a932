/*
 * Wraps the xcb calls for looking at and steering windows on an X display. A Connection is handed
 * out only after prepare() has found its root window and the EWMH atoms, so the free functions use
 * both without checking again. The queries send a request, wait for the reply, copy out what they
 * need and release it; a missing reply becomes an empty result or false. The functions that change
 * a window report at most that the request was sent, so whoever needs the effect has to ask for it
 * afterwards.
 */
#include "platform/x11/ZRX11Windows.h"

#include <xcb/xcb.h>
#include <xcb/res.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zr::x11 {

// `owned` decides who closes the xcb connection, and `ewmhReady` whether the EWMH data holds
// anything to release.
struct Connection::Private {
    xcb_connection_t* connection = nullptr;
    bool owned = false;
    int screen = 0;
    Window root = 0;
    xcb_ewmh_connection_t ewmh {};
    bool ewmhReady = false;
};

Connection::Connection()
    : d(std::make_unique<Private>())
{
}

Connection::~Connection()
{
    // Released for borrowed connections too, since this data belongs to the wrapper; the xcb
    // connection itself is closed only when open() made it.
    if (d->ewmhReady)
        xcb_ewmh_connection_wipe(&d->ewmh);
    if (d->owned && d->connection)
        xcb_disconnect(d->connection);
}

namespace {

// Fills in the root and the atoms. On false the caller drops the object, and its destructor cleans
// up whatever was reached.
bool prepare(Connection::Private& p)
{
    // xcb_connect() returns an object even when it cannot reach the server, so the error state has
    // to be asked for besides the null check.
    if (!p.connection || xcb_connection_has_error(p.connection))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(p.connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Screens can only be reached by stepping: screen 1 takes one step. A number past the last
    // screen leaves `rem` at 0 and fails below.
    for (int i = 0; i < p.screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    p.root = it.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(p.connection, &p.ewmh);
    if (!cookies)
        return false;
    // Waits for the atom replies; the call also frees the cookies, so they must not be used or
    // freed after it.
    p.ewmhReady = xcb_ewmh_init_atoms_replies(&p.ewmh, cookies, nullptr) != 0;
    return p.ewmhReady;
}

} // namespace

// Opened on the first call and kept until the program ends. A failed first attempt is kept as
// well: later calls go on returning null.
const Connection* Connection::shared()
{
    static const std::unique_ptr<Connection> connection = open();
    return connection.get();
}

std::unique_ptr<Connection> Connection::open(const QByteArray& displayName)
{
    std::unique_ptr<Connection> c(new Connection);
    int screen = 0;
    // A null name makes xcb use DISPLAY. The screen comes from the name: ":0.1" gives 1.
    c->d->connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screen);
    // Set before prepare(), so that a failure there still disconnects when `c` is destroyed.
    c->d->owned = true;
    c->d->screen = screen;
    if (!prepare(*c->d))
        return nullptr;
    return c;
}

// `owned` stays false: the lender keeps the connection and must leave it open for as long as this
// object is used.
std::unique_ptr<Connection> Connection::borrow(xcb_connection_t* connection, int screen)
{
    if (!connection)
        return nullptr;
    std::unique_ptr<Connection> c(new Connection);
    c->d->connection = connection;
    c->d->screen = screen;
    if (!prepare(*c->d))
        return nullptr;
    return c;
}

xcb_connection_t* Connection::connection() const
{
    return d->connection;
}

Window Connection::root() const
{
    return d->root;
}

// Callers cast the result back to xcb_ewmh_connection_t. It is not const because the xcb_ewmh
// functions take a plain pointer.
void* Connection::ewmh() const
{
    return &d->ewmh;
}

// Splits the two zero-terminated texts of WM_CLASS. In "xterm\0XTerm\0" the ends are at 5 and 11,
// so the class is the 11 - 5 - 1 = 5 bytes from 6 on.
std::optional<WindowClass> parseWindowClass(const QByteArray& value)
{
    if (value.isEmpty())
        return std::nullopt;
    const qsizetype firstEnd = value.indexOf('\0');
    const QByteArray instance = firstEnd < 0 ? value : value.left(firstEnd);
    QByteArray className;
    if (firstEnd >= 0) {
        const qsizetype secondEnd = value.indexOf('\0', firstEnd + 1);
        // A missing second end takes the rest of the value; with no end at all the whole value is
        // the instance name and the class stays empty.
        className = value.mid(firstEnd + 1, secondEnd < 0 ? -1 : secondEnd - firstEnd - 1);
    }
    WindowClass result;
    result.instanceName = QString::fromUtf8(instance.left(maximumClassLength));
    result.className = QString::fromUtf8(className.left(maximumClassLength));
    // A value of nothing but zero bytes is not empty, yet names nothing.
    if (result.instanceName.isEmpty() && result.className.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<Window> activeWindow(const Connection& connection)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    xcb_window_t window = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, 0), &window, nullptr))
        return std::nullopt;
    // The property can be there and hold no window, when none is active; callers see that as no
    // answer.
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

// A process number of 0 counts as not declared. Nothing but the window's own property is asked,
// which is what sets this apart from windowPid().
std::optional<qint64> declaredWindowPid(const Connection& connection, Window window)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, window), &pid, nullptr) && pid != 0)
        return static_cast<qint64>(pid);
    return std::nullopt;
}

std::optional<qint64> windowPid(const Connection& connection, Window window)
{
    if (const auto pid = declaredWindowPid(connection, window))
        return pid;
    // Programs that do not say (Xt's among them): the server knows the
    // process of a local client that made the window.
    xcb_connection_t* c = connection.connection();
    // The server may lack the X-Resource extension; the request must not be sent then.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (!res || !res->present)
        return std::nullopt;
    // Only the local client's process is asked for, so each value answered is one.
    const xcb_res_client_id_spec_t asked {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* reply
        = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &asked), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<qint64> found;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        // The first value that holds at least one 32-bit word decides, even if it is 0, which
        // leaves the result empty.
        if (xcb_res_client_id_value_value_length(it.data) >= 1) {
            const uint32_t value = *xcb_res_client_id_value_value(it.data);
            if (value != 0)
                found = static_cast<qint64>(value);
            break;
        }
    }
    std::free(reply);
    return found;
}

std::optional<WindowClass> windowClass(const Connection& connection, Window window)
{
    // Two texts of at most maximumClassLength bytes each and their ends: the
    // length asked for is in 32-bit units.
    const uint32_t longs = (2 * maximumClassLength + 2 + 3) / 4;
    // The units are rounded up: with a limit of 256, say, 514 bytes are wanted and (514 + 3) / 4 =
    // 129 units, or 516 bytes, are asked for.
    xcb_get_property_cookie_t cookie = xcb_get_property(connection.connection(), 0, window, XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 0, longs);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection.connection(), cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<WindowClass> result;
    // A window without the property still gets a reply, with no type and format 0, so the reply
    // alone proves nothing.
    if (reply->format == 8 && reply->type == XCB_ATOM_STRING) {
        const int length = xcb_get_property_value_length(reply);
        result = parseWindowClass(
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length));
    }
    // Only after parsing: the value pointer leads into the reply's own memory.
    std::free(reply);
    return result;
}

// Prefers the UTF-8 name and falls back to the older Latin-1 one. A UTF-8 name that is set but
// empty still wins.
std::optional<QString> windowName(const Connection& connection, Window window)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    const auto read = [&](xcb_atom_t property, xcb_atom_t type) -> std::optional<QByteArray> {
        // Whole 32-bit units can bring up to 3 bytes more than the limit, hence the minimum below:
        // a limit of 10 asks for 3 units, 12 bytes, and keeps 10.
        xcb_get_property_cookie_t cookie = xcb_get_property(connection.connection(), 0, window, property, type, 0,
            (maximumNameLength + 3) / 4);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection.connection(), cookie, nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<QByteArray> value;
        if (reply->format == 8 && reply->type == type)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                std::min(xcb_get_property_value_length(reply), maximumNameLength));
        std::free(reply);
        return value;
    };
    if (const auto utf8 = read(ewmh->_NET_WM_NAME, ewmh->UTF8_STRING))
        return QString::fromUtf8(*utf8);
    if (const auto latin1 = read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
        return QString::fromLatin1(*latin1);
    return std::nullopt;
}

// A request to the window manager, which may act on it late or not at all; true does not mean that
// the window has the focus. The source type is the one for pagers and similar tools, not for an
// application raising itself.
bool activateWindow(const Connection& connection, Window window, std::uint32_t timestamp)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    xcb_void_cookie_t cookie = xcb_ewmh_request_change_active_window(ewmh, 0, window,
        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, timestamp, XCB_WINDOW_NONE);
    xcb_generic_error_t* error = xcb_request_check(connection.connection(), cookie);
    if (error) {
        std::free(error);
        return false;
    }
    return xcb_flush(connection.connection()) > 0;
}

bool setWindowOnAllDesktops(const Connection& connection, Window window)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    // The property for a window not yet mapped, the requests for one the
    // window manager already manages.
    xcb_ewmh_set_wm_desktop(ewmh, window, 0xFFFFFFFF);
    // 0xFFFFFFFF is the EWMH value for all desktops. The sticky state is asked for besides, and
    // true says only that the requests were written out.
    xcb_ewmh_request_change_wm_desktop(ewmh, 0, window, 0xFFFFFFFF, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_ewmh_request_change_wm_state(ewmh, 0, window, XCB_EWMH_WM_STATE_ADD, ewmh->_NET_WM_STATE_STICKY, XCB_NONE,
        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    return xcb_flush(connection.connection()) > 0;
}

// An empty result stands both for a window manager without clients and for no list at all, as when
// no window manager runs.
std::vector<Window> clientWindows(const Connection& connection, std::uint32_t limit)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    std::vector<Window> windows;
    xcb_ewmh_get_windows_reply_t list {};
    if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, 0), &list, nullptr))
        return windows;
    for (std::uint32_t i = 0; i < list.windows_len && i < limit; ++i)
        windows.push_back(list.windows[i]);
    // Frees the memory `list.windows` points to, so the copy above has to come first.
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

// A window manager that follows EWMH names a check window on the root. This tells callers whether
// activateWindow() has anyone to act on it or focusWindowDirectly() is needed.
bool hasWindowManager(const Connection& connection)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    xcb_window_t check = XCB_WINDOW_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, connection.root()),
               &check, nullptr)
        && check != XCB_WINDOW_NONE;
}

// Either output may be null. Children are appended to what the vector already holds, and `limit`
// counts those added by this call, so a caller filling one vector over several calls passes the
// room that is left.
bool windowTree(const Connection& connection, Window window, Window* parent, std::vector<Window>* children,
    std::uint32_t limit)
{
    xcb_connection_t* c = connection.connection();
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!reply)
        return false;
    if (parent)
        *parent = reply->parent;
    if (children) {
        // The server lists children from the bottom of the stack to the top; a limit therefore
        // cuts off the topmost ones.
        const xcb_window_t* list = xcb_query_tree_children(reply);
        const int count = xcb_query_tree_children_length(reply);
        for (int i = 0; i < count && std::uint32_t(i) < limit; ++i)
            children->push_back(list[i]);
    }
    std::free(reply);
    return true;
}

bool isViewable(const Connection& connection, Window window)
{
    xcb_connection_t* c = connection.connection();
    xcb_get_window_attributes_reply_t* reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped. A window that is gone gives
    // no reply and counts as not viewable; freeing null is allowed.
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

std::optional<Window> focusedWindow(const Connection& connection)
{
    xcb_connection_t* c = connection.connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    // No focus, focus that follows the pointer and focus on the root all mean that no particular
    // window has it.
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == connection.root())
        return std::nullopt;
    return window;
}

// For a display without a window manager: raises the window and takes the focus for it. Should the
// window stop being viewable, the focus goes to its parent. Errors are not reported, so callers
// check with focusedWindow().
void focusWindowDirectly(const Connection& connection, Window window)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection.connection(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(connection.connection(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    // Nothing here waits for a reply, so without the flush the requests could stay in the buffer
    // until some later call.
    xcb_flush(connection.connection());
}

// A window on all desktops answers 0xFFFFFFFF, which is passed on as it is and must not be used as
// an index.
std::optional<std::uint32_t> windowDesktop(const Connection& connection, Window window)
{
    auto* ewmh = static_cast<xcb_ewmh_connection_t*>(connection.ewmh());
    std::uint32_t desktop = 0;
    if (!xcb_ewmh_get_wm_desktop_reply(ewmh, xcb_ewmh_get_wm_desktop(ewmh, window), &desktop, nullptr))
        return std::nullopt;
    return desktop;
}

// Prefers the class to the instance name: "xterm" with "XTerm" gives "XTerm". The text is empty
// only if both are, which parseWindowClass() does not return.
QString desktopEntryIdentifier(const WindowClass& windowClass)
{
    if (!windowClass.className.isEmpty())
        return windowClass.className;
    if (!windowClass.instanceName.isEmpty())
        return windowClass.instanceName;
    return {};
}

} // namespace zr::x11
