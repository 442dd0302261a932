// The PubMed record reader on recorded efetch answers and on small written
// ones that each show one reading.

#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrlQuery>

using zr::test::u;
using zr::test::search::lastNamesOfPeople;

namespace {

// A file that cannot be opened fails only an EXPECT, so the helper still returns a document, built
// from no bytes. The test that asked for it is then stopped by its own ASSERT on the records.
ZRXMLDocument pubmedFixture(const char* name)
{
    QFile file(zr::test::fixturesPath() + u("/search/pubmed/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return ZRXMLDocument::fromData(file.readAll());
}

// Joins the year, the month digits and the day with "-" and leaves out the parts the date lacks: a
// date with no day reads "2019-03", a full one "2018-11-02". An absent date gives an empty string,
// so a missing date fails a comparison instead of dereferencing an empty optional.
QString readerDate(const std::optional<ZRComposedDate>& date)
{
    if (!date)
        return {};
    QString text = date->yearString();
    if (!date->monthDigitsString().isEmpty())
        text += u("-") + date->monthDigitsString();
    if (!date->dayString().isEmpty())
        text += u("-") + date->dayString();
    return text;
}

// Default argument of read(). It stands at namespace scope, so it outlives each call that binds a
// reference to it.
const ZRPubmedLinkOut readerNoLinkOut;

class PubmedRecordReader : public zr::test::plugins::LibraryFixture {
protected:
    // Runs the whole path from document to consolidated records. The 90 comes back as quality(),
    // and the source passed here is the key under which the PMID is found in tempRepositoryDict().
    // The cancellation test does without this helper because it needs a record before
    // consolidation.
    QList<std::shared_ptr<ZRPublication>> read(const char* fixture, const ZRPubmedLinkOut& linkOut = readerNoLinkOut)
    {
        return ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
            pubmedFixture(fixture), 90, ZRRepositoryIDSourcePUBMED, linkOut);
    }
};

TEST_F(PubmedRecordReader, RecordedArticlesGiveTheirIdentifiersPeopleJournalAndAbstractParts)
{
    const auto records = read("efetch-pubmed5.xml");
    // An ASSERT, because first() on an empty list is undefined; the same guard precedes each
    // indexed access below.
    ASSERT_EQ(records.size(), 1);
    const ZRPublication& p = *records.first();
    EXPECT_EQ(p.quality(), 90);
    EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(), u("28775130"));
    EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourcePMC).toString(), u("PMC5771820"));
    EXPECT_EQ(p.open_access(), 2u);
    EXPECT_EQ(p.doi(), u("10.1136/oemed-2017-104431"));
    EXPECT_TRUE(p.title().startsWith(u("Occupational pesticide exposure and subclinical hypothyroidism")));
    EXPECT_EQ(p.tempBundleDict().value(u("title")).toString(), u("Occupational and environmental medicine"));
    EXPECT_EQ(p.tempBundleDict().value(u("abbreviation")).toString(), u("Occup Environ Med"));
    // Consolidation hands the ISSN to the container.
    EXPECT_EQ(p.tempBundleDict().value(ZRExternalIDSourceISSN).toString(), u("1470-7926"));
    EXPECT_EQ(p.type(), 400);
    const QStringList names = lastNamesOfPeople(p);
    ASSERT_GE(names.size(), 3);
    // Only the first three names are compared, in record order, so the article may list more
    // people.
    EXPECT_EQ(names.mid(0, 3), QStringList({u("Lerro"), u("Beane Freeman"), u("DellaValle")}));
    EXPECT_TRUE(p.summary().startsWith(u("OBJECTIVES:"))) << p.summary().left(40).toStdString();
    // The first label opens the summary, and each later one must follow a blank line. That checks
    // the separator between the parts along with the label.
    for (const char* label : {"\n\nMETHODS:", "\n\nRESULTS:", "\n\nCONCLUSIONS:"})
        EXPECT_TRUE(p.summary().contains(QString::fromLatin1(label))) << label;
    // Cutting at seven characters compares the year and month only, whether or not the date has a
    // day.
    EXPECT_EQ(readerDate(p.composedPublicationDate()).left(7), u("2018-02"));
    // The addresses of the record are made on the configured hosts, over https.
    EXPECT_EQ(p.tempURLDict().value(ZRExternalURLSourceRepository).toString(),
        u("https://pubmed.ncbi.nlm.nih.gov/28775130"));
    EXPECT_EQ(p.tempURLDict().value(ZRRepositoryIDSourcePMC).toString(),
        u("https://www.ncbi.nlm.nih.gov/pmc/articles/PMC5771820/"));
}

