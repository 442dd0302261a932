#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>

class ZRManagedObject;
class ZRManagedObjectClass;
class ZRManagedObjectsController;
class ZRPersistentStoreCoordinator;

// A result set whose rows become stored objects. The class comes from the
// query's table (or is given), refined per row by the "type" column for tables
// shared by several classes; the entity controller's identity map decides which
// instance a row answers, so a row already in memory is answered as that object
// and, unless the set hydrates, left as it is.
//
// Columns reach the objects as loaded values: FLOAT columns whose names end in
// "_at" or "_date" become dates, BLOB columns are read as gzipped dictionaries,
// the text "NULL" and undecodable BLOBs leave the property as it was.
class ZRSQLiteManagedObjectResultSet : public ZRSQLiteResultSet {
public:
    // Called with (object in memory, freshly read object); NO keeps the object in
    // memory as it is.
    using RehydrationFilter = std::function<bool(
        const std::shared_ptr<ZRManagedObject>& live, const std::shared_ptr<ZRManagedObject>& fresh)>;

    explicit ZRSQLiteManagedObjectResultSet(const std::shared_ptr<ZRSQLiteStatement>& statement);
    ~ZRSQLiteManagedObjectResultSet() override;

    static std::shared_ptr<ZRSQLiteManagedObjectResultSet> resultSetWithStatement(
        const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass);

    // Re-reads one object from the statement's first row. YES when a row was read
    // into it. The statement is reset afterwards either way.
    bool hydrateManagedObject(const std::shared_ptr<ZRManagedObject>& object, const QVariantList& arguments);

    const QList<std::shared_ptr<ZRManagedObject>>& objects() const { return m_objects; }
    std::shared_ptr<ZRManagedObject> firstObject() const;
    std::shared_ptr<ZRManagedObject> lastObject() const;
    qsizetype count() const override { return m_objects.size(); }
    QString description() const override;

    // The entity class; unless set, the class named "ZR" + the word after the
    // first " FROM " of the query (null when there is none).
    const ZRManagedObjectClass* entityClass();
    void setEntityClass(const ZRManagedObjectClass* entityClass);

    // The object for the current row, or null when the row is left out.
    // Throws ZRInvalidStateException when the row's type names a class outside
    // the entity class's family.
    std::shared_ptr<ZRManagedObject> _populatedResult();
    // The class of the current row of a polymorphic table, or null.
    const ZRManagedObjectClass* _peekResultSetForEntityClass();
    std::shared_ptr<ZRManagedObject> _seekObjectByRowIDForObject(
        const std::shared_ptr<ZRManagedObject>& object, bool useCache);
    std::shared_ptr<ZRManagedObject> _populateManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, bool useCache);
    void _setValueAtIndex(int index, const QString& columnName, ZRManagedObject& object);

    bool hydrates() const { return m_hydrates; }
    void setHydrates(bool hydrates) { m_hydrates = hydrates; }
    const RehydrationFilter& rehydrationFilter() const { return m_rehydrationFilter; }
    void setRehydrationFilter(RehydrationFilter filter) { m_rehydrationFilter = std::move(filter); }
    std::shared_ptr<ZRPersistentStoreCoordinator> persistentStoreCoordinator() const { return m_coordinator; }
    qint64 rowUIDIndex() const { return m_rowUIDIndex; }
    void setRowUIDIndex(qint64 index) { m_rowUIDIndex = index; }
    qint64 uuidColumnIndex() const { return m_uuidColumnIndex; }
    void setUuidColumnIndex(qint64 index) { m_uuidColumnIndex = index; }
    qint64 typeColumnIndex() const { return m_typeColumnIndex; }
    void setTypeColumnIndex(qint64 index) { m_typeColumnIndex = index; }

protected:
    void collectCurrentRow() override;
    void clearResults() override;
    // Whether a number in the column (`sqliteType` SQLITE_INTEGER or
    // SQLITE_FLOAT) is a date in seconds since 1970, which _setValueAtIndex
    // then hands over as a date: here FLOAT columns whose names end in "_at"
    // or "_date". A set reading a store that keeps its dates otherwise says
    // so here.
    virtual bool isDateColumn(const QString& columnName, int sqliteType) const;

private:
    // How the loader reads one column of the statement into objects of one
    // class, worked out once per statement and class rather than per row.
    struct ColumnPlan {
        // The column's slot in the class's table, or -1 to write it by name.
        int slot = -1;
        bool skip = false;
        bool integerIsDate = false;
        bool floatIsDate = false;
    };
    // The plan of every column of a statement for one class and one reading
    // of dates (the set's class): made once and kept with the cached
    // statement, so that each result set of the same text reuses it.
    struct LoadPlan {
        const void* table = nullptr;
        std::uint64_t tableSerial = 0;
        const std::type_info* reader = nullptr;
        int columns = 0;
        QStringList names;
        QList<ColumnPlan> columnsByIndex;
        // The order the row's columns are read in: those written by name as
        // the statement gives them, then those kept in slots by slot, so that
        // each slot value lands after the ones before it (a store in the
        // middle moves every value after it).
        QList<int> order;
    };
    std::shared_ptr<const LoadPlan> loadPlan(const ZRManagedObject& object, int columns);
    // Reads the row's columns (but the row id and uuid) into the object.
    void fillColumns(ZRManagedObject& object);
    void forgetController();
    QVariant columnValue(int index, const ColumnPlan& plan, bool* keep);

private:
    const ZRManagedObjectClass* m_entityClass = nullptr;
    bool m_entityClassLookedUp = false;
    bool m_hydrates = false;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    RehydrationFilter m_rehydrationFilter;
    qint64 m_rowUIDIndex = -1;
    qint64 m_uuidColumnIndex = 0;
    qint64 m_typeColumnIndex = 0;
    QList<std::shared_ptr<ZRManagedObject>> m_objects;
    bool m_controllerLookedUp = false;
    QString m_controllerEntity;
    std::shared_ptr<ZRManagedObjectsController> m_controller;
};
