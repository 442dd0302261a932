// What the engine writes and reads, checked against other programs: Info-ZIP's
// unzip, zipinfo and zip, SQLite's own shell, Python's zipfile and ls.
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerMac.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zr::test::engine;

// The default exitCode of -1 stands for a run that gave no exit code of its own, so a caller
// comparing with 0 fails on it. The output holds standard output only.
struct EngineToolRun {
    int exitCode = -1;
    QByteArray output;
};

// Blocks until the tool ends or five minutes (300000 ms) have passed. A program that can't start
// and one that runs too long both come back as the default result: exit code -1 and no output.
EngineToolRun runEngineTool(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The callers decode the output as UTF-8 and compare it word for word, so the locale must not
    // depend on the machine. The rest of the environment, PATH included, is kept.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(300000))
        return {};
    // Qt's exit code has no meaning after a crash, so a crashed tool is reported as -1 and can't
    // pass for a success.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

// One absent tool is enough for false, since the tests of this suite share the helpers and mix the
// tools.
bool haveEngineTools()
{
    for (const char* tool : {"unzip", "zipinfo", "zip", "sqlite3", "python3", "ls"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// The names ls lists, in code-point order (ls sorts by the locale's collation).
QStringList lsOf(const QString& folder)
{
    // Names starting with a dot are left out, as ls runs without -a. A folder that can't be listed
    // gives the same empty list as an empty one.
    QStringList names = QString::fromUtf8(runEngineTool(QStringLiteral("ls"), {QStringLiteral("-1"), folder}).output)
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// SQLite answers a single row "ok" for a sound database and rows describing the damage otherwise,
// so callers compare the whole text, without its line end, with "ok".
QString sqliteIntegrity(const QString& database)
{
    return QString::fromUtf8(
        runEngineTool(QStringLiteral("sqlite3"), {database, QStringLiteral("PRAGMA integrity_check")}).output)
        .trimmed();
}

// One archive as the tools see it: sound, its one entry, and that entry's
// database as SQLite's shell judges it.
void expectSoundArchive(const QString& archive, const QString& entry)
{
    // With -t unzip unpacks each entry in memory and compares its CRC; exit code 0 means neither
    // errors nor warnings.
    EXPECT_EQ(runEngineTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}).exitCode, 0)
        << archive.toStdString();
    // With -1 zipinfo prints bare names, one to a line. A second entry would add a line, so
    // equality also proves that there is only one.
    EXPECT_EQ(
        QString::fromUtf8(runEngineTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive}).output).trimmed(),
        entry);
    // Each entry name gets a folder of its own, so the database checked below can't come from
    // another archive. The -o keeps unzip from stopping to ask before it overwrites a file.
    const QString folder = zr::test::homePath(QStringLiteral("tool-unzip/%1").arg(entry));
    QDir().mkpath(folder);
    ASSERT_EQ(
        runEngineTool(QStringLiteral("unzip"), {QStringLiteral("-oq"), archive, QStringLiteral("-d"), folder}).exitCode,
        0);
    EXPECT_EQ(sqliteIntegrity(QDir(folder).filePath(entry)), QStringLiteral("ok"));
}

class EngineRealCheck : public EngineFixture {
protected:
    void SetUp() override
    {
        if (!haveEngineTools())
            GTEST_SKIP() << "unzip, zipinfo, zip, sqlite3, python3 or ls is missing";
        EngineFixture::SetUp();
    }
};

TEST_F(EngineRealCheck, PatchesAndCheckpointsWeWritePassTheTools)
{
    QStringList revisions;
    for (const char* title : {"one", "two"}) {
        addPublication(*a, QLatin1String(title));
        // The ID must be read before the refresh: the insert belongs to the revision that is
        // current now, and the refresh closes it. Two titles therefore give two revisions and two
        // patches.
        revisions.append(a->currentRevisionID());
        a->refreshRevisionID(true, true);
    }
    offMainThread([&] {
        engine->uploadPatches(revisions, *remote, nullptr);
        engine->updateCheckpointFileIfNeededWithRemoteFileWriter(*remote);
    });
    // A patch lies on the remote under its bare revision ID, without an extension, and the entry
    // inside has the same name.
    for (const QString& revision : revisions)
        expectSoundArchive(QDir(remoteFolder).filePath(QStringLiteral("Patches/") + revision), revision);
    const QStringList checkpoints = lsOf(QDir(remoteFolder).filePath(QStringLiteral("CompressedCheckpoints")));
    // The checkpoint's name isn't known beforehand, so it is taken from the listing. The assertion
    // also guards the call of first() below.
    ASSERT_EQ(checkpoints.size(), 1);
    expectSoundArchive(QDir(remoteFolder).filePath(QStringLiteral("CompressedCheckpoints/") + checkpoints.first()),
        checkpoints.first());
}

TEST_F(EngineRealCheck, ArchivesOfInfoZipReadBackAndPythonsEscapingEntryIsRefused)
{
    const QString revision = closeRevisionOfB(QStringLiteral("zipped by zip"));
    // Called for what it leaves on disk, the unzipped patch database at
    // made/<revision>.zip-tmp/<revision>. The archive it returns isn't used, because zip is to
    // make its own.
    patchArchiveOfB(revision);
    const QString made = zr::test::homePath(QStringLiteral("made/%1.zip-tmp").arg(revision));
    const QString archive = zr::test::homePath(QStringLiteral("by-zip.zip"));
    // The -j drops the folders from the stored path, so the entry is the bare revision ID that the
    // engine's own patches have too.
    ASSERT_EQ(
        runEngineTool(QStringLiteral("zip"), {QStringLiteral("-qj"), archive, QDir(made).filePath(revision)}).exitCode,
        0);
    putOnRemote(QStringLiteral("Patches/") + revision, readBytes(archive));
    ZRError error;
    std::optional<QStringList> paths;
    offMainThread([&] { paths = engine->synchronizePatchFilesForDownloadWithFileAccessController(*remote, &error); });
    ASSERT_TRUE(paths) << error.debugDescription().toStdString();
    ASSERT_EQ(paths->size(), 1);
    EXPECT_EQ(QFileInfo(paths->first()).fileName(), revision);
    EXPECT_EQ(sqliteIntegrity(paths->first()), QStringLiteral("ok"));

    // The archive lies one level deeper than needed: from python/inner an entry "../x" would land
    // at python/x, which is still inside the test's home and easy to look for.
    const QString folder = zr::test::homePath(QStringLiteral("python/inner"));
    QDir().mkpath(folder);
    const QString patch = QDir(folder).filePath(revision);
    // writestr stores the name as given, with its "..", which makes an archive whose only entry
    // points out of its folder.
    const QString script = QStringLiteral("import zipfile,sys\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                          "    z.writestr('../x', b'outside')\n");
    ASSERT_EQ(runEngineTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, patch}).exitCode, 0);
    EXPECT_FALSE(engine->unzipDownloadedPatch(patch, &error));
    EXPECT_EQ(error.code(), 650);
    EXPECT_FALSE(QFileInfo::exists(zr::test::homePath(QStringLiteral("python/x"))));
    EXPECT_TRUE(lsOf(zr::test::homePath(QStringLiteral("python"))).contains(QStringLiteral("inner")));
    // Together with the line before, this shows that "inner" is the only visible name in the
    // folder, so the refused entry left nothing there under another name either.
    EXPECT_EQ(lsOf(zr::test::homePath(QStringLiteral("python"))).size(), 1);
}

