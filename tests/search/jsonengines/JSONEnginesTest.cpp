// The engines over JSON web APIs against answers served on 127.0.0.1: the
// query translation of each service, its errors, paging and the records read
// from fixtures written after the services' documented answers.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;

namespace {

// The file name goes into the failure message, since several fixtures are read through here. A
// file that cannot be opened gives empty bytes and a failed, but continuing, test.
QByteArray jsonEngineFixture(const char* name)
{
    QFile file(zr::test::fixturesPath() + u("/search/jsonengines/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The value comes back still encoded, so a table can state the exact escapes, such as %22 for a
// quote, and tell a plus between terms from an escaped one. A parameter that was not sent gives a
// null string, which compares equal to an empty one.
QString jsonEngineQueryParameter(const QByteArray& target, const char* name)
{
    const QUrlQuery query(QUrl(QString::fromLatin1(target)).query());
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyEncoded);
}

// Keeps the order in which the operation recorded its warnings, so a whole list can be compared at
// once.
QStringList jsonEngineWarnings(const ZRSearchEnginePluginOperation& op)
{
    QStringList texts;
    for (const QVariant& warning : op.warnings())
        texts.append(warning.toString());
    return texts;
}

// One loopback service answering every request with the answer set last;
// the hosts and keys of the three engines point to it.
class JSONEngines : public LibraryFixture {
protected:
    // No engine is made here. run() creates each one when a test first asks for it, so a test pays
    // just for the services it uses.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            return m_answer;
        });
        // All three services share one server and one answer, so a test must set an answer in the
        // form of the service it runs.
        for (const char* key : {"TOMELY_ACM_API_HOST", "TOMELY_GOOGLE_BOOKS_API_HOST", "TOMELY_NYT_API_HOST"})
            qputenv(key, m_server->baseAddress().toUtf8());
    }
    void TearDown() override
    {
        // The keys are cleared here as well because the tests that set one do not unset it. A key
        // left behind would be sent by later tests, and those that expect a request without one
        // would fail.
        for (const char* key : {"TOMELY_ACM_API_HOST", "TOMELY_GOOGLE_BOOKS_API_HOST", "TOMELY_NYT_API_HOST",
                 "TOMELY_ACM_API_KEY", "TOMELY_GOOGLE_BOOKS_API_KEY", "TOMELY_NYT_API_KEY"})
            qunsetenv(key);
        // Destroys the server and its handler while the mutex and the answer are still alive; both
        // are declared later and would otherwise be destroyed earlier.
        m_server.reset();
        LibraryFixture::TearDown();
    }
    void answerWith(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    // The content type stays JSON even for bodies such as "not json", so those cases test the
    // parser and not a check of the type.
    void answerJSON(int status, const QByteArray& body) { answerWith(RecordedAnswer::text(status, "application/json", body)); }
    // Engine and Operation must belong together, since the operation gets its delegate from that
    // engine. The engine is stored under its type name and used again for later queries in the
    // same test, so whatever differs between two runs must come from the query, the answer or the
    // environment.
    template <class Engine, class Operation> std::shared_ptr<Operation> run(const QString& query)
    {
        if (!m_engines.contains(typeid(Engine).name()))
            m_engines.insert(typeid(Engine).name(), ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(m_controller)));
        auto op = std::make_shared<Operation>(query, QVariantMap(),
            m_engines.value(typeid(Engine).name())->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->performOperation();
        return op;
    }
    // Returns a copy of everything recorded since the test began. Tests therefore look at the last
    // entry or compare the size before and after, and they copy the target out before the
    // temporary list is gone.
    QList<RecordedRequest> requests() const { return m_server->requests(); }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    QHash<QByteArray, std::shared_ptr<ZRSearchEnginePlugin>> m_engines;
    std::mutex m_mutex;
    // An empty object, for a test that sets no answer of its own.
    RecordedAnswer m_answer = RecordedAnswer::text(200, "application/json", "{}");
};

// --- ACM Digital Library

TEST_F(JSONEngines, ACMSendsOneSpaceForEveryOperatorAndNoFields)
{
    // query, "q" value sent, warnings
    const std::tuple<const char*, const char*, QStringList> cases[] = {
        {"queues AND locks", "(queues+locks)", {u("No support for AND operator, using OR instead.")}},
        {"queues OR locks", "(queues+locks)", {}},
        {"\"lock free\" NOT locks", "(%22lock+free%22+locks)", {u("No support for AND operator, using OR instead.")}},
        {"ti:queues AND au:smith", "(queues+smith)", {}},
        {"x=1", "(x%3D1)", {}},
    };
    // Whatever the operator, the terms end up in one pair of brackets with a plus between them.
    // "x=1" shows that an equals sign inside a term is escaped as %3D.
    for (const auto& [query, sent, warnings] : cases) {
        // A total of 0 makes the search end after one request, which the count below relies on.
        answerJSON(200, R"({"statusCode":200,"totalRecords":0,"data":[]})");
        const int before = static_cast<int>(requests().size());
        const auto op = run<ZRSearchEngineACM, ZRSearchEngineOperationACM>(u(query));
        // Fatal, because requests().last() would otherwise be the request of the case before, or
        // nothing at all.
        ASSERT_EQ(requests().size(), before + 1) << query;
        const QByteArray target = requests().last().target;
        EXPECT_EQ(jsonEngineQueryParameter(target, "q"), u(sent)) << query;
        EXPECT_EQ(jsonEngineQueryParameter(target, "limit"), u("30"));
        EXPECT_EQ(jsonEngineQueryParameter(target, "offset"), u("0"));
        // For the query with ti: and au: the table's empty list is not compared. Just the field
        // warnings are counted there, so a further warning, such as one for AND, would not matter.
        QStringList got = jsonEngineWarnings(*op);
        if (QString(u(query)).contains(u("ti:"))) {
            // one field-code warning for each code
            EXPECT_EQ(got.filter(u("searching all fields instead")).size(), 2) << query;
        } else {
            EXPECT_EQ(got, warnings) << query;
        }
    }
}

TEST_F(JSONEngines, ACMSendsTheConfiguredKeyInItsHeaderAndNoneWithoutOne)
{
    answerJSON(200, R"({"statusCode":200,"totalRecords":0,"data":[]})");
    // The first run has no key set. The second uses the same stored engine, so the key must be
    // looked up after the engine was made.
    run<ZRSearchEngineACM, ZRSearchEngineOperationACM>(u("queues"));
    qputenv("TOMELY_ACM_API_KEY", "dummy-acm-key");
    run<ZRSearchEngineACM, ZRSearchEngineOperationACM>(u("queues"));
    ASSERT_EQ(requests().size(), 2);
    // A missing key leaves the header empty; the search is still sent.
    EXPECT_TRUE(requests().at(0).header("api_key").isEmpty());
    EXPECT_EQ(requests().at(1).header("api_key"), QByteArray("dummy-acm-key"));
    // The key travels in the header alone and must not show up in the address.
    EXPECT_FALSE(requests().at(1).target.contains("dummy"));
}

// The statusCode in the body decides before the HTTP status: 401 in a body served with 200 still
// gives 1006. Without one the HTTP status counts, so 500 gives -500. A code such as 418 gives
// neither an error nor records. A total of 0 wins over the data, so the item beside it is not
// read, and a body that is no JSON gives 1001.
TEST_F(JSONEngines, ACMTakesTheStatusFromTheAnswerAndItsMessageAsDescription)
{
    // HTTP status, body, error code (0 none), records
    const std::tuple<int, const char*, qint64, int> cases[] = {
        {200, R"({"statusCode":401,"message":"Invalid api_key"})", 1006, 0},
        {401, R"({"statusCode":401,"message":"Invalid api_key"})", 1006, 0},
        {500, R"({"message":"Internal failure"})", -500, 0},
        {200, R"({"statusCode":403,"message":"Forbidden"})", 1005, 0},
        {200, R"({"statusCode":418,"message":"Teapot"})", 0, 0},
        {200, R"({"statusCode":200,"totalRecords":0,"data":[{"title":"x"}]})", 0, 0},
        {200, R"({"statusCode":200,"totalRecords":1,"data":[{"title":"x"}]})", 0, 1},
        {200, "not json", 1001, 0},
    };
    for (const auto& [http, body, code, records] : cases) {
        answerJSON(http, body);
        const auto op = run<ZRSearchEngineACM, ZRSearchEngineOperationACM>(u("queues"));
        // An operation without an error has a null error object, shown as 0 in the table.
        EXPECT_EQ(op->error().isNull() ? 0 : op->error().code(), code) << body;
        // The service's own message is checked for this code because both of its cases carry the
        // same text.
        if (code == 1006) {
            EXPECT_EQ(op->error().localizedDescription(), u("Invalid api_key"));
        }
        EXPECT_EQ(op->results().size(), records) << body;
    }
}

TEST_F(JSONEngines, ACMRecordsOfEachKindAndParentTitleForm)
{
    answerJSON(200, jsonEngineFixture("acm-records.json"));
    const auto op = run<ZRSearchEngineACM, ZRSearchEngineOperationACM>(u("queues"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 4);
    const auto results = op->results();
    // Fatal, because the parts below index all four records.
    ASSERT_EQ(results.size(), 4);

    const ZRPublication& book = *results.at(0);
    EXPECT_EQ(book.title(), u("Café Networks & Queues, 2nd Edition"));
    EXPECT_EQ(book.version(), u("2"));
    EXPECT_EQ(book.type(), 0);
    EXPECT_EQ(book.tempRepositoryDict().value(ZRRepositoryIDSourceACM).toString(), u("oai:acm:1001"));
    // The number after the last colon of "oai:acm:1001" returns as the id of the citation page.
    // Just the end is compared, which leaves the host open.
    EXPECT_TRUE(book.tempURLDict().value(ZRRepositoryIDSourceACM).toString().endsWith(u("/citation.cfm?id=1001")));
    EXPECT_EQ(zr::test::search::lastNamesOfPeople(book), (QStringList{u("Lovelace"), u("Babbage")}));
    EXPECT_EQ(book.tempBundleDict().value(u("title")).toString(), u("ACM Books"));
    EXPECT_EQ(book.publisher(), u("ACM Press"));
    EXPECT_EQ(book.institution(), u("Analytical Engine Society"));
    // Angle brackets that belong to the text survive in the summary and are not stripped as
    // markup.
    EXPECT_EQ(book.summary(), u("On <queues>"));
    EXPECT_EQ(book.tempKeywordArray().size(), 2);

    const ZRPublication& edited = *results.at(1);
    EXPECT_EQ(edited.kind(), u("Edited Book"));
    // the editors' role is kept through consolidation
    EXPECT_TRUE(edited.tempAuthorArray().isEmpty());
    // The editors are in their own array while the author array stays empty, so code that reads
    // authors alone finds nobody for this record.
    ASSERT_EQ(edited.tempEditorArray().size(), 2);
    EXPECT_EQ(edited.tempEditorArray().at(1).toMap().value(u("lastName")).toString(), u("Turing"));
    // a parent title equal to the title is no container
    EXPECT_FALSE(edited.tempBundleDict().contains(u("title")));

    const ZRPublication& article = *results.at(2);
    EXPECT_EQ(article.type(), 400);
    EXPECT_EQ(article.subtype(), 400);
    EXPECT_EQ(article.tempBundleDict().value(u("title")).toString(), u("Communications of the ACM"));
    // This record has a container title but no subtitle; the proceedings below get both, the
    // subtitle being the shorter name of the conference.
    EXPECT_TRUE(article.subtitle().isEmpty());
    EXPECT_EQ(article.volume(), u("12"));
    EXPECT_EQ(article.number(), u("6"));
    EXPECT_EQ(article.version(), QString());

    const ZRPublication& proceeding = *results.at(3);
    EXPECT_EQ(proceeding.type(), 400);
    // Articles and proceedings share type 400 and differ in the subtype alone, 400 against 420.
    EXPECT_EQ(proceeding.subtype(), 420);
    EXPECT_EQ(proceeding.tempBundleDict().value(u("title")).toString(),
        u("Proceedings of the 30th Symposium on Principles of Distributed Computing"));
    EXPECT_EQ(proceeding.subtitle(), u("Principles of Distributed Computing"));
    // three parent titles: the value at the parent index (1)
    EXPECT_EQ(proceeding.volume(), u("v2"));
    // a number where a text or list belongs is skipped
    EXPECT_TRUE(proceeding.publisher().isEmpty());
}

// --- The book search

TEST_F(JSONEngines, BooksTranslatesOperatorsPrefixesAndTheLanguage)
{
    // query, "q" value sent (fully encoded), langRestrict or null
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"a AND b", "a+b", nullptr},
        {"a OR b", "a+OR+b", nullptr},
        {"a NOT b", "a-b", nullptr},
        {"ti:relativity", "intitle%3Arelativity", nullptr},
        {"isbn:978-0-13-110362-7", "isbn%3A9780131103627", nullptr},
        {"id:0028-0836", "issn%3A00280836", nullptr},
        {"relativity AND la:French", "relativity", "fr"},
    };
    // Hyphens are dropped from numbers, so 978-0-13-110362-7 is sent as 9780131103627. An id:
    // value is recognised by its form, and 0028-0836 goes out under issn:. The language term
    // leaves the query altogether and returns as the code fr in langRestrict. NOT becomes a minus
    // directly between the terms.
    for (const auto& [query, sent, language] : cases) {
        answerJSON(200, R"({"totalItems":0})");
        run<ZRSearchEngineGoogleBooks, ZRSearchEngineOperationGoogleBooks>(u(query));
        ASSERT_FALSE(requests().isEmpty());
        const QByteArray target = requests().last().target;
        EXPECT_EQ(jsonEngineQueryParameter(target, "q"), u(sent)) << query << " " << target.constData();
        // A null language in the table means that the parameter must be missing or empty.
        EXPECT_EQ(jsonEngineQueryParameter(target, "langRestrict"), language ? u(language) : QString()) << query;
        EXPECT_EQ(jsonEngineQueryParameter(target, "startIndex"), u("0"));
        EXPECT_EQ(jsonEngineQueryParameter(target, "maxResults"), u("30"));
    }
}

