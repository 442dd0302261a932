// The scholarly web search engine against pages served on 127.0.0.1: query
// translation into the page address, the count line, the result-block parser
// on hand-written pages, the links it keeps, hostile pages, and the citation
// match with the cookie our own search received.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPCookieJar.h"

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

QByteArray scholarFixture(const char* name)
{
    return zr::test::search::searchFixtureBytes(u("scholar/") + QString::fromLatin1(name));
}

QString scholarParameter(const RecordedRequest& request, const char* name)
{
    // "+" stays as sent: the query text joins its words with it.
    const QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
    // Percent escapes are decoded, so "2%2C5" reads as "2,5". For a name sent twice this gives the
    // first value.
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// The parameter names of the request in the order they were sent.
QStringList scholarParameterNames(const RecordedRequest& request)
{
    QStringList names;
    for (const auto& item : QUrlQuery(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded)).queryItems())
        names.append(item.first);
    return names;
}

// Returns the first record with the title, or null. The pointer is borrowed, so the caller has to
// keep the list alive while using it.
const ZRPublication* scholarRecordTitled(const QList<std::shared_ptr<ZRPublication>>& records, const QString& title)
{
    for (const auto& record : records)
        if (record->title() == title)
            return record.get();
    return nullptr;
}

ZRXMLDocument scholarPage(const QByteArray& html)
{
    return ZRXMLDocument::fromData(html, ZRXMLDocument::Tidy);
}

// Runs the engine against a local server that gives one answer for the citation export and one for
// all other paths. Tests replace these answers, run a search or a match, and then read the
// operation and the recorded requests.
class GoogleScholarEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The jar is shared by the whole process. A cookie left from another test would let a
        // match go ahead that should stop for want of one.
        ZRHTTPCookieJar::shared().removeAllCookies();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            // The answer is copied out while the lock is held, so a test can replace it afterwards
            // without touching the one being sent.
            return request.path() == "/scholar.enw" ? m_citation : m_page;
        });
        // Set before the engine is created, so that the engine has the local address from the
        // start.
        qputenv("TOMELY_SCHOLAR_SEARCH_HOST", m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<ZRSearchEngineGoogleScholar>(std::weak_ptr<ZRPluginDelegate>(m_controller));
        // Two cookies with different fates: a match sends GSP back, while NID has to stay out of
        // both the request and, by its value, the log. They belong to the default page only;
        // answerPageWith() replaces the whole answer and its headers with it.
        m_page.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "GSP=ID=5f3a9c2e:CF=3; Path=/"));
        m_page.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "NID=session-secret-value; HttpOnly"));
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_SCHOLAR_SEARCH_HOST");
        ZRHTTPCookieJar::shared().removeAllCookies();
        // The handler uses m_mutex, m_page and m_citation, which are declared after m_server and
        // so would be destroyed before it. Resetting the server here ends it while they still
        // exist.
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    // Performs one search directly and hands back the operation, so that error, warnings, results
    // and total can be read from it. The batch counts from zero.
    std::shared_ptr<ZRSearchEngineOperationGoogleScholar> run(
        const QString& query, qint64 batch = 0, const QVariantMap& settings = {})
    {
        auto op = std::make_shared<ZRSearchEngineOperationGoogleScholar>(
            query, settings, m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setBatchNum(batch);
        op->performOperation();
        return op;
    }
    // Matches a publication that has nothing but a cluster identifier and an address. The address
    // is there so that a test can see it carried over to the record found.
    std::shared_ptr<ZRSearchEngineMatchOperationGoogleScholar> match(const QString& clusterIdentifier)
    {
        auto publication = ZRPublicationsController::newTemporaryPublication();
        publication->setRepositoryID(clusterIdentifier, ZRRepositoryIDSourceGSCHOLAR);
        publication->setTempURLDict({{ZRRepositoryIDSourceGSCHOLAR, u("https://scholar.example.org/x")}});
        auto op = std::make_shared<ZRSearchEngineMatchOperationGoogleScholar>(
            publication, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->performOperation();
        return op;
    }
    void answerPageWith(const QByteArray& html)
    {
        std::lock_guard lock(m_mutex);
        m_page = RecordedAnswer::text(200, "text/html; charset=UTF-8", html);
    }
    void answerCitationWith(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_citation = answer;
    }
    // Uses EXPECT because ASSERT needs a function returning void. With no request recorded it
    // reports the failure and returns an empty one instead of reading past the list. Loops have to
    // clear the server's requests before each round.
    RecordedRequest onlyRequest()
    {
        const QList<RecordedRequest> requests = m_server->requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? RecordedRequest() : requests.first();
    }

    // The engine is given only a weak pointer to the controller, so this reference is what keeps
    // it alive.
    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineGoogleScholar> m_engine;
    // Guards m_page and m_citation, which the tests write and the server's handler reads.
    std::mutex m_mutex;
    RecordedAnswer m_page = RecordedAnswer::text(200, "text/html; charset=UTF-8", scholarFixture("results.html"));
    RecordedAnswer m_citation = RecordedAnswer::text(200, "application/x-endnote-refer", scholarFixture("citation.enw"));
};

// --- Identity and settings

TEST_F(GoogleScholarEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("Google Scholar"));
    EXPECT_EQ(m_engine->abbreviation(), u("Google S"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceGSCHOLAR);
    EXPECT_EQ(m_engine->quality(), 10);
    EXPECT_EQ(m_engine->matchQuality(), 50);
    EXPECT_TRUE(m_engine->separateMatch());
    EXPECT_EQ(m_engine->website(), QUrl(m_server->baseAddress()).authority());
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    EXPECT_EQ(m_engine->preferenceForKey(u("scope")), u("0"));
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceGSCHOLAR));
}

