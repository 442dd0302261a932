/*
 * Drives a small library database for the merge tests: it creates the schema, makes edits, exports
 * them as patch files and merges such files. Edits go through db_, where SQL functions registered
 * by the constructor report the device, the current revision and the capture switch. exportPatch()
 * starts a new revision and writes the previous one to a file named after it. merge() runs
 * SyncSession on a second connection to the same database and records what the callbacks report.
 */
#include "tests/mergeloom/TestLibrary.h"

#include "mergeloom/DBPatch.h"
#include "mergeloom/SyncSession.h"
#include "mergeloom/SyncSessionExceptions.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/query.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace trigger::test {

namespace {

// The pointer is the "this" given at registration, so a library must stay at one address while db_
// is open.
TestLibrary* owner(sqlite3_context* context)
{
    return static_cast<TestLibrary*>(sqlite3_user_data(context));
}

// Row ids are upper case here, while revision ids stay as generated. The cast to unsigned char is
// needed because toupper is undefined for negative char values.
std::string upperUUID()
{
    std::string id = SyncSession::newDBRevisionSet();
    for (char& c : id) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return id;
}

} // namespace

// db_ opens path_, since the parameter has been moved from; path_ must therefore be declared
// before db_. A file that already has tables skips the schema and metadata but still gets the
// functions and a new revision.
TestLibrary::TestLibrary(std::string path, std::string device)
    : path_(std::move(path))
    , device_(std::move(device))
    , db_(path_)
{
    // Durability is not under test; without it a test's hundreds of small commits stay fast.
    exec("PRAGMA synchronous = OFF");
    const bool fresh = count("SELECT COUNT(*) FROM sqlite_master") == 0;
    if (fresh) {
        exec(readFile(schemaPath()));
        exec(readFile(triggersPath()));
    }
    struct Capture {
        const char* name;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
    };
    // SQLite keeps functions per connection, not in the file, so each open registers them again.
    // They come before the metadata rows in case those inserts fire triggers that call them. The
    // callbacks read the members when called, so a changed revision_ shows at once.
    const Capture functions[] = {
        {"cfuuid",
            [](sqlite3_context* c, int, sqlite3_value**) {
                const std::string id = upperUUID();
                // id ends with the lambda; SQLITE_TRANSIENT makes SQLite copy it first.
                sqlite3_result_text(c, id.c_str(), -1, SQLITE_TRANSIENT);
            }},
        {"enableTransactionLog",
            [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_int(c, owner(c)->capture_ ? 1 : 0); }},
        {"device",
            [](sqlite3_context* c, int, sqlite3_value**) {
                sqlite3_result_text(c, owner(c)->device_.c_str(), -1, SQLITE_TRANSIENT);
            }},
        {"dbRevision",
            [](sqlite3_context* c, int, sqlite3_value**) {
                const std::string& revision = owner(c)->revision_;
                if (revision.empty()) {
                    sqlite3_result_null(c);
                } else {
                    sqlite3_result_text(c, revision.c_str(), -1, SQLITE_TRANSIENT);
                }
            }},
    };
    for (const auto& function : functions) {
        if (sqlite3_create_function_v2(
                db_.handle(), function.name, 0, SQLITE_UTF8, this, function.function, nullptr, nullptr, nullptr)
            != SQLITE_OK) {
            throw std::runtime_error("cannot register test capture functions");
        }
    }
    if (fresh) {
        execBound("INSERT INTO Metadata(uuid, key, value) VALUES(?, 'schema_version', '7')", {upperUUID()});
        execBound("INSERT INTO Metadata(uuid, key, value) VALUES(?, 'library_global_id', 'library-1')", {upperUUID()});
        execBound("INSERT INTO LocalMetadata(uuid, key, value) VALUES(?, 'schema_version', '7')", {upperUUID()});
        execBound("INSERT INTO LocalMetadata(uuid, key, value) VALUES(?, 'db_creator_id', ?)", {upperUUID(), device_});
    }
    newRevision();
}

