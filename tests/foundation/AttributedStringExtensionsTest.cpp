/*
 * Checks that hasContent goes by the number of characters in attributed strings, styled strings
 * and plain text, whatever attributes or markup surround them.
 */
#include "ZRFoundation/foundation/AttributedStringExtensions.h"

#include "ZRFoundation/foundation/StringExtensions.h"

#include <gtest/gtest.h>

TEST(AttributedStringExtensions, HasContentCountsCharactersNotRunsOrStyles)
{
    EXPECT_FALSE(zr::hasContent(ZRAttributedString()));
    EXPECT_FALSE(zr::hasContent(ZRAttributedString(QString(), {{ZRBoldAttributeName, true}})));
    // Nothing is trimmed: a single space is content, while a bold attribute on an empty string is
    // not.
    EXPECT_TRUE(zr::hasContent(ZRAttributedString(QStringLiteral(" "))));

    EXPECT_FALSE(zr::hasContent(ZRMutableStyledString()));
    EXPECT_FALSE(zr::hasContent(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<b></b>"))));
    EXPECT_TRUE(zr::hasContent(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<i>x</i>"))));

    // Sits beside the text overloads without ambiguity.
    EXPECT_TRUE(zr::hasContent(QStringLiteral("x")));
}
