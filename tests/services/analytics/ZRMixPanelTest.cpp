/*
 * Runs an analytics client against a local bench made of a recording server, a clock moved by hand
 * and editable defaults, and checks which requests come out. A test typically sends events, sets
 * an identifier to let waiting work go, calls waitUntilIdle() and then reads the recorded
 * requests. The client works on its own queues, so requests are read after waitUntilIdle(), and
 * time-based sending happens when the test advances the clock. Events arrive at the "track"
 * endpoint and profile updates at "engage". Completions write into a shared Outcome, which shows
 * how often they ran and what they reported.
 */
#include "ZRFoundation/services/analytics/ZRMixPanel.h"
#include "tests/services/analytics/AnalyticsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using zr::test::AnalyticsBench;
using zr::test::AnalyticsRequest;
using zr::test::eventProperties;

namespace {

// What the completions reported. The counter adds up over the calls that share one Outcome, while
// the two flags hold the values of the latest call alone.
struct Outcome {
    int calls = 0;
    bool success = false;
    bool hadError = false;
};

// The returned completion owns a share of the outcome, so the outcome stays alive for as long as
// the client keeps the completion. Passing one outcome to several calls is allowed: `calls` then
// gives their total.
ZRMixPanel::Completion recordInto(const std::shared_ptr<Outcome>& outcome)
{
    return [outcome](bool success, const std::optional<ZRError>& error) {
        ++outcome->calls;
        outcome->success = success;
        outcome->hadError = error.has_value();
    };
}

// One fixed key for the tag events. They merge by name and unique key, so events meant to merge
// must carry the same key.
QString addTagKey()
{
    return QStringLiteral("7d9c4a1e-0000-4000-8000-000000000001");
}

} // namespace

// The clock moves five minutes between sending and release. A time taken at sending would be 300
// seconds below `now` and fail the check, so this proves that the events are stamped with the time
// the identifier arrives.
TEST(MixPanel, EventsWaitForTheFirstIdentifierAndLeaveInOrderWithItsTime)
{
    AnalyticsBench bench;
    const auto client = bench.makeClient();
    client->sendEventWithName(QStringLiteral("First"), {{QStringLiteral("Source"), QStringLiteral("a")}});
    client->sendEventWithName(QStringLiteral("Second"), {{QStringLiteral("token"), QStringLiteral("mine")}});
    client->waitUntilIdle();
    EXPECT_TRUE(bench.server.requests().isEmpty());
    EXPECT_EQ(client->waitingCount(), 2u);

    bench.clock->advance(std::chrono::minutes(5));
    // A null string counts as empty here. It must neither release the two waiting events nor send
    // them with an empty distinct_id.
    client->setIdentifer(QString());
    client->waitUntilIdle();
    EXPECT_TRUE(bench.server.requests().isEmpty()) << "an empty identifier lets nothing go";

    client->setIdentifer(QStringLiteral("user-1"));
    client->waitUntilIdle();
    const QList<AnalyticsRequest> sent = bench.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].payload.value(QStringLiteral("event")), QStringLiteral("First"));
    EXPECT_EQ(sent[1].payload.value(QStringLiteral("event")), QStringLiteral("Second"));
    const qint64 now = bench.clock->now().toSecsSinceEpoch();
    for (const AnalyticsRequest& request : sent) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.endpoint, QStringLiteral("track"));
        // The payload must be the sole query item; a second parameter next to "data" would fail
        // here.
        EXPECT_EQ(request.queryNames, QStringList{QStringLiteral("data")});
        EXPECT_EQ(eventProperties(request).value(QStringLiteral("distinct_id")), QStringLiteral("user-1"));
        EXPECT_EQ(eventProperties(request).value(QStringLiteral("time")).toLongLong(), now);
    }
    // The client fills in its own token when the event brings none. The second event brought
    // "mine", and a property given by the caller wins over the filled-in one.
    EXPECT_EQ(eventProperties(sent[0]).value(QStringLiteral("token")), AnalyticsBench::dummyToken);
    EXPECT_EQ(eventProperties(sent[0]).value(QStringLiteral("Source")), QStringLiteral("a"));
    EXPECT_EQ(eventProperties(sent[1]).value(QStringLiteral("token")), QStringLiteral("mine"));

    // A later identifier applies to events sent after it. The two requests already recorded keep
    // "user-1", and the third carries "user-2" without any further waiting.
    client->setIdentifer(QStringLiteral("user-2"));
    client->sendEventWithName(QStringLiteral("Third"), {});
    client->waitUntilIdle();
    ASSERT_EQ(bench.requests().size(), 3);
    EXPECT_EQ(eventProperties(bench.requests()[2]).value(QStringLiteral("distinct_id")), QStringLiteral("user-2"));
}

