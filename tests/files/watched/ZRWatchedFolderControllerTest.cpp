/*
 * Checks how the controller registers folders, moves new files into their "Imported" subfolder and
 * hands them over. The fixture swaps in its own user defaults, clock, alert answers and file
 * hand-off, so a delayed scan runs when a test advances the clock and not by waiting. Scans run on
 * the controller's import queue while the test stays on its own thread, so the hand-off records
 * are shared under a mutex. A typical test registers a folder, writes files, triggers a scan or
 * advances the clock, calls waitForHandOffs and then compares the names handed over.
 */
#include "ZRFoundation/files/watched/ZRWatchedFolderController.h"
#include "ZRFoundation/foundation/FileURLs.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/fsevents/ZRFSEvent.h"
#include "platform/fsevents/ZRFSEventObserver.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Controller = ZRWatchedFolderController;

// A controller with private user defaults, a manual clock, the files handed
// over and the change notifications posted for it.
class WatchedFolders : public zr::test::plugins::LibraryFixture {
protected:
    // The defaults path and the clock are set before the controller is created, so it works with
    // the test's own from its first moment.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        ZRUserDefaults::setStandardUserDefaultsPath(home.filePath(QStringLiteral("defaults.plist")));
        clock = std::make_shared<ZRManualClock>();
        ZRClock::setShared(clock);
        library()->setMetadataBoolValue(false, ZRWatchFoldersKey);
        controller = Controller::create();
        // The hand-off is set on the class, not on one controller, and captures this fixture, so
        // TearDown has to clear it. Calls are counted apart from files because a scan that finds
        // nothing still makes a call.
        Controller::setFileHandOff([this](const QList<QUrl>& files) {
            const std::lock_guard lock(mutex);
            handed.append(files);
            ++handOffs;
        });
        // Naming the controller as the object limits the count to notifications posted for it.
        ZRNotificationCenter::defaultCenter().addObserver(this, ZRTomelyDidChangeWatchedFoldersNotification,
            ZRObjectReference::variant(controller.get()), [this](const ZRNotification&) { ++changes; });
    }
    // The observer and the hand-off refer to this fixture, so both are taken away before the
    // controller and the fixture's members go.
    void TearDown() override
    {
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        Controller::setFileHandOff({});
        Controller::setAlertPresenter({});
        controller.reset();
        ZRUserDefaults::setStandardUserDefaultsPath(QString());
        LibraryFixture::TearDown();
    }

    // The path is cleaned so that it can be compared as a string with what watchedFolders returns.
    // Missing parents are created too, and a folder that already exists is no error.
    QString folder(const QString& name)
    {
        const QString path = QDir::cleanPath(home.filePath(name));
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // Replaces the content of an existing file. A failed ASSERT_TRUE leaves only this helper; the
    // calling test goes on.
    static void write(const QString& path, const QByteArray& content = "data")
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Lets the import queue finish what is due and the main queue deliver.
    void waitForHandOffs(int count)
    {
        // `count` is the total since SetUp, not the number of new calls, so a test that waits
        // twice passes 1 and then 2. The empty block returns once the work queued before it is
        // done; the main loop then runs until the hand-offs have arrived.
        controller->importQueue().sync([] { });
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                const std::lock_guard lock(mutex);
                return handOffs >= count;
            },
            std::chrono::seconds(60)));
    }
    // Names are relative to the test's home, such as "Drop/Imported/paper.pdf", in the order of
    // arrival.
    QStringList handedNames()
    {
        const std::lock_guard lock(mutex);
        QStringList names;
        for (const QUrl& url : handed)
            names.append(QDir(home.path()).relativeFilePath(url.toLocalFile()));
        return names;
    }

    // Inside the test's own home: a bookmark of a deleted folder is looked for
    // in the folder above its parent too, and in the shared temporary folder
    // another test's new folder could have taken the deleted one's inode.
    QTemporaryDir home {zr::test::testHomePath() + QStringLiteral("/watched-XXXXXX")};
    std::shared_ptr<ZRManualClock> clock;
    std::shared_ptr<Controller> controller;
    // Guards `handed` and `handOffs`, which the hand-off fills while the test reads them.
    std::mutex mutex;
    QList<QUrl> handed;
    int handOffs = 0;
    std::atomic<int> changes = 0;
};

