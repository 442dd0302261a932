/*
 * Keeps a count of outstanding work under one mutex, and lets callers either block until it
 * reaches zero or leave a block to be queued then. Copies of a group, including those captured by
 * its queued work, share that state and keep it alive.
 */
#include "platform/dispatch/ZRDispatchGroup.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/dispatch/ZRDispatchTimer.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

struct ZRDispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    long outstanding = 0;
    // Filled only while work is outstanding, and emptied by the leave that brings the count to
    // zero, so each entry is queued once.
    std::vector<std::pair<ZRDispatchQueue, ZRDispatchBlock>> notifications;
};

namespace {

void requireBlock(const ZRDispatchQueue& queue, const ZRDispatchBlock& block)
{
    if (!queue)
        throw ZRNilPointerException(QStringLiteral("Dispatch group work needs a queue"));
    if (!block)
        throw ZRNilPointerException(QStringLiteral("A dispatch block must not be empty"));
}

} // namespace

ZRDispatchGroup::ZRDispatchGroup()
    : d(std::make_shared<State>())
{ }

void ZRDispatchGroup::enter() const
{
    std::lock_guard lock(d->mutex);
    ++d->outstanding;
}

// With two enters, the first leave takes the count from 2 to 1 and does nothing more; the second
// reaches 0, wakes the waiters and queues the notifications.
void ZRDispatchGroup::leave() const
{
    std::vector<std::pair<ZRDispatchQueue, ZRDispatchBlock>> due;
    {
        std::lock_guard lock(d->mutex);
        if (d->outstanding == 0) {
            ZRLogError(QStringLiteral("A dispatch group was left more often than it was entered"));
            return;
        }
        if (--d->outstanding > 0)
            return;
        due.swap(d->notifications);
        d->empty.notify_all();
    }
    // Queued after the mutex is released, so no queue's lock is taken while the group's is held.
    for (auto& [queue, block] : due)
        queue.async(std::move(block));
}

void ZRDispatchGroup::async(const ZRDispatchQueue& queue, ZRDispatchBlock block) const
{
    requireBlock(queue, block);
    // Entered before queueing: a worker could otherwise finish and leave before the enter, and a
    // wait right after this call could miss the work.
    enter();
    queue.async([group = *this, block = std::move(block)] {
        // Leaves even when the block throws, or waiters would wait for ever.
        struct Leave {
            const ZRDispatchGroup& group;
            ~Leave() { group.leave(); }
        } leave{group};
        block();
    });
}

bool ZRDispatchGroup::wait(std::chrono::nanoseconds timeout) const
{
    // Taken before the lock, so time spent getting the mutex counts towards the time-out.
    const auto deadline = ZRDispatchTimer::deadlineAfter(timeout);
    std::unique_lock lock(d->mutex);
    if (d->outstanding == 0)
        return true;
    ZRDispatchThreadPool::BlockingScope waiting;
    // The count is checked again on waking; if new work entered meanwhile, the wait goes on.
    return d->empty.wait_until(lock, deadline, [this] { return d->outstanding == 0; });
}

void ZRDispatchGroup::wait() const
{
    std::unique_lock lock(d->mutex);
    if (d->outstanding == 0)
        return;
    ZRDispatchThreadPool::BlockingScope waiting;
    d->empty.wait(lock, [this] { return d->outstanding == 0; });
}

void ZRDispatchGroup::notify(const ZRDispatchQueue& queue, ZRDispatchBlock block) const
{
    requireBlock(queue, block);
    {
        std::lock_guard lock(d->mutex);
        // Checked under the mutex that the last leave holds while taking the list, so a
        // notification can't slip in just after and be stranded.
        if (d->outstanding > 0) {
            d->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}
