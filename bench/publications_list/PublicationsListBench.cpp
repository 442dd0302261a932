// The database list of the publications controller against hand-written SQL,
// in one run, over a library of 100k publications with two people each: (a)
// the list sorted by author (one row per person by name, the publications
// without authors by title after them, each publication once) and (b) a
// two-word filter over the eight filter columns sorted by title. The
// controller builds a batch-loading list of uuids; the baselines read the
// same uuids with prepared statements and plain sqlite3_* calls.

#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int publicationCount = 100000;
const QString libraryCondition = QStringLiteral("Publication.marked_deleted == 0");
// The raw statement builds its conditions for exactly two words, so a filter with another number
// of words needs that loop changed as well.
const QString twoWords = QStringLiteral("tidal currents");

QTemporaryDir& scratch()
{
    // The folder lives until the program ends and is then removed together with the database in
    // it.
    static QTemporaryDir dir;
    return dir;
}

QString libraryPath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("list.db"));
}

// Returned by reference so that makeLibrary can fill it. It is null until then, and controller()
// dereferences it.
std::shared_ptr<bench::BenchCoordinator>& coordinator()
{
    static std::shared_ptr<bench::BenchCoordinator> made;
    return made;
}

std::shared_ptr<ZRPublicationsController> controller()
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        coordinator()->controllerOfClass(ZRPublicationsController::controllerClassName));
}

// Publications as imports leave them, one in fifty without people, the
// others with an author and an editor among 5,000 persons.
bool makeLibrary()
{
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return false;
    }
    coordinator() = bench::BenchCoordinator::library(libraryPath());
    // The recursion starts at 0 and stops after i = 99999, which gives 100,000 rows. The number is
    // filled in here, before the prefix is joined to the statements, because their own % signs, as
    // modulo and in printf formats, must not meet arg().
    const QString rows = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                             .arg(publicationCount - 1);
    // Every value follows from i, so the library is the same in each run. Ignoring case, both
    // filter words stand in the title or summary when i % 4 or i % 3 is 0: 25,000 + 33,334 - 8,334
    // = 50,000 rows. The author strings are NULL for the same i % 50 = 0 for which no
    // OrderedAuthor row is made; the author-sorted list needs this agreement to hold each
    // publication once. Persons i % 5000 and i * 7 % 5000 coincide just at multiples of 2500,
    // which are skipped, so the two people of a publication always differ. Since 7919 and 5000
    // share no factor, the names are distinct but out of uuid order.
    const QStringList script{rows
            + QStringLiteral(
                "INSERT INTO Publication (uuid, type, subtype, title, summary, full_author_string, author_string, "
                "bundle_string, keyword_string, marked_deleted) SELECT printf('P-%08d', i), 400, 400, "
                "CASE i % 4 WHEN 0 THEN 'Tidal currents of case ' WHEN 1 THEN 'Growth of cells in case ' WHEN 2 THEN "
                "'Currents and tides, case ' ELSE 'Économie des villes, cas ' END || i, "
                "CASE WHEN i % 3 = 0 THEN 'We measured the tidal currents over three seasons.' END, "
                "CASE WHEN i % 50 = 0 THEN NULL ELSE 'Person ' || (i % 5000) || ', Person ' || ((i * 7) % 5000) END, "
                "CASE WHEN i % 50 = 0 THEN NULL ELSE 'Person ' || (i % 5000) END, "
                "'Journal of Coastal Research ' || (i % 120), 'oceanography, tides', 0 FROM n;"),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                       "INSERT INTO Author (uuid, name_string, standard_name, type) SELECT printf('A-%05d', i), "
                       "printf('Person%05d', (i * 7919) % 5000), 'Person', 0 FROM n;"),
        rows
            + QStringLiteral("INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT "
                             "printf('OA-%08d', i), printf('P-%08d', i), printf('A-%05d', i % 5000), 0, 0 FROM n "
                             "WHERE i % 50 != 0;"),
        rows
            + QStringLiteral("INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT "
                             "printf('OE-%08d', i), printf('P-%08d', i), printf('A-%05d', (i * 7) % 5000), 1, 0 "
                             "FROM n WHERE i % 50 != 0;"),
        QStringLiteral("ANALYZE;")};
    // The order counts: ANALYZE comes last because its statistics describe the tables as they are
    // when it runs.
    for (const QString& sql : script) {
        if (!coordinator()->executeSQL(sql)) {
            std::fprintf(stderr, "Could not build the library: %s\n", qPrintable(sql.left(80)));
            return false;
        }
    }
    // Checked once here, since the benchmarks use the controller without testing it for null.
    return controller() != nullptr;
}

sqlite3* openRaw()
{
    sqlite3* db = nullptr;
    // A connection of its own to the same file, so the baselines bypass the coordinator. The
    // caller closes it.
    sqlite3_open_v2(QFile::encodeName(libraryPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

QString textAt(sqlite3_stmt* statement, int index)
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, index));
    // The byte count is asked for after the text, as it refers to the UTF-16 form just made; two
    // bytes make one char16_t. The text is copied because SQLite's pointer does not outlast the
    // next step. NULL becomes a null QString.
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(statement, index) / 2) : QString();
}

