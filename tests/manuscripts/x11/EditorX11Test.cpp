/*
 * Tests manuscript handlers against real Emacs and gvim programs on an X11 display. Each test
 * writes files under the test home, starts an editor as a child process and waits until its window
 * has the focus. It then checks which handler the application services pick for the front window,
 * and drives a handler whose application info the test supplies. The Emacs test covers text
 * insertion and the clipboard afterwards, the gvim test the file path read from a window title.
 * Everything depends on timing, so waits are bounded loops that keep the main loop running between
 * tries.
 */
#include "ZRFoundation/manuscripts/handlers/editors/ZREditorHandlers.h"

#include "platform/keyboard/ZRKeyboard.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "platform/x11/ZRWindowActivation.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Must be used directly in a test body, since GTEST_SKIP returns from the enclosing function. The
// program has to be a string literal for QStringLiteral. The environment variable's text becomes
// the skip message, so setting it to a reason skips these tests.
#define SKIP_WITHOUT_EDITOR_X(program)                                                                                \
    do {                                                                                                               \
        if (!qEnvironmentVariableIsEmpty("TOMELY_HANDLER_X11_SKIP"))                                                   \
            GTEST_SKIP() << qEnvironmentVariable("TOMELY_HANDLER_X11_SKIP").toStdString();                            \
        if (QStandardPaths::findExecutable(QStringLiteral(program)).isEmpty())                                         \
            GTEST_SKIP() << program << " is not installed";                                                            \
    } while (0)

// The Emacs handler serving the Emacs daemon the test started.
class X11EmacsHandler : public ZREMHandler {
public:
    // Replaces the base class's lookup, so the handler sees just what the test stored in app; fill
    // that in before calling the handler.
    std::optional<ZRApplicationInfo> appDictionary() const override { return app; }
    ZRApplicationInfo app;
};

// The gvim counterpart: a ZRMVHandler bound to the gvim process that the test started.
class X11GvimHandler : public ZRMVHandler {
public:
    std::optional<ZRApplicationInfo> appDictionary() const override { return app; }
    ZRApplicationInfo app;
};

