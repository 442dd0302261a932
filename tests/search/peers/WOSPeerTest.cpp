// The citation-index engine against real peers: a SOAP 1.1 service written
// here with spyne (Debian's python3-spyne), served by Python's wsgiref on
// 127.0.0.1, started by the test and ended by its pid; xmllint on every
// envelope the engine sends; lxml on the answer fixtures; and a saved search
// through the engine controller that ends as stored publications.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/search/peers/SavedSearchPeerSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/operations/ZRManualReachability.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

using namespace zr::test::plugins;
using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::titlesOf;

namespace {

// An absolute path, so QFile::exists can test for the interpreter without consulting PATH. The
// module probes, the service and the lxml reader script all run with this one interpreter, so a
// module the probe finds is also there for the script that needs it.
const QString wosPeerPython = QStringLiteral("/usr/bin/python3");

// The service: authenticate and closeSession in the authentication
// namespace, search in the search namespace, each request validated against
// the schema spyne derives from the models. Every call is noted as a JSON
// line in the file named by the first argument; a query holding one of the
// trigger words gets the service's fault of that kind.
const char* const wosSpyneService = R"PY(
import json, sys
from wsgiref.simple_server import make_server, WSGIRequestHandler
from spyne import Application, rpc, ServiceBase, Unicode, Integer, ComplexModel
from spyne.model.fault import Fault
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

AUTH = 'urn:tomely:wos:auth'
SEARCH = 'urn:tomely:wos:search'
LOG = open(sys.argv[1], 'a', buffering=1)
sessions = [0]

def note(**entry):
    LOG.write(json.dumps(entry) + '\n')

def cookie(ctx):
    return ctx.transport.req_env.get('HTTP_COOKIE', '')

class Authentication(ServiceBase):
    @rpc(_returns=Unicode, _out_variable_name='return')
    def authenticate(ctx):
        sessions[0] += 1
        identifier = 'Sp1neSess10n%d' % sessions[0]
        note(call='authenticate', session=identifier)
        ctx.transport.resp_headers['Set-Cookie'] = 'SID="%s"; Version=1; Path=/' % identifier
        return identifier

