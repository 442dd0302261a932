/*
 * Runs the controller's file operations from end to end: a test attaches files to records or
 * changes titles and settings, lets the held queue work, then compares the record's path, the
 * files on disk and the stored queue events. Work comes in phases, because the fixture suspends
 * the queue, model notifications fill it, and run() drains it and suspends it again. Between
 * phases a test can still alter records or look at waiting events. The restart tests replace the
 * controller while the library and event stores stay, so the new one has just the stored events to
 * go by.
 */
#include "tests/files/library/LibraryFilesTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/library/ZRAliasFile.h"
#include "ZRFoundation/files/library/ZRFileOperation.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

using namespace zr::test::files;
using zr::test::storage::NotificationCounter;

namespace {

// With these tokens an article titled "On Things" in journal "J" is placed at "Articles/J/2001 On
// Things.pdf", and a supplement at "Articles/J/Supplemental/2001 On Things.csv". The literal paths
// expected in most tests depend on both lists, so a change here changes them too.
const QStringList operationFolderSyntax{QStringLiteral("ZR_CLASSIFICATION"), QStringLiteral("ZR_BUNDLE")};
const QStringList operationNameSyntax{
    QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_SEPARATOR_SPACE"), QStringLiteral("ZR_TITLE")};

// The file controller following model changes, with its queue events in a
// store of the test's own. Its queue is held while a test sets records up
// (the operations read the records when they run) and runs on run().
class FileOperations : public LibraryFilesTest {
protected:
    void SetUp() override
    {
        // The base comes first because the settings helpers and the controller used below are
        // inherited from it.
        LibraryFilesTest::SetUp();
        const QString queues = zr::test::storage::databasePath(QStringLiteral("queues/QueueEvents.queuedb"));
        QDir().mkpath(QFileInfo(queues).path());
        // The provider must be in place before the reset, so that the new default coordinator
        // opens the test's database. The lambda copies the path because it is kept after SetUp
        // returns.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([queues] { return queues; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore->isDatabaseOpen());
        set(ZRCopyFilesUponImportKey, true);
        set(ZRRenameFilesKey, true);
        set(ZROrganizeBySubdirectoriesKey, true);
        useSyntax(operationFolderSyntax, operationNameSyntax);
        // Started last, so the settings above already apply when the first model change schedules
        // work.
        start(controller);
    }

    void TearDown() override
    {
        LibraryFilesTest::TearDown();
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the pointer may still
        // be null here.
        if (queueStore)
            queueStore->closeDatabase();
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        // The user defaults outlive a single test. If this stayed true, later tests that expect
        // their original files to remain would find them gone.
        ZRUserDefaults::standardUserDefaults()->setBool(false, ZRDeleteFilesUponImportKey);
    }

    void start(const std::shared_ptr<ZRFileController>& files)
    {
        // Suspending has to come before registering: a notification that arrives in between could
        // start an operation before the test has finished its records.
        files->suspendAllOperations();
        files->registerForNotifications();
    }

    // Runs what the model changes so far scheduled, until the queue is empty.
    void run()
    {
        // The empty block returns once the scheduling blocks queued before it are through. Without
        // it both counts below could still be zero because nothing had been scheduled yet, and the
        // wait would end too early.
        controller->schedulingQueue().sync([] { });
        controller->resumeAllOperations();
        // Both counts are needed, since work may be scheduled without yet being an operation on
        // the queue. A timeout is a non-fatal failure, so the queue is still suspended afterwards.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] { return controller->operationCount() == 0 && controller->scheduledOperationCount() == 0; },
            std::chrono::seconds(30)));
        // Held again, so the changes a test makes next gather until its next run().
        controller->suspendAllOperations();
        // Notifications of the ends are delivered on the main thread.
        zr::test::runMainLoopFor(std::chrono::milliseconds(20));
    }

    std::shared_ptr<ZRPublication> article(const QString& title, const QString& journal = QStringLiteral("J"))
    {
        auto stored = publication(title);
        stored->setBundle_string(journal);
        EXPECT_TRUE(stored->save());
        return stored;
    }

