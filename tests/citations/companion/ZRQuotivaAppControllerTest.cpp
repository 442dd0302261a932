/*
 * Drives the controller of the Quotiva companion against a faked list of running copies, a clock
 * moved by hand, an opened library store and the distributed notification centre. A typical test
 * calls the controller, advances the clock by the delay it expects and turns the main loop until
 * the controller has looked up the running copies, because that lookup is the sign that a
 * scheduled attempt ran. Outcomes are then read from the fake's event list, the store's metadata,
 * the posted names, the login items or the captured log. The clock and the companion path are
 * process-wide, so the fixture sets them before it creates the controller and clears them at the
 * end.
 */
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"

#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/citations/companion/CompanionTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace zr::test::companion;
using zr::test::controllers::AnnouncementRecorder;
using zr::test::testHomePath;

// Creates a small script under the test home and returns its full path. Copies made in different
// directories with the same file name stand for the same program installed in several places.
QString makeExecutable(const QString& relativePath)
{
    const QString path = QDir(testHomePath()).filePath(relativePath);
    // Opening a file for writing does not create its directories, so they have to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Adds the owner's execute bit to the permissions the file already has.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Running copies in a list: launching adds one, killing removes it unless
// the copy refuses to die.
class FakeAppServices : public ZRAppServices {
public:
    QList<ZRApplicationInfo> running;
    // Launches and kills in call order, as "open <path>" or "kill <pid>". A kill is recorded even
    // when it is refused, so attempts can be counted.
    QStringList events;
    bool killsSucceed = true;
    // Processes the bus may name, by process identifier.
    QHash<qint64, QString> processPaths;
    // Number of times the running copies were asked for; the fixture's wait helpers use it to tell
    // whether an attempt ran.
    int lookups = 0;
    // Incremented before use, so the first copy gets 1001 and no two copies in a test share an
    // identifier.
    qint64 nextPid = 1000;

    QList<ZRApplicationInfo> runningApps() const override
    {
        // The interface makes this method const, yet the count must change; the cast is valid
        // because the fixture creates the object non-const. Without the count,
        // expectAttemptAfter() would time out.
        ++const_cast<FakeAppServices*>(this)->lookups;
        return running;
    }
    std::optional<ZRApplicationInfo> appWithProcessIdentifier(qint64 pid) const override
    {
        // A process not entered in the map is unknown, which is different from a known process
        // with another path.
        if (!processPaths.contains(pid))
            return std::nullopt;
        return ZRApplicationInfo{processPaths.value(pid), QFileInfo(processPaths.value(pid)).fileName(), pid};
    }
    bool openApp(const ZRApplicationInfo& app) override
    {
        events << QStringLiteral("open %1").arg(app.path);
        // The launched copy keeps the path and bundle identifier it was asked for but gets a fresh
        // process identifier, so later lookups find it running.
        running.append({app.path, app.bundleIdentifier, ++nextPid});
        return true;
    }
    bool terminateApp(const ZRApplicationInfo& app) override
    {
        events << QStringLiteral("kill %1").arg(app.processIdentifier);
        if (killsSucceed)
            running.removeAll(app);
        return killsSucceed;
    }
    // Puts a copy into the list as if it had been started by someone else: no "open" event is
    // recorded, so events holds just what the controller did.
    ZRApplicationInfo copyAt(const QString& path)
    {
        const ZRApplicationInfo copy{path, QFileInfo(path).fileName(), ++nextPid};
        running.append(copy);
        return copy;
    }
};

// Members are destroyed in reverse order, so the centre and the store, declared before the
// controller, outlive it. The controller holds a plain pointer to the centre, which makes that
// order matter.
class ZRQuotivaAppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRClock::setShared(clock);
        companionPath = makeExecutable(QStringLiteral("Tomely/Quotiva"));
        ZRQuotivaAppController::setQuotivaAppPath(companionPath);
        controller = ZRQuotivaAppController::create(services, &center);
        controller->setPersistentLibraryStoreCoordinator(library.store);
        // Only this controller's own posts: tests beside this one share the bus.
        center.addSenderObserver(this, QString(), {}, [this](const ZRNotification& n, const QString& sender) {
            if (sender.isEmpty())
                posted << n.name();
        });
    }
    void TearDown() override
    {
        // The observer's callback captures the fixture, so it is removed before the fixture goes
        // away.
        center.removeObserver(this);
        controller.reset();
        ZRQuotivaAppController::setQuotivaAppPath({});
        ZRClock::setShared(nullptr);
    }

    // Moves the clock on and waits for the attempt that falls due to run.
    void expectAttemptAfter(std::chrono::milliseconds delay)
    {
        // Sampled before the clock moves, so lookups made earlier by the test, for instance
        // through quotivaAppIsRunning(), cannot pass for the new attempt.
        const int before = services->lookups;
        clock->advance(delay);
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return services->lookups > before; }, 10s))
            << "no attempt ran after " << delay.count() << " ms";
        // Gives the rest of the attempt and the posts it queued time to arrive before the test
        // checks them.
        settle();
    }
    // The opposite check cannot wait for an event, so it turns the main loop for a short fixed
    // time and then requires the lookup count to be unchanged.
    void expectNoAttemptAfter(std::chrono::milliseconds delay)
    {
        const int before = services->lookups;
        clock->advance(delay);
        settle();
        EXPECT_EQ(services->lookups, before);
    }
    // Lets queued main-loop work (posts of our own centre) run.
    static void settle() { zr::test::runMainLoopFor(20ms); }

    QString setting(const QString& key) { return library.store->metadataValueForKey(key); }

    CompanionLibrary library;
    std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    std::shared_ptr<FakeAppServices> services = std::make_shared<FakeAppServices>();
    ZRDistributedNotificationCenter center;
    std::shared_ptr<ZRQuotivaAppController> controller;
    QString companionPath;
    QStringList posted;
};

