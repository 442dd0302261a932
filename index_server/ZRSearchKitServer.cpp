/*
 * Runs add and remove requests against full-text index files for clients on a local socket, and
 * ends the process when it is no longer needed. Socket, timer and bookkeeping stay with the server
 * object; each accepted request becomes a checked record on the serial queue of its index, and the
 * outcome comes back as a queued call that answers the client and counts the work down.
 * startServer has to succeed before connections arrive. Once m_terminating is set, index requests
 * are denied while a separate thread flushes and closes the indexes.
 */
#include "index_server/ZRSearchKitServer.h"

#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace zr::searchindex;

namespace {

// Connections beyond this are closed at once.
constexpr qsizetype maximumConnections = 64;

// An unset variable reads as an empty string, which does not parse, so the fallback stands. Text
// such as "abc" and negative numbers also give the fallback, while "0" is accepted as zero
// seconds.
double environmentSeconds(const char* name, double fallback)
{
    bool valid = false;
    const double value = qEnvironmentVariable(name).toDouble(&valid);
    return valid && value >= 0 ? value : fallback;
}

// The cast cuts off anything below a millisecond: 0.25 becomes 250 ms, 0.0004 becomes 0 ms.
std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

bool isRegularFile(const QString& path)
{
    // lstat looks at the path itself and does not follow a link, so a symbolic link to a regular
    // file is refused here, as is a missing file.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// Compares whole components, so "/a/../b" and "/a/./b" fail while "/a/..b" passes; "/a//b" passes
// too because empty parts are skipped. A NUL character is refused because C file functions would
// stop at it and see a different path from the one checked.
bool isCleanAbsolutePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

ZRSearchKitServerSettings ZRSearchKitServerSettings::fromEnvironment()
{
    ZRSearchKitServerSettings settings;
    settings.autoquitInterval = environmentSeconds("TOMELY_INDEX_AUTOQUIT_INTERVAL", settings.autoquitInterval);
    settings.exitDelay = environmentSeconds("TOMELY_INDEX_EXIT_DELAY", settings.exitDelay);
    bool valid = false;
    // A value that is no unsigned number leaves the default. Zero is taken as given: the first
    // request then makes the count 1, which exceeds 0, and is denied. openRetries is not read from
    // the environment.
    const quint64 count = qEnvironmentVariable("TOMELY_INDEX_AUTOQUIT_COUNT").toULongLong(&valid);
    if (valid)
        settings.autoquitCount = count;
    return settings;
}

// Opens nothing yet; m_index stays null until prepareIndex has run. The queue label reads m_name
// and not the parameter, which has been moved from by then, so m_name must stay declared before
// m_queue.
ZRSearchKitIndex::ZRSearchKitIndex(QString path, QString name, int openRetries)
    : m_path(std::move(path))
    , m_name(std::move(name))
    , m_openRetries(openRetries)
    , m_queue(ZRDispatchQueue::create(QStringLiteral("tomely_index.") + m_name))
{ }

ZRSearchKitIndex::~ZRSearchKitIndex() = default;

// Creates or opens the index. On failure m_index stays null and runOperation reports failure for
// each request, so clients still get an answer. The server queues this once per object, so the
// outcome also holds for later requests.
void ZRSearchKitIndex::prepareIndex()
{
    if (m_index) {
        ZRLogSystem(QStringLiteral("Index reference already exists for path: %1").arg(m_path));
        return;
    }
    const QFileInfo info(m_path);
    // exists() follows links and is false for a dangling one. The link test keeps such a path from
    // counting as free, so no index is created through the link.
    if (!info.exists() && !info.isSymLink()) {
        QDir().mkpath(info.absolutePath());
        m_index = Index::create(m_path, m_name, {2, englishStopWords()});
        return;
    }
    if (info.isDir()) {
        ZRLogSystem(QStringLiteral("Could not create index file because path is a directory: %1").arg(m_path));
        return;
    }
    // The first attempt has no pause: with 50 retries there are up to 51 attempts and 50 pauses,
    // about 5 seconds plus the time of the opens. The pauses hold up the queue this runs on.
    for (int attempt = 0; attempt <= m_openRetries && !m_index; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_index = Index::open(m_path, m_name);
    }
    if (!m_index) {
        ZRLogSystem(QFileInfo::exists(m_path) ? QStringLiteral("Could not load index file at path: %1").arg(m_path)
                                              : QStringLiteral("No index file at path: %1").arg(m_path));
    }
}

// With a text file given, its text is indexed under the document's URL in place of the document's
// own content. Properties are set after a successful add, so a failed one leaves them alone.
bool ZRSearchKitIndex::add(const QVariantMap& record)
{
    const QUrl url = QUrl::fromLocalFile(record.value(ZRSearchKitOperationInfoDocumentPathKey).toString());
    const QString textPath = record.value(ZRSearchKitOperationInfoTextFilePathKey).toString();
    bool added = false;
    if (!textPath.isEmpty()) {
        QString text;
        // An unreadable text file fails the whole request; the document itself is not tried
        // instead.
        if (!extractText(textPath, &text))
            return false;
        added = m_index->addText(url, text);
    } else {
        added = m_index->addFile(url);
    }
    const QVariantMap properties = record.value(ZRSearchKitOperationInfoDocumentPropertiesKey).toMap();
    if (added && !properties.isEmpty())
        m_index->setProperties(url, properties);
    return added;
}

bool ZRSearchKitIndex::remove(const QVariantMap& record)
{
    return m_index->remove(QUrl::fromLocalFile(record.value(ZRSearchKitOperationInfoDocumentPathKey).toString()));
}

// An unknown type leaves succeeded false. The requested flush happens only after a successful
// change, and its absence leaves the writing to a later flush or to flushAndClose.
bool ZRSearchKitIndex::runOperation(const QVariantMap& record)
{
    if (!m_index)
        return false;
    const QString type = record.value(ZRSearchKitOperationInfoTypeKey).toString();
    bool succeeded = false;
    if (type == ZRSearchKitOperationTypeAdd)
        succeeded = add(record);
    else if (type == ZRSearchKitOperationTypeRemove)
        succeeded = remove(record);
    if (succeeded && record.value(ZRSearchKitOperationInfoFlushKey).toBool())
        m_index->flush();
    return succeeded;
}

// Resetting m_index makes a second call do nothing, and an operation run after this one would
// return false instead of reaching a closed index.
void ZRSearchKitIndex::flushAndClose()
{
    if (!m_index)
        return;
    m_index->flush();
    m_index->close();
    m_index.reset();
}

ZRSearchKitServer::ZRSearchKitServer(ZRSearchKitServerSettings settings)
    : m_settings(settings)
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &ZRSearchKitServer::terminateServerSoon);
    connect(&m_server, &QLocalServer::newConnection, this, &ZRSearchKitServer::acceptConnections);
}

