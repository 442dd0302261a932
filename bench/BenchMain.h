#pragma once

#include "bench/RatioReporter.h"

#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/dispatch/ZRDispatchDrain.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

// The body of a benchmark program's main(): a Qt application, `prepare` (a
// NO ends the program with status 1), the registered benchmarks through a
// RatioReporter, then `report` with the times they took.
inline int runBenchmarks(int argc, char** argv, const std::function<bool()>& prepare,
    const std::function<void(const RatioReporter&)>& report)
{
    // A program that paints widgets makes its QApplication before calling.
    std::optional<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application.emplace(argc, argv);
    if (!prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    // Work the library still has on its queues (a reload after a database
    // notification, a file's availability) would otherwise run into the
    // destruction of the application and of the library's shared objects.
    if (const ZRDispatchDrainResult drained = zr::drainDispatch(std::chrono::seconds(30)); !drained)
        std::fprintf(stderr, "Background work did not end: %s\n", qPrintable(drained.description()));
    return 0;
}

// runBenchmarks with the repetitions of all benchmarks run in a shuffled
// order, unless the caller chose an order: the machine's speed drifts over a
// run, at times by half or more within a minute, and arms run one after the
// other would each meet another speed. A benchmark compared this way repeats
// itself and is judged by its median.
inline int runInterleavedBenchmarks(int argc, char** argv, const std::function<bool()>& prepare,
    const std::function<void(const RatioReporter&)>& report)
{
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    const bool chosen = std::any_of(arguments.begin(), arguments.end(),
        [](const char* argument) { return std::strstr(argument, "random_interleaving") != nullptr; });
    if (!chosen)
        arguments.push_back(interleave);
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    return runBenchmarks(count, arguments.data(), prepare, report);
}

// Whether the application's entity model can be found (said on standard
// error when not); benchmarks of stored objects need it.
inline bool entityModelFound()
{
    if (!ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty())
        return true;
    std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
    return false;
}

// The main() of a benchmark of stored objects timed against a raw
// baseline: the entity model is looked for, `prepare` makes the library, and
// the ratio of `measured` to `baseline` is printed after `goal`.
inline int runRatioBenchmarks(int argc, char** argv, const std::function<void()>& prepare, const char* measured,
    const char* baseline, const char* goal)
{
    return runBenchmarks(
        argc, argv,
        [&] {
            if (!entityModelFound())
                return false;
            prepare();
            return true;
        },
        [&](const RatioReporter& reporter) { reporter.printRatio(measured, baseline, goal); });
}

} // namespace bench