TEST_F(GoogleScholarEngine, TheScopeDefaultsToCaseLawForALawProfile)
{
    // Area, field and expected scope. Either of the first two is enough for "2": "Criminology"
    // counts with no area given, but "Crime fiction" under Medicine does not, so matching on a
    // shorter stem would be too wide.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Social Sciences and Law", "", "2"},
        {"", "Criminology", "2"},
        {"", "Tax law", "2"},
        {"Law", "", "2"},
        {"Medicine", "Crime fiction", "0"},
        {"Humanities", "History", "0"},
    };
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    for (const auto& [area, field, scope] : cases) {
        SCOPED_TRACE(std::string(area) + "/" + field);
        // The stored scope is cleared first, so that the value read below is the default for this
        // row and not the one left by the row before. The profile has to be in place before
        // registerPrefs() derives the default from it.
        m_engine->setPreference(QVariant(), u("scope"));
        library->setMetadataValue(u(area), u("profile_research_area"));
        library->setMetadataValue(u(field), u("profile_research_field"));
        m_engine->registerPrefs();
        EXPECT_EQ(m_engine->preferenceForKey(u("scope")), u(scope));
    }
}

// --- The page address

TEST_F(GoogleScholarEngine, QueriesBecomeTheQueryTextAndItsParameters)
{
    // The query typed, the expected "q" value, the raw parameters expected after it, and whether a
    // warning is due. Of the warning only null or not null counts: its text is not compared.
    struct Case {
        const char* query;
        const char* q;
        const char* extra;
        const char* warning;
    };
    // What the service has a parameter for leaves the query text: a language, a journal or a year,
    // where 2001 alone becomes a range from 2001 to 2001. An unknown language or an unreadable
    // date is dropped without a warning. Searches that get wider do warn: first author becomes any
    // author, and an ISBN becomes a quoted phrase.
    const Case cases[] = {
        {"ti:quantum AND au:Smith", "intitle:quantum+author:Smith", "", nullptr},
        {"alpha OR beta", "alpha+OR+beta", "", nullptr},
        {"alpha NOT beta", "alpha-beta", "", nullptr},
        {"ti:\"page reading\"", "intitle:page+reading", "", nullptr},
        {"la:German AND water", "water", "&lr=lang_de", nullptr},
        {"la:Klingon AND water", "water", "", nullptr},
        {"dp:2001-2005 AND water", "water", "&as_ylo=2001&as_yhi=2005", nullptr},
        {"dp:2001 AND water", "water", "&as_ylo=2001&as_yhi=2001", nullptr},
        {"dp:recent AND water", "water", "", nullptr},
        {"so:\"Journal of Page Studies\" AND water", "water", "&as_publication=Journal+of+Page+Studies", nullptr},
        {"1au:Smith", "author:Smith", "", "author"},
        {"isbn:\"978 0 12\"", "\"978+0+12\"", "", "all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Without this the requests of earlier rows would still be counted by onlyRequest().
        m_server->clearRequests();
        const auto op = run(u(c.query));
        const RecordedRequest request = onlyRequest();
        EXPECT_EQ(scholarParameter(request, "q"), u(c.q));
        // The parameters follow the query text, before the template's last one.
        const QByteArray target = request.target;
        // Finds the "&" that ends the query text, starting behind "&q=". In
        // "&q=water&lr=lang_de&oe=UTF-8" the slice up to "&oe=UTF-8" is "&lr=lang_de"; with no
        // extra parameter both positions are the same and the slice is empty.
        const qsizetype after = target.indexOf('&', target.indexOf("&q=") + 3);
        EXPECT_EQ(QString::fromLatin1(target.mid(after, target.indexOf("&oe=UTF-8") - after)), u(c.extra));
        if (c.warning)
            EXPECT_EQ(op->warnings().size(), 1);
        else
            EXPECT_TRUE(op->warnings().isEmpty()) << op->warnings().value(0).toString().toStdString();
    }
}

TEST_F(GoogleScholarEngine, APageIsAskedForInTheTemplatesOrder)
{
    // Values other than the defaults, so that each can be told apart in the address: with 20 per
    // page, batch 2 starts at 2 * 20 = 40, and scope 2 is sent as "2,5" with its comma escaped.
    m_engine->setPreference(u("20"), u("batch_size"));
    m_engine->setPreference(u("2"), u("scope"));
    run(u("water"), 2, {{ZRSearchEngineSettingSortOrderKey, ZRSearchEngineSortOrderPublicationDate}});
    const RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.path(), QByteArray("/scholar"));
    EXPECT_EQ(scholarParameterNames(request),
        (QStringList{u("hl"), u("num"), u("start"), u("as_sdt"), u("q"), u("scoring"), u("oe")}));
    // Compared as sent, since decoding would hide whether the comma was escaped.
    EXPECT_TRUE(request.target.endsWith("?hl=en&num=20&start=40&as_sdt=2%2C5&q=water&scoring=r&oe=UTF-8"))
        << request.target.constData();
    EXPECT_EQ(request.header("Accept-language"), QByteArray("en-US,en;q=0.8"));
}

