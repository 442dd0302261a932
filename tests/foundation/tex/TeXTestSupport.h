#pragma once

#include <QString>

namespace zr::test::tex {

inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// One row of a table of conversions.
struct Case {
    const char* input;
    const char* expected;
};

} // namespace zr::test::tex
