/*
 * Gives storage tests a working store on an SQLite file and independent ways to see what reached
 * it. coordinatorWithTestTables writes the JSON model to a file, opens a coordinator on it and
 * creates the tables; newObject then makes unsaved objects tied to that coordinator. The entity
 * classes describe the same tables to the object layer and have to be registered separately
 * through registerTestEntities. To check the outcome, StatementTrace listens on the open
 * connection, tableScansOf asks for the query plans of the statements it caught, and committedRow
 * reads the file over a second connection.
 */
#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "tests/storage/StorageTestSupport.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zr::test::storage {

// A coordinator on one file, opened in write-ahead-log mode, with the entity
// model at a given path (the application's "Tomely" model when none).
class TestStoreCoordinator : public ZRPersistentStoreCoordinator {
public:
    // Leaves the database closed. The path is also kept in m_path, because the overrides below
    // answer from it whether or not a database is open.
    TestStoreCoordinator(const QString& path, const QString& uuidPrefix = {}, const QString& modelPath = {})
        : ZRPersistentStoreCoordinator(QStringLiteral("TestStoreCoordinator"), nullptr, path, uuidPrefix)
        , m_path(path)
        , m_modelPath(modelPath)
    {
        // The mode is read when the database is opened, so it has to be set before that. With a
        // write-ahead log another connection, such as the one in committedRow, can read while this
        // one writes.
        setJournalMode(ZRSQLiteJournalModeWAL);
    }

    // Opening calls shared_from_this, so it cannot happen in the constructor or on a coordinator
    // that no shared_ptr owns. The model path comes before the uuid prefix here and after it in
    // the constructor; both are strings, so the compiler will not notice a swap.
    static std::shared_ptr<TestStoreCoordinator> opened(const QString& path = zr::test::storage::databasePath(),
        const QString& modelPath = {}, const QString& uuidPrefix = {})
    {
        auto coordinator = std::make_shared<TestStoreCoordinator>(path, uuidPrefix, modelPath);
        // A failure is recorded but does not stop the test, and the coordinator is returned all
        // the same, still closed.
        EXPECT_TRUE(coordinator->openDatabase());
        return coordinator;
    }

    QString databaseDirectory() const override { return QFileInfo(m_path).absolutePath(); }
    QString databaseFilename() const override { return QFileInfo(m_path).fileName(); }

    bool openDatabaseWithError(ZRError* error) override
    {
        if (databasePath().isEmpty())
            setDatabasePath(m_path);
        // Opening twice keeps the first connection, and with it any StatementTrace attached to it.
        if (isDatabaseOpen())
            return true;
        auto database = ZRSQLiteDatabase::create(databasePath(), shared_from_this());
        if (!database->openUsingJournalMode(journalMode())) {
            // On failure setDb has not been called, so the coordinator does not hold a database
            // that never opened.
            zrSetError(error, ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorCannotOpen, QStringLiteral("cannot open")));
            return false;
        }
        setDb(database);
        // Released after the database is in place, so that work waiting in the queue finds one.
        setOpenDBQueueSuspended(false);
        return true;
    }

    QString modelURL() const override
    {
        return m_modelPath.isEmpty() ? ZRPersistentStoreCoordinator::modelURL() : m_modelPath;
    }

    void didCommitTransaction() override { ++commits; }

    // Atomic, so that a test may read it while another thread commits.
    std::atomic<int> commits{0};

private:
    QString m_path;
    QString m_modelPath;
};