TEST_F(ZRQuotivaAppControllerTest, StartingLaunchesTheCompanionATenthOfASecondLater)
{
    controller->setQuotivaAppRunning(true);
    // Tests both sides of the delay: nothing at 99 ms, then 1 ms more reaches the 100 ms at which
    // the launch is due.
    expectNoAttemptAfter(99ms);
    EXPECT_TRUE(services->events.isEmpty());
    expectAttemptAfter(1ms);
    EXPECT_EQ(services->events, QStringList{"open " + companionPath});
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), "1");
    EXPECT_TRUE(controller->shouldForceQuit());
    EXPECT_TRUE(controller->quotivaAppIsRunning());
    // Done: no further attempt is due.
    EXPECT_EQ(clock->scheduledCount(), 0u);
}

// Follows one stop through its stages: at 100 ms the setting goes to "0" and the companion is
// notified, 1 s later the surviving copy is killed, and another 1 s later a last attempt finds
// nothing and schedules no more.
TEST_F(ZRQuotivaAppControllerTest, AStopAsksTheCompanionToQuitThenKillsWhatStillRuns)
{
    const ZRApplicationInfo copy = services->copyAt(companionPath);
    controller->setQuotivaAppRunning(true);
    expectAttemptAfter(100ms);
    EXPECT_TRUE(services->events.isEmpty()) << "the right copy already runs";

    controller->setQuotivaAppRunning(false);
    expectAttemptAfter(100ms);
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), "0");
    // An exact match, so it also shows that the earlier start, which found the right copy running,
    // posted nothing.
    EXPECT_EQ(posted, QStringList{ZRQuotivaAppSettingsDidChangeNotification});
    EXPECT_TRUE(services->events.isEmpty()) << "asked, not killed";

    expectAttemptAfter(1s);
    EXPECT_EQ(services->events, QStringList{QStringLiteral("kill %1").arg(copy.processIdentifier)});
    expectAttemptAfter(1s);
    EXPECT_EQ(clock->scheduledCount(), 0u);
    EXPECT_FALSE(controller->quotivaAppIsRunning());
}

