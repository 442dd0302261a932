#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRRecoveryAttempter.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/online/client/OnlineFakeService.h"
#include "tests/support/LogCapture.h"

#include <QDir>

namespace zr::test::online {
namespace {

using OnlineClientCreation = OnlineClientFixture;
using OnlineSignIn = OnlineClientFixture;
using OnlineTokens = OnlineClientFixture;
using OnlineRequests = OnlineClientFixture;
using OnlineAccounts = OnlineClientFixture;

TEST_F(OnlineClientCreation, OnlyHTTPSOrLoopbackEndpointsAreTaken)
{
    const struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://online.example.org", true},
        {"https://online.example.org:8443/base/", true},
        {"http://127.0.0.1:9", true},
        {"http://localhost:9", true},
        {"http://[::1]:9", true},
        {"http://online.example.org", false},
        {"http://10.0.0.1:80", false},
        {"ftp://online.example.org", false},
        {"https://user:secret@online.example.org", false},
        {"https://", false},
    };
    for (const auto& c : cases) {
        const auto client = ZRTomelyOnlineClient::create(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(client != nullptr, c.taken) << c.url;
    }
}

TEST_F(OnlineClientCreation, NoClientWithTheFlagOffOrInTheCompanion)
{
    const QUrl url(QStringLiteral("https://online.example.org"));
    ZRFeatureFlags::sharedFeatureFlags()->override(QStringLiteral("com.halvorsek.tomely.online"), false);
    EXPECT_EQ(ZRTomelyOnlineClient::create(url), nullptr);
    ZRFeatureFlags::sharedFeatureFlags()->removeOverride(QStringLiteral("com.halvorsek.tomely.online"));
    EXPECT_NE(ZRTomelyOnlineClient::create(url), nullptr);
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    EXPECT_EQ(ZRTomelyOnlineClient::create(url), nullptr);
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
}

TEST_F(OnlineClientCreation, TheDefaultEndpointComesFromConfigurationOnly)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setObject({}, ZRTomelyOnlineUserDefaultsKeyURL);
    qunsetenv("TOMELY_TOMELY_ONLINE_HOST");
    {
        LogCapture log;
        EXPECT_EQ(ZRTomelyOnlineClient::create(), nullptr) << "no built-in service host";
        EXPECT_EQ(log.count(QStringLiteral("at key \"tomely_online_url\" not valid")), 1);
    }
    qputenv("TOMELY_TOMELY_ONLINE_HOST", "online.example.org");
    const auto standard = ZRTomelyOnlineClient::create();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->baseURL(), QUrl(QStringLiteral("https://online.example.org")));
    EXPECT_FALSE(standard->isCustomEndpoint());
    EXPECT_TRUE(ZRTomelyOnlineClient::create(QUrl(QStringLiteral("https://online.example.org/")))->isCustomEndpoint());
    EXPECT_TRUE(ZRTomelyOnlineClient::create(QUrl(QStringLiteral("https://other.example.org")))->isCustomEndpoint());

    defaults->setString(QStringLiteral("http://online.example.org"), ZRTomelyOnlineUserDefaultsKeyURL);
    EXPECT_EQ(ZRTomelyOnlineClient::create(), nullptr) << "a clear-text custom endpoint";
    {
        LogCapture log;
        defaults->setString(QStringLiteral("::no url"), ZRTomelyOnlineUserDefaultsKeyURL);
        EXPECT_EQ(ZRTomelyOnlineClient::create(), nullptr);
        EXPECT_EQ(log.count(QStringLiteral("Custom Tomely Online URL in UserDefaults at key \"tomely_online_url\" not valid (\"::no url\")")), 1);
        EXPECT_NE(ZRTomelyOnlineClient::create(QUrl(QStringLiteral("https://online.example.org"))), nullptr)
            << "an explicit URL does not read the default";
    }
    defaults->setObject({}, ZRTomelyOnlineUserDefaultsKeyURL);
    qunsetenv("TOMELY_TOMELY_ONLINE_HOST");
}

