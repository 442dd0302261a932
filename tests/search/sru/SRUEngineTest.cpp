// The SRU catalogue engines against answers served on 127.0.0.1, and their
// members' record readers on small generated records.

#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/secrets/ZRSecretStore.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;

namespace {

// Names the engine a test case runs. Base stands for the plain ZRSearchEngineSRU: it has no
// endpoint variable and is absent from sruAllMembers, so a test must not expect the loopback
// server to hear from it. Failure traces print the enumerator as an integer, so with this order 2
// means Highwire and 7 means TEL.
enum class Member { Base, Gutenberg, Highwire, JSTOR, LibraryOfCongress, OAIster, OCA, TEL, Worldcat };

// Maps a member to the environment variable that overrides its catalogue address. Base falls out
// of the switch to the null return, so a result for it must not be handed to qputenv. The
// fixture's loops avoid that by walking sruAllMembers.
const char* sruEndpointVariable(Member member)
{
    switch (member) {
    case Member::Gutenberg:
        return "TOMELY_SRU_GUTENBERG_ENDPOINT";
    case Member::Highwire:
        return "TOMELY_SRU_HIGHWIRE_ENDPOINT";
    case Member::JSTOR:
        return "TOMELY_SRU_JSTOR_ENDPOINT";
    case Member::LibraryOfCongress:
        return "TOMELY_SRU_LOC_ENDPOINT";
    case Member::OAIster:
        return "TOMELY_SRU_OAISTER_ENDPOINT";
    case Member::OCA:
        return "TOMELY_SRU_OCA_ENDPOINT";
    case Member::TEL:
        return "TOMELY_SRU_TEL_ENDPOINT";
    case Member::Worldcat:
        return "TOMELY_SRU_WORLDCAT_ENDPOINT";
    case Member::Base:
        break;
    }
    return nullptr;
}

// The members whose endpoint SetUp redirects and TearDown restores. A new engine needs an entry
// here as well as in the enum and both switches, or its tests would not be pointed at the loopback
// server.
const Member sruAllMembers[] = {Member::Gutenberg, Member::Highwire, Member::JSTOR, Member::LibraryOfCongress,
    Member::OAIster, Member::OCA, Member::TEL, Member::Worldcat};

// An SRU answer of the prefix style: the envelope's elements carry `prefix`
// (none for an empty one), the records are Dublin Core.
QByteArray sruAnswer(const QString& prefix, const QString& total, const QStringList& records,
    const QString& extra = QString())
{
    // The colon belongs to the prefix, so one template serves both styles: "zs" gives
    // "<zs:records>" and an empty prefix gives "<records>".
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char(':');
    // With no prefix the SRU namespace is declared as the default one, so the bare envelope
    // elements still belong to it. Otherwise they would be in no namespace at all.
    const QString declaration = prefix.isEmpty() ? QStringLiteral(" xmlns=\"http://www.loc.gov/zing/srw/\"")
                                                 : QStringLiteral(" xmlns:%1=\"http://www.loc.gov/zing/srw/\"").arg(prefix);
    // The dc prefix is declared on the root, which lets each record use dc: names without
    // declaring them. The total goes in as raw text, so a test can state "many" or nothing at all.
    // All three values are passed to one arg() call, which fills the places in a single pass and
    // leaves any percent sign inside a value alone.
    QString body = QStringLiteral("<?xml version=\"1.0\"?>\n<%1searchRetrieveResponse%2"
                                  " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                  "<%1version>1.1</%1version><%1numberOfRecords>%3</%1numberOfRecords><%1records>")
                       .arg(p, declaration, total);
    // Record positions count from 1, as SRU does, hence the increment before use.
    int position = 0;
    for (const QString& record : records)
        body += QStringLiteral("<%1record><%1recordSchema>info:srw/schema/1/dc-v1.1</%1recordSchema>"
                               "<%1recordPacking>xml</%1recordPacking><%1recordData><srw_dc:dc"
                               " xmlns:srw_dc=\"info:srw/schema/1/dc-schema\">%2</srw_dc:dc></%1recordData>"
                               "<%1recordPosition>%3</%1recordPosition></%1record>")
                    .arg(p, record, QString::number(++position));
    // The extra text lands after the closed record list but still inside the response element,
    // which is where SRU puts diagnostics that concern the whole request.
    body += QStringLiteral("</%1records>%2</%1searchRetrieveResponse>").arg(p, extra);
    // The XML declaration names no encoding, so a parser takes the bytes as UTF-8, which is what
    // is produced here.
    return body.toUtf8();
}

// Builds the inside of one Dublin Core record. Neither argument is escaped: the title must be
// valid XML text and `more` is markup placed right after the title element.
QString sruTitled(const QString& title, const QString& more = QString())
{
    return QStringLiteral("<dc:title>%1</dc:title>%2").arg(title, more);
}

// Runs the engines against a server inside the test process. SetUp points the members' endpoint
// variables at that server, operation() builds an engine with its search operation, and run() sets
// the answer and performs it. The handler keeps each request, so a test can check both what was
// sent, through requests() and lastQuery(), and what the operation made of the answer.
class SRUEngines : public LibraryFixture {
protected:
    void SetUp() override
    {
        // The library of the base fixture comes first and is taken down last, so it exists for as
        // long as the engines and the server do.
        LibraryFixture::SetUp();
        // The desktop's secret service is shared by every test running at
        // the same time; a key another test keeps there must not count here.
        ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
        // The fixture owns the controller because make() hands it to the engines as a weak
        // pointer; without this member it would be gone before an engine could use it.
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        // Each request is recorded before it is answered, so failing answers are counted as well.
        // The lock keeps the list consistent with a requests() call made at the same time. Until a
        // test sets m_answer, the reply is a well-formed answer with a total of 0 and no records.
        m_server->setHandler([this](const RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            return m_answer ? m_answer(request) : RecordedAnswer::text(200, "text/xml", sruAnswer(u("zs"), u("0"), {}));
        });
        // The path and the version parameter are part of the override, so the engines have to add
        // their own parameters to an address that already has a query.
        // AnswersInEachPrefixStyleGiveTheirTotalAndRecords checks that both arrive.
        for (const Member member : sruAllMembers)
            qputenv(sruEndpointVariable(member), m_server->baseAddress().toUtf8() + "/Default?version=1.1");
    }
    void TearDown() override
    {
        // Environment variables belong to the process, not to the test. Left in place they would
        // send a later test to a server that no longer listens.
        for (const Member member : sruAllMembers)
            qunsetenv(sruEndpointVariable(member));
        // Cleared here as well as in the tests that set it, since a failed ASSERT leaves a test
        // early and would otherwise pass its key on to the next one.
        qunsetenv("TOMELY_WORLDCAT_WSKEY");
        ZRSecretStore::setDefaultStore(nullptr);
        // The server has to go before the fixture's other members. They are destroyed in reverse
        // order of declaration, so without this reset the mutex and the request list would die
        // while a server whose handler uses them still existed.
        m_server.reset();
        m_engines.clear();
        LibraryFixture::TearDown();
    }

    // Pairs an engine class with its operation class. The two are separate template arguments, so
    // the caller must name a matching pair; nothing here checks that they belong together.
    template <class Engine, class Operation>
    std::shared_ptr<ZRSearchEngineOperationSRU> make(const QString& query, qint64 batch)
    {
        const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(m_controller));
        // Keeps the engine alive after this function returns, because the operation goes on
        // working with the delegate the engine gave it. It also makes m_engines.back() the engine
        // of the operation created last.
        m_engines.push_back(engine);
        // The operation gets no options and an empty observer. Tests look at its state directly
        // instead of being told of progress.
        auto operation = std::make_shared<Operation>(query, QVariantMap(), engine->operationDelegate(),
            std::weak_ptr<ZROperationObserver>());
        operation->setBatchNum(batch);
        return operation;
    }

    // Creates the operation without performing it, so a test can translate a query or feed it
    // single elements with no request being sent. The batch counts from 0: batch 1 asks for the
    // records from 21 on.
    std::shared_ptr<ZRSearchEngineOperationSRU> operation(Member member, const QString& query, qint64 batch = 0)
    {
        switch (member) {
        case Member::Base:
            return make<ZRSearchEngineSRU, ZRSearchEngineOperationSRU>(query, batch);
        case Member::Gutenberg:
            return make<ZRSearchEngineGutenberg, ZRSearchEngineOperationGutenberg>(query, batch);
        case Member::Highwire:
            return make<ZRSearchEngineHighwire, ZRSearchEngineOperationHighwire>(query, batch);
        case Member::JSTOR:
            return make<ZRSearchEngineJSTOR, ZRSearchEngineOperationJSTOR>(query, batch);
        case Member::LibraryOfCongress:
            return make<ZRSearchEngineLibraryOfCongress, ZRSearchEngineOperationLibraryOfCongress>(query, batch);
        case Member::OAIster:
            return make<ZRSearchEngineOAIster, ZRSearchEngineOperationOAIster>(query, batch);
        case Member::OCA:
            return make<ZRSearchEngineOCA, ZRSearchEngineOperationOCA>(query, batch);
        case Member::TEL:
            return make<ZRSearchEngineTEL, ZRSearchEngineOperationTEL>(query, batch);
        case Member::Worldcat:
            return make<ZRSearchEngineWorldcat, ZRSearchEngineOperationWorldcat>(query, batch);
        }
        // Reached only by a value outside the enumerators, since each case above returns.
        return nullptr;
    }

    // Runs one batch against the loopback server answering `body`.
    std::shared_ptr<ZRSearchEngineOperationSRU> run(
        Member member, const QString& query, const QByteArray& body, qint64 batch = 0)
    {
        // The answer stays in force after run() returns, so an operation performed later in the
        // same test receives it too unless m_answer is replaced. The body is captured by value and
        // does not depend on the caller's buffer.
        m_answer = [body](const RecordedRequest&) { return RecordedAnswer::text(200, "text/xml", body); };
        auto op = operation(member, query, batch);
        // The tests read error(), results() and the recorded requests as soon as this returns, so
        // the search has to be complete by then.
        op->performOperation();
        return op;
    }

    // Returns a copy taken under the lock, so the caller can go through it while the server is
    // still able to add requests.
    QList<RecordedRequest> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The query of the latest request, or an empty one when nothing was sent. A missing request
    // therefore shows up as empty parameter values in the checks rather than as a crash on last().
    QUrlQuery lastQuery()
    {
        const auto list = requests();
        return list.isEmpty() ? QUrlQuery() : QUrlQuery(QUrl(QString::fromLatin1(list.last().target)).query());
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    // Empty at the start of each test, in which case the handler gives its default answer.
    std::function<RecordedAnswer(const RecordedRequest&)> m_answer;
    std::vector<std::shared_ptr<ZRPlugin>> m_engines;
    std::mutex m_mutex;
    QList<RecordedRequest> m_requests;
};

// Turns the operation's warnings into plain strings, in their order, so tests can count them and
// join them into a failure message.
QStringList sruWarnings(const ZRSearchEngineOperationSRU& operation)
{
    QStringList list;
    for (const QVariant& warning : operation.warnings())
        list.append(warning.toString());
    return list;
}

// --- Query translation

struct CQLCase {
    Member member;
    const char* query;
    // The exact CQL expected, including the case of the operators and the spaces around them.
    const char* cql;
    const char* warning; // a part of the one warning expected, or null for none
};

// Parses queries without performing them, so no request is made. Each row fixes the index name a
// member uses, the fallback when it lacks a field, and whether the user is told of that fallback.
TEST_F(SRUEngines, EachMemberTranslatesTheQueryIntoItsOwnCQLAndWarnsOfWhatItCannotSearch)
{
    // The rows show where members differ. "water AND fire" becomes two terms side by side for
    // Highwire, while the Library of Congress writes its operators in lower case. A field that
    // cannot be searched widens the search and adds one warning: "tiab:water" becomes a title
    // search that mentions TIAB. Search words are lowered, so "Protein" arrives as "protein", and
    // language names and codes are mapped, so "en", "eng" and "English" all give "eng".
    const CQLCase cases[] = {
        {Member::Base, "ti:\"Protein Folding\"", "dc.title = (\"protein folding\")", nullptr},
        {Member::Base, "ti:Protein", "dc.title = (\"protein\")", nullptr},
        {Member::Base, "la:en", "dc.language = eng", nullptr},
        {Member::Base, "la:English", "dc.language = eng", nullptr},
        {Member::Base, "la:eng", "dc.language = eng", nullptr},
        {Member::Base, "la:jp", "dc.language = jap", nullptr},
        {Member::Base, "la:ja", "dc.language = ja", nullptr},
        {Member::Base, "la:Deutsch", "dc.language = deu", nullptr},
        {Member::Base, "tiab:water", "dc.title = (\"water\")", "title+abstract (TIAB)"},
        {Member::Base, "1au:smith", "dc.creator = (\"smith\")", "searching all authors instead"},
        {Member::Base, "doi:10.1000/x", "cql.serverChoice = (\"10.1000/x\")", "No support for DOI search."},
        {Member::Base, "yr:1999", "dc.date = (\"1999\")", nullptr},
        {Member::Base, "so:nature", "dc.relation = (\"nature\")", nullptr},
        {Member::Base, "ti:\"c++ a+b\"", "dc.title = (\"c++ a+b\")", nullptr},
        {Member::Base, "water OR fire", "cql.serverChoice = (\"water\") OR cql.serverChoice = (\"fire\")", nullptr},
        {Member::Gutenberg, "so:nature", "cql.serverChoice = (\"nature\")", "searching all fields instead"},
        {Member::Gutenberg, "tiab:water", "dc.title = (\"water\")", "title+abstract (TIAB)"},
        {Member::Highwire, "yr:1999", "date = (\"1999\")", nullptr},
        {Member::Highwire, "water", "(\"water\")", nullptr},
        {Member::Highwire, "kw:water", "(\"water\")", "searching all fields instead"},
        {Member::Highwire, "water AND fire", "(\"water\") (\"fire\")", nullptr},
        {Member::Highwire, "ti:water OR fire", "dc.title = (\"water\") OR (\"fire\")", nullptr},
        {Member::LibraryOfCongress, "ti:water", "(\"water\")", "searching all fields instead"},
        {Member::LibraryOfCongress, "yr:1999", "dc.date = (\"1999\")", nullptr},
        {Member::LibraryOfCongress, "au:smith OR fire", "dc.creator = (\"smith\") or (\"fire\")", nullptr},
        {Member::LibraryOfCongress, "water NOT fire", "(\"water\") not (\"fire\")", nullptr},
        {Member::OAIster, "au:smith", "dc.publisher = (\"smith\")", "searching for publisher instead"},
        {Member::OAIster, "ab:water", "cql.serverChoice = (\"water\")", "searching all fields instead"},
        {Member::OCA, "1au:smith", "dc.creator = (\"smith\")", "searching all authors instead"},
        {Member::OCA, "yr:1999", "cql.serverChoice = (\"1999\")", "searching all fields instead"},
        {Member::JSTOR, "ti:water", "dc.title = (\"water\")", nullptr},
        {Member::TEL, "la:fr", "dc.language = fre", nullptr},
    };
    for (const CQLCase& c : cases) {
        SCOPED_TRACE(c.query);
        const auto op = operation(c.member, QString::fromUtf8(c.query));
        op->parseQuery();
        // A copy is needed because replace() below changes the string in place. Turning "+" into
        // spaces before percent-decoding also proves that a literal plus was escaped: in "c++ a+b"
        // an unescaped plus would come back as a space and differ from the CQL.
        QString escaped = op->encodedQuery();
        EXPECT_EQ(op->cql(), QString::fromUtf8(c.cql));
        // Spaces travel as "+", everything else reserved percent-escaped.
        EXPECT_EQ(QUrl::fromPercentEncoding(escaped.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8()), op->cql());
        const QStringList warnings = sruWarnings(*op);
        if (c.warning) {
            // Exactly one warning is required, so a second, unexpected one fails the case too. The
            // assertion also protects the first() call that follows.
            ASSERT_EQ(warnings.size(), 1) << warnings.join(u(" | ")).toStdString();
            EXPECT_TRUE(warnings.first().contains(QString::fromUtf8(c.warning))) << warnings.first().toStdString();
        } else
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u(" | ")).toStdString();
    }
}

TEST_F(SRUEngines, HostileQueryTextReachesTheServerOnlyEscaped)
{
    // The input has characters with a meaning in XML, in CQL and in a URL. Its second term looks
    // like a further "operation" parameter, which would change the request if the ampersand went
    // out unescaped.
    const auto op = run(Member::Gutenberg, u("ti:\"a]]>&b=c\" OR x&operation=explain"), sruAnswer(u("zs"), u("0"), {}));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    const auto list = requests();
    ASSERT_EQ(list.size(), 1);
    // The target is checked as the raw bytes the server received. After decoding, an escaped quote
    // and a bare one could no longer be told apart.
    const QByteArray target = list.first().target;
    EXPECT_FALSE(target.contains("]]>"));
    EXPECT_FALSE(target.contains('"'));
    const QUrlQuery query(QUrl(QString::fromLatin1(target)).query());
    // One operation, one query: nothing of the text became a parameter.
    EXPECT_EQ(query.allQueryItemValues(u("operation")), QStringList({u("searchRetrieve")}));
    // QUrlQuery does not treat "+" as a space, even when fully decoding, so that step is done by
    // hand. The query has no literal plus that the replacement could damage.
    EXPECT_EQ(query.queryItemValue(u("query"), QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' ')),
        op->cql());
    // The text that looked like a parameter is inside the quoted value.
    EXPECT_TRUE(op->cql().contains(u("(\"x and operation=explain\")"))) << op->cql().toStdString();
}