// 1500 events are sent with no identifier set, so none can leave. The oldest 500 are dropped to
// make room, which leaves "Event 500" to "Event 1499" waiting and makes "Event 500" the first to
// go out.
TEST(MixPanel, WaitingWorkKeepsTheNewestThousandItems)
{
    AnalyticsBench bench;
    // Lowers the number of track requests allowed per window to 5. The 1000 waiting events are all
    // taken off the queue on release, but 5 become requests, so the two limits are checked apart
    // from each other.
    bench.defaults->setInteger(5, ZRAnalyticsEventLimitKey);
    const auto client = bench.makeClient();
    for (int i = 0; i < 1500; ++i)
        client->sendEventWithName(QStringLiteral("Event %1").arg(i), {});
    // Read before an identifier is set, because setting one empties the waiting work. The count
    // already stands at its cap here, so the dropping happens as events come in and not at
    // release.
    EXPECT_EQ(client->waitingCount(), ZRMixPanel::maxWaitingBlocks);
    client->setIdentifer(QStringLiteral("user"));
    client->waitUntilIdle();
    EXPECT_EQ(client->waitingCount(), 0u);
    const auto sent = bench.requests(QStringLiteral("track"));
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.first().payload.value(QStringLiteral("event")), QStringLiteral("Event 500"));
}

TEST(MixPanel, BurstOfLikeEventsLeavesAsOneAfterTheQuietPeriod)
{
    AnalyticsBench bench;
    const auto client = bench.makeClient();
    client->setIdentifer(QStringLiteral("user"));
    const QVariantMap tag{{QStringLiteral("count"), 1}, {QStringLiteral("uniqueKey"), addTagKey()},
        {QStringLiteral("keywordUUID"), addTagKey()}};
    const auto outcome = std::make_shared<Outcome>();
    // The events arrive at 0, 2, 4, 6 and 8 s, and the loop ends with the clock at 10 s. Waiting
    // for idle before each advance makes the client take the event at the intended time and not at
    // a later one.
    for (int i = 0; i < 5; ++i) {
        client->sendEventWithName(QStringLiteral("Add Tag"), tag, recordInto(outcome));
        client->waitUntilIdle();
        bench.clock->advance(std::chrono::seconds(2));
    }
    // Five completions have run although no request has left yet. For a coalesced event the
    // completion reports that it was taken in, not that the server answered.
    EXPECT_EQ(outcome->calls, 5);
    EXPECT_TRUE(outcome->success);
    // The last event came at 8 s: its post time is 18 s, its check at 19 s.
    // The clock stops at the first check (11 s) so that the check reads the
    // time it fell due at, not a time the clock passed while it ran.
    bench.clock->advance(std::chrono::seconds(1));
    client->waitUntilIdle();
    EXPECT_TRUE(bench.requests(QStringLiteral("track")).isEmpty());
    // Brings the clock from 11 s to 18 s. The merged event's post time is reached, but its check
    // is due at 19 s, so there must still be no request.
    bench.clock->advance(std::chrono::seconds(7));
    client->waitUntilIdle();
    EXPECT_TRUE(bench.requests(QStringLiteral("track")).isEmpty());
    bench.clock->advance(std::chrono::seconds(1));
    client->waitUntilIdle();
    const auto tracks = bench.requests(QStringLiteral("track"));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].payload.value(QStringLiteral("event")), QStringLiteral("Add Tag"));
    // Each event brought a count of 1 and the merge adds them up: 1+1+1+1+1 = 5.
    EXPECT_EQ(eventProperties(tracks[0]).value(QStringLiteral("count")).toInt(), 5);
    EXPECT_EQ(eventProperties(tracks[0]).value(QStringLiteral("time")).toLongLong(),
        bench.clock->now().toSecsSinceEpoch() - 19) << "the earliest time is kept";
    // None of the events named a profile counter, so the "$add" of this update is an empty map.
    const auto engages = bench.requests(QStringLiteral("engage"));
    ASSERT_EQ(engages.size(), 1) << "each pass ends with one profile update, empty or not";
    EXPECT_EQ(engages[0].payload.value(QStringLiteral("$add")).toMap(), QVariantMap());
}

