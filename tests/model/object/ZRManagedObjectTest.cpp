/*
 * Takes managed objects through creation, editing, saving, loading, dehydration and deletion
 * against SQLite files, and checks the class descriptions behind them. An edit marks an object
 * dirty and, in a class that tracks changes, also registers the column; a save then writes the
 * registered columns and clears both marks. ZRTracked stands for such classes and ZRRecord for
 * those that save every column, so the class a test picks decides what it can show. Results are
 * checked in the object's own state, in the statements traced on the connection, and in the row
 * committed to the file.
 */
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "platform/dispatch/ZRDispatchWork.h"
#include "tests/model/object/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <thread>
#include <vector>

using namespace zr::test::storage;
using namespace zr::test::object;

namespace {

const QString title = QStringLiteral("title");
const QString count = QStringLiteral("count");

class StoredObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestEntities(); }
    void SetUp() override { coordinator = coordinatorWithTestTables(); }

    // Reads by file path and not through the coordinator, so a test sees what has been committed,
    // not what an object still holds in memory.
    QVariantMap committed(const QString& sql) const { return committedRow(databasePath(), sql); }

    std::shared_ptr<TestStoreCoordinator> coordinator;
};

// --- Changed-field rules of the property dictionary

struct ChangeCase {
    // Also becomes the last part of the generated test name, so it has to be unique and may
    // contain only letters, digits and underscores.
    const char* name;
    QVariant initial; // invalid: the key is missing
    // Tells apart two starting points that both have an invalid initial value: false means there
    // is no key, true means the key is there with an empty value.
    bool initialIsExplicitEmpty;
    QVariant newValue;
    // One answer for three effects: the setter's return value, the dirty flag and the list of
    // changed fields must all agree with it.
    bool answersChange;
    QVariant expectedValue; // invalid: reads as no value
    bool keyStays; // the key is in the dictionary afterwards
};

class ChangedFieldRules : public StoredObject, public ::testing::WithParamInterface<ChangeCase> { };

TEST_P(ChangedFieldRules, DynamicSetterRegistersAndDirtiesOnlyRealChanges)
{
    const ChangeCase& c = GetParam();
    auto object = savedObject(ZRTracked::staticClass(), coordinator);
    // A missing key must skip this block, because setting even an invalid column value puts the
    // key into the dictionary. The dirty flag is taken back so that the object looks untouched
    // when the setter under test is called.
    if (c.initial.isValid() || c.initialIsExplicitEmpty) {
        object->setColumnValue(c.initial, count);
        object->setDirty(false);
    }
    ASSERT_TRUE(object->changedFields().isEmpty());

    EXPECT_EQ(object->setValueOfProperty(c.newValue, count), c.answersChange);
    EXPECT_EQ(object->dirty(), c.answersChange);
    EXPECT_EQ(object->changedFields(), c.answersChange ? QStringList{count} : QStringList());
    EXPECT_EQ(object->properties().contains(count), c.keyStays);
    const QVariant stored = object->valueOfProperty(count);
    EXPECT_EQ(stored.isValid(), c.expectedValue.isValid());
    if (c.expectedValue.isValid()) {
        // QVariant treats an int and a qint64 of the same value as equal, so the type needs a
        // check of its own. In sameNumberOtherWidth it shows that the old qint64(5) stayed and
        // int(5) was not stored.
        EXPECT_EQ(stored.metaType(), c.expectedValue.metaType());
        EXPECT_EQ(stored, c.expectedValue);
    }
}

