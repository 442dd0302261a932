/*
 * Runs the migration of a previous-version library package into the live library from end to end
 * and checks what came over, what stayed and what was refused. A test builds an old package with
 * makeOldLibrary and writeFile, sends it through migrate(), then compares the live database as the
 * sqlite3 tool reads it, the files in the shared folder and the local root, and the operation's
 * error and skipped items. The importer keeps its hooks, such as app services, merge probe and
 * alert presenter, in static state, so the fixture's TearDown and the recorders' destructors put
 * them back for the next test. The recorders guard their lists with a mutex, and the tests wait by
 * running the main loop until a condition holds.
 */
#include "ZRFoundation/import/migration/ZRImporterTomely2Library.h"

#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/import/ImportTestSupport.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>

#include <thread>

namespace {

using namespace zr::test::importing;
using zr::test::storage::runSqlite3;

// The result is a set, so row order and repeated lines are lost and a query needs no ORDER BY:
// "b\n\na\nb" gives {a, b}. Empty output gives an empty set.
QSet<QString> lines(const QString& text)
{
    QSet<QString> set;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        set.insert(line);
    return set;
}

// The first column of a query, read by the sqlite3 tool.
QSet<QString> sqliteColumn(const QString& database, const QString& sql)
{
    // ASSERT macros only work in functions returning void, so a failed query is recorded here and
    // whatever it printed is still returned.
    const zr::test::storage::CommandLineResult result = runSqlite3(database, sql);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    return lines(result.output);
}

// Returns the whole output as one string, so a row of several columns can be compared before and
// after a run without taking it apart.
QString sqliteValue(const QString& database, const QString& sql)
{
    const zr::test::storage::CommandLineResult result = runSqlite3(database, sql);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    return result.output;
}

// An ASSERT that fails in here leaves this helper only; the calling test goes on with the failure
// recorded. Missing parent folders are made and an existing file is overwritten.
void writeFile(const QString& path, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every alert the importer shows, with the way to dismiss it.
class AlertRecorder {
public:
    // The presenter is one static slot and the lambda holds this object's address. Hence the
    // object cannot be copied, and two recorders must not overlap: the second would take the slot
    // from the first, and the first to go would empty it for both.
    AlertRecorder()
    {
        ZRImporterTomely2Library::setAlertPresenter(
            [this](const ZRTomely2LibraryAlert& alert, std::function<void(bool)> dismissed) {
                // Alert and dismissal are appended under the same lock, so an index means the same
                // alert in both lists.
                const std::lock_guard lock(m_mutex);
                m_alerts.append(alert);
                m_dismissals.append(std::move(dismissed));
            });
    }
    ~AlertRecorder() { ZRImporterTomely2Library::setAlertPresenter({}); }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    QStringList messages() const
    {
        const std::lock_guard lock(m_mutex);
        QStringList texts;
        for (const ZRTomely2LibraryAlert& alert : m_alerts)
            texts.append(alert.message);
        return texts;
    }
    // QList::value gives a default-constructed alert for an index not reached yet, so wait with
    // waitForCount before reading one.
    ZRTomely2LibraryAlert alert(qsizetype index) const
    {
        const std::lock_guard lock(m_mutex);
        return m_alerts.value(index);
    }
    // Satisfied by at least this many alerts, so a surplus one goes unnoticed here. Tests that
    // care compare the full messages() list afterwards.
    bool waitForCount(qsizetype count) const
    {
        return zr::test::runMainLoopUntil([&] { return messages().size() >= count; });
    }
    // Answers the alert as its user would: true stands for the alternate button, false for the
    // default one.
    void dismiss(qsizetype index, bool alternate)
    {
        // The function is copied out and called with the mutex released. Answering an alert can
        // bring up the next one, whose presenter locks the same mutex; holding it across the call
        // would deadlock on one thread.
        std::function<void(bool)> dismissal;
        {
            const std::lock_guard lock(m_mutex);
            dismissal = m_dismissals.value(index);
        }
        // An index out of range yields an empty function, which is caught here instead of throwing
        // when called.
        ASSERT_TRUE(dismissal);
        dismissal(alternate);
    }

private:
    mutable std::mutex m_mutex;
    QList<ZRTomely2LibraryAlert> m_alerts;
    QList<std::function<void(bool)>> m_dismissals;
};

// Keeps the operation it hears about and the progress it was at.
class MigrationObserver : public ZRImportObserver {
public:
    void didUpdateImport(const std::shared_ptr<ZROperation>& operation) override
    {
        // Operations of other kinds are ignored, so neither the stored operation nor the progress
        // list is mixed with theirs.
        const auto migration = std::dynamic_pointer_cast<ZRImportOperationTomely2Library>(operation);
        if (!migration)
            return;
        const std::lock_guard lock(m_mutex);
        m_operation = migration;
        m_progress.append(migration->progress());
    }
    // Null until the first report arrives; migrate() uses that to tell a run that has not reported
    // yet from one that has ended.
    std::shared_ptr<ZRImportOperationTomely2Library> operation() const
    {
        const std::lock_guard lock(m_mutex);
        return m_operation;
    }
    // The progress of every report, in the order they came.
    QList<double> progressReports() const
    {
        const std::lock_guard lock(m_mutex);
        return m_progress;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<ZRImportOperationTomely2Library> m_operation;
    QList<double> m_progress;
};

// The old library lies in "Old Library" under the test home, with the package and its attached
// files side by side: Library.tomely2/Database.tomelydb next to Files/A/sketch.pdf. The target is
// a shared folder for attached files and a local root for support folders such as Thumbnails.
class Tomely2Migration : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        home = QDir(zr::test::testHomePath());
        oldFolder = home.filePath(QStringLiteral("Old Library"));
        packagePath = QDir(oldFolder).filePath(QStringLiteral("Library.tomely2"));
        sharedFolder = home.filePath(QStringLiteral("Shared/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(sharedFolder));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(sharedFolder);
        // A new shared location forgets the local root; this library keeps it.
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        // Temporary copies go to a folder of this test only.
        // Its name has a quote, as a spliced path would not survive.
        temporaryFolder = home.filePath(QStringLiteral("tmp 'quoted'"));
        ASSERT_TRUE(QDir().mkpath(temporaryFolder));
        // TMPDIR belongs to the whole process, so its former value is kept for TearDown.
        savedTemporaryFolder = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporaryFolder));
        // No program of the machine counts as the previous version.
        const QString proc = home.filePath(QStringLiteral("proc"));
        ASSERT_TRUE(QDir().mkpath(proc));
        // The process list is read from an empty folder, so a copy of the program running on the
        // developer's machine cannot make these tests refuse to migrate.
        ZRImporterTomely2Library::setAppServices(std::make_shared<ZRAppServices>(proc));
        // This is the registered importer and not a new object; a later test compares it with the
        // one the controller picks for the package.
        migrator = importer<ZRImporterTomely2Library>(ZRImporterTomely2Library::importerIdentifier);
        ASSERT_TRUE(migrator);
    }

    void TearDown() override
    {
        // Comes before every reset: some tests start a migration without migrate(), and changing
        // the hooks, the shared folder or TMPDIR under a running one would alter what it sees.
        EXPECT_TRUE(zr::test::runMainLoopUntil([] { return !ZRImporterTomely2Library::isMigrating(); }));
        ZRImporterTomely2Library::setAppServices(nullptr);
        ZRImporterTomely2Library::setMergeInProgressProbe({});
        ZRImporterTomely2Library::setTerminationHandler({});
        // The other hooks are reset with an empty value, but the names are put back as a list, so
        // later tests in the same process see these two.
        ZRImporterTomely2Library::setPreviousVersionProgramNames(
            {QStringLiteral("tomely2"), QStringLiteral("tomely2-test")});
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
        // qgetenv returns a null array for a variable that is not set. Such a variable is removed
        // again, as setting it to an empty value would be a different state.
        if (savedTemporaryFolder.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemporaryFolder);
        migrator.reset();
        ImportFixture::TearDown();
    }

    // Worked out from packagePath at each call, so a test that moves packagePath before
    // makeOldLibrary gets its database in the new place.
    QString oldDatabase() const { return QDir(packagePath).filePath(QStringLiteral("Database.tomelydb")); }

    // A previous-version library: the entity model's tables as they were
    // before metadata rows had identifiers, filled by the sqlite3 tool.
    void makeOldLibrary(const QString& extraSQL = {})
    {
        ASSERT_TRUE(QDir().mkpath(packagePath));
        {
            // The store coordinator makes the tables, with migration on opening switched off so
            // that they stay in the older form. It is closed and destroyed at the end of this
            // block, before the sqlite3 tool writes to the same file.
            auto maker = ZRSimpleLibraryStoreCoordinator::create(nullptr, oldDatabase(), QString(), false, false);
            maker->setMigrateUponOpen(false);
            ASSERT_TRUE(maker->openDatabase());
            ASSERT_TRUE(maker->closeDatabase());
        }
        // The extra SQL is appended to the fixture's script and runs after it, so a test can
        // change or drop rows and tables the script has just filled.
        QFile script(importFixture(QStringLiteral("tomely2/OldLibraryRows.sql")));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const zr::test::storage::CommandLineResult filled
            = runSqlite3(oldDatabase(), QString::fromUtf8(script.readAll()) + extraSQL);
        ASSERT_EQ(filled.exitCode, 0) << filled.errors.toStdString();
        ASSERT_EQ(sqliteValue(oldDatabase(),
                      QStringLiteral("SELECT count(*) FROM pragma_table_info('Metadata') WHERE name = 'uuid';")),
            QStringLiteral("0"));
    }

    // Runs a migration of the chosen item through the importer, to its end.
    std::shared_ptr<ZRImportOperationTomely2Library> migrate(const QString& chosen)
    {
        auto observer = std::make_shared<MigrationObserver>();
        // Kept in the fixture because finishedProgressReports() reads the reports after this
        // function has returned.
        lastObserver = observer;
        EXPECT_TRUE(migrator->importFileURLs({QUrl::fromLocalFile(chosen)}, observer));
        // Both conditions are needed. "Not migrating" could also hold before anything was
        // reported, and the operation is known from its first report, while it is still running.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] { return !ZRImporterTomely2Library::isMigrating() && observer->operation(); }));
        // The last progress report may still be queued behind the end.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] {
            // A run may stop on an error short of full progress, so waiting for 1.0 alone would
            // time out on the tests that expect a failure.
            const auto operation = observer->operation();
            return operation && (operation->progress() >= 1.0 || !operation->error().isNull());
        }));
        // Null when no report came, which is why the tests assert the result before using it.
        return observer->operation();
    }

    // Reading this file with the separate sqlite3 process shows only committed rows and bypasses
    // anything the library object remembers.
    QString liveDatabase() const { return library()->databasePath(); }

    // Whether the run left out `times` items whose line holds the text; a
    // failure shows every line.
    static ::testing::AssertionResult skipped(
        const std::shared_ptr<ZRImportOperationTomely2Library>& operation, const QString& text, qsizetype times)
    {
        // filter() matches substrings with case and counts lines, not occurrences. The list is cut
        // after its first hundred items, so exact counts only make sense for runs that leave out
        // fewer.
        const QStringList lines = operation->skippedItems();
        if (lines.filter(text).size() == times)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not " << times << " of:\n" << lines.join(u'\n').toStdString();
    }

    // The progress reports of the last run, once the one saying it is done
    // has come: they never go back.
    QList<double> finishedProgressReports() const
    {
        // The last report can arrive after migrate() has returned. Comparing with == is exact
        // here, as 1.0 has an exact binary form; a run that stops short of it fails this wait.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] {
            const QList<double> reports = lastObserver->progressReports();
            return !reports.isEmpty() && reports.constLast() == 1.0;
        }));
        const QList<double> reports = lastObserver->progressReports();
        // is_sorted accepts equal neighbours, so a value repeated at the start of a stage passes
        // while any step back fails.
        EXPECT_TRUE(std::is_sorted(reports.cbegin(), reports.cend())) << ::testing::PrintToString(reports);
        return reports;
    }

    QDir home;
    // Stored paths of attached files are resolved from this folder, the package's parent, and not
    // from inside the package.
    QString oldFolder;
    QString packagePath;
    // Receives the attached files; support folders go to the local root instead.
    QString sharedFolder;
    QString temporaryFolder;
    // Null when TMPDIR was not set before the test.
    QByteArray savedTemporaryFolder;
    std::shared_ptr<ZRImporterTomely2Library> migrator;
    // Replaced by each call of migrate(), so it describes the latest run only.
    std::shared_ptr<MigrationObserver> lastObserver;
};

