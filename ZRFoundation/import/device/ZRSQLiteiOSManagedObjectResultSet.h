#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"

#include <QList>

#include <memory>

class ZRManagedObject;
class ZRManagedObjectClass;

// The rows of a query on a mobile device's library file, each a fresh record
// object: there is no identity map, so every row gives a new object.
//
// The record class is the one given, refined per row by "type" for a family
// that shares a table (the desktop annotation classes); without one it is
// the device class of the table named after the first " FROM " of the query
// ("SELECT Publication.* FROM Publication ..." gives Publication_iOS). A
// query without " FROM ", or naming a table without device class, yields no
// objects.
//
// Columns: an INTEGER or FLOAT column whose name ends with "_at" or "date"
// is a date (seconds since 1970); NULL sets nothing; every other column is
// read as the library's own result sets read it (64-bit numbers, text, BLOBs
// as gzipped property-list dictionaries). "ROWID" becomes the row id and, on
// device records, also the column "rowUID".
class ZRSQLiteiOSManagedObjectResultSet : public ZRSQLiteManagedObjectResultSet {
public:
    explicit ZRSQLiteiOSManagedObjectResultSet(const std::shared_ptr<ZRSQLiteStatement>& statement);
    ~ZRSQLiteiOSManagedObjectResultSet() override;

    static std::shared_ptr<ZRSQLiteiOSManagedObjectResultSet> resultSetWithStatement(
        const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass);

    // The objects of the rows, in row order.
    const QList<std::shared_ptr<ZRManagedObject>>& records() const { return m_records; }
    qsizetype count() const override { return m_records.size(); }

    // The given class, else the one derived from the query (looked up again
    // at the next request while none is found).
    const ZRManagedObjectClass* entityClass();
    void setEntityClass(const ZRManagedObjectClass* entityClass) { m_givenClass = entityClass; }

    // Fills a fresh object from the current row, marks it hydrated and
    // answers it; null for a null object.
    std::shared_ptr<ZRManagedObject> _populateManagedObject(const std::shared_ptr<ZRManagedObject>& object);

protected:
    void collectCurrentRow() override;
    void clearResults() override;
    // The device keeps dates as whole or fractional seconds, also under names
    // the desktop reads as plain numbers ("...date").
    bool isDateColumn(const QString& columnName, int sqliteType) const override;

private:
    const ZRManagedObjectClass* m_givenClass = nullptr;
    const ZRManagedObjectClass* m_derivedClass = nullptr;
    QList<std::shared_ptr<ZRManagedObject>> m_records;
};
