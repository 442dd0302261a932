/*
 * Runs the related-articles fetchers of PubMed and Europe PMC against a loopback HTTP server and
 * checks what they ask for, what they answer and what they announce. A PubMed fetch takes two
 * requests: elink turns the asked PMID into related identifiers, then efetch brings the records of
 * the first twenty. The answer reaches the caller's handler, while a notification tells observers
 * on the main thread, so tests await the handler first and then run the main loop. A good answer
 * is kept for the same query, and a failed one is not. The fixture points the fetchers at its
 * server through configuration values and process-wide shared objects, which have to be set before
 * a fetch and put back afterwards.
 */
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesEuropePMC.h"
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesPubMed.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/fetch/core/ZRFetchEventController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"
#include "tests/fetch/related/RelatedTestSupport.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::related::RelatedNotifications;
using PublicationList = ZRDataFetcherRelatedArticles::PublicationList;
using zr::test::related::RelatedAnswer;
using zr::test::related::titlesOf;

// Gives consecutive identifiers as decimal strings: numbered(100, 5) is "100" to "104", and a
// count of 0 gives an empty list.
QStringList numbered(int first, int count)
{
    QStringList identifiers;
    for (int n = 0; n < count; ++n)
        identifiers.append(QString::number(first + n));
    return identifiers;
}

// Builds the titles that the loopback efetch answer gives these PMIDs, in the same order, so
// comparing them with titlesOf() checks the order of the articles as well as their choice.
QStringList relatedTitles(const QStringList& pmids)
{
    QStringList titles;
    for (const QString& pmid : pmids)
        titles.append(zr::test::related::relatedTitle(pmid));
    return titles;
}

// Gives a test a PubMed fetcher whose E-utilities are the loopback server. A test has to set a
// server handler before it fetches, since the fixture installs none.
class RelatedArticlesPubMedTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        // A fatal assertion in the base SetUp() returns from that function alone, so without this
        // check the set-up would go on with a half-made library.
        if (HasFatalFailure())
            return;
        configuration.set("TOMELY_EUTILS_HOST", server.baseAddress().toUtf8());
        // Registers a delay of 0 for the loopback address, so the elink and efetch requests of a
        // test need not wait for each other.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        engines = zr::test::fetch::installPubMedEngine();
        fetcher = ZRPlugin::create<ZRDataFetcherRelatedArticlesPubMed>(std::weak_ptr<ZRPluginDelegate>());
    }
    void TearDown() override
    {
        // The shared search engine controller belongs to the whole process. Left set, the engine
        // installed here would still be found by the tests that follow.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        FetcherLibrary::TearDown();
    }

    // Makes an article that can be asked about: its PMID is the query the fetcher sends. An
    // article from publication() without a repository ID has nothing to ask.
    std::shared_ptr<ZRPublication> withPMID(const QString& pmid)
    {
        auto made = publication({{u("title"), u("The asked article")}});
        made->setRepositoryID(pmid, ZRRepositoryIDSourcePUBMED);
        return made;
    }

    // Turns the fetcher's handler into a return value by blocking the calling thread, for at most
    // 30 seconds. The main loop does not run meanwhile, so notifications bound for the main thread
    // still have to be awaited after this returns. The handler fulfils a promise and must
    // therefore be called once per request.
    RelatedAnswer fetchDirectly(const std::shared_ptr<ZRPublication>& item, const QString& source)
    {
        return zr::test::related::awaitRelated(
            [&](const auto& handler) { fetcher->fetchRelatedArticlesForPublication(item, source, handler); });
    }

    // Picks the record requests out of the server's log. One fetch also sends an elink request, so
    // the bare number of requests would not tell how often records were asked for.
    QList<zr::test::RecordedRequest> efetchRequests() const
    {
        QList<zr::test::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path().endsWith("/efetch.fcgi"))
                found.append(request);
        }
        return found;
    }

    // Members are destroyed in reverse order, so the server declared first outlives the fetcher
    // that sends requests to it.
    LoopbackHTTPServer server;
    zr::test::crossref::CrossRefConfiguration configuration;
    std::shared_ptr<ZRSearchEnginePluginController> engines;
    std::shared_ptr<ZRDataFetcherRelatedArticlesPubMed> fetcher;
};

