// A process that ends while blocks of the global queues are due or running.
//
//   dispatch_exit_helper late-block
//       Returns from main() while a block is due shortly on a global queue.
//   dispatch_exit_helper running-block
//       Returns from main() while a block runs on a global queue.
//   dispatch_exit_helper stuck-block
//       Returns from main() while a block that never ends runs on a global queue.
//   dispatch_exit_helper exit-in-block
//       A block on a global queue calls exit() itself.
//
// Exits 0 when the process ended as it should; 3 when a block ran while the
// statics were being destroyed; 4 when exit() waited for the block that called
// it.

#include "platform/dispatch/ZRDispatchQueue.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<bool> teardownBegan{false};

// Stands for the statics a program makes on first use and destroys at exit
// (Qt's, the test framework's): it marks the start of its destruction and then
// takes a while, as a real teardown does, so a block that runs meanwhile sees
// the mark.
class TeardownWitness {
public:
    TeardownWitness() = default;
    TeardownWitness(const TeardownWitness&) = delete;
    TeardownWitness& operator=(const TeardownWitness&) = delete;
    ~TeardownWitness()
    {
        teardownBegan.store(true);
        std::this_thread::sleep_for(600ms);
    }
};

// Made after the global queues, like the statics their blocks make and use.
void witnessTeardown()
{
    static TeardownWitness witness;
}

void requireStaticsIntact()
{
    if (!teardownBegan.load()) {
        return;
    }
    std::fprintf(stderr, "dispatch_exit_helper: a block ran while the statics were being destroyed\n");
    std::_Exit(3);
}

std::atomic<std::chrono::steady_clock::rep> exitCalledAt{0};

// Destroyed after every static made later, the exit phase of the queues
// included: by then exit() must not have waited for its own caller.
class ExitDelayCheck {
public:
    ExitDelayCheck() = default;
    ExitDelayCheck(const ExitDelayCheck&) = delete;
    ExitDelayCheck& operator=(const ExitDelayCheck&) = delete;
    ~ExitDelayCheck()
    {
        const auto called = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(exitCalledAt));
        if (std::chrono::steady_clock::now() - called > 1s) {
            std::fprintf(stderr, "dispatch_exit_helper: exit() waited for the block that called it\n");
            std::_Exit(4);
        }
    }
};

int lateBlock()
{
    const ZRDispatchQueue queue = ZRDispatchQueue::global(ZRDispatchQueuePriority::Background);
    witnessTeardown();
    queue.after(100ms, requireStaticsIntact);
    return 0;
}

int runningBlock()
{
    const ZRDispatchQueue queue = ZRDispatchQueue::global(ZRDispatchQueuePriority::Background);
    witnessTeardown();
    static std::binary_semaphore started(0);
    queue.async([] {
        started.release();
        std::this_thread::sleep_for(300ms);
        requireStaticsIntact();
    });
    started.acquire();
    return 0;
}

int stuckBlock()
{
    static std::binary_semaphore started(0);
    ZRDispatchQueue::global().async([] {
        started.release();
        std::this_thread::sleep_for(1h);
    });
    started.acquire();
    return 0;
}

int exitInBlock()
{
    static ExitDelayCheck check;
    ZRDispatchQueue::global().async([] {
        exitCalledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        std::exit(0);
    });
    std::this_thread::sleep_for(1h);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc == 2 ? argv[1] : "";
    if (std::strcmp(mode, "late-block") == 0)
        return lateBlock();
    if (std::strcmp(mode, "running-block") == 0)
        return runningBlock();
    if (std::strcmp(mode, "stuck-block") == 0)
        return stuckBlock();
    if (std::strcmp(mode, "exit-in-block") == 0)
        return exitInBlock();
    std::fprintf(stderr, "usage: dispatch_exit_helper late-block|running-block|stuck-block|exit-in-block\n");
    return 2;
}