// --- Requests and answers

struct PrefixCase {
    Member member;
    const char* prefix;
    // The value expected in the recordSchema parameter of the request. JSTOR is asked by the full
    // schema identifier, the other members by the short name.
    const char* schema;
};

// Runs one member for each envelope style and checks both directions: the total, titles and
// quality read from the answer, and the parameters that were sent to get it.
TEST_F(SRUEngines, AnswersInEachPrefixStyleGiveTheirTotalAndRecords)
{
    const PrefixCase cases[] = {
        {Member::Gutenberg, "zs", "dc"},
        {Member::OAIster, "zs", "dc"},
        {Member::Highwire, "srw", "dc"},
        {Member::TEL, "SRW", "dc"},
        {Member::JSTOR, "", "info:srw/schema/1/dc-v1.1"},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Without this, a case that sent nothing would be judged by the previous case's request.
        m_requests.clear();
        // The element-walking reader knows the catalogue's plain names.
        const bool plain = c.member == Member::TEL;
        const auto record = [plain](const QString& title) {
            return plain ? u("<title>%1</title>").arg(title) : sruTitled(title);
        };
        const auto op = run(c.member, u("water"),
            sruAnswer(QString::fromLatin1(c.prefix), u("42"), {record(u("First")), record(u("Second"))}));
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        // The total is the number the server states, not the number of records delivered: 42
        // against the two in this answer.
        EXPECT_EQ(op->totalResultCount(), 42);
        QStringList titles;
        for (const auto& publication : op->results()) {
            titles.append(publication->title());
            // The engine just used is the last one created, so its class name selects the expected
            // quality: 75 for TEL, Highwire and JSTOR, 50 for Gutenberg and OAIster. The
            // conditional binds more loosely than ||, so the whole chain of comparisons decides
            // it.
            EXPECT_EQ(publication->quality(), m_engines.back()->className() == u("ZRSearchEngineTEL")
                    || m_engines.back()->className() == u("ZRSearchEngineHighwire")
                    || m_engines.back()->className() == u("ZRSearchEngineJSTOR")
                    ? 75
                    : 50);
        }
        EXPECT_EQ(titles, QStringList({u("First"), u("Second")}));
        const QUrlQuery query = lastQuery();
        EXPECT_EQ(query.queryItemValue(u("version")), u("1.1"));
        EXPECT_EQ(query.queryItemValue(u("operation")), u("searchRetrieve"));
        EXPECT_EQ(query.queryItemValue(u("startRecord")), u("1"));
        EXPECT_EQ(query.queryItemValue(u("maximumRecords")), u("20"));
        EXPECT_EQ(query.queryItemValue(u("recordSchema"), QUrl::FullyDecoded), QString::fromLatin1(c.schema));
        EXPECT_EQ(requests().last().path(), QByteArray("/Default"));
    }
}

