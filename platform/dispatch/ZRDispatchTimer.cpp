#include "platform/dispatch/ZRDispatchTimer.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchWork.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = ZRDispatchTimer::Clock;

struct Entry {
    Clock::time_point deadline;
    std::uint64_t sequence;
    std::function<void()> fire;
};

// Heap order: the earliest deadline on top, the earlier submission first on ties.
bool firesLater(const Entry& a, const Entry& b)
{
    if (a.deadline != b.deadline)
        return a.deadline > b.deadline;
    return a.sequence > b.sequence;
}

class TimerThread {
public:
    static TimerThread& shared()
    {
        // Never destroyed: the detached thread waits on it until the process ends.
        static TimerThread* timer = [] {
            auto* made = new TimerThread;
            started.store(made, std::memory_order_release);
            return made;
        }();
        return *timer;
    }

    // The timer thread when something has been scheduled, else null: asking
    // what is due need not start it.
    static TimerThread* ifStarted() { return started.load(std::memory_order_acquire); }

    void schedule(Clock::time_point deadline, std::function<void()> fire)
    {
        std::lock_guard lock(m_mutex);
        m_heap.push_back({deadline, m_nextSequence++, std::move(fire)});
        std::push_heap(m_heap.begin(), m_heap.end(), firesLater);
        if (m_heap.front().sequence == m_nextSequence - 1)
            m_changed.notify_one();
    }

    std::size_t dueCount(Clock::time_point now)
    {
        std::lock_guard lock(m_mutex);
        // The heap's first entry fires first: nothing is due before it is.
        if (m_heap.empty() || m_heap.front().deadline > now)
            return 0;
        return static_cast<std::size_t>(
            std::count_if(m_heap.begin(), m_heap.end(), [now](const Entry& entry) { return entry.deadline <= now; }));
    }

private:
    TimerThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_heap.empty()) {
                m_changed.wait(lock);
                continue;
            }
            // A copy: scheduling moves the heap's entries while this waits.
            const Clock::time_point next = m_heap.front().deadline;
            if (Clock::now() < next) {
                m_changed.wait_until(lock, next);
                continue;
            }
            std::pop_heap(m_heap.begin(), m_heap.end(), firesLater);
            std::function<void()> fire = std::move(m_heap.back().fire);
            m_heap.pop_back();
            // Counted before the heap's lock is released, so a drain finds it
            // either due in the heap or counted.
            zr::dispatchwork::began();
            lock.unlock();
            try {
                fire();
            } catch (...) {
                ZRLogError(QStringLiteral("A delayed dispatch could not be handed to its queue"));
            }
            fire = nullptr;
            zr::dispatchwork::ended();
            lock.lock();
        }
    }

    static inline std::atomic<TimerThread*> started{nullptr};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_heap;
    std::uint64_t m_nextSequence = 0;
};

} // namespace

void ZRDispatchTimer::schedule(Clock::time_point deadline, std::function<void()> fire)
{
    TimerThread::shared().schedule(deadline, std::move(fire));
}

std::size_t ZRDispatchTimer::dueCount(Clock::time_point now)
{
    TimerThread* const timer = TimerThread::ifStarted();
    return timer ? timer->dueCount(now) : 0;
}

Clock::time_point ZRDispatchTimer::deadlineAfter(std::chrono::nanoseconds timeout)
{
    // About a century: far enough to mean "never", near enough not to overflow.
    constexpr std::chrono::nanoseconds longest = std::chrono::hours(24 * 365 * 100);
    return Clock::now() + std::clamp(timeout, std::chrono::nanoseconds::zero(), longest);
}
