// A peer sync of 10,000 changed rows between two processes on 127.0.0.1 over
// TLS, against the same change set through a shared folder, in one run.
//
// Each iteration makes two fresh libraries of one global id. For the peers,
// two sync_e2e_peer processes pair (the host's approval scripted) and sync
// once while empty; then one library gains 10,000 publications and the timed
// part is its sync with the other: its own run, the other's pull from it over
// TLS and its final run. For the shared folder, the first library's run
// through the folder and the second's, each a process of sync_e2e_library.
// Both end with the second library holding all 10,000 rows, which is checked.
// The shared-folder side starts a process per run (the peers are running
// already), which its time includes.
#include "tests/sync/e2e/PrivateHome.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// TOMELY_BENCH_PEER_ROWS gives another count, to look into a failing run.
const int changedRows = qEnvironmentVariableIntValue("TOMELY_BENCH_PEER_ROWS") > 0
    ? qEnvironmentVariableIntValue("TOMELY_BENCH_PEER_ROWS")
    : 10000;

// Falls back to the tests folder beside this executable's own: a bench in /build/bench looks in
// /build/bench/../tests. The path comes from QCoreApplication, so an application object must exist
// before the first call.
QString programsFolder()
{
    const QString given = qEnvironmentVariable("TOMELY_BENCH_TEST_PROGRAMS");
    return given.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tests")) : given;
}

QString program(const char* name)
{
    return QDir(programsFolder()).filePath(QString::fromLatin1(name));
}

QProcessEnvironment environmentFor(const QString& home)
{
    return zr::test::privateHomeEnvironment(home);
}

// The 10,000 new publications, in one statement (the change log's triggers
// log each row).
QString insertRows()
{
    // The recursive query counts i from 1 to the row count. The first group of the uuid is i in
    // hex, so no two rows share one: row 255 starts with 000000FF and gets the title "Bench title
    // 255" and the year 1950 + 255 % 75 = 1980. The text must stay free of line breaks, because
    // Peer::ask sends a command as one line.
    return QStringLiteral("INSERT INTO Publication (uuid, title, publication_date, type, subtype) "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "SELECT printf('%08X-0000-4000-8000-%012X', i, i), 'Bench title ' || i, "
                          "CAST(1950 + i % 75 AS TEXT), 400, 400 FROM n")
        .arg(changedRows);
}

// Reads the database file from outside, through the sqlite3 command-line program. Without usable
// output the text converts to 0, which can't equal changedRows (at least 1), so the caller's check
// fails.
int publicationCount(const QString& database)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), database, QStringLiteral("SELECT count(*) FROM Publication")});
    sqlite.waitForFinished(60000);
    return sqlite.readAllStandardOutput().trimmed().toInt();
}

// One running sync_e2e_peer process, driven by text lines: commands go to its standard input and
// answers come back on its standard output. The constructor blocks until the process reports its
// port and database path; port stays 0 if it doesn't.
class Peer {
public:
    Peer(const QString& home, const QString& id, const QString& globalID)
    {
        QProcessEnvironment environment = environmentFor(home);
        // A random port from 17400 to 37399, so that two peers on one machine seldom ask for the
        // same one: data1 = 123456789 gives 17400 + 16789 = 34189. The port used later is the one
        // in the ready line, not this one.
        environment.insert(QStringLiteral("TOMELY_PEER_E2E_PORT"), QString::number(17400 + (QUuid::createUuid().data1 % 20000)));
        process.setProcessEnvironment(environment);
        // Standard error goes to a file so that it can't mix with the answers, and so that it
        // stays with the home folder when a failed run is kept.
        process.setStandardErrorFile(QDir(home).filePath(QStringLiteral("stderr.log")));
        process.start(program("sync_e2e_peer"), {id, globalID});
        const QString ready = expect(QStringLiteral("ready "));
        port = ready.section(QLatin1Char(' '), 1, 1).toInt();
        // Takes everything from the third field on, because the path may itself contain spaces.
        database = ready.section(QLatin1Char(' '), 2);
    }
    ~Peer()
    {
        // Closing the channel gives the process the end of its input. One that still runs after 20
        // seconds is killed, so no peer outlives its object.
        process.closeWriteChannel();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Returns the oldest unclaimed line with this prefix and removes it; other lines stay in the
    // list for later calls. So a "linked B 1" that arrives while the caller waits for "code "
    // isn't lost. The result is empty after the timeout or once the process has ended.
    QString expect(const QString& prefix, int seconds = 300)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (qsizetype at = 0; at < lines.size(); ++at)
                if (lines.at(at).startsWith(prefix))
                    return lines.takeAt(at);
            // Tested after the search, so a line that was already read is still found when the
            // process has ended.
            if (timer.elapsed() > seconds * 1000 || process.state() == QProcess::NotRunning)
                return {};
            // Returns as soon as output arrives, so the 100 ms only limit how late a timeout is
            // noticed and don't round up the timed sync.
            process.waitForReadyRead(100);
            while (process.canReadLine())
                lines.append(QString::fromUtf8(process.readLine()).trimmed());
        }
    }
    // The answer is recognised by its prefix alone: an unclaimed older line with the same prefix
    // would be returned in place of the new one.
    QString ask(const QString& command, const QString& prefix, int seconds = 300)
    {
        process.write(command.toUtf8() + '\n');
        process.waitForBytesWritten(5000);
        return expect(prefix, seconds);
    }

    QProcess process;
    QStringList lines;
    int port = 0;
    QString database;
};