TEST_F(JSONEngines, BooksIdentifierWithoutISBNOrISSNIsSentBareAndWarned)
{
    // The value abc has the form of neither number, so no prefix fits. The term is still searched,
    // and exactly one warning tells the user that the field was lost.
    answerJSON(200, R"({"totalItems":0})");
    const auto op = run<ZRSearchEngineGoogleBooks, ZRSearchEngineOperationGoogleBooks>(u("id:abc"));
    EXPECT_EQ(jsonEngineQueryParameter(requests().last().target, "q"), u("abc"));
    EXPECT_EQ(jsonEngineWarnings(*op).filter(u("searching all fields instead")).size(), 1);
}

TEST_F(JSONEngines, BooksKeyIsSentButNeverLogged)
{
    qputenv("TOMELY_GOOGLE_BOOKS_API_KEY", "dummyBooksKey123");
    answerJSON(200, R"({"totalItems":0})");
    // Set up just before the run, so the lines counted below come from this search.
    zr::test::LogCapture log;
    run<ZRSearchEngineGoogleBooks, ZRSearchEngineOperationGoogleBooks>(u("relativity"));
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(jsonEngineQueryParameter(requests().first().target, "key"), u("dummyBooksKey123"));
    // Proves that the query was logged at all. Without it, an empty log would also pass the check
    // that the key is absent.
    EXPECT_GE(log.count(u("Query: ")), 1);
    EXPECT_EQ(log.count(u("dummyBooksKey123")), 0);
}

