/*
 * Checks how the online client turns failures into errors a user can act on. Most tests feed
 * handleFailureResponse a made-up response and error, catch what reaches the failure callback, and
 * then pick recovery options through the error's attempter to see which callbacks run. The token
 * test also lets the client renew its token with the fake service, which needs the main loop. The
 * last test covers the account page addresses.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "platform/core/ZRRecoveryAttempter.h"
#include "tests/online/client/OnlineFakeService.h"
#include "tests/support/LogCapture.h"

namespace zr::test::online {
namespace {

using OnlineFailures = OnlineClientFixture;

// The response body travels in the error's recovery suggestion, and that is where the client finds
// it: cases with the same code and status but different bodies end in different errors. An empty
// body leaves the suggestion unset.
ZRError httpError(qint64 code, const QByteArray& body = {})
{
    ZRError error(ZRHTTPErrorDomain, code, QStringLiteral("transfer failed"));
    if (!body.isEmpty())
        error.setRecoverySuggestion(QString::fromUtf8(body));
    return error;
}

ZRHTTPResponse responseWithStatus(int status)
{
    return ZRHTTPResponse(QUrl(QStringLiteral("https://online.example.org/v1/x")), status, {});
}

// Runs a table of failures through the client and compares code, domain, description and recovery
// options. The client holds no token here, so even an authentication failure is handed on at once
// instead of starting a renewal.
TEST_F(OnlineFailures, EachFailureBecomesTheErrorOfItsKind)
{
    // The address appears in the recovery suggestion checked near the end of the test, and the
    // variable is removed again afterwards.
    qputenv("TOMELY_SUPPORT_EMAIL", "help@example.org");
    // Carries a description and a user info entry of its own, to show that both survive when the
    // client replaces code 400 with its general code 1.
    ZRError ownDomain(ZRTomelyOnlineErrorDomain, 400, QStringLiteral("own description"));
    ownDomain.setUserInfoValue(QStringLiteral("own"), 7);
    const struct {
        const char* name;
        ZRError error;
        // A status of 0 means that there was no response at all; the loop then passes nullopt.
        int status;
        // The code expected on the resulting error. With status 500 it follows the code in the
        // body: 2 becomes 101, 1 becomes 102, and 401 or no code at all becomes 1. Without a
        // response, -1009 and -1001 become 0, while -999 becomes 1.
        qint64 domainCode;
        bool inServiceDomain;
        const char* description;
        // Titles of the recovery options in their expected order. An empty list means that the
        // error has no options, as for a cancellation by the user or a service 401 that is passed
        // through unchanged.
        QStringList options;
    } cases[] = {
        {"user cancelled", ZRError(ZRCocoaErrorDomain, ZRUserCancelledErrorCode), 0, ZRUserCancelledErrorCode, false, "", {}},
        {"service 401 unchanged", ZRError(ZRTomelyOnlineErrorDomain, 401, QStringLiteral("as it was")), 401, 401, true, "as it was", {}},
        {"service 400 keeps its own information", ownDomain, 400, 1, true, "own description", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"not connected", httpError(-1009), 0, 0, true, "A Tomely Online network error occurred.", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"timed out", httpError(-1001), 0, 0, true, "A Tomely Online network error occurred.", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"cancelled request", httpError(-999), 0, 1, true, "A Tomely Online error occurred.", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"status 400", httpError(-1011, "<html/>"), 400, 400, true, "A Tomely Online Request failed.", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"invalid grant without a token", httpError(-1011, R"({"name":"OAuth2Error","error":"invalid_grant"})"), 400, 401, true,
            "Tomely Online Authentication Failure.", {QStringLiteral("Sign In"), QStringLiteral("Cancel")}},
        {"invalid grant in the plain form", httpError(-1011, R"({"error":"invalid_grant","error_description":"Invalid credentials given."})"), 400,
            401, true, "Tomely Online Authentication Failure.", {QStringLiteral("Sign In"), QStringLiteral("Cancel")}},
        {"address not validated", httpError(-1011, R"({"name":"OAuth2Error","error":"server_error","client_error_code":7})"), 400, 103, true,
            "Could not sign into your Tomely Account, as your email address has not been validated.",
            {QStringLiteral("OK"), QStringLiteral("Resend Activation Email")}},
        {"500 with code 2", httpError(-1011, R"({"code":2})"), 500, 101, true, "Tomely Online Authentication failed.",
            {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"500 with code 1", httpError(-1011, R"({"code":1})"), 500, 102, true,
            "Your Tomely Online account is not authorised for Tomely for Teams.", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"500 with code 401", httpError(-1011, R"({"code":401,"message":"token expired"})"), 500, 1, true,
            "An error occurred when authenticating with Tomely Online.", {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"500 without a code", httpError(-1011, R"({"error":"boom"})"), 500, 1, true, "A Tomely Online error occurred.",
            {QStringLiteral("Retry"), QStringLiteral("Cancel")}},
        {"other domain with 401", ZRError(QStringLiteral("elsewhere"), 5), 401, 401, true, "Tomely Online Authentication Failure.",
            {QStringLiteral("Sign In"), QStringLiteral("Cancel")}},
    };
    const auto client = makeClient();
    ASSERT_NE(client, nullptr);
    for (const auto& c : cases) {
        // Empty again for each case, so a failure callback that never ran is caught by the ASSERT
        // below. The main loop is not run in between, so the callback has to be called before
        // handleFailureResponse returns.
        std::optional<ZRError> handed;
        client->handleFailureResponse(c.status ? std::optional(responseWithStatus(c.status)) : std::nullopt, [] { },
            [&](const ZRError& error) { handed = error; }, c.error);
        ASSERT_TRUE(handed) << c.name;
        EXPECT_EQ(handed->code(), c.domainCode) << c.name;
        EXPECT_EQ(handed->domain() == ZRTomelyOnlineErrorDomain, c.inServiceDomain) << c.name;
        EXPECT_EQ(handed->localizedDescription(), QString::fromUtf8(c.description)) << c.name;
        const auto attempter = ZRRecoveryAttempter::ofError(*handed);
        EXPECT_EQ(attempter ? attempter->titles() : QStringList(), c.options) << c.name;
    }
    // Classifying these failures must not contact the service.
    EXPECT_TRUE(service.server().requests().isEmpty());

    // The texts of the classifier and the response beside them.
    std::optional<ZRError> handed;
    // Here the HTTP status (500) and the code in the body (400) differ. The body's message becomes
    // the failure reason, the response with its 500 is kept in the user info, and the transport
    // error stays reachable as the underlying error.
    client->handleFailureResponse(responseWithStatus(500), {}, [&](const ZRError& error) { handed = error; },
        httpError(-1011, R"({"code":400,"message":"token expired"})"));
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->localizedFailureReason(), QStringLiteral("token expired"));
    EXPECT_EQ(handed->localizedRecoverySuggestion(), QStringLiteral("Please retry. If this error persists, please contact help@example.org."));
    EXPECT_EQ(handed->userInfo().value(ZRTomelyOnlineResponseErrorKey).value<ZRHTTPResponse>().statusCode(), 500);
    ASSERT_NE(handed->underlyingError(), nullptr);
    EXPECT_EQ(handed->underlyingError()->code(), ZRHTTPErrorBadServerResponse);
    handed.reset();
    client->handleFailureResponse(responseWithStatus(400), {}, [&](const ZRError& error) { handed = error; }, ownDomain);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->userInfo().value(QStringLiteral("own")).toInt(), 7);
    qunsetenv("TOMELY_SUPPORT_EMAIL");
}

// A 409 reaches the failure callback with its options like the other statuses but leaves no line
// in the log, whereas 500 and 404 log one each.
TEST_F(OnlineFailures, ConflictsAreNotLoggedAndRetryRunsOncePerPick)
{
    const auto client = makeClient();
    const struct {
        int status;
        int logged;
    } cases[] = {{409, 0}, {500, 1}, {404, 1}};
    for (const auto& c : cases) {
        // A new capture for each case, so that the lines of an earlier status are not counted
        // again.
        LogCapture log;
        int retries = 0;
        std::optional<ZRError> handed;
        client->handleFailureResponse(responseWithStatus(c.status), [&] { ++retries; }, [&](const ZRError& error) { handed = error; },
            httpError(-1011, "{}"));
        ASSERT_TRUE(handed);
        EXPECT_EQ(log.count(QStringLiteral("Tomely Online Error:")), c.logged) << c.status;
        const auto attempter = ZRRecoveryAttempter::ofError(*handed);
        ASSERT_NE(attempter, nullptr);
        // The attempter can be used more than once. Each Retry runs the retry block one time and
        // returns true; Cancel returns false and leaves the block alone, so three picks give 2
        // retries.
        EXPECT_TRUE(attempter->attemptRecoveryWithTitle(QStringLiteral("Retry")));
        EXPECT_TRUE(attempter->attemptRecoveryWithTitle(QStringLiteral("Retry")));
        EXPECT_FALSE(attempter->attemptRecoveryWithTitle(QStringLiteral("Cancel")));
        EXPECT_EQ(retries, 2) << c.status;
    }
}

// A refresh token the service has issued lets the client replace the stale access token by itself.
// The caller sees its retry block run and no error.
TEST_F(OnlineFailures, AnInvalidTokenWithATokenHeldRenewsAndRetriesOnce)
{
    const auto client = makeClient();
    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(service.issueRefreshToken(QStringLiteral("ada@example.org")));
    client->setAccessToken(QStringLiteral("stale"));
    int retries = 0;
    std::optional<ZRError> handed;
    client->handleFailureResponse(responseWithStatus(401), [&] { ++retries; }, [&](const ZRError& error) { handed = error; },
        httpError(-1011, R"({"name":"OAuth2Error","error":"invalid_token"})"));
    // The renewal is a request to the service, so the retry comes later, from the main loop. One
    // request to the token endpoint shows that the client renewed once.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return retries == 1; }));
    EXPECT_FALSE(handed);
    EXPECT_NE(client->accessToken(), QStringLiteral("stale"));
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1);

    // Once this request has had its renewal, the next refusal ends it.
    client->handleFailureResponse(responseWithStatus(401), [&] { ++retries; }, [&](const ZRError& error) { handed = error; },
        httpError(-1011, R"({"name":"OAuth2Error","error":"invalid_token"})"), true);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->code(), 401);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1);
}

// Both options return false, because neither recovers the failed operation itself. Sign In runs
// the reauthentication block and then also reports a cancellation, so the waiting caller gets an
// answer whichever option is picked.
TEST_F(OnlineFailures, TheReauthenticationErrorsOptionsReportTheUserCancelled)
{
    const auto client = makeClient();
    int reauthentications = 0;
    client->setReauthenticationBlock([&] { ++reauthentications; });
    QList<ZRError> called;
    const ZRError error = client->reauthenticationErrorWithFailureCallback([&](const ZRError& e) { called.append(e); });
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Please sign in to connect to Tomely Online."));
    const auto attempter = ZRRecoveryAttempter::ofError(error);
    ASSERT_NE(attempter, nullptr);
    EXPECT_FALSE(attempter->attemptRecoveryWithTitle(QStringLiteral("Sign In")));
    EXPECT_EQ(reauthentications, 1);
    EXPECT_FALSE(attempter->attemptRecoveryWithTitle(QStringLiteral("Cancel")));
    // One call for each of the two picks. The error passed is the user-cancelled one, with the
    // authentication failure kept beneath it as the underlying error.
    ASSERT_EQ(called.size(), 2);
    for (const ZRError& e : called) {
        EXPECT_EQ(e.domain(), ZRCocoaErrorDomain);
        EXPECT_EQ(e.code(), ZRUserCancelledErrorCode);
        ASSERT_NE(e.underlyingError(), nullptr);
        EXPECT_EQ(e.underlyingError()->localizedDescription(), QStringLiteral("Tomely Online Authentication failed."));
    }
}

// The base has the path "/api/", yet the pages sit at the root of the host: the account page is
// "/account", not "/api/account". The pages' paths therefore replace the base's path instead of
// being appended to it.
TEST_F(OnlineFailures, AccountPagesResolveAgainstTheBaseURL)
{
    const auto client = ZRTomelyOnlineClient::create(QUrl(QStringLiteral("https://online.example.org/api/")));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->URLForPasswordReset(), QUrl(QStringLiteral("https://online.example.org/password-reset")));
    EXPECT_EQ(client->URLForTomelyAccountManagement(), QUrl(QStringLiteral("https://online.example.org/account")));
    EXPECT_EQ(client->URLForResendingActivationEmail(), QUrl(QStringLiteral("https://online.example.org/users/reactivate")));
    // The two pages for new users are returned as strings, not as QUrl, so the comparison is exact
    // down to the closing slash.
    EXPECT_EQ(client->URLForNewUserReadingList(), QStringLiteral("https://online.example.org/about/readinglist/"));
    EXPECT_EQ(client->URLForNewUserSharedCollections(), QStringLiteral("https://online.example.org/about/"));
}

} // namespace
} // namespace zr::test::online
