#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"

#include "platform/browser/ZRDefaultBrowser.h"
#include "platform/browser/ZRLoopbackRedirectListener.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"

#include <mutex>

namespace {

std::mutex presenterMutex;
ZRLoopbackOAuthBrowser::WaitingDialogPresenter& installedPresenter()
{
    static ZRLoopbackOAuthBrowser::WaitingDialogPresenter presenter;
    return presenter;
}

} // namespace

void ZRLoopbackOAuthBrowser::setWaitingDialogPresenter(WaitingDialogPresenter presenter)
{
    const std::lock_guard lock(presenterMutex);
    installedPresenter() = std::move(presenter);
}

std::shared_ptr<ZRLoopbackOAuthBrowser> ZRLoopbackOAuthBrowser::create()
{
    return std::make_shared<ZRLoopbackOAuthBrowser>();
}

ZRLoopbackOAuthBrowser::ZRLoopbackOAuthBrowser() = default;

ZRLoopbackOAuthBrowser::~ZRLoopbackOAuthBrowser()
{
    if (m_listener)
        m_listener->close();
}

QByteArray ZRLoopbackOAuthBrowser::closingPage()
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
           "<body><p>You may close this page and return to Tomely.</p></body></html>\n";
}

QUrl ZRLoopbackOAuthBrowser::prepareCallback(const QUrl& configuredCallback, ZRError* error)
{
    if (m_listener)
        return m_listener->redirectURL();
    QString path = configuredCallback.path();
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/oauth/callback");
    const std::weak_ptr<ZRLoopbackOAuthBrowser> weak = weak_from_this();
    m_listener = std::make_unique<ZRLoopbackRedirectListener>(path, closingPage(), [weak](const QUrl& url) {
        zr::performAsynchronousBlockInMainQueue([weak, url] {
            if (const auto self = weak.lock())
                self->didCatchRedirect(url);
        });
    });
    if (!m_listener->listen(error)) {
        m_listener.reset();
        return {};
    }
    return m_listener->redirectURL();
}

void ZRLoopbackOAuthBrowser::show(QObject* hostWindow, const std::weak_ptr<Client>& client)
{
    m_client = client;
    WaitingDialogPresenter presenter;
    {
        const std::lock_guard lock(presenterMutex);
        presenter = installedPresenter();
    }
    if (!presenter)
        return;
    const std::weak_ptr<ZRLoopbackOAuthBrowser> weak = weak_from_this();
    m_hideDialog = presenter(hostWindow, [weak] {
        if (const auto self = weak.lock())
            if (const auto client = self->m_client.lock())
                client->cancelOperation();
    });
}

void ZRLoopbackOAuthBrowser::load(const QUrl& url)
{
    // The address carries the request token: it is never logged.
    if (!zr::browser::openInDefaultBrowser(url))
        ZRLogError(QStringLiteral("The default web browser could not be opened for the sign-in page"));
}

void ZRLoopbackOAuthBrowser::stopLoading() { }

void ZRLoopbackOAuthBrowser::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_client.reset();
    if (m_listener)
        m_listener->close();
    if (auto hide = std::move(m_hideDialog))
        hide();
}

void ZRLoopbackOAuthBrowser::didCatchRedirect(const QUrl& url)
{
    const auto client = m_client.lock();
    if (m_closed || !client)
        return;
    if (client->decidePolicyForNavigation(url, url) == ZROAuthNavigationPolicy::Use)
        client->didFinishLoad(url);
}
