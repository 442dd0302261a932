#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class ZRLibraryStoreCoordinator;

// Configuration (zr::web::configuredValue) of the hosted support desk: the
// desk's host (its pages), the host of its report API, the path of the
// account's discussion category on it, and the avatar image the desk shows.
inline const QString ZRSupportDeskHostKey = QStringLiteral("support_desk_host");
inline const QString ZRSupportAPIHostKey = QStringLiteral("support_api_host");
inline const QString ZRSupportReportPathKey = QStringLiteral("support_report_path");
inline const QString ZRSupportAvatarURLKey = QStringLiteral("support_avatar_url");
// The desk account's secrets (zr::web::configuredSecret: the environment
// variable TOMELY_<KEY> or the secret store, never a file): the sign-on key,
// the 16-character IV phrase and the report API's token. Without the key and
// the phrase no address carries a token; without the token nothing is posted.
inline const QString ZRSupportSSOKeyKey = QStringLiteral("support_sso_key");
inline const QString ZRSupportSSOIVKey = QStringLiteral("support_sso_iv");
inline const QString ZRSupportAPITokenKey = QStringLiteral("support_api_token");

// The addresses of the hosted support desk (start page, new discussion,
// knowledge base), each signed on for the user when the library knows the
// user's own e-mail address, and the report of a crash's details to the
// desk's discussion API.
//
// Every address and request goes over https: the sign-on token and the API
// token ride in them. A configured host that names http is accepted only for
// a loopback host (a local test server). Neither token nor its content is
// ever logged.
class ZRTenderAppController {
public:
    struct User {
        QString fullname;
        QString email;
    };
    using UserSource = std::function<User()>;

    static ZRTenderAppController& sharedTenderAppController();

    ZRTenderAppController();

    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(std::shared_ptr<ZRLibraryStoreCoordinator> coordinator);
    // Where the user's name and address come from; by default the shared
    // authors controller's own author record (`me`).
    void setUserSource(UserSource source);

    // The start page, "discussion/new" and "kb"; invalid when no desk host is
    // configured or it is not https (loopback excepted).
    QUrl tenderAppURL();
    QUrl tenderFeedbackURL();
    QUrl tenderFaqURL();
    QUrl tenderURLForPage(const QString& page);

    // The sign-on content for the user: name (diacritics folded, case kept),
    // email, trusted, avatar_url, expires (five minutes after `now`) and, with
    // a coordinator, unique_id (the library's global identifier).
    QVariantMap ssoDictionary(const User& user, const QDateTime& now) const;
    // The token of the dictionary; nothing when the secrets are missing or
    // the encryption fails.
    std::optional<QString> ssoTokenFromDictionary(const QVariantMap& dictionary) const;

    // Posts the fields, with "auth" added (the caller's dictionary changes),
    // as a new discussion; blocks the calling thread up to 30 seconds. YES
    // only for a 2xx answer.
    bool sendReportInfo(QVariantMap& info);
    // The action form, for a menu item or button: posts a copy of the fields
    // as above; the sender and the answer are not looked at.
    void sendReportInfo(const QVariantMap& info, QObject* sender);
    static constexpr int reportTimeoutSeconds = 30;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ZRLibraryStoreCoordinator> m_coordinator;
    UserSource m_userSource;
};

namespace zr::support {

// Whether an address may carry a secret: https, or http to a loopback host.
bool isSecureAddress(const QUrl& address);

// The token's plain bytes before encryption: the first 16 UTF-16 units of the
// text XORed with those of the phrase, as UTF-8, padded as PKCS #7 asks
// (1 to 16 bytes of the pad length).
QByteArray maskedPaddedBytes(const QString& text, const QString& phrase);
// The same of a text given as UTF-8.
QByteArray maskedPaddedBytes(QByteArray utf8, const QString& phrase);

// The dictionary as compact JSON, as QJsonDocument writes it.
QByteArray compactJSON(const QVariantMap& dictionary);

} // namespace zr::support
