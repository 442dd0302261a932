/*
 * Brings a window of a given process to the front and tells which process holds the keyboard
 * focus, over X11. Windows are matched to processes by the process id published in a window
 * property, so a window without one is passed over. An activation picks a window, sends the
 * request for it, then polls the focus until it belongs to the process or the checks run out.
 * Activating and asking for the focus each open a display connection and drop it on return, so
 * nothing is carried from one call to the next.
 */
#include "platform/scripting/ZRWindowActivation.h"

#include "platform/core/ZRLog.h"

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

ZRWindowActivation::~ZRWindowActivation() = default;

namespace {

// How often, and how far apart, the focus is looked at after asking the
// window manager: it acts on the request in its own time.
constexpr int focusChecks = 40;
// 40 checks 25 ms apart make an activation wait about one second before it gives up, besides the
// time the requests themselves take.
constexpr auto focusCheckInterval = std::chrono::milliseconds(25);
// The most client windows and tree children looked at.
constexpr uint32_t maximumWindows = 4096;

// Owns one display connection and wraps the requests needed here. The other methods use the
// connection unchecked, so isValid() has to be asked first.
class Connection {
public:
    Connection() : m_connection(xcb_connect(nullptr, &m_screenNumber))
    {
        // A failed xcb_connect() still returns an object, in an error state, which has to be
        // disconnected to be freed.
        if (m_connection && xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        if (!m_connection)
            return;
        // Steps to the screen the display name chose: for ":0.1" the number is 1 and one step is
        // taken. With no such screen m_root stays none and isValid() answers false.
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; screens.rem && i < m_screenNumber; ++i)
            xcb_screen_next(&screens);
        if (screens.rem)
            m_root = screens.data->root;
    }
    ~Connection()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isValid() const { return m_connection && m_root != XCB_WINDOW_NONE; }
    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name) const
    {
        // The 1 asks for existing atoms only: a name nobody has interned gives XCB_ATOM_NONE,
        // which cardinals() answers with an empty list.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 1, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The 32-bit values of a window's property, at most `limit`.
    QList<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t limit) const
    {
        QList<uint32_t> values;
        if (property == XCB_ATOM_NONE)
            return values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, limit), nullptr);
        // A missing property comes back with format 0 and a vanished window with no reply; both
        // leave the list empty. The length is in bytes: 12 of them make three values.
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            const int length = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < length && uint32_t(i) < limit; ++i)
                values.append(data[i]);
        }
        free(reply);
        return values;
    }

    std::optional<qint64> pidOf(xcb_window_t window) const
    {
        const QList<uint32_t> pid = cardinals(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        if (pid.isEmpty() || pid.first() == 0)
            return std::nullopt;
        return qint64(pid.first());
    }

    // Viewable means that the window and all its ancestors are mapped, so an unmapped window does
    // not count even when its process id fits.
    bool isViewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    // The window's parent and children; false when the window is gone.
    bool tree(xcb_window_t window, xcb_window_t* parent, QList<xcb_window_t>* children) const
    {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!reply)
            return false;
        *parent = reply->parent;
        if (children) {
            const xcb_window_t* list = xcb_query_tree_children(reply);
            const int count = xcb_query_tree_children_length(reply);
            for (int i = 0; i < count && uint32_t(i) < maximumWindows; ++i)
                children->append(list[i]);
        }
        free(reply);
        return true;
    }

    bool hasWindowManager() const
    {
        return !cardinals(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1).isEmpty();
    }

private:
    // Members are initialised in this order: m_screenNumber must come before m_connection, or its
    // 0 would overwrite the number xcb_connect() stored.
    int m_screenNumber = 0;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// A shown window of the process: among the window manager's clients, else
