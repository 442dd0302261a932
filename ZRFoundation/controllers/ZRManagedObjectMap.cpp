/*
 * Keeps objects findable by row id, by uuid and, for files, by the uuid of their owner. The three
 * tables live together in m_tables and are touched only in steps that onQueue runs on the map's
 * own queue. All entries of one map are either strong, keeping their objects alive, or weak, in
 * which case an entry can outlast its object and then answers null. While m_tables is empty,
 * look-ups find nothing and additions leave no entry; resetObjectContext puts fresh tables in
 * place. Methods that take entries out or replace them often carry the old ones out of the step,
 * so that destructors run off the queue.
 */
#include "ZRFoundation/controllers/ZRManagedObjectMap.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QSet>

#include <algorithm>
#include <type_traits>

namespace {

// The key of a map's queue is its own; any value other than 0 marks it.
constexpr std::intptr_t objectContextQueueMarker = 1;

} // namespace

// Waits for the step to finish, which is why steps may capture the caller's locals by reference. A
// result is built empty first and assigned on the queue, so its type must be default-constructible
// and assignable.
template <class Step> auto ZRManagedObjectMap::onQueue(Step&& step) const
{
    using Result = std::invoke_result_t<Step>;
    if constexpr (std::is_void_v<Result>) {
        zr_dispatch_sync(m_queue, objectContextQueueMarker, [&] { step(); });
    } else {
        Result result{};
        zr_dispatch_sync(m_queue, objectContextQueueMarker, [&] { result = step(); });
        return result;
    }
}

// Compares instances, not uuids: two objects read from the same row are different here.
bool ZRManagedObjectMap::Entry::is(const ZRManagedObject* object) const
{
    if (strong)
        return strong.get() == object;
    // A weak entry whose object has gone matches nothing alive.
    const ObjectPointer alive = weak.lock();
    return alive && alive.get() == object;
}

ZRManagedObjectMap::ZRManagedObjectMap(bool strongObjectValues)
    : m_strong(strongObjectValues)
    , m_queue(zr_dispatch_queue_create(
          QStringLiteral("com.halvorsek.tomely.ZRManagedObjectMap.ocontext"), objectContextQueueMarker))
{ }

// Fills exactly one of the two pointers, according to the kind of map chosen at construction.
ZRManagedObjectMap::Entry ZRManagedObjectMap::entryFor(const ObjectPointer& object) const
{
    return m_strong ? Entry{object, {}} : Entry{nullptr, object};
}

bool ZRManagedObjectMap::isReferringObject(const ZRManagedObject& object)
{
    return dynamic_cast<const ZRPDF*>(&object) != nullptr;
}

// An empty answer stands for no owner, and the callers then leave the table of owners alone.
QString ZRManagedObjectMap::ownerUUIDOfObject(const ZRManagedObject& object)
{
    const auto* const file = dynamic_cast<const ZRPDF*>(&object);
    return file ? file->object_id() : QString();
}

void ZRManagedObjectMap::resetObjectContext()
{
    // The old tables are released outside the step: an object's destructor
    // may come back to the map.
    std::optional<Tables> old;
    onQueue([&] {
        // Moving out of the optional leaves it engaged with moved-from tables, so emplace is
        // needed to start from fresh ones.
        old = std::move(m_tables);
        m_tables.emplace();
    });
}