TEST_F(OnlineClientCreation, NoSharedClientIsEverHandedOut)
{
    ZRTomelyOnlineClient::resetSharedInstanceWithEndpoint(service.baseURL().toString());
    const auto kept = ZRTomelyOnlineClient::keptInstance();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(ZRTomelyOnlineAPI::sharedInstance(), nullptr);
    EXPECT_FALSE(kept->loggedIn());
    ZRTomelyOnlineClient::resetSharedInstanceWithEndpoint(QStringLiteral("http://online.example.org"));
    EXPECT_EQ(ZRTomelyOnlineClient::keptInstance(), nullptr) << "creation failed: nothing kept";
    EXPECT_EQ(ZRTomelyOnlineAPI::sharedInstance(), nullptr);
}

TEST_F(OnlineClientCreation, PasswordAndAddressRules)
{
    const struct {
        const char* password;
        bool valid;
        const char* message;
    } passwords[] = {
        {"", false, "Please enter a password"},
        {"abcde", false, "Suggested password is too short"},
        {"a", false, "Suggested password is too short"},
        {"abcdef", true, "untouched"},
    };
    for (const auto& c : passwords) {
        QString message = QStringLiteral("untouched");
        EXPECT_EQ(ZRTomelyOnlineClient::isValidPassword(QString::fromLatin1(c.password), &message), c.valid) << c.password;
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.password;
    }
    EXPECT_FALSE(ZRTomelyOnlineClient::isValidPassword(QString()));
    const struct {
        const char* text;
        bool valid;
    } addresses[] = {
        {"ada@example.org", true},
        {"a.b+c@mail.example.co.uk", true},
        {"ada@example", false},
        {"ada example@example.org", false},
        {"@example.org", false},
        {"ada@@example.org", false},
        {"mailto:ada@example.org", false},
        {"", false},
    };
    for (const auto& c : addresses)
        EXPECT_EQ(ZRTomelyOnlineClient::isValidEmail(QString::fromLatin1(c.text)), c.valid) << c.text;
}

TEST_F(OnlineClientCreation, TheShippedTextResourcesParse)
{
    const auto resources = ZRTomelyOnlineClient::textResources();
    ASSERT_TRUE(resources);
    EXPECT_TRUE(resources->value(QStringLiteral("short_blurb")).toString().startsWith(QStringLiteral("Tomely Online allows")));
}

