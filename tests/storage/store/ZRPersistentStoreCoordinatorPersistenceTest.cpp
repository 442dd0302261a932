/*
 * Saves, loads, counts and deletes objects through a store coordinator, and splits and runs SQL
 * scripts. An object without a row id is inserted; one that has a row id is updated with its
 * changed fields, and only if it is dirty. The StoredObjects tests look at this from several
 * sides: the statements caught by a trace, the rows read back from the file, and the objects
 * loaded again. Tests of updates clear the trace or filter it, because saving the object first
 * leaves statements there too. The script tests at the end use no fixture.
 */
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include "platform/plist/GzippedPropertyLists.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::storage;

namespace {

class StoredObjects : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, so the test entities are registered before this suite
    // makes a coordinator.
    static void SetUpTestSuite() { registerTestEntities(); }

    void SetUp() override
    {
        coordinator = coordinatorWithTestTables();
        // Attached once the tables exist, so the statements that made them are not among those the
        // tests count.
        trace = std::make_unique<StatementTrace>(coordinator->db());
    }

    // Goes by the file's path and not through the coordinator under test, so what it finds does
    // not depend on that object's own view of the data.
    QVariantMap committed(const QString& sql) const { return committedRow(databasePath(), sql); }

    // Gives the update tests a stored object with no pending edit. The dirty flag is cleared by
    // hand after the insert, so whatever makes a later save write comes from the test itself.
    std::shared_ptr<ZRManagedObject> savedTracked(const QString& title, const QString& note)
    {
        auto object = newObject(ZRTracked::staticClass(), coordinator);
        object->setValue(title, QStringLiteral("title"));
        object->setValue(note, QStringLiteral("note"));
        EXPECT_TRUE(coordinator->saveManagedObject(object));
        object->setDirty(false);
        return object;
    }

    std::shared_ptr<TestStoreCoordinator> coordinator;
    // Declared after the coordinator and therefore destroyed before it, while the database the
    // trace was attached to is still held.
    std::unique_ptr<StatementTrace> trace;
};

TEST_F(StoredObjects, InsertWritesEveryColumnButROWIDAndGivesTheRowId)
{
    auto object = newObject(ZRRecord::staticClass(), coordinator);
    object->setValue(QStringLiteral("First"), QStringLiteral("title"));
    object->setValue(qint64(7), QStringLiteral("count"));
    ZRError error;
    ASSERT_TRUE(coordinator->saveManagedObject(object, &error));
    EXPECT_TRUE(error.isNull());
    // The insert has to hand the new row id back to the object. The query further down
    // dereferences it, so the test stops here without one.
    ASSERT_TRUE(object->rowUID());
    const QStringList inserts = trace->statements().filter(QStringLiteral("INSERT INTO Record"));
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_FALSE(inserts.first().contains(QStringLiteral("ROWID")));
    const QStringList columns = coordinator->columnsForEntity(QStringLiteral("Record")).value_or(QStringList());
    // Without this an entity with no known columns would let the loop below pass without a single
    // check.
    ASSERT_FALSE(columns.isEmpty());
    for (const QString& column : columns) {
        // SQLite assigns the ROWID itself, so the insert must leave it out, as checked above.
        if (column != QLatin1String("ROWID")) {
            EXPECT_TRUE(inserts.first().contains(column)) << column.toStdString();
        }
    }
    const QVariantMap row = committed(
        QStringLiteral("SELECT ROWID, uuid, title, count FROM Record WHERE ROWID = %1").arg(*object->rowUID()));
    EXPECT_EQ(row.value(QStringLiteral("uuid")).toString(), object->uuid());
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("First"));
    EXPECT_EQ(row.value(QStringLiteral("count")).toLongLong(), 7);
}

TEST_F(StoredObjects, ObjectWithRowIdThatIsNotDirtyIsNotWritten)
{
    auto object = newObject(ZRRecord::staticClass(), coordinator);
    object->setDirty(false);
    // A new object is written whether dirty or not.
    ASSERT_TRUE(coordinator->saveManagedObject(object));
    trace->clear();
    // False here means that there was nothing to write, not that a statement failed: the object
    // now has a row id and is still not dirty.
    EXPECT_FALSE(coordinator->saveManagedObject(object));
    EXPECT_EQ(trace->count(QStringLiteral("UPDATE")), 0);
}

