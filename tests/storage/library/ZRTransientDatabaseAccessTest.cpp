/*
 * Opens a library database for the length of an access and closes it again on a background queue
 * once the last access has ended. The tests start from a closed store that allows transient
 * access, run blocks through access(), and sync with the closing queue before they look at the
 * result. Probes that claim running work let a test hold a close back or step in while it waits.
 * Probes and the close-at-once setting live outside the store, so the fixture takes them back
 * after each test. The last test stands apart and checks which controllers a library store makes.
 */
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRTransientDatabaseClosing.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using namespace zr::test::storage;

namespace {

// A library made once and closed; the tests then open it only through
// accesses. Rounds of waiting before a close last 2 ms instead of 0.5 s.
class TransientAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = openedLibrary();
        // The store has to start closed, or finding it open inside an access would not show that
        // the access opened it.
        ASSERT_TRUE(store->closeDatabase());
        store->setDatabaseCloseWaitRound(2ms);
        store->setTransientDatabaseAccessAllowed(true);
        store->setDatabaseAccessEndHandler([this] { ++endHandlerRuns; });
    }

    void TearDown() override
    {
        // Probes are registered through static functions and capture locals of their test by
        // reference, so one left behind could be asked after those locals are gone. Tests that run
        // to their end take their tokens off the list themselves; this loop covers a test that
        // left early.
        for (const quint64 token : std::as_const(probes))
            ZRSimpleLibraryStoreCoordinator::removeRunningWorkProbe(token);
        // The end handler captures this fixture, so waiters still queued are let through before
        // the members are destroyed.
        waitForTheWaiter();
        zr::setUnusedDatabasesCloseAtOnce(false);
    }

    void addProbe(ZRSimpleLibraryStoreCoordinator::RunningWorkProbe probe)
    {
        probes.append(ZRSimpleLibraryStoreCoordinator::addRunningWorkProbe(std::move(probe)));
    }

    // The waiting runs on the closing queue, one waiter after the other.
    void waitForTheWaiter()
    {
        // sync() returns once its empty block has run, and that block gets its turn after the
        // waiters queued before it.
        store->transientDatabaseClosingQueue().sync([] {});
    }

    std::shared_ptr<TestLibraryStore> store;
    // Atomic, so the count stays well defined whichever thread the handler runs on.
    std::atomic<int> endHandlerRuns{0};
    // Tokens of the probes still registered, newest last, which is why the tests remove theirs
    // with takeLast().
    QList<quint64> probes;
};