TEST_F(EngineRealCheck, RealFoldersAfterPruningAndConsolidation)
{
    QStringList revisions;
    for (int index = 0; index < 700; ++index) {
        revisions.append(newRevisionID());
        // The dates rise with the index, from 50000 to 50699, so the position in the list is also
        // the order of age, oldest first.
        ASSERT_TRUE(a->executeSQL(
            QStringLiteral("INSERT INTO revisionLog (uuid, device, modifiedDate) VALUES (?, 'ELSEWHERE', ?)"),
            {revisions.last(), 50000.0 + index}));
    }
    // 661 is the edge at which nothing may go: mid(0, 661) expects every patch. With 700 the
    // expected list is mid(39, 661), so the 39 oldest must be gone.
    for (const int count : {661, 700}) {
        // Each round starts from an empty folder, so that the second count doesn't build on what
        // the first one left.
        QDir(QDir(remoteFolder).filePath(QStringLiteral("Patches"))).removeRecursively();
        for (int index = 0; index < count; ++index)
            putOnRemote(QStringLiteral("Patches/") + revisions.at(index), "p");
        offMainThread([&] { engine->cleanupOverflowingPatches(revisions.mid(0, count), *remote); });
        // The newest 661 stay.
        QStringList expected = revisions.mid(count - 661, 661);
        expected.sort();
        EXPECT_EQ(lsOf(QDir(remoteFolder).filePath(QStringLiteral("Patches"))), expected) << count;
    }

    const QString shared = zr::test::homePath(QStringLiteral("Shared/Library.tomely3"));
    QDir().mkpath(shared);
    // checkpointsDirectory() is asked only after this, so that the files made below and the
    // engine's work meet in this test's folder.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    for (int index = 1; index <= 10; ++index) {
        const QString path = QDir(ZRLibraryCheckpoints::checkpointsDirectory())
                                 .filePath(QStringLiteral("Database.tomelydb-%1").arg(index));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // These are real copies of B's database, not filler, because SQLite's shell judges the
        // unpacked archives at the end.
        ASSERT_TRUE(b->db()->backUpToFileAtPath(path, nullptr));
    }
    ZRError error;
    ASSERT_TRUE(engine->consolidateCheckpointDirectoriesWithError(&error));
    EXPECT_TRUE(lsOf(ZRLibraryCheckpoints::checkpointsDirectory()).isEmpty());
    QStringList expected;
    // Ten checkpoints go in and numbers 3 to 10 are expected back, eight in all.
    for (int index = 3; index <= 10; ++index)
        expected.append(QStringLiteral("Database.tomelydb-%1").arg(index));
    // Sorting is needed although the numbers rise: as text, "Database.tomelydb-10" comes before
    // "Database.tomelydb-3".
    expected.sort();
    EXPECT_EQ(lsOf(ZRLibraryCheckpoints::compressedCheckpointsDirectory()), expected);
    for (const QString& name : expected)
        expectSoundArchive(QDir(ZRLibraryCheckpoints::compressedCheckpointsDirectory()).filePath(name), name);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(QString());
}

