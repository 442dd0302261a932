// Three queries over a generated library of 100,000 publications through the
// local engine, each until its operation holds the results (the temporary
// copies that name their library publications), next to one hand-written SQL
// statement per query giving the same set, whose rows are loaded through the
// same publications controller. Both arms find the same publications; each
// repetition is checked against the other arm's set.

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/local/ZRLocalSearchIndexes.h"
#include "ZRFoundation/search/local/ZRSearchEngineLocal.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"

#include <QDir>
#include <QSet>

#include <sqlite3.h>

#include <array>
#include <cstdio>

namespace {

constexpr int publicationCount = 100000;
// 25 stems with 20 numbers each, from "xenon 0" to "polymers 19", make 500 different names.
constexpr int keywordCount = 500;
constexpr int keywordsPerPublication = 2;
// The suffix in main spells this number out as "repeats:5", so the two must change together.
constexpr int repetitions = 5;

// Words of the generated titles and keywords; one keyword stem in 25 holds an "x".
const std::array<const char*, 16> titleWords{"networks", "cells", "membrane", "kinetics", "signalling", "structure",
    "dynamics", "binding", "enzymes", "genome", "transport", "models", "receptors", "stability", "channels", "assembly"};
const std::array<const char*, 25> keywordStems{"xenon", "biology", "chemistry", "physics", "imaging", "theory",
    "methods", "review", "cancer", "neurons", "plants", "bacteria", "viruses", "climate", "soil", "ocean", "energy",
    "materials", "catalysis", "spectra", "proteins", "lipids", "sugars", "metals", "polymers"};

// One search in two forms: the text goes to the engine, the statement to the controller. The
// values fill the statement's question marks from left to right, so their number and order must
// follow it.
struct Query {
    const char* text;
    const char* sql;
    QVariantList values;
};

// The position in this array is the benchmark argument and the number after "query:" in the
// reported names. A query added here also needs a wider DenseRange in both registrations.
const std::array<Query, 3>& queries()
{
    // The generated data fixes the size of each set. The first has 435 publications, i = 70, 300,
    // 530 and so on. The second has 12,000: 8,000 by keyword and 5,000 by identifier, less 1,000
    // found by both. The third has 7,826: 8,000 rated 4 or 5, less 174 dated 2001. Generated
    // publications have type 0, which passes the type conditions.
    static const std::array<Query, 3> made{{
        {"ti:\"protein folding\" AND dp:2010",
            "SELECT * FROM Publication WHERE uuid IN (SELECT uuid FROM Publication WHERE (type > ? OR type < ?) AND "
            "canonical_title LIKE ? INTERSECT SELECT uuid FROM Publication WHERE (type > ? OR type < ?) AND "
            "publication_date LIKE ?)",
            {qint64(-1), qint64(-999), QStringLiteral("%protein folding%"), qint64(-1), qint64(-999),
                QStringLiteral("2000002010%")}},
        {"kw:x OR id:10.1000",
            "SELECT * FROM Publication WHERE uuid IN (SELECT KeywordItem.object_id FROM KeywordItem INNER JOIN Keyword "
            "ON Keyword.uuid = KeywordItem.keyword_id WHERE Keyword.canonical_name LIKE ? AND KeywordItem.type = ? "
            "UNION SELECT Publication.uuid FROM Publication INNER JOIN SyncEvent ON Publication.uuid = "
            "SyncEvent.device_id WHERE (Publication.type > ? OR Publication.type < ?) AND SyncEvent.remote_id LIKE ?)",
            {QStringLiteral("%x%"), qint64(99), qint64(-1), qint64(-999), QStringLiteral("10.1000%")}},
        {"rt:>=4 NOT dp:2001",
            "SELECT * FROM Publication WHERE uuid IN (SELECT uuid FROM Publication WHERE (type > ? OR type < ?) AND "
            "rating >= ? EXCEPT SELECT uuid FROM Publication WHERE (type > ? OR type < ?) AND publication_date LIKE ?)",
            {qint64(-1), qint64(-999), qint64(4), qint64(-1), qint64(-999), QStringLiteral("2000002001%")}},
    }};
    return made;
}

// The benchmark's queries touch no full-text index.
class NoIndexes : public ZRLocalSearchIndexes {
public:
    QList<std::shared_ptr<ZRManagedObject>> performQuery(const QString&, qint64) override { return {}; }
};

// Fills three tables with one prepared statement each, reused for every row. All values are
// computed from i, so each run builds the same library and the result sets stay the same. It opens
// no transaction itself; library() puts one around it.
void insertPublications(sqlite3* db)
{
    sqlite3_stmt* publication = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO Publication (uuid, created_at, type, title, canonical_title, publication_date, rating) "
        "VALUES (?, ?, 0, ?, ?, ?, ?)",
        -1, &publication, nullptr);
    // The publication's uuid goes into device_id and the identifier into remote_id; the second
    // query's statement joins and searches on these two columns.
    sqlite3_stmt* identifier = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SyncEvent (uuid, created_at, device_id, remote_id, source_id) VALUES (?, ?, ?, ?, ?)",
        -1, &identifier, nullptr);
    // The type 99 written here is the value that the second query binds for KeywordItem.type; with
    // another number its keyword half would find nothing.
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO KeywordItem (uuid, created_at, keyword_id, object_id, type, priority) VALUES (?, ?, ?, ?, 99, ?)",
        -1, &item, nullptr);
    // Counts on across publications, from 0 to 199,999, so that each keyword item gets a uuid of
    // its own.
    int items = 0;
    for (int i = 0; i < publicationCount; ++i) {
        const QByteArray uuid = bench::uuidOf('p', i);
        // One title in ten is about protein folding; the others are two words of the list.
        QString title = i % 10 == 0 ? QStringLiteral("Protein folding of %1").arg(QLatin1String(titleWords[i % 16]))
                                    : QStringLiteral("%1 and %2 %3")
                                          .arg(QLatin1String(titleWords[i % 16]), QLatin1String(titleWords[(i / 16) % 16]))
                                          .arg(i);
        // Titles from the word list start in lower case: i = 17 gives "cells and cells 17", stored
        // as "Cells and cells 17". The lower-case copy for canonical_title is made from this
        // below.
        title[0] = title[0].toUpper();
        // Years run from 1980 to 2025. As 7 and 46 share no factor, 46 publications in a row get
        // 46 different years; i = 70 gives 490 % 46 = 30, so 2010.
        const int year = 1980 + (i * 7) % 46;
        // Four in five are unrated, the rest rated 1 to 5.
        const int rating = i % 5 == 0 ? 1 + (i / 5) % 5 : 0;
        bench::bindText(publication, 1, uuid);
        sqlite3_bind_double(publication, 2, 1.6e9 + i);
        bench::bindText(publication, 3, title.toUtf8());
        bench::bindText(publication, 4, title.toLower().toUtf8());
        // The stored code of 1 January of the year.
        bench::bindText(publication, 5, "200000" + QByteArray::number(year) + "0101000000000111");
        sqlite3_bind_int(publication, 6, rating);
        sqlite3_step(publication);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
        // insert here ends with a reset before the next row is bound.
        sqlite3_reset(publication);

        // A DOI for each, one in twenty under the 10.1000 prefix, and a PubMed number for every third.
        const QByteArray doi = "10." + QByteArray::number(i % 20 == 0 ? 1000 : 2000 + i % 97) + "/j." + QByteArray::number(i);
        bench::bindText(identifier, 1, bench::uuidOf('d', i));
        sqlite3_bind_double(identifier, 2, 1.6e9 + i);
        bench::bindText(identifier, 3, uuid);
        // For i = 40 this is 10.1000/j.40, for i = 41 it is 10.2041/j.41. The other prefixes run
        // from 10.2000 to 10.2096, so only the one in twenty matches "10.1000%".
        bench::bindText(identifier, 4, doi);
        bench::bindText(identifier, 5, "DOI");
        sqlite3_step(identifier);
        sqlite3_reset(identifier);
        if (i % 3 == 0) {
            // A different letter from the DOI's row, since both are numbered with the same i and
            // need different uuids.
            bench::bindText(identifier, 1, bench::uuidOf('m', i));
            sqlite3_bind_double(identifier, 2, 1.6e9 + i);
            bench::bindText(identifier, 3, uuid);
            bench::bindText(identifier, 4, QByteArray::number(30000000 + i));
            bench::bindText(identifier, 5, "PUBMED");
            sqlite3_step(identifier);
            sqlite3_reset(identifier);
        }

        for (int k = 0; k < keywordsPerPublication; ++k, ++items) {
            bench::bindText(item, 1, bench::uuidOf('i', items));
            sqlite3_bind_double(item, 2, 1.6e9 + items);
            // The two keywords of a publication lie 101 apart, modulo 500, so they are never the
            // same one. For i = 25 they are 325 and 426; 325 is a multiple of 25 and so a "xenon"
            // keyword, which the search for "x" finds.
            bench::bindText(item, 3, bench::uuidOf('k', (i * 13 + k * 101) % keywordCount));
            bench::bindText(item, 4, uuid);
            sqlite3_bind_int(item, 5, k);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
    }
    sqlite3_finalize(publication);
    sqlite3_finalize(identifier);
    sqlite3_finalize(item);
}

