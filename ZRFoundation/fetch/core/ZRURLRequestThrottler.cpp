#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/URLExtensions.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/http/ZRHTTPRequest.h"
#include "platform/operations/ZRClock.h"

#include <chrono>
#include <cmath>

namespace {

// The host without a leading "www." (any letter case), kept whole when it is
// no longer than the prefix.
QString throttlerStrippedHost(const QString& host)
{
    static const QString prefix = QStringLiteral("www.");
    if (host.size() > prefix.size() && host.startsWith(prefix, Qt::CaseInsensitive))
        return host.mid(prefix.size());
    return host;
}

qint64 throttlerSecondsToMilliseconds(double seconds)
{
    return static_cast<qint64>(std::llround(seconds * 1000.0));
}

// The later of two dates, a null date counting as none.
QDateTime throttlerLater(const QDateTime& a, const QDateTime& b)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return a < b ? b : a;
}

} // namespace

ZRURLRequestThrottler& ZRURLRequestThrottler::shared()
{
    static ZRURLRequestThrottler throttler;
    return throttler;
}

ZRURLRequestThrottler::ZRURLRequestThrottler()
{
    resetThrottler();
    setupDefaultDelays();
}

void ZRURLRequestThrottler::resetThrottler()
{
    std::lock_guard lock(m_mutex);
    m_requestDateTable.clear();
    m_defaultDelay = 0.5;
}

void ZRURLRequestThrottler::setupDefaultDelays()
{
    std::lock_guard lock(m_mutex);
    m_delayTable.clear();
}

double ZRURLRequestThrottler::defaultDelay() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultDelay;
}

void ZRURLRequestThrottler::setDefaultDelay(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_defaultDelay = seconds;
}