    // Counts the events of the file controller's subtype as the shared queue controller reports
    // them, so events of other kinds in the store do not disturb the numbers.
    qint64 storedEvents()
    {
        return qint64(ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFileController::eventSubtype).size());
    }

    // In the freedesktop layout the trashed files themselves lie in "files". A second file of the
    // same name would be stored under another one, so callers need distinct names.
    QString trashed(const QString& name) const
    {
        return QDir(zr::applicationSupportFolder()).filePath(QStringLiteral("Trash/files/") + name);
    }

    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
};

TEST_F(FileOperations, AnAddedFileIsCopiedToItsProposedPlaceAndAnnounced)
{
    const QString source = writeFile(outside(QStringLiteral("paper.pdf")), QByteArrayLiteral("%PDF original"));
    NotificationCounter placed(ZRTomelyDidUpdateFileNotification);
    // Another process's view: a centre with a bus connection of its own.
    ZRDistributedNotificationCenter elsewhere;
    ASSERT_TRUE(elsewhere.isConnected());
    // Tests running side by side share the bus: only this file's notice counts.
    QList<QVariantMap> heard;
    // Subscribed before the file is attached; a notice sent earlier than the subscription would be
    // lost and the wait at the end would run out.
    elsewhere.addObserver(this, ZRTomelyDidUpdateFileNotification, {},
        [&](const ZRNotification& notification) { heard.append(notification.userInfo()); });
    NotificationCounter imported(zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("import")));
    const auto file = attach(article(QStringLiteral("On Things")), source);
    // The queue is held: the record stays marked from its scheduling on.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return file->isOperatedOn(); }));
    run();
    EXPECT_EQ(file->path(), QStringLiteral("Articles/J/2001 On Things.pdf"));
    EXPECT_EQ(contentOf(inLibrary(file->path())), QByteArrayLiteral("%PDF original"));
    EXPECT_TRUE(QFile::exists(source)) << "the original stays unless asked otherwise";
    EXPECT_FALSE(file->is_alias());
    EXPECT_FALSE(file->isOperatedOn());
    EXPECT_EQ(storedEvents(), 0);
    // The placement must be announced exactly once, while the import notice may come more than
    // once. Both are waited for, as they can arrive after the queue is empty.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return placed.count() == 1 && imported.count() >= 1; }));
    const QVariantMap info = placed.notifications().first().userInfo();
    EXPECT_EQ(info.value(ZRTomelyUUIDKey).toString(), file->uuid());
    EXPECT_EQ(info.value(QStringLiteral("path")).toString(), file->path());
    EXPECT_EQ(info.value(QStringLiteral("originalPath")).toString(), source);
    // Gives an empty map until this file's notice has arrived, which lets the wait below use it as
    // its condition and the comparison after it use the same lookup.
    const auto heardOfThisFile = [&] {
        for (const QVariantMap& notice : heard) {
            if (notice.value(ZRTomelyUUIDKey).toString() == file->uuid())
                return notice;
        }
        return QVariantMap();
    };
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !heardOfThisFile().isEmpty(); }));
    // The notice heard over the bus must carry the same user info as the one posted inside the
    // process, with no key lost or changed.
    EXPECT_EQ(heardOfThisFile(), info);
    // Reads the row itself, because the record in memory could hold the new path without having
    // been saved.
    EXPECT_EQ(zr::test::storage::rowsOf(*store, QStringLiteral("SELECT path FROM PDF WHERE uuid = '%1'").arg(file->uuid()), {"path"}),
        QStringList{file->path()});
}

