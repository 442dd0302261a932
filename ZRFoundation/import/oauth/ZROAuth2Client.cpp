#include "ZRFoundation/import/oauth/ZROAuth2Client.h"

#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/secrets/ZRSecretStore.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// A token answer is a small JSON object.
constexpr qint64 oauthMaximumTokenAnswerSize = 64 * 1024;

std::mutex factoryMutex;
ZROAuth2Client::BrowserFactory& installedFactory()
{
    static ZROAuth2Client::BrowserFactory factory;
    return factory;
}

ZRError oauth2Error(ZROAuth2ErrorCode code, const QString& description)
{
    return ZRError(ZROAuth2ErrorDomain, code, description);
}

QByteArray randomURLSafeText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& byte : data)
        byte = char(QRandomGenerator::system()->bounded(256));
    return zr::oauth2::base64URL(data);
}

// The redirect reached the listener's path on the loopback address.
bool isRedirect(const QUrl& url, const QUrl& redirect)
{
    return zr::oauth2::sameOrigin(url, redirect) && url.path() == redirect.path();
}

} // namespace

// --- Helpers

QByteArray zr::oauth2::base64URL(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray zr::oauth2::codeChallengeS256(const QByteArray& verifier)
{
    return base64URL(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

bool zr::oauth2::sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QMap<QString, QUrl> zr::oauth2::linkRelations(const QByteArray& header, const QUrl& base)
{
    QMap<QString, QUrl> links;
    const QString text = QString::fromUtf8(header);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        const QUrl target = base.resolved(QUrl(text.mid(open + 1, close - open - 1).trimmed()));
        // The parameters run to the next link: a comma outside quotes.
        qsizetype end = close + 1;
        bool quoted = false;
        for (; end < text.size(); ++end) {
            if (text[end] == u'"')
                quoted = !quoted;
            else if (text[end] == u',' && !quoted)
                break;
        }
        for (const QString& parameter : text.mid(close + 1, end - close - 1).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype equals = parameter.indexOf(u'=');
            if (equals < 0 || parameter.left(equals).trimmed().compare(QLatin1String("rel"), Qt::CaseInsensitive) != 0)
                continue;
            QString value = parameter.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            if (!target.isValid())
                continue;
            for (const QString& relation : value.split(u' ', Qt::SkipEmptyParts))
                if (!links.contains(relation.toLower()))
                    links.insert(relation.toLower(), target);
        }
        at = end + 1;
    }
    return links;
}

bool ZROAuth2Tokens::expiresWithin(std::chrono::seconds margin) const
{
    return expiresAt.isValid() && ZRClock::shared()->now().addSecs(margin.count()) >= expiresAt;
}

QByteArray ZROAuth2Tokens::serialized() const
{
    QJsonObject object;
    object.insert(QStringLiteral("access_token"), accessToken);
    if (!refreshToken.isEmpty())
        object.insert(QStringLiteral("refresh_token"), refreshToken);
    if (expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), double(expiresAt.toSecsSinceEpoch()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ZROAuth2Tokens> ZROAuth2Tokens::fromSerialized(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("access_token"));
    if (!access.isString() || access.toString().isEmpty())
        return std::nullopt;
    ZROAuth2Tokens tokens;
    tokens.accessToken = access.toString();
    tokens.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    // A service's lifetime beyond ten years is no lifetime worth timing.
    constexpr double longest = 10.0 * 365 * 24 * 3600;
    const double at = object.value(QStringLiteral("expires_at")).toDouble(-1);
    const double in = object.value(QStringLiteral("expires_in")).toDouble(-1);
    if (at > 0 && at < 4102444800.0)
        tokens.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(at), Qt::UTC);
    else if (in >= 0 && in < longest)
        tokens.expiresAt = ZRClock::shared()->now().addSecs(qint64(in));
    return tokens;
}

// --- The client

struct ZROAuth2Client::SignIn {
    std::shared_ptr<ZROAuthBrowser> browser;
    SignInCompletion completion;
    QUrl redirectURL;
    QByteArray state;
    QByteArray verifier;
    bool exchanging = false;
};

std::shared_ptr<ZROAuth2Client> ZROAuth2Client::create(ZROAuth2Configuration configuration, const QString& queueLabel)
{
    return std::make_shared<ZROAuth2Client>(std::move(configuration), queueLabel);
}

ZROAuth2Client::ZROAuth2Client(ZROAuth2Configuration configuration, const QString& queueLabel)
    : m_configuration(std::move(configuration))
    , m_clientQueue(ZRDispatchQueue::create(queueLabel))
    , m_transfers(ZROperationQueue::create(queueLabel + QStringLiteral(".transfers")))
{
    m_transfers->setMaxConcurrentOperationCount(maximumConcurrentTransfers);
    m_tokens = storedTokens();
}

ZROAuth2Client::~ZROAuth2Client()
{
    if (m_signIn && m_signIn->browser)
        m_signIn->browser->close();
}

void ZROAuth2Client::setBrowserFactory(BrowserFactory factory)
{
    const std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

std::optional<ZROAuth2Tokens> ZROAuth2Client::tokens() const
{
    const std::lock_guard lock(m_mutex);
    return m_tokens;
}

std::optional<ZROAuth2Tokens> ZROAuth2Client::storedTokens() const
{
    if (m_configuration.tokenService.isEmpty() || m_configuration.clientID.isEmpty())
        return std::nullopt;
    const auto stored = ZRSecretStore::defaultStore()->secret(m_configuration.tokenService, m_configuration.clientID);
    return stored ? ZROAuth2Tokens::fromSerialized(*stored) : std::nullopt;
}

void ZROAuth2Client::setTokens(const std::optional<ZROAuth2Tokens>& tokens)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tokens = tokens;
    }
    if (m_configuration.tokenService.isEmpty() || m_configuration.clientID.isEmpty())
        return;
    const auto store = ZRSecretStore::defaultStore();
    if (!tokens)
        store->removeSecret(m_configuration.tokenService, m_configuration.clientID);
    else if (!store->setSecret(m_configuration.tokenService, m_configuration.clientID, tokens->serialized(),
                 QStringLiteral("Tomely sign-in token")))
        ZRLogError(QStringLiteral("The sign-in token could not be kept in the secret store"));
}

// --- Sign-in

void ZROAuth2Client::authorize(QObject* hostWindow, SignInCompletion completion)
{
    if (m_signIn)
        endSignIn(SignInResult::Cancelled, {});
    auto signIn = std::make_shared<SignIn>();
    signIn->completion = std::move(completion);
    {
        const std::lock_guard lock(factoryMutex);
        signIn->browser = installedFactory() ? installedFactory()() : nullptr;
    }
    if (!signIn->browser)
        signIn->browser = ZRLoopbackOAuthBrowser::create();
    m_signIn = signIn;
    ZRError error;
    signIn->redirectURL = signIn->browser->prepareCallback(m_configuration.redirectURL, &error);
    if (signIn->redirectURL.isEmpty()) {
        ZRError failure = oauth2Error(ZROAuth2ErrorCannotListen, QStringLiteral("The sign-in could not be started."));
        if (!error.isNull())
            failure.setUnderlyingError(error);
        return endSignIn(SignInResult::Failed, failure);
    }
    signIn->state = randomURLSafeText(24);
    signIn->verifier = randomURLSafeText(32);
    QList<QPair<QString, QString>> parameters = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), m_configuration.clientID},
        {QStringLiteral("redirect_uri"), signIn->redirectURL.toString()},
    };
    if (!m_configuration.scope.isEmpty())
        parameters.append({QStringLiteral("scope"), m_configuration.scope});
    parameters.append({QStringLiteral("state"), QString::fromLatin1(signIn->state)});
    parameters.append({QStringLiteral("code_challenge"), QString::fromLatin1(zr::oauth2::codeChallengeS256(signIn->verifier))});
    parameters.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
    // Every value percent-encoded: a "+", "&" or "=" in one must not change the query.
    const QUrl address = zr::http::withFormQuery(m_configuration.authorizationURL, parameters);
    signIn->browser->show(hostWindow, weak_from_this());
    signIn->browser->load(address);
}

