#include "ZRFoundation/import/oauth/ZROAuth2Client.h"

#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// The upper bound on a wait, not a delay: a completion that never comes fails an expectation
// instead of hanging the run.
constexpr auto flowPatience = 60s;

TEST(OAuth2Links, LinkHeadersGiveTheirTargetsByRelation)
{
    // The base carries a path and a query of its own so that resolving shows: "/documents?page=3"
    // keeps the scheme and host but replaces both path and query, and "view=all" must not survive.
    const QUrl base(QStringLiteral("https://api.example.org/documents?view=all"));
    struct Case {
        QByteArray header;
        QMap<QString, QString> expected;
    };
    // A header as received, with the relations expected from it. Relation names are expected in
    // lower case, so "rel=NEXT" is found under "next", and "last prev" yields two entries with one
    // target.
    const QList<Case> cases = {
        {R"(<https://api.example.org/documents?marker=2&limit=50>; rel="next", <https://api.example.org/documents?limit=50>; rel="first")",
            {{"next", "https://api.example.org/documents?marker=2&limit=50"},
                {"first", "https://api.example.org/documents?limit=50"}}},
        // Relative targets, unquoted and several relations in one, any case.
        {R"(</documents?page=3>; rel=NEXT, </documents?page=9>; rel="last prev")",
            {{"next", "https://api.example.org/documents?page=3"}, {"last", "https://api.example.org/documents?page=9"},
                {"prev", "https://api.example.org/documents?page=9"}}},
        // A comma inside a quoted parameter does not end the link; the first
        // link of a relation wins.
        {R"(<https://api.example.org/a>; title="x, y"; rel="next", <https://api.example.org/b>; rel="next")",
            {{"next", "https://api.example.org/a"}}},
        // Without a relation, and a piece whose target never closes.
        {R"(<https://api.example.org/a>; title="no relation", <https://api.example.org/b; rel="next")", {}},
        {"", {}},
    };
    // Whole maps are compared, so a relation too many fails as surely as a missing one. That is
    // what gives the cases with an empty expectation their force. The header is printed on failure
    // to tell the cases apart.
    for (const Case& c : cases) {
        const QMap<QString, QUrl> links = zr::oauth2::linkRelations(c.header, base);
        QMap<QString, QString> texts;
        for (auto it = links.constBegin(); it != links.constEnd(); ++it)
            texts.insert(it.key(), it.value().toString());
        EXPECT_EQ(texts, c.expected) << c.header.toStdString();
    }
}

// A SHA-256 digest has 32 bytes, which base64 turns into 44 characters ending in one "="; without
// the padding 43 remain, the length of the expected text.
TEST(OAuth2Pkce, TheChallengeIsTheUnpaddedBase64URLOfTheVerifiersSHA256)
{
    // Computed independently (Python's hashlib and base64).
    EXPECT_EQ(zr::oauth2::codeChallengeS256("dBjftJeZ4CVP-mJ92K1bQo1pIp8B1-5mxnzmwW7Rxt8"),
        QByteArray("ImbQ6oeAfkdJmkxqrmScmxMvy718Yscfrh0OyGM8O38"));
    // Chosen to hit both characters that differ from plain base64: the bits of fb ff fe split into
    // 62, 63, 63, 62, which would be "+//+" there and is "-__-" here. The length is passed so that
    // the array holds exactly these three bytes.
    EXPECT_EQ(zr::oauth2::base64URL(QByteArray("\xfb\xff\xfe", 3)), QByteArray("-__-"));
}