TEST(RelatedPubMedIdentifiers, FirstTwentyDistinctWithoutTheAskedOne)
{
    // elinkAnswer() lists the asked record first and the related ones after it. With 25 related
    // identifiers there are 26 links: 1 is dropped as the asked one and 100 to 119 are kept. In
    // the repeated case the links 1, 100, 101, 1, 100, 102 become 100, 101, 102. In the last case
    // the links are 100, 1, 101, which shows that the asked record is removed by its value and not
    // by its position.
    const struct {
        const char* name;
        QByteArray answer;
        QStringList expected;
    } cases[] = {
        {"25 related", zr::test::related::elinkAnswer(u("1"), numbered(100, 25)), numbered(100, 20)},
        {"5 related", zr::test::related::elinkAnswer(u("1"), numbered(100, 5)), numbered(100, 5)},
        {"one related", zr::test::related::elinkAnswer(u("1"), {u("100")}), {u("100")}},
        {"only the asked", zr::test::related::elinkAnswer(u("1"), {}), {}},
        {"repeated in later link sets",
         zr::test::related::elinkAnswer(u("1"), {u("100"), u("101"), u("1"), u("100"), u("102")}),
         {u("100"), u("101"), u("102")}},
        {"asked one not first", zr::test::related::elinkAnswer(u("100"), {u("1"), u("101")}), {u("100"), u("101")}},
    };
    for (const auto& c : cases) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(c.answer);
        const auto identifiers = ZRDataFetcherRelatedArticlesPubMed::pubMedIDsRelatedToPubMedID(u("1"), document, nullptr);
        // A readable answer that names nothing but the asked record still yields a list, an empty
        // one. A missing value is kept for an answer that cannot be read.
        ASSERT_TRUE(identifiers) << c.name;
        EXPECT_EQ(*identifiers, c.expected) << c.name;
    }
    // An empty document gives no value at all, which lets a caller tell a bad answer from an
    // article without related ones.
    EXPECT_FALSE(ZRDataFetcherRelatedArticlesPubMed::pubMedIDsRelatedToPubMedID(u("1"), ZRXMLDocument(), nullptr));
}

