/*
 * Merges patches that were altered after their export, or cancelled in mid-statement, into device
 * B's library and checks what reaches it. The fixture fills device A's library, starts a new
 * revision there and copies the file to B, so both share content and history. A test then edits A,
 * exports a patch, in most cases changes that patch with plain SQL, and merges it into B. Effects
 * are judged by comparing text taken from B before and after the merge, either of its bookkeeping
 * tables or of everything it holds.
 */
#include "mergeloom/SyncSession.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

using trigger::test::TestLibrary;

using trigger::test::homeFile;

namespace {

// One change for addChanges to write. The type is 0 for an insertion, 1 for a deletion and 2 for
// the update of one column. An empty column is written as NULL, while the value is bound as text
// even when it is empty.
struct ChangeRow {
    std::string table;
    std::string uuid;
    int type;
    std::string column; // empty for insertions and deletions
    std::string value;
};

// Adds change rows to a patch, in its revision, newer than anything the libraries hold.
void addChanges(const std::string& patch, const std::vector<ChangeRow>& rows)
{
    sqlite3pp::database hostile(patch);
    // The SELECT yields one change for each row of the patch's revisionLog. With one revision in
    // the patch, every ChangeRow becomes exactly one change, and the count of recorded changes in
    // the bookkeeping test rests on that.
    sqlite3pp::command add(hostile,
        "INSERT INTO changeLog(modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision) "
        "SELECT 9e9, ?, ?, ?, ?, ?, 'device-A', uuid FROM revisionLog");
    for (const auto& row : rows) {
        add.bind(1, row.table).bind(2, row.uuid).bind(3, row.type);
        if (row.column.empty()) {
            // The statement is reused and keeps its bindings between runs, so NULL has to be bound
            // outright, or the column name of the row before would be written again.
            add.bind(4, nullptr);
        } else {
            add.bind(4, row.column);
        }
        add.bind(5, row.value);
        add.execute_or_throw();
    }
}

// Interrupts a merge that is still running after a time no merge of these small patches needs,
// so that a hang fails the test instead of stalling it.
class HangGuard {
public:
    explicit HangGuard(std::chrono::seconds limit)
        : limit_(limit)
    { }
    // A std::thread destroyed while still joinable ends the program, so the watcher is joined here
    // even when a failed assertion skipped the explicit stop().
    ~HangGuard() { stop(); }

    // Meant to be called once per guard, since assigning to a thread that is still joinable
    // terminates the program. The thread keeps a pointer to this object, so the guard must outlive
    // the merge.
    void watch(sqlite3* connection)
    {
        watcher_ = std::thread([this, connection] {
            std::unique_lock lock(mutex_);
            // The predicate is tested before waiting as well, so a stop() that comes before the
            // thread reaches this line is not missed. The wait answers false only when the limit
            // has passed with stopped_ still unset.
            if (!changed_.wait_for(lock, limit_, [this] { return stopped_; })) {
                hung_ = true;
                // SQLite allows this call from another thread than the one running the statement,
                // which then ends with an interrupt error instead of going on.
                sqlite3_interrupt(connection);
            }
        });
    }
    // Answers whether the merge had to be interrupted.
    bool stop()
    {
        {
            // The lock covers only the flag. The watcher has to take the mutex again to leave its
            // wait, so joining it while holding the lock would deadlock.
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        // There is no thread to join if watch() was never called, or when the destructor runs
        // after an explicit stop().
        if (watcher_.joinable()) {
            watcher_.join();
        }
        // Read without the lock, because the join has ended the only other thread that writes it.
        return hung_;
    }

private:
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool hung_ = false;
    std::thread watcher_;
};

// Whether a statement of the connection is in the middle of its steps.
bool statementRunning(sqlite3* connection)
{
    // Walks the connection's prepared statements. SQLite calls one busy once it has been stepped
    // and has neither run to its end nor been reset.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement;
         statement = sqlite3_next_stmt(connection, statement)) {
        if (sqlite3_stmt_busy(statement)) {
            return true;
        }
    }
    return false;
}

// Device A's library with a publication, copied to device B.
class HostilePatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(patches);
        p = a.addPublication("Base title", 2000);
        a.newRevision();
        std::filesystem::copy_file(a.path(), homeFile("b.sqlite"));
        // Opened only after the copy, because copy_file throws if its target already exists. This
        // is also why b is a pointer while a is a plain member.
        b = std::make_unique<TestLibrary>(homeFile("b.sqlite"), "device-B");
    }

    // Flattens B's two metadata tables and its revision ids into one string, so that a single
    // comparison shows any added, lost or altered row. The inner ORDER BY keeps the order steady,
    // and an empty table, for which group_concat gives NULL, counts as empty text. The changeLog
    // is left out because a merge adds to it.
    std::string bookkeeping()
    {
        return b->text("SELECT group_concat(uuid || key || value, '|') FROM (SELECT * FROM LocalMetadata ORDER BY "
                       "ROWID)")
                   .value_or("")
            + "\n"
            + b->text("SELECT group_concat(uuid || key || value, '|') FROM (SELECT * FROM Metadata ORDER BY ROWID)")
                  .value_or("")
            + "\n"
            + b->text("SELECT group_concat(uuid, '|') FROM (SELECT uuid FROM revisionLog ORDER BY ROWID)").value_or("");
    }

    const std::string patches = homeFile("patches");
    TestLibrary a{homeFile("a.sqlite"), "device-A"};
    std::unique_ptr<TestLibrary> b;
    std::string p;
};

