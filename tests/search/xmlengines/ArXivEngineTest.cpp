// The arXiv engine against Atom feeds served on 127.0.0.1: the query
// translation into the API's syntax, the identifier list, the total, and the
// entries read into preprints.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineArXiv.h"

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

// Reads a recorded answer by its file name below search/arxiv/. The name is converted as Latin-1,
// so it should be plain ASCII.
QByteArray arxivFixtureBytes(const char* name)
{
    return zr::test::search::fixtureBytes(u("search/arxiv/") + QString::fromLatin1(name));
}

// Test fixture that serves the recorded Atom feed to each test that doesn't replace it with
// answerWith() before its run().
class ArXivEngine : public zr::test::search::LoopbackEngineFixture<ZRSearchEngineArXiv, ZRSearchEngineOperationArXiv> {
protected:
    // Two hosts are configured separately: one receives the queries, the other is the web host
    // whose abstract pages are recognised. A test can therefore change the second and still have
    // its requests answered by the loopback server.
    ArXivEngine()
        : LoopbackEngineFixture({"TOMELY_ARXIV_API_HOST", "TOMELY_ARXIV_HOST"})
    {
        m_answer = RecordedAnswer::text(200, "application/atom+xml", arxivFixtureBytes("feed.xml"));
    }
};

// The person of an author entry, whether still wrapped or not.
QVariantMap arxivPerson(const QVariant& entry)
{
    const QVariantMap map = entry.toMap();
    // The wrapper's key is the whole text "contributors/node", slash included, and not a path
    // through nested maps. One lookup is therefore enough, and a map without that key is taken to
    // be the person itself.
    return map.contains(u("contributors/node")) ? map.value(u("contributors/node")).toMap() : map;
}

// Looks for the full address of the abstract page, not the repository identifier, because an entry
// from an unknown host gets a random identifier that no test could name. The pointer belongs to
// the list, and callers check it for null.
const ZRPublication* arxivRecordWithID(const QList<std::shared_ptr<ZRPublication>>& records, const QString& id)
{
    return zr::test::search::recordWithIdentifier(records, &ZRPublication::tempURLDict, ZRRepositoryIDSourceARXIV, id);
}

// --- Identity

TEST_F(ArXivEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("arXiv"));
    EXPECT_EQ(m_engine->abbreviation(), u("arXiv"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceARXIV);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->website(), u("arxiv.org"));
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    // With this default no category is added to the query, which is why the translations below
    // hold nothing but the typed terms.
    EXPECT_EQ(m_engine->preferenceForKey(u("limit_to")), u("0"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceARXIV));
}

TEST_F(ArXivEngine, TheServiceIsReachedOverHttpsUnlessConfiguredOtherwise)
{
    // Must come before the address is read, or the loopback host would show up in it. Only
    // baseURL() is called, so nothing is sent to the real service.
    qunsetenv("TOMELY_ARXIV_API_HOST");
    const auto op = std::make_shared<ZRSearchEngineOperationArXiv>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    EXPECT_TRUE(op->baseURL().startsWith(u("https://export.arxiv.org/api/query?search_query=")))
        << op->baseURL().toStdString();
}

// --- Query translation

TEST_F(ArXivEngine, QueriesBecomeTheServicesSearchText)
{
    // Typed queries with the decoded search text they should give. Terms without a field get
    // "all:", NOT becomes ANDNOT, and so: is searched as jr: with its value in lower case. Quoted
    // values keep their quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"ti:\"quantum dots\"", "ti:\"quantum dots\""},
        {"ti:quantum", "ti:quantum"},
        {"au:\"Smith JD\"", "au:\"Smith JD\""},
        {"au:Smith", "au:Smith"},
        {"alpha NOT beta", "all:alpha ANDNOT all:beta"},
        {"alpha OR beta", "all:alpha OR all:beta"},
        {"so:Nature", "jr:nature"},
    };
    for (const auto& [query, text] : cases) {
        SCOPED_TRACE(query);
        // Forgets the request of the previous pass, so that onlyRequest() finds just the one sent
        // for this query.
        m_server->clearRequests();
        const auto op = run(u(query));
        EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        EXPECT_EQ(zr::test::search::formParameter(onlyRequest(), "search_query"), u(text));
    }
}

