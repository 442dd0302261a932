#include "platform/dispatch/ZRDispatch.h"

ZRDispatchQueue zr_dispatch_queue_create(
    const QString& label, std::intptr_t marker, ZRDispatchQueueAttributes attributes)
{
    ZRDispatchQueue queue = ZRDispatchQueue::create(label, attributes);
    if (marker != 0)
        queue.setSpecific(queue.key(), marker);
    return queue;
}

void zr_dispatch_sync(const ZRDispatchQueue& queue, std::intptr_t marker, const ZRDispatchBlock& block)
{
    // Without a marker an unmarked queue would look like the current one from
    // anywhere, and the block would run beside the queue's own blocks.
    if (marker != 0 && ZRDispatchQueue::currentSpecific(queue.key()) == marker)
        queue.runInline(block);
    else
        queue.sync(block);
}
