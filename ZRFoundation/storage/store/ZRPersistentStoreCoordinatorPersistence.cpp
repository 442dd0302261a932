// Stored-object persistence of ZRPersistentStoreCoordinator: writing,
// deleting, counting and selecting stored objects, raw SQL and scripts.

#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/GzippedPropertyLists.h"

#include <sqlite3.h>

namespace {

// Gives log and error messages one name for an object: entity name "Note" and uuid "A1" give
// "Note.A1". Multi-argument arg() fills both places in one pass, so a "%1" inside either text is
// left alone.
QString identifierOf(const ZRManagedObject& object)
{
    return QStringLiteral("%1.%2").arg(object.entityName(), object.uuid());
}

// String lists count as arrays as well, because toList() turns both kinds into the one list that
// gets archived.
bool isArrayValue(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isDictionaryValue(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

// A hash is copied entry by entry into a map, which keeps its keys sorted, so the property list is
// built from one container type whichever of the two the object held.
QVariantMap toMap(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

// The stored form of a column value: dictionaries and arrays as gzipped XML
// property lists (arrays of the two geometry columns as the text X'<base64>',
// which those columns are read back from), no value as NULL, anything else
// as it is.
QVariant encodedColumnValue(const QVariant& value, const QString& column)
{
    // No value and an explicit null pointer both become an invalid variant. The save loop relies
    // on that form to decide between writing 0 and writing NULL.
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr)
        return {};
    if (isDictionaryValue(value))
        return zr::gzippedDictionary(toMap(value));
    if (isArrayValue(value)) {
        const QByteArray data = zr::gzippedArray(value.toList());
        if (column == QLatin1String("lines_as_strings") || column == QLatin1String("rectangles"))
            return QStringLiteral("X'%1'").arg(QString::fromLatin1(data.toBase64()));
        return data;
    }
    return value;
}

// Skips blanks and comments at the start of a statement.
qsizetype startOfStatement(const QString& text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    for (;;) {
        while (i < size && text.at(i).isSpace())
            ++i;
        if (text.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? size : end + 1;
            continue;
        }
        if (text.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? size : end + 2;
            continue;
        }
        return i;
    }
}

QString trimmedStatement(const QString& text)
{
    const QString statement = text.mid(startOfStatement(text)).trimmed();
    return statement == QLatin1String(";") ? QString() : statement;
}

} // namespace

// --- Writing

bool ZRPersistentStoreCoordinator::saveManagedObject(const std::shared_ptr<ZRManagedObject>& object, ZRError* error)
{
    // This early NO leaves `error` as the caller passed it. From here on `error` is always
    // written, with a null error after a successful save.
    if (!object || !db())
        return false;
    bool saved = false;
    // The call waits for the block, so the captured references stay valid and `saved` is set when
    // it returns. The marker is what lets a save that already runs on this queue come through here
    // again.
    zr_dispatch_sync(
        m_persistentStoreQueue, persistentStoreQueueMarker, [&] { saved = saveValuesForManagedObject(object); });
    if (error) {
        *error = saved ? ZRError() : lastDatabaseError();
        // A save can be refused before any SQL is run, for example when an object with a row id is
        // not dirty. SQLite then has nothing to report, so a general error is made and NO never
        // comes with a null error.
        if (!saved && error->isNull()) {
            *error = ZRError::errorWithSender(m_className, 0,
                QStringLiteral("An error occurred while saving object to the database"),
                QStringLiteral("%1 was not written").arg(identifierOf(*object)), QString());
        }
    }
    return saved;
}

bool ZRPersistentStoreCoordinator::saveValuesForManagedObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!object || !database)
        return false;
    // The row id decides the kind of write: without one the object becomes a new row, with one its
    // existing row is updated. It is read once so that every later branch agrees on the choice.
    const std::optional<qint64> rowUID = object->rowUID();
    if (rowUID && !object->dirty())
        return false;

