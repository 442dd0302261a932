#include "ZRFoundation/controls/bases/ZRRefreshable.h"

#include "platform/dispatch/ZRMainThread.h"

namespace {

std::atomic<int> liveCoalescers{0};

} // namespace

ZRRefreshableDelegate::~ZRRefreshableDelegate() = default;

std::shared_ptr<ZRRefreshable> ZRRefreshable::create(ZRRefreshableDelegate* delegate)
{
    return std::shared_ptr<ZRRefreshable>(new ZRRefreshable(delegate));
}

ZRRefreshable::ZRRefreshable(ZRRefreshableDelegate* delegate)
    : m_delegate(delegate)
    , m_clock(ZRClock::shared())
{
    ++liveCoalescers;
}

ZRRefreshable::~ZRRefreshable()
{
    m_delegate.store(nullptr);
    --liveCoalescers;
}

int ZRRefreshable::liveCount()
{
    return liveCoalescers.load();
}

QString ZRRefreshable::className() const
{
    return QStringLiteral("ZRRefreshable");
}

QString ZRRefreshable::queueLabel() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_queue ? m_queue.label() : QString();
}

void ZRRefreshable::setNeedsRefreshForced(bool forced)
{
    // The flag goes up before the burst can be seen as pending, so the refresh
    // that takes the pending request also sees its force.
    if (forced)
        m_forced.store(true);
    if (m_pending.exchange(true))
        return;
    ZRDispatchQueue queue;
    {
        const std::lock_guard lock(m_queueMutex);
        if (!m_queue)
            m_queue = ZRDispatchQueue::create(QStringLiteral("%1.refresh").arg(className()));
        queue = m_queue;
    }
    const std::uint64_t generation = m_generation.load();
    m_clock->after(refreshDelay, queue, [self = shared_from_this(), generation] { self->fire(generation); });
}

void ZRRefreshable::fire(std::uint64_t generation)
{
    if (m_generation.load() != generation)
        return;
    // The burst ends here: a request from now on arms the next refresh.
    m_pending.store(false);
    zr::enqueueOnMainThread([self = shared_from_this(), generation] { self->refreshOnMainThread(generation); });
}

void ZRRefreshable::refreshOnMainThread(std::uint64_t generation)
{
    if (m_generation.load() != generation)
        return;
    // Taken and cleared in one step before the call: a forced request made
    // while the delegate refreshes belongs to the next burst and keeps its force.
    const bool forced = m_forced.exchange(false);
    if (ZRRefreshableDelegate* delegate = m_delegate.load())
        delegate->refreshForced(forced);
}

void ZRRefreshable::cancel()
{
    ++m_generation;
    m_pending.store(false);
}
