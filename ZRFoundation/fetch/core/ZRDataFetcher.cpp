/*
 * Carries the shared run logic of the fetchers: decide whether an object qualifies, build and
 * start an operation, record the finished run, tell the observer. fetchDataForManagedObject does
 * not ask canHandleManagedObject, so the decision belongs to the caller, before the start.
 * didBeginOperation and didFinishOperation then receive the operation back from the plug-in. The
 * fetch event written at the end links one run to the next, since the following decision compares
 * its time and query. Host rules are one process-wide copy behind a mutex, while operations and
 * fetchers guard their own fields with separate mutexes.
 */
#include "ZRFoundation/fetch/core/ZRDataFetcher.h"

#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/fetch/core/ZRFetchEventController.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPluginDelegate.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFile>

#include <optional>

namespace {

// A static inside a function is built on first use and in a thread-safe way, so the lock exists
// even for a caller that runs during static initialization.
std::mutex& fetcherExclusionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The rules read for the process; absent until the first test.
std::optional<QVariantMap>& fetcherExclusionsCache()
{
    // The optional tells "not read yet" from "read, but empty". A missing rule file is therefore
    // remembered as an empty map and not looked up again until the cache is reset.
    static std::optional<QVariantMap> rules;
    return rules;
}

QString fetcherHostWithoutWww(const QString& host)
{
    if (host.size() > 4 && host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return host.mid(4);
    return host;
}

// A missing entry arrives as an invalid variant and converts to an empty list, so it names nobody.
// The comparison is case-sensitive, and a plug-in with an empty identifier can be matched by "ALL"
// only.
bool fetcherListNames(const QVariant& list, const QString& identifier)
{
    const QStringList names = list.toStringList();
    return names.contains(QStringLiteral("ALL")) || (!identifier.isEmpty() && names.contains(identifier));
}

} // namespace

namespace zr::fetch {

// "ALL" has two roles: as a key it applies to any host, as a list item it applies to any plug-in.
// With the rules ALL -> [A] and example.org -> [B], plug-in A is kept out everywhere, even without
// a host, and B only where the lookup reaches example.org.
bool hostRulesExclude(const ZRPlugin& plugin, const QVariantMap& rules, const QString& hostName)
{
    const QString pluginID = plugin.identifier();
    if (fetcherListNames(rules.value(QStringLiteral("ALL")), pluginID))
        return true;
    if (hostName.isEmpty())
        return false;
    return fetcherListNames(plugin.itemsFromPluginConfigDict(rules, hostName), pluginID);
}

// Each failure ends in an empty map, and so does a file whose top level is not a dictionary. For
// the caller that means no exclusions: without rules the fetchers run.
QVariantMap readPluginRuleFile(const ZRPlugin& plugin, const QString& name)
{
    const QString path = plugin.pathOfLocalPluginConfigFile(name);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ZRPropertyList::read(file.readAll()).toMap();
}

} // namespace zr::fetch

// --- Operation

ZRDataFetcherOperation::ZRDataFetcherOperation(std::shared_ptr<ZRManagedObject> object,
                                               const std::shared_ptr<ZRDataFetcher>& fetcher,
                                               const std::weak_ptr<ZROperationDelegate>& delegate,
                                               const std::weak_ptr<ZROperationObserver>& observer)
    : ZRPluginOperation(zr::uuid(), delegate, observer, true)
    , m_object(std::move(object))
    , m_fetcher(fetcher)
{
}

QString ZRDataFetcherOperation::className() const
{
    return QStringLiteral("ZRDataFetcherOperation");
}

const QSet<qint64>& ZRDataFetcherOperation::nonReschedulingHTTPErrorCodes()
{
    // Requests that cannot succeed however often they are sent: a bad or
    // unsupported address, a refused local peer, a missing file and the like.
    static const QSet<qint64> codes{-1000, -1002, -1008, -1014, -1015, -1016, -1100, -1101, -1102, -1103,
                                    ZRHTTPErrorLocalAddressRefused, ZRHTTPErrorInsecureRedirect};
    return codes;
}

const QSet<qint64>& ZRDataFetcherOperation::reschedulingZRErrorCodes()
{
    static const QSet<qint64> codes{-101, -501, -503};
    return codes;
}

// These codes already mark an end, so cancel leaves them unwrapped. Having 1201 here keeps a
// second cancel from wrapping the result of the first one again.
const QSet<qint64>& ZRDataFetcherOperation::explicitlyNonReschedulingZRErrorCodes()
{
    static const QSet<qint64> codes{1001, 1201, -504};
    return codes;
}

// In ZRHTTPErrorDomain, code -1002 is wrapped and -1001 is not, because only listed codes count
// there. In other domains starting with "ZR" it is the reverse: any code is wrapped unless one of
// the two sets names it, so 1300 is wrapped while -101 stays as it is. Errors of foreign domains
// are left untouched.
bool ZRDataFetcherOperation::wrapsErrorOnCancel(const ZRError& error)
{
    if (error.isNull())
        return false;
    const QString& domain = error.domain();
    // The named domains come before the "ZR" prefix rows: both begin with it,
    // and a time-out of the URL loading must stay retryable.
    if (domain == ZRDataFetcherRelatedArticlesErrorDomain)
        return true;
    if (domain == ZRHTTPErrorDomain)
        return nonReschedulingHTTPErrorCodes().contains(error.code());
    if (domain.startsWith(QLatin1String("ZR")))
        return !reschedulingZRErrorCodes().contains(error.code())
            && !explicitlyNonReschedulingZRErrorCodes().contains(error.code());
    return false;
}

void ZRDataFetcherOperation::cancel()
{
    ZRPluginOperation::cancel();
    const ZRError current = error();
    if (current.isNull()) {
        setError(ZRError::errorWithSender(className(), ZROperationCancelledError, QString()));
        return;
    }
    if (!wrapsErrorOnCancel(current))
        return;
    // The original error travels on as the underlying one, so the reason remains readable after
    // the outer code has become the cancelled one.
    ZRLogInfo(QStringLiteral("Won't reschedule cancelled %1 for query: %2").arg(className(), query()));
    ZRError wrapped = ZRError::errorWithSender(className(), ZROperationCancelledError, QString());
    wrapped.setUnderlyingError(current);
    setError(wrapped);
}

// The error must be stored before cancel runs: cancel looks at it to choose between wrapping and
// keeping, and with none present it would put in a bare cancelled error without the description.
// After the call, error() may therefore be a wrapper with this failure beneath it.
void ZRDataFetcherOperation::failWith(qint64 code, const QString& description, const QString& consoleLine,
                                      const ZRError& underlying)
{
    ZRError failure = ZRError::errorWithSender(className(), code, description);
    if (underlying)
        failure.setUnderlyingError(underlying);
    setError(failure);
    if (!consoleLine.isEmpty())
        ZRLogWarning(consoleLine);
    cancel();
}

// The accessors lock for one field at a time and hand out copies, so other threads may read while
// the operation works. Two calls in a row, such as query and then queryResponse, are not one
// consistent snapshot.
qint64 ZRDataFetcherOperation::requestType() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_requestType;
}