TEST_F(OnlineSignIn, ThePasswordGrantGoesAsAFormAndLeavesNoPasswordBehind)
{
    const QString password = QStringLiteral("correct horse+battery&staple");
    service.addUser(QStringLiteral("ada@example.org"), password);
    const auto client = makeClient();
    ASSERT_NE(client, nullptr);
    int notifications = 0;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRTomelyOnlineLoggedInChangedNotification, {}, [&](const ZRNotification&) { ++notifications; });
    LogCapture log;
    EXPECT_FALSE(signIn(*client, QStringLiteral("ada@example.org"), password));
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    const auto tokenRequests = service.requestsTo("/oauth/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    const auto form = OnlineFakeService::formOf(tokenRequests.first());
    EXPECT_EQ(form.value(QStringLiteral("grant_type")), QStringLiteral("password"));
    EXPECT_EQ(form.value(QStringLiteral("username")), QStringLiteral("ada@example.org"));
    EXPECT_EQ(form.value(QStringLiteral("password")), password);
    EXPECT_EQ(form.value(QStringLiteral("client_id")), fakeClientID);
    EXPECT_TRUE(tokenRequests.first().header("Authorization").isNull()) << "none of the client's headers";
    EXPECT_NE(tokenRequests.first().header("Accept"), QByteArray("application/json"));

    EXPECT_FALSE(client->loggedIn());
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(client->email(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(client->httpClient().defaultHeader("Authorization"), "Bearer " + client->accessToken().toUtf8());
    EXPECT_FALSE(client->accessToken().isEmpty());
    EXPECT_EQ(store->accounts(ZRTomelyOnlineServiceName), QStringList{QStringLiteral("ada@example.org")});
    EXPECT_EQ(store->secret(ZRTomelyOnlineServiceName, QStringLiteral("ada@example.org")), client->refreshToken().toUtf8());
    EXPECT_TRUE(ZRTomelyOnlineClient::checkLoggedInForService(ZRTomelyOnlineServiceName));
    EXPECT_FALSE(ZRTomelyOnlineClient::checkLoggedInForService(QStringLiteral("com.halvorsek.tomely.elsewhere")));

    // The permissions were read with the new token.
    const auto permissions = service.requestsTo("/account/permissions");
    ASSERT_EQ(permissions.size(), 1);
    EXPECT_EQ(permissions.first().header("Authorization"), "Bearer " + client->accessToken().toUtf8());
    EXPECT_TRUE(client->fileHostingSharedCollections());
    EXPECT_FALSE(client->fileHostingReadingList());

    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(password) || line.contains(fakeClientSecret)) << line.toStdString();
    for (const QString& service : {ZRTomelyOnlineServiceName, ZRTomelyOnlineClientSecretService})
        for (const QString& account : store->accounts(service))
            EXPECT_NE(store->secret(service, account), password.toUtf8());
    EXPECT_TRUE(client->tempEmail().isEmpty());
}

TEST_F(OnlineSignIn, WithoutAClientSecretNothingIsSent)
{
    service.addUser(QStringLiteral("ada@example.org"), QStringLiteral("secret-password"));
    const auto client = ZRTomelyOnlineClient::create(service.baseURL());
    ASSERT_NE(client, nullptr);
    client->setClientID(fakeClientID);
    qunsetenv("TOMELY_ONLINE_CLIENT_SECRET");
    EXPECT_FALSE(client->hasClientCredentials());
    const auto failure = signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("secret-password"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), ZRTomelyOnlineErrorMissingClientCredentials);
    EXPECT_TRUE(failure->localizedRecoverySuggestion().contains(QStringLiteral("TOMELY_ONLINE_CLIENT_SECRET")));

    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(service.issueRefreshToken(QStringLiteral("ada@example.org")));
    const auto renewal = getAndWait(*client, QStringLiteral("/v1/profile"));
    EXPECT_FALSE(renewal->hadOperation);
    EXPECT_EQ(renewal->error.code(), ZRTomelyOnlineErrorMissingClientCredentials);
    EXPECT_TRUE(service.server().requests().isEmpty());

    // The secret from the secret store, then from the environment.
    ASSERT_TRUE(store->setSecret(ZRTomelyOnlineClientSecretService, fakeClientID, fakeClientSecret.toUtf8(), QStringLiteral("client")));
    EXPECT_TRUE(getAndWait(*client, QStringLiteral("/v1/profile"))->succeeded);
    store->removeSecret(ZRTomelyOnlineClientSecretService, fakeClientID);
    qputenv("TOMELY_ONLINE_CLIENT_SECRET", fakeClientSecret.toUtf8());
    EXPECT_FALSE(signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("secret-password")));
    qunsetenv("TOMELY_ONLINE_CLIENT_SECRET");
}

