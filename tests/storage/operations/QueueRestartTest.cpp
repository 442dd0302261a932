// Persisted work survives the death of its process: a child process (this
// test program running a disabled test) queues 1,000 persisted operations and
// is killed with SIGKILL while they run; a new queue controller on the same
// file then restores every unfinished one, each once.

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "tests/storage/QueueTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace zr::test::queues;
using namespace std::chrono_literals;

namespace {

// The parent hands the path of the database to the child in this environment variable. If it is
// unset or empty, the disabled test was not started by the parent and skips itself.
const char* const databaseVariable = "TOMELY_QUEUE_RESTART_DB";
// Printed by the child and searched for by the parent, so both have to use this one constant.
const QByteArray progressMarker = QByteArrayLiteral("QUEUE-RESTART-PROGRESS");
constexpr int queuedOperations = 1000;
// The child reports progress once this many operations have run.
constexpr int runBeforeKill = 150;

// The uuids of the queue events the file holds, as committed.
QStringList storedEventIDs(const QString& path)
{
    QStringList ids;
    sqlite3* handle = nullptr;
    // Without the create flag a missing file makes the open fail, and the list comes back empty
    // instead of a new database appearing. Write access lets SQLite roll back a journal that a
    // killed process left behind.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT uuid FROM QueueEvent WHERE subtype = 7", -1, &statement, nullptr)
            == SQLITE_OK) {
            // The text SQLite returns is valid until the next step on the statement, so each uuid
            // is copied into a QString at once.
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        }
        // A statement has to be finalized before its connection can close. Finalizing null, as
        // after a failed prepare, does nothing.
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return ids;
}

// Run only as the child of the test below.
TEST(QueueRestart, DISABLED_ChildQueuesWorkUntilKilled)
{
    const QString file = qEnvironmentVariable(databaseVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "the child of QueueRestart.UnfinishedWorkOfAKilledProcessIsRestoredOnceEach";
    // The path has to be set before the reset, so that the new default coordinator opens the
    // parent's file and not the usual one.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([file] { return file; });
    const auto store = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    ASSERT_TRUE(store->isDatabaseOpen());
    const auto events = ZRQueueController::sharedQueueController();

    const auto service = ZROperationQueueController::create<TestQueueService>();
    service->setMaximumConcurrentOperations(2);
    // Paused while the events are queued, so that all 1,000 are scheduled before the first one
    // runs. Otherwise the count checked below would already have dropped.
    ASSERT_TRUE(service->pause());
    std::atomic<int> finished{0};
    service->work = [&finished](TestOperation&) {
        std::this_thread::sleep_for(2ms);
        // Two operations may finish at the same time, but the atomic increment gives the value 150
        // to one of them, so the marker is printed once.
        if (++finished == runBeforeKill) {
            std::printf("%s\n", progressMarker.constData());
            // Output to a pipe is buffered in blocks, so without the flush the marker could sit in
            // the child while the parent waits for it.
            std::fflush(stdout);
        }
    };
    for (int i = 0; i < queuedOperations; ++i) {
        const auto event = events->newQueueEventOfType(0, TestQueueService::eventType, QString(), std::nullopt);
        service->scheduleOperation(service->makeOperation(event->uuid()));
    }
    ASSERT_EQ(service->scheduledOperationCount(), std::size_t(queuedOperations));
    ASSERT_TRUE(service->unpause());
    // Keeps the process alive until it is killed. 120 s is longer than the 90 s the parent waits
    // for the marker, so the child does not end first.
    std::this_thread::sleep_for(120s);
    FAIL() << "the child was not killed";
}

TEST(QueueRestart, UnfinishedWorkOfAKilledProcessIsRestoredOnceEach)
{
    const QString file = zr::test::storage::databasePath(QStringLiteral("restart/QueueEvents.queuedb"));
    QDir().mkpath(QFileInfo(file).path());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(databaseVariable), file);
    child.setProcessEnvironment(environment);
    // Failure messages on the child's error channel go straight to this test's own, while standard
    // output stays readable for the marker.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this same executable. The filter picks the one disabled test, and the second
    // argument is needed for a disabled test to run.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=QueueRestart.DISABLED_ChildQueuesWorkUntilKilled"),
            QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    // Ends on the marker, on the deadline or when the child has ended. The whole output is
    // searched each time, because the marker may arrive split over two reads.
    while (!output.contains(progressMarker) && std::chrono::steady_clock::now() < deadline
        && child.state() == QProcess::Running) {
        child.waitForReadyRead(500);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains(progressMarker)) << output.toStdString();
    // On Unix this sends SIGKILL, which a process cannot catch, so the child gets no chance to
    // tidy its rows.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QStringList unfinished = storedEventIDs(file);
    RecordProperty("unfinished", int(unfinished.size()));
    ASSERT_GT(unfinished.size(), 0) << "killed while work was queued";
    // At the marker 150 operations have done their work, but up to two running side by side may
    // not have had their rows deleted yet. The most that can be left is therefore 1000 - 150 + 2 =
    // 852.
    ASSERT_LE(unfinished.size(), queuedOperations - runBeforeKill + 2) << "finished work left no row";

    // The next start of the application.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([file] { return file; });
    const auto store = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    ASSERT_TRUE(store->isDatabaseOpen());
    const auto service = ZROperationQueueController::create<TestQueueService>();
    auto clock = std::make_shared<ZRManualClock>();
    // The manual clock has to be in place before the notification is posted, so that the delays of
    // the restore are set on it and pass just when it is advanced.
    ClockGuard guard(clock);
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidStartCoreServicesNotification);
    clock->advance(3s);
    // The restore waits twice. The second wait must be on the clock before it is advanced again,
    // or those 3 s would pass before there is anything to fire.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return clock->scheduledCount() == 1; }));
    clock->advance(3s);
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return service->made().size() == unfinished.size() && service->totalRuns() == unfinished.size(); }, 60s));
    service->waitUntilAllOperationsAreFinished();

    QStringList made = service->made();
    QStringList expected = unfinished;
    made.sort();
    expected.sort();
    // Compared as sorted lists, and before removeDuplicates() below, which changes the list and
    // returns how many entries it removed.
    EXPECT_EQ(made, expected);
    EXPECT_EQ(made.removeDuplicates(), 0) << "no event restored twice";
    for (const QString& uuid : unfinished)
        EXPECT_EQ(service->runs().value(uuid), 1);
    EXPECT_TRUE(storedEventIDs(file).isEmpty()) << "every restored operation finished";

    // The provider is static, so it is cleared to keep later tests from opening this file.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    store->closeDatabase();
}

} // namespace