// Works in three stages: pick candidates on the queue, ask their flags off it, then check again
// and remove on it. Returns how many objects left the tables. An object is unshared when its use
// count equals the references held by the tables: a file with a uuid entry, a row entry and a
// place in one list has 3, and a use count of 4 means that somebody else holds it.
qsizetype ZRManagedObjectMap::releaseUnsharedObjects()
{
    // A map of weak entries keeps nothing alive, so it has nothing to release.
    if (!m_strong)
        return 0;
    // How many references the map's own tables hold of each object: its uuid
    // entry, its row id entry and its place in its owner's list. Counted by
    // address, so that no object is asked anything (under its lock) on the
    // queue, as everywhere else in this map.
    auto ownReferences = [this] {
        QHash<const ZRManagedObject*, long> held;
        for (const Entry& entry : std::as_const(m_tables->uuidMap))
            ++held[entry.strong.get()];
        for (const Entry& entry : std::as_const(m_tables->rowUIDMap))
            ++held[entry.strong.get()];
        for (const QList<Entry>& list : std::as_const(m_tables->objectIDMap)) {
            for (const Entry& entry : list)
                ++held[entry.strong.get()];
        }
        return held;
    };
    // First the objects nobody but the map holds; this step's copy adds one
    // reference to each.
    QList<ObjectPointer> candidates;
    onQueue([&] {
        if (!m_tables)
            return;
        const QHash<const ZRManagedObject*, long> held = ownReferences();
        // Only the uuid table is searched, so an object without a uuid entry is never a candidate.
        for (const Entry& entry : std::as_const(m_tables->uuidMap)) {
            if (entry.strong && entry.strong.use_count() == held.value(entry.strong.get()))
                candidates.append(entry.strong);
        }
    });
    // Their flags, asked outside the queue: an unsaved or deferred change
    // lives only in the instance.
    candidates.removeIf([](const ObjectPointer& object) {
        return object->dirty() || object->saveDeferred() || object->deletionDeferred();
    });
    if (candidates.isEmpty())
        return 0;
    // Then, in one step, those that still nobody took in between leave the
    // tables; they are released outside the step, as in resetObjectContext:
    // an object's destructor may come back to the map.
    QList<ObjectPointer> released;
    onQueue([&] {
        if (!m_tables)
            return;
        // Counted afresh, because objects may have been added or removed while the flags were
        // being asked.
        const QHash<const ZRManagedObject*, long> held = ownReferences();
        QSet<const ZRManagedObject*> doomed;
        for (const ObjectPointer& object : std::as_const(candidates)) {
            // The 1 is the reference in candidates. The file with 3 entries must now show 4; if a
            // look-up handed it out in between it shows 5 and stays.
            if (object.use_count() == held.value(object.get()) + 1)
                doomed.insert(object.get());
        }
        if (doomed.isEmpty())
            return;
        auto drop = [&doomed](const Entry& entry) { return doomed.contains(entry.strong.get()); };
        m_tables->uuidMap.removeIf([&](const auto& item) { return drop(item.value()); });
        m_tables->rowUIDMap.removeIf([&](const auto& item) { return drop(item.value()); });
        // An owner's list answers for all its referrers: one that lost a
        // member is forgotten whole, so the next look-up asks the database.
        m_tables->objectIDMap.removeIf(
            [&](const auto& item) { return std::any_of(item.value().cbegin(), item.value().cend(), drop); });
        // The second reference keeps the doomed objects alive past the step, now that the tables
        // have let go of them.
        for (const ObjectPointer& object : std::as_const(candidates)) {
            if (doomed.contains(object.get()))
                released.append(object);
        }
    });
    // Leaves released as the holder of the removed objects on this side, so they are let go when
    // the method returns, off the queue.
    candidates.clear();
    return released.size();
}

// In a weak map the keys can include row ids whose objects have gone; allObjectsByRowUID leaves
// those out.
QList<qint64> ZRManagedObjectMap::allRowUIDs() const
{
    return onQueue([&] { return m_tables ? m_tables->rowUIDMap.keys() : QList<qint64>(); });
}

QList<QString> ZRManagedObjectMap::allUUIDs() const
{
    return onQueue([&] { return m_tables ? m_tables->uuidMap.keys() : QList<QString>(); });
}

// Goes by the uuid table, so an object entered by row id alone is not among them.
QList<ZRManagedObjectMap::ObjectPointer> ZRManagedObjectMap::allObjects() const
{
    return onQueue([&] {
        QList<ObjectPointer> objects;
        if (!m_tables)
            return objects;
        objects.reserve(m_tables->uuidMap.size());
        for (const Entry& entry : m_tables->uuidMap) {
            if (ObjectPointer object = entry.get())
                objects.append(std::move(object));
        }
        return objects;
    });
}

QHash<qint64, ZRManagedObjectMap::ObjectPointer> ZRManagedObjectMap::allObjectsByRowUID() const
{
    return onQueue([&] {
        QHash<qint64, ObjectPointer> objects;
        if (!m_tables)
            return objects;
        for (auto it = m_tables->rowUIDMap.cbegin(); it != m_tables->rowUIDMap.cend(); ++it) {
            if (ObjectPointer object = it.value().get())
                objects.insert(it.key(), std::move(object));
        }
        return objects;
    });
}

