/*
 * Checks the file server that paired computers sync through: when it runs and is announced, how a
 * pairing is asked for and answered, and in which order peers are synced. The fixture fills a
 * configuration with doubles, and each test changes it before creating a server from it. Peers
 * record their states and events, the host double plays the user's dialog, and a sync function
 * notes which peer it was called for. Sessions and pulls finish asynchronously, so tests wait on a
 * semaphore before they read the records.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/FreeLoopbackPort.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {

// A peer of the browser, written down.
class RecordedPeer : public ZRServedPeer, public ZRServedPeerController {
public:
    // The access controller gets the peer's name as its identifier, which is how the fixture's
    // sync function tells peers apart. It is built from m_name rather than from the moved-from
    // parameter, so m_name has to stay declared before m_access.
    explicit RecordedPeer(QString name)
        : m_name(std::move(name))
        , m_access(ZRSharedLibraryFileAccessController::create(zr::test::homePath(QStringLiteral("peers/") + m_name), m_name))
    {
        QDir().mkpath(zr::test::homePath(QStringLiteral("peers/") + m_name));
    }
    QString userName() const override { return m_name; }
    int linkState() const override { return link.load(); }
    void setLinkState(int state) override { link = state; }
    bool isOnline() const override { return online; }
    int syncState() const override { return states.isEmpty() ? 0 : states.last(); }
    // States are appended rather than replaced, so a test can compare the whole course of a sync,
    // such as 2, 4, 6, 0. The lock is needed because syncs run outside the test's own thread.
    void setSyncState(int state) override
    {
        const std::lock_guard lock(mutex);
        states.append(state);
    }
    void setSyncError(const ZRError& error) override { syncError = error; }
    // Only the link state changes here and no event is noted, so recorded() stays empty for a
    // request that is merely received.
    bool receivedLinkingRequest() override { link = 1; return true; }
    bool linkingRequestApproved() override { link = 3; note(QStringLiteral("approved")); return true; }
    bool linkingRequestDenied() override { link = 0; note(QStringLiteral("denied")); return true; }
    bool linkingRequestFailed(const ZRError& error) override
    {
        link = 0;
        note(QStringLiteral("failed ") + error.domain());
        return true;
    }
    // The peer serves as its own controller, which puts the events of both roles into one ordered
    // list. The result is null when the test switches the controller off or when self was never
    // set.
    std::shared_ptr<ZRServedPeerController> fileAccessController() override { return controllerAvailable ? self.lock() : nullptr; }

    std::shared_ptr<ZRFileAccessController> fileAccess() override { return m_access; }
    // The event keeps the issued password so that a test can compare it with the stored one. An
    // approval is answered at once with the peer's own password, a denial with an empty map.
    void sendSyncPermissionAnswer(bool approved, const QString& issued,
        std::function<void(const QVariantMap&, const ZRError&)> completion) override
    {
        note(approved ? QStringLiteral("sent approval ") + issued : QStringLiteral("sent denial"));
        completion(approved ? QVariantMap{{ZRPeerSyncResponsePassword, QStringLiteral("PEER-ISSUED")}} : QVariantMap(), {});
    }
    void updateClientWithUsernameAndPasswordIfExists() override { }
    bool canSync() override { return allowsSync; }
    // A null pullError means the peer agrees to pull. A test sets it to make the peer refuse.
    void initiateRemoteSync(std::function<void(const ZRError&)> completion) override
    {
        note(QStringLiteral("asked to pull"));
        completion(pullError);
    }
    // The event is noted before the signal, so a test woken by the semaphore is sure to find it.
    void informRemotePeerPullComplete(const ZRError& pullError, std::function<void(const ZRError&)> completion) override
    {
        note(QStringLiteral("told pull complete") + described(pullError));
        completion({});
        informed.signal();
    }
    void didCompleteRemoteSync(const ZRError& pullError) override
    {
        note(QStringLiteral("remote sync complete") + described(pullError));
        informed.signal();
    }
    // Starts at 0 and gains one for each report, so successive waits in a test each consume one
    // report in turn.
    ZRDispatchSemaphore informed{0};
    // A null error adds nothing, not even a space, so success reads "remote sync complete" and a
    // failure "remote sync complete Merge 9".
    static QString described(const ZRError& error)
    {
        return error.isNull() ? QString() : QStringLiteral(" %1 %2").arg(error.domain()).arg(error.code());
    }

    void note(const QString& event)
    {
        const std::lock_guard lock(mutex);
        events.append(event);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // noting events.
    QStringList recorded()
    {
        const std::lock_guard lock(mutex);
        return events;
    }

    // Weak, because a peer holding a shared pointer to itself would never be destroyed.
    std::weak_ptr<RecordedPeer> self;
    std::atomic<int> link{0};
    bool online = true;
    bool allowsSync = true;
    bool controllerAvailable = true;
    ZRError pullError;
    ZRError syncError;
    std::mutex mutex;
    QList<int> states;
    QStringList events;

private:
    QString m_name;
    std::shared_ptr<ZRSharedLibraryFileAccessController> m_access;
};

class PeerList : public ZRServedPeerDirectory {
public:
    // An unknown name gives null, which the server turns into its answer for a peer it does not
    // know.
    std::shared_ptr<ZRServedPeer> peerWithName(const QString& name) override
    {
        for (const auto& peer : peers)
            if (peer->userName() == name)
                return peer;
        return nullptr;
    }
    // A list of derived pointers is not a list of base pointers, so a new list is built. Later
    // additions to peers do not appear in a list already handed out.
    QList<std::shared_ptr<ZRServedPeer>> remotePeers() override
    {
        return QList<std::shared_ptr<ZRServedPeer>>(peers.cbegin(), peers.cend());
    }
    void peerAdvertisedItself(const QVariant&, const QString&, const QString&) override { }
    // The weak pointer can be set only once a shared pointer owns the peer, so this happens here
    // and not in the constructor. The test keeps the returned pointer, and the peer therefore
    // survives its removal from the list.
    std::shared_ptr<RecordedPeer> add(const QString& name)
    {
        auto peer = std::make_shared<RecordedPeer>(name);
        peer->self = peer;
        peers.append(peer);
        return peer;
    }
    QList<std::shared_ptr<RecordedPeer>> peers;
};

// The host's dialog: answers as told.
class AnsweringHost : public ZRLibraryFileServerPermissionDelegate {
public:
    // With an answer set, the dialog replies before this returns. Otherwise the completion is
    // kept, and the test decides when the user responds by calling pending.
    void didRequestPermissionForPeer(const std::shared_ptr<ZRServedPeer>& peer, const QString& code,
        std::function<void(unsigned)> completion) override
    {
        asked.append(peer->userName() + QLatin1Char(' ') + code);
        if (answer)
            completion(*answer);
        else
            pending = std::move(completion);
    }
    void didReceiveError(const ZRError& error) override { errors.append(error); }
    void didCancelPermissionRequestForPeer(const std::shared_ptr<ZRServedPeer>& peer) override
    {
        cancelled.append(peer->userName());
    }
    std::optional<unsigned> answer;
    std::function<void(unsigned)> pending;
    QStringList asked;
    QList<ZRError> errors;
    QStringList cancelled;
};

class RecordingPublisher : public ZRServicePublisher {
public:
    // Keeps each announced service and reports success without putting anything on the network.
    bool publish(const ZRPublishedService& service, ZRError*) override
    {
        published.append(service);
        return true;
    }
    void unpublish() override { ++unpublished; }
    bool announces() const override { return true; }
    QList<ZRPublishedService> published;
    int unpublished = 0;
};

class RefusingStore : public ZRMemorySecretStore {
public:
    // Only writing is overridden. Reading still works and finds nothing, as in a keychain that is
    // present but refuses new entries.
    bool setSecret(const QString&, const QString&, const QByteArray&, const QString&) override { return false; }
};


class FileServer : public ::testing::Test {
protected:
    // Prepares the configuration but creates no server, so each test can still replace parts of
    // it.
    void SetUp() override
    {
        defaults = ZRUserDefaults::standardUserDefaults();
        store = std::make_shared<ZRMemorySecretStore>();
        ZRError error;
        const auto identity = ZRTLSIdentity::loadOrCreate(zr::test::homePath(QStringLiteral("tls")), QStringLiteral("me"), &error);
        ASSERT_TRUE(identity);
        configuration.documentRoot = zr::test::homePath(QStringLiteral("Shared/Library.tomely3"));
        QDir().mkpath(configuration.documentRoot);
        configuration.peerUserName = QStringLiteral("_tomely3-sync._tcp___ME");
        configuration.identity = *identity;
        // Both managers share one store and are told apart by their service names. The same peer
        // name can thus hold the password issued here and the one issued by the peer without
        // either overwriting the other.
        configuration.permissionsOnThisMachine
            = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, store);
        configuration.permissionsAtRemotePeers
            = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, store);
        // The server gets the same directory object the tests hold, so peers added or removed
        // later are seen by a running server.
        configuration.peers = peers;
        configuration.defaults = defaults;
        configuration.listenAddress = QStringLiteral("127.0.0.1");
        configuration.firstPort = zr::test::freeLoopbackPort();
        // Stands in for the merge. The peer is noted before the outcome is decided, so a failing
        // sync appears in the list too. The function captures the fixture and may be run only
        // while the fixture exists.
        configuration.sync = [this](const std::shared_ptr<ZRFileAccessController>& controller, ZRError* failure) {
            const std::lock_guard lock(syncMutex);
            synced.append(controller->identifier());
            if (failingSyncs.contains(controller->identifier())) {
                zrSetError(failure, ZRError(QStringLiteral("Test"), 42, QStringLiteral("refused")));
                return false;
            }
            // Success moves the last sync date to now, and that is the date a session has to take
            // back when the peer then refuses to pull.
            controller->setLastSyncDate(QDateTime::currentDateTimeUtc());
            return true;
        };
    }
    // The standard defaults outlive the fixture, so a setting left on would let the server of a
    // later test start when it should refuse.
    void TearDown() override { defaults->removeObjectForKey(ZRLibraryFileServerSyncEnabledKey); }

    std::shared_ptr<ZRUserDefaults> defaults;
    std::shared_ptr<ZRMemorySecretStore> store;
    std::shared_ptr<PeerList> peers = std::make_shared<PeerList>();
    ZRLibraryFileServer::Configuration configuration;
    std::mutex syncMutex;
    QStringList synced;
    QSet<QString> failingSyncs;
};

// The sync default governs the server: start() refuses while it is off, and changing it starts or
// stops the existing server without any further call.
TEST_F(FileServer, TheDefaultStartsAndStopsItOnTheFirstFreePort)
{
    auto publisher = std::make_shared<RecordingPublisher>();
    configuration.publisher = publisher;
    configuration.systemDomainName = QStringLiteral("(none)");
    configuration.name = QStringLiteral("me on \"study\"");
    configuration.fileServerID = QStringLiteral("LIBRARY-ID");
    const auto server = ZRLibraryFileServer::create(configuration);
    ZRError error;
    // The default has not been set yet, so the refusal must carry the complete error, with reason
    // and suggestion, that a host can show to the user.
    EXPECT_FALSE(server->start(&error));
    EXPECT_EQ(error.domain(), ZRLibraryFileServerErrorDomain);
    EXPECT_EQ(error.code(), 3072);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not start sync server."));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Local syncing is disabled."));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
        QStringLiteral("Enable Local Network Syncing in Tomely Preferences, or enable the \"ZRLibraryFileServerSyncEnabled\" user default."));
    EXPECT_FALSE(server->isRunning());

    // The first port is taken by another server.
    ZRHTTPServer squatter([](const ZRHTTPServerRequest&) { return ZRHTTPServerResponse::withStatus(200); },
        configuration.identity.certificatePEM, configuration.identity.privateKeyPEM);
    // A real server holds the first port on the same address, so the server under test has to move
    // on to the next one.
    ASSERT_TRUE(squatter.start(configuration.firstPort, &error, QStringLiteral("127.0.0.1")));
    // No start() follows and the main loop does not run in between, so the server must be up by
    // the time this call returns.
    defaults->setBool(true, ZRLibraryFileServerSyncEnabledKey);
    ASSERT_TRUE(server->isRunning());
    EXPECT_EQ(server->port(), configuration.firstPort + 1);
    // Announced in "local", as Linux names no domain, with both keys.
    ASSERT_EQ(publisher->published.size(), 1);
    const ZRPublishedService& service = publisher->published.first();
    EXPECT_EQ(service.type, QStringLiteral("_tomely3-sync._tcp."));
    EXPECT_EQ(service.domain, QStringLiteral("local"));
    EXPECT_EQ(service.name, configuration.name);
    EXPECT_EQ(service.port, server->port());
    // A list of pairs is compared, not a map, so the order of the two keys counts as well.
    const QList<QPair<QString, QString>> txt = {{QStringLiteral("identifier"), QStringLiteral("LIBRARY-ID")},
        {QStringLiteral("sessionIdentifier"), server->sessionID()}};
    EXPECT_EQ(service.txtRecord, txt);
    // 36 is the length of a UUID written without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(server->sessionID().size(), 36);
    // The session identifier belongs to the server object. A second server made from the same
    // configuration gets another one.
    EXPECT_NE(ZRLibraryFileServer::create(configuration)->sessionID(), server->sessionID());
    defaults->setBool(false, ZRLibraryFileServerSyncEnabledKey);
    EXPECT_FALSE(server->isRunning());
    // One withdrawal for one announcement: neither the refused start nor the short-lived second
    // server adds to the count.
    EXPECT_EQ(publisher->unpublished, 1);
}

// Paired computers pin this certificate, so the second call has to load the stored identity. A
// newly made one would no longer match what they have stored.
TEST_F(FileServer, ThisComputersIdentityIsKeptInItsSupportFolder)
{
    ZRError error;
    const std::optional<ZRTLSIdentity> first = ZRLibraryFileServer::thisComputersIdentity(&error);
    ASSERT_TRUE(first) << error.debugDescription().toStdString();
    EXPECT_TRUE(first->certificatePEM.startsWith("-----BEGIN CERTIFICATE-----"));
    const QString key = ZRLibraryLocations::applicationSupportTomelyRootDirectory() + QStringLiteral("/LocalSync/key.pem");
    // Confirms that the key lies below the test's home, and not in the support folder of the user
    // running the tests.
    EXPECT_TRUE(key.startsWith(zr::test::testHomePath()));
    EXPECT_TRUE(QFileInfo(key).isFile());
    const std::optional<ZRTLSIdentity> again = ZRLibraryFileServer::thisComputersIdentity(&error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->certificateDER(), first->certificateDER());
}

TEST_F(FileServer, TheSharedFoldersAreMadeAndFoldersAlreadyThereCount)
{
    const auto server = ZRLibraryFileServer::create(configuration);
    // The first round creates the folders and the second finds them. Creating a directory that
    // exists fails by itself, so the server has to count an existing one as success.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(server->checkSharedLibraryDirectories());
        for (const char* name : {"Patches", "Checkpoints", "CompressedCheckpoints"})
            EXPECT_TRUE(QFileInfo(configuration.documentRoot + QLatin1Char('/') + QLatin1String(name)).isDir()) << name;
    }
    // A plain file takes the place of the root. No folder can be made beneath it, and the check
    // must report that.
    configuration.documentRoot = zr::test::homePath(QStringLiteral("a-file"));
    QFile file(configuration.documentRoot);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ZRLibraryFileServer::create(configuration)->checkSharedLibraryDirectories());
}

// A request is answered with 0 when it is taken, 1 while another one is open and 2 for a peer the
// directory does not know. Whatever ends an open request has to clear the current peer, or every
// later request would get 1.
TEST_F(FileServer, PairingRequestsAreTakenOneAtATimeAndADismissalOrAVanishedPeerFreesTheNext)
{
    const auto asking = peers->add(QStringLiteral("A"));
    const auto second = peers->add(QStringLiteral("B"));
    const auto server = ZRLibraryFileServer::create(configuration);
    auto host = std::make_shared<AnsweringHost>();
    server->setPermissionDelegate(host);

    EXPECT_EQ(server->permissionRequestReceived(QStringLiteral("nobody"), QStringLiteral("1234"), "cert"), 2u);
    EXPECT_EQ(server->permissionRequestReceived(QStringLiteral("A"), QStringLiteral("1234"), "cert A"), 0u);
    EXPECT_EQ(asking->linkState(), 1);
    EXPECT_EQ(server->permissionRequestReceived(QStringLiteral("B"), QStringLiteral("5678"), "cert B"), 1u);
    // The host is asked through the main loop, after the request itself has been answered, so the
    // loop has to run before the dialog can be seen.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !host->asked.isEmpty(); }));
    // The additional time would let a wrongly forwarded question about B show up before the list
    // is compared.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(host->asked, QStringList{QStringLiteral("A 1234")});
    // Dismissed: nothing is sent, the link state goes back, the next may ask.
    host->pending(2);
    EXPECT_EQ(asking->linkState(), 0);
    EXPECT_TRUE(server->currentPeerID().isEmpty());
    // No event at all means that neither a denial nor an approval went to the peer. Only the link
    // state was put back.
    EXPECT_TRUE(asking->recorded().isEmpty());
    EXPECT_EQ(server->permissionRequestReceived(QStringLiteral("B"), QStringLiteral("5678"), "cert B"), 0u);

    // The asking peer disappears before the user answers.
    peers->peers.removeAll(second);
    // The test still owns B, so the object exists and only the directory lookup fails. The
    // approval then has nobody to go to, yet it must still end the request.
    server->processUserResponseToPermissionRequest(true);
    EXPECT_TRUE(server->currentPeerID().isEmpty());
    EXPECT_EQ(server->permissionRequestReceived(QStringLiteral("A"), QStringLiteral("1111"), "cert A"), 0u);
}

// Covers both sides of a pairing: first the computer that is asked and approves, then one whose
// store refuses to write, and last the computer that asked and receives the approval.
TEST_F(FileServer, AnApprovedPairingStoresBothPasswordsAndPinsTheCertificateAFailedStoreFailsIt)
{
    const auto asking = peers->add(QStringLiteral("A"));
    const auto server = ZRLibraryFileServer::create(configuration);
    auto host = std::make_shared<AnsweringHost>();
    server->setPermissionDelegate(host);
    ASSERT_EQ(server->permissionRequestReceived(QStringLiteral("A"), QStringLiteral("1234"), "cert A"), 0u);
    // The answer is given directly instead of through the dialog, so the main loop need not run
    // here.
    server->processUserResponseToPermissionRequest(true);
    // The issued password is made by the server, so the test reads it back from the store and
    // expects the same text in the approval that was sent.
    const std::optional<QString> issued = configuration.permissionsOnThisMachine->passwordForAccount(QStringLiteral("A"));
    ASSERT_TRUE(issued);
    // The order matters: the approval goes out first, and the link counts as approved only after
    // the peer has answered it.
    EXPECT_EQ(asking->recorded(), (QStringList{QStringLiteral("sent approval ") + *issued, QStringLiteral("approved")}));
    EXPECT_EQ(configuration.permissionsAtRemotePeers->passwordForAccount(QStringLiteral("A")), QStringLiteral("PEER-ISSUED"));
    // The certificate that came with the request is pinned for both directions, for calls from the
    // peer as well as for calls to it.
    EXPECT_EQ(configuration.permissionsOnThisMachine->pinnedCertificate(QStringLiteral("A")), QByteArray("cert A"));
    EXPECT_EQ(configuration.permissionsAtRemotePeers->pinnedCertificate(QStringLiteral("A")), QByteArray("cert A"));

    // A keychain that takes nothing: no approval goes out without its password.
    auto refusing = std::make_shared<RefusingStore>();
    configuration.permissionsOnThisMachine
        = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, refusing);
    configuration.permissionsAtRemotePeers
        = std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, refusing);
    const auto other = peers->add(QStringLiteral("C"));
    // A new server is made so that it works with the refusing managers. The host is reused and has
    // received no error so far.
    const auto failing = ZRLibraryFileServer::create(configuration);
    failing->setPermissionDelegate(host);
    ASSERT_EQ(failing->permissionRequestReceived(QStringLiteral("C"), QStringLiteral("1234"), "cert C"), 0u);
    failing->processUserResponseToPermissionRequest(true);
    // The failure is the only event, so the password is stored before the approval is sent and not
    // after it.
    EXPECT_EQ(other->recorded(), QStringList{QStringLiteral("failed com.halvorsek.pairingfailure")});
    ASSERT_EQ(host->errors.size(), 1);
    EXPECT_EQ(host->errors.first().localizedDescription(), QStringLiteral("Pairing error"));

    // Approved by the peer we asked, over its certificate; nothing otherwise.
    QString returned;
    // This server also has the refusing store. An approval counts only if a request to that peer
    // was noted as sent, and here none has been noted yet.
    const auto requester = ZRLibraryFileServer::create(configuration);
    EXPECT_EQ(requester->permissionRequestApproved(QStringLiteral("A"), QStringLiteral("X"), "cert A", &returned),
        ZRPairingAnswerOutcome::NotPending);
    requester->notePairingRequestSent(QStringLiteral("A"), "cert A");
    // A different certificate is turned away without using up the pending request. The next call,
    // with the right certificate, still gets as far as the store and fails there.
    EXPECT_EQ(requester->permissionRequestApproved(QStringLiteral("A"), QStringLiteral("X"), "cert Z", &returned),
        ZRPairingAnswerOutcome::NotPending);
    // Its keychain refuses: the pairing fails instead of linking without a password.
    EXPECT_EQ(requester->permissionRequestApproved(QStringLiteral("A"), QStringLiteral("X"), "cert A", &returned),
        ZRPairingAnswerOutcome::Failed);
    // On failure the caller receives no password, so there is nothing it could send back to the
    // peer.
    EXPECT_TRUE(returned.isEmpty());
}

// For each eligible peer a session syncs once, asks the peer to pull and then syncs again to fetch
// what the pull brought. Failure at any step ends the work for that peer only, and the next one
// still gets its turn.
TEST_F(FileServer, APeerSessionSyncsTheLeastRecentFirstAndRestoresTheDateOfAFailure)
{
    const auto synced1 = peers->add(QStringLiteral("Recent"));
    const auto never = peers->add(QStringLiteral("Never"));
    const auto older = peers->add(QStringLiteral("Older"));
    const auto offline = peers->add(QStringLiteral("Offline"));
    const auto refusing = peers->add(QStringLiteral("Refusing"));
    offline->online = false;
    refusing->allowsSync = false;
    // All five are linked, so an offline peer and one that does not allow syncing are left out for
    // just those reasons.
    for (const auto& peer : {synced1, never, older, offline, refusing})
        peer->link = 3;
    const QDateTime recent = QDateTime::currentDateTimeUtc().addDays(-1);
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    // "Never" gets no date, and a missing date counts as least recent. The expected order is thus
    // Never, Older with 30 days, then Recent with one day.
    synced1->fileAccess()->setLastSyncDate(recent);
    older->fileAccess()->setLastSyncDate(old);
    failingSyncs.insert(QStringLiteral("Older"));
    never->pullError = ZRError(QStringLiteral("Test"), 7, QStringLiteral("no pull"));

    const auto server = ZRLibraryFileServer::create(configuration);
    ZRDispatchSemaphore done(0);
    // The lambda signals a copy of the semaphore, which works because copies share one count with
    // the original.
    server->initiateSyncSession([done] { done.signal(); });
    ASSERT_TRUE(done.wait(std::chrono::seconds(60)));
    // "Never" appears once because its pull is refused, "Older" once because its first sync fails.
    // "Recent" appears twice, for the sync before the pull and the one after it.
    EXPECT_EQ(synced, (QStringList{QStringLiteral("Never"), QStringLiteral("Older"), QStringLiteral("Recent"),
                          QStringLiteral("Recent")}));
    // A failed first sync: date as before, no pull asked for.
    EXPECT_EQ(older->fileAccess()->lastSyncDate(), old);
    // 2 is set for the first sync and 0 at the end. State 4, the request to pull, is missing
    // because the session never got that far.
    EXPECT_EQ(older->states, (QList<int>{2, 0}));
    EXPECT_EQ(older->syncError.code(), 42);
    // A refused pull: the date of the first sync is taken back.
    EXPECT_FALSE(never->fileAccess()->lastSyncDate().isValid());
    // The refusal comes in state 4, so the second sync with its state 6 is left out, while
    // "Recent" below passes through all four states.
    EXPECT_EQ(never->states, (QList<int>{2, 4, 0}));
    EXPECT_EQ(never->syncError.code(), 7);
    EXPECT_EQ(synced1->states, (QList<int>{2, 4, 6, 0}));
    EXPECT_GT(synced1->fileAccess()->lastSyncDate(), recent);
    // An empty list is stronger than a final 0: these two peers were never put into a syncing
    // state.
    EXPECT_TRUE(offline->states.isEmpty());
    EXPECT_TRUE(refusing->states.isEmpty());
}

TEST_F(FileServer, APullIsSyncedAndReportedBackAndTheDocumentRootFollowsTheSharedFolder)
{
    const auto caller = peers->add(QStringLiteral("Caller"));
    failingSyncs.insert(QStringLiteral("Caller"));
    const auto server = ZRLibraryFileServer::create(configuration);
    // The pull is carried out after this returns, so the test waits for the report to the caller
    // before it checks anything.
    server->pullRequested(QStringLiteral("Caller"));
    ASSERT_TRUE(caller->informed.wait(std::chrono::seconds(60)));
    // Even a failed pull is reported, so that the caller stops waiting, and
    // with its failure, so that the caller's sync does not count as done.
    ASSERT_EQ(caller->recorded().size(), 1);
    // The report ends with the code 42 from the fixture's sync function, so the caller learns of
    // the original failure and not merely that there was one.
    EXPECT_TRUE(caller->recorded().first().startsWith(QStringLiteral("told pull complete ")));
    EXPECT_TRUE(caller->recorded().first().endsWith(QStringLiteral(" 42")));
    ASSERT_FALSE(caller->states.isEmpty());
    EXPECT_EQ(caller->states.first(), 5);
    EXPECT_EQ(caller->states.last(), 0);
    EXPECT_EQ(caller->syncError.code(), 42);
    // Here the roles are reversed: the peer reports the end of a pull it was asked for. A null
    // error leaves the event without a suffix, while the failure below is passed on with its
    // domain and code.
    server->pullCompleted(QStringLiteral("Caller"), ZRError());
    ASSERT_TRUE(caller->informed.wait(std::chrono::seconds(60)));
    EXPECT_EQ(caller->recorded().last(), QStringLiteral("remote sync complete"));
    server->pullCompleted(QStringLiteral("Caller"), ZRError(QStringLiteral("Merge"), 9, QStringLiteral("disk full")));
    ASSERT_TRUE(caller->informed.wait(std::chrono::seconds(60)));
    EXPECT_EQ(caller->recorded().last(), QStringLiteral("remote sync complete Merge 9"));

    // With no root configured, the server takes the location from the defaults whenever it is
    // asked. The same server object therefore answers with the second folder as soon as the
    // default changes.
    configuration.documentRoot.clear();
    const QString first = zr::test::homePath(QStringLiteral("first.tomely3"));
    const QString second = zr::test::homePath(QStringLiteral("second.tomely3"));
    defaults->setString(first, ZRUserDefaultsFullSharedLocationKey);
    const auto following = ZRLibraryFileServer::create(configuration);
    EXPECT_EQ(following->documentRoot(), first);
    defaults->setString(second, ZRUserDefaultsFullSharedLocationKey);
    EXPECT_EQ(following->documentRoot(), second);
    // TearDown removes only the sync setting, so this one has to be cleared here to keep it from
    // reaching later tests.
    defaults->removeObjectForKey(ZRUserDefaultsFullSharedLocationKey);
}

} // namespace
