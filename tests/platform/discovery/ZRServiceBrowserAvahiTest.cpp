// The default browser against a real Avahi daemon of the test's own (see
// PrivateAvahiDaemon); services are published with Debian's avahi-publish and
// our own publisher is checked with avahi-browse.

#include "platform/discovery/ZRServiceBrowser.h"
#include "platform/discovery/ZRServicePublisher.h"

#include "tests/platform/discovery/BrowserRecorder.h"
#include "tests/support/PrivateAvahiDaemon.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <optional>

using zr::test::runMainLoopFor;
using zr::test::endProcess;
using zr::test::endWithTheTest;
using zr::test::runMainLoopUntil;
using zr::test::AddressParts;
using zr::test::Event;
using zr::test::Recorder;
using zr::test::partsOf;

namespace {

// The trailing dot matters in comparisons: the browser reports the type in this form, while the
// avahi tools are given it without the dot.
const QString kType = QStringLiteral("_tomely3-sync._tcp.");

class AvahiDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start() returns an empty string on success and otherwise the reason, so a machine that
        // cannot run the daemon skips these tests instead of failing them.
        if (const QString whyNot = m_daemon.start(); !whyNot.isEmpty())
            GTEST_SKIP() << whyNot.toStdString();
    }
    // Runs even when SetUp() skipped the test, so stop() is also called after a failed start.
    void TearDown() override { m_daemon.stop(); }

    QProcess& publish(const QString& name, const QString& type, quint16 port, const QStringList& txt)
    {
        return m_daemon.publish(name, type, port, txt);
    }
    static bool established(QProcess& publisher) { return zr::test::PrivateAvahiDaemon::established(publisher); }
    // Ends the daemon in the middle of a test; TearDown() still calls stop() afterwards.
    void stopDaemon() { m_daemon.stopDaemon(); }
    QString tool(const char* name) const { return m_daemon.tool(name); }
    QProcessEnvironment daemonEnvironment() const { return m_daemon.environment(); }

private:
    zr::test::PrivateAvahiDaemon m_daemon;
};

