/*
 * Takes a publication through a chain of downloads and page parses and reports one combined stage
 * and progress for it. handlePublication starts the CrossRef, PDF and web page fetchers; their
 * notifications and the parsers' results start what follows, such as the page's archive, the DOI
 * and meta tag parsers and a PDF found on the page. Results meet in
 * updateFetchServiceInfoForPublication, which works out the stage from the workers still running
 * and the marks in the publication's entry. The entries are guarded by
 * m_processedPublicationsQueue. Follow-up work has to be started before the result that led to it
 * is reported, or the publication could finish in between.
 */
#include "ZRFoundation/fetch/service/ZRFetchService.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserPDF.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QFileInfo>

#include <algorithm>

namespace zr::fetch {

// The address has to equal the file's stored one as text, so callers pass the fully encoded form;
// the extension is compared without regard to case.
QList<std::shared_ptr<ZRManagedObject>> webarchiveSupplementsForPublication(
    const ZRPublication& publication, const QString& url)
{
    // Every file that is not the primary document: a publication whose only
    // file is an archive holds it in the slot of its first file, and it is a
    // supplement all the same.
    QList<std::shared_ptr<ZRManagedObject>> found;
    for (const auto& object : publication.pdfAndSupplementalFiles()) {
        const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
        if (file && !file->is_primary()
            && file->path_extension().compare(QLatin1String("webarchive"), Qt::CaseInsensitive) == 0
            && file->url() == url)
            found.append(object);
    }
    return found;
}

} // namespace zr::fetch

// Hands the service the parses it started; held by the parses' operations.
class ZRFetchService::ParserObserver : public ZRWebParserObserver {
public:
    explicit ParserObserver(std::weak_ptr<ZRFetchService> service) : m_service(std::move(service)) { }
    void didFinishParsing(const std::shared_ptr<ZRWebParserOperation>& operation) override
    {
        // A parse that ends after the service is gone is dropped.
        if (const auto service = m_service.lock())
            service->didFinishParsing(operation);
    }

private:
    // Weak because the service owns this observer: a strong pointer back would keep both alive for
    // good.
    const std::weak_ptr<ZRFetchService> m_service;
};

namespace {

// Null when the notification's object is not a publication.
std::shared_ptr<ZRPublication> fetchServicePublicationOf(const ZRNotification& notification)
{
    return std::dynamic_pointer_cast<ZRPublication>(zr::managedObject(notification));
}

// Whether the publication has its file already. The saved copy of its web
// page and the page's archive are files of the publication too, and the
// first file stands for them all when no primary one is there; neither of
// them is the document a PDF download would bring.
bool fetchServiceHasDocument(const ZRPublication& publication)
{
    const auto file = std::dynamic_pointer_cast<ZRPDF>(publication.pdf());
    if (!file)
        return false;
    // Both tests have to hold: a saved page fails the first by its MIME type, an archive named
    // "page.WebArchive" fails the second, and a PDF passes both.
    return file->mime_type() != ZRTomelyMimeTypeFetchedHTML
        && file->path_extension().compare(QLatin1String("webarchive"), Qt::CaseInsensitive) != 0;
}

} // namespace

std::shared_ptr<ZRFetchService> ZRFetchService::sharedInstance()
{
    static const std::shared_ptr<ZRFetchService> service = ZRFetchService::create(
        ZRDataFetcherController::sharedDataFetcherController(), ZRWebParserController::sharedWebParserController());
    return service;
}

void ZRFetchService::installAsFetchHandler()
{
    // The shared service is asked for only when a publication arrives, so installing the handler
    // while the program loads builds neither the service nor its controllers.
    ZRPublicationsController::setFetchHandler(
        [](const std::shared_ptr<ZRPublication>& publication, const QStringList& ignored) {
            sharedInstance()->handlePublication(publication, ignored);
        });
}

namespace {

// The framework hands imported publications to the service from its loading on.
const bool fetchServiceInstalled = [] {
    ZRFetchService::installAsFetchHandler();
    return true;
}();

} // namespace

std::shared_ptr<ZRFetchService> ZRFetchService::create(
    std::shared_ptr<ZRDataFetcherController> fetchers, std::shared_ptr<ZRWebParserController> parsers)
{
    std::shared_ptr<ZRFetchService> service(new ZRFetchService(std::move(fetchers), std::move(parsers)));
    // The observer needs a weak pointer to the service, which exists only once a shared_ptr owns
    // it, so it can't be made in the constructor.
    service->m_parserObserver = std::make_shared<ParserObserver>(service);
    // Comes last because a notification may start a parser at once, and startWebParser hands out
    // m_parserObserver.
    service->registerForNotifications();
    return service;
}

ZRFetchService::ZRFetchService(
    std::shared_ptr<ZRDataFetcherController> fetchers, std::shared_ptr<ZRWebParserController> parsers)
    : m_fetchers(std::move(fetchers))
    , m_parsers(std::move(parsers))
    , m_processedPublicationsQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.zrfetchservice")))
{
    m_fetchServiceInfoByPublication.reserve(4);
}

ZRFetchService::~ZRFetchService()
{
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // The service is registered once for each of its four observer bases. Under multiple
    // inheritance their addresses can differ, so each removal names the base it was added as.
    center.removeObserver(static_cast<const ZRHTMLFetcherNotificationObserver*>(this));
    center.removeObserver(static_cast<const ZRWebarchiveFetcherNotificationObserver*>(this));
    center.removeObserver(static_cast<const ZRCrossRefFetcherNotificationObserver*>(this));
    center.removeObserver(static_cast<const ZRPDFFetcherNotificationObserver*>(this));
}

void ZRFetchService::registerForNotifications()
{
    zr::fetch::addHTMLFetcherObserver(this);
    zr::fetch::addWebarchiveFetcherObserver(this);
    zr::fetch::addCrossRefFetcherObserver(this);
    zr::fetch::addPDFFetcherObserver(this);
}

// --- Entry points

bool ZRFetchService::handlePublication(const std::shared_ptr<ZRPublication>& publication)
{
    return handlePublication(publication, {});
}

