// The companion's library search, as the citation window runs it for typed
// text, over a generated library of 50,000 publications and their
// publication index, next to the plainest program that gives the same rows:
// one FTS5 MATCH on the same index file and one prepared SELECT of each
// Publication row found, read into plain structs. Both arms find the same
// publications; every repetition checks its count against the other arm's.
//
// Each query starts with the publications controller's identity map empty,
// so the search loads its rows from the database as the raw arm does.

#include "Quotiva/Sources/ZRSearchController.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"
#include "bench/RawRows.h"
#include "bench/ScratchLibrary.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/searchindex/ZRFullTextIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int publicationCount = 50000;
constexpr int repetitions = 5;
constexpr qsizetype firstBatch = ZRSearchKitQuery::batchSize;
constexpr auto searchLimit = std::chrono::seconds(120);

// What a user types into the citation window: whole words, the start of a
// word while typing, authors, two and three words, and stop words.
const QStringList typedTexts{
    QStringLiteral("cardiology"),
    QStringLiteral("neurit"),
    QStringLiteral("Smith"),
    QStringLiteral("smith cardiology"),
    QStringLiteral("the hepatomas of"),
    QStringLiteral("immunocytes pulmonitis"),
    QStringLiteral("Annals"),
    QStringLiteral("Müller osteogenesis"),
    QStringLiteral("gastr"),
    QStringLiteral("Lung"),
};

const QStringList& vocabulary()
{
    static const QStringList words = [] {
        QStringList made;
        const QStringList stems{"cardi", "pulmon", "neur", "onc", "hepat", "nephr", "derm", "gastr", "immun",
            "endocrin", "oste", "hemat", "psych", "ophthalm", "rheumat", "urolog", "gerontolog", "pediatr",
            "epidemiolog", "angi", "arthr", "bronch", "col", "cyt", "encephal", "fibr", "gluc", "hist", "lymph",
            "my", "path", "pharmac", "radi", "sarc", "thromb", "vascul", "lung", "cell", "gen", "prote"};
        const QStringList endings{"ology", "itis", "omas", "ectomy", "ogenesis", "opathy", "ocytes", "ograms",
            "oscopy", "otherapy", "al", "ics", "ase", "ines", "osis", "oid", "ation", "ometry", "oplasty", "ic",
            "s", "ia", "ists", "ogens", "ulation"};
        for (const QString& stem : stems) {
            for (const QString& ending : endings)
                made.append(stem + ending);
        }
        return made;
    }();
    return words;
}

const QStringList surnames{"Smith", "Garcia", "Müller", "Nakamura", "Okafor", "Johansson", "Rossi", "Dubois",
    "Kowalski", "Chen", "Singh", "O'Brien", "Novak", "Haddad", "Silva", "Ivanova", "Kim", "Andersen", "Mbeki",
    "Fischer", "Lopez", "Tanaka", "Moreau", "Costa", "Petrov", "Nguyen", "Schmidt", "Walker", "Bauer", "Sato"};
const QStringList givenNames{"Anna", "Ben", "Carla", "David", "Eva", "Farid", "Greta", "Hugo", "Ines", "Jun",
    "Karin", "Luis", "Mei", "Nils", "Olga", "Pablo"};
const QStringList journals{"Annals of Medicine", "Journal of Cell Biology", "The Lancet", "Nature Reviews",
    "Annals of Oncology", "Cell Reports", "Clinical Chemistry", "Heart", "Brain", "Gut", "Thorax",
    "Kidney International", "Blood", "Annals of Surgery", "Journal of Pathology", "Radiology"};

QString wordsFrom(QRandomGenerator& random, int count)
{
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked.append(vocabulary().at(random.bounded(int(vocabulary().size()))));
    return picked.join(QLatin1Char(' '));
}

QString authorsFrom(QRandomGenerator& random)
{
    QStringList authors;
    const int count = 1 + random.bounded(4);
    for (int i = 0; i < count; ++i)
        authors.append(givenNames.at(random.bounded(int(givenNames.size()))) + QLatin1Char(' ')
            + surnames.at(random.bounded(int(surnames.size()))));
    return authors.join(QStringLiteral(", "));
}

QString scratchPath(const QString& name)
{
    return QDir(bench::scratch().path()).filePath(name);
}

