#include "platform/dispatch/ZRDispatchQueue.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/dispatch/ZRDispatchTimer.h"
#include "platform/dispatch/ZRDispatchWork.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QCoreApplication>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <semaphore>
#include <utility>
#include <vector>

// The shared part of every queue kind: label, queue-specific values and the
// record of which queues the running thread is inside.
class ZRDispatchQueueState : public std::enable_shared_from_this<ZRDispatchQueueState> {
public:
    explicit ZRDispatchQueueState(QString label)
        : m_label(std::move(label))
    { }
    virtual ~ZRDispatchQueueState() = default;

    ZRDispatchQueueState(const ZRDispatchQueueState&) = delete;
    ZRDispatchQueueState& operator=(const ZRDispatchQueueState&) = delete;

    const QString& label() const { return m_label; }

    virtual bool isConcurrent() const = 0;
    virtual void async(ZRDispatchBlock block, bool barrier) = 0;
    virtual void sync(const ZRDispatchBlock& block, bool barrier) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Whether the calling thread is inside a block of this queue.
    virtual bool isHeldByCurrentThread() const;

    // Runs the block on the calling thread as a block of this queue.
    void runInline(const ZRDispatchBlock& block);

    void setSpecific(const void* key, std::intptr_t value);
    bool findSpecific(const void* key, std::intptr_t& value) const;

private:
    const QString m_label;
    mutable std::mutex m_specificsMutex;
    std::vector<std::pair<const void*, std::intptr_t>> m_specifics;
};

