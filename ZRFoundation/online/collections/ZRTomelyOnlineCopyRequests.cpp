#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineExtensions.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QJsonDocument>
#include <QSet>

namespace {

const QString kCopyReadStatusKey = QStringLiteral("read_status");
const QString kCopyVersionKey = QStringLiteral("_version");
const QString kHostedSourcePrefix = QStringLiteral("com.halvorsek.hosted");

ZRError copyRequestError(qint64 code, const QString& description = {})
{
    return ZRError(ZRTomelyOnlineErrorDomain, code, description);
}

void postCopyAnalytics(ZRTomelyOnlineClient* client, const QString& name, const QString& collectionUUID = {})
{
    QVariantMap info{{ZRAnalyticsEventNameKey, name}};
    if (!collectionUUID.isNull())
        info.insert(ZRAnalyticsEventPropertiesKey, QVariantMap{{QStringLiteral("collectionUUID"), collectionUUID}});
    ZRNotificationCenter::defaultCenter().post(ZRAnalyticsEventNotification, ZRObjectReference::variant(client), info);
}

QString percentEncodedSegment(const QString& text)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(text));
}

// Writes a value into the extensible properties without marking the object
// changed: it is stored with the object's next save.
void writeExtensiblePropertyQuietly(const std::shared_ptr<ZRManagedObject>& object, const QString& key, const QVariant& value)
{
    QVariantMap properties = object->extensible_properties();
    if (value.isValid())
        properties.insert(key, value);
    else
        properties.remove(key);
    object->setExtensible_properties(properties);
}

// The record with its dates read, as the date correction expects it.
QVariantMap convertedRecord(const QJsonObject& record)
{
    return ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(record.toVariantMap());
}

int statusOfError(const ZRError& error)
{
    const QVariant response = error.userInfo().value(ZRTomelyOnlineResponseErrorKey);
    return response.canConvert<ZRHTTPResponse>() ? response.value<ZRHTTPResponse>().statusCode() : 0;
}

QSet<QString> hostedFilesOfRecord(const QJsonObject& record, const QString& publicUUID)
{
    QSet<QString> found;
    const QJsonValue external = record.value(QStringLiteral("external_urls"));
    if (!external.isArray()) {
        ZRLogError(QStringLiteral("Server returned non-array for external_urls: %1, %2")
                .arg(publicUUID, QString::fromUtf8(QJsonDocument(QJsonArray{external}).toJson(QJsonDocument::Compact)).left(200)));
        return found;
    }
    for (const QJsonValue& entry : external.toArray()) {
        if (!entry.isObject()) {
            ZRLogError(QStringLiteral("Server returned non-dictionary in external_urls: %1, %2")
                    .arg(publicUUID, QString::fromUtf8(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact)).left(200)));
            continue;
        }
        const QJsonObject dictionary = entry.toObject();
        const QJsonValue remoteID = dictionary.value(QStringLiteral("remote_id"));
        if (dictionary.value(QStringLiteral("source_id")).toString().startsWith(kHostedSourcePrefix) && remoteID.isString())
            found.insert(remoteID.toString());
    }
    return found;
}

} // namespace

// --- Observed copies

void ZRTomelyOnlineClient::addObservedPublication(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
    const QString uuid = object->tomelyOnlineUUID();
    const QJsonObject record = publication && !uuid.isEmpty() ? ZRTomelyOnlineSerialization::serializePublication(publication) : QJsonObject();
    const std::lock_guard lock(m_mutex);
    if (!m_observedPublications.contains(object))
        m_observedPublications.append(object);
    if (!uuid.isEmpty())
        m_observedRecords.insert(uuid, record);
}

void ZRTomelyOnlineClient::removeObservedPublication(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    const std::lock_guard lock(m_mutex);
    m_observedPublications.removeAll(object);
    const QString uuid = object->tomelyOnlineUUID();
    if (!uuid.isEmpty())
        m_observedRecords.remove(uuid);
}

QHash<QString, QJsonObject> ZRTomelyOnlineClient::currentlyObservedPublications() const
{
    const std::lock_guard lock(m_mutex);
    return m_observedRecords;
}

QList<std::shared_ptr<ZRManagedObject>> ZRTomelyOnlineClient::observedPublications() const
{
    const std::lock_guard lock(m_mutex);
    return m_observedPublications;
}