void ZRDataFetcherOperation::setRequestType(qint64 type)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_requestType = type;
}

QString ZRDataFetcherOperation::query() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_query;
}

void ZRDataFetcherOperation::setQuery(const QString& query)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_query = query;
}

QVariant ZRDataFetcherOperation::queryResponse() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_queryResponse;
}

void ZRDataFetcherOperation::setQueryResponse(const QVariant& response)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_queryResponse = response;
}

std::shared_ptr<ZRFetchEvent> ZRDataFetcherOperation::fetchEvent() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_fetchEvent;
}

void ZRDataFetcherOperation::setFetchEvent(const std::shared_ptr<ZRFetchEvent>& event)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_fetchEvent = event;
}

// Null when the observer is gone or is a plain operation observer, so callers have to test the
// result.
std::shared_ptr<ZRDataFetcherOperationObserver> ZRDataFetcherOperation::dataFetcherObserver() const
{
    return std::dynamic_pointer_cast<ZRDataFetcherOperationObserver>(observer());
}

// --- Fetcher

QString ZRDataFetcher::className() const
{
    return QStringLiteral("ZRDataFetcher");
}

void ZRDataFetcher::init()
{
    ZRPlugin::init();
    setImportance(1.0);
    // The queue exists only for work handed to it, so the limit is set here, before a first run;
    // one at a time keeps a fetcher's queued operations from overlapping.
    operationQueue()->setMaxConcurrentOperationCount(1);
}

QStringList ZRDataFetcher::allowedManagedObjectClasses() const
{
    return {QStringLiteral("ZRPublication")};
}

double ZRDataFetcher::importance() const
{
    const std::lock_guard lock(m_fetcherMutex);
    return m_importance;
}

void ZRDataFetcher::setImportance(double importance)
{
    const std::lock_guard lock(m_fetcherMutex);
    m_importance = importance;
}

qint64 ZRDataFetcher::determineQueryInput(QString& query, const ZRManagedObject& object,
                                          const QVariantMap& userInfo) const
{
    static_cast<void>(query);
    static_cast<void>(object);
    static_cast<void>(userInfo);
    return 0;
}

