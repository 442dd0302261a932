#pragma once

#include "ZRFoundation/fetch/fetchers/ZRDataFetcherFileDownload.h"

#include <QString>
#include <QUrl>

#include <memory>

// The download of one publication's web page (its landing page) into the
// library's download folder, attached as its one fetched page (MIME type
// ZRTomelyMimeTypeFetchedHTML), the page the web parsers read. The answer's
// MIME type must contain "html", and a first text of more than 20 characters
// must look like HTML; the record keeps the final address of the download.
class ZRDataFetcherOperationHTML : public ZRDataFetcherFileDownloadOperation {
public:
    using ZRDataFetcherFileDownloadOperation::ZRDataFetcherFileDownloadOperation;
    ZRDataFetcherOperationHTML(const QUrl& url, const std::shared_ptr<ZRDataFetcher>& fetcher,
                               const std::weak_ptr<ZROperationDelegate>& delegate,
                               const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;

    // The processed page record; null until the page was filed.
    std::shared_ptr<ZRPDF> htmlFile() const;
    // The address of the download once its content was checked.
    QUrl htmlURL() const;

protected:
    QString downloadKind() const override { return QStringLiteral("HTML"); }
    void postFailure(const QVariant& file, const ZRError& error) override;
    void checkResponse(const std::shared_ptr<ZRDownloadOperation>& download, const ZRHTTPResponse& response) override;
    void handleProgress(const std::shared_ptr<ZRObservedFileDownloadOperation>& download, bool finished) override;
    void handleFinishedDownload(const std::shared_ptr<ZRObservedFileDownloadOperation>& download) override;

private:
    mutable std::mutex m_htmlMutex;
    QUrl m_htmlURL;
    std::shared_ptr<ZRPDF> m_htmlFile;
};

// Fetches the web page of a publication (its address as the download
// controller chooses it, through the library's proxy): automatic, for online
// objects too, not again within a day, one fetched page per publication.
class ZRDataFetcherHTML : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QString pluginOperationClass() const override;
    bool canRunAutomically() const override { return true; }
    bool shouldHandleTomelyOnlineObjects() const override { return true; }
    double minimumTimeInterval() const override { return 86400; }

    // Request type 9 with the page address (http or https, rewritten through
    // the proxy) of a publication without a fetched page; a change list must
    // name "doi", "isbn", "pmcid", "url" or "external_urls".
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;
    // Whether the publication has its fetched page (whatever its address).
    static bool htmlSupplementExistsForPublication(const ZRManagedObject& publication, const QString& url);

    std::shared_ptr<ZRDataFetcherOperationHTML> fetchHTMLForURL(
        const QUrl& url, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};
