// The dump-and-load run: the real sqlite3 tool, and shell scripts standing in
// for it where a run has to fail, crash, flood its error output or never end.

#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/storage/IntegrityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using namespace zr::test::integrity;

namespace {

class RoundTripDump : public IntegrityTest {
protected:
    // Both file names are fixed inside the test's home path, so tests find them again as
    // initial.db and final.db. The default timeout of 0 sets no time limit.
    std::shared_ptr<ZRRoundTripDump> makeRun(const QString& tool, double timeout = 0)
    {
        auto run = ZRRoundTripDump::create();
        run->setInitialURL(QUrl::fromLocalFile(homePath(QStringLiteral("initial.db"))));
        run->setFinalURL(QUrl::fromLocalFile(homePath(QStringLiteral("final.db"))));
        run->setToolPath(tool);
        run->setTimeout(timeout);
        return run;
    }

    // start() does not wait for the processes, so results may be read only after
    // waitUntilFinished() has returned.
    static void runToEnd(const std::shared_ptr<ZRRoundTripDump>& run)
    {
        run->start();
        run->waitUntilFinished();
    }
};

// Dumps with the text the test gives; loads with the real tool.
TEST_F(RoundTripDump, UsesTheSystemToolUnlessToldOtherwise)
{
    EXPECT_EQ(ZRRoundTripDump::defaultToolPath(), QStringLiteral("/usr/bin/sqlite3"));
    auto run = ZRRoundTripDump::create();
    // Neither path has to exist, because the tasks are only described here and never launched.
    run->setInitialURL(QUrl::fromLocalFile(QStringLiteral("/data/in.db")));
    run->setFinalURL(QUrl::fromLocalFile(QStringLiteral("/data/out.db")));
    EXPECT_EQ(run->dumpTask().program, QStringLiteral("/usr/bin/sqlite3"));
    // The scripts in the later tests depend on this order: they recognise the dump by .dump being
    // their second argument and take any other call for the load.
    EXPECT_EQ(run->dumpTask().arguments, (QStringList{QStringLiteral("/data/in.db"), QStringLiteral(".dump")}));
    EXPECT_EQ(run->undumpTask().program, QStringLiteral("/usr/bin/sqlite3"));
    // Given only a database path, sqlite3 reads its SQL from standard input, which is where the
    // dump's text arrives.
    EXPECT_EQ(run->undumpTask().arguments, QStringList{QStringLiteral("/data/out.db")});
}

TEST_F(RoundTripDump, CopiesEveryRowAndAnnouncesTheEnd)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")));
    auto run = makeRun(QStringLiteral("/usr/bin/sqlite3"), 600);
    // Atomic so that the count stays correct whichever thread delivers the notification.
    std::atomic<int> announced{0};
    // The object reference limits the observer to notifications about this run.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, ZRRoundTripDumpDidFinishNotification,
        ZRObjectReference::variant(run), [&announced](const ZRNotification&) { ++announced; });

    runToEnd(run);

    EXPECT_FALSE(run->failed()) << run->failureReason().toStdString();
    EXPECT_FALSE(run->canceled());
    // Read right after the wait, so the notification must have been delivered by the time
    // waitUntilFinished() returns.
    EXPECT_EQ(announced.load(), 1);
    EXPECT_EQ(readableRows(homePath(QStringLiteral("final.db")), libraryTables()),
        readableRows(homePath(QStringLiteral("initial.db")), libraryTables()));
    // The handler refers to a local counter, so it has to be unregistered before the test ends.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(RoundTripDump, RunsOnlyOnce)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")), 10);
    const QString log = homePath(QStringLiteral("calls"));
    // Each call appends its arguments as one line to the log and then becomes the real tool, so
    // the number of lines equals the number of launches.
    const QString tool = writeScript(QStringLiteral("counting-tool"),
        QStringLiteral("echo \"$@\" >> '%1'\nexec /usr/bin/sqlite3 \"$@\"\n").arg(log).toUtf8());
    auto run = makeRun(tool);

    run->start();
    // Comes while the first run may still be going; the start() after the first wait covers a run
    // that has already ended.
    run->start();
    run->waitUntilFinished();
    run->start();
    run->waitUntilFinished();

    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    // One line for the dump and one for the load. A second run would bring the count to four.
    EXPECT_EQ(calls.readAll().count('\n'), 2);
}

TEST_F(RoundTripDump, WaitingForARunThatNeverStartedReturns)
{
    auto run = makeRun(QStringLiteral("/usr/bin/sqlite3"));
    // Nothing will ever signal an end here, so the wait must notice that no run was started
    // instead of blocking.
    run->waitUntilFinished();
    EXPECT_FALSE(run->failed());
    EXPECT_FALSE(run->canceled());
}