void insertKeywords(sqlite3* db)
{
    sqlite3_stmt* keyword = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Keyword (uuid, created_at, type, name, canonical_name) VALUES (?, ?, 0, ?, ?)",
        -1, &keyword, nullptr);
    for (int k = 0; k < keywordCount; ++k) {
        // Keyword 325 has stem 0 and number 13: "xenon 13". The 25 is the length of keywordStems.
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(keywordStems[k % 25])).arg(k / 25);
        bench::bindText(keyword, 1, bench::uuidOf('k', k));
        sqlite3_bind_double(keyword, 2, 1.6e9 + k);
        bench::bindText(keyword, 3, name.toUtf8());
        // The stems are in lower case already, so the name serves as its own canonical form.
        bench::bindText(keyword, 4, name.toUtf8());
        sqlite3_step(keyword);
        sqlite3_reset(keyword);
    }
    sqlite3_finalize(keyword);
}

// The library, written once with raw inserts.
std::shared_ptr<bench::BenchCoordinator> library()
{
    // The first call builds the library and later calls share it, so the engine and the statements
    // read the same rows.
    static const std::shared_ptr<bench::BenchCoordinator> made = [] {
        auto coordinator
            = bench::BenchCoordinator::library(QDir(bench::scratch().path()).filePath(QStringLiteral("local.db")));
        sqlite3* db = coordinator->db()->databaseHandle();
        // One transaction for all of the more than 400,000 rows; without it SQLite would commit
        // each insert by itself, which is far slower.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        insertKeywords(db);
        insertPublications(db);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Run once the tables are full, so that SQLite's query planner has statistics on the real
        // row counts for both arms.
        sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
        return coordinator;
    }();
    return made;
}

