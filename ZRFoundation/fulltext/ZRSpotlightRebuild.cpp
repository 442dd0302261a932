// The rebuild, verification and recovery of the full-text indexes.
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/fulltext/ZRSearchKitBlacklister.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Guards the presenter below for setting and for reading, which may happen on different threads.
std::mutex rebuildPresenterMutex;
ZRSpotlightController::RecoveryPresenter& rebuildRecoveryPresenter()
{
    // Created at first use, so it does not depend on the order in which globals are initialised.
    // Callers hold rebuildPresenterMutex for as long as they use the returned reference.
    static ZRSpotlightController::RecoveryPresenter presenter;
    return presenter;
}

QList<std::shared_ptr<ZRManagedObject>> rebuildNewestFirst(QList<std::shared_ptr<ZRManagedObject>> objects)
{
    // Newest first is what lets the check for missing items stop early. The sort is stable, so
    // objects with the same creation time keep their order.
    std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return a->created_at() > b->created_at();
    });
    return objects;
}

template <class List> QList<std::shared_ptr<ZRManagedObject>> rebuildObjectsOf(const List& list)
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    // Null entries are dropped here, so the code that walks these lists can dereference each
    // object without a test.
    for (const auto& entry : list)
        if (entry)
            objects.append(std::static_pointer_cast<ZRManagedObject>(entry));
    return objects;
}

// Bundles are kept apart from publications although one controller supplies both, so that they are
// scheduled and checked as a list of their own.
struct RebuildLists {
    QList<std::shared_ptr<ZRManagedObject>> publications;
    QList<std::shared_ptr<ZRManagedObject>> bundles;
    QList<std::shared_ptr<ZRManagedObject>> authors;
    QList<std::shared_ptr<ZRManagedObject>> files;
};

// The objects of the library store: through its entity controllers, else
// through the default library store's.
RebuildLists rebuildListsOf(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
{
    RebuildLists lists;
    const auto controllerOf
        = [&](const QString& className, qint64 modelType) -> std::shared_ptr<ZRManagedObjectsController> {
        // When there is a store its answer is final: a controller it does not have leaves the list
        // empty and is not replaced by the shared one, which may belong to another library.
        if (store)
            return store->controllerOfClass(className);
        return ZRManagedObjectsController::sharedControllerForModelType(modelType);
    };
    // The cast is needed for allBundles(), which is called on the publications controller and not
    // through the general type. If it fails, both lists stay empty.
    if (const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            controllerOf(ZRPublicationsController::controllerClassName, ZRModelTypePublication))) {
        lists.publications = rebuildObjectsOf(publications->allObjects());
        lists.bundles = rebuildObjectsOf(publications->allBundles());
    }
    if (const auto authors = controllerOf(ZRAuthorsController::controllerClassName, ZRModelTypeAuthor))
        lists.authors = rebuildObjectsOf(authors->allObjects());
    if (const auto files = controllerOf(ZRPDFsController::controllerClassName, ZRModelTypePDF))
        lists.files = rebuildObjectsOf(files->allObjects());
    return lists;
}

} // namespace

void ZRSpotlightController::rebuildSpotlightIndex()
{
    // The caller may be the main thread, under the recovery alert: the work
    // blocks on closing the indexes and on the files.
    const std::weak_ptr<ZRSpotlightController> self = weakSelf();
    // Captures a weak pointer, so a queued rebuild does not keep the controller alive; if it is
    // gone when the block runs, nothing happens.
    schedulingQueue().async([self] {
        if (const auto controller = self.lock())
            controller->performRebuild();
    });
}

void ZRSpotlightController::performRebuild()
{
    ZRLogInfo(QStringLiteral("Rebuilding Spotlight Index"));
    // Operations stay suspended while the indexes and the metadata folder are replaced, so that
    // none of them starts on an index that is being closed. Reindexing comes last, because the
    // work it schedules needs the new indexes.
    suspendAllOperations();
    recreateIndices();
    recreateMetadataDirectory();
    // The user asked for the indexes to be made again: every file gets its
    // chance again.
    ZRSearchKitBlacklister::clearCrashList();
    resumeAllOperations();
    reindexAllManagedObjects();
}

void ZRSpotlightController::recreateIndices()
{
    cancelAllOperations();
    if (const auto events = queueController()) {
        if (const auto store = events->persistentStoreCoordinator()) {
            store->transaction([&] {
                // Removes the recorded events of this controller's own type, so that work queued
                // for the old indexes is not picked up again; events of other subtypes stay.
                store->executeSQL(QStringLiteral("DELETE FROM QueueEvent WHERE subtype = ?;"), {queueEventType()});
                return true;
            });
        }
    }
    // The indexes must be closed, and the closing waited for, before their folder is deleted
    // underneath them.
    closeIndexesAndWaitUntilDone();
    const QString folder = m_locations.spotlightDirectory;
    // Without a folder the disk steps are skipped, but the indexes are still created and opened
    // below. Failures in here are logged and do not end the rebuild either.
    if (!folder.isEmpty()) {
        if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
            ZRLogError(QStringLiteral("error removing spotlight directory at path: %1\nerror = %2")
                           .arg(folder, QStringLiteral("The folder or some of its files could not be deleted.")));
        ZRError error;
        const QFileInfo info(folder);
        if (!ZRLibraryManager::createSubdirectory(info.fileName(), info.absolutePath(), &error))
            ZRLogError(QStringLiteral("error recreating the spotlight directory at path: %1\nerror = %2")
                           .arg(folder, error.localizedDescription()));
    }
    createIndices();
    openIndexesAndWaitUntilDone();
}

