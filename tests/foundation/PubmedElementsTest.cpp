/*
 * Feeds small PubMed XML fragments to the author and date parsers and compares what comes back.
 * Authors are compared as whole name maps, so an extra key fails as much as a missing one. Dates
 * are first rebuilt as text from their parts, which shows in one string how precise the parsed
 * date is.
 */
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/PubmedElements.h"

#include "tests/support/TestSupport.h"

#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

namespace {

using zr::test::u;

// The returned element outlives the temporary document it was taken from, so it must stay usable
// on its own.
ZRXMLElement pubmedElement(const QString& xml)
{
    return ZRXMLDocument::fromString(xml).rootElement();
}

TEST(PubmedElements, AuthorsBecomeNameMaps)
{
    struct Case {
        const char* xml;
        QVariantMap name;
    };
    // ForeName is split at its first blank and wins over Initials, which are used only without it:
    // "TJ" becomes "T." and "J.". Without a last or collective name the map is empty.
    const Case cases[] = {
        {"<Author><LastName>Cock</LastName><ForeName>Peter J A</ForeName><Initials>PJ</Initials></Author>",
            {{ZRLastNameKey, u("Cock")}, {ZRFirstNameKey, u("Peter")}, {ZRMiddleNamesKey, u("J A")}}},
        {"<Author><LastName>Hamelryck</LastName><Initials>TJ</Initials></Author>",
            {{ZRLastNameKey, u("Hamelryck")}, {ZRFirstNameKey, u("T.")}, {ZRMiddleNamesKey, u("J.")}}},
        {"<Author><LastName>Smith</LastName><ForeName>Ann</ForeName><Suffix>Jr</Suffix></Author>",
            {{ZRLastNameKey, u("Smith")}, {ZRFirstNameKey, u("Ann")}, {ZRSuffixKey, u("Jr")}}},
        {"<Author><CollectiveName>  WHO   Study Group </CollectiveName></Author>",
            {{ZRLastNameKey, u("WHO Study Group")}, {ZRInstitutionalKey, true}}},
        {"<Author ValidYN=\"Y\"><ForeName>Nobody</ForeName></Author>", {}},
    };
    for (const Case& one : cases)
        EXPECT_EQ(zr::parsedPubmedAuthor(pubmedElement(u(one.xml))), one.name) << one.xml;
}

TEST(PubmedElements, DatesReadTheirPartsAndMedlineText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<PubDate><Year>2009</Year><Month>Jun</Month><Day>1</Day></PubDate>", "2009-06-01"},
        {"<PubMedPubDate PubStatus=\"pubmed\"><Year>2009</Year><Month>3</Month><Day>20</Day></PubMedPubDate>",
            "2009-03-20"},
        {"<PubDate><Year>1999</Year></PubDate>", "1999"},
        {"<PubDate><MedlineDate>1998 Dec-1999 Jan</MedlineDate></PubDate>", "1998-12"},
        {"<PubDate><MedlineDate>2000</MedlineDate></PubDate>", "2000"},
        {"<PubDate><MedlineDate>Spring</MedlineDate></PubDate>", ""},
        {"<PubDate><Month>May</Month></PubDate>", ""},
    };
    for (const auto& [xml, expected] : cases) {
        // No date at all and a date without a year both have to end as empty text here, as
        // "Spring" and a lone "May" do.
        const std::optional<ZRComposedDate> date = zr::parsedPubmedComposedDate(pubmedElement(u(xml)));
        QString text;
        if (date) {
            text = date->yearString();
            // Month and day are added only when present: "1998 Dec-1999 Jan" gives "1998-12", from
            // the start of the span.
            if (!date->monthDigitsString().isEmpty())
                text += u("-") + date->monthDigitsString();
            if (!date->dayString().isEmpty())
                text += u("-") + date->dayString();
        }
        EXPECT_EQ(text, u(expected)) << xml;
    }
}

} // namespace
