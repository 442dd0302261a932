// The publisher's record readers on recorded search answers (one entry per
// kind of publication) and on small written entries that each show one
// reading.

#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/elsevier/ZRElsevierXMLParsers.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::lastNamesOfPeople;

namespace {

// Turns small and recorded search entries into publications and compares the fields that come out.
// The shared reading fills a publication it is handed, while the Scopus and ScienceDirect readers
// take just an entry and a quality and return a publication themselves. Recorded answers come in
// through fixtureEntries; written entries are wrapped by the fixture class in a root carrying
// these namespace declarations, without which the prism: and dc: prefixes would be unbound. Much
// of a result sits in the publication's temporary dictionaries and arrays, so the tests look there
// as well as at the plain fields.
const char* const elsevierNamespaces
    = "xmlns=\"http://www.w3.org/2005/Atom\" xmlns:prism=\"http://prismstandard.org/namespaces/basic/2.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// Joins the parts a date has with hyphens, so that one string shows both the value and its
// precision: year, month and day give "2018-04-01", a year alone gives "2018". A missing date
// gives a null string, which Qt treats as equal to the empty text in the tables.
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

// The document is handed back through the first parameter so that the caller holds it for as long
// as it uses the nodes. If the fixture can't be parsed, the failure is recorded and the list is
// empty, so callers check the size with ASSERT before they index.
QList<ZRXMLNode> fixtureEntries(ZRXMLDocument& document, const char* fixture)
{
    document = ZRXMLDocument::fromData(fixtureBytes(u("search/elsevier/") + QString::fromLatin1(fixture)));
    EXPECT_FALSE(document.isNull()) << fixture;
    return document.isNull() ? QList<ZRXMLNode>() : document.rootElement().nodesForXPath(u("//entry"));
}

// Holds the parsed document in a member so that it outlives the helper that parsed it. Both
// helpers replace that member, so finish with one entry before asking for the next.
class ElsevierReaders : public zr::test::plugins::LibraryFixture {
protected:
    // One written entry read by the shared reading, not consolidated.
    std::shared_ptr<ZRPublication> readShared(const QString& children)
    {
        // The two-argument form of arg fills both places in one pass, so a percent sign followed
        // by a digit inside the children is left as written. Two chained calls could replace it.
        m_document = ZRXMLDocument::fromData(
            (u("<search-results %1><entry>%2</entry></search-results>").arg(QString::fromLatin1(elsevierNamespaces), children)).toUtf8());
        EXPECT_FALSE(m_document.isNull()) << children.toStdString();
        // The check above records the failure but doesn't stop, so this returns null and the
        // caller's ASSERT_TRUE ends the test.
        if (m_document.isNull())
            return nullptr;
        // The path has no prefix although the root puts entry in the Atom default namespace; the
        // tests depend on ZRXMLNode matching it all the same.
        const QList<ZRXMLNode> entries = m_document.rootElement().nodesForXPath(u("//entry"));
        EXPECT_EQ(entries.size(), 1);
        // value(0) gives a null node when the list is empty, where at(0) would assert. The shared
        // reading answers a null node with no publication, as the last test shows.
        return ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(
            entries.value(0), 90, ZRPublicationsController::newTemporaryPublication());
    }
    // Gives the node itself instead of a publication, for readers that make their own and for
    // calls with unusual arguments. Text that doesn't parse leaves the list empty, which fails the
    // size check and returns a null node.
    ZRXMLNode writtenEntry(const QString& children)
    {
        m_document = ZRXMLDocument::fromData(
            (u("<search-results %1><entry>%2</entry></search-results>").arg(QString::fromLatin1(elsevierNamespaces), children)).toUtf8());
        const QList<ZRXMLNode> entries = m_document.isNull() ? QList<ZRXMLNode>() : m_document.rootElement().nodesForXPath(u("//entry"));
        EXPECT_EQ(entries.size(), 1);
        return entries.value(0);
    }

