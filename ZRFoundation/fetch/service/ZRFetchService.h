#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/parsers/ZRWebParser.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class ZRDataFetcherController;
class ZRManagedObject;
class ZRNotification;
class ZRPublication;
class ZRWebParserController;

// The keys of a publication's fetch-service info and of the progress
// notification.
inline const QString ZRTomelyFetchServiceStateKey = QStringLiteral("ZR_Tomely_FetchService_State_Key");
inline const QString ZRTomelyProgressKey = QStringLiteral("ZR_Tomely_Progress_Key");
inline const QString ZRTomelyFetchServiceRegisteredStatesKey
    = QStringLiteral("ZR_Tomely_FetchService_RegisteredStates_Key");
inline const QString ZRTomelyFetchServiceIgnoredFetcherIDsKey
    = QStringLiteral("ZR_Tomely_FetchService_IgnoredFetcherIDs_Key");

// Posted on the main thread with the publication as object. The finish is the
// one the publications controller waits for before it opens a publication
// imported to be opened after its fetch.
inline const QString ZRTomelyFetchServiceDidStartNotification
    = QStringLiteral("ZR_Tomely_FetchServiceDidStart_Notification");
inline const QString ZRTomelyFetchServiceDidProgressNotification
    = QStringLiteral("ZR_Tomely_FetchServiceDidProgress_Notification");
inline const QString& ZRTomelyFetchServiceDidFinishNotification
    = ZRPublicationsController::ZRTomelyFetchServiceDidFinishNotification;

// Where a publication is in the pipeline; the higher, the later.
enum ZRFetchServiceState : qint64 {
    ZRFetchServiceStateNone = 0,
    ZRFetchServiceStateStarted = 10,
    ZRFetchServiceStateDownloadingCrossRefData = 20,
    ZRFetchServiceStateDownloadingHTML = 30,
    ZRFetchServiceStateDownloadingWebarchive = 40,
    ZRFetchServiceStateExtractingDOI = 50,
    ZRFetchServiceStateExtractingDublinCoreData = 60,
    ZRFetchServiceStateExtractingPDFURL = 70,
    ZRFetchServiceStateDownloadingPDF = 80,
    ZRFetchServiceStateReceivingPDF = 90,
};

namespace zr::fetch {

// The identifiers of the fetchers and parsers the service starts.
inline const QString crossRefFetcherID = QStringLiteral("com.halvorsek.tomely2.fetcher.crossref");
inline const QString pdfFetcherID = QStringLiteral("com.halvorsek.tomely2.importer.pdf");
inline const QString webPageFetcherID = QStringLiteral("com.halvorsek.tomely2.importer.web");
inline const QString webarchiveFetcherID = QStringLiteral("com.halvorsek.tomely2.importer.webarchive");
inline const QString doiParserID = QStringLiteral("org.crossref");
inline const QString metaTagParserID = QStringLiteral("org.dublincore");
inline const QString pdfLinkParserID = QStringLiteral("com.adobe.pdf");

// The publication's supplemental files with the extension "webarchive" that
// were fetched from `url`.
QList<std::shared_ptr<ZRManagedObject>> webarchiveSupplementsForPublication(
    const ZRPublication& publication, const QString& url);

} // namespace zr::fetch

// Follows the fetch service's notifications of one publication.
class ZRFetchServiceObserver {
public:
    virtual ~ZRFetchServiceObserver() = default;
    virtual void fetchServiceDidStartHandlingPublication(const ZRNotification&) { }
    virtual void fetchServiceDidProgressHandlingPublication(const ZRNotification&) { }
    virtual void fetchServiceDidFinishHandlingPublication(const ZRNotification&) { }
};

