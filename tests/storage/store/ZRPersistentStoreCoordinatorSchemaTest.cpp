/*
 * Checks how ZRPersistentStoreCoordinator turns an entity model into SQLite tables and how it
 * keeps its picture of the live schema in step with the database. The TablesFromModel tests build
 * tables from small JSON models, while the LiveSchema tests change the schema from inside and
 * outside the coordinator and watch what columnsForEntity, dataModel and saveManagedObject make of
 * it. The ModelResources tests build databases from the bundled models through newDatabaseOfModel,
 * which can also run the migration scripts. Two of them then pass the result to expectColumns,
 * which compares declared types with the ExpectedColumns tables and writes a trial row to each
 * listed table.
 */
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace zr::test::storage;

namespace {

// The SQL text is null for the indexes SQLite makes by itself to enforce a UNIQUE column, so the
// filter leaves only those made by a CREATE INDEX statement. Sorting by name gives callers a fixed
// order to compare with.
QStringList indexSQL(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& table)
{
    QStringList statements;
    const auto rows = coordinator->executeQuery(
        QStringLiteral(
            "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL ORDER BY name"),
        {table});
    for (const QVariantMap& row : *rows)
        statements.append(row.value(QStringLiteral("sql")).toString());
    return statements;
}

TEST(TablesFromModel, ColumnsInNameOrderWithTheirTypesAndIndices)
{
    // The attributes are out of name order on purpose, so that the sorted columns expected below
    // can't come from the order of the model. The relationship becomes a TEXT column in the same
    // sorted list, and the abstract entity is there to show that it gets no table. An attribute's
    // name has no bearing on its column type: "blob" has type 1800 and comes out as TEXT, while
    // "data" has type 1000 and comes out as BLOB.
    const QString model = writeTestModel(R"({"entities": [
        {"name": "Item", "attributes": [
            {"name": "title", "type": 700}, {"name": "year", "type": 200}, {"name": "rating", "type": 500},
            {"name": "created_at", "type": 900}, {"name": "data", "type": 1000},
            {"name": "uuid", "type": 700, "indexed": true}, {"name": "amount", "type": 400},
            {"name": "flag", "type": 800}, {"name": "weight", "type": 600}, {"name": "blob", "type": 1800}],
         "relationships": [{"name": "bundle", "destination": "Item"}]},
        {"name": "Hidden", "abstract": true, "attributes": [{"name": "x", "type": 700}]}
    ]})");
    auto coordinator = TestStoreCoordinator::opened(databasePath(), model);
    ASSERT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));

    // SQLite keeps the text of the CREATE TABLE statement, so this compares the generated SQL
    // itself, down to the blank before the first comma. Any change in how the statement is put
    // together shows up here, even one that leaves the table's meaning alone.
    EXPECT_EQ(committedRow(databasePath(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Item'"))
                  .value(QStringLiteral("sql"))
                  .toString(),
        QStringLiteral(
            "CREATE TABLE Item (ROWID INTEGER PRIMARY KEY , amount REAL, blob TEXT, bundle TEXT, "
            "created_at DOUBLE, data BLOB, flag INTEGER, rating FLOAT, title TEXT, uuid TEXT UNIQUE NOT NULL, "
            "weight FLOAT, year INTEGER)"));
    // The relationship gets a plain index without asking for one, and the attribute marked as
    // indexed gets a unique one. The UNIQUE constraint on uuid has an automatic index as well,
    // which indexSQL leaves out, hence two entries and not three.
    EXPECT_EQ(indexSQL(coordinator, QStringLiteral("Item")),
        QStringList({QStringLiteral("CREATE INDEX Item_bundle_IDX ON Item (bundle)"),
            QStringLiteral("CREATE UNIQUE INDEX Item_uuid_IDX ON Item (uuid)")}));
    EXPECT_FALSE(coordinator->db()->tables().contains(QStringLiteral("Hidden")));

    // Decimal values keep their fraction.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("INSERT INTO Item (uuid, amount) VALUES ('u', ?)"), {12.75}));
    EXPECT_DOUBLE_EQ(coordinator->executeQuery(QStringLiteral("SELECT amount FROM Item"))
                         ->first()
                         .value(QStringLiteral("amount"))
                         .toDouble(),
        12.75);
}

TEST(TablesFromModel, MissingModelCreatesNothing)
{
    // The model path names a file that isn't there. Opening still succeeds, the entity list is
    // empty, and creating tables then counts as success with nothing to do.
    auto coordinator = TestStoreCoordinator::opened(databasePath(), databasePath(QStringLiteral("absent.json")));
    EXPECT_TRUE(coordinator->entityModel()->entities().isEmpty());
    EXPECT_TRUE(coordinator->createTablesAndIndices());
    EXPECT_TRUE(coordinator->db()->tables().isEmpty());
}

TEST(LiveSchema, DescribesEveryTableAndFollowsSchemaChanges)
{
    registerTestEntities();
    auto coordinator = coordinatorWithTestTables();
    const QVariantMap model = coordinator->dataModel();
    // A QVariantMap holds its keys sorted, so the expected table names are in alphabetical order
    // whatever order the tables were created in.
    EXPECT_EQ(
        model.keys(), QStringList({QStringLiteral("Record"), QStringLiteral("Shape"), QStringLiteral("Tracked")}));
    const QVariantMap tracked = model.value(QStringLiteral("Tracked")).toMap();
    EXPECT_EQ(tracked.value(QStringLiteral("columns")).toStringList(),
        QStringList({QStringLiteral("ROWID"), QStringLiteral("count"), QStringLiteral("created_at"),
            QStringLiteral("extensible_properties"), QStringLiteral("note"), QStringLiteral("title"),
            QStringLiteral("updated_at"), QStringLiteral("uuid")}));
    // "columns" and "datatypes" are parallel lists: position 2 holds created_at in the first and
    // its type DOUBLE in the second. expectColumns relies on the same pairing when it looks up a
    // type by the index of its column.
    EXPECT_EQ(tracked.value(QStringLiteral("datatypes")).toStringList(),
        QStringList(
            {QStringLiteral("INTEGER"), QStringLiteral("INTEGER"), QStringLiteral("DOUBLE"), QStringLiteral("BLOB"),
                QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("DOUBLE"), QStringLiteral("TEXT")}));
    // A table that doesn't exist gives no value at all, not an empty list, so callers must test
    // the result before they dereference it.
    EXPECT_FALSE(coordinator->columnsForEntity(QStringLiteral("Nothing")));

    // A column that a migration adds in the same run is saved by the next
    // insert, inside the migration's transaction as after it.
    EXPECT_TRUE(coordinator->transaction([&] {
        // EXPECT is used within this lambda because ASSERT leaves the function with a plain
        // return, which doesn't compile where a bool is returned.
        EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("ALTER TABLE Record ADD COLUMN subtitle TEXT")));
        EXPECT_TRUE(coordinator->columnsForEntity(QStringLiteral("Record"))->contains(QStringLiteral("subtitle")));
        auto object = newObject(ZRRecord::staticClass(), coordinator);
        // setValue takes the value first and the column name second; both are strings here, so
        // swapping them would still compile.
        object->setValue(QStringLiteral("Sub"), QStringLiteral("subtitle"));
        return coordinator->saveManagedObject(object);
    }));
    EXPECT_EQ(committedRow(databasePath(), QStringLiteral("SELECT subtitle FROM Record"))
                  .value(QStringLiteral("subtitle"))
                  .toString(),
        QStringLiteral("Sub"));

    // Another connection's change is seen too.
    sqlite3* other = nullptr;
    // This raw connection bypasses the coordinator, which therefore gets no word of the new table
    // and has to find out from the database itself.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE Later (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(coordinator->columnsForEntity(QStringLiteral("Later")), QStringList{QStringLiteral("x")});

    // Once the database is closed the coordinator must not go on answering from the schema it read
    // earlier.
    coordinator->closeDatabase();
    EXPECT_TRUE(coordinator->dataModel().isEmpty());
}

