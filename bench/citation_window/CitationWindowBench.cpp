// The citation window as the hot key opens it and as typing fills it, on a
// private X display, over a generated library of 50,000 publications, next
// to the plainest program doing the file work of the same step: SQLite
// opening the two database files and the three index files, and one FTS5
// MATCH with the fetch of the Publication rows it finds.

#include "Quotiva/Sources/ZRListController.h"
#include "Quotiva/Sources/ZRListView.h"
#include "Quotiva/Sources/ZRPanel.h"
#include "Quotiva/Sources/ZRQListItem.h"
#include "Quotiva/Sources/ZRQuotivaSupport.h"
#include "Quotiva/Sources/ZRQuotivaWindowController.h"
#include "Quotiva/Sources/ZRResultListController.h"
#include "Quotiva/Sources/ZRSearchController.h"
#include "Quotiva/Sources/ZRSearchTokenField.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"
#include "bench/RawRows.h"
#include "bench/ScratchLibrary.h"
#include "platform/ui/testing/ZRXvfbSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QWindow>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// makeLibrary compares the number of rows it reads back with this, so a library that came out
// short stops the run.
constexpr int publicationCount = 50000;
// The names looked up in main spell this number out as "repeats:5", so a change here has to be
// made there too.
constexpr int repetitions = 5;
// This bounds one call of runUntil, not a whole benchmark: each wait starts its own twenty
// seconds.
constexpr auto waitLimit = std::chrono::seconds(20);

// Each text has to hit something, or prepare refuses to go on. "cardiology" is a whole generated
// word, "smith" a surname, "neurit" the start of "neuritis" and "gastr" a bare stem. "annals lung"
// needs both a journal and a generated word that starts with "lung" in the same publication.
const QStringList typedTexts{QStringLiteral("cardiology"), QStringLiteral("smith"), QStringLiteral("neurit"),
    QStringLiteral("annals lung"), QStringLiteral("gastr")};

// The list is built once, on the first call, by joining each of 30 stems with each of 18 endings,
// which makes 540 words. "neur" and "itis" give "neuritis", for example.
const QStringList& vocabulary()
{
    static const QStringList words = [] {
        QStringList made;
        const QStringList stems{"cardi", "pulmon", "neur", "onc", "hepat", "nephr", "derm", "gastr", "immun",
            "endocrin", "oste", "hemat", "psych", "rheumat", "urolog", "angi", "arthr", "bronch", "cyt", "fibr",
            "gluc", "hist", "lymph", "path", "pharmac", "radi", "thromb", "vascul", "lung", "prote"};
        const QStringList endings{"ology", "itis", "omas", "ectomy", "ogenesis", "opathy", "ocytes", "oscopy",
            "otherapy", "al", "ics", "ase", "osis", "ation", "ometry", "ic", "s", "ia"};
        for (const QString& stem : stems) {
            for (const QString& ending : endings)
                made.append(stem + ending);
        }
        return made;
    }();
    return words;
}

// The typed text "smith" relies on "Smith" being here. The names are picked by position, so
// reordering them changes the generated library.
const QStringList surnames{"Smith", "Garcia", "Müller", "Nakamura", "Okafor", "Johansson", "Rossi", "Dubois",
    "Kowalski", "Chen", "Singh", "Novak", "Haddad", "Silva", "Kim", "Fischer", "Lopez", "Tanaka", "Costa", "Sato"};
// "Annals of Medicine" is what the first word of the typed text "annals lung" finds.
const QStringList journals{"Annals of Medicine", "Journal of Cell Biology", "The Lancet", "Cell Reports", "Heart",
    "Brain", "Gut", "Thorax", "Blood", "Radiology"};

// Words may repeat within one text. Each word takes one draw from the caller's generator, so the
// order of the calls is part of what fixes the library's content.
QString wordsFrom(QRandomGenerator& random, int count)
{
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked.append(vocabulary().at(random.bounded(int(vocabulary().size()))));
    return picked.join(QLatin1Char(' '));
}

QString scratchPath(const QString& name)
{
    return QDir(bench::scratch().path()).filePath(name);
}

