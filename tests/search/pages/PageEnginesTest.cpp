// The engines over search pages (INSPIRE and the CERN document server, the
// mathematics review database, the humanities journal database) against
// pages served on 127.0.0.1, and their record readers on the checked-in
// result pages.

#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"
#include "ZRFoundation/search/pages/ZRSearchEngineInspire.h"
#include "ZRFoundation/search/pages/ZRSearchEngineMathSciNet.h"
#include "ZRFoundation/search/pages/ZRSearchEngineProjectMuse.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::searchFixtureBytes;
using zr::test::search::titlesOf;

namespace {

// Names of the environment variables that hold the service addresses. SetUp points all four at the
// one loopback server and TearDown unsets them, so an engine tested here has to be listed, or it
// would not be sent to that server.
const char* const pagesHostVariables[]
    = {"TOMELY_INSPIRE_HOST", "TOMELY_CDS_HOST", "TOMELY_MATHSCINET_HOST", "TOMELY_PROJECT_MUSE_HOST"};

// Turns the operation's warnings from variants into plain texts, so that expectOneWarning can
// search them and print them joined when a check fails.
QStringList pagesWarnings(const ZRSearchEnginePluginOperation& operation)
{
    QStringList list;
    for (const QVariant& warning : operation.warnings())
        list.append(warning.toString());
    return list;
}

// Runs each test against a loopback server in place of the services. A test sets the page with
// answer(), builds an operation with make(), runs it, and then reads its results or what the
// server recorded through requests() and lastQuery(). Tests that only translate a query or read a
// record skip the server's part and call the operation's parse methods directly.
class PageEngines : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        // Each request is recorded before it is answered, so a test can also look at the requests
        // of a failed search. Until a test calls answer(), m_answer is empty and the reply is a
        // 404. The lock is held while the answer is built, so an answer function must not call
        // requests(), which takes the same mutex.
        m_server->setHandler([this](const RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            return m_answer ? m_answer(request) : RecordedAnswer::text(404, "text/plain", "none");
        });
        // All engines share this server and its one answer. Which service a request was meant for
        // shows only in its path, such as "/search" or "/mathscinet/search/publications.html".
        for (const char* variable : pagesHostVariables)
            qputenv(variable, m_server->baseAddress().toUtf8());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process: without this, later tests would be sent to
        // a port whose server is gone.
        for (const char* variable : pagesHostVariables)
            qunsetenv(variable);
        // The server goes first because its handler uses this fixture. Members are destroyed in
        // reverse order of declaration, so left to the destructor the request list and the mutex
        // would be gone before the server that writes to them.
        m_server.reset();
        m_engines.clear();
        LibraryFixture::TearDown();
    }

    // Builds an engine and one operation on it without starting the operation. The engine is
    // stored in m_engines, which keeps it for the length of the test and lets a test reach the
    // engine of the latest operation as m_engines.back() to set a preference. Batches count from
    // 0. The observer is an empty weak pointer, so nobody is told of progress.
    template <class Engine, class Operation>
    std::shared_ptr<Operation> make(const QString& query, qint64 batch = 0)
    {
        const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(m_controller));
        m_engines.push_back(engine);
        auto operation = std::make_shared<Operation>(
            query, QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        operation->setBatchNum(batch);
        return operation;
    }

    // Sets the one reply given to every request from now on, until the next call replaces it.
    // Status and body are captured by value, so a temporary may be passed. The body goes out as
    // text/html.
    void answer(int status, const QByteArray& body)
    {
        m_answer = [status, body](const RecordedRequest&) { return RecordedAnswer::text(status, "text/html", body); };
    }

    // Hands out a copy made under the lock, so a test can walk or index the list while the server
    // may still be adding to it.
    QList<RecordedRequest> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The query part of the latest request's target, or an empty query when nothing was asked.
    // QUrlQuery leaves "+" as it is instead of reading it as a blank, so a test that compares text
    // with blanks has to replace it first.
    QUrlQuery lastQuery()
    {
        const auto list = requests();
        return list.isEmpty() ? QUrlQuery() : QUrlQuery(QUrl(QString::fromLatin1(list.last().target)).query());
    }

    // Engines are given only a weak pointer to the controller, so this member is what keeps it
    // alive during a test.
    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::function<RecordedAnswer(const RecordedRequest&)> m_answer;
    // In the order of the make() calls: the last one belongs to the operation made last. Engines
    // that a test creates itself are not in here.
    std::vector<std::shared_ptr<ZRPlugin>> m_engines;
    // Guards m_requests, which the server's handler appends to and the test reads.
    std::mutex m_mutex;
    QList<RecordedRequest> m_requests;
};

// One row of the INSPIRE translation table: the query as typed, and the clauses expected for it
// without the leading "find ", which the test adds itself when it checks the encoded form.
struct TranslationCase {
    const char* query;
    const char* translation;
    const char* warning; // a part of the one warning expected, or null for none
};

// Checks for exactly one warning holding the given part, or for none at all when the part is null.
// The size is asserted because first() needs a list that is not empty. A failed assertion leaves
// only this helper, and the calling test goes on with its next check.
void expectOneWarning(const QStringList& warnings, const char* warning)
{
    if (warning) {
        ASSERT_EQ(warnings.size(), 1) << warnings.join(u(" | ")).toStdString();
        EXPECT_TRUE(warnings.first().contains(QString::fromUtf8(warning))) << warnings.first().toStdString();
    } else
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u(" | ")).toStdString();
}

// --- INSPIRE and the CERN document server

