/*
 * Sends local edits of observed publications and shared collections to the online service, driven
 * by model-change notifications. Both handlers drop objects that are not observed, then measure
 * the edit against what the client last recorded for the service: a serialized record for a
 * publication, a name for a collection. Publication edits travel as a versioned patch, except
 * reading-list copies, which are sent whole. When a patch or rename fails, the handler puts the
 * old record back or starts a refresh, except after a 404 for a patch. The callbacks hold the
 * client weakly, so they alone do not keep it alive.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

namespace {

std::shared_ptr<ZRManagedObject> objectOfModelNotification(const ZRNotification& notification)
{
    return ZRObjectReference::fromVariant(notification.object()).shared<ZRManagedObject>();
}

QStringList changedPropertiesOf(const ZRNotification& notification)
{
    return notification.userInfo().value(ZRTomelyPropertyKey).toStringList();
}

// Gives 0 when the error carries no HTTP response, so a test for one particular status, such as
// the 404 below, fails and the general error branch runs.
int serviceStatusOf(const ZRError& error)
{
    const QVariant response = error.userInfo().value(ZRTomelyOnlineResponseErrorKey);
    return response.canConvert<ZRHTTPResponse>() ? response.value<ZRHTTPResponse>().statusCode() : 0;
}

} // namespace

void ZRTomelyOnlineClient::didUpdatePublication(const ZRNotification& notification)
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(objectOfModelNotification(notification));
    if (!publication)
        return;
    // Changes the client applies itself are posted with keychainServiceName() as their source.
    // Without this test a refresh, or the restore further down, would be sent back to the service
    // as if the user had made it.
    if (notification.userInfo().value(ZRTomelySourceKey).toString() == keychainServiceName())
        return;
    const QString uuid = publication->tomelyOnlineUUID();
    // This is a copy of the table, so the record taken from it stays the baseline of this edit
    // even if the table changes while the request is running.
    const QHash<QString, QJsonObject> observed = currentlyObservedPublications();
    if (publication->marked_deleted() || !publication->tomelyOnline() || uuid.isEmpty() || !observed.contains(uuid))
        return;
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    // Shared by the three paths below. It does nothing when the client is gone or has no hosted
    // files API.
    const auto synchronizeHostedFiles = [weak, publication] {
        const auto self = weak.lock();
        if (const auto hosted = self ? self->hostedFilesAPI() : nullptr)
            hosted->synchronizeHostedFilesForPublication(publication);
    };

    // Reading-list copies travel whole.
    if (publication->subsection() == ZRTomelyOnlineReadingListSubsection) {
        sendUpdatedReadingListPublication(publication, [synchronizeHostedFiles](const ZRError& error) {
            if (error) {
                ZRLogError(QStringLiteral("Error posting changed publication to Tomely Online %1").arg(error.debugDescription()));
                return;
            }
            synchronizeHostedFiles();
        });
        return;
    }
    const QStringList changed = changedPropertiesOf(notification);
    // The whole list is compared: a change of "pdf" alone needs no patch, while "pdf" together
    // with "title" goes on to the patch, and the files follow once that succeeds.
    if (changed == QStringList{QStringLiteral("pdf")} || changed == QStringList{QStringLiteral("supplements")}) {
        synchronizeHostedFiles();
        return;
    }

    const QJsonObject oldRecord = observed.value(uuid);
    const QJsonObject newRecord = ZRTomelyOnlineSerialization::serializePublication(publication);
    // A missing version reads as 0, so the first patch carries 1; a stored 4 gives 5.
    const qint64 version = publication->extensiblePropertyForKey(ZRTomelyOnlineVersionKey).toLongLong() + 1;
    const QJsonArray patch = ZRTomelyOnlineSerialization::createPatchBetween(oldRecord, newRecord, version);
    const QString source = keychainServiceName();
    mergePatchForPublication(publication, patch,
        [weak, publication, uuid, oldRecord, newRecord, source, synchronizeHostedFiles](const ZRError& error, const QVariant& merged) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (error) {
                // After a 404 the local edit stays as it is and the observed record is left
                // unchanged.
                if (serviceStatusOf(error) == 404)
                    return;
                // The service kept its record: the copy shows it again.
                QStringList restored;
                ZRTomelyOnlineSerialization::mergeValuesFromSerializedDictionary(
                    oldRecord, publication, publication->subsection(), &restored);
                // Observers hear of the restored values on the main queue. The source marks the
                // change as the client's own, so this handler ignores it.
                ZRDispatchQueue::main().async([publication, restored, source] {
                    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication, restored, source);
                });
                return;
            }
            ZRLogInfo(QStringLiteral("Merged patches with conflict %1").arg(merged.toString()));
            // The service holds what was sent now: later patches start from it,
            // so they neither repeat accepted operations nor, on failure,
            // restore a record older than the service's.
            {
                // Observation may have ended while the request was running; without the contains
                // test the insert would bring the record back into the table.
                const std::lock_guard lock(self->m_mutex);
                if (self->m_observedRecords.contains(uuid))
                    self->m_observedRecords.insert(uuid, newRecord);
            }
            publication->save();
            synchronizeHostedFiles();
        });
}

void ZRTomelyOnlineClient::didUpdateCollection(const ZRNotification& notification)
{
    const auto collection = std::dynamic_pointer_cast<ZRCollection>(objectOfModelNotification(notification));
    if (!collection || collection->type() != ZRCollectionTypeTomelyOnlineShared)
        return;
    const QString uuid = collection->tomelyOnlineUUID();
    const QHash<QString, QString> observed = currentlyObservedCollections();
    if (uuid.isEmpty() || !observed.contains(uuid))
        return;
    if (!changedPropertiesOf(notification).contains(QStringLiteral("name")))
        return;
    const std::weak_ptr<ZRTomelyOnlineClient> weak = weak_from_this();
    // The observed name is passed along as the one to put back if the service does not take the
    // new one.
    patchCollectionName(collection, observed.value(uuid), [weak, collection](const ZRError& error) {
        if (!error)
            return;
        // The service's state again.
        if (const auto self = weak.lock())
            self->refreshCollection(collection, RefreshCallback());
    });
}