// --- The tables

// The intent of each publication announced as imported, by uuid.
class ImportAnnouncements {
public:
    // Must exist before the migration starts, since an announcement sent earlier is not delivered
    // later. The callback holds this object's address, so the destructor has to remove the
    // observer by its token.
    ImportAnnouncements()
    {
        m_token = ZRNotificationCenter::defaultCenter().addObserver(this,
            zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("import")), QVariant(),
            [this](const ZRNotification& notification) {
                const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
                if (!object)
                    return;
                const std::lock_guard lock(m_mutex);
                // A second announcement of the same publication replaces the intent of the first.
                m_intents.insert(object->uuid(), zr::intent(notification));
            });
    }
    ~ImportAnnouncements() { ZRNotificationCenter::defaultCenter().removeObserver(m_token); }
    ImportAnnouncements(const ImportAnnouncements&) = delete;
    ImportAnnouncements& operator=(const ImportAnnouncements&) = delete;

    // An empty optional means "never announced", which keeps that apart from an announced intent
    // of 0.
    std::optional<quint64> intentOf(const QString& uuid) const
    {
        const std::lock_guard lock(m_mutex);
        return m_intents.contains(uuid) ? std::optional<quint64>(m_intents.value(uuid)) : std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    ZRNotificationCenter::Token m_token = ZRNotificationCenter::Token::None;
    QHash<QString, quint64> m_intents;
};

