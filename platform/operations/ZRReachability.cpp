/*
 * Holds one replaceable change callback behind a mutex and calls it from reportChange();
 * subclasses supply the status.
 */
#include "platform/operations/ZRReachability.h"

#include "platform/operations/ZRInternetReachability.h"

ZRReachability::~ZRReachability() = default;

void ZRReachability::startNotifier(ChangeCallback changed)
{
    std::lock_guard lock(m_mutex);
    // An empty function is stored as null, so isNotifying() then answers false.
    m_changed = changed ? std::make_shared<const ChangeCallback>(std::move(changed)) : nullptr;
}

void ZRReachability::stopNotifier()
{
    std::lock_guard lock(m_mutex);
    m_changed.reset();
}

bool ZRReachability::isNotifying() const
{
    std::lock_guard lock(m_mutex);
    return m_changed != nullptr;
}

std::shared_ptr<ZRReachability> ZRReachability::internetReachability()
{
    return ZRInternetReachability::create();
}

void ZRReachability::reportChange() const
{
    std::shared_ptr<const ChangeCallback> changed;
    {
        std::lock_guard lock(m_mutex);
        changed = m_changed;
    }
    // Runs with the lock free, so the callback may call startNotifier() or stopNotifier() itself.
    if (changed)
        (*changed)();
}
