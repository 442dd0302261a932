// The publisher's API client against a loopback server: the request it
// sends, the errors it makes of the service's answers, its two retries, and
// a key that never reaches a log line.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/search/elsevier/ZRElsevierAPIClient.h"
#include "platform/core/ZRExceptions.h"
#include "platform/secrets/ZRSecretStore.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <deque>
#include <mutex>

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::rawRequestParameter;
using zr::test::search::requestParameter;

namespace {

// Letters and digits alone, so percent-encoding leaves the key unchanged and the same text can be
// looked for in a raw request target, a decoded parameter, an error and a log line.
const QByteArray elsevierDummyKey = "0dummy0elsevier0key0for0tests00";

QByteArray elsevierFixture(const char* name)
{
    return fixtureBytes(u("search/elsevier/") + QString::fromLatin1(name));
}

// Points the client at a loopback server through the environment and answers its requests from
// m_answers, whatever path they ask for. A test queues answers, calls the client, then reads from
// m_server what was sent. m_mutex guards the queue between the server's handler and the test body.
class ElsevierClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default store is shared by the whole process, so the old one is kept for TearDown.
        // The new memory store is empty, which leaves the environment variable as the one source
        // of a key.
        m_previousStore = ZRSecretStore::defaultStore();
        ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
        qputenv("TOMELY_ELSEVIER_API_HOST", m_server.baseAddress().toUtf8());
        qputenv("TOMELY_ELSEVIER_API_KEY", elsevierDummyKey);
        m_server.setHandler([this](const zr::test::RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            // An answer is removed only while another stands behind it. With a 403 and a 200
            // queued, the first request gets the 403 and all later ones the 200. The queue must
            // therefore hold at least one answer, since front() on an empty deque is undefined.
            if (m_answers.size() > 1) {
                const zr::test::RecordedAnswer next = m_answers.front();
                m_answers.pop_front();
                return next;
            }
            return m_answers.front();
        });
    }
    void TearDown() override
    {
        // Tests may have changed the host or already removed the key; unsetting a variable works
        // in either case.
        qunsetenv("TOMELY_ELSEVIER_API_HOST");
        qunsetenv("TOMELY_ELSEVIER_API_KEY");
        ZRSecretStore::setDefaultStore(m_previousStore);
    }
    // The answers in turn; the last one stays.
    void answerWith(std::initializer_list<zr::test::RecordedAnswer> answers)
    {
        std::lock_guard lock(m_mutex);
        m_answers.assign(answers);
    }
    static zr::test::RecordedAnswer xml(int status, const char* fixture)
    {
        return zr::test::RecordedAnswer::text(status, "application/xml", elsevierFixture(fixture));
    }

    zr::test::LoopbackHTTPServer m_server;
    std::mutex m_mutex;
    // Serves the tests that queue nothing, so that a plain request succeeds.
    std::deque<zr::test::RecordedAnswer> m_answers{xml(200, "scopus-search.xml")};
    std::shared_ptr<ZRSecretStore> m_previousStore;
};

