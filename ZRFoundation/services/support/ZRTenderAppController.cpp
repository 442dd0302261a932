/*
 * Builds support-desk page addresses that carry an encrypted sign-on token, and posts report
 * fields to the desk's API. For an address, control runs from the user source through the sign-on
 * dictionary, its compact JSON, masking and padding, and encryption to the "sso" query item. A
 * missing secret or failed encryption drops the token but keeps the address, while a missing or
 * insecure host gives an invalid address. Reports share the host check but carry a separate API
 * token in the posted body. The lock guards the coordinator and the user source, which are copied
 * out before use.
 */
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

#include <algorithm>
#include <array>

namespace {

// This one size sets how many units are masked, the multiple the text is padded to and the length
// the IV phrase must have, so these cannot be changed separately.
constexpr int tenderBlockSize = 16;
// Shorter addresses, or ones without "@", cannot be the user's own.
constexpr int tenderMinimumEmailLength = 6;
constexpr int tenderTokenLifetimeSeconds = 5 * 60;

ZRTenderAppController::User tenderUserFromAuthors()
{
    // Without a controller or an own author record the user is empty; its empty e-mail then fails
    // the length test in tenderURLForPage, and the address goes out without a token.
    const std::shared_ptr<ZRAuthorsController> authors = ZRAuthorsController::sharedAuthorsController();
    const std::shared_ptr<ZRAuthor> me = authors ? authors->me() : nullptr;
    if (!me)
        return {};
    return {me->fullname(), me->email()};
}

// Folds every failure (no host, malformed address, plain http to a remote host) into an invalid
// QUrl, so callers need to test just isValid().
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
    // "localhost" is a name, not an IP literal, so the QHostAddress test below would not recognise
    // it. The whole host is compared: "localhost.example.com" does not match.
    if (address.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress host(address.host());
    return !host.isNull() && host.isLoopback();
}

namespace {

// The ASCII characters a JSON text holds as they are.
constexpr std::array<bool, 0x80> plainJSONCharacters = [] {
    // Value initialisation leaves the control characters below 0x20 false; the loop then admits
    // 0x20 to 0x7F, DEL included, except the quote and the backslash.
    std::array<bool, 0x80> plain{};
    for (char16_t c = 0x20; c < 0x80; ++c)
        plain[c] = c != u'"' && c != u'\\';
    return plain;
}();

// One text as Qt's JSON writer escapes it, written at `cursor`: the quote,
// the backslash and the control characters escaped, the rest as UTF-8. At
// most 6 bytes a unit and the two quotes. Null for a lone surrogate, which
// that writer escapes in a way of its own.
char* writeJSONString(char* cursor, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    *cursor++ = '"';
    const char16_t* unit = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = unit + text.size();
    for (; unit != end; ++unit) {
        const char16_t c = *unit;
        if (c < 0x80 && plainJSONCharacters[c]) {
            *cursor++ = char(c);
        } else if (c < 0x80) {
            *cursor++ = '\\';
            // Just the quote, the backslash and control characters get here. Those without a short
            // form become six bytes: 0x1F is written as a backslash and u001f, the longest output
            // for one unit and the reason callers reserve 6 bytes each.
            switch (c) {
            case u'"': *cursor++ = '"'; break;
            case u'\\': *cursor++ = '\\'; break;
            case u'\b': *cursor++ = 'b'; break;
            case u'\f': *cursor++ = 'f'; break;
            case u'\n': *cursor++ = 'n'; break;
            case u'\r': *cursor++ = 'r'; break;
            case u'\t': *cursor++ = 't'; break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = hex[c >> 4];
                *cursor++ = hex[c & 15];
            }
        } else if (c < 0x800) {
            *cursor++ = char(0xC0 | (c >> 6));
            *cursor++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c)) {
            // The end test must come first, or a high surrogate in last place would read past the
            // text.
            if (unit + 1 == end || !QChar::isLowSurrogate(unit[1]))
                return nullptr;
            // A pair gives four bytes for two units, within the reserve: U+1F600 becomes F0 9F 98
            // 80. The extra increment steps over the low half, which would otherwise be taken for
            // a lone surrogate.
            const char32_t point = QChar::surrogateToUcs4(c, unit[1]);
            ++unit;
            *cursor++ = char(0xF0 | (point >> 18));
            *cursor++ = char(0x80 | ((point >> 12) & 0x3F));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3F));
            *cursor++ = char(0x80 | (point & 0x3F));
        } else if (QChar::isLowSurrogate(c)) {
            return nullptr;
        } else {
            *cursor++ = char(0xE0 | (c >> 12));
            *cursor++ = char(0x80 | ((c >> 6) & 0x3F));
            *cursor++ = char(0x80 | (c & 0x3F));
        }
    }
    *cursor++ = '"';
    return cursor;
}

