// Schema migrations: the chain of numbered scripts in one transaction, the
// steps around them, trigger installation, and the move of queue events.

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zr::test::storage;

namespace {

// Takes the name without its extension and finds the script in the resources bundle, so the tests
// run the real scripts and not copies of their text.
QString resourceScript(const QString& name)
{
    return ZRBundle::resourcesBundle()->pathForResource(name, QStringLiteral("sql"), QStringLiteral("Data"));
}

void writeTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    // A fatal assertion returns from this function only, which is why the function has to be void.
    // The caller carries on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A scripts folder with the real scripts 1 to 3 and the trigger script, and
// the extra scripts given (name -> text).
QString scriptsFolder(const QHash<QString, QString>& extra = {})
{
    const QString folder = QDir(zr::test::testHomePath()).filePath(QStringLiteral("scripts"));
    QDir().mkpath(folder);
    for (const char* name : {"Migration1", "Migration2", "Migration3", "Triggers"}) {
        const QString target = QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".sql"));
        // QFile::copy refuses to overwrite, so a script left by an earlier call has to go first.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(resourceScript(QLatin1String(name)), target)) << name;
    }
    // Written after the copies and with truncation, so an extra script named like a real one takes
    // its place.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        writeTextFile(QDir(folder).filePath(it.key() + QStringLiteral(".sql")), it.value());
    return folder;
}

// Collects the migration alert shown on the main thread.
class MigrationAlertRecorder {
public:
    // The presenter is set on the class, not on one store, and captures this object. The
    // destructor therefore has to clear it, and copying is ruled out because the presenter would
    // still point to the first object.
    MigrationAlertRecorder()
    {
        ZRSimpleLibraryStoreCoordinator::setMigrationAlertPresenter(
            [this](const QString& message, const QString& informativeText, const QString& button) {
                alerts.append(QStringList{message, informativeText, button});
            });
    }
    ~MigrationAlertRecorder() { ZRSimpleLibraryStoreCoordinator::setMigrationAlertPresenter({}); }
    MigrationAlertRecorder(const MigrationAlertRecorder&) = delete;
    MigrationAlertRecorder& operator=(const MigrationAlertRecorder&) = delete;

    bool waitForAlert()
    {
        // The alert arrives through the main loop and not within the failing call, so a test has
        // to let the loop run before it reads the alerts.
        return zr::test::runMainLoopUntil([this] { return !alerts.isEmpty(); });
    }

    // One entry for each alert, with the message at 0, the informative text at 1 and the button
    // title at 2.
    QList<QStringList> alerts;
};

QString metadataValue(ZRPersistentStoreCoordinator& store, const QString& key)
{
    // If a key has several rows, the one with the highest ROWID counts. A missing key gives a null
    // string.
    const QStringList values = rowsOf(store,
        QStringLiteral("SELECT value FROM Metadata WHERE key = '%1' ORDER BY ROWID DESC LIMIT 1").arg(key),
        {QStringLiteral("value")});
    return values.isEmpty() ? QString() : values.first();
}

