#pragma once

#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRReachability.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRLibraryMetadataStore;

// Posted on the default notification centre, without object, whenever the
// monitor reports a change; user info {"networkIsReachable": bool}.
inline const QString ZRNetworkStatusChangedNotification = QStringLiteral("ZR_NetworkStatusChanged_Notification");

// Posted on the default notification centre, without object or user info,
// when an address was added to the EZProxy black list.
inline const QString ZRTomelyDidChangeProxyBlacklistNotification
    = QStringLiteral("ZR_Tomely_DidChangeProxyBlacklist_Notification");
// Code 1: the remote known-proxy list could not be loaded; code 2: a proxy
// report failed.
inline const QString ZRNetworkStatusErrorDomain = QStringLiteral("ZRNetworkStatusErrorDomain");

// The user's default web browser, as defaultWebBrowser() answers it.
enum class ZRWebBrowser { Safari = 0, Firefox = 1, Chrome = 2, Other = 3 };

// Whether the internet can be reached, for the whole process. Operations that
// need the network ask networkIsReachable() before they start; operation-queue
// controllers that need it follow ZRNetworkStatusChangedNotification.
//
// When the user default "ignore_internet_connection_warnings" holds any value
// (even NO), the network always counts as reachable and no monitoring starts.
class ZRNetworkStatusController : public std::enable_shared_from_this<ZRNetworkStatusController> {
public:
    // Made on first use; it starts watching the system's monitor in the
    // background, or the monitor set with setReachability in the meantime.
    static std::shared_ptr<ZRNetworkStatusController> sharedNetworkStatusController();

    // A controller of its own. With a monitor it watches that one at once;
    // without, it makes the system's monitor and watches it in the background
    // (unless a monitor was set by then). The user default is read here, on the
    // calling thread.
    static std::shared_ptr<ZRNetworkStatusController> create(std::shared_ptr<ZRReachability> monitor = nullptr);

    ~ZRNetworkStatusController();
    ZRNetworkStatusController(const ZRNetworkStatusController&) = delete;
    ZRNetworkStatusController& operator=(const ZRNetworkStatusController&) = delete;

    // Cheap; may be asked on any thread. The monitor is made on first use, so
    // the answer is right from the first call.
    bool networkIsReachable();

    // The monitor, made on first use (the system's monitor of the internet
    // connection unless one was set).
    std::shared_ptr<ZRReachability> reachability();
    // Puts another monitor in place (tests, or a host that knows better); when
    // the controller is monitoring, it stops watching the old one and watches
    // the new one.
    void setReachability(std::shared_ptr<ZRReachability> monitor);

    void monitorInternetConnection();
    void stopMonitoringInternetConnection();
    bool isMonitoring() const;

    // The monitor's change callback: posts ZRNetworkStatusChangedNotification on
    // the calling thread.
    void networkStatusChanged();

    ZRDispatchQueue reachabilityQueue() const { return m_reachabilityQueue; }

    // --- The alert and this computer

    // Shows the alert through the presenter the host installed (the user
    // interface layer); without one the texts are logged as a warning.
    using AlertPresenter = std::function<void(const QString& messageText, const QString& informativeText)>;
    static void setAlertPresenter(AlertPresenter presenter);
    void showNetworkUnavailableAlert(const QString& messageText, const QString& informativeText);
    // The first IPv4 address of an interface that is up and not the loopback;
    // a null text when there is none.
    QString currentIPAddress() const;

    // --- EZProxy settings (library metadata "ezproxy_url" and "ezproxy_blacklist")

    // The library whose metadata holds the settings; null (the default) means
    // the default library store coordinator.
    void setLibraryMetadataStore(std::shared_ptr<ZRLibraryMetadataStore> store);
    // The template with one "%@" for the proxied address; null when unset.
    QString ezproxyTemplate();
    // The stored prefixes (the text split at ","); none when unset.
    std::optional<QStringList> ezproxyBlackList();
    void setEzproxyBlackList(const QStringList& list);
    // Whether the lower-cased address begins with the lower-cased form of an entry.
    bool ezproxyBlackListContainsURL(const QString& url);
    // "http://" is put in front of a text without "://"; a new entry is added,
    // the list sorted without regard to case, stored, and
    // ZRTomelyDidChangeProxyBlacklistNotification posted.
    void addURLToEzproxyBlackList(const QString& url);

    // --- Known proxies and reports

    // Name to URL pattern: the resource "Data/EZProxies.plist" until a remote
    // list replaced it.
    QVariantMap ezProxies();
    // Reads the remote list (configured address) on a background queue; the
    // handler runs there with the dictionary, or with none and error 1 (the
    // known dictionary stays as it was).
    using ProxyListHandler = std::function<void(const std::optional<QVariantMap>& proxies, const ZRError& error)>;
    void fetchEZProxyListWithCompletionHandler(ProxyListHandler handler);
    // The address of the remote list: https, the maker's web host, "/tomely/EZProxies.plist".
    static QString ezProxyListAddress();
    // The first known name whose pattern equals the text exactly; null when none.
    QString nameForProxyURLPattern(const QString& pattern);
    static bool ezProxyNameIsValid(const QString& name, QString* reason);
    static bool ezProxyURLPatternIsValid(const QString& pattern, QString* reason);
    // PUTs {"proxy": {"name", "url"}} as JSON to "https://<configuration host>/proxy"
    // with the report account (configuration and secret store); the handler
    // runs on a global queue with the parsed answer of a 200, or with error 2.
    using ProxyReportHandler = std::function<void(const QVariant& answer, const ZRError& error)>;
    void postEZProxyRecordWithName(const QString& name, const QString& pattern, ProxyReportHandler handler);

    // --- The default web browser (from "xdg-settings get default-web-browser")

    ZRWebBrowser defaultWebBrowser() const;
    // "Safari", "FireFox", "Chrome" or "Unknown".
    QString defaultWebBrowserName() const;
    // The name of the browser's toolbar image.
    QString defaultWebBrowserIcon() const;

private:
    std::shared_ptr<ZRLibraryMetadataStore> metadataStore() const;

    ZRNetworkStatusController();
    static bool ignoresConnectionWarnings();
    // monitorInternetConnection without asking the user defaults.
    void startMonitoring();
    ZRReachability::ChangeCallback changeCallback();

    const ZRDispatchQueue m_reachabilityQueue;
    mutable std::mutex m_mutex;
    std::shared_ptr<ZRReachability> m_reachability;
    bool m_monitoring = false;

    const ZRDispatchQueue m_proxyUpdateQueue;
    // Under m_proxyUpdateQueue.
    std::optional<QVariantMap> m_ezProxies;
    std::shared_ptr<ZRLibraryMetadataStore> m_metadataStore;
};