ZROAuthNavigationPolicy ZROAuth2Client::decidePolicyForNavigation(const QUrl& originalURL, const QUrl& requestURL)
{
    static_cast<void>(originalURL);
    if (!m_signIn || !isRedirect(requestURL, m_signIn->redirectURL))
        return ZROAuthNavigationPolicy::Use;
    handleRedirect(requestURL);
    return ZROAuthNavigationPolicy::Ignore;
}

void ZROAuth2Client::didFinishLoad(const QUrl& loadedURL)
{
    static_cast<void>(loadedURL);
}

void ZROAuth2Client::cancelOperation()
{
    if (m_signIn && !m_signIn->exchanging)
        endSignIn(SignInResult::Cancelled, {});
}

void ZROAuth2Client::handleRedirect(const QUrl& url)
{
    const std::shared_ptr<SignIn> signIn = m_signIn;
    if (!signIn || signIn->exchanging)
        return;
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (state.toLatin1() != signIn->state || state.isEmpty())
        return endSignIn(SignInResult::Failed,
            oauth2Error(ZROAuth2ErrorStateMismatch, QStringLiteral("The sign-in answer does not belong to this sign-in.")));
    if (query.hasQueryItem(QStringLiteral("error"))) {
        ZRError denied = oauth2Error(ZROAuth2ErrorDenied, QStringLiteral("The sign-in was refused."));
        denied.setUserInfoValue(QStringLiteral("error"), query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
        return endSignIn(SignInResult::Failed, denied);
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        return endSignIn(SignInResult::Failed,
            oauth2Error(ZROAuth2ErrorMissingCode, QStringLiteral("The sign-in answer holds no authorisation code.")));
    signIn->exchanging = true;
    const QList<QPair<QString, QString>> form = {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), signIn->redirectURL.toString()},
        {QStringLiteral("code_verifier"), QString::fromLatin1(signIn->verifier)},
    };
    const std::weak_ptr<ZROAuth2Client> weak = weak_from_this();
    m_transfers->addOperationWithBlock([weak, form, signIn] {
        const auto self = weak.lock();
        if (!self)
            return;
        ZROAuth2Tokens tokens;
        const ZRError error = self->requestTokens(form, &tokens);
        zr::enqueueOnMainThread([weak, signIn, tokens, error] {
            const auto client = weak.lock();
            if (!client || client->m_signIn != signIn)
                return;
            if (!error.isNull())
                return client->endSignIn(SignInResult::Failed, error);
            client->setTokens(tokens);
            client->endSignIn(SignInResult::SignedIn, {});
        });
    });
}