// Starts what the publication already offers: CrossRef with its DOI, the PDF with its address, and
// the web page. True means that at least one fetcher started, even when none of those is reported;
// the notification and the entry depend on the separate report flag.
bool ZRFetchService::handlePublication(
    const std::shared_ptr<ZRPublication>& publication, const QStringList& ignoredFetcherIDs)
{
    using namespace zr::fetch;
    if (!publication || publication->temporary())
        return false;
    bool started = false;
    bool report = false;
    // The argument is tested here because isIgnored, used inside the starters, reads the list from
    // the entry, and this list is only put there at the end. The start comes last in the
    // condition, so an ignored fetcher is never started.
    if (!publication->doi().isEmpty() && !ignoredFetcherIDs.contains(crossRefFetcherID)
        && downloadCrossRefDataForDOI(publication->doi(), publication)) {
        started = true;
        report = shouldReportFetcher(crossRefFetcherID);
    }
    const QUrl pdf(publication->PDFURL());
    if (pdf.isValid() && !pdf.isEmpty() && !ignoredFetcherIDs.contains(pdfFetcherID)
        && downloadPDFWithURL(pdf, publication)) {
        started = true;
        report = report || shouldReportFetcher(pdfFetcherID);
    }
    if (!ignoredFetcherIDs.contains(webPageFetcherID) && downloadHTMLForPublication(publication)) {
        started = true;
        report = report || shouldReportFetcher(webPageFetcherID);
    } else if (!started) {
        // Nothing started, so no entry is made and no start is posted.
        return false;
    }
    if (report) {
        // Posted before the update, so observers hear of the start before the first progress.
        postOnMainThread(ZRTomelyFetchServiceDidStartNotification, publication);
        // Makes the entry. If no reported worker counts as running yet it begins at the started
        // stage with progress 0.05; otherwise the stage of a running worker can take its place.
        updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateNone, ZRFetchServiceStateStarted, 0);
    }
    if (!ignoredFetcherIDs.isEmpty()) {
        if (!report)
            ZRLogError(QStringLiteral("WARNING: Fetchers could not be ignored: %1")
                           .arg(ignoredFetcherIDs.join(QStringLiteral(", "))));
        // The list lives in the entry, so this has to follow the update. Without a report no entry
        // is made here, and the list is kept only if an earlier run's entry is still there.
        setIgnoredFetcherIDs(ignoredFetcherIDs, publication->uuid());
    }
    return started;
}

// --- Queries

bool ZRFetchService::isHandlingPublication(const ZRPublication* publication) const
{
    return publication && isHandlingPublicationWithUUID(publication->uuid());
}

qint64 ZRFetchService::fetchServiceStateForPublication(const ZRPublication* publication) const
{
    return publication ? fetchServiceStateForPublicationWithUUID(publication->uuid()) : 0;
}

double ZRFetchService::fetchServiceProgressForPublication(const ZRPublication* publication) const
{
    return publication ? fetchServiceProgressForPublicationWithUUID(publication->uuid()) : 0;
}

bool ZRFetchService::fetchServiceHasEncounteredState(qint64 state, const ZRPublication* publication) const
{
    return publication && fetchServiceHasEncounteredState(state, publication->uuid());
}

bool ZRFetchService::isHandlingPublicationWithUUID(const QString& uuid) const
{
    // State 0 stands for no entry, so a publication counts as handled from its first recorded
    // stage until its entry is erased.
    return fetchServiceStateForPublicationWithUUID(uuid) != 0;
}

// Reads on the queue that also runs the updates, so it never sees an entry half written. The same
// holds for the other queries below, which is why none of them may be called from a block already
// running on that queue.
qint64 ZRFetchService::fetchServiceStateForPublicationWithUUID(const QString& uuid) const
{
    if (uuid.isEmpty())
        return 0;
    qint64 state = 0;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.constFind(uuid);
        if (it != m_fetchServiceInfoByPublication.constEnd())
            state = it->state;
    });
    return state;
}

// While an entry lives this value does not fall, because an update keeps the higher of the stored
// and the new progress. Without an entry it is 0.
double ZRFetchService::fetchServiceProgressForPublicationWithUUID(const QString& uuid) const
{
    if (uuid.isEmpty())
        return 0;
    double progress = 0;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.constFind(uuid);
        if (it != m_fetchServiceInfoByPublication.constEnd())
            progress = it->progress;
    });
    return progress;
}

// True for stages already passed as well, since the entry collects every stage it was in. Once the
// publication has finished and its entry is erased, the answer is false again.
bool ZRFetchService::fetchServiceHasEncounteredState(qint64 state, const QString& uuid) const
{
    if (uuid.isEmpty())
        return false;
    bool encountered = false;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.constFind(uuid);
        encountered = it != m_fetchServiceInfoByPublication.constEnd() && it->registeredStates.contains(state);
    });
    return encountered;
}

QStringList ZRFetchService::ignoredFetcherIDsForPublicationWithUUID(const QString& uuid) const
{
    QStringList ignored;
    if (uuid.isEmpty())
        return ignored;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.constFind(uuid);
        if (it != m_fetchServiceInfoByPublication.constEnd())
            ignored = it->ignoredFetcherIDs;
    });
    return ignored;
}

// Replaces the stored list rather than adding to it. An empty list is refused, so this can't clear
// one, and false is also the answer when the publication has no entry.
bool ZRFetchService::setIgnoredFetcherIDs(const QStringList& identifiers, const QString& uuid)
{
    if (uuid.isEmpty() || identifiers.isEmpty())
        return false;
    bool stored = false;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.find(uuid);
        if (it == m_fetchServiceInfoByPublication.end())
            return;
        it->ignoredFetcherIDs = identifiers;
        stored = true;
    });
    return stored;
}