// shared_from_this needs a fetcher already owned by a shared_ptr, so this cannot be called from a
// constructor. An override may answer null, which newOperation passes on.
std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcher::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRDataFetcherOperation>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}

// The query is determined with an empty userInfo here, whatever canHandleManagedObject was given.
// An empty query still yields an operation, just without one set.
std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcher::newOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    if (!object)
        return nullptr;
    const std::shared_ptr<ZRDataFetcherOperation> operation = makeOperation(object, delegate, observer);
    if (!operation)
        return nullptr;
    QString query;
    operation->setRequestType(determineQueryInput(query, *object, {}));
    if (!query.isEmpty())
        operation->setQuery(query);
    // A stored response is taken over only if the event is recent enough and its query is the same
    // as the new one. A changed query thus starts without a response, even seconds after the last
    // run.
    if (cachesResults()) {
        const auto events = ZRFetchEventController::sharedFetchEventController();
        const auto latest = events ? events->latestFetchEventForManagedObject(object.get(), identifier()) : nullptr;
        if (latest && fetchEventIsCurrent(*latest, *object) && latest->query().toString() == operation->query())
            operation->setQueryResponse(latest->queryResponse());
    }
    return operation;
}

// Tests on the object itself come first and end the work early. The rerun result is only noted,
// not returned at once, because a changed query can still overrule it at the end.
bool ZRDataFetcher::canHandleManagedObject(const ZRManagedObject& object, const QVariantMap& userInfo)
{
    if (object.temporary() && !shouldHandleTemporaryObjects())
        return false;
    const bool isPublication = object.modelType() == 0;
    if (isPublication && object.tomelyOnline() && !shouldHandleTomelyOnlineObjects())
        return false;
    bool allowedKind = false;
    for (const QString& className : allowedManagedObjectClasses())
        allowedKind = allowedKind || object.objectClass().isSubclassOfClassNamed(className);
    if (!allowedKind)
        return false;
    if (isPublication) {
        // An online object that gets this far was already accepted by the test above, so the
        // search-result flag holds back only objects that are not online.
        if (object.searchresult() && !object.tomelyOnline() && !shouldHandleSearchResults())
            return false;
        const auto* publication = dynamic_cast<const ZRPublication*>(&object);
        if (publication && publication->marked_deleted())
            return false;
    }

    // The rerun rule.
    bool permitted = true;
    // Stays null for fetchers that persist no events; for them neither the spacing nor the query
    // comparison applies, and permitted remains true.
    std::shared_ptr<ZRFetchEvent> latest;
    if (persistsFetchEvents()) {
        const auto events = ZRFetchEventController::sharedFetchEventController();
        latest = events ? events->latestFetchEventForManagedObject(&object, identifier()) : nullptr;
        if (latest) {
            // With 3600 and a run 600 seconds ago, 600 < 3600 makes the event current, so a
            // fetcher without caching is refused. A caching one is still permitted, since
            // newOperation can hand it the stored response. With -1 the test against -0.9 refuses
            // it; with 0 this block is skipped and the run is permitted.
            const double m = minimumTimeInterval();
            if (m < 0 || m > 0.1) {
                permitted = m >= -0.9;
                if (permitted && !cachesResults())
                    permitted = !fetchEventIsCurrent(*latest, object);
            }
        }
    }

    QString query;
    determineQueryInput(query, object, userInfo);
    if (query.isEmpty())
        return false;

    // A query that is not an HTTP address leaves the host empty, so it is tested against the "ALL"
    // rules alone.
    QString host;
    if (zr::URLStringHasAnyHTTPScheme(query)) {
        const QUrl url(query);
        if (!url.scheme().isEmpty() && !url.host().isEmpty())
            host = fetcherHostWithoutWww(url.host());
    }
    if (!shouldRunForHostName(host))
        return false;

    // A new query always runs.
    if (latest && latest->query().toString() != query)
        return true;
    return permitted;
}

bool ZRDataFetcher::shouldRunForHostName(const QString& hostName) const
{
    return !zr::fetch::hostRulesExclude(*this, dataFetcherExclusions(), hostName);
}

// The delegate is told about the preparation before the operation exists, and with a null plug-in.
// The fetcher passes itself as the operation's delegate. A null object gives a null operation, and
// nothing is started.
std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcher::fetchDataForManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    resetPlugin();
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    if (const auto pluginDelegate = delegate())
        pluginDelegate->pluginWillPrepareOperations(nullptr);
    const auto operation = newOperation(object, self, observer);
    if (operation)
        runOperation(operation);
    return operation;
}

