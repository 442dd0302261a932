#pragma once

#include <cstdint>

// Dispatch work that has been handed on and has not finished yet: tasks queued
// or running on the pool's threads, blocks waiting for the main thread, and
// delayed blocks the timer thread is handing to their queue. Work counts until
// what it captured has been released.
//
// Whoever hands work on counts it at its new place before it leaves the old
// one, so the count never drops to zero while anything is in flight. Only the
// dispatch layer counts; draining reads it.
namespace zr::dispatchwork {

void began();
void ended();
std::int64_t outstanding();

// Marks counted work as running on the calling thread for the lifetime of the
// scope (a main-thread block while it runs), so a drain called from inside it
// does not wait for its own caller.
class RunningScope {
public:
    RunningScope();
    ~RunningScope();
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

// How many RunningScopes enclose the calling thread.
int runningOnThisThread();

// Whether the calling thread runs inside a block of a queue other than the
// main queue at any depth: a main-queue block synchronously dispatched from
// inside a serial queue's block still holds that serial queue.
bool insideNonMainQueue();

} // namespace zr::dispatchwork
