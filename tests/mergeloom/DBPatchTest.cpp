#include "mergeloom/DBPatch.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/query.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using trigger::DBPatch;
using trigger::test::TestLibrary;

namespace {

std::string homeFile(const std::string& name)
{
    return (std::filesystem::path(std::getenv("HOME")) / name).string();
}

std::string column(sqlite3pp::database& db, const std::string& sql)
{
    sqlite3pp::query q(db, sql);
    for (const auto& row : q) {
        return row.get(0).value_or("NULL");
    }
    return "no row";
}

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

} // namespace
