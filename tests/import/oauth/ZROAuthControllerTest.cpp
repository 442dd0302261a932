/*
 * Exercises an OAuth 1 sign-in at three levels: the parsing helpers, the sheet that watches
 * navigations for the callback, and the controller that fetches a request token, opens a page and
 * trades the verifier for an access token. A ScriptedBrowser takes the web view's place, so a test
 * plays the user by calling navigate, while a loopback HTTP server plays the provider and records
 * its requests. Results arrive asynchronously, so tests run the main loop until a recorded effect
 * shows up. The controller tests replace static hooks and the default secret store, which the
 * fixture sets before each test and clears afterwards.
 */
#include "ZRFoundation/import/oauth/ZROAuthController.h"
#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "platform/http/ZROAuth1Client.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::runMainLoopUntil;
using zr::test::oauth::authorisationRedirect;
using zr::test::oauth::authorizationParameters;
using zr::test::oauth::ScriptedBrowser;
using namespace std::chrono_literals;

namespace {

// Limit given to the waits on the main loop; where the result is asserted, a sign-in that hangs
// becomes a failed test.
constexpr auto patience = 20s;

TEST(OAuthParameters, AddressesAndQueriesSplitAtAmpersandsCommasAndQuestionMarksWithoutDecoding)
{
    const struct {
        const char* text;
        ZROAuthParameters expected;
    } cases[] = {
        {"https://h/cb?oauth_token=a&oauth_verifier=b=c", {{"oauth_token", "a"}, {"oauth_verifier", "b=c"}}},
        {"a=1,b=2?c=3&a=4", {{"a", "4"}, {"b", "2"}, {"c", "3"}}},
        {"x=%20y&plain&=empty", {{"x", "%20y"}, {"", "empty"}}},
        {"https://h/path", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr::oauth::URLParameterDictionary(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(OAuthParameters, CallbackPrefixesIgnoreALeadingWwwOfTheHost)
{
    // The prefix has to stand at the start of the address: the fourth row contains it further on
    // and must not match. What follows the prefix, such as a query, does not matter. An empty
    // prefix matches nothing, although by plain string comparison every address would begin with
    // it.
    const struct {
        const char* address;
        const char* prefix;
        bool matches;
    } cases[] = {
        {"https://www.example.org/mac?oauth_token=a", "https://example.org/mac", true},
        {"https://example.org/mac?x", "https://example.org/mac", true},
        {"https://example.org/other", "https://example.org/mac", false},
        {"https://evil.example/https://example.org/mac", "https://example.org/mac", false},
        {"https://example.org/mac", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr::oauth::hasCallbackPrefix(QString::fromLatin1(c.address), QString::fromLatin1(c.prefix)), c.matches)
            << c.address;
}

TEST(OAuthParameters, MethodCodesNameTheirMethod)
{
    EXPECT_EQ(ZROAuthController::httpMethodToString(0), QStringLiteral("POST"));
    EXPECT_EQ(ZROAuthController::httpMethodToString(1), QStringLiteral("GET"));
    // Codes on either side of the known range give a null string, not merely an empty one.
    EXPECT_TRUE(ZROAuthController::httpMethodToString(2).isNull());
    EXPECT_TRUE(ZROAuthController::httpMethodToString(-1).isNull());
}

// What a page's delegate heard.
class SheetListener : public ZROAuthSheetDelegate {
public:
    void OAuthSheetDidAuthenticate(ZROAuthSheet&, const ZROAuthParameters& parameters) override
    {
        authenticated.append(parameters);
    }
    void OAuthSheetFailedToAuthenticate(ZROAuthSheet&, const ZRError& error) override { failures.append(error); }

    // Both lists grow with each call, so a delegate told twice shows up as a size of two.
    QList<ZROAuthParameters> authenticated;
    QList<ZRError> failures;
};

class OAuthSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser = std::make_shared<ScriptedBrowser>();
        sheet = std::make_shared<ZROAuthSheet>(browser);
        sheet->setDelegate(listener);
        sheet->setCallbackURLPrefix(QStringLiteral("https://example.org/mac"));
        // The handler appends each end code, so a sheet that ended twice would leave two entries.
        sheet->beginSheet(nullptr, [this](int code) { endCodes.append(code); });
    }
    // False when the sheet has not ended within the limit, so callers must check the result before
    // reading endCodes.
    bool ended() { return runMainLoopUntil([this] { return !endCodes.isEmpty(); }, patience); }

    std::shared_ptr<ScriptedBrowser> browser;
    std::shared_ptr<SheetListener> listener = std::make_shared<SheetListener>();
    std::shared_ptr<ZROAuthSheet> sheet;
    QList<int> endCodes;
};

TEST_F(OAuthSheetTest, TheCallbackHandsOnItsParametersAndThePageClosesAfterTheDelay)
{
    EXPECT_TRUE(browser->shown);
    EXPECT_EQ(browser->navigate(QUrl("https://example.org/oauth/authorize?oauth_token=a"),
                  QUrl("https://example.org/login")),
        ZROAuthNavigationPolicy::Use);
    EXPECT_TRUE(listener->authenticated.isEmpty());

    const QUrl callback("https://www.example.org/mac?oauth_token=a&oauth_verifier=v");
    EXPECT_EQ(browser->navigate(callback, callback), ZROAuthNavigationPolicy::Ignore);
    ASSERT_EQ(listener->authenticated.size(), 1);
    EXPECT_EQ(listener->authenticated[0],
        (ZROAuthParameters{{"oauth_token", "a"}, {"oauth_verifier", "v"}}));
    // The page stays a moment so the user sees the sign-in went through.
    EXPECT_TRUE(sheet->isShown());
    EXPECT_FALSE(browser->closed);

    // The end comes only after a delay, unlike the delegate call, which had already happened when
    // navigate returned.
    ASSERT_TRUE(ended());
    EXPECT_EQ(endCodes, QList<int>{1});
    EXPECT_TRUE(browser->closed);
    // A repeated callback after the end is swallowed: the delegate still has one entry, so one
    // verifier is not handed on twice.
    EXPECT_EQ(browser->navigate(callback, callback), ZROAuthNavigationPolicy::Ignore);
    EXPECT_EQ(listener->authenticated.size(), 1);
}

TEST_F(OAuthSheetTest, ALoadedCallbackOverlaysTheParametersOfTheNavigationThatLedToIt)
{
    // With this set the callback page is really loaded, so the policy below is Use where the other
    // tests get Ignore.
    sheet->setShouldLoadCallbackURL(true);
    EXPECT_EQ(browser->navigate(QUrl("https://example.org/mac?oauth_token=a&oauth_verifier=v&x=1"),
                  QUrl("https://www.example.org/mac?x=2&extra=e")),
        ZROAuthNavigationPolicy::Use);
    ASSERT_EQ(listener->authenticated.size(), 1);
    // The parameters of both addresses are merged and the second wins: x=1 becomes x=2, extra
    // comes from the second address alone, and the token and verifier survive from the first.
    EXPECT_EQ(listener->authenticated[0],
        (ZROAuthParameters{{"oauth_token", "a"}, {"oauth_verifier", "v"}, {"x", "2"}, {"extra", "e"}}));
    EXPECT_TRUE(ended());
}

TEST_F(OAuthSheetTest, ACallbackWithoutVerifierIsADenialAndLaterNavigationsAreIgnored)
{
    // A token without a verifier is how a refused sign-in comes back to the callback address.
    const QUrl denied("https://example.org/mac?oauth_token=a");
    EXPECT_EQ(browser->navigate(denied, denied), ZROAuthNavigationPolicy::Ignore);
    ASSERT_EQ(listener->failures.size(), 1);
    EXPECT_EQ(listener->failures[0].domain(), QStringLiteral("ZR_OAuth_AuthenticationErrorDomain"));
    EXPECT_EQ(listener->failures[0].code(), 1);
    // The error is identified by domain and code alone and carries no text to show.
    EXPECT_TRUE(listener->failures[0].localizedDescription().isEmpty());
    // Nothing is awaited here: a denial starts dismissing the sheet and delivers the end code
    // within navigate, without the delay that follows a granted sign-in.
    EXPECT_TRUE(sheet->isBeingDismissed());
    // A denial ends with code 1, the same as success, so the code alone does not tell them apart;
    // the delegate call does.
    EXPECT_EQ(endCodes, QList<int>{1});
    EXPECT_EQ(browser->stops, 1);

    // A complete callback that arrives after the denial must not turn it into a success or add a
    // second failure.
    const QUrl granted("https://example.org/mac?oauth_token=a&oauth_verifier=v");
    EXPECT_EQ(browser->navigate(granted, granted), ZROAuthNavigationPolicy::Ignore);
    EXPECT_TRUE(listener->authenticated.isEmpty());
    EXPECT_EQ(listener->failures.size(), 1);
}

TEST_F(OAuthSheetTest, TheCancelKeyEndsThePageAndTellsNobody)
{
    // Cancelling is neither a success nor a failure: only the end handler hears of it, through
    // code 0.
    browser->pressCancel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(endCodes, QList<int>{0});
    EXPECT_TRUE(browser->closed);
    EXPECT_TRUE(listener->authenticated.isEmpty());
    EXPECT_TRUE(listener->failures.isEmpty());
}

// What the controller's delegate heard.
class ControllerListener : public ZROauthControllerDelegate {
public:
    // Reports the request token, not the access token, so it arrives before the user has granted
    // anything. Tests that need the access token poll the controller for it instead.
    void OAuthControllerDidCompleteRequestForToken(
        ZROAuthController&, const std::optional<ZROAuth1Token>& token, const ZRError& error) override
    {
        completions.append({token, error});
    }
    QList<std::pair<std::optional<ZROAuth1Token>, ZRError>> completions;
};

// Gives each test a provider server, an in-memory secret store and a controller wired to both. The
// server's standard answers let a sign-in succeed; tests override single paths to make a step
// fail.
class OAuthControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the controller is made, because a new controller already reports an access
        // token found in the store.
        ZRSecretStore::setDefaultStore(secrets);
        ZROAuthController::setBrowserFactory([this] {
            // Each call adds a browser, so the size of the list counts the pages opened and the
            // last entry belongs to the latest sign-in.
            browsers.append(std::make_shared<ScriptedBrowser>());
            return browsers.last();
        });
        ZROAuthController::setErrorAlertPresenter([this](const ZRError& error) { alerts.append(error); });
        // The request token's secret is a distinctive string, so tests can search addresses and
        // log lines for it.
        server.setAnswer("/oauth/request",
            RecordedAnswer::text(200, "application/x-www-form-urlencoded",
                "oauth_token=rt&oauth_token_secret=rq-secret-77&oauth_callback_confirmed=true"));
        server.setAnswer("/oauth/access",
            RecordedAnswer::text(200, "application/x-www-form-urlencoded", "oauth_token=at&oauth_token_secret=as"));
        controller = makeController();
    }
    void TearDown() override
    {
        // The factory and the alert presenter capture this, and the waiting-dialog presenter
        // captures locals of its test. They are static and would outlive what they refer to if
        // they were not cleared here.
        ZROAuthController::setBrowserFactory({});
        ZROAuthController::setErrorAlertPresenter({});
        zr::browser::setOpener({});
        ZRLoopbackOAuthBrowser::setWaitingDialogPresenter({});
        ZRSecretStore::setDefaultStore(nullptr);
    }

    // The default callback needs no listener behind it: tests that use it hand the address to the
    // scripted browser themselves. Call this again after changing the store to get a controller
    // that sees the change.
    std::shared_ptr<ZROAuthController> makeController(const QUrl& callback = QUrl("http://127.0.0.1:9/cb"))
    {
        const QString provider = this->provider;
        auto made = std::make_shared<ZROAuthController>(QStringLiteral("ck"), QStringLiteral("consumer-secret-99"),
            server.url(QStringLiteral("/oauth/request")).toString(),
            server.url(QStringLiteral("/oauth/authorize")).toString(),
            server.url(QStringLiteral("/oauth/access")).toString(), callback, callback.toString(), provider,
            ZROAuthController::HTTPMethodGET);
        made->setDelegate(listener);
        return made;
    }
    // Reads the store by application name and provider without asking the controller, so it shows
    // what was really saved or deleted.
    std::optional<ZROAuth1Token> storedToken() const
    {
        return ZROAuth1Client::tokenFromSecretStore(ZROAuthController::keychainApplicationName(), provider);
    }
    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        return zr::test::oauth::requestsTo(server, path);
    }

    // Tests beside each other may share one secret service.
    QString provider = QStringLiteral("example.org-") + QUuid::createUuid().toString(QUuid::Id128);
    LoopbackHTTPServer server;
    std::shared_ptr<ZRMemorySecretStore> secrets = std::make_shared<ZRMemorySecretStore>();
    std::shared_ptr<ControllerListener> listener = std::make_shared<ControllerListener>();
    QList<std::shared_ptr<ScriptedBrowser>> browsers;
    QList<ZRError> alerts;
    // Declared last and so destroyed first, while the server, store and listener are still there.
    std::shared_ptr<ZROAuthController> controller;
};

TEST_F(OAuthControllerTest, ASignInKeepsTheAccessTokenUnderOneNameThatResetDeletes)
{
    controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
    EXPECT_TRUE(controller->userIsAuthenticating());
    // One sign-in at a time.
    controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !listener->completions.isEmpty(); }, patience));
    // One page and one request, although the sign-in was started twice: the second call did
    // nothing while the first was under way.
    ASSERT_EQ(browsers.size(), 1);
    ASSERT_EQ(requestsTo("/oauth/request").size(), 1);

    const RecordedRequest asked = requestsTo("/oauth/request").first();
    EXPECT_EQ(asked.method, QByteArray("GET"));
    const auto askedParameters = authorizationParameters(asked);
    EXPECT_EQ(askedParameters.value("oauth_consumer_key"), QStringLiteral("ck"));
    EXPECT_EQ(askedParameters.value("oauth_callback"), QStringLiteral("http://127.0.0.1:9/cb"));
    // No token exists yet at this step, so the request is made in the consumer's name only.
    EXPECT_FALSE(askedParameters.contains("oauth_token"));
    EXPECT_EQ(listener->completions[0].first->key, QStringLiteral("rt"));

    // The page gets the request token's key and the callback, never its secret.
    ASSERT_EQ(browsers[0]->loaded.size(), 1);
    const QUrl authorize = browsers[0]->loaded[0];
    EXPECT_EQ(authorize.path(), QStringLiteral("/oauth/authorize"));
    const QUrlQuery query(authorize);
    // Decoded fully before comparing, since the callback's colon and slashes may be
    // percent-encoded in the query. The list comparison also fixes the order and rules out further
    // items.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded),
        (QList<QPair<QString, QString>>{{"oauth_token", "rt"}, {"oauth_callback", "http://127.0.0.1:9/cb"}}));
    EXPECT_FALSE(authorize.toString().contains(QStringLiteral("rq-secret-77")));

    const QUrl callback("http://127.0.0.1:9/cb?oauth_token=rt&oauth_verifier=ver");
    browsers[0]->navigate(callback, callback);
    // The exchange is a separate HTTP request that starts after the callback, so the token is not
    // there yet when navigate returns.
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->accessToken().has_value(); }, patience));
    const RecordedRequest exchange = requestsTo("/oauth/access").first();
    // The exchange must carry the request token together with the verifier from the callback; the
    // token it brings back, "at", then takes over.
    EXPECT_EQ(authorizationParameters(exchange).value("oauth_token"), QStringLiteral("rt"));
    EXPECT_EQ(authorizationParameters(exchange).value("oauth_verifier"), QStringLiteral("ver"));
    EXPECT_EQ(controller->accessToken()->key, QStringLiteral("at"));
    ASSERT_TRUE(storedToken().has_value());
    EXPECT_EQ(storedToken()->secret, QStringLiteral("as"));

    // Loaded back under the name it was stored under, and gone after a reset.
    EXPECT_EQ(makeController()->accessToken()->key, QStringLiteral("at"));
    // The reset has to reach the store as well as the controller. A second controller made
    // afterwards would otherwise load the old token again.
    controller->reset();
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(controller->accessToken().has_value());
    EXPECT_FALSE(makeController()->accessToken().has_value());
    // Lets the sign-in come to its end before the fixture is taken apart.
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller->userIsAuthenticating(); }, patience));
}