TEST_F(PageEngines, InspireTranslatesTheQueryIntoFindSyntax)
{
    // A year range becomes two strict bounds, each one year outside: 1990-1995 gives "> 1989 and <
    // 1996", which still includes both ends. An arXiv number gets the "eprint arxiv:" prefix,
    // while a report number goes out bare with its capitals kept. Fields without a counterpart
    // fall back to a wider search and say so in one warning.
    const TranslationCase cases[] = {
        {"ti:gravity AND au:hawking", "title gravity and a hawking", nullptr},
        {"yr:1990-1995", "(date > 1989 and date < 1996)", nullptr},
        {"yr:1990", "date 1990", nullptr},
        {"id:1207.7214", "eprint arxiv:1207.7214", nullptr},
        {"id:CERN-PH-EP-2012-218", "CERN-PH-EP-2012-218", nullptr},
        {"doi:10.1023/abc", "10.1023/abc", "No support for DOI search."},
        {"water OR fire", "water | fire", nullptr},
        {"water NOT fire", "water not fire", nullptr},
        {"1au:smith", "a smith", "searching all authors instead"},
        {"la:english", "english", "searching all fields instead"},
        {"ab:Higgs", "fulltext higgs", nullptr},
        {"so:nature", "j nature", nullptr},
    };
    for (const TranslationCase& c : cases) {
        // The trace names the row, as the checks inside the loop would otherwise all fail at the
        // same place in the source.
        SCOPED_TRACE(c.query);
        const auto op = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(QString::fromUtf8(c.query));
        op->parseQuery();
        const QString encoded = op->encodedQuery();
        EXPECT_EQ(op->findQuery(), QString::fromUtf8(c.translation));
        // Spaces travel as "+", the rest escaped: the whole is "find " and the clauses.
        EXPECT_EQ(QUrl::fromPercentEncoding(QString(encoded).replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8()),
            u("find ") + QString::fromUtf8(c.translation));
        expectOneWarning(pagesWarnings(*op), c.warning);
        // The query stays what was typed: the next batch parses it again.
        EXPECT_EQ(op->query(), QString::fromUtf8(c.query));
    }
}

TEST_F(PageEngines, InspireAsksForTheBatchOfItsPageSizeInTheHXFormat)
{
    // The page states a count but holds no records. That is enough here, since the test looks at
    // the request and the total, and it shows that a counted page without entries is not an error.
    answer(200, "<html><body><strong>100</strong> records found</body></html>");
    // "jrec" is the number of the first record wanted, counted from 1, with 30 records to a page:
    // batch 2 starts at 2 * 30 + 1 = 61.
    const std::pair<qint64, const char*> batches[] = {{0, "1"}, {1, "31"}, {2, "61"}};
    for (const auto& [batch, first] : batches) {
        SCOPED_TRACE(batch);
        const auto op = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("ti:higgs"), batch);
        op->performOperation();
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        EXPECT_EQ(op->totalResultCount(), 100);
        const QUrlQuery query = lastQuery();
        EXPECT_EQ(requests().last().path(), QByteArray("/search"));
        EXPECT_EQ(query.queryItemValue(u("p"), QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' ')),
            u("find title higgs"));
        EXPECT_EQ(query.queryItemValue(u("jrec")), QString::fromLatin1(first));
        EXPECT_EQ(query.queryItemValue(u("rg")), u("30"));
        EXPECT_EQ(query.queryItemValue(u("of")), u("hx"));
        EXPECT_EQ(query.queryItemValue(u("ln")), u("en"));
        EXPECT_EQ(query.queryItemValue(u("action_search")), u("Search"));
    }
}

TEST_F(PageEngines, InspireReadsTheStatedCountOfDigitsAndCommasOnly)
{
    // A count of zero and no count at all must stay apart: zero ends the search, while a missing
    // count lets the page be read. So "many" gives nullopt and not 0. Commas are dropped, and a
    // number too large for the range is held at 2147483647 instead of wrapping or failing.
    const struct {
        const char* page;
        std::optional<qint64> count;
    } cases[] = {
        {"<strong>1,234</strong> records found", 1234},
        // Other bold text before the count on the same line.
        {"<td><strong>Search took 0.04 seconds.</strong> Results: <strong>3</strong> records found</td>", 3},
        {"<strong>0</strong> records found", 0},
        {"<strong>99999999999999999999</strong> records found", 2147483647},
        {"<strong>many</strong> records found", std::nullopt},
        {"<p>nothing stated</p>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ZRSearchEngineOperationInspire::statedCount(QString::fromUtf8(c.page)), c.count);
    }
}

TEST_F(PageEngines, AStatedCountOfZeroEndsTheSearchWithoutRecordsOrError)
{
    // Only the stated count is changed and the three records stay in the page. The empty result
    // list therefore shows that the count decides, not that there was nothing to read.
    QByteArray page = searchFixtureBytes(u("pages/hx-three-records.html"));
    page.replace("<strong>3</strong> records found", "<strong>0</strong> records found");
    answer(200, page);
    const auto op = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("higgs"));
    op->performOperation();
    EXPECT_TRUE(op->error().isNull());
    EXPECT_EQ(op->totalResultCount(), 0);
    EXPECT_TRUE(op->results().isEmpty());

    // Without a count the page is read all the same.
    page.replace("<strong>0</strong> records found", "");
    answer(200, page);
    const auto uncounted = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("higgs"));
    uncounted->performOperation();
    // A total of -1 means the page did not say how many records there are, which differs from a
    // known total of 0.
    EXPECT_EQ(uncounted->totalResultCount(), -1);
    EXPECT_EQ(uncounted->results().size(), 3);
}

