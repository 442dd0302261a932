// A fetcher started through the data-fetcher controller against a loopback
// publisher configured as the DOI resolver, with its fetch events read back by
// Debian's sqlite3 and the details decoded by Python's gzip and plistlib; and
// the rule files fetched from the configuration host read back by Debian's
// plistutil and compared with what was served by jq.

#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/parsers/ZRWebParser.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <future>

#include <csignal>
#include <thread>

#include <signal.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

const QString peerFetcherID = QStringLiteral("com.halvorsek.tomely2.importer.web");

// Fetches the resolver's page of the publication's DOI once an hour at most
// (keeping no response),
// waiting for the host's turn and refusing local peers other than the
// configured resolver.
class ResolverPageFetcher : public ZRDataFetcher {
public:
    class Operation : public ZRDataFetcherOperation {
    public:
        using ZRDataFetcherOperation::ZRDataFetcherOperation;
        // A refused address and a failed request end the same way: the error is stored, then the
        // operation is cancelled, and neither a response nor a result is set.
        void performOperation() override
        {
            ZRError refusal;
            const std::optional<ZRHTTPRequest> request = zr::fetch::outsideAddressRequest(queryURL(), &refusal);
            if (!request) {
                setError(refusal);
                cancel();
                return;
            }
            ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(*request);
            const ZRHTTPResult answer = zr::http::send(*request);
            if (answer.error) {
                setError(answer.error);
                cancel();
                return;
            }
            setQueryResponse(answer.data);
            setResult(answer.response.statusCode());
        }
    };

    QString name() const override { return QStringLiteral("Resolver page"); }
    // One hour in seconds. The first test relies on this being far longer than its own run when it
    // expects a second call to start nothing.
    double minimumTimeInterval() const override { return 3600; }
    // Without a DOI it returns 0 and leaves the query untouched. Otherwise the DOI follows a slash
    // on the configured resolver host: 10.1000/peer.1 is asked for as /10.1000/peer.1, which is
    // the path the tests must give their recorded answers.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object, const QVariantMap&) const override
    {
        const QString doi = object.value(QStringLiteral("doi")).toString();
        if (doi.isEmpty())
            return 0;
        query = zr::web::serviceAddress(zr::web::configuredValue(zr::web::doiResolverHostKey), QLatin1Char('/') + doi);
        return 9;
    }

protected:
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override
    {
        // shared_from_this() works only for a fetcher already owned by a shared_ptr, which is how
        // ZRPlugin::create returns it; the cast gives the fetcher type that the operation is built
        // with.
        return std::make_shared<Operation>(object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()),
                                           delegate, observer);
    }
};

// Runs the fetcher through a real controller, with the loopback server as its DOI resolver. The
// resolver host is a process-wide environment variable, so TearDown clears it, or later tests
// would inherit the address of a server that is gone.
class FetchPeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        qputenv("TOMELY_DOI_RESOLVER_HOST", server.baseAddress().toUtf8());
        if (HasFatalFailure())
            return;
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {QStringLiteral("ResolverPageFetcher"), peerFetcherID,
                 [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
                     auto fetcher = ZRPlugin::create<ResolverPageFetcher>(delegate);
                     fetcher->setIdentifier(peerFetcherID);
                     return std::static_pointer_cast<ZRDataFetcher>(fetcher);
                 }}});
        // No spacing for the loopback publisher.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    }
    void TearDown() override
    {
        // Operations still running could use the controller, the server and the resolver variable,
        // so the queues are drained before these go.
        for (const auto& plugin : controller->allPlugins())
            plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        controller.reset();
        qunsetenv("TOMELY_DOI_RESOLVER_HOST");
        NetworkFetchStoreTest::TearDown();
    }

    // Runs a program for at most 30 seconds and returns its standard output. A timeout or a
    // non-zero exit is recorded as a failure but does not stop the test. Trimming drops the
    // newline the tools print last, so results compare with plain strings.
    static QString runTool(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    LoopbackHTTPServer server;
    std::shared_ptr<ZRDataFetcherController> controller;
};