// The proxy template's one "%@" takes the finished address as text: a "%" in
// the template or in the query is never read as a slot.
TEST_F(GoogleScholarEngine, TheProxyWrapsTheFinishedAddress)
{
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
        u("https://login.proxy.example.edu/login?from=%2Fx%40&url=%@"), u("ezproxy_url")));
    auto op = std::make_shared<ZRSearchEngineOperationGoogleScholar>(
        u("x"), QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    const QString direct = m_server->baseAddress() + u("/scholar?hl=en&num=30&start=0&as_sdt=0%2C5&q=100%25%40&oe=UTF-8");
    // Nothing is fetched here. One operation gives the direct address first and the wrapped one
    // after the preference changes, so the proxy setting has to be looked up for each address and
    // not kept from construction.
    EXPECT_EQ(op->searchAddress(30, 0, u("0"), u("100%25%40")), direct);
    m_engine->setPreference(u("YES"), u("use_proxy"));
    EXPECT_EQ(op->searchAddress(30, 0, u("0"), u("100%25%40")), u("https://login.proxy.example.edu/login?from=%2Fx%40&url=") + direct);
}

// --- The count line

TEST_F(GoogleScholarEngine, TheCountLineGivesTheTotal)
{
    const QByteArray block = "<div class=\"gs_r\"><h3><a href=\"/a\">A</a></h3></div>";
    // The total is the number before "results", not the page number or the seconds. A blank count
    // line falls back to the number of records on the page, here 2, while a page without the
    // element gives -1 for an unknown total.
    const std::pair<QByteArray, qint64> cases[] = {
        {"<div id=\"gs_ab_md\">About 1,234 results (0.05 sec)</div>", 1234},
        {"<div id=\"gs_ab_md\">Page 3 of about 56,789 results (0.11 sec)</div>", 56789},
        {"<div id=\"gs_ab_md\">1 result (0.01 sec)</div>", 1},
        {"<div id=\"gs_ab_md\"> </div>", 2},
        {"", -1},
    };
    for (const auto& [count, total] : cases) {
        SCOPED_TRACE(count.constData());
        answerPageWith("<html><body>" + count + block + block + "</body></html>");
        const auto op = run(u("water"));
        EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        EXPECT_EQ(op->totalResultCount(), total);
        EXPECT_EQ(op->results().size(), 2);
    }
}

