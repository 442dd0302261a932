/*
 * Turns the service's paged JSON lists into records and builds the addresses and sign-in settings
 * its requests need. The list calls all go through list(), which makes of an answer either records
 * or an error, with the paging beside it; eachPage() starts a PageWalk that follows the "next"
 * links, and allPages() gathers such a walk into one array. A PageWalk is owned only by the
 * completion it hands out, and its sets and counter have no lock: they rely on the pages of a walk
 * arriving one after another on the client queue.
 */
#include "ZRFoundation/import/mendeley/ZRMendeleyClient.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/secrets/ZRSecretStore.h"

#include <QJsonDocument>
#include <QSet>

namespace {

// These go out as the Accept type of a request; the paging keeps the type, so later pages of a
// list are asked for in the same one.
const QByteArray documentType = "application/vnd.mendeley-document.1+json";
const QByteArray folderType = "application/vnd.mendeley-folder.1+json";
const QByteArray fileType = "application/vnd.mendeley-file.1+json";
const QByteArray annotationType = "application/vnd.mendeley-annotation.1+json";

// Covers both a body that does not parse and JSON whose root is something other than an array,
// such as a single object.
ZRError malformedPage()
{
    return ZRError(
        ZRHTTPErrorDomain, ZRHTTPErrorBadServerResponse, QStringLiteral("The service's answer is not a list."));
}

// Has the same domain and code as a malformed page; only the text tells which rule stopped the
// walk.
ZRError unendingList(const QString& why)
{
    return ZRError(ZRHTTPErrorDomain, ZRHTTPErrorBadServerResponse, why);
}

// Follows the "next" links of a list, handing on each page.
struct PageWalk : std::enable_shared_from_this<PageWalk> {
    // Keeps the client alive until the walk has ended.
    std::shared_ptr<ZRMendeleyClient> client;
    ZRMendeleyClient::PageHandler page;
    ZRMendeleyClient::WalkEnd end;
    ZRMendeleyClient::StopTest stopped;
    // The "next" links followed so far. The first page's address is not known here, so a link back
    // to it is followed once; that page then brings only known ids, which ends the walk if it
    // names a next page.
    QSet<QUrl> visited;
    // The ids of the records handed on so far.
    QSet<QString> seen;
    // Pages that arrived with records or an empty list; a failed one is not counted, so 0 at a
    // failure means the first page failed.
    int pages = 0;

    // An empty test counts as "go on" and is not called, which would throw.
    bool stopping() const { return stopped && stopped(); }

    // The completion holds the walk by a shared pointer, so the walk lives exactly as long as a
    // request, or the handling of its answer, is under way.
    ZRMendeleyClient::ListCompletion step()
    {
        return [self = shared_from_this()](const std::optional<QJsonArray>& records, const ZRMendeleyPaging& paging,
                   const ZRError& error) { self->received(records, paging, error); };
    }

    // The records of the page not handed on before; whether it brought any.
    bool takeNew(const QJsonArray& records, QJsonArray& fresh)
    {
        bool brought = false;
        for (const QJsonValue& record : records) {
            // A record that is not an object reads as an empty object here, so it has no id and
            // counts as new.
            const QJsonValue id = record.toObject().value(QStringLiteral("id"));
            // Seventeen significant digits write different doubles differently, so two numeric ids
            // cannot fall together by rounding.
            const QString key = id.isString() ? id.toString()
                : id.isDouble()               ? QString::number(id.toDouble(), 'g', 17)
                                              : QString();
            // A record without an id cannot be told apart from another one:
            // it counts as new.
            if (!key.isEmpty() && seen.contains(key))
                continue;
            // Entered at once, so a record repeated within one page is dropped too.
            if (!key.isEmpty())
                seen.insert(key);
            fresh.append(record);
            brought = true;
        }
        return brought;
    }

