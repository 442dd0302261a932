/*
 * Checks which events a direct-address browser hands to a recording delegate while publishers in
 * the same process announce and withdraw services. No test connects a publisher to the browser: a
 * service published on one is found by a search for its type. Results are awaited by running the
 * main loop, until the expected event shows up or for a fixed time when nothing more should come.
 * A browser gets its delegate first, then searches, resolves what it found, and is stopped or
 * destroyed.
 */
#include "platform/discovery/ZRServiceBrowser.h"
#include "platform/discovery/ZRServicePublisher.h"

#include "tests/platform/discovery/BrowserRecorder.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

// With no daemon on the system bus the default browser is the direct-address
// one, which searches and finds nothing.
TEST(ServiceBrowser, WithoutADaemonTheDirectAddressBrowserTakesOver)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Set before the browser is created, and pointing at a socket that does not exist in the fresh
    // folder, so a daemon on the developer's machine cannot change the result.
    const zr::test::ScopedEnvironmentVariable bus(
        "DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    const std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDefault();
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->discovers());
}

namespace {

const QString kSyncType = QStringLiteral("_tomely3-sync._tcp.");

// The identifier is derived from the name, so "late" carries "late-library" in its TXT record and
// a resolved service can be traced back to its publisher.
ZRPublishedService syncService(const QString& name, quint16 port)
{
    return {name, kSyncType, QStringLiteral("local"), port,
        {{QStringLiteral("identifier"), name + QStringLiteral("-library")}, {QStringLiteral("sessionIdentifier"), QStringLiteral("s1")}}};
}

} // namespace

// A computer without a daemon still hears its own announcements, as the
// daemon would report them back: what the process publishes before or during
// a search is found (of the searched type only), resolves to the loopback
// address on its port with its TXT record, and is removed when withdrawn.
TEST(ServiceBrowser, TheDirectAddressBrowserFindsWhatThisProcessAnnounces)
{
    const std::unique_ptr<ZRServicePublisher> early = ZRServicePublisher::createDirectAddress();
    const std::unique_ptr<ZRServicePublisher> late = ZRServicePublisher::createDirectAddress();
    const std::unique_ptr<ZRServicePublisher> other = ZRServicePublisher::createDirectAddress();
    ZRError error;
    ASSERT_TRUE(early->publish(syncService(QStringLiteral("early"), 17401), &error));
    ASSERT_TRUE(other->publish({QStringLiteral("printer"), QStringLiteral("_ipp._tcp."), QStringLiteral("local"), 631, {}}, &error));

    const auto recorder = std::make_shared<zr::test::Recorder>();
    const std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDirectAddress();
    // The delegate comes before the search, so the find for "early", which is already published,
    // has somewhere to go.
    browser->setDelegate(recorder);
    browser->searchForServices(kSyncType, QStringLiteral("local"));
    // Waiting for "early" before "late" is published fixes the order of the two finds, which the
    // list comparison below relies on.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !recorder->of(QStringLiteral("find")).isEmpty(); }));
    ASSERT_TRUE(late->publish(syncService(QStringLiteral("late"), 17402), &error));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return recorder->of(QStringLiteral("find")).size() >= 2; }));
    // The wait above ends at two finds; this extra time lets a wrong third one, such as the
    // printer, arrive and spoil the comparison.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    QStringList found;
    for (const auto& event : recorder->of(QStringLiteral("find"))) {
        found.append(event.service.name);
        // A find carries name, type and domain only; host and addresses stay empty until resolve()
        // has answered.
        EXPECT_TRUE(event.service.hostName.isEmpty());
        EXPECT_TRUE(event.service.addresses.isEmpty());
        // The key is domain, type and name joined without separators, here
        // "local_tomely3-sync._tcp.late" for the second service.
        EXPECT_EQ(event.service.key(), QStringLiteral("local") + kSyncType + event.service.name);
    }
    EXPECT_EQ(found, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));

    browser->resolve(recorder->of(QStringLiteral("find"), QStringLiteral("late")).first().service);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !recorder->of(QStringLiteral("resolved")).isEmpty(); }));
    const ZRDiscoveredService resolved = recorder->of(QStringLiteral("resolved")).first().service;
    EXPECT_EQ(resolved.port, 17402);
    EXPECT_FALSE(resolved.hostName.isEmpty());
    // Fatal, because first() on an empty list below would be invalid.
    ASSERT_EQ(resolved.addresses.size(), 1);
    const zr::test::AddressParts parts = zr::test::partsOf(resolved.addresses.first());
    EXPECT_EQ(parts.family, AF_INET);
    EXPECT_EQ(parts.text, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(parts.port, 17402);
    const auto txt = ZRDiscoveredService::dictionaryFromTXTRecordData(resolved.txtRecordData);
    EXPECT_EQ(txt.value(QStringLiteral("identifier")), QByteArray("late-library"));
    EXPECT_EQ(txt.value(QStringLiteral("sessionIdentifier")), QByteArray("s1"));

    // A service no one announces does not resolve.
    ZRDiscoveredService stranger;
    stranger.name = QStringLiteral("stranger");
    stranger.type = kSyncType;
    stranger.domain = QStringLiteral("local");
    browser->resolve(stranger);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !recorder->of(QStringLiteral("notResolved")).isEmpty(); }));

    late->unpublish();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !recorder->of(QStringLiteral("remove")).isEmpty(); }));
    EXPECT_EQ(recorder->of(QStringLiteral("remove")).first().service.name, QStringLiteral("late"));

    // Once stopped, nothing more is reported, even what was queued before.
    ASSERT_TRUE(late->publish(syncService(QStringLiteral("late"), 17402), &error));
    // The main loop has not run since the publish above, so a find for it may still be queued when
    // the search stops.
    browser->stop();
    // Counted right after stop() returns. With no growth afterwards and "didStop" as the last
    // kind, the stop event must have been recorded within stop() itself.
    const qsizetype seen = recorder->events.size();
    zr::test::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder->events.size(), seen);
    EXPECT_EQ(recorder->kinds().last(), QStringLiteral("didStop"));
}

