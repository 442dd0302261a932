/*
 * Folds several containers into one: the first non-null bundle given survives and the rest are
 * emptied into it and deleted. Everything runs in one write transaction. The survivor first takes
 * over single values such as ratings, dates and notes, then each other bundle hands over its
 * keywords, collections, files, citations, review, name variants, identifier records and, last,
 * its publications. After that the survivor's derived strings and its publication count are
 * rebuilt from what it now holds. That order matters, because a bundle may be deleted as soon as
 * its last publication leaves it.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>

#include <algorithm>

namespace {

// Identifier records of this subtype always follow their object, even when
// the survivor has one of the same source.
constexpr qint32 alwaysMovedSyncSubtype = 200;

// Two instances with one uuid count as the same object, and so do two null pointers; a null and a
// live object do not.
bool sameObject(const std::shared_ptr<ZRPublication>& one, const std::shared_ptr<ZRPublication>& other)
{
    return one == other || (one && other && one->uuid() == other->uuid());
}

QSet<QString> uuidsOf(const QList<std::shared_ptr<ZRKeyword>>& keywords)
{
    QSet<QString> uuids;
    for (const std::shared_ptr<ZRKeyword>& keyword : keywords)
        uuids.insert(keyword->uuid());
    return uuids;
}

} // namespace

// The order of the list decides which bundle survives. Null entries are skipped, and a list
// without a usable bundle changes nothing.
void ZRPublicationsController::mergeBundles(const PublicationList& given)
{
    PublicationList bundles;
    for (const std::shared_ptr<ZRPublication>& bundle : given) {
        if (bundle)
            bundles.append(bundle);
    }
    if (bundles.isEmpty())
        return;
    const std::shared_ptr<ZRPublication> survivor = bundles.first();
    writeTransaction([&] {
        // Runs before anything moves, while every bundle still exists with its own values to
        // compare.
        takePreferredValues(survivor, bundles);
        for (const std::shared_ptr<ZRPublication>& bundle : bundles) {
            if (!sameObject(bundle, survivor))
                moveBundleContents(bundle, survivor);
        }

        survivor->refreshAuthorStrings();
        survivor->refreshPublicationString();
        survivor->refreshBundleString();
        survivor->refreshKeywordString();
        survivor->clearCollectionString();
        survivor->collectionString();

        // This covers the survivor's earlier publications as well as the moved ones: their bundle
        // strings are derived from the survivor, whose values may just have changed.
        for (const std::shared_ptr<ZRPublication>& publication :
            forCriterium(QStringLiteral("bundle = ?"), {survivor->uuid()})) {
            publication->clearBundleCache();
            publication->refreshBundleString();
            publication->save();
        }
        // Filing adds one to the count for every moved publication, but manuscripts and rows with
        // read_status 3 are not to be counted, so the store is asked again. With a count of 4 and
        // two publications moved, one of them a manuscript, filing arrives at 6 and this query at
        // 5.
        const auto count = static_cast<qint64>(
            objectsForCriterium(QStringLiteral("bundle = ? AND manuscript == 0 AND read_status != 3"),
                {survivor->uuid()})
                .size());
        if (count != survivor->publication_count()) {
            survivor->setPublication_count(count);
            survivor->setDirty(true);
            survivor->save();
        }
        survivor->setMarked_duplicate(false);
        survivor->clearCaches();
        survivor->save();

        // Only now, with everything moved, do the others go. Moving the last
        // publication out of a bundle may already have deleted it.
        const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
        for (const std::shared_ptr<ZRPublication>& bundle : bundles) {
            if (sameObject(bundle, survivor) || bundle->deleted())
                continue;
            // A bundle whose row is already gone needs no second deletion. A count that cannot be
            // had is read as 0, so that bundle is left alone too.
            if (coordinator
                && coordinator->countForEntity(entityName(), QStringLiteral("uuid = ?"), {bundle->uuid()}).value_or(0)
                    == 0)
                continue;
            deleteObject(bundle);
        }
    });
}

// The survivor is itself in the list, so its own values take part in each comparison. URL and
// abbreviation of the preferred bundle replace the survivor's, numeric marks fill a zero, dates
// move to the latest and notes are joined.
void ZRPublicationsController::takePreferredValues(
    const std::shared_ptr<ZRPublication>& survivor, const PublicationList& bundles)
{
    QStringList changes;
    changes.reserve(30);
    if (const std::shared_ptr<ZRPublication> preferred = preferredBundleForMerge(bundles)) {
        if (const QString url = preferred->url(); zr::hasContent(url) && url != survivor->url()) {
            survivor->setUrl(url);
            changes.append(QStringLiteral("url"));
        }
        if (const QString abbreviation = preferred->abbreviation();
            zr::hasContent(abbreviation) && abbreviation != survivor->abbreviation()) {
            survivor->setAbbreviation(abbreviation);
            changes.append(QStringLiteral("abbreviation"));
        }
    }

    for (const QString& key : {QStringLiteral("rating"), QStringLiteral("label"), QStringLiteral("open_access")}) {
        // A value the survivor already has stays, even if another is higher: 0, 3 and 5 give 5,
        // but a survivor's 2 beside a 5 remains 2.
        if (survivor->value(key).toLongLong() != 0)
            continue;
        qint64 highest = 0;
        for (const std::shared_ptr<ZRPublication>& bundle : bundles)
            highest = std::max(highest, bundle->value(key).toLongLong());
        if (highest != 0) {
            survivor->setValue(highest, key);
            survivor->setDirty(true);
        }
    }
    for (const QString& key : {QStringLiteral("printed_date"), QStringLiteral("lastread_date")}) {
        for (const std::shared_ptr<ZRPublication>& bundle : bundles) {
            const QDateTime date = bundle->value(key).toDateTime();
            // Read again in each round, as an earlier bundle may have moved it. The survivor thus
            // ends with the latest valid date, and an invalid date never replaces one.
            const QDateTime own = survivor->value(key).toDateTime();
            if (date.isValid() && (!own.isValid() || date > own)) {
                survivor->setValue(date, key);
                survivor->setDirty(true);
            }
        }
    }
    // The survivor's own notes are among those joined, in list order with a blank line between
    // them; bundles without content add no gap. Without any notes the field is set to a null
    // string.
    QStringList notes;
    for (const std::shared_ptr<ZRPublication>& bundle : bundles) {
        if (zr::hasContent(bundle->notes()))
            notes.append(bundle->notes());
    }
    const QString joined = notes.join(QStringLiteral("\n\n"));
    survivor->setNotes(joined.isEmpty() ? QString() : joined);
    survivor->setDirty(true);

    // Marks, dates and notes are not in the list of changes. They only make the survivor dirty and
    // are written by the later saves in mergeBundles.
    if (!changes.isEmpty()) {
        survivor->save();
        postUpdate(survivor, changes);
    }
}

void ZRPublicationsController::moveBundleContents(
    const std::shared_ptr<ZRPublication>& bundle, const std::shared_ptr<ZRPublication>& survivor)
{
    // The publications move last: moving the last one deletes the emptied
    // bundle, and with it whatever still hangs on it.
    const QSet<QString> keywords = uuidsOf(survivor->repositoryKeywords());
    // Keywords and tags are compared by uuid, so one that both bundles carry is not linked to the
    // survivor twice.
    for (const std::shared_ptr<ZRKeyword>& keyword : bundle->repositoryKeywords()) {
        if (!keywords.contains(keyword->uuid()))
            addKeyword(keyword, ZRKeywordsController::repositoryItemType, survivor);
    }
    const QSet<QString> tags = uuidsOf(survivor->tags());
    for (const std::shared_ptr<ZRKeyword>& tag : bundle->tags()) {
        if (!tags.contains(tag->uuid()))
            addKeyword(tag, ZRKeywordsController::tagItemType, survivor);
    }

    if (const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController())) {
        for (const std::shared_ptr<ZRCollection>& collection : collections->collectionsForPublication(bundle))
            addPublication(survivor, collection);
    }
    if (const auto files = std::dynamic_pointer_cast<ZRPDFsController>(pdfsController()))
        addPDFs(files->supplementalFilesForPublication(bundle), survivor);
    if (const auto citations
        = std::dynamic_pointer_cast<ZRCitationsController>(controllerOfClass(ZRCitationsController::controllerClassName)))
        addCitations(citations->citationsForManuscript(bundle), survivor);
    // A review the survivor already has wins; the bundle's own then stays behind with the bundle.
    if (!survivor->myReview()) {
        if (const auto review = std::dynamic_pointer_cast<ZRReview>(bundle->myReview()))
            addReview(review, survivor);
    }
    bundle->clearCaches();

    if (const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator()) {
        // A failure leaves the variants with the bundle, which goes anyway.
        coordinator->executeSQL(QStringLiteral("UPDATE NameVariant SET object_id = ? WHERE object_id = ? AND type = ?;"),
            {survivor->uuid(), bundle->uuid(), 0});
    }
    if (const auto sync = std::dynamic_pointer_cast<ZRSyncController>(syncController())) {
        for (const std::shared_ptr<ZRManagedObject>& object :
            sync->objectsForCriterium(QStringLiteral("device_id = ?"), {bundle->uuid()})) {
            const auto event = std::dynamic_pointer_cast<ZRSyncEvent>(object);
            if (!event)
                continue;
            // A record stays with the bundle when the survivor has one of the same subtype and
            // source, so the survivor does not get two for one source. Records of the constant's
            // subtype skip that test.
            if (event->subtype() == alwaysMovedSyncSubtype
                || !sync->syncEventForObjectOfSubtype(event->subtype(), survivor->uuid(), event->source_id())) {
                event->setDevice_id(survivor->uuid());
                event->setDirty(true);
                event->save();
            }
        }
    }

    // The criterion is the bundle column alone, so manuscripts and rows with read_status 3, which
    // publicationsForBundle leaves out, move as well. Each move also lowers the old bundle's count
    // through releaseBundle.
    for (const std::shared_ptr<ZRPublication>& publication :
        forCriterium(QStringLiteral("bundle = ?"), {bundle->uuid()})) {
        addPublicationToBundle(publication, survivor);
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication,
            QStringList{QStringLiteral("bundle")}, ZRExternalIDSourceManualBundle);
    }
}