ZRSearchKitServer::~ZRSearchKitServer()
{
    // The connections are children of the listening server, a member that
    // outlives the tables: cut them off from this object before the members
    // go, or each one's disconnected signal reaches a table already destroyed.
    for (QLocalSocket* socket : m_readers.keys())
        QObject::disconnect(socket, nullptr, this, nullptr);
    m_readers.clear();
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

bool ZRSearchKitServer::startServer()
{
    ZRError error;
    const QString folder = serverFolder(&error);
    if (folder.isNull()) {
        ZRLogSystem(error.localizedDescription());
        return false;
    }
    // One server per user: a second one finds the lock taken and leaves the
    // first one's socket alone.
    m_lockDescriptor = ::open(QFile::encodeName(serverLockPath(folder)).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes the attempt fail at once instead of waiting for the other server to end. The
    // descriptor stays open for the life of this object because closing it releases the lock.
    if (m_lockDescriptor < 0 || ::flock(m_lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        ZRLogSystem(QStringLiteral("Another index server is running."));
        return false;
    }
    m_socketPath = serverSocketPath(folder);
    // A process that ended abruptly can leave its socket file behind, and listening would then
    // fail. Removing it is right only after the lock is held; before that it could be a running
    // server's socket.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath)) {
        ZRLogSystem(QStringLiteral("Could not listen at %1: %2").arg(m_socketPath, m_server.errorString()));
        return false;
    }
    // Starts the idle countdown right away, so a server that nobody contacts also quits.
    resetAutoquit();
    return true;
}

void ZRSearchKitServer::acceptConnections()
{
    // One newConnection signal may stand for several waiting connections, so the loop runs until
    // none is left.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        const std::optional<uint> peer = peerUserID(socket->socketDescriptor());
        if (m_terminating || !peer || *peer != ::getuid() || m_readers.size() >= maximumConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_readers.insert(socket, std::make_shared<FrameReader>());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_readers.remove(socket);
            socket->deleteLater();
        });
        // Bytes may have arrived before readyRead was connected, and no further signal has to come
        // for them.
        readConnection(socket);
    }
}

