#include "platform/discovery/ZRServiceBrowser.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/discovery/ZRInProcessServices.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/defs.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QHash>
#include <QSet>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ZRError browserError(int code, const QString& description)
{
    return ZRError(QStringLiteral("ZRServiceBrowser"), code, description);
}

// What the network may hand us is bounded: a service name is one DNS label,
// types, domains and host names are domain names, a TXT record is one
// record's data, and a flood of announcements is cut at a number of services
// no local network of peers comes near.
constexpr qsizetype kMaximumNameBytes = AVAHI_LABEL_MAX - 1;
constexpr qsizetype kMaximumDomainNameBytes = AVAHI_DOMAIN_NAME_MAX - 1;
constexpr qsizetype kMaximumTXTRecordBytes = 65535;
constexpr qsizetype kMaximumServices = 1024;

// The text of a bounded C string from Avahi, or a null string when it is
// missing or longer than the bound.
QString boundedText(const char* text, qsizetype bound)
{
    if (!text)
        return {};
    const std::size_t length = ::strnlen(text, std::size_t(bound) + 1);
    if (length > std::size_t(bound))
        return {};
    return QString::fromUtf8(text, qsizetype(length));
}

// Types are written with a trailing dot everywhere else in the system; Avahi
// writes them without.
QString withTrailingDot(QString type)
{
    if (!type.endsWith(QLatin1Char('.')))
        type.append(QLatin1Char('.'));
    return type;
}

QByteArray withoutTrailingDots(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.toUtf8();
}

QByteArray socketAddressData(const AvahiAddress& address, AvahiIfIndex interface, quint16 port)
{
    if (address.proto == AVAHI_PROTO_INET) {
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_port = htons(port);
        socketAddress.sin_addr.s_addr = address.data.ipv4.address;
        return QByteArray(reinterpret_cast<const char*>(&socketAddress), sizeof(socketAddress));
    }
    if (address.proto == AVAHI_PROTO_INET6) {
        sockaddr_in6 socketAddress{};
        socketAddress.sin6_family = AF_INET6;
        socketAddress.sin6_port = htons(port);
        std::memcpy(&socketAddress.sin6_addr, address.data.ipv6.address, sizeof(socketAddress.sin6_addr));
        // A link-local address is reached through the interface it was seen on.
        if (IN6_IS_ADDR_LINKLOCAL(&socketAddress.sin6_addr) && interface > 0)
            socketAddress.sin6_scope_id = uint32_t(interface);
        return QByteArray(reinterpret_cast<const char*>(&socketAddress), sizeof(socketAddress));
    }
    return {};
}

// Avahi keeps a TXT record as a list of strings, newest first; the wire form
// has them in order, each behind its length. A record over the bound is
// taken as empty.
QByteArray txtRecordWireData(AvahiStringList* list)
{
    const std::size_t size = avahi_string_list_serialize(list, nullptr, 0);
    if (size == 0 || size > std::size_t(kMaximumTXTRecordBytes))
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    const std::size_t written = avahi_string_list_serialize(list, data.data(), size);
    data.truncate(qsizetype(written));
    // An empty record is written as one empty string.
    if (data == QByteArray(1, '\0'))
        return {};
    return data;
}

// Without a daemon nothing on the network is found: a search reports only
// the services this process announces itself (a sync server's own broadcast,
// as the daemon would report it back), resolved to the loopback address with
// this computer's host name.
class DirectAddressBrowser : public ZRServiceBrowser {
public:
    DirectAddressBrowser()
        : m_guard(std::make_shared<Guard>())
    {
        m_guard->owner.store(this);
    }
    ~DirectAddressBrowser() override
    {
        m_guard->owner.store(nullptr);
        stopObserving();
    }