// The rows go in through one prepared statement, bound anew for each publication. The caller has
// to hold a transaction open around the call, since none is begun here. The title is bound once,
// as ?3, and fills both title and canonical_title.
void insertPublications(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO Publication (uuid, created_at, type, title, canonical_title, full_author_string, "
        "full_editor_string, full_translator_string, full_photographer_string, bundle_string, publication_string, "
        "keyword_string, tag_string, summary, rating, searchresult, manuscript, marked_deleted) "
        "VALUES (?1, ?2, 0, ?3, ?3, ?4, '', '', '', ?5, '', ?6, '', ?7, 0, 0, 0, 0)",
        -1, &insert, nullptr);
    // A fixed seed gives the same library on each run, so the hits and times of two runs can be
    // compared. One more or one fewer draw below changes everything generated after it.
    QRandomGenerator random(20261230);
    for (int i = 0; i < publicationCount; ++i) {
        // bounded(6) gives 0 to 5, so a title has three to eight words. It is never empty, which
        // the access to its first letter below relies on.
        QString title = wordsFrom(random, 3 + random.bounded(6));
        title[0] = title[0].toUpper();
        QStringList authors;
        // One to three authors, joined as in "Smith, A. and Chen, A."; the same surname can come
        // up twice.
        for (int a = 0, count = 1 + random.bounded(3); a < count; ++a)
            authors.append(surnames.at(random.bounded(int(surnames.size()))) + QStringLiteral(", A."));
        bench::bindText(insert, 1, bench::uuidOf('p', i));
        // Creation times lie one second apart, so no two rows share one: row 10 gets 1600000010.
        sqlite3_bind_double(insert, 2, 1.6e9 + i);
        bench::bindText(insert, 3, title.toUtf8());
        bench::bindText(insert, 4, authors.join(QStringLiteral(" and ")).toUtf8());
        bench::bindText(insert, 5, journals.at(random.bounded(int(journals.size()))).toUtf8());
        bench::bindText(insert, 6, wordsFrom(random, 2).toUtf8());
        bench::bindText(insert, 7, wordsFrom(random, 20).toUtf8());
        sqlite3_step(insert);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the next
        // row needs this.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

std::shared_ptr<bench::BenchCoordinator> library;
// The second database the companion opens beside the library.
std::shared_ptr<bench::BenchCoordinator> nonResident;
// What each opening of the window opens: coordinators of their own on the
// same two files, made anew before each opening, so that the library the
// searches read stays open meanwhile.
std::shared_ptr<bench::BenchCoordinator> openedLibrary;
std::shared_ptr<bench::BenchCoordinator> openedNonResident;
std::shared_ptr<ZRSpotlightController> spotlight;
// Reset in main while the QApplication still exists, because its widgets must not outlive the
// application.
std::unique_ptr<ZRQuotivaWindowController> window;
std::shared_ptr<ZRFrontWindowTracker> tracker;

// Looked up at each call from the library that stays open, not from the coordinators the window
// opens. The result is null if the controller has another class.
std::shared_ptr<ZRPublicationsController> publicationsController()
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
}

// Makes the files in the order they depend on each other: the publications first, then the
// indexes, then the text of each publication read back through the controller and added to the
// publication index. An answer of false ends the preparation.
bool makeLibrary()
{
    library = bench::BenchCoordinator::library(scratchPath(QStringLiteral("library.db")));
    sqlite3* db = library->db()->databaseHandle();
    // One transaction for all the rows; without it SQLite would commit each of the 50,000 inserts
    // on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    insertPublications(db);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Gathers the statistics SQLite's query planner uses, once the rows are in place.
    sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
    nonResident = bench::BenchCoordinator::library(scratchPath(QStringLiteral("nonresident.db")));

    ZRSpotlightLocations locations;
    locations.spotlightDirectory = scratchPath(QStringLiteral("Spotlight"));
    locations.ocrDirectory = scratchPath(QStringLiteral("OCR"));
    locations.metadataDirectory = scratchPath(QStringLiteral("Metadata"));
    locations.libraryPath = scratchPath(QStringLiteral("Library.tomely3"));
    for (const QString& folder : {locations.spotlightDirectory, locations.ocrDirectory})
        QDir().mkpath(folder);
    spotlight = ZRSpotlightController::make(locations);
    spotlight->setLibraryStore(library);
    spotlight->createIndices();
    spotlight->openIndexesAndWaitUntilDone();
    const auto index = spotlight->publicationIndex();
    // Both the index object and its reference are needed below: the first takes the lock and the
    // second is what the lock hands on to write with.
    if (!index || !index->indexRef()) {
        std::fprintf(stderr, "The full-text indexes did not open in %s.\n", qPrintable(locations.spotlightDirectory));
        return false;
    }
    // The rows are read back as objects because the index takes its text and address from them. An
    // insert that did not take shows here as a count below 50,000.
    const auto publications = publicationsController()->objectsForSQL(QStringLiteral("SELECT * FROM Publication"));
    if (publications.size() != publicationCount) {
        std::fprintf(stderr, "The library holds %lld publications.\n", static_cast<long long>(publications.size()));
        return false;
    }
    bool added = true;
    // The chain of && stops at the first failure: the remaining publications are passed over and
    // the function answers false.
    index->performWhileLocked([&](const ZRSearchIndexRef& reference, const ZRError&) {
        for (const auto& publication : publications) {
            const QUrl uri = publication->managedObjectURI();
            // The uuid property is what joins the two databases in the raw arm, which reads it
            // with json_extract and then fetches the Publication row by it.
            added = added && reference->addText(uri, publication->metadataRepresentation())
                && reference->setProperties(uri, {{QStringLiteral("uuid"), publication->uuid()}});
        }
    });
    // Has to come before rawHits, which counts over a connection of its own and so sees only what
    // has been written to the file.
    index->flushIndexNow();
    publicationsController()->resetObjectContext();
    if (!added)
        std::fprintf(stderr, "The publication index took not every publication.\n");
    return added;
}

// Runs the main loop until `done`, at most waitLimit; answers whether it held.
template <typename Done>
bool runUntil(Done done)
{
    // A steady clock keeps the limit right even if the system time is set during the wait.
    const auto until = std::chrono::steady_clock::now() + waitLimit;
    // The condition is tested before the deadline, so one that already holds answers true without
    // any event being handled.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // Handles pending events for up to about 5 ms and returns sooner if none are left, so the
        // condition is tested again at short intervals.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Seconds, as SetIterationTime expects them, whatever unit the benchmark reports in.
double secondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A widget counts as visible as soon as it is shown, so the test also asks whether its native
// window is exposed. windowHandle is null until that window exists and is therefore tested first.
// The field and the current list make sure that the window can take typing.
bool windowShown()
{
    ZRPanel* panel = window->searchWindow();
    return !window->isPreparingToShow() && panel->isVisible() && panel->windowHandle()
        && panel->windowHandle()->isExposed() && window->searchField()->isEnabled() && window->currentList();
}

// Asking to hide is not taken as the end of it: the event loop runs until the panel is no longer
// visible, and the answer is false after waitLimit.
bool hideWindow()
{
    window->hideSearchWindow();
    return runUntil([] { return !window->searchWindow()->isVisible(); });
}

// Closes what the last opening opened and puts a fresh pair in its place. The openDatabase service
// reads these two variables, so the next showing of the window has to open both files again. Needs
// library and nonResident to be made already.
void closeDatabases()
{
    for (const auto& coordinator : {openedLibrary, openedNonResident}) {
        // The pointers are still null at the first call, which comes from prepare.
        if (coordinator && coordinator->isDatabaseOpen())
            coordinator->closeDatabase();
    }
    openedLibrary = std::make_shared<bench::BenchCoordinator>(library->databasePath());
    openedNonResident = std::make_shared<bench::BenchCoordinator>(nonResident->databasePath());
}

void BM_Window_Open(benchmark::State& state)
{
    for (auto _ : state) {
        // prepare leaves the window showing, and so does each round, so hiding comes first. It
        // stays outside the time taken, as does the replacing of the coordinators.
        if (window->searchWindow()->isVisible() && !hideWindow()) {
            state.SkipWithError("the window did not hide");
            return;
        }
        closeDatabases();
        const auto started = std::chrono::steady_clock::now();
        window->showSearchWindow();
        if (!runUntil(windowShown)) {
            state.SkipWithError("the window did not show");
            return;
        }
        state.SetIterationTime(secondsSince(started));
        // A window that came up without opening its files would give a time for less work than the
        // raw arm does, so the round is failed instead.
        if (!openedLibrary->isDatabaseOpen() || !openedNonResident->isDatabaseOpen() || !window->appHandler()) {
            state.SkipWithError("the window opened without its databases or handler");
            return;
        }
    }
}

// The raw arm: each file opened and its schema read, which is where SQLite
// does the opening's work.
void BM_Raw_Open(benchmark::State& state)
{
    const QStringList files{library->databasePath(), nonResident->databasePath(),
        spotlight->spotlightIndexPathForType(ZRSpotlightIndexTypePublication),
        spotlight->spotlightIndexPathForType(ZRSpotlightIndexTypePDF),
        spotlight->spotlightIndexPathForType(ZRSpotlightIndexTypeAuthor)};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        int tables = 0;
        for (const QString& file : files) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // count(*) gives exactly one row for a file that can be read and none for one that
            // cannot, so the callback raises the sum by one per file. Despite its name, tables
            // must end at 5, the number of files, however many tables they hold.
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", [](void* count, int, char**, char**) {
                ++*static_cast<int*>(count);
                return 0;
            }, &tables, nullptr);
            sqlite3_close(db);
        }
        state.SetIterationTime(secondsSince(started));
        if (tables != files.size()) {
            state.SkipWithError("a file did not open");
            return;
        }
    }
}