// Checks the run from both sides: first what the operation and the server report in this process,
// then the stored row as outside programs read it. The queue is waited for before the server's
// requests are counted, since the fetch runs on it.
TEST_F(FetchPeerTest, AStartedFetcherAsksThePublisherRecordsItsRunAndIsNotStartedAgainWithinItsInterval)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "sqlite3 or python3 is missing";
    server.setAnswer("/10.1000/peer.1", RecordedAnswer::text(200, "text/html", "<html><title>Peer</title></html>"));
    const auto item = storedPublication({{QStringLiteral("doi"), QStringLiteral("10.1000/peer.1")}});

    const auto started = controller->fetchDataForManagedObject(item, nullptr);
    ASSERT_EQ(started.size(), 1);
    controller->allPlugins().first()->operationQueue()->waitUntilAllOperationsAreFinished();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), QByteArray("/10.1000/peer.1"));
    EXPECT_FALSE(started.first()->error()) << started.first()->error().debugDescription().toStdString();
    ASSERT_TRUE(started.first()->fetchEvent());

    // Within its interval the fetcher is not started again, and asks nothing.
    EXPECT_TRUE(controller->fetchDataForManagedObject(item, nullptr).isEmpty());
    EXPECT_EQ(server.requests().size(), 1);

    queueStore->closeDatabase();
    const QString file = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
    // The single expected row is the fetcher's ID, the publication's UUID, a run count of 1, and 1
    // for the comparison lastrun_at > 0, which SQLite prints as a number. A second row would add a
    // line and fail the comparison.
    EXPECT_EQ(runTool(QStringLiteral("sqlite3"),
                      {QStringLiteral("-separator"), QStringLiteral("|"), file,
                       QStringLiteral("SELECT fetcher_id, device_id, run_count, lastrun_at > 0 FROM FetchEvent")}),
              peerFetcherID + QLatin1Char('|') + item->uuid() + QStringLiteral("|1|1"));
    // The details column is a gzip-compressed property list. The script prints the query kept in
    // it and then whether it holds cached results; Python writes that as False, so the expected
    // text is the query, a newline and False.
    const QString details = runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import gzip, plistlib, sqlite3, sys\n"
                        "row = sqlite3.connect(sys.argv[1]).execute('SELECT details FROM FetchEvent').fetchone()\n"
                        "d = plistlib.loads(gzip.decompress(row[0]))\n"
                        "print(d['ZR_Tomely_Event_Details_Cached_Query_Key'])\n"
                        "print('ZR_Tomely_Event_Details_Cached_Results_Key' in d)"),
         file});
    EXPECT_EQ(details, started.first()->query() + QStringLiteral("\nFalse"));
}

// The same fetcher, allowed to run on its own and again at once.
class AutomaticResolverPageFetcher : public ResolverPageFetcher {
public:
    bool canRunAutomically() const override { return true; }
    // With the hour's interval lifted, the fetcher itself no longer holds back a repeated run, so
    // the tests' exact request counts rest on the scheduling.
    double minimumTimeInterval() const override { return 0; }
};

class FetchControllerPeerTest : public FetchPeerTest {
protected:
    void SetUp() override
    {
        FetchPeerTest::SetUp();
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {QStringLiteral("AutomaticResolverPageFetcher"), peerFetcherID,
                 [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
                     auto fetcher = ZRPlugin::create<AutomaticResolverPageFetcher>(delegate);
                     fetcher->setIdentifier(peerFetcherID);
                     return std::static_pointer_cast<ZRDataFetcher>(fetcher);
                 }}});
        scheduler = ZROperationQueueController::create<ZRFetchController>(controller);
        scheduler->setLibraryStore(library);
        scheduler->registerForNotifications();
    }
    void TearDown() override
    {
        // The scheduler is settled and released first, because it was created over the controller
        // that the base TearDown drains and drops.
        zr::test::fetch::settleScheduling(*scheduler);
        scheduler.reset();
        FetchPeerTest::TearDown();
    }

    std::shared_ptr<ZRFetchController> scheduler;
};