// The library, written once with raw inserts: every column the search reads
// is stored, as a library that has shown its publications keeps them.
void insertPublications(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO Publication (uuid, created_at, type, title, canonical_title, full_author_string, "
        "full_editor_string, full_translator_string, full_photographer_string, bundle_string, publication_string, "
        "keyword_string, tag_string, summary, notes, rating, searchresult, manuscript, marked_deleted) "
        "VALUES (?1, ?2, 0, ?3, ?3, ?4, '', '', '', ?5, '', ?6, '', ?7, ?8, ?9, 0, 0, 0)",
        -1, &insert, nullptr);
    QRandomGenerator random(20261229);
    for (int i = 0; i < publicationCount; ++i) {
        QString title = wordsFrom(random, 3 + random.bounded(6));
        title[0] = title[0].toUpper();
        const QString keywords = wordsFrom(random, 2);
        const QString summary = wordsFrom(random, 20);
        // One in ten has notes; one in four is rated.
        const QString notes = i % 10 == 0 ? wordsFrom(random, 6) : QString();
        const int rating = i % 4 == 0 ? 1 + random.bounded(5) : 0;
        bench::bindText(insert, 1, bench::uuidOf('p', i));
        sqlite3_bind_double(insert, 2, 1.6e9 + i);
        bench::bindText(insert, 3, title.toUtf8());
        bench::bindText(insert, 4, authorsFrom(random).toUtf8());
        bench::bindText(insert, 5, journals.at(random.bounded(int(journals.size()))).toUtf8());
        bench::bindText(insert, 6, keywords.toUtf8());
        bench::bindText(insert, 7, summary.toUtf8());
        if (notes.isEmpty())
            sqlite3_bind_null(insert, 8);
        else
            bench::bindText(insert, 8, notes.toUtf8());
        sqlite3_bind_int(insert, 9, rating);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

std::shared_ptr<bench::BenchCoordinator> library()
{
    static const std::shared_ptr<bench::BenchCoordinator> made = [] {
        auto coordinator = bench::BenchCoordinator::library(scratchPath(QStringLiteral("library.db")));
        sqlite3* db = coordinator->db()->databaseHandle();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        insertPublications(db);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
        return coordinator;
    }();
    return made;
}

std::shared_ptr<ZRPublicationsController> publicationsController()
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        library()->controllerOfClass(ZRPublicationsController::controllerClassName));
}

std::shared_ptr<ZRSpotlightController> spotlight;

// The full-text controller on the scratch folder, its publication index
// holding each publication's metadata text under its URI with its uuid, as
// the index operation writes them; the PDF index is empty.
bool makeIndexes()
{
    ZRSpotlightLocations locations;
    locations.spotlightDirectory = scratchPath(QStringLiteral("Spotlight"));
    locations.ocrDirectory = scratchPath(QStringLiteral("OCR"));
    locations.metadataDirectory = scratchPath(QStringLiteral("Metadata"));
    locations.libraryPath = scratchPath(QStringLiteral("Library.tomely3"));
    for (const QString& folder : {locations.spotlightDirectory, locations.ocrDirectory})
        QDir().mkpath(folder);
    spotlight = ZRSpotlightController::make(locations);
    spotlight->setLibraryStore(library());
    spotlight->createIndices();
    spotlight->openIndexesAndWaitUntilDone();
    const auto index = spotlight->publicationIndex();
    if (!index || !index->indexRef() || !spotlight->pdfIndex() || !spotlight->pdfIndex()->indexRef()) {
        std::fprintf(stderr, "The full-text indexes did not open in %s.\n", qPrintable(locations.spotlightDirectory));
        return false;
    }
    const auto publications = publicationsController()->objectsForSQL(QStringLiteral("SELECT * FROM Publication"));
    if (publications.size() != publicationCount) {
        std::fprintf(stderr, "The library holds %lld publications.\n", static_cast<long long>(publications.size()));
        return false;
    }
    bool added = true;
    index->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError&) {
        for (const auto& publication : publications) {
            const QUrl uri = publication->managedObjectURI();
            added = added && reference->addText(uri, publication->metadataRepresentation())
                && reference->setProperties(uri, {{QStringLiteral("uuid"), publication->uuid()}});
        }
    });
    index->flushIndexNow();
    publicationsController()->resetObjectContext();
    return added;
}

// --- The raw arm: FTS5 and SQLite alone.

// The index's own match text of one typed word, as the index translates a
// prefix term: the word quoted, lower case, with the prefix star.
QString rawMatch(const QString& typed)
{
    QStringList terms;
    for (const QString& word : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!ZRSearchController::quotivaCachedStopWords().contains(word))
            terms.append(QStringLiteral("\"%1\" *").arg(word.toLower()));
    }
    return terms.join(QStringLiteral(" AND "));
}