// A browser destroyed while announcements reach it from another thread
// neither crashes nor reports after its end.
TEST(ServiceBrowser, ADirectAddressBrowserMayGoWhileAnotherThreadAnnounces)
{
    const auto recorder = std::make_shared<zr::test::Recorder>();
    std::atomic<bool> done{false};
    // The publisher lives and dies on this thread. Between here and the join no fatal assertion
    // may be used: returning early would destroy a joinable std::thread and terminate the program.
    std::thread announcer([&] {
        const std::unique_ptr<ZRServicePublisher> publisher = ZRServicePublisher::createDirectAddress();
        ZRError error;
        // The name stays the same while the port cycles through 17500 to 17549 (round 53 gives
        // 17503), so the service keeps being announced anew until the flag is set.
        for (int round = 0; !done.load(); ++round)
            publisher->publish(syncService(QStringLiteral("busy"), quint16(17500 + round % 50)), &error);
    });
    // Fifty short lives, each with about a millisecond of main loop, give the destruction many
    // chances to overlap an announcement.
    for (int round = 0; round < 50; ++round) {
        auto browser = ZRServiceBrowser::createDirectAddress();
        browser->setDelegate(recorder);
        browser->searchForServices(kSyncType, QStringLiteral("local"));
        zr::test::runMainLoopFor(std::chrono::milliseconds(1));
        browser.reset();
    }
    // Taken once the last browser is gone but while the announcer still runs, so a report from a
    // late announcement or a leftover queued call would raise the count.
    const qsizetype seen = recorder->events.size();
    done.store(true);
    announcer.join();
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->events.size(), seen);
    // Shows that announcements did reach a browser; without a find the unchanged count would prove
    // nothing.
    EXPECT_FALSE(recorder->of(QStringLiteral("find"), QStringLiteral("busy")).isEmpty());
}