TEST_F(FetchControllerPeerTest, AnEditedPublicationIsFetchedAsAQueueEventThatGoesWhenTheFetchIsDone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 is missing";
    server.setAnswer("/10.1000/edited", RecordedAnswer::text(200, "text/html", "<html><title>Edited</title></html>"));
    const auto item = storedPublication({{QStringLiteral("doi"), QStringLiteral("10.1000/edited")}});
    ASSERT_TRUE(item);
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), item, QStringLiteral("title"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return server.requests().size() >= 1; }, std::chrono::seconds(30)));
    zr::test::fetch::settleScheduling(*scheduler);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), QByteArray("/10.1000/edited"));
    EXPECT_FALSE(controller->runningFetchersForManagedObject(item.get()).has_value());

    queueStore->closeDatabase();
    const QString file = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
    // Both counts are joined into one line, so 0|1 means that no queue event of this subtype is
    // left in the table and that one fetch event exists for this publication.
    EXPECT_EQ(runTool(QStringLiteral("sqlite3"),
                  {file, QStringLiteral("SELECT (SELECT COUNT(*) FROM QueueEvent WHERE subtype = 5) || '|' || "
                                        "(SELECT COUNT(*) FROM FetchEvent WHERE device_id = '%1')")
                             .arg(item->uuid())}),
        QStringLiteral("0|1"));
}

// The restart check runs this program twice: as itself, and as a child that
// schedules the fetches and is killed midway. The child is this test with
// the variables below set; run alone it does nothing.
const char* const restartChildQueueKey = "TOMELY_FETCH_RESTART_QUEUE";
const char* const restartChildLibraryKey = "TOMELY_FETCH_RESTART_LIBRARY";
const char* const restartChildUUIDsKey = "TOMELY_FETCH_RESTART_UUIDS";
const char* const restartChildResolverKey = "TOMELY_FETCH_RESTART_RESOLVER";
// The publications are numbered 0 to 2 from this count. The three paths and the 0|3/3 expected at
// the end of the restart check are written out, so they have to change with it.
constexpr int restartFetchCount = 3;