// Servers may choose a different prefix for the same namespace. The cases separate a prefix that
// the answer leaves undeclared, a foreign namespace under another prefix, and a foreign namespace
// under the very prefix the engine looks for.
TEST_F(SRUEngines, AnEnvelopeUnderAnotherPrefixIsFoundByItsNamespace)
{
    const struct {
        Member member;
        const char* prefix;
        bool otherNamespace;
        // The total expected, where -1 means that no count element was found.
        qint64 total;
        qsizetype records;
    } cases[] = {
        // The XPaths' prefix is undeclared: it stands for the SRU namespace.
        {Member::Highwire, "zs", false, 42, 2},
        {Member::Highwire, "SRW", false, 42, 2},
        {Member::TEL, "srw", false, 42, 2},
        {Member::Gutenberg, "srw", false, 42, 2},
        // Elements of another namespace are no SRU envelope.
        {Member::Highwire, "zs", true, -1, 0},
        // A prefix the answer declares means what the answer binds it to.
        {Member::Highwire, "srw", true, 42, 2},
    };
    for (const auto& c : cases) {
        // Several cases share a member or a prefix, so the trace prints all three inputs to tell
        // them apart.
        SCOPED_TRACE(testing::Message() << int(c.member) << " " << c.prefix << " " << c.otherNamespace);
        const bool plain = c.member == Member::TEL;
        const auto record = [plain](const QString& title) {
            return plain ? u("<title>%1</title>").arg(title) : sruTitled(title);
        };
        QByteArray body = sruAnswer(QString::fromLatin1(c.prefix), u("42"), {record(u("First")), record(u("Second"))});
        // Only the namespace address changes; prefixes and structure stay as they were. With "zs"
        // Highwire then finds nothing and gives -1 and no records. With "srw" the answer itself
        // declares the prefix, so the same lookup matches and gives 42 and two records.
        if (c.otherNamespace)
            body.replace("http://www.loc.gov/zing/srw/", "urn:example:other");
        const auto op = run(c.member, u("water"), body);
        // An answer without a recognisable envelope is not an error: the -1 case has to pass this
        // line as well.
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        EXPECT_EQ(op->totalResultCount(), c.total);
        EXPECT_EQ(op->results().size(), c.records);
    }
}

