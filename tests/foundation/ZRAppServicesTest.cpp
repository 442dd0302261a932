/*
 * Tests the service against the system's own process table, with a real child process to find and
 * kill, and against small folders that imitate /proc and are passed to the constructor. The
 * imitations hold one numbered folder per process with an "exe" link, a "cgroup" file or a
 * ".flatpak-info" file, which lets ownership and confinement be tested without such processes.
 * Programs are launched detached, so those tests keep the main loop running until a script has
 * written its marker file. Log captures start right before the step whose messages are counted.
 */
#include "ZRFoundation/foundation/ZRAppServices.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using zr::test::testHomePath;

QString writeScript(const QString& name, const QByteArray& body)
{
    const QString path = QDir(testHomePath()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    // Adds the owner's execute permission to those the file has; without it the service would not
    // take the script for an application.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A copy of sleep of the test's own, so no other sleep on the machine
// answers for its path.
QString sleepPath()
{
    const QString path = QDir(testHomePath()).filePath(QStringLiteral("sleeper"));
    // Only the first call in a home makes the copy. Later calls just return the path, so tests can
    // use it in expectations while the copy is running.
    if (!QFile::exists(path)) {
        EXPECT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), path));
    }
    return path;
}

// Keeps a child process alive for the length of a test. The destructor kills and reaps it if it
// still runs, so a test that stops at a failed assertion leaves nothing behind; at worst the
// program ends by itself after 120 seconds.
struct RunningSleep {
    QProcess process;
    RunningSleep()
    {
        process.start(sleepPath(), {QStringLiteral("120")});
        EXPECT_TRUE(process.waitForStarted(10000));
    }
    ~RunningSleep()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    qint64 pid() const { return process.processId(); }
};


