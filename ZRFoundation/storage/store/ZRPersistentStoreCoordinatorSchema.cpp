// Tables and indices of ZRPersistentStoreCoordinator from its entity model,
// and the description of the live schema.

#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/core/ZRLog.h"

#include <algorithm>

// Turns the entity model into tables and indices, and keeps a description of the schema the
// database really has. In one direction the model file is loaded and kept, and its entities that
// aren't abstract become tables with a column per property. In the other, schema() reads tables
// and column types back and hands out a shared, read-only snapshot, rebuilt when the schema cookie
// moves. Insert texts and save plans are kept inside that snapshot, so they go when it goes. The
// model and the snapshot have a lock each.
QString ZRPersistentStoreCoordinator::modelURL() const
{
    return ZREntityModel::pathForModelNamed(QStringLiteral("Tomely"));
}

// A failed load keeps an empty model in place of the real one, so callers never get null, and
// neither the load nor the log message is repeated while that model is kept.
std::shared_ptr<const ZREntityModel> ZRPersistentStoreCoordinator::entityModel()
{
    const std::lock_guard lock(m_modelLock);
    if (m_entityModel)
        return m_entityModel;
    const QString path = modelURL();
    ZRError error;
    m_entityModel = ZREntityModel::modelWithContentsOfFile(path, &error);
    if (!m_entityModel) {
        ZRLogError(QStringLiteral("%1 has no entity model: %2").arg(m_className, error.debugDescription()));
        m_entityModel = std::make_shared<const ZREntityModel>(QList<ZREntityDescription>());
    }
    return m_entityModel;
}

bool ZRPersistentStoreCoordinator::createTablesAndIndices()
{
    const std::shared_ptr<const ZREntityModel> model = entityModel();
    bool created = true;
    for (const ZREntityDescription& entity : model->entities()) {
        // The call stands before && so that it runs even after an earlier entity has failed. The
        // other way round, one failure would skip every table after it.
        if (!entity.isAbstract())
            created = createTableAndIndicesForEntity(entity) && created;
    }
    return created;
}

bool ZRPersistentStoreCoordinator::createTableAndIndicesForEntity(const ZREntityDescription& entity)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database)
        return false;
    QList<ZRPropertyDescription> properties = entity.properties();
    // Sorting a copy makes the column order depend on the names alone, not on the order of
    // properties in the model.
    std::sort(properties.begin(), properties.end(),
        [](const ZRPropertyDescription& a, const ZRPropertyDescription& b) { return a.name() < b.name(); });
    QStringList columns;
    QStringList types;
    QStringList indexed;
    for (const ZRPropertyDescription& property : std::as_const(properties)) {
        columns.append(property.name());
        types.append(
            property.isAttribute() ? sqliteTypeForAttributeType(property.attributeType()) : QStringLiteral("TEXT"));
        // A relationship gets its index whether or not the model marks it as indexed.
        if (property.isIndexed() || property.isRelationship())
            indexed.append(property.name());
    }
    bool created = database->createTableWithName(entity.name(), columns, types);
    // Indices are attempted even if the table call failed; the result is true only when all calls
    // succeeded.
    for (const QString& column : std::as_const(indexed))
        created = database->addIndexForColumn(column, entity.name(), column == ZRSQLiteRowUUID) && created;
    return created;
}

