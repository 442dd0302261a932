/*
 * Tests the controller through which one computer pairs and syncs with a peer, mostly over real
 * TLS connections on 127.0.0.1. Computer plays a whole machine with secrets, a shared folder and,
 * when made by startComputer, a running file server; ScriptedServer replaces the far side where a
 * test has to choose the answers and look at the requests. A test usually starts a server, meets
 * the peer at its port, takes the controller the keeper makes and fills the permission stores
 * before asking anything. Completions are collected with Awaited, which blocks the test thread,
 * while the host's dialog and the link's completion need the main loop to be run. State shared
 * with server threads is read and written under a mutex.
 */
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerFileAccessController.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/httpserver/ZRHTTPServer.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/FreeLoopbackPort.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {
namespace peer_file_access {

using namespace std::chrono_literals;

// Goes into the user names made by userOf and into the peers created here, so an account stored
// under userOf(id) is the one looked up for the peer with that id.
const QString serviceType = QStringLiteral("_tomely3-sync._tcp.");

// The name that permission accounts and pinned certificates are stored under, and the one a
// computer sends as "PeerID" and as the user of its credentials.
QString userOf(const QString& id)
{
    return ZRLibraryPeer::userName(serviceType, id);
}


// The identity lives under the test home in a place derived from the name, so the name decides
// which certificate a computer or server presents; tests use different names to get certificates
// that must not match. A failure is recorded and an empty identity returned, so the caller goes on
// with the test already failed.
ZRTLSIdentity identityNamed(const QString& name)
{
    ZRError error;
    const std::optional<ZRTLSIdentity> identity
        = ZRTLSIdentity::loadOrCreate(zr::test::homePath(QStringLiteral("tls-") + name), name, &error);
    EXPECT_TRUE(identity) << error.debugDescription().toStdString();
    return identity.value_or(ZRTLSIdentity());
}

// Reports success without announcing anything, so a file server can start without registering a
// service on the network. Peers are told each other's ports by Computer::meet instead.
class SilentPublisher : public ZRServicePublisher {
public:
    bool publish(const ZRPublishedService&, ZRError*) override { return true; }
    void unpublish() override { }
    bool announces() const override { return false; }
};

// The host's dialog: answers as told, from the main queue.
class ScriptedHost : public ZRLibraryFileServerPermissionDelegate {
public:
    // Records the peer and the code it shows, separated by a space, then completes at once if an
    // answer is set. With no answer the completion is dropped and the request stays open, which
    // the cancel test depends on.
    void didRequestPermissionForPeer(const std::shared_ptr<ZRServedPeer>& peer, const QString& code,
        std::function<void(unsigned)> completion) override
    {
        asked.append(peer->userName() + QLatin1Char(' ') + code);
        if (answer)
            completion(*answer);
    }
    void didReceiveError(const ZRError& error) override { errors.append(error); }
    void didCancelPermissionRequestForPeer(const std::shared_ptr<ZRServedPeer>& peer) override
    {
        cancelled.append(peer->userName());
    }
    // Read at the moment a request comes in, so it must be set before the peer asks. The pairing
    // tests use 0 to approve.
    std::optional<unsigned> answer;
    QStringList asked;
    QList<ZRError> errors;
    QStringList cancelled;
};

// One computer: its identity, keychain, shared folder, file server and the
// peers it knows; it is both the peers' keeper and the server's directory.
class Computer : public ZRLibraryPeerKeeper, public ZRServedPeerDirectory {
public:
    // Makes the secrets and the folder but no file server and no local peer; startComputer adds
    // those. Both permission managers write to one secret store and are kept apart by their
    // service names.
    explicit Computer(const QString& id)
        : id(id)
        , identity(identityNamed(id))
        , store(std::make_shared<ZRMemorySecretStore>())
        , here(std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::localServiceName, store))
        , remote(std::make_shared<ZRPeerPermissionsManager>(ZRPeerPermissionsManager::externalServiceName, store))
        , folder(zr::test::homePath(QStringLiteral("shared-") + id))
    {
        // The folder has to exist before use: it is the file server's document root and the place
        // the controller's uploads are written to.
        QDir().mkpath(folder);
    }

    // --- Keeper
    std::shared_ptr<ZRLibraryPeer> localPeer() const override { return local; }
    QString localUsername() const override { return userOf(id); }
    QString fileServerSessionID() const override { return QStringLiteral("session-") + id; }
    QString fileServerID() const override { return id; }
    // Reached through peer->peerController(). A peer with no usable address gives no controller,
    // and null is passed on. The identity and the server are handed over as they are now, so a
    // test that swaps the computer's identity must do so before the controller is made.
    std::shared_ptr<ZRLibraryPeerController> makeFileAccessController(const std::shared_ptr<ZRLibraryPeer>& peer) override
    {
        auto controller = ZRLibraryPeerFileAccessController::create(peer);
        if (!controller)
            return nullptr;
        // The remote manager holds the passwords this computer presents to peers, the other one
        // the passwords peers must present here. Swapping the two would send a peer the wrong
        // password.
        controller->setPermissionsAtRemotePeers(remote);
        controller->setPermissionsOnThisMachine(here);
        controller->setClientIdentity(identity);
        controller->setFileServer(server);
        controller->setSharedLibraryFileAccessController(ZRSharedLibraryFileAccessController::create(folder, id));
        return controller;
    }
    // Link state 3 is the linked state: the pairing test waits for it on both sides. find() takes
    // and releases the mutex before the state is set, and an unknown name is ignored.
    void persistLinkedPeerWithID(const QString& userName) override
    {
        if (const auto peer = find(userName))
            peer->setLinkState(3);
    }
    void removePeerFromCache(const std::shared_ptr<ZRLibraryPeer>&) override { }
    void removeHistoricalPeer(const ZRHistoricalLibraryPeer&) override { }
    std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers() const override { return remote; }
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() const override { return here; }

    // --- Directory
    std::shared_ptr<ZRServedPeer> peerWithName(const QString& userName) override { return find(userName); }
    // Builds a separate list under the lock, so the server can walk it while the test goes on
    // adding peers.
    QList<std::shared_ptr<ZRServedPeer>> remotePeers() override
    {
        const std::lock_guard lock(mutex);
        return QList<std::shared_ptr<ZRServedPeer>>(known.cbegin(), known.cend());
    }
    void peerAdvertisedItself(const QVariant& data, const QString& from, const QString&) override
    {
        const std::lock_guard lock(mutex);
        // The pair is wrapped in a QVariant to stay one entry holding the data and the sender's
        // address. Appending a bare QVariantList would join its two items to the list one by one.
        advertisements.append(QVariant(QVariantList{data, from}));
    }

    // Gives null for a name not met yet. It locks the mutex, which is not recursive, so a caller
    // must not hold that lock already.
    std::shared_ptr<ZRLibraryPeer> find(const QString& userName)
    {
        const std::lock_guard lock(mutex);
        for (const auto& peer : known)
            if (peer->userName() == userName)
                return peer;
        return nullptr;
    }
    // The other computer as this one sees it: at the address it advertised.
    std::shared_ptr<ZRLibraryPeer> meet(const std::shared_ptr<ZRLibraryPeerKeeper>& self, const QString& otherID, int port)
    {
        // otherID is passed as name and as identifier, so that the peer answers to
        // userOf(otherID). The keeper comes in as an argument because Computer has no way to make
        // a shared pointer to itself.
        auto peer = ZRLibraryPeer::create(otherID, QStringLiteral("127.0.0.1"), QStringLiteral("local"), serviceType,
            otherID, port, {}, 0, self);
        // A peer not marked as found by Bonjour is contacted at this address rather than at its
        // host name.
        peer->setAddress(QStringLiteral("127.0.0.1"));
        const std::lock_guard lock(mutex);
        known.append(peer);
        return peer;
    }
    // Returns a copy, as a server thread may append while the test reads.
    QVariantList advertised()
    {
        const std::lock_guard lock(mutex);
        return advertisements;
    }

    // The constructor initialises members in the order they are declared here: identity needs id,
    // both managers need store, and folder needs id. Moving one of them above what it needs would
    // have it read an unset member.
    QString id;
    ZRTLSIdentity identity;
    std::shared_ptr<ZRMemorySecretStore> store;
    std::shared_ptr<ZRPeerPermissionsManager> here;
    std::shared_ptr<ZRPeerPermissionsManager> remote;
    QString folder;
    // Null for a computer made directly with make_shared. Its controllers then get a null server,
    // and it can ask peers but not be asked.
    std::shared_ptr<ZRLibraryFileServer> server;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    std::shared_ptr<ZRLibraryPeer> local;
    // Guards known and advertisements, which server threads use through the directory methods. The
    // host's lists are not covered by it; they are filled from the main queue.
    std::mutex mutex;
    QList<std::shared_ptr<ZRLibraryPeer>> known;
    QVariantList advertisements;
};

// Starts a computer that peers can reach. The steps follow from what each needs: the server takes
// the finished configuration, the dialog delegate is set before the first request can arrive, and
// the local peer comes last because it carries the port the server got.
std::shared_ptr<Computer> startComputer(const QString& id)
{
    auto computer = std::make_shared<Computer>(id);
    ZRLibraryFileServer::Configuration configuration;
    configuration.documentRoot = computer->folder;
    configuration.peerUserName = userOf(id);
    configuration.libraryIdentifier = id;
    configuration.identity = computer->identity;
    configuration.permissionsOnThisMachine = computer->here;
    configuration.permissionsAtRemotePeers = computer->remote;
    configuration.peers = computer;
    configuration.defaults = ZRUserDefaults::standardUserDefaults();
    // A sync a peer asks for succeeds at once without moving any file, so only the exchange of
    // requests is under test.
    configuration.sync = [](const std::shared_ptr<ZRFileAccessController>&, ZRError*) { return true; };
    configuration.localRevisions = [id] { return QSet<QString>{QStringLiteral("seen-by-") + id}; };
    configuration.name = id;
    configuration.fileServerID = id;
    configuration.publisher = std::make_shared<SilentPublisher>();
    configuration.systemDomainName = QStringLiteral("(none)");
    configuration.listenAddress = QStringLiteral("127.0.0.1");
    // Only the port to begin with. Everything later reads server->port(), so nothing depends on
    // the server having got this one.
    configuration.firstPort = zr::test::freeLoopbackPort();
    computer->server = ZRLibraryFileServer::create(configuration);
    computer->server->setPermissionDelegate(computer->host);
    ZRError error;
    // An expectation rather than an assertion, as the function has to return a computer. A server
    // that fails to start therefore fails the test but does not stop it here.
    EXPECT_TRUE(computer->server->start(&error)) << error.debugDescription().toStdString();
    computer->local = ZRLibraryPeer::create(id, QStringLiteral("127.0.0.1"), QStringLiteral("local"), serviceType, id,
        computer->server->port(), {}, 0, computer);
    return computer;
}

// A server that answers what the test chooses, over TLS, recording requests.
class ScriptedServer {
public:
    using Handler = std::function<ZRHTTPServerResponse(const ZRHTTPServerRequest&)>;
    // Each request is recorded before the handler runs, so requests() already shows one whose
    // answer is still being held back. The handler is called outside the lock; a slow one does not
    // block requests(). The server's callback captures this, so the object must stay where it was
    // built.
    explicit ScriptedServer(Handler handler, const QString& identityName = QStringLiteral("scripted"))
        : identity(identityNamed(identityName))
        , m_handler(std::move(handler))
        , m_server(
              [this](const ZRHTTPServerRequest& request) {
                  {
                      const std::lock_guard lock(m_mutex);
                      m_requests.append(request);
                  }
                  return m_handler(request);
              },
              identity.certificatePEM, identity.privateKeyPEM)
    {
        ZRError error;
        // A port found free can be taken by another process before it is bound, so up to five
        // ports are tried. The loop ends as soon as the server runs.
        for (int attempt = 0; attempt < 5 && !m_server.isRunning(); ++attempt)
            m_server.start(zr::test::freeLoopbackPort(), &error, QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(m_server.isRunning()) << error.debugDescription().toStdString();
    }
    // Stops the server while the mutex, the request list and the handler that its callback uses
    // still exist.
    ~ScriptedServer() { m_server.stop(); }
    quint16 port() const { return m_server.port(); }
    // A copy in the order of arrival, so last() is the most recent request at the time of the
    // call.
    QList<ZRHTTPServerRequest> requests()
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Public so that a test can pin exactly the certificate this server presents, or give the
    // identity to a Computer. It is declared first because m_server is built from its PEM data.
    ZRTLSIdentity identity;

private:
    Handler m_handler;
    std::mutex m_mutex;
    QList<ZRHTTPServerRequest> m_requests;
    // Declared last, so that it is built after everything its callback refers to and destroyed
    // before it.
    ZRHTTPServer m_server;
};

// A map becomes a JSON object and a list a JSON array. A value that is neither, such as an invalid
// QVariant, gives an empty body, still sent with the JSON content type.
ZRHTTPServerResponse json(int status, const QVariant& value)
{
    ZRHTTPServerResponse response = ZRHTTPServerResponse::withStatus(status, QJsonDocument::fromVariant(value).toJson());
    response.headers.append(ZRHTTPServerResponse::Header("Content-Type", "application/json"));
    return response;
}

// A peer of `keeper` at a port of 127.0.0.1, with the controller the keeper makes.
struct PeerAt {
    std::shared_ptr<ZRLibraryPeer> peer;
    // The peer refers to its controller as well. Resetting this pointer alone does not end the
    // controller; the peer's reference must be dropped too.
    std::shared_ptr<ZRLibraryPeerFileAccessController> controller;
};

// Takes the controller from the peer instead of creating one, so it is wired with the keeper's
// permissions, identity, server and shared folder. The cast gives access to what the concrete
// class adds.
PeerAt peerAt(const std::shared_ptr<Computer>& keeper, const QString& id, int port)
{
    PeerAt made;
    made.peer = keeper->meet(keeper, id, port);
    made.controller = std::dynamic_pointer_cast<ZRLibraryPeerFileAccessController>(made.peer->peerController());
    EXPECT_TRUE(made.controller);
    return made;
}

// What the keeper stores once paired with a peer presenting `certificate`.
void storePairing(const Computer& computer, const QString& peerID, const QByteArray& certificate)
{
    // The two passwords differ on purpose: THERE is what the keeper presents to the peer, HERE
    // what the peer must present to the keeper. A test can then tell from a request which of the
    // two was used. A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(computer.remote->addAccount(userOf(peerID), QStringLiteral("THERE"), nullptr));
    ASSERT_TRUE(computer.here->addAccount(userOf(peerID), QStringLiteral("HERE"), nullptr));
    // The certificate comes in as PEM, but pins are stored and compared as DER. The same pin goes
    // to both managers, for connections made to the peer and for those it makes here.
    ASSERT_TRUE(computer.remote->setPinnedCertificate(userOf(peerID), zr::http::certificateDER(certificate), nullptr));
    ASSERT_TRUE(computer.here->setPinnedCertificate(userOf(peerID), zr::http::certificateDER(certificate), nullptr));
}

// The blocking forms must not run on the main thread, as in the sync engine.
template <class Function> auto offMainThread(Function function)
{
    // The result is default constructed and then assigned, so the function must return a value of
    // a type that allows both. join() finishes before the return, which is why capturing by
    // reference works and why the caller sees all that the function wrote.
    decltype(function()) result;
    std::thread([&] { result = function(); }).join();
    return result;
}

// Calls a completion-taking operation and waits for its answer.
template <class Answer> struct Awaited {
    std::mutex mutex;
    std::optional<Answer> value;
    ZRDispatchSemaphore arrived{0};
    // Stores the value before signalling, so a waiter that wakes finds it in place.
    void set(Answer answer)
    {
        {
            const std::lock_guard lock(mutex);
            value = std::move(answer);
        }
        arrived.signal();
    }
    // Waits up to 30 seconds. If nothing came, the failure is recorded and a default Answer
    // returned; for a ZRError that looks like success, but the test has failed by then. The wait
    // uses up the signal, so a second wait for the same answer would run its full time.
    Answer wait()
    {
        EXPECT_TRUE(arrived.wait(30s));
        const std::lock_guard lock(mutex);
        return value.value_or(Answer());
    }
};

class PeerFileAccess : public ::testing::Test {
protected:
    // The switch is set in the standard defaults, the same object startComputer gives its servers,
    // so it has to be on before any computer is started.
    void SetUp() override { ZRUserDefaults::standardUserDefaults()->setBool(true, ZRLibraryFileServerSyncEnabledKey); }
    void TearDown() override
    {
        // Each server is stopped before its computer's peers are dropped, so no request still
        // looks one up while the list is emptied.
        for (const auto& computer : computers) {
            computer->server->stop();
            const std::lock_guard lock(computer->mutex);
            computer->known.clear();
        }
        // The standard defaults outlive the fixture, so the switch is taken out again and does not
        // carry over to later tests.
        ZRUserDefaults::standardUserDefaults()->removeObjectForKey(ZRLibraryFileServerSyncEnabledKey);
    }
    // Starts a computer and lists it for TearDown. Computers made with make_shared are not listed,
    // and have no server to stop.
    std::shared_ptr<Computer> computer(const QString& id)
    {
        computers.append(startComputer(id));
        return computers.last();
    }
    QList<std::shared_ptr<Computer>> computers;
};

// Checks how the base address is chosen. For a peer found by Bonjour a usable host name wins even
// over an advertised address; for any other peer only the advertised address counts. Without
// either there is no controller.
TEST_F(PeerFileAccess, ThePeerIsReachedAtItsAdvertisedAddressOrItsBonjourHostWithoutTheTrailingDot)
{
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    struct Case {
        const char* host;
        const char* address;
        QStringList addresses;
        bool bonjour;
        const char* expected; // base address, or null when no controller is made
    };
    // Two rows traced: "..study.local.." loses its dots at both ends and becomes study.local,
    // while "fe80::1%eth0" is put in brackets and the percent sign before its zone is written as
    // %25. A name with a space in it, "bad host", counts as no name at all.
    const QList<Case> cases = {
        {"study.local.", "", {}, true, "https://study.local:17320/"},
        {"study.local.", "192.168.1.9", {}, true, "https://study.local:17320/"},
        {"..study.local..", "", {}, true, "https://study.local:17320/"},
        {"study.local.", "192.168.1.9", {}, false, "https://192.168.1.9:17320/"},
        {"study.local.", "fe80::1%eth0", {}, false, "https://[fe80::1%25eth0]:17320/"},
        {"study.local.", "2001:db8::5", {}, false, "https://[2001:db8::5]:17320/"},
        // No usable host name: the advertised address, else the first resolved one.
        {"bad host", "10.0.0.2", {QStringLiteral("10.0.0.3")}, true, "https://10.0.0.2:17320/"},
        {"bad host", "", {QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4")}, true, "https://10.0.0.3:17320/"},
        {"", "", {}, true, nullptr},
        {"bad host", "", {}, false, nullptr},
    };
    for (const Case& c : cases) {
        auto peer = ZRLibraryPeer::create(QStringLiteral("P"), QString::fromUtf8(c.host), QStringLiteral("local"),
            serviceType, QStringLiteral("P-ID"), 17320, {}, 0, keeper);
        peer->setAddresses(c.addresses);
        peer->setAddress(QString::fromUtf8(c.address));
        peer->setDiscoveredByBonjour(c.bonjour);
        const auto controller = ZRLibraryPeerFileAccessController::create(peer);
        if (!c.expected) {
            EXPECT_FALSE(controller) << c.host;
            continue;
        }
        // Stops at the first missing controller, since the next line would dereference null.
        ASSERT_TRUE(controller) << c.host << " " << c.address;
        // Compared fully encoded, so that the escaped percent sign of an IPv6 zone is checked as
        // it stands in the address.
        EXPECT_EQ(controller->webDAVFileAccessController()->client().baseURL().toString(QUrl::FullyEncoded),
            QString::fromUtf8(c.expected))
            << c.host << " " << c.address;
    }
    // No peer gives no controller, and no crash.
    EXPECT_FALSE(ZRLibraryPeerFileAccessController::create(nullptr));
}

// A computer whose resolver has no multicast DNS cannot look up the ".local"
// name a peer is found by; the peer is still reached at the addresses the
// browser resolved, each tried in turn, and by its name when none answers.
// The name stays what the requests are addressed to.
TEST_F(PeerFileAccess, APeerFoundByItsHostNameIsReachedAtItsResolvedAddressesAndByItsNameAfterThem)
{
    // Tells the two operations apart by their target: the sync check gets a yes with 200, the
    // pairing request is taken with 202.
    ScriptedServer peerServer([](const ZRHTTPServerRequest& request) {
        if (request.target.endsWith("/sync/request"))
            return json(200, QVariantMap{{QStringLiteral("CanSync"), true}});
        return json(202, QVariantMap());
    });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const QString user = userOf(QStringLiteral("P"));
    // A sync check sends nothing unless this computer permits the peer and has a password for it,
    // so both accounts are needed for the server to see a request.
    ASSERT_TRUE(keeper->here->addAccount(user, QStringLiteral("HERE"), nullptr));
    ASSERT_TRUE(keeper->remote->addAccount(user, QStringLiteral("THERE"), nullptr));
    ASSERT_TRUE(keeper->remote->setPinnedCertificate(user, peerServer.identity.certificateDER(), nullptr));
    // 127.0.0.2 is this computer too, but nothing listens there: refused.
    struct Case {
        const char* host; // ".invalid" never resolves
        QStringList addresses;
        bool reached;
    };
    const QList<Case> cases = {
        {"study.invalid.", {QStringLiteral("127.0.0.1")}, true},
        {"study.invalid.", {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}, true},
        {"study.invalid.", {QStringLiteral("no address"), QStringLiteral("127.0.0.1")}, true},
        // The resolved address is stale; the name still leads there.
        {"localhost.", {QStringLiteral("127.0.0.2")}, true},
        {"study.invalid.", {QStringLiteral("127.0.0.2")}, false},
        {"study.invalid.", {}, false},
    };
    for (const Case& c : cases) {
        const QString described = QString::fromUtf8(c.host) + QLatin1Char(' ') + c.addresses.join(QLatin1Char(','));
        SCOPED_TRACE(described.toStdString());
        auto peer = ZRLibraryPeer::create(QStringLiteral("P"), QString::fromUtf8(c.host), QStringLiteral("local"),
            serviceType, QStringLiteral("P"), peerServer.port(), QVariantList(c.addresses.cbegin(), c.addresses.cend()),
            0, keeper);
        peer->setDiscoveredByBonjour(true);
        peer->setLinkState(3);
        const auto controller = ZRLibraryPeerFileAccessController::create(peer);
        ASSERT_TRUE(controller);
        // Cuts the one trailing dot, turning "study.invalid." into "study.invalid", the form used
        // in the base address and the Host header.
        const QString host = QString::fromUtf8(c.host).chopped(1);
        EXPECT_EQ(controller->webDAVFileAccessController()->client().baseURL().host(), host);
        // The server is shared by all cases, so what this case sends is counted from here.
        const qsizetype before = peerServer.requests().size();

        // Over the pinned certificate with credentials.
        Awaited<unsigned> bits;
        controller->canSync([&](unsigned value) { bits.set(value); });
        // 3 is bit 1 for permission given here plus bit 2 for the peer's yes. A peer that cannot
        // be reached leaves only the first bit, since permission here does not depend on the
        // connection.
        EXPECT_EQ(bits.wait(), c.reached ? 3u : 1u);
        // Pairing: the certificate is probed first, then the request goes out.
        Awaited<bool> accepted;
        controller->sendSyncPermissionRequest(QStringLiteral("0042"),
            [&](bool yes, const QVariantMap&, const ZRError&) { accepted.set(yes); });
        EXPECT_EQ(accepted.wait(), c.reached);

        const QList<ZRHTTPServerRequest> requests = peerServer.requests().mid(before);
        // One request for the sync check and one for the pairing. The probe of the certificate is
        // not counted, as it makes no HTTP request that the server could record.
        ASSERT_EQ(requests.size(), c.reached ? 2 : 0);
        // The connection went to an IP address, yet Host names the peer, for example
        // "study.invalid:" followed by the port. The resolved addresses only decide where to
        // connect.
        for (const ZRHTTPServerRequest& request : requests)
            EXPECT_EQ(request.header("Host"), (host + QLatin1Char(':') + QString::number(peerServer.port())).toUtf8());
        if (!c.reached)
            EXPECT_FALSE(peer->syncError().isNull());
    }
}

TEST_F(PeerFileAccess, ItAnswersAsAPeerRemoteAndHoldsThePeerWeakly)
{
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    auto peer = ZRLibraryPeer::create(QStringLiteral("P"), QStringLiteral("p.local."), QStringLiteral("local"),
        serviceType, QStringLiteral("LIB-P"), 17320, {}, 0, keeper);
    auto controller = ZRLibraryPeerFileAccessController::create(peer);
    ASSERT_TRUE(controller);
    // For a peer associated files are always synced: setting the option to false is accepted but
    // changes nothing.
    EXPECT_TRUE(controller->synchronizesAssociatedFiles());
    controller->setSynchronizesAssociatedFiles(false);
    EXPECT_TRUE(controller->synchronizesAssociatedFiles());
    EXPECT_TRUE(controller->externalFilesSyncManually());
    EXPECT_FALSE(controller->shouldAutomaticallyUploadExternalFiles());
    EXPECT_TRUE(controller->shouldAutomaticallyDownloadExternalFiles());
    EXPECT_TRUE(controller->shouldUploadPatchesFromOtherDevices());
    EXPECT_EQ(controller->identifier(), QStringLiteral("LIB-P"));
    // A minute in the past, so that the value read back cannot be mistaken for the current time.
    // Only whole seconds are compared below.
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
    controller->setLastSyncDate(date);
    // The peer reads the same key.
    EXPECT_EQ(peer->lastSyncDate().toSecsSinceEpoch(), date.toSecsSinceEpoch());
    EXPECT_EQ(controller->remoteLibraryPathForReading(), QStringLiteral("/"));
    EXPECT_EQ(controller->remoteLibraryPathForWriting(), QStringLiteral("/"));
    // The dictionary names the computer that syncs, K, and not the peer P the controller talks to.
    EXPECT_EQ(controller->createSyncDictionary(), (QVariantMap{{QStringLiteral("PeerID"), userOf(QStringLiteral("K"))}}));
    EXPECT_EQ(controller->fileAccess().get(), controller.get());

    // From here on the peer holds the controller. The local pointers are released with the peer
    // last; if the controller held its peer strongly, the two would keep each other alive and
    // neither weak pointer would expire.
    peer->setFileAccessController(controller);
    const std::weak_ptr<ZRLibraryPeer> weakPeer = peer;
    const std::weak_ptr<ZRLibraryPeerFileAccessController> weakController = controller;
    controller.reset();
    peer.reset();
    // No cycle: the peer owned the controller and both are gone.
    EXPECT_TRUE(weakPeer.expired());
    EXPECT_TRUE(weakController.expired());
}

TEST_F(PeerFileAccess, WritesLandInTheOwnSharedFolderWithTheirParentsAndNeverTouchTheNetwork)
{
    // Nothing listens where the peer is said to be: a request would fail.
    std::atomic<int> calls{0};
    // Answers 500 to anything and counts it, so an upload that went to the network would show
    // twice: as a failed operation and in the counter.
    ScriptedServer nobody([&](const ZRHTTPServerRequest&) {
        ++calls;
        return ZRHTTPServerResponse::withStatus(500);
    });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const PeerAt at = peerAt(keeper, QStringLiteral("P"), nobody.port());
    const QString source = zr::test::homePath(QStringLiteral("patch.zip"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("patch bytes");
    file.close();

    Awaited<ZRError> sent;
    std::atomic<int> progressCalls{0};
    // Neither "/Patches" nor "/Patches/deep" exists yet, so the upload has to make them. The
    // remote path is taken below the keeper's own folder: "/Patches/deep/REV-1" lands in folder +
    // "/Patches/deep/REV-1".
    at.controller->sendFileAtPath(source, QStringLiteral("/Patches/deep/REV-1"), 0,
        [&](const std::optional<QVariantMap>&, const ZRError& error) { sent.set(error); },
        [&](double) { ++progressCalls; });
    const ZRError error = sent.wait();
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    QFile landed(keeper->folder + QStringLiteral("/Patches/deep/REV-1"));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), QByteArray("patch bytes"));
    // Putting a file into the own folder reports no progress, so a caller cannot count on the
    // progress function being called at all.
    EXPECT_EQ(progressCalls.load(), 0);

    ZRError listingError;
    std::optional<QStringList> listing;
    // The form for upload lists the own shared folder, where the file was just put. The form for
    // download, used in the next test, asks the peer's server.
    std::thread([&] { listing = at.controller->directoryListingAtRemotePathForUpload(QStringLiteral("/Patches/deep"), &listingError); })
        .join();
    EXPECT_EQ(listing, QStringList{QStringLiteral("REV-1")}) << listingError.debugDescription().toStdString();
    Awaited<ZRError> deleted;
    // Deleting by remote path also works on the own folder, so the file is gone from disk without
    // the peer being asked.
    at.controller->deleteFileAtRemotePath(QStringLiteral("/Patches/deep/REV-1"), [&](const ZRError& e) { deleted.set(e); });
    EXPECT_TRUE(deleted.wait().isNull());
    EXPECT_FALSE(QFileInfo::exists(keeper->folder + QStringLiteral("/Patches/deep/REV-1")));
    Awaited<ZRError> made;
    at.controller->createRemoteDirectoryAtPath(QStringLiteral("/Checkpoints"),
        [&](const std::optional<QVariantMap>&, const ZRError& e) { made.set(e); });
    EXPECT_TRUE(made.wait().isNull());
    EXPECT_TRUE(QFileInfo(keeper->folder + QStringLiteral("/Checkpoints")).isDir());
    // Checked after all the operations, so it covers the upload, the listing, the deletion and the
    // new folder together.
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(nobody.requests().isEmpty());
}

TEST_F(PeerFileAccess, ReadsComeFromThePeersServerOverItsPinnedCertificate)
{
    auto a = computer(QStringLiteral("A"));
    auto b = computer(QStringLiteral("B"));
    const PeerAt toB = peerAt(a, QStringLiteral("B"), b->server->port());
    // B knows A as paired: A's credentials and certificate are what B expects.
    b->meet(b, QStringLiteral("A"), a->server->port())->setLinkState(3);
    // The password must equal the one storePairing gives A for use at B, THERE. It stands in B's
    // store of passwords accepted on this machine, since here B is the one being asked.
    ASSERT_TRUE(b->here->addAccount(userOf(QStringLiteral("A")), QStringLiteral("THERE"), nullptr));
    // A also presents its certificate when it connects, and B's server holds it against this pin.
    ASSERT_TRUE(b->here->setPinnedCertificate(userOf(QStringLiteral("A")), a->identity.certificateDER(), nullptr));
    storePairing(*a, QStringLiteral("B"), b->identity.certificatePEM);
    // Written straight into B's document root, the folder B's server reads from, and never into
    // A's. Finding it from A shows that the read went over the network.
    QDir().mkpath(b->folder + QStringLiteral("/Patches"));
    QFile patch(b->folder + QStringLiteral("/Patches/REV-B"));
    ASSERT_TRUE(patch.open(QIODevice::WriteOnly));
    patch.write("from B");
    patch.close();

    ZRError error;
    std::optional<QStringList> listing;
    // Blocks until B has answered, hence the separate thread. join() makes the listing and the
    // error readable here.
    std::thread([&] { listing = toB.controller->directoryListingAtRemotePathForDownload(QStringLiteral("/Patches"), &error); }).join();
    EXPECT_EQ(listing, QStringList{QStringLiteral("REV-B")}) << error.debugDescription().toStdString();
    Awaited<ZRError> loaded;
    const QString local = zr::test::homePath(QStringLiteral("fetched"));
    // The file is fetched to a path outside both shared folders. Passing no progress function is
    // allowed.
    toB.controller->loadFileAtRemotePath(QStringLiteral("/Patches/REV-B"), QString(), local, 0,
        [&](const std::optional<QVariantMap>&, const ZRError& e) { loaded.set(e); }, nullptr);
    const ZRError loadError = loaded.wait();
    EXPECT_TRUE(loadError.isNull()) << loadError.debugDescription().toStdString();
    QFile fetched(local);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), QByteArray("from B"));
}

TEST_F(PeerFileAccess, TheCanSyncBitsFollowThePermissionsAndThePeersAnswer)
{
    QVariant answer;
    int status = 200;
    std::mutex answerMutex;
    // The server's thread reads answer and status while the test changes them between cases, so
    // both sides take answerMutex. A status other than 200 is sent without a JSON body.
    ScriptedServer peerServer([&](const ZRHTTPServerRequest&) {
        const std::lock_guard lock(answerMutex);
        return status == 200 ? json(200, answer) : ZRHTTPServerResponse::withStatus(status);
    });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const PeerAt at = peerAt(keeper, QStringLiteral("P"), peerServer.port());
    at.peer->setLinkState(3);
    const QString user = userOf(QStringLiteral("P"));
    std::atomic<int> failures{0};
    // Bound to this one peer, so only failures of its own checks are counted. The function refers
    // to a local counter, so the observer has to be removed before the test returns.
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRLibraryPeerFileAccessControllerSyncRequestFailed,
        ZRObjectReference::variant(at.peer.get()), [&](const ZRNotification&) { ++failures; });
    // Runs one check to its end. Because it waits for the answer, the caller can look at the
    // peer's error and the failure count right afterwards.
    const auto bits = [&] {
        Awaited<unsigned> got;
        at.controller->canSync([&](unsigned value) { got.set(value); });
        return got.wait();
    };

    // Not permitted here: 0 and nothing sent; permitted without a password: 1.
    EXPECT_EQ(bits(), 0u);
    ASSERT_TRUE(keeper->here->addAccount(user, QStringLiteral("HERE"), nullptr));
    EXPECT_EQ(bits(), 1u);
    EXPECT_TRUE(peerServer.requests().isEmpty());
    // The plain yes or no needs the peer's agreement too: permission here alone, value 1, is a no.
    EXPECT_FALSE(at.controller->canSync());

    // The password to present and the pin for the peer's certificate complete what a request
    // needs. From here on the checks reach the server.
    ASSERT_TRUE(keeper->remote->addAccount(user, QStringLiteral("THERE"), nullptr));
    ASSERT_TRUE(keeper->remote->setPinnedCertificate(user, peerServer.identity.certificateDER(), nullptr));
    struct Case {
        QVariant answer;
        int status;
        unsigned bits;
        bool failed;
    };
    // A dictionary without CanSync is a valid no, like an explicit false. An empty dictionary and
    // a status of 500 count as failures: they set the peer's error and post the notification. The
    // bit for permission here stays set in every row.
    const QList<Case> cases = {
        {QVariantMap{{QStringLiteral("CanSync"), true}}, 200, 3u, false},
        {QVariantMap{{QStringLiteral("CanSync"), false}}, 200, 1u, false},
        {QVariantMap{{QStringLiteral("Other"), true}}, 200, 1u, false},
        {QVariantMap(), 200, 1u, true},
        {QVariant(), 500, 1u, true},
    };
    for (const Case& c : cases) {
        {
            const std::lock_guard lock(answerMutex);
            answer = c.answer;
            status = c.status;
        }
        // Cleared so that an error found after the check can only come from this case.
        at.peer->setSyncError(ZRError());
        const int before = failures.load();
        EXPECT_EQ(bits(), c.bits) << c.status;
        // The count is read as soon as the check has answered, so the notification must be posted
        // before the completion is called, and exactly once for each failure.
        EXPECT_EQ(failures.load() - before, c.failed ? 1 : 0) << c.status;
        EXPECT_EQ(!at.peer->syncError().isNull(), c.failed) << c.status;
    }
    {
        const std::lock_guard lock(answerMutex);
        answer = QVariantMap();
        status = 200;
    }
    // Repeats the empty answer to look at the error itself, as the loop only checked that there
    // was one.
    EXPECT_EQ(bits(), 1u);
    EXPECT_EQ(at.peer->syncError().domain(), ZRLibraryPeerFileAccessControllerErrorDomain);
    EXPECT_EQ(at.peer->syncError().code(), 2);
    EXPECT_EQ(at.peer->syncError().localizedDescription(), QStringLiteral("Error while syncing"));

    // What went out: POST of an empty object with this computer's credentials.
    const ZRHTTPServerRequest sent = peerServer.requests().last();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.target, QByteArray("/tomely3-sync/v1/sync/request"));
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).toVariant(), QVariant(QVariantMap()));
    // The user is this computer's own name and the password the one stored for use at the peer, so
    // the header is Basic with the base64 form of K's user name, a colon and THERE.
    EXPECT_EQ(sent.header("Authorization"),
        "Basic " + (userOf(QStringLiteral("K")) + QStringLiteral(":THERE")).toUtf8().toBase64());
    // The client certificate goes along with the password; it is what the peer compares with its
    // own pin.
    EXPECT_EQ(sent.peerCertificate, keeper->identity.certificateDER());

    {
        const std::lock_guard lock(answerMutex);
        answer = QVariantMap{{QStringLiteral("CanSync"), true}};
    }
    // Value 3, permission here and the peer's yes, is what makes the plain form true.
    EXPECT_TRUE(at.controller->canSync());
    // The peer forgot this computer: unlinked here.
    {
        const std::lock_guard lock(answerMutex);
        status = 401;
    }
    // A 401 is treated apart from other failures. The link state falls to 0 and the error keeps
    // the HTTP status as its code, while the account here remains and still gives bit 1.
    EXPECT_EQ(bits(), 1u);
    EXPECT_EQ(at.peer->peerLinkState(), 0u);
    EXPECT_EQ(at.peer->syncError().code(), 401);
    // The function registered above uses the local failure counter, which ends with this test.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PeerFileAccess, APeerPresentingAnotherCertificateThanThePinnedOneIsRefused)
{
    // This server would agree to any request, so a no can only come from the comparison of
    // certificates.
    ScriptedServer impostor([](const ZRHTTPServerRequest&) { return json(200, QVariantMap{{QStringLiteral("CanSync"), true}}); },
        QStringLiteral("impostor"));
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const PeerAt at = peerAt(keeper, QStringLiteral("P"), impostor.port());
    at.peer->setLinkState(3);
    // Accounts and link state are complete and only the pin differs from what the server presents.
    // Nothing else is left that could cause the refusal.
    storePairing(*keeper, QStringLiteral("P"), identityNamed(QStringLiteral("genuine")).certificatePEM);
    EXPECT_FALSE(at.controller->canSync());
    EXPECT_EQ(at.peer->syncError().code(), ZRHTTPErrorServerCertificateChanged);
    // Refused before anything, credentials included, was sent.
    EXPECT_TRUE(impostor.requests().isEmpty());
}