TEST_F(FileOperations, AnOperationsEventIsWrittenOnceStoredScheduledAndDeletedWhenDone)
{
    const QString source = writeFile(outside(QStringLiteral("paper.pdf")), QByteArrayLiteral("%PDF original"));
    // The trace begins before the attachment, so it covers the event's whole life: the insert when
    // it is scheduled and the delete when it is done.
    zr::test::storage::StatementTrace trace(queueStore->db());
    const auto file = attach(article(QStringLiteral("On Things")), source);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return file->isOperatedOn(); }));
    // The record's mark can be visible before the scheduling block has ended, so the block is
    // waited for before the stored event is read.
    controller->schedulingQueue().sync([] { });
    // A process stopped here leaves a row the restore at the next start runs.
    const QList<std::shared_ptr<ZRQueueEvent>> waiting
        = ZRQueueController::sharedQueueController()->queueEventsOfSubtype(ZRFileController::eventSubtype);
    ASSERT_EQ(waiting.size(), 1);
    // The expected row is the scheduled flag and the file's uuid joined by "|": the event already
    // counts as scheduled, and device_id ties it to the record it works on.
    EXPECT_EQ(zr::test::storage::rowsOf(*queueStore,
                  QStringLiteral("SELECT scheduled, device_id FROM QueueEvent WHERE uuid = '%1'").arg(waiting.first()->uuid()),
                  {"scheduled", "device_id"}),
        QStringList{QStringLiteral("1|") + file->uuid()});
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")), 1);
    // No update means the event went in with its scheduled flag already set. Inserting first and
    // marking afterwards would leave a moment in which a stopped process left an unscheduled row.
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE")), 0) << trace.statements().join(u'\n').toStdString();
    run();
    EXPECT_EQ(file->path(), QStringLiteral("Articles/J/2001 On Things.pdf"));
    EXPECT_EQ(storedEvents(), 0);
    EXPECT_EQ(trace.count(QStringLiteral("DELETE")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE")), 0) << trace.statements().join(u'\n').toStdString();
}

// The first four flags set a case up and the last two say what becomes of the original. These two
// are not opposites: a removed download is neither at its source nor in the Trash.
struct OriginalCase {
    const char* description;
    bool deleteOriginal;
    bool download;
    bool trashUsable;
    bool linkedFromRecord;
    bool sourceStays;
    bool inTrash;
};

TEST_F(FileOperations, TheOriginalGoesToTheTrashOnlyWhenAskedAndPossible)
{
    const QList<OriginalCase> cases{
        {"kept by default", false, false, true, false, true, false},
        {"trashed when asked", true, false, true, false, false, true},
        {"kept when the Trash cannot take it", true, false, false, false, true, false},
        {"kept when a record named it", true, false, true, true, true, false},
        {"a download is removed after its copy", false, true, true, false, false, false},
    };
    int number = 0;
    for (const OriginalCase& item : cases) {
        SCOPED_TRACE(item.description);
        const QString trash = QDir(zr::applicationSupportFolder()).filePath(QStringLiteral("Trash"));
        // The case before may have left the Trash as a folder or, where it was made unusable, as a
        // plain file. One call removes the folder and the other the file, so each case starts with
        // neither.
        QDir(trash).removeRecursively();
        QFile::remove(trash);
        if (!item.trashUsable)
            writeFile(trash, "not a folder");
        ZRUserDefaults::standardUserDefaults()->setBool(item.deleteOriginal, ZRDeleteFilesUponImportKey);
        // The running number gives each case its own file name, so the look into the Trash cannot
        // find a file from another case.
        const QString name = QStringLiteral("original %1.pdf").arg(++number);
        // The delete setting is off in the download case, so lying in the download directory is
        // what makes the controller remove the source.
        const QString source = writeFile(item.download ? ZRLibraryLocations::downloadDirectory() + QLatin1Char('/') + name
                                                       : outside(name));
        const auto file = attach(article(QStringLiteral("Paper %1").arg(number)), source);
        // The flag is set after the attachment has scheduled the copy. It still counts, because
        // the queue is held and the operation reads the record when it runs.
        if (item.linkedFromRecord) {
            file->setExtensiblePropertyValue(true, ZRPDFLinkedFromRecordKey);
            ASSERT_TRUE(file->save());
        }
        run();
        EXPECT_TRUE(QFile::exists(inLibrary(file->path()))) << file->path().toStdString();
        EXPECT_EQ(QFile::exists(source), item.sourceStays);
        EXPECT_EQ(QFile::exists(trashed(name)), item.inTrash);
    }
}

// Copying is on here as well, yet the file keeps its place under "Inbox" and the record gets that
// place relative to the library, not the proposed "Articles/J/2001 Inside.pdf".
TEST_F(FileOperations, AFileAlreadyInsideTheLibraryIsNotCopied)
{
    const QString source = writeFile(inLibrary(QStringLiteral("Inbox/kept.pdf")));
    const auto file = attach(article(QStringLiteral("Inside")), source);
    run();
    EXPECT_EQ(file->path(), QStringLiteral("Inbox/kept.pdf"));
    EXPECT_FALSE(QFile::exists(inLibrary(QStringLiteral("Articles/J/2001 Inside.pdf"))));
}

TEST_F(FileOperations, WithoutCopyingAnAliasFileStandsForTheFile)
{
    set(ZRCopyFilesUponImportKey, false);
    const QString source = writeFile(outside(QStringLiteral("elsewhere.pdf")));
    const auto file = attach(article(QStringLiteral("Aliased")), source);
    run();
    EXPECT_TRUE(file->is_alias());
    EXPECT_EQ(file->path(), QStringLiteral("Articles/J/2001 Aliased.pdf"));
    const QFileInfo alias(inLibrary(file->path()));
    // The alias is a regular file at the place a copy would have had, not a symbolic link. The
    // target is therefore found by reading it, both through the record and directly from the
    // alias's path.
    EXPECT_TRUE(alias.isFile());
    EXPECT_FALSE(alias.isSymLink());
    EXPECT_EQ(controller->pathForPDF(file.get()), source);
    EXPECT_EQ(zr::itemForAliasAtPath(alias.filePath()), source);
}

// userInfo is what the update notification carries, fixedStructure is the library setting during
// the run, and moves tells whether the files must follow the new title.
struct ChangeCase {
    const char* description;
    QVariantMap userInfo;
    bool fixedStructure;
    bool moves;
};

// The title changes in each case, so a new place is always there to move to and the notification
// and the setting alone decide. The cases that stay also show that saving the record moves nothing
// by itself.
TEST_F(FileOperations, OnlyChangesOfTriggerPropertiesMoveAPublicationsFiles)
{
    const QList<ChangeCase> cases{
        {"a property outside the trigger list", {{ZRTomelyPropertyKey, QStringList{QStringLiteral("rating")}}}, false,
            false},
        {"a change replayed from a merge",
            {{ZRTomelyPropertyKey, QStringList{QStringLiteral("title")}}, {ZRManagedObjectNotificationSourceKey, 1}},
            false, false},
        {"under the fixed structure", {{ZRTomelyPropertyKey, QStringList{QStringLiteral("title")}}}, true, false},
        {"the title", {{ZRTomelyPropertyKey, QStringList{QStringLiteral("rating"), QStringLiteral("title")}}}, false,
            true},
        {"without a list of properties", {}, false, true},
    };
    const auto paper = article(QStringLiteral("Before"));
    const auto primary = attach(paper, writeFile(outside(QStringLiteral("main.pdf"))));
    // The last argument attaches the file as a supplement, which puts it in the "Supplemental"
    // subfolder under the same base name as the main file.
    const auto supplement = attach(paper, writeFile(outside(QStringLiteral("data.csv"))), false);
    run();
    ASSERT_EQ(primary->path(), QStringLiteral("Articles/J/2001 Before.pdf"));
    ASSERT_EQ(supplement->path(), QStringLiteral("Articles/J/Supplemental/2001 Before.csv"));
    int number = 0;
    for (const ChangeCase& item : cases) {
        SCOPED_TRACE(item.description);
        // Read from the record, not built from the previous title, since cases without a move
        // leave the path behind. The fourth case, for example, starts at "2001 Before.pdf" and
        // ends at "2001 After 4.pdf".
        const QString before = primary->path();
        const QString title = QStringLiteral("After %1").arg(++number);
        paper->setTitle(title);
        ASSERT_TRUE(paper->save());
        // Set before the notification and put back after run(), so it holds both while the change
        // is scheduled and while an operation would run.
        ZRLibraryManager::defaultManager()->setFixedFileOrganization(item.fixedStructure);
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), paper, item.userInfo);
        run();
        ZRLibraryManager::defaultManager()->setFixedFileOrganization(false);
        if (item.moves) {
            EXPECT_EQ(primary->path(), QStringLiteral("Articles/J/2001 %1.pdf").arg(title));
            EXPECT_EQ(supplement->path(), QStringLiteral("Articles/J/Supplemental/2001 %1.csv").arg(title));
            EXPECT_FALSE(QFile::exists(inLibrary(before)));
        } else {
            EXPECT_EQ(primary->path(), before);
        }
        EXPECT_TRUE(QFile::exists(inLibrary(primary->path())));
        EXPECT_TRUE(QFile::exists(inLibrary(supplement->path())));
    }
}

