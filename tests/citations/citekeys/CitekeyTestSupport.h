#pragma once

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"

#include "platform/core/ZRLog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

// Expected cites and groups written as tables.
namespace citekeytest {

struct ExpectedCite {
    const char* key;
    const char* prefix = nullptr;
    const char* suffix = nullptr;
    const char* locator = nullptr;
    int locatorType = ZRCite::NoLocatorType;
    bool suppressAuthor = false;
    bool suppressYear = false;
};

// A group found in a text: `tag` is the exact text its tag range covers, found
// in the text after the previous group's tag (so repeated tags need no
// positions). A bibliography group has no cites.
struct ExpectedGroup {
    const char* tag;
    std::vector<ExpectedCite> cites;
    bool bibliography = false;
    int format = -1; // -1: the format code the row reads with
};

// Empty when the cite is as expected, else what differs.
QString citeMismatch(const ZRCite& cite, const ExpectedCite& expected);
// Empty when the groups are as expected, else what differs.
QString groupsMismatch(const QString& text, const QList<ZRCiteGroup>& groups,
    const std::vector<ExpectedGroup>& expected, int format, ZRCiteRange containerRange = ZRCiteRange());

// Catches the log lines written while it lives, with information logging on.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;

private:
    uint32_t m_level;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace citekeytest