// A process killed while it makes a local checkpoint leaves no checkpoint
// under a final name that SQLite finds damaged.
TEST_F(EngineRealCheck, AKilledCheckpointWriterLeavesNoDamagedCheckpoint)
{
    const QString shared = zr::test::homePath(QStringLiteral("Killed/Library.tomely3"));
    QDir().mkpath(shared);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    const QString big = zr::test::homePath(QStringLiteral("big.tomelydb"));
    // 150000 rows of 1000 random bytes make a file of about 150 MB, so that copying it takes long
    // enough to be caught half done.
    ASSERT_EQ(
        runEngineTool(QStringLiteral("sqlite3"),
            {big,
                QStringLiteral("CREATE TABLE t(x); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                               "LIMIT 150000) INSERT INTO t SELECT randomblob(1000) FROM c;")})
            .exitCode,
        0);
    // Made before the fork, so the child inherits a finished manager and has only the checkpoint
    // left to make.
    const auto desktop = ZRRemoteLibraryManagerMac::make(clock);
    ASSERT_TRUE(desktop);
    const QString folder = ZRLibraryCheckpoints::checkpointsDirectory();
    QDir().mkpath(folder);
    int killedMidWrite = 0;
    // Whether the kill hits the copy is a matter of timing, so there are up to five attempts,
    // ending with the first that does.
    for (int attempt = 0; attempt < 5 && killedMidWrite == 0; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit ends the child without running the exit handlers or flushing the buffers it
            // inherited from the test process.
            const bool made = !desktop->createCheckpointFromFileAtPath(big, nullptr).isEmpty();
            ::_exit(made ? 0 : 1);
        }
        bool underWay = false;
        // 200000 looks with 50 microseconds between them give the child at least ten seconds to
        // start writing.
        for (int look = 0; look < 200000 && !underWay; ++look) {
            // Any file of the folder part-written: the copy is under way.
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                const qint64 size = QFileInfo(QDir(folder).filePath(name)).size();
                if (size > 0 && size < QFileInfo(big).size())
                    underWay = true;
            }
            if (!underWay)
                ::usleep(50);
        }
        ::kill(child, SIGKILL);
        // A child that had already finished is still waiting to be reaped, so the kill does
        // nothing to it and its status shows a normal exit.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Both are needed: a part-written file was seen, and the signal, not the end of the work,
        // stopped the child.
        if (underWay && WIFSIGNALED(status))
            ++killedMidWrite;
    }
    EXPECT_EQ(killedMidWrite, 1);
    int checked = 0;
    for (const QString& name : lsOf(folder)) {
        // Only final names count. What the killed copy left under another name may be incomplete.
        if (!name.startsWith(QStringLiteral("Database.tomelydb-")))
            continue;
        ++checked;
        EXPECT_EQ(sqliteIntegrity(QDir(folder).filePath(name)), QStringLiteral("ok")) << name.toStdString();
    }
    // The number goes into the test report without being asserted, since a kill in mid-copy may
    // leave no file under a final name.
    RecordProperty("checkpoints_checked", checked);
    desktop->cleanup();
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(QString());
}

} // namespace
