#pragma once

#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/services/flags/ZRFeatureFlags.h"
#include "platform/browser/ZRDefaultBrowser.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <mutex>
#include <optional>

namespace zr::test::online {

inline const QString fakeClientID = QStringLiteral("tomely-test-client");
inline const QString fakeClientSecret = QStringLiteral("a-test-secret-1234");

inline RecordedAnswer jsonAnswer(int status, const QJsonObject& body)
{
    return RecordedAnswer::text(status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

inline RecordedAnswer oauthError(const QString& error, int status = 400)
{
    return jsonAnswer(status, {{QStringLiteral("name"), QStringLiteral("OAuth2Error")}, {QStringLiteral("error"), error}});
}

// The online service on a loopback port: the token endpoint (password and
// refresh grants of one client, single-use refresh tokens), accounts,
// permissions, the qorva identity, the teapot, and paths whose answers a
// test scripts in order.
class OnlineFakeService {
public:
    OnlineFakeService()
    {
        m_server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    QUrl baseURL() const { return m_server.url(QString()); }
    LoopbackHTTPServer& server() { return m_server; }

    void addUser(const QString& email, const QString& password, bool validated = true)
    {
        const std::lock_guard lock(m_mutex);
        m_passwords.insert(email, password);
        if (!validated)
            m_unvalidated.insert(email);
    }
    // Answers given to the path in turn; the last one stays.
    void script(const QByteArray& path, const QList<RecordedAnswer>& answers)
    {
        const std::lock_guard lock(m_mutex);
        m_scripts.insert(path, answers);
    }
    // Further paths behind the token check: the routes answer what they
    // serve and leave the rest (none) to the 404.
    using Routes = std::function<std::optional<RecordedAnswer>(const RecordedRequest& request)>;
    void setRoutes(Routes routes)
    {
        const std::lock_guard lock(m_mutex);
        m_routes = std::move(routes);
    }
    // Every access token issued so far stops being accepted.
    void revokeAccessTokens()
    {
        const std::lock_guard lock(m_mutex);
        m_accessTokens.clear();
    }
    QString issueRefreshToken(const QString& email)
    {
        const std::lock_guard lock(m_mutex);
        const QString token = QStringLiteral("refresh-%1").arg(++m_issued);
        m_refreshTokens.insert(token, email);
        return token;
    }

    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : m_server.requests())
            if (request.path() == path)
                found.append(request);
        return found;
    }
    static QHash<QString, QString> formOf(const RecordedRequest& request)
    {
        QHash<QString, QString> fields;
        for (const auto& [name, value] : zr::http::formDecoded(request.body))
            fields.insert(name, value);
        return fields;
    }

private:
    RecordedAnswer answer(const RecordedRequest& request)
    {
        const std::lock_guard lock(m_mutex);
        const QByteArray path = request.path();
        if (const auto script = m_scripts.find(path); script != m_scripts.end() && !script->isEmpty())
            return script->size() > 1 ? script->takeFirst() : script->first();
        if (path == "/oauth/token")
            return token(request);
        if (path == "/v1/teapot")
            return RecordedAnswer::text(418, "text/html", "<p>I'm a teapot</p>");
        if (path == "/v1/users" && request.method == "POST") {
            const QString email = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString();
            if (m_passwords.contains(email))
                return jsonAnswer(400, {{QStringLiteral("message"), QStringLiteral("taken")}});
            return jsonAnswer(201, {{QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), email}}}});
        }
        if (!m_accessTokens.contains(QString::fromUtf8(request.header("Authorization")).remove(QStringLiteral("Bearer "))))
            return oauthError(QStringLiteral("invalid_token"), 401);
        if (path == "/account/permissions")
            return jsonAnswer(200, {{QStringLiteral("publications"), QJsonObject{{QStringLiteral("upload"), true}}},
                                       {QStringLiteral("readinglist"), QJsonObject{{QStringLiteral("upload"), false}}}});
        if (path == "/v1/users/qorva" && request.method == "PATCH")
            return jsonAnswer(200, {});
        if (path == "/v1/profile")
            return jsonAnswer(200, {{QStringLiteral("email"), m_accessTokens.value(QString::fromUtf8(request.header("Authorization")).remove(QStringLiteral("Bearer ")))}});
        if (m_routes)
            if (std::optional<RecordedAnswer> routed = m_routes(request))
                return *routed;
        return RecordedAnswer::text(404, "text/plain", "not found");
    }

    RecordedAnswer token(const RecordedRequest& request)
    {
        const auto form = formOf(request);
        if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
            return oauthError(QStringLiteral("invalid_request"));
        if (form.value(QStringLiteral("client_id")) != fakeClientID || form.value(QStringLiteral("client_secret")) != fakeClientSecret)
            return oauthError(QStringLiteral("invalid_client"), 401);
        QString email;
        const QString grant = form.value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("password")) {
            email = form.value(QStringLiteral("username"));
            if (!m_passwords.contains(email) || m_passwords.value(email) != form.value(QStringLiteral("password")))
                return oauthError(QStringLiteral("invalid_grant"));
            if (m_unvalidated.contains(email))
                return jsonAnswer(400, {{QStringLiteral("name"), QStringLiteral("OAuth2Error")}, {QStringLiteral("error"), QStringLiteral("server_error")},
                                           {QStringLiteral("client_error_code"), 7}});
        } else if (grant == QLatin1String("refresh_token")) {
            // Each refresh token is good once.
            const QString presented = form.value(QStringLiteral("refresh_token"));
            if (!m_refreshTokens.contains(presented))
                return oauthError(QStringLiteral("invalid_grant"));
            email = m_refreshTokens.take(presented);
        } else {
            return oauthError(QStringLiteral("unsupported_grant_type"));
        }
        ++m_issued;
        const QString access = QStringLiteral("access-%1").arg(m_issued);
        const QString refresh = QStringLiteral("refresh-%1").arg(m_issued);
        m_accessTokens.insert(access, email);
        m_refreshTokens.insert(refresh, email);
        return jsonAnswer(200, {{QStringLiteral("access_token"), access}, {QStringLiteral("refresh_token"), refresh},
                                   {QStringLiteral("token_type"), QStringLiteral("bearer")}});
    }

    LoopbackHTTPServer m_server;
    std::mutex m_mutex;
    QHash<QString, QString> m_passwords;
    QSet<QString> m_unvalidated;
    QHash<QString, QString> m_accessTokens;
    QHash<QString, QString> m_refreshTokens;
    QHash<QByteArray, QList<RecordedAnswer>> m_scripts;
    Routes m_routes;
    int m_issued = 0;
};