TEST_F(PageEngines, InspireRecordsGetTheirRepositoryIdentifierByTheFirstRuleThatHolds)
{
    // The CERN test reads this same page, so the differences between the two tests' expectations
    // are the corrections that only the CERN operation makes.
    answer(200, searchFixtureBytes(u("pages/hx-three-records.html")));
    const auto op = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("higgs"));
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 3);
    const auto results = op->results();
    ASSERT_EQ(results.size(), 3);
    // The citation key, the DOI, then the arXiv identifier of the mapping.
    const char* identifiers[] = {"Aad:2012tfa", "10.1088/1748-0221/3/08/S08001", "hep-th/9711200"};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(results.at(index)->quality(), 75);
        EXPECT_EQ(results.at(index)->tempRepositoryDict().value(ZRRepositoryIDSourceINSPIRE).toString(),
            QString::fromLatin1(identifiers[index]));
    }
    // INSPIRE corrects nothing: the record number and title stay as written.
    EXPECT_EQ(results.at(0)->number(), u("arXiv:1207.7214. Submitted to Phys. Lett. B"));
    // The title still carries the OAI identifier here; the CERN operation cuts it off and takes
    // its record number from it.
    EXPECT_TRUE(results.at(1)->title().endsWith(u("oai:127.0.0.1:1129806"))) << results.at(1)->title().toStdString();
    EXPECT_EQ(lastNamesOfPeople(*results.at(0)), QStringList({u("Aad"), u("Abajyan"), u("Abbott")}));
    EXPECT_EQ(results.at(2)->doi(), u("10.1023/A:1026654312961"));
    EXPECT_EQ(results.at(2)->year(), u("1998"));

    // Without any of them: eight random hex digits, new each time.
    const auto bare = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("higgs"));
    // The records are handed in directly, with no citation key, DOI or arXiv identifier, so none
    // of the rules holds. The same entry is read twice by one operation to show that the
    // identifier is drawn for each record and not derived from its content or kept by the
    // operation.
    const auto first = bare->parseResultRecord(QVariantMap{{u("entrytype"), u("misc")}, {u("title"), u("Bare")}});
    const auto second = bare->parseResultRecord(QVariantMap{{u("entrytype"), u("misc")}, {u("title"), u("Bare")}});
    ASSERT_TRUE(first && second);
    const QString one = first->tempRepositoryDict().value(ZRRepositoryIDSourceINSPIRE).toString();
    EXPECT_TRUE(QRegularExpression(u("^[0-9a-f]{8}$")).match(one).hasMatch()) << one.toStdString();
    EXPECT_NE(one, second->tempRepositoryDict().value(ZRRepositoryIDSourceINSPIRE).toString());
}

TEST_F(PageEngines, CERNRecordsAreCorrectedForPreprintsReportsAndRecordNumbers)
{
    answer(200, searchFixtureBytes(u("pages/hx-three-records.html")));
    // The page and the server are those of the INSPIRE test; the engine and operation types alone
    // select the corrections.
    const auto op = make<ZRSearchEngineCDS, ZRSearchEngineOperationCDS>(u("higgs"));
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const auto results = op->results();
    ASSERT_EQ(results.size(), 3);
    const QString server = m_server->baseAddress();

    const auto& preprint = results.at(0);
    EXPECT_EQ(preprint->title(),
        u("Observation of a new particle in the search for the Standard Model Higgs boson with the ATLAS detector at the LHC"));
    // The number field held "arXiv:1207.7214. Submitted to Phys. Lett. B". For a preprint it is
    // used up: the part after "arXiv:" up to the full stop becomes the repository identifier and
    // the source of both addresses, and no number is left behind.
    EXPECT_TRUE(preprint->number().isEmpty());
    EXPECT_EQ(preprint->type(), 400);
    EXPECT_EQ(preprint->subtype(), 415);
    EXPECT_EQ(preprint->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), u("1207.7214"));
    EXPECT_EQ(preprint->tempURLDict().value(ZRRepositoryIDSourceARXIV).toString(), u("https://arxiv.org/abs/1207.7214"));
    EXPECT_EQ(preprint->tempURLDict().value(ZRExternalURLSourceDownload).toString(), u("https://arxiv.org/pdf/1207.7214"));
    // The record gets arXiv as its container, as a dictionary of values rather than a finished
    // publication.
    const QVariantMap container = preprint->tempBundleDict();
    EXPECT_EQ(container.value(u("title")).toString(), u("arxiv.org"));
    EXPECT_EQ(container.value(u("abbreviation")).toString(), u("arXiv"));
    EXPECT_EQ(container.value(u("publisher")).toString(), u("Cornell University Library"));
    EXPECT_EQ(container.value(u("url")).toString(), u("https://arxiv.org"));
    // The server's record number, from the title's OAI identifier.
    EXPECT_EQ(preprint->tempRepositoryDict().value(ZRRepositoryIDSourceCDS).toString(), u("1471031"));
    // The record's address is built on the address the engine was given for the service, here the
    // loopback server with its port.
    EXPECT_EQ(preprint->tempURLDict().value(ZRRepositoryIDSourceCDS).toString(), server + u("/record/1471031?ln=en"));

    const auto& report = results.at(1);
    EXPECT_EQ(report->title(), u("LHC Machine"));
    EXPECT_EQ(report->document_number(), u("CERN-LHC-2008-001"));
    EXPECT_EQ(report->tempRepositoryDict().value(ZRRepositoryIDSourceCDS).toString(), u("1129806"));

    // A record without the OAI identifier keeps its title.
    EXPECT_EQ(results.at(2)->title(), u("The Large N limit of superconformal field theories and supergravity"));
}

