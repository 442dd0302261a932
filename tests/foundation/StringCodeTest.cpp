/*
 * Checks the text code that stores a name as numbered components, such as "[1] Berg [4] Jan ", in
 * both directions. Writing takes a map or a lookup function and numbers the components by their
 * place in the key list. Reading rebuilds the map and, at a fault, keeps what it had and logs two
 * error lines. The fixture for faults catches those lines through the log's sink, which is shared
 * by the whole process and so has to be reset after each test.
 */
#include "ZRFoundation/foundation/StringCode.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "platform/core/ZRLog.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

namespace {

// The order is part of the format: a key's position plus one is its number in the code, so moving
// a key would change the meaning of codes already written.
TEST(NameComponentKeys, AreTheSixKeysInCodeOrder)
{
    const QStringList expected{QStringLiteral("lastName"), QStringLiteral("nonDroppingParticle"),
        QStringLiteral("droppingParticle"), QStringLiteral("firstName"), QStringLiteral("middleNames"),
        QStringLiteral("suffix")};
    EXPECT_EQ(zr::nameComponentKeys(), expected);
    // Compares addresses: the function hands out one lasting list, not a fresh copy for each call.
    EXPECT_EQ(&zr::nameComponentKeys(), &zr::nameComponentKeys());
}

TEST(StringCode, NumbersTheComponentsWithContent)
{
    const QVariantMap berg{{ZRLastNameKey, QStringLiteral("Berg")}, {ZRDroppingParticleKey, QStringLiteral("van")},
        {ZRFirstNameKey, QStringLiteral("Jan")}, {ZRMiddleNamesKey, QString()}};
    // Empty components are skipped without renumbering the rest, so "van" stays 3 although there
    // is no 2. Each value is followed by a blank, the last one too.
    EXPECT_EQ(zr::stringCodeWithName(berg), QStringLiteral("[1] Berg [3] van [4] Jan "));

    const QVariantMap all{{ZRLastNameKey, QStringLiteral("L")}, {ZRNonDroppingParticleKey, QStringLiteral("N")},
        {ZRDroppingParticleKey, QStringLiteral("D")}, {ZRFirstNameKey, QStringLiteral("F")},
        {ZRMiddleNamesKey, QStringLiteral("M")}, {ZRSuffixKey, QStringLiteral("S")}};
    EXPECT_EQ(zr::stringCodeWithName(all), QStringLiteral("[1] L [2] N [3] D [4] F [5] M [6] S "));

    EXPECT_EQ(zr::stringCodeWithName(QVariantMap()), QString());
    // The institutional mark is not one of the six components, so a map holding only that gives an
    // empty code.
    EXPECT_EQ(zr::stringCodeWithName(QVariantMap{{ZRInstitutionalKey, true}}), QString());
}

TEST(StringCode, TakesAnyObjectThatAnswersTheKeys)
{
    QStringList asked;
    const zr::NameValueLookup author = [&asked](const QString& key) {
        asked.append(key);
        if (key == ZRLastNameKey)
            return QVariant(QStringLiteral("Alembert"));
        if (key == ZRDroppingParticleKey)
            return QVariant(QStringLiteral("d'"));
        return QVariant();
    };
    EXPECT_EQ(zr::stringCodeWithName(author), QStringLiteral("[1] Alembert [3] d' "));
    // The lookup is asked once for each key, in code order, even for keys it has no value for.
    EXPECT_EQ(asked, zr::nameComponentKeys());
}

TEST(StringCode, ParsedNamesRoundTrip)
{
    // The names cover particles, suffixes, several initials and square brackets, which are also
    // the code's own delimiters.
    for (const char* text : {"Jan van Berg", "Jean le Rond d'Alembert", "Martin Luther King, Jr.", "van Gogh, Vincent",
             "J. R. R. Tolkien", "Ibn Sina", "L[eslie] A. Aamport", "Aamport, L[eslie] A[nn]"}) {
        const QVariantMap name = zr::parsedName(QString::fromUtf8(text));
        EXPECT_EQ(zr::parsedNameFromStringCode(zr::stringCodeWithName(name)), name) << text;
    }
}

TEST(StringCode, ReadsValuesWithInnerBlanksAndIgnoresTextBeforeABracket)
{
    const QVariantMap expected{
        {ZRLastNameKey, QStringLiteral("Ortega y Gasset")}, {ZRFirstNameKey, QStringLiteral("José")}};
    EXPECT_EQ(zr::parsedNameFromStringCode(QStringLiteral("[1] Ortega y Gasset [4] José ")), expected);
    // Text before the first bracket is skipped, the final blank may be missing, and the components
    // may come in a different order.
    EXPECT_EQ(zr::parsedNameFromStringCode(QStringLiteral("junk[1] Ortega y Gasset [4] José")), expected);
    EXPECT_EQ(zr::parsedNameFromStringCode(QStringLiteral("[4] José [1] Ortega y Gasset ")), expected);
    EXPECT_TRUE(zr::parsedNameFromStringCode(QString()).isEmpty());
}

struct CodeError {
    const char* code;
    const char* message;
    // The components read before the fault, which the parser still returns.
    QVariantMap partial;
};

void PrintTo(const CodeError& c, std::ostream* os)
{
    zr::test::printLabel(c.code, os);
}

class StringCodeErrors : public testing::TestWithParam<CodeError> {
protected:
    void SetUp() override
    {
        zr::log::setSink([this](ZRLogFlag flag, const QString& line) {
            if (flag == ZRLogFlagError)
                lines.append(line);
        });
    }
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { zr::log::setSink({}); }
    QStringList lines;
};

TEST_P(StringCodeErrors, StopAtTheFirstFaultAndLogIt)
{
    const CodeError& c = GetParam();
    const QString code = QString::fromUtf8(c.code);
    const QVariantMap name = zr::parsedNameFromStringCode(code);
    // Comes before lines is looked at, so that messages still held by the log have reached the
    // sink.
    zr::log::flush();
    EXPECT_EQ(name, c.partial) << c.code;
    // An ASSERT, because the next checks index both lines and must not run with fewer. They
    // compare only the endings, which leaves room for a prefix from the log.
    ASSERT_EQ(lines.size(), 2) << c.code;
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8(c.message))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Error parsing name string code:\n") + code))
        << lines[1].toStdString();
}

