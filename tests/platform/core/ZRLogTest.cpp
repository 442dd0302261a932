#include "platform/core/ZRLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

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
        zr::log::flush();
        std::lock_guard lock(mutex);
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
    const int line = __LINE__ + 1;
    ZRLogError(QStringLiteral("boom"));
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    const QString& text = lines[0].second;
    EXPECT_TRUE(text.contains(QStringLiteral("ZRLogTest.cpp:%1").arg(line))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TestBody"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[ERROR]")));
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
    auto lines = log.take();
    int expected = 0;
    for (auto& [flag, text] : lines) {
        if (flag != ZRLogFlagWarning)
            continue;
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
    EXPECT_EQ(log.take().size(), 1600u);
}

} // namespace