TEST_F(GoogleScholarEngine, APageWithoutResultsGivesNoRecordsAndNoError)
{
    answerPageWith(scholarFixture("empty.html"));
    const auto op = run(u("water"));
    // Finding nothing is a valid outcome; callers tell it from a failure by the null error.
    EXPECT_TRUE(op->error().isNull());
    EXPECT_TRUE(op->results().isEmpty());
    EXPECT_EQ(op->totalResultCount(), -1);
}

TEST_F(GoogleScholarEngine, NoAnswerIsAServiceError)
{
    {
        // The inner block releases the mutex before run(), because the handler needs it to answer;
        // holding it any longer would leave the search waiting.
        std::lock_guard lock(m_mutex);
        m_page = RecordedAnswer::text(503, "text/html", "<html><body>down</body></html>");
    }
    const auto op = run(u("water"));
    // The code is not simply the HTTP status negated: an unreadable page sent with status 200
    // gives -503 as well, and a 404 for a citation gives -504.
    EXPECT_EQ(op->error().code(), -503);
    EXPECT_TRUE(op->results().isEmpty());
}

// --- The result blocks

TEST_F(GoogleScholarEngine, TheResultBlocksBecomeRecords)
{
    const auto op = run(u("reading"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 1234);
    const QList<std::shared_ptr<ZRPublication>> records = op->results();
    ASSERT_EQ(records.size(), 10);
    const QString service = m_server->baseAddress();

    // A null bundleTitle is left unchecked, whereas a null cluster means that the page offered no
    // identifier and the record must carry a generated one. An empty year has to be empty on the
    // record too.
    struct Expected {
        const char* title;
        qint64 type;
        qint64 subtype;
        QStringList authors;
        const char* year;
        const char* bundleTitle;
        const char* cluster;
    };
    // A cluster can be a number followed by a "related:" part, or the "related:" part alone. The
    // match takes the text after "related:" from it.
    const Expected expected[] = {
        {"Learning to read result pages", 400, 400, {u("Smith"), u("Jones"), u("Berg")}, "2015", "Journal of Page Studies",
            "1234567related:AbCdEf12"},
        {"The art of reading", 0, 0, {u("Knuth")}, "1997", nullptr, "related:BoOk99"},
        {"On citations alone", 0, 0, {u("Roe")}, "1980", nullptr, nullptr},
        {"Roe v. Wade", 500, 510, {}, "1973", "United States Reports", "55555related:CaSe55"},
        {"Widget with a handle", 500, 500, {u("Inventor"), u("Maker")}, "2010", nullptr, nullptr},
        {"Handle for a widget", 500, 500, {u("Inventor")}, "2009", nullptr, nullptr},
        {"Strings on a lattice", 400, 415, {u("Author"), u("Author")}, "2012", "arxiv.org", "related:ArXiv77"},
        {"Reading in the proceedings", 400, 420, {u("Chair")}, "2001", "Proceedings of the Page Conference", nullptr},
        {"A planted script link", 400, 400, {u("Lant")}, "", "Nature", "1related:Pl4nt"},
        {"A planted loopback link", 400, 400, {u("Oopback")}, "1999", nullptr, nullptr},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.title);
        const ZRPublication* record = scholarRecordTitled(records, u(e.title));
        // Stops the whole test when a title is absent, which is why the lookups after the loop use
        // their pointers without another check.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->type(), e.type);
        EXPECT_EQ(record->subtype(), e.subtype);
        EXPECT_EQ(record->quality(), 10);
        EXPECT_EQ(lastNamesOfPeople(*record), e.authors);
        EXPECT_EQ(record->year(), u(e.year));
        if (e.bundleTitle)
            EXPECT_EQ(record->tempBundleDict().value(u("title")).toString(), u(e.bundleTitle));
        const QString cluster = record->tempRepositoryDict().value(ZRRepositoryIDSourceGSCHOLAR).toString();
        if (e.cluster)
            EXPECT_EQ(cluster, u(e.cluster));
        else
            EXPECT_EQ(cluster.size(), 36) << cluster.toStdString(); // a UUID
    }

    const ZRPublication* article = scholarRecordTitled(records, u("Learning to read result pages"));
    EXPECT_EQ(article->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        u("https://papers.example.org/smith2015.pdf"));
    EXPECT_FALSE(article->tempURLDict().contains(ZRExternalURLSourceAbstract));
    // The space at the end is part of the expected text: the summary is not trimmed.
    EXPECT_EQ(article->summary(), u("We read pages of results "));

    const ZRPublication* book = scholarRecordTitled(records, u("The art of reading"));
    EXPECT_EQ(book->publisher(), u("Addison-Wesley"));
    EXPECT_EQ(book->tempURLDict().value(ZRExternalURLSourceAbstract).toString(), u("https://books.example.org/books?id=xyz"));
    EXPECT_EQ(scholarRecordTitled(records, u("On citations alone"))->publisher(), u("Acme Press"));

    // Volume, reporter and page of the citation are stored apart. The short form "US" stays as the
    // abbreviation, while the bundle title checked above is the full name that the reporter table
    // has for it.
    const ZRPublication* legalCase = scholarRecordTitled(records, u("Roe v. Wade"));
    EXPECT_EQ(legalCase->volume(), u("410"));
    EXPECT_EQ(legalCase->pages(), u("113"));
    EXPECT_EQ(legalCase->body(), u("Supreme Court"));
    EXPECT_EQ(legalCase->tempBundleDict().value(u("abbreviation")).toString(), u("US"));
    EXPECT_EQ(legalCase->tempURLDict().value(ZRRepositoryIDSourceGSCHOLAR).toString(),
        service + u("/scholar_case?case=9876543210&hl=en&as_sdt=2006"));

    // A granted patent has its number in document_number, an application in number, and the
    // application's document_number has to stay empty so that the two are not confused.
    const ZRPublication* patent = scholarRecordTitled(records, u("Widget with a handle"));
    EXPECT_EQ(patent->document_number(), u("7,654,321"));
    EXPECT_EQ(patent->publisher(), u("US Patent Office"));
    const ZRPublication* application = scholarRecordTitled(records, u("Handle for a widget"));
    EXPECT_EQ(application->number(), u("12/345,678"));
    EXPECT_TRUE(application->document_number().isEmpty());

    const ZRPublication* preprint = scholarRecordTitled(records, u("Strings on a lattice"));
    EXPECT_EQ(preprint->tempBundleDict().value(u("abbreviation")).toString(), u("arXiv"));
    EXPECT_EQ(preprint->tempBundleDict().value(u("publisher")).toString(), u("Cornell University Library"));

    // A relative link is the service's; a page's script, file and loopback
    // links are not kept, and the records keep their titles.
    EXPECT_EQ(scholarRecordTitled(records, u("Reading in the proceedings"))
                  ->tempURLDict()
                  .value(ZRRepositoryIDSourceGSCHOLAR)
                  .toString(),
        service + u("/proceedings.html?id=7"));
    for (const char* planted : {"A planted script link", "A planted loopback link"}) {
        SCOPED_TRACE(planted);
        // The whole dictionary has to be empty, so a refused link may not turn up under another
        // key either.
        EXPECT_TRUE(scholarRecordTitled(records, u(planted))->tempURLDict().isEmpty());
    }
}

