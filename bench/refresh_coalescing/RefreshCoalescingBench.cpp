// What a coalesced refresh request costs next to a plain queued call, and how
// many refreshes a second of requests from four threads comes to.
#include "ZRFoundation/controls/bases/ZRRefreshable.h"

#include "platform/dispatch/ZRDispatchDrain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int threads = 4;
constexpr int requestsPerThread = 2500;
// Spread over about a second: 2,500 requests 0.4 ms apart on each thread.
constexpr auto gap = std::chrono::microseconds(400);

class Counter : public ZRRefreshableDelegate {
public:
    int refreshes = 0;
    void refreshForced(bool) override { ++refreshes; }
};

// Runs `request` from four threads; answers the nanoseconds spent inside the
// requests, summed over all of them.
template <typename Request> double requestNanoseconds(Request request)
{
    std::atomic<long long> spent{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            long long mine = 0;
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < requestsPerThread; ++i) {
                const auto start = std::chrono::steady_clock::now();
                request();
                mine += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                            .count();
                next += gap;
                std::this_thread::sleep_until(next);
            }
            spent += mine;
            ++finished;
        });
    }
    // The main loop runs meanwhile, as the program's would.
    while (finished.load() < threads)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (std::thread& worker : workers)
        worker.join();
    return double(spent.load());
}

void settle()
{
    // The last burst's refresh falls due 0.1 s after its first request.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    zr::drainDispatch(std::chrono::seconds(5));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = threads * requestsPerThread;

    Counter coalesced;
    const auto coalescer = ZRRefreshable::create(&coalesced);
    QElapsedTimer wall;
    wall.start();
    const double coalescedNs = requestNanoseconds([&] { coalescer->setNeedsRefreshForced(false); });
    const qint64 coalescedWall = wall.elapsed();
    settle();

    Counter plain;
    QObject receiver;
    const double plainNs = requestNanoseconds([&] {
        QMetaObject::invokeMethod(
            &receiver, [&] { plain.refreshForced(false); }, Qt::QueuedConnection);
    });
    settle();

    const double perCoalesced = coalescedNs / total;
    const double perPlain = plainNs / total;
    std::printf("%d requests from %d threads in %lld ms\n", total, threads, static_cast<long long>(coalescedWall));
    std::printf("coalesced: %d refreshes (goal: at most 11), %.0f ns a request\n", coalesced.refreshes, perCoalesced);
    std::printf("queued invokeMethod: %d refreshes, %.0f ns a request\n", plain.refreshes, perPlain);
    std::printf("coalesced / invokeMethod = %.2f (goal: at most 2)\n", perCoalesced / perPlain);
    coalescer->cancel();
    return coalesced.refreshes <= 11 && plain.refreshes == total ? 0 : 1;
}