TEST_F(ArXivEngine, AuthorNamesBecomeSurnameAndSpacedInitials)
{
    const auto op = std::make_shared<ZRSearchEngineOperationArXiv>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    // An underscore joins the surname to the rest of the name. "Smith JD" has its initials spaced,
    // giving "Smith_J D", and "Jan Berg" is turned round to "Berg_Jan". A quoted name passes
    // through unchanged, in line with the quoted au: query above.
    const std::pair<const char*, const char*> cases[] = {
        {"Smith JD", "Smith_J D"},
        {"Smith", "Smith"},
        {"Jan Berg", "Berg_Jan"},
        {"\"Smith J\"", "\"Smith J\""},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(op->authorTermForString(u(name)), u(text)) << name;
}

TEST_F(ArXivEngine, FirstAuthorAndDOITermsSearchWhatTheServiceHasWithAWarning)
{
    // Neither field is dropped: a first author is searched as any author, and a DOI in all fields.
    // The search is wider than the one typed, so each case must carry exactly one warning.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"1au:Smith", "au:Smith", "No support for searching on "},
        {"doi:10.1000/xyz", "all:10.1000/xyz", "No support for DOI search."},
    };
    for (const auto& [query, text, warning] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        const auto op = run(u(query));
        EXPECT_EQ(zr::test::search::formParameter(onlyRequest(), "search_query"), u(text));
        // Asserted rather than expected, because first() below may not be called on an empty list.
        ASSERT_EQ(op->warnings().size(), 1);
        EXPECT_TRUE(op->warnings().first().toString().startsWith(u(warning)));
    }
}

TEST_F(ArXivEngine, ACategoryLimitIsEscapedWithTheRestOfTheText)
{
    m_engine->setPreference(u("3"), u("limit_to"));
    run(u("ti:graphs"));
    const QByteArray target = onlyRequest().target;
    // Checks the raw request, since decoding would hide missing escapes. The limit is joined on as
    // " AND cat:cs.*", where the colon becomes %3A, the star %2A and the spaces "+".
    EXPECT_TRUE(target.contains("search_query=ti%3Agraphs+AND+cat%3Acs.%2A&")) << target.constData();
    // Not every value other than the default narrows the search: with 18 the query goes out
    // without a category, as it does with 0.
    m_engine->setPreference(u("18"), u("limit_to"));
    m_server->clearRequests();
    run(u("ti:graphs"));
    EXPECT_EQ(zr::test::search::formParameter(onlyRequest(), "search_query"), u("ti:graphs"));
}

