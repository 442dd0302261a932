/*
 * Serves the library folder to other computers on the local network, announces the service, and
 * runs the pairing and syncing between them. Requests reach a connection object, which answers
 * them with the server as its delegate. Pairing exchanges a password in each direction and pins
 * the peer's certificate; one incoming request at a time is held until the user answers, while
 * outgoing requests wait by user name. A sync merges the peer's changes here, asks the peer to
 * pull ours, and then merges once more. The mutex guards the running server, the pairing state and
 * the sync counters, and is released before peers or the delegate are called.
 */
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <pwd.h>
#include <unistd.h>

// The session id is new for each server object, so it changes with every launch, unlike the
// library id announced beside it.
ZRLibraryFileServer::ZRLibraryFileServer(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_permissionQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.libraryFileServer.peerPermission")))
    , m_sessionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{ }

// The TXT record lets a browsing computer read the library id and session id without connecting
// first.
ZRPublishedService ZRLibraryFileServer::serviceOnPort(quint16 port) const
{
    ZRPublishedService service;
    service.name = m_configuration.name;
    service.type = ZRLibraryFileServerServerType;
    service.domain = ZRServicePublisher::domainForAnnouncing(
        m_configuration.systemDomainName.value_or(ZRServicePublisher::systemDomainName()));
    service.port = port;
    service.txtRecord = {{ZRLibraryFileServerLibraryIdentifierTXTKey, m_configuration.fileServerID},
        {ZRLibraryFileServerSessionIdentifierTXTKey, m_sessionID}};
    return service;
}

// The login comes from the password database, or from USER when that gives nothing. Login reader
// on host mill gives: reader on "mill".
QString ZRLibraryFileServer::serverName()
{
    QString login;
    // getpwuid_r puts its strings in this buffer and the entry only points into it, so the name
    // must be copied while the buffer lives.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        login = QString::fromLocal8Bit(found->pw_name);
    if (login.isEmpty())
        login = qEnvironmentVariable("USER");
    // Both values go in with one arg call, so a %2 within the login is not taken for a
    // placeholder.
    return QStringLiteral("%1 on \"%2\"").arg(login, QSysInfo::machineHostName());
}

// Null in the Quotiva bundle, and null when this computer's identity could not be loaded, so
// callers must check the result.
std::shared_ptr<ZRLibraryFileServer> ZRLibraryFileServer::sharedInstance()
{
    if (ZRBundle::mainBundle()->isQuotivaBundle())
        return nullptr;
    // Runs once per process. A null result is kept as well: a failed identity is not tried again
    // until the next launch.
    static const std::shared_ptr<ZRLibraryFileServer> shared = []() -> std::shared_ptr<ZRLibraryFileServer> {
        ZRError error;
        const std::optional<ZRTLSIdentity> identity = thisComputersIdentity(&error);
        if (!identity) {
            ZRLogError(QStringLiteral("No library file server without this computer's identity: %1").arg(error.debugDescription()));
            return nullptr;
        }
        const std::shared_ptr<ZRLibraryPeerBrowser> browser = ZRLibraryPeerBrowser::sharedInstance();
        const std::shared_ptr<ZRRemoteLibraryManager> engine = ZRRemoteLibraryManager::sharedInstance();
        Configuration configuration;
        configuration.identity = *identity;
        configuration.permissionsOnThisMachine = ZRPeerPermissionsManager::permissionsOnThisMachine();
        configuration.permissionsAtRemotePeers = ZRPeerPermissionsManager::permissionsAtRemotePeers();
        configuration.peers = browser;
        const auto library = ZRLibraryManager::defaultManager()->persistentLibraryStoreCoordinator();
        configuration.fileServerID = library ? library->localID() : QString();
        // The closures below hold the engine weakly, so the server does not keep it alive; each
        // locks it anew when it is called.
        const std::weak_ptr<ZRRemoteLibraryManager> weakEngine = engine;
        // True only if the engine ran and left no error. With the engine gone it answers false and
        // leaves the failure untouched.
        configuration.sync = [weakEngine](const std::shared_ptr<ZRFileAccessController>& controller, ZRError* failure) {
            const std::shared_ptr<ZRRemoteLibraryManager> runner = weakEngine.lock();
            if (!runner)
                return false;
            // A run the engine declines (busy, or the peer's permission check
            // failed) is no sync: the peer must not be asked for its pull.
            auto declined = std::make_shared<std::atomic<bool>>(false);
            // Registered for this controller only, so that the abort of another peer's run is not
            // taken for this one. The flag is shared with the observer block instead of living on
            // this stack frame.
            const auto token = ZRNotificationCenter::defaultCenter().addObserver(nullptr, ZRRemoteLibraryManagerSyncAborted,
                ZRObjectReference::variant(controller.get()), [declined](const ZRNotification&) { declined->store(true); });
            ZRError error;
            runner->syncWithFileAccessController(controller, &error);
            ZRNotificationCenter::defaultCenter().removeObserver(token);
            // An error from the engine itself wins; the general one is used only for a run that
            // was declined without giving a reason.
            if (error.isNull() && declined->load())
                error = ZRError(ZRLibraryFileServerErrorDomain, 2, QStringLiteral("The sync was declined."));
            if (failure)
                *failure = error;
            return error.isNull();
        };
        // With the engine gone the set is empty.
        configuration.localRevisions = [weakEngine] {
            const std::shared_ptr<ZRRemoteLibraryManager> runner = weakEngine.lock();
            return runner ? runner->localRevisions() : QSet<QString>();
        };
        std::shared_ptr<ZRLibraryFileServer> server = create(std::move(configuration));
        if (browser)
            browser->setFileServer(server);
        // The engine starts local network sessions through this callback. The weak reference keeps
        // engine and server from owning each other.
        if (engine) {
            const std::weak_ptr<ZRLibraryFileServer> weakServer = server;
            engine->setLocalNetworkSyncSession([weakServer] {
                if (const std::shared_ptr<ZRLibraryFileServer> running = weakServer.lock())
                    running->initiateSyncSession();
            });
        }
        server->checkSharedLibraryDirectories();
        return server;
    }();
    return shared;
}

// Construction has two steps because the connection needs a weak pointer to a server that a
// shared_ptr already owns, which a constructor cannot give. The server is not started here; that
// takes start() or a change of the sync default.
std::shared_ptr<ZRLibraryFileServer> ZRLibraryFileServer::create(Configuration configuration)
{
    if (!configuration.defaults)
        configuration.defaults = ZRUserDefaults::standardUserDefaults();
    if (configuration.name.isEmpty())
        configuration.name = serverName();
    // Must be read before the configuration is moved into the server. A caller that gives its own
    // document root keeps it, whatever happens to the shared folder.
    const bool followsSharedFolder = configuration.documentRoot.isEmpty();
    std::shared_ptr<ZRLibraryFileServer> server(new ZRLibraryFileServer(std::move(configuration)));
    server->m_connection = std::make_shared<ZRLibraryPeerHTTPConnection>(
        std::weak_ptr<ZRLibraryPeerHTTPConnectionDelegate>(server),
        followsSharedFolder ? ZRLibraryLocations::sharedLibraryDBDirectory() : server->m_configuration.documentRoot);
    const std::weak_ptr<ZRLibraryFileServer> weak = server;
    if (followsSharedFolder) {
        // Moves the served root along when the user picks another shared folder, with no restart
        // of the server.
        server->m_sharedFolderObservation = server->m_configuration.defaults->addObserver(
            ZRUserDefaultsFullSharedLocationKey, [weak](const QString&, const QVariant&) {
                if (const std::shared_ptr<ZRLibraryFileServer> self = weak.lock())
                    self->m_connection->setDocumentRoot(ZRLibraryLocations::sharedLibraryDBDirectory());
            });
    }
    // Ties the server to the user default: switching it on starts the server and switching it off
    // stops it. The observers hold the server weakly, as the defaults object can outlive it.
    server->m_defaultsObservation = server->m_configuration.defaults->addObserver(
        ZRLibraryFileServerSyncEnabledKey, [weak](const QString&, const QVariant&) {
            const std::shared_ptr<ZRLibraryFileServer> self = weak.lock();
            if (!self)
                return;
            // The default is read again here and the value handed to the observer is ignored, so
            // the decision matches the check in start().
            if (self->isSyncingEnabled()) {
                ZRError error;
                if (!self->start(&error))
                    ZRLogError(QStringLiteral("Failed to start the server with error: %1").arg(error.debugDescription()));
            } else {
                self->stop();
            }
        });
    return server;
}

// The certificate and key belong in the LocalSync folder below the support folder. Peers pin this
// certificate, so a changed identity no longer matches what paired computers stored.
std::optional<ZRTLSIdentity> ZRLibraryFileServer::thisComputersIdentity(ZRError* error)
{
    const QString root = ZRLibraryLocations::applicationSupportTomelyRootDirectory();
    if (root.isEmpty()) {
        zrSetError(error, ZRError(ZRLibraryFileServerErrorDomain, 1, QStringLiteral("There is no support folder.")));
        return std::nullopt;
    }
    return ZRTLSIdentity::loadOrCreate(QDir(root).filePath(QStringLiteral("LocalSync")),
        QStringLiteral("Tomely local sync on %1").arg(QSysInfo::machineHostName()), error);
}

// The observers go first, so that a change of the default cannot start the server again while it
// is being stopped.
ZRLibraryFileServer::~ZRLibraryFileServer()
{
    m_configuration.defaults->removeObserver(m_defaultsObservation);
    // Set only when the server follows the shared folder.
    if (m_sharedFolderObservation)
        m_configuration.defaults->removeObserver(m_sharedFolderObservation);
    stop();
}

bool ZRLibraryFileServer::isSyncingEnabled() const
{
    return m_configuration.defaults->boolForKey(ZRLibraryFileServerSyncEnabledKey);
}

// Fails when syncing is disabled or no port could be taken, and succeeds at once when the server
// already runs. A failed announcement is only logged.
bool ZRLibraryFileServer::start(ZRError* error)
{
    if (!isSyncingEnabled()) {
        ZRError disabled(ZRLibraryFileServerErrorDomain, ZRLibraryFileServerErrorSyncDisabled,
            QStringLiteral("Could not start sync server."));
        disabled.setFailureReason(QStringLiteral("Local syncing is disabled."));
        disabled.setRecoverySuggestion(QStringLiteral("Enable Local Network Syncing in Tomely Preferences, or enable "
                                                      "the \"ZRLibraryFileServerSyncEnabled\" user default."));
        zrSetError(error, disabled);
        return false;
    }
    // Held to the end, so that two callers cannot both find no server and start one each.
    const std::lock_guard lock(m_mutex);
    if (m_server && m_server->isRunning())
        return true;
    // The handler holds the connection weakly; a request that arrives after it is gone is answered
    // with status 500.
    const std::weak_ptr<ZRLibraryPeerHTTPConnection> connection = m_connection;
    m_server = std::make_unique<ZRHTTPServer>(
        [connection](const ZRHTTPServerRequest& request) {
            const std::shared_ptr<ZRLibraryPeerHTTPConnection> handler = connection.lock();
            return handler ? handler->respond(request) : ZRHTTPServerResponse::withStatus(500);
        },
        m_configuration.identity.certificatePEM, m_configuration.identity.privateKeyPEM);
    ZRError last;
    // Tries consecutive ports from the first one. With a first port of 8000, the third attempt
    // uses 8002.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        const quint16 port = quint16(m_configuration.firstPort + attempt);
        // Cleared for each attempt, so the error reported at the end is that of the last port
        // tried.
        last = ZRError();
        if (m_server->start(port, &last, m_configuration.listenAddress)) {
            ZRLogWarning(QStringLiteral("Started server at port %1").arg(port));
            // Created on the first successful start and kept, so stop() can withdraw the
            // announcement and later starts use it again.
            if (!m_configuration.publisher)
                m_configuration.publisher = ZRServicePublisher::createDefault();
            ZRError announced;
            // Peers can still be given the address: an unannounced server serves.
            if (!m_configuration.publisher->publish(serviceOnPort(port), &announced))
                ZRLogError(QStringLiteral("Could not announce the sync service: %1").arg(announced.debugDescription()));
            return true;
        }
        // A failure without an error ends the attempts instead of moving on to the next port.
        if (last.isNull())
            break;
    }
    ZRLogError(QStringLiteral("ERROR! Failed to start: %1").arg(last.debugDescription()));
    // Drops the server that never ran, so that port() answers 0 again.
    m_server.reset();
    zrSetError(error, last);
    return false;
}

