// Building the authors controller's link index against reading the join it
// is built from: 40,000 publications with 5 links each over 50,000 authors.
// The join's rows are read with sqlite3_column_* into the plain fields of a
// struct; the old baseline read each into a map of its columns, and its ratio
// is printed beside.

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "bench/RawRows.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

// One scratch database is filled with authors and links through raw SQLite, and every benchmark
// then works on that same coordinator. One side asks the authors controller for a publication's
// links after its object context has been reset; the other two run the join directly on the
// connection and differ only in how they hold a row. All three report 200,000 items per iteration
// (40,000 * 5), so their rates can be compared as well as their times.
constexpr int publicationCount = 40000;
constexpr int linksPerPublication = 5;
constexpr int authorCount = 50000;

// The subquery keeps one link, the one with the greatest uuid, for each author, object and type,
// with a null type counted as 0. The inner join drops links whose author has no row. The generated
// data has neither case, so all 200,000 links come back.
const char* const joinQuery
    = "SELECT OrderedAuthor.* FROM OrderedAuthor INNER JOIN Author ON Author.uuid = OrderedAuthor.author_id WHERE "
      "OrderedAuthor.uuid in (SELECT max(UUID) from OrderedAuthor GROUP BY author_id,object_id,IFNULL(type,0));";

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The number is padded to 7 digits to fill the first group of a uuid: ('a', 12) gives
// a0000012-0000-4000-8000-000000000000. The leading letter keeps authors, publications and links
// apart.
QByteArray uuidOf(char kind, int i)
{
    return QStringLiteral("%1%2-0000-4000-8000-000000000000").arg(QLatin1Char(kind)).arg(i, 7, 10, QLatin1Char('0')).toUtf8();
}

// The library, written once with raw inserts.
std::shared_ptr<bench::BenchCoordinator> library()
{
    // The lambda runs once, on the first call. It creates the scratch folder while this static is
    // still being made, so at exit the coordinator's static is destroyed before the folder is
    // removed.
    static const std::shared_ptr<bench::BenchCoordinator> made = [] {
        auto coordinator
            = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("authors.db")));
        sqlite3* db = coordinator->db()->databaseHandle();
        // One transaction spans all 250,000 inserts; otherwise SQLite would commit each row by
        // itself.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* author = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Author (uuid, created_at, type, name_string) VALUES (?, ?, 0, ?)", -1,
            &author, nullptr);
        for (int i = 0; i < authorCount; ++i) {
            const QByteArray uuid = uuidOf('a', i);
            const QByteArray name = QStringLiteral("Author%1, A.").arg(i).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, which it needs because the byte array
            // ends with this pass of the loop.
            sqlite3_bind_text(author, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(author, 2, 1.6e9 + i);
            sqlite3_bind_text(author, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_step(author);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(author);
        }
        sqlite3_finalize(author);
        sqlite3_stmt* link = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO OrderedAuthor (uuid, created_at, author_id, object_id, type, priority) VALUES (?, ?, ?, ?, "
            "?, ?)",
            -1, &link, nullptr);
        // Counts on across publications, so link uuids run from 0 to 199,999 without repeats.
        int made = 0;
        for (int p = 0; p < publicationCount; ++p) {
            const QByteArray publication = uuidOf('p', p);
            for (int k = 0; k < linksPerPublication; ++k, ++made) {
                const QByteArray uuid = uuidOf('l', made);
                // The five links of a publication go to authors 0, 13, 26, 39 and 52 places after
                // p * 7, so they never name the same author twice. The remainder wraps around:
                // publication 7143 starts at 50001 % 50000 = 1.
                const QByteArray authorID = uuidOf('a', (p * 7 + k * 13) % authorCount);
                sqlite3_bind_text(link, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(link, 2, 1.6e9 + made);
                sqlite3_bind_text(link, 3, authorID.constData(), int(authorID.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(link, 4, publication.constData(), int(publication.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(link, 5, k == 4 ? 1 : 0);
                sqlite3_bind_int(link, 6, k);
                sqlite3_step(link);
                sqlite3_reset(link);
            }
        }
        sqlite3_finalize(link);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return coordinator;
    }();
    return made;
}

void BM_BuildAuthorIndex(benchmark::State& state)
{
    const auto authors = std::dynamic_pointer_cast<ZRAuthorsController>(
        library()->controllerOfClass(ZRAuthorsController::controllerClassName));
    const auto first = ZRManagedObject::newObject<ZRPublication>();
    // The object is only a key: it takes the uuid of publication 0, which has five links in the
    // database.
    first->_setUUID(QString::fromUtf8(uuidOf('p', 0)));
    for (auto _ : state) {
        // The reset is kept out of the time, yet has to happen in each iteration, or later ones
        // could be answered from what the first one built.
        state.PauseTiming();
        authors->resetObjectContext();
        state.ResumeTiming();
        benchmark::DoNotOptimize(authors->allOrderedAuthorsForPublication(first));
    }
    state.SetItemsProcessed(state.iterations() * publicationCount * linksPerPublication);
}
BENCHMARK(BM_BuildAuthorIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawJoinPlain(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, joinQuery, -1, &select, nullptr);
    const bench::PlainLayout layout = bench::plainLayout(select);
    // An error set before the loop makes the loop run zero times, so rows that do not fit the
    // struct are never read into it.
    if (!bench::PlainSmallRow::holds(layout))
        state.SkipWithError("the link row has more columns than the plain struct");
    for (auto _ : state) {
        const auto rows
            = bench::readPlainRows<bench::PlainSmallRow>(select, layout, publicationCount * linksPerPublication);
        // Holds only while every generated link survives the join; changing the link formula or
        // the counts can break it.
        if (rows.size() != size_t(publicationCount * linksPerPublication))
            state.SkipWithError("wrong link count");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * publicationCount * linksPerPublication);
}
BENCHMARK(BM_RawJoinPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// The old baseline: each row of the join into a map of its columns.
void BM_RawJoin(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, joinQuery, -1, &select, nullptr);
    // The names are the same for every row, so they are read once, outside the timed loop.
    const QStringList names = bench::rawColumnNames(select);
    for (auto _ : state) {
        std::vector<QVariantMap> rows = bench::readRawRows(select, names, publicationCount * linksPerPublication);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * publicationCount * linksPerPublication);
}
BENCHMARK(BM_RawJoin)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    // Fills the database before the benchmarks start; their own calls then just return the
    // finished coordinator.
    library();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_BuildAuthorIndex/iterations:3", "BM_RawJoinPlain/iterations:3", " (goal <= 2)");
    reporter.printRatio("BM_BuildAuthorIndex/iterations:3", "BM_RawJoin/iterations:3", " (old baseline)");
    benchmark::Shutdown();
    return 0;
}