TEST_F(GoogleScholarEngine, TheCallbackIsAskedForEveryBlockAndCanStopTheParse)
{
    const ZRXMLDocument page = scholarPage(scholarFixture("results.html"));
    QList<std::pair<bool, qint64>> asked;
    const auto all = ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
        page, 77, [&](const std::shared_ptr<ZRPublication>& record, qint64 index) {
            asked.append({bool(record), index});
            return true;
        });
    ASSERT_EQ(asked.size(), 11);
    // Block 7 yields no record, yet the callback is still asked, with a null pointer. The index
    // therefore counts blocks and not records: 11 calls, 10 records.
    for (qint64 i = 0; i < 11; ++i)
        EXPECT_EQ(asked.at(i), (std::pair<bool, qint64>{i != 7, i})) << i;
    ASSERT_EQ(all.size(), 10);
    EXPECT_EQ(all.first()->quality(), 77);

    // The block on which the callback returns false is not kept. Stopping at 3 keeps blocks 0 to
    // 2; stopping at 8 has passed blocks 0 to 7, but block 7 has no record, so 7 are kept. No call
    // follows the refusal, which makes stopAt + 1 calls.
    const std::pair<qint64, qsizetype> stops[] = {{0, 0}, {3, 3}, {8, 7}};
    for (const auto& [stopAt, kept] : stops) {
        SCOPED_TRACE(stopAt);
        qint64 calls = 0;
        const auto some = ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
            page, 10, [&](const std::shared_ptr<ZRPublication>&, qint64 index) {
                ++calls;
                return index < stopAt;
            });
        EXPECT_EQ(some.size(), kept);
        EXPECT_EQ(calls, stopAt + 1);
    }
    // A null element gives a null record.
    EXPECT_FALSE(ZRSearchEngineOperationGoogleScholar::parseResultRecordWithQuality(ZRXMLElement(), 10));
}

