#include "tests/mergeloom/TestLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

using trigger::test::TestLibrary;

using trigger::test::homeFile;

namespace {

// Three copies of one library, edited apart and synchronised by exchanging one patch per
// revision in different orders, end with the same data.
class ConvergenceTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        a = std::make_unique<TestLibrary>(homeFile("a.sqlite"), "device-A");
        p1 = a->addPublication("Origin of species", 1859);
        p2 = a->addPublication("Principia", 1687);
        p3 = a->addPublication("Elements", -300);
        x = a->addAuthor("Darwin", "Charles");
        y = a->addAuthor("Newton", "Isaac");
        a->addLink(p1, x, 0);
        l2 = a->addLink(p2, y, 0);
        l3 = a->addLink(p3, y, 0);
        a->newRevision();
        for (const char* name : {"b.sqlite", "c.sqlite"}) {
            std::filesystem::copy_file(a->path(), homeFile(name));
        }
        b = std::make_unique<TestLibrary>(homeFile("b.sqlite"), "device-B");
        c = std::make_unique<TestLibrary>(homeFile("c.sqlite"), "device-C");
    }

    // Every device closes its revision into a patch, then merges the others' patches in the order given.
    void syncRound(const std::map<TestLibrary*, std::vector<TestLibrary*>>& orders)
    {
        std::map<TestLibrary*, std::string> patches;
        for (TestLibrary* library : {a.get(), b.get(), c.get()}) {
            patches[library] = library->exportPatch(folder);
        }
        for (const auto& [library, sources] : orders) {
            for (TestLibrary* source : sources) {
                const auto result = library->merge(patches.at(source));
                ASSERT_TRUE(result.done) << library->device() << " merging " << source->device();
                ASSERT_EQ(result.applied.size(), 1u);
            }
        }
    }

    std::string value(TestLibrary& library, const std::string& sql) { return library.text(sql).value_or("<none>"); }

    const std::string folder = homeFile("Patches");
    std::unique_ptr<TestLibrary> a, b, c;
    std::string p1, p2, p3, x, y, l2, l3;
};

TEST_F(ConvergenceTest, ThreeDevicesEditingApartEndWithTheSameData)
{
    // Round 1, edited apart.
    a->set("Publication", p1, "title", "On the Origin of Species"); // overwritten later by C
    const std::string p4 = a->addPublication("Opticks", 1704);
    a->addLink(p4, y, 0);
    a->remove("OrderedAuthor", l3);
    a->remove("Publication", p3);

    b->set("Publication", p1, "year", 1860); // another column of the row A and C edit
    b->set("Publication", p2, "title", "Principia (B)"); // overwritten by C's later edit
    b->set("Publication", p3, "title", "Elements (edited)"); // of a row A deleted: the deletion wins
    const std::string z = b->addAuthor("Wallace", "Alfred Russel");
    const std::string bz = b->addLink(p1, z, 1);
    b->set("Publication", p2, "rating", 4.5);

    c->set("Publication", p1, "title", "Origin (C)");
    c->remove("OrderedAuthor", l2);
    const std::string p5 = c->addPublication("Dialogue", 1632);
    c->set("Publication", p2, "title", "Principia Mathematica");
    c->set("Author", y, "firstName", "Sir Isaac");

    syncRound({{a.get(), {c.get(), b.get()}}, {b.get(), {a.get(), c.get()}}, {c.get(), {b.get(), a.get()}}});

    // Round 2, on the merged state: C edits A's new row which B then deletes; A edits a column C
    // edited last round; B moves its link.
    c->set("Publication", p4, "title", "Opticks (C)");
    b->remove("OrderedAuthor", value(*b, "SELECT uuid FROM OrderedAuthor WHERE publication_uuid = '" + p4 + "'"));
    b->remove("Publication", p4);
    a->set("Publication", p2, "journal", "Royal Society");
    b->set("OrderedAuthor", bz, "position", 2);
    a->set("Author", y, "firstName", "Isaac");

    syncRound({{a.get(), {b.get(), c.get()}}, {b.get(), {c.get(), a.get()}}, {c.get(), {a.get(), b.get()}}});

    const std::string data = a->dumpData();
    EXPECT_EQ(b->dumpData(), data);
    EXPECT_EQ(c->dumpData(), data);
    for (TestLibrary* library : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(value(*library, "PRAGMA integrity_check"), "ok") << library->device();
        EXPECT_EQ(library->count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0) << library->device();
    }
    // What each rule decided.
    EXPECT_EQ(value(*a, "SELECT title || '|' || year FROM Publication WHERE uuid = '" + p1 + "'"), "Origin (C)|1860");
    EXPECT_EQ(value(*a, "SELECT title || '|' || rating || '|' || journal FROM Publication WHERE uuid = '" + p2 + "'"),
        "Principia Mathematica|4.5|Royal Society");
    EXPECT_EQ(a->count("SELECT COUNT(*) FROM Publication WHERE uuid IN ('" + p3 + "', '" + p4 + "')"), 0);
    EXPECT_EQ(a->count("SELECT COUNT(*) FROM Publication WHERE uuid = '" + p5 + "'"), 1);
    EXPECT_EQ(value(*a, "SELECT firstName FROM Author WHERE uuid = '" + y + "'"), "Isaac");
    EXPECT_EQ(value(*a, "SELECT position FROM OrderedAuthor WHERE uuid = '" + bz + "'"), "2");
    EXPECT_EQ(a->count("SELECT COUNT(*) FROM OrderedAuthor"), 2);
}

} // namespace
