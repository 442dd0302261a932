/*
 * Covers a shared set of characters not allowed in a cite command's tail, cutting a text before
 * the first occurrence of another, and reducing runs of spaces to one. The two string helpers run
 * through tables of input and expected result.
 */
#include "ZRFoundation/foundation/CiteTextSupport.h"

#include <gtest/gtest.h>

TEST(CiteTextSupport, CommandTailCharacters)
{
    const ZRCharacterSet& invalid = zr::bibTeXCiteCommandInvalidCharacterSet();
    for (const char32_t c : {U'A', U'Z', U'a', U'z', U'*'})
        EXPECT_FALSE(invalid.characterIsMember(c)) << char(c);
    // The backslash, bracket, caret, underscore and backtick lie between Z and a in ASCII, so a
    // single range from A to z would wrongly allow them.
    for (const char32_t c : {U'0', U' ', U'{', U'[', U'@', U'_', U'\\', U'\u00e9', U'\t', U'`', U'^'})
        EXPECT_TRUE(invalid.characterIsMember(c)) << uint32_t(c);
    // The same object every time.
    EXPECT_EQ(&invalid, &zr::bibTeXCiteCommandInvalidCharacterSet());
}

TEST(CiteTextSupport, SubstringToString)
{
    struct Case {
        QString text;
        QString other;
        QString expected;
    };
    // A separator that is absent, null or empty leaves the text whole, while one at the very start
    // leaves nothing.
    const std::vector<Case> cases = {
        {"Smith:2010ab", ":", "Smith"},
        {"a:b:c", ":", "a"},
        {"smith", ":", "smith"},
        {"Smith:", ":", "Smith"},
        {":2010", ":", ""},
        {"AbcXdefx", "x", "Abc"},
        {"smith", QString(), "smith"},
        {"smith", "", "smith"},
        {"", ":", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::substringToString(c.text, c.other), c.expected) << c.text.toStdString();
}

TEST(CiteTextSupport, RemovingMultipleSpaces)
{
    struct Case {
        QString text;
        QString expected;
    };
    // Only the ordinary space is collapsed. Runs at either end shrink to one space and are not
    // trimmed away.
    const std::vector<Case> cases = {
        {"a  b", "a b"},
        {"a     b   c", "a b c"},
        {"  lead and trail  ", " lead and trail "},
        {"tab\t\tstays", "tab\t\tstays"},
        {"no\u00a0\u00a0break", "no\u00a0\u00a0break"},
        {" \t ", " \t "},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::stringByRemovingMultipleSpaces(c.text), c.expected) << c.text.toStdString();

    // Far more blanks than 100 halving passes would ever need are still one.
    EXPECT_EQ(zr::stringByRemovingMultipleSpaces("x" + QString(1 << 20, u' ') + "y"), QStringLiteral("x y"));
}
