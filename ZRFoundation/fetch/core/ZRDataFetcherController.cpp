/*
 * Creates the fetchers, selects those that accept an object, starts them, and keeps a register of
 * who is running for what so that a fetcher is not started twice for one object. A run is entered
 * in the register before it starts and taken out in pluginDidFinishOperation, which identifies it
 * by the operation's fetcher, object and query. After construction, both register tables are
 * touched only inside blocks on m_fetchRunQueue. Creating the shared controller also requests a
 * new copy of the host exclusion rules.
 */
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRef.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRefSearch.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherHTML.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPubMed.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherWebarchive.h"
#include "ZRFoundation/fetch/metrics/ZRDataFetcherAltmetrics.h"
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesGoogleScholar.h"
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticlesPubMed.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/operations/ZROperation.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

// A row is only a recipe: the fetcher comes into being when loadPlugins calls the maker with the
// delegate. Fetchers that compare as equal keep this order in pluginsForManagedObject.
QList<ZRDataFetcherController::FetcherRegistration> ZRDataFetcherController::builtInFetchers()
{
    // The order fetchers are made in; the lists show them by importance.
    return {
        {QStringLiteral("ZRDataFetcherCrossRef"), ZRExternalIDSourceCrossrefFetcher, maker<ZRDataFetcherCrossRef>()},
        {QStringLiteral("ZRDataFetcherPDF"), ZRExternalIDSourcePDF, maker<ZRDataFetcherPDF>()},
        {QStringLiteral("ZRDataFetcherPubMed"), ZRRepositoryIDSourcePUBMEDFetcher, maker<ZRDataFetcherPubMed>()},
        {QStringLiteral("ZRDataFetcherHTML"), ZRExternalIDSourceWeb, maker<ZRDataFetcherHTML>()},
        {QStringLiteral("ZRDataFetcherRelatedArticlesPubMed"), ZRRepositoryIDSourcePUBMED,
         maker<ZRDataFetcherRelatedArticlesPubMed>()},
        {QStringLiteral("ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar"),
         ZRRepositoryIDSourceGSCHOLARRelated, maker<ZRDataFetcherArticlesRelatedByContentSimilarityGoogleScholar>()},
        {QStringLiteral("ZRDataFetcherCitedByArticlesGoogleScholar"), ZRRepositoryIDSourceGSCHOLARCitedBy,
         maker<ZRDataFetcherCitedByArticlesGoogleScholar>()},
        {QStringLiteral("ZRDataFetcherAltmetrics"), ZRExternalIDSourceAltmetrics, maker<ZRDataFetcherAltmetrics>()},
        {QStringLiteral("ZRDataFetcherBookmetrix"), ZRExternalIDSourceBookmetrix, maker<ZRDataFetcherBookmetrix>()},
        {QStringLiteral("ZRDataFetcherCrossRefSearch"), ZRExternalIDSourceCrossrefSearch,
         maker<ZRDataFetcherCrossRefSearch>()},
        {QStringLiteral("ZRDataFetcherWebarchive"), ZRExternalIDSourceWebarchive, maker<ZRDataFetcherWebarchive>()},
    };
}

// The fetchers cannot be made here, because their delegate comes from shared_from_this, which
// works only once a shared_ptr owns the controller. The two reserves set a starting capacity, not
// a limit.
ZRDataFetcherController::ZRDataFetcherController(QList<FetcherRegistration> registry)
    : m_registry(std::move(registry))
    , m_fetchRunQueue(ZRDispatchQueue::create(QStringLiteral("ZRDataFetcherController.fetch.queue")))
{
    m_runningFetchersPerManagedObject.reserve(20);
    m_runningFetchersPerManagedObjectAndQuery.reserve(20);
    zr::fetch::registerThrottleDelays(ZRURLRequestThrottler::shared());
}

// The static is initialized once, even with several threads asking at the same time, and lives
// until the process ends. The rules are requested only after create has returned, since the
// request needs shared_from_this.
std::shared_ptr<ZRDataFetcherController> ZRDataFetcherController::sharedDataFetcherController()
{
    static const std::shared_ptr<ZRDataFetcherController> controller = [] {
        auto made = ZRPluginController::create<ZRDataFetcherController>();
        made->updateDataFetcherConfigFiles();
        return made;
    }();
    return controller;
}

QString ZRDataFetcherController::className() const
{
    return QStringLiteral("ZRDataFetcherController");
}

// Translated once, at the first call, and kept; a translator has to be installed before that to
// have an effect on this text.
QString ZRDataFetcherController::actionString() const
{
    static const QString text = QCoreApplication::translate("ZRDataFetcherController", "Fetching");
    return text;
}