TEST_F(PageEngines, TheCERNCorrectionReadsEachFormOfTheRecordNumber)
{
    const struct {
        const char* number;
        const char* title;
        const char* documentNumber;
        const char* arXiv;     // null: no preprint
        const char* cernID;    // the CERN identifier left, null for none
        const char* cleanTitle;
    } cases[] = {
        {"CERN-TH-2001-001", "Lattice results", "CERN-TH-2001-001", nullptr, "key", "Lattice results"},
        {"CERN-TH-1 LBNL-42", "Lattice results", "LBNL-42", nullptr, "key", "Lattice results"},
        {"arXiv:0801.1234. Comments: 12 pages", "Strings", "", "0801.1234", "key", "Strings"},
        {"arXiv:0801.1234", "Strings", "", "0801.1234", "key", "Strings"},
        {"7", "..A review.. OAI:127.0.0.1:42", "", nullptr, "42", "A review"},
        {"7", "A review. oai:127.0.0.1:", "", nullptr, "key", "A review"},
        {"7", "A review oai:cds.elsewhere.org:42", "", nullptr, "key", "A review oai:cds.elsewhere.org:42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number + std::string(" / ") + c.title);
        const auto op = make<ZRSearchEngineCDS, ZRSearchEngineOperationCDS>(u("x"));
        const auto publication = op->parseResultRecord(QVariantMap{{u("entrytype"), u("article")},
            {u("citekey"), u("key")}, {u("number"), QString::fromUtf8(c.number)}, {u("title"), QString::fromUtf8(c.title)}});
        ASSERT_TRUE(publication);
        EXPECT_EQ(publication->document_number(), QString::fromUtf8(c.documentNumber));
        EXPECT_EQ(publication->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(),
            c.arXiv ? QString::fromLatin1(c.arXiv) : QString());
        // Checks both directions: a row with an arXiv number must get this subtype, and a row
        // without one must not.
        EXPECT_EQ(publication->subtype() == 415, c.arXiv != nullptr);
        EXPECT_EQ(publication->tempRepositoryDict().value(ZRRepositoryIDSourceCDS).toString(),
            c.cernID ? QString::fromLatin1(c.cernID) : QString());
        EXPECT_EQ(publication->title(), QString::fromUtf8(c.cleanTitle));
    }
    // A CERN identifier equal to the arXiv number is dropped.
    const auto op = make<ZRSearchEngineCDS, ZRSearchEngineOperationCDS>(u("x"));
    const auto same = op->parseResultRecord(QVariantMap{{u("entrytype"), u("article")}, {u("citekey"), u("0801.1234")},
        {u("number"), u("arXiv:0801.1234. v2")}, {u("title"), u("Strings")}});
    ASSERT_TRUE(same);
    // In the table above the citation key "key" stays as the CERN identifier. Here the key is the
    // arXiv number itself, so the entry has to be missing altogether, not just empty.
    EXPECT_FALSE(same->tempRepositoryDict().contains(ZRRepositoryIDSourceCDS));
    EXPECT_EQ(same->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString(), u("0801.1234"));
}

TEST_F(PageEngines, ThePageEnginesFailWithTheirErrorCodes)
{
    // Runs one search with the variable set to the given host and puts the loopback address back
    // afterwards, so that an unusable host does not reach the searches that follow. The variable
    // is set before the engine is made.
    const auto inspire = [this](const QByteArray& variable, const QByteArray& host) {
        qputenv(variable.constData(), host);
        const auto op = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("higgs"));
        op->performOperation();
        qputenv(variable.constData(), m_server->baseAddress().toUtf8());
        return op->error();
    };
    answer(500, "down");
    const ZRError down = inspire("TOMELY_INSPIRE_HOST", m_server->baseAddress().toUtf8());
    EXPECT_EQ(down.code(), -503);
    EXPECT_EQ(down.localizedDescription(), u("Service Temporarily Unavailable"));
    EXPECT_EQ(down.localizedFailureReason(), u("Service down"));
    EXPECT_EQ(down.localizedRecoverySuggestion(), u("Please try again later."));
    answer(200, "");
    EXPECT_EQ(inspire("TOMELY_INSPIRE_HOST", m_server->baseAddress().toUtf8()).code(), -503);
    // The body is 1025 bytes over the largest page accepted. It arrives with status 200 and is not
    // blank throughout, yet it fails with the same code as a server error or an empty body.
    answer(200, QByteArray(zr::pages::maximumPageSize + 1024, ' ') + "x");
    EXPECT_EQ(inspire("TOMELY_INSPIRE_HOST", m_server->baseAddress().toUtf8()).code(), -503);
    // An address without a host gives no usable URL. The number of requests before and after shows
    // that the search ends with 1002 before anything is sent.
    const qsizetype before = requests().size();
    const ZRError noURL = inspire("TOMELY_INSPIRE_HOST", "http://");
    EXPECT_EQ(noURL.code(), 1002);
    EXPECT_EQ(noURL.localizedDescription(), u("Could not create URL from query."));
    EXPECT_EQ(requests().size(), before);

    answer(503, "down");
    auto math = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("algebra"));
    math->performOperation();
    EXPECT_EQ(math->error().code(), -503);
    auto muse = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("history"));
    muse->performOperation();
    EXPECT_EQ(muse->error().code(), -503);
    // Not set back within the test, as nothing is fetched after it; TearDown removes the variable.
    qputenv("TOMELY_PROJECT_MUSE_HOST", "http://");
    muse = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("history"));
    muse->performOperation();
    EXPECT_EQ(muse->error().code(), 1002);
}

