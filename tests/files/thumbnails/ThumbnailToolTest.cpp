/*
 * Runs the page-rendering tool from ZRThumbnailRenderer's resources folder, both directly as a
 * process and through thumbnailFromURL. The fixture puts a shell script in the browser's place by
 * means of an environment variable that the tool inherits, so a test that expects a browser must
 * call installBrowser before the tool starts. Script and test share one temporary folder: the
 * script leaves its arguments and pid there, and the test reads them back to see what the tool
 * asked for and whether the browser still lives. The last test leaves the script out and uses an
 * installed Chromium on a page from a loopback server.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailRenderer.h"

#include "tests/files/thumbnails/ThumbnailTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

using zr::test::filledImage;
using zr::test::near;

namespace {

// Signal 0 delivers nothing and only reports whether the process can be signalled. The check for a
// positive pid comes first because kill takes 0 and negative numbers as process groups.
bool processRuns(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The shipped web-page renderer, run with a stand-in browser that records its
// arguments and pid, and answers with a picture or by hanging.
class ThumbnailToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tool = QDir(ZRThumbnailRenderer().resourcesFolder).filePath(ZRThumbnailRenderer::renderingToolName);
        ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
        ASSERT_TRUE(filledImage(QSize(64, 48), Qt::blue).save(file("shot.png")));
        // Only the path is set here; the script appears when a test calls installBrowser.
        setenv("TOMELY_THUMBNAIL_BROWSER", QFile::encodeName(file("browser")).constData(), 1);
        // Temporary files of the tool land in the test's folder, where the tests can look for
        // leftovers.
        setenv("TMPDIR", QFile::encodeName(dir.path()).constData(), 1);
    }
    // The environment belongs to the whole test process, so the variables are cleared for the
    // tests that follow. A browser still running after a failed test is killed while its pid file
    // can still be read.
    void TearDown() override
    {
        unsetenv("TOMELY_THUMBNAIL_BROWSER");
        unsetenv("TOMELY_THUMBNAIL_TIME_LIMIT");
        unsetenv("TMPDIR");
        if (processRuns(browserPid()))
            ::kill(pid_t(browserPid()), SIGKILL);
    }

    QString file(const QString& name) const { return dir.filePath(name); }

    // The stand-in browser: its arguments one a line, its pid, then `body`.
    void installBrowser(const QByteArray& body)
    {
        // Arguments and pid are written before `body` runs, so they are on record even when the
        // body hangs. printf repeats its format for each argument, which gives one line apiece.
        zr::test::writeFile(file("browser"),
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(file("arguments")) + "'\necho $$ > '"
                + QFile::encodeName(file("pid")) + "'\n" + body + "\n");
        // A file written by QFile is not executable by default, and the tool has to start this
        // one.
        ASSERT_TRUE(QFile::setPermissions(file("browser"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Copies the test's picture where the browser was told to put its screenshot.
    QByteArray screenshotBody() const
    {
        // The shell strips the option name from the argument: "--screenshot=/a/b.png" makes the
        // copy go to "/a/b.png".
        return "for a in \"$@\"; do case $a in --screenshot=*) cp '" + QFile::encodeName(file("shot.png"))
            + "' \"${a#--screenshot=}\";; esac; done";
    }
    // An empty list means that the script never ran.
    QStringList browserArguments() const
    {
        QFile f(file("arguments"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Gives 0 when there is no pid file or no number in it, which processRuns counts as not
    // running.
    qint64 browserPid() const
    {
        QFile f(file("pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    // The "=" is part of the match, so an option whose name merely begins the same way is not
    // taken. The first match wins.
    QString argumentValue(const QString& option) const
    {
        for (const QString& argument : browserArguments())
            if (argument.startsWith(option + QLatin1Char('=')))
                return argument.mid(option.size() + 1);
        return {};
    }

    // An exit code of -1 stands for a tool ended by a signal, so such a run also counts as a
    // failure.
    struct Run {
        int exitCode = -1;
        QByteArray output;
    };
    Run runTool(const QStringList& arguments) const
    {
        QProcess process;
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
    }

    QTemporaryDir dir;
    QString tool;
};

TEST_F(ThumbnailToolTest, ThePageIsShotHeadlessOnAProfileThatIsRemovedAfterwards)
{
    installBrowser(screenshotBody());
    ZRThumbnailRenderer renderer;
    const QUrl page(QStringLiteral("https://example.org/article?id=7"));
    const QImage image = renderer.thumbnailFromURL(page, QSizeF(450, 600));
    ASSERT_FALSE(image.isNull());
    // The script's picture is plain blue, so a blue centre shows that the thumbnail was made from
    // the screenshot.
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), Qt::blue));

    const QStringList arguments = browserArguments();
    ASSERT_FALSE(arguments.isEmpty());
    EXPECT_EQ(arguments.last(), page.toString(QUrl::FullyEncoded));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--headless")));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--disable-background-networking")));
    // The window keeps the shape of the requested size: 1024 * 600 / 450 is 1365.33, here a whole
    // 1366.
    EXPECT_EQ(argumentValue(QStringLiteral("--window-size")), QStringLiteral("1024,1366"));
    const QString profile = argumentValue(QStringLiteral("--user-data-dir"));
    ASSERT_FALSE(profile.isEmpty());
    EXPECT_TRUE(profile.startsWith(dir.path() + QLatin1Char('/')));
    EXPECT_FALSE(QFileInfo::exists(profile));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(argumentValue(QStringLiteral("--screenshot"))).absolutePath()));
    // Chromium refuses to run its sandbox as root, so the switch is expected for root and for no
    // one else.
    EXPECT_EQ(arguments.contains(QStringLiteral("--no-sandbox")), ::geteuid() == 0);
}

TEST_F(ThumbnailToolTest, OnlyWebAddressesAndWellFormedSizesReachTheBrowser)
{
    installBrowser(screenshotBody());
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const QList<Case> cases = {
        {"a local file", {"file:///etc/passwd", "stdout.jpg", "1024", "1366"}},
        {"an option", {"--renderer-cmd-prefix=/bin/touch", "stdout.jpg", "1024", "1366"}},
        {"a script address", {"javascript:alert(1)", "stdout.jpg", "1024", "1366"}},
        {"a bare scheme", {"https://", "stdout.jpg", "1024", "1366"}},
        {"a file as destination", {"https://example.org/", "/tmp/picture.jpg", "1024", "1366"}},
        {"a width that is no number", {"https://example.org/", "stdout.jpg", "wide", "1366"}},
        {"a width too large", {"https://example.org/", "stdout.jpg", "100000", "1366"}},
        {"a negative height", {"https://example.org/", "stdout.jpg", "1024", "-5"}},
        {"too few arguments", {"https://example.org/", "stdout.jpg", "1024"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = runTool(c.arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.isEmpty());
        // The script writes this file as soon as it starts, so its absence proves that no browser
        // was launched. The accepted run below has to come after the loop because it creates the
        // file.
        EXPECT_FALSE(QFileInfo::exists(file("arguments")));
    }
    const Run fractional = runTool({"http://example.org/", "stdout.jpg", "1365.33", "800.5"});
    EXPECT_EQ(fractional.exitCode, 0);
    EXPECT_TRUE(fractional.output.startsWith("\x89PNG"));
    // Fractions are cut off, not rounded up: 1365.33 becomes 1365 and 800.5 becomes 800.
    EXPECT_EQ(argumentValue(QStringLiteral("--window-size")), QStringLiteral("1365,800"));
}

TEST_F(ThumbnailToolTest, NoBrowserOrNoPictureWritesNothing)
{
    setenv("TOMELY_THUMBNAIL_BROWSER", "/nonexistent/browser", 1);
    Run run = runTool({"https://example.org/", "stdout.jpg", "1024", "1366"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.isEmpty());

    setenv("TOMELY_THUMBNAIL_BROWSER", QFile::encodeName(file("browser")).constData(), 1);
    // This browser reports success but takes no picture, so its exit code alone must not satisfy
    // the tool.
    installBrowser("exit 0");
    run = runTool({"https://example.org/", "stdout.jpg", "1024", "1366"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.isEmpty());
    // Shows that the second failure came after the browser had run, unlike the first.
    EXPECT_FALSE(browserArguments().isEmpty());
}

TEST_F(ThumbnailToolTest, AHungBrowserIsEndedByTheToolsLimitAndWhenTheLibraryStopsTheTool)
{
    // With exec, sleep takes over the shell's pid, so the recorded pid is that of the process that
    // hangs.
    installBrowser("exec sleep 600");
    setenv("TOMELY_THUMBNAIL_TIME_LIMIT", "1", 1);
    const Run run = runTool({"https://example.org/", "stdout.jpg", "1024", "1366"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.isEmpty());
    ASSERT_GT(browserPid(), 0);
    EXPECT_FALSE(processRuns(browserPid()));

    // The library's own limit comes first: stopping the tool ends the browser too.
    QFile::remove(file("pid"));
    // The tool's own limit is now far beyond the renderer's 1.5 seconds and cannot be what ends
    // the browser. The old pid file is gone, so the pid read below belongs to this second run.
    setenv("TOMELY_THUMBNAIL_TIME_LIMIT", "600", 1);
    ZRThumbnailRenderer renderer;
    renderer.toolTimeLimit = std::chrono::milliseconds(1500);
    EXPECT_TRUE(renderer.thumbnailFromURL(QUrl(QStringLiteral("https://example.org/")), QSizeF(450, 600)).isNull());
    ASSERT_GT(browserPid(), 0);
    bool ended = false;
    // The browser may end shortly after the renderer returns, so it is given up to 100 * 50 ms, or
    // 5 seconds.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = !processRuns(browserPid());
        if (!ended)
            QThread::msleep(50);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("tomely-thumbnail.*")}, QDir::Dirs).isEmpty());
}

// Chromium itself, where it is installed, on a page served here.
TEST(ThumbnailToolChromiumTest, ALocalPageIsRenderedByChromium)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        GTEST_SKIP() << "Debian's chromium is not installed";
    zr::test::LoopbackHTTPServer server;
    server.setAnswer("/page", zr::test::RecordedAnswer::text(200, "text/html; charset=utf-8",
        "<!doctype html><html><body style=\"margin:0;background:#d01010\">"
        "<div style=\"height:50vh;background:#1010d0\"></div></body></html>"));
    ZRThumbnailRenderer renderer;
    const QImage image = renderer.thumbnailFromURL(server.url(QStringLiteral("/page")), QSizeF(450, 600));
    ASSERT_FALSE(image.isNull());
    // The page is blue in its upper half and red below. In a picture 600 high the border lies at
    // 300, so 100 and 500 are well inside each colour.
    EXPECT_TRUE(near(image.pixelColor(225, 100), QColor(0x10, 0x10, 0xd0), 30));
    EXPECT_TRUE(near(image.pixelColor(225, 500), QColor(0xd0, 0x10, 0x10), 30));
    EXPECT_FALSE(server.requests().isEmpty());
}

} // namespace
