// A small SRU member of the tests pages through a real SRU 1.1 server,
// yaz-ztest, started here on 127.0.0.1 and ended by its pid.

#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"
#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "platform/http/ZRHTTPClient.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <functional>

#include <signal.h>
#include <sys/wait.h>

using namespace zr::test::plugins;
using namespace zr::test::search;
using zr::test::u;

namespace {

// Pages a small SRU member through yaz-ztest, then checks the built-in SRU members against the
// same server and against xmllint. The first test goes through the controller: each batch is one
// searchRetrieve request, its parsed answer stays on the operation, and the run details of one
// batch start the next. The second runs each member's operation directly, repeats its request and
// compares the echoed CQL, the total and the warnings. The third serves fixtures of known content
// and compares what the members read with what xmllint selects by the same XPaths. Server
// addresses travel through environment variables set before the operations run.
const QString sruPeerHostKey = QStringLiteral("sru_peer_host");

// What one SRU answer said of itself.
struct SRUPage {
    // -1 means the element was absent. Text that is no number becomes 0 through toLongLong, so the
    // two cases stay apart.
    qint64 numberOfRecords = -1;
    qint64 echoedStart = -1;
    qint64 echoedMaximum = -1;
    QVariantList records;
};

// Reads a searchRetrieve answer: the total, the echoed request, and of each
// MARCXML record its title (245 a), authors (100 a, 700 a) and year (260 c).
SRUPage readSRUPage(const QByteArray& body)
{
    // A single forward pass: tag and code remember the field being read, record and authors gather
    // one record, and its end element moves them to the page. Malformed XML ends the loop through
    // atEnd and keeps the records closed before it.
    SRUPage page;
    QXmlStreamReader xml(body);
    QVariantMap record;
    QStringList authors;
    QString tag;
    QString code;
    // startRecord and maximumRecords count only once the echoed request has opened, so an earlier
    // element of the same name is not taken for the echo.
    bool echoed = false;
    int depth = 0;
    // Depth rises with a start element and falls with its end, so a document nested 256 deep stops
    // the loop instead of being read on.
    while (!xml.atEnd() && depth < 256) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = xml.name();
            if (name == u"echoedSearchRetrieveRequest")
                echoed = true;
            else if (name == u"numberOfRecords")
                page.numberOfRecords = xml.readElementText().toLongLong();
            else if (name == u"startRecord" && echoed)
                page.echoedStart = xml.readElementText().toLongLong();
            else if (name == u"maximumRecords" && echoed)
                page.echoedMaximum = xml.readElementText().toLongLong();
            else if (name == u"record" && xml.namespaceUri() == u"http://www.loc.gov/MARC21/slim") {
                // The SRU envelope has record elements too; the namespace test lets only a MARCXML
                // one reset the gathered values.
                record.clear();
                authors.clear();
            } else if (name == u"datafield")
                tag = xml.attributes().value(QStringLiteral("tag")).toString();
            else if (name == u"subfield") {
                // The code has to be taken before readElementText, which moves the reader to the
                // end tag, where the attributes are gone.
                code = xml.attributes().value(QStringLiteral("code")).toString();
                const QString text = xml.readElementText().trimmed();
                // A 100 a followed by a 700 a gives two authors in document order, while a
                // repeated 245 a or 260 c replaces the earlier value.
                if (tag == u"245" && code == u"a")
                    record.insert(u("title"), text);
                else if ((tag == u"100" || tag == u"700") && code == u"a")
                    authors.append(text);
                else if (tag == u"260" && code == u"c")
                    record.insert(u("year"), text);
            }
            // readElementText has already consumed the end tag of its element, so the loop gets no
            // EndElement token for it and the depth is taken back here. A branch that read no text
            // still stands on the start element, and its end is counted below.
            if (xml.tokenType() == QXmlStreamReader::EndElement)
                --depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"record" && xml.namespaceUri() == u"http://www.loc.gov/MARC21/slim") {
                // Added at the end, so a record without authors still gets an empty list.
                record.insert(u("authors"), authors);
                page.records.append(record);
            }
        }
    }
    return page;
}

