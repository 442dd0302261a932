#pragma once

#include "bench/BenchMain.h"
#include "bench/ScratchLibrary.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>

namespace bench {

// The main() of a search benchmark against a service on 127.0.0.1: a scratch
// home and library, the engine's host variable pointing at the service, and
// the median ratio of the search arm to the libcurl arm (each run once, five
// times), with the time of one unit (a search, a page) of each.
inline int runLoopbackSearchBenchmarks(int argc, char** argv, const char* hostVariable,
    const std::function<QString()>& serviceAddress, const char* searchArm, const char* curlArm, int units,
    const char* unitName, const char* searchName)
{
    static QTemporaryDir home;
    if (!useScratchHome(home))
        return 1;
    return runInterleavedBenchmarks(
        argc, argv,
        [&] {
            if (!entityModelFound() || !openScratchLibrary())
                return false;
            qputenv(hostVariable, serviceAddress().toUtf8());
            return true;
        },
        [&](const RatioReporter& reporter) {
            const std::string search = std::string(searchArm) + "/iterations:1/repeats:5/real_time_median";
            const std::string curl = std::string(curlArm) + "/iterations:1/repeats:5/real_time_median";
            reporter.printRatio(search, curl, " (goal: at most 1.3)");
            if (reporter.time(search) > 0 && reporter.time(curl) > 0)
                std::printf("ms per %s: %s %.1f, libcurl %.1f\n", unitName, searchName, reporter.time(search) / units,
                    reporter.time(curl) / units);
        });
}

} // namespace bench