    const QString table = object->entityName();
    // The shared pointer keeps this schema snapshot alive for the whole save. The iterator, the
    // plan and the insert text below all belong to it and would dangle if the coordinator's copy
    // were replaced meanwhile and this were the bare pointer.
    const std::shared_ptr<const SchemaCache> schema = this->schema();
    const auto tableSchema = schema->tables.constFind(table);
    if (tableSchema == schema->tables.constEnd()) {
        ZRLogError(QStringLiteral("Failed to insert values for managed object %1, entity not present in database")
                       .arg(identifierOf(*object)));
        return false;
    }

    // A new object never takes this path, even when its class saves changed columns only: there is
    // no row yet that could hold the other columns.
    const bool changedFieldsOnly = object->updatesChangedFields() && rowUID;
    QStringList registered;
    QStringList columns;
    if (changedFieldsOnly) {
        // This copy is the list cleared after the write. Reading the object's list again at that
        // point could also clear a field that was registered during the UPDATE and not written.
        registered = object->changedFields();
        if (registered.isEmpty()) {
            ZRLogInfo(QStringLiteral("saveValuesForManagedObject - The object has updatesChangedFields = YES, but "
                                     "changedFields array is empty. Aborting save and returning YES"));
            object->unregisterChangedFields();
            return true;
        }
        for (const QString& field : std::as_const(registered)) {
            // A key that is no column of the live table would make SQLite
            // refuse the whole UPDATE, and with it every other edit.
            if (tableSchema->columns.contains(field))
                columns.append(field);
            else
                ZRLogWarning(
                    QStringLiteral("%1: %2 is no column of %3; not written").arg(identifierOf(*object), field, table));
        }
    } else if (object->objectClass().descendsFromPolymorphicEntityClass()) {
        // The table can hold columns of other members of the family, so only the properties of
        // this class are written.
        columns = object->objectClass().allProperties();
    } else {
        columns = tableSchema->insertColumns;
    }
    // True only for a new row of a class outside a polymorphic family. In that case `columns`
    // stays exactly the table's insertColumns, so an index into it also fits insertColumnIsInteger
    // and columnForms. Removing or reordering a column for this case would break all three.
    const bool wholeTableInsert
        = !rowUID && !changedFieldsOnly && !object->objectClass().descendsFromPolymorphicEntityClass();
    // The table's insert columns hold no ROWID already.
    if (!wholeTableInsert)
        columns.removeAll(ZRSQLiteRowID);
    // An UPDATE leaves the row's identity and creation time alone. The removal has to come before
    // the plan is made, because the plan holds one index for each remaining column, in this order.
    if (rowUID) {
        columns.removeAll(ZRSQLiteRowUUID);
        columns.removeAll(QStringLiteral("created_at"));
    }
    // A whole row is read by column index through a plan made once per class
    // and shape; the changed columns of an update by name.
    std::shared_ptr<const QList<int>> plan;
    if (!changedFieldsOnly) {
        using Shape = SchemaCache::SaveShape;
        // Plans are kept by class and shape, not by column list. The columns must therefore follow
        // from those two and the schema snapshot alone; a list that differed from object to object
        // would be read through another object's plan. The changed-fields path has such a list and
        // takes no plan.
        plan = schema->savePlan(*object,
            wholeTableInsert ? Shape::TableInsert
                : rowUID     ? Shape::WholeUpdate
                             : Shape::ClassInsert,
            columns);
    }

    // With only "created_at" registered, for example, the filters above leave no column. There is
    // nothing to send, but the field must still be unregistered or it would come back at every
    // later save.
    if (changedFieldsOnly && columns.isEmpty()) {
        // Only fields that are never rewritten changed.
        for (const QString& field : std::as_const(registered))
            object->unregisterChangedField(field);
        return true;
    }
    if (columns.isEmpty()) {
        ZRLogError(
            QStringLiteral("Failed to save values for managed object %1 - no columns").arg(identifierOf(*object)));
        return false;
    }

