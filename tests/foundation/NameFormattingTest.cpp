/*
 * Checks how name components are joined into display strings, initials and numbered formats. Many
 * tests parse a text into a component map first and format that map, so their expected values also
 * depend on the parser; others build the map by hand for cases that need exact components. The
 * last test replaces the map with a lookup function, which the formatter asks by key.
 */
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QVariantMap name(const char* text)
{
    return zr::parsedName(QString::fromUtf8(text));
}

TEST(NameComponentsAndSeparators, SeparatorGoesInOnlyBetweenValuesWithContent)
{
    // "b" is present but null and must be treated like a missing key. In the first list below that
    // drops "-" together with b, leaving "+" as the separator right before c.
    const QVariantMap map{{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QString()},
        {QStringLiteral("c"), QStringLiteral("C")}, {QStringLiteral("n"), 7}};
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    // The separator before a key is the one right before it in the list.
    EXPECT_EQ(zr::stringWithNameComponentsAndSeparators(map, {a, QStringLiteral("-"), b, QStringLiteral("+"), c}),
        QStringLiteral("A+C"));
    // Nothing is put before the first value, even after skipped keys.
    EXPECT_EQ(zr::stringWithNameComponentsAndSeparators(map, {b, QStringLiteral("-"), c, QStringLiteral("+"), a}),
        QStringLiteral("C+A"));
    // An empty separator adds nothing; missing keys are skipped; numbers count as values.
    EXPECT_EQ(zr::stringWithNameComponentsAndSeparators(map,
                  {a, QString(), c, QStringLiteral(" "), QStringLiteral("missing"), QStringLiteral("/"),
                      QStringLiteral("n")}),
        QStringLiteral("AC/7"));
    EXPECT_EQ(zr::stringWithNameComponentsAndSeparators(map, {}), QString());
    EXPECT_EQ(zr::stringWithNameComponentsAndSeparators(map, {b}), QString());
}

TEST(NameComponentsAndSeparators, ConditionalSpaceIsLeftOutAfterAnApostrophe)
{
    EXPECT_EQ(ZRConditionalSpaceMarker, QStringLiteral("ZR_CONDITIONAL_SPACE_MARKER"));
    const QString p = QStringLiteral("p"), l = QStringLiteral("l");
    // The marker between particle and last name becomes a space unless the particle ends in a
    // straight or curly apostrophe. With no particle nothing is put before the name.
    const auto join = [&](const char* particle) {
        const QVariantMap map{{p, QString::fromUtf8(particle)}, {l, QStringLiteral("Alembert")}};
        return zr::stringWithNameComponentsAndSeparators(map, {p, ZRConditionalSpaceMarker, l});
    };
    EXPECT_EQ(join("d'"), QStringLiteral("d'Alembert"));
    EXPECT_EQ(join("d\u2019"), QString::fromUtf8("d\u2019Alembert"));
    EXPECT_EQ(join("de"), QStringLiteral("de Alembert"));
    EXPECT_EQ(join(""), QStringLiteral("Alembert"));
}