TEST_F(PeerFileAccess, APairingRequestIsApprovedByTheUserOfThePeerAndPinsBothCertificates)
{
    auto a = computer(QStringLiteral("A"));
    auto b = computer(QStringLiteral("B"));
    const PeerAt toB = peerAt(a, QStringLiteral("B"), b->server->port());
    const auto aAtB = b->meet(b, QStringLiteral("A"), a->server->port());
    // Set before the link starts, because the dialog is answered in the moment B's server asks.
    b->host->answer = 0;

    Awaited<std::pair<bool, ZRError>> finished;
    // The code is returned at once, while the outcome comes later through the completion; notFound
    // means that no request could be started.
    const qint64 code = toB.peer->link([&](bool linked, const ZRError& error) { finished.set({linked, error}); });
    ASSERT_NE(code, ZRLibraryPeer::notFound);
    // The peer shows the code with four digits, so 42 has to be compared as "0042".
    const QString screenCode = QString::asprintf("%04d", int(code));
    // The dialog at B is answered from the main queue, so the loop must run here; simply blocking
    // would keep both sides waiting.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return toB.peer->peerLinkState() == 3 && aAtB->peerLinkState() == 3; }, 30s));
    // The link's completion comes on the main thread after the state.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return finished.arrived.wait(std::chrono::milliseconds(0)); }, 30s));
    // The value is read directly: the poll above already used up the signal, and calling wait()
    // now would block for 30 seconds and fail.
    EXPECT_TRUE(finished.value && finished.value->first);
    EXPECT_EQ(b->host->asked, QStringList{userOf(QStringLiteral("A")) + QLatin1Char(' ') + screenCode});
    // B heard A's advertisement first, with A's own dictionary.
    ASSERT_EQ(b->advertised().size(), 1);
    // The dictionary went over the wire as JSON, after which numbers may be held as another type.
    // Comparing the JSON text of both leaves that difference out.
    EXPECT_EQ(QJsonDocument::fromVariant(b->advertised().first().toList().first()).toJson(),
        QJsonDocument::fromVariant(a->local->dictionary()).toJson());

    // Each side holds the other's password and the certificate it met.
    const auto passwordAtB = b->here->passwordForAccount(userOf(QStringLiteral("A")));
    ASSERT_TRUE(passwordAtB);
    // The passwords cross over: what B accepts from A is what A presents to B, and the next line
    // checks the other direction. Each direction has an entry of its own.
    EXPECT_EQ(a->remote->passwordForAccount(userOf(QStringLiteral("B"))), passwordAtB);
    EXPECT_EQ(b->remote->passwordForAccount(userOf(QStringLiteral("A"))), a->here->passwordForAccount(userOf(QStringLiteral("B"))));
    EXPECT_EQ(a->remote->pinnedCertificate(userOf(QStringLiteral("B"))), b->identity.certificateDER());
    EXPECT_EQ(b->remote->pinnedCertificate(userOf(QStringLiteral("A"))), a->identity.certificateDER());

    // Now both may sync, each asking the other over the pinned certificates.
    bool aSyncs = false;
    bool bSyncs = false;
    // Both checks block for an answer from the other computer's server, so they run away from the
    // main thread.
    std::thread([&] {
        aSyncs = toB.controller->canSync();
        bSyncs = std::dynamic_pointer_cast<ZRLibraryPeerFileAccessController>(aAtB->peerController())->canSync();
    }).join();
    EXPECT_TRUE(aSyncs);
    EXPECT_TRUE(bSyncs);
    EXPECT_EQ(toB.peer->syncError().domain(), QString());

    // Revoked: B forgets A, and A's next check finds itself unknown and unlinks.
    Awaited<ZRError> revoked;
    toB.controller->revokePermissions([&](const QVariantMap&, const ZRError& error) { revoked.set(error); });
    EXPECT_TRUE(revoked.wait().isNull());
    // B drops the account some time after it has answered, with the help of the main loop, so the
    // test waits for it before checking again.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !b->here->passwordForAccount(userOf(QStringLiteral("A"))); }, 10s));
    // Starts as true, so that the expectation below cannot hold unless the check really ran.
    bool afterRevoke = true;
    std::thread([&] { afterRevoke = toB.controller->canSync(); }).join();
    EXPECT_FALSE(afterRevoke);
    // A has not removed anything itself. B no longer knows its credentials, and that refusal is
    // what unlinks the peer here.
    EXPECT_EQ(toB.peer->peerLinkState(), 0u);
}

