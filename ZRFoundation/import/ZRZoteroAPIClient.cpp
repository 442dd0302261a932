#include "ZRFoundation/import/ZRZoteroAPIClient.h"

#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/operations/ZRClock.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QJsonDocument>

#include <algorithm>
#include <mutex>

namespace {

const QString userIDKey = QStringLiteral("zotero-user-id");
const QString usernameKey = QStringLiteral("zotero-username");
// A page of three items or one BibTeX record is small; a file may be large.
constexpr qint64 maximumPageSize = 16 * 1024 * 1024;
// Item requests of later pages waiting while a page is read: enough to keep
// the ten connections busy, few enough that a large library is not queued whole.
constexpr qint64 maximumOpenItems = 32;

} // namespace

std::shared_ptr<ZRZoteroAPIClient> ZRZoteroAPIClient::create(
    const QUrl& baseURL, const QString& consumerKey, const QString& consumerSecret)
{
    return std::make_shared<ZRZoteroAPIClient>(baseURL, consumerKey, consumerSecret);
}

ZRZoteroAPIClient::ZRZoteroAPIClient(const QUrl& baseURL, const QString& consumerKey, const QString& consumerSecret)
    : ZROAuth1Client(baseURL, {consumerKey, consumerSecret})
    , m_requestQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.zotero.import")))
    , m_urlRequestQueue(ZROperationQueue::create(QStringLiteral("com.halvorsek.zotero.requests")))
{
    m_urlRequestQueue->setMaxConcurrentOperationCount(10);
}

QString ZRZoteroAPIClient::userID() const
{
    return ZRUserDefaults::standardUserDefaults()->stringForKey(userIDKey);
}

void ZRZoteroAPIClient::setUserID(const QString& userID)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setString(userID, userIDKey);
    defaults->synchronize();
}

QString ZRZoteroAPIClient::username() const
{
    return ZRUserDefaults::standardUserDefaults()->stringForKey(usernameKey);
}

void ZRZoteroAPIClient::setUsername(const QString& username)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setString(username, usernameKey);
    defaults->synchronize();
}

QString ZRZoteroAPIClient::apiKey() const
{
    const auto token = accessToken();
    return token ? token->key : QString();
}

ZRHTTPRequest ZRZoteroAPIClient::apiRequest(const QString& path, const QMap<QString, QString>& parameters) const
{
    ZRHTTPRequest request = requestWithMethod("GET", path, parameters);
    request.setHeader("Zotero-API-Version", "2");
    return request;
}

void ZRZoteroAPIClient::send(const ZRHTTPRequest& request, std::function<void(const ZRHTTPResult& result)> handle)
{
    m_urlRequestQueue->addOperationWithBlock([request, handle = std::move(handle)] { handle(zr::http::send(request)); });
}

ZRError ZRZoteroAPIClient::statusError(int status)
{
    return ZRError(ZRZoteroAPIClientErrorDomain, 2,
        QStringLiteral("The Zotero server answered with status %1.").arg(status))
        .setUserInfoValue(QStringLiteral("status"), status);
}

void ZRZoteroAPIClient::itemsForUserID(
    const QString& userID, PublicationHandler publicationHandler, PDFHandler pdfHandler, DoneHandler doneHandler)
{
    atomItemsForUserID(userID, std::move(publicationHandler), std::move(pdfHandler), std::move(doneHandler), 0, 3);
}

// One listing of a library. Pages are asked for one after another, each as
// soon as the page before it is read (not when its items have answered), so
// page and item requests overlap; at most maximumOpenItems item requests wait
// at a time, so a large library is never queued whole. Items are still asked
// for in the library's order, and the done handler runs once, after the last
// page and every item request has answered.
struct ZRZoteroAPIClient::Listing {
    QString userID;
    PublicationHandler publicationHandler;
    PDFHandler pdfHandler;
    DoneHandler doneHandler;
    qint32 maxEntries = 3;

    std::mutex mutex;
    qint32 nextStart = 0;
    bool pageInFlight = false;
    bool lastPageRead = false;
    qint64 openItems = 0;
    bool ended = false;
};

void ZRZoteroAPIClient::atomItemsForUserID(const QString& userID, PublicationHandler publicationHandler,
    PDFHandler pdfHandler, DoneHandler doneHandler, qint32 startIndex, qint32 maxEntries)
{
    const auto listing = std::make_shared<Listing>();
    listing->userID = userID;
    listing->publicationHandler = std::move(publicationHandler);
    listing->pdfHandler = std::move(pdfHandler);
    listing->doneHandler = std::move(doneHandler);
    listing->maxEntries = std::max<qint32>(maxEntries, 1);
    listing->nextStart = startIndex;
    advance(listing);
}