void ZROAuth2Client::endSignIn(SignInResult result, const ZRError& error)
{
    const std::shared_ptr<SignIn> signIn = std::move(m_signIn);
    if (!signIn)
        return;
    if (signIn->browser)
        signIn->browser->close();
    if (signIn->completion)
        signIn->completion(result, error);
}

ZRError ZROAuth2Client::requestTokens(const QList<QPair<QString, QString>>& form, ZROAuth2Tokens* tokens) const
{
    ZRHTTPRequest request(m_configuration.tokenURL);
    request.method = "POST";
    request.body = zr::http::formEncoded(form);
    request.maximumBodySize = oauthMaximumTokenAnswerSize;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    // RFC 6749 2.3.1: both parts form-encoded before they are joined.
    request.setHeader("Authorization",
        zr::http::basicAuthorization(QString::fromLatin1(zr::http::formPercentEncoded(m_configuration.clientID)),
            QString::fromLatin1(zr::http::formPercentEncoded(m_configuration.clientSecret))));
    const ZRHTTPResult result = zr::http::send(request);
    ZRError failure = oauth2Error(ZROAuth2ErrorTokenRequestFailed, QStringLiteral("The service gave no sign-in token."));
    if (!result.error.isNull())
        return failure.setUnderlyingError(result.error);
    failure.setUserInfoValue(QStringLiteral("status"), result.response.statusCode());
    if (!result.response.isSuccessful()) {
        // The service's error code only: never the body's other contents.
        const QString code = QJsonDocument::fromJson(result.data).object().value(QStringLiteral("error")).toString();
        if (!code.isEmpty())
            failure.setUserInfoValue(QStringLiteral("error"), code.left(64));
        return failure;
    }
    const QJsonObject answer = QJsonDocument::fromJson(result.data).object();
    const QString type = answer.value(QStringLiteral("token_type")).toString();
    const auto parsed = ZROAuth2Tokens::fromSerialized(result.data);
    if (!parsed || (!type.isEmpty() && type.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0))
        return failure;
    *tokens = *parsed;
    // A refresh answer may leave the refresh token out: the old one stays good.
    if (tokens->refreshToken.isEmpty())
        for (const auto& [name, value] : form)
            if (name == QLatin1String("refresh_token"))
                tokens->refreshToken = value;
    return {};
}

// --- Calls

void ZROAuth2Client::get(const QUrl& url, const QByteArray& accept, Completion completion)
{
    ZRHTTPRequest request(url);
    request.maximumBodySize = maximumAnswerSize;
    if (!accept.isEmpty())
        request.setHeader("Accept", accept);
    perform(request, {}, true, std::move(completion));
}

void ZROAuth2Client::send(ZRHTTPRequest request, Completion completion)
{
    request.maximumBodySize = std::min(request.maximumBodySize, maximumAnswerSize);
    perform(request, {}, true, std::move(completion));
}

void ZROAuth2Client::startResumableUpload(const QUrl& url, const QByteArray& metadataJSON, const QByteArray& contentType,
    qint64 length, Completion completion)
{
    ZRHTTPRequest request(url);
    request.method = "POST";
    request.body = metadataJSON;
    request.setHeader("Content-Type", "application/json; charset=UTF-8");
    request.setHeader("X-Upload-Content-Type", contentType);
    request.setHeader("X-Upload-Content-Length", QByteArray::number(length));
    const QUrl origin = m_configuration.apiBaseURL;
    send(request, [origin, completion](const ZROAuth2Answer& answer) {
        ZROAuth2Answer opened = answer;
        if (opened.succeeded()) {
            const QUrl session = answer.response.url().resolved(QUrl(QString::fromUtf8(answer.response.headerValue("Location"))));
            // The token follows the session only to the service's own origin.
            if (answer.response.headerValue("Location").isEmpty() || !zr::oauth2::sameOrigin(session, origin))
                opened.error = oauth2Error(ZROAuth2ErrorForeignAddress, QStringLiteral("The upload session is outside the service."));
            else
                opened.links.insert(QStringLiteral("session"), session);
        }
        completion(opened);
    });
}