TEST_F(AvahiDaemonTest, FindsAndResolvesPublishedServicesAndSeesOneGo)
{
    QProcess& first = publish(QStringLiteral("Peer One"), QStringLiteral("_tomely3-sync._tcp"), 17320,
        {QStringLiteral("identifier=library-one"), QStringLiteral("sessionIdentifier=session-one")});
    QProcess& second = publish(QStringLiteral("Peer Two"), QStringLiteral("_tomely3-sync._tcp"), 17321,
        {QStringLiteral("identifier=library-two")});
    // A service of another type, which the search must leave out: reporting it would make the
    // count of found services 3 instead of 2.
    QProcess& other = publish(QStringLiteral("Printer"), QStringLiteral("_ipp._tcp"), 631, {});
    // Waiting until the services are up means that a missing "find" later points at the browser
    // and not at a slow publisher.
    ASSERT_TRUE(established(first));
    ASSERT_TRUE(established(second));
    ASSERT_TRUE(established(other));

    const std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDefault();
    ASSERT_TRUE(browser->discovers());
    const auto recorder = std::make_shared<Recorder>();
    browser->setDelegate(recorder);
    browser->searchForServices(kType, QStringLiteral("local"));

    // Reports are delivered through the main loop, so the wait has to run it. Asking for at least
    // two ends the wait early, and the exact count is checked after a further pause that gives
    // duplicates time to appear.
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder->of(QStringLiteral("find")).size() >= 2; },
        std::chrono::seconds(15)))
        << recorder->kinds().join(QLatin1Char(' ')).toStdString();
    // Seen on two interfaces and two protocols, each is reported once.
    runMainLoopFor(std::chrono::milliseconds(1500));
    ASSERT_FALSE(recorder->events.isEmpty());
    EXPECT_EQ(recorder->events.first().kind, QStringLiteral("willSearch"));
    EXPECT_EQ(recorder->lastBrowser, browser.get());
    const QList<Event> found = recorder->of(QStringLiteral("find"));
    ASSERT_EQ(found.size(), 2) << recorder->kinds().join(QLatin1Char(' ')).toStdString();
    QStringList names;
    for (const Event& event : found) {
        names.append(event.service.name);
        EXPECT_EQ(event.service.type, kType);
        EXPECT_EQ(event.service.domain, QStringLiteral("local"));
        // A found service carries just its name, type and domain. Host, addresses and port stay
        // empty until it is resolved.
        EXPECT_TRUE(event.service.hostName.isEmpty());
        EXPECT_TRUE(event.service.addresses.isEmpty());
        EXPECT_EQ(event.service.port, 0);
    }
    // The order of discovery is not fixed, so the names are sorted before comparing.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Peer One"), QStringLiteral("Peer Two")}));

    // The service exactly as it was reported is enough to ask for its address.
    for (const Event& event : found)
        browser->resolve(event.service);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder->of(QStringLiteral("resolved")).size() >= 2; },
        std::chrono::seconds(15)))
        << recorder->kinds().join(QLatin1Char(' ')).toStdString();

    struct Expected {
        QString name;
        quint16 port;
        QByteArray identifier;
        // Empty for a peer that publishes no session, so that the key can be checked as absent
        // rather than as present with an empty value.
        std::optional<QByteArray> session;
    };
    const QList<Expected> expectations = {
        {QStringLiteral("Peer One"), 17320, "library-one", QByteArray("session-one")},
        {QStringLiteral("Peer Two"), 17321, "library-two", std::nullopt},
    };
    for (const Expected& expected : expectations) {
        SCOPED_TRACE(expected.name.toStdString());
        const QList<Event> resolved = recorder->of(QStringLiteral("resolved"), expected.name);
        // One answer for each resolve request, even though the service is visible on more than one
        // interface.
        ASSERT_EQ(resolved.size(), 1);
        const ZRDiscoveredService& service = resolved.first().service;
        EXPECT_EQ(service.type, kType);
        EXPECT_EQ(service.port, expected.port);
        EXPECT_TRUE(service.hostName.endsWith(QStringLiteral(".local"))) << service.hostName.toStdString();
        ASSERT_EQ(service.addresses.size(), 1);
        const AddressParts address = partsOf(service.addresses.first());
        // The port is held twice, in the service and inside the socket address; both must match
        // the published one.
        EXPECT_EQ(address.port, expected.port);
        // Seen over IPv4 too, the service resolves to its IPv4 address.
        EXPECT_EQ(address.family, AF_INET);
        // Either of the daemon's two interfaces may answer first, so both of its addresses are
        // accepted.
        EXPECT_TRUE(address.text == QStringLiteral("10.77.0.1") || address.text == QStringLiteral("10.77.0.2"))
            << address.text.toStdString();
        const QHash<QString, QByteArray> txt = ZRDiscoveredService::dictionaryFromTXTRecordData(service.txtRecordData);
        EXPECT_EQ(txt.value(QStringLiteral("identifier")), expected.identifier);
        EXPECT_EQ(txt.contains(QStringLiteral("sessionIdentifier")), expected.session.has_value());
        if (expected.session)
            EXPECT_EQ(txt.value(QStringLiteral("sessionIdentifier")), *expected.session);
        EXPECT_EQ(recorder->of(QStringLiteral("willResolve"), expected.name).size(), 1);
    }

    // The announcement goes when its publisher does.
    ::kill(pid_t(first.processId()), SIGTERM);
    // The publisher must be gone before the wait for "remove" begins, so its own shutdown time
    // does not eat into that limit.
    ASSERT_TRUE(first.waitForFinished(5000));
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->of(QStringLiteral("remove")).isEmpty(); },
        std::chrono::seconds(15)))
        << recorder->kinds().join(QLatin1Char(' ')).toStdString();
    // Time for a second "remove" to arrive: the service disappears from each interface and
    // protocol, but may be reported gone only once.
    runMainLoopFor(std::chrono::milliseconds(1000));
    const QList<Event> removed = recorder->of(QStringLiteral("remove"));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().service.name, QStringLiteral("Peer One"));
    EXPECT_EQ(removed.first().service.type, kType);
    EXPECT_EQ(removed.first().service.domain, QStringLiteral("local"));

    browser->stop();
    // "didStop" comes through the main loop too, so the events are counted after it has arrived.
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->of(QStringLiteral("didStop")).isEmpty(); }));
    // Nothing is reported of a stopped search.
    const qsizetype afterStop = recorder->events.size();
    // Ending the other peer now would produce a "remove" if the search were still running, which
    // makes the silence below meaningful.
    endProcess(second);
    runMainLoopFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(recorder->events.size(), afterStop) << recorder->kinds().join(QLatin1Char(' ')).toStdString();
}

