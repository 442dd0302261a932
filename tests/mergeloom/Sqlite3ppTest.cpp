/*
 * Checks the SQLite wrapper against small databases, most of them in memory: opening and borrowing
 * connections, reading rows, keeping storage classes, reporting errors and running commands.
 * Failures take two routes, a result code returned by the plain execute calls and a database_error
 * thrown by constructors, row iteration and the calls ending in or_throw. Queries and commands use
 * the connection of the database they are given, so each is declared after it and destroyed before
 * it.
 */
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"
#include "mergeloom/sqlite3pp/query.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

using sqlite3pp::command;
using sqlite3pp::database;
using sqlite3pp::database_error;
using sqlite3pp::query;
using sqlite3pp::value;

using trigger::test::homeFile;

namespace {

TEST(Sqlite3ppDatabase, CreatesAMissingFileAndRefusesAnUnopenablePath)
{
    const std::string path = homeFile("new.sqlite");
    {
        database db(path);
        EXPECT_EQ(db.execute("CREATE TABLE t(x)"), SQLITE_OK);
    }
    EXPECT_TRUE(std::filesystem::exists(path));

    try {
        database db(homeFile("no/such/folder/x.sqlite"));
        FAIL() << "opened a file in a missing folder";
    } catch (const database_error& error) {
        // The message must begin with this text, as rfind with position 0 matches only at the
        // start.
        EXPECT_EQ(std::string(error.what()).rfind("can't connect database", 0), 0u) << error.what();
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    }
}

TEST(Sqlite3ppDatabase, ReportsTheLastErrorAndLeavesABorrowedHandleOpen)
{
    database db(":memory:");
    EXPECT_NE(db.execute("SELECT * FROM missing"), SQLITE_OK);
    EXPECT_EQ(db.error_code(), SQLITE_ERROR);
    EXPECT_NE(db.error_msg().find("no such table: missing"), std::string::npos);
    {
        // A borrowed database shares the handle without owning it. Disconnecting it only makes it
        // forget the handle, while the owner's own disconnect further down really closes the
        // connection.
        auto borrowed = database::borrow(db.handle());
        EXPECT_EQ(borrowed.disconnect(), SQLITE_OK);
        EXPECT_EQ(borrowed.handle(), nullptr);
    }
    // The owner's handle still works after the borrower is gone.
    EXPECT_EQ(db.execute("CREATE TABLE t(x)"), SQLITE_OK);
    EXPECT_EQ(db.disconnect(), SQLITE_OK);
    EXPECT_EQ(db.handle(), nullptr);
}

TEST(Sqlite3ppQuery, StepsRowByRowGivesTextOrNullAndRunsAgainFromTheStart)
{
    database db(":memory:");
    db.execute_or_throw("CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 'one'); INSERT INTO t VALUES(2.5, NULL);"
                        "INSERT INTO t VALUES(x'00ff', 'three')");
    query q(db, "SELECT a, b FROM t ORDER BY rowid");
    ASSERT_EQ(q.column_count(), 2);
    EXPECT_EQ(q.column_name(1), "b");
    std::vector<std::string> seen;
    for (const auto& row : q) {
        seen.push_back(row.get(0).value_or("?") + "/" + row.get(1).value_or("NULL"));
    }
    // The blob comes back byte for byte. The expected string needs its explicit length of 2, since
    // a plain literal would end at the zero byte.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/one", "2.5/NULL", std::string("\0\xff", 2) + "/three"}));
    // A second iteration starts over.
    size_t again = 0;
    for (const auto& row : q) {
        (void)row;
        ++again;
    }
    EXPECT_EQ(again, 3u);
}

TEST(Sqlite3ppQuery, KeepsStorageClassesThroughValues)
{
    database db(":memory:");
    db.execute_or_throw("CREATE TABLE t(v)");
    // One value for each of SQLite's five storage classes. The integer 1 << 40 does not fit into
    // 32 bits, so a narrowed bind or read would show, and the blob starts with a zero byte to
    // catch handling as a C string.
    const std::vector<value> values
        = {value(), value(std::int64_t{1} << 40), value(0.25), value("text"), value(value::blob{0, 1, 2})};
    command insert(db, "INSERT INTO t VALUES(?)");
    for (const auto& v : values) {
        insert.bind(1, v);
        ASSERT_EQ(insert.execute(), SQLITE_OK);
    }
    query q(db, "SELECT v, typeof(v) FROM t ORDER BY rowid");
    std::vector<value> back;
    std::vector<std::string> types;
    for (const auto& row : q) {
        back.push_back(row.get_value(0));
        types.push_back(*row.get(1));
    }
    EXPECT_EQ(back, values);
    EXPECT_EQ(types, (std::vector<std::string>{"null", "integer", "real", "text", "blob"}));
}

TEST(Sqlite3ppQuery, FailuresToPrepareOrStepCarrySQLitesMessage)
{
    database db(":memory:");
    try {
        query q(db, "SELEC 1");
        FAIL();
    } catch (const database_error& error) {
        EXPECT_NE(std::string(error.what()).find("syntax error"), std::string::npos) << error.what();
    }
    db.execute_or_throw("CREATE TABLE t(x)");
    // Prepared while the table is empty and still valid SQL, so the bad JSON inserted next can
    // fail only when a row is stepped. The query above fails at preparation instead.
    query q(db, "SELECT json_extract(x, '$') FROM t");
    db.execute_or_throw("INSERT INTO t VALUES('{not json')");
    try {
        for (const auto& row : q) {
            (void)row;
        }
        FAIL();
    } catch (const database_error& error) {
        EXPECT_NE(std::string(error.what()).find("malformed JSON"), std::string::npos) << error.what();
    }
}

TEST(Sqlite3ppCommand, ExecuteAnswersZeroOrTheResultCodeAndBindsInsteadOfPasting)
{
    database db(":memory:");
    db.execute_or_throw("CREATE TABLE t(id TEXT UNIQUE)");
    command insert(db, "INSERT INTO t VALUES(?)");
    // Would end the statement and drop the table if it were pasted into the SQL; bound, it is
    // stored as it stands.
    const std::string hostile = "x'); DROP TABLE t; --";
    insert.bind(1, hostile);
    EXPECT_EQ(insert.execute(), SQLITE_OK);
    // The binding survives the first run, so the same id is inserted again. The answer is the
    // extended code that names the UNIQUE constraint, not the general constraint code.
    EXPECT_EQ(insert.execute(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_THROW(insert.execute_or_throw(), database_error);
    query q(db, "SELECT id FROM t");
    std::vector<std::string> ids;
    for (const auto& row : q) {
        ids.push_back(*row.get(0));
    }
    EXPECT_EQ(ids, std::vector<std::string>{hostile});
    // A statement that yields a row has not finished.
    command select(db, "SELECT 1");
    EXPECT_EQ(select.execute(), SQLITE_ROW);
    select.finish();
}

TEST(Sqlite3ppCommand, ExecuteRunsOnlyTheFirstStatementAndExecuteAllRunsEveryOne)
{
    database db(":memory:");
    db.execute_or_throw("CREATE TABLE t(x)");
    const std::string sql = "INSERT INTO t VALUES(?); INSERT INTO t VALUES(2); INSERT INTO t VALUES(3);";
    {
        command first(db, sql);
        first.bind(1, 1);
        // Only the first of the three statements runs, which leaves one row with the value 1.
        EXPECT_EQ(first.execute(), SQLITE_OK);
    }
    query sum(db, "SELECT COUNT(*), SUM(x) FROM t");
    auto row = sum.begin();
    EXPECT_EQ(row->get_int64(0), 1);
    {
        command all(db, sql);
        all.bind(1, 10);
        EXPECT_EQ(all.execute_all(), SQLITE_OK);
    }
    // Calling begin() again restarts the query, so it sees the rows added since.
    row = sum.begin();
    EXPECT_EQ(row->get_int64(0), 4);
    // The sum is 1 from the first command plus 10, 2 and 3 from this one. The bound 10 belongs to
    // the first statement, the only one with a parameter.
    EXPECT_EQ(row->get_int64(1), 16);
    command broken(db, "INSERT INTO t VALUES(4); INSERT INTO missing VALUES(5); INSERT INTO t VALUES(6)");
    EXPECT_EQ(broken.execute_all(), SQLITE_ERROR);
    row = sum.begin();
    // The count rises from 4 to 5: the insert before the failing one stays, since no transaction
    // surrounds the three.
    EXPECT_EQ(row->get_int64(0), 5) << "statements after the failing one must not run";
}

} // namespace
