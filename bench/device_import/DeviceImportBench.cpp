// Importing a mobile device's library: 5,000 publications read from the
// device file, checked for duplicates and stored, then the device's
// collections and annotations, next to raw SQLite copying the device's rows
// (publications with their details and containers, authors and their links,
// collections and their items, notes and highlights) into the same tables of
// a new library in one transaction, each row read with sqlite3_step and
// written with a prepared INSERT. The rows each arm stores are counted and
// printed. The old baseline, printed beside, was our own publications
// controller storing the same 5,000 temporary publications in one
// transaction.

#include "ZRFoundation/import/device/ZRDevice.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>

namespace {

// Sets the size passed to the fixture script, the count each arm must reach and the items reported
// per iteration, so the three stay in step.
constexpr int publicationCount = 5000;
// Has to differ from the library name that makeDeviceFile passes to the script. With equal names
// the file's sync events would refer to this library, and its publications would no longer all be
// candidates.
const QString libraryID = QStringLiteral("BENCH-LIBRARY");

using bench::scratch;

// Every arm reads this one file, so all of them work from the same rows.
QString devicePath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("device.db"));
}

// The device file, written once by the tests' fixture script. Its sync
// events name another library, so every publication is a candidate.
bool makeDeviceFile()
{
    // The script is located relative to this source file through __FILE__, not relative to the
    // working directory, so the source tree has to be present when the benchmark runs.
    const QString script = QFileInfo(QStringLiteral(__FILE__))
                               .dir()
                               .absoluteFilePath(QStringLiteral("../../tests/import/device/make-device-library.sh"));
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
        {script, devicePath(), QString::number(publicationCount), QStringLiteral("ANOTHER-LIBRARY")});
    // The limit is in milliseconds: 300000 is five minutes, against Qt's default of 30 seconds.
    // waitForFinished also returns false when the shell could not be started, and the exit code is
    // read only once the process has ended.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "The device file could not be written: %s\n", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

std::shared_ptr<bench::BenchCoordinator> freshLibrary()
{
    // The counter runs on across all arms and repetitions, giving library-0.db, library-1.db and
    // so on. No run therefore finds rows from an earlier one, which would count as duplicates or
    // inflate the totals.
    static std::atomic<int> next{0};
    return bench::BenchCoordinator::library(
        QDir(scratch().path()).filePath(QStringLiteral("library-%1.db").arg(next++)));
}

qint64 publicationsIn(const std::shared_ptr<bench::BenchCoordinator>& library)
{
    // Containers are stored in Publication as well, so the rows are picked by type and title
    // rather than counting the whole table.
    const auto rows = library->executeQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM Publication WHERE type >= 0 AND title LIKE 'Device study %'"));
    // A failed query gives -1, which can never equal publicationCount, so the callers report it as
    // an incomplete store.
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
}

// Declared ahead because BM_DeviceImport prints with it, while its body needs the rawCopies table
// defined further down.
QString storedRows(const std::shared_ptr<bench::BenchCoordinator>& library);

