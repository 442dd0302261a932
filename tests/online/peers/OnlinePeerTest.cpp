/*
 * Signs the online client in against oauthlib's token endpoint, run as a Python process on a
 * loopback port, and checks what the client keeps and sends. Helpers turn the client's callbacks
 * into plain return values by running the main loop until an answer arrives. One test covers
 * refusal, sign-in, renewal and reuse of a spent token with secrets held in memory. The other
 * stores the token in the desktop's keyring and lets a second client start from it. Each test ends
 * by asking the peer for its complaints.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "platform/core/ZRRecoveryAttempter.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackPythonPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>

namespace {

const QString peerClientID = QStringLiteral("tomely-peer-client");
const QString peerClientSecret = QStringLiteral("peer-client-secret-5678");
const QString peerEmail = QStringLiteral("ada@example.org");
// The space, plus, ampersand and equals sign all have a meaning in form-encoded bodies. Sent
// unescaped, the value would end at the ampersand and its plus would be read as a space, so
// sign-in succeeds only if the client encodes it properly.
const QString peerPassword = QStringLiteral("peer password+&=1");

// oauthlib's token endpoint on a loopback port, for the life of the object.
class OAuthlibPeer : public zr::test::LoopbackPythonPeer {
public:
    // The script receives these as positional arguments, so their order matters. They are the same
    // constants the client is given, which is what makes the two sides agree.
    OAuthlibPeer()
        : LoopbackPythonPeer(zr::test::fixturesPath() + QStringLiteral("/online/oauth2_password_peer.py"),
              {peerClientID, peerClientSecret, peerEmail, peerPassword})
    {
    }
};

// A client that couldn't be created is passed back as null, for the caller to assert on.
std::shared_ptr<ZRTomelyOnlineClient> peerClient(const OAuthlibPeer& peer)
{
    auto client = ZRTomelyOnlineClient::create(peer.baseURL());
    if (client) {
        client->setClientID(peerClientID);
        client->setClientSecret(peerClientSecret);
    }
    return client;
}

// Returns nothing on success and the error on refusal, so EXPECT_FALSE on the result means that
// sign-in worked. A time-out also returns nothing, but the expectation inside has already failed
// the test by then.
std::optional<ZRError> signInAtPeer(ZRTomelyOnlineClient& client, const QString& password)
{
    bool done = false;
    ZRError failure;
    client.logInWithEmail(peerEmail, password, [&] { done = true; },
        [&](const ZRError& error) {
            failure = error;
            done = true;
        });
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, std::chrono::seconds(30)));
    return failure.isNull() ? std::nullopt : std::optional(failure);
}

// json is filled only on success and error only on failure; done is set last in both cases, as the
// wait depends on it.
struct PeerOutcome {
    bool done = false;
    bool succeeded = false;
    QJsonDocument json;
    ZRError error;
};

PeerOutcome profile(ZRTomelyOnlineClient& client)
{
    // The callbacks share ownership of the outcome, so an answer that comes after the time-out
    // still writes to live memory.
    auto outcome = std::make_shared<PeerOutcome>();
    client.getAuthenticatedPath(QStringLiteral("/v1/profile"), {},
        [outcome](const auto&, const QJsonDocument& json) {
            outcome->succeeded = true;
            outcome->json = json;
            outcome->done = true;
        },
        [outcome](const auto&, const ZRError& error) {
            outcome->error = error;
            outcome->done = true;
        });
    EXPECT_TRUE(zr::test::runMainLoopUntil([outcome] { return outcome->done; }, std::chrono::seconds(30)));
    return *outcome;
}

// Joins both output streams, so an empty result means that the tool found nothing and complained
// of nothing. If it fails to start or takes over 20 seconds, the text returned is neither empty
// nor a token, and the checks on it fail.
QByteArray secretTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForFinished(20000))
        return "secret-tool did not finish";
    return tool.readAllStandardOutput() + tool.readAllStandardError();
}

// Sign-in, renewal and refusals against oauthlib's password and refresh-token
// grants: its checks pass our requests, and its own error answers become the
// service's errors.
TEST(OnlinePeer, SignInAndRenewalPassOauthlibsChecks)
{
    OAuthlibPeer peer;
    if (peer.unavailable())
        GTEST_SKIP() << "python3 with oauthlib is not installed";
    // Keeps the desktop's keyring out of this test, and the pointer is held so that the stored
    // secrets can be inspected at the end.
    const auto store = std::make_shared<ZRMemorySecretStore>();
    ZRSecretStore::setDefaultStore(store);
    const auto client = peerClient(peer);
    ASSERT_NE(client, nullptr);
    // Set up before the first request, so the search for secrets below covers the refused sign-in
    // as well as the later steps.
    zr::test::LogCapture log;

    const auto refused = signInAtPeer(*client, QStringLiteral("not the password"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->localizedDescription(), QStringLiteral("Couldn't sign in to Tomely Online"));
    EXPECT_EQ(ZRRecoveryAttempter::ofError(*refused)->titles(), (QStringList{QStringLiteral("Try Again"), QStringLiteral("Forgotten Password")}));

    EXPECT_FALSE(signInAtPeer(*client, peerPassword));
    EXPECT_TRUE(client->fileHostingReadingList()) << "permissions read with oauthlib's bearer token";
    const PeerOutcome signedIn = profile(*client);
    ASSERT_TRUE(signedIn.succeeded) << signedIn.error.debugDescription().toStdString();
    EXPECT_EQ(signedIn.json.object().value(QStringLiteral("email")).toString(), peerEmail);

    // A renewal rotates the refresh token; the spent one is refused after.
    const QString spent = client->refreshToken();
    bool renewed = false;
    // Both callbacks raise the same flag, so it says only that an answer came. Success is judged
    // by the changed refresh token and by the profile request after it.
    client->refreshAccessTokenWithSuccess([&] { renewed = true; }, [&](const ZRError&) { renewed = true; });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return renewed; }, std::chrono::seconds(30)));
    EXPECT_NE(client->refreshToken(), spent);
    EXPECT_TRUE(profile(*client).succeeded);

    const auto replay = peerClient(peer);
    replay->setEmail(peerEmail);
    // A service name of its own keeps the spent token apart from the first client's stored item.
    replay->setKeychainServiceName(QStringLiteral("com.halvorsek.tomely.online-replay"));
    replay->setRefreshToken(spent);
    // This client holds a refresh token but was never signed in, so the request depends on a
    // renewal with the spent token, which the peer refuses.
    const PeerOutcome reused = profile(*replay);
    EXPECT_FALSE(reused.succeeded);
    EXPECT_EQ(reused.error.domain(), ZRTomelyOnlineErrorDomain);
    EXPECT_EQ(reused.error.code(), 401);
    EXPECT_EQ(reused.error.localizedDescription(), QStringLiteral("Tomely Online Authentication Failure."));

    // No password anywhere once signed in.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(peerPassword) || line.contains(peerClientSecret)) << line.toStdString();
    // Looks through each account stored under both service names; a secret that can't be read
    // counts as empty.
    for (const QString& service : {ZRTomelyOnlineServiceName, QStringLiteral("com.halvorsek.tomely.online-replay")})
        for (const QString& account : store->accounts(service))
            EXPECT_FALSE(store->secret(service, account).value_or(QByteArray()).contains(peerPassword.toUtf8()));
    EXPECT_TRUE(client->tempEmail().isEmpty());
    const QByteArray complaints = peer.finish();
    EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
    ZRSecretStore::setDefaultStore(nullptr);
}

// The refresh token in the desktop's keyring, as secret-tool sees it: a
// second client renews from it, and a removed token leaves no item.
TEST(OnlinePeer, TheRefreshTokenLivesInTheDesktopKeyring)
{
    // Only the variable's presence counts, not its value. Without it the test is skipped before
    // any keyring is touched.
    if (!std::getenv("TOMELY_TEST_SECRET_SERVICE"))
        GTEST_SKIP() << "no keyring started for the tests";
    OAuthlibPeer peer;
    if (peer.unavailable())
        GTEST_SKIP() << "python3 with oauthlib is not installed";
    // With no store set, the default one is used, and the secret-tool lookups below expect to find
    // its items in the desktop's keyring.
    ZRSecretStore::setDefaultStore(nullptr);
    const auto client = peerClient(peer);
    ASSERT_NE(client, nullptr);
    // Clears a token left from an earlier run, so the item found after sign-in is the one this run
    // stored.
    client->setRefreshToken({});
    ASSERT_FALSE(signInAtPeer(*client, peerPassword));
    const QByteArray stored = secretTool({QStringLiteral("lookup"), QStringLiteral("service"), ZRTomelyOnlineServiceName,
        QStringLiteral("account"), peerEmail});
    EXPECT_EQ(QString::fromUtf8(stored).trimmed(), client->refreshToken());
    EXPECT_FALSE(stored.contains(peerPassword.toUtf8()));

    // This client is given neither address nor token. That it knows the address and can fetch the
    // profile shows that the keyring item alone is enough to resume.
    const auto second = peerClient(peer);
    EXPECT_EQ(second->email(), peerEmail) << "the address of the keyring's item";
    const PeerOutcome renewed = profile(*second);
    ASSERT_TRUE(renewed.succeeded) << renewed.error.debugDescription().toStdString();
    EXPECT_EQ(renewed.json.object().value(QStringLiteral("email")).toString(), peerEmail);

    second->setRefreshToken({});
    // The search names the service without an account, so an item left under another address would
    // be found too.
    EXPECT_TRUE(secretTool({QStringLiteral("search"), QStringLiteral("service"), ZRTomelyOnlineServiceName}).trimmed().isEmpty());
    EXPECT_TRUE(ZRSecretStore::defaultStore()->accounts(ZRTomelyOnlineServiceName).isEmpty());
    const QByteArray complaints = peer.finish();
    EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
}

} // namespace
