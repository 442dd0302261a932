/*
 * Talks to the index server, a separate process, over a local socket, and keeps that process
 * running. A request first gets an answering server through prepareServer and then runs as a
 * ZRSearchKitClientOperation on a connection of its own. The client remembers under m_stateMutex
 * that the server answered lately, so requests in quick succession skip the process check and the
 * ping. prepareServer holds m_startLock around each attempt, and m_stateMutex is taken inside it,
 * not the other way round. A denied operation calls back into the default client to drop that
 * trust and prepare a server again before it resends.
 */
#include "ZRFoundation/fulltext/ZRSearchKitClient.h"

#include "ZRFoundation/foundation/HelperPrograms.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QUuid>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace zr::searchindex;

double ZRSearchKitTimeoutTimeInterval = 30.0;
double ZRSearchKitAutoquitTimeInterval = 10.0;
unsigned ZRSearchKitAutoquitCountInterval = 1000;
double ZRSearchKitDenialWaitTimeInterval = 10.0;
double ZRSearchKitKillWaitTimeInterval = 2.0;
double ZRSearchKitPingWaitTimeInterval = 0.5;

namespace {

using Clock = std::chrono::steady_clock;

// Fractions of a millisecond are cut off: 0.5 gives 500 ms, 0.0004 gives 0.
std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(milliseconds(seconds));
}

// Connects to the server's socket; false when none listens there.
bool connectToServer(QLocalSocket& socket)
{
    const QString folder = serverFolder();
    if (folder.isNull())
        return false;
    socket.connectToServer(serverSocketPath(folder));
    return socket.waitForConnected(1000);
}

bool send(QLocalSocket& socket, const Message& message)
{
    const std::optional<QByteArray> frame = encodedFrame(message);
    if (!frame || socket.write(*frame) != frame->size())
        return false;
    // Without an event loop nothing else would push the buffered bytes out, so the loop waits
    // until the buffer is empty. A full second without progress counts as failure.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(1000))
            return false;
    }
    return true;
}

// Reads messages until `handle` answers true (done), the deadline passes or
// the connection ends; answers whether `handle` was done.
bool readUntil(QLocalSocket& socket, FrameReader& reader, Clock::time_point deadline,
    const std::function<bool(const Message&)>& handle, const std::function<bool()>& stop = {})
{
    Message message;
    while (true) {
        FrameReader::Result result;
        // Frames already buffered are handled before the connection and the deadline are looked
        // at, so an answer that arrived just before the server closed still counts. One read may
        // bring several frames or part of one.
        while ((result = reader.next(&message)) == FrameReader::Read) {
            if (handle(message))
                return true;
        }
        if (result == FrameReader::Invalid || socket.state() != QLocalSocket::ConnectedState)
            return false;
        // An empty stop means that the wait cannot be cancelled, as in pingServer.
        if (stop && stop())
            return false;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return false;
        // Wake at least once a second to see a cancel.
        if (socket.waitForReadyRead(int(std::min<qint64>(remaining.count(), 1000))))
            reader.append(socket.readAll());
        else if (socket.state() != QLocalSocket::ConnectedState)
            return false;
    }
}

QString documentPath(const QVariantMap& info)
{
    return info.value(ZRSearchKitOperationInfoDocumentPathKey).toString();
}

// Looks the process up afresh at each call, since its number may have passed to another program.
// Canonical paths let a link and its target compare equal, so program has to be canonical already.
bool runsServer(qint64 process, const QString& program)
{
    const std::optional<ZRApplicationInfo> app = ZRAppServices::sharedAppServices()->appWithProcessIdentifier(process);
    return app && QFileInfo(app->path).canonicalFilePath() == program;
}

} // namespace

ZRSearchKitClient::ZRSearchKitClient() = default;
ZRSearchKitClient::~ZRSearchKitClient() = default;

ZRSearchKitClient& ZRSearchKitClient::defaultClient()
{
    static ZRSearchKitClient client;
    return client;
}

QString ZRSearchKitClient::serverProgramPath()
{
    const QString chosen = qEnvironmentVariable("TOMELY_INDEX_SERVER");
    if (!chosen.isEmpty())
        return chosen;
    // A path found at the first call is kept for the life of the process; an empty one is looked
    // up again each time, so a helper that appears later is still found.
    static const QString installed = zr::installedHelperProgramPath(ZRSearchKitServerProgramName);
    return installed.isEmpty() ? zr::installedHelperProgramPath(ZRSearchKitServerProgramName) : installed;
}

