// The astrophysics abstract-service engine against XML answers served on
// 127.0.0.1: the choice of interface, the query's parameters, and the records
// read into publications.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineADS.h"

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

// Test fixture that ties the engine to its operation class. Tests start from one recorded answer,
// so a test that needs another must call answerWith() before run().
class ADSEngine : public zr::test::search::LoopbackEngineFixture<ZRSearchEngineADS, ZRSearchEngineOperationADS> {
protected:
    // The named variable holds the service's host. While it is set, requests reach the loopback
    // server; the identity test unsets it to see the built-in address.
    ADSEngine()
        : LoopbackEngineFixture({"TOMELY_ADS_HOST"})
    {
        m_answer = RecordedAnswer::text(200, "text/xml", zr::test::search::fixtureBytes(u("search/ads/records.xml")));
    }
};

// Finds a record by its bibcode rather than its place in the list, so the tests don't depend on
// the order of the results. The pointer is borrowed from the shared pointers in the list, which
// must outlive it, and callers check it for null before use.
const ZRPublication* adsRecordWithBibcode(const QList<std::shared_ptr<ZRPublication>>& records, const QString& code)
{
    return zr::test::search::recordWithIdentifier(records, &ZRPublication::tempRepositoryDict, ZRRepositoryIDSourceADS, code);
}

// --- Identity

TEST_F(ADSEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("ADS"));
    EXPECT_EQ(m_engine->abbreviation(), u("ADS"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceADS);
    EXPECT_EQ(m_engine->quality(), 90);
    // Preferences are read as text, hence "30" and not a number. The same value appears as
    // nr_to_return=30 in the advanced queries below.
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    // Builds a controller from the list of built-in engines, so this fails if the engine is
    // dropped from that list, even though the class itself still works.
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceADS));
    // The variable has to go before the operations below are asked for their addresses. Only the
    // address strings are read and nothing is performed, so no request goes to the real service.
    qunsetenv("TOMELY_ADS_HOST");
    EXPECT_TRUE(operation(u("x"))->baseURL().startsWith(u("https://adsabs.harvard.edu/cgi-bin/nph-basic_connect?")));
    EXPECT_TRUE(operation(u("x"))->advancedURL().startsWith(u("https://adsabs.harvard.edu/cgi-bin/nph-abs_connect?")));
}

// --- Query translation

TEST_F(ADSEngine, SimpleQueriesGoToTheBasicInterfaceAsFreeText)
{
    // Each pair is a typed query and the decoded "qsearch" value it should give. Initials are
    // spaced and moved behind the surname, so "JD Smith" becomes "Smith, J D". NOT becomes a "-"
    // directly before the next term, and the doi: and id: prefixes are dropped.
    const std::tuple<const char*, const char*> cases[] = {
        {"dark matter", "\"dark matter\""},
        // The service reads the "+" of AND as it reads a space.
        {"ti:halo AND au:\"Smith, J\"", "intitle:halo author:\"Smith, J\""},
        {"au:JD Smith", "author:\"Smith, J D\""},
        {"jets NOT au:Jones", "jets-author:\"Jones\""},
        {"doi:10.1051/0004-6361:20040123", "10.1051/0004-6361:20040123"},
        {"id:arXiv:1904.12345", "arXiv:1904.12345"},
    };
    for (const auto& [query, text] : cases) {
        SCOPED_TRACE(query);
        // Drops the request of the previous pass, so that onlyRequest() looks at this query's
        // request alone.
        m_server->clearRequests();
        const auto op = run(u(query));
        EXPECT_TRUE(op->warnings().isEmpty());
        const RecordedRequest request = onlyRequest();
        EXPECT_TRUE(request.target.startsWith("/cgi-bin/nph-basic_connect?")) << request.target.constData();
        EXPECT_EQ(zr::test::search::formParameter(request, "qsearch"), u(text));
        EXPECT_EQ(zr::test::search::formParameter(request, "sort"), u("SCORE"));
        EXPECT_EQ(zr::test::search::formParameter(request, "data_type"), u("XML"));
    }
}

