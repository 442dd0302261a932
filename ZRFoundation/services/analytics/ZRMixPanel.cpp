/*
 * Sends usage events and profile updates to a web service as base64 JSON, one request at a time.
 * Work goes through the identity queue, which holds it back until an identifier is set. An event
 * that carries a count, a unique key or a profile increment then detours through the coalescing
 * queue, where a burst is merged, and returns to the identity queue to be posted. Inboxes guarded
 * by mutexes feed both queues, so one scheduled drain can serve many blocks. Permission to send is
 * checked when work is handed in and again just before a request.
 */
#include "ZRFoundation/services/analytics/ZRMixPanel.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/VariantNumbers.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/http/ZRHTTPOperationClient.h"
#include "platform/operations/ZROperationQueue.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// https, or http to a loopback host; anything else is refused with a log
// line. The address ends in "/" so endpoint names resolve below it.
QUrl acceptableAnalyticsBase(const QString& configured)
{
    const QString trimmed = configured.trimmed();
    // No configured address gives an empty URL without a log line, unlike an address that is
    // refused. Either way the constructor makes no client, so isSendingAllowed stays false.
    if (trimmed.isEmpty())
        return {};
    QUrl url = zr::web::serviceRootURL(trimmed);
    if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty()) {
        ZRLogError(QStringLiteral("Analytics: the configured address is not valid; nothing is sent"));
        return {};
    }
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const QHostAddress address(host);
    const bool loopback = host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback)) {
        ZRLogError(QStringLiteral("Analytics: refusing the address of host %1: it is not https; nothing is sent")
                       .arg(url.host()));
        return {};
    }
    return url;
}

// Tells integers from floating point only. The value must already be known to be a number, as
// mergeAnalyticsProperties checks with isNumberValue: a string would pass for an integer here.
bool isAnalyticsInteger(const QVariant& value)
{
    const int type = value.metaType().id();
    return type != QMetaType::Double && type != QMetaType::Float;
}

// Two integers are added as 64-bit integers, so 2 and 3 give the integer 5 and large counts keep
// their last digits. One floating-point operand makes the result a double.
QVariant analyticsSum(const QVariant& a, const QVariant& b)
{
    if (isAnalyticsInteger(a) && isAnalyticsInteger(b))
        return QVariant(a.toLongLong() + b.toLongLong());
    return QVariant(a.toDouble() + b.toDouble());
}

// Returns one of the two variants unchanged, so its type survives; on a tie the earlier event's
// value stays.
QVariant analyticsMinimum(const QVariant& a, const QVariant& b)
{
    if (isAnalyticsInteger(a) && isAnalyticsInteger(b))
        return a.toLongLong() <= b.toLongLong() ? a : b;
    return a.toDouble() <= b.toDouble() ? a : b;
}

// Merges the properties of a later event of the same key into the first one's.
void mergeAnalyticsProperties(QVariantMap& properties, const QVariantMap& laterProperties)
{
    // The first event decides which keys exist: a key found only in the later one is dropped.
    // Numbers other than "count" take the minimum, which leaves the earliest time. For example,
    // count 2 at time 100 merged with count 3 at time 104 gives count 5 at time 100. Values that
    // are neither two numbers nor two lists of the same kind keep the first event's value.
    for (auto it = laterProperties.constBegin(); it != laterProperties.constEnd(); ++it) {
        const auto found = properties.find(it.key());
        if (found == properties.end())
            continue;
        const QVariant& mine = found.value();
        const QVariant& theirs = it.value();
        if (zr::isNumberValue(mine) && zr::isNumberValue(theirs)) {
            found.value() = it.key() == QLatin1String("count") ? analyticsSum(mine, theirs) : analyticsMinimum(mine, theirs);
        } else if (mine.metaType().id() == QMetaType::QVariantList && theirs.metaType().id() == QMetaType::QVariantList) {
            // Lists are joined and sorted with duplicates kept, so the result doesn't depend on
            // which event came first when the elements have a clear order.
            QVariantList joined = mine.toList() + theirs.toList();
            std::stable_sort(joined.begin(), joined.end(), [](const QVariant& a, const QVariant& b) {
                return QVariant::compare(a, b) == QPartialOrdering::Less;
            });
            found.value() = joined;
        } else if (mine.metaType().id() == QMetaType::QStringList
            && theirs.metaType().id() == QMetaType::QStringList) {
            QStringList joined = mine.toStringList() + theirs.toStringList();
            std::stable_sort(joined.begin(), joined.end());
            found.value() = joined;
        }
    }
}

