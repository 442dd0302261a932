// The engineering library's gateway engine against XML answers served on
// 127.0.0.1: the gateway's field syntax, the year and sort parameters, paging,
// and the documents of every publication type read into publications.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineIEEExplore.h"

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

class IEEExploreEngine : public zr::test::search::LoopbackEngineFixture<ZRSearchEngineIEEExplore, ZRSearchEngineOperationIEEExplore> {
protected:
    IEEExploreEngine()
        : LoopbackEngineFixture({"TOMELY_IEEE_HOST"})
    {
        m_answer = RecordedAnswer::text(200, "text/xml", zr::test::search::fixtureBytes(u("search/ieee/documents.xml")));
    }
};

const ZRPublication* ieeeRecordWithNumber(const QList<std::shared_ptr<ZRPublication>>& records, const QString& number)
{
    return zr::test::search::recordWithIdentifier(records, &ZRPublication::tempRepositoryDict, ZRRepositoryIDSourceIEEE, number);
}

// --- Identity

TEST_F(IEEExploreEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("IEEExplore"));
    EXPECT_EQ(m_engine->abbreviation(), u("IEEE"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceIEEE);
    EXPECT_EQ(m_engine->quality(), 50);
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceIEEE));
    qunsetenv("TOMELY_IEEE_HOST");
    EXPECT_EQ(operation(u("x"))->baseURL(), u("https://ieeexplore.ieee.org/gateway/ipsSearch.jsp?querytext=%1&hc=%2&rs=%3"));
}

// --- Query translation

TEST_F(IEEExploreEngine, QueriesBecomeTheGatewaysFieldSyntax)
{
    const std::tuple<const char*, const char*> cases[] = {
        {"au:JR Smith", "(\"Authors\":\"Smith, J R\")"},
        {"au:John Robert Smith", "(\"Authors\":\"Smith, J R\")"},
        {"au:Smith", "(\"Authors\":Smith)"},
        {"ti:beam forming", "(\"Document Title\":\"beam forming\")"},
        {"ti:\"Beam-Forming arrays\"", "(\"Document Title\":\"Beam-Forming arrays\")"},
        {"ab:radar OR kw:sonar", "(\"Abstract\":radar OR \"Search Index Terms\":sonar)"},
        {"so:Electronics Letters", "(\"Publication Title\":\"Electronics Letters\")"},
        {"doi:10.1109/TAP.2010.2071170", "(\"DOI\":10.1109/TAP.2010.2071170)"},
        {"radar NOT sonar", "(radar NOT sonar)"},
        // The year terms send no text.
        {"ti:radar AND dp:2001-2005", "(\"Document Title\":radar)"},
        {"yr:2003", ""},
    };
    for (const auto& [query, text] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        run(u(query));
        EXPECT_EQ(zr::test::search::requestParameter(onlyRequest(), "querytext"), u(text));
    }
}

TEST_F(IEEExploreEngine, YearTermsBecomeTheirOwnParameters)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ti:radar AND dp:2001-2005", "2001", "2005"},
        {"yr:2003", "2003", "2003"},
        {"ti:radar AND yr:soon", "", ""},
    };
    for (const auto& [query, start, end] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        run(u(query));
        const RecordedRequest request = onlyRequest();
        EXPECT_EQ(zr::test::search::requestParameter(request, "pys"), u(start));
        EXPECT_EQ(zr::test::search::requestParameter(request, "pye"), u(end));
        // Without a year nothing is sent for it at all.
        if (*start == 0) {
            EXPECT_FALSE(request.target.contains("pys")) << request.target.constData();
        }
    }
}

TEST_F(IEEExploreEngine, TheQueryTextIsOneEscapedValue)
{
    run(u("ti:\"R&D=1#x\""));
    const RecordedRequest request = onlyRequest();
    EXPECT_FALSE(request.target.contains('#'));
    const QUrlQuery parameters(zr::test::search::sentQuery(request));
    EXPECT_EQ(parameters.queryItems().size(), 3) << request.target.constData();
    EXPECT_EQ(zr::test::search::requestParameter(request, "querytext"), u("(\"Document Title\":\"R&D=1#x\")"));
}

