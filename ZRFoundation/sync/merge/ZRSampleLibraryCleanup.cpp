// The sample library after a merge: every new library can receive the same
// three sample publications and one sample collection, each imported under
// UUIDs of the library's own with a sync event (subtype 150) naming the
// package's UUID. Two computers that both imported it hold two copies of each
// after they sync; every computer reduces them by the same rule to one copy,
// and the deletions travel to the others with the next sync.

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <deque>

namespace {

constexpr qint32 sampleImportSubtype = 150;
// Publication copies are the events of this type.
constexpr qint64 samplePublicationEventType = 0;

const QStringList samplePublicationUUIDs{
    QStringLiteral("CC61D9E1-6EF2-4B7A-AD06-E9928DD5C190"),
    QStringLiteral("CF8CFCBD-2563-432E-B1B5-8735613132B3"),
    QStringLiteral("D84F7BE7-3326-4A2C-8DB6-ADF12B7625F5"),
};
const QString sampleCollectionUUID = QStringLiteral("8C730C94-988E-45D9-9E8E-9DD3B876B203");

// The events of the package UUID, by device id in plain text order.
ZRSyncController::EventList sampleEvents(ZRSyncController& events, const QString& packageUUID)
{
    ZRSyncController::EventList list
        = events.syncEventsForObjectOfSubtypeWithRemoteID(sampleImportSubtype, packageUUID).value_or(
            ZRSyncController::EventList());
    std::stable_sort(list.begin(), list.end(),
        [](const auto& a, const auto& b) { return a->device_id().toUtf8() < b->device_id().toUtf8(); });
    return list;
}

} // namespace

void ZRMergeContext::cleanUpSampleLibraryPublications()
{
    const auto store = persistentLibraryStoreCoordinator();
    if (!store)
        return;
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        store->controllerOfClass(QStringLiteral("ZRPublicationsController")));
    const auto events
        = std::dynamic_pointer_cast<ZRSyncController>(store->controllerOfClass(ZRSyncController::controllerClassName));
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        store->controllerOfClass(QStringLiteral("ZRCollectionsController")));
    if (!publications || !events || !collections)
        return;

    // 1. The copies of the sample collection.
    std::deque<QString> collectionCopies;
    for (const auto& event : sampleEvents(*events, sampleCollectionUUID))
        collectionCopies.push_back(event->device_id());
    QSet<QString> collectionUUIDs{sampleCollectionUUID};
    for (const QString& copy : collectionCopies)
        collectionUUIDs.insert(copy);

    // 2. Samples deleted here or in any merged change log: their package UUIDs are bound, never pasted.
    QSet<QString> deletedSamples;
    ZRError error;
    const auto deleted = store->executeQuery(
        QStringLiteral("SELECT modUUID FROM Changelog WHERE modUUID IN (?, ?, ?) AND modType IS 1"),
        {samplePublicationUUIDs.at(0), samplePublicationUUIDs.at(1), samplePublicationUUIDs.at(2)}, &error);
    if (!deleted) {
        ZRLogError(QStringLiteral("Failed to check for sample library deletions %1").arg(error.debugDescription()));
    } else {
        for (const QVariantMap& row : *deleted)
            deletedSamples.insert(row.value(QStringLiteral("modUUID")).toString());
    }

    // 3. and 4. One copy of each publication.
    QList<std::shared_ptr<ZRPublication>> toFile;
    for (const QString& sample : samplePublicationUUIDs) {
        const ZRSyncController::EventList copies = sampleEvents(*events, sample);
        if (copies.isEmpty())
            continue;
        std::shared_ptr<ZRPublication> kept
            = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(sample));
        qsizetype remainingFrom = 0;
        if (!kept && !deletedSamples.contains(sample)) {
            while (remainingFrom < copies.size()) {
                const auto& event = copies.at(remainingFrom++);
                if (event->type() != samplePublicationEventType)
                    continue;
                kept = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(event->device_id()));
                if (kept)
                    break;
            }
        }
        for (qsizetype index = remainingFrom; index < copies.size(); ++index) {
            const auto& event = copies.at(index);
            if (event->type() == samplePublicationEventType && event->device_id() != sample)
                publications->deleteObjectWithUUID(event->device_id());
        }
        if (kept) {
            for (const auto& collection : collections->collectionsForPublication(kept)) {
                if (collection && collectionUUIDs.contains(collection->uuid())) {
                    toFile.append(kept);
                    break;
                }
            }
        }
    }

    // 5. One copy of the collection: the package's own UUID first, else the first copy that exists.
    std::shared_ptr<ZRCollection> keptCollection
        = std::dynamic_pointer_cast<ZRCollection>(collections->objectWithUUID(sampleCollectionUUID));
    if (!keptCollection) {
        while (!collectionCopies.empty()) {
            const QString copy = collectionCopies.front();
            collectionCopies.pop_front();
            keptCollection = std::dynamic_pointer_cast<ZRCollection>(collections->objectWithUUID(copy));
            if (keptCollection)
                break;
        }
    }
    if (!keptCollection)
        return;
    // 6. and 7.
    for (const auto& publication : toFile)
        publications->addPublication(publication, keptCollection);
    for (const QString& copy : collectionCopies) {
        if (copy != keptCollection->uuid())
            collections->deleteObjectWithUUID(copy);
    }
}
