// The metrics fetchers end to end: asked through the data-fetcher controller
// for stored publications, answered by a loopback service, cached for the
// day, the PDF their answer names downloaded and attached by the fetch
// controller (read back by Debian's sqlite3, cmp and pdfinfo); and every
// accessor of the records checked against what Debian's jq finds at the same
// key path of the same answers.

#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/fetch/metrics/ZRDataFetcherAltmetrics.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZRBibliometricRecord.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;

// Gives the path rather than the bytes because jq opens the fixture itself, while the records
// under test are built from bytes that metricsPeerFixture() reads from the same path.
QString metricsPeerFixturePath(const char* name)
{
    return QDir(zr::test::fixturesPath()).filePath(u("metrics/") + QString::fromLatin1(name));
}

// Reads the fixture whole. A file that cannot be opened is a non-fatal failure, since a fatal
// assertion cannot be used in a function that returns a value; the caller then goes on with empty
// bytes.
QByteArray metricsPeerFixture(const char* name)
{
    QFile file(metricsPeerFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// What jq finds at the filter in the file; undefined when it finds nothing
// (jq's "empty").
QJsonValue metricsPeerJq(const QString& jq, const QString& filter, const QString& file)
{
    QProcess process;
    // The filter is wrapped in brackets, so whatever stream it yields becomes one JSON array: 42.5
    // arrives as [42.5] and "empty" as []. QJsonDocument holds an array or an object at its top
    // level, so a bare number could not be read back.
    process.start(jq, {u("-c"), u("[") + filter + u("]"), file});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray found = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // A key that is present with null arrives as [null] and stays Null, which QJsonValue tells
    // apart from the Undefined given for an empty array. Of several results the first is taken.
    return found.isEmpty() ? QJsonValue(QJsonValue::Undefined) : found.first();
}

// Collects the outcome of each fetch for the tests to look at. A success appends to records and
// uuids in the same call, so one index describes the same notice in both lists; a failure is
// counted apart and adds no entry.
class MetricsNotificationsCounted : public ZRAltmetricsFetcherNotificationObserver {
public:
    // The registration lasts as long as the object: the constructor hands out this, and the
    // destructor withdraws it before the lists below are destroyed.
    MetricsNotificationsCounted() { zr::fetch::addAltmetricsFetcherObserver(this); }
    ~MetricsNotificationsCounted() override { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    void didFailToFetchAltmetricsData(const ZRNotification&) override { ++failures; }
    void didSucceedToFetchAltmetricsData(const ZRNotification& notification) override
    {
        // The notice carries the record under its base type, and the value must be asked for as
        // exactly that type. A failed cast appends a null pointer instead of skipping the notice,
        // so the size still counts it; the tests therefore check a pointer before using it.
        records.append(std::dynamic_pointer_cast<ZRBibliometricRecordAltMetrics>(
            notification.object().value<std::shared_ptr<ZRBibliometricRecord>>()));
        uuids.append(notification.userInfo().value(ZRTomelyUUIDKey).toString());
    }
    // Counted so that ask() ends as soon as a fetch fails, instead of using up its whole timeout
    // waiting for a record.
    int failures = 0;
    QList<std::shared_ptr<ZRBibliometricRecordAltMetrics>> records;
    QStringList uuids;
};

// Sets up a store, a loopback metrics service and a controller holding the metrics fetcher alone.
// A test prepares answers on the server, stores publications, calls ask() and then compares the
// server's requests with what the observer has seen.
class MetricsFetcherPeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        // A fatal assertion in the base SetUp() leaves that function alone, so it has to be looked
        // for here. Returning early leaves controller null, which TearDown() allows for.
        if (HasFatalFailure())
            return;
        // Set before the controller is created, so the loopback address is in place whether a
        // fetcher reads it when made or when it sends a request.
        qputenv("TOMELY_ALTMETRIC_API_HOST", server.baseAddress().toUtf8());
        qputenv("TOMELY_ALTMETRIC_API_KEY", "duxhc6oix6ptl0lpmaa");
        // The delay is registered by host, and the service runs on 127.0.0.1. With zero the
        // requests that follow each other in a test are not spaced out.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {u("ZRDataFetcherAltmetrics"), ZRExternalIDSourceAltmetrics,
                 ZRDataFetcherController::maker<ZRDataFetcherAltmetrics>()}});
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown() after a failed SetUp() too, when there may be no controller.
        // Otherwise each fetcher's queue is drained first, so no operation is still running when
        // the fetchers are released.
        if (controller) {
            for (const auto& plugin : controller->allPlugins())
                plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        }
        controller.reset();
        // The environment belongs to the whole process. Left set, these would point later tests at
        // a server that no longer exists.
        qunsetenv("TOMELY_ALTMETRIC_API_HOST");
        qunsetenv("TOMELY_ALTMETRIC_API_KEY");
        NetworkFetchStoreTest::TearDown();
    }

    // Looks the fetcher up by identifier, as it was registered. The result is null when it is not
    // found or is not a data fetcher, and callers assert on it.
    std::shared_ptr<ZRDataFetcher> altmetrics() const
    {
        for (const auto& plugin : controller->allPlugins()) {
            if (plugin->identifier() == ZRExternalIDSourceAltmetrics)
                return std::dynamic_pointer_cast<ZRDataFetcher>(plugin);
        }
        return nullptr;
    }

    // Asks the controller, as the host application does, and waits for the
    // notification.
    void ask(const std::shared_ptr<ZRPublication>& item, qsizetype notifications)
    {
        const auto fetcher = altmetrics();
        // A fatal assertion here leaves ask() but not the test that called it, which is why the
        // tests check the number of records again before indexing into them.
        ASSERT_TRUE(fetcher);
        ASSERT_TRUE(controller->fetchDataForManagedObject(item, fetcher, nullptr));
        // The count is the total since SetUp(), not the number for this call: a first ask passes 1
        // and the next passes 2. Successes and failures both count towards it, and the main loop
        // has to run for the wait to make progress.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] { return seen.records.size() + seen.failures >= notifications; }, std::chrono::seconds(30)));
        // The notice may come before its operation has ended. Draining the queue keeps one ask
        // from overlapping the next, and with it the order of requests and notices.
        fetcher->operationQueue()->waitUntilAllOperationsAreFinished();
    }

    // Members are destroyed in reverse order: the observer unregisters first, then any controller
    // left over goes, and the server they talk to goes last.
    LoopbackHTTPServer server;
    std::shared_ptr<ZRDataFetcherController> controller;
    MetricsNotificationsCounted seen;
};

