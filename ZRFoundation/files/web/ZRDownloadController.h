#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRDownloadOperation.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include <QString>
#include <QUrl>

#include <memory>

class ZRManagedObject;

// The system's authority on web addresses (builders of DOI, PubMed, PubMed
// Central, ISBN and search addresses, the choice of a publication's address,
// the EZProxy rewrite, page fetches and link heuristics), and the shared
// queue of downloads: at most 3 at a time, held while the network is away,
// never persisted.
//
// The address operations are pure functions of their arguments and the proxy
// settings of the shared network-status controller; they answer an empty
// address rather than an error. Hosts come from the configuration
// (ZRWebServiceConfiguration).
class ZRDownloadController : public ZROperationQueueController {
public:
    ZRDownloadController();
    static std::shared_ptr<ZRDownloadController> sharedInstance();
    QString className() const override { return QStringLiteral("ZRDownloadController"); }

    // --- Scheduling

    void scheduleDownloadOperationWithURL(
        const QUrl& url, const std::weak_ptr<ZRDownloadOperationObserver>& observer, bool reportProgress);
    void scheduleDownloadOperationWithURLRequest(const ZRHTTPRequest& request,
        const std::weak_ptr<ZRDownloadOperationObserver>& observer, bool reportProgress, const QVariant& userInfo);
    void scheduleFileDownloadOperationWithURL(const QUrl& url,
        const std::weak_ptr<ZRDownloadOperationObserver>& observer, const QString& destination, bool overwrite,
        bool deleteOnFailure, const QVariant& userInfo);
    // The record's "url" to its "original_path", overwriting, deleting on
    // failure, the record as user info; nothing (null) without "url". With a
    // request, that request is sent (its address, bounds and peer rules) in
    // place of a plain one for the record's "url".
    std::shared_ptr<ZRObservedFileDownloadOperation> scheduleFileDownloadOperationWithPDF(
        const std::shared_ptr<ZRManagedObject>& pdf, const std::weak_ptr<ZRDownloadOperationObserver>& observer,
        const std::optional<ZRHTTPRequest>& request = std::nullopt);

    // --- Builders

    QUrl doiURLForDOI(const QString& doi) const;
    QUrl pmidURLForPMID(const QString& pmid) const;
    QUrl pmcidURLForPMCID(const QString& pmcid) const;
    QUrl pdfDownloadURLForPMCID(const QString& pmcid) const;
    QUrl isbnURLForISBN(const QString& isbn) const;
    QUrl googleSearchURLForQuery(const QString& query) const;
    QUrl googleScholarSearchURLForQuery(const QString& query) const;

    QUrl doiURLForPublication(const ZRManagedObject* publication) const;
    QUrl pmidURLForPublication(const ZRManagedObject* publication) const;
    QUrl pmcidURLForPublication(const ZRManagedObject* publication) const;
    QUrl isbnURLForPublication(const ZRManagedObject* publication) const;
    QUrl googleSearchURLForPublication(const ZRManagedObject* publication) const;
    QUrl googleSearchURLForAuthor(const ZRManagedObject* author) const;

    // --- Choosers

    QUrl urlForPublication(const ZRManagedObject* publication) const;
    QUrl proxyURLForPublication(const ZRManagedObject* publication, bool fallBack, bool blackList) const;
    QUrl nonProxyURLForPublication(const ZRManagedObject* publication, bool fallBack) const;
    QUrl publisherURLForPublication(const ZRManagedObject* publication) const;
    QUrl repositoryURLForPublication(const ZRManagedObject* publication) const;
    QUrl htmlSupplementURLForPublication(const ZRManagedObject* publication) const;

    // --- Texts to addresses and the rewrite

    QUrl urlFromString(const QString& text) const;
    QUrl proxyURLForURL(const QUrl& url) const;
    QUrl nonProxyURLForURL(const QUrl& url) const;
    QUrl proxyURLForURLString(const QString& text, bool escape, bool blackList) const;
    QUrl nonProxyURLForURLString(const QString& text, bool escape) const;

    // Fetches the page through the rewrite (blocking; never on the main
    // thread). When the proxy refuses the host, `proxyUsed` becomes true and
    // the page is fetched without it. The answer's head goes to `response`.
    QByteArray HTMLForURL(const QUrl& url, bool* proxyUsed, std::optional<ZRHTTPResponse>* response) const;

    // --- Heuristics

    static bool URLIsProbablyPDFLink(const QUrl& url);
    static bool mimeTypeRepresentsPDF(const QString& mimeType, const QUrl& url);
    static bool mimeTypeRepresentsMetaData(const QString& mimeType, const QUrl& url);
    static bool mimeTypeRepresentsSupplementalData(const QString& mimeType, const QUrl& url);
    static bool HTMLIsDeniedByProxy(const QString& html, const QUrl& url);
    // The MIME types a page view shows by itself.
    static bool webViewCanShowMIMEType(const QString& mimeType);

private:
    std::shared_ptr<ZRDownloadController> sharedController();
};

class ZRMimeTypeChecker;

// Learns the MIME type of an address from the first answer's head; the body
// is never downloaded.
class ZRMimeTypeCheckerObserver {
public:
    virtual ~ZRMimeTypeCheckerObserver() = default;
    virtual void mimeTypeCheckerFoundMimeType(ZRMimeTypeChecker& checker, const QString& mimeType) = 0;
};

class ZRMimeTypeChecker : public std::enable_shared_from_this<ZRMimeTypeChecker> {
public:
    ZRMimeTypeChecker(ZRHTTPRequest request, std::weak_ptr<ZRMimeTypeCheckerObserver> observer);
    static std::shared_ptr<ZRMimeTypeChecker> checkerWithRequest(
        const ZRHTTPRequest& request, const std::weak_ptr<ZRMimeTypeCheckerObserver>& observer);

    // Synchronous: blocks and answers the type (null after a failure).
    // Otherwise answers null at once and tells the observer on the main queue;
    // a failure tells nobody.
    QString mimeTypeSynchronous(bool synchronous);
    QString mimeType() { return mimeTypeSynchronous(true); }
    static QString mimeTypeWithRequest(const ZRHTTPRequest& request);
    static QString mimeTypeWithURL(const QUrl& url);

    bool failed() const { return m_failed.load(); }
    std::optional<ZRHTTPResponse> currentResponse() const;

private:
    QString check();

    const ZRHTTPRequest m_request;
    const std::weak_ptr<ZRMimeTypeCheckerObserver> m_observer;
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_mutex;
    std::optional<ZRHTTPResponse> m_response;
};