// Can be called at any time; without a server it does nothing, and it leaves the announcement
// alone.
void ZRLibraryFileServer::stop()
{
    std::unique_ptr<ZRHTTPServer> server;
    {
        const std::lock_guard lock(m_mutex);
        // Taken out under the lock but stopped outside it, because requests still being answered
        // may need the same mutex to finish.
        server = std::move(m_server);
    }
    if (server) {
        server->stop();
        if (m_configuration.publisher)
            m_configuration.publisher->unpublish();
    }
}

bool ZRLibraryFileServer::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_server && m_server->isRunning();
}

// 0 when there is no server. Since start() may move on to a later port, this can differ from the
// configured first port.
quint16 ZRLibraryFileServer::port() const
{
    const std::lock_guard lock(m_mutex);
    return m_server ? m_server->port() : 0;
}

// Asked of the connection, not the configuration, since the root may have moved with the shared
// folder.
QString ZRLibraryFileServer::documentRoot() const
{
    return m_connection->documentRoot();
}

// Creates the three folders of the sync exchange where they do not exist yet. It stops at the
// first one that cannot be made, leaving those already created in place.
bool ZRLibraryFileServer::checkSharedLibraryDirectories() const
{
    const QString root = documentRoot();
    if (root.isEmpty())
        return false;
    for (const QString& name : {ZRPatchesDirectoryName, ZRCheckpointsDirectoryName, ZRCompressedCheckpointsDirectoryName}) {
        const QString path = QDir(root).filePath(name);
        if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
            return false;
    }
    return true;
}

