// HTML character references decoded by the libxml2 HTML entity table and
// numeric references; what is no reference stays as written.

#include "platform/xml/ZRHTMLCharacterReferences.h"

#include <gtest/gtest.h>

TEST(HTMLCharacterReferences, DecodesNamedAndNumericReferencesAndKeepsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Caf&eacute; &amp; Bar", "Café & Bar"},
        {"&lt;i&gt;x&lt;/i&gt; &quot;y&quot;", "<i>x</i> \"y\""},
        {"&#233;t&#xE9; &#XE9;", "été é"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"a &nbsp;b", "a \xC2\xA0" "b"},
        {"AT&T and R&D", "AT&T and R&D"},
        {"&amp &eacute", "&amp &eacute"},
        {"&nosuchname; &#0; &#xD800; &#x110000; &#99999999999;", "&nosuchname; &#0; &#xD800; &#x110000; &#99999999999;"},
        {"&#; &#x; &;", "&#; &#x; &;"},
        {"&amp;amp;", "&amp;"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(zr::platform::stringByDecodingHTMLCharacterReferences(QString::fromUtf8(input)).toStdString(),
            std::string(expected))
            << input;
}
