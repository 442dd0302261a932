// Three libraries, each a process of sync_e2e_library with its own home, edit
// and sync in a seeded random order through one real shared folder; now and
// then a sync is killed (SIGKILL) at a random moment and the library goes on
// with its next step. Once the edits stop, every library syncs in turn until a
// whole round brings no new patch; then all three hold the same rows in every
// synchronised table and their databases pass SQLite's integrity check. Ties
// are made on purpose: now and then two libraries give one publication
// different titles stamped with the same moment, which the merge must settle
// alike everywhere.
//
// The same harness runs two libraries through lighttpd's WebDAV, where some
// runs are killed while the server is receiving one of their uploads (a relay
// in front of the server holds the upload and the test kills the library).
// Over a shared folder the edits attach files, written into the folder as
// the library files them: in the end every library's file records name the
// same files, each present with its recorded digest (the same bytes, by
// `cmp`, wherever two libraries see different copies of the folder).
//
// The seed is printed; TOMELY_SYNC_E2E_SEED replays a run, and a failing run
// leaves its libraries and shared folder in TOMELY_SYNC_E2E_KEEP when set.
// TOMELY_SYNC_E2E_NO_KILLS and TOMELY_SYNC_E2E_NO_TIES leave out the killed
// runs and the ties. The edits' identifiers are random, so a seed replays the
// order of the steps, not every row.
#include "tests/sync/WebDAVShareFixture.h"
#include "tests/sync/e2e/HoldingRelay.h"
#include "tests/sync/e2e/PrivateHome.h"
#include "tests/sync/e2e/SyncthingPair.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

struct LibraryRun {
    bool killed = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

class SyncE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sync_e2e_library"));
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        const QString root = zr::test::homePath(QStringLiteral("e2e"));
        remote = QDir(root).filePath(QStringLiteral("remote"));
        ASSERT_TRUE(QDir().mkpath(remote));
        patchesFolder = QDir(remote).filePath(QStringLiteral("Patches"));
        for (const char* name : {"A", "B", "C"}) {
            const QString home = QDir(root).filePath(QString::fromLatin1(name));
            for (const char* folder : {".config", ".data", ".cache", ".state", ".runtime"})
                ASSERT_TRUE(QDir().mkpath(QDir(home).filePath(QString::fromLatin1(folder))));
            QFile::setPermissions(QDir(home).filePath(QStringLiteral(".runtime")),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            homes.append(home);
        }
    }