TEST_F(WatchedFolders, AFolderWithoutFilesIsRegisteredWithoutAskingAndOnlyOnce)
{
    const QString watched = folder(QStringLiteral("Add to Tomely"));
    folder(QStringLiteral("Add to Tomely/Imported"));
    write(watched + QStringLiteral("/.hidden"));
    int asked = 0;
    // The answer is no, so a question asked by mistake would also make the registration fail. A
    // hidden file and the "Imported" subfolder do not count as files to ask about.
    Controller::setAlertPresenter([&](const QString&, const QString&, const QString&, const QString&) {
        ++asked;
        return false;
    });
    EXPECT_TRUE(controller->addWatchedFolder(watched));
    // Adding a folder again succeeds but leaves one entry and one bookmark.
    EXPECT_TRUE(controller->addWatchedFolder(watched));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(controller->watchedFolders(), QStringList{watched});
    EXPECT_EQ(controller->registeredFolderBookmarks().size(), 1);
    EXPECT_GE(changes.load(), 2);
}

TEST_F(WatchedFolders, AFolderWithFilesIsRegisteredOnlyWhenTheUserSaysImport)
{
    const QString watched = folder(QStringLiteral("Inbox"));
    write(watched + QStringLiteral("/paper.pdf"));
    QStringList texts;
    // The refusal comes first because the folder must still be unregistered when the question is
    // put a second time.
    for (const bool answer : {false, true}) {
        Controller::setAlertPresenter([&](const QString& message, const QString& informative, const QString& ok,
                                          const QString& cancel) {
            texts = {message, informative, ok, cancel};
            return answer;
        });
        EXPECT_EQ(controller->addWatchedFolder(watched), answer);
        EXPECT_EQ(controller->watchedFolders().contains(watched), answer);
    }
    ASSERT_EQ(texts.size(), 4);
    // The question always speaks of "Add to Tomely", although the folder here is called "Inbox".
    EXPECT_EQ(texts[0], QStringLiteral("Import items from new \"Add to Tomely\" folder?"));
    // The text names the folder that contains "Inbox", not "Inbox" itself.
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("The folder is located at ") + QDir::cleanPath(home.path())));
    EXPECT_EQ(texts[2], QStringLiteral("Import"));
    EXPECT_EQ(texts[3], QStringLiteral("Cancel"));
    // Without anyone to ask, a folder with files is not registered.
    Controller::setAlertPresenter({});
    const QString other = folder(QStringLiteral("Other"));
    write(other + QStringLiteral("/x.txt"));
    EXPECT_FALSE(controller->addWatchedFolder(other));
}

TEST_F(WatchedFolders, ScansMoveFilesIntoImportedUnderUniqueNamesAndHandThemOver)
{
    const QString watched = folder(QStringLiteral("Drop"));
    ASSERT_TRUE(controller->addWatchedFolder(watched));
    // The two files of the same name differ in content, so the check at the end can tell which one
    // was renamed.
    write(watched + QStringLiteral("/paper.pdf"), "first");
    write(watched + QStringLiteral("/.DS_Store"));
    // The scan is queued on the import queue, so the waitForHandOffs call that follows has it to
    // wait for.
    controller->importQueue().async([this, watched] { controller->scanWatchedFolderForImports(watched); });
    waitForHandOffs(1);
    write(watched + QStringLiteral("/paper.pdf"), "second");
    controller->importQueue().async([this, watched] { controller->scanWatchedFolderForImports(watched); });
    waitForHandOffs(2);
    // "paper.pdf" is already taken in "Imported" at the second scan, so the newcomer gets "-1"
    // before its suffix and the first file is not overwritten.
    EXPECT_EQ(handedNames(), (QStringList{QStringLiteral("Drop/Imported/paper.pdf"), QStringLiteral("Drop/Imported/paper-1.pdf")}));
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("/.DS_Store")));
    EXPECT_FALSE(QFileInfo::exists(watched + QStringLiteral("/paper.pdf")));
    QFile second(watched + QStringLiteral("/Imported/paper-1.pdf"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("second"));

    // An empty scan still hands over (an empty list).
    controller->importQueue().async([this, watched] { controller->scanWatchedFolderForImports(watched); });
    waitForHandOffs(3);
    // The third call added no names: still the two from before.
    EXPECT_EQ(handedNames().size(), 2);
}

