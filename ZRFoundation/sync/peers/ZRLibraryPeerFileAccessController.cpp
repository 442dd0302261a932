/*
 * Gives the sync engine file access to one paired peer: reads and API requests go over HTTP to the
 * peer's server, while writes go into this computer's own shared library folder. Ordinary requests
 * refresh the password, pinned certificate and addresses first, then use the long-lived client.
 * Pairing messages use a throwaway client pinned to a certificate probed just before, because no
 * stored pin may exist yet. Fields behind m_mutex are copied out before other objects are called.
 * A pull is a two-part exchange: initiateRemoteSync parks a completion on the remote sync queue,
 * and a report, failure, timeout, newer pull or destruction ends it.
 */
#include "ZRFoundation/sync/peers/ZRLibraryPeerFileAccessController.h"

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>
#include <QUrl>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// The key is both the lookup key and the English text, so changing a literal at a call site also
// detaches it from its translations.
QString controllerText(const char* key)
{
    return QCoreApplication::translate("ZRLibraryPeerFileAccessController", key);
}

// Codes used here are 0 for a timeout, 1 for a busy peer and 2 for a failure while syncing or on
// the remote side. The domain alone does not tell them apart.
ZRError controllerError(qint64 code, const char* description)
{
    return ZRError(ZRLibraryPeerFileAccessControllerErrorDomain, code, controllerText(description));
}

// Also handed to a pull whose wait ends without an answer for another reason: a newer pull
// replaced it or the controller was destroyed.
ZRError timedOutError()
{
    return controllerError(0, "Remote peer timed out");
}

// Stands in for the transport's own error when a pairing request is answered with status 503, so
// the user gets advice on what to do next.
ZRError busyError()
{
    ZRError error = controllerError(1, "Remote device busy");
    error.setRecoverySuggestion(controllerText("The remote device is busy linking with another device. You can retry "
                                               "after approving or denying that request."));
    return error;
}

// Builds an absolute path of root, version and endpoint, so callers pass the bare endpoint name
// with no slashes around it.
QString apiPath(const QString& endpoint)
{
    return QStringLiteral("/%1/%2/%3").arg(ZRLibraryPeerHTTPConnectionSyncAPIRoot, ZRLibraryPeerHTTPConnectionSyncAPIVersion,
        endpoint);
}