TEST_F(PageEngines, TheProxyTemplateHasItsPlaceholderReplacedAsText)
{
    // Only "%@" is a placeholder. In the second template "%2F" and "%25s" look like format
    // directives or escapes, and the address must still start with them unchanged: neither
    // formatting nor decoding may touch the template.
    const struct {
        const char* proxyTemplate;
        const char* expectedStart; // "%S" stands for the service's address
    } cases[] = {
        {"https://login.proxy.example.edu/login?url=%@", "https://login.proxy.example.edu/login?url=%S"},
        // Other format directives in the template stay as they are.
        {"https://login.proxy.example.edu/go%2Fin%25s?url=%@", "https://login.proxy.example.edu/go%2Fin%25s?url=%S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxyTemplate);
        // The template is stored in the library's metadata, with the value as the first argument
        // and the key as the second. It takes effect only for an engine whose own "use_proxy"
        // preference is on, so both have to be set.
        ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
            QString::fromUtf8(c.proxyTemplate), u("ezproxy_url")));
        const auto inspire = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("ti:higgs"));
        // back() is the engine that make() has just stored. The preference must be set before the
        // address is asked for, and before the next make() puts another engine at the end.
        m_engines.back()->setPreference(u("YES"), u("use_proxy"));
        inspire->parseQuery();
        const QString address = inspire->searchURL();
        const QString expected = QString::fromUtf8(c.expectedStart).replace(u("%S"), m_server->baseAddress() + u("/search"));
        EXPECT_TRUE(address.startsWith(expected)) << address.toStdString();
        EXPECT_TRUE(address.contains(u("find+title+higgs"))) << address.toStdString();
        EXPECT_TRUE(address.endsWith(u("&of=hx"))) << address.toStdString();

        const auto math = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("ti:algebra"));
        m_engines.back()->setPreference(u("YES"), u("use_proxy"));
        math->parseQuery();
        EXPECT_TRUE(math->searchURL().startsWith(
            QString::fromUtf8(c.expectedStart).replace(u("%S"), m_server->baseAddress() + u("/mathscinet/search/publications.html"))))
            << math->searchURL().toStdString();

        // The journal database appends the proxy's host to its own.
        const auto muse = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("history"));
        m_engines.back()->setPreference(u("YES"), u("use_proxy"));
        EXPECT_EQ(muse->baseURL(), u("http://127.0.0.1.login.proxy.example.edu/search"));
    }
    // With "use_proxy" off the service is asked directly.
    const auto direct = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("ti:higgs"));
    m_engines.back()->setPreference(u("NO"), u("use_proxy"));
    direct->parseQuery();
    EXPECT_TRUE(direct->searchURL().startsWith(m_server->baseAddress() + u("/search?ln=en&p=find")));
}

TEST_F(PageEngines, HostileHXPagesAreReadWithinBounds)
{
    // Some 20 MB of page around 10,000 "pre" elements, most of them empty,
    // one entry with a 100 KB field and, late, one whose braces never close
    // (which takes the rest of the text into its value).
    QByteArray page = "<html><body><strong>10,000</strong> records found";
    // One block is 1023 bytes, so 20 * 1024 of them come to 20,951,040, which is 20,480 short of
    // the 20 << 20 asserted below. The "pre" elements make up the rest: 9,988 empty ones of 11
    // bytes and the one with the 100 KB note. Shortening either part can break that assertion.
    const QByteArray filler = "<div class=\"row\">" + QByteArray(1000, 'w') + "</div>";
    for (int index = 0; index < 20 * 1024; ++index)
        page += filler;
    for (int index = 0; index < 10000; ++index) {
        if (index % 1000 == 0)
            page += "<pre>@article{good" + QByteArray::number(index) + ", title = {Good " + QByteArray::number(index)
                + "}, year = {2001}}</pre>";
        else if (index == 7)
            page += "<pre>@article{long, title = {Long}, note = {" + QByteArray(100 * 1024, 'x') + "}}</pre>";
        else if (index == 9500)
            page += "<pre>@article{broken, title = {Unbalanced {braces}</pre>";
        else
            page += "<pre></pre>";
    }
    page += "</body></html>";
    ASSERT_GT(page.size(), 20 << 20);
    answer(200, page);
    const auto op = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("higgs"));
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 10000);
    // Ten "Good" entries (0 to 9000) and "Long" make eleven titles. The limit of twelve leaves
    // room for the broken entry, which may or may not yield a record. All ten stand before it, at
    // 9500, so none of them can be swallowed by its open brace.
    const QStringList titles = titlesOf(op->results());
    // Every entry before the broken one is kept.
    for (int index = 0; index <= 9000; index += 1000)
        EXPECT_TRUE(titles.contains(u("Good %1").arg(index))) << titles.join(u(" | ")).toStdString();
    EXPECT_TRUE(titles.contains(u("Long")));
    EXPECT_LE(titles.size(), 12);
}

TEST_F(PageEngines, BibTeXOfAPageBringsNoLocalAddressOrFileIntoItsRecords)
{
    // A web address on a public host is kept. Loopback addresses, localhost and schemes that are
    // not web addresses are dropped without failing the record, which still has to be made.
    const struct {
        const char* url;
        bool kept;
    } cases[] = {
        {"https://doi.org/10.1006/jabr.1998.7501", true},
        {"http://127.0.0.1:8080/admin", false},
        {"http://localhost/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Every row carries "local-url" too, next to the address under test. No local path may
        // reach the record, even in the row whose address is kept.
        const QVariantMap entry{{u("entrytype"), u("article")}, {u("citekey"), u("MR1")}, {u("title"), u("T")},
            {u("url"), QString::fromUtf8(c.url)}, {u("local-url"), u("/etc/passwd")}};
        const auto inspire = make<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(u("x"))->parseResultRecord(entry);
        const auto math = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("x"))->parseResultRecord(entry);
        for (const auto& publication : {inspire, math}) {
            ASSERT_TRUE(publication);
            EXPECT_EQ(publication->tempURLDict().value(ZRExternalURLSourcePublisher).toString(),
                c.kept ? QString::fromUtf8(c.url) : QString());
            EXPECT_FALSE(publication->tempPropertyDict().contains(u("path")));
        }
    }
}

// --- The mathematics review database

