// Emptying the trash through the publications controller against deleting
// the same rows with hand-written SQL in one transaction (and, for
// information, in the trash's transactions of 20). Each run starts
// from a fresh copy of one library: 3,000 publications, the first 1,000 in
// the trash, each with two people, two tags, a collection item, a review and
// a file with three annotations; five publications share a journal.

#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

constexpr int publicationCount = 3000;
constexpr int trashedCount = 1000;

using bench::scratch;

// Counts and links by the number in a uuid "G-<n>".
const char* const libraryScript[] = {
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
    "INSERT INTO Publication (uuid, type, subtype, title, bundle, marked_deleted, manuscript, read_status) "
    "SELECT printf('G-%05d', i), 400, 400, 'Work ' || i, printf('J-%05d', i / 5), i < 1000, 0, 0 FROM n;",
    "INSERT INTO Publication (uuid, type, subtype, title, publication_count) SELECT DISTINCT bundle, -100, -100, "
    "'Journal', 5 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO Author (uuid, name_string, standard_name, type) SELECT printf('A-%05d', CAST(substr(uuid, 3) AS "
    "INTEGER)), 'Person', 'Person', 0 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT 'OA1-' || uuid, uuid, "
    "printf('A-%05d', CAST(substr(uuid, 3) AS INTEGER)), 0, 0 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT 'OA2-' || uuid, uuid, "
    "printf('A-%05d', (CAST(substr(uuid, 3) AS INTEGER) + 1) % 3000), 0, 1 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES ('K-1', 'one', 'one', 0), ('K-2', 'two', 'two', 0);",
    "INSERT INTO KeywordItem (uuid, object_id, keyword_id, type) SELECT 'KI-' || k.uuid || '-' || p.uuid, p.uuid, "
    "k.uuid, 99 FROM Publication AS p, Keyword AS k WHERE p.uuid LIKE 'G-%';",
    "INSERT INTO Collection (uuid, name, type) VALUES ('C-1', 'Reading', 0);",
    "INSERT INTO CollectionItem (uuid, collection, object_id) SELECT 'CI-' || uuid, 'C-1', uuid FROM Publication "
    "WHERE uuid LIKE 'G-%';",
    "INSERT INTO Review (uuid, object_id, is_mine) SELECT 'R-' || uuid, uuid, 1 FROM Publication WHERE uuid LIKE "
    "'G-%';",
    "INSERT INTO PDF (uuid, object_id, md5, is_primary) SELECT 'F-' || uuid, uuid, uuid, 1 FROM Publication WHERE "
    "uuid LIKE 'G-%';",
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2) "
    "INSERT INTO Annotation (uuid, object_id, type, page_nr, text) SELECT 'AN-' || n.i || '-' || PDF.uuid, "
    "PDF.uuid, 2, n.i, 'marked text' FROM PDF, n;",
};

// What the controller deletes, written by hand, for the trashed publications
// `selection` picks (all of them, or the next batch).
std::string rawDeletes(const char* selection)
{
    return std::string("BEGIN IMMEDIATE;"
                       "CREATE TEMP TABLE doomed AS SELECT uuid, bundle FROM Publication WHERE marked_deleted = 1")
        + selection
        + ";"
          "CREATE TEMP TABLE people AS SELECT DISTINCT author_id FROM OrderedAuthor WHERE object_id IN (SELECT uuid "
          "FROM temp.doomed);"
          "DELETE FROM Annotation WHERE object_id IN (SELECT uuid FROM PDF WHERE object_id IN "
          "(SELECT uuid FROM temp.doomed));"
          "DELETE FROM PDF WHERE object_id IN (SELECT uuid FROM temp.doomed);"
          "DELETE FROM KeywordItem WHERE object_id IN (SELECT uuid FROM temp.doomed);"
          "DELETE FROM CollectionItem WHERE object_id IN (SELECT uuid FROM temp.doomed);"
          "DELETE FROM OrderedAuthor WHERE object_id IN (SELECT uuid FROM temp.doomed);"
          "DELETE FROM Review WHERE object_id IN (SELECT uuid FROM temp.doomed);"
          "DELETE FROM NameVariant WHERE object_id IN (SELECT uuid FROM temp.doomed);"
          "DELETE FROM Publication WHERE uuid IN (SELECT uuid FROM temp.doomed);"
          "UPDATE Publication SET publication_count = (SELECT COUNT(*) FROM Publication AS P "
          "WHERE P.bundle = Publication.uuid) WHERE uuid IN (SELECT bundle FROM temp.doomed);"
          "DELETE FROM Publication WHERE uuid IN (SELECT bundle FROM temp.doomed) AND "
          "publication_count = 0;"
          "DELETE FROM Author WHERE uuid IN (SELECT author_id FROM temp.people) AND uuid NOT IN (SELECT author_id "
          "FROM OrderedAuthor);"
          "DROP TABLE temp.doomed;"
          "DROP TABLE temp.people;"
          "COMMIT;";
}

QString templatePath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("template.db"));
}

bool buildTemplate()
{
    const auto coordinator
        = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("built.db")));
    for (const char* sql : libraryScript) {
        if (!coordinator->executeSQL(QString::fromUtf8(sql))) {
            std::fprintf(stderr, "Library not built: %s\n", sql);
            return false;
        }
    }
    return coordinator->executeSQL(QStringLiteral("VACUUM INTO ?"), {templatePath()});
}

