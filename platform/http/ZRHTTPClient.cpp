#include "platform/http/ZRHTTPClient.h"

#include "platform/core/ZRThreadOwned.h"
#include "platform/http/ZRHTTPCookieJar.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// How long one of a host's known addresses may take to connect while another
// way to the host is left to try.
constexpr std::chrono::milliseconds candidateConnectTimeout{5000};

// A server that sends endless headers is a server that lies.
constexpr qsizetype maximumHeaderBytes = 256 * 1024;

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ZRError httpError(qint64 code, const QString& description)
{
    return ZRError(ZRHTTPErrorDomain, code, description);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isSecure(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The headers that say who the sender is to the server it addressed.
bool isCredentialHeader(const QByteArray& name)
{
    return name.compare("Authorization", Qt::CaseInsensitive) == 0
        || name.compare("Cookie", Qt::CaseInsensitive) == 0
        || name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0;
}

// The state of one transfer across its hops (the answers it is redirected by).
struct Transfer {
    ZRHTTPTransferObserver& observer;
    const ZRHTTPCancellation* cancellation = nullptr;
    bool followsRedirects = true;
    Clock::time_point deadline;
    // The most the final answer's body may hold, whichever sink takes it; none
    // for a bare observer.
    std::optional<qint64> bodyLimit;
    qint64 bodyBytes = 0;
    bool bodyTooLong = false;

    // The peers of hops outside the trusted origin must not be local ones.
    bool refusesLocalPeers = false;
    QUrl trustedOrigin;
    QString refusedPeer;

    bool usesCookieJar = true;
    const std::function<void(qint64, qint64)>* uploadProgress = nullptr;
    qint64 lastUploadSent = -1;

    // The DER of the one certificate the server may present; empty for the
    // system's authorities.
    QByteArray pinnedDER;
    bool certificateChanged = false;
    CURL* handle = nullptr;

    QUrl currentURL;
    int status = 0;
    QList<ZRHTTPResponse::Header> headers;
    qsizetype headerBytes = 0;
    bool redirectPending = false;
    bool delivered = false;
    bool stopped = false;
    bool timedOut = false;
    bool headersTooLong = false;
    ZRHTTPResponse response;

    void startHop(const QUrl& url)
    {
        currentURL = url;
        status = 0;
        headers.clear();
        headerBytes = 0;
        redirectPending = false;
    }
};

size_t headerCallback(char* buffer, size_t size, size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*>(userData);
    const size_t length = size * count;
    transfer.headerBytes += qsizetype(length);
    if (transfer.headerBytes > maximumHeaderBytes) {
        transfer.headersTooLong = true;
        return 0;
    }
    QByteArray line(buffer, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new head: an interim answer or the next hop.
        const QList<QByteArray> parts = line.split(' ');
        transfer.status = parts.size() > 1 ? parts[1].toInt() : 0;
        transfer.headers.clear();
        return length;
    }
    if (!line.isEmpty()) {
        if ((line.startsWith(' ') || line.startsWith('\t')) && !transfer.headers.isEmpty()) {
            transfer.headers.last().second += ' ' + line.trimmed();
            return length;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            transfer.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return length;
    }
    // The blank line that ends a head.
    if (transfer.status >= 100 && transfer.status < 200)
        return length;
    if (transfer.usesCookieJar)
        ZRHTTPCookieJar::shared().storeCookiesFromResponse(transfer.currentURL, transfer.headers);
    if (transfer.followsRedirects && isRedirectStatus(transfer.status)) {
        const bool hasLocation = std::any_of(transfer.headers.begin(), transfer.headers.end(),
            [](const auto& header) { return header.first.compare("Location", Qt::CaseInsensitive) == 0; });
        if (hasLocation) {
            transfer.redirectPending = true;
            return length;
        }
    }
    transfer.response = ZRHTTPResponse(transfer.currentURL, transfer.status, transfer.headers);
    transfer.delivered = true;
    transfer.bodyBytes = 0;
    if (!transfer.observer.didReceiveResponse(transfer.response)) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

size_t writeCallback(char* bytes, size_t size, size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*>(userData);
    const size_t length = size * count;
    // The bodies of redirects are nobody's business.
    if (transfer.redirectPending || !transfer.delivered)
        return length;
    // Counted before anyone sees the bytes: a sink never holds more than the bound.
    if (transfer.bodyLimit && transfer.bodyBytes + qint64(length) > *transfer.bodyLimit) {
        transfer.bodyTooLong = true;
        return 0;
    }
    transfer.bodyBytes += qint64(length);
    if (!transfer.observer.didReceiveData(bytes, qsizetype(length))) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

int progressCallback(void* userData, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
{
    auto& transfer = *static_cast<Transfer*>(userData);
    if (transfer.cancellation && transfer.cancellation->isCancelled())
        return 1;
    // Told only when more went out: curl calls this often while waiting.
    if (transfer.uploadProgress && *transfer.uploadProgress && uploadNow > transfer.lastUploadSent
        && (uploadNow > 0 || uploadTotal > 0)) {
        transfer.lastUploadSent = uploadNow;
        (*transfer.uploadProgress)(qint64(uploadNow), qint64(uploadTotal));
    }
    if (Clock::now() > transfer.deadline) {
        transfer.timedOut = true;
        return 1;
    }
    return 0;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) { return isSecure(url) ? 443 : 80; };
    return !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Whether the server of the hop's connection presented the pinned certificate,
// checked before a byte of the request (credentials included) goes out.
bool presentsPinnedCertificate(const Transfer& transfer)
{
    const curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session
        || session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return false;
    const QByteArray presented = zr::http::peerCertificateDER(session->internals);
    return !presented.isEmpty() && presented == transfer.pinnedDER;
}

// Feeds a request body from its file as curl asks for it.
size_t bodyFileReadCallback(char* buffer, size_t size, size_t count, void* userData)
{
    auto* file = static_cast<QFile*>(userData);
    const qint64 read = file->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

int multipartSeekCallback(void* userData, curl_off_t offset, int origin)
{
    auto* file = static_cast<QFile*>(userData);
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return file->seek(qint64(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Runs once each hop is connected (or its connection reused), before the
// request goes out: the address the name led to is known only here.
int prerequestCallback(void* data, char* primaryIP, char* localIP, int primaryPort, int localPort)
{
    static_cast<void>(localIP);
    static_cast<void>(primaryPort);
    static_cast<void>(localPort);
    auto* transfer = static_cast<Transfer*>(data);
    if (!transfer->pinnedDER.isEmpty() && !presentsPinnedCertificate(*transfer)) {
        transfer->certificateChanged = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (!transfer->refusesLocalPeers || sameOrigin(transfer->currentURL, transfer->trustedOrigin))
        return CURL_PREREQFUNC_OK;
    const QString peer = QString::fromLatin1(primaryIP ? primaryIP : "");
    if (!zr::http::isLocalPeerAddress(peer))
        return CURL_PREREQFUNC_OK;
    transfer->refusedPeer = peer;
    return CURL_PREREQFUNC_ABORT;
}

ZRError errorForCurlCode(CURLcode code, const char* detail, const Transfer& transfer)
{
    if (transfer.certificateChanged)
        return httpError(ZRHTTPErrorServerCertificateChanged,
            QStringLiteral("%1 presented another certificate than the one pinned for it.")
                .arg(transfer.currentURL.host()));
    if (!transfer.refusedPeer.isEmpty())
        return httpError(ZRHTTPErrorLocalAddressRefused,
            QStringLiteral("%1 leads to the local address %2, which is refused.")
                .arg(transfer.currentURL.host(), transfer.refusedPeer));
    QString description = QString::fromUtf8(curl_easy_strerror(code));
    if (detail && *detail)
        description += QStringLiteral(": ") + QString::fromUtf8(detail).trimmed();
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        if (transfer.timedOut)
            return httpError(ZRHTTPErrorTimedOut, QStringLiteral("The request timed out."));
        return httpError(ZRHTTPErrorCancelled, QStringLiteral("cancelled"));
    case CURLE_OPERATION_TIMEDOUT:
        return httpError(ZRHTTPErrorTimedOut, description);
    case CURLE_COULDNT_RESOLVE_HOST:
        return httpError(ZRHTTPErrorCannotFindHost, description);
    case CURLE_COULDNT_CONNECT:
        return httpError(ZRHTTPErrorCannotConnectToHost, description);
    case CURLE_URL_MALFORMAT:
        return httpError(ZRHTTPErrorBadURL, description);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return httpError(ZRHTTPErrorUnsupportedURL, description);
    case CURLE_TOO_MANY_REDIRECTS:
        return httpError(ZRHTTPErrorTooManyRedirects, description);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return httpError(ZRHTTPErrorSecureConnectionFailed, description);
    case CURLE_WRITE_ERROR:
        if (transfer.bodyTooLong) {
            return httpError(ZRHTTPErrorDataLengthExceedsMaximum,
                QStringLiteral("The answer is longer than %1 bytes.").arg(*transfer.bodyLimit));
        }
        if (transfer.headersTooLong)
            return httpError(ZRHTTPErrorBadServerResponse, QStringLiteral("The answer's headers are too long."));
        return httpError(ZRHTTPErrorCannotWriteToFile, description);
    case CURLE_WEIRD_SERVER_REPLY:
        return httpError(ZRHTTPErrorBadServerResponse, description);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return httpError(ZRHTTPErrorNetworkConnectionLost, description);
    default:
        return httpError(ZRHTTPErrorUnknown, description);
    }
}

// The handle a thread keeps for its next transfer; a transfer at the
// thread's very end, once it is gone, has a handle of its own.
struct KeptHandle {
    CURL* handle = nullptr;
    bool inUse = false;
    KeptHandle() = default;
    KeptHandle(const KeptHandle&) = delete;
    KeptHandle& operator=(const KeptHandle&) = delete;
    ~KeptHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

// A transfer's handle. Each thread keeps the handle of its last transfer
// for its next one: a handle keeps the connections it opened, so a run of
// requests to one server goes over one connection instead of opening one
// per request (every option is reset before a transfer). A transfer started
// while the thread's handle is in use (from an observer's callback) has a
// handle of its own.
class HandleLease {
public:
    HandleLease()
    {
        if (KeptHandle* kept = zr::threadOwned<KeptHandle>()) {
            if (!kept->handle)
                kept->handle = curl_easy_init();
            if (kept->handle && !kept->inUse) {
                kept->inUse = true;
                m_handle = kept->handle;
                m_kept = kept;
                return;
            }
        }
        m_handle = curl_easy_init();
    }
    ~HandleLease()
    {
        if (m_kept)
            m_kept->inUse = false;
        else if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;
    CURL* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    CURL* m_handle = nullptr;
    // The thread's kept handle, when this is it.
    KeptHandle* m_kept = nullptr;
};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void applyMethod(CURL* curl, const QByteArray& method, const QByteArray& body, QFile* bodyFile)
{
    if (bodyFile) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, bodyFileReadCallback);
        curl_easy_setopt(curl, CURLOPT_READDATA, bodyFile);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(bodyFile->size()));
        if (method != "PUT")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
        return;
    }
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        return;
    }
    if (method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    if (method == "POST" || !body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    }
}

// Collects the body in memory; the transfer holds it to the request's bound.
class MemorySink : public ZRHTTPTransferObserver {
public:
    // `limit`: the most the body may hold; 0 for an answer without a body (to HEAD).
    MemorySink(ZRHTTPTransferObserver* next, qint64 limit)
        : m_next(next)
        , m_limit(limit)
    { }
    void willRedirect(const QUrl& to) override
    {
        if (m_next)
            m_next->willRedirect(to);
    }
    bool didReceiveResponse(const ZRHTTPResponse& response) override
    {
        m_data.clear();
        // Room for the length the answer announces, when it is within the
        // bound (which stops a longer body anyway): a large body is not copied
        // over and over as it grows piece by piece.
        bool announced = false;
        const qint64 length = response.headerValue("Content-Length").trimmed().toLongLong(&announced);
        if (announced && length > 0 && length <= std::min(m_limit, maximumReservedBytes))
            m_data.reserve(qsizetype(length));
        return !m_next || m_next->didReceiveResponse(response);
    }
    bool didReceiveData(const char* bytes, qsizetype length) override
    {
        m_data.append(bytes, length);
        return !m_next || m_next->didReceiveData(bytes, length);
    }
    QByteArray takeData()
    {
        // A body cut short keeps no room it never filled.
        if (m_data.size() < m_data.capacity() / 2)
            m_data.squeeze();
        return std::move(m_data);
    }

private:
    // An announced length is never taken on trust beyond this.
    static constexpr qint64 maximumReservedBytes = 64 * 1024 * 1024;
    ZRHTTPTransferObserver* m_next;
    qint64 m_limit;
    QByteArray m_data;
};

// The file a download writes in place of the one at its path (or of one that
// may appear there meanwhile). The body goes into a file of its own in the
// same folder, unnamed where the system allows it, and takes the path in one
// rename once complete: the path holds the old file or the whole new one,
// never a part, and a failed download leaves nothing beside it. The new file
// keeps the permissions of the one it replaces; a symbolic link at the path
// stays and its target is replaced; a folder or a file that may not be
// written is refused.
//
// The bytes are not forced to the disk before the rename: a download can be
// fetched again, and waiting for the disk on every file made downloads several
// times slower than their transfers.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& path)
        : m_path(path)
    { }
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool open()
    {
        QFileInfo final(m_path);
        // Bounded: a loop of links resolves to no end.
        for (int hop = 0; hop < 40 && final.isSymLink(); ++hop)
            final.setFile(final.symLinkTarget());
        m_finalPath = QFile::encodeName(final.filePath());
        if (final.isDir())
            return fail(QStringLiteral("The path is a folder."));
        struct stat existing { };
        if (::stat(m_finalPath.constData(), &existing) == 0) {
            if (::access(m_finalPath.constData(), W_OK) != 0)
                return fail(QStringLiteral("The existing file may not be written."));
            m_existingMode = existing.st_mode & 07777;
        }
        // Until it takes the place of an existing file, nobody else may read it.
        const mode_t mode = m_existingMode ? 0600 : 0666;
        const QByteArray folder = QFile::encodeName(final.absolutePath());
        m_descriptor = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_descriptor < 0) {
            // A file system without unnamed files: a named one beside the path.
            m_descriptor = createBeside([mode](const QByteArray& name) {
                return ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
            });
            if (m_descriptor < 0)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            m_namedPath = m_lastName;
        }
        if (!m_file.open(m_descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            const QString reason = m_file.errorString();
            discard();
            return fail(reason);
        }
        return true;
    }

    QFile& device() { return m_file; }
    QString errorString() const { return m_error; }

    // Puts the new file at the path; false (and nothing changed at the path)
    // when it could not.
    bool commit()
    {
        if (m_descriptor < 0)
            return fail(QStringLiteral("The file is not open."));
        const bool flushed = m_file.flush();
        const QString reason = m_file.errorString();
        m_file.close();
        if (!flushed) {
            discard();
            return fail(reason);
        }
        if (m_existingMode)
            ::fchmod(m_descriptor, *m_existingMode);
        bool placed = false;
        if (m_namedPath.isEmpty()) {
            const QByteArray handle = "/proc/self/fd/" + QByteArray::number(m_descriptor);
            const auto linkTo = [&handle](const QByteArray& name) {
                return ::linkat(AT_FDCWD, handle.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
            };
            // A new file takes its name at once; one that replaces another (or
            // finds one there by now) takes a name beside it first, and the
            // place of the old one in one rename.
            if (!m_existingMode && linkTo(m_finalPath) == 0)
                placed = true;
            else if ((m_existingMode || errno == EEXIST) && createBeside(linkTo) == 0)
                m_namedPath = m_lastName;
        }
        if (!placed && !m_namedPath.isEmpty()) {
            placed = std::rename(m_namedPath.constData(), m_finalPath.constData()) == 0;
            if (placed)
                m_namedPath.clear();
        }
        const QString failure = placed ? QString() : QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return placed || fail(failure);
    }

    // Forgets what was written; the path stays as it was.
    void discard()
    {
        if (m_file.isOpen())
            m_file.close();
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
        if (!m_namedPath.isEmpty()) {
            ::unlink(m_namedPath.constData());
            m_namedPath.clear();
        }
    }

private:
    bool fail(const QString& reason)
    {
        m_error = reason;
        return false;
    }

    // Makes an entry of an unused name beside the final path; answers what
    // `make` answers for the last name tried (in m_lastName).
    template <typename Make> int createBeside(Make make)
    {
        int made = -1;
        for (int attempt = 0; attempt < 16; ++attempt) {
            m_lastName = m_finalPath + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            made = make(m_lastName);
            if (made >= 0 || errno != EEXIST)
                break;
        }
        return made;
    }

    const QString m_path;
    QByteArray m_finalPath;
    // The name the new file has beside the final path, while it has one.
    QByteArray m_namedPath;
    QByteArray m_lastName;
    int m_descriptor = -1;
    std::optional<mode_t> m_existingMode;
    QFile m_file;
    QString m_error;
};

// Writes the body into the destination's file. The transfer holds it to the
// request's bound: a body that grows past it is stopped, and its file is
// handled as that of any failed download.
class FileSink : public ZRHTTPTransferObserver {
public:
    FileSink(ZRHTTPTransferObserver* next, const ZRHTTPFileDestination& destination)
        : m_next(next)
        , m_destination(destination)
    { }
    void willRedirect(const QUrl& to) override
    {
        if (m_next)
            m_next->willRedirect(to);
    }
    bool didReceiveResponse(const ZRHTTPResponse& response) override
    {
        if (m_next && !m_next->didReceiveResponse(response))
            return false;
        const QString path = m_destination.destination ? m_destination.destination(response) : QString();
        if (path.isEmpty()) {
            error = httpError(ZRHTTPErrorCannotCreateFile, QStringLiteral("No place to write the file."));
            return false;
        }
        // A file that is replaced is written beside it and takes its place only
        // once complete, so a failed download never costs the file it replaces.
        if (m_destination.overwrite) {
            m_replacement = std::make_unique<ReplacementFile>(path);
            if (!m_replacement->open()) {
                error = httpError(ZRHTTPErrorCannotCreateFile,
                    QStringLiteral("Could not create the file %1: %2").arg(path, m_replacement->errorString()));
                m_replacement.reset();
                return false;
            }
            m_device = &m_replacement->device();
        } else {
            m_file = std::make_unique<QFile>(path);
            if (!m_file->open(QIODevice::NewOnly)) {
                error = httpError(ZRHTTPErrorCannotCreateFile,
                    QStringLiteral("Could not create the file %1: %2").arg(path, m_file->errorString()));
                m_file.reset();
                return false;
            }
            m_device = m_file.get();
        }
        filePath = path;
        return true;
    }
    bool didReceiveData(const char* bytes, qsizetype length) override
    {
        if (m_device->write(bytes, length) != length) {
            error = httpError(ZRHTTPErrorCannotWriteToFile,
                QStringLiteral("Could not write to %1: %2").arg(filePath, m_device->errorString()));
            return false;
        }
        return !m_next || m_next->didReceiveData(bytes, length);
    }
    // Closes the file; a failed transfer removes a new file when asked to, and
    // always leaves a replaced file as it was.
    void finish(bool failed)
    {
        if (m_replacement) {
            if (failed) {
                m_replacement->discard();
            } else if (!m_replacement->commit()) {
                error = httpError(ZRHTTPErrorCannotWriteToFile,
                    QStringLiteral("Could not write to %1: %2").arg(filePath, m_replacement->errorString()));
            }
            m_replacement.reset();
            return;
        }
        if (!m_file || !m_file->isOpen())
            return;
        if (!m_file->flush() && !failed) {
            error = httpError(ZRHTTPErrorCannotWriteToFile,
                QStringLiteral("Could not write to %1: %2").arg(filePath, m_file->errorString()));
            failed = true;
        }
        m_file->close();
        if (failed && m_destination.deleteOnFailure)
            QFile::remove(filePath);
    }
    QString filePath;
    ZRError error;

private:
    ZRHTTPTransferObserver* m_next;
    const ZRHTTPFileDestination& m_destination;
    // A new file, or the one that replaces the file at the path.
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<ReplacementFile> m_replacement;
    QFileDevice* m_device = nullptr;
};

// The given addresses that are addresses, as curl's connect-to targets
// ("::host:"; any host and port of the hop, which only ever goes to the
// request's own origin): IPv6 ones in brackets.
QList<QByteArray> connectTargets(const QStringList& addresses)
{
    QList<QByteArray> targets;
    for (const QString& text : addresses) {
        const QString address = text.trimmed();
        const QString withoutZone = address.section(QLatin1Char('%'), 0, 0);
        in6_addr six{};
        in_addr four{};
        if (::inet_pton(AF_INET, address.toLatin1().constData(), &four) == 1)
            targets.append("::" + address.toLatin1() + ":");
        else if (::inet_pton(AF_INET6, withoutZone.toLatin1().constData(), &six) == 1)
            targets.append("::[" + address.toLatin1() + "]:");
    }
    return targets;
}

// Whether a transfer failed before any connection was made, so that another
// address of the host may still be reached.
bool failedToConnect(CURLcode code, CURL* handle)
{
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
        return true;
    if (code != CURLE_OPERATION_TIMEDOUT)
        return false;
    curl_off_t connected = 0;
    return curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0;
}

ZRHTTPResult performTransfer(const ZRHTTPRequest& request, ZRHTTPTransferObserver& observer,
    const ZRHTTPCancellation* cancellation, std::optional<qint64> bodyLimit)
{
    ZRHTTPResult result;
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        result.error = httpError(ZRHTTPErrorBadURL, QStringLiteral("The address is not valid."));
        return result;
    }
    if (!hasWebScheme(request.url)) {
        result.error = httpError(ZRHTTPErrorUnsupportedURL, QStringLiteral("Only http and https are spoken."));
        return result;
    }
    initialiseCurlOnce();
    const HandleLease curl;
    if (!curl) {
        result.error = httpError(ZRHTTPErrorUnknown, QStringLiteral("Could not make a transfer."));
        return result;
    }

    Transfer transfer{observer};
    transfer.cancellation = cancellation;
    transfer.followsRedirects = request.followsRedirects;
    transfer.deadline = Clock::now() + request.maximumDuration;
    transfer.bodyLimit = bodyLimit;
    transfer.refusesLocalPeers = request.refusesLocalPeers;
    transfer.trustedOrigin = request.trustedOrigin;
    transfer.usesCookieJar = request.usesCookieJar;
    transfer.uploadProgress = &request.uploadProgress;
    if (!request.pinnedCertificate.isEmpty()) {
        transfer.pinnedDER = zr::http::certificateDER(request.pinnedCertificate);
        if (transfer.pinnedDER.isEmpty() || !isSecure(request.url)) {
            result.error = httpError(ZRHTTPErrorSecureConnectionFailed,
                QStringLiteral("A pinned certificate needs a certificate and an https address."));
            return result;
        }
    }
    transfer.handle = curl.get();

    QUrl url = request.url;
    QByteArray method = request.method.toUpper();
    QByteArray body = request.body;
    QString bodyFilePath = request.bodyFilePath;
    std::optional<ZRHTTPRequest::MultipartFilePart> multipart = request.multipartFile;
    if (multipart) {
        body.clear();
        bodyFilePath.clear();
    }
    int redirects = 0;
    char errorBuffer[CURL_ERROR_SIZE];

    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    bool withBodyHeaders = true;
    bool withCredentials = true;
    auto buildHeaders = [&] {
        curl_slist* list = nullptr;
        for (const ZRHTTPRequest::Header& header : request.headers()) {
            if (!withBodyHeaders && (header.first.compare("Content-Type", Qt::CaseInsensitive) == 0))
                continue;
            if (!withCredentials && isCredentialHeader(header.first))
                continue;
            list = curl_slist_append(list, (header.first + ": " + header.second).constData());
        }
        // What the hop's server set itself; a request's own cookie header
        // stands alone.
        if (request.usesCookieJar && request.header("Cookie").isNull()) {
            const QByteArray cookies = ZRHTTPCookieJar::shared().cookieHeaderForURL(url);
            if (!cookies.isEmpty())
                list = curl_slist_append(list, ("Cookie: " + cookies).constData());
        }
        // No "Expect: 100-continue" round trip before a body.
        list = curl_slist_append(list, "Expect:");
        headerList.reset(list);
    };
    buildHeaders();

    const long idleSeconds = std::max<long>(1, long((request.timeout.count() + 999) / 1000));
    const QList<QByteArray> knownAddresses = connectTargets(request.connectAddresses);
    // Which of the hop's known addresses this attempt connects to; past the
    // last one, the host's name as the resolver finds it.
    qsizetype candidate = 0;
    std::optional<ZRError> firstConnectFailure;
    for (;;) {
        curl_easy_reset(curl.get());
        transfer.startHop(url);
        errorBuffer[0] = '\0';
        const QByteArray encodedURL = url.toEncoded();
        CURL* handle = curl.get();
        curl_easy_setopt(handle, CURLOPT_URL, encodedURL.constData());
        const qsizetype candidates = sameOrigin(url, request.url) ? knownAddresses.size() : 0;
        std::unique_ptr<curl_slist, HeaderListDeleter> connectTo;
        long connectTimeout = long(request.timeout.count());
        if (candidate < candidates) {
            connectTo.reset(curl_slist_append(nullptr, knownAddresses.at(candidate).constData()));
            // Another way to the host follows: one that cannot be reached
            // does not hold up the rest for the whole idle time.
            connectTimeout = std::min(connectTimeout, long(candidateConnectTimeout.count()));
        }
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, headerCallback);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeCallback);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressCallback);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectTimeout);
        if (connectTo)
            curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, prerequestCallback);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
        if (!transfer.pinnedDER.isEmpty()) {
            // The pin replaces the chain and the name: what counts is that the
            // server is the one whose certificate was stored.
            if (!isSecure(url)) {
                result.error = httpError(ZRHTTPErrorInsecureRedirect,
                    QStringLiteral("A request to a pinned server does not go on over http."));
                break;
            }
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        if (!request.clientCertificatePEM.isEmpty() && !request.clientPrivateKeyPEM.isEmpty()) {
            // The blobs are copied by curl.
            curl_blob certificate{const_cast<char*>(request.clientCertificatePEM.constData()),
                size_t(request.clientCertificatePEM.size()), CURL_BLOB_COPY};
            curl_blob key{const_cast<char*>(request.clientPrivateKeyPEM.constData()),
                size_t(request.clientPrivateKeyPEM.size()), CURL_BLOB_COPY};
            curl_easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
            curl_easy_setopt(handle, CURLOPT_SSLCERT_BLOB, &certificate);
            curl_easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
            curl_easy_setopt(handle, CURLOPT_SSLKEY_BLOB, &key);
        }
        std::unique_ptr<QFile> bodyFile;
        if (!bodyFilePath.isEmpty()) {
            bodyFile = std::make_unique<QFile>(bodyFilePath);
            if (!bodyFile->open(QIODevice::ReadOnly)) {
                result.error = httpError(ZRHTTPErrorCannotOpenFile,
                    QStringLiteral("Could not open %1: %2").arg(bodyFilePath, bodyFile->errorString()));
                break;
            }
        }
        std::unique_ptr<curl_mime, MimeDeleter> mime;
        if (multipart) {
            bodyFile = std::make_unique<QFile>(multipart->path);
            if (!bodyFile->open(QIODevice::ReadOnly)) {
                result.error = httpError(ZRHTTPErrorCannotOpenFile,
                    QStringLiteral("Could not open %1: %2").arg(multipart->path, bodyFile->errorString()));
                break;
            }
            mime.reset(curl_mime_init(handle));
            curl_mimepart* part = curl_mime_addpart(mime.get());
            const QByteArray fileName = multipart->fileName.toUtf8();
            curl_mime_name(part, multipart->name.constData());
            curl_mime_filename(part, fileName.constData());
            curl_mime_type(part, multipart->contentType.isEmpty() ? "application/octet-stream" : multipart->contentType.constData());
            curl_mime_data_cb(part, curl_off_t(bodyFile->size()), bodyFileReadCallback, multipartSeekCallback, nullptr,
                bodyFile.get());
            curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
            if (method != "POST")
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
        } else {
            applyMethod(handle, method, body, bodyFile.get());
        }

        const CURLcode code = curl_easy_perform(handle);
        if (transfer.stopped) {
            result.stoppedByObserver = true;
            break;
        }
        if (code != CURLE_OK) {
            result.error = errorForCurlCode(code, errorBuffer, transfer);
            if (candidate < candidates && failedToConnect(code, handle) && Clock::now() < transfer.deadline
                && !(cancellation && cancellation->isCancelled())) {
                if (!firstConnectFailure)
                    firstConnectFailure = result.error;
                result.error = ZRError();
                ++candidate;
                continue;
            }
            // The name not found after its addresses could not be reached:
            // what the addresses answered says more.
            if (firstConnectFailure && code == CURLE_COULDNT_RESOLVE_HOST)
                result.error = *firstConnectFailure;
            break;
        }
        if (!transfer.redirectPending)
            break;

        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        const QUrl next = location ? QUrl::fromEncoded(QByteArray(location)) : QUrl();
        if (!next.isValid() || !hasWebScheme(next)) {
            result.error = httpError(ZRHTTPErrorUnsupportedURL, QStringLiteral("A redirect leads to an address that is not http or https."));
            break;
        }
        const ZRHTTPRedirectTreatment treatment = zr::http::redirectTreatment(url, next);
        if (treatment == ZRHTTPRedirectTreatment::Refuse) {
            result.error = httpError(ZRHTTPErrorInsecureRedirect,
                QStringLiteral("A redirect from https to http (%1) is not followed.")
                    .arg(next.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                            .toString()));
            break;
        }
        if (++redirects > request.maximumRedirects) {
            result.error = httpError(ZRHTTPErrorTooManyRedirects, QStringLiteral("Too many redirects."));
            break;
        }
        // As browsers do: a 303, and a 301 or 302 after a POST, continue as GET without body.
        const int status = transfer.status;
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            bodyFilePath.clear();
            multipart.reset();
            withBodyHeaders = false;
        }
        // Compared hop by hop, and never taken back: a server the credentials
        // were not meant for could otherwise send them home to a place of its choosing.
        if (treatment == ZRHTTPRedirectTreatment::DropCredentials)
            withCredentials = false;
        observer.willRedirect(next);
        url = next;
        candidate = 0;
        firstConnectFailure.reset();
        buildHeaders();
    }
    result.hasResponse = transfer.delivered;
    result.response = transfer.response;
    return result;
}

} // namespace

namespace zr::http {

ZRHTTPResult perform(const ZRHTTPRequest& request, ZRHTTPTransferObserver& observer,
    const ZRHTTPCancellation* cancellation)
{
    return performTransfer(request, observer, cancellation, std::nullopt);
}

ZRHTTPResult send(const ZRHTTPRequest& request, ZRHTTPTransferObserver* observer,
    const ZRHTTPCancellation* cancellation)
{
    MemorySink sink(observer, request.method.compare("HEAD", Qt::CaseInsensitive) == 0 ? 0 : request.maximumBodySize);
    ZRHTTPResult result = performTransfer(request, sink, cancellation, request.maximumBodySize);
    result.data = sink.takeData();
    return result;
}

ZRHTTPResult downloadToFile(const ZRHTTPRequest& request, const ZRHTTPFileDestination& destination,
    ZRHTTPTransferObserver* observer, const ZRHTTPCancellation* cancellation)
{
    FileSink sink(observer, destination);
    ZRHTTPResult result = performTransfer(request, sink, cancellation, request.maximumBodySize);
    if (!sink.error.isNull()) {
        result.error = sink.error;
        result.stoppedByObserver = false;
    }
    sink.finish(!result.error.isNull() || result.stoppedByObserver);
    if (result.error.isNull() && !sink.error.isNull())
        result.error = sink.error;
    result.filePath = sink.filePath;
    return result;
}

ZRHTTPRedirectTreatment redirectTreatment(const QUrl& from, const QUrl& to)
{
    if (isSecure(from) && !isSecure(to))
        return ZRHTTPRedirectTreatment::Refuse;
    const auto defaultPort = [](const QUrl& url) { return isSecure(url) ? 443 : 80; };
    const bool sameServer = from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0
        && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
        && from.port(defaultPort(from)) == to.port(defaultPort(to));
    return sameServer ? ZRHTTPRedirectTreatment::KeepCredentials : ZRHTTPRedirectTreatment::DropCredentials;
}

bool isLocalPeerAddress(const QString& address)
{
    QString text = address.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    // A zone index ("fe80::1%eth0") names the link, not the address.
    text = text.section(QLatin1Char('%'), 0, 0);
    const QByteArray latin = text.toLatin1();
    in_addr v4{};
    // inet_aton also takes the short and numeric forms resolvers accept
    // ("127.1", "2130706433", "0x7f.1").
    if (!latin.isEmpty() && inet_aton(latin.constData(), &v4) != 0) {
        const quint32 host = ntohl(v4.s_addr);
        const quint32 first = host >> 24;
        return first == 127 || first == 0 || (host >> 16) == ((169u << 8) | 254u);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, latin.constData(), &v6) != 1)
        return false;
    const unsigned char* b = v6.s6_addr;
    bool zeroTen = true;
    for (int i = 0; i < 10; ++i)
        zeroTen = zeroTen && b[i] == 0;
    if (zeroTen && b[10] == 0xff && b[11] == 0xff) {
        // IPv4-mapped: judged as the IPv4 address it carries.
        const QString mapped = QStringLiteral("%1.%2.%3.%4").arg(b[12]).arg(b[13]).arg(b[14]).arg(b[15]);
        return isLocalPeerAddress(mapped);
    }
    bool zeroFifteen = true;
    for (int i = 0; i < 15; ++i)
        zeroFifteen = zeroFifteen && b[i] == 0;
    if (zeroFifteen && (b[15] == 1 || b[15] == 0))
        return true;
    return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

bool isAcceptableRemoteAddress(const QUrl& url)
{
    if (!url.isValid() || !hasWebScheme(url))
        return false;
    QString host = url.host(QUrl::FullyDecoded).toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return false;
    return !isLocalPeerAddress(host);
}

// One X509 object as DER.
static QByteArray derOfX509(X509* certificate)
{
    unsigned char* der = nullptr;
    const int length = certificate ? i2d_X509(certificate, &der) : 0;
    if (length <= 0)
        return {};
    QByteArray answer(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return answer;
}

QByteArray peerCertificateDER(void* openSSLConnection)
{
    if (!openSSLConnection)
        return {};
    X509* certificate = SSL_get1_peer_certificate(static_cast<SSL*>(openSSLConnection));
    QByteArray answer = derOfX509(certificate);
    X509_free(certificate);
    return answer;
}

QByteArray certificateDER(const QByteArray& certificate)
{
    if (certificate.isEmpty())
        return {};
    X509* parsed = nullptr;
    if (certificate.contains("-----BEGIN")) {
        BIO* bio = BIO_new_mem_buf(certificate.constData(), int(certificate.size()));
        if (bio) {
            parsed = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(certificate.constData());
        parsed = d2i_X509(nullptr, &bytes, long(certificate.size()));
    }
    QByteArray answer = derOfX509(parsed);
    X509_free(parsed);
    return answer;
}

QByteArray basicAuthorization(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

} // namespace zr::http
