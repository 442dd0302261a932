/*
 * Tests the opening of the queue event and publication style stores: where their files lie, how
 * new and existing files are set up, and how failures are reported. Most of the tests give the
 * queue event store a path through a static provider, then open a store made with create() or ask
 * for the shared one. Provider and bundle identifier are settings of the whole process, so the
 * fixture puts both back after each test. The shared coordinator outlives a single test, which is
 * why tests that need a particular one call resetDefaultCoordinator() after setting the path.
 */
#include "ZRFoundation/storage/store/ZRPersistentLocalStoreCoordinator.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "tests/storage/QueueTestSupport.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace zr::test::storage;
using namespace zr::test::queues;

namespace {

// Makes the folder but not the file. Opening refuses a folder that is missing, while a missing
// file is what lets a test see a new database being set up.
QString queueFileIn(const QString& folder)
{
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("QueueEvents.queuedb"));
}

class LocalStore : public ::testing::Test {
protected:
    // Without this a later test would inherit the path or the application of the one before. The
    // test for the default data folder sets no provider and needs the empty one left here.
    void TearDown() override
    {
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
        ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
    }
    // The lambda holds its own copy of the path, so the caller's string may go away. The call has
    // to come before the opening that should use the path.
    static void placeAt(const QString& file)
    {
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([file] { return file; });
    }
};

TEST_F(LocalStore, NewFileGetsPageSizeIncrementalVacuumAndTables)
{
    const QString file = queueFileIn(databasePath(QStringLiteral("new")));
    placeAt(file);
    auto store = ZRPersistentQueueEventStoreCoordinator::create();
    ASSERT_TRUE(store->openDatabaseWithError(nullptr));
    EXPECT_EQ(store->databasePath(), file);
    EXPECT_TRUE(store->db()->tables().contains(QStringLiteral("QueueEvent")));
    EXPECT_TRUE(store->db()->tables().contains(QStringLiteral("FetchEvent")));
    // SQLite numbers the modes 0 for none, 1 for full and 2 for incremental.
    EXPECT_EQ(store->db()->autoVacuumMode(), 2);
    EXPECT_EQ(store->db()->pageSize(), ZRSQLiteDatabase::systemPageSize());
    EXPECT_TRUE(store->dataModel().contains(QStringLiteral("QueueEvent")));
    EXPECT_TRUE(store->openDatabaseWithError(nullptr)) << "opening an open store answers YES";
    store->closeDatabase();
}

TEST_F(LocalStore, ExistingFileKeepsItsSettings)
{
    const QString file = queueFileIn(databasePath(QStringLiteral("old")));
    const CommandLineResult made = runSqlite3(file,
        QStringLiteral(
            "PRAGMA page_size=1024; PRAGMA auto_vacuum=0; CREATE TABLE Kept (x); INSERT INTO Kept VALUES (1);"));
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    placeAt(file);
    auto store = ZRPersistentQueueEventStoreCoordinator::create();
    ASSERT_TRUE(store->openDatabase());
    EXPECT_EQ(store->db()->autoVacuumMode(), 0);
    EXPECT_EQ(store->db()->pageSize(), 1024u);
    EXPECT_EQ(store->db()->tables(), QStringList{QStringLiteral("Kept")}) << "no tables are added to an existing file";
    store->closeDatabase();
}

TEST_F(LocalStore, FolderThatFailsThePermissionCheckIsRefusedWithCode8)
{
    struct Case {
        const char* name;
        QString folder;
    };
    // An empty file that stands where a folder is expected, so the database path built below it
    // has a parent that exists but is no folder.
    const QString plainFile = databasePath(QStringLiteral("plain"));
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const Case& test :
        {Case{"missing", databasePath(QStringLiteral("missing"))}, Case{"a file, not a folder", plainFile}}) {
        SCOPED_TRACE(test.name);
        placeAt(QDir(test.folder).filePath(QStringLiteral("QueueEvents.queuedb")));
        auto store = ZRPersistentQueueEventStoreCoordinator::create();
        ZRError error;
        EXPECT_FALSE(store->openDatabaseWithError(&error));
        EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
        EXPECT_EQ(error.code(), 8);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Permissions check failed"));
        EXPECT_FALSE(store->isDatabaseOpen());
        // A refused folder leaves the store without a path as well as closed.
        EXPECT_TRUE(store->databasePath().isEmpty());
    }
}

TEST_F(LocalStore, FileSQLiteCannotOpenIsLoggedWithoutAnError)
{
    const QString folder = databasePath(QStringLiteral("blocked"));
    // A folder where the file should be.
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("QueueEvents.queuedb")));
    // The enclosing folder exists, so the permission check lets this pass and the failure comes
    // only when SQLite tries to open a folder as a database.
    placeAt(QDir(folder).filePath(QStringLiteral("QueueEvents.queuedb")));
    auto store = ZRPersistentQueueEventStoreCoordinator::create();
    CapturedLog log;
    ZRError error;
    EXPECT_FALSE(store->openDatabaseWithError(&error));
    // Unlike the refusal with code 8, this failure shows only in the result and the log. A caller
    // must test the returned value and not the error.
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Trouble when opening the change event data file at %1. Make sure the "
                                            "path is valid.")
                                 .arg(store->databasePath())));
    ASSERT_TRUE(store->db()) << "the connection stays for a later try";
    EXPECT_TRUE(store->db()->readsSuspended());
    EXPECT_TRUE(store->db()->writesSuspended());
}

