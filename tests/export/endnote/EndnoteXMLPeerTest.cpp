// Our EndNote XML read by others: bibutils' endx2xml takes the lower-case
// dialect into MODS with the publications' titles, authors in order, years,
// journals, pages, DOIs and notes; xmllint finds the upper-case dialect well
// formed.

#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"
#include "tests/export/RecordExportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using zr::test::exporting::runTool;
using zr::test::exporting::modsRecordPath;
using zr::test::exporting::nonEmptyTexts;
using zr::test::exporting::toolPath;

using zr::test::u;


// Writes the shared peer publications to files in the test home, where the outside tools read
// them.
class EndnoteXMLPeer : public zr::test::exporting::StoredRecords {
protected:
    // The ampersand in the note has to be escaped in the XML and must come back as a plain
    // character.
    ZRExportPublicationList publications() { return peerPublications(u("R&D notes")); }
    QString write(const ZRExportPublicationList& list, qint64 format, const QString& name)
    {
        const QString path = QDir(zr::test::testHomePath()).filePath(name);
        // A failed export is reported here but the path is still returned, so the tool's own check
        // fails after it as well.
        EXPECT_TRUE(ZRExportOperationEndnoteXML::exportPublications(list, format, 0, path));
        return path;
    }
};

TEST_F(EndnoteXMLPeer, Endx2xmlReadsTheLowerCaseDialect)
{
    const QString endx2xml = toolPath(u("endx2xml"));
    if (endx2xml.isEmpty())
        GTEST_SKIP() << "bibutils is not installed";
    // The tests below read this file back through MODS, so a value has to survive both our writing
    // and the tool's reading.
    const QString path = write(publications(), ZREndnoteXMLFormatLowerCase, u("peer.xml"));
    int status = -1;
    const QByteArray xml = runTool(endx2xml, {u("-i"), u("utf8"), u("-o"), u("utf8"), path}, {}, &status);
    ASSERT_EQ(status, 0);
    const ZRXMLDocument mods = ZRXMLDocument::fromData(xml);
    // Stops here with the tool's raw output, as queries on a null document would only hide the
    // cause.
    ASSERT_FALSE(mods.isNull()) << xml.toStdString();

    const QString record = modsRecordPath;
    ASSERT_EQ(mods.nodesForXPath(record).size(), 2);
    EXPECT_EQ(nonEmptyTexts(mods, record + u("/*[local-name()='titleInfo']/*[local-name()='title']")),
        (QStringList{u("Salt & Pepper in Caf\u00e9s"), u("Second Paper")}));
    // The index keeps the two records' authors apart: the first must give Smith before Jones, the
    // second only Young.
    EXPECT_EQ(nonEmptyTexts(mods, record + u("[1]/*[local-name()='name']/*[local-name()='namePart'][@type='family']")),
        (QStringList{u("Smith"), u("Jones")}));
    EXPECT_EQ(nonEmptyTexts(mods, record + u("[2]/*[local-name()='name']/*[local-name()='namePart'][@type='family']")),
        QStringList{u("Young")});
    // Searches at any depth within a record, so the date is found whether it stands on the record
    // or inside its related item.
    EXPECT_EQ(nonEmptyTexts(mods, record + u("//*[local-name()='dateIssued']")), (QStringList{u("2010"), u("2011")}));
    // Two records but one title: only one of them yields a journal, and empty texts are left out
    // of the list. The start page below is single in the same way.
    EXPECT_EQ(nonEmptyTexts(mods, record + u("/*[local-name()='relatedItem']//*[local-name()='title']")),
        QStringList{u("Journal of Condiments")});
    EXPECT_EQ(nonEmptyTexts(mods, record + u("//*[local-name()='extent'][@unit='page']/*[local-name()='start']")),
        QStringList{u("5")});
    EXPECT_EQ(nonEmptyTexts(mods, record + u("//*[local-name()='identifier'][@type='doi']")),
        (QStringList{u("10.1000/salt"), u("10.1000/two")}));
    // endx2xml also lists the record's address among the notes.
    EXPECT_TRUE(nonEmptyTexts(mods, record + u("[1]/*[local-name()='note']")).contains(u("R&D notes")));
}

TEST_F(EndnoteXMLPeer, XmllintFindsBothDialectsWellFormed)
{
    const QString xmllint = toolPath(u("xmllint"));
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    const ZRExportPublicationList list = publications();
    // Each dialect gets a file named after its number, so the second export does not write over
    // the first.
    for (const qint64 format : {ZREndnoteXMLFormatUpperCase, ZREndnoteXMLFormatLowerCase}) {
        // Set anew in each round, so a success with the first dialect cannot stand in for the
        // second.
        int status = -1;
        // With --noout xmllint prints no document, and its exit status alone says whether the file
        // parsed.
        runTool(xmllint, {u("--noout"), write(list, format, QStringLiteral("lint-%1.xml").arg(format))}, {}, &status);
        EXPECT_EQ(status, 0) << format;
    }
}

} // namespace
