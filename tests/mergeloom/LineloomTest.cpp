/*
 * Checks how revision graphs are built from a library's logs, joined, walked and sorted by date.
 * Most tests start from the small log that writeLog puts into a database: a line of revisions on
 * device A, one on B that takes A's in as a remote parent, a lone one on C and one known only from
 * its changes. The tests for joining and for equal dates build their graphs by hand, because they
 * need entries that contradict each other.
 */
#include "mergeloom/Lineloom.h"
#include "mergeloom/sqlite3pp/database.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using trigger::DBRevisionSet;
using trigger::Lineloom;
using trigger::RevisionGraph;

using trigger::test::homeFile;

namespace {

// Revisions (date, uuid, localParent, remoteParent, device) and changes per revision.
void writeLog(sqlite3pp::database& db)
{
    db.execute_or_throw(trigger::test::TestLibrary::readFile(trigger::test::TestLibrary::schemaPath()));
    // Revision b2 joins the two lines, with b1 as local and a2 as remote parent. The date of b1
    // lies between those of a1 and a2, so a sort by date has to interleave the devices. The id
    // 'orphan' has changes but no row in revisionLog.
    db.execute_or_throw("INSERT INTO revisionLog(modifiedDate, uuid, localParent, remoteParent, device) VALUES"
                        "(100.5, 'a1', NULL, NULL, 'A'),"
                        "(200.25, 'a2', 'a1', NULL, 'A'),"
                        "(150, 'b1', NULL, NULL, 'B'),"
                        "(300, 'b2', 'b1', 'a2', 'B'),"
                        "(400, 'c1', NULL, NULL, 'C');"
                        "INSERT INTO changeLog(modifiedDate, modTable, modUUID, modType, device, dbRevision) VALUES"
                        "(101, 'Publication', 'p', 0, 'A', 'a1'), (102, 'Publication', 'q', 0, 'A', 'a1'),"
                        "(301, 'Publication', 'p', 1, 'B', 'b2'),"
                        "(50, 'Author', 'x', 0, 'D', 'orphan'), (60, 'Author', 'y', 0, 'D', 'orphan');");
}

TEST(Lineloom, BuildsTheGraphOfAFileWithParentsDatesAndChangeCounts)
{
    const std::string path = homeFile("graph.sqlite");
    {
        // The block closes the database before the graph is built from its path.
        sqlite3pp::database db(path);
        writeLog(db);
    }
    const RevisionGraph graph = Lineloom::buildRevisionGraph(path);
    // Five rows of revisionLog plus the revision found only in changeLog.
    ASSERT_EQ(graph.size(), 6u);
    // The values are id, local parent, remote parent, device, date and number of changes. A NULL
    // parent appears as an empty string, as in a1 below.
    EXPECT_EQ(graph.at("b2"), (DBRevisionSet{"b2", "b1", "a2", "B", 300, 1}));
    EXPECT_EQ(graph.at("a1"), (DBRevisionSet{"a1", "", "", "A", 100.5, 2}));
    EXPECT_EQ(graph.at("a2").changeCount, 0u);
    // A revision known only from its changes is dated by its first one.
    EXPECT_EQ(graph.at("orphan"), (DBRevisionSet{"orphan", "", "", "D", 50, 2}));
}

TEST(Lineloom, BuildingFromAHandleReadsTheSameGraph)
{
    // A database in memory belongs to its connection alone, so only the handle can lead to these
    // rows.
    sqlite3pp::database db(":memory:");
    writeLog(db);
    const RevisionGraph graph = Lineloom::buildRevisionGraph(db.handle());
    EXPECT_EQ(graph.size(), 6u);
    EXPECT_EQ(graph.at("c1").modifiedDate, 400);
}

TEST(Lineloom, BuildingFromAnUnreadableFileThrowsAndCreatesNothing)
{
    const std::string missing = homeFile("missing.sqlite");
    EXPECT_THROW(Lineloom::buildRevisionGraph(missing), std::runtime_error);
    // Opening for reading must not leave an empty file behind, which SQLite would do if it were
    // allowed to create one.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string garbage = homeFile("garbage.sqlite");
    std::ofstream(garbage) << "this is no database, not even close to one; it only has to be long enough";
    EXPECT_THROW(Lineloom::buildRevisionGraph(garbage), std::runtime_error);

    const std::string empty = homeFile("empty.sqlite");
    // A valid database without the log tables must be refused as well, not read as an empty graph.
    sqlite3pp::database(empty).execute_or_throw("CREATE TABLE other(x)");
    EXPECT_THROW(Lineloom::buildRevisionGraph(empty), std::runtime_error);
}

TEST(Lineloom, MergeRightIntoLeftAddsOnlyWhatLeftLacks)
{
    RevisionGraph left{{"a", DBRevisionSet{"a", "", "", "A", 1, 3}}};
    const RevisionGraph right{
        {"a", DBRevisionSet{"a", "x", "", "A", 9, 0}}, {"b", DBRevisionSet{"b", "a", "", "B", 2, 1}}};
    Lineloom::mergeRightIntoLeft(left, right);
    ASSERT_EQ(left.size(), 2u);
    // For an id both sides know, the left entry stays: date 1 is kept although the right one says
    // 9. Only b is copied over.
    EXPECT_EQ(left.at("a").modifiedDate, 1);
    EXPECT_EQ(left.at("b"), right.at("b"));
}

TEST(Lineloom, SubgraphWalksLocalAndRemoteParents)
{
    sqlite3pp::database db(":memory:");
    writeLog(db);
    struct Case {
        const char* revision;
        const char* candidate;
        bool expected;
    };
    // A revision counts as part of its own subgraph, and the walk goes from child to parent only,
    // so b1 is not found from a2. An unknown start answers false instead of failing. The last
    // candidate would match every row if it were pasted into the SQL.
    const Case cases[] = {
        {"b2", "b2", true},
        {"b2", "b1", true},
        {"b2", "a2", true},
        {"b2", "a1", true}, // through the remote parent
        {"a2", "b1", false},
        {"b2", "c1", false},
        {"c1", "a1", false},
        {"unknown", "a1", false},
        {"b2", "' OR 1=1 --", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lineloom::revisionIsPartOfSubgraphWithParent(db.handle(), c.revision, c.candidate), c.expected)
            << c.revision << " <- " << c.candidate;
    }
    // A damaged log with a cycle still answers.
    db.execute_or_throw("UPDATE revisionLog SET localParent = 'b2' WHERE uuid = 'b1'");
    // Now b1 and b2 are each other's local parent. A negative answer needs the whole reachable
    // set, so the walk ends only if it does not revisit revisions.
    EXPECT_FALSE(Lineloom::revisionIsPartOfSubgraphWithParent(db.handle(), "b2", "c1"));
    // Found by way of b1, b2, a2 and a1; without the update b1 would have no parent to start from.
    EXPECT_TRUE(Lineloom::revisionIsPartOfSubgraphWithParent(db.handle(), "b1", "a1"));
}

TEST(Lineloom, SortsChronologicallyLeavingOutAndLoggingUnknownIds)
{
    sqlite3pp::database db(":memory:");
    writeLog(db);
    const RevisionGraph graph = Lineloom::buildRevisionGraph(db.handle());
    testing::internal::CaptureStderr();
    const auto sorted = Lineloom::sortRevisionsChronologically(graph, {"c1", "a2", "nope", "orphan", "a1", "b1"});
    const std::string log = testing::internal::GetCapturedStderr();
    // The dates are 50, 100.5, 150, 200.25 and 400. The unknown id is dropped without disturbing
    // the others, and b2 is absent because it was not asked for.
    EXPECT_EQ(sorted, (std::vector<std::string>{"orphan", "a1", "b1", "a2", "c1"}));
    EXPECT_NE(log.find("trigger::Lineloom::sortRevisionsChronologically - encountered unknown revision nope - is "
                       "this on purpose?"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Lineloom.cpp:"), std::string::npos) << "log lines carry file and line: " << log;
}

TEST(Lineloom, SortKeepsOnlyTheFirstGivenOfRevisionsWithTheSameDate)
{
    const RevisionGraph graph{{"x", DBRevisionSet{"x", "", "", "A", 5, 0}},
        {"y", DBRevisionSet{"y", "", "", "B", 5, 0}}, {"z", DBRevisionSet{"z", "", "", "B", 1, 0}}};
    // Both x and y have date 5, so the order of the given ids decides which one stays, while z
    // with date 1 sorts first wherever it is given.
    EXPECT_EQ(Lineloom::sortRevisionsChronologically(graph, {"y", "x", "z"}), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(Lineloom::sortRevisionsChronologically(graph, {"x", "y", "z"}), (std::vector<std::string>{"z", "x"}));
}

} // namespace
