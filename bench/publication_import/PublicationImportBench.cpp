// Storing imported records: the publications controller turns 1,000 temporary
// publications (3 authors, 2 keywords, one file each) into library rows, in
// one outer transaction and in one transaction per publication, next to the
// same rows inserted with prepared raw SQL, in one transaction and in one
// transaction per publication, and next to a page appended to a file in the
// same folder and flushed to disk once per publication: what one flush costs
// on this file system in this run. A transaction per publication costs a flush
// per commit whoever commits; the goal is that ours costs at most one flush
// more per publication than the raw commits.

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int publicationCount = 1000;
constexpr int authorsPerPublication = 3;
constexpr int keywordsPerPublication = 2;

using bench::bindText;
using bench::scratch;

QString authorName(int publication, int author)
{
    return QStringLiteral("Author%1x%2 Writer%3").arg(publication).arg(author).arg(publication * 7 + author);
}

QString keywordName(int publication, int keyword)
{
    return QStringLiteral("keyword %1-%2").arg(publication).arg(keyword);
}

// A new empty library for each run, so every run stores into the same state.
std::shared_ptr<bench::BenchCoordinator> freshLibrary()
{
    static std::atomic<int> next{0};
    return bench::BenchCoordinator::library(
        QDir(scratch().path()).filePath(QStringLiteral("import-%1.db").arg(next++)));
}

QList<std::shared_ptr<ZRPublication>> records()
{
    QList<std::shared_ptr<ZRPublication>> made;
    for (int i = 0; i < publicationCount; ++i) {
        auto draft = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        draft->setTitle(QStringLiteral("Imported record number %1").arg(i));
        QVariantList people;
        for (int a = 0; a < authorsPerPublication; ++a)
            people.append(zr::parsedName(authorName(i, a)));
        draft->setTempAuthorArray(people);
        QVariantList keywords;
        for (int k = 0; k < keywordsPerPublication; ++k)
            keywords.append(QVariantMap{{QStringLiteral("name"), keywordName(i, k)}});
        draft->setTempKeywordArray(keywords);
        made.append(draft);
    }
    return made;
}

// Each record stored through the library's import store, then given its
// file record (a temporary one, as the importers make it), as the import
// controller stores a pass: the store is told of the pass first.
void store(const std::shared_ptr<ZRPersistentStoreCoordinator>& library,
    const QList<std::shared_ptr<ZRPublication>>& drafts)
{
    const auto importStore = ZRImportPublicationStore::storeForCoordinator(library);
    const auto files
        = std::dynamic_pointer_cast<ZRPDFsController>(library->controllerOfClass(ZRPDFsController::controllerClassName));
    importStore->willStorePublications(drafts);
    for (const auto& draft : drafts) {
        const auto stored = importStore->addPublicationToLibrary(draft);
        const auto file
            = files->newPDFWithOriginalPath(QStringLiteral("/library/files/%1.pdf").arg(stored->uuid()), true);
        file->setValue(1, QStringLiteral("is_primary"));
        importStore->addPDFToPublication(file, stored);
    }
}

void runImport(benchmark::State& state, bool outerTransaction)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto library = freshLibrary();
        const auto drafts = records();
        state.ResumeTiming();
        if (outerTransaction)
            library->immediateWriteTransaction([&] {
                store(library, drafts);
                return true;
            });
        else
            store(library, drafts);
        state.PauseTiming();
        const auto rows = library->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM OrderedAuthor"));
        if (!rows || rows->value(0).value(QStringLiteral("n")).toInt() != publicationCount * authorsPerPublication)
            state.SkipWithError("the import did not store every author link");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

void BM_ImportOneTransaction(benchmark::State& state)
{
    runImport(state, true);
}
BENCHMARK(BM_ImportOneTransaction)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ImportTransactionPerPublication(benchmark::State& state)
{
    runImport(state, false);
}
BENCHMARK(BM_ImportTransactionPerPublication)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The uuids of the rows written raw, made before the clock starts. They are
// random version 4 uuids, as the library gives its rows: keys in ascending
// order would only ever append to the uuid indexes, and measure an easier
// workload than the import's.
struct RowKeys {
    QList<QByteArray> publications = made(publicationCount);
    QList<QByteArray> authors = made(publicationCount * authorsPerPublication);
    QList<QByteArray> variants = made(publicationCount * authorsPerPublication);
    QList<QByteArray> links = made(publicationCount * authorsPerPublication);
    QList<QByteArray> keywords = made(publicationCount * keywordsPerPublication);
    QList<QByteArray> items = made(publicationCount * keywordsPerPublication);
    QList<QByteArray> files = made(publicationCount);

