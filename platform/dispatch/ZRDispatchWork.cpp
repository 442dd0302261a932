/*
 * Keeps a process-wide atomic count of unfinished work and, separately, a per-thread nesting depth
 * that needs no synchronisation.
 */
#include "platform/dispatch/ZRDispatchWork.h"

#include <atomic>

namespace zr::dispatchwork {

namespace {

std::atomic<std::int64_t> inFlight{0};
thread_local int tlsRunning = 0;

} // namespace

void began()
{
    inFlight.fetch_add(1, std::memory_order_acq_rel);
}

void ended()
{
    inFlight.fetch_sub(1, std::memory_order_acq_rel);
}

// A snapshot: other threads can change the count before the caller acts on it.
std::int64_t outstanding()
{
    return inFlight.load(std::memory_order_acquire);
}

RunningScope::RunningScope()
{
    ++tlsRunning;
}

RunningScope::~RunningScope()
{
    --tlsRunning;
}

int runningOnThisThread()
{
    return tlsRunning;
}

} // namespace zr::dispatchwork