TEST_F(Tomely2Migration, CopiesTheRowsTheOldLibraryHasAndTheLibraryLacksUnderOneRevision)
{
    // A value with a quote, as spliced SQL would not survive.
    makeOldLibrary(QStringLiteral("UPDATE Metadata SET value = 'b,O''Brien' WHERE key = 'ezproxy_blacklist';\n"));
    ImportAnnouncements announcements;
    // This uuid also exists in the old library under another title. Being here before the snapshot
    // below, it must not count as added, and "Live title" must survive.
    ASSERT_TRUE(library()->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, type, subtype, title, "
                                                     "searchresult) VALUES ('SHARED-PUB', 400, 400, 'Live title', 0)")));
    // The live list is "a,b" and the old one "b,O'Brien". The joined list has to be "a,b,O'Brien":
    // live entries first and the shared b only once.
    ASSERT_TRUE(library()->setMetadataValue(QStringLiteral("a,b"), QStringLiteral("ezproxy_blacklist")));
    const QString liveName = library()->metadataValueForKey(QStringLiteral("library_name"));

    // What should move: per table, the old rows of the fixture that are not
    // search results and that the library lacks.
    const QHash<QString, QSet<QString>> expected{
        {QStringLiteral("Annotation"), {QStringLiteral("OLD-ANN-1")}},
        {QStringLiteral("Author"), {QStringLiteral("OLD-AUT-1")}},
        {QStringLiteral("Bookmark"), {QStringLiteral("OLD-BM-1")}},
        {QStringLiteral("Citation"), {QStringLiteral("OLD-CIT-1")}},
        {QStringLiteral("CitationItem"), {QStringLiteral("OLD-CI-1")}},
        {QStringLiteral("Collection"), {QStringLiteral("OLD-COL-1")}},
        {QStringLiteral("CollectionItem"), {QStringLiteral("OLD-COLI-1"), QStringLiteral("OLD-COLI-2")}},
        {QStringLiteral("Keyword"), {QStringLiteral("OLD-KW-1")}},
        {QStringLiteral("KeywordItem"), {QStringLiteral("OLD-KI-1")}},
        {QStringLiteral("NameVariant"), {QStringLiteral("OLD-NV-1")}},
        {QStringLiteral("OrderedAuthor"), {QStringLiteral("OLD-OA-1")}},
        {QStringLiteral("PDF"),
            {QStringLiteral("OLD-PDF-1"), QStringLiteral("OLD-PDF-2"), QStringLiteral("OLD-PDF-3"),
                QStringLiteral("OLD-PDF-UP"), QStringLiteral("OLD-PDF-ABS"), QStringLiteral("OLD-PDF-GONE")}},
        {QStringLiteral("Publication"), {QStringLiteral("OLD-PUB-1"), QStringLiteral("OLD-PUB-2")}},
        {QStringLiteral("Review"), {QStringLiteral("OLD-REV-1")}},
        {QStringLiteral("SyncEvent"), {QStringLiteral("OLD-SE-1")}},
        {QStringLiteral("UsageEvent"), {QStringLiteral("OLD-UE-1")}},
    };
    // The library may hold rows of its own before the run. Subtracting this snapshot leaves just
    // what the migration added.
    QHash<QString, QSet<QString>> before;
    for (const QString& table : ZRImportOperationTomely2Library::copiedTables())
        before[table] = sqliteColumn(liveDatabase(), QStringLiteral("SELECT uuid FROM %1;").arg(table));
    // A copied table without an entry here would be compared with an empty set and could pass
    // unnoticed while the fixture has no rows for it. Equal sizes catch a table that is added to
    // copiedTables() and forgotten here.
    ASSERT_EQ(expected.size(), ZRImportOperationTomely2Library::copiedTables().size());

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    EXPECT_TRUE(operation->encounteredDBDuringImport());
    EXPECT_DOUBLE_EQ(operation->progress(), 1.0);
    EXPECT_EQ(operation->progressStage(), QStringLiteral("Updating Publications"));
    finishedProgressReports();

    // Gathers the added uuids of all tables, 23 with the rows expected above. The change log is
    // compared with its size, which works because no uuid occurs in two tables.
    QSet<QString> copied;
    for (const QString& table : ZRImportOperationTomely2Library::copiedTables()) {
        const QSet<QString> added
            = sqliteColumn(liveDatabase(), QStringLiteral("SELECT uuid FROM %1;").arg(table)).subtract(before[table]);
        EXPECT_EQ(added, expected.value(table)) << table.toStdString();
        copied.unite(added);
    }
    // A row the library had keeps its own values.
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT title FROM Publication WHERE uuid = 'SHARED-PUB';")),
        QStringLiteral("Live title"));

    // Metadata: new keys come over, existing ones stay, the blacklists join.
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT value FROM Metadata WHERE key = 'ezproxy_blacklist';")),
        QStringLiteral("a,b,O'Brien"));
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT value FROM Metadata WHERE key = 'old_only_setting';")),
        QStringLiteral("kept from the old library"));
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_name';")),
        liveName);
    // The same value asked of the library object, which was itself told "a,b" earlier: a
    // remembered value that was not refreshed would show here though the file is right.
    EXPECT_EQ(library()->metadataValueForKey(QStringLiteral("ezproxy_blacklist")), QStringLiteral("a,b,O'Brien"));
    // The new publications were announced as taken over from the previous version.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return announcements.intentOf(QStringLiteral("OLD-PUB-2")).has_value(); }));
    EXPECT_EQ(announcements.intentOf(QStringLiteral("OLD-PUB-2")), std::optional<quint64>(1));
    EXPECT_FALSE(library()->skipDatabaseReadsForMetadata());

    // Every copied row was captured as an insertion under one revision, and a
    // newer one is current now.
    QStringList quoted;
    for (const QString& uuid : copied)
        quoted.append(QLatin1Char('\'') + uuid + QLatin1Char('\''));
    // Looks only at the copied uuids. One distinct revision means that none of them was logged
    // under another, but not yet that each was logged; the count below settles that.
    const QSet<QString> revisions = sqliteColumn(liveDatabase(),
        QStringLiteral("SELECT DISTINCT dbRevision FROM changeLog WHERE modType = 0 AND modUUID IN (%1);")
            .arg(quoted.join(QLatin1Char(','))));
    ASSERT_EQ(revisions.size(), 1);
    // Counts from the other side: everything inserted under that revision must number as many as
    // the copied rows, so a missing log entry or a stray insertion both fail. Metadata is left
    // out, as its rows are not in the copied set.
    EXPECT_EQ(sqliteValue(liveDatabase(),
                  QStringLiteral("SELECT count(DISTINCT modUUID) FROM changeLog WHERE modType = 0 AND dbRevision = '%1' "
                                 "AND modTable <> 'Metadata';")
                      .arg(*revisions.cbegin())),
        QString::number(copied.size()));
    // If the migration's revision stayed current, later edits would be filed under it together
    // with the imported rows.
    EXPECT_NE(library()->currentRevisionID(), *revisions.cbegin());

    // The private copy of the old database is gone.
    EXPECT_TRUE(QDir(temporaryFolder).isEmpty()) << QDir(temporaryFolder).entryList().join(u' ').toStdString();

    // A second run finds everything there already.
    const QString countsSQL = QStringLiteral("SELECT (SELECT count(*) FROM Publication), (SELECT count(*) FROM PDF), "
                                             "(SELECT count(*) FROM Metadata), (SELECT value FROM Metadata WHERE key = "
                                             "'ezproxy_blacklist');");
    // Holds the joined blacklist as well as the row counts: a second run that appended without
    // looking for duplicates would lengthen the list while every count stayed the same.
    const QString counts = sqliteValue(liveDatabase(), countsSQL);
    const auto again = migrate(packagePath);
    ASSERT_TRUE(again);
    // Stays true when there is nothing left to copy: it tells that the old database was taken
    // over, not that rows were added.
    EXPECT_TRUE(again->encounteredDBDuringImport());
    EXPECT_EQ(sqliteValue(liveDatabase(), countsSQL), counts);
}

