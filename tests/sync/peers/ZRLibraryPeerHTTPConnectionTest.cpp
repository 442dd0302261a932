// The answers to a paired computer's requests: the sync API, the pairing
// endpoints, and read-only WebDAV over the shared library folder, asked
// directly and through the TLS server by curl and by our own WebDAV transport.
#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/httpserver/ZRTLSIdentity.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace zr::test::sync;

// Two complete sets of account values, so a test can cross one computer's name with the other's
// password or certificate: peerName with otherPassword must give 401, peerName with
// otherCertificate 403. The certificates here are plain text, so the TLS test has to pin a
// generated one before it connects.
const QString peerName = QStringLiteral("_tomely3-sync._tcp___PEER-LIBRARY");
const QString otherName = QStringLiteral("_tomely3-sync._tcp___OTHER-LIBRARY");
const QString peerPassword = QStringLiteral("0F5E7D0C-6B1A-4C3D-9E8F-112233445566");
const QString otherPassword = QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
const QByteArray peerCertificate = "DER of the peer's certificate";
const QByteArray otherCertificate = "DER of another computer's certificate";

// The file server's part, written down.
class RecordingDelegate : public ZRLibraryPeerHTTPConnectionDelegate {
public:
    // Each delegate builds its own permissions manager over its own store, so the accounts SetUp
    // adds belong to that one delegate.
    RecordingDelegate()
        : permissions(std::make_shared<ZRPeerPermissionsManager>(
              ZRPeerPermissionsManager::localServiceName, std::make_shared<ZRMemorySecretStore>()))
    { }
    // Hands back whatever requestAnswer holds, which lets a test choose the decision and look at
    // the HTTP status made from it. The certificate is not written into the event.
    unsigned permissionRequestReceived(const QString& user, const QString& code, const QByteArray&) override
    {
        note(QStringLiteral("request ") + user + QLatin1Char(' ') + code);
        return requestAnswer;
    }
    // Name and certificate must both match the pending pair. A mismatch returns before note(), so
    // a refused approval leaves no event, and the pairing test relies on that when it expects an
    // empty list.
    ZRPairingAnswerOutcome permissionRequestApproved(
        const QString& user, const QString& password, const QByteArray& certificate, QString* issued) override
    {
        // The pairing this computer started with the peer, over its certificate.
        if (user != pendingPeer || certificate != pendingCertificate)
            return ZRPairingAnswerOutcome::NotPending;
        note(QStringLiteral("approved ") + user + QLatin1Char(' ') + password);
        *issued = QStringLiteral("ISSUED-IN-RETURN");
        // The pending pair stays set after an answer is accepted, so later approvals in the same
        // test still meet an open request.
        return ZRPairingAnswerOutcome::Accepted;
    }
    ZRPairingAnswerOutcome permissionRequestDenied(const QString& user, const QByteArray& certificate) override
    {
        if (user != pendingPeer || certificate != pendingCertificate)
            return ZRPairingAnswerOutcome::NotPending;
        note(QStringLiteral("denied ") + user);
        return ZRPairingAnswerOutcome::Accepted;
    }
    void permissionRequestCancelled(const QString& user) override { note(QStringLiteral("cancelled ") + user); }
    bool revokePermission(const QString& user) override
    {
        note(QStringLiteral("revoke ") + user);
        return true;
    }
    void peerContacted(const QString& user) override { note(QStringLiteral("contacted ") + user); }
    // Answers without noting anything, so the event lists for sync/request hold only the contact.
    bool canSyncWithPeer(const QString& user) override { return user == peerName; }
    void pullRequested(const QString& user) override { note(QStringLiteral("pull ") + user); }
    // A null error adds nothing after the name. Otherwise domain, code and description follow, so
    // Merge, 5 and "no room" end the event as " Merge 5 no room".
    void pullCompleted(const QString& user, const ZRError& pullError) override
    {
        note(QStringLiteral("pullComplete ") + user
            + (pullError.isNull() ? QString()
                                  : QStringLiteral(" %1 %2 %3").arg(pullError.domain()).arg(pullError.code()).arg(pullError.localizedDescription())));
    }
    void peerAdvertised(const QVariant& data, const QString& from, const QString& authenticated) override
    {
        note(QStringLiteral("advertised ") + data.toMap().value(QStringLiteral("name")).toString() + QLatin1Char(' ') + from
            + (authenticated.isEmpty() ? QString() : QLatin1Char(' ') + authenticated));
    }
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() override { return permissions; }
    QSet<QString> localRevisions() override { return {QStringLiteral("REV-1"), QStringLiteral("REV-2")}; }

