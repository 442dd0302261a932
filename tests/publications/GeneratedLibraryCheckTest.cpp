// Checks against a generated library of real-shaped records: the filter's
// bound LIKE patterns against a direct query that matches words with instr()
// (no pattern at all, so nothing to escape), and deletion against hand-written
// orphan queries over the uuid links.

#include "tests/publications/PublicationsTestSupport.h"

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
const QStringList personNames{QStringLiteral("Okafor, Chidi"), QStringLiteral("Müller, Jürgen"),
    QStringLiteral("O'Neil, Cathy"), QStringLiteral("田中, 太郎"), QStringLiteral("Lindqvist, Åsa"),
    QStringLiteral("García Márquez, Ana")};
const QStringList journals{QStringLiteral("Journal of Cell Biology"), QStringLiteral("Nature"),
    QStringLiteral("Revue d'économie"), QStringLiteral("日本物理学会誌"), QStringLiteral("100% Open_Access")};

QString sqlList(const QStringList& words)
{
    QStringList quoted;
    for (qsizetype i = 0; i < words.size(); ++i)
        quoted.append(QStringLiteral("(%1, '%2')")
                          .arg(i)
                          .arg(QString(words.at(i)).replace(QLatin1Char('\''), QStringLiteral("''"))));
    return quoted.join(QLatin1Char(','));
}

class GeneratedLibrary : public PublicationsLibrary {
protected:
    // `rows` publications whose text columns combine the word pools.
    void generate(int rows)
    {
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
        ASSERT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication")), rows);
    }

