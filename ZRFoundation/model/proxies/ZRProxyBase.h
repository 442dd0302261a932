#pragma once

#include <QString>

#include <memory>

// What publication and collection proxies share: a display name, the uuid of
// the object in this library (local identifier) and its identifier on the
// other side of an exchange (remote identifier). Proxies live in shared
// pointers; they are objects with an identity, never copied by value.
template <class Proxy>
class ZRProxyBase : public std::enable_shared_from_this<Proxy> {
public:
    // Identifiers are stored as given, without any index work.
    static std::shared_ptr<Proxy> create(
        const QString& name = {}, const QString& localUID = {}, const QString& remoteUID = {})
    {
        auto proxy = std::make_shared<Proxy>();
        proxy->m_name = name;
        proxy->m_localUID = localUID;
        proxy->m_remoteUID = remoteUID;
        return proxy;
    }

    ZRProxyBase() = default;
    ZRProxyBase(const ZRProxyBase&) = delete;
    ZRProxyBase& operator=(const ZRProxyBase&) = delete;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString localUID() const { return m_localUID; }
    QString remoteUID() const { return m_remoteUID; }

protected:
    // A new proxy with the receiver's name, and its identifiers set through
    // the setters (which do no index work on a proxy of no tree).
    std::shared_ptr<Proxy> copyIdentity() const
    {
        auto proxy = create(m_name);
        proxy->setLocalUID(m_localUID);
        proxy->setRemoteUID(m_remoteUID);
        return proxy;
    }

    QString m_name;
    QString m_localUID;
    QString m_remoteUID;
};
