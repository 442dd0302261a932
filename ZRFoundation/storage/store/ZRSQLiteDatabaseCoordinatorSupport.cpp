// What ZRSQLiteDatabase offers its store coordinator: the state of the open
// transaction, the schema cookie, and queries whose rows become stored objects.

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <sqlite3.h>

// Tells the store coordinator the state of the connection and runs its object queries. Transaction
// state comes straight from the SQLite handle: autocommit being off means that a transaction is
// open, and a null handle counts as none. The schema cookie is read afresh unless a write
// transaction lets a kept value stand. The select methods build SQL text and lead into
// executeManagedObjectQueryForEntity, which returns a result set that makes objects of the rows.
// Hydrating an existing object takes its own route, a read of one row by its id.
bool ZRSQLiteDatabase::transactionIsOpen() const
{
    sqlite3* const handle = m_databaseHandle.load();
    return handle && !sqlite3_get_autocommit(handle);
}

// Narrower than transactionIsOpen(): after a plain BEGIN, autocommit is off, but the state becomes
// SQLITE_TXN_WRITE only with the first write. The null name asks for the highest state among all
// attached databases.
bool ZRSQLiteDatabase::isInWriteTransaction() const
{
    sqlite3* const handle = m_databaseHandle.load();
    return handle && sqlite3_txn_state(handle, nullptr) == SQLITE_TXN_WRITE;
}

// Returns -1 when the cookie can't be read, which schema() takes as matching no snapshot.
qint64 ZRSQLiteDatabase::schemaCookie()
{
    // Asked for before every stored-object write. Inside a write transaction
    // the connection holds the write lock, so only its own statements can
    // change the schema; those, and the end of the transaction, move the
    // epoch on. The epoch is read before the cookie, so a change that lands
    // while it is read leaves the kept value stale-marked, never trusted.
    sqlite3* const handle = m_databaseHandle.load();
    const quint64 generation = m_generation.load();
    const quint64 epoch = m_schemaEpoch.load();
    const bool writing = handle && sqlite3_txn_state(handle, "main") == SQLITE_TXN_WRITE;
    if (writing) {
        const std::lock_guard lock(m_schemaCookieLock);
        if (m_schemaCookie.known && m_schemaCookie.epoch == epoch && m_schemaCookie.generation == generation)
            return m_schemaCookie.value;
    }
    // The read skips the queues and the result set: reading the cookie
    // changes nothing, SQLite serialises the handle, and the statement's own
    // lock serialises its users. Reads go on while writes are suspended, and
    // so does this.
    static const QString query = QStringLiteral("PRAGMA schema_version;");
    const std::shared_ptr<ZRSQLiteStatement> statement
        = ZRSQLiteStatement::statementForQuery(query, shared_from_this());
    if (!statement)
        return -1;
    qint64 cookie = -1;
    // The reset runs whether or not a row came, as a statement left in mid-step would hold its
    // read transaction open. The column is read first because the reset takes the row away.
    statement->use([&] {
        if (statement->_step())
            cookie = sqlite3_column_int64(statement->statementHandle(), 0);
        statement->_reset();
    });
    // If the epoch was 4 at the start and is 5 by now, the value is stored under 4, and the next
    // call, comparing with 5, reads again. A failed read isn't kept.
    if (writing && cookie >= 0) {
        const std::lock_guard lock(m_schemaCookieLock);
        m_schemaCookie = KeptSchemaCookie{cookie, epoch, generation, true};
    }
    return cookie;
}

std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRSQLiteDatabase::executeManagedObjectQueryForEntity(
    const ZRManagedObjectClass* entityClass, const QString& sql, const QVariantList& arguments, bool hydrate,
    const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> objects;
    // executeQuery gets its result set from this callback, which puts the object-making kind in
    // place. The pointer is also kept in objects, since the callback's return type is the more
    // general ZRSQLiteResultSet.
    const auto makeResultSet
        = [&](const std::shared_ptr<ZRSQLiteStatement>& statement) -> std::shared_ptr<ZRSQLiteResultSet> {
        objects = coordinator ? coordinator->makeManagedObjectResultSet(statement, entityClass)
                              : ZRSQLiteManagedObjectResultSet::resultSetWithStatement(statement, entityClass);
        // Both settings are made before executeQuery receives the result set, so no row can be
        // read without them.
        if (objects) {
            objects->setHydrates(hydrate);
            objects->setRehydrationFilter(filter);
        }
        return objects;
    };
    if (!executeQuery(sql, arguments, makeResultSet)) {
        ZRLogError(QStringLiteral("Failed to create statement from sql: %1").arg(sql));
        return nullptr;
    }
    return objects;
}

