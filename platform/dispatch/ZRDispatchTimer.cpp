#include "platform/dispatch/ZRDispatchTimer.h"

#include "platform/core/ZRLog.h"

#include <algorithm>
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
        static TimerThread* timer = new TimerThread;
        return *timer;
    }

    void schedule(Clock::time_point deadline, std::function<void()> fire)
    {
        std::lock_guard lock(m_mutex);
        m_heap.push_back({deadline, m_nextSequence++, std::move(fire)});
        std::push_heap(m_heap.begin(), m_heap.end(), firesLater);
        if (m_heap.front().sequence == m_nextSequence - 1)
            m_changed.notify_one();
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
            lock.unlock();
            try {
                fire();
            } catch (...) {
                ZRLogError(QStringLiteral("A delayed dispatch could not be handed to its queue"));
            }
            fire = nullptr;
            lock.lock();
        }
    }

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

Clock::time_point ZRDispatchTimer::deadlineAfter(std::chrono::nanoseconds timeout)
{
    // About a century: far enough to mean "never", near enough not to overflow.
    constexpr std::chrono::nanoseconds longest = std::chrono::hours(24 * 365 * 100);
    return Clock::now() + std::clamp(timeout, std::chrono::nanoseconds::zero(), longest);
}
