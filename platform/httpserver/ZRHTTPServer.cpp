/*
 * Serves HTTP over TLS with Boost.Asio coroutines, handing each parsed request to one handler
 * function and sending its answer from memory or from a file. An accept loop counts each new
 * connection in by client address, then starts a coroutine for it on its own strand, which does
 * the handshake, loops over requests and counts the connection out. They share one State through a
 * shared pointer, with the counts and idle lists under its mutex. Starting queues the first accept
 * before any thread runs the io_context; stopping joins the threads before the acceptor and
 * context are destroyed. The handler runs on those threads, so with several of them it must bear
 * concurrent calls.
 */
#include "platform/httpserver/ZRHTTPServer.h"

#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// Names match without regard to case, and of several headers with one name the first received
// wins. An absent header gives an empty array.
QByteArray ZRHTTPServerRequest::header(const QByteArray& name) const
{
    for (const Header& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

ZRHTTPServerResponse ZRHTTPServerResponse::withStatus(int status, QByteArray body)
{
    ZRHTTPServerResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Held by the server and by each running coroutine, so it outlives whichever of them ends first.
// The mutex guards the two counts and the idle lists; the atomics are read without it.
struct ZRHTTPServer::State : std::enable_shared_from_this<ZRHTTPServer::State> {
    Handler handler;
    ZRHTTPServerLimits limits;
    // Made at each start and destroyed at each stop, with the connections it holds.
    std::unique_ptr<asio::io_context> io;
    // Set up once in the constructor and kept across stop and start, unlike the io_context.
    asio::ssl::context tls{asio::ssl::context::tls_server};
    std::unique_ptr<tcp::acceptor> acceptor;
    std::vector<std::thread> threads;
    std::atomic<bool> running{false};
    std::atomic<quint16> port{0};
    std::atomic<int> refused{0};
    std::mutex mutex;
    std::map<std::string, int> connectionsByAddress;
    // The sum of the values in connectionsByAddress: both change together under the mutex.
    int connections = 0;

    // A kept-alive connection waiting for its next request: it may make
    // room for a new connection of its address, whose client left it idle.
    struct IdleConnection {
        // Set before the connection is listed as idle and cleared after it is unlisted, so another
        // thread never calls it while it is being changed.
        std::function<void()> close;
    };
    // Each list runs from the longest idle to the newest. An address whose list becomes empty is
    // erased.
    std::map<std::string, std::list<std::shared_ptr<IdleConnection>>> idleByAddress;

    // Counts a connection in; false when its address or the server is full.
    // A full address first gives up its longest idle kept-alive connection:
    // a client that made several connections in a burst (and a sync run
    // does) is not locked out until they time out. Connections that have not
    // finished a request yet are never given up, so that slow or silent
    // clients still cannot take more than their share.
    bool admit(const std::string& address)
    {
        // Called only after the lock is released, so closing the old connection never extends the
        // time the mutex is held.
        std::function<void()> closeEvicted;
        {
            const std::lock_guard lock(mutex);
            // The lookup creates a zero entry for a new address. If the server is full and the
            // connection is refused, that entry is erased again below, or the map would grow with
            // every refused address.
            int& mine = connectionsByAddress[address];
            if (mine >= limits.maximumConnectionsPerAddress || connections >= limits.maximumConnections) {
                auto idle = idleByAddress.find(address);
                if (idle == idleByAddress.end() || idle->second.empty()) {
                    if (mine == 0)
                        connectionsByAddress.erase(address);
                    return false;
                }
                // The evicted connection's count passes to the new one.
                closeEvicted = idle->second.front()->close;
                idle->second.pop_front();
                if (idle->second.empty())
                    idleByAddress.erase(idle);
                // With a limit of 4 and 4 connections held, the count goes to 3 here and back to 4
                // below. The evicted connection must therefore not call release, which would
                // subtract it a second time.
                --mine;
                --connections;
            }
            ++mine;
            ++connections;
        }
        if (closeEvicted)
            closeEvicted();
        return true;
    }
    // Marks a connection idle between requests.
    void becameIdle(const std::string& address, const std::shared_ptr<IdleConnection>& connection)
    {
        const std::lock_guard lock(mutex);
        idleByAddress[address].push_back(connection);
    }
    // False when the connection was given up while idle.
    bool becameBusy(const std::string& address, const std::shared_ptr<IdleConnection>& connection)
    {
        // Removal under the same mutex that admit evicts under decides a race between a finished
        // read and an eviction: whichever takes the entry out first wins, and the other finds it
        // gone.
        const std::lock_guard lock(mutex);
        auto idle = idleByAddress.find(address);
        if (idle == idleByAddress.end())
            return false;
        const auto at = std::find(idle->second.begin(), idle->second.end(), connection);
        if (at == idle->second.end())
            return false;
        idle->second.erase(at);
        if (idle->second.empty())
            idleByAddress.erase(idle);
        return true;
    }
    // Called once for each admitted connection that still holds its place. An address with no
    // connections left loses its entry.
    void release(const std::string& address)
    {
        const std::lock_guard lock(mutex);
        if (--connectionsByAddress[address] <= 0)
            connectionsByAddress.erase(address);
        --connections;
    }
};

namespace {

using TLSStream = beast::ssl_stream<beast::tcp_stream>;

// An IPv4 client that reaches an IPv6 socket shows up as ::ffff:a.b.c.d. It is turned back into
// a.b.c.d, so that the limits and the handler see one form of the address however the server
// listens.
std::string numericAddress(const tcp::endpoint& endpoint)
{
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// Setting a field replaces an earlier one of the same name, so the last of two equal names is
// sent. The keep-alive choice comes after the handler's headers and so overrides a Connection
// header among them; callers set the content length afterwards for the same reason.
template <class Body> void applyHeaders(http::response<Body>& response, const ZRHTTPServerResponse& answer, bool keepAlive)
{
    for (const ZRHTTPServerResponse::Header& header : answer.headers)
        response.set(beast::string_view(header.first.constData(), size_t(header.first.size())),
            beast::string_view(header.second.constData(), size_t(header.second.size())));
    response.keep_alive(keepAlive);
}

// Sends one answer; false when the connection is to close.
asio::awaitable<bool> sendAnswer(TLSStream& stream, const ZRHTTPServerResponse& answer, bool isHead, bool keepAlive,
    unsigned version, const ZRHTTPServerLimits& limits)
{
    // One deadline covers the whole answer, file contents included, so a large file must reach a
    // slow client within writeTimeout.
    beast::get_lowest_layer(stream).expires_after(limits.writeTimeout);
    const auto status = static_cast<http::status>(answer.status);
    if (!answer.filePath.isEmpty()) {
        http::file_body::value_type file;
        beast::error_code error;
        file.open(QFile::encodeName(answer.filePath).constData(), beast::file_mode::scan, error);
        if (error) {
            ZRHTTPServerResponse missing = ZRHTTPServerResponse::withStatus(404);
            // The replacement answer has no file path, so this recursion goes one level deep. The
            // handler's status and headers are dropped, but the connection may stay open.
            co_return co_await sendAnswer(stream, missing, isHead, keepAlive, version, limits);
        }
        // Read before the file is moved into the response, and used for HEAD as well, which
        // reports the length a GET would send.
        const std::uint64_t size = file.size();
        if (isHead) {
            http::response<http::empty_body> response{status, version};
            applyHeaders(response, answer, keepAlive);
            response.content_length(size);
            http::response_serializer<http::empty_body> serializer{response};
            // A split serializer stops after the header, so a HEAD answer announces a length
            // without sending a body.
            serializer.split(true);
            co_await http::async_write_header(stream, serializer, asio::use_awaitable);
        } else {
            http::response<http::file_body> response{status, version, std::move(file)};
            applyHeaders(response, answer, keepAlive);
            response.content_length(size);
            co_await http::async_write(stream, response, asio::use_awaitable);
        }
    } else {
        http::response<http::string_body> response{status, version};
        applyHeaders(response, answer, keepAlive);
        response.content_length(answer.body.size());
        if (!isHead) {
            response.body().assign(answer.body.constData(), size_t(answer.body.size()));
            co_await http::async_write(stream, response, asio::use_awaitable);
        } else {
            http::response_serializer<http::string_body> serializer{response};
            serializer.split(true);
            co_await http::async_write_header(stream, serializer, asio::use_awaitable);
        }
    }
    co_return keepAlive;
}

// Owns the connection from handshake to close. The calls awaited with plain use_awaitable throw on
// failure and go to the catch below, skipping the TLS shutdown; both ways out then reach the
// socket close and the release of the count.
asio::awaitable<void> serveConnection(std::shared_ptr<ZRHTTPServer::State> state, tcp::socket socket, std::string address)
{
    TLSStream stream(std::move(socket), state->tls);
    const ZRHTTPServerLimits& limits = state->limits;
    // Whether this connection still holds its place in the counts.
    bool counted = true;
    // Gone with the connection: an eviction that arrives later does nothing.
    const auto connectionAlive = std::make_shared<bool>(true);
    try {
        beast::get_lowest_layer(stream).expires_after(limits.handshakeTimeout);
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        // The certificate is read once after the handshake and passed along with every request of
        // this connection.
        const QByteArray certificate = zr::http::peerCertificateDER(stream.native_handle());
        // Lives outside the loop because a read may take in bytes of the next request, which the
        // next round must find here.
        beast::flat_buffer buffer(size_t(limits.maximumHeaderBytes) + 4096);
        const auto idle = std::make_shared<ZRHTTPServer::State::IdleConnection>();
        // Runs on the connection's strand, so it never meets the coroutine
        // halfway: the idle read is cancelled and the connection closes.
        const asio::any_io_executor strand = co_await asio::this_coro::executor;
        TLSStream* const streamHere = &stream;
        const std::weak_ptr<bool> alive = connectionAlive;
        for (bool first = true;; first = false) {
            // A parser handles one message only, so each request gets a new one with its limits
            // set again.
            http::request_parser<http::string_body> parser;
            parser.header_limit(std::uint32_t(limits.maximumHeaderBytes));
            parser.body_limit(std::uint64_t(limits.maximumBodyBytes));
            // This single deadline covers both the idle wait for a request and the reading of all
            // of it.
            beast::get_lowest_layer(stream).expires_after(limits.readTimeout);
            beast::error_code readError;
            // Only a connection that has finished a request and has no bytes of the next one
            // buffered counts as idle. With bytes already waiting it is not listed, close stays
            // null and the becameBusy check below is skipped.
            if (!first && buffer.size() == 0) {
                idle->close = [strand, streamHere, alive] {
                    asio::post(strand, [streamHere, alive] {
                        if (alive.lock())
                            beast::get_lowest_layer(*streamHere).cancel();
                    });
                };
                state->becameIdle(address, idle);
            }
            // The error is stored rather than thrown, because becameBusy must run even after a
            // failed read. Otherwise a dead connection would stay in the idle list.
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, readError));
            if (!first && idle->close && !state->becameBusy(address, idle)) {
                // Given up for a newer connection of the address: its count
                // is that one's now.
                counted = false;
                break;
            }
            idle->close = nullptr;
            // The request was not parsed to its end, so its version is not relied on: the answer
            // goes out as HTTP/1.1 (11), with 431 for an oversized header or 413 for an oversized
            // body, and the connection closes.
            if (readError == http::error::header_limit || readError == http::error::body_limit) {
                const int status = readError == http::error::header_limit ? 431 : 413;
                co_await sendAnswer(stream, ZRHTTPServerResponse::withStatus(status), false, false, 11, limits);
                break;
            }
            if (readError)
                break;
            http::request<http::string_body> request = parser.release();
            ZRHTTPServerRequest incoming;
            incoming.method = QByteArray(request.method_string().data(), int(request.method_string().size()));
            incoming.target = QByteArray(request.target().data(), int(request.target().size()));
            for (const auto& field : request)
                incoming.headers.append({QByteArray(field.name_string().data(), int(field.name_string().size())),
                    QByteArray(field.value().data(), int(field.value().size()))});
            incoming.body = QByteArray(request.body().data(), int(request.body().size()));
            incoming.peerAddress = QString::fromStdString(address);
            incoming.peerCertificate = certificate;
            ZRHTTPServerResponse answer;
            try {
                // Runs synchronously, so a slow handler holds one of the server's threads until it
                // returns. A missing handler or one that throws gives a 500, and the connection
                // can still be kept alive.
                answer = state->handler ? state->handler(incoming) : ZRHTTPServerResponse::withStatus(500);
            } catch (...) {
                answer = ZRHTTPServerResponse::withStatus(500);
            }
            // Once the server is stopping, an answer no longer offers to keep the connection open.
            const bool keepAlive = co_await sendAnswer(stream, answer, request.method() == http::verb::head,
                request.keep_alive() && state->running.load(), request.version(), limits);
            if (!keepAlive)
                break;
        }
        // A client that never answers the TLS shutdown holds the connection for two more seconds
        // at most.
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
        beast::error_code ignored;
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ignored));
    } catch (const std::exception&) {
        // A handshake that failed (a client that does not speak TLS), a time-out
        // or a dropped connection: nothing is answered.
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().close(ignored);
    if (counted)
        state->release(address);
}

asio::awaitable<void> acceptConnections(std::shared_ptr<ZRHTTPServer::State> state)
{
    for (;;) {
        beast::error_code error;
        // A failed accept is stored rather than thrown, since an exception would end this
        // coroutine and with it the accepting of connections.
        tcp::socket socket = co_await state->acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (!state->running.load() || error == asio::error::operation_aborted)
                co_return;
            continue;
        }
        beast::error_code ignored;
        // The peer may already be gone, in which case the lookup fails and the connection is
        // counted under the empty address.
        const tcp::endpoint remote = socket.remote_endpoint(ignored);
        const std::string address = ignored ? std::string() : numericAddress(remote);
        // Admission comes before the TLS handshake, so a refused client costs no cryptographic
        // work and gets no HTTP answer.
        if (!state->admit(address)) {
            ++state->refused;
            socket.close(ignored);
            continue;
        }
        // Each connection on a strand of its own: an eviction posted to it
        // runs between the connection's own steps.
        asio::co_spawn(asio::make_strand(state->acceptor->get_executor()),
            serveConnection(state, std::move(socket), address), asio::detached);
    }
}

} // namespace

