#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>

class ZRHTTPRequest;

// Keeps a minimum spacing between two requests to the same host, so the
// background fetchers and web parsers never hammer a web service. Fetch
// operations call waitUntilAvailableForURLRequest on their own worker thread
// just before they send a request; it blocks that thread until the host may be
// asked again. Hosts are keyed without a leading "www." (case-sensitive).
class ZRURLRequestThrottler {
public:
    // The one throttler of the process, made on first use.
    static ZRURLRequestThrottler& shared();

    ZRURLRequestThrottler();
    ZRURLRequestThrottler(const ZRURLRequestThrottler&) = delete;
    ZRURLRequestThrottler& operator=(const ZRURLRequestThrottler&) = delete;

    // Forgets every request sent and puts the default delay back to 0.5 s.
    void resetThrottler();
    // Forgets every registered delay (registers nothing itself).
    void setupDefaultDelays();

    double defaultDelay() const;
    void setDefaultDelay(double seconds);

    // Stores the delay for the host (a leading "www." dropped); an empty host
    // stores nothing.
    void registerDelay(double seconds, const QString& hostName);
    // The host's delay, or the default delay when it has none or is empty.
    double delayForHostName(const QString& hostName) const;

    // Records the current time as the host's last request; a URL without a host
    // records nothing.
    void registerURLRequest(const QUrl& url);
    void registerURLRequest(const ZRHTTPRequest& request);
    // Seconds until the host of the URL may be asked again (0 without a host,
    // for the first request to a host, or once the delay has passed).
    double delayUntilAvailableForURLRequest(const QUrl& url) const;
    double delayUntilAvailableForURLRequest(const ZRHTTPRequest& request) const;

    // Waits for the host's turn and records the request. The host's next slot
    // is taken before the thread sleeps, so callers that arrive together are
    // spaced one delay apart instead of all going at once; the sleep
    // (ZRClock::shared()->sleepFor) happens outside the lock, so a waiting
    // caller blocks nobody asking for another host. Callers of one host leave
    // in the order they took their slots, and none leaves sooner than the
    // delay after the one before it actually left: a caller that wakes late
    // pushes the next one back instead of leaving close to it. Never call it
    // on the main thread.
    void waitUntilAvailableForURLRequest(const QUrl& url);
    void waitUntilAvailableForURLRequest(const ZRHTTPRequest& request);

    // The time of the last request recorded (or reserved) for the host; a null
    // date when there is none.
    QDateTime lastRequestDateForHostName(const QString& hostName) const;

private:
    // One host's turns: the last slot handed out, when the last request
    // actually left, and the callers' tickets (handed out and gone), which
    // keep them leaving in the order they took their slots.
    struct HostTurns {
        QDateTime reserved;
        QDateTime departed;
        quint64 issued = 0;
        quint64 left = 0;
        QDateTime last() const;
    };

    double delayForStrippedHostLocked(const QString& host) const;
    std::shared_ptr<HostTurns> turnsLocked(const QString& host);

    mutable std::mutex m_mutex;
    // Signalled whenever a caller leaves, for the callers behind it.
    std::condition_variable m_callerLeft;
    double m_defaultDelay = 0.5;
    QHash<QString, double> m_delayTable;
    // Held by the waiting callers too, so forgetting the hosts
    // (resetThrottler) never strands one that is waiting for its turn.
    QHash<QString, std::shared_ptr<HostTurns>> m_requestDateTable;
};

namespace zr::fetch {

// The host of the URL as the throttler keys it (no leading "www."); a null
// text when there is none.
QString throttleHostName(const QUrl& url);

// Registers the spacing of the services that ask for more (or allow less) than
// the default delay: the DOI resolver and CrossRef 0.1 s, arXiv 5 s, the two
// scholar search hosts 1 s, the physics society 30 s and the ACM library 5 s.
// Each host string comes from configuration (zr::web::configuredValueOr).
void registerThrottleDelays(ZRURLRequestThrottler& throttler);

} // namespace zr::fetch