// The names matter beyond SQLite: schema() compares the types it reads back with INTEGER to
// collect the integer columns. A boolean therefore counts as one, while a date, declared DOUBLE,
// doesn't. String, undefined and unknown codes all end up as TEXT.
QString ZRPersistentStoreCoordinator::sqliteTypeForAttributeType(quint64 attributeType)
{
    switch (attributeType) {
    case ZRInteger16AttributeType:
    case ZRInteger32AttributeType:
    case ZRInteger64AttributeType:
    case ZRBooleanAttributeType:
        return QStringLiteral("INTEGER");
    case ZRDecimalAttributeType:
        // INTEGER affinity would cut the fraction off every decimal value.
        return QStringLiteral("REAL");
    case ZRDoubleAttributeType:
    case ZRFloatAttributeType:
        return QStringLiteral("FLOAT");
    case ZRDateAttributeType:
        return QStringLiteral("DOUBLE");
    case ZRBinaryDataAttributeType:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

namespace {

// A count rather than a flag, so the end of an inner scope leaves the outer one in force. It is
// shared by all coordinators used on the thread, and a scope has to end on the thread it began on.
thread_local int keptSchemaScopes = 0;

} // namespace

ZRPersistentStoreCoordinator::KeptSchemaScope::KeptSchemaScope()
{
    ++keptSchemaScopes;
}

ZRPersistentStoreCoordinator::KeptSchemaScope::~KeptSchemaScope()
{
    --keptSchemaScopes;
}

// Never returns null: without an open database the snapshot is empty. A caller holding the pointer
// goes on seeing the same tables after a rebuild.
std::shared_ptr<const ZRPersistentStoreCoordinator::SchemaCache> ZRPersistentStoreCoordinator::schema()
{
    static const auto noSchema = std::make_shared<const SchemaCache>();
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (!database || !database->isOpen())
        return noSchema;
    // Inside a kept scope the snapshot is taken as it is, without asking for the cookie. If there
    // is none yet, the code falls through and builds one.
    if (keptSchemaScopes > 0) {
        const std::lock_guard lock(m_schemaLock);
        if (m_schema)
            return m_schema;
    }
    // The cookie is read on every request, so a column added by a migration
    // (or by another connection) is written from the next save on. Reads go on
    // while the coordinator is suspended, so none of this waits on the
    // coordinator's serial queue.
    const qint64 cookie = database->schemaCookie();
    const std::lock_guard lock(m_schemaLock);
    // A cookie of -1 stands for a failed read. It matches nothing, so the description is then read
    // anew.
    if (m_schema && cookie >= 0 && m_schema->cookie == cookie)
        return m_schema;
    auto fresh = std::make_shared<SchemaCache>();
    // This cookie was read before the tables. If the schema changes in between, the snapshot
    // carries the older number, say 7 while the database is at 8, and the next comparison rebuilds
    // it.
    fresh->cookie = cookie;
    for (const QString& table : database->tables()) {
        TableSchema description{database->columnsForTable(table), database->datatypesForTable(table), {}, {}};
        description.insertColumns = description.columns;
        description.insertColumns.removeAll(ZRSQLiteRowID);
        for (qsizetype i = 0; i < description.columns.size() && i < description.datatypes.size(); ++i) {
            if (description.datatypes[i].compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                description.integerColumns.insert(description.columns[i]);
            description.valueTypes.insert(description.columns[i], description.datatypes[i]);
        }
        // Entry i answers for insertColumns[i], so both lists must keep the same order.
        description.insertColumnIsInteger.reserve(description.insertColumns.size());
        for (const QString& column : std::as_const(description.insertColumns))
            description.insertColumnIsInteger.append(description.isIntegerColumn(column));
        fresh->tables.insert(table, std::move(description));
    }
    m_schema = fresh;
    return m_schema;
}

// columnForms has one character per insert column, in insertColumns order. '0' and 'N' write a
// literal 0 or NULL, and anything else a bound '?': "?0N" gives VALUES (?, 0, NULL), with one
// value to bind. The array is an output too, so the caller must bind by what it holds after the
// call.
QString ZRPersistentStoreCoordinator::SchemaCache::insertText(
    const QString& table, const TableSchema& schema, QByteArray& columnForms) const
{
    // Imports write rows of a few shapes over and over. Past this many shapes
    // a table's further rows bind every column through one text, as each
    // new text would be a statement prepared (and cached) for one row.
    constexpr qsizetype keptShapesPerTable = 256;
    const std::lock_guard lock(insertTextsLock);
    QHash<QByteArray, QString>& kept = insertTexts[table];
    if (const auto found = kept.constFind(columnForms); found != kept.cend())
        return *found;
    // Overwriting the forms sends the second lookup to the general text, which is built once and
    // may become entry 257.
    if (kept.size() >= keptShapesPerTable)
        columnForms.fill('?');
    if (const auto found = kept.constFind(columnForms); found != kept.cend())
        return *found;
    QString values;
    // Six characters are the most a column can take: NULL plus the comma and space.
    values.reserve(columnForms.size() * 6);
    for (qsizetype i = 0; i < columnForms.size(); ++i) {
        if (i > 0)
            values += QLatin1String(", ");
        switch (columnForms.at(i)) {
        case '0':
            values += QLatin1Char('0');
            break;
        case 'N':
            values += QLatin1String("NULL");
            break;
        default:
            values += QLatin1Char('?');
            break;
        }
    }
    const QString text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                             .arg(table, schema.insertColumns.join(QLatin1String(", ")), values);
    kept.insert(columnForms, text);
    return text;
}

// Lists, for each column of a save statement, its index in the object's column table, worked out
// once per class and shape. A differing column count gives null, which callers must expect. Names
// aren't compared.
std::shared_ptr<const QList<int>> ZRPersistentStoreCoordinator::SchemaCache::savePlan(
    const ZRManagedObject& object, SaveShape shape, const QStringList& columns) const
{
    const QPair<const ZRManagedObjectClass*, int> key(&object.objectClass(), int(shape));
    {
        const std::lock_guard lock(savePlansLock);
        if (const auto found = savePlans.constFind(key); found != savePlans.cend()) {
            // A class's statement of one shape always lists the same columns.
            if ((*found)->size() == columns.size())
                return *found;
            return nullptr;
        }
    }
    const zr::model::ColumnTable& table = object.columnTable();
    auto plan = std::make_shared<QList<int>>();
    plan->reserve(columns.size());
    for (const QString& column : columns)
        plan->append(table.indexOf(column));
    // The lock was released while the plan was built, so two threads may both build it. The later
    // one replaces the earlier, which lives on with its holder.
    const std::lock_guard lock(savePlansLock);
    return *savePlans.insert(key, std::move(plan));
}

// Makes the next schema() call on an open database read it again, even with an unchanged cookie or
// inside a kept scope.
void ZRPersistentStoreCoordinator::forgetSchema()
{
    const std::lock_guard lock(m_schemaLock);
    m_schema.reset();
}

QVariantMap ZRPersistentStoreCoordinator::dataModel()
{
    QVariantMap model;
    const std::shared_ptr<const SchemaCache> current = schema();
    for (auto it = current->tables.constBegin(); it != current->tables.constEnd(); ++it) {
        model.insert(it.key(),
            QVariantMap{
                {QStringLiteral("columns"), it.value().columns}, {QStringLiteral("datatypes"), it.value().datatypes}});
    }
    return model;
}

// No value means that the snapshot lacks the table, which is also so while the database is closed.
std::optional<QStringList> ZRPersistentStoreCoordinator::columnsForEntity(const QString& entity)
{
    const std::shared_ptr<const SchemaCache> current = schema();
    const auto it = current->tables.constFind(entity);
    if (it == current->tables.constEnd())
        return std::nullopt;
    return it.value().columns;
}

QMap<QString, QString> ZRPersistentStoreCoordinator::valueTypesForEntity(const QString& entity)
{
    const std::shared_ptr<const SchemaCache> current = schema();
    const auto it = current->tables.constFind(entity);
    return it == current->tables.constEnd() ? QMap<QString, QString>() : it.value().valueTypes;
}