// Each case sends its events at one clock time and then lets a single check run. In the second
// case the counts 2 and 3 add up to 5, Stars keeps the smaller of 4 and 1, Label keeps "one", and
// Extra, which the second event alone carries, is dropped.
TEST(MixPanel, CoalescingMergesByNameAndUniqueKey)
{
    const struct {
        const char* label;
        QList<QPair<QString, QVariantMap>> events;
        // Matched to `events` by position: the counter at index i belongs to event i. The list may
        // be shorter than the events.
        QStringList profileCounters;
        // Per sent event name + unique key: expected properties that must match.
        QMap<QString, QVariantMap> expected;
        // Counters are added up over the events whatever their unique keys are. In the last case
        // the first two events have different keys but name the same counter, which gives 2, and
        // the third event gives "Other" 1.
        QVariantMap expectedAdd;
    } cases[] = {
        {"lists are joined and sorted",
            {{QStringLiteral("Search"), {{QStringLiteral("uniqueKey"), QStringLiteral("k")},
                                             {QStringLiteral("Engines"), QVariantList{QStringLiteral("B")}}}},
                {QStringLiteral("Search"), {{QStringLiteral("uniqueKey"), QStringLiteral("k")},
                                               {QStringLiteral("Engines"), QVariantList{QStringLiteral("A")}}}}},
            {},
            {{QStringLiteral("Searchk"), {{QStringLiteral("Engines"), QVariantList{QStringLiteral("A"), QStringLiteral("B")}}}}},
            {}},
        {"other numbers keep the smaller, texts the first, unknown names are ignored",
            {{QStringLiteral("Rate"), {{QStringLiteral("count"), 2}, {QStringLiteral("Stars"), 4},
                                          {QStringLiteral("Label"), QStringLiteral("one")}}},
                {QStringLiteral("Rate"), {{QStringLiteral("count"), 3}, {QStringLiteral("Stars"), 1},
                                             {QStringLiteral("Label"), QStringLiteral("two")},
                                             {QStringLiteral("Extra"), 1}}}},
            {},
            {{QStringLiteral("Rate"), {{QStringLiteral("count"), 5}, {QStringLiteral("Stars"), 1},
                                          {QStringLiteral("Label"), QStringLiteral("one")}}}},
            {}},
        {"different unique keys stay apart; profile counters are counted",
            {{QStringLiteral("Add To Collection"), {{QStringLiteral("count"), 1}, {QStringLiteral("uniqueKey"), QStringLiteral("c1")}}},
                {QStringLiteral("Add To Collection"), {{QStringLiteral("count"), 1}, {QStringLiteral("uniqueKey"), QStringLiteral("c2")}}},
                {QStringLiteral("Add To Collection"), {{QStringLiteral("count"), 1}, {QStringLiteral("uniqueKey"), QStringLiteral("c1")}}}},
            {QStringLiteral("Collections - Filed"), QStringLiteral("Collections - Filed"), QStringLiteral("Other")},
            {{QStringLiteral("Add To Collectionc1"), {{QStringLiteral("count"), 2}}},
                {QStringLiteral("Add To Collectionc2"), {{QStringLiteral("count"), 1}}}},
            {{QStringLiteral("Collections - Filed"), 2}, {QStringLiteral("Other"), 1}}},
    };
    for (const auto& c : cases) {
        AnalyticsBench bench;
        const auto client = bench.makeClient();
        client->setIdentifer(QStringLiteral("user"));
        // QStringList::value(i) returns an empty string past the end of the list, so a case
        // without profile counters passes an empty counter name with each event.
        for (qsizetype i = 0; i < c.events.size(); ++i)
            client->sendEventWithName(c.events[i].first, c.events[i].second, c.profileCounters.value(i), {});
        client->waitUntilIdle();
        // The clock has not moved since the events were sent, so this one step reaches the check
        // for all of them and no later event has pushed it back.
        bench.clock->advance(ZRMixPanel::coalescingCheckDelay);
        client->waitUntilIdle();
        const auto tracks = bench.requests(QStringLiteral("track"));
        // Stops the test when the number of requests is wrong. With equal counts and each key
        // looked up below, an event that failed to merge shows up here as one request too many.
        ASSERT_EQ(tracks.size(), c.expected.size()) << c.label;
        for (const AnalyticsRequest& track : tracks) {
            const QVariantMap properties = eventProperties(track);
            // Builds the lookup key as the table spells it: "Search" with unique key "k" becomes
            // "Searchk". An event without a unique key, such as "Rate", is found by its name
            // alone.
            const QString key = track.payload.value(QStringLiteral("event")).toString()
                + properties.value(QStringLiteral("uniqueKey")).toString();
            ASSERT_TRUE(c.expected.contains(key)) << c.label << ' ' << key.toStdString();
            const QVariantMap wanted = c.expected.value(key);
            // Compares just the properties listed in the table, so others such as the time and the
            // token may be present. Both sides go through QJsonValue because the sent numbers were
            // read back from JSON and may have another QVariant type than the int in the table.
            for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
                EXPECT_EQ(QJsonValue::fromVariant(properties.value(it.key())), QJsonValue::fromVariant(it.value()))
                    << c.label << ' ' << it.key().toStdString();
            EXPECT_FALSE(properties.contains(QStringLiteral("Extra"))) << c.label;
        }
        const auto engages = bench.requests(QStringLiteral("engage"));
        ASSERT_EQ(engages.size(), 1) << c.label;
        EXPECT_EQ(QJsonValue::fromVariant(engages[0].payload.value(QStringLiteral("$add"))),
            QJsonValue::fromVariant(c.expectedAdd)) << c.label;
    }
}