TEST_F(OnlineSignIn, AWrongPasswordOffersTryAgainAndForgottenPasswordAfterOneRequest)
{
    service.addUser(QStringLiteral("ada@example.org"), QStringLiteral("secret-password"));
    const auto client = makeClient();
    // A token still held from before must not turn the refusal into renewals.
    EXPECT_FALSE(signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("secret-password")));
    service.server().clearRequests();
    int asked = 0;
    client->setPasswordPresenter([&](const QString& email, auto reply) {
        ++asked;
        EXPECT_EQ(email, QStringLiteral("ada@example.org"));
        reply(std::nullopt);
    });
    const auto failure = signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("wrong-password"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1);
    EXPECT_EQ(failure->localizedDescription(), QStringLiteral("Couldn't sign in to Tomely Online"));
    EXPECT_EQ(failure->localizedRecoverySuggestion(), QStringLiteral("Check your credentials, and try again."));
    ASSERT_NE(failure->underlyingError(), nullptr);
    EXPECT_EQ(failure->underlyingError()->code(), ZRHTTPErrorBadServerResponse);
    const auto attempter = ZRRecoveryAttempter::ofError(*failure);
    ASSERT_NE(attempter, nullptr);
    EXPECT_EQ(attempter->titles(), (QStringList{QStringLiteral("Try Again"), QStringLiteral("Forgotten Password")}));
    EXPECT_TRUE(attempter->attemptRecoveryWithTitle(QStringLiteral("Forgotten Password")));
    EXPECT_EQ(opened, QList<QUrl>{service.baseURL().resolved(QUrl(QStringLiteral("/password-reset")))});
    EXPECT_EQ(asked, 0) << "the password is asked for only on a retry";

    // An unvalidated address gets the activation error.
    service.addUser(QStringLiteral("new@example.org"), QStringLiteral("new-password"), false);
    const auto unvalidated = signIn(*client, QStringLiteral("new@example.org"), QStringLiteral("new-password"));
    ASSERT_TRUE(unvalidated);
    EXPECT_EQ(unvalidated->code(), ZRTomelyOnlineErrorEmailNotValidated);
    EXPECT_EQ(ZRRecoveryAttempter::ofError(*unvalidated)->titles(), (QStringList{QStringLiteral("OK"), QStringLiteral("Resend Activation Email")}));
}

TEST_F(OnlineSignIn, SignInWithOnlyAnAddressSendsNoPasswordField)
{
    const auto client = makeClient();
    EXPECT_TRUE(signIn(*client, QStringLiteral("ada@example.org"), std::nullopt));
    ASSERT_EQ(service.requestsTo("/oauth/token").size(), 1);
    EXPECT_FALSE(OnlineFakeService::formOf(service.requestsTo("/oauth/token").first()).contains(QStringLiteral("password")));
    service.server().clearRequests();
    const auto nothing = signIn(*client, QString(), std::nullopt);
    ASSERT_TRUE(!nothing) << "no credentials: the failure callback gets no error";
    EXPECT_TRUE(service.server().requests().isEmpty());
}

TEST_F(OnlineRequests, AnAuthenticatedRequestRenewsFirstWhenNoAccessTokenIsHeld)
{
    const auto client = makeClient();
    const auto unauthenticated = getAndWait(*client, QStringLiteral("/v1/profile"));
    EXPECT_FALSE(unauthenticated->hadOperation);
    EXPECT_EQ(unauthenticated->error.domain(), ZRTomelyOnlineErrorDomain);
    EXPECT_EQ(unauthenticated->error.code(), 401);
    EXPECT_TRUE(service.server().requests().isEmpty()) << "no refresh token: nothing is sent";

    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(service.issueRefreshToken(QStringLiteral("ada@example.org")));
    const auto renewed = getAndWait(*client, QStringLiteral("/v1/profile"));
    ASSERT_TRUE(renewed->succeeded) << renewed->error.debugDescription().toStdString();
    EXPECT_EQ(renewed->json.object().value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.org"));
    const auto requests = service.server().requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.first().path(), QByteArray("/oauth/token"));
    const auto form = OnlineFakeService::formOf(requests.first());
    EXPECT_EQ(form.value(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.value(QStringLiteral("username")), QStringLiteral("ada@example.org"));
    EXPECT_EQ(service.requestsTo("/v1/profile").size(), 1);
}

TEST_F(OnlineRequests, ARefusedRequestIsRenewedAndResentOnceOnly)
{
    service.addUser(QStringLiteral("ada@example.org"), QStringLiteral("secret-password"));
    const auto client = makeClient();
    ASSERT_FALSE(signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("secret-password")));

    // A revoked token: renewed once, the resent request succeeds.
    service.revokeAccessTokens();
    service.server().clearRequests();
    EXPECT_TRUE(getAndWait(*client, QStringLiteral("/v1/profile"))->succeeded);
    EXPECT_EQ(service.requestsTo("/v1/profile").size(), 2);
    EXPECT_EQ(OnlineFakeService::formOf(service.requestsTo("/oauth/token").first()).value(QStringLiteral("grant_type")),
        QStringLiteral("refresh_token"));

    // The service keeps refusing: one renewal, one resend, then the caller
    // gets the re-authentication error.
    service.script("/v1/always-refused", {oauthError(QStringLiteral("invalid_token"), 401)});
    service.server().clearRequests();
    const auto refused = getAndWait(*client, QStringLiteral("/v1/always-refused"));
    EXPECT_FALSE(refused->succeeded);
    EXPECT_TRUE(refused->hadOperation);
    EXPECT_EQ(refused->error.domain(), ZRTomelyOnlineErrorDomain);
    EXPECT_EQ(refused->error.code(), 401);
    EXPECT_EQ(refused->error.localizedDescription(), QStringLiteral("Tomely Online Authentication Failure."));
    EXPECT_EQ(service.requestsTo("/v1/always-refused").size(), 2);
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1);

    // Scripted: a 401 then a 200.
    service.script("/v1/once-refused", {oauthError(QStringLiteral("invalid_token"), 401), jsonAnswer(200, {{QStringLiteral("ok"), true}})});
    service.server().clearRequests();
    const auto second = getAndWait(*client, QStringLiteral("/v1/once-refused"));
    EXPECT_TRUE(second->succeeded);
    EXPECT_TRUE(second->json.object().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1);
}