    // The TLS test calls respond() from the server's handler, which need not run on the test's
    // thread, so the list is touched only under the lock.
    void note(const QString& event)
    {
        const std::lock_guard lock(mutex);
        events.append(event);
    }
    // Empties the list as it returns it. Each check therefore sees only what happened since the
    // previous call, and a check that is left out pushes its events into the next one.
    QStringList takeEvents()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    std::shared_ptr<ZRPeerPermissionsManager> permissions;
    // Zero, the default, is the decision that is answered with 202.
    unsigned requestAnswer = 0;
    // Both pending values start out empty, which stands for no open request: an answer that names
    // a peer cannot match them.
    QString pendingPeer;
    QByteArray pendingCertificate;
    std::mutex mutex;
    QStringList events;
};

// Gives each test two paired accounts, a small library folder with links in it, and a connection
// over both. Requests can be put straight to respond() without any network.
class PeerConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate = std::make_shared<RecordingDelegate>();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with half
        // the accounts in place.
        ASSERT_TRUE(delegate->permissions->addAccount(peerName, peerPassword, nullptr));
        ASSERT_TRUE(delegate->permissions->setPinnedCertificate(peerName, peerCertificate, nullptr));
        ASSERT_TRUE(delegate->permissions->addAccount(otherName, otherPassword, nullptr));
        ASSERT_TRUE(delegate->permissions->setPinnedCertificate(otherName, otherCertificate, nullptr));
        home = zr::test::testHomePath();
        root = home + QStringLiteral("/Shared/Library.tomely3");
        writeFile(root + QStringLiteral("/Patches/REV-1"), "patch one");
        writeFile(root + QStringLiteral("/Patches/name with space"), "spaced");
        writeFile(root + QStringLiteral("/Tomely-Library.json"), "{}");
        // This lies two directories above the root. Its text is what the refusal test searches for
        // in answers, so changing it here means changing it there.
        writeFile(home + QStringLiteral("/secret.txt"), "outside the root");
        // QFile::link takes the target first and the link's name second. One link resolves outside
        // the root and must be neither listed nor served; the other stays inside and is listed
        // like a file.
        QFile::link(home + QStringLiteral("/secret.txt"), root + QStringLiteral("/Patches/link-out"));
        QFile::link(root + QStringLiteral("/Patches/REV-1"), root + QStringLiteral("/Patches/link-in"));
        connection = std::make_unique<ZRLibraryPeerHTTPConnection>(delegate, root);
    }

    // The defaults describe the paired peer with its right password over its pinned certificate,
    // so a test names only what it wants to be different.
    ZRHTTPServerRequest request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
        const QString& user = peerName, const QString& password = peerPassword,
        const QByteArray& certificate = peerCertificate) const
    {
        ZRHTTPServerRequest made;
        made.method = method;
        made.target = target;
        made.body = body;
        made.peerAddress = QStringLiteral("192.168.1.7");
        made.peerCertificate = certificate;
        // An empty user leaves the Authorization header out altogether, which is how the tests
        // send a request without credentials rather than with blank ones.
        if (!user.isEmpty())
            made.headers.append(ZRHTTPServerRequest::Header("Authorization", zr::http::basicAuthorization(user, password)));
        // Depth 1 asks for the folder together with its direct children.
        if (method == "PROPFIND")
            made.headers.append(ZRHTTPServerRequest::Header("Depth", "1"));
        return made;
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::unique_ptr<ZRLibraryPeerHTTPConnection> connection;
    QString home;
    QString root;
};

