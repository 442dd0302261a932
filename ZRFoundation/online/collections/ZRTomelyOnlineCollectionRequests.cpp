/*
 * Keeps shared collections and the reading list in step with the online service: it lists,
 * creates, renames and leaves collections, and refreshes one by merging its fetched records into
 * the local library. A refresh claims an entry for its collection, sends the request and hands the
 * answer to m_refreshQueue, where copies are updated, trashed or created. Once claimed, an entry
 * must be ended through didRefreshCollectionFromServer, which releases it and calls the waiting
 * callbacks. The entry tables are used on m_refreshFromServerQueue, while observed names, the
 * request timeout and the hosted files API are guarded by m_mutex.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/operations/ZRPlatformOperation.h"

#include <QJsonDocument>
#include <QSet>

#include <atomic>

namespace {

ZRError collectionsError(qint64 code, const QString& description = {})
{
    return ZRError(ZRTomelyOnlineErrorDomain, code, description);
}

void postCollectionsAnalytics(ZRTomelyOnlineClient* client, const QString& name)
{
    ZRNotificationCenter::defaultCenter().post(
        ZRAnalyticsEventNotification, ZRObjectReference::variant(client), {{ZRAnalyticsEventNameKey, name}});
}

// The processing of one fetched answer. It ends its collection's refresh
// exactly once, also when it is cancelled before it could start (log-out
// cancels the queue while it is suspended, and a suspended queue does not
// start what it holds).
class ZRTomelyOnlineRefreshProcessing final : public ZRPlatformOperation {
public:
    ZRTomelyOnlineRefreshProcessing(std::function<void(const std::function<bool()>&)> work, std::function<void()> endCancelled)
        : m_work(std::move(work))
        , m_endCancelled(std::move(endCancelled))
    {
    }

    void main() override
    {
        // main and cancel both exchange m_ended, and only the first to do so acts. Once main has
        // won, the work itself must end the refresh, including when it later finds itself
        // cancelled.
        if (m_ended.exchange(true))
            return;
        // The work receives a test instead of a fixed value, so it can notice a cancellation that
        // arrives while it is running.
        m_work([this] { return isCancelled(); });
    }

    void cancel() override
    {
        ZRPlatformOperation::cancel();
        // An operation that is already executing is left to end its own refresh; calling
        // m_endCancelled here as well would release the entry while records are still being
        // merged.
        if (!isExecuting() && !isFinished() && !m_ended.exchange(true))
            m_endCancelled();
    }

private:
    std::function<void(const std::function<bool()>&)> m_work;
    std::function<void()> m_endCancelled;
    // Atomic because cancel may be called from a different thread than the one running main.
    std::atomic<bool> m_ended{false};
};

} // namespace

// --- Helpers of the client store

void ZRTomelyOnlineClient::releaseOutsideOwnQueues(std::shared_ptr<ZRTomelyOnlineClient>&& client)
{
    // The empty block takes over the reference and drops it on the global queue. If it is the last
    // one, the client's destructor runs there and not on a queue that the client itself owns.
    if (client)
        ZRDispatchQueue::global().async([held = std::move(client)] { });
}

// Builds the failure handler the requests here share. It passes the error, the response if there
// is one, and a way to repeat the call to handleFailureResponse. The retry looks the client up
// again, because it may be gone by the time the retry runs. When the client is already gone, the
// caller still gets the original error.
ZRTomelyOnlineClient::Failure ZRTomelyOnlineClient::retryingFailure(
    std::function<void(ZRTomelyOnlineClient&)> retry, ErrorCallback failure)
{
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    return [weak, retry = std::move(retry), failure = std::move(failure)](const Operation& operation, const ZRError& error) {
        const auto self = weak.lock();
        if (!self) {
            if (failure)
                failure(error);
            return;
        }
        self->handleFailureResponse(
            operation && operation->hasResponse() ? std::optional(operation->response()) : std::nullopt,
            [weak, retry] {
                if (const auto again = weak.lock())
                    retry(*again);
            },
            failure, error);
    };
}

std::shared_ptr<ZRPublicationsController> ZRTomelyOnlineClient::storePublications() const
{
    // Null without a coordinator, and also when the controller is not of the expected class, so
    // callers have to test the result.
    return m_coordinator ? std::dynamic_pointer_cast<ZRPublicationsController>(
                               m_coordinator->controllerOfClass(ZRPublicationsController::controllerClassName))
                         : nullptr;
}

std::shared_ptr<ZRCollectionsController> ZRTomelyOnlineClient::storeCollections() const
{
    return m_coordinator ? std::dynamic_pointer_cast<ZRCollectionsController>(
                               m_coordinator->controllerOfClass(ZRCollectionsController::controllerClassName))
                         : nullptr;
}

std::shared_ptr<ZRCollection> ZRTomelyOnlineClient::readingListCollection() const
{
    const auto collections = storeCollections();
    return collections ? collections->tomelyOnlineReadingListDividerCollection() : nullptr;
}

ZRHTTPRequest ZRTomelyOnlineClient::directRequest(const QByteArray& method, const QString& path, const QJsonObject& parameters) const
{
    ZRHTTPRequest request = m_http->requestWithMethod(method, path, parameters);
    // The lock is taken after the request has been built and covers only the read of the timeout.
    // A later setRequestTimeout does not alter a request that was already made.
    const std::lock_guard lock(m_mutex);
    request.timeout = m_requestTimeout;
    return request;
}

void ZRTomelyOnlineClient::setRequestTimeout(std::chrono::milliseconds timeout)
{
    const std::lock_guard lock(m_mutex);
    m_requestTimeout = timeout;
}

std::shared_ptr<ZRTomelyOnlineHostedFilesAPI> ZRTomelyOnlineClient::hostedFilesAPI() const
{
    const std::lock_guard lock(m_mutex);
    // Callers get their own shared reference, so the object they are using stays alive even if
    // setHostedFilesAPI replaces it meanwhile. It may be null.
    return m_hostedFiles;
}

void ZRTomelyOnlineClient::setHostedFilesAPI(const std::shared_ptr<ZRTomelyOnlineHostedFilesAPI>& api)
{
    const std::lock_guard lock(m_mutex);
    m_hostedFiles = api;
}

// --- Observed collections

void ZRTomelyOnlineClient::addObservedCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return;
    // The collection is read before the lock is taken, so m_mutex is not held while model code
    // runs.
    const QString uuid = collection->tomelyOnlineUUID();
    const QString name = collection->name();
    const std::lock_guard lock(m_mutex);
    if (!m_observedCollections.contains(collection))
        m_observedCollections.append(collection);
    // Adding a collection again does not duplicate it in the list but does replace its recorded
    // name, which makes the current name the baseline for the next rename. A collection without a
    // UUID is listed but gets no name entry, so didUpdateCollection ignores it.
    if (!uuid.isEmpty())
        m_observedCollectionNames.insert(uuid, name);
}

void ZRTomelyOnlineClient::removeObservedCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return;
    const QString uuid = collection->tomelyOnlineUUID();
    const std::lock_guard lock(m_mutex);
    m_observedCollections.removeAll(collection);
    if (!uuid.isEmpty())
        m_observedCollectionNames.remove(uuid);
}

QHash<QString, QString> ZRTomelyOnlineClient::currentlyObservedCollections() const
{
    const std::lock_guard lock(m_mutex);
    return m_observedCollectionNames;
}

// --- Subscriptions

void ZRTomelyOnlineClient::subscriptionsWithCallback(const SubscriptionsCallback& callback)
{
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    getAuthenticatedPath(
        QStringLiteral("/v1/collections"), {},
        [weak, callback](const Operation&, const QJsonDocument& json) {
            const auto self = weak.lock();
            if (!self)
                return;
            // The shared collections are taken out of observation before the callback and put back
            // after it. A name the callback sets in between becomes the recorded baseline and is
            // not a local rename to be sent to the service.
            const auto collections = self->storeCollections();
            if (collections)
                for (const auto& shared : collections->collectionsOfType(ZRCollectionTypeTomelyOnlineShared))
                    self->removeObservedCollection(shared);
            // An answer that is not an array reaches the callback as an empty error without a
            // list, so callers must check both.
            if (callback)
                callback({}, json.isArray() ? std::optional(json.array().toVariantList()) : std::nullopt);
            // Collections the callback made or deleted count.
            if (collections)
                for (const auto& shared : collections->collectionsOfType(ZRCollectionTypeTomelyOnlineShared))
                    self->addObservedCollection(shared);
        },
        retryingFailure([callback](ZRTomelyOnlineClient& again) { again.subscriptionsWithCallback(callback); },
            [callback](const ZRError& handled) {
                if (callback)
                    callback(handled, std::nullopt);
            }));
}

// --- Refreshing

void ZRTomelyOnlineClient::refreshReadingList(const std::shared_ptr<ZRCollection>& collection, const RefreshCallback& callback)
{
    refreshCollection(collection, callback);
}

void ZRTomelyOnlineClient::refreshCollection(const std::shared_ptr<ZRCollection>& collection, const RefreshCallback& callback)
{
    // The callback is wrapped in a shared handle because waiting callbacks are told apart by
    // pointer; std::function objects cannot be compared with each other. Every call through this
    // overload makes a new handle, so passing the same function twice gets two answers.
    refreshCollection(collection, callback ? std::make_shared<const RefreshCallback>(callback) : RefreshCallbackHandle());
}

void ZRTomelyOnlineClient::refreshCollection(const std::shared_ptr<ZRCollection>& collection, const RefreshCallbackHandle& callback)
{
    refreshCollectionEntered(collection, callback, false);
}

void ZRTomelyOnlineClient::refreshCollectionEntered(
    const std::shared_ptr<ZRCollection>& collection, const RefreshCallbackHandle& callback, bool ownsEntry, bool fresh)
{
    // Ending: through the entry once this refresh owns it, else straight to
    // the caller.
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    // A refresh that owns the entry must not answer the caller directly: the entry would stay in
    // the table, and later refreshes of this collection would wait on it without ever starting.
    const auto end = [weak, collection, callback, ownsEntry](const ZRError& error) {
        const auto self = weak.lock();
        if (ownsEntry && self)
            self->didRefreshCollectionFromServer(collection, error);
        else if (callback && *callback)
            (*callback)(error);
    };
    if (!collection) {
        end(collectionsError(ZRTomelyOnlineErrorGeneral));
        return;
    }
    // 1. Tokens.
    if (refreshToken().isEmpty()) {
        end(collectionsError(ZRTomelyOnlineErrorReauthentication));
        return;
    }
    // The access token is fetched before the entry is claimed, and the function then starts over
    // with the same arguments. A failure to get the token ends the refresh through the same path
    // as the other early errors.
    if (accessToken().isEmpty()) {
        refreshAccessTokenWithSuccess(
            [weak, collection, callback, ownsEntry, fresh] {
                if (const auto self = weak.lock())
                    self->refreshCollectionEntered(collection, callback, ownsEntry, fresh);
            },
            end);
        // Returning here leaves nothing unanswered: the callback, if there is one, has been queued
        // on the running refresh or on the one that follows it.
        return;
    }
    // 2. One refresh per collection: later callers wait for it.
    if (!ownsEntry && !shouldRefreshCollection(collection, callback, fresh))
        return;

    // 3. The request, straight to the service.
    const bool readingList = collection->type() == ZRCollectionTypeReadingList;
    const QString subsection = subsectionNameForCollection(collection).value_or(QString());
    // The UUID is percent-encoded so that it stays a single path segment; "a/b" would become
    // "a%2Fb".
    const QString path = readingList
        ? QStringLiteral("/v1/readinglist")
        : QStringLiteral("/v1/collections/%1/publications").arg(QString::fromUtf8(QUrl::toPercentEncoding(collection->tomelyOnlineUUID())));
    collection->setSubsection(subsection);
    const auto success = [weak, collection, subsection, readingList](const Operation&, const QJsonDocument& json) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Anything but an array of objects is refused whole: a broken answer
        // must never empty the collection.
        bool wellFormed = json.isArray() && json.array().size() <= maximumCollectionRecords;
        const QJsonArray records = json.array();
        for (qsizetype i = 0; wellFormed && i < records.size(); ++i)
            wellFormed = records.at(i).isObject();
        // An empty array passes this check and means that the collection is empty at the service,
        // so its local members go to the trash. An array such as [{}, 3] is refused because of its
        // second element, and the local members stay untouched.
        if (!wellFormed) {
            ZRLogError(QStringLiteral("Tomely Online: the answer for collection %1 is not a list of records").arg(collection->uuid()));
            self->didRefreshCollectionFromServer(collection,
                collectionsError(ZRTomelyOnlineErrorGeneral, QObject::tr("The service's answer could not be read.")));
            return;
        }
        // The merge runs as an operation on m_refreshQueue and not in the response callback. The
        // second function covers an operation cancelled before it starts, which would otherwise
        // leave the entry claimed.
        auto processing = std::make_shared<ZRTomelyOnlineRefreshProcessing>(
            [weak, collection, records, subsection](const std::function<bool()>& cancelled) {
                auto client = weak.lock();
                if (!client)
                    return;
                client->processRefreshedRecords(collection, records, subsection, cancelled);
                // The strong reference taken above may by now be the last one, so it is handed
                // away before this operation returns.
                releaseOutsideOwnQueues(std::move(client));
            },
            [weak, collection] {
                if (const auto client = weak.lock())
                    client->didRefreshCollectionFromServer(collection, {});
            });
        // The reading list goes ahead of shared collections that are still waiting in the queue.
        if (readingList)
            processing->setQueuePriority(ZROperationQueuePriority::High);
        self->m_refreshQueue->addOperation(processing);
    };
    // The retry already owns this refresh's entry.
    const Failure handled = retryingFailure(
        [collection, callback](ZRTomelyOnlineClient& again) { again.refreshCollectionEntered(collection, callback, true); },
        [weak, collection](const ZRError& error) {
            if (const auto again = weak.lock())
                again->didRefreshCollectionFromServer(collection, error);
        });
    // The error is logged before it is handled, so the log also shows failures that a retry then
    // recovers from.
    const auto failure = [handled](const Operation& operation, const ZRError& error) {
        ZRLogError(error.debugDescription());
        handled(operation, error);
    };
    m_http->enqueue(m_http->operationWithRequest(directRequest("GET", path), success, failure));
}

// Merges the fetched records into the collection in two passes: existing members first, then the
// records that are left. With local copies A, A, B and records A, C, the first A is updated, the
// second deleted, B trashed and C created. Each way out calls didRefreshCollectionFromServer,
// since the entry is still claimed here.
void ZRTomelyOnlineClient::processRefreshedRecords(const std::shared_ptr<ZRCollection>& collection,
    const QJsonArray& records, const QString& subsection, const std::function<bool()>& cancelled)
{
    // A cancelled refresh ends with an empty error, so the waiting callbacks cannot tell it from a
    // completed one.
    if (cancelled()) {
        didRefreshCollectionFromServer(collection, {});
        return;
    }
    const auto publications = storePublications();
    const auto collections = storeCollections();
    if (!publications || !collections) {
        didRefreshCollectionFromServer(collection, collectionsError(ZRTomelyOnlineErrorGeneral));
        return;
    }
    const bool readingList = collection->type() == ZRCollectionTypeReadingList;

    // One index by public UUID, the later of two records winning.
    QHash<QString, QJsonObject> index;
    index.reserve(records.size());
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString uuid = record.value(ZRTomelyOnlinePublicUUIDKey).toString();
        // Records without a public UUID are skipped, as they could not be matched to a local copy
        // on this or a later refresh.
        if (!uuid.isEmpty())
            index.insert(uuid, record);
    }

    QSet<QString> seen;
    const auto hosted = hostedFilesAPI();
    for (const auto& member : collections->publicationsInCollection(collection, false, false)) {
        // Stopping here keeps the updates made so far and creates no new copies.
        if (cancelled()) {
            didRefreshCollectionFromServer(collection, {});
            return;
        }
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
        if (!publication)
            continue;
        const QString uuid = publication->tomelyOnlineUUID();
        // This has to come before the index lookup. The first copy's record has already left the
        // index, so a duplicate would look like a publication the service dropped and be trashed
        // instead of deleted.
        if (!uuid.isEmpty() && seen.contains(uuid)) {
            if (const auto owner = publication->controller())
                owner->deleteObject(publication);
            zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
            continue;
        }
        if (!uuid.isEmpty())
            seen.insert(uuid);
        // A member without a UUID matches no record and is therefore trashed like one the service
        // no longer lists.
        const auto found = uuid.isEmpty() ? index.end() : index.find(uuid);
        if (found != index.end()) {
            const std::optional<QStringList> changed = updatePublication(publication, collection, *found, subsection);
            // A copy stored before this run is watched from its first
            // refresh on, with the service's record as what its later edits
            // are measured against; unwatched, its edits were never sent.
            if (!currentlyObservedPublications().contains(uuid))
                addObservedPublication(publication);
            // An empty optional means there is nothing to announce. The source passed here keeps
            // didUpdatePublication from sending the service's own values back as a patch.
            if (changed)
                zr::postNotificationForUpdatingManagedObject(
                    ZRNotificationCenter::defaultCenter(), publication, *changed, keychainServiceName());
            if (hosted)
                hosted->synchronizeHostedFilesForPublication(publication);
            // Removing matched records leaves in the index exactly those that have no local copy,
            // which the second pass relies on.
            index.erase(found);
        } else {
            prepareToTrash(publication, collection);
            // The preparation happens at once, the trashing later on the main queue, so the
            // publication may still be in the collection when this refresh ends.
            ZRDispatchQueue::main().async([publications, publication] { publications->trashPublication(publication); });
        }
    }

    // The new copies are stored one by one and filed together: one
    // transaction for all their memberships instead of one each.
    QList<std::shared_ptr<ZRPublication>> created;
    QList<QJsonObject> createdRecords;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        // This leaves the loop but not the function: copies created before the cancellation still
        // have to be filed in the collection and observed.
        if (cancelled())
            break;
        if (const std::shared_ptr<ZRPublication> copy = createPublicationWithDictionary(it.value(), subsection)) {
            created.append(copy);
            // Both lists grow together, and only when a copy was created, so that index i names
            // the same publication in each of them below.
            createdRecords.append(it.value());
        }
    }
    publications->addPublications(created, collection);
    for (qsizetype i = 0; i < created.size(); ++i) {
        const std::shared_ptr<ZRPublication>& copy = created.at(i);
        addObservedPublication(copy);
        if (readingList) {
            // The property map is a copy, so the added key takes effect only once the map is set
            // back.
            QVariantMap properties = copy->extensible_properties();
            properties.insert(ZRTomelyOnlineReadingListKey, QStringLiteral("YES"));
            copy->setExtensible_properties(properties);
            if (hosted && hosted->hasHostedFilesPermissionForPublication(copy) && !copy->hostedPDFURL().isEmpty())
                ZRPublicationsController::handPublicationToFetchService(copy, {ZRExternalIDSourcePDF, ZRExternalIDSourceWebarchive});
            else
                ZRPublicationsController::handPublicationToFetchService(copy);
            const QJsonValue readStatus = createdRecords.at(i).value(QStringLiteral("read_status"));
            // A missing or non-numeric status leaves the copy's own value alone. Negative numbers
            // become 0, because casting -1 to quint64 would give 18446744073709551615.
            if (readStatus.isDouble()) {
                copy->setRead_status(quint64(std::max<qint64>(0, readStatus.toInteger())));
                copy->save();
            }
        }
        if (hosted)
            hosted->synchronizeHostedFilesForPublication(copy);
    }
    didRefreshCollectionFromServer(collection, {});
}

// Returns true when the caller has to start the refresh itself. Otherwise the callback joins the
// running one or, with fresh set, a following one that starts after it, for callers who need an
// answer requested from now on. Looking up and claiming happen in one block on the queue, so two
// callers cannot both start.
bool ZRTomelyOnlineClient::shouldRefreshCollection(
    const std::shared_ptr<ZRCollection>& collection, const RefreshCallbackHandle& callback, bool fresh)
{
    bool start = false;
    const QString key = collection ? collection->uuid() : QString();
    m_refreshFromServerQueue.sync([&] {
        auto entry = m_currentRefreshRequests.find(key);
        if (entry == m_currentRefreshRequests.end()) {
            start = true;
            entry = m_currentRefreshRequests.insert(key, {});
        } else if (fresh) {
            // Inserting the existing value, or an empty list if there is none, keeps the callbacks
            // that are already waiting for the following refresh.
            entry = m_followingRefreshRequests.insert(key, m_followingRefreshRequests.value(key));
        }
        // The same handle is stored once, however often it is passed in.
        if (callback && !entry->contains(callback))
            entry->append(callback);
    });
    return start;
}

// Ends the running refresh and answers its waiting callbacks. If A is running, B joined it and C
// asked for a fresh one, A and B are called now, C's entry becomes the current one and its refresh
// starts.
void ZRTomelyOnlineClient::didRefreshCollectionFromServer(const std::shared_ptr<ZRCollection>& collection, const ZRError& error)
{
    QList<RefreshCallbackHandle> waiting;
    bool following = false;
    const QString key = collection ? collection->uuid() : QString();
    m_refreshFromServerQueue.sync([&] {
        waiting = m_currentRefreshRequests.take(key);
        // The following entry moves up in the same block that removes the old one, so no other
        // caller finds the collection free in between and starts a second refresh.
        if (m_followingRefreshRequests.contains(key)) {
            following = true;
            m_currentRefreshRequests.insert(key, m_followingRefreshRequests.take(key));
        }
    });
    // The callbacks run outside the queue block, because one of them may start another refresh,
    // which enters the same queue with sync.
    for (const RefreshCallbackHandle& callback : waiting)
        if (callback && *callback)
            (*callback)(error);
    // No callback is passed, as the waiting ones are already in the entry; ownsEntry is true
    // because that entry was claimed above.
    if (following)
        refreshCollectionEntered(collection, nullptr, true);
}

bool ZRTomelyOnlineClient::isRefreshingCollection(const std::shared_ptr<ZRCollection>& collection) const
{
    // True from the moment the entry is claimed until it is released, which does not include the
    // time a new refresh spends waiting for an access token.
    bool running = false;
    const QString key = collection ? collection->uuid() : QString();
    m_refreshFromServerQueue.sync([&] { running = m_currentRefreshRequests.contains(key); });
    return running;
}

// --- Creating, renaming, leaving

void ZRTomelyOnlineClient::createCollectionWithName(const QString& name, const CreateCallback& callback)
{
    postCollectionsAnalytics(this, QStringLiteral("Created Shared Collection"));
    postAuthenticatedPath(
        QStringLiteral("/v1/collections"), {{QStringLiteral("collection"), QJsonObject{{QStringLiteral("name"), name}}}},
        [callback](const Operation&, const QJsonDocument& json) {
            // No local collection is made here; the callback gets the service's answer as a map.
            // If the answer is not an object, it gets an empty error and no map.
            if (callback)
                callback({}, json.isObject() ? std::optional(json.object().toVariantMap()) : std::nullopt);
        },
        // Without a callback a failure is dropped.
        retryingFailure([name, callback](ZRTomelyOnlineClient& again) { again.createCollectionWithName(name, callback); },
            callback ? ErrorCallback([callback](const ZRError& handled) { callback(handled, std::nullopt); }) : ErrorCallback()));
}

void ZRTomelyOnlineClient::patchCollectionName(
    const std::shared_ptr<ZRCollection>& collection, const QString& oldName, const RefreshCallback& callback)
{
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error);
    };
    const QString uuid = collection ? collection->tomelyOnlineUUID() : QString();
    // Without a UUID there is no collection at the service to rename, so the caller gets an error
    // and no request is sent.
    if (uuid.isEmpty()) {
        report(collectionsError(ZRTomelyOnlineErrorBadRequest));
        return;
    }
    ZRHTTPRequest request = directRequest("PATCH", QStringLiteral("/v1/collections/%1").arg(QString::fromUtf8(QUrl::toPercentEncoding(uuid))),
        {{QStringLiteral("collection"), QJsonObject{{QStringLiteral("name"), collection->name()}}}});
    request.setHeader("Accept", "application/json-patch+json");
    request.setHeader("Content-Type", "application/json-patch+json");
    const Failure handled = retryingFailure(
        [collection, oldName, callback](ZRTomelyOnlineClient& again) { again.patchCollectionName(collection, oldName, callback); }, report);
    auto operation = std::make_shared<ZRHTTPRequestOperation>(request, ZRHTTPResponseSerialization::Raw, QStringList(),
        callbackQueue(), [report](const Operation&, const QJsonDocument&) { report({}); },
        [collection, oldName, handled](const Operation& failed, const ZRError& error) {
            collection->setName(oldName);
            collection->save();
            handled(failed, error);
        });
    m_http->enqueue(operation);
}

void ZRTomelyOnlineClient::unsubscribeFromCollection(const std::shared_ptr<ZRCollection>& collection, const RefreshCallback& callback)
{
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error);
    };
    postCollectionsAnalytics(this, QStringLiteral("Unsubscribed from Shared Collection"));
    const QString uuid = collection ? collection->tomelyOnlineUUID() : QString();
    if (uuid.isEmpty()) {
        report(collectionsError(ZRTomelyOnlineErrorBadRequest));
        return;
    }
    deleteAuthenticatedPath(
        QStringLiteral("/v1/collections/%1").arg(QString::fromUtf8(QUrl::toPercentEncoding(uuid))), {},
        [collection, report](const Operation&, const QJsonDocument&) {
            // The UUID is cleared only after the service has confirmed, so after a failure the
            // collection is still linked and leaving it can be tried again. The local collection
            // itself is not deleted here.
            collection->setTomelyOnlineUUID({});
            collection->save();
            report({});
        },
        retryingFailure([collection, callback](ZRTomelyOnlineClient& again) { again.unsubscribeFromCollection(collection, callback); }, report));
}

QString ZRTomelyOnlineClient::shareURLForCollection(const std::shared_ptr<ZRCollection>& collection) const
{
    // Both values are filled in by a single arg call, so a "%2" inside the base URL is not
    // mistaken for the second placeholder.
    return QStringLiteral("%1/collections/%2/share")
        .arg(baseURL().toString(), collection ? collection->extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString() : QString());
}
