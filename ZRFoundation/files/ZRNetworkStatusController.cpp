#include "ZRFoundation/files/ZRNetworkStatusController.h"

#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

const QString ignoreConnectionWarningsKey = QStringLiteral("ignore_internet_connection_warnings");
const QString reachableKey = QStringLiteral("networkIsReachable");

} // namespace

std::shared_ptr<ZRNetworkStatusController> ZRNetworkStatusController::sharedNetworkStatusController()
{
    static const std::shared_ptr<ZRNetworkStatusController> shared = create();
    return shared;
}

std::shared_ptr<ZRNetworkStatusController> ZRNetworkStatusController::create(std::shared_ptr<ZRReachability> monitor)
{
    std::shared_ptr<ZRNetworkStatusController> controller(new ZRNetworkStatusController);
    if (monitor) {
        controller->setReachability(std::move(monitor));
        controller->monitorInternetConnection();
        return controller;
    }
    // Making the system's monitor may take a while; nobody waits for it here.
    zr::performBlockInBackgroundQueue([weakController = std::weak_ptr<ZRNetworkStatusController>(controller)] {
        if (const std::shared_ptr<ZRNetworkStatusController> controller = weakController.lock()) {
            controller->reachability();
            controller->monitorInternetConnection();
        }
    });
    return controller;
}

ZRNetworkStatusController::ZRNetworkStatusController()
    : m_reachabilityQueue(ZRDispatchQueue::create(QStringLiteral("ZRNetworkStatusController")))
{ }

ZRNetworkStatusController::~ZRNetworkStatusController()
{
    stopMonitoringInternetConnection();
}

bool ZRNetworkStatusController::networkIsReachable()
{
    if (ignoresConnectionWarnings())
        return true;
    return reachability()->currentStatus() != ZRReachabilityStatus::NotReachable;
}

std::shared_ptr<ZRReachability> ZRNetworkStatusController::reachability()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_reachability)
            return m_reachability;
    }
    std::shared_ptr<ZRReachability> monitor;
    m_reachabilityQueue.sync([&] {
        {
            std::lock_guard lock(m_mutex);
            monitor = m_reachability;
        }
        if (monitor)
            return;
        monitor = ZRReachability::internetReachability();
        std::lock_guard lock(m_mutex);
        if (m_reachability)
            monitor = m_reachability;
        else
            m_reachability = monitor;
    });
    return monitor;
}

void ZRNetworkStatusController::setReachability(std::shared_ptr<ZRReachability> monitor)
{
    m_reachabilityQueue.sync([&] {
        std::shared_ptr<ZRReachability> previous;
        bool monitoring = false;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_reachability, monitor);
            monitoring = m_monitoring;
        }
        if (previous == monitor || !monitoring)
            return;
        if (previous)
            previous->stopNotifier();
        if (monitor)
            monitor->startNotifier(changeCallback());
    });
}

void ZRNetworkStatusController::monitorInternetConnection()
{
    if (ignoresConnectionWarnings())
        return;
    reachability();
    m_reachabilityQueue.sync([&] {
        std::shared_ptr<ZRReachability> monitor;
        {
            std::lock_guard lock(m_mutex);
            m_monitoring = true;
            monitor = m_reachability;
        }
        if (monitor)
            monitor->startNotifier(changeCallback());
    });
}

void ZRNetworkStatusController::stopMonitoringInternetConnection()
{
    m_reachabilityQueue.sync([&] {
        std::shared_ptr<ZRReachability> monitor;
        {
            std::lock_guard lock(m_mutex);
            m_monitoring = false;
            monitor = m_reachability;
        }
        if (monitor)
            monitor->stopNotifier();
    });
}

ZRReachability::ChangeCallback ZRNetworkStatusController::changeCallback()
{
    return [weakSelf = weak_from_this()] {
        if (const std::shared_ptr<ZRNetworkStatusController> self = weakSelf.lock())
            self->networkStatusChanged();
    };
}

bool ZRNetworkStatusController::isMonitoring() const
{
    std::lock_guard lock(m_mutex);
    return m_monitoring;
}

void ZRNetworkStatusController::networkStatusChanged()
{
    ZRNotificationCenter::defaultCenter().post(
        ZRNetworkStatusChangedNotification, QVariant(), QVariantMap{{reachableKey, networkIsReachable()}});
}

bool ZRNetworkStatusController::ignoresConnectionWarnings()
{
    return ZRUserDefaults::standardUserDefaults()->objectForKey(ignoreConnectionWarningsKey).isValid();
}