    // A new row's empty columns are written into its insert text as 0 or
    // NULL, and only the columns it sets are bound: most of a new row's
    // columns are empty.
    QByteArray columnForms;
    if (wholeTableInsert)
        columnForms.fill('?', columns.size());
    // Both ways of filling the list must give one value per column in column order, since the loop
    // below and the statements pair the two lists by index.
    QVariantList values;
    if (plan) {
        object->columnValuesForSave(columns, *plan, values);
    } else {
        values.reserve(columns.size());
        for (const QString& column : std::as_const(columns))
            values.append(object->columnValueForKey(column));
    }
    // Each value is replaced by its stored form, and for a whole-table insert its letter in
    // columnForms is set along with it. With columns title, rating (INTEGER) and notes, and only
    // title set to "A", the forms become "?0N" and the values "A", 0 and no value.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString& column = columns.at(i);
        QVariant value = encodedColumnValue(values.at(i), column);
        // A number or flag set to zero leaves the object's properties, and
        // reads back as 0 either way; stored as NULL it would escape every
        // "= 0" test the queries make (a publication taken out of the trash
        // would vanish from the library's lists).
        if (value.isNull()
            && (wholeTableInsert ? tableSchema->insertColumnIsInteger.at(i) : tableSchema->isIntegerColumn(column))) {
            // The 0 is kept in the values although the form '0' already writes it into the text:
            // insertText may turn that letter back into '?', and the value is then bound after
            // all.
            value = qint64(0);
            if (wholeTableInsert)
                columnForms[i] = '0';
        } else if (wholeTableInsert && !value.isValid()) {
            columnForms[i] = 'N';
        }
        values[i] = std::move(value);
    }

    bool saved = false;
    if (rowUID) {
        saved = database->updateRowWithUID(*rowUID, table, columns, values);
        // Only what was written stops counting as changed: a refused UPDATE
        // keeps the edit for the next save, and a field registered meanwhile
        // by another thread stays registered.
        if (saved && changedFieldsOnly) {
            // Every name read at the start is cleared, including those the filters left out of the
            // UPDATE, so they do not keep the object waiting for another write.
            for (const QString& field : std::as_const(registered))
                object->unregisterChangedField(field);
        }
    } else if (wholeTableInsert) {
        qint64 newRowUID = ZRSQLiteNotFound;
        ZRError error;
        // insertText may change columnForms to match a text it already has, so it must run before
        // the bound values are collected. If it turns "?0N" into "?0?", two values are bound, "A"
        // and NULL; collecting first would give one value for two placeholders.
        const QString text = schema->insertText(table, *tableSchema, columnForms);
        QVariantList bound;
        bound.reserve(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Only columns whose final letter is '?' have a placeholder. Their values are moved
            // out, so `values` must not be read after this loop.
            if (columnForms.at(i) == '?')
                bound.append(std::move(values[i]));
        }
        // The insert counts only when the statement ran and a row id came back. The object needs
        // that id, since without it the next save would insert a second row.
        saved = database->executeSQL(text, bound, &newRowUID, &error) && newRowUID != ZRSQLiteNotFound;
        if (saved)
            object->setRowUID(newRowUID);
        else
            ZRLogError(QStringLiteral("DB ERROR: %1").arg(error.debugDescription()));
    } else {
        // Family classes insert through the general call, which takes the column list itself; the
        // prepared insert texts cover whole tables only. ZRSQLiteNotFound in place of a row id
        // means that the insert failed.
        const qint64 newRowUID = database->insertIntoTable(table, columns, values);
        saved = newRowUID != ZRSQLiteNotFound;
        if (saved)
            object->setRowUID(newRowUID);
    }
    if (!saved)
        lastDatabaseError();
    return saved;
}

// --- Deleting

