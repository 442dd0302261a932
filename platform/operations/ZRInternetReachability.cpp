/*
 * Turns Qt's reachability signals or the kernel's routing tables into one atomic status and
 * reports when it changes. create() builds the monitor and posts the start to the main thread,
 * which picks a source and connects its callbacks. Whatever the source, a new status goes through
 * setStatus(), which compares it with the old one. The callbacks hold weak pointers, so they do
 * not keep the monitor alive, and the objects bound to the main thread sit in a separate structure
 * that is handed back there for destruction.
 */
#include "platform/operations/ZRInternetReachability.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QFile>
#include <QList>
#include <QNetworkInformation>
#include <QObject>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

// Flags of a route (linux/route.h).
constexpr unsigned routeUp = 0x0001;
constexpr unsigned routeReject = 0x0200;

QList<QByteArray> fields(const QByteArray& line)
{
    return line.simplified().split(' ');
}

bool isUsable(const QByteArray& flagsHex, const QByteArray& interface)
{
    // The flags are hexadecimal text and are tested bit by bit: "0003" has the up bit and not the
    // reject bit, so it passes, while "0201" is up but rejecting and fails. Text that does not
    // parse counts as unusable.
    bool ok = false;
    const unsigned flags = flagsHex.toUInt(&ok, 16);
    return ok && (flags & routeUp) && !(flags & routeReject) && interface != "lo";
}

bool ipv4TableHasDefaultRoute(const QByteArray& table)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line
    // names the columns.
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = fields(lines.at(i));
        // The text after the last line break splits into one empty field, so this also skips the
        // end of the table and an empty table.
        if (columns.size() < 8)
            continue;
        bool destinationOk = false;
        bool maskOk = false;
        const unsigned destination = columns.at(1).toUInt(&destinationOk, 16);
        const unsigned mask = columns.at(7).toUInt(&maskOk, 16);
        if (destinationOk && maskOk && destination == 0 && mask == 0 && isUsable(columns.at(3), columns.at(0)))
            return true;
    }
    return false;
}

bool ipv6TableHasDefaultRoute(const QByteArray& table)
{
    // destination, prefix length, source, source prefix length, next hop,
    // metric, reference count, use, flags, interface; no header line.
    static const QByteArray anyAddress(32, '0');
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> columns = fields(line);
        if (columns.size() < 10)
            continue;
        if (columns.at(0) == anyAddress && columns.at(1) == "00" && isUsable(columns.at(8), columns.at(9)))
            return true;
    }
    return false;
}

QByteArray readProcFile(const char* path)
{
    // Files under /proc report a size of 0, so read until the end.
    QFile file(QString::fromLatin1(path));
    // A file that cannot be opened reads as an empty table, which holds no route; the other IP
    // version can still supply one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

ZRReachabilityStatus statusOf(QNetworkInformation::Reachability reachability)
{
    // Site counts as reachable although it promises no more than the local site, whereas Local,
    // which is limited to the nearest network, does not.
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return ZRReachabilityStatus::NotReachable;
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return ZRReachabilityStatus::Reachable;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return ZRReachabilityStatus::Unknown;
}

} // namespace

// What lives on the main thread; destroyed there too.
struct ZRInternetReachability::MainThreadParts {
    // Receiver object of the signal connections; destroying it disconnects them.
    std::unique_ptr<QObject> context;
    std::unique_ptr<QSocketNotifier> notifier;
    // Stays -1 unless listenToNetlink() succeeded, and the destructor then closes nothing.
    int netlinkSocket = -1;

    ~MainThreadParts()
    {
        // The notifier must go before its descriptor is closed, or it would go on watching a
        // number the system may already have given to another file.
        notifier.reset();
        context.reset();
        if (netlinkSocket >= 0)
            ::close(netlinkSocket);
    }
};

std::shared_ptr<ZRInternetReachability> ZRInternetReachability::create()
{
    // The start cannot move into the constructor: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object.
    std::shared_ptr<ZRInternetReachability> monitor(new ZRInternetReachability);
    // The queued start holds a weak pointer, so a monitor released before the main thread gets to
    // it is destroyed normally and nothing is started.
    zr::performOnMainThread([weakMonitor = std::weak_ptr<ZRInternetReachability>(monitor)] {
        if (const std::shared_ptr<ZRInternetReachability> monitor = weakMonitor.lock())
            monitor->startOnMainThread();
    });
    return monitor;
}