TEST_F(ADSEngine, StructuredTermsGoToTheAdvancedInterfaceAsParameters)
{
    // The second text is the raw, still encoded part of the query. In it %5E is the "^" before a
    // first author, %24 the "$" after a last author, and %0D%0A the line break between two
    // authors. A single year fills both ends of the range: yr:1999 gives start_year=1999 and
    // end_year=1999.
    const std::tuple<const char*, const char*> cases[] = {
        {"1au:\"Smith JD\"", "&aut_req=YES&aut_logic=AND&author=%5E%22Smith+JD%22"},
        {"1au:Hubble", "&aut_req=YES&aut_logic=AND&author=%5EHubble"},
        {"1au:Jan Berg", "&aut_req=YES&aut_logic=AND&author=%5EBerg%2C+Jan"},
        // The translation reaches the right operand first.
        {"lau:Berg AND au:Lund", "&aut_req=YES&aut_logic=AND&author=Lund%0D%0ABerg%24"},
        {"ta:ApJ", "&bibstem=ApJ"},
        {"vol:12 AND pg:100", "&page=100&volume=12"},
        {"dp:2001-2004 AND dust", "&start_year=2001&end_year=2004&ttl_req=YES&ttl_logic=AND&title=dust"},
        {"yr:1999", "&start_year=1999&end_year=1999"},
        {"ab:dust AND obj:M31", "&obj_req=YES&obj_logic=AND&sim_query=YES&ned_query=YES&object=M31"
                                 "&txt_req=YES&txt_logic=AND&text=dust"},
        // Typed values are one parameter each, whatever they hold.
        {"bib:\"2004A&A...424..727H\"", "&bibcode=%222004A%26A...424..727H%22"},
        {"pg:1#x&nr_to_return=9", "&page=1%23x%26nr_to_return%3D9"},
    };
    for (const auto& [query, parameters] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        // The operation is not kept, because this test looks only at what was sent.
        run(u(query));
        const RecordedRequest request = onlyRequest();
        // "qsearch" stays empty; the parameters follow it.
        EXPECT_TRUE(request.target.startsWith("/cgi-bin/nph-abs_connect?qsearch=&")) << request.target.constData();
        // The paging values must remain the engine's own. In the last case the typed
        // "nr_to_return=9" has to stay inside the page value and must not change the 30 here.
        EXPECT_TRUE(request.target.contains("&start_nr=0&nr_to_return=30&sort=SCORE&")) << request.target.constData();
        EXPECT_EQ(zr::test::search::formParameter(request, "qsearch"), u(""));
        // The comparison uses the encoded text. After decoding, an "&" that belongs to a value
        // could no longer be told from one that separates two parameters.
        const QString sent = zr::test::search::sentQuery(request);
        const qsizetype end = sent.indexOf(u("&start_nr="));
        // Cuts out what lies between "qsearch=", which is 8 characters long, and "&start_nr=". For
        // ta:ApJ the latter is found at 20, so 20 - 8 = 12 characters remain: "&bibstem=ApJ".
        EXPECT_EQ(sent.mid(8, end - 8), u(parameters)) << sent.toStdString();
    }
}

TEST_F(ADSEngine, UnsupportedFieldsWarnAndSwitchToTheAdvancedInterface)
{
    const auto op = run(u("pb:Springer AND ti:halo"));
    // This stops the test when the count is wrong, since first() on an empty list is undefined.
    ASSERT_EQ(op->warnings().size(), 1);
    EXPECT_TRUE(op->warnings().first().toString().startsWith(u("No support for searching on ")));
    const RecordedRequest request = onlyRequest();
    EXPECT_TRUE(request.target.startsWith("/cgi-bin/nph-abs_connect?")) << request.target.constData();
    // The value of the unsupported term must not slip into the request as free text; only the
    // title term is left to search on.
    EXPECT_FALSE(request.target.contains("Springer")) << request.target.constData();
    EXPECT_TRUE(request.target.contains("&title=halo")) << request.target.constData();
}

TEST_F(ADSEngine, AYearTermWithoutAYearIsLeftOut)
{
    // "recent" holds no year, so the term adds no parameter. It doesn't force the advanced
    // interface either: the remaining "dust" still goes to the basic one, whereas yr:1999 alone
    // goes to the advanced one.
    run(u("yr:recent AND dust"));
    const RecordedRequest request = onlyRequest();
    EXPECT_FALSE(request.target.contains("start_year")) << request.target.constData();
    EXPECT_TRUE(request.target.startsWith("/cgi-bin/nph-basic_connect?qsearch=dust&")) << request.target.constData();
}