    // The uuids whose filter columns contain every word, found with instr()
    // on the lower-cased texts (SQLite lowers ASCII letters only, as LIKE
    // compares them).
    QSet<QString> directMatches(const QString& filter)
    {
        QStringList groups;
        QVariantList values;
        for (const QString& word : ZRPublicationsController::filterStringComponents(filter)) {
            QStringList terms;
            for (const QString& key : ZRPublicationsController::filterKeys()) {
                terms.append(QStringLiteral("(%1 IS NOT NULL AND instr(lower(%1), lower(?)) > 0)").arg(key));
                values.append(word);
            }
            groups.append(QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
        }
        const auto rows
            = store->executeQuery(QStringLiteral("SELECT uuid FROM Publication WHERE marked_deleted == 0 AND ")
                    + groups.join(QStringLiteral(" AND ")),
                values);
        QSet<QString> uuids;
        if (rows) {
            for (const QVariantMap& row : *rows)
                uuids.insert(row.value(QStringLiteral("uuid")).toString());
        }
        return uuids;
    }
};

TEST_F(GeneratedLibrary, FilterWordsFindExactlyWhatADirectQueryFinds)
{
    generate(100000);
    const QStringList filters{QStringLiteral("o'brien's"), QStringLiteral("100%"), QStringLiteral("snake_case"),
        QStringLiteral("50_50"), QStringLiteral("a%b"), QStringLiteral("naïve"), QStringLiteral("MÜLLER"),
        QStringLiteral("東京"), QStringLiteral("神経 growth"), QStringLiteral("\"quoted\""),
        QStringLiteral("back\\slash"), QStringLiteral("économie"), QStringLiteral("[bracket]"),
        QStringLiteral("CELL, tidal"), QStringLiteral("l'été summary"), QStringLiteral("_"), QStringLiteral("%"),
        QStringLiteral("田中 日本物理学会誌"), QStringLiteral("nothing-like-this")};
    for (const QString& filter : filters) {
        const QStringList listed = controller->orderedPublicationUUIDsForCriterium(
            QStringLiteral("Publication.marked_deleted == 0"), {}, filter, true, ZRPublicationSortKeyTitle);
        const QSet<QString> found(listed.cbegin(), listed.cend());
        EXPECT_EQ(found.size(), listed.size()) << filter.toStdString();
        EXPECT_EQ(found, directMatches(filter)) << filter.toStdString();
    }
    // Not every word is everywhere: the check has something to tell apart.
    EXPECT_LT(directMatches(QStringLiteral("50_50")).size(), 100000);
    EXPECT_GT(directMatches(QStringLiteral("50_50")).size(), 0);
    EXPECT_TRUE(directMatches(QStringLiteral("nothing-like-this")).isEmpty());
}

TEST_F(GeneratedLibrary, DeletingAThousandPublicationsLeavesNoRowPointingAtThem)
{
    generate(4000);
    // Containers for every third publication, with their counts; people,
    // keywords, collections, files, reviews and name variants for all.
    for (const QString& sql :
        {QStringLiteral(
             "INSERT INTO Publication (uuid, type, subtype, title, publication_count) "
             "SELECT 'J-' || (CAST(substr(uuid, 3) AS INTEGER) / 3), -100, -100, 'Journal', 0 FROM Publication "
             "WHERE CAST(substr(uuid, 3) AS INTEGER) % 3 = 0;"),
            QStringLiteral("UPDATE Publication SET bundle = 'J-' || (CAST(substr(uuid, 3) AS INTEGER) / 3) WHERE uuid "
                           "LIKE 'G-%';"),
            QStringLiteral(
                "UPDATE Publication SET publication_count = (SELECT COUNT(*) FROM Publication AS P WHERE P.bundle = "
                "Publication.uuid) WHERE uuid LIKE 'J-%';"),
            QStringLiteral(
                "INSERT INTO Author (uuid, name_string, standard_name, type) SELECT 'A-' || substr(uuid, 3), 'Person', "
                "'Person', 0 FROM Publication WHERE uuid LIKE 'G-%' AND CAST(substr(uuid, 3) AS INTEGER) % 2 = 0;"),
            QStringLiteral(
                "INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT 'OA-' || uuid, uuid, "
                "'A-' || printf('%08d', CAST(substr(uuid, 3) AS INTEGER) / 2 * 2), CASE WHEN CAST(substr(uuid, 3) AS "
                "INTEGER) % 4 = 1 THEN NULL ELSE 0 END, 0 FROM Publication WHERE uuid LIKE 'G-%';"),
            QStringLiteral(
                "INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES ('K-1', 'topic', 'topic', 0);"),
            QStringLiteral("INSERT INTO Collection (uuid, name, type) VALUES ('C-1', 'Reading', 0);"),
            QStringLiteral("INSERT INTO KeywordItem (uuid, object_id, keyword_id, type) SELECT 'KI-' || uuid, uuid, "
                           "'K-1', CASE WHEN CAST(substr(uuid, 3) AS INTEGER) % 2 = 0 THEN 0 ELSE 99 END FROM "
                           "Publication WHERE uuid LIKE 'G-%';"),
            QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) SELECT 'CI-' || uuid, 'C-1', "
                           "uuid FROM Publication WHERE uuid LIKE 'G-%';"),
            QStringLiteral("INSERT INTO PDF (uuid, object_id, md5) SELECT 'F-' || uuid, uuid, uuid FROM Publication "
                           "WHERE uuid LIKE 'G-%';"),
            QStringLiteral("INSERT INTO Review (uuid, object_id, is_mine) SELECT 'R-' || uuid, uuid, 1 FROM "
                           "Publication WHERE uuid LIKE 'G-%';"),
            QStringLiteral("INSERT INTO NameVariant (uuid, type, object_id, canonical_name) SELECT 'NV-' || uuid, 0, "
                           "uuid, 'journal' FROM Publication WHERE uuid LIKE 'J-%';")})
        ASSERT_TRUE(store->executeSQL(sql)) << sql.toStdString();

    const auto rows = store->executeQuery(
        QStringLiteral("SELECT uuid FROM Publication WHERE uuid LIKE 'G-%' ORDER BY uuid LIMIT 1000"));
    ASSERT_TRUE(rows);
    for (const QVariantMap& row : *rows) {
        const auto work = controller->objectWithUUID(row.value(QStringLiteral("uuid")).toString());
        ASSERT_TRUE(work);
        EXPECT_TRUE(controller->deleteObject(work));
    }
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid LIKE 'G-%'")), 3000);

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
    for (const QString& query : orphans)
        EXPECT_EQ(number(query), 0) << query.toStdString();
    // The rest is untouched.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM CollectionItem")), 3000);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Author")), 1500);
}

} // namespace
} // namespace zr::test::publications
