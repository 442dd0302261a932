#pragma once

#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchGroup.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/http/ZROAuth1Client.h"
#include "platform/operations/ZROperationQueue.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ZRXMLElement;

// Code 1: a BibTeX answer that is not UTF-8 text. Code 2: the server answered
// with an error status (user info "status"). Code 3: a page that is not a feed.
// Code 4: a page before the announced total brought no items or only items
// already listed (an empty or repeated page). Code 5: the listing reached its
// page limit before the announced total.
inline const QString ZRZoteroAPIClientErrorDomain = QStringLiteral("ZRZoteroAPIClientErrorDomain");

// Reads a user's library from the Zotero web API (version 2): Atom pages of
// items with JSON content, each regular item as BibTeX and each PDF
// attachment's file, paced to one item request a second. Once the first page
// has told the total, up to three pages are asked for at once, while their
// items are still being fetched (with a bound on the item requests waiting),
// and their answers are taken in the library's order, so items are asked for
// in that order. The done handler runs exactly once, after the last page and
// every item request have answered, also when the listing stops early (after
// the failure was reported). All outstanding work is counted in one group.
//
// A server's pages are not trusted to end: a listing asks for no page at or
// past the total the last page told, nor more than its page limit (the pages
// asked for ahead included), takes no more entries of a page than it asked
// for, skips items it has listed before, and stops with an error at a page
// that brings no items or only those, before the total is reached.
//
// Requests carry the access token's key as "key" in their query: their
// addresses are never logged.
class ZRZoteroAPIClient : public ZROAuth1Client, public std::enable_shared_from_this<ZRZoteroAPIClient> {
public:
    using PublicationHandler = std::function<void(const QString& bibtex, const QString& itemKey, const ZRError& error)>;
    using PDFHandler = std::function<void(const QByteArray& data, const QString& filename, const QString& itemKey,
        const QString& parentItemKey, const ZRError& error)>;
    using DoneHandler = std::function<void()>;

    static std::shared_ptr<ZRZoteroAPIClient> create(const QUrl& baseURL, const QString& consumerKey,
        const QString& consumerSecret);
    ZRZoteroAPIClient(const QUrl& baseURL, const QString& consumerKey, const QString& consumerSecret);

    // Kept in the user defaults "zotero-user-id" and "zotero-username".
    QString userID() const;
    void setUserID(const QString& userID);
    QString username() const;
    void setUsername(const QString& username);
    // Both, written to the disk together.
    void setUser(const QString& userID, const QString& username);

    // The most pages one listing asks for: 300,000 items in pages of 3,
    // more than three days of item requests at one a second.
    static constexpr qint64 maximumPages = 100000;

    // The whole library: pages of 3 from index 0.
    void itemsForUserID(const QString& userID, PublicationHandler publicationHandler, PDFHandler pdfHandler,
        DoneHandler doneHandler);
    // Pages of maxEntries from startIndex, no more than pageLimit of them (nor
    // than maximumPages).
    void atomItemsForUserID(const QString& userID, PublicationHandler publicationHandler, PDFHandler pdfHandler,
        DoneHandler doneHandler, qint32 startIndex, qint32 maxEntries, qint64 pageLimit = maximumPages);
    // Stops every listing running now: no page or item is asked for after
    // it, nothing more is handed to their handlers, and each one's done
    // handler runs once the requests already sent have answered.
    void cancelListings();
    void bibtexItemsForUserID(const QString& userID, PublicationHandler handler, const QString& itemKey);
    void pdfForUserID(const QString& userID, PDFHandler handler, const QString& itemKey, const QVariantMap& json);

    const ZRDispatchQueue& requestQueue() const { return m_requestQueue; }
    std::shared_ptr<ZROperationQueue> urlRequestQueue() const { return m_urlRequestQueue; }
    ZRDispatchGroup requestGroup() const { return m_requestGroup; }

private:
    struct Listing;
    struct Page;
    enum class EntryKind { BibTeX, PDF, Skipped };
    // A page's entry as read where the page arrives, so that the queue that
    // starts the item requests has no reading to do. Skipped entries are kept
    // until the page is taken: they count among the items a page brings.
    struct Entry {
        QString itemKey;
        EntryKind kind = EntryKind::Skipped;
        QVariantMap json;
    };

    // Asks for the next page, or ends the listing, when its state allows.
    void advance(const std::shared_ptr<Listing>& listing);
    void requestPage(const std::shared_ptr<Listing>& listing, qint64 startIndex);
    // A page's answer: the entries to fetch and the total it tells, or why it
    // cannot be read.
    static Page readPage(const ZRHTTPResult& result, qint64 startIndex, qint32 maxEntries);
    // Marks the items the listing has not listed before as listed and keeps
    // only those to fetch; whether the page brought any. Under the listing's lock.
    static bool takeNewEntries(Listing& listing, Page& page);
    static bool isCancelled(Listing& listing);
    void fetchEntry(const std::shared_ptr<Listing>& listing, const Entry& entry);
    void itemAnswered(const std::shared_ptr<Listing>& listing);
    // An entry without a content type is fetched as BibTeX, a PDF attachment
    // as its file; any other attachment is skipped.
    static Entry readEntry(const ZRXMLElement& entry);
    QString apiKey() const;
    ZRHTTPRequest apiRequest(const QString& path, const QMap<QString, QString>& parameters) const;
    // Sends on the URL request queue and hands the result on there. The
    // request is made (and signed) there too, when its turn comes.
    void send(std::function<ZRHTTPRequest()> request, std::function<void(const ZRHTTPResult& result)> handle);
    static ZRError statusError(int status);

    const ZRDispatchQueue m_requestQueue;
    const std::shared_ptr<ZROperationQueue> m_urlRequestQueue;
    const ZRDispatchGroup m_requestGroup;
    // The listings not ended yet, for cancelListings.
    std::mutex m_listingsMutex;
    std::vector<std::weak_ptr<Listing>> m_listings;
};
