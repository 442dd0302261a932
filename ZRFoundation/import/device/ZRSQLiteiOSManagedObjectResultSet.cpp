/*
 * Turns each row of a device library query into a new record object and keeps the objects in row
 * order. For a row, collectCurrentRow settles the record class through entityClass, makes an empty
 * object of it and hands that to _populateManagedObject, which copies the columns of the
 * statement's current row. The statement must therefore still stand on that row during the whole
 * step. Rows without a usable class are passed over, so the record count can be lower than the row
 * count.
 */
#include "ZRFoundation/import/device/ZRSQLiteiOSManagedObjectResultSet.h"

#include "ZRFoundation/import/device/ZRiOSRecord.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "platform/core/ZRLog.h"

#include <sqlite3.h>

ZRSQLiteiOSManagedObjectResultSet::ZRSQLiteiOSManagedObjectResultSet(const std::shared_ptr<ZRSQLiteStatement>& statement)
    : ZRSQLiteManagedObjectResultSet(statement)
{
}

ZRSQLiteiOSManagedObjectResultSet::~ZRSQLiteiOSManagedObjectResultSet() = default;

std::shared_ptr<ZRSQLiteiOSManagedObjectResultSet> ZRSQLiteiOSManagedObjectResultSet::resultSetWithStatement(
    const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass)
{
    auto resultSet = std::make_shared<ZRSQLiteiOSManagedObjectResultSet>(statement);
    resultSet->setEntityClass(entityClass);
    return resultSet;
}

const ZRManagedObjectClass* ZRSQLiteiOSManagedObjectResultSet::entityClass()
{
    // The given class wins even after one was derived, so setEntityClass takes effect at any time.
    if (m_givenClass)
        return m_givenClass;
    if (!m_derivedClass) {
        const QString table = zr::storage::tableOfQuery(query());
        if (!table.isEmpty())
            m_derivedClass = ZRManagedObjectClass::classNamed(table + QStringLiteral("_iOS"));
    }
    return m_derivedClass;
}

void ZRSQLiteiOSManagedObjectResultSet::collectCurrentRow()
{
    const ZRManagedObjectClass* objectClass = entityClass();
    if (!objectClass)
        return;
    // The type is read straight from the statement because the class must be known before the
    // object is made. A query that doesn't select "type" yields no objects for such a family.
    if (objectClass->isPolymorphic()) {
        sqlite3_stmt* const handle = statementHandle();
        const int typeIndex = columnIndexForName(QStringLiteral("type"));
        const ZRManagedObjectClass* rowClass
            = handle && typeIndex >= 0 ? objectClass->classForType(sqlite3_column_int64(handle, typeIndex)) : nullptr;
        // A row of another kind than the one asked for is not this query's.
        if (!rowClass || !rowClass->isSubclassOfClass(*objectClass))
            return;
        objectClass = rowClass;
    }
    const std::shared_ptr<ZRManagedObject> object
        = ZRManagedObject::objectForRow(*objectClass, db(), std::nullopt, nullptr);
    if (std::shared_ptr<ZRManagedObject> filled = _populateManagedObject(object))
        m_records.append(std::move(filled));
}

bool ZRSQLiteiOSManagedObjectResultSet::isDateColumn(const QString& columnName, int sqliteType) const
{
    // The type passed in decides together with the name: "created_at" holding 1325376000 is a
    // date, the same column holding text is not. The suffix test is case-sensitive and needs no
    // underscore before "date".
    return (sqliteType == SQLITE_INTEGER || sqliteType == SQLITE_FLOAT)
        && (columnName.endsWith(QLatin1String("_at")) || columnName.endsWith(QLatin1String("date")));
}

void ZRSQLiteiOSManagedObjectResultSet::clearResults()
{
    ZRSQLiteManagedObjectResultSet::clearResults();
    m_records.clear();
}

std::shared_ptr<ZRManagedObject> ZRSQLiteiOSManagedObjectResultSet::_populateManagedObject(
    const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return nullptr;
    sqlite3_stmt* const handle = statementHandle();
    // sqlite3_data_count is 0 when the statement stands on no row. The loop then does nothing, and
    // the object is still marked hydrated and returned.
    const int columns = handle ? sqlite3_data_count(handle) : 0;
    if (columns < 1)
        ZRLogInfo(QStringLiteral("Warning:There seem to be no columns in this set."));
    const bool deviceRecord = dynamic_cast<ZRiOSRecord*>(object.get()) != nullptr;
    const std::shared_ptr<ZRSQLiteStatement> statement = this->statement();
    const QStringList names = statement ? statement->columnNameToIndexMap() : QStringList();
    // Names and values are matched by position, so the shorter of the two bounds the loop.
    for (int i = 0; i < columns && i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (name.isEmpty())
            continue;
        if (name == ZRSQLiteRowID) {
            // Row ids are 64-bit: reading them as 32 bits would give large
            // ids the row id of another row.
            const qint64 rowID = sqlite3_column_int64(handle, i);
            object->setRowUID(rowID);
            if (deviceRecord)
                object->setColumnValue(rowID, QStringLiteral("rowUID"));
            continue;
        }
        // SQLite would convert a NULL to 0 or empty text on reading, and an absent value could no
        // longer be told from a stored one.
        if (sqlite3_column_type(handle, i) == SQLITE_NULL)
            continue;
        _setValueAtIndex(i, name, *object);
    }
    object->setHydrated(true);
    return object;
}
