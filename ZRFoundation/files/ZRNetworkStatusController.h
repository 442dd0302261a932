#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRReachability.h"

#include <QString>

#include <memory>
#include <mutex>

// Posted on the default notification centre, without object, whenever the
// monitor reports a change; user info {"networkIsReachable": bool}.
inline const QString ZRNetworkStatusChangedNotification = QStringLiteral("ZR_NetworkStatusChanged_Notification");

// Whether the internet can be reached, for the whole process. Operations that
// need the network ask networkIsReachable() before they start; operation-queue
// controllers that need it follow ZRNetworkStatusChangedNotification.
//
// When the user default "ignore_internet_connection_warnings" holds any value
// (even NO), the network always counts as reachable and no monitoring starts.
class ZRNetworkStatusController : public std::enable_shared_from_this<ZRNetworkStatusController> {
public:
    // Made on first use; it starts watching the system's monitor in the
    // background, or the monitor set with setReachability in the meantime.
    static std::shared_ptr<ZRNetworkStatusController> sharedNetworkStatusController();

    // A controller of its own. With a monitor it watches that one at once;
    // without, it makes the system's monitor and watches it in the background
    // (unless a monitor was set by then). The user default is read here, on the
    // calling thread.
    static std::shared_ptr<ZRNetworkStatusController> create(std::shared_ptr<ZRReachability> monitor = nullptr);

    ~ZRNetworkStatusController();
    ZRNetworkStatusController(const ZRNetworkStatusController&) = delete;
    ZRNetworkStatusController& operator=(const ZRNetworkStatusController&) = delete;

    // Cheap; may be asked on any thread. The monitor is made on first use, so
    // the answer is right from the first call.
    bool networkIsReachable();

    // The monitor, made on first use (the system's monitor of the internet
    // connection unless one was set).
    std::shared_ptr<ZRReachability> reachability();
    // Puts another monitor in place (tests, or a host that knows better); when
    // the controller is monitoring, it stops watching the old one and watches
    // the new one.
    void setReachability(std::shared_ptr<ZRReachability> monitor);

    void monitorInternetConnection();
    void stopMonitoringInternetConnection();
    bool isMonitoring() const;

    // The monitor's change callback: posts ZRNetworkStatusChangedNotification on
    // the calling thread.
    void networkStatusChanged();

    ZRDispatchQueue reachabilityQueue() const { return m_reachabilityQueue; }

private:
    ZRNetworkStatusController();
    static bool ignoresConnectionWarnings();
    // monitorInternetConnection without asking the user defaults.
    void startMonitoring();
    ZRReachability::ChangeCallback changeCallback();

    const ZRDispatchQueue m_reachabilityQueue;
    mutable std::mutex m_mutex;
    std::shared_ptr<ZRReachability> m_reachability;
    bool m_monitoring = false;
};