// Numbers compare by value across types, so 5 against 5.0 and true against 1 are no change and the
// old value stays, while the text 5 and the number 5 differ. Zero and false are kept by removing
// the key: missingToFalse has no key before or after and still counts as a change. Replacing text
// with no value keeps the key and empties it.
INSTANTIATE_TEST_SUITE_P(Values, ChangedFieldRules,
    ::testing::Values(
        ChangeCase{"equalText", QStringLiteral("A"), false, QStringLiteral("A"), false, QStringLiteral("A"), true},
        ChangeCase{"otherText", QStringLiteral("A"), false, QStringLiteral("B"), true, QStringLiteral("B"), true},
        ChangeCase{"sameNumberOtherWidth", qint64(5), false, int(5), false, qint64(5), true},
        ChangeCase{"integerAndEqualReal", qint64(5), false, 5.0, false, qint64(5), true},
        ChangeCase{"boolAndOne", true, false, qint64(1), false, true, true},
        ChangeCase{"numberToText", qint64(5), false, QStringLiteral("5"), true, QStringLiteral("5"), true},
        ChangeCase{"textToNumber", QStringLiteral("5"), false, qint64(5), true, qint64(5), true},
        ChangeCase{"missingToNone", QVariant(), false, QVariant(), false, QVariant(), false},
        ChangeCase{"explicitEmptyToNone", QVariant(), true, QVariant(), false, QVariant(), true},
        ChangeCase{"missingToEmptyText", QVariant(), false, QString(QLatin1String("")), true,
            QString(QLatin1String("")), true},
        ChangeCase{"textToNone", QStringLiteral("A"), false, QVariant(), true, QVariant(), true},
        ChangeCase{"numberToZero", qint64(7), false, qint64(0), true, QVariant(), false},
        ChangeCase{"missingToFalse", QVariant(), false, false, true, QVariant(), false},
        ChangeCase{"sameDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC), false,
            QDateTime::fromSecsSinceEpoch(1000, Qt::UTC), false, QDateTime::fromSecsSinceEpoch(1000, Qt::UTC), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The hook entity classes call when an object is made: it must clear exactly
// the numbers held among its keys, whether the object holds fewer values than
// there are keys (a new object) or more, in a column or under a key of its own.
class NumberClearingRecord : public ZRRecord {
public:
    using ZRManagedObject::clearNumbers;
};

TEST_F(StoredObject, ClearingNumbersRemovesExactlyTheHeldKeys)
{
    const QString readStatus = QStringLiteral("read_status");
    const QString extra = QStringLiteral("extra_number");
    struct Case {
        const char* name;
        QVariantMap held;
        QStringList remaining;
    };
    // Four keys are passed to clearNumbers() below, and the cases hold 2, 1, 5 and 0 values, so
    // the object is tested with fewer and with more values than keys. The texts under title and
    // rectangles must survive, as neither is among the keys.
    const Case cases[] = {
        {"fewer values than keys", {{count, qint64(3)}, {title, QStringLiteral("T")}}, {title}},
        {"a key of its own among few values", {{extra, qint64(5)}}, {}},
        {"more values than keys",
            {{count, qint64(3)}, {readStatus, qint64(2)}, {title, QStringLiteral("T")},
                {QStringLiteral("rectangles"), QStringLiteral("r")}, {extra, qint64(1)}},
            {QStringLiteral("rectangles"), title}},
        {"nothing held", {}, {}},
    };
    for (const Case& c : cases) {
        // Built directly and not by newObject(), so the test has to supply the coordinator and the
        // hydrated state itself.
        const auto object = std::make_shared<NumberClearingRecord>();
        object->setPersistentLibraryStoreCoordinator(coordinator);
        object->setHydrated(true);
        for (auto it = c.held.constBegin(); it != c.held.constEnd(); ++it)
            object->setColumnValue(it.value(), it.key());
        // Filling in the values must not count, so that the dirty flag checked below reports the
        // clearing alone.
        object->setDirty(false);
        object->clearNumbers({count, readStatus, extra, QStringLiteral("added_date")});
        QStringList remaining = object->properties().keys();
        remaining.sort();
        EXPECT_EQ(remaining, c.remaining) << c.name;
        // Clearing makes the object dirty only if a key went away: the case with five values keeps
        // two and becomes dirty, the empty one stays clean.
        EXPECT_EQ(object->dirty(), c.held.size() != c.remaining.size()) << c.name;
    }
}

TEST_F(StoredObject, ZeroLeavesThePropertiesIsWrittenAsZeroAndReadsBackAsZero)
{
    auto object = savedObject(ZRTracked::staticClass(), coordinator, {{count, qint64(4)}});
    object->setValue(qint64(0), count);
    // A zero has no entry in the dictionary, so the registered field is the only sign that the
    // column must be written. Without it the row would keep its 4.
    EXPECT_EQ(object->changedFields(), QStringList{count});
    EXPECT_FALSE(object->properties().contains(count));
    ASSERT_TRUE(object->save());
    // The typeof() column tells a stored integer 0 from a NULL, which a key missing from the
    // dictionary could otherwise have turned into.
    EXPECT_EQ(committed(QStringLiteral("SELECT count, typeof(count) AS kind FROM Tracked")),
        (QVariantMap{{count, qint64(0)}, {QStringLiteral("kind"), QStringLiteral("integer")}}));
    object->dehydrate();
    EXPECT_EQ(object->value(count).toLongLong(), 0);
}

TEST_F(StoredObject, KeyValueWriteOfAnEqualValueDirtiesButRegistersNothing)
{
    auto object = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("Same")}});
    // A key-value write marks the object dirty even if the value is equal, whereas
    // setValueOfProperty() leaves it clean in that case. Registration does compare, so the save
    // finds an empty list, succeeds and sends no UPDATE.
    object->setValue(QStringLiteral("Same"), title);
    EXPECT_TRUE(object->dirty());
    EXPECT_TRUE(object->changedFields().isEmpty());
    StatementTrace trace(coordinator->db());
    EXPECT_TRUE(object->save());
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE")), 0) << "a tracked object with nothing registered is not written";
}

TEST_F(StoredObject, NewAndLoadingObjectsRegisterNothing)
{
    // A new object needs no list of changes, because its first save inserts every column anyway.
    auto fresh = ZRManagedObject::newObject(ZRTracked::staticClass(), coordinator);
    fresh->setValue(QStringLiteral("T"), title);
    EXPECT_TRUE(fresh->changedFields().isEmpty());
    EXPECT_TRUE(fresh->dirty());

    auto saved = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("T")}});
    // An object that is not hydrated counts as being loaded: column values arriving in this state
    // are taken to come from the row and are neither changes nor edits.
    saved->setHydrated(false);
    saved->setColumnValue(QStringLiteral("loaded"), title);
    EXPECT_TRUE(saved->changedFields().isEmpty());
    EXPECT_FALSE(saved->dirty());
}

TEST_F(StoredObject, FixedColumnsFollowTheirOwnRules)
{
    auto object = savedObject(ZRTracked::staticClass(), coordinator);
    const QDateTime created = object->created_at();
    ASSERT_TRUE(created.isValid());

    // The setter ignores a new date once there is one, so created_at must also be absent from the
    // changed fields checked below.
    object->setCreated_at(created.addDays(-3));
    EXPECT_EQ(object->created_at(), created) << "the creation date is kept";
    object->setUpdated_at(created.addDays(1));
    object->setUuid(QStringLiteral("OTHER"));
    // Registration and the dirty flag are independent. Both columns are listed here while the
    // object stays clean, so code that looks at one of the two must not draw conclusions about the
    // other.
    EXPECT_EQ(object->changedFields(), (QStringList{QStringLiteral("updated_at"), QStringLiteral("uuid")}));
    EXPECT_FALSE(object->dirty()) << "identity and dates are not edits";
    EXPECT_EQ(object->identifier(), QStringLiteral("Tracked.OTHER"));

    auto record = savedObject(ZRRecord::staticClass(), coordinator);
    record->setUpdated_at(created.addDays(1));
    EXPECT_TRUE(record->changedFields().isEmpty()) << "classes that save every column register nothing";
}