// Stored tokens and a token endpoint's answer go through the same parser, so both shapes are
// tested here: what serialized() writes, and JSON with a lifetime in seconds.
TEST(OAuth2Tokens, StoredFormKeepsBothTokensAndRefusesAnAnswerWithoutAccessToken)
{
    // The "+" and "/" would show a stored form that escapes or decodes the tokens unevenly. The
    // expiry is left out and so stays an invalid QDateTime, which stands for a lifetime that is
    // not known.
    const ZROAuth2Tokens tokens{QStringLiteral("a+1"), QStringLiteral("r/2")};
    const auto read = ZROAuth2Tokens::fromSerialized(tokens.serialized());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->accessToken, QStringLiteral("a+1"));
    EXPECT_EQ(read->refreshToken, QStringLiteral("r/2"));
    EXPECT_FALSE(read->expiresAt.isValid()) << "no lifetime was told";
    // The expiry is kept as a time, whether stored or told as a lifetime.
    ZROAuth2Tokens timed = tokens;
    // A time in whole seconds, so that the equality below does not depend on fractions surviving
    // storage.
    timed.expiresAt = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
    EXPECT_EQ(ZROAuth2Tokens::fromSerialized(timed.serialized())->expiresAt, timed.expiresAt);
    // The parser reads the clock itself, so the exact expiry can't be known. Reading the clock
    // before and after the parse gives the two limits: the earlier reading plus 3600 s and the
    // later one plus 3600 s.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto answer = ZROAuth2Tokens::fromSerialized(R"({"access_token":"a","expires_in":3600})");
    ASSERT_TRUE(answer && answer->expiresAt.isValid());
    EXPECT_GE(answer->expiresAt, before.addSecs(3600));
    EXPECT_LE(answer->expiresAt, QDateTime::currentDateTimeUtc().addSecs(3600));
    // About 3600 s remain, so a window of 60 s does not reach the expiry while one of 3601 s does.
    EXPECT_FALSE(answer->expiresWithin(std::chrono::seconds(60)));
    EXPECT_TRUE(answer->expiresWithin(std::chrono::seconds(3601)));
    // A negative lifetime is dropped, not the whole answer: the tokens are still returned, with no
    // expiry.
    EXPECT_FALSE(ZROAuth2Tokens::fromSerialized(R"({"access_token":"a","expires_in":-5})")->expiresAt.isValid());
    // An access token that is missing, one that is a number instead of a string, and input that is
    // not JSON all give an empty optional.
    EXPECT_FALSE(ZROAuth2Tokens::fromSerialized(R"({"refresh_token":"r"})"));
    EXPECT_FALSE(ZROAuth2Tokens::fromSerialized(R"({"access_token":7})"));
    EXPECT_FALSE(ZROAuth2Tokens::fromSerialized("not json"));
}

