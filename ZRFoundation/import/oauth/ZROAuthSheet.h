#pragma once

#include "platform/core/ZRError.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The user denied access in the authorisation page (code 1, empty description).
inline const QString ZROAuthErrorDomain = QStringLiteral("ZR_OAuth_AuthenticationErrorDomain");

using ZROAuthParameters = QMap<QString, QString>;

namespace zr::oauth {

// The parameters of an address or query text: split at every "&", "," and
// "?"; pieces without "=" are dropped; the name is what comes before the
// first "=", the value the rest; a later name replaces an earlier one.
// Nothing is percent-decoded.
ZROAuthParameters URLParameterDictionary(const QString& text);

// The address with every "://www." made "://" begins with the prefix.
bool hasCallbackPrefix(const QString& address, const QString& prefix);

} // namespace zr::oauth

enum class ZROAuthNavigationPolicy { Use, Ignore };

// What the sign-in page needs of a browser. The browser tells its client of
// each navigation and finished load on the main thread; the client answers
// whether the navigation goes on.
class ZROAuthBrowser {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // `originalURL` is the address that started the navigation (empty
        // when unknown), `requestURL` where it goes now.
        virtual ZROAuthNavigationPolicy decidePolicyForNavigation(const QUrl& originalURL, const QUrl& requestURL)
            = 0;
        virtual void didFinishLoad(const QUrl& loadedURL) = 0;
        // The cancel key.
        virtual void cancelOperation() = 0;
    };

    virtual ~ZROAuthBrowser() = default;
    // The callback address this browser can catch in place of the configured
    // one (a browser that catches any address answers the configured one);
    // empty with the error when it cannot catch one.
    virtual QUrl prepareCallback(const QUrl& configuredCallback, ZRError* error) = 0;
    // Shows the page over the host window (null: on its own).
    virtual void show(QObject* hostWindow, const std::weak_ptr<Client>& client) = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stopLoading() = 0;
    // Hides the page; no client call follows.
    virtual void close() = 0;
};

class ZROAuthSheet;

class ZROAuthSheetDelegate {
public:
    virtual ~ZROAuthSheetDelegate() = default;
    virtual void OAuthSheetDidAuthenticate(ZROAuthSheet& sheet, const ZROAuthParameters& parameters) = 0;
    virtual void OAuthSheetFailedToAuthenticate(ZROAuthSheet& sheet, const ZRError& error) = 0;
};

// The authorisation page of a sign-in, shown by a browser: it watches the
// navigations for the redirect to the callback address, hands its parameters
// to the delegate, and ends itself. Used on the main thread only.
class ZROAuthSheet : public ZROAuthBrowser::Client, public std::enable_shared_from_this<ZROAuthSheet> {
public:
    explicit ZROAuthSheet(std::shared_ptr<ZROAuthBrowser> browser);
    ~ZROAuthSheet() override;

    // How long the page stays after the sign-in before it closes.
    static constexpr double closingDelaySeconds = 2.0;

    // Shows the page; `didEnd` runs once when it ends, with 0 for the cancel
    // key and 1 otherwise.
    void beginSheet(QObject* hostWindow, std::function<void(int returnCode)> didEnd);
    void loadURL(const QUrl& url);
    bool isShown() const { return m_shown && !m_ended; }

    ZROAuthNavigationPolicy decidePolicyForNavigation(const QUrl& originalURL, const QUrl& requestURL) override;
    void didFinishLoad(const QUrl& loadedURL) override;
    void cancelOperation() override;
    void didAuthenticateWithParameters(const ZROAuthParameters& parameters);

    std::shared_ptr<ZROAuthSheetDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<ZROAuthSheetDelegate>& delegate) { m_delegate = delegate; }
    QString callbackURLPrefix() const { return m_callbackURLPrefix; }
    void setCallbackURLPrefix(const QString& prefix) { m_callbackURLPrefix = prefix; }
    bool shouldLoadCallbackURL() const { return m_shouldLoadCallbackURL; }
    void setShouldLoadCallbackURL(bool load) { m_shouldLoadCallbackURL = load; }
    bool isBeingDismissed() const { return m_isBeingDismissed; }
    ZROAuthParameters receivedParameters() const { return m_receivedParameters; }
    ZROAuthParameters accessTokenParameters() const { return m_accessTokenParameters; }

private:
    // A callback without a verifier: the user said no.
    void deny();
    void endSheet(int returnCode);

    std::shared_ptr<ZROAuthBrowser> m_browser;
    std::weak_ptr<ZROAuthSheetDelegate> m_delegate;
    std::function<void(int)> m_didEnd;
    QString m_callbackURLPrefix;
    ZROAuthParameters m_receivedParameters;
    ZROAuthParameters m_accessTokenParameters;
    bool m_shouldLoadCallbackURL = false;
    bool m_isBeingDismissed = false;
    bool m_shown = false;
    bool m_ended = false;
};
