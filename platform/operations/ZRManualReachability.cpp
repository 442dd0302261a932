/*
 * Stores a status and a local-network flag as separate atomics and reports a change after an
 * exchange that really altered one of them.
 */
#include "platform/operations/ZRManualReachability.h"

ZRManualReachability::ZRManualReachability(ZRReachabilityStatus status)
    : m_status(status)
{ }

ZRReachabilityStatus ZRManualReachability::currentStatus() const
{
    return m_status.load();
}

void ZRManualReachability::setStatus(ZRReachabilityStatus status)
{
    if (m_status.exchange(status) != status)
        reportChange();
}

bool ZRManualReachability::isReachableViaLocalNetwork() const
{
    return m_local.load() && m_status.load() == ZRReachabilityStatus::Reachable;
}

void ZRManualReachability::setReachableViaLocalNetwork(bool local)
{
    // Reports even while the status is not Reachable and the combined answer stays false.
    if (m_local.exchange(local) != local)
        reportChange();
}