// --- Creation

TEST_F(StoredObject, TemporaryObjectIsNeverWritten)
{
    // The uuid of a temporary object starts with temp-- in place of a coordinator's prefix and
    // goes on with an upper-case UUID.
    auto object = ZRManagedObject::newObject(ZRRecord::staticClass(), std::shared_ptr<ZRSQLiteDatabase>());
    EXPECT_TRUE(object->temporary());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^temp--[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(object->uuid())
            .hasMatch())
        << object->uuid().toStdString();
    EXPECT_TRUE(object->dirty());
    EXPECT_TRUE(object->hydrated());
    EXPECT_FALSE(object->rowUID());
    EXPECT_TRUE(object->identifier().isEmpty());
    EXPECT_EQ(object->description(), QStringLiteral(" (temporary)\n"));
    // Saving and deleting report failure here. A save that is suspended or deferred returns true
    // instead, so a caller can tell "not possible" from "not now".
    EXPECT_FALSE(object->save());
    EXPECT_FALSE(object->deleteObject());
    EXPECT_EQ(committedCount(databasePath(), QStringLiteral("Record")), 0);
}

TEST_F(StoredObject, FirstSaveInsertsEveryColumnThenChangesAreTrackedPerColumn)
{
    // This store is opened by hand to give it the prefix nr, so its tables have to be created here
    // before the first save.
    auto prefixed = TestStoreCoordinator::opened(
        databasePath(QStringLiteral("prefixed.db")), writeTestModel(), QStringLiteral("nr"));
    ASSERT_TRUE(prefixed->transaction([&] { return prefixed->createTablesAndIndices(); }));
    auto object = ZRManagedObject::newObject(ZRTracked::staticClass(), prefixed);
    EXPECT_TRUE(object->uuid().startsWith(QLatin1String("nr--"))) << "the uuid comes from the coordinator";
    EXPECT_TRUE(object->searchresult()) << "objects of the non-resident store are search results";
    object->setValue(QStringLiteral("First"), title);
    object->setValue(qint64(3), count);

    StatementTrace trace(prefixed->db());
    ASSERT_TRUE(object->save());
    ASSERT_TRUE(object->rowUID());
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Tracked")), 1);
    EXPECT_EQ(object->identifier(), QStringLiteral("Tracked.") + object->uuid());

    // From the second save on, only registered columns are written: title was edited, while count
    // still has its 3 and must not appear in the UPDATE.
    object->setValue(QStringLiteral("Second"), title);
    EXPECT_EQ(object->changedFields(), QStringList{title});
    trace.clear();
    ASSERT_TRUE(object->save());
    const QStringList updates = trace.statements().filter(QStringLiteral("UPDATE Tracked"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.first().contains(QLatin1String("title")));
    EXPECT_FALSE(updates.first().contains(QLatin1String("count")));
    EXPECT_TRUE(object->changedFields().isEmpty());
    EXPECT_FALSE(object->dirty());
}

TEST_F(StoredObject, OnlyUpdatedAtChangedIsNotWritten)
{
    auto object = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("T")}});
    object->setUpdated_at(QDateTime::currentDateTimeUtc().addSecs(100));
    // Setting the date does not make the object dirty, so the flag is set by hand. Otherwise a
    // clean object would be saved, and the test would say nothing about its real subject: a new
    // updated_at alone is not worth an UPDATE.
    object->setDirty(true);
    StatementTrace trace(coordinator->db());
    EXPECT_TRUE(object->save());
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE")), 0);
}

TEST_F(StoredObject, SaveIsAnnouncedOnTheMainThreadWithTheIdentifier)
{
    // Announcements of earlier saves may still be queued; only this object's count.
    NotificationRecorder saves(ZRManagedObjectDidSaveNotification);
    auto object = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("T")}});
    const QVariant identifier = object->identifier();
    // Announcements arrive through the main loop, so it has to run before the recorder can hold
    // anything.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return saves.objects().contains(identifier); }));

    object->setSavesSuspended(true);
    object->setValue(QStringLiteral("U"), title);
    // The suspended save still returns true, so the return value alone does not tell that the row
    // is unchanged; the dirty flag does.
    EXPECT_TRUE(object->save());
    EXPECT_TRUE(object->dirty()) << "a suspended save writes nothing";
    // The absence of an event cannot be waited for, so the loop runs for a fixed 50 ms to give an
    // unwanted announcement time to arrive.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(saves.objects().count(identifier), 1);
}

TEST_F(StoredObject, ASaveNobodyObservesSendsNothingToTheMainThread)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("T")}});
    // Earlier announcements may still be on their way.
    ASSERT_TRUE(zr::test::runMainLoopUntil([] { return zr::dispatchwork::outstanding() == 0; }));
    object->setValue(QStringLiteral("U"), title);
    EXPECT_TRUE(object->save());
    // Checked right after save() and without running the main loop, so work queued by this save
    // would still be counted.
    EXPECT_EQ(zr::dispatchwork::outstanding(), 0);

    // One observer, and the next save is announced to it.
    NotificationRecorder saves(ZRManagedObjectDidSaveNotification);
    object->setValue(QStringLiteral("V"), title);
    EXPECT_TRUE(object->save());
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return saves.objects().contains(object->identifier()); }));
}

// --- A failed save keeps the edit

