// The frame every change of a manuscript runs in: a main-thread entry that
// claims the handler, a worker that prepares, works and refreshes the
// embedded record, and finalization on the main thread; and the repair of
// inconsistent citation fields.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCiteGroup.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <thread>

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRAppHandler", text);
}

} // namespace

// Returns true once the worker is launched, and false if the change is refused. Checking and
// claiming both happen on the main thread, so two callers can't both find the handler free.
bool ZRAppHandler::startManuscriptModification(Operation operation)
{
    if (!zr::isMainThread()) {
        ZRLogError(QStringLiteral("The method %1 should ONLY be called on the main thread").arg(operation.name));
        return false;
    }
    if (isModifyingManuscript())
        return false;
    // A formatted copy refuses changes. Operations with formattedCopyTestNeedsRecord set are
    // refused only if the copy also has a manuscript record.
    if (isFormattedVersion() && (!operation.formattedCopyTestNeedsRecord || manuscript()))
        return false;
    // All three flags are set before the worker exists. It reads the cancel flag while preparing,
    // so one left over from an earlier change would end this one at once, and it waits for a
    // running query, which is asked to stop here.
    setModifyingManuscript(true);
    setCancelModifyingManuscript(false);
    setCancelQueryingManuscript(true);
    if (operation.onGlobalQueue) {
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Default).async([self = shared_from_this(), operation]() mutable {
            self->runManuscriptModification(operation);
            // Hands the worker's reference to the main thread, so that if it is the last one the
            // handler is destroyed there and not on the worker.
            zr::performOnMainThread([last = std::move(self)] {});
        });
    } else {
        runOnSecondaryThread([operation](ZRAppHandler& handler) { handler.runManuscriptModification(operation); });
    }
    return true;
}

// The thread is detached and nobody joins it; the shared pointer it holds keeps the handler alive
// until the work is done.
void ZRAppHandler::runOnSecondaryThread(std::function<void(ZRAppHandler&)> work)
{
    std::thread([self = shared_from_this(), work = std::move(work)]() mutable {
        work(*self);
        zr::performOnMainThread([last = std::move(self)] {});
    }).detach();
}

void ZRAppHandler::runManuscriptModification(const Operation& operation)
{
    if (zr::isMainThread()) {
        ZRLogError(QStringLiteral("The method %1 should NOT be called on the main thread").arg(operation.name));
        return;
    }
    // A cancelled preparation has already finalized the change, so returning here avoids doing it
    // twice.
    if (!prepareManuscriptModification())
        return;
    setModificationStatusString(operation.statusText);
    if (operation.work)
        operation.work(*this);
    // After a cancel the document may be half changed, and the embedded record is not refreshed
    // from it.
    if (operation.refreshInfo && !shouldCancel())
        updateEmbeddedManuscriptInfo();
    // Runs after cancelled work too. Without it the handler would stay marked as modifying, and
    // startManuscriptModification would refuse every later change.
    finalizeManuscriptModification();
}

// Returns false if the change was cancelled while waiting, in which case it is already finalized
// and the caller must only return.
bool ZRAppHandler::prepareManuscriptModification()
{
    setModificationStatusString(localized("Preparing..."));
    const auto wait = clock();
    // Asks every 100 milliseconds whether the query has ended; a cancel ends the wait as well.
    while (isQueryingManuscript() && !cancelModifyingManuscript())
        wait->sleepFor(std::chrono::milliseconds(100));
    if (cancelModifyingManuscript()) {
        finalizeManuscriptModification();
        return false;
    }
    const auto before = manuscript();
    // Worked out before setPermanentManuscriptFromURL, since afterwards the record may no longer
    // show that it was missing, temporary or a search result.
    const bool announce = !before || before->temporary() || before->searchresult();
    setPermanentManuscriptFromURL();
    if (announce) {
        const auto record = manuscript();
        notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, record ? record->uuid() : QString());
    }
    return true;
}