// The asking computer is paired once the approval reaches it and may ask at
// once: by then its password and its certificate are both in place here.
TEST_F(PeerFileAccess, TheHostPinsTheAskersCertificateBeforeItsApprovalGoesOut)
{
    // B is a full computer, while A answers through a scripted server that can look into B's
    // stores at the moment the approval arrives.
    auto b = computer(QStringLiteral("B"));
    b->host->answer = 0;
    std::mutex seen;
    std::optional<QByteArray> pinWhenApproved;
    std::optional<QString> passwordWhenApproved;
    std::atomic<bool> approved{false};
    ScriptedServer aServer(
        [&](const ZRHTTPServerRequest& request) {
            // Runs before the approval is answered, so it sees only what B had stored before
            // sending it.
            if (request.target.endsWith("permission/approved")) {
                const std::lock_guard lock(seen);
                pinWhenApproved = b->here->pinnedCertificate(userOf(QStringLiteral("A")));
                passwordWhenApproved = b->here->passwordForAccount(userOf(QStringLiteral("A")));
                approved = true;
            }
            // The answer to an approval carries the asker's own password, the one B is to present
            // at A. Both halves of a pairing travel in this one exchange.
            return json(200, QVariantMap{{QStringLiteral("Password"), QStringLiteral("FROM-A")}});
        },
        QStringLiteral("A-scripted"));
    auto a = std::make_shared<Computer>(QStringLiteral("A"));
    // A has to ask with the same certificate that its server presents when B calls back. It must
    // be replaced before peerAt, since the controller is given the identity when it is made.
    a->identity = aServer.identity;
    // B sends its approval to the address it knows for A, so this entry leads it to the scripted
    // server.
    b->meet(b, QStringLiteral("A"), aServer.port());
    const PeerAt toB = peerAt(a, QStringLiteral("B"), b->server->port());
    Awaited<bool> requested;
    toB.controller->sendSyncPermissionRequest(QStringLiteral("4321"),
        [&](bool accepted, const QVariantMap&, const ZRError&) { requested.set(accepted); });
    // Only says that B took the request. The approval is a separate request from B to A, and the
    // loop must run for the dialog to be answered.
    ASSERT_TRUE(requested.wait());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return approved.load(); }, 30s));
    const std::lock_guard lock(seen);
    EXPECT_TRUE(passwordWhenApproved.has_value());
    // An assertion, as the next line reads the value.
    ASSERT_TRUE(pinWhenApproved.has_value());
    EXPECT_EQ(*pinWhenApproved, aServer.identity.certificateDER());
}

