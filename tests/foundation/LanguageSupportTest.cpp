/*
 * Checks two table-driven lookups: one turns a language code into its English name, the other
 * turns a code or name into a short code. They differ on an unknown name, which the first hands
 * back unchanged while the second answers "en".
 */
#include "ZRFoundation/foundation/LanguageSupport.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

namespace {

TEST(StandardizedLanguage, GivesTheEnglishName)
{
    const std::vector<std::pair<const char*, const char*>> cases{{"de", "German"}, {"deu", "German"},
        {"de_CH", "German"}, {"en-US", "English"}, {"fr", "French"}, {"zh-Hans", "Chinese"}, {"ger", "German"},
        {"GER", "German"}, {"dut", "Dutch"}, {"Chi", "Chinese"}, {" nl ", "Dutch"},
        // anything else unchanged
        {"English", "English"}, {"Deutsch", "Deutsch"}, {"xx", "xx"}, {"", ""}, {"unknown", "unknown"}};
    for (const auto& [code, name] : cases)
        EXPECT_EQ(zr::standardizedLanguage(QString::fromUtf8(code)), QString::fromUtf8(name)) << code;
}

TEST(IsoLanguageCode, KeepsShortCodesAndLooksUpNames)
{
    // Empty text stays empty instead of becoming "en", and a three-letter code such as " deu " is
    // trimmed but not shortened to "de".
    const std::vector<std::pair<const char*, const char*>> cases{{"fr", "fr"}, {"FR", "fr"}, {" deu ", "deu"},
        {"French", "fr"}, {"german", "de"}, {"ENGLISH", "en"}, {"Spanish", "es"},
        {"Japanese", "ja"},
        // a name the table lacks
        {"Klingonese", "en"}, {"", ""}};
    for (const auto& [text, code] : cases)
        EXPECT_EQ(zr::isoLanguageCode(QString::fromUtf8(text)), QString::fromUtf8(code)) << text;
}

} // namespace