TEST_F(OAuthControllerTest, AFailedRequestTokenFetchTellsTheDelegateAndLetsTheNextSignInStart)
{
    // The first answer holds a usable token under status 500, so the status has to be checked
    // before the body is believed. The second succeeds but has no token, and the third never
    // answers.
    const struct {
        const char* what;
        RecordedAnswer answer;
    } cases[] = {
        {"server error", RecordedAnswer::text(500, "text/plain", "oauth_token=x&oauth_token_secret=y")},
        {"answer without token", RecordedAnswer::text(200, "text/plain", "nothing=here")},
        {"dropped connection", [] {
             RecordedAnswer dropped;
             dropped.dropConnection = true;
             return dropped;
         }()},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setAnswer("/oauth/request", c.answer);
        // Without this the wait below would end at once on the failure of the previous round.
        listener->completions.clear();
        controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
        ++attempt;
        ASSERT_TRUE(runMainLoopUntil([&] { return !listener->completions.isEmpty(); }, patience));
        // A failure is a completion without a token and with an error that is set.
        EXPECT_FALSE(listener->completions[0].first.has_value());
        EXPECT_FALSE(listener->completions[0].second.isNull());
        // The flag must be down by the time the delegate has been told, or the next round could
        // not start.
        EXPECT_FALSE(controller->userIsAuthenticating());
        EXPECT_TRUE(browsers.last()->closed);
        // The page was opened before the token arrived, but with no token there is no
        // authorisation address to load.
        EXPECT_TRUE(browsers.last()->loaded.isEmpty());
        // A lower bound, since a request may be sent more than once in an attempt; each attempt
        // must add at least one.
        EXPECT_GE(requestsTo("/oauth/request").size(), attempt);
    }
    // Each round opened a page of its own, which shows that no failure blocked the next sign-in.
    EXPECT_EQ(browsers.size(), 3);
}