// An authorisation service on 127.0.0.1: the page redirects at once to the
// redirect address with a code and the state (or what the test says), the
// token endpoint checks the client, the code and the PKCE verifier.
class OAuth2Service {
public:
    // The handler holds a pointer to this object, so the service must stay at one address while
    // its server can still be asked.
    OAuth2Service()
    {
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    // Picks the answer by path, then by the Authorization header. A request that meets no branch's
    // conditions falls through to the 404 at the end; for upload, session and file paths that
    // includes one with the wrong token.
    RecordedAnswer answer(const RecordedRequest& request)
    {
        // Held for the whole answer, so a test that takes the same mutex sees the fields as one
        // complete request left them. A test must release it before waiting for another answer, or
        // the handler would block.
        const std::lock_guard lock(mutex);
        const QByteArray path = request.path();
        if (path == "/oauth/authorize") {
            const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
            // Kept for the token request, which brings the verifier: the two arrive in separate
            // requests and can be compared only if the first is remembered.
            challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded).toLatin1();
            authorizeQuery = query;
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            QUrlQuery answerQuery;
            // A denial takes the place of the code, but the state is still sent along, so the
            // client can match the redirect to its sign-in before it reads the error.
            if (!denial.isEmpty())
                answerQuery.addQueryItem(QStringLiteral("error"), denial);
            else
                answerQuery.addQueryItem(QStringLiteral("code"), QStringLiteral("the-code"));
            // An empty forgedState echoes the state the client sent, as a proper service does;
            // other text replaces it.
            answerQuery.addQueryItem(QStringLiteral("state"),
                forgedState.isEmpty() ? query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) : forgedState);
            // This replaces whatever query the redirect address had, leaving just the code or
            // error and the state.
            back.setQuery(answerQuery);
            return RecordedAnswer::redirect(302, back.toString(QUrl::FullyEncoded).toUtf8());
        }
        if (path == "/oauth/token") {
            // Counted before the checks, so refused requests count too and a test can prove that
            // the endpoint was not asked at all.
            ++tokenRequests;
            const QUrlQuery form(QString::fromUtf8(request.body));
            // The client identifies itself by HTTP Basic authorisation; its id and secret in the
            // form body alone would not pass.
            const bool clientOK
                = request.header("Authorization") == zr::http::basicAuthorization(QStringLiteral("client-1"), QStringLiteral("s3cr3t"));
            const QString grant = form.queryItemValue(QStringLiteral("grant_type"));
            // The verifier is hashed as the client should have hashed it and must give the
            // remembered challenge. The redirect address must equal the one from the authorisation
            // request, both compared decoded. If one condition fails, the request ends at the 400
            // "invalid_grant" below.
            if (clientOK && grant == QLatin1String("authorization_code")
                && form.queryItemValue(QStringLiteral("code")) == QLatin1String("the-code")
                && zr::oauth2::codeChallengeS256(form.queryItemValue(QStringLiteral("code_verifier")).toLatin1()) == challenge
                && form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    == authorizeQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
                return RecordedAnswer::text(200, "application/json",
                    R"({"access_token":"access-1","token_type":"bearer","refresh_token":"refresh-1","expires_in":3600})");
            // This answer holds neither a refresh token nor a lifetime, so the client has to keep
            // the refresh token it has. The token type is spelt "Bearer" here and "bearer" above,
            // so the client must accept both spellings.
            if (clientOK && grant == QLatin1String("refresh_token")
                && form.queryItemValue(QStringLiteral("refresh_token")) == QLatin1String("refresh-1") && refreshWorks)
                return RecordedAnswer::text(200, "application/json", R"({"access_token":"access-2","token_type":"Bearer"})");
            return RecordedAnswer::text(400, "application/json", R"({"error":"invalid_grant"})");
        }
        if (path == "/api/things") {
            ++apiRequests;
            const QByteArray authorization = request.header("Authorization");
            // The token a sign-in yields, "access-1", is refused here on purpose: a call made with
            // it gets through only after a refresh has brought "access-2".
            if (authorization != "Bearer access-2" || refusesEverything)
                return RecordedAnswer::text(401, "application/json", "{}");
            RecordedAnswer page = RecordedAnswer::text(200, "application/json", "[1,2]");
            // A relative target, which the client must resolve against the address it called. The
            // body above is five bytes long, a length the bounded download relies on.
            page.headers.append(qMakePair(QByteArray("Link"), QByteArray("</api/things?page=2>; rel=\"next\"")));
            return page;
        }
        if (path == "/api/upload" && request.header("Authorization") == "Bearer access-2") {
            RecordedAnswer opened = RecordedAnswer::text(200, "application/json", "{}");
            // The address is passed on just as the test set it, so that it can point at this
            // service or at a different one.
            opened.headers.append(qMakePair(QByteArray("Location"), uploadLocation));
            return opened;
        }
        if (path.startsWith("/api/session/") && request.header("Authorization") == "Bearer access-2")
            return RecordedAnswer::text(201, "application/json", R"({"id":"uploaded"})");
        // Without a storage address this branch is skipped and the path gives the 404 below.
        if (path == "/api/files/1" && request.header("Authorization") == "Bearer access-2" && storage.isValid())
            return RecordedAnswer::redirect(303, storage.toEncoded());
        return RecordedAnswer::text(404, "text/plain", "none");
    }

