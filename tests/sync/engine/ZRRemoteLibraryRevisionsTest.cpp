/*
 * Checks how the engine keeps account of revisions: which ones a library holds, when the current
 * one is closed or given a parent, which ones in a patch are unknown, and which ones in a
 * checkpoint count as uploaded. The answers draw on the revisionLog and changeLog tables and on
 * the engine's store of applied revisions, so a test often puts an id in one of them and leaves it
 * out of another. Patches and checkpoints are made on the spot, as small SQLite databases or as
 * backups of an open library.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using zr::test::storage::TestLibraryStore;

using zr::test::engine::newRevisionID;

class EngineRevisions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root directory is set for the whole process, so it is chosen before engine and
        // library are made and emptied again in TearDown.
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__ENGINE"));
        engine = ZRRemoteLibraryManager::make(std::make_shared<ZRManualClock>());
        ASSERT_TRUE(engine);
        library
            = zr::test::storage::openedLibrary(zr::test::storage::libraryFolder(QStringLiteral("Revisions.tomely3")));
        ASSERT_TRUE(library);
        engine->setLibraryStoreCoordinator(library);
    }
    void TearDown() override
    {
        engine->setLibraryStoreCoordinator(nullptr);
        library->closeDatabase();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
    }

    void addPublication(const QString& title)
    {
        ASSERT_TRUE(library->executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, ?)"), {newRevisionID(), title}));
    }
    QStringList revisionLog()
    {
        // Each row reads as uuid|parent. ifnull turns a missing remote parent into an empty text,
        // so such a row can be compared like the rest, and the fixed order makes two listings
        // comparable as a whole.
        return zr::test::storage::rowsOf(*library,
            QStringLiteral("SELECT uuid, ifnull(remoteParent, '') AS parent FROM revisionLog ORDER BY uuid"),
            {QStringLiteral("uuid"), QStringLiteral("parent")});
    }

    std::shared_ptr<ZRRemoteLibraryManager> engine;
    std::shared_ptr<TestLibraryStore> library;
};

TEST_F(EngineRevisions, LocalRevisionsLeaveOutTheCurrentOneUnlessStoredAndFillTheStore)
{
    addPublication(QStringLiteral("closed"));
    const QString closed = library->currentRevisionID();
    ASSERT_FALSE(closed.isEmpty());
    // Closes the current revision and starts another, so the id has to be read before this call.
    library->refreshRevisionID(true, true);
    const QString current = library->currentRevisionID();
    ASSERT_NE(current, closed);
    addPublication(QStringLiteral("open"));

    // Asking has a side effect: the closed revision is also put in the store of applied ones. The
    // open one stays out of both, although it has a change in it by now.
    const QSet<QString> revisions = engine->localRevisions();
    EXPECT_TRUE(revisions.contains(closed));
    EXPECT_FALSE(revisions.contains(current));
    EXPECT_TRUE(engine->appliedRevisionStore()->storedRevisions().contains(closed));
    EXPECT_FALSE(engine->appliedRevisionStore()->storedRevisions().contains(current));

    // A stored id is one of the library's, the current one too.
    const QString merged = newRevisionID();
    engine->appliedRevisionStore()->addStoredRevisions({merged, current});
    // The store adds to the answer: an id that the library's own log does not hold is returned,
    // and being stored outweighs being current.
    const QSet<QString> again = engine->localRevisions();
    EXPECT_TRUE(again.contains(merged));
    EXPECT_TRUE(again.contains(current));
}

TEST(EngineRevisionSets, LeftButNotRightKeepsOrderAndDuplicates)
{
    struct Case {
        QStringList left;
        QStringList right;
        QStringList kept;
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    // One match on the right removes each copy on the left, so A,B,A without A is B, while an
    // empty right side leaves A,B,A with its duplicate. Letter case matters: a does not remove A.
    for (const Case& test : {Case{{a, b, a}, {a}, {b}}, Case{{a, b, a}, {}, {a, b, a}}, Case{{c, b, a}, {b}, {c, a}},
             Case{{}, {a}, {}}, Case{{a}, {QStringLiteral("a")}, {a}}})
        EXPECT_EQ(ZRRemoteLibraryManager::isInLeftButNotRight(test.left, test.right), test.kept)
            << test.left.join(QLatin1Char(',')).toStdString();
}

TEST_F(EngineRevisions, AnInterestingCurrentRevisionIsClosed)
{
    addPublication(QStringLiteral("worth sending"));
    const QString current = library->currentRevisionID();
    ASSERT_TRUE(engine->currentRevisionHasInterestingChanges());
    engine->createOrReparentRevision();
    EXPECT_NE(library->currentRevisionID(), current);
    EXPECT_FALSE(library->currentRevisionID().isEmpty());
}

TEST_F(EngineRevisions, AnEmptyRevisionWithoutForeignOnesOnlyLogs)
{
    ASSERT_FALSE(engine->currentRevisionHasInterestingChanges());
    const QStringList before = revisionLog();
    const QString current = library->currentRevisionID();
    zr::test::LogCapture log;
    engine->createOrReparentRevision();
    // With no changes and no revision of another device there is nothing to close and no parent to
    // choose, so neither the log table nor the id moves.
    EXPECT_EQ(revisionLog(), before);
    EXPECT_EQ(library->currentRevisionID(), current);
    EXPECT_EQ(log.count(QStringLiteral("has no remote parent when current revision is %1").arg(current)), 1);
}

TEST_F(EngineRevisions, AnEmptyRevisionDescendsFromTheNewestForeignRevision)
{
    const QString older = newRevisionID();
    const QString newest = newRevisionID();
    // Newest goes by modifiedDate, here 4.0e9 against 10.0. Both rows carry another device's name,
    // which is what makes them foreign.
    for (const auto& [uuid, date] : {std::pair{older, 10.0}, std::pair{newest, 4.0e9}})
        ASSERT_TRUE(library->executeSQL(
            QStringLiteral("INSERT INTO revisionLog (uuid, device, modifiedDate) VALUES (?, 'OTHER-DEVICE', ?)"),
            {uuid, date}));
    const QString current = library->currentRevisionID();
    engine->createOrReparentRevision();
    EXPECT_EQ(library->currentRevisionID(), current);
    EXPECT_TRUE(revisionLog().contains(QStringLiteral("%1|%2").arg(current, newest)))
        << revisionLog().join(' ').toStdString();

    // Already descending from it: left alone on a second call.
    const QStringList after = revisionLog();
    engine->createOrReparentRevision();
    EXPECT_EQ(revisionLog(), after);
}

TEST_F(EngineRevisions, AnEmptyRevisionAlreadyDescendingFromTheNewestForeignOneIsLeftAlone)
{
    const QString foreign = newRevisionID();
    ASSERT_TRUE(library->executeSQL(
        QStringLiteral("INSERT INTO revisionLog (uuid, device, modifiedDate) VALUES (?, 'OTHER-DEVICE', 4.0e9)"),
        {foreign}));
    const QString current = library->currentRevisionID();
    // The descent is recorded in localParent here, not in remoteParent. The listing shows the
    // remote parent, so an unchanged listing means that none was added: either link is enough.
    ASSERT_TRUE(library->executeSQL(
        QStringLiteral("UPDATE revisionLog SET localParent = ? WHERE uuid = ?"), {foreign, current}));
    const QStringList before = revisionLog();
    engine->createOrReparentRevision();
    EXPECT_EQ(revisionLog(), before);
}

TEST_F(EngineRevisions, UnknownRevisionsAreThoseNoChangeLogHolds)
{
    const QString carried = newRevisionID();
    const QString missing = newRevisionID();
    const QString stored = newRevisionID();
    engine->appliedRevisionStore()->addStoredRevisions({stored});
    const QString path = zr::test::homePath(QStringLiteral("patch-%1").arg(carried));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // carried has a changeLog row, stored is in the applied store, and missing is in neither, so
    // missing is the one answer. The NULL row matters because in SQL a NOT IN over a list with a
    // NULL is never true, which would hide missing.
    const QString sql = QStringLiteral(
        "CREATE TABLE revisionLog (uuid TEXT); CREATE TABLE changeLog (dbRevision TEXT);"
        "INSERT INTO revisionLog VALUES ('%1'), ('%2'), ('%3'); INSERT INTO changeLog VALUES ('%1'), (NULL);")
                            .arg(carried, missing, stored);
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // A path without a file adds nothing and does not spoil the result for the other path.
    EXPECT_EQ(engine->unknownRevisionsInDatabases({path, zr::test::homePath(QStringLiteral("no-such-patch"))}),
        QSet<QString>{missing});
    EXPECT_TRUE(engine->unknownRevisionsInDatabases({}).isEmpty());
}

TEST_F(EngineRevisions, AFinishedMergeIsRecordedAsApplied)
{
    const QString merged = newRevisionID();
    // The engine has recorded the id by the time the post returns, so no waiting is needed. An
    // empty id is not recorded, or the store would hold a revision that does not exist.
    ZRNotificationCenter::defaultCenter().post(ZRMergeDoneNotification, QVariant(), {{ZRMergeDoneDatabaseKey, merged}});
    ZRNotificationCenter::defaultCenter().post(
        ZRMergeDoneNotification, QVariant(), {{ZRMergeDoneDatabaseKey, QString()}});
    const QSet<QString> stored = engine->appliedRevisionStore()->storedRevisions();
    EXPECT_TRUE(stored.contains(merged));
    EXPECT_FALSE(stored.contains(QString()));
}

} // namespace

namespace {

class CheckpointRevisions : public zr::test::engine::EngineFixture {
protected:
    // A copy of library B as another computer's checkpoint.
    QString checkpointOfB()
    {
        const QString path = zr::test::homePath(QStringLiteral("checkpoint/Database.tomelydb-7"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        EXPECT_TRUE(b->db()->backUpToFileAtPath(path, nullptr));
        return path;
    }
};

TEST_F(CheckpointRevisions, RevisionsOfADatabaseLeaveOutItsOwnCurrentOneWhenFiltered)
{
    const QString closed = closeRevisionOfB(QStringLiteral("closed"));
    addPublication(*b, QStringLiteral("open"));
    const QString open = b->currentRevisionID();
    const QString path = checkpointOfB();
    // A row filed under the current id in other letter case counts as the current one.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    // The suffix and the small letters make this id differ from the current one, so an exact
    // comparison would let it through the filter.
    const QString insert = QStringLiteral("INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, device, "
                                          "dbRevision) VALUES (1, 'Publication', 'X', 0, 'D', '%1-suffix')")
                               .arg(open.toLower());
    ASSERT_EQ(sqlite3_exec(handle, insert.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);

    ZRError error;
    std::optional<QStringList> all = engine->revisionsPresentInDatabase(path, false, &error);
    ASSERT_TRUE(all) << error.debugDescription().toStdString();
    EXPECT_TRUE(all->contains(closed));
    EXPECT_TRUE(all->contains(open));
    EXPECT_TRUE(all->contains(open.toLower() + QStringLiteral("-suffix")));
    const std::optional<QStringList> filtered = engine->revisionsPresentInDatabase(path, true, &error);
    ASSERT_TRUE(filtered);
    EXPECT_TRUE(filtered->contains(closed));
    EXPECT_FALSE(filtered->contains(open));
    EXPECT_FALSE(filtered->contains(open.toLower() + QStringLiteral("-suffix")));

    // An empty path is a success with an empty list, which differs from the nullopt of a failure.
    EXPECT_EQ(engine->revisionsPresentInDatabase(QString(), true, &error), QStringList());
}

TEST_F(CheckpointRevisions, OnlyThisDevicesRevisionsInACheckpointAreRecordedAsUploaded)
{
    // B's checkpoint holds none of A's revisions.
    closeRevisionOfB(QStringLiteral("theirs"));
    ZRError error;
    QStringList collected;
    EXPECT_TRUE(engine->markDuplicatesInCheckpointAsUploaded(checkpointOfB(), *remote, &collected, &error));
    EXPECT_TRUE(collected.isEmpty());
    // The substitute set is not empty, so a failed read cannot pass for no uploads. Further down
    // the substitute is empty for the same reason, as it then cannot contain the id.
    EXPECT_TRUE(remote->uploadedPatchesWithError(nullptr).value_or(QSet<QString>{QStringLiteral("x")}).isEmpty());

    // A checkpoint of A itself: its revisions are A's.
    addPublication(*a, QStringLiteral("mine"));
    const QString mine = a->currentRevisionID();
    a->refreshRevisionID(true, true);
    const QString path = zr::test::homePath(QStringLiteral("own/Database.tomelydb-8"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(a->db()->backUpToFileAtPath(path, nullptr));
    EXPECT_TRUE(engine->markDuplicatesInCheckpointAsUploaded(path, *remote, &collected, &error));
    EXPECT_TRUE(collected.contains(mine));
    EXPECT_TRUE(remote->uploadedPatchesWithError(nullptr).value_or(QSet<QString>()).contains(mine));

    // The collecting list may be null. A checkpoint that cannot be opened gives false and fills
    // the error, so a caller can tell it from one without revisions of this device.
    EXPECT_FALSE(engine->markDuplicatesInCheckpointAsUploaded(
        zr::test::homePath(QStringLiteral("no/such/file")), *remote, nullptr, &error));
    EXPECT_FALSE(error.isNull());
}

TEST_F(CheckpointRevisions, SearchResultsAreRemovedFromEachDatabase)
{
    // The found row is marked in searchresult; kept is added without that column, and the removal
    // leaves it alone.
    ASSERT_TRUE(
        b->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title, searchresult) VALUES (?, 'found', 1)"),
            {zr::test::engine::newRevisionID()}));
    addPublication(*b, QStringLiteral("kept"));
    const QString path = checkpointOfB();
    ZRError error;
    EXPECT_TRUE(engine->filterOutSearchResults({path}, &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(zr::test::engine::columnOf(path, QStringLiteral("SELECT title FROM Publication ORDER BY title")),
        QStringList{QStringLiteral("kept")});
    // One database that cannot be opened makes the whole call fail, even though the first in the
    // list could be filtered.
    EXPECT_FALSE(engine->filterOutSearchResults({path, zr::test::homePath(QStringLiteral("no/such/db"))}, &error));
}

} // namespace