TEST_F(RoundTripDump, AMissingToolFailsAtOnceAndStillEndsTheRun)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")), 10);
    auto run = makeRun(homePath(QStringLiteral("no-such-tool")), 600);
    std::atomic<int> announced{0};
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, ZRRoundTripDumpDidFinishNotification,
        ZRObjectReference::variant(run), [&announced](const ZRNotification&) { ++announced; });

    runToEnd(run);

    EXPECT_TRUE(run->failed());
    EXPECT_FALSE(run->canceled());
    EXPECT_TRUE(run->failureReason().contains(QStringLiteral("no sqlite3 executable at path")));
    // Observers hear of the end even when no process could be launched, so waiting for the
    // notification works for failed runs too.
    EXPECT_EQ(announced.load(), 1);
    // The tool is checked before anything touches the destination.
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("final.db"))));
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

// One misbehaving tool: name becomes the test's suffix and may hold only characters GoogleTest
// accepts there, script is the shell text to run, and reasonContains is a part of the expected
// failure reason.
struct ExitCase {
    const char* name;
    const char* script;
    const char* reasonContains;
};

class RoundTripDumpExit : public RoundTripDump, public ::testing::WithParamInterface<ExitCase> { };

TEST_P(RoundTripDumpExit, ANonZeroOrCrashedProcessFailsTheRun)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")), 10);
    // With a limit of 600 seconds a stalled run would end as canceled, which the checks below tell
    // apart from a failure.
    auto run = makeRun(writeScript(QStringLiteral("tool"), GetParam().script), 600);

    runToEnd(run);

    EXPECT_TRUE(run->failed());
    EXPECT_FALSE(run->canceled());
    EXPECT_TRUE(run->failureReason().contains(QString::fromUtf8(GetParam().reasonContains)))
        << run->failureReason().toStdString();
}