// SetUp has already given this process a resolver, a library and a queue of its own; the body
// swaps them for the parent's before it schedules anything.
TEST_F(FetchControllerPeerTest, RestartChildSchedulesFetchesUntilItIsKilled)
{
    if (!qEnvironmentVariableIsSet(restartChildQueueKey))
        GTEST_SKIP() << "run by the restart check only";
    // The parent's publisher, not this process's own.
    qputenv("TOMELY_DOI_RESOLVER_HOST", qgetenv(restartChildResolverKey));
    // Order matters here: this process's store is closed, the path provider is pointed at the
    // parent's file, and only then is the default coordinator made anew, so that it opens that
    // file. The lambda keeps its own copy of the path.
    queueStore->closeDatabase();
    const QString rows = qEnvironmentVariable(restartChildQueueKey);
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
    queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    ASSERT_TRUE(queueStore->isDatabaseOpen());
    const auto shared = zr::test::storage::TestStoreCoordinator::opened(qEnvironmentVariable(restartChildLibraryKey));
    scheduler->setLibraryStore(shared);
    for (const QString& uuid : qEnvironmentVariable(restartChildUUIDsKey).split(QLatin1Char(','))) {
        const auto controllerOfItems = shared->controllerOfClass(QStringLiteral("ZRPublicationsController"));
        ASSERT_TRUE(controllerOfItems);
        scheduler->scheduleFetchOperationsForManagedObject(controllerOfItems->objectWithUUID(uuid), nullptr, {});
    }
    // Killed while the first answer is on its way.
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

// In the first half a child process schedules three fetches against slow answers and is killed
// with one request under way. In the second, this process, which shares the queue file and the
// library, restores what was left and must ask for each page once.
TEST_F(FetchControllerPeerTest, FetchesLeftByAKilledProcessRunOnceEachAfterTheRestart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 is missing";
    QStringList uuids;
    for (int i = 0; i < restartFetchCount; ++i) {
        const QString doi = QStringLiteral("10.1000/restart.%1").arg(i);
        RecordedAnswer slow = RecordedAnswer::text(200, "text/html", "<html><title>Slow</title></html>");
        // A head held back for 60 seconds keeps the first fetch unfinished while the child stores
        // its events and is killed; with a quick answer, events could be gone before they are
        // counted.
        slow.headDelay = std::chrono::seconds(60);
        server.setAnswer(QByteArray("/") + doi.toUtf8(), slow);
        uuids.append(storedPublication({{QStringLiteral("doi"), doi}})->uuid());
    }
    const QString rows = folder.filePath(QStringLiteral("QueueEvents.queuedb"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(restartChildQueueKey), rows);
    environment.insert(QString::fromLatin1(restartChildLibraryKey), library->databasePath());
    environment.insert(QString::fromLatin1(restartChildUUIDsKey), uuids.join(QLatin1Char(',')));
    // The address goes in a variable of its own because the child's SetUp overwrites
    // TOMELY_DOI_RESOLVER_HOST with the address of the child's server.
    environment.insert(QString::fromLatin1(restartChildResolverKey), server.baseAddress());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=FetchControllerPeerTest.RestartChildSchedulesFetchesUntilItIsKilled")});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Killed once every fetch is stored and the first one is on its way.
    const auto queue = ZRQueueController::sharedQueueController();
    // The outcome is kept and asserted only after the child has been killed and has finished, so a
    // timeout here does not leave it running.
    const bool asked = zr::test::runMainLoopUntil(
        [&] {
            return !server.requests().isEmpty()
                && queue->queueEventsOfSubtype(ZRFetchController::eventSubtype).size() == restartFetchCount;
        },
        std::chrono::seconds(60));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_TRUE(asked) << child.readAllStandardError().toStdString();
    // Qt reports CrashExit for a process ended by a signal. A normal exit would mean the child had
    // ended by itself, and its TearDown could then have changed the queue.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(server.requests().size(), 1);

    // All three UUIDs must still be stored, including the one whose request was under way. The
    // ORDER BY and the sort of the expected list give the same order, so the two lists compare
    // directly.
    const QString left = runTool(QStringLiteral("sqlite3"),
        {rows, QStringLiteral("SELECT device_id FROM QueueEvent WHERE subtype = 5 ORDER BY device_id")});
    QStringList expected = uuids;
    expected.sort();
    EXPECT_EQ(left.split(QLatin1Char('\n')), expected);

    // The restarted controller, answered at once now.
    server.clearRequests();
    // New answers at the same paths replace the slow ones. The recorded requests were cleared just
    // before, so the counts below start from zero and leave out the child's request.
    for (int i = 0; i < restartFetchCount; ++i)
        server.setAnswer(QStringLiteral("/10.1000/restart.%1").arg(i).toUtf8(),
            RecordedAnswer::text(200, "text/html", "<html><title>Quick</title></html>"));
    scheduler->setPersistedOperationsRestoreDelay(0.01);
    scheduler->restoreScheduledOperations();
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return server.requests().size() >= restartFetchCount; }, std::chrono::seconds(60)));
    // Lets a surplus request arrive before the list is taken. The list keeps duplicates, so a page
    // asked for twice would appear twice and fail the comparison.
    zr::test::fetch::settleScheduling(*scheduler);
    QStringList asks;
    for (const auto& request : server.requests())
        asks.append(QString::fromUtf8(request.path()));
    asks.sort();
    EXPECT_EQ(asks, (QStringList{QStringLiteral("/10.1000/restart.0"), QStringLiteral("/10.1000/restart.1"),
                        QStringLiteral("/10.1000/restart.2")}));
    queueStore->closeDatabase();
    // The part after the bar sets distinct publications against all fetch events: 3/3 is one event
    // each, whereas a second event for one of them would give 3/4. The 0 says that no queued event
    // of this subtype is left.
    EXPECT_EQ(runTool(QStringLiteral("sqlite3"),
                  {rows, QStringLiteral("SELECT (SELECT COUNT(*) FROM QueueEvent WHERE subtype = 5) || '|' || "
                                        "(SELECT COUNT(DISTINCT device_id) || '/' || COUNT(*) FROM FetchEvent)")}),
        QStringLiteral("0|3/3"));
}

