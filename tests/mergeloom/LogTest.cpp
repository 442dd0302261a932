/*
 * Checks that the logging macros write level, file and line to stderr, and only from the threshold
 * upwards.
 */
#include "mergeloom/Log.h"

#include <gtest/gtest.h>

namespace {

class LogTest : public testing::Test {
protected:
    // The threshold is shared by the whole process, so the value read when the fixture was built
    // is put back for later tests.
    void TearDown() override { trigger::setLogThreshold(saved); }
    const trigger::LogLevel saved = trigger::logThreshold();
};

TEST_F(LogTest, WritesLevelFileAndLineAtOrAboveTheThresholdOnly)
{
    trigger::setLogThreshold(trigger::LogLevel::Warn);
    int built = 0;
    // Counts its calls, which shows whether a macro evaluates its argument at all. With the
    // threshold at Warn only three of the six may.
    const auto message = [&](const char* text) {
        ++built;
        return text;
    };
    testing::internal::CaptureStderr();
    TRIGGER_TRACE(message("trace"));
    TRIGGER_DEBUG(message("debug"));
    TRIGGER_INFO(message("info"));
    TRIGGER_WARN(message("warn ") << 42);
    // One more than this line, because the macro stands on the next; the two must stay adjacent.
    const int errorLine = __LINE__ + 1;
    TRIGGER_ERROR(message("error"));
    TRIGGER_FATAL(message("fatal"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built, 3) << "messages below the threshold must not be built";
    EXPECT_EQ(log.find("trace"), std::string::npos);
    EXPECT_EQ(log.find("info"), std::string::npos);
    EXPECT_NE(log.find("[WARN] LogTest.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("warn 42\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] LogTest.cpp:" + std::to_string(errorLine) + ": error\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[FATAL] LogTest.cpp:"), std::string::npos) << log;

    trigger::setLogThreshold(trigger::LogLevel::Trace);
    testing::internal::CaptureStderr();
    TRIGGER_TRACE("now traced");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[TRACE] LogTest.cpp:"), std::string::npos);
}

} // namespace