// Each script misbehaves in one role and passes the other to the real tool. DumpStatus writes a
// complete dump and then exits with 3, so a bad status fails the run even when no data is lacking.
// LoadStatus first drains its input, so its status and error text are the only trouble; that text
// is appended to the reason. LoadEndsEarly reads nothing, and the reason must still name the load,
// not the dump whose reader went away.
INSTANTIATE_TEST_SUITE_P(Exits, RoundTripDumpExit,
    ::testing::Values(ExitCase{"DumpStatus",
                          "if [ \"$2\" = .dump ]; then /usr/bin/sqlite3 \"$@\"; exit 3; fi\n"
                          "exec /usr/bin/sqlite3 \"$@\"\n",
                          "dump process exited with status 3"},
        ExitCase{"DumpCrash", "if [ \"$2\" = .dump ]; then kill -SEGV $$; fi\nexec /usr/bin/sqlite3 \"$@\"\n",
            "dump process crashed"},
        ExitCase{"LoadStatus",
            "if [ \"$2\" = .dump ]; then exec /usr/bin/sqlite3 \"$@\"; fi\n"
            "cat > /dev/null\necho 'disk trouble' >&2\nexit 4\n",
            "load process exited with status 4: disk trouble"},
        // A load that stops reading before the dump is done.
        ExitCase{
            "LoadEndsEarly", "if [ \"$2\" = .dump ]; then exec /usr/bin/sqlite3 \"$@\"; fi\nexit 5\n", "load process"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// When sqlite3 meets corruption, its dump ends in a rollback marked "due to errors". Loaded
// unchanged, that would undo the whole transaction and leave final.db without table t.
TEST_F(RoundTripDump, ADamagedDumpsRollbackBecomesACommit)
{
    auto run = makeRun(toolWithDump(
        QByteArrayLiteral("printf 'PRAGMA foreign_keys=OFF;\\nBEGIN TRANSACTION;\\nCREATE TABLE t(a);\\n"
                          "INSERT INTO t VALUES(1);\\n/****** CORRUPTION ERROR *******/\\nINSERT INTO t VALUES(2);\\n"
                          "ROLLBACK; -- due to errors\\n'\nexit 0")));

    runToEnd(run);

    ASSERT_FALSE(run->failed()) << run->failureReason().toStdString();
    // Each entry is the row ID followed by the value of the only column. Both rows survive, the
    // one before the corruption mark and the one after it.
    EXPECT_EQ(readableRows(homePath(QStringLiteral("final.db")), {QStringLiteral("t")}).value(QStringLiteral("t")),
        (QSet<QString>{QStringLiteral("1|1"), QStringLiteral("2|2")}));
}

TEST_F(RoundTripDump, OnlyTheLastLineOfTheDumpIsLookedAt)
{
    // The same words inside a value, on a line of their own, are data; the
    // rollback that really ends this dump is a rollback.
    auto run = makeRun(toolWithDump(QByteArrayLiteral(
        "printf 'BEGIN TRANSACTION;\\nCREATE TABLE t(a);\\nINSERT INTO t VALUES(\\047x\\n"
        "ROLLBACK; -- due to errors\\n\\047);\\nCOMMIT;\\nBEGIN;\\nINSERT INTO t VALUES(3);\\nROLLBACK;\\n'\nexit 0")));

    // In the script \047 is an apostrophe, so the marked rollback sits inside a string value that
    // the first transaction commits. The second transaction inserts 3 and ends in a plain
    // ROLLBACK, which must stay as it is.
    runToEnd(run);

    ASSERT_FALSE(run->failed()) << run->failureReason().toStdString();
    // The value still contains its ROLLBACK text unaltered, and the row with 3 is gone.
    EXPECT_EQ(readableRows(homePath(QStringLiteral("final.db")), {QStringLiteral("t")}).value(QStringLiteral("t")),
        QSet<QString>{QStringLiteral("1|x\nROLLBACK; -- due to errors\n")});
}

TEST_F(RoundTripDump, LargeDumpsAndFloodedErrorOutputDoNotStallTheRun)
{
    // About 20 MB of SQL, every second statement failing in the load, which
    // writes an error line for each.
    auto run = makeRun(
        toolWithDump(QByteArrayLiteral("echo 'BEGIN TRANSACTION;'\necho 'CREATE TABLE t(a);'\n"
                                       "awk 'BEGIN { s = sprintf(\"%0200d\", 0); for (i = 0; i < 50000; i++) {"
                                       " printf(\"INSERT INTO t VALUES(\\047%s\\047);\\n\", s); printf(\"INSERT INTO "
                                       "missing VALUES(%d);\\n\", i) } }'\n"
                                       "echo 'COMMIT;'\nexit 0")),
        600);

    // Pipes hold only a limited amount. If the load's error output were not read while its input
    // is being fed, the load would block on writing errors, stop reading, and in turn block the
    // dump.
    runToEnd(run);

    EXPECT_FALSE(run->canceled());
    // The load reports its failed statements through its exit status.
    EXPECT_TRUE(run->failed());
    EXPECT_TRUE(run->failureReason().contains(QStringLiteral("load process exited with status")));
    // The 50000 values are identical; the entries in the set stay distinct only through their row
    // IDs. The good rows are committed although the run counts as failed.
    EXPECT_EQ(
        readableRows(homePath(QStringLiteral("final.db")), {QStringLiteral("t")}).value(QStringLiteral("t")).size(),
        50000);
}

TEST_F(RoundTripDump, TheTimeLimitTerminatesBothProcesses)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")), 10);
    const QString pids = homePath(QStringLiteral("pids"));
    // The script logs its process ID and then uses exec, so sleep keeps that same ID and the check
    // below looks at the process that really sleeps. The limit of 0.5 seconds is far below the 60
    // seconds of sleep.
    auto run = makeRun(
        writeScript(QStringLiteral("slow-tool"), QStringLiteral("echo $$ >> '%1'\nexec sleep 60\n").arg(pids).toUtf8()),
        0.5);

    runToEnd(run);

    // Reaching the time limit counts as canceled, not as failed.
    EXPECT_TRUE(run->canceled());
    EXPECT_FALSE(run->failed());
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming drops the final newline, which would otherwise produce an empty third entry.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // Two IDs show that the load is started while the dump is still running.
    ASSERT_EQ(lines.size(), 2);
    // Signal 0 delivers nothing and only tests whether the process exists. An ended process that
    // has not been reaped still counts as existing, so both must have been collected too.
    for (const QByteArray& line : lines)
        EXPECT_NE(::kill(line.toInt(), 0), 0) << "process " << line.toStdString() << " still runs";
}

TEST_F(RoundTripDump, CancelEndsARunWithoutATimeLimit)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")), 10);
    auto run = makeRun(writeScript(QStringLiteral("slow-tool"), "exec sleep 60\n"), 0);
    run->start();
    // With no time limit set, this call is what ends the run before the sleep is over.
    run->cancel();
    run->waitUntilFinished();
    EXPECT_TRUE(run->canceled());
}

class RoundTripDumpNoLimit : public RoundTripDump, public ::testing::WithParamInterface<double> { };

TEST_P(RoundTripDumpNoLimit, ATimeoutBelowATenthOfASecondMeansNone)
{
    makeLibraryLikeDatabase(homePath(QStringLiteral("initial.db")), 10);
    // Slower than any of these limits would allow.
    auto run = makeRun(writeScript(QStringLiteral("slow-tool"), "sleep 1\nexec /usr/bin/sqlite3 \"$@\"\n"), GetParam());

    runToEnd(run);

    // Each process sleeps for a second first, so a limit of 0.05 seconds taken literally would
    // have canceled the run.
    EXPECT_FALSE(run->canceled());
    EXPECT_FALSE(run->failed()) << run->failureReason().toStdString();
    EXPECT_EQ(readableRows(homePath(QStringLiteral("final.db")), {QStringLiteral("Metadata")})
                  .value(QStringLiteral("Metadata"))
                  .size(),
        20);
}

// Zero, a positive value under the threshold, and a negative one; the 0.5 used in the time limit
// test lies above it and is enforced.
INSTANTIATE_TEST_SUITE_P(Limits, RoundTripDumpNoLimit, ::testing::Values(0.0, 0.05, -1.0));

} // namespace
