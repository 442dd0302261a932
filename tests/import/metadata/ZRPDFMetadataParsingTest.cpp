/*
 * Checks what is read out of whole PDF files: the XMP packet, the DOIs and a title guessed from
 * type size. The files are written on the spot by pdfWith(), which lays out text lines and then
 * adds links, a packet or encryption. Title picking is also tested without a PDF, on hand-made
 * lists of text runs, so that the size and length rules can be checked one at a time.
 */
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/import/metadata/PDFTestSupport.h"

#include <gtest/gtest.h>

namespace {

using M = ZRMetadataParsing;
using namespace zr::test::pdfs;

// Shared by the readable and the encrypted file, so that those two differ in encryption and not in
// their metadata. The xpacket instructions around the XML must not hinder the parser.
const QString xmp = QStringLiteral(
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:prism=\"http://prismstandard.org/namespaces/basic/2.0/\">\n"
    "  <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Grid cells</rdf:li></rdf:Alt></dc:title>\n"
    "  <dc:creator><rdf:Seq><rdf:li>Olsen, Kari</rdf:li></rdf:Seq></dc:creator>\n"
    "  <prism:doi>10.1000/grid</prism:doi>\n"
    " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");

// pdfWith() stores the packet as the /Metadata stream of the document catalog, and this is where
// the reader has to find it.
TEST(PDFMetadataParsingTest, XMPPacketOfTheCatalogFillsThePublication)
{
    const QString path = pdfWith(QStringLiteral("xmp"), {{TextLine{QStringLiteral("Body")}}}, {.xmp = xmp});
    const auto publication = M::publicationFromXMPMetadataForURL(path, nullptr);
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->title(), QStringLiteral("Grid cells"));
    EXPECT_EQ(publication->doi(), QStringLiteral("10.1000/grid"));
    EXPECT_EQ(
        zr::test::importing::contributorTexts(*publication), QStringList{QStringLiteral("Olsen, Kari [dc:creator]")});
}

TEST(PDFMetadataParsingTest, NoPacketEncryptionOrNoPDFGiveNothing)
{
    const QString none = pdfWith(QStringLiteral("noxmp"), {{TextLine{QStringLiteral("Body")}}});
    // The packet is present and the empty password opens the file, so the nullptr expected below
    // comes from the encryption and not from missing metadata.
    const QString encrypted
        = pdfWith(QStringLiteral("encrypted"), {{TextLine{QStringLiteral("Body")}}}, {.xmp = xmp, .encrypted = true});
    const QString text = zr::test::importing::writeHomeFile(QStringLiteral("not.pdf"), "plain text, no PDF");
    for (const QString& path : {none, encrypted, text, QStringLiteral("/nonexistent/file.pdf")}) {
        EXPECT_EQ(M::publicationFromXMPMetadataForURL(path, nullptr), nullptr) << path.toStdString();
        if (path != encrypted) {
            EXPECT_TRUE(M::parseDOIsfromPDFDocument(path).isEmpty()) << path.toStdString();
        }
    }
}

// The link gives 10.1000/abc with "?via=pdf" cut off, and it comes before anything found in the
// text. The same DOI in the body is then dropped as a duplicate, and 10.1038/Second is added.
// 10.1000/ABC stays because the comparison is case-sensitive. The link without a DOI adds nothing.
TEST(PDFMetadataParsingTest, LinkDOIsComeFirstWithoutQueryAndOnce)
{
    const QString path = pdfWith(QStringLiteral("links"),
        {{TextLine{QStringLiteral("doi:10.1000/abc and 10.1038/Second")},
            TextLine{QStringLiteral("again 10.1000/ABC"), 72, 650}}},
        {.links
            = {{QStringLiteral("https://example.org/page"), QStringLiteral("https://doi.org/10.1000/abc?via=pdf")}}});
    EXPECT_EQ(M::parseDOIsfromPDFDocument(path),
        (QStringList{QStringLiteral("10.1000/abc"), QStringLiteral("10.1038/Second"), QStringLiteral("10.1000/ABC")}));
}

TEST(PDFMetadataParsingTest, SecondPageIsReadOnlyWhenTheFirstNamesNone)
{
    // Page one has no DOI, so page two is read and both of its DOIs are returned. The one on page
    // three is never reached.
    const QString second = pdfWith(QStringLiteral("second"),
        {{TextLine{QStringLiteral("Abstract only")}}, {TextLine{QStringLiteral("10.1000/one then 10.1000/two")}},
            {TextLine{QStringLiteral("10.1000/three")}}});
    EXPECT_EQ(M::parseDOIsfromPDFDocument(second),
        (QStringList{QStringLiteral("10.1000/one"), QStringLiteral("10.1000/two")}));
    // A DOI on page one ends the search, so the one on page two is left out.
    const QString first = pdfWith(QStringLiteral("first"),
        {{TextLine{QStringLiteral("10.1000/front")}}, {TextLine{QStringLiteral("10.1000/back")}}});
    EXPECT_EQ(M::parseDOIsfromPDFDocument(first), QStringList{QStringLiteral("10.1000/front")});
    const QString without = pdfWith(QStringLiteral("without"), {{TextLine{QStringLiteral("No identifier")}}});
    EXPECT_TRUE(M::parseDOIsfromPDFDocument(without).isEmpty());
}

