/*
 * Keeps one lazily made service behind a mutex: registration stores a factory, and the first
 * request after it runs the factory and keeps the result. The factory runs with the lock held, so
 * it must not call back into either function.
 */
#include "ZRFoundation/controllers/ZRManagedObjectsService.h"

#include <mutex>

namespace {

struct ServiceSlot {
    std::mutex lock;
    ZRManagedObjectsService::Factory factory;
    std::shared_ptr<ZRManagedObjectsService> service;
};

ServiceSlot& serviceSlot()
{
    static ServiceSlot slot;
    return slot;
}

} // namespace

void ZRManagedObjectsService::registerServiceClass(Factory factory)
{
    ServiceSlot& slot = serviceSlot();
    const std::lock_guard lock(slot.lock);
    slot.factory = std::move(factory);
}

std::shared_ptr<ZRManagedObjectsService> ZRManagedObjectsService::sharedService()
{
    ServiceSlot& slot = serviceSlot();
    const std::lock_guard lock(slot.lock);
    if (!slot.service && slot.factory)
        slot.service = slot.factory();
    return slot.service;
}
