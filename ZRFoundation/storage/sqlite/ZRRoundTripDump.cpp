#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"

#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <thread>

namespace {

const QString builtInToolPath = QStringLiteral("/usr/bin/sqlite3");
const QByteArray failedDumpEnding = QByteArrayLiteral("ROLLBACK; -- due to errors");
const QByteArray committingEnding = QByteArrayLiteral("COMMIT;\n");

// How long one wait for a process lasts before the run looks at its flags again.
constexpr int pollMilliseconds = 50;
// Unsent input the load may hold back before the dump is read again.
constexpr qint64 maximumPendingInput = 4 * 1024 * 1024;
// How long a terminated process gets to exit before it is killed.
constexpr int terminationGraceMilliseconds = 2000;
// Keeps the end of what a process wrote to its error output, for the log.
constexpr qsizetype errorOutputTail = 1024;

std::mutex& defaultToolLock()
{
    static std::mutex lock;
    return lock;
}

QString& defaultTool()
{
    static QString path = builtInToolPath;
    return path;
}

// Passes the dump's text on and holds back its last line, so that the
// rollback a damaged dump ends with can become a commit.
class DumpEndingFilter {
public:
    QByteArray take(const QByteArray& chunk)
    {
        m_held += chunk;
        // The last line starts after the last line break that is not the text's final character.
        const qsizetype searchFrom = m_held.endsWith('\n') ? m_held.size() - 2 : m_held.size() - 1;
        const qsizetype lastBreak = searchFrom >= 0 ? m_held.lastIndexOf('\n', searchFrom) : -1;
        if (lastBreak < 0)
            return {};
        QByteArray passed = m_held.left(lastBreak + 1);
        m_held.remove(0, lastBreak + 1);
        return passed;
    }

    QByteArray finish()
    {
        QByteArray rest;
        rest.swap(m_held);
        if (rest.trimmed() == failedDumpEnding)
            return committingEnding;
        return rest;
    }

private:
    QByteArray m_held;
};

void keepTail(QByteArray* tail, const QByteArray& more)
{
    if (more.isEmpty())
        return;
    *tail += more;
    if (tail->size() > errorOutputTail)
        tail->remove(0, tail->size() - errorOutputTail);
}

bool isRunning(const QProcess& process)
{
    return process.state() != QProcess::NotRunning;
}

void stop(QProcess& process)
{
    if (!isRunning(process))
        return;
    process.terminate();
    if (!process.waitForFinished(terminationGraceMilliseconds)) {
        process.kill();
        process.waitForFinished(terminationGraceMilliseconds);
    }
}

// Empty when the process ran to its end with status 0.
QString exitProblem(const QProcess& process, const QString& role, const QByteArray& errors)
{
    QString problem;
    if (process.exitStatus() != QProcess::NormalExit)
        problem = QStringLiteral("%1 process crashed").arg(role);
    else if (process.exitCode() != 0)
        problem = QStringLiteral("%1 process exited with status %2").arg(role).arg(process.exitCode());
    if (!problem.isEmpty() && !errors.trimmed().isEmpty())
        problem += QStringLiteral(": ") + QString::fromUtf8(errors.trimmed());
    return problem;
}

} // namespace

std::shared_ptr<ZRRoundTripDump> ZRRoundTripDump::create()
{
    return std::make_shared<ZRRoundTripDump>(Passkey());
}

ZRRoundTripDump::ZRRoundTripDump(Passkey)
    : m_toolPath(defaultToolPath())
{ }

ZRRoundTripDump::~ZRRoundTripDump() = default;

QString ZRRoundTripDump::defaultToolPath()
{
    const std::lock_guard lock(defaultToolLock());
    return defaultTool();
}

void ZRRoundTripDump::setDefaultToolPath(const QString& path)
{
    const std::lock_guard lock(defaultToolLock());
    defaultTool() = path.isEmpty() ? builtInToolPath : path;
}

QUrl ZRRoundTripDump::initialURL() const
{
    const std::lock_guard lock(m_lock);
    return m_initialURL;
}

