/*
 * Checks what a merge does to two libraries that began as copies of each other. The fixture fills
 * A's library, starts a new revision and copies the file to B; tests then change one or both
 * sides, export patches and merge them, usually comparing the data of both at the end. They cover
 * which change wins, what happens to references, what is recorded, and that a cancelled or failed
 * merge leaves no trace. Some tests call SyncSession directly to reach its callbacks, and the last
 * ones watch the files SQLite opens and the size of the library.
 */
#include "mergeloom/SyncSession.h"
#include "mergeloom/SyncSessionExceptions.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using trigger::SyncSession;
using trigger::test::TestLibrary;
using Blob = sqlite3pp::value::blob;

using trigger::test::homeFile;

namespace {

// Device A's library with a publication P by author X (link L), copied to device B: both
// start from the same content and the same history.
class MergeTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(patches);
        p = a.addPublication("Base title", 2000);
        x = a.addAuthor("Noether", "Emmy");
        link = a.addLink(p, x, 0);
        // Ends the shared part of the history before the copy, so that later changes on A fall
        // into a revision of their own.
        a.newRevision();
        // Has to precede opening b, because copy_file refuses a target that already exists.
        std::filesystem::copy_file(a.path(), homeFile("b.sqlite"));
        b = std::make_unique<TestLibrary>(homeFile("b.sqlite"), "device-B");
    }

    // Each side sends its current revision to the other, A's arriving first at B.
    void exchange()
    {
        // Both patches are taken before either merge, so neither can contain changes that just
        // arrived from the other side.
        const std::string fromA = a.exportPatch(patches);
        const std::string fromB = b->exportPatch(patches);
        ASSERT_TRUE(b->merge(fromA).done);
        ASSERT_TRUE(a.merge(fromB).done);
    }

    std::string titleOf(TestLibrary& library, const std::string& uuid)
    {
        // The placeholder differs from every title used here, so a test can tell a deleted row
        // from one with another title.
        return library.text("SELECT title FROM Publication WHERE uuid = '" + uuid + "'").value_or("<no row>");
    }

    const std::string patches = homeFile("patches");
    TestLibrary a{homeFile("a.sqlite"), "device-A"};
    std::unique_ptr<TestLibrary> b;
    std::string p, x, link;
};

TEST_F(MergeTest, RemoteInsertionsArriveWithLinksCapturedBeforeTheirTargets)
{
    // The link is written first, its publication and author after it, all in one patch.
    const std::string pub = "PUB-NEW";
    const std::string author = "AUTHOR-NEW";
    // Neither uuid exists in A's tables yet, so the change log lists the link ahead of both rows
    // it depends on.
    a.addLink(pub, author, 1);
    a.execBound("INSERT INTO Author(uuid, lastName) VALUES(?, 'Hopper')", {author});
    a.execBound("INSERT INTO Publication(uuid, title, year, rating, cover) VALUES(?, 'Compilers', 1952, 4.5, ?)",
        {pub, Blob{0, 255, 7}});
    // With foreign keys enforced, a link put in before its targets would break its constraint
    // unless the merge orders the rows or defers the check.
    const auto result = b->merge(a.exportPatch(patches), {}, /*foreignKeys=*/true);
    ASSERT_TRUE(result.done);
    EXPECT_EQ(b->dumpData(), a.dumpData());
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    // The three type names run together: real for 4.5, blob for the cover and integer for 1952. A
    // merge that passed values through text would show up here.
    EXPECT_EQ(b->text("SELECT typeof(rating) || typeof(cover) || typeof(year) FROM Publication WHERE uuid = 'PUB-NEW'"),
        "realblobinteger");
}

TEST_F(MergeTest, ConcurrentEditsOfDifferentColumnsBothSurvive)
{
    a.set("Publication", p, "title", "Title from A");
    b->set("Publication", p, "year", 2024);
    b->set("Publication", p, "rating", 3.25);
    exchange();
    EXPECT_EQ(titleOf(a, p), "Title from A");
    // The year and rating set on B have reached A, next to A's own title. A merge of whole rows
    // would lose one side's edits.
    EXPECT_EQ(a.text("SELECT year || '/' || rating FROM Publication WHERE uuid = '" + p + "'"), "2024/3.25");
    EXPECT_EQ(a.dumpData(), b->dumpData());
}