TEST_F(ElsevierClient, EachAPIGetsItsPathViewPageStartFormatAndKey)
{
    struct Case {
        std::shared_ptr<ZRElsevierAPIClient> client;
        const char* path;
        const char* view;
        // What the caller passes in, where 0 asks for the client's default; sentSize is the count
        // that must then go out and be handed back.
        qint64 pageSize;
        qint64 sentSize;
        qint64 start;
    };
    // A size of 0 becomes 25 for Scopus and 30 for ScienceDirect, while 7 is sent as it is. The
    // start is passed through unchanged and need not be a multiple of the size: 3 goes with a page
    // of 7.
    const Case cases[] = {
        {std::make_shared<ZRScopusAPIClient>(), "/content/search/scopus", "COMPLETE", 25, 25, 50},
        {std::make_shared<ZRScopusAPIClient>(ZRElsevierAPIResponseViewStandard), "/content/search/scopus", "STANDARD", 0, 25, 0},
        {std::make_shared<ZRScienceDirectAPIClient>(), "/content/search/scidir", "COMPLETE", 0, 30, 30},
        {std::make_shared<ZRScienceDirectAPIClient>(), "/content/search/scidir", "COMPLETE", 7, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.clearRequests();
        // A fresh copy for each case, because the client writes the size it used back into this
        // argument.
        qint64 pageSize = c.pageSize;
        ZRError error;
        // The query arrives already percent-encoded. Its bare "&" ends the query value, so the
        // server sees "TITLE(ice)" and a separate sort parameter.
        const auto document = c.client->XMLResponseForEncodedQuery(u("TITLE%28ice%29&sort=relevancy"), {}, pageSize, c.start, &error);
        ASSERT_TRUE(document) << error.debugDescription().toStdString();
        EXPECT_EQ(pageSize, c.sentSize);
        const QList<zr::test::RecordedRequest> requests = m_server.requests();
        // Must stop the test on failure, as first() below needs a request to be there.
        ASSERT_EQ(requests.size(), 1);
        const zr::test::RecordedRequest& request = requests.first();
        EXPECT_EQ(request.path(), QByteArray(c.path));
        EXPECT_EQ(requestParameter(request, "query"), u("TITLE(ice)"));
        EXPECT_EQ(requestParameter(request, "sort"), u("relevancy"));
        EXPECT_EQ(requestParameter(request, "apiKey"), QString::fromLatin1(elsevierDummyKey));
        // Compared undecoded, because decoding would hide whether the slash was escaped on the
        // wire.
        EXPECT_EQ(rawRequestParameter(request, "httpAccept"), u("application%2Fxml"));
        EXPECT_EQ(requestParameter(request, "view"), u(c.view));
        EXPECT_EQ(requestParameter(request, "count"), QString::number(c.sentSize));
        EXPECT_EQ(requestParameter(request, "start"), QString::number(c.start));
    }
}

TEST_F(ElsevierClient, AProxyTemplateHoldsTheWholeAPIAddress)
{
    // With an empty template the API address itself comes back, ending its fixed part in
    // "?query=". Only the start is compared, as the rest is still to be filled in.
    const QString plain = ZRScopusAPIClient::classBaseURLWithProxyTemplate({});
    EXPECT_TRUE(plain.startsWith(m_server.baseAddress() + u("/content/search/scopus?query="))) << plain.toStdString();
    // The "%@" is replaced by the whole address without any escaping, so the result is exactly the
    // prefix followed by the plain form.
    const QString proxied = ZRScopusAPIClient::classBaseURLWithProxyTemplate(u("https://login.proxy.example.edu/login?url=%@"));
    EXPECT_EQ(proxied, u("https://login.proxy.example.edu/login?url=") + plain);
    // A number that stands for no API gives a null string instead of an address.
    EXPECT_TRUE(ZRElsevierAPIClient::baseURLForAPIType(3, {}).isNull());
    // The request goes to the proxy with the whole API address after its
    // "url=", as the proxy reads it.
    ZRScienceDirectAPIClient client;
    qint64 pageSize = 0;
    // The loopback server plays the proxy too. It answers "/login" like any other path, so the
    // call still returns a document, and a null error pointer is accepted.
    ASSERT_TRUE(client.XMLResponseForEncodedQuery(u("cells"), m_server.baseAddress() + u("/login?url=%@"), pageSize, 0, nullptr));
    const QList<zr::test::RecordedRequest> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    // The raw target is compared, since the nested address brings its own unescaped "?" and "&"
    // and would not split cleanly into parameters. Together the two checks fix the order: query,
    // apiKey, httpAccept, view, count, start.
    const QString target = QString::fromUtf8(requests.first().target);
    EXPECT_TRUE(target.startsWith(u("/login?url=") + m_server.baseAddress() + u("/content/search/scidir?query=cells&apiKey=")))
        << target.toStdString();
    EXPECT_TRUE(target.endsWith(u("&httpAccept=application%2Fxml&view=COMPLETE&count=30&start=0"))) << target.toStdString();
}

TEST_F(ElsevierClient, AnswersBecomeTheirErrorCodes)
{
    struct Case {
        zr::test::RecordedAnswer answer;
        qint64 code;
        const char* description;
    };
    // The status picks the code and the body the text: the same authorization body gives 1006 with
    // 401 but 1005 with 403. A body without a service error leaves the description empty, and an
    // empty body counts as the service being unavailable. The binary body is built with its length
    // because it starts with a zero byte; without the length it would be empty and test the -503
    // case again.
    const Case cases[] = {
        {xml(400, "error-invalid-input.xml"), 1004, "INVALID_INPUT: Exceeds the maximum number allowed for the service level"},
        {xml(401, "error-authorization.xml"), 1006, "AUTHORIZATION_ERROR: The requestor is not authorized to access the requested view or fields of the resource"},
        {xml(403, "error-authorization.xml"), 1005, "AUTHORIZATION_ERROR: The requestor is not authorized to access the requested view or fields of the resource"},
        {xml(405, "error-invalid-input.xml"), 1004, "INVALID_INPUT: Exceeds the maximum number allowed for the service level"},
        {xml(406, "error-invalid-input.xml"), 1004, "INVALID_INPUT: Exceeds the maximum number allowed for the service level"},
        {xml(429, "error-quota.xml"), 1007, "QUOTA_EXCEEDED: Quota Exceeded"},
        {xml(500, "error-system.xml"), -500, "GENERAL_SYSTEM_ERROR: Unable to complete the search"},
        // A service error fails the request whatever the status says.
        {xml(200, "error-system.xml"), -500, "GENERAL_SYSTEM_ERROR: Unable to complete the search"},
        {zr::test::RecordedAnswer::text(502, "text/html", elsevierFixture("bad-gateway.html")), -500, ""},
        {zr::test::RecordedAnswer::text(404, "application/xml", "<nothing/>"), -500, ""},
        {zr::test::RecordedAnswer::text(200, "application/xml", ""), -503, "Service Temporarily Unavailable"},
        {zr::test::RecordedAnswer::text(200, "application/octet-stream", QByteArray("\x00\x01\x02\xff\xfe", 5)), 1001,
            "Error parsing Elsevier API response data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        answerWith({c.answer});
        m_server.clearRequests();
        // The standard view: an authorization refusal is not retried.
        ZRScienceDirectAPIClient client(ZRElsevierAPIResponseViewStandard);
        qint64 pageSize = 0;
        ZRError error;
        EXPECT_FALSE(client.XMLResponseForEncodedQuery(u("cells"), {}, pageSize, 0, &error));
        EXPECT_EQ(error.code(), c.code);
        // Qt treats a null and an empty string as equal, so the cases with "" accept either.
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.description));
        // Exactly one request shows that none of these answers set off a retry.
        EXPECT_EQ(m_server.requests().size(), 1);
    }
}

