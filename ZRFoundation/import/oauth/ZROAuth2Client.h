#pragma once

#include "ZRFoundation/import/oauth/ZROAuthSheet.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/http/ZRHTTPClient.h"

#include <QDateTime>
#include <QMap>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZROperationQueue;

// Errors of the OAuth 2 client.
inline const QString ZROAuth2ErrorDomain = QStringLiteral("ZROAuth2Client");
enum ZROAuth2ErrorCode : qint64 {
    // The service answered the authorisation with an error (the user said no).
    ZROAuth2ErrorDenied = 1,
    // The redirect's "state" is not the one this sign-in sent.
    ZROAuth2ErrorStateMismatch = 2,
    // The redirect carries no code.
    ZROAuth2ErrorMissingCode = 3,
    // The token endpoint refused or gave no usable token.
    ZROAuth2ErrorTokenRequestFailed = 4,
    // A call without a token, or one the service still refuses after a refresh.
    ZROAuth2ErrorUnauthorized = 5,
    // An answer outside 2xx; "status" in the user information.
    ZROAuth2ErrorBadStatus = 6,
    // An address outside the service's origin: the token is never sent there.
    ZROAuth2ErrorForeignAddress = 7,
    // The loopback redirect could not be set up.
    ZROAuth2ErrorCannotListen = 8,
};

// Where a service's OAuth 2 sign-in and API are, and the application's
// registration. The secret is never logged.
struct ZROAuth2Configuration {
    QString clientID;
    QString clientSecret;
    QUrl authorizationURL;
    QUrl tokenURL;
    // The origin (scheme, host, port) that gets the access token.
    QUrl apiBaseURL;
    // Only its path counts: the redirect comes back to 127.0.0.1.
    QUrl redirectURL;
    QString scope;
    // The secret-store service under which the tokens are kept (account: the
    // client id).
    QString tokenService;

    bool hasCredentials() const { return !clientID.isEmpty() && !clientSecret.isEmpty(); }
};

struct ZROAuth2Tokens {
    QString accessToken;
    QString refreshToken;
    // When the access token stops being good; invalid when the service did not say.
    QDateTime expiresAt;

    // Whether the access token is past its time or within `margin` of it.
    bool expiresWithin(std::chrono::seconds margin) const;

    QByteArray serialized() const;
    // The stored form ("expires_at", seconds since the epoch) or a token
    // answer ("expires_in", seconds from now).
    static std::optional<ZROAuth2Tokens> fromSerialized(const QByteArray& data);
};

// One answer of an API call, handed to its completion.
struct ZROAuth2Answer {
    ZRHTTPResponse response;
    QByteArray body;
    // The file a download wrote.
    QString filePath;
    // The "Link" header's targets by relation (RFC 8288), resolved against
    // the answering address.
    QMap<QString, QUrl> links;
    ZRError error;

    bool succeeded() const { return error.isNull(); }
};

namespace zr::oauth2 {

// base64url without padding (RFC 7636 appendix A).
QByteArray base64URL(const QByteArray& data);
// The S256 challenge of a PKCE verifier.
QByteArray codeChallengeS256(const QByteArray& verifier);
// The targets of a "Link" header by relation: every `<target>` followed by
// parameters, relations split at blanks and lower-cased, targets resolved
// against the base. The first link of a relation wins; malformed pieces are
// skipped.
QMap<QString, QUrl> linkRelations(const QByteArray& header, const QUrl& base);
// Same scheme, host and port.
bool sameOrigin(const QUrl& a, const QUrl& b);

} // namespace zr::oauth2

// A small OAuth 2 client for a native application (RFC 6749 with RFC 7636 and
// RFC 8252): the authorisation code is asked for in the user's browser, which
// comes back to a loopback listener; `state` is checked and PKCE (S256) sent;
// the code exchange and refreshes authenticate the client with HTTP Basic.
// Tokens live in the secret store. API calls carry the access token only to
// the API's origin; a token that expires within a minute is refreshed before
// the call, and a 401 refreshes the token once and repeats the call.
//
// Transfers run on a pool of workers (at most `maximumConcurrentTransfers` at
// once); every completion of a call arrives on the one serial client queue.
// The sign-in runs on the main thread and reports there.
class ZROAuth2Client : public ZROAuthBrowser::Client, public std::enable_shared_from_this<ZROAuth2Client> {
public:
    enum class SignInResult { SignedIn, Failed, Cancelled };
    using SignInCompletion = std::function<void(SignInResult result, const ZRError& error)>;
    using Completion = std::function<void(const ZROAuth2Answer& answer)>;