TEST_F(OnlineRequests, AReusedRefreshTokenEndsAsTheReauthenticationError)
{
    const auto client = makeClient();
    const QString token = service.issueRefreshToken(QStringLiteral("ada@example.org"));
    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(token);
    EXPECT_TRUE(getAndWait(*client, QStringLiteral("/v1/profile"))->succeeded);
    client->dropAccessToken();
    client->setRefreshToken(token);
    service.server().clearRequests();
    const auto refused = getAndWait(*client, QStringLiteral("/v1/profile"));
    EXPECT_FALSE(refused->hadOperation);
    EXPECT_EQ(refused->error.code(), 401);
    EXPECT_EQ(ZRRecoveryAttempter::ofError(refused->error)->titles(), (QStringList{QStringLiteral("Sign In"), QStringLiteral("Cancel")}));
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1) << "a refused renewal is not renewed again";
    EXPECT_TRUE(service.requestsTo("/v1/profile").isEmpty());
}

TEST_F(OnlineTokens, RefreshTokensAreKeptUnderTheServiceTheyWereListedUnder)
{
    const auto client = makeClient();
    const QString custom = QStringLiteral("com.halvorsek.tomely.online-staging");
    const QString other = QStringLiteral("com.halvorsek.tomely.unrelated");
    client->setKeychainServiceName(custom);
    store->setSecret(custom, QStringLiteral("old@example.org"), "stale", QStringLiteral("t"));
    store->setSecret(other, QStringLiteral("old@example.org"), "kept", QStringLiteral("t"));
    store->setSecret(ZRTomelyOnlineServiceName, QStringLiteral("old@example.org"), "default", QStringLiteral("t"));

    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(QStringLiteral("fresh"));
    EXPECT_EQ(store->accounts(custom), QStringList{QStringLiteral("ada@example.org")});
    EXPECT_EQ(store->secret(custom, QStringLiteral("ada@example.org")), QByteArray("fresh"));
    EXPECT_EQ(store->secret(other, QStringLiteral("old@example.org")), QByteArray("kept"));
    EXPECT_EQ(store->secret(ZRTomelyOnlineServiceName, QStringLiteral("old@example.org")), QByteArray("default"));

    client->setRefreshToken({});
    EXPECT_TRUE(store->accounts(custom).isEmpty());
    EXPECT_TRUE(client->refreshToken().isEmpty());

    // No address: every item of the service goes, nothing is stored, the token is cached.
    store->removeSecret(ZRTomelyOnlineServiceName, QStringLiteral("old@example.org"));
    const auto anonymous = makeClient();
    anonymous->setKeychainServiceName(custom);
    store->setSecret(custom, QStringLiteral("y@example.org"), "y", QStringLiteral("t"));
    anonymous->setRefreshToken(QStringLiteral("cached"));
    EXPECT_TRUE(store->accounts(custom).isEmpty());
    EXPECT_EQ(anonymous->refreshToken(), QStringLiteral("cached"));
}