void ZRZoteroAPIClient::advance(const std::shared_ptr<Listing>& listing)
{
    std::unique_lock lock(listing->mutex);
    if (listing->ended || listing->pageInFlight)
        return;
    if (!listing->lastPageRead) {
        if (listing->openItems >= maximumOpenItems)
            return;
        listing->pageInFlight = true;
        const qint32 start = listing->nextStart;
        lock.unlock();
        return requestPage(listing, start);
    }
    if (listing->openItems > 0)
        return;
    listing->ended = true;
    lock.unlock();
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    m_requestGroup.enter();
    m_requestQueue.async([self, listing] {
        if (listing->doneHandler)
            listing->doneHandler();
        self->m_requestGroup.leave();
    });
}

void ZRZoteroAPIClient::requestPage(const std::shared_ptr<Listing>& listing, qint32 startIndex)
{
    const qint32 maxEntries = listing->maxEntries;
    ZRHTTPRequest request = apiRequest(QStringLiteral("/users/%1/items?key=%2").arg(this->userID(), apiKey()),
        {{QStringLiteral("format"), QStringLiteral("atom")}, {QStringLiteral("content"), QStringLiteral("json")},
            {QStringLiteral("limit"), QString::number(maxEntries)},
            {QStringLiteral("start"), QString::number(startIndex)}});
    request.maximumBodySize = maximumPageSize;
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    m_requestGroup.enter();
    send(request, [=](const ZRHTTPResult& result) {
        QList<ZRXMLElement> fetched;
        ZRError failure;
        bool last = true;
        if (!result.error.isNull()) {
            failure = result.error;
        } else if (!result.response.isSuccessful()) {
            failure = statusError(result.response.statusCode());
        } else {
            ZRError parseError;
            const ZRXMLDocument document = ZRXMLDocument::fromData(result.data, ZRXMLDocument::Tidy, &parseError);
            const ZRXMLElement root = document.rootElement();
            if (root.isNull()) {
                failure = ZRError(ZRZoteroAPIClientErrorDomain, 3, QStringLiteral("The Zotero server's page is not a feed."));
            } else {
                for (const ZRXMLElement& entry : root.elementsForName(QStringLiteral("entry")))
                    if (entryKind(entry) != EntryKind::Skipped)
                        fetched.append(entry);
                const QList<ZRXMLElement> totals = root.elementsForName(QStringLiteral("zapi:totalResults"));
                if (totals.isEmpty()) {
                    ZRLogInfo(QStringLiteral("ZOTERO: stoppping recursion because results count is 0"));
                } else {
                    const qint64 total = totals.first().stringValue().trimmed().toLongLong();
                    ZRLogInfo(QStringLiteral("ZOTERO: elements=%1, startIndex=%2, maxEntries=%3, totalNumObjects=%4")
                            .arg(totals.size())
                            .arg(startIndex)
                            .arg(maxEntries)
                            .arg(total));
                    last = qint64(startIndex) + maxEntries >= total;
                }
            }
        }
        {
            // The page's items count as open before the page stops being in
            // flight, so the listing cannot end between the two.
            const std::lock_guard lock(listing->mutex);
            listing->openItems += fetched.size() + (failure.isNull() ? 0 : 1);
            listing->pageInFlight = false;
            listing->lastPageRead = last;
            listing->nextStart = startIndex + maxEntries;
        }
        self->m_requestGroup.enter();
        self->m_requestQueue.async([=] {
            // A page that ends the listing early: its failure is reported,
            // then the listing ends once the items asked for before it answer.
            if (!failure.isNull()) {
                if (listing->publicationHandler)
                    listing->publicationHandler(QString(), QString(), failure);
                self->itemAnswered(listing);
            }
            for (const ZRXMLElement& entry : fetched)
                self->fetchEntry(listing, entry);
            self->m_requestGroup.leave();
        });
        self->advance(listing);
        self->m_requestGroup.leave();
    });
}

ZRZoteroAPIClient::EntryKind ZRZoteroAPIClient::entryKind(const ZRXMLElement& entry)
{
    const QVariantMap json = entryJSON(entry);
    if (!json.contains(QStringLiteral("contentType")))
        return EntryKind::BibTeX;
    return json.value(QStringLiteral("contentType")).toString() == QLatin1String("application/pdf") ? EntryKind::PDF
                                                                                                    : EntryKind::Skipped;
}

