// Recomputing what a list and a preview show of a publication, against the
// raw read of what those texts are made from, in one run. A library of 10k
// articles in 200 journals, each article with 1 to 30 authors out of 3,000:
//
// - BM_RecomputeStrings: the publications loaded as ZRPublication objects,
//   their relations (ordered-author links, authors, containers, keywords,
//   files) loaded for the whole list at once, then for each its people strings
//   (refreshAuthorStrings), container and locator strings, and the summary
//   text;
// - BM_RawColumnsAndAuthorRows: the same publications' columns and their
//   authors' name rows (through OrderedAuthor, in order) and their journals'
//   names read with plain sqlite3_* calls.
//
// Prints the ratio; the goal is at most 3.

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// Fills a temporary library through the coordinator, then times two reads of it: one through
// publication objects that recompute their display strings, one through joins on a plain SQLite
// connection. Both benchmarks call library(), which builds the data on its first call and returns
// the same coordinator afterwards. main makes that first call before starting the benchmarks, so
// filling is never timed. Both arms select type 400 in ROWID order and check for the same number
// of articles, and the reporter that collected their times prints the ratio at the end.
constexpr int publicationCount = 10000;
constexpr int journalCount = 200;
constexpr int authorCount = 3000;
constexpr int mostAuthors = 30;

QTemporaryDir& scratch()
{
    // Constructed while library() is still making its coordinator, so it is destroyed after that
    // coordinator at exit, and the folder is removed last.
    static QTemporaryDir dir;
    return dir;
}

QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("display.db"));
}

// 1 to 30 authors, spread evenly over the publications.
int authorsOf(int publication)
{
    // Publication 0 has 1 author, 29 has 30, and 30 starts again at 1. Over 10,000 publications
    // this makes 154,900 links, 15.5 on average.
    return 1 + publication % mostAuthors;
}

bool fill(bench::BenchCoordinator& coordinator)
{
    // Each insert reports success, and fill returns false at the first failure, which becomes the
    // result of the transaction around it.
    const auto insert = [&](const QString& sql, const QVariantList& values) {
        return coordinator.executeSQL(sql, values);
    };
    // Journals are rows of the Publication table too, told apart by their type of -100. That is
    // why both benchmarks filter on type 400.
    for (int j = 0; j < journalCount; ++j) {
        if (!insert(QStringLiteral("INSERT INTO Publication (uuid, type, subtype, title, abbreviation) VALUES (?, "
                                   "-100, -100, ?, ?)"),
                {QStringLiteral("J-%1").arg(j), QStringLiteral("Journal of Coastal Research %1").arg(j),
                    QStringLiteral("J. Coast. Res. %1").arg(j)}))
            return false;
    }
    for (int a = 0; a < authorCount; ++a) {
        if (!insert(QStringLiteral("INSERT INTO Author (uuid, name_string) VALUES (?, ?)"),
                {QStringLiteral("A-%1").arg(a), QStringLiteral("[1] Lindqvist%1 [4] Astrid [5] M. ").arg(a)}))
            return false;
    }
    for (int i = 0; i < publicationCount; ++i) {
        const QString uuid = QStringLiteral("P-%1").arg(i);
        // No author or container text is written with the article, so the display strings have to
        // be derived from the links and the journal. Article 905, for example, gets volume 26,
        // number 6, pages 5 to 17, a date in 1995 and journal J-105.
        if (!insert(QStringLiteral("INSERT INTO Publication (uuid, type, subtype, title, summary, volume, number, "
                                   "startpage, endpage, publication_date, bundle) VALUES (?, 400, 400, ?, ?, ?, ?, ?, "
                                   "?, ?, ?)"),
                {uuid, QStringLiteral("A study of tidal currents, case %1").arg(i),
                    QStringLiteral("We measured the currents of case %1 over three seasons.").arg(i),
                    QString::number(1 + i % 40), QString::number(1 + i % 12), QString::number(i % 900),
                    QString::number(i % 900 + 12),
                    ZRComposedDate::composedDateWithYear(QString::number(1990 + i % 30), QString::number(1 + i % 12), {})
                        .stringCode(),
                    QStringLiteral("J-%1").arg(i % journalCount)}))
            return false;
        // The position p is stored as the priority, which gives the author order, and only
        // position 0 is marked primary.
        for (int p = 0; p < authorsOf(i); ++p) {
            // The steps of 13 reach at most 377, well below 3,000, so an article does not list the
            // same author twice. Article 1 has two authors, A-7 and A-20.
            if (!insert(QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, "
                                       "object_id) VALUES (?, 0, ?, ?, ?, ?)"),
                    {QStringLiteral("L-%1-%2").arg(i).arg(p), p, p == 0 ? 1 : 0,
                        QStringLiteral("A-%1").arg((i * 7 + p * 13) % authorCount), uuid}))
                return false;
        }
    }
    return true;
}

std::shared_ptr<bench::BenchCoordinator> library()
{
    // The initializer of a local static runs once, so later calls return the filled library
    // without inserting again.
    static std::shared_ptr<bench::BenchCoordinator> coordinator = [] {
        auto made = bench::BenchCoordinator::library(libraryPath());
        // About 168,000 inserts share one transaction, which avoids a commit for each of them.
        made->transaction([&] { return fill(*made); });
        return made;
    }();
    return coordinator;
}