// Counts paintings of the result list's rows.
class PaintCounter : public QObject {
public:
    // Set back to zero by the benchmark, which needs to know only whether a painting came after a
    // given moment.
    int paints = 0;
    // The widget whose paintings count, together with those of its descendants; null turns the
    // counting off.
    QWidget* under = nullptr;

protected:
    // Installed on the application, so it sees the events of all objects. It climbs from the
    // painted widget through its parents, because a list is painted through child widgets. A
    // watched object that is no widget casts to null and skips the climb.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && under) {
            for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
                if (widget == under) {
                    ++paints;
                    break;
                }
            }
        }
        // False lets the event go on to its receiver; true would keep the widgets from painting at
        // all.
        return false;
    }
};

// Only items of the publication class count, so other entries in the list do not pass for results.
qsizetype publicationRows()
{
    qsizetype rows = 0;
    for (const auto& item : window->resultList()->listView()->allItems()) {
        if (std::dynamic_pointer_cast<ZRPublicationItem>(item))
            ++rows;
    }
    return rows;
}

// One iteration types all five texts and reports the sum of their waits. Emptying the list between
// them is not timed. A text that gets no rows painted within waitLimit ends the benchmark with an
// error.
void BM_Window_FirstRows(benchmark::State& state)
{
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    qsizetype shown = 0;
    for (auto _ : state) {
        double elapsed = 0;
        for (const QString& typed : typedTexts) {
            // From the empty field, the whole text arrives as one last key.
            window->searchField()->setStringValue(QString());
            window->controlTextDidChange();
            // The result list keeps its rows behind the document actions: it
            // is shown again with an empty query, so the rows waited for are
            // the new ones.
            window->resultList()->setQueryString(QString());
            window->resetStackWithList(window->resultList());
            window->updateCurrentList();
            if (!runUntil([] { return publicationRows() == 0; })) {
                qApp->removeEventFilter(&counter);
                state.SkipWithError("the result list kept its rows for an empty query");
                return;
            }
            window->searchField()->setStringValue(typed);
            const auto started = std::chrono::steady_clock::now();
            // The text is already in the field when the clock starts, so the time runs from the
            // notice of the change to the first painting of the new rows.
            window->controlTextDidChange();
            window->updateSearchWithTimer();
            counter.under = window->resultList()->view();
            counter.paints = 0;
            bool rowsListed = false;
            // Two stages: the first check that sees rows sets the paintings back to zero, and only
            // a later painting ends the wait. If the list was painted twice while empty, those two
            // are dropped and do not pass for painted results.
            if (!runUntil([&] {
                    if (!rowsListed && publicationRows() > 0) {
                        rowsListed = true;
                        counter.paints = 0;
                    }
                    return rowsListed && counter.paints > 0;
                })) {
                qApp->removeEventFilter(&counter);
                std::printf("Waiting: %lld publication rows items %lld current-is-result %d query '%s' paints %d visible %d\n",
                    (long long)publicationRows(), (long long)window->resultList()->listView()->allItems().size(),
                    window->currentList() == window->resultList(), qPrintable(window->resultList()->queryString()),
                    counter.paints, window->resultList()->view()->isVisible());
                state.SkipWithError(qPrintable(QStringLiteral("no rows painted for '%1'").arg(typed)));
                return;
            }
            elapsed += secondsSince(started);
            // Counts the rows listed when the wait ended, which need not be all that the search
            // will bring.
            shown += publicationRows();
            // Paintings while the list is emptied for the next text are not counted.
            counter.under = nullptr;
        }
        state.SetIterationTime(elapsed);
    }
    qApp->removeEventFilter(&counter);
    // The mean number of rows for one round of all five texts, not for one search.
    state.counters["rows"] = double(shown) / double(state.iterations());
}

