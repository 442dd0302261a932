// Checks against a generated library of real-shaped records: the filter's
// bound LIKE patterns against a direct query that matches words with instr()
// (no pattern at all, so nothing to escape), and deletion against hand-written
// orphan queries over the uuid links.

#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "tests/publications/CollectionMembershipSupport.h"

#include <QSet>

namespace zr::test::publications {
namespace {

// Words of titles, people, journals and keywords as imports bring them:
// quotes, wildcards of LIKE, accents, CJK.
const QStringList titleWords{QStringLiteral("cell"), QStringLiteral("O'Brien's"), QStringLiteral("100%"),
    QStringLiteral("snake_case"), QStringLiteral("naïve"), QStringLiteral("Müller"), QStringLiteral("東京大学"),
    QStringLiteral("growth"), QStringLiteral("\"quoted\""), QStringLiteral("x-ray"), QStringLiteral("δ-function"),
    QStringLiteral("tidal"), QStringLiteral("50_50"), QStringLiteral("back\\slash"), QStringLiteral("Économie"),
    QStringLiteral("神経"), QStringLiteral("protein"), QStringLiteral("CRISPR"), QStringLiteral("a%b"),
    QStringLiteral("l'été"), QStringLiteral("model"), QStringLiteral("[bracket]"), QStringLiteral("survey")};
// The position of a word in its list is the key it is picked by, so adding or moving one changes
// which rows hold which text.
const QStringList personNames{QStringLiteral("Okafor, Chidi"), QStringLiteral("Müller, Jürgen"),
    QStringLiteral("O'Neil, Cathy"), QStringLiteral("田中, 太郎"), QStringLiteral("Lindqvist, Åsa"),
    QStringLiteral("García Márquez, Ana")};
const QStringList journals{QStringLiteral("Journal of Cell Biology"), QStringLiteral("Nature"),
    QStringLiteral("Revue d'économie"), QStringLiteral("日本物理学会誌"), QStringLiteral("100% Open_Access")};

// Turns a list into rows for a VALUES clause, keyed by position from 0, with single quotes doubled
// as SQL needs. The entry O'Brien's at position 1 becomes (1, 'O''Brien''s').
QString sqlList(const QStringList& words)
{
    QStringList quoted;
    for (qsizetype i = 0; i < words.size(); ++i)
        quoted.append(QStringLiteral("(%1, '%2')")
                          .arg(i)
                          .arg(QString(words.at(i)).replace(QLatin1Char('\''), QStringLiteral("''"))));
    return quoted.join(QLatin1Char(','));
}

// Fixture that fills the library with plain SQL, without going through the controller. The uuids
// carry the row number, as in G-00000007, and the tests compute from it which rows belong
// together.
class GeneratedLibrary : public PublicationsLibrary {
protected:
    // `rows` publications whose text columns combine the word pools.
    void generate(int rows)
    {
        // Row numbers run from 0 to rows - 1. Row 3 gets title words 3 and (3 * 7 + 3) % 23 = 1,
        // "snake_case O'Brien's", the summary "[bracket] in summary" from word 44 % 23 = 21,
        // person 3 and journal 3 / 3 = 1, "Nature". A CASE without ELSE leaves NULL, so two in
        // three summaries and four in five keyword strings are missing. The word lists are put in
        // before the last arg() calls, so a word with % directly followed by a digit would be
        // taken for a place marker.
        const QString sql = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
            "t(k, w) AS (VALUES %2), p(k, w) AS (VALUES %3), j(k, w) AS (VALUES %4) "
            "INSERT INTO Publication (uuid, type, subtype, title, summary, full_author_string, author_string, "
            "bundle_string, keyword_string, marked_deleted, manuscript, read_status) "
            "SELECT printf('G-%08d', i), 400, 400, "
            "(SELECT w FROM t WHERE k = i % %5) || ' ' || (SELECT w FROM t WHERE k = (i * 7 + 3) % %5), "
            "CASE WHEN i % 3 = 0 THEN (SELECT w FROM t WHERE k = (i * 13 + 5) % %5) || ' in summary' END, "
            "(SELECT w FROM p WHERE k = i % %6), (SELECT w FROM p WHERE k = i % %6), "
            "(SELECT w FROM j WHERE k = (i / 3) % %7), "
            "CASE WHEN i % 5 = 0 THEN (SELECT w FROM t WHERE k = (i * 11 + 1) % %5) END, 0, 0, 0 FROM n;")
                                .arg(rows - 1)
                                .arg(sqlList(titleWords), sqlList(personNames), sqlList(journals))
                                .arg(titleWords.size())
                                .arg(personNames.size())
                                .arg(journals.size());
        ASSERT_TRUE(store->executeSQL(sql));
        // Counts the whole table, so it has to be empty before generate() runs, and
        // addDependents(), which adds containers, has to come after.
        ASSERT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication")), rows);
    }

