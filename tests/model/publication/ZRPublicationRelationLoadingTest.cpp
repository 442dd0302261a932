// Loading the relations of a whole list of publications at once: each
// publication ends up with the people, keywords, tags, primary file and
// container its own lookups would find, and nothing is read again once the
// rows are gone.

#include "tests/model/publication/DisplayTestSupport.h"

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"

using namespace zr::test::publication;

namespace {

// One OrderedAuthor row. Its place in RelationCase::links becomes its priority; the cases below
// use role 0 for authors, 1 for editors and 3 for translators.
struct Link {
    qint64 role;
    const char* author; // a key of the fixture's authors, or a uuid no author has
    bool primary;
};

// One KeywordItem row. The type decides whether the name is expected in the tag text or in the
// keyword text.
struct Item {
    const char* name;
    qint64 type;
};

// The rows to write for one publication, followed by the texts its getters must answer afterwards.
// publicationOf() consumes the first half, the test body compares the second.
struct RelationCase {
    const char* name;
    std::vector<Link> links;
    std::vector<Item> items;
    std::vector<std::pair<const char*, bool>> files; // uuid suffix, primary
    bool inJournal;
    QString fullAuthors;
    QString fullEditors;
    QString fullTranslators;
    QString keywords;
    QString tags;
    QString primaryFile; // uuid suffix, empty for none
};

class RelationLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // std::tuple deduces const char* for each literal whatever its length, so all the entries
        // share one type, which the braced list needs. The first element is the key that
        // Link::author refers to.
        for (const auto& [key, first, last] :
            {std::tuple{"franklin", "Rosalind", "Franklin"}, std::tuple{"gosling", "Raymond", "Gosling"},
                std::tuple{"klug", "Aaron", "Klug"}, std::tuple{"watson", "James", "Watson"},
                std::tuple{"meitner", "Lise", "Meitner"}, std::tuple{"hahn", "Otto", "Hahn"}})
            authors.insert(QLatin1String(key),
                savedAuthor(
                    coordinator, {{ZRFirstNameKey, QLatin1String(first)}, {ZRLastNameKey, QLatin1String(last)}}));
        journal = savedPublication(
            coordinator, {{QStringLiteral("title"), QStringLiteral("Journal of Structural Biology")}});
    }

    // Runs any statement, deletes and updates included. A failed ASSERT leaves only this helper,
    // so the calling test is marked failed but carries on. It also lets publicationOf() assert,
    // which a function with a return value cannot do itself.
    void insert(const char* sql, const QVariantList& values)
    {
        ASSERT_TRUE(coordinator->executeSQL(QLatin1String(sql), values)) << sql;
    }

    // Saves the publication first, because its uuid goes into the object_id of each relation row
    // and also prefixes the uuids of those rows.
    std::shared_ptr<ZRPublication> publicationOf(const RelationCase& c)
    {
        auto publication = savedPublication(
            coordinator, c.inJournal ? QVariantMap{{QStringLiteral("bundle"), journal->uuid()}} : QVariantMap());
        const QString uuid = publication->uuid();
        // One counter runs through links and items. In the last case hahn gets 0, then zebra 1,
        // zoology 2, Apple 3 and Anatomy 4.
        qint64 priority = 0;
        for (const Link& link : c.links) {
            // An unknown key gives a null pointer here, and the key text itself is then stored as
            // author_id. That is how a link to an author that does not exist gets into the table.
            const auto author = authors.value(QLatin1String(link.author));
            insert("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                {uuid + QString::number(priority), link.role, priority, link.primary ? 1 : 0,
                    author ? author->uuid() : QLatin1String(link.author), uuid});
            ++priority;
        }
        for (const Item& item : c.items) {
            const QString keyword = QStringLiteral("K-") + QLatin1String(item.name);
            // The keyword's uuid is built from its name, so publications using the same name share
            // one Keyword row; OR IGNORE lets the later insert pass.
            insert("INSERT OR IGNORE INTO Keyword (uuid, name) VALUES (?, ?)", {keyword, QLatin1String(item.name)});
            insert("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, ?, ?, ?, ?)",
                {uuid + keyword, item.type, priority++, keyword, uuid});
        }
        // The file's uuid is the publication's uuid plus the suffix, so the test can rebuild the
        // expected uuid from the suffix alone.
        for (const auto& [suffix, primary] : c.files)
            insert("INSERT INTO PDF (uuid, object_id, is_primary) VALUES (?, ?, ?)",
                {uuid + QLatin1String(suffix), uuid, primary ? 1 : 0});
        return publication;
    }

    // The relation rows go, so that only what was loaded before can answer.
    void dropRelationRows()
    {
        // Only the link tables and the files are emptied. Author, Keyword and Publication rows
        // stay.
        insert("DELETE FROM OrderedAuthor", {});
        insert("DELETE FROM KeywordItem", {});
        insert("DELETE FROM PDF", {});
    }

    // Initialised before SetUp() runs, which already saves the authors and the journal through it.
    std::shared_ptr<TestCoordinator> coordinator = TestCoordinator::library();
    QHash<QString, std::shared_ptr<ZRAuthor>> authors;
    std::shared_ptr<ZRPublication> journal;
};