void completeAnalytics(const ZRMixPanel::Completion& completion, bool success, const std::optional<ZRError>& error = {})
{
    if (completion)
        completion(success, error);
}

// How many handed-over blocks one drain runs before it lets its queue's
// worker go.
constexpr std::size_t maxBlocksPerDrain = 1024;

// A block of a drain that throws is logged, as its queue would log it, and
// the drain goes on with the next one.
template <class Block> void runAnalyticsBlock(const Block& block)
{
    try {
        block();
    } catch (const std::exception& error) {
        ZRLogError(QStringLiteral("Analytics: a queued block threw: %1").arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        ZRLogError(QStringLiteral("Analytics: a queued block threw an exception"));
    }
}

} // namespace

std::shared_ptr<ZRMixPanel> ZRMixPanel::sharedInstance()
{
    // The address and token are read once, on first use, and stay for the life of the process.
    // Consent and limits are read from the defaults at each check instead, so changes to those
    // take effect while running.
    static const std::shared_ptr<ZRMixPanel> shared = create({zr::web::configuredValue(ZRAnalyticsHostKey),
        zr::web::configuredValue(ZRAnalyticsTokenKey), ZRClock::shared(), ZRUserDefaults::standardUserDefaults()});
    return shared;
}

std::shared_ptr<ZRMixPanel> ZRMixPanel::create(Configuration configuration)
{
    // The object must be owned by a shared_ptr, because the queued blocks call shared_from_this to
    // keep it alive until they have run.
    return std::shared_ptr<ZRMixPanel>(new ZRMixPanel(std::move(configuration)));
}

ZRMixPanel::ZRMixPanel(Configuration configuration)
    : m_clock(configuration.clock ? configuration.clock : ZRClock::shared())
    , m_defaults(configuration.defaults ? configuration.defaults : ZRUserDefaults::standardUserDefaults())
    , m_token(configuration.token.trimmed())
    , m_baseUrl(acceptableAnalyticsBase(configuration.base))
    , m_coalesceQueue(ZRDispatchQueue::create(QStringLiteral("com.quernfield.coalesce")))
    , m_identityQueue(ZRDispatchQueue::create(QStringLiteral("com.quernfield.identity")))
{
    // The queue starts suspended and is resumed once, by the first non-empty identifier or by the
    // destructor; m_resumed records which of them got there first, so that the resume isn't
    // repeated.
    m_identityQueue.suspend();
    if (m_baseUrl.isValid()) {
        m_httpClient = std::make_unique<ZRHTTPOperationClient>(m_baseUrl, QStringLiteral("com.quernfield.requests"));
        // Answers are handled on a global queue, so a completion that follows a request runs there
        // and not on the caller's thread.
        m_httpClient->setCallbackQueue(ZRDispatchQueue::global());
        m_httpClient->setMaximumAnswerSize(64 * 1024);
        // One request at a time, so they reach the service in the order they
        // were made.
        m_httpClient->operationQueue()->setMaxConcurrentOperationCount(1);
    }
}

ZRMixPanel::~ZRMixPanel()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_resumed)
            return;
        m_resumed = true;
    }
    // A queue must not end suspended: what it still holds is let go.
    m_identityQueue.resume();
}

QString ZRMixPanel::identifer() const
{
    const std::lock_guard lock(m_mutex);
    return m_identifer;
}

qint64 ZRMixPanel::maxEventsPerTimeInterval() const
{
    return m_defaults->integerForKey(ZRAnalyticsEventLimitKey);
}

// In seconds: sendToEndpoint divides a difference in milliseconds by 1000 before comparing.
double ZRMixPanel::eventLimitTimeInterval() const
{
    return m_defaults->doubleForKey(ZRAnalyticsEventLimitTimeKey);
}

