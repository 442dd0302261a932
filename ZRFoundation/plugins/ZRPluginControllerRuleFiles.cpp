// The download and cache of per-host rule files: fetched from the
// configuration service as "<name>.json", kept in the support folder as
// "<name>.plist" (read back by ZRPlugin::pathOfLocalPluginConfigFile).

#include "ZRFoundation/plugins/ZRPluginController.h"

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/plist/ZRPropertyList.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"

#include <QHostAddress>

#include <QDir>
#include <QSaveFile>

namespace {

ZRError downloadError(const QString& domain, const QString& fileName, const ZRError& connectionError)
{
    ZRError error = ZRError::errorWithSender(
        domain, -500, QStringLiteral("Couldn't download file %1.json from server.").arg(fileName));
    if (connectionError)
        error.setUnderlyingError(connectionError);
    return error;
}

// Rule files name hosts and list texts for each: a dictionary of arrays of
// strings. Anything else is not a rule file, whatever it parses as.
bool ruleFileHasRuleShape(const QVariant& parsed)
{
    if (parsed.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap rules = parsed.toMap();
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::QVariantList)
            return false;
        for (const QVariant& item : it.value().toList()) {
            if (item.metaType().id() != QMetaType::QString)
                return false;
        }
    }
    return true;
}

// Rule files decide which plug-ins run, so they come over https only. Plain
// http is taken only from a loopback server that is itself the configured
// configuration host (a local test server).
bool ruleFileAddressIsAcceptable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QHostAddress address(url.host());
    if (address.isNull() || !address.isLoopback())
        return false;
    const QString configured = zr::web::configuredValue(zr::web::configurationHostKey);
    if (!configured.contains(QLatin1String("://")))
        return false;
    const QUrl origin(configured);
    return origin.scheme().toLower() == scheme && origin.host() == url.host() && origin.port(80) == url.port(80);
}

// The rules of a 200 answer, or the reason there are none.
QVariantMap readRules(const QString& domain, const QString& fileName, const QByteArray& body, ZRError* error)
{
    ZRError parseError;
    const QVariant parsed = ZRPropertyList::readJSON(body, &parseError);
    if (ruleFileHasRuleShape(parsed))
        return parsed.toMap();
    *error = parseError ? parseError
                        : ZRError::errorWithSender(
                              domain, 1001, QStringLiteral("Couldn't read file %1.json.").arg(fileName));
    return {};
}

} // namespace

void ZRPluginController::setRemotePluginConfigTimeout(std::chrono::milliseconds timeout)
{
    const std::lock_guard lock(m_mutex);
    m_remoteTimeout = timeout;
}

void ZRPluginController::fetchRemotePluginConfigFile(
    const QString& fileName, const QUrl& url, RuleFileCompletion completion) const
{
    if (!ruleFileAddressIsAcceptable(url)) {
        const ZRError refused = downloadError(
            className(), fileName, ZRError(ZRHTTPErrorDomain, ZRHTTPErrorUnsupportedURL, url.toDisplayString()));
        ZRLogWarning(QStringLiteral("WARNING: Refused to download plugin config file over an insecure address.\nError: %1")
                         .arg(refused.debugDescription()));
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).async([refused, completion = std::move(completion)] {
            completion({}, refused);
        });
        return;
    }
    ZRHTTPRequest request(url);
    {
        const std::lock_guard lock(m_mutex);
        request.timeout = m_remoteTimeout;
    }
    // A stalled body must not hold the queue longer than a stalled connection.
    request.maximumDuration = request.timeout;
    request.maximumBodySize = remotePluginConfigMaximumSize;
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background)
        .async([domain = className(), fileName, request, completion = std::move(completion)] {
            const ZRHTTPResult answer = zr::http::send(request);
            if (!answer.hasResponse || answer.error || answer.response.statusCode() != 200) {
                const ZRError error = downloadError(domain, fileName, answer.error);
                ZRLogWarning(QStringLiteral("WARNING: Error downloading plugin config file.\nError: %1")
                                 .arg(error.debugDescription()));
                completion({}, error);
                return;
            }
            ZRError error;
            const QVariantMap rules = readRules(domain, fileName, answer.data, &error);
            if (error) {
                ZRLogWarning(QStringLiteral("WARNING: Error reading plugin config file.\nError: %1")
                                 .arg(error.debugDescription()));
                completion({}, error);
                return;
            }
            completion(rules, ZRError());
        });
}

bool ZRPluginController::persistRemotePluginConfigDict(
    const QVariantMap& rules, const QString& fileName, ZRError* error) const
{
    if (rules.isEmpty() || fileName.isEmpty())
        return false;
    const QString folder = ZRLibraryLocations::supportDirectory();
    const QString path = QDir(folder).filePath(fileName + QStringLiteral(".plist"));
    bool written = false;
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Background).sync([&] {
        const QByteArray data = ZRPropertyList::write(rules);
        // Nothing else makes the support folder; the cache is its first user.
        if (data.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder))
            return;
        QSaveFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    });
    if (written)
        return true;
    ZRError failure = ZRError::errorWithSender(
        className(), 1101, QStringLiteral("Couldn't save file %1.plist to disk.").arg(fileName));
    failure.setUserInfoValue(ZRFilePathErrorKey, path);
    ZRLogWarning(QStringLiteral("WARNING: Error saving plugin config file.\nError: %1").arg(failure.debugDescription()));
    zrSetError(error, failure);
    return false;
}