TEST_F(OAuthControllerTest, AFailedExchangeIsLoggedWithoutSecretsAndForgetsTheTokens)
{
    // Plants the token of an earlier sign-in, in the same form encoding the provider answers with.
    secrets->setSecret(ZROAuthController::keychainApplicationName(), provider,
        "oauth_token=old&oauth_token_secret=oldsecret", QStringLiteral("old"));
    // The fixture's controller was made while the store was still empty, so a new one is needed to
    // pick up the planted token.
    controller = makeController();
    ASSERT_TRUE(controller->accessToken().has_value());
    RecordedAnswer dropped;
    dropped.dropConnection = true;
    // Only the exchange fails; the request token is still fetched normally, so the sign-in gets as
    // far as the verifier.
    server.setAnswer("/oauth/access", dropped);
    // Starts before the sign-in so that lines from its steps are captured too.
    zr::test::LogCapture log;

    controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !listener->completions.isEmpty(); }, patience));
    const QUrl callback("http://127.0.0.1:9/cb?oauth_token=rt&oauth_verifier=vf-secret-88");
    browsers[0]->navigate(callback, callback);
    // The old access token was present above, so its disappearance marks the end of the failed
    // exchange. Even a token from an earlier sign-in is given up, in the store too.
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller->accessToken().has_value(); }, patience));
    EXPECT_FALSE(controller->requestToken().has_value());
    EXPECT_FALSE(storedToken().has_value());
    const QString lines = log.lines().join(u'\n');
    // Proves that the failure was logged and captured; without it the search for secrets would
    // also pass on an empty log.
    EXPECT_TRUE(lines.contains(QStringLiteral("Access token ticket"))) << lines.toStdString();
    // In order: the request token's secret, the verifier, the earlier access token's secret and
    // the consumer secret.
    for (const char* secret : {"rq-secret-77", "vf-secret-88", "oldsecret", "consumer-secret-99"})
        EXPECT_FALSE(lines.contains(QString::fromLatin1(secret))) << secret;
}