TEST_F(StoredObjects, UpdateWritesTheChangedFieldsOnlyAndNeverTheIdentity)
{
    auto object = savedTracked(QStringLiteral("Old"), QStringLiteral("kept"));
    object->setValue(QStringLiteral("New"), QStringLiteral("title"));
    // Both fields are reported as changed by hand, yet the UPDATE expected below sets the title
    // alone. Identity fields are dropped from the list even when they are in it.
    object->registerChangedField(QStringLiteral("uuid"));
    object->registerChangedField(QStringLiteral("created_at"));
    trace->clear();
    ASSERT_TRUE(coordinator->saveManagedObject(object));
    // The whole text is compared, so one more column in the SET part would fail the test.
    EXPECT_EQ(trace->statements().filter(QStringLiteral("UPDATE")),
        QStringList{QStringLiteral("UPDATE Tracked SET title = ? WHERE ROWID = ?;")});
    // A successful save empties the list; otherwise the next one would write the title again.
    EXPECT_TRUE(object->changedFields().isEmpty());
    EXPECT_EQ(committed(QStringLiteral("SELECT title, note FROM Tracked")),
        (QVariantMap{
            {QStringLiteral("title"), QStringLiteral("New")}, {QStringLiteral("note"), QStringLiteral("kept")}}));
}

TEST_F(StoredObjects, UpdateWithoutChangedFieldsWritesNothingAndSucceeds)
{
    // The message looked for below is expected with verbose logging on. The switch is not tied to
    // this test, so it is turned off again at the end.
    zr::log::setVerboseLogging(true);
    CapturedLog log;
    auto object = savedTracked(QStringLiteral("Title"), QString());
    // Sets the flag without changing a field. The object passes the dirty check, finds nothing to
    // set and answers true, whereas an object that is not dirty answers false.
    object->setDirty(true);
    trace->clear();
    EXPECT_TRUE(coordinator->saveManagedObject(object));
    EXPECT_EQ(trace->count(QStringLiteral("UPDATE")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("changedFields array is empty")));
    zr::log::setVerboseLogging(false);
}

TEST_F(StoredObjects, RefusedUpdateKeepsTheEditForTheNextSave)
{
    auto object = savedTracked(QStringLiteral("Title"), QStringLiteral("note"));
    // The trigger makes SQLite itself reject each UPDATE of a Tracked row, so the failure comes
    // from running the statement and not from a check before it.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Tracked BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    object->setValue(QStringLiteral("Edited"), QStringLiteral("title"));
    ZRError error;
    EXPECT_FALSE(coordinator->saveManagedObject(object, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("TestStoreCoordinator"));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("refused")));
    // The list must survive the failure, for it is the record of what is still to be written.
    EXPECT_EQ(object->changedFields(), QStringList{QStringLiteral("title")});

    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("DROP TRIGGER refuse")));
    // Nothing is edited between the two saves, so "Edited" can reach the row only through the
    // change that was kept.
    EXPECT_TRUE(coordinator->saveManagedObject(object));
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(QStringLiteral("title")).toString(),
        QStringLiteral("Edited"));
}

TEST_F(StoredObjects, ChangedKeyThatIsNoColumnDoesNotSinkTheOtherEdits)
{
    auto object = savedTracked(QStringLiteral("Title"), QStringLiteral("note"));
    object->setValue(QStringLiteral("Edited"), QStringLiteral("title"));
    // Tracked has no column of this name. If the key went into the UPDATE, SQLite would reject the
    // statement and the edit of the title would be lost with it.
    object->setValue(QStringLiteral("computed"), QStringLiteral("pages"));
    EXPECT_TRUE(coordinator->saveManagedObject(object));
    EXPECT_EQ(committed(QStringLiteral("SELECT title FROM Tracked")).value(QStringLiteral("title")).toString(),
        QStringLiteral("Edited"));
}