TEST_F(SRUEngines, TheSecondBatchAsksForStartRecordTwentyOne)
{
    // Batches count from 0 and hold 20 records, so batch 1 starts at 1 * 20 + 1 = 21. The answer
    // states 100 results but delivers no records, which must not count as a failure.
    const auto op = run(Member::LibraryOfCongress, u("water"), sruAnswer(u("zs"), u("100"), {}), 1);
    ASSERT_TRUE(op->error().isNull());
    EXPECT_EQ(lastQuery().queryItemValue(u("startRecord")), u("21"));
    EXPECT_EQ(lastQuery().queryItemValue(u("maximumRecords")), u("20"));
}

TEST_F(SRUEngines, DiagnosticsGiveWarningsAndNoPublications)
{
    // A diagnostic that stands in the place of a record. It is written out by hand because
    // sruAnswer() wraps its records as Dublin Core. Its namespace is declared as the default on
    // the diagnostic element, unlike the prefixed one used below.
    const QString diagnosticRecord = u(
        "<zs:record><zs:recordSchema>info:srw/schema/1/diagnostics-v1.1</zs:recordSchema>"
        "<zs:recordPacking>xml</zs:recordPacking><zs:recordData>"
        "<diagnostic xmlns=\"http://www.loc.gov/zing/srw/diagnostic/\"><uri>info:srw/diagnostic/1/66</uri>"
        "<details>dc</details><message>Unknown schema for retrieval</message></diagnostic>"
        "</zs:recordData></zs:record>");
    // The second diagnostic applies to the whole request and follows the record list. It has no
    // details, so its warning is the bare message, while the one in the record gives "Unknown
    // schema for retrieval (dc)".
    QByteArray body = sruAnswer(u("zs"), u("3"), {sruTitled(u("Kept"))},
        u("<zs:diagnostics><diag:diagnostic xmlns:diag=\"http://www.loc.gov/zing/srw/diagnostic/\">"
          "<diag:uri>info:srw/diagnostic/1/10</diag:uri><diag:message>Query syntax error</diag:message>"
          "</diag:diagnostic></zs:diagnostics>"));
    // Puts the diagnostic record behind the ordinary one, so the test also shows that a diagnostic
    // does not cost the page its good record.
    body.replace("</zs:records>", diagnosticRecord.toUtf8() + "</zs:records>");
    const auto op = run(Member::Gutenberg, u("water"), body);
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // One publication from two record elements: the diagnostic must not turn into an untitled
    // result.
    ASSERT_EQ(op->results().size(), 1);
    EXPECT_EQ(op->results().first()->title(), u("Kept"));
    const QStringList warnings = sruWarnings(*op);
    EXPECT_TRUE(warnings.contains(u("Query syntax error"))) << warnings.join(u(" | ")).toStdString();
    EXPECT_TRUE(warnings.contains(u("Unknown schema for retrieval (dc)"))) << warnings.join(u(" | ")).toStdString();
}

TEST_F(SRUEngines, FailuresEndWithTheirErrorCodes)
{
    // A server that fails, an answer that is no XML, and one past the size
    // limit: -503. The base engine has no endpoint: 1002.
    const auto failing = [this](RecordedAnswer answer) {
        // Sets the answer by hand because run() wraps its body in a successful XML reply, whereas
        // these cases need their own status and content type.
        m_answer = [answer](const RecordedRequest&) { return answer; };
        auto op = operation(Member::Gutenberg, u("water"));
        op->performOperation();
        return op->error();
    };
    EXPECT_EQ(failing(RecordedAnswer::text(500, "text/plain", "down")).code(), -503);
    // Status 200 alone is not success: an empty body is no XML document and ends in the same error
    // as a failing server.
    EXPECT_EQ(failing(RecordedAnswer::text(200, "text/plain", QByteArray())).code(), -503);
    const ZRError large = failing(RecordedAnswer::text(
        200, "text/xml", QByteArray(ZRSearchEngineOperationSRU::maximumAnswerSize + 1024, ' ')));
    EXPECT_EQ(large.code(), -503);
    EXPECT_EQ(large.localizedFailureReason(), u("Service down"));
    EXPECT_EQ(large.localizedRecoverySuggestion(), u("Please try again later."));
    // The base engine has to fail before it reaches the network, which shows as an unchanged
    // request count.
    const size_t before = requests().size();
    auto base = operation(Member::Base, u("water"));
    base->performOperation();
    EXPECT_EQ(base->error().code(), 1002);
    EXPECT_EQ(base->error().localizedDescription(), u("Could not create URL from query."));
    EXPECT_EQ(requests().size(), before);
}

TEST_F(SRUEngines, StatedTotalsAreReadIntoTheirRange)
{
    const struct {
        // Raw text for the count element, including forms that are not plain numbers.
        const char* text;
        // The total expected. Negative and unreadable text both give 0, surrounding spaces are
        // ignored, and a huge value is held at 2 to the power of 31, or 2147483648, instead of
        // overflowing.
        qint64 total;
    } cases[] = {{"42", 42}, {"-5", 0}, {"1e99", qint64(1) << 31}, {"many", 0}, {" 7 ", 7}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto op = run(Member::Gutenberg, u("water"), sruAnswer(u("zs"), QString::fromLatin1(c.text), {}));
        EXPECT_TRUE(op->error().isNull());
        EXPECT_EQ(op->totalResultCount(), c.total);
    }
    // Without a count the records are read all the same.
    QByteArray body = sruAnswer(u("zs"), u("1"), {sruTitled(u("Counted nowhere"))});
    // Removes the element altogether. That differs from the empty element above: an empty count is
    // read as 0, a missing one leaves the total at -1, and the record is delivered in both
    // respects as usual.
    body.replace("<zs:numberOfRecords>1</zs:numberOfRecords>", "");
    const auto op = run(Member::Gutenberg, u("water"), body);
    EXPECT_EQ(op->totalResultCount(), -1);
    EXPECT_EQ(op->results().size(), 1);
}