std::shared_ptr<ZRCollection> ZRTomelyOnlineClient::firstCollectionHolding(const std::shared_ptr<ZRPublication>& copy) const
{
    const auto collections = storeCollections();
    if (!collections || !copy)
        return nullptr;
    const auto holding = collections->collectionsForPublication(copy);
    return holding.isEmpty() ? nullptr : holding.first();
}

// --- Copies from records

std::shared_ptr<ZRPublication> ZRTomelyOnlineClient::createPublicationWithDictionary(const QJsonObject& record, const QString& subsection)
{
    const auto publications = storePublications();
    if (!publications)
        return nullptr;
    ZRError error;
    const std::shared_ptr<ZRPublication> temporary = ZRTomelyOnlineSerialization::deserialize(record, subsection, &error);
    if (!temporary) {
        ZRLogError(QStringLiteral("Tomely Online: record refused: %1").arg(error.debugDescription()));
        return nullptr;
    }
    const std::optional<qint64> version = ZRTomelyOnlineSerialization::recordVersion(record.value(kCopyVersionKey));
    temporary->setExtensiblePropertyValue(QVariant::fromValue(version.value_or(0)), ZRTomelyOnlineVersionKey);
    const std::shared_ptr<ZRPublication> stored = publications->addPublicationToLibrary(temporary);
    if (stored)
        ZRTomelyOnlineSerialization::ensureCorrectDatesForPublication(stored, convertedRecord(record));
    return stored;
}

std::optional<QStringList> ZRTomelyOnlineClient::updatePublication(const std::shared_ptr<ZRPublication>& copy,
    const std::shared_ptr<ZRCollection>& collection, const QJsonObject& record, const QString& subsection, bool whole)
{
    if (!copy)
        return std::nullopt;
    const bool readingList = collection && collection->type() == ZRCollectionTypeReadingList;
    QSet<QString> local = copy->hostedSupplementalFileURLs();
    if (const QString pdf = copy->hostedPDFURL(); !pdf.isEmpty())
        local.insert(pdf);
    const QSet<QString> remote = hostedFilesOfRecord(record, copy->tomelyOnlineUUID());
    const std::optional<qint64> version = ZRTomelyOnlineSerialization::recordVersion(record.value(kCopyVersionKey));
    const QVariant stored = copy->extensiblePropertyForKey(ZRTomelyOnlineVersionKey);
    const bool sameVersion = version && stored.isValid() && stored.toLongLong() == *version;
    if (!whole && !readingList && local == remote && sameVersion) {
        ZRTomelyOnlineSerialization::ensureCorrectDatesForPublication(copy, convertedRecord(record));
        return std::nullopt;
    }

    QStringList changed;
    // The merge writes the copy, its keywords, authors and sync events one
    // by one, each a commit of its own: one transaction around them makes
    // the copy's update a single commit. The writes and their order stay as
    // they were; only other threads' writes wait for this copy's end.
    const auto write = [&] {
        ZRError error;
        if (!ZRTomelyOnlineSerialization::mergeValuesFromSerializedDictionary(record, copy, subsection, &changed, &error))
            ZRLogError(QStringLiteral("Tomely Online: could not merge record %1: %2").arg(copy->tomelyOnlineUUID(), error.debugDescription()));
        if (readingList) {
            const QJsonValue status = record.value(kCopyReadStatusKey);
            if (status.isDouble() && status.toInteger() >= 0 && quint64(status.toInteger()) != copy->read_status()) {
                copy->setRead_status(quint64(status.toInteger()));
                changed.append(kCopyReadStatusKey);
            }
        }
        if (version) {
            copy->setExtensiblePropertyValue(QVariant::fromValue(*version), ZRTomelyOnlineVersionKey);
        } else if (readingList) {
            copy->setExtensiblePropertyValue({}, ZRTomelyOnlineVersionKey);
        } else {
            ZRLogInfo(QStringLiteral("Weird missing version in server response"));
            copy->setExtensiblePropertyValue(QVariant::fromValue(qint64(0)), ZRTomelyOnlineVersionKey);
        }
        copy->save();
        ZRTomelyOnlineSerialization::ensureCorrectDatesForPublication(copy, convertedRecord(record));
        return true;
    };
    if (const auto coordinator = copy->persistentLibraryStoreCoordinator())
        coordinator->immediateWriteTransaction(write);
    else
        write();
    if (!changed.isEmpty()) {
        const QString source = keychainServiceName();
        ZRDispatchQueue::main().async([copy, changed, source] {
            zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), copy, changed, source);
        });
    }
    return changed;
}

