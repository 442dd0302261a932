/*
 * Waits and signals share a unit count under one mutex; a wait that finds no unit sleeps until a
 * signal raises the count, then takes the unit itself.
 */
#include "platform/dispatch/ZRDispatchSemaphore.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/dispatch/ZRDispatchTimer.h"

#include <condition_variable>
#include <mutex>

struct ZRDispatchSemaphore::State {
    std::mutex mutex;
    std::condition_variable available;
    long value = 0;
    long waiters = 0;
};

ZRDispatchSemaphore::ZRDispatchSemaphore(long value)
    : d(std::make_shared<State>())
{
    if (value < 0)
        throw ZRInvalidArgumentException(QStringLiteral("A semaphore cannot start with %1 units").arg(value));
    d->value = value;
}

bool ZRDispatchSemaphore::wait(std::chrono::nanoseconds timeout) const
{
    const auto deadline = ZRDispatchTimer::deadlineAfter(timeout);
    std::unique_lock lock(d->mutex);
    if (d->value == 0) {
        // Counts a pool worker as blocked, so the pool may start another thread to run the block
        // that signals.
        ZRDispatchThreadPool::BlockingScope waiting;
        ++d->waiters;
        // The count is tested once more at the deadline, so a unit freed just then is still taken.
        const bool got = d->available.wait_until(lock, deadline, [this] { return d->value > 0; });
        --d->waiters;
        if (!got)
            return false;
    }
    --d->value;
    return true;
}

void ZRDispatchSemaphore::wait() const
{
    std::unique_lock lock(d->mutex);
    if (d->value == 0) {
        ZRDispatchThreadPool::BlockingScope waiting;
        ++d->waiters;
        d->available.wait(lock, [this] { return d->value > 0; });
        --d->waiters;
    }
    --d->value;
}

bool ZRDispatchSemaphore::signal() const
{
    std::lock_guard lock(d->mutex);
    ++d->value;
    // `waiters` falls only when the woken thread runs again, so two quick signals to one waiter
    // both answer true.
    if (d->waiters == 0)
        return false;
    d->available.notify_one();
    return true;
}