TEST(LiveSchema, AKeptSchemaScopeAnswersFromTheSchemaReadOnItsThreadOnly)
{
    registerTestEntities();
    auto coordinator = coordinatorWithTestTables();
    // This first read gives the scope below something to keep. Without it the first lookup under
    // the scope would read the schema afresh, find Later and fail the test.
    ASSERT_TRUE(coordinator->columnsForEntity(QStringLiteral("Record")));
    // The lambda returns nothing, so ASSERT may be used in it, but a failure leaves only the
    // lambda and the test itself runs on.
    const auto addTable = [](const char* sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    };
    {
        // The scope needs a name: an unnamed temporary would end at the semicolon and the lookups
        // that follow would see the new table.
        const ZRPersistentStoreCoordinator::KeptSchemaScope kept;
        addTable("CREATE TABLE Later (x)");
        EXPECT_FALSE(coordinator->columnsForEntity(QStringLiteral("Later")));
        {
            // Scopes may nest. The end of the inner one must leave the outer one in force, which
            // the lookup after this block checks.
            const ZRPersistentStoreCoordinator::KeptSchemaScope nested;
            EXPECT_FALSE(coordinator->columnsForEntity(QStringLiteral("Later")));
        }
        EXPECT_FALSE(coordinator->columnsForEntity(QStringLiteral("Later")));
        // Another thread asks the database as usual.
        std::optional<QStringList> elsewhere;
        // Joining at once means that elsewhere has been written before it is compared, and that
        // the other thread asks while this thread's scope is still open. So the same coordinator
        // gives two different answers at the same time, depending on the thread.
        std::thread([&] { elsewhere = coordinator->columnsForEntity(QStringLiteral("Later")); }).join();
        EXPECT_EQ(elsewhere, QStringList{QStringLiteral("x")});
    }
    // The scope has ended by now, so a table added afterwards is found again by the next lookup.
    addTable("CREATE TABLE Latest (y)");
    EXPECT_EQ(coordinator->columnsForEntity(QStringLiteral("Latest")), QStringList{QStringLiteral("y")});

    // A coordinator that has read no schema yet reads it under the scope.
    coordinator->closeDatabase();
    auto reopened = TestStoreCoordinator::opened(databasePath(), QString());
    // The scope opens before this coordinator's first lookup, so there is no earlier schema to
    // answer from. It must read one then, and not report the table as missing.
    const ZRPersistentStoreCoordinator::KeptSchemaScope kept;
    EXPECT_EQ(reopened->columnsForEntity(QStringLiteral("Latest")), QStringList{QStringLiteral("y")});
}