// Only a weak reference is kept, so the owner must hold the delegate for as long as it wants to be
// asked.
void ZRLibraryFileServer::setPermissionDelegate(std::weak_ptr<ZRLibraryFileServerPermissionDelegate> delegate)
{
    const std::lock_guard lock(m_mutex);
    m_permissionDelegate = std::move(delegate);
}

// The peer whose request awaits the user's answer here; empty when none does.
QString ZRLibraryFileServer::currentPeerID() const
{
    const std::lock_guard lock(m_mutex);
    return m_currentPeerID;
}

// Remembers which certificate the answer must come with. A second request to the same user
// replaces the first, and an entry with an empty certificate is never matched by an answer.
void ZRLibraryFileServer::notePairingRequestSent(const QString& userName, const QByteArray& certificate)
{
    const std::lock_guard lock(m_mutex);
    m_outgoingRequests.insert(userName, certificate);
}

// Answers 0 when the request was taken up, 1 while another one is pending and 2 for an unknown
// peer. The 0 does not mean approval: the user is asked later on the main queue, and the decision
// travels in a message of its own.
unsigned ZRLibraryFileServer::permissionRequestReceived(
    const QString& userName, const QString& screenCode, const QByteArray& certificate)
{
    unsigned answer = 2;
    std::shared_ptr<ZRServedPeer> asking;
    m_permissionQueue.sync([&] {
        asking = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
        if (!asking) {
            ZRLogError(QStringLiteral("Received linking request for unknown peer %1").arg(userName));
            answer = 2;
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            // There is one slot for all peers, so even a repeated request from the same peer gets
            // 1. Check and claim share one lock, so two requests cannot both take the slot.
            if (!m_currentPeerID.isEmpty()) {
                ZRLogWarning(QStringLiteral("Received a second linking request while already linking."));
                answer = 1;
                return;
            }
            m_currentPeerID = userName;
            m_currentPeerCertificate = certificate;
        }
        asking->receivedLinkingRequest();
        answer = 0;
    });
    if (answer != 0)
        return answer;
    const std::weak_ptr<ZRLibraryFileServer> weak = weak_from_this();
    // Asked asynchronously, so the requester's connection does not wait for the user. The server
    // is held weakly, as it may be gone before the block runs or the user decides.
    ZRDispatchQueue::main().async([weak, asking, screenCode] {
        const std::shared_ptr<ZRLibraryFileServer> self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<ZRLibraryFileServerPermissionDelegate> delegate;
        {
            const std::lock_guard lock(self->m_mutex);
            delegate = self->m_permissionDelegate.lock();
        }
        if (!delegate)
            return;
        // Decision 0 approves and 1 denies; any other value counts as dismissed.
        delegate->didRequestPermissionForPeer(asking, screenCode, [weak](unsigned decision) {
            const std::shared_ptr<ZRLibraryFileServer> server = weak.lock();
            if (!server)
                return;
            if (decision == 0 || decision == 1) {
                server->processUserResponseToPermissionRequest(decision == 0);
                return;
            }
            // Dismissed: the requester hears nothing, and the next may ask.
            QString current;
            {
                const std::lock_guard lock(server->m_mutex);
                // Reads and empties the slot in one step under the lock, so that the peer told
                // below is the one whose request was dropped.
                current = std::exchange(server->m_currentPeerID, QString());
                server->m_currentPeerCertificate.clear();
            }
            if (const auto peer = server->m_configuration.peers ? server->m_configuration.peers->peerWithName(current) : nullptr)
                peer->linkingRequestDismissed();
        });
    });
    return 0;
}