// A new TXT record of a resolved service arrives through the resolver that
// is kept running after it answered; our publisher updates the record in
// place rather than withdrawing the service and announcing it again.
TEST_F(AvahiDaemonTest, FollowsTheTXTRecordOfAResolvedService)
{
    const std::unique_ptr<ZRServicePublisher> publisher = ZRServicePublisher::createDefault();
    ASSERT_TRUE(publisher->announces());
    ZRPublishedService announced{QStringLiteral("Changing Peer"), kType, QStringLiteral("local"), 17330,
        {{QStringLiteral("identifier"), QStringLiteral("library-three")},
            {QStringLiteral("sessionIdentifier"), QStringLiteral("before")}}};
    ZRError error;
    ASSERT_TRUE(publisher->publish(announced, &error)) << error.debugDescription().toStdString();

    const std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDefault();
    const auto recorder = std::make_shared<Recorder>();
    browser->setDelegate(recorder);
    browser->searchForServices(kType, QStringLiteral("local"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->of(QStringLiteral("find")).isEmpty(); },
        std::chrono::seconds(15)));
    // The update is awaited on a service that has already been resolved, so this has to finish
    // before the record is changed.
    browser->resolve(recorder->of(QStringLiteral("find")).first().service);
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->of(QStringLiteral("resolved")).isEmpty(); },
        std::chrono::seconds(15)));
    // Pins the starting value, so that "after" further down is known to be a change.
    EXPECT_EQ(ZRDiscoveredService::dictionaryFromTXTRecordData(
                  recorder->of(QStringLiteral("resolved")).first().service.txtRecordData)
                  .value(QStringLiteral("sessionIdentifier")),
        QByteArray("before"));

    // Index 1 is the sessionIdentifier pair. Name, type and port stay the same, so the second
    // publish() concerns the same service.
    announced.txtRecord[1].second = QStringLiteral("after");
    ASSERT_TRUE(publisher->publish(announced, &error)) << error.debugDescription().toStdString();
    const auto sessionOf = [](const QByteArray& data) {
        return ZRDiscoveredService::dictionaryFromTXTRecordData(data).value(QStringLiteral("sessionIdentifier"));
    };
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // A "txt" event may still carry the old record, so the wait looks for the new value
            // and not simply for an event of this kind.
            for (const Event& event : recorder->of(QStringLiteral("txt")))
                if (sessionOf(event.data) == "after")
                    return true;
            return false;
        },
        std::chrono::seconds(15)))
        << recorder->kinds().join(QLatin1Char(' ')).toStdString();
    // Updated in place, the service never went.
    EXPECT_TRUE(recorder->of(QStringLiteral("remove")).isEmpty()) << recorder->kinds().join(QLatin1Char(' ')).toStdString();
    // Withdrawing and announcing again would have left a "remove" and a second "find".
    EXPECT_EQ(recorder->of(QStringLiteral("find")).size(), 1);
    const Event update = recorder->of(QStringLiteral("txt")).last();
    EXPECT_EQ(update.service.name, QStringLiteral("Changing Peer"));
    EXPECT_EQ(update.service.port, 17330);
    EXPECT_EQ(update.service.addresses.size(), 1);
    // The service passed along is already up to date as well: its own record holds the new value,
    // not just the separate data argument.
    EXPECT_EQ(sessionOf(update.service.txtRecordData), QByteArray("after"));
}

// Our publisher's announcement as Debian's avahi-browse sees it.
TEST_F(AvahiDaemonTest, AvahiBrowseSeesWhatOurPublisherAnnounces)
{
    const std::unique_ptr<ZRServicePublisher> publisher = ZRServicePublisher::createDefault();
    ASSERT_TRUE(publisher->announces());
    ZRError error;
    ASSERT_TRUE(publisher->publish({QStringLiteral("Our Library"), kType, QStringLiteral("local"), 17340,
                                       {{QStringLiteral("identifier"), QStringLiteral("library-four")},
                                           {QStringLiteral("sessionIdentifier"), QStringLiteral("session-four")}}},
        &error))
        << error.debugDescription().toStdString();

    QByteArray listing;
    // The listing may be taken before the announcement is visible, so it is repeated. The deadline
    // is tested only between runs, and a run begun just before it may last up to 15 seconds more.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QProcess browse;
        // Points the tool at the test's private daemon instead of the one the system may be
        // running.
        browse.setProcessEnvironment(daemonEnvironment());
        endWithTheTest(browse);
        // The options ask for parsable output, resolved entries, and an exit once the current list
        // has been printed.
        browse.start(tool("avahi-browse"), {QStringLiteral("-prt"), QStringLiteral("_tomely3-sync._tcp")});
        ASSERT_TRUE(browse.waitForStarted(5000));
        // A run that hangs is ended and tried again, so one stuck process does not fail the test
        // by itself.
        if (!browse.waitForFinished(15000)) {
            endProcess(browse);
            continue;
        }
        listing = browse.readAllStandardOutput();
        // Lines starting with "=" are resolved entries and carry port and TXT; a "+" line says
        // merely that the service was noticed. The two tests cover such a line at the start of the
        // output and further down.
        if (listing.contains("\n=;") || listing.startsWith("=;"))
            break;
        QThread::msleep(300);
    }
    // Without this, a listing with no resolved line would skip the checks in the loop and pass.
    bool seen = false;
    for (const QByteArray& line : listing.split('\n')) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        const QList<QByteArray> fields = line.split(';');
        // The TXT data is field 9, so a line needs at least ten fields before it may be indexed.
        if (fields.size() < 10 || fields[0] != "=")
            continue;
        seen = true;
        // The tool writes a space as a backslash and its decimal code, 032.
        EXPECT_EQ(fields[3], QByteArray("Our\\032Library"));
        EXPECT_EQ(fields[4], QByteArray("_tomely3-sync._tcp"));
        EXPECT_EQ(fields[5], QByteArray("local"));
        EXPECT_EQ(fields[8], QByteArray("17340"));
        // All TXT strings share this one field, each in quotes, so each is looked for on its own
        // and their order does not matter.
        EXPECT_TRUE(fields[9].contains("\"identifier=library-four\"")) << fields[9].toStdString();
        EXPECT_TRUE(fields[9].contains("\"sessionIdentifier=session-four\"")) << fields[9].toStdString();
    }
    EXPECT_TRUE(seen) << listing.toStdString();
}