TEST(RelatedPubMedIdentifiers, RecordedElinkAnswerOfEightLinkSets)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(u("search/pubmed/elink1.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ZRXMLDocument document = ZRXMLDocument::fromData(file.readAll());
    const auto identifiers
        = ZRDataFetcherRelatedArticlesPubMed::pubMedIDsRelatedToPubMedID(u("9298984"), document, nullptr);
    ASSERT_TRUE(identifiers);
    ASSERT_EQ(identifiers->size(), 20);
    EXPECT_EQ(identifiers->first(), u("8794856"));
    EXPECT_FALSE(identifiers->contains(u("9298984")));
    // A set drops duplicates, so a set as large as the list proves that the twenty identifiers
    // differ.
    EXPECT_EQ(QSet<QString>(identifiers->cbegin(), identifiers->cend()).size(), 20);
}

TEST_F(RelatedArticlesPubMedTest, IdentityAndPolicy)
{
    EXPECT_EQ(fetcher->identifier(), ZRRepositoryIDSourcePUBMED);
    EXPECT_EQ(fetcher->name(), u("PubMed Related Articles Fetcher"));
    EXPECT_EQ(fetcher->shortName(), u("PubMed Related Articles"));
    EXPECT_EQ(fetcher->minimumTimeInterval(), 21600);
    EXPECT_TRUE(fetcher->cachesResults());
    EXPECT_FALSE(fetcher->canRunAutomically());
    EXPECT_EQ(fetcher->maxResultCount(), 20U);
    EXPECT_EQ(fetcher->requestQueue().label(), u("ZRDataFetcherRelatedArticlesPubMed"));
    QString query;
    // The query is the bare PMID, written to the first argument. Without a PMID the call returns 0
    // and that argument stays empty.
    EXPECT_EQ(fetcher->determineQueryInput(query, *withPMID(u("27797938")), {}), 2);
    EXPECT_EQ(query, u("27797938"));
    QString none;
    EXPECT_EQ(fetcher->determineQueryInput(none, *publication({{u("title"), u("No PMID")}}), {}), 0);
    EXPECT_TRUE(none.isEmpty());
}

// Needs a library for its metadata but neither server nor search engine, so it does not build on
// the PubMed fixture.
class RelatedArticlesSwitchTest : public zr::test::plugins::LibraryFixture {
};

TEST_F(RelatedArticlesSwitchTest, EnabledSwitchLivesInTheLibraryMetadata)
{
    const auto fetcher = ZRPlugin::create<ZRDataFetcherRelatedArticlesPubMed>(std::weak_ptr<ZRPluginDelegate>());
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const QString key = u("gov.nih.nlm.ncbi.pubmed.related_enabled");
    // A library that has never stored the switch counts as enabled. Once set, the switch is kept
    // as the text "0" or "1", and the fetcher follows it at the next call of enabled().
    EXPECT_TRUE(library->metadataValueForKey(key).isNull());
    EXPECT_TRUE(fetcher->enabled());
    fetcher->setEnabled(false);
    EXPECT_EQ(library->metadataValueForKey(key), u("0"));
    EXPECT_FALSE(fetcher->enabled());
    fetcher->setEnabled(true);
    EXPECT_EQ(library->metadataValueForKey(key), u("1"));
    EXPECT_TRUE(fetcher->enabled());
}

TEST_F(RelatedArticlesPubMedTest, DirectEntryFetchesMatchedRecordsThenAnswersFromTheCache)
{
    const QStringList related = numbered(5000, 25);
    server.setHandler(zr::test::related::eutilsHandler(zr::test::related::elinkAnswer(u("27797938"), related)));
    const auto item = withPMID(u("27797938"));
    // Has to exist before the fetch, since it starts to observe in its constructor and would miss
    // a notification posted earlier.
    RelatedNotifications notifications;

    const RelatedAnswer first = fetchDirectly(item, ZRRepositoryIDSourcePUBMED);
    EXPECT_TRUE(first.error.isNull()) << first.error.debugDescription().toStdString();
    EXPECT_EQ(titlesOf(first.related), relatedTitles(related.mid(0, 20)));
    for (const auto& article : first.related) {
        EXPECT_TRUE(article->matched());
        EXPECT_EQ(article->quality(), 90);
        EXPECT_TRUE(article->temporary());
    }
    // One efetch request carries all twenty identifiers, 5000 to 5019, as repeated "id" items. The
    // five beyond the limit are cut before the records are asked for.
    ASSERT_EQ(efetchRequests().size(), 1);
    EXPECT_EQ(zr::test::related::requestedIdentifiers(efetchRequests().first()), related.mid(0, 20));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return notifications.count() == 1; }, std::chrono::seconds(20)));
    const ZRNotification fetched = notifications.received().first();
    EXPECT_EQ(fetched.name(), ZRTomelyFetchRelatedArticlesDidSucceedNotification);
    EXPECT_FALSE(fetched.userInfo().value(ZRTomelyDataRetrievedFromCacheKey).toBool());
    EXPECT_EQ(fetched.userInfo().value(ZRTomelyOperationSourceKey).toString(), ZRRepositoryIDSourcePUBMED);
    EXPECT_EQ(fetched.userInfo().value(ZRTomelyUUIDKey).toString(), item->uuid());
    EXPECT_EQ(zr::test::related::notifiedArticles(fetched).size(), 20);

    // Empties the log of the first fetch, so an empty log after the second one proves that the
    // answer came without any request.
    server.clearRequests();
    const RelatedAnswer second = fetchDirectly(item, ZRRepositoryIDSourcePUBMED);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(titlesOf(second.related), relatedTitles(related.mid(0, 20)));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return notifications.count() == 2; }, std::chrono::seconds(20)));
    // An answer from the cache is announced too. Observers tell it from a fetched one by this
    // flag.
    EXPECT_TRUE(notifications.received().at(1).userInfo().value(ZRTomelyDataRetrievedFromCacheKey).toBool());
}

