/*
 * Answers the HTTP requests of a peer computer: a small JSON API for pairing and sync, and
 * read-only WebDAV below a document root. Each request passes through respond(), which parses the
 * target into clean components, checks password and certificate unless the path is a pairing
 * endpoint, and then hands over to the API or to WebDAV. Decisions about pairing and syncing
 * belong to the delegate; this code turns its answers into status codes. The delegate is held
 * weakly and locked once per request, and the document root, the one member that changes, is read
 * and written under a mutex.
 */
#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"

#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/core/ZRLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace zr::peers {

// Must stay in step with pullErrorFromBody, which reads back the same three keys on the other
// computer.
QVariantMap pullErrorBody(const ZRError& error)
{
    return {{QStringLiteral("domain"), error.domain()}, {QStringLiteral("code"), error.code()},
        {QStringLiteral("description"), error.localizedDescription()}};
}

// A missing or null value means the pull succeeded and gives a default ZRError. Any other value
// counts as a failure, even one without usable fields: an empty object becomes code 0 with the
// fallback domain and description.
ZRError pullErrorFromBody(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const QVariantMap body = value.toMap();
    // The text comes from the network, so domain and description are cut to 256 and 1024
    // characters before they are passed on.
    QString domain = body.value(QStringLiteral("domain")).toString().left(256);
    if (domain.isEmpty())
        domain = QStringLiteral("ZRLibraryPeerRemoteError");
    QString description = body.value(QStringLiteral("description")).toString().left(1024);
    if (description.isEmpty())
        description = QStringLiteral("The other computer could not sync.");
    return ZRError(domain, body.value(QStringLiteral("code")).toLongLong(), description);
}

} // namespace zr::peers