// Reading the tables here gives callers a real answer before the main thread has run the start.
ZRInternetReachability::ZRInternetReachability()
    : m_status(statusFromRouteTables())
{ }

ZRInternetReachability::~ZRInternetReachability()
{
    // The last holder may let go on any thread, so the parts move into a closure that releases
    // them on the main thread. They are null when the start never ran.
    if (m_parts)
        zr::performOnMainThread([parts = std::move(m_parts)]() mutable { parts.reset(); });
}

ZRReachabilityStatus ZRInternetReachability::currentStatus() const
{
    // Until a source delivers changes, asking is what refreshes the status, so this call can
    // itself report a change on the caller's thread. With a listening source it just returns the
    // stored value.
    const Source source = m_source.load();
    if (source == Source::Starting || source == Source::OnDemand)
        setStatus(statusFromRouteTables());
    return m_status.load();
}

QString ZRInternetReachability::sourceName() const
{
    switch (m_source.load()) {
    case Source::NetworkInformation:
        // The name is written before m_source is stored, so a thread that reads NetworkInformation
        // here also sees the finished name.
        return QStringLiteral("network information (%1)").arg(m_backendName);
    case Source::Netlink:
        return QStringLiteral("routing tables (netlink)");
    case Source::OnDemand:
        return QStringLiteral("routing tables");
    case Source::Starting:
        break;
    }
    return QStringLiteral("starting");
}

bool ZRInternetReachability::isReachableViaLocalNetwork() const
{
    if (currentStatus() != ZRReachabilityStatus::Reachable)
        return false;
    const int medium = m_medium.load();
    // A known medium decides alone; 0 falls through to the interface of the IPv4 default route.
    // With no such route the name is empty and the answer is false, even if an IPv6 route makes
    // the status Reachable.
    if (medium != 0)
        return medium == 1;
    const QString name = defaultRouteInterface(readProcFile("/proc/net/route"));
    return !name.isEmpty() && interfaceIsLocalNetwork(QStringLiteral("/sys/class/net/") + name);
}

QString ZRInternetReachability::defaultRouteInterface(const QByteArray& ipv4Table)
{
    const QList<QByteArray> lines = ipv4Table.split('\n');
    // Starts at 1 to pass over the column titles. A line beginning "eth0 00000000 0101A8C0 0003"
    // gives "eth0"; the table's order decides between several matches, not their metric.
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QList<QByteArray> fields = lines[index].simplified().split(' ');
        if (fields.size() >= 4 && fields[1] == "00000000" && fields[0] != "lo") {
            bool ok = false;
            const uint flags = fields[3].toUInt(&ok, 16);
            if (ok && (flags & 0x1)) // RTF_UP
                return QString::fromLatin1(fields[0]);
        }
    }
    return QString();
}

bool ZRInternetReachability::interfaceIsLocalNetwork(const QString& sysfsFolder)
{
    QFile type(sysfsFolder + QStringLiteral("/type"));
    // The file holds a number and a line break, hence the trimming; a missing folder also ends
    // here with false.
    if (!type.open(QIODevice::ReadOnly) || type.read(16).trimmed() != "1")
        return false;
    // A modem can present itself as type 1 too, so the device type in uevent tells it apart. If
    // that file cannot be opened, the interface still counts as local.
    QFile events(sysfsFolder + QStringLiteral("/uevent"));
    if (events.open(QIODevice::ReadOnly)) {
        const QByteArray text = events.read(4096);
        if (text.contains("DEVTYPE=wwan"))
            return false;
    }
    return true;
}

bool ZRInternetReachability::routeTablesHaveDefaultRoute(const QByteArray& ipv4Table, const QByteArray& ipv6Table)
{
    return ipv4TableHasDefaultRoute(ipv4Table) || ipv6TableHasDefaultRoute(ipv6Table);
}

