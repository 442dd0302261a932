/*
 * Wraps the command-line X tools that the end-to-end tests use to activate windows, take pictures
 * and read back geometry, properties and pixels. Each wrapper runs a program, parses its output or
 * checks its exit code, and reports failure as an empty or invalid value instead of failing the
 * test itself. Pictures and the accessibility record go into a folder named after the running
 * test.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zr::e2e {

QString skipReason()
{
    // The program's main sets this variable when the private display could not start; unset, it
    // reads as empty and the tests run.
    return qEnvironmentVariable("TOMELY_UI_E2E_SKIP");
}

QString artifactFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test gtest has no current test info, so the files go into a folder named
    // "outside".
    const QString name = test
        ? QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))
        : QStringLiteral("outside");
    const QString folder = QStringLiteral(TOMELY_UI_ARTIFACTS_DIR "/") + name;
    QDir().mkpath(folder);
    return folder;
}

QRect xServerGeometry(WId id)
{
    const QStringList arguments{QStringLiteral("-id"), QString::number(id)};
    const QString out = ZRXvfbSession::run(QStringLiteral("xwininfo"), arguments, 10000);
    const auto field = [&](const char* name) -> std::optional<int> {
        // The optional minus sign matters, because a window can lie partly left of or above the
        // screen's origin.
        const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
        const auto match = pattern.match(out);
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toInt();
    };
    const auto x = field("Absolute upper-left X");
    const auto y = field("Absolute upper-left Y");
    const auto width = field("Width");
    const auto height = field("Height");
    // One missing field makes the whole answer a null rectangle, so callers never get a half-read
    // geometry.
    if (!x || !y || !width || !height)
        return {};
    return {*x, *y, *width, *height};
}

QString xProperty(WId id, const QString& property)
{
    return ZRXvfbSession::run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), property}, 10000)
        .trimmed();
}

bool showAndActivate(QWidget& window)
{
    window.show();
    if (!zr::test::runMainLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s))
        return false;
    const QString id = QString::number(window.winId());
    // Asks the window manager up to five times and gives Qt up to 2 seconds after each request to
    // notice. A window that is already active skips the loop.
    for (int attempt = 0; attempt < 5 && !window.isActiveWindow(); ++attempt) {
        ZRXvfbSession::run(
            QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, 10000);
        zr::test::runMainLoopUntil([&] { return window.isActiveWindow(); }, 2s);
    }
    // The window manager's frame and the first paint settle.
    zr::test::runMainLoopFor(300ms);
    return window.isActiveWindow();
}

QString screenshot(const QWidget& window, const QString& name)
{
    const QString path = artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // Removes a picture left by an earlier run; otherwise the existence check below could take it
    // for the new one.
    QFile::remove(path);
    int code = -1;
    ZRXvfbSession::run(
        QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window.winId()), path}, 20000, &code);
    return code == 0 && QFile::exists(path) ? path : QString();
}

QString screenshotWithPopups(const QWidget& window, const QString& name)
{
    // Grows the area to cover every visible top-level window, then cuts it out of the root window.
    // An area of 900 by 500 at (10, 20) becomes the crop 900x500+10+20.
    QRect area = window.frameGeometry();
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other->isVisible())
            area = area.united(other->frameGeometry());
    }
    const QString path = artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(path);
    int code = -1;
    ZRXvfbSession::run(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
            QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()), path},
        20000, &code);
    return code == 0 && QFile::exists(path) ? path : QString();
}

QColor pixelAt(const QString& png, int x, int y)
{
    const QString out = ZRXvfbSession::run(QStringLiteral("convert"),
        {png, QStringLiteral("-format"), QStringLiteral("%[pixel:p{%1,%2}]").arg(x).arg(y), QStringLiteral("info:")})
                            .trimmed();
    // srgb(207,207,207), gray(207), gray(81.1765%), srgba(...) and the like.
    static const QRegularExpression numbers(QStringLiteral("([0-9.]+)(%?)"));
    // Reads just the part after the first parenthesis. Output without one yields no numbers and
    // ends as an invalid colour.
    QList<double> components;
    for (auto match = numbers.globalMatch(out.section(QLatin1Char('('), 1)); match.hasNext();) {
        const auto m = match.next();
        const double value = m.captured(1).toDouble();
        // Plain numbers are on a 0 to 255 scale and percentages on 0 to 100, so 207 and 81.1765%
        // both come to about 0.81.
        components.append(m.captured(2).isEmpty() ? value / 255.0 : value / 100.0);
    }
    // One number is a gray and two are a gray with alpha; the alpha is dropped, as is a fourth
    // component below.
    if (components.size() == 1 || components.size() == 2)
        return QColor::fromRgbF(float(components[0]), float(components[0]), float(components[0]));
    if (components.size() >= 3)
        return QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2]));
    return {};
}

QStringList accessibleLines()
{
    QProcess lister;
    lister.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(TOMELY_ATSPI_LISTER), QString::number(QCoreApplication::applicationPid())});
    if (!lister.waitForStarted(10000))
        return {};
    // The lister asks this very process for its objects, and the answers come from the main loop.
    // A blocking wait here would leave those requests unanswered until they timed out.
    zr::test::runMainLoopUntil([&] { return lister.state() == QProcess::NotRunning; }, 30s);
    const QString out = QString::fromUtf8(lister.readAllStandardOutput());
    const QString err = QString::fromUtf8(lister.readAllStandardError());
    // Output and errors are both recorded before they are judged, so a failed listing also leaves
    // its messages in the artifact folder.
    QFile record(artifactFolder() + QStringLiteral("/accessible.txt"));
    if (record.open(QIODevice::WriteOnly))
        record.write((out + err).toUtf8());
    if (err.contains(QLatin1String("No module named")))
        return {QStringLiteral("no pyatspi")};
    return out.split(QLatin1Char('\n'));
}

} // namespace zr::e2e