// The test's SRU member: one searchRetrieve request per batch.
class SRUPeerOperation : public ZRSearchEnginePluginOperation {
public:
    using ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation;

    QString className() const override { return u("SRUPeerOperation"); }
    // The test supplies the host through TOMELY_SRU_PEER_HOST, which configuredValue finds under
    // sruPeerHostKey.
    QString baseURL() const override { return zr::web::serviceAddress(zr::web::configuredValue(sruPeerHostKey), u("/Default")); }

    // Builds the URL of one batch, sends it and returns the records of the answer for
    // parseResultRecordsWithQuality. A failed request sets the error, returns an invalid QVariant
    // and leaves page at its -1 defaults.
    QVariant fetchInfoForQuery() override
    {
        QUrl url(baseURL());
        QUrlQuery items;
        items.addQueryItem(u("version"), u("1.1"));
        items.addQueryItem(u("operation"), u("searchRetrieve"));
        items.addQueryItem(u("query"), encodedQuery());
        // SRU numbers records from 1 while offset counts from 0: with batches of five, the third
        // has offset 10 and asks for startRecord 11.
        items.addQueryItem(u("startRecord"), QString::number(offset() + 1));
        items.addQueryItem(u("maximumRecords"), QString::number(batchSize()));
        items.addQueryItem(u("recordSchema"), u("marcxml"));
        url.setQuery(items);
        ZRHTTPRequest request(url);
        // The test server is itself on loopback, so its origin is named beside the refusal of
        // local peers.
        request.refusesLocalPeers = true;
        request.trustedOrigin = QUrl(baseURL());
        request.maximumBodySize = 4 << 20;
        const ZRHTTPResult answer = zr::http::send(request);
        // A transport failure and a status other than 200 take the same path, so the body of an
        // error answer does not reach the XML reader.
        if (!answer.error.isNull() || answer.response.statusCode() != 200) {
            setError(ZRError(className(), -503,
                u("Service Temporarily Unavailable (%1, %2: %3)")
                    .arg(url.toString(), QString::number(answer.response.statusCode()),
                        answer.error.localizedDescription())));
            return {};
        }
        // Kept on the operation so that the test can compare the echoed values after the run. An
        // answer without numberOfRecords passes -1 on as the total.
        page = readSRUPage(answer.data);
        setTotalResultCount(page.numberOfRecords);
        return page.records;
    }
    // Makes publications that carry only a title, which is what the test looks at. The callback
    // sees a publication before it is kept: when it returns false, that one is left out and those
    // before it are returned.
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override
    {
        static_cast<void>(assumedQuality);
        QList<std::shared_ptr<ZRPublication>> parsed;
        qint64 index = 0;
        for (const QVariant& value : records.toList()) {
            const QVariantMap record = value.toMap();
            auto publication = std::make_shared<ZRPublication>();
            publication->setTitle(record.value(u("title")).toString());
            if (!shouldContinue(publication, index++))
                break;
            parsed.append(publication);
        }
        return parsed;
    }

    // Written while the operation runs, so it is to be read only after the observer has reported
    // the batch as finished.
    SRUPage page;
};

class SRUPeerEngine : public ZRSearchEnginePlugin {
public:
    QString className() const override { return u("SRUPeerEngine"); }
    QString name() const override { return u("SRU peer"); }
    void setupPlugin() override
    {
        // The base set-up runs first, so the identifier and quality given here are the ones that
        // stand.
        ZRSearchEnginePlugin::setupPlugin();
        setIdentifier(u("com.test.sru.peer"));
        setQuality(60);
    }
    void registerPrefs() override
    {
        // A stored value stays as it is; five is only the default. It comes back as the batchSize
        // sent in maximumRecords.
        if (preferenceForKey(u("batch_size")).isNull())
            setPreference(5, u("batch_size"));
    }

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override
    {
        // The test casts the controller's operations to SRUPeerOperation without a check, which
        // holds only while this makes no other type.
        return std::make_shared<SRUPeerOperation>(query, settings, operationDelegate(), observer);
    }
};