TEST_F(GoogleScholarEngine, TheReporterTableIsReadOnceAndLooksUpWithoutFullStops)
{
    const QHash<QString, QString>& table = ZRSearchEngineOperationGoogleScholar::legalAbbreviations();
    // The same address on both calls shows that the table is built once and handed out by
    // reference.
    EXPECT_EQ(&table, &ZRSearchEngineOperationGoogleScholar::legalAbbreviations());
    EXPECT_GT(table.size(), 20);
    // Case and full stops do not matter in a lookup: "F. Supp." and "f supp 2d" both find their
    // series. An unknown abbreviation gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"U.S.", "United States Reports"},
        {"F. Supp.", "Federal Supplement"},
        {"f supp 2d", "Federal Supplement, Second Series"},
        {"S. Ct.", "Supreme Court Reporter"},
        {"Nope", nullptr},
    };
    for (const auto& [abbreviation, title] : cases)
        EXPECT_EQ(ZRSearchEngineOperationGoogleScholar::reporterForAbbreviation(u(abbreviation)),
            title ? u(title) : QString())
            << abbreviation;
}

// --- Hostile pages

TEST_F(GoogleScholarEngine, HostilePagesGiveWhatCouldBeReadWithinBounds)
{
    // 10,000 blocks: the engine keeps one page of them.
    QByteArray many = "<html><body><div id=\"gs_ab_md\">About 10,000 results</div>";
    for (int i = 0; i < 10000; ++i)
        many += "<div class=\"gs_r\"><h3><a href=\"/r" + QByteArray::number(i) + "\">Title " + QByteArray::number(i)
            + "</a></h3><div class=\"gs_a\">A Writer - Journal, 2000 - x.org</div></div>";
    many += "</body></html>";
    answerPageWith(many);
    const auto op = run(u("water"));
    // 30 is the default batch_size. The cut applies to the records only; the total is still the
    // one the count line states.
    EXPECT_EQ(op->results().size(), 30);
    EXPECT_EQ(op->totalResultCount(), 10000);

    // Blocks nested 5,000 deep: the XML layer reads them to its depth limit,
    // and the block before them is read whole.
    QByteArray deep = "<html><body><div class=\"gs_r\"><h3><a href=\"https://x.example.org/b\">Before</a></h3></div>";
    for (int i = 0; i < 5000; ++i)
        deep += "<div class=\"gs_r\">";
    deep += "<h3><a href=\"https://x.example.org/deep\">Deep</a></h3>";
    for (int i = 0; i < 5000; ++i)
        deep += "</div>";
    deep += "</body></html>";
    qint64 blocks = 0;
    const auto nested = ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
        scholarPage(deep), 10, [&](const std::shared_ptr<ZRPublication>&, qint64) {
            ++blocks;
            return true;
        });
    // At least the block before the nest and one inside it, at most 1 + 5,000. The exact number
    // depends on the depth limit, so only the bounds are checked.
    EXPECT_GE(blocks, 2);
    EXPECT_LE(blocks, 5001);
    ASSERT_FALSE(nested.isEmpty());
    EXPECT_EQ(nested.first()->title(), u("Before"));

    // A source line of 100,000 separators, a name of 100 KB beside a short
    // one, and a footer link of 10,000 "cites=".
    QByteArray wide = "<html><body><div class=\"gs_r\"><h3><a href=\"https://x.example.org/wide\">Wide</a></h3>"
                      "<div class=\"gs_a\">A Writer";
    for (int i = 0; i < 100000; ++i)
        wide += " - ";
    wide += "x</div></div>";
    wide += "<div class=\"gs_r\"><h3><a href=\"https://x.example.org/long\">Long</a></h3><div class=\"gs_a\">"
        + QByteArray(100 * 1024, 'n') + ", B Short - Journal, 2001</div><div class=\"gs_fl\"><a href=\"/s?";
    for (int i = 0; i < 10000; ++i)
        wide += "cites=" + QByteArray::number(i) + "&amp;";
    wide += "\">Cited</a></div></div></body></html>";
    const auto records = ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
        scholarPage(wide), 10, [](const std::shared_ptr<ZRPublication>&, qint64) { return true; });
    ASSERT_EQ(records.size(), 2);
    // The author stands before the first separator, so the 100,000 that follow must not cost the
    // name.
    EXPECT_EQ(lastNamesOfPeople(*records.at(0)), QStringList{u("Writer")});
    const ZRPublication* longNames = scholarRecordTitled(records, u("Long"));
    ASSERT_TRUE(longNames);
    // The name of 102,400 characters is dropped by itself; the short name beside it and the year
    // after it are still read.
    EXPECT_EQ(lastNamesOfPeople(*longNames), QStringList{u("Short")});
    EXPECT_EQ(longNames->year(), u("2001"));
    // The link holds "cites=0", "cites=1" and so on, and the first one counts. There is no
    // "related" link, so the cluster is the number alone.
    EXPECT_EQ(longNames->tempRepositoryDict().value(ZRRepositoryIDSourceGSCHOLAR).toString(), u("0"));

    // An element of more attributes than the XML layer reads: no page, an error.
    QByteArray attributes = "<html><body><div class=\"gs_r\"";
    // Adds one attribute more than the limit, on top of the class. Unlike the deep nesting, this
    // loses the page as a whole, and the search reports it as a service error although the answer
    // had status 200.
    for (int i = 0; i < ZRXMLDocument::maximumAttributesPerElement + 1; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    attributes += "><h3><a href=\"/a\">A</a></h3></div></body></html>";
    answerPageWith(attributes);
    EXPECT_EQ(run(u("water"))->error().code(), -503);
}

