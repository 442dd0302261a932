/*
 * Kills a process in the middle of a large write and checks that its database file survives with
 * only the committed rows. One test binary plays both parts: the parent starts itself again with a
 * filter that selects the disabled test and passes the database path in an environment variable.
 * The child commits a baseline, then writes inside one outer transaction that stays open, and
 * prints a marker once enough has been written. On seeing the marker the parent kills it, then
 * opens the same file to check its integrity and count its rows.
 */
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace zr::test::storage;

namespace {

// Also tells the child test that it is wanted: a plain run with disabled tests switched on finds
// the variable unset and skips.
const char* const childDatabaseVariable = "TOMELY_CRASH_CHILD_DATABASE";
// The parent searches the child's whole standard output for this text, so it must not occur in
// what gtest prints, such as a test's name, or the kill would come too early.
const char* const insideMarker = "CRASH-CHILD-INSIDE-TRANSACTION";
constexpr int baselineRows = 100;

class ZRCrashPublication : public TestEntity<ZRCrashPublication> {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass publicationClass({
            .className = QStringLiteral("ZRCrashPublication"),
            .entityName = QStringLiteral("Publication"),
            .modelType = 0,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRCrashPublication>(); },
            .managedObjectsController = {},
            .classForType = {},
            .updatesChangedFields = false,
            .properties = {},
        });
        return publicationClass;
    }
};

bool savePublication(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& title, int n)
{
    auto object = newObject(ZRCrashPublication::staticClass(), coordinator);
    object->setValue(title, QStringLiteral("title"));
    // Author texts repeat while each n has its own DOI: n = 977 gives "Author 0" again, as n = 0
    // did.
    object->setValue(QStringLiteral("Author %1").arg(n % 977), QStringLiteral("author_string"));
    object->setValue(QStringLiteral("10.1000/%1").arg(n), QStringLiteral("doi"));
    object->setValue(qint64(n), QStringLiteral("rating"));
    // Saved the way stored objects save themselves: each in an immediate write
    // transaction, here nested in the caller's.
    return coordinator->immediateWriteTransaction([&] { return coordinator->saveManagedObject(object); });
}

// Not a test of its own: the process the crash test starts and kills. It
// commits a baseline, then writes into one large nested transaction for as
// long as it lives, with a page cache so small that uncommitted pages keep
// spilling into the write-ahead log.
TEST(CoordinatorCrashSafety, DISABLED_ChildWritesUntilKilled)
{
    const QString path = qEnvironmentVariable(childDatabaseVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the crash test's child process";
    auto coordinator = TestStoreCoordinator::opened(path);
    ASSERT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
    ASSERT_TRUE(coordinator->transaction([&] {
        for (int i = 0; i < baselineRows; ++i) {
            if (!savePublication(coordinator, QStringLiteral("baseline"), i))
                return false;
        }
        return true;
    }));
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("PRAGMA cache_size = 16")));
    coordinator->transaction([&] {
        for (int batch = 0; batch < 20000; ++batch) {
            coordinator->transaction([&] {
                for (int i = 0; i < 100; ++i)
                    savePublication(coordinator, QStringLiteral("half-done"), batch * 100 + i);
                return true;
            });
            // Batch 50 is the 51st, so 5,100 rows have been written by now. The inner transactions
            // have returned, but the outer one is still open, so none of these rows is committed.
            if (batch == 50) {
                std::printf("%s\n", insideMarker);
                // Standard output is a pipe here and therefore buffered. Without the flush the
                // marker could stay in the child and the parent would wait for nothing.
                std::fflush(stdout);
            }
        }
        // Never reached while the parent does its part.
        std::_Exit(3);
        return true;
    });
}

TEST(CoordinatorCrashSafety, KilledInsideANestedTransactionLeavesTheFileIntactAndNoneOfItsWork)
{
    const QString path = databasePath(QStringLiteral("crash.db"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childDatabaseVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=CoordinatorCrashSafety.DISABLED_ChildWritesUntilKilled"),
            QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    const QDeadlineTimer deadline(60000);
    // The output is collected across reads because the marker may arrive in two pieces. The loop
    // also ends when the child exits early or after 60 seconds, and the assertion below then shows
    // what it printed.
    while (!output.contains(insideMarker) && child.state() == QProcess::Running && !deadline.hasExpired()) {
        child.waitForReadyRead(500);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains(insideMarker)) << output.toStdString() << child.readAllStandardError().toStdString();
    // SIGKILL: no destructor, no rollback, no checkpoint.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // The unfinished transaction had reached the disk.
    EXPECT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 256 * 1024);

    auto coordinator = TestStoreCoordinator::opened(path);
    const auto check = coordinator->executeQuery(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check && check->size() == 1);
    EXPECT_EQ(check->first().value(QStringLiteral("integrity_check")).toString(), QStringLiteral("ok"));
    // Exactly the baseline: a lower count would mean lost commits, a higher one that rows of the
    // open transaction had come through.
    EXPECT_EQ(coordinator->countForEntity(QStringLiteral("Publication")), baselineRows);
    EXPECT_EQ(coordinator->countForEntity(
                  QStringLiteral("Publication"), QStringLiteral("title = ?"), {QStringLiteral("half-done")}),
        0);
    // The file goes on working.
    EXPECT_TRUE(coordinator->transaction([&] { return savePublication(coordinator, QStringLiteral("after"), 0); }));
}

} // namespace