TEST_F(StoredObjects, EntityWithoutTableIsNotWritten)
{
    CapturedLog log;
    // The base class itself serves as the entity without a table.
    auto object = newObject(ZRManagedObject::staticClass(), coordinator);
    EXPECT_FALSE(coordinator->saveManagedObject(object));
    EXPECT_TRUE(log.contains(QStringLiteral("entity not present in database")));
}

TEST_F(StoredObjects, ValuesAreEncodedByKind)
{
    const QVariantMap settings{{QStringLiteral("zoom"), 2.5}, {QStringLiteral("mode"), QStringLiteral("book")}};
    const QVariantList rectangles{QStringLiteral("{{1, 2}, {3, 4}}"), QStringLiteral("{{5, 6}, {7, 8}}")};
    const QVariantList tags{QStringLiteral("a"), QStringLiteral("b")};
    // The quarter second shows that fractions survive: 1,600,000,000,250 milliseconds must be
    // stored as 1,600,000,000.25 seconds. A fraction of .25 is exact in binary, so no rounding
    // blurs the comparison.
    const QDateTime added = QDateTime::fromMSecsSinceEpoch(1'600'000'000'250, Qt::UTC);
    auto object = newObject(ZRRecord::staticClass(), coordinator);
    object->setValue(settings, QStringLiteral("settings"));
    object->setValue(tags, QStringLiteral("tags"));
    object->setValue(rectangles, QStringLiteral("rectangles"));
    object->setValue(QStringList{QStringLiteral("line")}, QStringLiteral("lines_as_strings"));
    object->setValue(QVariant::fromValue(quint64(3)), QStringLiteral("read_status"));
    object->setValue(added, QStringLiteral("added_date"));
    ASSERT_TRUE(coordinator->saveManagedObject(object));

    const auto rows = coordinator->executeQuery(QStringLiteral(
        "SELECT settings, tags, rectangles, lines_as_strings, read_status, typeof(read_status) AS status_type, "
        "added_date, typeof(added_date) AS added_type, title IS NULL AS no_title FROM Record"));
    ASSERT_TRUE(rows && rows->size() == 1);
    const QVariantMap& row = rows->first();
    // The dictionary and the tags are stored as gzipped property lists in the plain bytes of the
    // column, while the rectangles below are wrapped in text.
    EXPECT_EQ(zr::dictionaryWithGzippedData(row.value(QStringLiteral("settings")).toByteArray()), settings);
    EXPECT_EQ(zr::arrayWithGzippedData(row.value(QStringLiteral("tags")).toByteArray()), tags);
    const QString stored = row.value(QStringLiteral("rectangles")).toString();
    // The column holds text that looks like an SQL blob literal, but what stands between the
    // quotes is Base64 and not hexadecimal digits.
    ASSERT_TRUE(stored.startsWith(QLatin1String("X'")) && stored.endsWith(QLatin1Char('\'')));
    // Takes off the two leading characters and the closing quote: X'QUJD' has 7 characters, so
    // mid(2, 4) leaves QUJD.
    EXPECT_EQ(
        zr::arrayWithGzippedData(QByteArray::fromBase64(stored.mid(2, stored.size() - 3).toLatin1())), rectangles);
    // Only the wrapper is checked here; a list of strings takes the same X'...' form as the
    // rectangles.
    EXPECT_TRUE(row.value(QStringLiteral("lines_as_strings")).toString().startsWith(QLatin1String("X'")));
    EXPECT_EQ(row.value(QStringLiteral("read_status")).toLongLong(), 3);
    EXPECT_EQ(row.value(QStringLiteral("status_type")).toString(), QStringLiteral("integer"));
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("added_date")).toDouble(), 1'600'000'000.25);
    EXPECT_EQ(row.value(QStringLiteral("added_type")).toString(), QStringLiteral("real"));
    EXPECT_EQ(row.value(QStringLiteral("no_title")).toLongLong(), 1);

    // Loaded back, the dictionary and the date come back as themselves.
    const auto objects = coordinator->selectManagedObjectsForEntity(QStringLiteral("Record"));
    ASSERT_TRUE(objects && objects->size() == 1);
    // The types must come back as well, not just the bytes: the settings as a map, and on the next
    // line the REAL seconds as a date.
    EXPECT_EQ(objects->first()->value(QStringLiteral("settings")).toMap(), settings);
    EXPECT_EQ(objects->first()->value(QStringLiteral("added_date")).toDateTime(), added);
}