    static constexpr int maximumConcurrentTransfers = 6;
    // The most an API answer kept in memory may hold.
    static constexpr qint64 maximumAnswerSize = 32LL * 1024 * 1024;
    // The most a download may write by default.
    static constexpr qint64 maximumDownloadSize = 1024LL * 1024 * 1024;

    static std::shared_ptr<ZROAuth2Client> create(ZROAuth2Configuration configuration, const QString& queueLabel);
    ZROAuth2Client(ZROAuth2Configuration configuration, const QString& queueLabel);
    ~ZROAuth2Client() override;

    const ZROAuth2Configuration& configuration() const { return m_configuration; }
    ZRDispatchQueue clientQueue() const { return m_clientQueue; }

    // --- Sign-in (main thread)

    // Opens the authorisation page in the user's browser (the waiting dialog
    // over the host window meanwhile) and reports once: signed in with the
    // tokens stored, failed with the error, or cancelled from the dialog.
    void authorize(QObject* hostWindow, SignInCompletion completion);
    // Makes the browser of each sign-in; by default the loopback one.
    using BrowserFactory = std::function<std::shared_ptr<ZROAuthBrowser>()>;
    static void setBrowserFactory(BrowserFactory factory);

    ZROAuthNavigationPolicy decidePolicyForNavigation(const QUrl& originalURL, const QUrl& requestURL) override;
    void didFinishLoad(const QUrl& loadedURL) override;
    void cancelOperation() override;

    // --- Tokens

    std::optional<ZROAuth2Tokens> tokens() const;
    // Keeps them in memory and in the secret store (none: removes them).
    void setTokens(const std::optional<ZROAuth2Tokens>& tokens);
    // What the secret store holds for this client.
    std::optional<ZROAuth2Tokens> storedTokens() const;

    // --- Calls (completions on the client queue)

    void get(const QUrl& url, const QByteArray& accept, Completion completion);
    // Any call under the same rules: the request's method, headers and body,
    // or its body streamed from `bodyFilePath`. The answer kept in memory is
    // bounded by `maximumAnswerSize` (or the request's smaller bound).
    void send(ZRHTTPRequest request, Completion completion);
    // Opens a resumable upload session (RFC-style "uploadType=resumable"):
    // POSTs the JSON metadata with the upload's type and length announced;
    // the answer's "Location" (which must lie at the API's origin) is the
    // session address in `answer.links["session"]`.
    void startResumableUpload(const QUrl& url, const QByteArray& metadataJSON, const QByteArray& contentType,
        qint64 length, Completion completion);
    // Streams the file to the session address in one PUT.
    void uploadToSession(const QUrl& session, const QString& path, const QByteArray& contentType, Completion completion);
    // Streams the answer into the file at the path (which must not exist). A
    // longer answer than `maximumSize` is stopped, its file removed, and fails
    // with ZRHTTPErrorDataLengthExceedsMaximum.
    void download(const QUrl& url, const QString& path, Completion completion, qint64 maximumSize = maximumDownloadSize);

    // How long before its expiry an access token is renewed.
    static constexpr std::chrono::seconds refreshMargin{60};

private:
    struct SignIn;
    void perform(const ZRHTTPRequest& request, const QString& downloadPath, bool mayRefresh, Completion completion);
    // Refreshes the access token unless another refresh already replaced
    // `staleToken` (refused, or about to expire); answers whether a usable
    // token is there now.
    bool refreshUnlessReplaced(const QString& staleToken);
    ZRError requestTokens(const QList<QPair<QString, QString>>& form, ZROAuth2Tokens* tokens) const;
    void handleRedirect(const QUrl& url);
    void endSignIn(SignInResult result, const ZRError& error);

    const ZROAuth2Configuration m_configuration;
    const ZRDispatchQueue m_clientQueue;
    const std::shared_ptr<ZROperationQueue> m_transfers;
    mutable std::mutex m_mutex;
    std::mutex m_refreshMutex;
    std::optional<ZROAuth2Tokens> m_tokens;
    // The sign-in under way (main thread only).
    std::shared_ptr<SignIn> m_signIn;
};
