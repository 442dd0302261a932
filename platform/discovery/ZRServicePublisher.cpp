/*
 * Publishes a service either through the Avahi daemon or, where that can't be reached, to this
 * process alone. The choice is made once, when the default publisher is created, and both kinds
 * then answer the same calls. On the Avahi side a publish either alters the TXT record of what is
 * already announced or empties the entry group and fills it again, and a remembered copy of the
 * last committed service decides which. That copy and the group change together under the lock of
 * Avahi's thread. Two helpers at the end work out the domain to announce in.
 */
#include "platform/discovery/ZRServicePublisher.h"

#include "platform/core/ZRLog.h"
#include "platform/discovery/ZRInProcessServices.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

// `code` is Avahi's own negative error number, kept unchanged beside its text.
ZRError discoveryError(int code, const QString& description)
{
    return ZRError(QStringLiteral("ZRServicePublisher"), code, description);
}

// Keeps its announcement in a process-wide list under a token of its own, so withdrawing it leaves
// other publishers' services alone. Publishing here can't fail and leaves the error untouched.
class DirectAddressPublisher : public ZRServicePublisher {
public:
    ~DirectAddressPublisher() override { zr::discovery::withdrawInProcess(m_token); }
    bool publish(const ZRPublishedService& service, ZRError*) override
    {
        ZRLogInfo(QStringLiteral("No service discovery here: %1 is reached on port %2 by its address")
                      .arg(service.name)
                      .arg(service.port));
        zr::discovery::announceInProcess(m_token, service);
        return true;
    }
    void unpublish() override { zr::discovery::withdrawInProcess(m_token); }
    bool announces() const override { return false; }

private:
    const quint64 m_token = zr::discovery::nextInProcessToken();
};

// Avahi's own thread runs the client; every call into it holds its lock.
class AvahiPublisher : public ZRServicePublisher {
public:
    // Answers null unless a daemon is there at once. Each early return destroys the half-built
    // publisher, so the destructor has to cope with any of its members unset.
    static std::unique_ptr<AvahiPublisher> connect()
    {
        std::unique_ptr<AvahiPublisher> publisher(new AvahiPublisher());
        publisher->m_poll = avahi_threaded_poll_new();
        if (!publisher->m_poll)
            return nullptr;
        int failure = 0;
        // With the no-fail flag a client is made even when no daemon runs, so success here proves
        // nothing yet; the state read below does. The callback can already run inside this call,
        // before `m_client` is set, and so must not rely on the publisher's members.
        publisher->m_client = avahi_client_new(avahi_threaded_poll_get(publisher->m_poll), AVAHI_CLIENT_NO_FAIL,
            &AvahiPublisher::clientChanged, publisher.get(), &failure);
        if (!publisher->m_client)
            return nullptr;
        const AvahiClientState state = avahi_client_get_state(publisher->m_client);
        // A client still waiting for a daemon is in none of these states, which sends
        // `createDefault()` to the direct-address publisher. No lock is needed to read the state,
        // as the thread hasn't started.
        if (state != AVAHI_CLIENT_S_RUNNING && state != AVAHI_CLIENT_S_REGISTERING && state != AVAHI_CLIENT_S_COLLISION)
            return nullptr;
        if (avahi_threaded_poll_start(publisher->m_poll) < 0)
            return nullptr;
        publisher->m_started = true;
        return publisher;
    }
    ~AvahiPublisher() override
    {
        // The thread is stopped first, without its lock held, so no callback runs while the rest
        // is freed. Then the group goes before its client, and the client before the poll it runs
        // on.
        if (m_started)
            avahi_threaded_poll_stop(m_poll);
        if (m_group)
            avahi_entry_group_free(m_group);
        if (m_client)
            avahi_client_free(m_client);
        if (m_poll)
            avahi_threaded_poll_free(m_poll);
    }
    bool announces() const override { return true; }

