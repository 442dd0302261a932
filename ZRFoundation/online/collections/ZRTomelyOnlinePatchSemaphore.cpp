/*
 * Counts free units under one mutex and wakes all waiters on each change; a wait ends with a unit
 * or, once the clock has marked it expired, without one.
 */
#include "ZRFoundation/online/collections/ZRTomelyOnlinePatchSemaphore.h"

ZRTomelyOnlinePatchSemaphore::ZRTomelyOnlinePatchSemaphore(long value)
    : d(std::make_shared<State>())
{
    d->value = value < 0 ? 0 : value;
}

bool ZRTomelyOnlinePatchSemaphore::wait(std::chrono::nanoseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    if (d->value > 0) {
        --d->value;
        return true;
    }
    // The clock's hand-off only marks the wait as expired and wakes it; it
    // keeps the state alive when it falls due after the wait ended.
    const auto expired = std::make_shared<bool>(false);
    const std::shared_ptr<State> state = d;
    ++d->waiters;
    d->changed.notify_all();
    // The lock is dropped while scheduling, since a hand-off that ran at once on this thread would
    // block on the mutex already held.
    lock.unlock();
    ZRClock::shared()->schedule(timeout, [state, expired] {
        const std::lock_guard inner(state->mutex);
        *expired = true;
        state->changed.notify_all();
    });
    lock.lock();
    d->changed.wait(lock, [&] { return d->value > 0 || *expired; });
    --d->waiters;
    // The value decides, not the mark: a unit freed just as the time ran out is still taken.
    if (d->value > 0) {
        --d->value;
        return true;
    }
    return false;
}

void ZRTomelyOnlinePatchSemaphore::signal() const
{
    const std::lock_guard lock(d->mutex);
    ++d->value;
    d->changed.notify_all();
}

long ZRTomelyOnlinePatchSemaphore::value() const
{
    const std::lock_guard lock(d->mutex);
    return d->value;
}

int ZRTomelyOnlinePatchSemaphore::waiterCount() const
{
    const std::lock_guard lock(d->mutex);
    return d->waiters;
}