// Compares the exact type rather than asking whether a conversion works, since toMap() turns a
// list, a string or an invalid value into an empty map without complaint.
bool isObject(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

// Strips dots at both ends and leaves inner ones: "studio.local." has size 13, last drops to 12,
// and the result is "studio.local". A host made of dots only ends with first equal to last and
// gives an empty string.
QString trimmedOfDots(const QString& host)
{
    qsizetype first = 0;
    qsizetype last = host.size();
    while (first < last && host.at(first) == QLatin1Char('.'))
        ++first;
    while (last > first && host.at(last - 1) == QLatin1Char('.'))
        --last;
    return host.mid(first, last - first);
}

// Avoids a doubled slash when the folder is the root: "/" and "a" give "/a", while "/lib" and "a"
// give "/lib/a".
QString joinedPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Closes the socket on every return path of the certificate probe. It has no copy protection, so
// keep one instance per descriptor: a copy would close the same number twice.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A connected stream socket to the host within the deadline, or -1.
int connectWithin(const QString& host, int port, std::chrono::steady_clock::time_point deadline, ZRError* error)
{
    addrinfo hints {};
    // Both IPv4 and IPv6 results are wanted; the loop below tries them in the order the resolver
    // returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0 || !found) {
        zrSetError(error, ZRError(QStringLiteral("NSPOSIXErrorDomain"), EHOSTUNREACH,
                              QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromUtf8(::gai_strerror(resolved)))));
        return -1;
    }
    // Reported as it stands only if no attempt overwrites it. Otherwise the error of the last
    // entry tried is the one the caller sees.
    int lastError = ETIMEDOUT;
    int connected = -1;
    for (addrinfo* entry = found; entry && connected < 0; entry = entry->ai_next) {
        // Non-blocking, so that connect returns at once and the wait can be bounded by poll. The
        // caller receives the socket still in this mode and has to switch it back before blocking
        // I/O.
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int result = ::connect(fd, entry->ai_addr, entry->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            // Taken anew for each entry, so all addresses of one host share a single deadline. An
            // entry reached after the deadline gets no wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd wait {fd, POLLOUT, 0};
            // The check for a positive value matters: poll treats a negative timeout as no limit
            // and would wait indefinitely.
            if (left.count() > 0 && ::poll(&wait, 1, int(left.count())) == 1) {
                // Writability only says that the attempt has ended. SO_ERROR tells whether it
                // succeeded, with 0 meaning connected and any other value being the errno of the
                // failure.
                int status = 0;
                socklen_t length = sizeof(status);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length);
                result = status == 0 ? 0 : -1;
                // Puts the outcome where a direct connect failure would have left it, so the code
                // below reads errno the same way for both.
                errno = status;
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (result == 0) {
            connected = fd;
        } else {
            // errno is saved before close, which may change it.
            lastError = errno;
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (connected < 0)
        zrSetError(error, ZRError(QStringLiteral("NSPOSIXErrorDomain"), lastError,
                              QStringLiteral("Cannot connect to %1 port %2: %3").arg(host).arg(port).arg(QString::fromUtf8(std::strerror(lastError)))));
    return connected;
}

} // namespace

// --- Creation

std::shared_ptr<ZRLibraryPeerFileAccessController> ZRLibraryPeerFileAccessController::create(
    const std::shared_ptr<ZRLibraryPeer>& peer)
{
    // A null result means there is no usable way to reach the peer: no peer, no host or address,
    // or no client. Callers have to check for it.
    if (!peer)
        return nullptr;
    std::shared_ptr<ZRLibraryPeerFileAccessController> controller(new ZRLibraryPeerFileAccessController());
    controller->m_peer = peer;
    controller->m_port = int(peer->port());
    // A peer known only from its advertisement is reached by the address it gave. One found by
    // Bonjour is reached by host name, with its addresses passed along separately. Exactly one of
    // m_address and m_host ends up set.
    const QString advertised = peer->address();
    if (!peer->discoveredByBonjour() && !advertised.isEmpty()) {
        controller->m_address = advertised;
    } else {
        // A resolved Bonjour host name ends in a dot.
        const QString host = trimmedOfDots(peer->host());
        // The URL is built only to test the host. An empty host, or one with characters a URL does
        // not allow, fails here rather than at the first request.
        const QUrl url(QStringLiteral("http://%1:%2").arg(host).arg(peer->port()), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) {
            controller->m_host = host;
        } else {
            ZRLogError(QStringLiteral("Can't create URL for peer %1, host %2, port %3")
                           .arg(peer->description(), host, QString::number(peer->port())));
            // Fallback for an unusable host name: the advertised address, else the first resolved
            // one. value(0) gives an empty string for an empty list, which the next check turns
            // into a null result.
            controller->m_address = !advertised.isEmpty() ? advertised : peer->addresses().value(0);
            if (controller->m_address.isEmpty())
                return nullptr;
        }
    }
    ZRError error;
    // Has to be set before makeClient, which copies it into the client. A missing identity is
    // logged but not fatal, as the controller can still be given one through setClientIdentity.
    controller->m_identity = ZRLibraryFileServer::thisComputersIdentity(&error);
    if (!controller->m_identity)
        ZRLogError(QStringLiteral("No certificate of this computer to present to peers: %1").arg(error.debugDescription()));
    controller->m_webDAV = controller->makeClient();
    if (!controller->m_webDAV)
        return nullptr;
    // Without a shared folder the controller still reads from the peer. Its write operations then
    // fall through to the base class or report that they are not supported.
    const QString sharedFolder = ZRLibraryLocations::sharedLibraryDBDirectory();
    if (!sharedFolder.isEmpty())
        controller->m_shared = ZRSharedLibraryFileAccessController::create(sharedFolder);
    // Needs m_webDAV in place, since it writes the credentials straight into that client.
    controller->updateClientWithUsernameAndPasswordIfExists();
    controller->m_remoteSyncQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.libraryPeerFileAccess.remoteSync"));
    return controller;
}

ZRLibraryPeerFileAccessController::~ZRLibraryPeerFileAccessController()
{
    // No one else can reach the waiting pull now; its caller must not wait
    // for an answer that can no longer arrive.
    if (ErrorCompletion waiting = std::exchange(m_syncRequestCompletionHandler, nullptr))
        waiting(timedOutError());
}

// Makes a client with the identity and addresses but no password and no pin. The long-lived client
// gets those from updateClientWithUsernameAndPasswordIfExists, and a pairing client gets only its
// freshly probed pin.
std::shared_ptr<ZRWebDAVFileAccessController> ZRLibraryPeerFileAccessController::makeClient() const
{
    std::shared_ptr<ZRWebDAVFileAccessController> client = m_address.isEmpty()
        ? ZRWebDAVFileAccessController::createWithHost(m_host, m_port)
        : ZRWebDAVFileAccessController::createWithAddress(m_address, m_port);
    // Copied out under the lock, because setClientIdentity may replace it while a pairing request
    // is making its own client on another thread.
    std::optional<ZRTLSIdentity> identity;
    {
        const std::lock_guard lock(m_mutex);
        identity = m_identity;
    }
    if (client && identity)
        client->setClientIdentity(identity->certificatePEM, identity->privateKeyPEM);
    if (client)
        client->setConnectAddresses(connectAddresses());
    return client;
}

// Gives the peer's resolved addresses to a client that goes by host name. The list is empty when
// the controller was made for a fixed address, which is already what gets dialled, or when the
// peer is gone.
QStringList ZRLibraryPeerFileAccessController::connectAddresses() const
{
    if (!m_address.isEmpty())
        return {};
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    return peer ? peer->addresses() : QStringList();
}

// --- Fields

std::shared_ptr<ZRSharedLibraryFileAccessController> ZRLibraryPeerFileAccessController::sharedLibraryFileAccessController() const
{
    // Returns a counted copy, so an operation already using the old controller keeps it alive when
    // the setter swaps in another.
    const std::lock_guard lock(m_mutex);
    return m_shared;
}

void ZRLibraryPeerFileAccessController::setSharedLibraryFileAccessController(
    std::shared_ptr<ZRSharedLibraryFileAccessController> controller)
{
    const std::lock_guard lock(m_mutex);
    m_shared = std::move(controller);
}

// Picks the store in three steps: one set explicitly or found earlier, then the one of the peer's
// keeper, then the shared one. The choice is cached, so a keeper that appears later does not
// change it.
std::shared_ptr<ZRPeerPermissionsManager> ZRLibraryPeerFileAccessController::permissionsAtRemotePeers() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_atRemotePeers)
            return m_atRemotePeers;
    }
    // The lookup runs with the mutex released, so the peer and keeper are free to call back into
    // this controller without blocking on it.
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    const std::shared_ptr<ZRLibraryPeerKeeper> keeper = peer ? peer->keeper().lock() : nullptr;
    std::shared_ptr<ZRPeerPermissionsManager> found = keeper ? keeper->permissionsAtRemotePeers() : nullptr;
    if (!found)
        found = ZRPeerPermissionsManager::permissionsAtRemotePeers();
    // Two threads may both have looked, or a setter may have run meanwhile. The value already
    // stored wins, so all callers end up with the same store.
    const std::lock_guard lock(m_mutex);
    if (!m_atRemotePeers)
        m_atRemotePeers = std::move(found);
    return m_atRemotePeers;
}