bool isASCII(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

QByteArray writtenByQt(const QVariantMap& dictionary)
{
    return QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact);
}

} // namespace

// Works in two passes: the first checks that the fast path applies and adds up the worst-case
// size, the second writes through a raw pointer without bounds checks. Any change to what is
// written must therefore be matched in the size sum.
QByteArray compactJSON(const QVariantMap& dictionary)
{
    // A sign-on dictionary holds texts and a boolean under ASCII keys, which
    // are written here straight away; anything else goes through Qt's writer,
    // whose output this one matches byte for byte. (Converting to a JSON
    // object and writing it costs several times the token's encryption.)
    qsizetype room = 2 + tenderBlockSize;
    // The map iterates in key order, which is also the order in which a QJsonObject writes its
    // members.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const int type = it.value().metaType().id();
        if ((type != QMetaType::QString && type != QMetaType::Bool) || !isASCII(it.key()))
            return writtenByQt(dictionary);
        // Six bytes for each key unit, four for the key's quotes, the colon and the comma, and
        // five for "false", the longer boolean. A text value adds six per unit and its two quotes.
        room += 6 * it.key().size() + 4 + 5;
        if (type == QMetaType::QString)
            room += 6 * static_cast<const QString*>(it.value().constData())->size() + 2;
    }
    // Room for the worst case (and the token's padding after it), cut to
    // what was written.
    QByteArray out(room, Qt::Uninitialized);
    char* const start = out.data();
    char* cursor = start;
    *cursor++ = '{';
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it != dictionary.cbegin())
            *cursor++ = ',';
        // The result needs no null test here: the first pass admitted ASCII keys only, so no
        // surrogate can occur.
        cursor = writeJSONString(cursor, it.key());
        *cursor++ = ':';
        if (it.value().metaType().id() == QMetaType::Bool) {
            const bool truth = *static_cast<const bool*>(it.value().constData());
            cursor = std::copy_n(truth ? "true" : "false", truth ? 4 : 5, cursor);
        } else {
            cursor = writeJSONString(cursor, *static_cast<const QString*>(it.value().constData()));
            // A lone surrogate in a value abandons the partly filled buffer and has Qt write the
            // whole dictionary again.
            if (!cursor)
                return writtenByQt(dictionary);
        }
    }
    *cursor++ = '}';
    out.truncate(cursor - start);
    return out;
}

QByteArray maskedPaddedBytes(QByteArray utf8, const QString& phrase)
{
    // While the masked units are ASCII in both texts (a JSON text begins with
    // a key's quote and an ASCII key), each is one byte of the UTF-8 and the
    // XOR of two ASCII units is one too: the bytes are masked in place.
    const qsizetype count = std::min<qsizetype>({utf8.size(), phrase.size(), tenderBlockSize});
    // This loop only tests and changes nothing, so the fallback still receives the original text.
    // Merging it with the masking loop below would hand over half-masked bytes.
    for (qsizetype i = 0; i < count; ++i) {
        if (uchar(utf8.at(i)) >= 0x80 || phrase.at(i).unicode() >= 0x80)
            return maskedPaddedBytes(QString::fromUtf8(utf8), phrase);
    }
    // data() detaches a shared array, so other holders keep their bytes. The pointer must not be
    // used after the append, which may reallocate.
    char* bytes = utf8.data();
    for (qsizetype i = 0; i < count; ++i)
        bytes[i] = char(uchar(bytes[i]) ^ uchar(phrase.at(i).unicode()));
    // The pad is never zero: 30 bytes get two bytes of value 2, and 32 bytes get a full sixteen of
    // value 16.
    const int pad = tenderBlockSize - int(utf8.size() % tenderBlockSize);
    utf8.append(pad, char(pad));
    return utf8;
}