TEST_F(OAuthControllerTest, TheLoopbackBrowserCatchesTheRedirectOfTheUsersBrowser)
{
    // Without a factory the controller falls back to the loopback browser, which this test is
    // about.
    ZROAuthController::setBrowserFactory({});
    zr::test::oauth::followAuthorisationPagesInBackground();
    int dialogs = 0;
    int hidden = 0;
    // The presenter returns the function that takes the dialog down again, so showing and hiding
    // are counted separately.
    ZRLoopbackOAuthBrowser::setWaitingDialogPresenter([&](QObject*, std::function<void()>) {
        ++dialogs;
        return std::function<void()>([&] { ++hidden; });
    });
    // The first round grants access; the null verifier of the second stands for a user who
    // refuses.
    for (const QString& verifier : {QStringLiteral("v123"), QString()}) {
        SCOPED_TRACE(verifier.toStdString());
        // The counts below concern one round only.
        server.clearRequests();
        server.setHandler([&](const RecordedRequest& request) {
            if (request.path() == "/oauth/authorize")
                return authorisationRedirect(request, verifier);
            if (request.path() == "/oauth/request")
                return RecordedAnswer::text(200, "text/plain", "oauth_token=rt&oauth_token_secret=rs");
            return RecordedAnswer::text(200, "text/plain", "oauth_token=at&oauth_token_secret=as");
        });
        // The address has no port. The checks below expect the controller to report one, and to
        // have told the provider that same address, because the redirect has to find the listener.
        controller = makeController(QUrl("http://127.0.0.1/tomely-callback"));
        controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return !controller->userIsAuthenticating(); }, patience));

        const QUrl caught = controller->callbackURL();
        EXPECT_EQ(caught.host(), QStringLiteral("127.0.0.1"));
        EXPECT_NE(caught.port(), -1);
        EXPECT_EQ(caught.path(), QStringLiteral("/tomely-callback"));
        const auto asked = requestsTo("/oauth/request");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(authorizationParameters(asked[0]).value("oauth_callback"), caught.toString());
        if (verifier.isEmpty()) {
            // Exactly one alert also shows that the granted round before it raised none.
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].code(), 1);
            // Without a verifier the exchange must not be attempted.
            EXPECT_TRUE(requestsTo("/oauth/access").isEmpty());
        } else {
            // The end of the authentication and the saving of the token are separate events, so
            // the token is awaited on its own.
            ASSERT_TRUE(runMainLoopUntil([&] { return storedToken().has_value(); }, patience));
            EXPECT_EQ(authorizationParameters(requestsTo("/oauth/access").first()).value("oauth_verifier"), verifier);
            // Removes the saved token so that the denied round starts without one.
            controller->reset();
        }
    }
    EXPECT_EQ(dialogs, 2);
    // Each dialog shown was taken down, after the denial as well as after the grant.
    EXPECT_EQ(hidden, 2);
}