namespace {

// The queues the thread is inside, innermost first: one frame per running
// block, kept on the stack of the code that runs it.
struct ExecutionFrame {
    ZRDispatchQueueState* queue;
    ExecutionFrame* outer;
};

thread_local ExecutionFrame* tlsInnermostFrame = nullptr;

class FrameScope {
public:
    explicit FrameScope(ZRDispatchQueueState* queue)
        : m_frame{queue, tlsInnermostFrame}
    {
        tlsInnermostFrame = &m_frame;
    }
    ~FrameScope() { tlsInnermostFrame = m_frame.outer; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    ExecutionFrame m_frame;
};

// A block that nobody waits for cannot hand an exception to anyone: it is
// logged and the queue goes on with its next block.
void invokeDetachedBlock(const QString& label, const ZRDispatchBlock& block)
{
    try {
        block();
    } catch (const std::exception& error) {
        ZRLogError(
            QStringLiteral("A block on the queue %1 threw: %2").arg(label, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        ZRLogError(QStringLiteral("A block on the queue %1 threw an exception").arg(label));
    }
}

void requireBlock(const ZRDispatchBlock& block)
{
    if (!block)
        throw ZRNilPointerException(QStringLiteral("A dispatch block must not be empty"));
}

// How long exit waits for blocks of the global queues that are still running
// before it lets the statics be destroyed under them. A block stuck for good
// (a socket that never answers) must not keep the process from ending.
constexpr std::chrono::seconds exitGracePeriod{2};

// Blocks of the global queues the calling thread is running: one on a worker
// inside a block, else none.
thread_local int tlsGlobalBlocksRunning = 0;

// The end of the process as the global queues see it. Once exit has begun they
// start no further block, since Qt's statics and ours are about to be destroyed
// and a block starting then would use them half torn down. What is still queued
// stays with its queue, which is never destroyed, so no block and nothing it
// captured is released during the teardown either. Blocks already running get
// a bounded time to end first.
class ExitPhase {
public:
    static ExitPhase& shared()
    {
        // Never destroyed: workers consult it while statics are torn down.
        static auto* const phase = new ExitPhase;
        return *phase;
    }

    bool hasBegun() const { return m_begun.load(std::memory_order_acquire); }

    // Counts a block of a global queue as running; false once exit has begun,
    // and the block must not start.
    bool beginBlock()
    {
        std::lock_guard lock(m_mutex);
        if (m_begun.load(std::memory_order_relaxed))
            return false;
        ++m_running;
        ++tlsGlobalBlocksRunning;
        return true;
    }

    void endBlock()
    {
        --tlsGlobalBlocksRunning;
        std::lock_guard lock(m_mutex);
        --m_running;
        m_changed.notify_all();
    }

    // Runs on the thread that ends the process; later calls return at once.
    void begin()
    {
        int stillRunning = 0;
        {
            std::unique_lock lock(m_mutex);
            if (m_begun.exchange(true, std::memory_order_acq_rel))
                return;
            // A block that calls exit itself would otherwise wait for its own end.
            const int own = tlsGlobalBlocksRunning;
            m_changed.wait_for(lock, exitGracePeriod, [&] { return m_running <= own; });
            stillRunning = m_running - own;
        }
        if (stillRunning > 0)
            ZRLogWarning(
                QStringLiteral("The process ends while %1 blocks of the global queues still run").arg(stillRunning));
    }

private:
    ExitPhase() = default;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_begun{false};
    int m_running = 0;
};

void beginExitPhase()
{
    ExitPhase::shared().begin();
}

// exit() destroys the thread_local objects of the thread that calls it before
// any object with static storage duration. An atexit hook, by contrast, runs
// only after every static made later than its registration has been destroyed,
// and Qt makes many of its statics on first use, often inside the very blocks
// at stake. Held by the process's initial thread, whose return from main() is
// the usual way out, this object starts the exit phase before any static goes.
// (An initial thread that ends with pthread_exit while others carry on would
// stop the global queues too; nothing here does that.)
struct InitialThreadExitWatch {
    InitialThreadExitWatch() = default;
    InitialThreadExitWatch(const InitialThreadExitWatch&) = delete;
    InitialThreadExitWatch& operator=(const InitialThreadExitWatch&) = delete;
    ~InitialThreadExitWatch() { beginExitPhase(); }
};

void watchForExit()
{
    thread_local bool checked = false;
    if (checked)
        return;
    checked = true;
    if (gettid() != getpid())
        return;
    [[maybe_unused]] thread_local InitialThreadExitWatch watch;
}

// How many blocks of one queue a worker runs back to back before it hands the
// queue back to the pool, so one busy queue cannot hold a thread for ever.
constexpr int continuationLimit = 64;

// How many pauses a synchronous dispatch spends watching a queue held by
// another thread before it parks.
constexpr int syncSpinLimit = 2000;

void relaxWhileSpinning()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Serial and concurrent queues on the shared pool. A queue keeps its pending
// blocks and lets the next ones start when the running ones allow it: any
// number of shared blocks, or one exclusive block (every block of a serial
// queue, a barrier on a concurrent one).
class PoolQueueState final : public ZRDispatchQueueState {
public:
    PoolQueueState(QString label, bool concurrent, ZRDispatchQueuePriority priority, bool global)
        : ZRDispatchQueueState(std::move(label))
        , m_concurrent(concurrent)
        , m_global(global)
        , m_priority(priority)
    { }

    ~PoolQueueState() override
    {
        if (!m_pending.empty())
            ZRLogWarning(QStringLiteral("The suspended queue %1 was released with %2 blocks that never ran")
                             .arg(label())
                             .arg(m_pending.size()));
    }

    bool isConcurrent() const override { return m_concurrent; }

    void async(ZRDispatchBlock block, bool barrier) override
    {
        std::vector<Item> ready;
        {
            std::lock_guard lock(m_mutex);
            if (m_global && ExitPhase::shared().hasBegun()) {
                m_keptAtExit.push_back(std::move(block));
                return;
            }
            m_pending.push_back(Item{std::move(block), nullptr, isExclusive(barrier)});
            admitLocked(ready);
        }
        start(ready);
    }

    void sync(const ZRDispatchBlock& block, bool barrier) override
    {
        if (isHeldByCurrentThread()) {
            if (isExclusive(barrier))
                ZRLogError(QStringLiteral("Synchronous dispatch onto the queue %1 from a block already running on it; "
                                          "running it inline instead of deadlocking")
                               .arg(label()));
            runInline(block);
            return;
        }
        const bool exclusive = isExclusive(barrier);
        std::binary_semaphore admitted(0);
        bool startsNow = false;
        {
            std::unique_lock lock(m_mutex);
            startsNow = startNowLocked(exclusive);
            // Most blocks run synchronously are a few look-ups under the
            // queue, so a queue held by another thread is soon free again: it
            // is waited for by spinning a moment first. A caller that parks at
            // once is handed the queue while still asleep, and its wake-up,
            // far longer than the block it waits for, holds up every caller
            // behind it.
            for (int spin = 0; !startsNow && spin < syncSpinLimit && m_suspendCount == 0;) {
                // Watched without the lock, which the running block needs
                // to finish.
                const unsigned seen = m_finishes.load(std::memory_order_relaxed);
                lock.unlock();
                while (spin < syncSpinLimit && m_finishes.load(std::memory_order_relaxed) == seen) {
                    relaxWhileSpinning();
                    ++spin;
                }
                lock.lock();
                startsNow = startNowLocked(exclusive);
            }
            if (!startsNow)
                m_pending.push_back(Item{{}, &admitted, exclusive});
        }
        if (!startsNow) {
            ZRDispatchThreadPool::BlockingScope waiting;
            admitted.acquire();
        }
        // Ends the block's turn even when it throws, so the queue is not left held.
        struct Finish {
            PoolQueueState& queue;
            bool exclusive;
            ~Finish() { queue.finish(exclusive); }
        } finish{*this, exclusive};
        runInline(block);
    }

    void suspend() override
    {
        if (m_global) {
            ZRLogWarning(QStringLiteral("The global queue %1 cannot be suspended").arg(label()));
            return;
        }
        std::lock_guard lock(m_mutex);
        ++m_suspendCount;
    }

    void resume() override
    {
        if (m_global) {
            ZRLogWarning(QStringLiteral("The global queue %1 cannot be resumed").arg(label()));
            return;
        }
        std::vector<Item> ready;
        {
            std::lock_guard lock(m_mutex);
            if (m_suspendCount == 0) {
                ZRLogError(QStringLiteral("The queue %1 was resumed more often than it was suspended").arg(label()));
                return;
            }
            if (--m_suspendCount == 0)
                admitLocked(ready);
        }
        start(ready);
    }

private:
    struct Item {
        ZRDispatchBlock block; // empty for a synchronous dispatch, whose caller runs it
        std::binary_semaphore* admitted; // the waiting caller of a synchronous dispatch
        bool exclusive;
    };

    bool isExclusive(bool barrier) const { return !m_concurrent || (barrier && !m_global); }

    // Starts a synchronous block at once when nothing waits before it and the
    // running blocks let it.
    bool startNowLocked(bool exclusive)
    {
        if (m_suspendCount != 0 || !m_pending.empty() || !canStartLocked(exclusive))
            return false;
        markStartedLocked(exclusive);
        return true;
    }

    bool canStartLocked(bool exclusive) const
    {
        return exclusive ? !m_exclusiveRunning && m_sharedRunning == 0 : !m_exclusiveRunning;
    }

    void markStartedLocked(bool exclusive)
    {
        if (exclusive)
            m_exclusiveRunning = true;
        else
            ++m_sharedRunning;
    }

    // Moves the pending blocks that may start now into `ready`, in order: a
    // block never overtakes an earlier one that has to wait.
    void admitLocked(std::vector<Item>& ready)
    {
        while (m_suspendCount == 0 && !m_pending.empty() && canStartLocked(m_pending.front().exclusive)) {
            markStartedLocked(m_pending.front().exclusive);
            ready.push_back(std::move(m_pending.front()));
            m_pending.pop_front();
            if (m_exclusiveRunning)
                break;
        }
    }

    void finishLocked(bool exclusive)
    {
        if (exclusive)
            m_exclusiveRunning = false;
        else
            --m_sharedRunning;
        m_finishes.fetch_add(1, std::memory_order_relaxed);
    }

    void finish(bool exclusive)
    {
        std::vector<Item> ready;
        {
            std::lock_guard lock(m_mutex);
            finishLocked(exclusive);
            admitLocked(ready);
        }
        start(ready);
    }

    void start(std::vector<Item>& ready)
    {
        for (Item& item : ready) {
            if (item.admitted) {
                item.admitted->release();
                continue;
            }
            auto self = std::static_pointer_cast<PoolQueueState>(shared_from_this());
            ZRDispatchThreadPool::shared().post(m_priority,
                [self = std::move(self), item = std::move(item)]() mutable { self->drain(std::move(item)); });
        }
    }

    // Runs an admitted block on a worker, then, while the queue lets exactly one
    // more block start, that one too.
    void drain(Item item)
    {
        for (int run = 0;; ++run) {
            const bool exclusive = item.exclusive;
            if (m_global && !ExitPhase::shared().beginBlock()) {
                std::lock_guard lock(m_mutex);
                finishLocked(exclusive);
                m_keptAtExit.push_back(std::move(item.block));
                return;
            }
            {
                FrameScope frame(this);
                invokeDetachedBlock(label(), item.block);
            }
            if (m_global)
                ExitPhase::shared().endBlock();
            // What the block captured dies before the next block may start.
            item.block = nullptr;
            std::vector<Item> ready;
            {
                std::lock_guard lock(m_mutex);
                finishLocked(exclusive);
                admitLocked(ready);
            }
            if (run < continuationLimit && ready.size() == 1 && !ready.front().admitted) {
                item = std::move(ready.front());
                continue;
            }
            start(ready);
            return;
        }
    }

    const bool m_concurrent;
    const bool m_global;
    const ZRDispatchQueuePriority m_priority;

    std::mutex m_mutex;
    std::deque<Item> m_pending;
    // Blocks of a global queue that came due once exit had begun; the queue is
    // never destroyed, so neither are they.
    std::vector<ZRDispatchBlock> m_keptAtExit;
    int m_sharedRunning = 0;
    bool m_exclusiveRunning = false;
    int m_suspendCount = 0;
    // Counts the blocks that finished, for a spinning caller to notice one.
    std::atomic<unsigned> m_finishes{0};
};

// The queue of the Qt main event loop. Each block gets a turn of the loop of
// its own; a block that spins a nested loop lets later blocks run inside it,
// as any other event of the loop would.
class MainQueueState final : public ZRDispatchQueueState {
public:
    MainQueueState()
        : ZRDispatchQueueState(QStringLiteral("com.halvorsek.dispatch.main"))
    { }

    bool isConcurrent() const override { return false; }

    bool isHeldByCurrentThread() const override { return zr::isMainThread(); }

    void async(ZRDispatchBlock block, bool) override { enqueue(Item{std::move(block), nullptr, nullptr}); }

    // Inline on the main thread; otherwise the caller waits for the loop to run it.
    void sync(const ZRDispatchBlock& block, bool) override
    {
        if (zr::isMainThread()) {
            runInline(block);
            return;
        }
        if (!QCoreApplication::instance()) {
            ZRLogError(QStringLiteral("No application object: a synchronous block for the main queue was dropped"));
            return;
        }
        Waiter waiter;
        enqueue(Item{{}, &block, &waiter});
        {
            ZRDispatchThreadPool::BlockingScope waiting;
            waiter.done.acquire();
        }
        if (waiter.error)
            std::rethrow_exception(waiter.error);
    }

    void suspend() override
    {
        std::lock_guard lock(m_mutex);
        ++m_suspendCount;
    }

    void resume() override
    {
        std::size_t turns = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_suspendCount == 0) {
                ZRLogError(QStringLiteral("The queue %1 was resumed more often than it was suspended").arg(label()));
                return;
            }
            if (--m_suspendCount == 0 && m_pending.size() > m_turnsQueued) {
                turns = m_pending.size() - m_turnsQueued;
                m_turnsQueued += turns;
            }
        }
        for (std::size_t i = 0; i < turns; ++i)
            queueTurn();
    }

private:
    struct Waiter {
        std::binary_semaphore done{0};
        std::exception_ptr error;
    };

    struct Item {
        ZRDispatchBlock block;
        const ZRDispatchBlock* syncBlock = nullptr;
        Waiter* waiter = nullptr;
    };

    void enqueue(Item item)
    {
        bool queueTurnNow = false;
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(item));
            if (m_suspendCount == 0) {
                ++m_turnsQueued;
                queueTurnNow = true;
            }
        }
        if (queueTurnNow)
            queueTurn();
    }

