/*
 * Drives the FUSE installer controller along three routes: the default installer, which fails to
 * launch, a scripted installer whose exit code the test picks, and a controller left to act as its
 * own delegate. Delegate reports and the replaced program starter and application terminator write
 * into one string list, so a test can compare their order as well as their texts. Results come
 * through the main loop, so the tests spin it before they look at the outcome.
 */
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "ZRFoundation/volume/ZROSXFUSEInstallController.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>

namespace {

using zr::test::u;

// Notes each report, in order.
class InstallerEvents : public ZROSXFUSEInstallControllerDelegate {
public:
    void OSXFUSEInstallControllerDidSucceed(ZROSXFUSEInstallController* controller) override
    {
        events.append(u("succeeded: ") + controller->statusText());
    }
    void OSXFUSEInstallControllerDidFail(ZROSXFUSEInstallController* controller) override
    {
        events.append(u("failed: ") + controller->statusText());
    }
    QStringList events;
};

// Launches when told to, and finishes when the test says.
class ScriptedInstaller : public ZRDriverInstaller {
public:
    ScriptedInstaller(bool launches, int& installs) : m_launches(launches), m_installs(installs) { }
    // Reports the launch before returning but keeps didFinish, so the test chooses the moment and
    // the exit code. The callback is stored before didLaunch runs, so it can already be called
    // when the controller hears of the launch.
    void install(std::function<void(bool)> didLaunch, std::function<void(int)> didFinish) override
    {
        ++m_installs;
        finish = std::move(didFinish);
        didLaunch(m_launches);
    }
    std::function<void(int)> finish;

private:
    bool m_launches;
    // Refers to the caller's counter, which therefore has to outlive the installer.
    int& m_installs;
};

// Program starts and terminations, noted instead of done.
class InstallerRestarts {
public:
    // Both hooks are shared by the whole process, and the lambdas hold this, so the object must
    // stay where it is and the list must outlive it.
    explicit InstallerRestarts(QStringList& events) : m_events(events)
    {
        ZROSXFUSEInstallController::setProgramStarter([this](const QString& program, const QStringList&) {
            m_events.append(u("started: ") + program);
            return true;
        });
        zr::views::setApplicationTerminator([this] { m_events.append(u("terminated")); });
    }
    ~InstallerRestarts()
    {
        ZROSXFUSEInstallController::setProgramStarter({});
        zr::views::setApplicationTerminator({});
    }

private:
    QStringList& m_events;
};

TEST(VolumeInstaller, DebiansInstallerLaunchesNothingAndNamesThePackageAndItsCommand)
{
    InstallerEvents delegate;
    const InstallerRestarts restarts(delegate.events);
    ZROSXFUSEInstallController controller;
    ASSERT_TRUE(controller.view());
    controller.installOSXFUSEWithDelegate(&delegate);
    // The text still asks for permission right after the call, which shows that the failure is
    // delivered later, by the main loop.
    EXPECT_EQ(controller.statusText(), u("Asking for installation permission..."));
    EXPECT_TRUE(controller.isProgressRunning());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !delegate.events.isEmpty(); }));
    EXPECT_EQ(delegate.events,
        QStringList {u("failed: Failed to launch FUSE installer. Install the package \"fuse3\" with: sudo apt-get install fuse3")});
    EXPECT_FALSE(controller.isProgressRunning());
    EXPECT_EQ(controller.state(), ZROSXFUSEInstallController::State::Failed);
}

// A controller over an installer that launches, asked to install twice and
// waited for until it installs.
class ScriptedInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto installer = std::make_unique<ScriptedInstaller>(true, installs);
        // Taken before the move; it stays valid as long as the controller keeps the installer.
        script = installer.get();
        controller = std::make_unique<ZROSXFUSEInstallController>(std::move(installer));
        controller->installOSXFUSEWithDelegate(&delegate);
        // This call comes before the main loop has run, so it meets a request still waiting; the
        // test below adds one that meets a running installation.
        controller->installOSXFUSEWithDelegate(&delegate);
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] { return controller->state() == ZROSXFUSEInstallController::State::Installing; }));
    }

    // Members are destroyed from last to first, so the controller goes before the hooks, the
    // delegate and this counter that it reaches.
    int installs = 0;
    ScriptedInstaller* script = nullptr;
    InstallerEvents delegate;
    const InstallerRestarts restarts {delegate.events};
    std::unique_ptr<ZROSXFUSEInstallController> controller;
};

TEST_F(ScriptedInstallation, ASecondCallStartsNoSecondInstallationAndAFailedOneSaysSo)
{
    EXPECT_EQ(controller->statusText(), u("Installing FUSE for OS X..."));
    EXPECT_TRUE(controller->isProgressRunning());
    controller->installOSXFUSEWithDelegate(&delegate);
    script->finish(3);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !delegate.events.isEmpty(); }));
    // Three calls were made, two in SetUp and one here, and they led to one installation.
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(delegate.events, QStringList {u("failed: Installation failed.")});
    EXPECT_FALSE(controller->isProgressRunning());
}

TEST_F(ScriptedInstallation, ASuccessIsReportedThenOurOwnProgramIsStartedAndThisOneEnds)
{
    script->finish(0);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return delegate.events.size() >= 3; }));
    EXPECT_EQ(delegate.events,
        (QStringList {u("succeeded: Installation completed successfully. Restarting..."),
            u("started: ") + QCoreApplication::applicationFilePath(), u("terminated")}));
}

TEST(VolumeInstaller, AsItsOwnDelegateItClosesItsWindowAfterTheResult)
{
    QDialog window;
    ZROSXFUSEInstallController controller;
    controller.setWindow(&window);
    window.show();
    controller.windowDidBecomeKey();
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return controller.state() == ZROSXFUSEInstallController::State::Failed; }));
    // The failure leaves the window up for a while so that the result can be read; the closing is
    // a later step, hence the longer wait below.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !window.isVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(window.result(), 0);
}

} // namespace