void ZRSearchKitServer::readConnection(QLocalSocket* socket)
{
    // This copy keeps the reader alive through the loop, even when handling a message removes its
    // entry from m_readers.
    const std::shared_ptr<FrameReader> reader = m_readers.value(socket);
    if (!reader)
        return;
    reader->append(socket->readAll());
    Message message;
    // One read can hold several frames, or only part of one. Complete frames are handled in order
    // and the rest waits in the reader for the next call.
    while (!m_terminating) {
        const FrameReader::Result result = reader->next(&message);
        if (result == FrameReader::NeedMore)
            return;
        if (result == FrameReader::Invalid) {
            m_readers.remove(socket);
            socket->abort();
            return;
        }
        handleMessage(socket, message);
        // Handling may have dropped the connection, for instance after an unknown message name;
        // frames behind it are then not run.
        if (!m_readers.contains(socket))
            return;
    }
}

void ZRSearchKitServer::handleMessage(QLocalSocket* socket, const Message& message)
{
    if (message.name == ZRSearchKitPingNotificationName) {
        answer(socket, ZRSearchKitPingBackNotificationName, {}, {});
        resetAutoquit();
    } else if (message.name == ZRSearchKitTerminateNotificationName) {
        terminateServerSoon();
    } else if (message.name == ZRSearchKitIndexRequestNotificationName) {
        indexRequest(socket, message);
    } else {
        // Nothing but the three requests is spoken here.
        m_readers.remove(socket);
        socket->abort();
    }
}