TEST_F(FileOperations, AFileAtANumberedVariantOfItsPlaceOrBehindALinkStays)
{
    const auto first = article(QStringLiteral("Same"));
    const auto second = article(QStringLiteral("Same"));
    const auto one = attach(first, writeFile(outside(QStringLiteral("one.pdf"))));
    const auto two = attach(second, writeFile(outside(QStringLiteral("two.pdf"))));
    run();
    ASSERT_EQ(two->path(), QStringLiteral("Articles/J/2001 Same-1.pdf"));
    // The plain name belongs to the first file, so the second sits at "2001 Same-1.pdf".
    // Organising it again must accept that numbered name as its place; taking it for a wrong one
    // would rename the file on each update.
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), two);
    run();
    EXPECT_EQ(two->path(), QStringLiteral("Articles/J/2001 Same-1.pdf"));
    EXPECT_TRUE(QFile::exists(inLibrary(two->path())));

    const QString target = writeFile(outside(QStringLiteral("target.pdf")));
    const QString link = inLibrary(QStringLiteral("Links/linked.pdf"));
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(target, link));
    // The record now points at a link far from its proposed place, so a plain comparison of paths
    // would call for a move. The link has to stay where it is and remain a link.
    one->setPath(QStringLiteral("Links/linked.pdf"));
    ASSERT_TRUE(one->save());
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), one);
    run();
    EXPECT_EQ(one->path(), QStringLiteral("Links/linked.pdf"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(FileOperations, NewSettingsOrganiseEveryFileAndUnfinishedWorkResumesAfterARestart)
{
    const auto a = attach(article(QStringLiteral("Alpha"), QStringLiteral("Journal A")), writeFile(outside(QStringLiteral("a.pdf"))));
    const auto b = attach(article(QStringLiteral("Beta"), QStringLiteral("Journal B")), writeFile(outside(QStringLiteral("b.pdf"))));
    run();
    ASSERT_EQ(a->path(), QStringLiteral("Articles/Journal A/2001 Alpha.pdf"));

    // The first list names the folders and the second the file name. The fifth argument turns on
    // the avoidance of spaces, stored under ZRAvoidFilenameSpacesKey, so "Journal A" and "Alpha"
    // become "Journal_A/Alpha_2001.pdf".
    controller->updateNamingSyntax(true, true, {QStringLiteral("ZR_BUNDLE")},
        {QStringLiteral("ZR_TITLE"), QStringLiteral("ZR_SEPARATOR_UNDERSCORE"), QStringLiteral("ZR_YEAR")}, true, false);
    // Read without a wait: when the call returns, one event for each of the two files is already
    // stored, so a quit right after the settings change loses none of the work.
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_EQ(store->metadataArrayValueForKey(ZRLibrarySubdirectorySyntaxKey), QVariantList{QStringLiteral("ZR_BUNDLE")});
    EXPECT_TRUE(store->metadataBoolValueForKey(ZRAvoidFilenameSpacesKey));

    // Quit before the queue ran: the events stay and a new controller takes
    // them up.
    controller.reset();
    // This controller does not go through start(), so its queue is not held and it follows no
    // model changes by way of this test. What it does comes from the stored events.
    controller = ZROperationQueueController::create<ZRFileController>();
    controller->setPersistedOperationsRestoreDelay(0);
    // The restored events name records of the library, so the store has to be set before they are
    // taken up.
    controller->setLibraryStore(store);
    controller->restoreScheduledOperations();
    // The events leave the store as they are taken up, which need not be
    // after their operations ran: the wait is for what they do, bounded.
    zr::test::runMainLoopUntil(
        [&] {
            return storedEvents() == 0 && a->path() == QStringLiteral("Journal_A/Alpha_2001.pdf")
                && b->path() == QStringLiteral("Journal_B/Beta_2001.pdf");
        },
        std::chrono::seconds(30));
    controller->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(storedEvents(), 0);
    EXPECT_EQ(a->path(), QStringLiteral("Journal_A/Alpha_2001.pdf"));
    EXPECT_EQ(b->path(), QStringLiteral("Journal_B/Beta_2001.pdf"));
    EXPECT_TRUE(QFile::exists(inLibrary(a->path())));
    // The old place must be empty, which shows that the file was moved and not copied to its new
    // name.
    EXPECT_FALSE(QFile::exists(inLibrary(QStringLiteral("Articles/Journal A/2001 Alpha.pdf"))));
}

TEST_F(FileOperations, DeletingARecordRemovesOnlyWhatLiesInTheLibrary)
{
    const auto copied = attach(article(QStringLiteral("Copied")), writeFile(outside(QStringLiteral("c.pdf"))));
    run();
    set(ZRCopyFilesUponImportKey, false);
    const QString target = writeFile(outside(QStringLiteral("aliased.pdf")));
    const auto aliased = attach(article(QStringLiteral("Aliased")), target);
    run();
    ASSERT_TRUE(aliased->is_alias());
    // Both places are noted before the deletion, because the checks need them after the records
    // are gone.
    const QString aliasFile = inLibrary(aliased->path());
    const QString copy = inLibrary(copied->path());
    // A record that names a file outside the library without an alias.
    const QString foreign = writeFile(outside(QStringLiteral("foreign.pdf")));
    const auto stray = attach(nullptr, foreign);
    // The path is changed while the queue is held, so the operation scheduled by the attachment
    // already finds the absolute path outside the library.
    stray->setPath(foreign);
    ASSERT_TRUE(stray->save());
    run();

    QStringList announced;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, ZRTomelyWillDeleteFileNotification, {},
        [&](const ZRNotification& notification) { announced.append(notification.object().toString()); });
    for (const auto& file : {copied, aliased, stray})
        EXPECT_TRUE(records->deleteObject(file));
    // Deleting a record only schedules the removal of its file; the files go when the queue runs.
    run();
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(aliasFile));
    EXPECT_TRUE(QFile::exists(target)) << "an alias's target is never removed";
    EXPECT_TRUE(QFile::exists(foreign)) << "nothing outside the library is removed";
    // The notification's object is the full path of the file on disk, not the path relative to the
    // library that the record holds.
    EXPECT_TRUE(announced.contains(copy));
    EXPECT_TRUE(announced.contains(aliasFile));
}

