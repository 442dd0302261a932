// The education literature engine against its RSS search served on
// 127.0.0.1: the numbered rows of the query, the request, the items and the
// total.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineERIC.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;

namespace {

// The check is EXPECT_TRUE because a fatal gtest assertion cannot stand in a function that returns
// a value. A missing fixture therefore marks the test as failed and the code goes on with empty
// bytes. The default value of m_answer calls this, so the file is read again for each test.
QByteArray ericFixtureBytes()
{
    QFile file(zr::test::fixturesPath() + u("/search/feeds/eric.rss"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A feed of `count` items with their own accession numbers.
QByteArray ericFeedOf(int count)
{
    QByteArray feed = "<rss version=\"2.0\"><channel><title>t</title>";
    // Numbering starts at ED500000, so a feed of 12 ends at ED500011 and no two items share a
    // number. With a count of 0 the loop adds nothing and the channel holds just its title.
    for (int i = 0; i < count; ++i)
        feed += "<item><guid>ED" + QByteArray::number(500000 + i) + "</guid><title>Item " + QByteArray::number(i)
            + "</title></item>";
    return feed + "</channel></rss>";
}

// QUrlQuery does not read a plus as a space, so pluses become %20 while the query is still
// encoded. At that stage a plus that was sent as %2B is left alone and still decodes to a plus. A
// name that was not sent gives an empty string.
QString ericParameter(const RecordedRequest& request, const QString& name)
{
    QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded).replace(u("+"), u("%20")));
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

class ERICEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        // The handler takes the same mutex as the code that replaces the answer, so a request gets
        // either the old answer or the new one, whole.
        m_server->setHandler([this](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            return m_answer;
        });
        qputenv("TOMELY_ERIC_HOST", m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<ZRSearchEngineERIC>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        // The variable belongs to the whole process. Left set, it would point later tests at a
        // server that is gone.
        qunsetenv("TOMELY_ERIC_HOST");
        // m_mutex and m_answer are declared after m_server, so the destructor would end them
        // first. The reset destroys the server, and with it the handler that uses them, while both
        // still exist.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    // Builds an operation without running it, for tests that look at parsing or the address alone.
    // Batches count from 0, and the observer is an empty weak pointer.
    std::shared_ptr<ZRSearchEngineOperationERIC> operation(const QString& query, qint64 batch = 0)
    {
        auto op = std::make_shared<ZRSearchEngineOperationERIC>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setBatchNum(batch);
        return op;
    }
    // Calls performOperation directly, so the tests can read results, error and recorded requests
    // as soon as this returns.
    std::shared_ptr<ZRSearchEngineOperationERIC> run(const QString& query, qint64 batch = 0)
    {
        auto op = operation(query, batch);
        op->performOperation();
        return op;
    }
    // Changes the body for the requests that follow; status 200 and the RSS type are fixed. A test
    // that needs a failing status sets m_answer itself.
    void answerWith(const QByteArray& feed)
    {
        std::lock_guard lock(m_mutex);
        m_answer = RecordedAnswer::text(200, "application/rss+xml", feed);
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineERIC> m_engine;
    std::mutex m_mutex;
    RecordedAnswer m_answer = RecordedAnswer::text(200, "application/rss+xml", ericFixtureBytes());
};

// The operation gives this warning as soon as a query has an operator, as in "a AND b", even when
// it holds no brackets.
const QString ericBracketWarning
    = QStringLiteral("No support for complex searches using brackets, searching individual tokens instead.");

TEST_F(ERICEngine, IdentityAndSettings)
{
    EXPECT_EQ(m_engine->name(), u("ERIC"));
    EXPECT_EQ(m_engine->abbreviation(), u("ERIC"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceERIC);
    EXPECT_EQ(m_engine->quality(), 75);
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    // The engine already exists here, yet the public address appears: the host is looked up for
    // the operation, not kept from the engine's creation. The %1 is still unfilled because baseURL
    // returns a template.
    qunsetenv("TOMELY_ERIC_HOST");
    EXPECT_TRUE(operation(u("x"))->baseURL().startsWith(u("https://eric.ed.gov/ERICWebPortal/search/rssSearch.jsp?%1&")));
}

TEST_F(ERICEngine, QueriesBecomeNumberedRowsListedRightToLeft)
{
    struct Case {
        const char* query;
        QStringList rows;
        qint64 count;
        QStringList warnings;
    };
    // The four-argument arg() fills all places in one pass and puts the row number in all three
    // %1. Chained calls would take the %22 inside an escaped value for another placeholder.
    const QString row = u("ERICExtSearch_Operator_%1=%2&ERICExtSearch_SearchValue_%1=%3&ERICExtSearch_SearchType_%1=%4");
    // A term without a field has type kw, so: becomes jn and tiab: falls back to ti. A value with
    // an accession number such as EJ12 gets type no, even under ti: and beside another word. Each
    // row carries the operator that follows its term, and the last row carries AND: "a OR b NOT c"
    // gives OR, NOT, AND for rows 1 to 3. A date is one string with a leading ampersand that is
    // not counted as a row, and a lone year fills both ends.
    const Case cases[] = {
        {"reading", {row.arg(u("1"), u("AND"), u("reading"), u("kw"))}, 1, {}},
        {"a AND b", {row.arg(u("2"), u("AND"), u("b"), u("kw")), row.arg(u("1"), u("AND"), u("a"), u("kw"))}, 2,
            {ericBracketWarning}},
        {"a OR b NOT c",
            {row.arg(u("3"), u("AND"), u("c"), u("kw")), row.arg(u("2"), u("NOT"), u("b"), u("kw")),
                row.arg(u("1"), u("OR"), u("a"), u("kw"))},
            3, {ericBracketWarning}},
        {"ti:EJ745123", {row.arg(u("1"), u("AND"), u("EJ745123"), u("no"))}, 1, {}},
        {"ti:reading EJ12", {row.arg(u("1"), u("AND"), u("reading+EJ12"), u("no"))}, 1, {}},
        // An identifier is sent as typed, its quotes kept.
        {"id:\"ED 400200\"", {row.arg(u("1"), u("AND"), u("%22ED+400200%22"), u("no"))}, 1, {}},
        {"dp:1998-2003", {u("&ERICExtSearch_PubDate_From=1998&ERICExtSearch_PubDate_To=2003")}, 0, {}},
        {"dp:1998", {u("&ERICExtSearch_PubDate_From=1998&ERICExtSearch_PubDate_To=1998")}, 0, {}},
        // A date term without a year is left out.
        {"dp:someday", {}, 0, {}},
        {"tiab:x OR tiab:y",
            {row.arg(u("2"), u("AND"), u("y"), u("ti")), row.arg(u("1"), u("OR"), u("x"), u("ti"))}, 2,
            {u("No support for searching on title+abstract (TIAB), searching title instead."), ericBracketWarning}},
        {"so:Nature", {row.arg(u("1"), u("AND"), u("Nature"), u("jn"))}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto op = operation(u(c.query));
        op->parseQuery();
        // The query is encoded before parameters, count and warnings are read, so the expectations
        // describe the state after both steps.
        const QString joined = op->encodedQuery();
        EXPECT_EQ(op->parameters(), c.rows);
        EXPECT_EQ(joined, c.rows.join(u("&")));
        EXPECT_EQ(op->paramCount(), c.count);
        QStringList warnings;
        for (const QVariant& warning : op->warnings())
            warnings.append(warning.toString());
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(ERICEngine, TheRequestCarriesTheRowsTheirCountThePageAndTheOffset)
{
    m_engine->setPreference(u("25"), u("batch_size"));
    // Batch 2 at 25 items a page skips 2 × 25 = 50 items, which is the start count expected below.
    run(u("au:Smith AND reading"), 2);
    const QList<RecordedRequest> requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1);
    const RecordedRequest& request = requests.first();
    // The last row comes first, so the target opens with row 2 although Smith is row 1.
    EXPECT_TRUE(request.target.startsWith("/ERICWebPortal/search/rssSearch.jsp?ERICExtSearch_Operator_2=AND&"))
        << request.target.constData();
    EXPECT_EQ(ericParameter(request, u("ERICExtSearch_SearchType_1")), u("au"));
    EXPECT_EQ(ericParameter(request, u("ERICExtSearch_SearchValue_1")), u("Smith"));
    EXPECT_EQ(ericParameter(request, u("ERICExtSearch_SearchCount")), u("2"));
    EXPECT_EQ(ericParameter(request, u("pageSize")), u("25"));
    EXPECT_EQ(ericParameter(request, u("eric_displayStartCount")), u("50"));
}

TEST_F(ERICEngine, ItemsBecomePublications)
{
    const auto op = run(u("reading"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const auto records = op->results();
    // Fatal, because the lines below index up to the third record.
    ASSERT_EQ(records.size(), 3);

    const ZRPublication& first = *records.at(0);
    EXPECT_EQ(first.quality(), 75);
    EXPECT_EQ(first.title(), u("Reading in Class"));
    EXPECT_EQ(first.tempRepositoryDict().value(ZRRepositoryIDSourceERIC).toString(), u("EJ745123"));
    // The detail address names the public host although the feed came from the loopback server.
    EXPECT_EQ(first.tempURLDict().value(ZRRepositoryIDSourceERIC).toString(),
        u("http://eric.ed.gov/ERICWebPortal/detail?accno=EJ745123"));
    EXPECT_EQ(first.summary(), u("Pupils & teachers read \"aloud\" \u2013 together."));
    EXPECT_EQ(lastNamesOfPeople(first), (QStringList{u("Smith"), u("Doe")}));
    QStringList keywords;
    for (const QVariant& keyword : first.tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, (QStringList{u("Reading"), u("Elementary Education")}));

    // The three forms of the date: a full date, a month, a year.
    const qint64 none = ZRComposedDate::undefinedComponent;
    // Index of the record, then month and day; a part the item does not give must be
    // undefinedComponent, not 0 or 1.
    const std::tuple<qsizetype, qint64, qint64> dates[] = {{0, 7, 15}, {1, 7, none}, {2, none, none}};
    for (const auto& [index, month, day] : dates) {
        SCOPED_TRACE(index);
        const auto date = records.at(index)->composedPublicationDate();
        // Stops before a null date is dereferenced.
        ASSERT_TRUE(date);
        EXPECT_EQ(date->yearString(), u("1998"));
        EXPECT_EQ(date->month(), month);
        EXPECT_EQ(date->day(), day);
    }
    EXPECT_EQ(records.at(1)->title(), u("Writing Across the Curriculum"));
    EXPECT_TRUE(records.at(2)->tempAuthorArray().isEmpty());
}

TEST_F(ERICEngine, TheTotalFollowsWhatThePageHeld)
{
    // Items answered, batch number, total.
    const std::tuple<int, qint64, qint64> cases[] = {{12, 1, 42}, {30, 1, 999}, {0, 1, -1}, {5, 0, 5}};
    // With the default batch size of 30, a part-filled page ends the count: batch 1 with 12 items
    // gives 30 + 12 = 42, and batch 0 with 5 gives 5. A full page gives 999 instead of 60, and an
    // empty one gives -1 instead of 30.
    for (const auto& [items, batch, total] : cases) {
        SCOPED_TRACE(items);
        answerWith(ericFeedOf(items));
        const auto op = run(u("reading"), batch);
        EXPECT_TRUE(op->error().isNull());
        EXPECT_EQ(op->results().size(), items);
        EXPECT_EQ(op->totalResultCount(), total);
    }
}

TEST_F(ERICEngine, AServiceWithoutAnAnswerIsUnavailable)
{
    {
        // The inner scope frees the mutex before run(). The handler needs it to answer, so holding
        // it across the request would leave both sides waiting.
        std::lock_guard lock(m_mutex);
        m_answer = RecordedAnswer::text(500, "text/plain", "down");
    }
    const auto op = run(u("reading"));
    // The code is -503 although the server answered 500, and the total is -1, not 0.
    EXPECT_EQ(op->error().code(), -503);
    EXPECT_EQ(op->totalResultCount(), -1);
    EXPECT_TRUE(op->results().isEmpty());
}

} // namespace