// The default limit is 100 track requests per sliding hour. The first 100 events use it up, the
// next one 59 minutes later is dropped, and a profile update at that same moment still goes out.
TEST(MixPanel, TrackRequestsAreCappedPerWindowAndProfileUpdatesAreNot)
{
    AnalyticsBench bench;
    const auto client = bench.makeClient();
    client->setIdentifer(QStringLiteral("user"));
    // The property n makes each event recognisable, so the last check can tell which event was let
    // through and not merely how many.
    for (int i = 0; i < 100; ++i)
        client->sendEventWithName(QStringLiteral("Open Item"), {{QStringLiteral("n"), i}});
    client->waitUntilIdle();
    bench.clock->advance(std::chrono::minutes(59));
    const auto over = std::make_shared<Outcome>();
    client->sendEventWithName(QStringLiteral("Open Item"), {{QStringLiteral("n"), 100}}, recordInto(over));
    const auto profile = std::make_shared<Outcome>();
    client->setIdentityProperties({{QStringLiteral("Library Size"), 3}}, recordInto(profile));
    client->waitUntilIdle();
    EXPECT_EQ(bench.requests(QStringLiteral("track")).size(), 100);
    EXPECT_EQ(over->calls, 1);
    EXPECT_TRUE(over->success) << "a capped event is reported as sent";
    EXPECT_EQ(bench.requests(QStringLiteral("engage")).size(), 1);
    EXPECT_TRUE(profile->success);

    // The window slides: an hour and a second after the first, there is room again.
    bench.clock->advance(std::chrono::seconds(61));
    client->sendEventWithName(QStringLiteral("Open Item"), {{QStringLiteral("n"), 101}});
    client->waitUntilIdle();
    const auto tracks = bench.requests(QStringLiteral("track"));
    // 100 early events and the new one make 101. The last has n = 101, so the event with n = 100
    // was dropped for good and not kept for when room came back.
    ASSERT_EQ(tracks.size(), 101);
    EXPECT_EQ(eventProperties(tracks.last()).value(QStringLiteral("n")).toInt(), 101);
}

