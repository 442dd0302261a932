// Revision queries: which revisions hold changes worth sending, other
// devices' revisions and the remote parent, with ids from merged rows bound.

#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "ZRFoundation/sync/merge/ZRRevisionControl.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"

using ZRAssets::RevisionControl;

namespace {

// A connection with the two logs, filled by the test.
class RevisionLogs {
public:
    // Each instance opens its own in-memory database, so logs made in different tests, or two in
    // one test, share no rows and vanish with the object.
    RevisionLogs()
        : db(":memory:")
    {
        // Both tables come from one call holding two statements. A schema that fails to build
        // throws here, before a query could give a misleading answer.
        db.execute_or_throw("CREATE TABLE changeLog (ROWID INTEGER PRIMARY KEY, modifiedDate REAL, modTable TEXT, "
                            "modUUID TEXT, modType INTEGER, modColumn TEXT, modValue, device TEXT, dbRevision TEXT);"
                            "CREATE TABLE revisionLog (ROWID INTEGER PRIMARY KEY, modifiedDate REAL, uuid TEXT, "
                            "localParent TEXT, remoteParent TEXT, device TEXT)");
    }
    // Date, table and object are the same in every row, so an answer can differ only through the
    // revision, device, type and column passed in. The tests use type 0 for an insertion, 1 for a
    // deletion and 2 for an update. Leaving out the column stores NULL.
    void change(const std::string& revision, const std::string& device, int type, const std::string& column = {})
    {
        sqlite3pp::command add(db,
            "INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, device, dbRevision) "
            "VALUES (1.0, 'Publication', 'P', ?, ?, ?, ?)");
        add.bind(1, type);
        // NULL and an empty string are different values in SQL. The "unnamed" case depends on a
        // real NULL, so an empty argument is not bound as text.
        if (column.empty())
            add.bind(2, nullptr);
        else
            add.bind(2, column);
        add.bind(3, device);
        add.bind(4, revision);
        add.execute_or_throw();
    }
    // Both parent columns stay NULL, which lets a test see exactly which rows an update of the
    // remote parent touched.
    void revision(const std::string& uuid, const std::string& device)
    {
        sqlite3pp::command add(db, "INSERT INTO revisionLog (modifiedDate, uuid, device) VALUES (1.0, ?, ?)");
        add.bind_all(uuid, device);
        add.execute_or_throw();
    }

    // Public because the functions under test take the raw handle, and because one test drops a
    // table to make a query fail.
    sqlite3pp::database db;
};

// A revision has to pass two conditions: the changes were made by the device asked about, and at
// least one of them is something other than an update of a bookkeeping column. Each revision
// logged below fails or passes for one distinct reason.
TEST(ZRRevisionControl, OnlyThisDevicesRevisionsWithMoreThanBookkeepingUpdatesAreInteresting)
{
    RevisionLogs logs;
    logs.change("bookkeeping", "me", 2, "updated_at");
    logs.change("bookkeeping", "me", 2, "times_read");
    logs.change("titled", "me", 2, "updated_at");
    logs.change("titled", "me", 2, "title");
    logs.change("deletion", "me", 1);
    logs.change("insertion", "me", 0);
    // The title would make this revision interesting, so the device alone rules it out.
    logs.change("other", "someone else", 2, "title");
    // An update naming no column is not surely a bookkeeping one.
    logs.change("unnamed", "me", 2, "updated_at");
    // This row has a NULL column. In SQL, NULL NOT IN (...) yields NULL rather than true, so a
    // plain list comparison would drop the row and wrongly leave the revision with its bookkeeping
    // update only.
    logs.change("unnamed", "me", 2);
    // Interesting only after many bookkeeping updates.
    for (int step = 0; step < 50; ++step)
        logs.change("late", "me", 2, "times_read");
    // Row 51 of its revision is the first that counts, so a query that looks at only the first few
    // rows would answer false.
    logs.change("late", "me", 2, "title");
    struct Case {
        std::string revision;
        bool interesting;
    };
    // "unknown" was never logged, and a revision without rows counts as uninteresting rather than
    // as an error.
    for (const Case& c : {Case{"bookkeeping", false}, Case{"titled", true}, Case{"deletion", true},
             Case{"insertion", true}, Case{"other", false}, Case{"unknown", false}, Case{"unnamed", true},
             Case{"late", true}}) {
        EXPECT_EQ(RevisionControl::revisionHasInterestingChanges(logs.db.handle(), c.revision, "me"), c.interesting)
            << c.revision;
    }
    // A revision asked for twice is answered once.
    std::vector<std::string> all{"bookkeeping", "titled", "deletion", "insertion", "other", "titled", "late"};
    // Seven ids go in, "titled" twice, and four come out. The result is sorted before the
    // comparison because the order of the answer is not part of what is checked.
    std::vector<std::string> found = RevisionControl::revisionsWithInterestingChanges(logs.db.handle(), all, "me");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"deletion", "insertion", "late", "titled"}));
    EXPECT_TRUE(RevisionControl::revisionsWithInterestingChanges(logs.db.handle(), {}, "me").empty());
}