// One copy at the wrong path makes the start kill the right copy too, and then launch a single new
// one. The identifiers are 1001 for the right copy and 1002 for the one elsewhere; 1003, the other
// program, must not appear among the kills.
TEST_F(ZRQuotivaAppControllerTest, StartingRemovesWrongCopiesAndThenLaunchesOnce)
{
    const ZRApplicationInfo right = services->copyAt(companionPath);
    const ZRApplicationInfo elsewhere = services->copyAt(makeExecutable(QStringLiteral("old/Quotiva")));
    // A copy of another program is no copy of the companion.
    services->copyAt(makeExecutable(QStringLiteral("Tomely/Other")));
    const zr::test::LogCapture log;
    controller->setQuotivaAppRunning(true);
    // The first stop of the process kills at once.
    expectAttemptAfter(100ms);
    EXPECT_EQ(services->events, (QStringList{QStringLiteral("kill %1").arg(right.processIdentifier),
                                    QStringLiteral("kill %1").arg(elsewhere.processIdentifier)}));
    EXPECT_EQ(log.lines().filter("WARNING: force-quitting all Quotiva.app processes:").size(), 1);
    expectAttemptAfter(1s);
    // Skips the two kills, leaving exactly one launch.
    EXPECT_EQ(services->events.mid(2), QStringList{"open " + companionPath});
    EXPECT_EQ(clock->scheduledCount(), 0u);
}

TEST_F(ZRQuotivaAppControllerTest, GivesUpOnACopyThatCannotBeStoppedAfterTenAttempts)
{
    services->copyAt(companionPath);
    services->killsSucceed = false;
    const zr::test::LogCapture log;
    controller->setQuotivaAppRunning(false);
    expectAttemptAfter(100ms);
    // Attempt 1 ran above, so with a limit of 10 this loop covers attempts 2 to 11. That makes 11
    // lookups but 10 kills, and afterwards nothing is scheduled.
    for (int attempt = 2; attempt <= ZRQuotivaAppController::maximumStopAttempts + 1; ++attempt)
        expectAttemptAfter(1s);
    EXPECT_EQ(services->events.size(), ZRQuotivaAppController::maximumStopAttempts);
    EXPECT_EQ(clock->scheduledCount(), 0u);
    // The 10 in this text is written out, so a change of maximumStopAttempts has to be followed
    // here as well.
    EXPECT_EQ(log.lines().filter("gave up stopping Quotiva.app after 10 attempts").size(), 1);
}

TEST_F(ZRQuotivaAppControllerTest, AMissingCompanionIsLoggedAndNothingHappens)
{
    // Removed after SetUp() has already handed the path to the controller, so the path is set but
    // leads nowhere.
    QFile::remove(companionPath);
    const QString enabledBefore = setting(ZRQuotivaAppEnabledKey);
    const zr::test::LogCapture log;
    controller->setQuotivaAppRunning(true);
    clock->advance(100ms);
    // Waits for the log line and not for a lookup, because expectAttemptAfter() would fail if the
    // attempt ended before asking for the running copies.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !log.lines().filter("WARNING: could not find a valid URL for Quotiva.app").isEmpty(); }, 10s));
    controller->forceQuitQuotivaApp();
    controller->setQuotivaAppAsLoginItem(true);
    EXPECT_TRUE(services->events.isEmpty());
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), enabledBefore);
    EXPECT_FALSE(controller->quotivaAppIsRunning());
    EXPECT_GE(log.lines().filter("INSTALLATION ERROR: the Tomely application may need to be downloaded again, could "
                                 "not find Quotiva.app at path " + companionPath).size(),
        1);
    // Exactly one: the force quit and the login item change must not repeat the warning of the
    // start. The installation error above may appear more than once.
    EXPECT_EQ(log.lines().filter("WARNING: could not find a valid URL for Quotiva.app").size(), 1);
    EXPECT_TRUE(ZRLaunchServices::loginItemURLsWithName("Quotiva").isEmpty());
}

TEST_F(ZRQuotivaAppControllerTest, ForceQuitKillsEveryCopyAndLeavesTheSettingAlone)
{
    library.store->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey);
    const ZRApplicationInfo a = services->copyAt(companionPath);
    const ZRApplicationInfo b = services->copyAt(makeExecutable(QStringLiteral("old/Quotiva")));
    // Takes effect within the call: the kills are checked without moving the clock. A scheduled
    // stop would in addition have turned the setting to "0".
    controller->forceQuitQuotivaApp();
    EXPECT_EQ(services->events, (QStringList{QStringLiteral("kill %1").arg(a.processIdentifier),
                                    QStringLiteral("kill %1").arg(b.processIdentifier)}));
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), "1");

    // Restart: killed, then started from the stored setting.
    services->copyAt(companionPath);
    services->events.clear();
    controller->restart();
    // The kill is there as soon as restart() returns, while the launch still waits for the usual
    // 100 ms.
    EXPECT_EQ(services->events.size(), 1);
    expectAttemptAfter(100ms);
    EXPECT_EQ(services->events.mid(1), QStringList{"open " + companionPath});
}