TEST_F(PageEngines, MathSciNetNumbersTheRowsOfTheQueryInItsOrder)
{
    // Each search term becomes a numbered row of field, text and operator, where "co" joins a row
    // to the next one. In "ti:algebra OR ti:ring NOT au:smith" that gives co1=OR and co2=NOT, and
    // the last row closes with AND. Years are not rows: they have parameters of their own and
    // leave the count at 0, as "yr:2001" shows. A year that cannot be read adds nothing, and no
    // warning either.
    const struct {
        const char* query;
        const char* rows;
        const char* warning;
        quint64 count;
    } cases[] = {
        {"ti:algebra AND au:smith", "pg1=TI&s1=algebra&co1=AND&pg2=AUCN&s2=smith&co2=AND", "complex searches", 2},
        {"ti:algebra OR ti:ring NOT au:smith",
            "pg1=TI&s1=algebra&co1=OR&pg2=TI&s2=ring&co2=NOT&pg3=AUCN&s3=smith&co3=AND", "complex searches", 3},
        {"MR1234567", "pg1=MR&s1=MR1234567&co1=AND", nullptr, 1},
        {"yr:2001", "dr=pubyear&yrop=eq&arg3=2001", nullptr, 0},
        {"yr:2001-2005", "dr=pubyear&yearRangeFirst=2001&yearRangeSecond=2005", nullptr, 0},
        {"yr:soon", "", nullptr, 0},
        {"yr:2001 AND ti:algebra", "dr=pubyear&yrop=eq&arg3=2001&pg1=TI&s1=algebra&co1=AND", "complex searches", 1},
        {"tiab:rings", "pg1=TI&s1=rings&co1=AND", "title+abstract (TIAB)", 1},
        {"ed:smith", "pg1=ALLF&s1=smith&co1=AND", "searching all fields instead", 1},
        {"1au:smith", "pg1=AUCN&s1=smith&co1=AND", "searching all authors instead", 1},
        {"so:annals", "pg1=JOUR&s1=annals&co1=AND", nullptr, 1},
        {"msc:16W50", "pg1=CC&s1=16W50&co1=AND", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto op = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(QString::fromUtf8(c.query));
        op->parseQuery();
        EXPECT_EQ(op->encodedQuery(), QString::fromUtf8(c.rows));
        // The count covers the numbered rows only, so "yr:2001 AND ti:algebra" gives 1 and its
        // term still starts at pg1.
        EXPECT_EQ(op->paramCount(), c.count);
        expectOneWarning(pagesWarnings(*op), c.warning);
        EXPECT_EQ(op->query(), QString::fromUtf8(c.query));
    }
}

TEST_F(PageEngines, MathSciNetReadsItsBibTeXRecords)
{
    answer(200, searchFixtureBytes(u("pages/mathscinet-bibtex.html")));
    // Batch 1 is the second page. With 20 records to a page it starts at 1 * 20 + 1 = 21, the "r"
    // checked below.
    const auto op = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("ti:algebra"), 1);
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const QUrlQuery query = lastQuery();
    EXPECT_EQ(requests().last().path(), QByteArray("/mathscinet/search/publications.html"));
    EXPECT_EQ(query.queryItemValue(u("pg1")), u("TI"));
    EXPECT_EQ(query.queryItemValue(u("s1")), u("algebra"));
    EXPECT_EQ(query.queryItemValue(u("fmt")), u("bibtex"));
    EXPECT_EQ(query.queryItemValue(u("r")), u("21"));
    EXPECT_EQ(op->totalResultCount(), 2);
    const auto results = op->results();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(titlesOf(results), QStringList({u("Graded algebras of finite type"), u("Lectures on linear algebra")}));
    const auto& article = results.first();
    EXPECT_EQ(article->quality(), 75);
    EXPECT_EQ(article->tempRepositoryDict().value(ZRRepositoryIDSourceMATHSCINET).toString(), u("MR1234567"));
    EXPECT_EQ(article->tempURLDict().value(ZRRepositoryIDSourceMATHSCINET).toString(),
        m_server->baseAddress() + u("/mathscinet-getitem?mr=MR1234567"));
    // The citation key of the entry is the review number. It moves to the repository identifier
    // and the address, and must not stay behind as the user's citation key.
    EXPECT_TRUE(article->citekey().isEmpty());
    EXPECT_EQ(article->tempPropertyDict().value(ZRExternalIDSourceCODEN).toString(), u("JALGA4"));
    EXPECT_EQ(lastNamesOfPeople(*article), QStringList({u("Smith"), u("Müller")}));
    EXPECT_EQ(article->year(), u("1998"));
    EXPECT_FALSE(results.at(1)->tempPropertyDict().contains(ZRExternalIDSourceCODEN));

    // Without a key: the DOI, else eight random hex digits.
    const auto doi = op->parseResultRecord(QVariantMap{{u("entrytype"), u("article")}, {u("doi"), u("10.1/x")}});
    ASSERT_TRUE(doi);
    EXPECT_EQ(doi->tempRepositoryDict().value(ZRRepositoryIDSourceMATHSCINET).toString(), u("10.1/x"));
    // The address of a record is made from its review number, so an entry known by its DOI alone
    // gets an identifier but no address.
    EXPECT_FALSE(doi->tempURLDict().contains(ZRRepositoryIDSourceMATHSCINET));
}