// A snapshot of the entry, empty when there is none. The ignored fetchers' key is there only when
// the list has something in it, and the registered states come in no particular order because they
// are kept in a set.
QVariantMap ZRFetchService::fetchServiceInfoForPublicationWithUUID(const QString& uuid) const
{
    QVariantMap info;
    if (uuid.isEmpty())
        return info;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.constFind(uuid);
        if (it == m_fetchServiceInfoByPublication.constEnd())
            return;
        QVariantList states;
        for (const qint64 state : it->registeredStates)
            states.append(state);
        info.insert(ZRTomelyFetchServiceStateKey, it->state);
        info.insert(ZRTomelyProgressKey, it->progress);
        info.insert(ZRTomelyFetchServiceRegisteredStatesKey, states);
        if (!it->ignoredFetcherIDs.isEmpty())
            info.insert(ZRTomelyFetchServiceIgnoredFetcherIDsKey, it->ignoredFetcherIDs);
    });
    return info;
}

void ZRFetchService::addFetchServiceObserver(
    ZRFetchServiceObserver* observer, const std::shared_ptr<ZRPublication>& publication)
{
    if (!observer || !publication)
        return;
    using Callback = void (ZRFetchServiceObserver::*)(const ZRNotification&);
    // Held weakly, so watching a publication does not keep it in memory. The observer itself is
    // held as a bare pointer and must stay alive as long as its registrations.
    const std::weak_ptr<ZRPublication> weakPublication = publication;
    const auto observe = [&](const QString& name, Callback callback) {
        ZRNotificationCenter::defaultCenter().addObserver(
            observer, name, {}, [observer, weakPublication, callback](const ZRNotification& notification) {
                const auto watched = weakPublication.lock();
                // Compares objects, not uuids: a second object for the same publication does not
                // reach the observer.
                if (watched && fetchServicePublicationOf(notification) == watched)
                    (observer->*callback)(notification);
            });
    };
    observe(ZRTomelyFetchServiceDidStartNotification, &ZRFetchServiceObserver::fetchServiceDidStartHandlingPublication);
    observe(ZRTomelyFetchServiceDidProgressNotification,
        &ZRFetchServiceObserver::fetchServiceDidProgressHandlingPublication);
    observe(ZRTomelyFetchServiceDidFinishNotification, &ZRFetchServiceObserver::fetchServiceDidFinishHandlingPublication);
}

// --- Stage starters

bool ZRFetchService::isIgnored(const QString& fetcherID, const ZRPublication& publication) const
{
    return ignoredFetcherIDsForPublicationWithUUID(publication.uuid()).contains(fetcherID);
}

bool ZRFetchService::fetcherIsRunning(const QString& fetcherID, const ZRPublication& publication) const
{
    // Without a fetcher controller, or without a running set for the publication, the answer is
    // false.
    const auto running = m_fetchers ? m_fetchers->runningFetchersForManagedObject(&publication) : std::nullopt;
    return running && running->contains(fetcherID);
}

// Also takes a DOI found on the web page. A publication without one gets it set and saved before
// the fetcher starts, because the fetcher is handed only the publication; the DOI stays even if
// the fetcher then does not start.
bool ZRFetchService::downloadCrossRefDataForDOI(const QString& doi, const std::shared_ptr<ZRPublication>& publication)
{
    if (doi.isEmpty() || !publication || isIgnored(zr::fetch::crossRefFetcherID, *publication))
        return false;
    if (publication->doi() != doi) {
        // A DOI found on the page never replaces the publication's own.
        if (!publication->doi().isEmpty())
            return false;
        publication->setDoi(doi);
        publication->save();
    }
    return startDataFetcher(zr::fetch::crossRefFetcherID, publication);
}

// Refuses when the publication already has its document; a saved page or an archive does not count
// as one. The address travels in the publication's PDFURL, since the fetcher is given no address
// of its own.
bool ZRFetchService::downloadPDFWithURL(const QUrl& url, const std::shared_ptr<ZRPublication>& publication)
{
    if (url.isEmpty() || !publication || isIgnored(zr::fetch::pdfFetcherID, *publication)
        || fetchServiceHasDocument(*publication))
        return false;
    const QString address = url.toString(QUrl::FullyEncoded);
    if (publication->PDFURL() != address)
        publication->setPDFURL(address);
    return startDataFetcher(zr::fetch::pdfFetcherID, publication);
}

bool ZRFetchService::downloadHTMLForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication || isIgnored(zr::fetch::webPageFetcherID, *publication))
        return false;
    return startDataFetcher(zr::fetch::webPageFetcherID, publication);
}

bool ZRFetchService::downloadWebarchiveForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication || isIgnored(zr::fetch::webarchiveFetcherID, *publication))
        return false;
    // The page's address decides whether an archive exists already. With an empty address that
    // check is left out and the fetcher's own canHandleManagedObject decides.
    const QUrl url = ZRDownloadController::sharedInstance()->htmlSupplementURLForPublication(publication.get());
    // One archive of an address is enough.
    if (!url.isEmpty()
        && !zr::fetch::webarchiveSupplementsForPublication(*publication, url.toString(QUrl::FullyEncoded)).isEmpty())
        return false;
    return startDataFetcher(zr::fetch::webarchiveFetcherID, publication);
}

bool ZRFetchService::extractDOIFromHTMLForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    return publication && startWebParser(zr::fetch::doiParserID, publication);
}

bool ZRFetchService::extractDublinCoreDataFromHTMLForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    return publication && startWebParser(zr::fetch::metaTagParserID, publication);
}

// Used when the meta tags gave no PDF address and when a PDF address answered with a web page.
// With a document already there, looking for a link is pointless and no parser starts.
bool ZRFetchService::extractPDFURLFromHTMLForPublication(const std::shared_ptr<ZRPublication>& publication)
{
    return publication && !fetchServiceHasDocument(*publication) && startWebParser(zr::fetch::pdfLinkParserID, publication);
}