TEST_F(JSONEngines, BooksErrorsAndThePageLoop)
{
    // body, error code (0 none), results, requests
    const std::tuple<const char*, qint64, int, int> cases[] = {
        {R"({"error":{"code":403,"message":"Daily Limit Exceeded"}})", 1007, 0, 1},
        {R"({"error":{"code":500,"message":"Backend Error"}})", 0, 0, 1},
        {R"({"totalItems":0,"items":[{"id":"x","volumeInfo":{"title":"t"}}]})", 0, 0, 1},
        {"<html>", 1001, 0, 1},
    };
    // A code of 403 in the body becomes 1007, while a code of 500 leaves the error null and the
    // results empty. With totalItems 0 the listed volume is not read, and text that is no JSON
    // gives 1001. In each case the loop must stop after a single request.
    for (const auto& [body, code, results, requestCount] : cases) {
        // The server's record is not emptied between cases, so the number of requests is taken as
        // a difference.
        const int before = static_cast<int>(requests().size());
        answerJSON(200, body);
        const auto op = run<ZRSearchEngineGoogleBooks, ZRSearchEngineOperationGoogleBooks>(u("relativity"));
        EXPECT_EQ(op->error().isNull() ? 0 : op->error().code(), code) << body;
        EXPECT_EQ(op->results().size(), results) << body;
        EXPECT_EQ(requests().size() - before, requestCount) << body;
    }
    // A page that adds records asks the next one; a page that adds nothing
    // (the same volumes answered again are still new records) ends at the batch.
    answerJSON(200, jsonEngineFixture("books-page.json"));
    const int before = static_cast<int>(requests().size());
    const auto op = run<ZRSearchEngineGoogleBooks, ZRSearchEngineOperationGoogleBooks>(u("relativity"));
    EXPECT_EQ(op->totalResultCount(), 2);
    EXPECT_EQ(op->results().size(), 2);
    // Both volumes come from a single request although the batch size allows 30.
    EXPECT_EQ(requests().size() - before, 1);
}