TEST_F(Tomely2Migration, ATableThatCannotBeCopiedLeavesTheLibraryAsItWas)
{
    // The old Review table lacks a column the library has.
    makeOldLibrary(QStringLiteral("DROP TABLE Review;\n"
                                  "CREATE TABLE Review (ROWID INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL);\n"
                                  "INSERT INTO Review (uuid) VALUES ('OLD-REV-1');\n"));
    // The change log is part of the snapshot, so undoing the copied rows but leaving their log
    // entries would fail too.
    const QString snapshotSQL = QStringLiteral(
        "SELECT (SELECT count(*) FROM Publication), (SELECT count(*) FROM Author), (SELECT count(*) FROM PDF), "
        "(SELECT count(*) FROM Annotation), (SELECT count(*) FROM Metadata), (SELECT count(*) FROM changeLog);");
    const QString snapshot = sqliteValue(liveDatabase(), snapshotSQL);
    AlertRecorder alerts;

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    // False although the file exists and can be read: a database whose copying fails counts as not
    // taken over.
    EXPECT_FALSE(operation->encounteredDBDuringImport());
    EXPECT_EQ(operation->error().code(), ZRImporterTomely2LibraryErrorTableCopy);
    EXPECT_TRUE(operation->error().localizedDescription().contains(QStringLiteral("Review")))
        << operation->error().localizedDescription().toStdString();
    EXPECT_EQ(sqliteValue(liveDatabase(), snapshotSQL), snapshot);
    // The old database is no longer attached.
    const std::optional<QList<QVariantMap>> schemas = library()->executeQuery(QStringLiteral("PRAGMA database_list;"));
    ASSERT_TRUE(schemas);
    EXPECT_EQ(schemas->size(), 1);
    EXPECT_TRUE(QDir(temporaryFolder).isEmpty());
    ASSERT_TRUE(alerts.waitForCount(1));
    // The user sees the same alert as for a package with no database; only the error code and its
    // text name the table.
    EXPECT_EQ(alerts.messages(), QStringList{QStringLiteral("Could not find database")});
}

// --- Attached files and support folders