TEST_F(PubmedRecordReader, OnlyElementChildrenOfTheRootAreRecords)
{
    // The recorded answers are indented: white space stands between the records.
    struct Case {
        const char* fixture;
        QStringList pmids;
    };
    const Case cases[] = {
        {"efetch-pubmed1.xml", {u("12091962"), u("9997")}},
        {"efetch-written-vernacular.xml", {u("31000002"), u("31000003")}},
    };
    for (const Case& one : cases) {
        const auto records = read(one.fixture);
        QStringList pmids;
        for (const auto& record : records)
            pmids.append(record->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString());
        // Comparing whole lists checks number and order together. A white space node taken for a
        // record would show up as an extra entry with an empty PMID.
        EXPECT_EQ(pmids, one.pmids) << one.fixture;
    }
}

TEST_F(PubmedRecordReader, ABookStaysABookAndReadsItsBookElements)
{
    const auto records = read("efetch-written-book.xml");
    ASSERT_EQ(records.size(), 1);
    const ZRPublication& p = *records.first();
    // Articles read 400 here. The container title checked at the end is still stored in the
    // bundle, yet it does not turn the book into an article.
    EXPECT_EQ(p.type(), 0);
    EXPECT_EQ(p.subtype(), 0);
    EXPECT_EQ(p.title(), u("GeneReviews of rare diseases"));
    // The collection title replaces the subtitle.
    EXPECT_EQ(p.subtitle(), u("Genetic reviews series"));
    EXPECT_EQ(p.version(), u("2nd"));
    EXPECT_EQ(p.volume(), u("4"));
    EXPECT_EQ(p.publisher(), u("University of Washington, Seattle"));
    EXPECT_EQ(p.place(), u("Seattle (WA)"));
    EXPECT_EQ(p.status(), u("Printed Publication"));
    EXPECT_EQ(p.summary(), u("One summary."));
    EXPECT_EQ(p.language(), u("English"));
    // Only the lower-case element is an ISBN.
    EXPECT_EQ(p.tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), u("9780000000002"));
    EXPECT_EQ(p.tempBundleDict().value(u("title")).toString(), u("Not a journal"));
}

TEST_F(PubmedRecordReader, LabelledPartsNamesDatesAndIdentifiersOfAWrittenArticle)
{
    // The first and third settings come back as the two "holding" values and the fourth as "tool".
    // The empty second one goes with the check that no "otool" parameter is written. The "&" and
    // "=" in the last would split off a parameter "x" if they were not escaped.
    const ZRPubmedLinkOut linkOut{u("lib one"), QString(), u("HOLD"), u("dds&x=1")};
    const auto records = read("efetch-written-abstract.xml", linkOut);
    ASSERT_EQ(records.size(), 1);
    const ZRPublication& p = *records.first();
    // A label is joined to its text by a colon without a space, and a part without a label gets no
    // colon. Blank lines stand between parts only, with none at the end.
    EXPECT_EQ(p.summary(), u("BACKGROUND:Why it matters.\n\nMETHODS:How it was done.\n\nUnlabelled closing part."));
    // A group takes its place in the author order under its full name, just as a person does under
    // the last name.
    EXPECT_EQ(lastNamesOfPeople(p), QStringList({u("O'Brien"), u("Heart Study Group"), u("Zhou")}));
    EXPECT_EQ(p.tempBundleDict().value(u("title")).toString(), u("The Lancet"));
    EXPECT_EQ(p.tempBundleDict().value(u("abbreviation")).toString(), u("Lancet"));
    EXPECT_EQ(p.doi(), u("10.1016/S0140-6736(19)30001-1"));
    EXPECT_EQ(p.tempPropertyDict().value(ZRExternalIDSourcePII).toString(), u("S0140-6736(19)30001-1"));
    EXPECT_EQ(p.status(), u("Ahead of Print"));
    EXPECT_EQ(readerDate(p.composedPublicationDate()), u("2019-03"));
    EXPECT_EQ(readerDate(p.composedSubmissionDate()), u("2018-11-02"));
    EXPECT_EQ(readerDate(p.composedAcceptedDate()), u("2019-01-15"));
    EXPECT_EQ(p.startpage(), u("100"));
    EXPECT_EQ(p.endpage(), u("109"));
    // The link-out settings reach the record's link-out address, escaped.
    const QUrl linkAddress(p.tempURLDict().value(ZRRepositoryIDSourcePUBMED).toString());
    const QUrlQuery query(linkAddress);
    EXPECT_EQ(query.queryItemValue(u("id")), u("31000001"));
    EXPECT_EQ(query.allQueryItemValues(u("holding"), QUrl::FullyDecoded), QStringList({u("lib one"), u("HOLD")}));
    // Full decoding is needed here: the default form of QUrlQuery leaves an escaped "&" as "%26",
    // and the comparison would fail.
    EXPECT_EQ(query.queryItemValue(u("tool"), QUrl::FullyDecoded), u("dds&x=1"));
    EXPECT_FALSE(query.hasQueryItem(u("otool")));
}