    LoopbackHTTPServer server;
    std::mutex mutex;
    // The challenge and the query of the latest authorisation request; a new sign-in overwrites
    // both.
    QByteArray challenge;
    QUrlQuery authorizeQuery;
    // Sent in place of the client's state when not empty.
    QString forgedState;
    // The error code the page redirects with; empty means that access is granted.
    QString denial;
    bool refreshWorks = true;
    // Refuses calls to /api/things whatever token they bring. The token endpoint and the other
    // paths are not affected, so a refresh still succeeds while this is set.
    bool refusesEverything = false;
    // Running totals. A test that reuses the service resets them or compares against an earlier
    // reading.
    int tokenRequests = 0;
    int apiRequests = 0;
    // Where a file download is sent on to, when set.
    QUrl storage;
    // The session address an upload request is answered with.
    QByteArray uploadLocation;
};

// The order of the members matters: the two references bind to fields of the environment, which
// must be built before them, and the client comes last so that it would be destroyed first, while
// the service and the environment's hooks still exist.
class OAuth2ClientTest : public ::testing::Test {
protected:
    // The client is made here, when the members are already built, because its configuration needs
    // the addresses of the running server.
    void SetUp() override { client = ZROAuth2Client::create(configuration(), QStringLiteral("com.halvorsek.tests.oauth2")); }
    void TearDown() override { client.reset(); }

    ZROAuth2Configuration configuration() const
    {
        ZROAuth2Configuration configured;
        configured.clientID = QStringLiteral("client-1");
        configured.clientSecret = QStringLiteral("s3cr3t");
        configured.authorizationURL = service.server.url(QStringLiteral("/oauth/authorize"));
        configured.tokenURL = service.server.url(QStringLiteral("/oauth/token"));
        configured.apiBaseURL = service.server.url(QStringLiteral("/api/"));
        // No port is named, so the sign-in test compares only the host and path of the redirect
        // address that was sent.
        configured.redirectURL = QUrl(QStringLiteral("http://127.0.0.1/test/callback"));
        configured.scope = QStringLiteral("all");
        // The service name the tokens are filed under in the secret store, with the client id as
        // the account; tests look them up by this pair.
        configured.tokenService = QStringLiteral("com.halvorsek.tests.oauth2-token");
        return configured;
    }

    // The result stays empty until the completion has run, and an empty one compares unequal to
    // every expected result, so a sign-in that timed out can't pass.
    struct SignInOutcome {
        std::optional<ZROAuth2Client::SignInResult> result;
        ZRError error;
    };
    SignInOutcome signIn()
    {
        // Shared with the completion, so one that arrives after the wait has given up still writes
        // to live memory and not to a stack frame that is gone.
        auto outcome = std::make_shared<SignInOutcome>();
        client->authorize(nullptr, [outcome](ZROAuth2Client::SignInResult result, const ZRError& error) {
            outcome->result = result;
            outcome->error = error;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return outcome->result.has_value(); }, flowPatience));
        return *outcome;
    }

    // Makes one call and waits for its answer, checking as well that the completion ran on the
    // client's own queue. After a timeout it returns a default answer, with the failure already
    // recorded.
    ZROAuth2Answer get(const QUrl& url)
    {
        auto answer = std::make_shared<std::optional<ZROAuth2Answer>>();
        auto onQueue = std::make_shared<std::atomic<bool>>(false);
        const ZRDispatchQueue queue = client->clientQueue();
        client->get(url, "application/json", [answer, onQueue, queue](const ZROAuth2Answer& got) {
            *onQueue = ZRDispatchQueue::current() == queue;
            *answer = got;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return answer->has_value(); }, flowPatience));
        EXPECT_TRUE(onQueue->load());
        return answer->value_or(ZROAuth2Answer{});
    }

    OAuth2Service service;
    zr::test::oauth::SignInEnvironment environment;
    const std::shared_ptr<ZRMemorySecretStore>& secrets = environment.secrets;
    const std::shared_ptr<std::function<void()>>& cancelWaiting = environment.cancelWaiting;
    std::shared_ptr<ZROAuth2Client> client;
};

