#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/import/metadata/PDFTestSupport.h"

#include <gtest/gtest.h>

namespace {

using M = ZRMetadataParsing;
using namespace zr::test::pdfs;

const QString xmp = QStringLiteral(
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:prism=\"http://prismstandard.org/namespaces/basic/2.0/\">\n"
    "  <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Grid cells</rdf:li></rdf:Alt></dc:title>\n"
    "  <dc:creator><rdf:Seq><rdf:li>Olsen, Kari</rdf:li></rdf:Seq></dc:creator>\n"
    "  <prism:doi>10.1000/grid</prism:doi>\n"
    " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");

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
    const QString second = pdfWith(QStringLiteral("second"),
        {{TextLine{QStringLiteral("Abstract only")}}, {TextLine{QStringLiteral("10.1000/one then 10.1000/two")}},
            {TextLine{QStringLiteral("10.1000/three")}}});
    EXPECT_EQ(M::parseDOIsfromPDFDocument(second),
        (QStringList{QStringLiteral("10.1000/one"), QStringLiteral("10.1000/two")}));
    const QString first = pdfWith(QStringLiteral("first"),
        {{TextLine{QStringLiteral("10.1000/front")}}, {TextLine{QStringLiteral("10.1000/back")}}});
    EXPECT_EQ(M::parseDOIsfromPDFDocument(first), QStringList{QStringLiteral("10.1000/front")});
    const QString without = pdfWith(QStringLiteral("without"), {{TextLine{QStringLiteral("No identifier")}}});
    EXPECT_TRUE(M::parseDOIsfromPDFDocument(without).isEmpty());
}

} // namespace