// Records the text of every statement SQLite runs on a connection.
class StatementTrace {
public:
    // Holds the database weakly, so tracing does not prolong its life. SQLite keeps one trace
    // callback per connection: a second StatementTrace on the same connection takes over from the
    // first.
    explicit StatementTrace(const std::shared_ptr<ZRSQLiteDatabase>& database)
        : m_database(database)
        , m_handle(database->databaseHandle())
        , m_generation(database->connectionGeneration())
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementTrace::record, this);
    }
    ~StatementTrace()
    {
        // A handle closed meanwhile is gone, and its trace with it.
        const std::shared_ptr<ZRSQLiteDatabase> database = m_database.lock();
        // A database that was closed and opened again is still alive but has another handle, so
        // being able to lock it is not enough. The generation tells whether m_handle is the one
        // still open.
        if (database && database->connectionGeneration() == m_generation)
            sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    }
    // SQLite holds the address of this very object as the callback's context, so it must stay
    // where it was made.
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    // Hands out a copy made under the lock, so callers can walk through it while statements are
    // still being recorded.
    QStringList statements() const
    {
        const std::lock_guard lock(m_mutex);
        return m_statements;
    }
    // Statements that begin with the text (case-insensitively).
    int count(const QString& prefix) const
    {
        int found = 0;
        // Works on the copy and so does not hold the mutex, which statements() takes itself and
        // which cannot be locked twice. A prefix "insert" also counts "INSERT OR REPLACE".
        for (const QString& statement : statements()) {
            if (statement.trimmed().startsWith(prefix, Qt::CaseInsensitive))
                ++found;
        }
        return found;
    }
    // For use between preparing a store and the step to be measured, so that the preparation is
    // not counted.
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_statements.clear();
    }

private:
    // SQLite calls this on the thread that runs the statement, hence the lock. The text is the SQL
    // as prepared, with its '?' still in place and no values filled in, which is the form
    // tableScansOf expects.
    static int record(unsigned, void* context, void*, void* text)
    {
        auto* self = static_cast<StatementTrace*>(context);
        const QString statement = QString::fromUtf8(static_cast<const char*>(text));
        // Triggers' inner statements are reported as comments; keep only what
        // the connection itself ran.
        if (statement.startsWith(QLatin1String("--")))
            return 0;
        const std::lock_guard lock(self->m_mutex);
        self->m_statements.append(statement);
        return 0;
    }

    std::weak_ptr<ZRSQLiteDatabase> m_database;
    sqlite3* m_handle;
    quint64 m_generation;
    mutable std::mutex m_mutex;
    QStringList m_statements;
};

// The steps of the statements' query plans that read a whole table, each as
// "statement -> step"; placeholders are given dummy values. A look-up that
// reads a table through costs an import of n records n passes over it.
inline QStringList tableScansOf(ZRPersistentStoreCoordinator& store, const QStringList& statements)
{
    QStringList scans;
    for (const QString& statement : statements) {
        if (!statement.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
            continue;
        // One "x" for each '?', so "uuid = ? AND type = ?" gets two. The values just have to
        // satisfy the binding, since EXPLAIN QUERY PLAN does not run the query.
        const QVariantList values(statement.count(QLatin1Char('?')), QStringLiteral("x"));
        const auto plan = store.executeQuery(QStringLiteral("EXPLAIN QUERY PLAN ") + statement, values);
        if (!plan) {
            // A statement that cannot be explained is listed too, so a test that expects an empty
            // list fails and does not pass unchecked.
            scans.append(statement + QStringLiteral(" -> no plan"));
            continue;
        }
        for (const QVariantMap& step : *plan) {
            const QString detail = step.value(QStringLiteral("detail")).toString();
            // SQLite says SEARCH where it goes straight to the matching rows and SCAN where it
            // walks through all of them. A walk along an index is a SCAN as well and is listed.
            if (detail.startsWith(QLatin1String("SCAN")))
                scans.append(statement + QStringLiteral(" -> ") + detail);
        }
    }
    return scans;
}

// The first row of a query run with the sqlite3 C API on a connection of its
// own, so what it sees is what is committed in the file.
inline QVariantMap committedRow(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    QVariantMap row;
    // Read-only, so a wrong path fails and does not create an empty file. If opening, preparing or
    // stepping fails, the row stays empty, exactly as when the query finds nothing.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const QString name = QString::fromUtf8(sqlite3_column_name(statement, i));
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    row.insert(name, qint64(sqlite3_column_int64(statement, i)));
                    break;
                case SQLITE_FLOAT:
                    row.insert(name, sqlite3_column_double(statement, i));
                    break;
                // A NULL column is left out of the map, so contains() tells it from an empty
                // string or a zero.
                case SQLITE_NULL:
                    break;
                default:
                    row.insert(
                        name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
                }
            }
        }
        // Has to come before the close, which SQLite refuses while a statement is still open. For
        // a failed prepare the pointer is null, and finalizing that does nothing.
        sqlite3_finalize(statement);
    }
    // Runs after a failed open too, because SQLite usually hands out a handle even then.
    sqlite3_close(handle);
    return row;
}