TEST_F(OAuth2ClientTest, SignInSendsStateAndPkceExchangesTheCodeAndKeepsTheTokensInTheSecretStore)
{
    const SignInOutcome outcome = signIn();
    ASSERT_EQ(outcome.result, ZROAuth2Client::SignInResult::SignedIn) << outcome.error.debugDescription().toStdString();
    {
        // The block limits how long the lock is held; the checks after it use the client and the
        // store, not the service's fields.
        const std::lock_guard lock(service.mutex);
        EXPECT_EQ(service.authorizeQuery.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        EXPECT_EQ(service.authorizeQuery.queryItemValue(QStringLiteral("client_id")), QStringLiteral("client-1"));
        EXPECT_EQ(service.authorizeQuery.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        EXPECT_EQ(service.authorizeQuery.queryItemValue(QStringLiteral("scope")), QStringLiteral("all"));
        // The state must be long enough not to be guessed; its value differs between sign-ins, so
        // the length is what can be tested.
        EXPECT_GE(service.authorizeQuery.queryItemValue(QStringLiteral("state")).size(), 32);
        const QUrl redirect(service.authorizeQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(redirect.path(), QStringLiteral("/test/callback"));
        EXPECT_EQ(service.tokenRequests, 1);
    }
    ASSERT_TRUE(client->tokens());
    EXPECT_EQ(client->tokens()->accessToken, QStringLiteral("access-1"));
    // Read from the store directly, to show that the tokens were written there and are not just
    // held by the client.
    const auto stored = secrets->secret(QStringLiteral("com.halvorsek.tests.oauth2-token"), QStringLiteral("client-1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(ZROAuth2Tokens::fromSerialized(*stored)->refreshToken, QStringLiteral("refresh-1"));
    // The waiting dialog is gone.
    EXPECT_FALSE(*cancelWaiting);
}

TEST_F(OAuth2ClientTest, ARedirectWithAnotherStateOrAnErrorFailsWithoutAskingForATokenAndCancelEndsTheSignIn)
{
    service.forgedState = QStringLiteral("forged-state");
    SignInOutcome outcome = signIn();
    EXPECT_EQ(outcome.result, ZROAuth2Client::SignInResult::Failed);
    EXPECT_EQ(outcome.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorStateMismatch));

    // The state is genuine again, so this sign-in gets past the state check and fails for the
    // denial alone.
    service.forgedState.clear();
    service.denial = QStringLiteral("access_denied");
    outcome = signIn();
    EXPECT_EQ(outcome.result, ZROAuth2Client::SignInResult::Failed);
    EXPECT_EQ(outcome.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorDenied));
    // Covers both failed sign-ins, since the counter has not been reset: neither went on to the
    // token endpoint.
    EXPECT_EQ(service.tokenRequests, 0);
    EXPECT_FALSE(client->tokens());

    // The user presses Cancel in the waiting dialog before the browser answers.
    zr::browser::setOpener([](const QUrl&) { return true; });
    // The opener set above reports success but fetches nothing, so no redirect arrives and the
    // sign-in stays waiting.
    auto result = std::make_shared<std::optional<ZROAuth2Client::SignInResult>>();
    client->authorize(nullptr, [result](ZROAuth2Client::SignInResult got, const ZRError&) { *result = got; });
    // There is no wait before this check: authorize() must have presented the dialog by the time
    // it returns.
    ASSERT_TRUE(*cancelWaiting);
    // Closing the dialog clears the slot: call a copy.
    const std::function<void()> cancel = *cancelWaiting;
    cancel();
    // Also checked without running the main loop, so cancelling has to call the completion before
    // it returns.
    EXPECT_EQ(*result, ZROAuth2Client::SignInResult::Cancelled);
}

TEST_F(OAuth2ClientTest, ARefusedCallRefreshesTheTokenOnceAndIsRepeatedWithTheNewOne)
{
    // No expiry is given, so nothing prompts an early refresh. The call goes out with "access-1",
    // gets a 401, the refresh brings "access-2", and the repeated call gets the 200.
    client->setTokens(ZROAuth2Tokens{QStringLiteral("access-1"), QStringLiteral("refresh-1")});
    const ZROAuth2Answer answer = get(service.server.url(QStringLiteral("/api/things")));
    ASSERT_TRUE(answer.succeeded()) << answer.error.debugDescription().toStdString();
    EXPECT_EQ(answer.body, QByteArray("[1,2]"));
    EXPECT_EQ(answer.links.value(QStringLiteral("next")), service.server.url(QStringLiteral("/api/things?page=2")));
    EXPECT_EQ(client->tokens()->accessToken, QStringLiteral("access-2"));
    // The refresh answer named no new refresh token: the old one stays.
    EXPECT_EQ(ZROAuth2Tokens::fromSerialized(
                  *secrets->secret(QStringLiteral("com.halvorsek.tests.oauth2-token"), QStringLiteral("client-1")))
                  ->refreshToken,
        QStringLiteral("refresh-1"));

    // Still refused after the refresh: an error, and no second refresh.
    service.refusesEverything = true;
    // The refresh above was counted already, so the check below is for one more than this reading.
    // A second refresh after the second 401 would make it two.
    const int before = service.tokenRequests;
    client->setTokens(ZROAuth2Tokens{QStringLiteral("access-1"), QStringLiteral("refresh-1")});
    const ZROAuth2Answer refused = get(service.server.url(QStringLiteral("/api/things")));
    EXPECT_EQ(refused.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorUnauthorized));
    EXPECT_EQ(service.tokenRequests, before + 1);
}

// A token about to expire is renewed before the call, which then goes out
// once; one with time left goes out as it is (and is refused here).
TEST_F(OAuth2ClientTest, ATokenAboutToExpireIsRefreshedBeforeTheCall)
{
    // The refresh count is one in each case; the number of API requests tells when it happened.
    // With 30 s left or 10 s past, the refresh comes first and one call suffices. With 3600 s
    // left, the call goes out with "access-1", is refused and is repeated, which makes two.
    struct Case {
        const char* name;
        qint64 secondsLeft;
        int apiRequests;
    };
    for (const Case& c : {Case{"expiring", 30, 1}, Case{"expired", -10, 1}, Case{"time left", 3600, 2}}) {
        // Both counters start from zero in each round, and the tokens are set anew because the
        // round before left "access-2" in the client.
        service.apiRequests = 0;
        service.tokenRequests = 0;
        ZROAuth2Tokens tokens{QStringLiteral("access-1"), QStringLiteral("refresh-1")};
        tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(c.secondsLeft);
        client->setTokens(tokens);
        const ZROAuth2Answer answer = get(service.server.url(QStringLiteral("/api/things")));
        EXPECT_TRUE(answer.succeeded()) << c.name;
        EXPECT_EQ(service.tokenRequests, 1) << c.name;
        EXPECT_EQ(service.apiRequests, c.apiRequests) << c.name;
        EXPECT_EQ(client->tokens()->accessToken, QStringLiteral("access-2")) << c.name;
    }
}

TEST_F(OAuth2ClientTest, TheTokenGoesOnlyToTheServicesOriginAndNotWithoutSignIn)
{
    // No tokens have been set and the store is new, so the call must fail with an error instead of
    // going through without a token.
    const ZROAuth2Answer unsigned_ = get(service.server.url(QStringLiteral("/api/things")));
    EXPECT_EQ(unsigned_.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorUnauthorized));

    // The token the service accepts at once, with no refresh token beside it, so the calls below
    // succeed or fail without a refresh.
    client->setTokens(ZROAuth2Tokens{QStringLiteral("access-2"), {}});
    // A second server on the same machine differs from the service by its port, so the port has to
    // count as part of the origin. It would answer with a 200, so the error can only come from the
    // client, and the empty request list shows that nothing was sent.
    LoopbackHTTPServer elsewhere;
    elsewhere.setAnswer("/api/things", RecordedAnswer::text(200, "application/json", "[]"));
    const ZROAuth2Answer foreign = get(elsewhere.url(QStringLiteral("/api/things")));
    EXPECT_EQ(foreign.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorForeignAddress));
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // A download stops at its bound and leaves no file; within it, the file is whole.
    QTemporaryDir folder;
    // The body "[1,2]" is five bytes: a bound of 4 is exceeded, while 5 is met exactly and must
    // pass. Each bound has a file of its own, so one round can't leave behind what the other looks
    // for.
    for (const qint64 bound : {4, 5}) {
        const QString path = folder.filePath(QStringLiteral("download-%1").arg(bound));
        auto done = std::make_shared<std::optional<ZROAuth2Answer>>();
        client->download(service.server.url(QStringLiteral("/api/things")), path,
            [done](const ZROAuth2Answer& answer) { *done = answer; }, bound);
        ASSERT_TRUE(runMainLoopUntil([&] { return done->has_value(); }, flowPatience));
        if (bound == 4) {
            EXPECT_EQ((*done)->error, ZRError(ZRHTTPErrorDomain, ZRHTTPErrorDataLengthExceedsMaximum));
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_TRUE((*done)->succeeded());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("[1,2]"));
        }
    }

    // A status outside 2xx is an error with the status.
    const ZROAuth2Answer missing = get(service.server.url(QStringLiteral("/api/nothing")));
    // The path matches no branch of the service and gets its 404, which the error carries under
    // "status".
    EXPECT_EQ(missing.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorBadStatus));
    EXPECT_EQ(missing.error.userInfo().value(QStringLiteral("status")).toInt(), 404);
}

