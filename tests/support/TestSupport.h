#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace zr::test {

// Spins the Qt main event loop (on the calling thread, which must be the main
// thread) until `condition` holds or `timeout` passes. Answers whether the
// condition held, so a test can assert on it.
bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes pending main-loop events for about `duration`.
void runMainLoopFor(std::chrono::milliseconds duration);

// The temporary home folder of the running test. Every test runs with HOME and
// the XDG folders pointing inside a fresh folder of its own, so no test reads or
// writes the user's files.
QString testHomePath();

// Folder with the checked-in test fixtures.
QString fixturesPath();

// Runs its action when destroyed. Made as a thread-local before another, it
// runs after that one has gone, in the thread's last moments.
struct AtDestruction {
    std::function<void()> action;
    ~AtDestruction()
    {
        if (action)
            action();
    }
};

} // namespace zr::test