// Reports already queued for the main thread are dropped once the browser
// is destroyed, and those of a stopped search once it is stopped.
TEST_F(AvahiDaemonTest, QueuedReportsOfAStoppedOrDestroyedBrowserAreDropped)
{
    QProcess& publisher = publish(QStringLiteral("Queued Peer"), QStringLiteral("_tomely3-sync._tcp"), 17350,
        {QStringLiteral("identifier=library-five")});
    ASSERT_TRUE(established(publisher));

    // The same steps run twice, once ending in stop() and once in destruction, each with a new
    // browser and recorder so that nothing carries over.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDefault();
        const auto recorder = std::make_shared<Recorder>();
        browser->setDelegate(recorder);
        browser->searchForServices(kType, QStringLiteral("local"));
        // The main loop is not run: what Avahi's thread finds waits in the queue.
        QThread::msleep(2500);
        // Either end comes before the main loop has run, while the reports are still waiting for
        // it.
        if (destroy)
            browser.reset();
        else
            browser->stop();
        // Now the queue is worked off; a report that was not dropped would reach the recorder
        // here.
        runMainLoopFor(std::chrono::milliseconds(1000));
        // Even "willSearch" is missing from both results, because it waits in the same queue. A
        // stopped search still confirms with "didStop", while a destroyed browser says nothing at
        // all.
        EXPECT_EQ(recorder->kinds(), destroy ? QStringList() : QStringList{QStringLiteral("didStop")});
    }
}

// The daemon going away ends the search, which says so; nothing follows.
TEST_F(AvahiDaemonTest, ASearchReportsThatItEndedWhenTheDaemonGoes)
{
    QProcess& publisher = publish(QStringLiteral("Lost Peer"), QStringLiteral("_tomely3-sync._tcp"), 17360,
        {QStringLiteral("identifier=library-six")});
    ASSERT_TRUE(established(publisher));
    const std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDefault();
    ASSERT_TRUE(browser->discovers());
    const auto recorder = std::make_shared<Recorder>();
    browser->setDelegate(recorder);
    browser->searchForServices(kType, QStringLiteral("local"));
    // Waiting for a find proves that the search was really running before the daemon is taken
    // away.
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->of(QStringLiteral("find")).isEmpty(); },
        std::chrono::seconds(15)));

    stopDaemon();
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder->of(QStringLiteral("didNotSearch")).isEmpty(); },
        std::chrono::seconds(15)))
        << recorder->kinds().join(QLatin1Char(' ')).toStdString();
    // Leaves time for stray reports, so that the exact sequence below also proves what did not
    // come.
    runMainLoopFor(std::chrono::milliseconds(500));
    // The lost peer is not reported as removed, and there is no "didStop": "didNotSearch" alone
    // closes the search.
    EXPECT_EQ(recorder->kinds(), (QStringList{QStringLiteral("willSearch"), QStringLiteral("find"),
                                     QStringLiteral("didNotSearch")}));
    // A search on a client whose daemon is gone fails at once, and says so.
    browser->searchForServices(kType, QStringLiteral("local"));
    // The count includes the earlier failure, so 2 means that this new search added one of its
    // own.
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder->of(QStringLiteral("didNotSearch")).size() == 2; }));
}

} // namespace