TEST(ZRRevisionControl, IdsFromMergedRowsAreValuesNeverSQL)
{
    // Revision and device ids arrive in other computers' rows; quotes in them are plain characters.
    RevisionLogs logs;
    // Pasted between quotes, this id would turn a comparison into = 'r' OR '1'='1', which holds
    // for every row.
    const std::string hostile = "r' OR '1'='1";
    logs.change("mine", "me", 2, "title");
    logs.change(hostile, "it's me", 2, "title");
    logs.revision("mine", "me");
    logs.revision(hostile, "it's me");
    logs.revision("third", "x' OR 'a'='a");

    // The device id carries a single unpaired quote, which would break the statement if it were
    // pasted in instead of bound.
    EXPECT_EQ(RevisionControl::revisionsWithInterestingChanges(logs.db.handle(), {hostile}, "it's me"),
        std::vector<std::string>{hostile});
    // The log does hold an interesting revision by "me", so an id that acted as a condition could
    // reach that row. As a plain value it matches only the row of the other device.
    EXPECT_TRUE(RevisionControl::revisionsWithInterestingChanges(logs.db.handle(), {hostile}, "me").empty());
    // Two of the three revisions come from other devices. Read as SQL, the part after OR would be
    // true for every row and the count would be 3.
    EXPECT_EQ(RevisionControl::numRevisionsNotMadeByDevice(logs.db.handle(), "x' OR 'a'='a"), 2);
    EXPECT_EQ(RevisionControl::numRevisionsNotMadeByDevice(logs.db.handle(), "it's me"), 2);

    EXPECT_TRUE(RevisionControl::updateRemoteParentForRevision(logs.db.handle(), hostile, "p'; DROP TABLE x; --"));
    // ifnull turns an untouched NULL parent into empty text, so such a row reads "mine=". Listing
    // every row shows that only the revision with the quoted id was changed.
    sqlite3pp::query parents(logs.db, "SELECT uuid, ifnull(remoteParent, '') FROM revisionLog ORDER BY ROWID");
    std::vector<std::string> rows;
    for (const auto& row : parents)
        rows.push_back(row.get(0).value_or("") + "=" + row.get(1).value_or(""));
    EXPECT_EQ(rows, (std::vector<std::string>{"mine=", hostile + "=p'; DROP TABLE x; --", "third="}));
}

// The count reports failures as negative numbers, so a caller can tell an empty log (0) from a
// missing connection (-1) and a failed query (-2).
TEST(ZRRevisionControl, CountsAndParentsAnswerTheirFixedValues)
{
    RevisionLogs logs;
    EXPECT_EQ(RevisionControl::numRevisionsNotMadeByDevice(logs.db.handle(), "me"), 0);
    EXPECT_EQ(RevisionControl::numRevisionsNotMadeByDevice(nullptr, "me"), -1);
    // The handle stays valid while its table is gone, which separates a failing query from a null
    // connection.
    logs.db.execute_or_throw("DROP TABLE revisionLog");
    EXPECT_EQ(RevisionControl::numRevisionsNotMadeByDevice(logs.db.handle(), "me"), -2);
    EXPECT_FALSE(RevisionControl::updateRemoteParentForRevision(nullptr, "r", "p"));
    // A second set of logs is needed because the first no longer has its revision table. An UPDATE
    // that matches no row still succeeds in SQL, hence true for an unknown revision.
    RevisionLogs fresh;
    EXPECT_TRUE(RevisionControl::updateRemoteParentForRevision(fresh.db.handle(), "no such revision", "p"));
}

TEST(ZRRevisionControl, TheUninterestingColumnsAreTheTenBookkeepingColumns)
{
    const QSet<QString> expected{QStringLiteral("updated_at"), QStringLiteral("view_settings"),
        QStringLiteral("imported_date"), QStringLiteral("extensible_properties"), QStringLiteral("read_status"),
        QStringLiteral("update_count"), QStringLiteral("times_cited"), QStringLiteral("times_read"),
        QStringLiteral("refreshed_at"), QStringLiteral("lastread_read")};
    EXPECT_EQ(ZRMergeContext::uninterestingUpdatedFields(), expected);
    // The same names also exist as one comma-separated string with each name in single quotes.
    // Removing the first and last character of each piece gives the bare name to look up in the
    // set.
    const QStringList listed = ZRMergeContext::uninterestingUpdatedFieldsString().split(QLatin1Char(','));
    EXPECT_EQ(listed.size(), 10);
    for (const QString& name : listed)
        EXPECT_TRUE(expected.contains(name.mid(1, name.size() - 2)) && name.startsWith(QLatin1Char('\'')))
            << name.toStdString();
}

// The insertion happens now, and the two dates lie an hour before and an hour after it. That
// margin keeps clock resolution and the running time of the test from deciding the result.
TEST(ZRRevisionControl, NoInterestingChangeAfterTheLastOne)
{
    zr::test::merge::MergeLibraries libraries;
    ASSERT_TRUE(libraries.a->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('NEW', 't')")));
    ZRError error;
    EXPECT_TRUE(ZRMergeContext::interestingChangesHappenedSince(
        QDateTime::currentDateTimeUtc().addSecs(-3600), &error, libraries.a));
    EXPECT_FALSE(ZRMergeContext::interestingChangesHappenedSince(
        QDateTime::currentDateTimeUtc().addSecs(3600), &error, libraries.a));
    // A false answer could also come from a failed query, so the error has to be null for the
    // second expectation to mean "no changes".
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
}

} // namespace
