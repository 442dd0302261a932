/*
 * Checks the logger through a sink that collects lines in memory: which levels pass the mask, how
 * a line is laid out, and that order and count hold under load. A test creates a CapturedLog, logs
 * through the macros and calls take() to get what arrived. Sink, mask and TZ are shared by the
 * whole process, so each has to be put back before the next test.
 */
#include "platform/core/ZRLog.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <string>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// The sink holds a pointer to this object and may be called from other threads, hence the mutex.
// The destructor removes the sink before the members go away.
struct CapturedLog {
    std::mutex mutex;
    std::vector<std::pair<ZRLogFlag, QString>> lines;

    CapturedLog()
    {
        zr::log::setSink([this](ZRLogFlag flag, const QString& line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(flag, line);
        });
    }
    ~CapturedLog()
    {
        zr::log::setSink({});
        zr::log::setVerboseLogging(false);
    }
    std::vector<std::pair<ZRLogFlag, QString>> take()
    {
        // The flush has to come before the lock: the sink takes the same mutex, so flushing while
        // holding it could deadlock.
        zr::log::flush();
        std::lock_guard lock(mutex);
        // Leaves the list empty, so a second take() returns only lines logged since the first.
        return std::exchange(lines, {});
    }
};

TEST(ZRLog, MaskStartsAtErrorsAndWarningsAndVerboseAddsInformation)
{
    CapturedLog log;
    EXPECT_EQ(zrLogLevel.load(), 3u);
    ZRLogInfo(QStringLiteral("hidden"));
    ZRLogWarning(QStringLiteral("shown"));
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].second.endsWith(QStringLiteral("shown")));

    zr::log::setVerboseLogging(true);
    // The mask goes from 3 to 7, which adds the single bit 4 for information. Debug stays off even
    // in verbose mode.
    EXPECT_EQ(zrLogLevel.load(), 7u);
    ZRLogInfo(QStringLiteral("now shown"));
    ZRLogDebug(QStringLiteral("still hidden"));
    lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, ZRLogFlagInfo);

    zr::log::setVerboseLogging(false);
    EXPECT_EQ(zrLogLevel.load(), 3u);
}

TEST(ZRLog, MessageIsNotBuiltWhenItsLevelIsOff)
{
    CapturedLog log;
    int built = 0;
    // Counts its own calls. Only the error may evaluate its argument, so the count ends at 1.
    auto message = [&] {
        ++built;
        return QStringLiteral("x");
    };
    ZRLogDebug(message());
    ZRLogError(message());
    EXPECT_EQ(built, 1);
}

TEST(ZRLog, LineCarriesFileFunctionAndLine)
{
    CapturedLog log;
    // This has to stay directly above the log call. A line put between them would make the
    // expected number wrong.
    const int line = __LINE__ + 1;
    ZRLogError(QStringLiteral("boom"));
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    const QString& text = lines[0].second;
    EXPECT_TRUE(text.contains(QStringLiteral("ZRLogTest.cpp:%1").arg(line))) << text.toStdString();
    // TestBody is the method that the TEST macro generates around this code.
    EXPECT_TRUE(text.contains(QStringLiteral("TestBody"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[ERROR]")));
}

// Each line begins with the local time in milliseconds, in the zone TZ
// names when the line is written, also after TZ changed without tzset().
TEST(ZRLog, LinesBeginWithTheLocalTimeOfTheCurrentZone)
{
    CapturedLog log;
    const char* old = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    for (const char* zone : {"Asia/Tokyo", "America/New_York", "UTC", "Asia/Kolkata"}) {
        setenv("TZ", zone, 1);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        ZRLogError(QStringLiteral("stamped"));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        auto lines = log.take();
        ASSERT_EQ(lines.size(), 1u);
        const QString stamp = lines[0].second.section(u' ', 0, 0);
        // The 23 characters are a date of 10, one separator and a time of 12 with milliseconds.
        // There is no zone offset, so the zone has to be supplied when the stamp is read back.
        ASSERT_EQ(stamp.size(), 23) << stamp.toStdString();
        const QTimeZone local(zone);
        ASSERT_TRUE(local.isValid()) << zone;
        const QDateTime read = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        ASSERT_TRUE(read.isValid()) << stamp.toStdString();
        // The stamp's wall-clock time, read in the zone, lies between the two readings.
        const QDateTime moment(read.date(), read.time(), local);
        EXPECT_GE(moment.toMSecsSinceEpoch(), before.toMSecsSinceEpoch()) << zone << " " << stamp.toStdString();
        EXPECT_LE(moment.toMSecsSinceEpoch(), after.toMSecsSinceEpoch()) << zone << " " << stamp.toStdString();
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Brings the C library's zone data back in line with the restored TZ for the tests that
    // follow.
    tzset();
}

TEST(ZRLog, ErrorsAreWrittenBeforeTheCallReturnsAndQueuedLinesKeepTheirOrder)
{
    CapturedLog log;
    for (int i = 0; i < 100; ++i)
        ZRLogWarning(QString::number(i));
    ZRLogError(QStringLiteral("error"));
    {
        // The error is there without a flush.
        std::lock_guard lock(log.mutex);
        bool found = false;
        for (auto& [flag, text] : log.lines)
            found = found || (flag == ZRLogFlagError);
        EXPECT_TRUE(found);
    }
    // take() locks the same mutex, so the block above must have released it by now.
    auto lines = log.take();
    int expected = 0;
    for (auto& [flag, text] : lines) {
        if (flag != ZRLogFlagWarning)
            continue;
        // The ": " before the number makes the match exact: a line for 15 also ends in "5", but
        // not in ": 5".
        EXPECT_TRUE(text.endsWith(QStringLiteral(": ") + QString::number(expected))) << text.toStdString();
        ++expected;
    }
    EXPECT_EQ(expected, 100);
}

TEST(ZRLog, ManyThreadsLoseNoLine)
{
    CapturedLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                ZRLogWarning(QStringLiteral("w"));
        });
    for (auto& thread : threads)
        thread.join();
    // Eight threads with 200 lines each make 1600. They are joined first, so no logging call is
    // still running when the lines are taken.
    EXPECT_EQ(log.take().size(), 1600u);
}

} // namespace