void ZRSpotlightController::reindexAllManagedObjects()
{
    const RebuildLists lists = rebuildListsOf(libraryStore());
    // The entries refer to the lists without copying them, so lists has to outlive this array.
    const struct {
        const QList<std::shared_ptr<ZRManagedObject>>& objects;
        qsizetype batchSize;
        const char* name;
    } batches[] = {
        {lists.publications, 250, "Publication"},
        {lists.bundles, 250, "Bundle"},
        {lists.authors, 500, "Author"},
        {lists.files, 50, "PDF"},
    };
    for (const auto& list : batches) {
        const qsizetype total = list.objects.size();
        // The last batch takes what is left: 620 publications go out as {0, 250}, {250, 250} and
        // {500, 120}. An empty list schedules nothing.
        for (qsizetype offset = 0; offset < total; offset += list.batchSize) {
            const qsizetype length = std::min(list.batchSize, total - offset);
            ZRLogInfo(QStringLiteral("Scheduling %1 batch {%2, %3} (total %4)")
                          .arg(QString::fromLatin1(list.name))
                          .arg(offset)
                          .arg(length)
                          .arg(total));
            scheduleBatchSpotlightOperationForManagedObjects(
                list.objects.mid(offset, length), ZRSpotlightOperationTypeIndex);
        }
    }
}

void ZRSpotlightController::reindexMissingItemsFromIndex()
{
    reindexMissingItemsFromIndexStoppingAtMostRecent(false);
}

void ZRSpotlightController::restoreMissingOperations()
{
    reindexMissingItemsFromIndexStoppingAtMostRecent(true);
}

void ZRSpotlightController::reindexMissingItemsFromIndexStoppingAtMostRecent(bool stopAtMostRecent)
{
    const RebuildLists lists = rebuildListsOf(libraryStore());
    // Publications and bundles are both checked against the publication index, but in separate
    // calls: with the early stop, an indexed publication must not end the check of the bundles.
    reindexManagedObjects(rebuildNewestFirst(lists.publications), publicationIndex(), stopAtMostRecent);
    reindexManagedObjects(rebuildNewestFirst(lists.bundles), publicationIndex(), stopAtMostRecent);
    reindexManagedObjects(rebuildNewestFirst(lists.authors), authorIndex(), stopAtMostRecent);
    reindexManagedObjects(rebuildNewestFirst(lists.files), pdfIndex(), stopAtMostRecent);
}

void ZRSpotlightController::reindexManagedObjects(const QList<std::shared_ptr<ZRManagedObject>>& objects,
    const std::shared_ptr<ZRSearchIndex>& index, bool stopAtMostRecent)
{
    if (objects.isEmpty())
        return;
    const QString kind = objects.first()->objectClass().className();
    ZRLogInfo(QStringLiteral("Verifying Spotlight index for items of type \"%1\"").arg(kind));
    // Shared by two cases. A missing index object has no error to show and is just logged; a null
    // reference brings an error, which is also offered to the user for recovery.
    const auto missingIndex = [&](const ZRError& error) {
        ZRLogError(QStringLiteral("ERROR: Couldn't reindex items of type \"%1\" because the index is NULL").arg(kind));
        if (error)
            presentRecoveryOptionsFromError(error);
    };
    if (!index) {
        missingIndex(ZRError());
        return;
    }
    index->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError& error) {
        if (!reference) {
            missingIndex(error);
            return;
        }
        // Take four curated objects, newest first, of which the third is in the index and the
        // others are not. With stopAtMostRecent the first two are scheduled and the loop ends at
        // the third, on the assumption that older ones were indexed before it. Without it the
        // fourth is scheduled as well.
        for (const auto& object : objects) {
            // Objects that are not curated are passed over before the lookup, so they are neither
            // scheduled nor able to end the loop.
            if (!object->curated())
                continue;
            if (spotlightDocumentIDForManagedObject(*object, reference) == -1)
                scheduleSpotlightOperationForManagedObject(object, ZRSpotlightOperationTypeIndex, false, {});
            else if (stopAtMostRecent)
                break;
        }
    });
}

void ZRSpotlightController::setRecoveryPresenter(RecoveryPresenter presenter)
{
    const std::lock_guard lock(rebuildPresenterMutex);
    rebuildRecoveryPresenter() = std::move(presenter);
}

void ZRSpotlightController::presentRecoveryOptionsFromError(const ZRError& error)
{
    if (!error)
        return;
    // The presenter is copied under the mutex and called after its release, so it may itself set
    // another presenter without a deadlock.
    RecoveryPresenter presenter;
    {
        const std::lock_guard lock(rebuildPresenterMutex);
        presenter = rebuildRecoveryPresenter();
    }
    if (!presenter)
        return;
    // Callers can be on a background queue and, as in reindexManagedObjects(), inside an index
    // lock. Posting to the main queue lets them go on without waiting for the user's answer.
    ZRDispatchQueue::main().async([presenter, error] { presenter(error); });
}

bool ZRSpotlightController::attemptRecoveryFromError(const ZRError& error, qsizetype optionIndex)
{
    // Errors of another domain or code are turned down with false, and nothing is started for
    // them.
    if (error.domain() != ZRSpotlightControllerErrorDomain || error.code() != 1)
        return false;
    // Option 0 is the rebuild; another choice starts nothing but still counts as handled. As the
    // rebuild is only queued, true does not mean that it has finished.
    if (optionIndex == 0)
        rebuildSpotlightIndex();
    return true;
}