QStringList ZRMixPanel::cheapskateEvents() const
{
    QStringList names;
    for (const QVariant& name : m_defaults->arrayForKey(ZRAnalyticsIgnoredEventsKey))
        names.append(name.toString());
    return names;
}

// Needs the user's consent, the build switch, a client (made only for an accepted address) and a
// token, all four. It is evaluated afresh at each call, so withdrawn consent also stops work that
// is already queued.
bool ZRMixPanel::isSendingAllowed() const
{
    return m_defaults->boolForKey(ZRAnalyticsConsentKey) && m_defaults->boolForKey(ZRAnalyticsBuildSwitchKey)
        && m_httpClient && !m_token.isEmpty();
}

void ZRMixPanel::setIdentifer(const QString& identifier)
{
    bool schedule = false;
    {
        const std::lock_guard lock(m_mutex);
        // Stored before any held work is released: blocks read the identifier when they run, so
        // events made before it was known go out under it. Later calls only replace the value. An
        // empty identifier never starts the queue.
        m_identifer = identifier;
        if (identifier.isEmpty() || m_resumed)
            return;
        m_resumed = true;
        // Handed over under the lock, so later work queues behind them.
        for (auto& block : m_waiting)
            m_identityInbox.push_back(std::move(block));
        m_waiting.clear();
        schedule = !m_identityInbox.empty() && !std::exchange(m_identityDrainScheduled, true);
    }
    // The drain is put on the queue while it is still suspended, and the resume then starts it.
    // With nothing held back there is no drain to schedule, but the resume is still needed for
    // later work.
    if (schedule)
        m_identityQueue.async([self = shared_from_this()] { self->drainIdentityInbox(); });
    m_identityQueue.resume();
}

void ZRMixPanel::onIdentityQueue(ZRDispatchBlock block)
{
    bool schedule = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_resumed) {
            // Until an identifier arrives the backlog is bounded: when maxWaitingBlocks are held,
            // the oldest makes room for the newest.
            if (m_waiting.size() >= maxWaitingBlocks)
                m_waiting.pop_front();
            m_waiting.push_back(std::move(block));
            return;
        }
        m_identityInbox.push_back(std::move(block));
        // A drain already under way takes this block too.
        schedule = !std::exchange(m_identityDrainScheduled, true);
    }
    if (schedule)
        m_identityQueue.async([self = shared_from_this()] { self->drainIdentityInbox(); });
}

void ZRMixPanel::drainIdentityInbox()
{
    for (std::size_t ran = 0;;) {
        std::deque<ZRDispatchBlock> batch;
        {
            const std::lock_guard lock(m_mutex);
            if (m_identityInbox.empty()) {
                // Cleared under the same lock that found the inbox empty. A block added after this
                // sees false and schedules a new drain; done outside the lock, a block could slip
                // in between and be left lying.
                m_identityDrainScheduled = false;
                return;
            }
            // A steady stream must not hold a worker for ever: the rest
            // waits for the queue's next turn.
            if (ran >= maxBlocksPerDrain) {
                // m_identityDrainScheduled stays true here, since the drain just queued takes
                // over. Clearing it would let onIdentityQueue schedule a second one.
                m_identityQueue.async([self = shared_from_this()] { self->drainIdentityInbox(); });
                return;
            }
            batch.swap(m_identityInbox);
        }
        // The bound is looked at between batches, never within one: a batch of 1500 blocks runs
        // whole, and only what arrived meanwhile waits for the next turn.
        ran += batch.size();
        for (ZRDispatchBlock& block : batch) {
            // Runs with the lock released, because the blocks take m_mutex themselves, through
            // identifer() for one. Work they hand over lands in the emptied inbox and is picked up
            // by the next round.
            runAnalyticsBlock(block);
            // What the block captured goes before the next one runs.
            block = nullptr;
        }
    }
}

// Counts only what is held for want of an identifier; once the first one is set this is 0, even
// with blocks still in the inbox.
std::size_t ZRMixPanel::waitingCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