void BM_PeerSyncOverTLS(benchmark::State& state)
{
    for (auto _ : state) {
        // Declared before the peers, so it is destroyed after them: both processes have stopped by
        // the time the folder is removed.
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/peer-sync-XXXXXX"));
        const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        Peer a(root.filePath(QStringLiteral("A")), QStringLiteral("A"), globalID);
        Peer b(root.filePath(QStringLiteral("B")), QStringLiteral("B"), globalID);
        if (a.port == 0 || b.port == 0)
            return state.SkipWithError("a peer did not start");
        a.ask(QStringLiteral("meet B %1").arg(b.port), QStringLiteral("met "));
        // Waits until B knows A at its current port. The spaces around the port keep 17400 from
        // matching 174001. Running out of attempts isn't reported here.
        for (int attempt = 0; attempt < 100; ++attempt)
            if (b.ask(QStringLiteral("state A"), QStringLiteral("state A")).contains(QStringLiteral(" port=%1 ").arg(a.port)))
                break;
            else
                QThread::msleep(50);
        // The approval is scripted before A asks to link, so it is in place when the request
        // arrives.
        b.ask(QStringLiteral("host approve"), QStringLiteral("host "));
        a.ask(QStringLiteral("link B"), QStringLiteral("code "));
        // The link command is answered twice: first with the code, later with the outcome, which
        // is awaited here.
        if (!a.expect(QStringLiteral("linked B ")).startsWith(QStringLiteral("linked B 1")))
            return state.SkipWithError("no pairing");
        // A's report of the link says nothing about B's side, so B is polled as well before the
        // first sync.
        for (int attempt = 0; attempt < 100; ++attempt)
            if (b.ask(QStringLiteral("state A"), QStringLiteral("state A")).contains(QStringLiteral(" link=3 ")))
                break;
            else
                QThread::msleep(50);
        // This sync of two empty libraries keeps first-time work out of the timed one. The whole
        // line must match, so an empty answer after a timeout counts as a failure too.
        if (const QString first = a.ask(QStringLiteral("sync B"), QStringLiteral("synced B")); first != QStringLiteral("synced B 0 -")) {
            root.setAutoRemove(false);
            std::fprintf(stderr, "kept %s\n", qPrintable(root.path()));
            return state.SkipWithError(qPrintable(QStringLiteral("the first sync failed: ") + first));
        }
        if (a.ask(QStringLiteral("sql ") + insertRows(), QStringLiteral("sql ")) != QStringLiteral("sql 0"))
            return state.SkipWithError("the rows were not made");

        QElapsedTimer timer;
        timer.start();
        const QString synced = a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"));
        // The clock stops before the rows are counted, so the check costs the result nothing.
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (synced != QStringLiteral("synced B 0 -"))
            return state.SkipWithError(qPrintable(QStringLiteral("the sync failed: ") + synced));
        if (const int count = publicationCount(b.database); count != changedRows) {
            // Kept for a look at the two computers' logs.
            root.setAutoRemove(false);
            std::fprintf(stderr, "kept %s\n", qPrintable(root.path()));
            return state.SkipWithError(qPrintable(QStringLiteral("the other library holds %1 rows, %2 in the first")
                    .arg(count)
                    .arg(publicationCount(a.database))));
        }
        state.SetIterationTime(seconds);
    }
}

// Runs one command of the library program to its end and returns its exit code, or -1 if it
// crashed.
int runLibrary(const QString& home, const QString& remote, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    // Several runs share one home, and without Append each would wipe the log of the run before
    // it.
    process.setStandardErrorFile(QDir(home).filePath(QStringLiteral("stderr.log")), QIODevice::Append);
    process.start(program("sync_e2e_library"), QStringList{remote} + arguments);
    process.waitForFinished(300000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void BM_SharedFolderSync(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/folder-sync-XXXXXX"));
        const QString remote = root.filePath(QStringLiteral("remote"));
        QDir().mkpath(remote);
        const QString a = root.filePath(QStringLiteral("A"));
        const QString b = root.filePath(QStringLiteral("B"));
        const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Both libraries are created and synced once before the clock starts, so the timed runs
        // carry only the new rows.
        for (const QString& home : {a, b})
            if (runLibrary(home, remote, {QStringLiteral("create"), globalID}) != 0
                || runLibrary(home, remote, {QStringLiteral("sync")}) != 0)
                return state.SkipWithError("a library was not made");
        if (runLibrary(a, remote, {QStringLiteral("sql"), insertRows()}) != 0)
            return state.SkipWithError("the rows were not made");

        QElapsedTimer timer;
        timer.start();
        // The order matters: A's run must have finished before B's can find the rows in the
        // folder. If A's fails, B's isn't started.
        const bool synced = runLibrary(a, remote, {QStringLiteral("sync")}) == 0 && runLibrary(b, remote, {QStringLiteral("sync")}) == 0;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!synced)
            return state.SkipWithError("a sync failed");
        if (publicationCount(QDir(b).filePath(QStringLiteral("Library.tomely3/Database.tomelydb"))) != changedRows)
            return state.SkipWithError("the other library lacks rows");
        // With UseManualTime this is the only time that counts; the setup above it is left out.
        state.SetIterationTime(seconds);
    }
}

// The iteration count is part of the reported name, so a change here must be repeated in the names
// main looks up.
BENCHMARK(BM_PeerSyncOverTLS)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SharedFolderSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Checks both programs up front, so a missing one is named by its path before any benchmark runs.
bool programsPresent()
{
    for (const char* name : {"sync_e2e_peer", "sync_e2e_library"})
        if (!QFileInfo(program(name)).isExecutable()) {
            std::fprintf(stderr, "%s is not built (build it in this build folder, or set TOMELY_BENCH_TEST_PROGRAMS)\n",
                qPrintable(program(name)));
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, programsPresent, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_PeerSyncOverTLS/iterations:3/manual_time", "BM_SharedFolderSync/iterations:3/manual_time",
            " (goal: at most 2)");
    });
}