// secret-tool's answer for the item; empty when there is none.
QByteArray secretToolLookup(const QString& service, const QString& account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), account});
    // The marker is deliberately not empty: the test takes empty output as proof that the item was
    // deleted, which a tool that never ran must not provide.
    if (!tool.waitForStarted(5000) || !tool.waitForFinished(20000))
        return "(secret-tool did not run)";
    return tool.readAllStandardOutput();
}

// Run inside a session bus with an unlocked secret service and
// TOMELY_TEST_SECRET_SERVICE=1, e.g. dbus-run-session -- sh -c 'echo |
// gnome-keyring-daemon --unlock --components=secrets; import_tests ...': the
// token lands in the desktop's secret service, where another client reads it,
// and a reset removes it.
TEST_F(OAuthControllerTest, TheTokenIsKeptInTheDesktopsSecretService)
{
    // Any value that is not empty turns the test on; the content is not looked at.
    if (qEnvironmentVariableIsEmpty("TOMELY_TEST_SECRET_SERVICE"))
        GTEST_SKIP() << "set TOMELY_TEST_SECRET_SERVICE=1 inside a session with a secret service";
    // Takes the fixture's in-memory store away, and the controller is then made anew so that it
    // does not work with the old one.
    ZRSecretStore::setDefaultStore(nullptr);
    controller = makeController();
    controller->authorizeWithAuthenticationSheetModalForWindow(nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !listener->completions.isEmpty(); }, patience));
    ASSERT_EQ(browsers.size(), 1);
    const QUrl callback("http://127.0.0.1:9/cb?oauth_token=rt&oauth_verifier=ver");
    browsers[0]->navigate(callback, callback);
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->accessToken().has_value(); }, patience));

    const QString application = ZROAuthController::keychainApplicationName();
    // Both halves of the token are kept as one form-encoded text. Trimming removes any line end
    // around the tool's output.
    EXPECT_EQ(secretToolLookup(application, provider).trimmed(), QByteArray("oauth_token=at&oauth_token_secret=as"));
    EXPECT_EQ(makeController()->accessToken()->secret, QStringLiteral("as"));
    controller->reset();
    EXPECT_TRUE(secretToolLookup(application, provider).isEmpty());
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller->userIsAuthenticating(); }, patience));
}

} // namespace
