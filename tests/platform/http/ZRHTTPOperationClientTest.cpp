/*
 * Runs the HTTP operation client against a loopback server that records what it receives, so the
 * assertions can look at both the request that went out and what the callbacks were told. The
 * usual path is a helper that builds a request, wraps it in an operation, enqueues it and turns
 * the main loop until a callback has filled a shared outcome. Tests that need a held queue, or the
 * operation itself afterwards, build their operations by hand. Server answers and client settings
 * are put in place before the request that depends on them is built.
 */
#include "platform/http/ZRHTTPOperationClient.h"

#include "platform/operations/ZROperationQueue.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

namespace {

// What one operation ended with, as its callback told it.
struct OperationOutcome {
    bool done = false;
    bool succeeded = false;
    // Stays null after a failure, and also after a success whose answer had no body, so it cannot
    // tell the two apart; succeeded does.
    QJsonDocument json;
    ZRError error;
    int status = 0;
    // Taken inside the callback, so it names the queue the callback really ran on.
    ZRDispatchQueue queue;
};

// Runs one request to its end and returns what its callback recorded. The callbacks and the wait
// each hold the outcome by shared pointer, so a callback that comes after the wait has given up
// still writes to live memory. A failed wait is reported but does not stop the test: the caller
// then gets an outcome with its default values.
std::shared_ptr<OperationOutcome> sendAndWait(ZRHTTPOperationClient& client, const QByteArray& method,
    const QString& path, const QJsonObject& parameters = {})
{
    auto outcome = std::make_shared<OperationOutcome>();
    auto operation = client.operationWithRequest(
        client.requestWithMethod(method, path, parameters),
        [outcome](const std::shared_ptr<ZRHTTPRequestOperation>& op, const QJsonDocument& json) {
            outcome->succeeded = true;
            outcome->json = json;
            outcome->status = op->response().statusCode();
            outcome->queue = ZRDispatchQueue::current();
            outcome->done = true;
        },
        [outcome](const std::shared_ptr<ZRHTTPRequestOperation>& op, const ZRError& error) {
            outcome->error = error;
            // A failure may come without an operation, and then 0 stands for "no status".
            outcome->status = op ? op->response().statusCode() : 0;
            outcome->queue = ZRDispatchQueue::current();
            outcome->done = true;
        });
    client.enqueue(operation);
    // The main loop has to turn here, because callbacks go to the main queue unless another is
    // chosen; simply blocking this thread would keep them from running.
    EXPECT_TRUE(zr::test::runMainLoopUntil([outcome] { return outcome->done; }));
    return outcome;
}

} // namespace

TEST(HTTPOperationClient, PathsResolveAgainstTheBaseURL)
{
    LoopbackHTTPServer server;
    server.setHandler([](const zr::test::RecordedRequest&) {
        return RecordedAnswer::text(200, "application/json", "{}");
    });
    // A path with a leading slash replaces the whole path of the base, one without is added to it:
    // on "/api/", "/v1/teapot" stays as it is while "v1/teapot" becomes "/api/v1/teapot".
    const struct {
        const char* base;
        const char* path;
        const char* target;
    } cases[] = {
        {"/api/", "/v1/teapot", "/v1/teapot"},
        {"/api/", "v1/teapot", "/api/v1/teapot"},
        {"/api", "/oauth/token", "/oauth/token"},
        {"", "/account", "/account"},
    };
    for (const auto& c : cases) {
        ZRHTTPOperationClient client(server.url(QString::fromLatin1(c.base)));
        // The server outlives the cases, so its record is emptied to make the count of one below
        // hold for this case alone.
        server.clearRequests();
        sendAndWait(client, "GET", QString::fromLatin1(c.path));
        ASSERT_EQ(server.requests().size(), 1) << c.base << " " << c.path;
        EXPECT_EQ(server.requests().first().target, QByteArray(c.target)) << c.base << " " << c.path;
    }
}