namespace {

// The endpoints open without a password, since two computers that are still pairing have none to
// present. Revoking is deliberately absent: it acts on the caller named in the credentials, so
// these must have been checked.
const QStringList pairingEndpoints = {
    ZRLibraryPeerHTTPConnectionSyncPermissionRequest,
    ZRLibraryPeerHTTPConnectionSyncPermissionRequestApproved,
    ZRLibraryPeerHTTPConnectionSyncPermissionRequestDenied,
    ZRLibraryPeerHTTPConnectionSyncPermissionRequestCancelled,
    ZRLibraryPeerHTTPConnectionSyncAdvertisement,
};

// Sent as the Allow header both for OPTIONS and for refused methods. It has to match the methods
// respondToWebDAV handles.
const QByteArray webDAVMethods = "OPTIONS, GET, HEAD, PROPFIND";

ZRHTTPServerResponse emptyAnswer(int status)
{
    return ZRHTTPServerResponse::withStatus(status);
}

// Takes only a map or a list. QJsonDocument has no form for a bare string or number, so such a
// value is logged and answered with 500.
ZRHTTPServerResponse jsonAnswer(int status, const QVariant& value)
{
    const QJsonDocument document = QJsonDocument::fromVariant(value);
    if (document.isNull()) {
        ZRLogError(QStringLiteral("Failed to encode json response %1 with error %2")
                       .arg(QString::number(status), QStringLiteral("not an object or array")));
        return emptyAnswer(500);
    }
    return ZRHTTPServerResponse::withStatus(status, document.toJson(QJsonDocument::Compact));
}

// For endpoints whose status says everything but whose caller may still parse the body as JSON.
ZRHTTPServerResponse emptyObjectAnswer(int status)
{
    return ZRHTTPServerResponse::withStatus(status, "{}");
}

// The body as a JSON object; none for a missing body, one that is no JSON or
// no object.
std::optional<QVariantMap> bodyObject(const ZRHTTPServerRequest& request)
{
    // An empty body is told apart from an empty object: "{}" yields an empty map, which passes the
    // callers' plain check for a body.
    if (request.body.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

// Compares two secrets in time that depends on neither: both are hashed first,
// so not even their lengths leak.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    unsigned char hashA[SHA256_DIGEST_LENGTH];
    unsigned char hashB[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.constData()), size_t(a.size()), hashA);
    SHA256(reinterpret_cast<const unsigned char*>(b.constData()), size_t(b.size()), hashB);
    // CRYPTO_memcmp goes through all 32 bytes, where memcmp could stop at the first difference.
    // The digests also give it inputs of equal length whatever the secrets' own lengths are.
    return CRYPTO_memcmp(hashA, hashB, SHA256_DIGEST_LENGTH) == 0;
}

// The user and password of Basic credentials; none without them.
std::optional<std::pair<QString, QByteArray>> basicCredentials(const ZRHTTPServerRequest& request)
{
    const QByteArray header = request.header("Authorization").trimmed();
    if (!header.startsWith("Basic ") && !header.startsWith("basic "))
        return std::nullopt;
    // The offset 6 skips "Basic " with its space. Characters outside the Base64 alphabet fail the
    // decoding instead of being skipped, so a damaged header counts as no credentials.
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Split at the first colon, so a password may contain colons but a user name may not:
    // "anna:a:b" gives user "anna" and password "a:b". A colon at position 0 would mean an empty
    // user and is refused. An empty password gets through here and is turned away in refusal().
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    return std::make_pair(QString::fromUtf8(decoded.decoded.left(colon)), decoded.decoded.mid(colon + 1));
}

// The date format of HTTP headers. The C locale keeps day and month names English on every system,
// and the conversion to UTC is needed because "GMT" is literal text: 14:05 at UTC+2 is written as
// 12:05:00 GMT.
QString httpDate(const QDateTime& date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

QByteArray xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// One entry of a multistatus body. The href is passed in ready-made because info may be the
// resolved target of a link, whose path differs from the one the peer asked for. Only files get a
// length; a folder is recognised by its collection element.
QByteArray propfindResponse(const QString& href, const QFileInfo& info)
{
    QByteArray props;
    if (info.isDir()) {
        props += "<D:resourcetype><D:collection/></D:resourcetype>";
    } else {
        props += "<D:resourcetype/><D:getcontentlength>" + QByteArray::number(info.size())
            + "</D:getcontentlength><D:getcontenttype>application/octet-stream</D:getcontenttype>";
    }
    props += "<D:getlastmodified>" + xmlEscaped(httpDate(info.lastModified())) + "</D:getlastmodified>";
    props += "<D:displayname>" + xmlEscaped(info.fileName()) + "</D:displayname>";
    return "<D:response><D:href>" + xmlEscaped(href) + "</D:href><D:propstat><D:prop>" + props
        + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Encodes each component by itself, so that the separators stay plain while special characters
// inside a name do not: "My Lib" and "a&b" as a folder give "/My%20Lib/a%26b/". For the root the
// list is empty and the href is already "/", hence the test before a slash is added.
QString encodedHref(const QStringList& components, bool folder)
{
    QStringList parts;
    for (const QString& component : components)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(component)));
    QString href = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    if (folder && !href.endsWith(QLatin1Char('/')))
        href.append(QLatin1Char('/'));
    return href;
}

} // namespace

ZRLibraryPeerHTTPConnection::ZRLibraryPeerHTTPConnection(
    std::weak_ptr<ZRLibraryPeerHTTPConnectionDelegate> delegate, QString documentRoot)
    : m_delegate(std::move(delegate))
    , m_documentRoot(std::move(documentRoot))
{ }

// May be called while requests are being answered; a request that has already fetched its copy of
// the root finishes with the old one.
void ZRLibraryPeerHTTPConnection::setDocumentRoot(const QString& root)
{
    const std::lock_guard lock(m_mutex);
    m_documentRoot = root;
}

QString ZRLibraryPeerHTTPConnection::documentRoot() const
{
    const std::lock_guard lock(m_mutex);
    return m_documentRoot;
}

// Turns a raw request target into decoded names that can be joined below a root. "/a//./b%20c?x=1"
// gives "a" and "b c"; "/" gives an empty list, which means the root and is not the same as no
// result.
std::optional<QStringList> ZRLibraryPeerHTTPConnection::pathComponentsOfTarget(const QByteArray& target)
{
    // Only an absolute path: no absolute URL, no authority form.
    if (!target.startsWith('/') || target.startsWith("//"))
        return std::nullopt;
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    // Percent escapes may use either case, so the search runs on a lowered copy while the original
    // is what gets decoded.
    const QByteArray lower = path.toLower();
    // Decoded once: an encoded separator, backslash or NUL would mean another
    // path to whoever decodes again.
    if (lower.contains("%2f") || lower.contains("%5c") || lower.contains("%00") || path.contains('\\'))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    const QString text = QString::fromUtf8(decoded);
    // Bytes that are not valid UTF-8 become replacement characters, so encoding the text again
    // gives different bytes. Refusing those keeps two different targets from ending up as the same
    // name.
    if (text.toUtf8() != decoded || text.contains(QChar(0)) || text.contains(QLatin1Char('\\')))
        return std::nullopt;
    QStringList components;
    for (const QString& component : text.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        // Tested after decoding, so "%2e%2e" is caught as well. The whole target is refused rather
        // than resolved, which leaves no component that could climb out of the root.
        if (component == QLatin1String(".."))
            return std::nullopt;
        components.append(component);
    }
    return components;
}

