#include "ZRFoundation/services/support/ZRTenderAppController.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/BaseEncoding.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

constexpr int tenderBlockSize = 16;
// Shorter addresses, or ones without "@", cannot be the user's own.
constexpr int tenderMinimumEmailLength = 6;
constexpr int tenderTokenLifetimeSeconds = 5 * 60;

ZRTenderAppController::User tenderUserFromAuthors()
{
    const std::shared_ptr<ZRAuthorsController> authors = ZRAuthorsController::sharedAuthorsController();
    const std::shared_ptr<ZRAuthor> me = authors ? authors->me() : nullptr;
    if (!me)
        return {};
    return {me->fullname(), me->email()};
}

QUrl tenderServiceURL(const QString& hostKey, const QString& path)
{
    const QString host = zr::web::configuredValue(hostKey);
    if (host.isEmpty())
        return {};
    const QUrl address(zr::web::serviceAddress(host, path));
    return zr::support::isSecureAddress(address) ? address : QUrl();
}

} // namespace

namespace zr::support {

bool isSecureAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (address.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress host(address.host());
    return !host.isNull() && host.isLoopback();
}

QByteArray maskedPaddedBytes(const QString& text, const QString& phrase)
{
    QString masked = text;
    const qsizetype count = std::min<qsizetype>({masked.size(), phrase.size(), tenderBlockSize});
    for (qsizetype i = 0; i < count; ++i)
        masked[i] = QChar(char16_t(masked.at(i).unicode() ^ phrase.at(i).unicode()));
    QByteArray bytes = masked.toUtf8();
    const int pad = tenderBlockSize - int(bytes.size() % tenderBlockSize);
    bytes.append(pad, char(pad));
    return bytes;
}

} // namespace zr::support

ZRTenderAppController& ZRTenderAppController::sharedTenderAppController()
{
    static ZRTenderAppController shared;
    return shared;
}

ZRTenderAppController::ZRTenderAppController()
    : m_userSource(tenderUserFromAuthors)
{
}

std::shared_ptr<ZRLibraryStoreCoordinator> ZRTenderAppController::persistentLibraryStoreCoordinator() const
{
    std::lock_guard guard(m_lock);
    return m_coordinator;
}

void ZRTenderAppController::setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRLibraryStoreCoordinator> coordinator)
{
    std::lock_guard guard(m_lock);
    m_coordinator = std::move(coordinator);
}

void ZRTenderAppController::setUserSource(UserSource source)
{
    std::lock_guard guard(m_lock);
    m_userSource = source ? std::move(source) : UserSource(tenderUserFromAuthors);
}

QUrl ZRTenderAppController::tenderAppURL() { return tenderURLForPage(QString()); }
QUrl ZRTenderAppController::tenderFeedbackURL() { return tenderURLForPage(QStringLiteral("discussion/new")); }
QUrl ZRTenderAppController::tenderFaqURL() { return tenderURLForPage(QStringLiteral("kb")); }

QUrl ZRTenderAppController::tenderURLForPage(const QString& page)
{
    QUrl address = tenderServiceURL(ZRSupportDeskHostKey, QStringLiteral("/") + page);
    if (!address.isValid())
        return {};
    UserSource source;
    {
        std::lock_guard guard(m_lock);
        source = m_userSource;
    }
    const User user = source();
    if (user.email.size() >= tenderMinimumEmailLength && user.email.contains(u'@')) {
        if (const std::optional<QString> token = ssoTokenFromDictionary(ssoDictionary(user, QDateTime::currentDateTimeUtc()))) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("sso"), *token);
            address.setQuery(query);
        }
    }
    return address;
}

QVariantMap ZRTenderAppController::ssoDictionary(const User& user, const QDateTime& now) const
{
    QVariantMap dictionary{
        {QStringLiteral("name"), zr::canonicalStringValueLowerCase(user.fullname, false)},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("trusted"), true},
        {QStringLiteral("avatar_url"), zr::web::configuredValue(ZRSupportAvatarURLKey)},
        {QStringLiteral("expires"), zr::iso8601Stamp(now.addSecs(tenderTokenLifetimeSeconds))},
    };
    if (const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = persistentLibraryStoreCoordinator())
        dictionary.insert(QStringLiteral("unique_id"), coordinator->globalID());
    return dictionary;
}

std::optional<QString> ZRTenderAppController::ssoTokenFromDictionary(const QVariantMap& dictionary) const
{
    const QString key = zr::web::configuredSecret(ZRSupportSSOKeyKey);
    const QString phrase = zr::web::configuredSecret(ZRSupportSSOIVKey);
    const QByteArray iv = phrase.toUtf8();
    // The phrase masks UTF-16 units and is the IV as bytes: only a phrase of
    // 16 single-byte characters is both.
    if (key.isEmpty() || iv.size() != tenderBlockSize || phrase.size() != tenderBlockSize) {
        ZRLogWarning(QStringLiteral("Support-desk sign-on is not configured"));
        return std::nullopt;
    }
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact));
    const std::optional<QByteArray> encrypted
        = zr::encryptedDataWithSha1Key(zr::support::maskedPaddedBytes(json, phrase), key, iv);
    if (!encrypted)
        return std::nullopt;
    return zr::base64URLSafeEncoded(*encrypted);
}

bool ZRTenderAppController::sendReportInfo(QVariantMap& info)
{
    const QString token = zr::web::configuredSecret(ZRSupportAPITokenKey);
    const QString path = zr::web::configuredValue(ZRSupportReportPathKey);
    const QUrl address = path.isEmpty() ? QUrl() : tenderServiceURL(ZRSupportAPIHostKey, path);
    if (token.isEmpty() || !address.isValid()) {
        ZRLogError(QStringLiteral("Error posting crash report info:%1").arg(QStringLiteral("the support desk is not configured")));
        return false;
    }
    info.insert(QStringLiteral("auth"), token);

    ZRHTTPRequest request(address, std::chrono::seconds(reportTimeoutSeconds));
    request.maximumDuration = std::chrono::seconds(reportTimeoutSeconds);
    request.method = "POST";
    // The token must not follow a redirect to another host or to http.
    request.followsRedirects = false;
    request.usesCookieJar = false;
    request.setHeader("Accept", "application/vnd.tender-v1+json");
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Compact);

    const ZRHTTPResult result = zr::http::send(request);
    if (!result.error.isNull() || !result.hasResponse || !result.response.isSuccessful()) {
        const QString reason = !result.error.isNull() ? result.error.localizedDescription()
            : result.hasResponse ? QStringLiteral("HTTP status %1").arg(result.response.statusCode())
                                 : QStringLiteral("no answer");
        ZRLogError(QStringLiteral("Error posting crash report info:%1").arg(reason));
        return false;
    }
    return true;
}
