// The full-text controller's rebuild and query against recollindex and raw
// FTS5 with raw row fetches; see bench.cmake.
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawRows.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

// The PDF count must not exceed the publication count: the PDF with index i is attached to
// works[i].
constexpr int rebuildPublicationCount = 10000;
constexpr int rebuildPDFCount = 200;
constexpr int queryDocumentCount = 100000;
constexpr int queryGroupCount = 100; // each word matches queryDocumentCount / queryGroupCount
// The words step through the groups by 7, so the last one uses group 63. The largest step must
// stay below queryGroupCount, or a word would match nothing.
constexpr int queryCount = 10;
constexpr auto benchLimit = std::chrono::hours(1);

// The folder is created on the first call and removed with all its contents when the process ends.
// prepare() checks that it is valid before any path is built from it.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString scratchPath(const QString& relative)
{
    return QDir(scratch().path()).filePath(relative);
}

// Filled once by prepare() and then shared by the benchmarks. The rebuild and the queries have a
// library and an indexer each, so rebuilding cannot disturb the index being queried.
std::shared_ptr<bench::BenchCoordinator> rebuildLibrary;
std::shared_ptr<bench::BenchCoordinator> queryLibrary;
std::shared_ptr<ZRSpotlightController> rebuildIndexer;
std::shared_ptr<ZRSpotlightController> queryIndexer;
// Stays empty when recollindex is not on the path, which BM_Recollindex takes as the sign to skip.
QString recollConfiguration;
QStringList queryWords;

// Eight stems times six endings give 48 words, such as "basaltic" and "fjordism".
const QStringList benchVocabulary = [] {
    QStringList words;
    for (const char* stem : {"basalt", "moraine", "estuar", "lichen", "plankton", "isotop", "dolomit", "fjord"})
        for (const char* ending : {"ic", "ology", "ous", "ites", "ation", "ism"})
            words.append(QString::fromLatin1(stem) + QString::fromLatin1(ending));
    return words;
}();

// Words are drawn with replacement, so one may repeat within a sentence. The generator is passed
// by reference: each call moves it on and so decides what later calls return.
QString benchSentence(QRandomGenerator& random, int length)
{
    QStringList words;
    for (int i = 0; i < length; ++i)
        words.append(benchVocabulary.at(random.bounded(int(benchVocabulary.size()))));
    return words.join(QLatin1Char(' '));
}

// Gives each indexer a directory tree of its own under the scratch folder. The databases that
// BenchCoordinator opens, rebuild.db and query.db, lie beside these trees, not at libraryPath.
ZRSpotlightLocations locationsIn(const QString& name)
{
    return {.spotlightDirectory = scratchPath(name + QStringLiteral("/Spotlight")),
        .ocrDirectory = scratchPath(name + QStringLiteral("/OCR")),
        .metadataDirectory = scratchPath(name + QStringLiteral("/Metadata")),
        .libraryPath = scratchPath(name + QStringLiteral("/Library.tomely3"))};
}

// The library is attached before start(), and a null result means the indexer was not ready within
// benchLimit. Callers treat null as a failed preparation.
std::shared_ptr<ZRSpotlightController> startedIndexer(
    const QString& name, const std::shared_ptr<bench::BenchCoordinator>& library)
{
    auto indexer = ZRSpotlightController::make(locationsIn(name));
    indexer->setLibraryStore(library);
    indexer->start();
    return indexer->waitUntilStarted(benchLimit) ? indexer : nullptr;
}

