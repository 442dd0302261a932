#include "ZRFoundation/import/ZRZoteroAPIClient.h"

#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/operations/ZRClock.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace {

const QString userIDKey = QStringLiteral("zotero-user-id");
const QString usernameKey = QStringLiteral("zotero-username");
// A page of three items or one BibTeX record is small; a file may be large.
constexpr qint64 maximumPageSize = 16 * 1024 * 1024;
// Item requests of later pages waiting while a page is read: enough to keep
// the ten connections busy, few enough that a large library is not queued whole.
constexpr qint64 maximumOpenItems = 32;
// Pages asked for at once once the total is known.
constexpr qint32 maximumPagesAhead = 3;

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

void ZRZoteroAPIClient::setUser(const QString& userID, const QString& username)
{
    // One write of the defaults file (and its flush to the disk) for the
    // two, at every sign-in.
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setString(userID, userIDKey);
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

void ZRZoteroAPIClient::send(
    std::function<ZRHTTPRequest()> request, std::function<void(const ZRHTTPResult& result)> handle)
{
    m_urlRequestQueue->addOperationWithBlock(
        [request = std::move(request), handle = std::move(handle)] { handle(zr::http::send(request())); });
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

struct ZRZoteroAPIClient::Page {
    // Every entry of the page, skipped ones too, until the page is taken;
    // then those to fetch.
    QList<Entry> entries;
    ZRError failure;
    // None: the feed told no total (or the page failed).
    std::optional<qint64> total;
};

// One listing of a library. The first page is asked for alone; once a page
// has told the total, up to maximumPagesAhead pages are asked for at once
// (each page would otherwise wait behind the item requests of the page before
// it), while at most maximumOpenItems item requests wait, and never more
// than the page limit in all. Answers are taken in the library's order,
// whichever arrives first, so items are still asked for in that order, and a
// page that ends the listing (the last one, a failed one, one without a
// total, one that brings no items or only items listed before, the one at
// the page limit, or any once the listing is cancelled) ends it for the pages asked
// for after it: their answers are not read. The done handler runs once,
// after the last page taken and every item request has answered.
struct ZRZoteroAPIClient::Listing {
    QString userID;
    PublicationHandler publicationHandler;
    PDFHandler pdfHandler;
    DoneHandler doneHandler;
    qint32 maxEntries = 3;
    qint64 pageLimit = maximumPages;

    std::mutex mutex;
    // The start of the next page to ask for, and of the next page to take
    // (wide enough that no start a server's total leads to overflows).
    qint64 nextStart = 0;
    qint64 nextTaken = 0;
    // Pages asked for and not yet taken.
    qint64 pagesInFlight() const { return (nextStart - nextTaken) / maxEntries; }
    qint64 pagesAsked = 0;
    qint64 pagesTaken = 0;
    // As the last page taken told it.
    std::optional<qint64> total;
    bool lastPageRead = false;
    bool cancelled = false;
    qint64 openItems = 0;
    bool ended = false;
    // Answers that arrived before the answer of a page ahead of them.
    std::map<qint64, Page> early;
    // The digest of the key of every entry taken so far: an item a server
    // lists again (a page repeated, or items shifted by a change to the
    // library) is fetched once. Digests, as a server's keys may be long.
    QSet<QByteArray> listed;
};

void ZRZoteroAPIClient::atomItemsForUserID(const QString& userID, PublicationHandler publicationHandler,
    PDFHandler pdfHandler, DoneHandler doneHandler, qint32 startIndex, qint32 maxEntries, qint64 pageLimit)
{
    const auto listing = std::make_shared<Listing>();
    listing->userID = userID;
    listing->publicationHandler = std::move(publicationHandler);
    listing->pdfHandler = std::move(pdfHandler);
    listing->doneHandler = std::move(doneHandler);
    listing->maxEntries = std::max<qint32>(maxEntries, 1);
    listing->pageLimit = std::clamp<qint64>(pageLimit, 1, maximumPages);
    listing->nextStart = startIndex;
    listing->nextTaken = startIndex;
    {
        const std::lock_guard lock(m_listingsMutex);
        std::erase_if(m_listings, [](const std::weak_ptr<Listing>& running) { return running.expired(); });
        m_listings.push_back(listing);
    }
    advance(listing);
}

void ZRZoteroAPIClient::cancelListings()
{
    std::vector<std::shared_ptr<Listing>> running;
    {
        const std::lock_guard lock(m_listingsMutex);
        for (const std::weak_ptr<Listing>& weak : m_listings)
            if (std::shared_ptr<Listing> listing = weak.lock())
                running.push_back(std::move(listing));
    }
    for (const std::shared_ptr<Listing>& listing : running) {
        {
            const std::lock_guard lock(listing->mutex);
            listing->cancelled = true;
            listing->lastPageRead = true;
        }
        // Ends it now when nothing it asked for is still on its way.
        advance(listing);
    }
}

bool ZRZoteroAPIClient::isCancelled(Listing& listing)
{
    const std::lock_guard lock(listing.mutex);
    return listing.cancelled;
}

void ZRZoteroAPIClient::advance(const std::shared_ptr<Listing>& listing)
{
    QList<qint64> starts;
    {
        const std::lock_guard lock(listing->mutex);
        if (listing->ended)
            return;
        const qint64 pagesAllowed = listing->total ? maximumPagesAhead : 1;
        while (!listing->lastPageRead && listing->openItems < maximumOpenItems
            && listing->pagesInFlight() < pagesAllowed && listing->pagesAsked < listing->pageLimit
            && (!listing->total || listing->nextStart < *listing->total)) {
            starts.append(listing->nextStart);
            listing->nextStart += listing->maxEntries;
            ++listing->pagesAsked;
        }
        if (starts.isEmpty()) {
            if (!listing->lastPageRead || listing->pagesInFlight() > 0 || listing->openItems > 0)
                return;
            listing->ended = true;
        }
    }
    for (const qint64 start : std::as_const(starts))
        requestPage(listing, start);
    if (!starts.isEmpty())
        return;
    {
        const std::lock_guard lock(m_listingsMutex);
        std::erase_if(m_listings, [&](const std::weak_ptr<Listing>& running) {
            const std::shared_ptr<Listing> other = running.lock();
            return !other || other == listing;
        });
    }
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    m_requestGroup.enter();
    m_requestQueue.async([self, listing] {
        if (listing->doneHandler)
            listing->doneHandler();
        self->m_requestGroup.leave();
    });
}

ZRZoteroAPIClient::Page ZRZoteroAPIClient::readPage(const ZRHTTPResult& result, qint64 startIndex, qint32 maxEntries)
{
    Page page;
    if (!result.error.isNull()) {
        page.failure = result.error;
        return page;
    }
    if (!result.response.isSuccessful()) {
        page.failure = statusError(result.response.statusCode());
        return page;
    }
    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromData(result.data, ZRXMLDocument::Tidy, &parseError);
    const ZRXMLElement root = document.rootElement();
    // A sign-in or error page of a proxy, say, read leniently, has a root
    // too: it is no empty library.
    if (root.isNull() || root.localName() != QLatin1String("feed")) {
        page.failure
            = ZRError(ZRZoteroAPIClientErrorDomain, 3, QStringLiteral("The Zotero server's page is not a feed."));
        return page;
    }
    // No more than were asked for: a page of many more would queue their
    // item requests past every bound (a server that ignores the limit lists
    // the rest again on later pages).
    const QList<ZRXMLElement> entries = root.elementsForName(QStringLiteral("entry"));
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), maxEntries); ++i)
        page.entries.append(readEntry(entries[i]));
    const QList<ZRXMLElement> totals = root.elementsForName(QStringLiteral("zapi:totalResults"));
    if (totals.isEmpty()) {
        ZRLogInfo(QStringLiteral("ZOTERO: stoppping recursion because results count is 0"));
        return page;
    }
    const qint64 total = totals.first().stringValue().trimmed().toLongLong();
    ZRLogInfo(QStringLiteral("ZOTERO: elements=%1, startIndex=%2, maxEntries=%3, totalNumObjects=%4")
                  .arg(totals.size())
                  .arg(startIndex)
                  .arg(maxEntries)
                  .arg(total));
    page.total = total;
    return page;
}