void ZRTomelyOnlineClient::refreshPublication(const std::shared_ptr<ZRPublication>& copy, const ChangesCallback& callback)
{
    refreshPublication(copy, false, callback);
}

void ZRTomelyOnlineClient::refreshPublication(const std::shared_ptr<ZRPublication>& copy, bool whole, const ChangesCallback& callback)
{
    const auto report = [callback](const ZRError& error, const std::optional<QStringList>& changed) {
        if (callback)
            callback(error, changed);
    };
    const std::shared_ptr<ZRCollection> collection = firstCollectionHolding(copy);
    if (!collection) {
        report(copyRequestError(ZRTomelyOnlineErrorGeneral), std::nullopt);
        return;
    }
    // The reading list is fetched whole, by a refresh that starts after this
    // call: the caller has just changed the copy at the service.
    if (collection->type() == ZRCollectionTypeReadingList) {
        refreshCollectionEntered(collection,
            std::make_shared<const RefreshCallback>([callback](const ZRError& error) {
                if (callback)
                    callback(error, std::nullopt);
            }),
            false, true);
        return;
    }
    const QString subsection = subsectionNameForCollection(collection).value_or(QString());
    const QString path = QStringLiteral("/v1/collections/%1/publications/%2")
                             .arg(percentEncodedSegment(collection->tomelyOnlineUUID()), percentEncodedSegment(copy->tomelyOnlineUUID()));
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    m_http->enqueue(m_http->operationWithRequest(
        directRequest("GET", path),
        [weak, copy, collection, subsection, whole, report](const Operation&, const QJsonDocument& json) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!json.isObject()) {
                report(copyRequestError(ZRTomelyOnlineErrorGeneral, QObject::tr("The service's answer could not be read.")), std::nullopt);
                return;
            }
            report({}, self->updatePublication(copy, collection, json.object(), subsection, whole));
        },
        retryingFailure([copy, whole, callback](ZRTomelyOnlineClient& again) { again.refreshPublication(copy, whole, callback); },
            [report](const ZRError& handled) { report(handled, std::nullopt); })));
}

void ZRTomelyOnlineClient::sendUpdatedReadingListPublication(const std::shared_ptr<ZRPublication>& copy, const RefreshCallback& callback)
{
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error);
    };
    if (!copy || copy->tomelyOnlineUUID().isEmpty()) {
        report(copyRequestError(ZRTomelyOnlineErrorBadRequest));
        return;
    }
    QJsonObject record = ZRTomelyOnlineSerialization::serializePublication(copy);
    record.insert(kCopyReadStatusKey, qint64(copy->read_status()));
    putAuthenticatedPath(
        QStringLiteral("/v1/readinglist/%1").arg(percentEncodedSegment(copy->tomelyOnlineUUID())),
        {{QStringLiteral("publication"), record}}, [report](const Operation&, const QJsonDocument&) { report({}); },
        retryingFailure([copy, callback](ZRTomelyOnlineClient& again) { again.sendUpdatedReadingListPublication(copy, callback); }, report));
}

// --- Library publications and their copies

std::shared_ptr<ZRPublication> ZRTomelyOnlineClient::findOrCreateEquivalentPublicationInLibrary(const std::shared_ptr<ZRPublication>& copy)
{
    if (!copy)
        return nullptr;
    const auto equivalents = zr::online::equivalentPublicationsInLibrary(copy);
    std::shared_ptr<ZRPublication> library = equivalents.isEmpty() ? nullptr : equivalents.first();
    if (!library) {
        const auto coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
        const auto publications = coordinator ? std::dynamic_pointer_cast<ZRPublicationsController>(
                                                    coordinator->controllerOfClass(ZRPublicationsController::controllerClassName))
                                              : nullptr;
        const auto temporary = ZRTomelyOnlineSerialization::deepTemporaryCopyOfPublication(copy, QString());
        if (publications && temporary)
            library = publications->importSearchResultPublication(temporary, false, false);
    }
    if (library)
        zr::online::registerTomelyOnlineCopy(library, copy);
    return library;
}