TEST_F(OnlineAccounts, AccountCreationChecksItsInputAndNamesTheAccount)
{
    service.addUser(QStringLiteral("taken@example.org"), QStringLiteral("whatever-1"));
    const auto client = makeClient();
    const auto create = [&](const QString& email, const QString& password, const QString& name) {
        bool done = false;
        ZRError failure;
        client->createAccountWithEmail(email, password, name, [&](const auto&, const QJsonDocument&) { done = true; },
            [&](const ZRError& error) {
                failure = error;
                done = true;
            });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
        return failure;
    };
    EXPECT_EQ(create(QString(), QStringLiteral("password-1"), QStringLiteral("Ada Lovelace")).code(), ZRTomelyOnlineErrorBadInformation);
    EXPECT_EQ(create(QStringLiteral("ada@example.org"), QString(), QStringLiteral("Ada Lovelace")).code(), ZRTomelyOnlineErrorBadInformation);
    EXPECT_TRUE(service.server().requests().isEmpty());

    const ZRError taken = create(QStringLiteral("taken@example.org"), QStringLiteral("password-1"), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(taken.code(), ZRTomelyOnlineErrorAlreadyRegistered);
    EXPECT_EQ(taken.localizedDescription(), QStringLiteral("Could not create a Tomely Account because an account already exists for taken@example.org."));
    ASSERT_NE(taken.underlyingError(), nullptr);
    EXPECT_EQ(taken.underlyingError()->code(), ZRHTTPErrorBadServerResponse);

    service.script("/v1/users", {RecordedAnswer::text(500, "text/plain", "down")});
    EXPECT_EQ(create(QStringLiteral("ada@example.org"), QStringLiteral("password-1"), QStringLiteral("Ada Lovelace")).code(),
        ZRHTTPErrorBadServerResponse) << "a 500 gives the request's own error";
    service.script("/v1/users", {});

    const struct {
        const char* name;
        const char* first;
        const char* last;
    } names[] = {
        {"Ada Lovelace", "Ada", "Lovelace"},
        {"Augusta Ada King", "Augusta Ada", "King"},
    };
    for (const auto& c : names) {
        service.server().clearRequests();
        EXPECT_TRUE(create(QStringLiteral("ada@example.org"), QStringLiteral("password-1"), QString::fromUtf8(c.name)).isNull());
        ASSERT_EQ(service.requestsTo("/v1/users").size(), 1);
        const QJsonObject user = QJsonDocument::fromJson(service.requestsTo("/v1/users").first().body).object().value(QStringLiteral("user")).toObject();
        EXPECT_EQ(user.value(QStringLiteral("firstname")).toString(), QString::fromUtf8(c.first)) << c.name;
        EXPECT_EQ(user.value(QStringLiteral("lastname")).toString(), QString::fromUtf8(c.last)) << c.name;
        EXPECT_EQ(user.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.org"));
    }
    EXPECT_EQ(client->tempEmail(), QStringLiteral("ada@example.org"));

    // The account already signed in here fails before any request.
    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(QStringLiteral("held"));
    service.server().clearRequests();
    const ZRError same = create(QStringLiteral("ada@example.org"), QStringLiteral("password-1"), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(same.code(), ZRTomelyOnlineErrorAlreadyRegistered);
    EXPECT_EQ(same.underlyingError(), nullptr);
    EXPECT_TRUE(service.server().requests().isEmpty());
}

TEST_F(OnlineAccounts, TheActivationSignInAsksForThePasswordAgain)
{
    const auto client = makeClient();
    {
        LogCapture log;
        EXPECT_TRUE(client->handlePath(QStringLiteral("/v1/users/valid")));
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return log.count(QStringLiteral("Failed to log in newly activated user")) == 1; }));
        EXPECT_TRUE(service.server().requests().isEmpty());
    }
    service.addUser(QStringLiteral("new@example.org"), QStringLiteral("new-password"));
    bool created = false;
    client->createAccountWithEmail(QStringLiteral("new@example.org"), QStringLiteral("new-password"), QStringLiteral("New User"),
        [&](const auto&, const QJsonDocument&) { created = true; }, [&](const ZRError&) { created = true; });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return created; }));
    QStringList asked;
    client->setPasswordPresenter([&](const QString& email, auto reply) {
        asked.append(email);
        reply(QStringLiteral("new-password"));
    });
    LogCapture log;
    EXPECT_TRUE(client->handlePath(QStringLiteral("/v1/users/valid")));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return log.count(QStringLiteral("Logged in user new@example.org")) == 1; }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("new@example.org")});
    EXPECT_TRUE(client->tempEmail().isEmpty());
    EXPECT_EQ(client->email(), QStringLiteral("new@example.org"));
}