// None means the path lies outside the API. The bare API root with its version gives an empty
// endpoint instead, which still counts as API for the method check in respond().
std::optional<QString> ZRLibraryPeerHTTPConnection::APIEndpointForPath(const QString& path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() < 2 || components[0] != ZRLibraryPeerHTTPConnectionSyncAPIRoot
        || components[1] != ZRLibraryPeerHTTPConnectionSyncAPIVersion)
        return std::nullopt;
    return components.mid(2).join(QLatin1Char('/'));
}

// Protected unless listed: WebDAV paths and any endpoint not in pairingEndpoints need credentials,
// so a newly added endpoint starts out closed.
bool ZRLibraryPeerHTTPConnection::isPasswordProtected(const QString& path)
{
    const std::optional<QString> endpoint = APIEndpointForPath(path);
    return !endpoint || !pairingEndpoints.contains(*endpoint);
}

// The name as the request claims it, with nothing verified. Rely on it only where refusal() has
// returned none for the same request.
QString ZRLibraryPeerHTTPConnection::remotePeerID(const ZRHTTPServerRequest& request)
{
    const auto credentials = basicCredentials(request);
    return credentials ? credentials->first : QString();
}

// None means the caller is admitted. The password is checked first and the certificate second, so
// only someone who knows the password learns that the certificate is the problem. Without a
// delegate or its permissions nobody is admitted.
std::optional<ZRHTTPServerResponse> ZRLibraryPeerHTTPConnection::refusal(
    const ZRHTTPServerRequest& request, const std::shared_ptr<ZRLibraryPeerHTTPConnectionDelegate>& delegate) const
{
    ZRHTTPServerResponse unauthorized = emptyAnswer(401);
    unauthorized.headers.append(ZRHTTPServerResponse::Header("WWW-Authenticate", "Basic realm=\"tomely3-sync\""));
    const auto credentials = basicCredentials(request);
    const std::shared_ptr<ZRPeerPermissionsManager> permissions = delegate ? delegate->permissionsOnThisMachine() : nullptr;
    if (!credentials || !permissions)
        return unauthorized;
    const std::optional<QString> stored = permissions->passwordForAccount(credentials->first);
    // An unknown user is compared too, so that the time taken tells nothing.
    const bool matches = sameSecret(stored.value_or(QString()).toUtf8(), credentials->second);
    // The empty test matters: for an unknown user, or one with an empty stored password, the
    // comparison runs against an empty string, which an empty password in the request would match.
    if (!stored || stored->isEmpty() || !matches) {
        ZRLogWarning(QStringLiteral("Refused %1 from %2: %3")
                         .arg(credentials->first, request.peerAddress,
                             stored && !stored->isEmpty() ? QStringLiteral("wrong password") : QStringLiteral("not paired")));
        return unauthorized;
    }
    // Both certificates have to be there. A peer with no pinned certificate, or a connection that
    // presented none, is refused just like a mismatch, even with the right password.
    const std::optional<QByteArray> pinned = permissions->pinnedCertificate(credentials->first);
    if (!pinned || request.peerCertificate.isEmpty() || !sameSecret(*pinned, request.peerCertificate)) {
        ZRLogWarning(QStringLiteral("Refused %1 from %2: certificate changed, pair again")
                         .arg(credentials->first, request.peerAddress));
        return ZRHTTPServerResponse::withStatus(403, "certificate changed");
    }
    return std::nullopt;
}