std::shared_ptr<ZRPublication> ZRTomelyOnlineClient::findTomelyOnlineCopyFor(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
{
    if (!publication || !collection)
        return nullptr;
    const bool readingList = collection->type() == ZRCollectionTypeReadingList;
    const QString key = readingList ? ZRTomelyOnlineReadingListKey : collection->tomelyOnlineUUID();
    const QString linked = zr::online::tomelyOnlineCopies(publication).value(key);
    const auto collections = storeCollections();
    if (!linked.isEmpty() && collections) {
        for (const auto& member : collections->publicationsInCollection(collection, false, false)) {
            const auto candidate = std::dynamic_pointer_cast<ZRPublication>(member);
            if (candidate && candidate->tomelyOnline() && candidate->tomelyOnlineUUID() == linked)
                return candidate;
        }
    }
    const QString doi = publication->doi();
    const auto publications = storePublications();
    if (doi.isEmpty() || !publications)
        return nullptr;
    const QString subsection = subsectionNameForCollection(collection).value_or(QString());
    // Only a copy of this very collection counts: the look-up falls back to
    // any publication with the DOI, which may belong to another collection.
    const auto found = publications->publicationWithDOI(doi, subsection);
    if (!found || found->subsection() != subsection || !found->tomelyOnline())
        return nullptr;
    zr::online::registerTomelyOnlineCopy(publication, found);
    return found;
}

// --- Adding

void ZRTomelyOnlineClient::addPublication(const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZRCollection>& collection, const PublicationCallback& callback)
{
    const auto report = [callback](const ZRError& error, const std::shared_ptr<ZRPublication>& copy) {
        if (callback)
            callback(error, copy);
    };
    if (!publication || !collection) {
        report(copyRequestError(ZRTomelyOnlineErrorGeneral), nullptr);
        return;
    }
    const bool readingList = collection->type() == ZRCollectionTypeReadingList;
    if (publication->privacy_level() >= 99 && !readingList) {
        report(privatePublicationError(), nullptr);
        return;
    }
    QJsonObject record = ZRTomelyOnlineSerialization::serializePublication(publication);
    record.insert(kCopyVersionKey, 0);
    const QString subsection = subsectionNameForCollection(collection).value_or(QString());
    if (readingList)
        postCopyAnalytics(this, QStringLiteral("Add to Reading List"));
    else
        postCopyAnalytics(this, QStringLiteral("Add to Shared Collection"), collection->tomelyOnlineUUID());
    QString path;
    if (readingList) {
        path = QStringLiteral("/v1/readinglist/");
        if (const QString url = publication->url(); !url.isEmpty())
            record.insert(QStringLiteral("url"), url);
    } else {
        path = QStringLiteral("/v1/collections/%1/publications").arg(percentEncodedSegment(collection->tomelyOnlineUUID()));
    }
    if (const auto existing = findTomelyOnlineCopyFor(publication, collection)) {
        report({}, existing);
        return;
    }
    record.remove(QStringLiteral("created_at"));
    record.remove(QStringLiteral("updated_at"));
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    postAuthenticatedPath(
        path, {{QStringLiteral("publication"), record}},
        [weak, publication, collection, subsection, readingList, report](const Operation&, const QJsonDocument& json) {
            const auto self = weak.lock();
            if (!self)
                return;
            const QJsonObject answer = json.object();
            self->m_databaseWorkQueue.async([weak, answer, publication, collection, subsection, readingList, report] {
                auto client = weak.lock();
                if (!client)
                    return;
                struct Release {
                    std::shared_ptr<ZRTomelyOnlineClient>& held;
                    ~Release() { releaseOutsideOwnQueues(std::move(held)); }
                } release{client};
                const auto publications = client->storePublications();
                const std::shared_ptr<ZRPublication> copy = publications && !answer.value(ZRTomelyOnlinePublicUUIDKey).toString().isEmpty()
                    ? client->createPublicationWithDictionary(answer, subsection)
                    : nullptr;
                if (!copy) {
                    report(copyRequestError(ZRTomelyOnlineErrorGeneral, QObject::tr("The service's answer could not be read.")), nullptr);
                    return;
                }
                publications->addPublication(copy, collection);
                if (readingList)
                    writeExtensiblePropertyQuietly(copy, ZRTomelyOnlineReadingListKey, QStringLiteral("YES"));
                client->addObservedPublication(copy);
                zr::online::registerTomelyOnlineCopy(publication, copy);
                report({}, copy);
            });
        },
        retryingFailure([publication, collection, callback](ZRTomelyOnlineClient& again) { again.addPublication(publication, collection, callback); },
            [report](const ZRError& handled) { report(handled, nullptr); }));
}

void ZRTomelyOnlineClient::addPublications(
    const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection, const CompletionHandler& completion)
{
    addPublications(publications, collection, Tracker(), PerPublicationHandler(), completion);
}

void ZRTomelyOnlineClient::addPublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection,
    const PerPublicationHandler& perPublication, const CompletionHandler& completion)
{
    addPublications(publications, collection, Tracker(), perPublication, completion);
}