    void searchForServices(const QString& type, const QString& domain) override
    {
        ZRLogInfo(QStringLiteral("No service discovery here: %1 in %2 is known only from what peers send").arg(type, domain));
        stopObserving();
        const quint64 generation = ++m_generation;
        m_type = QString::fromUtf8(withoutTrailingDots(type));
        m_domain = QString::fromUtf8(withoutTrailingDots(domain));
        m_searching = true;
        if (const auto listener = delegate())
            listener->serviceBrowserWillSearch(this);
        // The guard is weak in the handler: the registry may call it on any
        // thread while this browser is being destroyed on the main one.
        m_observer = zr::discovery::observeInProcess(
            [guard = std::weak_ptr<Guard>(m_guard), generation](const zr::discovery::InProcessChange& change) {
                queueChange(guard, generation, change.service, change.announced);
            });
        for (const ZRPublishedService& service : zr::discovery::servicesInProcess())
            queueChange(m_guard, generation, service, true);
    }
    void stop() override
    {
        stopObserving();
        ++m_generation;
        if (!std::exchange(m_searching, false))
            return;
        if (const auto listener = delegate())
            listener->serviceBrowserDidStopSearch(this);
    }
    void resolve(const ZRDiscoveredService& service) override
    {
        const quint64 generation = m_generation.load();
        for (const ZRPublishedService& published : zr::discovery::servicesInProcess()) {
            const ZRDiscoveredService found = discovered(published);
            if (found.key() != service.key() || !matches(published))
                continue;
            report(m_guard, generation, [answer = resolved(published)](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
                listener.serviceDidResolveAddress(answer);
            });
            return;
        }
        report(m_guard, generation, [service](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
            listener.serviceDidNotResolve(
                service, ZRError(QStringLiteral("ZRServiceBrowser"), -72004, QStringLiteral("No service discovery here")));
        });
    }
    bool discovers() const override { return false; }

private:
    struct Guard {
        std::atomic<DirectAddressBrowser*> owner{nullptr};
    };
    using Report = std::function<void(ZRServiceBrowser*, ZRServiceBrowserDelegate&)>;

    // Reports reach the delegate on the main thread, and only while the
    // browser lives and the search they belong to is the current one.
    static void report(const std::weak_ptr<Guard>& guard, quint64 generation, Report deliver)
    {
        ZRDispatchQueue::main().async([guard, generation, deliver = std::move(deliver)] {
            const std::shared_ptr<Guard> held = guard.lock();
            DirectAddressBrowser* browser = held ? held->owner.load() : nullptr;
            if (!browser || browser->m_generation.load() != generation)
                return;
            if (const std::shared_ptr<ZRServiceBrowserDelegate> listener = browser->delegate())
                deliver(browser, *listener);
        });
    }

    static void queueChange(
        const std::weak_ptr<Guard>& guard, quint64 generation, const ZRPublishedService& service, bool announced)
    {
        report(guard, generation, [service, announced](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
            if (!static_cast<DirectAddressBrowser*>(self)->matches(service))
                return;
            if (announced)
                listener.serviceBrowserDidFindService(self, discovered(service), false);
            else
                listener.serviceBrowserDidRemoveService(self, discovered(service), false);
        });
    }

    bool matches(const ZRPublishedService& service) const
    {
        if (QString::fromUtf8(withoutTrailingDots(service.type)) != m_type)
            return false;
        return m_domain.isEmpty() || QString::fromUtf8(withoutTrailingDots(service.domain)) == m_domain;
    }

    // As a browser finds it: name, type and domain only.
    static ZRDiscoveredService discovered(const ZRPublishedService& service)
    {
        ZRDiscoveredService found;
        found.name = service.name;
        found.type = withTrailingDot(service.type);
        found.domain = QString::fromUtf8(withoutTrailingDots(service.domain));
        return found;
    }