// The previous revision becomes the local parent, and an empty one is left out of the INSERT.
// revision_ changes only after the insert has succeeded, because exec() throws on failure.
std::string TestLibrary::newRevision()
{
    const std::string id = SyncSession::newDBRevisionSet();
    exec(SyncSession::generateNewRevisionQuery(revision_, "", SyncSession::generateTimeStamp(), id, device_));
    revision_ = id;
    return id;
}

void TestLibrary::exec(const std::string& sql)
{
    db_.execute_or_throw(sql);
}

void TestLibrary::execBound(const std::string& sql, const std::vector<sqlite3pp::value>& arguments)
{
    sqlite3pp::command command(db_, sql);
    for (size_t i = 0; i < arguments.size(); ++i) {
        command.bind(static_cast<int>(i + 1), arguments[i]);
    }
    command.execute_or_throw();
}

// Returns the first column of the first row. -1 means that the query gave no row at all, unlike a
// count of 0.
long long TestLibrary::count(const std::string& sql)
{
    sqlite3pp::query query(db_, sql);
    for (const auto& row : query) {
        return row.get_int64(0);
    }
    return -1;
}

std::optional<std::string> TestLibrary::text(const std::string& sql)
{
    sqlite3pp::query query(db_, sql);
    for (const auto& row : query) {
        return row.get(0);
    }
    return std::nullopt;
}

void TestLibrary::waitForNextMillisecond()
{
    // Two milliseconds past the previous edit, so that SQLite's rounding of its own clock can
    // never give two edits the same time.
    static double previous = 0;
    // previous is static, so edits in different TestLibrary objects are spaced out too. After a
    // stamp of 10.000 the loop waits for about 10.002.
    while (SyncSession::generateTimeStamp() < previous + 0.002) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    previous = SyncSession::generateTimeStamp();
}

std::string TestLibrary::addPublication(const std::string& title, int year)
{
    waitForNextMillisecond();
    const std::string id = upperUUID();
    execBound("INSERT INTO Publication(uuid, created_at, updated_at, title, year) VALUES(?, 1.5, 1.5, ?, ?)",
        {id, title, year});
    return id;
}

std::string TestLibrary::addAuthor(const std::string& lastName, const std::string& firstName)
{
    waitForNextMillisecond();
    const std::string id = upperUUID();
    execBound("INSERT INTO Author(uuid, created_at, updated_at, lastName, firstName) VALUES(?, 1.5, 1.5, ?, ?)",
        {id, lastName, firstName});
    return id;
}

std::string TestLibrary::addLink(const std::string& publication, const std::string& author, int position)
{
    waitForNextMillisecond();
    const std::string id = upperUUID();
    execBound("INSERT INTO OrderedAuthor(uuid, created_at, updated_at, publication_uuid, author_uuid, position) "
              "VALUES(?, 1.5, 1.5, ?, ?, ?)",
        {id, publication, author, position});
    return id;
}

// Names cannot be bound as parameters, so table and column go into the text as quoted identifiers.
// An unknown uuid matches no row and raises no error.
void TestLibrary::set(
    const std::string& table, const std::string& uuid, const std::string& column, const sqlite3pp::value& value)
{
    waitForNextMillisecond();
    execBound("UPDATE \"" + table + "\" SET \"" + column + "\" = ? WHERE uuid = ?", {value, uuid});
}

void TestLibrary::remove(const std::string& table, const std::string& uuid)
{
    waitForNextMillisecond();
    execBound("DELETE FROM \"" + table + "\" WHERE uuid = ?", {uuid});
}

// Writes one line per row with parts such as |year=int:1999. The type keeps the integer 1 apart
// from the text 1, and NULL apart from empty text.
std::string TestLibrary::dumpTable(const std::string& table, const std::string& order, bool withRowid)
{
    std::ostringstream out;
    sqlite3pp::query rows(db_, "SELECT * FROM \"" + table + "\" ORDER BY " + order);
    for (const auto& row : rows) {
        out << table;
        for (int i = 0; i < rows.column_count(); ++i) {
            const std::string name = rows.column_name(i);
            if (name == "ROWID" && !withRowid) {
                continue;
            }
            // Indexed by SQLite's type codes, from 1 for integer to 5 for null; slot 0 is a
            // filler.
            static const char* const types[] = {"?", "int", "real", "text", "blob", "null"};
            out << '|' << name << '=' << types[row.column_type(i)] << ':' << row.get(i).value_or("");
        }
        out << '\n';
    }
    return out.str();
}