TEST_F(StoredObjects, ANumberSetToZeroIsStoredAsZeroSoEqualityTestsFindIt)
{
    // A zero leaves the object's properties; the row must still answer the
    // "= 0" tests the library's queries make (a publication restored from the
    // trash has marked_deleted = 0). Texts without a value stay NULL.
    auto object = newObject(ZRRecord::staticClass(), coordinator);
    object->setValue(QStringLiteral("Title"), QStringLiteral("title"));
    object->setValue(qint64(7), QStringLiteral("count"));
    ASSERT_TRUE(coordinator->saveManagedObject(object));
    // This object never sets its count, while the first one has 7 stored and is then set to zero.
    // Both ways must end in a stored 0.
    auto fresh = newObject(ZRRecord::staticClass(), coordinator);
    ASSERT_TRUE(coordinator->saveManagedObject(fresh));
    object->setValueOfProperty(qint64(0), QStringLiteral("count"));
    // An invalid variant takes the title away again, so the first row must go from "Title" to
    // NULL.
    object->setValue(QVariant(), QStringLiteral("title"));
    ASSERT_TRUE(coordinator->saveManagedObject(object));

    const auto rows = coordinator->executeQuery(QStringLiteral(
        "SELECT typeof(count) AS count_type, title IS NULL AS no_title FROM Record ORDER BY ROWID"));
    ASSERT_TRUE(rows && rows->size() == 2);
    for (const QVariantMap& row : *rows) {
        // Tells a stored 0 from NULL, which toLongLong() would both turn into 0.
        EXPECT_EQ(row.value(QStringLiteral("count_type")).toString(), QStringLiteral("integer"));
        EXPECT_EQ(row.value(QStringLiteral("no_title")).toLongLong(), 1);
    }
    const auto zero = coordinator->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Record WHERE count = 0"));
    ASSERT_TRUE(zero && zero->size() == 1);
    // Both rows, the one reset to zero and the one that never had a count. In SQL a NULL would not
    // match "= 0" and the result would be smaller.
    EXPECT_EQ(zero->first().value(QStringLiteral("n")).toLongLong(), 2);
}

