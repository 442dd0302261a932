// The merging service: a list of downloaded files applied in order with its
// status texts, the revisions of committed files answered, the first failure
// ending the list with one completion.

#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include <QFileInfo>

#include <atomic>
#include <thread>

using namespace zr::test::merge;

namespace {

// What one pass through the service gave back. The answer stays without a value for an empty list
// of paths, which differs from an empty set; completions are collected in a list so that a test
// can prove there was exactly one.
struct ServiceRun {
    std::optional<QSet<QString>> answer;
    QList<ZRError> completions;
};

// Points both the merge context and the library manager at A, after giving B the same global id so
// that B's files count as the same library. TearDown detaches A from both before the fixture's
// members are destroyed, and with them the open databases.
class ZRDatabaseMergingTest : public testing::Test {
protected:
    void SetUp() override
    {
        libraries.shareGlobalID();
        ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(libraries.a);
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(libraries.a);
        // Asks for the service here on the main thread, ahead of the worker thread in runService.
        ZRDatabaseMerging::sharedInstance();
    }
    void TearDown() override
    {
        ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(nullptr);
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
    }

    // The service off the main thread, as the sync queue runs it, with the main loop turning.
    ServiceRun runService(const QStringList& paths)
    {
        // Written by the worker and read here after the join; the atomic flag is what the waiting
        // loop polls in the meantime.
        ServiceRun run;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            run.answer = ZRDatabaseMerging::mergeWithDatabases(paths, QStringLiteral("sync"),
                [&](const std::shared_ptr<ZRMerge>&, const ZRError& error) { run.completions.append(error); });
            finished = true;
        });
        // A bare join would keep the main loop from turning while the merge runs. After 60 seconds
        // the expectation fails, but the join still waits for the worker, which refers to this
        // function's locals.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return finished.load(); }, std::chrono::seconds(60)));
        worker.join();
        return run;
    }

    MergeLibraries libraries;
};

TEST_F(ZRDatabaseMergingTest, ACheckpointAndTwoPatchesReportTheirStepsAndAnswerTheirRevisions)
{
    libraries.addPublicationOnB(QStringLiteral("In the checkpoint"));
    const QString checkpoint = QDir(libraries.patches).filePath(QStringLiteral("Database.tomelydb-1766900000000"));
    // SQLite writes a complete copy of B into the new file, so the checkpoint carries whole tables
    // where a patch carries one revision's changes.
    ASSERT_TRUE(libraries.b->executeSQL(QStringLiteral("VACUUM INTO ?"), {checkpoint}));
    // The checkpoint's file name is not its revision, so the revision has to be noted before B
    // moves on; the answer is checked against it further down.
    const QString checkpointRevision = libraries.b->currentRevisionID();
    // Gives the edits after the checkpoint a revision of their own, so the first patch carries
    // "First patch" and not the row already in the checkpoint.
    libraries.b->refreshRevisionID(true, true);
    libraries.addPublicationOnB(QStringLiteral("First patch"));
    const QString first = libraries.exportPatchOfB();
    libraries.addPublicationOnB(QStringLiteral("Second patch"));
    const QString second = libraries.exportPatchOfB();

    QList<std::pair<QString, int>> steps; // text, percent
    // The handler may run on the service's worker thread, so the list is filled under a lock. It
    // is read after runService has joined that thread.
    std::mutex stepsLock;
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRRemoteLibraryManagerStatusUpdated, QVariant(),
        [&](const ZRNotification& notification) {
            const auto status = notification.userInfo()
                                    .value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject)
                                    .value<ZRRemoteLibraryManagerStatus>();
            const std::lock_guard lock(stepsLock);
            // Rounding turns a fraction such as 0.65 into the whole number 65, so the comparison
            // does not depend on floating-point noise.
            steps.append({status.status(), qRound(status.progress() * 100)});
        });
    const ServiceRun run = runService({checkpoint, first, second});
    // The handler refers to locals of this test, so it has to go before they do.
    ZRNotificationCenter::defaultCenter().removeObserver(this);

    // Three files give three steps, but the checkpoint is left out of the count: the patches are
    // "1 of 2" and "2 of 2", both at 75 percent.
    EXPECT_EQ(steps,
        (QList<std::pair<QString, int>>{{QStringLiteral("Applying checkpoint"), 65},
            {QStringLiteral("Applying changeset 1 of 2"), 75}, {QStringLiteral("Applying changeset 2 of 2"), 75}}));
    ASSERT_EQ(run.completions.size(), 1);
    EXPECT_TRUE(run.completions.first().isNull()) << run.completions.first().debugDescription().toStdString();
    ASSERT_TRUE(run.answer);
    EXPECT_TRUE(run.answer->contains(checkpointRevision));
    EXPECT_TRUE(run.answer->contains(QFileInfo(first).fileName()));
    EXPECT_TRUE(run.answer->contains(QFileInfo(second).fileName()));
    const QStringList titles = MergeLibraries::titles(*libraries.a);
    for (const QString& title :
        {QStringLiteral("In the checkpoint"), QStringLiteral("First patch"), QStringLiteral("Second patch")})
        EXPECT_TRUE(titles.contains(title)) << title.toStdString();
}