ZRHTTPServerResponse ZRLibraryPeerHTTPConnection::respond(const ZRHTTPServerRequest& request) const
{
    const std::optional<QStringList> components = pathComponentsOfTarget(request.target);
    if (!components)
        return emptyAnswer(400);
    // Rebuilt from the parsed components, so the password check and the choice of endpoint see one
    // spelling: "/a//b" and "/a/./b" both become "/a/b".
    const QString path = QLatin1Char('/') + components->join(QLatin1Char('/'));
    // Held until the answer is finished, so the delegate cannot disappear between the permission
    // check and the call that acts on it.
    const std::shared_ptr<ZRLibraryPeerHTTPConnectionDelegate> delegate = m_delegate.lock();
    const std::optional<QString> endpoint = APIEndpointForPath(path);
    // Other methods end here, before credentials are looked at, so PROPFIND or OPTIONS on an API
    // path gets 405 and never reaches WebDAV.
    if (endpoint && request.method != "GET" && request.method != "POST") {
        ZRHTTPServerResponse refused = emptyAnswer(405);
        refused.headers.append(ZRHTTPServerResponse::Header("Allow", "GET, POST"));
        return refused;
    }
    if (isPasswordProtected(path)) {
        if (std::optional<ZRHTTPServerResponse> refused = refusal(request, delegate))
            return *refused;
    }
    if (endpoint)
        return respondToAPI(*endpoint, request, delegate);
    return respondToWebDAV(*components, request);
}

