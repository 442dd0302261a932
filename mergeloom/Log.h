/*
 * Declares the log levels, the threshold functions and the macros through which code logs. A macro
 * first asks logEnabled, then streams its expression into a string and hands that to writeLogLine
 * with the place of the call.
 */
#pragma once

#include <sstream>
#include <string>

// The merge engine's own logging: one line per entry on standard error, with the
// level, the source file and the line. Messages below the threshold are never built.
namespace trigger {

// The order matters: logEnabled compares the numeric values, so with a threshold of Warn (3), Info
// (2) is dropped and Error (4) is written.
enum class LogLevel { Trace = 0, Debug, Info, Warn, Error, Fatal };

void setLogThreshold(LogLevel level);
LogLevel logThreshold();
bool logEnabled(LogLevel level);
const char* logLevelName(LogLevel level);
void writeLogLine(LogLevel level, const char* file, int line, const std::string& message);

} // namespace trigger

// The expression is evaluated only when the level is enabled, so it must have no side effects the
// program relies on. It may chain values with <<. The do/while wrapper makes the macro one
// statement, usable in an if/else without braces.
#define TRIGGER_LOG(level, expression)                                                                                 \
    do {                                                                                                               \
        if (::trigger::logEnabled(level)) {                                                                            \
            std::ostringstream triggerLogStream_;                                                                      \
            triggerLogStream_ << expression;                                                                           \
            ::trigger::writeLogLine(level, __FILE__, __LINE__, triggerLogStream_.str());                               \
        }                                                                                                              \
    } while (false)

#define TRIGGER_TRACE(expression) TRIGGER_LOG(::trigger::LogLevel::Trace, expression)
#define TRIGGER_DEBUG(expression) TRIGGER_LOG(::trigger::LogLevel::Debug, expression)
#define TRIGGER_INFO(expression) TRIGGER_LOG(::trigger::LogLevel::Info, expression)
#define TRIGGER_WARN(expression) TRIGGER_LOG(::trigger::LogLevel::Warn, expression)
#define TRIGGER_ERROR(expression) TRIGGER_LOG(::trigger::LogLevel::Error, expression)
#define TRIGGER_FATAL(expression) TRIGGER_LOG(::trigger::LogLevel::Fatal, expression)