// Links an event name to a profile property: from then on, each tracked event of that name adds 1
// to the property.
void ZRMixPanel::addProfileEvent(const QString& eventName, const QString& property)
{
    const std::lock_guard lock(m_mutex);
    m_profileEvents.insert(eventName, property);
}

void ZRMixPanel::sendEventWithName(const QString& name, const QVariantMap& properties, const Completion& completion)
{
    sendEventWithName(name, properties, QString(), completion);
}

void ZRMixPanel::sendEventWithName(
    const QString& name, const QVariantMap& properties, const QString& profileIncrement, const Completion& completion)
{
    // A completion with true means the event was dealt with, not that it was delivered. Here it
    // runs on the caller's thread, before this method returns.
    if (!isSendingAllowed()) {
        completeAnalytics(completion, true);
        return;
    }
    onIdentityQueue([self = shared_from_this(), name, properties, profileIncrement, completion] {
        const QString identifier = self->identifer();
        if (identifier.isEmpty())
            return;
        QVariantMap eventProperties{
            {QStringLiteral("distinct_id"), identifier},
            {QStringLiteral("token"), self->m_token},
            {QStringLiteral("time"), self->m_clock->now().toSecsSinceEpoch()},
        };
        // The caller's properties go in last and win over the three above. Without a "time" of its
        // own, an event gets the moment this block runs, which for one held back is later than the
        // call.
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            eventProperties.insert(it.key(), it.value());
        QVariantMap event{{QStringLiteral("event"), name}, {QStringLiteral("properties"), eventProperties}};
        // An event with none of the three marks is posted at once; any one of them sends it to be
        // merged with others of its burst.
        if (!properties.contains(QStringLiteral("count")) && !properties.contains(QStringLiteral("uniqueKey"))
            && profileIncrement.isEmpty()) {
            self->trackOrIncrement(event, completion);
            return;
        }
        self->queueForCoalescing(std::move(event), profileIncrement, completion);
    });
}

void ZRMixPanel::queueForCoalescing(QVariantMap event, QString profileIncrement, Completion completion)
{
    bool schedule = false;
    {
        // This inbox has its own mutex, apart from the m_mutex that guards the identity state.
        const std::lock_guard lock(m_coalescingInboxMutex);
        m_coalescingInbox.push_back({std::move(event), std::move(profileIncrement), std::move(completion)});
        schedule = !std::exchange(m_coalescingDrainScheduled, true);
    }
    if (schedule)
        m_coalesceQueue.async([self = shared_from_this()] { self->drainCoalescingInbox(); });
}

void ZRMixPanel::drainCoalescingInbox()
{
    for (std::size_t taken = 0;;) {
        std::vector<CoalescingItem> batch;
        {
            const std::lock_guard lock(m_coalescingInboxMutex);
            if (m_coalescingInbox.empty()) {
                m_coalescingDrainScheduled = false;
                return;
            }
            if (taken >= maxBlocksPerDrain) {
                m_coalesceQueue.async([self = shared_from_this()] { self->drainCoalescingInbox(); });
                return;
            }
            batch.swap(m_coalescingInbox);
        }
        taken += batch.size();
        // The events of one batch arrive together: one post time serves them.
        const QDateTime postTime = m_clock->now().addSecs(coalescingDelay.count());
        for (CoalescingItem& item : batch) {
            // The queued events and increments, the post time and m_checkPending take no lock:
            // they are touched only here, in checkCoalescing and in coalesceAndPost, which all run
            // on m_coalesceQueue and rely on it running one block at a time.
            m_queuedEvents.append(std::move(item.event));
            if (!item.profileIncrement.isEmpty())
                m_queuedIncrements.append(std::move(item.profileIncrement));
            // Completes as soon as the event is queued for merging. The later request has no
            // completion, so its failure shows only in the log.
            runAnalyticsBlock([&item] { completeAnalytics(item.completion, true); });
            item.completion = nullptr;
        }
        m_delayedPostTime = postTime;
        // One check waits at a time: it runs 11 seconds after the event that
        // scheduled it and, when later events pushed the post time on, waits
        // again until a second past the post time. A burst thus leaves 11
        // seconds after its last event, without a timer per event.
        if (!m_checkPending) {
            m_checkPending = true;
            m_clock->after(coalescingCheckDelay, m_coalesceQueue, [self = shared_from_this()] { self->checkCoalescing(); });
        }
    }
}

