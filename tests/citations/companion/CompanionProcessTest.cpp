// The companion's control against real processes on a session bus of the
// test's own: a stand-in companion that quits when it reads its setting off,
// one that ignores it, dbus-monitor watching our posts, and dbus-send as
// another program posting in the companion's name.
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"

#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/citations/companion/CompanionTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace zr::test::companion;
using zr::test::controllers::AnnouncementRecorder;
using zr::test::runMainLoopUntil;
using zr::test::testHomePath;

// Upper limit in real time for waiting on other processes. The waits end as soon as their
// condition holds, so the full time passes just when a test fails.
constexpr auto patience = 30s;

// Two kinds of time meet here. The controller's delays follow a manual clock that moves when a
// test advances it, while the companion is a real process awaited in real time through the main
// loop. A test can therefore hold a delay back for as long as the process needs.
class CompanionProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !center.isConnected())
            GTEST_SKIP() << "no session bus: run under dbus-run-session";
        // Set before the controller is created, so that no delay of its own can start on the real
        // clock.
        ZRClock::setShared(clock);
        // Copies are known by their file name whatever their folder; a name of
        // its own keeps this test apart from others running beside it.
        companionPath = QDir(testHomePath())
                            .filePath(QStringLiteral("Tomely/Quotiva-%1")
                                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
        QDir().mkpath(QFileInfo(companionPath).absolutePath());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZR_TEST_COMPANION), companionPath));
        ZRQuotivaAppController::setQuotivaAppPath(companionPath);
        prefix = QStringLiteral("ZRCompanionTest%1_").arg(QUuid::createUuid().toString(QUuid::Id128));
        marker = QDir(testHomePath()).filePath(QStringLiteral("companion-quit"));
        // The companion takes its instructions from the environment it inherits, so these must be
        // set before it is started. A test that wants another mode has to change it before
        // startCompanion().
        qputenv("TOMELY_TEST_COMPANION_LIBRARY", QFile::encodeName(library.store->databasePath()));
        qputenv("TOMELY_TEST_COMPANION_MARKER", QFile::encodeName(marker));
        qputenv("TOMELY_TEST_COMPANION_PREFIX", prefix.toUtf8());
        qputenv("TOMELY_TEST_COMPANION_MODE", "obey");
        controller = ZRQuotivaAppController::create(ZRAppServices::sharedAppServices(), &center);
        controller->setPersistentLibraryStoreCoordinator(library.store);
        // Observing starts before any companion runs, or its first post could be missed. The
        // post's object is the process id as decimal text.
        center.addObserver(this, prefix + QStringLiteral("Ready"), {},
            [this](const ZRNotification& n) { readyPids << n.object().toString().toLongLong(); });
        center.addObserver(this, prefix + QStringLiteral("Ignored"), {}, [this](const ZRNotification&) { ++ignored; });
    }
    void TearDown() override
    {
        // GoogleTest also calls this after a skipped SetUp, when there may be no controller yet.
        // Observers go first because they capture this object; the companion is stopped while the
        // controller still exists. Clearing the environment keeps one test's mode or publication
        // from reaching the next companion.
        center.removeObserver(this);
        if (controller)
            controller->forceQuitQuotivaApp();
        controller.reset();
        for (const char* name : {"TOMELY_TEST_COMPANION_LIBRARY", "TOMELY_TEST_COMPANION_MARKER",
                 "TOMELY_TEST_COMPANION_PREFIX", "TOMELY_TEST_COMPANION_MODE", "TOMELY_TEST_COMPANION_ADD"})
            qunsetenv(name);
        ZRQuotivaAppController::setQuotivaAppPath({});
        ZRClock::setShared(nullptr);
    }

    QList<ZRApplicationInfo> copies() const
    {
        return ZRAppServices::sharedAppServices()->runningAppsWithBundleIdentifier(QFileInfo(companionPath).fileName());
    }
    // Starts the companion through the controller and waits until it listens.
    qint64 startCompanion()
    {
        // The manual clock does not move by itself, so the controller's delayed work waits for the
        // advance. After a timeout the result is 0, which callers must check before using it as a
        // process id.
        controller->setQuotivaAppRunning(true);
        clock->advance(100ms);
        EXPECT_TRUE(runMainLoopUntil([&] { return !readyPids.isEmpty(); }, patience)) << "the companion never listened";
        return readyPids.isEmpty() ? 0 : readyPids.constLast();
    }

    CompanionLibrary library;
    std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    // The controller is given this object's address. Being declared earlier, it is destroyed later
    // than the controller member.
    ZRDistributedNotificationCenter center;
    std::shared_ptr<ZRQuotivaAppController> controller;
    QString companionPath;
    QString prefix;
    QString marker;
    QList<qint64> readyPids;
    int ignored = 0;
};