// What is shown of one publication.
struct Shown {
    QString authors;
    QString fullAuthors;
    QString container;
    QString locator;
    QString summary;
};

void BM_RecomputeStrings(benchmark::State& state)
{
    // Fetched outside the loop; the timed part starts with loading the objects.
    const auto coordinator = library();
    for (auto _ : state) {
        // Loading is timed because the raw arm also reads its columns inside the loop.
        const auto objects = coordinator->selectManagedObjectsForEntity(
            QStringLiteral("Publication"), nullptr,
            QStringLiteral("type = 400"), {}, QStringLiteral("ROWID"), QVariantList(), QString(), QVariantList());
        // Tests for a missing result before its size, so a failed query is reported instead of
        // dereferenced.
        if (!objects || objects->size() != publicationCount) {
            state.SkipWithError("loading failed");
            break;
        }
        // A typed list for the bulk loader. It shares the objects with the query result, so
        // relations loaded through it are there when the loop below goes over the original list.
        // The static cast relies on the query having asked for the Publication entity.
        QList<std::shared_ptr<ZRPublication>> publications;
        publications.reserve(objects->size());
        for (const auto& object : *objects)
            publications.append(std::static_pointer_cast<ZRPublication>(object));
        // One call for the whole list, made before the strings are refreshed. Leaving it out would
        // change what is measured, as the refreshes would no longer start from relations loaded in
        // bulk.
        ZRPublication::loadRelationsOfPublications(publications);
        std::vector<Shown> shown;
        shown.reserve(publicationCount);
        for (const auto& object : *objects) {
            auto& publication = static_cast<ZRPublication&>(*object);
            // The refreshes come before the getters below, so the copied strings are the
            // recomputed ones.
            publication.refreshAuthorStrings();
            publication.refreshBundleString();
            publication.refreshPublicationString();
            shown.push_back({publication.author_string(), publication.full_author_string(),
                publication.bundle_string(), publication.publication_string(), publication.summaryString()});
        }
        // Keeps the compiler from dropping the strings as unused results.
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

QString textAt(sqlite3_stmt* statement, int index)
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, index));
    // sqlite3_column_bytes16 counts bytes, two to a UTF-16 unit, so "P-12" gives 8 and a length of
    // 4. NULL, as the left join yields for an article without a journal, becomes a null QString.
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(statement, index) / 2) : QString();
}

// The raw read: every article's columns with its journal's names, and every
// author link with the author's name row, in list order.
void BM_RawColumnsAndAuthorRows(benchmark::State& state)
{
    // Called for its effect alone: the file must exist and be filled before the plain connection
    // opens it.
    library();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(libraryPath()).constData(), &db);
    struct Raw {
        QString title, summary, volume, number, startpage, endpage, date, journal, abbreviation;
        QStringList authors;
    };
    for (auto _ : state) {
        std::vector<Raw> rows;
        rows.reserve(publicationCount);
        // Maps a uuid to a position in rows, not to an address, so the entries would stay valid
        // even if the vector moved its elements.
        QHash<QString, qsizetype> byUUID;
        sqlite3_stmt* statement = nullptr;
        // The left join keeps an article whose journal is not found, so the row count checked
        // below depends on the articles alone.
        sqlite3_prepare_v2(db,
            "SELECT p.uuid, p.title, p.summary, p.volume, p.number, p.startpage, p.endpage, p.publication_date, "
            "j.title, j.abbreviation FROM Publication p LEFT JOIN Publication j ON j.uuid = p.bundle "
            "WHERE p.type = 400 ORDER BY p.ROWID",
            -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            byUUID.insert(textAt(statement, 0), qsizetype(rows.size()));
            rows.push_back({textAt(statement, 1), textAt(statement, 2), textAt(statement, 3), textAt(statement, 4),
                textAt(statement, 5), textAt(statement, 6), textAt(statement, 7), textAt(statement, 8),
                textAt(statement, 9), {}});
        }
        sqlite3_finalize(statement);
        // Sorting by priority within a publication lets the loop append names in list order. The
        // publications themselves come in text order, P-10 before P-2, which differs from the
        // ROWID order of rows; hence the lookup by uuid.
        sqlite3_prepare_v2(db,
            "SELECT o.object_id, a.name_string, o.is_primary FROM OrderedAuthor o JOIN Author a ON a.uuid = "
            "o.author_id WHERE o.type = 0 ORDER BY o.object_id, o.priority",
            -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto found = byUUID.constFind(textAt(statement, 0));
            // Links of publications that the first query did not return are passed over.
            if (found != byUUID.cend())
                rows[*found].authors.append(textAt(statement, 1));
        }
        // Finalized here so that the variable can be reused in the next pass and the connection
        // can close after the last one.
        sqlite3_finalize(statement);
        if (rows.size() != size_t(publicationCount))
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

// The iteration count is part of the reported name, so the "/iterations:3" in main's printRatio
// call has to match it.
BENCHMARK(BM_RecomputeStrings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawColumnsAndAuthorRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Checked before the library is made, so a missing model ends the program with status 1 and a
    // message instead of failing while the tables are set up.
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    library();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter has to outlive the run, as it keeps the times that printRatio looks up by name
    // afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio(
        "BM_RecomputeStrings/iterations:3", "BM_RawColumnsAndAuthorRows/iterations:3", " (goal: at most 3)");
    benchmark::Shutdown();
    return 0;
}