QList<qint64> ZRSearchKitClient::serverProcesses()
{
    const QString program = QFileInfo(serverProgramPath()).canonicalFilePath();
    QList<qint64> processes;
    // canonicalFilePath is empty for a file that does not exist; going on would match processes
    // whose own path cannot be resolved either.
    if (program.isEmpty())
        return processes;
    // The application services list this user's processes only.
    for (const ZRApplicationInfo& app : ZRAppServices::sharedAppServices()->runningApps()) {
        if (QFileInfo(app.path).canonicalFilePath() == program)
            processes.append(app.processIdentifier);
    }
    return processes;
}

// Blocks for the whole kill pause, 2 s by default, even when the processes end at once.
void ZRSearchKitClient::endServerProcesses(const QList<qint64>& processes)
{
    const QString program = QFileInfo(serverProgramPath()).canonicalFilePath();
    for (const qint64 process : processes) {
        if (runsServer(process, program))
            ::kill(pid_t(process), SIGTERM);
    }
    sleepSeconds(ZRSearchKitKillWaitTimeInterval);
    // Only what still runs our program: a process number may have been reused.
    for (const qint64 process : processes) {
        if (runsServer(process, program))
            ::kill(pid_t(process), SIGKILL);
    }
}

QDateTime ZRSearchKitClient::lastServerCheckDate() const
{
    return zr::lockedValue(m_stateMutex, m_lastServerCheckDate);
}

// Clears the process number as well, so that startServer does not test a number that may belong to
// another process by then.
void ZRSearchKitClient::serverTaskDidTerminate()
{
    const std::lock_guard lock(m_stateMutex);
    m_serverIsAssumedResponsive = false;
    m_lastServerCheckDate = QDateTime();
    m_serverProcess = 0;
}

// False both when no server could be prepared and when the operation failed. m_startLock is free
// again while the operation runs, and has to be: after a denial the operation calls prepareServer
// itself, and the mutex is not recursive.
bool ZRSearchKitClient::runIndexOperationWithInfo(const QVariantMap& info)
{
    ZR_FORBID_MAIN_THREAD(false);
    ZRLogInfo(QStringLiteral("index"));
    if (!prepareServer())
        return false;
    ZRLogInfo(QStringLiteral("client starting index operation: %1").arg(documentPath(info)));
    // 45 s with the default interval of 30, counted anew for each resend after a denial.
    const std::shared_ptr<ZRSearchKitClientOperation> operation
        = ZRSearchKitClientOperation::clientOperationWithNotificationObject(info, 1.5 * ZRSearchKitTimeoutTimeInterval);
    operation->start();
    const bool successful = operation->successful();
    ZRLogInfo(QStringLiteral("client finished index operation: : %1 --> %2")
                  .arg(documentPath(info), successful ? QStringLiteral("YES") : QStringLiteral("NO")));
    if (successful) {
        // A finished request proves as much as a ping, so it renews the trust: another request
        // within 5 s goes straight to the server.
        const std::lock_guard lock(m_stateMutex);
        m_serverIsAssumedResponsive = true;
        m_lastServerCheckDate = QDateTime::currentDateTimeUtc();
        return true;
    }
    {
        const std::lock_guard lock(m_stateMutex);
        m_serverIsAssumedResponsive = false;
    }
    const QList<qint64> processes = serverProcesses();
    // A single server may just have failed on this document, so it is left running and the next
    // startServer pings it.
    if (processes.size() >= 2) {
        ZRLogSystem(QStringLiteral("kill index server"));
        endServerProcesses(processes);
    }
    return false;
}

bool ZRSearchKitClient::prepareServer()
{
    ZR_FORBID_MAIN_THREAD(false);
    ZRLogInfo(QStringLiteral("prepare server"));
    bool started = false;
    // An attempt that ends a silent or duplicate server returns false, and the next one finds none
    // and launches one, hence the loop. The lock is released between attempts, and a thread that
    // waited for it can profit from the trust set by the one before.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        const std::lock_guard lock(m_startLock);
        started = startServer();
    }
    return started;
}