void ZRMixPanel::checkCoalescing()
{
    m_checkPending = false;
    if (m_queuedEvents.isEmpty() || !m_delayedPostTime.isValid())
        return;
    const QDateTime now = m_clock->now();
    // For example, events at 0 and 8 seconds: the check runs at 11 and finds the post time at 18,
    // so it waits 7 seconds plus 1 and posts at 19, which is 11 seconds after the last event.
    if (!(m_delayedPostTime < now)) {
        const auto wait = std::chrono::milliseconds(now.msecsTo(m_delayedPostTime))
            + (coalescingCheckDelay - coalescingDelay);
        m_checkPending = true;
        m_clock->after(wait, m_coalesceQueue, [self = shared_from_this()] { self->checkCoalescing(); });
        return;
    }
    coalesceAndPost();
}

void ZRMixPanel::coalesceAndPost()
{
    struct Coalesced {
        QVariant name;
        QVariantMap properties;
    };
    QList<Coalesced> coalesced;
    // Holds positions in the list rather than pointers, as appending may move the elements. The
    // merged events keep the order in which their keys first appeared.
    QHash<QString, qsizetype> indexByKey;
    const QString eventKey = QStringLiteral("event");
    const QString propertiesKey = QStringLiteral("properties");
    const QString uniqueKey = QStringLiteral("uniqueKey");
    for (const QVariantMap& event : std::as_const(m_queuedEvents)) {
        const QVariantMap properties = event.value(propertiesKey).toMap();
        const QVariant name = event.value(eventKey);
        QString key = name.toString();
        const auto unique = properties.constFind(uniqueKey);
        // Events merge when name and unique key agree. Three "Open" events with the unique keys a,
        // a and b become two; without a unique key, the name alone decides.
        if (unique != properties.constEnd())
            key += unique.value().toString();
        const auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            indexByKey.insert(key, coalesced.size());
            coalesced.append({name, properties});
        } else {
            mergeAnalyticsProperties(coalesced[found.value()].properties, properties);
        }
    }
    // Equal increments are counted into one profile update: a property queued three times is sent
    // once with 3.
    QVariantMap counts;
    for (const QString& name : std::as_const(m_queuedIncrements))
        counts.insert(name, counts.value(name, 0).toLongLong() + 1);
    QList<QVariantMap> events;
    events.reserve(coalesced.size());
    for (const Coalesced& event : std::as_const(coalesced))
        events.append({{eventKey, event.name}, {propertiesKey, event.properties}});
    // Posting goes back to the identity queue because sendToEndpoint uses m_eventLimitQueue
    // without a lock and is called only from there. The block holds its own copies, so the lists
    // can be cleared right after.
    onIdentityQueue([self = shared_from_this(), events, counts] {
        for (const QVariantMap& event : events)
            self->trackOrIncrement(event, {});
        self->incrementEventsOnProfile(counts);
    });
    m_queuedEvents.clear();
    m_queuedIncrements.clear();
}

void ZRMixPanel::trackOrIncrement(const QVariantMap& event, const Completion& completion)
{
    const QString name = event.value(QStringLiteral("event")).toString();
    if (name.isEmpty())
        return;
    // An ignored event isn't sent but still counts on the profile. A merged event counts once
    // there, whatever its "count" says.
    if (cheapskateEvents().contains(name))
        completeAnalytics(completion, true);
    else
        sendToEndpoint(QStringLiteral("track"), event, completion);
    incrementEventOnProfileIfNecessary(name);
}

void ZRMixPanel::incrementEventOnProfileIfNecessary(const QString& eventName)
{
    QString property;
    {
        // The lock must be gone before sendProfileOperation, which leads to onIdentityQueue and
        // takes the same mutex.
        const std::lock_guard lock(m_mutex);
        property = m_profileEvents.value(eventName);
    }
    if (property.isEmpty())
        return;
    sendProfileOperation(QStringLiteral("$add"), {{property, 1}}, {});
}

