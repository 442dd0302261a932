// This computer's identity as libraries record it, and what of the hardware
// stays available without entering a library.

#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

void identityTestWrite(const QString& root, const QString& relative, const QByteArray& content)
{
    const QString path = QDir(root).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(ZRMergeIdentity, TheHostIDIsTheKeyedDigestNotTheHardwareIdentifier)
{
    const QString host = ZRMergeContext::hostID();
    EXPECT_EQ(host, ZRHostIdentity::hostID());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(host).hasMatch()) << host.toStdString();
    EXPECT_NE(host, ZRMergeContext::machineMacAddress());
    EXPECT_EQ(ZRMergeContext::hostIDMD5().size(), 32);
    EXPECT_EQ(ZRMergeContext::hostIDSHA1().size(), 40);
    EXPECT_EQ(ZRMergeContext::databaseIdentifierKey(), QStringLiteral("library_id_com.halvorsek.tomely3_%1_0").arg(host));
    EXPECT_EQ(ZRMergeContext::databaseIdentifierKeyWithBundleID(QStringLiteral("com.halvorsek.tomely3"),
                  QStringLiteral("ABC123"), 0),
        QStringLiteral("library_id_com.halvorsek.tomely3_ABC123_0"));
    EXPECT_EQ(ZRMergeContext::userID(), 0);
    EXPECT_EQ(ZRMergeContext::userGroupID(), 0);
    EXPECT_FALSE(ZRMergeContext::userName().isEmpty());
}

TEST(ZRMergeIdentity, ASerialNumberIsKeptAsReadUnlessItIsThePlaceholder)
{
    struct Case {
        QByteArray content; // empty: no file
        QString expected;
    };
    const QList<Case> cases{
        {"AbC123XYZ\n", QStringLiteral("AbC123XYZ")},
        {"System Serial Number\n", QString()},
        {"SYSTEM SERIAL 0\n", QString()},
        {"\n", QString()},
        {QByteArray(), QString()},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString root = zr::test::homePath(QStringLiteral("root%1").arg(index++));
        QDir().mkpath(root);
        if (!c.content.isEmpty())
            identityTestWrite(root, QStringLiteral("sys/class/dmi/id/product_serial"), c.content);
        EXPECT_EQ(ZRMergeContext::machineSerialNumber(root), c.expected) << c.content.toStdString();
    }
}

TEST(ZRMergeIdentity, TheMacAddressIsThatOfTheDefaultRoutesInterface)
{
    const QString root = zr::test::homePath(QStringLiteral("netroot"));
    identityTestWrite(root, QStringLiteral("proc/net/route"),
        "Iface\tDestination\tGateway\tFlags\n"
        "eth1\t0010A8C0\t00000000\t0001\n"
        "wlan0\t00000000\t0100A8C0\t0003\n");
    identityTestWrite(root, QStringLiteral("sys/class/net/eth1/address"), "02:00:00:00:00:01\n");
    identityTestWrite(root, QStringLiteral("sys/class/net/wlan0/address"), "AA:BB:CC:00:11:22\n");
    EXPECT_EQ(ZRMergeContext::machineMacAddress(root), QStringLiteral("aa:bb:cc:00:11:22"));

    // Without a default route, or with an interface name that would leave the folder, there is none.
    identityTestWrite(root, QStringLiteral("proc/net/route"), "Iface\tDestination\neth1\t0010A8C0\n");
    EXPECT_TRUE(ZRMergeContext::machineMacAddress(root).isNull());
    identityTestWrite(root, QStringLiteral("proc/net/route"), "Iface\tDestination\n../../x\t00000000\n");
    EXPECT_TRUE(ZRMergeContext::machineMacAddress(root).isNull());
}

} // namespace
