#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace trigger {

// Writes a patch database: the library's schema (tables, indexes, views, triggers), the
// change-log and revision-log rows of the chosen revisions, the current content of every
// row those changes touch, the library metadata and the "schema_version" local-metadata row.
class DBPatch {
public:
    // library: an open connection to the library database, not inside a transaction.
    DBPatch(sqlite3* library, std::string path, std::vector<std::string> revisions);

    // True when the patch lies at exactly the given path. The file is written beside it under a
    // temporary name and renamed at the end, so a failure (logged, answered false) leaves no
    // half-written patch; an existing file at the path is replaced only by a complete patch.
    bool create();

private:
    void write(const std::string& partialPath);

    sqlite3* library_;
    std::string path_;
    std::vector<std::string> revisions_;
};

} // namespace trigger