// Each case takes away one precondition for sending. The client must then keep nothing, send
// nothing and still run each completion with success, so callers need no special path for
// switched-off analytics.
TEST(MixPanel, NothingIsQueuedOrSentWithoutConsentBuildSwitchOrConfiguration)
{
    const struct {
        const char* label;
        // The defaults key to switch off, or null when the case is about the configuration and the
        // defaults stay as the bench set them.
        const char* offKey;
        QString token;
        // Null, as {} gives it, means the bench's own server address. The case without an address
        // uses a single blank, because the choice below is made with isNull() and has to tell the
        // two apart.
        QString base;
    } cases[] = {
        {"consent off", "zr_analytics", AnalyticsBench::dummyToken, {}},
        {"build switch off", "zr_ff_analytics", AnalyticsBench::dummyToken, {}},
        {"no token", nullptr, QString(), {}},
        {"no base address", nullptr, AnalyticsBench::dummyToken, QStringLiteral(" ")},
        {"plain http to another host", nullptr, AnalyticsBench::dummyToken, QStringLiteral("http://analytics.example.org/")},
    };
    for (const auto& c : cases) {
        AnalyticsBench bench;
        if (c.offKey)
            bench.defaults->setBool(false, QString::fromLatin1(c.offKey));
        // Capturing starts before the client is created, so a message written during creation is
        // counted too.
        zr::test::LogCapture log;
        const auto client = c.base.isNull() ? bench.makeClient(c.token)
                                            : ZRMixPanel::create({c.base, c.token, bench.clock, bench.defaults});
        // Shared by the four calls below that take a completion: two events, one set and one
        // set-once. That is where the expected 4 comes from.
        const auto outcome = std::make_shared<Outcome>();
        client->sendEventWithName(QStringLiteral("Import"), {{QStringLiteral("count"), 1}}, recordInto(outcome));
        client->sendEventWithName(QStringLiteral("Start"), {}, recordInto(outcome));
        client->setIdentityProperties({{QStringLiteral("Tags"), 1}}, recordInto(outcome));
        client->setInitialIdentityProperties({}, recordInto(outcome));
        // Checked before the identifier is set. Afterwards a count of zero could also mean that
        // the work had been let go.
        EXPECT_EQ(client->waitingCount(), 0u) << c.label;
        client->setIdentifer(QStringLiteral("user"));
        client->incrementEventsOnProfile({});
        client->waitUntilIdle();
        // One minute is longer than the coalescing check needs, so an event wrongly kept for
        // merging would have been sent by now.
        bench.clock->advance(std::chrono::minutes(1));
        client->waitUntilIdle();
        EXPECT_TRUE(bench.server.requests().isEmpty()) << c.label;
        EXPECT_EQ(outcome->calls, 4) << c.label;
        EXPECT_TRUE(outcome->success) << c.label;
        EXPECT_FALSE(client->isSendingAllowed()) << c.label;
        // The refusal of the address is logged once per client and not once per call, and the
        // other cases must not log it.
        EXPECT_EQ(log.count(QStringLiteral("not https")),
            QString::fromLatin1(c.label).startsWith(QLatin1String("plain http")) ? 1 : 0) << c.label;
    }
}

// The event is accepted while consent is still on, and consent goes away before the identifier
// lets the event leave. The client therefore has to read the setting again at release; a check
// made only when the event is sent by the caller would let it through.
TEST(MixPanel, ConsentWithdrawnLaterStopsWhatIsAlreadyQueued)
{
    AnalyticsBench bench;
    const auto client = bench.makeClient();
    client->sendEventWithName(QStringLiteral("Search"), {});
    bench.defaults->setBool(false, ZRAnalyticsConsentKey);
    client->setIdentifer(QStringLiteral("user"));
    client->waitUntilIdle();
    EXPECT_TRUE(bench.server.requests().isEmpty());
}

// "Open Library" is an event the client never tracks. Without a profile counter it leaves no
// request at all, and with one it causes an "engage" request but no "track" request.
TEST(MixPanel, IgnoredEventsOnlyRaiseTheirProfileCounter)
{
    AnalyticsBench bench;
    const auto client = bench.makeClient();
    client->setIdentifer(QStringLiteral("user"));
    const auto outcome = std::make_shared<Outcome>();
    client->sendEventWithName(QStringLiteral("Open Library"), {}, recordInto(outcome));
    client->waitUntilIdle();
    EXPECT_TRUE(bench.server.requests().isEmpty()) << "unmapped: no trace";
    EXPECT_TRUE(outcome->success);

    client->addProfileEvent(QStringLiteral("Open Library"), QStringLiteral("Open Library"));
    client->addProfileEvent(QStringLiteral("Start"), QStringLiteral("Sessions"));
    // A second mapping for the same event replaces the first. The expected list below therefore
    // has "Sessions - Desktop" and no entry for "Sessions".
    client->addProfileEvent(QStringLiteral("Start"), QStringLiteral("Sessions - Desktop"));
    client->sendEventWithName(QStringLiteral("Open Library"), {});
    client->sendEventWithName(QStringLiteral("Start"), {});
    client->waitUntilIdle();
    const auto tracks = bench.requests(QStringLiteral("track"));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].payload.value(QStringLiteral("event")), QStringLiteral("Start"));
    // Collected in the order of arrival: the ignored event's counter first, then that of "Start".
    // Each event makes its own update, so two maps are expected and not one merged map.
    QVariantList adds;
    for (const AnalyticsRequest& engage : bench.requests(QStringLiteral("engage"))) {
        EXPECT_EQ(engage.payload.value(QStringLiteral("$token")), AnalyticsBench::dummyToken);
        EXPECT_EQ(engage.payload.value(QStringLiteral("$distinct_id")), QStringLiteral("user"));
        adds.append(engage.payload.value(QStringLiteral("$add")));
    }
    EXPECT_EQ(adds,
        (QVariantList{QVariantMap{{QStringLiteral("Open Library"), 1}}, QVariantMap{{QStringLiteral("Sessions - Desktop"), 1}}}));
}

