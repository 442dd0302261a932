#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// Catches a redirect that a browser makes to this program: an HTTP listener on
// 127.0.0.1 and a port the system picks, for one path (a native application's
// loopback redirect, RFC 8252 section 7.3).
//
// Each GET of the path hands its address (with the query as the browser sent
// it) to the handler, on the listener's own thread, and is then answered with
// the page. Other paths get 404, other methods 405. Requests are bounded: a
// head of at most 8 KB, read within 5 seconds, one connection at a time.
class ZRLoopbackRedirectListener {
public:
    using Handler = std::function<void(const QUrl& url)>;

    // The path begins with "/"; the page is HTML text in UTF-8.
    ZRLoopbackRedirectListener(QString path, QByteArray page, Handler handler);
    ~ZRLoopbackRedirectListener();
    ZRLoopbackRedirectListener(const ZRLoopbackRedirectListener&) = delete;
    ZRLoopbackRedirectListener& operator=(const ZRLoopbackRedirectListener&) = delete;

    // Binds and starts listening; false with the error when the socket cannot
    // be made. Listening twice does nothing more.
    bool listen(ZRError* error = nullptr);
    // "http://127.0.0.1:<port><path>"; empty until listening.
    QUrl redirectURL() const;
    quint16 port() const;
    // Stops listening and waits for the listener's thread; the handler is not
    // called after it returns. Never call it from the handler: hand the
    // address to another thread first.
    void close();

    static constexpr qsizetype maximumHeadSize = 8 * 1024;

private:
    struct State;
    std::unique_ptr<State> d;
};