TEST_F(MergeTest, OfTwoEditsOfOneColumnTheNewerWinsOnBothSides)
{
    struct Case {
        bool aFirst;
        const char* expected;
    };
    // The call made last is the newer edit: B's in the first round and A's in the second. The
    // second round starts from libraries that have already exchanged once, so its edits must also
    // beat the values of the first.
    for (const Case c : {Case{true, "from B"}, Case{false, "from A"}}) {
        if (c.aFirst) {
            a.set("Publication", p, "title", "from A");
            b->set("Publication", p, "title", "from B");
        } else {
            b->set("Publication", p, "title", "from B");
            a.set("Publication", p, "title", "from A");
        }
        exchange();
        EXPECT_EQ(titleOf(a, p), c.expected);
        EXPECT_EQ(titleOf(*b, p), c.expected);
    }
}

TEST_F(MergeTest, AnOlderRemoteEditDoesNotOverwriteANewerLocalOne)
{
    a.set("Publication", p, "title", "older, from A");
    b->set("Publication", p, "title", "newer, from B");
    // Only B merges here, so its own newer title has to hold against an incoming one without a
    // second exchange to even things out.
    ASSERT_TRUE(b->merge(a.exportPatch(patches)).done);
    EXPECT_EQ(titleOf(*b, p), "newer, from B");
}

TEST_F(MergeTest, AtTheSameTimeTheChangeOfTheLargerDeviceWinsOnBothSides)
{
    // Both copies must settle the column alike, whichever patch each merges first.
    for (const bool aMergesFirst : {true, false}) {
        a.set("Publication", p, "title", aMergesFirst ? "from A, A first" : "from A, B first");
        b->set("Publication", p, "title", aMergesFirst ? "from B, A first" : "from B, B first");
        // One time for both, later than every change before.
        const std::string tie = aMergesFirst ? "1900000000.5" : "1900000001.5";
        // Only the changes to this title in each library's current revision are given the common
        // time. The second round's time is one second later than the first's, so its edits are
        // newer than whatever the first round settled.
        for (TestLibrary* library : {&a, b.get()}) {
            library->exec("UPDATE changeLog SET modifiedDate = " + tie + " WHERE modColumn = 'title' AND modUUID = '"
                + p + "' AND dbRevision = '" + library->currentRevision() + "'");
        }
        const std::string fromA = a.exportPatch(patches);
        const std::string fromB = b->exportPatch(patches);
        // The two rounds merge in opposite order. A rule such as keeping the local value, or
        // taking the last one to arrive, would leave the copies different.
        if (aMergesFirst) {
            ASSERT_TRUE(a.merge(fromB).done);
            ASSERT_TRUE(b->merge(fromA).done);
        } else {
            ASSERT_TRUE(b->merge(fromA).done);
            ASSERT_TRUE(a.merge(fromB).done);
        }
        // With equal times the device names decide, and 'device-B' is greater than 'device-A', so
        // B's title is expected in both rounds.
        const std::string expected = aMergesFirst ? "from B, A first" : "from B, B first";
        EXPECT_EQ(titleOf(a, p), expected) << aMergesFirst;
        EXPECT_EQ(titleOf(*b, p), expected) << aMergesFirst;
        EXPECT_EQ(a.dumpData(), b->dumpData()) << aMergesFirst;
    }
}

TEST_F(MergeTest, AThirdCopyTakesTheLargerDevicesValueOfATieInEitherOrder)
{
    a.set("Publication", p, "title", "tie from A");
    b->set("Publication", p, "title", "tie from B");
    for (TestLibrary* library : {&a, b.get()}) {
        library->exec("UPDATE changeLog SET modifiedDate = 1700000000.5 WHERE modColumn = 'title' AND modUUID = '" + p
            + "' AND dbRevision = '" + library->currentRevision() + "'");
    }
    const std::string tieA = a.exportPatch(patches);
    const std::string tieB = b->exportPatch(patches);
    for (const bool aFirst : {true, false}) {
        // C has a file of its own and no part in either edit. The second patch it receives must be
        // weighed against the change recorded by the first merge, not against an edit made on C.
        TestLibrary c(homeFile(aFirst ? "c-a-first.sqlite" : "c-b-first.sqlite"), "device-C");
        ASSERT_TRUE(c.merge(aFirst ? tieA : tieB).done);
        ASSERT_TRUE(c.merge(aFirst ? tieB : tieA).done);
        EXPECT_EQ(titleOf(c, p), "tie from B") << aFirst;
    }
}