    void received(const std::optional<QJsonArray>& records, const ZRMendeleyPaging& paging, const ZRError& error)
    {
        // Asked once per page: a cancellation can come while this runs, and the branches below
        // must all act on the same answer.
        const bool stop = stopping();
        // A page that failed once the walk was stopped is no failure of the list.
        if (!records)
            return stop ? end(false, {}, false) : end(false, error, pages == 0);
        ++pages;
        QJsonArray fresh;
        const bool brought = takeNew(*records, fresh);
        const auto next = paging.next();
        ZRError endless;
        if (next && !stop) {
            // Tested only when a further page is named. A last page that repeats known records, or
            // an empty list, is a normal end.
            if (!brought)
                endless = unendingList(QStringLiteral("A page of the service's list brings nothing new."));
            else if (pages >= ZRMendeleyClient::maximumPages || visited.contains(*next))
                endless = unendingList(QStringLiteral("The service's list of pages does not end."));
        }
        // The next page is on its way while this one is handled.
        if (next && !stop && endless.isNull()) {
            // Entered before the request, so the same link on the next page is recognised.
            visited.insert(*next);
            client->followLink(*next, paging, step());
        }
        // The handler gets the page even when the walk is about to stop or fail, and even with no
        // records, so it sees the paging. It must come before any end below. When a next page was
        // asked for, no end is called here: that page's answer carries the walk on.
        page(fresh, paging);
        if (stop)
            end(false, {}, false);
        else if (!endless.isNull())
            end(false, endless, false);
        else if (!next)
            end(true, {}, false);
    }
};

} // namespace

ZROAuth2Configuration ZRMendeleyConfiguration::current()
{
    ZROAuth2Configuration configuration;
    configuration.clientID = zr::web::configuredValue(QStringLiteral("mendeley_client_id"));
    // The environment wins. The secret store is asked only when the variable is empty and there is
    // a client id to look it up by; with neither, the secret stays empty.
    configuration.clientSecret = qEnvironmentVariable("TOMELY_MENDELEY_CLIENT_SECRET");
    if (configuration.clientSecret.isEmpty() && !configuration.clientID.isEmpty()) {
        const auto stored = ZRSecretStore::defaultStore()->secret(clientSecretService, configuration.clientID);
        if (stored)
            configuration.clientSecret = QString::fromUtf8(*stored);
    }
    const QUrl api = zr::web::serviceRootURL(
        zr::web::configuredValueOr(QStringLiteral("mendeley_api_host"), QStringLiteral("api.mendeley.com")));
    const QUrl auth = zr::web::serviceRootURL(
        zr::web::configuredValueOr(QStringLiteral("mendeley_auth_host"), QStringLiteral("api.mendeley.com")));
    configuration.apiBaseURL = api;
    // The relative path has no leading slash, so by the rules of URL resolution it is added below
    // the root's path when that ends in a slash.
    configuration.authorizationURL = auth.resolved(QUrl(QStringLiteral("oauth/authorize")));
    configuration.tokenURL = auth.resolved(QUrl(QStringLiteral("oauth/token")));
    configuration.redirectURL = QUrl(zr::web::configuredValueOr(
        QStringLiteral("mendeley_redirect"), QStringLiteral("http://127.0.0.1/mendeley/callback")));
    configuration.scope = QStringLiteral("all");
    configuration.tokenService = tokenService;
    return configuration;
}

std::optional<QUrl> ZRMendeleyPaging::next() const
{
    // A missing relation and an invalid address both read as "no next page", which a walk takes as
    // the end of the list.
    const auto found = links.constFind(QStringLiteral("next"));
    if (found == links.constEnd() || !found->isValid())
        return std::nullopt;
    return *found;
}

ZRMendeleyClient::ZRMendeleyClient(std::shared_ptr<ZROAuth2Client> client)
    : m_client(std::move(client))
{ }

QUrl ZRMendeleyClient::apiURL(const QString& path, const QList<QPair<QString, QString>>& query) const
{
    QUrl url = m_client->configuration().apiBaseURL;
    // Joins the parts with one slash: "/v1" and "/files" give "/v1/files", and an empty root path
    // with "files" gives "/files". A query on the root address is dropped.
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + QString(path).remove(0, path.startsWith(u'/') ? 1 : 0));
    url.setQuery(QString());
    return zr::http::withFormQuery(url, query);
}

