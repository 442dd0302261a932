/*
 * Presents a fixed list of uuids as an array of managed objects that are loaded in batches on
 * demand. An index is turned into a batch number and an offset; a batch not in memory is read from
 * the store, and the least recently used ones are dropped beyond a limit. The batches, their order
 * of use and the load counter change even in const methods, so they are reached only inside
 * m_batchAccessQueue. The uuid list itself is compared and searched without loading objects.
 */
#include "ZRFoundation/model/object/ZRFetchingArray.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <algorithm>

namespace {

// Uuids bound in one query: well below SQLite's smallest limit on variables.
constexpr qsizetype uuidsPerQuery = 500;

QString placeholders(qsizetype count)
{
    // Three uuids give "?,?,?"; two characters are reserved for each.
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

} // namespace

// A batch size of 0 becomes 1, because indexes are divided by it.
ZRFetchingArray::ZRFetchingArray(const QString& entityName, const QStringList& uuids, quint64 batchSize,
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator)
    : m_batchSize(std::max<quint64>(batchSize, 1))
    , m_uuids(uuids)
    , m_entityName(entityName)
    , m_coordinator(std::move(coordinator))
    , m_batchAccessQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.batch.access")))
{
    m_batchIndexStack.reserve(10);
    m_batchesByIndex.reserve(10);
}

ZRFetchingArray::~ZRFetchingArray() = default;

std::shared_ptr<ZRManagedObject> ZRFetchingArray::objectAtIndex(qsizetype index) const
{
    std::shared_ptr<ZRManagedObject> object;
    // The load runs inside the queue too, so a second reader of the same batch waits for it and
    // then finds it in memory.
    m_batchAccessQueue.sync([&] { object = _objectAtIndex(index); });
    return object;
}

std::shared_ptr<ZRManagedObject> ZRFetchingArray::_objectAtIndex(qsizetype index) const
{
    if (index < 0)
        return nullptr;
    // With a batch size of 20, index 45 lies in batch 2 at offset 5.
    const quint64 batch = quint64(index) / m_batchSize;
    auto loaded = m_batchesByIndex.constFind(batch);
    if (loaded == m_batchesByIndex.constEnd())
        loaded = m_batchesByIndex.insert(batch, loadBatch(batch));
    // Copied out of the hash, since the trimming below may remove entries and invalidate the
    // iterator.
    const QList<std::shared_ptr<ZRManagedObject>> objects = loaded.value();

    // Keeps the most recently used batch first and each batch once: reading batch 1 turns the
    // stack 2, 1, 0 into 1, 2, 0. Repeated reads of the same batch skip the search.
    if (m_batchIndexStack.isEmpty() || m_batchIndexStack.first() != batch) {
        m_batchIndexStack.removeAll(batch);
        m_batchIndexStack.prepend(batch);
    }
    _removeExcessBatches();

    const quint64 offset = quint64(index) - batch * m_batchSize;
    return offset < quint64(objects.size()) ? objects.at(qsizetype(offset)) : nullptr;
}

void ZRFetchingArray::_removeExcessBatches() const
{
    if (quint64(m_batchIndexStack.size()) <= m_numberOfInMemoryBatches)
        return;
    // With a limit of 3, the stack 4, 2, 1, 0 loses batch 0. The hash entries go before the stack
    // is cut, as the stack tells which ones to remove. Objects a caller still holds stay alive
    // through their shared pointers.
    for (qsizetype position = qsizetype(m_numberOfInMemoryBatches); position < m_batchIndexStack.size(); ++position)
        m_batchesByIndex.remove(m_batchIndexStack.at(position));
    m_batchIndexStack.resize(qsizetype(m_numberOfInMemoryBatches));
}

QList<std::shared_ptr<ZRManagedObject>> ZRFetchingArray::loadBatch(quint64 batch) const
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    const quint64 first = batch * m_batchSize;
    if (first >= objectCount())
        return objects;
    // The last batch may be short: for 50 objects and a batch size of 20, batch 2 starts at 40 and
    // has 10 uuids.
    const qsizetype length = qsizetype(std::min<quint64>(m_batchSize, objectCount() - first));
    const QStringList wanted = m_uuids.mid(qsizetype(first), length);
    // Counts attempts, so a load that stops below for want of an open database is included, while
    // one past the end is not.
    ++m_batchLoadCount;

