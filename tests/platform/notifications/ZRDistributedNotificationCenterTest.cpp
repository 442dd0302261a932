#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/platform/notifications/NotificationTestValues.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;

class ZRDistributedNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            FAIL() << "DBUS_SESSION_BUS_ADDRESS is not set: these tests need a session bus of their own; run them "
                      "under dbus-run-session";
        }
        // Tests run in parallel on one bus; names of their own keep them apart.
        m_prefix = QStringLiteral("ZRTest%1_").arg(QUuid::createUuid().toString(QUuid::Id128));
    }

    QString name(const char* suffix) const { return m_prefix + QString::fromUtf8(suffix); }
    const QString& prefix() const { return m_prefix; }

private:
    QString m_prefix;
};

// Counts what one observer received.
struct Inbox {
    std::vector<ZRNotification> received;
    bool allOnMainThread = true;

    ZRDistributedNotificationCenter::Callback callback()
    {
        return [this](const ZRNotification& notification) {
            allOnMainThread = allOnMainThread && zr::isMainThread();
            received.push_back(notification);
        };
    }
    QStringList objects() const
    {
        QStringList list;
        for (const ZRNotification& notification : received)
            list << notification.object().toString();
        return list;
    }
};

// The helper process, answering pings until it is destroyed.
class EchoHelper {
public:
    EchoHelper(ZRDistributedNotificationCenter& center, QString prefix)
        : m_center(center)
        , m_prefix(std::move(prefix))
    {
        bool ready = false;
        const auto token = m_center.addObserver(
            nullptr, m_prefix + QStringLiteral("Ready"), {}, [&ready](const ZRNotification&) { ready = true; });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZR_NOTIFICATION_ECHO_HELPER), {m_prefix});
        zr::test::runMainLoopUntil([&] { return ready || m_process.state() == QProcess::NotRunning; }, patience);
        m_center.removeObserver(token);
        m_ready = ready;
    }
    ~EchoHelper()
    {
        m_center.post(m_prefix + QStringLiteral("Quit"));
        if (!m_process.waitForFinished(5000)) {
            ADD_FAILURE() << "the helper did not quit when asked";
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool isReady() const { return m_ready; }

    // Pings with the object and user information; answers the pong, or nothing
    // when none came in time.
    std::optional<ZRNotification> ping(const QString& object, const QVariantMap& userInfo = {})
    {
        std::optional<ZRNotification> pong;
        const auto token = m_center.addObserver(nullptr, m_prefix + QStringLiteral("Pong"), object,
            [&pong](const ZRNotification& answer) { pong = answer; });
        ZRError error;
        EXPECT_TRUE(m_center.post(m_prefix + QStringLiteral("Ping"), object, userInfo, &error))
            << error.debugDescription().toStdString();
        zr::test::runMainLoopUntil([&] { return pong.has_value(); }, patience);
        m_center.removeObserver(token);
        return pong;
    }

private:
    ZRDistributedNotificationCenter& m_center;
    QString m_prefix;
    QProcess m_process;
    bool m_ready = false;
};

TEST_F(ZRDistributedNotificationCenterTest, EveryPropertyListKindSurvivesTheTripToAnotherProcessAndBack)
{
    ZRDistributedNotificationCenter center;
    ASSERT_TRUE(center.isConnected());
    EchoHelper helper(center, prefix());
    ASSERT_TRUE(helper.isReady()) << "the helper process did not start listening";

    const QString object = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QVariantMap sent = zr::test::everyPropertyListKind();
    const std::optional<ZRNotification> pong = helper.ping(object, sent);
    ASSERT_TRUE(pong) << "no answer from the helper";
    EXPECT_EQ(pong->name(), name("Pong"));
    EXPECT_EQ(pong->object(), QVariant(object));
    zr::test::expectSameValue(sent, pong->userInfo(), QStringLiteral("userInfo"));

    // No object and no user information travel as such.
    const std::optional<ZRNotification> bare = helper.ping(QString());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->object().isValid());
    EXPECT_TRUE(bare->userInfo().isEmpty());
}

TEST_F(ZRDistributedNotificationCenterTest, AProcessReceivesItsOwnPostsOnceOnTheMainThread)
{
    ZRDistributedNotificationCenter center;
    EchoHelper helper(center, prefix());
    ASSERT_TRUE(helper.isReady());
    Inbox inbox;
    center.addObserver(nullptr, name("Self"), {}, inbox.callback());

    const QVariantMap userInfo{{QStringLiteral("when"), QDateTime::currentDateTimeUtc()}};
    EXPECT_TRUE(center.post(name("Self"), QStringLiteral("from main"), userInfo));
    std::thread([&] { EXPECT_TRUE(center.post(name("Self"), QStringLiteral("from worker"))); }).join();
    EXPECT_TRUE(inbox.received.empty()) << "own posts arrive through the main loop, as others' do";

    // The helper's answer comes after the bus has passed on both posts, so an
    // echo of our own posts would have arrived by then.
    ASSERT_TRUE(helper.ping(QStringLiteral("barrier")));
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(inbox.objects(), QStringList({"from main", "from worker"}));
    EXPECT_TRUE(inbox.allOnMainThread);
    ASSERT_EQ(inbox.received.size(), 2u);
    zr::test::expectSameValue(userInfo, inbox.received.front().userInfo(), QStringLiteral("userInfo"));
}