// The schema is looked at before every write; inside one write transaction
// that takes one read of SQLite's cookie, and each new transaction reads it
// again, so another connection's change between two is still seen.
TEST(LiveSchema, CookieIsReadOncePerWriteTransaction)
{
    registerTestEntities();
    auto coordinator = coordinatorWithTestTables();
    // Tracing starts only when the test tables exist, so whatever schema reads their creation took
    // are not in the counts below.
    const StatementTrace trace(coordinator->db());
    // Saves the given number of records in one immediate transaction, each with its own text,
    // "value 0", "value 1" and so on, in the given column. The first save that fails ends the loop
    // and hands false to the transaction.
    const auto saveRecords = [&](int count, const QString& column) {
        return coordinator->immediateTransaction([&] {
            for (int i = 0; i < count; ++i) {
                auto object = newObject(ZRRecord::staticClass(), coordinator);
                object->setValue(QStringLiteral("value %1").arg(i), column);
                if (!coordinator->saveManagedObject(object))
                    return false;
            }
            return true;
        });
    };
    ASSERT_TRUE(saveRecords(5, QStringLiteral("title")));
    EXPECT_EQ(trace.count(QStringLiteral("PRAGMA schema_version")), 1);

    // The other connection has to make its change between the two transactions. An open immediate
    // transaction holds SQLite's write lock, and the ALTER TABLE would fail as busy.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE Record ADD COLUMN later TEXT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // The column "later" wasn't in the schema when the first five records were saved, so these
    // values reach the table only if the second transaction looks at the schema again.
    ASSERT_TRUE(saveRecords(3, QStringLiteral("later")));
    // The trace keeps counting from its start: one read for the first transaction and one for the
    // second make 2, although eight records were saved.
    EXPECT_EQ(trace.count(QStringLiteral("PRAGMA schema_version")), 2);
    // Of the eight rows, the first five have null in the new column, so just the last three are
    // counted.
    EXPECT_EQ(committedRow(databasePath(), QStringLiteral("SELECT COUNT(*) AS n FROM Record WHERE later IS NOT NULL"))
                  .value(QStringLiteral("n"))
                  .toInt(),
        3);
}