// Skips newOperation, so the caller has to set the request type and query itself before handing
// the operation over.
void ZRDataFetcher::startOperation(const std::shared_ptr<ZRDataFetcherOperation>& operation)
{
    resetPlugin();
    if (const auto pluginDelegate = delegate())
        pluginDelegate->pluginWillPrepareOperations(nullptr);
    runOperation(operation);
}

// The comparison is strict: at 3600 seconds with an interval of 3600 the event is no longer
// current. An interval of 0 makes no past run current, and a run time lying in the future gives a
// negative elapsed time, which counts as current for intervals from 0 up.
bool ZRDataFetcher::fetchEventIsCurrent(const ZRFetchEvent& event, const ZRManagedObject& object) const
{
    static_cast<void>(object);
    const QDateTime now = ZRClock::shared()->now();
    const QDateTime lastRun = event.lastrun_at().isValid() ? event.lastrun_at() : now;
    const double elapsed = static_cast<double>(lastRun.msecsTo(now)) / 1000.0;
    return elapsed < minimumTimeInterval();
}

void ZRDataFetcher::persistOperationAsFetchEvent(const std::shared_ptr<ZRDataFetcherOperation>& operation)
{
    if (!operation || !operation->object())
        return;
    operation->setFetchEvent(
        persistFetchEventForManagedObject(*operation->object(), operation->query(), operation->queryResponse()));
}

// The query is stored because the next canHandleManagedObject compares against it. The response
// goes in only for caching fetchers. With neither present the event is registered without details
// rather than with an empty map.
std::shared_ptr<ZRFetchEvent> ZRDataFetcher::persistFetchEventForManagedObject(const ZRManagedObject& object,
                                                                               const QString& query,
                                                                               const QVariant& response)
{
    QVariantMap details;
    if (!query.isEmpty())
        details.insert(ZRTomelyEventDetailsCachedQueryKey, query);
    if (response.isValid() && cachesResults())
        details.insert(ZRTomelyEventDetailsCachedResultsKey, response);
    const auto events = ZRFetchEventController::sharedFetchEventController();
    const auto coordinator = events ? events->persistentStoreCoordinator() : nullptr;
    if (!coordinator || !coordinator->isDatabaseOpen())
        return nullptr;
    return events->registerFetchEventForManagedObject(
        object, identifier(), details.isEmpty() ? std::nullopt : std::optional<QVariantMap>(details));
}

// The lock is held while the file is read, so simultaneous first callers cause one read. The mutex
// is not recursive: nothing reached from that read may ask for the rules again. The path is looked
// up through whichever fetcher comes first, and the result then serves the others.
QVariantMap ZRDataFetcher::dataFetcherExclusions() const
{
    const std::lock_guard lock(fetcherExclusionsMutex());
    std::optional<QVariantMap>& cache = fetcherExclusionsCache();
    if (!cache)
        cache = zr::fetch::readPluginRuleFile(*this, ZRDataFetcherExclusionsFileName);
    return *cache;
}

void ZRDataFetcher::forgetDataFetcherExclusions()
{
    const std::lock_guard lock(fetcherExclusionsMutex());
    fetcherExclusionsCache().reset();
}

void ZRDataFetcher::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRPlugin::didBeginOperation(operation);
    const auto fetchOperation = std::dynamic_pointer_cast<ZRDataFetcherOperation>(operation);
    if (!fetchOperation)
        return;
    if (const auto observer = fetchOperation->dataFetcherObserver())
        observer->fetchOperationDidStart(fetchOperation);
}

// The event is saved before the observer is told, so the observer can already find it in
// fetchEvent(). Failed runs are recorded as well and therefore count towards the rerun spacing.
void ZRDataFetcher::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRPlugin::didFinishOperation(operation);
    const auto fetchOperation = std::dynamic_pointer_cast<ZRDataFetcherOperation>(operation);
    if (!fetchOperation)
        return;
    if (persistsFetchEvents())
        persistOperationAsFetchEvent(fetchOperation);
    if (const auto observer = fetchOperation->dataFetcherObserver()) {
        if (fetchOperation->error())
            observer->fetchOperationDidFail(fetchOperation);
        else
            observer->fetchOperationDidFinish(fetchOperation);
    }
}

// Importance 2 against 1 gives -1 and sorts first; equal importance, or a plug-in that is no
// fetcher, falls back to the base order. Each value is read under its own short lock, never both
// at once, so two threads comparing the same pair in opposite order cannot block each other.
int ZRDataFetcher::compare(const ZRPlugin& other) const
{
    if (const auto* otherFetcher = dynamic_cast<const ZRDataFetcher*>(&other)) {
        const double mine = importance();
        const double theirs = otherFetcher->importance();
        if (mine > theirs)
            return -1;
        if (mine < theirs)
            return 1;
    }
    return ZRPlugin::compare(other);
}