void ZROAuth2Client::uploadToSession(const QUrl& session, const QString& path, const QByteArray& contentType, Completion completion)
{
    ZRHTTPRequest request(session);
    request.method = "PUT";
    request.bodyFilePath = path;
    request.setHeader("Content-Type", contentType);
    send(request, std::move(completion));
}

void ZROAuth2Client::download(const QUrl& url, const QString& path, Completion completion, qint64 maximumSize)
{
    ZRHTTPRequest request(url);
    request.maximumBodySize = maximumSize;
    perform(request, path, true, std::move(completion));
}

void ZROAuth2Client::perform(const ZRHTTPRequest& request, const QString& downloadPath, bool mayRefresh, Completion completion)
{
    const std::weak_ptr<ZROAuth2Client> weak = weak_from_this();
    const ZRDispatchQueue queue = m_clientQueue;
    const auto deliver = [queue, completion](const ZROAuth2Answer& answer) {
        queue.async([completion, answer] { completion(answer); });
    };
    if (!zr::oauth2::sameOrigin(request.url, m_configuration.apiBaseURL)) {
        ZROAuth2Answer refused;
        refused.error = oauth2Error(ZROAuth2ErrorForeignAddress, QStringLiteral("The address is outside the service."));
        return deliver(refused);
    }
    m_transfers->addOperationWithBlock([weak, request, downloadPath, mayRefresh, completion, deliver] {
        const auto self = weak.lock();
        if (!self)
            return;
        auto tokens = self->tokens();
        // Renewed ahead of its expiry rather than refused first.
        if (tokens && mayRefresh && tokens->expiresWithin(refreshMargin)
            && self->refreshUnlessReplaced(tokens->accessToken))
            tokens = self->tokens();
        ZROAuth2Answer answer;
        if (!tokens) {
            answer.error = oauth2Error(ZROAuth2ErrorUnauthorized, QStringLiteral("Not signed in."));
            return deliver(answer);
        }
        ZRHTTPRequest signedRequest = request;
        signedRequest.setHeader("Authorization", "Bearer " + tokens->accessToken.toUtf8());
        ZRHTTPResult result;
        if (downloadPath.isEmpty()) {
            result = zr::http::send(signedRequest);
        } else {
            ZRHTTPFileDestination destination;
            // Only a successful answer's body is a file.
            destination.destination = [downloadPath](const ZRHTTPResponse& response) {
                return response.isSuccessful() ? downloadPath : QString();
            };
            // The file sink stops a body longer than the request's bound and removes its file.
            result = zr::http::downloadToFile(signedRequest, destination);
        }
        answer.response = result.response;
        answer.body = result.data;
        answer.filePath = result.filePath;
        if (result.hasResponse)
            answer.links = zr::oauth2::linkRelations(result.response.headerValue("Link"), result.response.url());
        if (result.hasResponse && result.response.statusCode() == 401) {
            if (mayRefresh && self->refreshUnlessReplaced(tokens->accessToken))
                return self->perform(request, downloadPath, false, completion);
            answer.error = oauth2Error(ZROAuth2ErrorUnauthorized, QStringLiteral("The service refused the sign-in."));
        } else if (result.hasResponse && !result.response.isSuccessful()) {
            answer.error = oauth2Error(ZROAuth2ErrorBadStatus,
                QStringLiteral("The service answered with status %1.").arg(result.response.statusCode()));
            answer.error.setUserInfoValue(QStringLiteral("status"), result.response.statusCode());
        } else if (!result.error.isNull()) {
            answer.error = result.error;
        }
        deliver(answer);
    });
}

bool ZROAuth2Client::refreshUnlessReplaced(const QString& staleToken)
{
    // One refresh at a time: the calls that found the token stale together share it.
    const std::lock_guard refreshing(m_refreshMutex);
    const auto current = tokens();
    if (!current)
        return false;
    if (current->accessToken != staleToken)
        return true;
    if (current->refreshToken.isEmpty())
        return false;
    ZROAuth2Tokens renewed;
    const ZRError error = requestTokens(
        {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("refresh_token"), current->refreshToken}},
        &renewed);
    if (!error.isNull()) {
        ZRLogError(QStringLiteral("The sign-in token could not be refreshed: %1").arg(error.debugDescription()));
        return false;
    }
    setTokens(renewed);
    return true;
}