TEST_F(FileOperations, AFailedCopyLeavesThePathMarksTheFileMissingAndIsRetried)
{
    // A file where the journal's folder belongs: the copy cannot be made.
    writeFile(inLibrary(QStringLiteral("Articles")), "in the way");
    const QString source = writeFile(outside(QStringLiteral("blocked.pdf")));
    const auto file = attach(article(QStringLiteral("Blocked")), source);
    run();
    // The path is written only for a copy that was made, so it stays empty here, while the event
    // is kept among the failed ones with the file's uuid.
    EXPECT_EQ(file->path(), QString());
    EXPECT_TRUE(file->is_missing());
    EXPECT_FALSE(file->isOperatedOn());
    const auto failed = ZRQueueController::sharedQueueController()->failedQueueEventsOfSubtype(ZRFileController::eventSubtype);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first()->device_id(), file->uuid());

    ASSERT_TRUE(QFile::remove(inLibrary(QStringLiteral("Articles"))));
    // run() left the queue suspended, so a retry needs it resumed. No new model change is made:
    // the kept event alone has to bring the file to its place.
    controller->resumeAllOperations();
    EXPECT_TRUE(zr::test::runMainLoopUntil(
        [&] { return file->path() == QStringLiteral("Articles/J/2001 Blocked.pdf"); }, std::chrono::seconds(60)));
    // The path can be set before the missing mark is cleared and the event deleted, so these are
    // waited for separately.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !file->is_missing() && storedEvents() == 0; }));
}

