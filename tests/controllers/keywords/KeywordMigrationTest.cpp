/*
 * Checks the migration that does away with keywords of type 99 by moving their links to keywords
 * of type 0. The migration first writes a JSON backup of the links below the library root and then
 * changes the rows, so the tests compare both the backup and the tables with what was set up. The
 * last test starts this same program again as a child process, lets it migrate the shared database
 * and kills it once the backup appears. Type 99 has two uses here: in the Keyword table it marks a
 * deprecated keyword, in KeywordItem an ordinary tag link.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "tests/controllers/keywords/KeywordsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <set>
#include <tuple>

namespace zr::test::controllers {
namespace {

// These two names are the whole agreement between the killed child and its parent: the parent sets
// them, the child reads them.
const char* const childDatabaseVariable = "TOMELY_KEYWORD_MIGRATION_DATABASE";
const char* const childRootVariable = "TOMELY_KEYWORD_MIGRATION_ROOT";

class KeywordMigrationTest : public KeywordsFixture {
protected:
    // The library root may lie in the test's home.
    TestContainerScope container;

    void SetUp() override
    {
        KeywordsFixture::SetUp();
        root = QDir(zr::test::testHomePath()).filePath(QStringLiteral("library-root"));
        // The root is a process-wide setting and decides where the backup goes. It has to be set
        // before a migration runs, and TearDown clears it so that later tests do not inherit it.
        ZRLibraryLocations::setLocalLibraryRootDirectory(root);
    }
    void TearDown() override
    {
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        KeywordsFixture::TearDown();
    }

    using Link = std::tuple<QString, QString, qint64>;
    // The backup's entries as (publication, keyword name, link type).
    static std::multiset<Link> backup()
    {
        QFile file(ZRKeywordsController::keywordBackupPath());
        // Failures are reported with EXPECT because gtest's ASSERT macros need a function that
        // returns void. An unreadable file therefore gives an empty set, which the caller's
        // comparison then meets.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        EXPECT_TRUE(document.isObject());
        // A multiset makes the comparison independent of the file's order while still noticing an
        // entry written twice.
        std::multiset<Link> links;
        for (const QJsonValue& entry : document.object().value(QStringLiteral("publicationKeywords")).toArray()) {
            const QJsonArray fields = entry.toArray();
            EXPECT_EQ(fields.size(), 3);
            links.insert({fields.at(0).toString(), fields.at(1).toString(), fields.at(2).toInteger()});
        }
        return links;
    }
    // The stored links as (publication, keyword uuid, link type, priority).
    std::multiset<std::tuple<QString, QString, qint64, qint64>> storedLinks()
    {
        std::multiset<std::tuple<QString, QString, qint64, qint64>> links;
        const auto rows = store->executeQuery(QStringLiteral("SELECT object_id, keyword_id, type, priority FROM KeywordItem"));
        // A failed query counts as no rows, so it shows up as a difference from the expected
        // links.
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            links.insert({row.value(QStringLiteral("object_id")).toString(), row.value(QStringLiteral("keyword_id")).toString(),
                row.value(QStringLiteral("type")).toLongLong(), row.value(QStringLiteral("priority")).toLongLong()});
        return links;
    }

    QString root;
};

TEST_F(KeywordMigrationTest, ALibraryWithoutDeprecatedKeywordsIsLeftAloneAndGetsNoBackup)
{
    const auto keyword = keywords->keywordWithName(QStringLiteral("Current"));
    link(keyword, publication(), ZRKeywordsController::tagItemType);
    keywords->migrateDeprecatedKeywordsIfNecessary();
    EXPECT_FALSE(QFile::exists(ZRKeywordsController::keywordBackupPath()));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE type = 0")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM KeywordItem")), 1);
}

TEST_F(KeywordMigrationTest, ADeprecatedKeywordMovesItsLinksOncePerPublicationAndRole)
{
    const auto current = keywords->keywordWithName(QStringLiteral("genome"));
    // Differs from the current keyword by case and type only, which is enough to make the two
    // namesakes for the migration.
    const auto deprecated = keywords->keywordWithName(QStringLiteral("Genome"), 99);
    const auto both = publication();
    const auto only = publication();
    link(current, both, ZRKeywordsController::tagItemType, 1);
    link(deprecated, both, ZRKeywordsController::tagItemType, 3);
    link(deprecated, only, ZRKeywordsController::repositoryItemType, 7);
    // A link whose keyword row is gone.
    const auto vanished = keywords->keywordWithName(QStringLiteral("Vanished"));
    link(vanished, only, ZRKeywordsController::tagItemType);
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM Keyword WHERE uuid = ?"), {vanished->uuid()}));
    // The row was deleted by SQL, so the controller may still hold the object; dropping its held
    // objects makes it work from the tables.
    keywords->resetObjectContext();

    keywords->migrateDeprecatedKeywordsIfNecessary();

    // The backup shows the state before the change: all four links, with both spellings of the
    // name. The link whose keyword is gone is kept too, with an empty name.
    EXPECT_EQ(backup(),
        (std::multiset<Link>{{both->uuid(), QStringLiteral("genome"), 99}, {both->uuid(), QStringLiteral("Genome"), 99},
            {only->uuid(), QStringLiteral("Genome"), 0}, {only->uuid(), QString(), 99}}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE uuid = ?"), {deprecated->uuid()}), 0);
    // For the first publication both links would end as a tag link to "genome", so one remains,
    // with the current link's priority 1 and not 3. The second's repository link moves over with
    // its priority 7. The link to the vanished keyword is left as it was.
    EXPECT_EQ(storedLinks(),
        (std::multiset<std::tuple<QString, QString, qint64, qint64>>{{both->uuid(), current->uuid(), 99, 1},
            {only->uuid(), current->uuid(), 0, 7}, {only->uuid(), vanished->uuid(), 99, 0}}));
    EXPECT_EQ(names(keywords->repositoryKeywordsForPublication(only)), QStringList{QStringLiteral("genome")});
}

TEST_F(KeywordMigrationTest, TheFirstOfTwoDeprecatedNamesakesIsRetypedAndTakesTheSecond)
{
    const auto first = keywords->keywordWithName(QStringLiteral("Proteome"), 99);
    const auto second = keywords->keywordWithName(QStringLiteral("PROTEOME"), 99);
    const auto paper = publication();
    // Only the second keyword has a link. Finding the name "Proteome" at the end therefore shows
    // that the link went over to the first one, whose spelling survives.
    link(second, paper, ZRKeywordsController::tagItemType);
    keywords->migrateDeprecatedKeywordsIfNecessary();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE type = 99")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE type = 0 AND uuid IN (?, ?)"),
                  {first->uuid(), second->uuid()}),
        1);
    EXPECT_EQ(names(keywords->tagsForPublication(paper)), QStringList{QStringLiteral("Proteome")});
}

TEST_F(KeywordMigrationTest, AFailedBackupChangesNothing)
{
    // A file where the backup's folder should be.
    QDir().mkpath(QFileInfo(root).absolutePath());
    // Only the parent folder was made above, so the root itself can be taken by a plain file and
    // no folder can be created in its place.
    QFile blocker(root);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto deprecated = keywords->keywordWithName(QStringLiteral("Old"), 99);
    link(deprecated, publication(), ZRKeywordsController::tagItemType);
    ZRError error;
    // The backup is first tried on its own, to show that it fails and fills in the error. The
    // migration must then stop before touching a row, as the keyword still having type 99 shows.
    EXPECT_FALSE(keywords->writeKeywordInfoToJSONFileWithError(&error));
    EXPECT_FALSE(error.isNull());
    keywords->migrateDeprecatedKeywordsIfNecessary();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Keyword WHERE type = 99")), 1);
}

// Run only as the child of the test below, on its library.
TEST(KeywordMigrationChild, DISABLED_MigrateTheLibraryNamedByTheEnvironment)
{
    const QString path = qEnvironmentVariable(childDatabaseVariable);
    // The DISABLED_ prefix keeps this out of ordinary runs. If someone runs it by hand without the
    // variables, it stops here before opening anything.
    ASSERT_FALSE(path.isEmpty());
    const TestContainerScope container;
    // Must be the parent's root, since the parent watches for the backup at the path that follows
    // from it.
    ZRLibraryLocations::setLocalLibraryRootDirectory(qEnvironmentVariable(childRootVariable));
    const auto coordinator = zr::test::storage::TestStoreCoordinator::opened(path);
    const auto controller = controllerOf<ZRKeywordsController>(coordinator, ZRKeywordsController::controllerClassName);
    ASSERT_TRUE(controller);
    controller->migrateDeprecatedKeywordsIfNecessary();
}

TEST_F(KeywordMigrationTest, AMigrationKilledMidwayLeavesTheOldOrTheNewLibraryAndAReadableBackup)
{
    constexpr int pairs = 1500;
    // One transaction around all the rounds avoids a commit for each row and has the data
    // committed before the child opens the database.
    ASSERT_TRUE(store->transaction([&] {
        for (int i = 0; i < pairs; ++i) {
            const auto current = keywords->keywordWithName(QStringLiteral("term %1").arg(i));
            const auto deprecated = keywords->keywordWithName(QStringLiteral("Term %1").arg(i), 99);
            const auto paper = publication();
            // The two links of a paper have different roles, so the migration has no duplicates to
            // merge. The number of links is thus the same before and after: 2 × 1500 = 3000.
            link(current, paper, ZRKeywordsController::repositoryItemType);
            link(deprecated, paper, ZRKeywordsController::tagItemType);
        }
        return true;
    }));
    const qint64 linksBefore = count(QStringLiteral("SELECT count(*) FROM KeywordItem"));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childDatabaseVariable), store->databasePath());
    environment.insert(QString::fromLatin1(childRootVariable), root);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=KeywordMigrationChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(60000));
    // Killed as soon as the backup is there: the rows are being changed now
    // (or, on a fast machine, already were).
    const bool backedUp = zr::test::runMainLoopUntil(
        [] { return QFile::exists(ZRKeywordsController::keywordBackupPath()); }, std::chrono::minutes(3));
    // The child gets no chance to tidy up. Waiting for its end before reading makes sure that it
    // no longer works on the database, and backedUp is checked only afterwards so that a failure
    // leaves no child running.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_TRUE(backedUp);

    // The backup must be complete from the moment its file can be seen, with all 3000 entries,
    // whatever the migration had reached.
    EXPECT_EQ(backup().size(), std::size_t(linksBefore));
    const qint64 deprecatedLeft = count(QStringLiteral("SELECT count(*) FROM Keyword WHERE type = 99"));
    const qint64 keywordRows = count(QStringLiteral("SELECT count(*) FROM Keyword"));
    const qint64 links = count(QStringLiteral("SELECT count(*) FROM KeywordItem"));
    const qint64 orphanLinks = count(
        QStringLiteral("SELECT count(*) FROM KeywordItem WHERE keyword_id NOT IN (SELECT uuid FROM Keyword)"));
    // There are two permitted outcomes: nothing changed, with 1500 deprecated among 3000 keywords,
    // or everything changed, with none deprecated among 1500. A half-done state, say 700
    // deprecated left, falls into the second branch and fails there.
    if (deprecatedLeft == pairs) {
        EXPECT_EQ(keywordRows, 2 * pairs);
        EXPECT_EQ(links, linksBefore);
    } else {
        EXPECT_EQ(deprecatedLeft, 0);
        EXPECT_EQ(keywordRows, pairs);
        EXPECT_EQ(links, linksBefore);
    }
    EXPECT_EQ(orphanLinks, 0);
}

} // namespace
} // namespace zr::test::controllers
