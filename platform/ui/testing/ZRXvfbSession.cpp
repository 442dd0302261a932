/*
 * Runs a private X server and a window manager for tests, and programs against them. start
 * launches Xvfb, reads the display number it reports through a pipe and puts it in DISPLAY;
 * openbox and the programs started by run inherit it from there, so the order matters. Both
 * process ids are kept as members for stop, and a failed start leaves its cause in m_reason.
 */
#include "platform/ui/testing/ZRXvfbSession.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Descriptors without close-on-exec (the -displayfd pipe) pass to the child.
// The child is ended when this process dies, so a crashed test leaves no
// server behind; its output goes nowhere.
pid_t spawn(const QString& path, const QStringList& arguments)
{
    // All allocation happens before fork, because in the child another thread's heap lock could
    // stay held forever. argv points into these byte arrays, so they must stay unchanged until
    // execv.
    QList<QByteArray> storage{path.toLocal8Bit()};
    for (const QString& argument : arguments)
        storage.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // reveals that.
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
    // parent.
    _exit(127);
}

void endProcess(pid_t& pid)
{
    // Passed on to kill, 0 would signal the whole process group and -1 every process it may reach.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 50 looks 20 ms apart give the process about a second to end by itself; a successful waitpid
    // also reaps it, so no zombie stays.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

ZRXvfbSession::~ZRXvfbSession()
{
    stop();
}

bool ZRXvfbSession::start()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (server.isEmpty() || manager.isEmpty()) {
        m_reason = QStringLiteral("Xvfb or openbox is not installed (scripts/install-deps installs both)");
        return false;
    }
    int fds[2];
    // Only the read end is closed on exec: the server must inherit the write end, whose number it
    // gets as an argument.
    if (pipe(fds) != 0 || fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0) {
        m_reason = QStringLiteral("no pipe for -displayfd");
        return false;
    }
    m_serverPid = spawn(server,
        {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    // With this copy closed, a server that exits early shows as end of file on the read end, which
    // ends the loop below before its time is up.
    close(fds[1]);
    if (m_serverPid <= 0) {
        close(fds[0]);
        m_reason = QStringLiteral("Xvfb did not start");
        return false;
    }
    // The server writes its display number and a line end once it accepts
    // clients; 64 bytes and 15 seconds bound the wait.
    QByteArray number;
    pollfd readable{fds[0], POLLIN, 0};
    for (int turn = 0; turn < 150 && !number.endsWith('\n') && number.size() < 64; ++turn) {
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[64];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, int(got));
    }
    close(fds[0]);
    bool valid = false;
    // The bytes "99" and a line end give 99 and the display ":99"; empty input fails the
    // conversion.
    const int displayNumber = number.trimmed().toInt(&valid);
    if (!valid) {
        endProcess(m_serverPid);
        m_reason = QStringLiteral("Xvfb did not report a display");
        return false;
    }
    m_display = QStringLiteral(":%1").arg(displayNumber);
    qputenv("DISPLAY", m_display.toLocal8Bit());
    m_managerPid = spawn(manager, {QStringLiteral("--sm-disable")});
    if (m_managerPid <= 0 || !waitForWindowManager()) {
        stop();
        m_reason = QStringLiteral("openbox did not start on the private display");
        return false;
    }
    return true;
}

bool ZRXvfbSession::waitForWindowManager()
{
    // A window manager that runs marks the root window; 100 looks, 100 ms apart.
    for (int turn = 0; turn < 100; ++turn) {
        const QString out
            = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, 5000);
        if (out.contains(QLatin1String("window id")))
            return true;
        // An openbox that has already exited is reaped here, and its id cleared so that stop
        // cannot signal a process that got the same number later.
        if (waitpid(m_managerPid, nullptr, WNOHANG) == m_managerPid) {
            m_managerPid = -1;
            return false;
        }
        QThread::msleep(100);
    }
    return false;
}

void ZRXvfbSession::stop()
{
    // The manager goes first, while the display it is connected to still exists.
    endProcess(m_managerPid);
    endProcess(m_serverPid);
}

QString ZRXvfbSession::run(
    const QString& program, const QStringList& arguments, int timeoutMs, int* exitCode, QString* errorOutput)
{
    QProcess process;
    process.start(program, arguments);
    // The limit applies to starting and to finishing separately, so a call can last about twice
    // timeoutMs plus the second after the kill. On this path exitCode and errorOutput keep the
    // caller's values.
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    if (errorOutput)
        *errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash or a non-zero exit gives an empty text even if the program printed something; the
    // two out-parameters, filled before this, tell it from a silent success.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}
