// The CrossRef metadata search engine against answers served on 127.0.0.1:
// the query translation (free text, exclusions, journal and year
// parameters), the errors, the score threshold and order of the hits, and the
// hits read from their COinS texts.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossrefSearch.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::titlesOf;

namespace {

// Drives the metadata search engine through a loopback server whose single stored answer each test
// may replace, and checks the request sent, the warnings and errors, and the order and content of
// the publications. Most tests go through run, which performs an operation and hands it back
// finished; the sorting and DOI clean-up are also called directly as static functions, without a
// transfer. The host comes from an environment variable, so the server must exist before the
// variable is set. Hits are built by small helpers or read from the fixture that serves as the
// default answer.
QByteArray crossrefSearchFixture(const char* name)
{
    QFile file(zr::test::fixturesPath() + u("/search/crossref/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A hit of the service's answer, the COinS text made from its pairs.
QJsonObject crossrefSearchHit(qint64 score, const QString& title, const QString& year, const QString& reference)
{
    // The title doubles as the DOI's suffix and as the article title in the COinS text, so a test
    // can tell hits apart by title alone. It is inserted without escaping: a title holding "&" or
    // "%" would change the pairs.
    return QJsonObject{{u("normalizedScore"), score}, {u("doi"), u("10.1000/") + title},
        {u("coins"), u("ctx_ver=Z39.88-2004&amp;rft.atitle=") + title + u("&amp;rft.date=") + year},
        {u("fullCitation"), reference}, {u("year"), year}, {u("title"), title}};
}

QByteArray crossrefSearchAnswer(const QJsonArray& hits)
{
    return QJsonDocument(hits).toJson(QJsonDocument::Compact);
}

// Owns what an operation needs for its whole life: the controller, the server and the engine. The
// server's handler and the test share m_answer, so both take m_mutex before touching it.
class CrossrefSearchEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The engine is given a weak pointer to this controller, so the fixture has to hold the
        // owning one.
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            return m_answer;
        });
        // The address is known once the server exists, and it has to be in the environment before
        // an operation looks up its host.
        qputenv("TOMELY_CROSSREF_SEARCH_HOST", m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<ZRSearchEngineCrossrefSearch>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_CROSSREF_SEARCH_HOST");
        // The handler captures this and uses m_mutex and m_answer. Both are declared after
        // m_server and would be destroyed before it, so the server is ended here while they still
        // exist.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    // Performs the operation by a direct call instead of queueing it, so that a test can read
    // error, warnings and results right after run returns. It has no observer and no options.
    std::shared_ptr<ZRSearchEngineOperationCrossrefSearch> run(const QString& query)
    {
        auto op = std::make_shared<ZRSearchEngineOperationCrossrefSearch>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->performOperation();
        return op;
    }
    void answerWith(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    QByteArray onlyTarget()
    {
        const QList<RecordedRequest> requests = m_server->requests();
        EXPECT_EQ(requests.size(), 1);
        // A failed EXPECT does not leave the function, so the empty list is handled here: first()
        // on it would be invalid.
        return requests.isEmpty() ? QByteArray() : requests.first().target;
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineCrossrefSearch> m_engine;
    std::mutex m_mutex;
    // Holds for tests that never call answerWith; the fixture object is new for each test, so a
    // replaced answer does not leak into the next one.
    RecordedAnswer m_answer
        = RecordedAnswer::text(200, "application/json", crossrefSearchFixture("search-answer.json"));
};

// --- Identity

TEST_F(CrossrefSearchEngine, IdentityKeepsTheFixedSourceWhateverHostIsConfigured)
{
    EXPECT_EQ(m_engine->name(), u("Crossref Search"));
    EXPECT_EQ(m_engine->abbreviation(), u("Xref S"));
    EXPECT_EQ(m_engine->quality(), 50);
    // The requests go to the loopback server, the stored identifiers do not
    // follow it.
    EXPECT_EQ(m_engine->identifier(), u("search.crossref.org"));
    EXPECT_EQ(m_engine->website(), QUrl(m_server->baseAddress()).authority());
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceCROSSREFSEARCH));

    qunsetenv("TOMELY_CROSSREF_SEARCH_HOST");
    // The engine was created while the variable was set, yet an operation made after its removal
    // has the public host: the host is not fixed when the engine is created.
    const auto op = std::make_shared<ZRSearchEngineOperationCrossrefSearch>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    EXPECT_EQ(op->baseURL(), u("https://search.crossref.org"));
    EXPECT_EQ(op->defaultPageSize(), 20u);
}

// --- Query translation

TEST_F(CrossrefSearchEngine, QueriesBecomeFreeTextAndParameters)
{
    // query, request target, comparison text, warning (a prefix) or none
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"a OR b", "/dois?q=a+b", "a b", "No support for OR operator, using AND instead."},
        {"a NOT b", "/dois?q=a+%21b", "a", nullptr},
        {"smith ta:nature", "/dois?q=smith&publication=nature", "smith nature", nullptr},
        {"ta:nature", "/dois?q=&publication=nature", "nature", nullptr},
        {"NOT ta:nature", "/dois?q=&publication=nature", "nature", "No support for NOT operator when searching for field"},
        {"einstein yr:1905", "/dois?q=einstein&year=1905", "einstein 1905", nullptr},
        {"ti:relativity", "/dois?q=relativity", "relativity", nullptr},
    };
    // Journal and year leave the free text and become parameters, so "ta:nature" alone still sends
    // an empty q. A title code is dropped without a warning and its word searched as free text. An
    // excluded journal is searched for all the same, with a warning, while an excluded word is
    // sent with an escaped "!" before it.
    for (const auto& [query, target, comparison, warning] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        const auto op = run(u(query));
        EXPECT_EQ(onlyTarget(), QByteArray(target));
        // The comparison text is what the hits' references are measured against. It keeps journal
        // and year although they are not in q ("einstein yr:1905" gives "einstein 1905") and
        // leaves out an excluded word ("a NOT b" gives "a").
        EXPECT_EQ(op->allSearchTerms().join(u(" ")), u(comparison));
        if (warning) {
            // Stops the test unless there is exactly one warning, because first() below needs it.
            ASSERT_EQ(op->warnings().size(), 1);
            EXPECT_TRUE(op->warnings().first().toString().startsWith(u(warning)))
                << op->warnings().first().toString().toStdString();
        } else {
            EXPECT_TRUE(op->warnings().isEmpty());
        }
    }
}