TEST_F(MergeTest, ADeletionBeatsAnUpdateMadeBeforeOrAfterIt)
{
    for (const bool deleteFirst : {true, false}) {
        const std::string target = a.addPublication(deleteFirst ? "deleted first" : "updated first");
        const std::string patch = a.exportPatch(patches);
        // The row has to exist on both sides first; otherwise B would have nothing to edit.
        ASSERT_TRUE(b->merge(patch).done);
        ASSERT_EQ(titleOf(*b, target), deleteFirst ? "deleted first" : "updated first");
        if (deleteFirst) {
            a.remove("Publication", target);
            // This edit carries the later time and would win against another update, yet it must
            // lose to the deletion.
            b->set("Publication", target, "title", "edited later on B");
        } else {
            b->set("Publication", target, "title", "edited earlier on B");
            a.remove("Publication", target);
        }
        exchange();
        EXPECT_EQ(titleOf(a, target), "<no row>") << deleteFirst;
        EXPECT_EQ(titleOf(*b, target), "<no row>") << deleteFirst;
        EXPECT_EQ(a.dumpData(), b->dumpData());
    }
}

TEST_F(MergeTest, LinksToADeletedRowAreRemovedOnBothSides)
{
    // A removes the publication with its link; B meanwhile gives it a second author.
    a.remove("OrderedAuthor", link);
    a.remove("Publication", p);
    const std::string y = b->addAuthor("Lovelace", "Ada");
    const std::string secondLink = b->addLink(p, y, 1);
    exchange();
    for (TestLibrary* library : {&a, b.get()}) {
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM Publication WHERE uuid = '" + p + "'"), 0);
        // This includes the link B added meanwhile, which A never knew when it deleted the
        // publication. The new author stays, since nothing about it refers to the deleted row.
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM OrderedAuthor"), 0) << library->device();
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM Author WHERE uuid = '" + y + "'"), 1);
    }
    EXPECT_EQ(a.dumpData(), b->dumpData());
    (void)secondLink;
}

TEST_F(MergeTest, SetNullReferencesAreClearedInsteadOfRemoved)
{
    for (TestLibrary* library : {&a, b.get()}) {
        library->setCapture(false);
        // The reference is declared in the schema, so the merge gets no list of links here. The
        // table has no capture triggers, which keeps the note out of every patch; only A's
        // deletion travels.
        library->exec("CREATE TABLE Note (ROWID INTEGER PRIMARY KEY , uuid TEXT UNIQUE NOT NULL, text TEXT, "
                      "publication_uuid TEXT REFERENCES Publication(uuid) ON DELETE SET NULL)");
        library->setCapture(true);
    }
    b->execBound("INSERT INTO Note(uuid, text, publication_uuid) VALUES('N1', 'keep me', ?)", {p});
    a.remove("OrderedAuthor", link);
    a.remove("Publication", p);
    ASSERT_TRUE(b->merge(a.exportPatch(patches)).done);
    // The note's own text stays and just the reference is emptied, as its delete rule says.
    EXPECT_EQ(b->text("SELECT text || '/' || ifnull(publication_uuid, 'null') FROM Note"), "keep me/null");
}

TEST_F(MergeTest, MergedChangesAreRecordedWithTheirRevisionsAndNotCapturedAgain)
{
    // Read before the edits, as they are recorded under this revision and the merge must report
    // the same id.
    const std::string revision = a.currentRevision();
    a.set("Publication", p, "title", "changed");
    a.addAuthor("Franklin", "Rosalind");
    const long long before = b->count("SELECT COUNT(*) FROM changeLog");
    const auto result = b->merge(a.exportPatch(patches));
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.applied, std::vector<std::string>{revision});
    // did-init and will-start first, then status and progress reports, done last.
    ASSERT_GE(result.events.size(), 5u);
    EXPECT_EQ(result.events[0], "didInit");
    EXPECT_EQ(result.events[1], "willStart");
    EXPECT_EQ(result.events[2], "status");
    EXPECT_EQ(result.events[3], "progress");
    EXPECT_EQ(result.events.back(), "done");
    // One change for the title and one for the inserted author. If the merge's own writes were
    // captured as well, the count would rise further and B would pass the changes on as its own.
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM changeLog"), before + 2);
    EXPECT_EQ(
        b->count("SELECT COUNT(*) FROM changeLog WHERE dbRevision = '" + revision + "' AND device = 'device-A'"), 2);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM revisionLog WHERE uuid = '" + revision + "' AND device = 'device-A'"), 1);
}