TEST_F(SRUEngines, HostileAnswersAreBoundedOrRefused)
{
    // 100,000 records: one page of them is read.
    QStringList many;
    // The server sends far more than the 20 records asked for. The reader has to stop after one
    // page, whatever the answer contains.
    for (int index = 0; index < 100000; ++index)
        many.append(u("<dc:title>r</dc:title>"));
    auto op = run(Member::Gutenberg, u("water"), sruAnswer(u("zs"), u("100000"), many));
    EXPECT_TRUE(op->error().isNull());
    EXPECT_EQ(op->results().size(), 20);

    // More attributes on one element than the reader takes: refused.
    QString attributes;
    // One attribute above the limit. The names are numbered because a repeated attribute name
    // would make the XML ill-formed, and the answer would then be refused for a different reason.
    for (int index = 0; index < ZRXMLDocument::maximumAttributesPerElement + 1; ++index)
        attributes += u(" a%1=\"x\"").arg(index);
    op = run(Member::Gutenberg, u("water"),
        sruAnswer(u("zs"), u("1"), {u("<dc:title%1>t</dc:title>").arg(attributes)}));
    EXPECT_EQ(op->error().code(), -503);
    EXPECT_TRUE(op->results().isEmpty());

    // A record nested 10,000 deep: no crash, and at most the one record.
    QString deep;
    // Opens 10,000 elements around a single "x" and closes them again below, so the document is
    // well-formed and depth is its one unusual property.
    for (int index = 0; index < 10000; ++index)
        deep += u("<dc:n>");
    deep += u("x");
    for (int index = 0; index < 10000; ++index)
        deep += u("</dc:n>");
    op = run(Member::Gutenberg, u("water"), sruAnswer(u("zs"), u("1"), {sruTitled(u("Deep"), deep)}));
    // Accepts either outcome, a refused answer or the one record. The point of this case is that
    // handling the nesting ends normally.
    EXPECT_LE(op->results().size(), 1);
}

// --- Record addresses and identifiers