// With a null class the query is tied to no entity; hydrate and filter take their default values.
std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRSQLiteDatabase::executeManagedObjectQuery(
    const QString& sql, const QVariantList& arguments)
{
    return executeManagedObjectQueryForEntity(nullptr, sql, arguments);
}

// Table "T", criterium "a = ?" and limit "1" give SELECT * FROM T WHERE a = ? LIMIT 1; and an
// empty part drops its keyword too. The parts enter the text as they stand, and only the value
// lists are bound.
std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRSQLiteDatabase::selectManagedObjectsForEntity(const QString& table,
    const ZRManagedObjectClass* entityClass, const QString& criterium, const QVariantList& criteriumValues,
    const QString& sortOrder, const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues)
{
    if (table.isEmpty())
        return nullptr;
    const QString columns = entityClass && entityClass->descendsFromPolymorphicEntityClass()
        ? entityClass->allPropertiesString()
        : QStringLiteral("*");
    // An arg() call with several strings replaces its markers in one pass, so a %1 inside a
    // criterium, as in a LIKE pattern, isn't taken for a marker.
    const QString sql
        = QStringLiteral("SELECT %1 FROM %2%3%4%5;")
              .arg(columns, table, criterium.isEmpty() ? QString() : QStringLiteral(" WHERE %1").arg(criterium),
                  sortOrder.isEmpty() ? QString() : QStringLiteral(" ORDER BY %1").arg(sortOrder),
                  limit.isEmpty() ? QString() : QStringLiteral(" LIMIT %1").arg(limit));
    // Values are bound by position, so the lists are joined in the order in which their clauses
    // stand in the text.
    return executeManagedObjectQueryForEntity(entityClass, sql, criteriumValues + sortValues + limitValues);
}

// The class is required here because it supplies the table name. One with an empty entity name
// gets null from the method above.
std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRSQLiteDatabase::selectManagedObjectsForEntityClass(
    const ZRManagedObjectClass* entityClass, const QString& criterium, const QVariantList& criteriumValues,
    const QString& sortOrder, const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues)
{
    if (!entityClass)
        return nullptr;
    return selectManagedObjectsForEntity(
        entityClass->entityName(), entityClass, criterium, criteriumValues, sortOrder, sortValues, limit, limitValues);
}

std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRSQLiteDatabase::selectManagedObjectWithUID(
    const QVariant& rowUID, const QString& table, const ZRManagedObjectClass* entityClass)
{
    if (!rowUID.isValid())
        return nullptr;
    return selectManagedObjectsForEntity(table, entityClass, QStringLiteral("%1 = ?").arg(ZRSQLiteRowID), {rowUID},
        QString(), {}, QStringLiteral("1"), {});
}

// Returns false without a query for a null object or one that has no row id yet.
bool ZRSQLiteDatabase::hydrateManagedObject(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return false;
    const std::optional<qint64> rowUID = object->rowUID();
    if (!rowUID)
        return false;
    const ZRManagedObjectClass& objectClass = object->objectClass();
    // A class without an entity name of its own reads from the table of its direct superclass; the
    // search goes one level up and no further.
    QString table = objectClass.entityName();
    if (table.isEmpty() && objectClass.superclass())
        table = objectClass.superclass()->entityName();
    const QString sql = objectClass.descendsFromPolymorphicEntityClass()
        ? QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? LIMIT 1;")
              .arg(objectClass.allPropertiesString(), table, ZRSQLiteRowID)
        : QStringLiteral("SELECT * FROM %1 WHERE %2 = ? LIMIT 1;").arg(table, ZRSQLiteRowID);
    const std::shared_ptr<ZRSQLiteDatabase> self = shared_from_this();
    bool hydrated = false;
    // The block writes hydrated by reference and the value is returned right afterwards, so
    // runOnQueue must have finished the block when it returns.
    runOnQueue(ZRSQLiteStatementTypeRead, [&] {
        const std::shared_ptr<ZRSQLiteStatement> statement = ZRSQLiteStatement::statementForQuery(sql, self);
        if (!statement) {
            ZRLogError(QStringLiteral("Failed to create statement from sql: %1").arg(sql));
            return;
        }
        const std::shared_ptr<ZRSQLiteManagedObjectResultSet> resultSet
            = ZRSQLiteManagedObjectResultSet::resultSetWithStatement(statement, &objectClass);
        // The row id is the single value for the one placeholder that both forms of the text
        // contain.
        hydrated = resultSet->hydrateManagedObject(object, {*rowUID});
    });
    return hydrated;
}