    // One step of a library; with `killAfter` set, the process is killed
    // once that many milliseconds have passed, unless it ended before.
    // With `killInUpload`, the relay holds the run's first upload and the
    // process is killed once the server has begun to receive it.
    LibraryRun run(int library, const QStringList& arguments, int killAfter = -1, bool killInUpload = false) const
    {
        const QString home = homes.at(library);
        QProcessEnvironment environment = zr::test::privateHomeEnvironment(home);
        environment.insert(extraEnvironment);
        QProcess process;
        process.setProcessEnvironment(environment);
        if (killInUpload && relay)
            relay->arm();
        process.start(program, QStringList{remoteOf(library)} + arguments);
        LibraryRun result;
        if (!process.waitForStarted(30000))
            return result;
        if (killInUpload && relay) {
            const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(120);
            while (!relay->held() && process.state() != QProcess::NotRunning
                && QDateTime::currentDateTimeUtc() < until)
                process.waitForFinished(5);
            relay->disarm();
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(30000);
                result.killed = true;
            }
        } else if (killAfter >= 0 && !process.waitForFinished(killAfter)) {
            process.kill();
            process.waitForFinished(30000);
            result.killed = true;
        } else if (process.state() != QProcess::NotRunning && !process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished(30000);
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        // Every step's log, kept with the library for a failing run's reader.
        QFile log(QDir(home).filePath(QStringLiteral("steps.log")));
        if (log.open(QIODevice::Append)) {
            log.write(QStringLiteral("=== %1 %2%3 exit %4\n")
                          .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), arguments.join(QLatin1Char(' ')),
                              result.killed ? QStringLiteral(" (killed)") : QString())
                          .arg(result.exitCode)
                          .toUtf8());
            log.write(result.errors);
        }
        return result;
    }

    // The lines of the library's error output that say why a step failed.
    static std::string reasonOf(const LibraryRun& run)
    {
        QByteArrayList lines;
        for (const QByteArray& line : run.errors.split('\n'))
            if (!line.contains("Distributed notifications"))
                lines.append(line);
        return lines.mid(std::max<qsizetype>(0, lines.size() - 8)).join('\n').toStdString();
    }

    // The publications of a library, from its dump.
    QStringList publicationsOf(int library) const
    {
        QStringList uuids;
        for (const QByteArray& line : run(library, {QStringLiteral("dump")}).output.split('\n'))
            if (line.startsWith("Publication|")) {
                const qsizetype at = line.lastIndexOf("|uuid=");
                if (at >= 0)
                    uuids.append(QString::fromUtf8(line.mid(at + 6).split('|').first()));
            }
        return uuids;
    }

    QStringList patchNames() const { return QDir(patchesFolder).entryList(QDir::Files, QDir::Name); }

    QString remoteOf(int library) const { return remotes.isEmpty() ? remote : remotes.at(library); }

    // What the scenario varies: how many libraries, whether edits attach
    // files, whether some runs are killed inside an upload.
    struct Scenario {
        int libraries = 3;
        int steps = 36;
        bool attachedFiles = true;
        bool killsInUploads = false;
    };
    void runScenario(const Scenario& scenario);
    void runThroughWebDAV(bool tls);

    QString program;
    QString remote;
    // Per library, when they reach the remote differently.
    QStringList remotes;
    // Where the remote keeps its patches on this disk.
    QString patchesFolder;
    QProcessEnvironment extraEnvironment;
    std::unique_ptr<zr::test::sync::HoldingRelay> relay;
    // When the libraries see different copies of the remote: waits until
    // the copies are alike again, answering whether they became so.
    std::function<bool()> settle;
    QStringList homes;
};