bool ZRPersistentStoreCoordinator::deleteManagedObject(const std::shared_ptr<ZRManagedObject>& object, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!object || !database)
        return false;
    const std::optional<qint64> rowUID = object->rowUID();
    // An object that was never stored has no row to delete. The answer is NO and `error` is not
    // touched, as with a missing object or connection.
    if (!rowUID)
        return false;
    // The call goes straight to the connection on the calling thread, not through the serial queue
    // as saveManagedObject does. This method leaves the object's own row id as it was.
    const bool deleted = database->deleteRowWithUID(*rowUID, object->entityName());
    const ZRError failure = deleted ? ZRError() : lastDatabaseError();
    zrSetError(error, failure);
    return deleted;
}

bool ZRPersistentStoreCoordinator::deleteManagedObjectWithRowUID(
    const QVariant& rowUID, const QString& entity, ZRError* error)
{
    // A missing id is refused here, before a condition is built. The same holds for an empty uuid
    // in the method below, so both pass a real condition on and never the empty one that clears
    // the table.
    if (!rowUID.isValid() || entity.isEmpty() || !db())
        return false;
    return deleteManagedObjectOfEntity(entity, QStringLiteral("%1 = ?").arg(ZRSQLiteRowID), {rowUID}, error);
}

bool ZRPersistentStoreCoordinator::deleteManagedObjectWithUUID(
    const QString& uuid, const QString& entity, ZRError* error)
{
    if (uuid.isEmpty() || entity.isEmpty() || !db())
        return false;
    return deleteManagedObjectOfEntity(entity, QStringLiteral("uuid = ?"), {uuid}, error);
}

bool ZRPersistentStoreCoordinator::deleteManagedObjectOfEntity(
    const QString& entity, const QString& criterium, const QVariantList& criteriumValues, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (entity.isEmpty() || !database)
        return false;
    const bool deleted = database->deleteFromTable(entity, criterium, criteriumValues);
    zrSetError(error, deleted ? ZRError() : lastDatabaseError());
    return deleted;
}

// --- Counting

std::optional<qint64> ZRPersistentStoreCoordinator::countForEntity(
    const QString& entity, const QString& criterium, const QVariantList& criteriumValues, ZRError* error)
{
    return countForEntity(entity, QString(), criterium, criteriumValues, error);
}

std::optional<qint64> ZRPersistentStoreCoordinator::countForEntity(const QString& entity, const QString& joins,
    const QString& criterium, const QVariantList& criteriumValues, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (entity.isEmpty() || !database)
        return std::nullopt;
    // There are three outcomes: null when nothing could be asked, 0 with an error when the count
    // failed, and the count with a null error otherwise. A caller that gets 0 must look at `error`
    // before taking the table for empty.
    const std::optional<qint64> count = database->countForTable(entity, joins, criterium, criteriumValues);
    zrSetError(error, lastDatabaseError());
    return count.value_or(0);
}

// --- Selecting

std::shared_ptr<ZRManagedObject> ZRPersistentStoreCoordinator::selectManagedObjectWithRowUID(
    const QVariant& rowUID, const QString& entity, ZRError* error)
{
    // The null class lets the table name decide the class, and the limit of 1 ends the search at
    // the first row. No such row and a failed query both answer null; only `error` tells them
    // apart.
    const std::optional<ZRManagedObjectList> objects = selectManagedObjectsForEntity(entity, nullptr,
        QStringLiteral("%1 = ?").arg(ZRSQLiteRowID), {rowUID}, QString(), {}, QStringLiteral("1"), {}, error);
    return objects && !objects->isEmpty() ? objects->first() : nullptr;
}

std::optional<ZRManagedObjectList> ZRPersistentStoreCoordinator::selectManagedObjectsForEntity(
    const QString& entity, const QString& criterium, const QString& sortOrder, const QString& limit, ZRError* error)
{
    return selectManagedObjectsForEntity(entity, nullptr, criterium, {}, sortOrder, {}, limit, {}, error);
}

std::optional<ZRManagedObjectList> ZRPersistentStoreCoordinator::selectManagedObjectsForEntityClass(
    const ZRManagedObjectClass* entityClass, const QString& criterium, const QString& sortOrder, const QString& limit,
    ZRError* error)
{
    return selectManagedObjectsForEntityClass(entityClass, criterium, {}, sortOrder, {}, limit, {}, error);
}