    ZRXMLDocument m_document;
};

TEST_F(ElsevierReaders, ScopusEntriesGiveTheirKindOfPublicationAndItsParts)
{
    // One row per entry of the fixture, in the fixture's order. An empty string means the field
    // must come out empty, and the date is in the form readerDate writes.
    struct Expected {
        qint64 type;
        qint64 subtype;
        const char* title;
        QStringList lastNames;
        // Title of the journal, book or proceedings the record belongs to. For the book in the
        // second row it is the book's own title.
        const char* container;
        const char* doi;
        const char* eid;
        const char* kind;
        const char* startpage;
        const char* endpage;
        const char* date;
    };
    const Expected expected[] = {
        {400, 400, "Direct air capture of CO2 with amine sorbents", {u("Okafor"), u("Berg"), u("Lindqvist")},
            "Energy and Environmental Science", "10.1039/c7ee03415a", "2-s2.0-85041234567", "", "812", "830", "2018-04-01"},
        {0, 0, "Carbon Capture and Storage", {u("Haszeldine"), u("Gilfillan")}, "Carbon Capture and Storage", "",
            "2-s2.0-84901111111", "", "", "", "2014-03-01"},
        {-1000, -1000, "Mineral carbonation of industrial wastes", {u("Santos")}, "Advances in Chemical Engineering",
            "10.1016/B978-0-12-407789-8.00005-4", "2-s2.0-84902222222", "", "231", "268", "2014-03-01"},
        {400, 420, "Pilot results of a solvent-based capture plant", {u("IEA Greenhouse Gas R&D Programme"), u("Feron")},
            "14th International Conference on Greenhouse Gas Control Technologies, GHGT 2018", "", "2-s2.0-85073333333",
            "", "", "", "2019-01-15"},
        // No author elements: the creator, written surname first, is read.
        {400, 400, "The state of carbon capture: a review", {u("Bui")}, "Energy and Environmental Science",
            "10.1039/c7ee02342a", "2-s2.0-85084444444", "Review", "1062", "1176", "2018-05-01"},
    };
    ZRXMLDocument document;
    const QList<ZRXMLNode> entries = fixtureEntries(document, "scopus-search.xml");
    // This has to be an ASSERT: the loop uses the entry's index on the expected array too, and a
    // longer answer would read past its end.
    ASSERT_EQ(entries.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.title);
        // The quality differs from the 90 used elsewhere here, so the check below shows that the
        // number passed in is the one stored.
        const auto p = ZRScopusAPIXMLParser::publicationWithParsedXMLNode(entries.at(i), 75);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->quality(), 75);
        EXPECT_EQ(p->type(), e.type);
        EXPECT_EQ(p->subtype(), e.subtype);
        EXPECT_EQ(p->title(), u(e.title));
        // An institution among the authors shows up in this list under its full name, as in the
        // conference row.
        EXPECT_EQ(lastNamesOfPeople(*p), e.lastNames);
        // A key that isn't in the dictionary gives an invalid QVariant, whose text is empty, so a
        // missing value and an empty one both match "".
        EXPECT_EQ(p->tempBundleDict().value(u("title")).toString(), u(e.container));
        EXPECT_EQ(p->doi(), u(e.doi));
        EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceSCOPUS).toString(), u(e.eid));
        // Just the fixed start of the link is compared, because the scp value after it belongs to
        // the record.
        EXPECT_TRUE(p->tempURLDict().value(ZRRepositoryIDSourceSCOPUS).toString().startsWith(
            u("https://www.scopus.com/inward/record.uri?partnerID=HzOxMe3b&scp=")));
        EXPECT_EQ(p->kind(), u(e.kind));
        EXPECT_EQ(p->startpage(), u(e.startpage));
        EXPECT_EQ(p->endpage(), u(e.endpage));
        EXPECT_EQ(readerDate(p->composedPublicationDate()), u(e.date));
    }
}