TEST_F(StoredObject, RefusedUpdateKeepsTheObjectDirtyAndReportsTheError)
{
    NotificationRecorder saves(ZRManagedObjectDidSaveNotification);
    auto object = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("Before")}});
    const QVariant identifier = object->identifier();
    // The announcement of the first save has to be in before the failure is provoked. The count of
    // 1 checked later then belongs to this save alone.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return saves.objects().contains(identifier); }));
    // The trigger makes SQLite abort every UPDATE of the table with a text of its own, and the
    // test looks for that text in the failure reason to see that the database message reaches the
    // caller.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Tracked BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    CapturedLog log;
    object->setValue(QStringLiteral("After"), title);
    ZRError error;
    EXPECT_FALSE(object->save(&error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(error.localizedFailureReason().contains(QLatin1String("refused")));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR! Failed to save:")));
    EXPECT_TRUE(object->dirty());
    // The registered field has to survive along with the dirty flag. Once the trigger is gone, the
    // retry writes registered columns only, so without title it would succeed and still lose the
    // edit.
    EXPECT_TRUE(object->changedFields().contains(title));
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(saves.objects().count(identifier), 1) << "a failed save is not announced";

    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("DROP TRIGGER refuse")));
    EXPECT_TRUE(object->save());
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(title).toString(), QStringLiteral("After"));
}

TEST_F(StoredObject, RefusedInsertLeavesTheObjectNewAndDirty)
{
    auto first = savedObject(ZRRecord::staticClass(), coordinator);
    auto twin = ZRManagedObject::newObject(
        ZRRecord::staticClass(), coordinator, nullptr, first->uuid()); // the uuid column is unique
    EXPECT_FALSE(twin->save());
    // The twin carries the uuid of first, so its INSERT breaks the unique column. No row id may be
    // left behind, or the object would look stored although it has no row.
    EXPECT_FALSE(twin->rowUID());
    EXPECT_TRUE(twin->dirty());
    EXPECT_EQ(committedCount(databasePath(), QStringLiteral("Record")), 1);
}

TEST_F(StoredObject, InsertRolledBackAtCommitLeavesTheObjectUnsaved)
{
    // A deferred foreign key lets the INSERT pass and refuses the COMMIT.
    auto database = TestStoreCoordinator::opened(databasePath(QStringLiteral("deferred.db")), writeTestModel());
    ASSERT_TRUE(database->executeSQL(QStringLiteral(
        "CREATE TABLE Record (uuid TEXT UNIQUE, created_at DOUBLE, updated_at DOUBLE, extensible_properties BLOB, "
        "title TEXT REFERENCES Record(uuid) DEFERRABLE INITIALLY DEFERRED)")));
    // Foreign keys are normally off in SQLite and are switched on per connection. Without this
    // line the COMMIT would pass and the test would lose its failure.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("PRAGMA foreign_keys = ON")));
    auto object = ZRManagedObject::newObject(ZRRecord::staticClass(), database);
    object->setValue(QStringLiteral("no such row"), title);
    ZRError error;
    EXPECT_FALSE(object->save(&error));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(object->rowUID()) << "the row id of a rolled-back insert is forgotten";
    EXPECT_TRUE(object->dirty());

    // A NULL satisfies the foreign key, so emptying the title is enough for the retry. This save
    // must insert again: an UPDATE aimed at the rolled-back row would match nothing and leave the
    // table empty.
    object->setValue(QVariant(), title);
    EXPECT_TRUE(object->save());
    EXPECT_EQ(committedCount(databasePath(QStringLiteral("deferred.db")), QStringLiteral("Record")), 1);
}

TEST_F(StoredObject, FailedSaveInsideATransactionDoesNotUndoTheOtherWork)
{
    auto good = savedObject(ZRTracked::staticClass(), coordinator);
    auto refused = savedObject(ZRRecord::staticClass(), coordinator);
    // The trigger guards only Record, so within one transaction the Tracked object can be saved
    // while the other is refused.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Record BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    good->setValue(QStringLiteral("kept"), title);
    refused->setValue(QStringLiteral("lost"), title);
    // Both flags start as the opposite of what is expected, so the checks also fail if the block
    // does not run.
    bool goodSaved = false;
    bool refusedSaved = true;
    EXPECT_TRUE(coordinator->transaction([&] {
        goodSaved = good->save();
        refusedSaved = refused->save();
        // Returning true asks for a commit in spite of the refused save. The good object was saved
        // first, so a rollback caused by the second one would take its title back and show in the
        // last check.
        return true;
    }));
    EXPECT_TRUE(goodSaved);
    EXPECT_FALSE(refusedSaved);
    EXPECT_FALSE(good->dirty());
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(title).toString(), QStringLiteral("kept"));
}

// --- Deferral while the coordinator is suspended

TEST_F(StoredObject, SavesAndDeletionsWaitForTheCoordinatorAndAreWrittenOnceAfterwards)
{
    // One object for each kind of write: an UPDATE for edited, a DELETE for doomed and an INSERT
    // for fresh.
    auto edited = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("Old")}});
    auto doomed = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("Doomed")}});
    auto fresh = ZRManagedObject::newObject(ZRRecord::staticClass(), coordinator);
    fresh->setValue(QStringLiteral("Fresh"), title);

    coordinator->suspend();
    edited->setValue(QStringLiteral("New"), title);
    // While the coordinator is suspended, these calls return true although the database stays as
    // it was. The deferred flags are what tells a postponed write from a finished one.
    EXPECT_TRUE(edited->save());
    EXPECT_TRUE(fresh->save());
    EXPECT_TRUE(doomed->deleteObject());
    EXPECT_TRUE(edited->saveDeferred());
    EXPECT_TRUE(fresh->saveDeferred());
    EXPECT_TRUE(doomed->deletionDeferred());
    EXPECT_FALSE(doomed->deleted());
    EXPECT_FALSE(fresh->rowUID());
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(title).toString(), QStringLiteral("Old"));
    // The one row is that of doomed, whose deletion is still waiting; fresh has none yet.
    EXPECT_EQ(committedCount(databasePath(), QStringLiteral("Record")), 1);

    coordinator->resume();
    // The trace starts after resume() and still sees all three writes, so they are done by
    // processDeferredWrites() and not by resuming.
    StatementTrace trace(coordinator->db());
    EXPECT_TRUE(ZRManagedObject::processDeferredWrites(coordinator, {edited, doomed, fresh}));
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Tracked")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Record")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("DELETE FROM Record")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("BEGIN")), 1) << "one transaction for the pass";
    for (const auto& object : {edited, doomed, fresh}) {
        EXPECT_FALSE(object->saveDeferred());
        EXPECT_FALSE(object->deletionDeferred());
    }
    EXPECT_TRUE(doomed->deleted());
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(title).toString(), QStringLiteral("New"));
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Record")).value(title).toString(), QStringLiteral("Fresh"));

    trace.clear();
    // The first pass has cleared the deferred flags, so the same list leads to no statement at
    // all, not even a BEGIN for an empty transaction.
    EXPECT_TRUE(ZRManagedObject::processDeferredWrites(coordinator, {edited, doomed, fresh}));
    EXPECT_TRUE(trace.statements().isEmpty()) << "nothing is written twice";
}