// A schema change of the connection's own inside the transaction is seen at
// the next write, and so is one taken back to a savepoint (before the
// savepoint is released): writing the column that is gone again would fail.
TEST(LiveSchema, OwnSchemaChangesInsideATransactionAreSeen)
{
    registerTestEntities();
    auto coordinator = coordinatorWithTestTables();
    // Each call makes a new object, so each successful save adds a row; the final count relies on
    // that.
    const auto save = [&](const QString& column) {
        auto object = newObject(ZRRecord::staticClass(), coordinator);
        object->setValue(QStringLiteral("x"), column);
        return coordinator->saveManagedObject(object);
    };
    const auto hasTrialColumn
        = [&] { return coordinator->columnsForEntity(QStringLiteral("Record"))->contains(QStringLiteral("trial")); };
    // To be called only while the trial column exists, because the query names it and SQLite can't
    // prepare the statement otherwise.
    const auto trialValues = [&] {
        return coordinator->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM Record WHERE trial = 'x'"))
            ->value(0)
            .value(QStringLiteral("n"))
            .toInt();
    };
    ASSERT_TRUE(coordinator->immediateTransaction([&] {
        EXPECT_TRUE(save(QStringLiteral("title")));
        // The savepoint and the column share the name "trial" but have nothing else to do with
        // each other. The save before this line lies outside the savepoint, so the rollback leaves
        // it alone.
        EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("SAVEPOINT trial")));
        EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("ALTER TABLE Record ADD COLUMN trial TEXT")));
        EXPECT_TRUE(hasTrialColumn());
        EXPECT_TRUE(save(QStringLiteral("trial")));
        // Reading the value back shows that it reached the new column; a save that passed over an
        // unknown column could still report success.
        EXPECT_EQ(trialValues(), 1) << "the new column was written";
        // ROLLBACK TO undoes the column and the row saved with it but leaves the savepoint itself
        // open, so the next lookup runs in the state between rollback and release.
        EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("ROLLBACK TO trial")));
        EXPECT_FALSE(hasTrialColumn());
        EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("RELEASE trial")));
        EXPECT_TRUE(save(QStringLiteral("title")));
        return true;
    }));
    // Three saves were made and the middle one was rolled back with its column, which leaves the
    // two with a title.
    EXPECT_EQ(committedRow(databasePath(), QStringLiteral("SELECT COUNT(*) AS n FROM Record"))
                  .value(QStringLiteral("n"))
                  .toInt(),
        2);
}

// The declared type of every column that the rest of the system reads and
// writes, per table; a new library's schema must hold each with that type.
struct ExpectedColumns {
    const char* table;
    const char* type;
    const char* columns;
};

