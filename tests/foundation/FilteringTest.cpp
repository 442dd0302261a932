/*
 * Pins the exact output of the string filters and the membership of the character sets they work
 * with. Most tests pass literal text to one function and compare the whole result, so blanks left
 * behind count as much as characters removed. The email and URL cases run as a parameterized
 * table. The set tests probe single code points and count members over a range, which also catches
 * a character added by mistake.
 */
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/CharacterSets.h"

#include "tests/foundation/NamesTestLabels.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using zr::test::u;

TEST(Filtering, TrimmingWhitespace)
{
    EXPECT_EQ(zr::stringByTrimmingWhitespace(u(" \t\n Berg \u00A0\r\n")), u("Berg"));
    EXPECT_EQ(zr::stringByTrimmingWhitespace(u("a b")), u("a b"));
}

TEST(Filtering, ReturnsBecomeBlanksAndTabsGo)
{
    // A carriage return with its line feed is one break and gives one blank, while a tab vanishes
    // without leaving one: "five\tsix" becomes "fivesix".
    EXPECT_EQ(zr::stringByRemovingReturnsAndTabs(u("one\r\ntwo\nthree\rfour\u2028five\tsix")),
        u("one two three four fivesix"));
    // Separate breaks are not merged, so two give two blanks.
    EXPECT_EQ(zr::stringByRemovingReturnsAndTabs(u("\n\n")), u("  "));
}

TEST(Filtering, OddWhiteSpaceBecomesBlanksAndInvisibleCharactersGo)
{
    // Replacement is one for one: the return and the no-break space after "c" give two blanks.
    EXPECT_EQ(zr::stringByReplacingNonRegularWhitespaceAndNewlinesWithSpaces(u("a\tb\nc\r\u00A0d\u2028e\u2003f g")),
        u("a b c  d e f g"));
    // The zero width space, bell, soft hyphen and direction override go, but tab and line feed
    // stay.
    EXPECT_EQ(zr::stringByRemovingInvalidCharacters(u("a\u200Bb\u0007c\u00ADd\te\nf\u202Eg\u00E9")),
        u("abcd\te\nfg\u00E9"));
    EXPECT_EQ(zr::stringByRemovingInvalidCharacters(u("plain")), u("plain"));
}

TEST(Filtering, KeepsLettersWhiteSpaceAndNamePunctuation)
{
    // Digits, brackets, "#" and "!" go while the blanks around them stay, hence two blanks where
    // "(1999)" stood and one at the end. The combining accent is kept with its letter.
    EXPECT_EQ(zr::stringByFilteringLettersAndWhitespace(u("Berg, J.-P.; (1999) [ed.] Müller\u0301 #2!")),
        u("Berg, J.-P.;  ed. Müller\u0301 "));
}

