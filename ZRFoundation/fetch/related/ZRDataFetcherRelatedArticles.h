#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

class ZRPublication;

// One related-articles fetch through the operation road: a cached answer of
// the same query is posted at once; otherwise the fetcher's request step runs
// and the operation waits for it at most operationWait (an answer that comes
// later still sets the result and posts).
class ZRDataFetcherRelatedArticlesOperation : public ZRDataFetcherOperation {
public:
    static constexpr std::chrono::seconds operationWait{20};

    using ZRDataFetcherOperation::ZRDataFetcherOperation;

    QString className() const override;
    void performOperation() override;
};

// The base of the fetchers that answer, for one publication, other
// publications a service relates to it. The answer is a list of temporary
// publications, posted as a related-articles notification (the failure form
// says there are none, whatever the cause: it carries an empty list and no
// error) and cached in the publication's fetch events for six hours as their
// dictionary forms. Each fetcher runs its cache look-ups and requests one
// after the other on its own serial requestQueue.
class ZRDataFetcherRelatedArticles : public ZRDataFetcher {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    using RelatedArticlesHandler = std::function<void(const PublicationList& related, const ZRError& error)>;
    using CachedRelatedArticlesHandler = std::function<void(const PublicationList& related, bool cached)>;

    QString className() const override;
    QString pluginOperationClass() const override;
    bool persistsFetchEvents() const override { return true; }
    bool cachesResults() const override { return true; }
    double minimumTimeInterval() const override { return 21600; }
    bool shouldHandleSearchResults() const override { return true; }
    bool shouldHandleTomelyOnlineObjects() const override { return true; }

    const ZRDispatchQueue& requestQueue() const { return m_requestQueue; }
    // A limit offered to callers; the requests do not read it.
    quint64 maxResultCount() const;
    void setMaxResultCount(quint64 count);

    // On requestQueue: the related publications of the publication's newest
    // fetch event of the fetcher `source`, when it is current and holds a
    // response (cached YES); otherwise none (cached NO). The event's query is
    // not compared.
    void fetchCachedRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication,
                                                  const QString& source,
                                                  const CachedRelatedArticlesHandler& handler);
    // The cached dictionary forms made temporary publications again.
    PublicationList processCachedRelatedArticles(const QVariant& cached) const;
    // The direct entry: without query input the handler gets nothing at once
    // on the caller's thread; else the cache of `source`, or the request step
    // whose answer is recorded under the fetcher's identifier (a failed run
    // records no response). The handler runs on a global queue, then the
    // notification is posted.
    void fetchRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication, const QString& source,
                                            const RelatedArticlesHandler& handler);
    // The member's request; the handler runs on requestQueue (or the queue
    // of the client the member uses). The base raises
    // ZRAbstractMethodException.
    virtual void requestRelatedArticlesForPublication(const std::shared_ptr<ZRPublication>& publication,
                                                      const QString& source, const RelatedArticlesHandler& handler);

    // The cached form of a list: each publication's dictionary form, in order.
    static QVariantList dictionaryRepresentations(const PublicationList& publications);
    // The titles for the log lines.
    static QString titlesOf(const PublicationList& publications);
    // The page or answer at the address as an XML document (`tidy` for HTML),
    // after waiting for the host's turn at the shared throttle; a null
    // document with the transport error, the HTTP status (an error of this
    // class with the status as code) or the parse error.
    static ZRXMLDocument loadXMLDocument(const QUrl& url, bool tidy, ZRError* error);

protected:
    ZRDataFetcherRelatedArticles() = default;
    // The fetcher's creation, then its request queue (labelled with the class
    // name) and the result limit of 20.
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;

private:
    ZRDispatchQueue m_requestQueue;
    std::atomic<quint64> m_maxResultCount{20};
};

namespace zr::fetch {

// The related-articles notification of the list: success when it has
// content, else failure with an empty list and no error.
void postRelatedArticlesNotification(const ZRManagedObject* publication,
                                     const ZRDataFetcherRelatedArticles::PublicationList& related, bool cached,
                                     const QString& sourceIdentifier);

} // namespace zr::fetch
