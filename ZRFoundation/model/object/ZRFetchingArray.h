#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <iterator>
#include <memory>

class ZRManagedObject;
class ZRManagedObjectsController;
class ZRPersistentStoreCoordinator;

// A read-only list of stored objects of one entity, given as their uuids in
// order, whose objects are loaded only when read, a batch at a time; the
// five most recently used batches stay in memory.
//
// Batch n covers the indexes n * batchSize up to (n + 1) * batchSize - 1, cut
// at the end. A batch is read with one query per few hundred uuids through the
// entity's controller, so objects already live in its identity map are
// answered as they are; a uuid the store does not hold is looked up once more
// on the library store it belongs to and, when still not found, skipped: the
// later objects of its batch move one place forward and the last places of
// the batch answer null.
//
// Every element access runs on the array's own serial queue, so concurrent
// readers are served one after the other. The count, the uuids and the
// comparison with another fetching array never change and take no queue.
class ZRFetchingArray {
public:
    static constexpr qsizetype notFound = -1;
    static constexpr quint64 defaultNumberOfInMemoryBatches = 5;

    // The objects of `entityName` (a table such as "Publication") with those
    // uuids, read from `coordinator` (the default store coordinator when
    // null). A batch size of 0 counts as 1.
    ZRFetchingArray(const QString& entityName, const QStringList& uuids, quint64 batchSize,
        std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = nullptr);
    ~ZRFetchingArray();
    ZRFetchingArray(const ZRFetchingArray&) = delete;
    ZRFetchingArray& operator=(const ZRFetchingArray&) = delete;

    qsizetype count() const { return m_uuids.size(); }
    qsizetype size() const { return count(); }
    bool isEmpty() const { return m_uuids.isEmpty(); }

    // The object at the index; null past the end or for a place a skipped
    // uuid left empty.
    std::shared_ptr<ZRManagedObject> objectAtIndex(qsizetype index) const;
    std::shared_ptr<ZRManagedObject> operator[](qsizetype index) const { return objectAtIndex(index); }
    // The same for code already running on batchAccessQueue().
    std::shared_ptr<ZRManagedObject> _objectAtIndex(qsizetype index) const;

    // The first position of the uuid, or notFound.
    qsizetype indexOfUUID(const QString& uuid) const;
    // Against another fetching array: the same uuids in the same order,
    // nothing loaded. Against a list of objects: element by element.
    bool isEqualToArray(const ZRFetchingArray& other) const;
    bool isEqualToArray(const QList<std::shared_ptr<ZRManagedObject>>& objects) const;

    quint64 batchSize() const { return m_batchSize; }
    const QStringList& uuids() const { return m_uuids; }
    const QString& entityName() const { return m_entityName; }
    quint64 numberOfInMemoryBatches() const { return m_numberOfInMemoryBatches; }
    quint64 objectCount() const { return quint64(m_uuids.size()); }
    ZRDispatchQueue batchAccessQueue() const { return m_batchAccessQueue; }
    // The loaded batches' numbers, most recently used first.
    QList<quint64> batchIndexStack() const;
    // The loaded batches by number.
    QHash<quint64, QList<std::shared_ptr<ZRManagedObject>>> batchesByIndex() const;
    // How many batches were read from the store so far.
    quint64 batchLoadCount() const;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::shared_ptr<ZRManagedObject>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() = default;
        const_iterator(const ZRFetchingArray* array, qsizetype index)
            : m_array(array)
            , m_index(index)
        { }
        value_type operator*() const { return m_array->objectAtIndex(m_index); }
        value_type operator[](difference_type offset) const { return m_array->objectAtIndex(m_index + offset); }
        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator before = *this; ++m_index; return before; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator before = *this; --m_index; return before; }
        const_iterator& operator+=(difference_type offset) { m_index += offset; return *this; }
        const_iterator& operator-=(difference_type offset) { m_index -= offset; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const ZRFetchingArray* m_array = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count()}; }

private:
    // The batch's objects, in uuid order without the ones not found.
    QList<std::shared_ptr<ZRManagedObject>> loadBatch(quint64 batch) const;
    // Drops the least recently used batches beyond numberOfInMemoryBatches.
    void _removeExcessBatches() const;

    const quint64 m_batchSize;
    const QStringList m_uuids;
    const QString m_entityName;
    const quint64 m_numberOfInMemoryBatches = defaultNumberOfInMemoryBatches;
    // Null: the default store coordinator, with the look-up by uuid across
    // the library stores for uuids it does not hold.
    const std::shared_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    const ZRDispatchQueue m_batchAccessQueue;

    // Touched only on the batch-access queue.
    mutable QList<quint64> m_batchIndexStack;
    mutable QHash<quint64, QList<std::shared_ptr<ZRManagedObject>>> m_batchesByIndex;
    mutable quint64 m_batchLoadCount = 0;
};