TEST_F(PageEngines, MathSciNetTellsAnAccessErrorFromAnEmptyPage)
{
    // The refusal arrives as an ordinary page with status 200, so it is told from a result by its
    // content and gets an error code of its own.
    answer(200, searchFixtureBytes(u("pages/mathscinet-access-error.html")));
    const auto denied = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("algebra"));
    denied->performOperation();
    EXPECT_EQ(denied->error().code(), 1006);
    EXPECT_EQ(denied->error().localizedDescription(),
        u("Access denied, no authenticated subscription for MathSciNet registered"));
    EXPECT_TRUE(denied->results().isEmpty());

    // The notice that nothing was found outweighs the rest of the page: the entry in the "pre"
    // element must not become a record, and the search ends without an error.
    answer(200, "<html><body><p>No publications found.</p><pre>@article{MR1, title={Hidden}}</pre></body></html>");
    const auto empty = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("algebra"));
    empty->performOperation();
    EXPECT_TRUE(empty->error().isNull());
    EXPECT_EQ(empty->totalResultCount(), 0);
    EXPECT_TRUE(empty->results().isEmpty());

    // The first number after "matches:" counts, in either case of letters: "matches: 7 (shown
    // 1-7)" gives 7. Commas are dropped and large values are held at 2147483647. Text without a
    // number gives 0 here, not the -1 that INSPIRE reports for a page without a count.
    const struct {
        const char* matches;
        qint64 total;
    } counts[] = {{"Matches: 1,234", 1234}, {"matches: 7 (shown 1-7)", 7}, {"Matches: 99999999999999999999", 2147483647},
        {"Matches: none", 0}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.matches);
        answer(200, "<html><body><div class=\"matches\">" + QByteArray(c.matches) + "</div></body></html>");
        const auto op = make<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(u("algebra"));
        op->performOperation();
        EXPECT_TRUE(op->error().isNull());
        EXPECT_EQ(op->totalResultCount(), c.total);
    }
}

TEST_F(PageEngines, RegisteringTheSettingsKeepsEachEnginesRule)
{
    // MathSciNet's page size is the service's: rewritten every time; the
    // others keep what was stored.
    const auto math = ZRPlugin::create<ZRSearchEngineMathSciNet>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    const auto inspire = ZRPlugin::create<ZRSearchEngineInspire>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    const auto muse = ZRPlugin::create<ZRSearchEngineProjectMuse>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    for (const auto& engine : std::initializer_list<std::shared_ptr<ZRPlugin>>{math, inspire, muse}) {
        // The preferences are stored before registerPrefs() runs, which is the order that shows
        // whether registering overwrites them. All three engines keep "use_proxy"; they differ
        // only in "batch_size".
        engine->setPreference(u("50"), u("batch_size"));
        engine->setPreference(u("YES"), u("use_proxy"));
        engine->registerPrefs();
        EXPECT_EQ(engine->preferenceForKey(u("use_proxy")), u("YES"));
    }
    EXPECT_EQ(math->preferenceForKey(u("batch_size")), u("20"));
    EXPECT_EQ(inspire->preferenceForKey(u("batch_size")), u("50"));
    EXPECT_EQ(muse->preferenceForKey(u("batch_size")), u("50"));
    // The address shown for the service is the configured host with its port but without the
    // scheme.
    EXPECT_EQ(math->website(), u("127.0.0.1:%1/mathscinet").arg(m_server->port()));
    EXPECT_EQ(muse->quality(), 50);
    EXPECT_EQ(inspire->quality(), 75);
}

// --- The humanities journal database

TEST_F(PageEngines, ProjectMusePostsItsNumberedFormRows)
{
    // Rows are written from the last to the first, so two terms start with bool2 and end with
    // bool1. "numterms" counts the rows without the years, which go in front as firstyear and
    // lastyear. A year that cannot be read is left out, but its operator stays: "kw:letters OR
    // yr:someday" gives bool1=OR. "m" is the offset from 0, so batch 1 gives 30.
    const struct {
        const char* query;
        qint64 batch;
        const char* body;
    } cases[] = {
        {"ti:history", 0,
            "action=search&searchtype=advanced&numterms=1&bool1=AND&search1=history&section1=title&&sort=Relevance"
            "&items_on_page=30&m=0"},
        {"ti:history AND au:doe", 0,
            "action=search&searchtype=advanced&numterms=2&bool2=AND&search2=doe&section2=author&bool1=AND"
            "&search1=history&section1=title&&sort=Relevance&items_on_page=30&m=0"},
        {"history AND yr:1990-2000", 1,
            "action=search&searchtype=advanced&numterms=1&&firstyear=1990&lastyear=2000&bool1=AND&search1=history"
            "&section1=content&&sort=Relevance&items_on_page=30&m=30"},
        {"kw:letters OR yr:someday", 0,
            "action=search&searchtype=advanced&numterms=1&bool1=OR&search1=letters&section1=discipline&&sort=Relevance"
            "&items_on_page=30&m=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        answer(200, "<html><body></body></html>");
        const auto op = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(QString::fromUtf8(c.query), c.batch);
        op->performOperation();
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        const RecordedRequest request = requests().last();
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.path(), QByteArray("/search"));
        // Compared byte for byte, so the order of the fields and the double "&&" around the rows
        // are part of what is checked.
        EXPECT_EQ(request.body, QByteArray(c.body));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
        // The page states no count, so the total stays unknown.
        EXPECT_EQ(op->totalResultCount(), -1);
    }
    const auto warned = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("tiab:memory"));
    warned->parseQuery();
    // parseQuery() alone gives just the rows; the action, the number of terms, the sorting and the
    // offset are added for the request.
    EXPECT_EQ(warned->encodedQuery(), u("bool1=AND&search1=memory&section1=title"));
    expectOneWarning(pagesWarnings(*warned), "title+abstract (TIAB)");
}