// The lists are a lower limit: a table may hold more columns than are named here without failing.
// A column that is NOT NULL and has no default must be listed, though, or the trial row in
// expectColumns is refused.
const ExpectedColumns libraryColumns[] = {
    {"Publication", "INTEGER",
        "type subtype flagged manuscript marked_deleted marked_duplicate marked_edited matched newly_added draft "
        "read_status open_access privacy_level label rating quality times_cited times_read update_count "
        "publication_count searchresult"},
    {"Publication", "TEXT",
        "uuid title subtitle attributed_title attributed_subtitle canonical_title initial abbreviation bundle "
        "bundle_string publication_string author_string editor_string photographer_string translator_string "
        "full_author_string full_editor_string full_photographer_string full_translator_string author_year_string "
        "keyword_string tag_string institution publisher place location version volume number body kind copyright "
        "status startpage endpage summary notes citekey citekey_base document_number doi language user_label "
        "publication_date accepted_date revision_date submission_date"},
    {"Publication", "DOUBLE", "created_at updated_at imported_date lastread_date printed_date refreshed_at"},
    {"Publication", "FLOAT", "factor"},
    {"Publication", "BLOB", "extensible_properties"},
    {"Author", "TEXT",
        "uuid name_string fullname prename surname standard_name initial location nickname pre_title post_title "
        "affiliation email notes"},
    {"Author", "INTEGER",
        "type publication_count label flagged institutional is_me privacy_level role1 role2 role3 role4 role5 "
        "searchresult"},
    {"Author", "DOUBLE", "created_at updated_at refreshed_at"},
    {"OrderedAuthor", "INTEGER", "type priority is_primary"},
    {"OrderedAuthor", "TEXT", "uuid author_id object_id"},
    {"NameVariant", "INTEGER", "type preferred priority"},
    {"NameVariant", "TEXT", "uuid name canonical_name object_id"},
    {"Keyword", "TEXT", "uuid name canonical_name created_by parent"},
    {"Keyword", "INTEGER", "type publication_count is_mine searchresult"},
    {"KeywordItem", "INTEGER", "type priority privacy_level"},
    {"KeywordItem", "TEXT", "uuid keyword_id object_id assigned_by"},
    {"Collection", "INTEGER", "type editable priority privacy_level update_count"},
    {"Collection", "TEXT", "uuid name collection_description icon_name parent"},
    {"Collection", "BLOB", "configuration extensible_properties"},
    {"CollectionItem", "TEXT", "uuid collection object_id"},
    {"CollectionItem", "INTEGER", "type privacy_level priority"},
    {"Citation", "INTEGER", "type citekey_format flagged is_mine priority privacy_level"},
    {"Citation", "TEXT", "uuid citekey created_by object_id"},
    {"CitationItem", "INTEGER", "type locator_type show_authors priority"},
    {"CitationItem", "TEXT", "uuid locator prefix suffix notes citation object_id"},
    {"Annotation", "INTEGER",
        "type color external flagged hidden is_mine page_nr privacy_level searchresult first_text_index "
        "text_range_length"},
    {"Annotation", "TEXT", "uuid created_by dictionary object_id rectangles text contents lines_as_strings"},
    {"Annotation", "FLOAT", "left top width height line_width"},
    {"PDF", "INTEGER", "type rotation pages is_alias is_primary needs_ocr missing privacy_level searchresult"},
    {"PDF", "TEXT", "uuid caption mime_type md5 fingerprint path original_path object_id"},
    {"PDF", "BLOB", "view_settings"},
    {"Bookmark", "INTEGER", "type page_nr"},
    {"Bookmark", "TEXT", "uuid title position pdf_id"},
    {"Bookmark", "FLOAT", "zoomfactor"},
    {"Review", "INTEGER", "type flagged is_mine privacy_level rating score searchresult"},
    {"Review", "TEXT", "uuid created_by content comment status object_id parent"},
    {"SyncEvent", "INTEGER", "type subtype"},
    {"SyncEvent", "TEXT", "uuid device_id remote_id source_id"},
    {"SyncEvent", "BLOB", "details"},
    {"UsageEvent", "INTEGER", "type subtype count duration"},
    {"UsageEvent", "TEXT", "uuid device_id"},
    {"UsageEvent", "BLOB", "details"},
    {"UsageEvent", "DOUBLE", "ended_at"},
    {"CollaborativeProperty", "INTEGER", "type counter"},
    {"CollaborativeProperty", "TEXT", "uuid display_value property_key property_name value object_id"},
    {"CollaborativeProperty", "FLOAT", "weight"},
    {"Metadata", "TEXT", "uuid key value"},
    {"Metadata", "BLOB", "data"},
    {"LocalMetadata", "TEXT", "uuid key value"},
    {"LocalMetadata", "BLOB", "data"},
    {"changeLog", "REAL", "modifiedDate"},
    {"changeLog", "TEXT", "modTable modUUID modColumn device dbRevision"},
    {"changeLog", "INTEGER", "modType"},
    {"changeLog", "", "modValue"},
    {"revisionLog", "REAL", "modifiedDate"},
    {"revisionLog", "TEXT", "uuid localParent remoteParent device"},
};

// These tables have to come from the model alone, as their database is built without the migration
// scripts.
const ExpectedColumns queueEventColumns[] = {
    {"QueueEvent", "INTEGER", "type subtype scheduled running failure_count"},
    {"QueueEvent", "TEXT", "uuid device_id remote_id source_id"},
    {"QueueEvent", "BLOB", "details extensible_properties"},
    {"QueueEvent", "DOUBLE", "created_at updated_at"},
    {"FetchEvent", "INTEGER", "type subtype run_count"},
    {"FetchEvent", "TEXT", "uuid fetcher_id device_id"},
    {"FetchEvent", "BLOB", "details"},
    {"FetchEvent", "DOUBLE", "lastrun_at"},
};

// Types are checked per table: version is a FLOAT here but a TEXT in Publication.
const ExpectedColumns styleColumns[] = {
    {"PublicationStyle", "INTEGER", "type subtype edited flagged privacy_level times_used"},
    {"PublicationStyle", "FLOAT", "version"},
    {"PublicationStyle", "TEXT", "uuid title stylesheet_id url filename object_id parent"},
};