TEST_F(MergeTest, APatchOfSeveralRevisionsReportsThemOldestFirstAndAppliesOnlyOnce)
{
    std::vector<std::string> revisions;
    for (const char* title : {"one", "two", "three"}) {
        // The id is read before newRevision() replaces it, so it belongs to the title set on the
        // next line.
        revisions.push_back(a.currentRevision());
        a.set("Publication", p, "title", title);
        a.newRevision();
    }
    const std::string path = homeFile("several");
    // The ids are given as third, first, second, so the order expected below can come only from
    // sorting.
    ASSERT_TRUE(a.writePatch(path, {revisions[2], revisions[0], revisions[1]}));
    const auto first = b->merge(path);
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.applied, revisions);
    EXPECT_EQ(titleOf(*b, p), "three");

    const std::string state = b->dumpEverything();
    const auto again = b->merge(path);
    EXPECT_TRUE(again.done);
    // The second merge finishes normally but applies nothing, as B already has all three
    // revisions. Comparing the whole dump also shows that no log rows were added twice.
    EXPECT_TRUE(again.applied.empty());
    EXPECT_EQ(b->dumpEverything(), state);
}

TEST_F(MergeTest, AnUpdateOfARowMissingHereBringsTheRowAndItsInsertionChangesNothingLater)
{
    const std::string z = a.addPublication("Z");
    const std::string insertion = a.exportPatch(patches);
    a.set("Publication", z, "title", "Z renamed");
    const std::string update = a.exportPatch(patches);
    ASSERT_TRUE(b->merge(update).done);
    EXPECT_EQ(titleOf(*b, z), "Z renamed");
    // The insertion was exported while the title was still 'Z'. B already has the row with the
    // newer title, so the late patch must not bring the old one back.
    ASSERT_TRUE(b->merge(insertion).done);
    EXPECT_EQ(titleOf(*b, z), "Z renamed");
    EXPECT_EQ(b->dumpData(), a.dumpData());
}

// A row missing here while this library already knows a newer change of one of its columns (merged
// earlier, from a third device): the row comes in with that change's value, not the remote copy's.
// Rows present here are never touched by it.
TEST_F(MergeTest, ARowBroughtInTakesTheNewerColumnChangeKnownHere)
{
    const std::string z = a.addPublication("Z as A wrote it");
    const std::string insertion = a.exportPatch(patches);
    // Capture is off so that only the rows written by hand enter the log. They record a change
    // from a third device without the tables showing it, for both z and p.
    b->setCapture(false);
    for (const std::string& uuid : {z, p}) {
        b->exec("INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, "
                "dbRevision) VALUES (1900000000.5, 'Publication', '"
            + uuid + "', 2, 'title', 'newer, from C', 'device-C', 'revision-of-C')");
    }
    b->setCapture(true);
    ASSERT_TRUE(b->merge(insertion).done);
    EXPECT_EQ(titleOf(*b, z), "newer, from C");
    // B's log holds the same kind of newer change for p, but p was already here, so its title
    // stays as it is.
    EXPECT_EQ(titleOf(*b, p), "Base title");
}

