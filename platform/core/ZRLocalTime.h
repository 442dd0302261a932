#pragma once

// Local time from the C library without having it look up the zone each time.
// Qt asks the library to look again (tzset) at every local-time conversion,
// which for the system's zone reads the zone file's status each time; code
// that converts once per record or per log line pays that every time. Here
// the zone is looked up again only when TZ has changed since this thread
// last looked (other conversions in the process still refresh it as before).

#include <cstdlib>
#include <ctime>
#include <string>

namespace zr {

// The local calendar fields of a moment; false when the library cannot give them.
inline bool localTimeOf(std::time_t moment, std::tm& fields)
{
    thread_local bool looked = false;
    thread_local bool hadZone = false;
    thread_local std::string zone;
    const char* current = std::getenv("TZ");
    if (!looked || hadZone != (current != nullptr) || (current && zone != current)) {
        tzset();
        looked = true;
        hadZone = current != nullptr;
        zone = current ? current : "";
    }
    return localtime_r(&moment, &fields) != nullptr;
}

} // namespace zr