TEST_F(ZRDatabaseMergingTest, ACancelledFileIsNotAnsweredAndEndsTheListWithOneCompletion)
{
    // One publication per patch, so the titles in A show exactly which of the three files were
    // applied.
    QStringList paths;
    for (const char* title : {"One", "Two", "Three"}) {
        libraries.addPublicationOnB(QString::fromLatin1(title));
        paths.append(libraries.exportPatchOfB());
    }
    // The second file's merge is cancelled as it starts.
    std::atomic<int> starts{0};
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRWillStartMergeNotification, QVariant(), [&](const ZRNotification&) {
            // The increment comes first, so the first file passes with 1 and the second is
            // cancelled at 2. A third start would raise the count to 3, which the check on starts
            // below would catch.
            if (++starts == 2)
                ZRMergeContext::defaultMergeContext()->shouldCancel();
        });
    const ServiceRun run = runService(paths);
    ZRNotificationCenter::defaultCenter().removeObserver(this);

    ASSERT_EQ(run.completions.size(), 1);
    EXPECT_EQ(run.completions.first().domain(), ZRMergeContextErrorDomain);
    // Code 14 is what a cancelled merge reports, and it reaches the caller once although two files
    // were left unapplied.
    EXPECT_EQ(run.completions.first().code(), 14);
    ASSERT_TRUE(run.answer);
    // The cancelled file is fetched and tried again next time: its revision is not recorded as applied.
    EXPECT_TRUE(run.answer->contains(QFileInfo(paths.at(0)).fileName()));
    // The second file is missing because it was cancelled, the third because the list ended before
    // it was started.
    EXPECT_FALSE(run.answer->contains(QFileInfo(paths.at(1)).fileName()));
    EXPECT_FALSE(run.answer->contains(QFileInfo(paths.at(2)).fileName()));
    EXPECT_EQ(starts.load(), 2);
    const QStringList titles = MergeLibraries::titles(*libraries.a);
    EXPECT_TRUE(titles.contains(QStringLiteral("One")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Two")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Three")));
    // Cancelling has to leave both the context and the service idle, or a later merge would be
    // refused as already running.
    EXPECT_FALSE(ZRMergeContext::defaultMergeContext()->isMerging());
    EXPECT_FALSE(ZRDatabaseMerging::sharedInstance()->isMerging());
}

// With nothing to do the callback still comes once, with a null error, so a caller waiting for
// completion is released; the answer has no value rather than being an empty set.
TEST_F(ZRDatabaseMergingTest, AnEmptyListCompletesWithoutErrorAndAnswersNothing)
{
    const ServiceRun run = runService({});
    EXPECT_FALSE(run.answer.has_value());
    ASSERT_EQ(run.completions.size(), 1);
    EXPECT_TRUE(run.completions.first().isNull());
}