void ZRTomelyOnlineClient::addPublications(const PublicationList& publications, const std::shared_ptr<ZRCollection>& collection,
    Tracker tracker, const PerPublicationHandler& perPublication, const CompletionHandler& completion)
{
    if (publications.isEmpty()) {
        if (completion)
            completion({}, tracker ? tracker->successes : PublicationList());
        return;
    }
    if (!tracker)
        tracker = std::make_shared<ZRTomelyOnlineBatchTracker>();
    const std::shared_ptr<ZRPublication> first = publications.first();
    const PublicationList rest = publications.mid(1);
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    addPublication(first, collection,
        [weak, first, rest, collection, tracker, perPublication, completion](const ZRError& error, const std::shared_ptr<ZRPublication>& copy) {
            if (perPublication)
                perPublication(error, first, copy);
            {
                const std::lock_guard lock(tracker->lock);
                if (error) {
                    ZRLogError(QStringLiteral("Batch publication error failed with Error:%1\nUnderlying Error: %2")
                            .arg(error.debugDescription(), error.underlyingError() ? error.underlyingError()->debugDescription() : QString()));
                    tracker->errors.append(error);
                    tracker->failures.append(first);
                } else {
                    tracker->successes.append(copy);
                }
            }
            const auto self = weak.lock();
            if (!rest.isEmpty()) {
                if (self)
                    self->addPublications(rest, collection, tracker, perPublication, completion);
                return;
            }
            ZRError firstError;
            PublicationList failures;
            PublicationList successes;
            {
                const std::lock_guard lock(tracker->lock);
                if (!tracker->errors.isEmpty())
                    firstError = tracker->errors.first();
                failures = tracker->failures;
                successes = tracker->successes;
            }
            if (!firstError) {
                if (completion)
                    completion({}, successes);
                return;
            }
            if (!self) {
                if (completion)
                    completion(firstError, successes);
                return;
            }
            const QVariant response = firstError.userInfo().value(ZRTomelyOnlineResponseErrorKey);
            self->handleFailureResponse(
                response.canConvert<ZRHTTPResponse>() ? std::optional(response.value<ZRHTTPResponse>()) : std::nullopt,
                [weak, failures, collection, tracker, perPublication, completion] {
                    const auto again = weak.lock();
                    if (!again)
                        return;
                    again->addPublications(failures, collection, perPublication,
                        [tracker, completion](const ZRError& retryError, const PublicationList& added) {
                            PublicationList all;
                            {
                                const std::lock_guard lock(tracker->lock);
                                tracker->successes.append(added);
                                all = tracker->successes;
                            }
                            if (completion)
                                completion(retryError, all);
                        });
                },
                [completion, successes](const ZRError& handled) {
                    if (completion)
                        completion(handled, successes);
                },
                firstError);
        });
}

// --- Removing and detaching