    static ZRDiscoveredService resolved(const ZRPublishedService& service)
    {
        ZRDiscoveredService answer = discovered(service);
        char host[256] = {};
        if (::gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0')
            answer.hostName = QString::fromUtf8(host);
        else
            answer.hostName = QStringLiteral("localhost");
        answer.port = service.port;
        sockaddr_in loopback {};
        loopback.sin_family = AF_INET;
        loopback.sin_port = htons(service.port);
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        answer.addresses = {QByteArray(reinterpret_cast<const char*>(&loopback), sizeof(loopback))};
        QList<QPair<QString, QByteArray>> pairs;
        for (const auto& [key, value] : service.txtRecord)
            pairs.append({key, value.toUtf8()});
        answer.txtRecordData = ZRDiscoveredService::txtRecordDataFromPairs(pairs);
        return answer;
    }

    void stopObserving()
    {
        if (m_observer != 0)
            zr::discovery::stopObservingInProcess(std::exchange(m_observer, 0));
    }

    std::shared_ptr<Guard> m_guard;
    std::atomic<quint64> m_generation{0};
    quint64 m_observer = 0;
    QString m_type;
    QString m_domain;
    bool m_searching = false;
};

// The Avahi daemon's browser. Avahi's own thread runs the client and every
// callback; each call into it holds the poll lock, which also guards the
// table of services. Reports go to the delegate on the main thread; one
// queued by a search since stopped or replaced, or by a browser since
// destroyed, is dropped there.
class AvahiBrowser : public ZRServiceBrowser {
public:
    static std::unique_ptr<AvahiBrowser> connect()
    {
        std::unique_ptr<AvahiBrowser> browser(new AvahiBrowser());
        browser->m_poll = avahi_threaded_poll_new();
        if (!browser->m_poll)
            return nullptr;
        int failure = 0;
        browser->m_client = avahi_client_new(avahi_threaded_poll_get(browser->m_poll), AvahiClientFlags(0),
            &AvahiBrowser::clientChanged, browser.get(), &failure);
        if (!browser->m_client || avahi_client_get_state(browser->m_client) != AVAHI_CLIENT_S_RUNNING)
            return nullptr;
        if (avahi_threaded_poll_start(browser->m_poll) < 0)
            return nullptr;
        browser->m_started = true;
        return browser;
    }

    ~AvahiBrowser() override
    {
        m_guard->owner.store(nullptr);
        if (m_started)
            avahi_threaded_poll_stop(m_poll);
        freeLookups();
        if (m_client)
            avahi_client_free(m_client);
        if (m_poll)
            avahi_threaded_poll_free(m_poll);
    }

    bool discovers() const override { return true; }

    void searchForServices(const QString& type, const QString& domain) override
    {
        avahi_threaded_poll_lock(m_poll);
        freeLookups();
        const quint64 generation = ++m_generation;
        m_type = withTrailingDot(type);
        const QByteArray avahiType = withoutTrailingDots(type);
        const QByteArray avahiDomain = withoutTrailingDots(domain);
        m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, avahiType.constData(),
            avahiDomain.isEmpty() ? nullptr : avahiDomain.constData(), AvahiLookupFlags(0), &AvahiBrowser::browsed,
            this);
        const int failure = m_browser ? 0 : avahi_client_errno(m_client);
        m_searching = m_browser != nullptr;
        avahi_threaded_poll_unlock(m_poll);
        if (failure != 0) {
            const QString reason = QString::fromUtf8(avahi_strerror(failure));
            ZRLogWarning(QStringLiteral("Could not browse for %1 in %2: %3").arg(type, domain, reason));
            report(generation, [error = browserError(failure, reason)](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
                listener.serviceBrowserDidNotSearch(self, error);
            });
            return;
        }
        report(generation, [](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
            listener.serviceBrowserWillSearch(self);
        });
    }

    void stop() override
    {
        avahi_threaded_poll_lock(m_poll);
        freeLookups();
        const bool wasSearching = std::exchange(m_searching, false);
        const quint64 generation = ++m_generation;
        avahi_threaded_poll_unlock(m_poll);
        if (wasSearching)
            report(generation, [](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
                listener.serviceBrowserDidStopSearch(self);
            });
    }