TEST_F(ElsevierClient, AnUnreachableServiceIsReportedDown)
{
    // Replaces the host from SetUp with a loopback port where no server is expected, so the
    // connection itself fails. The code is the same -503 that an empty answer gives.
    qputenv("TOMELY_ELSEVIER_API_HOST", "http://127.0.0.1:1");
    ZRScopusAPIClient client;
    qint64 pageSize = 25;
    ZRError error;
    EXPECT_FALSE(client.XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 0, &error));
    EXPECT_EQ(error.code(), -503);
    EXPECT_EQ(error.localizedFailureReason(), u("Service down"));
    EXPECT_EQ(error.localizedRecoverySuggestion(), u("Please try again later."));
}

TEST_F(ElsevierClient, AnAuthorizationRefusalOfTheCompleteViewFallsBackForTheClientsLife)
{
    // The first call uses up the 403 and gets the 200 on its own retry; the 200 then stays for the
    // second call.
    answerWith({xml(403, "error-authorization.xml"), xml(200, "scopus-search.xml")});
    ZRScopusAPIClient client;
    EXPECT_EQ(client.responseQuality(), 90);
    qint64 pageSize = 25;
    ZRError error;
    // A single call makes two requests here: COMPLETE is refused, the client switches itself to
    // STANDARD and asks again. Its quality drops from 90 to 50 with the view.
    ASSERT_TRUE(client.XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 0, &error));
    // The refused attempt's error stays; callers read it only without a document.
    EXPECT_EQ(error.code(), 1005);
    EXPECT_EQ(client.responseView(), ZRElsevierAPIResponseViewStandard);
    EXPECT_EQ(client.responseQuality(), 50);
    // Shows that the switch is kept: this call starts with STANDARD and does not try COMPLETE
    // again. The requests are not cleared in between, so the list below covers both calls.
    ASSERT_TRUE(client.XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 25, nullptr));
    QStringList views;
    for (const zr::test::RecordedRequest& request : m_server.requests())
        views.append(requestParameter(request, "view"));
    EXPECT_EQ(views, (QStringList{u("COMPLETE"), u("STANDARD"), u("STANDARD")}));

    // Refused again with the standard view: no further retry.
    answerWith({xml(403, "error-authorization.xml")});
    m_server.clearRequests();
    // Needed because the client leaves an earlier error in place; the old 1005 would otherwise
    // satisfy the check below by itself.
    error = {};
    EXPECT_FALSE(client.XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 0, &error));
    EXPECT_EQ(error.code(), 1005);
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(ElsevierClient, AnInvalidInputRefusalOfALargeScopusPageIsRetriedWithTheDefault)
{
    struct Case {
        std::shared_ptr<ZRElsevierAPIClient> client;
        qint64 pageSize;
        QStringList counts;
        // The page size the caller finds in its variable afterwards, which is the size of the last
        // request.
        qint64 handedBack;
        bool answered;
    };
    // The retry needs both Scopus and a size other than its default. 200 is refused and sent again
    // as 25; a refused 25 would only be repeated, so it fails at once; ScienceDirect reports the
    // refusal even for 200.
    const Case cases[] = {
        {std::make_shared<ZRScopusAPIClient>(), 200, {u("200"), u("25")}, 25, true},
        {std::make_shared<ZRScopusAPIClient>(), 25, {u("25")}, 25, false},
        {std::make_shared<ZRScienceDirectAPIClient>(), 200, {u("200")}, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageSize);
        // Where no retry follows, the 200 is never fetched; the next case replaces the whole
        // queue.
        answerWith({xml(400, "error-invalid-input.xml"), xml(200, "scopus-search.xml")});
        m_server.clearRequests();
        // Made anew in each round, so the count below covers the lines of this case alone.
        zr::test::LogCapture log;
        qint64 pageSize = c.pageSize;
        ZRError error;
        EXPECT_EQ(bool(c.client->XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 0, &error)), c.answered);
        EXPECT_EQ(pageSize, c.handedBack);
        // Holds for the answered case too: the first attempt's error remains beside the document,
        // as it does after the view fallback.
        EXPECT_EQ(error.code(), 1004);
        QStringList counts;
        QStringList views;
        for (const zr::test::RecordedRequest& request : m_server.requests()) {
            counts.append(requestParameter(request, "count"));
            views.append(requestParameter(request, "view"));
        }
        EXPECT_EQ(counts, c.counts);
        // Only the page size changes on this retry.
        EXPECT_EQ(views.filter(u("COMPLETE")).size(), views.size());
        EXPECT_EQ(log.count(u("retrying with 25 records per page")), c.answered ? 1 : 0);
    }
}