// False when the plugin is unknown or no data fetcher, when it can't handle the publication, or
// when the start is refused. Callers read false as "no such stage will follow" and report
// accordingly.
bool ZRFetchService::startDataFetcher(const QString& identifier, const std::shared_ptr<ZRPublication>& publication)
{
    if (!m_fetchers || !publication)
        return false;
    const auto fetcher = std::dynamic_pointer_cast<ZRDataFetcher>(m_fetchers->pluginWithIdentifier(identifier));
    if (!fetcher || !fetcher->canHandleManagedObject(*publication, {}))
        return false;
    const auto observer = std::static_pointer_cast<ZRDataFetcherOperationObserver>(shared_from_this());
    // Done before the start, not after: the new run could end before this method returns, and
    // forgetting late would wipe the mark of its own end.
    forgetEndOfWorker(identifier, *publication);
    if (!m_fetchers->fetchDataForManagedObject(publication, fetcher, observer))
        return false;
    ZRLogInfo(QStringLiteral("ZRFetchService: Starting data fetcher %1").arg(fetcher->name()));
    return true;
}

// The counterpart of startDataFetcher for parsers. Their results come back through
// m_parserObserver to didFinishParsing rather than by notification.
bool ZRFetchService::startWebParser(const QString& identifier, const std::shared_ptr<ZRPublication>& publication)
{
    if (!m_parsers || !publication)
        return false;
    const auto parser = std::dynamic_pointer_cast<ZRWebParser>(m_parsers->pluginWithIdentifier(identifier));
    if (!parser || !parser->canHandleManagedObject(*publication))
        return false;
    // As with fetchers, the old end mark has to go before the new run can set its own.
    forgetEndOfWorker(identifier, *publication);
    if (!m_parsers->parsePublication(publication, parser, m_parserObserver))
        return false;
    ZRLogInfo(QStringLiteral("ZRFetchService: Starting web parser %1").arg(parser->name()));
    return true;
}

// Keeps workers counted as running while their result is being handled, even after their
// controller has dropped them. The mark lasts until an update names the worker as settled. Without
// an entry there is nothing to mark.
void ZRFetchService::markWorkersPending(const ZRPublication& publication, const QSet<QString>& identifiers)
{
    const QString uuid = publication.uuid();
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.find(uuid);
        if (it == m_fetchServiceInfoByPublication.end())
            return;
        it->pendingWorkers += identifiers;
        // An end mark left from before would outweigh the pending one, because ended workers are
        // taken out after pending ones are added.
        it->endedWorkers -= identifiers;
    });
}

// Marks parsers that are about to be started. Unlike a pending mark this one outweighs an end: a
// parser that starts and ends before its start is reported still holds the publication open.
void ZRFetchService::markWorkersStarting(const ZRPublication& publication, const QSet<QString>& identifiers)
{
    const QString uuid = publication.uuid();
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.find(uuid);
        if (it == m_fetchServiceInfoByPublication.end())
            return;
        it->startingWorkers += identifiers;
        it->endedWorkers -= identifiers;
    });
}

// Needed when a worker runs a second time. If CrossRef failed for the publication's own DOI and is
// started again, the old end mark would hide the new run and the publication could finish under
// it.
void ZRFetchService::forgetEndOfWorker(const QString& identifier, const ZRPublication& publication)
{
    const QString uuid = publication.uuid();
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.find(uuid);
        if (it != m_fetchServiceInfoByPublication.end())
            it->endedWorkers.remove(identifier);
    });
}

// --- States

bool ZRFetchService::shouldReportFetcher(const QString& identifier) const
{
    // A fetcher that is not reported still runs, but shapes neither stage nor progress. With the
    // flag off, or for an identifier that is no known fetcher, the answer is to report.
    if (!m_ignoresLongRunning || !m_fetchers)
        return true;
    const auto fetcher = std::dynamic_pointer_cast<ZRDataFetcher>(m_fetchers->pluginWithIdentifier(identifier));
    return !fetcher || !fetcher->isLongRunning();
}

// The progress at which a stage begins; a download's fraction fills the rest up to 1.
double ZRFetchService::baseProgressForState(qint64 state)
{
    switch (state) {
    case ZRFetchServiceStateStarted: return 0.05;
    case ZRFetchServiceStateDownloadingCrossRefData: return 0.10;
    case ZRFetchServiceStateDownloadingHTML: return 0.15;
    case ZRFetchServiceStateDownloadingWebarchive: return 0.20;
    case ZRFetchServiceStateExtractingDOI:
    case ZRFetchServiceStateExtractingDublinCoreData: return 0.25;
    case ZRFetchServiceStateExtractingPDFURL: return 0.30;
    case ZRFetchServiceStateDownloadingPDF: return 0.35;
    case ZRFetchServiceStateReceivingPDF: return 0.40;
    default: return 0;
    }
}

namespace {

// The fetcher or parser whose work a stage is.
QString fetchServiceWorkerOfStage(qint64 state)
{
    using namespace zr::fetch;
    switch (state) {
    case ZRFetchServiceStateDownloadingCrossRefData: return crossRefFetcherID;
    case ZRFetchServiceStateDownloadingHTML: return webPageFetcherID;
    case ZRFetchServiceStateDownloadingWebarchive: return webarchiveFetcherID;
    case ZRFetchServiceStateExtractingDOI: return doiParserID;
    case ZRFetchServiceStateExtractingDublinCoreData: return metaTagParserID;
    case ZRFetchServiceStateExtractingPDFURL: return pdfLinkParserID;
    // Both PDF stages are the work of one fetcher, so the end of either marks the same worker.
    case ZRFetchServiceStateDownloadingPDF:
    case ZRFetchServiceStateReceivingPDF: return pdfFetcherID;
    // None and the started stage belong to no worker. The empty name never matches an ended
    // worker, because only non-empty names are recorded as ended.
    default: return {};
    }
}

} // namespace

