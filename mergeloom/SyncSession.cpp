#include "mergeloom/SyncSession.h"

#include "mergeloom/AttachedDatabase.h"
#include "mergeloom/ChangeMerger.h"
#include "mergeloom/Log.h"
#include "mergeloom/SQLStatementBuilder.h"
#include "mergeloom/SyncSessionExceptions.h"
#include "mergeloom/TableSchema.h"
#include "mergeloom/Transaction.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/database_error.h"
#include "mergeloom/sqlite3pp/query.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace trigger {

namespace {

std::string randomUUID()
{
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// The functions the change-capture triggers call, as a merge answers them: capture is off,
// so rows the merge writes are not logged again as changes of this device.
void cfuuidFunction(sqlite3_context* context, int, sqlite3_value**)
{
    const std::string id = boost::algorithm::to_upper_copy(randomUUID());
    sqlite3_result_text(context, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
}

void captureOffFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, 0);
}

void nullFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

void registerMergeFunctions(sqlite3* db)
{
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const std::pair<const char*, Function> functions[] = {
        {"cfuuid", cfuuidFunction},
        {"enableTransactionLog", captureOffFunction},
        {"device", nullFunction},
        {"dbRevision", nullFunction},
    };
    for (const auto& [name, function] : functions) {
        if (sqlite3_create_function_v2(db, name, 0, SQLITE_UTF8, nullptr, function, nullptr, nullptr, nullptr)
            != SQLITE_OK) {
            throw SyncSessionException(
                std::string("failed to register SQL function ") + name + ": " + sqlite3_errmsg(db));
        }
    }
}

bool foreignKeysEnforced(sqlite3pp::database& db)
{
    sqlite3pp::query pragma(db, "PRAGMA foreign_keys");
    for (const auto& row : pragma) {
        return row.get_int64(0) != 0;
    }
    return false;
}

// The number of pages the library's cache holds before it spills dirty ones into the file
// mid-transaction; nothing when spilling is off, since pages then never spill.
std::optional<long long> cacheSpillThreshold(sqlite3pp::database& db)
{
    sqlite3pp::query pragma(db, "PRAGMA main.cache_spill");
    for (const auto& row : pragma) {
        const long long pages = row.get_int64(0);
        return pages > 0 ? std::optional<long long>(pages) : std::nullopt;
    }
    return std::nullopt;
}

// Up to 64 MiB of 4 KiB pages: a merge of a whole library's checkpoint may still spill beyond it.
constexpr long long mergeCacheSpillPages = 16384;

// Asks should-cancel for the merge: between its steps (check), and through SQLite's progress
// handler every SyncSession::cancelPollInstructions instructions inside a statement, which a
// positive answer interrupts. Once asked to stop, the merge stays stopped. A should-cancel that
// throws stops the merge as a failure. The handler is removed when the watch ends.
class CancelWatch {
public:
    CancelWatch(sqlite3* db, const SyncSessionShouldCancelCallback& shouldCancel, void* context)
        : db_(db)
        , shouldCancel_(shouldCancel)
        , context_(context)
    {
        sqlite3_progress_handler(db_, SyncSession::cancelPollInstructions, &CancelWatch::poll, this);
    }
    ~CancelWatch() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Throws when the merge is to stop.
    void check()
    {
        if (stopped()) {
            throwReason();
        }
    }
    bool stopped()
    {
        if (!stopped_ && shouldCancel_) {
            try {
                stopped_ = shouldCancel_(context_);
            } catch (...) {
                failure_ = std::current_exception();
                stopped_ = true;
            }
        }
        return stopped_;
    }
    // Whether should-cancel has stopped the merge, without asking again.
    bool hasStopped() const { return stopped_; }
    // SyncSessionCancelledException, or what should-cancel threw.
    [[noreturn]] void throwReason() const
    {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        throw SyncSessionCancelledException();
    }

private:
    // Runs inside sqlite3_step: it must not throw, and a non-zero answer interrupts the statement.
    static int poll(void* watch) { return static_cast<CancelWatch*>(watch)->stopped() ? 1 : 0; }

