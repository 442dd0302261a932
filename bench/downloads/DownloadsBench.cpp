/*
 * Times 200 downloads of a 1 MiB file from a loopback HTTP server, done by the download controller
 * and by two libcurl baselines. The three benchmarks share one server and one temporary folder,
 * both built on first use, and write under different file name prefixes so their outputs don't
 * collide. The program creates the Qt application first, since the controller's reports need its
 * event loop, then checks the folder and runs the benchmarks. The ratios come last, because they
 * are read from results that the reporter gathers during the run.
 */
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

// With 1 MiB files this makes 200 * 1,048,576 = 209,715,200 bytes per iteration, the figure behind
// the reported throughput.
constexpr int downloadCount = 200;
// Used by the two libcurl baselines and not passed to the controller. If the controller's own
// limit changes, this has to follow by hand or the comparison stops being like for like.
constexpr int concurrency = 3;
constexpr qsizetype fileSize = 1024 * 1024;

zr::test::LoopbackHTTPServer& server()
{
    // Allocated once and not deleted, so the server stays up until the process ends, whatever
    // order statics are destroyed in.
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
    // The folder and the files in it are removed when this static is destroyed at exit.
    static QTemporaryDir folder;
    return folder;
}

size_t writeToFile(char* bytes, size_t size, size_t count, void* file)
{
    // libcurl compares the result with the bytes it offered. fwrite counts whole items, hence the
    // multiplication by the item size; a short write returns a smaller number, which makes libcurl
    // abort the transfer with a write error.
    return std::fwrite(bytes, size, count, static_cast<FILE*>(file)) * size;
}

// The old baseline: libcurl itself, one easy handle per thread on as many
// threads as the controller runs downloads, each file written with stdio.
void BM_RawCurlDownloads(benchmark::State& state)
{
    const QByteArray address = server().url(QStringLiteral("/file.bin")).toEncoded();
    for (auto _ : state) {
        // Shared by the threads of one iteration and back at zero for the next, so every iteration
        // fetches the full set again.
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < concurrency; ++t) {
            threads.emplace_back([&] {
                // One handle serves all files of its thread, which lets libcurl keep the
                // connection open between downloads.
                CURL* curl = curl_easy_init();
                // The atomic increment gives every index to exactly one thread. Each thread stops
                // at its first index past the end, so with three threads the counter finishes at
                // 203.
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
        // Joining inside the loop puts thread start and shutdown into the measured time.
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetBytesProcessed(state.iterations() * downloadCount * fileSize);
}

// One download of the multi baseline: its easy handle and the file it writes.
struct MultiSlot {
    // Lives for the whole benchmark, while the file below is open just for the length of one
    // transfer.
    CURL* curl = nullptr;
    FILE* file = nullptr;
};

// The baseline: libcurl itself, ONE multi handle running as many transfers at
// a time as the controller does, each easy handle taking the next file as soon
// as its last one is done, each file written with stdio.
void BM_RawCurlMultiDownloads(benchmark::State& state)
{
    const QByteArray address = server().url(QStringLiteral("/file.bin")).toEncoded();
    CURLM* multi = curl_multi_init();
    // Sized once and not resized afterwards, because libcurl is handed the address of each slot.
    std::vector<MultiSlot> transfers(concurrency);
    for (MultiSlot& slot : transfers)
        slot.curl = curl_easy_init();
    for (auto _ : state) {
        int next = 0;
        // Takes the next index, opens its file and queues the transfer. The increment of next is
        // plain, as this benchmark drives all transfers from one thread.
        const auto startNext = [&](MultiSlot& slot) {
            const QByteArray path = (scratch().path() + QStringLiteral("/multi-%1").arg(next++)).toUtf8();
            slot.file = std::fopen(path.constData(), "wb");
            curl_easy_setopt(slot.curl, CURLOPT_URL, address.constData());
            curl_easy_setopt(slot.curl, CURLOPT_WRITEFUNCTION, writeToFile);
            curl_easy_setopt(slot.curl, CURLOPT_WRITEDATA, slot.file);
            // Leads from a completion message back to the slot whose file must be closed.
            curl_easy_setopt(slot.curl, CURLOPT_PRIVATE, &slot);
            curl_multi_add_handle(multi, slot.curl);
        };
        for (MultiSlot& slot : transfers)
            startNext(slot);
        // Counts occupied slots. It starts at 3, returns to 3 whenever a finished slot is
        // refilled, and falls to 0 over the last three completions.
        int active = concurrency;
        while (active > 0) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                MultiSlot* slot = nullptr;
                // The slot is fetched before the handle is removed, because the message is no
                // longer valid after that. Removal is also required before the same handle can be
                // added again.
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
                curl_multi_remove_handle(multi, slot->curl);
                std::fclose(slot->file);
                slot->file = nullptr;
                --active;
                if (next < downloadCount) {
                    startNext(*slot);
                    ++active;
                }
            }
            // This count dates from before the slots were refilled. At zero the wait is skipped
            // and the next perform call starts whatever was just added.
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    for (MultiSlot& slot : transfers)
        curl_easy_cleanup(slot.curl);
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(state.iterations() * downloadCount * fileSize);
}

// The same through the download controller's file downloads.
void BM_ControllerDownloads(benchmark::State& state)
{
    // Fixes the status at reachable, so the result doesn't hang on the machine's real network
    // state.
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

// The fixed iteration count and real time become part of the benchmark's name, and main looks
// results up by that exact name. Real time is needed because much of the work happens on other
// threads.
BENCHMARK(BM_RawCurlDownloads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawCurlMultiDownloads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ControllerDownloads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // This call also creates the folder, before any benchmark writes to it.
    if (!scratch().isValid()) {
        std::fprintf(stderr, "No temporary folder for the downloads.\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ControllerDownloads/iterations:3/real_time",
        "BM_RawCurlMultiDownloads/iterations:3/real_time",
        " (goal: at most 1.25, i.e. at least 80% of the raw throughput)");
    reporter.printRatio("BM_ControllerDownloads/iterations:3/real_time", "BM_RawCurlDownloads/iterations:3/real_time",
        " (old baseline: one easy handle per thread)");
    benchmark::Shutdown();
    return 0;
}