// The delegate is passed on as a weak pointer, so the fetchers the controller owns do not keep it
// alive in turn. Rows without a maker and makers that answer null are skipped. The base step comes
// last, when the fetchers have been appended.
void ZRDataFetcherController::loadPlugins()
{
    const std::weak_ptr<ZRPluginDelegate> delegate(shared_from_this());
    for (const FetcherRegistration& registration : m_registry) {
        if (!registration.make)
            continue;
        if (const auto fetcher = registration.make(delegate))
            appendPlugin(fetcher);
    }
    ZRPluginController::loadPlugins();
}

// The order of the result is the order in which fetchers are started. The sort is stable, so equal
// fetchers stay in plug-in order: importances 1, 2, 1 become 2, 1, 1 with the two ones unswapped.
QList<std::shared_ptr<ZRDataFetcher>> ZRDataFetcherController::pluginsForManagedObject(const ZRManagedObject& object,
                                                                                       const QVariantMap& userInfo)
{
    QList<std::shared_ptr<ZRDataFetcher>> suitable;
    for (const auto& plugin : plugins()) {
        const auto fetcher = std::dynamic_pointer_cast<ZRDataFetcher>(plugin);
        if (fetcher && fetcher->canHandleManagedObject(object, userInfo))
            suitable.append(fetcher);
    }
    std::stable_sort(suitable.begin(), suitable.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    return suitable;
}

// Does not ask whether the fetcher suits the object; callers who pick one themselves must do that
// first. Null means that nothing was started, for instance offline or because the same fetcher is
// still busy with the object. Without a network controller the network counts as reachable.
std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherController::fetchDataForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, const std::shared_ptr<ZRDataFetcher>& fetcher,
    const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    if (!object || !fetcher)
        return nullptr;
    if (fetcher->requiresInternetConnection()) {
        const auto network = ZRNetworkStatusController::sharedNetworkStatusController();
        if (network && !network->networkIsReachable())
            return nullptr;
    }
    // Registering comes after the other checks, because a return behind it would leave the fetcher
    // marked as running. It has to precede the start, since a synchronous run can finish before
    // the call returns, and its removal must find the entry.
    if (!registerRunningFetcher(*fetcher, *object))
        return nullptr;
    return fetcher->fetchDataForManagedObject(object, observer);
}

// The result may be shorter than the list of suitable fetchers, as those that could not be started
// are left out. The same observer is given to each of them.
QList<std::shared_ptr<ZRDataFetcherOperation>> ZRDataFetcherController::fetchDataForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    QList<std::shared_ptr<ZRDataFetcherOperation>> started;
    if (!object)
        return started;
    for (const auto& fetcher : pluginsForManagedObject(*object)) {
        if (auto operation = fetchDataForManagedObject(object, fetcher, observer))
            started.append(operation);
    }
    return started;
}

// Fetcher F, object U and query Q give "F--U--Q". The three values go into a single arg call,
// which replaces the markers in one pass; chained calls would also replace a "%2" that happens to
// stand in an escaped query.
QString ZRDataFetcherController::mapKeyForFetcher(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                                  const QString& queryInput)
{
    return QStringLiteral("%1--%2--%3").arg(fetcher.identifier(), object.uuid(), queryInput);
}

// The guard looks at fetcher and object only: while a run for query A is going on, a second one
// for query B is refused too. The query matters just for the second table, which
// fetcherIsFetchingDataForManagedObject reads. It is worked out before entering the queue, so no
// fetcher code runs inside the block.
bool ZRDataFetcherController::registerRunningFetcher(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                                     const QVariantMap& userInfo)
{
    QString query;
    fetcher.determineQueryInput(query, object, userInfo);
    const QString key = mapKeyForFetcher(fetcher, object, query);
    const QString uuid = object.uuid();
    const QString fetcherID = fetcher.identifier();
    bool registered = false;
    m_fetchRunQueue.sync([&] {
        // Test and insert share one block, so of two threads asking at once only one gets true.
        // The index operator creates a missing set, which is filled right below and so does not
        // remain behind empty.
        QSet<QString>& running = m_runningFetchersPerManagedObject[uuid];
        if (running.contains(fetcherID))
            return;
        if (running.isEmpty())
            running.reserve(5);
        running.insert(fetcherID);
        m_runningFetchersPerManagedObjectAndQuery.insert(key);
        registered = true;
    });
    return registered;
}

// The query must be the one used at registration, otherwise the key differs and its entry stays in
// the second table. Both sides get it from determineQueryInput with an empty userInfo, so an
// override has to answer the same for an unchanged object. Removing something that is not
// registered changes nothing.
void ZRDataFetcherController::unregisterRunningFetcher(const ZRDataFetcher& fetcher, const ZRManagedObject& object,
                                                       const QString& queryInput)
{
    const QString key = mapKeyForFetcher(fetcher, object, queryInput);
    const QString uuid = object.uuid();
    const QString fetcherID = fetcher.identifier();
    m_fetchRunQueue.sync([&] {
        const auto it = m_runningFetchersPerManagedObject.find(uuid);
        if (it != m_runningFetchersPerManagedObject.end()) {
            it->remove(fetcherID);
            // Dropping the emptied set keeps the table down to objects that have a running
            // fetcher.
            if (it->isEmpty())
                m_runningFetchersPerManagedObject.erase(it);
        }
        m_runningFetchersPerManagedObjectAndQuery.remove(key);
    });
}