TEST(HTTPOperationClient, ParametersGoWhereTheEncodingSays)
{
    LoopbackHTTPServer server;
    server.setHandler([](const zr::test::RecordedRequest&) { return RecordedAnswer::text(200, "application/json", "{}"); });
    // The value is an object itself, which has no plain name=value form, so it shows that the JSON
    // body keeps the nesting.
    const QJsonObject parameters{{QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), QStringLiteral("a+b@example.org")}}}};

    ZRHTTPOperationClient json(server.url(QString()));
    json.setParameterEncoding(ZRHTTPParameterEncoding::JSON);
    sendAndWait(json, "PATCH", QStringLiteral("/v1/users/qorva"), parameters);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().last().method, QByteArray("PATCH"));
    EXPECT_TRUE(server.requests().last().header("Content-Type").startsWith("application/json"));
    // Compared as parsed objects, so white space and the order of keys in the body do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object(), parameters);

    // No encoding is chosen for this client, which makes form encoding the default. The plus must
    // go out as %2B, since a bare plus in form text is read as a blank.
    ZRHTTPOperationClient form(server.url(QString()));
    sendAndWait(form, "POST", QStringLiteral("/oauth/token"),
        {{QStringLiteral("grant_type"), QStringLiteral("password")}, {QStringLiteral("username"), QStringLiteral("a+b@example.org")}});
    EXPECT_EQ(server.requests().last().body, QByteArray("grant_type=password&username=a%2Bb%40example.org"));
    EXPECT_TRUE(server.requests().last().header("Content-Type").startsWith("application/x-www-form-urlencoded"));

    // Uses the client set to JSON again: for a GET the parameters go to the query whatever the
    // encoding, the number 2 is written as "page=2", and no body is sent.
    sendAndWait(json, "GET", QStringLiteral("/v1/collections"), {{QStringLiteral("page"), 2}});
    EXPECT_EQ(server.requests().last().target, QByteArray("/v1/collections?page=2"));
    EXPECT_TRUE(server.requests().last().body.isEmpty());
}

TEST(HTTPOperationClient, DefaultHeadersGoWithEveryRequestUntilRemoved)
{
    LoopbackHTTPServer server;
    server.setHandler([](const zr::test::RecordedRequest&) { return RecordedAnswer::text(200, "application/json", "{}"); });
    ZRHTTPOperationClient client(server.url(QString()));
    client.setDefaultHeader("Accept", "application/json");
    client.setDefaultHeader("Authorization", "Bearer one");
    // Header names are matched without regard to case, so this replaces the value set above
    // instead of adding a second header.
    client.setDefaultHeader("authorization", "Bearer two");
    sendAndWait(client, "GET", QStringLiteral("/a"));
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer two"));
    EXPECT_EQ(server.requests().last().header("Accept"), QByteArray("application/json"));
    // An empty value takes the header out of the defaults, and the next request must arrive
    // without it.
    client.setDefaultHeader("Authorization", {});
    sendAndWait(client, "GET", QStringLiteral("/b"));
    EXPECT_TRUE(server.requests().last().header("Authorization").isNull());
}

TEST(HTTPOperationClient, JSONAnswersAreReadFromTheContentTypesTheClientAccepts)
{
    LoopbackHTTPServer server;
    server.setAnswer("/json", RecordedAnswer::text(200, "application/json", R"({"a":1})"));
    server.setAnswer("/plain", RecordedAnswer::text(200, "text/plain; charset=utf-8", R"({"b":2})"));
    // Cut off after the colon: the status and type are fine, so parsing is the step left to fail.
    server.setAnswer("/broken", RecordedAnswer::text(200, "application/json", R"({"b":)"));
    // With no body there is nothing to parse, so this counts as a success with a null document
    // although its type is not JSON.
    server.setAnswer("/empty", RecordedAnswer::text(204, "text/html", ""));
    ZRHTTPOperationClient client(server.url(QString()));
    client.setResponseSerialization(ZRHTTPResponseSerialization::JSON);

    EXPECT_EQ(sendAndWait(client, "GET", QStringLiteral("/json"))->json.object().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(sendAndWait(client, "GET", QStringLiteral("/plain"))->error.code(), ZRHTTPErrorUnacceptableContentType);
    EXPECT_EQ(sendAndWait(client, "GET", QStringLiteral("/broken"))->error.code(), ZRHTTPErrorCannotParseResponse);
    const auto empty = sendAndWait(client, "GET", QStringLiteral("/empty"));
    EXPECT_TRUE(empty->succeeded);
    EXPECT_TRUE(empty->json.isNull());

    // The same path fails before this call and succeeds after it. The type is given without its
    // charset and still matches "text/plain; charset=utf-8", so the answer's type is compared
    // without its parameters.
    client.addAcceptableContentType(QStringLiteral("text/plain"));
    const auto plain = sendAndWait(client, "GET", QStringLiteral("/plain"));
    ASSERT_TRUE(plain->succeeded) << plain->error.debugDescription().toStdString();
    EXPECT_EQ(plain->json.object().value(QStringLiteral("b")).toInt(), 2);
}

TEST(HTTPOperationClient, AnAnswerOutside2xxFailsWithItsBodyAndStatus)
{
    LoopbackHTTPServer server;
    server.setAnswer("/refused",
        RecordedAnswer::text(401, "application/json", R"({"name":"OAuth2Error","error":"invalid_grant"})"));
    ZRHTTPOperationClient client(server.url(QString()));
    client.setResponseSerialization(ZRHTTPResponseSerialization::JSON);
    // The error code is a general one for a bad answer; the 401 itself is found in the response
    // and under "status" in the user info.
    const auto outcome = sendAndWait(client, "POST", QStringLiteral("/refused"));
    EXPECT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->error.domain(), ZRHTTPErrorDomain);
    EXPECT_EQ(outcome->error.code(), ZRHTTPErrorBadServerResponse);
    EXPECT_EQ(outcome->status, 401);
    EXPECT_EQ(outcome->error.userInfo().value(QStringLiteral("status")).toInt(), 401);
    // The body of a refused answer travels as the recovery suggestion, so a caller can still parse
    // the reason the server gave.
    EXPECT_EQ(QJsonDocument::fromJson(outcome->error.localizedRecoverySuggestion().toUtf8())
                  .object()
                  .value(QStringLiteral("error"))
                  .toString(),
        QStringLiteral("invalid_grant"));
}