TEST_F(JSONEngines, BooksVolumesAreReadIntoBooksAndMagazineArticles)
{
    answerJSON(200, jsonEngineFixture("books-page.json"));
    const auto op = run<ZRSearchEngineGoogleBooks, ZRSearchEngineOperationGoogleBooks>(u("computing"));
    const auto results = op->results();
    ASSERT_EQ(results.size(), 2);
    // The reference stays valid because the local list shares ownership of the records.
    const ZRPublication& book = *results.at(0);
    EXPECT_EQ(book.type(), 0);
    EXPECT_EQ(book.title(), u("The Art of Computing"));
    EXPECT_EQ(book.subtitle(), u("A Primer"));
    EXPECT_EQ(zr::test::search::lastNamesOfPeople(book), (QStringList{u("Knuth"), u("Graham")}));
    EXPECT_EQ(book.publisher(), u("Addison-Wesley"));
    // The ampersand is plain text here, not an entity.
    EXPECT_EQ(book.summary(), u("Sorting & searching"));
    // The record holds the name of the language, while a query sends its code.
    EXPECT_EQ(book.language(), u("English"));
    // the later ISBN replaces the earlier
    EXPECT_EQ(book.tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), u("9780201896831"));
    EXPECT_EQ(book.tempURLDict().value(ZRExternalURLSourceThumbnail).toString(), u("http://img.test/small"));
    EXPECT_EQ(book.tempURLDict().value(ZRRepositoryIDSourceGBOOKS).toString(), u("http://books.test/preview?id=zyTCAlFPjgYC"));
    EXPECT_EQ(book.tempRepositoryDict().value(ZRRepositoryIDSourceGBOOKS).toString(), u("zyTCAlFPjgYC"));
    EXPECT_EQ(book.tempKeywordArray().size(), 1);
    const ZRPublication& magazine = *results.at(1);
    // A magazine is stored as an article, type 400 with its own subtype, where a book has type 0.
    EXPECT_EQ(magazine.type(), 400);
    EXPECT_EQ(magazine.subtype(), 401);
    // The hyphen is kept in the record, unlike in a query, where 0028-0836 is sent without it.
    EXPECT_EQ(magazine.tempPropertyDict().value(ZRExternalIDSourceISSN).toString(), u("0032-4558"));
    // This address ends in the volume's own identifier, whereas the book above has a preview
    // address. Just the ending is compared, so the host is left open.
    EXPECT_TRUE(magazine.tempURLDict().value(ZRRepositoryIDSourceGBOOKS).toString().endsWith(u("/books?id=MAG123")));
}