    // Containers for every third publication, with their counts; people,
    // keywords, collections, files, reviews and name variants for all.
    void addDependents()
    {
        // The statements build on each other: containers first, then the links to them, then the
        // counts of those links. substr(uuid, 3) cuts off the prefix, so G-00000006 to G-00000008
        // give 6 / 3 = 7 / 3 = 8 / 3 = 2 and belong to J-2. Authors exist for even numbers and are
        // shared by pairs: 6 and 7 both link to A-00000006, which therefore has to outlive the
        // deletion of one of them. Some link types are NULL or 99, so clean-up that looks for type
        // 0 alone would leave rows behind.
        for (const QString& sql :
            {QStringLiteral(
                 "INSERT INTO Publication (uuid, type, subtype, title, publication_count) "
                 "SELECT 'J-' || (CAST(substr(uuid, 3) AS INTEGER) / 3), -100, -100, 'Journal', 0 FROM Publication "
                 "WHERE CAST(substr(uuid, 3) AS INTEGER) % 3 = 0;"),
                QStringLiteral(
                    "UPDATE Publication SET bundle = 'J-' || (CAST(substr(uuid, 3) AS INTEGER) / 3) WHERE uuid "
                    "LIKE 'G-%';"),
                QStringLiteral("UPDATE Publication SET publication_count = (SELECT COUNT(*) FROM Publication AS P "
                               "WHERE P.bundle = "
                               "Publication.uuid) WHERE uuid LIKE 'J-%';"),
                QStringLiteral(
                    "INSERT INTO Author (uuid, name_string, standard_name, type) SELECT 'A-' || substr(uuid, 3), "
                    "'Person', "
                    "'Person', 0 FROM Publication WHERE uuid LIKE 'G-%' AND CAST(substr(uuid, 3) AS INTEGER) % 2 = 0;"),
                QStringLiteral("INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT 'OA-' || "
                               "uuid, uuid, "
                               "'A-' || printf('%08d', CAST(substr(uuid, 3) AS INTEGER) / 2 * 2), CASE WHEN "
                               "CAST(substr(uuid, 3) AS "
                               "INTEGER) % 4 = 1 THEN NULL ELSE 0 END, 0 FROM Publication WHERE uuid LIKE 'G-%';"),
                QStringLiteral(
                    "INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES ('K-1', 'topic', 'topic', 0);"),
                QStringLiteral("INSERT INTO Collection (uuid, name, type) VALUES ('C-1', 'Reading', 0);"),
                QStringLiteral(
                    "INSERT INTO KeywordItem (uuid, object_id, keyword_id, type) SELECT 'KI-' || uuid, uuid, "
                    "'K-1', CASE WHEN CAST(substr(uuid, 3) AS INTEGER) % 2 = 0 THEN 0 ELSE 99 END FROM "
                    "Publication WHERE uuid LIKE 'G-%';"),
                QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) SELECT 'CI-' || uuid, 'C-1', "
                               "uuid FROM Publication WHERE uuid LIKE 'G-%';"),
                QStringLiteral(
                    "INSERT INTO PDF (uuid, object_id, md5) SELECT 'F-' || uuid, uuid, uuid FROM Publication "
                    "WHERE uuid LIKE 'G-%';"),
                QStringLiteral("INSERT INTO Review (uuid, object_id, is_mine) SELECT 'R-' || uuid, uuid, 1 FROM "
                               "Publication WHERE uuid LIKE 'G-%';"),
                QStringLiteral(
                    "INSERT INTO NameVariant (uuid, type, object_id, canonical_name) SELECT 'NV-' || uuid, 0, "
                    "uuid, 'journal' FROM Publication WHERE uuid LIKE 'J-%';")})
            ASSERT_TRUE(store->executeSQL(sql)) << sql.toStdString();
    }

    // The uuids whose filter columns contain every word, found with instr()
    // on the lower-cased texts (SQLite lowers ASCII letters only, as LIKE
    // compares them).
    QSet<QString> directMatches(const QString& filter)
    {
        // One group per word: the columns inside a group are joined with OR, the groups with AND,
        // so different words may be found in different columns.
        QStringList groups;
        QVariantList values;
        // Splitting and column names come from the controller itself, so this query checks how
        // words are matched, not how a filter is split.
        for (const QString& word : ZRPublicationsController::filterStringComponents(filter)) {
            QStringList terms;
            for (const QString& key : ZRPublicationsController::filterKeys()) {
                // The column name appears twice but there is one ? per term, so the word is
                // appended once per column, in the order the terms are written. The IS NOT NULL
                // part makes a missing text a plain mismatch.
                terms.append(QStringLiteral("(%1 IS NOT NULL AND instr(lower(%1), lower(?)) > 0)").arg(key));
                values.append(word);
            }
            groups.append(QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
        }
        // Carries the same marked_deleted condition as the criterium the test passes to the
        // controller. The filter has to give at least one word, because the groups follow directly
        // after AND.
        const auto rows
            = store->executeQuery(QStringLiteral("SELECT uuid FROM Publication WHERE marked_deleted == 0 AND ")
                    + groups.join(QStringLiteral(" AND ")),
                values);
        QSet<QString> uuids;
        // The function returns a value, so ASSERT_TRUE cannot be used here; a query that fails
        // gives an empty set.
        if (rows) {
            for (const QVariantMap& row : *rows)
                uuids.insert(row.value(QStringLiteral("uuid")).toString());
        }
        return uuids;
    }
};

