/*
 * Checks how reachability is judged and how changes of it are reported. The route-table tests pass
 * literal IPv4 and IPv6 table text to static functions of ZRInternetReachability, and the
 * interface test builds its own folders in a temporary directory, so none of these results depend
 * on the network of the machine. Another test creates the real monitor and looks at its source
 * straight away. The ZRManualReachability tests set values by hand and count callbacks, so the
 * order of starting, setting and stopping the notifier decides what is counted.
 */
#include "platform/operations/ZRInternetReachability.h"
#include "platform/operations/ZRManualReachability.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QByteArray ipv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Addresses and masks are hexadecimal with the lowest byte last, so the mask 00FFFFFF covers the
// first three bytes of an address. The non-zero destination and mask keep this row from being a
// default route.
const QByteArray ipv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// Destination and prefix length are zero, as in a default route, but the row belongs to lo and
// carries the reject flag 0x200, so it must not count as a way out.
const QByteArray ipv6LoopbackReject = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
const QByteArray ipv6Link = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                            "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n";

struct RouteCase {
    const char* name;
    QByteArray ipv4;
    QByteArray ipv6;
    bool reachable;
};

TEST(ZRInternetReachability, ADefaultRouteThroughARealInterfaceMeansReachable)
{
    // The failing IPv4 rows stay close to the passing one. Flags 0003 become 0002 for the route
    // that is down, because the lowest bit marks a route as up, and the mask 00000000 becomes
    // FFFFFFFF for the host route. A zero destination alone is therefore not enough.
    const RouteCase cases[] = {
        {"IPv4 default route", ipv4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n" + ipv4Subnet,
            ipv6LoopbackReject, true},
        {"only a local subnet", ipv4Header + ipv4Subnet, ipv6LoopbackReject + ipv6Link, false},
        {"default route that is down", ipv4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", {},
            false},
        {"default route through the loopback",
            ipv4Header + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", {}, false},
        {"a host route to 0.0.0.0 is no default route",
            ipv4Header + "eth0\t00000000\t010200C0\t0007\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n", {}, false},
        {"IPv6 default route only", ipv4Header,
            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
            "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n",
            true},
        {"rejecting IPv6 default route", ipv4Header, ipv6LoopbackReject, false},
        {"nothing readable", {}, {}, false},
        {"garbage", "no\ttable\n1 2 3\n", "x y z\n", false},
    };
    for (const RouteCase& routeCase : cases) {
        SCOPED_TRACE(routeCase.name);
        EXPECT_EQ(
            ZRInternetReachability::routeTablesHaveDefaultRoute(routeCase.ipv4, routeCase.ipv6), routeCase.reachable);
    }
}

TEST(ZRInternetReachability, MadeOnTheMainThreadItListensToASourceAtOnce)
{
    const std::shared_ptr<ZRInternetReachability> monitor = ZRInternetReachability::create();
    // No event loop runs between creation and this check, so the monitor must have picked its
    // source before create() returned.
    EXPECT_NE(monitor->sourceName(), QStringLiteral("starting"));
}

TEST(ZRManualReachability, ReportsOnlyRealChangesAndOnlyWhileNotifying)
{
    ZRManualReachability monitor(ZRReachabilityStatus::Reachable);
    int changes = 0;
    std::thread::id reportedOn;
    // Besides showing that nothing is reported yet, this leaves the status at NotReachable, so
    // setting the same value again after the start is no change.
    monitor.setStatus(ZRReachabilityStatus::NotReachable);
    EXPECT_EQ(changes, 0) << "no callback before the notifier starts";

    monitor.startNotifier([&] {
        ++changes;
        reportedOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(monitor.isNotifying());
    monitor.setStatus(ZRReachabilityStatus::NotReachable);
    EXPECT_EQ(changes, 0);
    std::thread setter([&] { monitor.setStatus(ZRReachabilityStatus::Unknown); });
    // The id has to be read before join(), because a joined std::thread reports the id of no
    // thread.
    const std::thread::id setterId = setter.get_id();
    setter.join();
    EXPECT_EQ(changes, 1);
    // The callback runs inside setStatus() on the calling thread and is not passed on to the main
    // thread.
    EXPECT_EQ(reportedOn, setterId);
    EXPECT_EQ(monitor.currentStatus(), ZRReachabilityStatus::Unknown);

    monitor.stopNotifier();
    monitor.setStatus(ZRReachabilityStatus::Reachable);
    EXPECT_EQ(changes, 1);
}

} // namespace

namespace {

// Returns void because the ASSERT macros need that. Both files are closed when the function
// returns, so a reader called afterwards sees their full contents.
void writeSysfs(const QString& folder, const QByteArray& type, const QByteArray& uevent)
{
    QDir().mkpath(folder);
    QFile typeFile(folder + QStringLiteral("/type"));
    ASSERT_TRUE(typeFile.open(QIODevice::WriteOnly));
    typeFile.write(type);
    QFile ueventFile(folder + QStringLiteral("/uevent"));
    ASSERT_TRUE(ueventFile.open(QIODevice::WriteOnly));
    ueventFile.write(uevent);
}

TEST(ZRInternetReachability, LocalNetworkMeansWiredOrWirelessEthernetButNotAModem)
{
    const QByteArray table = ipv4Header + ipv4Subnet + "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    // The eth0 row comes first but has a non-zero destination, so the search must go on to the
    // wlan0 row.
    EXPECT_EQ(ZRInternetReachability::defaultRouteInterface(table), QStringLiteral("wlan0"));
    EXPECT_TRUE(ZRInternetReachability::defaultRouteInterface(ipv4Header + ipv4Subnet).isEmpty());

    QTemporaryDir sysfs;
    ASSERT_TRUE(sysfs.isValid());
    struct Case {
        const char* name;
        QByteArray type;
        QByteArray uevent;
        bool local;
    };
    // Type 1 alone does not decide: wwan0 has it just like eth0 and is turned down for its DEVTYPE
    // line. ppp0 has no DEVTYPE and fails on type 512.
    for (const Case& test : {Case{"eth0", "1\n", "INTERFACE=eth0\nIFINDEX=2\n", true},
             Case{"wlan0", "1\n", "DEVTYPE=wlan\nINTERFACE=wlan0\n", true},
             Case{"wwan0", "1\n", "DEVTYPE=wwan\nINTERFACE=wwan0\n", false},
             Case{"ppp0", "512\n", "INTERFACE=ppp0\n", false}}) {
        SCOPED_TRACE(test.name);
        const QString folder = sysfs.filePath(QString::fromLatin1(test.name));
        writeSysfs(folder, test.type, test.uevent);
        EXPECT_EQ(ZRInternetReachability::interfaceIsLocalNetwork(folder), test.local);
    }
    EXPECT_FALSE(ZRInternetReachability::interfaceIsLocalNetwork(sysfs.filePath(QStringLiteral("missing"))));
}

TEST(ZRManualReachability, LocalNetworkIsAManualValueWhileReachable)
{
    ZRManualReachability monitor(ZRReachabilityStatus::Reachable);
    int changes = 0;
    monitor.startNotifier([&] { ++changes; });
    EXPECT_FALSE(monitor.isReachableViaLocalNetwork());
    monitor.setReachableViaLocalNetwork(true);
    EXPECT_TRUE(monitor.isReachableViaLocalNetwork());
    monitor.setReachableViaLocalNetwork(true);
    // Turning the value on counted once, and repeating it added nothing.
    EXPECT_EQ(changes, 1);
    monitor.setStatus(ZRReachabilityStatus::NotReachable);
    // The value was set to true and not taken back, yet it reads as false once the status is
    // NotReachable.
    EXPECT_FALSE(monitor.isReachableViaLocalNetwork());
}

} // namespace