TEST_F(ArXivEngine, IdentifierTermsGoIntoTheIdListEachAsOneValue)
{
    // The third member lists the expected identifiers in sorted order, because the sent ones are
    // sorted before they are compared. The "arXiv:" prefix is removed whatever its case, and the
    // part before a slash, as in hep-th/9901001, is kept.
    const std::tuple<const char*, const char*, QStringList> cases[] = {
        {"id:arXiv:1234.5678", "", {u("1234.5678")}},
        {"id:\"arXiv:1234.5678\"", "", {u("1234.5678")}},
        {"id:\"ARXIV:1234.5678\" OR id:\"arxiv:hep-th/9901001\"", "", {u("1234.5678"), u("hep-th/9901001")}},
        // An identifier typed with "&" or "#" adds no parameter of its own.
        {"id:\"arxiv:1234&max_results=5000#x\"", "", {u("1234&max_results=5000#x")}},
    };
    for (const auto& [query, text, identifiers] : cases) {
        SCOPED_TRACE(query);
        m_server->clearRequests();
        run(u(query));
        const RecordedRequest request = onlyRequest();
        EXPECT_EQ(zr::test::search::formParameter(request, "search_query"), u(text));
        // The query is taken still encoded, so that it is split into parameters before any escapes
        // are resolved. If it were decoded first, the "&" inside an identifier would look like the
        // start of another parameter.
        const QUrlQuery parameters(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
        const QStringList sent = parameters.allQueryItemValues(u("id_list"), QUrl::FullyDecoded);
        // Several identifiers share one id_list parameter, separated by commas, so exactly one
        // value is expected even for the OR query.
        ASSERT_EQ(sent.size(), 1);
        QStringList listed = sent.first().split(u(","));
        listed.sort();
        EXPECT_EQ(listed, identifiers);
        // Comparing the whole list of values shows that the typed "max_results=5000" did not add a
        // second one beside the engine's 30.
        EXPECT_EQ(parameters.allQueryItemValues(u("max_results")), QStringList{u("30")});
        // An unescaped "#" would begin the fragment of the address and cut off the parameters
        // after it.
        EXPECT_FALSE(request.target.contains('#'));
    }
}

TEST_F(ArXivEngine, BatchesArePagedByStartIndex)
{
    m_engine->setPreference(u("25"), u("batch_size"));
    // The second argument is the batch, counted from zero: batch 2 with 25 entries each starts at
    // 2 * 25 = 50.
    run(u("quantum"), 2);
    const RecordedRequest request = onlyRequest();
    EXPECT_EQ(zr::test::search::formParameter(request, "start"), u("50"));
    EXPECT_EQ(zr::test::search::formParameter(request, "max_results"), u("25"));
}

TEST_F(ArXivEngine, AnAnswerWithMoreEntriesThanAskedForAddsOnlyAPage)
{
    // The recorded feed has three entries, so with a batch size of 2 the last one must be left
    // out. Without this limit, a service that ignores max_results would make the batches overlap.
    m_engine->setPreference(u("2"), u("batch_size"));
    const auto op = run(u("quantum"));
    EXPECT_EQ(zr::test::search::formParameter(onlyRequest(), "max_results"), u("2"));
    ASSERT_EQ(op->results().size(), 2);
    EXPECT_EQ(op->results().at(1)->title(), u("Strings without a reference"));
}

// --- Answers

TEST_F(ArXivEngine, TheFeedGivesTheTotalAndOnePreprintPerEntry)
{
    const auto op = run(u("quantum"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 1234);
    const auto records = op->results();
    ASSERT_EQ(records.size(), 3);

    // The version suffix belongs to the identifier and is kept in the abstract, repository and PDF
    // values below.
    const ZRPublication* first = arxivRecordWithID(records, u("http://arxiv.org/abs/1234.56789v2"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type(), 400);
    EXPECT_EQ(first->subtype(), 415);
    EXPECT_EQ(first->title(), u("Quantum dots in a magnetic field"));
    // The title is kept twice: plain, without the markup, and attributed, where the <i> element is
    // still present.
    EXPECT_TRUE(first->attributed_title().contains(u("<i>magnetic</i>"))) << first->attributed_title().toStdString();
    EXPECT_EQ(first->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), u("1234.56789v2"));
    EXPECT_EQ(
        first->tempURLDict().value(ZRExternalURLSourceAbstract).toString(), u("http://arxiv.org/abs/1234.56789v2"));
    // The abstract address keeps the http of the entry's id, whereas the PDF address is https with
    // /pdf/ in place of /abs/.
    EXPECT_EQ(
        first->tempURLDict().value(ZRExternalURLSourceDownload).toString(), u("https://arxiv.org/pdf/1234.56789v2"));
    // The journal reference has no field of its own here; it is added to the abstract after a
    // blank line. The second entry's summary is the abstract alone.
    EXPECT_EQ(first->summary(), u("We study quantum dots in a field.\n\nPublished in: Phys. Rev. B 85, 123456 (2012)"));
    EXPECT_EQ(first->notes(), u("12 pages, 3 figures"));
    EXPECT_EQ(first->doi(), u("10.1103/PhysRevB.85.123456"));
    // The volume holds the entry's subject category, the same text as the first of its keywords
    // below.
    EXPECT_EQ(first->volume(), u("cond-mat.mes-hall"));
    EXPECT_EQ(first->institution(), u("Uppsala University"));
    ASSERT_TRUE(first->composedPublicationDate());
    EXPECT_EQ(first->composedPublicationDate()->yearString(), u("2012"));
    EXPECT_EQ(lastNamesOfPeople(*first), (QStringList{u("Müller"), u("Lopez")}));
    const QVariantMap firstAuthor = arxivPerson(first->tempAuthorArray().first());
    EXPECT_EQ(firstAuthor.value(u("affiliation")).toString(), u("Uppsala University"));
    QStringList keywords;
    for (const QVariant& keyword : first->tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, (QStringList{u("cond-mat.mes-hall"), u("quant-ph")}));
    EXPECT_EQ(first->tempBundleDict().value(u("title")).toString(), u("arxiv.org"));
    EXPECT_EQ(first->tempBundleDict().value(u("abbreviation")).toString(), u("arXiv"));
    EXPECT_EQ(first->tempBundleDict().value(u("publisher")).toString(), u("Cornell University Library"));
    EXPECT_EQ(first->tempBundleDict().value(u("url")).toString(), u("https://arxiv.org/"));

    // An https abstract page of the host; an author with only an affiliation
    // is an entry holding it, an empty author element adds none.
    const ZRPublication* second = arxivRecordWithID(records, u("https://arxiv.org/abs/hep-th/9901001v1"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), u("hep-th/9901001v1"));
    EXPECT_EQ(second->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        u("https://arxiv.org/pdf/hep-th/9901001v1"));
    EXPECT_TRUE(second->doi().isEmpty());
    EXPECT_EQ(second->summary(), u("On strings."));
    const QVariantList authors = second->tempAuthorArray();
    // The count is asserted before at(1) is used. Two authors also show that the empty author
    // element was skipped while the one with only an affiliation was kept.
    ASSERT_EQ(authors.size(), 2);
    EXPECT_EQ(arxivPerson(authors.at(1)), (QVariantMap{{u("affiliation"), u("CERN")}}));
    EXPECT_EQ(second->institution(), u("CERN"));

    // An id on another host: a random repository identifier and no PDF.
    const ZRPublication* third = arxivRecordWithID(records, u("http://mirror.example.org/abs/2001.00001v1"));
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->tempURLDict().contains(ZRExternalURLSourceDownload));
    const QString random = third->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString();
    // The identifier is random, so its value cannot be compared. The test settles for its length
    // and for its being different from the end of the entry's address.
    EXPECT_EQ(random.size(), 36);
    EXPECT_NE(random, u("2001.00001v1"));
}

TEST_F(ArXivEngine, TheAbstractPagePrefixIsTheConfiguredWebHost)
{
    // Set before the run, so that the entries are read with the mirror as the known host. Requests
    // still reach the loopback server, because the API host is a separate setting.
    qputenv("TOMELY_ARXIV_HOST", "mirror.example.org");
    const auto op = run(u("quantum"));
    const ZRPublication* third = arxivRecordWithID(op->results(), u("http://mirror.example.org/abs/2001.00001v1"));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), u("2001.00001v1"));
    EXPECT_EQ(third->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        u("https://mirror.example.org/pdf/2001.00001v1"));
    const ZRPublication* first = arxivRecordWithID(op->results(), u("http://arxiv.org/abs/1234.56789v2"));
    ASSERT_TRUE(first);
    // The reverse of the default case: arxiv.org is now the foreign host, so its entry is kept but
    // gets no PDF address.
    EXPECT_FALSE(first->tempURLDict().contains(ZRExternalURLSourceDownload));
}