std::optional<ZRManagedObjectList> ZRPersistentStoreCoordinator::selectManagedObjectsForEntityClass(
    const ZRManagedObjectClass* entityClass, const QString& criterium, const QVariantList& criteriumValues,
    const QString& sortOrder, const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues,
    ZRError* error)
{
    // The class supplies the table name as well, so nothing can be selected without it, and
    // `error` stays untouched.
    if (!entityClass)
        return std::nullopt;
    return selectManagedObjectsForEntity(entityClass->entityName(), entityClass, criterium, criteriumValues, sortOrder,
        sortValues, limit, limitValues, error);
}

std::optional<ZRManagedObjectList> ZRPersistentStoreCoordinator::selectManagedObjectsForEntity(const QString& entity,
    const ZRManagedObjectClass* entityClass, const QString& criterium, const QVariantList& criteriumValues,
    const QString& sortOrder, const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues,
    ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (entity.isEmpty() || !database)
        return std::nullopt;
    const std::shared_ptr<ZRSQLiteManagedObjectResultSet> resultSet = database->selectManagedObjectsForEntity(
        entity, entityClass, criterium, criteriumValues, sortOrder, sortValues, limit, limitValues);
    // The failure is read right after the query, before another statement on the connection can
    // replace it. A result set alone is not enough: if SQLite reported an error, its rows are
    // given up and null is answered, so a partial list is not taken for the full one.
    const ZRError failure = lastDatabaseError();
    zrSetError(error, failure);
    if (!resultSet || !failure.isNull())
        return std::nullopt;
    return resultSet->objects();
}

// --- Raw SQL

std::optional<ZRManagedObjectList> ZRPersistentStoreCoordinator::selectManagedObjectsForSQL(const QString& sql,
    const QVariantList& arguments, const ZRManagedObjectClass* entityClass, bool hydrate,
    const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database) {
        const ZRError closed(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorClosed,
            QStringLiteral("Database is closed! Path=%1").arg(databasePath()));
        zrSetError(error, closed);
        ZRLogError(QStringLiteral("selectManagedObjectsForSQL - error=%1").arg(closed.localizedDescription()));
        return std::nullopt;
    }
    // Empty text gets the same code as a closed database, so only the message tells the two apart.
    if (sql.isEmpty()) {
        if (error) {
            *error = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorClosed, QStringLiteral("Missing SQL"));
            ZRLogError(QStringLiteral("selectManagedObjectsForSQL - error=%1").arg(error->localizedDescription()));
        }
        return std::nullopt;
    }
    const std::shared_ptr<ZRSQLiteManagedObjectResultSet> resultSet
        = database->executeManagedObjectQueryForEntity(entityClass, sql, arguments, hydrate, filter);
    const ZRError failure = lastDatabaseError();
    zrSetError(error, failure);
    if (!resultSet || !failure.isNull())
        return std::nullopt;
    return resultSet->objects();
}

bool ZRPersistentStoreCoordinator::executeSQL(const QString& sql, const QVariantList& arguments, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (sql.isEmpty() || !database)
        return false;
    ZRError statementError;
    // The null pointer stands where saveValuesForManagedObject passes a place for the new row id;
    // plain SQL has no use for one.
    const bool executed = database->executeSQL(sql, arguments, nullptr, &statementError);
    if (error) {
        *error = executed ? ZRError() : lastDatabaseError();
        // A statement that could not even be bound leaves no SQLite error.
        if (!executed && error->isNull())
            *error = statementError;
    }
    return executed;
}

std::optional<QList<QVariantMap>> ZRPersistentStoreCoordinator::executeQuery(
    const QString& sql, const QVariantList& arguments, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (sql.isEmpty() || !database)
        return std::nullopt;
    const std::shared_ptr<ZRSQLiteResultSet> resultSet = database->executeQuery(sql, arguments);
    const ZRError failure = lastDatabaseError();
    zrSetError(error, failure);
    if (!resultSet || !failure.isNull())
        return std::nullopt;
    return resultSet->results();
}