void SyncE2E::runScenario(const Scenario& scenario)
{
    const int count = scenario.libraries;
    bool replayed = false;
    // Seeds take all 32 bits: read as unsigned, or half the printed ones
    // would not replay.
    const quint32 seed = qEnvironmentVariable("TOMELY_SYNC_E2E_SEED").toUInt(&replayed);
    const quint32 chosen = replayed ? seed : QRandomGenerator::global()->generate();
    std::cout << "TOMELY_SYNC_E2E_SEED=" << chosen << std::endl;
    RecordProperty("seed", std::to_string(chosen));
    QRandomGenerator random(chosen);

    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (int library = 0; library < count; ++library) {
        const LibraryRun made = run(library, {QStringLiteral("create"), globalID});
        ASSERT_EQ(made.exitCode, 0) << reasonOf(made);
    }

    int kills = 0;
    int syncs = 0;
    int ties = 0;
    int uploadKills = 0;
    for (int step = 0; step < scenario.steps; ++step) {
        const int library = int(random.bounded(quint32(count)));
        const quint32 action = random.bounded(100);
        SCOPED_TRACE("step " + std::to_string(step) + " of library " + std::to_string(library));
        if (action < 8 && !qEnvironmentVariableIsSet("TOMELY_SYNC_E2E_NO_TIES")) {
            // A tie: the same column of the same row, the same moment, two values.
            const int other = (library + 1 + int(random.bounded(quint32(count - 1)))) % count;
            const QStringList mine = publicationsOf(library);
            const QStringList theirs = publicationsOf(other);
            QStringList shared;
            for (const QString& uuid : mine)
                if (theirs.contains(uuid))
                    shared.append(uuid);
            if (shared.isEmpty())
                continue;
            const QString uuid = shared.at(int(random.bounded(quint32(shared.size()))));
            // Stamped just after both writes and before any later one: a
            // clock that only moves forwards, on two computers at one moment.
            const qint64 moment = QDateTime::currentMSecsSinceEpoch() + 1500;
            for (const int each : {library, other}) {
                const LibraryRun tied = run(each, {QStringLiteral("retitle"), uuid,
                    QStringLiteral("Tied by %1 in tie %2").arg(each).arg(ties), QString::number(double(moment) / 1000.0, 'f', 3)});
                ASSERT_EQ(tied.exitCode, 0) << reasonOf(tied);
            }
            while (QDateTime::currentMSecsSinceEpoch() <= moment + 5)
                QThread::msleep(20);
            ++ties;
        } else if (action < 45) {
            const LibraryRun edited = run(library,
                {QStringLiteral("edit"), QString::number(random.generate()), QString::number(1 + random.bounded(12))});
            ASSERT_EQ(edited.exitCode, 0) << reasonOf(edited);
        } else if (action < 80) {
            const LibraryRun synced = run(library, {QStringLiteral("sync")});
            ++syncs;
            EXPECT_EQ(synced.exitCode, 0) << reasonOf(synced);
        } else if (!qEnvironmentVariableIsSet("TOMELY_SYNC_E2E_NO_KILLS")) {
            // Killed while downloading, merging, uploading or writing its
            // records, at whatever moment the delay falls on; or, every
            // other time through a relay, while the server receives its upload.
            const bool inUpload = scenario.killsInUploads && random.bounded(2) == 0;
            // An edit first, so that the run has a patch to send.
            if (inUpload) {
                const LibraryRun edited = run(library,
                    {QStringLiteral("edit"), QString::number(random.generate()), QString::number(1 + random.bounded(3))});
                ASSERT_EQ(edited.exitCode, 0) << reasonOf(edited);
            }
            const LibraryRun cut = run(library, {QStringLiteral("sync")}, int(5 + random.bounded(400)), inUpload);
            kills += cut.killed ? 1 : 0;
            uploadKills += cut.killed && inUpload ? 1 : 0;
        }
    }

    // At least one run killed inside an upload, whatever the draw gave.
    if (scenario.killsInUploads && relay && !qEnvironmentVariableIsSet("TOMELY_SYNC_E2E_NO_KILLS"))
        for (int attempt = 0; attempt < 2 * count && relay->heldCount() == 0; ++attempt) {
            const int library = attempt % count;
            const LibraryRun edited
                = run(library, {QStringLiteral("edit"), QString::number(random.generate()), QStringLiteral("3")});
            ASSERT_EQ(edited.exitCode, 0) << reasonOf(edited);
            const LibraryRun cut = run(library, {QStringLiteral("sync")}, -1, true);
            kills += cut.killed ? 1 : 0;
            uploadKills += cut.killed ? 1 : 0;
        }

    // Files attached last, so that some stay whatever the steps deleted.
    if (scenario.attachedFiles)
        for (int library = 0; library < count; ++library) {
            const LibraryRun attached
                = run(library, {QStringLiteral("attach"), QString::number(random.generate()), QStringLiteral("2")});
            ASSERT_EQ(attached.exitCode, 0) << reasonOf(attached);
        }

    // No more edits: rounds of syncs until two whole rounds of good syncs in
    // a row leave the remote's patches as they were. Names, not a count: a
    // run may send one patch and clear an old one away. Two rounds, because
    // what a merge itself changes here (an author no publication names any
    // more is removed) is recorded after that run's upload and goes with the
    // library's next run.
    int quietRounds = 0;
    int rounds = 0;
    const auto settled = [this] { return !settle || settle(); };
    while (quietRounds < 2 && rounds < 10) {
        ASSERT_TRUE(settled()) << "the copies of the remote did not come into step";
        const QStringList before = patchNames();
        bool roundFailed = false;
        for (int library = 0; library < count; ++library) {
            const LibraryRun synced = run(library, {QStringLiteral("sync")});
            roundFailed = roundFailed || synced.exitCode != 0;
            EXPECT_EQ(synced.exitCode, 0) << "final round " << rounds << " of library " << library << ": "
                                          << reasonOf(synced);
        }
        ASSERT_TRUE(settled()) << "the copies of the remote did not come into step";
        quietRounds = !roundFailed && before == patchNames() ? quietRounds + 1 : 0;
        ++rounds;
    }
    EXPECT_LT(rounds, 10) << "the libraries kept sending patches";

    QList<QByteArray> dumps;
    QList<QByteArray> fileLists;
    for (int library = 0; library < count; ++library) {
        const LibraryRun dumped = run(library, {QStringLiteral("dump")});
        ASSERT_EQ(dumped.exitCode, 0) << reasonOf(dumped);
        dumps.append(dumped.output);
        const LibraryRun checked = run(library, {QStringLiteral("check")});
        EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
        const LibraryRun files = run(library, {QStringLiteral("files")});
        ASSERT_EQ(files.exitCode, 0) << reasonOf(files);
        fileLists.append(files.output);
    }
    // Some rows at least: a run whose edits all failed proves nothing.
    EXPECT_GT(dumps.first().count('\n'), 5);
    for (int library = 1; library < count; ++library) {
        if (dumps.at(library) == dumps.first())
            continue;
        const QByteArrayList first = dumps.first().split('\n');
        const QByteArrayList other = dumps.at(library).split('\n');
        QByteArrayList onlyFirst;
        QByteArrayList onlyOther;
        for (const QByteArray& line : first)
            if (!other.contains(line))
                onlyFirst.append(line);
        for (const QByteArray& line : other)
            if (!first.contains(line))
                onlyOther.append(line);
        // What each library's change log says of the first rows that differ.
        QString histories;
        for (const QByteArray& line : onlyFirst.mid(0, 3) + onlyOther.mid(0, 3)) {
            const qsizetype at = line.lastIndexOf("|uuid=");
            const QString uuid = at < 0 ? QString() : QString::fromUtf8(line.mid(at + 6).split('|').first());
            if (uuid.isEmpty())
                continue;
            histories += QStringLiteral("history of %1:\n").arg(uuid);
            for (int each = 0; each < count; ++each)
                histories += QStringLiteral("  library %1:\n%2").arg(each).arg(
                    QString::fromUtf8(run(each, {QStringLiteral("history"), uuid}).output));
        }
        ADD_FAILURE() << "library " << library << " differs from library 0 (seed " << chosen << ")\nonly in 0:\n"
                      << onlyFirst.mid(0, 10).join('\n').toStdString() << "\nonly in " << library << ":\n"
                      << onlyOther.mid(0, 10).join('\n').toStdString() << "\n"
                      << histories.toStdString();
    }

    // The attached files: the same records everywhere, each file present with
    // the bytes its record's digest names, and alike between two copies.
    int attached = 0;
    for (int library = 0; library < count; ++library) {
        EXPECT_EQ(fileLists.at(library).toStdString(), fileLists.first().toStdString())
            << "the file records of library " << library << " differ from library 0's (seed " << chosen << ")";
        for (const QByteArray& line : fileLists.at(library).split('\n')) {
            const QByteArrayList fields = line.split(' ');
            if (fields.size() != 3)
                continue;
            attached += library == 0 ? 1 : 0;
            EXPECT_EQ(fields.at(2).toStdString(), fields.at(1).toStdString())
                << "library " << library << " holds " << fields.at(0).toStdString() << " "
                << (fields.at(2) == "missing" ? "nowhere" : "with other bytes than its record says");
            if (library == 0 || remoteOf(library) == remoteOf(0) || fields.at(2) == "missing")
                continue;
            QProcess compare;
            compare.start(QStringLiteral("cmp"), {QDir(remoteOf(0)).filePath(QString::fromUtf8(fields.at(0))),
                                                     QDir(remoteOf(library)).filePath(QString::fromUtf8(fields.at(0)))});
            ASSERT_TRUE(compare.waitForFinished(60000));
            EXPECT_EQ(compare.exitCode(), 0) << compare.readAllStandardOutput().toStdString();
        }
    }
    if (scenario.attachedFiles)
        EXPECT_GT(attached, 0) << "no edit attached a file that stayed";

    if (scenario.killsInUploads && !qEnvironmentVariableIsSet("TOMELY_SYNC_E2E_NO_KILLS"))
        EXPECT_GT(relay->heldCount(), 0) << "no run was killed inside an upload";

    if (HasFailure() && !qEnvironmentVariableIsEmpty("TOMELY_SYNC_E2E_KEEP")) {
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), zr::test::homePath(QStringLiteral("e2e")),
                                             qEnvironmentVariable("TOMELY_SYNC_E2E_KEEP")});
        copy.waitForFinished(60000);
    }
    std::cout << "syncs " << syncs << ", killed " << kills << " (in an upload " << uploadKills << "), ties " << ties
              << ", attached files " << attached << ", final rounds " << rounds << std::endl;
}