TEST_F(CompanionProcessTest, ACompanionThatReadsItsSettingOffQuitsByItself)
{
    const qint64 pid = startCompanion();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(copies(), (QList<ZRApplicationInfo>{{companionPath, QFileInfo(companionPath).fileName(), pid}}));
    EXPECT_TRUE(controller->quotivaAppIsRunning());

    const zr::test::LogCapture log;
    controller->setQuotivaAppRunning(false);
    clock->advance(100ms);
    // The clock stands still during this wait, so the forced stop due a second later cannot be
    // what ends the companion.
    ASSERT_TRUE(runMainLoopUntil([&] { return copies().isEmpty(); }, patience));
    EXPECT_TRUE(QFile::exists(marker)) << "the companion did not quit by itself";
    // The attempt a second later finds nothing left to stop.
    clock->advance(1s);
    // Gives events already queued in the main loop a chance to run before the checks that nothing
    // is scheduled or logged.
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(clock->scheduledCount(), 0u);
    EXPECT_TRUE(log.lines().filter("force-quitting").isEmpty());
}

// The process's own controller is the one a closing library stops, and the
// pause is remembered so that the companion comes back with the library.
TEST_F(CompanionProcessTest, TheLibraryManagersPauseStopsTheSharedCompanionAndRemembersIt)
{
    // Replaces the fixture's controller, so startCompanion() and TearDown() now act on the
    // process-wide one, which needs the store set as well.
    controller = ZRQuotivaAppController::sharedQuotivaAppController();
    controller->setPersistentLibraryStoreCoordinator(library.store);
    EXPECT_FALSE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::CompanionApp)) << "nothing runs yet";
    const qint64 pid = startCompanion();
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(ZRLibraryManager::pauseService(ZRLibraryManager::Service::CompanionApp));
    clock->advance(100ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return copies().isEmpty(); }, patience));
    EXPECT_TRUE(library.store->metadataBoolValueForKey(ZRQuotivaAppPausedKey));
}

TEST_F(CompanionProcessTest, ACompanionThatIgnoresItsSettingIsKilledASecondLater)
{
    qputenv("TOMELY_TEST_COMPANION_MODE", "ignore");
    const qint64 pid = startCompanion();
    ASSERT_GT(pid, 0);

    const zr::test::LogCapture log;
    controller->setQuotivaAppRunning(false);
    clock->advance(100ms);
    // Waiting for this post before moving the clock proves that the companion read the setting and
    // stayed. Otherwise a slow companion could not be told from a disobedient one.
    ASSERT_TRUE(runMainLoopUntil([&] { return ignored > 0; }, patience)) << "the companion never read the setting";
    EXPECT_FALSE(copies().isEmpty());
    clock->advance(1s);
    ASSERT_TRUE(runMainLoopUntil([&] { return copies().isEmpty(); }, patience));
    // The marker is what tells the two endings apart: it exists after the companion quits by
    // itself and must not exist after it is killed.
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(log.lines().filter(QStringLiteral("killing process %1 (%2)").arg(pid).arg(companionPath)).size(), 1);
}