class RawSearch {
public:
    RawSearch()
    {
        const QByteArray indexFile = QFile::encodeName(spotlight->spotlightIndexPathForType(ZRSpotlightIndexTypePublication));
        sqlite3_open_v2(indexFile.constData(), &m_index, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_index,
            "SELECT json_extract(documents.properties, '$.uuid') FROM terms JOIN documents ON documents.id = "
            "terms.rowid WHERE terms MATCH ?1 LIMIT ?2",
            -1, &m_match, nullptr);
        const QByteArray libraryFile = QFile::encodeName(library()->databasePath());
        sqlite3_open_v2(libraryFile.constData(), &m_library, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_library, "SELECT * FROM Publication WHERE uuid = ?1", -1, &m_row, nullptr);
        m_layout = bench::plainLayout(m_row);
    }
    ~RawSearch()
    {
        sqlite3_finalize(m_match);
        sqlite3_finalize(m_row);
        sqlite3_close(m_index);
        sqlite3_close(m_library);
    }

    bool ready() const { return m_match && m_row && bench::PlainPublicationRow::holds(m_layout); }

    // The Publication rows of the first `limit` hits (all for -1).
    std::vector<bench::PlainPublicationRow> rows(const QString& typed, qint64 limit)
    {
        const QByteArray match = rawMatch(typed).toUtf8();
        sqlite3_bind_text(m_match, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_match, 2, limit);
        std::vector<bench::PlainPublicationRow> found;
        while (sqlite3_step(m_match) == SQLITE_ROW) {
            sqlite3_bind_text(m_row, 1, reinterpret_cast<const char*>(sqlite3_column_text(m_match, 0)),
                sqlite3_column_bytes(m_match, 0), SQLITE_TRANSIENT);
            while (sqlite3_step(m_row) == SQLITE_ROW)
                found.emplace_back().read(m_row, m_layout);
            sqlite3_reset(m_row);
        }
        sqlite3_reset(m_match);
        return found;
    }

private:
    sqlite3* m_index = nullptr;
    sqlite3* m_library = nullptr;
    sqlite3_stmt* m_match = nullptr;
    sqlite3_stmt* m_row = nullptr;
    bench::PlainLayout m_layout;
};

RawSearch* raw = nullptr;
// Hits of each typed text, as the raw arm counts them.
QList<qsizetype> expectedHits;

// --- Our arm: the search controller as the result list drives it.

struct Timed {
    double firstBatch = 0; // seconds from startQuery to the first 50 scored publications
    double allOrdered = 0; // ... to every publication-index hit scored and ordered
    qsizetype firstCount = 0;
    qsizetype allCount = 0;
    bool done = false;
};

