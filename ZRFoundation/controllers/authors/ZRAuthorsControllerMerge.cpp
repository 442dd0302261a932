// Merging several authors of one person into one.
#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRNameVariant.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <algorithm>

namespace {

// Events of this subtype move even when the target has one of the same source.
constexpr qint32 alwaysMovedSubtype = 200;

// Whether `a` should give way to `b`.
bool survivesBefore(const std::shared_ptr<ZRAuthor>& a, const std::shared_ptr<ZRAuthor>& b)
{
    if (a == b || a->isEqual(*b))
        return false;
    // The tests run from strongest to weakest, and the first that differs decides. An own record
    // therefore outranks any email, name length or count.
    if (a->is_me() != b->is_me())
        return b->is_me();
    const bool aMail = !a->email().isEmpty();
    const bool bMail = !b->email().isEmpty();
    // An author with an email and 1 publication survives one without an email and with 12, because
    // the count is not reached.
    if (aMail != bMail)
        return bMail;
    const qsizetype aName = a->fullname().size();
    const qsizetype bName = b->fullname().size();
    // The longer full name wins, so "Anna Berg" (9 characters) is kept over "A. Berg" (7).
    if (aName != bName)
        return aName < bName;
    const qint64 aCount = a->publication_count();
    const qint64 bCount = b->publication_count();
    if (aCount != bCount)
        return aCount < bCount;
    // The earlier created is the greater.
    return a->created_at() > b->created_at();
}

} // namespace

std::shared_ptr<ZRAuthor> ZRAuthorsController::preferredAuthorForMerge(const AuthorList& authors)
{
    if (authors.isEmpty())
        return nullptr;
    AuthorList sorted = authors;
    // Sorts from weakest to strongest, so the survivor is the last element. Among authors that tie
    // in every test, the stable sort keeps the input order and the last one given survives.
    std::stable_sort(sorted.begin(), sorted.end(), survivesBefore);
    return sorted.last();
}