TEST_F(CrossrefSearchEngine, FieldCodesTheServiceCannotSearchAreWarnedOnlyWhenAsked)
{
    // One operation serves all rows and is never performed, so its warnings add up. The row that
    // warns must stay last: with "au:smith" first, the rows after it would find one warning where
    // they expect none.
    const auto op = std::make_shared<ZRSearchEngineOperationCrossrefSearch>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    const std::pair<const char*, qsizetype> cases[] = {{"ta:nature", 0}, {"dp:1905", 0}, {"x", 0}, {"au:smith", 1}};
    for (const auto& [word, warnings] : cases) {
        const auto term = ZRQueryTerm::create(u(word));
        // The journal and date codes give "all" as well; what sets the author code apart is the
        // warning, not the returned field.
        EXPECT_EQ(op->fieldCodeForTerm(term), u("all")) << word;
        EXPECT_EQ(op->warnings().size(), warnings) << word;
    }
}

// --- Errors

TEST_F(CrossrefSearchEngine, FailuresGiveTheirErrorsAndOtherStatusesEndQuietly)
{
    // answer, error code (0 for none)
    const std::pair<RecordedAnswer, qint64> cases[] = {
        {RecordedAnswer::text(200, "application/json", "[]"), 1001},
        {RecordedAnswer::text(200, "application/json", "{}"), 1001},
        {RecordedAnswer::text(200, "text/html", "<html>busy</html>"), 1001},
        {RecordedAnswer::text(500, "text/plain", "[]"), -500},
        {RecordedAnswer::text(404, "text/plain", "not here"), 0},
        {RecordedAnswer::text(503, "application/json", crossrefSearchFixture("search-answer.json")), 0},
    };
    // An answer of status 200 without usable hits, be it an empty array, an object or HTML, gives
    // 1001. Status 500 gives its own code although its body is a valid empty array. The 503 row
    // carries the full fixture and still ends with no results and no error, so the body of such a
    // status is not read as hits.
    for (const auto& [answer, code] : cases) {
        SCOPED_TRACE(code);
        answerWith(answer);
        const auto op = run(u("electrodynamics"));
        EXPECT_EQ(op->error().code(), code) << op->error().debugDescription().toStdString();
        if (code != 0)
            EXPECT_EQ(op->error().domain(), u("ZRSearchEngineOperationCrossrefSearch"));
        else
            EXPECT_TRUE(op->error().isNull());
        EXPECT_TRUE(op->results().isEmpty());
    }
    // Not JSON: the decoding error is the underlying one.
    answerWith(RecordedAnswer::text(200, "application/json", "[{\"doi\":"));
    const auto op = run(u("electrodynamics"));
    EXPECT_EQ(op->error().code(), 1001);
    EXPECT_EQ(op->error().localizedDescription(), u("Couldn't retrieve data from CrossRef Metadata Search."));
    // Tells broken JSON from an answer that decodes but holds no hits, as both have the code 1001.
    EXPECT_NE(op->error().underlyingError(), nullptr);
}