QStringList ZRPersistentStoreCoordinator::statementsOfScript(const QString& script)
{
    // A statement ends at a semicolon that SQLite sees as the end of a
    // complete statement: not one inside a string, a comment or the body of a
    // trigger, whose inner statements end in semicolons (and line feeds) too.
    QStringList statements;
    // `start` moves only when a complete statement was found, so the candidate grows over
    // semicolons that end nothing. In "INSERT INTO t VALUES('a;b');SELECT 1" the first semicolon
    // lies in an open string and is passed over, the second completes the INSERT, and "SELECT 1"
    // is left as the rest.
    qsizetype start = 0;
    for (qsizetype semicolon = script.indexOf(QLatin1Char(';')); semicolon >= 0;
         semicolon = script.indexOf(QLatin1Char(';'), semicolon + 1)) {
        const QString candidate = script.mid(start, semicolon + 1 - start);
        // sqlite3_complete only looks at tokens, not at grammar. A misspelt statement that ends
        // properly is still split off here and fails when it is run. The UTF-8 copy serves this
        // test alone; all positions count characters of the script itself.
        if (!sqlite3_complete(candidate.toUtf8().constData()))
            continue;
        const QString statement = trimmedStatement(candidate);
        if (!statement.isEmpty())
            statements.append(statement);
        // This happens for dropped pieces too; otherwise a lone ";" or a comment would be put in
        // front of the next statement.
        start = semicolon + 1;
    }
    // A last statement without its semicolon still runs (and fails when cut off).
    const QString rest = trimmedStatement(script.mid(start));
    if (!rest.isEmpty())
        statements.append(rest);
    return statements;
}

bool ZRPersistentStoreCoordinator::executeMultilineSQL(
    const QString& script, bool continueAfterError, bool createTransaction, ZRError* error)
{
    // Clearing first makes a null error mean that no statement failed. With `continueAfterError`
    // each failure overwrites the one before, so the last one remains.
    zrSetError(error, ZRError());
    const auto runStatements = [&] {
        bool succeeded = true;
        // The whole script is split before its first statement runs, so a cut-off end does not
        // stop the statements in front of it from being run.
        for (const QString& statement : statementsOfScript(script)) {
            ZRError statementError;
            if (executeSQL(statement, {}, &statementError))
                continue;
            succeeded = false;
            zrSetError(error, statementError);
            ZRLogError(QStringLiteral("Error executing multiline SQL %1").arg(statementError.debugDescription()));
            if (!continueAfterError)
                break;
        }
        return succeeded;
    };
    // Without a transaction of its own the script undoes nothing: statements that ran before a
    // failure stay, unless the caller has a transaction open and rolls it back.
    if (!createTransaction)
        return runStatements();
    bool succeeded = false;
    // A script stopped by an error leaves nothing half done; one told to go on
    // keeps what succeeded.
    const bool ended = transaction([&] {
        // The script's outcome is kept apart from the block's answer, which only decides between
        // commit and rollback. One failure with `continueAfterError` commits the rest and still
        // answers NO in the end; without it the block rolls back. A refused COMMIT also gives NO,
        // though every statement ran.
        succeeded = runStatements();
        return succeeded || continueAfterError;
    });
    return succeeded && ended;
}

// --- Re-reading

bool ZRPersistentStoreCoordinator::hydrateManagedObject(const std::shared_ptr<ZRManagedObject>& object, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!object || !database)
        return false;
    // The connection fills the given object itself, so everyone who shares it sees the values read
    // from the row.
    const bool hydrated = database->hydrateManagedObject(object);
    const ZRError failure = hydrated ? ZRError() : lastDatabaseError();
    zrSetError(error, failure);
    return hydrated;
}
