#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "platform/http/ZRHTTPClient.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

class ZRPDF;
class ZRPublication;

// One archive of a publication's web page: the page as served with the
// images, stylesheets, scripts and frames it names (ZRPageArchiver: nothing
// on the page is run, every address must be one a page may name), written as
// one property-list file into the library's download folder and attached as a
// supplemental file. A new archive replaces the publication's earlier archives
// of the same address; archives of other addresses stay.
class ZRDataFetcherOperationWebarchive : public ZRDataFetcherOperation {
public:
    static constexpr qint64 errorNoAddress = 1002;
    static constexpr qint64 errorMissingAddress = 1004;
    static constexpr qint64 errorNoArchiveData = 1100;
    static constexpr qint64 errorNoArchivePath = 1101;
    static constexpr qint64 errorLoadFailed = 1201;

    ZRDataFetcherOperationWebarchive(std::shared_ptr<ZRManagedObject> object,
                                     const std::shared_ptr<ZRDataFetcher>& fetcher,
                                     const std::weak_ptr<ZROperationDelegate>& delegate,
                                     const std::weak_ptr<ZROperationObserver>& observer);
    ZRDataFetcherOperationWebarchive(const QUrl& url, const std::shared_ptr<ZRDataFetcher>& fetcher,
                                     const std::weak_ptr<ZROperationDelegate>& delegate,
                                     const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;
    // The family's cancel, the failure notification (once), and the
    // archive's transfers stopped.
    void cancel() override;

    // The written archive record; null until it was written.
    std::shared_ptr<ZRPDF> webarchiveFile() const;

private:
    void failLoad(const ZRError& archiveError);

    mutable std::mutex m_webarchiveMutex;
    std::shared_ptr<ZRPDF> m_webarchiveFile;
    bool m_failurePosted = false;
    bool m_succeeded = false;
    ZRHTTPCancellation m_transfers;
};

// Keeps a self-contained archive of a publication's web page: not automatic
// (the fetch service starts it after the web page was fetched), for online
// objects too, not again within a day, and long-running.
class ZRDataFetcherWebarchive : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QString pluginOperationClass() const override;
    bool shouldHandleTomelyOnlineObjects() const override { return true; }
    double minimumTimeInterval() const override { return 86400; }
    bool isLongRunning() const override { return true; }

    // Request type 9 with the page address (http or https, not rewritten
    // through the proxy) of a publication; a change list must name "doi",
    // "isbn", "pmcid", "url" or "external_urls". An existing archive does not
    // stop it (the fetch service checks that).
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

    // Whether the download controller knows a page address for the publication.
    static bool canAttemptDownloadForPublication(const ZRManagedObject& publication);
    // The publication's archives of `url`, in its order.
    static QList<std::shared_ptr<ZRManagedObject>> webarchiveSupplementsForPublication(
        const ZRPublication& publication, const QString& url);
    static bool webarchiveSupplementExistsForPublication(const ZRPublication& publication, const QString& url);

    // An archive of the page at `url` for no publication; null for an empty URL.
    std::shared_ptr<ZRDataFetcherOperationWebarchive> fetchWebarchiveForURL(
        const QUrl& url, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};
