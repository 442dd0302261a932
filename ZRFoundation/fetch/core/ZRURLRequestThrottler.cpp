#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/URLExtensions.h"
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
    m_requestDateTable.insert(host, now);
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
    const double elapsed = static_cast<double>(it.value().msecsTo(now)) / 1000.0;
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
    qint64 waitMilliseconds = 0;
    {
        // Reading the last request and taking the next slot is one step: the
        // slot is the later of now and the previous slot plus the delay, and it
        // is written before anyone sleeps.
        const QDateTime now = clock->now();
        std::lock_guard lock(m_mutex);
        QDateTime slot = now;
        const auto it = m_requestDateTable.constFind(host);
        if (it != m_requestDateTable.constEnd()) {
            const QDateTime earliest =
                it.value().addMSecs(throttlerSecondsToMilliseconds(delayForStrippedHostLocked(host)));
            if (earliest > now)
                slot = earliest;
        }
        m_requestDateTable.insert(host, slot);
        waitMilliseconds = now.msecsTo(slot);
    }
    if (waitMilliseconds > 0)
        clock->sleepFor(std::chrono::milliseconds(waitMilliseconds));
}

void ZRURLRequestThrottler::waitUntilAvailableForURLRequest(const ZRHTTPRequest& request)
{
    waitUntilAvailableForURLRequest(request.url);
}

QDateTime ZRURLRequestThrottler::lastRequestDateForHostName(const QString& hostName) const
{
    const QString host = throttlerStrippedHost(hostName);
    std::lock_guard lock(m_mutex);
    return m_requestDateTable.value(host);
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