void BM_DeviceImport(benchmark::State& state)
{
    // Kept outside the loop so the last library is still open for the row counts printed
    // afterwards.
    std::shared_ptr<bench::BenchCoordinator> library;
    for (auto _ : state) {
        state.PauseTiming();
        library = freshLibrary();
        state.ResumeTiming();
        // Constructing the device, opening its file and importing are all timed. The object lives
        // to the end of the loop body, after ResumeTiming, so its destruction is timed too.
        ZRDevice device(nullptr, library, libraryID);
        if (!device.openDeviceLibraryAtPath(devicePath()) || !device.import()) {
            // SkipWithError only marks the run as failed and does not leave the function, hence
            // the return.
            state.SkipWithError("the device import failed");
            return;
        }
        state.PauseTiming();
        if (publicationsIn(library) != publicationCount)
            state.SkipWithError("the device import did not store every publication");
        state.ResumeTiming();
    }
    if (library)
        std::printf("device import stored: %s\n", qPrintable(storedRows(library)));
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
// One iteration per repetition means each of the three samples fills its own empty library. These
// settings become part of the reported name, "iterations:1/repeats:3", so a change here must be
// repeated in the strings in main.
BENCHMARK(BM_DeviceImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The device's rows, read with a SELECT on the device file, and the INSERT
// into the library that takes them, column for column.
struct RawCopy {
    // Used for the row counts and the error message only; the copy itself depends on the two
    // statements.
    const char* table;
    // Column n of the SELECT feeds the nth placeholder of the INSERT, so a column added or moved
    // in one has to be added or moved in the other.
    const char* select;
    const char* insert;
};

// The device links rows by integer ROWID and the library by uuid, so the joins translate each
// link. LEFT JOIN keeps publications without details or container and top-level collections, with
// NULL in the gaps; the plain JOINs drop a link whose target is missing. In the ordering,
// "p.bundle IS NOT NULL" is 0 for rows without a container and 1 for the rest, so the former come
// first.
const RawCopy rawCopies[] = {
    // Containers first, so the articles' bundle uuids name stored rows.
    {"Publication",
        "SELECT p.uuid, p.created_at, p.updated_at, p.type, d.subtype, p.title, p.markeddeleted, b.uuid, d.year, "
        "d.volume, d.number, d.startpage, d.endpage, d.doi, d.summary FROM Publication p LEFT JOIN "
        "PublicationDetail d ON d.publication = p.ROWID LEFT JOIN Publication b ON b.ROWID = p.bundle "
        "ORDER BY p.bundle IS NOT NULL, p.ROWID",
        "INSERT INTO Publication (uuid, created_at, updated_at, type, subtype, title, marked_deleted, bundle, "
        "publication_date, volume, number, startpage, endpage, doi, summary) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?)"},
    {"Author", "SELECT uuid, lastname, firstname, lastname || ', ' || firstname FROM Author",
        "INSERT INTO Author (uuid, surname, prename, standard_name) VALUES (?, ?, ?, ?)"},
    {"OrderedAuthor",
        "SELECT o.uuid, p.uuid, a.uuid, o.priority, o.type FROM OrderedAuthor o JOIN Publication p ON p.ROWID = "
        "o.publication JOIN Author a ON a.ROWID = o.author",
        "INSERT INTO OrderedAuthor (uuid, object_id, author_id, priority, type) VALUES (?, ?, ?, ?, ?)"},
    {"Collection",
        "SELECT c.uuid, c.name, c.type, c.priority, parent.uuid FROM Collection c LEFT JOIN Collection parent ON "
        "parent.ROWID = c.parent ORDER BY c.ROWID",
        "INSERT INTO Collection (uuid, name, type, priority, parent) VALUES (?, ?, ?, ?, ?)"},
    {"CollectionItem",
        "SELECT i.uuid, c.uuid, p.uuid FROM CollectionItem i JOIN Collection c ON c.ROWID = i.collection JOIN "
        "Publication p ON p.ROWID = i.publication",
        "INSERT INTO CollectionItem (uuid, collection, object_id) VALUES (?, ?, ?)"},
    {"Annotation",
        "SELECT a.uuid, a.created_at, a.updated_at, a.type, p.uuid, a.page_nr, a.contents, a.\"left\", a.\"top\", "
        "a.width, a.height, a.rectangles, a.text, a.first_text_index, a.text_range_length FROM Annotation a JOIN "
        "Publication p ON p.ROWID = a.object_id",
        "INSERT INTO Annotation (uuid, created_at, updated_at, type, object_id, page_nr, contents, \"left\", "
        "\"top\", width, height, rectangles, text, first_text_index, text_range_length) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?)"},
};

// Rows of each copied table in the library, to show what each arm stored.
QString storedRows(const std::shared_ptr<bench::BenchCoordinator>& library)
{
    QStringList counts;
    for (const RawCopy& copy : rawCopies) {
        // A table name cannot be a bound parameter, so it is put into the SQL text; it comes only
        // from the fixed array above.
        const auto rows
            = library->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(copy.table)));
        counts.append(QStringLiteral("%1 %2")
                          .arg(QLatin1String(copy.table))
                          .arg(rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1));
    }
    return counts.join(QLatin1String(", "));
}

