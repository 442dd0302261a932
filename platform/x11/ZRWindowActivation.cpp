#include "platform/x11/ZRWindowActivation.h"

#include "platform/core/ZRLog.h"
#include "platform/x11/ZRX11Windows.h"

#include <chrono>
#include <thread>

ZRWindowActivation::~ZRWindowActivation() = default;

namespace {

using zr::x11::Connection;
using zr::x11::Window;

// How often, and how far apart, the focus is looked at after asking the
// window manager: it acts on the request in its own time.
constexpr int focusChecks = 40;
constexpr auto focusCheckInterval = std::chrono::milliseconds(25);
// The most client windows and tree children looked at.
constexpr std::uint32_t maximumWindows = 4096;

// A shown window of the process: among the window manager's clients, else
// among the top-level windows and their children.
std::optional<Window> windowOfProcess(const Connection& connection, qint64 pid)
{
    std::vector<Window> candidates = zr::x11::clientWindows(connection, maximumWindows);
    if (candidates.empty()) {
        std::vector<Window> topLevel;
        zr::x11::windowTree(connection, connection.root(), nullptr, &topLevel, maximumWindows);
        for (const Window window : topLevel) {
            candidates.push_back(window);
            if (candidates.size() < maximumWindows)
                zr::x11::windowTree(connection, window, nullptr, &candidates, maximumWindows - std::uint32_t(candidates.size()));
        }
    }
    // The client list is in mapping order: the newest window last.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        if (zr::x11::windowPid(connection, *it) == pid && zr::x11::isViewable(connection, *it))
            return *it;
    }
    return std::nullopt;
}

std::optional<qint64> focusedProcessOn(const Connection& connection)
{
    std::optional<Window> focused = zr::x11::focusedWindow(connection);
    if (!focused)
        return std::nullopt;
    // The focus may lie on a child of the client window, or on the frame a
    // window manager put around it: only the process a window declares
    // counts, since the server names the window manager for its frames.
    Window window = *focused;
    for (int depth = 0; depth < 64 && window != 0 && window != connection.root(); ++depth) {
        if (const auto pid = zr::x11::declaredWindowPid(connection, window))
            return pid;
        Window parent = 0;
        std::vector<Window> children;
        if (!zr::x11::windowTree(connection, window, &parent, depth == 0 ? &children : nullptr, maximumWindows))
            return std::nullopt;
        for (const Window child : children) {
            if (const auto pid = zr::x11::declaredWindowPid(connection, child))
                return pid;
        }
        window = parent;
    }
    return std::nullopt;
}

class X11WindowActivation : public ZRWindowActivation {
public:
    bool activateProcess(qint64 pid) override
    {
        const std::unique_ptr<Connection> connection = Connection::open();
        if (!connection) {
            ZRLogWarning(QStringLiteral("Cannot activate process %1: there is no X display").arg(pid));
            return false;
        }
        const auto window = windowOfProcess(*connection, pid);
        if (!window) {
            ZRLogWarning(QStringLiteral("Process %1 shows no window to activate").arg(pid));
            return false;
        }
        if (zr::x11::hasWindowManager(*connection))
            zr::x11::activateWindow(*connection, *window);
        else
            zr::x11::focusWindowDirectly(*connection, *window);
        for (int check = 0; check < focusChecks; ++check) {
            if (focusedProcessOn(*connection) == pid)
                return true;
            std::this_thread::sleep_for(focusCheckInterval);
        }
        ZRLogWarning(QStringLiteral("The window of process %1 did not take the keyboard focus").arg(pid));
        return false;
    }

    std::optional<qint64> focusedProcess() const override
    {
        const std::unique_ptr<Connection> connection = Connection::open();
        return connection ? focusedProcessOn(*connection) : std::nullopt;
    }
};

} // namespace

std::shared_ptr<ZRWindowActivation> ZRWindowActivation::x11()
{
    static const auto activation = std::make_shared<X11WindowActivation>();
    return activation;
}