int triggerCount(ZRPersistentStoreCoordinator& store)
{
    // If no row comes back, value(0) is an empty string and the result is 0.
    return rowsOf(
        store, QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = 'trigger'"), {QStringLiteral("n")})
        .value(0)
        .toInt();
}

// A closed library that the real scripts brought to version 3 and no further.
void makeLibraryAtVersion3()
{
    auto maker = TestLibraryStore::make(libraryFolder());
    // An empty path makes the store behave as if there were no script 4. The chain ends at the
    // first number without a script, so later scripts do not run either.
    maker->setScriptPath(QStringLiteral("Migration4"), QString());
    EXPECT_TRUE(maker->openDatabase());
    EXPECT_EQ(maker->schemaVersion(), 3u);
    maker->closeDatabase();
}

// A store on a library at version 3, opened with scripts from `folder`.
std::shared_ptr<TestLibraryStore> libraryAtVersion3(const QString& folder)
{
    makeLibraryAtVersion3();
    auto store = TestLibraryStore::make(libraryFolder());
    store->setScriptsFolder(folder);
    // The test starts the migration itself, after it has attached a trace or an alert recorder to
    // the open store.
    store->setMigrateUponOpen(false);
    EXPECT_TRUE(store->openDatabase());
    return store;
}

TEST(Migrations, WithoutANextScriptNothingRuns)
{
    auto store = libraryAtVersion3(scriptsFolder());
    // Attached after the opening, so the statements of the opening are not counted.
    StatementTrace trace(store->db());
    EXPECT_TRUE(store->migrateDatabaseToCurrentVersionForced(false));
    // The search for a next script comes before the transaction, so a library that is up to date
    // is not even locked for writing.
    EXPECT_EQ(trace.count(QStringLiteral("BEGIN")), 0);
    EXPECT_EQ(metadataValue(*store, QStringLiteral("schema_version")), QStringLiteral("3"));
}

TEST(Migrations, LaterScriptsRunInOneTransactionAndReinstallTheTriggersAfterTheFirst)
{
    // Script 5 holds no statement but still counts as a step, so the version goes from 3 through 5
    // to 6.
    auto store = libraryAtVersion3(scriptsFolder({
        {QStringLiteral("Migration4"), QStringLiteral("CREATE TABLE Extra (a);\nINSERT INTO Extra VALUES (4);")},
        {QStringLiteral("Migration5"), QStringLiteral("-- nothing but a remark\n")},
        {QStringLiteral("Migration6"), QStringLiteral("INSERT INTO Extra VALUES (6);")},
    }));
    const int triggers = triggerCount(*store);
    ASSERT_EQ(triggers, 3 * 17);
    StatementTrace trace(store->db());

    ASSERT_TRUE(store->migrateDatabaseToCurrentVersionForced(false));
    EXPECT_EQ(trace.count(QStringLiteral("BEGIN")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("COMMIT")), 1);
    // Three steps run, yet the 51 triggers are created once. Installing them after each step would
    // give 153 here, while the count of triggers in the schema would look the same.
    EXPECT_EQ(trace.count(QStringLiteral("CREATE TRIGGER")), triggers);
    EXPECT_EQ(triggerCount(*store), triggers);
    EXPECT_EQ(metadataValue(*store, QStringLiteral("schema_version")), QStringLiteral("6"));
    EXPECT_EQ(store->schemaVersion(), 6u);
    // The rows also show the order: script 6 could not insert into Extra before script 4 had
    // created it.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT a FROM Extra"), {QStringLiteral("a")}),
        (QStringList{QStringLiteral("4"), QStringLiteral("6")}));
    // One version row only: the older one went.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM Metadata WHERE key = 'schema_version'"),
                  {QStringLiteral("n")}),
        QStringList{QStringLiteral("1")});
}

TEST(Migrations, AFailingStatementRollsEverythingBackAndKeepsTheVersion)
{
    // Script 4 succeeds, and so does the first statement of script 5, before the missing table
    // stops the migration. The rollback thus has to undo a finished step as well as a half-done
    // one.
    auto store = libraryAtVersion3(scriptsFolder({
        {QStringLiteral("Migration4"), QStringLiteral("CREATE TABLE Extra (a);")},
        {QStringLiteral("Migration5"),
            QStringLiteral(
                "INSERT INTO Extra VALUES (5);\nINSERT INTO Missing VALUES (1);\nINSERT INTO Extra VALUES (6);")},
    }));
    MigrationAlertRecorder recorder;
    ASSERT_EQ(store->schemaVersion(), 3u);

    EXPECT_FALSE(store->migrateDatabaseToCurrentVersionForced(false));
    // SQLite rolls back changes to the schema along with the rows, so the table made by script 4
    // has to be gone too.
    EXPECT_FALSE(store->db()->tables().contains(QStringLiteral("Extra")));
    EXPECT_EQ(metadataValue(*store, QStringLiteral("schema_version")), QStringLiteral("3"));
    EXPECT_EQ(store->schemaVersion(), 3u);
    // With a transaction left open, the insert at the end of this test would not be committed, and
    // a later BEGIN would fail.
    EXPECT_FALSE(store->db()->isInTransaction());

    ASSERT_TRUE(recorder.waitForAlert());
    ASSERT_EQ(recorder.alerts.size(), 1);
    EXPECT_EQ(recorder.alerts.first().value(0), QStringLiteral("Error occurred when updating library."));
    const QString informative = recorder.alerts.first().value(1);
    EXPECT_TRUE(informative.startsWith(QLatin1String("Your library could not be updated:\n\n")));
    // The text names the step that failed, which is neither the version the library keeps (3) nor
    // the last step that worked (4). The check after it looks for the table name from the
    // database's own error.
    EXPECT_TRUE(informative.contains(QLatin1String("version 5"))) << informative.toStdString();
    EXPECT_TRUE(informative.contains(QLatin1String("Missing"))) << informative.toStdString();
    EXPECT_TRUE(informative.endsWith(QLatin1String("\n\nPlease contact Halvorsek for support.")));
    EXPECT_EQ(recorder.alerts.first().value(2), QStringLiteral("OK"));

    // The library still works at its old version.
    EXPECT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Author (uuid) VALUES ('A1')")));
    // The row in changeLog is written by a trigger, so finding exactly one shows that the triggers
    // came through the rollback intact.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM changeLog WHERE modUUID = 'A1'"),
                  {QStringLiteral("n")}),
        QStringList{QStringLiteral("1")});
}

