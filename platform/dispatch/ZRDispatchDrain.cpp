#include "platform/dispatch/ZRDispatchDrain.h"

#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/dispatch/ZRDispatchTimer.h"
#include "platform/dispatch/ZRDispatchWork.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

namespace {

using namespace std::chrono_literals;

// How long one wait lasts before the drain looks again: short, since a block
// for the main thread waits for the drain's next turn of event processing.
constexpr auto pollInterval = 1ms;

} // namespace

QString ZRDispatchDrainResult::description() const
{
    switch (outcome) {
    case Outcome::Drained:
        return QStringLiteral("every dispatched block has run");
    case Outcome::Refused:
        return QStringLiteral("a drain from a dispatch worker or inside a queue's block would wait for itself");
    case Outcome::TimedOut:
        break;
    }
    return QStringLiteral("%1 blocks still queued, running or waiting for the main thread, and %2 delayed blocks due")
        .arg(blocksInFlight)
        .arg(delayedBlocksDue);
}

namespace zr {

ZRDispatchDrainResult drainDispatch(std::chrono::milliseconds timeout)
{
    ZRDispatchDrainResult result;
    // Every frame counts, not just the innermost: a queue's block that waits in
    // a nested synchronous dispatch still holds that queue's later blocks back.
    if (ZRDispatchThreadPool::isWorkerThread() || dispatchwork::insideNonMainQueue()) {
        result.outcome = ZRDispatchDrainResult::Outcome::Refused;
        return result;
    }
    const bool onMainThread = isMainThread();
    const auto deadline = ZRDispatchTimer::Clock::now() + timeout;
    for (;;) {
        if (onMainThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto now = ZRDispatchTimer::Clock::now();
        // Due timers first: one handed on after this look is counted as work
        // before it leaves the timer, so the count below still sees it.
        result.delayedBlocksDue = ZRDispatchTimer::dueCount(now);
        // A main-thread block the drain runs inside is no work to wait for.
        result.blocksInFlight = dispatchwork::outstanding() - dispatchwork::runningOnThisThread();
        if (result.delayedBlocksDue == 0 && result.blocksInFlight == 0) {
            result.outcome = ZRDispatchDrainResult::Outcome::Drained;
            return result;
        }
        if (now >= deadline) {
            result.outcome = ZRDispatchDrainResult::Outcome::TimedOut;
            return result;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

} // namespace zr
