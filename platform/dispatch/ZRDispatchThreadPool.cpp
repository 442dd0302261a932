#include "platform/dispatch/ZRDispatchThreadPool.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchWork.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Beyond this many threads the pool stops growing: blocks then wait for a worker
// instead of exhausting the process.
constexpr int maximumThreadCount = 256;

// Threads above the width leave after being idle this long.
constexpr auto surplusIdleTime = 5s;

// How long queued tasks may sit without any task starting before the monitor
// adds a thread.
constexpr auto stallInterval = 100ms;

thread_local bool tlsIsWorker = false;
thread_local int tlsBlockingDepth = 0;

std::size_t laneOf(ZRDispatchQueuePriority priority)
{
    switch (priority) {
    case ZRDispatchQueuePriority::High:
        return 0;
    case ZRDispatchQueuePriority::Default:
        return 1;
    case ZRDispatchQueuePriority::Low:
        return 2;
    case ZRDispatchQueuePriority::Background:
        return 3;
    }
    return 1;
}

} // namespace

struct ZRDispatchThreadPool::State {
    explicit State(int poolWidth)
        : width(poolWidth)
    { }

    const int width;

    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable backlogAppeared;
    // One FIFO per priority; workers take from the most urgent lane first.
    std::array<std::deque<std::function<void()>>, 4> lanes;
    std::size_t queued = 0;
    int workers = 0;
    int idle = 0;
    // Idle workers already woken for queued tasks but not yet running: waking
    // more of them for the same tasks only costs context switches.
    int signalled = 0;
    int blocked = 0;
    std::uint64_t started = 0;
    bool monitorRunning = false;
    // The monitor sleeps until a backlog appears; only then does a new task
    // need to wake it. While it times a backlog it needs no wake-up at all,
    // and one per task would cost a context switch each.
    bool monitorAwaitsBacklog = false;

    bool takeLocked(std::function<void()>& task)
    {
        for (auto& lane : lanes) {
            if (!lane.empty()) {
                task = std::move(lane.front());
                lane.pop_front();
                --queued;
                ++started;
                return true;
            }
        }
        return false;
    }

    // Starts a worker when queued tasks outnumber the idle workers that are
    // about to take them and fewer than `width` workers are doing real work.
    void growIfNeededLocked()
    {
        if (queued > static_cast<std::size_t>(idle) && workers - blocked < width)
            spawnLocked();
    }

    bool spawnLocked()
    {
        if (workers >= maximumThreadCount)
            return false;
        try {
            // The state lives as long as the process, so detached threads may use it.
            std::thread([this] { workerLoop(); }).detach();
        } catch (const std::system_error& error) {
            ZRLogError(QStringLiteral("Could not start a dispatch worker thread: %1")
                           .arg(QString::fromLocal8Bit(error.what())));
            return false;
        }
        ++workers;
        if (!monitorRunning) {
            try {
                std::thread([this] { monitorLoop(); }).detach();
                monitorRunning = true;
            } catch (const std::system_error& error) {
                ZRLogError(QStringLiteral("Could not start the dispatch pool monitor: %1")
                               .arg(QString::fromLocal8Bit(error.what())));
            }
        }
        return true;
    }

    void workerLoop()
    {
        tlsIsWorker = true;
        std::unique_lock lock(mutex);
        for (;;) {
            std::function<void()> task;
            if (takeLocked(task)) {
                lock.unlock();
                try {
                    task();
                } catch (...) {
                    // Queues catch what their blocks throw; this only keeps a worker alive.
                    ZRLogError(QStringLiteral("A dispatch task ended with an exception"));
                }
                // Whatever the task captured is released before the lock is
                // taken again, and before the task stops counting as work.
                task = nullptr;
                zr::dispatchwork::ended();
                lock.lock();
                continue;
            }
            ++idle;
            bool timedOut = false;
            if (workers > width)
                timedOut = workAvailable.wait_for(lock, surplusIdleTime) == std::cv_status::timeout;
            else
                workAvailable.wait(lock);
            --idle;
            if (signalled > 0)
                --signalled;
            if (timedOut && queued == 0 && workers > width)
                break;
        }
        --workers;
    }

    // Adds a thread when tasks are queued but none has started for a while:
    // every worker is then stuck somewhere the pool cannot see.
    void monitorLoop()
    {
        std::unique_lock lock(mutex);
        // The first task of a thread added here is no sign that the others moved.
        std::uint64_t startsOfAddedThread = 0;
        for (;;) {
            monitorAwaitsBacklog = true;
            backlogAppeared.wait(lock, [this] { return queued > 0; });
            monitorAwaitsBacklog = false;
            const std::uint64_t startedBefore = started;
            const auto deadline = std::chrono::steady_clock::now() + stallInterval;
            while (std::chrono::steady_clock::now() < deadline)
                backlogAppeared.wait_until(lock, deadline);
            const bool stalled = queued > 0 && idle == 0 && started - startedBefore <= startsOfAddedThread;
            startsOfAddedThread = 0;
            if (stalled && spawnLocked()) {
                startsOfAddedThread = 1;
                ZRLogDebug(QStringLiteral("Dispatch pool grew to %1 threads after a stall").arg(workers));
            }
        }
    }
};

ZRDispatchThreadPool& ZRDispatchThreadPool::shared()
{
    // Never destroyed: detached workers and blocks queued during exit use it.
    static ZRDispatchThreadPool* pool = new ZRDispatchThreadPool;
    return *pool;
}

ZRDispatchThreadPool::ZRDispatchThreadPool()
    : m_state(*new State(std::max(4, static_cast<int>(std::thread::hardware_concurrency()))))
{ }

int ZRDispatchThreadPool::width() const
{
    return m_state.width;
}

bool ZRDispatchThreadPool::isWorkerThread()
{
    return tlsIsWorker;
}

void ZRDispatchThreadPool::post(ZRDispatchQueuePriority priority, std::function<void()> task)
{
    zr::dispatchwork::began();
    std::lock_guard lock(m_state.mutex);
    m_state.lanes[laneOf(priority)].push_back(std::move(task));
    ++m_state.queued;
    if (m_state.idle > m_state.signalled) {
        ++m_state.signalled;
        m_state.workAvailable.notify_one();
    }
    m_state.growIfNeededLocked();
    if (m_state.queued == 1 && m_state.monitorAwaitsBacklog)
        m_state.backlogAppeared.notify_one();
}

ZRDispatchThreadPool::BlockingScope::BlockingScope()
{
    if (!tlsIsWorker || tlsBlockingDepth++ > 0)
        return;
    m_counted = true;
    State& state = ZRDispatchThreadPool::shared().m_state;
    std::lock_guard lock(state.mutex);
    ++state.blocked;
    state.growIfNeededLocked();
}

ZRDispatchThreadPool::BlockingScope::~BlockingScope()
{
    if (!tlsIsWorker)
        return;
    --tlsBlockingDepth;
    if (!m_counted)
        return;
    State& state = ZRDispatchThreadPool::shared().m_state;
    std::lock_guard lock(state.mutex);
    --state.blocked;
}