// Looked up anew on each call, and null if the coordinator's controller is not of this class.
// Timed code should fetch it before its loop, as BM_HandWrittenSQL does.
std::shared_ptr<ZRPublicationsController> controller()
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        library()->controllerOfClass(ZRPublicationsController::controllerClassName));
}

std::shared_ptr<ZRSearchEngineLocal> engine()
{
    // Made once and given its store and indexes before it is returned, so no caller gets its
    // sources half set up.
    static const std::shared_ptr<ZRSearchEngineLocal> made = [] {
        auto local = ZRPlugin::create<ZRSearchEngineLocal>({});
        local->setLibraryStore(library());
        local->setSearchIndexes(std::make_shared<NoIndexes>());
        return local;
    }();
    return made;
}

// The uuids the hand-written statement of a query finds.
QSet<QString> expectedSet(const Query& query)
{
    // Runs the whole statement again, so BM_Engine calls it only after its timed loop.
    QSet<QString> uuids;
    for (const auto& object : controller()->objectsForSQL(QString::fromUtf8(query.sql), query.values))
        uuids.insert(object->uuid());
    return uuids;
}

void BM_Engine(benchmark::State& state)
{
    const Query& query = queries().at(std::size_t(state.range(0)));
    const ZRLocalSearchSources sources = engine()->sources();
    if (!sources.publications) {
        state.SkipWithError("no publications controller");
        return;
    }
    // Declared outside the loop so that the last iteration's results are still there to be checked
    // afterwards.
    QList<std::shared_ptr<ZRPublication>> results;
    for (auto _ : state) {
        // Each iteration makes a new operation, so reading the query text and making the copies
        // are timed again. The empty weak pointers mean that no delegate or observer is told of
        // it.
        auto operation = std::make_shared<ZRSearchEngineOperationLocal>(QString::fromUtf8(query.text), QVariantMap(),
            std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>(), sources);
        operation->performOperation();
        results = operation->results();
        benchmark::DoNotOptimize(results);
    }
    QSet<QString> found;
    for (const auto& copy : results)
        found.insert(copy->imported_uuid());
    const QSet<QString> expected = expectedSet(query);
    // An empty set would make the two arms agree without showing anything, so it counts as a
    // failure. The sizes are compared as well because a set hides repeats: a publication returned
    // twice would leave the sets equal but the list one longer.
    if (expected.isEmpty() || found != expected || qsizetype(results.size()) != expected.size())
        state.SkipWithError("the engine and the statement found different publications");
    state.counters["results"] = double(results.size());
}