    // A turn runs whichever block is first when it comes, so blocks keep their
    // order even though turns are interchangeable. A turn that comes while the
    // queue is suspended is spent; resuming queues one for every waiting block.
    void queueTurn()
    {
        zr::enqueueOnMainThread([self = shared_from_this()] { static_cast<MainQueueState&>(*self).runTurn(); });
    }

    void runTurn()
    {
        Item item;
        {
            std::lock_guard lock(m_mutex);
            --m_turnsQueued;
            if (m_suspendCount > 0 || m_pending.empty())
                return;
            item = std::move(m_pending.front());
            m_pending.pop_front();
        }
        FrameScope frame(this);
        if (!item.waiter) {
            invokeDetachedBlock(label(), item.block);
            return;
        }
        try {
            (*item.syncBlock)();
        } catch (...) {
            item.waiter->error = std::current_exception();
        }
        item.waiter->done.release();
    }

    std::mutex m_mutex;
    std::deque<Item> m_pending;
    std::size_t m_turnsQueued = 0;
    int m_suspendCount = 0;
};

QString globalLabel(ZRDispatchQueuePriority priority)
{
    switch (priority) {
    case ZRDispatchQueuePriority::High:
        return QStringLiteral("com.halvorsek.dispatch.global.high");
    case ZRDispatchQueuePriority::Default:
        return QStringLiteral("com.halvorsek.dispatch.global.default");
    case ZRDispatchQueuePriority::Low:
        return QStringLiteral("com.halvorsek.dispatch.global.low");
    case ZRDispatchQueuePriority::Background:
        return QStringLiteral("com.halvorsek.dispatch.global.background");
    }
    return QStringLiteral("com.halvorsek.dispatch.global.default");
}

} // namespace