TEST_F(SyncE2E, ThreeLibrariesEditingAndSyncingWithKilledRunsEndAlike)
{
    runScenario({});
}

// Two libraries through lighttpd's WebDAV behind Basic authentication; the
// relay in front of it lets some runs die while the server receives an
// upload. The share carries the patches only, so no files are attached.
// Over plain HTTP the relay spots the PUT itself; over TLS (the server's
// certificate pinned by both libraries) it spots the upload's burst.
void SyncE2E::runThroughWebDAV(bool tls)
{
    if (!(tls ? zr::test::sync::WebDAVShare::tlsAvailable() : zr::test::sync::WebDAVShare::available()))
        GTEST_SKIP() << "lighttpd, its TLS module or openssl is not installed";
    zr::test::sync::WebDAVShare share;
    const QString root = zr::test::homePath(QStringLiteral("e2e"));
    const QString work = QDir(root).filePath(QStringLiteral("dav-server"));
    ASSERT_TRUE(share.start(QDir(root).filePath(QStringLiteral("dav")), work, {tls, QStringLiteral("e2e"), QStringLiteral("secret e2e")}));
    relay = std::make_unique<zr::test::sync::HoldingRelay>(share.port(),
        tls ? zr::test::sync::HoldingRelay::Spotting::LargeBurst : zr::test::sync::HoldingRelay::Spotting::PutRequest);
    ASSERT_TRUE(relay->start());
    const QString address = QStringLiteral("%1://127.0.0.1:%2/").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(relay->port());
    remotes = {address, address};
    patchesFolder = QDir(share.folder()).filePath(QStringLiteral("Patches"));
    extraEnvironment.insert(QStringLiteral("TOMELY_SYNC_E2E_DAV_USER"), QStringLiteral("e2e"));
    extraEnvironment.insert(QStringLiteral("TOMELY_SYNC_E2E_DAV_PASSWORD"), QStringLiteral("secret e2e"));
    if (tls)
        extraEnvironment.insert(QStringLiteral("TOMELY_SYNC_E2E_DAV_CERTIFICATE"), QDir(work).filePath(QStringLiteral("server.pem")));
    runScenario({2, 30, false, true});
    relay.reset();
}

