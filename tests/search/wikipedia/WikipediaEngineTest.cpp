// The encyclopedia engine against MediaWiki search answers served on
// 127.0.0.1: the request and its offset, the articles and their page
// addresses, the total, and the failures.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/wikipedia/ZRSearchEngineWikipedia.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::titlesOf;

namespace {

// Also called by the initializer of m_answer, so it runs while the fixture object is being built,
// before SetUp().
QByteArray wikipediaFixture(const char* name)
{
    QFile file(zr::test::fixturesPath() + u("/search/wikipedia/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The query is handed over still encoded. Decoded first, an escaped "&" inside the search text
// would become a separator and split one value into two parameters; the tests decode each value
// after the split.
QUrlQuery wikipediaParameters(const RecordedRequest& request)
{
    return QUrlQuery(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
}

// Builds the smallest answer the tests need. The total is given apart from the titles, so it can
// differ from the number of hits. For {"x"} and 1 the query object holds totalhits 1 and one hit
// with ns 0 and title "x".
QByteArray wikipediaAnswer(const QStringList& titles, qint64 total)
{
    QJsonArray hits;
    for (const QString& title : titles)
        hits.append(QJsonObject{{u("ns"), 0}, {u("title"), title}});
    const QJsonObject query{{u("searchinfo"), QJsonObject{{u("totalhits"), total}}}, {u("search"), hits}};
    return QJsonDocument(QJsonObject{{u("query"), query}}).toJson(QJsonDocument::Compact);
}

// The page host is a host of its own, apart from the API's.
const QString wikipediaPageHost = QStringLiteral("https://pages.example.org");

// Gives each test its own server, which answers every request with m_answer until answerWith()
// replaces it. API requests go to that server while page addresses are made on another host, so an
// address built on the wrong one shows up in the comparisons.
class WikipediaEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The fixture keeps the controller alive, because the engine is given only a weak pointer
        // to it.
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest&) {
            // Pairs with the lock in answerWith(): a handler running on another thread must not
            // copy the answer while the test is replacing it.
            std::lock_guard lock(m_mutex);
            return m_answer;
        });
        // The address is known only once the server exists, so the variable is set after it and
        // before the engine is made.
        qputenv("TOMELY_WIKIPEDIA_API_HOST", m_server->baseAddress().toUtf8());
        qputenv("TOMELY_WIKIPEDIA_HOST", wikipediaPageHost.toUtf8());
        m_engine = ZRPlugin::create<ZRSearchEngineWikipediaV2>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_WIKIPEDIA_API_HOST");
        qunsetenv("TOMELY_WIKIPEDIA_HOST");
        // May already be empty, since the failure test drops the server itself; resetting an empty
        // pointer does nothing.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    // Makes an operation without running it, for tests that look at its address, its field codes
    // or a direct query.
    std::shared_ptr<ZRSearchEngineOperationWikipediaV2> operation(const QString& query, qint64 batch = 0)
    {
        auto op = std::make_shared<ZRSearchEngineOperationWikipediaV2>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setBatchNum(batch);
        return op;
    }
    // The tests read results and errors as soon as this returns, so they rely on
    // performOperation() having finished the request and the parsing by then.
    std::shared_ptr<ZRSearchEngineOperationWikipediaV2> run(const QString& query, qint64 batch = 0)
    {
        auto op = operation(query, batch);
        op->performOperation();
        return op;
    }
    void answerWith(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    // Counts the requests since the server started or since the last clearRequests(), so a
    // repeated or additional request fails the test. When there is none, an empty request is
    // returned in place of calling first() on an empty list.
    RecordedRequest onlyRequest()
    {
        const QList<RecordedRequest> requests = m_server->requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? RecordedRequest() : requests.first();
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineWikipediaV2> m_engine;
    std::mutex m_mutex;
    // The recorded answer is the default, so a test that never calls answerWith() gets its four
    // articles and the total of 1234.
    RecordedAnswer m_answer = RecordedAnswer::text(200, "application/json", wikipediaFixture("search-answer.json"));
};

TEST_F(WikipediaEngine, IdentityHostsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("Wikipedia"));
    EXPECT_EQ(m_engine->abbreviation(), u("Wikipedia"));
    EXPECT_EQ(m_engine->identifier(), u("org.wikipedia"));
    EXPECT_EQ(m_engine->quality(), 75);
    EXPECT_EQ(m_engine->website(), u("pages.example.org"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceWPEDIA));

    // With the variables gone, an operation made now must use the public hosts, although the
    // engine was created while they were set. The hosts are therefore not fixed when the engine is
    // created. TearDown() unsets the variables again, which is harmless.
    qunsetenv("TOMELY_WIKIPEDIA_API_HOST");
    qunsetenv("TOMELY_WIKIPEDIA_HOST");
    EXPECT_EQ(operation(u("x"))->baseURL(),
        u("https://en.wikipedia.org/w/api.php?format=json&action=query&list=search&srprop=timestamp&srsearch="));
    EXPECT_EQ(zr::wikipediaPageAddress(u("Relativity")), u("https://en.wikipedia.org/wiki/Relativity"));
}

TEST_F(WikipediaEngine, TheRequestCarriesTheSearchTextAndTheOffset)
{
    // query, batch, search text, offset
    const std::tuple<const char*, qint64, const char*, const char*> cases[] = {
        {"einstein", 0, "einstein", "0"},
        {"einstein", 2, "einstein", "60"},
        {"ti:einstein", 0, "einstein", "0"},
        {"so:nature", 0, "nature", "0"},
        // A quoted name reaches the service as typed: its "&", "=" and "#"
        // stay inside the search text.
        {"au:\"a&sroffset=9#b\"", 0, "\"a&sroffset=9#b\"", "0"},
    };
    for (const auto& [query, batch, text, offset] : cases) {
        SCOPED_TRACE(query);
        // onlyRequest() expects exactly one request, so those of the previous row have to go
        // first.
        m_server->clearRequests();
        const auto op = run(u(query), batch);
        const RecordedRequest request = onlyRequest();
        EXPECT_EQ(request.path(), QByteArray("/w/api.php"));
        const QUrlQuery parameters = wikipediaParameters(request);
        EXPECT_EQ(parameters.queryItemValue(u("srsearch"), QUrl::FullyDecoded), u(text));
        // Comparing the whole list catches a second offset: if the "&" of the quoted name got out
        // of the search text, the values would include "9" besides "0".
        EXPECT_EQ(parameters.allQueryItemValues(u("sroffset")), QStringList{u(offset)});
        EXPECT_EQ(parameters.queryItemValue(u("list")), u("search"));
        EXPECT_TRUE(op->warnings().isEmpty());
    }
}

TEST_F(WikipediaEngine, HitsBecomeArticlesAddressedByTheirPages)
{
    const auto op = run(u("relativity"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(titlesOf(op->results()),
        (QStringList{u("Albert Einstein"), u("Relativity"), u("AC/DC"), u("Special relativity")}));
    EXPECT_EQ(op->totalResultCount(), 1234);
    EXPECT_TRUE(op->canFetchMoreResults());
    // In a page address a space becomes "%20", while the slash of "AC/DC" stays a slash. The
    // entries follow the order of the titles above.
    const char* const pages[] = {"Albert%20Einstein", "Relativity", "AC/DC", "Special%20relativity"};
    for (qsizetype i = 0; i < op->results().size(); ++i) {
        const ZRPublication& article = *op->results().at(i);
        SCOPED_TRACE(article.title().toStdString());
        EXPECT_EQ(article.type(), 400);
        EXPECT_EQ(article.subtype(), 499);
        EXPECT_EQ(article.publisher(), u("Wikipedia"));
        EXPECT_EQ(article.kind(), u("Wikipedia Entry"));
        EXPECT_EQ(article.attributedSubtitle().string(), article.title());
        const QString page = wikipediaPageHost + u("/wiki/") + QString::fromLatin1(pages[i]);
        EXPECT_EQ(article.url(), page);
        EXPECT_EQ(article.externalURLForSource(ZRRepositoryIDSourceWPEDIA), page);
        EXPECT_EQ(article.repositoryIDForSource(ZRRepositoryIDSourceWPEDIA), page);
    }
    // Parsing again replaces the results.
    op->parseResultRecords(wikipediaAnswer({u("Other")}, 1));
    EXPECT_EQ(titlesOf(op->results()), QStringList{u("Other")});
    EXPECT_EQ(op->totalResultCount(), 1);
}

TEST_F(WikipediaEngine, AnUnusableAnswerIsAFailureNotASearchWithoutHits)
{
    // The first row has a well-formed body with one hit, so there the status alone must make the
    // failure. The last three have status 200, and there the body decides: no JSON, JSON without a
    // query, and nothing at all.
    const RecordedAnswer cases[] = {
        RecordedAnswer::text(500, "application/json", wikipediaAnswer({u("x")}, 1)),
        RecordedAnswer::text(404, "text/html", "<html>not found</html>"),
        RecordedAnswer::text(200, "text/html", "<html>maintenance</html>"),
        RecordedAnswer::text(200, "application/json", "{\"error\":{\"code\":\"srsearch-error\"}}"),
        RecordedAnswer::text(200, "application/json", ""),
    };
    int row = 0;
    for (const RecordedAnswer& answer : cases) {
        SCOPED_TRACE(row++);
        answerWith(answer);
        const auto op = run(u("einstein"));
        EXPECT_EQ(op->error().code(), -503);
        EXPECT_EQ(op->error().localizedDescription(), u("Service Temporarily Unavailable"));
        EXPECT_EQ(op->error().localizedFailureReason(), u("Service down"));
        EXPECT_EQ(op->error().localizedRecoverySuggestion(), u("Please try again later."));
        EXPECT_TRUE(op->results().isEmpty());
    }
    // The API variable still names the address of the stopped server, so this request finds nobody
    // listening. It must end in the same code as an unusable answer.
    m_server.reset();
    const auto unreachable = run(u("einstein"));
    EXPECT_EQ(unreachable->error().code(), -503);
}

TEST_F(WikipediaEngine, PageAddressesOfAnyTitleStayOnThePageHost)
{
    // Each title has characters that mean something in an address: "?" and "#" would end the path,
    // "//" and "@" can mark a host, and "%" starts an escape. "100%" has to be written as
    // "100%25", and the "%2F" in a title as "%252F".
    const QString titles[] = {u("a/b"), u("what?"), u("C#"), u("100%"), u("line\nbreak"), u("//evil.example/x"),
        u("@evil.example"), u("..%2F..%2Fadmin"), u("Gödel")};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        // Strict mode makes a badly escaped address invalid, where the default mode would quietly
        // repair it.
        const QUrl page(zr::wikipediaPageAddress(title), QUrl::StrictMode);
        ASSERT_TRUE(page.isValid());
        EXPECT_EQ(page.host(), u("pages.example.org"));
        // Decoding once must give back exactly the title, which fails for a character left out and
        // for one escaped twice.
        EXPECT_EQ(page.path(QUrl::FullyDecoded), u("/wiki/") + title);
        EXPECT_TRUE(page.query().isEmpty());
        EXPECT_TRUE(page.fragment().isEmpty());
    }
}

TEST_F(WikipediaEngine, AnswersOfManyHitsAreReadWithinBounds)
{
    QStringList titles;
    for (int i = 0; i < 100000; ++i)
        titles.append(u("Page %1").arg(i));
    answerWith(RecordedAnswer::text(200, "application/json", wikipediaAnswer(titles, 100000)));
    const auto op = run(u("page"));
    EXPECT_TRUE(op->error().isNull());
    // The list is cut at the maximum and keeps its beginning, so "Page 0" is still first. The
    // total is read from the answer, not counted from the kept hits, and stays 100000.
    EXPECT_EQ(op->results().size(), ZRSearchEngineOperationWikipediaV2::maximumHits);
    EXPECT_EQ(op->results().first()->title(), u("Page 0"));
    EXPECT_EQ(op->totalResultCount(), 100000);
}

TEST_F(WikipediaEngine, FieldCodesAreTranslatedOnlyWhenAsked)
{
    // word, field name, warnings after it
    const std::tuple<const char*, const char*, qsizetype> cases[] = {
        {"ti:x", "", 0},
        {"tiab:x", "dc.title", 1},
        {"so:x", "cql.serverChoice", 2},
        {"x", "", 2},
    };
    const auto op = operation(u("x"));
    for (const auto& [word, field, warnings] : cases) {
        EXPECT_EQ(op->fieldCodeForTerm(ZRQueryTerm::create(u(word))), u(field)) << word;
        EXPECT_EQ(op->warnings().size(), warnings) << word;
    }
}

TEST_F(WikipediaEngine, ADirectQueryAnswersTheArticlesWithoutState)
{
    const auto op = operation(u("unused"));
    // runQuery() sends its own text, not the "unused" one the operation was made with, and hands
    // the articles straight back. No offset is sent, and the operation's own total stays at -1 and
    // its results stay empty.
    const auto articles = op->runQuery(u("a b&c"));
    EXPECT_EQ(titlesOf(articles), (QStringList{u("Albert Einstein"), u("Relativity"), u("AC/DC"), u("Special relativity")}));
    const QUrlQuery parameters = wikipediaParameters(onlyRequest());
    EXPECT_EQ(parameters.queryItemValue(u("srsearch"), QUrl::FullyDecoded), u("a b&c"));
    EXPECT_FALSE(parameters.hasQueryItem(u("sroffset")));
    EXPECT_EQ(op->totalResultCount(), -1);
    EXPECT_TRUE(op->results().isEmpty());
}

} // namespace