// Uses the shared reading directly, with a publication made by the test, so these parts are seen
// without the Scopus reader's own steps.
TEST_F(ElsevierReaders, TheFirstScopusEntryKeepsEveryOtherPartItCarries)
{
    ZRXMLDocument document;
    const QList<ZRXMLNode> entries = fixtureEntries(document, "scopus-search.xml");
    ASSERT_FALSE(entries.isEmpty());
    const auto p = ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(
        entries.first(), 90, ZRPublicationsController::newTemporaryPublication());
    ASSERT_TRUE(p);
    // The inferior markup is a subscript, in the title and in the abstract's text.
    const ZRMutableStyledString title = p->attributedTitle();
    // Points at the digit: indexOf finds the C and the 2 is two places on. In "Direct air capture
    // of CO2" the C is at 22, so this is 24.
    const qsizetype two = title.string().indexOf(u("CO2")) + 2;
    // If "CO2" isn't found, indexOf gives -1 and the sum is 1. A real match gives at least 2, so
    // this tells the two apart before the styles are read.
    ASSERT_GT(two, 1);
    EXPECT_TRUE(title.stylesAtIndex(two).contains(ZRSubscriptStyleName));
    // The letter O just before the digit must stay plain, which shows that the style starts at the
    // right character.
    EXPECT_FALSE(title.stylesAtIndex(two - 1).contains(ZRSubscriptStyleName));
    EXPECT_EQ(p->summary(), u("Amine sorbents take up CO2 from ambient air."));
    EXPECT_EQ(p->tempBundleDict().value(ZRExternalIDSourceISSN).toString(), u("17545692"));
    EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourcePUBMED).toString(), u("29512345"));
    EXPECT_EQ(p->volume(), u("11"));
    EXPECT_EQ(p->number(), u("4"));
    // Only the first affiliation, with its city and country.
    EXPECT_EQ(p->institution(), u("Imperial College London, London, United Kingdom"));
    QStringList keywords;
    // Each keyword is stored as a map with its text under "name", and the order of the entry is
    // kept.
    for (const QVariant& keyword : p->tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, (QStringList{u("Direct air capture"), u("Amines"), u("CO2 sorption")}));
    // The name parts lie one level down, under "contributors/node". The particle is kept apart
    // from the surname, which is why the table above lists this author as "Berg" and not "van der
    // Berg".
    const QVariantMap second = p->tempAuthorArray().value(1).toMap().value(u("contributors/node")).toMap();
    EXPECT_EQ(second.value(ZRNonDroppingParticleKey).toString(), u("van der"));
    EXPECT_EQ(second.value(ZRFirstNameKey).toString(), u("Hendrik"));
    const QVariantMap first = p->tempAuthorArray().value(0).toMap().value(u("contributors/node")).toMap();
    // The given names are split into a first name and the rest, so the initial "N." lands in the
    // middle names.
    EXPECT_EQ(first.value(ZRFirstNameKey).toString(), u("Chidi"));
    EXPECT_EQ(first.value(ZRMiddleNamesKey).toString(), u("N."));
}

// Shows which hint wins. A known aggregation word decides before the container's name or an ISBN
// is looked at: "Journal" stays 400/400 even with "Proceedings of Things" or with an ISBN and a
// chapter title. Without the word, "Proceedings" or "Conference" in the container gives 400/420.
// An ISBN alone gives a book, 0/0, unless the title, description or teaser mentions a chapter,
// which gives -1000.
TEST_F(ElsevierReaders, TheTypeComesFromTheAggregationWordTheContainerOrTheISBN)
{
    const std::tuple<const char*, qint64, qint64> cases[] = {
        {"<prism:aggregationType>Journal</prism:aggregationType><prism:publicationName>Proceedings of Things</prism:publicationName>", 400, 400},
        {"<prism:publicationName>Proceedings of Things</prism:publicationName>", 400, 420},
        {"<prism:publicationName>World Conference on Things</prism:publicationName>", 400, 420},
        {"<prism:aggregationType> Reference Work </prism:aggregationType>", 700, 713},
        {"<prism:aggregationType>Book</prism:aggregationType>", 0, 0},
        // The longer words win over "book".
        {"<prism:aggregationType>Book Series</prism:aggregationType>", -1000, -1000},
        {"<prism:aggregationType>Hand Book Series</prism:aggregationType>", -1000, -1000},
        {"<prism:aggregationType>eBook</prism:aggregationType>", -1000, -1000},
        {"<prism:aggregationType>Conference Proceeding</prism:aggregationType>", 400, 420},
        {"<prism:aggregationType>Trade Journal</prism:aggregationType>", 400, 400},
        {"<prism:aggregationType>Patent</prism:aggregationType>", 999, 999},
        {"<prism:isbn>9780128120415</prism:isbn>", 0, 0},
        {"<prism:isbn>9780128120415</prism:isbn><dc:title>Chapter 7: Storage</dc:title>", -1000, -1000},
        {"<prism:isbn>9780128120415</prism:isbn><dc:description>In this chapter we store.</dc:description>", -1000, -1000},
        {"<prism:isbn>9780128120415</prism:isbn><prism:teaser>This Chapter stores.</prism:teaser>", -1000, -1000},
        {"<prism:isbn>9780128120415</prism:isbn><prism:aggregationType>Journal</prism:aggregationType><dc:title>A chapter</dc:title>", 400, 400},
    };
    // Read with readShared and not with the Scopus reader, whose fallback to a journal article
    // would hide a type that wasn't recognised.
    for (const auto& [children, type, subtype] : cases) {
        SCOPED_TRACE(children);
        const auto p = readShared(QString::fromUtf8(children));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type(), type);
        EXPECT_EQ(p->subtype(), subtype);
    }
}