TEST_F(PageEngines, ProjectMuseReadsEveryPartOfItsResultEntries)
{
    // The page's own links lead off this machine: the service is named by
    // its public host here, and the page is handed in as fetched.
    qputenv("TOMELY_PROJECT_MUSE_HOST", "https://muse.example.org");
    answer(200, searchFixtureBytes(u("pages/muse-results.html")));
    qputenv("TOMELY_PROJECT_MUSE_HOST", m_server->baseAddress().toUtf8());
    auto op = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("history"));
    // This first pass goes through the server and checks the count and the number of entries. What
    // the entries hold is checked in the second pass, because their links are judged by the host
    // the service is configured with.
    op->performOperation();
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 1204);
    ASSERT_EQ(op->results().size(), 3);

    qputenv("TOMELY_PROJECT_MUSE_HOST", "https://muse.example.org");
    op = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("history"));
    // Skips the request and hands over the parsed page the way the operation takes it, as a
    // document in a variant. Tidy mode turns the HTML of the page into a tree that can be
    // searched.
    op->parseResultRecords(QVariant::fromValue(
        ZRXMLDocument::fromData(searchFixtureBytes(u("pages/muse-results.html")), ZRXMLDocument::Tidy)));
    const auto results = op->results();
    ASSERT_EQ(results.size(), 3);

    const auto& article = results.at(0);
    EXPECT_EQ(article->title(), u("Memory and the Early Modern Archive"));
    EXPECT_EQ(lastNamesOfPeople(*article), QStringList({u("Doe"), u("Roe")}));
    EXPECT_EQ(article->tempBundleDict().value(u("title")).toString(), u("Journal of History"));
    EXPECT_EQ(article->volume(), u("12"));
    EXPECT_EQ(article->number(), u("3"));
    EXPECT_EQ(article->startpage(), u("12"));
    EXPECT_EQ(article->endpage(), u("34"));
    EXPECT_EQ(article->kind(), u("Article"));
    EXPECT_EQ(article->type(), 400);
    EXPECT_EQ(article->subtype(), 400);
    EXPECT_EQ(article->doi(), u("10.1353/joh.2004.0042"));
    EXPECT_EQ(article->summary(), u("This essay reads the archive as a place of memory."));
    EXPECT_EQ(article->tempKeywordArray().size(), 2);
    EXPECT_EQ(article->quality(), 50);
    const QString html = u("https://muse.example.org/journals/joh/v012/12.3doe.html");
    EXPECT_EQ(article->tempURLDict().value(ZRRepositoryIDSourcePMUSE).toString(), html);
    EXPECT_EQ(article->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        u("https://muse.example.org/journals/joh/v012/12.3doe.pdf"));
    // The identifier is the first eight hex digits of the MD5 of the HTML version's address. The
    // same article therefore gets the same identifier in each search, as long as the service's
    // host stays the same.
    EXPECT_EQ(article->tempRepositoryDict().value(ZRRepositoryIDSourcePMUSE).toString(), zr::md5DigestString(html).left(8));

    const auto& proceedings = results.at(1);
    EXPECT_EQ(proceedings->subtype(), 420);
    EXPECT_EQ(proceedings->startpage(), u("7"));
    EXPECT_EQ(proceedings->kind(), u("Review"));
    EXPECT_EQ(proceedings->volume(), u("5"));

    // A version link to this machine and one without an address count for
    // nothing: a random identifier.
    const auto& fragment = results.at(2);
    EXPECT_TRUE(fragment->tempURLDict().isEmpty());
    const QString random = fragment->tempRepositoryDict().value(ZRRepositoryIDSourcePMUSE).toString();
    EXPECT_TRUE(QRegularExpression(u("^[0-9a-f]{8}$")).match(random).hasMatch()) << random.toStdString();
    // A hash would also look like eight hex digits, so the pattern alone proves little. This rules
    // out that the dropped link to this machine was still used to make the identifier.
    EXPECT_NE(random, zr::md5DigestString(u("http://127.0.0.1/journals/x.html")).left(8));
}

TEST_F(PageEngines, AProjectMuseEntryWithThousandsOfVersionLinksIsReadWithinBounds)
{
    // With a public host the relative links of the page lead to an address that may be kept. The
    // missing download address below then comes from the limit on links and not from the rule
    // against local addresses.
    qputenv("TOMELY_PROJECT_MUSE_HOST", "https://muse.example.org");
    QByteArray page = "<html><body><table><tr><td class=\"resultscol\"><div class=\"result\"><div class=\"title\">Many"
                      "</div><div class=\"links\">";
    for (int index = 0; index < 10000; ++index)
        page += "<p class=\"version\"><a href=\"/v/" + QByteArray::number(index) + ".html\">Other</a></p>";
    // The only PDF link stands behind 10,000 others, where a reader that went through all of them
    // would find it.
    page += "<p class=\"version\"><a href=\"/late.pdf\">PDF Version</a></p></div></div></td></tr></table></body></html>";
    const auto op = make<ZRSearchEngineProjectMuse, ZRSearchEngineOperationProjectMuse>(u("history"));
    op->parseResultRecords(QVariant::fromValue(ZRXMLDocument::fromData(page, ZRXMLDocument::Tidy)));
    ASSERT_EQ(op->results().size(), 1);
    EXPECT_EQ(op->results().first()->title(), u("Many"));
    // Only the first links are looked at.
    EXPECT_FALSE(op->results().first()->tempURLDict().contains(ZRExternalURLSourceDownload));
}

TEST_F(PageEngines, TheControllerMakesThePhysicsAndMathematicsEnginesButNotTheJournalDatabase)
{
    // Uses the real controller with its built-in engines, not the recording one of the fixture,
    // and looks the engines up by identifier instead of creating them by type.
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    const struct {
        // A reference, so the rows bind to the identifier constants themselves and copy nothing.
        const QString& identifier;
        const char* name;
    } engines[] = {{ZRRepositoryIDSourceINSPIRE, "Inspire"}, {ZRRepositoryIDSourceCDS, "CERN DS"},
        {ZRRepositoryIDSourceMATHSCINET, "MathSciNet"}};
    for (const auto& e : engines) {
        SCOPED_TRACE(e.name);
        const auto engine = controller->searchEngineWithIdentifier(e.identifier);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->name(), QString::fromLatin1(e.name));
    }
    // The journal database's engine is not among the built-in ones, so the lookup gives null. The
    // tests above reach it only because make() creates it directly from its type.
    EXPECT_FALSE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourcePMUSE));
}

} // namespace