TEST_F(FileOperations, WithoutALibraryFolderAnAddedFileStaysWhereItIsUntilTheFolderIsKnown)
{
    // Asked to take originals away: a refused copy must not do so either.
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRDeleteFilesUponImportKey);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
    ASSERT_TRUE(ZRLibraryLocations::sharedLibraryDBDirectory().isEmpty());
    // A journal of its own: the folder a path built on no library names.
    const QString journal = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString source = writeFile(outside(QStringLiteral("unplaced.pdf")), QByteArrayLiteral("%PDF unplaced"));
    const auto file = attach(article(QStringLiteral("Unplaced"), journal), source);
    run();
    EXPECT_EQ(file->path(), QString());
    // Unlike a copy that was tried and failed, one refused for want of a library folder does not
    // mark the file missing.
    EXPECT_FALSE(file->is_missing());
    EXPECT_FALSE(file->isOperatedOn());
    EXPECT_EQ(contentOf(source), QByteArrayLiteral("%PDF unplaced"));
    // With an empty library folder, joining the parts would give "/Articles/" and the journal, at
    // the root of the file system. The random journal name keeps a folder that happens to exist
    // there from misleading the check.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Articles/") + journal));
    EXPECT_FALSE(QFileInfo::exists(inLibrary(QStringLiteral("Articles"))));
    const auto failed = ZRQueueController::sharedQueueController()->failedQueueEventsOfSubtype(ZRFileController::eventSubtype);
    ASSERT_EQ(failed.size(), 1) << "the work is kept for later";
    EXPECT_EQ(failed.first()->device_id(), file->uuid());

    // Once the library has its folder again the kept work places the file.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
    controller->resumeAllOperations();
    const QString placed = QStringLiteral("Articles/") + journal + QStringLiteral("/2001 Unplaced.pdf");
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return file->path() == placed; }, std::chrono::seconds(60)));
    EXPECT_EQ(contentOf(inLibrary(placed)), QByteArrayLiteral("%PDF unplaced"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Articles/") + journal));
}

// Records what an operation's observer hears.
class OperationRecorder : public ZRFileOperationObserver {
public:
    void fileOperationDidStart(const std::shared_ptr<ZRFileOperation>&) override { heard.append(QStringLiteral("start")); }
    void fileOperationDidFail(const std::shared_ptr<ZRFileOperation>&) override { heard.append(QStringLiteral("fail")); }
    void fileOperationDidFinish(const std::shared_ptr<ZRFileOperation>&) override
    {
        heard.append(QStringLiteral("finish"));
    }
    QStringList heard;
};

TEST_F(FileOperations, ARemovalByPathTakesOnlyFilesInsideTheLibraryAndTellsItsObserver)
{
    const QString inside = writeFile(inLibrary(QStringLiteral("Old/leftover.pdf")));
    const QString foreign = writeFile(outside(QStringLiteral("keep.pdf")));
    const auto observer = std::make_shared<OperationRecorder>();
    controller->scheduleFileOperationWithPath(inside, {}, ZRFileController::Remove, observer);
    // Removing a file outside the library counts as finished, not failed, although the file is
    // left alone. The observer therefore hears the same pair for both paths, and the order shows
    // the two operations ran one after the other.
    controller->scheduleFileOperationWithPath(foreign, {}, ZRFileController::Remove, observer);
    run();
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_EQ(observer->heard,
        (QStringList{QStringLiteral("start"), QStringLiteral("finish"), QStringLiteral("start"), QStringLiteral("finish")}));
    EXPECT_EQ(storedEvents(), 0) << "operations on paths are not recorded";
}

// A file controller that holds its queue once a number of operations began,
// as a quit in the middle of the work would leave it.
class InterruptedFileController : public ZRFileController {
public:
    // The operation that reaches the limit is already under way and still completes; suspending
    // only keeps later ones from starting. The test for equality makes this happen once, at
    // exactly that count.
    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        if (++begun == limit)
            suspendAllOperations();
        ZRFileController::didBeginOperation(operation);
    }
    // Atomic because the test reads the counter in its wait while operations may be raising it.
    std::atomic<int> begun{0};
    // The counter rises from zero and never equals -1, so by default the queue is not interrupted.
    std::atomic<int> limit{-1};
};

