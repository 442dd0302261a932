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
    // The setting is read here rather than in the background block, which may
    // start late, even while the process exits; what the block does then must
    // not reach into the user defaults and Qt's settings.
    if (ignoresConnectionWarnings())
        return controller;
    // Making the system's monitor may take a while; nobody waits for it here.
    zr::performBlockInBackgroundQueue([weakController = std::weak_ptr<ZRNetworkStatusController>(controller)] {
        if (const std::shared_ptr<ZRNetworkStatusController> controller = weakController.lock())
            controller->startMonitoring();
    });
    return controller;
}

ZRNetworkStatusController::ZRNetworkStatusController()
    : m_reachabilityQueue(ZRDispatchQueue::create(QStringLiteral("ZRNetworkStatusController")))
    , m_proxyUpdateQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.proxy.updates")))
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
    // Made outside the queue: making it reads the routing tables, and a
    // setReachability on the main thread must not wait for that. A monitor set
    // in the meantime wins and this one is dropped.
    const std::shared_ptr<ZRReachability> made = ZRReachability::internetReachability();
    std::shared_ptr<ZRReachability> monitor;
    m_reachabilityQueue.sync([&] {
        std::lock_guard lock(m_mutex);
        if (!m_reachability)
            m_reachability = made;
        monitor = m_reachability;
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
    startMonitoring();
}

void ZRNetworkStatusController::startMonitoring()
{
    // A monitor set in the meantime is kept: the system's is made only when
    // none is in place.
    reachability();
    m_reachabilityQueue.sync([&] {
        std::shared_ptr<ZRReachability> monitor;
        {
            std::lock_guard lock(m_mutex);
            monitor = m_reachability;
        }
        if (monitor)
            monitor->startNotifier(changeCallback());
        // Only now: whoever sees the controller monitoring must also find the
        // notifier running (setReachability runs on this queue, so it cannot
        // slip in between).
        std::lock_guard lock(m_mutex);
        m_monitoring = true;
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
