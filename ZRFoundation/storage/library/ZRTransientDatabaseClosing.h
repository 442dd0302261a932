#pragma once

namespace zr {

// While set, a transiently opened database closes as soon as its last access
// has ended and nothing marked it available: no waiting rounds, no running
// work asked about, and a close already waiting stops waiting at once. A
// program that is quitting sets it before it waits for its background work,
// which otherwise waits out the rounds (5 s at least) of the last close.
void setUnusedDatabasesCloseAtOnce(bool atOnce);
bool unusedDatabasesCloseAtOnce();

} // namespace zr