// The item may be present afterwards only if the background setting and the argument are both
// true. With the setting off, an argument of true even removes an existing item, as the fourth row
// shows.
TEST_F(ZRQuotivaAppControllerTest, TheLoginItemFollowsTheSettingAndTheArgument)
{
    const QUrl url = QUrl::fromLocalFile(companionPath);
    const struct {
        bool runInBackground;
        bool argument;
        bool presentBefore;
        bool presentAfter;
    } cases[] = {
        {true, true, false, true},
        {true, true, true, true},
        {true, false, true, false},
        {false, true, true, false},
        {false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.runInBackground << c.argument << c.presentBefore);
        controller->setQuotivaAppShouldRunInBackground(c.runInBackground);
        // Rows share one login item list, so each puts it into its own starting state, and does so
        // after changing the setting so that the setter cannot disturb it. Row five starts where
        // row four left no item, so removing an absent item has to report success too.
        if (c.presentBefore)
            ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(url));
        else
            ASSERT_TRUE(ZRLaunchServices::removeLoginItemAtURL(url));
        controller->setQuotivaAppAsLoginItem(c.argument);
        EXPECT_EQ(ZRLaunchServices::isLoginItemAtURL(url), c.presentAfter);
    }
}

// Items are matched by file name: a Quotiva entry at another path is replaced by the current one,
// while an entry named Other in the same old directory stays.
TEST_F(ZRQuotivaAppControllerTest, ChangingTheLoginItemRemovesItemsOfCopiesElsewhere)
{
    const QUrl stale = QUrl::fromLocalFile(QStringLiteral("/old/place/Quotiva"));
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/old/place/Other"));
    ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(stale));
    ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(other));
    const zr::test::LogCapture log;
    controller->setQuotivaAppAsLoginItem(true);
    EXPECT_EQ(ZRLaunchServices::loginItemURLsWithName("Quotiva"), QList<QUrl>{QUrl::fromLocalFile(companionPath)});
    EXPECT_TRUE(ZRLaunchServices::isLoginItemAtURL(other));
    EXPECT_EQ(log.lines()
                  .filter("WARNING: removing invalid login item for Quotiva.app with URL: " + stale.toString())
                  .size(),
        1);
}

TEST_F(ZRQuotivaAppControllerTest, RunningInTheBackgroundIsOnUntilSwitchedOff)
{
    // Has to come before the getter is called, because reading the missing setting stores the
    // default "1".
    EXPECT_TRUE(setting(ZRQuotivaAppRunInBackgroundKey).isNull());
    EXPECT_TRUE(controller->quotivaAppShouldRunInBackground());
    EXPECT_EQ(setting(ZRQuotivaAppRunInBackgroundKey), "1");
    controller->setQuotivaAppShouldRunInBackground(false);
    EXPECT_FALSE(controller->quotivaAppShouldRunInBackground());
    EXPECT_EQ(setting(ZRQuotivaAppRunInBackgroundKey), "0");
}

TEST_F(ZRQuotivaAppControllerTest, StartAppliesTheStoredSetting)
{
    library.store->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey);
    controller->start();
    // Checked before the clock moves: the login item is set during start() itself, the launch
    // follows 100 ms later.
    EXPECT_TRUE(ZRLaunchServices::isLoginItemAtURL(QUrl::fromLocalFile(companionPath)));
    expectAttemptAfter(100ms);
    EXPECT_EQ(services->events, QStringList{"open " + companionPath});
}

// The paused mark is written at once, but the stop it causes runs on the usual schedule. The mark
// is what lets unpause() start the companion again although the enabled setting is "0" by then.
TEST_F(ZRQuotivaAppControllerTest, APauseStopsARunningCompanionAndUnpauseBringsItBack)
{
    services->copyAt(companionPath);
    controller->pause();
    EXPECT_EQ(setting(ZRQuotivaAppPausedKey), "1");
    expectAttemptAfter(100ms);
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), "0");
    expectAttemptAfter(1s);
    EXPECT_FALSE(controller->quotivaAppIsRunning());

    services->events.clear();
    controller->unpause();
    EXPECT_TRUE(setting(ZRQuotivaAppPausedKey).isNull());
    expectAttemptAfter(100ms);
    EXPECT_EQ(services->events, QStringList{"open " + companionPath});
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), "1");
}