ZRHTTPServerResponse ZRLibraryPeerHTTPConnection::respondToAPI(const QString& endpoint,
    const ZRHTTPServerRequest& request, const std::shared_ptr<ZRLibraryPeerHTTPConnectionDelegate>& delegate) const
{
    // Proven only on protected endpoints, where respond() has already run refusal(). The pairing
    // branches below take the peer's name from the body instead, and the advertisement checks the
    // credentials itself.
    const QString caller = remotePeerID(request);
    const auto withoutDelegate = [] {
        ZRLogError(QStringLiteral("Library peer http connection without a delegate cannot do anything!"));
        return emptyAnswer(500);
    };
    if (request.method == "POST") {
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncPermissionRequest) {
            if (!delegate)
                return withoutDelegate();
            const std::optional<QVariantMap> body = bodyObject(request);
            if (!body || !body->contains(ZRLibraryPeerFileAccessControllerPeerID)
                || !body->contains(ZRLibraryPeerFileAccessControllerScreenCode))
                return emptyAnswer(400);
            // The delegate's number selects the status: 0 gives 202, 1 gives 503, 2 gives 404.
            // Success is 202, not 200, because the approval or denial travels later in a request
            // of its own.
            switch (delegate->permissionRequestReceived(body->value(ZRLibraryPeerFileAccessControllerPeerID).toString(),
                body->value(ZRLibraryPeerFileAccessControllerScreenCode).toString(), request.peerCertificate)) {
            case 0:
                return emptyObjectAnswer(202);
            case 1:
                return emptyObjectAnswer(503);
            case 2:
                return emptyObjectAnswer(404);
            default:
                ZRLogError(QStringLiteral("Library peer http connection delegate returned unknown initial response"));
                return emptyObjectAnswer(500);
            }
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncPermissionRevoke) {
            if (!delegate)
                return withoutDelegate();
            // The peer to revoke comes from the checked credentials and no body is read, so a peer
            // can only revoke its own permission.
            return emptyAnswer(delegate->revokePermission(caller) ? 200 : 401);
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncPermissionRequestCancelled) {
            if (!delegate)
                return withoutDelegate();
            const std::optional<QVariantMap> body = bodyObject(request);
            if (!body || !body->contains(ZRLibraryPeerFileAccessControllerPeerID))
                return emptyAnswer(400);
            delegate->permissionRequestCancelled(body->value(ZRLibraryPeerFileAccessControllerPeerID).toString());
            return emptyAnswer(200);
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncPermissionRequestApproved) {
            if (!delegate)
                return withoutDelegate();
            const std::optional<QVariantMap> body = bodyObject(request);
            if (!body)
                return emptyAnswer(400);
            // Passwords go both ways in one exchange: the one in the body is handed to the
            // delegate, and the one the delegate puts into issued goes back in the answer. An
            // accepted approval with nothing issued becomes 500, so the peer never receives an
            // empty password as if pairing had worked.
            QString issued;
            switch (delegate->permissionRequestApproved(body->value(ZRLibraryPeerFileAccessControllerPeerID).toString(),
                body->value(ZRPeerSyncResponsePassword).toString(), request.peerCertificate, &issued)) {
            case ZRPairingAnswerOutcome::Accepted:
                if (!issued.isEmpty())
                    return jsonAnswer(200, QVariantMap{{ZRPeerSyncResponsePassword, issued}});
                ZRLogError(QStringLiteral("Error encoding password to JSON: no password was issued"));
                return emptyAnswer(500);
            case ZRPairingAnswerOutcome::NotPending:
                return emptyObjectAnswer(404);
            case ZRPairingAnswerOutcome::Failed:
                return emptyAnswer(500);
            }
            return emptyAnswer(500);
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncPermissionRequestDenied) {
            const std::optional<QVariantMap> body = bodyObject(request);
            if (!body)
                return emptyAnswer(400);
            if (!delegate)
                return withoutDelegate();
            const ZRPairingAnswerOutcome outcome = delegate->permissionRequestDenied(
                body->value(ZRLibraryPeerFileAccessControllerPeerID).toString(), request.peerCertificate);
            return emptyObjectAnswer(outcome == ZRPairingAnswerOutcome::NotPending ? 404 : 200);
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncCanSyncRequest) {
            // The body has to be a JSON object, but its content is not used; "{}" is enough. The
            // peer is identified by its credentials.
            if (!bodyObject(request))
                return emptyAnswer(400);
            if (!delegate)
                return withoutDelegate();
            delegate->peerContacted(caller);
            return jsonAnswer(200, QVariantMap{{ZRPeerSyncResponseAnswer, delegate->canSyncWithPeer(caller)}});
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncPull) {
            const std::optional<QVariantMap> body = bodyObject(request);
            if (!body)
                return emptyAnswer(400);
            if (!delegate)
                return withoutDelegate();
            const bool pull = body->value(QStringLiteral("pull")).toBool();
            const bool pullComplete = body->value(QStringLiteral("pullComplete")).toBool();
            // One endpoint serves both ends of the exchange: "pull" asks this computer to start,
            // "pullComplete" reports the other side's result. At least one must be true, and if
            // both are, only the pull request is acted on.
            if (!pull && !pullComplete)
                return emptyAnswer(400);
            delegate->peerContacted(caller);
            if (pull)
                delegate->pullRequested(caller);
            else
                delegate->pullCompleted(caller, zr::peers::pullErrorFromBody(body->value(ZRLibraryPeerHTTPConnectionPullErrorKey)));
            return emptyObjectAnswer(200);
        }
        if (endpoint == ZRLibraryPeerHTTPConnectionSyncAdvertisement) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            if (request.body.isEmpty() || error.error != QJsonParseError::NoError) {
                // At most 256 bytes of the body are logged, as its sender need not be paired and
                // sets its length.
                ZRLogError(QStringLiteral("failed to handle %1 as JSON, with error %2")
                               .arg(QString::fromUtf8(request.body.left(256)), error.errorString()));
                return emptyAnswer(400);
            }
            if (!delegate)
                return withoutDelegate();
            // Anyone may advertise; whether the sender proved to be a paired
            // peer decides what its advertisement may change.
            const QString authenticated = refusal(request, delegate) ? QString() : caller;
            // The peer data is handed on unchecked: a body that is valid JSON but no object, such
            // as an array, yields an invalid QVariant here. An empty third argument marks a sender
            // whose credentials were missing or refused.
            delegate->peerAdvertised(document.object().toVariantMap().value(ZRLibraryPeerFileAccessControllerPeerData),
                request.peerAddress, authenticated);
            return emptyObjectAnswer(200);
        }
    } else if (request.method == "GET" && endpoint == ZRLibraryPeerHTTPConnectionSyncSeenPatches) {
        if (!delegate)
            return withoutDelegate();
        const QSet<QString> revisions = delegate->localRevisions();
        // The revisions come from a set, so their order in the array means nothing and may differ
        // between calls.
        return jsonAnswer(200, QVariantList(revisions.cbegin(), revisions.cend()));
    }
    // Anything else is a WebDAV request of that path, which peers may only read.
    const std::optional<QStringList> components = pathComponentsOfTarget(request.target);
    // An unknown endpoint ends here too: a POST gets 405 from WebDAV, while a GET is looked up as
    // a file below the document root.
    return respondToWebDAV(components.value_or(QStringList()), request);
}