TEST_F(PubmedRecordReader, VernacularTitlesBecomeSubtitleOrTitle)
{
    const auto records = read("efetch-written-vernacular.xml");
    ASSERT_EQ(records.size(), 2);
    // The first record has a title besides its vernacular one, so the vernacular title goes to the
    // subtitle. In the second the vernacular title takes the title itself and the subtitle stays
    // empty.
    EXPECT_EQ(records[0]->title(), u("Heart failure in the elderly."));
    EXPECT_EQ(records[0]->subtitle(), u("Herzinsuffizienz im Alter."));
    EXPECT_EQ(records[0]->language(), u("German"));
    // The ISO abbreviation wins over the catalogue's abbreviation.
    EXPECT_EQ(records[0]->tempBundleDict().value(u("abbreviation")).toString(), u("Z Kardiol"));
    // A status the table does not name leaves none.
    EXPECT_TRUE(records[0]->status().isEmpty());
    EXPECT_EQ(records[1]->title(), u("Insuffisance cardiaque."));
    EXPECT_TRUE(records[1]->subtitle().isEmpty());
    EXPECT_EQ(records[1]->tempBundleDict().value(u("abbreviation")).toString(), u("Revue medicale suisse"));
}

TEST_F(PubmedRecordReader, WithoutPubDateTheCatalogueEntryDatesTheRecordAndNoPMIDGivesNoPubMedAddresses)
{
    const auto records = read("efetch-written-nopubdate.xml");
    ASSERT_EQ(records.size(), 1);
    const ZRPublication& p = *records.first();
    EXPECT_EQ(readerDate(p.composedPublicationDate()), u("2020-05-17"));
    EXPECT_EQ(readerDate(p.composedRevisionDate()), u("2020-02-03"));
    // contains() is asked instead of comparing values, so an entry stored with an empty identifier
    // or a half-made address would fail too.
    EXPECT_FALSE(p.tempRepositoryDict().contains(ZRRepositoryIDSourcePUBMED));
    EXPECT_FALSE(p.tempURLDict().contains(ZRRepositoryIDSourcePUBMED));
    EXPECT_FALSE(p.tempURLDict().contains(ZRExternalURLSourceRepository));
}

TEST_F(PubmedRecordReader, PublicationTypesAreReadUntilOneNamesAKind)
{
    const auto records = read("efetch-written-types.xml");
    ASSERT_EQ(records.size(), 2);
    // "Journal Article" names no kind, so "Congress" is read and decides.
    ZRPublication congress;
    // The expected subtype is taken from the mapping itself, not written as a number, so this test
    // holds if the number for "Congress" changes.
    ZRPublication::publicationSubtypeFromString(u("Congress"), &congress);
    EXPECT_EQ(records[0]->subtype(), congress.subtype());
    // Without this line the comparison above would also pass if the mapping gave "Congress" the
    // plain article's 400, and would prove nothing about the second type being read.
    EXPECT_NE(records[0]->subtype(), 400);
    // "Editorial" names a kind: the second type is left unread.
    EXPECT_EQ(records[1]->kind(), u("Editorial"));
    EXPECT_EQ(records[1]->subtype(), 400);
}

TEST_F(PubmedRecordReader, ARecordFinishedAfterCancellationIsDroppedUnconsolidated)
{
    const ZRXMLDocument document = pubmedFixture("efetch-written-abstract.xml");
    // value(0) gives a null element when the root has no element children, which the ASSERT below
    // catches.
    const ZRXMLElement record = zr::webapi::childElementsOf(document.rootElement()).value(0);
    ASSERT_FALSE(record.isNull());
    // Takes the reading step alone, so that finishing can be tried on its own. The local name
    // hides the fixture's read() for the rest of the test.
    const auto read = ZRSearchEngineOperationPubmed::readResultRecord(record, 90, ZRRepositoryIDSourcePUBMED, {});
    ASSERT_TRUE(read);
    // Before consolidation the people are keyed by their role.
    ASSERT_TRUE(read->tempAuthorArray().value(0).toMap().contains(u("contributors/node")));
    // The cancelled call must come first: finishing works on the record in place, so after a
    // completed call there would be no unconsolidated state left to check. A cancelled call
    // returns null and leaves the record as it was, and the same record can still be finished
    // afterwards, which returns the same pointer.
    EXPECT_FALSE(zr::webapi::finishedResultRecord(read, [] { return true; }));
    EXPECT_TRUE(read->tempAuthorArray().value(0).toMap().contains(u("contributors/node")));
    EXPECT_EQ(zr::webapi::finishedResultRecord(read, [] { return false; }), read);
    EXPECT_FALSE(read->tempAuthorArray().value(0).toMap().contains(u("contributors/node")));
}

} // namespace
