#pragma once

#include "platform/dispatch/ZRDispatch.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZRManagedObject;

// The identity map ("object context") of one entity controller: the live
// stored objects it has handed out, by row id and by uuid, so that every query
// answers the same instance for the same row. For referring objects (attached
// files, whose `object_id` names their owning publication) it also keeps the
// list of referrers per owner uuid, so an owner's files are found without a
// query.
//
// Values are held strongly or weakly, the same for all three tables; in a weak
// map an object lives only as long as someone else holds it (and the owner
// lists, which only the map holds, do not survive).
//
// Every operation is one synchronous step on the map's own serial queue; a step
// asked for while already running on that queue runs at once, so nested use
// never deadlocks. No database access happens on the queue. The tables exist
// only after the first resetObjectContext: before it lookups answer nothing and
// addObject enters nothing.
class ZRManagedObjectMap {
public:
    using ObjectPointer = std::shared_ptr<ZRManagedObject>;

    explicit ZRManagedObjectMap(bool strongObjectValues);
    ZRManagedObjectMap(const ZRManagedObjectMap&) = delete;
    ZRManagedObjectMap& operator=(const ZRManagedObjectMap&) = delete;

    bool objectContextIsStrong() const { return m_strong; }
    const ZRDispatchQueue& objectContextQueue() const { return m_queue; }

    // New empty tables; objects only the map held are released.
    void resetObjectContext();

    QList<qint64> allRowUIDs() const;
    QList<QString> allUUIDs() const;
    QList<ObjectPointer> allObjects() const;
    QHash<qint64, ObjectPointer> allObjectsByRowUID() const;
    QHash<QString, ObjectPointer> allObjectsByUUID() const;
    // Owner uuid -> snapshot of its referring objects.
    QHash<QString, QList<ObjectPointer>> allObjectsByParentUUID() const;

    // Null for no row id, an empty uuid, or nothing under the key.
    ObjectPointer objectWithRowUID(std::optional<qint64> rowUID) const;
    ObjectPointer objectWithUUID(const QString& uuid) const;
    // The referring objects recorded under the owner uuid (a snapshot); null
    // for an empty uuid or when none are recorded.
    std::optional<QList<ObjectPointer>> childrenForParentUUID(const QString& uuid) const;
    std::optional<QList<ObjectPointer>> childrenForParentObject(const ZRManagedObject& parent) const;

    // Enters the object under its row id and its uuid (a missing key is
    // skipped), replacing earlier objects under them, in one step; a referring
    // object also joins its owner's list.
    void addObject(const ObjectPointer& object);
    // The live object already under the object's uuid, or else the object,
    // entered as addObject does; the look-up and the entry are one step, so
    // readers that load one row side by side all end with one instance.
    ObjectPointer addObjectUnlessPresent(const ObjectPointer& object);
    // The same, with `prepare` run on the object first when it is to be
    // entered (or when the map holds no tables), inside the step: nobody finds
    // it before it is ready. `prepare` may take only the object's own locks.
    ObjectPointer addObjectUnlessPresent(const ObjectPointer& object, const std::function<void()>& prepare);
    // Removes the entries of the object's row id and uuid, each only when it is
    // this very instance, so removing a stale instance never removes the live
    // one that replaced it; a referring object leaves its owner's list (the list
    // stays, possibly empty).
    void removeObject(const ObjectPointer& object);
    // Lets go of the objects that nothing but this map holds and that carry
    // no unsaved or deferred change: a later lookup loads the row again, and
    // since nobody kept the old instance nobody can tell. Objects held
    // anywhere else stay. Answers how many were let go. Only a strong map
    // keeps objects nobody holds, so a weak one lets go of none.
    qsizetype releaseUnsharedObjects();
    // Records the referring object under its current owner.
    void cacheReferringObject(const ObjectPointer& object);
    // Forgets the owner's whole list.
    void dropReferringObjectsWithReferrableObjectUUID(const QString& uuid);
    // Drops the uuid's entry when its object has gone (weak maps).
    void dropEntryOfDeallocatedObject(const QString& uuid);

    // Whether the object refers to an owner by uuid: attached files.
    static bool isReferringObject(const ZRManagedObject& object);
    // Its owner uuid; empty for an object that refers to none.
    static QString ownerUUIDOfObject(const ZRManagedObject& object);

private:
    // One value: held strongly or weakly by the map's strength.
    struct Entry {
        ObjectPointer strong;
        std::weak_ptr<ZRManagedObject> weak;
        ObjectPointer get() const { return strong ? strong : weak.lock(); }
        bool is(const ZRManagedObject* object) const;
    };
    struct Tables {
        QHash<qint64, Entry> rowUIDMap;
        QHash<QString, Entry> uuidMap;
        QHash<QString, QList<Entry>> objectIDMap;
    };

    Entry entryFor(const ObjectPointer& object) const;
    // The inner steps; they run on the queue only through the public ones.
    void addReferringObject(const ObjectPointer& object);
    bool removeReferringObject(const ObjectPointer& object);
    template <class Step> auto onQueue(Step&& step) const;

    const bool m_strong;
    ZRDispatchQueue m_queue;
    // Touched only on the queue.
    std::optional<Tables> m_tables;
};