TEST_F(GeneratedLibrary, FilterWordsFindExactlyWhatADirectQueryFinds)
{
    // Enough rows for each combination of the word pools to come up many times over.
    generate(100000);
    // The single _ and % would match any text as bare LIKE patterns; here they have to find rows
    // that hold these very characters, such as snake_case or 100%. The accented words test case:
    // SQLite's lower() makes mÜller of MÜLLER, which is not contained in müller.
    const QStringList filters{QStringLiteral("o'brien's"), QStringLiteral("100%"), QStringLiteral("snake_case"),
        QStringLiteral("50_50"), QStringLiteral("a%b"), QStringLiteral("naïve"), QStringLiteral("MÜLLER"),
        QStringLiteral("東京"), QStringLiteral("神経 growth"), QStringLiteral("\"quoted\""),
        QStringLiteral("back\\slash"), QStringLiteral("économie"), QStringLiteral("[bracket]"),
        QStringLiteral("CELL, tidal"), QStringLiteral("l'été summary"), QStringLiteral("_"), QStringLiteral("%"),
        QStringLiteral("田中 日本物理学会誌"), QStringLiteral("nothing-like-this")};
    for (const QString& filter : filters) {
        const QStringList listed = controller->orderedPublicationUUIDsForCriterium(
            QStringLiteral("Publication.marked_deleted == 0"), {}, filter, true, ZRPublicationSortKeyTitle);
        // A set, because the direct query has no order to compare with the sorting by title.
        const QSet<QString> found(listed.cbegin(), listed.cend());
        // The set drops repeats, so equal sizes show that no uuid was listed twice.
        EXPECT_EQ(found.size(), listed.size()) << filter.toStdString();
        EXPECT_EQ(found, directMatches(filter)) << filter.toStdString();
    }
    // Not every word is everywhere: the check has something to tell apart.
    EXPECT_LT(directMatches(QStringLiteral("50_50")).size(), 100000);
    // Guards the direct query itself: if it found nothing for any filter, agreement on empty sets
    // would prove little.
    EXPECT_GT(directMatches(QStringLiteral("50_50")).size(), 0);
    EXPECT_TRUE(directMatches(QStringLiteral("nothing-like-this")).isEmpty());
}