bool ZRDispatchQueueState::isHeldByCurrentThread() const
{
    for (const ExecutionFrame* frame = tlsInnermostFrame; frame; frame = frame->outer) {
        if (frame->queue == this)
            return true;
    }
    return false;
}

void ZRDispatchQueueState::runInline(const ZRDispatchBlock& block)
{
    FrameScope frame(this);
    block();
}

void ZRDispatchQueueState::setSpecific(const void* key, std::intptr_t value)
{
    std::lock_guard lock(m_specificsMutex);
    auto found
        = std::find_if(m_specifics.begin(), m_specifics.end(), [key](const auto& entry) { return entry.first == key; });
    if (found != m_specifics.end()) {
        if (value == 0)
            m_specifics.erase(found);
        else
            found->second = value;
    } else if (value != 0) {
        m_specifics.emplace_back(key, value);
    }
}

bool ZRDispatchQueueState::findSpecific(const void* key, std::intptr_t& value) const
{
    std::lock_guard lock(m_specificsMutex);
    for (const auto& entry : m_specifics) {
        if (entry.first == key) {
            value = entry.second;
            return true;
        }
    }
    return false;
}

ZRDispatchQueue::ZRDispatchQueue(std::shared_ptr<ZRDispatchQueueState> state)
    : d(std::move(state))
{ }

