#pragma once

#include <cstddef>
#include <string>

namespace trigger {

// One revision of a library database: the node of a revision graph.
struct DBRevisionSet {
    std::string uuid;
    std::string localParent; // the revision its device worked on before; empty for none
    std::string remoteParent; // a revision merged in from another device; empty for none
    std::string device;
    double modifiedDate = 0; // seconds since 1970
    std::size_t changeCount = 0; // change-log rows of the revision

    bool operator==(const DBRevisionSet& other) const = default;
};

} // namespace trigger