    void resolve(const ZRDiscoveredService& service) override
    {
        avahi_threaded_poll_lock(m_poll);
        const quint64 generation = m_generation;
        QString failure;
        std::optional<ZRDiscoveredService> answered;
        const auto known = m_services.find(service.key());
        if (known == m_services.end()) {
            failure = QStringLiteral("The service is not among those found");
        } else if (known->resolver) {
            // Already resolving: the answer comes, or came, from that resolver.
            if (known->resolved)
                answered = known->service;
        } else {
            const QByteArray name = known->service.name.toUtf8();
            const QByteArray type = withoutTrailingDots(known->service.type);
            const QByteArray domain = withoutTrailingDots(known->service.domain);
            // An IPv4 address, asked over IPv4, where the service is seen
            // over IPv4: an IPv6 link-local address is of use only with its
            // interface, which the address's text does not carry, and
            // Avahi does not answer for IPv4 addresses over IPv6.
            AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
            for (const auto& sighting : known->sightings)
                if (sighting.second == AVAHI_PROTO_INET)
                    protocol = AVAHI_PROTO_INET;
            known->resolverContext = std::make_shared<ResolverContext>(ResolverContext{this, service.key()});
            known->resolver = avahi_service_resolver_new(m_client, AVAHI_IF_UNSPEC, protocol, name.constData(),
                type.constData(), domain.constData(), protocol, AvahiLookupFlags(0),
                &AvahiBrowser::resolvedEvent, known->resolverContext.get());
            if (!known->resolver) {
                failure = QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client)));
                known->resolverContext.reset();
            }
        }
        avahi_threaded_poll_unlock(m_poll);
        if (!failure.isEmpty()) {
            report(generation, [service, error = browserError(AVAHI_ERR_FAILURE, failure)](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
                listener.serviceDidNotResolve(service, error);
            });
            return;
        }
        report(generation, [service](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
            listener.serviceWillResolve(service);
        });
        if (answered)
            report(generation, [service = *answered](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
                listener.serviceDidResolveAddress(service);
            });
    }