TEST_F(StoredObjects, NewRowsOfEveryShapeKeepWhatTheySetAndGetZeroOrNullForTheRest)
{
    // Nine optional columns give 512 shapes of new row, more than the insert
    // texts a table keeps: the later shapes bind every column through one
    // text, rather than each preparing a statement of its own.
    constexpr int columns = 9;
    constexpr int shapes = 1 << columns;
    // Reads a shape as a set of bits, one for each optional column. Shape 5 is binary 101, so it
    // sets columns 0 and 2, the title and the read status, and leaves the other seven alone.
    const auto has = [](int shape, int column) { return (shape >> column & 1) != 0; };
    for (int shape = 0; shape < shapes; ++shape) {
        auto object = newObject(ZRRecord::staticClass(), coordinator);
        if (has(shape, 0))
            object->setValue(QStringLiteral("t%1").arg(shape), QStringLiteral("title"));
        // One is added so that a count that was set is never zero and cannot be taken for the
        // default.
        if (has(shape, 1))
            object->setValue(qint64(shape + 1), QStringLiteral("count"));
        if (has(shape, 2))
            object->setValue(qint64(2), QStringLiteral("read_status"));
        if (has(shape, 3))
            object->setValue(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC), QStringLiteral("added_date"));
        if (has(shape, 4))
            object->setValue(QStringLiteral("r"), QStringLiteral("rectangles"));
        if (has(shape, 5))
            object->setValue(QStringLiteral("l"), QStringLiteral("lines_as_strings"));
        if (has(shape, 6))
            object->setValue(QVariantMap{{QStringLiteral("k"), shape}}, QStringLiteral("settings"));
        if (has(shape, 7))
            object->setValue(QVariantList{QStringLiteral("x")}, QStringLiteral("tags"));
        // This bit is no column of its own: the value goes into the extensible properties, which
        // the no_extras flag below looks at.
        if (has(shape, 8))
            object->setExtensiblePropertyValue(shape, QStringLiteral("mark"));
        ASSERT_TRUE(coordinator->saveManagedObject(object)) << shape;
    }
    auto empty = newObject(ZRRecord::staticClass(), coordinator);
    empty->setValue(QString(QLatin1String("")), QStringLiteral("title"));
    ASSERT_TRUE(coordinator->saveManagedObject(empty));
    const QStringList inserts = trace->statements().filter(QStringLiteral("INSERT INTO Record"));
    // One INSERT for each of the 512 shapes and one for the extra object saved after them.
    EXPECT_EQ(inserts.size(), shapes + 1);
    // The set keeps each distinct text once. Fewer than 512 of them proves that some shapes shared
    // a statement text.
    EXPECT_LT(QSet<QString>(inserts.cbegin(), inserts.cend()).size(), shapes);

    // Ordered by ROWID, the rows come back in the order they were saved, which is what lets the
    // loop use the shape as the row's index. The extra object is the last row.
    const auto rows = coordinator->executeQuery(QStringLiteral(
        "SELECT title, count, typeof(count) AS count_type, read_status, typeof(read_status) AS status_type, "
        "added_date IS NULL AS no_date, rectangles IS NULL AS no_rectangles, lines_as_strings IS NULL AS no_lines, "
        "settings IS NULL AS no_settings, tags IS NULL AS no_tags, extensible_properties IS NULL AS no_extras, "
        "uuid IS NULL AS no_uuid FROM Record ORDER BY ROWID"));
    ASSERT_TRUE(rows && rows->size() == shapes + 1);
    for (int shape = 0; shape < shapes; ++shape) {
        SCOPED_TRACE(shape);
        const QVariantMap& row = rows->at(shape);
        // The "IS NULL" columns come back as 1 or 0, so a flag is true when the column holds no
        // value.
        const auto flag = [&](const char* key) { return row.value(QLatin1String(key)).toLongLong() == 1; };
        EXPECT_EQ(row.value(QStringLiteral("title")).isNull(), !has(shape, 0));
        if (has(shape, 0))
            EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("t%1").arg(shape));
        // Shape 2 has only bit 1 set and must give 3; shape 0 has none and must give 0.
        EXPECT_EQ(row.value(QStringLiteral("count")).toLongLong(), has(shape, 1) ? shape + 1 : 0);
        EXPECT_EQ(row.value(QStringLiteral("count_type")).toString(), QStringLiteral("integer"));
        EXPECT_EQ(row.value(QStringLiteral("read_status")).toLongLong(), has(shape, 2) ? 2 : 0);
        EXPECT_EQ(row.value(QStringLiteral("status_type")).toString(), QStringLiteral("integer"));
        EXPECT_EQ(flag("no_date"), !has(shape, 3));
        EXPECT_EQ(flag("no_rectangles"), !has(shape, 4));
        EXPECT_EQ(flag("no_lines"), !has(shape, 5));
        EXPECT_EQ(flag("no_settings"), !has(shape, 6));
        EXPECT_EQ(flag("no_tags"), !has(shape, 7));
        EXPECT_EQ(flag("no_extras"), !has(shape, 8));
        // No shape sets a uuid, yet each row must have one, also when it was written through the
        // shared text.
        EXPECT_FALSE(flag("no_uuid"));
    }
    // An empty text is a value, not the absence of one.
    const QVariant emptyTitle = rows->last().value(QStringLiteral("title"));
    EXPECT_FALSE(emptyTitle.isNull());
    EXPECT_EQ(emptyTitle.toString(), QString());
}