TEST_F(ZRQuotivaAppControllerTest, UnpauseNeverStartsACompanionThatWasNotPausedWhileRunning)
{
    // Not running: pause records nothing.
    controller->pause();
    EXPECT_TRUE(setting(ZRQuotivaAppPausedKey).isNull());
    library.store->setMetadataBoolValue(false, ZRQuotivaAppEnabledKey);
    controller->unpause();
    // Two seconds exceed both the 100 ms start delay and the 1 s between attempts, so a start
    // scheduled by mistake would show up.
    expectNoAttemptAfter(2s);
    EXPECT_TRUE(services->events.isEmpty());
    EXPECT_EQ(setting(ZRQuotivaAppEnabledKey), "0");
}

TEST_F(ZRQuotivaAppControllerTest, ClearingThePausedStateNeedsAnOpenStore)
{
    library.store->setMetadataBoolValue(true, ZRQuotivaAppPausedKey);
    EXPECT_TRUE(controller->clearPausedState());
    EXPECT_TRUE(setting(ZRQuotivaAppPausedKey).isNull());

    // Never given a store, in contrast to the fixture's controller, whose store is present but
    // closed further down. Both cases must return false.
    const auto withoutStore = ZRQuotivaAppController::create(services, &center);
    EXPECT_FALSE(withoutStore->clearPausedState());
    library.store->setMetadataBoolValue(true, ZRQuotivaAppPausedKey);
    library.store->closeDatabase();
    EXPECT_FALSE(controller->clearPausedState());
}

TEST_F(ZRQuotivaAppControllerTest, HostToCompanionNotifications)
{
    controller->notifyQuotivaAppSettingsDidChange();
    controller->showStatusItemLocation();
    controller->browseLibraryInFinder();
    controller->showStatusItemLocationIfNecessary();
    // From here on the conditional call must stay silent, so five calls after the settings change
    // and its companions yield four posts in total.
    library.store->setMetadataBoolValue(true, QStringLiteral("dismissed_statusitemlocation_notification"));
    controller->showStatusItemLocationIfNecessary();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return posted.size() >= 4; }));
    // The wait above ends at the fourth post; this leaves room for an unwanted fifth to arrive
    // before the exact comparison.
    settle();
    EXPECT_EQ(posted,
        (QStringList{ZRQuotivaAppSettingsDidChangeNotification, ZRQuotivaAppShowStatusItemLocationNotification,
            ZRQuotivaAppBrowseLibraryInFinderNotification, ZRQuotivaAppShowStatusItemLocationNotification}));
}

TEST_F(ZRQuotivaAppControllerTest, APublicationAddedByTheCompanionIsFinished)
{
    const auto added = library.publication({{QStringLiteral("newly_added"), 1}, {QStringLiteral("title"), "Paper"}});
    AnnouncementRecorder announcements({importPublicationNotification, reloadCollectionNotification});
    const zr::test::LogCapture log;
    controller->quotivaAppDidAddPublication(added->uuid());
    EXPECT_EQ(library.newlyAddedInRow(added->uuid()), 0);
    // The stored date lies 60 s before the current time. The manual clock stands still between the
    // call and this check, so the comparison can be exact to the second.
    EXPECT_EQ(library.store->metadataDateValueForKey(QStringLiteral("last_import_date")).toSecsSinceEpoch(),
        clock->now().addSecs(-60).toSecsSinceEpoch());
    EXPECT_EQ(announcements.waitFor(1), QStringList{importPublicationNotification + " " + added->uuid()});
    EXPECT_EQ(log.lines().filter("Publication was added in Quotiva.app: 'Paper'").size(), 1);

    // A manuscript also reloads "My Manuscripts".
    const auto manuscript = library.publication({{QStringLiteral("newly_added"), 1},
        {QStringLiteral("manuscript"), 1}, {QStringLiteral("title"), "Draft"}});
    controller->quotivaAppDidAddPublication(manuscript->uuid());
    // The recorder keeps earlier events, so 3 means the first paper's import plus two for the
    // manuscript, which sit at indexes 1 and 2.
    const QStringList events = announcements.waitFor(3);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[1], importPublicationNotification + " " + manuscript->uuid());
    EXPECT_TRUE(events[2].startsWith(reloadCollectionNotification)) << events[2].toStdString();
    EXPECT_EQ(log.lines().filter("Manuscript was added in Quotiva.app: 'Draft'").size(), 1);
}