    @rpc(_returns=Unicode, _out_variable_name='return')
    def closeSession(ctx):
        note(call='closeSession', cookie=cookie(ctx))
        return ''

class Editions(ComplexModel):
    __namespace__ = SEARCH
    collection = Unicode
    edition = Unicode

class QueryParameters(ComplexModel):
    __namespace__ = SEARCH
    databaseId = Unicode
    userQuery = Unicode
    editions = Editions
    queryLanguage = Unicode

class SortField(ComplexModel):
    __namespace__ = SEARCH
    name = Unicode
    sort = Unicode

class RetrieveParameters(ComplexModel):
    __namespace__ = SEARCH
    firstRecord = Integer
    count = Integer
    sortField = SortField

class LabelValues(ComplexModel):
    __namespace__ = SEARCH
    label = Unicode
    value = Unicode(max_occurs='unbounded')

class LiteRecord(ComplexModel):
    __namespace__ = SEARCH
    _type_info = [
        ('uid', Unicode),
        ('title', LabelValues.customize(max_occurs='unbounded')),
        ('source', LabelValues.customize(max_occurs='unbounded')),
        ('authors', LabelValues.customize(max_occurs='unbounded')),
        ('keywords', LabelValues.customize(max_occurs='unbounded')),
        ('other', LabelValues.customize(max_occurs='unbounded')),
    ]

class SearchResults(ComplexModel):
    __namespace__ = SEARCH
    _type_info = [
        ('queryId', Unicode),
        ('recordsFound', Integer),
        ('recordsSearched', Integer),
        ('records', LiteRecord.customize(max_occurs='unbounded')),
    ]

def lv(label, *values):
    return LabelValues(label=label, value=list(values))

CATALOGUE = [
    LiteRecord(uid='WOS:000111222', title=[lv('Title', 'QUANTUM DOTS IN SOLAR CELLS')],
               source=[lv('Issue', '3'), lv('Pages', '210-219'), lv('Published.BiblioDate', 'JUN'),
                       lv('Published.BiblioYear', '2009'), lv('SourceTitle', 'APPLIED PHOTONICS LETTERS'),
                       lv('Volume', '44')],
               authors=[lv('Authors', 'Lindqvist, M', 'Adeyemi, T', 'Zhou, W')],
               keywords=[lv('Keywords', 'quantum dots')],
               other=[lv('Identifier.Doi', '10.5555/apl.2009.210'), lv('Identifier.Issn', '1234-5678')]),
    LiteRecord(uid='WOS:000333444', title=[lv('Title', 'Carrier dynamics of a < b & c films')],
               source=[lv('Published.BiblioYear', '2012'), lv('SourceTitle', 'Thin Matter')],
               authors=[lv('Authors', 'Moreau, A')],
               other=[lv('Identifier.article_no', 'ARTN 045301')]),
]

FAULTS = [
    ('unauthorizededition', 'Unauthorized Edition: the edition is not in your subscription'),
    ('notforproduct', 'User is not authorized for product WOS-LITE'),
    ('stalesession', 'Authentication of the session failed'),
    ('brokenservice', 'Internal server error'),
    ('busyservice', 'The service is busy'),
]

class Search(ServiceBase):
    @rpc(QueryParameters, RetrieveParameters, _returns=SearchResults, _out_variable_name='return')
    def search(ctx, queryParameters, retrieveParameters):
        query = queryParameters.userQuery
        note(call='search', userQuery=query, cookie=cookie(ctx), databaseId=queryParameters.databaseId,
             collection=queryParameters.editions.collection, edition=queryParameters.editions.edition,
             firstRecord=retrieveParameters.firstRecord, count=retrieveParameters.count,
             sortName=retrieveParameters.sortField.name, sortOrder=retrieveParameters.sortField.sort)
        for trigger, text in FAULTS:
            if query and trigger in query.lower():
                raise Fault(faultcode='Server', faultstring=text)
        if query and 'nothingatall' in query.lower():
            return SearchResults(queryId='1', recordsFound=0, recordsSearched=1000)
        return SearchResults(queryId='1', recordsFound=len(CATALOGUE), recordsSearched=1000, records=CATALOGUE)

authentication = WsgiApplication(Application([Authentication], AUTH, in_protocol=Soap11(validator='lxml'),
                                              out_protocol=Soap11()))
search = WsgiApplication(Application([Search], SEARCH, in_protocol=Soap11(validator='lxml'), out_protocol=Soap11()))

def dispatch(environ, start_response):
    path = environ.get('PATH_INFO', '')
    if path.endswith('/WOKMWSAuthenticate'):
        return authentication(environ, start_response)
    if path.endswith('/WokSearchLite'):
        return search(environ, start_response)
    start_response('404 Not Found', [('Content-Type', 'text/plain')])
    return [b'not here']

class QuietHandler(WSGIRequestHandler):
    def log_message(self, *arguments):
        pass

server = make_server('127.0.0.1', 0, dispatch, handler_class=QuietHandler)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

// Runs a one-line import in a fresh interpreter: exit code 0 means the module loads, and a failed
// import ends with a nonzero code. An interpreter that does not start, crashes or takes longer
// than 60 seconds also counts as not having the module, so the caller skips its test instead of
// failing it.
bool wosPythonHas(const char* module)
{
    QProcess probe;
    probe.start(wosPeerPython, {u("-c"), u("import ") + QString::fromLatin1(module)});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The spyne service for one test: started in SetUp, ended by its pid.
class SpyneService {
public:
    // Empty when the service runs; otherwise why it does not.
    QString start()
    {
        // The interpreter is checked before the module because the probe needs it to run. Each
        // early return hands back the reason, which the fixtures print as the skip message.
        if (!QFile::exists(wosPeerPython))
            return u("python3 is missing");
        if (!wosPythonHas("spyne"))
            return u("Debian's python3-spyne is missing");
        if (!m_folder.isValid())
            return u("no temporary folder");
        QFile script(m_folder.filePath(u("service.py")));
        if (!script.open(QIODevice::WriteOnly) || script.write(wosSpyneService) < 0)
            return u("the service could not be written");
        // Closing flushes the buffered text to disk; the interpreter started below could otherwise
        // read a script that is cut short.
        script.close();
        // Standard output has to carry nothing but the port line, so Python's warnings and
        // tracebacks go to a file in the temporary folder. That also means nobody has to drain an
        // error pipe while the service runs.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(m_folder.filePath(u("service.err")));
        // The log path becomes sys.argv[1] in the script, which opens it before it binds its
        // socket. Once a port has been read, the log file therefore exists.
        m_process.start(wosPeerPython, {script.fileName(), logPath()});
        if (!m_process.waitForStarted(30000))
            return u("the service did not start");
        // Waits for a whole line, since a partial read could cut the port number short.
        // waitForReadyRead returns false after 60 seconds without output or when the process ends,
        // so a service that dies on startup ends the loop.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(60000)) { }
        // The script binds port 0, so the system picks a free port and parallel runs do not
        // collide. The socket is already listening when the port is printed, so a request sent
        // straight away waits in the backlog. Empty or non-numeric output converts to 0 and is
        // reported as no port.
        m_port = m_process.readLine().trimmed().toInt();
        if (m_port <= 0)
            return u("the service gave no port");
        return QString();
    }
    // Ends the service together with the fixture that owns it. The process id is 0 when nothing
    // was started, as after a skipped start, and kill must not be called with that: it would
    // signal the test's own process group.
    ~SpyneService()
    {
        if (m_process.processId() > 0) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            // Waits for the process to go before the members are destroyed, so it no longer writes
            // its log when the folder is removed.
            m_process.waitForFinished(30000);
        }
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString logPath() const { return m_folder.filePath(u("calls.jsonl")); }
    // The calls noted so far, in order; only those of `call` when given.
    QList<QJsonObject> calls(const char* call = nullptr) const
    {
        // The script's log is line buffered and a call is noted before its answer is returned, so
        // once the engine has its answer the matching line can be read here. The file is read
        // again on every call, so a list taken earlier does not grow.
        QList<QJsonObject> found;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return found;
        // The text ends in a line feed, so the split yields an empty last piece. It parses to an
        // empty object and is dropped by the isEmpty test below.
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (!entry.isEmpty() && (!call || entry.value(u("call")).toString() == QLatin1String(call)))
                found.append(entry);
        }
        return found;
    }

private:
    // Declared before the process so that it is destroyed after it: the script, the log and the
    // error file live in this folder.
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};

// Runs search operations directly against the spyne service, without a saved search or the
// built-in engine controller. Each test gets its own service process, so session numbers start at
// 1 and the call log starts empty, while the operations within a test share one engine and with it
// one session.
class WOSAgainstSpyne : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // A skip in SetUp keeps the test body from running, but TearDown still runs. TearDown must
        // therefore cope with an engine that was never created.
        if (const QString missing = m_service.start(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        // Set before the engine is created, so that no request of this engine can go to any other
        // host.
        qputenv("TOMELY_WOS_SERVICE_HOST", m_service.address().toUtf8());
        // The engine is given only a weak pointer to its delegate, so the fixture has to hold the
        // controller for as long as the engine is used.
        m_controller = ZRPluginController::create<RecordingController>();
        m_engine = ZRPlugin::create<ZRSearchEngineWOS>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        // The variable belongs to the whole process; left set, it would point later tests at a
        // port whose service has ended.
        qunsetenv("TOMELY_WOS_SERVICE_HOST");
        m_engine.reset();
        LibraryFixture::TearDown();
    }
    // Performs one search in the calling thread; the tests read error and results as soon as it
    // returns. Every call makes a new operation on the same engine, which is what lets the tests
    // count sign-ins across several searches. Batches count from 0.
    std::shared_ptr<ZRSearchEngineOperationWOS> run(const QString& query, qint64 batch = 0)
    {
        auto op = std::make_shared<ZRSearchEngineOperationWOS>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setSessionEngine(m_engine);
        op->setBatchNum(batch);
        op->performOperation();
        return op;
    }

    SpyneService m_service;
    std::shared_ptr<RecordingController> m_controller;
    std::shared_ptr<ZRSearchEngineWOS> m_engine;
};

// The service checks each request against its schema before its method runs, so an envelope that
// breaks the schema comes back as a fault and leaves no search line in the log. A null error
// together with one more logged search shows that the envelope was accepted. The queries mix field
// prefixes with characters that matter to XML or to string formatting: angle brackets, ampersands,
// quotes, the CDATA end mark and percent signs.
TEST_F(WOSAgainstSpyne, TheServiceAcceptsEveryEnvelopeAndReceivesTheTranslatedQuery)
{
    // query, batch, edition setting, edition code
    const std::tuple<const char*, qint64, const char*, const char*> cases[] = {
        {"photovoltaic", 0, "0", "SCI"},
        {"ti:Water AND flow", 1, "1", "SSCI"},
        {"py:2001-2005 OR la:nl", 0, "2", "AHCI"},
        {"a < b & \"c\" ]]>", 0, "3", "IC"},
        {"doi:10.1000/a<b&c]]>", 2, "4", "CCR"},
        {"tiab:\"x%@y%1\"", 0, "0", "SCI"},
    };
    // Counts the searches expected in the log, which grows over the whole loop. Each case must add
    // exactly one line, so a repeated or missing request stops the test before the wrong call is
    // compared.
    qsizetype searches = 0;
    for (const auto& [query, batch, edition, code] : cases) {
        SCOPED_TRACE(query);
        // The value comes first and the key second.
        m_engine->setPreference(u(edition), u("edition"));
        const auto op = run(u(query), batch);
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        // The service returns its whole catalogue of two records whatever the query and the first
        // record asked for, so batches 1 and 2 also give two results.
        EXPECT_EQ(op->results().size(), 2);
        const QList<QJsonObject> calls = m_service.calls("search");
        ASSERT_EQ(calls.size(), ++searches);
        const QJsonObject& call = calls.last();
        // Compared with the operation's own translation, so this checks that the query crosses the
        // wire unchanged, not how it was translated.
        EXPECT_EQ(call.value(u("userQuery")).toString(), op->translatedQuery());
        EXPECT_EQ(call.value(u("edition")).toString(), u(code));
        EXPECT_EQ(call.value(u("databaseId")).toString(), u("WOS"));
        EXPECT_EQ(call.value(u("collection")).toString(), u("WOS"));
        // Records count from 1 in pages of 20: batch 0 asks for record 1, batch 1 for record 21
        // and batch 2 for record 41.
        EXPECT_EQ(call.value(u("firstRecord")).toInt(), batch * 20 + 1);
        EXPECT_EQ(call.value(u("count")).toInt(), 20);
        EXPECT_EQ(call.value(u("sortName")).toString(), u("RS"));
        EXPECT_EQ(call.value(u("sortOrder")).toString(), u("D"));
        EXPECT_EQ(call.value(u("cookie")).toString(), u("SID=\"Sp1neSess10n1\""));
    }
    // The markup characters reached the service as text.
    EXPECT_EQ(m_service.calls("search").at(4).value(u("userQuery")).toString(), u("10.1000/a<b&c]]>"));
    // One sign-in for all of them.
    EXPECT_EQ(m_service.calls("authenticate").size(), 1);
}

// The order of the cases matters because they share one session. The stale session comes just
// before the last case, which then has to sign in again. A busy service gives neither an error nor
// results, the same outcome as a search that finds nothing.
TEST_F(WOSAgainstSpyne, TheServiceFaultsGoThroughTheFaultRules)
{
    // query, code (0: none), results
    const std::tuple<const char*, qint64, qsizetype> cases[] = {
        {"unauthorizededition", 1005, 0},
        {"notforproduct", 1005, 0},
        {"brokenservice", -500, 0},
        {"busyservice", 0, 0},
        {"nothingatall", 0, 0},
        {"photovoltaic", 0, 2},
        {"stalesession", 1006, 0},
        // After a failed authentication the next search signs in afresh.
        {"photovoltaic", 0, 2},
    };
    // Set for all cases and removed after the loop. The checks in between are EXPECT, not ASSERT,
    // so a failing case cannot leave the test early with the setting still in the shared defaults.
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRWOSWebserviceAccessDisabledKey);
    for (const auto& [query, code, results] : cases) {
        SCOPED_TRACE(query);
        const auto op = run(u(query));
        EXPECT_EQ(op->error().code(), code) << op->error().debugDescription().toStdString();
        EXPECT_EQ(op->results().size(), results);
    }
    ZRUserDefaults::standardUserDefaults()->setObject(QVariant(), ZRWOSWebserviceAccessDisabledKey);
    // The first sign-in serves every case up to and including the stale session; the second
    // belongs to the final search, whose cookie therefore carries session number 2.
    EXPECT_EQ(m_service.calls("authenticate").size(), 2);
    EXPECT_EQ(m_service.calls("search").last().value(u("cookie")).toString(), u("SID=\"Sp1neSess10n2\""));
}

