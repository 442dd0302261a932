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