TEST_F(SRUEngines, RecordAddressesBecomePublisherAddressesAndIdentifiers)
{
    const QString address = u("http://catalogue.example.org/item/77");
    // Sends one record through a new OAIster search and returns its publication, or null if there
    // was none. Callers assert the pointer before using it, so a missing result fails the test
    // without being dereferenced.
    const auto publicationFor = [&](const QString& record) {
        const auto op = run(Member::OAIster, u("water"), sruAnswer(u("zs"), u("1"), {record}));
        EXPECT_EQ(op->results().size(), 1);
        return op->results().isEmpty() ? nullptr : op->results().first();
    };
    // The "URL: " label in front of the address is dropped. The address becomes the publisher
    // address, and the first eight hex digits of its MD5 become the repository identifier.
    const auto fromIdentifier = publicationFor(sruTitled(u("A"), u("<dc:identifier>URL: %1</dc:identifier>").arg(address)));
    ASSERT_TRUE(fromIdentifier);
    EXPECT_EQ(fromIdentifier->tempURLDict().value(ZRExternalURLSourcePublisher).toString(), address);
    EXPECT_EQ(fromIdentifier->tempRepositoryDict().value(ZRRepositoryIDSourceOAISTER).toString(),
        zr::md5DigestString(address).left(8));
    EXPECT_FALSE(fromIdentifier->tempPropertyDict().contains(u("identifier")));
    // The same address must give the same identifier in a separate search. That holds because it
    // is derived from the address alone and not from the run.
    const auto again = publicationFor(sruTitled(u("A"), u("<dc:identifier>URL: %1</dc:identifier>").arg(address)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->tempRepositoryDict().value(ZRRepositoryIDSourceOAISTER),
        fromIdentifier->tempRepositoryDict().value(ZRRepositoryIDSourceOAISTER));

    // A description that is nothing but an address is taken as the publisher address, and the
    // summary stays empty.
    const auto fromSummary = publicationFor(sruTitled(u("B"), u("<dc:description>%1</dc:description>").arg(address)));
    ASSERT_TRUE(fromSummary);
    EXPECT_TRUE(fromSummary->summary().isEmpty());
    EXPECT_EQ(fromSummary->tempURLDict().value(ZRExternalURLSourcePublisher).toString(), address);

    // An address of this machine is no publisher address.
    const auto local = publicationFor(sruTitled(u("C"), u("<dc:identifier>http://127.0.0.1:9/x</dc:identifier>")));
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->tempURLDict().contains(ZRExternalURLSourcePublisher));

    // An identifier that is not an address is kept unchanged as the repository identifier.
    const auto plain = publicationFor(sruTitled(u("D"), u("<dc:identifier>local-42</dc:identifier>")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tempRepositoryDict().value(ZRRepositoryIDSourceOAISTER).toString(), u("local-42"));

    // With neither identifier nor address there is nothing to derive a stable value from. Each
    // reading makes up its own eight characters, so two equal records get different identifiers.
    const auto first = publicationFor(sruTitled(u("E")));
    const auto second = publicationFor(sruTitled(u("E")));
    ASSERT_TRUE(first && second);
    const QString one = first->tempRepositoryDict().value(ZRRepositoryIDSourceOAISTER).toString();
    EXPECT_EQ(one.size(), 8);
    EXPECT_NE(one, second->tempRepositoryDict().value(ZRRepositoryIDSourceOAISTER).toString());
}

// --- WorldCat's key and JSTOR's proxy

TEST_F(SRUEngines, WorldcatSendsNothingWithoutItsKeyAndNeverLogsTheKey)
{
    // Capturing starts before the first operation exists, so messages written while it is created
    // are included.
    zr::test::LogCapture log;
    // SetUp installed an empty secret store and no key is in the environment, so the search ends
    // with 1002 before any request. The log names the missing setting once.
    auto op = run(Member::Worldcat, u("water"), sruAnswer(u("zs"), u("0"), {}));
    EXPECT_EQ(op->error().code(), 1002);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(log.count(u("worldcat_wskey")), 1);

    // A failing server has the address logged, with the key masked.
    qputenv("TOMELY_WORLDCAT_WSKEY", "SecretKey123");
    // run() would answer with status 200; this part needs a failure, because that is what makes
    // the engine log its address.
    m_answer = [](const RecordedRequest&) { return RecordedAnswer::text(500, "text/plain", "down"); };
    op = operation(Member::Worldcat, u("water"));
    op->performOperation();
    EXPECT_EQ(op->error().code(), -503);
    EXPECT_EQ(log.count(u("SecretKey123")), 0) << log.lines().filter(u("SecretKey123")).join(u("\n")).toStdString();
    EXPECT_GE(log.count(u("wskey=***")), 1);
    // Forgets the failed request, which did reach the server, so the count of 1 below refers to
    // the next search alone.
    m_requests.clear();

    qputenv("TOMELY_WORLDCAT_WSKEY", "SecretKey123");
    op = run(Member::Worldcat, u("water"), sruAnswer(u("zs"), u("0"), {}));
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(lastQuery().queryItemValue(u("wskey")), u("SecretKey123"));
    // The real search address carries the key, as the request above shows; loggableAddress() is
    // what masks it for output.
    EXPECT_EQ(ZRSearchEngineOperationSRU::loggableAddress(op->searchURL()).count(u("SecretKey123")), 0);
    EXPECT_TRUE(ZRSearchEngineOperationSRU::loggableAddress(op->searchURL()).contains(u("wskey=***")));
}

TEST_F(SRUEngines, WorldcatTakesItsKeyFromTheSecretStoreAndTheEnvironmentWins)
{
    // A key in the user defaults is no key: secrets stay out of shared files.
    ZRUserDefaults::standardUserDefaults()->setObject(u("KeyFromDefaults"), u("zr_") + zr::sru::worldcatKeyKey);
    // Replaces the store from SetUp with one the test holds itself, so it can add and remove the
    // key between searches.
    const auto store = std::make_shared<ZRMemorySecretStore>();
    ZRSecretStore::setDefaultStore(store);
    zr::test::LogCapture log;
    const QByteArray empty = sruAnswer(u("zs"), u("0"), {});
    auto op = run(Member::Worldcat, u("water"), empty);
    EXPECT_EQ(op->error().code(), 1002);
    EXPECT_TRUE(requests().isEmpty());

    // The key is added between two searches and the next one already uses it, so the earlier miss
    // is not remembered.
    ASSERT_TRUE(store->setSecret(zr::sru::worldcatKeySecretService, zr::sru::worldcatKeyKey, "StoredKey456", u("test")));
    op = run(Member::Worldcat, u("water"), empty);
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(lastQuery().queryItemValue(u("wskey")), u("StoredKey456"));

    // The stored key is still present here, which is what shows that the environment takes
    // precedence. The variable is cleared again afterwards, as it would otherwise hide the removal
    // from the store tested next.
    qputenv("TOMELY_WORLDCAT_WSKEY", "EnvironmentKey789");
    op = run(Member::Worldcat, u("water"), empty);
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(lastQuery().queryItemValue(u("wskey")), u("EnvironmentKey789"));
    qunsetenv("TOMELY_WORLDCAT_WSKEY");

    // Taken out of the store, the key is gone: nothing more is sent.
    ASSERT_TRUE(store->removeSecret(zr::sru::worldcatKeySecretService, zr::sru::worldcatKeyKey));
    op = run(Member::Worldcat, u("water"), empty);
    EXPECT_EQ(op->error().code(), 1002);
    // Two requests in total, one with the stored key and one with the environment's. The first and
    // last searches sent none.
    EXPECT_EQ(requests().size(), 2);
    for (const char* key : {"StoredKey456", "EnvironmentKey789", "KeyFromDefaults"})
        EXPECT_EQ(log.count(QString::fromLatin1(key)), 0) << key;
    ZRSecretStore::setDefaultStore(nullptr);
    ZRUserDefaults::standardUserDefaults()->removeObjectForKey(u("zr_") + zr::sru::worldcatKeyKey);
}

// Under scripts/with-secret-service: the key kept in the desktop's secret
// service, where its own client (secret-tool) finds it, reaches the request.
TEST_F(SRUEngines, WorldcatFindsItsKeyInTheDesktopsSecretService)
{
    // Needs both the variable set by the wrapper script and the secret-tool program. Without
    // either the test is skipped, not failed, since many machines have no unlocked secret service.
    const QString tool = QStandardPaths::findExecutable(u("secret-tool"));
    if (!std::getenv("TOMELY_TEST_SECRET_SERVICE") || tool.isEmpty())
        GTEST_SKIP() << "no unlocked secret service";
    ZRSecretStore::setDefaultStore(std::make_shared<ZRSecretServiceStore>());
    const auto store = ZRSecretStore::defaultStore();
    ASSERT_TRUE(store->setSecret(
        zr::sru::worldcatKeySecretService, zr::sru::worldcatKeyKey, "ServiceKey321", u("WorldCat web-service key")));
    // Reads the key back through another program, which shows that it is filed under the service
    // and account attributes other clients search by. The arguments go as a list, so no shell
    // interprets them, and trimming drops a trailing line break.
    QProcess lookup;
    lookup.start(tool, {u("lookup"), u("service"), zr::sru::worldcatKeySecretService, u("account"), zr::sru::worldcatKeyKey});
    ASSERT_TRUE(lookup.waitForFinished(30000));
    EXPECT_EQ(lookup.readAllStandardOutput().trimmed(), QByteArray("ServiceKey321"));

    zr::test::LogCapture log;
    auto op = run(Member::Worldcat, u("water"), sruAnswer(u("zs"), u("0"), {}));
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(lastQuery().queryItemValue(u("wskey")), u("ServiceKey321"));
    EXPECT_EQ(log.count(u("ServiceKey321")), 0);

    // The desktop's service outlives the test, so the entry must be taken out again. The search
    // that follows also shows that the key was really read from there.
    ASSERT_TRUE(store->removeSecret(zr::sru::worldcatKeySecretService, zr::sru::worldcatKeyKey));
    op = run(Member::Worldcat, u("water"), sruAnswer(u("zs"), u("0"), {}));
    EXPECT_EQ(op->error().code(), 1002);
    EXPECT_EQ(requests().size(), 1);
    ZRSecretStore::setDefaultStore(nullptr);
}

TEST_F(SRUEngines, JSTORReachesTheCatalogueThroughTheProxyHostName)
{
    // An address of the form a proxy has to rewrite, with a path and a query whose survival can be
    // checked.
    const QString endpoint = u("https://sru.jstor.example/search/SRU/jstor?version=1.1&recordPacking=xml");
    const struct {
        const char* proxy;
        // The rewritten address, or null when the template is refused and the endpoint must come
        // back unchanged.
        const char* expected;
    } cases[] = {
        {"https://login.proxy.example.edu/login?url=%@",
            "http://sru.jstor.example.login.proxy.example.edu/search/SRU/jstor?version=1.1&recordPacking=xml"},
        // The template is text, never a format: "%n" and "%s" stay inert.
        {"https://proxy.example.edu/%n%s?url=%@",
            "http://sru.jstor.example.proxy.example.edu/search/SRU/jstor?version=1.1&recordPacking=xml"},
        {"not an address %@", nullptr},
        {"https://proxy.example.edu/login", nullptr},
        {"https://proxy.example.edu/%@/%@", nullptr},
    };
    // The proxy's host is appended to the catalogue's: "sru.jstor.example" and
    // "login.proxy.example.edu" give "sru.jstor.example.login.proxy.example.edu". Path and query
    // stay the catalogue's own, the proxy's path is dropped, and the scheme becomes http. A
    // template has to be an address with exactly one "%@"; the last three cases break that rule
    // and change nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        EXPECT_EQ(ZRSearchEngineOperationJSTOR::proxiedEndpoint(endpoint, QString::fromUtf8(c.proxy)),
            c.expected ? QString::fromUtf8(c.expected) : endpoint);
    }

    // Through the engine: only with "use_proxy" on and a template stored.
    qputenv("TOMELY_SRU_JSTOR_ENDPOINT", endpoint.toUtf8());
    auto op = operation(Member::JSTOR, u("water"));
    EXPECT_EQ(op->baseURL(), endpoint);
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
        u("https://login.proxy.example.edu/login?url=%@"), u("ezproxy_url")));
    // A stored template alone has no effect: the preference must be switched on as well.
    EXPECT_EQ(op->baseURL(), endpoint);
    // The same operation gives a different address once the preference is set, so baseURL() works
    // it out on each call and does not keep the earlier value.
    op->searchOperationDelegate()->setPreference(u("YES"), u("use_proxy"));
    EXPECT_EQ(QUrl(op->baseURL()).host(), u("sru.jstor.example.login.proxy.example.edu"));
}

