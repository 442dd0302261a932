#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace {

// The test main of every test program waits for the work a test left on the
// dispatch queues before the next test starts, and fails a test whose work is
// still going on after the wait.
TEST(TestMainLeftoverWork, IsWaitedForAfterEachTestAndFailsATestWhoseWorkDoesNotEnd)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOMELY_TEST_LEFTOVER_WAIT_MS"), QStringLiteral("1500"));
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(ZR_DISPATCH_LEFTOVER_HELPER), {});
    ASSERT_TRUE(helper.waitForFinished(60000)) << "the helper did not end";
    const QString output = QString::fromLocal8Bit(helper.readAll());

    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(helper.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] Leftover.ShortWorkIsWaitedFor"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] Leftover.TheNextTestFindsItDone"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  FAILED  ] Leftover.WorkThatOutlastsTheWaitFailsTheTest")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("The test left background work that did not end within 1.5 s")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("1 blocks still queued, running or waiting for the main thread")))
        << output.toStdString();
}

} // namespace