TEST(PeerAPI, EndpointsAreRecognisedOnlyUnderTheRootAndVersion)
{
    // An empty endpoint and no endpoint are different results: "/tomely3-sync/v1" is inside the
    // API but names nothing, while "/tomely3-sync" and the v2 path are not API paths at all.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("/tomely3-sync/v1/permission/request"), QStringLiteral("permission/request")},
        {QStringLiteral("/tomely3-sync/v1/patches"), QStringLiteral("patches")},
        {QStringLiteral("/tomely3-sync/v1"), QStringLiteral("")},
        {QStringLiteral("/tomely3-sync/v2/patches"), std::nullopt},
        {QStringLiteral("/tomely3-sync"), std::nullopt},
        {QStringLiteral("/Patches/REV-1"), std::nullopt},
    };
    for (const auto& [path, endpoint] : cases)
        EXPECT_EQ(ZRLibraryPeerHTTPConnection::APIEndpointForPath(path), endpoint) << path.toStdString();
    // These are the calls that must work before two computers share a password. The spelling
    // "advertisment" is part of the path, and the requests further down use the same one.
    for (const char* open : {"permission/request", "permission/approved", "permission/denied", "permission/cancel",
             "peer/advertisment"})
        EXPECT_FALSE(ZRLibraryPeerHTTPConnection::isPasswordProtected(QStringLiteral("/tomely3-sync/v1/") + QLatin1String(open)));
    // Protection is the default: the bare API root, the folder root and plain file paths need a
    // password just as the guarded endpoints do.
    for (const char* guarded : {"/tomely3-sync/v1/permission/revoke", "/tomely3-sync/v1/sync/pull",
             "/tomely3-sync/v1/patches", "/tomely3-sync/v1", "/", "/Patches/REV-1"})
        EXPECT_TRUE(ZRLibraryPeerHTTPConnection::isPasswordProtected(QLatin1String(guarded))) << guarded;
}

// What a peer reports of its failed pull is read with bounds: any value but
// an absent or null one is a failure, and its texts are cut.
TEST(PeerAPI, APullFailureAPeerReportsIsReadWithBounds)
{
    // An invalid QVariant stands for a missing key, and one holding nullptr for a JSON null.
    EXPECT_TRUE(zr::peers::pullErrorFromBody(QVariant()).isNull());
    EXPECT_TRUE(zr::peers::pullErrorFromBody(QVariant::fromValue(nullptr)).isNull());
    // A string has no domain, code or description to read, yet it still counts as a failure and
    // gets the general text.
    const ZRError junk = zr::peers::pullErrorFromBody(QStringLiteral("junk"));
    EXPECT_FALSE(junk.isNull());
    EXPECT_EQ(junk.localizedDescription(), QStringLiteral("The other computer could not sync."));
    // The domain is cut from 10000 characters to 256 and the description from 100000 to 1024,
    // while the code passes through unchanged.
    const ZRError huge = zr::peers::pullErrorFromBody(QVariantMap{{QStringLiteral("domain"), QString(10000, QLatin1Char('d'))},
        {QStringLiteral("code"), 7}, {QStringLiteral("description"), QString(100000, QLatin1Char('x'))}});
    EXPECT_EQ(huge.domain().size(), 256);
    EXPECT_EQ(huge.code(), 7);
    EXPECT_EQ(huge.localizedDescription().size(), 1024);
    // Texts below the limits must survive being written and read back without loss.
    const ZRError sent(QStringLiteral("ZRMerge"), 17, QStringLiteral("The library could not be merged."));
    const ZRError read = zr::peers::pullErrorFromBody(zr::peers::pullErrorBody(sent));
    EXPECT_EQ(read.domain(), sent.domain());
    EXPECT_EQ(read.code(), sent.code());
    EXPECT_EQ(read.localizedDescription(), sent.localizedDescription());
}