// A memory secret store and the feature flag on for each test; a client of
// the fake with the test's OAuth 2 client and its callbacks on the main queue.
class OnlineClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRSecretStore::setDefaultStore(store);
        ZRFeatureFlags::sharedFeatureFlags()->removeOverride(ZRFeatureFlags::onlineFlag);
        zr::browser::setOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        zr::browser::setOpener({});
        ZRSecretStore::setDefaultStore(nullptr);
        ZRFeatureFlags::sharedFeatureFlags()->removeOverride(ZRFeatureFlags::onlineFlag);
    }

    std::shared_ptr<ZRTomelyOnlineClient> makeClient()
    {
        auto client = ZRTomelyOnlineClient::create(service.baseURL());
        if (client) {
            client->setClientID(fakeClientID);
            client->setClientSecret(fakeClientSecret);
        }
        return client;
    }

    // Signs in and waits for the outcome; answers the error (null on success).
    std::optional<ZRError> signIn(ZRTomelyOnlineClient& client, const QString& email, const std::optional<QString>& password)
    {
        bool done = false;
        ZRError failure;
        client.logInWithEmail(email, password, [&] { done = true; },
            [&](const ZRError& error) {
                failure = error;
                done = true;
            });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
        return failure.isNull() ? std::nullopt : std::optional(failure);
    }

    const std::shared_ptr<ZRMemorySecretStore> store = std::make_shared<ZRMemorySecretStore>();
    OnlineFakeService service;
    QList<QUrl> opened;
};

// What one request of the client ended with.
struct OnlineOutcome {
    bool done = false;
    bool succeeded = false;
    bool hadOperation = false;
    QJsonDocument json;
    ZRError error;
};

inline std::shared_ptr<OnlineOutcome> getAndWait(ZRTomelyOnlineClient& client, const QString& path)
{
    auto outcome = std::make_shared<OnlineOutcome>();
    client.getAuthenticatedPath(
        path, {},
        [outcome](const ZRTomelyOnlineClient::Operation& op, const QJsonDocument& json) {
            outcome->succeeded = true;
            outcome->hadOperation = op != nullptr;
            outcome->json = json;
            outcome->done = true;
        },
        [outcome](const ZRTomelyOnlineClient::Operation& op, const ZRError& error) {
            outcome->hadOperation = op != nullptr;
            outcome->error = error;
            outcome->done = true;
        });
    EXPECT_TRUE(zr::test::runMainLoopUntil([outcome] { return outcome->done; }));
    return outcome;
}

} // namespace zr::test::online
