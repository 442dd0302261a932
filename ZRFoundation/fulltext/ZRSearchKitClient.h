#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class QLocalSocket;

// Seconds the client waits for one answer: 1.5 times this, read at each
// request.
extern double ZRSearchKitTimeoutTimeInterval;
// The server's own idle time and request limit, as it starts with them; the
// framework does not read these copies.
extern double ZRSearchKitAutoquitTimeInterval;
extern unsigned ZRSearchKitAutoquitCountInterval;
// The pause after a denial before the request is sent again, the pause after
// asking servers to end before they are killed, and the wait for each of the
// ten ping-backs.
extern double ZRSearchKitDenialWaitTimeInterval;
extern double ZRSearchKitKillWaitTimeInterval;
extern double ZRSearchKitPingWaitTimeInterval;
// A request denied this many times in a row fails.
inline constexpr int ZRSearchKitMaximumResends = 3;

// The framework's side of the index server: finds, starts, pings and ends
// the server process, and runs requests on it. Everything blocks its caller
// and must not run on the main thread; nothing needs a running event loop.
class ZRSearchKitClient {
public:
    ZRSearchKitClient();
    ~ZRSearchKitClient();

    static ZRSearchKitClient& defaultClient();

    // Runs one request; YES when the server reported it done.
    bool runIndexOperationWithInfo(const QVariantMap& info);
    bool prepareServer();
    bool startServer();
    bool pingServer();
    bool indexDocumentAtURL(const QUrl& documentURL, const QUrl& indexURL, const QString& indexName);

    // The server the client launched has ended: trust in it ends.
    void serverTaskDidTerminate();
    bool serverDidPingBack() const { return m_serverDidPingBack; }
    QDateTime lastServerCheckDate() const;

    // The server program: TOMELY_INDEX_SERVER when set (tests point it
    // elsewhere), else "tomely_index" beside the framework library.
    static QString serverProgramPath();
    // This user's processes that run the server program.
    static QList<qint64> serverProcesses();
    // Asks each to end, and kills those still running it after the pause.
    static void endServerProcesses(const QList<qint64>& processes);

private:
    std::mutex m_startLock;
    mutable std::mutex m_stateMutex;
    bool m_serverIsAssumedResponsive = false;
    QDateTime m_lastServerCheckDate;
    qint64 m_serverProcess = 0;
    // Set by the thread that pings, read by any.
    std::atomic<bool> m_serverDidPingBack{false};
};

// One request and the wait for its answer, on a connection of its own.
class ZRSearchKitClientOperation {
public:
    static std::shared_ptr<ZRSearchKitClientOperation> clientOperationWithNotificationObject(const QVariantMap& info,
                                                                                           double timeout);

    // Sends the request and returns when it is answered, timed out or denied
    // too often.
    void start();
    void cancel();

    const QString& uuid() const { return m_uuid; }
    const QVariantMap& notificationInfo() const { return m_info; }
    double timeoutInterval() const { return m_timeout; }
    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }
    bool successful() const { return m_successful; }
    // Denials received.
    int denialCount() const { return m_denials; }
    QString description() const;

private:
    ZRSearchKitClientOperation(QVariantMap info, double timeout);
    void finishOperation();

    QString m_uuid;
    QVariantMap m_info;
    double m_timeout;
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_successful{false};
    std::atomic<int> m_denials{0};
};
