// The EZProxy registry, the network alert and the questions about this
// computer that ZRNetworkStatusController answers beside reachability.
#include "ZRFoundation/files/ZRNetworkStatusController.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/regex/ZRRegex.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QProcess>

#include <algorithm>

namespace {

// Keys under which the library metadata store holds these values. With a changed string, values
// already saved under the old key would no longer be found.
const QString ezproxyURLKey = QStringLiteral("ezproxy_url");
const QString ezproxyBlackListKey = QStringLiteral("ezproxy_blacklist");
// A list of names and patterns is small; anything larger is not one.
constexpr qint64 maximumProxyListSize = 4 * 1024 * 1024;
constexpr qint64 maximumReportAnswerSize = 1024 * 1024;

// Guards alertPresenter, which is one for the whole process rather than one per controller.
std::mutex presenterMutex;
ZRNetworkStatusController::AlertPresenter alertPresenter;

QString withScheme(const QString& url)
{
    if (url.contains(QLatin1String("://"), Qt::CaseInsensitive))
        return url;
    return QStringLiteral("http://") + url;
}

// Code 2 stands for a failed proxy report; a failed list download uses code 1 in the same domain,
// which keeps the two apart.
ZRError reportError(const QString& message)
{
    return ZRError(ZRNetworkStatusErrorDomain, 2, message);
}

} // namespace

// An empty presenter is accepted and brings back the log message in showNetworkUnavailableAlert.
void ZRNetworkStatusController::setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard lock(presenterMutex);
    alertPresenter = std::move(presenter);
}

void ZRNetworkStatusController::showNetworkUnavailableAlert(const QString& messageText, const QString& informativeText)
{
    AlertPresenter presenter;
    {
        // The presenter is copied under the lock and called after its release. Called under the
        // lock, a presenter that itself uses setAlertPresenter would deadlock, as std::mutex is
        // not recursive.
        std::lock_guard lock(presenterMutex);
        presenter = alertPresenter;
    }
    if (presenter) {
        presenter(messageText, informativeText);
        return;
    }
    ZRLogWarning(QStringLiteral("WARNING: %1 %2").arg(messageText, informativeText));
}

// Takes the first IPv4 address in the order in which Qt lists the interfaces, so with several
// active networks the answer depends on that order. A computer that has only IPv6 addresses
// besides loopback gives a null text.
QString ZRNetworkStatusController::currentIPAddress() const
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return {};
}

// A null store drops the earlier one, after which metadataStore() answers with the default
// coordinator again.
void ZRNetworkStatusController::setLibraryMetadataStore(std::shared_ptr<ZRLibraryMetadataStore> store)
{
    std::lock_guard lock(m_mutex);
    m_metadataStore = std::move(store);
}

