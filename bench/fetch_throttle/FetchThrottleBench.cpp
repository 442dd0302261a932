// The request throttler under contention: 64 threads, each sending 8 requests
// that first wait their turn at the shared throttler with a 50 ms delay, to
// one host and then spread over 8 hosts. The spacing is measured where it
// matters, at the loopback server's arrival times, not at the throttler.
// Each host the throttler keys is a name of its own; the request itself goes
// to the loopback server with that host's number in its path, so the server
// can tell the hosts apart.
// Every thread opens its connection to the server before the throttled
// requests (one unthrottled request each, not measured): opening one takes up
// to about 15 ms on a busy machine, which is the transport's, not the
// throttler's, and would otherwise land on whichever throttled request
// happens to be a thread's first. The time each request leaves the throttler
// is kept too, so the report tells the throttler's spacing from what the
// transport adds on the way.

#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "bench/BenchMain.h"
#include "platform/http/ZRHTTPClient.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int threadCount = 64;
constexpr int requestsPerThread = 8;
constexpr double delaySeconds = 0.05;
constexpr double closestAllowedMilliseconds = 45.0;
constexpr double oneHostGoalRate = 1.0 / delaySeconds;

zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer instance;
    static const bool ready = [] {
        instance.setHandler(
            [](const zr::test::RecordedRequest&) { return zr::test::RecordedAnswer::text(200, "text/plain", "ok"); });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

// What a run's arrivals show: per host, the closest two and the rate from the
// first arrival to the last.
struct Arrivals {
    int requests = 0;
    int failures = 0;
    int hosts = 0;
    double closestMilliseconds = 0;
    // The sum of the hosts' rates, in requests per second.
    double rate = 0;
    // The closest two callers of one host leaving the throttler.
    double closestDepartureMilliseconds = 0;
    // The longest way of one request from leaving the throttler to arriving.
    double longestTransportMilliseconds = 0;
    // Successive arrivals at one host closer than the goal, of all such pairs.
    int closePairs = 0;
    int pairs = 0;
};

using TimePoint = std::chrono::steady_clock::time_point;

double milliseconds(TimePoint from, TimePoint to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// How many pairs of successive times at one host lie closer than `limit`
// milliseconds, and how many pairs there are: whether a miss of the spacing is
// one late request or a pattern.
std::pair<int, int> pairsCloserThan(std::map<QByteArray, std::vector<TimePoint>> byHost, double limit)
{
    int closer = 0;
    int pairs = 0;
    for (auto& [host, times] : byHost) {
        std::sort(times.begin(), times.end());
        for (size_t index = 1; index < times.size(); ++index) {
            ++pairs;
            if (milliseconds(times[index - 1], times[index]) < limit)
                ++closer;
        }
    }
    return {closer, pairs};
}

// The closest two of each host's times.
double closestOfEach(std::map<QByteArray, std::vector<TimePoint>> byHost)
{
    double closest = 1e9;
    for (auto& [host, times] : byHost) {
        std::sort(times.begin(), times.end());
        for (size_t index = 1; index < times.size(); ++index)
            closest = std::min(closest, milliseconds(times[index - 1], times[index]));
    }
    return closest;
}

Arrivals oneHostArrivals;
Arrivals eightHostArrivals;

// `departures`: when each request (by path) left the throttler.
Arrivals measure(const QList<zr::test::RecordedRequest>& requests, int failures,
                 const std::map<QByteArray, TimePoint>& departures)
{
    std::map<QByteArray, std::vector<TimePoint>> byHost;
    std::map<QByteArray, std::vector<TimePoint>> leftByHost;
    Arrivals arrivals;
    for (const auto& request : requests) {
        if (!request.path().startsWith("/host/"))
            continue;
        const QByteArray host = request.path().split('/').value(2);
        byHost[host].push_back(request.receivedAt);
        const auto left = departures.find(request.path());
        if (left != departures.end()) {
            leftByHost[host].push_back(left->second);
            arrivals.longestTransportMilliseconds
                = std::max(arrivals.longestTransportMilliseconds, milliseconds(left->second, request.receivedAt));
        }
        ++arrivals.requests;
    }
    arrivals.failures = failures;
    arrivals.hosts = int(byHost.size());
    arrivals.closestMilliseconds = closestOfEach(byHost);
    std::tie(arrivals.closePairs, arrivals.pairs) = pairsCloserThan(byHost, closestAllowedMilliseconds);
    arrivals.closestDepartureMilliseconds = closestOfEach(std::move(leftByHost));
    for (auto& [host, times] : byHost) {
        std::sort(times.begin(), times.end());
        if (times.size() > 1) {
            const double span = std::chrono::duration<double>(times.back() - times.front()).count();
            arrivals.rate += double(times.size() - 1) / span;
        }
    }
    return arrivals;
}

// Every thread sends its requests one after the other; request r of thread t
// goes to host (t * requestsPerThread + r) % hostCount, so each host gets the
// same share and every host has callers waiting on it at once.
Arrivals run(int hostCount)
{
    auto& throttler = ZRURLRequestThrottler::shared();
    throttler.resetThrottler();
    throttler.setDefaultDelay(delaySeconds);
    server().clearRequests();
    std::atomic<int> failures{0};
    std::mutex departuresMutex;
    std::map<QByteArray, TimePoint> departures;
    std::latch connected(threadCount);
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (int thread = 0; thread < threadCount; ++thread)
        threads.emplace_back([&, thread] {
            // The thread's connection, opened before anyone is throttled.
            if (zr::http::send(ZRHTTPRequest(server().url(QStringLiteral("/connect/%1").arg(thread))))
                    .response.statusCode() != 200)
                ++failures;
            connected.arrive_and_wait();
            for (int index = 0; index < requestsPerThread; ++index) {
                const int host = (thread * requestsPerThread + index) % hostCount;
                throttler.waitUntilAvailableForURLRequest(
                    QUrl(QStringLiteral("http://catalogue-%1.example/records").arg(host)));
                const auto left = std::chrono::steady_clock::now();
                const QString path = QStringLiteral("/host/%1/thread/%2/request/%3").arg(host).arg(thread).arg(index);
                {
                    const std::lock_guard lock(departuresMutex);
                    departures[path.toUtf8()] = left;
                }
                const ZRHTTPResult answer = zr::http::send(ZRHTTPRequest(server().url(path)));
                if (!answer.error.isNull() || answer.response.statusCode() != 200)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    return measure(server().requests(), failures.load(), departures);
}

void BM_OneHost(benchmark::State& state)
{
    for (auto _ : state)
        oneHostArrivals = run(1);
    state.counters["per_second"] = oneHostArrivals.rate;
}
BENCHMARK(BM_OneHost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EightHosts(benchmark::State& state)
{
    for (auto _ : state)
        eightHostArrivals = run(8);
    state.counters["per_second"] = eightHostArrivals.rate;
}
BENCHMARK(BM_EightHosts)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void printArrivals(const char* name, const Arrivals& arrivals)
{
    std::printf("%s: %d requests arrived at %d hosts (%d failed), closest two at one host %.1f ms apart "
                "(goal: at least %.0f ms; %d of %d successive pairs closer), %.2f requests per second; closest two "
                "leaving the throttler %.1f ms apart, longest way from the throttler to the server %.2f ms\n",
        name, arrivals.requests, arrivals.hosts, arrivals.failures, arrivals.closestMilliseconds,
        closestAllowedMilliseconds, arrivals.closePairs, arrivals.pairs, arrivals.rate,
        arrivals.closestDepartureMilliseconds, arrivals.longestTransportMilliseconds);
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            server();
            return true;
        },
        [](const RatioReporter&) {
            if (oneHostArrivals.requests == 0 || eightHostArrivals.requests == 0)
                return;
            printArrivals("one host", oneHostArrivals);
            printArrivals("eight hosts", eightHostArrivals);
            std::printf("one-host rate / %.0f per second = %.3f (goal: 0.95 to 1.05)\n", oneHostGoalRate,
                oneHostArrivals.rate / oneHostGoalRate);
            std::printf("eight-host rate / (8 x one-host rate) = %.3f (goal: 0.9 to 1.1)\n",
                eightHostArrivals.rate / (8 * oneHostArrivals.rate));
            std::printf("closest arrivals / %.0f ms = %.3f (goal: at least 1)\n", closestAllowedMilliseconds,
                std::min(oneHostArrivals.closestMilliseconds, eightHostArrivals.closestMilliseconds)
                    / closestAllowedMilliseconds);
        });
}