// Picks one stage out of all the workers still running. The checks go from the last steps of the
// chain to the first, so with the page and CrossRef both loading the answer is the page's stage,
// and CrossRef's shows only once nothing further along runs.
qint64 ZRFetchService::computedStateForPublication(
    const ZRPublication& publication, const QSet<qint64>& registered, const QSet<QString>& ended,
    const QSet<QString>& pending, const QSet<QString>& starting) const
{
    using namespace zr::fetch;
    const auto fetchers = m_fetchers ? m_fetchers->runningFetchersForManagedObject(&publication) : std::nullopt;
    const auto parsers = m_parsers ? m_parsers->runningParsersForManagedObject(&publication) : std::nullopt;
    // A fetcher's failure or success, and a parser's result, arrive before
    // its operation has ended: were it counted, its own end would hide the
    // neighbours still at work, or keep the entry open after everyone is done.
    const QSet<QString> runningFetchers = (fetchers.value_or(QSet<QString>()) | pending) - ended;
    // Starting parsers are added after the ended ones are removed, so a parser in both sets still
    // counts as running. Pending holds fetchers and parsers alike, which does no harm because each
    // identifier is looked up in just one of the two sets.
    const QSet<QString> runningParsers = ((parsers.value_or(QSet<QString>()) | pending) - ended) | starting;
    const auto reportedAndRunning
        = [&](const QString& id) { return runningFetchers.contains(id) && shouldReportFetcher(id); };
    // The same fetcher serves both PDF stages. Once receiving has been recorded, the publication
    // does not drop back to the downloading stage while the fetcher runs.
    if (reportedAndRunning(pdfFetcherID))
        return registered.contains(ZRFetchServiceStateReceivingPDF) ? ZRFetchServiceStateReceivingPDF
                                                                     : ZRFetchServiceStateDownloadingPDF;
    if (runningParsers.contains(pdfLinkParserID))
        return ZRFetchServiceStateExtractingPDFURL;
    if (runningParsers.contains(metaTagParserID))
        return ZRFetchServiceStateExtractingDublinCoreData;
    if (runningParsers.contains(doiParserID))
        return ZRFetchServiceStateExtractingDOI;
    if (reportedAndRunning(webarchiveFetcherID))
        return ZRFetchServiceStateDownloadingWebarchive;
    if (reportedAndRunning(webPageFetcherID))
        return ZRFetchServiceStateDownloadingHTML;
    if (reportedAndRunning(crossRefFetcherID))
        return ZRFetchServiceStateDownloadingCrossRefData;
    // No reported worker is left, which lets the update end the publication unless it suggests a
    // stage itself.
    return ZRFetchServiceStateNone;
}

// The one place that creates, changes and erases entries' stages. The sender's state names the
// stage whose news this is, the suggested state the one expected next, with 0 for none. Settled
// names workers whose result has now been handled, started the parsers whose launch has now been
// attempted; both lift the marks set earlier by markWorkersPending and markWorkersStarting.
void ZRFetchService::updateFetchServiceInfoForPublication(const std::shared_ptr<ZRPublication>& publication,
    qint64 senderState, qint64 suggestedState, double downloadProgress, const QSet<QString>& settled,
    const QSet<QString>& started)
{
    if (!publication)
        return;
    const QString uuid = publication->uuid();
    // Reading, computing and writing are one step: results of one publication
    // come from the main thread and from parser workers at once.
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.find(uuid);
        const bool hasEntry = it != m_fetchServiceInfoByPublication.end();
        const QSet<qint64> registered = hasEntry ? it->registeredStates : QSet<qint64>();
        // An update that suggests another stage than its sender's reports the
        // end of the sender's; a stage suggested of a worker that ended
        // meanwhile is no longer to come.
        QSet<QString> ended = hasEntry ? it->endedWorkers : QSet<QString>();
        // A progress notice passes the same stage twice and ends nobody. A failed page download
        // passes its own stage and a suggestion of none, so the web page fetcher is marked as
        // ended.
        if (const QString sender = fetchServiceWorkerOfStage(senderState);
            !sender.isEmpty() && senderState != suggestedState)
            ended.insert(sender);
        const qint64 suggested
            = ended.contains(fetchServiceWorkerOfStage(suggestedState)) ? ZRFetchServiceStateNone : suggestedState;
        // Worked on as copies, written back below only if the publication goes on; if it finishes,
        // the entry is erased with its marks.
        const QSet<QString> pending = hasEntry ? it->pendingWorkers - settled : QSet<QString>();
        const QSet<QString> starting = hasEntry ? it->startingWorkers - started : QSet<QString>();
        // Runs inside the block on the entries' queue, so computedStateForPublication has to work
        // from the sets it is given. A call from there to a query such as isIgnored would wait for
        // the queue it is running on.
        const qint64 computed = computedStateForPublication(*publication, registered, ended, pending, starting);
        // Parsers' starts reported for a publication that has finished do
        // not make it begin again: they have run and ended before.
        if (!hasEntry && !started.isEmpty())
            return;
        // The running workers decide, unless they only show the sender's own stage or one numbered
        // below the suggestion. For example, CrossRef fails while the page is loading: the
        // suggestion is none, the computed stage is the page's, and the entry stays open at it.
        // With nobody running both are none and the publication can finish.
        qint64 next = (computed == senderState || computed < suggested) ? suggested : computed;
        // Parsers still to be reported started keep the publication in their
        // stage, even when the update's sender shares it.
        if (next == ZRFetchServiceStateNone && !starting.isEmpty())
            next = computed;
        const qint64 current = hasEntry ? it->state : 0;
        if (next != ZRFetchServiceStateNone) {
            const double base = baseProgressForState(next);
            const double stored = hasEntry ? it->progress : 0;
            // A download's fraction is that of the stage it was reported for,
            // never of a neighbour's stage the publication goes back to.
            const double fraction = (next == suggestedState || next == senderState) ? downloadProgress : 0.0;
            // With half of a PDF received the base is 0.40 and the fraction 0.5, so the result is
            // 0.6 * 0.5 + 0.4 = 0.70. If the publication then goes back to the page's stage with
            // base 0.15, the stored 0.70 stays.
            const double progress = std::max((1.0 - base) * fraction + base, stored);
            Entry& entry = hasEntry ? *it : m_fetchServiceInfoByPublication[uuid];
            if (!hasEntry)
                entry.registeredStates.reserve(10);
            // A strong reference: it keeps the publication alive while it is handled, and
            // handledPublicationOf gives it back to the fetcher callbacks.
            entry.publication = publication;
            entry.state = next;
            entry.progress = progress;
            // Kept for the entry's whole life; besides the queries, the choice between the two PDF
            // stages reads it.
            entry.registeredStates.insert(next);
            entry.endedWorkers = ended;
            entry.pendingWorkers = pending;
            entry.startingWorkers = starting;
            // Only queued here, so observers run outside this block and may call the state
            // queries.
            postOnMainThread(ZRTomelyFetchServiceDidProgressNotification, publication,
                {{ZRTomelyFetchServiceStateKey, next}, {ZRTomelyProgressKey, progress}});
        } else if (current <= senderState || !settled.isEmpty() || !started.isEmpty()) {
            // Finish is posted only when there was an entry, so a late result for a finished
            // publication does not announce it again. An entry whose stage is past the sender's
            // stays, unless the update also settles or starts a worker.
            if (hasEntry) {
                // Progress, recorded stages, marks and the ignored fetchers go with the entry, so
                // the queries then answer as for a publication never handled.
                m_fetchServiceInfoByPublication.erase(it);
                postOnMainThread(ZRTomelyFetchServiceDidFinishNotification, publication);
            }
        }
    });
}