// Wraps the cause in an error fit for the user. The flag selects the advice: try again after a
// failed approval, or that the other device refused.
ZRError ZRLibraryFileServer::pairingError(const ZRError& underlying, bool approval) const
{
    ZRError error(QStringLiteral("com.halvorsek.pairingfailure"), 0, QStringLiteral("Pairing error"));
    error.setRecoverySuggestion(approval ? QStringLiteral("Sending Approval to other device failed. Please try again. "
                                                          "If the problem persists, please contact support.")
                                         : QStringLiteral("Request denied by other device."));
    error.setUnderlyingError(underlying);
    return error;
}

// Stores both directions of a pairing: the password the peer presents here, the one we present
// there, and the peer's certificate on both sides. Without a password for the other side, only
// that account is left out.
bool ZRLibraryFileServer::storePairing(const QString& userName, const QString& passwordHere,
    const std::optional<QString>& passwordThere, const QByteArray& certificate, ZRError* error)
{
    const auto& here = m_configuration.permissionsOnThisMachine;
    const auto& there = m_configuration.permissionsAtRemotePeers;
    // The chain stops at the first step that fails, so the error is the one that step gave.
    const bool stored = here && there && here->addAccount(userName, passwordHere, error)
        && here->setPinnedCertificate(userName, certificate, error)
        && (!passwordThere || there->addAccount(userName, *passwordThere, error))
        && there->setPinnedCertificate(userName, certificate, error);
    // Removes both accounts whatever step failed, so no half of a pairing stays behind. An account
    // that existed before under this name goes too.
    if (!stored) {
        if (here)
            here->removeAccount(userName);
        if (there)
            there->removeAccount(userName);
        // Still null when a permissions manager was absent, because then no step ran that could
        // have set it.
        if (error && error->isNull())
            *error = ZRError(QStringLiteral("ZRPeerPermissionsManager"), 1, QStringLiteral("No keychain to store the pairing in."));
    }
    return stored;
}