private:
    // Outlives the browser in the queued reports, which look through it.
    struct Guard {
        std::atomic<AvahiBrowser*> owner{nullptr};
    };
    struct ResolverContext {
        AvahiBrowser* browser;
        QString key;
    };
    // One service by name. Avahi reports it once for each interface and
    // protocol it is seen on; the delegate hears of it once, and of its
    // removal when the last of them is gone.
    struct Known {
        ZRDiscoveredService service;
        QSet<QPair<AvahiIfIndex, AvahiProtocol>> sightings;
        AvahiServiceResolver* resolver = nullptr;
        std::shared_ptr<ResolverContext> resolverContext;
        bool resolved = false;
    };
    using Report = std::function<void(ZRServiceBrowser*, ZRServiceBrowserDelegate&)>;

    AvahiBrowser()
        : m_guard(std::make_shared<Guard>())
    {
        m_guard->owner.store(this);
    }

    // Queues a report for the main thread. The browser is not touched after
    // the delegate is called: the delegate may destroy it.
    void report(quint64 generation, Report deliver)
    {
        ZRDispatchQueue::main().async([guard = std::weak_ptr<Guard>(m_guard), generation, deliver = std::move(deliver)] {
            const std::shared_ptr<Guard> held = guard.lock();
            AvahiBrowser* browser = held ? held->owner.load() : nullptr;
            if (!browser || browser->m_generation.load() != generation)
                return;
            if (const std::shared_ptr<ZRServiceBrowserDelegate> listener = browser->delegate())
                deliver(browser, *listener);
        });
    }

    // Frees the service browser and every resolver; the poll lock is held,
    // or the poll thread has ended.
    void freeLookups()
    {
        for (Known& known : m_services)
            if (known.resolver)
                avahi_service_resolver_free(known.resolver);
        m_services.clear();
        if (m_browser)
            avahi_service_browser_free(m_browser);
        m_browser = nullptr;
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context)
    {
        auto* browser = static_cast<AvahiBrowser*>(context);
        if (state != AVAHI_CLIENT_FAILURE || !browser->m_started)
            return;
        ZRLogWarning(QStringLiteral("The Avahi daemon went away; no services are found from now on."));
        const int failure = avahi_client_errno(client);
        browser->freeLookups();
        if (!std::exchange(browser->m_searching, false))
            return;
        const ZRError error = browserError(failure, QString::fromUtf8(avahi_strerror(failure)));
        browser->report(browser->m_generation.load(), [error](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
            listener.serviceBrowserDidNotSearch(self, error);
        });
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* context)
    {
        static_cast<AvahiBrowser*>(context)->browsedEvent(interface, protocol, event, name, type, domain);
    }

    void browsedEvent(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
        const char* type, const char* domain)
    {
        const quint64 generation = m_generation.load();
        switch (event) {
        case AVAHI_BROWSER_NEW:
        case AVAHI_BROWSER_REMOVE: {
            ZRDiscoveredService service;
            service.name = boundedText(name, kMaximumNameBytes);
            service.type = withTrailingDot(boundedText(type, kMaximumDomainNameBytes));
            service.domain = boundedText(domain, kMaximumDomainNameBytes);
            if (service.name.isEmpty() || service.domain.isEmpty()
                || service.type.compare(m_type, Qt::CaseInsensitive) != 0)
                return;
            const QString key = service.key();
            auto known = m_services.find(key);
            if (event == AVAHI_BROWSER_NEW) {
                if (known == m_services.end()) {
                    if (m_services.size() >= kMaximumServices) {
                        ZRLogWarning(QStringLiteral("Too many services of type %1 announced; %2 is left out")
                                         .arg(m_type, service.name));
                        return;
                    }
                    known = m_services.insert(key, Known{service, {}, nullptr, {}, false});
                }
                const bool first = known->sightings.isEmpty();
                known->sightings.insert({interface, protocol});
                if (first)
                    report(generation, [service](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
                        listener.serviceBrowserDidFindService(self, service, false);
                    });
                return;
            }
            if (known == m_services.end())
                return;
            known->sightings.remove({interface, protocol});
            if (!known->sightings.isEmpty())
                return;
            if (known->resolver)
                avahi_service_resolver_free(known->resolver);
            m_services.erase(known);
            report(generation, [service](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
                listener.serviceBrowserDidRemoveService(self, service, false);
            });
            return;
        }
        case AVAHI_BROWSER_FAILURE: {
            const int failure = avahi_client_errno(m_client);
            const QString reason = QString::fromUtf8(avahi_strerror(failure));
            ZRLogWarning(QStringLiteral("Browsing for %1 failed: %2").arg(m_type, reason));
            m_searching = false;
            report(generation, [error = browserError(failure, reason)](ZRServiceBrowser* self, ZRServiceBrowserDelegate& listener) {
                listener.serviceBrowserDidNotSearch(self, error);
            });
            return;
        }
        case AVAHI_BROWSER_ALL_FOR_NOW:
            ZRLogDebug(QStringLiteral("Browsing for %1: all found for now").arg(m_type));
            return;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            ZRLogDebug(QStringLiteral("Browsing for %1: the cache is exhausted").arg(m_type));
            return;
        }
    }

    static void resolvedEvent(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
        AvahiResolverEvent event, const char*, const char*, const char*, const char* hostName,
        const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* context)
    {
        const auto* resolving = static_cast<const ResolverContext*>(context);
        resolving->browser->resolverEvent(
            resolver, resolving->key, interface, event, hostName, address, port, txt);
    }

    // Avahi's resolver goes on after its first answer and answers again when
    // the service's records change, which is how a new TXT record arrives.
    void resolverEvent(AvahiServiceResolver* resolver, const QString& key, AvahiIfIndex interface,
        AvahiResolverEvent event, const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList* txt)
    {
        const auto known = m_services.find(key);
        if (known == m_services.end() || known->resolver != resolver)
            return;
        const quint64 generation = m_generation.load();
        if (event == AVAHI_RESOLVER_FAILURE) {
            const int failure = avahi_client_errno(m_client);
            const QString reason = QString::fromUtf8(avahi_strerror(failure));
            ZRLogWarning(QStringLiteral("Could not resolve %1: %2").arg(known->service.name, reason));
            // Freeing a resolver inside its own callback is allowed.
            avahi_service_resolver_free(resolver);
            known->resolver = nullptr;
            known->resolved = false;
            report(generation, [service = known->service, error = browserError(failure, reason)](
                                   ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
                listener.serviceDidNotResolve(service, error);
            });
            return;
        }
        ZRDiscoveredService answer = known->service;
        answer.hostName = boundedText(hostName, kMaximumDomainNameBytes);
        answer.port = port;
        answer.addresses.clear();
        if (address)
            if (QByteArray data = socketAddressData(*address, interface, port); !data.isEmpty())
                answer.addresses.append(data);
        answer.txtRecordData = txtRecordWireData(txt);
        const ZRDiscoveredService before = known->service;
        const bool first = !std::exchange(known->resolved, true);
        known->service = answer;
        if (first || answer.hostName != before.hostName || answer.port != before.port
            || answer.addresses != before.addresses) {
            report(generation, [answer](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
                listener.serviceDidResolveAddress(answer);
            });
            return;
        }
        if (answer.txtRecordData != before.txtRecordData && !answer.txtRecordData.isEmpty())
            report(generation, [answer](ZRServiceBrowser*, ZRServiceBrowserDelegate& listener) {
                listener.serviceDidUpdateTXTRecordData(answer, answer.txtRecordData);
            });
    }

    std::shared_ptr<Guard> m_guard;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    QHash<QString, Known> m_services;
    QString m_type;
    // Which search the reports belong to; a stop or a new search moves it on.
    std::atomic<quint64> m_generation{0};
    bool m_searching = false;
    bool m_started = false;
};

} // namespace

