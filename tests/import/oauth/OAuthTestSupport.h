#pragma once

#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "ZRFoundation/import/oauth/ZROAuthController.h"
#include "platform/browser/ZRDefaultBrowser.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QUrlQuery>

#include <memory>

namespace zr::test::oauth {

// A browser a test drives by hand: it remembers what it was asked to load
// and hands the test's navigations to the page.
class ScriptedBrowser : public ZROAuthBrowser {
public:
    QUrl prepareCallback(const QUrl& configuredCallback, ZRError*) override { return configuredCallback; }
    void show(QObject*, const std::weak_ptr<Client>& client) override
    {
        m_client = client;
        shown = true;
    }
    void load(const QUrl& url) override { loaded.append(url); }
    void stopLoading() override { ++stops; }
    void close() override { closed = true; }

    // A redirect to `url`: the navigation, and its load when the page lets it go on.
    ZROAuthNavigationPolicy navigate(const QUrl& original, const QUrl& url)
    {
        const auto client = m_client.lock();
        if (!client)
            return ZROAuthNavigationPolicy::Ignore;
        const ZROAuthNavigationPolicy policy = client->decidePolicyForNavigation(original, url);
        if (policy == ZROAuthNavigationPolicy::Use)
            client->didFinishLoad(url);
        return policy;
    }
    void pressCancel()
    {
        if (const auto client = m_client.lock())
            client->cancelOperation();
    }

    QList<QUrl> loaded;
    bool shown = false;
    bool closed = false;
    int stops = 0;

private:
    std::weak_ptr<Client> m_client;
};

// The service's authorisation page as a browser meets it: the address the
// sign-in opens is fetched on a worker, and the page's redirect (to the
// listener on 127.0.0.1) followed, as a user's browser would.
inline void followAuthorisationPagesInBackground()
{
    zr::browser::setOpener([](const QUrl& url) {
        ZRDispatchQueue::global().async([url] { static_cast<void>(zr::http::send(ZRHTTPRequest(url))); });
        return true;
    });
}

// What a sign-in test puts in place for the process while it lives: an
// in-memory secret store, a browser that follows the authorisation pages in
// the background, and a waiting dialog whose Cancel lands in `cancelWaiting`
// while it is shown (what the dialog holds outlives the test: the page may
// close after it).
class SignInEnvironment {
public:
    SignInEnvironment()
    {
        ZRSecretStore::setDefaultStore(secrets);
        followAuthorisationPagesInBackground();
        ZRLoopbackOAuthBrowser::setWaitingDialogPresenter([waiting = cancelWaiting](QObject*, std::function<void()> cancel) {
            *waiting = cancel;
            return std::function<void()>([waiting] { *waiting = {}; });
        });
    }
    ~SignInEnvironment()
    {
        zr::browser::setOpener({});
        ZRLoopbackOAuthBrowser::setWaitingDialogPresenter({});
        ZRSecretStore::setDefaultStore(nullptr);
    }
    SignInEnvironment(const SignInEnvironment&) = delete;
    SignInEnvironment& operator=(const SignInEnvironment&) = delete;

    const std::shared_ptr<ZRMemorySecretStore> secrets = std::make_shared<ZRMemorySecretStore>();
    const std::shared_ptr<std::function<void()>> cancelWaiting = std::make_shared<std::function<void()>>();
};

// An authorisation page that grants access: a redirect to the callback the
// request names, with the token and a verifier (or without one: a denial).
inline zr::test::RecordedAnswer authorisationRedirect(const zr::test::RecordedRequest& request, const QString& verifier)
{
    const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
    QUrl callback(query.queryItemValue(QStringLiteral("oauth_callback"), QUrl::FullyDecoded));
    QUrlQuery back;
    back.addQueryItem(QStringLiteral("oauth_token"), query.queryItemValue(QStringLiteral("oauth_token")));
    if (!verifier.isEmpty())
        back.addQueryItem(QStringLiteral("oauth_verifier"), verifier);
    callback.setQuery(back);
    return zr::test::RecordedAnswer::redirect(302, callback.toString(QUrl::FullyEncoded).toUtf8());
}

// The requests the server heard for the path (without query), in order.
inline QList<zr::test::RecordedRequest> requestsTo(const zr::test::LoopbackHTTPServer& server, const QByteArray& path)
{
    QList<zr::test::RecordedRequest> found;
    for (const zr::test::RecordedRequest& request : server.requests())
        if (request.path() == path)
            found.append(request);
    return found;
}

// The "oauth_*" parameters of a signed request's Authorization header, decoded.
inline QMap<QString, QString> authorizationParameters(const zr::test::RecordedRequest& request)
{
    QMap<QString, QString> parameters;
    QByteArray header = request.header("Authorization");
    if (!header.startsWith("OAuth "))
        return parameters;
    for (const QByteArray& piece : header.mid(6).split(',')) {
        const QByteArray item = piece.trimmed();
        const qsizetype equals = item.indexOf('=');
        if (equals < 0)
            continue;
        parameters.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(item.left(equals))),
            QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(equals + 1).replace('"', QByteArray()))));
    }
    return parameters;
}

} // namespace zr::test::oauth
