#pragma once

#include <string>

namespace trigger {

// A link from a column of one synchronised table to the uuid of a row of another, given as
// plain data where the schema declares no REFERENCES.
struct SyncLink {
    enum class OnDelete {
        // The linking row goes with the row it links to: a row that only links two records, or
        // one owned by the record it names.
        Cascade,
        // The column is cleared: records that live on their own outlast the one they point at.
        SetNull,
    };

    std::string table; // the table holding the link
    std::string column; // its column holding the uuid of the linked row
    std::string parentTable; // the table of the linked row
    OnDelete onDelete = OnDelete::Cascade;
};

} // namespace trigger
