// The Espacenet engine against the published-data service's answers served
// on 127.0.0.1: the query text and its escaping, the batch's "Range", the
// service's refusals, and the exchange documents read into patents.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineEspacenet.h"

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::rawRequestParameter;

namespace {

class EspacenetEngine
    : public zr::test::search::LoopbackEngineFixture<ZRSearchEngineEspacenet, ZRSearchEngineOperationEspacenet> {
protected:
    EspacenetEngine()
        : LoopbackEngineFixture({"TOMELY_OPS_HOST", "TOMELY_ESPACENET_HOST"})
    { }
    void SetUp() override
    {
        // Before the engine is made: its web site is the pages' host.
        qputenv("TOMELY_ESPACENET_HOST", "patents.example.org");
        LoopbackEngineFixture::SetUp();
        answerWithXML(fixtureBytes(u("search/espacenet/search.xml")));
    }
};

TEST_F(EspacenetEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("Espacenet"));
    EXPECT_EQ(m_engine->abbreviation(), u("Espacenet"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceESPACENET);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->website(), u("patents.example.org"));
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceESPACENET));
    qunsetenv("TOMELY_OPS_HOST");
    EXPECT_TRUE(operation(u("x"))->baseURL().startsWith(
        u("https://ops.epo.org/3.1/rest-services/published-data/search/abstract,biblio?q=")));
}

TEST_F(EspacenetEngine, QueriesAreSentInTheServicesSyntaxWithEveryPlusEscaped)
{
    const std::tuple<const char*, const char*, QStringList> cases[] = {
        {"ti:\"solar cell\"", "title%3D%22solar%2Bcell%22", {}},
        // An identifier is no canonical text: it is sent as typed.
        {"id:\"EP 1234567\"", "num%3D%22EP%2B1234567%22", {}},
        {"solar AND cell", "solar%2BAND%2Bcell", {}},
        {"dp:2001-2005", "publicationdate%3D%222001%2B2005%22", {}},
        {"dp:2001", "publicationdate%3D2001", {}},
        {"doi:10.1000/xyz", "10.1000%2Fxyz", {u("No support for DOI search.")}},
    };
    for (const auto& [query, text, warnings] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        const auto op = run(u(query));
        EXPECT_EQ(rawRequestParameter(onlyRequest(), "q"), u(text));
        QStringList registered;
        for (const QVariant& warning : op->warnings())
            registered.append(warning.toString());
        EXPECT_EQ(registered, warnings);
    }
}

TEST_F(EspacenetEngine, EachBatchAsksItsRangeInTheHeader)
{
    run(u("solar"));
    EXPECT_EQ(onlyRequest().header("Range"), QByteArray("1-31"));
    m_server->clearRequests();
    m_engine->setPreference(u("10"), u("batch_size"));
    run(u("solar"), 2);
    EXPECT_EQ(onlyRequest().header("Range"), QByteArray("21-31"));
}

TEST_F(EspacenetEngine, RefusedUnreadableAndMissingAnswersEndTheRunWithTheirCodes)
{
    zr::test::RecordedAnswer dropped;
    dropped.dropConnection = true;
    const std::pair<zr::test::RecordedAnswer, qint64> cases[] = {
        {zr::test::RecordedAnswer::text(400, "application/xml", fixtureBytes(u("search/espacenet/fault.xml"))), 1004},
        {zr::test::RecordedAnswer::text(200, "application/xml", fixtureBytes(u("search/espacenet/fault.xml"))), 1004},
        // Text only the HTML reader takes, and text nothing takes.
        {zr::test::RecordedAnswer::text(502, "text/plain", "Bad gateway: the service is down"), 1001},
        {zr::test::RecordedAnswer::text(200, "application/xml", "<!-- nothing but a comment -->"), 1001},
        {dropped, -503},
    };
    for (const auto& [answer, code] : cases) {
        SCOPED_TRACE(code);
        answerWith(answer);
        const auto op = run(u("solar"));
        EXPECT_EQ(op->error().code(), code) << op->error().debugDescription().toStdString();
        EXPECT_EQ(op->error().domain(), u("ZRSearchEngineOperationEspacenet"));
        EXPECT_TRUE(op->results().isEmpty());
    }
}

TEST_F(EspacenetEngine, ExchangeDocumentsBecomePatents)
{
    const auto op = run(u("ti:solar"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 1234);
    ASSERT_EQ(op->results().size(), 2);

    const ZRPublication& english = *op->results().at(0);
    EXPECT_EQ(english.type(), 500);
    EXPECT_EQ(english.subtype(), 500);
    EXPECT_EQ(english.title(), u("Solar Cell And Method For Its Production"));
    EXPECT_EQ(english.summary(), u("A solar cell with a textured front surface is made in three steps."));
    EXPECT_EQ(english.document_number(), u("1234567"));
    EXPECT_EQ(english.tempRepositoryDict().value(ZRRepositoryIDSourceESPACENET).toString(), u("1234567"));
    EXPECT_EQ(english.tempURLDict().value(ZRRepositoryIDSourceESPACENET).toString(),
        u("https://patents.example.org/publicationDetails/biblio?DB=EPODOC&II=0&adjacent=true&locale=en_EP&FT=D"
          "&date=20050316&CC=EP&NR=1234567A1&KC=A1"));
    ASSERT_TRUE(english.composedPublicationDate());
    EXPECT_EQ(english.composedPublicationDate()->year(), 2005);
    EXPECT_EQ(english.composedPublicationDate()->month(), 3);
    EXPECT_EQ(english.composedPublicationDate()->day(), 16);
    EXPECT_EQ(english.number(), u("EP20040012345"));
    ASSERT_TRUE(english.composedSubmissionDate());
    EXPECT_EQ(english.composedSubmissionDate()->year(), 2004);
    EXPECT_EQ(english.composedSubmissionDate()->day(), 21);
    EXPECT_EQ(english.publisher(), u("European Patent Office"));
    // The "original" names, not the "epodoc" ones; the applicant an editor.
    EXPECT_EQ(lastNamesOfPeople(english), QStringList({u("Berg"), u("Holm")}));
    ASSERT_EQ(english.tempEditorArray().size(), 1);
    EXPECT_EQ(english.tempEditorArray().first().toMap().value(u("lastName")).toString(), u("Solarco GmbH"));
    EXPECT_EQ(english.volume(), u("H01L31/04; Y02E10/50"));
    EXPECT_EQ(english.startpage().split(u("; ")).size(), 3);
    EXPECT_TRUE(english.startpage().startsWith(u("H01L  31/04")));

    const ZRPublication& german = *op->results().at(1);
    EXPECT_EQ(german.title(), u("Verfahren Zur Reinigung Von Solarzellen"));
    EXPECT_EQ(german.document_number(), u(""));
    EXPECT_EQ(german.number(), u("DE20051000001"));
    EXPECT_EQ(german.tempRepositoryDict().value(ZRRepositoryIDSourceESPACENET).toString(), u("DE20051000001"));
    EXPECT_EQ(german.tempURLDict().value(ZRRepositoryIDSourceESPACENET).toString(),
        u("https://patents.example.org/searchResults?NUM=DE20051000001&DB=EPODOC&locale=en_EP&ST=number&compact=false"));
    EXPECT_EQ(german.publisher(), u("German Patent and Trade Mark Office"));
    EXPECT_EQ(german.tempAuthorArray().size(), 1);
    EXPECT_EQ(german.tempEditorArray().size(), 1);
}

} // namespace