TEST_F(IEEExploreEngine, AuthorAndUnknownFieldsWarnOnce)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"lau:Smith OR lau:Jones", "(\"Authors\":Smith OR \"Authors\":Jones)", "searching all authors instead."},
        {"py:2003", "(2003)", "searching all fields instead."},
    };
    for (const auto& [query, text, warning] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        const auto op = run(u(query));
        EXPECT_EQ(zr::test::search::requestParameter(onlyRequest(), "querytext"), u(text));
        ASSERT_EQ(op->warnings().size(), 1);
        EXPECT_TRUE(op->warnings().first().toString().endsWith(u(warning))) << op->warnings().first().toString().toStdString();
    }
}

TEST_F(IEEExploreEngine, PagingAndDateOrderReachTheRequest)
{
    auto op = operation(u("radar"), {{ZRSearchEngineSettingSortOrderKey, ZRSearchEngineSortOrderPublicationDate}});
    op->setBatchNum(2);
    op->performOperation();
    const RecordedRequest request = onlyRequest();
    EXPECT_TRUE(request.target.endsWith("&hc=30&rs=61&sortfield=py&sortorder=desc")) << request.target.constData();
}

// --- Answers

TEST_F(IEEExploreEngine, DocumentsOfEveryTypeBecomePublications)
{
    const auto op = run(u("radar"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 1234);
    const auto records = op->results();
    ASSERT_EQ(records.size(), 7);

    const ZRPublication* article = ieeeRecordWithNumber(records, u("5555123"));
    ASSERT_TRUE(article);
    EXPECT_EQ(article->type(), 400);
    EXPECT_EQ(article->subtype(), 400);
    EXPECT_EQ(article->title(), u("Adaptive beam forming for dense\n antenna arrays"));
    EXPECT_EQ(lastNamesOfPeople(*article), (QStringList{u("Rivera"), u("Chen"), u("Kowalski")}));
    EXPECT_EQ(article->tempBundleDict().value(u("title")).toString(),
        u("IEEE Transactions on Antennas and Propagation"));
    EXPECT_EQ(article->tempBundleDict().value(u("url")).toString(),
        m_server->baseAddress() + u("/servlet/opac?punumber=8"));
    QStringList keywords;
    for (const QVariant& keyword : article->tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, (QStringList{u("antenna arrays"), u("array signal processing"), u("Antenna arrays")}));
    EXPECT_EQ(article->publisher(), u("IEEE"));
    EXPECT_EQ(article->volume(), u("58"));
    EXPECT_EQ(article->number(), u("11"));
    ASSERT_TRUE(article->composedPublicationDate());
    EXPECT_EQ(article->composedPublicationDate()->yearString(), u("2010"));
    EXPECT_EQ(article->startpage(), u("3521"));
    EXPECT_EQ(article->endpage(), u("3530"));
    EXPECT_EQ(article->summary(), u("We present a beam former for dense arrays"));
    EXPECT_EQ(article->doi(), u("10.1109/TAP.2010.2071170"));
    EXPECT_EQ(article->issn(), u("0018-926X"));
    EXPECT_EQ(article->tempURLDict().value(ZRRepositoryIDSourceIEEE).toString(),
        u("https://records.example.org/document/5555123"));
    EXPECT_EQ(article->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        u("https://records.example.org/stamp/5555123.pdf"));

    const ZRPublication* paper = ieeeRecordWithNumber(records, u("6411000"));
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->subtype(), 420);
    EXPECT_EQ(paper->tempBundleDict().value(u("title")).toString(), u("Sensors Conference, 2012 IEEE"));

    // A book whose publication number is its own; it takes the publication
    // title as its title.
    const ZRPublication* book = ieeeRecordWithNumber(records, u("5236001"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->type(), 0);
    EXPECT_EQ(book->subtype(), 0);
    EXPECT_EQ(book->title(), u("Introduction to Wireless Systems"));
    EXPECT_FALSE(book->tempBundleDict().contains(u("url")));
    EXPECT_EQ(book->isbn(), u("9780470000001"));

    const ZRPublication* chapter = ieeeRecordWithNumber(records, u("5236044"));
    ASSERT_TRUE(chapter);
    EXPECT_EQ(chapter->type(), -1000);
    EXPECT_EQ(chapter->subtype(), -1000);
    EXPECT_EQ(chapter->tempBundleDict().value(u("title")).toString(), u("Introduction to Wireless Systems"));
    EXPECT_EQ(chapter->tempBundleDict().value(u("url")).toString(),
        m_server->baseAddress() + u("/xpl/bkabstractplus.jsp?bkn=5236001"));

    const ZRPublication* course = ieeeRecordWithNumber(records, u("5000002"));
    ASSERT_TRUE(course);
    EXPECT_EQ(course->type(), 700);
    EXPECT_EQ(course->subtype(), 721);
    EXPECT_EQ(course->document_number(), u("EDP101"));
    EXPECT_FALSE(course->tempBundleDict().contains(u("title")));

    const ZRPublication* standard = ieeeRecordWithNumber(records, u("6012487"));
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->type(), 700);
    EXPECT_EQ(standard->subtype(), 720);
    EXPECT_EQ(standard->document_number(), u("IEEE Std 802.15.4-2011"));
    EXPECT_FALSE(standard->tempBundleDict().contains(u("title")));
    EXPECT_EQ(standard->tempURLDict().value(ZRExternalURLSourceRepository).toString(),
        m_server->baseAddress() + u("/servlet/opac?punumber=6012485"));

    // Without "arnumber": an 8-character identifier of its own.
    const QList<std::shared_ptr<ZRPublication>>::const_iterator note = std::find_if(
        records.begin(), records.end(), [](const auto& r) { return r->title() == u("A note without identifier"); });
    ASSERT_NE(note, records.end());
    const QString identifier = (*note)->tempRepositoryDict().value(ZRRepositoryIDSourceIEEE).toString();
    EXPECT_EQ(identifier.size(), 8);
    EXPECT_EQ((*note)->summary(), u("Short note"));
}