void ZRURLRequestThrottler::registerDelay(double seconds, const QString& hostName)
{
    const QString host = throttlerStrippedHost(hostName);
    if (host.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_delayTable.insert(host, seconds);
}

double ZRURLRequestThrottler::delayForStrippedHostLocked(const QString& host) const
{
    if (host.isEmpty())
        return m_defaultDelay;
    const auto it = m_delayTable.constFind(host);
    return it == m_delayTable.constEnd() ? m_defaultDelay : it.value();
}

double ZRURLRequestThrottler::delayForHostName(const QString& hostName) const
{
    const QString host = throttlerStrippedHost(hostName);
    std::lock_guard lock(m_mutex);
    return delayForStrippedHostLocked(host);
}

void ZRURLRequestThrottler::registerURLRequest(const QUrl& url)
{
    const QString host = zr::fetch::throttleHostName(url);
    if (host.isEmpty())
        return;
    const QDateTime now = ZRClock::shared()->now();
    std::lock_guard lock(m_mutex);
    turnsLocked(host)->departed = now;
}

void ZRURLRequestThrottler::registerURLRequest(const ZRHTTPRequest& request)
{
    registerURLRequest(request.url);
}

double ZRURLRequestThrottler::delayUntilAvailableForURLRequest(const QUrl& url) const
{
    const QString host = zr::fetch::throttleHostName(url);
    if (host.isEmpty())
        return 0;
    const QDateTime now = ZRClock::shared()->now();
    std::lock_guard lock(m_mutex);
    const auto it = m_requestDateTable.constFind(host);
    if (it == m_requestDateTable.constEnd())
        return 0;
    const double elapsed = static_cast<double>(it.value()->last().msecsTo(now)) / 1000.0;
    const double remaining = delayForStrippedHostLocked(host) - elapsed;
    return remaining > 0 ? remaining : 0;
}

double ZRURLRequestThrottler::delayUntilAvailableForURLRequest(const ZRHTTPRequest& request) const
{
    return delayUntilAvailableForURLRequest(request.url);
}

void ZRURLRequestThrottler::waitUntilAvailableForURLRequest(const QUrl& url)
{
    const QString host = zr::fetch::throttleHostName(url);
    if (host.isEmpty())
        return;
    const std::shared_ptr<ZRClock> clock = ZRClock::shared();
    std::unique_lock lock(m_mutex);
    QDateTime now = clock->now();
    const std::shared_ptr<HostTurns> turns = turnsLocked(host);
    const qint64 delay = throttlerSecondsToMilliseconds(delayForStrippedHostLocked(host));
    // Reading the last request and taking the next slot is one step: the slot
    // is the later of now and one delay after both the last slot handed out
    // and the last request that left, and it is written before anyone sleeps.
    const quint64 ticket = turns->issued++;
    QDateTime slot = now;
    if (turns->reserved.isValid())
        slot = throttlerLater(slot, turns->reserved.addMSecs(delay));
    if (turns->departed.isValid())
        slot = throttlerLater(slot, turns->departed.addMSecs(delay));
    turns->reserved = slot;
    for (;;) {
        if (now < slot) {
            const qint64 wait = now.msecsTo(slot);
            lock.unlock();
            clock->sleepFor(std::chrono::milliseconds(wait));
            lock.lock();
            // A sleep never ends before its time, even on a clock that a test
            // holds still.
            now = throttlerLater(clock->now(), slot);
        }
        if (turns->left != ticket) {
            // The caller before this one has not left yet: it woke late.
            const ZRDispatchThreadPool::BlockingScope waiting;
            m_callerLeft.wait(lock, [&] { return turns->left == ticket; });
            now = throttlerLater(clock->now(), now);
        }
        // The previous request may have left later than its slot; the whole
        // delay counts from the moment it actually left, or a late waker and
        // the next caller on time would reach the host close together.
        const QDateTime earliest = turns->departed.isValid() ? turns->departed.addMSecs(delay) : now;
        if (earliest <= now)
            break;
        slot = earliest;
        // Callers arriving from now on queue behind the pushed-back slot.
        turns->reserved = throttlerLater(turns->reserved, slot);
    }
    turns->departed = now;
    turns->left = ticket + 1;
    lock.unlock();
    m_callerLeft.notify_all();
}

void ZRURLRequestThrottler::waitUntilAvailableForURLRequest(const ZRHTTPRequest& request)
{
    waitUntilAvailableForURLRequest(request.url);
}

QDateTime ZRURLRequestThrottler::lastRequestDateForHostName(const QString& hostName) const
{
    const QString host = throttlerStrippedHost(hostName);
    std::lock_guard lock(m_mutex);
    const auto it = m_requestDateTable.constFind(host);
    return it == m_requestDateTable.constEnd() ? QDateTime() : it.value()->last();
}

QDateTime ZRURLRequestThrottler::HostTurns::last() const
{
    return throttlerLater(reserved, departed);
}

std::shared_ptr<ZRURLRequestThrottler::HostTurns> ZRURLRequestThrottler::turnsLocked(const QString& host)
{
    std::shared_ptr<HostTurns>& turns = m_requestDateTable[host];
    if (!turns)
        turns = std::make_shared<HostTurns>();
    return turns;
}

namespace zr::fetch {

QString throttleHostName(const QUrl& url)
{
    const QString host = throttlerStrippedHost(url.host());
    return host.isEmpty() ? QString() : host;
}

void registerThrottleDelays(ZRURLRequestThrottler& throttler)
{
    // A configured value may be a whole address ("http://127.0.0.1:8080" for a
    // local server): the throttler keys hosts, so only its host counts.
    const auto hostOf = [](const QString& key) {
        const QString value = zr::web::configuredValue(key);
        if (value.isEmpty())
            return QString();
        return zr::hostName(QUrl(zr::web::serviceAddress(value, QString())));
    };
    const struct {
        const QString& key;
        double delay;
    } entries[] = {
        {zr::web::doiResolverHostKey, 0.1}, {zr::web::crossrefDomainKey, 0.1},
        {zr::web::arxivHostKey, 5},         {zr::web::scholarSearchHostKey, 1},
        {zr::web::scholarSearchUKHostKey, 1}, {zr::web::apsDomainKey, 30},
        {zr::web::acmLibraryHostKey, 5},
    };
    for (const auto& entry : entries)
        throttler.registerDelay(entry.delay, hostOf(entry.key));
}

} // namespace zr::fetch