    static QList<QByteArray> made(int count)
    {
        QList<QByteArray> uuids;
        uuids.reserve(count);
        for (int i = 0; i < count; ++i)
            uuids.append(zr::uuid().toUtf8());
        return uuids;
    }
};

// The rows the import writes: the publication, its authors with their name
// variants and links, its keywords and their items, its file record; in one
// transaction, or in one per publication.
void insertRaw(sqlite3* db, const RowKeys& keys, bool transactionPerPublication)
{
    if (!transactionPerPublication)
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const auto prepare = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        return statement;
    };
    sqlite3_stmt* publication
        = prepare("INSERT INTO Publication (uuid, created_at, type, subtype, title, canonical_title, imported_date, "
                  "author_string) VALUES (?, ?, 400, 400, ?, ?, ?, ?)");
    sqlite3_stmt* author
        = prepare("INSERT INTO Author (uuid, created_at, surname, prename, standard_name) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* variant
        = prepare("INSERT INTO NameVariant (uuid, type, object_id, canonical_name) VALUES (?, 1, ?, ?)");
    sqlite3_stmt* link = prepare(
        "INSERT INTO OrderedAuthor (uuid, created_at, object_id, author_id, type, priority) VALUES (?, ?, ?, ?, 0, ?)");
    sqlite3_stmt* keyword
        = prepare("INSERT INTO Keyword (uuid, created_at, type, name, canonical_name) VALUES (?, ?, 0, ?, ?)");
    sqlite3_stmt* item = prepare(
        "INSERT INTO KeywordItem (uuid, created_at, keyword_id, object_id, type, priority) VALUES (?, ?, ?, ?, 0, ?)");
    sqlite3_stmt* file
        = prepare("INSERT INTO PDF (uuid, created_at, object_id, is_primary, original_path) VALUES (?, ?, ?, 1, ?)");
    const auto step = [](sqlite3_stmt* statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    };
    int serial = 0;
    for (int i = 0; i < publicationCount; ++i) {
        if (transactionPerPublication)
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const QByteArray owner = keys.publications.at(i);
        const QByteArray title = QStringLiteral("Imported record number %1").arg(i).toUtf8();
        bindText(publication, 1, owner);
        sqlite3_bind_double(publication, 2, 1.6e9 + i);
        bindText(publication, 3, title);
        bindText(publication, 4, title.toLower());
        sqlite3_bind_double(publication, 5, 1.6e9 + i);
        bindText(publication, 6, authorName(i, 0).toUtf8());
        step(publication);
        for (int a = 0; a < authorsPerPublication; ++a, ++serial) {
            const QByteArray person = keys.authors.at(serial);
            const QStringList parts = authorName(i, a).split(QLatin1Char(' '));
            const QByteArray standard = (parts.at(1) + QStringLiteral(", ") + parts.at(0)).toUtf8();
            bindText(author, 1, person);
            sqlite3_bind_double(author, 2, 1.6e9 + serial);
            bindText(author, 3, parts.at(1).toUtf8());
            bindText(author, 4, parts.at(0).toUtf8());
            bindText(author, 5, standard);
            step(author);
            bindText(variant, 1, keys.variants.at(serial));
            bindText(variant, 2, person);
            bindText(variant, 3, standard.toLower());
            step(variant);
            bindText(link, 1, keys.links.at(serial));
            sqlite3_bind_double(link, 2, 1.6e9 + serial);
            bindText(link, 3, owner);
            bindText(link, 4, person);
            sqlite3_bind_int(link, 5, a);
            step(link);
        }
        for (int k = 0; k < keywordsPerPublication; ++k) {
            const QByteArray name = keywordName(i, k).toUtf8();
            const QByteArray keywordUUID = keys.keywords.at(i * keywordsPerPublication + k);
            bindText(keyword, 1, keywordUUID);
            sqlite3_bind_double(keyword, 2, 1.6e9 + i);
            bindText(keyword, 3, name);
            bindText(keyword, 4, name);
            step(keyword);
            bindText(item, 1, keys.items.at(i * keywordsPerPublication + k));
            sqlite3_bind_double(item, 2, 1.6e9 + i);
            bindText(item, 3, keywordUUID);
            bindText(item, 4, owner);
            sqlite3_bind_int(item, 5, k);
            step(item);
        }
        bindText(file, 1, keys.files.at(i));
        sqlite3_bind_double(file, 2, 1.6e9 + i);
        bindText(file, 3, owner);
        bindText(file, 4, QStringLiteral("/library/files/%1.pdf").arg(i).toUtf8());
        step(file);
        if (transactionPerPublication)
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    for (sqlite3_stmt* statement : {publication, author, variant, link, keyword, item, file})
        sqlite3_finalize(statement);
    if (!transactionPerPublication)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The raw rows into a new library on its own connection, as the import's.
void runRaw(benchmark::State& state, bool transactionPerPublication)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto library = freshLibrary();
        sqlite3* db = library->db()->databaseHandle();
        const RowKeys keys;
        state.ResumeTiming();
        insertRaw(db, keys, transactionPerPublication);
        state.PauseTiming();
        const auto rows = library->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM OrderedAuthor"));
        if (!rows || rows->value(0).value(QStringLiteral("n")).toInt() != publicationCount * authorsPerPublication)
            state.SkipWithError("the raw inserts did not store every author link");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

void BM_RawInserts(benchmark::State& state)
{
    runRaw(state, false);
}
BENCHMARK(BM_RawInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawTransactionPerPublication(benchmark::State& state)
{
    runRaw(state, true);
}
BENCHMARK(BM_RawTransactionPerPublication)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One flush of the libraries' file system: a page appended to a file in the
// same folder and flushed, once per publication. It appends as a commit
// appends to the write-ahead log, so each flush also commits the file's new
// size, as the log's do.
void BM_FlushPerPublication(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(QDir(scratch().path()).filePath(QStringLiteral("flushed")));
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        state.SkipWithError("cannot open the flushed file");
        return;
    }
    const QByteArray page(4096, 'x');
    int flushed = 0;
    for (auto _ : state) {
        flushed = 0;
        if (::ftruncate(descriptor, 0) != 0)
            break;
        for (int i = 0; i < publicationCount; ++i) {
            if (::pwrite(descriptor, page.constData(), size_t(page.size()), off_t(i) * page.size()) != page.size()
                || ::fsync(descriptor) != 0)
                break;
            ++flushed;
        }
    }
    ::close(descriptor);
    if (flushed != publicationCount)
        state.SkipWithError("a write or flush failed");
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_FlushPerPublication)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return bench::entityModelFound(); },
        [](const RatioReporter& reporter) {
            const std::string one = "BM_ImportOneTransaction/iterations:1/repeats:5_median";
            const std::string each = "BM_ImportTransactionPerPublication/iterations:1/repeats:5_median";
            const std::string rawEach = "BM_RawTransactionPerPublication/iterations:1/repeats:5_median";
            const std::string flush = "BM_FlushPerPublication/iterations:1/repeats:5_median";
            reporter.printRatio(one, "BM_RawInserts/iterations:1/repeats:5_median", " (goal <= 2.5)");
            reporter.printRatio(each, rawEach);
            if (reporter.time(each) > 0 && reporter.time(rawEach) > 0 && reporter.time(flush) > 0) {
                // Each arm stores the same number of publications as it flushes.
                std::printf("transaction per publication: %.2f flushes per publication more than the raw "
                            "commits (one flush %.3f ms; goal <= 1)\n",
                    (reporter.time(each) - reporter.time(rawEach)) / reporter.time(flush),
                    reporter.time(flush) / publicationCount);
            }
            reporter.printRatio(each, one, " (old baseline: goal >= 10)");
        });
}