void ZRZoteroAPIClient::requestPage(const std::shared_ptr<Listing>& listing, qint64 startIndex)
{
    const qint32 maxEntries = listing->maxEntries;
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    const auto request = [self, startIndex, maxEntries] {
        ZRHTTPRequest pageRequest = self->apiRequest(
            QStringLiteral("/users/%1/items?key=%2").arg(self->userID(), self->apiKey()),
            {{QStringLiteral("format"), QStringLiteral("atom")}, {QStringLiteral("content"), QStringLiteral("json")},
                {QStringLiteral("limit"), QString::number(maxEntries)},
                {QStringLiteral("start"), QString::number(startIndex)}});
        pageRequest.maximumBodySize = maximumPageSize;
        return pageRequest;
    };
    m_requestGroup.enter();
    send(request, [=](const ZRHTTPResult& result) {
        Page page = readPage(result, startIndex, maxEntries);
        {
            const std::lock_guard lock(listing->mutex);
            listing->early.emplace(startIndex, std::move(page));
            QList<Page> taken;
            for (auto it = listing->early.find(listing->nextTaken); it != listing->early.end();
                 it = listing->early.find(listing->nextTaken)) {
                const qint64 start = it->first;
                Page next = std::move(it->second);
                listing->early.erase(it);
                listing->nextTaken += maxEntries;
                // Asked for ahead of a page that ended the listing.
                if (listing->lastPageRead)
                    continue;
                ++listing->pagesTaken;
                if (!next.failure.isNull()) {
                    listing->lastPageRead = true;
                } else {
                    const bool broughtItems = takeNewEntries(*listing, next);
                    if (!next.total) {
                        listing->lastPageRead = true;
                    } else {
                        listing->total = next.total;
                        listing->lastPageRead = start + maxEntries >= *next.total;
                        // Before the total: a server that would otherwise be
                        // asked for page after page of nothing new.
                        if (!broughtItems && start < *next.total) {
                            listing->lastPageRead = true;
                            next.failure = ZRError(ZRZoteroAPIClientErrorDomain, 4,
                                QStringLiteral("The Zotero server's listing ended at item %1 of the %2 it announced: "
                                               "a page brought no items or only items already listed.")
                                    .arg(start)
                                    .arg(*next.total));
                        } else if (!listing->lastPageRead && listing->pagesTaken >= listing->pageLimit) {
                            listing->lastPageRead = true;
                            next.failure = ZRError(ZRZoteroAPIClientErrorDomain, 5,
                                QStringLiteral("The Zotero listing stopped after %1 pages, at item %2 of the %3 the "
                                               "server announced.")
                                    .arg(listing->pagesTaken)
                                    .arg(start + maxEntries)
                                    .arg(*next.total));
                        }
                    }
                }
                // The page's items count as open before the page stops being
                // in flight, so the listing cannot end between the two.
                listing->openItems += next.entries.size() + (next.failure.isNull() ? 0 : 1);
                taken.append(std::move(next));
            }
            // Queued under the lock: pages taken on two threads keep their order.
            if (!taken.isEmpty()) {
                self->m_requestGroup.enter();
                self->m_requestQueue.async([self, listing, taken = std::move(taken)] {
                    for (const Page& answered : taken) {
                        // A page that ends the listing early: its failure is
                        // reported, then the listing ends once the items asked
                        // for before it answer.
                        if (!answered.failure.isNull()) {
                            if (listing->publicationHandler && !isCancelled(*listing))
                                listing->publicationHandler(QString(), QString(), answered.failure);
                            self->itemAnswered(listing);
                        }
                        for (const Entry& entry : answered.entries)
                            self->fetchEntry(listing, entry);
                    }
                    self->m_requestGroup.leave();
                });
            }
        }
        self->advance(listing);
        self->m_requestGroup.leave();
    });
}