// Completes a publication right after it entered the library: it starts the
// CrossRef fetcher (by DOI), the PDF fetcher (by PDF address) and the web-page
// fetcher; the arrived page starts the web-archive fetcher and the DOI and
// meta-tag parsers, whose findings start CrossRef, the PDF fetcher or the
// PDF-link parser in turn. Meanwhile it keeps one state and one progress per
// publication, computed from the running fetchers and parsers, and posts
// started, progress and finished notifications.
//
// Every update of a publication's entry reads, computes and writes in one
// block on the service's queue, so results may arrive on any thread (parser
// results come on their workers, fetcher results on the main thread): the
// progress never falls while the entry exists, and one finish is posted.
class ZRFetchService : public ZRDataFetcherOperationObserver,
                       public ZRHTMLFetcherNotificationObserver,
                       public ZRWebarchiveFetcherNotificationObserver,
                       public ZRCrossRefFetcherNotificationObserver,
                       public ZRPDFFetcherNotificationObserver,
                       public std::enable_shared_from_this<ZRFetchService> {
public:
    // The program's service over the shared fetcher and parser controllers,
    // made on the first call.
    static std::shared_ptr<ZRFetchService> sharedInstance();
    // Makes the shared service the publications controller's fetch handler.
    static void installAsFetchHandler();

    // A service over these controllers, observing the fetcher notifications.
    static std::shared_ptr<ZRFetchService> create(std::shared_ptr<ZRDataFetcherController> fetchers,
        std::shared_ptr<ZRWebParserController> parsers);
    ~ZRFetchService() override;

    bool ignoresReportingForLongRunningFetchers() const { return m_ignoresLongRunning; }
    void setIgnoresReportingForLongRunningFetchers(bool ignores) { m_ignoresLongRunning = ignores; }

    // --- Entry points

    bool handlePublication(const std::shared_ptr<ZRPublication>& publication);
    // YES when at least one fetcher started.
    bool handlePublication(const std::shared_ptr<ZRPublication>& publication, const QStringList& ignoredFetcherIDs);

    // --- Queries (an empty uuid answers NO or 0)

    bool isHandlingPublication(const ZRPublication* publication) const;
    qint64 fetchServiceStateForPublication(const ZRPublication* publication) const;
    double fetchServiceProgressForPublication(const ZRPublication* publication) const;
    bool fetchServiceHasEncounteredState(qint64 state, const ZRPublication* publication) const;
    bool isHandlingPublicationWithUUID(const QString& uuid) const;
    qint64 fetchServiceStateForPublicationWithUUID(const QString& uuid) const;
    double fetchServiceProgressForPublicationWithUUID(const QString& uuid) const;
    bool fetchServiceHasEncounteredState(qint64 state, const QString& uuid) const;
    QStringList ignoredFetcherIDsForPublicationWithUUID(const QString& uuid) const;
    // Stored only for a publication being handled, and a non-empty list.
    bool setIgnoredFetcherIDs(const QStringList& identifiers, const QString& uuid);
    // A copy of the entry; empty without one.
    QVariantMap fetchServiceInfoForPublicationWithUUID(const QString& uuid) const;

    // Registers the observer for the three service notifications of the
    // publication, held under the observer's address (remove it with
    // ZRNotificationCenter::removeObserver(observer)).
    static void addFetchServiceObserver(ZRFetchServiceObserver* observer, const std::shared_ptr<ZRPublication>& publication);

    // --- Stage starters (YES when something started)

    bool downloadCrossRefDataForDOI(const QString& doi, const std::shared_ptr<ZRPublication>& publication);
    bool downloadPDFWithURL(const QUrl& url, const std::shared_ptr<ZRPublication>& publication);
    bool downloadHTMLForPublication(const std::shared_ptr<ZRPublication>& publication);
    bool downloadWebarchiveForPublication(const std::shared_ptr<ZRPublication>& publication);
    bool extractDOIFromHTMLForPublication(const std::shared_ptr<ZRPublication>& publication);
    bool extractDublinCoreDataFromHTMLForPublication(const std::shared_ptr<ZRPublication>& publication);
    bool extractPDFURLFromHTMLForPublication(const std::shared_ptr<ZRPublication>& publication);

    // NO only for a long-running fetcher while those are not reported.
    bool shouldReportFetcher(const QString& identifier) const;
    // The stage the running fetchers and parsers of the publication make,
    // leaving out those in `ended`: they reported their end already and only
    // still count as running until their operations are through.
    // Workers in `pending` count as running although they have not started;
    // parsers in `starting` count as running even when they have ended.
    qint64 computedStateForPublication(const ZRPublication& publication, const QSet<qint64>& registered,
        const QSet<QString>& ended = {}, const QSet<QString>& pending = {}, const QSet<QString>& starting = {}) const;
    // The update rule, in one block on the service queue. `settled` names
    // pending workers whose start, or its failure, the update reports;
    // `started` the starting parsers whose thread reports it has started them.
    void updateFetchServiceInfoForPublication(const std::shared_ptr<ZRPublication>& publication, qint64 senderState,
        qint64 suggestedState, double downloadProgress, const QSet<QString>& settled = {},
        const QSet<QString>& started = {});
    // The base progress of a state (0 for any other value).
    static double baseProgressForState(qint64 state);

    // --- Fetcher notifications (main thread)

    void didFailToFetchHTML(const ZRNotification& notification) override;
    void didProgressToFetchHTML(const ZRNotification& notification) override;
    void didSucceedToFetchHTML(const ZRNotification& notification) override;
    void didFailToFetchCrossRefData(const ZRNotification& notification) override;
    void didSucceedToFetchCrossRefData(const ZRNotification& notification) override;
    void didFailToFetchWebarchive(const ZRNotification& notification) override;
    void didSucceedToFetchWebarchive(const ZRNotification& notification) override;
    void didFailToFetchPDF(const ZRNotification& notification) override;
    void didProgressToFetchPDF(const ZRNotification& notification) override;
    void didSucceedToFetchPDF(const ZRNotification& notification) override;

    // A parser operation the service started has finished (its worker thread).
    void didFinishParsing(const std::shared_ptr<ZRWebParserOperation>& operation);

private:
    struct Entry {
        std::shared_ptr<ZRPublication> publication;
        qint64 state = 0;
        double progress = 0;
        QSet<qint64> registeredStates;
        QStringList ignoredFetcherIDs;
        // The fetchers and parsers whose end an update reported; one started
        // again leaves the set.
        QSet<QString> endedWorkers;
        // Workers whose start was scheduled on another thread and has not
        // been reported yet: between two stages the entry must not end.
        QSet<QString> pendingWorkers;
        // Parsers another thread is to start. They hold the entry open until
        // that thread reports, also when they have run and ended before it
        // did: their own end settles only their pending mark.
        QSet<QString> startingWorkers;
    };
    // The workers count as running for the publication until an update
    // settles them.
    void markWorkersPending(const ZRPublication& publication, const QSet<QString>& identifiers);
    // The workers count as running for the publication until an update
    // settles them, whether or not they end before.
    void markWorkersStarting(const ZRPublication& publication, const QSet<QString>& identifiers);
    // The worker leaves the ended ones of the publication's entry.
    void forgetEndOfWorker(const QString& identifier, const ZRPublication& publication);
    class ParserObserver;

    ZRFetchService(std::shared_ptr<ZRDataFetcherController> fetchers, std::shared_ptr<ZRWebParserController> parsers);
    void registerForNotifications();
    bool startDataFetcher(const QString& identifier, const std::shared_ptr<ZRPublication>& publication);
    bool startWebParser(const QString& identifier, const std::shared_ptr<ZRPublication>& publication);
    bool isIgnored(const QString& fetcherID, const ZRPublication& publication) const;
    bool fetcherIsRunning(const QString& fetcherID, const ZRPublication& publication) const;
    // The handled publication a fetcher notification names; null without entry.
    std::shared_ptr<ZRPublication> handledPublicationOf(const ZRNotification& notification) const;
    // A fetcher's failure or success that ends its own stage: logged, then
    // the update (stage, none) when the fetcher is reported.
    void endStageOfFetcher(const ZRNotification& notification, const QString& fetcherID, const QString& fetcherName,
        qint64 stage, bool failed);
    void postOnMainThread(const QString& name, const std::shared_ptr<ZRPublication>& publication,
        const QVariantMap& userInfo = {}) const;

    const std::shared_ptr<ZRDataFetcherController> m_fetchers;
    const std::shared_ptr<ZRWebParserController> m_parsers;
    std::shared_ptr<ParserObserver> m_parserObserver;
    const ZRDispatchQueue m_processedPublicationsQueue;
    // Under m_processedPublicationsQueue.
    QHash<QString, Entry> m_fetchServiceInfoByPublication;
    std::atomic<bool> m_ignoresLongRunning{true};
};
