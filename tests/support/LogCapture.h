/*
 * Raises the global log level and collects lines through a sink until destruction, which clears
 * the sink and restores the level; reading flushes the log first, so pending lines count too.
 */
#pragma once

#include "platform/core/ZRLog.h"

#include <QStringList>

#include <mutex>

namespace zr::test {

// Catches the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
        : m_level(zrLogLevel.load())
    {
        zr::log::flush();
        zrLogLevel = zr::log::verboseLevel;
        zr::log::setSink([this](ZRLogFlag, const QString& line) {
            const std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~LogCapture()
    {
        // The sink holds `this`, so pending lines are flushed out and the sink removed before the
        // members go.
        zr::log::flush();
        zr::log::setSink({});
        zrLogLevel = m_level;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        // Flush before locking: the sink takes this same non-recursive mutex, so flushing with it
        // held could deadlock.
        zr::log::flush();
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // How many lines so far contain the text.
    int count(const QString& text) const { return static_cast<int>(lines().filter(text).size()); }

private:
    uint32_t m_level;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace zr::test