ZRServiceBrowser::~ZRServiceBrowser() = default;

std::unique_ptr<ZRServiceBrowser> ZRServiceBrowser::createDefault()
{
    if (std::unique_ptr<AvahiBrowser> avahi = AvahiBrowser::connect())
        return avahi;
    return createDirectAddress();
}

std::unique_ptr<ZRServiceBrowser> ZRServiceBrowser::createDirectAddress()
{
    return std::make_unique<DirectAddressBrowser>();
}

QByteArray ZRDiscoveredService::txtRecordDataFromPairs(const QList<QPair<QString, QByteArray>>& pairs)
{
    QByteArray data;
    for (const auto& [key, value] : pairs) {
        const QByteArray entry = key.toUtf8() + '=' + value;
        // A TXT string holds at most 255 bytes; a longer one is left out
        // rather than cut into a different value.
        if (entry.size() > 255)
            continue;
        data.append(char(quint8(entry.size())));
        data.append(entry);
    }
    return data;
}

QHash<QString, QByteArray> ZRDiscoveredService::dictionaryFromTXTRecordData(const QByteArray& data)
{
    QHash<QString, QByteArray> values;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype length = quint8(data.at(at));
        ++at;
        if (at + length > data.size())
            break;
        const QByteArray entry = data.mid(at, length);
        at += length;
        const qsizetype equals = entry.indexOf('=');
        const QString key = QString::fromUtf8(equals < 0 ? entry : entry.left(equals));
        if (key.isEmpty() || values.contains(key))
            continue;
        values.insert(key, equals < 0 ? QByteArray() : entry.mid(equals + 1));
    }
    return values;
}
