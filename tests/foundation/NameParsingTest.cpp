/*
 * Checks how names written by people are split into components, alone or in a list, with tables of
 * texts and expected results. The single-name tables turn an Expected into a component map and
 * compare it with the parser's map as JSON text; the list table compares standard names instead,
 * so it needs the formatter too. Expected keys must match exactly: a component without content has
 * to be missing from the map. The last test also swaps the shared log sink and level, and must
 * undo that before it ends.
 */
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "platform/core/ZRLog.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The components a name should give. A field left at its default means that the key must be
// absent, not that it holds an empty string.
struct Expected {
    const char* last = "";
    const char* first = "";
    const char* middle = "";
    const char* dropping = "";
    const char* nonDropping = "";
    const char* suffix = "";
    bool institutional = false;
};

QVariantMap nameMap(const Expected& e)
{
    QVariantMap map;
    const auto put = [&map](const QString& key, const char* value) {
        if (*value)
            map.insert(key, QString::fromUtf8(value));
    };
    put(ZRLastNameKey, e.last);
    put(ZRFirstNameKey, e.first);
    put(ZRMiddleNamesKey, e.middle);
    put(ZRDroppingParticleKey, e.dropping);
    put(ZRNonDroppingParticleKey, e.nonDropping);
    put(ZRSuffixKey, e.suffix);
    // Inserted only when true, so a parser that stored false for a person would fail the
    // comparison.
    if (e.institutional)
        map.insert(ZRInstitutionalKey, true);
    return map;
}