TEST_F(ADSEngine, DateOrderAndPagingReachTheRequest)
{
    m_engine->setPreference(u("20"), u("batch_size"));
    // Built with operation() instead of run(), so that the sort order and the batch number can be
    // set before performOperation() sends the request.
    auto op = operation(u("dust"), {{ZRSearchEngineSettingSortOrderKey, ZRSearchEngineSortOrderPublicationDate}});
    op->setBatchNum(3);
    op->performOperation();
    const RecordedRequest request = onlyRequest();
    EXPECT_EQ(zr::test::search::formParameter(request, "sort"), u("NDATE"));
    // Batches count from zero, so batch 3 with 20 records each starts at 3 * 20 = 60.
    EXPECT_EQ(zr::test::search::formParameter(request, "start_nr"), u("60"));
    EXPECT_EQ(zr::test::search::formParameter(request, "nr_to_return"), u("20"));
}

// --- Answers

TEST_F(ADSEngine, RecordsBecomePublications)
{
    const auto op = run(u("dust"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // The total is the number of matches the service reports, not the number of records in this
    // answer: 57 against the 3 read below.
    EXPECT_EQ(op->totalResultCount(), 57);
    const auto records = op->results();
    ASSERT_EQ(records.size(), 3);

    const ZRPublication* article = adsRecordWithBibcode(records, u("2004A&A...424..727H"));
    ASSERT_TRUE(article);
    EXPECT_EQ(article->citekey(), u("2004A&A...424..727H"));
    // The record's page is on the configured host, here the loopback server. The "&" of the
    // bibcode is escaped as %26 in the address, while the citekey keeps it as it is.
    EXPECT_EQ(article->tempURLDict().value(ZRRepositoryIDSourceADS).toString(),
        m_server->baseAddress() + u("/abs/2004A%26A...424..727H"));
    EXPECT_EQ(article->title(), u("The dust content of galaxy clusters"));
    EXPECT_EQ(lastNamesOfPeople(*article), (QStringList{u("Hansen"), u("Lindqvist"), u("Okafor")}));
    EXPECT_EQ(article->institution(), u("Lund Observatory, Lund, Sweden"));
    EXPECT_EQ(article->type(), 400);
    EXPECT_EQ(article->subtype(), 400);
    EXPECT_EQ(article->tempBundleDict().value(u("title")).toString(), u("Astronomy and Astrophysics"));
    EXPECT_EQ(article->volume(), u("424"));
    EXPECT_EQ(article->number(), u("12"));
    EXPECT_EQ(article->startpage(), u("727"));
    EXPECT_EQ(article->endpage(), u("734"));
    // The date is reached through a pointer that can be null, so it is asserted before the year is
    // read from it.
    ASSERT_TRUE(article->composedPublicationDate());
    EXPECT_EQ(article->composedPublicationDate()->yearString(), u("2004"));
    // Keywords are held as maps with a "name" entry. The second expected one contains a comma,
    // which shows that a keyword is not split there.
    QStringList keywords;
    for (const QVariant& keyword : article->tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, (QStringList{u("galaxies: clusters: general"), u("dust, extinction")}));
    // A record's remark ends up in one of two places. Here it is a note and the status stays
    // empty; for the withdrawn preprint below it is the status and the notes stay empty.
    EXPECT_EQ(article->notes(), u("Accepted version"));
    EXPECT_TRUE(article->status().isEmpty());
    EXPECT_EQ(article->doi(), u("10.1051/0004-6361:20040123"));
    EXPECT_EQ(article->copyright(), u("(c) 2004: ESO"));
    // The record's links are sorted by purpose into separate keys: the publisher's page, the
    // download and the supplement. A link filed under the wrong key fails here even if its address
    // is right.
    EXPECT_EQ(article->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
        u("https://journal.example.org/10.1051/0004-6361:20040123"));
    EXPECT_EQ(article->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        u("https://journal.example.org/pdf/20040123.pdf"));
    EXPECT_EQ(article->tempURLDict().value(ZRExternalURLSourceSupplement).toString(),
        u("https://data.example.org/2004A%26A...424..727H"));

    // The arXiv rule sets the preprint's addresses; its PREPRINT link does
    // not replace them.
    const ZRPublication* preprint = adsRecordWithBibcode(records, u("2019arXiv190412345B"));
    ASSERT_TRUE(preprint);
    EXPECT_EQ(preprint->type(), 400);
    EXPECT_EQ(preprint->subtype(), 415);
    EXPECT_EQ(preprint->tempURLDict().value(ZRRepositoryIDSourceARXIV).toString(), u("https://arxiv.org/abs/1904.12345"));
    EXPECT_EQ(preprint->tempURLDict().value(ZRExternalURLSourceDownload).toString(), u("https://arxiv.org/pdf/1904.12345"));
    EXPECT_EQ(preprint->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), u("1904.12345"));
    EXPECT_EQ(preprint->tempBundleDict().value(u("abbreviation")).toString(), u("arXiv"));
    EXPECT_EQ(preprint->tempBundleDict().value(u("publisher")).toString(), u("Cornell University Library"));
    EXPECT_EQ(preprint->status(), u("This paper has been WITHDRAWN by the authors."));
    EXPECT_TRUE(preprint->notes().isEmpty());

    const ZRPublication* proceedings = adsRecordWithBibcode(records, u("2011IAUS..275..100N"));
    ASSERT_TRUE(proceedings);
    // The subtype differs from the article's 400. The journal text cases below give the same 420
    // for a container whose name begins with "Proceedings".
    EXPECT_EQ(proceedings->subtype(), 420);
    EXPECT_EQ(proceedings->volume(), u("5"));
    EXPECT_EQ(proceedings->number(), u("2"));
    EXPECT_EQ(proceedings->tempBundleDict().value(u("title")).toString(),
        u("Proceedings of the International Astronomical Union"));
    // An affiliation without the author labels gives no institution.
    EXPECT_TRUE(proceedings->institution().isEmpty());
}

TEST_F(ADSEngine, JournalTextsGiveContainerVolumeAndIssue)
{
    // Each row holds the journal text, then the expected container, volume, issue and subtype. In
    // the first, the container ends before ", Volume", 712 and 1 are picked out by their labels,
    // and the page range goes into neither.
    const std::tuple<const char*, const char*, const char*, const char*, int> cases[] = {
        {"The Astrophysical Journal, Volume 712, Issue 1, pp. 1-10", "The Astrophysical Journal", "712", "1", 400},
        {"Monthly Notices: 12", "Monthly Notices", "", "", 400},
        {"Proceedings of SPIE, Volume 7", "Proceedings of SPIE", "7", "", 420},
    };
    for (const auto& [journal, container, volume, issue, subtype] : cases) {
        SCOPED_TRACE(journal);
        // A fresh publication for each row, so that a volume or issue from the row before cannot
        // make this one pass.
        ZRPublication publication;
        // A static method that works on the publication passed in, so neither a request nor an
        // operation is needed.
        ZRSearchEngineOperationADS::applyJournalText(publication, u(journal));
        EXPECT_EQ(publication.tempBundleDict().value(u("title")).toString(), u(container));
        EXPECT_EQ(publication.volume(), u(volume));
        EXPECT_EQ(publication.number(), u(issue));
        EXPECT_EQ(publication.subtype(), subtype);
    }
}

TEST_F(ADSEngine, AnswersWithoutTotalOrBrokenGiveWhatTheyCan)
{
    answerWith(RecordedAnswer::text(200, "text/xml",
        "<records><record><bibcode>2020X....1....1A</bibcode><title>Only</title></record></records>"));
    auto op = run(u("dust"));
    EXPECT_TRUE(op->error().isNull());
    // A total of -1 means that the service gave none. It has to differ from 0, since the answer
    // still holds a record.
    EXPECT_EQ(op->totalResultCount(), -1);
    ASSERT_EQ(op->results().size(), 1);
    EXPECT_EQ(op->results().first()->title(), u("Only"));

    // The second answer replaces the first, and a new operation is run against it. The failure
    // must give an error and no results.
    answerWith(RecordedAnswer::text(503, "text/plain", "down"));
    op = run(u("dust"));
    EXPECT_EQ(op->error().code(), -503);
    EXPECT_TRUE(op->results().isEmpty());
}

} // namespace
