/*
 * Runs the table-level operations of ZRSQLiteDatabase against a real SQLite connection and checks
 * both what they answer and which SQL they send. The two parameterized suites start from
 * databaseWithNotes(), so their expected numbers follow from the rows inserted there. SQL is
 * observed after the fact through the connection's statement cache: RowOperations looks up an
 * exact text, while MissingArguments compares the number of cached statements before and after a
 * call. The remaining tests read schema text back from sqlite_master, follow index names, provoke
 * failures on an absent table and send text lists through json_each.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "tests/storage/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zr::test::storage;

namespace {

// A fixture with the tables the schema and row operations work on.
std::shared_ptr<ZRSQLiteDatabase> databaseWithNotes()
{
    // The failures here are EXPECT, not ASSERT, because ASSERT macros need a function returning
    // void and this one returns the connection.
    auto database = openDatabase();
    EXPECT_TRUE(database->createTableWithName(QStringLiteral("Note"),
        {QStringLiteral("uuid"), QStringLiteral("title"), QStringLiteral("n")},
        {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("INTEGER")}));
    // Tag.note holds the ROWID of a Note row, which is what the join cases match on.
    EXPECT_TRUE(database->createTableWithName(QStringLiteral("Tag"), {QStringLiteral("note"), QStringLiteral("name")},
        {QStringLiteral("INTEGER"), QStringLiteral("TEXT")}));
    // The rows become ROWID 1 to 3 in insertion order: (U1, alpha, 1), (U2, beta, 2), (U3, gamma,
    // 3). Expected answers below depend on this, so adding or reordering titles changes them.
    int n = 1;
    for (const char* title : {"alpha", "beta", "gamma"}) {
        EXPECT_NE(database->insertIntoTable(QStringLiteral("Note"),
                      {QStringLiteral("uuid"), QStringLiteral("title"), QStringLiteral("n")},
                      {QStringLiteral("U%1").arg(n), QString::fromUtf8(title), n}),
            ZRSQLiteNotFound);
        ++n;
    }
    // The single tag is "red" on note 1, so a plain join counts 1 and a join filtered on another
    // name counts 0.
    EXPECT_NE(database->insertIntoTable(
                  QStringLiteral("Tag"), {QStringLiteral("note"), QStringLiteral("name")}, {1, QStringLiteral("red")}),
        ZRSQLiteNotFound);
    return database;
}

// Returns the CREATE text SQLite stored for a table or index, or an empty string when the query
// fails. SQLite stores it without the closing semicolon, so the expected schema texts lack one
// while cached statement texts have it.
QString schemaText(ZRSQLiteDatabase& database, const QString& name)
{
    auto rows = database.executeQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {name});
    return rows ? rows->firstResult().value(QStringLiteral("sql")).toString() : QString();
}

// Each operation and the statement text it must have run (found in the
// connection's statement cache, which is keyed by exact SQL text).
struct OperationCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits or underscores.
    const char* name;
    // Performs the operation and folds its outcome into one QVariant, often by reading the table
    // back afterwards.
    std::function<QVariant(ZRSQLiteDatabase&)> run;
    const char* sql;
    QVariant answer;
};

class RowOperations : public ::testing::TestWithParam<OperationCase> { };

// Reduces a result set to its title column, in row order. The result set must not be null; a row
// without a title column adds an empty string.
QStringList titles(const std::shared_ptr<ZRSQLiteResultSet>& rows)
{
    QStringList values;
    for (const QVariantMap& row : rows->results())
        values.append(row.value(QStringLiteral("title")).toString());
    return values;
}

TEST_P(RowOperations, RunExactlyTheirStatementTextWithBoundValues)
{
    auto database = databaseWithNotes();
    // The operation has to run before the cache is searched, because running it is what puts its
    // statement there.
    EXPECT_EQ(GetParam().run(*database), GetParam().answer);
    EXPECT_TRUE(database->cachedStatementForQuery(QString::fromUtf8(GetParam().sql)))
        << "no statement with the text: " << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(Operations, RowOperations,
    ::testing::Values(OperationCase{"selectAllColumns",
                          [](ZRSQLiteDatabase& db) {
                              return QVariant(titles(db.selectFromTable(QStringLiteral("Note"), QStringList())));
                          },
                          "SELECT * FROM Note;", QStringList{"alpha", "beta", "gamma"}},
        OperationCase{"selectWithEveryPart",
            [](ZRSQLiteDatabase& db) {
                // Bound values follow the order of the placeholders: 1 for WHERE, 0 for ORDER BY,
                // 1 for LIMIT. n > 1 leaves beta and gamma, n DESC puts gamma first and the limit
                // keeps just that row. The constant 0 is a tie-breaker that orders nothing; it is
                // there to show that the order part takes arguments too.
                return QVariant(titles(db.selectFromTable(QStringLiteral("Note"),
                    QStringList{QStringLiteral("uuid"), QStringLiteral("title")}, QStringLiteral("n > ?"), {1},
                    QStringLiteral("n DESC, ?"), {0}, QStringLiteral("?"), {1})));
            },
            "SELECT uuid, title FROM Note WHERE n > ? ORDER BY n DESC, ? LIMIT ?;", QStringList{"gamma"}},
        OperationCase{"selectRow",
            [](ZRSQLiteDatabase& db) {
                // The row id is bound, while LIMIT 1 is literal text; row 2 is beta.
                return QVariant(
                    titles(db.selectRowWithUID(2, QStringLiteral("Note"), QStringList{QStringLiteral("title")})));
            },
            "SELECT title FROM Note WHERE ROWID = ? LIMIT 1;", QStringList{"beta"}},
        OperationCase{"countPlain",
            [](ZRSQLiteDatabase& db) {
                // n is 2 for beta and 3 for gamma, hence 2. The dereference needs a count to be
                // present, which it is when a table name is given.
                return QVariant(*db.countForTable(QStringLiteral("Note"), QStringLiteral("n >= ?"), {2}));
            },
            "SELECT count(*) FROM Note WHERE n >= ?;", qint64(2)},
        OperationCase{"countJoinWithoutCriterium",
            [](ZRSQLiteDatabase& db) {
                // With no criterium the text still ends in a blank before the semicolon. The cache
                // is keyed by exact text, so that blank is part of the expectation.
                return QVariant(*db.countForTable(
                    QStringLiteral("Note"), QStringLiteral("JOIN Tag ON Tag.note = Note.ROWID"), QString(), {}));
            },
            "SELECT count(*) FROM Note JOIN Tag ON Tag.note = Note.ROWID ;", qint64(1)},
        OperationCase{"countJoinWithCriterium",
            [](ZRSQLiteDatabase& db) {
                // The join part brings its own trailing blank, so two blanks stand before WHERE.
                // No tag is named "blue", and the answer is a count of 0 rather than an absent
                // one.
                return QVariant(
                    *db.countForTable(QStringLiteral("Note"), QStringLiteral("JOIN Tag ON Tag.note = Note.ROWID"),
                        QStringLiteral("Tag.name = ?"), {QStringLiteral("blue")}));
            },
            "SELECT count(*) FROM Note JOIN Tag ON Tag.note = Note.ROWID  WHERE Tag.name = ?;", qint64(0)},
        OperationCase{"insert",
            [](ZRSQLiteDatabase& db) {
                // The answer of an insert is the new row's id: three rows exist, so this one is 4.
                return QVariant(db.insertIntoTable(QStringLiteral("Note"),
                    {QStringLiteral("uuid"), QStringLiteral("title"), QStringLiteral("n")},
                    {QStringLiteral("U9"), QStringLiteral("delta"), 9}));
            },
            "INSERT INTO Note (uuid, title, n) VALUES (?, ?, ?);", qint64(4)},
        OperationCase{"insertDuplicateUUID",
            [](ZRSQLiteDatabase& db) {
                // U1 is taken and uuid is UNIQUE, so the insert fails when it runs. The statement
                // was prepared before that, which is why its text is still expected in the cache.
                return QVariant(
                    db.insertIntoTable(QStringLiteral("Note"), {QStringLiteral("uuid")}, {QStringLiteral("U1")}));
            },
            "INSERT INTO Note (uuid) VALUES (?);", ZRSQLiteNotFound},
        OperationCase{"update",
            [](ZRSQLiteDatabase& db) {
                // The new values are bound ahead of the criterium's argument, matching the order
                // of SET and WHERE. The row is read back only if the update reported success, so
                // true stands for both.
                const bool updated
                    = db.updateTable(QStringLiteral("Note"), {QStringLiteral("title"), QStringLiteral("n")},
                        {QStringLiteral("BETA"), 20}, QStringLiteral("uuid = ?"), {QStringLiteral("U2")});
                return QVariant(updated
                    && titles(db.selectRowWithUID(2, QStringLiteral("Note"), QStringList()))
                        == QStringList{QStringLiteral("BETA")});
            },
            "UPDATE Note SET title = ?, n = ? WHERE uuid = ?;", true},
        OperationCase{"updateRow",
            [](ZRSQLiteDatabase& db) {
                // The row id is passed first but bound last, since WHERE ROWID = ? follows the SET
                // list.
                return QVariant(db.updateRowWithUID(
                    3, QStringLiteral("Note"), {QStringLiteral("title")}, {QStringLiteral("GAMMA")}));
            },
            "UPDATE Note SET title = ? WHERE ROWID = ?;", true},
        OperationCase{"updateAll",
            [](ZRSQLiteDatabase& db) {
                // A null criterium drops the WHERE clause altogether, so all three rows get n = 0
                // and the count that follows finds 3.
                db.updateTable(QStringLiteral("Note"), {QStringLiteral("n")}, {0}, QString(), {});
                return QVariant(*db.countForTable(QStringLiteral("Note"), QStringLiteral("n = 0"), {}));
            },
            "UPDATE Note SET n = ?;", qint64(3)},
        OperationCase{"delete",
            [](ZRSQLiteDatabase& db) {
                // Removing U1 leaves two of three rows; the count with a null criterium covers the
                // whole table.
                db.deleteFromTable(QStringLiteral("Note"), QStringLiteral("uuid = ?"), {QStringLiteral("U1")});
                return QVariant(*db.countForTable(QStringLiteral("Note"), QString(), {}));
            },
            "DELETE FROM Note WHERE uuid = ?;", qint64(2)},
        OperationCase{"deleteRow",
            [](ZRSQLiteDatabase& db) {
                // Row 3 is gamma, so the titles left are alpha and beta.
                db.deleteRowWithUID(3, QStringLiteral("Note"));
                return QVariant(titles(db.selectFromTable(QStringLiteral("Note"), QStringList())));
            },
            "DELETE FROM Note WHERE ROWID = ?;", QStringList{"alpha", "beta"}},
        OperationCase{"addColumn",
            [](ZRSQLiteDatabase& db) {
                // ROWID heads the column list because created tables declare it as a real column.
                // The added column goes to the end.
                db.addColumnWithName(QStringLiteral("extra"), QStringLiteral("Note"), QStringLiteral("REAL"));
                return QVariant(db.columnsForTable(QStringLiteral("Note")));
            },
            "ALTER TABLE Note ADD COLUMN extra REAL;", QStringList{"ROWID", "uuid", "title", "n", "extra"}},
        OperationCase{"dropTable",
            [](ZRSQLiteDatabase& db) {
                // Dropping Tag leaves Note as the one table listed.
                db.removeTableWithName(QStringLiteral("Tag"));
                return QVariant(db.tables());
            },
            "DROP TABLE Tag;", QStringList{"Note"}},
        OperationCase{"columnTypes",
            [](ZRSQLiteDatabase& db) { return QVariant(db.datatypesForTable(QStringLiteral("Note"))); },
            "PRAGMA table_info(Note);", QStringList{"INTEGER", "TEXT", "TEXT", "INTEGER"}},
        OperationCase{"tableList", [](ZRSQLiteDatabase& db) { return QVariant(db.tables()); },
            "SELECT name FROM sqlite_master WHERE type = \"table\"", QStringList{"Note", "Tag"}}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.name); });

TEST(ZRSQLiteDatabaseExtras, CreatedTablesKeepTheBlankBeforeTheFirstColumnAndAUniqueUuid)
{
    auto database = databaseWithNotes();
    // The blank between KEY and the comma is expected as it stands. The uuid column was passed
    // with the type TEXT alone, so UNIQUE NOT NULL was added by the table creation on account of
    // its name.
    EXPECT_EQ(schemaText(*database, QStringLiteral("Note")),
        QStringLiteral("CREATE TABLE Note (ROWID INTEGER PRIMARY KEY , uuid TEXT UNIQUE NOT NULL, title TEXT, "
                       "n INTEGER)"));
    EXPECT_TRUE(database->cachedStatementForQuery(QStringLiteral(
        "CREATE TABLE Note (ROWID INTEGER PRIMARY KEY , uuid TEXT UNIQUE NOT NULL, title TEXT, n INTEGER);")));
    // Leaves uuid out, so the column would be NULL and SQLite rejects the row.
    EXPECT_EQ(database->insertIntoTable(QStringLiteral("Note"), {QStringLiteral("title")}, {QStringLiteral("x")}),
        ZRSQLiteNotFound)
        << "uuid is NOT NULL";

    // Two empty lists and no lists at all give different texts: the first leaves a blank before
    // the closing bracket, the second does not.
    EXPECT_TRUE(database->createTableWithName(QStringLiteral("Empty"), {}, {}));
    EXPECT_EQ(schemaText(*database, QStringLiteral("Empty")),
        QStringLiteral("CREATE TABLE Empty (ROWID INTEGER PRIMARY KEY )"));
    EXPECT_TRUE(database->createTableWithName(QStringLiteral("Bare")));
    EXPECT_EQ(
        schemaText(*database, QStringLiteral("Bare")), QStringLiteral("CREATE TABLE Bare (ROWID INTEGER PRIMARY KEY)"));
}

TEST(ZRSQLiteDatabaseExtras, IndexesAreNamedAfterTableAndColumn)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->createTableWithName(QStringLiteral("Publication"),
        {QStringLiteral("uuid"), QStringLiteral("title")}, {QStringLiteral("TEXT"), QStringLiteral("TEXT")}));
    // The last argument chooses between CREATE UNIQUE INDEX and CREATE INDEX. The name is built as
    // table, column and IDX joined by underscores, and removal depends on the same pattern.
    ASSERT_TRUE(database->addIndexForColumn(QStringLiteral("uuid"), QStringLiteral("Publication"), true));
    ASSERT_TRUE(database->addIndexForColumn(QStringLiteral("title"), QStringLiteral("Publication"), false));
    EXPECT_EQ(schemaText(*database, QStringLiteral("Publication_uuid_IDX")),
        QStringLiteral("CREATE UNIQUE INDEX Publication_uuid_IDX ON Publication (uuid)"));
    EXPECT_EQ(schemaText(*database, QStringLiteral("Publication_title_IDX")),
        QStringLiteral("CREATE INDEX Publication_title_IDX ON Publication (title)"));
    EXPECT_TRUE(database->allIndexes().contains(QStringLiteral("Publication_uuid_IDX")));
    // The answer lists index names, not column names, so the lookup uses the full name of the
    // index.
    EXPECT_TRUE(database->indexedColumnsForTable(QStringLiteral("Publication"))
                    .contains(QStringLiteral("Publication_title_IDX")));
    EXPECT_TRUE(database->cachedStatementForQuery(QStringLiteral("PRAGMA index_list(Publication);")));

    // Takes the column and table rather than an index name; the DROP text below shows the name
    // being rebuilt from them.
    ASSERT_TRUE(database->removeIndexForColumn(QStringLiteral("uuid"), QStringLiteral("Publication")));
    EXPECT_TRUE(database->cachedStatementForQuery(QStringLiteral("DROP INDEX Publication_uuid_IDX;")));
    EXPECT_FALSE(database->allIndexes().contains(QStringLiteral("Publication_uuid_IDX")));
}

// Like OperationCase but without a statement text, since these calls are expected to prepare none.
struct MissingArgumentCase {
    const char* name;
    std::function<QVariant(ZRSQLiteDatabase&)> run;
    QVariant answer;
};

class MissingArguments : public ::testing::TestWithParam<MissingArgumentCase> { };

TEST_P(MissingArguments, AnswerWithoutRunningAnything)
{
    auto database = databaseWithNotes();
    // Counted after the fixture has run its own statements, so that a difference can come only
    // from the operation under test.
    const qsizetype cached = database->cachedStatementCount();
    EXPECT_EQ(GetParam().run(*database), GetParam().answer);
    EXPECT_EQ(database->cachedStatementCount(), cached) << "a statement was prepared";
}

INSTANTIATE_TEST_SUITE_P(Operations, MissingArguments,
    ::testing::Values(MissingArgumentCase{"insertLengthsDiffer",
                          [](ZRSQLiteDatabase& db) {
                              // Two columns against three values cannot be paired, and the refusal
                              // is reported as 0.
                              return QVariant(db.insertIntoTable(QStringLiteral("Note"),
                                  {QStringLiteral("uuid"), QStringLiteral("title")},
                                  {QStringLiteral("a"), QStringLiteral("b"), 3}));
                          },
                          qint64(0)},
        MissingArgumentCase{"insertNoTable",
            [](ZRSQLiteDatabase& db) { return QVariant(db.insertIntoTable(QString(), {QStringLiteral("uuid")}, {1})); },
            qint64(0)},
        MissingArgumentCase{"selectNoColumns",
            [](ZRSQLiteDatabase& db) {
                // An absent column list differs from an empty one: the empty list selects * in the
                // operations above, while nullopt gives no result set.
                return QVariant(db.selectFromTable(QStringLiteral("Note"), std::nullopt) == nullptr);
            },
            true},
        MissingArgumentCase{"selectNoRow",
            [](ZRSQLiteDatabase& db) {
                // An invalid QVariant stands for a missing row id, and no query is tried with it.
                return QVariant(db.selectRowWithUID(QVariant(), QStringLiteral("Note"), QStringList()) == nullptr);
            },
            true},
        MissingArgumentCase{"countNoTable",
            [](ZRSQLiteDatabase& db) { return QVariant(!db.countForTable(QString(), QString(), {}).has_value()); },
            true},
        MissingArgumentCase{"updateLengthsDiffer",
            [](ZRSQLiteDatabase& db) {
                // One column with no values is a length mismatch, checked before the null
                // criterium could turn this into an update of the whole table.
                return QVariant(db.updateTable(QStringLiteral("Note"), {QStringLiteral("title")}, {}, QString(), {}));
            },
            false},
        MissingArgumentCase{"updateNoRow",
            [](ZRSQLiteDatabase& db) {
                return QVariant(
                    db.updateRowWithUID(QVariant(), QStringLiteral("Note"), {QStringLiteral("title")}, {1}));
            },
            false},
        MissingArgumentCase{"deleteNoTable",
            [](ZRSQLiteDatabase& db) { return QVariant(db.deleteFromTable(QString(), QString(), {})); }, false},
        MissingArgumentCase{"deleteNoRow",
            [](ZRSQLiteDatabase& db) { return QVariant(db.deleteRowWithUID(QVariant(), QStringLiteral("Note"))); },
            false},
        MissingArgumentCase{
            "createNoTable", [](ZRSQLiteDatabase& db) { return QVariant(db.createTableWithName(QString())); }, false},
        MissingArgumentCase{"createLengthsDiffer",
            [](ZRSQLiteDatabase& db) {
                // One column name with no types is refused, whereas two empty lists are a valid
                // request for a table with just ROWID.
                return QVariant(db.createTableWithName(QStringLiteral("X"), {QStringLiteral("a")}, {}));
            },
            false},
        MissingArgumentCase{"addColumnNoType",
            [](ZRSQLiteDatabase& db) {
                return QVariant(db.addColumnWithName(QStringLiteral("x"), QStringLiteral("Note"), QString()));
            },
            false},
        MissingArgumentCase{"removeColumn",
            [](ZRSQLiteDatabase& db) {
                // The table and the column both exist here, yet the expected answer is false with
                // no statement prepared.
                return QVariant(db.removeColumnWithName(QStringLiteral("title"), QStringLiteral("Note")));
            },
            false},
        MissingArgumentCase{"indexNoColumn",
            [](ZRSQLiteDatabase& db) {
                return QVariant(db.addIndexForColumn(QString(), QStringLiteral("Note"), true));
            },
            false}),
    [](const ::testing::TestParamInfo<MissingArgumentCase>& info) { return std::string(info.param.name); });

TEST(ZRSQLiteDatabaseExtras, OperationsOnAMissingTableReportTheFailure)
{
    auto database = openDatabase();
    // Has to exist before the failing calls, because it is searched for their messages afterwards.
    CapturedLog log;
    EXPECT_FALSE(database->deleteFromTable(QStringLiteral("Nowhere"), QString(), {}));
    EXPECT_FALSE(database->updateTable(QStringLiteral("Nowhere"), {QStringLiteral("a")}, {1}, QString(), {}));
    EXPECT_FALSE(database->removeTableWithName(QStringLiteral("Nowhere")));
    EXPECT_EQ(database->insertIntoTable(QStringLiteral("Nowhere"), {QStringLiteral("a")}, {1}), ZRSQLiteNotFound);
    EXPECT_TRUE(log.contains(QStringLiteral("no such table: Nowhere")));
    // An absent table still gives a count, with the value 0. This differs from a missing table
    // name, which gives no count at all.
    EXPECT_EQ(*database->countForTable(QStringLiteral("Nowhere"), QString(), {}), 0);
    EXPECT_TRUE(database->columnsForTable(QStringLiteral("Nowhere")).isEmpty());
}

} // namespace

// A list bound as one parameter comes back from json_each as it went in, in
// order, whatever the texts hold: quotes, backslashes, every control
// character, text beyond ASCII and beyond the basic plane, empty texts.
TEST(ZRSQLiteDatabaseExtras, BoundTextListsComeBackWhole)
{
    // Gathers U+0001 to U+001F, 31 characters. NUL is left out by starting at 1.
    QString controls;
    for (char16_t unit = 1; unit < 0x20; ++unit)
        controls.append(QChar(unit));
    // The first list is empty and must give no rows, while the second holds one null string and
    // must give one row. The text that looks like a JSON array must come back as text, not be
    // taken apart.
    const QList<QStringList> lists{
        {},
        {QString()},
        {QStringLiteral("00000000-0000-4000-8000-000000000001"), QStringLiteral("plain")},
        {QStringLiteral("say \"so\""), QStringLiteral("back\\slash\\"), QStringLiteral("\\\""), controls},
        {QStringLiteral("tab\there, line\nthere\r"), QString::fromUtf8("caf\u00e9 \u2028 \U0001F600"),
            QStringLiteral("[\"not\", \"an array\"]"), QStringLiteral("")},
    };
    const auto database = openDatabase();
    for (const QStringList& texts : lists) {
        // json_each yields one row per array element with its index as key, so ordering by key
        // restores the list's order.
        const auto rows = database->executeQuery(
            QStringLiteral("SELECT value FROM json_each(?) ORDER BY key"), {zr::storage::boundTextList(texts)});
        ASSERT_TRUE(rows) << texts.join(u'|').toStdString();
        QStringList read;
        for (const QVariantMap& row : rows->results())
            read.append(row.value(QStringLiteral("value")).toString());
        // Qt treats a null and an empty QString as equal, so the list with a null string matches
        // the empty text read back.
        EXPECT_EQ(read, texts) << texts.join(u'|').toStdString();
    }
}