TEST_F(CrossrefSearchEngine, NoQueryAndNoServiceGiveErrorsOfTheirOwn)
{
    const auto empty = run(u(""));
    EXPECT_EQ(empty->error().code(), 1004);
    EXPECT_EQ(empty->error().localizedDescription(), u("Missing CrossRef Search query"));
    // Has to come before the reset below, which leaves m_server null.
    EXPECT_TRUE(m_server->requests().isEmpty());

    // The service's port closed: the transfer's own error.
    m_server.reset();
    // The environment still names the closed server's address, so the operation tries to connect
    // there and fails.
    const auto unreachable = run(u("electrodynamics"));
    EXPECT_FALSE(unreachable->error().isNull());
    EXPECT_NE(unreachable->error().domain(), u("ZRSearchEngineOperationCrossrefSearch"));
    EXPECT_TRUE(unreachable->results().isEmpty());
}

// --- Hits

TEST_F(CrossrefSearchEngine, KeptHitsAreOrderedByHowCloselyTheirReferenceHoldsTheWords)
{
    const auto op = run(u("electrodynamics moving bodies"));
    // The checks below index the results and follow their pointers, so an error has to end the
    // test here.
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // Score 59 is dropped, 60 kept; the close reference of score 60 comes
    // before the far one of score 100.
    EXPECT_EQ(titlesOf(op->results()),
        (QStringList{u("On the electrodynamics of moving bodies"), u("Electrodynamics of moving media"),
            u("Moving pictures and their audiences")}));
    // The dropped hit is not counted here. When no hit is kept at all, the total stays that of the
    // answer, as HitsBelowTheMinimumLeaveTheTotalOfTheAnswer shows.
    EXPECT_EQ(op->totalResultCount(), 3);
    EXPECT_FALSE(op->canFetchMoreResults());

    const ZRPublication& einstein = *op->results().at(0);
    EXPECT_EQ(einstein.doi(), u("10.1000/abc.60"));
    EXPECT_EQ(einstein.repositoryIDForSource(ZRRepositoryIDSourceCROSSREFSEARCH), u("10.1000/abc.60"));
    EXPECT_EQ(einstein.quality(), 50);
    EXPECT_EQ(einstein.volume(), u("17"));
    // The date may be missing, and the next line reads through it.
    ASSERT_TRUE(einstein.composedPublicationDate());
    EXPECT_EQ(einstein.composedPublicationDate()->year(), 1905);
    EXPECT_EQ(lastNamesOfPeople(einstein), QStringList{u("Einstein")});

    // A book without a DOI has no identifier at the source.
    const ZRPublication& book = *op->results().at(1);
    EXPECT_TRUE(book.doi().isEmpty());
    EXPECT_TRUE(book.repositoryIDForSource(ZRRepositoryIDSourceCROSSREFSEARCH).isEmpty());
    EXPECT_EQ(lastNamesOfPeople(book), (QStringList{u("Landau"), u("Lifshitz")}));

    const ZRPublication& film = *op->results().at(2);
    // The DOI's capitals survive in the stored identifier.
    EXPECT_EQ(film.repositoryIDForSource(ZRRepositoryIDSourceCROSSREFSEARCH), u("10.1000/XYZ.100"));
    EXPECT_EQ(lastNamesOfPeople(film), (QStringList{u("Olsen"), u("Lund")}));
}

TEST_F(CrossrefSearchEngine, EqualDistancesGoByScoreThenByYear)
{
    // Distance outranks score, and score outranks year. "closest" leads with the lowest score and
    // the oldest year because its reference equals the query text. The other three share one
    // distance, so 90 comes before the two of 70, and of those 2005 comes before 1999.
    const QJsonArray hits{crossrefSearchHit(70, u("older"), u("1999"), u("unrelated words")),
        crossrefSearchHit(90, u("best"), u("1990"), u("unrelated words")),
        crossrefSearchHit(70, u("newer"), u("2005"), u("unrelated words")),
        crossrefSearchHit(60, u("closest"), u("1980"), u("quantum"))};
    // Called without a server on an already decoded list. The empty last argument means no
    // callback, and all four hits are returned.
    const auto parsed = ZRSearchEngineOperationCrossrefSearch::parsedResultRecordsFromSerializedJSONData(
        QJsonDocument::fromJson(crossrefSearchAnswer(hits)).array().toVariantList(), u("quantum"), 50, {});
    EXPECT_EQ(titlesOf(parsed), (QStringList{u("closest"), u("best"), u("newer"), u("older")}));
    // The callback ends the reading before the publication it refuses.
    const auto two = ZRSearchEngineOperationCrossrefSearch::parsedResultRecordsFromSerializedJSONData(
        QJsonDocument::fromJson(crossrefSearchAnswer(hits)).array().toVariantList(), u("quantum"), 50,
        [](const std::shared_ptr<ZRPublication>&, qint64 index) { return index < 2; });
    // The callback accepts index 0 and 1 and refuses 2. The two left are the best two, not the
    // first two of the answer, so the sorting is done before the callback is asked.
    EXPECT_EQ(titlesOf(two), (QStringList{u("closest"), u("best")}));
}

