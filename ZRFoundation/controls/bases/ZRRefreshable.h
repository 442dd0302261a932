#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRClock.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ZRRefreshableDelegate {
public:
    virtual ~ZRRefreshableDelegate();
    // Runs on the main thread; `forced` when any request of the burst was.
    virtual void refreshForced(bool forced) = 0;
};

// Coalesces refresh requests: any number of requests made in a burst, on any
// threads, become one refreshForced on the main thread 0.1 s after the burst's
// first request. Later requests of the burst neither postpone it nor add a
// second refresh; a request after the refresh has begun opens a new burst.
//
// The burst's delay runs on the coalescer's own serial queue ("<class>.refresh")
// and is timed by ZRClock::shared() as it was when the coalescer was made. A
// pending refresh keeps the coalescer alive until it has run or was cancelled.
class ZRRefreshable : public std::enable_shared_from_this<ZRRefreshable> {
public:
    static constexpr std::chrono::milliseconds refreshDelay{100};

    // The delegate is not owned; clear it (or cancel) before it goes.
    static std::shared_ptr<ZRRefreshable> create(ZRRefreshableDelegate* delegate);
    virtual ~ZRRefreshable();

    ZRRefreshable(const ZRRefreshable&) = delete;
    ZRRefreshable& operator=(const ZRRefreshable&) = delete;

    void setNeedsRefreshForced(bool forced);
    // The pending refresh, if any, does not run; the next request starts anew.
    void cancel();

    ZRRefreshableDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(ZRRefreshableDelegate* delegate) { m_delegate.store(delegate); }
    bool refreshIsForced() const { return m_forced.load(); }
    bool isPending() const { return m_pending.load(); }

    // The label of the serial queue the delay runs on; empty before the first
    // request.
    QString queueLabel() const;

    // Coalescers alive in the process.
    static int liveCount();

protected:
    explicit ZRRefreshable(ZRRefreshableDelegate* delegate);
    // Names the queue; subclasses answer their own name.
    virtual QString className() const;

private:
    void fire(std::uint64_t generation);
    void refreshOnMainThread(std::uint64_t generation);

    std::atomic<ZRRefreshableDelegate*> m_delegate;
    std::atomic<bool> m_forced{false};
    std::atomic<bool> m_pending{false};
    // Moves on at every cancel, so a firing armed before it does nothing.
    std::atomic<std::uint64_t> m_generation{0};
    const std::shared_ptr<ZRClock> m_clock;
    mutable std::mutex m_queueMutex;
    ZRDispatchQueue m_queue;
};
