#pragma once

#include <chrono>

namespace zr {

// While set, a transiently opened database closes as soon as its last access
// has ended and nothing marked it available: no waiting rounds, no running
// work asked about, and a close already waiting stops waiting at once. A
// program that is quitting sets it before it waits for its background work,
// which otherwise waits out the rounds (5 s at least) of the last close.
void setUnusedDatabasesCloseAtOnce(bool atOnce);
bool unusedDatabasesCloseAtOnce();

// A program's last step before its application and shared objects go: unused
// databases close at once, then its background work (saves, index updates,
// closes) is waited for, up to `limit`; a wait that runs out is logged.
void finishBackgroundWorkBeforeQuitting(std::chrono::seconds limit);

} // namespace zr
