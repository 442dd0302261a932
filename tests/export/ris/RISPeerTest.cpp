// The RIS we write, read by bibutils' ris2xml: its MODS holds each
// publication's title, authors in order, year, journal, pages, DOI and notes,
// also a note that would end the record early if it were written raw.

#include "ZRFoundation/export/ris/ZRExportOperationRIS.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/export/RecordExportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using zr::test::exporting::NoDelegate;
using zr::test::exporting::runTool;
using zr::test::exporting::modsRecordPath;
using zr::test::exporting::nonEmptyTexts;
using zr::test::exporting::toolPath;

using zr::test::u;


// The empty subclass gives the suite its own name while the stored records come from the shared
// fixture.
class RISPeer : public zr::test::exporting::StoredRecords { };

TEST_F(RISPeer, Ris2xmlReadsTitlesAuthorsYearsJournalsPagesDOIsAndNotes)
{
    const QString ris2xml = toolPath(u("ris2xml"));
    if (ris2xml.isEmpty())
        GTEST_SKIP() << "bibutils is not installed";

    // The second and third lines of the note have the exact shape of RIS tag lines. Written raw,
    // the first would close the record and the second would add a keyword.
    const ZRExportPublicationList list = peerPublications(u("line one\nER  - not the end\nKW  - not a keyword"));
    const QString path = QDir(zr::test::testHomePath()).filePath(u("peer.ris"));
    const auto delegate = std::make_shared<NoDelegate>();
    auto operation = std::make_shared<ZRExportOperationRIS>(list,
        ZRExportCollectionList{}, QUrl::fromLocalFile(path), delegate, std::weak_ptr<ZROperationObserver>());
    operation->performOperation();
    ASSERT_TRUE(operation->error().isNull());

    // The status starts at a failing value, so a run that never sets it cannot pass as a success.
    int status = -1;
    // Both encodings are named, so that the accented letter in the first title survives reading
    // and writing.
    const QByteArray xml = runTool(ris2xml, {u("-i"), u("utf8"), u("-o"), u("utf8"), path}, {}, &status);
    ASSERT_EQ(status, 0);
    ZRError error;
    const ZRXMLDocument mods = ZRXMLDocument::fromData(xml, ZRXMLDocument::NoParseOptions, &error);
    ASSERT_FALSE(mods.isNull()) << error.debugDescription().toStdString();

    const QString record = modsRecordPath;
    // Two publications must give two records, so the note has not split the first.
    EXPECT_EQ(mods.nodesForXPath(record).size(), 2);
    // MODS elements live in a namespace; matching on local-name() finds them without registering a
    // prefix.
    EXPECT_EQ(nonEmptyTexts(mods, record + u("/*[local-name()='titleInfo']/*[local-name()='title']")),
        (QStringList{u("Salt & Pepper in Caf\u00e9s"), u("Second Paper")}));
    EXPECT_EQ(nonEmptyTexts(mods, record + u("[1]/*[local-name()='name']/*[local-name()='namePart'][@type='family']")),
        (QStringList{u("Smith"), u("Jones")}));
    EXPECT_EQ(nonEmptyTexts(mods, record + u("[2]/*[local-name()='name']/*[local-name()='namePart'][@type='family']")),
        QStringList{u("Young")});
    // A publication with just a year keeps just the year, while a full date comes back in full.
    EXPECT_EQ(nonEmptyTexts(mods, record + u("/*[local-name()='originInfo']/*[local-name()='dateIssued']")),
        (QStringList{u("2010"), u("2011-04-02")}));
    // Joining the titles gives one string to compare, and a second journal title would show up in
    // it.
    EXPECT_EQ(nonEmptyTexts(mods,
                  record + u("/*[local-name()='relatedItem']/*[local-name()='titleInfo']/*[local-name()='title']"))
                  .join(u("|")),
        u("Journal of Condiments"));
    EXPECT_EQ(nonEmptyTexts(mods, record + u("//*[local-name()='extent'][@unit='page']/*[local-name()='start']")),
        QStringList{u("5")});
    EXPECT_EQ(nonEmptyTexts(mods, record + u("//*[local-name()='identifier'][@type='doi']")),
        (QStringList{u("10.1000/salt"), u("10.1000/two")}));
    // The notes are joined so that the checks hold however many note elements the converter
    // spreads the lines over.
    const QStringList notes = nonEmptyTexts(mods, record + u("[1]/*[local-name()='note']"));
    EXPECT_TRUE(notes.join(u("|")).contains(u("not the end"))) << notes.join(u("|")).toStdString();
    EXPECT_TRUE(notes.join(u("|")).contains(u("not a keyword"))) << notes.join(u("|")).toStdString();
    // A keyword line becomes a subject in MODS, so a subject here would mean that the note's KW
    // line was taken for a tag.
    EXPECT_TRUE(mods.nodesForXPath(record + u("/*[local-name()='subject']")).isEmpty());
}

} // namespace