// among the top-level windows and their children.
std::optional<xcb_window_t> windowOfProcess(const Connection& connection, qint64 pid)
{
    QList<xcb_window_t> candidates;
    for (uint32_t window : connection.cardinals(connection.root(), connection.atom("_NET_CLIENT_LIST"),
                                                XCB_ATOM_WINDOW, maximumWindows))
        candidates.append(window);
    // Without a client list the tree is searched two levels deep, since a client window may sit
    // inside a frame that is itself the child of the root.
    if (candidates.isEmpty()) {
        xcb_window_t parent = XCB_WINDOW_NONE;
        QList<xcb_window_t> topLevel;
        connection.tree(connection.root(), &parent, &topLevel);
        for (xcb_window_t window : topLevel) {
            candidates.append(window);
            QList<xcb_window_t> children;
            // With 4000 candidates held, at most 96 children of this window are added. At the
            // limit, further top-level windows are still listed but not looked into.
            if (candidates.size() < qsizetype(maximumWindows) && connection.tree(window, &parent, &children))
                candidates.append(children.mid(0, qsizetype(maximumWindows) - candidates.size()));
        }
    }
    // The client list is in mapping order: the newest window last.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        // The tree lists siblings from bottom to top, so walking backwards meets the topmost first
        // when the candidates came from there.
        if (connection.pidOf(*it) == pid && connection.isViewable(*it))
            return *it;
    }
    return std::nullopt;
}

std::optional<qint64> focusedProcessOn(const Connection& connection)
{
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr);
    xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    // Focus on nothing, on the root, or on whatever lies under the pointer names no process.
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == connection.root())
        return std::nullopt;
    // The focus may lie on a child of the client window, or on the frame a
    // window manager put around it.
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE && window != connection.root(); ++depth) {
        if (const auto pid = connection.pidOf(window))
            return pid;
        xcb_window_t parent = XCB_WINDOW_NONE;
        QList<xcb_window_t> children;
        // Children are read for the focused window only, where they can be the client inside a
        // frame. Higher up they would include siblings, perhaps of another process.
        if (!connection.tree(window, &parent, depth == 0 ? &children : nullptr))
            return std::nullopt;
        for (xcb_window_t child : children) {
            if (const auto pid = connection.pidOf(child))
                return pid;
        }
        window = parent;
    }
    return std::nullopt;
}

class X11WindowActivation : public ZRWindowActivation {
public:
    // True means that the focus was seen on the process, not merely that the request went out.
    bool activateProcess(qint64 pid) override
    {
        const Connection connection;
        if (!connection.isValid()) {
            ZRLogWarning(QStringLiteral("Cannot activate process %1: there is no X display").arg(pid));
            return false;
        }
        const auto window = windowOfProcess(connection, pid);
        if (!window) {
            ZRLogWarning(QStringLiteral("Process %1 shows no window to activate").arg(pid));
            return false;
        }
        if (connection.hasWindowManager()) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = *window;
            event.type = connection.atom("_NET_ACTIVE_WINDOW");
            // Source 2: a pager or another tool acting for the user.
            event.data.data32[0] = 2;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // A window manager listens on the root with these masks, so the message goes there and
            // not to the window. The manager may still ignore it, which only the checks below
            // reveal.
            xcb_send_event(connection.get(), 0, connection.root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        } else {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection.get(), *window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(connection.get(), XCB_INPUT_FOCUS_PARENT, *window, XCB_CURRENT_TIME);
        }
        xcb_flush(connection.get());
        for (int check = 0; check < focusChecks; ++check) {
            if (focusedProcessOn(connection) == pid)
                return true;
            std::this_thread::sleep_for(focusCheckInterval);
        }
        ZRLogWarning(QStringLiteral("The window of process %1 did not take the keyboard focus").arg(pid));
        return false;
    }

    std::optional<qint64> focusedProcess() const override
    {
        const Connection connection;
        if (!connection.isValid())
            return std::nullopt;
        return focusedProcessOn(connection);
    }
};

} // namespace

std::shared_ptr<ZRWindowActivation> ZRWindowActivation::x11()
{
    static const auto activation = std::make_shared<X11WindowActivation>();
    return activation;
}
