/*
 * Builds WebDAV requests below one base address, sends them and turns the answers into entries,
 * JSON or plain success. Every operation gets its request from request(), which copies in the
 * credentials, certificates and addresses the setters left under m_mutex, so a change counts for
 * requests built after it. checkStatus() then reduces a result to true or to one error. Listings
 * pass through propfind() and parseMultistatus(), whose entries carry paths relative to the base,
 * the form the other operations take.
 */
#include "platform/http/ZRWebDAVClient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QXmlStreamReader>

namespace {

constexpr auto davNamespace = QLatin1StringView("DAV:");

// Two kinds of code share the domain: the ZRHTTPError values and plain HTTP status codes such as
// 404. A caller can thus tell a missing path from an answer that makes no sense.
ZRError webDAVError(qint64 code, const QString& description)
{
    return ZRError(ZRHTTPErrorDomain, code, description);
}

// A path as the listing compares it: no leading or trailing "/", no empty or
// "." components; none when it holds ".." or a NUL, which no listing of ours
// may name.
std::optional<QString> comparablePath(const QString& path)
{
    // "/dav//a/./b/" becomes "dav/a/b". "/" becomes the empty text, which is a valid path and not
    // the same as none.
    QStringList kept;
    for (const QString& component : path.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..") || component.contains(QChar(0)))
            return std::nullopt;
        kept.append(component);
    }
    return kept.join(QLatin1Char('/'));
}

// Encodes each component by itself, so the "/" between them stay while "#", "?" or "%" in a name
// cannot change the address: "a b/c#d" gives "a%20b/c%23d". Empty components, a leading "/" among
// them, vanish.
QByteArray encodedPathComponents(const QString& path)
{
    QByteArrayList parts;
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(QUrl::toPercentEncoding(component));
    return parts.join('/');
}

} // namespace

ZRWebDAVClient::ZRWebDAVClient(QUrl baseURL)
    : m_baseURL(std::move(baseURL))
{ }

void ZRWebDAVClient::setBasicCredentials(const QString& user, const QString& password)
{
    const std::lock_guard lock(m_mutex);
    m_authorization = zr::http::basicAuthorization(user, password);
}

void ZRWebDAVClient::setPinnedCertificate(const QByteArray& certificate)
{
    const std::lock_guard lock(m_mutex);
    m_pinnedCertificate = certificate;
}

void ZRWebDAVClient::setClientIdentity(const QByteArray& certificatePEM, const QByteArray& privateKeyPEM)
{
    // Both are set under one lock, so that request() never pairs a new certificate with an old
    // key.
    const std::lock_guard lock(m_mutex);
    m_clientCertificate = certificatePEM;
    m_clientKey = privateKeyPEM;
}

void ZRWebDAVClient::setConnectAddresses(const QStringList& addresses)
{
    const std::lock_guard lock(m_mutex);
    m_connectAddresses = addresses;
}

QStringList ZRWebDAVClient::connectAddresses() const
{
    const std::lock_guard lock(m_mutex);
    return m_connectAddresses;
}