// A leading "Abstract" or "Publisher Summary" is cut off, matched by exact case and once at most:
// "Abstract Publisher Summary x" keeps "Publisher Summary x". The teaser is used when there is no
// description, and loses when both are present.
TEST_F(ElsevierReaders, AbstractPrefixesAndTeasers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<dc:description>Abstract Water flows.</dc:description>", "Water flows."},
        {"<dc:description>abstract Water flows.</dc:description>", "abstract Water flows."},
        {"<dc:description>Publisher Summary Water flows.</dc:description>", "Water flows."},
        {"<dc:description>Abstract Publisher Summary x</dc:description>", "Publisher Summary x"},
        {"<prism:teaser>Short.</prism:teaser>", "Short."},
        {"<dc:description>Long.</dc:description><prism:teaser>Short.</prism:teaser>", "Long."},
    };
    for (const auto& [children, summary] : cases) {
        SCOPED_TRACE(children);
        const auto p = readShared(QString::fromUtf8(children));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->summary(), QString::fromUtf8(summary));
    }
}

TEST_F(ElsevierReaders, AuthorsInstitutionsDuplicatesAndTheCreator)
{
    // Four author elements give two people. The one without a surname is dropped, and the second
    // Smith with the same initials counts as a repeat. The creator isn't added because author
    // elements are there.
    const auto initials = readShared(u("<author><surname>Smith</surname><initials>J.R.</initials></author>"
                                       "<author><surname>World Health Organization</surname></author>"
                                       "<author><given-name>Nobody</given-name></author>"
                                       "<author><surname>Smith</surname><initials>J.R.</initials></author>"
                                       "<dc:creator>Ignored C.</dc:creator>"));
    ASSERT_TRUE(initials);
    const QVariantList people = initials->tempAuthorArray();
    // Stops here on a wrong count, since the lines below index the list directly.
    ASSERT_EQ(people.size(), 2);
    const QVariantMap smith = people.at(0).toMap().value(u("contributors/node")).toMap();
    EXPECT_EQ(smith.value(ZRLastNameKey).toString(), u("Smith"));
    // "J.R." has no space in it, yet it is split at the full stops into "J." and "R.".
    EXPECT_EQ(smith.value(ZRFirstNameKey).toString(), u("J."));
    EXPECT_EQ(smith.value(ZRMiddleNamesKey).toString(), u("R."));
    // For a person the key is left out altogether and not stored as false, so code that tests for
    // its presence works too.
    EXPECT_FALSE(smith.contains(ZRInstitutionalKey));
    const QVariantMap body = people.at(1).toMap().value(u("contributors/node")).toMap();
    // The surname "World Health Organization" comes without given name or initials and is marked
    // as an institution.
    EXPECT_TRUE(body.value(ZRInstitutionalKey).toBool());

    // Creator text, expected last name, expected first name. The surname comes first with or
    // without a comma, and a single word is a surname with no first name.
    const std::tuple<const char*, const char*, const char*> creators[] = {
        {"Smith J.", "Smith", "J."},
        {"Smith, John", "Smith", "John"},
        {"Mahlangu", "Mahlangu", ""},
    };
    for (const auto& [creator, last, first] : creators) {
        SCOPED_TRACE(creator);
        const auto p = readShared(u("<dc:creator>%1</dc:creator>").arg(QString::fromUtf8(creator)));
        ASSERT_TRUE(p);
        // Must hold before first() is called, which isn't allowed on an empty list.
        ASSERT_EQ(p->tempAuthorArray().size(), 1);
        const QVariantMap name = p->tempAuthorArray().first().toMap().value(u("contributors/node")).toMap();
        EXPECT_EQ(name.value(ZRLastNameKey).toString(), QString::fromUtf8(last));
        EXPECT_EQ(name.value(ZRFirstNameKey).toString(), QString::fromUtf8(first));
    }
    // With neither author nor creator the list stays empty; no placeholder person is made up.
    const auto none = readShared(u("<dc:title>Anonymous</dc:title>"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->tempAuthorArray().isEmpty());
}

TEST_F(ElsevierReaders, KeywordsPagesDatesAndAffiliations)
{
    // Carries rival sources for the same field, to show which is preferred. The page range 10-20
    // beats the separate pages 9 and 99, and name-variant beats affilname. The display date is
    // used here because there is no cover date.
    const auto p = readShared(u("<authkeywords>ice | water | ice</authkeywords>"
                                "<prism:pageRange>10-20</prism:pageRange><prism:startingPage>9</prism:startingPage>"
                                "<prism:endingPage>99</prism:endingPage>"
                                "<prism:coverDisplayDate>01 March 2014</prism:coverDisplayDate>"
                                "<affiliation><name-variant>Univ. of Oslo</name-variant><affilname>University of Oslo</affilname>"
                                "<affiliation-country>Norway</affiliation-country></affiliation>"
                                "<prism:copyright>© 2014 The Authors</prism:copyright><prism:edition>3rd</prism:edition>"));
    ASSERT_TRUE(p);
    // The bar separates the keywords, and the second "ice" is kept, so there are three and not
    // two.
    EXPECT_EQ(p->tempKeywordArray().size(), 3);
    EXPECT_EQ(p->startpage(), u("10"));
    EXPECT_EQ(p->endpage(), u("20"));
    EXPECT_EQ(readerDate(p->composedPublicationDate()), u("2014-03-01"));
    // The affiliation has no city, and the text closes up to name and country without an empty
    // part between commas.
    EXPECT_EQ(p->institution(), u("Univ. of Oslo, Norway"));
    EXPECT_EQ(p->copyright(), u("© 2014 The Authors"));
    EXPECT_EQ(p->version(), u("3rd"));

    // The opposite case: with no page range the starting page is used, and the end page stays
    // empty instead of copying the start. The cover date in 2014 wins over the display date in
    // 1999.
    const auto pages = readShared(u("<prism:startingPage>9</prism:startingPage><prism:coverDate>2014-03-01</prism:coverDate>"
                                    "<prism:coverDisplayDate>05 May 1999</prism:coverDisplayDate>"));
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->startpage(), u("9"));
    EXPECT_TRUE(pages->endpage().isEmpty());
    EXPECT_EQ(readerDate(pages->composedPublicationDate()), u("2014-03-01"));
    const auto unreadable = readShared(u("<prism:coverDate>sometime</prism:coverDate>"));
    ASSERT_TRUE(unreadable);
    // Text that can't be read as a date leaves the optional empty, not a date with blank parts.
    EXPECT_FALSE(unreadable->composedPublicationDate());
}