// Without permission the block still runs, but nothing around it happens: no access is counted, no
// database opened and no end reported.
TEST_F(TransientAccess, WithoutPermissionAnAccessOnlyRunsItsBlock)
{
    store->setTransientDatabaseAccessAllowed(false);
    bool ran = false;
    store->access([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(store->isDatabaseOpen());
    EXPECT_EQ(store->databaseAccessNeeded(), 0);
    EXPECT_EQ(endHandlerRuns, 0);
}

TEST_F(TransientAccess, AnAccessOpensTheDatabaseWhichClosesAfterTheLastOneEnds)
{
    // Stays -1 if the query fails or the inner block does not run, so the later check for more
    // than 0 rows catches both.
    int rows = -1;
    store->access([&] {
        EXPECT_TRUE(store->isDatabaseOpen());
        EXPECT_TRUE(store->immediateTransactions());
        EXPECT_FALSE(store->migrateUponOpen());
        // The inner access raises the count from 1 to 2 and its end lowers it to 1 again. Only the
        // step from 1 to 0 may schedule the close, or the outer block would lose its database
        // halfway.
        store->access([&] {
            const auto found = store->executeQuery(QStringLiteral("SELECT count(*) AS n FROM Metadata"));
            rows = found ? found->first().value(QStringLiteral("n")).toInt() : -1;
        });
        EXPECT_EQ(store->databaseAccessNeeded(), 1) << "the outer access still counts";
        EXPECT_EQ(endHandlerRuns, 0) << "no close is scheduled while an access runs";
    });
    EXPECT_GT(rows, 0);
    EXPECT_EQ(store->databaseAccessNeeded(), 0);
    EXPECT_EQ(endHandlerRuns, 1);
    // Availability is gone as soon as the close is scheduled, while the closing itself is left to
    // the waiter. That is why this is checked before the sync and the open state after it.
    EXPECT_FALSE(store->databaseAvailable());
    waitForTheWaiter();
    EXPECT_FALSE(store->isDatabaseOpen());

    store->didEndAccessingDatabase();
    EXPECT_EQ(store->databaseAccessNeeded(), 0) << "more ends than beginnings never count below 0";
}

// A close waits ten rounds before it asks the probes, then asks once a round until they report no
// work or round 40 is reached. An idle probe is asked once, in round 10. Five busy answers make
// six questions, the sixth ending the wait. A probe that stays busy is asked in rounds 10 to 40,
// which makes 31 questions.
TEST_F(TransientAccess, RunningWorkKeepsTheDatabaseOpenFromTheTenthRoundUntilItEndsOrTheFortieth)
{
    struct Case {
        const char* name;
        int busyAnswers; // how many times the probe reports running work
        int expectedQuestions;
    };
    for (const Case& c : {Case{"idle", 0, 1}, Case{"busy a while", 5, 6}, Case{"busy for ever", 1000, 31}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> questions{0};
        // The increment comes before the comparison, so with busyAnswers at 5 questions 1 to 5
        // answer true and question 6 answers false.
        addProbe([&] { return ++questions <= c.busyAnswers; });
        // An empty block is enough: its end brings the access count back to 0, and that schedules
        // the close.
        store->access([] {});
        waitForTheWaiter();
        EXPECT_FALSE(store->isDatabaseOpen());
        EXPECT_EQ(questions, c.expectedQuestions) << "asked from the tenth round on, once a round";
        // The probe refers to the counter and the case of this turn of the loop, so it has to go
        // before they do.
        ZRSimpleLibraryStoreCoordinator::removeRunningWorkProbe(probes.takeLast());
    }
}

TEST_F(TransientAccess, AnAccessOrMarkingTheDatabaseAvailableDuringTheWaitingCancelsTheClose)
{
    for (const bool markAvailable : {false, true}) {
        SCOPED_TRACE(markAvailable ? "available" : "access");
        std::atomic<bool> interrupted{false};
        // The probe is asked in the middle of the waiting, which gives the test a certain moment
        // to interrupt it without timing of its own.
        addProbe([&] {
            // exchange() returns the old value, so the first question alone interrupts. Without
            // this each further question could begin another access, and the single end below
            // would not balance them.
            if (!interrupted.exchange(true)) {
                if (markAvailable)
                    store->setDatabaseAvailable(true);
                else
                    store->willBeginAccessingDatabase();
            }
            // Reporting work keeps this round from closing the database, so the interruption has
            // to be what cancels the close.
            return true;
        });
        store->access([] {});
        waitForTheWaiter();
        EXPECT_TRUE(store->isDatabaseOpen());
        // Taken away before the second close, which would otherwise be held up by a probe that
        // answers busy to every question.
        ZRSimpleLibraryStoreCoordinator::removeRunningWorkProbe(probes.takeLast());

        // Each interruption needs its own counterpart: availability is withdrawn by scheduling a
        // close, a begun access by ending it. Either way the second close is scheduled with the
        // database still open.
        if (markAvailable)
            store->scheduleDatabaseToClose();
        else
            store->didEndAccessingDatabase();
        EXPECT_FALSE(store->databaseAvailable());
        waitForTheWaiter();
        EXPECT_FALSE(store->isDatabaseOpen()) << "the next scheduled close goes through";
    }
}

TEST_F(TransientAccess, QuittingClosesWithoutTheRoundsAndEndsACloseThatWaits)
{
    // Rounds of an hour: only skipping them closes the database here.
    store->setDatabaseCloseWaitRound(std::chrono::hours(1));
    const auto closesSoon = [&] {
        // Looks every 10 ms, up to 1000 times, so it gives up after about 10 s instead of waiting
        // out the hour of a round.
        for (int i = 0; i < 1000 && store->isDatabaseOpen(); ++i)
            std::this_thread::sleep_for(10ms);
        return !store->isDatabaseOpen();
    };
    // First the setting has to wake a close that already sleeps in its round, then it has to be
    // seen by a close scheduled after it.
    for (const bool setWhileWaiting : {true, false}) {
        SCOPED_TRACE(setWhileWaiting ? "set while the close waits" : "set before the last access");
        if (!setWhileWaiting)
            zr::setUnusedDatabasesCloseAtOnce(true);
        store->access([] {});
        if (setWhileWaiting) {
            EXPECT_TRUE(store->isDatabaseOpen()) << "the close waits its rounds";
            zr::setUnusedDatabasesCloseAtOnce(true);
        }
        EXPECT_TRUE(closesSoon());
        // The waiter has to be through before the setting is turned off, as it may still be
        // finishing after the database shows as closed.
        waitForTheWaiter();
        zr::setUnusedDatabasesCloseAtOnce(false);
    }
    // Off again, the rounds are waited: the database stays open.
    store->setDatabaseCloseWaitRound(100ms);
    store->access([] {});
    // 50 ms is half of one round, so a close that respects its rounds cannot have happened yet.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(store->isDatabaseOpen());
}

TEST_F(TransientAccess, ABlockThatThrowsEndsItsAccess)
{
    store->access([] { throw std::runtime_error("broken"); });
    EXPECT_EQ(store->databaseAccessNeeded(), 0) << "a standard exception is logged and swallowed";

    // A second, outer access makes the check telling: the count goes from 1 to 2 and must be back
    // at 1 after the throw. Had the failed access not been ended, it would read 2.
    store->willBeginAccessingDatabase();
    EXPECT_THROW(store->access([] { throw 42; }), int);
    EXPECT_EQ(store->databaseAccessNeeded(), 1) << "anything else is passed on after the access ended";
    store->didEndAccessingDatabase();
}

TEST_F(TransientAccess, SchedulingTheCloseOfAClosedDatabaseRunsTheHandlerOnly)
{
    // Availability is set by hand so that its withdrawal shows, although there is no open database
    // to close.
    store->setDatabaseAvailable(true);
    store->scheduleDatabaseToClose();
    EXPECT_FALSE(store->databaseAvailable());
    EXPECT_EQ(endHandlerRuns, 1);
    waitForTheWaiter();
    EXPECT_FALSE(store->isDatabaseOpen());
}

TEST(LibraryControllerSet, TheRegisteredControllersAreMadeAndTheOthersPassedOver)
{
    const QString extra = QStringLiteral("ZRTestOnlyController");
    // The registry of controller classes is static, so this entry is visible to other stores until
    // it is unregistered below, straight after the controllers were made.
    ZRManagedObjectsController::registerControllerClass(
        extra, [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
            return std::make_shared<ZRManagedObjectsController>(coordinator, nullptr, notify);
        });
    const auto store = TestLibraryStore::make(libraryFolder());
    store->ensureAllControllersExist();
    ZRManagedObjectsController::unregisterControllerClass(extra);
    QStringList present = store->controllers().keys();
    // Sorted to match the alphabetical list below, so the order in which the keys come does not
    // matter.
    present.sort();
    // The framework's own entity controllers are made; a class registered for
    // no entity of the library and the entities whose controllers nobody
    // registered are passed over.
    const QStringList expected{QStringLiteral("ZRAnnotationsController"), QStringLiteral("ZRAuthorsController"),
        QStringLiteral("ZRBookmarksController"), QStringLiteral("ZRCitationsController"),
        QStringLiteral("ZRCollectionsController"), QStringLiteral("ZRKeywordsController"),
        QStringLiteral("ZRNameVariantsController"), QStringLiteral("ZRPDFsController"),
        QStringLiteral("ZRPublicationsController"), QStringLiteral("ZRReviewsController"),
        QStringLiteral("ZRSyncController")};
    EXPECT_EQ(present, expected);
    EXPECT_EQ(ZRSimpleLibraryStoreCoordinator::excludedManagedObjectsControllerClasses(),
        (QSet<QString>{QStringLiteral("ZRPublicationStylesController"), QStringLiteral("ZRQueueEvent")}));
}

} // namespace