// Carries out the user's decision on the pending request: frees the slot, stores a new password if
// approved, and sends the answer. The peer's state changes only when the sending has ended, in the
// completion block.
void ZRLibraryFileServer::processUserResponseToPermissionRequest(bool approved)
{
    m_permissionQueue.sync([&] {
        QString userName;
        QByteArray certificate;
        {
            // Copied out under the lock, as the slot is cleared before the certificate is needed
            // for pinning.
            const std::lock_guard lock(m_mutex);
            userName = m_currentPeerID;
            certificate = m_currentPeerCertificate;
        }
        // Also the case when a request is answered twice, since the first answer empties the slot.
        if (userName.isEmpty()) {
            ZRLogError(QStringLiteral("Attempt to process a user response to a linking request without currentPeerID "
                                      "for the remote peer initiating the linking process."));
            return;
        }
        const std::shared_ptr<ZRServedPeer> peer
            = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
        {
            // Cleared also when the peer is gone: it would refuse every later pairing.
            const std::lock_guard lock(m_mutex);
            m_currentPeerID.clear();
            m_currentPeerCertificate.clear();
        }
        if (!peer) {
            ZRLogError(QStringLiteral("Could not find the ZRLibraryPeer object with name %1 to respond to the linking request.")
                           .arg(userName));
            return;
        }
        const std::shared_ptr<ZRServedPeerController> controller = peer->fileAccessController();
        if (!controller) {
            ZRLogError(QStringLiteral("Peer object %1 does not have a file access controller to post the linking request response to.")
                           .arg(userName));
            return;
        }
        // Locked once and captured by the failure block, so the delegate that is told of an error
        // is the one that was set when the answer was sent.
        const std::shared_ptr<ZRLibraryFileServerPermissionDelegate> delegate = [this] {
            const std::lock_guard lock(m_mutex);
            return m_permissionDelegate.lock();
        }();
        // Uses the server through this, so the completion block may call it only after it has
        // locked its weak reference.
        const auto fail = [this, delegate, peer, approved, userName](const ZRError& underlying) {
            const ZRError error = pairingError(underlying, approved);
            if (delegate)
                delegate->didReceiveError(error);
            peer->linkingRequestFailed(error);
            ZRLogError(QStringLiteral("Error sending linking response to %1 : %2").arg(userName, underlying.debugDescription()));
        };
        // Stays empty for a denial.
        QString issued;
        if (approved) {
            issued = ZRPeerPermissionsManager::generateNewPassword();
            ZRError stored;
            // The password must be in place before the peer may present it,
            // and so must the certificate it will present it over: the peer
            // counts as paired once our approval reaches it and may ask at
            // once, before its answer is back here.
            if (!m_configuration.permissionsOnThisMachine
                || !m_configuration.permissionsOnThisMachine->addAccount(userName, issued, &stored)
                || !m_configuration.permissionsOnThisMachine->setPinnedCertificate(userName, certificate, &stored)) {
                // Pinning may have failed after the account was added, so the account is taken
                // back.
                if (m_configuration.permissionsOnThisMachine)
                    m_configuration.permissionsOnThisMachine->removeAccount(userName);
                fail(stored.isNull() ? ZRError(QStringLiteral("ZRPeerPermissionsManager"), 1, QStringLiteral("No keychain."))
                                     : stored);
                return;
            }
        }
        ZRLogWarning(QStringLiteral("Sending linking response %1 to %2")
                         .arg(approved ? QStringLiteral("approve") : QStringLiteral("deny"), userName));
        const std::weak_ptr<ZRLibraryFileServer> weak = weak_from_this();
        controller->sendSyncPermissionAnswer(approved, issued,
            [weak, peer, approved, userName, issued, certificate, fail](const QVariantMap& answer, const ZRError& sent) {
                const std::shared_ptr<ZRLibraryFileServer> self = weak.lock();
                if (!self)
                    return;
                // A sending error comes first. An approval then also needs the peer's own password
                // in the answer and must be stored in both directions; a denial needs only to
                // arrive.
                ZRError error = sent;
                if (error.isNull() && approved && answer.value(ZRPeerSyncResponsePassword).toString().isEmpty())
                    error = ZRError(QStringLiteral("com.halvorsek.linkingfailure"), 0, QStringLiteral("No password in the answer."));
                // A pairing whose passwords or certificate could not be stored fails.
                if (error.isNull() && approved)
                    self->storePairing(userName, issued, answer.value(ZRPeerSyncResponsePassword).toString(), certificate, &error);
                if (!error.isNull()) {
                    // The account was added before the approval was sent, so every later failure
                    // has to withdraw it, or the issued password would stay valid here.
                    if (approved && self->m_configuration.permissionsOnThisMachine)
                        self->m_configuration.permissionsOnThisMachine->removeAccount(userName);
                    fail(error);
                    return;
                }
                ZRLogWarning(QStringLiteral("Successfully sent linking response to %1").arg(userName));
                if (approved)
                    peer->linkingRequestApproved();
                else
                    peer->linkingRequestDenied();
            });
    });
}