TEST_F(ElsevierClient, NoRequestWithoutTemplateQueryOrKnownView)
{
    ZRError error;
    // The arguments after the query are view, page size and start. No base address, no query and
    // the unknown view 2 each give no request and leave the error untouched, which has to be
    // checked before the next call sets it.
    EXPECT_FALSE(ZRElsevierAPIClient::requestWithBaseURL({}, u("ice"), 1, 25, 0, &error));
    EXPECT_FALSE(ZRElsevierAPIClient::requestWithBaseURL(ZRScopusAPIClient::classBaseURLWithProxyTemplate({}), {}, 1, 25, 0, &error));
    EXPECT_FALSE(ZRElsevierAPIClient::requestWithBaseURL(ZRScopusAPIClient::classBaseURLWithProxyTemplate({}), u("ice"), 2, 25, 0, &error));
    EXPECT_TRUE(error.isNull());
    // Here a template is present but does not form an address, and this does report an error.
    EXPECT_FALSE(ZRElsevierAPIClient::requestWithBaseURL(u("no address at all {query}"), u("ice"), 1, 25, 0, &error));
    EXPECT_EQ(error.code(), 1002);
    // A missing request is turned down without using either of the null output pointers.
    EXPECT_FALSE(ZRElsevierAPIClient::XMLResponseForRequest(std::nullopt, nullptr, nullptr));
    // The constructor takes an unknown view; the failure comes when the request is to be built,
    // before anything is sent.
    ZRScopusAPIClient client(5);
    qint64 pageSize = 25;
    EXPECT_FALSE(client.XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 0, nullptr));
    EXPECT_TRUE(m_server.requests().isEmpty());

    const std::pair<qint64, QString> views[] = {{0, u("STANDARD")}, {1, u("COMPLETE")}, {2, QString()}, {-1, QString()}};
    for (const auto& [view, value] : views)
        EXPECT_EQ(ZRElsevierAPIClient::requestValueForResponseView(view), value);
}