// --- Loading and dropping values

TEST_F(StoredObject, LoadingAnExistingRow)
{
    auto saved = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("Stored")}});
    auto loaded
        = ZRManagedObject::objectWithRowUID(ZRRecord::staticClass(), coordinator->db(), saved->rowUID(), nullptr, true);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->hydrated());
    EXPECT_FALSE(loaded->dirty());
    EXPECT_EQ(loaded->valueOfProperty(title).toString(), QStringLiteral("Stored"));
    EXPECT_EQ(loaded->uuid(), saved->uuid());

    // When loading is requested, a row id without a row gives a null pointer, so callers have to
    // check the result.
    EXPECT_FALSE(ZRManagedObject::objectWithRowUID(ZRRecord::staticClass(), coordinator->db(), 999, nullptr, true));

    // With false as the last argument the object knows its row but has read nothing from it.
    auto lazy = ZRManagedObject::objectWithRowUID(
        ZRRecord::staticClass(), coordinator->db(), saved->rowUID(), nullptr, false);
    ASSERT_TRUE(lazy);
    EXPECT_FALSE(lazy->hydrated());
    EXPECT_FALSE(lazy->temporary());
    // The order of these checks matters: value() loads the row, after which the dictionary getter
    // would find the title too.
    EXPECT_FALSE(lazy->valueOfProperty(title).isValid()) << "the dictionary getter does not load";
    EXPECT_EQ(lazy->value(title).toString(), QStringLiteral("Stored")) << "a key-value read loads";
    EXPECT_TRUE(lazy->hydrated());
}

TEST_F(StoredObject, EditOfAnUnloadedObjectIsNotLostToTheLoad)
{
    auto saved = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("Stored")}});
    auto lazy = ZRManagedObject::objectWithRowUID(
        ZRTracked::staticClass(), coordinator->db(), saved->rowUID(), nullptr, false);
    // The edit comes before anything has been read. Whenever the load then happens, the row's
    // Stored must not replace Edited, and title has to stay registered, as this class writes
    // registered columns only.
    lazy->setValue(QStringLiteral("Edited"), title);
    EXPECT_EQ(lazy->value(title).toString(), QStringLiteral("Edited"));
    ASSERT_TRUE(lazy->save());
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(title).toString(), QStringLiteral("Edited"));
}

TEST_F(StoredObject, DehydrationSavesFirstAndKeepsTheIdentity)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("T")}});
    object->setExtensiblePropertyValue(QStringLiteral("v"), QStringLiteral("k"));
    object->setValue(QStringLiteral("Edited"), title);
    const QString uuid = object->uuid();
    const auto row = object->rowUID();

    // The edit exists only in memory at this point, so dehydrate() has to write it before it drops
    // the values.
    object->dehydrate();
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Record")).value(title).toString(), QStringLiteral("Edited"));
    EXPECT_FALSE(object->hydrated());
    EXPECT_FALSE(object->dirty());
    EXPECT_TRUE(object->properties().isEmpty());
    // The dates go with the other values and return with the next load. The uuid and the row id
    // stay, because the object could not find its row again without them.
    EXPECT_FALSE(object->created_at().isValid());
    EXPECT_FALSE(object->hasExtensibleProperties());
    EXPECT_EQ(object->uuid(), uuid);
    EXPECT_EQ(object->rowUID(), row);

    // This read has to come first: it loads the row, and the extensible properties, whose getter
    // does not load anything itself, come back along with it.
    EXPECT_EQ(object->value(title).toString(), QStringLiteral("Edited"));
    EXPECT_EQ(object->extensiblePropertyForKey(QStringLiteral("k")).toString(), QStringLiteral("v"));
    EXPECT_TRUE(object->created_at().isValid());
}

TEST_F(StoredObject, UpdateAfterAnOutsideChangeDropsUnsavedEdits)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("Mine")}});
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("UPDATE Record SET title = 'Theirs'")));
    // The object now holds an edit that conflicts with the row. Here the row wins, so update()
    // must not save first as dehydrate() does, or Mine's successor Unsaved would overwrite Theirs.
    object->setValue(QStringLiteral("Unsaved"), title);
    // The message is looked for with verbose logging on. The setting outlasts the test, so it is
    // switched off again below.
    zr::log::setVerboseLogging(true);
    {
        CapturedLog log;
        EXPECT_TRUE(object->update());
        EXPECT_TRUE(log.contains(QStringLiteral("was edited and saved externally.")));
    }
    EXPECT_FALSE(object->hydrated());
    EXPECT_EQ(object->value(title).toString(), QStringLiteral("Theirs"));
    {
        CapturedLog quiet;
        // The read above has loaded the object again without editing it, so this second call meets
        // a hydrated but clean object.
        EXPECT_TRUE(object->update());
        EXPECT_FALSE(quiet.contains(QStringLiteral("was edited"))) << "a clean object is only dehydrated";
    }
    zr::log::setVerboseLogging(false);
    EXPECT_FALSE(object->hydrated());
}

