/*
 * Hands MEDLINE records to the NBIB reader as strings and checks the publication that comes back;
 * dates are also checked directly through the reader's static dateOfValue. The long first test
 * maps a whole record, and the later ones each take a rule: author keywords, date values, status
 * codes and article identifiers. Identifiers and links are read from the publication's temporary
 * dictionaries, most other values from the publication itself. The host for PubMed links is static
 * state of the importer, so the test that needs it sets it before parsing and clears it
 * afterwards.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "tests/import/ImportTestSupport.h"

namespace {

using namespace zr::test::importing;

// What a composed date answers for a month or day that was not given.
constexpr qint64 unsetPart = ZRComposedDate::undefinedComponent;

// Fixes the reader type, so the tests below state only the record text.
std::shared_ptr<ZRPublication> parsedNBIB(const QString& record)
{
    return parsedRecord<ZRImportOperationNBIB>(record);
}

TEST(ImportOperationNBIBTest, MapsAMedlineRecord)
{
    // Has to come before the parse, because the reader builds the PubMed link from this host while
    // it fills the publication.
    ZRImporterNBIB::setLinkOutHost(QStringLiteral("eutils.test"));
    const auto publication = parsedNBIB(QStringLiteral("PMID- 12345678\n"
                                                   "OWN - NLM\n"
                                                   "IS  - 0028-0836 (Print)\n"
                                                   "IS  - 1476-4687 (Electronic)\n"
                                                   "VI  - 421\n"
                                                   "IP  - 6921\n"
                                                   "DP  - 2003 Jan 23\n"
                                                   "TI  - Place cells in a\n"
                                                   "      changing room.\n"
                                                   "PG  - 371-5\n"
                                                   "LID - 10.1038/nature01234 [doi]\n"
                                                   "AB  - First abstract.\n"
                                                   "CI  - (c) 2003 Nature\n"
                                                   "FAU - Berg, Jan\n"
                                                   "AU  - Berg J\n"
                                                   "AD  - First institute\n"
                                                   "FAU - King, Martin, Jr\n"
                                                   "AD  - Second institute\n"
                                                   "ED  - Miller, Ann\n"
                                                   "LA  - eng\n"
                                                   "PT  - Journal Article\n"
                                                   "TA  - Nature\n"
                                                   "JT  - Nature\n"
                                                   "MH  - Hippocampus/*physiology\n"
                                                   "PMC - PMC1234567\n"
                                                   "PST - ppublish\n"
                                                   "AID - S0028-0836(03)01234-5 [pii]\n"
                                                   "AID - 10.1038/nature01234 [doi]\n"
                                                   "AID - nature01234 [pii]\n"));
    // Cleared right after the parse and before the first ASSERT, which could leave the test early.
    // The setting is static and would otherwise carry over into other tests in the same run.
    ZRImporterNBIB::setLinkOutHost({});
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->type(), 400);
    EXPECT_EQ(publication->subtype(), 400);
    EXPECT_EQ(
        publication->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(), QStringLiteral("12345678"));
    // The link is built from the PMID, which appears as id=12345678, and is stored under the same
    // key as the PMID but in the URL dictionary.
    EXPECT_EQ(publication->tempURLDict().value(ZRRepositoryIDSourcePUBMED).toString(),
        QStringLiteral(
            "http://eutils.test/entrez/eutils/elink.fcgi?dbfrom=pubmed&id=12345678&retmode=ref&cmd=prlinks"));
    EXPECT_EQ(
        publication->tempRepositoryDict().value(ZRRepositoryIDSourcePMC).toString(), QStringLiteral("PMC1234567"));
    // Of the two IS lines the second, electronic one is kept, without the remark in brackets.
    EXPECT_EQ(publication->tempPropertyDict().value(ZRExternalIDSourceISSN).toString(), QStringLiteral("1476-4687"));
    EXPECT_EQ(publication->volume(), QStringLiteral("421"));
    EXPECT_EQ(publication->number(), QStringLiteral("6921"));
    EXPECT_EQ(publication->composedPublicationDate()->year(), 2003);
    EXPECT_EQ(publication->composedPublicationDate()->month(), 1);
    // The day is dropped on purpose of the format's reading: "2003 Jan 23" keeps year 2003 and
    // month 1, and 23 is not carried over.
    EXPECT_EQ(publication->composedPublicationDate()->day(), unsetPart);
    // The indented second line continues the title, and its six leading blanks shrink to one.
    EXPECT_EQ(publication->title(), QStringLiteral("Place cells in a changing room."));
    EXPECT_EQ(publication->startpage(), QStringLiteral("371"));
    // A shortened end page borrows its missing leading digits from the start page: "371-5" gives
    // 371 and "37" + "5" = 375.
    EXPECT_EQ(publication->endpage(), QStringLiteral("375"));
    EXPECT_EQ(publication->summary(), QStringLiteral("First abstract."));
    EXPECT_EQ(publication->copyright(), QStringLiteral("(c) 2003 Nature"));
    // Names come from FAU, so the short form "Berg J" under AU adds no second person. The "Jr" of
    // the second author is not part of the text compared here, and ED adds the editor role.
    EXPECT_EQ(contributorTexts(*publication),
        (QStringList{
            QStringLiteral("Berg, Jan"), QStringLiteral("King, Martin"), QStringLiteral("Miller, Ann, editor")}));
    // Each author has an AD line, but the publication holds one institution, and the last line
    // wins.
    EXPECT_EQ(publication->institution(), QStringLiteral("Second institute"));
    EXPECT_EQ(publication->language(), QStringLiteral("English"));
    // Publication types and headings share one list in line order, so PT comes first here. The
    // heading keeps its slash and asterisk.
    EXPECT_EQ(keywordNames(*publication),
        (QStringList{QStringLiteral("Journal Article"), QStringLiteral("Hippocampus/*physiology")}));
    // The whole map is compared, so an additional entry would fail as well as a wrong one.
    EXPECT_EQ(publication->tempBundleDict(),
        (QVariantMap{{QStringLiteral("title"), QStringLiteral("Nature")},
            {QStringLiteral("abbreviation"), QStringLiteral("Nature")}}));
    EXPECT_EQ(publication->status(), QStringLiteral("Printed Publication"));
    // The [pii] line that follows the [doi] line does not replace the DOI. The bracketed mark
    // decides which value is used and is cut off.
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1038/nature01234"));
}

TEST(ImportOperationNBIBTest, AuthorKeywordsBecomeKeywordsBesideTheHeadings)
{
    // OT lines carry the authors' own keywords; OTO names who gave them and
    // is no keyword.
    const auto publication = parsedNBIB(QStringLiteral("PMID- 1\n"
                                                   "MH  - Humans\n"
                                                   "OTO - NOTNLM\n"
                                                   "OT  - place cells\n"
                                                   "OT  - spatial\n"
                                                   "      memory\n"
                                                   "PT  - Letter\n"));
    // The list follows the lines across tags, with OT between MH and PT. The wrapped OT value is
    // one keyword, joined with a single blank.
    EXPECT_EQ(keywordNames(*publication),
        (QStringList{QStringLiteral("Humans"), QStringLiteral("place cells"), QStringLiteral("spatial memory"),
            QStringLiteral("Letter")}));
}

// A year of -1 marks a value that must give no date; the month is then not looked at.
struct DateCase {
    const char* value;
    qint64 year;
    qint64 month;
};

TEST(ImportOperationNBIBTest, DatesTakeTheYearAndTheMonthNamedLast)
{
    // "Nov-Dec" gives 12 but "Dec-Jan" gives 1, so the month named last counts and not the
    // highest. A season leaves the month unset. "1900 Jan" and "2100" give no date although they
    // hold four digits, so the accepted years exclude both.
    const DateCase cases[] = {
        {"2003 Jan 23", 2003, 1},
        {"2003 Nov-Dec", 2003, 12},
        {"2003 Dec-Jan", 2003, 1},
        {"2010 Spring", 2010, unsetPart},
        {"1900 Jan", -1, 0},
        {"Winter", -1, 0},
        {"2100", -1, 0},
    };
    for (const DateCase& entry : cases) {
        const std::optional<ZRComposedDate> date = ZRImportOperationNBIB::dateOfValue(QString::fromUtf8(entry.value));
        if (entry.year < 0) {
            EXPECT_FALSE(date) << entry.value;
            // Leaves before the date is read, since an empty optional must not be dereferenced.
            continue;
        }
        ASSERT_TRUE(date) << entry.value;
        EXPECT_EQ(date->year(), entry.year) << entry.value;
        EXPECT_EQ(date->month(), entry.month) << entry.value;
    }
    // A date field without a year keeps the earlier date and reading goes on.
    const auto publication = parsedNBIB(QStringLiteral("PMID- 1\nDP  - 2004 Mar\nPY  - Winter\nVI  - 7\n"));
    EXPECT_EQ(publication->composedPublicationDate()->year(), 2004);
    EXPECT_EQ(publication->volume(), QStringLiteral("7"));
}

TEST(ImportOperationNBIBTest, StatusCodesOutsideTheTableClearTheStatus)
{
    EXPECT_EQ(parsedNBIB(QStringLiteral("PMID- 1\nPST - aheadofprint\n"))->status(), QStringLiteral("Ahead of Print"));
    // An unknown code does not keep the earlier status: epublish sets one and the following line
    // empties it. Date fields behave the other way and keep the earlier value.
    EXPECT_TRUE(parsedNBIB(QStringLiteral("PMID- 1\nPST - epublish\nPST - unknown\n"))->status().isEmpty());
}

TEST(ImportOperationNBIBTest, APIIOnlyArticleIdentifierKeepsTheDOI)
{
    // The [pii] line comes last on purpose: if the last AID simply won, the DOI would be lost or
    // overwritten here.
    const auto publication
        = parsedNBIB(QStringLiteral("PMID- 1\nAID - 10.1000/abc [doi]\nAID - S0000-0000(00)00000-0 [pii]\n"));
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/abc"));
}

} // namespace
