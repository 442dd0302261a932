#pragma once

#include "ZRFoundation/import/oauth/ZROAuth2Client.h"

#include <QJsonArray>

#include <functional>

#include <memory>
#include <optional>

// Where the Mendeley sign-in and API are, and the application's registration,
// all from configuration (zr::web::configuredValue): the keys
// "mendeley_client_id", "mendeley_api_host", "mendeley_auth_host" and
// "mendeley_redirect" (only its path counts); the client secret from the
// environment variable TOMELY_MENDELEY_CLIENT_SECRET or the secret store
// (service clientSecretService, account the client id). The hosts default to
// the public service; the client id and secret have no default.
struct ZRMendeleyConfiguration {
    static ZROAuth2Configuration current();

    static inline const QString clientSecretService = QStringLiteral("com.halvorsek.tomely.mendeley-client");
    static inline const QString tokenService = QStringLiteral("com.halvorsek.tomely.mendeley-token");
};

// Where a list stands: the "Link" header's targets by relation, the media
// type the list is asked for in, and the number of records of the whole list
// when the service tells it ("Mendeley-Count").
struct ZRMendeleyPaging {
    QMap<QString, QUrl> links;
    QByteArray accept;
    std::optional<qint64> count;

    std::optional<QUrl> next() const;
};

// The calls of the Mendeley web API the importer uses, over the OAuth 2
// client. List completions get the page's records (none on failure, with the
// error, which may be null) and the paging; all completions arrive on the
// client queue.
class ZRMendeleyClient : public std::enable_shared_from_this<ZRMendeleyClient> {
public:
    using ListCompletion
        = std::function<void(const std::optional<QJsonArray>& records, const ZRMendeleyPaging& paging, const ZRError& error)>;
    // Every page of a list: the records of all pages, or none with the error
    // and whether it was the first page that failed.
    using AllPagesCompletion
        = std::function<void(const std::optional<QJsonArray>& records, const ZRError& error, bool firstPageFailed)>;
    // One page of a list walked page by page: its records and where the list stands.
    using PageHandler = std::function<void(const QJsonArray& records, const ZRMendeleyPaging& paging)>;
    // The end of such a walk: complete after the last page, else the error
    // and whether it was the first page that failed.
    using WalkEnd = std::function<void(bool complete, const ZRError& error, bool firstPageFailed)>;
    using DownloadCompletion = std::function<void(bool success, const ZRError& error)>;

    // Asked before each page of a walk is asked for, and as each arrives:
    // once it answers YES the walk asks for no page more, hands on what has
    // arrived and ends incomplete without an error.
    using StopTest = std::function<bool()>;

    // The records a page may ask for.
    static constexpr int pageSize = 50;
    // A service's pages are not trusted to end: a list stops with an error
    // after this many pages, at a link it saw before, and at a page that
    // brings no records, or only records (by their "id") it brought before,
    // while it still names a next page. Records met again on a page that
    // brings new ones too are not handed on again.
    static constexpr int maximumPages = 20000;

    explicit ZRMendeleyClient(std::shared_ptr<ZROAuth2Client> client);

    const std::shared_ptr<ZROAuth2Client>& OAuthClient() const { return m_client; }
    ZRDispatchQueue clientQueue() const { return m_client->clientQueue(); }

    // view=all
    void documents(ListCompletion completion);
    void folders(ListCompletion completion);
    void documentsOfFolder(const QString& folderID, ListCompletion completion);
    void filesOfDocument(const QString& documentID, ListCompletion completion);
    // Every annotation of the user's documents (each names its "document_id").
    void annotations(ListCompletion completion);
    // The list of a "next" link.
    void followLink(const QUrl& link, const ZRMendeleyPaging& paging, ListCompletion completion);
    void downloadFile(const QString& fileID, const QString& path, DownloadCompletion completion);

    // Runs the list call, then follows every "next" link; a walk stopped
    // gives no records and a null error.
    void allPages(
        const std::function<void(ListCompletion)>& firstPage, AllPagesCompletion completion, StopTest stopped = {});
    // The same, handing each page on as it arrives, the next one already
    // asked for; the end comes after the last page's handler.
    void eachPage(
        const std::function<void(ListCompletion)>& firstPage, PageHandler page, WalkEnd end, StopTest stopped = {});

    // The address of a path and query under the API's root.
    QUrl apiURL(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;

private:
    void list(const QUrl& url, const QByteArray& accept, ListCompletion completion);

    const std::shared_ptr<ZROAuth2Client> m_client;
};