TEST_F(StoredObjects, DeletesByObjectRowIdUUIDAndCriterium)
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    // Five rows, r0 to r4. The four ways of deleting below take r0 to r3 in turn, so one row must
    // be left when they are done.
    for (int i = 0; i < 5; ++i) {
        objects.append(newObject(ZRRecord::staticClass(), coordinator));
        objects.last()->setValue(QStringLiteral("r%1").arg(i), QStringLiteral("title"));
        ASSERT_TRUE(coordinator->saveManagedObject(objects.last()));
    }
    const QString table = QStringLiteral("Record");
    EXPECT_TRUE(coordinator->deleteManagedObject(objects.at(0)));
    EXPECT_TRUE(coordinator->deleteManagedObjectWithRowUID(*objects.at(1)->rowUID(), table));
    EXPECT_TRUE(coordinator->deleteManagedObjectWithUUID(objects.at(2)->uuid(), table));
    EXPECT_TRUE(coordinator->deleteManagedObjectOfEntity(table, QStringLiteral("title = ?"), {QStringLiteral("r3")}));
    EXPECT_EQ(coordinator->countForEntity(table), 1);
    // This object was never saved and has no row to delete; the answer is false. The missing UUID
    // on the next line is refused too, and is not taken for a delete without a condition.
    EXPECT_FALSE(coordinator->deleteManagedObject(newObject(ZRRecord::staticClass(), coordinator)));
    EXPECT_FALSE(coordinator->deleteManagedObjectWithUUID(QString(), table));
    // No criterium: every row.
    EXPECT_TRUE(coordinator->deleteManagedObjectOfEntity(table, QString(), {}));
    EXPECT_EQ(coordinator->countForEntity(table), 0);

    ZRError error;
    // With a table that does not exist the statement itself fails, so here the caller gets an
    // error object as well as false.
    EXPECT_FALSE(coordinator->deleteManagedObjectOfEntity(QStringLiteral("Missing"), QString(), {}, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("TestStoreCoordinator"));
}

TEST_F(StoredObjects, Counts)
{
    for (const QString& title : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")}) {
        auto object = newObject(ZRRecord::staticClass(), coordinator);
        object->setValue(title, QStringLiteral("title"));
        ASSERT_TRUE(coordinator->saveManagedObject(object));
    }
    EXPECT_EQ(
        coordinator->countForEntity(QStringLiteral("Record"), QStringLiteral("title = ?"), {QStringLiteral("b")}), 2);
    // This overload takes a join before the criteria. No Tracked object is saved in this test, so
    // the join matches nothing although Record has three rows.
    EXPECT_EQ(coordinator->countForEntity(QStringLiteral("Record"),
                  QStringLiteral("JOIN Tracked ON Tracked.uuid = Record.uuid"), QString(), {}),
        0);
    ZRError error;
    // A failed count answers 0, just as an empty table does. Only the error tells the two apart.
    EXPECT_EQ(coordinator->countForEntity(QStringLiteral("Missing"), QString(), {}, &error), 0);
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(coordinator->countForEntity(QString()));
}

TEST_F(StoredObjects, SelectsWithCriteriaOrderAndLimit)
{
    for (int i = 0; i < 4; ++i) {
        auto object = newObject(ZRRecord::staticClass(), coordinator);
        object->setValue(qint64(i), QStringLiteral("count"));
        ASSERT_TRUE(coordinator->saveManagedObject(object));
    }
    // Of the counts 0 to 3 the criterion keeps 1, 2 and 3, the descending order puts 3 first, and
    // the limit of 2 leaves 3 and 2. The limit is a placeholder too and has a value list of its
    // own.
    const auto objects = coordinator->selectManagedObjectsForEntity(QStringLiteral("Record"), nullptr,
        QStringLiteral("count >= ?"), {1}, QStringLiteral("count DESC"), {}, QStringLiteral("?"), {2});
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2);
    // Compares addresses: a class is described by one static object, so the same class means the
    // same pointer.
    EXPECT_EQ(&objects->at(0)->objectClass(), &ZRRecord::staticClass());
    EXPECT_EQ(objects->at(0)->value(QStringLiteral("count")).toLongLong(), 3);
    EXPECT_EQ(objects->at(1)->value(QStringLiteral("count")).toLongLong(), 2);

    const auto one = coordinator->selectManagedObjectWithRowUID(*objects->at(1)->rowUID(), QStringLiteral("Record"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->uuid(), objects->at(1)->uuid());
    EXPECT_FALSE(coordinator->selectManagedObjectsForEntity(QString()));
    // A null class is answered with no result, as is the missing entity name above.
    EXPECT_FALSE(coordinator->selectManagedObjectsForEntityClass(nullptr));
}