TEST_F(ElsevierReaders, ScopusDocumentTypeCodes)
{
    // Consolidated: a record of no known type is taken as a journal article.
    const std::tuple<const char*, qint64, qint64, const char*> cases[] = {
        {"<subtype>re</subtype>", 400, 400, "Review"},
        {"<subtype>ch</subtype>", -1000, -1000, ""},
        {"<subtype>cp</subtype>", 400, 420, ""},
        {"<prism:aggregationType>Book</prism:aggregationType><subtype>ar</subtype>", -1000, -1000, ""},
        {"<prism:aggregationType>Journal</prism:aggregationType><subtype>ar</subtype>", 400, 400, ""},
        {"<prism:aggregationType>Journal</prism:aggregationType><subtype>bk</subtype>", 400, 400, ""},
        {"<subtype>zz</subtype>", 400, 400, ""},
    };
    // The code refines what the aggregation word says. "ar" inside a Book becomes a chapter,
    // -1000, but inside a Journal stays 400/400, and "bk" doesn't turn a Journal record into a
    // book. The unknown "zz" ends at 400/400 through the fallback alone. Of these codes, "re" is
    // the one that also fills the kind.
    for (const auto& [children, type, subtype, kind] : cases) {
        SCOPED_TRACE(children);
        const auto p = ZRScopusAPIXMLParser::publicationWithParsedXMLNode(writtenEntry(QString::fromUtf8(children)), 90);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type(), type);
        EXPECT_EQ(p->subtype(), subtype);
        EXPECT_EQ(p->kind(), QString::fromUtf8(kind));
    }
    // Fixes the size of the code table, so adding or removing a code means changing this number
    // too.
    EXPECT_EQ(ZRScopusAPIXMLParser::subtypeDescriptionsForScopusSubtypeCode().size(), 15);
    EXPECT_FALSE(ZRScopusAPIXMLParser::publicationWithParsedXMLNode(ZRXMLNode(), 90));
}