// The table name becomes part of the SQL text, since names cannot be bound as values. A query that
// fails gives 0, the same as an empty table.
inline qint64 committedCount(const QString& path, const QString& table)
{
    return committedRow(path, QStringLiteral("SELECT count(*) AS n FROM %1").arg(table))
        .value(QStringLiteral("n"))
        .toLongLong();
}

// Entity classes of the tests' own model (see testModelJSON).
template <class Self> class TestEntity : public ZRManagedObject {
public:
    // Answers with the static description of the class named as Self, so the entity classes need
    // not each repeat this override. Self is still incomplete where it names this base, which
    // works because the body is compiled when it is used.
    const ZRManagedObjectClass& objectClass() const override { return Self::staticClass(); }
};

// "Record": every column is written on each save.
class ZRRecord : public TestEntity<ZRRecord> {
public:
    // Built on the first call and the same object ever after, so references and superclass
    // pointers to it stay good. The entity name must match the one in testModelJSON.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass recordClass({
            .className = QStringLiteral("ZRRecord"),
            .entityName = QStringLiteral("Record"),
            .modelType = 90,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRRecord>(); },
            .managedObjectsController = {},
            .classForType = {},
            .updatesChangedFields = false,
            .properties = {},
        });
        return recordClass;
    }
};

// "Tracked": only the changed columns are written.
class ZRTracked : public TestEntity<ZRTracked> {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass trackedClass({
            .className = QStringLiteral("ZRTracked"),
            .entityName = QStringLiteral("Tracked"),
            .modelType = 91,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRTracked>(); },
            .managedObjectsController = {},
            .classForType = {},
            .updatesChangedFields = true,
            .properties = {},
        });
        return trackedClass;
    }
};

// "Shape": one table for two classes told apart by "type".
class ZRShape : public TestEntity<ZRShape> {
public:
    // Defined below ZRCircle, because its body names that class, while ZRCircle in turn needs this
    // declaration for its superclass.
    static const ZRManagedObjectClass& staticClass();
};

class ZRCircle : public TestEntity<ZRCircle> {
public:
    // Shares the entity and model type of ZRShape, so both live in one table. Its own property
    // list names "type" and "radius" but not "side".
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass circleClass({
            .className = QStringLiteral("ZRCircle"),
            .entityName = QStringLiteral("Shape"),
            .modelType = 92,
            .superclass = &ZRShape::staticClass(),
            .factory = [] { return std::make_shared<ZRCircle>(); },
            .managedObjectsController = {},
            .classForType = {},
            .updatesChangedFields = false,
            .properties = {QStringLiteral("type"), QStringLiteral("radius")},
        });
        return circleClass;
    }
};

inline const ZRManagedObjectClass& ZRShape::staticClass()
{
    // Type 1 gives ZRCircle, any other value, say 2, gives null. ZRCircle is named inside the
    // lambda and so is looked up later: calling its staticClass directly here could re-enter this
    // initialisation, since that one asks for the superclass.
    static const ZRManagedObjectClass shapeClass({
        .className = QStringLiteral("ZRShape"),
        .entityName = QStringLiteral("Shape"),
        .modelType = 92,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<ZRShape>(); },
        .managedObjectsController = {},
        .classForType
        = [](qint64 type) -> const ZRManagedObjectClass* { return type == 1 ? &ZRCircle::staticClass() : nullptr; },
        .updatesChangedFields = false,
        .properties = {},
    });
    return shapeClass;
}