TEST_F(StoredObjects, PolymorphicClassesReadAndWriteTheirOwnColumns)
{
    auto circle = newObject(ZRCircle::staticClass(), coordinator);
    // The type is stored with the row and decides the class when the table is later read by name
    // alone.
    circle->setValue(qint64(1), QStringLiteral("type"));
    circle->setValue(2.5, QStringLiteral("radius"));
    // The object accepts a side, but that is not among a circle's columns, so the value must not
    // reach the row.
    circle->setValue(9.0, QStringLiteral("side"));
    ASSERT_TRUE(coordinator->saveManagedObject(circle));
    EXPECT_TRUE(committed(QStringLiteral("SELECT side FROM Shape")).isEmpty());

    trace->clear();
    const auto shapes = coordinator->selectManagedObjectsForEntityClass(&ZRCircle::staticClass());
    ASSERT_TRUE(shapes && shapes->size() == 1);
    EXPECT_EQ(&shapes->first()->objectClass(), &ZRCircle::staticClass());
    // Selecting by class names the circle's columns one by one, with radius and without side. The
    // text is compared in full, so the order of the columns counts as well.
    EXPECT_TRUE(trace->statements().contains(
        QStringLiteral("SELECT ROWID,uuid,created_at,updated_at,extensible_properties,type,radius FROM Shape;")));

    // By table name alone: every column, the class from the row's type.
    const auto byTable = coordinator->selectManagedObjectsForEntity(QStringLiteral("Shape"));
    ASSERT_TRUE(byTable && byTable->size() == 1);
    EXPECT_EQ(&byTable->first()->objectClass(), &ZRCircle::staticClass());
}

TEST_F(StoredObjects, HydrateReadsTheRowAgain)
{
    auto object = newObject(ZRRecord::staticClass(), coordinator);
    object->setValue(QStringLiteral("Stored"), QStringLiteral("title"));
    ASSERT_TRUE(coordinator->saveManagedObject(object));
    // Changes the row behind the object's back, so the object still holds "Stored" until it is
    // hydrated.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("UPDATE Record SET title = 'Changed elsewhere'")));
    EXPECT_TRUE(coordinator->hydrateManagedObject(object));
    EXPECT_EQ(object->value(QStringLiteral("title")).toString(), QStringLiteral("Changed elsewhere"));
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("DELETE FROM Record")));
    // The row is gone while the object still has its row id, and hydrating must report that
    // instead of passing for a success.
    EXPECT_FALSE(coordinator->hydrateManagedObject(object));
}

TEST_F(StoredObjects, RawSelectReportsClosedDatabaseAndMissingSQL)
{
    auto object = newObject(ZRRecord::staticClass(), coordinator);
    ASSERT_TRUE(coordinator->saveManagedObject(object));
    const auto objects = coordinator->selectManagedObjectsForSQL(
        QStringLiteral("SELECT * FROM Record WHERE uuid = ?"), {object->uuid()}, &ZRRecord::staticClass());
    ASSERT_TRUE(objects && objects->size() == 1);

    ZRError error;
    EXPECT_FALSE(coordinator->selectManagedObjectsForSQL(QString(), {}, nullptr, false, {}, &error));
    // The database is open here, yet the code is the one for a closed database. Missing SQL shares
    // it, so only the description tells the two cases apart.
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseErrorClosed);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Missing SQL"));

    coordinator->closeDatabase();
    EXPECT_FALSE(coordinator->selectManagedObjectsForSQL(
        QStringLiteral("SELECT * FROM Record"), {}, nullptr, false, {}, &error));
    EXPECT_EQ(error.domain(), ZRSQLiteDatabaseErrorDomain);
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseErrorClosed);
    // Only the beginning is compared, because the path that follows differs from run to run.
    EXPECT_TRUE(error.localizedDescription().startsWith(QLatin1String("Database is closed! Path=")));
    EXPECT_FALSE(coordinator->saveManagedObject(object));
}

