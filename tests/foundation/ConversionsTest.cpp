/*
 * Checks the text conversions: the matching key that makes differently written texts equal, the
 * index letter, title and sentence case, the closing period, the ASCII spelling, and the escaping
 * of rule texts. Most tests feed a table of UTF-8 literals through one function and compare the
 * result with a written text. The key is also checked against itself, by sending each ASCII
 * character through both the ASCII path and the Unicode path. Several functions must tell a null
 * text from an empty one, which is tested apart because QString compares the two as equal.
 */
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/CaseConversion.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

namespace {

// Two expected keys are needed because folding does more than change the case of letters: "Straße"
// becomes "strasse" in the folded key, but stays "Straße" when case is kept.
struct CanonicalCase {
    const char* text;
    const char* lowerCase;
    const char* caseKept;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as CanonicalCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const CanonicalCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class CanonicalString : public testing::TestWithParam<CanonicalCase> { };

TEST_P(CanonicalString, IsTheMatchingKey)
{
    const CanonicalCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    // The one-argument form must give the same key as the lower-casing form, so both are held to
    // the same column.
    EXPECT_EQ(zr::canonicalStringValue(text), QString::fromUtf8(c.lowerCase)) << c.text;
    EXPECT_EQ(zr::canonicalStringValueLowerCase(text, true), QString::fromUtf8(c.lowerCase)) << c.text;
    EXPECT_EQ(zr::canonicalStringValueLowerCase(text, false), QString::fromUtf8(c.caseKept)) << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, CanonicalString, testing::Values(
    // diacritics, decomposed or precomposed, and letters with a stroke
    CanonicalCase {"Müller", "muller", "Muller"},
    CanonicalCase {"Mu\u0308ller", "muller", "Muller"},
    CanonicalCase {"Łukasz Øberg Đorđević", "lukasz oberg dordevic", "Lukasz Oberg Dordevic"},
    CanonicalCase {"İstanbul", "istanbul", "Istanbul"},
    // case folding is full folding, width and compatibility forms fold too
    CanonicalCase {"Straße", "strasse", "Straße"},
    CanonicalCase {"Ｆｕｌｌ　Ｗｉｄｔｈ", "full width", "Full Width"},
    CanonicalCase {"ﬁnal", "final", "final"},
    // "&" is written "and"
    CanonicalCase {"Smith & Wesson", "smith and wesson", "Smith and Wesson"},
    CanonicalCase {"AT&T", "at and t", "AT and T"},
    CanonicalCase {"&&x&&", "and and x and and", "and and x and and"},
    // odd white space becomes one blank; ends trimmed
    CanonicalCase {"  Jean\u00A0Paul\t\r\nSartre\u2028 ", "jean paul sartre", "Jean Paul Sartre"},
    // excluded characters are dropped
    CanonicalCase {"O'Brien", "obrien", "OBrien"},
    CanonicalCase {"d\u2019Alembert", "dalembert", "dAlembert"},
    CanonicalCase {"\u201CQuoted\u201D \u00ABtitle\u00BB \"here\"", "quoted title here", "Quoted title here"},
    CanonicalCase {"soft\u00ADhyphen zero\u200Bwidth", "softhyphen zerowidth", "softhyphen zerowidth"},
    // replaced characters become blanks
    CanonicalCase {"Jean-Paul", "jean paul", "Jean Paul"},
    CanonicalCase {"J.R.R. Tolkien", "j r r tolkien", "J R R Tolkien"},
    CanonicalCase {"Title: a (short) story, part 2/3!", "title a short story part 2 3", "Title a short story part 2 3"},
    CanonicalCase {"em\u2014dash", "em dash", "em dash"},
    // symbols stay
    CanonicalCase {"C++ $5", "c++ $5", "C++ $5"},
    // other scripts survive intact
    CanonicalCase {"한국어 Ελληνικά", "한국어 ελληνικα", "한국어 Ελληνικα"},
    CanonicalCase {"", "", ""}));
// clang-format on

// ASCII texts take a path of their own; any other character sends the whole
// text through the normalisers. Each ASCII character must come out of both
// the same way ("é" only adds an "e" after the "b").
TEST(CanonicalString, AsciiTextsGetTheKeyTheGeneralPathGives)
{
    // The character stands between two letters so that one which turns into a blank is not trimmed
    // away at an end. For "&" the ASCII text "A&B" gives "a and b" and the general text "A&Bé"
    // gives "a and be", which agree once the "e" is added. The loop starts at 0 because a QString
    // can hold a NUL character.
    for (char16_t c = 0; c < 0x80; ++c) {
        const QString ascii = QStringLiteral("A") + QChar(c) + QStringLiteral("B");
        const QString general = ascii + QChar(0x00E9);
        for (const bool lowerCase : {true, false}) {
            // The code is streamed as a number because many of these characters are control
            // characters that would not show in a message.
            EXPECT_EQ(zr::canonicalStringValueLowerCase(ascii, lowerCase) + QLatin1Char('e'),
                zr::canonicalStringValueLowerCase(general, lowerCase))
                << "character " << int(c) << (lowerCase ? " lower-cased" : " case kept");
        }
    }
}

// EXPECT_EQ could not tell these results apart, so isNull is asked directly. QLatin1String("")
// makes a text that is empty but not null.
TEST(CanonicalString, NullTextGivesNullText)
{
    EXPECT_TRUE(zr::canonicalStringValue(QString()).isNull());
    EXPECT_FALSE(zr::canonicalStringValue(QLatin1String("")).isNull());
}

TEST(CanonicalString, TextsThatDifferOnlyInFormMatch)
{
    // The key is "electricite and magnetisme". The variants reach it by different rules: "&"
    // without blanks around it gains them, runs of blanks shrink to one, and the final period
    // becomes a blank that is trimmed.
    const QString key = zr::canonicalStringValue(QStringLiteral("Électricité & Magnétisme"));
    for (const char* variant : {"electricite and magnetisme", "ELECTRICITÉ AND MAGNÉTISME", "Electricité&Magnétisme",
             "  électricité   &   magnétisme. "})
        EXPECT_EQ(zr::canonicalStringValue(QString::fromUtf8(variant)), key) << variant;
}

TEST(CanonicalString, AsciiTextsGetTheKeysTheUnicodeFormsGive)
{
    // A trailing combining mark, which the key drops, sends a text through
    // the Unicode normalisation every non-ASCII text takes.
    for (const bool lowerCase : {true, false}) {
        for (char16_t c = 0; c < 0x80; ++c) {
            const QString ascii = QStringLiteral("Ab") + QChar(c) + QStringLiteral("Cd");
            // The mark follows the "d" and so attaches to that letter, not to the character under
            // test. As it leaves nothing in the key, both keys can be compared directly, with no
            // letter to add.
            const QString unicode = ascii + QChar(0x0301);
            EXPECT_EQ(zr::canonicalStringValueLowerCase(ascii, lowerCase),
                zr::canonicalStringValueLowerCase(unicode, lowerCase))
                << "character " << int(c) << (lowerCase ? " folded" : " kept");
        }
    }
}

struct LetterCase {
    const char* text;
    const char* letter;
};

void PrintTo(const LetterCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

// The rows fix what counts as the first letter. A leading "The " is skipped only if something
// follows it: "The Lancet" gives "L", but "the" and "The " give "T", and "Theory" is no article.
// Leading quotation marks are passed over, and a text with no letter or digit gives "•". "ßig"
// must give a single "S", although the full upper case of "ß" is "SS".
class CapitalizedFirstLetter : public testing::TestWithParam<LetterCase> { };

TEST_P(CapitalizedFirstLetter, IsTheIndexLetter)
{
    EXPECT_EQ(zr::capitalizedFirstLetter(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().letter))
        << GetParam().text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, CapitalizedFirstLetter, testing::Values(
    LetterCase {"berg", "B"},
    LetterCase {"Élan", "E"},
    LetterCase {"\"Quoted\" title", "Q"},
    LetterCase {"The Lancet", "L"},
    LetterCase {"the", "T"},
    LetterCase {"The ", "T"},
    LetterCase {"Theory", "T"},
    LetterCase {"2001", "2"},
    LetterCase {"ßig", "S"},
    LetterCase {"\xF0\x9D\x90\x80lpha", "A"}, // mathematical bold A folds to A
    LetterCase {"", "•"},
    LetterCase {"...", "•"}));
// clang-format on

TEST(StringByMakingTitleCase, CapitalisesWordsAndForcesTextAllInCapitals)
{
    // Text wholly in capitals has the rest of each word lowered; in mixed text only first letters
    // change, so "DNA" survives. A word that already has a capital inside, such as "iPhone", is
    // left alone. A hyphen starts a new word, an apostrophe does not ("D'un"). A hex escape runs
    // on through any following hex digits, so a letter from a to f must not directly follow one in
    // these literals.
    const std::pair<const char*, const char*> cases[] = {
        {"SOLAR CELL AND METHOD FOR ITS PRODUCTION", "Solar Cell And Method For Its Production"},
        {"verfahren zur reinigung von solarzellen", "Verfahren Zur Reinigung Von Solarzellen"},
        {"cases for the iPhone made of DNA-like polymers", "Cases For The iPhone Made Of DNA-Like Polymers"},
        {"\xC3\xA9tude d'un r\xC3\xA9seau", "\xC3\x89tude D'un R\xC3\xA9seau"},
        {"1,2-DIOXETANE", "1,2-Dioxetane"},
        {"", ""},
    };
    for (const auto& [text, titled] : cases)
        EXPECT_EQ(zr::stringByMakingTitleCase(QString::fromUtf8(text)), QString::fromUtf8(titled)) << text;
    // Digits do not count against capitals, which is why "1,2-DIOXETANE" is treated as all in
    // capitals. At least one letter is needed, so "1,2" is not.
    EXPECT_TRUE(zr::isAllUpperCase(QStringLiteral("H2O")));
    EXPECT_FALSE(zr::isAllUpperCase(QStringLiteral("1,2")));
}

TEST(StringByEndingWithPeriod, AppendsOnlyWhenMissing)
{
    EXPECT_EQ(zr::stringByEndingWithPeriod(QStringLiteral("Berg")), QStringLiteral("Berg."));
    EXPECT_EQ(zr::stringByEndingWithPeriod(QStringLiteral("Berg.")), QStringLiteral("Berg."));
    // A null text is treated as empty and still gains its period.
    EXPECT_EQ(zr::stringByEndingWithPeriod(QString()), QStringLiteral("."));
}

} // namespace

namespace {

struct AsciiCase {
    const char* text;
    const char* ascii;
};

// Unlike the matching key, this spelling keeps case, punctuation and blanks: "Smith 2001.pdf"
// comes back as it is. One letter may become two, as "Æ" gives "AE" and "ß" gives "ss", so the
// length can grow.
class AsciiSpelling : public testing::TestWithParam<AsciiCase> { };

TEST_P(AsciiSpelling, WritesTheTextInAscii)
{
    const AsciiCase& c = GetParam();
    EXPECT_EQ(zr::asciiString(QString::fromUtf8(c.text)), QString::fromUtf8(c.ascii)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, AsciiSpelling,
    testing::Values(AsciiCase {"Smith 2001.pdf", "Smith 2001.pdf"}, AsciiCase {"Müller", "Muller"},
        AsciiCase {"Ærø Straße", "AEro Strasse"}, AsciiCase {"Łódź", "Lodz"}, AsciiCase {"Ελλάδα", "Ellada"},
        AsciiCase {"“Zitat” – Ende", "\"Zitat\" - Ende"}, AsciiCase {"", ""}));

TEST(AsciiSpelling, KeepsANullTextNull)
{
    EXPECT_TRUE(zr::asciiString(QString()).isNull());
}

} // namespace

TEST(SentenceCase, OnlyTheFirstCharacterIsUpperCased)
{
    // Only the first character may change: the capitals in "éLAN" stay, and a leading digit leaves
    // the text as it is. The letter outside the basic plane takes two UTF-16 units, so
    // upper-casing the first QChar alone would leave it unchanged.
    const struct {
        const char* text;
        const char* made;
    } cases[] = {
        {"supportsInsertionOfCitations", "SupportsInsertionOfCitations"},
        {"already Up", "Already Up"},
        {"éLAN vital", "ÉLAN vital"},
        {"1st place", "1st place"},
        {"\xF0\x90\x90\xA8x", "\xF0\x90\x90\x80x"},  // a letter outside the basic plane
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr::stringByMakingSentenceCase(QString::fromUtf8(c.text)), QString::fromUtf8(c.made)) << c.text;
}

namespace {

// stored is the escaped form and readBack what unescaping makes of it, which differs from text
// where escaping loses something. The backslashes are doubled for C++: "O\\'Brien" is O\'Brien.
struct RuleTextCase {
    const char* text;
    const char* stored;
    const char* readBack;
};

class RuleTextEscaping : public testing::TestWithParam<RuleTextCase> { };

TEST_P(RuleTextEscaping, StoresAndReadsBack)
{
    const RuleTextCase& c = GetParam();
    const QString stored = zr::sqlEscapedString(QString::fromUtf8(c.text));
    EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.text;
    // Unescaping starts from the actual escaped text, not from the expected column. In the last
    // row \' is stored as \\' because the quote gains a backslash; reading back drops only the
    // backslash directly before the quote and gives \' again.
    EXPECT_EQ(zr::sqlUnescapedString(stored), QString::fromUtf8(c.readBack)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Conversions, RuleTextEscaping,
    testing::Values(RuleTextCase{"O'Brien", "O\\'Brien", "O'Brien"},
        RuleTextCase{"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
        // A semicolon is not restored: it reads back as the space it became.
        RuleTextCase{"a;b", "a b", "a b"},
        // A lone backslash is kept both ways.
        RuleTextCase{"C:\\dir", "C:\\dir", "C:\\dir"}, RuleTextCase{"", "", ""},
        RuleTextCase{"\\'", "\\\\'", "\\'"}));

} // namespace
