// Paging INSPIRE through the search framework: 20 "hx" result pages of 30
// BibTeX entries, each a request to a loopback server that holds its answer
// 20 ms, each batch started from the run details of the one before once the
// observer had its publications. The peer fetches the same 20 pages one
// after another with one libcurl handle.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/pages/ZRSearchEngineInspire.h"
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
constexpr int pageSize = 30;
constexpr auto answerDelay = std::chrono::milliseconds(20);

// first counts from zero and each entry carries its own index: the second page asks for 30 and
// gets entries 30 to 59. The header states the full 600 whatever the page.
QByteArray resultPage(qint64 first)
{
    QByteArray html = "<!DOCTYPE html><html><head><title>Search results</title></head><body><table><tr><td>"
                      "<strong>Search took 0.02 seconds.</strong> Results: <strong>"
        + QByteArray::number(pageCount * pageSize) + "</strong> records found</td></tr></table>";
    for (qint64 index = first; index < first + pageSize; ++index) {
        const QByteArray number = QByteArray::number(index);
        html += "<pre>\n@article{Page:" + number + ",\n      author = \"Smith, John and Jones, Anna\",\n"
            "      title = \"{Result " + number + " of the page reading study}\",\n      journal = \"Phys. Rev. D\",\n"
            "      volume = \"" + QByteArray::number(80 + index % 20) + "\",\n      pages = \"" + number + "\",\n"
            "      doi = \"10.5555/page." + number + "\",\n      year = \"" + QByteArray::number(1990 + index % 30)
            + "\",\n      eprint = \"0801." + QByteArray::number(1000 + index) + "\",\n"
              "      archivePrefix = \"arXiv\",\n}\n</pre>";
    }
    return html + "</body></html>";
}

zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer instance;
    // The static is there for its initialiser, which installs the handler exactly once, on the
    // first call to server(); the value itself is only read to avoid an unused-variable warning.
    static const bool ready = [] {
        instance.setHandler([](const zr::test::RecordedRequest& request) {
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            // jrec counts records from one and resultPage() from zero, so jrec=31 yields the page
            // that starts at 30. rg is not read: the answer has pageSize entries whatever the
            // request asks for.
            auto answer = zr::test::RecordedAnswer::text(200, "text/html; charset=utf-8",
                resultPage(query.queryItemValue(QStringLiteral("jrec")).toLongLong() - 1));
            // With 20 requests one after another, this alone puts at least 400 ms into the
            // baseline.
            answer.headDelay = answerDelay;
            return answer;
        });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

QByteArray pageAddress(qint64 first)
{
    return server()
        .url(QStringLiteral("/search?ln=en&p=find+title+reading&action_search=Search&sf=&so=a&rm=&jrec=%1&rg=%2&sc=0&of=hx")
                 .arg(first + 1)
                 .arg(pageSize))
        .toEncoded();
}

void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    // The addresses are made before the loop, which also keeps the set-up of the server out of the
    // timed part.
    QList<QByteArray> addresses;
    for (int index = 0; index < pageCount; ++index)
        addresses.append(pageAddress(qint64(index) * pageSize));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses));
}

void BM_InspireSearchPages(benchmark::State& state)
{
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {QStringLiteral("ZRSearchEngineInspire"), ZRSearchEnginePluginController::maker<ZRSearchEngineInspire>()}});
    const auto engine = controller->searchEngineWithIdentifier(ZRRepositoryIDSourceINSPIRE);
    if (!engine) {
        state.SkipWithError("No engine");
        return;
    }
    // The server answers with 30 entries whatever is asked, so the engine's batch size has to be
    // the same 30 for its next start to line up with the pages.
    engine->setPreference(QString::number(pageSize), QStringLiteral("batch_size"));
    qint64 records = 0;
    for (auto _ : state)
        records = bench::pageThroughBatches(*controller, engine, QStringLiteral("ti:reading"), pageCount);
    // A run that stopped early would look fast, so the total has to be 600, 20 pages of 30, for
    // the time to count.
    if (records != qint64(pageCount) * pageSize)
        state.SkipWithError("The pages did not bring every record");
}

// Wall-clock time is used because the 20 ms waits for the answers would be missing from CPU time.
BENCHMARK(BM_CurlFetchesOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_InspireSearchPages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The address is handed over as a function, so server() is not constructed until it is asked
    // for. The benchmark names have to match the functions registered above.
    return bench::runLoopbackSearchBenchmarks(argc, argv, "TOMELY_INSPIRE_HOST", [] { return server().baseAddress(); }, "BM_InspireSearchPages",
        "BM_CurlFetchesOneAfterAnother", pageCount, "page", "search");
}