// Builds one corpus in two forms: rows and PDFs for the controller, and a folder of text files and
// the same PDFs for recollindex.
bool prepareRebuildLibrary()
{
    rebuildLibrary = bench::BenchCoordinator::library(scratchPath(QStringLiteral("rebuild.db")));
    const QString corpus = scratchPath(QStringLiteral("corpus"));
    QDir().mkpath(corpus + QStringLiteral("/meta"));
    QDir().mkpath(corpus + QStringLiteral("/pdfs"));
    // A fixed seed makes each run index the same text. Titles, summaries and PDF lines draw from
    // it in turn, so changing a count or the order changes all text after that point.
    QRandomGenerator random(11);
    QList<std::shared_ptr<ZRPublication>> works;
    // One transaction covers all the rows, so they are not committed one at a time.
    const bool stored = rebuildLibrary->transaction([&] {
        for (int i = 0; i < rebuildPublicationCount; ++i) {
            auto work = ZRManagedObject::newObject<ZRPublication>(rebuildLibrary);
            work->setType(400);
            work->setSubtype(400);
            work->setTitle(benchSentence(random, 5));
            work->setSummary(benchSentence(random, 20));
            if (!rebuildLibrary->saveManagedObject(work))
                return false;
            works.append(work);
        }
        for (int i = 0; i < rebuildPDFCount; ++i) {
            auto file = ZRManagedObject::newObject<ZRPDF>(rebuildLibrary);
            const QString path = corpus + QStringLiteral("/pdfs/") + file->uuid() + QStringLiteral(".pdf");
            // The 30 lines start at 720 and step down by 20, which puts the last at 140. The same
            // list is passed twice to the writer.
            QList<zr::test::TextLine> lines;
            for (int line = 0; line < 30; ++line)
                lines.append({benchSentence(random, 8), 72, 720.0 - line * 20, 10});
            if (!zr::test::writeTextPDF(path, {lines, lines}))
                return false;
            file->setOriginal_path(path);
            file->setObject_id(works[i]->uuid());
            file->setIs_primary(true);
            if (!rebuildLibrary->saveManagedObject(file))
                return false;
        }
        return true;
    });
    if (!stored)
        return false;
    // recollindex reads files, not the library, so each publication's metadata text is also
    // written out under its uuid.
    for (const auto& work : works) {
        QFile text(corpus + QStringLiteral("/meta/") + work->uuid() + QStringLiteral(".txt"));
        if (!text.open(QIODevice::WriteOnly))
            return false;
        text.write(work->metadataRepresentation().toUtf8());
    }
    rebuildIndexer = startedIndexer(QStringLiteral("rebuild"), rebuildLibrary);
    if (!rebuildIndexer)
        return false;
    // A missing recollindex is no failure: the other benchmarks still run.
    if (!QStandardPaths::findExecutable(QStringLiteral("recollindex")).isEmpty()) {
        const QString configuration = scratchPath(QStringLiteral("recoll"));
        QDir().mkpath(configuration);
        QFile settings(configuration + QStringLiteral("/recoll.conf"));
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        // topdirs limits recollindex to the corpus folder, and the empty language list keeps it
        // from building stemming data.
        settings.write("topdirs = " + QFile::encodeName(corpus) + "\nindexstemminglanguages = \n");
        recollConfiguration = configuration;
    }
    return true;
}

bool prepareQueryLibrary()
{
    queryLibrary = bench::BenchCoordinator::library(scratchPath(QStringLiteral("query.db")));
    QList<std::pair<QUrl, QString>> documents;
    const bool stored = queryLibrary->transaction([&] {
        for (int i = 0; i < queryDocumentCount; ++i) {
            auto work = ZRManagedObject::newObject<ZRPublication>(queryLibrary);
            work->setType(400);
            work->setSubtype(400);
            // The group number is padded to three digits: document 1234 gets "qkey034z". The equal
            // length and closing letter keep any key from being the prefix of another.
            work->setTitle(QStringLiteral("Record %1 of the survey qkey%2z").arg(i).arg(i % queryGroupCount, 3, 10, QLatin1Char('0')));
            if (!queryLibrary->saveManagedObject(work))
                return false;
            documents.append({work->managedObjectURI(), work->uuid()});
        }
        return true;
    });
    if (!stored)
        return false;
    queryIndexer = startedIndexer(QStringLiteral("query"), queryLibrary);
    if (!queryIndexer)
        return false;
    bool added = true;
    // Text goes straight into the index under its lock. The lambda captures locals by reference
    // and its result is read right afterwards, so this relies on the call running it before
    // returning.
    queryIndexer->publicationIndex()->performWhileLocked([&](const ZRSearchIndexRef& index, const ZRError&) {
        if (!index) {
            added = false;
            return;
        }
        // Each document gets the same key as its title, and its uuid as a property, which
        // BM_RawMatchAndFetch reads back. The first failure ends the loop.
        for (int i = 0; added && i < documents.size(); ++i)
            added = index->addText(documents[i].first,
                        QStringLiteral("survey record qkey%1z").arg(i % queryGroupCount, 3, 10, QLatin1Char('0')))
                && index->setProperties(documents[i].first, {{QStringLiteral("uuid"), documents[i].second}});
        index->flush();
    });
    // Gives qkey000z, qkey007z and so on to qkey063z. At 1,000 documents a word, one pass over the
    // list should find 10,000 hits.
    for (int query = 0; query < queryCount; ++query)
        queryWords.append(QStringLiteral("qkey%1z").arg(query * 7, 3, 10, QLatin1Char('0')));
    return added;
}

// Defaults and queue database are pointed at the scratch folder before any library or indexer is
// made, so those start out with the scratch paths.
bool prepare()
{
    if (!bench::entityModelFound() || !scratch().isValid())
        return false;
    ZRUserDefaults::setStandardUserDefaultsPath(scratchPath(QStringLiteral("defaults.plist")));
    const QString rows = scratchPath(QStringLiteral("QueueEvents.queuedb"));
    // The provider must be in place before the reset, which then opens the database at the new
    // path. It captures the path by value because it outlives this function.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
    if (!ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator()->isDatabaseOpen())
        return false;
    ZRSpotlightSetUpPauseInterval = 0;
    return prepareRebuildLibrary() && prepareQueryLibrary();
}