TEST_F(PeerFileAccess, APairingRequestIsAcceptedOn202Or200AndABusyPeerGivesCode1)
{
    std::atomic<int> status{202};
    ScriptedServer peerServer([&](const ZRHTTPServerRequest&) { return json(status.load(), QVariantMap()); });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const PeerAt at = peerAt(keeper, QStringLiteral("P"), peerServer.port());
    struct Outcome {
        bool accepted = false;
        ZRError error;
    };
    // Sends one pairing request with the code 0042 and waits for its outcome, so the cases below
    // differ only in the status the server gives.
    const auto request = [&] {
        Awaited<Outcome> got;
        at.controller->sendSyncPermissionRequest(QStringLiteral("0042"),
            [&](bool accepted, const QVariantMap&, const ZRError& error) { got.set({accepted, error}); });
        return got.wait();
    };
    // Either status only means that the request was taken. Whether the user agrees is told later,
    // in a request of the peer's own.
    for (int accepted : {202, 200}) {
        status = accepted;
        const Outcome outcome = request();
        EXPECT_TRUE(outcome.accepted) << accepted;
        EXPECT_TRUE(outcome.error.isNull()) << accepted;
    }
    const ZRHTTPServerRequest sent = peerServer.requests().last();
    EXPECT_EQ(sent.target, QByteArray("/tomely3-sync/v1/permission/request"));
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).toVariant(),
        QVariant(QVariantMap{{QStringLiteral("PeerID"), userOf(QStringLiteral("K"))}, {QStringLiteral("ScreenCode"), QStringLiteral("0042")}}));
    // No credentials go to a certificate not pinned by a pairing.
    EXPECT_TRUE(sent.header("Authorization").isNull());

    // 503 is translated into an error of the controller's own domain, with a text for the user
    // that suggests a retry.
    status = 503;
    Outcome busy = request();
    EXPECT_FALSE(busy.accepted);
    EXPECT_EQ(busy.error.domain(), ZRLibraryPeerFileAccessControllerErrorDomain);
    EXPECT_EQ(busy.error.code(), 1);
    EXPECT_EQ(busy.error.localizedDescription(), QStringLiteral("Remote device busy"));
    EXPECT_EQ(busy.error.localizedRecoverySuggestion(),
        QStringLiteral("The remote device is busy linking with another device. You can retry after approving or denying that request."));
    status = 404;
    const Outcome unknown = request();
    EXPECT_FALSE(unknown.accepted);
    // Other failures are not translated: the error keeps the HTTP domain and the status as its
    // code.
    EXPECT_EQ(unknown.error.domain(), ZRHTTPErrorDomain);
    EXPECT_EQ(unknown.error.code(), 404);
}

