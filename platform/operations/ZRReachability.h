#pragma once

#include <functional>
#include <memory>
#include <mutex>

enum class ZRReachabilityStatus {
    NotReachable,
    Reachable,
    // The monitor cannot tell; callers that only ask "not reachable?" treat it
    // as reachable.
    Unknown,
};

// A monitor of whether the internet can be reached from this computer: a
// current status that may be asked on any thread, and a change callback.
class ZRReachability {
public:
    using ChangeCallback = std::function<void()>;

    virtual ~ZRReachability();

    virtual ZRReachabilityStatus currentStatus() const = 0;

    // Whether the connection runs through a local network, Wi-Fi or wired,
    // rather than a mobile or other link. NO when the monitor cannot tell.
    virtual bool isReachableViaLocalNetwork() const { return false; }

    // From now on `changed` is called whenever the status changes, on the thread
    // where the monitor learns of it (the main thread for the system monitor);
    // it replaces an earlier callback. stopNotifier ends the calls: once it has
    // returned no new call begins.
    void startNotifier(ChangeCallback changed);
    void stopNotifier();
    bool isNotifying() const;

    // The monitor of this computer's internet connection.
    static std::shared_ptr<ZRReachability> internetReachability();

protected:
    // Calls the change callback, when one is set.
    void reportChange() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const ChangeCallback> m_changed;
};