void ZRFetchService::postOnMainThread(
    const QString& name, const std::shared_ptr<ZRPublication>& publication, const QVariantMap& userInfo) const
{
    if (!publication)
        return;
    // Always queued: the posts keep the order of the updates that made them,
    // whichever thread ran those.
    const QVariant object = ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(publication));
    ZRDispatchQueue::main().async(
        [name, object, userInfo] { ZRNotificationCenter::defaultCenter().post(name, object, userInfo); });
}

// --- Fetcher results

std::shared_ptr<ZRPublication> ZRFetchService::handledPublicationOf(const ZRNotification& notification) const
{
    // Fetchers name the publication by uuid. One this service has no entry for, for instance
    // because the fetch was started by someone else, gives null, and the callbacks then do
    // nothing.
    const QString uuid = notification.userInfo().value(ZRTomelyUUIDKey).toString();
    if (uuid.isEmpty())
        return nullptr;
    std::shared_ptr<ZRPublication> publication;
    m_processedPublicationsQueue.sync([&] {
        const auto it = m_fetchServiceInfoByPublication.constFind(uuid);
        if (it != m_fetchServiceInfoByPublication.constEnd() && it->state != 0)
            publication = it->publication;
    });
    return publication;
}

namespace {

QString fetchServiceErrorText(const ZRNotification& notification)
{
    const auto error = notification.userInfo().value(ZRTomelyErrorKey).value<ZRError>();
    // Gives the description followed by domain and code in brackets, as in "text (domain 2)".
    return QStringLiteral("%1 (%2 %3)").arg(error.localizedDescription(), error.domain()).arg(error.code());
}

} // namespace

void ZRFetchService::didFailToFetchHTML(const ZRNotification& notification)
{
    endStageOfFetcher(
        notification, zr::fetch::webPageFetcherID, QStringLiteral("HTML"), ZRFetchServiceStateDownloadingHTML, true);
}

void ZRFetchService::didProgressToFetchHTML(const ZRNotification& notification)
{
    const auto publication = handledPublicationOf(notification);
    if (!publication)
        return;
    const QVariantMap& info = notification.userInfo();
    ZRLogInfo(QStringLiteral("ZRFetchService: HTML fetcher received %1 bytes out of %2 for HTML of publication \"%3\"")
                  .arg(info.value(ZRTomelyProgressReceivedContentLengthKey).toString(),
                      info.value(ZRTomelyProgressExpectedContentLengthKey).toString(), publication->title()));
    // The byte counts go to the log only: the fraction passed is 0, so the page's stage stays at
    // its base of 0.15 or at the higher progress already stored.
    if (shouldReportFetcher(zr::fetch::webPageFetcherID))
        updateFetchServiceInfoForPublication(
            publication, ZRFetchServiceStateDownloadingHTML, ZRFetchServiceStateDownloadingHTML, 0);
}

// Two follow-ups come from a loaded page: its archive, started right here, and the DOI and meta
// tag parsers, started on a worker. Without an archive to report, nothing is sent at this point,
// and the page's end is reported together with the parsers' start.
void ZRFetchService::didSucceedToFetchHTML(const ZRNotification& notification)
{
    const auto publication = handledPublicationOf(notification);
    if (!publication)
        return;
    ZRLogInfo(QStringLiteral("ZRFetchService: HTML fetcher did finish for publication \"%1\"").arg(publication->title()));
    if (downloadWebarchiveForPublication(publication) && shouldReportFetcher(zr::fetch::webarchiveFetcherID))
        updateFetchServiceInfoForPublication(
            publication, ZRFetchServiceStateDownloadingHTML, ZRFetchServiceStateDownloadingWebarchive, 0);
    // The parsers start on a worker: until it has reported, the publication
    // is between two stages and must not be seen as done, even when the
    // parsers it started have already ended.
    const QSet<QString> parsers{zr::fetch::doiParserID, zr::fetch::metaTagParserID};
    // Set before the worker is queued: set inside it, the mark would come too late if another
    // worker's result arrived first and found nobody running.
    markWorkersStarting(*publication, parsers);
    const std::weak_ptr<ZRFetchService> weakSelf = weak_from_this();
    ZRDispatchQueue::global().async([weakSelf, publication, parsers] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        self->extractDOIFromHTMLForPublication(publication);
        // Only this parser's start shapes the suggestion below. A running DOI parser is found by
        // computedStateForPublication itself.
        const bool dublinCore = self->extractDublinCoreDataFromHTMLForPublication(publication);
        // Waits for the main thread, so the values captured by reference stay valid. This is
        // possible only because the block runs on a global queue; from the main thread it would
        // wait for itself.
        ZRDispatchQueue::main().sync([&] {
            // Only the starts are reported here: a parser that has already
            // ended settled its own mark when it did.
            if (dublinCore)
                self->updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateDownloadingHTML,
                    ZRFetchServiceStateExtractingDublinCoreData, 0, {}, parsers);
            else
                self->updateFetchServiceInfoForPublication(
                    publication, ZRFetchServiceStateDownloadingHTML, ZRFetchServiceStateNone, 0, {}, parsers);
        });
    });
}