// yaz-ztest on a free loopback port, until the test ends.
class YazServer {
public:
    // An early return leaves pid at 0, on which the tests skip. Once the process has started pid
    // is set, and a server that does not answer leaves ready false, which fails the test instead.
    YazServer()
    {
        const QString program = QStandardPaths::findExecutable(u("yaz-ztest"));
        if (program.isEmpty())
            return;
        // Listening on port 0 lets the system choose a free port. The probe is closed before the
        // server starts, because it would otherwise still hold that port.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return;
        port = probe.serverPort();
        probe.close();
        m_process.setProgram(program);
        m_process.setArguments({u("-l"), zr::test::homePath(u("yaz.log")), u("tcp:127.0.0.1:%1").arg(port)});
        m_process.start();
        if (!m_process.waitForStarted())
            return;
        pid = m_process.processId();
        // Bounded by attempts: it listens within moments of starting.
        for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
            // An attempt waits up to 100 ms for the connection and, if that fails, up to 50 ms
            // more, so 100 attempts take about 15 seconds at most. waitForFinished serves as the
            // pause and returns early when the server has exited.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            ready = socket.waitForConnected(100);
            if (!ready)
                m_process.waitForFinished(50);
        }
    }
    ~YazServer()
    {
        // kill with pid 0 would signal the test's own process group, so nothing is sent unless a
        // process was started. The wait lets the server end before m_process is destroyed.
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            m_process.waitForFinished(5000);
        }
    }

    quint16 port = 0;
    qint64 pid = 0;
    bool ready = false;

private:
    QProcess m_process;
};

class SRUPeer : public LibraryFixture {
protected:
    void TearDown() override
    {
        // TearDown runs even when a failed ASSERT has left the test body early, so neither the
        // observer registered under this nor the server's address reaches the next test.
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        qunsetenv("TOMELY_SRU_PEER_HOST");
        LibraryFixture::TearDown();
    }
};

