#include "platform/dispatch/PerformBlock.h"

#include <chrono>
#include <cmath>

namespace zr {

namespace {

std::chrono::nanoseconds delayFromSeconds(double seconds)
{
    // Not-a-number fails both comparisons and ends up as 0. The upper clamp
    // keeps the conversion to integer nanoseconds defined (about 31 years).
    if (!(seconds > 0.0))
        return std::chrono::nanoseconds::zero();
    constexpr double longest = 1.0e9;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::fmin(seconds, longest) * 1.0e9));
}

} // namespace

void performAsynchronousBlockInMainQueue(ZRDispatchBlock block)
{
    ZRDispatchQueue::main().async(std::move(block));
}

void performSynchronousBlockInMainQueue(const ZRDispatchBlock& block)
{
    ZRDispatchQueue::main().sync(block);
}

void performInQueue(const ZRDispatchQueue& queue, double seconds, ZRDispatchBlock block)
{
    queue.after(delayFromSeconds(seconds), std::move(block));
}

void performInMainQueueAfterDelay(double seconds, ZRDispatchBlock block)
{
    ZRDispatchQueue::main().after(delayFromSeconds(seconds), std::move(block));
}

void performBlockInBackgroundQueue(ZRDispatchBlock block)
{
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async(std::move(block));
}

} // namespace zr
