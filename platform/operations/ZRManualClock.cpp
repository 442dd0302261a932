/*
 * Keeps time as a start date plus an elapsed duration, which advance() moves from deadline to
 * deadline, running hand-offs on the way. One mutex guards the elapsed time, the entries and the
 * sleeper count, and one condition variable announces changes to both sleepers and threads waiting
 * for sleepers.
 */
#include "platform/operations/ZRManualClock.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"

#include <algorithm>

ZRManualClock::ZRManualClock(QDateTime start)
    : m_start(start.toUTC())
{ }

QDateTime ZRManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_elapsed).count());
}

void ZRManualClock::schedule(std::chrono::nanoseconds delay, std::function<void()> handOff)
{
    if (!handOff)
        throw ZRInvalidArgumentException(QStringLiteral("Nothing to schedule on the clock"));
    std::lock_guard lock(m_mutex);
    // The deadline is absolute, and a negative delay counts as 0. Such work still waits for the
    // next advance(), where advance(0) is enough.
    m_entries.push_back(
        {m_elapsed + std::max(delay, std::chrono::nanoseconds::zero()), m_nextSequence++, std::move(handOff)});
}

void ZRManualClock::sleepFor(std::chrono::nanoseconds duration)
{
    ZRDispatchThreadPool::BlockingScope sleeping;
    std::unique_lock lock(m_mutex);
    const std::chrono::nanoseconds end = m_elapsed + duration;
    ++m_sleepers;
    m_changed.notify_all();
    // The condition is checked before waiting, so a duration of 0 or less returns at once.
    m_changed.wait(lock, [&] { return m_elapsed >= end; });
    --m_sleepers;
    m_changed.notify_all();
}

void ZRManualClock::advance(std::chrono::nanoseconds duration)
{
    std::unique_lock lock(m_mutex);
    const std::chrono::nanoseconds target = m_elapsed + std::max(duration, std::chrono::nanoseconds::zero());
    for (;;) {
        // The search is repeated on each pass because a hand-off may have added entries. With
        // deadlines 5 and 3 and a step of 10 from 0, the time stands at 3, then 5, then 10.
        const auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
        });
        if (next == m_entries.end() || next->deadline > target)
            break;
        m_elapsed = std::max(m_elapsed, next->deadline);
        std::function<void()> handOff = std::move(next->handOff);
        m_entries.erase(next);
        m_changed.notify_all();
        // The hand-off runs unlocked, since it may call now() or schedule(), which take the same
        // mutex. It was moved out and its entry erased first, so it cannot run twice.
        lock.unlock();
        handOff();
        lock.lock();
    }
    m_elapsed = target;
    m_changed.notify_all();
}

std::chrono::nanoseconds ZRManualClock::elapsed() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

std::size_t ZRManualClock::scheduledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

int ZRManualClock::sleeperCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

bool ZRManualClock::waitForSleepers(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Returns false if the timeout passes with fewer sleepers.
    return m_changed.wait_for(lock, timeout, [&] { return m_sleepers >= count; });
}
