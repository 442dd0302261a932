#include "platform/operations/ZRTimer.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"

#include <exception>

std::shared_ptr<ZRTimer> ZRTimer::scheduledTimer(
    std::chrono::nanoseconds interval, bool repeats, Callback callback, std::shared_ptr<ZRClock> clock)
{
    if (!callback)
        throw ZRInvalidArgumentException(QStringLiteral("A timer needs a callback"));
    if (repeats && interval <= std::chrono::nanoseconds::zero())
        throw ZRInvalidArgumentException(QStringLiteral("A repeating timer needs an interval above 0"));
    if (!clock)
        throw ZRNilPointerException(QStringLiteral("A timer needs a clock"));
    std::shared_ptr<ZRTimer> timer(new ZRTimer(interval, repeats, std::move(callback), std::move(clock)));
    timer->scheduleNext();
    return timer;
}

ZRTimer::ZRTimer(std::chrono::nanoseconds interval, bool repeats, Callback callback, std::shared_ptr<ZRClock> clock)
    : m_interval(interval)
    , m_repeats(repeats)
    , m_clock(std::move(clock))
    , m_callback(std::move(callback))
{ }

void ZRTimer::invalidate()
{
    Callback released;
    {
        std::lock_guard lock(m_mutex);
        m_valid = false;
        released = std::move(m_callback);
        m_callback = nullptr;
    }
    // `released` goes here, outside the lock: what the callback captured may
    // itself invalidate timers when it is destroyed.
}

bool ZRTimer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

void ZRTimer::scheduleNext()
{
    m_clock->schedule(m_interval, [self = shared_from_this()] { self->fallDue(); });
}

// On the clock's thread: the next fire is scheduled from the deadline itself,
// so a repeating timer keeps its rhythm however late the main thread runs it.
void ZRTimer::fallDue()
{
    if (!isValid())
        return;
    if (m_repeats)
        scheduleNext();
    if (m_firePending.exchange(true))
        return;
    ZRDispatchQueue::main().async([self = shared_from_this()] { self->fire(); });
}

void ZRTimer::fire()
{
    m_firePending.store(false);
    Callback callback;
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid)
            return;
        callback = m_callback;
    }
    if (!m_repeats)
        invalidate();
    try {
        callback();
    } catch (const std::exception& exception) {
        ZRLogError(QStringLiteral("A timer's callback threw: %1").arg(QString::fromUtf8(exception.what())));
    }
}