// One search of the typed text. With `stopAtFirstBatch` the search is
// stopped once the first batch is listed, as when the user types on.
Timed searchOnce(const QString& typed, qsizetype expected, bool stopAtFirstBatch)
{
    publicationsController()->resetObjectContext();
    Timed timed;
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    const auto search = ZRSearchController::searchControllerWithQueryString(typed, spotlight);
    int observer;
    ZRNotificationCenter::defaultCenter().addObserver(&observer, ZRSearchControllerDidUpdateResultsNotification,
        ZRObjectReference::variant(search.get()), [&](const ZRNotification&) {
            if (timed.done)
                return;
            // Finished first: the hits read after it are then all of them.
            const auto pubs = search->pubsQuery();
            const bool finished = pubs && pubs->finished();
            // The result list reads the whole ordered list at every update.
            const qsizetype listed = search->allResults().size();
            if (timed.firstBatch == 0 && (listed >= std::min(firstBatch, expected) || finished)) {
                timed.firstBatch = seconds();
                timed.firstCount = listed;
                if (stopAtFirstBatch) {
                    timed.done = true;
                    search->stopQuery();
                    return;
                }
            }
            if (finished) {
                timed.allOrdered = seconds();
                timed.allCount = listed;
                timed.done = true;
                // The PDF index is not part of the measure.
                search->stopQuery();
            }
        });
    // The main thread sleeps in its event loop between the reports, as the
    // companion's does, leaving the processor to the query's thread.
    QEventLoop loop;
    QTimer::singleShot(searchLimit, &loop, &QEventLoop::quit);
    search->startQuery();
    while (!timed.done && std::chrono::steady_clock::now() < started + searchLimit)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    ZRNotificationCenter::defaultCenter().removeObserver(&observer);
    // The stopped run ends before the next search begins.
    while (const auto pubs = search->pubsQuery()) {
        if (pubs->finished() || std::chrono::steady_clock::now() >= started + searchLimit)
            break;
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    return timed;
}

void BM_Search_FirstBatch(benchmark::State& state)
{
    qsizetype listed = 0;
    for (auto _ : state) {
        double elapsed = 0;
        for (qsizetype i = 0; i < typedTexts.size(); ++i) {
            const Timed timed = searchOnce(typedTexts.at(i), expectedHits.at(i), true);
            if (timed.firstCount < std::min(firstBatch, expectedHits.at(i))) {
                state.SkipWithError(qPrintable(QStringLiteral("'%1': %2 publications in the first batch, raw %3")
                                                   .arg(typedTexts.at(i))
                                                   .arg(timed.firstCount)
                                                   .arg(std::min(firstBatch, expectedHits.at(i)))));
                return;
            }
            elapsed += timed.firstBatch;
            listed += timed.firstCount;
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["listed"] = double(listed) / double(state.iterations());
}

void BM_Search_AllOrdered(benchmark::State& state)
{
    qsizetype listed = 0;
    for (auto _ : state) {
        double elapsed = 0;
        for (qsizetype i = 0; i < typedTexts.size(); ++i) {
            const Timed timed = searchOnce(typedTexts.at(i), expectedHits.at(i), false);
            if (timed.allCount != expectedHits.at(i)) {
                state.SkipWithError(qPrintable(QStringLiteral("'%1': %2 publications listed, raw %3")
                                                   .arg(typedTexts.at(i))
                                                   .arg(timed.allCount)
                                                   .arg(expectedHits.at(i))));
                return;
            }
            elapsed += timed.allOrdered;
            listed += timed.allCount;
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["listed"] = double(listed) / double(state.iterations());
}

void rawArm(benchmark::State& state, qint64 limit)
{
    qsizetype listed = 0;
    for (auto _ : state) {
        double elapsed = 0;
        for (qsizetype i = 0; i < typedTexts.size(); ++i) {
            const auto started = std::chrono::steady_clock::now();
            const auto rows = raw->rows(typedTexts.at(i), limit);
            elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            benchmark::DoNotOptimize(rows.data());
            listed += qsizetype(rows.size());
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["listed"] = double(listed) / double(state.iterations());
}

void BM_Raw_First50(benchmark::State& state)
{
    rawArm(state, firstBatch);
}

void BM_Raw_All(benchmark::State& state)
{
    rawArm(state, -1);
}

BENCHMARK(BM_Search_FirstBatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_Raw_First50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_Search_AllOrdered)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_Raw_All)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

bool prepare()
{
    if (!bench::entityModelFound() || !publicationsController() || !makeIndexes())
        return false;
    static RawSearch search;
    if (!search.ready()) {
        std::fprintf(stderr, "The raw statements could not be prepared.\n");
        return false;
    }
    raw = &search;
    for (const QString& typed : typedTexts) {
        expectedHits.append(qsizetype(raw->rows(typed, -1).size()));
        std::printf("'%s': %lld hits\n", qPrintable(typed), static_cast<long long>(expectedHits.last()));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The full-text controller keeps its crash marks in the user's defaults:
    // those of a scratch home.
    if (!bench::useScratchHome(bench::scratch()))
        return 1;
    return bench::runInterleavedBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // The last searches' stop reports and ends come on the main loop
        // before the application goes.
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
             std::chrono::steady_clock::now() < until;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        const std::string suffix = "/iterations:3/repeats:5/manual_time_median";
        reporter.printRatio("BM_Search_FirstBatch" + suffix, "BM_Raw_First50" + suffix, " (goal: at most 2.5)");
        reporter.printRatio("BM_Search_AllOrdered" + suffix, "BM_Raw_All" + suffix, " (goal: at most 2.5)");
        const double first = reporter.time("BM_Search_FirstBatch" + suffix);
        if (first > 0)
            std::printf("to the first batch: %.1f ms a search (goal: under 150 ms), raw %.1f ms\n",
                first / double(typedTexts.size()), reporter.time("BM_Raw_First50" + suffix) / double(typedTexts.size()));
        const double all = reporter.time("BM_Search_AllOrdered" + suffix);
        if (all > 0)
            std::printf("to all hits ordered: %.1f ms a search, raw %.1f ms\n", all / double(typedTexts.size()),
                reporter.time("BM_Raw_All" + suffix) / double(typedTexts.size()));
        std::fflush(stdout);
        // The full-text controller holds the library's coordinator: both go
        // while the application and the framework's shared objects still
        // live, not among the exit handlers after them.
        spotlight.reset();
    });
}