void ZRLibraryPeerFileAccessController::setPermissionsAtRemotePeers(std::shared_ptr<ZRPeerPermissionsManager> permissions)
{
    const std::lock_guard lock(m_mutex);
    m_atRemotePeers = std::move(permissions);
}

// Same order of choice and same caching as permissionsAtRemotePeers. This store holds the accounts
// that peers use to sign in here, the other the passwords this computer presents to them.
std::shared_ptr<ZRPeerPermissionsManager> ZRLibraryPeerFileAccessController::permissionsOnThisMachine() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_onThisMachine)
            return m_onThisMachine;
    }
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    const std::shared_ptr<ZRLibraryPeerKeeper> keeper = peer ? peer->keeper().lock() : nullptr;
    std::shared_ptr<ZRPeerPermissionsManager> found = keeper ? keeper->permissionsOnThisMachine() : nullptr;
    if (!found)
        found = ZRPeerPermissionsManager::permissionsOnThisMachine();
    const std::lock_guard lock(m_mutex);
    if (!m_onThisMachine)
        m_onThisMachine = std::move(found);
    return m_onThisMachine;
}

void ZRLibraryPeerFileAccessController::setPermissionsOnThisMachine(std::shared_ptr<ZRPeerPermissionsManager> permissions)
{
    const std::lock_guard lock(m_mutex);
    m_onThisMachine = std::move(permissions);
}

// Updates both places that matter: the stored copy, from which later pairing clients are made, and
// the long-lived client already in use.
void ZRLibraryPeerFileAccessController::setClientIdentity(const ZRTLSIdentity& identity)
{
    {
        const std::lock_guard lock(m_mutex);
        m_identity = identity;
    }
    m_webDAV->setClientIdentity(identity.certificatePEM, identity.privateKeyPEM);
}

// Held weakly, so the controller does not keep the server alive. If the server is gone when a
// pairing request is sent, the request still goes out and is just not noted.
void ZRLibraryPeerFileAccessController::setFileServer(std::weak_ptr<ZRLibraryFileServer> server)
{
    const std::lock_guard lock(m_mutex);
    m_fileServer = std::move(server);
}

// Read when the peer has answered the pull request, so a change still affects a pull whose request
// is under way but not one whose timer has started.
void ZRLibraryPeerFileAccessController::setSyncTimeout(std::chrono::milliseconds timeout)
{
    const std::lock_guard lock(m_mutex);
    m_syncTimeout = timeout;
}

void ZRLibraryPeerFileAccessController::setSeenPatchesWait(std::chrono::milliseconds wait)
{
    const std::lock_guard lock(m_mutex);
    m_seenPatchesWait = wait;
}

// The name comes from the peer's keeper, as the controller has none of its own. It is empty once
// the peer or its keeper is gone.
QString ZRLibraryPeerFileAccessController::localUsername() const
{
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    const std::shared_ptr<ZRLibraryPeerKeeper> keeper = peer ? peer->keeper().lock() : nullptr;
    return keeper ? keeper->localUsername() : QString();
}

// This name is the account key in both permission stores. Callers treat an empty one, which is
// what a vanished peer gives, as having no account.
QString ZRLibraryPeerFileAccessController::peerUserName() const
{
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    return peer ? peer->userName() : QString();
}

// Base for the pairing and advertisement messages. These may travel without a sign-in, so the
// sender has to name itself in the body.
QVariantMap ZRLibraryPeerFileAccessController::createSyncDictionary() const
{
    return QVariantMap{{ZRLibraryPeerFileAccessControllerPeerID, localUsername()}};
}

QString ZRLibraryPeerFileAccessController::identifier() const
{
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    return peer ? peer->identifier() : QString();
}

std::shared_ptr<ZRFileAccessController> ZRLibraryPeerFileAccessController::fileAccess()
{
    return shared_from_this();
}

// --- File operations

// Reads refresh the credentials too: a pairing completed since the last
// request has given the peer a password and a pinned certificate.
void ZRLibraryPeerFileAccessController::loadMetadataForReadingAtPath(const QString& path, ZRMetadataCompletion completion)
{
    // The same refresh precedes the other reads below, so each works with the current pairing and
    // addresses without the controller being made again.
    updateClientWithUsernameAndPasswordIfExists();
    m_webDAV->loadMetadataForReadingAtPath(path, std::move(completion));
}

void ZRLibraryPeerFileAccessController::loadFileAtRemotePath(const QString& remotePath, const QString& revision,
    const QString& localPath, ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress)
{
    updateClientWithUsernameAndPasswordIfExists();
    m_webDAV->loadFileAtRemotePath(remotePath, revision, localPath, options, std::move(completion), std::move(progress));
}

std::optional<QStringList> ZRLibraryPeerFileAccessController::directoryListingAtRemotePathForDownload(
    const QString& path, ZRError* error)
{
    updateClientWithUsernameAndPasswordIfExists();
    return m_webDAV->directoryListingAtRemotePathForDownload(path, error);
}