TEST_F(SRUPeer, BatchesOfFivePageThroughTheServerUntilItsOwnTotal)
{
    YazServer server;
    if (server.pid == 0)
        GTEST_SKIP() << "yaz-ztest is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(server.ready);
    qputenv("TOMELY_SRU_PEER_HOST", QStringLiteral("http://127.0.0.1:%1").arg(server.port).toUtf8());

    // The callback holds its own share of the counter, which keeps it valid for a notification
    // that comes after the body has ended and before TearDown removes the observer.
    auto events = std::make_shared<std::atomic<int>>(0);
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRAnalyticsEventNotification, {}, [events](const ZRNotification&) { ++*events; });
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {u("SRUPeerEngine"), ZRSearchEnginePluginController::maker<SRUPeerEngine>()}});
    const auto engine = controller->searchEngineWithIdentifier(u("com.test.sru.peer"));
    ASSERT_TRUE(engine);
    auto observer = std::make_shared<RecordingSearchObserver>();

    // The server derives its total from the term: 19 for this one.
    std::vector<std::shared_ptr<SRUPeerOperation>> batches;
    batches.push_back(std::static_pointer_cast<SRUPeerOperation>(
        controller->performQuery(u("water"), engine, {}, observer)));
    // 19 records in fives make batches of 5, 5, 5 and 4, so the loop is expected to leave at the
    // fourth. The limit of ten ends it if canFetchMoreResults stays true.
    for (size_t batch = 1; batch <= 10; ++batch) {
        // waitFor takes the number of finished batches. One batch is started per turn, so this
        // count stands for the newest one.
        ASSERT_TRUE(observer->waitFor(observer->finished, batch));
        const ZRSearchEngineOperation last = observer->snapshot(observer->finished).back();
        ASSERT_TRUE(batches.back()->error().isNull()) << batches.back()->error().debugDescription().toStdString();
        if (!last.canFetchMoreResults)
            break;
        // No query is passed: the run details of the batch just finished describe the one to fetch
        // next.
        batches.push_back(std::static_pointer_cast<SRUPeerOperation>(controller->fetchNextBatchForQuery(
            std::nullopt, ZRSearchCollection::runDetailsForOperation(last), engine, std::nullopt, observer)));
    }

    QList<qint64> starts;
    QList<qint64> maximums;
    for (const auto& batch : batches) {
        starts.append(batch->page.echoedStart);
        maximums.append(batch->page.echoedMaximum);
        EXPECT_EQ(batch->page.numberOfRecords, 19);
    }
    // The starts are 5 times the batch number plus 1. The maximum stays 5 for the last batch
    // although 4 records remain, since the server echoes what was asked and not what it delivered.
    EXPECT_EQ(starts, QList<qint64>({1, 6, 11, 16}));
    EXPECT_EQ(maximums, QList<qint64>({5, 5, 5, 5}));
    const auto finished = observer->snapshot(observer->finished);
    ASSERT_EQ(finished.size(), 4u);
    qint64 records = 0;
    for (size_t index = 0; index < finished.size(); ++index) {
        EXPECT_EQ(finished[index].batchNum, qint64(index));
        EXPECT_EQ(finished[index].totalResultCount, 19);
        // True for indexes 0 to 2 and false for 3, where the records fetched reach the total.
        EXPECT_EQ(finished[index].canFetchMoreResults, index + 1 < finished.size());
        records += finished[index].results.size();
        for (const auto& publication : finished[index].results)
            EXPECT_FALSE(publication->title().isEmpty());
    }
    EXPECT_EQ(records, 19);
    // The four batches belong to one search, so the event is expected once and not per fetch.
    EXPECT_EQ(events->load(), 1);
}

// --- The catalogue members against the same server

// What the server echoed of a request and the total it gave.
struct SRUEcho {
    QString query;
    qint64 start = -1;
    qint64 maximum = -1;
    qint64 total = -1;
};

// Takes the total only before the echoed request and the other values only after it opens, which
// relies on the SRU order of records first and echo last. A missing element leaves its field empty
// or at -1.
SRUEcho readSRUEcho(const QByteArray& body)
{
    SRUEcho echo;
    QXmlStreamReader xml(body);
    bool echoed = false;
    for (int steps = 0; !xml.atEnd() && steps < 100000; ++steps) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"echoedSearchRetrieveRequest")
            echoed = true;
        else if (name == u"numberOfRecords" && !echoed)
            echo.total = xml.readElementText().toLongLong();
        else if (echoed && name == u"query")
            echo.query = xml.readElementText();
        else if (echoed && name == u"startRecord")
            echo.start = xml.readElementText().toLongLong();
        else if (echoed && name == u"maximumRecords")
            echo.maximum = xml.readElementText().toLongLong();
    }
    return echo;
}

// XPath compares namespaces by URI, so a member's prefix bound to this one matches elements the
// server writes with zs.
const QString sruNamespace = QStringLiteral("http://www.loc.gov/zing/srw/");

// The prefix of an XPath's first prefixed name; empty without one.
QString xpathPrefix(const QString& path)
{
    // The colon has to be followed by a letter, an underscore or a star, so an axis is passed
    // over: child::zs:record gives zs, because the colon after child is followed by another.
    static const QRegularExpression prefixed(QStringLiteral("([A-Za-z_][A-Za-z0-9_.-]*):[A-Za-z_*]"));
    return prefixed.match(path).captured(1);
}