TEST_F(MergeTest, ACancelledMergeLeavesTheLocalDatabaseUnchanged)
{
    a.set("Publication", p, "title", "never arrives");
    a.addPublication("neither does this");
    a.remove("OrderedAuthor", link);
    const std::string patch = a.exportPatch(patches);
    b->set("Publication", p, "year", 1234);
    const std::string before = b->dumpEverything();
    // How many times a full merge of this patch asks, found on a copy of B.
    std::filesystem::copy_file(b->path(), homeFile("probe.sqlite"));
    // The callback counts its calls and never cancels, since a counter that starts at 0 and rises
    // is never below 0. The probe is a copy, so B keeps its state for the real attempts.
    int checks = 0;
    ASSERT_TRUE(TestLibrary(homeFile("probe.sqlite"), "device-B").merge(patch, [&] { return ++checks < 0; }).done);
    // More than five checks make the three cancel points differ; with 6 they would be 1, 3 and 6.
    ASSERT_GT(checks, 5);
    // Cancelled at the first check, in the middle, and at the very last one.
    for (const int cancelAt : {1, checks / 2, checks}) {
        int polls = 0;
        // From the chosen poll on the answer stays true, so a session that asks again while it
        // unwinds gets the same answer. At the last point all the other work is done and must
        // still be undone.
        const auto result = b->merge(patch, [&] { return ++polls >= cancelAt; });
        EXPECT_TRUE(result.cancelled) << cancelAt;
        EXPECT_TRUE(result.cancelledByShouldCancel) << cancelAt;
        EXPECT_FALSE(result.done) << cancelAt;
        EXPECT_EQ(result.events.back(), "didCancel");
        EXPECT_EQ(b->dumpEverything(), before) << cancelAt;
    }
    // A merge of the same patch succeeds after three cancelled ones, so they neither marked its
    // revision as known nor harmed the file.
    const auto result = b->merge(patch);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(titleOf(*b, p), "never arrives");
    EXPECT_EQ(b->text("PRAGMA integrity_check"), "ok");
}

TEST_F(MergeTest, AFailureInsideTheMergeRollsBackAndCallsDidCancel)
{
    // The trigger makes B refuse one of the patch's rows with an error of its own, which stops the
    // merge from inside SQLite.
    b->exec("CREATE TRIGGER refuse BEFORE INSERT ON Publication WHEN NEW.title = 'poison' "
            "BEGIN SELECT RAISE(ABORT, 'poisoned'); END");
    a.set("Publication", p, "title", "would change");
    a.addPublication("poison");
    const std::string patch = a.exportPatch(patches);
    const std::string before = b->dumpEverything();
    testing::internal::CaptureStderr();
    const auto result = b->merge(patch);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.done);
    // did-cancel tells the caller why.
    EXPECT_FALSE(result.cancelledByShouldCancel);
    EXPECT_NE(result.reason.find("poisoned"), std::string::npos) << result.reason;
    // The edit of the other publication in the same patch must be gone too, whether or not it was
    // written before the failure.
    EXPECT_EQ(b->dumpEverything(), before);
    EXPECT_NE(log.find("[ERROR] SyncSession.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("poisoned"), std::string::npos) << log;
}

TEST_F(MergeTest, ASecondSyncOfARunningSessionIsRefused)
{
    const std::string patch = a.exportPatch(patches);
    const std::filesystem::path path(patch);
    sqlite3pp::database connection(b->path());
    // The session is used directly because the second call has to reach the very object that is
    // still at work.
    SyncSession session;
    bool innerRefused = false;
    const auto noStatus = [](void*, const char*) {};
    const auto noProgress = [](void*, float) {};
    const auto nothing = [](void*) {};
    const auto never = [](void*) { return false; };
    const auto noCancel = [](void*, const trigger::SyncSessionException&) {};
    const auto noDone = [](const std::vector<std::string>&, void*) {};
    session.sync(
        connection.handle(), path.filename().string(), path.parent_path().string(), noStatus, noProgress,
        [&](void*) {
            // Runs inside the outer sync, when the session already counts as busy. The inner call
            // uses the same arguments, so its only reason to be refused is the running session.
            EXPECT_TRUE(session.isSyncing());
            try {
                session.sync(connection.handle(), path.filename().string(), path.parent_path().string(), noStatus,
                    noProgress, nothing, nothing, never, noCancel, noDone, nullptr);
            } catch (const trigger::SyncSessionAlreadySyncingException&) {
                innerRefused = true;
            }
        },
        nothing, never, noCancel, noDone, nullptr);
    EXPECT_TRUE(innerRefused);
    // The refused inner call must not have kept the busy mark standing after the outer one ended.
    EXPECT_FALSE(session.isSyncing());
}

TEST_F(MergeTest, ARemoteFileThatCannotBeAttachedThrowsBeforeDidInit)
{
    std::ofstream(homeFile("garbage")) << std::string(4096, 'x');
    // A proper database without a library's tables, to go with a file that is no database and one
    // that does not exist. All three must end in the same exception.
    sqlite3pp::database(homeFile("no-library")).execute_or_throw("CREATE TABLE other(x)");
    for (const char* name : {"missing", "garbage", "no-library"}) {
        bool initialised = false;
        sqlite3pp::database connection(b->path());
        SyncSession session;
        // The empty callbacks are passed on purpose: the only one set would show that the session
        // went past attaching the file.
        EXPECT_THROW(session.sync(
                         connection.handle(), name, std::getenv("HOME"), {}, {}, [&](void*) { initialised = true; }, {},
                         {}, {}, {}, nullptr),
            trigger::DatabaseAttachmentFailedException)
            << name;
        EXPECT_FALSE(initialised);
        EXPECT_FALSE(session.isSyncing());
        EXPECT_EQ(b->count("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'remote'"), 0);
    }
    // Attaching a missing file must not create it, as SQLite does when it is allowed to.
    EXPECT_FALSE(std::filesystem::exists(homeFile("missing")));
}

TEST_F(MergeTest, NamesFromThePatchNeverBecomeSQL)
{
    const std::string patch = a.exportPatch(patches);
    {
        sqlite3pp::database hostile(patch);
        sqlite3pp::command add(hostile,
            "INSERT INTO changeLog(modifiedDate, modTable, modUUID, modType, modColumn, "
            "modValue, device, dbRevision) SELECT 9e9, ?, ?, ?, ?, 'x', 'device-A', uuid "
            "FROM revisionLog");
        // Each row puts SQL or a reserved name where the merge expects a plain name: a table name
        // that closes its quotes, a column name that adds an assignment, the row id and uuid as
        // columns to overwrite, SQLite's own schema table, and a uuid that would match every
        // author if it were pasted into a deletion.
        const std::vector<std::tuple<std::string, std::string, int, std::string>> rows = {
            {"Publication\"; DROP TABLE Author; --", "u1", 0, ""},
            {"Publication", p, 2, "title\" = 'owned', \"year"},
            {"Publication", p, 2, "ROWID"},
            {"Publication", p, 2, "uuid"},
            {"sqlite_master", "u2", 2, "sql"},
            {"Author", "x' OR '1'='1", 1, ""},
        };
        for (const auto& [table, uuid, type, column] : rows) {
            add.bind(1, table).bind(2, uuid).bind(3, type);
            if (column.empty()) {
                // NULL stands for no column, and it has to be bound each time because the
                // statement is reused.
                add.bind(4, nullptr);
            } else {
                add.bind(4, column);
            }
            add.execute_or_throw();
        }
    }
    const std::string before = b->dumpData();
    testing::internal::CaptureStderr();
    const auto result = b->merge(patch);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.done);
    EXPECT_EQ(b->dumpData(), before);
    // All six changes are recorded although none altered the data: one per row above, since the
    // patch holds a single revision.
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM changeLog WHERE modifiedDate = 9e9"), 6);
}

} // namespace