TEST_F(Tomely2Migration, LinksTheAttachedFilesAndRefusesPathsLeavingTheLibraryFolder)
{
    makeOldLibrary();
    writeFile(QDir(oldFolder).filePath(QStringLiteral("Files/A/sketch.pdf")), "sketch");
    writeFile(QDir(oldFolder).filePath(QStringLiteral("Files/A/notes.pdf")), "notes");
    // Differs from the live file written below at the same relative path, so the content tells
    // afterwards which of the two survived.
    writeFile(QDir(oldFolder).filePath(QStringLiteral("Files/B/tables.pdf")), "old tables");
    writeFile(QDir(oldFolder).filePath(QStringLiteral("Files/C/found.pdf")), "search result");
    // Where the climbing path leads from the old folder.
    writeFile(home.filePath(QStringLiteral("outside.pdf")), "not the library's");
    // The library has its own file at one of the places.
    writeFile(QDir(sharedFolder).filePath(QStringLiteral("Files/B/tables.pdf")), "live tables");

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    ASSERT_TRUE(operation->encounteredDBDuringImport());

    const QString sketch = QDir(sharedFolder).filePath(QStringLiteral("Files/A/sketch.pdf"));
    EXPECT_EQ(contentOf(sketch), QByteArray("sketch"));
    EXPECT_EQ(contentOf(QDir(sharedFolder).filePath(QStringLiteral("Files/A/notes.pdf"))), QByteArray("notes"));
    // A hard link: one file on the disk.
    struct stat source {};
    struct stat linked {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(oldFolder).filePath(QStringLiteral("Files/A/sketch.pdf"))).constData(),
                  &source),
        0);
    ASSERT_EQ(::stat(QFile::encodeName(sketch).constData(), &linked), 0);
    // A copy would get an inode number of its own; equal numbers mean the content is not stored
    // twice.
    EXPECT_EQ(source.st_ino, linked.st_ino);
    EXPECT_EQ(contentOf(QDir(sharedFolder).filePath(QStringLiteral("Files/B/tables.pdf"))), QByteArray("live tables"));
    // The search result's file was not migrated, nor anything outside.
    EXPECT_FALSE(QFileInfo::exists(QDir(sharedFolder).filePath(QStringLiteral("Files/C/found.pdf"))));
    // This is where "../outside.pdf" would land if it were simply joined to the shared folder:
    // Shared/outside.pdf, the place the next line names directly.
    EXPECT_FALSE(QFileInfo::exists(QDir(sharedFolder).filePath(QStringLiteral("../outside.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Shared/outside.pdf"))));

    // The two refused paths are reported; the missing file is only logged.
    EXPECT_EQ(operation->error().code(), ZRImporterTomely2LibraryErrorIncomplete);
    // Leaving items out does not undo the run: the rows came over, and the error only reports it
    // as incomplete.
    const QStringList skipped = operation->skippedItems();
    EXPECT_EQ(skipped.filter(QStringLiteral("leaves the library folder")).size(), 2) << skipped.join(u'\n').toStdString();
    EXPECT_TRUE(skipped.filter(QStringLiteral("missing.pdf")).isEmpty());
}

TEST_F(Tomely2Migration, AFileThatCannotBeLinkedIsCopied)
{
    // The old library lies on another volume (memory-backed), where no hard
    // link reaches.
    const QString volume = QStringLiteral("/dev/shm/tomely2-migration-%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QFileInfo(QStringLiteral("/dev/shm")).isWritable());
    ASSERT_TRUE(QDir().mkpath(volume));
    // The folder lies outside the test home, so nothing else removes it. The guard also runs when
    // an ASSERT or the skip below leaves the test early.
    const auto removeVolume = qScopeGuard([&] { QDir(volume).removeRecursively(); });
    struct stat volumeInfo {};
    struct stat libraryInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(volume).constData(), &volumeInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(sharedFolder).constData(), &libraryInfo), 0);
    // Hard links work within one device only. With equal device numbers linking would succeed and
    // the fallback would never run, so the test is skipped instead of passing without having
    // tested it.
    if (volumeInfo.st_dev == libraryInfo.st_dev)
        GTEST_SKIP() << "/dev/shm is on the library's volume here";
    // Both paths are moved before makeOldLibrary, which builds the package wherever packagePath
    // points at that moment.
    oldFolder = QDir(volume).filePath(QStringLiteral("Old Library"));
    packagePath = QDir(oldFolder).filePath(QStringLiteral("Library.tomely2"));
    makeOldLibrary();
    const QString original = QDir(oldFolder).filePath(QStringLiteral("Files/A/sketch.pdf"));
    writeFile(original, "on another volume");

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    const QString copy = QDir(sharedFolder).filePath(QStringLiteral("Files/A/sketch.pdf"));
    const QFileInfo copied(copy);
    EXPECT_TRUE(copied.isFile());
    // A symbolic link would give the same content but break once the other volume is gone, so the
    // content check alone is not enough.
    EXPECT_FALSE(copied.isSymLink());
    EXPECT_EQ(contentOf(copy), QByteArray("on another volume"));
    struct stat source {};
    struct stat target {};
    ASSERT_EQ(::stat(QFile::encodeName(original).constData(), &source), 0);
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &target), 0);
    EXPECT_NE(source.st_dev, target.st_dev);
    // Falling back to a copy is a full success and must not be listed as an item left out.
    EXPECT_TRUE(operation->skippedItems().filter(QStringLiteral("sketch.pdf")).isEmpty());
}

// A folder or file of the old library that is a link leading out of it
// would pull any readable file into the library.
TEST_F(Tomely2Migration, RefusesAttachedFilesWhoseLinksLeadOutOfTheOldLibrary)
{
    makeOldLibrary();
    writeFile(home.filePath(QStringLiteral("Elsewhere/sketch.pdf")), "private sketch");
    writeFile(home.filePath(QStringLiteral("Elsewhere/notes.pdf")), "private notes");
    writeFile(home.filePath(QStringLiteral("outside.pdf")), "private tables");
    // Files/B is a real folder holding a linked file, while Files/A is itself a link. So both
    // kinds are covered: a link at the end of the path and one in the middle of it.
    ASSERT_TRUE(QDir().mkpath(QDir(oldFolder).filePath(QStringLiteral("Files/B"))));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("Elsewhere")), QDir(oldFolder).filePath(QStringLiteral("Files/A"))));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("outside.pdf")),
        QDir(oldFolder).filePath(QStringLiteral("Files/B/tables.pdf"))));

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    ASSERT_TRUE(operation->encounteredDBDuringImport());
    for (const char* path : {"Files/A/sketch.pdf", "Files/A/notes.pdf", "Files/B/tables.pdf"}) {
        const QFileInfo migrated(QDir(sharedFolder).filePath(QString::fromUtf8(path)));
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well
        // to be sure that nothing was created.
        EXPECT_FALSE(migrated.exists() || migrated.isSymLink()) << path;
    }
    EXPECT_EQ(operation->error().code(), ZRImporterTomely2LibraryErrorIncomplete);
    // Three refusals from two links: sketch.pdf and notes.pdf are both reached through the linked
    // folder, and tables.pdf is a link itself.
    EXPECT_TRUE(skipped(operation, QStringLiteral("a link leads out of the old library folder"), 3));
}