// Each profile call is made before an identifier exists, so it waits. sendIdentityWithIdentifier()
// then supplies the identifier, which lets the waiting update go first, followed by its own
// "$set".
TEST(MixPanel, ProfileOperationsNameTheirOperation)
{
    const struct {
        const char* operation;
        std::function<void(ZRMixPanel&, const QVariantMap&)> call;
    } cases[] = {
        {"$set", [](ZRMixPanel& c, const QVariantMap& v) { c.setIdentityProperties(v); }},
        {"$set_once", [](ZRMixPanel& c, const QVariantMap& v) { c.setInitialIdentityProperties(v); }},
        {"$add", [](ZRMixPanel& c, const QVariantMap& v) { c.incrementEventsOnProfile(v); }},
    };
    for (const auto& c : cases) {
        AnalyticsBench bench;
        const auto client = bench.makeClient();
        const QVariantMap value{{QStringLiteral("Tags"), 4}};
        c.call(*client, value);
        client->sendIdentityWithIdentifier(QStringLiteral("library-7"), {{QStringLiteral("Library Size"), 2}});
        client->waitUntilIdle();
        const auto engages = bench.requests(QStringLiteral("engage"));
        ASSERT_EQ(engages.size(), 2) << c.operation;
        // QVariantMap returns its keys in sorted order, so the expected list is sorted as well.
        // Comparing the whole list also fails on an extra key, for instance a second operation in
        // the same payload.
        QStringList keys{QString::fromLatin1(c.operation), QStringLiteral("$distinct_id"), QStringLiteral("$token")};
        keys.sort();
        EXPECT_EQ(engages[0].payload.keys(), keys) << c.operation;
        EXPECT_EQ(engages[0].payload.value(QString::fromLatin1(c.operation)).toMap(), value) << c.operation;
        // The first call was made without an identifier and still carries "library-7": the
        // identifier is filled in when the update leaves.
        EXPECT_EQ(engages[0].payload.value(QStringLiteral("$distinct_id")), QStringLiteral("library-7"));
        EXPECT_EQ(engages[1].payload.value(QStringLiteral("$set")).toMap(),
            (QVariantMap{{QStringLiteral("Library Size"), 2}}));
    }
}