TEST_F(PeerFileAccess, AnApprovalStoresAFreshPasswordBeforeItIsSentAndADenialStoresNothing)
{
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const QString user = userOf(QStringLiteral("P"));
    std::optional<QString> storedWhenSent;
    std::mutex seen;
    // Looks up what the keeper has stored while the request is being handled. This shows the
    // order, which a look after the completion could not.
    ScriptedServer peerServer([&](const ZRHTTPServerRequest&) {
        const std::lock_guard lock(seen);
        storedWhenSent = keeper->here->passwordForAccount(user);
        return json(200, QVariantMap{{QStringLiteral("Password"), QStringLiteral("FROM-P")}});
    });
    const PeerAt at = peerAt(keeper, QStringLiteral("P"), peerServer.port());

    Awaited<std::pair<QVariantMap, ZRError>> denied;
    at.controller->sendSyncPermissionAnswer(false, QString(),
        [&](const QVariantMap& answer, const ZRError& error) { denied.set({answer, error}); });
    // A null error means that the denial was delivered. It carries only the sender's name, and no
    // account is made for the peer.
    EXPECT_TRUE(denied.wait().second.isNull());
    EXPECT_EQ(peerServer.requests().last().target, QByteArray("/tomely3-sync/v1/permission/denied"));
    EXPECT_EQ(QJsonDocument::fromJson(peerServer.requests().last().body).toVariant(),
        QVariant(QVariantMap{{QStringLiteral("PeerID"), userOf(QStringLiteral("K"))}}));
    EXPECT_FALSE(keeper->here->passwordForAccount(user));

    Awaited<std::pair<QVariantMap, ZRError>> approved;
    at.controller->sendSyncPermissionAnswer(true, QString(),
        [&](const QVariantMap& answer, const ZRError& error) { approved.set({answer, error}); });
    const auto answer = approved.wait();
    EXPECT_TRUE(answer.second.isNull());
    // The peer's own password is passed to the completion as part of the answer; this test does
    // not look for it in the keeper's store.
    EXPECT_EQ(answer.first.value(QStringLiteral("Password")), QVariant(QStringLiteral("FROM-P")));
    const ZRHTTPServerRequest sent = peerServer.requests().last();
    EXPECT_EQ(sent.target, QByteArray("/tomely3-sync/v1/permission/approved"));
    // The test gives no password. The controller makes one, and it is read here from the body that
    // went out.
    const QString password = QJsonDocument::fromJson(sent.body).toVariant().toMap().value(QStringLiteral("Password")).toString();
    EXPECT_EQ(password.size(), 36);
    const std::lock_guard lock(seen);
    // The password sent, the one stored when the request arrived and the one stored now must be
    // the same. If it were stored only after sending, a peer that asked at once would be turned
    // away.
    EXPECT_EQ(storedWhenSent, password);
    EXPECT_EQ(keeper->here->passwordForAccount(user), password);
}