// A new database of the model as a library gets it: the model's tables, then
// the migration scripts in order.
std::shared_ptr<TestStoreCoordinator> newDatabaseOfModel(const QString& modelName, bool migrate)
{
    // The file is named after the model, so databases of different models within one test don't
    // share a file.
    auto coordinator = TestStoreCoordinator::opened(
        databasePath(modelName + QStringLiteral(".db")), ZREntityModel::pathForModelNamed(modelName));
    EXPECT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
    // Scripts are looked up by number from 1 until one is missing: with 1 to 3 present, the lookup
    // of 4 comes back empty and ends the loop. The numbers must have no gap, because scripts after
    // it would be left out without an error. When migrate is false the loop body never runs.
    for (int version = 1; migrate; ++version) {
        const QString path = ZRBundle::resourcesBundle()->pathForResource(
            QStringLiteral("Migration%1").arg(version), QStringLiteral("sql"), QStringLiteral("Data"));
        if (path.isEmpty())
            break;
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::ReadOnly));
        ZRError error;
        EXPECT_TRUE(coordinator->executeMultilineSQL(QString::fromUtf8(script.readAll()), false, true, &error))
            << path.toStdString() << ": " << error.debugDescription().toStdString();
    }
    return coordinator;
}

// Works in two passes: the first compares each listed column's declared type with the live schema
// and collects the names per table, the second inserts one row per table. A failed ASSERT ends
// this function only, so the calling test carries on after it.
void expectColumns(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const ExpectedColumns* begin,
    const ExpectedColumns* end)
{
    const QVariantMap schema = coordinator->dataModel();
    // Gathers the columns of all entries for a table, so that UsageEvent with its four entries
    // gets a single row that fills them all.
    QMap<QString, QStringList> listed;
    for (const ExpectedColumns* expected = begin; expected != end; ++expected) {
        const QString table = QLatin1String(expected->table);
        const QVariantMap description = schema.value(table).toMap();
        ASSERT_FALSE(description.isEmpty()) << "no table " << expected->table;
        const QStringList columns = description.value(QStringLiteral("columns")).toStringList();
        const QStringList types = description.value(QStringLiteral("datatypes")).toStringList();
        for (const QString& column : QString::fromLatin1(expected->columns).split(QLatin1Char(' '))) {
            const qsizetype at = columns.indexOf(column);
            // This has to stop the function: for a missing column the index is -1, and the type
            // lookup on the next line would go out of range.
            ASSERT_GE(at, 0) << expected->table << "." << column.toStdString();
            EXPECT_EQ(types.at(at), QLatin1String(expected->type)) << expected->table << "." << column.toStdString();
            listed[table].append(column);
        }
    }
    // Each table takes a row holding every listed column.
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
        QStringList columns = it.value();
        columns.removeDuplicates();
        QVariantList values;
        // SQLite lets the integer 1 into a column of any of the listed types, so one value does
        // for all but uuid, which gets a fresh one to satisfy its unique constraint.
        for (const QString& column : columns)
            values.append(column == QLatin1String("uuid") ? QVariant(zr::uuid()) : QVariant(qint64(1)));
        // For Metadata this gives "INSERT INTO Metadata (uuid, key, value, data) VALUES (?, ?, ?,
        // ?)". Table and column names can't be bound as parameters, so they go into the text, and
        // only the values are bound.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(it.key(), columns.join(QLatin1String(", ")),
                                    QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")));
        ZRError error;
        EXPECT_TRUE(coordinator->executeSQL(sql, values, &error)) << error.debugDescription().toStdString();
    }
}

TEST(ModelResources, NewLibraryHoldsEveryTableAndColumnTheSystemUses)
{
    // The migration scripts are needed here: the list asks for Metadata.uuid, which the model's
    // own table lacks, as the last test shows.
    auto coordinator = newDatabaseOfModel(QStringLiteral("Tomely"), true);
    expectColumns(coordinator, std::begin(libraryColumns), std::end(libraryColumns));
    const QStringList indices = coordinator->db()->allIndexes();
    // Names follow the pattern table, column, IDX. Other indexes may exist; only the absence of
    // one of these fails.
    for (const char* index : {"Publication_uuid_IDX", "Publication_bundle_IDX", "Publication_doi_IDX",
             "OrderedAuthor_author_id_IDX", "OrderedAuthor_object_id_IDX", "KeywordItem_keyword_id_IDX",
             "CollectionItem_collection_IDX", "CitationItem_citation_IDX", "Annotation_object_id_IDX", "PDF_md5_IDX",
             "Bookmark_pdf_id_IDX", "NameVariant_canonical_name_IDX", "SyncEvent_device_id_IDX", "Metadata_key_IDX",
             "Metadata_uuid_IDX", "LocalMetadata_uuid_IDX", "changeLog_dbRevision_IDX"})
        EXPECT_TRUE(indices.contains(QLatin1String(index))) << index;
}

