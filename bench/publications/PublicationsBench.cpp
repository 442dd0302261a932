// The row -> publication road against plain sqlite3_* calls, in one run: a
// library of 100k publications is loaded as ZRPublication objects through the
// store coordinator and five display columns (title, author string, container
// string, publication date, rating) are read from each, as a list view does;
// next to it the same rows are read with one prepared statement, (a) every
// column with sqlite3_column_* into the plain fields of a struct and the five
// columns taken from those, the baseline of the goal, (b) into a map of the
// columns that are not NULL per row (dates for the "_at"/"_date" columns), the
// old baseline, which paid for the map a loaded object once held, and (c) the
// five columns alone straight from the statement. Prints the ratios.

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/RawRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int publicationCount = 100000;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("publications.db"));
}

using bench::BenchCoordinator;

// What a list row shows of a publication.
struct DisplayRow {
    QString title;
    QString authors;
    QString container;
    QString date;
    qint64 rating = 0;
};

// A library of publications as an import leaves them, saved once.
std::shared_ptr<BenchCoordinator> library()
{
    static std::shared_ptr<BenchCoordinator> coordinator = [] {
        auto made = BenchCoordinator::library(libraryPath());
        made->transaction([&] {
            for (int i = 0; i < publicationCount; ++i) {
                auto publication = ZRManagedObject::newObject<ZRPublication>(made);
                publication->setType(400);
                publication->setSubtype(i % 10 == 0 ? 420 : 400);
                publication->setTitle(QStringLiteral("A study of tidal currents, case %1").arg(i));
                publication->setAuthor_string(QStringLiteral("Okafor, Berg and Lindqvist %1").arg(i % 977));
                publication->setBundle_string(QStringLiteral("Journal of Coastal Research %1").arg(i % 120));
                publication->setPublication_string(QStringLiteral("12(%1):%2-%3").arg(i % 12).arg(i).arg(i + 9));
                publication->setPublication_date(ZRComposedDate::composedDateWithYear(
                    QString::number(1990 + i % 30), QString::number(1 + i % 12), {})
                                                     .stringCode());
                publication->setDoi(QStringLiteral("10.1000/tides.%1").arg(i));
                publication->setSummary(
                    QStringLiteral("We measured the currents of case %1 over three seasons.").arg(i));
                publication->setCitekey(QStringLiteral("Okafor:%1").arg(i));
                publication->setRating(i % 6);
                publication->setFlagged(i % 3 == 0);
                publication->setRead_status(i % 4 == 0 ? 2 : 0);
                publication->setImported_date(QDateTime::fromSecsSinceEpoch(1'600'000'000 + i, Qt::UTC));
                if (!made->saveManagedObject(publication))
                    return false;
            }
            return true;
        });
        return made;
    }();
    return coordinator;
}

void BM_LoadPublications(benchmark::State& state)
{
    const auto coordinator = library();
    for (auto _ : state) {
        const auto objects = coordinator->selectManagedObjectsForEntity(QStringLiteral("Publication"));
        if (!objects || objects->size() != publicationCount) {
            state.SkipWithError("loading failed");
            break;
        }
        std::vector<DisplayRow> rows;
        rows.reserve(publicationCount);
        for (const auto& object : *objects) {
            const auto& publication = static_cast<const ZRPublication&>(*object);
            rows.push_back({publication.title(), publication.author_string(), publication.bundle_string(),
                publication.publication_date(), publication.rating()});
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

sqlite3* openRaw()
{
    library();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(libraryPath()).constData(), &db);
    return db;
}

QString textAt(sqlite3_stmt* statement, int index)
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, index));
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(statement, index) / 2) : QString();
}

// Every column of each row into plain fields, then the display columns
// taken from those.
void BM_LoadPlainRows(benchmark::State& state)
{
    sqlite3* db = openRaw();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Publication;", -1, &statement, nullptr);
    const bench::PlainLayout layout = bench::plainLayout(statement);
    const int title = layout.field(statement, "title"), authors = layout.field(statement, "author_string"),
              container = layout.field(statement, "bundle_string"), date = layout.field(statement, "publication_date"),
              rating = layout.field(statement, "rating");
    if (!bench::PlainPublicationRow::holds(layout))
        state.SkipWithError("the publication row has more columns than the plain struct");
    for (auto _ : state) {
        const auto loaded = bench::readPlainRows<bench::PlainPublicationRow>(statement, layout, publicationCount);
        std::vector<DisplayRow> rows;
        rows.reserve(publicationCount);
        for (const bench::PlainPublicationRow& row : loaded) {
            rows.push_back(
                {row.text[title], row.text[authors], row.text[container], row.text[date], row.integer[rating]});
        }
        if (rows.size() != size_t(publicationCount))
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

// The old baseline: each row into a map of its columns, then the display
// columns read from it.
void BM_LoadRawRows(benchmark::State& state)
{
    sqlite3* db = openRaw();
    for (auto _ : state) {
        const std::vector<QVariantMap> loaded = bench::loadRawPublicationRows(db, publicationCount);
        std::vector<DisplayRow> rows;
        rows.reserve(publicationCount);
        for (const QVariantMap& row : loaded) {
            rows.push_back(
                {row.value(QStringLiteral("title")).toString(), row.value(QStringLiteral("author_string")).toString(),
                    row.value(QStringLiteral("bundle_string")).toString(),
                    row.value(QStringLiteral("publication_date")).toString(),
                    row.value(QStringLiteral("rating")).toLongLong()});
        }
        if (rows.size() != size_t(publicationCount))
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

// The display columns alone, straight from the statement: the floor.
void BM_LoadRawColumns(benchmark::State& state)
{
    sqlite3* db = openRaw();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM Publication;", -1, &statement, nullptr);
        const auto at = [&](const char* name) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (qstrcmp(sqlite3_column_name(statement, i), name) == 0)
                    return i;
            }
            return -1;
        };
        const int title = at("title"), authors = at("author_string"), container = at("bundle_string"),
                  date = at("publication_date"), rating = at("rating");
        std::vector<DisplayRow> rows;
        rows.reserve(publicationCount);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows.push_back({textAt(statement, title), textAt(statement, authors), textAt(statement, container),
                textAt(statement, date), sqlite3_column_int64(statement, rating)});
        }
        sqlite3_finalize(statement);
        if (rows.size() != size_t(publicationCount))
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

BENCHMARK(BM_LoadPublications)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPlainRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadRawRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadRawColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    library();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_LoadPublications/iterations:3", "BM_LoadPlainRows/iterations:3", " (goal: at most 2)");
    reporter.printRatio("BM_LoadPublications/iterations:3", "BM_LoadRawRows/iterations:3", " (old baseline)");
    reporter.printRatio("BM_LoadPublications/iterations:3", "BM_LoadRawColumns/iterations:3");
    benchmark::Shutdown();
    return 0;
}