// Success needs a status in the 200 range; a redirect, a client or server error and a dropped
// connection all count as failure. A failure runs the completion once with an error and writes one
// log line, and a success has no error and no such line.
TEST(MixPanel, OnlyA2xxAnswerIsSuccessAndTheLogLeavesTheQueryOut)
{
    const struct {
        int status;
        // The server closes the connection without an answer, so the client gets no status to
        // judge. The 0 in that row serves as its label in failure messages.
        bool drop;
        bool success;
    } cases[] = {{200, false, true}, {204, false, true}, {302, false, false}, {404, false, false},
        {500, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        AnalyticsBench bench;
        // Capturing `c` by reference is fine here because the table outlives the bench, which is
        // made and destroyed within one pass of the loop.
        bench.server.setHandler([&c](const zr::test::RecordedRequest&) {
            zr::test::RecordedAnswer answer;
            answer.status = c.status;
            answer.dropConnection = c.drop;
            return answer;
        });
        zr::test::LogCapture log;
        const auto client = bench.makeClient();
        client->setIdentifer(QStringLiteral("user"));
        const auto outcome = std::make_shared<Outcome>();
        client->setIdentityProperties({{QStringLiteral("Tags"), 1}}, recordInto(outcome));
        client->waitUntilIdle();
        EXPECT_EQ(outcome->calls, 1) << c.status;
        EXPECT_EQ(outcome->success, c.success) << c.status;
        EXPECT_EQ(outcome->hadError, !c.success) << c.status;
        EXPECT_EQ(log.count(QStringLiteral("Analytics Error: ")), c.success ? 0 : 1) << c.status;
        // The payload, with token and identifier, travels in the query after "data=". A logged
        // address that still had its query would be found by this text.
        EXPECT_EQ(log.count(QStringLiteral("data=")), 0) << c.status;
        EXPECT_EQ(log.count(QString::fromLatin1(ZRMixPanel::encodedPayload({{QStringLiteral("$token"), AnalyticsBench::dummyToken}}).left(12))), 0);
    }
}

// The text contains letters outside ASCII and the characters +, / and =, so it goes through UTF-8,
// base64 and percent encoding. The bytes are checked first on the encoder alone and then on a real
// request.
TEST(MixPanel, PayloadIsTheBase64OfCompactJSON)
{
    const QVariantMap payload{{QStringLiteral("event"), QStringLiteral("Größe ✓ + / =")},
        {QStringLiteral("properties"), QVariantMap{{QStringLiteral("count"), 3}, {QStringLiteral("list"), QVariantList{1, 2}}}}};
    const QByteArray encoded = ZRMixPanel::encodedPayload(payload);
    EXPECT_FALSE(encoded.contains('\n'));
    // With this option a character outside the base64 alphabet makes the result empty, so bad
    // output fails the comparison and is not skipped over.
    const QByteArray json = QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_EQ(json,
        QByteArray(R"({"event":"Größe ✓ + / =","properties":{"count":3,"list":[1,2]}})"));

    AnalyticsBench bench;
    const auto client = bench.makeClient();
    client->setIdentifer(QStringLiteral("user"));
    client->sendToEndpoint(QStringLiteral("track"), payload, {});
    client->waitUntilIdle();
    const auto sent = bench.server.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].path(), "/mp/track");
    EXPECT_TRUE(sent[0].body.isEmpty());
    // Works on the raw request target, because a parser would already have decoded the percent
    // signs these checks are about.
    const QByteArray query = sent[0].target.mid(sent[0].target.indexOf('?') + 1);
    ASSERT_TRUE(query.startsWith("data="));
    // mid(5) skips "data=". A bare + in a query is read as a space by many form decoders, which
    // would corrupt the base64, so + and / must arrive percent-encoded.
    EXPECT_FALSE(query.mid(5).contains('+'));
    EXPECT_FALSE(query.mid(5).contains('/'));
    EXPECT_EQ(QByteArray::fromPercentEncoding(query.mid(5)), encoded);
}