// --- The match

TEST_F(GoogleScholarEngine, AMatchAfterASearchSendsTheCookieItReceivedAndReadsTheExport)
{
    // The search comes first because its answer puts the GSP cookie into the jar; without that the
    // match stops before any request.
    run(u("reading"));
    QStringList logged;
    zr::log::setVerboseLogging(true);
    zr::log::setSink([&](ZRLogFlag, const QString& line) { logged.append(line); });
    m_server->clearRequests();
    const auto op = match(u("1234567related:AbCdEf12"));
    // The sink writes to a local list by reference. It is flushed and removed before the first
    // ASSERT, which could leave the test early and let later log lines reach a list that is gone.
    zr::log::flush();
    zr::log::setSink({});
    zr::log::setVerboseLogging(false);

    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.path(), QByteArray("/scholar.enw"));
    // Only the part after "related:" is sent, between "info:" and the service's authority; the
    // leading 1234567 is left out.
    EXPECT_EQ(scholarParameter(request, "q"), u("info:AbCdEf12:") + QUrl(m_server->baseAddress()).authority() + u("/"));
    EXPECT_EQ(scholarParameterNames(request),
        (QStringList{u("hl"), u("lr"), u("output"), u("q"), u("output"), u("oe"), u("oi")}));
    // Only the preference cookie, as the request itself names it.
    EXPECT_EQ(request.header("Cookie"), QByteArray("GSP=ID=5f3a9c2e:CF=3"));
    // The log may name both cookies but show neither value, so the names are looked for here and
    // the values ruled out line by line below.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const QString& line) {
        return line.contains(u("Cookies: GSP, NID"));
    })) << logged.join(u("\n")).toStdString();
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(u("session-secret-value")) || line.contains(u("5f3a9c2e"))) << line.toStdString();

    ASSERT_EQ(op->results().size(), 1);
    const auto record = op->results().first();
    EXPECT_EQ(record->title(), u("Learning to read result pages"));
    EXPECT_EQ(record->year(), u("2015"));
    // A match rates its record with matchQuality, 50, and not with the 10 of a search result.
    EXPECT_EQ(record->quality(), 50);
    // The export is not the source of this address: it is the one match() put on the publication.
    EXPECT_EQ(record->tempURLDict().value(ZRRepositoryIDSourceGSCHOLAR).toString(), u("https://scholar.example.org/x"));
    EXPECT_EQ(op->totalResultCount(), 1);
}