TEST(ModelResources, ValuesKeepTheStorageClassTheirColumnsNeed)
{
    auto coordinator = newDatabaseOfModel(QStringLiteral("Tomely"), true);
    // Unsigned numbers are bound as text; composed dates and metadata values
    // are digit texts that must stay text.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral(
            "INSERT INTO Publication (uuid, read_status, publication_date, imported_date) VALUES (?, ?, ?, ?)"),
        {zr::uuid(), QVariant::fromValue(quint64(3)), QStringLiteral("20200131000000000000000000"), 1.5e9}));
    // In a numeric column '0003' would be stored as 3 and lose its zeros, which is why the query
    // below compares this value itself and not just its type.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO Metadata (uuid, key, value) VALUES (?, 'schema_version', '0003')"), {zr::uuid()}));
    // modValue is declared without a type, so it keeps whatever it is given: 7 stays an integer,
    // where a TEXT column would store '7'.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral(
        "INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modValue) VALUES (1, 'T', 'u', 2, 7)")));
    // A subquery used as a value yields its first row only, so d and e rely on the rows inserted
    // above being the only ones in Metadata and changeLog.
    const auto rows = coordinator->executeQuery(QStringLiteral(
        "SELECT typeof(read_status) AS a, typeof(publication_date) AS b, typeof(imported_date) AS c, "
        "(SELECT value FROM Metadata) AS d, (SELECT typeof(modValue) FROM changeLog) AS e FROM Publication"));
    ASSERT_TRUE(rows && rows->size() == 1);
    // The extra parentheses around the map keep the preprocessor from taking the commas in its
    // braces as separators of macro arguments.
    EXPECT_EQ(rows->first(),
        (QVariantMap{{QStringLiteral("a"), QStringLiteral("integer")}, {QStringLiteral("b"), QStringLiteral("text")},
            {QStringLiteral("c"), QStringLiteral("real")}, {QStringLiteral("d"), QStringLiteral("0003")},
            {QStringLiteral("e"), QStringLiteral("integer")}}));
}

TEST(ModelResources, QueueEventAndStyleDatabases)
{
    // The coordinator is a temporary, which lives until the whole call has finished, so the
    // database stays open while expectColumns uses it.
    expectColumns(newDatabaseOfModel(QStringLiteral("Tomely-QueueEvent"), false), std::begin(queueEventColumns),
        std::end(queueEventColumns));
    expectColumns(newDatabaseOfModel(QStringLiteral("Tomely-PublicationStyle"), false), std::begin(styleColumns),
        std::end(styleColumns));
}

TEST(ModelResources, MigrationScriptsRunOnAVersionTwoLibrary)
{
    // Before version 3, metadata rows had no uuid; the third script adds it.
    auto coordinator = newDatabaseOfModel(QStringLiteral("Tomely"), false);
    // Makes sure that the column is missing at the start; otherwise finding it at the end would
    // say nothing about the script.
    EXPECT_FALSE(coordinator->columnsForEntity(QStringLiteral("Metadata"))->contains(QStringLiteral("uuid")));
    // The row gives the script existing data to deal with, since adding a column to an empty table
    // would be the easier case.
    EXPECT_TRUE(
        coordinator->executeSQL(QStringLiteral("INSERT INTO Metadata (key, value) VALUES ('schema_version', '2')")));
    const QString path = ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("Migration3"), QStringLiteral("sql"), QStringLiteral("Data"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // Only the third script runs, straight on the tables of the model, without the first two.
    EXPECT_TRUE(coordinator->executeMultilineSQL(QString::fromUtf8(script.readAll()), false));
    EXPECT_TRUE(coordinator->columnsForEntity(QStringLiteral("Metadata"))->contains(QStringLiteral("uuid")));
    // The row from before the migration must still be there, neither lost nor doubled by the
    // change to its table.
    EXPECT_EQ(coordinator->countForEntity(QStringLiteral("Metadata")), 1);
}

} // namespace