// What xmllint's shell answers for each expression, with dc and the prefix
// (the SRU namespace) bound.
QStringList xmllintValues(const QString& path, const QString& prefix, const QStringList& expressions)
{
    // The commands go in one to a line, so an expression must not contain a line break. The values
    // come back in the order of the expressions, and the list is empty when xmllint cannot start.
    QProcess process;
    process.start(QStandardPaths::findExecutable(u("xmllint")), {u("--shell"), path});
    if (!process.waitForStarted())
        return {};
    QByteArray commands = "setns dc=http://purl.org/dc/elements/1.1/\n";
    if (!prefix.isEmpty())
        commands += "setns " + prefix.toUtf8() + "=" + sruNamespace.toUtf8() + "\n";
    for (const QString& expression : expressions)
        commands += "xpath " + expression.toUtf8() + "\n";
    process.write(commands + "quit\n");
    process.closeWriteChannel();
    process.waitForFinished(30000);
    QStringList values;
    // The shell prints a line such as "Object is a number : 20". Node sets print otherwise, so
    // callers wrap a path in string() or count(), and they check the list's size because an
    // expression in error adds no value. An empty string still counts as one.
    static const QRegularExpression answer(QStringLiteral("Object is an? (?:number|string) : ([^\\n]*)"));
    auto matches = answer.globalMatch(QString::fromUtf8(process.readAllStandardOutput()));
    while (matches.hasNext())
        values.append(matches.next().captured(1).trimmed());
    return values;
}

// Lets a row of the case table name a member; operationFor turns the name into the pair of types
// to build.
enum class SRUPeerMember { Gutenberg, Highwire, JSTOR, LibraryOfCongress, OAIster, OCA, TEL, Worldcat };