TEST_F(GoogleScholarEngine, MatchFailuresHaveTheirCodes)
{
    // Without a preference cookie nothing is fetched.
    auto op = match(u("related:AbCdEf12"));
    // SetUp() emptied the jar and no search has run yet. The missing cookie has its own code, and
    // the empty request list shows that the check comes before the fetch.
    EXPECT_EQ(op->error().code(), 1002);
    EXPECT_TRUE(m_server->requests().isEmpty());

    // One search is enough for all rows, since the cookie stays in the jar between matches.
    run(u("reading"));
    // A refused request, an empty body and a body of white space all count as no answer, -504.
    // Text that arrives but holds no record gets as far as the reader and gives 1001.
    const std::pair<RecordedAnswer, qint64> cases[] = {
        {RecordedAnswer::text(404, "text/html", "<html>no</html>"), -504},
        {RecordedAnswer::text(200, "text/plain", ""), -504},
        {RecordedAnswer::text(200, "text/plain", " \n"), -504},
        {RecordedAnswer::text(200, "text/plain", "this is no EndNote record"), 1001},
    };
    for (const auto& [answer, code] : cases) {
        SCOPED_TRACE(code);
        answerCitationWith(answer);
        op = match(u("related:AbCdEf12"));
        EXPECT_EQ(op->error().code(), code);
        EXPECT_TRUE(op->results().isEmpty());
    }
}

} // namespace