// Handles the other computer's approval of a request sent from here. Accepted means both passwords
// and the certificate are stored, and only then is issuedPassword written; it is the password the
// peer will present to this computer.
ZRPairingAnswerOutcome ZRLibraryFileServer::permissionRequestApproved(
    const QString& userName, const QString& password, const QByteArray& certificate, QString* issuedPassword)
{
    ZRPairingAnswerOutcome outcome = ZRPairingAnswerOutcome::NotPending;
    m_permissionQueue.sync([&] {
        {
            const std::lock_guard lock(m_mutex);
            const auto pending = m_outgoingRequests.constFind(userName);
            // An answer counts only if we asked this user and it comes with the certificate noted
            // at that time. Otherwise the outcome stays NotPending and the request goes on
            // waiting.
            if (pending == m_outgoingRequests.cend() || pending->isEmpty() || *pending != certificate)
                return;
            // Removed before anything is stored, so a request is answered once at most, even when
            // storing then fails.
            m_outgoingRequests.remove(userName);
        }
        const std::shared_ptr<ZRServedPeer> peer
            = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
        // The outcome stays NotPending here, although the request has been used up.
        if (!peer) {
            ZRLogError(QStringLiteral("Failed to find peer object with name %1 for which a linking request has been approved.")
                           .arg(userName));
            return;
        }
        const QString issued = ZRPeerPermissionsManager::generateNewPassword();
        ZRError error;
        // An empty password fails before anything is stored, so the underlying error is then null.
        if (password.isEmpty() || !storePairing(userName, issued, password, certificate, &error)) {
            peer->linkingRequestFailed(pairingError(error, true));
            outcome = ZRPairingAnswerOutcome::Failed;
            return;
        }
        peer->linkingRequestApproved();
        *issuedPassword = issued;
        outcome = ZRPairingAnswerOutcome::Accepted;
    });
    return outcome;
}

// Matches name and certificate like an approval, so a denial from elsewhere cannot end a waiting
// request. Nothing is stored, and a peer no longer known still gives Accepted.
ZRPairingAnswerOutcome ZRLibraryFileServer::permissionRequestDenied(const QString& userName, const QByteArray& certificate)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto pending = m_outgoingRequests.constFind(userName);
        if (pending == m_outgoingRequests.cend() || pending->isEmpty() || *pending != certificate)
            return ZRPairingAnswerOutcome::NotPending;
        m_outgoingRequests.remove(userName);
    }
    if (const auto peer = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr)
        peer->linkingRequestDenied();
    return ZRPairingAnswerOutcome::Accepted;
}

// The requesting peer withdrew. A peer whose link state is not 1 is ignored.
void ZRLibraryFileServer::permissionRequestCancelled(const QString& userName)
{
    const std::shared_ptr<ZRServedPeer> peer
        = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
    if (!peer || peer->linkState() != 1)
        return;
    std::shared_ptr<ZRLibraryFileServerPermissionDelegate> delegate;
    {
        const std::lock_guard lock(m_mutex);
        // The slot is freed only if it holds this peer's request; that of another peer stays
        // pending.
        if (m_currentPeerID == userName) {
            m_currentPeerID.clear();
            m_currentPeerCertificate.clear();
        }
        delegate = m_permissionDelegate.lock();
    }
    if (delegate)
        delegate->didCancelPermissionRequestForPeer(peer);
}