// --- The newspaper's article search

TEST_F(JSONEngines, NewYorkTimesFiltersDatesAndEscapedValues)
{
    // query, fq value (decoded), begin date, end date
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"ti:Mars OR ti:Venus", "headline:(\"Mars\") AND headline:(\"Venus\")", nullptr, nullptr},
        {"au:smith", "persons.contains:(\"smith\")", nullptr, nullptr},
        {"mars", "mars", nullptr, nullptr},
        {"kw:mars", "", nullptr, nullptr},
        {"mars AND dp:2010", "mars", "20100101", "20101231"},
        {"dp:2008-2010", "", "20080101", "20101231"},
        {"dp:20080301-20080415", "", "20080301", "20080415"},
        {"a&api-key=x", "a&api-key=x", nullptr, nullptr},
    };
    // A title term becomes headline:("…") and an author term persons.contains:("…"), while a bare
    // term is sent as it is. Dates leave the filter and fill two parameters of their own: dp:2010
    // gives 20100101 and 20101231, dp:2008-2010 spans from the first day of 2008 to the last day
    // of 2010, and full dates are passed on unchanged.
    for (const auto& [query, filter, begin, end] : cases) {
        answerJSON(200, R"({"response":{"meta":{"hits":0},"docs":[]}})");
        run<ZRSearchEngineNewYorkTimes, ZRSearchEngineOperationNewYorkTimes>(u(query));
        ASSERT_FALSE(requests().isEmpty());
        const QUrlQuery sent(QUrl(QString::fromLatin1(requests().last().target)).query());
        // Compared after decoding, so the table can show quotes and brackets as they are read by
        // the service.
        EXPECT_EQ(sent.queryItemValue(u("fq"), QUrl::FullyDecoded), u(filter)) << query;
        // The last query contains "&api-key=x". Its ampersand and equals sign must be escaped
        // inside fq, or the address would gain a parameter the user typed. No key is set in this
        // test, so the count has to be 0.
        EXPECT_EQ(sent.allQueryItemValues(u("api-key")).size(), 0) << query;
        EXPECT_EQ(sent.queryItemValue(u("begin_date")), begin ? u(begin) : QString()) << query;
        EXPECT_EQ(sent.queryItemValue(u("end_date")), end ? u(end) : QString()) << query;
        // Pages count from 1, so the first page is not page 0.
        EXPECT_EQ(sent.queryItemValue(u("page")), u("1"));
    }
}