void ZRTomelyOnlineClient::deletePublication(const std::shared_ptr<ZRPublication>& copy, const RefreshCallback& callback)
{
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error);
    };
    const std::shared_ptr<ZRCollection> collection = firstCollectionHolding(copy);
    const auto readingListOfStore = readingListCollection();
    if (!copy || !collection || copy->tomelyOnlineUUID().isEmpty()) {
        report(copyRequestError(ZRTomelyOnlineErrorBadRequest));
        return;
    }
    const bool readingList = collection->type() == ZRCollectionTypeReadingList
        || (readingListOfStore && readingListOfStore->containsPublication(*copy));
    QString path;
    if (readingList) {
        postCopyAnalytics(this, QStringLiteral("Remove from Reading List"));
        path = QStringLiteral("/v1/readinglist/%1").arg(percentEncodedSegment(copy->tomelyOnlineUUID()));
    } else {
        postCopyAnalytics(this, QStringLiteral("Remove from Shared Collection"), collection->tomelyOnlineUUID());
        path = QStringLiteral("/v1/collections/%1/publications/%2")
                   .arg(percentEncodedSegment(collection->tomelyOnlineUUID()), percentEncodedSegment(copy->tomelyOnlineUUID()));
    }
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    deleteAuthenticatedPath(
        path, {},
        [weak, copy, collection, report](const Operation&, const QJsonDocument&) {
            if (const auto self = weak.lock())
                self->prepareToTrash(copy, collection);
            const auto owner = copy->controller();
            if (const auto publications = owner ? std::dynamic_pointer_cast<ZRPublicationsController>(owner) : nullptr)
                publications->trashPublication(copy);
            report({});
        },
        retryingFailure([copy, callback](ZRTomelyOnlineClient& again) { again.deletePublication(copy, callback); }, report));
}

void ZRTomelyOnlineClient::prepareToTrash(const std::shared_ptr<ZRPublication>& copy, const std::shared_ptr<ZRCollection>& collection)
{
    if (!copy)
        return;
    removeObservedPublication(copy);
    const QString publicUUID = copy->tomelyOnlineUUID();
    copy->setSubsection({});
    copy->setTomelyOnlineUUID({});
    const QString uuid = collection ? collection->tomelyOnlineUUID() : QString();
    const QString key = uuid.isEmpty() ? ZRTomelyOnlineReadingListKey : uuid;
    copy->setExtensiblePropertyValue(key, ZRTomelyOnlineTrashedFromKey);
    copy->save();
    if (const auto owner = copy->controller()) {
        if (const auto files = std::dynamic_pointer_cast<ZRPDFsController>(owner->pdfsController())) {
            for (const auto& file : files->allPDFsForPublication(copy)) {
                if (!file)
                    continue;
                file->setExtensiblePropertyValue(key, ZRTomelyOnlineTrashedFromKey);
                file->save();
            }
        }
    }
    if (publicUUID.isEmpty())
        return;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto sync = library ? std::dynamic_pointer_cast<ZRSyncController>(library->controllerOfClass(ZRSyncController::controllerClassName))
                              : nullptr;
    if (!sync)
        return;
    for (const auto& link : sync->syncEventsForObjectOfSubtypeWithRemoteID(ZRSyncEventSubtypeQorvaCopy, publicUUID).value_or(ZRSyncController::EventList())) {
        const auto linked = std::dynamic_pointer_cast<ZRPublication>(
            ZRLibraryStoreCoordinator::objectWithUUID(link->device_id(), ZRPublicationsController::controllerClassName));
        sync->deleteObject(link);
        if (linked)
            zr::online::clearTomelyOnlineCopiesCache(linked);
    }
}

// --- Patches

ZRTomelyOnlinePatchSemaphore ZRTomelyOnlineClient::patchDispatchSemaphore()
{
    const std::lock_guard lock(m_mutex);
    if (!m_patchSemaphore)
        m_patchSemaphore.emplace(1);
    return *m_patchSemaphore;
}

void ZRTomelyOnlineClient::patchPublication(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, const RefreshCallback& callback)
{
    patchPublicationSending(copy, patch, callback);
}