bool ZRSearchKitClient::startServer()
{
    ZR_FORBID_MAIN_THREAD(false);
    ZRLogInfo(QStringLiteral("start server"));
    {
        const std::lock_guard lock(m_stateMutex);
        // The server this client launched has ended: trust ends with it.
        if (m_serverProcess && ::kill(pid_t(m_serverProcess), 0) != 0) {
            m_serverIsAssumedResponsive = false;
            m_lastServerCheckDate = QDateTime();
            m_serverProcess = 0;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Trust lasts 5 s: a check 3 s ago lets the request through at once, one 6 s ago leads to
        // the process list and a ping.
        if (m_lastServerCheckDate.isValid() && m_lastServerCheckDate.msecsTo(now) <= 5000
            && m_serverIsAssumedResponsive)
            return true;
        // Cleared before the checks, so that a return of false further down leaves no trust
        // behind.
        m_serverIsAssumedResponsive = false;
    }
    auto trust = [this] {
        const std::lock_guard lock(m_stateMutex);
        m_serverIsAssumedResponsive = true;
        m_lastServerCheckDate = QDateTime::currentDateTimeUtc();
    };
    ZRLogInfo(QStringLiteral("check server status"));
    const QList<qint64> processes = serverProcesses();
    // Several servers are ended together rather than one being picked; prepareServer's next
    // attempt then finds none and launches one.
    if (processes.size() >= 2) {
        ZRLogSystem(QStringLiteral("%1 process(es) already running with name %2")
                        .arg(processes.size())
                        .arg(ZRSearchKitServerProgramName));
        endServerProcesses(processes);
        return false;
    }
    if (processes.size() == 1) {
        if (pingServer()) {
            trust();
            return true;
        }
        ZRLogInfo(QStringLiteral("terminate server"));
        endServerProcesses(processes);
        return false;
    }
    const QString program = serverProgramPath();
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        ZRLogSystem(QStringLiteral("WARNING: could not find %1 inside the application bundle")
                        .arg(ZRSearchKitServerProgramName));
        return false;
    }
    ZRLogInfo(QStringLiteral("launch server"));
    qint64 process = 0;
    if (!QProcess::startDetached(program, {}, QString(), &process))
        return false;
    {
        const std::lock_guard lock(m_stateMutex);
        m_serverProcess = process;
    }
    if (pingServer()) {
        trust();
        return true;
    }
    // A single silent server is left alone here: the next attempt finds it, pings it again and
    // ends it if it stays silent.
    const QList<qint64> unresponsive = serverProcesses();
    if (unresponsive.size() >= 2) {
        ZRLogSystem(QStringLiteral("%1 unresponsive process(es) already running with name %2")
                        .arg(unresponsive.size())
                        .arg(ZRSearchKitServerProgramName));
        endServerProcesses(unresponsive);
    }
    return false;
}

bool ZRSearchKitClient::pingServer()
{
    ZR_FORBID_MAIN_THREAD(false);
    m_serverDidPingBack = false;
    QLocalSocket socket;
    FrameReader reader;
    // Ten attempts of 0.5 s give a new server about 5 s to begin listening, more when connecting
    // is slow. The connection is kept between attempts, so a late answer to an earlier ping counts
    // too.
    for (int attempt = 0; attempt < 10 && !m_serverDidPingBack; ++attempt) {
        ZRLogInfo(QStringLiteral("ping server"));
        if (socket.state() != QLocalSocket::ConnectedState) {
            socket.abort();
            // Part of a frame left from the old connection would garble the first message of the
            // new one.
            reader = FrameReader();
            if (!connectToServer(socket)) {
                sleepSeconds(ZRSearchKitPingWaitTimeInterval);
                continue;
            }
        }
        const auto deadline = Clock::now() + milliseconds(ZRSearchKitPingWaitTimeInterval);
        if (!send(socket, {ZRSearchKitPingNotificationName, {}, {}})) {
            std::this_thread::sleep_until(deadline);
            continue;
        }
        if (readUntil(socket, reader, deadline,
                [](const Message& message) { return message.name == ZRSearchKitPingBackNotificationName; })) {
            ZRLogInfo(QStringLiteral("received ping back"));
            m_serverDidPingBack = true;
        } else {
            // readUntil returns early when the connection breaks; sleeping out the rest keeps the
            // attempts from being used up in a moment.
            std::this_thread::sleep_until(deadline);
        }
    }
    return m_serverDidPingBack;
}

bool ZRSearchKitClient::indexDocumentAtURL(const QUrl& documentURL, const QUrl& indexURL, const QString& indexName)
{
    return runIndexOperationWithInfo({
        {ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeAdd},
        {ZRSearchKitOperationInfoIndexPathKey, indexURL.toLocalFile()},
        {ZRSearchKitOperationInfoIndexNameKey, indexName},
        {ZRSearchKitOperationInfoDocumentPathKey, documentURL.toLocalFile()},
    });
}