TEST_F(JSONEngines, NewYorkTimesPagesByTensAndMasksItsKey)
{
    qputenv("TOMELY_NYT_API_KEY", "dummy0nyt0key");
    answerJSON(200, R"({"response":{"meta":{"hits":0},"docs":[]}})");
    zr::test::LogCapture log;
    // Ten documents make a page, so start 0 is page 0 / 10 + 1 = 1 and start 30 is page 30 / 10 +
    // 1 = 4.
    for (const quint64 start : {0u, 30u}) {
        // No engine is involved: the operation is built with an empty delegate so that a range can
        // be asked for directly.
        auto op = std::make_shared<ZRSearchEngineOperationNewYorkTimes>(u("mars"), QVariantMap(),
            std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>());
        // Called by hand because performOperation is bypassed here; the range below is fetched for
        // the query it has parsed.
        op->parseQuery();
        op->fetchQueryRange({start, 10});
    }
    ASSERT_EQ(requests().size(), 2);
    const QUrlQuery first(QUrl(QString::fromLatin1(requests().at(0).target)).query());
    const QUrlQuery second(QUrl(QString::fromLatin1(requests().at(1).target)).query());
    EXPECT_EQ(first.queryItemValue(u("page")), u("1"));
    EXPECT_EQ(second.queryItemValue(u("page")), u("4"));
    EXPECT_EQ(first.queryItemValue(u("api-key")), u("dummy0nyt0key"));
    // Both addresses must have been logged, so the zero count for the key below cannot come from
    // an empty log.
    EXPECT_GE(log.count(u("JSON URL: ")), 2);
    EXPECT_EQ(log.count(u("dummy0nyt0key")), 0);
}