// Called from a worker, it repeats itself on the main thread and blocks until that is done, so the
// handler is released by the time the worker continues.
void ZRAppHandler::finalizeManuscriptModification()
{
    if (!zr::isMainThread()) {
        const std::shared_ptr<ZRAppHandler> self = shared_from_this();
        zr::performSynchronousBlockInMainQueue([self] { self->finalizeManuscriptModification(); });
        return;
    }
    updateManuscriptThumbnailSoon();
    const auto record = manuscript();
    if (record) {
        record->setValue(QDateTime::currentDateTimeUtc(), QStringLiteral("lastread_date"));
        if (!record->temporary())
            record->save();
    }
    // A newly added record is announced as added, any other as updated. Without a record the
    // update notice goes out with an empty identifier.
    notificationCenter().post(record && record->newly_added() ? ZRQuotivaAppDidAddPublicationNotification
                                                              : ZRQuotivaAppDidUpdatePublicationNotification,
        record ? record->uuid() : QString());
    setModificationStatusString(localized("Finishing..."));
    // Comes last because it frees the handler: from here on a new change can be started.
    setModifyingManuscript(false);
}

// Deletes fields that show no text and fields that overlap the one before them, so that a new scan
// can succeed. It works in three steps: collect and sort, mark, then delete.
void ZRAppHandler::fixMetadataItems()
{
    setModificationStatusString(localized("Adjusting inconsistent citations..."));
    const ZRManuscriptObjectList mainItems = metadataItems();
    estimateCitationCount(mainItems);
    ZRManuscriptObjectList items = mainItems;
    for (const ZRManuscriptObjectRef& container : containers())
        items += metadataItemsForContainer(container).value_or(ZRManuscriptObjectList{});

    // Each item with its cite group: the two are sorted together, so a
    // container's items (which come after the main text's) are judged by
    // their own positions.
    struct Field {
        ZRManuscriptObjectRef item;
        ZRCiteGroup group;
    };
    QList<Field> fields;
    for (const ZRManuscriptObjectRef& item : items) {
        // Fields without a metadata string are not collected, so they are neither judged nor
        // deleted.
        if (!metadataStringForItem(item).isEmpty()) {
            const ZRCiteRange containerRange = rangeForContainer(containerForMetadataItem(item));
            fields.append({item, ZRCiteGroup::citeGroupWithCites({}, containerRange, rangeForMetadataItem(item), 1)});
        }
        // Cancel is honoured only while collecting, when nothing has been deleted yet; marking and
        // deleting then run to the end.
        if (shouldCancel())
            return;
    }
    std::stable_sort(fields.begin(), fields.end(),
        [](const Field& a, const Field& b) { return a.group.compareToCiteGroup(b.group) < 0; });

    // Marks are kept apart from the list, so nothing is removed while neighbours are still being
    // compared.
    QList<bool> marked(fields.size(), false);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const Field& field = fields.at(i);
        if (visibleStringForItem(field.item).isEmpty()) {
            ZRLogInfo(QStringLiteral("Should delete metadata item '%1' with cite group: %2")
                          .arg(field.item->description(), field.group.description()));
            // An empty field is marked itself and is not used to judge its neighbour, so a good
            // field overlapped only by an empty one survives.
            marked[i] = true;
        } else if (i + 1 < fields.size() && field.group.intersectsCiteGroup(fields.at(i + 1).group)) {
            const Field& next = fields.at(i + 1);
            ZRLogInfo(QStringLiteral("Should delete metadata item '%1' with cite group: %2\noverlapping item '%3' "
                                     "with cite group: %4)")
                          .arg(next.item->description(), next.group.description(), field.item->description(),
                              field.group.description()));
            // Of two overlapping fields the earlier one stays: with one at 10 to 20 and the next
            // at 15 to 25, the second is marked.
            marked[i + 1] = true;
        }
    }
    // Deletes from the last field to the first, so a removal does not shift the text in front of
    // it, where the remaining marked fields stand.
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        if (!marked.at(i))
            continue;
        ZRLogInfo(QStringLiteral("Deleting metadata item '%1'").arg(fields.at(i).item->description()));
        deleteMetadataItem(fields.at(i).item);
    }
}
