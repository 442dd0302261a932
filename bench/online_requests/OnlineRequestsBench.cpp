/*
 * Measures what the online client adds to plain HTTP by sending 1,000 authenticated GETs per
 * iteration through it and through libcurl directly. Both arms ask the same local server for the
 * same path with the same token and the same limit of 8 concurrent transfers. The client's arm
 * counts its answers in callbacks and ends an iteration once none is outstanding. The ratio of the
 * two real times is printed after the run.
 */
#include "bench/CurlBaseline.h"
#include "bench/RatioReporter.h"

#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

constexpr int requestCount = 1000;
// Shared by both arms, so the ratio reflects the work per request and not a different degree of
// parallelism.
constexpr int inFlight = 8;
const QByteArray bearer = "Bearer bench-access-token";

zr::test::LoopbackHTTPServer& server()
{
    // Allocated once and never deleted, so the server is available to both benchmarks until the
    // process ends.
    static zr::test::LoopbackHTTPServer* made = [] {
        auto* loopback = new zr::test::LoopbackHTTPServer;
        loopback->setHandler([](const zr::test::RecordedRequest& request) {
            // A request without the exact token gets a 401, whose body is also a JSON object; the
            // client's arm must therefore present the right token to measure the intended answer.
            if (request.header("Authorization") != bearer)
                return zr::test::RecordedAnswer::text(401, "application/json", R"({"error":"invalid_token"})");
            return zr::test::RecordedAnswer::text(200, "application/json",
                R"({"publications":{"upload":true},"readinglist":{"upload":false},"email":"ada@example.org"})");
        });
        return loopback;
    }();
    return *made;
}

// The baseline: libcurl itself, one multi handle keeping 8 transfers going,
// with the headers the client sends.
void BM_RawCurlGets(benchmark::State& state)
{
    // The list holds the same address 1,000 times, built before the loop so that encoding it is
    // not timed.
    const QList<QByteArray> addresses(requestCount, server().url(QStringLiteral("/account/permissions")).toEncoded());
    qint64 received = 0;
    for (auto _ : state)
        received = bench::fetchSideBySide(addresses, inFlight, {"Accept: application/json", "Authorization: " + bearer});
    if (received <= 0)
        state.SkipWithError("nothing received");
}

// The same through the online client's authenticated requests, their answers
// parsed as JSON and handed to callbacks on a queue of their own.
void BM_ClientAuthenticatedGets(benchmark::State& state)
{
    const auto client = ZRTomelyOnlineClient::create(server().url(QString()));
    if (!client) {
        state.SkipWithError("no client");
        return;
    }
    // The benchmark thread sleeps until the last answer, so callbacks need a queue that does not
    // depend on it.
    client->setCallbackQueue(ZRDispatchQueue::create(QStringLiteral("bench.callbacks")));
    // All 1,000 requests are handed over at once below; this limit lets at most 8 of their
    // operations run at the same time.
    client->httpClient().operationQueue()->setMaxConcurrentOperationCount(inFlight);
    client->setAccessToken(QString::fromUtf8(bearer.mid(7)));
    int failures = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable finished;
        // Counts down to zero across both callbacks. Each request must end in exactly one of them,
        // since a missing call would leave the wait hanging.
        int remaining = requestCount;
        const auto done = [&](bool succeeded) {
            // Guards remaining and failures, and stays held during the notification, so the waiter
            // cannot destroy these locals before the last callback has finished with them.
            const std::lock_guard lock(mutex);
            if (!succeeded)
                ++failures;
            if (--remaining == 0)
                finished.notify_one();
        };
        // An answer that parses to something other than a JSON object counts as a failure, just
        // like a transport error.
        for (int i = 0; i < requestCount; ++i)
            client->getAuthenticatedPath(QStringLiteral("/account/permissions"), {},
                [&](const auto&, const QJsonDocument& json) { done(json.isObject()); },
                [&](const auto&, const ZRError&) { done(false); });
        std::unique_lock lock(mutex);
        // The condition covers the case where all answers arrived before the wait began. It also
        // keeps the captured locals alive until the last callback has reported.
        finished.wait(lock, [&] { return remaining == 0; });
    }
    if (failures > 0)
        state.SkipWithError("some requests failed");

}

// The iteration count and real time become part of the names, which the ratio in main has to
// repeat exactly.
BENCHMARK(BM_RawCurlGets)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ClientAuthenticatedGets)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The default store is replaced before the benchmarks run, so it is in place when the client
    // is created.
    ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ClientAuthenticatedGets/iterations:5/real_time", "BM_RawCurlGets/iterations:5/real_time",
        " (goal: at most 1.25, i.e. at least 80% of the raw throughput)");
    benchmark::Shutdown();
    return 0;
}
