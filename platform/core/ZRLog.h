#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// The global log mask, tested at every log site before the message is built.
// Bits: 1 error, 2 warning, 4 information, 8 debug, 16 verbose.
extern std::atomic<uint32_t> zrLogLevel;

enum ZRLogFlag : uint32_t {
    ZRLogFlagError = 1,
    ZRLogFlagWarning = 2,
    ZRLogFlagInfo = 4,
    ZRLogFlagDebug = 8,
    ZRLogFlagVerbose = 16,
};

namespace zr::log {

inline constexpr uint32_t defaultLevel = ZRLogFlagError | ZRLogFlagWarning;
inline constexpr uint32_t verboseLevel = defaultLevel | ZRLogFlagInfo;

// Follows the "verboselogging" user default: 7 while it is on, 3 otherwise.
void setVerboseLogging(bool on);

// Writes one entry with its source file, function and line. Errors are written
// before this returns; warnings and the rest go through a background writer so
// a log line never stalls the caller.
void write(ZRLogFlag flag, const char* file, const char* function, int line, const QString& message);

// Waits until every queued line has been written.
void flush();

// Receives each formatted line in place of standard error (tests, the app's log
// window). Pass an empty function to restore standard error.
using Sink = std::function<void(ZRLogFlag flag, const QString& line)>;
void setSink(Sink sink);

} // namespace zr::log

// The message expression is evaluated only when its level is on.
#define ZRLOG_AT(flag, message)                                                                                        \
    do {                                                                                                               \
        if (zrLogLevel.load(std::memory_order_relaxed) & (flag))                                                       \
            ::zr::log::write((flag), __FILE__, __func__, __LINE__, (message));                                         \
    } while (0)

// The system log: lines the user may need whatever the log level (failed
// openings, migrations), written as errors with the caller's location.
#define ZRLogSystem(message) ::zr::log::write(ZRLogFlagError, __FILE__, __func__, __LINE__, (message))
#define ZRLogError(message) ZRLOG_AT(ZRLogFlagError, message)
#define ZRLogWarning(message) ZRLOG_AT(ZRLogFlagWarning, message)
#define ZRLogInfo(message) ZRLOG_AT(ZRLogFlagInfo, message)
#define ZRLogDebug(message) ZRLOG_AT(ZRLogFlagDebug, message)
#define ZRLogVerbose(message) ZRLOG_AT(ZRLogFlagVerbose, message)