TEST_F(SRUPeer, EveryMembersCQLReachesTheServerAsWrittenAndItsDiagnosticsBecomeWarnings)
{
    if (QStandardPaths::findExecutable(u("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
    YazServer server;
    if (server.pid == 0)
        GTEST_SKIP() << "yaz-ztest is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(server.ready);
    const QByteArray endpoint = QStringLiteral("http://127.0.0.1:%1/Default?version=1.1").arg(server.port).toUtf8();
    const char* variables[] = {"TOMELY_SRU_GUTENBERG_ENDPOINT", "TOMELY_SRU_HIGHWIRE_ENDPOINT",
        "TOMELY_SRU_JSTOR_ENDPOINT", "TOMELY_SRU_LOC_ENDPOINT", "TOMELY_SRU_OAISTER_ENDPOINT", "TOMELY_SRU_OCA_ENDPOINT",
        "TOMELY_SRU_TEL_ENDPOINT", "TOMELY_SRU_WORLDCAT_ENDPOINT"};
    for (const char* variable : variables)
        qputenv(variable, endpoint);
    qputenv("TOMELY_WORLDCAT_WSKEY", "peer-test-key");
    const auto controller = ZRPluginController::create<RecordingController>();
    std::vector<std::shared_ptr<ZRPlugin>> engines;
    // The types cannot be deduced from the arguments, so callers name them through the template
    // operator. The observer is empty because the operation is run directly and its state read
    // afterwards.
    const auto make = [&]<class Engine, class Operation>(const QString& query) {
        const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(controller));
        // Keeps the engine alive after this call, while the operation made from its delegate is
        // still in use.
        engines.push_back(engine);
        return std::static_pointer_cast<ZRSearchEngineOperationSRU>(std::make_shared<Operation>(
            query, QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>()));
    };
    const auto operationFor = [&](SRUPeerMember member, const QString& query) {
        switch (member) {
        case SRUPeerMember::Gutenberg:
            return make.template operator()<ZRSearchEngineGutenberg, ZRSearchEngineOperationGutenberg>(query);
        case SRUPeerMember::Highwire:
            return make.template operator()<ZRSearchEngineHighwire, ZRSearchEngineOperationHighwire>(query);
        case SRUPeerMember::JSTOR:
            return make.template operator()<ZRSearchEngineJSTOR, ZRSearchEngineOperationJSTOR>(query);
        case SRUPeerMember::LibraryOfCongress:
            return make.template operator()<ZRSearchEngineLibraryOfCongress, ZRSearchEngineOperationLibraryOfCongress>(query);
        case SRUPeerMember::OAIster:
            return make.template operator()<ZRSearchEngineOAIster, ZRSearchEngineOperationOAIster>(query);
        case SRUPeerMember::OCA:
            return make.template operator()<ZRSearchEngineOCA, ZRSearchEngineOperationOCA>(query);
        case SRUPeerMember::TEL:
            return make.template operator()<ZRSearchEngineTEL, ZRSearchEngineOperationTEL>(query);
        case SRUPeerMember::Worldcat:
            return make.template operator()<ZRSearchEngineWorldcat, ZRSearchEngineOperationWorldcat>(query);
        }
        // Reached only for a value outside the enumerators. Leaving out a default label lets the
        // compiler warn of a member added to the enum but not here.
        return std::shared_ptr<ZRSearchEngineOperationSRU>();
    };
    // batch counts from 0. Beside field prefixes and booleans the queries hold characters special
    // to URLs and XML: an ampersand or a plus sent unescaped would change what the server reads.
    const struct {
        SRUPeerMember member;
        const char* query;
        qint64 batch;
    } cases[] = {
        {SRUPeerMember::Gutenberg, "ti:\"Protein Folding\"", 0},
        {SRUPeerMember::Gutenberg, "la:English water", 1},
        {SRUPeerMember::Gutenberg, "so:nature OR tiab:water", 0},
        {SRUPeerMember::OAIster, "au:smith NOT ab:water", 0},
        {SRUPeerMember::OCA, "1au:smith yr:1999", 2},
        {SRUPeerMember::LibraryOfCongress, "ti:water OR fire", 0},
        {SRUPeerMember::LibraryOfCongress, "\"a]]>&b\" c++", 1},
        {SRUPeerMember::Worldcat, "la:fr dp:2001", 0},
        {SRUPeerMember::Highwire, "yr:1999 water", 0},
        {SRUPeerMember::Highwire, "water", 0},
        {SRUPeerMember::JSTOR, "ti:water", 0},
        {SRUPeerMember::JSTOR, "water", 0},
        {SRUPeerMember::TEL, "la:nl water", 0},
        {SRUPeerMember::TEL, "water", 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto op = operationFor(c.member, QString::fromUtf8(c.query));
        op->setBatchNum(c.batch);
        op->performOperation();
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        // The same request again, read here for what the server echoed.
        ZRHTTPRequest request{QUrl(op->searchURL())};
        const ZRHTTPResult answer = zr::http::send(request);
        ASSERT_TRUE(answer.error.isNull());
        const SRUEcho echo = readSRUEcho(answer.data);
        // Equality covers the whole trip: the CQL is encoded into the URL, read by the server,
        // escaped into its XML and decoded here.
        EXPECT_EQ(echo.query, op->cql());
        // With 20 records to a batch, batch 0 starts at 1, batch 1 at 21 and batch 2 at 41.
        EXPECT_EQ(echo.start, c.batch * 20 + 1);
        EXPECT_EQ(echo.maximum, 20);
        // The member's own XPaths over the same answer in xmllint, their
        // prefix (the server writes zs) bound to the SRU namespace: the
        // total, the records and the first one's message.
        const QString path = zr::test::homePath(u("yaz-answer-%1.xml").arg(row++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(answer.data);
        // Closed first, so that the buffered bytes are in the file when xmllint opens it.
        file.close();
        const QString records = op->recordXPath();
        // The parentheses make [1] pick the first record of the whole selection, not the first
        // under each parent. The message is found by local name because no prefix is bound for the
        // namespace of diagnostics.
        const QStringList values = xmllintValues(path, xpathPrefix(op->countXPath()),
            {u("string(%1)").arg(op->countXPath()), u("count(%1)").arg(records),
                u("string((%1)[1]//*[local-name()='message'])").arg(records)});
        ASSERT_EQ(values.size(), 3) << values.join(u(" | ")).toStdString();
        // A path without a prefix selects nothing among the server's namespaced elements. string()
        // of an empty selection is empty, and the operation is then expected to report -1.
        EXPECT_EQ(op->totalResultCount(), values[0].isEmpty() ? -1 : values[0].toLongLong());
        if (!values[0].isEmpty())
            EXPECT_EQ(op->totalResultCount(), echo.total);
        // The server answers "dc" with diagnostic records only: no
        // publication, and their message as a warning.
        EXPECT_TRUE(op->results().isEmpty());
        const QStringList warnings = [&] {
            QStringList list;
            for (const QVariant& warning : op->warnings())
                list.append(warning.toString());
            return list;
        }();
        if (values[1].toLongLong() > 0) {
            ASSERT_FALSE(values[2].isEmpty());
            EXPECT_TRUE(warnings.contains(values[2])) << warnings.join(u(" | ")).toStdString();
        } else {
            EXPECT_TRUE(warnings.filter(u("retrieving records")).isEmpty()) << warnings.join(u(" | ")).toStdString();
        }
    }
    for (const char* variable : variables)
        qunsetenv(variable);
    qunsetenv("TOMELY_WORLDCAT_WSKEY");
}

// --- The members' XPaths in xmllint

// An answer whose envelope carries the prefix (bound to the SRU namespace),
// or no namespace at all without one, with Dublin Core records (elements of
// plain names, as the catalogues that read by element name write them, when
// `plain`).
QByteArray sruPeerFixture(const QString& prefix, const QStringList& titles, bool plain = false)
{
    // p includes the colon and goes before each envelope name, as in zs:record, while the
    // declaration needs the bare prefix.
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char(':');
    const QString declaration
        = prefix.isEmpty() ? QString() : QStringLiteral(" xmlns:%1=\"http://www.loc.gov/zing/srw/\"").arg(prefix);
    // The total is 40 more than the records given, so two titles announce 42. A member that took
    // the number of records for the total would be caught.
    QString body = QStringLiteral("<?xml version=\"1.0\"?>\n<%1searchRetrieveResponse%2 xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                  "<%1numberOfRecords>%3</%1numberOfRecords><%1records>")
                       .arg(p, declaration, QString::number(titles.size() + 40));
    const QString d = plain ? QString() : QStringLiteral("dc:");
    // One arg call fills in the three values together, so a percent sign in a title is not taken
    // for a marker. Titles go in unescaped and have to be valid XML text.
    for (const QString& title : titles)
        body += QStringLiteral("<%1record><%1recordSchema>info:srw/schema/1/dc-v1.1</%1recordSchema><%1recordData>"
                               "<%3title>%2</%3title><%3creator>Lind, Eva</%3creator></%1recordData></%1record>")
                    .arg(p, title, d);
    return (body + QStringLiteral("</%1records></%1searchRetrieveResponse>").arg(p)).toUtf8();
}

TEST_F(SRUPeer, TheMembersXPathsSelectWhatXmllintSelects)
{
    if (QStandardPaths::findExecutable(u("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
    zr::test::LoopbackHTTPServer server;
    QByteArray body;
    // The handler refers to body, so a case changes the answer by assigning body before its
    // operation runs.
    server.setHandler([&body](const zr::test::RecordedRequest&) {
        return zr::test::RecordedAnswer::text(200, "text/xml", body);
    });
    const auto controller = ZRPluginController::create<RecordingController>();
    std::vector<std::shared_ptr<ZRPlugin>> engines;
    const auto make = [&]<class Engine, class Operation>(const char* variable) {
        qputenv(variable, server.baseAddress().toUtf8() + "/Default?version=1.1");
        const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(controller));
        engines.push_back(engine);
        return std::static_pointer_cast<ZRSearchEngineOperationSRU>(std::make_shared<Operation>(
            u("water"), QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>()));
    };
    // operation is a function, so the engine and its environment variable are set up only when the
    // row is reached.
    const struct {
        const char* prefix;
        std::function<std::shared_ptr<ZRSearchEngineOperationSRU>()> operation;
        bool plain = false;
    } cases[] = {
        {"zs", [&] { return make.template operator()<ZRSearchEngineGutenberg, ZRSearchEngineOperationGutenberg>("TOMELY_SRU_GUTENBERG_ENDPOINT"); }},
        {"zs", [&] { return make.template operator()<ZRSearchEngineOAIster, ZRSearchEngineOperationOAIster>("TOMELY_SRU_OAISTER_ENDPOINT"); }},
        {"srw", [&] { return make.template operator()<ZRSearchEngineHighwire, ZRSearchEngineOperationHighwire>("TOMELY_SRU_HIGHWIRE_ENDPOINT"); }},
        {"", [&] { return make.template operator()<ZRSearchEngineJSTOR, ZRSearchEngineOperationJSTOR>("TOMELY_SRU_JSTOR_ENDPOINT"); }},
        {"SRW", [&] { return make.template operator()<ZRSearchEngineTEL, ZRSearchEngineOperationTEL>("TOMELY_SRU_TEL_ENDPOINT"); }, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const QString prefix = QString::fromLatin1(c.prefix);
        // index makes the titles differ between cases, so an answer left over from an earlier case
        // would not match. It is raised in the next statement, after both uses.
        body = sruPeerFixture(prefix, {u("First %1").arg(index), u("Second %1").arg(index)}, c.plain);
        const QString path = zr::test::homePath(u("sru-fixture-%1.xml").arg(index++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        const auto op = c.operation();
        op->performOperation();
        ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        const QString d = c.plain ? QString() : u("dc:");
        // In the first case these should be 42, 2, First 0, Second 0 and "Lind, Eva".
        const QStringList values = xmllintValues(path, prefix,
            {u("string(%1)").arg(op->countXPath()), u("count(%1)").arg(op->recordXPath()),
                u("string((%1)[1]//%2title)").arg(op->recordXPath(), d),
                u("string((%1)[2]//%2title)").arg(op->recordXPath(), d),
                u("string((%1)[1]//%2creator)").arg(op->recordXPath(), d)});
        ASSERT_EQ(values.size(), 5) << values.join(u(" | ")).toStdString();
        EXPECT_EQ(QString::number(op->totalResultCount()), values[0]);
        EXPECT_EQ(QString::number(op->results().size()), values[1]);
        ASSERT_EQ(op->results().size(), 2);
        EXPECT_EQ(op->results()[0]->title(), values[2]);
        EXPECT_EQ(op->results()[1]->title(), values[3]);
        const QVariantList authors = op->results()[0]->tempAuthorArray();
        ASSERT_EQ(authors.size(), 1);
        const QVariantMap name = authors.first().toMap();
        // The member splits the creator into last and first name; they are joined again to compare
        // with the text xmllint read.
        EXPECT_EQ(u("%1, %2").arg(name.value(u("lastName")).toString(), name.value(u("firstName")).toString()), values[4]);
    }
    for (const char* variable : {"TOMELY_SRU_GUTENBERG_ENDPOINT", "TOMELY_SRU_OAISTER_ENDPOINT",
             "TOMELY_SRU_HIGHWIRE_ENDPOINT", "TOMELY_SRU_JSTOR_ENDPOINT", "TOMELY_SRU_TEL_ENDPOINT"})
        qunsetenv(variable);
}

} // namespace
