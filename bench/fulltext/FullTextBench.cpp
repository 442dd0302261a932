// Full-text queries, adds and removals against plain SQLite FTS5 on the same
// rows in the same run.

#include "bench/BenchMain.h"

#include "ZRFoundation/fulltext/ZRSearchIndex.h"
#include "ZRFoundation/fulltext/ZRSearchKitClient.h"
#include "platform/searchindex/ZRFullTextIndex.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <thread>

using namespace zr::searchindex;

namespace {

constexpr int publicationCount = 100000;
constexpr int pdfCount = 10000;
constexpr int queryCount = 100;
constexpr int addCount = 10000;
constexpr int removalCount = 1000;
// The indexes here are created and opened under this one name, and the removals sent through the
// server pass it along as well.
const QString indexName = QStringLiteral("Tomely Library Spotlight Index");

// Set by prepare() to a directory that lives until the program ends. path() and the add and
// removal benchmarks dereference it, so prepare() has to run first.
QTemporaryDir* folder = nullptr;
std::shared_ptr<ZRSearchIndex> publications;
std::shared_ptr<ZRSearchIndex> pdfs;
// The three query lists run in step: entry n of each asks for the same two prefixes, written in
// the syntax of the engine that reads it.
QStringList queries;
QStringList rawQueries;
QStringList recollQueries;
// recollq's configuration folder, once recollindex has indexed the same
// publication texts as files; empty when Debian's recollcmd is not installed.
QString recollConfiguration;

const QStringList vocabulary = [] {
    QStringList words;
    const QStringList stems{"cardi", "pulmon", "neur", "onco", "hepat", "nephr", "derm", "gastr", "immun", "endocrin",
                            "oste", "hemat", "psych", "ophthalm", "otolaryng", "rheumat", "urolog", "gerontolog",
                            "pediatr", "epidemiolog"};
    const QStringList endings{"ology", "itis", "omas", "ectomy", "ogenesis", "opathy", "ocytes", "ograms", "oscopy",
                              "otherapy"};
    // 20 stems times 10 endings fill the first 200 places, and the numbered terms bring the list
    // to 1,000. prepare() draws its query words from those first 200, so the order of the two
    // loops matters.
    for (const QString& stem : stems) {
        for (const QString& ending : endings)
            words.append(stem + ending);
    }
    for (int number = 0; number < 800; ++number)
        words.append(QStringLiteral("term%1x").arg(number));
    return words;
}();

// 24 words drawn with repetition from the 1,000, then a tail that is the same in every text. Each
// call advances the shared generator by its draws, so adding or dropping a call changes all later
// texts and queries.
QString metadataText(QRandomGenerator& random)
{
    QStringList words;
    for (int word = 0; word < 24; ++word)
        words.append(vocabulary.at(random.bounded(int(vocabulary.size()))));
    return words.join(QLatin1Char(' ')) + QStringLiteral(" the of a journal 2024");
}

QString path(const QString& name)
{
    return folder->filePath(QStringLiteral("Spotlight/") + name);
}

std::shared_ptr<ZRSearchIndex> openedIndex(const QString& name)
{
    auto index = ZRSearchIndex::searchKitIndexWithURL(QUrl::fromLocalFile(path(name)), indexName);
    index->openIndex();
    // prepare() uses indexRef() as soon as this returns, so the wait has to come before the
    // return.
    index->waitUntilDone();
    return index;
}

// Indexes the texts folder with Debian's recollindex under a configuration
// of its own, so the user's recoll setup is neither read nor changed.
bool indexWithRecoll(const QTemporaryDir& dir)
{
    const QString configuration = dir.filePath(QStringLiteral("recoll/configuration"));
    QDir().mkpath(configuration);
    QFile settings(configuration + QStringLiteral("/recoll.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("topdirs = " + QFile::encodeName(dir.filePath(QStringLiteral("recoll/texts"))) + "\n");
    settings.close();
    QProcess indexer;
    indexer.start(QStringLiteral("recollindex"), {QStringLiteral("-c"), configuration, QStringLiteral("-z")});
    // A run over 30 minutes, a crash and a nonzero exit code all count as failure.
    // recollConfiguration then stays empty, which is how the recollq benchmark knows to skip
    // itself.
    if (!indexer.waitForFinished(30 * 60 * 1000) || indexer.exitStatus() != QProcess::NormalExit
        || indexer.exitCode() != 0)
        return false;
    recollConfiguration = configuration;
    return true;
}

bool prepare()
{
    static QTemporaryDir dir;
    folder = &dir;
    QDir(dir.path()).mkpath(QStringLiteral("Spotlight"));
    QDir(dir.path()).mkpath(QStringLiteral("papers"));
    // The fixed seed gives the same texts and queries in each run. The draws go to the
    // publications first, then the PDFs, then the queries, so changing publicationCount or
    // pdfCount also changes the queries. Having recoll installed does not, as its files reuse the
    // text already drawn.
    QRandomGenerator random(7);
    publications = openedIndex(QStringLiteral("All.spotlightIndex"));
    if (!publications->indexRef())
        return false;
    // Both programs are needed, one to index and one to query. Without either, no text files are
    // written.
    const bool withRecoll = !QStandardPaths::findExecutable(QStringLiteral("recollindex")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("recollq")).isEmpty();
    for (int number = 0; number < publicationCount; ++number) {
        const QString text = metadataText(random);
        if (!publications->indexRef()->addText(QUrl(QStringLiteral("x-tomely://publication/%1").arg(number)), text))
            return false;
        if (withRecoll) {
            // Spreads the files over folders of 1,000: number 2345 goes to
            // recoll/texts/2/2345.txt. The folder is made when its first number, 2000, comes up,
            // which relies on the numbers rising one by one.
            const QString folderName = QStringLiteral("recoll/texts/%1").arg(number / 1000);
            if (number % 1000 == 0)
                QDir(dir.path()).mkpath(folderName);
            QFile file(dir.filePath(QStringLiteral("%1/%2.txt").arg(folderName).arg(number)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(text.toUtf8());
        }
    }
    // Not fatal: the other benchmarks do not need recoll, so preparation goes on.
    if (withRecoll && !indexWithRecoll(dir))
        std::fprintf(stderr, "recollindex failed: the comparison with recollq is left out\n");
    pdfs = openedIndex(QStringLiteral("PDF.spotlightIndex"));
    for (int number = 0; number < pdfCount; ++number) {
        const QString pdf = dir.filePath(QStringLiteral("papers/%1.pdf").arg(number));
        QList<zr::test::TextLine> lines;
        for (int line = 0; line < 30; ++line)
            lines.append({metadataText(random).left(90), 72, 720.0 - line * 20, 10});
        if (!zr::test::writeTextPDF(pdf, {lines}) || !pdfs->indexRef()->addFile(QUrl::fromLocalFile(pdf)))
            return false;
    }
    // The FTS5 benchmarks read these same index files through connections of their own, which see
    // committed rows only. Flushing here also keeps that work out of the first timed query.
    publications->flushIndexNow();
    pdfs->flushIndexNow();
    for (int query = 0; query < queryCount; ++query) {
        // "cardiology" and "neuritis" give the prefixes "cardio" and "neuri". They become cardio*
        // AND neuri* for our index, "cardio" * AND "neuri" * for FTS5, and cardio* neuri* for
        // recollq.
        const QString first = vocabulary.at(random.bounded(200)).left(6);
        const QString second = vocabulary.at(random.bounded(200)).left(5);
        queries.append(first + QStringLiteral("* AND ") + second + QLatin1Char('*'));
        rawQueries.append(QStringLiteral("\"%1\" * AND \"%2\" *").arg(first, second));
        // Recoll's own syntax: words joined by a space must all match.
        recollQueries.append(first + QStringLiteral("* ") + second + QLatin1Char('*'));
    }
    return true;
}

// Runs all the queries one after the other and returns the sum of their hits, counting at most
// `limit` for each.
qint64 ourQueries(const std::shared_ptr<ZRSearchIndex>& index, qsizetype limit)
{
    qint64 hits = 0;
    for (const QString& query : std::as_const(queries)) {
        index->performWhileLocked([&](const ZRSearchIndexRef& ref, const ZRError&) {
            const std::unique_ptr<Search> search = ref->search(query);
            QList<qint64> ids;
            // Asks for up to 50 matches at a time, until findMatches returns false or the limit is
            // reached. The size test relies on ids growing from call to call. The last batch may
            // go past the limit, so the line below trims the count.
            while (search->findMatches(50, std::chrono::seconds(1), &ids) && ids.size() < limit) { }
            hits += std::min(ids.size(), limit);
        });
    }
    return hits;
}

// Queries the terms table inside our own index file, so both sides search the same rows. Opening
// the database and preparing the statement happen once per call and are part of the measured time,
// shared by the 100 queries.
qint64 rawQueriesOn(const QString& file, qsizetype limit)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT rowid FROM terms WHERE terms MATCH ?1 LIMIT ?2", -1, &statement, nullptr);
    qint64 hits = 0;
    for (const QString& query : std::as_const(rawQueries)) {
        const QByteArray utf8 = query.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, limit);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++hits;
        // A statement has to be reset before new values can be bound to it, and with a limit the
        // stepping may stop while more rows match.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return hits;
}

// No list reaches this size, so with it the loop in ourQueries ends only when findMatches returns
// false.
constexpr qsizetype all = std::numeric_limits<qsizetype>::max();

// The same queries through recollq, first 50 hits each, one process a query
// as a user of the command line runs it.
qint64 recollQueriesFirst50()
{
    qint64 hits = 0;
    for (const QString& query : std::as_const(recollQueries)) {
        QProcess search;
        // The arguments go to the process directly, without a shell, so the * in a query is not
        // expanded to file names. Starting the process is part of what each query costs here.
        search.start(QStringLiteral("recollq"),
                     {QStringLiteral("-c"), recollConfiguration, QStringLiteral("-b"), QStringLiteral("-n"),
                      QStringLiteral("50"), query});
        search.waitForFinished(60 * 1000);
        // Each line printed is taken as one hit.
        hits += search.readAllStandardOutput().count('\n');
    }
    return hits;
}

void BM_Ours_Publications_First50(benchmark::State& state)
{
    qint64 hits = 0;
    // Every iteration runs the whole query list, so the counter shows the hits of one pass over
    // 100 queries, not a total over the iterations.
    for (auto _ : state)
        hits = ourQueries(publications, 50);
    state.counters["hits"] = double(hits);
}
void BM_FTS5_Publications_First50(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQueriesOn(path(QStringLiteral("All.spotlightIndex")), 50));
}
void BM_Ours_Publications_All(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ourQueries(publications, all));
}
void BM_FTS5_Publications_All(benchmark::State& state)
{
    // SQLite takes a negative LIMIT as no limit, the counterpart of `all` on our side.
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQueriesOn(path(QStringLiteral("All.spotlightIndex")), -1));
}
void BM_Recollq_Publications_First50(benchmark::State& state)
{
    if (recollConfiguration.isEmpty()) {
        state.SkipWithError("recollcmd is not installed or recollindex failed");
        return;
    }
    qint64 hits = 0;
    for (auto _ : state)
        hits = recollQueriesFirst50();
    // recollq printing nothing would make the comparison meaningless.
    if (hits == 0)
        state.SkipWithError("recollq found nothing");
    state.counters["hits"] = double(hits);
}
void BM_Ours_PDFs_First50(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ourQueries(pdfs, 50));
}
void BM_FTS5_PDFs_First50(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQueriesOn(path(QStringLiteral("PDF.spotlightIndex")), 50));
}