TEST(Filtering, TrimmingPeriodsAtBothEndsOnly)
{
    // Blanks are not trimmed, so the period in " Lancet. " is not at the end and stays.
    const std::pair<const char*, const char*> cases[] = {
        {"J. Biol. Chem.", "J. Biol. Chem"},
        {"..Nature..", "Nature"},
        {"...", ""},
        {"Proc. Natl. Acad. Sci. U.S.A", "Proc. Natl. Acad. Sci. U.S.A"},
        {" Lancet. ", " Lancet. "},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(zr::stringByTrimmingPeriods(u(text)), u(trimmed)) << text;
}

TEST(Filtering, DoubleSpacesInOnePass)
{
    EXPECT_EQ(zr::stringByRemovingDoubleSpaces(u("a  b")), u("a b"));
    // Each pair becomes one blank and the result is not scanned again: three blanks are a pair and
    // a single, giving two, and four are two pairs, also giving two.
    EXPECT_EQ(zr::stringByRemovingDoubleSpaces(u("a   b")), u("a  b"));
    EXPECT_EQ(zr::stringByRemovingDoubleSpaces(u("a    b")), u("a  b"));
    EXPECT_EQ(zr::stringByRemovingDoubleSpaces(u("a b")), u("a b"));
}

TEST(Filtering, TrimmingToLength)
{
    // Cutting at 7 leaves "A long ", whose final blank is dropped before the dots. The dots are
    // not counted in the length, so the result has nine characters.
    EXPECT_EQ(zr::stringByTrimmingToLength(u("A long title here"), 7), u("A long..."));
    EXPECT_EQ(zr::stringByTrimmingToLength(u("A long title here"), 6), u("A long..."));
    EXPECT_EQ(zr::stringByTrimmingToLength(u("Short"), 5), u("Short"));
    EXPECT_EQ(zr::stringByTrimmingToLength(u("Short"), 50), u("Short"));
    // Never half a character.
    EXPECT_EQ(zr::stringByTrimmingToLength(u("ab\U0001F600cd"), 3), u("ab..."));
}

TEST(Filtering, PrefixingToWidth)
{
    // The width is a minimum: "1234" is longer than 3 and comes back whole. An empty pad string
    // leaves the text as it is.
    EXPECT_EQ(zr::stringByPrefixingWithCharacter(u("7"), u("0"), 3), u("007"));
    EXPECT_EQ(zr::stringByPrefixingWithCharacter(u("1234"), u("0"), 3), u("1234"));
    EXPECT_EQ(zr::stringByPrefixingWithCharacter(u(""), u(" "), 2), u("  "));
    EXPECT_EQ(zr::stringByPrefixingWithCharacter(u("7"), QString(), 3), u("7"));
}

TEST(Filtering, RemovingAccentsKeepsPlainAscii)
{
    // An accented letter such as "ü" splits into a base letter and a combining mark, and the mark
    // goes. "Ł" and "ß" have no such split, so in the next check they disappear whole.
    EXPECT_EQ(
        zr::stringByRemovingAccents(u("Müller-Lüdenscheidt, Zoë (1999)?")), u("Muller-Ludenscheidt, Zoe (1999)?"));
    // Only combining marks are stripped; other characters outside the kept range go.
    EXPECT_EQ(zr::stringByRemovingAccents(u("Łódź & Straße [x] ~")), u("odz & Strae x "));
    EXPECT_EQ(zr::stringByRemovingAccents(u("日本")), u(""));
}

TEST(Filtering, RemovingAccentsAndSpacesKeepsAsciiLettersAndDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"S0092-8674(15)00012-4", "S0092867415000124"},
        {"B978-0-12-385101-7.00003-9", "B9780123851017000039"},
        {" Müller Zoë 1999 ", "MullerZoe1999"},
        {"Łódź ~ [x]", "odzx"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(zr::stringByRemovingAccentsAndSpaces(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(Filtering, RemovingCharactersOfASet)
{
    EXPECT_EQ(
        zr::stringByRemovingCharactersFromSet(u("12\u2013345, 7"), zr::hyphensAndDashesCharacterSet()), u("12345, 7"));
    // The set holds a character that takes two UTF-16 units. U+1F601 shares its first unit with
    // U+1F600, so removal by single units would damage it; it has to survive intact.
    const ZRCharacterSet emoji = ZRCharacterSet::characterSetWithCharactersInString(u("\U0001F600x"));
    EXPECT_EQ(zr::stringByRemovingCharactersFromSet(u("a\U0001F600b\U0001F601x"), emoji), u("ab\U0001F601"));
    EXPECT_EQ(zr::stringByRemovingCharactersFromSet(u("abc"), emoji), u("abc"));
    EXPECT_EQ(zr::stringByRemovingPeriods(u("J.R.R. Tolkien")), u("JRR Tolkien"));
}

struct EmailURLCase {
    const char* text;
    const char* filtered;
};

// googletest finds this by argument lookup, so it must stay in the namespace of EmailURLCase.
void PrintTo(const EmailURLCase& c, std::ostream* os)
{
    zr::test::printLabel(c.text, os);
}

class FilteringEmailAndURL : public testing::TestWithParam<EmailURLCase> { };

TEST_P(FilteringEmailAndURL, RemovesTheFirstOfEachAndTrims)
{
    EXPECT_EQ(zr::stringByFilteringEmailAndURL(u(GetParam().text)), u(GetParam().filtered)) << GetParam().text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, FilteringEmailAndURL, testing::Values(
    EmailURLCase {"Jan van Berg (jan.berg@example.org)", "Jan van Berg"},
    EmailURLCase {"Jan van Berg; see https://example.org/~jan/page.html", "Jan van Berg; see"},
    EmailURLCase {"\"Berg, Jan\" <jan@example.org>, www.example.org.", "Berg, Jan\" <>"},
    EmailURLCase {"a@b.org c@d.org", "c@d.org"},
    EmailURLCase {"  Berg, Jan.  ", "  Berg, Jan.  "},
    EmailURLCase {"", ""}));
// clang-format on

TEST(CharacterSets, PageRanges)
{
    for (const char32_t c : std::u32string_view(U"-\u2010\u2011\u2012\u2013\u2014,;/+")) {
        EXPECT_TRUE(zr::pageRangeSeparatorCharacterSet().characterIsMember(c)) << uint(c);
        EXPECT_TRUE(zr::pageRangeCharacterSet().characterIsMember(c)) << uint(c);
    }
    for (const char32_t c : std::u32string_view(U"0123456789")) {
        EXPECT_FALSE(zr::pageRangeSeparatorCharacterSet().characterIsMember(c));
        EXPECT_TRUE(zr::pageRangeCharacterSet().characterIsMember(c));
    }
    // U+2015 directly follows the last accepted dash, so it checks the upper edge of the range.
    for (const char32_t c : std::u32string_view(U" .:x\u2015"))
        EXPECT_FALSE(zr::pageRangeCharacterSet().characterIsMember(c)) << uint(c);
    // Counting over the range catches an extra dash that checks of known members would miss.
    int dashes = 0;
    for (char32_t c = 0; c < 0x3000; ++c)
        dashes += zr::hyphensAndDashesCharacterSet().characterIsMember(c) ? 1 : 0;
    EXPECT_EQ(dashes, 6);
}

TEST(CharacterSets, Base64URLSafeAlphabet)
{
    // 26 capitals, 26 small letters, 10 digits, "-" and "_" make 64.
    int members = 0;
    for (char32_t c = 0; c < 0x100; ++c)
        members += zr::base64URLSafeCharacterSet().characterIsMember(c) ? 1 : 0;
    EXPECT_EQ(members, 64);
    EXPECT_TRUE(zr::base64URLSafeCharacterSet().characterIsMember(U'-'));
    EXPECT_TRUE(zr::base64URLSafeCharacterSet().characterIsMember(U'_'));
    EXPECT_FALSE(zr::base64URLSafeCharacterSet().characterIsMember(U'+'));
    EXPECT_FALSE(zr::base64URLSafeCharacterSet().characterIsMember(U'='));
}

TEST(CharacterSets, InvalidCitekeyCharacters)
{
    // Period, colon, underscore and "ü" are allowed in a key; blanks of both kinds and the zero
    // width space are not.
    const QString key = zr::stringByRemovingCharactersFromSet(
        u("van Berg{}, \"J.\" (1999)#%~='`@\\:x\u200B\u00A0_ü"), zr::invalidCitekeyCharacterSet());
    EXPECT_EQ(key, u("vanBergJ.1999:x_ü"));
    EXPECT_TRUE(zr::invalidCitekeyCharacterSet().invertedSet().characterIsMember(U'a'));
    EXPECT_FALSE(zr::invalidCitekeyCharacterSet().invertedSet().characterIsMember(U' '));
    // A default-constructed set is empty.
    EXPECT_FALSE(ZRCharacterSet().characterIsMember(U'a'));
}

TEST(Filtering, RemovingReturnsAndStrippingTags)
{
    // Unlike stringByRemovingReturnsAndTabs, this one keeps tabs and reduces double blanks.
    const std::pair<const char*, const char*> returns[] = {
        {"a\nb", "a b"}, {"a\r\nb", "a b"},
        // Three blanks: the one pass over double blanks leaves two.
        {"a \n b", "a  b"}, {"a\tb", "a\tb"}, {"", ""}};
    for (const auto& [text, removed] : returns)
        EXPECT_EQ(zr::stringByRemovingReturns(u(text)), u(removed)) << text;
    // A tag runs from a "<" to the first ">" after it, so "<a<b>" goes as one and "c>" remains. An
    // empty "<>" and a "<" that is never closed are plain text.
    const std::pair<QString, QString> tags[] = {
        {u("<p>Text <i>in</i> it</p>"), u("Text in it")},
        {u("a <> b"), u("a <> b")},
        {u("a < b"), u("a < b")},
        {u("x <a<b>c> y"), u("x c> y")},
        {u("<h3 class=\"x\">Abstract</h3>"), u("Abstract")},
        // Deep nesting and a flood of "<" without ">" cost one pass each.
        {u("<b>").repeated(10000) + u("deep") + u("</b>").repeated(10000), u("deep")},
        {u("<").repeated(200000) + u("x"), u("<").repeated(200000) + u("x")},
    };
    // The message is cut to 40 characters because some rows are very long.
    for (const auto& [text, stripped] : tags)
        EXPECT_EQ(zr::stringByStrippingHTML(text), stripped) << text.left(40).toStdString();
}

} // namespace