// The partial result of the rows whose fault comes after a good "[1] Berg ". For "[1] Berg [4] [5]
// Jan " the fault is the missing content of 4, so 5 is never stored.
const QVariantMap berg{{ZRLastNameKey, QStringLiteral("Berg")}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(SevenFaults, StringCodeErrors, testing::Values(
    CodeError {"Berg", "Error parsing name string code: no opening bracket", {}},
    CodeError {"[1] Berg [x] Jan ", "Error parsing name string code: no integer after bracket", berg},
    CodeError {"[1] Berg [4 Jan ", "Error parsing name string code: no closing bracket", berg},
    CodeError {"[1] Berg [7] Jan ", "Error parsing name string code: component index 7 out of bounds", berg},
    CodeError {"[0] Berg ", "Error parsing name string code: component index 0 out of bounds", {}},
    CodeError {"[1] Berg [-2] Jan ", "Error parsing name string code: component index -2 out of bounds", berg},
    CodeError {"[1] Berg [1] Smith ", "Error parsing name string code: more than one component 1 = 'lastName'", berg},
    CodeError {"[1] Berg [4]Jan ", "Error parsing name string code: no space after component 4 = 'firstName'", berg},
    CodeError {"[1] Berg [4] [5] Jan ", "Error parsing name string code: no content for component 4 = 'firstName'", berg},
    CodeError {"[1] Berg [4] ", "Error parsing name string code: no content for component 4 = 'firstName'", berg}));
// clang-format on

} // namespace