// A file offered while a merge runs is refused with code 15 ("Already
// merging") and answers nothing, so it is fetched again; the running merge
// goes on. Refused by the service itself when the service runs the merge, and
// by the merge context when someone else started the merge.
TEST_F(ZRDatabaseMergingTest, AFileOfferedWhileAMergeRunsIsRefusedWith15AndAnswersNothing)
{
    libraries.addPublicationOnB(QStringLiteral("Running"));
    const QString running = libraries.exportPatchOfB();
    libraries.addPublicationOnB(QStringLiteral("Offered meanwhile"));
    const QString offered = libraries.exportPatchOfB();

    // The result of one offer made in the middle of another merge. The answer starts with a
    // placeholder entry, so an empty set afterwards proves that the call was made and returned
    // nothing.
    struct Offer {
        QSet<QString> answer{QStringLiteral("not called")};
        QList<ZRError> completions;
        bool sessionGiven = false;
    };
    std::atomic<int> criticalAlerts{0};
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRRemoteLibraryManagerSyncFailedCritical, QVariant(), [&](const ZRNotification&) { ++criticalAlerts; });
    // Makes the offer from inside the start notification, at a moment when a merge is certain to
    // be under way. Registering under the offer's own address lets one offer be removed without
    // touching the alert counter, which is registered under this.
    const auto offerWhileStarting = [&](Offer& offer) {
        ZRNotificationCenter::defaultCenter().addObserver(
            &offer, ZRWillStartMergeNotification, QVariant(), [&](const ZRNotification&) {
                offer.answer = ZRDatabaseMerging::mergeWithDatabaseShared(offered, QVariant(),
                    [&](const std::shared_ptr<ZRMerge>& session, const ZRError& error) {
                        offer.sessionGiven = session != nullptr;
                        offer.completions.append(error);
                    });
            });
    };

    // The service runs the merge: it refuses at once, without an alert.
    Offer toService;
    offerWhileStarting(toService);
    const ServiceRun run = runService({running});
    // Left registered, this handler would fire again at the start of the second merge below and
    // add a second completion to toService.
    ZRNotificationCenter::defaultCenter().removeObserver(&toService);
    ASSERT_EQ(toService.completions.size(), 1);
    EXPECT_EQ(toService.completions.first().domain(), ZRMergeContextErrorDomain);
    EXPECT_EQ(toService.completions.first().code(), 15);
    EXPECT_FALSE(toService.sessionGiven);
    EXPECT_TRUE(toService.answer.isEmpty());
    EXPECT_EQ(criticalAlerts.load(), 0);
    ASSERT_EQ(run.completions.size(), 1);
    EXPECT_TRUE(run.completions.first().isNull()) << run.completions.first().debugDescription().toStdString();
    ASSERT_TRUE(run.answer);
    // Equality rather than contains: the running file's revision is answered and the refused one
    // has not slipped in.
    EXPECT_EQ(*run.answer, QSet<QString>{QFileInfo(running).fileName()});
    EXPECT_FALSE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Offered meanwhile")));

    // The merge context runs a merge the service did not start: the context refuses without an
    // error, and the service answers 15 for it.
    libraries.addPublicationOnB(QStringLiteral("Started elsewhere"));
    const QString elsewhere = libraries.exportPatchOfB();
    Offer toContext;
    offerWhileStarting(toContext);
    ZRError error;
    // Calls the context directly on this thread, so the service does not know about the merge and
    // has to learn of it from the context's refusal.
    EXPECT_TRUE(ZRMergeContext::defaultMergeContext()->mergeLocalDatabaseAtPath(
        libraries.a->databasePath(), elsewhere, QVariant(), &error))
        << error.debugDescription().toStdString();
    ZRNotificationCenter::defaultCenter().removeObserver(&toContext);
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(toContext.completions.size(), 1);
    EXPECT_EQ(toContext.completions.first().domain(), ZRMergeContextErrorDomain);
    EXPECT_EQ(toContext.completions.first().code(), 15);
    EXPECT_TRUE(toContext.answer.isEmpty());
    const QStringList titles = MergeLibraries::titles(*libraries.a);
    EXPECT_TRUE(titles.contains(QStringLiteral("Started elsewhere")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Offered meanwhile")));
    EXPECT_FALSE(ZRDatabaseMerging::sharedInstance()->isMerging());

    // Refused, the file is merged when offered again.
    const ServiceRun again = runService({offered});
    // Same file as in both refusals; this time no handler interferes, so it goes through and its
    // row appears in A.
    ASSERT_TRUE(again.answer);
    EXPECT_TRUE(again.answer->contains(QFileInfo(offered).fileName()));
    EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Offered meanwhile")));
}

} // namespace