namespace {

// Stands in for the default file system of SQLite while it lives and notes every file opened
// through it with its kind, so a test can see which journals a commit made.
class OpenRecorder {
public:
    OpenRecorder()
    {
        original_ = sqlite3_vfs_find(nullptr);
        // Copying the whole structure keeps the other methods and the file size of the original,
        // so files opened through the recorder work as before and only opening differs.
        recording_ = *original_;
        recording_.zName = "mergeloom-open-recorder";
        // The replacement below captures nothing, as SQLite wants a plain function pointer, so it
        // finds this object through pAppData.
        recording_.pAppData = this;
        recording_.xOpen = [](sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                               int* outFlags) {
            auto* self = static_cast<OpenRecorder*>(vfs->pAppData);
            // SQLite passes no name for some temporary files, and a std::string must not be built
            // from a null pointer.
            self->opened.push_back({name ? name : "", flags});
            // The original gets its own structure, not the copy, because it may read its own data
            // from it.
            return self->original_->xOpen(self->original_, name, file, flags, outFlags);
        };
        // The 1 makes it the default, so connections opened from now on without naming a file
        // system go through it, while those already open keep theirs.
        sqlite3_vfs_register(&recording_, 1);
    }
    ~OpenRecorder()
    {
        // The original becomes the default again first, because SQLite picks an arbitrary one when
        // the default is unregistered. Connections opened through the recorder must be closed by
        // then.
        sqlite3_vfs_register(original_, 1);
        sqlite3_vfs_unregister(&recording_);
    }
    // SQLite holds the address of recording_, and pAppData points to this object, so a copy would
    // refer to the wrong recorder.
    OpenRecorder(const OpenRecorder&) = delete;
    OpenRecorder& operator=(const OpenRecorder&) = delete;