TEST_F(ElsevierReaders, ScienceDirectEntriesGiveTheirIdentifiersAndOpenAccess)
{
    // One row per entry, in fixture order. scopusEid is filled just for the first entry, which
    // carries an identifier for both services.
    struct Expected {
        qint64 type;
        qint64 subtype;
        const char* title;
        const char* eid;
        const char* scopusEid;
        quint64 openAccess;
        const char* summary;
    };
    const Expected expected[] = {
        {400, 400, "Stem cell niches in the adult intestine", "1-s2.0-S0092867415000124", "2-s2.0-84922334455", 2,
            "Intestinal stem cells depend on signals from their niche."},
        // "true" is no 1.
        {-1000, -1000, "Chapter 3 - Cell Signaling Pathways", "1-s2.0-B9780123851017000039", "", 0,
            "This chapter follows the signal from the receptor to the nucleus."},
        {700, 713, "Ribosome", "1-s2.0-B9780128096338202345", "", 0, ""},
        {400, 420, "Learning cell shapes from microscopy images", "1-s2.0-S1877050919312345", "", 0, ""},
    };
    ZRXMLDocument document;
    const QList<ZRXMLNode> entries = fixtureEntries(document, "scidir-search.xml");
    // Guards the shared index into the expected array, as in the Scopus test.
    ASSERT_EQ(entries.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.title);
        const auto p = ZRScienceDirectAPIXMLParser::publicationWithParsedXMLNode(entries.at(i), 90);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type(), e.type);
        EXPECT_EQ(p->subtype(), e.subtype);
        EXPECT_EQ(p->title(), u(e.title));
        EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceSCIENCEDIRECT).toString(), u(e.eid));
        EXPECT_EQ(p->tempRepositoryDict().value(ZRRepositoryIDSourceSCOPUS).toString(), u(e.scopusEid));
        // The prefix alone is compared; the rest of the link varies with the record.
        EXPECT_TRUE(p->tempURLDict().value(ZRRepositoryIDSourceSCIENCEDIRECT).toString().startsWith(
            u("https://www.sciencedirect.com/science/article/pii/")));
        EXPECT_EQ(p->open_access(), e.openAccess);
        EXPECT_EQ(p->summary(), u(e.summary));
    }
    const auto first = ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(
        entries.first(), 90, ZRPublicationsController::newTemporaryPublication());
    // A surname of two words, accents and an apostrophe all come through unchanged.
    EXPECT_EQ(lastNamesOfPeople(*first), (QStringList{u("Nakamura"), u("García Márquez"), u("O'Neill")}));
    EXPECT_EQ(first->tempPropertyDict().value(ZRExternalIDSourcePII).toString(), u("S0092867415000124"));
    EXPECT_EQ(first->copyright(), u("© 2015 Elsevier Inc."));
    // A repeated keyword is kept twice.
    EXPECT_EQ(first->tempKeywordArray().size(), 3);
    // Like the Scopus table, this one has its size fixed here and must be changed together with
    // the number.
    EXPECT_EQ(ZRScienceDirectAPIXMLParser::contentTypesForPublicationTypeDescriptions().size(), 16);
}

// The shared reading needs both a node and a publication to fill, and returns null if either is
// missing; it doesn't make a publication to replace a null one. The ScienceDirect reader likewise
// gives null for a null node.
TEST_F(ElsevierReaders, NothingIsReadWithoutAnElementOrAPublication)
{
    EXPECT_FALSE(ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(ZRXMLNode(), 90, ZRPublicationsController::newTemporaryPublication()));
    EXPECT_FALSE(ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(writtenEntry(u("<dc:title>x</dc:title>")), 90, nullptr));
    EXPECT_FALSE(ZRScienceDirectAPIXMLParser::publicationWithParsedXMLNode(ZRXMLNode(), 90));
}

} // namespace