TEST_F(MetricsFetcherPeerTest, StoredPublicationsByDOIAndByArXivGetTheirRecordsOnceADay)
{
    QByteArray answer = metricsPeerFixture("altmetric-full.json");
    // The fixture names a publisher on a reserved example host. The link is rewritten to an
    // address on the loopback service, so the expected download link is known and lies on the
    // configured host.
    const QByteArray publisherPDF = (server.baseAddress() + u("/publisher/101.pdf")).toUtf8();
    answer.replace("https://publisher.example/articles/101.pdf", publisherPDF);
    server.setAnswer("/v1/fetch/doi/10.5555/jpex.2010.12.3.101", RecordedAnswer::text(200, "application/json", answer));
    // The path has 1234.5678 although the publication is given 1234.5678v2 below: the version
    // suffix must be dropped before the service is asked.
    server.setAnswer("/v1/fetch/arxiv_id/1234.5678", RecordedAnswer::text(200, "application/json", answer));

    const auto byDOI = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("doi"), u("10.5555/jpex.2010.12.3.101")}}));
    // Stored without a DOI, so the arXiv identifier is what the request has to be built from.
    const auto byArXiv = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    ASSERT_TRUE(byDOI && byArXiv);
    byArXiv->setRepositoryIDForSource(u("1234.5678v2"), ZRRepositoryIDSourceARXIV);
    byArXiv->save();

    ask(byDOI, 1);
    ask(byArXiv, 2);
    // Fatal, because the lines below index into the requests. Their order is certain, as each
    // ask() waits for its fetch to end before the next begins.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).path(), QByteArray("/v1/fetch/doi/10.5555/jpex.2010.12.3.101"));
    EXPECT_EQ(server.requests().at(1).path(), QByteArray("/v1/fetch/arxiv_id/1234.5678"));
    ASSERT_EQ(seen.records.size(), 2);
    EXPECT_EQ(seen.failures, 0);
    EXPECT_EQ(seen.uuids, (QStringList{byDOI->uuid(), byArXiv->uuid()}));
    for (const auto& record : seen.records) {
        ASSERT_TRUE(record);
        EXPECT_EQ(record->score(), QJsonValue(42.5));
    }
    // The answer's PDF on the configured publisher becomes the download link.
    EXPECT_EQ(byDOI->externalURLForSource(ZRExternalURLSourceDownload), QString::fromUtf8(publisherPDF));
    EXPECT_EQ(byArXiv->externalURLForSource(ZRExternalURLSourceDownload), QString::fromUtf8(publisherPDF));

    // Within the day the cache answers both; the service sees nothing more.
    ask(byDOI, 3);
    ask(byArXiv, 4);
    EXPECT_EQ(server.requests().size(), 2);
    ASSERT_EQ(seen.records.size(), 4);
    ASSERT_TRUE(seen.records.at(3));
    // Index 3 is the second notice for the arXiv publication, the one answered from the cache, so
    // the stored answer must still parse into a full record. The address is the shortest of the
    // answer's links, the same choice as in the jq comparison below.
    EXPECT_EQ(seen.records.at(3)->publicationURL(), u("https://publisher.example/a/101"));
}