// Ends a pairing from link state 2 or 3 by setting 0 and removing the accounts of both directions.
// In other states it changes nothing and answers false.
bool ZRLibraryFileServer::revokePermission(const QString& userName)
{
    const std::shared_ptr<ZRServedPeer> peer
        = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
    if (!peer || (peer->linkState() != 2 && peer->linkState() != 3))
        return false;
    peer->setLinkState(0);
    if (m_configuration.permissionsOnThisMachine)
        m_configuration.permissionsOnThisMachine->removeAccount(userName);
    if (m_configuration.permissionsAtRemotePeers)
        m_configuration.permissionsAtRemotePeers->removeAccount(userName);
    return true;
}

// Moves link state 2 on to 3 at the peer's first contact; other states stay as they are.
void ZRLibraryFileServer::peerContacted(const QString& userName)
{
    const std::shared_ptr<ZRServedPeer> peer
        = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
    if (peer && peer->linkState() == 2)
        peer->setLinkState(3);
}

// Without a permissions manager no peer may sync.
bool ZRLibraryFileServer::canSyncWithPeer(const QString& userName)
{
    return m_configuration.permissionsOnThisMachine
        && m_configuration.permissionsOnThisMachine->isAllowedToSyncWithUser(userName);
}

// The peer asks this computer to pull its changes. The sync runs on the global queue, so the
// request is answered without waiting for it, and the result is reported to the peer afterwards.
void ZRLibraryFileServer::pullRequested(const QString& userName)
{
    const std::shared_ptr<ZRServedPeer> peer
        = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
    if (!peer || !peer->fileAccessController())
        return;
    // Clears the error of an earlier sync before the new state shows.
    peer->setSyncError(ZRError());
    peer->setSyncState(5);
    // Copied so that the block needs only the peer and this function, not the server.
    const auto sync = m_configuration.sync;
    ZRDispatchQueue::global().async([peer, sync] {
        // Fetched again because the peer may have lost its controller since the request came in.
        // The state must then go back to 0, or it would stay at 5.
        const std::shared_ptr<ZRServedPeerController> controller = peer->fileAccessController();
        if (!controller) {
            peer->setSyncState(0);
            return;
        }
        ZRError error;
        if (!sync || !sync(controller->fileAccess(), &error)) {
            peer->setSyncError(error);
            peer->setSyncState(0);
        }
        // The peer waits for this in every case, and hears whether the pull
        // failed: its own sync must not count as done when this side could
        // not merge its changes.
        controller->informRemotePeerPullComplete(error, [peer, error](const ZRError& informed) {
            // A failed report is noted only if the pull itself succeeded, so it does not hide the
            // first cause.
            if (error.isNull() && !informed.isNull())
                peer->setSyncError(informed);
            peer->setSyncState(0);
        });
    });
}

// The peer reports that its pull has ended, with or without an error. The controller is told on
// the global queue, so the request does not wait for what follows; without a controller the report
// is dropped.
void ZRLibraryFileServer::pullCompleted(const QString& userName, const ZRError& pullError)
{
    const std::shared_ptr<ZRServedPeer> peer
        = m_configuration.peers ? m_configuration.peers->peerWithName(userName) : nullptr;
    const std::shared_ptr<ZRServedPeerController> controller = peer ? peer->fileAccessController() : nullptr;
    if (!controller)
        return;
    ZRDispatchQueue::global().async([controller, pullError] { controller->didCompleteRemoteSync(pullError); });
}

void ZRLibraryFileServer::peerAdvertised(
    const QVariant& peerData, const QString& fromAddress, const QString& authenticatedUserName)
{
    if (m_configuration.peers)
        m_configuration.peers->peerAdvertisedItself(peerData, fromAddress, authenticatedUserName);
}

std::shared_ptr<ZRPeerPermissionsManager> ZRLibraryFileServer::permissionsOnThisMachine()
{
    return m_configuration.permissionsOnThisMachine;
}

// An empty set when no source of revisions was configured.
QSet<QString> ZRLibraryFileServer::localRevisions()
{
    return m_configuration.localRevisions ? m_configuration.localRevisions() : QSet<QString>();
}

// Peers that are online, have a controller and hold what they need to sync, in the order the peer
// list gives them.
QList<std::shared_ptr<ZRServedPeer>> ZRLibraryFileServer::participatingPeers()
{
    QList<std::shared_ptr<ZRServedPeer>> participating;
    if (!m_configuration.peers)
        return participating;
    for (const std::shared_ptr<ZRServedPeer>& peer : m_configuration.peers->remotePeers()) {
        if (!peer || !peer->isOnline())
            continue;
        const std::shared_ptr<ZRServedPeerController> controller = peer->fileAccessController();
        if (!controller)
            continue;
        // Must come before canSync(), so that a password stored since the last session is taken
        // into account.
        controller->updateClientWithUsernameAndPasswordIfExists();
        if (controller->canSync())
            participating.append(peer);
    }
    return participating;
}

