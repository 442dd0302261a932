#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

// Bringing an application's window to the front with the keyboard focus, and
// asking whose window has the focus: what key presses need before they can
// go to the application a handler serves.
class ZRWindowActivation {
public:
    virtual ~ZRWindowActivation();
    // Activates a window of the process; true once that window holds the
    // keyboard focus, false when the process shows no window or it did not
    // take the focus.
    virtual bool activateProcess(qint64 processIdentifier) = 0;
    // The process whose window holds the keyboard focus; none when no window
    // of a known process has it.
    virtual std::optional<qint64> focusedProcess() const = 0;

    // On the X display: the window manager is asked through _NET_ACTIVE_WINDOW
    // for the window whose _NET_WM_PID is the process; without a window
    // manager the window is given the input focus directly.
    static std::shared_ptr<ZRWindowActivation> x11();
};