void ZRLibraryPeerFileAccessController::makeRequestWithMethodName(const QByteArray& method, const QString& path,
    const QVariant& parameters, std::chrono::milliseconds timeout, APICompletion completion)
{
    updateClientWithUsernameAndPasswordIfExists();
    m_webDAV->makeRequest(method, path, parameters, timeout, std::move(completion));
}

QString ZRLibraryPeerFileAccessController::remoteLibraryPathForReading() const
{
    return m_webDAV->remoteLibraryPathForReading();
}

// Writes target the shared folder, so this path is unrelated to the one for reading, which is
// asked of the HTTP client. Without a shared folder the root stands in.
QString ZRLibraryPeerFileAccessController::remoteLibraryPathForWriting() const
{
    const std::shared_ptr<ZRSharedLibraryFileAccessController> shared = sharedLibraryFileAccessController();
    return shared ? shared->remoteLibraryPathForWriting() : QStringLiteral("/");
}

void ZRLibraryPeerFileAccessController::loadMetadataForWritingAtPath(const QString& path, ZRMetadataCompletion completion)
{
    if (const auto shared = sharedLibraryFileAccessController())
        shared->loadMetadataForWritingAtPath(path, std::move(completion));
    else
        ZRFileAccessController::loadMetadataForWritingAtPath(path, std::move(completion));
}

// Adds the flag for intermediate folders, so callers need not create the target folder first.
// Progress is not reported for these writes: the callback is dropped on both branches.
void ZRLibraryPeerFileAccessController::sendFileAtPath(const QString& localPath, const QString& remotePath,
    ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback)
{
    if (const auto shared = sharedLibraryFileAccessController())
        shared->sendFileAtPath(localPath, remotePath, options | ZRFileAccessOptionCreateIntermediateFolders,
            std::move(completion), nullptr);
    else
        ZRFileAccessController::sendFileAtPath(localPath, remotePath, options, std::move(completion), nullptr);
}

void ZRLibraryPeerFileAccessController::deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion)
{
    if (const auto shared = sharedLibraryFileAccessController())
        shared->deleteFileAtRemotePath(remotePath, std::move(completion));
    else
        ZRFileAccessController::deleteFileAtRemotePath(remotePath, std::move(completion));
}

void ZRLibraryPeerFileAccessController::createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion)
{
    if (const auto shared = sharedLibraryFileAccessController())
        shared->createRemoteDirectoryAtPath(remotePath, std::move(completion));
    else
        ZRFileAccessController::createRemoteDirectoryAtPath(remotePath, std::move(completion));
}

// Lists the local shared folder, not the peer. uploadedPatchesWithError uses it to learn which
// patches have already been written there.
std::optional<QStringList> ZRLibraryPeerFileAccessController::directoryListingAtRemotePathForUpload(
    const QString& path, ZRError* error)
{
    if (const auto shared = sharedLibraryFileAccessController())
        return shared->directoryListingAtRemotePathForUpload(path, error);
    zrSetError(error, notSupportedError(QStringLiteral("Listing the shared library folder")));
    return std::nullopt;
}

// --- Credentials and requests

std::optional<QByteArray> ZRLibraryPeerFileAccessController::storedPin() const
{
    // With no name there is no account to look under, which covers a peer that has gone away.
    const QString user = peerUserName();
    if (user.isEmpty())
        return std::nullopt;
    // The order decides when both stores hold a pin: the one for remote peers wins. An empty
    // certificate counts as none, so the search goes on to the second store.
    for (const auto& permissions : {permissionsAtRemotePeers(), permissionsOnThisMachine()}) {
        if (!permissions)
            continue;
        if (std::optional<QByteArray> pinned = permissions->pinnedCertificate(user); pinned && !pinned->isEmpty())
            return pinned;
    }
    return std::nullopt;
}

// Called before each request on the long-lived client, so a pairing made or renewed since the last
// one takes effect at once.
void ZRLibraryPeerFileAccessController::updateClientWithUsernameAndPasswordIfExists()
{
    const QString user = peerUserName();
    const std::shared_ptr<ZRPeerPermissionsManager> remote = permissionsAtRemotePeers();
    // The password is looked up under the peer's name but sent with this computer's name, because
    // the account at the peer's server belongs to this computer.
    if (const std::optional<QString> password = remote && !user.isEmpty() ? remote->passwordForAccount(user) : std::nullopt)
        m_webDAV->setAuthorizationHeaderWithUsername(localUsername(), *password);
    // A pairing again replaces the pin, so it is read afresh each time.
    if (const std::optional<QByteArray> pinned = storedPin())
        m_webDAV->setPinnedCertificate(*pinned);
    // The browser resolves the peer again as its addresses change.
    m_webDAV->setConnectAddresses(connectAddresses());
}

void ZRLibraryPeerFileAccessController::makeAPIRequest(
    const QByteArray& method, const QString& endpoint, const QVariant& parameters, APICompletion completion)
{
    makeAPIRequest(method, endpoint, parameters, ZRWebDAVClient::defaultJSONTimeout, std::move(completion));
}

// Takes the bare endpoint and adds the API root and version, unlike makeRequestWithMethodName,
// which sends the path as given. Both go over the long-lived client with the stored credentials.
void ZRLibraryPeerFileAccessController::makeAPIRequest(const QByteArray& method, const QString& endpoint,
    const QVariant& parameters, std::chrono::milliseconds timeout, APICompletion completion)
{
    updateClientWithUsernameAndPasswordIfExists();
    m_webDAV->makeRequest(method, apiPath(endpoint), parameters, timeout, std::move(completion));
}