void ZRMixPanel::incrementEventsOnProfile(const QVariantMap& increments)
{
    sendProfileOperation(QStringLiteral("$add"), increments, {});
}

void ZRMixPanel::setIdentityProperties(const QVariantMap& properties, const Completion& completion)
{
    sendProfileOperation(QStringLiteral("$set"), properties, completion);
}

// With "$set_once" the service leaves a property that already has a value alone, where "$set"
// replaces it.
void ZRMixPanel::setInitialIdentityProperties(const QVariantMap& properties, const Completion& completion)
{
    sendProfileOperation(QStringLiteral("$set_once"), properties, completion);
}

void ZRMixPanel::sendIdentityWithIdentifier(
    const QString& identifier, const QVariantMap& properties, const Completion& completion)
{
    // Comes first so that held work is released ahead of this update and the update carries the
    // new identifier.
    setIdentifer(identifier);
    setIdentityProperties(properties, completion);
}

void ZRMixPanel::sendProfileOperation(const QString& operation, const QVariantMap& value, const Completion& completion)
{
    if (!isSendingAllowed()) {
        completeAnalytics(completion, true);
        return;
    }
    onIdentityQueue([self = shared_from_this(), operation, value, completion] {
        const QVariantMap payload{
            {QStringLiteral("$token"), self->m_token},
            {QStringLiteral("$distinct_id"), self->identifer()},
            {operation, value},
        };
        self->sendToEndpoint(QStringLiteral("engage"), payload, completion);
    });
}

QByteArray ZRMixPanel::encodedPayload(const QVariantMap& payload)
{
    return QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact).toBase64();
}

void ZRMixPanel::sendToEndpoint(const QString& endpoint, const QVariantMap& payload, const Completion& completion)
{
    if (!isSendingAllowed()) {
        completeAnalytics(completion, true);
        return;
    }
    // Only events count against the limit; profile updates pass freely. With a limit of 3 in 60
    // seconds and events at 0, 10 and 20, one at 30 is dropped, while one at 61 goes out, as the
    // entry from 0 has left the window. A dropped event isn't recorded, so it doesn't prolong the
    // wait, and it completes with true.
    if (endpoint == QLatin1String("track")) {
        const QDateTime now = m_clock->now();
        const double window = eventLimitTimeInterval();
        while (!m_eventLimitQueue.empty()
            && static_cast<double>(m_eventLimitQueue.front().msecsTo(now)) / 1000.0 > window)
            m_eventLimitQueue.pop_front();
        if (static_cast<qint64>(m_eventLimitQueue.size()) >= maxEventsPerTimeInterval()) {
            completeAnalytics(completion, true);
            return;
        }
        m_eventLimitQueue.push_back(now);
    }
    const QString data = QString::fromLatin1(encodedPayload(payload));
    const QUrl address = m_baseUrl.resolved(QUrl(endpoint));
    m_httpClient->getPath(
        endpoint, QJsonObject{{QStringLiteral("data"), data}},
        [completion](const auto&, const QJsonDocument&) { completeAnalytics(completion, true); },
        [completion, address](const auto&, const ZRError& error) {
            // The query carries the payload: the log names the address only.
            QString description = error.localizedDescription();
            // Everything from the first question mark on is cut, so "failed: /track?data=abc" is
            // logged as "failed: /track?…".
            const qsizetype query = description.indexOf(u'?');
            if (query >= 0)
                description = description.left(query) + QStringLiteral("?…");
            ZRLogError(QStringLiteral("Analytics Error: %1").arg(description));
            completeAnalytics(completion, false, error);
        });
}

void ZRMixPanel::waitUntilIdle() const
{
    // A block can start a request and its answer can queue further blocks, so draining and waiting
    // take turns. The last drain lets callbacks of the final requests run. Work that keeps
    // producing more work past these rounds is not waited for.
    for (int round = 0; round < 3; ++round) {
        zr::drainDispatch(std::chrono::seconds(30));
        if (m_httpClient)
            m_httpClient->waitUntilIdle();
    }
    zr::drainDispatch(std::chrono::seconds(30));
}