// A pipe in place of the database or its log would block a reader forever:
// the run ends, without the database, and says why.
TEST_F(Tomely2Migration, ADatabaseOrLogThatIsAPipeEndsTheRunWithAnError)
{
    for (const bool logIsPipe : {false, true}) {
        SCOPED_TRACE(logIsPipe ? "log" : "database");
        // Both passes share one fixture, so the package of the first is removed before the second
        // builds its own.
        QDir(packagePath).removeRecursively();
        // A log is only of interest beside a real database. In the other pass the pipe is the
        // database, so an empty package is enough.
        if (logIsPipe)
            makeOldLibrary();
        else
            ASSERT_TRUE(QDir().mkpath(packagePath));
        // SQLite keeps its write-ahead log beside the database under the same name with "-wal"
        // added.
        const QString pipe = logIsPipe ? oldDatabase() + QStringLiteral("-wal") : oldDatabase();
        // mkfifo fails when the name is taken, so a log left by the sqlite3 tool has to go first.
        // Removing a file that is not there does nothing.
        QFile::remove(pipe);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        const auto operation = migrate(packagePath);
        ASSERT_TRUE(operation);
        EXPECT_FALSE(operation->encounteredDBDuringImport());
        EXPECT_EQ(operation->error().code(), ZRImporterTomely2LibraryErrorNoDatabase);
        EXPECT_TRUE(skipped(operation, QStringLiteral("not a regular file"), 1));
    }
}

TEST_F(Tomely2Migration, CopiesTheSupportFoldersKeepingWhatTheLibraryHas)
{
    makeOldLibrary();
    const QString localRoot = ZRLibraryLocations::localLibraryRootDirectory();
    ASSERT_FALSE(localRoot.isEmpty());
    // The files below each stand for one case: a new file, a name the library already has, a
    // nested folder, two folders that are not taken over, and a symbolic link out of the package.
    writeFile(QDir(packagePath).filePath(QStringLiteral("Thumbnails/T1.jpg")), "old thumbnail");
    writeFile(QDir(packagePath).filePath(QStringLiteral("Thumbnails/LIVE.jpg")), "old picture");
    writeFile(QDir(packagePath).filePath(QStringLiteral("Styles/Nested/style.csl")), "style");
    writeFile(QDir(packagePath).filePath(QStringLiteral("Images/I1.jpg")), "image");
    writeFile(QDir(packagePath).filePath(QStringLiteral("Unknown/U1.txt")), "unknown");
    writeFile(home.filePath(QStringLiteral("secret.txt")), "secret");
    ASSERT_TRUE(QDir().mkpath(QDir(packagePath).filePath(QStringLiteral("Support"))));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("secret.txt")),
        QDir(packagePath).filePath(QStringLiteral("Support/secret.txt"))));
    // Written before the run, so that the old LIVE.jpg meets an existing file and has to give way
    // to it.
    writeFile(QDir(localRoot).filePath(QStringLiteral("Thumbnails/LIVE.jpg")), "live picture");

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);

    EXPECT_EQ(contentOf(QDir(localRoot).filePath(QStringLiteral("Thumbnails/T1.jpg"))), QByteArray("old thumbnail"));
    EXPECT_EQ(contentOf(QDir(localRoot).filePath(QStringLiteral("Thumbnails/LIVE.jpg"))), QByteArray("live picture"));
    EXPECT_EQ(contentOf(QDir(localRoot).filePath(QStringLiteral("Styles/Nested/style.csl"))), QByteArray("style"));
    // Images is not among the folders taken over, although it lies in the package like Thumbnails
    // and Styles.
    EXPECT_FALSE(QFileInfo::exists(QDir(localRoot).filePath(QStringLiteral("Images/I1.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(localRoot).filePath(QStringLiteral("Unknown"))));
    const QFileInfo link(QDir(localRoot).filePath(QStringLiteral("Support/secret.txt")));
    EXPECT_FALSE(link.exists() || link.isSymLink());
    // The link is left out but not in silence: it is listed exactly once.
    EXPECT_EQ(operation->skippedItems().filter(QStringLiteral("secret.txt")).size(), 1);
}

// A library that fails without end lists the first items and counts the rest.
TEST_F(Tomely2Migration, ListsTheFirstHundredItemsLeftOutAndCountsTheRest)
{
    makeOldLibrary();
    const QString support = QDir(packagePath).filePath(QStringLiteral("Support"));
    ASSERT_TRUE(QDir().mkpath(support));
    writeFile(home.filePath(QStringLiteral("secret.txt")), "secret");
    for (int index = 0; index < 150; ++index) {
        // The number is padded to three digits, so index 7 gives link-007.txt, and each link has a
        // name of its own.
        ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("secret.txt")),
            QDir(support).filePath(QStringLiteral("link-%1.txt").arg(index, 3, 10, QLatin1Char('0')))));
    }

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    const QStringList skipped = operation->skippedItems();
    // The links come first; the two stored paths that leave the library
    // folder are refused later, and only counted.
    ASSERT_EQ(skipped.size(), ZRImportOperationTomely2Library::maximumSkippedItemsListed + 1);
    // All hundred listed places are taken by links, so 50 of the 150 links are already counted
    // without being listed.
    EXPECT_EQ(skipped.filter(QStringLiteral("a symbolic link is not copied")).size(), 100);
    // 150 links and the two stored paths that leave the library folder. With 100 items listed, 152
    // - 100 leaves the 52 named in the closing line.
    const qint64 total = 152;
    EXPECT_EQ(operation->skippedCount(), total);
    EXPECT_EQ(skipped.constLast(), QStringLiteral("… and 52 more"));
    EXPECT_TRUE(operation->error().localizedDescription().startsWith(
        QStringLiteral("The Tomely2 library was migrated without %1 item(s):").arg(total)))
        << operation->error().localizedDescription().toStdString();
}

// A library of many files reports its progress once per percent, not once
// per file.
TEST_F(Tomely2Migration, ReportsProgressOncePerPercent)
{
    // The recursive query counts i from 0 to 999 and adds 1000 PDF rows to one publication. None
    // of their files exists; a missing file is merely logged, so the run passes through a thousand
    // of them without writing any to disk.
    makeOldLibrary(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) INSERT INTO PDF (uuid, "
        "object_id, path, is_primary, mime_type, searchresult) SELECT 'MANY-' || i, 'OLD-PUB-1', 'Files/M/' || i || "
        "'.pdf', 0, 'application/pdf', 0 FROM n;\n"));

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    ASSERT_TRUE(operation->encounteredDBDuringImport());
    const QList<double> reports = finishedProgressReports();
    // A hundred steps and the three stages at most, each report a new value
    // but where a stage begins.
    EXPECT_LE(reports.size(), 104);
    // The lower bound guards against the opposite mistake, reporting only where a stage begins: a
    // quarter of a hundred steps is 25.
    EXPECT_GE(reports.size(), 25) << "the files' quarter of the run is reported step by step";
}