// Checks how the two catalogue records are turned into publications, then closes the session
// explicitly.
TEST_F(WOSAgainstSpyne, ItsRecordsAndSessionFollowTheRecordAndSessionRules)
{
    const auto op = run(u("photovoltaic"));
    ASSERT_TRUE(op->error().isNull());
    EXPECT_EQ(op->totalResultCount(), 2);
    // The first title is stored all in capitals and comes back in title case; the second has mixed
    // case and stays as it was. Its markup characters were escaped in the answer and must be plain
    // text again here.
    EXPECT_EQ(titlesOf(op->results()),
        (QStringList{u("Quantum Dots In Solar Cells"), u("Carrier dynamics of a < b & c films")}));
    const ZRPublication& first = *op->results().first();
    // The record's uid is WOS:000111222; the part up to the colon is not kept.
    EXPECT_EQ(first.repositoryIDForSource(ZRRepositoryIDSourceWOS), u("000111222"));
    EXPECT_EQ(lastNamesOfPeople(first), (QStringList{u("Lindqvist"), u("Adeyemi"), u("Zhou")}));
    // The pages value 210-219 is split at the hyphen into start and end, and the month JUN becomes
    // 06.
    EXPECT_EQ(first.startpage(), u("210"));
    EXPECT_EQ(first.endpage(), u("219"));
    EXPECT_EQ(first.month(), u("06"));
    // This record has no pages value. Its article number, ARTN 045301, supplies the pages without
    // the leading word.
    EXPECT_EQ(op->results().at(1)->pages(), u("045301"));

    // The quotes are part of the cookie's value, while the Version and Path attributes of the
    // Set-Cookie header are not kept. The value has to be checked before the session is closed,
    // because closing clears it.
    ASSERT_EQ(m_engine->sessionCookie(), u("\"Sp1neSess10n1\""));
    ASSERT_TRUE(m_engine->closeSessionWithError(nullptr));
    EXPECT_TRUE(m_engine->sessionCookie().isNull());
    ASSERT_EQ(m_service.calls("closeSession").size(), 1);
    EXPECT_EQ(m_service.calls("closeSession").first().value(u("cookie")).toString(), u("SID=\"Sp1neSess10n1\""));
}