TEST_F(WatchedFolders, DuplicateAndDeadBookmarksAreDroppedAtTheNextReload)
{
    const QString kept = folder(QStringLiteral("Kept"));
    const QString gone = folder(QStringLiteral("Gone"));
    const QByteArray bookmark = zr::bookmarkData(kept);
    // The list holds one folder twice and one that is about to vanish. The bookmark of "Gone" has
    // to be made while the folder still exists, so the removal comes afterwards.
    controller->setRegisteredFolderBookmarks({bookmark, bookmark, zr::bookmarkData(gone)});
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const int before = changes.load();
    controller->reloadWatchedFoldersFromBookmarkData();
    EXPECT_EQ(controller->watchedFolders(), QStringList{kept});
    // The stored list is cleaned as well, from three bookmarks to one, not just the list of
    // folders in memory.
    EXPECT_EQ(controller->registeredFolderBookmarks().size(), 1);
    EXPECT_GT(changes.load(), before);
    // Nothing changed: nothing posted.
    const int settled = changes.load();
    controller->reloadWatchedFoldersFromBookmarkData();
    EXPECT_EQ(changes.load(), settled);
}

TEST_F(WatchedFolders, UpdatingDropsMissingFoldersAndScansTheOthersTwoSecondsLater)
{
    const QString present = folder(QStringLiteral("Present"));
    const QString missing = folder(QStringLiteral("Missing"));
    ASSERT_TRUE(controller->addWatchedFolder(present));
    ASSERT_TRUE(controller->addWatchedFolder(missing));
    // After the rename and the removal neither the old path nor the new place holds the folder, so
    // its bookmark has nothing left to lead to.
    ASSERT_TRUE(QDir().rename(missing, home.filePath(QStringLiteral("Elsewhere"))));
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("Elsewhere"))).removeRecursively());
    write(present + QStringLiteral("/waiting.pdf"));
    controller->updateMonitoredFolders();
    EXPECT_EQ(controller->watchedFolders(), QStringList{present});
    // The scan waits for the clock.
    controller->importQueue().sync([] { });
    // The import queue is empty and the clock has not moved, so a file still in place shows that
    // the scan is only scheduled.
    EXPECT_TRUE(QFileInfo::exists(present + QStringLiteral("/waiting.pdf")));
    clock->advance(std::chrono::seconds(2));
    waitForHandOffs(1);
    EXPECT_EQ(handedNames(), QStringList{QStringLiteral("Present/Imported/waiting.pdf")});
    controller->stopMonitoringWatchedFolders();
}