TEST_F(Tomely2Migration, APackageWithoutDatabaseCopiesItsFoldersAndSaysSo)
{
    writeFile(QDir(packagePath).filePath(QStringLiteral("Thumbnails/T1.jpg")), "thumbnail");
    // Attached files are found through the rows of the database. Without one nothing points to
    // this file, so it must stay behind although it is there to be copied.
    writeFile(QDir(oldFolder).filePath(QStringLiteral("Files/A/sketch.pdf")), "sketch");
    AlertRecorder alerts;

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->encounteredDBDuringImport());
    EXPECT_EQ(operation->error().code(), ZRImporterTomely2LibraryErrorNoDatabase);
    EXPECT_EQ(contentOf(QDir(ZRLibraryLocations::localLibraryRootDirectory()).filePath(QStringLiteral("Thumbnails/T1.jpg"))),
        QByteArray("thumbnail"));
    // Not even an empty Files folder may be left in the shared library.
    EXPECT_FALSE(QFileInfo::exists(QDir(sharedFolder).filePath(QStringLiteral("Files"))));
    ASSERT_TRUE(alerts.waitForCount(1));
    EXPECT_EQ(alerts.messages(), QStringList{QStringLiteral("Could not find database")});
}

TEST_F(Tomely2Migration, ALibraryThatShowsNoneOfTheCopiedPublicationsIsReported)
{
    // Publications in the trash are never members of the library collection.
    makeOldLibrary(QStringLiteral("UPDATE Publication SET marked_deleted = 1;\n"));

    const auto operation = migrate(packagePath);
    ASSERT_TRUE(operation);
    // The rows did come over, so the database counts as taken; the finding is reported as an
    // incomplete migration.
    EXPECT_TRUE(operation->encounteredDBDuringImport());
    EXPECT_EQ(operation->error().code(), ZRImporterTomely2LibraryErrorIncomplete);
    // Three, where the first test copies two: SHARED-PUB is not in the live library this time, so
    // it moves along with OLD-PUB-1 and OLD-PUB-2.
    EXPECT_TRUE(skipped(operation, QStringLiteral("showed none of the 3 migrated publications"), 1));
}

// --- The checks before a migration

TEST_F(Tomely2Migration, RefusesAnItemNotNamedLikeThePackageAndAcceptsAnyCase)
{
    makeOldLibrary();
    // The import controller hands the package to this importer.
    EXPECT_EQ(controller->pluginForFileURL(QUrl::fromLocalFile(packagePath)), migrator);
    AlertRecorder alerts;
    // The chosen folder does contain a valid package, but the importer goes by the name of the
    // item itself and does not search inside it.
    EXPECT_FALSE(migrator->importFileURLs({QUrl::fromLocalFile(oldFolder)}, nullptr));
    // A refused request must not leave the importer marked as busy, or the migration further down
    // would be turned away.
    EXPECT_FALSE(ZRImporterTomely2Library::isMigrating());
    ASSERT_TRUE(alerts.waitForCount(1));
    EXPECT_EQ(alerts.alert(0).message, QStringLiteral("Wrong File/Folder"));
    EXPECT_EQ(alerts.alert(0).defaultButton, QStringLiteral("Close"));
    EXPECT_TRUE(alerts.alert(0).alternateButton.isEmpty());

    // The name on disk in another case is taken all the same.
    const QString otherCase = QDir(oldFolder).filePath(QStringLiteral("LIBRARY.TOMELY2"));
    // Needs a file system that tells upper from lower case, since the package of the exact name is
    // created beside this one next.
    ASSERT_TRUE(QDir().rename(packagePath, otherCase));
    // Beside it an empty package of the exact name: the chosen one is taken.
    ASSERT_TRUE(QDir().mkpath(packagePath));
    const auto operation = migrate(otherCase);
    ASSERT_TRUE(operation);
    EXPECT_TRUE(operation->encounteredDBDuringImport());
    // The empty package has no database, so this row can only have come from the one chosen.
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT count(*) FROM Publication WHERE uuid = 'OLD-PUB-1';")),
        QStringLiteral("1"));
}

TEST_F(Tomely2Migration, TwoRequestsAtOnceScheduleOneMigration)
{
    makeOldLibrary();
    AlertRecorder alerts;
    std::atomic<int> scheduled{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < 2; ++i) {
        requests.emplace_back([&] {
            // The return value tells whether the request was accepted. The refused thread gets
            // false and its alert, and it does not matter which of the two that is.
            if (migrator->importFileURLs({QUrl::fromLocalFile(packagePath)}, nullptr))
                ++scheduled;
        });
    }
    // The main thread blocks here without running its loop, so importFileURLs must return without
    // waiting for anything the main loop has to deliver.
    for (std::thread& request : requests)
        request.join();
    EXPECT_EQ(scheduled.load(), 1);
    ASSERT_TRUE(alerts.waitForCount(1));
    EXPECT_EQ(alerts.alert(0).message, QStringLiteral("Tomely is migrating"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([] { return !ZRImporterTomely2Library::isMigrating(); }));
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT count(*) FROM Publication WHERE uuid = 'OLD-PUB-1';")),
        QStringLiteral("1"));
}

TEST_F(Tomely2Migration, WaitsForASyncMergeToEnd)
{
    makeOldLibrary();
    AlertRecorder alerts;
    // Stands in for a running sync merge; the importer asks the probe when a request comes, so
    // changing its answer below is enough to let the next one through.
    ZRImporterTomely2Library::setMergeInProgressProbe([] { return true; });
    EXPECT_FALSE(migrator->importFileURLs({QUrl::fromLocalFile(packagePath)}, nullptr));
    // The refused request holds no claim on the next one.
    EXPECT_FALSE(ZRImporterTomely2Library::isMigrating());
    ASSERT_TRUE(alerts.waitForCount(1));
    EXPECT_EQ(alerts.alert(0).message, QStringLiteral("Tomely is synchronising"));

    ZRImporterTomely2Library::setMergeInProgressProbe([] { return false; });
    ASSERT_TRUE(migrate(packagePath));
}