ZRHTTPServer::ZRHTTPServer(Handler handler, QByteArray certificatePEM, QByteArray privateKeyPEM, ZRHTTPServerLimits limits)
    : d(std::make_shared<State>())
{
    d->handler = std::move(handler);
    d->limits = limits;
    SSL_CTX* context = d->tls.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Clients that resume a session (curl does) need the context named, as
    // client certificates are asked for.
    static const unsigned char sessionContext[] = "tomely-sync";
    SSL_CTX_set_session_id_context(context, sessionContext, sizeof(sessionContext) - 1);
    d->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
        | asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    beast::error_code error;
    // The certificate is loaded before the key so that OpenSSL can compare the two and report a
    // key that does not belong to it.
    d->tls.use_certificate_chain(asio::buffer(certificatePEM.constData(), size_t(certificatePEM.size())), error);
    if (!error)
        d->tls.use_private_key(asio::buffer(privateKeyPEM.constData(), size_t(privateKeyPEM.size())),
            asio::ssl::context::pem, error);
    if (error)
        ZRLogError(QStringLiteral("The server's certificate or key is not usable: %1").arg(QString::fromStdString(error.message())));
    // Any certificate, or none: whether a caller's is the one pinned for it is
    // for the handler to say.
    d->tls.set_verify_mode(asio::ssl::verify_peer);
    d->tls.set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
}

