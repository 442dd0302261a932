#include "mergeloom/DBPatch.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

using trigger::DBPatch;
using trigger::test::TestLibrary;

using trigger::test::homeFile;

namespace {

std::string column(sqlite3pp::database& db, const std::string& sql)
{
    sqlite3pp::query q(db, sql);
    for (const auto& row : q) {
        return row.get(0).value_or("NULL");
    }
    return "no row";
}

// A disk of `capacity` bytes holding one folder, as SQLite sees it while this object lives: a write
// that would grow the files of the folder past the capacity fails as on a full disk. It is the
// default VFS meanwhile, so connections opened (and files attached) then go through it.
class FullDisk {
public:
    FullDisk(std::filesystem::path folder, std::uintmax_t capacity)
    {
        disk().folder = std::move(folder);
        disk().capacity = capacity;
        disk().real = sqlite3_vfs_find(nullptr);
        vfs_ = *disk().real;
        vfs_.zName = "full-disk";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + disk().real->szOsFile;
        vfs_.xOpen = &FullDisk::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FullDisk()
    {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(disk().real, 1);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    struct State {
        std::filesystem::path folder;
        std::uintmax_t capacity = 0;
        sqlite3_vfs* real = nullptr;
    };
    struct File {
        sqlite3_file base;
        bool onDisk;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static State& disk()
    {
        static State state;
        return state;
    }
    static std::uintmax_t used()
    {
        std::uintmax_t total = 0;
        for (const auto& entry : std::filesystem::directory_iterator(disk().folder)) {
            total += entry.is_regular_file() ? entry.file_size() : 0;
        }
        return total;
    }
    static File* file(sqlite3_file* base) { return reinterpret_cast<File*>(base); }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* base, int flags, int* outFlags)
    {
        File* wrapper = file(base);
        wrapper->onDisk = name && std::filesystem::path(name).parent_path() == disk().folder;
        const int rc = disk().real->xOpen(disk().real, name, wrapper->real(), flags, outFlags);
        // SQLite calls xClose when the methods are set, also after a failed open.
        base->pMethods = wrapper->real()->pMethods ? &methods : nullptr;
        return rc;
    }
    static int write(sqlite3_file* base, const void* data, int amount, sqlite3_int64 offset)
    {
        File* wrapper = file(base);
        sqlite3_int64 size = 0;
        if (wrapper->onDisk && wrapper->real()->pMethods->xFileSize(wrapper->real(), &size) == SQLITE_OK
            && offset + amount > size
            && used() + static_cast<std::uintmax_t>(offset + amount - size) > disk().capacity) {
            return SQLITE_FULL;
        }
        return wrapper->real()->pMethods->xWrite(wrapper->real(), data, amount, offset);
    }
    template <auto Method, typename... Args> static int forward(sqlite3_file* base, Args... args)
    {
        return (file(base)->real()->pMethods->*Method)(file(base)->real(), args...);
    }
    static inline const sqlite3_io_methods methods = {
        1, // no shared memory, no memory mapping: neither is needed by a rollback journal
        &forward<&sqlite3_io_methods::xClose>,
        &forward<&sqlite3_io_methods::xRead, void*, int, sqlite3_int64>,
        &write,
        &forward<&sqlite3_io_methods::xTruncate, sqlite3_int64>,
        &forward<&sqlite3_io_methods::xSync, int>,
        &forward<&sqlite3_io_methods::xFileSize, sqlite3_int64*>,
        &forward<&sqlite3_io_methods::xLock, int>,
        &forward<&sqlite3_io_methods::xUnlock, int>,
        &forward<&sqlite3_io_methods::xCheckReservedLock, int*>,
        &forward<&sqlite3_io_methods::xFileControl, int, void*>,
        &forward<&sqlite3_io_methods::xSectorSize>,
        &forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    };
    sqlite3_vfs vfs_;
};

class DBPatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Revision 1: publication P with author X; revision 2: Q added, P renamed; revision 3: Q deleted.
        first = library.currentRevision();
        p = library.addPublication("Old title", 1999);
        x = library.addAuthor("Curie", "Marie");
        link = library.addLink(p, x, 0);
        unrelated = library.addPublication("Untouched later", 2001);
        second = library.newRevision();
        q = library.addPublication("Second", 2002);
        library.set("Publication", p, "title", "New title");
        third = library.newRevision();
        library.remove("Publication", q);
        library.newRevision();
    }

    TestLibrary library{homeFile("library.sqlite"), "device-A"};
    std::string first, second, third, p, x, link, unrelated, q;
};

TEST_F(DBPatchTest, HoldsTheRevisionsLogsTheRowsTheyTouchAndTheMetadata)
{
    const std::string path = homeFile("patch-of-2");
    ASSERT_TRUE(DBPatch(library.handle(), path, {second}).create());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));

    sqlite3pp::database patch(path);
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM changeLog"), "2");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM changeLog WHERE dbRevision <> '" + second + "'"), "0");
    EXPECT_EQ(column(patch, "SELECT group_concat(uuid) FROM revisionLog"), second);
    // Touched rows with their current content; the rest of the library stays out.
    EXPECT_EQ(column(patch, "SELECT group_concat(title, '|') FROM (SELECT title FROM Publication ORDER BY title)"),
        "New title");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Author"), "0");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Metadata"), "2");
    EXPECT_EQ(column(patch, "SELECT group_concat(key || '=' || value) FROM LocalMetadata"), "schema_version=7");
    // The same schema, triggers included; the copy itself captured nothing.
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"),
        column(library.db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"));
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'OrderedAuthor_publication'"), "1");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'seamloom%'"), "0");
}