// Sorted by uuid and without rowids, so the order in which rows were inserted does not show.
std::string TestLibrary::dumpData()
{
    return dumpTable("Publication", "uuid", false) + dumpTable("Author", "uuid", false)
        + dumpTable("OrderedAuthor", "uuid", false);
}

std::string TestLibrary::dumpEverything()
{
    return dumpData() + dumpTable("changeLog", "ROWID", true) + dumpTable("revisionLog", "uuid", true);
}

std::string TestLibrary::exportPatch(const std::string& folder)
{
    const std::string revision = revision_;
    // Later edits must fall into a new revision, not the exported one. If writing the patch then
    // fails, the revision has already moved on.
    newRevision();
    const std::string path = (std::filesystem::path(folder) / revision).string();
    if (!writePatch(path, {revision})) {
        throw std::runtime_error("patch not written: " + path);
    }
    return path;
}

bool TestLibrary::writePatch(const std::string& path, const std::vector<std::string>& revisions)
{
    return DBPatch(db_.handle(), path, revisions).create();
}

TestLibrary::MergeResult TestLibrary::merge(
    const std::string& patchPath, std::function<bool()> shouldCancel, bool foreignKeys)
{
    MergeOptions options;
    options.shouldCancel = std::move(shouldCancel);
    options.foreignKeys = foreignKeys;
    return merge(patchPath, options);
}

TestLibrary::MergeResult TestLibrary::merge(const std::string& patchPath, const MergeOptions& options)
{
    MergeResult result;
    sqlite3pp::database connection(path_);
    if (options.foreignKeys) {
        connection.execute_or_throw("PRAGMA foreign_keys = ON");
    }
    if (options.connectionOpened) {
        options.connectionOpened(connection.handle());
    }
    SyncSession session;
    session.setSynchronisedTables(options.tables);
    session.setLinks(options.links);
    const std::filesystem::path patch(patchPath);
    // Folds a run of one event into a single entry: status, status, progress becomes status,
    // progress. Tests can then compare the order without counting repeated calls.
    const auto note = [&](const std::string& event) {
        if (result.events.empty() || result.events.back() != event) {
            result.events.push_back(event);
        }
    };
    // sync() takes the patch's file name and folder apart; for a file from exportPatch() the name
    // is the revision id. The callbacks refer to result and options, so they must have finished
    // when this function returns.
    session.sync(
        connection.handle(), patch.filename().string(), patch.parent_path().string(),
        [&](void*, const char*) { note("status"); }, [&](void*, float) { note("progress"); },
        [&](void*) { note("didInit"); }, [&](void*) { note("willStart"); },
        [&](void*) { return options.shouldCancel ? options.shouldCancel() : false; },
        [&](void*, const SyncSessionException& reason) {
            note("didCancel");
            result.cancelled = true;
            // Other failures arrive through the same callback, so the exception type tells a
            // requested cancellation from them.
            result.cancelledByShouldCancel = dynamic_cast<const SyncSessionCancelledException*>(&reason) != nullptr;
            result.reason = reason.what();
        },
        [&](const std::vector<std::string>& revisions, void*) {
            note("done");
            result.done = true;
            result.applied = revisions;
        },
        &result);
    return result;
}

std::string TestLibrary::schemaPath()
{
    return (std::filesystem::path(TOMELY_SOURCE_DIR) / "tests/mergeloom/fixtures/schema.sql").string();
}

std::string TestLibrary::triggersPath()
{
    return (std::filesystem::path(TOMELY_SOURCE_DIR) / "tests/mergeloom/fixtures/triggers.sql").string();
}

// Throws if the file cannot be opened, since empty text would run as SQL without effect and leave
// a database with no tables.
std::string TestLibrary::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace trigger::test