// The shared ending for fetchers that lead to nothing further, whether they failed or succeeded.
// It suggests no stage, so the publication goes on only if another worker is still running. A
// failure is logged but does not stop the others.
void ZRFetchService::endStageOfFetcher(
    const ZRNotification& notification, const QString& fetcherID, const QString& fetcherName, qint64 stage, bool failed)
{
    const auto publication = handledPublicationOf(notification);
    if (!publication)
        return;
    if (failed)
        ZRLogError(QStringLiteral("ZRFetchService: %1 fetcher did fail for publication \"%2\"\nError: %3")
                       .arg(fetcherName, publication->title(), fetchServiceErrorText(notification)));
    else
        ZRLogInfo(QStringLiteral("ZRFetchService: %1 fetcher did finish for publication \"%2\"")
                      .arg(fetcherName, publication->title()));
    // The end of an unreported fetcher changes nothing, just as its start did not.
    if (shouldReportFetcher(fetcherID))
        updateFetchServiceInfoForPublication(publication, stage, ZRFetchServiceStateNone, 0);
}

void ZRFetchService::didFailToFetchCrossRefData(const ZRNotification& notification)
{
    endStageOfFetcher(notification, zr::fetch::crossRefFetcherID, QStringLiteral("CrossRef"),
        ZRFetchServiceStateDownloadingCrossRefData, true);
}

void ZRFetchService::didSucceedToFetchCrossRefData(const ZRNotification& notification)
{
    endStageOfFetcher(notification, zr::fetch::crossRefFetcherID, QStringLiteral("CrossRef"),
        ZRFetchServiceStateDownloadingCrossRefData, false);
}

void ZRFetchService::didFailToFetchWebarchive(const ZRNotification& notification)
{
    endStageOfFetcher(notification, zr::fetch::webarchiveFetcherID, QStringLiteral("Webarchive"),
        ZRFetchServiceStateDownloadingWebarchive, true);
}

void ZRFetchService::didSucceedToFetchWebarchive(const ZRNotification& notification)
{
    endStageOfFetcher(notification, zr::fetch::webarchiveFetcherID, QStringLiteral("Webarchive"),
        ZRFetchServiceStateDownloadingWebarchive, false);
}

void ZRFetchService::didProgressToFetchPDF(const ZRNotification& notification)
{
    const auto publication = handledPublicationOf(notification);
    if (!publication)
        return;
    const QVariantMap& info = notification.userInfo();
    const qint64 expected = info.value(ZRTomelyProgressExpectedContentLengthKey).toLongLong();
    const qint64 received = info.value(ZRTomelyProgressReceivedContentLengthKey).toLongLong();
    ZRLogInfo(QStringLiteral("ZRFetchService: PDF fetcher received %1 bytes out of %2 for PDF of publication \"%3\"")
                  .arg(received)
                  .arg(expected)
                  .arg(publication->title()));
    // Without a known length the download counts as half done, which shows as 0.70 in the
    // receiving stage. With 300 of 1200 bytes the fraction is 0.25 and the progress 0.4 + 0.6 *
    // 0.25 = 0.55.
    const float fraction = expected > 0 ? float(received) / float(expected) : 0.5F;
    if (shouldReportFetcher(zr::fetch::pdfFetcherID))
        updateFetchServiceInfoForPublication(
            publication, ZRFetchServiceStateReceivingPDF, ZRFetchServiceStateReceivingPDF, double(fraction));
}

void ZRFetchService::didSucceedToFetchPDF(const ZRNotification& notification)
{
    const auto publication = handledPublicationOf(notification);
    if (!publication)
        return;
    ZRLogInfo(QStringLiteral("ZRFetchService: PDF fetcher did finish for publication \"%1\"").arg(publication->title()));
    // Ends the PDF fetcher's stage. If another worker keeps the publication open it shows that
    // worker's stage, with the progress no lower than the download had reached.
    if (shouldReportFetcher(zr::fetch::pdfFetcherID))
        updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateReceivingPDF, 0, 1);
}

void ZRFetchService::didFailToFetchPDF(const ZRNotification& notification)
{
    const auto publication = handledPublicationOf(notification);
    if (!publication)
        return;
    ZRLogError(QStringLiteral("ZRFetchService: PDF fetcher did fail for publication \"%1\"\nError: %2")
                   .arg(publication->title(), fetchServiceErrorText(notification)));
    const auto error = notification.userInfo().value(ZRTomelyErrorKey).value<ZRError>();
    // Read before any follow-up is started, so it is the stage at the moment of failure.
    const qint64 current = fetchServiceStateForPublication(publication.get());
    // The PDF address answered with a web page: its PDF link may be on it.
    // The fetcher counts as running until its end is reported, after the
    // parser it starts, which may end first.
    const QSet<QString> settled{zr::fetch::pdfFetcherID};
    if (shouldReportFetcher(zr::fetch::pdfFetcherID))
        markWorkersPending(*publication, settled);
    // The parser is started by the last test, so it runs only when the error is code 2 of the
    // fetcher domain and the answer was HTML. If it can't start, the failure is reported as an
    // ordinary end below.
    if (error.domain() == ZRDataFetcherErrorDomain && error.code() == 2
        && error.userInfo().value(ZRTomelyMIMETypeKey).toString() == QLatin1String("text/html")
        && extractPDFURLFromHTMLForPublication(publication)) {
        // The failure may come while the entry still shows an earlier stage, such as the page's.
        // Raising the sender to at least the PDF download makes the update mark the PDF fetcher as
        // ended rather than the page's.
        updateFetchServiceInfoForPublication(publication, std::max(current, qint64(ZRFetchServiceStateDownloadingPDF)),
            ZRFetchServiceStateExtractingPDFURL, 0, settled);
        return;
    }
    // No parser took over: the fetcher is settled and ended in one update, and the publication
    // finishes if nobody else is at work.
    if (shouldReportFetcher(zr::fetch::pdfFetcherID))
        updateFetchServiceInfoForPublication(
            publication, std::max(current, qint64(ZRFetchServiceStateDownloadingPDF)), 0, 1, settled);
}

