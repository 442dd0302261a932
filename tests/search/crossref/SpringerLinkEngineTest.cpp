// The publisher feed engine against a feed and a CrossRef batch service on
// 127.0.0.1: the feed request, the DOIs sent to CrossRef, the publications
// built from CrossRef's records with the feed's abstracts, and the failures.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineSpringerLink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::titlesOf;

namespace {

// Follows a publisher feed search through its two transfers: the feed gives DOIs and abstracts,
// CrossRef's batch service turns the DOIs into records, and the operation joins the two by DOI.
// One loopback server plays both services and tells them apart by request path, with a separately
// replaceable answer for each. Tests set the answers, call run, then inspect the finished
// operation and the requests recorded for each path. Helpers build feeds from lists of GUIDs and
// read the DOIs back out of a batch request.
QByteArray springerFixture(const char* name)
{
    QFile file(zr::test::fixturesPath() + u("/search/crossref/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The DOIs of a CrossRef batch query, as CrossRef reads them from "qdata".
QStringList springerQueriedDOIs(const RecordedRequest& request)
{
    // value(1) gives an empty string when the target has no query, so such a request yields no
    // DOIs instead of an invalid access.
    const QUrlQuery query(QString::fromLatin1(request.target.split('?').value(1)));
    // The whole XML query document travels as one percent-encoded parameter and has to be decoded
    // before its tags can be matched.
    const QString document = query.queryItemValue(u("qdata"), QUrl::FullyDecoded);
    QStringList dois;
    // Static, so the pattern is built once for the many batches of a long feed. The matches come
    // in document order, which the tests compare with the order of the feed.
    static const QRegularExpression doi(u("<doi>([^<]*)</doi>"));
    for (auto match = doi.globalMatch(document); match.hasNext();)
        dois.append(match.next().captured(1));
    return dois;
}

// GUIDs are escaped so that any text keeps the feed well formed. An empty list gives a valid
// channel without items, which is not the same case as an empty body.
QByteArray springerFeed(const QStringList& guids)
{
    QByteArray feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>";
    for (const QString& guid : guids)
        feed += "<item><title>x</title><guid>" + guid.toHtmlEscaped().toUtf8() + "</guid><description>d</description></item>";
    return feed + "</channel></rss>";
}

// Keeps one answer for the feed and one for the batch service, both guarded by m_mutex because the
// server's handler reads them while tests replace them.
class SpringerLinkEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            if (request.path() == "/search.rss")
                return m_feed;
            if (request.path() == "/servlet/query")
                return m_batch;
            // A request to an unexpected path gets a 404 and not one of the prepared answers.
            return RecordedAnswer::text(404, "text/plain", "not here");
        });
        qputenv("TOMELY_SPRINGERLINK_HOST", m_server->baseAddress().toUtf8());
        // Both services are sent to the same server; with this variable unset, the DOI look-up
        // would not reach the loopback server.
        qputenv("TOMELY_CROSSREF_HOST", m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<ZRSearchEngineSpringerLink>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_SPRINGERLINK_HOST");
        qunsetenv("TOMELY_CROSSREF_HOST");
        // Ends the server while m_mutex, m_feed and m_batch, which its handler uses, still exist;
        // as later members they would be destroyed before it.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    std::shared_ptr<ZRSearchEngineOperationSpringerLink> run(const QString& query)
    {
        auto op = std::make_shared<ZRSearchEngineOperationSpringerLink>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->performOperation();
        return op;
    }
    void answerFeed(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_feed = answer;
    }
    void answerBatch(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_batch = answer;
    }
    // Compares the path without the query string, so requests with different parameters are found
    // together, in the order they were recorded.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : m_server->requests())
            if (request.path() == path)
                found.append(request);
        return found;
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineSpringerLink> m_engine;
    std::mutex m_mutex;
    RecordedAnswer m_feed = RecordedAnswer::text(200, "application/rss+xml", springerFixture("feed.rss"));
    RecordedAnswer m_batch = RecordedAnswer::text(200, "text/xml", springerFixture("batch-answer.xml"));
};

// The returned pointer is borrowed from the list's shared pointers and is valid as long as
// something, here the operation, keeps the publication. An unknown title gives null, which callers
// check first.
const ZRPublication* springerWithTitle(const QList<std::shared_ptr<ZRPublication>>& publications, const QString& title)
{
    for (const auto& publication : publications)
        if (publication->title() == title)
            return publication.get();
    return nullptr;
}

TEST_F(SpringerLinkEngine, IdentityAndNoPlaceInTheControllersList)
{
    EXPECT_EQ(m_engine->name(), u("SpringerLink"));
    EXPECT_EQ(m_engine->abbreviation(), u("SpringerLink"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceSpringerLink);
    EXPECT_EQ(m_engine->quality(), 50);
    EXPECT_EQ(m_engine->website(), QUrl(m_server->baseAddress()).authority());
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    // Unlike the two CrossRef engines, this one is not found among the built-in engines; the tests
    // create it directly.
    EXPECT_FALSE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceSpringerLink));
    qunsetenv("TOMELY_SPRINGERLINK_HOST");
    const auto op = std::make_shared<ZRSearchEngineOperationSpringerLink>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    EXPECT_EQ(op->baseURL(), u("https://link.springer.com/search.rss"));
}

TEST_F(SpringerLinkEngine, TheFeedsDOIsBecomeCrossRefPublicationsWithTheFeedsAbstracts)
{
    const auto op = run(u("electrodynamics OR ti:magnets"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const QList<RecordedRequest> feeds = requestsTo("/search.rss");
    ASSERT_EQ(feeds.size(), 1);
    // The query is one value; the title code does not reach the request.
    const QUrlQuery parameters(QUrl::fromEncoded(feeds.first().target).query(QUrl::FullyEncoded));
    // The OR operator is passed on to the feed as written, while the field code before "magnets"
    // is removed.
    EXPECT_EQ(parameters.queryItemValue(u("query"), QUrl::FullyDecoded), u("electrodynamics OR magnets"));
    const QList<RecordedRequest> batches = requestsTo("/servlet/query");
    ASSERT_EQ(batches.size(), 1);
    // All three DOIs fit in one batch and keep the order and spelling of the feed.
    EXPECT_EQ(springerQueriedDOIs(batches.first()),
        (QStringList{u("10.1007/s00340-019-7251-1"), u("10.1007/978-3-642-05130-1_4"), u("10.1007/s10701-020-00345-x")}));

    EXPECT_EQ(op->totalResultCount(), 3);
    EXPECT_EQ(titlesOf(op->results()),
        (QStringList{u("Moving magnets and conductors"), u("Fields in rotating frames"), u("Charge conservation in media")}));
    // summary after the heading, tags, line breaks and double spaces gone
    const std::tuple<const char*, const char*, QStringList, const char*> expected[] = {
        {"Moving magnets and conductors", "10.1007/s00340-019-7251-1", {u("Olsen"), u("Lund")},
            "We revisit the moving magnet and conductor problem with modern tools."},
        {"Fields in rotating frames", "10.1007/978-3-642-05130-1_4", {u("Berg")},
            "Rotating frames carry fields that differ from those of frames at rest."},
        // CrossRef writes this DOI in capitals: the same DOI, so the same abstract.
        {"Charge conservation in media", "10.1007/S10701-020-00345-X", {u("Dahl"), u("Holm"), u("Vik")},
            "Charge is conserved in every medium we studied."},
    };
    for (const auto& [title, doi, authors, summary] : expected) {
        SCOPED_TRACE(title);
        const ZRPublication* publication = springerWithTitle(op->results(), u(title));
        ASSERT_NE(publication, nullptr);
        EXPECT_EQ(publication->doi(), u(doi));
        // The identifier is stored in CrossRef's spelling, so the third publication has capitals
        // here although the feed, and the DOI sent, had small letters.
        EXPECT_EQ(publication->repositoryIDForSource(ZRRepositoryIDSourceSpringerLink), u(doi));
        EXPECT_EQ(lastNamesOfPeople(*publication), authors);
        // The abstract is looked up by DOI regardless of letter case; an exact comparison would
        // leave the third summary empty.
        EXPECT_EQ(publication->summary(), u(summary));
        EXPECT_EQ(publication->quality(), 50);
        ASSERT_TRUE(publication->composedPublicationDate());
    }
}

TEST_F(SpringerLinkEngine, FailuresAndEmptyFeeds)
{
    // feed answer, CrossRef answer, error code (0 none), total, CrossRef requests
    const std::tuple<RecordedAnswer, RecordedAnswer, qint64, qint64, qsizetype> cases[] = {
        {RecordedAnswer::text(500, "text/plain", "down"), m_batch, -503, -1, 0},
        {RecordedAnswer::text(200, "application/rss+xml", ""), m_batch, -503, -1, 0},
        {RecordedAnswer::text(200, "application/rss+xml", springerFeed({})), m_batch, 0, 0, 0},
        // GUIDs that are no DOIs are not sent.
        {RecordedAnswer::text(200, "application/rss+xml", springerFeed({u("urn:x:1"), u("item-2")})), m_batch, 0, 2, 0},
        // CrossRef without records: no results, no error, the feed's total.
        {m_feed, RecordedAnswer::text(404, "text/plain", "gone"), 0, 3, 1},
        {m_feed, RecordedAnswer::text(200, "text/xml", "<doi_records/>"), 0, 3, 1},
    };
    int row = 0;
    // The rows copied m_feed and m_batch when the table was built, so replacing both members in
    // the loop does not alter later rows. An empty body counts as an unavailable service, with the
    // total left at -1, while a well-formed feed without items is a plain result of zero.
    for (const auto& [feed, batch, code, total, batches] : cases) {
        // The rows have no names, so a failure is traced by its index, counted from zero.
        SCOPED_TRACE(row++);
        m_server->clearRequests();
        answerFeed(feed);
        answerBatch(batch);
        const auto op = run(u("electrodynamics"));
        EXPECT_EQ(op->error().code(), code) << op->error().debugDescription().toStdString();
        if (code == -503)
            EXPECT_EQ(op->error().localizedDescription(), u("Service Temporarily Unavailable"));
        // The total counts the feed's items, whether or not they lead to a publication: two GUIDs
        // that are no DOIs still give 2, with nothing sent to CrossRef.
        EXPECT_EQ(op->totalResultCount(), total);
        EXPECT_TRUE(op->results().isEmpty());
        EXPECT_EQ(requestsTo("/servlet/query").size(), batches);
    }
}

TEST_F(SpringerLinkEngine, LongFeedsSendFewDistinctDOIsInBoundedBatches)
{
    QStringList distinct;
    for (int i = 0; i < 50000; ++i)
        distinct.append(u("10.1007/s%1").arg(i));
    QStringList repeated;
    // Even rows are in small letters and odd ones in capitals, so the 50,000 items name a single
    // DOI, and one request with one DOI is expected.
    for (int i = 0; i < 50000; ++i)
        repeated.append(i % 2 ? u("10.1007/ABC-1") : u("10.1007/abc-1"));
    // feed, batch requests, DOIs sent in all
    const std::tuple<QStringList, qsizetype, qsizetype> cases[] = {
        {distinct,
            ZRSearchEngineOperationSpringerLink::maximumResolvedDOIs / ZRSearchEngineOperationSpringerLink::crossRefBatchSize,
            ZRSearchEngineOperationSpringerLink::maximumResolvedDOIs},
        {repeated, 1, 1},
    };
    // The expected number of batches is a whole division, so it holds as long as the maximum is a
    // multiple of the batch size; otherwise a last, partly filled batch would have to be added.
    for (const auto& [guids, batches, sent] : cases) {
        m_server->clearRequests();
        answerFeed(RecordedAnswer::text(200, "application/rss+xml", springerFeed(guids)));
        const auto op = run(u("x"));
        EXPECT_TRUE(op->error().isNull());
        // Neither the limit on DOIs nor the removal of duplicates lowers the total, which stays
        // the number of items.
        EXPECT_EQ(op->totalResultCount(), 50000);
        const QList<RecordedRequest> requests = requestsTo("/servlet/query");
        EXPECT_EQ(requests.size(), batches);
        QStringList all;
        for (const RecordedRequest& request : requests) {
            const QStringList dois = springerQueriedDOIs(request);
            EXPECT_LE(dois.size(), ZRSearchEngineOperationSpringerLink::crossRefBatchSize);
            all += dois;
        }
        EXPECT_EQ(all.size(), sent);
        // The first item is sent first, and of several spellings the first one is used:
        // "10.1007/abc-1", not the capitals that follow it.
        EXPECT_EQ(all.first(), guids.first());
    }
}

TEST_F(SpringerLinkEngine, AbstractsAreTakenFromTheHeadingOn)
{
    const std::pair<QString, QString> cases[] = {
        {u("<p>Vol 3</p><h3 class=\"x\">Abstract</h3><p>Text  here</p>"), u("Text here")},
        {u("Intro\n<h3 id=\"a\">Abstract</h3>Body\r\nmore"), u("Intro Body more")},
        // No attribute, no match: the heading's text stays.
        {u("<h3>Abstract</h3>Body"), u("AbstractBody")},
        {u("No heading at all"), u("No heading at all")},
        {u("<").repeated(200000) + u("x"), u("<").repeated(200000) + u("x")},
        {u("<b>").repeated(10000) + u("deep") + u("</b>").repeated(10000), u("deep")},
    };
    // In the first row "Vol 3" stands on the heading's line and goes with it; in the second
    // "Intro" is on a line of its own and stays. Line breaks become spaces, and runs of spaces
    // shrink to one. The row of 200,000 "<" has no complete tag and comes back unchanged, and the
    // 10,000 nested tags leave just their text; both also show that such input is worked through
    // to the end.
    for (const auto& [description, abstract] : cases)
        EXPECT_EQ(ZRSearchEngineOperationSpringerLink::abstractFromDescription(description), abstract)
            << description.left(60).toStdString();
}

} // namespace
