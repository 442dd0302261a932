#pragma once

#include "mergeloom/SyncLink.h"
#include "mergeloom/sqlite3pp/database.h"
#include "mergeloom/sqlite3pp/value.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace trigger::test {

// A path inside the running test's own home folder.
inline std::string homeFile(const std::string& name)
{
    return (std::filesystem::path(std::getenv("HOME")) / name).string();
}

// A library database of the test schema on one device: its own connection with the four
// capture functions registered, a current revision, edit helpers that wait for the next
// millisecond (so that changes made one after another never share a time), patch export
// and merging on a private connection as the sync bridge does it.
class TestLibrary {
public:
    struct MergeResult {
        bool done = false;
        bool cancelled = false;
        bool cancelledByShouldCancel = false; // did-cancel's reason was the should-cancel answer
        std::string reason; // did-cancel's reason
        std::vector<std::string> applied;
        std::vector<std::string> events; // callback names in call order (status and progress once each)
    };
    struct MergeOptions {
        std::function<bool()> shouldCancel;
        // The merge connection enforces foreign keys, as an application connection may.
        bool foreignKeys = false;
        // Sees the merge's private connection once it is open, before the merge starts.
        std::function<void(sqlite3*)> connectionOpened;
        // The session's synchronised tables; without them the session's default.
        std::optional<std::vector<std::string>> tables;
        // Links the schema does not declare.
        std::vector<trigger::SyncLink> links;
    };

    TestLibrary(std::string path, std::string device);

    sqlite3* handle() const { return db_.handle(); }
    sqlite3pp::database& db() { return db_; }
    const std::string& path() const { return path_; }
    const std::string& device() const { return device_; }
    const std::string& currentRevision() const { return revision_; }

    // Starts a new current revision whose local parent is the previous one.
    std::string newRevision();
    void setCapture(bool enabled) { capture_ = enabled; }

    void exec(const std::string& sql);
    void execBound(const std::string& sql, const std::vector<sqlite3pp::value>& arguments);
    long long count(const std::string& sql);
    std::optional<std::string> text(const std::string& sql);

    std::string addPublication(const std::string& title, int year = 2000);
    std::string addAuthor(const std::string& lastName, const std::string& firstName);
    std::string addLink(const std::string& publication, const std::string& author, int position);
    void set(
        const std::string& table, const std::string& uuid, const std::string& column, const sqlite3pp::value& value);
    void remove(const std::string& table, const std::string& uuid);

    // Rows of the data tables ordered by uuid, every column but the row id, each value with its type.
    std::string dumpData();
    // dumpData plus the change log (in row order) and the revision log.
    std::string dumpEverything();

    // Closes the current revision and writes its patch into folder, named by the revision id.
    std::string exportPatch(const std::string& folder);
    // Writes a patch of the given revisions at path without closing anything.
    bool writePatch(const std::string& path, const std::vector<std::string>& revisions);
    // Merges a patch on a private connection; throws what sync throws.
    MergeResult merge(const std::string& patchPath, const MergeOptions& options);
    MergeResult merge(const std::string& patchPath, std::function<bool()> shouldCancel = {}, bool foreignKeys = false);

    static std::string schemaPath();
    static std::string triggersPath();
    static std::string readFile(const std::string& path);
    static void waitForNextMillisecond();

private:
    std::string dumpTable(const std::string& table, const std::string& order, bool withRowid);

    std::string path_;
    std::string device_;
    sqlite3pp::database db_;
    std::string revision_;
    bool capture_ = true;
};

} // namespace trigger::test