// Variant for a caller that knows only a host. With no addresses to try first, that host gets the
// whole timeout.
QByteArray ZRLibraryPeerFileAccessController::presentedCertificate(
    const QString& host, int port, std::chrono::milliseconds timeout, ZRError* error)
{
    return presentedCertificate(QStringList(), host, port, timeout, error);
}

QByteArray ZRLibraryPeerFileAccessController::presentedCertificate(const QStringList& addresses, const QString& host,
    int port, std::chrono::milliseconds timeout, ZRError* error)
{
    // One fixed end for everything that follows, so time spent on connecting is taken from the
    // handshake.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    FileDescriptor socket;
    ZRError firstFailure;
    // Each known address gets a share of the time, the name what is left.
    const QStringList ways = QStringList(addresses) << host;
    for (qsizetype way = 0; way < ways.size() && socket.fd < 0; ++way) {
        const bool last = way + 1 == ways.size();
        // Caps each address at 5 seconds so that a dead one cannot use up the whole time. With a
        // timeout of 12 seconds and two silent addresses, they end at 5 and 10 seconds and the
        // name gets the remaining 2.
        const auto share = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5000));
        ZRError failure;
        socket.fd = connectWithin(ways.at(way), port, last ? deadline : share, &failure);
        // Keeps the error of the first way tried, so a later failure to resolve the name does not
        // hide why a known address did not answer.
        if (socket.fd < 0 && firstFailure.isNull())
            firstFailure = failure;
    }
    if (socket.fd < 0) {
        zrSetError(error, firstFailure);
        return {};
    }
    // The handshake blocks, bounded by the time left on both directions.
    ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) & ~O_NONBLOCK);
    // At least 1 ms, because a zero timeval means no limit at all for these socket options, which
    // would let the handshake block without end.
    const auto left = std::max(std::chrono::milliseconds(1),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    // Splits milliseconds into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec
    // 500000.
    timeval limit {};
    limit.tv_sec = time_t(left.count() / 1000);
    limit.tv_usec = suseconds_t((left.count() % 1000) * 1000);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));

    // The order of declaration matters: locals are destroyed in reverse, so the session goes
    // before its context, and both before the socket declared at the top is closed.
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(context ? SSL_new(context.get()) : nullptr, SSL_free);
    if (!ssl) {
        zrSetError(error, ZRError(ZRHTTPErrorDomain, ZRHTTPErrorSecureConnectionFailed, QStringLiteral("No TLS context.")));
        return {};
    }
    // Whoever answers is asked for its certificate only: it is trusted once
    // the users compare the screen code and it is pinned by the pairing.
    SSL_set_verify(ssl.get(), SSL_VERIFY_NONE, nullptr);
    // OpenSSL does not take ownership of a descriptor given this way, so closing it stays with the
    // FileDescriptor above.
    SSL_set_fd(ssl.get(), socket.fd);
    if (SSL_connect(ssl.get()) != 1) {
        zrSetError(error, ZRError(ZRHTTPErrorDomain, ZRHTTPErrorSecureConnectionFailed,
                              QStringLiteral("No TLS handshake with %1 port %2.").arg(host).arg(port)));
        return {};
    }
    const QByteArray certificate = zr::http::peerCertificateDER(ssl.get());
    SSL_shutdown(ssl.get());
    if (certificate.isEmpty())
        zrSetError(error, ZRError(ZRHTTPErrorDomain, ZRHTTPErrorSecureConnectionFailed,
                              QStringLiteral("%1 port %2 presented no certificate.").arg(host).arg(port)));
    return certificate;
}

// Probes the peer for its certificate and makes a new client pinned to exactly that one, so the
// request that follows fails if another certificate answers. The certificate is also handed back,
// so the caller can note it with the server. The long-lived client and its stored pin are left
// alone.
std::shared_ptr<ZRWebDAVFileAccessController> ZRLibraryPeerFileAccessController::pairingClient(
    QByteArray* certificate, ZRError* error)
{
    *certificate = presentedCertificate(connectAddresses(), m_address.isEmpty() ? m_host : m_address, m_port,
        certificateProbeTimeout, error);
    if (certificate->isEmpty())
        return nullptr;
    std::shared_ptr<ZRWebDAVFileAccessController> client = makeClient();
    if (client)
        client->setPinnedCertificate(*certificate);
    return client;
}

// Sends a request that needs no existing pairing. The work moves to a global queue because the
// probe blocks for up to certificateProbeTimeout, so the caller returns at once and the completion
// comes later on another thread.
void ZRLibraryPeerFileAccessController::makePairingRequest(
    const QString& endpoint, const QVariant& parameters, bool notePairing, APICompletion completion)
{
    // A strong reference, so the controller outlives the probe even if its owner drops it
    // meanwhile.
    const auto self = std::static_pointer_cast<ZRLibraryPeerFileAccessController>(shared_from_this());
    ZRDispatchQueue::global().async([self, endpoint, parameters, notePairing, completion = std::move(completion)] {
        QByteArray certificate;
        ZRError error;
        const std::shared_ptr<ZRWebDAVFileAccessController> client = self->pairingClient(&certificate, &error);
        if (!client) {
            // The peer was not reached, so status 0 and an invalid answer are passed, with the
            // reason in the error.
            if (completion)
                completion(QVariant(), 0, error);
            return;
        }
        if (notePairing) {
            std::shared_ptr<ZRLibraryFileServer> server;
            {
                // Only the copy is made under the lock. The server is called after it is released.
                const std::lock_guard lock(self->m_mutex);
                server = self->m_fileServer.lock();
            }
            // Noted before the request leaves: the answer may come back at once.
            if (server)
                server->notePairingRequestSent(self->peerUserName(), certificate);
        }
        client->makeRequest("POST", apiPath(endpoint), parameters, completion);
    });
}