TEST(HTTPOperationClient, CallbacksRunOnTheChosenQueue)
{
    LoopbackHTTPServer server;
    server.setAnswer("/ok", RecordedAnswer::text(200, "application/json", "{}"));
    ZRHTTPOperationClient client(server.url(QString()));
    EXPECT_EQ(sendAndWait(client, "GET", QStringLiteral("/ok"))->queue, ZRDispatchQueue::main());
    const ZRDispatchQueue queue = ZRDispatchQueue::create(QStringLiteral("callbacks"));
    // The client has already run an operation on the main queue; the change must reach those built
    // from here on.
    client.setCallbackQueue(queue);
    EXPECT_EQ(sendAndWait(client, "GET", QStringLiteral("/ok"))->queue, queue);
    // No answer is set for this path. Both callbacks record their queue, so the check holds
    // whichever of them runs.
    EXPECT_EQ(sendAndWait(client, "GET", QStringLiteral("/missing"))->queue, queue);
}

TEST(HTTPOperationClient, ASuspendedQueueSendsNothingAndCancelledOperationsFailAsCancelled)
{
    LoopbackHTTPServer server;
    server.setAnswer("/ok", RecordedAnswer::text(200, "application/json", "{}"));
    ZRHTTPOperationClient client(server.url(QString()));
    // Held before anything is enqueued; otherwise a request could reach the server before the
    // cancel.
    client.suspend();
    QList<std::shared_ptr<OperationOutcome>> outcomes;
    for (int i = 0; i < 3; ++i) {
        auto outcome = std::make_shared<OperationOutcome>();
        outcomes.append(outcome);
        client.enqueue(client.operationWithRequest(client.requestWithMethod("GET", QStringLiteral("/ok")),
            [outcome](const auto&, const QJsonDocument&) {
                outcome->succeeded = true;
                outcome->done = true;
            },
            [outcome](const auto&, const ZRError& error) {
                outcome->error = error;
                outcome->done = true;
            }));
    }
    EXPECT_EQ(client.operationQueue()->operationCount(), 3);
    // The cancel comes while the queue is still held. Resuming first could let an operation start,
    // and the check that the server saw nothing would then depend on timing.
    client.cancelAllOperations();
    client.resume();
    client.waitUntilIdle();
    // An idle queue does not mean that the callbacks have run: they are delivered to the main
    // queue and need the main loop to turn.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; });
    }));
    for (const auto& outcome : outcomes) {
        EXPECT_FALSE(outcome->succeeded);
        EXPECT_EQ(outcome->error.code(), ZRHTTPErrorCancelled);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // Cancelling touches the operations queued at that moment, not the client, which goes on
    // working.
    EXPECT_TRUE(sendAndWait(client, "GET", QStringLiteral("/ok"))->succeeded);
}

TEST(HTTPOperationClient, AWipedBodyIsGoneFromTheOperationOnceSent)
{
    LoopbackHTTPServer server;
    server.setAnswer("/oauth/token", RecordedAnswer::text(200, "application/json", "{}"));
    ZRHTTPOperationClient client(server.url(QString()));
    // The run without wiping is the control: it shows that the body normally stays readable in the
    // operation, so its absence in the second run is due to the setting.
    for (const bool wipes : {false, true}) {
        bool done = false;
        auto operation = client.operationWithRequest(
            client.requestWithMethod("POST", QStringLiteral("/oauth/token"), {{QStringLiteral("password"), QStringLiteral("hunter2hunter2")}}),
            [&](const auto&, const QJsonDocument&) { done = true; }, [&](const auto&, const ZRError&) { done = true; });
        // Set before enqueueing, because the operation may start as soon as it is in the queue.
        operation->setWipesBodyAfterSending(wipes);
        client.enqueue(operation);
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
        // The server must get the whole body in both runs, so wiping may not begin before the
        // sending is over.
        EXPECT_EQ(server.requests().last().body, QByteArray("password=hunter2hunter2"));
        EXPECT_EQ(operation->request().body.contains("hunter2"), !wipes) << wipes;
    }
}