// A fresh copy of the library under a new name.
QString freshCopy()
{
    static int copies = 0;
    const QString path = QDir(scratch().path()).filePath(QStringLiteral("run-%1.db").arg(++copies));
    QFile::copy(templatePath(), path);
    return path;
}

qint64 count(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
}

// What both ways must leave: no trashed publication, none of their files,
// tags or people, the works and journals that were kept.
bool leftAsExpected(sqlite3* db, benchmark::State& state)
{
    const bool rows = count(db, "SELECT COUNT(*) FROM Publication WHERE marked_deleted = 1") == 0
        && count(db, "SELECT COUNT(*) FROM Publication WHERE uuid LIKE 'G-%'") == publicationCount - trashedCount
        && count(db, "SELECT COUNT(*) FROM Publication WHERE type = -100") == (publicationCount - trashedCount) / 5
        && count(db, "SELECT COUNT(*) FROM PDF") == publicationCount - trashedCount
        && count(db, "SELECT COUNT(*) FROM KeywordItem") == 2 * (publicationCount - trashedCount)
        && count(db, "SELECT COUNT(*) FROM OrderedAuthor") == 2 * (publicationCount - trashedCount)
        && count(db, "SELECT COUNT(*) FROM CollectionItem") == publicationCount - trashedCount
        && count(db, "SELECT COUNT(*) FROM Review") == publicationCount - trashedCount
        // Authors of trashed publications only went with them.
        && count(db, "SELECT COUNT(*) FROM Author") == publicationCount - trashedCount + 1;
    if (!rows)
        state.SkipWithError("the trash was not emptied as expected");
    state.counters["annotations_left"]
        = double(count(db, "SELECT COUNT(*) FROM Annotation") - 3 * (publicationCount - trashedCount));
    return rows;
}

void BM_EmptyTrashThroughController(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto coordinator = std::make_shared<bench::BenchCoordinator>(freshCopy());
        coordinator->openDatabase();
        const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(
            coordinator->controllerOfClass(ZRPublicationsController::controllerClassName));
        if (!controller) {
            state.SkipWithError("no publications controller");
            break;
        }
        // The main thread sleeps in its loop, delivering the notices, until
        // the handler (called on a worker) ends it.
        QEventLoop loop;
        state.ResumeTiming();
        controller->emptyTrashWithCompletionHandler([&loop](const ZRPublicationsController::EmptyTrashResult&) {
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        state.PauseTiming();
        const bool expected = leftAsExpected(coordinator->db()->databaseHandle(), state);
        coordinator->closeDatabase();
        state.ResumeTiming();
        if (!expected)
            break;
    }
    state.SetItemsProcessed(state.iterations() * trashedCount);
}
BENCHMARK(BM_EmptyTrashThroughController)->Unit(benchmark::kMillisecond)->Iterations(3);

// The hand-written deletes on a fresh copy, `batchSize` publications at a time
// (0: all at once) until the trash is empty. How many rounds that takes is
// counted before the timing starts, so the timed region holds the deletes
// alone; the checks afterwards show that the trash was emptied.
void rawDeletesUntilEmpty(benchmark::State& state, qsizetype batchSize)
{
    const std::string selection = batchSize > 0 ? " ORDER BY ROWID LIMIT " + std::to_string(batchSize) : std::string();
    const std::string deletes = rawDeletes(selection.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(freshCopy()).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        const qint64 trashed = count(db, "SELECT COUNT(*) FROM Publication WHERE marked_deleted = 1");
        const qint64 rounds = batchSize > 0 ? (trashed + batchSize - 1) / batchSize : (trashed > 0 ? 1 : 0);
        state.ResumeTiming();
        char* message = nullptr;
        int status = SQLITE_OK;
        for (qint64 round = 0; round < rounds && status == SQLITE_OK; ++round)
            status = sqlite3_exec(db, deletes.c_str(), nullptr, nullptr, &message);
        state.PauseTiming();
        const bool expected = status == SQLITE_OK && leftAsExpected(db, state);
        if (status != SQLITE_OK)
            std::fprintf(stderr, "raw deletes: %s\n", message ? message : "?");
        sqlite3_free(message);
        sqlite3_close(db);
        state.ResumeTiming();
        if (!expected)
            break;
    }
    state.SetItemsProcessed(state.iterations() * trashedCount);
}

void BM_RawDeletes(benchmark::State& state)
{
    rawDeletesUntilEmpty(state, 0);
}
BENCHMARK(BM_RawDeletes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Informative: what SQLite itself takes for the trash's 50 commits, the same
// deletes in transactions of 20 publications.
void BM_RawDeletesInBatches(benchmark::State& state)
{
    rawDeletesUntilEmpty(state, ZRPublicationsController::emptyTrashBatchSize);
}
BENCHMARK(BM_RawDeletesInBatches)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && buildTemplate(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio(
                "BM_EmptyTrashThroughController/iterations:3", "BM_RawDeletes/iterations:3", " (goal <= 3)");
            reporter.printRatio("BM_EmptyTrashThroughController/iterations:3", "BM_RawDeletesInBatches/iterations:3",
                " (informative: the same commits by hand)");
            reporter.printRatio("BM_RawDeletesInBatches/iterations:3", "BM_RawDeletes/iterations:3",
                " (informative: SQLite's own cost of the batches)");
        });
}