// A copy of sleep under the previous version's name, running while it lives.
class RunningPreviousVersion {
public:
    // The importer recognises a running program by its name, so the helper has to be a real
    // process started from a file of that name.
    explicit RunningPreviousVersion(const QString& path)
    {
        // QFile::copy keeps the permissions, so the copy can be executed, but it does not
        // overwrite: each instance needs a path of its own. A constructor cannot use ASSERT, hence
        // EXPECT.
        EXPECT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), path));
        // The 300 seconds are only an upper limit should the test die before stop(); otherwise the
        // process is killed long before.
        m_process.start(path, {QStringLiteral("300")});
        EXPECT_TRUE(m_process.waitForStarted(30000));
    }
    ~RunningPreviousVersion() { stop(); }
    // May be called more than once: a test stops the process early, and the destructor then finds
    // it not running.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // kill() only sends the signal. Waiting for the end makes sure that the program is no
        // longer seen as running once this returns.
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

TEST_F(Tomely2Migration, WhileThePreviousVersionRunsTheAlertOffersToTryAgain)
{
    makeOldLibrary();
    // Drops the empty process list set by SetUp, which would hide the helper process from the
    // importer.
    ZRImporterTomely2Library::setAppServices(nullptr);
    // The process id keeps test runs going on at the same time from seeing each other's helpers.
    const QString programName = QStringLiteral("tomely2-%1").arg(QCoreApplication::applicationPid());
    ZRImporterTomely2Library::setPreviousVersionProgramNames({programName});
    std::atomic<int> terminations{0};
    ZRImporterTomely2Library::setTerminationHandler([&] { ++terminations; });
    struct Case {
        bool firstRun;
        QString defaultButton;
    };
    // The order matters to the check at the end of the loop: terminations is never reset, so the
    // case expecting 0 has to come before the one expecting 1.
    for (const Case& c : {Case{false, QStringLiteral("Cancel Tomely2 Import")}, Case{true, QStringLiteral("Quit Tomely 3")}}) {
        SCOPED_TRACE(c.firstRun);
        // Completing the setup is what ends the first run, so the stored value is the opposite of
        // firstRun.
        library()->setMetadataBoolValue(!c.firstRun, ZRImporterTomely2Library::setupCompletedKey);
        ASSERT_EQ(ZRImporterTomely2Library::isFirstRun(), c.firstRun);
        AlertRecorder alerts;
        RunningPreviousVersion running(home.filePath(programName + QString::number(c.firstRun)));
        // Each pass has its own program name, with 0 or 1 added, because the copy of sleep from
        // the pass before still lies in the home folder.
        ZRImporterTomely2Library::setPreviousVersionProgramNames({programName + QString::number(c.firstRun)});
        ASSERT_TRUE(ZRImporterTomely2Library::isTM2Running());

        EXPECT_FALSE(migrator->importFileURLs({QUrl::fromLocalFile(packagePath)}, nullptr));
        ASSERT_TRUE(alerts.waitForCount(1));
        EXPECT_EQ(alerts.alert(0).message, QStringLiteral("Please try again after closing Tomely2"));
        EXPECT_EQ(alerts.alert(0).defaultButton, c.defaultButton);
        EXPECT_EQ(alerts.alert(0).alternateButton, QStringLiteral("I have closed Tomely2"));

        // "I have closed" while it still runs asks again.
        alerts.dismiss(0, true);
        // Counts from the start of this recorder, so 2 means that one further alert followed the
        // answer.
        ASSERT_TRUE(alerts.waitForCount(2));
        EXPECT_EQ(alerts.alert(1).message, QStringLiteral("Please try again after closing Tomely2"));
        EXPECT_FALSE(ZRImporterTomely2Library::isMigrating());

        // The default button depends on the case: during the first run it quits the program, later
        // it only gives up the import.
        alerts.dismiss(1, false);
        EXPECT_EQ(terminations.load(), c.firstRun ? 1 : 0);
    }

    // Once it is closed, "I have closed" starts the migration.
    AlertRecorder alerts;
    library()->setMetadataBoolValue(true, ZRImporterTomely2Library::setupCompletedKey);
    // A third name, as the files of both passes are still there.
    const QString lastName = programName + QStringLiteral("-last");
    RunningPreviousVersion running(home.filePath(lastName));
    ZRImporterTomely2Library::setPreviousVersionProgramNames({lastName});
    EXPECT_FALSE(migrator->importFileURLs({QUrl::fromLocalFile(packagePath)}, nullptr));
    ASSERT_TRUE(alerts.waitForCount(1));
    // The program has to be gone before the alert is answered; answered earlier, the importer
    // would ask again as in the loop above.
    running.stop();
    ASSERT_FALSE(ZRImporterTomely2Library::isTM2Running());
    // The wait that follows relies on the migration being claimed by the time this returns;
    // otherwise it would be over at once.
    alerts.dismiss(0, true);
    ASSERT_TRUE(zr::test::runMainLoopUntil([] { return !ZRImporterTomely2Library::isMigrating(); }));
    EXPECT_EQ(sqliteValue(liveDatabase(), QStringLiteral("SELECT count(*) FROM Publication WHERE uuid = 'OLD-PUB-1';")),
        QStringLiteral("1"));
}

TEST_F(Tomely2Migration, TheFirstRunLastsUntilTheSetupIsCompleted)
{
    // A key of its own, so that a value the library may hold under the usual one plays no part.
    const QString key = QStringLiteral("test_first_run");
    ZRImporterTomely2Library::setFirstRunKey(key);
    struct Case {
        // Empty means that nothing is stored under the key, which is not the same as a stored
        // false: with the setup not completed, the first gives a first run and the second does
        // not.
        std::optional<bool> firstRun;
        bool setupCompleted;
        bool expected;
    };
    // A completed setup wins over a stored true, as the fourth case shows. The stored value only
    // decides while the setup is not completed.
    for (const Case& c : {Case{std::nullopt, false, true}, Case{std::nullopt, true, false}, Case{true, false, true},
             Case{true, true, false}, Case{false, false, false}}) {
        // In the trace -1 stands for "nothing stored", next to 0 and 1 for the stored values.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.firstRun ? int(*c.firstRun) : -1).arg(c.setupCompleted).toStdString());
        // Removes what the case before stored, or a case with nothing stored would read the old
        // value.
        library()->removeMetadataForKey(key);
        if (c.firstRun)
            library()->setMetadataBoolValue(*c.firstRun, key);
        library()->setMetadataBoolValue(c.setupCompleted, ZRImporterTomely2Library::setupCompletedKey);
        EXPECT_EQ(ZRImporterTomely2Library::isFirstRun(), c.expected);
    }
    // The key is static and TearDown does not touch it, so it is put back here for the tests that
    // follow.
    ZRImporterTomely2Library::setFirstRunKey(QStringLiteral("tomely3_first_run"));
}

} // namespace