TEST_F(ArXivEngine, AFeedWithoutItsTotalStillYieldsItsEntries)
{
    // The feed has a title and an id of its own ahead of the entry. They must not be mistaken for
    // those of a record, so the single result has to be called "Only" and not "t".
    answerWith(RecordedAnswer::text(200, "application/atom+xml",
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>t</title>\n  <id>x</id>\n  "
        "<updated>2020-01-01</updated>\n"
        "  <entry>\n    <id>http://arxiv.org/abs/1111.2222v1</id>\n    <title>Only</title>\n  </entry>\n</feed>\n"));
    const auto op = run(u("quantum"));
    EXPECT_TRUE(op->error().isNull());
    // The missing total is reported as -1, which keeps it apart from a search that found nothing.
    EXPECT_EQ(op->totalResultCount(), -1);
    ASSERT_EQ(op->results().size(), 1);
    EXPECT_EQ(op->results().first()->title(), u("Only"));
}

TEST_F(ArXivEngine, AServiceWithoutAnAnswerIsUnavailable)
{
    // Both answers must end in the same error. The code -503 is therefore not the negated HTTP
    // status, since the first answer has 500, and a status of 200 alone does not count as success.
    for (const RecordedAnswer& answer :
        {RecordedAnswer::text(500, "text/plain", "down"), RecordedAnswer::text(200, "application/atom+xml", "")}) {
        answerWith(answer);
        const auto op = run(u("quantum"));
        EXPECT_EQ(op->error().code(), -503);
        EXPECT_TRUE(op->results().isEmpty());
    }
}

// Needs no fixture, because the functions are called directly and nothing is requested.
TEST(ArXivWorkaround, RepairsUTF8ReadAsLatin1AndKeepsOtherText)
{
    // In the first case the two UTF-8 bytes of "ü", C3 and BC, have become two characters and must
    // be joined again. The correct "Müller" has the single character FC, which is not valid UTF-8
    // on its own, and "Ł" lies outside Latin-1, so both must come back unchanged.
    const std::pair<QString, QString> cases[] = {
        {QString::fromLatin1("M\xc3\xbcller"), u("Müller")},
        {u("Müller"), u("Müller")},
        {u("Łukasz"), u("Łukasz")},
        {u("Smith"), u("Smith")},
    };
    for (const auto& [text, repaired] : cases)
        EXPECT_EQ(zr::arXivWorkaround(text), repaired) << text.toStdString();
    // The spacing of initials that the author terms above depend on, as in "Smith_J D".
    EXPECT_EQ(zr::spacedString(u("JD")), u("J D"));
}

} // namespace
