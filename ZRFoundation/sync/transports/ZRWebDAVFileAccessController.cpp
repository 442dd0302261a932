/*
 * Runs each file operation as a block on a background queue, where one blocking call to a shared
 * WebDAV client does the work and the completion is then called. The factories check or build the
 * base URL before a controller exists, and the setters pass credentials, certificates and
 * addresses on to that same client. Blocks capture the client and not the controller, so a queued
 * operation still finishes after the controller is gone. Uploads and new folders are followed by a
 * second request that reads back the properties of what was made.
 */
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>

namespace {

// Nothing here orders two operations against each other. A caller that needs one to follow
// another, such as an upload into a new folder, must start it from the first one's completion.
void runWebDAVOperation(ZRDispatchBlock block)
{
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Default).async(std::move(block));
}

// Keeps the property names as the client reports them, unlike metadataForEntry, which translates
// to type and size keys. The path goes in last, so it wins over a property stored under the same
// key.
QVariantMap propertiesMap(const ZRWebDAVEntry& entry)
{
    QVariantMap map = entry.properties;
    map.insert(ZRRemoteFileInfoPathKey, entry.path);
    return map;
}

// What a write answers once it succeeded: the properties of what it made.
void answerWithWebDAVProperties(const ZRWebDAVClient& client, const QString& remotePath, const ZRMetadataCompletion& completion)
{
    ZRError error;
    // The write has already succeeded here. If this lookup fails, the completion gets no metadata
    // and an error although the item exists remotely, so an error does not prove that nothing was
    // written.
    const std::optional<ZRWebDAVEntry> entry = client.properties(remotePath, &error);
    if (completion)
        completion(entry ? std::optional<QVariantMap>(propertiesMap(*entry)) : std::nullopt, error);
}

} // namespace

ZRWebDAVFileAccessController::ZRWebDAVFileAccessController(const QUrl& baseURL)
    : m_client(std::make_shared<ZRWebDAVClient>(baseURL))
{ }

QUrl ZRWebDAVFileAccessController::baseURLForAddress(const QString& address, int port)
{
    // inet_pton does not accept a zone, so the part from "%" on is cut off before the test and
    // added again below.
    const QString host = address.section(QLatin1Char('%'), 0, 0);
    in6_addr ipv6 {};
    if (address.contains(QLatin1Char(':')) && ::inet_pton(AF_INET6, host.toLatin1().constData(), &ipv6) == 1) {
        QString bracketed = host;
        if (address.contains(QLatin1Char('%')))
            bracketed += QStringLiteral("%25") + QString::fromLatin1(QUrl::toPercentEncoding(address.section(QLatin1Char('%'), 1)));
        return QUrl(QStringLiteral("https://[%1]:%2/").arg(bracketed).arg(port));
    }
    return QUrl(QStringLiteral("https://%1:%2/").arg(address).arg(port));
}

std::shared_ptr<ZRWebDAVFileAccessController> ZRWebDAVFileAccessController::createWithHost(const QString& host, int port)
{
    return createWithURL(QUrl(QStringLiteral("https://%1:%2/").arg(host).arg(port)));
}

std::shared_ptr<ZRWebDAVFileAccessController> ZRWebDAVFileAccessController::createWithAddress(
    const QString& address, int port)
{
    return createWithURL(baseURLForAddress(address, port));
}