TEST(Migrations, AnUnreadableScriptRollsBackTheStepsBeforeIt)
{
    auto store
        = libraryAtVersion3(scriptsFolder({{QStringLiteral("Migration4"), QStringLiteral("CREATE TABLE Extra (a);")}}));
    // A path to a file that does not exist is not the same as an empty path. An empty path means
    // that there is no such step and ends the chain quietly, while a script that is named but
    // cannot be read fails the migration.
    store->setScriptPath(
        QStringLiteral("Migration5"), QDir(zr::test::testHomePath()).filePath(QStringLiteral("gone.sql")));
    MigrationAlertRecorder recorder;
    EXPECT_FALSE(store->migrateDatabaseToCurrentVersionForced(false));
    EXPECT_FALSE(store->db()->tables().contains(QStringLiteral("Extra")));
    EXPECT_EQ(store->schemaVersion(), 3u);
    EXPECT_TRUE(recorder.waitForAlert());
}

TEST(Migrations, AFailingOpeningMigrationFailsTheOpeningWithoutAnnouncingIt)
{
    makeLibraryAtVersion3();
    auto store = TestLibraryStore::make(libraryFolder());
    // Migration upon opening stays on here, so the broken script is run by openDatabase() itself.
    store->setScriptsFolder(scriptsFolder({{QStringLiteral("Migration4"), QStringLiteral("THIS IS NOT SQL;")}}));
    MigrationAlertRecorder recorder;
    // Has to listen before the opening starts, or a notification posted too early would go
    // unnoticed.
    NotificationCounter opened(ZRLibraryDatabaseOpenedNotification);
    EXPECT_FALSE(store->openDatabase());
    EXPECT_EQ(opened.count(), 0);
    // The flag has to be reset on the failing path too, or the store would seem to be opening for
    // ever.
    EXPECT_FALSE(store->isOpening());
    EXPECT_EQ(store->schemaVersion(), 3u);
    EXPECT_TRUE(recorder.waitForAlert());
}

TEST(Migrations, AnEmptyScriptStillAdvancesTheVersionAndRunsItsSteps)
{
    // The script exists but is empty, which is a step without statements and not the end of the
    // chain.
    auto store = libraryAtVersion3(scriptsFolder({{QStringLiteral("Migration4"), QString()}}));
    // The missing trigger serves as a probe. The empty script cannot create it, so if it is back
    // afterwards, the work that follows the script has run.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DROP TRIGGER Author_inserted")));
    ASSERT_TRUE(store->migrateDatabaseToCurrentVersionForced(false));
    EXPECT_EQ(store->schemaVersion(), 4u);
    // The post-processing of the first step put the triggers back.
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name = 'Author_inserted'"),
                  {QStringLiteral("n")}),
        QStringList{QStringLiteral("1")});
}