struct TitleRunsCase {
    // Also becomes the test's name, so it must stay unique after the clean-up in the generator
    // below.
    const char* name;
    QList<zr::pdf::TextRun> runs;
    // Empty when no run qualifies.
    QString title;
};

zr::pdf::TextRun run(const char* text, double size, const char* font = "Helvetica")
{
    return {QString::fromUtf8(text), QString::fromLatin1(font), size};
}

class TitleFromRuns : public testing::TestWithParam<TitleRunsCase> { };

// A run needs a size above 13, not equal to it, and enough characters after cleaning. Among those
// that qualify the largest wins, and the first one on a tie.
TEST_P(TitleFromRuns, LargestTypeOverThirteenPointsWithElevenCharacters)
{
    EXPECT_EQ(M::parseTitlefromTextRuns(GetParam().runs), GetParam().title);
}

// "Chapter 10" has ten characters, one too few, so the smaller line at 14 is taken. The last case
// has 13 characters as written but only five once blanks and zero-width spaces are gone, which
// shows that length is measured after cleaning.
INSTANTIATE_TEST_SUITE_P(Runs, TitleFromRuns,
    testing::Values(TitleRunsCase{"nothing", {}, {}},
        TitleRunsCase{"thirteen points is not enough", {run("A heading of thirteen", 13.0), run("body", 10)}, {}},
        TitleRunsCase{"short largest heading passed over",
            {run("Chapter 10", 20), run("A forty character line set at fourteen pt", 14)},
            QStringLiteral("A forty character line set at fourteen pt")},
        TitleRunsCase{"first of equal sizes wins",
            {run("Title in one font", 18, "Times-Bold"), run("rest in another font", 18, "Times-Italic")},
            QStringLiteral("Title in one font")},
        TitleRunsCase{"a later larger run replaces", {run("Journal of Things", 14), run("The real title here", 22)},
            QStringLiteral("The real title here")},
        TitleRunsCase{"a smaller later run does not", {run("The real title here", 22), run("Section heading", 16)},
            QStringLiteral("The real title here")},
        TitleRunsCase{"runs without font count as size 0", {run("Unknown font text", 0, "")}, {}},
        TitleRunsCase{"white space made plain and collapsed",
            {run("  Two\nline\u00a0\u00a0title\u200b\ttext\r\n ", 24)}, QStringLiteral("Two line title text")},
        TitleRunsCase{"too short once cleaned", {run("  short\u200b\u200b\u200b\u200b  ", 24)}, {}}),
    [](const testing::TestParamInfo<TitleRunsCase>& info) {
        // googletest allows only letters, digits and underscores in these names, so anything else
        // becomes an underscore. The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A page as articles set it: a small running header, a title on two lines,
// authors and body text.
QList<TextLine> articlePage(const QString& first, const QString& second)
{
    // Only the two title lines, at 24, are above the limit of 13.
    return {TextLine{QStringLiteral("Journal of Tests 12 (2024) 1-9"), 72, 760, 8},
        TextLine{first, 72, 690, 24}, TextLine{second, 72, 662, 24},
        TextLine{QStringLiteral("Kari Olsen and Keiko Nakamura"), 72, 630, 12},
        TextLine{QStringLiteral("Body text of the article in ten point type."), 72, 600, 10}};
}

TEST(PDFMetadataParsingTest, TitleOnTwoLinesInTheLargestTypeOfTheFirstOrSecondPage)
{
    // Both title lines are joined with a blank. Page two has a title of the same size, which must
    // not be used or appended.
    const QString first = pdfWith(QStringLiteral("title-first"),
        {articlePage(QStringLiteral("Grid cells and the"), QStringLiteral("sense of place")),
            articlePage(QStringLiteral("Not this one on"), QStringLiteral("the second page"))});
    EXPECT_EQ(M::parseTitlefromPDFDocument(first), QStringLiteral("Grid cells and the sense of place"));

    // Nothing on the cover is large enough, so the title comes from page two.
    const QString second = pdfWith(QStringLiteral("title-second"),
        {{TextLine{QStringLiteral("A cover page in small type only"), 72, 700, 10}},
            articlePage(QStringLiteral("Memory traces in"), QStringLiteral("the hippocampus"))});
    EXPECT_EQ(M::parseTitlefromPDFDocument(second), QStringLiteral("Memory traces in the hippocampus"));

    // Page one stops at 12. On page two the largest line, "Too", is too short and the others are
    // too small, so no title is given.
    const QString none = pdfWith(QStringLiteral("title-none"),
        {{TextLine{QStringLiteral("Everything small"), 72, 700, 12}}, articlePage(QStringLiteral("Too"), {})});
    EXPECT_TRUE(M::parseTitlefromPDFDocument(none).isEmpty());
    // A file that is no PDF and a path that doesn't exist both give an empty title.
    const QString text = zr::test::importing::writeHomeFile(QStringLiteral("title.txt"), "plain text, no PDF");
    EXPECT_TRUE(M::parseTitlefromPDFDocument(text).isEmpty());
    EXPECT_TRUE(M::parseTitlefromPDFDocument(QStringLiteral("/nonexistent/file.pdf")).isEmpty());
}

} // namespace