// Gives the map as one line of JSON. The keys come out sorted, so equal maps give equal text, and
// a failed comparison shows readable components.
QString show(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

struct NameCase {
    const char* text;
    Expected expected;
};

// Has to stay in the namespace of NameCase, where GoogleTest looks for it when it prints a
// parameter.
void PrintTo(const NameCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

// Runs parsedName on whole names. For an institution the last name holds the whole text, comma
// included, as in "Smith Inc., John", and no other name component is set.
class ParsedName : public testing::TestWithParam<NameCase> { };

TEST_P(ParsedName, GivesTheComponents)
{
    const NameCase& c = GetParam();
    // Run-together initials are separated, so "J.R.R. Tolkien" gives the first name "J." and the
    // middle names "R. R.", the same as the spaced form.
    const QVariantMap parsed = zr::parsedName(QString::fromUtf8(c.text));
    // The particle's place decides its key: "Berg, Jan van" and "Jan van Berg" give a dropping
    // "van", but "van Berg, Jan", with it in front of the surname before the comma, gives a
    // non-dropping one.
    EXPECT_EQ(show(parsed), show(nameMap(c.expected))) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(RealNames, ParsedName, testing::Values(
    NameCase {"Jan van Berg", {.last = "Berg", .first = "Jan", .dropping = "van"}},
    NameCase {"Jean le Rond d'Alembert", {.last = "Alembert", .first = "Jean", .middle = "le Rond", .dropping = "d'"}},
    NameCase {"Jean de la Fontaine", {.last = "Fontaine", .first = "Jean", .dropping = "de la"}},
    NameCase {"Martin Luther King, Jr.", {.last = "King", .first = "Martin", .middle = "Luther", .suffix = "Jr."}},
    NameCase {"Martin Luther King Jr.", {.last = "King", .first = "Martin", .middle = "Luther", .suffix = "Jr."}},
    NameCase {"King, Martin Luther, Jr.", {.last = "King", .first = "Martin", .middle = "Luther", .suffix = "Jr."}},
    NameCase {"King, Jr., Martin Luther", {.last = "King", .first = "Martin", .middle = "Luther", .suffix = "Jr."}},
    NameCase {"Berg, Jan van", {.last = "Berg", .first = "Jan", .dropping = "van"}},
    NameCase {"van Berg, Jan", {.last = "Berg", .first = "Jan", .nonDropping = "van"}},
    NameCase {"Ludwig van Beethoven", {.last = "Beethoven", .first = "Ludwig", .dropping = "van"}},
    NameCase {"Vincent van Gogh", {.last = "Gogh", .first = "Vincent", .dropping = "van"}},
    NameCase {"van Gogh, Vincent", {.last = "Gogh", .first = "Vincent", .nonDropping = "van"}},
    NameCase {"de Gaulle, Charles", {.last = "Gaulle", .first = "Charles", .nonDropping = "de"}},
    NameCase {"d'Alembert, Jean le Rond", {.last = "Alembert", .first = "Jean", .middle = "le Rond", .nonDropping = "d'"}},
    NameCase {"Guillaume de l'Hôpital", {.last = "Hôpital", .first = "Guillaume", .dropping = "de l'"}},
    NameCase {"'t Hooft, Gerard", {.last = "Hooft", .first = "Gerard", .nonDropping = "'t"}},
    NameCase {"Jean-Paul Sartre", {.last = "Sartre", .first = "Jean-Paul"}},
    NameCase {"Anna Maria Luisa Schmidt", {.last = "Schmidt", .first = "Anna", .middle = "Maria Luisa"}},
    NameCase {"Schmidt-Rottluff, Karl Heinz", {.last = "Schmidt-Rottluff", .first = "Karl", .middle = "Heinz"}},
    NameCase {"Ibn Sina", {.last = "Ibn Sina"}},
    NameCase {"Abu Ali Ibn Sina", {.last = "Ibn Sina", .first = "Abu", .middle = "Ali"}},
    NameCase {"J. R. R. Tolkien", {.last = "Tolkien", .first = "J.", .middle = "R. R."}},
    NameCase {"Tolkien, J.R.R.", {.last = "Tolkien", .first = "J.", .middle = "R. R."}},
    NameCase {"J.R.R. Tolkien", {.last = "Tolkien", .first = "J.", .middle = "R. R."}},
    NameCase {"García Márquez, Gabriel", {.last = "García Márquez", .first = "Gabriel"}},
    NameCase {"José Ortega y Gasset", {.last = "Ortega y Gasset", .first = "José"}},
    NameCase {"Henry Ford II", {.last = "Ford", .first = "Henry", .suffix = "II"}},
    NameCase {"Smith, John, III", {.last = "Smith", .first = "John", .suffix = "III"}},
    NameCase {"Al Gore", {.last = "Gore", .first = "Al"}},
    NameCase {"Berg", {.last = "Berg"}},
    // Plain capitalised words, and the words that make such a name more than that.
    NameCase {"Smith , John", {.last = "Smith", .first = "John"}},
    NameCase {"O'Brien, Mary-Kate", {.last = "O'Brien", .first = "Mary-Kate"}},
    NameCase {"Garcia Lopez, Maria Jose Ana", {.last = "Garcia Lopez", .first = "Maria", .middle = "Jose Ana"}},
    NameCase {"A. B. Smith", {.last = "Smith", .first = "A.", .middle = "B."}},
    NameCase {"Mary Smith-Jones", {.last = "Smith-Jones", .first = "Mary"}},
    NameCase {"Abu Bakr", {.last = "Abu Bakr"}},
    NameCase {"Smith Inc., John", {.last = "Smith Inc., John", .institutional = true}},
    NameCase {"Karl UNIVERSIT\xc3\x84T", {.last = "Karl UNIVERSIT\xc3\x84T", .institutional = true}},
    NameCase {"Smith, John, Jr", {.last = "Smith", .first = "John", .suffix = "Jr"}},
    NameCase {"  Jan   van\tBerg  ", {.last = "Berg", .first = "Jan", .dropping = "van"}},
    // All lower case: only known particles count as particles.
    NameCase {"jan van berg", {.last = "berg", .first = "jan", .dropping = "van"}},
    // Braces keep words together and literal.
    NameCase {"Jan {van Berg}", {.last = "van Berg", .first = "Jan"}},
    NameCase {"{Barnes and Noble}", {.last = "Barnes and Noble", .institutional = true}},
    NameCase {"{World Health Organization}", {.last = "World Health Organization", .institutional = true}},
    NameCase {"World Health Organization", {.last = "World Health Organization", .institutional = true}},
    NameCase {"Max Planck Institute for Chemistry", {.last = "Max Planck Institute for Chemistry", .institutional = true}}));
// clang-format on

TEST(ParsedName, TextWithoutALastNameGivesAnEmptyMap)
{
    // None of these has a word left for a last name: blanks, a lone comma and an empty pair of
    // braces count as nothing.
    for (const char* text : {"", "   ", ",", "{}", " , "})
        EXPECT_TRUE(zr::parsedName(QString::fromUtf8(text)).isEmpty()) << text;
}

TEST(ParsedName, ComponentsRoundTripThroughTheStandardName)
{
    // The standard name is how authors are stored; reading it back must give
    // the same components, particles and suffix included.
    for (const char* text : {"Jan van Berg", "Jean le Rond d'Alembert", "Jean de la Fontaine",
             "Martin Luther King, Jr.", "J. R. R. Tolkien", "Guillaume de l'Hôpital"}) {
        const QVariantMap name = zr::parsedName(QString::fromUtf8(text));
        const QVariantMap again = zr::parsedName(zr::standardNameString(name));
        // The maps aren't compared whole because the particle changes its key: "Jan van Berg" has
        // a dropping "van", but its standard name "van Berg, Jan" reads back as non-dropping. The
        // full name joins both kinds the same way and so still matches.
        EXPECT_EQ(zr::fullNameString(again), zr::fullNameString(name)) << text;
        EXPECT_EQ(again.value(ZRLastNameKey), name.value(ZRLastNameKey)) << text;
        EXPECT_EQ(again.value(ZRSuffixKey), name.value(ZRSuffixKey)) << text;
    }
}

// Parses a family name by itself. With no given name in front, a particle counts as non-dropping,
// and a lone "van" becomes the last name because no other word is left.
class ParsedLastName : public testing::TestWithParam<NameCase> { };

TEST_P(ParsedLastName, GivesParticlesLastNameAndSuffix)
{
    const NameCase& c = GetParam();
    // Braces here only keep the words together: "{van Berg}" gives one last name without the
    // institutional mark.
    EXPECT_EQ(show(zr::parsedLastName(QString::fromUtf8(c.text))), show(nameMap(c.expected))) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(FamilyNames, ParsedLastName, testing::Values(
    NameCase {"Berg", {.last = "Berg"}},
    NameCase {"van Berg", {.last = "Berg", .nonDropping = "van"}},
    NameCase {"van der Berg", {.last = "Berg", .nonDropping = "van der"}},
    NameCase {"de la Fontaine", {.last = "Fontaine", .nonDropping = "de la"}},
    NameCase {"d'Alembert", {.last = "Alembert", .nonDropping = "d'"}},
    NameCase {"King Jr.", {.last = "King", .suffix = "Jr."}},
    NameCase {"King, Jr.", {.last = "King", .suffix = "Jr."}},
    NameCase {"Ortega y Gasset", {.last = "Ortega y Gasset"}},
    NameCase {"{van Berg}", {.last = "van Berg"}},
    NameCase {"van", {.last = "van"}}));
// clang-format on

TEST(ParsedLastName, EmptyTextGivesAnEmptyMap)
{
    EXPECT_TRUE(zr::parsedLastName(QString()).isEmpty());
    EXPECT_TRUE(zr::parsedLastName(QStringLiteral("  ")).isEmpty());
}

// Parses given names by themselves: the first word is the first name and the rest, joined by
// single spaces, are the middle names. "J.R.R." therefore gives "J." and "R. R.", and empty text
// gives an empty map.
class ParsedFirstNames : public testing::TestWithParam<NameCase> { };

TEST_P(ParsedFirstNames, GivesTheFirstNameAndTheMiddleNames)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(show(zr::parsedFirstNames(QString::fromUtf8(c.text))), show(nameMap(c.expected))) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GivenNames, ParsedFirstNames, testing::Values(
    NameCase {"John", {.first = "John"}},
    NameCase {"Chidi N.", {.first = "Chidi", .middle = "N."}},
    NameCase {"J.R.R.", {.first = "J.", .middle = "R. R."}},
    NameCase {" María  José ", {.first = "María", .middle = "José"}},
    NameCase {"", {}}));
// clang-format on

struct ListCase {
    const char* text;
    std::vector<const char*> standardNames;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

// Splits a list of names, where a comma can mean two things. "Berg, Jan" stays one name, "Jan van
// Berg, John Smith" becomes two, and "Berg, Jan, Smith, John" is read as two pairs.
class ParsedNames : public testing::TestWithParam<ListCase> { };

TEST_P(ParsedNames, SplitsAtTheSeparators)
{
    const ListCase& c = GetParam();
    QStringList got;
    // Comparing standard names checks the count and order of the names as well as their parts, but
    // not which kind of particle was found.
    for (const QVariantMap& name : zr::parsedNames(QString::fromUtf8(c.text)))
        got.append(zr::standardNameString(name));
    QStringList expected;
    for (const char* name : c.standardNames)
        expected.append(QString::fromUtf8(name));
    EXPECT_EQ(got, expected) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lists, ParsedNames, testing::Values(
    // The comma inverts a single name...
    ListCase {"Berg, Jan", {"Berg, Jan"}},
    ListCase {"Berg, Jan van", {"van Berg, Jan"}},
    ListCase {"Martin Luther King, Jr.", {"King Jr., Martin Luther"}},
    ListCase {"Ortega y Gasset, José", {"Ortega y Gasset, José"}},
    // ...or separates names.
    ListCase {"Jan van Berg, John Smith", {"van Berg, Jan", "Smith, John"}},
    ListCase {"Berg, Jan, Smith, John", {"Berg, Jan", "Smith, John"}},
    ListCase {"Tolkien, J. R. R., Lewis, C. S.", {"Tolkien, J. R. R.", "Lewis, C. S."}},
    ListCase {"Berg, Jan, John Smith", {"Berg, Jan", "Smith, John"}},
    // "and", ", and" and ";" always separate.
    ListCase {"Berg, Jan and Smith, John", {"Berg, Jan", "Smith, John"}},
    ListCase {"Berg, Jan AND Smith, John", {"Berg, Jan", "Smith, John"}},
    ListCase {"Berg, Jan; Smith, John;Lee, Anne", {"Berg, Jan", "Smith, John", "Lee, Anne"}},
    ListCase {"Jan van Berg, John Smith, and Anne Lee", {"van Berg, Jan", "Smith, John", "Lee, Anne"}},
    ListCase {"Martin Luther King, Jr. and de Gaulle, Charles", {"King Jr., Martin Luther", "de Gaulle, Charles"}},
    ListCase {"King, Martin Luther, Jr.; Sartre, Jean-Paul", {"King Jr., Martin Luther", "Sartre, Jean-Paul"}},
    // Separators inside braces do not count; words containing "and" are not split.
    ListCase {"{Johnson and Johnson} and Anderson, Sandra", {"Johnson and Johnson", "Anderson, Sandra"}},
    // Empty names are left out.
    ListCase {"Berg, Jan;; and Smith, John;", {"Berg, Jan", "Smith, John"}},
    ListCase {"", {}}));
// clang-format on

TEST(ParsedNames, MarksInstitutionsInAList)
{
    const QList<QVariantMap> names = zr::parsedNames(QStringLiteral("{World Health Organization} and Smith, Anne"));
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].value(ZRInstitutionalKey).toBool());
    // A person has no institutional key at all, not one set to false.
    EXPECT_FALSE(names[1].contains(ZRInstitutionalKey));
}

TEST(ParsedNames, TeXCommandsInANameKeepTheirArgumentAndEnd)
{
    // Without braces the command would swallow its argument or the next word.
    const QList<QVariantMap> names = zr::parsedNames(
        QStringLiteral("{\\hologo{HanTheThanh}} and {Group on \\TeX{} Things} and {Users of {\\TeX} Today}"));
    ASSERT_EQ(names.size(), 3);
    // The outer braces mark the institution and are dropped, while those of the command's argument
    // stay.
    EXPECT_EQ(names[0].value(ZRLastNameKey).toString(), QStringLiteral("\\hologo{HanTheThanh}"));
    EXPECT_EQ(names[1].value(ZRLastNameKey).toString(), QStringLiteral("Group on \\TeX{} Things"));
    // The inner group "{\TeX}" is rewritten as "\TeX{}", which ends the command before the space,
    // so TeX doesn't take the space away.
    EXPECT_EQ(names[2].value(ZRLastNameKey).toString(), QStringLiteral("Users of \\TeX{} Today"));
}

TEST(ParsedNames, LogsTheNamesItLeavesOut)
{
    // The sink writes to this local list through a reference, so it must be taken off before the
    // test ends.
    QStringList lines;
    zr::log::setSink([&lines](ZRLogFlag, const QString& line) { lines.append(line); });
    // Raises the level so that verbose lines get through, and keeps the old one for the reset
    // below.
    const uint32_t level = zrLogLevel.exchange(zr::log::verboseLevel);
    const QList<QVariantMap> names = zr::parsedNames(QStringLiteral("Berg, Jan; {}"));
    // Flushed while the sink is still in place, so that lines still waiting reach the list before
    // it is checked.
    zr::log::flush();
    zrLogLevel.store(level);
    zr::log::setSink({});
    EXPECT_EQ(names.size(), 1);
    // One name is left out, "{}", so exactly one line is expected, and it must quote the text.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("'{}'"))) << lines[0].toStdString();
}

} // namespace