QUrl ZRWebDAVClient::urlForPath(const QString& path) const
{
    // Taken in its encoded form and joined to encoded parts; decoding it here would lose escapes
    // the base address was given with.
    QByteArray base = m_baseURL.path(QUrl::FullyEncoded).toUtf8();
    if (!base.endsWith('/'))
        base.append('/');
    QByteArray encoded = base + encodedPathComponents(path);
    // The encoding dropped a closing "/", which marks a collection, so it is put back: "docs/"
    // under "/dav" gives "/dav/docs/". For an empty path or "/" the base already ends in one, and
    // none is doubled.
    if (path.endsWith(QLatin1Char('/')) && !encoded.endsWith('/'))
        encoded.append('/');
    QUrl url = m_baseURL;
    // Strict mode takes the text as already encoded, so the "%" signs made above are not encoded
    // again.
    url.setPath(QString::fromLatin1(encoded), QUrl::StrictMode);
    // A query or fragment of the base address does not belong to the paths below it.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

ZRHTTPRequest ZRWebDAVClient::request(const QByteArray& method, const QString& path) const
{
    ZRHTTPRequest request(urlForPath(path));
    request.method = method;
    // A WebDAV server answers in place; it has no business sending the
    // credentials elsewhere.
    request.followsRedirects = false;
    // Held while all the settings are copied, so the request sees them as of one moment. It ends
    // with this method, and the transfer itself runs without the lock.
    const std::lock_guard lock(m_mutex);
    if (!m_authorization.isEmpty())
        request.setHeader("Authorization", m_authorization);
    request.pinnedCertificate = m_pinnedCertificate;
    request.clientCertificatePEM = m_clientCertificate;
    request.clientPrivateKeyPEM = m_clientKey;
    request.connectAddresses = m_connectAddresses;
    return request;
}

// Tells success from failure for every operation and fills `error` in the second case. A status
// outside 200 to 299 becomes the error's code, and that includes 3xx, since request() turns
// redirects off.
bool ZRWebDAVClient::checkStatus(const ZRHTTPResult& result, ZRError* error)
{
    // A failed transfer comes first: a result may carry both an error and a head, and a good
    // status must not hide the error.
    if (result.error) {
        zrSetError(error, result.error);
        return false;
    }
    if (!result.hasResponse) {
        zrSetError(error, webDAVError(ZRHTTPErrorBadServerResponse, QStringLiteral("The server gave no answer.")));
        return false;
    }
    const int status = result.response.statusCode();
    if (status < 200 || status > 299) {
        zrSetError(error, webDAVError(status, QStringLiteral("The server answered with the status %1.").arg(status)));
        return false;
    }
    return true;
}

std::optional<QByteArray> ZRWebDAVClient::propfind(const QString& path, int depth, ZRError* error) const
{
    ZRHTTPRequest propfind = request("PROPFIND", path);
    // Any depth but 0 is sent as 1, so a whole tree is never asked for in one request.
    propfind.setHeader("Depth", depth == 0 ? "0" : "1");
    // No body asks for all properties. A body would go unread by a server that
    // refuses the credentials, and its close could lose the answer.
    propfind.maximumBodySize = maximumListingBytes;
    const ZRHTTPResult result = zr::http::send(propfind);
    if (!checkStatus(result, error))
        return std::nullopt;
    // A 200 passes checkStatus(), but its body is no listing, for instance a web page from a
    // server that ignores the method.
    if (result.response.statusCode() != 207) {
        zrSetError(error,
            webDAVError(ZRHTTPErrorBadServerResponse,
                QStringLiteral("A listing was answered with %1, not a multistatus.").arg(result.response.statusCode())));
        return std::nullopt;
    }
    return result.data;
}

std::optional<QList<ZRWebDAVEntry>> ZRWebDAVClient::list(const QString& path, int depth, ZRError* error) const
{
    const std::optional<QByteArray> answer = propfind(path, depth, error);
    if (!answer)
        return std::nullopt;
    // Decoded, because parseMultistatus() compares it with decoded hrefs.
    const QString basePath = m_baseURL.path(QUrl::FullyDecoded);
    QString listed = basePath;
    if (!listed.endsWith(QLatin1Char('/')))
        listed.append(QLatin1Char('/'));
    // For "docs" below "/dav" this gives "/dav/docs", the entry that parseMultistatus() leaves out
    // as the folder itself.
    listed.append(path);
    return parseMultistatus(*answer, basePath, listed, error);
}

std::optional<ZRWebDAVEntry> ZRWebDAVClient::properties(const QString& path, ZRError* error) const
{
    const std::optional<QByteArray> answer = propfind(path, 0, error);
    if (!answer)
        return std::nullopt;
    // The listed path is left empty so that the entry of the path itself stays.
    std::optional<QList<ZRWebDAVEntry>> entries
        = parseMultistatus(*answer, m_baseURL.path(QUrl::FullyDecoded), QStringLiteral("/\n"), error);
    if (!entries)
        return std::nullopt;
    // Reached when the answer holds no response, or only ones the parser leaves out, such as a
    // path outside the base. It is reported as 404, so callers handle it like a path the server
    // does not know.
    if (entries->isEmpty()) {
        zrSetError(error, webDAVError(404, QStringLiteral("The server listed no properties of %1.").arg(path)));
        return std::nullopt;
    }
    return entries->first();
}

bool ZRWebDAVClient::put(const QString& localPath, const QString& path, ZRError* error) const
{
    ZRHTTPRequest upload = request("PUT", path);
    // Streamed from the file, so its size is not bound by memory.
    upload.bodyFilePath = localPath;
    upload.setHeader("Content-Type", "application/octet-stream");
    return checkStatus(zr::http::send(upload), error);
}

bool ZRWebDAVClient::remove(const QString& path, ZRError* error) const
{
    return checkStatus(zr::http::send(request("DELETE", path)), error);
}

bool ZRWebDAVClient::makeCollection(const QString& path, ZRError* error) const
{
    // An existing collection is a failure here too: servers answer MKCOL on one with 405, which
    // arrives as the error's code.
    return checkStatus(zr::http::send(request("MKCOL", path)), error);
}

bool ZRWebDAVClient::download(const QString& path, const QString& localPath, ZRError* error) const
{
    ZRHTTPFileDestination destination;
    // The path is fixed by the caller; a file name the server suggests is not looked at.
    destination.destination = [localPath](const ZRHTTPResponse&) { return localPath; };
    destination.overwrite = true;
    destination.deleteOnFailure = true;
    // The status is known only once the head is there: a refusal must not
    // replace the file with the server's error page.
    class StatusGate : public ZRHTTPTransferObserver {
    public:
        bool didReceiveResponse(const ZRHTTPResponse& response) override
        {
            status = response.statusCode();
            // False stops the transfer before the body, and the result then has stoppedByObserver
            // set.
            return response.isSuccessful();
        }
        int status = 0;
    } gate;
    // `gate` keeps the status for the error below, since a stopped transfer is told apart by its
    // flag and not by an error.
    const ZRHTTPResult result = zr::http::downloadToFile(request("GET", path), destination, &gate);
    if (result.error) {
        zrSetError(error, result.error);
        return false;
    }
    if (result.stoppedByObserver || !result.hasResponse) {
        // The status is still 0 when no head came at all; the code then says that the answer was
        // bad.
        const int status = gate.status ? gate.status : int(ZRHTTPErrorBadServerResponse);
        zrSetError(error, webDAVError(status, QStringLiteral("The server answered with the status %1.").arg(status)));
        return false;
    }
    return checkStatus(result, error);
}

ZRWebDAVJSONResult ZRWebDAVClient::jsonRequest(const QByteArray& method, const QString& path,
    const QVariant& parameters, std::chrono::milliseconds timeout) const
{
    ZRHTTPRequest call = request(method, path);
    call.timeout = timeout;
    // The same limit for the whole call as for silence, so a server that sends a byte now and then
    // cannot hold the caller longer.
    call.maximumDuration = timeout;
    call.maximumBodySize = maximumListingBytes;
    call.setHeader("Accept", "application/json");
    // Without parameters neither a body nor a "Content-Type" is sent.
    if (parameters.isValid() && !parameters.isNull()) {
        call.body = QJsonDocument::fromVariant(parameters).toJson(QJsonDocument::Compact);
        call.setHeader("Content-Type", "application/json");
    }
    const ZRHTTPResult result = zr::http::send(call);
    ZRWebDAVJSONResult answer;
    // 0 stands for no answer at all.
    answer.statusCode = result.hasResponse ? result.response.statusCode() : 0;
    // The result is not needed: a failure is left in answer.error, and the body is still read
    // below, because servers often explain a refusal in JSON.
    checkStatus(result, &answer.error);
    // An empty body is no error; json then stays unset, as after a 204.
    if (result.hasResponse && !result.data.isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(result.data, &parseError);
        // A body that is not JSON is reported only when nothing failed before, so that a 502 with
        // an HTML page keeps its status as the error.
        if (parseError.error == QJsonParseError::NoError)
            answer.json = document.toVariant();
        else if (answer.error.isNull())
            answer.error = webDAVError(ZRHTTPErrorBadServerResponse,
                QStringLiteral("The answer is not JSON: %1").arg(parseError.errorString()));
    }
    return answer;
}

// Reads the listing in one pass over the XML, with `depth` as the level of the open element:
// multistatus 1, response 2, href and propstat 3, status and prop 4, a property 5. Values are
// gathered per propstat and per response and judged only at their end tags, so the order of the
// children does not matter. Whatever fails gives none and never a part of a listing, which a
// caller could mistake for deleted files.
std::optional<QList<ZRWebDAVEntry>> ZRWebDAVClient::parseMultistatus(
    const QByteArray& xml, const QString& basePath, const QString& listedPath, ZRError* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QList<ZRWebDAVEntry>> {
        zrSetError(error, webDAVError(ZRHTTPErrorBadServerResponse, QStringLiteral("Bad listing: %1").arg(why)));
        return std::nullopt;
    };
    const std::optional<QString> base = comparablePath(basePath);
    if (!base)
        return fail(QStringLiteral("the base path is not plain"));
    // A listed path that cannot be a path (the properties call) leaves none out.
    const std::optional<QString> listed
        = listedPath.contains(QLatin1Char('\n')) ? std::optional<QString>() : comparablePath(listedPath);

    QList<ZRWebDAVEntry> entries;
    QXmlStreamReader reader(xml);
    // Elements are matched by namespace and local name, so "D:response" and "d:response" are the
    // same.
    reader.setNamespaceProcessing(true);
    int depth = 0;
    bool sawMultistatus = false;
    // The response being read, and the properties of its propstat.
    std::optional<ZRWebDAVEntry> current;
    QString currentHref;
    std::optional<QVariantMap> propstatProperties;
    bool propstatCollection = false;
    // Stays true for a propstat without a status, whose properties then count.
    bool propstatOK = true;
    bool inProp = false;
    bool sawEntryCollection = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > maximumXMLDepth)
                return fail(QStringLiteral("nested too deep"));
            const bool dav = reader.namespaceUri() == davNamespace;
            const QStringView name = reader.name();
            if (depth == 1) {
                if (!dav || name != QLatin1String("multistatus"))
                    return fail(QStringLiteral("no multistatus"));
                sawMultistatus = true;
            } else if (dav && name == QLatin1String("response") && depth == 2) {
                // Counts the entries kept so far. Once the limit is reached, any further response
                // fails the listing, even one that would have been left out.
                if (entries.size() >= maximumListingEntries)
                    return fail(QStringLiteral("more than %1 entries").arg(maximumListingEntries));
                current = ZRWebDAVEntry();
                currentHref.clear();
                sawEntryCollection = false;
            } else if (current && dav && name == QLatin1String("href") && depth == 3) {
                currentHref = reader.readElementText(QXmlStreamReader::SkipChildElements);
                // readElementText() has consumed the end tag, so the branch below for end tags
                // does not see it. Each such read has to lower the depth itself, or every later
                // level would be off by one.
                --depth;
            } else if (current && dav && name == QLatin1String("propstat") && depth == 3) {
                propstatProperties = QVariantMap();
                propstatCollection = false;
                propstatOK = true;
            } else if (propstatProperties && dav && name == QLatin1String("status") && depth == 4) {
                const QString status = reader.readElementText(QXmlStreamReader::SkipChildElements);
                // The second word of "HTTP/1.1 200 OK" is "200". With "HTTP/1.1 404 Not Found" the
                // server names properties it does not have, and these must not reach the entry.
                propstatOK = status.section(QLatin1Char(' '), 1, 1).startsWith(QLatin1Char('2'));
                --depth;
            } else if (propstatProperties && dav && name == QLatin1String("prop") && depth == 4) {
                inProp = true;
            } else if (inProp && depth == 5) {
                // Kept under the local name alone, without the namespace.
                const QString property = name.toString();
                // Read by hand, since the type is told by an empty child element and not by text.
                if (dav && property == QLatin1String("resourcetype")) {
                    bool collection = false;
                    int inner = depth;
                    while (!reader.atEnd()) {
                        const auto next = reader.readNext();
                        if (next == QXmlStreamReader::StartElement) {
                            if (++inner > maximumXMLDepth)
                                return fail(QStringLiteral("nested too deep"));
                            if (reader.namespaceUri() == davNamespace && reader.name() == QLatin1String("collection"))
                                collection = true;
                        } else if (next == QXmlStreamReader::EndElement) {
                            // Tests before it lowers: for a resourcetype with one collection in
                            // it, `inner` goes 5, 6, 5, and the end tag that finds it at 5 is that
                            // of resourcetype itself.
                            if (inner-- == depth)
                                break;
                        }
                    }
                    propstatCollection = collection;
                    propstatProperties->insert(property, collection ? QStringLiteral("collection") : QString());
                } else {
                    propstatProperties->insert(
                        property, reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
                }
                // Serves both branches, as each has consumed the property's end tag.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = reader.name();
            const bool dav = reader.namespaceUri() == davNamespace;
            if (dav && name == QLatin1String("prop") && depth == 4) {
                inProp = false;
            } else if (dav && name == QLatin1String("propstat") && depth == 3 && propstatProperties && current) {
                // One response can hold several propstats, often one with 200 and one with 404.
                // Only the successful ones are merged, and a later value replaces an earlier one
                // of the same name.
                if (propstatOK) {
                    for (auto it = propstatProperties->cbegin(); it != propstatProperties->cend(); ++it)
                        current->properties.insert(it.key(), it.value());
                    sawEntryCollection = sawEntryCollection || propstatCollection;
                }
                propstatProperties.reset();
            } else if (dav && name == QLatin1String("response") && depth == 2 && current) {
                // An href may be a full address or only a path; just its path is used.
                const QUrl href(currentHref.trimmed());
                const std::optional<QString> path
                    = href.isValid() ? comparablePath(href.path(QUrl::FullyDecoded)) : std::nullopt;
                bool keep = path.has_value();
                QString relative;
                if (keep) {
                    // With the base "dav", "dav/docs/a.txt" gives "docs/a.txt" and "dav" itself
                    // the empty path. "davx/a" is left out, because the "/" after the base is part
                    // of the test. An empty base, the server's root, takes every path as it is.
                    if (base->isEmpty())
                        relative = *path;
                    else if (*path == *base)
                        relative.clear();
                    else if (path->startsWith(*base + QLatin1Char('/')))
                        relative = path->mid(base->size() + 1);
                    else
                        keep = false;
                }
                // The listed folder itself is no entry of its listing.
                if (keep && listed && *path == *listed)
                    keep = false;
                // Looks at the last component only: "docs/._a" is left out, "._x/a" is not.
                if (keep && relative.section(QLatin1Char('/'), -1).startsWith(QLatin1String("._")))
                    keep = false;
                if (keep) {
                    current->path = relative;
                    current->isCollection = sawEntryCollection;
                    entries.append(*current);
                }
                current.reset();
            }
            // Lowered after the tests above, which need the level of the element that is closing.
            --depth;
        }
    }
    // The loop also ends at broken or cut-off XML, so the entries read up to then must not pass
    // for a full listing.
    if (reader.hasError())
        return fail(reader.errorString());
    if (!sawMultistatus)
        return fail(QStringLiteral("no multistatus"));
    return entries;
}