TEST_F(PeerFileAccess, CancelAndAdvertisementReachTheRealServer)
{
    auto a = computer(QStringLiteral("A"));
    auto b = computer(QStringLiteral("B"));
    const PeerAt toB = peerAt(a, QStringLiteral("B"), b->server->port());
    const auto aAtB = b->meet(b, QStringLiteral("A"), a->server->port());
    const QVariantMap dictionary{{QStringLiteral("identifier"), QStringLiteral("A")}, {QStringLiteral("port"), 1234}};
    Awaited<ZRError> advertised;
    toB.controller->advertiseLocalPeer(dictionary, [&](const QVariantMap&, const ZRError& error) { advertised.set(error); });
    EXPECT_TRUE(advertised.wait().isNull());
    ASSERT_EQ(b->advertised().size(), 1);
    EXPECT_EQ(b->advertised().first().toList().value(0), QVariant(dictionary));
    // The address is the one B's server saw the connection come from, not something the dictionary
    // claims.
    EXPECT_EQ(b->advertised().first().toList().value(1), QVariant(QStringLiteral("127.0.0.1")));

    // A request B's user has not answered yet, then given up.
    Awaited<bool> requested;
    // B's host has no answer set, so the dialog stays open and the request stays pending.
    toB.controller->sendSyncPermissionRequest(QStringLiteral("1234"),
        [&](bool accepted, const QVariantMap&, const ZRError&) { requested.set(accepted); });
    EXPECT_TRUE(requested.wait());
    // State 1 at B marks a request that waits for its user; it is in place by the time A hears
    // that the request was taken.
    EXPECT_EQ(aAtB->peerLinkState(), 1u);
    // The cancellation is sent only after the dialog has come up, so that there is one to
    // withdraw.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !b->host->asked.isEmpty(); }, 10s));
    Awaited<ZRError> cancelled;
    toB.controller->cancelPermissionRequest([&](const QVariantMap&, const ZRError& error) { cancelled.set(error); });
    EXPECT_TRUE(cancelled.wait().isNull());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !b->host->cancelled.isEmpty(); }, 10s));
    EXPECT_EQ(b->host->cancelled, QStringList{userOf(QStringLiteral("A"))});
    // The server no longer holds a peer with an open request, so it is not left busy for the next
    // one.
    EXPECT_TRUE(b->server->currentPeerID().isEmpty());

    // An answer over another certificate than the one the request met is not taken.
    auto other = std::make_shared<Computer>(QStringLiteral("B"));
    // Has B's id and so B's user name, but another certificate. It is set before peerAt, because
    // the controller gets its identity when it is made.
    other->identity = identityNamed(QStringLiteral("not-B"));
    // Puts A's server in the state it has after asking B: it expects an answer from B's name over
    // B's real certificate. Without this the refusal would not show that the certificate was
    // compared.
    a->server->notePairingRequestSent(userOf(QStringLiteral("B")), b->identity.certificateDER());
    const PeerAt forged = peerAt(other, QStringLiteral("A"), a->server->port());
    Awaited<ZRError> forgedAnswer;
    forged.controller->sendSyncPermissionAnswer(true, QString(), [&](const QVariantMap&, const ZRError& error) { forgedAnswer.set(error); });
    EXPECT_EQ(forgedAnswer.wait().code(), 404);
    // The refused approval must not leave a password behind, or A would take itself to be paired
    // with B.
    EXPECT_FALSE(a->remote->passwordForAccount(userOf(QStringLiteral("B"))));
}