// Picks the survivor and hands the rest to the overload below. Returns null for an empty list.
std::shared_ptr<ZRAuthor> ZRAuthorsController::mergeAuthors(const AuthorList& authors)
{
    const std::shared_ptr<ZRAuthor> target = preferredAuthorForMerge(authors);
    if (!target)
        return nullptr;
    AuthorList others = authors;
    // Removes by pointer. A second instance of the target's record can stay in the list, which is
    // why the overload below also tests isEqual().
    others.removeAll(target);
    return mergeAuthors(others, target);
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::mergeAuthors(
    const AuthorList& authors, const std::shared_ptr<ZRAuthor>& target)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // Without a store nothing is merged and the target is returned unchanged, so a non-null result
    // does not prove that a merge took place.
    if (!target || !coordinator)
        return target;
    // Null when there is no sync controller of this type; links and name variants are then still
    // moved, but no events.
    const auto events = std::dynamic_pointer_cast<ZRSyncController>(syncController());
    const QString targetUUID = target->uuid();
    inTransaction([&] {
        QHash<QString, std::shared_ptr<ZRPublication>> publications;
        publications.reserve(100);
        bool ownRecord = false;
        for (const std::shared_ptr<ZRAuthor>& author : authors) {
            // Read before the target is skipped, so the mark survives even when it sits on another
            // instance of the target's record.
            if (author->is_me())
                ownRecord = true;
            if (author->isEqual(*target))
                continue;
            const LinkList links = allOrderedAuthorsForAuthor(author);
            // Every publication whose author lists change, in the trash or not:
            // their cached author strings name the merged author.
            for (const std::shared_ptr<ZROrderedAuthor>& link : links) {
                // Keyed by publication uuid, so a publication linked several times, or shared by
                // several merged authors, is loaded once and later refreshed and saved once.
                if (!publications.contains(link->object_id())) {
                    if (std::shared_ptr<ZRPublication> publication = publicationWithUUID(link->object_id()))
                        publications.insert(link->object_id(), std::move(publication));
                }
            }
            inTransaction([&] {
                for (const std::shared_ptr<ZROrderedAuthor>& link : links) {
                    // Each link is replaced by a copy that names the target: the copy is saved
                    // first, then the old row is deleted.
                    const std::shared_ptr<ZROrderedAuthor> moved = ZROrderedAuthor::orderedAuthorWithOrderedAuthor(*link);
                    moved->setAuthor_id(targetUUID);
                    moved->save();
                    link->deleteObject();
                }
                return true;
            });
            author->clearCaches();
            // Name variants are moved directly in the table. The type condition keeps variants of
            // other kinds of object out of the update.
            coordinator->executeSQL(QStringLiteral("UPDATE NameVariant SET object_id = ? WHERE object_id = ? AND type = ?;"),
                {targetUUID, author->uuid(), qint64(ZRNameVariantTypeAuthor)});
            if (!events)
                continue;
            for (const std::shared_ptr<ZRManagedObject>& object :
                events->objectsForCriterium(QStringLiteral("device_id = ?"), {author->uuid()})) {
                const auto event = std::dynamic_pointer_cast<ZRSyncEvent>(object);
                if (!event)
                    continue;
                // An event stays behind when the target already has one of the same subtype and
                // source, which avoids a duplicate. Subtype 200 skips this test, so several such
                // events can end up on the target.
                if (event->subtype() != alwaysMovedSubtype
                    && events->syncEventForObjectOfSubtype(event->subtype(), targetUUID, event->source_id()))
                    continue;
                event->setValue(targetUUID, QStringLiteral("device_id"));
                event->save();
            }
        }

        const QStringList people{QStringLiteral("authors"), QStringLiteral("editors"), QStringLiteral("translators"),
            QStringLiteral("photographers")};
        // Runs after all authors are processed, so the author strings are rebuilt once from the
        // final links and not from a half-merged state.
        for (const std::shared_ptr<ZRPublication>& publication : std::as_const(publications)) {
            publication->clearAuthorsCache();
            publication->refreshAuthorStrings();
            publication->save();
            zr::postNotificationForUpdatingManagedObject(
                ZRNotificationCenter::defaultCenter(), publication, people, ZRExternalIDSourceManualAuthor);
        }
        // Carries the own mark over to the target, since the records that held it are deleted
        // below.
        if (ownRecord) {
            target->setIs_me(true);
            target->setDirty(true);
            target->save();
        }
        // Distinct publications: an author who is author and editor of one
        // publication has one publication, as the recount has it.
        const std::optional<QList<QVariantMap>> counted = coordinator->executeQuery(
            QStringLiteral("SELECT count(DISTINCT Publication.uuid) AS found FROM Publication INNER JOIN OrderedAuthor "
                           "ON Publication.uuid = OrderedAuthor.object_id WHERE (OrderedAuthor.author_id = ? AND "
                           "IFNULL(OrderedAuthor.type, 0) < 99 AND %1);")
                .arg(zr::authors::livePublicationCondition),
            {targetUUID});
        // A failed query leaves the stored count alone. The SQL takes roles below 99 and reads a
        // null role as 0, matching the limit of 98 used by the recount of publication counts.
        if (counted && !counted->isEmpty()) {
            const qint64 found = counted->first().value(QStringLiteral("found")).toLongLong();
            if (found != target->publication_count()) {
                target->setPublication_count(found);
                target->setDirty(true);
                target->save();
            }
        }
        target->clearCaches();
        target->save();
        // Deletion comes last, once links, variants and events have been moved away. The isEqual()
        // test keeps the target from being deleted through another instance of itself.
        for (const std::shared_ptr<ZRAuthor>& author : authors) {
            if (!author->isEqual(*target))
                deleteObject(author);
        }
        return true;
    });
    return target;
}