ZRDispatchQueueState& ZRDispatchQueue::state() const
{
    if (!d)
        throw ZRNilPointerException(QStringLiteral("Dispatch on a null queue"));
    return *d;
}

ZRDispatchQueue ZRDispatchQueue::create(const QString& label, ZRDispatchQueueAttributes attributes)
{
    watchForExit();
    return ZRDispatchQueue(std::make_shared<PoolQueueState>(
        label, attributes == ZRDispatchQueueAttributes::Concurrent, ZRDispatchQueuePriority::Default, false));
}

ZRDispatchQueue ZRDispatchQueue::main()
{
    // The process-wide queues are never destroyed, like the pool and the timer
    // thread: blocks may still run on them while statics are torn down at exit.
    static const auto* const queue = new ZRDispatchQueue(std::make_shared<MainQueueState>());
    watchForExit();
    return *queue;
}

ZRDispatchQueue ZRDispatchQueue::global(ZRDispatchQueuePriority priority)
{
    static const auto* const queues = [] {
        auto* made = new std::array<ZRDispatchQueue, 4>;
        for (auto p : {ZRDispatchQueuePriority::High, ZRDispatchQueuePriority::Default, ZRDispatchQueuePriority::Low,
                 ZRDispatchQueuePriority::Background}) {
            (*made)[static_cast<std::size_t>(p)]
                = ZRDispatchQueue(std::make_shared<PoolQueueState>(globalLabel(p), true, p, true));
        }
        // For an exit from another thread than the initial one, or an initial
        // thread that never came here.
        std::atexit(beginExitPhase);
        return made;
    }();
    watchForExit();
    return (*queues)[static_cast<std::size_t>(priority)];
}