// A new user's session: thirty files imported with copying, folders and
// renaming on, a title and then the syntax changed, the program quit while the
// re-organisation is half done and started again. Every file ends at its
// proposed place with its own content; nothing is lost or left twice.
TEST_F(FileOperations, AnInterruptedReorganisationFinishesAfterARestartWithNothingLost)
{
    constexpr int count = 30;
    // The fixture's own controller is dropped first; otherwise two controllers would answer the
    // same model changes.
    controller.reset();
    // Kept in a variable of its own type, because the fixture's pointer gives no access to begun
    // and limit.
    const auto interrupted = ZROperationQueueController::create<InterruptedFileController>();
    controller = interrupted;
    controller->setLibraryStore(store);
    start(controller);
    QList<std::shared_ptr<ZRPDF>> files;
    QList<std::shared_ptr<ZRPublication>> papers;
    for (int i = 0; i < count; ++i) {
        // The remainder spreads the papers over four journals, so study 5 belongs to "Journal 1".
        // Each file contains its own number, which would expose two files exchanged during the
        // moves.
        papers.append(article(QStringLiteral("Study %1").arg(i), QStringLiteral("Journal %1").arg(i % 4)));
        files.append(attach(papers.last(), writeFile(outside(QStringLiteral("scan %1.pdf").arg(i)), QByteArray::number(i))));
    }
    run();
    papers[5]->setTitle(QStringLiteral("Study 5, Revised"));
    ASSERT_TRUE(papers[5]->save());
    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), papers[5], QStringList{QStringLiteral("title")});
    run();
    // The comma of the new title does not appear in the file name.
    EXPECT_EQ(files[5]->path(), QStringLiteral("Articles/Journal 1/2001 Study 5 Revised.pdf"));

    controller->updateNamingSyntax(true, true, {QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_BUNDLE")},
        {QStringLiteral("ZR_TITLE")}, false, false);
    ASSERT_EQ(storedEvents(), count);
    // The count already includes the imports and the rename, so the limit is set relative to it:
    // 15 more operations may begin. It is set while the queue is held, before the counter can pass
    // it.
    interrupted->limit = interrupted->begun + count / 2;
    controller->resumeAllOperations();
    // Reaching the limit only says that the last permitted operation has begun. Waiting until none
    // is running lets it finish and remove its event, so that exactly 30 - 15 = 15 remain.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        return interrupted->begun >= interrupted->limit && !controller->hasRunningOperations();
    }, std::chrono::seconds(30)));
    controller.reset();
    EXPECT_EQ(storedEvents(), count - count / 2) << "the quit came half-way";

    controller = ZROperationQueueController::create<ZRFileController>();
    controller->setPersistedOperationsRestoreDelay(0);
    controller->setLibraryStore(store);
    controller->restoreScheduledOperations();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return storedEvents() == 0; }, std::chrono::seconds(60)));
    // Events may leave the store before their operations have run, so an empty store is not enough
    // to begin checking the files.
    controller->waitUntilAllOperationsAreFinished();

    QStringList onDisk;
    QDirIterator walk(library, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        onDisk.append(walk.next());
    // A count equal to the number of records rules out both a lost file and a second copy left at
    // an old place.
    EXPECT_EQ(onDisk.size(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i]->path(), controller->proposedPathForPDF(files[i].get(), false, true, false));
        // Checks the new folder order by a literal prefix, since the line above compares the
        // controller only with its own proposal.
        EXPECT_TRUE(files[i]->path().startsWith(QStringLiteral("2001/Journal ")));
        EXPECT_EQ(contentOf(inLibrary(files[i]->path())), QByteArray::number(i));
        EXPECT_TRUE(QFile::exists(outside(QStringLiteral("scan %1.pdf").arg(i))));
    }
}