// No value stands for a null object as well as for an object without running fetchers, so a
// returned set is not empty. It is copied inside the block, and later changes to the register do
// not reach the caller.
std::optional<QSet<QString>> ZRDataFetcherController::runningFetchersForManagedObject(
    const ZRManagedObject* object) const
{
    if (!object)
        return std::nullopt;
    const QString uuid = object->uuid();
    std::optional<QSet<QString>> running;
    m_fetchRunQueue.sync([&] {
        const auto it = m_runningFetchersPerManagedObject.constFind(uuid);
        if (it != m_runningFetchersPerManagedObject.constEnd() && !it->isEmpty())
            running = *it;
    });
    return running;
}

// Answers for the query the object gives now. If the object changed after the start, from query A
// to B, the answer is false although registerRunningFetcher would still refuse a new run.
bool ZRDataFetcherController::fetcherIsFetchingDataForManagedObject(const ZRDataFetcher& fetcher,
                                                                    const ZRManagedObject& object,
                                                                    const QVariantMap& userInfo) const
{
    QString query;
    fetcher.determineQueryInput(query, object, userInfo);
    const QString key = mapKeyForFetcher(fetcher, object, query);
    bool running = false;
    m_fetchRunQueue.sync([&] { running = m_runningFetchersPerManagedObjectAndQuery.contains(key); });
    return running;
}

// Without a configured host the handler is called at once, before this method returns, with empty
// rules and a default error. Callers must be ready for that and must not hold a lock the handler
// needs.
void ZRDataFetcherController::fetchDataFetcherExclusionsWithCompletionHandler(RuleFileCompletion handler)
{
    const QString host = zr::web::configuredValue(zr::web::configurationHostKey);
    if (host.isEmpty()) {
        if (handler)
            handler({}, ZRError());
        return;
    }
    const QUrl url(zr::web::serviceAddress(host, QStringLiteral("/tomely/%1.json").arg(ZRDataFetcherExclusionsFileName)));
    fetchRemotePluginConfigFile(ZRDataFetcherExclusionsFileName, url, std::move(handler));
}

void ZRDataFetcherController::updateDataFetcherConfigFiles(std::function<void(bool stored)> done)
{
    // Held weakly because the answer can arrive after the controller is gone; the rules are then
    // dropped, but done is still called, with false.
    const std::weak_ptr<ZRPluginController> weakSelf = shared_from_this();
    fetchDataFetcherExclusionsWithCompletionHandler(
        [weakSelf, done = std::move(done)](const QVariantMap& rules, const ZRError&) {
            bool stored = false;
            // An empty answer is not stored, so a failed download cannot replace an existing copy
            // with nothing.
            if (const auto self = weakSelf.lock(); self && !rules.isEmpty())
                stored = self->persistRemotePluginConfigDict(rules, ZRDataFetcherExclusionsFileName, nullptr);
            if (done)
                done(stored);
        });
}

// Fetchers call this with a null plug-in, so code added here must not dereference it.
void ZRDataFetcherController::pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin)
{
    // No progress is shown while a fetcher prepares.
    static_cast<void>(plugin);
}

// Frees the fetcher for another run on the same object, after failures too, since the error is not
// looked at. Operations without an object were not registered here and are passed over, as are
// those whose fetcher no longer exists.
void ZRDataFetcherController::pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRPluginController::pluginDidFinishOperation(operation);
    const auto fetchOperation = std::dynamic_pointer_cast<ZRDataFetcherOperation>(operation);
    if (!fetchOperation)
        return;
    const auto fetcher = fetchOperation->fetcher();
    const auto object = fetchOperation->object();
    if (fetcher && object)
        unregisterRunningFetcher(*fetcher, *object, fetchOperation->query());
}

void ZRDataFetcherController::pluginDidFinishWithoutScheduledOperationsForObserver(
    const std::shared_ptr<ZROperationObserver>& observer)
{
    ZRPluginController::pluginDidFinishWithoutScheduledOperationsForObserver(observer);
    if (const auto fetchObserver = std::dynamic_pointer_cast<ZRDataFetcherOperationObserver>(observer))
        fetchObserver->didFinishFetching();
}

// Observers hear of each finished fetch operation before the base class does its part; the base is
// called once for the whole batch, after the loop.
void ZRDataFetcherController::saveFinishedOperationsAfterProcessingOperation(
    const std::shared_ptr<ZROperation>& operation)
{
    for (const auto& finished : finishedOperations(operation)) {
        const auto fetchOperation = std::dynamic_pointer_cast<ZRDataFetcherOperation>(finished);
        if (!fetchOperation)
            continue;
        if (const auto observer = fetchOperation->dataFetcherObserver())
            observer->didUpdateFetching(fetchOperation);
    }
    ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
}