TEST_F(PeerConnection, TheSyncEndpointsAnswerTheCallerNamedByItsCredentials)
{
    // An empty answer means the body is not compared. The events are the full list in order, so an
    // empty list demands that nothing was recorded.
    struct Case {
        QByteArray method;
        QByteArray endpoint;
        QByteArray body;
        int status;
        QByteArray answer;
        QStringList events;
    };
    // The array "[1]" is valid JSON but not an object, so it is refused before the contact is
    // noted. A pullError of null reads the same as a missing one, and a body in which neither pull
    // nor pullComplete is true gives 400. An unknown endpoint gives 405, as a wrong method does.
    const QList<Case> cases = {
        {"POST", "sync/request", "{}", 200, "{\"CanSync\":true}", {QStringLiteral("contacted ") + peerName}},
        {"POST", "sync/request", "[1]", 400, "", {}},
        {"POST", "sync/pull", "{\"pull\":true}", 200, "{}",
            {QStringLiteral("contacted ") + peerName, QStringLiteral("pull ") + peerName}},
        {"POST", "sync/pull", "{\"pullComplete\":true}", 200, "{}",
            {QStringLiteral("contacted ") + peerName, QStringLiteral("pullComplete ") + peerName}},
        {"POST", "sync/pull", "{\"pullComplete\":true,\"pullError\":{\"domain\":\"Merge\",\"code\":5,\"description\":\"no room\"}}",
            200, "{}", {QStringLiteral("contacted ") + peerName, QStringLiteral("pullComplete ") + peerName + QStringLiteral(" Merge 5 no room")}},
        {"POST", "sync/pull", "{\"pullComplete\":true,\"pullError\":null}", 200, "{}",
            {QStringLiteral("contacted ") + peerName, QStringLiteral("pullComplete ") + peerName}},
        {"POST", "sync/pull", "{\"pull\":false}", 400, "", {}},
        {"POST", "permission/revoke", "", 200, "", {QStringLiteral("revoke ") + peerName}},
        {"GET", "patches", "", 200, "", {}},
        {"PUT", "patches", "", 405, "", {}},
        {"POST", "no/such/endpoint", "{}", 405, "", {}},
    };
    for (const Case& test : cases) {
        const ZRHTTPServerResponse answer
            = connection->respond(request(test.method, "/tomely3-sync/v1/" + test.endpoint, test.body));
        EXPECT_EQ(answer.status, test.status) << test.method.constData() << ' ' << test.endpoint.constData();
        if (!test.answer.isEmpty())
            EXPECT_EQ(answer.body, test.answer) << test.endpoint.constData();
        // Taking the events also clears them for the next case, so this has to run for each one.
        EXPECT_EQ(delegate->takeEvents(), test.events) << test.endpoint.constData();
    }
    // The revisions come from a QSet, which has no fixed order. They are sorted before comparing,
    // and the table above checks only the status of this endpoint.
    const ZRHTTPServerResponse patches = connection->respond(request("GET", "/tomely3-sync/v1/patches"));
    QStringList revisions = QJsonDocument::fromJson(patches.body).toVariant().toStringList();
    revisions.sort();
    EXPECT_EQ(revisions, (QStringList{QStringLiteral("REV-1"), QStringLiteral("REV-2")}));
}

