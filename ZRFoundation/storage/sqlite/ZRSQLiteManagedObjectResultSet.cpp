/*
 * Turns the rows of a stepped statement into managed objects. For each row it picks a class,
 * requests an object, reads its identifiers and asks the entity's controller whether a live
 * instance should answer instead; the chosen object is then filled column by column. Filling
 * follows a plan that is kept with the statement, so later rows and later sets can reuse it. The
 * controller is remembered between rows and dropped at the start of each run. Hydrating a single
 * object takes the same path without the substitution.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"

#include "ZRFoundation/controllers/ZRManagedObjectMap.h"
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRColumnSlots.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteExceptions.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/GzippedPropertyLists.h"

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

const QString& emptyName()
{
    static const QString name;
    return name;
}

} // namespace

ZRSQLiteManagedObjectResultSet::ZRSQLiteManagedObjectResultSet(const std::shared_ptr<ZRSQLiteStatement>& statement)
    : ZRSQLiteResultSet(statement)
{
    if (const std::shared_ptr<ZRSQLiteDatabase> database = db())
        m_coordinator = database->persistentLibraryStoreCoordinator();
}

ZRSQLiteManagedObjectResultSet::~ZRSQLiteManagedObjectResultSet() = default;

std::shared_ptr<ZRSQLiteManagedObjectResultSet> ZRSQLiteManagedObjectResultSet::resultSetWithStatement(
    const std::shared_ptr<ZRSQLiteStatement>& statement, const ZRManagedObjectClass* entityClass)
{
    auto resultSet = std::make_shared<ZRSQLiteManagedObjectResultSet>(statement);
    resultSet->setEntityClass(entityClass);
    return resultSet;
}

std::shared_ptr<ZRManagedObject> ZRSQLiteManagedObjectResultSet::firstObject() const
{
    return m_objects.isEmpty() ? nullptr : m_objects.first();
}

std::shared_ptr<ZRManagedObject> ZRSQLiteManagedObjectResultSet::lastObject() const
{
    return m_objects.isEmpty() ? nullptr : m_objects.last();
}

QString ZRSQLiteManagedObjectResultSet::description() const
{
    QStringList rows;
    for (const std::shared_ptr<ZRManagedObject>& object : m_objects)
        rows.append(QStringLiteral("<%1 %2>").arg(object->objectClass().className(), object->uuid()));
    return QStringLiteral("<ZRSQLiteManagedObjectResultSet: 0x%1> %2 results:\n%3")
        .arg(quintptr(this), 0, 16)
        .arg(count())
        .arg(rows.join(QLatin1Char('\n')));
}

// The query is parsed at most once, and a failed lookup is remembered too, so later rows don't
// repeat it. A class given through setEntityClass wins, since it is tested first.
const ZRManagedObjectClass* ZRSQLiteManagedObjectResultSet::entityClass()
{
    if (m_entityClass || m_entityClassLookedUp)
        return m_entityClass;
    m_entityClassLookedUp = true;
    // Queries that name their table otherwise than after " FROM " must set
    // the class.
    const QString table = zr::storage::tableOfQuery(query());
    if (table.isEmpty())
        return nullptr;
    m_entityClass = ZRManagedObject::classForEntity(table);
    return m_entityClass;
}

// Leaves the looked-up flag alone: null set before the first lookup still lets the query decide,
// while null set after it makes entityClass() answer null.
void ZRSQLiteManagedObjectResultSet::setEntityClass(const ZRManagedObjectClass* entityClass)
{
    m_entityClass = entityClass;
}

void ZRSQLiteManagedObjectResultSet::collectCurrentRow()
{
    if (std::shared_ptr<ZRManagedObject> object = _populatedResult())
        m_objects.append(std::move(object));
}

void ZRSQLiteManagedObjectResultSet::clearResults()
{
    ZRSQLiteResultSet::clearResults();
    m_objects.clear();
    forgetController();
}

void ZRSQLiteManagedObjectResultSet::forgetController()
{
    // Looked up again with each run: the coordinator may have replaced it.
    m_controllerLookedUp = false;
    m_controller.reset();
}

// Null means no refinement was possible, and _populatedResult then goes on with the entity class
// itself. A NULL type value reads as 0 and is looked up as type 0.
const ZRManagedObjectClass* ZRSQLiteManagedObjectResultSet::_peekResultSetForEntityClass()
{
    const ZRManagedObjectClass* const objectClass = entityClass();
    if (!objectClass || !objectClass->isPolymorphic())
        return nullptr;
    const int typeIndex = columnIndexForName(QStringLiteral("type"));
    if (typeIndex < 0)
        return nullptr;
    return objectClass->classForType(_longForColumnIndex(typeIndex));
}

std::shared_ptr<ZRManagedObject> ZRSQLiteManagedObjectResultSet::_populatedResult()
{
    const ZRManagedObjectClass* objectClass = entityClass();
    if (objectClass && objectClass->isPolymorphic()) {
        if (const ZRManagedObjectClass* rowClass = _peekResultSetForEntityClass()) {
            if (!rowClass->isSubclassOfClass(*objectClass)) {
                throw ZRInvalidStateException(
                    QStringLiteral("%1 is not subclass of %2").arg(rowClass->className(), objectClass->className()));
            }
            objectClass = rowClass;
        }
    }
    std::shared_ptr<ZRManagedObject> object
        = objectClass ? ZRManagedObject::objectForRow(*objectClass, db(), std::nullopt, nullptr) : nullptr;
    if (!object) {
        ZRLogError(QStringLiteral("Could not create object for entity name: %1")
                       .arg(objectClass ? objectClass->className() : QStringLiteral("(null)")));
        return nullptr;
    }
    return _populateManagedObject(object, true);
}

// Gives the object its identifiers, then settles which instance stands for the row. The
// identifiers must be set first, because the controller is handed nothing but the object. The live
// instance is returned only when useCache is true; otherwise the object passed in comes back
// whatever the controller answers.
std::shared_ptr<ZRManagedObject> ZRSQLiteManagedObjectResultSet::_seekObjectByRowIDForObject(
    const std::shared_ptr<ZRManagedObject>& object, bool useCache)
{
    // -1 marks an index not looked up yet, as 0 is a valid position: a query that selects the row
    // id first has it at column 0. Once found, the index is kept for later rows.
    if (m_rowUIDIndex < 0)
        m_rowUIDIndex = columnIndexForName(ZRSQLiteRowID);
    // A query without the ROWID column leaves the row id unknown rather than 0.
    if (m_rowUIDIndex >= 0)
        object->setRowUID(_longForColumnIndex(int(m_rowUIDIndex)));
    // Here any index below 1 counts as not looked up, so a uuid at column 0 is searched for by
    // name again on each row, with the same result. Without such a column the uuid is set to a
    // null string.
    if (m_uuidColumnIndex < 1)
        m_uuidColumnIndex = columnIndexForName(ZRSQLiteRowUUID);
    object->setUuid(_stringForColumnIndex(int(m_uuidColumnIndex)));
    if (m_typeColumnIndex < 1)
        m_typeColumnIndex = columnIndexForName(QStringLiteral("type"));
    if (m_typeColumnIndex >= 0)
        object->setColumnValue(_longForColumnIndex(int(m_typeColumnIndex)), QStringLiteral("type"));

    // Rows of one statement are mostly of one entity: its controller is
    // looked up once.
    const QString& entity = object->objectClass().entityName();
    // A null controller is remembered as well. Rows of entities A, A, B, A cost three lookups: one
    // for the first A, one for B and one on the return to A.
    if (!m_controllerLookedUp || entity != m_controllerEntity) {
        m_controller = ZRManagedObjectsController::controllerForEntity(entity, m_coordinator);
        m_controllerEntity = entity;
        m_controllerLookedUp = true;
    }
    const std::shared_ptr<ZRManagedObjectsController> controller = m_controller;
    if (controller) {
        // The identity map files a record that refers to another (an attached
        // file to its publication) by the other's uuid, a column of its own:
        // filled now, the record need not load its row again to answer it.
        if (!object->hydrated() && ZRManagedObjectMap::isReferringObject(*object)) {
            fillColumns(*object);
            object->setHydrated(true);
        }
        std::shared_ptr<ZRManagedObject> live = controller->objectForFetchedObject(object);
        if (useCache && live != object)
            return live;
    }
    // Only an object that stands for its row gets here; one replaced by a live instance is dropped
    // without having been registered.
    object->registerForNotifications();
    return object;
}

// Decides whether the row's columns are written, and into which instance. With useCache, a live
// instance marked deletionDeferred drops the row, a set that doesn't hydrate returns it untouched,
// and a filter may refuse the refresh. A refresh writes into the live object itself, so whoever
// already holds it sees the new values.
std::shared_ptr<ZRManagedObject> ZRSQLiteManagedObjectResultSet::_populateManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, bool useCache)
{
    if (!object)
        return nullptr;
    // Taken before the seek, which may fill a referring object itself. Comparing the two states
    // below tells that case from an object that arrived already hydrated and is to be read again.
    const bool wasHydrated = object->hydrated();
    const std::shared_ptr<ZRManagedObject> target = _seekObjectByRowIDForObject(object, useCache);
    if (useCache && target != object) {
        if (target->deletionDeferred())
            return nullptr;
        if (!m_hydrates)
            return target;
        if (m_rehydrationFilter && !m_rehydrationFilter(target, object))
            return target;
    } else if (!wasHydrated && target->hydrated()) {
        // Filled on its way into the identity map.
        return target;
    }
    fillColumns(*target);
    target->setHydrated(true);
    return target;
}

// Returns the column plan for this object's class, building it when the statement keeps no
// matching one. Without a statement the plan is built but kept nowhere.
std::shared_ptr<const ZRSQLiteManagedObjectResultSet::LoadPlan> ZRSQLiteManagedObjectResultSet::loadPlan(
    const ZRManagedObject& object, int columns)
{
    const zr::model::ColumnTable& table = object.columnTable();
    const std::type_info& reader = typeid(*this);
    const std::shared_ptr<ZRSQLiteStatement> statement = this->statement();
    // The plans kept with the statement, one per class whose rows it has
    // read (a table shared by several classes has more than one).
    using KeptPlans = std::vector<std::shared_ptr<const LoadPlan>>;
    KeptPlans* kept = nullptr;
    if (statement) {
        kept = static_cast<KeptPlans*>(statement->_keptColumnPlan().get());
        if (kept) {
            for (const std::shared_ptr<const LoadPlan>& plan : *kept) {
                // All four must match. The serial backs up the bare address, which alone can't
                // tell a table from a later one at the same place, and the reader's type matters
                // because isDateColumn is virtual.
                if (plan->table == &table && plan->tableSerial == table.serial && *plan->reader == reader && plan->columns == columns)
                    return plan;
            }
        }
    }
    auto plan = std::make_shared<LoadPlan>();
    plan->table = &table;
    plan->tableSerial = table.serial;
    plan->reader = &reader;
    plan->columns = columns;
    plan->names = statement ? statement->columnNameToIndexMap() : QStringList();
    const QStringList& names = plan->names;
    plan->columnsByIndex.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        ColumnPlan column;
        const QString& name = i < names.size() ? names.at(i) : emptyName();
        column.skip = name.isEmpty() || name == QLatin1String("searchresult");
        if (!column.skip) {
            column.slot = table.slotOf(name);
            // Both answers are stored because SQLite types each value, not each column: one row
            // may hold an integer where the next holds a float.
            column.integerIsDate = isDateColumn(name, SQLITE_INTEGER);
            column.floatIsDate = isDateColumn(name, SQLITE_FLOAT);
        }
        plan->columnsByIndex.append(column);
    }
    plan->order.resize(columns);
    std::iota(plan->order.begin(), plan->order.end(), 0);
    // Columns without a slot carry -1 and sort first; the stable sort keeps them in statement
    // order. Slots 3, -1, 0, -1 for columns 0 to 3 give the order 1, 3, 2, 0.
    std::stable_sort(plan->order.begin(), plan->order.end(),
        [&](int a, int b) { return plan->columnsByIndex.at(a).slot < plan->columnsByIndex.at(b).slot; });
    if (statement) {
        if (!kept) {
            auto fresh = std::make_shared<KeptPlans>();
            kept = fresh.get();
            statement->_keepColumnPlan(std::move(fresh));
        }
        // A statement reads rows of a few classes at most; a bound keeps an
        // odd one from growing its list without end.
        constexpr std::size_t maximumKept = 8;
        // At the limit the most recently added plan gives way, so the seven older ones stay. A
        // dropped plan lives on as long as a caller holds it.
        if (kept->size() >= maximumKept)
            kept->pop_back();
        kept->push_back(plan);
    }
    return plan;
}

// The statement must be standing on a row: with no handle or no current row the width is 0 and no
// column is written.
void ZRSQLiteManagedObjectResultSet::fillColumns(ZRManagedObject& object)
{
    sqlite3_stmt* const handle = statementHandle();
    const int columns = handle ? sqlite3_data_count(handle) : 0;
    // Unsaved edits of change-tracking objects survive a plain load.
    const bool tracksChanges = object.updatesChangedFields();
    const QStringList keptFields = tracksChanges && !m_hydrates ? object.changedFields() : QStringList();
    const std::shared_ptr<const LoadPlan> loadPlan = this->loadPlan(object, columns);
    const QStringList& names = loadPlan->names;
    const QList<ColumnPlan>& plan = loadPlan->columnsByIndex;
    const zr::model::ColumnTable& table = object.columnTable();
    // A NULL column of an object that holds nothing yet already reads as no
    // value: it takes no room.
    const bool fresh = object.reserveSlots(columns);
    for (const int i : loadPlan->order) {
        // Both were already set in _seekObjectByRowIDForObject. An index of -1 matches no column.
        if (i == m_rowUIDIndex || i == m_uuidColumnIndex)
            continue;
        const ColumnPlan& column = plan.at(i);
        if (column.skip)
            continue;
        const QString& name = i < names.size() ? names.at(i) : emptyName();
        if (!keptFields.isEmpty() && keptFields.contains(name))
            continue;
        if (column.slot < 0) {
            _setValueAtIndex(i, name, object);
            continue;
        }
        bool keep = true;
        QVariant value = columnValue(i, column, &keep);
        // In an object that already holds values a NULL is stored all the same, or the old value
        // would survive the reload. Scalar columns are stored even in a fresh object.
        if (!keep || (fresh && !value.isValid() && !table.columns.at(column.slot).scalar))
            continue;
        object.setLoadedSlotValue(column.slot, std::move(value), tracksChanges);
    }
    object.squeezeSlots();
}

// Reads one column by the type SQLite reports for this row's value. The caller must set keep to
// true, as this only ever clears it. A NULL gives an invalid QVariant with keep still true, so it
// can replace an old value, while a false keep means the column is to be ignored.
QVariant ZRSQLiteManagedObjectResultSet::columnValue(int index, const ColumnPlan& plan, bool* keep)
{
    sqlite3_stmt* const handle = statementHandle();
    switch (sqlite3_column_type(handle, index)) {
    case SQLITE_INTEGER:
        if (plan.integerIsDate)
            return zr::storage::dateFromTimeInterval(sqlite3_column_double(handle, index));
        return qint64(sqlite3_column_int64(handle, index));
    case SQLITE_FLOAT: {
        const double number = sqlite3_column_double(handle, index);
        if (plan.floatIsDate)
            return zr::storage::dateFromTimeInterval(number);
        return number;
    }
    case SQLITE_TEXT: {
        QString text = _stringForColumnIndex(index);
        // The text "NULL" stands for no value and leaves the column as it is.
        if (text == QLatin1String("NULL")) {
            *keep = false;
            return {};
        }
        return text;
    }
    case SQLITE_BLOB: {
        bool ok = false;
        QVariantMap dictionary = zr::dictionaryWithGzippedData(_dataNoCopyForColumnIndex(index), &ok);
        if (!ok) {
            *keep = false;
            return {};
        }
        return dictionary;
    }
    default:
        return {};
    }
}

void ZRSQLiteManagedObjectResultSet::_setValueAtIndex(int index, const QString& columnName, ZRManagedObject& object)
{
    if (columnName.isEmpty() || columnName == QLatin1String("searchresult"))
        return;
    sqlite3_stmt* const handle = statementHandle();
    if (!handle)
        return;
    QVariant value;
    const int type = sqlite3_column_type(handle, index);
    switch (type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        if (isDateColumn(columnName, type))
            value = zr::storage::dateFromTimeInterval(sqlite3_column_double(handle, index));
        else if (type == SQLITE_INTEGER)
            value = qint64(sqlite3_column_int64(handle, index));
        else
            value = sqlite3_column_double(handle, index);
        break;
    case SQLITE_TEXT: {
        QString text = _stringForColumnIndex(index);
        if (text == QLatin1String("NULL"))
            return;
        value = std::move(text);
        break;
    }
    case SQLITE_BLOB: {
        bool ok = false;
        QVariantMap dictionary = zr::dictionaryWithGzippedData(_dataNoCopyForColumnIndex(index), &ok);
        if (!ok)
            return;
        value = std::move(dictionary);
        break;
    }
    default:
        break;
    }
    // The write comes first, so that a change it may register is taken back at once: a value read
    // from the store is not an unsaved edit.
    object.setColumnValue(value, columnName);
    if (object.updatesChangedFields())
        object.unregisterChangedField(columnName);
}

// Both suffixes are matched case-sensitively. A created_at of 1700000000.5 stored as a float
// becomes a date, while an integer 1700000000 in the same column stays a number.
bool ZRSQLiteManagedObjectResultSet::isDateColumn(const QString& columnName, int sqliteType) const
{
    return sqliteType == SQLITE_FLOAT
        && (columnName.endsWith(QLatin1String("_at")) || columnName.endsWith(QLatin1String("_date")));
}

// Reads at most one row, straight into the given object: useCache is false, so no live instance
// takes its place, and m_objects is left alone. False means that the statement or object was
// missing, binding failed, or the step gave no row.
bool ZRSQLiteManagedObjectResultSet::hydrateManagedObject(
    const std::shared_ptr<ZRManagedObject>& object, const QVariantList& arguments)
{
    const std::shared_ptr<ZRSQLiteStatement> statement = this->statement();
    if (!statement || !object)
        return false;
    forgetController();
    bool answer = false;
    statement->use([&] {
        if (!statement->_bindArguments(arguments)) {
            statement->_close();
            statement->_reset();
            return;
        }
        // A destructor does the reset so that it also happens when populating throws. It is
        // declared after binding, whose failure path resets by itself.
        struct ResetOnExit {
            ZRSQLiteStatement& statement;
            ~ResetOnExit() { statement._reset(); }
        } resetOnExit{*statement};
        if (statement->_step()) {
            _populateManagedObject(object, false);
            answer = true;
        }
    });
    return answer;
}