// The device's rows into the library in one transaction; the number copied,
// -1 on an error.
qint64 copyRaw(sqlite3* device, sqlite3* library)
{
    // Sums the rows of all the tables, not just publications, and counts an INSERT only when it
    // ends in SQLITE_DONE.
    qint64 copied = 0;
    // Takes the write lock at once and spares a commit per row.
    sqlite3_exec(library, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const RawCopy& copy : rawCopies) {
        sqlite3_stmt* select = nullptr;
        sqlite3_stmt* insert = nullptr;
        // If the SELECT fails to prepare, the INSERT is not tried and its pointer stays null,
        // which sqlite3_finalize accepts as a no-op. The rollback below also removes the rows of
        // tables already copied.
        if (sqlite3_prepare_v2(device, copy.select, -1, &select, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(library, copy.insert, -1, &insert, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s / %s\n", copy.table, sqlite3_errmsg(device), sqlite3_errmsg(library));
            sqlite3_finalize(select);
            sqlite3_finalize(insert);
            sqlite3_exec(library, "ROLLBACK", nullptr, nullptr, nullptr);
            return -1;
        }
        const int columns = sqlite3_column_count(select);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Result columns count from 0 and parameters from 1, so column 0 goes to parameter 1.
            // sqlite3_bind_value carries the value over with its type, so NULLs, numbers and text
            // arrive unchanged.
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(select, i));
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++copied;
            // A statement that has been stepped must be reset before it can be bound again. Old
            // bindings survive the reset, but the next row overwrites each of them.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(select);
        sqlite3_finalize(insert);
    }
    sqlite3_exec(library, "COMMIT", nullptr, nullptr, nullptr);
    return copied;
}

void BM_RawCopy(benchmark::State& state)
{
    std::shared_ptr<bench::BenchCoordinator> library;
    for (auto _ : state) {
        state.PauseTiming();
        library = freshLibrary();
        state.ResumeTiming();
        sqlite3* device = nullptr;
        // Opened read-only, so the arm cannot alter the file the other arms read. A copy of zero
        // rows is treated as a failure, like -1.
        if (sqlite3_open_v2(QFile::encodeName(devicePath()).constData(), &device, SQLITE_OPEN_READONLY, nullptr)
                != SQLITE_OK
            || copyRaw(device, library->db()->databaseHandle()) <= 0) {
            // SQLite usually hands back a handle even when opening fails, so it is closed here
            // too; closing null does nothing.
            sqlite3_close(device);
            state.SkipWithError("the raw copy failed");
            return;
        }
        // Closed before the timer pauses, so the raw arm also pays for letting go of the device
        // file. The library's handle belongs to the coordinator and is left open.
        sqlite3_close(device);
        state.PauseTiming();
        if (publicationsIn(library) != publicationCount)
            state.SkipWithError("the raw copy did not store every publication");
        state.ResumeTiming();
    }
    if (library)
        std::printf("raw copy stored: %s\n", qPrintable(storedRows(library)));
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_RawCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The temporary publications the device import makes, with the same links.
QList<std::shared_ptr<ZRPublication>> temporaryPublications()
{
    // This device gets a library of its own, apart from the one BM_LibraryImport measures.
    ZRDevice device(nullptr, freshLibrary(), libraryID);
    const auto coordinator = device.openDeviceLibraryAtPath(devicePath());
    QList<std::shared_ptr<ZRPublication>> made;
    // An empty list makes the caller store nothing, and its count check then reports the failure.
    if (!coordinator)
        return made;
    // Each underscore in LIKE matches exactly one character, so only uuids with five characters
    // after "DEV-PUB-" are taken. A publicationCount that leads to longer uuids needs a longer
    // pattern.
    const ZRiOSRecord::List candidates = coordinator->selectRecordsForSQL(
        QStringLiteral("SELECT Publication.* FROM Publication WHERE type < 100 AND uuid LIKE 'DEV-PUB-_____' "
                       "ORDER BY created_at ASC"));
    for (const std::shared_ptr<ZRiOSRecord>& candidate : candidates) {
        // The conversion at the end of the loop receives only the candidate, so details, container
        // and authors must be set on it first.
        candidate->setDetails(device.publicationDetailsForiOSPublication(*candidate));
        if (const auto bundle = device.bundlePublicationForiOSPublication(*candidate)) {
            candidate->setBundlePublication(bundle);
            candidate->setBundleDetails(device.publicationDetailsForiOSPublication(*bundle));
        }
        candidate->setOrderedAuthors(device.orderedAuthorsForiOSPublication(*candidate));
        candidate->setAuthors(device.authorsForiOSPublication(*candidate));
        made.append(ZRDevice::newTemporaryPublicationFromiOSPublication(*candidate));
    }
    return made;
}

void BM_LibraryImport(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto library = freshLibrary();
        // Reading the device and building the drafts happens while the timer is paused, so this
        // arm measures storing alone.
        const auto drafts = temporaryPublications();
        const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(ZRPublicationsController::controllerClassName));
        state.ResumeTiming();
        library->immediateWriteTransaction([&] {
            for (const auto& draft : drafts)
                publications->addPublicationToLibrary(draft);
            return true;
        });
        state.PauseTiming();
        if (publicationsIn(library) != publicationCount)
            state.SkipWithError("the library import did not store every publication");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_LibraryImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // The device file is written only if the entity model was found, since && stops at the first
    // false.
    return bench::runBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && makeDeviceFile(); },
        [](const RatioReporter& reporter) {
            // These strings must match the reported names exactly, including the "_median" suffix
            // of the aggregate. The median of three repetitions keeps one slow run from deciding
            // the ratio.
            reporter.printRatio(
                "BM_DeviceImport/iterations:1/repeats:3_median", "BM_RawCopy/iterations:1/repeats:3_median");
            reporter.printRatio("BM_DeviceImport/iterations:1/repeats:3_median",
                "BM_LibraryImport/iterations:1/repeats:3_median", " (old baseline: goal <= 1.5)");
        });
}