void ZRMendeleyClient::list(const QUrl& url, const QByteArray& accept, ListCompletion completion)
{
    m_client->get(url, accept, [accept, completion](const ZROAuth2Answer& answer) {
        // Filled before the answer is judged, so a completion gets the paging on failure as well.
        ZRMendeleyPaging paging{answer.links, accept, std::nullopt};
        bool counted = false;
        // The count stays unset, not 0, when the header is missing, negative or not a whole
        // number.
        const qint64 count = answer.response.headerValue("Mendeley-Count").trimmed().toLongLong(&counted);
        if (counted && count >= 0)
            paging.count = count;
        // The error may be null here; receivers must tell failure by the missing records.
        if (!answer.succeeded())
            return completion(std::nullopt, paging, answer.error);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isArray())
            return completion(std::nullopt, paging, malformedPage());
        completion(document.array(), paging, {});
    });
}

void ZRMendeleyClient::documents(ListCompletion completion)
{
    // The limit is per page, not for the list: at 50 a page, 120 documents take three pages,
    // reached by the "next" links.
    list(apiURL(QStringLiteral("documents"),
             {{QStringLiteral("view"), QStringLiteral("all")}, {QStringLiteral("limit"), QString::number(pageSize)}}),
        documentType, std::move(completion));
}

void ZRMendeleyClient::folders(ListCompletion completion)
{
    list(apiURL(QStringLiteral("folders"), {{QStringLiteral("limit"), QString::number(pageSize)}}), folderType,
        std::move(completion));
}

void ZRMendeleyClient::documentsOfFolder(const QString& folderID, ListCompletion completion)
{
    list(apiURL(QStringLiteral("folders/") + QString::fromLatin1(zr::http::formPercentEncoded(folderID))
                 + QStringLiteral("/documents"),
             {{QStringLiteral("limit"), QString::number(pageSize)}}),
        documentType, std::move(completion));
}

void ZRMendeleyClient::filesOfDocument(const QString& documentID, ListCompletion completion)
{
    list(apiURL(QStringLiteral("files"),
             {{QStringLiteral("document_id"), documentID}, {QStringLiteral("limit"), QString::number(pageSize)}}),
        fileType, std::move(completion));
}

void ZRMendeleyClient::annotations(ListCompletion completion)
{
    list(apiURL(QStringLiteral("annotations"), {{QStringLiteral("limit"), QString::number(pageSize)}}), annotationType,
        std::move(completion));
}

void ZRMendeleyClient::followLink(const QUrl& link, const ZRMendeleyPaging& paging, ListCompletion completion)
{
    // The link is used as it came, since the service has already put the list's query into it.
    list(link, paging.accept, std::move(completion));
}

void ZRMendeleyClient::downloadFile(const QString& fileID, const QString& path, DownloadCompletion completion)
{
    // Success is taken from the answer itself, not from whether there is an error.
    m_client->download(apiURL(QStringLiteral("files/") + QString::fromLatin1(zr::http::formPercentEncoded(fileID))), path,
        [completion](const ZROAuth2Answer& answer) { completion(answer.succeeded(), answer.error); });
}

void ZRMendeleyClient::eachPage(
    const std::function<void(ListCompletion)>& firstPage, PageHandler page, WalkEnd end, StopTest stopped)
{
    auto walk = std::make_shared<PageWalk>();
    // Needs a client owned by a shared pointer; shared_from_this() throws for any other.
    walk->client = shared_from_this();
    walk->page = std::move(page);
    walk->end = std::move(end);
    walk->stopped = std::move(stopped);
    // A walk stopped before it began ends on the caller's thread, before this method returns;
    // other ends come with a page's answer.
    if (walk->stopping())
        return walk->end(false, {}, false);
    firstPage(walk->step());
}

void ZRMendeleyClient::allPages(
    const std::function<void(ListCompletion)>& firstPage, AllPagesCompletion completion, StopTest stopped)
{
    // Shared by the two handlers below. The end hands the array over only for a complete walk: if
    // the third page fails, the records of the first two are dropped with it.
    auto records = std::make_shared<QJsonArray>();
    eachPage(
        firstPage,
        [records](const QJsonArray& page, const ZRMendeleyPaging&) {
            for (const QJsonValue& record : page)
                records->append(record);
        },
        [records, completion](bool complete, const ZRError& error, bool firstPageFailed) {
            if (!complete)
                return completion(std::nullopt, error, firstPageFailed);
            completion(*records, {}, false);
        },
        std::move(stopped));
}