// --- The controller

TEST_F(SRUEngines, TheControllerCreatesSixOfTheMembers)
{
    // Builds the controller from the engines that ship as built in, instead of the recording one
    // the fixture uses.
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    for (const QString& identifier : {ZRRepositoryIDSourceGBERG, ZRRepositoryIDSourceHIGHWIRE, ZRRepositoryIDSourceJSTOR,
             ZRRepositoryIDSourceLOC, ZRRepositoryIDSourceOAISTER, ZRRepositoryIDSourceOCA}) {
        SCOPED_TRACE(identifier.toStdString());
        EXPECT_TRUE(controller->searchEngineWithIdentifier(identifier));
    }
    // The operations of these two can be created directly, as other tests here do, but the
    // controller does not offer them.
    EXPECT_FALSE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceTEL));
    EXPECT_FALSE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceWCAT));
}

// --- Record readers

TEST_F(SRUEngines, TheLibraryOfCongressReaderMapsItsRecordElementByElement)
{
    // The element names have no prefix, because this reader matches plain names. The values carry
    // typical cataloguing punctuation: the title loses its " /", "c1998." gives the year 1998, and
    // "[Penguin,]" becomes "Penguin".
    const QString record = u(
        "<title>The water book /</title><creator>Smith, John</creator><creator>Doe, Jane.</creator>"
        "<date>c1998.</date><type>text</type><description>One.</description><description>Two.</description>"
        "<publisher>[Penguin,]</publisher><subject>Water</subject>"
        "<identifier>http://www.loc.gov/catdir/toc/ecip0419/2004013522.html</identifier>"
        "<identifier>http://www.loc.gov/catdir/desc/2009999999-d.html</identifier>"
        "<identifier>URN:ISBN:0306406152</identifier>");
    const auto op = run(Member::LibraryOfCongress, u("water"), sruAnswer(u("zs"), u("1"), {record}));
    ASSERT_EQ(op->results().size(), 1);
    const auto p = op->results().first();
    EXPECT_EQ(p->title(), u("The water book"));
    EXPECT_EQ(zr::test::search::lastNamesOfPeople(*p), QStringList({u("Smith"), u("Doe")}));
    ASSERT_TRUE(p->composedPublicationDate());
    EXPECT_EQ(p->composedPublicationDate()->year(), 1998);
    // Repeated descriptions are joined with a space; a later one does not replace an earlier one.
    EXPECT_EQ(p->summary(), u("One. Two."));
    EXPECT_EQ(p->publisher(), u("Penguin"));
    EXPECT_EQ(p->kind(), u("text"));
    // The ISBN made the untyped record a book.
    EXPECT_EQ(p->type(), 0);
    EXPECT_EQ(p->tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), u("0306406152"));
    // The first control number wins, with its permanent link.
    EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceLOC).toString(), u("2004013522"));
    EXPECT_EQ(p->tempURLDict().value(ZRRepositoryIDSourceLOC).toString(), u("http://lccn.loc.gov/2004013522"));
    // Keywords are stored as maps with a "name" entry, hence the toMap() below. The count is
    // asserted first because first() needs an entry.
    ASSERT_EQ(p->tempKeywordArray().size(), 1);
    EXPECT_EQ(p->tempKeywordArray().first().toMap().value(u("name")).toString(), u("Water"));
}

TEST_F(SRUEngines, TheEuropeanLibraryReaderKnowsItsOwnElements)
{
    // This catalogue has separate elements for volume, issue and page range, so nothing has to be
    // picked out of a combined text as with JSTOR.
    const QString record = u("<title>Waves</title><author>Curie, Marie</author><year>1903</year>"
                             "<volume>7</volume><issue>2</issue><pages-range>10-20</pages-range><type>article</type>"
                             "<editor>Roe, Richard</editor>");
    const auto op = run(Member::TEL, u("water"), sruAnswer(u("SRW"), u("1"), {record}));
    ASSERT_EQ(op->results().size(), 1);
    const auto p = op->results().first();
    EXPECT_EQ(p->title(), u("Waves"));
    // Curie alone is expected although the record names an editor too: this reader does not turn
    // that element into a person.
    EXPECT_EQ(zr::test::search::lastNamesOfPeople(*p), QStringList({u("Curie")}));
    ASSERT_TRUE(p->composedPublicationDate());
    EXPECT_EQ(p->composedPublicationDate()->year(), 1903);
    EXPECT_EQ(p->volume(), u("7"));
    EXPECT_EQ(p->number(), u("2"));
    EXPECT_EQ(p->pages(), u("10-20"));
    EXPECT_EQ(p->type(), 400);
    // The record has no identifier, so an eight-character one is made up for it.
    EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceTEL).toString().size(), 8);
}

// Type texts often contain several known words, so the order of the tests decides. The same texts
// go to two readers, whose answers differ for "article" alone.
TEST_F(SRUEngines, TypeWordsBecomeSubtypesInTheirOrder)
{
    const auto tel = operation(Member::TEL, u("x"));
    const auto loc = operation(Member::LibraryOfCongress, u("x"));
    const struct {
        // Pairs worth keeping together show the order. "Music sound recording" gives 331, yet
        // "Nonmusic sound recording" stays at 320 although it contains "music". "Manuscript
        // letters" gives 40 where "Letters" gives 30, and "Electronic resource" gives 999 where
        // "electronic" gives 323. The value 999 is also the type of a fresh publication.
        const char* text;
        qint64 european;
        qint64 congress;
    } cases[] = {
        {"Sound Recording", 320, 320},
        {"Music sound recording", 331, 331},
        {"Nonmusic sound recording", 320, 320},
        {"Cartographic material", 301, 301},
        {"Atlas of the world", 301, 301},
        {"Letters", 30, 30},
        {"Manuscript letters", 40, 40},
        {"Electronic resource", 999, 999},
        {"electronic", 323, 323},
        {"article", 400, 999},
        {"Book", 0, 0},
        {"Slide/Transparency", 314, 314},
        {"Architectural drawing", 719, 719},
        {"drawing", 318, 318},
        {"Software, video", 341, 341},
        {"Periodical", 400, 400},
        {"Newspaper", 402, 402},
        {"Photograph", 325, 325},
        {"Computer file", 340, 340},
        {"Notated music", 324, 324},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tel->subtypeForTypeString(QString::fromUtf8(c.text)), c.european);
        EXPECT_EQ(loc->subtypeForTypeString(QString::fromUtf8(c.text)), c.congress);
    }
}