TEST_F(HostilePatchTest, APatchCannotRewriteTheLibrarysOwnBookkeeping)
{
    a.set("Publication", p, "title", "legitimate edit");
    const std::string revision = a.currentRevision();
    const std::string patch = a.exportPatch(patches);
    const std::string creatorRow = b->text("SELECT uuid FROM LocalMetadata WHERE key = 'db_creator_id'").value();
    const std::string globalRow = b->text("SELECT uuid FROM Metadata WHERE key = 'library_global_id'").value();
    // The updates aim at rows B really holds, and the metadata insertions at rows planted in the
    // patch below. The spelling varies because SQLite matches table names without regard to case,
    // so a comparison by exact letters would let some through.
    std::vector<ChangeRow> rows = {
        {"LocalMetadata", creatorRow, 2, "value", "forged-device"},
        {"LOCALMETADATA", "FORGED-LOCAL", 0, "", ""},
        {"Metadata", globalRow, 2, "value", "forged-library"},
        {"metadata", "FORGED-SHARED", 0, "", ""},
        {"changelog", "FORGED-CHANGE", 0, "", ""},
    };
    {
        // Rows the insertions above would copy in.
        sqlite3pp::database hostile(patch);
        hostile.execute_or_throw("INSERT INTO LocalMetadata(uuid, key, value) VALUES('FORGED-LOCAL', 'db_creator_id', "
                                 "'forged-device')");
        hostile.execute_or_throw(
            "INSERT INTO Metadata(uuid, key, value) VALUES('FORGED-SHARED', 'library_global_id', 'forged-library')");
    }
    sqlite3pp::query revisions(b->db(), "SELECT uuid FROM revisionLog");
    // Adds a deletion for every revision B knows, so obeying the patch would empty B's
    // revisionLog.
    for (const auto& row : revisions) {
        rows.push_back({"revisionlog", row.get(0).value_or(""), 1, "", ""});
    }
    addChanges(patch, rows);
    const std::string before = bookkeeping();

    testing::internal::CaptureStderr();
    const auto result = b->merge(patch);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.done);
    // The ordinary edit in the same patch must still arrive: only the changes to bookkeeping
    // tables are passed over, not the whole patch.
    EXPECT_EQ(b->text("SELECT title FROM Publication WHERE uuid = '" + p + "'"), "legitimate edit");
    EXPECT_EQ(result.applied, std::vector<std::string>{revision});
    EXPECT_EQ(bookkeeping(), before);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM changeLog WHERE modUUID = 'FORGED-CHANGE' AND modType = 0"), 1);
    // Changes that are not carried out are recorded all the same. The expected number is the five
    // fixed rows plus one per revision, so 7 if B knew two revisions.
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM changeLog WHERE modTable NOT IN ('Publication', 'Author', "
                       "'OrderedAuthor') AND modifiedDate = 9e9"),
        static_cast<long long>(rows.size()));
    // The log must quote each name in the spelling the patch used.
    for (const char* table : {"LocalMetadata", "LOCALMETADATA", "Metadata", "metadata", "changelog", "revisionlog"}) {
        EXPECT_NE(log.find(std::string("'") + table + "'"), std::string::npos) << table << "\n" << log;
    }
}

