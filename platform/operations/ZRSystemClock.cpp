/*
 * Answers the date in UTC, passes delayed work to the dispatch timer and sleeps on the calling
 * thread.
 */
#include "platform/operations/ZRSystemClock.h"

#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/dispatch/ZRDispatchTimer.h"

#include <thread>

QDateTime ZRSystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

void ZRSystemClock::schedule(std::chrono::nanoseconds delay, std::function<void()> handOff)
{
    // Negative delays are raised to zero: -5 ms gets the same deadline as 0.
    ZRDispatchTimer::schedule(
        ZRDispatchTimer::deadlineAfter(std::max(delay, std::chrono::nanoseconds::zero())), std::move(handOff));
}

void ZRSystemClock::sleepFor(std::chrono::nanoseconds duration)
{
    if (duration <= std::chrono::nanoseconds::zero())
        return;
    // A sleeping pool worker does not hold back the blocks of other queues.
    ZRDispatchThreadPool::BlockingScope sleeping;
    std::this_thread::sleep_for(duration);
}
