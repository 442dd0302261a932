#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/searchindex/ZRFullTextIndex.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"

#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <mutex>

inline const QString ZRSearchKitServerBundleIdentifier = QStringLiteral("com.halvorsek.tomely_index");

// The settings the server starts with; the environment may shorten them
// (tests do).
struct ZRSearchKitServerSettings {
    // Idle time before quitting.
    double autoquitInterval = 10.0;
    // Requests served before quitting.
    quint64 autoquitCount = 1000;
    // The pause between closing the indexes and exiting.
    double exitDelay = 2.0;
    // Retries of an index file that exists but does not open, 0.1 s apart.
    int openRetries = 50;

    static ZRSearchKitServerSettings fromEnvironment();
};

// One index file and name the server works on: its own serial queue, which
// prepares the index first and then runs the requests in arrival order.
class ZRSearchKitIndex {
public:
    ZRSearchKitIndex(QString path, QString name, int openRetries);
    ~ZRSearchKitIndex();

    const ZRDispatchQueue& queue() const { return m_queue; }
    // Both run on the queue.
    void prepareIndex();
    bool runOperation(const QVariantMap& record);
    void flushAndClose();

private:
    bool add(const QVariantMap& record);
    bool remove(const QVariantMap& record);

    QString m_path;
    QString m_name;
    int m_openRetries;
    std::unique_ptr<zr::searchindex::Index> m_index;
    ZRDispatchQueue m_queue;
};

// The server: a local socket in the user's runtime folder, served to this
// user's processes only, one queue per index file, quitting when idle, after
// its request limit or when asked.
class ZRSearchKitServer : public QObject {
    Q_OBJECT
public:
    explicit ZRSearchKitServer(ZRSearchKitServerSettings settings);
    ~ZRSearchKitServer() override;

    // False when another server holds the lock or the socket cannot be made.
    bool startServer();

private:
    void acceptConnections();
    void readConnection(QLocalSocket* socket);
    void handleMessage(QLocalSocket* socket, const zr::searchindex::Message& message);
    void indexRequest(QLocalSocket* socket, const zr::searchindex::Message& message);
    void answer(QLocalSocket* socket, const QString& name, const QVariant& object, const QVariantMap& userInfo);
    void operationEnded(QPointer<QLocalSocket> socket, const QVariantMap& record, bool succeeded);
    void resetAutoquit();
    void terminateServerSoon();

    ZRSearchKitServerSettings m_settings;
    QLocalServer m_server;
    QTimer m_idleTimer;
    int m_lockDescriptor = -1;
    QString m_socketPath;
    quint32 m_queueCount = 0;
    quint64 m_operationCount = 0;
    bool m_terminating = false;
    QHash<QLocalSocket*, std::shared_ptr<zr::searchindex::FrameReader>> m_readers;
    QHash<QString, std::shared_ptr<ZRSearchKitIndex>> m_indexes;
};