// Turns each word into a quoted FTS5 prefix term and requires all of them: "Annals lung" becomes
// "annals" * AND "lung" *. The words must not contain double quotes themselves.
QString rawMatch(const QString& typed)
{
    QStringList terms;
    for (const QString& word : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        terms.append(QStringLiteral("\"%1\" *").arg(word.toLower()));
    return terms.join(QStringLiteral(" AND "));
}

// Connections and statements are made once, outside the time taken, so what is timed is the
// building of the query, the match and the fetching of the rows.
void BM_Raw_FirstRows(benchmark::State& state)
{
    sqlite3* index = nullptr;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(spotlight->spotlightIndexPathForType(ZRSpotlightIndexTypePublication)).constData(),
        &index, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(QFile::encodeName(library->databasePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* match = nullptr;
    sqlite3_stmt* row = nullptr;
    // A hit in terms carries the rowid of its document, and the document's properties hold the
    // uuid that makeLibrary stored.
    sqlite3_prepare_v2(index,
        "SELECT json_extract(documents.properties, '$.uuid') FROM terms JOIN documents ON documents.id = "
        "terms.rowid WHERE terms MATCH ?1 LIMIT ?2",
        -1, &match, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM Publication WHERE uuid = ?1", -1, &row, nullptr);
    const bench::PlainLayout layout = bench::plainLayout(row);
    qsizetype listed = 0;
    for (auto _ : state) {
        double elapsed = 0;
        for (const QString& typed : typedTexts) {
            const auto started = std::chrono::steady_clock::now();
            const QByteArray text = rawMatch(typed).toUtf8();
            sqlite3_bind_text(match, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            // The limit comes from the application's own query class, so the raw arm follows if
            // the batch size there changes.
            sqlite3_bind_int64(match, 2, ZRSearchKitQuery::batchSize);
            std::vector<bench::PlainPublicationRow> found;
            while (sqlite3_step(match) == SQLITE_ROW) {
                // SQLITE_TRANSIENT makes SQLite copy the text, since the column's memory belongs
                // to the match statement and holds only until that one moves on.
                sqlite3_bind_text(row, 1, reinterpret_cast<const char*>(sqlite3_column_text(match, 0)),
                    sqlite3_column_bytes(match, 0), SQLITE_TRANSIENT);
                while (sqlite3_step(row) == SQLITE_ROW)
                    found.emplace_back().read(row, layout);
                sqlite3_reset(row);
            }
            sqlite3_reset(match);
            elapsed += secondsSince(started);
            // Keeps the compiler from dropping the reading of rows that nothing else uses.
            benchmark::DoNotOptimize(found.data());
            listed += qsizetype(found.size());
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["rows"] = double(listed) / double(state.iterations());
    // Statements go before their connections, because sqlite3_close refuses to close a connection
    // that still has some.
    sqlite3_finalize(match);
    sqlite3_finalize(row);
    sqlite3_close(index);
    sqlite3_close(db);
}

// The raw arm's hits for each typed text, without a limit.
QList<qsizetype> rawHits()
{
    QList<qsizetype> hits;
    sqlite3* index = nullptr;
    sqlite3_open_v2(QFile::encodeName(spotlight->spotlightIndexPathForType(ZRSpotlightIndexTypePublication)).constData(),
        &index, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* match = nullptr;
    sqlite3_prepare_v2(index, "SELECT count(*) FROM terms WHERE terms MATCH ?1", -1, &match, nullptr);
    for (const QString& typed : typedTexts) {
        const QByteArray text = rawMatch(typed).toUtf8();
        sqlite3_bind_text(match, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        // The count gives a row even when nothing matches, so 0 means no hits and -1 means that
        // the query itself failed.
        hits.append(sqlite3_step(match) == SQLITE_ROW ? sqlite3_column_int64(match, 0) : -1);
        sqlite3_reset(match);
    }
    sqlite3_finalize(match);
    sqlite3_close(index);
    return hits;
}

// The fixed iterations and repetitions become part of the benchmark's name, which main uses to
// find the median. UseManualTime makes the times passed to SetIterationTime the ones that count,
// leaving out the hiding and closing between rounds.
BENCHMARK(BM_Window_Open)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();
BENCHMARK(BM_Raw_Open)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();
// Three iterations of five texts in five repetitions make 75 searches.
BENCHMARK(BM_Window_FirstRows)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();
BENCHMARK(BM_Raw_FirstRows)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();

// Builds the library and index, checks that each typed text has hits, then builds the window and
// checks the hits once more. The window comes last because its services use the index and the
// coordinators.
bool prepare()
{
    if (!bench::entityModelFound() || !makeLibrary())
        return false;
    // All counts are printed before the answer is given, so a failure shows which text had none.
    const auto printHits = [](const char* when) {
        const QList<qsizetype> hits = rawHits();
        for (qsizetype i = 0; i < typedTexts.size(); ++i)
            std::printf("'%s': %lld hits %s\n", qPrintable(typedTexts.at(i)), static_cast<long long>(hits.at(i)), when);
        return !hits.contains(0) && !hits.contains(-1);
    };
    if (!printHits("in the index written"))
        return false;
    ZRQuotivaWindowServices services;
    services.spotlight = spotlight;
    // Makes the first pair of coordinators; the service below would otherwise meet null pointers.
    closeDatabases();
    // Captures nothing and reads the variables at each call, so it opens whichever pair
    // closeDatabases made last. A coordinator that is already open is left as it is, and the first
    // failure answers false.
    services.openDatabase = [] {
        for (const auto& coordinator : {openedLibrary, openedNonResident}) {
            if (!coordinator->isDatabaseOpen() && !coordinator->openDatabase())
                return false;
        }
        return true;
    };
    // A plain X program in front: the registry gives it the generic handler.
    services.appForFrontWindow = [] {
        ZRApplicationInfo app;
        app.path = QStringLiteral("/usr/bin/xmessage");
        app.bundleIdentifier = QStringLiteral("xmessage");
        app.processIdentifier = 4242;
        return std::optional<ZRApplicationInfo>(app);
    };
    // The handlers ask the front window's application of the services the
    // companion gives them, which read the display directly.
    tracker = std::make_shared<ZRFrontWindowTracker>();
    ZRAppHandler::setAppServices(std::make_shared<ZRCompanionAppServices>(tracker));
    window = std::make_unique<ZRQuotivaWindowController>(std::move(services));
    // The first opening builds the window; the benchmark times the later ones.
    window->showSearchWindow();
    if (!runUntil(windowShown)) {
        std::fprintf(stderr, "The citation window did not show.\n");
        return false;
    }
    // Counted again because the window has opened the indexes by now: the benchmarks go ahead only
    // if each text still has its hits.
    return printHits("after the window reopened the indexes");
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::useScratchHome(bench::scratch()))
        return 1;
    // Declared before the application, so it is destroyed after it and the display lasts as long
    // as Qt is connected to it.
    ZRXvfbSession display;
    if (!display.start()) {
        std::fprintf(stderr, "No private display: %s\n", qPrintable(display.reason()));
        return 1;
    }
    // Qt picks its platform plugin while the QApplication is constructed, so this has to be set
    // before.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const int status = bench::runInterleavedBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // Must match the Iterations and Repetitions of the registrations above, here 5 and 5, or
        // the lookup finds no such benchmark.
        const std::string opening = "/iterations:5/repeats:5/manual_time_median";
        const std::string typing = "/iterations:3/repeats:5/manual_time_median";
        reporter.printRatio("BM_Window_Open" + opening, "BM_Raw_Open" + opening, " (goal: at most 2)");
        reporter.printRatio("BM_Window_FirstRows" + typing, "BM_Raw_FirstRows" + typing, " (goal: at most 2)");
        const double open = reporter.time("BM_Window_Open" + opening);
        if (open > 0)
            std::printf("opening: %.1f ms (goal: under 150 ms), raw %.2f ms\n", open, reporter.time("BM_Raw_Open" + opening));
        const double rows = reporter.time("BM_Window_FirstRows" + typing);
        // One time covers all five texts, so it is divided by five: 400 ms would print as 80 ms a
        // search.
        if (rows > 0)
            std::printf("to the first rows painted: %.1f ms a search, raw %.2f ms\n", rows / double(typedTexts.size()),
                reporter.time("BM_Raw_FirstRows" + typing) / double(typedTexts.size()));
    });
    // The window goes first, while the application, the index and the databases it uses are still
    // there; the shared objects follow.
    window.reset();
    ZRAppHandler::setAppServices(nullptr);
    tracker.reset();
    // Closes the pair the last opening left open; the fresh pair it makes is released right after.
    closeDatabases();
    openedLibrary.reset();
    openedNonResident.reset();
    spotlight.reset();
    library.reset();
    nonResident.reset();
    return status;
}
