/*
 * Checks the static helpers of SyncSession and its cleanChangeLog(), without running a merge. The
 * tests that need tables use in-memory SQLite databases and share none of them, so their order
 * does not matter. The clean-up tests load the schema file, fill changeLog with fixed dates and
 * compare both the returned number of deletions and the rows left behind.
 */
#include "mergeloom/SyncSession.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>

using trigger::SyncSession;

namespace {

TEST(SyncSessionServices, TimeStampIsNowInWholeMilliseconds)
{
    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double stamp = SyncSession::generateTimeStamp();
    const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The stamp is cut to milliseconds, so it may lie just below before: 10.0004 may give 10.000.
    // Flooring the lower bound allows for that.
    EXPECT_GE(stamp, std::floor(before * 1000) / 1000);
    EXPECT_LE(stamp, after);
    const double milliseconds = stamp * 1000;
    // Doubles near 1.7e9 lie about 2.4e-7 apart, so a stamp in whole milliseconds can miss an
    // integer by about 1e-4 after scaling. The tolerance absorbs that, yet a stamp ending in .1234
    // would still fail.
    EXPECT_NEAR(milliseconds, std::round(milliseconds), 1e-3) << "not truncated to milliseconds";
}

TEST(SyncSessionServices, RevisionIdsAreFreshLowerCaseVersion4UUIDs)
{
    // The fixed 4 is the version digit and [89ab] the variant digit. regex_match must cover the
    // whole string, so upper case or braces fail.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = SyncSession::newDBRevisionSet();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(SyncSessionServices, NewRevisionQueryLeavesOutTheEmptyParents)
{
    struct Case {
        const char* local;
        const char* remote;
        const char* expected;
    };
    // The fraction .125 is exact in binary, so the six printed decimals involve no rounding. An
    // empty parent must take out both its column and its value, so that the column falls back to
    // its default instead of storing an empty string.
    const Case cases[] = {
        {"L", "R",
            "INSERT INTO revisionLog(modifiedDate, uuid, localParent, remoteParent, device) "
            "VALUES(1500000000.125000,'U','L','R','D');"},
        {"L", "",
            "INSERT INTO revisionLog(modifiedDate, uuid, localParent, device) VALUES(1500000000.125000,'U','L','D');"},
        {"", "R",
            "INSERT INTO revisionLog(modifiedDate, uuid, remoteParent, device) VALUES(1500000000.125000,'U','R','D');"},
        {"", "", "INSERT INTO revisionLog(modifiedDate, uuid, device) VALUES(1500000000.125000,'U','D');"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncSession::generateNewRevisionQuery(c.local, c.remote, 1500000000.125, "U", "D"), c.expected);
    }
}

TEST(SyncSessionServices, NewRevisionQueryKeepsAQuoteInAnIdInsideItsLiteral)
{
    sqlite3pp::database db(":memory:");
    db.execute_or_throw("CREATE TABLE revisionLog(modifiedDate REAL, uuid TEXT, localParent TEXT, remoteParent TEXT, "
                        "device TEXT); CREATE TABLE victim(x)");
    // With its quote not doubled, this id would end the literal and turn the rest into a DROP
    // statement. The count of victim in sqlite_master shows whether the table is still there.
    const std::string device = "dev'); DROP TABLE victim; --";
    ASSERT_EQ(
        sqlite3pp::command(db, SyncSession::generateNewRevisionQuery("p'q", "", 2.5, "u", device)).execute_all(), 0);
    sqlite3pp::query row(db,
        "SELECT localParent, device, (SELECT COUNT(*) FROM sqlite_master WHERE name = 'victim') "
        "FROM revisionLog");
    auto it = row.begin();
    ASSERT_NE(it, row.end());
    EXPECT_EQ(it->get(0), "p'q");
    EXPECT_EQ(it->get(1), device);
    EXPECT_EQ(it->get_int64(2), 1);
}

TEST(SyncSessionServices, LatestRevisionNotMadeByDeviceBindsTheDevice)
{
    sqlite3pp::database db(":memory:");
    db.execute_or_throw("CREATE TABLE revisionLog(modifiedDate REAL, uuid TEXT, localParent TEXT, remoteParent TEXT, "
                        "device TEXT);"
                        "INSERT INTO revisionLog VALUES(1, 'mine-1', NULL, NULL, 'me');"
                        "INSERT INTO revisionLog VALUES(5, 'mine-2', NULL, NULL, 'me');"
                        "INSERT INTO revisionLog VALUES(2, 'theirs-old', NULL, NULL, 'them');"
                        "INSERT INTO revisionLog VALUES(3, 'theirs-new', NULL, NULL, 'other');");
    // For 'me' the rows dated 1 and 5 drop out and 3 beats 2; for 'other' the newest row left is
    // mine-2, dated 5.
    EXPECT_EQ(SyncSession::latestRevisionNotMadeByDevice(db.handle(), "me"), "theirs-new");
    EXPECT_EQ(SyncSession::latestRevisionNotMadeByDevice(db.handle(), "other"), "mine-2");
    // Pasted into the text, this id would match every row; bound, it is only an unknown device.
    EXPECT_EQ(SyncSession::latestRevisionNotMadeByDevice(db.handle(), "x' OR device='me"), "mine-2");
    db.execute_or_throw("DELETE FROM revisionLog WHERE device <> 'me'");
    // An empty string stands for "no such revision", here because only the device's own rows are
    // left. A null handle gives the same answer.
    EXPECT_EQ(SyncSession::latestRevisionNotMadeByDevice(db.handle(), "me"), "");
    EXPECT_EQ(SyncSession::latestRevisionNotMadeByDevice(nullptr, "me"), "");
}

TEST(SyncSessionServices, CleanChangeLogKeepsTheNewestUpdatePerColumnAndEveryOtherRow)
{
    sqlite3pp::database db(":memory:");
    db.execute_or_throw(trigger::test::TestLibrary::readFile(trigger::test::TestLibrary::schemaPath()));
    // rowid, date, table, uuid, type, column, value
    db.execute_or_throw(
        "INSERT INTO changeLog(ROWID, modifiedDate, modTable, modUUID, modType, modColumn, modValue) VALUES"
        "(1, 10, 'Publication', 'P', 0, NULL, NULL),"
        "(2, 11, 'Publication', 'P', 2, 'title', 'a'),"
        "(3, 13, 'Publication', 'P', 2, 'title', 'c')," // newest title of P
        "(4, 12, 'Publication', 'P', 2, 'title', 'b')," // captured later, yet older
        "(5, 12, 'Publication', 'P', 2, 'year', 1999),"
        "(6, 12, 'Publication', 'P', 2, 'year', 2000)," // same date: the later row stays
        "(7, 11, 'Author', 'P', 2, 'title', 'x')," // same uuid, other table
        "(8, 11, 'Publication', 'Q', 2, 'title', 'y'),"
        "(9, 20, 'Publication', 'P', 1, NULL, NULL)");
    SyncSession session;
    // Rows 2 and 4 lose to row 3 by date, and row 5 loses to row 6 by position, so three go. Rows
    // 1 and 9 are of other types, and rows 7 and 8 differ in table or uuid.
    EXPECT_EQ(session.cleanChangeLog(db.handle()), 3u);
    sqlite3pp::query rest(db, "SELECT group_concat(ROWID) FROM (SELECT ROWID FROM changeLog ORDER BY ROWID)");
    EXPECT_EQ(rest.begin()->get(0), "1,3,6,7,8,9");
    // A second run finds one update per column and must delete nothing.
    EXPECT_EQ(session.cleanChangeLog(db.handle()), 0u);
}

// Two computers change one column at the same moment: the merge keeps the
// value of the larger device id everywhere, so the clean-up must keep that
// row too, whichever came later here. Dropping it would drop a change this
// library has not sent yet, and the others would never see the value it shows.
TEST(SyncSessionServices, CleanChangeLogKeepsTheRowThatWinsATieAsTheMergeDecidesIt)
{
    sqlite3pp::database db(":memory:");
    db.execute_or_throw(trigger::test::TestLibrary::readFile(trigger::test::TestLibrary::schemaPath()));
    // For P the first row wins, as DEVICE-B sorts after DEVICE-A; for Q the second wins, as
    // DEVICE-C sorts after DEVICE-B. A tie-break by rowid alone would fail one of the two.
    db.execute_or_throw(
        "INSERT INTO changeLog(ROWID, modifiedDate, modTable, modUUID, modType, modColumn, modValue, device) VALUES"
        "(1, 12, 'Publication', 'P', 2, 'title', 'mine', 'DEVICE-B'),"
        "(2, 12, 'Publication', 'P', 2, 'title', 'merged', 'DEVICE-A'),"
        "(3, 12, 'Publication', 'Q', 2, 'title', 'older', 'DEVICE-B'),"
        "(4, 12, 'Publication', 'Q', 2, 'title', 'newer', 'DEVICE-C')");
    SyncSession session;
    EXPECT_EQ(session.cleanChangeLog(db.handle()), 2u);
    sqlite3pp::query rest(db, "SELECT group_concat(modValue) FROM (SELECT modValue FROM changeLog ORDER BY ROWID)");
    EXPECT_EQ(rest.begin()->get(0), "mine,newer");
}

TEST(SyncSessionServices, CleanChangeLogWorksThroughMoreThanOneBatch)
{
    sqlite3pp::database db(":memory:");
    db.execute_or_throw(trigger::test::TestLibrary::readFile(trigger::test::TestLibrary::schemaPath()));
    // The recursive query yields 0 to superseded inclusive, one row more than superseded. Three
    // uuids keep a row each, which leaves cleanBatchSize * 2 + 5 deletions, more than two batches
    // can hold, and the returned count must cover them all.
    const int superseded = static_cast<int>(SyncSession::cleanBatchSize) * 2 + 7;
    db.execute_or_throw("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(superseded)
        + ") INSERT INTO changeLog(modifiedDate, modTable, modUUID, modType, modColumn, modValue) "
          "SELECT i, 'Publication', 'P' || (i % 3), 2, 'title', i FROM n");
    SyncSession session;
    EXPECT_EQ(session.cleanChangeLog(db.handle()), static_cast<size_t>(superseded + 1 - 3));
    sqlite3pp::query rest(db, "SELECT group_concat(modValue) FROM (SELECT modValue FROM changeLog ORDER BY modUUID)");
    // Rows 0..superseded, P0/P1/P2 in turn: each uuid keeps its last row.
    std::vector<int> newest(3);
    // Later indexes overwrite earlier ones: with superseded = 10 this gives 9, 10 and 8 for P0, P1
    // and P2, the order in which the query sorts them.
    for (int i = 0; i <= superseded; ++i) {
        newest[i % 3] = i;
    }
    EXPECT_EQ(rest.begin()->get(0),
        std::to_string(newest[0]) + "," + std::to_string(newest[1]) + "," + std::to_string(newest[2]));
}

} // namespace
