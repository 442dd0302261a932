// The application of the front window, asked of a real X server (Xvfb) on
// which a program of ours marks its window active, as a window manager does.
#include "ZRFoundation/foundation/ZRAppServices.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = qgetenv("DISPLAY");
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        // Xvfb writes the display it took once it accepts clients.
        QByteArray number;
        for (int attempt = 0; attempt < 100 && !number.contains('\n'); ++attempt) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        ASSERT_TRUE(number.contains('\n'));
        qputenv("DISPLAY", ":" + number.trimmed());
    }
    void TearDown() override
    {
        m_server.kill();
        m_server.waitForFinished(10000);
        if (m_previous.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_previous);
    }

private:
    QProcess m_server;
    QByteArray m_previous;
};

TEST_F(Display, TheActiveWindowsProgramIsTheFrontApplication)
{
    ZRAppServices services;
    // No window is active yet.
    EXPECT_FALSE(services.frontWindowApp());

    QProcess window;
    window.start(QStringLiteral(ZR_FRONT_WINDOW_PROGRAM), {QStringLiteral("probe"), QStringLiteral("org.example.Probe")});
    ASSERT_TRUE(window.waitForStarted(10000));
    QByteArray said;
    for (int attempt = 0; attempt < 100 && !said.contains("ready"); ++attempt) {
        window.waitForReadyRead(100);
        said += window.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("ready"));

    const std::optional<ZRApplicationInfo> front = services.frontWindowApp();
    const qint64 pid = window.processId();
    window.kill();
    window.waitForFinished(10000);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, pid);
    EXPECT_EQ(front->path, QFileInfo(QStringLiteral(ZR_FRONT_WINDOW_PROGRAM)).canonicalFilePath());
    // The window's class names its desktop entry.
    EXPECT_EQ(front->desktopEntryIdentifier, QStringLiteral("org.example.Probe"));
    // No Debian package installed it.
    EXPECT_TRUE(front->buildVersion.isNull());
    EXPECT_TRUE(front->releaseVersion.isNull());
}

} // namespace