TEST_F(LocalStore, SharedCoordinatorIsOpenedWithItsControllerAndAnsweredToEveryone)
{
    placeAt(queueFileIn(databasePath(QStringLiteral("shared"))));
    const auto made = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    EXPECT_TRUE(made->isDatabaseOpen());
    EXPECT_EQ(made->journalMode(), ZRSQLiteJournalModeWAL);
    EXPECT_FALSE(made->immediateTransactions()) << "the host application uses deferred transactions";
    EXPECT_TRUE(made->controllers().contains(QStringLiteral("ZRQueueController")));

    // Eight tasks ask at the same time, each on a thread of its own because of the async policy.
    // All must receive the pointer made above, not a second coordinator for the same file.
    std::vector<std::future<std::shared_ptr<ZRPersistentQueueEventStoreCoordinator>>> requests;
    for (int i = 0; i < 8; ++i)
        requests.push_back(std::async(
            std::launch::async, [] { return ZRPersistentQueueEventStoreCoordinator::defaultCoordinator(); }));
    for (auto& request : requests)
        EXPECT_EQ(request.get(), made);

    // A reset puts a new object in place of the shared one. The test still holds the old one, so
    // it closes both at the end.
    const auto replaced = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    EXPECT_NE(replaced, made);
    EXPECT_EQ(ZRPersistentQueueEventStoreCoordinator::defaultCoordinator(), replaced);
    made->closeDatabase();
    replaced->closeDatabase();
}

TEST_F(LocalStore, CompanionApplicationUsesImmediateTransactions)
{
    placeAt(queueFileIn(databasePath(QStringLiteral("companion"))));
    // Set before the coordinator is made, so that it is the companion's identifier it finds;
    // TearDown puts the host application's back.
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    const auto store = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    EXPECT_TRUE(store->immediateTransactions());
    store->closeDatabase();
}

TEST_F(LocalStore, FailedOpeningOfTheSharedCoordinatorIsLoggedAndItIsKept)
{
    // The folder is left out on purpose, where queueFileIn would have made it, so the opening
    // fails with code 8, as the log line below shows.
    placeAt(databasePath(QStringLiteral("nowhere/QueueEvents.queuedb")));
    CapturedLog log;
    const auto store = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->isDatabaseOpen());
    // A failed opening does not make the next request build another coordinator: the closed one is
    // handed out again.
    EXPECT_EQ(ZRPersistentQueueEventStoreCoordinator::defaultCoordinator(), store);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to open queue event database: ZRDatabaseErrorDomain (8)")));

    // Once the folder exists the same coordinator opens.
    QDir().mkpath(databasePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(store->openDatabase());
    store->closeDatabase();
}

TEST_F(LocalStore, ReopeningTakesThePathAgain)
{
    const QString first = queueFileIn(databasePath(QStringLiteral("one")));
    const QString second = queueFileIn(databasePath(QStringLiteral("two")));
    placeAt(first);
    auto store = ZRPersistentQueueEventStoreCoordinator::create();
    ASSERT_TRUE(store->openDatabase());
    store->closeDatabase();
    // The store already exists, so this path can only take effect if the provider is asked at each
    // opening and not once in create().
    placeAt(second);
    ASSERT_TRUE(store->openDatabase());
    EXPECT_EQ(store->databasePath(), second);
    EXPECT_TRUE(QFile::exists(second));
    store->closeDatabase();
}

TEST_F(LocalStore, WithoutALibraryManagerTheFilesLieInTheUsersDataFolder)
{
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("Tomely3/Library.tomely3"));
    // Shows that the data location points into the tests' own home and not into the folder of
    // whoever runs them.
    EXPECT_TRUE(expected.startsWith(zr::test::testHomePath()));
    EXPECT_EQ(ZRPersistentQueueEventStoreCoordinator::databaseFilePath(),
        QDir(expected).filePath(QStringLiteral("QueueEvents.queuedb")));
    // No store has been opened yet: asking for the path is enough to make the folder.
    EXPECT_TRUE(QFileInfo(expected).isDir()) << "the folder is made";

    const auto styles = ZRPersistentPublicationStyleStoreCoordinator::create();
    ASSERT_TRUE(styles->openDatabase());
    EXPECT_EQ(styles->databasePath(), QDir(expected).filePath(QStringLiteral("PublicationStyles.queuedb")));
    EXPECT_TRUE(styles->db()->tables().contains(QStringLiteral("PublicationStyle")));
    styles->closeDatabase();
}

TEST_F(LocalStore, SharedStyleCoordinatorIsMadeOnceAndOpened)
{
    const auto styles = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    ASSERT_TRUE(styles);
    EXPECT_EQ(ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator(), styles);
    EXPECT_EQ(styles->journalMode(), ZRSQLiteJournalModeWAL);
    EXPECT_TRUE(styles->isDatabaseOpen());
    // No provider is set in this test, so only the end of the path is compared.
    EXPECT_TRUE(styles->databasePath().endsWith(QStringLiteral("/PublicationStyles.queuedb")));
}

} // namespace
