#include "ZRFoundation/foundation/RegexParsing.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

namespace {

struct DOICase {
    const char* text;
    const char* doi; // nullptr: none
};

void PrintTo(const DOICase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class DOIValue : public testing::TestWithParam<DOICase> { };

TEST_P(DOIValue, FindsTheFirstDOI)
{
    const DOICase& c = GetParam();
    const QString doi = zr::doiValue(QString::fromUtf8(c.text));
    if (!c.doi)
        EXPECT_TRUE(doi.isNull()) << c.text << " gave " << doi.toStdString();
    else
        EXPECT_EQ(doi, QString::fromUtf8(c.doi)) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, DOIValue, testing::Values(
    DOICase {"10.1000/182", "10.1000/182"},
    DOICase {"doi:10.1038/nphys1170.", "10.1038/nphys1170"},
    DOICase {"https://doi.org/10.1002/(SICI)1097-4571(199806)49:8<693::AID-ASI4>3.0.CO;2-0 more",
             "10.1002/(SICI)1097-4571(199806)49:8<693::AID-ASI4>3.0.CO;2-0"},
    DOICase {"(see 10.1016/j.cell.2009.01.042)", "10.1016/j.cell.2009.01.042"},
    DOICase {"10.1016/S0140-6736(20)30183-5", "10.1016/S0140-6736(20)30183-5"},
    DOICase {"first 10.12345/abc, then 10.1000/xyz", "10.12345/abc"},
    DOICase {"10.1000.10/nested", "10.1000.10/nested"},
    DOICase {"10.123/short-registrant", nullptr},
    DOICase {"no identifier here", nullptr},
    DOICase {"", nullptr}));
// clang-format on

} // namespace