TEST_F(StoredObject, DeleteRemovesTheRowOnce)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator);
    EXPECT_TRUE(object->deleteObject());
    EXPECT_TRUE(object->deleted());
    EXPECT_EQ(committedCount(databasePath(), QStringLiteral("Record")), 0);
    // A value set after the deletion must not bring the row back. The save reports success all the
    // same, and the trace shows that it does not touch the table.
    object->setValue(QStringLiteral("ghost"), title);
    StatementTrace trace(coordinator->db());
    EXPECT_TRUE(object->save());
    EXPECT_TRUE(trace.statements().filter(QStringLiteral("Record")).isEmpty()) << "a deleted object is not written";

    auto unsaved = ZRManagedObject::newObject(ZRRecord::staticClass(), coordinator);
    ZRError error;
    // With no row to delete, the call fails and fills in the error. The object must not be marked
    // as deleted either, since it can still be saved.
    EXPECT_FALSE(unsaved->deleteObject(&error));
    EXPECT_FALSE(unsaved->deleted());
    EXPECT_FALSE(error.isNull());
}

TEST_F(StoredObject, ResetEmptiesEveryColumnButTheIdentity)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator, {{title, QStringLiteral("T")}, {count, 3}});
    object->setExtensiblePropertyValue(1, QStringLiteral("k"));
    const QString uuid = object->uuid();
    const QDateTime created = object->created_at();
    // Cleared so that the dirty flag checked after reset() can only come from reset().
    object->setDirty(false);
    object->reset();
    EXPECT_TRUE(object->dirty());
    EXPECT_FALSE(object->value(title).isValid());
    EXPECT_FALSE(object->value(count).isValid());
    EXPECT_FALSE(object->updated_at().isValid());
    EXPECT_FALSE(object->hasExtensibleProperties());
    EXPECT_EQ(object->created_at(), created);
    EXPECT_EQ(object->uuid(), uuid);
    ASSERT_TRUE(object->save());
    // Keeping the row id and uuid is what makes this save an update. An INSERT with the same uuid
    // would be refused by the unique column.
    EXPECT_EQ(committedCount(databasePath(), QStringLiteral("Record")), 1) << "the row is updated, not duplicated";
}

// --- Extensible properties

TEST_F(StoredObject, ExtensiblePropertiesTrackTheirColumnAndSurviveTheRow)
{
    auto object = savedObject(ZRTracked::staticClass(), coordinator);
    object->setExtensiblePropertyValue(QVariantList{1, 2}, QStringLiteral("list"));
    // Whatever key is set, the change is registered under the one column that holds the whole
    // dictionary.
    EXPECT_EQ(object->changedFields(), QStringList{QStringLiteral("extensible_properties")});
    ASSERT_TRUE(object->save());

    object->setExtensiblePropertyValue(QVariantList{1, 2}, QStringLiteral("list"));
    EXPECT_TRUE(object->dirty()) << "an equal value still marks the object dirty";
    EXPECT_TRUE(object->changedFields().isEmpty()) << "but registers nothing";

    object->setDirty(false);
    object->setExtensiblePropertyValue(QVariant(), QStringLiteral("absent"));
    EXPECT_FALSE(object->dirty()) << "removing a missing key changes nothing";
    EXPECT_EQ(object->extensiblePropertyForKey(QStringLiteral("list")).toList(), (QVariantList{1, 2}));
    EXPECT_FALSE(object->dirty()) << "reading changes nothing";

    // An empty answer from a dehydrated object does not mean that the row lacks the key, so
    // callers of this getter have to hydrate first.
    object->dehydrate();
    EXPECT_EQ(object->extensiblePropertyForKey(QStringLiteral("list")).toList(), QVariantList())
        << "the extensible properties are not loaded by their own getter";
    object->hydrate();
    EXPECT_EQ(object->extensiblePropertyForKey(QStringLiteral("list")).toList(), (QVariantList{1, 2}));
    // Setting no value removes the key. Unlike the removal of a missing key above, this one
    // changes the dictionary, so the object becomes dirty and the column is registered.
    object->setExtensiblePropertyValue(QVariant(), QStringLiteral("list"));
    EXPECT_TRUE(object->dirty());
    EXPECT_EQ(object->changedFields(), QStringList{QStringLiteral("extensible_properties")});
}

TEST_F(StoredObject, KeyPathsReachIntoDictionaryColumns)
{
    auto object = savedObject(ZRRecord::staticClass(), coordinator);
    // The first component names the column and the others lead down through nested dictionaries.
    // No entry for outer exists yet, so the write has to create it on the way.
    object->setValueForKeyPath(QStringLiteral("v"), QStringLiteral("extensible_properties.outer.inner"));
    EXPECT_TRUE(object->dirty());
    EXPECT_EQ(
        object->valueForKeyPath(QStringLiteral("extensible_properties.outer.inner")).toString(), QStringLiteral("v"));
    EXPECT_FALSE(object->valueForKeyPath(QStringLiteral("extensible_properties.outer.missing")).isValid());
    // The title has not been set, so the path has nothing to go down into and ends in an invalid
    // value, not in an error.
    EXPECT_FALSE(object->valueForKeyPath(QStringLiteral("title.length")).isValid());
    object->setValueForKeyPath(QStringLiteral("T"), title);
    EXPECT_EQ(object->valueForKeyPath(title).toString(), QStringLiteral("T"));
}

