// The hot key through the desktop portal, against Debian's portal and the
// KDE backend with its global-shortcut daemon, on a bus of the test's own
// (nothing is started on demand there: the test starts each service) and a
// private X display the backend's programs run on.
#include "platform/hotkeys/ZRPortalHotKey.h"

#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace zr::hotkeys;

namespace {

const QString globalShortcutsDaemon = QStringLiteral("/usr/bin/kglobalaccel5");
const QString kdeBackend = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
const QString portal = QStringLiteral("/usr/libexec/xdg-desktop-portal");

class PortalHotKeyDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& program : {globalShortcutsDaemon, kdeBackend, portal}) {
            if (!QFileInfo(program).isExecutable())
                GTEST_SKIP() << program.toStdString()
                             << " is not installed (apt-get install xdg-desktop-portal xdg-desktop-portal-kde; not in "
                                "scripts/install-deps: a session bus with DISPLAY set starts the backend on demand, and "
                                "it outlives that bus)";
        }
        if (!m_session.start())
            GTEST_SKIP() << m_session.reason().toStdString();
        ASSERT_TRUE(m_folder.isValid());
        // A bus that starts nothing by itself.
        const QString configuration = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(m_folder.path())
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + configuration, QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        ASSERT_TRUE(m_daemon.waitForStarted(10000));
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return m_daemon.canReadLine(); }));
        m_address = QString::fromLatin1(m_daemon.readLine().trimmed());
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("portal-test")));
        ASSERT_TRUE(m_bus->isConnected()) << m_address.toStdString();
    }

    void TearDown() override
    {
        // Off the bus before it goes: a private connection whose bus dies
        // under it is dropped unclosed, which libdbus answers with an abort.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test"));
        m_bus.reset();
        for (QProcess* p : {&m_portal, &m_backend, &m_shortcuts, &m_daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
        m_session.stop();
    }

    // Starts the program on the test's bus and display and waits until it
    // owns `name` there.
    void startService(QProcess& process, const QString& program, const QString& name)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(10000)) << program.toStdString();
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return m_bus->interface()->isServiceRegistered(name).value(); },
            std::chrono::seconds(30)))
            << program.toStdString() << " did not take " << name.toStdString();
    }

    void startPortal()
    {
        ASSERT_NO_FATAL_FAILURE(startService(m_shortcuts, globalShortcutsDaemon, QStringLiteral("org.kde.kglobalaccel")));
        ASSERT_NO_FATAL_FAILURE(
            startService(m_backend, kdeBackend, QStringLiteral("org.freedesktop.impl.portal.desktop.kde")));
        ASSERT_NO_FATAL_FAILURE(startService(m_portal, portal, QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // Registers and waits for the answer; whether it was bound.
    static bool registerAndWait(ZRPortalHotKey& hotKey, const X11HotKey& key)
    {
        bool answered = false;
        bool bound = false;
        const auto connection = QObject::connect(&hotKey, &ZRPortalHotKey::registrationFinished, [&](bool result) {
            answered = true;
            bound = result;
        });
        hotKey.registerHotKey(key);
        const bool inTime = zr::test::runMainLoopUntil([&] { return answered; }, std::chrono::seconds(30));
        QObject::disconnect(connection);
        return inTime && bound;
    }

    ZRXvfbSession m_session;
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QProcess m_shortcuts;
    QProcess m_backend;
    QProcess m_portal;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace

TEST_F(PortalHotKeyDisplayTest, WithoutThePortalNothingIsBoundAndTheProblemIsNamed)
{
    ZRPortalHotKey hotKey(*m_bus);
    EXPECT_FALSE(registerAndWait(hotKey, *x11HotKeyForValue(defaultHotKeyValue)));
    EXPECT_FALSE(hotKey.hasHotKey());
    EXPECT_TRUE(hotKey.grabProblem().contains(QLatin1String("no global shortcuts"))) << hotKey.grabProblem().toStdString();
}

// The KDE backend of Debian 12 takes the session and the shortcut but binds
// nothing for a program outside a sandbox (the portal knows no application
// id for it): its answer lists no shortcut and it files none with the
// global-shortcut daemon. The companion then has no hot key and says why.
TEST_F(PortalHotKeyDisplayTest, ABackendThatBindsNoShortcutLeavesNoHotKeyAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startPortal());
    ZRPortalHotKey hotKey(*m_bus);
    EXPECT_FALSE(registerAndWait(hotKey, *x11HotKeyForValue(defaultHotKeyValue)));
    EXPECT_FALSE(hotKey.hasHotKey());
    EXPECT_EQ(hotKey.grabProblem(), QStringLiteral("the desktop bound no shortcut"));
    EXPECT_TRUE(hotKey.triggerDescription().isEmpty());
    // A second registration makes a new session and gets the same answer,
    // not a stale one of the first.
    EXPECT_FALSE(registerAndWait(hotKey, *x11HotKeyForValue(QStringLiteral("786432-12"))));
    EXPECT_EQ(hotKey.grabProblem(), QStringLiteral("the desktop bound no shortcut"));
}
