#include "tests/support/TestSupport.h"

#include "platform/dispatch/ZRDispatchDrain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace zr::test {

namespace {

std::unique_ptr<QTemporaryDir> currentHome;

// How long a test's background work may go on after the test has returned.
// Work that ends normally takes milliseconds even on a loaded machine; beyond
// this it is stuck or runs on without end. The test of this wait sets a shorter
// one through the environment, so it need not sit out the whole default to see
// a test fail.
std::chrono::milliseconds leftoverWorkTimeout()
{
    static const std::chrono::milliseconds chosen = [] {
        constexpr int byDefault = 10000;
        constexpr int longest = 600000;
        bool valid = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("TOMELY_TEST_LEFTOVER_WAIT_MS", &valid);
        return std::chrono::milliseconds{valid && fromEnvironment > 0 && fromEnvironment <= longest ? fromEnvironment
                                                                                                     : byDefault};
    }();
    return chosen;
}

void pointUserFoldersAt(const QString& home)
{
    const QByteArray base = home.toLocal8Bit();
    setenv("HOME", base.constData(), 1);
    for (const char* sub : {"config", "data", "cache", "state", "runtime"}) {
        QDir(home).mkpath(QStringLiteral(".%1").arg(QLatin1String(sub)));
    }
    setenv("XDG_CONFIG_HOME", (base + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/.data").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/.cache").constData(), 1);
    setenv("XDG_STATE_HOME", (base + "/.state").constData(), 1);
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", (base + "/.runtime").constData(), 1);
    QDir(home).mkpath(QStringLiteral("Documents"));
    setenv("XDG_DOCUMENTS_DIR", (base + "/Documents").constData(), 1);
}

// Gives every test a fresh home folder and removes it afterwards. Before that
// it waits for the work the test left on the dispatch queues, so no test's work
// runs into the next test, into the removal of its folder or into the teardown
// of the process; a test whose work does not end in time fails.
class FreshHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        currentHome = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tomely-test-XXXXXX"));
        pointUserFoldersAt(currentHome->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const ZRDispatchDrainResult drained = zr::drainDispatch(leftoverWorkTimeout());
        if (!drained) {
            ADD_FAILURE() << "The test left background work that did not end within "
                          << static_cast<double>(leftoverWorkTimeout().count()) / 1000.0
                          << " s of its end: " << drained.description().toStdString();
        }
        currentHome.reset();
    }
};

} // namespace

QString testHomePath()
{
    return currentHome ? currentHome->path() : QDir::homePath();
}

} // namespace zr::test

namespace zr::test {

int runAllTests()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeListener);
    const int result = RUN_ALL_TESTS();
    // Each test's work was waited for when it ended; this catches work started
    // outside any test (by a test environment, say) before the teardown.
    const ZRDispatchDrainResult drained = zr::drainDispatch(leftoverWorkTimeout());
    if (!drained) {
        std::fprintf(stderr, "Background work did not end after the tests: %s\n",
            qPrintable(drained.description()));
        return 1;
    }
    return result;
}

} // namespace zr::test