TEST_F(StoredObject, ObjectsAreUsedFromSeveralThreadsAtOnce)
{
    auto object = savedObject(ZRTracked::staticClass(), coordinator, {{title, QStringLiteral("start")}});
    std::vector<std::thread> threads;
    // Four threads make 50 rounds each. A thread dehydrates in rounds 0, 10, 20, 30 and 40 and
    // saves in rounds 5, 15, 25, 35 and 45, so edits, loads and writes of one object overlap.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                object->setValue(QStringLiteral("t%1-%2").arg(t).arg(i), title);
                object->setExtensiblePropertyValue(i, QStringLiteral("k%1").arg(t));
                object->value(title);
                if (i % 10 == 0)
                    object->dehydrate();
                else if (i % 5 == 0)
                    object->save();
            }
        });
    }
    // The threads refer to the local object by reference, so they have to end before the test goes
    // on and reads the result.
    for (std::thread& thread : threads)
        thread.join();
    // Picks up the edits of rounds 46 to 49, which no thread has saved itself.
    ASSERT_TRUE(object->save());
    object->dehydrate();
    const QString stored = committed(QStringLiteral("SELECT title FROM Tracked")).value(title).toString();
    EXPECT_EQ(object->value(title).toString(), stored);
    // Which thread wins is open, so the test asks only that object and row agree and that the
    // title is one a thread wrote: those begin with t, the initial text with s.
    EXPECT_TRUE(stored.startsWith(QLatin1Char('t')));
    EXPECT_FALSE(object->dirty());
}

// --- Identity and classes

class ZRSubRecord : public TestEntity<ZRSubRecord> {
public:
    // Describes a subclass of ZRRecord under the same entity name, which gives the equality test
    // two different classes related by inheritance.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass subClass([] {
            ZRManagedObjectClass::Description d;
            d.className = QStringLiteral("ZRSubRecord");
            d.entityName = QStringLiteral("Record");
            d.superclass = &ZRRecord::staticClass();
            d.factory = [] { return std::make_shared<ZRSubRecord>(); };
            return d;
        }());
        return subClass;
    }
};

// Two objects are equal if their uuids match and one class descends from the other, whichever side
// the comparison starts from. A ZRTracked with the same uuid does not match a ZRRecord.
TEST(ManagedObjectIdentity, EqualityFollowsClassRelationAndUUID)
{
    const auto make = [](const ZRManagedObjectClass& c, const QString& uuid) {
        return ZRManagedObject::newObject(c, std::shared_ptr<ZRSQLiteDatabase>(), nullptr, uuid);
    };
    const QString u = QStringLiteral("U1");
    const auto record = make(ZRRecord::staticClass(), u);
    EXPECT_TRUE(record->isEqual(*make(ZRRecord::staticClass(), u)));
    EXPECT_TRUE(record->isEqual(*make(ZRSubRecord::staticClass(), u)));
    EXPECT_TRUE(make(ZRSubRecord::staticClass(), u)->isEqual(*record));
    EXPECT_FALSE(record->isEqual(*make(ZRTracked::staticClass(), u)));
    EXPECT_FALSE(record->isEqual(*make(ZRRecord::staticClass(), QStringLiteral("U2"))));
    // Equal objects need equal hashes, or a hashed container would miss them. The hash therefore
    // must not depend on the exact class.
    EXPECT_EQ(record->hash(), make(ZRSubRecord::staticClass(), u)->hash());

    // Without a uuid an object equals only itself. If two empty uuids matched, unrelated objects
    // would be taken for one.
    const auto anonymous = make(ZRRecord::staticClass(), u);
    anonymous->setUuid(QString());
    const auto other = make(ZRRecord::staticClass(), u);
    other->setUuid(QString());
    EXPECT_TRUE(anonymous->isEqual(*anonymous));
    EXPECT_FALSE(anonymous->isEqual(*other));
}

// Describes a class with nothing but a name and the base class as parent, which is enough where
// classes are told apart by name. The entity name stays unset.
ZRManagedObjectClass::Description named(const char* className)
{
    ZRManagedObjectClass::Description d;
    d.className = QLatin1String(className);
    d.superclass = &ZRManagedObject::staticClass();
    d.factory = [] { return std::make_shared<ZRManagedObject>(); };
    return d;
}

TEST(ManagedObjectClasses, ModelTypeByClassMembership)
{
    static const ZRManagedObjectClass citationItem(named("ZRCitationItem"));
    static const ZRManagedObjectClass collaborative(named("ZRCollaborativeProperty"));
    // Stands in for an object of any class: modelType() sees the class through the virtual
    // objectClass(), so no C++ type is needed for each name. Only a reference is kept, so the
    // class object must outlive the instance, as the static ones here do.
    class Named : public ZRManagedObject {
    public:
        explicit Named(const ZRManagedObjectClass& c)
            : m_class(c)
        { }
        const ZRManagedObjectClass& objectClass() const override { return m_class; }

    private:
        const ZRManagedObjectClass& m_class;
    };
    EXPECT_EQ(Named(citationItem).modelType(), 51);
    EXPECT_EQ(Named(collaborative).modelType(), 0);
    EXPECT_EQ(Named(ZRRecord::staticClass()).modelType(), 0);
    EXPECT_EQ(ZRManagedObject::newObject<ZRQueueEvent>()->modelType(), 40);
    EXPECT_EQ(ZRManagedObject::newObject<ZRSyncEvent>()->modelType(), 41);
    EXPECT_EQ(ZRManagedObject::staticClass().modelType(), 99);

    // The two mappings are not mirror images. An object of ZRCollaborativeProperty reports 0
    // above, while 54 leads to that class name here.
    EXPECT_EQ(ZRManagedObject::classNameForModelType(54), QStringLiteral("ZRCollaborativeProperty"));
    EXPECT_EQ(ZRManagedObject::classNameForModelType(51), QStringLiteral("ZRCitationItem"));
    // Numbers without a class of their own, such as 43 and 77, fall back to the base class name.
    // An unknown entity name, checked last, gives a null pointer instead.
    EXPECT_EQ(ZRManagedObject::classNameForModelType(43), QStringLiteral("ZRManagedObject"));
    EXPECT_EQ(ZRManagedObject::classNameForModelType(77), QStringLiteral("ZRManagedObject"));

    EXPECT_EQ(ZRManagedObject::classForEntity(QStringLiteral("QueueEvent")), &ZRQueueEvent::staticClass());
    EXPECT_EQ(ZRManagedObject::classForEntity(QStringLiteral("NoSuchEntity")), nullptr);
}

