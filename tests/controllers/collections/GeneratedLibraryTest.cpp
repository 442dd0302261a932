// A generated library of 50,000 publications in 2,000 collections with 5,000
// keywords: the controllers' membership answers equal what SQL says, and a
// parent cycle written by the sqlite3 command-line tool is repaired.

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "tests/controllers/collections/CollectionsTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace zr::test::controllers {
namespace {

// The cycle test names c-1500, c-1700 and c-1900 literally, so the number of collections must stay
// above 1900.
constexpr int publicationCount = 50000;
constexpr int collectionCount = 2000;
constexpr int keywordCount = 5000;

// Fills the fixture's library with rows whose uuids and links follow from their index, so that the
// tests and the command-line script can name any row without looking it up.
class GeneratedLibraryTest : public CollectionsFixture {
protected:
    // uuidOf('c', 1500) gives c-1500. The letter keeps the kinds apart, as p-1 and c-1 share a
    // number but not a uuid.
    static QString uuidOf(char kind, int i) { return QStringLiteral("%1-%2").arg(QLatin1Char(kind)).arg(i); }

    void generate()
    {
        // A single transaction holds all the inserts; committing each one by itself would make
        // SQLite far slower at this size.
        ASSERT_TRUE(store->transaction([&] {
            bool written = true;
            // The first failure turns written false, and the short circuit then skips every later
            // statement. The transaction's result carries that failure out to the assertion.
            const auto write = [&](const char* sql, const QVariantList& values) {
                written = written && store->executeSQL(QString::fromLatin1(sql), values);
            };
            for (int c = 0; c < collectionCount; ++c) {
                // A tree: each collection under an earlier one, the first
                // hundred under the divider.
                const QVariant parent = c < 100 ? QVariant(divider->uuid()) : QVariant(uuidOf('c', c / 20));
                write("INSERT INTO Collection (uuid, type, name, parent) VALUES (?, 0, ?, ?)",
                    {uuidOf('c', c), QStringLiteral("Collection %1").arg(c), parent});
            }
            for (int k = 0; k < keywordCount; ++k)
                write("INSERT INTO Keyword (uuid, type, name, canonical_name) VALUES (?, 0, ?, ?)",
                    {uuidOf('k', k), QStringLiteral("Keyword %1").arg(k), QStringLiteral("keyword %1").arg(k)});
            // Both inserts below draw from this one counter, so item uuids stay unique even when a
            // publication gets two.
            int item = 0;
            for (int p = 0; p < publicationCount && written; ++p) {
                write("INSERT INTO Publication (uuid, type, title) VALUES (?, 400, ?)",
                    {uuidOf('p', p), QStringLiteral("Publication %1").arg(p)});
                // Publication 1 goes to c-1 and publication 7 to c-7 and, by the rule below, c-91
                // as well. Publication 3 matches neither rule and stays unfiled, while 21 gets
                // only the second item, in c-273.
                if (p % 3 != 0)
                    write("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES (?, ?, ?)",
                        {uuidOf('i', item++), uuidOf('c', p % collectionCount), uuidOf('p', p)});
                // Both rules can name the same collection: for publication 3500 each gives c-1500,
                // so two rows are written for one pair.
                if (p % 7 == 0)
                    write("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES (?, ?, ?)",
                        {uuidOf('i', item++), uuidOf('c', (p * 13) % collectionCount), uuidOf('p', p)});
                // One item of each type per publication: publication 1 gets k-3 with type 99 and
                // k-14 with type 0. Since 3 and 5,000 share no factor, every keyword ends up with
                // ten publications of each type.
                for (int t = 0; t < 2; ++t)
                    write("INSERT INTO KeywordItem (uuid, type, object_id, keyword_id) VALUES (?, ?, ?, ?)",
                        {uuidOf('t', p * 2 + t), t == 0 ? 99 : 0, uuidOf('p', p), uuidOf('k', (p * 3 + t * 11) % keywordCount)});
            }
            return written;
        }));
    }
};

TEST_F(GeneratedLibraryTest, MembershipsEqualTheStoreAndAToolWrittenCycleIsRepaired)
{
    generate();
    // Distinct, because a publication with two items is still one filed publication.
    EXPECT_EQ(controller->filedPublications().size(),
        count(QStringLiteral("SELECT count(DISTINCT object_id) FROM CollectionItem")));
    // NOT IN would match nothing if an object_id were NULL; every generated item has one.
    EXPECT_EQ(controller->unfiledPublications().size(),
        count(QStringLiteral("SELECT count(*) FROM Publication WHERE uuid NOT IN (SELECT object_id FROM CollectionItem)")));
    // Samples 51 publications. As 997 is divisible by neither 3 nor 7, the samples mix filed and
    // unfiled ones: 997 has one item, 2991 has none.
    for (int p = 0; p < publicationCount; p += 997) {
        const auto paper = std::dynamic_pointer_cast<ZRPublicationProtocol>(
            members()->objectWithUUID(uuidOf('p', p)));
        ASSERT_TRUE(paper) << p;
        // Compared with distinct collections, since two rows for the same pair count as one
        // membership.
        EXPECT_EQ(controller->collectionItemsForPublication(paper).size(),
            count(QStringLiteral("SELECT count(DISTINCT collection) FROM CollectionItem WHERE object_id = ?"), {paper->uuid()}))
            << p;
    }
    for (int c = 0; c < collectionCount; c += 97) {
        const auto folder = controller->collectionWithUUID(uuidOf('c', c));
        ASSERT_TRUE(folder) << c;
        // The SQL counts rows of this folder alone, so publications of its subcollections must
        // stay out of the answer. That matters for c-97, which has c-1940 to c-1959 below it.
        EXPECT_EQ(controller->publicationsInCollection(folder, false, false).size(),
            count(QStringLiteral("SELECT count(*) FROM CollectionItem WHERE collection = ?"), {folder->uuid()}))
            << c;
    }
    const auto keywords = controllerOf<ZRKeywordsController>(store, ZRKeywordsController::controllerClassName);
    for (int k = 0; k < keywordCount; k += 251) {
        const auto keyword = std::dynamic_pointer_cast<ZRKeyword>(keywords->objectWithUUID(uuidOf('k', k)));
        ASSERT_TRUE(keyword) << k;
        // Each type is compared by itself, so an answer that mixed the two kinds of keyword item
        // would be too large.
        for (const qint64 type : {ZRKeywordsController::tagItemType, ZRKeywordsController::repositoryItemType})
            EXPECT_EQ(keywords->publicationsForKeyword(keyword, type).size(),
                count(QStringLiteral("SELECT count(DISTINCT object_id) FROM KeywordItem WHERE keyword_id = ? AND type = ?"),
                    {keyword->uuid(), type}))
                << k << " " << type;
    }

    // A cycle of three collections deep in the tree, written by another program.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    ASSERT_FALSE(tool.isEmpty()) << "the sqlite3 command-line tool is needed";
    QProcess sqlite;
    // Once the last update has run, c-1500 leads to c-1700, that to c-1900 and that back to
    // c-1500, so none of the three reaches the divider.
    sqlite.start(tool, {store->databasePath(),
                           QStringLiteral("UPDATE Collection SET parent = 'c-1500' WHERE uuid = 'c-1900';"
                                          "UPDATE Collection SET parent = 'c-1900' WHERE uuid = 'c-1700';"
                                          "UPDATE Collection SET parent = 'c-1700' WHERE uuid = 'c-1500';")});
    // The exit code below means something only once the process has finished.
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    // The other program changed the rows unknown to the controller, whose loaded objects may still
    // hold the old parents. They must go before the repair looks for cycles.
    controller->resetObjectContext();
    EXPECT_TRUE(controller->removeGraphCyclesByRerootingCollections());
    // Every collection now reaches the divider walking up.
    const auto rows = store->executeQuery(QStringLiteral("SELECT uuid, parent FROM Collection WHERE type = 0"));
    ASSERT_TRUE(rows);
    QHash<QString, QString> parents;
    for (const QVariantMap& row : *rows)
        parents.insert(row.value(QStringLiteral("uuid")).toString(), row.value(QStringLiteral("parent")).toString());
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        QString at = it.key();
        int steps = 0;
        // The step limit ends the walk if a cycle is left; it then stops on a collection and the
        // comparison with the divider fails. A sound path never has more steps than there are
        // collections.
        while (parents.contains(at) && steps++ <= collectionCount)
            at = parents.value(at);
        EXPECT_EQ(at, divider->uuid()) << it.key().toStdString();
    }
    // A second run finds nothing to repair, so the first one left no cycle and made no new one.
    EXPECT_FALSE(controller->removeGraphCyclesByRerootingCollections());
}

} // namespace
} // namespace zr::test::controllers
