/*
 * Holds one process-wide level threshold and writes finished entries to standard error. The
 * threshold is tested in logEnabled, which the logging macros ask first; writeLogLine does not
 * test it again, so a direct call writes at any level.
 */
#include "mergeloom/Log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace trigger {

namespace {

std::atomic<int> threshold{static_cast<int>(LogLevel::Info)};
std::mutex writeMutex;

const char* baseName(const char* path)
{
    // The result points into path, not to a copy: "a/b/Log.cpp" gives "Log.cpp", and a path
    // without a slash comes back whole.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

void setLogThreshold(LogLevel level)
{
    threshold.store(static_cast<int>(level));
}

LogLevel logThreshold()
{
    return static_cast<LogLevel>(threshold.load());
}

bool logEnabled(LogLevel level)
{
    // Relaxed order suffices because the threshold guards no other data.
    return static_cast<int>(level) >= threshold.load(std::memory_order_relaxed);
}

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return "TRACE";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Fatal:
        return "FATAL";
    }
    return "?";
}

void writeLogLine(LogLevel level, const char* file, int line, const std::string& message)
{
    // One locked write per entry so lines of concurrent merges never interleave.
    const std::lock_guard<std::mutex> lock(writeMutex);
    std::fprintf(stderr, "[%s] %s:%d: %s\n", logLevelName(level), baseName(file), line, message.c_str());
    std::fflush(stderr);
}

} // namespace trigger