// Depends on the number alone, so both add benchmarks index identical texts without storing them.
// The growing length picks the next word: for number 0, "document0 " has 10 characters and picks
// word 10, "pulmonology"; the length is then 22 and picks word 22, "neuromas". The text ends with
// the first word that brings it to 1,024 characters or more.
QString kilobyteText(int number)
{
    QString text = QStringLiteral("document%1 ").arg(number);
    while (text.size() < 1024)
        text += vocabulary.at((number * 7 + text.size()) % vocabulary.size()) + QLatin1Char(' ');
    return text;
}

void BM_Ours_Adds(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        // A new file for each round, so every round starts from an empty index.
        const QString file = folder->filePath(QStringLiteral("Spotlight/Adds%1.spotlightIndex").arg(round++));
        const std::unique_ptr<Index> index = Index::create(file, indexName, {2, englishStopWords()});
        // Building the text is timed here and in the FTS5 benchmark alike. The index is released
        // at the end of the iteration, so closing it counts as well.
        for (int number = 0; number < addCount; ++number)
            index->addText(QUrl(QStringLiteral("x-tomely://publication/%1").arg(number)), kilobyteText(number));
    }
}

void BM_FTS5_Adds(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        const QString file = folder->filePath(QStringLiteral("raw%1.sqlite").arg(round++));
        sqlite3* database = nullptr;
        sqlite3_open(QFile::encodeName(file).constData(), &database);
        // The tables have to exist before the inserts below are prepared, since SQLite resolves
        // table names when it prepares a statement.
        sqlite3_exec(database,
                     "PRAGMA journal_mode=WAL; CREATE TABLE documents(id INTEGER PRIMARY KEY, url TEXT UNIQUE);"
                     "CREATE VIRTUAL TABLE terms USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* document = nullptr;
        sqlite3_stmt* terms = nullptr;
        sqlite3_prepare_v2(database, "INSERT INTO documents(url) VALUES (?1)", -1, &document, nullptr);
        sqlite3_prepare_v2(database, "INSERT INTO terms(rowid, text) VALUES (?1, ?2)", -1, &terms, nullptr);
        for (int number = 0; number < addCount; ++number) {
            // One transaction for each document, so the baseline pays for 10,000 commits. A single
            // transaction around the loop would be far cheaper and would measure bulk loading
            // instead.
            sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            const QByteArray url = QStringLiteral("x-tomely://publication/%1").arg(number).toUtf8();
            sqlite3_bind_text(document, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
            sqlite3_step(document);
            sqlite3_reset(document);
            const QByteArray text = kilobyteText(number).toUtf8();
            // Gives the text the same rowid as its document. It has to be read after the document
            // is inserted and before the next insert on this connection replaces it.
            sqlite3_bind_int64(terms, 1, sqlite3_last_insert_rowid(database));
            sqlite3_bind_text(terms, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(terms);
            sqlite3_reset(terms);
            sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements, so
        // these go first.
        sqlite3_finalize(document);
        sqlite3_finalize(terms);
        sqlite3_close(database);
    }
}

// Files to remove, added first outside the timing.
QString removalIndex(int round, bool server)
{
    // The flag and the round are both part of the name, so the two removal benchmarks do not work
    // on each other's files.
    const QString file = folder->filePath(QStringLiteral("Spotlight/Removals%1%2.spotlightIndex").arg(server).arg(round));
    const std::unique_ptr<Index> index = Index::create(file, indexName, {2, englishStopWords()});
    // The removal loops build these same paths again; the two must agree, or there would be
    // nothing to remove. The index is closed on return, and the caller works from the file path.
    for (int number = 0; number < removalCount; ++number)
        index->addText(QUrl::fromLocalFile(QStringLiteral("/papers/%1.pdf").arg(number)), kilobyteText(number));
    return file;
}

void BM_Removals_InProcess(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = removalIndex(round++, false);
        state.ResumeTiming();
        // Opening the index is inside the timing, spread over the 1,000 removals.
        const std::unique_ptr<Index> index = Index::open(file, indexName);
        for (int number = 0; number < removalCount; ++number)
            index->remove(QUrl::fromLocalFile(QStringLiteral("/papers/%1.pdf").arg(number)));
    }
}

void BM_Removals_Server(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = removalIndex(round++, true);
        state.ResumeTiming();
        // The thread is joined within the iteration, so the removals still run one at a time and
        // the clock covers all of them.
        std::thread([&] {
            for (int number = 0; number < removalCount; ++number) {
                ZRSearchKitClient::defaultClient().runIndexOperationWithInfo(
                    {{ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeRemove},
                     {ZRSearchKitOperationInfoIndexPathKey, file},
                     {ZRSearchKitOperationInfoIndexNameKey, indexName},
                     {ZRSearchKitOperationInfoDocumentPathKey, QStringLiteral("/papers/%1.pdf").arg(number)}});
            }
        }).join();
    }
}

// The iteration count and UseRealTime become part of the reported name, as in
// "/iterations:3/real_time". main() looks the results up by these full names, so a change here has
// to be repeated there.
BENCHMARK(BM_Ours_Publications_First50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FTS5_Publications_First50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Recollq_Publications_First50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Ours_Publications_All)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FTS5_Publications_All)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Ours_PDFs_First50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FTS5_PDFs_First50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Ours_Adds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FTS5_Adds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Removals_InProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Real time matters most here: the work is done outside the benchmark's main thread, whose own
// processor time would leave it out.
BENCHMARK(BM_Removals_Server)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_Ours_Publications_First50/iterations:3/real_time",
                            "BM_FTS5_Publications_First50/iterations:3/real_time", " (goal: at most 1.5)");
        reporter.printRatio("BM_Ours_Publications_First50/iterations:3/real_time",
                            "BM_Recollq_Publications_First50/iterations:3/real_time", " (goal: below 1, recollq)");
        reporter.printRatio("BM_Ours_Publications_All/iterations:3/real_time",
                            "BM_FTS5_Publications_All/iterations:3/real_time", " (goal: at most 1.5)");
        reporter.printRatio("BM_Ours_PDFs_First50/iterations:3/real_time", "BM_FTS5_PDFs_First50/iterations:3/real_time",
                            " (goal: at most 1.5)");
        reporter.printRatio("BM_Ours_Adds/iterations:1/real_time", "BM_FTS5_Adds/iterations:1/real_time",
                            " (goal: at most 1.5)");
        // One iteration runs all 100 queries, so 500 ms for an iteration means 5 ms a query. The
        // line is printed only if a time above zero was recorded.
        const double perQuery = reporter.time("BM_Ours_Publications_First50/iterations:3/real_time") / queryCount;
        if (perQuery > 0)
            std::printf("per query, first 50 hits of 100,000: %.2f ms (goal: under 20 ms)\n", perQuery);
        // Both benchmarks remove the same 1,000 documents, so a difference of 1,500 ms between
        // them means 1.5 ms for each removal.
        const double extra = (reporter.time("BM_Removals_Server/iterations:1/real_time")
                              - reporter.time("BM_Removals_InProcess/iterations:1/real_time"))
            / removalCount;
        std::printf("a removal through the server costs %.3f ms more than in process (goal: under 2 ms)\n", extra);
    });
}
