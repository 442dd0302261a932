/*
 * Puts a small panel on a real display and judges it from outside the widgets: one test by the
 * colours in screenshots, the other by what an accessibility client lists for this process. Both
 * tests show and activate the panel before they look at it. The first then gives the activation to
 * a second window and compares the bar's colours before and after. Without a display both are
 * skipped.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/gradient/ZRGradientView.h"
#include "ZRFoundation/controls/progress/ZRMinimalProgressIndicator.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// GTEST_SKIP returns from the function it stands in, so this is a macro and belongs in the test
// body itself; the do/while makes it one statement.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    do {                                                                                                               \
        if (!zr::e2e::skipReason().isEmpty())                                                                          \
            GTEST_SKIP() << zr::e2e::skipReason().toStdString();                                                       \
    } while (0)

// A bar over a progress indicator and a button, as a panel of the program
// would have them.
struct Panel {
    // Held by value: the controls made below without a parent become its children through the
    // layout and are deleted with it.
    QWidget window;
    ZRGradientView* bar = new ZRGradientView;
    ZRMinimalProgressIndicator* progress = new ZRMinimalProgressIndicator;
    QPushButton* button = new QPushButton(QStringLiteral("Import"));

    Panel()
    {
        window.setWindowTitle(QStringLiteral("Tomely panel"));
        auto* layout = new QVBoxLayout(&window);
        // With no margins the bar runs the window's full width, so 150 from its left edge is the
        // middle of 300.
        layout->setContentsMargins(0, 0, 0, 0);
        bar->setFixedHeight(40);
        bar->setAccessibleName(QStringLiteral("Import bar"));
        progress->setFixedHeight(6);
        progress->setShowDeterminateProgress(true);
        // Serves both tests: drawn, the fill ends near x 75 of 300; listed, it is the text "0.25".
        progress->setDoubleValue(0.25);
        progress->setAccessibleName(QStringLiteral("Import progress"));
        layout->addWidget(bar);
        layout->addWidget(progress);
        layout->addWidget(button);
        layout->addStretch();
        window.resize(300, 120);
    }
};

} // namespace

TEST(GradientBarOnScreen, IsLighterAtTheTopWhileItsWindowIsInactive)
{
    SKIP_WITHOUT_DISPLAY();
    Panel panel;
    ASSERT_TRUE(zr::e2e::showAndActivate(panel.window));
    const QString active = zr::e2e::screenshot(panel.window, QStringLiteral("active"));
    ASSERT_FALSE(active.isEmpty());
    const QPoint barOrigin = panel.bar->mapTo(&panel.window, QPoint(0, 0));
    const int x = barOrigin.x() + 150;
    const QColor activeTop = zr::e2e::pixelAt(active, x, barOrigin.y());
    const QColor activeBottom = zr::e2e::pixelAt(active, x, barOrigin.y() + 39);
    ASSERT_TRUE(activeTop.isValid() && activeBottom.isValid());
    // 0.012 is about three steps of a 0 to 255 channel, well under the 0.05 by which the top row
    // changes below.
    EXPECT_NEAR(activeBottom.redF(), 0.81, 0.012);
    EXPECT_NEAR(activeTop.redF(), 0.91, 0.012);
    // The determinate bar: a quarter of the track in the accent colour.
    const int barY = panel.progress->mapTo(&panel.window, QPoint(0, 3)).y();
    // 40 lies inside the filled quarter and 200 past its end at about 75, so the two samples tell
    // the fill from the track.
    const QColor accent = zr::e2e::pixelAt(active, 40, barY);
    EXPECT_NEAR(accent.blueF(), 0.765, 0.02);
    EXPECT_NEAR(zr::e2e::pixelAt(active, 200, barY).redF(), 0.85, 0.02);

    // Another window takes the activation; the bar's window goes inactive.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.resize(100, 100);
    other.move(400, 300);
    ASSERT_TRUE(zr::e2e::showAndActivate(other));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !panel.window.isActiveWindow(); }, 5s));
    // The window manager places a new window where it likes, which can be over
    // the panel: the screenshot would then show the other window, not the
    // panel. Moved once it is shown, it goes where it is told.
    const QRect panelFrame = panel.window.frameGeometry();
    other.move(panelFrame.right() + 40, panelFrame.top());
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return !other.frameGeometry().intersects(panel.window.frameGeometry()); }, 5s));
    zr::test::runMainLoopFor(200ms);
    const QString inactive = zr::e2e::screenshot(panel.window, QStringLiteral("inactive"));
    ASSERT_FALSE(inactive.isEmpty());
    // The bottom row is held to the same 0.81 as before, while the top row goes from 0.91 to 0.96.
    EXPECT_NEAR(zr::e2e::pixelAt(inactive, x, barOrigin.y() + 39).redF(), 0.81, 0.012);
    EXPECT_NEAR(zr::e2e::pixelAt(inactive, x, barOrigin.y()).redF(), 0.96, 0.012);
}

TEST(AccessibilityOnScreen, AScreenReaderListsTheControlsAndReadsTheProgress)
{
    SKIP_WITHOUT_DISPLAY();
    Panel panel;
    ASSERT_TRUE(zr::e2e::showAndActivate(panel.window));
    // The lister talks to this process over the accessibility bus, so the main
    // loop runs while it works; 30 s bound it.
    QProcess lister;
    lister.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(TOMELY_ATSPI_LISTER), QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(lister.waitForStarted(10000));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return lister.state() == QProcess::NotRunning; }, 30s));
    const QString out = QString::fromUtf8(lister.readAllStandardOutput());
    const QString err = QString::fromUtf8(lister.readAllStandardError());
    // Written before the checks, so that the lister's words are kept when one of them fails.
    QFile record(zr::e2e::artifactFolder() + QStringLiteral("/accessible.txt"));
    if (record.open(QIODevice::WriteOnly))
        record.write((out + err).toUtf8());
    // Looked at before the exit code, as a missing module would also end the script with a
    // failure.
    if (err.contains(QLatin1String("No module named")))
        GTEST_SKIP() << "pyatspi is not installed: " << err.toStdString();
    ASSERT_EQ(lister.exitCode(), 0) << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'));
    // Whole lines are compared: role, name and value with tabs between. The button has no value,
    // so its line ends in a tab.
    EXPECT_TRUE(lines.contains(QStringLiteral("progress bar\tImport progress\t0.25"))) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("push button\tImport\t"))) << out.toStdString();
    // Field 1, counted from 0, is the name; the role is left open here and for the window below.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("Import bar");
    })) << out.toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("Tomely panel");
    })) << out.toStdString();
}