TEST(Migrations, AForcedMigrationOfALibraryWithMetadataUUIDsStartsAtFourWithoutTriggers)
{
    // The entity model gives Metadata its uuid column from the start.
    QFile modelFile(ZRSimpleLibraryStoreCoordinator::create()->modelURL());
    ASSERT_TRUE(modelFile.open(QIODevice::ReadOnly));
    QJsonObject model = QJsonDocument::fromJson(modelFile.readAll()).object();
    QJsonArray entities = model.value(QStringLiteral("entities")).toArray();
    for (qsizetype i = 0; i < entities.size(); ++i) {
        QJsonObject entity = entities.at(i).toObject();
        // Only Metadata is changed; the other entities stay as the real model has them.
        if (entity.value(QStringLiteral("name")).toString() != QLatin1String("Metadata"))
            continue;
        QJsonArray attributes = entity.value(QStringLiteral("attributes")).toArray();
        attributes.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("uuid")}, {QStringLiteral("type"), 700},
            {QStringLiteral("indexed"), true}});
        // The JSON classes hold values, not references. The changed attributes have to go back
        // into the entity, the entity into the array and the array into the model; leaving out one
        // of these steps would lose the new column.
        entity.insert(QStringLiteral("attributes"), attributes);
        entities.replace(i, entity);
    }
    model.insert(QStringLiteral("entities"), entities);
    const QString modelPath = QDir(zr::test::testHomePath()).filePath(QStringLiteral("model.json"));
    writeTextFile(modelPath, QString::fromUtf8(QJsonDocument(model).toJson()));

    auto store = TestLibraryStore::make(libraryFolder());
    // The model and the scripts have to be set before the opening, which creates the tables from
    // the one and then runs the others.
    store->setModelPath(modelPath);
    store->setScriptsFolder(scriptsFolder({
        {QStringLiteral("Migration4"), QStringLiteral("CREATE TABLE Extra (a);")},
        {QStringLiteral("Migration5"), QString()},
        {QStringLiteral("Migration6"), QString()},
    }));
    ASSERT_TRUE(store->openDatabase());
    // The version reaches 6 although scripts 1 to 3 were passed over, so it tells the last step
    // run and not that each one before it ran.
    EXPECT_EQ(store->schemaVersion(), 6u);
    // Script 3 did not run, so neither did the trigger installation of step 3,
    // and steps 4 to 6 of a forced migration install none.
    EXPECT_TRUE(store->db()->tables().contains(QStringLiteral("Extra")));
    EXPECT_FALSE(store->db()->tables().contains(QStringLiteral("revisionLog")));
    EXPECT_EQ(triggerCount(*store), 0);
}

TEST(Migrations, AnOldLibraryIsBroughtToVersionThreeWithItsIdentifiers)
{
    struct Case {
        bool forced;
        bool keepsPublicationStyle;
    };
    // The two kinds of migration differ in PublicationStyle: the ordinary one drops the table, the
    // forced one keeps it. All other expectations are the same for both.
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.forced);
        // The flag turns into 0 or 1 in the folder name, so each run has a library of its own.
        const QString folder = libraryFolder(QStringLiteral("old-%1/Library.tomely3").arg(c.forced));
        // A library as an old version left it: tables from the entity model, no
        // uuid in Metadata, no logs, and the library identifiers of its hosts
        // together in one dictionary.
        {
            auto maker = TestLibraryStore::make(folder, false, false);
            maker->setMigrateUponOpen(false);
            ASSERT_TRUE(maker->openDatabase());
            // The tables from the model include some that an old library lacked. Dropping them
            // here means that finding them later is the work of the scripts.
            ASSERT_TRUE(maker->executeMultilineSQL(
                QStringLiteral("DROP TABLE Annotation; DROP TABLE LocalMetadata; DELETE FROM Metadata;"
                               "CREATE TABLE PublicationStyle (a);"),
                false));
            // The migration has to unpack this dictionary into single rows. The pair HOST-1 and
            // LIB-1 becomes a row with the value LIB-1, whose key is made of library_id, the
            // bundle identifier, HOST-1 and 0.
            ASSERT_TRUE(maker->executeSQL(QStringLiteral("INSERT INTO Metadata (key, data) VALUES ('uuids', ?)"),
                {zr::gzippedDictionary(QVariantMap{{QStringLiteral("HOST-1"), QStringLiteral("LIB-1")}})}));
            // A plain row without a uuid, so that the later search for rows with a null uuid has
            // an old row to judge by.
            ASSERT_TRUE(maker->executeSQL(QStringLiteral("INSERT INTO Metadata (key, value) VALUES ('note', 'kept')")));
            ASSERT_TRUE(maker->closeDatabase());
        }

        auto store = TestLibraryStore::make(folder);
        store->setMigrateUponOpen(false);
        // Ends the chain at version 3, so the expectations below do not depend on what later
        // scripts do.
        store->setScriptPath(QStringLiteral("Migration4"), QString());
        ASSERT_TRUE(store->openDatabase());
        ASSERT_TRUE(store->migrateDatabaseToCurrentVersionForced(c.forced));

        const QStringList tables = store->db()->tables();
        EXPECT_TRUE(tables.contains(QStringLiteral("Annotation")));
        EXPECT_TRUE(tables.contains(QStringLiteral("LocalMetadata")));
        EXPECT_TRUE(tables.contains(QStringLiteral("changeLog")));
        EXPECT_EQ(tables.contains(QStringLiteral("PublicationStyle")), c.keepsPublicationStyle);
        EXPECT_EQ(metadataValue(*store, QStringLiteral("schema_version")), QStringLiteral("3"));
        EXPECT_EQ(metadataValue(
                      *store, QStringLiteral("library_id_%1_HOST-1_0").arg(ZRBundle::appBundle()->bundleIdentifier())),
            QStringLiteral("LIB-1"));
        // Rows from before version 3 got their uuid.
        EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT count(*) AS n FROM Metadata WHERE uuid IS NULL"),
                      {QStringLiteral("n")}),
            QStringList{QStringLiteral("0")});
        // Version 3 brings the capture triggers.
        EXPECT_EQ(triggerCount(*store), 3 * 17);
    }
}

