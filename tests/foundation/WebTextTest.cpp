/*
 * Pins three text helpers: escaping a search text for a web query, recognising web schemes, and
 * picking PMC and PubMed numbers out of free text.
 */
#include "ZRFoundation/foundation/WebText.h"

#include <gtest/gtest.h>

TEST(WebText, WebQueriesEscapeReservedCharactersAndKeepPlus)
{
    // A space turns into a plus and a literal plus stays, so "a b" and "a+b" give the same query.
    // The ü becomes its two UTF-8 bytes, C3 and BC.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("deep learning"), QStringLiteral("deep+learning")},
        {QStringLiteral("a+b"), QStringLiteral("a+b")},
        {QStringLiteral(";/?:@&=$%,[]#!'()\\.<>*\""),
            QStringLiteral("%3B%2F%3F%3A%40%26%3D%24%25%2C%5B%5D%23%21%27%28%29%5C%2E%3C%3E%2A%22")},
        {QStringLiteral("Müller"), QStringLiteral("M%C3%BCller")},
        {QStringLiteral("a-b_c~"), QStringLiteral("a-b_c~")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(zr::webQueryString(text), expected) << text.toStdString();
}

TEST(WebText, OnlyHttpAndHttpsCountAsWebSchemes)
{
    EXPECT_TRUE(zr::URLStringHasAnyHTTPScheme(QStringLiteral("http://a")));
    EXPECT_TRUE(zr::URLStringHasAnyHTTPScheme(QStringLiteral("HTTPS://a")));
    // Capitals are accepted for HTTPS above but not for HTTP, so the two prefixes are not matched
    // alike.
    EXPECT_FALSE(zr::URLStringHasAnyHTTPScheme(QStringLiteral("HTTP://a")));
    EXPECT_FALSE(zr::URLStringHasAnyHTTPScheme(QStringLiteral("ftp://a")));
    EXPECT_FALSE(zr::URLStringHasAnyHTTPScheme(QStringLiteral("httpx")));
}

TEST(WebText, PubMedIdsAreFoundLabelledOrAlone)
{
    // Each row holds the text, the expected PMC number and the expected PubMed number. QString()
    // compares equal to null and empty results alike. Ten digits are too many for a PubMed number.
    const std::tuple<QString, QString, QString> cases[] = {
        {QStringLiteral("see PMC1234567 for more"), QStringLiteral("PMC1234567"), QString()},
        {QStringLiteral("pmc42"), QStringLiteral("PMC42"), QString()},
        {QStringLiteral("PMID: 23456789"), QString(), QStringLiteral("23456789")},
        {QStringLiteral(" 1234 "), QString(), QStringLiteral("1234")},
        {QStringLiteral("example2.com"), QString(), QString()},
        {QStringLiteral("1234567890"), QString(), QString()},
    };
    for (const auto& [text, pmcid, pmid] : cases) {
        EXPECT_EQ(zr::pmcidValue(text), pmcid) << text.toStdString();
        EXPECT_EQ(zr::pmidValue(text), pmid) << text.toStdString();
    }
}
