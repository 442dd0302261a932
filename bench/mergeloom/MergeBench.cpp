// Merging a patch of 10,000 changed rows, next to plain inserts of the same rows in the
// same run. Rows per second are reported as the "rows/s" counter of each benchmark.
#include "mergeloom/DBPatch.h"
#include "mergeloom/Log.h"
#include "mergeloom/SyncSession.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
// Both merge benchmarks and the plain insert report this many rows per iteration, so changing it
// alters the patches, the baseline and the counters together.
constexpr int rowCount = 10000;

// Returns the whole file as one string, which lets a script of many statements go to
// execute_or_throw in a single call.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The capture functions of an editing device, as the store registers them.
std::string currentRevision;
// SQL functions belong to a connection and not to the database file, so this must run on each new
// connection before a statement that reaches them.
void registerCapture(sqlite3* db, bool enabled)
{
    // SQLite keeps the pointer it is given as user data and reads it at every call, so the two
    // flags are static and outlive the connection.
    static int on = 1;
    static int off = 0;
    sqlite3_create_function_v2(
        db, "enableTransactionLog", 0, SQLITE_UTF8, enabled ? &on : &off,
        [](sqlite3_context* c, int, sqlite3_value**) {
            sqlite3_result_int(c, *static_cast<int*>(sqlite3_user_data(c)));
        },
        nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(
        db, "device", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_text(c, "bench-device", -1, SQLITE_STATIC); },
        nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(
        db, "dbRevision", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* c, int, sqlite3_value**) {
            // SQLITE_TRANSIENT makes SQLite copy the text, which matters because startRevision
            // later assigns a new value to currentRevision.
            sqlite3_result_text(c, currentRevision.c_str(), -1, SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
}

// Opens a new revision on the database and makes it the one that dbRevision() returns from then
// on. The returned id is what a DBPatch is later asked for.
std::string startRevision(sqlite3pp::database& db)
{
    const std::string id = trigger::SyncSession::newDBRevisionSet();
    // The query takes the previous currentRevision, empty on the first call, so it has to be built
    // before the assignment below replaces that value.
    db.execute_or_throw(trigger::SyncSession::generateNewRevisionQuery(
        currentRevision, "", trigger::SyncSession::generateTimeStamp(), id, "bench-device"));
    currentRevision = id;
    return id;
}

// base: an empty library; withRows: base plus the 10k rows; insertPatch and updatePatch:
// the patch inserting the rows and the patch changing the title of every one of them.
struct Files {
    fs::path folder, base, withRows, insertPatch, updatePatch;
};

// Opens the library, merges one patch into it and lets the local connection go again on return, so
// opening and closing count towards the timed part of the merge benchmarks.
void merge(const fs::path& library, const fs::path& patch)
{
    sqlite3pp::database db(library.string());
    bool done = false;
    trigger::SyncSession session;
    // The patch path is passed as a file name and its folder. The callback sets done through a
    // reference to a local, and done is read right after sync returns, so success counts only if
    // the callback has run by then.
    session.sync(
        db.handle(), patch.filename().string(), patch.parent_path().string(), {}, {}, {}, {}, {}, {},
        [&](const std::vector<std::string>&, void*) { done = true; }, nullptr);
    if (!done) {
        throw std::runtime_error("merge failed");
    }
}

// Builds the shared files once, on the first call, and hands out the same set afterwards. The
// initializer must not call freshCopy, because that calls files() again while the static is still
// being made.
const Files& files()
{
    static const Files prepared = [] {
        Files f;
        std::string pattern = (fs::temp_directory_path() / "mergeloom-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of
        // pattern, and the folder is read from pattern only afterwards.
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("no temporary folder");
        }
        f.folder = pattern;
        f.base = f.folder / "base.sqlite";
        f.withRows = f.folder / "with-rows.sqlite";
        f.insertPatch = f.folder / "insert-patch";
        f.updatePatch = f.folder / "update-patch";
        const fs::path fixtures = fs::path(TOMELY_SOURCE_DIR) / "tests/mergeloom/fixtures";
        {
            sqlite3pp::database base(f.base.string());
            base.execute_or_throw(readFile(fixtures / "schema.sql"));
            base.execute_or_throw(readFile(fixtures / "triggers.sql"));
        }
        const fs::path source = f.folder / "source.sqlite";
        fs::copy_file(f.base, source);
        sqlite3pp::database db(source.string());
        // Capture is switched on before the first revision starts, so both the inserts and the
        // later update are recorded on this connection.
        registerCapture(db.handle(), true);
        const std::string inserted = startRevision(db);
        db.execute_or_throw("BEGIN");
        sqlite3pp::command insert(db,
            "INSERT INTO Publication(uuid, created_at, updated_at, title, year) "
            "VALUES(?, 1.5, 1.5, ?, ?)");
        for (int i = 0; i < rowCount; ++i) {
            // The values follow from i alone, and BM_PlainInsert uses the same formulas to write
            // the same rows. For i = 125 the row is pub-125, "Title 125", year 1900 + 5 = 1905.
            insert.bind_all("pub-" + std::to_string(i), "Title " + std::to_string(i), 1900 + i % 120);
            insert.execute_or_throw();
        }
        db.execute_or_throw("COMMIT");
        // The second revision begins only after the inserts are committed, so the inserts belong
        // to the first id and the title changes to the second. That split is what yields two
        // separate patches.
        const std::string updated = startRevision(db);
        db.execute_or_throw("UPDATE Publication SET title = title || ' (revised)'");
        // Moves currentRevision on once more, so neither inserted nor updated is the current
        // revision when the patches are written. The new id itself is not needed.
        startRevision(db);
        if (!trigger::DBPatch(db.handle(), f.insertPatch.string(), {inserted}).create()
            || !trigger::DBPatch(db.handle(), f.updatePatch.string(), {updated}).create()) {
            throw std::runtime_error("patches not written");
        }
        // The update patch needs rows to change, so this library is the empty base with the insert
        // patch merged in. It can be made only after that patch has been written.
        fs::copy_file(f.base, f.withRows);
        merge(f.withRows, f.insertPatch);
        return f;
    }();
    return prepared;
}

// Each call overwrites the same target.sqlite, so an earlier result is gone after the next call
// and no connection to it may still be open.
fs::path freshCopy(const fs::path& from)
{
    const fs::path target = files().folder / "target.sqlite";
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    return target;
}

void BM_MergeInsertPatch(benchmark::State& state)
{
    // Fetching the files before the loop keeps the cost of building them out of the measured time.
    const Files& f = files();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = freshCopy(f.base);
        state.ResumeTiming();
        merge(target, f.insertPatch);
    }
    // This counter kind multiplies the value by the iterations and divides by the elapsed time: 4
    // iterations in 2 seconds give 10,000 * 4 / 2 = 20,000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MergeUpdatePatch(benchmark::State& state)
{
    const Files& f = files();
    for (auto _ : state) {
        state.PauseTiming();
        // Starts from the library that already holds the rows and their unrevised titles, so every
        // iteration has the same 10,000 titles to change.
        const fs::path target = freshCopy(f.withRows);
        state.ResumeTiming();
        merge(target, f.updatePatch);
    }
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline: the same rows written by plain prepared inserts in one transaction.
void BM_PlainInsert(benchmark::State& state)
{
    const Files& f = files();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = freshCopy(f.base);
        state.ResumeTiming();
        // The connection is opened inside the timed part because merge() opens its own there too,
        // which keeps the two arms comparable.
        sqlite3pp::database db(target.string());
        // Capture off, as on the merge's connection: the baseline writes the rows and nothing else.
        registerCapture(db.handle(), false);
        db.execute_or_throw("BEGIN IMMEDIATE");
        sqlite3pp::command insert(db,
            "INSERT INTO Publication(uuid, created_at, updated_at, title, year) "
            "VALUES(?, 1.5, 1.5, ?, ?)");
        for (int i = 0; i < rowCount; ++i) {
            insert.bind_all("pub-" + std::to_string(i), "Title " + std::to_string(i), 1900 + i % 120);
            insert.execute_or_throw();
        }
        db.execute_or_throw("COMMIT");
    }
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

// UseRealTime adds "/real_time" to the benchmark's name, and main looks the results up by that
// full name, so the two must change together.
BENCHMARK(BM_PlainInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeInsertPatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeUpdatePatch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    trigger::setLogThreshold(trigger::LogLevel::Warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The reporter receives the results of the run, and the ratio is printed from them afterwards.
    // The insert comes first because speed is the inverse of time: 50 ms for inserts and 100 ms
    // for the merge give 0.5.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The merge's speed against plain inserts of the same rows (goal: at least 0.5).
    reporter.printRatio("BM_PlainInsert/real_time", "BM_MergeInsertPatch/real_time", " (merge speed / insert speed; goal >= 0.5)");
    benchmark::Shutdown();
    // With an error code passed in, remove_all reports a failure there instead of throwing, so a
    // failed cleanup does not change the exit code.
    std::error_code ignored;
    fs::remove_all(files().folder, ignored);
    return 0;
}