// --- xmllint on the envelopes, lxml on the answers

QString wosToolOutput(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    // The exit code is set to -1 when the tool did not start, crashed or ran past 60 seconds, so a
    // caller that expects 0 fails in those cases too. Standard output is returned either way;
    // callers must look at the code before relying on it.
    QProcess tool;
    tool.start(program, arguments);
    const bool finished = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit;
    if (exitCode)
        *exitCode = finished ? tool.exitCode() : -1;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Runs the engine against canned answers from a loopback server that records every request, so
// that separate XML tools can judge both directions: the envelopes sent and the records read.
class WOSAgainstTools : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        // Only the path decides the answer: sign-in requests get the raw HTTP fixture, and
        // anything else gets the same search records whatever the query.
        m_server.setHandler([](const zr::test::RecordedRequest& request) {
            if (request.path().endsWith("WOKMWSAuthenticate"))
                return zr::test::RecordedAnswer::fromRawText(
                    zr::test::search::searchFixtureBytes(u("wos/auth-good.http")));
            return zr::test::RecordedAnswer::text(
                200, "text/xml", zr::test::search::searchFixtureBytes(u("wos/search-records.xml")));
        });
        qputenv("TOMELY_WOS_SERVICE_HOST", m_server.baseAddress().toUtf8());
        // No delegate is supplied here; the weak pointer is empty.
        m_engine = ZRPlugin::create<ZRSearchEngineWOS>(std::weak_ptr<ZRPluginDelegate>());
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_WOS_SERVICE_HOST");
        m_engine.reset();
        LibraryFixture::TearDown();
    }
    std::shared_ptr<ZRSearchEngineOperationWOS> run(const QString& query)
    {
        auto op = std::make_shared<ZRSearchEngineOperationWOS>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setSessionEngine(m_engine);
        op->performOperation();
        return op;
    }

    QTemporaryDir m_folder;
    zr::test::LoopbackHTTPServer m_server;
    std::shared_ptr<ZRSearchEngineWOS> m_engine;
};