TEST_F(OAuth2ClientTest, AGeneralCallSendsItsMethodHeadersAndStreamedBodyAndAnUploadSessionStaysAtTheService)
{
    client->setTokens(ZROAuth2Tokens{QStringLiteral("access-2"), {}});
    // Runs one call that takes a completion and waits for its answer. The caller's lambda passes
    // the completion on, so the same wait serves both the opening of a session and the upload.
    const auto call = [&](const std::function<void(ZROAuth2Client::Completion)>& start) {
        auto answer = std::make_shared<std::optional<ZROAuth2Answer>>();
        start([answer](const ZROAuth2Answer& got) { *answer = got; });
        EXPECT_TRUE(runMainLoopUntil([&] { return answer->has_value(); }, flowPatience));
        return answer->value_or(ZROAuth2Answer{});
    };

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("body.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These are 17 bytes, the length announced when the session is opened below.
    file.write("%PDF-1.4 streamed");
    // Closing writes out what QFile still buffers; the upload reads the file by its path and could
    // otherwise find it short.
    file.close();

    service.uploadLocation = service.server.url(QStringLiteral("/api/session/1")).toEncoded();
    const ZROAuth2Answer opened = call([&](ZROAuth2Client::Completion done) {
        client->startResumableUpload(service.server.url(QStringLiteral("/api/upload")), R"({"name":"a.pdf"})", "application/pdf", 17, done);
    });
    ASSERT_TRUE(opened.succeeded()) << opened.error.debugDescription().toStdString();
    // The address from the Location header is handed back among the links, under the name
    // "session".
    const QUrl session = opened.links.value(QStringLiteral("session"));
    EXPECT_EQ(session, service.server.url(QStringLiteral("/api/session/1")));
    const ZROAuth2Answer uploaded = call([&](ZROAuth2Client::Completion done) { client->uploadToSession(session, path, "application/pdf", done); });
    EXPECT_TRUE(uploaded.succeeded());

    const auto requests = service.server.requests();
    // Returns the first request for the path, or an empty one if there is none, whose method and
    // body then fail the checks.
    const auto find = [&](const QByteArray& wanted) {
        for (const auto& request : requests)
            if (request.path() == wanted)
                return request;
        return RecordedRequest{};
    };
    const RecordedRequest start = find("/api/upload");
    EXPECT_EQ(start.method, QByteArray("POST"));
    EXPECT_EQ(start.header("X-Upload-Content-Type"), QByteArray("application/pdf"));
    // The length sent is the number passed to the call, not the size of the JSON body, which
    // describes the file and is sent as it was given.
    EXPECT_EQ(start.header("X-Upload-Content-Length"), QByteArray("17"));
    EXPECT_EQ(start.body, QByteArray(R"({"name":"a.pdf"})"));
    const RecordedRequest put = find("/api/session/1");
    EXPECT_EQ(put.method, QByteArray("PUT"));
    EXPECT_EQ(put.body, QByteArray("%PDF-1.4 streamed"));
    EXPECT_EQ(put.header("Content-Type"), QByteArray("application/pdf"));

    // A session elsewhere is refused: the token would follow it there.
    LoopbackHTTPServer elsewhere;
    // Opening the session still succeeds at the service; just the address it hands out lies on
    // another server.
    service.uploadLocation = elsewhere.url(QStringLiteral("/session")).toEncoded();
    const ZROAuth2Answer foreign = call([&](ZROAuth2Client::Completion done) {
        client->startResumableUpload(service.server.url(QStringLiteral("/api/upload")), "{}", "application/pdf", 1, done);
    });
    EXPECT_EQ(foreign.error, ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorForeignAddress));
    // Beside the error, the answer must not hold the refused address, or a caller that looks at
    // the links alone could still upload there.
    EXPECT_FALSE(foreign.links.contains(QStringLiteral("session")));
}

