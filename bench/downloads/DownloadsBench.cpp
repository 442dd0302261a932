#include "bench/RatioReporter.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int downloadCount = 200;
constexpr int concurrency = 3;
constexpr qsizetype fileSize = 1024 * 1024;

zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer* made = [] {
        auto* loopback = new zr::test::LoopbackHTTPServer;
        loopback->setAnswer("/file.bin",
            zr::test::RecordedAnswer::text(200, "application/octet-stream", QByteArray(fileSize, 'b')));
        return loopback;
    }();
    return *made;
}

QTemporaryDir& scratch()
{
    static QTemporaryDir folder;
    return folder;
}

size_t writeToFile(char* bytes, size_t size, size_t count, void* file)
{
    return std::fwrite(bytes, size, count, static_cast<FILE*>(file)) * size;
}

// The baseline: libcurl itself, one easy handle per thread, each file written
// with stdio.
void BM_RawCurlDownloads(benchmark::State& state)
{
    const QByteArray address = server().url(QStringLiteral("/file.bin")).toEncoded();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < concurrency; ++t) {
            threads.emplace_back([&] {
                CURL* curl = curl_easy_init();
                for (int i = next++; i < downloadCount; i = next++) {
                    const QByteArray path = (scratch().path() + QStringLiteral("/raw-%1").arg(i)).toUtf8();
                    FILE* file = std::fopen(path.constData(), "wb");
                    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
                    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
                    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
                    curl_easy_perform(curl);
                    std::fclose(file);
                }
                curl_easy_cleanup(curl);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetBytesProcessed(state.iterations() * downloadCount * fileSize);
}

// The same through the download controller's file downloads.
void BM_ControllerDownloads(benchmark::State& state)
{
    ZRNetworkStatusController::sharedNetworkStatusController()->setReachability(
        std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable));
    const auto controller = ZROperationQueueController::create<ZRDownloadController>();
    const QUrl address = server().url(QStringLiteral("/file.bin"));
    for (auto _ : state) {
        for (int i = 0; i < downloadCount; ++i) {
            controller->scheduleFileDownloadOperationWithURL(address, {},
                scratch().path() + QStringLiteral("/controller-%1").arg(i), true, true, QVariant());
        }
        controller->waitUntilAllOperationsAreFinished();
        // The observers' reports queued for the main loop are part of the cost.
        QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * downloadCount * fileSize);
}

BENCHMARK(BM_RawCurlDownloads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ControllerDownloads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!scratch().isValid()) {
        std::fprintf(stderr, "No temporary folder for the downloads.\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ControllerDownloads/iterations:3/real_time", "BM_RawCurlDownloads/iterations:3/real_time",
        " (goal: at most 1.25, i.e. at least 80% of the raw throughput)");
    benchmark::Shutdown();
    return 0;
}