TEST_F(SyncE2E, TwoLibrariesThroughAWebDAVServerWithRunsKilledInUploadsEndAlike)
{
    runThroughWebDAV(false);
}

TEST_F(SyncE2E, TwoLibrariesThroughAWebDAVServerOverTLSWithRunsKilledInUploadsEndAlike)
{
    runThroughWebDAV(true);
}

// Two copies of the shared folder kept in step by two Syncthing instances:
// libraries A and C write into one, B into the other, so patches and files
// reach B late and in no set order, as from a cloud-drive client. The final
// rounds wait for the copies to come into step before and after each round,
// and the attached files are compared between the copies with cmp.
TEST_F(SyncE2E, ThreeLibrariesOnTwoCopiesKeptInStepBySyncthingEndAlike)
{
    if (!zr::test::sync::SyncthingPair::available())
        GTEST_SKIP() << "syncthing is not installed";
    zr::test::sync::SyncthingPair syncthing;
    const QString why = syncthing.start(zr::test::homePath(QStringLiteral("e2e/syncthing")));
    if (!why.isEmpty())
        GTEST_SKIP() << "Syncthing does not run here: " << why.toStdString();
    remotes = {syncthing.copy(0), syncthing.copy(1), syncthing.copy(0)};
    patchesFolder = QDir(syncthing.copy(0)).filePath(QStringLiteral("Patches"));
    settle = [&syncthing] { return syncthing.inStep(90); };
    runScenario({3, 30, true, false});
}

} // namespace