// --- Permission check

void ZRLibraryPeerFileAccessController::canSync(std::function<void(unsigned bits)> completion)
{
    // The result has two bits: 1 means this computer lets the peer sync, 2 means the peer agreed
    // when asked. Only 3 allows syncing.
    const QString user = peerUserName();
    unsigned bits = 0;
    const std::shared_ptr<ZRPeerPermissionsManager> here = permissionsOnThisMachine();
    if (here && !user.isEmpty() && here->isAllowedToSyncWithUser(user))
        bits |= 1;
    const std::shared_ptr<ZRPeerPermissionsManager> remote = permissionsAtRemotePeers();
    // Asking is pointless unless this side allows it and has a password to present, so no request
    // goes out. A peer allowed here but without a stored password gives 1, with no error posted.
    if (!(bits & 1) || !remote || !remote->passwordForAccount(user)) {
        if (completion)
            completion(bits);
        return;
    }
    // Weak, so a slow request does not keep a removed peer alive. If it is gone when the answer
    // comes, the failure is only logged and the completion still runs.
    const std::weak_ptr<ZRLibraryPeer> weakPeer = m_peer;
    makeAPIRequest("POST", ZRLibraryPeerHTTPConnectionSyncCanSyncRequest, QVariantMap(),
        [weakPeer, bits, completion](const QVariant& answer, int statusCode, const ZRError& error) {
            unsigned result = bits;
            // Any non-empty object counts as an answer, even a refusal: the result then stays 1
            // and no sync error is set. An empty or missing object is handled as a failure.
            if (isObject(answer) && !answer.toMap().isEmpty()) {
                const QVariant agreed = answer.toMap().value(ZRPeerSyncResponseAnswer);
                // Only a real boolean true sets the bit. A string or number that would convert to
                // true does not.
                if (agreed.metaType().id() == QMetaType::Bool && agreed.toBool())
                    result |= 2;
            } else {
                const std::shared_ptr<ZRLibraryPeer> peer = weakPeer.lock();
                // The peer no longer knows this computer: its pairing is gone.
                if (statusCode == 401 && peer)
                    peer->unlink();
                // A reply can be unusable without a transport error, as with an empty object, so a
                // general error is made up to leave the peer with something to show.
                const ZRError failure = error.isNull() ? controllerError(2, "Error while syncing") : error;
                if (peer) {
                    peer->setSyncError(failure);
                    ZRNotificationCenter::defaultCenter().post(
                        ZRLibraryPeerFileAccessControllerSyncRequestFailed, ZRObjectReference::variant(peer));
                }
                ZRLogError(QStringLiteral("CanSyncRequest to remote peer (%1) failed with error (%2)")
                               .arg(peer ? peer->userName() : QString(), failure.localizedDescription()));
            }
            if (completion)
                completion(result);
        });
}

// Blocks until the asynchronous check has reported, with no time limit of its own; it relies on
// every path there calling the completion. Do not call it from a thread that the answer needs in
// order to arrive.
bool ZRLibraryPeerFileAccessController::canSync()
{
    const ZRDispatchSemaphore answered(0);
    auto bits = std::make_shared<std::atomic<unsigned>>(0);
    canSync([answered, bits](unsigned value) {
        bits->store(value);
        answered.signal();
    });
    answered.wait();
    return bits->load() == 3;
}

// Lets const callers ask too. The cast is needed because the check refreshes the credentials of
// the client.
bool ZRLibraryPeerFileAccessController::canSync() const
{
    return const_cast<ZRLibraryPeerFileAccessController*>(this)->canSync();
}

// --- Pairing

void ZRLibraryPeerFileAccessController::sendSyncPermissionRequest(const QString& screenCode, RequestCompletion completion)
{
    // The screen code travels with the request so that users on both computers can compare it.
    // This is the one message noted with the local server, which later has to match the peer's
    // answer to it.
    QVariantMap parameters = createSyncDictionary();
    parameters.insert(ZRLibraryPeerFileAccessControllerScreenCode, screenCode);
    makePairingRequest(ZRLibraryPeerHTTPConnectionSyncPermissionRequest, parameters, true,
        [completion](const QVariant& answer, int statusCode, const ZRError& error) {
            // Accepted means only that the peer took the request, not that its user approved it.
            // The decision comes later as a separate message.
            const bool accepted = statusCode == 202 || statusCode == 200;
            // The busy error replaces whatever the transport reported for 503. Other statuses pass
            // their error through unchanged.
            const ZRError passed = statusCode == 503 ? busyError() : error;
            if (completion)
                completion(accepted, answer.toMap(), passed);
        });
}

void ZRLibraryPeerFileAccessController::sendSyncPermissionAnswer(
    bool approved, const QString& issuedPassword, AnswerCompletion completion)
{
    // A refusal carries nothing but this computer's name. Only an approval adds a password.
    QVariantMap parameters = createSyncDictionary();
    if (approved) {
        // A password the caller has already issued is reused. An empty one means that a new one is
        // generated here.
        const QString password = issuedPassword.isEmpty() ? ZRPeerPermissionsManager::generateNewPassword() : issuedPassword;
        const std::shared_ptr<ZRPeerPermissionsManager> here = permissionsOnThisMachine();
        ZRError stored;
        // The password must be in place before the peer can present it.
        if (!here || !here->addAccount(peerUserName(), password, &stored)) {
            if (completion)
                completion({}, stored.isNull() ? ZRError(QStringLiteral("ZRPeerPermissionsManager"), 1,
                                                     QStringLiteral("No keychain to store the pairing in."))
                                               : stored);
            // Nothing is sent when storing fails, so the peer does not receive a password that
            // this computer would then reject.
            return;
        }
        parameters.insert(ZRPeerSyncResponsePassword, password);
    }
    makePairingRequest(approved ? ZRLibraryPeerHTTPConnectionSyncPermissionRequestApproved
                                : ZRLibraryPeerHTTPConnectionSyncPermissionRequestDenied,
        parameters, false, [completion](const QVariant& answer, int, const ZRError& error) {
            if (completion)
                completion(answer.toMap(), error);
        });
}