// Each table a revision's changes touch gives the rows they touch; a table
// they leave alone gives none.
TEST_F(DBPatchTest, EveryTableTheChangesTouchGivesItsRowsAndNoOtherTableDoes)
{
    const std::string path = homeFile("patch-of-1");
    ASSERT_TRUE(DBPatch(library.handle(), path, {first}).create());
    sqlite3pp::database patch(path);
    EXPECT_EQ(column(patch, "SELECT group_concat(DISTINCT modTable) FROM (SELECT modTable FROM changeLog ORDER BY modTable)"),
        "Author,OrderedAuthor,Publication");
    EXPECT_EQ(column(patch, "SELECT group_concat(uuid) FROM Author"), x);
    EXPECT_EQ(column(patch, "SELECT group_concat(uuid) FROM OrderedAuthor"), link);
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Publication WHERE uuid IN ('" + p + "', '" + unrelated + "')"), "2");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Publication"), "2");
    // The other revisions' tables and rows stay out.
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Publication WHERE uuid = '" + q + "'"), "0");
}

// The library's connection is shared: another thread may be half-way through
// reading it while the patch is made, which must not make the patch fail.
TEST_F(DBPatchTest, IsMadeWhileAnotherStatementOfTheConnectionIsUnderWay)
{
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(library.handle(), "SELECT uuid FROM Publication", -1, &reading, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
    const std::string path = homeFile("patch-beside-a-reader");
    const bool made = DBPatch(library.handle(), path, {second}).create();
    sqlite3_finalize(reading);
    ASSERT_TRUE(made);
    sqlite3pp::database patch(path);
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM changeLog"), "2");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'seamloom%'"), "0");
}

TEST_F(DBPatchTest, SeveralRevisionsKeepTheirCaptureOrder)
{
    const std::string path = homeFile("patch-of-all");
    ASSERT_TRUE(DBPatch(library.handle(), path, {third, first}).create());
    sqlite3pp::database patch(path);
    EXPECT_EQ(column(patch,
                  "SELECT group_concat(t, ',') FROM (SELECT modType || modTable AS t FROM changeLog "
                  "ORDER BY ROWID)"),
        "0Publication,0Author,0OrderedAuthor,0Publication,1Publication");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM revisionLog"), "2");
    // A row deleted since has no content to carry: its deletion travels alone.
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Publication WHERE uuid = '" + q + "'"), "0");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM Publication"), "2");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM OrderedAuthor"), "1");
}

TEST_F(DBPatchTest, ReplacesAnOldFileOnlyWithACompletePatch)
{
    const std::string path = homeFile("patch");
    {
        sqlite3pp::database stale(path);
        stale.execute_or_throw("CREATE TABLE stale(x)");
    }
    ASSERT_TRUE(DBPatch(library.handle(), path, {first}).create());
    sqlite3pp::database patch(path);
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'stale'"), "0");
    EXPECT_EQ(column(patch, "SELECT COUNT(*) FROM changeLog"), "4");
}

TEST_F(DBPatchTest, FailsWithoutLeavingAFile)
{
    EXPECT_FALSE(DBPatch(library.handle(), homeFile("no/such/folder/patch"), {first}).create());
    EXPECT_FALSE(DBPatch(nullptr, homeFile("patch"), {first}).create());
    EXPECT_FALSE(std::filesystem::exists(homeFile("patch")));
    // Inside a transaction of the caller the patch cannot be attached.
    library.exec("BEGIN");
    EXPECT_FALSE(DBPatch(library.handle(), homeFile("patch"), {first}).create());
    library.exec("ROLLBACK");
    EXPECT_FALSE(std::filesystem::exists(homeFile("patch")));
    EXPECT_FALSE(std::filesystem::exists(homeFile("patch.partial")));
    // The library connection is usable afterwards, the patch alias gone.
    EXPECT_EQ(column(library.db(), "SELECT COUNT(*) FROM pragma_database_list WHERE name = 'seamloom_patch'"), "0");
}

TEST_F(DBPatchTest, APatchThatDoesNotFitOnTheDiskLeavesNothingBehind)
{
    // Covers large enough that the patch outgrows SQLite's page cache while it is written: pages
    // then go to the file before the commit, and a failure there leaves a hot journal.
    const std::string big = library.newRevision();
    for (int i = 0; i < 3; ++i) {
        library.exec("INSERT INTO Publication(uuid, title, cover) VALUES('BIG-" + std::to_string(i)
            + "', 'big', zeroblob(1000000))");
    }
    library.newRevision();
    const std::filesystem::path folder = homeFile("small-disk");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "patch").string();
    int failures = 0;
    // From a disk too small for the first cover to one that holds the whole patch.
    for (std::uintmax_t capacity = 512 << 10; capacity <= (8u << 20); capacity += 512 << 10) {
        bool written = false;
        {
            const FullDisk disk(folder, capacity);
            // Connections opened before the disk was there would bypass it.
            TestLibrary writer(homeFile("library.sqlite"), "device-A");
            written = DBPatch(writer.handle(), path, {big}).create();
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            left.push_back(entry.path().filename().string());
        }
        if (written) {
            EXPECT_EQ(left, std::vector<std::string>{"patch"}) << capacity;
            break;
        }
        ++failures;
        EXPECT_TRUE(left.empty()) << capacity << ": " << testing::PrintToString(left);
    }
    EXPECT_GT(failures, 2);
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