    // Counts openings, not files: a file opened twice counts twice. The kind is one of SQLite's
    // open flags, tested as a single bit.
    int countOf(int kind) const
    {
        int count = 0;
        for (const auto& [name, flags] : opened) {
            count += (flags & kind) != 0 ? 1 : 0;
        }
        return count;
    }

    std::vector<std::pair<std::string, int>> opened;

private:
    sqlite3_vfs* original_ = nullptr;
    sqlite3_vfs recording_{};
};

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST_F(MergeTest, AMergeCommitsThroughTheLibrarysOwnJournalAloneAndLeavesThePatchAsItWas)
{
    // The remote copy is attached for reading only; a commit counting it as a second database
    // being written would go through a super-journal (and more synced files) every time.
    a.addPublication("Arrives", 2001);
    const std::string patch = a.exportPatch(patches);
    const std::string before = bytesOf(patch);
    // Created after the export and before the merge, so the files opened for writing the patch are
    // not counted.
    OpenRecorder recorder;
    const auto result = b->merge(patch);
    ASSERT_TRUE(result.done) << result.reason;
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM Publication WHERE title = 'Arrives'"), 1);
    // Without this check, a merge that bypassed the recorder would also satisfy the expectation of
    // no super-journal below.
    EXPECT_GE(recorder.countOf(SQLITE_OPEN_MAIN_JOURNAL), 1) << "the recorder saw no journal at all";
    EXPECT_EQ(recorder.countOf(SQLITE_OPEN_SUPER_JOURNAL), 0);
    // The patch is compared byte for byte, so even a change to its file header would be noticed.
    EXPECT_EQ(bytesOf(patch), before);
}

TEST_F(MergeTest, ALargeMergeWritesNothingIntoTheLibraryFileBeforeItsCommit)
{
    // Ten thousand rows and their change rows outgrow SQLite's default page cache; spilling them
    // into the file ahead of the commit would sync the journal twice more. While the merge runs
    // (its last progress report), the file is as it was; the connection's own setting is back after.
    a.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
           "INSERT INTO Publication(uuid, title, year) SELECT 'bulk-' || i, 'Bulk title ' || i, 1900 + i % 120 FROM n");
    const std::filesystem::path patch = a.exportPatch(patches);
    const auto sizeBefore = std::filesystem::file_size(b->path());
    std::optional<std::uintmax_t> sizeWhileMerging;
    sqlite3pp::database connection(b->path());
    // Reads the setting through the connection that merges, as cache_spill belongs to a connection
    // and is not stored in the file.
    const auto spillSetting = [&] {
        sqlite3pp::query pragma(connection, "PRAGMA main.cache_spill");
        return pragma.begin()->get_int64(0);
    };
    const long long settingBefore = spillSetting();
    bool done = false;
    SyncSession session;
    session.sync(
        connection.handle(), patch.filename().string(), patch.parent_path().string(), {},
        [&](void*, float progress) {
            // Takes the size just once, at the first report from 0.9 on, when most of the rows are
            // written but the commit is still to come.
            if (progress >= 0.9f && !sizeWhileMerging) {
                sizeWhileMerging = std::filesystem::file_size(b->path());
            }
        },
        {}, {}, {}, {}, [&](const std::vector<std::string>&, void*) { done = true; }, nullptr);
    ASSERT_TRUE(done);
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM Publication WHERE uuid LIKE 'bulk-%'"), 10000);
    // Stops the test here if no report came that late, since reading an empty optional on the next
    // line would be undefined.
    ASSERT_TRUE(sizeWhileMerging.has_value());
    EXPECT_EQ(*sizeWhileMerging, sizeBefore);
    // The file must have grown after the commit; otherwise the equal size measured during the
    // merge would prove nothing.
    EXPECT_GT(std::filesystem::file_size(b->path()), sizeBefore);
    EXPECT_EQ(spillSetting(), settingBefore);
}
