#pragma once

#include "ZRFoundation/fetch/fetchers/ZRDataFetcherFileDownload.h"

#include <QString>
#include <QUrl>

#include <memory>

// Posted on the main thread while a publication's PDF downloads: object the
// publication, user information {"progress": received over expected, 0 to 1}.
inline const QString ZRPDFDownloadUpdateProgressedNotification
    = QStringLiteral("PDFDownloadUpdateProgressedNotification");

// The download of one publication's full text as a PDF into the library's
// download folder, attached as its primary file. The answer must be a PDF:
// an HTML answer ("text/html") is refused with ZRDataFetcherErrorDomain 2 and
// its MIME type under ZRTomelyMIMETypeKey (the fetch service then looks for a
// PDF link on the page), and so is a body that never shows "%PDF-" followed
// by at least one byte.
class ZRDataFetcherOperationPDF : public ZRDataFetcherFileDownloadOperation {
public:
    using ZRDataFetcherFileDownloadOperation::ZRDataFetcherFileDownloadOperation;
    // A download of the address alone, without a library object.
    ZRDataFetcherOperationPDF(const QUrl& url, const std::shared_ptr<ZRDataFetcher>& fetcher,
                              const std::weak_ptr<ZROperationDelegate>& delegate,
                              const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;

    // The processed file record; null until the download was filed.
    std::shared_ptr<ZRPDF> pdf() const;
    // The address whose first bytes were checked; empty until then.
    QUrl pdfURL() const;

protected:
    QString downloadKind() const override { return QStringLiteral("PDF"); }
    void postFailure(const QVariant& file, const ZRError& error) override;
    void checkResponse(const std::shared_ptr<ZRDownloadOperation>& download, const ZRHTTPResponse& response) override;
    void handleProgress(const std::shared_ptr<ZRObservedFileDownloadOperation>& download, bool finished) override;
    void handleFinishedDownload(const std::shared_ptr<ZRObservedFileDownloadOperation>& download) override;

private:
    mutable std::mutex m_pdfMutex;
    QUrl m_pdfURL;
    bool m_signatureSeen = false;
    std::shared_ptr<ZRPDF> m_pdf;
};

// Fetches the PDF of a publication from its download address, else from
// PubMed Central: automatic, for online objects too, not again within a day.
class ZRDataFetcherPDF : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QString pluginOperationClass() const override;
    bool canRunAutomically() const override { return true; }
    bool shouldHandleTomelyOnlineObjects() const override { return true; }
    double minimumTimeInterval() const override { return 86400; }

    // Request type 9 with the download address (or, without one, the PubMed
    // Central PDF address) of a publication that has no primary file yet; a
    // change list must name "external_urls" or "pmcid"; an address that looks
    // like a crawler trap (a DOI-like part ending in 9999) gives none.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

    // Downloads the address without a library object; null for an empty one.
    std::shared_ptr<ZRDataFetcherOperationPDF> fetchPDFForURL(
        const QUrl& url, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};