ZRHTTPServerResponse ZRLibraryPeerHTTPConnection::respondToWebDAV(
    const QStringList& components, const ZRHTTPServerRequest& request) const
{
    const QByteArray method = request.method;
    if (method == "OPTIONS") {
        ZRHTTPServerResponse answer = emptyAnswer(200);
        answer.headers.append(ZRHTTPServerResponse::Header("Allow", webDAVMethods));
        answer.headers.append(ZRHTTPServerResponse::Header("DAV", "1"));
        return answer;
    }
    if (method != "GET" && method != "HEAD" && method != "PROPFIND") {
        ZRHTTPServerResponse refused = emptyAnswer(405);
        refused.headers.append(ZRHTTPServerResponse::Header("Allow", webDAVMethods));
        return refused;
    }
    // Copied once, so the whole request works with one root even if setDocumentRoot runs
    // meanwhile.
    const QString root = documentRoot();
    // The canonical path is empty when the folder does not exist, which gives 404 for every read.
    // It has links resolved, as the comparison below needs both sides in that form.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return emptyAnswer(404);
    // Links are followed as the file system would, but only to places inside
    // the root.
    const auto inside = [&canonicalRoot](const QString& local) -> std::optional<QFileInfo> {
        const QString canonical = QFileInfo(local).canonicalFilePath();
        // The slash added to the prefix matters: with root "/srv/lib", the path "/srv/library/x"
        // would otherwise count as inside.
        if (canonical.isEmpty()
            || (canonical != canonicalRoot && !canonical.startsWith(canonicalRoot + QLatin1Char('/'))))
            return std::nullopt;
        // Returns the resolved path instead of the one asked for, so later steps work with the
        // path that was checked and not with the link.
        return QFileInfo(canonical);
    };
    const QString local = components.isEmpty() ? canonicalRoot : canonicalRoot + QLatin1Char('/') + components.join(QLatin1Char('/'));
    const std::optional<QFileInfo> item = inside(local);
    // A missing item and one that leads outside the root get the same 404.
    if (!item)
        return emptyAnswer(404);

    if (method == "GET" || method == "HEAD") {
        // A folder exists but has no content to send, hence 403; something that is neither file
        // nor folder is treated as not found.
        if (!item->isFile())
            return emptyAnswer(item->isDir() ? 403 : 404);
        ZRHTTPServerResponse answer;
        answer.status = 200;
        // Only the path is set, for HEAD as for GET; the content is not read into memory here.
        answer.filePath = item->filePath();
        answer.headers.append(ZRHTTPServerResponse::Header("Content-Type", "application/octet-stream"));
        answer.headers.append(ZRHTTPServerResponse::Header("Last-Modified", httpDate(item->lastModified()).toLatin1()));
        return answer;
    }

    const QByteArray depth = request.header("Depth").trimmed();
    // A missing Depth header means infinity in WebDAV, so it is refused along with an explicit
    // one. Peers have to walk the tree one level at a time, which bounds the work of a single
    // request.
    if (depth != "0" && depth != "1")
        return ZRHTTPServerResponse::withStatus(403,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>");
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    // The requested item comes first, also at depth 1; the entries of a folder follow it.
    body += propfindResponse(encodedHref(components, item->isDir()), *item);
    if (depth == "1" && item->isDir()) {
        // Hidden and system entries are included, so broken links can show up here as well; the
        // check in the loop drops them.
        const QStringList names = QDir(item->filePath()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        qsizetype listed = 0;
        for (const QString& name : names) {
            // Counts entries written, not names seen, so skipped ones do not use up the limit. The
            // listing ends once it is reached.
            if (listed >= maximumListedEntries)
                break;
            const std::optional<QFileInfo> child = inside(item->filePath() + QLatin1Char('/') + name);
            if (!child || (!child->isFile() && !child->isDir()))
                continue;
            // The href uses the name in the folder, not that of the resolved child, so the peer
            // can ask for it again. A link "cur" in "lib" that leads to a folder "v2" is listed as
            // "/lib/cur/" with "v2" as display name.
            body += propfindResponse(encodedHref(components + QStringList{name}, child->isDir()), *child);
            ++listed;
        }
    }
    body += "</D:multistatus>";
    ZRHTTPServerResponse answer = ZRHTTPServerResponse::withStatus(207, body);
    answer.headers.append(ZRHTTPServerResponse::Header("Content-Type", "application/xml; charset=utf-8"));
    return answer;
}
