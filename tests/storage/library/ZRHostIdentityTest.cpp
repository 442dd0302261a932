#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A stand-in for the system's folders: files under a root of the test's home.
class SystemRoot {
public:
    explicit SystemRoot(const QString& name)
        : m_root(QDir(zr::test::testHomePath()).filePath(name))
    {
        QDir().mkpath(m_root);
    }
    const QString& path() const { return m_root; }

    void write(const QString& relativePath, const QByteArray& content) const
    {
        const QString path = QDir(m_root).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // A network interface; `physical` gives it the device link that hardware has.
    void interface(const QString& name, const QByteArray& address, bool physical) const
    {
        write(QStringLiteral("sys/class/net/%1/address").arg(name), address + '\n');
        if (physical)
            QDir().mkpath(QDir(m_root).filePath(QStringLiteral("sys/class/net/%1/device").arg(name)));
    }

private:
    QString m_root;
};

TEST(HostIdentity, TheMachineIdentifierIsTheMachineIdElseAHardwareAddress)
{
    struct Case {
        const char* name;
        std::function<void(const SystemRoot&)> setUp;
        const char* expected;
    };
    const Case cases[] = {
        {"machine id",
            [](const SystemRoot& root) {
                root.write(QStringLiteral("etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
                root.write(QStringLiteral("var/lib/dbus/machine-id"), "ffffffffffffffffffffffffffffffff\n");
                root.interface(QStringLiteral("eth0"), "52:54:00:12:34:56", true);
            },
            "0123456789abcdef0123456789abcdef"},
        {"message bus id",
            [](const SystemRoot& root) {
                root.write(QStringLiteral("etc/machine-id"), "uninitialized\n");
                root.write(QStringLiteral("var/lib/dbus/machine-id"), "ffffffffffffffffffffffffffffffff\n");
            },
            "ffffffffffffffffffffffffffffffff"},
        {"physical interface first",
            [](const SystemRoot& root) {
                root.write(QStringLiteral("etc/machine-id"), "");
                root.interface(QStringLiteral("lo"), "00:00:00:00:00:00", false);
                root.interface(QStringLiteral("br0"), "02:42:AC:11:00:02", false);
                root.interface(QStringLiteral("wlan0"), "A4:5E:60:00:00:01", true);
                root.interface(QStringLiteral("wlp2s0"), "A4:5E:60:00:00:02", true);
            },
            "a4:5e:60:00:00:01"},
        {"virtual interface without hardware",
            [](const SystemRoot& root) {
                root.interface(QStringLiteral("lo"), "00:00:00:00:00:00", false);
                root.interface(QStringLiteral("tun0"), "", false);
                root.interface(QStringLiteral("veth1"), "02:42:ac:11:00:03", false);
            },
            "02:42:ac:11:00:03"},
        {"nothing", [](const SystemRoot& root) { root.interface(QStringLiteral("lo"), "00:00:00:00:00:00", false); },
            ""},
    };
    for (const Case& c : cases) {
        const SystemRoot root(QString::fromLatin1(c.name));
        c.setUp(root);
        EXPECT_EQ(ZRHostIdentity::machineIdentifier(root.path()), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(HostIdentity, TheHostIdentifierIsAKeyedDigestThatHidesTheMachineIdentifier)
{
    const QString machine = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString host = ZRHostIdentity::hostIDForMachineIdentifier(machine);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(host).hasMatch()) << host.toStdString();
    EXPECT_EQ(ZRHostIdentity::hostIDForMachineIdentifier(machine), host);
    EXPECT_NE(ZRHostIdentity::hostIDForMachineIdentifier(QStringLiteral("0123456789abcdef0123456789abcdee")), host);
    // Not the plain digest anyone could compute from the identifier.
    EXPECT_NE(
        host, QString::fromLatin1(QCryptographicHash::hash(machine.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_FALSE(host.contains(machine));

    const QString system = ZRHostIdentity::machineIdentifier();
    if (!system.isEmpty()) {
        EXPECT_EQ(ZRHostIdentity::hostID(), ZRHostIdentity::hostIDForMachineIdentifier(system));
    }
    EXPECT_EQ(ZRHostIdentity::hostID(), ZRHostIdentity::hostID());
}

} // namespace
