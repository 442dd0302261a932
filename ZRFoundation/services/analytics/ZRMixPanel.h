#pragma once

#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRClock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZRHTTPOperationClient;
class ZRUserDefaults;

// User defaults the analytics client reads (registered by ZRAnalytics).
inline const QString ZRAnalyticsConsentKey = QStringLiteral("zr_analytics");
inline const QString ZRAnalyticsBuildSwitchKey = QStringLiteral("zr_ff_analytics");
inline const QString ZRAnalyticsEventLimitKey = QStringLiteral("zr_ff_analytics_event_limit");
inline const QString ZRAnalyticsEventLimitTimeKey = QStringLiteral("zr_ff_analytics_event_limit_time");
inline const QString ZRAnalyticsIgnoredEventsKey = QStringLiteral("zr_ff_ignored_events");
// Configuration (zr::web::configuredValue) of the analytics service: its host
// or base address, and the project token (also TOMELY_ANALYTICS_TOKEN).
// Neither has a built-in value: without them nothing is sent.
inline const QString ZRAnalyticsHostKey = QStringLiteral("analytics_host");
inline const QString ZRAnalyticsTokenKey = QStringLiteral("analytics_token");

// The client of the analytics HTTP interface: usage events ("track") and
// profile updates ("engage"), each a GET whose "data" query holds the base64
// of the payload's compact JSON.
//
// Nothing is recorded, queued or sent while the user's consent (zr_analytics)
// or the build switch (zr_ff_analytics) is off, nor without a configured base
// address and token; the base address must be https (http only to a loopback
// host, a test server). Until the first identifier is set, work waits in
// memory, at most maxWaitingBlocks items, the oldest dropped first. Bursts of
// like events (same name and "uniqueKey") are merged into one with a summed
// "count"; ignored event names only move profile counters; "track" requests
// are capped per sliding window, "engage" ones never.
//
// Every method may be called from any thread.
class ZRMixPanel : public std::enable_shared_from_this<ZRMixPanel> {
public:
    // (success, error when it failed); may be empty.
    using Completion = std::function<void(bool success, const std::optional<ZRError>& error)>;

    struct Configuration {
        // The base address, or a host (https is then assumed). Empty: nothing is sent.
        QString base;
        QString token;
        std::shared_ptr<ZRClock> clock;
        std::shared_ptr<ZRUserDefaults> defaults;
    };

    static constexpr std::size_t maxWaitingBlocks = 1000;
    // How long each queued coalescing event pushes the post back, and when the
    // check after it runs.
    static constexpr std::chrono::seconds coalescingDelay{10};
    static constexpr std::chrono::seconds coalescingCheckDelay{11};

    // The client of the process, configured from zr::web::configuredValue, the
    // process's clock and the standard user defaults.
    static std::shared_ptr<ZRMixPanel> sharedInstance();
    static std::shared_ptr<ZRMixPanel> create(Configuration configuration);

    ~ZRMixPanel();
    ZRMixPanel(const ZRMixPanel&) = delete;
    ZRMixPanel& operator=(const ZRMixPanel&) = delete;

    // Null when no acceptable base address is configured.
    QUrl baseUrl() const { return m_baseUrl; }
    QString token() const { return m_token; }
    QString identifer() const;

    qint64 maxEventsPerTimeInterval() const;
    double eventLimitTimeInterval() const;
    QStringList cheapskateEvents() const;
    // Consent, build switch and configuration all allow sending.
    bool isSendingAllowed() const;

    // The first non-empty identifier lets the waiting work run; later ones
    // only replace the stored value.
    void setIdentifer(const QString& identifier);
    void addProfileEvent(const QString& eventName, const QString& property);

    void sendEventWithName(const QString& name, const QVariantMap& properties, const Completion& completion = {});
    void sendEventWithName(const QString& name, const QVariantMap& properties, const QString& profileIncrement,
        const Completion& completion);
    // Sends one finished event dictionary ("event", "properties"); runs on the
    // identity queue.
    void trackOrIncrement(const QVariantMap& event, const Completion& completion);

    void incrementEventOnProfileIfNecessary(const QString& eventName);
    // Adds each number to its profile property; sent even when empty.
    void incrementEventsOnProfile(const QVariantMap& increments);
    void setIdentityProperties(const QVariantMap& properties, const Completion& completion = {});
    void setInitialIdentityProperties(const QVariantMap& properties, const Completion& completion = {});
    void sendIdentityWithIdentifier(
        const QString& identifier, const QVariantMap& properties, const Completion& completion = {});

    // One coalescing pass; called on the coalescing queue.
    void coalesceAndPost();
    // The one place a request is sent: "track" or "engage".
    void sendToEndpoint(const QString& endpoint, const QVariantMap& payload, const Completion& completion);

    // The "data" value of a payload: the base64 of its compact JSON.
    static QByteArray encodedPayload(const QVariantMap& payload);

    // Waits until nothing is queued or in flight (blocks held until the
    // identifier is set, and checks not yet due, are not waited for). For
    // tests and benchmarks; call it on the main thread.
    void waitUntilIdle() const;
    // Blocks waiting for the first identifier.
    std::size_t waitingCount() const;

private:
    explicit ZRMixPanel(Configuration configuration);

    // An event on its way to the coalescing queue.
    struct CoalescingItem {
        QVariantMap event;
        QString profileIncrement;
        Completion completion;
    };

    void onIdentityQueue(ZRDispatchBlock block);
    void drainIdentityInbox();
    void queueForCoalescing(QVariantMap event, QString profileIncrement, Completion completion);
    void drainCoalescingInbox();
    void checkCoalescing();
    void sendProfileOperation(const QString& operation, const QVariantMap& value, const Completion& completion);

    const std::shared_ptr<ZRClock> m_clock;
    const std::shared_ptr<ZRUserDefaults> m_defaults;
    const QString m_token;
    const QUrl m_baseUrl;
    std::unique_ptr<ZRHTTPOperationClient> m_httpClient;
    const ZRDispatchQueue m_coalesceQueue;
    const ZRDispatchQueue m_identityQueue;

    mutable std::mutex m_mutex;
    QString m_identifer;
    bool m_resumed = false;
    std::deque<ZRDispatchBlock> m_waiting;
    // Blocks for the identity queue, taken in order by one drain block at a
    // time: a burst of events costs one hand-over, not one each.
    std::deque<ZRDispatchBlock> m_identityInbox;
    bool m_identityDrainScheduled = false;
    QMap<QString, QString> m_profileEvents;

    // Events for the coalescing queue, handed over as the identity inbox is.
    std::mutex m_coalescingInboxMutex;
    std::vector<CoalescingItem> m_coalescingInbox;
    bool m_coalescingDrainScheduled = false;

    // Coalescing queue only.
    QList<QVariantMap> m_queuedEvents;
    QStringList m_queuedIncrements;
    QDateTime m_delayedPostTime;
    bool m_checkPending = false;
    // Identity queue only.
    std::deque<QDateTime> m_eventLimitQueue;
};