// The four rule files the configuration host serves: the fetchers' and the
// web parsers' three.
class RuleFilePeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        // The library whose support folder keeps the rule files.
        const QString shared = zr::test::homePath(QStringLiteral("Documents/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_CONFIGURATION_HOST");
        // The files are removed while the library locations still stand, since storedPath() is
        // worked out from them; after the reset below it could name another place. For a file that
        // was never stored, remove() just returns false.
        for (const QString& name : names)
            QFile::remove(storedPath(name));
        ZRDataFetcher::forgetDataFetcherExclusions();
        ZRWebParser::forgetWebParserExclusions();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        NetworkFetchStoreTest::TearDown();
    }

    static QString storedPath(const QString& name)
    {
        return QDir(ZRLibraryLocations::supportDirectory()).filePath(name + QStringLiteral(".plist"));
    }

    // The program's output; its exit code is checked.
    static QByteArray output(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    // The rules as plistutil's XML gives them, a dictionary of string arrays,
    // written out as JSON; any other element in it fails the test.
    static QByteArray rulesFromPlistutilXML(const QByteArray& xml)
    {
        QXmlStreamReader reader(xml);
        QJsonObject rules;
        QString key;
        QJsonArray values;
        // Depth counts open elements: plist is 1, dict 2, key and array 3, string 4. For a key
        // example.org with the list ALL, the key is kept at depth 3, the string is appended at
        // depth 4, and the array's end stores the pair.
        int depth = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                ++depth;
                const QString name = reader.name().toString();
                if (name == QStringLiteral("key") && depth == 3) {
                    key = reader.readElementText();
                    // readElementText() reads past the end tag too, so the end branch below never
                    // sees this element and the depth is lowered here. Without that, the array
                    // after the first key would be counted at depth 4 and rejected.
                    --depth;
                } else if (name == QStringLiteral("string") && depth == 4) {
                    values.append(reader.readElementText());
                    --depth;
                } else if (name == QStringLiteral("array") && depth == 3) {
                    // A fresh list at each array start keeps the strings of one key out of the
                    // next, and makes an empty array come out as [].
                    values = QJsonArray();
                } else if (!(name == QStringLiteral("plist") && depth == 1)
                           && !(name == QStringLiteral("dict") && depth == 2)) {
                    ADD_FAILURE() << "unexpected element " << name.toStdString() << " at depth " << depth;
                }
            } else if (reader.isEndElement()) {
                if (reader.name() == QStringLiteral("array") && depth == 3)
                    rules.insert(key, values);
                --depth;
            }
        }
        // Broken or cut-off XML ends the loop as well, since atEnd() is true after an error; this
        // check tells it from a complete read.
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        return QJsonDocument(rules).toJson();
    }

    LoopbackHTTPServer server;
    // Order counts: the served rules are matched to these names by index, and the test drops the
    // first name to get the three that belong to the web parsers.
    const QStringList names{ZRDataFetcherExclusionsFileName, ZRWebParserExclusionsFileName, ZRPDFParserRulesFileName,
                            ZRPDFParserURLExclusionsFileName};
};

