#pragma once

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace zr::test {

// A daemon or publisher a test starts dies with the test, even when the test
// itself crashes before it can end them.
inline void endWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

inline void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A real Avahi daemon on a private system bus, in a network namespace of its
// own with a veth pair (Avahi ignores loopback), so nothing is announced on
// this computer's own network. While it runs, DBUS_SYSTEM_BUS_ADDRESS points
// the test's own Avahi clients at it. The namespace lives as long as the
// daemon: nothing is left to clear away after it; /run is private to it, so
// its pid file and socket stay out of this computer's.
//
// Starting it needs root, dbus-daemon, avahi-daemon, avahi-utils, unshare and
// ip; where any of it is missing `start` answers why, for the test to skip.
class PrivateAvahiDaemon {
public:
    ~PrivateAvahiDaemon() { stop(); }

    // Empty once the daemon runs; else the reason it cannot run here.
    QString start()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a private Avahi daemon in its own network namespace needs root here");
        for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-publish", "avahi-browse", "unshare", "ip"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")});
            if (path.isEmpty())
                return QString::fromLatin1(tool) + QStringLiteral(" is not installed (scripts/install-deps installs it)");
            m_tools.insert(QString::fromLatin1(tool), path);
        }
        if (!m_folder.isValid())
            return QStringLiteral("no temporary folder");
        const QString bus = m_folder.filePath(QStringLiteral("bus"));
        m_busAddress = QStringLiteral("unix:path=") + bus;

        const QString busConfiguration = m_folder.filePath(QStringLiteral("bus.conf"));
        if (!write(busConfiguration,
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <listen>%1</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow user=\"*\"/>\n"
                               "    <allow own=\"org.freedesktop.Avahi\"/>\n"
                               "    <allow send_destination=\"*\"/>\n"
                               "    <allow receive_sender=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n")
                    .arg(m_busAddress)
                    .toUtf8()))
            return QStringLiteral("cannot write the bus configuration");
        // Both ends of the veth pair, and both protocols, so that Avahi sees
        // every service on more than one interface and protocol.
        const QString daemonConfiguration = m_folder.filePath(QStringLiteral("avahi-daemon.conf"));
        if (!write(daemonConfiguration,
                "[server]\nuse-ipv4=yes\nuse-ipv6=yes\nallow-interfaces=zrv0,zrv1\nenable-dbus=yes\n"
                "[wide-area]\nenable-wide-area=no\n"
                "[publish]\npublish-hinfo=no\npublish-workstation=no\n"))
            return QStringLiteral("cannot write the daemon configuration");

        endWithTheTest(m_bus);
        m_bus.setProcessChannelMode(QProcess::MergedChannels);
        m_bus.start(m_tools.value(QStringLiteral("dbus-daemon")),
            {QStringLiteral("--config-file=") + busConfiguration, QStringLiteral("--nofork")});
        if (!m_bus.waitForStarted(5000))
            return QStringLiteral("dbus-daemon does not start");
        runMainLoopUntil([&] { return QFile::exists(bus) || m_bus.state() == QProcess::NotRunning; },
            std::chrono::seconds(10));
        if (!QFile::exists(bus))
            return QStringLiteral("the private bus does not listen: ") + QString::fromUtf8(m_bus.readAll());

        const QString ip = m_tools.value(QStringLiteral("ip"));
        const QString script = QStringLiteral(
            "set -e; %1 link add zrv0 type veth peer name zrv1; "
            "%1 addr add 10.77.0.1/24 dev zrv0; %1 addr add 10.77.0.2/24 dev zrv1; "
            "%1 link set zrv0 up; %1 link set zrv1 up; %1 link set lo up; "
            "mount -t tmpfs tmpfs /run; "
            "exec %2 -f %3 --no-drop-root --no-chroot --no-rlimits --no-proc-title")
                                   .arg(ip, m_tools.value(QStringLiteral("avahi-daemon")), daemonConfiguration);
        m_daemon.setProcessEnvironment(environment());
        endWithTheTest(m_daemon);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(m_tools.value(QStringLiteral("unshare")),
            {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("unshare does not start");
        QByteArray output;
        runMainLoopUntil(
            [&] {
                output += m_daemon.readAll();
                return output.contains("Server startup complete") || m_daemon.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(20));
        if (!output.contains("Server startup complete"))
            return QStringLiteral("the Avahi daemon could not start here: ") + QString::fromUtf8(output);
        m_environment.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress);
        return {};
    }

    // Ends the publishers, then the daemon and its bus.
    void stop()
    {
        for (const auto& publisher : m_publishers)
            endProcess(*publisher);
        m_publishers.clear();
        stopDaemon();
        endProcess(m_bus);
    }
    void stopDaemon()
    {
        m_environment.reset();
        endProcess(m_daemon);
    }

    // Publishes a service with avahi-publish; it is announced until the
    // process ends.
    QProcess& publish(const QString& name, const QString& type, quint16 port, const QStringList& txt)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        endWithTheTest(*process);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(m_tools.value(QStringLiteral("avahi-publish")),
            QStringList{QStringLiteral("-s"), name, type, QString::number(port)} + txt);
        m_publishers.push_back(std::move(process));
        return *m_publishers.back();
    }

    // Waits until avahi-publish says the service is established.
    static bool established(QProcess& publisher)
    {
        QByteArray output;
        runMainLoopUntil(
            [&] {
                output += publisher.readAll();
                return output.contains("Established") || publisher.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(15));
        return output.contains("Established");
    }

    QString tool(const char* name) const { return m_tools.value(QString::fromLatin1(name)); }
    QString busAddress() const { return m_busAddress; }
    // The daemon's network namespace, for `nsenter --net=` to run programs
    // on its network (its veth pair, 10.77.0.1 and 10.77.0.2); empty while
    // it does not run.
    QString networkNamespace() const
    {
        if (m_daemon.state() != QProcess::Running)
            return {};
        return QStringLiteral("/proc/%1/ns/net").arg(m_daemon.processId());
    }
    // This process's environment with the private bus as the system bus.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_busAddress);
        return environment;
    }

private:
    static bool write(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    QTemporaryDir m_folder;
    QHash<QString, QString> m_tools;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_publishers;
    std::optional<ScopedEnvironmentVariable> m_environment;
};

} // namespace zr::test