// A text and the four strings its parsed components must give.
struct FormatCase {
    const char* text;
    const char* prename;
    const char* surname;
    const char* full;
    const char* standard;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter,
// so it has to stay beside FormatCase.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class NameStrings : public testing::TestWithParam<FormatCase> { };

TEST_P(NameStrings, JoinTheComponents)
{
    const FormatCase& c = GetParam();
    const QVariantMap n = name(c.text);
    EXPECT_EQ(zr::prenameString(n), QString::fromUtf8(c.prename));
    EXPECT_EQ(zr::surnameString(n), QString::fromUtf8(c.surname));
    EXPECT_EQ(zr::fullNameString(n), QString::fromUtf8(c.full));
    // The standard form puts the particle and suffix with the surname, before the comma: "Martin
    // Luther King, Jr." becomes "King Jr., Martin Luther". Without a prename there is no comma, as
    // for the organization.
    EXPECT_EQ(zr::standardNameString(n), QString::fromUtf8(c.standard));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RealNames, NameStrings, testing::Values(
    FormatCase {"Jan van Berg", "Jan", "van Berg", "Jan van Berg", "van Berg, Jan"},
    FormatCase {"Jean le Rond d'Alembert", "Jean le Rond", "d'Alembert", "Jean le Rond d'Alembert", "d'Alembert, Jean le Rond"},
    FormatCase {"Berg, Jan van", "Jan", "van Berg", "Jan van Berg", "van Berg, Jan"},
    FormatCase {"Martin Luther King, Jr.", "Martin Luther", "King Jr.", "Martin Luther King Jr.", "King Jr., Martin Luther"},
    FormatCase {"Guillaume de l'Hôpital", "Guillaume", "de l'Hôpital", "Guillaume de l'Hôpital", "de l'Hôpital, Guillaume"},
    FormatCase {"{World Health Organization}", "", "World Health Organization", "World Health Organization", "World Health Organization"}));
// clang-format on

TEST(NameStrings, BothParticlesAppearInOrder)
{
    // Built by hand to have both particles set at once; the dropping one comes first.
    const QVariantMap n{{ZRDroppingParticleKey, QStringLiteral("van")},
        {ZRNonDroppingParticleKey, QStringLiteral("der")}, {ZRLastNameKey, QStringLiteral("Berg")},
        {ZRFirstNameKey, QStringLiteral("Jan")}};
    EXPECT_EQ(zr::surnameString(n), QStringLiteral("van der Berg"));
    EXPECT_EQ(zr::standardNameString(n), QStringLiteral("van der Berg, Jan"));
}

TEST(NameInitials, AreFirstLettersOfTheGivenWords)
{
    // Parsed as first name John and middle names Ronald Reuel, hence two middle initials and three
    // in all.
    const QVariantMap tolkien = name("John Ronald Reuel Tolkien");
    EXPECT_EQ(zr::middleInitialsString(tolkien), QStringLiteral("RR"));
    EXPECT_EQ(zr::prenameInitialsString(tolkien), QStringLiteral("JRR"));
    EXPECT_EQ(zr::spacedMiddleInitialsString(tolkien), QStringLiteral("R R"));
    EXPECT_EQ(zr::spacedPrenameInitialsString(tolkien), QStringLiteral("J R R"));
    // Initials come from the matching key: accents go, hyphenated names give one letter.
    EXPECT_EQ(zr::prenameInitialsString(name("Émile Jean-Paul Zola")), QStringLiteral("EJ"));
    // A word without a letter or digit ("-") gives no initial.
    const QVariantMap dash{{ZRFirstNameKey, QStringLiteral("Anna")}, {ZRMiddleNamesKey, QStringLiteral("- Maria")}};
    // The skipped word leaves no extra space either: the result has one space between A and M.
    EXPECT_EQ(zr::spacedPrenameInitialsString(dash), QStringLiteral("A M"));
    EXPECT_EQ(zr::middleInitialsString(name("Berg")), QString());
}

struct InFormat {
    // 0 to 6 select a layout; 7 and -1 give the same result as 0.
    int format;
    const char* tolkien;
    const char* alembert;
};

void PrintTo(const InFormat& c, std::ostream* os)
{
    *os << "format" << (c.format < 0 ? "_minus" : "") << std::abs(c.format);
}

class NameStringInFormat : public testing::TestWithParam<InFormat> { };

TEST_P(NameStringInFormat, FormatsTheName)
{
    const InFormat& c = GetParam();
    // In this name the suffix stays with the surname wherever the surname appears; the second name
    // shows that the lower-case "le" gives a capital L.
    EXPECT_EQ(zr::nameStringInFormat(name("Tolkien, John Ronald Reuel, Jr."), c.format), QString::fromUtf8(c.tolkien));
    EXPECT_EQ(zr::nameStringInFormat(name("Jean le Rond d'Alembert"), c.format), QString::fromUtf8(c.alembert));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, NameStringInFormat, testing::Values(
    InFormat {0, "John Ronald Reuel Tolkien Jr.", "Jean le Rond d'Alembert"},
    InFormat {1, "John RR Tolkien Jr.", "Jean LR d'Alembert"},
    InFormat {2, "JRR Tolkien Jr.", "JLR d'Alembert"},
    InFormat {3, "Tolkien Jr., John Ronald Reuel", "d'Alembert, Jean le Rond"},
    InFormat {4, "Tolkien Jr., John RR", "d'Alembert, Jean LR"},
    InFormat {5, "J R R", "J L R"},
    InFormat {6, "Tolkien Jr.", "d'Alembert"},
    InFormat {7, "John Ronald Reuel Tolkien Jr.", "Jean le Rond d'Alembert"},
    InFormat {-1, "John Ronald Reuel Tolkien Jr.", "Jean le Rond d'Alembert"}));
// clang-format on

TEST(NameStringInFormat, WorksOnAnyObjectThatAnswersTheKeys)
{
    // An author-like object: answers the components and its own stored
    // initials, which win over the computed ones.
    const zr::NameValueLookup author = [](const QString& key) -> QVariant {
        if (key == ZRLastNameKey)
            return QStringLiteral("Berg");
        if (key == ZRFirstNameKey)
            return QStringLiteral("Jan");
        if (key == ZRMiddleNamesKey)
            return QStringLiteral("Pieter Klaas");
        // The stored initials are asked for under this key, so format 1 shows "P.K." with its
        // dots.
        if (key == QLatin1String("middleInitialsString"))
            return QStringLiteral("P.K.");
        // An invalid value stands for a key without content, such as the suffix or a particle
        // here, and adds nothing to the result.
        return {};
    };
    EXPECT_EQ(zr::nameStringInFormat(author, 1), QStringLiteral("Jan P.K. Berg"));
    // The dots of the stored initials don't reach this format, which runs all the initials
    // together.
    EXPECT_EQ(zr::nameStringInFormat(author, 2), QStringLiteral("JPK Berg"));
    EXPECT_EQ(zr::nameStringInFormat(author, 6), QStringLiteral("Berg"));
}

} // namespace