TEST_F(WatchedFolders, EventsScheduleScansAndOnlyTheLibraryFolderRootRestarts)
{
    const QString watched = folder(QStringLiteral("Watched"));
    ASSERT_TRUE(controller->addWatchedFolder(watched));
    write(watched + QStringLiteral("/new.pdf"));
    // Events are built by hand and passed straight to the controller, so this part does not depend
    // on the file system reporting anything.
    ZRFSEventObserver observer;
    controller->eventObserver(observer, ZRFSEvent(1, QDateTime::currentDateTimeUtc(), watched, ZRFSEventFlagNone));
    // One second short of the five that a scan waits after an event. Syncing the queue makes sure
    // that a scan started too early would have moved the file by now.
    clock->advance(std::chrono::seconds(4));
    controller->importQueue().sync([] { });
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("/new.pdf")));
    // Completes the five seconds, 4 + 1, and the scan becomes due.
    clock->advance(std::chrono::seconds(1));
    waitForHandOffs(1);
    EXPECT_EQ(handedNames(), QStringList{QStringLiteral("Watched/Imported/new.pdf")});

    // A root change of another folder is ignored; of "Add to Tomely" it
    // updates the watched set (a deleted folder leaves it).
    ASSERT_TRUE(QDir(watched).removeRecursively());
    controller->eventObserver(observer,
        ZRFSEvent(2, QDateTime::currentDateTimeUtc(), home.filePath(QStringLiteral("Other")), ZRFSEventFlagRootChanged));
    // The folder is already gone from disk but still listed, which shows that the event for
    // "Other" did not cause an update.
    EXPECT_EQ(controller->watchedFolders(), QStringList{watched});
    // The test never creates this folder; the path in the event and the root-changed flag are
    // enough to start the update.
    controller->eventObserver(observer, ZRFSEvent(3, QDateTime::currentDateTimeUtc(),
                                            home.filePath(QStringLiteral("Add to Tomely")), ZRFSEventFlagRootChanged));
    EXPECT_TRUE(controller->watchedFolders().isEmpty());
    controller->stopMonitoringWatchedFolders();
}

TEST_F(WatchedFolders, AFileDroppedIntoAWatchedFolderIsTakenAfterTheObserverReportsIt)
{
    const QString watched = folder(QStringLiteral("Live"));
    ASSERT_TRUE(controller->addWatchedFolder(watched));
    controller->updateMonitoredFolders();
    // The first scan (two seconds after the update) finds nothing.
    clock->advance(std::chrono::seconds(2));
    // Takes the empty hand-off of the first scan out of the way, so that the second one can only
    // come from the dropped file.
    waitForHandOffs(1);
    // The number of waiting clock entries is noted before the file is written. A higher number
    // later means that the change was reported and a scan scheduled.
    const std::size_t due = clock->scheduledCount();
    write(watched + QStringLiteral("/dropped.pdf"));
    // The observer reports the change on the main queue after its latency;
    // the scan then waits five seconds on the clock.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return clock->scheduledCount() > due; }, std::chrono::seconds(60)));
    // Scheduling alone moves nothing; the file stays until the clock advances.
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("/dropped.pdf")));
    clock->advance(std::chrono::seconds(5));
    waitForHandOffs(2);
    EXPECT_EQ(handedNames(), QStringList{QStringLiteral("Live/Imported/dropped.pdf")});
    controller->stopMonitoringWatchedFolders();
}

TEST_F(WatchedFolders, LegacyPathsBecomeBookmarksOnceAndFailuresLeaveTheList)
{
    const QString old = folder(QStringLiteral("Old"));
    const QString vanished = home.filePath(QStringLiteral("Vanished"));
    // One path exists and the other was never created, so a single conversion shows both success
    // and failure.
    controller->setLegacyRegisteredFolders({old, vanished});
    EXPECT_TRUE(Controller::legacyRegisteredFoldersKey().startsWith(QStringLiteral("watched_folders_")));
    // The prefix "watched_folders_" has 16 characters, and 32 more follow it.
    EXPECT_EQ(Controller::legacyRegisteredFoldersKey().size(), 16 + 32);
    controller->convertLegacyFolderPaths();
    EXPECT_EQ(controller->watchedFolders(), QStringList{old});
    // The path that could not be converted is dropped from the old list, while the converted one
    // stays in it.
    EXPECT_EQ(controller->legacyRegisteredFolders(), QStringList{old});
    // With bookmarks registered the conversion never runs again.
    const QString later = folder(QStringLiteral("Later"));
    // "Later" exists and could be converted, so its absence from the watched folders comes from
    // the bookmark already registered for "Old".
    controller->setLegacyRegisteredFolders({later});
    controller->convertLegacyFolderPaths();
    EXPECT_EQ(controller->watchedFolders(), QStringList{old});
}

} // namespace