// --- Parser results

void ZRFetchService::didFinishParsing(const std::shared_ptr<ZRWebParserOperation>& operation)
{
    const auto publication = operation ? operation->publication() : nullptr;
    // The parser's own end is reported after the workers it starts: until
    // then it counts as running, or a follow-up that ends first would end
    // the publication in between.
    QSet<QString> settled;
    // The operation's class tells which parser ended. An operation of another class leaves the set
    // empty, so nothing is marked.
    if (std::dynamic_pointer_cast<ZRWebParserOperationDOI>(operation))
        settled = {zr::fetch::doiParserID};
    else if (std::dynamic_pointer_cast<ZRWebParserOperationDublinCore>(operation))
        settled = {zr::fetch::metaTagParserID};
    else if (std::dynamic_pointer_cast<ZRWebParserOperationPDF>(operation))
        settled = {zr::fetch::pdfLinkParserID};
    // From here on every path has to reach an update that carries settled; a path without one
    // would leave the parser pending and the publication open.
    if (publication)
        markWorkersPending(*publication, settled);
    if (const auto doiOperation = std::dynamic_pointer_cast<ZRWebParserOperationDOI>(operation)) {
        const QString doi = doiOperation->bestMatchedDOI();
        // An empty DOI means the page had none to offer, and the parser's stage simply ends.
        if (!doi.isEmpty() && publication) {
            ZRLogInfo(QStringLiteral("ZRFetchService: Web parser operation (\"%1\") did finish for publication "
                                     "\"%2\".\nFound DOI: %3")
                          .arg(operation->className(), publication->title(), doi));
            // The fetcher is started first and the reporting asked afterwards, so a CrossRef run
            // that is not reported still takes place; the parser's stage then ends without a
            // successor. The start is also refused when the publication has a different DOI of its
            // own.
            if (downloadCrossRefDataForDOI(doi, publication) && shouldReportFetcher(zr::fetch::crossRefFetcherID)) {
                updateFetchServiceInfoForPublication(
                    publication, ZRFetchServiceStateExtractingDOI, ZRFetchServiceStateDownloadingCrossRefData, 0, settled);
                return;
            }
        }
        updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateExtractingDOI, 0, 0, settled);
        return;
    }
    if (const auto metaOperation = std::dynamic_pointer_cast<ZRWebParserOperationDublinCore>(operation)) {
        if (publication)
            ZRLogInfo(QStringLiteral("ZRFetchService: Web parser operation (\"%1\") did finish for publication \"%2\"")
                          .arg(operation->className(), publication->title()));
        const auto parsedList = metaOperation->parsedPublications();
        // Only the first parsed record is used, even when the page yields several.
        const auto parsed = parsedList.isEmpty() ? nullptr : parsedList.first();
        if (!parsed || !publication) {
            // Nothing to merge. With a null publication the update returns at once, so this call
            // needs no check of its own.
            updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateExtractingDublinCoreData, 0, 0, settled);
            return;
        }
        // Page data replaces existing values only when its quality is strictly higher; at equal
        // quality it just fills empty fields. If the controller is not a publications controller
        // the merge is left out, but the PDF address found is still followed.
        if (const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller()))
            controller->mergePublication(publication, parsed,
                parsed->quality() > publication->quality() ? ZRMergePolicyOverwrite : ZRMergePolicyFillEmpty, false,
                ZRExternalIDSourceDublinCore);
        const QString pdf = parsed->PDFURL();
        ZRLogInfo(QStringLiteral("ZRFetchService: Web parser operation (\"%1\") found PDF download URL: %2")
                      .arg(operation->className(), pdf));
        if (!pdf.isEmpty()) {
            const bool started = downloadPDFWithURL(QUrl(pdf), publication);
            // A false start can also mean that the PDF is already being loaded, for example since
            // handlePublication. Only when no such download runs does this end the stage without a
            // successor.
            if (!started && !fetcherIsRunning(zr::fetch::pdfFetcherID, *publication)) {
                updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateExtractingDublinCoreData, 0, 0, settled);
                return;
            }
            updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateExtractingDublinCoreData,
                shouldReportFetcher(zr::fetch::pdfFetcherID) ? qint64(ZRFetchServiceStateDownloadingPDF) : 0, 0, settled);
            return;
        }
        // The tags named no PDF, so the page's links are searched instead. No parser starts when
        // the publication already has its document, and then no stage is suggested.
        const bool linkParser = extractPDFURLFromHTMLForPublication(publication);
        updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateExtractingDublinCoreData,
            linkParser ? qint64(ZRFetchServiceStateExtractingPDFURL) : 0, 0, settled);
        return;
    }
    if (const auto pdfOperation = std::dynamic_pointer_cast<ZRWebParserOperationPDF>(operation)) {
        const QUrl url = pdfOperation->pdfURL();
        if (publication)
            ZRLogInfo(QStringLiteral("ZRFetchService: Web parser operation (\"%1\") did finish for publication "
                                     "\"%2\".\nFound PDF download URL: %3")
                          .arg(operation->className(), publication->title(), url.toString()));
        // The last link of the chain: the address found starts the PDF fetcher. Without an
        // address, with a document already there or with a refused start, the parser's stage just
        // ends.
        if (!url.isEmpty() && downloadPDFWithURL(url, publication) && shouldReportFetcher(zr::fetch::pdfFetcherID)) {
            updateFetchServiceInfoForPublication(
                publication, ZRFetchServiceStateExtractingPDFURL, ZRFetchServiceStateDownloadingPDF, 0, settled);
            return;
        }
        updateFetchServiceInfoForPublication(publication, ZRFetchServiceStateExtractingPDFURL, 0, 0, settled);
        return;
    }
    // An operation of an unknown kind can refresh the stage of a handled publication but not
    // finish it: the sender state is 0 and nothing is settled, so an entry with a stage is kept.
    updateFetchServiceInfoForPublication(publication, 0, 0, 0, settled);
}