TEST_F(CrossrefSearchEngine, ResolverAddressesAreCutFromDOIs)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://dx.doi.org/10.1000/a.1", "10.1000/a.1"},
        {"https://dx.doi.org/10.1000/a.1", "10.1000/a.1"},
        {"https://doi.org/10.1000/a.1", "10.1000/a.1"},
        {"HTTP://DX.DOI.ORG/10.1000/a.1", "10.1000/a.1"},
        {"10.1000/a.1", "10.1000/a.1"},
        {"https://example.org/10.1000/a.1", "https://example.org/10.1000/a.1"},
    };
    // The scheme and host are matched whatever their letter case. An address on another host is
    // left whole, even though a DOI follows it.
    for (const auto& [doi, bare] : cases)
        EXPECT_EQ(ZRSearchEngineOperationCrossrefSearch::doiWithoutResolverPrefix(u(doi)), u(bare)) << doi;
}

TEST_F(CrossrefSearchEngine, HitsBelowTheMinimumLeaveTheTotalOfTheAnswer)
{
    answerWith(RecordedAnswer::text(200, "application/json",
        crossrefSearchAnswer({crossrefSearchHit(59, u("a"), u("2000"), u("x")),
            crossrefSearchHit(12, u("b"), u("2000"), u("x"))})));
    const auto op = run(u("electrodynamics"));
    // Weak hits are no failure: this answer has two hits, scored 59 and 12, and ends without an
    // error, whereas an empty array gives 1001.
    EXPECT_TRUE(op->error().isNull());
    EXPECT_TRUE(op->results().isEmpty());
    EXPECT_EQ(op->totalResultCount(), 2);
    EXPECT_TRUE(op->canFetchMoreResults());
}

// --- Hostile answers

TEST_F(CrossrefSearchEngine, HugeAnswersAreReadWithinBounds)
{
    // 100,000 hits, one of them with a COinS text of 1 MB and one with a
    // reference of markup nested 10,000 deep.
    QJsonArray hits;
    for (int i = 0; i < 100000; ++i)
        hits.append(crossrefSearchHit(80, u("t%1").arg(i), u("2000"), u("electrodynamics")));
    QString coins = u("rft.atitle=huge");
    // Stops at the first length of at least 1,048,576 characters, always after a whole author
    // pair, so the text is large but well formed.
    while (coins.size() < (1 << 20))
        coins += u("&amp;rft.au=Lund%2C+Per");
    QJsonObject huge = hits.at(0).toObject();
    huge.insert(u("coins"), coins);
    // toObject gave a copy, so the changed hit has to be put back into the array; the same goes
    // for the nested one below.
    hits.replace(0, huge);
    QJsonObject deep = hits.at(1).toObject();
    // Without its tags the reference is the query word itself, so this hit should be kept like its
    // neighbours, and "t1" is looked for below.
    deep.insert(u("fullCitation"), u("<i>").repeated(10000) + u("electrodynamics") + u("</i>").repeated(10000));
    hits.replace(1, deep);
    answerWith(RecordedAnswer::text(200, "application/json", crossrefSearchAnswer(hits)));

    const auto op = run(u("electrodynamics"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const QStringList titles = titlesOf(op->results());
    // The first hits of the answer are read, the huge COinS text left out.
    EXPECT_EQ(titles.size(), ZRSearchEngineOperationCrossrefSearch::maximumReadHits - 1);
    EXPECT_FALSE(titles.contains(u("huge")));
    EXPECT_TRUE(titles.contains(u("t1")));
    // Titles count from zero, so this number belongs to the first hit past the bound.
    EXPECT_FALSE(titles.contains(u("t%1").arg(ZRSearchEngineOperationCrossrefSearch::maximumReadHits)));
}

TEST_F(CrossrefSearchEngine, AnAnswerAboveTheSizeLimitIsAnError)
{
    // Each reference has 10,485,760 characters, so four of them make a body of a little over 40
    // MiB. All four hits score 80, above the minimum, so the empty result cannot come from the
    // score threshold.
    const QString reference = u("x").repeated(10 << 20);
    answerWith(RecordedAnswer::text(200, "application/json",
        crossrefSearchAnswer({crossrefSearchHit(80, u("a"), u("2000"), reference),
            crossrefSearchHit(80, u("b"), u("2000"), reference), crossrefSearchHit(80, u("c"), u("2000"), reference),
            crossrefSearchHit(80, u("d"), u("2000"), reference)})));
    const auto op = run(u("electrodynamics"));
    EXPECT_FALSE(op->error().isNull());
    EXPECT_TRUE(op->results().isEmpty());
}

} // namespace