void ZRRoundTripDump::setInitialURL(const QUrl& url)
{
    const std::lock_guard lock(m_lock);
    m_initialURL = url;
}

QUrl ZRRoundTripDump::finalURL() const
{
    const std::lock_guard lock(m_lock);
    return m_finalURL;
}

void ZRRoundTripDump::setFinalURL(const QUrl& url)
{
    const std::lock_guard lock(m_lock);
    m_finalURL = url;
}

QString ZRRoundTripDump::toolPath() const
{
    const std::lock_guard lock(m_lock);
    return m_toolPath;
}

void ZRRoundTripDump::setToolPath(const QString& path)
{
    const std::lock_guard lock(m_lock);
    m_toolPath = path;
}

ZRRoundTripDump::Task ZRRoundTripDump::dumpTask() const
{
    const std::lock_guard lock(m_lock);
    return {m_toolPath, {m_initialURL.toLocalFile(), QStringLiteral(".dump")}};
}

ZRRoundTripDump::Task ZRRoundTripDump::undumpTask() const
{
    const std::lock_guard lock(m_lock);
    return {m_toolPath, {m_finalURL.toLocalFile()}};
}

QString ZRRoundTripDump::failureReason() const
{
    const std::lock_guard lock(m_lock);
    return m_failureReason;
}

void ZRRoundTripDump::start()
{
    if (verbose())
        ZRLogInfo(QStringLiteral("start"));
    {
        const std::lock_guard lock(m_lock);
        if (m_started) {
            if (verbose())
                ZRLogInfo(QStringLiteral("already started"));
            return;
        }
        m_started = true;
    }
    // Each thread keeps the run alive until it is done with it.
    std::thread([self = shared_from_this()] { self->runTimeout(); }).detach();
    std::thread([self = shared_from_this()] { self->runRoundTripDump(); }).detach();
}

void ZRRoundTripDump::waitUntilFinished()
{
    std::unique_lock lock(m_lock);
    // A run that never started would never wake the waiter.
    if (!m_started)
        return;
    m_finishedCondition.wait(lock, [this] { return m_finished; });
}

void ZRRoundTripDump::cancel()
{
    // The processes belong to the run's thread, which terminates them as soon
    // as it sees the flag (within one poll interval).
    m_canceled = true;
    m_finishedCondition.notify_all();
}

bool ZRRoundTripDump::isFinished() const
{
    const std::lock_guard lock(m_lock);
    return m_finished;
}

void ZRRoundTripDump::fail(const QString& reason)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_failureReason.isEmpty())
            m_failureReason = reason;
    }
    m_failed = true;
}

void ZRRoundTripDump::finish()
{
    ZRNotificationCenter::defaultCenter().post(
        ZRRoundTripDumpDidFinishNotification, ZRObjectReference::variant(shared_from_this()));
    {
        const std::lock_guard lock(m_lock);
        m_finished = true;
    }
    m_finishedCondition.notify_all();
}

void ZRRoundTripDump::runTimeout()
{
    const double seconds = timeout();
    if (seconds < minimumTimeout)
        return;
    if (verbose())
        ZRLogInfo(QStringLiteral("setting up timeout for round trip dump = %1 seconds").arg(seconds, 0, 'f', 2));
    bool ended = false;
    {
        std::unique_lock lock(m_lock);
        // Woken early when the run ends, so a finished run does not keep this
        // thread (and the object) for the whole time limit.
        ended
            = m_finishedCondition.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_finished; });
    }
    if (!ended) {
        if (verbose())
            ZRLogInfo(QStringLiteral("round trip dump has timed out"));
        cancel();
    }
}

