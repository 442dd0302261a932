#include "platform/operations/ZRInternetReachability.h"
#include "platform/operations/ZRManualReachability.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const QByteArray ipv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const QByteArray ipv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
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
    EXPECT_NE(monitor->sourceName(), QStringLiteral("starting"));
}

TEST(ZRManualReachability, ReportsOnlyRealChangesAndOnlyWhileNotifying)
{
    ZRManualReachability monitor(ZRReachabilityStatus::Reachable);
    int changes = 0;
    std::thread::id reportedOn;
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
    const std::thread::id setterId = setter.get_id();
    setter.join();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(reportedOn, setterId);
    EXPECT_EQ(monitor.currentStatus(), ZRReachabilityStatus::Unknown);

    monitor.stopNotifier();
    monitor.setStatus(ZRReachabilityStatus::Reachable);
    EXPECT_EQ(changes, 1);
}

} // namespace
