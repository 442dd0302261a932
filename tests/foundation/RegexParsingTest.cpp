/*
 * Runs short texts through the finders for DOIs, arXiv numbers, PIIs, years, e-mail addresses and
 * year ranges. Each table row becomes one parameterized test, and a nullptr expectation in the
 * identifier tables demands a null result. The PrintTo overloads give GoogleTest a readable label
 * for a row. Many rows are near misses, which pin where a pattern has to stop or refuse.
 */
#include "ZRFoundation/foundation/RegexParsing.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

namespace {

struct DOICase {
    const char* text;
    const char* doi; // nullptr: none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DOICase; otherwise the struct would be printed as bytes.
void PrintTo(const DOICase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class DOIValue : public testing::TestWithParam<DOICase> { };

// Sentence punctuation and an unpaired closing bracket are cut from the end, but paired brackets
// belong to the DOI: "(see 10.1016/j.cell.2009.01.042)" loses its ")", while
// "10.1016/S0140-6736(20)30183-5" stays whole. Three digits after "10." are too few for a match.
TEST_P(DOIValue, FindsTheFirstDOI)
{
    const DOICase& c = GetParam();
    const QString doi = zr::doiValue(QString::fromUtf8(c.text));
    // Tests for null and not just for empty, because a null string is how the finder says that
    // nothing was found.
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

TEST(DOIValues, FindsEveryDOIInOrderWithBracketsTrimmed)
{
    // A repeated DOI is listed again, so callers that want distinct values have to remove
    // duplicates themselves.
    EXPECT_EQ(zr::doiValues(QStringLiteral("(10.1000/a1) and doi:10.1038/B2. again 10.1000/a1")),
        (QStringList{QStringLiteral("10.1000/a1"), QStringLiteral("10.1038/B2"), QStringLiteral("10.1000/a1")}));
    EXPECT_TRUE(zr::doiValues(QStringLiteral("10.123/short")).isEmpty());
}

struct IdentifierCase {
    // The finder is part of the row, so one test body serves all functions with this signature.
    QString (*find)(const QString&);
    const char* text;
    const char* value; // nullptr: none
};

void PrintTo(const IdentifierCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class IdentifierValue : public testing::TestWithParam<IdentifierCase> { };

TEST_P(IdentifierValue, FindsTheFirstIdentifier)
{
    const IdentifierCase& c = GetParam();
    const QString value = c.find(QString::fromUtf8(c.text));
    if (!c.value)
        EXPECT_TRUE(value.isNull()) << c.text << " gave " << value.toStdString();
    else
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, IdentifierValue, testing::Values(
    IdentifierCase {zr::arXivValue, "arXiv:1501.00001v2 [hep-th]", "1501.00001v2"},
    IdentifierCase {zr::arXivValue, "see 0706.0001 and 1501.00001", "0706.0001"},
    IdentifierCase {zr::arXivValue, "arXiv:hep-th/9901001", "hep-th/9901001"},
    IdentifierCase {zr::arXivValue, "math.GT/0309136v1", "math.GT/0309136v1"},
    IdentifierCase {zr::arXivValue, "10.1000/182", nullptr},
    IdentifierCase {zr::arXivValue, "12345.6789", nullptr},
    IdentifierCase {zr::piiValue, "PII: S0140-6736(05)67890-1.", "S0140-6736(05)67890-1"},
    IdentifierCase {zr::piiValue, "pii/S014067360567890X", "S014067360567890X"},
    IdentifierCase {zr::piiValue, "S0140-6736(05)6789", nullptr},
    IdentifierCase {zr::piiValue, "no identifier", nullptr},
    IdentifierCase {zr::yearValue, "printed 1887, reprinted 1999", "1887"},
    IdentifierCase {zr::yearValue, "2099", "2099"},
    IdentifierCase {zr::yearValue, "1399 2100 12001", nullptr},
    IdentifierCase {zr::yearValue, "x1999", nullptr},
    IdentifierCase {zr::emailValue, "write to Jane.Doe+lists@mail.example.org today", "Jane.Doe+lists@mail.example.org"},
    IdentifierCase {zr::emailValue, "a..b@example.org", "b@example.org"},
    IdentifierCase {zr::emailValue, "user@-example.org", nullptr},
    IdentifierCase {zr::emailValue, "no address @ all", nullptr}));
// clang-format on

struct YearRangeCase {
    const char* text;
    qsizetype location;
    // Signed, as the second year minus the first: "2005--2001" gives 2005 and -4. A single year
    // has length 0, and a text without a year has location -1, also with length 0.
    qsizetype length;
};

void PrintTo(const YearRangeCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class YearRangeValue : public testing::TestWithParam<YearRangeCase> { };

TEST_P(YearRangeValue, ReadsTheFirstYearAndTheSpanToTheSecond)
{
    const YearRangeCase& c = GetParam();
    const zr::YearRange range = zr::yearRangeValue(QString::fromUtf8(c.text));
    EXPECT_EQ(range.location, c.location) << c.text;
    EXPECT_EQ(range.length, c.length) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, YearRangeValue, testing::Values(
    YearRangeCase {"2001-2005", 2001, 4},
    YearRangeCase {"1998:2001", 1998, 3},
    YearRangeCase {"2005--2001", 2005, -4},
    YearRangeCase {"1999-1999", 1999, 0},
    YearRangeCase {"in 1850", 1850, 0},
    YearRangeCase {"volume 12", -1, 0},
    YearRangeCase {"", -1, 0}));
// clang-format on

} // namespace