TEST_F(PeerFileAccess, SeenPatchesJoinThePeersListWithTheOwnPatchesFolder)
{
    QVariant answer = QVariantList{QStringLiteral("R1"), QStringLiteral("R2")};
    std::atomic<int> delayMilliseconds{0};
    std::atomic<int> status{200};
    std::mutex answerMutex;
    ScriptedServer peerServer([&](const ZRHTTPServerRequest&) {
        // Sleeps before taking the lock, so the test can change the answer while a late request is
        // still on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds.load()));
        const std::lock_guard lock(answerMutex);
        return json(status.load(), answer);
    });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    const PeerAt at = peerAt(keeper, QStringLiteral("P"), peerServer.port());
    storePairing(*keeper, QStringLiteral("P"), peerServer.identity.certificatePEM);
    QDir().mkpath(keeper->folder + QStringLiteral("/Patches"));
    // An empty file is enough, since only its name counts as a patch.
    QFile own(keeper->folder + QStringLiteral("/Patches/R3"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();

    // Through the base class, as the sync engine asks.
    ZRFileAccessController& remote = *at.controller;
    ZRError error;
    // The result joins the peer's R1 and R2 with R3 from the own folder.
    EXPECT_EQ(offMainThread([&] { return remote.uploadedPatchesWithError(&error); }),
        (QSet<QString>{QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")}));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(peerServer.requests().last().method, QByteArray("GET"));
    EXPECT_EQ(peerServer.requests().last().target, QByteArray("/tomely3-sync/v1/patches"));

    // No own folder to list: the peer's list alone, with the listing's error.
    QDir(keeper->folder + QStringLiteral("/Patches")).removeRecursively();
    // A result and an error can come together here: the peer's list is returned although the own
    // folder could not be listed. A caller therefore has to look at the result and not take an
    // error to mean that there is none.
    EXPECT_EQ(offMainThread([&] { return at.controller->uploadedPatchesWithError(&error); }), (QSet<QString>{QStringLiteral("R1"), QStringLiteral("R2")}));
    EXPECT_FALSE(error.isNull());
    QDir().mkpath(keeper->folder + QStringLiteral("/Patches"));

    // No array: nothing, though the folder lists fine.
    {
        const std::lock_guard lock(answerMutex);
        answer = QVariantMap{{QStringLiteral("R1"), true}};
    }
    // No set at all, rather than an empty one, so a malformed answer cannot be read as a peer
    // without patches.
    EXPECT_FALSE(offMainThread([&] { return at.controller->uploadedPatches(); }));

    // An answer later than the wait: nothing, and the late failure never
    // reaches the caller that stopped waiting.
    {
        const std::lock_guard lock(answerMutex);
        answer = QVariantList{QStringLiteral("LATE")};
    }
    delayMilliseconds = 1500;
    status = 500;
    // The server answers after 1500 ms but the caller waits only 200 ms. It must be back within
    // 1200 ms, well before the answer; the further sleep of 1500 ms reaches about 1700 ms, when
    // the late 500 has arrived.
    at.controller->setSeenPatchesWait(200ms);
    const auto started = std::chrono::steady_clock::now();
    // The listing above left an error in it. Cleared, it shows whether the late failure still
    // writes to it.
    error = ZRError();
    EXPECT_FALSE(offMainThread([&] { return at.controller->uploadedPatchesWithError(&error); }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(error.isNull());

    // A failure gives nothing, with the request's error.
    delayMilliseconds = 0;
    status = 200;
    at.controller->setSeenPatchesWait(ZRLibraryPeerFileAccessController::defaultSeenPatchesWait);
    // The controller was made before this change, so the pin must be read from the manager for
    // each connection and not kept from the start.
    keeper->remote->setPinnedCertificate(userOf(QStringLiteral("P")), identityNamed(QStringLiteral("other")).certificateDER(), nullptr);
    keeper->here->removeAccount(userOf(QStringLiteral("P")));
    EXPECT_FALSE(offMainThread([&] { return at.controller->uploadedPatchesWithError(&error); }));
    EXPECT_EQ(error.code(), ZRHTTPErrorServerCertificateChanged);
}

TEST_F(PeerFileAccess, APullWaitsForThePeersReportANewerPullEndsTheOlderAndTheTimerEndsAForgottenOne)
{
    std::atomic<int> status{200};
    ScriptedServer peerServer([&](const ZRHTTPServerRequest&) { return json(status.load(), QVariantMap()); });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    PeerAt at = peerAt(keeper, QStringLiteral("P"), peerServer.port());
    storePairing(*keeper, QStringLiteral("P"), peerServer.identity.certificatePEM);
    // Short, so that the test can wait the timer out. The waits below are chosen around these two
    // seconds.
    at.controller->setSyncTimeout(2000ms);

    // Keeps every call instead of the last one, since a pull must end exactly once. It is held by
    // shared pointers, so a call that comes later than expected still finds it alive.
    struct Calls {
        std::mutex mutex;
        QList<ZRError> errors;
        ZRDispatchSemaphore called{0};
        void add(const ZRError& error)
        {
            {
                const std::lock_guard lock(mutex);
                errors.append(error);
            }
            called.signal();
        }
        QList<ZRError> all()
        {
            const std::lock_guard lock(mutex);
            return errors;
        }
    };
    auto first = std::make_shared<Calls>();
    auto second = std::make_shared<Calls>();
    const auto firstStarted = std::chrono::steady_clock::now();
    at.controller->initiateRemoteSync([first](const ZRError& error) { first->add(error); });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return peerServer.requests().size() == 1; }, 10s));
    EXPECT_EQ(QJsonDocument::fromJson(peerServer.requests().first().body).toVariant(),
        QVariant(QVariantMap{{QStringLiteral("pull"), true}}));
    // Still waiting for the peer.
    EXPECT_FALSE(first->called.wait(800ms));

    // A newer pull ends the older at once, with code 0.
    at.controller->initiateRemoteSync([second](const ZRError& error) { second->add(error); });
    // The older pull is ended by the start of the newer one. At this point its own timer has more
    // than a second to go and the peer has reported nothing.
    ASSERT_TRUE(first->called.wait(5s));
    ASSERT_EQ(first->all().size(), 1);
    EXPECT_EQ(first->all().first().code(), 0);
    EXPECT_EQ(first->all().first().localizedDescription(), QStringLiteral("Remote peer timed out"));
    // The first pull's timer fires while the newer waits: it is not the
    // newer's, which goes on waiting.
    std::this_thread::sleep_until(firstStarted + 2400ms);
    // The first timer was due at 2000 ms. The second pull began after 800 ms at the earliest, so
    // its own timer is not due before 2800 ms. At 2400 ms a call to second could only come from
    // the wrong timer.
    EXPECT_TRUE(second->all().isEmpty());
    EXPECT_EQ(first->all().size(), 1);
    // The peer reports: the newer ends without an error, and only once.
    at.controller->didCompleteRemoteSync();
    // The report ends the pull that waits now, the second one; the first was already over.
    ASSERT_TRUE(second->called.wait(5s));
    EXPECT_TRUE(second->all().first().isNull());
    // Long enough to pass the second pull's own timer too, which must find nothing left to end.
    std::this_thread::sleep_for(2200ms);
    EXPECT_EQ(second->all().size(), 1);

    // A pull the peer never reports ends on the timer; a late report finds nothing.
    auto third = std::make_shared<Calls>();
    const auto started = std::chrono::steady_clock::now();
    at.controller->initiateRemoteSync([third](const ZRError& error) { third->add(error); });
    ASSERT_TRUE(third->called.wait(10s));
    // The bound is a little under the two seconds, to allow for small differences between timer
    // and clock.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
    EXPECT_EQ(third->all().first().code(), 0);
    // With no pull waiting a report is ignored, so the third completion is not called again.
    at.controller->didCompleteRemoteSync();
    EXPECT_EQ(third->all().size(), 1);

    // A failed request ends the pull at once with code 2 and the transport's error.
    status = 500;
    auto failed = std::make_shared<Calls>();
    at.controller->initiateRemoteSync([failed](const ZRError& error) { failed->add(error); });
    ASSERT_TRUE(failed->called.wait(10s));
    // The outer error says in the controller's terms that the peer failed. The HTTP status, 500,
    // is kept in the underlying error.
    const ZRError error = failed->all().first();
    EXPECT_EQ(error.domain(), ZRLibraryPeerFileAccessControllerErrorDomain);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Error on remote peer"));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), 500);

    // A controller dropped while a pull waits ends it: nothing could end it later.
    status = 200;
    auto dropped = std::make_shared<Calls>();
    // The server has already recorded the earlier pulls, so the new request is recognised by one
    // more than this count.
    const size_t before = peerServer.requests().size();
    at.controller->initiateRemoteSync([dropped](const ZRError& error) { dropped->add(error); });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return size_t(peerServer.requests().size()) == before + 1; }, 10s));
    EXPECT_FALSE(dropped->called.wait(300ms));
    // A second pointer is held while the test's and the peer's are given up, so that the reset
    // below is the one that destroys the controller. The weak pointer then shows that neither the
    // waiting pull nor its timer keeps it alive.
    auto controller = at.controller;
    at.controller.reset();
    at.peer->setFileAccessController(nullptr);
    const std::weak_ptr<ZRLibraryPeerFileAccessController> weak = controller;
    controller.reset();
    EXPECT_TRUE(weak.expired());
    // About 300 ms have passed and at most another second is waited, so the end comes before the
    // two second timer and must be caused by the controller going away.
    ASSERT_TRUE(dropped->called.wait(1s));
    EXPECT_EQ(dropped->all().first().code(), 0);
    // The old controller is gone, so the peer has a new one made by the keeper. The short timeout
    // was set on the old object.
    at.controller = std::dynamic_pointer_cast<ZRLibraryPeerFileAccessController>(at.peer->peerController());
    ASSERT_TRUE(at.controller);

    // pullComplete goes to the peer with only the error passed on; a failed
    // pull goes with its failure.
    Awaited<ZRError> informed;
    // A null error stands for a pull that went well; the body then holds pullComplete alone,
    // without pullError.
    at.controller->informRemotePeerPullComplete(ZRError(), [&](const ZRError& e) { informed.set(e); });
    EXPECT_TRUE(informed.wait().isNull());
    EXPECT_EQ(QJsonDocument::fromJson(peerServer.requests().last().body).toVariant(),
        QVariant(QVariantMap{{QStringLiteral("pullComplete"), true}}));
    Awaited<ZRError> informedOfFailure;
    at.controller->informRemotePeerPullComplete(ZRError(QStringLiteral("ZRMerge"), 17, QStringLiteral("not merged")),
        [&](const ZRError& e) { informedOfFailure.set(e); });
    EXPECT_TRUE(informedOfFailure.wait().isNull());
    const QVariantMap sent = QJsonDocument::fromJson(peerServer.requests().last().body).toVariant().toMap();
    EXPECT_EQ(sent.value(QStringLiteral("pullComplete")), QVariant(true));
    // The failure travels as a dictionary inside the message, so the peer can rebuild the error
    // with its code, 17.
    EXPECT_EQ(sent.value(QStringLiteral("pullError")).toMap().value(QStringLiteral("code")).toInt(), 17);

    // The peer's report of a failed pull ends the wait with code 2 and its failure.
    auto reported = std::make_shared<Calls>();
    at.controller->initiateRemoteSync([reported](const ZRError& error) { reported->add(error); });
    // Reported without waiting for the request to reach the server: a pull can be ended from the
    // moment it is started.
    at.controller->didCompleteRemoteSync(ZRError(QStringLiteral("ZRMerge"), 17, QStringLiteral("not merged")));
    ASSERT_TRUE(reported->called.wait(5s));
    ASSERT_EQ(reported->all().size(), 1);
    // A failure reported by the peer and a failed request both give code 2; the underlying error
    // tells them apart, here with the merge's code 17.
    EXPECT_EQ(reported->all().first().code(), 2);
    ASSERT_TRUE(reported->all().first().underlyingError());
    EXPECT_EQ(reported->all().first().underlyingError()->code(), 17);
}

// A peer that pulls at once may report before its answer to the request has
// arrived: the report ends the wait all the same, and only once.
TEST_F(PeerFileAccess, APeersReportArrivingBeforeItsAnswerToTheRequestEndsThePull)
{
    // Filled in only after the server runs, because the controller needs the server's port. Until
    // then the handler finds null and skips the report.
    std::shared_ptr<ZRLibraryPeerFileAccessController> reached;
    std::mutex reachedLock;
    ScriptedServer peerServer([&](const ZRHTTPServerRequest& request) {
        if (QJsonDocument::fromJson(request.body).toVariant().toMap().value(QStringLiteral("pull")).toBool()) {
            std::shared_ptr<ZRLibraryPeerFileAccessController> controller;
            {
                const std::lock_guard lock(reachedLock);
                controller = reached;
            }
            // Works on its own copy of the pointer, so reachedLock is not held while the
            // controller calls completions.
            if (controller)
                controller->didCompleteRemoteSync();
            // Holds the answer back after the report, so that the report is sure to be first.
            std::this_thread::sleep_for(300ms);
        }
        return json(200, QVariantMap());
    });
    auto keeper = std::make_shared<Computer>(QStringLiteral("K"));
    PeerAt at = peerAt(keeper, QStringLiteral("P"), peerServer.port());
    storePairing(*keeper, QStringLiteral("P"), peerServer.identity.certificatePEM);
    // Longer than the two seconds waited below, so a pull ended in that time was ended by the
    // report and not by the timer.
    at.controller->setSyncTimeout(3000ms);
    {
        const std::lock_guard lock(reachedLock);
        reached = at.controller;
    }
    std::mutex mutex;
    QList<ZRError> errors;
    ZRDispatchSemaphore called{0};
    at.controller->initiateRemoteSync([&](const ZRError& error) {
        {
            const std::lock_guard lock(mutex);
            errors.append(error);
        }
        called.signal();
    });
    ASSERT_TRUE(called.wait(2s)) << "the report was lost: the pull waits for its timer";
    // Neither the late answer nor the timer ends it again.
    std::this_thread::sleep_for(3500ms);
    // The pull began more than 3500 ms ago. Both the answer, 300 ms late, and the timer at 3000 ms
    // are past, so a second completion would be in the list by now.
    const std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().isNull()) << errors.first().localizedDescription().toStdString();
    {
        const std::lock_guard reachedGuard(reachedLock);
        // Gives up the extra strong reference, which would otherwise keep the controller alive
        // beside the one held through the peer.
        reached.reset();
    }
}

} // namespace peer_file_access
} // namespace