QHash<QString, ZRManagedObjectMap::ObjectPointer> ZRManagedObjectMap::allObjectsByUUID() const
{
    return onQueue([&] {
        QHash<QString, ObjectPointer> objects;
        if (!m_tables)
            return objects;
        for (auto it = m_tables->uuidMap.cbegin(); it != m_tables->uuidMap.cend(); ++it) {
            if (ObjectPointer object = it.value().get())
                objects.insert(it.key(), std::move(object));
        }
        return objects;
    });
}

QHash<QString, QList<ZRManagedObjectMap::ObjectPointer>> ZRManagedObjectMap::allObjectsByParentUUID() const
{
    return onQueue([&] {
        QHash<QString, QList<ObjectPointer>> lists;
        if (!m_tables)
            return lists;
        for (auto it = m_tables->objectIDMap.cbegin(); it != m_tables->objectIDMap.cend(); ++it) {
            // The owner gets its key even when all its files have gone; its list is then empty.
            QList<ObjectPointer>& list = lists[it.key()];
            for (const Entry& entry : it.value()) {
                if (ObjectPointer object = entry.get())
                    list.append(std::move(object));
            }
        }
        return lists;
    });
}

ZRManagedObjectMap::ObjectPointer ZRManagedObjectMap::objectWithRowUID(std::optional<qint64> rowUID) const
{
    if (!rowUID)
        return nullptr;
    // A missing key yields an empty entry, which answers null just as an entry of a gone object
    // does.
    return onQueue([&] { return m_tables ? m_tables->rowUIDMap.value(*rowUID).get() : nullptr; });
}

ZRManagedObjectMap::ObjectPointer ZRManagedObjectMap::objectWithUUID(const QString& uuid) const
{
    if (uuid.isEmpty())
        return nullptr;
    return onQueue([&] { return m_tables ? m_tables->uuidMap.value(uuid).get() : nullptr; });
}

// No value and an empty list differ: no value means that nothing is recorded for this owner, while
// an empty list is an answer, namely that no live file is listed.
std::optional<QList<ZRManagedObjectMap::ObjectPointer>> ZRManagedObjectMap::childrenForParentUUID(
    const QString& uuid) const
{
    if (uuid.isEmpty())
        return std::nullopt;
    return onQueue([&]() -> std::optional<QList<ObjectPointer>> {
        if (!m_tables)
            return std::nullopt;
        const auto it = m_tables->objectIDMap.constFind(uuid);
        if (it == m_tables->objectIDMap.constEnd())
            return std::nullopt;
        QList<ObjectPointer> children;
        for (const Entry& entry : it.value()) {
            if (ObjectPointer object = entry.get())
                children.append(std::move(object));
        }
        return children;
    });
}

std::optional<QList<ZRManagedObjectMap::ObjectPointer>> ZRManagedObjectMap::childrenForParentObject(
    const ZRManagedObject& parent) const
{
    return childrenForParentUUID(parent.uuid());
}

// The newcomer wins: it takes over the row id and uuid entries of an earlier instance. Use
// addObjectUnlessPresent to keep the earlier one.
void ZRManagedObjectMap::addObject(const ObjectPointer& object)
{
    if (!object)
        return;
    // Read before the step, so that these getters do not run on the queue.
    const std::optional<qint64> rowUID = object->rowUID();
    const QString uuid = object->uuid();
    const bool referring = isReferringObject(*object);
    // Entries replaced here are released after the step.
    Entry replacedRow;
    Entry replacedUUID;
    onQueue([&] {
        if (!m_tables)
            return;
        if (rowUID)
            replacedRow = std::exchange(m_tables->rowUIDMap[*rowUID], entryFor(object));
        // Without this test, objects that have no uuid would push each other out of one shared
        // entry.
        if (!uuid.isEmpty())
            replacedUUID = std::exchange(m_tables->uuidMap[uuid], entryFor(object));
        if (referring)
            addReferringObject(object);
    });
}

ZRManagedObjectMap::ObjectPointer ZRManagedObjectMap::addObjectUnlessPresent(const ObjectPointer& object)
{
    return addObjectUnlessPresent(object, {});
}