TEST_F(IEEExploreEngine, ContainerTitlesAreTurnedOnlyBeforeIEEE)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Antennas and Propagation, IEEE Transactions on", "IEEE Transactions on Antennas and Propagation"},
        {"Sensors Conference, 2012 IEEE", "Sensors Conference, 2012 IEEE"},
        {"Signals, Systems, IEEE Journal of", "Signals, Systems, IEEE Journal of"},
        {"Electronics Letters", "Electronics Letters"},
    };
    for (const auto& [pubtitle, container] : cases) {
        SCOPED_TRACE(pubtitle);
        const QString xml = u("<root><document><title>T</title><pubtitle>%1</pubtitle><pubtype>Journals</pubtype>"
                              "<arnumber>1</arnumber></document></root>")
                                .arg(u(pubtitle));
        const auto record = ZRSearchEngineOperationIEEExplore::readRecord(
            ZRXMLDocument::fromString(xml).rootElement().nodesForXPath(u("//document")).value(0).toElement(), 50);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->tempBundleDict().value(u("title")).toString(), u(container));
    }
}

TEST_F(IEEExploreEngine, AServiceWithoutAnAnswerIsUnavailable)
{
    for (const RecordedAnswer& answer :
        {RecordedAnswer::text(500, "text/plain", "down"), RecordedAnswer::text(200, "text/xml", "")}) {
        answerWith(answer);
        const auto op = run(u("radar"));
        EXPECT_EQ(op->error().code(), -503);
        EXPECT_TRUE(op->results().isEmpty());
    }
}

} // namespace