TEST_F(CompanionProcessTest, OurPostsGoOutOnTheBusUnderTheirNames)
{
    const QString monitorProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-monitor"));
    if (monitorProgram.isEmpty())
        GTEST_SKIP() << "dbus-monitor (dbus-bin) is not installed";
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(monitorProgram,
        {QStringLiteral("--session"),
            QStringLiteral("type=signal,interface=%1").arg(ZRDistributedNotificationCenter::busInterface)});
    QByteArray output;
    // Reading empties the process's buffer, so the output is collected. Text split over several
    // reads is still found, and the order in which the posts arrive does not matter.
    const auto seen = [&](const QByteArray& text) {
        output += monitor.readAll();
        return output.contains(text);
    };
    // It has become a monitor once it lost its own name.
    ASSERT_TRUE(runMainLoopUntil([&] { return seen("member=NameLost"); }, patience)) << output.toStdString();

    // Posted after the wait above, since the monitor does not show signals sent before it was
    // listening.
    controller->notifyQuotivaAppSettingsDidChange();
    controller->showStatusItemLocation();
    controller->browseLibraryInFinder();
    for (const QString& name : {ZRQuotivaAppSettingsDidChangeNotification,
             ZRQuotivaAppShowStatusItemLocationNotification, ZRQuotivaAppBrowseLibraryInFinderNotification}) {
        // The quotes are part of the search, so a longer name that merely contains this one does
        // not match.
        EXPECT_TRUE(runMainLoopUntil([&] { return seen("string \"" + name.toUtf8() + "\""); }, patience))
            << name.toStdString() << " not seen in:\n"
            << output.toStdString();
    }
    monitor.kill();
    monitor.waitForFinished();
}

TEST_F(CompanionProcessTest, OnlyTheCompanionsOwnPostsChangeTheLibrary)
{
    const auto added = library.publication({{QStringLiteral("newly_added"), 1}});
    AnnouncementRecorder announcements({importPublicationNotification});
    const zr::test::LogCapture log;

    // Another program posts in the companion's name.
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (send.isEmpty())
        GTEST_SKIP() << "dbus-send (dbus-bin) is not installed";
    QProcess stranger;
    // Builds the signal by hand with three arguments: the notification's name, the publication's
    // uuid as its object, and an empty byte array.
    stranger.start(send,
        {QStringLiteral("--session"), QStringLiteral("--type=signal"), ZRDistributedNotificationCenter::busPath,
            ZRDistributedNotificationCenter::busInterface + QStringLiteral(".")
                + ZRDistributedNotificationCenter::busSignal,
            QStringLiteral("string:") + ZRQuotivaAppDidAddPublicationNotification,
            QStringLiteral("string:") + added->uuid(), QStringLiteral("array:byte:")});
    ASSERT_TRUE(stranger.waitForFinished(30000));
    ASSERT_EQ(stranger.exitCode(), 0);
    // The log line with the sender's bus name shows that the post has arrived and been dealt with.
    // Without this wait the two checks below could pass merely because nothing had come in yet.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return !log.lines().filter("(" + added->uuid() + ") from :").isEmpty(); }, patience));
    EXPECT_EQ(library.newlyAddedInRow(added->uuid()), 1);
    EXPECT_TRUE(announcements.events().isEmpty());

    // The companion at its installed path is heard.
    qputenv("TOMELY_TEST_COMPANION_ADD", added->uuid().toUtf8());
    // Started after the publication was put in the environment, which the companion inherits. This
    // time the same kind of post must take newly_added from 1 to 0 and be announced once.
    ASSERT_GT(startCompanion(), 0);
    EXPECT_EQ(announcements.waitFor(1), QStringList{importPublicationNotification + " " + added->uuid()});
    EXPECT_EQ(library.newlyAddedInRow(added->uuid()), 0);
}

} // namespace