TEST_F(ZRQuotivaAppControllerTest, AnUnknownUUIDOnlyMovesTheLastImportDate)
{
    AnnouncementRecorder announcements({importPublicationNotification, reloadPublicationNotification,
        updatePublicationNotification, reloadCollectionNotification});
    // Moves the time away from the start of the test, so the date checked at the end must have
    // been written by the calls below.
    clock->advance(1h);
    controller->quotivaAppDidAddPublication(QStringLiteral("NO-SUCH-UUID"));
    controller->quotivaAppDidUpdatePublication(QStringLiteral("NO-SUCH-UUID"));
    controller->quotivaAppDidUpdateCitations(QStringLiteral("NO-SUCH-UUID"));
    // An empty identifier must be as harmless to the announcements as an unknown one.
    controller->quotivaAppDidUpdateCitations(QString());
    settle();
    EXPECT_TRUE(announcements.events().isEmpty());
    EXPECT_EQ(library.store->metadataDateValueForKey(QStringLiteral("last_import_date")).toSecsSinceEpoch(),
        clock->now().addSecs(-60).toSecsSinceEpoch());
}

// A changed publication is announced as a reload, changed citations as an update. For a manuscript
// the latter is followed by a collection reload, so the three events arrive in a fixed order.
TEST_F(ZRQuotivaAppControllerTest, UpdatesFromTheCompanionAreAnnounced)
{
    const auto manuscript = library.publication({{QStringLiteral("manuscript"), 1}, {QStringLiteral("title"), "Draft"}});
    AnnouncementRecorder announcements(
        {reloadPublicationNotification, updatePublicationNotification, reloadCollectionNotification});
    controller->quotivaAppDidUpdatePublication(manuscript->uuid());
    EXPECT_EQ(announcements.waitFor(1), QStringList{reloadPublicationNotification + " " + manuscript->uuid()});
    controller->quotivaAppDidUpdateCitations(manuscript->uuid());
    const QStringList events = announcements.waitFor(3);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[1], updatePublicationNotification + " " + manuscript->uuid());
    EXPECT_TRUE(events[2].startsWith(reloadCollectionNotification));
}

// The notifications from the companion travel the bus; only a sender whose
// process runs the companion's executable is heard.
TEST_F(ZRQuotivaAppControllerTest, OnlyTheCompanionIsHeard)
{
    // A second centre has its own bus connection, so its posts reach the controller as coming from
    // another sender, although both live in this process.
    ZRDistributedNotificationCenter sender;
    if (!center.isConnected() || !sender.isConnected())
        GTEST_SKIP() << "no session bus";
    const auto added = library.publication({{QStringLiteral("newly_added"), 1}});
    AnnouncementRecorder announcements({importPublicationNotification});
    const zr::test::LogCapture log;

    // This test program is not the companion.
    services->processPaths.insert(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath());
    ASSERT_TRUE(sender.post(ZRQuotivaAppDidAddPublicationNotification, added->uuid()));
    // Waiting for the log line proves that the notification arrived and was turned down; without
    // it, the two checks below would also pass if nothing had been delivered yet.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !log.lines().filter("(" + added->uuid() + ") from :").isEmpty(); }, 10s));
    EXPECT_EQ(library.newlyAddedInRow(added->uuid()), 1);
    EXPECT_TRUE(announcements.events().isEmpty());

    // Now it passes for the companion at its installed path.
    services->processPaths.insert(QCoreApplication::applicationPid(), companionPath);
    ASSERT_TRUE(sender.post(ZRQuotivaAppDidAddPublicationNotification, added->uuid()));
    EXPECT_EQ(announcements.waitFor(1), QStringList{importPublicationNotification + " " + added->uuid()});
    EXPECT_EQ(library.newlyAddedInRow(added->uuid()), 0);
}

} // namespace
