// Loading the relations of many publications at once: a list that recomputes
// its display strings would otherwise ask the store once per publication and
// relation, and once more per author and keyword. Author links and keyword
// items are read in their light form: nothing here needs them as objects.

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/model/records/ZRLinkRows.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QHash>
#include <QSet>

namespace {

// Values bound in one query: well below SQLite's smallest limit on variables.
constexpr qsizetype valuesPerQuery = 500;

const QString kObjectID = QStringLiteral("object_id");

// The rows of `entity` that point at one of the publications, each
// publication's in `order`. Every publication of a chunk whose query ran has
// an entry, empty when nothing points at it; those of a failed query have none.
QHash<QString, ZRManagedObjectList> rowsByPublication(
    ZRPersistentStoreCoordinator& coordinator, const QString& entity, const QStringList& uuids, const QString& order)
{
    QHash<QString, ZRManagedObjectList> rows;
    rows.reserve(uuids.size());
    for (qsizetype start = 0; start < uuids.size(); start += valuesPerQuery) {
        const QStringList part = uuids.mid(start, valuesPerQuery);
        const QString criterium
            = QStringLiteral("object_id IN (%1)").arg(QStringList(part.size(), QStringLiteral("?")).join(u','));
        const std::optional<ZRManagedObjectList> selected = coordinator.selectManagedObjectsForEntity(
            entity, nullptr, criterium, QVariantList(part.cbegin(), part.cend()), order, {}, {}, {});
        if (!selected)
            continue;
        for (const QString& uuid : part)
            rows.insert(uuid, {});
        for (const std::shared_ptr<ZRManagedObject>& row : *selected)
            rows[zr::model::textValue(*row, kObjectID)].append(row);
    }
    return rows;
}

// The objects of those uuids by uuid, read a few hundred at a time through
// their controller, so that rows already live answer their live objects;
// each is cast once here, not at every link that names it.
template <typename T>
QHash<QString, std::shared_ptr<T>> objectsByUUID(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, QSet<QString> uuids)
{
    QHash<QString, std::shared_ptr<T>> objects;
    uuids.remove(QString());
    if (uuids.isEmpty())
        return objects;
    const ZRFetchingArray array(T::staticClass().entityName(), QStringList(uuids.cbegin(), uuids.cend()),
        quint64(uuids.size()), coordinator);
    objects.reserve(uuids.size());
    for (const std::shared_ptr<ZRManagedObject>& object : array) {
        if (auto typed = std::dynamic_pointer_cast<T>(object))
            objects.insert(typed->uuid(), std::move(typed));
    }
    return objects;
}

// The entry of a publication in rows read for many; null when the read
// failed.
template <typename Rows>
const Rows* entryOf(const std::optional<QHash<QString, Rows>>& rows, const QString& uuid)
{
    if (!rows)
        return nullptr;
    const auto found = rows->constFind(uuid);
    return found == rows->cend() ? nullptr : &*found;
}

} // namespace