bool ZRTomelyOnlineClient::patchPublicationSending(
    const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, const RefreshCallback& callback)
{
    if (!copy)
        return false;
    const QString uuid = copy->tomelyOnlineUUID();
    if (uuid.isEmpty() && copy->extensiblePropertyForKey(ZRTomelyOnlineTrashedFromKey).isValid())
        return false;
    const std::shared_ptr<ZRCollection> collection = firstCollectionHolding(copy);
    if (!copy->tomelyOnline() || uuid.isEmpty() || !currentlyObservedPublications().contains(uuid) || !collection
        || collection->tomelyOnlineUUID().isEmpty())
        return false;
    ZRHTTPRequest request = directRequest("PATCH",
        QStringLiteral("/v1/collections/%1/publications/%2").arg(percentEncodedSegment(collection->tomelyOnlineUUID()), percentEncodedSegment(uuid)));
    request.setHeader("Accept", "application/json-patch+json");
    request.setHeader("Content-Type", "application/json-patch+json");
    request.body = QJsonDocument(patch).toJson(QJsonDocument::Compact);
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error);
    };
    m_http->enqueue(std::make_shared<ZRHTTPRequestOperation>(request, ZRHTTPResponseSerialization::Raw, QStringList(),
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Default),
        [copy, report](const Operation&, const QJsonDocument&) {
            const qint64 version = copy->extensiblePropertyForKey(ZRTomelyOnlineVersionKey).toLongLong();
            writeExtensiblePropertyQuietly(copy, ZRTomelyOnlineVersionKey, QVariant::fromValue(version + 1));
            report({});
        },
        retryingFailure([copy, patch, callback](ZRTomelyOnlineClient& again) { again.patchPublication(copy, patch, callback); }, report)));;
    return true;
}

void ZRTomelyOnlineClient::mergePatchForPublication(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch,
    const std::function<void(const ZRError&, const QVariant&)>& callback)
{
    if (!copy || !copy->tomelyOnline() || !currentlyObservedPublications().contains(copy->tomelyOnlineUUID()))
        return;
    mergePatchRound(copy, patch, 0, callback);
}

void ZRTomelyOnlineClient::mergePatchRound(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, int conflicts,
    const std::function<void(const ZRError&, const QVariant&)>& callback)
{
    const auto report = [callback](const ZRError& error) {
        if (callback)
            callback(error, QVariant());
    };
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    ZRDispatchQueue::global(ZRDispatchQueuePriority::High).async([weak, copy, patch, conflicts, report] {
        const auto self = weak.lock();
        if (!self)
            return;
        const ZRTomelyOnlinePatchSemaphore gate = self->patchDispatchSemaphore();
        // After the time-out the exchange goes ahead without the gate, and
        // then gives back nothing it did not take.
        const bool held = gate.wait(patchWaitTimeout);
        const auto release = [gate, held] {
            if (held)
                gate.signal();
        };
        const bool sent = self->patchPublicationSending(copy, patch, [weak, copy, patch, conflicts, report, release](const ZRError& error) {
            if (!error) {
                report({});
                release();
                return;
            }
            const auto client = weak.lock();
            if (statusOfError(error) != 409 || conflicts >= maximumConflictRounds || !client) {
                report(error);
                release();
                return;
            }
            // A conflict: the service's record first, then the same
            // operations for its version, then the merged record back.
            client->refreshPublication(copy, [weak, copy, patch, conflicts, report, release](const ZRError& refreshError, const std::optional<QStringList>&) {
                if (refreshError) {
                    report(refreshError);
                    release();
                    return;
                }
                ZRDispatchQueue::global(ZRDispatchQueuePriority::High).async([weak, copy, patch, conflicts, report, release] {
                    const auto again = weak.lock();
                    if (!again) {
                        release();
                        return;
                    }
                    const qint64 version = copy->extensiblePropertyForKey(ZRTomelyOnlineVersionKey).toLongLong() + 1;
                    QJsonArray rewritten = patch;
                    ZRTomelyOnlineSerialization::rewritePatch(rewritten, version);
                    again->mergePatchRound(copy, rewritten, conflicts + 1, [weak, copy, report](const ZRError& nestedError, const QVariant&) {
                        if (nestedError) {
                            report(nestedError);
                            return;
                        }
                        const auto last = weak.lock();
                        if (!last) {
                            report({});
                            return;
                        }
                        // The conflict's refresh put the service's values
                        // into the copy and the accepted patch raised its
                        // version to the service's: only a whole merge brings
                        // the merged record back.
                        last->refreshPublication(copy, true, [report](const ZRError& finalError, const std::optional<QStringList>&) { report(finalError); });
                    });
                    release();
                });
            });
        });
        // A patch that cannot be sent ends the merge at once.
        if (!sent) {
            report({});
            release();
        }
    });
}