void BM_HandWrittenSQL(benchmark::State& state)
{
    const Query& query = queries().at(std::size_t(state.range(0)));
    const auto publications = controller();
    if (!publications) {
        state.SkipWithError("no publications controller");
        return;
    }
    const QString sql = QString::fromUtf8(query.sql);
    qsizetype rows = 0;
    for (auto _ : state) {
        // The loaded objects are let go at the end of each iteration, so releasing them is part of
        // the time.
        const auto objects = publications->objectsForSQL(sql, query.values);
        rows = objects.size();
        benchmark::DoNotOptimize(objects);
    }
    state.counters["results"] = double(rows);
}

// The range gives the three positions in queries(). Real time is measured, so that work on other
// threads would count too. Iterations, repetitions and real time all show in the reported name.
BENCHMARK(BM_Engine)
    ->ArgName("query")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_HandWrittenSQL)
    ->ArgName("query")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(
        argc, argv,
        [] {
            // The entity model is checked first because controller() builds the whole library on
            // its first call.
            if (!bench::entityModelFound() || !controller())
                return false;
            static_cast<void>(engine());
            return true;
        },
        [](const RatioReporter& reporter) {
            for (std::size_t index = 0; index < queries().size(); ++index) {
                // Must match the registrations above exactly: query 0 of the engine is reported as
                // "BM_Engine/query:0/iterations:3/repeats:5/real_time_median".
                const std::string suffix = "/query:" + std::to_string(index) + "/iterations:3/repeats:5/real_time_median";
                const std::string measured = "BM_Engine" + suffix;
                const std::string baseline = "BM_HandWrittenSQL" + suffix;
                std::printf("%s\n", queries().at(index).text);
                reporter.printRatio(measured, baseline, " (goal: at most 1.5)");
                if (reporter.time(measured) > 0 && reporter.time(baseline) > 0)
                    std::printf("ms per query: engine %.1f (goal: under 50), hand-written SQL %.1f\n",
                        reporter.time(measured), reporter.time(baseline));
            }
        });
}
