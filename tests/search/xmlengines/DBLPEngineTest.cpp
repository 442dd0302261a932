// The DBLP engine against answers served on 127.0.0.1: prefix terms in the
// service's syntax, paging by offset, the venue taken apart, and each hit
// read a second time on its own.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineDBLP.h"

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::rawRequestParameter;
using zr::test::search::requestParameter;

namespace {

class DBLPEngine : public zr::test::search::LoopbackEngineFixture<ZRSearchEngineDBLP, ZRSearchEngineOperationDBLP> {
protected:
    DBLPEngine()
        : LoopbackEngineFixture({"TOMELY_DBLP_HOST"})
    { }
    void SetUp() override
    {
        LoopbackEngineFixture::SetUp();
        answerWithXML(fixtureBytes(u("search/dblp/search.xml")));
    }
};

TEST_F(DBLPEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("DBLP"));
    EXPECT_EQ(m_engine->abbreviation(), u("DBLP"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceDBLP);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("50"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceDBLP));
    qunsetenv("TOMELY_DBLP_HOST");
    EXPECT_TRUE(operation(u("x"))->baseURL().startsWith(u("https://dblp.org/search/publ/api?q=")));
}

TEST_F(DBLPEngine, TermsAreSentAsPrefixSearchesInTheServicesSyntax)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        {"au:Berg", "ce:author:berg*", 0},
        {"\"graph drawing\"", "graph.drawing*", 0},
        // Words typed together are one term.
        {"graph tree", "graph%20tree*", 0},
        // "|" escaped, as an address must hold it.
        {"graph OR tree", "graph*%7Ctree*", 0},
        {"graph NOT tree", "graph*%20-tree*", 0},
        {"graph AND tree", "graph*%20tree*", 0},
        {"so:ICSE", "ce:venue:icse*", 0},
        {"lau:Holm", "ce:author:holm*", 1},
        {"pb:ACM", "acm*", 1},
    };
    for (const auto& [query, text, warnings] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        const auto op = run(u(query));
        const zr::test::RecordedRequest request = onlyRequest();
        EXPECT_EQ(rawRequestParameter(request, "q"), u(text));
        EXPECT_EQ(requestParameter(request, "format"), u("xml"));
        EXPECT_EQ(op->warnings().size(), warnings);
    }
}

TEST_F(DBLPEngine, BatchesArePagedByOffset)
{
    m_engine->setPreference(u("20"), u("batch_size"));
    run(u("graph"), 2);
    const zr::test::RecordedRequest request = onlyRequest();
    EXPECT_EQ(requestParameter(request, "f"), u("40"));
    EXPECT_EQ(requestParameter(request, "h"), u("20"));
}

TEST_F(DBLPEngine, HitsBecomeJournalArticlesAndAHitWithoutTitleKeepsOnlyItsAddressAndId)
{
    const auto op = run(u("graph"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 2117);
    ASSERT_EQ(op->results().size(), 3);

    const ZRPublication& journal = *op->results().at(0);
    EXPECT_EQ(journal.title(), u("Graph drawing in practice."));
    EXPECT_EQ(lastNamesOfPeople(journal), QStringList({u("Berg"), u("Holm")}));
    EXPECT_EQ(journal.tempBundleDict().value(u("title")).toString(), u("Commun. ACM"));
    EXPECT_EQ(journal.tempBundleDict().value(u("abbreviation")).toString(), u("CACM"));
    EXPECT_EQ(journal.volume(), u("63"));
    EXPECT_EQ(journal.number(), u("4"));
    EXPECT_EQ(journal.startpage(), u("12"));
    EXPECT_EQ(journal.endpage(), u("20"));
    EXPECT_EQ(journal.year(), u("2020"));
    EXPECT_EQ(journal.doi(), u("10.1145/3378222"));
    EXPECT_EQ(journal.tempURLDict().value(ZRExternalURLSourcePublisher).toString(), u("https://doi.org/10.1145/3378222"));
    EXPECT_EQ(journal.tempURLDict().value(ZRRepositoryIDSourceDBLP).toString(),
        u("https://dblp.org/rec/journals/cacm/BergH20"));
    EXPECT_EQ(journal.tempRepositoryDict().value(ZRRepositoryIDSourceDBLP).toString(), u("4153213"));
    EXPECT_EQ(journal.type(), 400);
    EXPECT_EQ(journal.subtype(), 400);

    const ZRPublication& paper = *op->results().at(1);
    EXPECT_EQ(paper.tempBundleDict().value(u("title")).toString(), u("ICSE"));
    EXPECT_EQ(paper.startpage(), u("100"));
    EXPECT_EQ(paper.endpage(), u("110"));
    EXPECT_TRUE(paper.volume().isEmpty());
    EXPECT_TRUE(paper.number().isEmpty());
    EXPECT_TRUE(paper.doi().isEmpty());

    const ZRPublication& bare = *op->results().at(2);
    EXPECT_TRUE(bare.title().isEmpty());
    EXPECT_TRUE(bare.tempAuthorArray().isEmpty());
    EXPECT_FALSE(bare.composedPublicationDate());
    EXPECT_TRUE(bare.tempBundleDict().value(u("title")).toString().isEmpty());
    EXPECT_EQ(bare.tempURLDict().value(ZRRepositoryIDSourceDBLP).toString(),
        u("https://dblp.org/rec/journals/corr/Nobody01"));
    EXPECT_EQ(bare.tempRepositoryDict().value(ZRRepositoryIDSourceDBLP).toString(), u("1000999"));
    EXPECT_EQ(bare.type(), 400);
}

TEST_F(DBLPEngine, VenuesAreTakenApart)
{
    struct Case {
        const char* venue;
        const char* title;
        const char* abbreviation;
        const char* volume;
        const char* number;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {"Commun. ACM (CACM) 63(4):12-20 (2020)", "Commun. ACM", "CACM", "63", "4", "12", "20"},
        {"ICSE 2019:100-110", "ICSE", "", "", "", "100", "110"},
        // A volume without an issue is not taken.
        {"J. Graph Theory 12:7", "J. Graph Theory", "", "", "", "7", ""},
        // Without pages, bracketed texts other than the year stay.
        {"Proc. Graphs (Extended) (1999)", "Proc. Graphs (Extended)", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.venue);
        auto publication = ZRPublicationsController::newTemporaryPublication();
        ZRSearchEngineOperationDBLP::applyVenue(*publication, u(c.venue));
        EXPECT_EQ(publication->tempBundleDict().value(u("title")).toString(), u(c.title));
        EXPECT_EQ(publication->tempBundleDict().value(u("abbreviation")).toString(), u(c.abbreviation));
        EXPECT_EQ(publication->volume(), u(c.volume));
        EXPECT_EQ(publication->number(), u(c.number));
        EXPECT_EQ(publication->startpage(), u(c.start));
        EXPECT_EQ(publication->endpage(), u(c.end));
    }
}

} // namespace
