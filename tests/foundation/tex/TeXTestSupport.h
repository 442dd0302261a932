#pragma once

#include "tests/support/TestSupport.h"

#include <QString>

namespace zr::test::tex {

using zr::test::u;

// One row of a table of conversions.
struct Case {
    const char* input;
    const char* expected;
};

} // namespace zr::test::tex