// The Trash as the desktop's own tools read it: trash-cli, with the same data
// folder, lists each original trashed after a copy and restores it.
TEST_F(FileOperations, TrashCliListsAndRestoresTrashedOriginals)
{
    const QString list = QStandardPaths::findExecutable(QStringLiteral("trash-list"));
    const QString restore = QStandardPaths::findExecutable(QStringLiteral("trash-restore"));
    if (list.isEmpty() || restore.isEmpty())
        GTEST_SKIP() << "trash-cli is not installed";
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRDeleteFilesUponImportKey);
    QStringList sources;
    for (int i = 1; i <= 3; ++i) {
        sources.append(writeFile(outside(QStringLiteral("batch %1.pdf").arg(i)), QByteArray::number(i)));
        attach(article(QStringLiteral("Batch %1").arg(i)), sources.last());
    }
    run();
    // Runs a tool to its end and returns its standard output. Closing the write channel gives the
    // tool an end of input, so one that asks a question cannot wait for more; both waits are
    // bounded.
    const auto runTool = [](const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString listed = runTool(list, {});
    for (const QString& source : sources) {
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_TRUE(listed.contains(source)) << listed.toStdString();
    }
    // trash-restore lists the entries that match the given path and asks for an index. Only one
    // file was trashed from this path, so "0" picks it.
    runTool(restore, {sources.first()}, "0\n");
    EXPECT_EQ(contentOf(sources.first()), QByteArrayLiteral("1"));
    // The entry must also be gone from the list, so the Trash keeps no record of a file that is
    // back in its place.
    EXPECT_FALSE(runTool(list, {}).contains(sources.first()));
}

} // namespace
