/*
 * Keeps one process-wide table of announced services by token and passes changes to observers.
 * Announcing or withdrawing edits the table and copies the handlers under one lock, then calls
 * them after it is released, so a handler may call back in here without deadlock.
 */
#include "platform/discovery/ZRInProcessServices.h"

#include <QHash>
#include <QMap>

#include <atomic>
#include <mutex>

namespace zr::discovery {

namespace {

struct Registry {
    std::mutex lock;
    QMap<quint64, ZRPublishedService> services;
    QHash<quint64, std::function<void(const InProcessChange&)>> observers;
    // Starts at 1, which leaves 0 free for callers to mean no observer.
    quint64 nextObserver = 1;
};

Registry& registry()
{
    // Never deleted, so it stays valid for calls made during static destruction.
    static Registry* shared = new Registry();
    return *shared;
}

void tell(const QList<std::function<void(const InProcessChange&)>>& observers, const InProcessChange& change)
{
    for (const auto& observer : observers)
        observer(change);
}

} // namespace

quint64 nextInProcessToken()
{
    static std::atomic<quint64> next{1};
    return next++;
}

void announceInProcess(quint64 token, const ZRPublishedService& service)
{
    Registry& shared = registry();
    std::optional<ZRPublishedService> replaced;
    QList<std::function<void(const InProcessChange&)>> observers;
    {
        const std::lock_guard guard(shared.lock);
        if (const auto found = shared.services.constFind(token); found != shared.services.constEnd())
            replaced = *found;
        shared.services.insert(token, service);
        observers = shared.observers.values();
    }
    // Reusing token 5 for B after A reports A withdrawn, then B announced.
    if (replaced)
        tell(observers, {*replaced, false});
    tell(observers, {service, true});
}

void withdrawInProcess(quint64 token)
{
    Registry& shared = registry();
    std::optional<ZRPublishedService> withdrawn;
    QList<std::function<void(const InProcessChange&)>> observers;
    {
        const std::lock_guard guard(shared.lock);
        if (const auto found = shared.services.constFind(token); found != shared.services.constEnd()) {
            withdrawn = *found;
            shared.services.erase(found);
        }
        observers = shared.observers.values();
    }
    // An unknown or already withdrawn token reports nothing.
    if (withdrawn)
        tell(observers, {*withdrawn, false});
}

QList<ZRPublishedService> servicesInProcess()
{
    Registry& shared = registry();
    const std::lock_guard guard(shared.lock);
    return shared.services.values();
}

// Existing services are not replayed to the handler; a caller that observes before reading
// servicesInProcess misses none but may see one twice.
quint64 observeInProcess(std::function<void(const InProcessChange&)> handler)
{
    Registry& shared = registry();
    const std::lock_guard guard(shared.lock);
    const quint64 observer = shared.nextObserver++;
    shared.observers.insert(observer, std::move(handler));
    return observer;
}

// A handler already copied by a change in progress can still run after this returns.
void stopObservingInProcess(quint64 observer)
{
    Registry& shared = registry();
    const std::lock_guard guard(shared.lock);
    shared.observers.remove(observer);
}

} // namespace zr::discovery