TEST(Migrations, TheTriggersAreInstalledWithVersionThreeWhenTheStoreAsksForThem)
{
    auto maker = TestLibraryStore::make(libraryFolder(), false, false);
    // No script runs during this opening, which leaves a library with its tables only for the
    // second store to migrate.
    maker->setMigrateUponOpen(false);
    ASSERT_TRUE(maker->openDatabase());
    ASSERT_TRUE(maker->closeDatabase());

    auto store = TestLibraryStore::make(libraryFolder());
    store->setScriptPath(QStringLiteral("Migration4"), QString());
    ASSERT_TRUE(store->openDatabase());
    EXPECT_EQ(store->schemaVersion(), 3u);
    EXPECT_EQ(triggerCount(*store), 3 * 17);
    // A revision has to exist as soon as the library is at version 3, before the test has changed
    // anything in it.
    EXPECT_FALSE(store->currentRevisionID().isEmpty());
}

TEST(Migrations, QueueEventsMoveToTheQueueEventDatabaseWithTheirRowIDs)
{
    const QString modelPath = ZREntityModel::pathForModelNamed(QStringLiteral("Tomely-QueueEvent"));
    ASSERT_FALSE(modelPath.isEmpty());
    // Apart from ROWID the columns have no type, which SQLite allows. Values then keep the type
    // they are inserted with.
    const QString columns = QStringLiteral(
        "ROWID INTEGER PRIMARY KEY, created_at, details, device_id, extensible_properties, failure_count, remote_id, "
        "running, scheduled, source_id, subtype, type, updated_at, uuid");
    struct Case {
        bool targetHasTable;
        bool moves;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.targetHasTable);
        auto library = openedLibrary(libraryFolder(QStringLiteral("q-%1/Library.tomely3").arg(c.targetHasTable)));
        ASSERT_TRUE(library->executeSQL(QStringLiteral("CREATE TABLE QueueEvent (%1)").arg(columns)));
        // The row ids have gaps, so a move that numbered the rows afresh as 1 and 2 would be
        // noticed.
        ASSERT_TRUE(library->executeSQL(QStringLiteral("INSERT INTO QueueEvent (ROWID, uuid, subtype, failure_count) "
                                                       "VALUES (7, 'Q7', 5, 1), (12, 'Q12', 60, 0)")));

        auto queueEvents = std::make_shared<TestStoreCoordinator>(
            databasePath(QStringLiteral("queue-%1.queuedb").arg(c.targetHasTable)), QString(), modelPath);
        ASSERT_TRUE(queueEvents->openDatabase());
        // Without this table in the target there is nowhere to put the events, which is what makes
        // the second case fail.
        if (c.targetHasTable) {
            ASSERT_TRUE(queueEvents->transaction([&] { return queueEvents->createTablesAndIndices(); }));
        }

        ZRError error;
        // The name under which the library is attached has to be free again after a failure as
        // well as after a success. The last statement of the loop tests this by attaching another
        // database under that name.
        EXPECT_EQ(library->migrateQueueEventsFromMainDatabase(*queueEvents, &error), c.moves);
        // The source table may go only once its events have arrived; after a failed move it has to
        // stay.
        EXPECT_EQ(library->db()->tables().contains(QStringLiteral("QueueEvent")), !c.moves);
        if (c.moves) {
            // With several columns, rowsOf joins the values of a row with a bar, as in 7|Q7|5.
            EXPECT_EQ(rowsOf(*queueEvents, QStringLiteral("SELECT ROWID, uuid, subtype FROM QueueEvent ORDER BY ROWID"),
                          {QStringLiteral("ROWID"), QStringLiteral("uuid"), QStringLiteral("subtype")}),
                (QStringList{QStringLiteral("7|Q7|5"), QStringLiteral("12|Q12|60")}));
        } else {
            EXPECT_FALSE(error.isNull());
        }
        // The library is no longer attached.
        EXPECT_TRUE(queueEvents->executeSQL(QStringLiteral("ATTACH DATABASE ':memory:' AS library")));
    }
}