TEST_F(RuleFilePeerTest, EveryPersistedRuleFileReadsInPlistutilAsTheJSONServedByJq)
{
    const QString plistutil = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (plistutil.isEmpty() || jq.isEmpty())
        GTEST_SKIP() << "plistutil or jq is missing";
    // Each file its own rules; the strings carry what a property list must
    // escape or keep whole (markup characters, quotes, letters beyond Latin-1
    // and beyond the basic plane, escaped slashes), and one list is empty.
    const QList<QByteArray> served{
        R"({"ALL": ["com.halvorsek.tomely3.fetcher.bookmetrix"], "example.org": ["ALL"],
            "journals.example.com": [], "soci\u00e9t\u00e9.example": ["com.halvorsek.tomely2.importer.pdf"]})",
        R"({"example.net": ["com.adobe.pdf", "org.dublincore"], "a&b.example": ["org.crossref"]})",
        R"({"journals.example.com": ["//a[contains(@href, \".pdf\") and not(@rel=\"x\")]",
                                     "<meta name=\"citation_pdf_url\">"],
            "ALL": ["a[href$='.pdf'] \u00e9\u6587 \ud83d\udcc4"]})",
        R"({"ALL": ["https:\/\/example.org\/cgi-bin\/*", "10.5555/*9999"], "tracker.example": ["*"]})",
    };
    QTemporaryDir work(zr::test::homePath(QStringLiteral("rules-XXXXXX")));
    ASSERT_TRUE(work.isValid());
    for (qsizetype index = 0; index < names.size(); ++index) {
        server.setAnswer(QStringLiteral("/tomely/%1.json").arg(names[index]).toUtf8(),
                         RecordedAnswer::text(200, "application/json", served[index]));
        QFile file(work.filePath(names[index] + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(served[index]);
    }

    const auto fetchers = ZRPluginController::create<ZRDataFetcherController>(
        QList<ZRDataFetcherController::FetcherRegistration>{});
    std::promise<bool> fetcherRules;
    fetchers->updateDataFetcherConfigFiles([&](bool stored) { fetcherRules.set_value(stored); });
    const auto parsers = ZRPluginController::create<ZRWebParserController>();
    std::promise<QStringList> parserRules;
    parsers->updateWebParserConfigFiles([&](const QStringList& stored) { parserRules.set_value(stored); });
    // The futures can be taken after the calls, since a value already set is kept in the promise's
    // shared state.
    auto fetcherDone = fetcherRules.get_future();
    auto parserDone = parserRules.get_future();
    // This wait does not serve the main loop, so it succeeds only if the callback comes on another
    // thread or had come before the call returned. The time limit turns a missing callback into a
    // failure instead of a hang.
    ASSERT_EQ(fetcherDone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(parserDone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(fetcherDone.get());
    QStringList stored = parserDone.get();
    stored.sort();
    QStringList parserNames = names.mid(1);
    parserNames.sort();
    EXPECT_EQ(stored, parserNames);
    EXPECT_EQ(server.requests().size(), 4);

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = storedPath(name);
        ASSERT_TRUE(QFile::exists(path));
        const QByteArray xml = output(plistutil, {QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("xml")});
        ASSERT_TRUE(xml.contains("<plist")) << xml.toStdString();
        QFile read(work.filePath(name + QStringLiteral(".read.json")));
        ASSERT_TRUE(read.open(QIODevice::WriteOnly));
        read.write(rulesFromPlistutilXML(xml));
        // jq opens this file by name while the object is still in scope, so the buffered text has
        // to be written out now.
        read.close();
        // Both texts pass through the same jq: -S sorts the object keys, and escapes are printed
        // alike, so a served \/ matches a stored plain slash. Arrays keep their order, so a
        // reordered list still fails.
        const QByteArray theirs = output(jq, {QStringLiteral("-S"), QStringLiteral("."), read.fileName()});
        const QByteArray servedSorted
            = output(jq, {QStringLiteral("-S"), QStringLiteral("."), work.filePath(name + QStringLiteral(".json"))});
        // Two empty outputs would compare equal, so the served side must hold something.
        EXPECT_FALSE(servedSorted.trimmed().isEmpty());
        EXPECT_EQ(QString::fromUtf8(theirs), QString::fromUtf8(servedSorted));
    }
}

} // namespace
