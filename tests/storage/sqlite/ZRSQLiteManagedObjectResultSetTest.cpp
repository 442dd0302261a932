/*
 * Reads SQLite rows into managed objects and checks class choice, column conversion, object
 * identity and refilling. The fixture registers the test classes and controllers by name, then
 * opens a database and creates both tables before each test. Tests write rows straight to the
 * database, read them through select(), and compare the result with objects held from an earlier
 * read. The controller hands out one live object per uuid, so a test that wants a new object must
 * release its pointers or call resetObjectContext() first. Result set options are set in the
 * factory given to executeQuery, before the rows are loaded.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteExceptions.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "tests/storage/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zr::test::storage;

namespace {

// A plain entity whose objects save only their changed columns.
class ZRTestNote : public ZRManagedObject {
public:
    // Hands out one function-local static, so the class descriptor has a fixed address. The tests
    // compare these addresses to tell which class an object was built from.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass noteClass({
            .className = QStringLiteral("ZRTestNote"),
            .entityName = QStringLiteral("TestNote"),
            .modelType = 77,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRTestNote>(); },
            .managedObjectsController = QStringLiteral("ZRTestNotesController"),
            .updatesChangedFields = true,
        });
        return noteClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

// A table shared by several classes, told apart by the "type" column.
class ZRTestShape : public ZRManagedObject {
public:
    // Only declared here, because the definition names the circle and square classes, which must
    // be complete by then.
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

// Shares the entity name, model type 78 and controller with its parent and with the square. Only
// the class name and factory differ, so nothing but the row's type value can lead to this class.
class ZRTestCircle : public ZRTestShape {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass circleClass({
            .className = QStringLiteral("ZRTestCircle"),
            .entityName = QStringLiteral("TestShape"),
            .modelType = 78,
            .superclass = &ZRTestShape::staticClass(),
            .factory = [] { return std::make_shared<ZRTestCircle>(); },
            .managedObjectsController = QStringLiteral("ZRTestShapesController"),
        });
        return circleClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

class ZRTestSquare : public ZRTestShape {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass squareClass({
            .className = QStringLiteral("ZRTestSquare"),
            .entityName = QStringLiteral("TestShape"),
            .modelType = 78,
            .superclass = &ZRTestShape::staticClass(),
            .factory = [] { return std::make_shared<ZRTestSquare>(); },
            .managedObjectsController = QStringLiteral("ZRTestShapesController"),
        });
        return squareClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

// The circle and square descriptors take the address of this one while they are being built. This
// one reaches them only inside the classForType lambda, which runs on a lookup, so the static
// initialisers do not wait on each other.
const ZRManagedObjectClass& ZRTestShape::staticClass()
{
    static const ZRManagedObjectClass shapeClass({
        .className = QStringLiteral("ZRTestShape"),
        .entityName = QStringLiteral("TestShape"),
        .modelType = 78,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<ZRTestShape>(); },
        .managedObjectsController = QStringLiteral("ZRTestShapesController"),
        .classForType = [](qint64 type) -> const ZRManagedObjectClass* {
            // Types 1 and 2 give subclasses of the shape. Type 3 gives a note, which is no shape,
            // and the test of a row class outside the family depends on that mapping.
            switch (type) {
            case 1:
                return &ZRTestCircle::staticClass();
            case 2:
                return &ZRTestSquare::staticClass();
            case 3:
                return &ZRTestNote::staticClass();
            // A null answer means that no special class exists for the type. The row then becomes
            // a plain ZRTestShape, as the case with type 9 expects.
            default:
                return nullptr;
            }
        },
    });
    return shapeClass;
}

// The entity is a template parameter, so each instantiation is an ordinary function whose address
// can be registered, with no captured state to carry the class.
template <class Entity>
std::shared_ptr<ZRManagedObjectsController> makeController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& c, bool notify)
{
    return std::make_shared<ZRManagedObjectsController>(c, &Entity::staticClass(), notify);
}

// Base of the plain tests and of the three parameterised fixtures, which all get the same tables,
// classes and controllers.
class ManagedObjectLoading : public ::testing::Test {
protected:
    // GoogleTest runs this once per test suite, and the derived fixtures are suites of their own.
    // The same descriptors and controller names are therefore registered several times in one
    // process, and a repeated registration has to be harmless.
    static void SetUpTestSuite()
    {
        ZRManagedObjectClass::registerClass(ZRTestNote::staticClass());
        ZRManagedObjectClass::registerClass(ZRTestShape::staticClass());
        ZRManagedObjectClass::registerClass(ZRTestCircle::staticClass());
        ZRManagedObjectClass::registerClass(ZRTestSquare::staticClass());
        ZRManagedObjectsController::registerControllerClass(
            QStringLiteral("ZRTestNotesController"), &makeController<ZRTestNote>);
        ZRManagedObjectsController::registerControllerClass(
            QStringLiteral("ZRTestShapesController"), &makeController<ZRTestShape>);
    }

    // The coordinator comes first because the database is created with it, and only then can the
    // coordinator be given the database. A failed assertion here makes GoogleTest skip the test
    // body.
    void SetUp() override
    {
        coordinator = std::make_shared<ZRPersistentStoreCoordinator>();
        database = ZRSQLiteDatabase::create(databasePath(), coordinator);
        coordinator->setDb(database);
        ASSERT_TRUE(database->openUsingJournalMode(ZRSQLiteJournalModeWAL));
        // The column types matter to the conversion tests: created_at and count are both REAL, yet
        // only the first is read as a date by default, while updated_at is an INTEGER that stays a
        // number.
        ASSERT_TRUE(database->createTableWithName(QStringLiteral("TestNote"),
            {QStringLiteral("uuid"), QStringLiteral("title"), QStringLiteral("created_at"), QStringLiteral("count"),
                QStringLiteral("updated_at"), QStringLiteral("settings"), QStringLiteral("searchresult")},
            {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("REAL"), QStringLiteral("REAL"),
                QStringLiteral("INTEGER"), QStringLiteral("BLOB"), QStringLiteral("TEXT")}));
        ASSERT_TRUE(database->createTableWithName(QStringLiteral("TestShape"),
            {QStringLiteral("uuid"), QStringLiteral("type")}, {QStringLiteral("TEXT"), QStringLiteral("INTEGER")}));
    }

    // The coordinator and the database were handed to each other in SetUp. Clearing this side
    // unlinks them before the fixture's members are destroyed.
    void TearDown() override { coordinator->setDb(nullptr); }

    // Returns the new row id, which later tests bind to "ROWID = ?". Columns other than uuid and
    // title are left as SQL NULL.
    qint64 insertNote(const QString& uuid, const QString& title)
    {
        return database->insertIntoTable(
            QStringLiteral("TestNote"), {QStringLiteral("uuid"), QStringLiteral("title")}, {uuid, title});
    }

    // Runs the query with a plain result set. Rows are loaded before this returns, so an error in
    // a row is thrown from here, and the hydration flag and filter must be set inside the factory
    // to have an effect.
    std::shared_ptr<ZRSQLiteManagedObjectResultSet> select(const QString& sql, const QVariantList& arguments = {},
        bool hydrates = false, ZRSQLiteManagedObjectResultSet::RehydrationFilter filter = {})
    {
        auto resultSet = database->executeQuery(sql, arguments, [&](const std::shared_ptr<ZRSQLiteStatement>& s) {
            auto set = std::make_shared<ZRSQLiteManagedObjectResultSet>(s);
            set->setHydrates(hydrates);
            set->setRehydrationFilter(filter);
            return set;
        });
        // The static cast holds because the factory above is what makes the set, and it makes no
        // other type.
        return std::static_pointer_cast<ZRSQLiteManagedObjectResultSet>(resultSet);
    }

    // Looks the controller up by its registered name in this test's coordinator. Tests use it to
    // inspect or reset the map of live note objects.
    std::shared_ptr<ZRManagedObjectsController> notesController()
    {
        return coordinator->controllerOfClass(QStringLiteral("ZRTestNotesController"));
    }

    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator;
    std::shared_ptr<ZRSQLiteDatabase> database;
};

// A query text with the number of objects it should give. Zero stands for a text that yields no
// entity name, not for a query without rows.
struct EntityCase {
    const char* sql;
    int objects;
};

class EntityFromQuery : public ManagedObjectLoading, public ::testing::WithParamInterface<EntityCase> { };

// The log capture starts after the inserts and before the query, so the message looked for below
// comes from the query.
TEST_P(EntityFromQuery, TheTableAfterTheUpperCaseFromNamesTheClass)
{
    insertNote(QStringLiteral("N1"), QStringLiteral("one"));
    insertNote(QStringLiteral("N2"), QStringLiteral("two"));
    CapturedLog log;
    auto rows = select(QString::fromUtf8(GetParam().sql));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), GetParam().objects);
    for (const auto& object : rows->objects())
        EXPECT_EQ(&object->objectClass(), &ZRTestNote::staticClass());
    // Both rows are in the table and the SQL is valid, so an empty result alone could have other
    // causes. The logged "(null)" entity name shows that the class lookup was what failed.
    if (GetParam().objects == 0) {
        EXPECT_TRUE(log.contains(QStringLiteral("Could not create object for entity name: (null)")));
    }
}

// The first text has a semicolon right after the table name, which must not become part of the
// name. The lower-case text has no "FROM" to find, and in the last one the first "FROM" is
// followed by a parenthesis, so both give no objects.
INSTANTIATE_TEST_SUITE_P(Queries, EntityFromQuery,
    ::testing::Values(EntityCase{"SELECT * FROM TestNote;", 2},
        EntityCase{"SELECT * FROM TestNote WHERE uuid = 'N2'", 1},
        EntityCase{"SELECT ROWID, uuid FROM TestNote ORDER BY ROWID", 2}, EntityCase{"select * from TestNote", 0},
        EntityCase{"SELECT uuid FROM (SELECT * FROM TestNote)", 0}));

// One row carries a value for each conversion rule, so the checks below can be matched to the
// inserted list by position.
TEST_F(ManagedObjectLoading, ColumnsReachTheObjectWithTheirConversions)
{
    const QVariantMap settings{{QStringLiteral("zoom"), 2}, {QStringLiteral("name"), QStringLiteral("x")}};
    // The row id is 2^33 + 1, or 8589934593. Cut to 32 bits it would read back as 1, so the
    // comparison exposes any narrowing on the way in or out.
    const qint64 rowID = database->insertIntoTable(QStringLiteral("TestNote"),
        {QStringLiteral("ROWID"), QStringLiteral("uuid"), QStringLiteral("title"), QStringLiteral("created_at"),
            QStringLiteral("count"), QStringLiteral("updated_at"), QStringLiteral("settings"),
            QStringLiteral("searchresult")},
        {(qint64(1) << 33) + 1, QStringLiteral("N1"), QStringLiteral("NULL"), 1.5e9, 2.0, qint64(1) << 40,
            zr::gzippedDictionary(settings), QStringLiteral("skipped")});
    ASSERT_EQ(rowID, (qint64(1) << 33) + 1);

    auto rows = select(QStringLiteral("SELECT * FROM TestNote"));
    ASSERT_EQ(rows->count(), 1);
    const auto note = rows->firstObject();
    EXPECT_EQ(note->rowUID(), (qint64(1) << 33) + 1) << "row ids keep all 64 bits";
    EXPECT_EQ(note->uuid(), QStringLiteral("N1"));
    EXPECT_EQ(
        note->value(QStringLiteral("created_at")).toDateTime(), QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC));
    EXPECT_EQ(note->value(QStringLiteral("count")).metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(note->value(QStringLiteral("count")).toDouble(), 2.0);
    EXPECT_EQ(note->value(QStringLiteral("updated_at")).metaType(), QMetaType::fromType<qint64>())
        << "an integer in a date column stays a number";
    EXPECT_EQ(note->value(QStringLiteral("updated_at")).toLongLong(), qint64(1) << 40);
    EXPECT_EQ(note->value(QStringLiteral("settings")).toMap(), settings);
    EXPECT_FALSE(note->properties().contains(QStringLiteral("title"))) << "the text NULL hands nothing over";
    EXPECT_FALSE(note->properties().contains(QStringLiteral("searchresult")));
    // The uuid is reachable through uuid() but is not kept among the properties, unlike ordinary
    // columns.
    EXPECT_FALSE(note->properties().contains(QStringLiteral("uuid")));
    // Filling an object from a row counts as loading and not as editing, so the object is complete
    // yet has nothing to save.
    EXPECT_TRUE(note->hydrated());
    EXPECT_FALSE(note->dirty());
    EXPECT_EQ(note->persistentLibraryStoreCoordinator(), coordinator);
    EXPECT_EQ(note->controller(), notesController());
}

// A store that keeps its dates as whole seconds under names of its own.
class StampedResultSet : public ZRSQLiteManagedObjectResultSet {
public:
    using ZRSQLiteManagedObjectResultSet::ZRSQLiteManagedObjectResultSet;

protected:
    // The second argument is ignored, so the answer rests on the name alone. That is how the REAL
    // count and the INTEGER updated_at both become dates.
    bool isDateColumn(const QString& columnName, int) const override
    {
        return columnName == QLatin1String("count") || columnName == QLatin1String("updated_at");
    }
};

// With the hook in place, count 1.25e9 and updated_at 1600000000 turn into dates, while created_at
// 1.5e9 stays a double. The default rule treats all three the other way round.
TEST_F(ManagedObjectLoading, TheDateColumnHookDecidesWhichNumbersBecomeDates)
{
    database->insertIntoTable(QStringLiteral("TestNote"),
        {QStringLiteral("uuid"), QStringLiteral("created_at"), QStringLiteral("count"), QStringLiteral("updated_at")},
        {QStringLiteral("N1"), 1.5e9, 1.25e9, qint64(1600000000)});
    // Calls executeQuery directly because select() builds the plain result set and would not use
    // the overridden hook.
    const auto rows = std::static_pointer_cast<ZRSQLiteManagedObjectResultSet>(database->executeQuery(
        QStringLiteral("SELECT * FROM TestNote"), {},
        [](const std::shared_ptr<ZRSQLiteStatement>& s) { return std::make_shared<StampedResultSet>(s); }));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    const auto note = rows->firstObject();

    EXPECT_EQ(note->value(QStringLiteral("count")).toDateTime(), QDateTime::fromSecsSinceEpoch(1250000000, Qt::UTC))
        << "a FLOAT the hook names is a date whatever its name";
    EXPECT_EQ(
        note->value(QStringLiteral("updated_at")).toDateTime(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC))
        << "so is an INTEGER";
    EXPECT_EQ(note->value(QStringLiteral("created_at")).metaType(), QMetaType::fromType<double>())
        << "a column the hook leaves out stays a number, even one the library's own rule reads as a date";
    EXPECT_EQ(note->value(QStringLiteral("created_at")).toDouble(), 1.5e9);
}

// The notes' table read by a class that keeps its columns in slots.
class ZRTestSlottedNote : public ZRManagedObject {
public:
    // Describes a second class for the TestNote entity, served by the same controller as
    // ZRTestNote. Only title, count and created_at are listed as properties; the table has further
    // columns.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass slottedClass({
            .className = QStringLiteral("ZRTestSlottedNote"),
            .entityName = QStringLiteral("TestNote"),
            .modelType = 79,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRTestSlottedNote>(); },
            .managedObjectsController = QStringLiteral("ZRTestNotesController"),
            .properties = {QStringLiteral("title"), QStringLiteral("count"), QStringLiteral("created_at")},
        });
        return slottedClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

// One text read in turn by sets whose date rules differ, into objects of a
// class with slots and one without: the statement is cached and shared, and
// each set still reads the columns by its own rule.
TEST_F(ManagedObjectLoading, SetsSharingAStatementEachReadDatesByTheirOwnRule)
{
    // Registers a second class under an entity name already taken. The readings without slots
    // still expect ZRTestNote, so this registration must not replace the class found from the
    // query text.
    ZRManagedObjectClass::registerClass(ZRTestSlottedNote::staticClass());
    database->insertIntoTable(QStringLiteral("TestNote"),
        {QStringLiteral("uuid"), QStringLiteral("created_at"), QStringLiteral("count")},
        {QStringLiteral("N1"), 1.5e9, 1.25e9});
    const QString sql = QStringLiteral("SELECT * FROM TestNote");
    struct Reading {
        bool stamped;
        bool slotted;
        bool countIsDate;
        bool createdIsDate;
    };
    // The date rule changes at every step, and the class changes at some of them, so anything
    // remembered from the previous reading would show. In each entry countIsDate equals stamped
    // and createdIsDate is its opposite.
    const Reading readings[] = {{false, true, false, true}, {true, true, true, false}, {false, true, false, true},
        {true, false, true, false}, {false, false, false, true}, {true, true, true, false}};
    for (const Reading& reading : readings) {
        SCOPED_TRACE(testing::Message() << (reading.stamped ? "stamped" : "plain")
                                        << (reading.slotted ? ", slots" : ", by name"));
        // Both classes share this controller and the same uuid N1. Clearing its map makes the row
        // produce a new object of this round's class instead of meeting one from the round before.
        notesController()->resetObjectContext();
        const auto rows = std::static_pointer_cast<ZRSQLiteManagedObjectResultSet>(
            database->executeQuery(sql, {}, [&](const std::shared_ptr<ZRSQLiteStatement>& s) {
                std::shared_ptr<ZRSQLiteManagedObjectResultSet> set = reading.stamped
                    ? std::make_shared<StampedResultSet>(s)
                    : std::make_shared<ZRSQLiteManagedObjectResultSet>(s);
                // Naming the class here overrides the one derived from the table in the query
                // text, which would be ZRTestNote.
                if (reading.slotted)
                    set->setEntityClass(&ZRTestSlottedNote::staticClass());
                return set;
            }));
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->count(), 1);
        const auto note = rows->firstObject();
        EXPECT_EQ(&note->objectClass(),
            reading.slotted ? &ZRTestSlottedNote::staticClass() : &ZRTestNote::staticClass());
        EXPECT_EQ(note->value(QStringLiteral("count")).metaType() == QMetaType::fromType<QDateTime>(),
            reading.countIsDate);
        EXPECT_EQ(note->value(QStringLiteral("created_at")).metaType() == QMetaType::fromType<QDateTime>(),
            reading.createdIsDate);
    }
}

// A column renamed under a text already read: the statement's columns change
// with the same count, and the next read goes by the new names.
TEST_F(ManagedObjectLoading, AColumnRenamedUnderACachedTextIsReadByItsNewName)
{
    database->insertIntoTable(QStringLiteral("TestNote"), {QStringLiteral("uuid"), QStringLiteral("count")},
        {QStringLiteral("N1"), 1.25e9});
    const QString sql = QStringLiteral("SELECT * FROM TestNote");
    auto before = select(sql)->firstObject();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->value(QStringLiteral("count")).toDouble(), 1.25e9);
    // The old object has to go, because a second read that found it alive would return it with its
    // "count" property still present, and the check for the missing name would fail.
    before.reset();
    notesController()->resetObjectContext();

    // The table has seven columns before and after the rename, so comparing column counts cannot
    // reveal the change. The name decides the conversion too: count gave the number 1.25e9, and
    // counted_at gives a date.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("ALTER TABLE TestNote RENAME COLUMN count TO counted_at")));
    const auto after = select(sql)->firstObject();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->properties().contains(QStringLiteral("count")));
    EXPECT_EQ(after->value(QStringLiteral("counted_at")).toDateTime(),
        QDateTime::fromSecsSinceEpoch(1250000000, Qt::UTC))
        << "the renamed column is read under its new name and by its new name's date rule";
}

// Sets up the three kinds of missing value on one live object, then refills it from the row and
// looks at what survived.
TEST_F(ManagedObjectLoading, TextNullAndUnreadableBlobsKeepTheValueAndSqlNullClearsIt)
{
    insertNote(QStringLiteral("N1"), QStringLiteral("first"));
    auto live = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    // Gives the object a settings map that the table does not hold, so there is a value to lose
    // when the unreadable blob is read.
    live->setColumnValue(QVariantMap{{QStringLiteral("a"), 1}}, QStringLiteral("settings"));
    ASSERT_TRUE(
        database->executeSQL(QStringLiteral("UPDATE TestNote SET title = 'NULL', settings = x'00ff', count = NULL")));
    // Puts 3.0 in memory after the row's count was set to NULL, so that the refill has something
    // to clear.
    live->setColumnValue(3.0, QStringLiteral("count"));

    // Hydration is switched on because a plain set leaves a live object as it is, and then none of
    // the three rules would be put to the test.
    auto again = select(QStringLiteral("SELECT * FROM TestNote"), {}, true)->firstObject();
    ASSERT_EQ(again, live);
    EXPECT_EQ(live->value(QStringLiteral("title")).toString(), QStringLiteral("first"));
    EXPECT_EQ(live->value(QStringLiteral("settings")).toMap().value(QStringLiteral("a")).toInt(), 1);
    // Clearing leaves the key in place with an invalid value, which differs from the text NULL,
    // where a freshly loaded object has no key at all.
    EXPECT_TRUE(live->properties().contains(QStringLiteral("count")));
    EXPECT_FALSE(live->value(QStringLiteral("count")).isValid()) << "SQL NULL clears the property";
}

// Two different query texts reach the same row, so the shared object must come from the
// controller's map and not from a reused result.
TEST_F(ManagedObjectLoading, OneLiveObjectPerRowWhileSomeoneHoldsIt)
{
    insertNote(QStringLiteral("N1"), QStringLiteral("one"));
    auto first = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    auto second
        = select(QStringLiteral("SELECT * FROM TestNote WHERE uuid = ?"), {QStringLiteral("N1")})->firstObject();
    EXPECT_EQ(first, second);
    EXPECT_EQ(notesController()->cachedObjectWithUUID(QStringLiteral("N1")), first);

    const ZRManagedObject* const address = first.get();
    // Both pointers own the object, so both must be released before the map can lose it.
    first.reset();
    second.reset();
    EXPECT_EQ(notesController()->cachedObjectWithUUID(QStringLiteral("N1")), nullptr)
        << "the identity map does not keep objects alive";
    EXPECT_TRUE(notesController()->cachedObjects().isEmpty());
    auto third = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->value(QStringLiteral("title")).toString(), QStringLiteral("one"));
    EXPECT_EQ(notesController()->cachedObjectWithUUID(QStringLiteral("N1")), third);
    (void)address;
}

TEST_F(ManagedObjectLoading, ResettingTheContextMakesNewObjects)
{
    insertNote(QStringLiteral("N1"), QStringLiteral("one"));
    auto first = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    // The first object is still held here, so the old and new objects for N1 exist at the same
    // time and their pointers can be compared.
    notesController()->resetObjectContext();
    auto second = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    EXPECT_NE(first, second);
    EXPECT_EQ(notesController()->cachedObjectWithUUID(QStringLiteral("N1")), second);
    // The first object is destroyed while the map already holds its successor under the same uuid.
    // Cleanup that went by uuid alone would remove the wrong entry.
    first.reset();
    EXPECT_EQ(notesController()->cachedObjectWithUUID(QStringLiteral("N1")), second)
        << "the old object's end does not drop its successor";
}

// One combination of hydration flag and filter answer, with whether the live object should take
// the new title. The name becomes part of the test's name.
struct RefreshCase {
    const char* name;
    bool hydrates;
    int filter; // 0 none, 1 answers YES, 2 answers NO
    bool refreshed;
};

class Refreshing : public ManagedObjectLoading, public ::testing::WithParamInterface<RefreshCase> { };

TEST_P(Refreshing, AnObjectInMemoryIsRefilledOnlyWhenTheSetHydratesAndTheFilterAgrees)
{
    insertNote(QStringLiteral("N1"), QStringLiteral("old"));
    auto live = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    // Changes the row directly in the database, so the live object still says "old" and the title
    // shows whether a refill took place.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("UPDATE TestNote SET title = 'new'")));

    // The filter stores its arguments here so that they can be checked after the query. Holding
    // the fresh object also keeps it alive for the uuid check.
    std::shared_ptr<ZRManagedObject> filteredLive;
    std::shared_ptr<ZRManagedObject> filteredFresh;
    ZRSQLiteManagedObjectResultSet::RehydrationFilter filter;
    if (GetParam().filter) {
        filter = [&](const std::shared_ptr<ZRManagedObject>& inMemory, const std::shared_ptr<ZRManagedObject>& fresh) {
            filteredLive = inMemory;
            filteredFresh = fresh;
            return GetParam().filter == 1;
        };
    }
    auto rows = select(QStringLiteral("SELECT * FROM TestNote"), {}, GetParam().hydrates, filter);
    ASSERT_EQ(rows->firstObject(), live);
    EXPECT_EQ(live->value(QStringLiteral("title")).toString(),
        GetParam().refreshed ? QStringLiteral("new") : QStringLiteral("old"));
    // The filter receives the live object and a separate one built from the same row, so it can
    // compare old with new before it decides.
    if (GetParam().filter && GetParam().hydrates) {
        EXPECT_EQ(filteredLive, live);
        ASSERT_TRUE(filteredFresh);
        EXPECT_NE(filteredFresh, live);
        EXPECT_EQ(filteredFresh->uuid(), QStringLiteral("N1"));
    }
}

// A refill needs both hydration and no objection: a missing filter counts as agreement, and a
// filter that agrees cannot force a refill on a plain set. The names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, Refreshing,
    ::testing::Values(RefreshCase{"plain", false, 0, false}, RefreshCase{"hydrating", true, 0, true},
        RefreshCase{"hydratingFilterYes", true, 1, true}, RefreshCase{"hydratingFilterNo", true, 2, false},
        RefreshCase{"plainFilterYes", false, 1, false}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

TEST_F(ManagedObjectLoading, ADeletionDeferredObjectIsLeftOutOfTheResults)
{
    insertNote(QStringLiteral("N1"), QStringLiteral("one"));
    insertNote(QStringLiteral("N2"), QStringLiteral("two"));
    auto doomed = select(QStringLiteral("SELECT * FROM TestNote WHERE uuid = 'N1'"))->firstObject();
    // The flag is set on the object and the row stays in the table. The object must remain held,
    // because the next query can only learn of the deferral by meeting it in the map.
    doomed->setDeletionDeferred(true);
    auto rows = select(QStringLiteral("SELECT * FROM TestNote"));
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->firstObject()->uuid(), QStringLiteral("N2"));
}

// Reads the row twice into one edited object, first without and then with hydration.
TEST_F(ManagedObjectLoading, ReReadingKeepsUnsavedEditsUnlessTheSetHydrates)
{
    const qint64 rowID = insertNote(QStringLiteral("N1"), QStringLiteral("stored"));
    auto note = select(QStringLiteral("SELECT * FROM TestNote"))->firstObject();
    note->setValue(QStringLiteral("edited"), QStringLiteral("title"));
    EXPECT_EQ(note->changedFields(), QStringList{QStringLiteral("title")});
    EXPECT_TRUE(note->dirty());
    // The title now differs in memory and in the table, while count changed only in the table.
    // This separates protecting an edited field from ignoring the row altogether.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("UPDATE TestNote SET title = 'changed', count = 4.5")));

    const QString sql = QStringLiteral("SELECT * FROM TestNote WHERE ROWID = ? LIMIT 1;");
    auto statement = ZRSQLiteStatement::statementForQuery(sql, database);
    // The plain set protects single fields and not the whole object: the edited title stays, and
    // count still takes 4.5 from the row.
    auto plain = ZRSQLiteManagedObjectResultSet::resultSetWithStatement(statement, &ZRTestNote::staticClass());
    ASSERT_TRUE(plain->hydrateManagedObject(note, {rowID}));
    EXPECT_EQ(note->value(QStringLiteral("title")).toString(), QStringLiteral("edited"));
    EXPECT_EQ(note->value(QStringLiteral("count")).toDouble(), 4.5);

    auto hydrating = ZRSQLiteManagedObjectResultSet::resultSetWithStatement(statement, &ZRTestNote::staticClass());
    // With hydration the row wins over the edit. The field must also leave the changed list, or a
    // later save would treat the loaded value as an edit.
    hydrating->setHydrates(true);
    ASSERT_TRUE(hydrating->hydrateManagedObject(note, {rowID}));
    EXPECT_EQ(note->value(QStringLiteral("title")).toString(), QStringLiteral("changed"));
    EXPECT_TRUE(note->changedFields().isEmpty()) << "a loaded column is no longer a change";
}

TEST_F(ManagedObjectLoading, ReReadingADeletedRowFailsAndTheNextReadBindsItsOwnRow)
{
    const qint64 gone = insertNote(QStringLiteral("N1"), QStringLiteral("gone"));
    const qint64 kept = insertNote(QStringLiteral("N2"), QStringLiteral("kept"));
    auto rows = select(QStringLiteral("SELECT * FROM TestNote ORDER BY ROWID"));
    auto first = rows->objects().at(0);
    auto second = rows->objects().at(1);
    // Deletes the row while its object is still held, so the later read has an object to fill but
    // finds no row.
    ASSERT_TRUE(database->deleteRowWithUID(gone, QStringLiteral("TestNote")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("UPDATE TestNote SET title = 'kept again'")));

    const QString sql = QStringLiteral("SELECT * FROM TestNote WHERE ROWID = ? LIMIT 1;");
    auto statement = ZRSQLiteStatement::statementForQuery(sql, database);
    auto reader = ZRSQLiteManagedObjectResultSet::resultSetWithStatement(statement, &ZRTestNote::staticClass());
    // All four reads share one statement, so each must leave it ready for new arguments, whether
    // it found a row, found none or failed to bind.
    EXPECT_FALSE(reader->hydrateManagedObject(first, {gone}));
    EXPECT_TRUE(reader->hydrateManagedObject(second, {kept}));
    EXPECT_EQ(second->value(QStringLiteral("title")).toString(), QStringLiteral("kept again"));
    // The query has one placeholder and the list is empty, so the read must report failure instead
    // of running with a value left from the call before.
    EXPECT_FALSE(reader->hydrateManagedObject(second, {})) << "too few arguments";
    EXPECT_TRUE(reader->hydrateManagedObject(second, {kept})) << "the statement prepares again after that failure";
}

struct ShapeCase {
    qint64 type;
    const char* className;
};

class PolymorphicRows : public ManagedObjectLoading, public ::testing::WithParamInterface<ShapeCase> { };

// The stored number travels through classForType to the class, and it also remains readable as the
// "type" property.
TEST_P(PolymorphicRows, TheTypeColumnPicksTheRowsClass)
{
    // Insertion reports failure by returning ZRSQLiteNotFound, so the test stops here if no row
    // was written.
    ASSERT_NE(database->insertIntoTable(QStringLiteral("TestShape"), {QStringLiteral("uuid"), QStringLiteral("type")},
                  {QStringLiteral("S1"), GetParam().type}),
        ZRSQLiteNotFound);
    auto rows = select(QStringLiteral("SELECT * FROM TestShape"));
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->firstObject()->objectClass().className(), QString::fromUtf8(GetParam().className));
    EXPECT_EQ(rows->firstObject()->value(QStringLiteral("type")).toLongLong(), GetParam().type);
    // A circle or square is found through the shape's controller, because the whole family shares
    // one map of live objects.
    auto controller = coordinator->controllerOfClass(QStringLiteral("ZRTestShapesController"));
    EXPECT_EQ(controller->cachedObjectWithUUID(QStringLiteral("S1")), rows->firstObject());
}

// Type 9 has no entry in classForType, so the row falls back to the base class of the table.
INSTANTIATE_TEST_SUITE_P(Types, PolymorphicRows,
    ::testing::Values(ShapeCase{1, "ZRTestCircle"}, ShapeCase{2, "ZRTestSquare"}, ShapeCase{9, "ZRTestShape"}));

// Type 3 maps to ZRTestNote, whose superclass is ZRManagedObject and not ZRTestShape, so the row's
// class does not fit the table's class.
TEST_F(ManagedObjectLoading, ARowClassOutsideTheFamilyIsAnError)
{
    ASSERT_NE(database->insertIntoTable(QStringLiteral("TestShape"), {QStringLiteral("uuid"), QStringLiteral("type")},
                  {QStringLiteral("S1"), 3}),
        ZRSQLiteNotFound);
    try {
        select(QStringLiteral("SELECT * FROM TestShape"));
        ADD_FAILURE() << "no exception";
    } catch (const ZRInvalidStateException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("ZRTestNote is not subclass of ZRTestShape"));
    }
    // The statement was reset on the way out and serves the next query.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("UPDATE TestShape SET type = 1")));
    EXPECT_EQ(select(QStringLiteral("SELECT * FROM TestShape"))->count(), 1);
}

// Six threads load the same 40 rows through one database and one controller, so they compete to
// create the object for each uuid.
TEST_F(ManagedObjectLoading, ConcurrentQueriesOfOneRowShareOneObject)
{
    // One transaction covers all 40 inserts, and it is committed before any reader starts, so each
    // thread sees the full set of rows.
    database->beginImmediateTransaction();
    for (int i = 0; i < 40; ++i)
        insertNote(QStringLiteral("N%1").arg(i), QStringLiteral("t"));
    database->commitTransaction();
    // Sized before the threads start, so each thread writes to its own element and the vector does
    // not move while they run. The lists also keep the objects alive for the comparison.
    std::vector<QList<std::shared_ptr<ZRManagedObject>>> seen(6);
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        // The index is captured by value because the loop variable changes while the thread runs.
        // The rest may be captured by reference, since the threads are joined before the test
        // ends.
        readers.emplace_back([&, t] {
            // Different texts, so the queries really run side by side.
            seen[t] = select(QStringLiteral("SELECT * FROM TestNote WHERE %1 = %1 ORDER BY ROWID").arg(t))->objects();
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    // The lists hold shared pointers, so equality means the same objects and not merely equal
    // contents. ORDER BY ROWID makes the positions comparable.
    for (int t = 1; t < 6; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(seen[0].size(), 40);
}

// Uses a bare coordinator without a database. Each lookup lacks one thing, namely a class for the
// entity, a coordinator, or a registered controller name, and each must answer null instead of
// throwing.
TEST(ZRManagedObjectsController, AnEntityWithoutAClassOrCoordinatorHasNoController)
{
    auto coordinator = std::make_shared<ZRPersistentStoreCoordinator>();
    EXPECT_EQ(ZRManagedObjectsController::controllerForEntity(QStringLiteral("NoSuchEntity"), coordinator), nullptr);
    EXPECT_EQ(ZRManagedObjectsController::controllerForEntity(QStringLiteral("TestNote"), nullptr), nullptr);
    EXPECT_EQ(coordinator->controllerOfClass(QStringLiteral("ZRNoSuchController")), nullptr);
}

} // namespace