// The same with the PDF fetcher beside the metrics fetcher and the fetch
// controller listening for changes, as the host application runs them, and a
// publisher of its own (configured as the DOI resolver) serving the PDF.
class MetricsToPDFPeerTest : public MetricsFetcherPeerTest {
protected:
    void SetUp() override
    {
        MetricsFetcherPeerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Set before the fetchers are created, like the service address in the base class, so that
        // the publisher's links count as belonging to a configured host.
        qputenv("TOMELY_DOI_RESOLVER_HOST", publisher.baseAddress().toUtf8());
        // Replaces the controller made by the base SetUp(). Nothing has been asked of that one
        // yet, so it can be dropped without waiting for its queues.
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {u("ZRDataFetcherPDF"), ZRExternalIDSourcePDF, ZRDataFetcherController::maker<ZRDataFetcherPDF>()},
                {u("ZRDataFetcherAltmetrics"), ZRExternalIDSourceAltmetrics,
                 ZRDataFetcherController::maker<ZRDataFetcherAltmetrics>()}});
        // The scheduler is given the same controller that ask() uses. It gets its store before it
        // registers for notifications, so the first change notice it handles already finds the
        // library.
        scheduler = ZROperationQueueController::create<ZRFetchController>(controller);
        scheduler->setLibraryStore(library);
        scheduler->registerForNotifications();
    }
    void TearDown() override
    {
        // The scheduler is settled and released before the base class drains the fetchers, so no
        // change notice can start new work on a queue that has already been waited for.
        if (scheduler)
            zr::test::fetch::settleScheduling(*scheduler);
        scheduler.reset();
        qunsetenv("TOMELY_DOI_RESOLVER_HOST");
        MetricsFetcherPeerTest::TearDown();
    }

    // Runs a program and returns its trimmed output. Without exitCode a non-zero exit fails the
    // test; with it the code goes to the caller, for programs such as cmp whose exit code is the
    // answer.
    static QString tool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        if (exitCode)
            *exitCode = process.exitCode();
        else
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // A second server keeps the PDF downloads apart from the metrics requests, so each kind can be
    // counted by itself.
    LoopbackHTTPServer publisher;
    std::shared_ptr<ZRFetchController> scheduler;
};