    sqlite3* db_;
    const SyncSessionShouldCancelCallback& shouldCancel_;
    void* context_;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// Clears a flag when the scope ends, however it ends.
class SyncingFlag {
public:
    explicit SyncingFlag(bool& flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~SyncingFlag() { flag_ = false; }
    SyncingFlag(const SyncingFlag&) = delete;
    SyncingFlag& operator=(const SyncingFlag&) = delete;

private:
    bool& flag_;
};

} // namespace

SyncSession::SyncSession() = default;

SyncSession::~SyncSession() = default;

double SyncSession::generateTimeStamp()
{
    using namespace boost::posix_time;
    const ptime epoch(boost::gregorian::date(1970, 1, 1));
    const long long milliseconds = (microsec_clock::universal_time() - epoch).total_milliseconds();
    return static_cast<double>(milliseconds) / 1000.0;
}

std::string SyncSession::newDBRevisionSet()
{
    return randomUUID();
}

std::string SyncSession::generateNewRevisionQuery(const std::string& localParent, const std::string& remoteParent,
    double modifiedDate, const std::string& uuid, const std::string& device)
{
    return SQLStatementBuilder::insertRevision(localParent, remoteParent, modifiedDate, uuid, device);
}

void SyncSession::sync(sqlite3* handle, const std::string& remoteDBFilename, const std::string& remoteDir,
    const SyncSessionStatusCallback& status, const SyncSessionProgressCallback& progress,
    const SyncSessionDidInitCallback& didInit, const SyncSessionWillStartCallback& willStart,
    const SyncSessionShouldCancelCallback& shouldCancel, const SyncSessionDidCancelCallback& didCancel,
    const SyncSessionDoneCallback& done, void* context)
{
    if (syncing_) {
        throw SyncSessionAlreadySyncingException();
    }
    const SyncingFlag syncing(syncing_);
    if (!handle) {
        throw DatabaseAttachmentFailedException("trigger::SyncSession::sync - no local database handle");
    }
    const std::filesystem::path remotePath = remoteDir.empty() ? std::filesystem::path(remoteDBFilename)
                                                               : std::filesystem::path(remoteDir) / remoteDBFilename;
    TRIGGER_INFO("trigger::SyncSession::sync - merging " << remotePath.string());

    // Initialisation: its failures leave sync as exceptions.
    auto db = sqlite3pp::database::borrow(handle);
    std::error_code fileError;
    // ATTACH would create a missing file and merge an empty database without complaint.
    if (!std::filesystem::is_regular_file(remotePath, fileError)) {
        throw DatabaseAttachmentFailedException(
            "trigger::SyncSession::sync - no remote database at " + remotePath.string());
    }
    registerMergeFunctions(handle);
    std::unique_ptr<AttachedDatabase> remote;
    try {
        remote = std::make_unique<AttachedDatabase>(db, remotePath.string(), remoteAlias);
        // The merge's transaction takes a write lock on every attached database, and a commit with two
        // of them in a rollback-journal mode goes through a super-journal: a file more, created, synced
        // and removed with its folder synced each time. The remote copy is only read, so its journal
        // is kept in memory, which takes it out of that count; the file itself is not changed. A mode
        // that cannot be set (a file in WAL mode, which needs none) is left as it is.
        db.execute("PRAGMA " + SQLStatementBuilder::quoteIdentifier(remoteAlias) + ".journal_mode = MEMORY");
        // Ordinary tables: a view in their place would compute the rows the merge reads.
        for (const char* log : {"changeLog", "revisionLog"}) {
            if (TableSchema::load(db, remoteAlias, log).kind() != "table") {
                throw DatabaseAttachmentFailedException(
                    "trigger::SyncSession::sync - " + remotePath.string() + " has no change log or revision log");
            }
        }
    } catch (const sqlite3pp::database_error& error) {
        throw DatabaseAttachmentFailedException(
            "trigger::SyncSession::sync - failed to attach " + remotePath.string() + ": " + error.what());
    }
    if (didInit) {
        didInit(context);
    }

    // The merge: every failure ends in a rollback and did-cancel with the reason.
    const bool enforcedForeignKeys = foreignKeysEnforced(db);
    const std::optional<long long> spillThreshold = cacheSpillThreshold(db);
    std::vector<std::string> applied;
    std::unique_ptr<SyncSessionException> reason; // set when the merge did not commit
    {
        CancelWatch cancel(handle, shouldCancel, context);
        try {
            try {
                if (willStart) {
                    willStart(context);
                }
                // The merge checks references itself (see propagation); SQLite's enforcement would
                // instead refuse a link row whose target arrives later in the same patch. It cannot
                // change inside a transaction, so it is switched before.
                if (enforcedForeignKeys) {
                    db.execute_or_throw("PRAGMA foreign_keys = OFF");
                }
                // Dirty pages of the merge stay in memory up to mergeCacheSpillPages before any is
                // written to the library file ahead of the commit: such a spill syncs the journal
                // twice more, and a merge of some ten thousand rows outgrows the default cache.
                if (spillThreshold) {
                    db.execute("PRAGMA main.cache_spill = " + std::to_string(std::max(*spillThreshold, mergeCacheSpillPages)));
                }
                Transaction transaction(db, Transaction::Mode::Immediate);
                ChangeMerger merger(
                    db, remoteAlias, synchronisedTables_, links_,
                    [&](const char* text, float value) {
                        TRIGGER_DEBUG("trigger::SyncSession::sync - " << text << " (" << value << ")");
                        if (status) {
                            status(context, text);
                        }
                        if (progress) {
                            progress(context, value);
                        }
                    },
                    [&] { cancel.check(); });
                applied = merger.run();
                transaction.commit();
            } catch (...) {
                // A statement the progress handler interrupted fails as any failing statement does.
                if (cancel.hasStopped()) {
                    cancel.throwReason();
                }
                throw;
            }
        } catch (const SyncSessionCancelledException& cancelled) {
            TRIGGER_INFO("trigger::SyncSession::sync - merge of " << remotePath.string() << " cancelled, rolled back");
            reason = std::make_unique<SyncSessionCancelledException>(cancelled);
        } catch (const std::exception& error) {
            TRIGGER_ERROR("trigger::SyncSession::sync - merge of " << remotePath.string()
                                                                   << " failed, rolled back: " << error.what());
            reason = std::make_unique<SyncSessionMergeFailedException>(
                "trigger::SyncSession::sync - merge of " + remotePath.string() + " failed: " + error.what());
        } catch (...) {
            TRIGGER_ERROR("trigger::SyncSession::sync - merge of " << remotePath.string()
                                                                   << " failed with an unknown exception, rolled back");
            reason = std::make_unique<SyncSessionMergeFailedException>(
                "trigger::SyncSession::sync - merge of " + remotePath.string() + " failed with an unknown exception");
        }
    }
    if (spillThreshold) {
        db.execute("PRAGMA main.cache_spill = " + std::to_string(*spillThreshold));
    }
    if (enforcedForeignKeys && db.execute("PRAGMA foreign_keys = ON") != SQLITE_OK) {
        TRIGGER_ERROR("trigger::SyncSession::sync - failed to switch foreign keys back on: " << db.error_msg());
    }
    remote->detach();

    try {
        if (!reason) {
            TRIGGER_INFO("trigger::SyncSession::sync - applied " << applied.size() << " revisions");
            if (done) {
                done(applied, context);
            }
        } else if (didCancel) {
            didCancel(context, *reason);
        }
    } catch (const std::exception& error) {
        TRIGGER_ERROR("trigger::SyncSession::sync - a callback failed after the merge: " << error.what());
    } catch (...) {
        TRIGGER_ERROR("trigger::SyncSession::sync - a callback failed after the merge");
    }
}

std::size_t SyncSession::cleanChangeLog(sqlite3* handle)
{
    if (!handle) {
        TRIGGER_ERROR("trigger::SyncSession::cleanChangeLog - no database handle");
        return 0;
    }
    std::size_t removed = 0;
    try {
        auto db = sqlite3pp::database::borrow(handle);
        std::vector<long long> older;
        {
            sqlite3pp::query rows(db,
                "SELECT rid FROM (SELECT rowid AS rid, ROW_NUMBER() OVER (PARTITION BY modTable, "
                "modUUID, modColumn ORDER BY modifiedDate DESC, device DESC, rowid DESC) AS rank "
                "FROM changeLog WHERE modType = 2) WHERE rank > 1 ORDER BY rid");
            for (const auto& row : rows) {
                older.push_back(row.get_int64(0));
            }
        }
        sqlite3pp::command remove(db, "DELETE FROM changeLog WHERE rowid = ?");
        for (std::size_t start = 0; start < older.size(); start += cleanBatchSize) {
            const std::size_t end = std::min(older.size(), start + cleanBatchSize);
            // Inside a caller's transaction the batches join it; otherwise each is one transaction.
            std::unique_ptr<Transaction> transaction;
            if (!db.in_transaction()) {
                transaction = std::make_unique<Transaction>(db, Transaction::Mode::Immediate);
            }
            for (std::size_t i = start; i < end; ++i) {
                remove.bind(1, static_cast<std::int64_t>(older[i]));
                remove.execute_or_throw();
            }
            if (transaction) {
                transaction->commit();
            }
            removed = end;
        }
        TRIGGER_INFO("trigger::SyncSession::cleanChangeLog - removed " << removed << " superseded update rows");
    } catch (const std::exception& error) {
        TRIGGER_ERROR("trigger::SyncSession::cleanChangeLog - failed after " << removed << " rows: " << error.what());
    }
    return removed;
}

std::string SyncSession::latestRevisionNotMadeByDevice(sqlite3* handle, const std::string& device, bool inRemote)
{
    if (!handle) {
        TRIGGER_ERROR("trigger::SyncSession::latestRevisionNotMadeByDevice - no database handle");
        return {};
    }
    try {
        auto db = sqlite3pp::database::borrow(handle);
        // The device id is bound: it arrives with remote data and must not become SQL.
        sqlite3pp::query latest(db,
            std::string("SELECT uuid FROM ") + (inRemote ? "remote." : "")
                + "revisionLog WHERE NOT device = ? ORDER BY modifiedDate DESC LIMIT 1");
        latest.bind_all(device);
        for (const auto& row : latest) {
            return row.get(0).value_or("");
        }
    } catch (const std::exception& error) {
        TRIGGER_ERROR("trigger::SyncSession::latestRevisionNotMadeByDevice - " << error.what());
    }
    return {};
}

} // namespace trigger