TEST_F(GeneratedLibrary, DeletingAThousandPublicationsLeavesNoRowPointingAtThem)
{
    // The rows come in groups that overlap, three works to a container and two to an author, so
    // deleting the first 1,000 empties some owners and leaves others with part of their works.
    generate(4000);
    addDependents();

    // The numbers in the uuids are padded with zeros to 8 digits, so sorting them as text sorts
    // them as numbers and the rows are 0 to 999.
    const auto rows = store->executeQuery(
        QStringLiteral("SELECT uuid FROM Publication WHERE uuid LIKE 'G-%' ORDER BY uuid LIMIT 1000"));
    ASSERT_TRUE(rows);
    // Each publication is loaded and deleted by itself, so links and counts have to be right after
    // single deletions, not after one pass at the end.
    for (const QVariantMap& row : *rows) {
        const auto work = controller->objectWithUUID(row.value(QStringLiteral("uuid")).toString());
        ASSERT_TRUE(work);
        EXPECT_TRUE(controller->deleteObject(work));
    }
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid LIKE 'G-%'")), 3000);

    // Each query counts rows that must not exist. Works 0 to 998 empty J-0 to J-332, which have to
    // go along with their name variants; J-333 held 999, 1000 and 1001, so it stays with a count
    // of 2.
    const QStringList orphans{
        QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor WHERE object_id NOT IN (SELECT uuid FROM Publication)"),
        QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor WHERE author_id NOT IN (SELECT uuid FROM Author)"),
        QStringLiteral("SELECT COUNT(*) FROM KeywordItem WHERE object_id NOT IN (SELECT uuid FROM Publication)"),
        QStringLiteral("SELECT COUNT(*) FROM CollectionItem WHERE object_id NOT IN (SELECT uuid FROM Publication)"),
        QStringLiteral("SELECT COUNT(*) FROM PDF WHERE object_id NOT IN (SELECT uuid FROM Publication)"),
        QStringLiteral("SELECT COUNT(*) FROM Review WHERE object_id NOT IN (SELECT uuid FROM Publication)"),
        QStringLiteral("SELECT COUNT(*) FROM NameVariant WHERE type = 0 AND object_id NOT IN (SELECT uuid FROM "
                       "Publication)"),
        QStringLiteral("SELECT COUNT(*) FROM Publication WHERE bundle IS NOT NULL AND bundle NOT IN (SELECT uuid "
                       "FROM Publication)"),
        // Authors left without a link are gone.
        QStringLiteral("SELECT COUNT(*) FROM Author WHERE uuid NOT IN (SELECT author_id FROM OrderedAuthor)"),
        // Containers count what they still hold, and none is left empty.
        QStringLiteral("SELECT COUNT(*) FROM Publication AS J WHERE J.type = -100 AND J.publication_count != "
                       "(SELECT COUNT(*) FROM Publication AS P WHERE P.bundle = J.uuid)"),
        QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type = -100 AND publication_count = 0")};
    // EXPECT lets the remaining queries run after a failure, and the query printed with it names
    // the table concerned.
    for (const QString& query : orphans)
        EXPECT_EQ(number(query), 0) << query.toStdString();
    // The rest is untouched.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM CollectionItem")), 3000);
    // 4,000 works had 2,000 authors, one per pair. Both works of the first 500 pairs are deleted,
    // which leaves 1,500.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Author")), 1500);
}

// The built-in lists, each against a query written apart from them: inclusive
// BETWEEN bounds, COALESCE and IS NULL for the states a row may lack.
TEST_F(GeneratedLibrary, BuiltInListsSelectWhatHandWrittenQueriesSelect)
{
    // The columns below are set from remainders by 17, 7, 11, 9, 5, 13 and 19, which share no
    // factor. Types, trash, manuscript and read states therefore combine in 17 * 7 * 11 * 9 =
    // 11,781 ways, and 50,000 rows hold each of them at least four times. The types include values
    // on both sides of a bound: 299 and 300, 499 and 500, -999 and -1000.
    generate(50000);
    // Types, flags and states spread over the rows, some left without a value.
    ASSERT_TRUE(store->executeSQL(QStringLiteral(
        "UPDATE Publication SET "
        "type = CASE CAST(substr(uuid, 3) AS INTEGER) % 17 WHEN 0 THEN 0 WHEN 1 THEN 299 WHEN 2 THEN 300 "
        "WHEN 3 THEN 499 WHEN 4 THEN 500 WHEN 5 THEN 700 WHEN 6 THEN 799 WHEN 7 THEN -1000 WHEN 8 THEN -150 "
        "WHEN 9 THEN -50 WHEN 10 THEN -300 WHEN 11 THEN -999 WHEN 12 THEN 998 ELSE 400 END, "
        "marked_deleted = CASE WHEN CAST(substr(uuid, 3) AS INTEGER) % 7 = 0 THEN 1 "
        "WHEN CAST(substr(uuid, 3) AS INTEGER) % 7 = 1 THEN NULL ELSE 0 END, "
        "manuscript = CASE WHEN CAST(substr(uuid, 3) AS INTEGER) % 11 = 0 THEN 1 "
        "WHEN CAST(substr(uuid, 3) AS INTEGER) % 11 = 1 THEN NULL ELSE 0 END, "
        "read_status = CASE CAST(substr(uuid, 3) AS INTEGER) % 9 WHEN 0 THEN 3 WHEN 1 THEN NULL WHEN 2 THEN 2 "
        "WHEN 3 THEN 16 ELSE 0 END, "
        "flagged = CASE CAST(substr(uuid, 3) AS INTEGER) % 5 WHEN 0 THEN 1 WHEN 1 THEN NULL ELSE 0 END, "
        "label = CASE WHEN CAST(substr(uuid, 3) AS INTEGER) % 13 < 8 THEN CAST(substr(uuid, 3) AS INTEGER) % 13 END, "
        "rating = CASE WHEN CAST(substr(uuid, 3) AS INTEGER) % 19 < 6 THEN CAST(substr(uuid, 3) AS INTEGER) % 19 "
        "END;")));

    // Not in the trash, no manuscript, not archived. A comparison with NULL is not true in SQL, so
    // rows without a value would drop out unless COALESCE or IS NULL takes them in.
    const QString live = QStringLiteral("COALESCE(marked_deleted, 0) = 0 AND COALESCE(manuscript, 0) = 0 AND "
                                        "(read_status IS NULL OR read_status <> 3)");
    // Leaves out the types from -999 to -1, where the containers are: -1000 still counts as a
    // work, -999 does not.
    const QString works = QStringLiteral("(type >= 0 OR type <= -1000)");
    const auto collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
        store, ZRCollectionsController::controllerClassName);
    ASSERT_TRUE(collections);
    // Pairs a built-in collection with the condition its members have to meet. Row 5 has type 700,
    // label 5 and rating 5 and is neither trashed, flagged nor a manuscript, so it belongs to the
    // library, the reports, the unflagged and colour 5. Types 299, 499 and 799 are works but fall
    // outside the BETWEEN ranges. Label 0 and rating 0 also take in the rows that have no value.
    const struct {
        std::shared_ptr<ZRCollection> collection;
        QString where;
    } cases[] = {
        {collectionOfKind(*collections, ZRCollectionTypeLibrary), works + QStringLiteral(" AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeManuscripts),
            works
                + QStringLiteral(" AND COALESCE(marked_deleted, 0) = 0 AND manuscript = 1 AND (read_status IS NULL OR "
                                 "read_status <> 3)")},
        {collectionOfKind(*collections, ZRCollectionTypeArticles),
            QStringLiteral("type BETWEEN 400 AND 498 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeBooks),
            QStringLiteral("(type BETWEEN 0 AND 298 OR type <= -1000) AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeMedia), QStringLiteral("type BETWEEN 300 AND 398 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypePatents),
            QStringLiteral("type BETWEEN 500 AND 698 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeReports),
            QStringLiteral("type BETWEEN 700 AND 798 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeConferences),
            QStringLiteral("type BETWEEN -200 AND -101 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypePeriodicals),
            QStringLiteral("type BETWEEN -100 AND -1 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeWebsites), QStringLiteral("type = -300 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeArchive),
            works + QStringLiteral(" AND COALESCE(marked_deleted, 0) = 0 AND read_status = 3")},
        {collectionOfKind(*collections, ZRCollectionTypeTrash), works + QStringLiteral(" AND marked_deleted = 1")},
        {collectionOfKind(*collections, ZRCollectionTypeFlagged),
            works + QStringLiteral(" AND flagged = 1 AND ") + live},
        {collectionOfKind(*collections, ZRCollectionTypeUnflagged),
            works + QStringLiteral(" AND (flagged IS NULL OR flagged = 0) AND ") + live},
        {collections->colorCollectionForLabel(0),
            works + QStringLiteral(" AND (label IS NULL OR label = 0) AND ") + live},
        {collections->colorCollectionForLabel(5), works + QStringLiteral(" AND label = 5 AND ") + live},
        {collections->ratingCollectionForRating(0),
            works + QStringLiteral(" AND (rating IS NULL OR rating = 0) AND ") + live},
        {collections->ratingCollectionForRating(3), works + QStringLiteral(" AND rating = 3 AND ") + live},
    };
    for (const auto& entry : cases) {
        // A collection that cannot be found ends the test here, before it is used below.
        ASSERT_TRUE(entry.collection);
        const auto rows = store->executeQuery(QStringLiteral("SELECT uuid FROM Publication WHERE ") + entry.where);
        ASSERT_TRUE(rows) << entry.where.toStdString();
        QSet<QString> expected;
        for (const QVariantMap& row : *rows)
            expected.insert(row.value(QStringLiteral("uuid")).toString());
        // Both sides are gathered as sets of uuids, so the order in which the controller lists its
        // members plays no part.
        QSet<QString> listed;
        for (const auto& member : controller->publicationsForCollection(entry.collection))
            listed.insert(member->uuid());
        // Two empty sets would be equal, so each condition has to select something for the
        // comparison to count.
        EXPECT_FALSE(expected.isEmpty()) << entry.where.toStdString();
        EXPECT_EQ(listed, expected) << entry.collection->type() << " " << entry.where.toStdString();
    }
}

// Trashing 1,000 publications, bringing 500 back and emptying the trash
// leaves the library a copy taken before would be after hand-written deletes
// of the other 500 and of what hung on them alone.
TEST_F(GeneratedLibrary, EmptyingTheTrashLeavesWhatDeletingOnlyTheRemovedRowsLeaves)
{
    // Rows and dependents have to be complete before the copy is made, since the copy is the state
    // that both ways of deleting start from.
    generate(50000);
    addDependents();
    const QString copy = zr::test::testHomePath() + QStringLiteral("/before-trash.db");
    // VACUUM INTO writes the whole database to a new file. SQLite refuses a target that already
    // has content and does not run VACUUM inside a transaction.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("VACUUM INTO ?"), {copy}));

    // The first 1,000; those of every other journal (three works each) go
    // for good, emptying their journals, except the very first.
    ZRPublicationsController::PublicationList trashed;
    ZRPublicationsController::PublicationList restored;
    // Kept as uuids and not as objects, because the hand-written deletes further down need nothing
    // else.
    QStringList removed;
    for (int i = 0; i < 1000; ++i) {
        // Pads the number to 8 digits in base 10, so 7 gives G-00000007, the form printf()
        // produced in generate().
        const auto work = std::dynamic_pointer_cast<ZRPublication>(
            controller->objectWithUUID(QStringLiteral("G-%1").arg(i, 8, 10, QLatin1Char('0'))));
        ASSERT_TRUE(work);
        trashed.append(work);
        // i / 3 is the number of the journal. The even ones from 0 to 332 are 167 journals with
        // 501 works; without work 0 that makes 500. Journal 0 keeps one work and has to survive
        // with a count of 1, while J-2, J-4 and so on lose all three. Works 6 and 7 take their
        // shared author with them, but the author of 8 and 9 stays because 9 is restored.
        if ((i / 3) % 2 == 0 && i != 0)
            removed.append(work->uuid());
        else
            restored.append(work);
    }
    ASSERT_EQ(removed.size(), 500);
    controller->trashPublications(trashed);
    // All 1,000 have to be in the trash before half are taken out again, or the restoring would
    // not be tested.
    ASSERT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE marked_deleted = 1")), 1000);
    controller->untrashPublications(restored);
    // Both databases are compared below, so the emptying has to be finished by then.
    const auto result = emptyTrashAndWait(controller);
    // The result counts the 500 trashed publications; the journals emptied along the way are not
    // included.
    EXPECT_EQ(result.deleted, 500U);
    EXPECT_EQ(result.kept, 0U);

    // Attached to the same connection, the copy can be compared with the library, which SQLite
    // calls main, inside a single statement.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("ATTACH DATABASE ? AS before"), {copy}));
    // A temporary table belongs to the connection and adds nothing to either of the two databases
    // compared.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TEMP TABLE gone (uuid TEXT PRIMARY KEY)")));
    for (const QString& uuid : removed)
        ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO temp.gone VALUES (?)"), {uuid}));
    // The order matters. Links go before the publications, and the counts are taken again once the
    // publications are gone. The name variants of empty journals are found through the journal
    // rows, so they are deleted while those rows still exist. Authors come last, because being
    // without a link is what marks them.
    for (const QString& sql : {
             QStringLiteral("DELETE FROM before.OrderedAuthor WHERE object_id IN (SELECT uuid FROM temp.gone)"),
             QStringLiteral("DELETE FROM before.KeywordItem WHERE object_id IN (SELECT uuid FROM temp.gone)"),
             QStringLiteral("DELETE FROM before.CollectionItem WHERE object_id IN (SELECT uuid FROM temp.gone)"),
             QStringLiteral("DELETE FROM before.PDF WHERE object_id IN (SELECT uuid FROM temp.gone)"),
             QStringLiteral("DELETE FROM before.Review WHERE object_id IN (SELECT uuid FROM temp.gone)"),
             QStringLiteral("DELETE FROM before.Publication WHERE uuid IN (SELECT uuid FROM temp.gone)"),
             QStringLiteral("UPDATE before.Publication SET publication_count = (SELECT COUNT(*) FROM "
                            "before.Publication AS P WHERE P.bundle = before.Publication.uuid) WHERE type = -100"),
             QStringLiteral("DELETE FROM before.NameVariant WHERE object_id IN (SELECT uuid FROM before.Publication "
                            "WHERE type = -100 AND publication_count = 0)"),
             QStringLiteral("DELETE FROM before.Publication WHERE type = -100 AND publication_count = 0"),
             QStringLiteral("DELETE FROM before.Author WHERE uuid NOT IN (SELECT author_id FROM before.OrderedAuthor)"),
         })
        ASSERT_TRUE(store->executeSQL(sql)) << sql.toStdString();

    // Restored items are new rows: they compare by what they link.
    const QList<std::pair<QString, QString>> tables{
        {QStringLiteral("Publication"),
            QStringLiteral("uuid, type, subtype, title, bundle, publication_count, IFNULL(marked_deleted, 0), "
                           "IFNULL(read_status, 0), IFNULL(manuscript, 0)")},
        {QStringLiteral("Author"), QStringLiteral("uuid, name_string")},
        {QStringLiteral("OrderedAuthor"), QStringLiteral("uuid, object_id, author_id, type, priority")},
        {QStringLiteral("Keyword"), QStringLiteral("uuid, name")},
        {QStringLiteral("KeywordItem"), QStringLiteral("uuid, object_id, keyword_id, type")},
        {QStringLiteral("Collection"), QStringLiteral("uuid, name, type")},
        {QStringLiteral("CollectionItem"), QStringLiteral("collection, object_id")},
        {QStringLiteral("PDF"), QStringLiteral("uuid, object_id, md5")},
        {QStringLiteral("Review"), QStringLiteral("uuid, object_id")},
        {QStringLiteral("NameVariant"), QStringLiteral("uuid, object_id, canonical_name")},
    };
    for (const auto& [table, columns] : tables) {
        // EXCEPT gives the rows of the first side that the second lacks, so both directions are
        // needed: one finds rows that should have gone, the other rows that should have stayed.
        for (const auto& [from, against] : {std::pair{QStringLiteral("main"), QStringLiteral("before")},
                 std::pair{QStringLiteral("before"), QStringLiteral("main")}}) {
            const QString sql
                = QStringLiteral("SELECT COUNT(*) FROM (SELECT %1 FROM %2.%3 EXCEPT SELECT %1 FROM %4.%3)")
                      .arg(columns, from, table, against);
            EXPECT_EQ(number(sql), 0) << sql.toStdString();
        }
        // EXCEPT compares distinct rows, so a row present twice on one side would go unnoticed
        // without comparing the counts.
        EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM main.%1").arg(table)),
            number(QStringLiteral("SELECT COUNT(*) FROM before.%1").arg(table)))
            << table.toStdString();
    }
    // Something was taken away in each kind that hangs on a publication.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid LIKE 'G-%'")), 49500);
    // Integer division gives 16,666, and the added 1 makes the 16,667 journals there were at
    // first, the last of them with two works.
    EXPECT_LT(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE type = -100")), 50000 / 3 + 1);
    // 50,000 works in pairs had 25,000 authors, so at least one has to be gone.
    EXPECT_LT(number(QStringLiteral("SELECT COUNT(*) FROM Author")), 25000);
    // Releases the copy once the last query that names it has run.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DETACH DATABASE before")));
}

} // namespace
} // namespace zr::test::publications
