// Links given as plain data: tables that refer to rows by uuid columns without REFERENCES
// are settled by a merge as declared foreign keys are, with their own delete rule.

#include "mergeloom/SyncLink.h"
#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using trigger::SyncLink;
using trigger::test::homeFile;
using trigger::test::TestLibrary;

namespace {

// Capture triggers of the fixture's shape for a table added by a test.
std::string linkTestCaptureTriggers(const std::string& table, const std::vector<std::string>& columns)
{
    // Seconds since 1970 to the millisecond: Julian day 2440587.5 is the start of that year, so
    // day 2440588.5 gives 86400.0.
    const std::string now = "round((julianday('now') - 2440587.5) * 86400.0, 3)";
    // The trigger calls enableTransactionLog(), device() and dbRevision(), which are no built-in
    // functions of SQLite. A connection that writes to the table has to provide them, or the write
    // fails.
    std::string sql = "CREATE TRIGGER " + table + "_ins AFTER INSERT ON " + table
        + " WHEN enableTransactionLog() = 1 BEGIN INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, "
          "device, dbRevision) VALUES ("
        + now + ", '" + table + "', NEW.uuid, 0, device(), dbRevision()); END;";
    sql += "CREATE TRIGGER " + table + "_del AFTER DELETE ON " + table
        + " WHEN enableTransactionLog() = 1 BEGIN INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, "
          "device, dbRevision) VALUES ("
        + now + ", '" + table + "', OLD.uuid, 1, device(), dbRevision()); END;";
    for (const auto& column : columns) {
        // One trigger per column, so that each change row names a single column and its new value.
        // IS NOT treats NULL as a value: going from NULL to a text is recorded, while a plain
        // inequality would yield NULL and skip it.
        sql += "CREATE TRIGGER " + table + "_" + column + "_upd AFTER UPDATE OF " + column + " ON " + table
            + " WHEN enableTransactionLog() = 1 AND NEW." + column + " IS NOT OLD." + column
            + " BEGIN INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, "
              "dbRevision) VALUES ("
            + now + ", '" + table + "', NEW.uuid, 2, '" + column + "', NEW." + column
            + ", device(), dbRevision()); END;";
    }
    return sql;
}

// Devices A and B share a library whose shelves, shelf items and containers link by plain uuid
// columns: shelf items belong to their shelf and their publication (cascade), a publication's
// container and a shelf's parent live on their own (cleared).
class UndeclaredLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(patches);
        // The tables, column and triggers are made before the file is copied, so both devices have
        // the same schema. None of the new columns declares a reference, which leaves the links
        // given to the merge as the only statement of what refers to what.
        a.exec("ALTER TABLE Publication ADD COLUMN bundle TEXT");
        a.exec("CREATE TABLE Shelf (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, name TEXT, parent TEXT)");
        a.exec("CREATE TABLE ShelfItem (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, shelf TEXT, "
               "publication TEXT)");
        a.exec(linkTestCaptureTriggers("Shelf", {"name", "parent"}));
        a.exec(linkTestCaptureTriggers("ShelfItem", {"shelf", "publication"}));
        // The added column needs a capture trigger of its own, or an edit of it would not be
        // recorded and could not travel in a patch.
        a.exec("CREATE TRIGGER Publication_bundle_upd AFTER UPDATE OF bundle ON Publication WHEN "
               "enableTransactionLog() = 1 AND NEW.bundle IS NOT OLD.bundle BEGIN INSERT INTO changeLog "
               "(modifiedDate, modTable, modUUID, modType, modColumn, modValue, device, dbRevision) VALUES "
               "(round((julianday('now') - 2440587.5) * 86400.0, 3), 'Publication', NEW.uuid, 2, 'bundle', "
               "NEW.bundle, device(), dbRevision()); END;");
        p = a.addPublication("Article");
        container = a.addPublication("Proceedings");
        a.exec("INSERT INTO Shelf(uuid, name) VALUES('SHELF', 'Reading')");
        // Gives the existing child its link to the shelf before the copy, so both devices start
        // with it.
        a.exec("INSERT INTO Shelf(uuid, name, parent) VALUES('SUBSHELF', 'Later', 'SHELF')");
        a.newRevision();
        std::filesystem::copy_file(a.path(), homeFile("b.sqlite"));
        b = std::make_unique<TestLibrary>(homeFile("b.sqlite"), "device-B");
    }

    // Both patches are exported before either is merged, so each holds only what its own side did.
    // A failed ASSERT here leaves just this helper, and the calling test goes on to its own
    // checks.
    void exchangeWithLinks()
    {
        TestLibrary::MergeOptions options;
        options.links = links;
        const std::string fromA = a.exportPatch(patches);
        const std::string fromB = b->exportPatch(patches);
        ASSERT_TRUE(b->merge(fromA, options).done);
        ASSERT_TRUE(a.merge(fromB, options).done);
    }

    // Rows whose link names a row that is not there.
    long long danglingLinks(TestLibrary& library)
    {
        // Adds up three counts: shelf items with a missing shelf or publication, publications with
        // a missing container, and shelves with a missing parent. A NULL link is not dangling; for
        // shelf items this follows from NOT IN, which yields NULL rather than true for a NULL on
        // its left.
        return library.count("SELECT (SELECT COUNT(*) FROM ShelfItem WHERE shelf NOT IN (SELECT uuid FROM Shelf) OR "
                             "publication NOT IN (SELECT uuid FROM Publication)) + (SELECT COUNT(*) FROM Publication "
                             "WHERE bundle IS NOT NULL AND bundle NOT IN (SELECT uuid FROM Publication)) + (SELECT "
                             "COUNT(*) FROM Shelf WHERE parent IS NOT NULL AND parent NOT IN (SELECT uuid FROM Shelf))");
    }

    const std::string patches = homeFile("patches");
    TestLibrary a{homeFile("a.sqlite"), "device-A"};
    std::unique_ptr<TestLibrary> b;
    std::string p, container;
    // Each entry names the referring table and column, the table referred to, and what happens to
    // the referring row when its target is gone.
    const std::vector<SyncLink> links{
        {"ShelfItem", "shelf", "Shelf", SyncLink::OnDelete::Cascade},
        {"ShelfItem", "publication", "Publication", SyncLink::OnDelete::Cascade},
        {"Publication", "bundle", "Publication", SyncLink::OnDelete::SetNull},
        {"Shelf", "parent", "Shelf", SyncLink::OnDelete::SetNull},
    };
};

