/*
 * Drives the PubMed fetcher against a loopback HTTP server that plays back a recorded efetch
 * answer. SetUp points the configuration at that server, installs the PubMed engine and only then
 * creates the fetcher. One test asks the fetcher directly for its query input; the others run
 * whole fetches and compare the publication, the operation and the server's request log. The
 * shared search engine controller is global state, which one test swaps out and TearDown clears.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPubMed.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::crossref::CrossRefConfiguration;

// A recorded efetch answer of the PubMed fixtures.
QByteArray efetchFixture(const char* name)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(u("search/pubmed/") + QString::fromLatin1(name)));
    // A fatal assertion cannot be used in a function that returns a value, so a missing fixture is
    // reported by name and the caller goes on with an empty answer.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class DataFetcherPubMedTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        // A fatal assertion in the base SetUp only leaves that function; without this check the
        // setup would go on with a half-built library.
        if (HasFatalFailure())
            return;
        configuration.set("TOMELY_EUTILS_HOST", server.baseAddress().toUtf8());
        // Registers a delay of 0 for the loopback host with the shared throttler, since the tests
        // send several requests in a row to the same host.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        engines = zr::test::fetch::installPubMedEngine();
        fetcher = ZRPlugin::create<ZRDataFetcherPubMed>(std::weak_ptr<ZRPluginDelegate>());
    }
    void TearDown() override
    {
        // The shared controller outlasts a single test, so it is reset here; otherwise the next
        // test could find the engine, or the empty controller, left by this one.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        FetcherLibrary::TearDown();
    }

    // Runs one fetch and returns its operation. The cast yields null both when no operation was
    // started and when it is of another type, so callers assert the result before using it.
    std::shared_ptr<ZRDataFetcherOperationPubMed> fetch(const std::shared_ptr<ZRPublication>& item)
    {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this line,
        // before the fetch below begins.
        const ZRPlugin::SynchronousRun run(*fetcher);
        return std::dynamic_pointer_cast<ZRDataFetcherOperationPubMed>(
            fetcher->fetchDataForManagedObject(item, nullptr));
    }

    // Members are destroyed in reverse order, so the fetcher and the engines go before the
    // configuration and the server they were set up with.
    LoopbackHTTPServer server;
    CrossRefConfiguration configuration;
    std::shared_ptr<ZRSearchEnginePluginController> engines;
    std::shared_ptr<ZRDataFetcherPubMed> fetcher;
};

TEST_F(DataFetcherPubMedTest, QueryInputIsThePMIDOrTheNumberOfAPubMedAddress)
{
    // An empty field is not set on the publication at all, and an empty expected value means that
    // the fetcher must decline the search.
    struct Case {
        const char* name;
        QString pmid;
        QString urlSource;
        QString url;
        QString source;
        QVariantMap userInfo;
        QString expected;
    };
    const QString pubmedPage = u("https://www.ncbi.nlm.nih.gov/pubmed/27797938");
    // The rows vary one condition at a time. The page address with a trailing slash still gives
    // 27797938, while the same path on another host gives nothing. With an identifier present, a
    // change list holding only the title, or a PubMed source on either the publication or the
    // change, suppresses the query.
    const QList<Case> cases{
        {"repository identifier", u("12091962"), {}, {}, {}, {}, u("12091962")},
        {"user-defined PubMed address", {}, ZRExternalURLSourceUserDefined, pubmedPage, {}, {}, u("27797938")},
        {"abstract address", {}, ZRExternalURLSourceAbstract, pubmedPage + u("/"), {}, {}, u("27797938")},
        {"search page", {}, ZRExternalURLSourceUserDefined, u("https://www.ncbi.nlm.nih.gov/pubmed/?term=roots"), {},
         {}, {}},
        {"other host", {}, ZRExternalURLSourceUserDefined, u("https://example.org/pubmed/27797938"), {}, {}, {}},
        {"download address is not searched", {}, ZRExternalURLSourceDownload, pubmedPage, {}, {}, {}},
        {"change of the title only", u("12091962"), {}, {}, {}, {{ZRTomelyPropertyKey, QStringList{u("title")}}}, {}},
        {"change of the identifiers", u("12091962"), {}, {}, {},
         {{ZRTomelyPropertyKey, QStringList{u("repository_ids")}}}, u("12091962")},
        {"publication from PubMed", u("12091962"), {}, {}, ZRRepositoryIDSourcePUBMED, {}, {}},
        {"change from a PubMed merge", u("12091962"), {}, {}, {}, {{ZRTomelySourceKey, ZRRepositoryIDSourcePUBMED}},
         {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = publication({{u("title"), u("Roots")}});
        if (!entry.pmid.isEmpty())
            item->setRepositoryID(entry.pmid, ZRRepositoryIDSourcePUBMED);
        if (!entry.url.isEmpty())
            item->setExternalURL(entry.url, entry.urlSource);
        if (!entry.source.isEmpty())
            item->setSource(entry.source);
        QString query;
        // The query comes back through the first argument and the kind of input as the return
        // value, so both are checked: 12091962 goes with 2, an empty query with 0.
        const qint64 type = fetcher->determineQueryInput(query, *item, entry.userInfo);
        EXPECT_EQ(query, entry.expected);
        EXPECT_EQ(type, entry.expected.isEmpty() ? 0 : 2);
    }
}

TEST_F(DataFetcherPubMedTest, TheFirstRecordIsMergedUnderThePolicyOfThePublication)
{
    // Each row gives the matched flag, the quality and whether the title is replaced. 89 and 90
    // sit on either side of the limit for unmatched publications; a matched one keeps its title
    // even at quality 0.
    const QList<zr::test::fetch::MergePolicyCase> cases{
        {"unmatched, quality 89", 0, 89, true},
        {"unmatched, quality 90", 0, 90, false},
        {"matched", 1, 0, false},
    };
    server.setAnswer("/entrez/eutils/efetch.fcgi",
                     RecordedAnswer::text(200, "text/xml", efetchFixture("efetch-pubmed4.xml")));
    const QString title
        = u("Leucocyte telomere length, genetic variants at the TERT gene region and risk of pancreatic cancer.");
    // The server's log grows over the whole loop, so the expected size is raised before each
    // comparison: 1, 2, 3. This also proves that each fetch sends exactly one request.
    qsizetype requests = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = publication({{u("title"), u("Telomeres")},
                                       {u("matched"), entry.matched},
                                       {u("quality"), entry.quality}});
        item->setRepositoryID(u("27797938"), ZRRepositoryIDSourcePUBMED);
        const auto operation = fetch(item);
        ASSERT_TRUE(operation);
        EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
        ASSERT_EQ(server.requests().size(), ++requests);
        const QUrlQuery asked(QUrl::fromEncoded(server.requests().last().target).query());
        EXPECT_EQ(asked.queryItemValue(u("id")), u("27797938"));
        EXPECT_EQ(asked.queryItemValue(u("db")), u("pubmed"));
        EXPECT_EQ(operation->pmid(), u("27797938"));
        EXPECT_EQ(column(item, u("title")).toString(), entry.titleReplaced ? title : u("Telomeres"));
        // The empty journal is filled in every case.
        EXPECT_EQ(item->bundleTitle(), u("Gut"));
        // Holds for the first two rows as well, which start with 0: the fetch marks the
        // publication as matched even where its title is kept.
        EXPECT_TRUE(item->matched());
        if (entry.titleReplaced) {
            EXPECT_EQ(item->source(), ZRRepositoryIDSourcePUBMED);
            EXPECT_EQ(item->firstAuthorLastName(), u("Bao"));
        }
    }
}

TEST_F(DataFetcherPubMedTest, WithoutAPubMedEngineNothingIsAsked)
{
    // The answer is in place although it must not be used: a request sent by mistake would then
    // succeed and show up in both the log and the title.
    server.setAnswer("/entrez/eutils/efetch.fcgi",
                     RecordedAnswer::text(200, "text/xml", efetchFixture("efetch-pubmed4.xml")));
    const auto item = publication({{u("title"), u("Telomeres")}});
    item->setRepositoryID(u("27797938"), ZRRepositoryIDSourcePUBMED);
    // A search-engine controller without the PubMed engine (as when it is
    // disabled), and none at all.
    const auto others = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{});
    // One publication serves both rounds, because a cancelled fetch must leave it unchanged. The
    // operation still exists in each round and carries the cancel error, rather than being null.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "without the engine" : "without a controller");
        if (installed)
            others->installAsSharedController();
        else
            ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        const auto operation = fetch(item);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->error().code(), ZROperationCancelledError);
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(column(item, u("title")).toString(), u("Telomeres"));
    }
}

} // namespace
