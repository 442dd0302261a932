#pragma once

#include "platform/operations/ZRReachability.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

// The system's monitor of the internet connection. It asks Qt's network
// information (a backend that reports reachability: GLib's network monitor or
// NetworkManager); where no such backend loads, it looks for a default route in
// the kernel's routing tables and watches routing changes over netlink; where
// even netlink is closed, it reads the tables whenever it is asked.
//
// Qt's network information lives on the main thread, so the monitor starts
// there: made on the main thread it answers from Qt at once; made elsewhere it
// answers from the routing tables until the main thread has started it.
class ZRInternetReachability final : public ZRReachability,
                                     public std::enable_shared_from_this<ZRInternetReachability> {
public:
    static std::shared_ptr<ZRInternetReachability> create();
    ~ZRInternetReachability() override;

    ZRReachabilityStatus currentStatus() const override;
    // From Qt's transport medium (Ethernet or Wi-Fi) where the backend reports
    // one; otherwise from the kind of interface the default route leaves by:
    // wired or wireless Ethernet, but not a mobile-broadband modem.
    bool isReachableViaLocalNetwork() const override;

    // What the monitor listens to: "network information (<backend>)", "routing
    // tables (netlink)", "routing tables" or "starting".
    QString sourceName() const;

    // Whether the kernel's routing tables (the text of /proc/net/route and of
    // /proc/net/ipv6_route) hold a usable default route through an interface
    // other than the loopback.
    static bool routeTablesHaveDefaultRoute(const QByteArray& ipv4Table, const QByteArray& ipv6Table);
    // The interface of the first IPv4 default route of /proc/net/route text.
    static QString defaultRouteInterface(const QByteArray& ipv4Table);
    // Whether the interface whose sysfs folder (/sys/class/net/<name>) is given
    // is an Ethernet or Wi-Fi interface (type 1) that is not a mobile modem.
    static bool interfaceIsLocalNetwork(const QString& sysfsFolder);

private:
    enum class Source { Starting, NetworkInformation, Netlink, OnDemand };
    struct MainThreadParts;

    ZRInternetReachability();
    void startOnMainThread();
    bool listenToNetlink();
    void setStatus(ZRReachabilityStatus status) const;
    static ZRReachabilityStatus statusFromRouteTables();

    mutable std::atomic<ZRReachabilityStatus> m_status;
    // 0: the backend tells no medium; 1 local network; 2 another medium.
    std::atomic<int> m_medium{0};
    std::atomic<Source> m_source{Source::Starting};
    QString m_backendName;
    std::shared_ptr<MainThreadParts> m_parts;
};