ZRDispatchQueue ZRDispatchQueue::current()
{
    if (tlsInnermostFrame)
        return ZRDispatchQueue(tlsInnermostFrame->queue->shared_from_this());
    if (zr::isMainThread())
        return main();
    return {};
}

std::intptr_t ZRDispatchQueue::currentSpecific(const void* key)
{
    std::intptr_t value = 0;
    for (const ExecutionFrame* frame = tlsInnermostFrame; frame; frame = frame->outer) {
        if (frame->queue->findSpecific(key, value))
            return value;
    }
    if (zr::isMainThread())
        main().d->findSpecific(key, value);
    return value;
}

QString ZRDispatchQueue::label() const
{
    return state().label();
}

bool ZRDispatchQueue::isConcurrent() const
{
    return state().isConcurrent();
}

void ZRDispatchQueue::async(ZRDispatchBlock block) const
{
    requireBlock(block);
    state().async(std::move(block), false);
}

void ZRDispatchQueue::after(std::chrono::nanoseconds delay, ZRDispatchBlock block) const
{
    requireBlock(block);
    if (delay <= std::chrono::nanoseconds::zero()) {
        state().async(std::move(block), false);
        return;
    }
    ZRDispatchTimer::schedule(ZRDispatchTimer::deadlineAfter(delay),
        [queue = state().shared_from_this(), block = std::move(block)]() mutable {
            queue->async(std::move(block), false);
        });
}

void ZRDispatchQueue::sync(const ZRDispatchBlock& block) const
{
    requireBlock(block);
    state().sync(block, false);
}

void ZRDispatchQueue::barrierAsync(ZRDispatchBlock block) const
{
    requireBlock(block);
    state().async(std::move(block), true);
}

void ZRDispatchQueue::barrierSync(const ZRDispatchBlock& block) const
{
    requireBlock(block);
    state().sync(block, true);
}

void ZRDispatchQueue::suspend() const
{
    state().suspend();
}

void ZRDispatchQueue::resume() const
{
    state().resume();
}

const void* ZRDispatchQueue::key() const
{
    return &state();
}

void ZRDispatchQueue::setSpecific(const void* key, std::intptr_t value) const
{
    state().setSpecific(key, value);
}

std::intptr_t ZRDispatchQueue::specific(const void* key) const
{
    std::intptr_t value = 0;
    state().findSpecific(key, value);
    return value;
}

void ZRDispatchQueue::runInline(const ZRDispatchBlock& block) const
{
    requireBlock(block);
    state().runInline(block);
}

bool zr::dispatchwork::insideNonMainQueue()
{
    const void* const mainQueue = ZRDispatchQueue::main().key();
    for (const ExecutionFrame* frame = tlsInnermostFrame; frame; frame = frame->outer) {
        if (frame->queue != mainQueue)
            return true;
    }
    return false;
}
