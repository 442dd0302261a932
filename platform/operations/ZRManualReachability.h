#pragma once

#include "platform/operations/ZRReachability.h"

#include <atomic>

// A monitor whose status is set by hand (tests, and hosts that know better
// than the system). A change is reported on the thread that sets it.
class ZRManualReachability final : public ZRReachability {
public:
    explicit ZRManualReachability(ZRReachabilityStatus status = ZRReachabilityStatus::Reachable);

    ZRReachabilityStatus currentStatus() const override;
    // Reports a change only when the status differs from the current one.
    void setStatus(ZRReachabilityStatus status);

    // NO until set; only while the status is Reachable.
    bool isReachableViaLocalNetwork() const override;
    void setReachableViaLocalNetwork(bool local);

private:
    std::atomic<ZRReachabilityStatus> m_status;
    std::atomic<bool> m_local{false};
};