TEST_F(MetricsToPDFPeerTest, ThePDFTheAnswerNamesIsDownloadedAndAttachedAsSqliteCmpAndPdfinfoSeeIt)
{
    const QString real = u("/usr/share/doc/biber/biber.pdf");
    const QString sqlite = QStandardPaths::findExecutable(u("sqlite3"));
    const QString cmp = QStandardPaths::findExecutable(u("cmp"));
    const QString pdfinfo = QStandardPaths::findExecutable(u("pdfinfo"));
    if (!QFile::exists(real) || sqlite.isEmpty() || cmp.isEmpty() || pdfinfo.isEmpty())
        GTEST_SKIP() << "biber's documentation, sqlite3, cmp or pdfinfo is missing";
    QFile served(real);
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    // Served as a plain download: only the first bytes make it a PDF.
    publisher.setAnswer("/articles/101.pdf", RecordedAnswer::text(200, "application/octet-stream", served.readAll()));
    QByteArray answer = metricsPeerFixture("altmetric-full.json");
    const QString publisherPDF = publisher.url(u("/articles/101.pdf")).toString();
    answer.replace("https://publisher.example/articles/101.pdf", publisherPDF.toUtf8());
    server.setAnswer("/v1/fetch/doi/10.5555/jpex.2010.12.3.101", RecordedAnswer::text(200, "application/json", answer));

    const auto item = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("doi"), u("10.5555/jpex.2010.12.3.101")}}));
    ASSERT_TRUE(item);
    const auto pdfs = std::dynamic_pointer_cast<ZRPDFsController>(item->controller()->pdfsController());
    ASSERT_TRUE(pdfs);
    // Stored with a DOI only, the publication gives the PDF fetcher nothing
    // to fetch yet.
    EXPECT_EQ(controller->pluginsForManagedObject(*item, {}).size(), 1);

    // On return the metrics record has been announced, but the PDF download it sets off may still
    // be running; the wait further down covers that.
    ask(item, 1);
    ASSERT_EQ(seen.records.size(), 1);
    EXPECT_EQ(item->externalURLForSource(ZRExternalURLSourceDownload), publisherPDF);
    // The metrics fetcher's change notice starts the PDF fetcher, which
    // attaches the file on the download's thread: asked of the store.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return pdfs->primaryPDFForPublication(item) != nullptr; },
                                           std::chrono::seconds(60)));
    // Settled before anything is counted or read, so that the attached record is taken after the
    // scheduled work has ended and a surplus request would already show.
    zr::test::fetch::settleScheduling(*scheduler);
    const auto attached = pdfs->primaryPDFForPublication(item);
    ASSERT_TRUE(attached);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), QByteArray("/v1/fetch/doi/10.5555/jpex.2010.12.3.101"));
    ASSERT_EQ(publisher.requests().size(), 1);
    EXPECT_EQ(publisher.requests().first().path(), QByteArray("/articles/101.pdf"));
    EXPECT_EQ(attached->url(), publisherPDF);

    // sqlite3 finds the one file row of the publication, primary and a PDF,
    // at the path the record gives.
    const QString row = tool(sqlite, {u("-separator"), u("|"), library->databasePath(),
                                      u("SELECT COUNT(*), MAX(mime_type), MAX(is_primary), MAX(path), MAX(pages) "
                                        "FROM PDF WHERE object_id = '%1'")
                                          .arg(item->uuid())});
    // An aggregate query returns one row even when nothing matches, so the count has to be 1; each
    // MAX is then that single row's own value. The type must read application/pdf although the
    // server announced application/octet-stream.
    EXPECT_EQ(row, u("1|application/pdf|1|%1|%2").arg(attached->path()).arg(attached->pages()));

    // The file on disk is the served PDF, byte for byte, and reads as one.
    const QString stored = attached->full_path();
    ASSERT_TRUE(QFile::exists(stored)) << stored.toStdString();
    // Starts at -1, which is not an exit code of cmp, so the check for 0 passes on a real
    // comparison and not on a value left untouched.
    int same = -1;
    tool(cmp, {real, stored}, &same);
    EXPECT_EQ(same, 0);
    // pdfinfo prints one property to a line, and the multiline option lets ^ and $ match at each
    // of them. From a line such as "Pages:   12" the capture is "12".
    const QRegularExpressionMatch pages
        = QRegularExpression(u("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
              .match(tool(pdfinfo, {stored}));
    ASSERT_TRUE(pages.hasMatch());
    EXPECT_GT(attached->pages(), 0);
    EXPECT_EQ(attached->pages(), pages.captured(1).toLongLong());

    // A second ask within the day comes from the cache and starts no second
    // download: the publication has its file.
    ask(item, 2);
    // Gives a second download, had one been scheduled, the time to reach the publisher before the
    // requests are counted.
    zr::test::fetch::settleScheduling(*scheduler);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(publisher.requests().size(), 1);
    EXPECT_EQ(tool(sqlite, {library->databasePath(),
                            u("SELECT COUNT(*) FROM PDF WHERE object_id = '%1'").arg(item->uuid())}),
              u("1"));
}

TEST_F(MetricsFetcherPeerTest, EveryAccessorEqualsWhatJqFindsAtItsKeyPath)
{
    const QString jq = QStandardPaths::findExecutable(u("jq"));
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is missing";
    const QString full = metricsPeerFixturePath("altmetric-full.json");
    // The record is built from the bytes of the same file jq opens by path, so a difference can
    // only come from how the two read it.
    const auto record = ZRBibliometricRecordAltMetrics::recordWithJSONData(metricsPeerFixture("altmetric-full.json"));
    ASSERT_TRUE(record);
    struct Case {
        const char* name;
        QJsonValue value;
        const char* filter;
    };
    // Where an accessor does more than look up a key, the filter repeats its work. Mentions are
    // the counts without readers and unique_users, and the publication address is the shortest
    // link. A quote "abc" becomes {"is_quote": true, "description": "abc"}, an object keeps its
    // description alone, and anything else is dropped. For the missing key, "// empty" turns jq's
    // null into no result, which metricsPeerJq() returns as Undefined.
    const QList<Case> cases{
        {"identifier", record->identifier(), ".altmetric_id"},
        {"score", record->score(), ".score"},
        {"doi", record->doi(), ".citation.doi"},
        {"pmid", record->pmid(), ".citation.pmid"},
        {"arxivID", record->arxivID(), ".citation.arxiv_id"},
        {"adsID", record->adsID(), ".citation.ads_id"},
        {"pdfURLString", record->pdfURLString(), ".citation.pdf_url"},
        {"scores", record->scores(), ".altmetric_score"},
        {"allPosts", record->allPosts(), ".posts"},
        {"blogPosts", record->blogPosts(), ".posts.blogs"},
        {"tweets", record->tweets(), ".posts.twitter"},
        {"reviews", record->reviews(), ".reviews"},
        {"demographics", record->demographics(), ".demographics"},
        {"readers", record->readers(), ".counts.readers"},
        {"mentions", record->mentions(), ".counts | del(.readers, .unique_users)"},
        {"donutURL", QJsonValue(record->donutURL().toString()), ".images.medium"},
        {"publicationURL", QJsonValue(record->publicationURL()),
         ".citation.links | sort_by(length) | .[0]"},
        {"quotes", record->quotes(),
         "[.selected_quotes[] | if type == \"string\" then {is_quote: true, description: .}"
         " elif type == \"object\" and has(\"description\") then {is_quote: true, description: .description}"
         " else empty end]"},
        {"a missing key", record->valueForKeyPath({u("citation"), u("isbn")}), ".citation.isbn // empty"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // QJsonValue compares type as well as content, so a number returned as a string would fail
        // here.
        EXPECT_EQ(entry.value, metricsPeerJq(jq, QString::fromLatin1(entry.filter), full));
    }

    const QString book = metricsPeerFixturePath("bookmetrix-book.json");
    // The answer wraps the record in "book". The record is built from the inner object, whereas jq
    // reads the whole file, so its filters begin with .book.
    const auto bookRecord = ZRBibliometricRecordBookmetrix::recordWithDictionary(
        QJsonDocument::fromJson(metricsPeerFixture("bookmetrix-book.json")).object().value(u("book")).toObject());
    ASSERT_TRUE(bookRecord);
    EXPECT_EQ(bookRecord->identifier(), metricsPeerJq(jq, u(".book.id"), book));
    // Undefined and not an empty string: an absent DOI has to stay distinguishable from an empty
    // one.
    EXPECT_EQ(bookRecord->doi(), QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(bookRecord->readers(), metricsPeerJq(jq, u(".book.counts.readers"), book));
    EXPECT_EQ(bookRecord->mentions(), metricsPeerJq(jq, u(".book.counts | del(.readers, .unique_users)"), book));
}

TEST_F(MetricsFetcherPeerTest, NotFoundAndBadGatewayGiveTheTableCodes)
{
    struct Case {
        const char* name;
        int status;
        qint64 first;
        qint64 second;
        int requests;
    };
    // A 404 is cached and read again as "no record" (-504); a 502 is not
    // cached, so it is asked again and fails with its code once more.
    const QList<Case> cases{
        {"not found", 404, ZROperationCancelledError, -504, 1},
        {"bad gateway", 502, -404, -404, 2},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The server is shared by both cases, so the requests of the first are cleared before
        // those of the second are counted.
        server.clearRequests();
        // Each status gets a DOI of its own, such as 10.5555/status.404, so an answer cached in
        // one case cannot serve the other.
        const QString doi = u("10.5555/status.") + QString::number(entry.status);
        server.setAnswer(("/v1/fetch/doi/" + doi).toUtf8(), RecordedAnswer::text(entry.status, "text/plain", "none"));
        const auto item = std::dynamic_pointer_cast<ZRPublication>(storedPublication({{u("doi"), doi}}));
        ASSERT_TRUE(item);
        const auto fetcher = std::dynamic_pointer_cast<ZRDataFetcherAltmetrics>(altmetrics());
        ASSERT_TRUE(fetcher);
        QList<qint64> codes;
        for (int run = 0; run < 2; ++run) {
            // Lives for one pass of the loop. While it exists the fetch runs synchronously, which
            // is why the operation's error can be read on the next line without waiting.
            const ZRPlugin::SynchronousRun synchronous(*fetcher);
            const auto operation = fetcher->fetchDataForManagedObject(item, nullptr);
            ASSERT_TRUE(operation);
            const ZRError error = operation->error();
            // A cancellation that wraps another error is reported by the wrapped code; one that
            // wraps nothing keeps its own. For 404 the first run gives ZROperationCancelledError
            // and the second -504, while 502 gives -404 both times.
            codes.append(error.code() == ZROperationCancelledError && error.underlyingError()
                             ? error.underlyingError()->code()
                             : error.code());
        }
        EXPECT_EQ(codes, (QList<qint64>{entry.first, entry.second}));
        // The total of both runs: one request when the second was answered from the cache, two
        // when the service was asked again.
        EXPECT_EQ(server.requests().size(), entry.requests);
    }
}

} // namespace
