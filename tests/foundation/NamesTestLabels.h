#pragma once

#include "tests/support/TestSupport.h"

#include <QString>

#include <ostream>
#include <string>

// Failed comparisons of texts show the text, not its bytes.
namespace zr::test {

// A test parameter's text as a short label for test names: letters and digits
// kept, everything else (blanks, punctuation, non-ASCII bytes) as "_", so the
// names stay stable and safe for CTest.
inline void printLabel(const char* text, std::ostream* os)
{
    std::string label;
    for (const char* c = text; c && *c && label.size() < 40; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        label += ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) ? char(u) : '_';
    }
    *os << (label.empty() ? std::string("empty") : label);
}

} // namespace zr::test