TEST_F(RelatedArticlesPubMedTest, AFailedRunIsAskedAgainNotAnsweredAsNothingRelated)
{
    server.setHandler(zr::test::related::eutilsHandler("<html>overloaded</html>", 503));
    const auto item = withPMID(u("27797938"));
    RelatedNotifications notifications;

    const RelatedAnswer failed = fetchDirectly(item, ZRRepositoryIDSourcePUBMED);
    // The handler does get the error, unlike the observers, whose notification below carries none.
    EXPECT_FALSE(failed.error.isNull());
    EXPECT_TRUE(failed.related.isEmpty());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return notifications.count() == 1; }, std::chrono::seconds(20)));
    // The family's failure form: no related articles, no error.
    const ZRNotification told = notifications.received().first();
    EXPECT_EQ(told.name(), ZRTomelyFetchRelatedArticlesDidFailNotification);
    EXPECT_FALSE(told.userInfo().contains(ZRTomelyErrorKey));
    EXPECT_TRUE(zr::test::related::notifiedArticles(told).isEmpty());
    const auto event = ZRFetchEventController::sharedFetchEventController()->latestFetchEventForManagedObject(item.get(), ZRRepositoryIDSourcePUBMED);
    ASSERT_TRUE(event);
    // The failed run leaves a fetch event but no response in it. A stored empty response could be
    // taken for an article with nothing related, and the next fetch would then not ask again.
    EXPECT_FALSE(event->queryResponse().isValid());

    server.setHandler(zr::test::related::eutilsHandler(zr::test::related::elinkAnswer(u("27797938"), {u("42")})));
    server.clearRequests();
    const RelatedAnswer retried = fetchDirectly(item, ZRRepositoryIDSourcePUBMED);
    EXPECT_EQ(titlesOf(retried.related), relatedTitles({u("42")}));
    EXPECT_FALSE(server.requests().isEmpty());
}

TEST_F(RelatedArticlesPubMedTest, NothingToAskAnswersAtOnceWithoutRequestOrNotification)
{
    server.setHandler(zr::test::related::eutilsHandler(zr::test::related::elinkAnswer(u("1"), {u("2")})));
    RelatedNotifications notifications;
    // The handler writes to this local variable, and it is read straight after the call without
    // waiting. The check therefore holds only if the handler runs before the call returns.
    bool answeredInline = false;
    fetcher->fetchRelatedArticlesForPublication(publication({{u("title"), u("No PMID")}}), ZRRepositoryIDSourcePUBMED,
                                                [&answeredInline](const PublicationList& related, const ZRError& error) {
                                                    answeredInline = related.isEmpty() && error.isNull();
                                                });
    EXPECT_TRUE(answeredInline);

    // Another source, or no PubMed engine: an empty list, no error, no request.
    const RelatedAnswer otherSource = fetchDirectly(withPMID(u("1")), ZRRepositoryIDSourceADS);
    EXPECT_TRUE(otherSource.related.isEmpty());
    EXPECT_TRUE(otherSource.error.isNull());
    ZRSearchEngineController::setSharedSearchEngineController(nullptr);
    const RelatedAnswer noEngine = fetchDirectly(withPMID(u("2")), ZRRepositoryIDSourcePUBMED);
    EXPECT_TRUE(noEngine.related.isEmpty());
    EXPECT_TRUE(noEngine.error.isNull());
    EXPECT_TRUE(server.requests().isEmpty());
    // Only the two that reached the request step post (that there is nothing).
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return notifications.count() >= 2; }, std::chrono::seconds(20)));
    // The wait above ends at two or more, so this exact check also catches a third notification
    // that has arrived by then, such as one from the article without a PMID.
    EXPECT_EQ(notifications.count(), 2);
}