bool ZRZoteroAPIClient::takeNewEntries(Listing& listing, Page& page)
{
    bool broughtItems = false;
    QList<Entry> toFetch;
    for (Entry& entry : page.entries) {
        QByteArray digest = QCryptographicHash::hash(entry.itemKey.toUtf8(), QCryptographicHash::Sha256);
        if (listing.listed.contains(digest))
            continue;
        listing.listed.insert(std::move(digest));
        broughtItems = true;
        if (entry.kind != EntryKind::Skipped)
            toFetch.append(std::move(entry));
    }
    page.entries = std::move(toFetch);
    return broughtItems;
}

ZRZoteroAPIClient::Entry ZRZoteroAPIClient::readEntry(const ZRXMLElement& element)
{
    Entry entry;
    entry.itemKey = element.childElementText(QStringLiteral("zapi:key")).value_or(QString());
    const QByteArray content = element.childElementText(QStringLiteral("content")).value_or(QString()).toUtf8();
    entry.json = QJsonDocument::fromJson(content).toVariant().toMap();
    // Without a content type: a regular item, a note, or content that is not
    // JSON, all fetched as BibTeX. Only PDF attachments are fetched as files.
    const auto type = entry.json.constFind(QStringLiteral("contentType"));
    if (type == entry.json.constEnd())
        entry.kind = EntryKind::BibTeX;
    else if (type->toString() == QLatin1String("application/pdf"))
        entry.kind = EntryKind::PDF;
    return entry;
}

void ZRZoteroAPIClient::fetchEntry(const std::shared_ptr<Listing>& listing, const Entry& entry)
{
    // Neither asked for (nor waited for, as item requests are paced) once
    // the listing is cancelled.
    if (isCancelled(*listing))
        return itemAnswered(listing);
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    if (entry.kind == EntryKind::PDF) {
        pdfForUserID(
            listing->userID,
            [self, listing](const QByteArray& data, const QString& filename, const QString& key, const QString& parent,
                const ZRError& error) {
                if (listing->pdfHandler && !isCancelled(*listing))
                    listing->pdfHandler(data, filename, key, parent, error);
                self->itemAnswered(listing);
            },
            entry.itemKey, entry.json);
    } else {
        bibtexItemsForUserID(
            listing->userID,
            [self, listing](const QString& bibtex, const QString& key, const ZRError& error) {
                if (listing->publicationHandler && !isCancelled(*listing))
                    listing->publicationHandler(bibtex, key, error);
                self->itemAnswered(listing);
            },
            entry.itemKey);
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
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    const auto request = [self, itemKey] {
        ZRHTTPRequest item = self->apiRequest(
            QStringLiteral("/users/%1/items?&itemKey=%2&key=%3").arg(self->userID(), itemKey, self->apiKey()),
            {{QStringLiteral("format"), QStringLiteral("bibtex")}});
        item.maximumBodySize = maximumPageSize;
        return item;
    };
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
    const std::shared_ptr<ZRZoteroAPIClient> self = shared_from_this();
    const auto request = [self, itemKey] {
        return self->apiRequest(
            QStringLiteral("/users/%1/items/%2/file?key=%3").arg(self->userID(), itemKey, self->apiKey()), {});
    };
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