TEST_F(ZRDistributedNotificationCenterTest, ObserversFilterByNameAndObject)
{
    ZRDistributedNotificationCenter poster;
    ZRDistributedNotificationCenter listener;
    std::map<QString, Inbox> inboxes;
    listener.addObserver(nullptr, name("A"), {}, inboxes["A-any"].callback());
    listener.addObserver(nullptr, name("A"), name("x"), inboxes["A-x"].callback());
    listener.addObserver(nullptr, name("B"), name("x"), inboxes["B-x"].callback());
    // Objects carry the test's prefix too, since this observer hears every name.
    listener.addObserver(nullptr, QString(), name("y"), inboxes["any-y"].callback());
    bool done = false;
    listener.addObserver(nullptr, name("Done"), {}, [&](const ZRNotification&) { done = true; });

    const struct {
        const char* name;
        const char* object;
    } posts[] = {{"A", "x"}, {"A", "y"}, {"A", ""}, {"B", "x"}, {"B", "y"}, {"C", "x"}};
    for (const auto& post : posts)
        ASSERT_TRUE(poster.post(name(post.name), *post.object ? name(post.object) : QString()));
    ASSERT_TRUE(poster.post(name("Done")));
    // One sender's signals reach a listener in the order they were sent.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, patience));

    const struct {
        const char* inbox;
        QStringList objects;
    } cases[] = {
        {"A-any", {"x", "y", ""}},
        {"A-x", {"x"}},
        {"B-x", {"x"}},
        {"any-y", {"y", "y"}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const QString& object : c.objects)
            expected << (object.isEmpty() ? object : prefix() + object);
        EXPECT_EQ(inboxes[c.inbox].objects(), expected) << c.inbox;
        EXPECT_TRUE(inboxes[c.inbox].allOnMainThread) << c.inbox;
    }
}

TEST_F(ZRDistributedNotificationCenterTest, RemovedObserversHearNothingMore)
{
    ZRDistributedNotificationCenter poster;
    ZRDistributedNotificationCenter listener;
    int owner = 0;
    Inbox owned, byToken, kept;
    listener.addObserver(&owner, name("A"), {}, owned.callback());
    listener.addObserver(&owner, name("B"), QStringLiteral("x"), owned.callback());
    const auto token = listener.addObserver(nullptr, name("A"), {}, byToken.callback());
    listener.addObserver(nullptr, name("A"), {}, kept.callback());
    bool done = false;
    listener.addObserver(nullptr, name("Done"), {}, [&](const ZRNotification&) { done = true; });

    listener.removeObserver(&owner);
    listener.removeObserver(token);
    ASSERT_TRUE(poster.post(name("A")));
    ASSERT_TRUE(poster.post(name("B"), QStringLiteral("x")));
    ASSERT_TRUE(poster.post(name("Done")));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, patience));
    EXPECT_TRUE(owned.received.empty());
    EXPECT_TRUE(byToken.received.empty());
    EXPECT_EQ(kept.received.size(), 1u);
}

TEST_F(ZRDistributedNotificationCenterTest, RemovalOnAnotherThreadWaitsForTheCallOnTheMainThread)
{
    ZRDistributedNotificationCenter center;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    const auto token = center.addObserver(nullptr, name("Slow"), {}, [&](const ZRNotification&) {
        started = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::atomic<bool> removed{false};
    bool finishedBeforeRemovalReturned = false;
    std::thread remover([&] {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!started && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        center.removeObserver(token);
        finishedBeforeRemovalReturned = finished;
        removed = true;
    });
    ASSERT_TRUE(center.post(name("Slow")));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return removed.load(); }, patience));
    remover.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(finishedBeforeRemovalReturned) << "removeObserver returned while the callback still ran";
}

TEST_F(ZRDistributedNotificationCenterTest, ACentreMayBeDestroyedByOneOfItsObservers)
{
    ZRDistributedNotificationCenter poster;
    // One listener hears another process's post, the other its own.
    for (const bool ownPost : {false, true}) {
        SCOPED_TRACE(ownPost ? "own post" : "post from elsewhere");
        auto listener = std::make_unique<ZRDistributedNotificationCenter>();
        bool called = false;
        listener->addObserver(nullptr, name("A"), {}, [&](const ZRNotification&) {
            called = true;
            listener.reset();
        });
        ASSERT_TRUE((ownPost ? *listener : poster).post(name("A")));
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return called; }, patience));
        EXPECT_EQ(listener, nullptr);
        zr::test::runMainLoopFor(20ms);
    }
}