std::shared_ptr<ZRLibraryMetadataStore> ZRNetworkStatusController::metadataStore() const
{
    {
        // The lock covers only the read of the member. The default coordinator is asked for after
        // the release, so its code does not run under m_mutex.
        std::lock_guard lock(m_mutex);
        if (m_metadataStore)
            return m_metadataStore;
    }
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

QString ZRNetworkStatusController::ezproxyTemplate()
{
    return metadataStore()->metadataValueForKey(ezproxyURLKey);
}

// No value means that nothing is stored. That differs from a stored empty text, which split()
// turns into a list of one empty entry.
std::optional<QStringList> ZRNetworkStatusController::ezproxyBlackList()
{
    const QString stored = metadataStore()->metadataValueForKey(ezproxyBlackListKey);
    if (stored.isNull())
        return std::nullopt;
    return stored.split(QLatin1Char(','));
}

// Saves the whole list as one comma-separated text and posts nothing itself;
// addURLToEzproxyBlackList posts the notification after calling this.
void ZRNetworkStatusController::setEzproxyBlackList(const QStringList& list)
{
    metadataStore()->setMetadataValue(list.join(QLatin1Char(',')), ezproxyBlackListKey);
}

bool ZRNetworkStatusController::ezproxyBlackListContainsURL(const QString& url)
{
    const std::optional<QStringList> list = ezproxyBlackList();
    if (!list)
        return false;
    const QString lowered = url.toLower();
    return std::any_of(list->begin(), list->end(),
        [&](const QString& entry) { return !entry.isEmpty() && lowered.startsWith(entry.toLower()); });
}

void ZRNetworkStatusController::addURLToEzproxyBlackList(const QString& url)
{
    const QString entry = withScheme(url);
    QStringList list = ezproxyBlackList().value_or(QStringList());
    // An entry that is already there, compared with case, causes neither a save nor a
    // notification.
    if (list.contains(entry))
        return;
    list.append(entry);
    std::sort(list.begin(), list.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    setEzproxyBlackList(list);
    // Posted after the save, so an observer that reads the list again finds the new entry.
    ZRNotificationCenter::defaultCenter().post(ZRTomelyDidChangeProxyBlacklistNotification);
}

// Maps proxy names to URL patterns. The bundled list is read at the first call, unless a download
// has already filled m_ezProxies. Reads and replacements of the member both go through
// m_proxyUpdateQueue, and the caller gets its own copy.
QVariantMap ZRNetworkStatusController::ezProxies()
{
    QVariantMap proxies;
    m_proxyUpdateQueue.sync([&] {
        if (!m_ezProxies) {
            const QString path
                = ZRBundle::resourcesBundle()->pathForResource(QStringLiteral("EZProxies"), QStringLiteral("plist"),
                    QStringLiteral("Data"));
            QFile file(path);
            const QVariant read
                = file.open(QIODevice::ReadOnly) ? ZRPropertyList::read(file.readAll()) : QVariant();
            if (read.typeId() == QMetaType::QVariantMap) {
                m_ezProxies = read.toMap();
            } else {
                ZRLogError(QStringLiteral("Misconfigured bundled EZProxy list. Make sure that EZProxy.plist is a "
                                          "valid plist (located at:%1).")
                        .arg(path));
                // The empty map counts as loaded, so a missing or broken file is read and logged
                // once, not at each call. A later download can still replace it.
                m_ezProxies = QVariantMap();
            }
        }
        proxies = *m_ezProxies;
    });
    return proxies;
}

QString ZRNetworkStatusController::ezProxyListAddress()
{
    return zr::web::serviceAddress(
        zr::web::configuredValue(zr::web::makerWebHostKey), QStringLiteral("/tomely/EZProxies.plist"));
}

// Returns at once; the download and the handler run on a background queue, so a handler that
// touches the interface must switch threads itself. The controller must be owned by a shared_ptr
// for shared_from_this(), and the captured pointer keeps it alive until the task ends.
void ZRNetworkStatusController::fetchEZProxyListWithCompletionHandler(ProxyListHandler handler)
{
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background)
        .async([self = shared_from_this(), handler = std::move(handler)] {
            ZRHTTPRequest request{QUrl(ezProxyListAddress())};
            request.maximumBodySize = maximumProxyListSize;
            const ZRHTTPResult result = zr::http::send(request);
            const QVariant list = result.error.isNull() && result.response.isSuccessful()
                ? ZRPropertyList::read(result.data)
                : QVariant();
            // A transport error, an unsuccessful status and an answer that is not a dictionary all
            // end here, and the list held so far stays in use.
            if (list.typeId() != QMetaType::QVariantMap) {
                if (handler)
                    handler(std::nullopt, ZRError(ZRNetworkStatusErrorDomain, 1, QString()));
                return;
            }
            // The handler is called after this block has left the queue, so it can call
            // ezProxies() itself.
            self->m_proxyUpdateQueue.sync([&] { self->m_ezProxies = list.toMap(); });
            if (handler)
                handler(list.toMap(), ZRError());
        });
}

// Reverse lookup by exact, case-sensitive comparison. QVariantMap iterates in key order, so of
// several names with the same pattern the first in that order is returned.
QString ZRNetworkStatusController::nameForProxyURLPattern(const QString& pattern)
{
    const QVariantMap proxies = ezProxies();
    for (auto it = proxies.constBegin(); it != proxies.constEnd(); ++it) {
        if (it.value().toString() == pattern)
            return it.key();
    }
    return {};
}

// Length is counted in UTF-16 units: "ab" is refused, "abc" passes. The reason is written only on
// refusal.
bool ZRNetworkStatusController::ezProxyNameIsValid(const QString& name, QString* reason)
{
    if (name.size() >= 3)
        return true;
    if (reason)
        *reason = QStringLiteral("Name is too short.");
    return false;
}

// The result and the reason are separate answers: a pattern can be accepted and still carry a
// reason, which is then a hint for the user. On acceptance without a hint the reason is left
// untouched, so the caller should pass in an empty text.
bool ZRNetworkStatusController::ezProxyURLPatternIsValid(const QString& pattern, QString* reason)
{
    static const ZRRegex scheme(QStringLiteral("http[s]{0,1}://"));
    static const ZRRegex autoconfiguration(QStringLiteral("\\.pac[$,\\?]"), ZRRegex::CaseInsensitive);
    auto tell = [reason](const QString& text) {
        if (reason)
            *reason = text;
    };
    if (!scheme.isMatchedBy(pattern)) {
        tell(QStringLiteral("EZProxy URLs begin with either http:// or https://"));
        return false;
    }
    // Splitting yields one part more than there are markers: no "%@" gives 1 part, one gives 2,
    // two give 3. Only 2 is accepted.
    if (pattern.split(QStringLiteral("%@")).size() != 2) {
        tell(QStringLiteral("The EZProxy URL you entered should contain exactly one instance of '%@' to mark the "
                            "proxied URL. Usually EZProxy URLs end with either ?url=%@ or ?qurl=%@"));
        return false;
    }
    if (autoconfiguration.isMatchedBy(pattern))
        tell(QStringLiteral("This URL looks like a proxy autoconfiguration URL. You can configure HTTP proxy "
                            "autoconfiguration systemwide in System Preferences > Network > Advanced > Proxies. After "
                            "restarting Tomely it will also start using the new proxy settings."));
    // Runs after the autoconfiguration check, so when both apply this hint replaces the earlier
    // one.
    if (pattern.contains(QLatin1String(":3128")) || pattern.contains(QLatin1String("8080")))
        tell(QStringLiteral("This URL looks like a HTTP proxy URL. You can configure HTTP proxying systemwide in System "
                            "Preferences > Network > Advanced > Proxies. After restarting Tomely it will also start "
                            "using the new proxy settings."));
    return true;
}

// Sends the report from a global queue, and the handler is called there too, once for each
// outcome. The task captures copies of the texts and no controller, so it does not depend on the
// controller's lifetime.
void ZRNetworkStatusController::postEZProxyRecordWithName(
    const QString& name, const QString& pattern, ProxyReportHandler handler)
{
    ZRDispatchQueue::global().async([name, pattern, handler = std::move(handler)] {
        auto fail = [&](const QString& message) {
            ZRLogError(message);
            if (handler)
                handler(QVariant(), reportError(message));
        };
        const QString host = zr::web::configuredValue(zr::web::configurationHostKey);
        const QString user = zr::web::configuredValue(zr::web::ezproxyReportUserKey);
        const QString password = zr::web::ezproxyReportPassword(user);
        // Checked before the request is built, so an incomplete configuration sends nothing. It is
        // reported in the same message form as a failed request, with status 0.
        if (host.isEmpty() || user.isEmpty() || password.isEmpty()) {
            fail(QStringLiteral("ERROR! Proxy report request failed with error %1 : %2 (%3)")
                    .arg(QStringLiteral("(null)"), QStringLiteral("The report service is not configured."))
                    .arg(0));
            return;
        }
        const QVariantMap record{
            {QStringLiteral("proxy"), QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("url"), pattern}}}};
        ZRHTTPRequest request(QUrl(zr::web::serviceAddress(host, QStringLiteral("/proxy"))), std::chrono::seconds(30));
        request.method = "PUT";
        request.body = QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact);
        request.maximumBodySize = maximumReportAnswerSize;
        request.setHeader("Authorization", zr::http::basicAuthorization(user, password));
        request.setHeader("Content-Type", "application/json");
        request.setHeader("Accept", "application/json");
        request.setHeader("Cache-Control", "no-cache");
        const ZRHTTPResult result = zr::http::send(request);
        // Only status 200 counts as success; 201 or 204 would go to the failure branch. An answer
        // that is not valid JSON still succeeds and hands over a null value.
        if (result.error.isNull() && result.response.statusCode() == 200) {
            if (handler)
                handler(QJsonDocument::fromJson(result.data).toVariant(), ZRError());
            return;
        }
        fail(QStringLiteral("ERROR! Proxy report request failed with error %1 : %2 (%3)")
                .arg(result.error.isNull() ? QStringLiteral("(null)") : result.error.debugDescription(),
                    result.error.localizedDescription())
                .arg(result.hasResponse ? result.response.statusCode() : 0));
    });
}