// Both waits are inside the timed loop, so the result covers the work the rebuild call sets off
// and not just the call itself.
void BM_ControllerRebuild(benchmark::State& state)
{
    for (auto _ : state) {
        rebuildIndexer->rebuildSpotlightIndex();
        rebuildIndexer->waitForScheduledWork();
        if (!rebuildIndexer->waitUntilIndexed(benchLimit)) {
            state.SkipWithError("the queue did not empty");
            return;
        }
    }
    // Counts the hits for one word after timing has ended. It is not the size of the index.
    state.counters["documents"] = double(rebuildIndexer->performQuery(QStringLiteral("basalt"), 0).size());
}

void BM_Recollindex(benchmark::State& state)
{
    if (recollConfiguration.isEmpty()) {
        state.SkipWithError("recollcmd is not installed");
        return;
    }
    for (auto _ : state) {
        // With the old database gone, each pass indexes the whole corpus. The removal is part of
        // the measured time.
        QDir(recollConfiguration + QStringLiteral("/xapiandb")).removeRecursively();
        QProcess indexer;
        indexer.start(QStringLiteral("recollindex"), {QStringLiteral("-c"), recollConfiguration, QStringLiteral("-z")});
        // The limit in milliseconds is one hour, the same as benchLimit. A process that fails to
        // start also ends up here.
        if (!indexer.waitForFinished(60 * 60 * 1000) || indexer.exitCode() != 0) {
            state.SkipWithError("recollindex failed");
            return;
        }
    }
}

void BM_ControllerQuery(benchmark::State& state)
{
    qint64 hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports a single pass and can be compared with that
        // of BM_RawMatchAndFetch.
        hits = 0;
        for (const QString& word : std::as_const(queryWords))
            hits += queryIndexer->performQuery(word, ZRSpotlightIndexTypePublication).size();
    }
    state.counters["hits"] = double(hits);
}

// The same words as raw FTS5 queries, each hit's uuid read from its
// document's properties and its publication row fetched into a struct.
void BM_RawMatchAndFetch(benchmark::State& state)
{
    sqlite3* index = nullptr;
    sqlite3* library = nullptr;
    sqlite3_open_v2(QFile::encodeName(queryIndexer->spotlightIndexPathForType(0)).constData(), &index,
        SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(QFile::encodeName(scratchPath(QStringLiteral("query.db"))).constData(), &library,
        SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* match = nullptr;
    sqlite3_stmt* fetch = nullptr;
    sqlite3_prepare_v2(index,
        "SELECT documents.properties FROM terms JOIN documents ON documents.id = terms.rowid WHERE terms MATCH ?1", -1,
        &match, nullptr);
    sqlite3_prepare_v2(library, "SELECT * FROM Publication WHERE uuid = ?1", -1, &fetch, nullptr);
    // The column layout is taken from the prepared statement, and Row::holds checks that the
    // fixed-size row has room for it before anything is read.
    const bench::PlainLayout layout = bench::plainLayout(fetch);
    using Row = bench::PlainRow<96, 96, 16, 8>;
    if (!match || !fetch || !Row::holds(layout)) {
        state.SkipWithError("the raw statements could not be made");
        return;
    }
    qint64 hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const QString& word : std::as_const(queryWords)) {
            // The quotes make FTS5 take the word as a string and not as query syntax.
            const QByteArray text = "\"" + word.toUtf8() + "\"";
            sqlite3_bind_text(match, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            std::vector<Row> rows;
            while (sqlite3_step(match) == SQLITE_ROW) {
                const QByteArray properties(reinterpret_cast<const char*>(sqlite3_column_text(match, 0)),
                    sqlite3_column_bytes(match, 0));
                const QByteArray uuid
                    = QJsonDocument::fromJson(properties).object().value(QStringLiteral("uuid")).toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since this buffer is gone at the
                // end of the loop turn.
                sqlite3_bind_text(fetch, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(fetch) == SQLITE_ROW) {
                    rows.emplace_back();
                    rows.back().read(fetch, layout);
                }
                // A statement must be reset before it is bound again. A hit without a publication
                // row adds nothing to rows and so lowers the hit count.
                sqlite3_reset(fetch);
            }
            sqlite3_reset(match);
            hits += qint64(rows.size());
        }
    }
    state.counters["hits"] = double(hits);
    // Statements are finalized first because sqlite3_close refuses to close a connection that
    // still has some.
    sqlite3_finalize(match);
    sqlite3_finalize(fetch);
    sqlite3_close(index);
    sqlite3_close(library);
}

BENCHMARK(BM_ControllerRebuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recollindex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerQuery)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMatchAndFetch)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // The names include the iteration counts set at registration. Changing Iterations() there
        // means changing these strings too.
        reporter.printRatio("BM_ControllerRebuild/iterations:1", "BM_Recollindex/iterations:1", " (goal: at most 1)");
        reporter.printRatio("BM_ControllerQuery/iterations:3", "BM_RawMatchAndFetch/iterations:3", " (goal: at most 2)");
    });
}