    bool publish(const ZRPublishedService& service, ZRError* error) override
    {
        avahi_threaded_poll_lock(m_poll);
        // Only the TXT record changed (a new session, say): it is updated in
        // place, so browsers see the service change rather than go and come
        // back.
        if (m_group && m_published && sameServiceApartFromTXT(*m_published, service)) {
            AvahiStringList* txt = txtRecord(service);
            const int result = avahi_entry_group_update_service_txt_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                AvahiPublishFlags(0), service.name.toUtf8().constData(), avahiType(service).constData(),
                avahiDomain(service).isEmpty() ? nullptr : avahiDomain(service).constData(), txt);
            avahi_string_list_free(txt);
            // After a failed update the old copy stays, so the next publish of this service tries
            // the update in place again.
            if (result == 0)
                m_published = service;
            avahi_threaded_poll_unlock(m_poll);
            if (result < 0) {
                zrSetError(error, discoveryError(result, QString::fromUtf8(avahi_strerror(result))));
                return false;
            }
            return true;
        }
        // Forgotten before the group is touched: if a step below fails, the next publish must not
        // take the in-place path for a service that was never committed.
        m_published.reset();
        if (!m_group)
            m_group = avahi_entry_group_new(m_client, nullptr, nullptr);
        else
            avahi_entry_group_reset(m_group);
        // From here a negative result skips the remaining steps but still reaches the freeing of
        // the list and the unlock.
        int result = m_group ? 0 : avahi_client_errno(m_client);
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : service.txtRecord)
            txt = avahi_string_list_add_pair(txt, key.toUtf8().constData(), value.toUtf8().constData());
        QString type = service.type;
        while (type.endsWith(QLatin1Char('.')))
            type.chop(1);
        if (result == 0)
            result = avahi_entry_group_add_service_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                AvahiPublishFlags(0), service.name.toUtf8().constData(), type.toUtf8().constData(),
                service.domain == QLatin1String("local") ? nullptr : service.domain.toUtf8().constData(), nullptr,
                service.port, txt);
        if (result == 0)
            result = avahi_entry_group_commit(m_group);
        if (result == 0)
            m_published = service;
        // Avahi copies the strings it needs, so the list is still ours to free, whether or not the
        // calls succeeded.
        avahi_string_list_free(txt);
        avahi_threaded_poll_unlock(m_poll);
        if (result < 0) {
            zrSetError(error, discoveryError(result, QString::fromUtf8(avahi_strerror(result))));
            return false;
        }
        return true;
    }
    void unpublish() override
    {
        // The group is emptied but kept for the next publish. Clearing the copy with it makes even
        // an identical service register in full, since an empty group has no TXT record to update.
        avahi_threaded_poll_lock(m_poll);
        if (m_group)
            avahi_entry_group_reset(m_group);
        m_published.reset();
        avahi_threaded_poll_unlock(m_poll);
    }

private:
    AvahiPublisher() = default;
    // Avahi takes the type without its trailing dot: "_tomely3-sync._tcp." becomes
    // "_tomely3-sync._tcp".
    static QByteArray avahiType(const ZRPublishedService& service)
    {
        QString type = service.type;
        while (type.endsWith(QLatin1Char('.')))
            type.chop(1);
        return type.toUtf8();
    }
    // Empty stands for "local", which callers pass on as null so that the daemon uses its default
    // domain.
    static QByteArray avahiDomain(const ZRPublishedService& service)
    {
        return service.domain == QLatin1String("local") ? QByteArray() : service.domain.toUtf8();
    }
    static AvahiStringList* txtRecord(const ZRPublishedService& service)
    {
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : service.txtRecord)
            txt = avahi_string_list_add_pair(txt, key.toUtf8().constData(), value.toUtf8().constData());
        return txt;
    }
    // Types that differ only in trailing dots count as equal; domains are compared as written. Any
    // other difference needs a full registration.
    static bool sameServiceApartFromTXT(const ZRPublishedService& left, const ZRPublishedService& right)
    {
        return left.name == right.name && avahiType(left) == avahiType(right) && left.domain == right.domain
            && left.port == right.port;
    }
    // Called first on the creating thread, from within `avahi_client_new`, and later on Avahi's
    // own thread.
    static void clientChanged(AvahiClient*, AvahiClientState state, void*)
    {
        if (state == AVAHI_CLIENT_FAILURE)
            ZRLogWarning(QStringLiteral("The Avahi daemon went away; the sync service is no longer announced."));
    }

    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    // What the group announces, once committed.
    std::optional<ZRPublishedService> m_published;
    bool m_started = false;
};

} // namespace

ZRServicePublisher::~ZRServicePublisher() = default;

std::unique_ptr<ZRServicePublisher> ZRServicePublisher::createDefault()
{
    if (std::unique_ptr<AvahiPublisher> avahi = AvahiPublisher::connect())
        return avahi;
    return createDirectAddress();
}

std::unique_ptr<ZRServicePublisher> ZRServicePublisher::createDirectAddress()
{
    return std::make_unique<DirectAddressPublisher>();
}

// Blank input, such as the empty answer of a failed `systemDomainName()`, and " (none) " both give
// "local"; another name is only trimmed.
QString ZRServicePublisher::domainForAnnouncing(const QString& systemDomainName)
{
    const QString name = systemDomainName.trimmed();
    if (name.isEmpty() || name == QLatin1String("(none)"))
        return QStringLiteral("local");
    return name;
}

QString ZRServicePublisher::systemDomainName()
{
    char buffer[256] = {};
    // One byte is held back from the zero-filled buffer, so the text is terminated even at 255
    // bytes.
    if (::getdomainname(buffer, sizeof(buffer) - 1) != 0)
        return {};
    return QString::fromUtf8(buffer);
}