ZRHTTPServer::~ZRHTTPServer()
{
    stop();
}

// Returns true without looking at the port or address when already running. The check and the
// later store are separate steps, so calls to start and stop must not overlap. After a failure
// running stays false and start may be tried again.
bool ZRHTTPServer::start(quint16 port, ZRError* error, const QString& address)
{
    if (d->running.load())
        return true;
    d->io = std::make_unique<asio::io_context>();
    {
        const std::lock_guard lock(d->mutex);
        // Connections destroyed with the io_context by stop never reach their release call, so the
        // counts start again from zero here.
        d->connectionsByAddress.clear();
        d->connections = 0;
    }
    beast::error_code failure;
    asio::ip::address bindAddress
        = address.isEmpty() ? asio::ip::address(asio::ip::address_v6::any()) : asio::ip::make_address(address.toStdString(), failure);
    if (failure) {
        zrSetError(error, ZRError(QStringLiteral("ZRPOSIXErrorDomain"), EINVAL, QStringLiteral("Not an address: %1").arg(address)));
        return false;
    }
    auto acceptor = std::make_unique<tcp::acceptor>(*d->io);
    acceptor->open(bindAddress.is_v6() ? tcp::v6() : tcp::v4(), failure);
    // A computer without IPv6 listens on every IPv4 address instead.
    if (failure && address.isEmpty()) {
        bindAddress = asio::ip::address_v4::any();
        failure.clear();
        acceptor->open(tcp::v4(), failure);
    }
    const tcp::endpoint endpoint(bindAddress, port);
    // Must precede bind. With the option off, one IPv6 socket on the unspecified address takes
    // IPv4 clients too. Each step from here on runs only if none before it failed, so the first
    // error is the one reported.
    if (!failure && bindAddress.is_v6())
        acceptor->set_option(asio::ip::v6_only(false), failure);
    if (!failure)
        acceptor->set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure)
        acceptor->bind(endpoint, failure);
    if (!failure)
        acceptor->listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        zrSetError(error,
            ZRError(QStringLiteral("ZRPOSIXErrorDomain"), failure.value(), QString::fromStdString(failure.message())));
        return false;
    }
    // Read back from the socket, because for port 0 the system picks a free one.
    d->port = acceptor->local_endpoint().port();
    d->acceptor = std::move(acceptor);
    // Set before any thread runs, since the accept loop and the keep-alive decision both read it.
    d->running = true;
    // Queued before the threads start: run returns at once when a context has no work, and the
    // pending accept is what keeps it going.
    asio::co_spawn(*d->io, acceptConnections(d), asio::detached);
    asio::io_context* io = d->io.get();
    // At least one thread runs, even with a limit of 0 or less. The raw pointer stays valid
    // because stop joins the threads before it resets the context.
    for (int i = 0; i < std::max(1, d->limits.threads); ++i)
        d->threads.emplace_back([io] { io->run(); });
    return true;
}

// Must not be called from the handler, which runs on one of the threads joined here. A handler
// already running is waited for, while reads and writes still pending are abandoned. The exchange
// lets a second call, such as the destructor's, return at once.
void ZRHTTPServer::stop()
{
    if (!d->running.exchange(false))
        return;
    d->io->stop();
    for (std::thread& thread : d->threads)
        thread.join();
    d->threads.clear();
    // The acceptor is bound to the context, so it has to go first.
    d->acceptor.reset();
    // Destroying the context closes the connections it still holds.
    d->io.reset();
    d->port = 0;
}

bool ZRHTTPServer::isRunning() const
{
    return d->running.load();
}

// 0 while the server is not listening.
quint16 ZRHTTPServer::port() const
{
    return d->port.load();
}

// Counts connections turned away by admit. It carries on across stop and start, and evicted idle
// connections are not included.
int ZRHTTPServer::refusedConnectionCount() const
{
    return d->refused.load();
}