TEST_F(PeerConnection, PairingAnswersCountOnlyFromThePeerOfAnOpenRequestOverItsCertificate)
{
    const QByteArray approval = "{\"PeerID\":\"" + peerName.toUtf8() + "\",\"Password\":\"FROM-PEER\"}";
    const QByteArray denial = "{\"PeerID\":\"" + peerName.toUtf8() + "\"}";
    // Sends no Authorization header, so the caller is known only by the PeerID in the body and the
    // certificate of the connection.
    const auto post = [&](const QByteArray& endpoint, const QByteArray& body, const QByteArray& certificate) {
        return connection->respond(request("POST", "/tomely3-sync/v1/" + endpoint, body, {}, {}, certificate));
    };
    // No request of ours is open: a host on the network gets no password.
    EXPECT_EQ(post("permission/approved", approval, peerCertificate).status, 404);
    EXPECT_EQ(post("permission/denied", denial, peerCertificate).status, 404);
    // From here on the delegate has an open request to this peer, and only this name over this
    // certificate fits it.
    delegate->pendingPeer = peerName;
    delegate->pendingCertificate = peerCertificate;
    // Open, but another computer answers in the peer's name.
    EXPECT_EQ(post("permission/approved", approval, otherCertificate).status, 404);
    // None of the three 404 answers so far may have left an event.
    EXPECT_TRUE(delegate->takeEvents().isEmpty());
    const ZRHTTPServerResponse approved = post("permission/approved", approval, peerCertificate);
    EXPECT_EQ(approved.status, 200);
    EXPECT_EQ(approved.body, QByteArray("{\"Password\":\"ISSUED-IN-RETURN\"}"));
    EXPECT_EQ(delegate->takeEvents(), QStringList{QStringLiteral("approved ") + peerName + QStringLiteral(" FROM-PEER")});
    // The name and certificate would fit the open request, but a body that cannot be parsed is
    // turned away with 400.
    EXPECT_EQ(post("permission/approved", "not json", peerCertificate).status, 400);

    // The requests of a computer that wants to pair.
    const QByteArray asking = "{\"PeerID\":\"" + otherName.toUtf8() + "\",\"ScreenCode\":\"4711\"}";
    // Each pair is the delegate's decision and the status it must become: 0 gives 202, 1 gives
    // 503, 2 gives 404, and 7 gives 500. The body is an empty object in all four cases.
    const QList<std::pair<unsigned, int>> decisions = {{0, 202}, {1, 503}, {2, 404}, {7, 500}};
    for (const auto& [decision, status] : decisions) {
        delegate->requestAnswer = decision;
        const ZRHTTPServerResponse answer = post("permission/request", asking, otherCertificate);
        EXPECT_EQ(answer.status, status) << decision;
        EXPECT_EQ(answer.body, QByteArray("{}"));
    }
    // The ScreenCode is missing here, and a pairing request needs it as well as the PeerID.
    EXPECT_EQ(post("permission/request", "{\"PeerID\":\"x\"}", otherCertificate).status, 400);
    // The denial body is reused because a cancellation also needs just the PeerID.
    EXPECT_EQ(post("permission/cancel", denial, otherCertificate).status, 200);
    EXPECT_EQ(post("peer/advertisment", "{\"PeerData\":{\"name\":\"study\"}}", otherCertificate).status, 200);
    EXPECT_EQ(post("peer/advertisment", "", otherCertificate).status, 400);
    // The list now holds the pairing requests and the cancellation too, so only its end is
    // compared. The advertisement with the empty body came later and must not have added an event.
    QStringList events = delegate->takeEvents();
    EXPECT_EQ(events.last(), QStringLiteral("advertised study 192.168.1.7"));
    // The paired peer with its password, over its pinned certificate, is
    // named as the sender; with another certificate or no password it is not.
    const QByteArray advertisement = "{\"PeerData\":{\"name\":\"den\"}}";
    const QString advertisementTarget = QStringLiteral("/tomely3-sync/v1/peer/advertisment");
    // This endpoint is open, so bad credentials do not change the 200. They only decide whether
    // the peer's name follows the address, which is why the next two requests differ in one value
    // each.
    EXPECT_EQ(connection->respond(request("POST", advertisementTarget.toUtf8(), advertisement)).status, 200);
    EXPECT_EQ(delegate->takeEvents().last(), QStringLiteral("advertised den 192.168.1.7 ") + peerName);
    EXPECT_EQ(connection->respond(request("POST", advertisementTarget.toUtf8(), advertisement, peerName, peerPassword,
                  otherCertificate)).status, 200);
    EXPECT_EQ(delegate->takeEvents().last(), QStringLiteral("advertised den 192.168.1.7"));
    EXPECT_EQ(connection->respond(request("POST", advertisementTarget.toUtf8(), advertisement, peerName,
                  QStringLiteral("wrong"))).status, 200);
    EXPECT_EQ(delegate->takeEvents().last(), QStringLiteral("advertised den 192.168.1.7"));
}