TEST_F(OnlineRequests, TheTeapotReportsEveryStatus)
{
    const auto client = makeClient();
    const auto probe = [&](ZRTomelyOnlineClient& target) {
        std::optional<int> status;
        ZRError failure;
        bool done = false;
        target.teapot([&](int code) {
            status = code;
            done = true;
        },
            [&](const ZRError& error) {
                failure = error;
                done = true;
            });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
        return status;
    };
    EXPECT_EQ(probe(*client), 418);
    service.script("/v1/teapot", {RecordedAnswer::text(200, "text/html", "<p>fine</p>")});
    EXPECT_EQ(probe(*client), 200) << "an answer that is no JSON still reports its status";
    service.script("/v1/teapot", {RecordedAnswer::text(503, "application/json", "{}")});
    EXPECT_EQ(probe(*client), 503);
    service.script("/v1/teapot", {[] {
        RecordedAnswer dropped;
        dropped.dropConnection = true;
        return dropped;
    }()});
    EXPECT_EQ(probe(*client), std::nullopt);
}

TEST_F(OnlineRequests, TheQorvaKeyMovesFromTheLibraryToTheSecretStore)
{
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    ZRError error;
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    service.addUser(QStringLiteral("ada@example.org"), QStringLiteral("secret-password"));
    const auto client = makeClient();
    ASSERT_FALSE(signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("secret-password")));
    EXPECT_TRUE(service.requestsTo("/v1/users/qorva").isEmpty()) << "no qorva identity: nothing sent";

    ASSERT_TRUE(library->setMetadataValue(QStringLiteral("qorva-42"), QStringLiteral("qorva_userid")));
    ASSERT_TRUE(library->setMetadataValue(QStringLiteral("key-in-the-clear"), QStringLiteral("qorva_api_key")));
    client->postQorvaIDInBackground();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return service.requestsTo("/v1/users/qorva").size() == 1; }));
    const QJsonObject user = QJsonDocument::fromJson(service.requestsTo("/v1/users/qorva").first().body).object().value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("qorva_id")).toString(), QStringLiteral("qorva-42"));
    EXPECT_EQ(user.value(QStringLiteral("qorva_api_key")).toString(), QStringLiteral("key-in-the-clear"));
    EXPECT_TRUE(library->metadataValueForKey(QStringLiteral("qorva_api_key")).isEmpty()) << "no longer in the library file";
    EXPECT_EQ(store->secret(ZRTomelyOnlineQorvaKeyService, QStringLiteral("qorva-42")), QByteArray("key-in-the-clear"));

    // From the secret store from now on.
    service.server().clearRequests();
    client->postQorvaIDInBackground();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return service.requestsTo("/v1/users/qorva").size() == 1; }));

    EXPECT_FALSE(ZRTomelyOnlineClient::currentLibraryHasPreviouslyUsedTomelyOnline());
    ZRTomelyOnlineClient::setCurrentLibraryHasPreviouslyUsedTomelyOnline(true);
    EXPECT_TRUE(library->metadataBoolValueForKey(QStringLiteral("tomely_online_signed_up")));
    EXPECT_TRUE(ZRTomelyOnlineClient::currentLibraryHasPreviouslyUsedTomelyOnline());
    library->closeDatabase();
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
}

} // namespace
} // namespace zr::test::online