TEST_F(ElsevierClient, TheSubclassesFixTheirAPIAndDefaults)
{
    // The factory works when called on the base class, while the same call through a subclass
    // gives nothing, even for that subclass's own type. Subclass clients are made with their
    // constructors.
    EXPECT_TRUE(ZRElsevierAPIClient::clientWithAPIType(ZRElsevierAPITypeScopus));
    EXPECT_FALSE(ZRScopusAPIClient::clientWithAPIType(ZRElsevierAPITypeScopus));
    EXPECT_FALSE(ZRScienceDirectAPIClient::clientWithAPIType(ZRElsevierAPITypeScienceDirect, ZRElsevierAPIResponseViewStandard));
    EXPECT_EQ(ZRScopusAPIClient().apiType(), ZRElsevierAPITypeScopus);
    EXPECT_EQ(ZRScienceDirectAPIClient().apiType(), ZRElsevierAPITypeScienceDirect);
    EXPECT_EQ(ZRScopusAPIClient().responseView(), ZRElsevierAPIResponseViewComplete);
    EXPECT_EQ(ZRElsevierAPIClient(ZRElsevierAPITypeScopus).defaultPageSize(), 25);
    EXPECT_EQ(ZRScopusAPIClient().defaultPageSize(), 25);
    EXPECT_EQ(ZRScienceDirectAPIClient().defaultPageSize(), 30);
    // The base class can be constructed and has a default page size, but it has no address of its
    // own, so asking for one throws.
    EXPECT_THROW(ZRElsevierAPIClient(ZRElsevierAPITypeScopus).baseURLWithProxyTemplate({}), ZRAbstractMethodException);
}

TEST_F(ElsevierClient, TheKeyNeverReachesALogLineOrAnError)
{
    // Starts before the client exists, so its construction and all five rounds are captured.
    zr::test::LogCapture log;
    const zr::test::RecordedAnswer failures[] = {
        xml(200, "scopus-search.xml"),
        xml(403, "error-authorization.xml"),
        xml(500, "error-system.xml"),
        zr::test::RecordedAnswer::text(200, "application/xml", ""),
        zr::test::RecordedAnswer::text(200, "application/xml", QByteArray("\x00\x01\x02", 3)),
    };
    // One client for all rounds: the 403 round makes it try both views, and the later rounds go
    // out with STANDARD.
    ZRScopusAPIClient client;
    for (const auto& answer : failures) {
        answerWith({answer});
        qint64 pageSize = 200;
        ZRError error;
        // The key is also placed inside the query, escaped as "&apiKey=", so masking just the
        // client's own parameter would still let it through.
        client.XMLResponseForEncodedQuery(u("ice%20%26apiKey%3D") + QString::fromLatin1(elsevierDummyKey), {}, pageSize, 0, &error);
        EXPECT_FALSE(error.debugDescription().contains(QString::fromLatin1(elsevierDummyKey)));
    }
    const QStringList lines = log.lines();
    // Proves that requests were logged, at least one masked line for each answer; without it the
    // loop below would pass on an empty log.
    EXPECT_GE(lines.filter(u("apiKey=...")).size(), 5);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QString::fromLatin1(elsevierDummyKey))) << line.toStdString();
}

TEST_F(ElsevierClient, WithoutAKeyTheRequestGoesOutBareAndTheRefusalIsReported)
{
    // The store from SetUp is empty, so removing the variable leaves the client without any key.
    qunsetenv("TOMELY_ELSEVIER_API_KEY");
    answerWith({xml(401, "error-authorization.xml")});
    ZRScopusAPIClient client(ZRElsevierAPIResponseViewStandard);
    qint64 pageSize = 25;
    ZRError error;
    EXPECT_FALSE(client.XMLResponseForEncodedQuery(u("ice"), {}, pageSize, 0, &error));
    EXPECT_EQ(error.code(), 1006);
    const QList<zr::test::RecordedRequest> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    // Searches for the parameter's name, so a request that carried an empty apiKey would fail as
    // well.
    EXPECT_FALSE(requests.first().target.contains("apiKey")) << requests.first().target.constData();
    EXPECT_EQ(requestParameter(requests.first(), "view"), u("STANDARD"));
}

} // namespace