// The look-up and the insertion share one step, so two threads that bring the same uuid end up
// with the same instance. Callers must go on with the returned object, which may not be the one
// they passed.
ZRManagedObjectMap::ObjectPointer ZRManagedObjectMap::addObjectUnlessPresent(
    const ObjectPointer& object, const std::function<void()>& prepare)
{
    if (!object)
        return nullptr;
    const std::optional<qint64> rowUID = object->rowUID();
    const QString uuid = object->uuid();
    const bool referring = isReferringObject(*object);
    ObjectPointer live;
    Entry replacedRow;
    onQueue([&] {
        if (m_tables && !uuid.isEmpty()) {
            const auto it = m_tables->uuidMap.constFind(uuid);
            if (it != m_tables->uuidMap.cend())
                live = it.value().get();
            if (live)
                return;
        }
        // Runs on the queue, only when no live object has the uuid, and before the new object can
        // be found through these tables. It runs even when there are no tables to add to.
        if (prepare)
            prepare();
        if (!m_tables)
            return;
        if (!uuid.isEmpty())
            m_tables->uuidMap[uuid] = entryFor(object);
        // The row id may still lead to another live instance, for the check above went by uuid
        // alone; that entry is let go after the step.
        if (rowUID)
            replacedRow = std::exchange(m_tables->rowUIDMap[*rowUID], entryFor(object));
        if (referring)
            addReferringObject(object);
    });
    return live ? live : object;
}

// Takes out only entries that lead to this very instance. If A was replaced by B under the same
// uuid, removing A leaves B in place.
void ZRManagedObjectMap::removeObject(const ObjectPointer& object)
{
    if (!object)
        return;
    const std::optional<qint64> rowUID = object->rowUID();
    const QString uuid = object->uuid();
    const bool referring = isReferringObject(*object);
    onQueue([&] {
        if (!m_tables)
            return;
        if (rowUID) {
            const auto it = m_tables->rowUIDMap.find(*rowUID);
            if (it != m_tables->rowUIDMap.end() && it.value().is(object.get()))
                m_tables->rowUIDMap.erase(it);
        }
        // An empty uuid finds nothing, as no entry is ever stored under one.
        const auto it = m_tables->uuidMap.find(uuid);
        if (it != m_tables->uuidMap.end() && it.value().is(object.get()))
            m_tables->uuidMap.erase(it);
        if (referring)
            removeReferringObject(object);
    });
}

void ZRManagedObjectMap::cacheReferringObject(const ObjectPointer& object)
{
    if (!object || !isReferringObject(*object))
        return;
    onQueue([&] { addReferringObject(object); });
}

void ZRManagedObjectMap::dropReferringObjectsWithReferrableObjectUUID(const QString& uuid)
{
    // Declared outside the step so that the last references, if these are any, go after it.
    QList<Entry> dropped;
    onQueue([&] {
        if (m_tables)
            dropped = m_tables->objectIDMap.take(uuid);
    });
}

void ZRManagedObjectMap::dropEntryOfDeallocatedObject(const QString& uuid)
{
    onQueue([&] {
        if (!m_tables)
            return;
        const auto it = m_tables->uuidMap.find(uuid);
        // A new object may have taken over the uuid since the old one went; its entry is live and
        // must stay.
        if (it == m_tables->uuidMap.end() || it.value().get())
            return;
        m_tables->uuidMap.erase(it);
        // Only the uuid is known here; row entries of gone objects answer
        // nothing and are swept once they outnumber the live ones.
        if (m_tables->rowUIDMap.size() > 2 * m_tables->uuidMap.size() + 64)
            m_tables->rowUIDMap.removeIf([](const auto& entry) { return !entry.value().get(); });
    });
}

// Does not enter the queue itself, so it must be called from within a step, like
// removeReferringObject.
void ZRManagedObjectMap::addReferringObject(const ObjectPointer& object)
{
    const QString owner = ownerUUIDOfObject(*object);
    if (owner.isEmpty() || !m_tables)
        return;
    // Creates the list when the owner has none yet.
    QList<Entry>& list = m_tables->objectIDMap[owner];
    for (const Entry& entry : std::as_const(list)) {
        // A file added again, say by addObject and then cacheReferringObject, is listed once.
        if (entry.is(object.get()))
            return;
    }
    list.append(entryFor(object));
}

bool ZRManagedObjectMap::removeReferringObject(const ObjectPointer& object)
{
    const QString owner = ownerUUIDOfObject(*object);
    if (owner.isEmpty() || !m_tables)
        return false;
    const auto it = m_tables->objectIDMap.find(owner);
    if (it == m_tables->objectIDMap.end())
        return false;
    it.value().removeIf([&](const Entry& entry) { return entry.is(object.get()); });
    // True says that the owner had a list, not that the file was in it. A list that becomes empty
    // keeps its key, so childrenForParentUUID then answers with an empty list.
    return true;
}