// A service that keeps its files on a storage host sends a download there; the
// storage host gets the request, and never the service's token.
TEST_F(OAuth2ClientTest, ADownloadSentOnToAStorageHostArrivesThereWithoutTheToken)
{
    // Accepted by the service at once, so the redirect is reached without a refresh.
    client->setTokens(ZROAuth2Tokens{QStringLiteral("access-2"), {}});
    LoopbackHTTPServer storage;
    storage.setAnswer("/bucket/file-1", RecordedAnswer::text(200, "application/pdf", "%PDF-1.4"));
    {
        // The handler reads this address under the same mutex. The lock is released before the
        // download starts, since the service needs it to answer.
        const std::lock_guard lock(service.mutex);
        service.storage = storage.url(QStringLiteral("/bucket/file-1?signature=s"));
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file-1.pdf"));
    auto done = std::make_shared<std::optional<ZROAuth2Answer>>();

    // The bound of 1024 is far above the eight bytes served, so it plays no part in the result.
    client->download(service.server.url(QStringLiteral("/api/files/1")), path,
        [done](const ZROAuth2Answer& answer) { *done = answer; }, 1024);

    ASSERT_TRUE(runMainLoopUntil([&] { return done->has_value(); }, flowPatience));
    ASSERT_TRUE((*done)->succeeded()) << (*done)->error.debugDescription().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.4"));
    const QList<RecordedRequest> atStorage = storage.requests();
    // Exactly one request: the redirect was followed once, and the file was not asked for first
    // with the token and then again without it.
    ASSERT_EQ(atStorage.size(), 1);
    // The query must arrive unchanged, because a storage address of this kind carries its
    // permission there and not in a header.
    EXPECT_EQ(atStorage[0].target, QByteArray("/bucket/file-1?signature=s"));
    EXPECT_TRUE(atStorage[0].header("Authorization").isEmpty()) << atStorage[0].header("Authorization").constData();
}

} // namespace