TEST_F(StoredObjects, QueriesReportFailures)
{
    ZRError error;
    EXPECT_FALSE(coordinator->executeQuery(QStringLiteral("SELECT nothing FROM Record"), {}, &error));
    EXPECT_FALSE(error.isNull());
    // The error is handed in still filled from the failed query above. A query that succeeds must
    // reset it, or a caller that reuses the object would see an old failure.
    const auto rows = coordinator->executeQuery(QStringLiteral("SELECT 1 AS one"), {}, &error);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(rows->first().value(QStringLiteral("one")).toLongLong(), 1);
}

TEST(Scripts, StatementsAreSplitWhereSQLiteSeesThemEnd)
{
    // Splitting at each semicolon would cut the text 'one;\ntwo' in half and break the trigger
    // after its first inner statement. Splitting by lines would join the two inserts that share
    // one and cut the trigger apart.
    const QString script = QStringLiteral("-- A comment line before the first statement\n"
                                          "CREATE TABLE a (x TEXT);\n"
                                          "-- and one before the second\n"
                                          "INSERT INTO a VALUES ('one;\ntwo');\n"
                                          "CREATE TRIGGER a_added AFTER INSERT ON a\n"
                                          "BEGIN\n"
                                          "  INSERT INTO a VALUES ('copy');\n"
                                          "  SELECT 1;\n"
                                          "END;\n"
                                          "INSERT INTO a VALUES ('x'); INSERT INTO a VALUES ('y');\n"
                                          "   \n"
                                          "/* block comment */ DELETE FROM a WHERE x = 'none'\n");
    const QStringList statements = ZRPersistentStoreCoordinator::statementsOfScript(script);
    // One table, one insert with a semicolon in its text, one whole trigger, two inserts from the
    // same line and one delete. The comments and the blank line add nothing.
    ASSERT_EQ(statements.size(), 6);
    EXPECT_EQ(statements.at(0), QStringLiteral("CREATE TABLE a (x TEXT);"));
    EXPECT_EQ(statements.at(1), QStringLiteral("INSERT INTO a VALUES ('one;\ntwo');"));
    EXPECT_TRUE(statements.at(2).startsWith(QLatin1String("CREATE TRIGGER a_added")));
    EXPECT_TRUE(statements.at(2).endsWith(QLatin1String("END;")));
    EXPECT_EQ(statements.at(3), QStringLiteral("INSERT INTO a VALUES ('x');"));
    EXPECT_EQ(statements.at(4), QStringLiteral("INSERT INTO a VALUES ('y');"));
    // The last statement counts although no semicolon ends it, and none is added. The block
    // comment in front of it is dropped.
    EXPECT_EQ(statements.at(5), QStringLiteral("DELETE FROM a WHERE x = 'none'"));
    // A comment, white space and a lone semicolon make no statement, so there is nothing to run.
    EXPECT_TRUE(ZRPersistentStoreCoordinator::statementsOfScript(QStringLiteral("-- only\n  \n;\n")).isEmpty());
}

TEST(Scripts, FailingStatementStopsTheScriptAndRollsItBack)
{
    auto coordinator = TestStoreCoordinator::opened();
    // The third statement repeats the value 1 and breaks the UNIQUE rule, with two good statements
    // before it and one after it.
    const QString script = QStringLiteral("CREATE TABLE t (x UNIQUE);\nINSERT INTO t VALUES (1);\n"
                                          "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\n");
    ZRError error;
    EXPECT_FALSE(coordinator->executeMultilineSQL(script, false, true, &error));
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    // SQLite rolls back CREATE TABLE together with the rows. The second run below needs this, for
    // it creates the same table again.
    EXPECT_FALSE(coordinator->db()->tables().contains(QStringLiteral("t")));

    // Told to go on, it keeps what succeeded and still reports the failure.
    EXPECT_FALSE(coordinator->executeMultilineSQL(script, true, true, &error));
    // The rows 1 and 2 remain: the repeated 1 was skipped and the statement after it still ran.
    EXPECT_EQ(committedCount(databasePath(), QStringLiteral("t")), 2);

    EXPECT_TRUE(coordinator->executeMultilineSQL(QStringLiteral("INSERT INTO t VALUES (3);\n"), false, false, &error));
    // The error came in filled by the failing run before, and a script that succeeds leaves it
    // null.
    EXPECT_TRUE(error.isNull());
}

} // namespace
