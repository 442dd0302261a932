/*
 * Keeps one process-wide clock behind a mutex, makes a system clock at the first request that
 * finds none, and builds delayed blocks on the clock's own schedule().
 */
#include "platform/operations/ZRClock.h"

#include "platform/core/ZRExceptions.h"
#include "platform/operations/ZRSystemClock.h"

#include <mutex>

namespace {

std::mutex sharedClockMutex;
std::shared_ptr<ZRClock> sharedClock;

} // namespace

ZRClock::~ZRClock() = default;

void ZRClock::after(std::chrono::nanoseconds delay, const ZRDispatchQueue& queue, ZRDispatchBlock block)
{
    if (!queue)
        throw ZRNilPointerException(QStringLiteral("No queue to run the delayed block on"));
    // The closure holds its own copy of the queue and is mutable so that the block can be moved
    // out when the delay ends.
    schedule(delay, [queue, block = std::move(block)]() mutable { queue.async(std::move(block)); });
}

std::shared_ptr<ZRClock> ZRClock::shared()
{
    std::lock_guard lock(sharedClockMutex);
    if (!sharedClock)
        sharedClock = std::make_shared<ZRSystemClock>();
    return sharedClock;
}

void ZRClock::setShared(std::shared_ptr<ZRClock> clock)
{
    std::lock_guard lock(sharedClockMutex);
    sharedClock = std::move(clock);
}