TEST(ManagedObjectClasses, ClassesShareTheBaseQueuesUnlessTheyHaveTheirOwn)
{
    const ZRManagedObjectClass& base = ZRManagedObject::staticClass();
    const ZRManagedObjectClass& sync = ZRSyncEvent::staticClass();
    EXPECT_EQ(base.sharedSyncQueue().label(), QStringLiteral("com.halvorsek.zrmanagedobject.sync"));
    EXPECT_EQ(base.sharedChangeRegistrationQueue().label(),
        QStringLiteral("com.halvorsek.zrmanagedobject.change.registration"));
    EXPECT_EQ(base.sharedExtensiblePropertyQueue().label(), QStringLiteral("com.halvorsek.zrmanagedobject.extprop"));
    EXPECT_EQ(sync.sharedSyncQueue().label(), QStringLiteral("com.halvorsek.zrsyncevent.sync"));
    EXPECT_EQ(sync.sharedNotificationQueue().label(), QStringLiteral("com.halvorsek.zrsyncevent.notify"));
    // Sharing is decided queue by queue: this class has its own sync and notification queues and
    // still uses the extensible property queue of the base class.
    EXPECT_EQ(sync.sharedExtensiblePropertyQueue(), base.sharedExtensiblePropertyQueue());
    EXPECT_EQ(ZRQueueEvent::staticClass().sharedSyncQueue(), base.sharedSyncQueue());
    EXPECT_EQ(sync.sharedSyncQueue(), sync.sharedSyncQueue()) << "made once";
}

TEST_F(StoredObject, UndefinedKeysOfAClassWithFieldsAreLoggedAndIgnored)
{
    zr::log::setVerboseLogging(true);
    CapturedLog log;
    auto event = ZRManagedObject::newObject<ZRSyncEvent>();
    // A new object starts out dirty, so the flag is cleared to make visible that the ignored write
    // below does not set it.
    event->setDirty(false);
    // The key title is unknown to this class. Reading it gives an invalid value and writing it has
    // no effect, and in both cases the log is the only sign of the mistake.
    EXPECT_FALSE(event->value(title).isValid());
    event->setValue(QStringLiteral("x"), title);
    EXPECT_FALSE(event->dirty());
    EXPECT_TRUE(
        log.contains(QStringLiteral("The class ZRSyncEvent is not key value coding-compliant for the key title")));
    EXPECT_TRUE(log.contains(QStringLiteral("for the key title (value:x)")));
    zr::log::setVerboseLogging(false);
}

// --- Library sections

TEST_F(StoredObject, SubsectionOfAStoredSearchResultIsReadOnceFromTheSyncController)
{
    // The prefix nr makes the objects of this store search results, as opposed to those of the
    // fixture's own coordinator.
    auto nonResident
        = TestStoreCoordinator::opened(databasePath(QStringLiteral("nr.db")), writeTestModel(), QStringLiteral("nr"));
    ASSERT_TRUE(nonResident->transaction([&] { return nonResident->createTablesAndIndices(); }));
    auto sync = FakeSyncController::installedIn(nonResident);
    auto object = savedObject(ZRRecord::staticClass(), nonResident);
    // The record has an empty source, since a subsection belongs to the object itself and not to
    // one of several sources.
    sync->add(object->uuid(), FakeSyncController::Subsection, QString(), QStringLiteral("online--lib"));
    EXPECT_TRUE(object->tomelyOnline());
    EXPECT_TRUE(object->curated());
    // The two questions above have already fetched the subsection, so the comparison below must be
    // answered from the cache.
    const int reads = sync->reads();
    EXPECT_TRUE(object->isCompatibleSubsection(QStringLiteral("online--lib")));
    EXPECT_EQ(sync->reads(), reads) << "cached";

    // With no store to ask, the subsection stays empty until it is set. The object is then
    // compatible with an empty subsection but not with online--lib, and it is not curated.
    auto temporary = ZRManagedObject::newObject(ZRRecord::staticClass(), std::shared_ptr<ZRSQLiteDatabase>());
    EXPECT_TRUE(temporary->searchresult());
    EXPECT_FALSE(temporary->curated());
    EXPECT_TRUE(temporary->isCompatibleSubsection(QString()));
    EXPECT_FALSE(temporary->isCompatibleSubsection(QStringLiteral("online--lib")));
    // The online-- at the start is what counts, not the rest: online--x makes the object an online
    // one just as online--lib did.
    temporary->setSubsection(QStringLiteral("online--x"));
    EXPECT_TRUE(temporary->tomelyOnline());

    auto library = savedObject(ZRRecord::staticClass(), coordinator);
    EXPECT_FALSE(library->searchresult());
    // An object of the ordinary library counts as curated without any subsection, while the
    // temporary search result above did not.
    EXPECT_TRUE(library->curated());
}

} // namespace