TEST_F(ZRDistributedNotificationCenterTest, UserInformationThatIsNoPropertyListIsNotPostedAtAll)
{
    ZRDistributedNotificationCenter poster;
    ZRDistributedNotificationCenter listener;
    Inbox own, remote;
    poster.addObserver(nullptr, name("A"), {}, own.callback());
    listener.addObserver(nullptr, name("A"), {}, remote.callback());

    ZRError error;
    EXPECT_FALSE(
        poster.post(name("A"), QStringLiteral("bad"), {{QStringLiteral("link"), QUrl(QStringLiteral("x:y"))}}, &error));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("userInfo.link")))
        << error.localizedDescription().toStdString();

    ASSERT_TRUE(poster.post(name("A"), QStringLiteral("good")));
    ASSERT_TRUE(
        zr::test::runMainLoopUntil([&] { return !own.received.empty() && !remote.received.empty(); }, patience));
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(own.objects(), QStringList({"good"}));
    EXPECT_EQ(remote.objects(), QStringList({"good"}));
}

TEST_F(ZRDistributedNotificationCenterTest, SignalsThatDoNotFitAreIgnored)
{
    ZRDistributedNotificationCenter listener;
    Inbox inbox;
    listener.addObserver(nullptr, QString(), {}, inbox.callback());
    bool done = false;
    listener.addObserver(nullptr, name("Done"), {}, [&](const ZRNotification&) { done = true; });

    // Another program on the bus sends whatever it likes.
    QDBusConnection stranger = QDBusConnection::sessionBus();
    ASSERT_TRUE(stranger.isConnected());
    const auto send = [&](const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(ZRDistributedNotificationCenter::busPath,
            ZRDistributedNotificationCenter::busInterface, ZRDistributedNotificationCenter::busSignal);
        signal.setArguments(arguments);
        ASSERT_TRUE(stranger.send(signal));
    };
    send({name("Garbled"), QStringLiteral("o"), QByteArray("\x01\x0c\xff\xff\xff\xff", 6)});
    send({name("WrongSignature"), 42});
    send({QString(), QString(), QByteArray()});
    send({name("Fine"), QStringLiteral("o"), QByteArray()});
    send({name("Done"), QString(), QByteArray()});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, patience));

    // Other tests may share the bus; theirs are not ours to count.
    QStringList names;
    for (const ZRNotification& notification : inbox.received) {
        if (notification.name().isEmpty() || notification.name().startsWith(prefix()))
            names << notification.name();
    }
    EXPECT_EQ(names, QStringList({name("Fine"), name("Done")}));
}

TEST_F(ZRDistributedNotificationCenterTest, ObserversLearnWhoPostedAndTheBusSaysWhoThatIs)
{
    ZRDistributedNotificationCenter listener;
    ZRDistributedNotificationCenter other;
    ASSERT_TRUE(listener.isConnected() && other.isConnected());
    std::vector<std::pair<QString, QString>> received; // object, sender
    listener.addSenderObserver(nullptr, name("Who"), {}, [&](const ZRNotification& notification, const QString& sender) {
        received.emplace_back(notification.object().toString(), sender);
    });
    ASSERT_TRUE(other.post(name("Who"), QStringLiteral("other")));
    ASSERT_TRUE(listener.post(name("Who"), QStringLiteral("own")));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return received.size() == 2; }, patience));

    std::map<QString, QString> senders(received.begin(), received.end());
    EXPECT_TRUE(senders.at(QStringLiteral("own")).isEmpty());
    const QString sender = senders.at(QStringLiteral("other"));
    ASSERT_TRUE(sender.startsWith(QLatin1Char(':'))) << sender.toStdString();
    const auto credentials = listener.credentialsOfConnection(sender);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->processIdentifier, QCoreApplication::applicationPid());
    EXPECT_EQ(credentials->userIdentifier, ::geteuid());

    EXPECT_FALSE(listener.credentialsOfConnection(QStringLiteral(":1.999999")));
    EXPECT_FALSE(listener.credentialsOfConnection(QString()));
}

TEST_F(ZRDistributedNotificationCenterTest, WithoutABusPostsReachOnlyTheirOwnProcess)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=%1/no-bus-here").arg(zr::test::testHomePath()));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral(ZR_NOTIFICATION_ECHO_HELPER), {QStringLiteral("--without-bus"), name("Alone")});
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAll().toStdString();
}

TEST_F(ZRDistributedNotificationCenterTest, RefusesNamelessPosts)
{
    ZRDistributedNotificationCenter center;
    EXPECT_THROW(center.post(QString()), ZRInvalidArgumentException);
}

} // namespace