TEST_F(RelationLoading, EachPublicationGetsWhatItsOwnLookupsWouldFind)
{
    // The asterisk marks a primary person. A link without an author drops out together with its
    // primary flag, leaving two names joined by "and". Tags keep their priority order (zebra,
    // Apple), while keywords come by name: Anatomy has the later priority but precedes zoology.
    // The primary file wins although it was inserted second.
    const std::vector<RelationCase> cases = {
        {"nothing", {}, {}, {}, false, "", "", "", "", "", ""},
        {"people in three roles, one primary",
            {{0, "franklin", true}, {0, "gosling", false}, {1, "klug", false}, {3, "watson", false}}, {}, {}, true,
            "Rosalind Franklin* and Raymond Gosling", "Edited by: Aaron Klug", "Translated by: James Watson", "", "",
            ""},
        {"a link whose author is gone", {{0, "NO-SUCH-AUTHOR", true}, {0, "meitner", false}, {0, "hahn", true}}, {}, {},
            false, "Lise Meitner and Otto Hahn*", "", "", "", "", ""},
        {"keywords, tags and two files", {{0, "hahn", false}},
            {{"zebra", ZRKeywordItemTypeTag}, {"zoology", ZRKeywordItemTypeKeyword}, {"Apple", ZRKeywordItemTypeTag},
                {"Anatomy", ZRKeywordItemTypeKeyword}},
            {{"-second", false}, {"-main", true}}, true, "Otto Hahn", "", "", "Anatomy, zoology", "zebra, Apple",
            "-main"},
    };
    // Kept parallel to cases: the publication at index i belongs to the case at index i.
    QList<std::shared_ptr<ZRPublication>> publications;
    for (const RelationCase& c : cases)
        publications.append(publicationOf(c));

    ZRPublication::loadRelationsOfPublications(publications);
    // Must come after the load and before the first getter. A getter that still queried the tables
    // would now find no people, keywords or files.
    dropRelationRows();

    for (size_t i = 0; i < cases.size(); ++i) {
        const RelationCase& c = cases[i];
        const auto& publication = publications.at(qsizetype(i));
        EXPECT_EQ(publication->full_author_string(), c.fullAuthors) << c.name;
        EXPECT_EQ(publication->full_editor_string(), c.fullEditors) << c.name;
        EXPECT_EQ(publication->full_translator_string(), c.fullTranslators) << c.name;
        EXPECT_EQ(publication->keyword_string(), c.keywords) << c.name;
        EXPECT_EQ(publication->tag_string(), c.tags) << c.name;
        const auto pdf = publication->pdf();
        // A publication without files must answer a null pdf(), which is compared as an empty
        // uuid.
        EXPECT_EQ(
            pdf ? pdf->uuid() : QString(), c.primaryFile.isEmpty() ? QString() : publication->uuid() + c.primaryFile)
            << c.name;
        const auto container = publication->bundlePublication();
        EXPECT_EQ(container ? container->uuid() : QString(), c.inJournal ? journal->uuid() : QString()) << c.name;
    }
}

// The batch has to order the rows itself, since neither links nor tags are inserted in the order
// they are expected.
TEST_F(RelationLoading, RowsStoredOutOfOrderComeByPriorityThenRowOrder)
{
    const auto publication = savedPublication(coordinator, {});
    const QString uuid = publication->uuid();
    // Table order differs from list order; a missing priority comes first,
    // equal priorities by row order.
    const struct {
        const char* author;
        // A QVariant so that watson can carry no value at all, which is bound as NULL.
        QVariant priority;
    } links[] = {{"klug", 2}, {"franklin", 0}, {"watson", QVariant()}, {"hahn", 1}, {"gosling", 0}};
    int n = 0;
    for (const auto& link : links)
        insert("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
               "VALUES (?, 0, ?, 0, ?, ?)",
            {uuid + QString::number(n++), link.priority, authors.value(QLatin1String(link.author))->uuid(), uuid});
    const struct {
        const char* name;
        // The numbers have gaps: only their order counts, so 1, 5, 9 reads as first, second,
        // third.
        qint64 priority;
    } tags[] = {{"third", 9}, {"first", 1}, {"second", 5}};
    for (const auto& tag : tags) {
        const QString keyword = QStringLiteral("K-") + QLatin1String(tag.name);
        insert("INSERT INTO Keyword (uuid, name) VALUES (?, ?)", {keyword, QLatin1String(tag.name)});
        insert("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, ?, ?, ?, ?)",
            {uuid + keyword, ZRKeywordItemTypeTag, tag.priority, keyword, uuid});
    }

    ZRPublication::loadRelationsOfPublications({publication});
    dropRelationRows();

    // Traced from the table: watson has no priority, franklin and gosling share 0 and keep their
    // row order, hahn has 1 and klug 2.
    EXPECT_EQ(publication->full_author_string(),
        QStringLiteral("James Watson, Rosalind Franklin, Raymond Gosling, Otto Hahn, and Aaron Klug"));
    EXPECT_EQ(publication->tag_string(), QStringLiteral("first, second, third"));
}