// Asks the desktop through the xdg-settings tool and blocks the caller meanwhile, for about 4
// seconds at worst (3000 ms plus 1000 ms after the kill). Nothing is cached, so the name and icon
// methods each start the tool again.
ZRWebBrowser ZRNetworkStatusController::defaultWebBrowser() const
{
    QProcess settings;
    settings.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    // This also covers a tool that is not installed: the process never starts and the wait fails.
    if (!settings.waitForFinished(3000)) {
        settings.kill();
        settings.waitForFinished(1000);
        return ZRWebBrowser::Other;
    }
    const QString desktopEntry = QString::fromUtf8(settings.readAllStandardOutput().left(1024)).trimmed().toLower();
    if (desktopEntry.isEmpty())
        return ZRWebBrowser::Other;
    if (desktopEntry == QLatin1String("com.apple.safari") || desktopEntry.startsWith(QLatin1String("safari")))
        return ZRWebBrowser::Safari;
    if (desktopEntry.contains(QLatin1String("firefox")))
        return ZRWebBrowser::Firefox;
    // Desktop entries are matched by part of their name, so "google-chrome.desktop" is Chrome,
    // while "chromium.desktop" does not contain "chrome" and falls to Other.
    if (desktopEntry.contains(QLatin1String("chrome")))
        return ZRWebBrowser::Chrome;
    return ZRWebBrowser::Other;
}

QString ZRNetworkStatusController::defaultWebBrowserName() const
{
    switch (defaultWebBrowser()) {
    case ZRWebBrowser::Safari: return QStringLiteral("Safari");
    case ZRWebBrowser::Firefox: return QStringLiteral("FireFox");
    case ZRWebBrowser::Chrome: return QStringLiteral("Chrome");
    case ZRWebBrowser::Other: break;
    }
    return QStringLiteral("Unknown");
}

// Safari and unrecognized browsers share the last icon, so this never returns an empty name,
// whereas defaultWebBrowserName() answers "Unknown" for the latter.
QString ZRNetworkStatusController::defaultWebBrowserIcon() const
{
    switch (defaultWebBrowser()) {
    case ZRWebBrowser::Chrome: return QStringLiteral("toolstrip_chrome");
    case ZRWebBrowser::Firefox: return QStringLiteral("toolstrip_firefox");
    default: break;
    }
    return QStringLiteral("toolstrip_safari");
}