TEST_F(JSONEngines, NewYorkTimesDocumentsBecomeArticlesInTheNewspaper)
{
    answerJSON(200, jsonEngineFixture("nyt-page.json"));
    const auto op = run<ZRSearchEngineNewYorkTimes, ZRSearchEngineOperationNewYorkTimes>(u("mars"));
    EXPECT_EQ(op->totalResultCount(), 3);
    const auto results = op->results();
    ASSERT_EQ(results.size(), 3);
    const ZRPublication& first = *results.at(0);
    EXPECT_EQ(first.type(), 400);
    EXPECT_EQ(first.subtype(), 499);
    EXPECT_EQ(first.title(), u("Mars Holds Water"));
    EXPECT_EQ(first.summary(), u("Water on Mars."));
    ASSERT_EQ(first.tempAuthorArray().size(), 1);
    const QVariantMap author = first.tempAuthorArray().first().toMap();
    // The byline is kept whole, with its "By" and both names, and marked as institutional so that
    // it is not split into people.
    EXPECT_EQ(author.value(u("lastName")).toString(), u("By John Smith And Mary O'neil"));
    EXPECT_TRUE(author.value(u("institutional")).toBool());
    // The identifier is the first 8 digits of the MD5 digest of the address's path, without its
    // leading slash. Stored records depend on this form, so a change in how the path is read gives
    // the same article another identifier.
    EXPECT_EQ(first.tempRepositoryDict().value(ZRRepositoryIDSourceNYT).toString(),
        zr::md5DigestString(u("2010/03/01/science/space/01mars.html")).left(8));
    EXPECT_EQ(first.tempBundleDict().value(u("title")).toString(), u("The New York Times"));
    EXPECT_EQ(first.tempBundleDict().value(u("year")).toInt(), 1851);

    const ZRPublication& wire = *results.at(1);
    // An agency as source goes into the subtitle and makes no author.
    EXPECT_TRUE(wire.tempAuthorArray().isEmpty());
    EXPECT_EQ(wire.subtitle(), u("AP"));
    EXPECT_TRUE(wire.tempURLDict().isEmpty());
    // Without an address there is no path to digest, so the identifier is empty and not the digest
    // of an empty string.
    EXPECT_TRUE(wire.tempRepositoryDict().value(ZRRepositoryIDSourceNYT).toString().isEmpty());
    EXPECT_EQ(results.at(2)->subtitle(), u("Reuters"));

    // The identifier is the digest of the path QUrl reads, for plain and
    // unusual addresses alike.
    const char* const addresses[] = {"https://www.nytimes.com/2010/03/01/science/space/01mars.html",
        "http://www.nytimes.com/2010/03/01/a.html?ref=science&x=1#top", "https://www.nytimes.com/a/b/",
        "https://www.nytimes.com/", "https://www.nytimes.com", "https://www.nytimes.com?x=1",
        "https://www.nytimes.com/a%20b/c%2Fd.html", "https://www.nytimes.com/caf\xc3\xa9/x.html",
        "https://www.nytimes.com/a b/x.html", "https://www.nytimes.com/a/../b/./c.html",
        "https://www.nytimes.com:8443/a.html", "https://user@www.nytimes.com/a.html", "https://[::1]/a.html",
        "https://www.nytimes.com./a.html", "https://www..nytimes.com/a.html", "https://xn--caf-dma.com/a.html",
        "HTTPS://WWW.NYTIMES.COM/A.html", "ftp://www.nytimes.com/a.html", "www.nytimes.com/a.html",
        "/2010/a.html", "https://www.nytimes.com//double//slash.html", "https://www.nytimes.com/a.html#f#g",
        "https://www.nytimes.com/a.html#f?g", "https://www.nytimes.com/a|b.html", "https://www.nytimes.com/a\\b",
        "https://www.nytimes.com/(x);y=1,z:@!$*+'~_.html"};
    // The expected value is worked out again with QUrl for each address. The list covers what a
    // hand-written path reader could treat differently: ports, user names, escapes, dot segments,
    // doubled slashes, missing schemes, and query and fragment marks in either order.
    for (const char* text : addresses) {
        const QString address = QString::fromUtf8(text);
        QString path = QUrl(address).path();
        // Just one slash is removed. A path that begins with two keeps the second, and it is part
        // of what is digested.
        if (path.startsWith(u'/'))
            path = path.mid(1);
        // An address without a path, or with a lone slash, leaves nothing after that step and must
        // give an empty identifier.
        EXPECT_EQ(zr::nyt::repositoryDictionaryFromNYTURLString(address).value(ZRRepositoryIDSourceNYT).toString(),
            path.isEmpty() ? QString() : zr::md5DigestString(path).left(8))
            << text;
    }

    // an answer without hits reads nothing
    answerJSON(200, R"({"response":{"docs":[{"headline":{"main":"x"}}]}})");
    // The answer has a document but no meta object. It counts as an empty result, without an
    // error, and the document is not read.
    const auto none = run<ZRSearchEngineNewYorkTimes, ZRSearchEngineOperationNewYorkTimes>(u("mars"));
    EXPECT_TRUE(none->error().isNull());
    EXPECT_TRUE(none->results().isEmpty());
}

} // namespace