TEST_F(PeerConnection, RequestsWithoutTheRightCredentialsOrPathsOrWithWritesAreRefused)
{
    struct Case {
        const char* what;
        ZRHTTPServerRequest request;
        int status;
    };
    const QByteArray listing = "/Patches/";
    // A wrong name or password gives 401, while the right password over a certificate that is not
    // the pinned one, or over none, gives 403. Paths that climb, encoded or not, are refused with
    // 400 rather than tidied up. The link leading out has a well-formed path, so it gives 404. The
    // writing methods carry valid credentials, so their 405 comes from the method alone.
    const QList<Case> cases = {
        {"no credentials", request("PROPFIND", listing, {}, {}), 401},
        {"a wrong password", request("PROPFIND", listing, {}, peerName, QStringLiteral("guess")), 401},
        {"an unknown user", request("PROPFIND", listing, {}, QStringLiteral("nobody"), peerPassword), 401},
        {"another peer's password", request("PROPFIND", listing, {}, peerName, otherPassword), 401},
        {"the right password over another peer's certificate",
            request("PROPFIND", listing, {}, peerName, peerPassword, otherCertificate), 403},
        {"no certificate", request("PROPFIND", listing, {}, peerName, peerPassword, {}), 403},
        {"protected API without credentials", request("GET", "/tomely3-sync/v1/patches", {}, {}), 401},
        {"climbing out", request("GET", "/Patches/../../secret.txt"), 400},
        {"climbing out encoded", request("GET", "/Patches/%2e%2e/%2E%2E/secret.txt"), 400},
        {"an encoded separator", request("GET", "/Patches%2f..%2f..%2fsecret.txt"), 400},
        {"a backslash", request("GET", "/Patches\\..\\secret.txt"), 400},
        {"a NUL", request("GET", "/Patches/REV-1%00.txt"), 400},
        {"an absolute URL", request("GET", "https://example.org/Patches/REV-1"), 400},
        {"a link leading out", request("GET", "/Patches/link-out"), 404},
        {"PUT", request("PUT", "/Patches/new", "data"), 405},
        {"DELETE", request("DELETE", "/Patches/REV-1"), 405},
        {"MKCOL", request("MKCOL", "/Patches/Sub"), 405},
        {"MOVE", request("MOVE", "/Patches/REV-1"), 405},
        {"PROPPATCH", request("PROPPATCH", "/Patches/REV-1"), 405},
        {"POST to a file", request("POST", "/Patches/REV-1", "x"), 405},
    };
    for (const Case& test : cases) {
        const ZRHTTPServerResponse answer = connection->respond(test.request);
        EXPECT_EQ(answer.status, test.status) << test.what;
        // Both ways of handing over content are checked: bytes in the body and a file named by its
        // path.
        EXPECT_FALSE(answer.body.contains("outside the root")) << test.what;
        EXPECT_TRUE(answer.filePath.isEmpty()) << test.what;
    }
    // PUT, DELETE and MOVE have all been tried by now, so the file must still be there with its
    // old bytes.
    EXPECT_EQ(readFile(root + QStringLiteral("/Patches/REV-1")), QByteArray("patch one"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Patches/new")));
    EXPECT_TRUE(delegate->takeEvents().isEmpty());
}

TEST_F(PeerConnection, ThePeerReadsTheSharedFolderOverTLSWithCurlAndOurTransport)
{
    ZRError error;
    // The two sides get separate identity folders, so that each has a certificate and key of its
    // own.
    const std::optional<ZRTLSIdentity> server
        = ZRTLSIdentity::loadOrCreate(home + QStringLiteral("/identity-server"), QStringLiteral("server"), &error);
    const std::optional<ZRTLSIdentity> peer
        = ZRTLSIdentity::loadOrCreate(home + QStringLiteral("/identity-peer"), QStringLiteral("peer"), &error);
    ASSERT_TRUE(server && peer);
    // Replaces the text pinned in SetUp with the certificate the client will really present.
    // Without this step the requests below would be answered with 403.
    ASSERT_TRUE(delegate->permissions->setPinnedCertificate(peerName, peer->certificateDER(), nullptr));
    ZRHTTPServer http([this](const ZRHTTPServerRequest& incoming) { return connection->respond(incoming); },
        server->certificatePEM, server->privateKeyPEM);
    // Port 0 lets the system pick a free port, so http.port() is read only after the start has
    // succeeded.
    ASSERT_TRUE(http.start(0, &error, QStringLiteral("127.0.0.1"))) << error.debugDescription().toStdString();

    const auto dav = ZRWebDAVFileAccessController::createWithAddress(QStringLiteral("127.0.0.1"), http.port());
    ASSERT_TRUE(dav);
    // The transport needs all three settings: the password for the account, the server's
    // certificate to recognise the other side, and its own certificate to match the pin.
    dav->setAuthorizationHeaderWithUsername(peerName, peerPassword);
    dav->setPinnedCertificate(server->certificatePEM);
    dav->setClientIdentity(peer->certificatePEM, peer->privateKeyPEM);
    const Answer listed = waitFor([&](ZRMetadataCompletion done) { dav->loadMetadataForRemoteFilePath(QStringLiteral("/Patches"), done); });
    ASSERT_TRUE(listed.metadata) << listed.error.debugDescription().toStdString();
    // The link that leads out of the root is missing from the listing, while the one that stays
    // inside is there.
    EXPECT_EQ(namesIn(listed.metadata),
        (QStringList{QStringLiteral("REV-1"), QStringLiteral("link-in"), QStringLiteral("name with space")}));
    const QString loaded = home + QStringLiteral("/loaded");
    // The path is given with plain spaces, so the name has to survive being encoded into the URL
    // and decoded by the server.
    const Answer got = waitFor([&](ZRMetadataCompletion done) {
        dav->loadFileAtRemotePath(QStringLiteral("/Patches/name with space"), loaded, done, {});
    });
    EXPECT_TRUE(got.error.isNull()) << got.error.debugDescription().toStdString();
    EXPECT_EQ(readFile(loaded), QByteArray("spaced"));
    // Without its own certificate the peer is no longer the one paired with.
    dav->setClientIdentity({}, {});
    EXPECT_EQ(waitFor([&](ZRMetadataCompletion done) { dav->loadMetadataForRemoteFilePath(QStringLiteral("/Patches"), done); })
                  .error.code(),
        403);

    // The curl part comes last because skipping returns from the test at once, and by then the
    // transport's checks have run.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed";
    // Returns the path it wrote to, since curl takes certificates and keys as files.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        writeFile(home + QLatin1Char('/') + name, bytes);
        return home + QLatin1Char('/') + name;
    };
    const QString authority = write(QStringLiteral("server.pem"), server->certificatePEM);
    const QString clientCertificate = write(QStringLiteral("peer.pem"), peer->certificatePEM);
    const QString clientKey = write(QStringLiteral("peer.key"), peer->privateKeyPEM);
    const auto runCurl = [&](const QStringList& extra) {
        QProcess process;
        // The server's own certificate serves as the authority curl checks against, so nothing has
        // to be installed in the system's store.
        process.start(curl, QStringList{QStringLiteral("-s"), QStringLiteral("--cacert"), authority,
                                 QStringLiteral("--cert"), clientCertificate, QStringLiteral("--key"), clientKey,
                                 QStringLiteral("-u"), peerName + QLatin1Char(':') + peerPassword}
                + extra);
        // The wait is limited to a minute. If curl cannot start, the output is empty and the
        // comparisons below fail.
        process.waitForFinished(60000);
        return process.readAllStandardOutput();
    };
    // The certificate names no host: curl is told the one it was made for.
    const QString base = QStringLiteral("https://server:%1").arg(http.port());
    const QString resolve = QStringLiteral("server:%1:127.0.0.1").arg(http.port());
    EXPECT_EQ(runCurl({QStringLiteral("--resolve"), resolve, base + QStringLiteral("/Patches/REV-1")}),
        QByteArray("patch one"));
    // The -T option uploads with PUT, and the key file is used only because it already exists. The
    // body goes to /dev/null, so standard output holds nothing but the status code.
    const QByteArray written = runCurl({QStringLiteral("--resolve"), resolve, QStringLiteral("-o"), QStringLiteral("/dev/null"),
        QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-T"), clientKey,
        base + QStringLiteral("/Patches/planted")});
    EXPECT_EQ(written, QByteArray("405"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Patches/planted")));
}

} // namespace
