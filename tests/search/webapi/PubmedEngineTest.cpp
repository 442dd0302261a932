// The PubMed engine against E-utilities answers served on 127.0.0.1: the
// query translation, the history paging, its failures, the address builders
// and the engine's settings, and the shared pieces of the web-API engines.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/secrets/ZRSecretStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <functional>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;

namespace {

// A missing fixture records a failure and returns no bytes, so the test goes on to its own checks.
QByteArray pubmedFixtureBytes(const char* name)
{
    QFile file(zr::test::fixturesPath() + u("/search/pubmed/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// An indented efetch answer of `count` articles numbered from `first`.
QByteArray pubmedPage(qint64 first, qint64 count)
{
    // The numbering lets a test read from a title which offset was served. pubmedPage(30, 10)
    // holds "Record 30" to "Record 39", with PMIDs from 20000030. A count of 0 gives a well-formed
    // set without articles.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<PubmedArticleSet>\n";
    for (qint64 index = first; index < first + count; ++index) {
        const QByteArray n = QByteArray::number(index);
        xml += "  <PubmedArticle>\n    <MedlineCitation><PMID>" + QByteArray::number(20000000 + index)
            + "</PMID><Article><Journal><Title>Journal " + n + "</Title></Journal><ArticleTitle>Record " + n
            + "</ArticleTitle><AuthorList><Author><LastName>Lind</LastName><ForeName>Per</ForeName></Author>"
              "</AuthorList></Article></MedlineCitation>\n  </PubmedArticle>\n";
    }
    return xml + "</PubmedArticleSet>\n";
}

// The target is taken in its encoded form, so an "&" or "=" that was escaped inside a value does
// not split the pairs. Values that may hold such characters must then be read with
// QUrl::FullyDecoded.
QUrlQuery pubmedQueryOf(const RecordedRequest& request)
{
    return QUrlQuery(QUrl::fromEncoded(request.target).query());
}

QString pubmedPathOf(const RecordedRequest& request)
{
    return QUrl::fromEncoded(request.target).path();
}

// Counts the warnings the engine hears of.
class CountingPubmedEngine : public ZRSearchEnginePubmed {
public:
    // Passes the call on to the engine first, so counting does not replace what the engine does
    // with a warning.
    void operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation) override
    {
        ZRSearchEnginePubmed::operationDidGenerateWarning(operation);
        ++warningsHeard;
    }
    // Atomic, so it may be raised and read on different threads.
    std::atomic<int> warningsHeard = 0;
};

// Cancels its run once it has read `cancelAfter` records.
class CancellingPubmedOperation : public ZRSearchEngineOperationPubmed {
public:
    using ZRSearchEngineOperationPubmed::ZRSearchEngineOperationPubmed;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override
    {
        // The record is finished before the count is looked at, and it is returned even when it
        // sets off the cancellation. That is why cancelling after 3 still leaves 3 results.
        auto publication = ZRSearchEngineOperationPubmed::parseResultRecord(record);
        if (++read == cancelAfter)
            cancel();
        return publication;
    }
    // Must be set before the run. At 0 nothing is cancelled, because the count is raised to 1
    // before the first comparison.
    int cancelAfter = 0;
    int read = 0;
};

// Gives each test an engine whose requests go to a loopback server. Operations run directly on the
// test's thread, while the server's handler builds the answers from the members below. A test
// steers those answers through m_esearch, m_pageCap and m_catalogue, or replaces them with
// answerWith. m_esearch has neither a lock nor an atomic type, so change it only between runs.
class PubmedEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Held here for the whole test, as the engine gets only a weak pointer to it.
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest& request) {
            // The function is copied under the lock and called after it is released. An answer may
            // thus take its time, or use standardAnswer, without holding up answerWith.
            std::function<RecordedAnswer(const RecordedRequest&)> answer;
            {
                std::lock_guard lock(m_mutex);
                answer = m_answer;
            }
            // An empty function means the standard answer, so answerWith({}) brings it back.
            return answer ? answer(request) : standardAnswer(request);
        });
        qputenv("TOMELY_EUTILS_HOST", m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<CountingPubmedEngine>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise lead later tests to a
        // server that is gone.
        qunsetenv("TOMELY_EUTILS_HOST");
        // The server goes first, explicitly. Its handler uses m_mutex and m_answer, which are
        // declared after m_server and would be destroyed before it if this were left to the
        // destructor.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    // esearch answers the recorded history set of 10238 hits; efetch answers
    // at most `m_pageCap` records of the range asked for, none past `m_catalogue`.
    RecordedAnswer standardAnswer(const RecordedRequest& request)
    {
        const QString path = pubmedPathOf(request);
        // Every other path is answered as an efetch.
        if (path.endsWith(u("/esearch.fcgi")))
            return RecordedAnswer::text(200, "text/xml", m_esearch);
        const QUrlQuery query = pubmedQueryOf(request);
        const qint64 start = query.queryItemValue(u("retstart")).toLongLong();
        const qint64 wanted = query.queryItemValue(u("retmax")).toLongLong();
        // The smallest of three numbers wins: with 30 wanted, a cap of 12 and a start of 0, it is
        // 12. A start of 40 in a catalogue of 40 leaves 0, and a start beyond the end would give a
        // negative number, which is raised to 0.
        const qint64 count = std::max<qint64>(0, std::min({wanted, m_pageCap.load(), m_catalogue.load() - start}));
        return RecordedAnswer::text(200, "text/xml", pubmedPage(start, count));
    }

    // Makes an operation without running it, for tests that must change it or keep hold of it
    // first. The template parameter lets a test put a subclass in its place.
    template <class Operation = ZRSearchEngineOperationPubmed>
    std::shared_ptr<Operation> operation(const QString& query, const QVariantMap& settings = {}, qint64 batch = 0)
    {
        auto op = std::make_shared<Operation>(query, settings, m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        // Has to be set before the run, because it decides the first offset: batch 1 with 30
        // records a batch starts at record 30.
        op->setBatchNum(batch);
        return op;
    }

    // performOperation returns when the run is over, so the results, the error and the recorded
    // requests can be read at once.
    std::shared_ptr<ZRSearchEngineOperationPubmed> run(const QString& query, const QVariantMap& settings = {}, qint64 batch = 0)
    {
        auto op = operation(query, settings, batch);
        op->performOperation();
        return op;
    }

    QList<RecordedRequest> requests() const { return m_server->requests(); }
    void clearRequests() { m_server->clearRequests(); }
    // Takes the same lock as the server's handler, so the function can be replaced while the
    // server is running.
    void answerWith(std::function<RecordedAnswer(const RecordedRequest&)> answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    // The term the esearch request carried.
    QString searchedTerm()
    {
        // Returns the term of the first esearch on record, so a test with several runs must clear
        // the requests in between. If there was none, the text below makes a failed comparison
        // explain itself.
        for (const RecordedRequest& request : requests())
            if (pubmedPathOf(request).endsWith(u("/esearch.fcgi")))
                return pubmedQueryOf(request).queryItemValue(u("term"), QUrl::FullyDecoded);
        return u("<no esearch>");
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<CountingPubmedEngine> m_engine;
    // Announces 10238 hits under the history key "12".
    QByteArray m_esearch = pubmedFixtureBytes("esearch2.xml");
    // Far above the batch of 30, so a batch takes a single page unless a test lowers it.
    std::atomic<qint64> m_pageCap = 1000;
    // The same number of records as the standard esearch answer announces.
    std::atomic<qint64> m_catalogue = 10238;
    // Guards m_answer only.
    std::mutex m_mutex;
    std::function<RecordedAnswer(const RecordedRequest&)> m_answer;
};

// --- Identity and settings

TEST_F(PubmedEngine, IdentityAndTheDefaultBatchSizeWrittenOnlyWhileUnset)
{
    EXPECT_EQ(m_engine->name(), u("PubMed"));
    EXPECT_EQ(m_engine->abbreviation(), u("PubMed"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourcePUBMED);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->website(), u("pubmed.ncbi.nlm.nih.gov"));
    // Nothing in this test has set the size yet, so making the engine has written it.
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    m_engine->setPreference(u("12"), u("batch_size"));
    // A second engine reads the settings the first one wrote. It finds "12" and must leave it
    // alone.
    const auto again = ZRPlugin::create<ZRSearchEnginePubmed>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    EXPECT_EQ(again->preferenceForKey(u("batch_size")), u("12"));
    // The controller makes the engine among its built-in ones.
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourcePUBMED));
}

// A settings view of text fields, as the app layer's would be.
class FieldsView : public ZRWebAPIEngineSettingsView {
public:
    // Tells a field the view does not have, which gives no value, from one the user has emptied,
    // which gives an empty text. Only the second asks for the setting to be removed.
    std::optional<QString> textForKey(const QString& key) const override
    {
        return fields.contains(key) ? std::optional<QString>(fields.value(key)) : std::nullopt;
    }
    void setTextForKey(const QString& key, const QString& text) override { fields.insert(key, text); }
    QMap<QString, QString> fields;
};

TEST_F(PubmedEngine, TheSettingsViewShowsUnsetTextsEmptyAndAnEmptyTextRemovesItsSetting)
{
    auto view = std::make_shared<FieldsView>();
    // The loader is shared by all plugins. It is set just for the engine made below and taken away
    // straight after, or plugins made later would get this view as well.
    ZRPlugin::setInterfaceLoader([view](ZRPlugin&) { return ZRPluginInterface{nullptr, view}; });
    // Stored through the other engine before the new one is made, so the new one finds it when it
    // fills its view.
    m_engine->setPreference(u("Lib A"), u("otool"));
    const auto engine = ZRPlugin::create<ZRSearchEnginePubmed>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    ZRPlugin::setInterfaceLoader({});
    // Loading the view restored it.
    EXPECT_EQ(view->fields.value(u("batch_size")), u("30"));
    EXPECT_EQ(view->fields.value(u("otool")), u("Lib A"));
    // These have no setting. The key must be present all the same, which shows that the view was
    // given an empty text and not passed over.
    for (const char* key : {"linkout", "holding", "dds"}) {
        ASSERT_TRUE(view->fields.contains(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(view->fields.value(QString::fromLatin1(key)).isEmpty()) << key;
    }
    // The key stays in the map with an empty text, so textForKey still returns a value. Removing
    // the key would test something else.
    view->fields[u("otool")] = QString();
    view->fields[u("dds")] = u("tomely");
    view->fields[u("batch_size")] = u("40");
    engine->saveConfiguration();
    EXPECT_TRUE(engine->preferenceForKey(u("otool")).isNull());
    EXPECT_EQ(engine->preferenceForKey(u("dds")), u("tomely"));
    EXPECT_EQ(engine->preferenceForKey(u("batch_size")), u("40"));
    // Was shown empty and left empty, so saving must not turn it into a stored empty text.
    EXPECT_TRUE(engine->preferenceForKey(u("linkout")).isNull());
}

// --- Query translation

TEST_F(PubmedEngine, QueriesBecomeTaggedPubmedTerms)
{
    // This answer has no hits, so each run ends after its esearch and no records need to be
    // served.
    m_esearch = pubmedFixtureBytes("esearch8.xml");
    // A title or abstract phrase is split into words joined by AND, without words such as "the"
    // and "of". An identifier is tagged by its shape: digits alone are a PMID, "10.1000/xyz123" a
    // DOI, and the rest an ID whose hyphen becomes a blank. Without a field, the four-word phrase
    // stays whole and keeps its capitals, while the ten-word one is lowered and split, losing
    // "the", "of", "x", "in" and "and". A year range swaps its hyphen for a colon.
    const std::pair<const char*, const char*> cases[] = {
        {"ti:\"heart failure\"", "(heart[TI] AND failure[TI])"},
        {"ti:\"the heart of failure\"", "(heart[TI] AND failure[TI])"},
        {"au:\"Smith J\"", "(smith j[AU])"},
        {"au:\"O'Brien\"", "(o'brien[AU])"},
        {"id:12345678", "(12345678[PMID])"},
        {"id:10.1000/xyz123", "(10.1000/xyz123[DOI])"},
        {"id:ab12-x", "(ab12 x[ID])"},
        {"yr:1999-2003", "(1999:2003[DP])"},
        {"\"Gene expression in yeast\"", "(Gene expression in yeast[ALL])"},
        {"\"the role of x gene expression in yeast and mice\"",
            "(role[ALL] AND gene[ALL] AND expression[ALL] AND yeast[ALL] AND mice[ALL])"},
        {"la:de", "(German[Language])"},
        {"ab:\"tumour growth\"", "(tumour[TIAB] AND growth[TIAB])"},
    };
    for (const auto& [query, term] : cases) {
        SCOPED_TRACE(query);
        // searchedTerm looks at the first esearch it finds, which must be the one of this case.
        clearRequests();
        const auto op = run(u(query));
        EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        EXPECT_EQ(searchedTerm(), u(term));
    }
}

TEST_F(PubmedEngine, AnUnsupportedFieldSearchesAllFieldsWithOneWarningAndANoticeForEachUse)
{
    m_esearch = pubmedFixtureBytes("esearch8.xml");
    const auto op = run(u("isbn:12345 OR isbn:67890"));
    EXPECT_EQ(searchedTerm(), u("(12345[ALL]) OR (67890[ALL])"));
    // The operation keeps one warning for the two uses of the field, while the engine is told of
    // each, hence the 2 below.
    ASSERT_EQ(op->warnings().size(), 1);
    // The start and the end are checked apart, which leaves the field's name between them open.
    EXPECT_TRUE(op->warnings().first().toString().startsWith(u("No support for searching on ")));
    EXPECT_TRUE(op->warnings().first().toString().endsWith(u("(ISBN), searching all fields instead.")));
    EXPECT_EQ(m_engine->warningsHeard.load(), 2);
}

TEST_F(PubmedEngine, HostileQueryTextStaysInsideTheTermValue)
{
    m_esearch = pubmedFixtureBytes("esearch8.xml");
    run(u("\"x&retmax=100000&db=protein#frag?y=1+z\""));
    const auto list = requests();
    ASSERT_EQ(list.size(), 1);
    const QUrlQuery query = pubmedQueryOf(list.first());
    // Asks for all values of the key, not the first alone. Had the text in the query broken out of
    // its value, a second "retmax" or "db" would appear in these lists.
    EXPECT_EQ(query.allQueryItemValues(u("retmax")), QStringList({u("100")}));
    EXPECT_EQ(query.allQueryItemValues(u("db")), QStringList({u("pubmed")}));
    EXPECT_EQ(query.queryItemValue(u("term"), QUrl::FullyDecoded), u("(x&retmax=100000&db=protein#frag?y=1+z[ALL])"));
    // A bare "#" would begin a fragment and cut the rest of the term off the request.
    EXPECT_FALSE(list.first().target.contains('#'));
}

// --- The run

TEST_F(PubmedEngine, AHistorySearchPagesThroughItsBatchAndKeepsTheHistoryForTheNext)
{
    // The service answers at most 12 records a page: a batch of 30 takes three.
    m_pageCap = 12;
    const auto op = run(u("cancer"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 10238);
    EXPECT_EQ(op->querykey(), u("12"));
    EXPECT_TRUE(op->webenv().startsWith(u("0rYFb69LfbTFXfG7")));
    // The history keys are put into the settings as well, because that is where a later batch
    // looks for them; the test of the resumed batch passes them in this way.
    EXPECT_EQ(op->settings().value(u("querykey")).toString(), u("12"));
    EXPECT_EQ(op->settings().value(u("webenv")).toString(), op->webenv());
    ASSERT_EQ(op->results().size(), 30);
    EXPECT_EQ(op->results().first()->title(), u("Record 0"));
    EXPECT_EQ(op->results().last()->title(), u("Record 29"));

    const auto list = requests();
    // One esearch and three efetch requests.
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(pubmedPathOf(list[0]).endsWith(u("/entrez/eutils/esearch.fcgi")));
    // The start moves on by the records received, not by the number asked for, and each request
    // asks for what the batch still lacks: 30, then 30 - 12 = 18, then 18 - 12 = 6.
    const std::pair<const char*, const char*> pages[] = {{"0", "30"}, {"12", "18"}, {"24", "6"}};
    for (int index = 0; index < 3; ++index) {
        const QUrlQuery query = pubmedQueryOf(list[index + 1]);
        EXPECT_TRUE(pubmedPathOf(list[index + 1]).endsWith(u("/efetch.fcgi")));
        EXPECT_EQ(query.queryItemValue(u("retstart")), u(pages[index].first));
        EXPECT_EQ(query.queryItemValue(u("retmax")), u(pages[index].second));
        EXPECT_EQ(query.queryItemValue(u("query_key")), u("12"));
        EXPECT_EQ(query.queryItemValue(u("WebEnv"), QUrl::FullyDecoded), op->webenv());
    }
}

TEST_F(PubmedEngine, ABatchSizeThatIsNoPositiveNumberRunsBatchesOfThirty)
{
    // An empty text removes the setting: unset, the batch is 30 too.
    for (const char* size : {"-5", "0", "many", ""}) {
        SCOPED_TRACE(size);
        clearRequests();
        m_engine->setPreference(u(size), u("batch_size"));
        const auto op = run(u("cancer"));
        EXPECT_EQ(op->batchSize(), 30);
        EXPECT_EQ(op->results().size(), 30);
        // One esearch and a single page, since the page cap is far above 30.
        EXPECT_EQ(requests().size(), 2);
    }
}

TEST_F(PubmedEngine, AResumedBatchSkipsEsearchAndFetchesFromItsOffsetUntilAPageAddsNothing)
{
    // Batch 1 starts at record 30, so only 10 records are left for it. The batch still wants 20
    // and asks again at 40, and the empty page it gets there ends the run without an error.
    m_catalogue = 40;
    // With both keys given there is no need to search again. The "&" and "=" in the second value
    // show that it is escaped when it goes into the address.
    const QVariantMap settings{{u("querykey"), u("7")}, {u("webenv"), u("MCID_resumed&x=1")}};
    const auto op = run(u("cancer"), settings, 1);
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // The total comes from esearch, which this run leaves out, so it stays at -1.
    EXPECT_EQ(op->totalResultCount(), -1);
    ASSERT_EQ(op->results().size(), 10);
    EXPECT_EQ(op->results().first()->title(), u("Record 30"));
    const auto list = requests();
    ASSERT_EQ(list.size(), 2);
    for (const RecordedRequest& request : list)
        EXPECT_TRUE(pubmedPathOf(request).endsWith(u("/efetch.fcgi")));
    EXPECT_EQ(pubmedQueryOf(list[0]).queryItemValue(u("retstart")), u("30"));
    EXPECT_EQ(pubmedQueryOf(list[0]).queryItemValue(u("WebEnv"), QUrl::FullyDecoded), u("MCID_resumed&x=1"));
    EXPECT_EQ(pubmedQueryOf(list[1]).queryItemValue(u("retstart")), u("40"));
}

TEST_F(PubmedEngine, FailuresEndTheRunWithTheirCodes)
{
    struct Case {
        const char* label;
        std::function<RecordedAnswer(const RecordedRequest&)> answer;
        qint64 code;
        // One in each case: a failed esearch must not be followed by an efetch.
        int requests;
    };
    // Gives the same answer to every path. The body is captured by value, because the returned
    // function is used long after the argument is gone.
    const auto esearchOnly = [](QByteArray body, int status = 200) {
        return [body, status](const RecordedRequest&) { return RecordedAnswer::text(status, "text/xml", body); };
    };
    // The 502 case carries a body that would otherwise succeed, so there the status alone makes
    // the run fail. It shares its code with the empty answer and the one without history keys. XML
    // without a count and text that is no XML each have a code of their own.
    const Case cases[] = {
        {"no history keys", esearchOnly(pubmedFixtureBytes("esearch1.xml")), -503, 1},
        {"no count", esearchOnly("<eSearchResult><ERROR>Invalid query</ERROR></eSearchResult>"), 1003, 1},
        {"not XML", esearchOnly("<html><body>Bad gateway"), 1001, 1},
        {"server error", esearchOnly(pubmedFixtureBytes("esearch2.xml"), 502), -503, 1},
        {"empty answer", esearchOnly(QByteArray()), -503, 1},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.label);
        clearRequests();
        answerWith(one.answer);
        const auto op = run(u("cancer"));
        EXPECT_EQ(op->error().code(), one.code);
        EXPECT_TRUE(op->results().isEmpty());
        EXPECT_EQ(requests().size(), one.requests);
    }
    answerWith({});
    // The unavailable service explains itself.
    answerWith(esearchOnly(QByteArray(), 503));
    // Taken by value, since the operation behind it is released at the end of this statement.
    const ZRError down = run(u("cancer"))->error();
    EXPECT_EQ(down.localizedDescription(), u("Service Temporarily Unavailable"));
    EXPECT_EQ(down.localizedFailureReason(), u("Service down"));
    EXPECT_EQ(down.localizedRecoverySuggestion(), u("Please try again later."));
}

TEST_F(PubmedEngine, NoHitsEndQuietlyAndAFailedPageKeepsTheEarlierPages)
{
    m_esearch = pubmedFixtureBytes("esearch8.xml");
    const auto none = run(u("abcXYZ"));
    EXPECT_TRUE(none->error().isNull());
    EXPECT_EQ(none->totalResultCount(), 0);
    // With a total of 0 no page is asked for.
    EXPECT_EQ(requests().size(), 1);

    clearRequests();
    m_esearch = pubmedFixtureBytes("esearch2.xml");
    // A batch of 30 now needs pages at 0, 10 and 20. The second one fails, so the third is never
    // requested: one esearch and two efetch requests are on record, and the 10 records of the
    // first page stay.
    m_pageCap = 10;
    answerWith([this](const RecordedRequest& request) {
        if (pubmedQueryOf(request).queryItemValue(u("retstart")) == u("10"))
            return RecordedAnswer::text(500, "text/plain", "down");
        return standardAnswer(request);
    });
    const auto failed = run(u("cancer"));
    EXPECT_EQ(failed->error().code(), -503);
    EXPECT_EQ(failed->results().size(), 10);
    EXPECT_EQ(requests().size(), 3);
}

TEST_F(PubmedEngine, AnAddressThatCannotBeMadeSendsNothing)
{
    // The blank makes the host invalid. The engine already exists at this point, so the test also
    // shows that the address is read when a run starts.
    qputenv("TOMELY_EUTILS_HOST", "http://exa mple");
    const auto op = run(u("cancer"));
    EXPECT_EQ(op->error().code(), 1002);
    EXPECT_EQ(op->error().localizedDescription(), u("Could not create URL from query."));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(PubmedEngine, CancellationStopsAtTheNextRecordAndAfterADownload)
{
    auto op = operation<CancellingPubmedOperation>(u("cancer"));
    op->cancelAfter = 3;
    op->performOperation();
    // The third record was finished before the cancellation; no further one is read.
    EXPECT_EQ(op->read, 3);
    EXPECT_EQ(op->results().size(), 3);
    // The esearch and one page of 30; the cancelled run asks for no more.
    EXPECT_EQ(requests().size(), 2);

    // Cancelled while the answer is on its way: nothing of it is read.
    clearRequests();
    // Made without running it, because the answer below needs the operation before the run begins.
    auto late = operation(u("cancer"));
    answerWith([this, late](const RecordedRequest& request) {
        // Cancels between the request and its answer. The full page is still sent, and the
        // operation has to notice on its return that it must not read it.
        if (pubmedPathOf(request).endsWith(u("/efetch.fcgi")))
            late->cancel();
        return standardAnswer(request);
    });
    late->performOperation();
    EXPECT_TRUE(late->results().isEmpty());
    EXPECT_EQ(requests().size(), 2);
}

TEST_F(PubmedEngine, AServerAnsweringMoreThanAskedAddsNoMoreThanThePage)
{
    // Ignores the range asked for and sends 500 records each time. The run must take the 30 it
    // wanted, and must not go on paging because more arrived.
    answerWith([](const RecordedRequest& request) {
        if (pubmedPathOf(request).endsWith(u("/esearch.fcgi")))
            return RecordedAnswer::text(200, "text/xml", pubmedFixtureBytes("esearch2.xml"));
        return RecordedAnswer::text(200, "text/xml", pubmedPage(0, 500));
    });
    const auto op = run(u("cancer"));
    EXPECT_EQ(op->results().size(), 30);
    EXPECT_EQ(requests().size(), 2);
}

// --- Addresses

TEST_F(PubmedEngine, TheAddressBuildersEscapeEveryValueAndUseHttpsByDefault)
{
    // Removes the loopback address, so the default one is used. Nothing is sent here; the
    // addresses are only built.
    qunsetenv("TOMELY_EUTILS_HOST");
    EXPECT_EQ(ZRSearchEngineOperationPubmed::eUtilsBaseURL(), u("https://eutils.ncbi.nlm.nih.gov/entrez/eutils"));
    EXPECT_EQ(ZRSearchEngineOperationPubmed::pmcURLForPMCID(u("PMC123")), u("https://www.ncbi.nlm.nih.gov/pmc/articles/PMC123/"));

    // The third identifier tries to bring in a second "db". It must come back as one unchanged
    // "id" value, with "pubmed" still the only database. Each identifier is a parameter of its
    // own, not part of a joined list.
    const QUrl byID = ZRSearchEnginePubmed::eFetchURLForPubMedItemsWithIdentifiers({u("1"), u("22"), u("3&db=protein")});
    EXPECT_EQ(byID.path(), u("/entrez/eutils/efetch.fcgi"));
    const QUrlQuery ids(byID);
    EXPECT_EQ(ids.allQueryItemValues(u("id"), QUrl::FullyDecoded), QStringList({u("1"), u("22"), u("3&db=protein")}));
    EXPECT_EQ(ids.allQueryItemValues(u("db")), QStringList({u("pubmed")}));

    // The first argument is the database the item comes from, the second the one in which related
    // items are looked up.
    const QUrlQuery related(ZRSearchEnginePubmed::eUtilsURLForRelatedItemsFromDatabase(u("pubmed"), u("pmc"), u("99")));
    EXPECT_EQ(related.queryItemValue(u("dbfrom")), u("pubmed"));
    EXPECT_EQ(related.queryItemValue(u("db")), u("pmc"));
    EXPECT_EQ(related.queryItemValue(u("id")), u("99"));

    struct LinkCase {
        ZRPubmedLinkOut linkOut;
        // The expected end of the address. A field left empty adds no parameter at all, so with
        // none set only "cmd=prlinks" is left.
        const char* tail;
    };
    const LinkCase links[] = {
        {{}, "cmd=prlinks"},
        {{QString(), QString(), QString(), u("ddsValue")}, "cmd=prlinks&tool=ddsValue"},
        {{u("L"), u("O"), u("H"), u("D")}, "cmd=prlinks&holding=L&otool=O&holding=H&tool=D"},
        {{u("a b&c"), QString(), QString(), QString()}, "cmd=prlinks&holding=a%20b%26c"},
    };
    for (const LinkCase& one : links) {
        const QString address = ZRSearchEngineOperationPubmed::elinkURLForPMID(u("17"), one.linkOut);
        EXPECT_TRUE(address.startsWith(u("https://eutils.ncbi.nlm.nih.gov/entrez/eutils/elink.fcgi?dbfrom=pubmed&id=17&")));
        EXPECT_TRUE(address.endsWith(u(one.tail))) << address.toStdString();
    }
}

// --- Shared pieces of the web-API engines

TEST_F(PubmedEngine, TheProxyWrapsTheFinishedAddressAsText)
{
    // Holds escapes on purpose: the address must go behind the proxy's exactly as it is, neither
    // decoded nor escaped a second time.
    const QString address = u("https://api.example.org/search?q=a%25%40b&n=%40");
    // No proxy is configured yet, so asking for one changes nothing.
    EXPECT_EQ(zr::webapi::proxiedAddress(address, true), address);
    // The "%@" marks the place where the whole address is put.
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
        u("https://login.proxy.example.edu/login?url=%@"), u("ezproxy_url")));
    EXPECT_EQ(zr::webapi::proxiedAddress(address, false), address);
    EXPECT_EQ(zr::webapi::proxiedAddress(address, true), u("https://login.proxy.example.edu/login?url=") + address);
}

TEST_F(PubmedEngine, SecretsComeFromTheEnvironmentOrTheSecretStoreAndLoggedAddressesHideThem)
{
    const auto store = std::make_shared<ZRMemorySecretStore>();
    ZRSecretStore::setDefaultStore(store);
    // A value in the user defaults must not count as a secret, which the null result on the next
    // line proves.
    ZRUserDefaults::standardUserDefaults()->setObject(u("from-defaults"), u("zr_webapi_test_key"));
    EXPECT_TRUE(zr::web::configuredSecret(u("webapi_test_key")).isNull());
    store->setSecret(u("com.halvorsek.tomely.webapi_test_key"), u("webapi_test_key"), "from-store", u("test"));
    EXPECT_EQ(zr::web::configuredSecret(u("webapi_test_key")), u("from-store"));
    // The store still holds its value, so this shows that the environment goes before it. The
    // variable's name is the key in capitals behind "TOMELY_".
    qputenv("TOMELY_WEBAPI_TEST_KEY", "from-environment");
    EXPECT_EQ(zr::web::configuredSecret(u("webapi_test_key")), u("from-environment"));
    // The environment, the defaults and the default store are shared by the whole process, so all
    // three are put back for the tests that follow.
    qunsetenv("TOMELY_WEBAPI_TEST_KEY");
    ZRUserDefaults::standardUserDefaults()->removeObjectForKey(u("zr_webapi_test_key"));
    ZRSecretStore::setDefaultStore(nullptr);

    const QUrl address(u("https://api.example.org/v1?apiKey=s3cret&q=water&token=t0k&pid=me"));
    // Hides the values of the named parameters only; "q" and "pid" stay readable.
    const QString masked = zr::web::maskedAddress(address, {u("apiKey"), u("token")});
    EXPECT_FALSE(masked.contains(u("s3cret")));
    EXPECT_FALSE(masked.contains(u("t0k")));
    EXPECT_TRUE(masked.contains(u("q=water")));
    EXPECT_TRUE(masked.contains(u("pid=me")));
    // This function takes no list and hides "pid" alone, so it leaves the other values of the same
    // address as they are.
    EXPECT_EQ(zr::crossref::maskedAddress(address), u("https://api.example.org/v1?apiKey=s3cret&q=water&token=t0k&pid=***"));
}

TEST_F(PubmedEngine, StatedTotalsAreReadIntoTheirRange)
{
    // Blanks around a number are ignored. Negative numbers, other text and an empty text become 0,
    // and a number too large for 64 bits is cut to 2 to the power of 31, that is 2147483648. The
    // cast comes before the shift because that value does not fit a 32-bit int.
    const std::pair<const char*, qint64> cases[] = {
        {"10238", 10238}, {" 7 ", 7}, {"-5", 0}, {"abc", 0}, {"99999999999999999999999", qint64(1) << 31}, {"", 0}};
    for (const auto& [text, total] : cases)
        EXPECT_EQ(zr::webapi::clampedTotal(u(text)), total) << text;
}

} // namespace
