// Paging the scholarly web search through the search framework: 20 result
// pages of 20 results, each a request to a loopback server that holds its
// answer 20 ms, each batch started from the run details of the one before
// once the observer had its publications. The peer fetches the same 20 pages
// one after another with one libcurl handle.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"
#include "bench/LoopbackSearchBench.h"
#include "bench/CurlBaseline.h"
#include "bench/ScratchLibrary.h"
#include "bench/SearchBatchObserver.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>

namespace {

constexpr int pageCount = 20;
constexpr int pageSize = 20;
constexpr auto answerDelay = std::chrono::milliseconds(20);

// Answers the page whose first record is number `start`: 40 gives the records 40 to 59, the first
// of them dated 1990 + 40 % 30 = 2000. The page always holds pageSize records, whatever number the
// request asks for, and start has no upper limit here.
QByteArray resultPage(qint64 start)
{
    QByteArray html = "<!DOCTYPE html><html><head><title>Results</title></head><body><div id=\"gs_ab_md\">About "
        + QByteArray::number(pageCount * pageSize) + " results (0.04 sec)</div>";
    for (qint64 index = start; index < start + pageSize; ++index) {
        const QByteArray number = QByteArray::number(index);
        html += "<div class=\"gs_r gs_or gs_scl\"><div class=\"gs_ri\"><h3 class=\"gs_rt\"><a href=\"https://papers.example.org/"
            + number + ".pdf\">Result " + number + " of the page reading study</a></h3><div class=\"gs_a\">J Smith, A Jones - Journal of Page Studies, "
            + QByteArray::number(1990 + index % 30) + " - example.org</div><div class=\"gs_rs\">We <b>read</b> result "
            + number + " of many.</div><div class=\"gs_fl\"><a href=\"/scholar?cites=" + number
            + "&amp;hl=en\">Cited by 3</a><a href=\"/scholar?q=related:R" + number
            + ":scholar.example.org/&amp;hl=en\">Related articles</a></div></div></div>";
    }
    return html + "</body></html>";
}

zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer instance;
    // The initialiser of this static runs once, on the first call, so the handler is installed
    // before any caller gets the server and is not set again later.
    static const bool ready = [] {
        instance.setHandler([](const zr::test::RecordedRequest& request) {
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            // A request without a start parameter reads as an empty string, which converts to 0,
            // so it gets the first page.
            auto answer = zr::test::RecordedAnswer::text(
                200, "text/html; charset=UTF-8", resultPage(query.queryItemValue(QStringLiteral("start")).toLongLong()));
            // The delay belongs to the answer, so both benchmarks wait equally long for a page.
            answer.headDelay = answerDelay;
            return answer;
        });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

QByteArray pageAddress(qint64 start)
{
    return server()
        .url(QStringLiteral("/scholar?hl=en&num=%1&start=%2&as_sdt=0%2C5&q=reading&oe=UTF-8").arg(pageSize).arg(start))
        .toEncoded();
}

void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    // The addresses are made before the timed loop, with the starts 0, 20 and so on up to 380.
    // Making the first one also constructs the loopback server, which therefore stays out of the
    // measurement.
    QList<QByteArray> addresses;
    for (int index = 0; index < pageCount; ++index)
        addresses.append(pageAddress(qint64(index) * pageSize));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses, {"Accept-language: en-US,en;q=0.8"}));
}

void BM_ScholarSearchPages(benchmark::State& state)
{
    // Creating the controller and finding the engine are setup and stay outside the timed loop.
    // Only this one engine is registered.
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{{QStringLiteral("ZRSearchEngineGoogleScholar"),
            ZRSearchEnginePluginController::maker<ZRSearchEngineGoogleScholar>()}});
    const auto engine = controller->searchEngineWithIdentifier(ZRRepositoryIDSourceGSCHOLAR);
    if (!engine) {
        // SkipWithError only marks the run as failed, so the return is needed to keep the null
        // engine from being used below.
        state.SkipWithError("No engine");
        return;
    }
    // Must agree with the page size the server uses: the check below expects 20 * 20 = 400
    // records.
    engine->setPreference(QString::number(pageSize), ZRSearchEngineGoogleScholar::batchSizeKey);
    qint64 records = 0;
    for (auto _ : state)
        records = bench::pageThroughBatches(*controller, engine, QStringLiteral("reading"), pageCount);
    // A search that stopped early would look fast, so a run that brought fewer or more than 400
    // records is reported as an error and not as a time.
    if (records != qint64(pageCount) * pageSize)
        state.SkipWithError("The pages did not bring every record");
}

// Real time is measured because most of a run is waiting, which CPU time would not show. Twenty
// answers held 20 ms each, fetched one after another, take at least 400 ms, so one iteration per
// repetition is enough to measure.
BENCHMARK(BM_CurlFetchesOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_ScholarSearchPages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The server's address is passed as a function, so the server is not constructed just by
    // building this argument list. The two names must match the registered benchmark functions.
    return bench::runLoopbackSearchBenchmarks(argc, argv, "TOMELY_SCHOLAR_SEARCH_HOST", [] { return server().baseAddress(); }, "BM_ScholarSearchPages",
        "BM_CurlFetchesOneAfterAnother", pageCount, "page", "search");
}
