#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zr::test {

namespace {

std::unique_ptr<QTemporaryDir> currentHome;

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

// Gives every test a fresh home folder and removes it afterwards.
class FreshHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        currentHome = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tomely-test-XXXXXX"));
        pointUserFoldersAt(currentHome->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { currentHome.reset(); }
};

} // namespace

QString testHomePath()
{
    return currentHome ? currentHome->path() : QDir::homePath();
}

} // namespace zr::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new zr::test::FreshHomeListener);
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers check for leaks and races while the process tears down.
    return result;
#else
    // Work a test started on a background queue may still be ending (the last
    // owner of a store closing it, a notice posted on the bus); tearing down
    // Qt's and the bus library's globals under it can crash a process whose
    // tests all passed. The results are written; end without the teardown.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
#endif
}
