// Smart collections on a real library: members compared with hand-written SQL
// over a generated library of 50,000 publications, limits, the stale test,
// the record form, the class of a fetched row, and a reload that does not
// wait for the main thread.

#include "tests/model/collections/SmartLibraryFixture.h"

#include "ZRFoundation/model/records/InkwrightJSON.h"

#include <QRandomGenerator>

#include <thread>

using namespace zr::test::collections;
using zr::test::runMainLoopUntil;

namespace {

// What the hand-written queries count as a live publication. Of the generated types, -100 fails
// the first test, being neither above -1 nor below -999, while -1000 passes it.
const QString liveSQL = QStringLiteral(
    "(type > -1 OR type < -999) AND marked_deleted = 0 AND searchresult = 0 AND manuscript = 0");

class GeneratedLibrary : public SmartLibraryFixture {
protected:
    static constexpr int publicationCount = 50000;
    static constexpr int authorCount = 2000;

    // Publications of every kind and state, with words in their titles and
    // one to three authors each.
    void generate()
    {
        const QStringList words{"cell", "membrane", "protein", "Cell", "growth", "signal", "theory", "model"};
        // Author names are a surname, taken in turn, and the index: 0 gives "Curie 0", 7 gives
        // "Curien 7" and 8 gives "Curie 8". A search for "Curie " with its trailing space finds
        // the first and the last but not Curien.
        const QStringList surnames{"Curie", "Bohr", "Noether", "Meitner", "Franklin", "Hodgkin", "Lovelace", "Curien"};
        // The fixed seed repeats the same draws on each run, so a failing case can be reproduced.
        QRandomGenerator random(2025);
        // A fatal assertion in a helper leaves the helper and not the test that called it, so a
        // test has to check HasFailure() after generate(). A failed insert of a publication
        // returns false from the lambda and ends up here.
        ASSERT_TRUE(store->transaction([&] {
            QStringList authors;
            for (int index = 0; index < authorCount; ++index) {
                authors.append(QStringLiteral("A-%1").arg(index));
                store->executeSQL("INSERT INTO Author (uuid, name_string, is_me, institutional) VALUES (?, ?, 0, ?)",
                    {authors.last(), QStringLiteral("%1 %2").arg(surnames[index % surnames.size()]).arg(index),
                        index % 50 == 0});
            }
            const qint64 types[] = {0, 100, 300, 400, 400, 400, 500, 700, -100, -1000};
            for (int index = 0; index < publicationCount; ++index) {
                const QString uuid = QStringLiteral("P-%1").arg(index);
                const QString title = QStringLiteral("%1 %2 %3")
                                          .arg(words[random.bounded(words.size())], words[random.bounded(words.size())])
                                          .arg(index);
                // bounded(n) gives 0 to n - 1: ratings run from 0 to 5 and read status from 0 to
                // 3, about one row in twenty is marked deleted and one in thirty is a manuscript.
                if (!store->executeSQL(
                        "INSERT INTO Publication (uuid, type, title, rating, read_status, marked_deleted, manuscript, "
                        "searchresult, flagged, volume) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
                        {uuid, types[random.bounded(10)], title, random.bounded(6), random.bounded(4),
                            random.bounded(20) == 0, random.bounded(30) == 0, random.bounded(2),
                            QString::number(random.bounded(40))}))
                    return false;
                // The upper bound is exclusive, so a publication gets one, two or three links. The
                // same author may be drawn twice; the queries below test with IN, which still
                // gives such a publication once.
                for (int link = random.bounded(1, 4); link > 0; --link)
                    store->executeSQL("INSERT INTO OrderedAuthor (uuid, type, object_id, author_id) VALUES (?, 0, ?, ?)",
                        {QUuid::createUuid().toString(QUuid::WithoutBraces), uuid,
                            authors[random.bounded(authorCount)]});
            }
            return true;
        }));
    }
};

TEST_F(GeneratedLibrary, MembersAgreeWithHandWrittenSQL)
{
    generate();
    ASSERT_FALSE(HasFailure());
    const QString authorCurie = QStringLiteral(
        "uuid IN (SELECT object_id FROM OrderedAuthor JOIN Author ON Author.uuid = author_id WHERE name_string LIKE "
        "'%Curie %')");
    const QVariantList threeRules{rule("Publication", "title", "contains", "cell"),
        rule("Publication", "rating", "is greater than", 3), rule("Author", "name_string", "contains", "Curie ")};
    struct Case {
        const char* name;
        QVariantMap settings;
        QString sql;
    };
    // Condition 0 asks for all rules, 1 for any and 2 for none. Without include_archive a read
    // status of 3 is left out, hence the read_status test in the first three queries and its
    // absence from the last. The query for any has no type test either, so there publications of
    // type -100 count as members too.
    const Case cases[] = {
        {"all of three rules",
            {{"rules", threeRules}, {"rule_condition", 0}},
            QStringLiteral("SELECT uuid FROM Publication WHERE %1 AND read_status != 3 AND title LIKE '%cell%' AND "
                           "rating > 3 AND %2")
                .arg(liveSQL, authorCurie)},
        {"any: a title that matches nothing, then an author",
            {{"rules", QVariantList{rule("Publication", "title", "contains", "no such words"),
                           rule("Author", "name_string", "contains", "Curie ")}},
                {"rule_condition", 1}},
            QStringLiteral("SELECT uuid FROM Publication WHERE marked_deleted = 0 AND searchresult = 0 AND manuscript "
                           "= 0 AND read_status != 3 AND %1")
                .arg(authorCurie)},
        {"none of a title rule",
            {{"rules", QVariantList{rule("Publication", "title", "contains", "e")}}, {"rule_condition", 2}},
            QStringLiteral("SELECT uuid FROM Publication WHERE %1 AND read_status != 3 AND title NOT LIKE '%e%'")
                .arg(liveSQL)},
        {"all, archive included, institutional authors",
            {{"rules", QVariantList{rule("Publication", "rating", "is", 5), rule("Author", "institutional", "institutional")}},
                {"rule_condition", 0}, {"include_archive", true}},
            QStringLiteral("SELECT uuid FROM Publication WHERE %1 AND rating = 5 AND uuid IN (SELECT object_id FROM "
                           "OrderedAuthor JOIN Author ON Author.uuid = author_id WHERE institutional = 1)")
                .arg(liveSQL)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QStringList expected = uuidsOf(test.sql);
        // Two empty lists would agree without proving anything, so the query must find something
        // first.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(membersOf(smart(test.settings)), expected);
    }
}

TEST_F(SmartLibraryFixture, LimitsKeepTheFirstByTheirOrder)
{
    QList<QVariantMap> rows;
    const int ratings[] = {1, 5, 3, 5, 2, 4, 5, 0};
    // The date is a 1 followed by the index padded with zeros to 25 digits. Each date has 26
    // characters, so text order and number order agree and a higher index is published later.
    for (int index = 0; index < 8; ++index)
        rows.append({{"uuid", QStringLiteral("L-%1").arg(index)}, {"type", 400}, {"rating", ratings[index]},
            {"publication_date", QStringLiteral("1%1").arg(index, 25, 10, QLatin1Char('0'))}});
    addPublications(rows);
    const QVariantList all{rule("Publication", "type", "is greater than", -1)};
    struct Case {
        qint64 method;
        qint64 number;
        QStringList kept;
    };
    // Method 2 keeps the highest ratings and method 3 the lowest: of two, 0 (L-7) and 1 (L-0). A
    // number of -1 sets no limit, and 20 keeps the eight there are. The kept uuids are listed in
    // uuid order, not in the order of the limit.
    const Case cases[] = {
        // Highest rating first; of the three fives the latest published first.
        {2, 5, {"L-1", "L-2", "L-3", "L-5", "L-6"}},
        {3, 2, {"L-0", "L-7"}},
        {2, -1, {"L-0", "L-1", "L-2", "L-3", "L-4", "L-5", "L-6", "L-7"}},
        {2, 20, {"L-0", "L-1", "L-2", "L-3", "L-4", "L-5", "L-6", "L-7"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.method * 100 + test.number);
        EXPECT_EQ(membersOf(smart({{"rules", all}, {"limit", true}, {"limit_method", test.method},
                      {"limit_number", test.number}})),
            test.kept);
    }
    // A limit of three by the rating keeps the fives, latest published first:
    // L-6, L-3, L-1.
    EXPECT_EQ(membersOf(smart({{"rules", all}, {"limit", true}, {"limit_method", 2}, {"limit_number", 3}})),
        (QStringList{"L-1", "L-3", "L-6"}));
    // Here the limit cuts through the three fives, so the date alone decides: L-6 and L-3 stay and
    // L-1 goes.
    EXPECT_EQ(membersOf(smart({{"rules", all}, {"limit", true}, {"limit_method", 2}, {"limit_number", 2}})),
        (QStringList{"L-3", "L-6"}));
}

TEST_F(SmartLibraryFixture, TheStaleTestFollowsRulesLimitsAndTriggers)
{
    // The entity_type of 1 ties the rule to editors: it must react to "editors" and not to
    // "authors", although the rule names the entity Author.
    const QVariantList editors{rule("Author", "name_string", "contains", "x", {{"entity_type", 1}})};
    const QVariantList title{rule("Publication", "title", "contains", "x")};
    struct Case {
        const char* name;
        QVariantMap settings;
        QStringList changed;
        bool stale;
    };
    // A property counts when a rule or an active limit reads it. Limit method 3 goes by the
    // rating, so a rating change matters although the rule is on the title, but not once limit is
    // false. Read status counts without a rule, an empty list of changes makes the collection
    // stale, and one without configuration is not stale.
    const Case cases[] = {
        {"editor rule, editors changed", {{"rules", editors}}, {"editors"}, true},
        {"editor rule, authors changed", {{"rules", editors}}, {"authors"}, false},
        {"title rule, title changed", {{"rules", title}}, {"attributed_title"}, true},
        {"title rule, rating changed", {{"rules", title}}, {"rating"}, false},
        {"rating limit, rating changed", {{"rules", title}, {"limit", true}, {"limit_method", 3}}, {"rating"}, true},
        {"limit off, rating changed", {{"rules", title}, {"limit", false}, {"limit_method", 3}}, {"rating"}, false},
        {"read status always counts", {{"rules", title}}, {"read_status"}, true},
        {"no changes named", {{"rules", title}}, {}, true},
        {"no configuration", {}, {"title"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(smart(test.settings)->needsUpdateForChangedProperties(test.changed), test.stale);
    }
}

TEST_F(SmartLibraryFixture, TheRecordFormNamesConditionAndLimit)
{
    const QVariantList rules{rule("Publication", "title", "contains", "x")};
    // Condition 2 and limit method 12 are set as numbers; the record must give their names under
    // keys ending in _str.
    const auto collection = smart({{"rules", rules}, {"rule_condition", 2}, {"limit", true}, {"limit_method", 12},
        {"limit_number", 10}, {"include_archive", true}});
    collection->setName("Recent");
    collection->setExtensiblePropertyValue("v", "k");
    const QVariantMap record = collection->inkwrightRepresentation();
    EXPECT_EQ(record.value("rule_condition_str"), "none");
    EXPECT_EQ(record.value("limit_method_str"), "least recently imported");
    EXPECT_EQ(record.value("limit_number"), 10);
    EXPECT_EQ(record.value("rules"), rules);
    EXPECT_EQ(record.value("include_archive"), true);
    EXPECT_EQ(record.value("name"), "Recent");
    EXPECT_FALSE(record.contains("extensible_properties"));
    EXPECT_TRUE(zr::jsonData(record, false).has_value());

    // Without a limit there is no method, and a condition out of range has no name.
    const QVariantMap plain = smart({{"rule_condition", 7}, {"limit", false}, {"limit_method", 2}})->inkwrightRepresentation();
    // The key is left out altogether, so a reader of the record has to test for it.
    EXPECT_FALSE(plain.contains("rule_condition_str"));
    EXPECT_FALSE(plain.contains("limit_method"));
    EXPECT_EQ(plain.value("limit"), false);
}

TEST_F(SmartLibraryFixture, AFetchedRowOfTypeFiveBecomesASmartCollection)
{
    const auto stored = smart({{"rules", QVariantList{rule("Publication", "title", "contains", "x")}}});
    // Asking with the class ZRCollection gives the row as a base-class object, which is the input
    // for the correction below.
    const auto row = std::dynamic_pointer_cast<ZRCollection>(
        ZRManagedObject::objectWithRowUID(ZRCollection::staticClass(), store->db(), stored->rowUID(), nullptr, true));
    ASSERT_TRUE(row);
    const auto corrected = std::dynamic_pointer_cast<ZRSmartCollection>(ZRSmartCollection::correctClassForCollection(row));
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->uuid(), stored->uuid());
    EXPECT_EQ(corrected->type(), ZRCollectionTypeSmart);
    EXPECT_TRUE(corrected->editable());
    EXPECT_EQ(corrected->configuration(), stored->configuration());
    // The change of class must not count as an edit, or merely loading a collection would leave it
    // with changes to save.
    EXPECT_FALSE(corrected->dirty());
}

TEST_F(SmartLibraryFixture, AReloadEndsWhileTheMainThreadWaitsAndAnnouncesLater)
{
    addPublications({{{"uuid", "R-1"}, {"type", 400}, {"title", "cell"}}, {{"uuid", "R-2"}, {"type", 400}, {"title", "x"}}});
    const auto collection = smart({{"rules", QVariantList{rule("Publication", "title", "is", "cell")}}});
    // Set before the worker starts, so that its return to false shows when the reload has been
    // announced.
    collection->setProcessing(true);
    // The main thread is blocked in join: a reload that waited for it would
    // never end.
    std::thread worker([&] { collection->reloadCollection(); });
    worker.join();
    // Still set after join: the worker is done, but the main loop has not run and nothing has been
    // announced. The publications are read after the loop has run, when R-1 alone matches the
    // title.
    EXPECT_TRUE(collection->processing());
    EXPECT_TRUE(runMainLoopUntil([&] { return !collection->processing(); }));
    EXPECT_EQ(collection->publications().keys(), QStringList{"R-1"});
}

} // namespace