std::shared_ptr<ZRSearchKitClientOperation> ZRSearchKitClientOperation::clientOperationWithNotificationObject(
    const QVariantMap& info, double timeout)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<ZRSearchKitClientOperation>(new ZRSearchKitClientOperation(info, timeout));
}

// Answers must carry m_uuid back exactly as sent, capitals included, for start to take them as its
// own.
ZRSearchKitClientOperation::ZRSearchKitClientOperation(QVariantMap info, double timeout)
    : m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_info(std::move(info))
    , m_timeout(timeout)
{ }

QString ZRSearchKitClientOperation::description() const
{
    return QStringLiteral("<ZRSearchKitClientOperation:%1:%2>\n%3")
        .arg(quintptr(this), 0, 16)
        .arg(m_uuid)
        .arg(QVariant(m_info).toString());
}

// Each round of the loop is one sending. A denial can lead to another round; an answer, a cancel,
// a timeout or a failed connection ends the operation. m_finished stays set, so an operation
// cannot be run again.
void ZRSearchKitClientOperation::start()
{
    ZR_FORBID_MAIN_THREAD();
    if (m_finished)
        return;
    m_executing = true;
    const QString path = documentPath(m_info);
    while (!m_finished) {
        QLocalSocket socket;
        FrameReader reader;
        bool denied = false;
        // At least 0.1 s, so that a zero or negative timeout still leaves time to read an answer.
        const auto deadline = Clock::now() + milliseconds(std::max(0.1, m_timeout));
        if (connectToServer(socket) && send(socket, {ZRSearchKitIndexRequestNotificationName, m_uuid, m_info})) {
            readUntil(
                socket, reader, deadline,
                [&](const Message& message) {
                    if (message.object.toString() != m_uuid)
                        return false;
                    if (message.name == ZRSearchKitServerDidFinishNotificationName) {
                        // The result is stored before finishOperation sets m_finished, so a thread
                        // that sees the operation finished also sees its result.
                        m_successful = true;
                        finishOperation();
                        return true;
                    }
                    if (message.name == ZRSearchKitServerDidFailNotificationName) {
                        m_successful = false;
                        finishOperation();
                        return true;
                    }
                    if (message.name == ZRSearchKitServerDidDenyNotificationName) {
                        ZRLogSystem(QStringLiteral("index operation denied: %1").arg(path));
                        // A denial ends the reading but not the operation: m_finished stays false,
                        // and the code after the read decides on a resend.
                        denied = true;
                        return true;
                    }
                    return false;
                },
                [this] { return bool(m_finished); });
        }
        if (m_finished)
            return;
        // Without a denial the wait ran out or the connection failed; neither is tried again.
        if (!denied)
            break;
        // A server that is quitting denies; a new one takes the request,
        // but a request denied again and again fails.
        if (++m_denials > ZRSearchKitMaximumResends) {
            // With the limit at 3, denials one to three bring a pause and a resend, and the fourth
            // ends up here.
            ZRLogSystem(QStringLiteral("index operation denied %1 times: %2").arg(m_denials.load()).arg(path));
            m_successful = false;
            finishOperation();
            return;
        }
        ZRLogSystem(QStringLiteral("wait for server because operation denied: %1").arg(path));
        // The server said it is quitting: it is no longer trusted to answer.
        ZRSearchKitClient::defaultClient().serverTaskDidTerminate();
        // Gives the quitting server time to end, since prepareServer could otherwise find it still
        // running.
        sleepSeconds(ZRSearchKitDenialWaitTimeInterval);
        // The result can be ignored: without a server the next connection fails, and the operation
        // ends as failed.
        ZRSearchKitClient::defaultClient().prepareServer();
    }
    if (m_finished)
        return;
    ZRLogSystem(QStringLiteral("index operation timeout: %1").arg(path));
    m_successful = false;
    finishOperation();
}

// Sets flags and returns without waiting. start, blocked on another thread, notices within about a
// second while reading, but after a denial not before its pause and prepareServer are over.
void ZRSearchKitClientOperation::cancel()
{
    ZRLogInfo(QStringLiteral("cancel: %1").arg(documentPath(m_info)));
    finishOperation();
}

void ZRSearchKitClientOperation::finishOperation()
{
    m_finished = true;
    m_executing = false;
}