// Goes by the pairing route, because a request still waiting for approval has left no password to
// sign in with.
void ZRLibraryPeerFileAccessController::cancelPermissionRequest(AnswerCompletion completion)
{
    makePairingRequest(ZRLibraryPeerHTTPConnectionSyncPermissionRequestCancelled, createSyncDictionary(), false,
        [completion](const QVariant& answer, int, const ZRError& error) {
            if (completion)
                completion(answer.toMap(), error);
        });
}

// Unlike the pairing messages, this goes over the long-lived client with the stored credentials,
// so send it before those are removed from the permission stores.
void ZRLibraryPeerFileAccessController::revokePermissions(AnswerCompletion completion)
{
    makeAPIRequest("POST", ZRLibraryPeerHTTPConnectionSyncPermissionRevoke, QVariant(),
        [completion](const QVariant& answer, int, const ZRError& error) {
            if (completion)
                completion(answer.toMap(), error);
        });
}

void ZRLibraryPeerFileAccessController::advertiseLocalPeer(const QVariantMap& dictionary, AnswerCompletion completion)
{
    const std::shared_ptr<ZRLibraryPeer> peer = m_peer.lock();
    // Described now and captured as text, so the log line in the callback still names the peer if
    // it has gone away by then.
    const QString described = peer ? peer->description() : QString();
    ZRLogWarning(QStringLiteral("Advertising to peer: %1").arg(described));
    QVariantMap parameters = createSyncDictionary();
    parameters.insert(ZRLibraryPeerFileAccessControllerPeerData, dictionary);
    const APICompletion answered = [described, completion](const QVariant& answer, int, const ZRError& error) {
        if (!error.isNull())
            ZRLogError(QStringLiteral("Failed to advertise to peer: %1 %2").arg(described, error.debugDescription()));
        if (completion)
            completion(answer.toMap(), error);
    };
    // A paired peer hears it over its pinned certificate with this computer's
    // credentials, so it may take a new address from it; any other peer gets
    // it unauthenticated, and no password goes to a certificate not pinned.
    const std::shared_ptr<ZRPeerPermissionsManager> remote = permissionsAtRemotePeers();
    // Both halves are required. A pin without a password could not sign in, and a password without
    // a pin must not be sent, so either case takes the unauthenticated route.
    const bool paired = storedPin() && remote && remote->passwordForAccount(peerUserName());
    if (paired)
        makeAPIRequest("POST", ZRLibraryPeerHTTPConnectionSyncAdvertisement, parameters, answered);
    else
        makePairingRequest(ZRLibraryPeerHTTPConnectionSyncAdvertisement, parameters, false, answered);
}

// --- Seen patches

std::optional<QSet<QString>> ZRLibraryPeerFileAccessController::uploadedPatchesWithError(ZRError* error)
{
    // Shared between this call and the callback, so the callback can still write to it after this
    // call has timed out and returned. Locals captured by reference would be gone by then.
    struct Answer {
        std::mutex mutex;
        std::optional<QSet<QString>> revisions;
        ZRError error;
    };
    const auto answer = std::make_shared<Answer>();
    const ZRDispatchSemaphore arrived(0);
    makeAPIRequest("GET", ZRLibraryPeerHTTPConnectionSyncSeenPatches, QVariant(),
        [answer, arrived](const QVariant& json, int, const ZRError& failure) {
            {
                // Only the shared answer is written: a caller that stopped
                // waiting has gone on without it.
                const std::lock_guard lock(answer->mutex);
                if (!failure.isNull()) {
                    answer->error = failure;
                    ZRLogError(QStringLiteral("Received error when requesting previously seen revisions from peer: %1")
                                   .arg(failure.debugDescription()));
                } else if (json.metaType().id() == QMetaType::QVariantList) {
                    QSet<QString> revisions;
                    for (const QVariant& revision : json.toList())
                        revisions.insert(revision.toString());
                    answer->revisions = std::move(revisions);
                }
            }
            arrived.signal();
        });
    std::chrono::milliseconds wait;
    {
        const std::lock_guard lock(m_mutex);
        wait = m_seenPatchesWait;
    }
    // Blocks the calling thread for at most this wait. The limit belongs to this call, and the
    // request itself is not cancelled when it runs out.
    const bool inTime = arrived.wait(wait);
    std::optional<QSet<QString>> revisions;
    {
        const std::lock_guard lock(answer->mutex);
        if (inTime) {
            // Taken only if the answer came in time. After a timeout the result is nullopt and the
            // caller's error stays untouched, so check the optional and not just the error.
            revisions = answer->revisions;
            if (!answer->error.isNull())
                zrSetError(error, answer->error);
        }
    }
    if (!revisions)
        return std::nullopt;
    ZRError listingError;
    // Patches already written to the shared folder count as uploaded even if the peer has not seen
    // them yet. Seen a and b together with created b and c gives a, b and c.
    const std::optional<QStringList> created = directoryListingAtRemotePathForUpload(
        joinedPath(remoteLibraryPathForWriting(), ZRPatchesDirectoryName), &listingError);
    if (!created) {
        zrSetError(error, listingError);
        ZRLogError(QStringLiteral("Couldn't read list of already created patches. Error: %1").arg(listingError.debugDescription()));
        // A failed listing sets the error and still returns what the peer reported, so an error
        // here can come with a usable set.
        return revisions;
    }
    for (const QString& name : *created)
        revisions->insert(name);
    return revisions;
}

