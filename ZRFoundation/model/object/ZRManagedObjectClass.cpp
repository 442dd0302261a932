/*
 * Answers class-level questions about stored objects by following superclass pointers from a class
 * up to its root. Lists of columns and archive keys are built by recursion, root first, while
 * queues, the model type and the column table are filled in on demand behind const methods. A
 * registry shared by the whole process finds classes by name. It holds plain pointers, so an
 * instance has to stay alive for as long as it is registered. The registry and each class's queues
 * have their own mutex; the two cached values are atomics.
 */
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"

#include "ZRFoundation/model/object/ZRColumnSlots.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "platform/dispatch/ZRDispatch.h"

#include <QHash>

#include <array>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, const ZRManagedObjectClass*> classes;
};

Registry& registry()
{
    // Built on the first call, so a class that registers during static initialisation of another
    // source file still finds a constructed registry.
    static Registry instance;
    return instance;
}

} // namespace

// One slot per queue kind, indexed as in queue(); a slot stays empty until that kind is first
// requested from the class that owns it.
struct ZRManagedObjectClass::QueueState {
    std::mutex lock;
    std::array<ZRDispatchQueue, 4> queues;
};

qint64 ZRManagedObjectClass::instanceModelType(qint64 (*derive)(const ZRManagedObjectClass&)) const
{
    // Relaxed order is enough because the number refers to no other data. Two threads may both
    // derive it, which is harmless as long as `derive` gives the same answer for the same class.
    qint64 type = m_instanceModelType.load(std::memory_order_relaxed);
    if (type == notDerived) {
        type = derive(*this);
        m_instanceModelType.store(type, std::memory_order_relaxed);
    }
    return type;
}

ZRManagedObjectClass::ZRManagedObjectClass(Description description)
    : m_description(std::move(description))
    , m_queues(std::make_unique<QueueState>())
{ }

ZRManagedObjectClass::~ZRManagedObjectClass()
{
    // Pointers handed out by columnTable() end with the class.
    delete m_columnTable.load();
}

const zr::model::ColumnTable* ZRManagedObjectClass::keepColumnTable(std::unique_ptr<zr::model::ColumnTable> table) const
{
    const zr::model::ColumnTable* expected = nullptr;
    // On success the atomic takes over ownership. On failure `expected` receives the table that
    // was kept first, and the newcomer is freed when `table` goes out of scope.
    if (m_columnTable.compare_exchange_strong(expected, table.get(), std::memory_order_acq_rel))
        return table.release();
    return expected;
}

bool ZRManagedObjectClass::isSubclassOfClassNamed(const QString& className) const
{
    for (const ZRManagedObjectClass* c = this; c; c = c->superclass()) {
        if (c->className() == className)
            return true;
    }
    return false;
}

ZRDispatchQueue ZRManagedObjectClass::queue(QueueKind kind) const
{
    // The root of a hierarchy always has its own queues, so every class ends
    // up with one.
    const ZRManagedObjectClass* owner = this;
    // With ownQueues = 1 (sync), a request for the notification queue (8) gives 1 & 8 = 0 and
    // moves up. The root ends the walk even if its bit is unset.
    while (!(owner->m_description.ownQueues & kind) && owner->superclass())
        owner = owner->superclass();

    int index = 0;
    QString suffix;
    switch (kind) {
    case SyncQueue:
        suffix = QStringLiteral(".sync");
        break;
    case ChangeRegistrationQueue:
        index = 1;
        suffix = QStringLiteral(".change.registration");
        break;
    case ExtensiblePropertyQueue:
        index = 2;
        suffix = QStringLiteral(".extprop");
        break;
    default:
        index = 3;
        suffix = QStringLiteral(".notify");
        break;
    }
    QueueState& state = *owner->m_queues;
    // The lock belongs to the owner, so subclasses sharing a queue meet on the same mutex and
    // cannot create it twice.
    const std::lock_guard lock(state.lock);
    ZRDispatchQueue& queue = state.queues[size_t(index)];
    if (!queue) {
        queue = zr_dispatch_queue_create(
            QStringLiteral("com.halvorsek.") + owner->className().toLower() + suffix, queueMarker);
    }
    return queue;
}

QStringList ZRManagedObjectClass::unacceptableDictionaryKeysForArchiveRepresentation() const
{
    QStringList keys;
    if (m_description.superclass) {
        keys = m_description.superclass->unacceptableDictionaryKeysForArchiveRepresentation();
    } else {
        keys = {QStringLiteral("searchresult"), QStringLiteral("temporary"), QStringLiteral("update_count")};
    }
    for (const QString& key : m_description.unacceptableArchiveKeys) {
        // A repeated key keeps its first position, the one nearest the root.
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

const ZRManagedObjectClass* ZRManagedObjectClass::classForType(qint64 type) const
{
    return m_description.classForType ? m_description.classForType(type) : nullptr;
}

bool ZRManagedObjectClass::descendsFromPolymorphicEntityClass() const
{
    for (const ZRManagedObjectClass* c = this; c; c = c->superclass()) {
        if (c->isPolymorphic())
            return true;
    }
    return false;
}

QStringList ZRManagedObjectClass::allProperties() const
{
    QStringList properties;
    if (m_description.superclass) {
        properties = m_description.superclass->allProperties();
    } else {
        properties = {QStringLiteral("ROWID"), QStringLiteral("uuid"), QStringLiteral("created_at"),
            QStringLiteral("updated_at"), QStringLiteral("extensible_properties")};
    }
    // A class adding "title" and "uuid" to the root's five columns gets six: "uuid" stays second
    // and "title" comes last.
    for (const QString& property : m_description.properties) {
        if (!properties.contains(property))
            properties.append(property);
    }
    return properties;
}

QString ZRManagedObjectClass::allPropertiesString() const
{
    return allProperties().join(QLatin1Char(','));
}

bool ZRManagedObjectClass::isSubclassOfClass(const ZRManagedObjectClass& other) const
{
    for (const ZRManagedObjectClass* c = this; c; c = c->superclass()) {
        // Compares addresses, so two instances with the same class name count as different here,
        // unlike in isSubclassOfClassNamed.
        if (c == &other)
            return true;
    }
    return false;
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectClass::makeObject() const
{
    return m_description.factory ? m_description.factory() : nullptr;
}

void ZRManagedObjectClass::registerClass(const ZRManagedObjectClass& objectClass)
{
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    r.classes.insert(objectClass.className(), &objectClass);
}

void ZRManagedObjectClass::unregisterClass(const ZRManagedObjectClass& objectClass)
{
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    const auto it = r.classes.constFind(objectClass.className());
    // The entry may by now belong to another instance registered under the same name; that one
    // stays.
    if (it != r.classes.constEnd() && it.value() == &objectClass)
        r.classes.erase(it);
}

const ZRManagedObjectClass* ZRManagedObjectClass::classNamed(const QString& className)
{
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    return r.classes.value(className, nullptr);
}
