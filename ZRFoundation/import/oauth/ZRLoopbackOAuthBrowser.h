#pragma once

#include "ZRFoundation/import/oauth/ZROAuthSheet.h"

#include <functional>
#include <memory>

class ZRLoopbackRedirectListener;

// The sign-in page on Linux: the authorisation address opens in the user's
// default browser and the service's redirect comes back to a listener on
// 127.0.0.1 and a port of its own. Meanwhile a small waiting dialog is shown;
// its Cancel is the cancel key. The browser tab gets a page saying it may be
// closed.
class ZRLoopbackOAuthBrowser : public ZROAuthBrowser, public std::enable_shared_from_this<ZRLoopbackOAuthBrowser> {
public:
    // Shows the waiting dialog over the host window (null: on its own) and
    // answers what hides it; `cancel` is its Cancel button. The app layer
    // installs it; without one nothing is shown.
    using WaitingDialogPresenter
        = std::function<std::function<void()>(QObject* hostWindow, std::function<void()> cancel)>;
    static void setWaitingDialogPresenter(WaitingDialogPresenter presenter);

    // The path of the configured callback is kept; an empty one is
    // "/oauth/callback".
    static std::shared_ptr<ZRLoopbackOAuthBrowser> create();
    ZRLoopbackOAuthBrowser();
    ~ZRLoopbackOAuthBrowser() override;

    QUrl prepareCallback(const QUrl& configuredCallback, ZRError* error) override;
    void show(QObject* hostWindow, const std::weak_ptr<Client>& client) override;
    void load(const QUrl& url) override;
    void stopLoading() override;
    void close() override;

    // The page the browser tab shows after the redirect.
    static QByteArray closingPage();

private:
    void didCatchRedirect(const QUrl& url);

    std::unique_ptr<ZRLoopbackRedirectListener> m_listener;
    std::weak_ptr<Client> m_client;
    std::function<void()> m_hideDialog;
    bool m_closed = false;
};