QVariantMap ZRZoteroAPIClient::entryJSON(const ZRXMLElement& entry)
{
    const QByteArray content = entry.childElementText(QStringLiteral("content")).value_or(QString()).toUtf8();
    return QJsonDocument::fromJson(content).toVariant().toMap();
}

void ZRZoteroAPIClient::fetchEntry(const std::shared_ptr<Listing>& listing, const ZRXMLElement& entry)
{
    const QString itemKey = entry.childElementText(QStringLiteral("zapi:key")).value_or(QString());
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    if (entryKind(entry) == EntryKind::PDF) {
        pdfForUserID(listing->userID,
            [self, listing](const QByteArray& data, const QString& filename, const QString& key, const QString& parent,
                const ZRError& error) {
                if (listing->pdfHandler)
                    listing->pdfHandler(data, filename, key, parent, error);
                self->itemAnswered(listing);
            },
            itemKey, entryJSON(entry));
    } else {
        bibtexItemsForUserID(listing->userID,
            [self, listing](const QString& bibtex, const QString& key, const ZRError& error) {
                if (listing->publicationHandler)
                    listing->publicationHandler(bibtex, key, error);
                self->itemAnswered(listing);
            },
            itemKey);
    }
}

void ZRZoteroAPIClient::itemAnswered(const std::shared_ptr<Listing>& listing)
{
    {
        const std::lock_guard lock(listing->mutex);
        --listing->openItems;
    }
    advance(listing);
}

void ZRZoteroAPIClient::bibtexItemsForUserID(const QString& userID, PublicationHandler handler, const QString& itemKey)
{
    static_cast<void>(userID);
    ZRHTTPRequest request
        = apiRequest(QStringLiteral("/users/%1/items?&itemKey=%2&key=%3").arg(this->userID(), itemKey, apiKey()),
            {{QStringLiteral("format"), QStringLiteral("bibtex")}});
    request.maximumBodySize = maximumPageSize;
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    m_requestGroup.enter();
    ZRClock::shared()->sleepFor(std::chrono::seconds(1));
    send(request, [self, handler, itemKey](const ZRHTTPResult& result) {
        if (!result.error.isNull()) {
            self->m_requestQueue.async([self, handler, error = result.error] {
                if (handler)
                    handler(QString(), QString(), error);
                self->m_requestGroup.leave();
            });
            return;
        }
        if (!result.response.isSuccessful()) {
            if (handler)
                handler(QString(), itemKey, statusError(result.response.statusCode()));
        } else {
            const QString text = QString::fromUtf8(result.data);
            const bool isUTF8 = !result.data.isEmpty() && text.toUtf8() == result.data;
            if (handler) {
                if (isUTF8)
                    handler(text, itemKey, ZRError());
                else
                    handler(QString(), itemKey,
                        ZRError(ZRZoteroAPIClientErrorDomain, 1,
                            QStringLiteral("Response from Zotero server contained no data or had an unexpected "
                                           "character encoding.")));
            }
        }
        self->m_requestGroup.leave();
    });
}

void ZRZoteroAPIClient::pdfForUserID(
    const QString& userID, PDFHandler handler, const QString& itemKey, const QVariantMap& json)
{
    static_cast<void>(userID);
    const ZRHTTPRequest request
        = apiRequest(QStringLiteral("/users/%1/items/%2/file?key=%3").arg(this->userID(), itemKey, apiKey()), {});
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    // The server's name is used to store the file: only a plain file name
    // passes, and an unusable one becomes the item key.
    QString filename = ZRHTTPResponse::sanitizedFilename(json.value(QStringLiteral("filename")).toString());
    if (filename.isEmpty())
        filename = ZRHTTPResponse::sanitizedFilename(itemKey);
    const QString parent = json.value(QStringLiteral("parentItem")).toString();
    m_requestGroup.enter();
    ZRClock::shared()->sleepFor(std::chrono::seconds(1));
    send(request, [self, handler, itemKey, filename, parent](const ZRHTTPResult& result) {
        if (!result.error.isNull()) {
            self->m_requestQueue.async([self, handler, error = result.error] {
                if (handler)
                    handler(QByteArray(), QString(), QString(), QString(), error);
                self->m_requestGroup.leave();
            });
            return;
        }
        if (handler) {
            if (result.response.isSuccessful())
                handler(result.data, filename, itemKey, parent, ZRError());
            else
                handler(QByteArray(), QString(), itemKey, parent, statusError(result.response.statusCode()));
        }
        self->m_requestGroup.leave();
    });
}