QByteArray maskedPaddedBytes(const QString& text, const QString& phrase)
{
    QString masked = text;
    const qsizetype count = std::min<qsizetype>({masked.size(), phrase.size(), tenderBlockSize});
    for (qsizetype i = 0; i < count; ++i)
        masked[i] = QChar(char16_t(masked.at(i).unicode() ^ phrase.at(i).unicode()));
    // The pad is counted after the conversion because masking can change the byte length: "A"
    // (0x41) XOR "é" (0xE9) is 0xA8, one unit but two UTF-8 bytes.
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
    // The returned shared_ptr is a copy, so the coordinator stays alive for the caller even if
    // another thread replaces it afterwards.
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
    // An empty function restores the default, so m_userSource can always be called; calling an
    // empty std::function would throw.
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
        // The source is copied and called outside the lock. ssoDictionary takes the same
        // non-recursive mutex to get the coordinator, so holding it further down would deadlock,
        // as would a source that calls back into this object.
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
    // Bytes and units are both counted below: sixteen characters with one "é" among them make 17
    // bytes and are refused.
    const QByteArray iv = phrase.toUtf8();
    // The phrase masks UTF-16 units and is the IV as bytes: only a phrase of
    // 16 single-byte characters is both.
    if (key.isEmpty() || iv.size() != tenderBlockSize || phrase.size() != tenderBlockSize) {
        ZRLogWarning(QStringLiteral("Support-desk sign-on is not configured"));
        return std::nullopt;
    }
    // The phrase is used twice, as the mask over the first sixteen units and as the IV, so both
    // steps must get the same value.
    const std::optional<QByteArray> encrypted
        = zr::encryptedDataWithSha1Key(zr::support::maskedPaddedBytes(zr::support::compactJSON(dictionary), phrase), key, iv);
    if (!encrypted)
        return std::nullopt;
    return zr::base64URLSafeEncoded(*encrypted);
}

bool ZRTenderAppController::sendReportInfo(QVariantMap& info)
{
    const QString token = zr::web::configuredSecret(ZRSupportAPITokenKey);
    const QString path = zr::web::configuredValue(ZRSupportReportPathKey);
    const QUrl address = path.isEmpty() ? QUrl() : tenderServiceURL(ZRSupportAPIHostKey, path);
    // Checked before anything is added, so an unconfigured desk leaves the caller's dictionary as
    // it was.
    if (token.isEmpty() || !address.isValid()) {
        ZRLogError(QStringLiteral("Error posting crash report info:%1").arg(QStringLiteral("the support desk is not configured")));
        return false;
    }
    // Replaces an "auth" the caller may have set, and the token stays in the caller's dictionary
    // after the return, whether or not the post succeeds.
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
    // A transport error, a missing response and an unsuccessful status all count as failure, and
    // the reason is picked in that same order. With redirects off, a 302 answer ends here as "HTTP
    // status 302".
    if (!result.error.isNull() || !result.hasResponse || !result.response.isSuccessful()) {
        const QString reason = !result.error.isNull() ? result.error.localizedDescription()
            : result.hasResponse ? QStringLiteral("HTTP status %1").arg(result.response.statusCode())
                                 : QStringLiteral("no answer");
        ZRLogError(QStringLiteral("Error posting crash report info:%1").arg(reason));
        return false;
    }
    return true;
}

void ZRTenderAppController::sendReportInfo(const QVariantMap& info, QObject* /*sender*/)
{
    // The copy takes the added token, so the caller's dictionary never holds it. The one-argument
    // call selects the blocking overload, so this form blocks its thread as well.
    QVariantMap fields = info;
    sendReportInfo(fields);
}