// Answers null for an invalid URL, one without a host, or a scheme other than http and https. The
// host and address factories end here too, so their callers must also check for null.
std::shared_ptr<ZRWebDAVFileAccessController> ZRWebDAVFileAccessController::createWithURL(const QUrl& baseURL)
{
    const QString scheme = baseURL.scheme().toLower();
    if (!baseURL.isValid() || baseURL.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return nullptr;
    return std::shared_ptr<ZRWebDAVFileAccessController>(new ZRWebDAVFileAccessController(baseURL));
}

void ZRWebDAVFileAccessController::setAuthorizationHeaderWithUsername(const QString& user, const QString& password)
{
    m_client->setBasicCredentials(user, password);
}

void ZRWebDAVFileAccessController::setPinnedCertificate(const QByteArray& certificate)
{
    m_client->setPinnedCertificate(certificate);
}

void ZRWebDAVFileAccessController::setClientIdentity(const QByteArray& certificatePEM, const QByteArray& privateKeyPEM)
{
    m_client->setClientIdentity(certificatePEM, privateKeyPEM);
}

void ZRWebDAVFileAccessController::setConnectAddresses(const QStringList& addresses)
{
    m_client->setConnectAddresses(addresses);
}

QString ZRWebDAVFileAccessController::identifier() const
{
    return m_client->baseURL().toString();
}

void ZRWebDAVFileAccessController::disconnect()
{
    ZRLogWarning(QStringLiteral("Disconnecting peer-to-peer file access controller."));
}

QVariantMap ZRWebDAVFileAccessController::metadataForEntry(const ZRWebDAVEntry& entry)
{
    QVariantMap item;
    item.insert(ZRRemoteFileInfoPathKey, entry.path);
    const QVariant length = entry.properties.value(QStringLiteral("getcontentlength"));
    bool isNumber = false;
    const qint64 size = length.toString().toLongLong(&isNumber);
    // Only an entry that is no collection and has a numeric length counts as a file: "1024" gives
    // a file of 1024 bytes. A missing or unreadable length gives a directory without a size.
    if (!entry.isCollection && length.isValid() && isNumber) {
        item.insert(ZRRemoteFileInfoFileTypeKey, ZRRemoteFileTypeFile);
        item.insert(ZRRemoteFileInfoSizeInBytesKey, size);
    } else {
        item.insert(ZRRemoteFileInfoFileTypeKey, ZRRemoteFileTypeDirectory);
    }
    return item;
}

// Answers the listing of the path, one level deep, under the single directory-content key. An
// empty listing is a success with an empty list; a failed one gives no map and the error.
void ZRWebDAVFileAccessController::loadMetadataForRemoteFilePath(const QString& path, ZRMetadataCompletion completion)
{
    runWebDAVOperation([client = m_client, path, completion = std::move(completion)] {
        ZRError error;
        const std::optional<QList<ZRWebDAVEntry>> entries = client->list(path, 1, &error);
        if (!completion)
            return;
        if (!entries) {
            completion(std::nullopt, error);
            return;
        }
        QVariantList contents;
        for (const ZRWebDAVEntry& entry : *entries)
            if (!entry.path.isEmpty())
                contents.append(metadataForEntry(entry));
        completion(QVariantMap{{ZRRemoteFileInfoDirectoryContentKey, contents}}, ZRError());
    });
}

void ZRWebDAVFileAccessController::sendFileAtPath(const QString& localPath, const QString& remotePath,
    ZRFileAccessOptions, ZRMetadataCompletion completion, ZRProgressCallback)
{
    QFile file(localPath);
    // This check runs on the calling thread, so for an unreadable file the completion is called
    // before this method returns. Callers must not hold a lock that the completion takes.
    if (!file.open(QIODevice::ReadOnly)) {
        if (completion)
            completion(std::nullopt,
                ZRError(ZRHTTPErrorDomain, ZRHTTPErrorCannotOpenFile,
                    QStringLiteral("Could not read %1: %2").arg(localPath, file.errorString())));
        return;
    }
    file.close();
    // Only the path travels into the block, not the open file. The local file must stay in place
    // and unchanged until the completion is called.
    runWebDAVOperation([client = m_client, localPath, remotePath, completion = std::move(completion)] {
        ZRError error;
        if (!client->put(localPath, remotePath, &error)) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        answerWithWebDAVProperties(*client, remotePath, completion);
    });
}

void ZRWebDAVFileAccessController::deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion)
{
    runWebDAVOperation([client = m_client, remotePath, completion = std::move(completion)] {
        ZRError error;
        client->remove(remotePath, &error);
        // The result of the removal reaches the caller through the error alone, which stays as
        // constructed unless the client fills it.
        if (completion)
            completion(error);
    });
}

void ZRWebDAVFileAccessController::createRemoteDirectoryAtPath(
    const QString& remotePath, ZRMetadataCompletion completion)
{
    runWebDAVOperation([client = m_client, remotePath, completion = std::move(completion)] {
        ZRError error;
        if (!client->makeCollection(remotePath, &error)) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        answerWithWebDAVProperties(*client, remotePath, completion);
    });
}

void ZRWebDAVFileAccessController::loadFileAtRemotePath(const QString& remotePath, const QString&,
    const QString& localPath, ZRFileAccessOptions, ZRMetadataCompletion completion, ZRProgressCallback)
{
    runWebDAVOperation([client = m_client, remotePath, localPath, completion = std::move(completion)] {
        ZRError error;
        const bool loaded = client->download(remotePath, localPath, &error);
        // A successful download also passes no metadata, so callers must judge success by the
        // error and not by the missing map.
        if (completion)
            completion(std::nullopt, loaded ? ZRError() : error);
    });
}

void ZRWebDAVFileAccessController::makeRequest(const QByteArray& method, const QString& path,
    const QVariant& parameters, ZRJSONRequestCompletion completion)
{
    makeRequest(method, path, parameters, ZRWebDAVClient::defaultJSONTimeout, std::move(completion));
}

void ZRWebDAVFileAccessController::makeRequest(const QByteArray& method, const QString& path,
    const QVariant& parameters, std::chrono::milliseconds timeout, ZRJSONRequestCompletion completion)
{
    // The completion runs whether or not the request succeeded, with the JSON, status code and
    // error of the same result.
    runWebDAVOperation([client = m_client, method, path, parameters, timeout, completion = std::move(completion)] {
        const ZRWebDAVJSONResult result = client->jsonRequest(method, path, parameters, timeout);
        if (completion)
            completion(result.json, result.statusCode, result.error);
    });
}
