// Paging an SRU catalogue through the search framework: 20 batches of 20
// Dublin Core records from the Gutenberg member, each a searchRetrieve request
// to a loopback server that holds its answer 20 ms, each batch started from
// the run details of the one before once the observer had its publications.
// The peer fetches the same 20 pages one after another with one libcurl
// handle.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"
#include "bench/CurlBaseline.h"
#include "bench/LoopbackSearchBench.h"
#include "bench/SearchBatchObserver.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QUrlQuery>

#include <mutex>

namespace {

// The two counts multiply to 400 records, which is both the total the server reports and the
// number the engine benchmark must bring back. batchSize also goes into the engine's batch_size
// preference and into maximumRecords of the expected addresses, so all of these change together.
constexpr int batchCount = 20;
constexpr int batchSize = 20;
// With 20 answers held 20 ms each, a client that waits for one page before asking for the next
// cannot finish a pass in less than about 400 ms.
constexpr auto answerDelay = std::chrono::milliseconds(20);
// The path already opens the query part, so pageAddress joins its parameters with an ampersand.
const QString endpointPath = QStringLiteral("/gutenberg?version=1.1");

// One searchRetrieve answer: the total, then the records from `start` (1-based).
QByteArray answerPage(qint64 start)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zs:searchRetrieveResponse"
                     " xmlns:zs=\"http://www.loc.gov/zing/srw/\"><zs:version>1.1</zs:version><zs:numberOfRecords>"
        + QByteArray::number(batchCount * batchSize) + "</zs:numberOfRecords><zs:records>";
    // A page for start 21 holds records 21 to 40. The last batch starts at 19 * 20 + 1 = 381 and
    // so ends at 400, the reported total.
    for (qint64 index = start; index < start + batchSize; ++index) {
        // The number is worked into the title, second creator, description, identifier and
        // position, so no two records are alike. The year runs from 1850 to 1949 and wraps: record
        // 99 gets 1949, record 100 gets 1850 again.
        const QByteArray number = QByteArray::number(index);
        xml += "<zs:record><zs:recordSchema>info:srw/schema/1/dc-v1.1</zs:recordSchema>"
               "<zs:recordPacking>xml</zs:recordPacking><zs:recordData><srw_dc:dc"
               " xmlns:srw_dc=\"info:srw/schema/1/dc-schema\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
               "<dc:title>The reading of book "
            + number + ", a study in many parts</dc:title><dc:creator>Smith, John</dc:creator><dc:creator>Jones, Anne "
            + number + "</dc:creator><dc:date>" + QByteArray::number(1850 + index % 100)
            + "</dc:date><dc:subject>Reading</dc:subject><dc:subject>Books -- History</dc:subject>"
              "<dc:language>en</dc:language><dc:publisher>Project Books</dc:publisher>"
              "<dc:description>A book read in the study, number "
            + number + ".</dc:description><dc:type>Text</dc:type><dc:identifier>http://books.example.org/ebooks/"
            + number + "</dc:identifier></srw_dc:dc></zs:recordData><zs:recordPosition>" + number
            + "</zs:recordPosition></zs:record>";
    }
    return xml + "</zs:records></zs:searchRetrieveResponse>";
}

// The request targets the server saw, in order.
std::mutex requestsMutex;
// Guarded by requestsMutex: the server's handler appends here while the engine benchmark clears
// the list before a pass and compares it afterwards.
QList<QByteArray> requestTargets;

// The first call creates the server and installs the handler through the initialiser of `ready`,
// which runs once. Later calls return the same instance, so the addresses of both benchmarks point
// to one server.
zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer instance;
    static const bool ready = [] {
        instance.setHandler([](const zr::test::RecordedRequest& request) {
            {
                // The inner block gives the lock back before the page is built, so it is held just
                // for the append.
                const std::lock_guard lock(requestsMutex);
                requestTargets.append(request.target);
            }
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            auto answer = zr::test::RecordedAnswer::text(200, "text/xml; charset=UTF-8",
                answerPage(query.queryItemValue(QStringLiteral("startRecord")).toLongLong()));
            answer.headDelay = answerDelay;
            return answer;
        });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

// The request the engine sends for the batch (its query "reading" as CQL).
QByteArray pageAddress(qint64 start)
{
    // arg() fills the lowest-numbered marker first, so start replaces %1 and batchSize replaces
    // %2. The escapes %3D, %22, %28 and %29 also read as markers, but with higher numbers, and
    // survive because there are two arg() calls. A third one would turn %3D into its value
    // followed by D.
    return server()
        .url(endpointPath
            + QStringLiteral("&operation=searchRetrieve&query=cql.serverChoice+%3D+%28%22reading%22%29&startRecord=%1"
                             "&maximumRecords=%2&recordSchema=dc")
                  .arg(start)
                  .arg(batchSize))
        .toEncoded();
}

void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    // The addresses are made before the timed loop. startRecord counts from 1, so the batches
    // start at 1, 21, 41 and so on up to 381.
    QList<QByteArray> addresses;
    for (int index = 0; index < batchCount; ++index)
        addresses.append(pageAddress(qint64(index) * batchSize + 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses));
}

void BM_SRUSearchBatches(benchmark::State& state)
{
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{{QStringLiteral("ZRSearchEngineGutenberg"),
            ZRSearchEnginePluginController::maker<ZRSearchEngineGutenberg>()}});
    const auto engine = controller->searchEngineWithIdentifier(ZRRepositoryIDSourceGBERG);
    if (!engine) {
        state.SkipWithError("No engine");
        return;
    }
    // The engine must ask for as many records per page as pageAddress does, or the comparison at
    // the end fails on maximumRecords.
    engine->setPreference(QString::number(batchSize), QStringLiteral("batch_size"));
    qint64 records = 0;
    for (auto _ : state) {
        {
            // The curl benchmark and earlier passes reach the same server and leave their targets
            // in the list; without clearing, the comparison below would see them too.
            const std::lock_guard lock(requestsMutex);
            requestTargets.clear();
        }
        records = bench::pageThroughBatches(*controller, engine, QStringLiteral("reading"), batchCount);
    }
    if (records != qint64(batchCount) * batchSize)
        state.SkipWithError("The batches did not bring every record");
    // Both arms ask for the very same pages.
    QList<QByteArray> expected;
    // The server records a target as path and query, so scheme and authority are cut from the
    // expected addresses. Comparing the lists checks the order of the requests as well as their
    // content.
    for (int index = 0; index < batchCount; ++index)
        expected.append(QUrl::fromEncoded(pageAddress(qint64(index) * batchSize + 1))
                            .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    const std::lock_guard lock(requestsMutex);
    if (requestTargets != expected)
        state.SkipWithError("The engine asked for other pages than the baseline fetches");
}

// Each repetition is one pass over the 20 pages. Real time is what counts, since most of a pass is
// spent waiting for answers and would hardly show as CPU time.
BENCHMARK(BM_CurlFetchesOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_SRUSearchBatches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The endpoint lambda gives the same base that pageAddress builds on, so both sides reach the
    // same pages. The benchmark names are plain strings and have to follow the function names if
    // those change.
    return bench::runLoopbackSearchBenchmarks(
        argc, argv, "TOMELY_SRU_GUTENBERG_ENDPOINT", [] { return server().baseAddress() + endpointPath; },
        "BM_SRUSearchBatches", "BM_CurlFetchesOneAfterAnother", batchCount, "batch", "search");
}