TEST_F(UndeclaredLinkTest, ADeletedPublicationTakesTheShelfItemFiledMeanwhileOnBothSides)
{
    a.remove("Publication", p);
    // Valid on B, where the publication still exists. B later receives the deletion of the target,
    // while A receives an item whose target is already gone, and both must end without the item.
    b->execBound("INSERT INTO ShelfItem(uuid, shelf, publication) VALUES('ITEM', 'SHELF', ?)", {p});
    exchangeWithLinks();
    for (TestLibrary* library : {&a, b.get()}) {
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM ShelfItem"), 0);
        EXPECT_EQ(danglingLinks(*library), 0);
    }
    EXPECT_EQ(a.dumpData(), b->dumpData());
}

TEST_F(UndeclaredLinkTest, ADeletedContainerLeavesTheArticleAddedMeanwhileWithoutContainer)
{
    a.remove("Publication", container);
    b->set("Publication", p, "bundle", container);
    exchangeWithLinks();
    for (TestLibrary* library : {&a, b.get()}) {
        EXPECT_EQ(library->text("SELECT ifnull(bundle, 'none') FROM Publication WHERE uuid = '" + p + "'"), "none");
        // Only the article is left of the two publications; clearing its link must not remove it.
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM Publication"), 1);
        EXPECT_EQ(danglingLinks(*library), 0);
    }
    EXPECT_EQ(a.dumpData(), b->dumpData());
}

TEST_F(UndeclaredLinkTest, ADeletedShelfTakesItsItemsAndClearsTheParentOfAChildAddedMeanwhile)
{
    // A deletes the shelf, clearing its own child's parent as the application does; B meanwhile
    // files a publication on it and gives it a new child.
    a.set("Shelf", "SUBSHELF", "parent", nullptr);
    a.remove("Shelf", "SHELF");
    // This item falls under both cascade rules, but only its shelf is deleted; its publication
    // stays.
    b->execBound("INSERT INTO ShelfItem(uuid, shelf, publication) VALUES('ITEM', 'SHELF', ?)", {p});
    b->exec("INSERT INTO Shelf(uuid, name, parent) VALUES('NEWSUB', 'New', 'SHELF')");
    exchangeWithLinks();
    for (TestLibrary* library : {&a, b.get()}) {
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM ShelfItem"), 0);
        // The new child arrives at A naming the deleted shelf, and on B it is already there.
        // Either way the row stays and only its parent is cleared.
        EXPECT_EQ(library->text("SELECT ifnull(parent, 'none') FROM Shelf WHERE uuid = 'NEWSUB'"), "none");
        EXPECT_EQ(danglingLinks(*library), 0);
    }
    EXPECT_EQ(a.dumpData(), b->dumpData());
}

TEST_F(UndeclaredLinkTest, ALinkToATableOrColumnThisLibraryLacksIsLeftOut)
{
    TestLibrary::MergeOptions options;
    options.links = links;
    // The first of these names a missing table, the second a missing column in an existing one.
    // Neither may make the merge fail.
    options.links.push_back({"Nowhere", "shelf", "Shelf", SyncLink::OnDelete::Cascade});
    options.links.push_back({"ShelfItem", "missing_column", "Shelf", SyncLink::OnDelete::Cascade});
    a.remove("Shelf", "SHELF");
    b->execBound("INSERT INTO ShelfItem(uuid, shelf, publication) VALUES('ITEM', 'SHELF', ?)", {p});
    ASSERT_TRUE(b->merge(a.exportPatch(patches), options).done);
    // The item is gone, so the valid links in the same list were still applied.
    EXPECT_EQ(b->count("SELECT COUNT(*) FROM ShelfItem"), 0);
}

} // namespace