// Setting up a coordinator does not do this, so a test that needs the classes found through the
// registry has to call it itself.
inline void registerTestEntities()
{
    ZRManagedObjectClass::registerClass(ZRRecord::staticClass());
    ZRManagedObjectClass::registerClass(ZRTracked::staticClass());
    ZRManagedObjectClass::registerClass(ZRShape::staticClass());
    ZRManagedObjectClass::registerClass(ZRCircle::staticClass());
}

// A model of the three test tables.
inline QByteArray testModelJSON()
{
    // Base has no table of its own and lends its four columns to the others. Of all the attributes
    // uuid alone is marked as indexed, which matters for tableScansOf: a look-up by title has no
    // index declared here to help it.
    return R"({"entities": [
      {"name": "Base", "abstract": true, "attributes": [
        {"name": "uuid", "type": 700, "indexed": true},
        {"name": "created_at", "type": 900},
        {"name": "updated_at", "type": 900},
        {"name": "extensible_properties", "type": 1000}]},
      {"name": "Record", "parent": "Base", "attributes": [
        {"name": "title", "type": 700},
        {"name": "count", "type": 300},
        {"name": "settings", "type": 1000},
        {"name": "tags", "type": 1000},
        {"name": "rectangles", "type": 700},
        {"name": "lines_as_strings", "type": 700},
        {"name": "read_status", "type": 300},
        {"name": "added_date", "type": 900}]},
      {"name": "Tracked", "parent": "Base", "attributes": [
        {"name": "title", "type": 700},
        {"name": "note", "type": 700},
        {"name": "count", "type": 300}]},
      {"name": "Shape", "parent": "Base", "attributes": [
        {"name": "type", "type": 200},
        {"name": "radius", "type": 500},
        {"name": "side", "type": 500}]}
    ]})";
}

// The test model written to a file of the test's home.
inline QString writeTestModel(
    const QByteArray& json = testModelJSON(), const QString& name = QStringLiteral("test-model.json"))
{
    // A second call with the same name replaces the file, so a test that needs two models at once
    // must give them different names.
    const QString path = databasePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes are flushed when the file object goes out of scope at the return, before a caller
    // can hand the path to a coordinator.
    file.write(json);
    return path;
}

// A coordinator on a new file holding the test model's tables.
inline std::shared_ptr<TestStoreCoordinator> coordinatorWithTestTables(const QString& path = databasePath())
{
    // The model is written first because the coordinator is given its path. The default database
    // path is fixed as well, so two coordinators in one test need paths of their own to be kept
    // apart.
    auto coordinator = TestStoreCoordinator::opened(path, writeTestModel());
    EXPECT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
    return coordinator;
}

// A new object of the class as the stored-object layer makes it: hydrated,
// dirty, no row id, a uuid from the coordinator.
inline std::shared_ptr<ZRManagedObject> newObject(
    const ZRManagedObjectClass& objectClass, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    // Nothing is saved here: the object exists in memory until the test saves it, and updated_at
    // is left unset.
    std::shared_ptr<ZRManagedObject> object = objectClass.makeObject();
    object->setPersistentLibraryStoreCoordinator(coordinator);
    object->setUuid(coordinator->generateUUID());
    // There is no row to load from yet, so the object is marked as loaded before a column is set
    // on it.
    object->setHydrated(true);
    object->setColumnValue(QDateTime::currentDateTimeUtc(), QStringLiteral("created_at"));
    object->setDirty(true);
    return object;
}

} // namespace zr::test::storage