TEST_F(RelationLoading, AFewPublicationsOfALargerLibraryGetTheirOwnRows)
{
    // Two publications asked for out of a library ten times their number,
    // each with its author and tag.
    const QStringList keys = authors.keys();
    // Keeps every publication, so that one left out of the batch can be questioned as well.
    QList<std::shared_ptr<ZRPublication>> all;
    for (int i = 0; i < 20; ++i) {
        const auto publication = savedPublication(coordinator, {});
        const QString uuid = publication->uuid();
        insert("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
               "VALUES (?, 0, 0, 0, ?, ?)",
            {uuid + QStringLiteral("-link"), authors.value(keys.at(i % keys.size()))->uuid(), uuid});
        // The tag is named after the publication's own uuid, so a row handed to the wrong
        // publication shows up in tag_string().
        insert("INSERT INTO Keyword (uuid, name) VALUES (?, ?)", {uuid + QStringLiteral("-tag"), uuid});
        insert("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, ?, 0, ?, ?)",
            {uuid + QStringLiteral("-item"), ZRKeywordItemTypeTag, uuid + QStringLiteral("-tag"), uuid});
        all.append(publication);
    }

    ZRPublication::loadRelationsOfPublications({all.at(3), all.at(16)});
    dropRelationRows();

    // With six authors, index 3 uses key 3 and index 16 uses key 4 (16 % 6), so swapped rows would
    // be noticed.
    for (const int i : {3, 16}) {
        const auto people = all.at(i)->authors();
        ASSERT_EQ(people.size(), 1) << i;
        EXPECT_EQ(people.first()->uuid(), authors.value(keys.at(i % keys.size()))->uuid()) << i;
        EXPECT_EQ(all.at(i)->tag_string(), all.at(i)->uuid()) << i;
    }
    // This publication had an author row too. Its getter looks only now, after the rows were
    // deleted, and so finds nobody; a batch that had filled it would answer one author.
    EXPECT_TRUE(all.at(4)->authors().isEmpty()) << "a publication not asked for is left to its own lookups";
}

TEST_F(RelationLoading, EveryChunkOfALongListIsLoadedAndCachesAlreadyFilledAreKept)
{
    // More publications than one query binds, with one author each.
    constexpr int count = 1203;
    // Taken once and reused: a QHash has no defined order, and the check at the end must map i to
    // the same author as the insert does.
    const QStringList keys = authors.keys();
    for (int i = 0; i < count; ++i) {
        // Numbered uuids let the select below pick out exactly these rows by their prefix.
        const QString uuid = QStringLiteral("P-%1").arg(i);
        insert("INSERT INTO Publication (uuid, type, subtype, title) VALUES (?, 400, 400, 'x')", {uuid});
        insert("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
               "VALUES (?, 0, 0, 0, ?, ?)",
            {QStringLiteral("L-%1").arg(i), authors.value(keys.at(i % keys.size()))->uuid(), uuid});
    }
    // Ordering by ROWID returns the rows as they were inserted, so index i is the publication P-i.
    // The checks below rely on this.
    const auto objects = coordinator->selectManagedObjectsForEntity(QStringLiteral("Publication"), nullptr,
        QStringLiteral("uuid LIKE 'P-%'"), {}, QStringLiteral("ROWID"), {}, {}, {});
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), count);
    QList<std::shared_ptr<ZRPublication>> publications;
    for (const auto& object : *objects)
        publications.append(std::static_pointer_cast<ZRPublication>(object));
    // Looked up before the batch, with nobody linked yet.
    insert("UPDATE OrderedAuthor SET object_id = 'elsewhere' WHERE uuid = 'L-7'", {});
    // This call is what fills the cache, with an empty list. An empty answer counts as filled just
    // like any other.
    EXPECT_TRUE(publications.at(7)->authors().isEmpty());
    // The link is back before the batch runs, so a row for P-7 does exist and only the earlier
    // cached answer can keep its list empty.
    insert("UPDATE OrderedAuthor SET object_id = 'P-7' WHERE uuid = 'L-7'", {});

    ZRPublication::loadRelationsOfPublications(publications);
    dropRelationRows();

    for (int i = 0; i < count; ++i) {
        const auto people = publications.at(i)->authors();
        if (i == 7) {
            EXPECT_TRUE(people.isEmpty()) << "a cache already filled is not replaced";
            continue;
        }
        // Checked for each index, so a chunk that was skipped, or rows assigned across a chunk
        // border, would show at the exact publication.
        ASSERT_EQ(people.size(), 1) << i;
        EXPECT_EQ(people.first()->uuid(), authors.value(keys.at(i % keys.size()))->uuid()) << i;
    }
}

} // namespace