// Appends the first column of every row that is not in `seen` yet.
void readUUIDs(sqlite3* db, const char* sql, const QStringList& patterns, QStringList& out, QSet<QString>* seen)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    for (int i = 0; i < patterns.size(); ++i) {
        const QByteArray utf8 = patterns.at(i).toUtf8();
        // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which is
        // needed because utf8 is gone at the end of this pass, before the statement is stepped.
        sqlite3_bind_text(statement, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QString uuid = textAt(statement, 0);
        if (!seen) {
            out.append(std::move(uuid));
        } else if (!seen->contains(uuid)) {
            // The set takes its copy before the string is moved into the list; the other way round
            // it would store a moved-from string. As rows arrive sorted, a publication keeps its
            // place under the first of its names.
            seen->insert(uuid);
            out.append(std::move(uuid));
        }
    }
    sqlite3_finalize(statement);
}

void BM_AuthorSortedList(benchmark::State& state)
{
    const auto publications = controller();
    for (auto _ : state) {
        const auto list
            = publications->orderedPublicationsForCriterium(libraryCondition, {}, {}, true, ZRPublicationSortKeyAuthor);
        if (!list || list->count() != publicationCount)
            state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(list);
    }
}

void BM_AuthorSortedRawSQL(benchmark::State& state)
{
    sqlite3* db = openRaw();
    for (auto _ : state) {
        QStringList uuids;
        // Shared by both reads and new in each iteration. The join yields 98,000 * 2 = 196,000
        // rows, one per person, of which the set lets 98,000 through; the second read adds the
        // 2,000 without authors, which makes 100,000.
        QSet<QString> seen;
        readUUIDs(db,
            "SELECT Publication.uuid FROM Publication JOIN OrderedAuthor on Publication.uuid = OrderedAuthor.object_id "
            "JOIN Author on Author.uuid = OrderedAuthor.author_id WHERE Publication.marked_deleted == 0 ORDER BY "
            "name_string ASC",
            {}, uuids, &seen);
        readUUIDs(db,
            "SELECT Publication.uuid FROM Publication WHERE Publication.marked_deleted == 0 AND "
            "(Publication.author_string IS NULL OR LENGTH(Publication.author_string) == 0) ORDER BY Publication.title "
            "ASC",
            {}, uuids, &seen);
        if (uuids.size() != publicationCount)
            state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(uuids);
    }
    sqlite3_close(db);
}

void BM_TwoWordFilter(benchmark::State& state)
{
    const auto publications = controller();
    qsizetype found = 0;
    for (auto _ : state) {
        const auto list = publications->orderedPublicationsForCriterium(
            libraryCondition, {}, twoWords, true, ZRPublicationSortKeyTitle);
        // Reported as a counter, to be compared with the count of the raw statement.
        found = list ? list->count() : 0;
        benchmark::DoNotOptimize(list);
    }
    state.counters["found"] = double(found);
}

void BM_TwoWordFilterRawSQL(benchmark::State& state)
{
    sqlite3* db = openRaw();
    // The patterns come from the controller's own condition, so both sides search for the same
    // texts. They are bound by position, so their number and order must fit the placeholders built
    // below: for each word, one per filter key.
    const auto condition = ZRPublicationsController::filterConditionForFilterString(twoWords);
    QStringList patterns;
    for (const QVariant& value : condition->values)
        patterns.append(value.toString());
    // The same statement written out by hand: each word against each column.
    QString sql = QStringLiteral("SELECT uuid FROM Publication WHERE Publication.marked_deleted == 0 AND (");
    QStringList groups;
    for (int word = 0; word < 2; ++word) {
        QStringList terms;
        for (const QString& key : ZRPublicationsController::filterKeys())
            terms.append(QStringLiteral("(Publication.%1 LIKE ? ESCAPE '\\')").arg(key));
        // Within a word one matching column is enough, but both words must match, possibly in
        // different columns.
        groups.append(QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    sql += groups.join(QStringLiteral(" AND ")) + QStringLiteral(") ORDER BY title ASC");
    const QByteArray text = sql.toUtf8();
    qsizetype found = 0;
    for (auto _ : state) {
        QStringList uuids;
        // The text is built once outside the loop, while preparing, binding and reading are timed.
        // No set is needed, as without a join each row comes once.
        readUUIDs(db, text.constData(), patterns, uuids, nullptr);
        found = uuids.size();
        benchmark::DoNotOptimize(uuids);
    }
    sqlite3_close(db);
    state.counters["found"] = double(found);
}

// The iteration count becomes part of the name, as in "/iterations:5", and main looks the results
// up by it.
BENCHMARK(BM_AuthorSortedList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AuthorSortedRawSQL)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TwoWordFilter)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TwoWordFilterRawSQL)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // makeLibrary has to succeed before a benchmark starts, because they all read the coordinator
    // or the file it fills.
    return bench::runBenchmarks(argc, argv, makeLibrary, [](const RatioReporter& reporter) {
        reporter.printRatio(
            "BM_AuthorSortedList/iterations:5", "BM_AuthorSortedRawSQL/iterations:5", " (goal: at most 1.5)");
        reporter.printRatio(
            "BM_TwoWordFilter/iterations:10", "BM_TwoWordFilterRawSQL/iterations:10", " (goal: at most 1.5)");
    });
}