// For callers that need only the set. Failures are still logged, but a timeout and a failed
// request both look like nullopt.
std::optional<QSet<QString>> ZRLibraryPeerFileAccessController::uploadedPatches()
{
    return uploadedPatchesWithError(nullptr);
}

// --- Pull exchange

void ZRLibraryPeerFileAccessController::initiateRemoteSync(ErrorCompletion completion)
{
    // Weak in all the callbacks below, so an outstanding pull does not keep the controller alive.
    // If it goes away, the destructor ends the wait.
    const std::weak_ptr<ZRLibraryPeerFileAccessController> weak
        = std::static_pointer_cast<ZRLibraryPeerFileAccessController>(shared_from_this());
    const ZRDispatchQueue queue = m_remoteSyncQueue;
    // The wait begins before the request goes out: a peer may pull and
    // report before its answer to the request has arrived here.
    quint64 generation = 0;
    queue.sync([&] {
        // Only one pull can wait at a time. The older caller is told of a timeout here, on the
        // queue, before its place is taken, so it is not left without an answer.
        if (ErrorCompletion older = std::exchange(m_syncRequestCompletionHandler, nullptr))
            older(timedOutError());
        // A do-nothing function stands in for a null completion, so the slot is filled for as long
        // as a pull is waiting.
        m_syncRequestCompletionHandler = completion ? std::move(completion) : [](const ZRError&) { };
        // Marks this pull so that late callbacks can tell whether it is still theirs. If pull 1 is
        // replaced by pull 2, the answer to pull 1 finds 2 instead of 1 and leaves the new wait
        // alone.
        generation = ++m_pullGeneration;
    });
    makeAPIRequest("POST", ZRLibraryPeerHTTPConnectionSyncPull, QVariantMap{{QStringLiteral("pull"), true}},
        [weak, queue, generation](const QVariant&, int, const ZRError& error) {
            // Moves off the thread that delivered the answer, so that thread does not have to wait
            // for the remote sync queue.
            ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([weak, queue, generation, error] {
                // A controller that went away ended its wait as it went.
                const std::shared_ptr<ZRLibraryPeerFileAccessController> self = weak.lock();
                if (!self)
                    return;
                std::chrono::milliseconds timeout;
                {
                    const std::lock_guard lock(self->m_mutex);
                    timeout = self->m_syncTimeout;
                }
                queue.sync([&] {
                    // A newer pull has taken the wait over.
                    if (self->m_pullGeneration != generation)
                        return;
                    if (!error.isNull()) {
                        // The wait ends at once if the request itself failed. The transport error
                        // is kept underneath, and if the peer has already reported, the slot is
                        // empty and nothing is called twice.
                        ZRError failure = controllerError(2, "Error on remote peer");
                        failure.setUnderlyingError(error);
                        if (ErrorCompletion waiting = std::exchange(self->m_syncRequestCompletionHandler, nullptr))
                            waiting(failure);
                        return;
                    }
                    // The timer holds the controller weakly: it does not keep it alive.
                    queue.after(timeout, [weak, generation] {
                        const std::shared_ptr<ZRLibraryPeerFileAccessController> owner = weak.lock();
                        // Checked again, as another pull may have begun while the timer ran. The
                        // time counts from the peer's answer to the request, not from when the
                        // request was sent.
                        if (!owner || owner->m_pullGeneration != generation)
                            return;
                        // Finds nothing if didCompleteRemoteSync came first. The timer is not
                        // cancelled and simply runs out.
                        if (ErrorCompletion waiting = std::exchange(owner->m_syncRequestCompletionHandler, nullptr))
                            waiting(timedOutError());
                    });
                });
            });
        });
}

// The other half of the exchange: this computer has finished the pull it was asked for and tells
// the peer. It uses the same endpoint as the request, and the key in the body tells the two apart.
void ZRLibraryPeerFileAccessController::informRemotePeerPullComplete(const ZRError& pullError, ErrorCompletion completion)
{
    QVariantMap body{{QStringLiteral("pullComplete"), true}};
    // The error key is present only on failure, so its absence means that the pull succeeded.
    if (!pullError.isNull())
        body.insert(ZRLibraryPeerHTTPConnectionPullErrorKey, zr::peers::pullErrorBody(pullError));
    makeAPIRequest("POST", ZRLibraryPeerHTTPConnectionSyncPull, body,
        [completion](const QVariant&, int, const ZRError& error) {
            if (completion)
                completion(error);
        });
}

// Ends the wait begun by initiateRemoteSync, with a null error on success. A report with no pull
// waiting, such as one after the timeout, does nothing.
void ZRLibraryPeerFileAccessController::didCompleteRemoteSync(const ZRError& pullError)
{
    ZRError outcome;
    if (!pullError.isNull()) {
        outcome = controllerError(2, "Error on remote peer");
        outcome.setUnderlyingError(pullError);
    }
    // Runs on the same queue as the timer and the failure path. Whoever empties the slot first
    // calls the completion, so it is called once. Capturing outcome by reference works because
    // sync returns only after the block has run.
    m_remoteSyncQueue.sync([this, &outcome] {
        if (ErrorCompletion waiting = std::exchange(m_syncRequestCompletionHandler, nullptr))
            waiting(outcome);
    });
}
