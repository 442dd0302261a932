#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// A service another computer announces on the local network, as found and,
// once resolved, with its host name, port, addresses (socket addresses in
// the system's layout) and TXT record (in its wire form: length-prefixed
// "key=value" strings).
struct ZRDiscoveredService {
    QString name;
    QString type;
    QString domain;
    QString hostName;
    quint16 port = 0;
    QList<QByteArray> addresses;
    QByteArray txtRecordData;

    // Domain, type and name run together.
    QString key() const { return domain + type + name; }

    // The wire form of a TXT record, and its values by key; a malformed
    // record gives what precedes the fault.
    static QByteArray txtRecordDataFromPairs(const QList<QPair<QString, QByteArray>>& pairs);
    static QHash<QString, QByteArray> dictionaryFromTXTRecordData(const QByteArray& data);
};

class ZRServiceBrowser;

// What a browser reports, on the main thread.
class ZRServiceBrowserDelegate {
public:
    virtual ~ZRServiceBrowserDelegate() = default;
    virtual void serviceBrowserWillSearch(ZRServiceBrowser* browser) = 0;
    virtual void serviceBrowserDidStopSearch(ZRServiceBrowser* browser) = 0;
    virtual void serviceBrowserDidNotSearch(ZRServiceBrowser* browser, const ZRError& error) = 0;
    virtual void serviceBrowserDidFindDomain(ZRServiceBrowser* browser, const QString& domain, bool moreComing) = 0;
    virtual void serviceBrowserDidRemoveDomain(ZRServiceBrowser* browser, const QString& domain, bool moreComing) = 0;
    virtual void serviceBrowserDidFindService(
        ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool moreComing) = 0;
    virtual void serviceBrowserDidRemoveService(
        ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool moreComing) = 0;
    // Resolution of a service the delegate asked to resolve.
    virtual void serviceWillResolve(const ZRDiscoveredService& service) = 0;
    virtual void serviceDidResolveAddress(const ZRDiscoveredService& service) = 0;
    virtual void serviceDidNotResolve(const ZRDiscoveredService& service, const ZRError& error) = 0;
    virtual void serviceDidUpdateTXTRecordData(const ZRDiscoveredService& service, const QByteArray& data) = 0;
};

// Looks for the services of one type on the local network. The default
// browser asks the Avahi daemon; where there is none, the direct-address
// browser finds only what this process announces itself (as the daemon
// reports a computer's own services back), and other peers are known only
// from what they tell this computer themselves.
class ZRServiceBrowser {
public:
    virtual ~ZRServiceBrowser();
    void setDelegate(std::weak_ptr<ZRServiceBrowserDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ZRServiceBrowserDelegate> delegate() const { return m_delegate.lock(); }

    virtual void searchForServices(const QString& type, const QString& domain) = 0;
    virtual void stop() = 0;
    // Resolves without a time limit; then follows the TXT record.
    virtual void resolve(const ZRDiscoveredService& service) = 0;
    // Whether services can be found at all.
    virtual bool discovers() const = 0;

    static std::unique_ptr<ZRServiceBrowser> createDefault();
    static std::unique_ptr<ZRServiceBrowser> createDirectAddress();

private:
    std::weak_ptr<ZRServiceBrowserDelegate> m_delegate;
};