// Two passes over each envelope: the first only asks whether it is well formed, the second has
// xmllint extract the query, so the engine's escaping is checked by a parser that is not its own.
TEST_F(WOSAgainstTools, XmllintReadsEveryEnvelopeAndItsQuery)
{
    if (!QFile::exists(u("/usr/bin/xmllint")))
        GTEST_SKIP() << "Debian's libxml2-utils is missing";
    const char* const queries[] = {"water", "a < b & \"c\" ]]>", "doi:10.1000/a<b&c]]>", "doi:x'y\"z", "tiab:%@ %1",
        "py:2001-2005 NOT la:de"};
    // Filled in sending order. The operations run one after another, so the n-th entry belongs to
    // the n-th search envelope the server recorded.
    QStringList expected;
    for (const char* query : queries) {
        const auto op = run(u(query));
        ASSERT_TRUE(op->error().isNull()) << query;
        expected.append(op->translatedQuery());
    }
    QList<zr::test::RecordedRequest> envelopes;
    for (const auto& request : m_server.requests())
        envelopes.append(request);
    // One envelope for each query plus a single sign-in: six queries make seven requests.
    ASSERT_EQ(envelopes.size(), qsizetype(std::size(queries)) + 1);
    qsizetype searches = 0;
    for (qsizetype i = 0; i < envelopes.size(); ++i) {
        const QString path = m_folder.filePath(u("envelope-%1.xml").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(envelopes.at(i).body);
        file.close();
        int exitCode = -1;
        // With noout the exit code is the whole answer, 0 for a well-formed document; nonet keeps
        // xmllint from fetching anything over the network.
        wosToolOutput(u("/usr/bin/xmllint"), {u("--nonet"), u("--noout"), path}, &exitCode);
        EXPECT_EQ(exitCode, 0) << envelopes.at(i).body.toStdString();
        // The sign-in envelope holds no query. It is skipped without advancing the search counter,
        // which is why that counter and not i indexes the expected queries.
        if (!envelopes.at(i).path().endsWith("WokSearchLite"))
            continue;
        // Matching on the local name makes the check independent of the namespace prefix the
        // engine chose. The string function returns the text with entities and CDATA sections
        // already resolved.
        const QString read = wosToolOutput(u("/usr/bin/xmllint"),
            {u("--nonet"), u("--xpath"), u("string(//*[local-name()='userQuery'])"), path}, &exitCode);
        EXPECT_EQ(exitCode, 0);
        // xmllint ends what it prints with a line feed of its own.
        EXPECT_EQ(read.chopped(read.endsWith(QLatin1Char('\n')) ? 1 : 0), expected.at(searches)) << queries[searches];
        ++searches;
    }
    // Fails if an envelope went to some other path and was passed over above.
    EXPECT_EQ(searches, qsizetype(std::size(queries)));
}

// Reads the same answer fixture twice, once with lxml and once through the engine, and compares
// the records one by one. The expected values come from the fixture itself, so none are written
// down here.
TEST_F(WOSAgainstTools, LxmlReadsTheSameRecordsFromTheAnswers)
{
    if (!QFile::exists(wosPeerPython) || !wosPythonHas("lxml"))
        GTEST_SKIP() << "Debian's python3-lxml is missing";
    // Prints one JSON object with the found count and the records. The source and other pairs of a
    // record go into one map by label, with the first value of each pair; a label that occurs
    // twice keeps the later one.
    const char* const reader = R"PY(
import json, sys
from lxml import etree
def step(name):
    return "*[local-name()='%s']" % name
def first(node, path):
    found = node.xpath(path)
    return found[0].xpath('string(.)') if found else None
tree = etree.parse(sys.argv[1])
records = []
for record in tree.xpath('//' + step('records')):
    labelled = {}
    for kind in ('source', 'other'):
        for pair in record.xpath('./' + step(kind)):
            labelled[first(pair, './' + step('label'))] = first(pair, './' + step('value'))
    records.append({
        'uid': first(record, './' + step('uid')),
        'title': first(record, './' + step('title') + '/' + step('value')),
        'authors': [a.xpath('string(.)') for a in record.xpath('./' + step('authors') + '/' + step('value'))],
        'labelled': labelled,
    })
print(json.dumps({'count': first(tree, '//' + step('recordsFound')), 'records': records}))
)PY";
    const QString script = m_folder.filePath(u("reader.py"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reader);
    file.close();
    int exitCode = -1;
    const QJsonObject read = QJsonDocument::fromJson(wosToolOutput(wosPeerPython,
                                                         {script, zr::test::fixturesPath() + u("/search/wos/search-records.xml")},
                                                         &exitCode)
                                                         .toUtf8())
                                 .object();
    // Checked before the parsed object is used: a reader that failed prints no valid JSON, which
    // would leave an empty object to compare with.
    ASSERT_EQ(exitCode, 0);
    // The query text has no influence, since the server answers each search with the same fixture.
    const auto op = run(u("anything"));
    ASSERT_TRUE(op->error().isNull());
    EXPECT_EQ(QString::number(op->totalResultCount()), read.value(u("count")).toString());
    const QJsonArray records = read.value(u("records")).toArray();
    // An assertion, because the loop indexes both lists with the same i.
    ASSERT_EQ(records.size(), op->results().size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject record = records.at(i).toObject();
        const ZRPublication& p = *op->results().at(i);
        SCOPED_TRACE(record.value(u("uid")).toString().toStdString());
        // The uid still has its database prefix, which the publication's identifier lacks, so only
        // the end is compared.
        EXPECT_TRUE(record.value(u("uid")).toString().endsWith(p.repositoryIDForSource(ZRRepositoryIDSourceWOS)));
        // Case is ignored because the engine changes the case of titles written in capitals.
        EXPECT_EQ(p.title().toLower(), record.value(u("title")).toString().toLower());
        QStringList authors;
        // Keeps what stands before the first comma: "Lindqvist, M" gives "Lindqvist".
        for (const QJsonValue& author : record.value(u("authors")).toArray())
            authors.append(author.toString().section(QLatin1Char(','), 0, 0));
        EXPECT_EQ(lastNamesOfPeople(p), authors);
        const QJsonObject labelled = record.value(u("labelled")).toObject();
        EXPECT_EQ(p.year(), labelled.value(u("Published.BiblioYear")).toString());
        // Not every record has every label, so volume, DOI, pages and source title are compared
        // only where lxml found them. The year has no such guard: without a label the
        // publication's year must be empty as well.
        if (labelled.contains(u("Volume")))
            EXPECT_EQ(p.volume(), labelled.value(u("Volume")).toString());
        if (labelled.contains(u("Identifier.Doi")))
            EXPECT_EQ(p.doi(), labelled.value(u("Identifier.Doi")).toString());
        // Only a range with a hyphen can be rebuilt from start and end page; other forms are left
        // out of the comparison.
        if (labelled.contains(u("Pages")) && labelled.value(u("Pages")).toString().contains(u("-")))
            EXPECT_EQ(p.startpage() + u("-") + p.endpage(), labelled.value(u("Pages")).toString());
        // These publications come straight from the operation, so the source title is read from
        // their temporary bundle dictionary; the saved-search test below reads it through
        // bundleTitle on stored ones.
        if (labelled.contains(u("SourceTitle")))
            EXPECT_EQ(p.tempBundleDict().value(u("title")).toString().toLower(),
                labelled.value(u("SourceTitle")).toString().toLower());
    }
}

// --- End to end

class WOSSavedSearchAgainstSpyne : public zr::test::search::SavedSearchLibrary {
protected:
    void SetUp() override
    {
        SavedSearchLibrary::SetUp();
        if (const QString missing = m_service.start(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        // Both addresses are in place before the test body calls installBuiltInEngines, which
        // creates the engines.
        qputenv("TOMELY_WOS_SERVICE_HOST", m_service.address().toUtf8());
        qputenv("TOMELY_WOS_GATEWAY_HOST", "https://gateway.example.org");
    }
    void TearDown() override
    {
        // installBuiltInEngines made the controller the shared one, so dropping m_engines alone
        // would leave it reachable for later tests. Both references go before the library is taken
        // down.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        qunsetenv("TOMELY_WOS_SERVICE_HOST");
        qunsetenv("TOMELY_WOS_GATEWAY_HOST");
        m_engines.reset();
        SavedSearchLibrary::TearDown();
    }
    SpyneService m_service;
};

// Follows two searches from the controller to stored publications and then through quitting. The
// engine is looked up in the controller, so both searches use one instance and its one session.
TEST_F(WOSSavedSearchAgainstSpyne, ASavedSearchSignsInOnceStoresTheRecordsAndQuittingClosesTheSession)
{
    installBuiltInEngines();
    const auto engine = std::dynamic_pointer_cast<ZRSearchEngineWOS>(
        m_engines->searchEngineWithIdentifier(ZRRepositoryIDSourceWOS));
    ASSERT_TRUE(engine);
    // Each call returns only after its search has finished and the collection's merge queue has
    // been drained, so the publications can be inspected without further waiting. The service
    // ignores the words and gives both searches the same two records.
    const QList<std::shared_ptr<ZRPublication>> found = savedSearch(u("quantum"), engine);
    const QList<std::shared_ptr<ZRPublication>> again = savedSearch(u("carrier"), engine);
    EXPECT_EQ(m_service.calls("authenticate").size(), 1);
    EXPECT_EQ(m_service.calls("search").size(), 2);
    EXPECT_EQ(again.size(), 2);
    // Looked up by identifier, so the test does not depend on the order in which the collection
    // lists its items.
    std::shared_ptr<ZRPublication> quantum;
    for (const auto& publication : found) {
        if (publication->repositoryIDForSource(ZRRepositoryIDSourceWOS) == u("000111222"))
            quantum = publication;
    }
    ASSERT_EQ(found.size(), 2);
    ASSERT_TRUE(quantum);
    // Tells a stored publication from a mere search result.
    EXPECT_FALSE(quantum->temporary());
    EXPECT_EQ(quantum->title(), u("Quantum Dots In Solar Cells"));
    // The number after the at sign follows the author order of the record, so the order must
    // survive storing.
    EXPECT_EQ(people(quantum, 0), (QStringList{u("Lindqvist@0"), u("Adeyemi@1"), u("Zhou@2")}));
    EXPECT_EQ(quantum->year(), u("2009"));
    EXPECT_EQ(quantum->month(), u("06"));
    EXPECT_EQ(quantum->bundleTitle(), u("Applied Photonics Letters"));
    EXPECT_EQ(quantum->doi(), u("10.5555/apl.2009.210"));
    EXPECT_EQ(quantum->externalURLForSource(ZRRepositoryIDSourceWOS), zr::wos::fullRecordAddress(u("000111222")));

    // A manual reachability that reports a connection keeps the quit step independent of the real
    // network state of the machine running the test.
    const auto network = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
    status->setReachability(network);
    // The status reaches the controller through the main loop, so the loop has to run until it
    // shows before the notification is posted.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->networkIsReachable(); }));
    // The log is read directly after posting, with no wait in between: the session must be closed
    // by the time the post returns, since an application that is quitting may not get another turn
    // of its main loop.
    zr::postTomelyQuitNotification(ZRNotificationCenter::defaultCenter());
    const QList<QJsonObject> closes = m_service.calls("closeSession");
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes.first().value(u("cookie")).toString(), u("SID=\"Sp1neSess10n1\""));
    EXPECT_TRUE(engine->sessionCookie().isNull());
}

} // namespace