void ZRInternetReachability::startOnMainThread()
{
    m_parts = std::make_shared<MainThreadParts>();
    m_parts->context = std::make_unique<QObject>();

    // The default backend (NetworkManager) is absent on many systems; ask for
    // any backend that reports reachability.
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            information = QNetworkInformation::instance();
    }
    if (information && information->supports(QNetworkInformation::Feature::Reachability)) {
        m_backendName = information->backendName();
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_parts->context.get(),
            [weakSelf = weak_from_this()](QNetworkInformation::Reachability reachability) {
                if (const std::shared_ptr<ZRInternetReachability> self = weakSelf.lock())
                    self->setStatus(statusOf(reachability));
            });
        if (information->supports(QNetworkInformation::Feature::TransportMedium)) {
            // Ethernet and Wi-Fi share the value 1, so a switch between them reports nothing,
            // while Wi-Fi to cellular goes from 1 to 2 and does.
            const auto mediumOf = [](QNetworkInformation::TransportMedium medium) {
                return medium == QNetworkInformation::TransportMedium::Ethernet
                        || medium == QNetworkInformation::TransportMedium::WiFi
                    ? 1
                    : medium == QNetworkInformation::TransportMedium::Unknown ? 0 : 2;
            };
            QObject::connect(information, &QNetworkInformation::transportMediumChanged, m_parts->context.get(),
                [weakSelf = weak_from_this(), mediumOf](QNetworkInformation::TransportMedium medium) {
                    if (const std::shared_ptr<ZRInternetReachability> self = weakSelf.lock()) {
                        if (self->m_medium.exchange(mediumOf(medium)) != mediumOf(medium))
                            self->reportChange();
                    }
                });
            m_medium.store(mediumOf(information->transportMedium()));
        }
        // Set before the status, so later calls of currentStatus() stop replacing Qt's answer with
        // one from the routing tables.
        m_source.store(Source::NetworkInformation);
        setStatus(statusOf(information->reachability()));
        ZRLogVerbose(QStringLiteral("Network reachability from Qt's network information (%1)").arg(m_backendName));
        return;
    }

    if (listenToNetlink()) {
        m_source.store(Source::Netlink);
        // The tables are read after the socket has subscribed: a route that changes in between
        // leaves a message waiting, and the notifier then triggers another read.
        setStatus(statusFromRouteTables());
        ZRLogInfo(QStringLiteral("No network information backend: network reachability from the routing tables"));
        return;
    }
    m_source.store(Source::OnDemand);
    ZRLogWarning(QStringLiteral("No network information backend and no netlink socket: the routing tables are read "
                                "whenever reachability is asked"));
}

bool ZRInternetReachability::listenToNetlink()
{
    // The socket must not block, because the drain loop below ends when recv() finds nothing more;
    // a blocking socket would hold up the main thread there.
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Link and address changes are subscribed to as well as route changes, for both IP versions.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return false;
    }
    // From here the descriptor belongs to m_parts, whose destructor closes it; the failure paths
    // above deal with it themselves.
    m_parts->netlinkSocket = socket;
    m_parts->notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(m_parts->notifier.get(), &QSocketNotifier::activated, m_parts->context.get(),
        [socket, weakSelf = weak_from_this()] {
            // Only the fact of a change matters: drain the messages, then look at
            // the tables as they are now.
            std::array<char, 8192> buffer;
            while (::recv(socket, buffer.data(), buffer.size(), 0) > 0) { }
            if (const std::shared_ptr<ZRInternetReachability> self = weakSelf.lock())
                self->setStatus(statusFromRouteTables());
        });
    return true;
}

void ZRInternetReachability::setStatus(ZRReachabilityStatus status) const
{
    // The exchange is atomic, so when two threads set the same new status just one of them sees
    // the old value and reports it. The method is const because currentStatus() calls it.
    if (m_status.exchange(status) != status)
        reportChange();
}

ZRReachabilityStatus ZRInternetReachability::statusFromRouteTables()
{
    // Gives no Unknown: unreadable tables count as NotReachable.
    return routeTablesHaveDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"))
        ? ZRReachabilityStatus::Reachable
        : ZRReachabilityStatus::NotReachable;
}
