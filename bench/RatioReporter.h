#pragma once

// The console table, plus each run's elapsed and processor time kept by its
// full name ("BM_X/iterations:3", "BM_X/variant:0/iterations:3/repeats:5_median"),
// so main() can print the ratios a benchmark's goal is stated in.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            m_cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }

    // 0 for a run that did not take place (filtered out, or skipped).
    double time(const std::string& name) const { return find(m_times, name); }
    double cpuTime(const std::string& name) const { return find(m_cpuTimes, name); }

    // "a / b = ratio" and the note, when both ran.
    void printRatio(const std::string& a, const std::string& b, const char* note = "") const
    {
        const double denominator = time(b);
        if (time(a) > 0 && denominator > 0)
            std::printf("%s / %s = %.2f%s\n", a.c_str(), b.c_str(), time(a) / denominator, note);
    }

private:
    static double find(const std::map<std::string, double>& times, const std::string& name)
    {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpuTimes;
};