void ZRRoundTripDump::runRoundTripDump()
{
    const Task dumpCommand = dumpTask();
    const Task undumpCommand = undumpTask();
    if (verbose()) {
        ZRLogInfo(QStringLiteral("starting round trip dump:\n initial URL = %1\n   final URL = %2\n")
                      .arg(dumpCommand.arguments.value(0), undumpCommand.arguments.value(0)));
    }

    const QFileInfo tool(dumpCommand.program);
    if (!tool.exists() || tool.isDir()) {
        const QString reason = QStringLiteral("no sqlite3 executable at path %1").arg(dumpCommand.program);
        ZRLogError(reason);
        fail(reason);
        finish();
        return;
    }

    QProcess dump;
    QProcess undump;
    dump.setProgram(dumpCommand.program);
    dump.setArguments(dumpCommand.arguments);
    dump.setStandardInputFile(QProcess::nullDevice());
    undump.setProgram(undumpCommand.program);
    undump.setArguments(undumpCommand.arguments);
    undump.setStandardOutputFile(QProcess::nullDevice());

    // A tool that cannot be executed reports that at once; the wait is only
    // a bound for a machine under heavy load.
    dump.start();
    if (!dump.waitForStarted(30000)) {
        const QString reason
            = QStringLiteral("could not start %1 for the dump: %2").arg(dumpCommand.program, dump.errorString());
        ZRLogError(reason);
        fail(reason);
        finish();
        return;
    }
    undump.start();
    if (!undump.waitForStarted(30000)) {
        const QString reason
            = QStringLiteral("could not start %1 for the load: %2").arg(undumpCommand.program, undump.errorString());
        ZRLogError(reason);
        stop(dump);
        fail(reason);
        finish();
        return;
    }
    if (verbose())
        ZRLogInfo(QStringLiteral("round trip dump did start"));

    DumpEndingFilter filter;
    QByteArray dumpErrors;
    QByteArray undumpErrors;
    bool loadEndedEarly = false;
    while (!canceled()) {
        if (dump.bytesAvailable() == 0 && isRunning(dump))
            dump.waitForReadyRead(pollMilliseconds);
        keepTail(&dumpErrors, dump.readAllStandardError());
        const QByteArray chunk = dump.readAllStandardOutput();
        if (!chunk.isEmpty())
            undump.write(filter.take(chunk));
        // The load reads at its own pace; its error output is read meanwhile so
        // that it never blocks on a full pipe.
        while (undump.bytesToWrite() > maximumPendingInput && isRunning(undump) && !canceled())
            undump.waitForBytesWritten(pollMilliseconds);
        keepTail(&undumpErrors, undump.readAllStandardError());
        if (!isRunning(undump)) {
            loadEndedEarly = true;
            break;
        }
        if (!isRunning(dump) && dump.bytesAvailable() == 0)
            break;
    }

    if (!canceled() && !loadEndedEarly) {
        if (verbose())
            ZRLogInfo(QStringLiteral("dump task did terminate"));
        undump.write(filter.finish());
        while (undump.bytesToWrite() > 0 && isRunning(undump) && !canceled())
            undump.waitForBytesWritten(pollMilliseconds);
        undump.closeWriteChannel();
        while (isRunning(undump) && !canceled()) {
            undump.waitForFinished(pollMilliseconds);
            keepTail(&undumpErrors, undump.readAllStandardError());
        }
        keepTail(&undumpErrors, undump.readAllStandardError());
    }

    if (canceled()) {
        // The load first, so that the dump is not left writing into a pipe
        // nobody reads.
        stop(undump);
        stop(dump);
    } else if (loadEndedEarly) {
        stop(dump);
        const QString problem = exitProblem(undump, QStringLiteral("load"), undumpErrors);
        fail(problem.isEmpty() ? QStringLiteral("load process ended before the dump was complete") : problem);
    } else {
        if (verbose()) {
            ZRLogInfo(QStringLiteral("undump task did terminate"));
            ZRLogInfo(QStringLiteral("round trip dump is done"));
        }
        const QString dumpProblem = exitProblem(dump, QStringLiteral("dump"), dumpErrors);
        const QString undumpProblem = exitProblem(undump, QStringLiteral("load"), undumpErrors);
        if (!dumpProblem.isEmpty())
            fail(dumpProblem);
        else if (!undumpProblem.isEmpty())
            fail(undumpProblem);
    }
    if (failed())
        ZRLogError(QStringLiteral("round trip dump failed: %1").arg(failureReason()));
    finish();
}
