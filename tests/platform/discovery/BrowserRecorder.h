/*
 * Turns delegate callbacks into entries of one list, so a test can compare a whole sequence or
 * pick entries by kind and service name. The overrides go through add(), which also notes the
 * browser that called. Nothing here locks: run the callbacks and the queries on the same thread,
 * as the tests do by driving the main loop. partsOf() stands apart and unpacks raw address bytes
 * into values that are easy to compare.
 */
#pragma once

// What a service browser reports, recorded in order, and the parts of the
// socket addresses it gives.

#include "platform/discovery/ZRServiceBrowser.h"

#include <QStringList>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace zr::test {

// One callback. The service stays empty for callbacks that carry none, and data is filled for
// "txt" alone.
struct Event {
    QString kind;
    ZRDiscoveredService service;
    QByteArray data;
};

// Records what the browser reports, in order.
class Recorder : public ZRServiceBrowserDelegate {
public:
    QList<Event> events;
    // Resolve and TXT callbacks carry no browser and leave this as it was.
    ZRServiceBrowser* lastBrowser = nullptr;

    void serviceBrowserWillSearch(ZRServiceBrowser* browser) override { add(browser, QStringLiteral("willSearch")); }
    void serviceBrowserDidStopSearch(ZRServiceBrowser* browser) override { add(browser, QStringLiteral("didStop")); }
    // The error is dropped; a test sees that the search failed, not why.
    void serviceBrowserDidNotSearch(ZRServiceBrowser* browser, const ZRError&) override
    {
        add(browser, QStringLiteral("didNotSearch"));
    }
    void serviceBrowserDidFindDomain(ZRServiceBrowser* browser, const QString&, bool) override
    {
        add(browser, QStringLiteral("findDomain"));
    }
    void serviceBrowserDidRemoveDomain(ZRServiceBrowser* browser, const QString&, bool) override
    {
        add(browser, QStringLiteral("removeDomain"));
    }
    void serviceBrowserDidFindService(ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool) override
    {
        add(browser, QStringLiteral("find"), service);
    }
    void serviceBrowserDidRemoveService(ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool) override
    {
        add(browser, QStringLiteral("remove"), service);
    }
    void serviceWillResolve(const ZRDiscoveredService& service) override
    {
        add(nullptr, QStringLiteral("willResolve"), service);
    }
    void serviceDidResolveAddress(const ZRDiscoveredService& service) override
    {
        add(nullptr, QStringLiteral("resolved"), service);
    }
    void serviceDidNotResolve(const ZRDiscoveredService& service, const ZRError&) override
    {
        add(nullptr, QStringLiteral("notResolved"), service);
    }
    void serviceDidUpdateTXTRecordData(const ZRDiscoveredService& service, const QByteArray& data) override
    {
        add(nullptr, QStringLiteral("txt"), service, data);
    }

    // An empty name matches every service. The events are copied out, so a result stays valid
    // while more callbacks arrive.
    QList<Event> of(const QString& kind, const QString& name = {}) const
    {
        QList<Event> found;
        for (const Event& event : events)
            if (event.kind == kind && (name.isEmpty() || event.service.name == name))
                found.append(event);
        return found;
    }
    // Lets a test demand an exact sequence, and makes a readable message when a wait times out.
    QStringList kinds() const
    {
        QStringList all;
        for (const Event& event : events)
            all.append(event.kind);
        return all;
    }

private:
    void add(ZRServiceBrowser* browser, const QString& kind, const ZRDiscoveredService& service = {},
        const QByteArray& data = {})
    {
        if (browser)
            lastBrowser = browser;
        events.append({kind, service, data});
    }
};

// The family, address text and port of a socket address in the system's layout.
struct AddressParts {
    int family = 0;
    QString text;
    quint16 port = 0;
};

// Text and port are filled only if the length fits the family exactly. Otherwise the family alone
// is reported, with empty text and port 0.
inline AddressParts partsOf(const QByteArray& data)
{
    AddressParts parts;
    sockaddr_storage storage{};
    // Copying into zeroed storage gives correct alignment for the casts below. The smaller of the
    // two sizes bounds the copy: long input is cut, and short input leaves zeros behind it.
    std::memcpy(&storage, data.constData(), std::min<std::size_t>(std::size_t(data.size()), sizeof(storage)));
    char text[INET6_ADDRSTRLEN] = {};
    parts.family = storage.ss_family;
    if (storage.ss_family == AF_INET && data.size() == qsizetype(sizeof(sockaddr_in))) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
        // Ports are kept in network byte order: the bytes 0x43 0xA8 become 17320 on any host.
        parts.port = ntohs(address->sin_port);
    } else if (storage.ss_family == AF_INET6 && data.size() == qsizetype(sizeof(sockaddr_in6))) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text));
        parts.port = ntohs(address->sin6_port);
    }
    parts.text = QString::fromLatin1(text);
    return parts;
}

} // namespace zr::test