// Creates missing folders, replaces earlier content and returns the full path. EXPECT is used
// because ASSERT cannot appear in a function that returns a value; the file is flushed and closed
// when it goes out of scope.
QString editorFile(const QString& relative, const QByteArray& content)
{
    const QString path = zr::test::homePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Reads the clipboard through a separate xclip process, so the result is what another X client
// would get.
QByteArray editorClipboard()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                         QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    // The clipboard may be served by this process's main loop.
    zr::test::runMainLoopUntil([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    return xclip.readAllStandardOutput();
}

// Hands the clipboard to xclip, which keeps serving it from a background child after the started
// process exits. A failed ASSERT leaves only this helper, so callers check the clipboard
// themselves.
void ownClipboard(const QByteArray& text)
{
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(owner.waitForStarted(10000));
    owner.write(text);
    // xclip reads its input to the end, so without closing the channel it would never finish.
    owner.closeWriteChannel();
    ASSERT_TRUE(owner.waitForFinished(10000));
}

// A program started for the test, stopped when the test ends.
struct EditorProcess {
    QProcess process;
    ~EditorProcess()
    {
        // Asks politely first and kills after five seconds, so an editor that ignores the request
        // cannot outlive the test.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

// Emacs as a daemon under the test's home, with a frame on the display
// editing the scratch file.
class EmacsSession {
public:
    bool start(const QString& file)
    {
        // The process id in the server name keeps parallel test runs from reaching each other's
        // daemon.
        m_name = QStringLiteral("tomely-%1").arg(QCoreApplication::applicationPid());
        daemon.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A foreground daemon does not fork, so the QProcess id is the id of Emacs itself, which
        // the focus checks below rely on. -Q keeps the user's init files out.
        daemon.process.start(QStringLiteral("emacs"), {QStringLiteral("-Q"), QStringLiteral("--fg-daemon=") + m_name});
        if (!daemon.process.waitForStarted(20000))
            return false;
        // The daemon answers once it has started.
        bool answering = false;
        for (int attempt = 0; attempt < 100 && !answering; ++attempt) {
            answering = eval(QStringLiteral("(+ 1 1)")) == QStringLiteral("2");
            if (!answering)
                zr::test::runMainLoopFor(std::chrono::milliseconds(200));
        }
        if (!answering)
            return false;
        // Starts at -1 so that a client that never reports an exit code counts as a failure.
        int exitCode = -1;
        ZRXvfbSession::run(QStringLiteral("emacsclient"),
                           {QStringLiteral("-s"), m_name, QStringLiteral("-n"), QStringLiteral("-c"),
                            QStringLiteral("--display=") + qEnvironmentVariable("DISPLAY"), file},
                           20000, &exitCode);
        if (exitCode != 0)
            return false;
        // Activation is only a request to the window manager, so success also requires that the
        // focus has arrived. The pauses add up to about ten seconds.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (ZRWindowActivation::x11()->activateProcess(daemon.process.processId())
                && ZRWindowActivation::x11()->focusedProcess() == daemon.process.processId())
                return true;
            zr::test::runMainLoopFor(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Returns the Lisp printed form without the trailing newline: a number comes back as 2, a
    // string with its quotes and with escapes such as \n.
    QString eval(const QString& expression) const
    {
        return ZRXvfbSession::run(QStringLiteral("emacsclient"),
                                  {QStringLiteral("-s"), m_name, QStringLiteral("--eval"), expression}, 20000)
            .trimmed();
    }
    ~EmacsSession()
    {
        // Lets Emacs exit by itself first; if it is still running after the wait, the daemon
        // member's destructor terminates it.
        if (daemon.process.state() != QProcess::NotRunning)
            eval(QStringLiteral("(kill-emacs)"));
        daemon.process.waitForFinished(10000);
    }
    EditorProcess daemon;

private:
    QString m_name;
};

TEST(EditorX11, EmacsYanksTheTagAndTheClipboardComesBack)
{
    SKIP_WITHOUT_EDITOR_X("emacs");
    const QString file = editorFile(QStringLiteral("drafts/scratch.txt"), "and the rest.\n");
    EmacsSession emacs;
    ASSERT_TRUE(emacs.start(file));
    // The front window's application is served by the Emacs handler.
    const auto front = ZRAppServices::sharedAppServices()->frontWindowApp();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, emacs.daemon.process.processId());
    EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(*front)->appHandlerClass().name, QStringLiteral("ZREMHandler"))
        << front->desktopEntryIdentifier.toStdString();
    ownClipboard("what the user copied");
    ASSERT_EQ(editorClipboard(), QByteArray("what the user copied"));

    // The running Emacs as the desktop sees it, its version from its package.
    const auto running = ZRAppServices::sharedAppServices()->appWithProcessIdentifier(emacs.daemon.process.processId());
    ASSERT_TRUE(running);
    X11EmacsHandler handler;
    handler.app = *running;
    ZRAppServices::sharedAppServices()->fillPackageVersions(handler.app);
    EXPECT_FALSE(handler.app.releaseVersion.isEmpty()) << handler.app.path.toStdString();
    // Set after the package versions are filled in, so the lookup there works on the entry as the
    // desktop reported it.
    handler.app.desktopEntryIdentifier = ZREMHandler::desktopEntry;
    EXPECT_EQ(ZRAppHandler::matchingIdentifier(handler.app), QStringLiteral("org.gnu.Emacs"));
    auto table = std::make_shared<ZRKeyCodeTable>(ZRKeyboardLayoutSource::x11());
    ZRAppHandlerDesktop desktop;
    // The lambda holds a share of the table, which therefore lives as long as the handler's
    // desktop does.
    desktop.keyCodeForCharacter = [table](char16_t c) { return table->keyCodeForCharacter(c); };
    handler.setDesktop(desktop);

    // The insertion waits on a worker while the main loop serves the clipboard.
    const QString tag = QStringLiteral("{Lee, 2001 #12}");
    std::atomic<bool> done = false;
    std::atomic<bool> inserted = false;
    std::thread worker([&] {
        inserted = handler.insertPlainText(tag);
        done = true;
    });
    zr::test::runMainLoopUntil([&] { return done.load(); }, std::chrono::seconds(60));
    // Joined before any assertion can leave the test, because destroying a joinable thread ends
    // the program.
    worker.join();
    ASSERT_TRUE(inserted);

    // The tag stands before point, the rest of the file after it.
    const QString before = emacs.eval(QStringLiteral(
        "(with-current-buffer \"scratch.txt\" (buffer-substring-no-properties (point-min) (point)))"));
    // The expected text carries quotes because eval returns the printed form: "{Lee, 2001 #12}"
    // including both quote marks. On failure the Emacs message log is shown.
    EXPECT_EQ(before, QStringLiteral("\"%1\"").arg(tag))
        << emacs.eval(QStringLiteral("(with-current-buffer \"*Messages*\" (buffer-string))")).toStdString();
    EXPECT_EQ(emacs.eval(QStringLiteral("(with-current-buffer \"scratch.txt\" (buffer-string))")),
              QStringLiteral("\"%1and the rest.\\n\"").arg(tag));
    EXPECT_EQ(editorClipboard(), QByteArray("what the user copied"));
}

// gvim editing a file; the title of its window once it names the file.
class GvimWindow {
public:
    bool start(const QString& file, bool changed)
    {
        // -f keeps gvim in the foreground, so its process id matches the one on its window. The
        // NONE arguments leave out user settings and saved state, and -N restores the
        // non-compatible mode that -u NONE would switch off.
        QStringList arguments{QStringLiteral("-f"), QStringLiteral("-u"), QStringLiteral("NONE"), QStringLiteral("-U"),
                              QStringLiteral("NONE"), QStringLiteral("-N"), QStringLiteral("-i"), QStringLiteral("NONE"),
                              QStringLiteral("--cmd"), QStringLiteral("set title")};
        // Changes the buffer without saving, so the title gains its modified mark while the file
        // on disk stays as written.
        if (changed)
            arguments << QStringLiteral("-c") << QStringLiteral("call setline(1, 'changed')");
        arguments << file;
        gvim.process.start(QStringLiteral("gvim"), arguments);
        return gvim.process.waitForStarted(20000);
    }
    // WM_NAME of the window gvim made, read with xprop, once it shows the
    // folder (bounded tries).
    QString title()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString clients = ZRXvfbSession::run(
                QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
            // The ids follow the hash sign, as in "window id # 0x1400003, 0x1600007", which yields
            // two windows to try.
            const qsizetype hash = clients.indexOf(u'#');
            for (const QString& id : clients.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) {
                const QString window = id.trimmed();
                const QString pid = ZRXvfbSession::run(QStringLiteral("xprop"),
                                                       {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")});
                // Matching "= 321" rather than "321" keeps process 321 from being taken for 4321.
                if (!pid.trimmed().endsWith(QStringLiteral("= %1").arg(gvim.process.processId())))
                    continue;
                const QString name = ZRXvfbSession::run(QStringLiteral("xprop"),
                                                        {QStringLiteral("-id"), window, QStringLiteral("WM_NAME")});
                // WM_NAME(STRING) = "notes.txt (~/folder) - GVIM"
                const qsizetype open = name.indexOf(u'"');
                // Searching from the end keeps quotes inside the title; xprop escapes those, and
                // they are unescaped below.
                const qsizetype close = name.lastIndexOf(u'"');
                if (open >= 0 && close > open) {
                    const QString title = name.mid(open + 1, close - open - 1).replace(QStringLiteral("\\\""),
                                                                                        QStringLiteral("\""));
                    if (title.contains(u')'))
                        return title;
                }
            }
            zr::test::runMainLoopFor(std::chrono::milliseconds(100));
        }
        return {};
    }
    EditorProcess gvim;
};

TEST(EditorX11, GvimTitlesNameTheFileInFoldersWithSpacesAndParentheses)
{
    SKIP_WITHOUT_EDITOR_X("gvim");
    const QString files[] = {
        editorFile(QStringLiteral("My Papers (2024)/notes.txt"), "notes\n"),
        editorFile(QStringLiteral("drafts (old)/chapter (one).md"), "chapter\n"),
        editorFile(QStringLiteral("plain/paper.tex"), "paper\n"),
    };
    for (const QString& file : files) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE((file + (changed ? QStringLiteral(" changed") : QString())).toStdString());
            // Declared inside the loop so that each gvim is stopped before the next one starts,
            // six runs in all.
            GvimWindow window;
            ASSERT_TRUE(window.start(file, changed));
            const QString title = window.title();
            ASSERT_FALSE(title.isEmpty());
            // A changed buffer gives a title such as "notes.txt + (~/folder) - GVIM", an unchanged
            // one has no plus sign before the folder.
            EXPECT_EQ(title.contains(QStringLiteral(" + (")), changed) << title.toStdString();
            EXPECT_EQ(ZRMVHandler::fileURLOfWindowTitle(title).toLocalFile(), file) << title.toStdString();
            // Once in front, gvim is served by the MacVim handler.
            for (int attempt = 0; attempt < 50; ++attempt) {
                // Running out of tries is not reported here; the handler check below fails if
                // another application is in front.
                if (ZRWindowActivation::x11()->activateProcess(window.gvim.process.processId())
                    && ZRWindowActivation::x11()->focusedProcess() == window.gvim.process.processId())
                    break;
                zr::test::runMainLoopFor(std::chrono::milliseconds(100));
            }
            const auto front = ZRAppServices::sharedAppServices()->frontWindowApp();
            ASSERT_TRUE(front);
            EXPECT_EQ(ZRAppHandler::appHandlerForAppDictionary(*front)->appHandlerClass().name,
                      QStringLiteral("ZRMVHandler"))
                << front->desktopEntryIdentifier.toStdString();
            // The handler serving that gvim reads the same title itself.
            X11GvimHandler handler;
            handler.app = ZRApplicationInfo{QStringLiteral("/usr/bin/gvim"), QStringLiteral("gvim"),
                                            window.gvim.process.processId()};
            handler.app.desktopEntryIdentifier = ZRMVHandler::gvimDesktopEntry;
            EXPECT_EQ(handler.manuscriptURL().toLocalFile(), file);
        }
    }
}

} // namespace