TEST_F(SRUEngines, SingleElementsFollowTheirRules)
{
    // This operation is never performed; it serves to pass single elements to the reader without a
    // server answer.
    const auto loc = operation(Member::LibraryOfCongress, u("x"));
    // Gives each check a new publication with an empty property dictionary, so that a value found
    // or missing there comes from the element just parsed.
    const auto fresh = [] {
        auto p = ZRPublication::temporaryPublication();
        p->setTempPropertyDict({});
        return p;
    };
    // Dates: trimmed, cut to their first digit, then read.
    const struct {
        const char* text;
        qint64 year; // 0 for no date
    } dates[] = {{"c1998.", 1998}, {"[1871?]", 1871}, {"2001-05-06", 2001}, {"[n.d.]", 0}};
    // "[1871?]" loses what surrounds the digits and gives 1871. "[n.d.]" has no digit to start
    // from, so no date is set and the comparison uses 0.
    for (const auto& c : dates) {
        SCOPED_TRACE(c.text);
        auto p = fresh();
        loc->parseSRUNode(u("date"), QString::fromUtf8(c.text), p);
        const auto date = p->composedPublicationDate();
        EXPECT_EQ(date ? date->year() : 0, c.year);
    }
    // An identifier that is only the ISBN prefix changes nothing.
    auto p = fresh();
    // With nothing after the prefix there is no number to store, and the type must stay 999
    // instead of becoming a book's 0.
    loc->parseSRUNode(u("identifier"), u("URN:ISBN:"), p);
    EXPECT_EQ(p->type(), 999);
    EXPECT_FALSE(p->tempPropertyDict().contains(ZRExternalIDSourceISBN));
    p = fresh();
    loc->parseSRUNode(u("identifier"), u("URN:ISBN:0306406152"), p);
    EXPECT_EQ(p->type(), 0);
    EXPECT_EQ(p->subtype(), 0);
    EXPECT_EQ(p->tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), u("0306406152"));
    // Editors are the Library of Congress's; names with a prefix are nobody's.
    p = fresh();
    loc->parseSRUNode(u("editor"), u("Roe, Richard"), p);
    loc->parseSRUNode(u("dc:title"), u("Prefixed"), p);
    // One entry although two elements were parsed: the editor was added and marked with
    // "citation_editor", while "dc:title" was passed over and left the title empty.
    ASSERT_EQ(p->tempAuthorArray().size(), 1);
    EXPECT_TRUE(p->tempAuthorArray().first().toMap().contains(u("citation_editor")));
    EXPECT_TRUE(p->title().isEmpty());
}

// JSTOR packs journal, volume, issue and date into one relation text. The first case has all the
// parts; the second has none but the journal name and shows what stays empty.
TEST_F(SRUEngines, JSTORRecordsGetTheirStableNumberIssueAndPages)
{
    const struct {
        const char* more;
        const char* stable; // the JSTOR identifier expected, or null
        const char* start;
        const char* end;
        const char* kind;
    } cases[] = {
        {"<dc:relation>Nature, Vol. 5, No. 3, Jan. 1990</dc:relation><dc:coverage>pp. 12-34</dc:coverage>"
         "<dc:type>BRV</dc:type><dc:identifier>http://www.jstor.org/stable/123456</dc:identifier>",
            "123456", "12", "34", "Review"},
        {"<dc:relation>Nature</dc:relation><dc:coverage>p. 12</dc:coverage><dc:type>FLA</dc:type>"
         "<dc:identifier>http://elsewhere.example.org/a/9</dc:identifier>",
            nullptr, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.more);
        // Uses the envelope without a prefix, the style this member is given in the prefix test as
        // well.
        const auto op = run(Member::JSTOR, u("water"), sruAnswer(u(""), u("1"), {sruTitled(u("J"), QString::fromUtf8(c.more))}));
        ASSERT_EQ(op->results().size(), 1);
        const auto p = op->results().first();
        // The journal name ends at the first comma: "Nature, Vol. 5, No. 3, Jan. 1990" gives
        // "Nature", volume 5 and number 3, and the remaining "Jan. 1990" goes into the summary.
        EXPECT_EQ(p->tempBundleDict().value(u("title")).toString(), u("Nature"));
        // "pp. 12-34" gives 12 and 34. The single page "p. 12" is not read as a range and leaves
        // both ends empty.
        EXPECT_EQ(p->startpage(), QString::fromUtf8(c.start));
        EXPECT_EQ(p->endpage(), QString::fromUtf8(c.end));
        EXPECT_EQ(p->kind(), QString::fromUtf8(c.kind));
        // A stable address yields its number as the identifier and is not kept as a publisher
        // address. Any other address is kept, and the identifier is then the first eight hex
        // digits of its MD5.
        if (c.stable) {
            EXPECT_EQ(p->volume(), u("5"));
            EXPECT_EQ(p->number(), u("3"));
            EXPECT_EQ(p->summary(), u("Jan. 1990"));
            EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceJSTOR).toString(), QString::fromUtf8(c.stable));
            EXPECT_FALSE(p->tempURLDict().contains(ZRExternalURLSourcePublisher));
        } else {
            const QString address = p->tempURLDict().value(ZRExternalURLSourcePublisher).toString();
            EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceJSTOR).toString(), zr::md5DigestString(address).left(8));
        }
    }
}

// Both catalogues hold books, so type 0 is set even for a record that says nothing about its type
// or ISBN.
TEST_F(SRUEngines, GutenbergAndOpenContentRecordsAreBooksNamedByTheirAddress)
{
    for (const Member member : {Member::Gutenberg, Member::OCA}) {
        auto op = run(member, u("water"),
            sruAnswer(u("zs"), u("1"), {sruTitled(u("G"), u("<dc:identifier>http://books.example.org/etext/1342</dc:identifier>"))}));
        ASSERT_EQ(op->results().size(), 1);
        auto p = op->results().first();
        const QString source = member == Member::Gutenberg ? ZRRepositoryIDSourceGBERG : ZRRepositoryIDSourceOCA;
        EXPECT_EQ(p->type(), 0);
        // The identifier is the last part of the address's path, "1342" for ".../etext/1342", not
        // a digest as with OAIster.
        EXPECT_EQ(p->tempRepositoryDict().value(source).toString(), u("1342"));
        op = run(member, u("water"), sruAnswer(u("zs"), u("1"), {sruTitled(u("G"))}));
        ASSERT_EQ(op->results().size(), 1);
        p = op->results().first();
        EXPECT_EQ(p->type(), 0);
        // Without an address these two engines make up an identifier of 36 characters, longer than
        // the eight used by OAIster and TEL.
        EXPECT_EQ(p->tempRepositoryDict().value(source).toString().size(), 36);
    }
}

} // namespace