namespace {

// Holds the client's identity queue from inside one of its blocks: an
// ignored event's completion runs there, and this one waits until released.
class QueueHold {
public:
    // The returned completion keeps a plain pointer to this object, so the object must live until
    // the completion has finished. It may run once: a second set_value() on the same promise
    // throws.
    ZRMixPanel::Completion completion()
    {
        return [this](bool, const std::optional<ZRError>&) {
            m_entered.set_value();
            m_released.get_future().wait();
        };
    }
    // Gives up after 20 seconds and returns false, so a queue that never gets to the block fails
    // the test and does not hang it. Call it once per object, since a promise hands out its future
    // a single time.
    bool waitUntilHeld() { return m_entered.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
    // May come before the block has begun to wait: the promise stores the signal, and the wait
    // then returns at once.
    void release() { m_released.set_value(); }

private:
    std::promise<void> m_entered;
    std::promise<void> m_released;
};

} // namespace

// Checks that no event is lost, doubled or reordered when several threads send at once. One hold
// keeps the queue busy while 1200 events pile up, and a second one at the end of the pile keeps it
// busy while 100 more arrive.
TEST(MixPanel, EventsPilingUpBehindABusyQueueAllLeaveOnceInTheOrderEachThreadSentThem)
{
    AnalyticsBench bench;
    // 1301 track requests are expected in all, far above the default limit of 100, which would
    // quietly drop the rest.
    bench.defaults->setInteger(10000, ZRAnalyticsEventLimitKey);
    const auto client = bench.makeClient();
    client->setIdentifer(QStringLiteral("user"));
    zr::test::LogCapture log;

    constexpr int threads = 4;
    constexpr int perThread = 300;
    constexpr int laterEvents = 100;
    // Every sent event's completion, by its name; each must run once.
    QHash<QString, std::shared_ptr<std::atomic<int>>> completions;
    std::mutex completionsMutex;
    // The map is filled from four threads and needs the lock. The returned completion holds its
    // own counter and never touches the map, so it needs no lock, just the atomic.
    const auto countedCompletion = [&](const QString& name) {
        const auto calls = std::make_shared<std::atomic<int>>(0);
        {
            const std::lock_guard lock(completionsMutex);
            completions.insert(name, calls);
        }
        return [calls](bool, const std::optional<ZRError>&) { ++*calls; };
    };

    QueueHold first;
    client->sendEventWithName(QStringLiteral("Open Library"), {}, first.completion());
    // The pile must not start before the queue is really blocked; otherwise early events could
    // leave one by one and the pile-up would not be tested.
    ASSERT_TRUE(first.waitUntilHeld());
    // Four threads pile events up while the queue is busy; among them like
    // tag events for the coalescing queue, and an ignored event whose
    // completion throws, which must not cost the events behind it.
    const QVariantMap tag{{QStringLiteral("count"), 1}, {QStringLiteral("uniqueKey"), addTagKey()}};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // The name carries the sender and its index, as in "T2 0007" for the eighth event
                // of thread 2. The order check further down takes it apart again at the space.
                const QString name = QStringLiteral("T%1 %2").arg(t).arg(i, 4, 10, QLatin1Char('0'));
                client->sendEventWithName(name, {}, countedCompletion(name));
                // True for 60 of the 300 passes in each thread, which makes 240 tag events over
                // four threads.
                if (i % 5 == 0)
                    client->sendEventWithName(QStringLiteral("Add Tag"), tag);
                // True once in the whole test, in pass 150 of thread 0, with events both before
                // and behind it. The log is later expected to show this exception exactly once.
                if (t == 0 && i == perThread / 2)
                    client->sendEventWithName(QStringLiteral("Open Library"), {},
                        [](bool, const std::optional<ZRError>&) { throw std::runtime_error("completion failed"); });
            }
        });
    }
    // After the joins no other thread sends, so the second hold is certain to stand behind all the
    // piled-up events.
    for (std::thread& sender : senders)
        sender.join();
    // A second hold at the end of the pile: the events sent while it holds
    // arrive after one drain has run more than its share of blocks, and must
    // still be taken up on the queue's next turn.
    QueueHold second;
    client->sendEventWithName(QStringLiteral("Open Library"), {}, second.completion());
    first.release();
    ASSERT_TRUE(second.waitUntilHeld());
    for (int i = 0; i < laterEvents; ++i) {
        const QString name = QStringLiteral("Later %1").arg(i, 4, 10, QLatin1Char('0'));
        client->sendEventWithName(name, {}, countedCompletion(name));
    }
    second.release();
    client->waitUntilIdle();

    QMap<QString, int> seen;
    QHash<QString, int> lastIndex;
    // The clock has not moved yet, so the tag events are still being held for merging. The
    // recorded requests are just the named events, and their names can be split safely.
    for (const AnalyticsRequest& track : bench.requests(QStringLiteral("track"))) {
        const QString name = track.payload.value(QStringLiteral("event")).toString();
        ++seen[name];
        const QString sender = name.section(u' ', 0, 0);
        const int index = name.section(u' ', 1, 1).toInt();
        // Order is checked per sender, since the threads may interleave in any way. A sender not
        // seen before yields -1, which lets index 0 pass, and the strict comparison also catches a
        // repeated index.
        EXPECT_GT(index, lastIndex.value(sender, -1)) << "out of order: " << name.toStdString();
        lastIndex.insert(sender, index);
    }
    // 4 x 300 + 100 = 1300 different names.
    EXPECT_EQ(seen.size(), threads * perThread + laterEvents);
    for (auto it = seen.constBegin(); it != seen.constEnd(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    {
        const std::lock_guard lock(completionsMutex);
        ASSERT_EQ(completions.size(), threads * perThread + laterEvents);
        for (auto it = completions.constBegin(); it != completions.constEnd(); ++it)
            EXPECT_EQ(it.value()->load(), 1) << it.key().toStdString();
    }
    EXPECT_EQ(log.count(QStringLiteral("completion failed")), 1);

    // The tag events all reached the coalescing queue: one request counts them.
    bench.clock->advance(ZRMixPanel::coalescingCheckDelay);
    client->waitUntilIdle();
    int tags = 0;
    // The log still holds the 1300 earlier requests, so the tag request is picked out by its name.
    for (const AnalyticsRequest& track : bench.requests(QStringLiteral("track"))) {
        if (track.payload.value(QStringLiteral("event")) == QStringLiteral("Add Tag")) {
            ++tags;
            EXPECT_EQ(eventProperties(track).value(QStringLiteral("count")).toInt(), threads * perThread / 5);
        }
    }
    EXPECT_EQ(tags, 1);
}