void ZRPublication::loadRelationsOfPublications(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    // Publications of one coordinator share each query.
    QHash<ZRPersistentStoreCoordinator*, QList<ZRPublication*>> byCoordinator;
    QHash<ZRPersistentStoreCoordinator*, std::shared_ptr<ZRPersistentStoreCoordinator>> coordinators;
    for (const std::shared_ptr<ZRPublication>& publication : publications) {
        if (!publication || !publication->rowUID())
            continue;
        std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = publication->persistentLibraryStoreCoordinator();
        if (!coordinator || !coordinator->isDatabaseOpen())
            continue;
        byCoordinator[coordinator.get()].append(publication.get());
        coordinators.insert(coordinator.get(), std::move(coordinator));
    }

    for (auto group = byCoordinator.cbegin(); group != byCoordinator.cend(); ++group) {
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator = coordinators.value(group.key());
        const QList<ZRPublication*>& members = group.value();

        // A fill stores nothing when a clear ran since this point.
        QHash<const ZRPublication*, quint64> generations;
        QStringList uuids;
        QSet<QString> containers;
        uuids.reserve(members.size());
        for (const ZRPublication* publication : members) {
            quint64 generation = 0;
            publication->cached(publication->m_cachedBundle, &generation);
            generations.insert(publication, generation);
            uuids.append(publication->uuid());
            const QString container = publication->bundle();
            if (!container.isEmpty() && container != publication->uuid())
                containers.insert(container);
        }

        // Links and items are only read here: their light rows, not objects.
        const auto links = zr::model::authorLinkRowsOfPublications(*coordinator, uuids);
        const auto items = zr::model::keywordItemRowsOfPublications(*coordinator, uuids);
        const QHash<QString, ZRManagedObjectList> files
            = rowsByPublication(*coordinator, QStringLiteral("PDF"), uuids, QStringLiteral("is_primary DESC, ROWID"));

        QSet<QString> authorIDs;
        if (links) {
            for (const QList<ZRAuthorLinkRow>& rows : *links) {
                for (const ZRAuthorLinkRow& row : rows)
                    authorIDs.insert(row.authorID);
            }
        }
        QSet<QString> keywordIDs;
        if (items) {
            for (const QList<ZRKeywordItemRow>& rows : *items) {
                for (const ZRKeywordItemRow& row : rows)
                    keywordIDs.insert(row.keywordID);
            }
        }
        const auto authors = objectsByUUID<ZRAuthor>(coordinator, std::move(authorIDs));
        const auto keywords = objectsByUUID<ZRKeyword>(coordinator, std::move(keywordIDs));
        // A publications controller answers containers its own way; without
        // one they are the rows read by uuid.
        const bool readContainers = !zr::model::publicationsController(*members.first());
        const auto bundles = readContainers ? objectsByUUID<ZRPublication>(coordinator, containers)
                                            : QHash<QString, std::shared_ptr<ZRPublication>>();

        for (ZRPublication* publication : members) {
            const quint64 generation = generations.value(publication);
            const QString uuid = publication->uuid();
            if (const QList<ZRAuthorLinkRow>* found = entryOf(links, uuid)) {
                std::array<QList<ZRAuthorLinkRow>, roleCount> byRole;
                for (const ZRAuthorLinkRow& link : *found) {
                    if (link.role >= 0 && link.role < roleCount)
                        byRole[link.role].append(link);
                }
                for (qint64 role = 0; role < roleCount; ++role) {
                    QList<std::shared_ptr<ZRAuthor>> people;
                    for (const ZRAuthorLinkRow& link : byRole[role]) {
                        if (std::shared_ptr<ZRAuthor> person = authors.value(link.authorID))
                            people.append(std::move(person));
                    }
                    publication->fillCache(publication->m_cachedAuthorLinks[role], generation, byRole[role]);
                    publication->fillCache(publication->m_cachedPeople[role], generation, people);
                }
            }
            if (const QList<ZRKeywordItemRow>* found = entryOf(items, uuid)) {
                QList<std::shared_ptr<ZRKeyword>> keywordList;
                QList<std::shared_ptr<ZRKeyword>> tagList;
                for (const ZRKeywordItemRow& item : *found) {
                    if (item.type != ZRKeywordItemTypeKeyword && item.type != ZRKeywordItemTypeTag)
                        continue;
                    if (std::shared_ptr<ZRKeyword> keyword = keywords.value(item.keywordID))
                        (item.type == ZRKeywordItemTypeTag ? tagList : keywordList).append(std::move(keyword));
                }
                publication->fillCache(publication->m_cachedKeywords, generation, keywordList);
                publication->fillCache(publication->m_cachedTags, generation, tagList);
            }
            if (const auto found = files.constFind(uuid); found != files.cend())
                publication->fillCache(
                    publication->m_cachedPDF, generation, found->isEmpty() ? nullptr : found->first());
            if (const QString container = publication->bundle();
                readContainers && !container.isEmpty() && container != uuid)
                publication->fillCache(publication->m_cachedBundle, generation,
                    std::shared_ptr<ZRPublicationProtocol>(bundles.value(container)));
        }
    }
}