void ZRSearchKitServer::indexRequest(QLocalSocket* socket, const Message& message)
{
    const QVariantMap& info = message.userInfo;
    // The value under this key replaces the request limit, not the idle time, and it does so for
    // the whole server, not just for this connection.
    if (info.contains(ZRSearchKitOperationInfoAutoquitIntervalKey)) {
        bool valid = false;
        const qulonglong limit = info.value(ZRSearchKitOperationInfoAutoquitIntervalKey).toULongLong(&valid);
        if (valid)
            m_settings.autoquitCount = limit;
    }
    // Counts requests before they are checked, so malformed ones use up the limit too. With a
    // limit of 1000, number 1000 is still served and number 1001 starts the shutdown and is
    // denied.
    ++m_operationCount;
    if (m_operationCount > m_settings.autoquitCount)
        terminateServerSoon();
    if (m_terminating) {
        answer(socket, ZRSearchKitServerDidDenyNotificationName, message.object, message.userInfo);
        return;
    }
    // A value of another type reads as an empty string and counts as not present, as does an empty
    // string.
    auto text = [&](const QString& key, bool* present) {
        const QVariant value = info.value(key);
        if (present)
            *present = value.typeId() == QMetaType::QString && !value.toString().isEmpty();
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    bool hasType = false, hasIndexPath = false, hasIndexName = false, hasDocumentPath = false;
    const QString identifier = message.object.typeId() == QMetaType::QString ? message.object.toString() : QString();
    // Rebuilds the request from known keys with fixed types, so the code on the index queue needs
    // no type checks. The same record goes back to the client with the finished or failed answer.
    QVariantMap record{
        {ZRSearchKitOperationInfoUUIDKey, identifier},
        {ZRSearchKitOperationInfoTypeKey, text(ZRSearchKitOperationInfoTypeKey, &hasType)},
        {ZRSearchKitOperationInfoIndexPathKey, text(ZRSearchKitOperationInfoIndexPathKey, &hasIndexPath)},
        {ZRSearchKitOperationInfoIndexNameKey, text(ZRSearchKitOperationInfoIndexNameKey, &hasIndexName)},
        {ZRSearchKitOperationInfoDocumentPathKey, text(ZRSearchKitOperationInfoDocumentPathKey, &hasDocumentPath)},
        {ZRSearchKitOperationInfoDocumentPropertiesKey,
         info.value(ZRSearchKitOperationInfoDocumentPropertiesKey).typeId() == QMetaType::QVariantMap
             ? info.value(ZRSearchKitOperationInfoDocumentPropertiesKey).toMap()
             : QVariantMap()},
        {ZRSearchKitOperationInfoTextFilePathKey, text(ZRSearchKitOperationInfoTextFilePathKey, nullptr)},
        {ZRSearchKitOperationInfoFlushKey, info.value(ZRSearchKitOperationInfoFlushKey).typeId() == QMetaType::Bool
                                               ? info.value(ZRSearchKitOperationInfoFlushKey).toBool()
                                               : false},
    };
    // Without an identifier no answer could be told apart.
    if (identifier.isEmpty())
        return;
    const QString type = record.value(ZRSearchKitOperationInfoTypeKey).toString();
    const QString indexPath = record.value(ZRSearchKitOperationInfoIndexPathKey).toString();
    const QString documentPath = record.value(ZRSearchKitOperationInfoDocumentPathKey).toString();
    const QString textPath = record.value(ZRSearchKitOperationInfoTextFilePathKey).toString();
    const bool isAdd = type == ZRSearchKitOperationTypeAdd;
    // Only index files of a library's "Spotlight" folder, and for an add only
    // regular files, are touched; anything else fails at once.
    const bool acceptable = hasType && hasIndexPath && hasIndexName && hasDocumentPath
        && (isAdd || type == ZRSearchKitOperationTypeRemove) && isAcceptableIndexPath(indexPath)
        && isCleanAbsolutePath(documentPath) && (!isAdd || isRegularFile(documentPath))
        && (textPath.isEmpty() || (isAdd && isCleanAbsolutePath(textPath) && isRegularFile(textPath)));
    if (!acceptable) {
        answer(socket, ZRSearchKitServerDidFailNotificationName, identifier, record);
        return;
    }
    // Counted before the work is queued, so resetAutoquit stops the idle timer and does not start
    // it again until operationEnded has brought the count back to zero.
    ++m_queueCount;
    resetAutoquit();
    const QString name = record.value(ZRSearchKitOperationInfoIndexNameKey).toString();
    // The cleaned path makes "/a//b" and "/a/b" share one object and one queue; the name is added
    // because one path may be used with several index names.
    const QString key = QDir::cleanPath(indexPath) + QLatin1Char('/') + name;
    std::shared_ptr<ZRSearchKitIndex> index = m_indexes.value(key);
    if (!index) {
        index = std::make_shared<ZRSearchKitIndex>(QDir::cleanPath(indexPath), name, m_settings.openRetries);
        m_indexes.insert(key, index);
        // Queued ahead of the first operation; the queue is serial, so the index is prepared
        // before any request reaches it.
        index->queue().async([index] { index->prepareIndex(); });
    }
    QPointer<QLocalSocket> asker(socket);
    index->queue().async([this, index, record, asker] {
        const bool succeeded = index->runOperation(record);
        // Returns to the server's own thread, because m_queueCount, m_terminating and the socket
        // are used there without a lock.
        QMetaObject::invokeMethod(
            this, [this, asker, record, succeeded] { operationEnded(asker, record, succeeded); }, Qt::QueuedConnection);
    });
}

void ZRSearchKitServer::operationEnded(QPointer<QLocalSocket> socket, const QVariantMap& record, bool succeeded)
{
    if (m_terminating)
        return;
    if (socket) {
        answer(socket, succeeded ? ZRSearchKitServerDidFinishNotificationName : ZRSearchKitServerDidFailNotificationName,
               record.value(ZRSearchKitOperationInfoUUIDKey), record);
    }
    // Counts down even when the asker has disconnected; otherwise the count would never reach zero
    // and the idle timer would stay stopped.
    if (m_queueCount > 0)
        --m_queueCount;
    resetAutoquit();
}

void ZRSearchKitServer::answer(QLocalSocket* socket, const QString& name, const QVariant& object,
                               const QVariantMap& userInfo)
{
    // Nothing is sent when the values cannot be encoded or the client is no longer connected.
    const std::optional<QByteArray> frame = encodedFrame({name, object, userInfo});
    if (frame && socket->state() == QLocalSocket::ConnectedState) {
        socket->write(*frame);
        socket->flush();
    }
}

void ZRSearchKitServer::resetAutoquit()
{
    m_idleTimer.stop();
    if (m_queueCount == 0 && !m_terminating)
        m_idleTimer.start(milliseconds(m_settings.autoquitInterval));
}

void ZRSearchKitServer::terminateServerSoon()
{
    if (m_terminating)
        return;
    // Set first, so that a repeated call returns early, resetAutoquit leaves the timer stopped and
    // results still on their way are dropped in operationEnded.
    m_terminating = true;
    m_idleTimer.stop();
    m_server.close();
    QList<std::shared_ptr<ZRSearchKitIndex>> indexes = m_indexes.values();
    m_indexes.clear();
    const std::chrono::milliseconds exitDelay = milliseconds(m_settings.exitDelay);
    // Waiting for the queues here would block the event loop, which still has to send denials. The
    // thread owns its copies of the index pointers, so they outlive the cleared table.
    std::thread([indexes = std::move(indexes), exitDelay] {
        // Each index closes once its last queued request has ended.
        for (const std::shared_ptr<ZRSearchKitIndex>& index : indexes)
            index->queue().sync([&] { index->flushAndClose(); });
        std::this_thread::sleep_for(exitDelay);
        // The exit is posted to the application object so that it runs in the thread of the event
        // loop it ends.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }).detach();
}