    // Only a registered entity class names a table: the name goes into SQL
    // text, so nothing else may.
    const ZRManagedObjectClass* entityClass = ZRManagedObject::classForEntity(m_entityName);
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator
        = m_coordinator ? m_coordinator : ZRManagedObject::defaultStoreCoordinator();
    if (!entityClass || !coordinator || !coordinator->isDatabaseOpen())
        return objects;
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::controllerForEntity(entityClass->entityName(), coordinator);

    // SQL promises no row order for an IN list, so rows are gathered by uuid and put in the order
    // of the uuids afterwards.
    QHash<QString, std::shared_ptr<ZRManagedObject>> byUUID;
    byUUID.reserve(length);
    // A batch of 1200 uuids takes three queries, of 500, 500 and 200.
    for (qsizetype start = 0; start < length; start += uuidsPerQuery) {
        const QStringList part = wanted.mid(start, uuidsPerQuery);
        const QString sql = QStringLiteral("SELECT * FROM %1 WHERE uuid IN (%2);")
                                .arg(entityClass->entityName(), placeholders(part.size()));
        const QVariantList arguments(part.cbegin(), part.cend());
        QList<std::shared_ptr<ZRManagedObject>> rows;
        if (controller) {
            rows = controller->objectsForSQL(sql, arguments);
        } else if (const auto selected = coordinator->selectManagedObjectsForSQL(sql, arguments, entityClass)) {
            // Without a controller the coordinator makes the objects. A failed select leaves rows
            // empty, and the remaining parts are still queried.
            rows = *selected;
        }
        for (const std::shared_ptr<ZRManagedObject>& row : rows)
            byUUID.insert(row->uuid(), row);
    }

    objects.reserve(length);
    // A uuid that occurs twice in the batch gets the same object at both places.
    for (const QString& uuid : wanted) {
        std::shared_ptr<ZRManagedObject> object = byUUID.value(uuid);
        // A uuid of another library store (the non-resident one) is found
        // there when the array reads the default store.
        if (!object && !m_coordinator && !entityClass->managedObjectsController().isEmpty())
            object = ZRManagedObjectsController::objectWithUUID(uuid, entityClass->managedObjectsController());
        if (object)
            objects.append(std::move(object));
    }
    return objects;
}

qsizetype ZRFetchingArray::indexOfUUID(const QString& uuid) const
{
    const qsizetype index = m_uuids.indexOf(uuid);
    return index < 0 ? notFound : index;
}

bool ZRFetchingArray::isEqualToArray(const ZRFetchingArray& other) const
{
    // Compares uuids and their order only; entity name, batch size and coordinator play no part.
    return m_uuids == other.m_uuids;
}

bool ZRFetchingArray::isEqualToArray(const QList<std::shared_ptr<ZRManagedObject>>& objects) const
{
    // Tested first, so lists of different length are told apart without loading a batch.
    if (objects.size() != count())
        return false;
    // Walks the array through objectAtIndex, so this loads batches in turn and may push out those
    // held before. Two nulls at the same place count as equal.
    for (qsizetype i = 0; i < count(); ++i) {
        const std::shared_ptr<ZRManagedObject> mine = objectAtIndex(i);
        const std::shared_ptr<ZRManagedObject>& theirs = objects.at(i);
        if (mine == theirs)
            continue;
        if (!mine || !theirs || !mine->isEqual(*theirs))
            return false;
    }
    return true;
}

QList<quint64> ZRFetchingArray::batchIndexStack() const
{
    QList<quint64> stack;
    // Copied inside the queue, so the caller's list does not change with later reads.
    m_batchAccessQueue.sync([&] { stack = m_batchIndexStack; });
    return stack;
}

QHash<quint64, QList<std::shared_ptr<ZRManagedObject>>> ZRFetchingArray::batchesByIndex() const
{
    QHash<quint64, QList<std::shared_ptr<ZRManagedObject>>> batches;
    // The copy shares ownership of the objects, so they outlive the removal of their batch for as
    // long as the caller keeps it.
    m_batchAccessQueue.sync([&] { batches = m_batchesByIndex; });
    return batches;
}

quint64 ZRFetchingArray::batchLoadCount() const
{
    quint64 loads = 0;
    m_batchAccessQueue.sync([&] { loads = m_batchLoadCount; });
    return loads;
}