TEST(ZRAppServices, ListsAndKillsARunningProgramOfThisUser)
{
    RunningSleep sleep;
    ZRAppServices services;
    // The identifier of a plain program is its file name, here "sleeper".
    const ZRApplicationInfo expected{sleepPath(), QStringLiteral("sleeper"), sleep.pid()};

    EXPECT_TRUE(services.runningApps().contains(expected));
    EXPECT_EQ(services.runningAppsWithBundleIdentifier(QStringLiteral("sleeper")), QList<ZRApplicationInfo>{expected});
    EXPECT_FALSE(services.runningAppsWithBundleIdentifier(QStringLiteral("Quotiva")).contains(expected));
    EXPECT_EQ(services.appWithProcessIdentifier(sleep.pid()), expected);
    EXPECT_EQ(services.appWithBundleURL(QUrl::fromLocalFile(expected.path)), expected);

    const zr::test::LogCapture log;
    ASSERT_TRUE(services.terminateApp(expected));
    // Waiting also reaps the child; until then a killed process keeps its entry in the process
    // table.
    ASSERT_TRUE(sleep.process.waitForFinished(30000));
    // QProcess reports death by a signal as CrashExit, which tells a kill from the program ending
    // by itself.
    EXPECT_EQ(sleep.process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(log.lines().filter(QStringLiteral("killing process %1 (%2)").arg(expected.processIdentifier).arg(expected.path)).size(),
        1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(services.runningApps().contains(expected));
}

TEST(ZRAppServices, DoesNotKillAProcessThatRunsAnotherProgram)
{
    RunningSleep sleep;
    ZRAppServices services;
    // The process identifier was taken over by another program.
    const ZRApplicationInfo stale{QStringLiteral("/opt/Tomely/Quotiva"), QStringLiteral("Quotiva"), sleep.pid()};
    EXPECT_FALSE(services.terminateApp(stale));
    // Here the path is right but the identifier is 0, which marks an application that is not
    // running. To the system call kill, 0 would mean the caller's whole process group, the test
    // included.
    EXPECT_FALSE(services.terminateApp(ZRApplicationInfo{sleepPath(), QStringLiteral("sleeper"), 0}));
    EXPECT_EQ(sleep.process.state(), QProcess::Running);
}

TEST(ZRAppServices, ReadsOnlyThisUsersProcessesWithAnExecutable)
{
    const QString root = QDir(testHomePath()).filePath(QStringLiteral("proc"));
    const QString program = writeScript(QStringLiteral("Quotiva"), "exit 0");
    // An empty target makes a process folder without an "exe" link.
    const auto makeProcess = [&](const QString& pid, const QString& target) {
        QDir(root).mkpath(pid);
        if (!target.isEmpty())
            QFile::link(target, root + QLatin1Char('/') + pid + QStringLiteral("/exe"));
    };
    makeProcess(QStringLiteral("42"), program);
    // Linux adds this suffix to the link once the program's file has been removed or replaced, as
    // in an update. The service has to strip it, so process 7 reports the same path as 42.
    makeProcess(QStringLiteral("7"), program + QStringLiteral(" (deleted)"));
    makeProcess(QStringLiteral("300"), {}); // a kernel thread or a zombie
    // Not a number, so it must not be listed, although its link is valid.
    makeProcess(QStringLiteral("self"), program);
    // Only root may give a folder to another user. Without root there is no folder 500 at all, and
    // the lookup of 500 below has to fail either way.
    const bool otherUserPossible = ::geteuid() == 0;
    if (otherUserPossible) {
        makeProcess(QStringLiteral("500"), program);
        ASSERT_EQ(::chown(QFile::encodeName(root + QStringLiteral("/500")).constData(), 4242, 4242), 0);
    }

    ZRAppServices services(root);
    // Ordered by number: 7 comes before 42, though as text "42" would sort first.
    const QList<ZRApplicationInfo> expected{
        {program, QStringLiteral("Quotiva"), 7},
        {program, QStringLiteral("Quotiva"), 42},
    };
    EXPECT_EQ(services.runningApps(), expected);
    EXPECT_EQ(services.runningAppsWithBundleIdentifier(QStringLiteral("Quotiva")), expected);
    EXPECT_FALSE(services.appWithProcessIdentifier(300));
    EXPECT_FALSE(services.appWithProcessIdentifier(500));
    EXPECT_FALSE(services.appWithProcessIdentifier(0));
    // A running copy answers for its path.
    EXPECT_EQ(services.appWithBundleURL(QUrl::fromLocalFile(program)), expected.first());
}

// Counts its readings of the process table.
class CountingServices : public ZRAppServices {
public:
    using ZRAppServices::ZRAppServices;
    // The lookups under test call this virtual method, so counting here shows how often they go to
    // the process table.
    QList<ZRApplicationInfo> runningApps() const override
    {
        ++readings;
        return ZRAppServices::runningApps();
    }
    // Mutable because runningApps is const.
    mutable int readings = 0;
};

TEST(ZRAppServices, AnEmptyIdentifierNamesNoApplicationWithoutReadingTheProcessTable)
{
    const QString root = QDir(testHomePath()).filePath(QStringLiteral("proc"));
    const QString program = writeScript(QStringLiteral("Editor"), "exit 0");
    QDir(root).mkpath(QStringLiteral("42"));
    QFile::link(program, root + QStringLiteral("/42/exe"));

    CountingServices services(root);
    // The empty identifier has to be turned away before the table is read, hence the count of 0 on
    // the next line.
    EXPECT_TRUE(services.normalAppsWithBundleIdentifier(QString()).isEmpty());
    EXPECT_EQ(services.readings, 0);
    // A named application is still looked for in the table.
    EXPECT_EQ(services.normalAppsWithBundleIdentifier(QStringLiteral("Editor")).size(), 1);
    EXPECT_EQ(services.readings, 1);
}

TEST(ZRAppServices, FindsApplicationsOnlyAtExecutableFiles)
{
    const QString home = testHomePath();
    const QString program = writeScript(QStringLiteral("Quotiva"), "exit 0");
    QFile plain(home + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Folders carry execute permission too, so that permission alone does not make an application.
    QDir(home).mkdir(QStringLiteral("Quotiva.d"));
    // This folder does not exist, so no process is found and each application comes from the disk
    // alone.
    ZRAppServices services(QDir(home).filePath(QStringLiteral("no-proc")));

    // Identifier 0 stands for an application that is installed but not running.
    const ZRApplicationInfo notRunning{program, QStringLiteral("Quotiva"), 0};
    // In the second row "sub" does not exist, so "/./sub/../" has to be cleaned as text; the file
    // system could not resolve it. The result carries the cleaned path.
    const struct {
        QUrl url;
        std::optional<ZRApplicationInfo> app;
    } cases[] = {
        {QUrl::fromLocalFile(program), notRunning},
        {QUrl::fromLocalFile(home + QStringLiteral("/./sub/../Quotiva")), notRunning},
        {QUrl::fromLocalFile(home + QStringLiteral("/notes.txt")), std::nullopt},
        {QUrl::fromLocalFile(home + QStringLiteral("/Quotiva.d")), std::nullopt},
        {QUrl::fromLocalFile(home + QStringLiteral("/Missing")), std::nullopt},
        {QUrl(QStringLiteral("https://example.org/Quotiva")), std::nullopt},
        {QUrl(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(services.appWithBundleURL(c.url), c.app) << c.url.toString().toStdString();
}

TEST(ZRAppServices, LaunchesDetachedAndLogsAFailedLaunch)
{
    const QString marker = QDir(testHomePath()).filePath(QStringLiteral("launched"));
    // The quotes keep the marker's path in one piece if the home contains spaces.
    const QString program = writeScript(QStringLiteral("Launcher"), "touch '" + marker.toUtf8() + "'");
    ZRAppServices services;
    // True means that the program was started, not that it has finished, so the marker may still
    // be missing at this point.
    ASSERT_TRUE(services.openApp(ZRApplicationInfo{program, QStringLiteral("Launcher"), 0}));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(30)));

    const zr::test::LogCapture log;
    const QString missing = QDir(testHomePath()).filePath(QStringLiteral("Missing"));
    EXPECT_FALSE(services.openApp(ZRApplicationInfo{missing, QStringLiteral("Missing"), 0}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Could not launch or open application at path %1").arg(missing)).size(),
        1);
}

} // namespace

namespace {

TEST(ZRAppServices, LaunchesAnApplicationByItsDesktopEntryIdentifier)
{
    const QString marker = QDir(testHomePath()).filePath(QStringLiteral("launched-by-id"));
    // The space in the name tests that the quoted path in the Exec line is read as one word.
    const QString program = writeScript(QStringLiteral("Reader App"), "touch '" + marker.toUtf8() + "'");
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // The test is about to write into this folder, so it stops unless the location lies inside the
    // test's own home.
    ASSERT_TRUE(applications.startsWith(testHomePath()));
    QDir().mkpath(applications);
    QFile entry(QDir(applications).filePath(QStringLiteral("org.example.reader.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // %f is the placeholder for a file, and this launch has none to put there.
    entry.write("[Desktop Entry]\nType=Application\nName=Reader\nExec=\"" + program.toUtf8() + "\" %f\n");
    entry.close();

    ZRAppServices services;
    ASSERT_TRUE(services.launchAppWithIdentifier(QStringLiteral("org.example.reader")));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(30)));
    // An identifier without an entry, an empty one and one that contains a path all have to be
    // refused.
    for (const char* missing : {"org.example.absent", "", "../org.example.reader"})
        EXPECT_FALSE(services.launchAppWithIdentifier(QString::fromUtf8(missing))) << missing;
}

} // namespace

namespace {

TEST(ZRAppServices, TellsFlatpakAndSnapConfinementFromTheProcessTable)
{
    const QString root = QDir(testHomePath()).filePath(QStringLiteral("proc-confined"));
    const auto makeProcess = [&](int pid, const QByteArray& cgroup, const QByteArray& flatpakInfo) {
        const QString folder = QStringLiteral("%1/%2").arg(root).arg(pid);
        QDir().mkpath(folder + QStringLiteral("/root"));
        QFile groups(folder + QStringLiteral("/cgroup"));
        EXPECT_TRUE(groups.open(QIODevice::WriteOnly));
        groups.write(cgroup);
        // A null array means that no info file is written, which differs from an empty file.
        if (!flatpakInfo.isNull()) {
            QFile info(folder + QStringLiteral("/root/.flatpak-info"));
            EXPECT_TRUE(info.open(QIODevice::WriteOnly));
            info.write(flatpakInfo);
        }
    };
    // Process 10 is recognised by its info file, 11 by a group whose last part begins with
    // "snap.". Process 12 has an ordinary group for the same application name, so the name alone
    // must not count.
    makeProcess(10, "0::/user.slice/app-flatpak-org.example.Writer-1.scope\n", "[Application]\nname=org.example.Writer\n");
    makeProcess(11, "0::/user.slice/user@1000.service/app.slice/snap.writer.writer-0a1b.scope\n", QByteArray());
    makeProcess(12, "0::/user.slice/user@1000.service/app.slice/app-org.example.Writer-3.scope\n", QByteArray());
    // A snap-named folder higher up is not the process's group.
    makeProcess(13, "0::/snap.tools/app.slice/writer.scope\n", QByteArray());
    const ZRAppServices services(root);
    const struct {
        qint64 pid;
        bool sandboxed;
    } cases[] = {{10, true}, {11, true}, {12, false}, {13, false}};
    for (const auto& c : cases)
        EXPECT_EQ(services.isSandboxed(ZRApplicationInfo{QStringLiteral("/usr/bin/writer"), {}, c.pid}), c.sandboxed)
            << c.pid;

    const zr::test::LogCapture log;
    // No folder 99 exists, so nothing can be said about the process: the answer is false, with one
    // line in the log.
    EXPECT_FALSE(services.isSandboxed(ZRApplicationInfo{QStringLiteral("/usr/bin/gone"), {}, 99}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to create code object for app at /usr/bin/gone")).size(), 1);
}

TEST(ZRAppServices, OpensURLsWithTheApplicationOrThroughItsSandbox)
{
    const QString home = testHomePath();
    const QString plainMarker = QDir(home).filePath(QStringLiteral("plain-arguments"));
    const QString program = writeScript(QStringLiteral("Writer"), "echo \"$@\" > '" + plainMarker.toUtf8() + "'");
    ZRAppServices services(QDir(home).filePath(QStringLiteral("no-proc")));
    // The expected output shows the rule: a local file is passed as a plain path, any other
    // address as its full URL.
    ASSERT_TRUE(services.openURLs({QUrl::fromLocalFile(QStringLiteral("/d/a b.txt")), QUrl(QStringLiteral("https://x.org/c"))},
                                  ZRApplicationInfo{program, QStringLiteral("Writer"), 0}));
    // Waits for content rather than for the file, because the shell creates the empty file for the
    // redirection before echo writes to it.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return QFileInfo(plainMarker).size() > 0; }, std::chrono::seconds(30)));
    QFile plain(plainMarker);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("/d/a b.txt https://x.org/c\n"));

    // A Flatpak application is started by flatpak, with the files forwarded.
    const QString root = QDir(home).filePath(QStringLiteral("proc-flatpak"));
    QDir().mkpath(root + QStringLiteral("/20/root"));
    QFile info(root + QStringLiteral("/20/root/.flatpak-info"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("[Application]\nname=org.example.Writer\nruntime=x\n");
    info.close();
    const QString bin = QDir(home).filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString flatpakMarker = QDir(home).filePath(QStringLiteral("flatpak-arguments"));
    // A script stands in for the flatpak program and records its arguments. It is written in the
    // home first and then moved into the folder that goes on the search path.
    QFile::rename(writeScript(QStringLiteral("flatpak"), "echo \"$@\" > '" + flatpakMarker.toUtf8() + "'"),
                  bin + QStringLiteral("/flatpak"));
    const QByteArray path = qgetenv("PATH");
    // Put in front, so that the script is found before an installed flatpak.
    qputenv("PATH", bin.toUtf8() + ":" + path);
    // The path given is the one inside the sandbox. Process 20 leads to the info file, whose
    // "name=" line supplies the identifier to run.
    const bool opened = ZRAppServices(root).openURLs({QUrl::fromLocalFile(QStringLiteral("/d/a.txt"))},
                                                     ZRApplicationInfo{QStringLiteral("/app/bin/writer"), {}, 20});
    // Restored before the assertion, since a failing ASSERT leaves the test at once and later
    // tests would inherit the changed path.
    qputenv("PATH", path);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return QFileInfo(flatpakMarker).size() > 0; }, std::chrono::seconds(30)));
    QFile forwarded(flatpakMarker);
    ASSERT_TRUE(forwarded.open(QIODevice::ReadOnly));
    EXPECT_EQ(forwarded.readAll(), QByteArray("run --file-forwarding org.example.Writer @@u /d/a.txt @@u\n"));

    const zr::test::LogCapture log;
    // An application without path or process cannot be started, so the call fails and the log
    // names the file that was not opened.
    EXPECT_FALSE(services.openURLs({QUrl::fromLocalFile(QStringLiteral("/d/a.txt"))}, ZRApplicationInfo{}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Could not open /d/a.txt")).size(), 1);
}

} // namespace