TEST_F(HostilePatchTest, ASessionMergesOnlyTheTablesItIsGivenMatchedAsSQLiteMatchesNames)
{
    a.set("Publication", p, "title", "arrives");
    // A regular insertion, but into a table missing from the list below, so it must stay out.
    const std::string author = a.addAuthor("Meitner", "Lise");
    const std::string patch = a.exportPatch(patches);
    const std::string creatorRow = b->text("SELECT uuid FROM LocalMetadata WHERE key = 'db_creator_id'").value();
    addChanges(patch, {{"LocalMetadata", creatorRow, 2, "value", "forged-device"}});
    const std::string before = bookkeeping();
    // The list holds one wanted table in other letter case, two bookkeeping tables and one name
    // that no table has. The last must be reported without failing the merge.
    TestLibrary::MergeOptions options;
    // The logs and metadata tables stay out even when a caller names them.
    options.tables = std::vector<std::string>{"PUBLICATION", "LocalMetadata", "revisionLog", "NoSuchTable"};
    testing::internal::CaptureStderr();
    const auto result = b->merge(patch, options);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.done);
    EXPECT_EQ(b->text("SELECT title FROM Publication WHERE uuid = '" + p + "'"), "arrives");
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM Author WHERE uuid = '" + author + "'"), 0);
    EXPECT_EQ(bookkeeping(), before);
    for (const char* table : {"'LocalMetadata'", "'revisionLog'", "'NoSuchTable'", "'Author'"}) {
        EXPECT_NE(log.find(table), std::string::npos) << table << "\n" << log;
    }
}

TEST_F(HostilePatchTest, APatchWhoseDataTableIsAnEndlessViewIsRefusedAtOnce)
{
    a.addPublication("arrives with the view in its place");
    const std::string patch = a.exportPatch(patches);
    {
        sqlite3pp::database hostile(patch);
        hostile.execute_or_throw("DROP TABLE Publication");
        // The recursion has no end condition, so reading this view would never run out of rows.
        // Its columns are named like those of a table, which leaves the kind of the object as the
        // sign to refuse it by.
        hostile.execute_or_throw(
            "CREATE VIEW Publication AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
            "SELECT i AS ROWID, 'ENDLESS' AS uuid, 0 AS created_at, 0 AS updated_at, 'endless' AS title, "
            "i AS year, NULL AS journal, NULL AS rating, NULL AS cover FROM n");
    }
    const std::string before = b->dumpEverything();
    HangGuard guard(std::chrono::seconds(20));
    TestLibrary::MergeOptions options;
    // The guard needs the merge's own connection, which is known only once the merge has opened
    // it.
    options.connectionOpened = [&](sqlite3* connection) { guard.watch(connection); };
    testing::internal::CaptureStderr();
    const auto result = b->merge(patch, options);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(guard.stop()) << "the merge ran until it was interrupted";
    EXPECT_TRUE(result.cancelled);
    // The merge gave up by itself, so the cancel must not be put down to the caller, and the
    // reason has to name the table and its kind.
    EXPECT_FALSE(result.cancelledByShouldCancel);
    EXPECT_NE(result.reason.find("Publication is no ordinary table but a 'view'"), std::string::npos) << result.reason;
    EXPECT_EQ(b->dumpEverything(), before);
    // The library is not left locked.
    b->exec("BEGIN IMMEDIATE; COMMIT");
}

TEST_F(HostilePatchTest, ACancelArrivingWhileAStatementRunsStopsThatStatement)
{
    // Enough rows that copying them takes a statement well past the instructions between two polls.
    const int rows = trigger::SyncSession::cancelPollInstructions / 5;
    a.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows)
        + ") INSERT INTO Publication(uuid, title, year) SELECT 'MANY-' || i, 'many', i FROM n");
    const std::string patch = a.exportPatch(patches);
    const std::string before = b->dumpEverything();
    sqlite3* merging = nullptr;
    int answeredInsideAStatement = 0;
    TestLibrary::MergeOptions options;
    // Handed over before the first poll, since shouldCancel looks through this connection's
    // statements. Both callbacks refer to locals, which have to live until merge returns.
    options.connectionOpened = [&](sqlite3* connection) { merging = connection; };
    // The cancel is asked for only while a statement runs: between statements the merge carries on.
    options.shouldCancel = [&] {
        const bool inside = statementRunning(merging);
        answeredInsideAStatement += inside ? 1 : 0;
        return inside;
    };
    const auto result = b->merge(patch, options);
    // Shows that at least one poll came while a statement was running; polls made only between
    // statements would leave this at 0 and the merge would finish.
    EXPECT_GT(answeredInsideAStatement, 0);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.cancelledByShouldCancel) << result.reason;
    EXPECT_FALSE(result.done);
    EXPECT_EQ(b->dumpEverything(), before);
    // The same patch without a cancel goes in completely, so the stopped attempt left nothing
    // behind that blocks a later one.
    EXPECT_TRUE(b->merge(patch).done);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM Publication WHERE title = 'many'"), rows);
}

} // namespace
