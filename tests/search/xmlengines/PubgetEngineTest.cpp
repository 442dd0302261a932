// The Pubget engine against answers served on 127.0.0.1: the query in the
// service's syntax sent as one escaped value, the proxy's host as
// "institution", the first page for every batch, and the articles read.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEnginePubget.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::requestParameter;

namespace {

class PubgetEngine
    : public zr::test::search::LoopbackEngineFixture<ZRSearchEnginePubget, ZRSearchEngineOperationPubget> {
protected:
    PubgetEngine()
        : LoopbackEngineFixture({"TOMELY_PUBGET_HOST"})
    { }
    void SetUp() override
    {
        LoopbackEngineFixture::SetUp();
        answerWithXML(fixtureBytes(u("search/pubget/search.xml")));
    }
};

TEST_F(PubgetEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("Pubget"));
    EXPECT_EQ(m_engine->abbreviation(), u("Pubget"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourcePUBGET);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourcePUBGET));
    qunsetenv("TOMELY_PUBGET_HOST");
    EXPECT_TRUE(operation(u("x"))->baseURL().startsWith(u("https://pubget.com/developer/public/search?q=")));
}

TEST_F(PubgetEngine, QueriesBecomeTheServicesSearchTextInOneValue)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        {"dp:2001-2005", "(article_date:{\"2001\" TO \"2005\"})", 0},
        {"dp:2001", "(year:2001)", 0},
        {"open:yes", "access:open", 0},
        {"open:Free", "access:open", 0},
        {"open:closed", "(access:closed)", 0},
        {"tiab:\"Root Growth\"", "(ti:root growth OR ab:root growth)", 0},
        {"ta:Nature", "(ta:nature)", 0},
        {"1au:Berg", "(first_author:berg)", 0},
        {"pb:Elsevier", "(elsevier)", 1},
        {"roots", "(roots)", 0},
        // An identifier is sent as typed, "&", "=" and "#" inside the value.
        {"id:12&count=5000#x", "(pmid:12&count=5000#x)", 0},
    };
    for (const auto& [query, text, warnings] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        const auto op = run(u(query));
        const zr::test::RecordedRequest request = onlyRequest();
        EXPECT_EQ(requestParameter(request, "q"), u(text));
        const QUrlQuery parameters(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
        EXPECT_EQ(parameters.allQueryItemValues(u("count")), QStringList{u("30")});
        EXPECT_FALSE(request.target.contains('#'));
        EXPECT_EQ(op->warnings().size(), warnings);
    }
}

TEST_F(PubgetEngine, TheProxysHostTravelsAsInstitutionToTheServiceItself)
{
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
        u("https://login.proxy.example.edu/login?url=%@"), u("ezproxy_url")));
    run(u("roots"));
    EXPECT_TRUE(requestParameter(onlyRequest(), "institution").isEmpty());
    m_server->clearRequests();
    m_engine->setPreference(u("YES"), u("use_proxy"));
    const auto op = run(u("roots"));
    const zr::test::RecordedRequest request = onlyRequest();
    EXPECT_TRUE(request.target.startsWith("/developer/public/search?")) << request.target.constData();
    EXPECT_EQ(requestParameter(request, "institution"), u("login.proxy.example.edu"));
    EXPECT_EQ(op->results().size(), 2);
}

TEST_F(PubgetEngine, EveryBatchReceivesTheFirstPage)
{
    const auto first = run(u("roots"), 0);
    const auto second = run(u("roots"), 3);
    const QList<zr::test::RecordedRequest> requests = m_server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).target, requests.at(1).target);
    ASSERT_EQ(second->results().size(), 2);
    EXPECT_EQ(second->results().first()->title(), first->results().first()->title());
}

TEST_F(PubgetEngine, TheAnswerGivesTheTotalAndOneArticlePerRecord)
{
    const auto op = run(u("roots"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 1532);
    ASSERT_EQ(op->results().size(), 2);
    const ZRPublication& first = *op->results().at(0);
    EXPECT_EQ(first.title(), u("Root growth of Arabidopsis under drought"));
    EXPECT_EQ(first.tempRepositoryDict().value(ZRRepositoryIDSourcePUBGET).toString(), u("24839281"));
    EXPECT_EQ(first.tempBundleDict().value(u("title")).toString(), u("Plant Physiol"));
    EXPECT_EQ(first.tempBundleDict().value(u("abbreviation")).toString(), u("Plant Physiol"));
    // Consolidation hands the ISSN to the journal.
    EXPECT_EQ(first.tempBundleDict().value(ZRExternalIDSourceISSN).toString(), u("0032-0889"));
    EXPECT_EQ(first.volume(), u("165"));
    EXPECT_EQ(first.number(), u("2"));
    EXPECT_EQ(first.startpage(), u("640"));
    EXPECT_EQ(first.endpage(), u("652"));
    ASSERT_TRUE(first.composedPublicationDate());
    EXPECT_EQ(first.composedPublicationDate()->year(), 2014);
    EXPECT_EQ(first.composedPublicationDate()->month(), 6);
    EXPECT_EQ(first.composedPublicationDate()->day(), 15);
    EXPECT_EQ(first.doi(), u("10.1104/pp.114.238501"));
    EXPECT_EQ(lastNamesOfPeople(first), QStringList({u("Berg"), u("Holm")}));
    EXPECT_EQ(first.summary(), u("Roots grow deeper when water is short."));
    EXPECT_EQ(first.open_access(), 2u);
    EXPECT_EQ(first.tempURLDict().value(ZRRepositoryIDSourcePUBGET).toString(), u("https://pubget.com/paper/24839281"));
    QStringList keywords;
    for (const QVariant& keyword : first.tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, QStringList({u("Arabidopsis"), u("Droughts")}));
    EXPECT_EQ(first.type(), 400);
    EXPECT_EQ(first.kind(), u("Review"));

    // Only an eissn: stored as the ISSN.
    const ZRPublication& second = *op->results().at(1);
    EXPECT_EQ(second.tempBundleDict().value(ZRExternalIDSourceISSN).toString(), u("1469-8137"));
    EXPECT_EQ(lastNamesOfPeople(second), QStringList({u("Lopez")}));
    EXPECT_EQ(second.open_access(), 0u);
}

TEST_F(PubgetEngine, AnAnswerWithoutCountEndsTheRunQuietly)
{
    answerWithXML("<response><articles><article><title>x</title></article></articles></response>");
    const auto op = run(u("roots"));
    EXPECT_TRUE(op->error().isNull());
    EXPECT_EQ(op->totalResultCount(), 0);
    EXPECT_TRUE(op->results().isEmpty());
    answerWithXML("not xml at all <<<", 503);
    EXPECT_EQ(run(u("roots"))->error().code(), -503);
}

} // namespace