TEST_F(RelatedArticlesPubMedTest, OperationUsesTheCacheOnlyForTheSameQuery)
{
    server.setHandler(zr::test::related::eutilsHandler(zr::test::related::elinkAnswer(u("111"), {u("7"), u("8")})));
    const auto item = withPMID(u("111"));
    const auto run = [this, &item] {
        // Lives until the lambda returns, so the operation runs synchronously and its result can
        // be read as soon as run() is back.
        const ZRPlugin::SynchronousRun synchronous(*fetcher);
        return fetcher->fetchDataForManagedObject(item, nullptr);
    };
    const auto first = run();
    ASSERT_TRUE(first);
    EXPECT_EQ(titlesOf(first->result().value<PublicationList>()), relatedTitles({u("7"), u("8")}));
    EXPECT_EQ(efetchRequests().size(), 1);

    const auto cached = run();
    EXPECT_EQ(titlesOf(cached->result().value<PublicationList>()), relatedTitles({u("7"), u("8")}));
    // The count is still 1, so the second operation took its result from the first run's event.
    EXPECT_EQ(efetchRequests().size(), 1);

    // A new PMID is a new query: asked again although the event is current.
    item->setRepositoryID(u("222"), ZRRepositoryIDSourcePUBMED);
    server.setHandler(zr::test::related::eutilsHandler(zr::test::related::elinkAnswer(u("222"), {u("9")})));
    const auto renewed = run();
    EXPECT_EQ(titlesOf(renewed->result().value<PublicationList>()), relatedTitles({u("9")}));
    EXPECT_EQ(efetchRequests().size(), 2);
}

TEST_F(RelatedArticlesPubMedTest, EuropePMCMembersAnswerOnlyForPubMedSources)
{
    const auto citing = ZRPlugin::create<ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitingArticles>(
        std::weak_ptr<ZRPluginDelegate>());
    const auto cited = ZRPlugin::create<ZRDataFetcherRelatedArticlesEuropeanPubmedCentralCitedArticles>(
        std::weak_ptr<ZRPluginDelegate>());
    // Set after both fetchers are made, which works as long as they read the address later than
    // their construction.
    configuration.set("TOMELY_EUROPEPMC_HOST", server.baseAddress().toUtf8());
    server.setHandler([](const zr::test::RecordedRequest& request) {
        // The title names the path that was asked, so the answer shows which of the two lists a
        // fetcher requested.
        const QByteArray title = request.path().endsWith("/citations") ? "Citing" : "Cited";
        return RecordedAnswer::text(200, "application/json", R"([{"title":")" + title + R"("}])");
    });
    const auto item = withPMID(u("27797938"));
    // Calls the request step directly, where fetchDirectly() goes through
    // fetchRelatedArticlesForPublication(). All three cases can thus share one article.
    const auto ask = [&item](ZRDataFetcherRelatedArticles& member, const QString& source) {
        return zr::test::related::awaitRelated(
            [&](const auto& handler) { member.requestRelatedArticlesForPublication(item, source, handler); });
    };
    const struct {
        const char* name;
        ZRDataFetcherRelatedArticles* member;
        QString source;
        QStringList titles;
    } cases[] = {
        {"citing, PubMed", citing.get(), ZRRepositoryIDSourcePUBMED, {u("Citing")}},
        {"cited, PubMed Central", cited.get(), ZRRepositoryIDSourcePMC, {u("Cited")}},
        {"citing, ADS", citing.get(), ZRRepositoryIDSourceADS, {}},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        const RelatedAnswer answer = ask(*c.member, c.source);
        EXPECT_TRUE(answer.error.isNull()) << c.name;
        EXPECT_EQ(titlesOf(answer.related), c.titles) << c.name;
        // The number of expected titles doubles as the number of expected requests: one for each
        // PubMed source and none for ADS, whose empty answer must come without asking the server.
        EXPECT_EQ(server.requests().size(), c.titles.size()) << c.name;
    }
}

} // namespace