// The look-ups an import makes for every record go through an index, in a
// new library and in one brought up from before each index existed.
TEST(Migrations, NewAndUpdatedLibrariesFindTitlesAndKeywordsThroughIndexes)
{
    struct Index {
        const char* name;
        const char* lookUp;
        const char* table;
    };
    // The two title indexes share one look-up. SQLite can answer an OR over two columns by
    // searching an index for each side, so the plan has to name both.
    const Index indexes[] = {
        {"Publication_title_IDX", "SELECT * FROM Publication WHERE canonical_title = 'x' OR title = 'x'", "Publication"},
        {"Publication_canonical_title_IDX", "SELECT * FROM Publication WHERE canonical_title = 'x' OR title = 'x'",
            "Publication"},
        {"Keyword_canonical_name_IDX", "SELECT * FROM Keyword WHERE type = 0 AND canonical_name IN ('x', 'y')",
            "Keyword"},
    };
    struct Case {
        const char* name;
        // The last script the old library ran (0: a new library), and the
        // indexes it lacks.
        quint64 version;
        QStringList missing;
    };
    const Case cases[] = {
        {"new library", 0, {}},
        {"library from version 3", 3,
            {QStringLiteral("Publication_title_IDX"), QStringLiteral("Publication_canonical_title_IDX"),
                QStringLiteral("Keyword_canonical_name_IDX")}},
        {"library from version 4", 4, {QStringLiteral("Keyword_canonical_name_IDX")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = libraryFolder(QStringLiteral("indexes-%1/Library.tomely3").arg(c.version));
        if (c.version > 0) {
            auto old = TestLibraryStore::make(folder);
            // Hides the script after the wanted version: for version 3 that is script 4, and
            // script 5 is then not reached either.
            old->setScriptPath(QStringLiteral("Migration%1").arg(c.version + 1), QString());
            ASSERT_TRUE(old->openDatabase());
            ASSERT_EQ(old->schemaVersion(), c.version);
            // The indexes exist here even though the later scripts have not run, as the successful
            // drop shows. They are removed so that only those scripts can bring them back, as in a
            // library that never had them.
            for (const QString& index : c.missing)
                ASSERT_TRUE(old->executeSQL(QStringLiteral("DROP INDEX %1").arg(index)));
            ASSERT_TRUE(old->closeDatabase());
        }
        auto store = TestLibraryStore::make(folder);
        ASSERT_TRUE(store->openDatabase());
        // This is the number of the last real script, so adding another one means raising it here.
        EXPECT_EQ(store->schemaVersion(), 5u);
        for (const Index& index : indexes) {
            SCOPED_TRACE(index.name);
            // EXPLAIN QUERY PLAN does not run the look-up but returns one row for each step of its
            // plan, and these are joined into one text for searching.
            const QString plan = rowsOf(*store, QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(index.lookUp),
                {QStringLiteral("detail")})
                                     .join(QLatin1Char('\n'));
            EXPECT_TRUE(plan.contains(QLatin1String("INDEX ") + QLatin1String(index.name))) << plan.toStdString();
            // Naming the index is not enough, because SQLite can also walk a whole table in the
            // order of an index, which the plan calls a SCAN. The look-up has to be a search.
            EXPECT_FALSE(plan.contains(QLatin1String("SCAN ") + QLatin1String(index.table))) << plan.toStdString();
        }
    }
}

} // namespace