// Syncs all participating peers one after another, longest unsynced first. The peers are chosen
// before the call returns and the work runs on the global queue. The done callback runs after the
// loop, even if the server is gone by then.
void ZRLibraryFileServer::initiateSyncSession(std::function<void()> done)
{
    QList<std::shared_ptr<ZRServedPeer>> peers = participatingPeers();
    // Peers never synced count as synced at the reference date, so they come first.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // A peer without a valid date sorts as 2001, so it comes before one synced in 2020.
    const auto dateOf = [&reference](const std::shared_ptr<ZRServedPeer>& peer) {
        const auto controller = peer->fileAccessController();
        const auto access = controller ? controller->fileAccess() : nullptr;
        const QDateTime date = access ? access->lastSyncDate() : QDateTime();
        return date.isValid() ? date : reference;
    };
    // The stable sort keeps the order of the peer list among equal dates, such as several peers
    // never synced.
    std::stable_sort(peers.begin(), peers.end(),
        [&](const auto& left, const auto& right) { return dateOf(left) < dateOf(right); });
    const std::weak_ptr<ZRLibraryFileServer> weak = weak_from_this();
    ZRDispatchQueue::global().async([weak, peers, done = std::move(done)] {
        if (const std::shared_ptr<ZRLibraryFileServer> self = weak.lock())
            for (const auto& peer : peers)
                self->initiateSyncForPeer(peer);
        if (done)
            done();
    });
}

// Runs a sync in steps shown by the peer's sync state: 2 while merging its changes here, 4 while
// it is asked to pull ours, 6 for a second merge after its pull, and 0 at the end.
void ZRLibraryFileServer::initiateSyncForPeer(const std::shared_ptr<ZRServedPeer>& peer)
{
    const std::shared_ptr<ZRServedPeerController> controller = peer ? peer->fileAccessController() : nullptr;
    const std::shared_ptr<ZRFileAccessController> access = controller ? controller->fileAccess() : nullptr;
    if (!access || !m_configuration.sync)
        return;
    peer->setSyncState(2);
    // Kept so that every failing step can put the old date back. The peer then keeps its place in
    // the order of the next session instead of counting as just synced.
    const QDateTime remembered = access->lastSyncDate();
    ZRError error;
    // If the merge here fails, the peer is not asked to pull.
    if (!m_configuration.sync(access, &error)) {
        peer->setSyncError(error);
        peer->setSyncState(0);
        access->setLastSyncDate(remembered);
        return;
    }
    peer->setSyncState(4);
    const auto sync = m_configuration.sync;
    const QString userName = peer->userName();
    // Numbers the syncs of each user. If sync 1 still waits when sync 2 starts, the counter holds
    // 2 and the completion of sync 1 sees that it is outdated.
    const quint64 generation = [this, &userName] {
        const std::lock_guard lock(m_mutex);
        return ++m_syncGenerations[userName];
    }();
    const std::weak_ptr<ZRLibraryFileServer> weak = weak_from_this();
    controller->initiateRemoteSync([weak, peer, access, remembered, sync, userName, generation](const ZRError& pulled) {
        // The pull of an earlier sync, which this peer never reported on
        // (it went away while pulling), is ended when a newer sync asks for
        // its own: the peer's state, error and date are the newer sync's.
        if (const std::shared_ptr<ZRLibraryFileServer> self = weak.lock()) {
            const std::lock_guard lock(self->m_mutex);
            if (self->m_syncGenerations.value(userName) != generation) {
                ZRLogWarning(QStringLiteral("An earlier pull of %1 ended as a newer sync asked again").arg(userName));
                return;
            }
        }
        // The date goes back although the merge here succeeded, because a sync counts as done only
        // when both sides have merged.
        if (!pulled.isNull()) {
            peer->setSyncState(0);
            peer->setSyncError(pulled);
            access->setLastSyncDate(remembered);
            return;
        }
        peer->setSyncState(6);
        ZRError again;
        // Merges again, as the peer's state may have changed through its pull. A failure is noted
        // like one in the first merge.
        if (!sync(access, &again)) {
            peer->setSyncError(again);
            access->setLastSyncDate(remembered);
        }
        // Reached after success and failure alike, so the peer does not stay in state 6.
        peer->setSyncState(0);
    });
    // For a peer whose link state is not 3, the sync state returns to 0 at once instead of waiting
    // for the completion block.
    if (peer->linkState() != 3)
        peer->setSyncState(0);
}
