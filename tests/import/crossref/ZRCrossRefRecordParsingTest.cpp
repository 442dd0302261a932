/*
 * Checks how a CrossRef unixref record is turned into a publication. Records come from fixture
 * files or from XML written in the tests; both go through firstRecord into parseCrossRefRecord or
 * one of its per-part steps, and the result is read back from plain properties, the temporary
 * dictionaries and the contributor list. The tests fix which of several competing elements wins,
 * what an existing publication keeps and how names, namespaces and nesting are treated. The last
 * test compares the mapped values with those an independent XPath evaluator finds in the same
 * fixtures.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/import/ImportTestSupport.h"

#include "platform/xml/ZRXMLDocument.h"

#include <QProcess>
#include <QStandardPaths>

#include <functional>

namespace {

using namespace zr::test::importing;

QString crossRefFixture(const QString& name)
{
    return importFixture(QStringLiteral("crossref/%1.xml").arg(name));
}

// The first record of a unixref document, as the look-ups pass it.
ZRXMLNode firstRecord(const ZRXMLDocument& document)
{
    // A document without records gives a null node. With no publication passed, the mapping
    // answers that with a null pointer, so callers can assert on the result alone.
    const QList<ZRXMLNode> records = document.nodesForXPath(QStringLiteral(".//doi_records/doi_record"));
    return records.isEmpty() ? ZRXMLNode() : records.first();
}

// Runs the whole mapping on XML given as text, into a new publication. The document is gone when
// this returns, so the publication must not depend on its nodes. A parse failure is recorded but
// does not stop the calling test.
std::shared_ptr<ZRPublication> mappedText(const QString& xml)
{
    const ZRXMLDocument document = ZRXMLDocument::fromString(xml);
    EXPECT_FALSE(document.isNull()) << xml.toStdString();
    return ZRCrossRefRecordParsing::parseCrossRefRecord(firstRecord(document), nullptr);
}

std::shared_ptr<ZRPublication> mappedFixture(const QString& name)
{
    const ZRXMLDocument document = ZRXMLDocument::fromFile(crossRefFixture(name));
    EXPECT_FALSE(document.isNull()) << name.toStdString();
    return ZRCrossRefRecordParsing::parseCrossRefRecord(firstRecord(document), nullptr);
}

// A record wrapped in the unixref envelope.
QString unixref(const char* crossrefBody)
{
    return QStringLiteral("<doi_records><doi_record><crossref>%1</crossref></doi_record></doi_records>")
        .arg(QString::fromUtf8(crossrefBody));
}

// Looks a key up in one of the publication's nested dictionaries. A missing dictionary, a missing
// key and a value that is no string form all read as an empty string, so a check for emptiness
// does not tell these cases apart.
QString temp(const ZRPublication& publication, const QString& dictionary, const QString& key)
{
    return publication.extensiblePropertyForKey(dictionary).toMap().value(key).toString();
}

// Reads from the dictionary that describes the container of the work: the journal, the book around
// a chapter or the conference. The publication's own title and publisher are separate properties.
QString bundle(const ZRPublication& publication, const char* key)
{
    return temp(publication, ZRTempBundleDictKey, QLatin1String(key));
}

// "source key: last name" of each contributor entry, in order.
QStringList contributorNames(const ZRPublication& publication)
{
    QStringList names;
    // Each entry is a map from the list the contributor came from to that contributor's own map.
    // Keeping the source key in the result lets a test see which list was chosen, not just which
    // people.
    for (const QVariant& entry : publication.tempAuthorArray()) {
        const QVariantMap map = entry.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            names.append(it.key() + QStringLiteral(": ") + zr::lastName(it.value().toMap()));
    }
    return names;
}

TEST(CrossRefRecordParsingTest, EachKindOfRecordGetsItsTypeAndSubtype)
{
    struct Case {
        const char* fixture;
        qint64 type;
        qint64 subtype;
    };
    // Type and subtype are checked together because the type alone is ambiguous: journal articles
    // and conference papers share 400, and reports and standards share 700.
    const Case cases[] = {
        {"journal-article", 400, 400}, {"book-chapter", -1000, -1000}, {"conference-paper", 400, 420},
        {"dissertation", 0, 10}, {"report", 700, 700}, {"standard", 700, 720}, {"database", 300, 344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto publication = mappedFixture(QLatin1String(c.fixture));
        ASSERT_TRUE(publication);
        EXPECT_EQ(publication->type(), c.type);
        EXPECT_EQ(publication->subtype(), c.subtype);
        // The whole mapping marks its result as matched; the single steps tested further down must
        // not.
        EXPECT_TRUE(publication->matched());
    }
}

TEST(CrossRefRecordParsingTest, JournalArticleTakesOnlineDateContainerIdentifiersAndAuthorsInOrder)
{
    const auto publication = mappedFixture(QStringLiteral("journal-article"));
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->title(), QStringLiteral("Effects of Arabidopsis roots on H2O uptake"));
    // The bundle title names the journal, while the title checked above is the article's own.
    EXPECT_EQ(bundle(*publication, "title"), QStringLiteral("Journal of Plant Examples"));
    EXPECT_EQ(bundle(*publication, "abbreviation"), QStringLiteral("J. Plant Ex."));
    EXPECT_EQ(temp(*publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN), QStringLiteral("1234-5678"));
    EXPECT_EQ(temp(*publication, ZRTempPropertyDictKey, ZRExternalIDSourceCODEN), QStringLiteral("JPEXA"));
    EXPECT_EQ(temp(*publication, ZRTempPropertyDictKey, ZRExternalIDSourcePII), QStringLiteral("S0000-0000(10)00012-3"));
    // Publisher page and download address are kept under separate keys of the same dictionary, so
    // one must not overwrite the other.
    EXPECT_EQ(temp(*publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher),
        QStringLiteral("https://journals.example.org/jpex/12/3/101"));
    EXPECT_EQ(temp(*publication, ZRTempURLDictKey, ZRExternalURLSourceDownload),
        QStringLiteral("https://journals.example.org/jpex/12/3/101.pdf"));
    EXPECT_EQ(publication->language(), QStringLiteral("English"));
    const auto date = publication->composedPublicationDate();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year(), 2010);
    EXPECT_EQ(date->month(), 1);
    EXPECT_EQ(date->day(), 15);
    EXPECT_EQ(contributorNames(*publication),
        (QStringList{QStringLiteral("contributors/node: Berg"), QStringLiteral("contributors/node: Holm")}));
    // The contributor's fields lie one level below the source key. Attributes of the element, such
    // as sequence and role, end up beside the names.
    const QVariantMap first
        = publication->tempAuthorArray().first().toMap().value(QStringLiteral("contributors/node")).toMap();
    EXPECT_EQ(first.value(ZRFirstNameKey).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(first.value(QStringLiteral("affiliation")).toString(), QStringLiteral("Uppsala University"));
    EXPECT_EQ(first.value(QStringLiteral("sequence")).toString(), QStringLiteral("first"));
    EXPECT_EQ(first.value(QStringLiteral("role")).toString(), QStringLiteral("author"));
}

TEST(CrossRefRecordParsingTest, ChapterConferenceThesisAndDatabaseFillTheirParts)
{
    const auto chapter = mappedFixture(QStringLiteral("book-chapter"));
    ASSERT_TRUE(chapter);
    EXPECT_EQ(bundle(*chapter, "title"), QStringLiteral("Handbook of Soil Science"));
    EXPECT_EQ(bundle(*chapter, "abbreviation"), QStringLiteral("Handbook of Soil Science"));
    EXPECT_EQ(chapter->subtitle(), QStringLiteral("A Survey"));
    // The chapter's number and the book's edition go to different properties, number and version.
    EXPECT_EQ(chapter->number(), QStringLiteral("7"));
    EXPECT_EQ(chapter->version(), QStringLiteral("2"));
    EXPECT_EQ(chapter->publisher(), QStringLiteral("Example Press"));
    EXPECT_EQ(chapter->place(), QStringLiteral("Oslo"));
    // A book in a series can carry both identifiers: the ISBN of the book and the ISSN of the
    // series are kept side by side.
    EXPECT_EQ(temp(*chapter, ZRTempPropertyDictKey, ZRExternalIDSourceISBN), QStringLiteral("978-0-00-000001-5"));
    EXPECT_EQ(temp(*chapter, ZRTempPropertyDictKey, ZRExternalIDSourceISSN), QStringLiteral("2222-3333"));
    // The chapter's own contributors win over the book's editors.
    EXPECT_EQ(contributorNames(*chapter), (QStringList{QStringLiteral("contributors/node: Strand"),
                                              QStringLiteral("contributors/node: Soil Working Group")}));
    // The second contributor is an organization. It passes through the same list as persons and is
    // told apart by this flag alone.
    EXPECT_TRUE(chapter->tempAuthorArray().at(1).toMap().value(QStringLiteral("contributors/node")).toMap().value(
        ZRInstitutionalKey).toBool());

    const auto paper = mappedFixture(QStringLiteral("conference-paper"));
    ASSERT_TRUE(paper);
    EXPECT_EQ(bundle(*paper, "title"), QStringLiteral("International Workshop on Example Systems"));
    EXPECT_EQ(bundle(*paper, "abbreviation"), QStringLiteral("IWES 2019"));
    EXPECT_EQ(bundle(*paper, "subtitle"), QStringLiteral("Robust Examples"));
    // Two publishers are kept: the society behind the conference in the bundle, the press behind
    // the proceedings in the publication's own property further down.
    EXPECT_EQ(bundle(*paper, "publisher"), QStringLiteral("Example Society"));
    EXPECT_EQ(bundle(*paper, "number"), QStringLiteral("14"));
    EXPECT_EQ(bundle(*paper, "place"), QStringLiteral("Bergen, Norway"));
    // The bundle has no fields of its own for the days of a conference: the first day is stored as
    // publication_date and the last day as revision_date. Both are string codes, so the expected
    // values are built with the same class instead of being spelled out.
    EXPECT_EQ(bundle(*paper, "publication_date"),
        ZRComposedDate::composedDateWithYear(QStringLiteral("2019"), QStringLiteral("6"), QStringLiteral("10"))
            .stringCode());
    EXPECT_EQ(bundle(*paper, "revision_date"),
        ZRComposedDate::composedDateWithYear(QStringLiteral("2019"), QStringLiteral("6"), QStringLiteral("14"))
            .stringCode());
    EXPECT_EQ(paper->startpage(), QStringLiteral("55"));
    EXPECT_EQ(paper->endpage(), QStringLiteral("63"));
    EXPECT_EQ(paper->publisher(), QStringLiteral("Example Society Press"));
    EXPECT_EQ(contributorNames(*paper),
        (QStringList{QStringLiteral("contributors/node: Nygaard"), QStringLiteral("contributors/node: Eik")}));

    const auto thesis = mappedFixture(QStringLiteral("dissertation"));
    ASSERT_TRUE(thesis);
    // University, department and place are joined with commas into one institution, in that order.
    EXPECT_EQ(thesis->institution(), QStringLiteral("University of Tromsø, Department of Mathematics, Tromsø"));
    // A dissertation has no volume, so this property carries the degree.
    EXPECT_EQ(thesis->volume(), QStringLiteral("PhD"));
    EXPECT_EQ(contributorNames(*thesis), QStringList{QStringLiteral("dissertation/person_name: Moen")});
    ASSERT_TRUE(thesis->composedPublicationDate());
    EXPECT_EQ(thesis->composedPublicationDate()->day(), 3);

    const auto database = mappedFixture(QStringLiteral("database"));
    ASSERT_TRUE(database);
    EXPECT_EQ(database->summary(), QStringLiteral("Daily surface temperatures of 400 lakes."));
    EXPECT_EQ(database->institution(), QStringLiteral("Lake Data Centre"));
    // A database has three dates that must not be mixed up; the fixture gives each its own year,
    // 2017, 2018 and 2020, so that an exchange would show.
    ASSERT_TRUE(database->composedSubmissionDate() && database->composedRevisionDate());
    EXPECT_EQ(database->composedSubmissionDate()->year(), 2017);
    EXPECT_EQ(database->composedPublicationDate()->year(), 2018);
    EXPECT_EQ(database->composedRevisionDate()->year(), 2020);

    const auto report = mappedFixture(QStringLiteral("report"));
    ASSERT_TRUE(report);
    // A report's article number serves as its start page, by the same rule as the item_number rows
    // in the test of pages below.
    EXPECT_EQ(report->startpage(), QStringLiteral("R-2018-07"));
}

// The per-part steps read their part as the whole mapping does: a new
// publication gets the part's kind and what the part holds, nothing else of the
// record; a given one is filled in place and keeps a kind it already has.
TEST(CrossRefRecordParsingTest, EachPartStepFillsItsPartAlone)
{
    using Step = std::shared_ptr<ZRPublication> (*)(const ZRXMLNode&, const std::shared_ptr<ZRPublication>&);
    // One row for each step: the step itself, the fixture it reads, the kind a new publication
    // must get, and a check that runs twice, on a new publication and on one passed in.
    struct Case {
        const char* name;
        Step step;
        const char* fixture;
        qint64 type;
        qint64 subtype;
        std::function<void(const ZRPublication&)> holdsThePart;
    };
    const Case cases[] = {
        {"journal", &ZRCrossRefRecordParsing::parseCrossRefJournalInfoFromRecord, "journal-article", 400, 400,
            [](const ZRPublication& publication) {
                EXPECT_EQ(bundle(publication, "title"), QStringLiteral("Journal of Plant Examples"));
                EXPECT_EQ(bundle(publication, "abbreviation"), QStringLiteral("J. Plant Ex."));
                EXPECT_EQ(temp(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN), QStringLiteral("1234-5678"));
                EXPECT_EQ(publication.language(), QStringLiteral("English"));
                // What the step leaves out matters as much as what it fills: the fixture does hold
                // a title and authors, as the whole mapping shows.
                EXPECT_TRUE(publication.title().isEmpty()) << "the article's own title is no part of its journal";
                EXPECT_TRUE(publication.tempAuthorArray().isEmpty());
            }},
        {"conference", &ZRCrossRefRecordParsing::parseCrossRefConferenceInfoFromRecord, "conference-paper", 400, 420,
            [](const ZRPublication& publication) {
                EXPECT_EQ(bundle(publication, "title"), QStringLiteral("International Workshop on Example Systems"));
                EXPECT_EQ(bundle(publication, "abbreviation"), QStringLiteral("IWES 2019"));
                EXPECT_EQ(bundle(publication, "place"), QStringLiteral("Bergen, Norway"));
                // Without a title of its own the proceedings' title stands in.
                EXPECT_EQ(publication.title(), QStringLiteral("Proceedings of IWES 2019"));
                EXPECT_EQ(publication.publisher(), QStringLiteral("Example Society Press"));
                // The paper's pages belong to the paper, not to the conference, so they stay empty
                // although the fixture has them.
                EXPECT_TRUE(publication.startpage().isEmpty());
            }},
        {"dissertation", &ZRCrossRefRecordParsing::parseCrossRefDissertationInfoFromRecord, "dissertation", 0, 10,
            [](const ZRPublication& publication) {
                EXPECT_EQ(publication.volume(), QStringLiteral("PhD"));
                EXPECT_EQ(contributorNames(publication), QStringList{QStringLiteral("dissertation/person_name: Moen")});
                // An ASSERT in this lambda returns from the lambda only. It guards the dereference
                // below it, and the loop over the cases goes on.
                ASSERT_TRUE(publication.composedPublicationDate());
                EXPECT_EQ(publication.composedPublicationDate()->day(), 3);
                EXPECT_TRUE(publication.doi().isEmpty());
            }},
        {"database", &ZRCrossRefRecordParsing::parseCrossRefDatabaseInfoFromRecord, "database", 300, 344,
            [](const ZRPublication& publication) {
                EXPECT_EQ(publication.summary(), QStringLiteral("Daily surface temperatures of 400 lakes."));
                EXPECT_EQ(publication.institution(), QStringLiteral("Lake Data Centre"));
                ASSERT_TRUE(publication.composedSubmissionDate() && publication.composedRevisionDate());
                EXPECT_EQ(publication.composedSubmissionDate()->year(), 2017);
                EXPECT_EQ(publication.composedRevisionDate()->year(), 2020);
            }},
        {"institution", &ZRCrossRefRecordParsing::parseCrossRefInstitutionInfoFromRecord, "dissertation", 999, 999,
            [](const ZRPublication& publication) {
                // The institution says nothing about the kind of the work, so a new publication
                // stays at 999 even though the record is a dissertation. That is the kind which a
                // record of no recognized element gets as well.
                EXPECT_EQ(publication.institution(),
                    QStringLiteral("University of Tromsø, Department of Mathematics, Tromsø"));
                EXPECT_TRUE(publication.volume().isEmpty());
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZRXMLDocument document = ZRXMLDocument::fromFile(crossRefFixture(QLatin1String(c.fixture)));
        const ZRXMLNode record = firstRecord(document);
        ASSERT_TRUE(record);

        // A null publication asks the step to create one.
        const auto made = c.step(record, nullptr);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->type(), c.type);
        EXPECT_EQ(made->subtype(), c.subtype);
        EXPECT_FALSE(made->matched()) << "only the whole mapping marks a publication as matched";
        c.holdsThePart(*made);

        // Type 700 with subtype 701 differs from the kind in every row, so a step that overwrote
        // the kind of a given publication would be noticed. The step has to return the very object
        // it was given.
        const auto given = ZRPublicationsController::newTemporaryPublicationOfType(700, 701);
        EXPECT_EQ(c.step(record, given), given);
        EXPECT_EQ(given->subtype(), 701);
        c.holdsThePart(*given);

        // Without a record nothing is created, which keeps an empty publication from being taken
        // for a result.
        EXPECT_FALSE(c.step(ZRXMLNode(), nullptr));
    }
}

TEST(CrossRefRecordParsingTest, PagesFromOtherPagesAndArticleNumbers)
{
    struct Case {
        const char* pages;
        const char* start;
        const char* end;
    };
    // The text of other_pages is split at the hyphen: 101-110 gives start 101 and end 110, while
    // e1234 has no hyphen and is a start alone. A first_page shuts out other_pages altogether, so
    // the third row ends with 7 and no end page instead of a mixed 7 to 110. An item_number counts
    // only when its type attribute says article-number.
    const Case cases[] = {
        {"<other_pages>e1234</other_pages>", "e1234", ""},
        {"<other_pages>101-110</other_pages>", "101", "110"},
        {"<first_page>7</first_page><other_pages>101-110</other_pages>", "7", ""},
        {"<item_number item_number_type=\"article-number\">e0042</item_number>", "e0042", ""},
        {"<item_number item_number_type=\"other\">e0042</item_number>", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        const QByteArray body = QByteArray("<journal><journal_article>") + c.pages + "</journal_article></journal>";
        const auto publication = mappedText(unixref(body.constData()));
        ASSERT_TRUE(publication);
        EXPECT_EQ(publication->startpage(), QLatin1String(c.start));
        EXPECT_EQ(publication->endpage(), QLatin1String(c.end));
    }
}

TEST(CrossRefRecordParsingTest, KindAndContributorEdgeCases)
{
    // A later kind wins over an earlier one.
    const auto both = mappedText(unixref("<journal/><conference/>"));
    // Both elements are empty, so the kind comes from their mere presence; 400 with 420 is the
    // kind of a conference paper.
    EXPECT_EQ(both->type(), 400);
    EXPECT_EQ(both->subtype(), 420);
    // A book without chapter is a book and has no container title.
    const auto book = mappedText(unixref(
        "<book><book_metadata><titles><title>Whole Book</title></titles></book_metadata></book>"));
    EXPECT_EQ(book->type(), 0);
    EXPECT_EQ(book->subtype(), 0);
    // The title belongs to the book itself here. Only with a chapter inside does it move to the
    // container.
    EXPECT_TRUE(bundle(*book, "title").isEmpty());
    EXPECT_EQ(book->title(), QStringLiteral("Whole Book"));
    // An edition number on a record of unknown kind makes it a book.
    const auto edition = mappedText(unixref("<other><edition_number>4</edition_number></other>"));
    // Without the edition number an unrecognized element would leave the kind at 999, as the test
    // of the record's own element shows.
    EXPECT_EQ(edition->type(), 0);
    EXPECT_EQ(edition->version(), QStringLiteral("4"));
    // Conference-paper contributors hide every other list.
    const auto paper = mappedText(unixref("<conference><contributors><person_name><surname>Chair</surname>"
                                          "</person_name></contributors><conference_paper><contributors>"
                                          "<person_name><surname>Writer</surname></person_name></contributors>"
                                          "</conference_paper></conference>"));
    // The chair's list stands first in the document, yet the writer's list wins: the choice goes
    // by the kind of list, not by position.
    EXPECT_EQ(contributorNames(*paper), QStringList{QStringLiteral("contributors/node: Writer")});
    // A contributor without a name is skipped.
    const auto unnamed = mappedText(
        unixref("<journal><contributors><person_name><given_name>Only</given_name></person_name>"
                "</contributors></journal>"));
    // A given name alone does not count as a name; the surname is what is missing here.
    EXPECT_TRUE(unnamed->tempAuthorArray().isEmpty());
}

TEST(CrossRefRecordParsingTest, ExistingValuesSurviveWhatTheRecordLacks)
{
    auto publication = ZRPublicationsController::newTemporaryPublicationOfType(700, 701);
    // The record below has no title. An absent element must leave the property untouched instead
    // of clearing it.
    zr::import::setPlainTitle(*publication, QStringLiteral("Kept Title"));
    const ZRXMLDocument document = ZRXMLDocument::fromString(unixref("<journal><issue>2</issue></journal>"));
    const auto mapped = ZRCrossRefRecordParsing::parseCrossRefRecord(firstRecord(document), publication);
    // The publication passed in is filled and returned; no copy takes its place.
    EXPECT_EQ(mapped, publication);
    EXPECT_EQ(mapped->title(), QStringLiteral("Kept Title"));
    EXPECT_EQ(mapped->number(), QStringLiteral("2"));
    // A known kind is only replaced by a record's explicit kind.
    EXPECT_EQ(mapped->subtype(), 400);
    EXPECT_FALSE(ZRCrossRefRecordParsing::parseCrossRefRecord(ZRXMLNode(), nullptr));
}

// A record nested far deeper than CrossRef ever nests is still read whole.
TEST(CrossRefRecordParsingTest, DeeplyNestedRecordsAreReadWhole)
{
    QByteArray deep;
    for (int level = 0; level < 80; ++level)
        deep += "<part>";
    // The metadata and the article lie below 80 extra elements, and the envelope adds four more:
    // doi_records, doi_record, crossref and journal. Values are therefore looked up at any depth
    // below the record, and a depth limit under 84 levels would lose them.
    deep += "<journal_metadata><issn>1234-5678</issn></journal_metadata>"
            "<journal_article><titles><title>Deep down</title></titles><issue>7</issue></journal_article>";
    for (int level = 0; level < 80; ++level)
        deep += "</part>";
    const auto publication = mappedText(unixref(("<journal>" + deep + "</journal>").constData()));
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->title(), QStringLiteral("Deep down"));
    EXPECT_EQ(publication->number(), QStringLiteral("7"));
    EXPECT_EQ(temp(*publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN), QStringLiteral("1234-5678"));
}

// Titles, identifiers and addresses two levels below a <component> (a figure,
// a supplement) are the component's; the record takes the last of its own.
TEST(CrossRefRecordParsingTest, AComponentsTitleAndIdentifiersAreNotTheRecords)
{
    // The article has two title groups and the figure a third, so three titles compete. The last
    // one outside the component is Second. The subtitle is chosen on its own: the second group has
    // none, so the one from the first group stays. DOI and addresses of the figure come later in
    // the text than the article's and would win if the component were not left out.
    const auto publication = mappedText(unixref(
        "<journal><journal_article>"
        "<titles><title>First</title><subtitle>Own subtitle</subtitle></titles>"
        "<titles><title>Second</title></titles>"
        "<doi_data><doi>10.5555/article</doi><resource>https://example.org/article</resource>"
        "<collection><item crawler=\"iParadigms\"><resource>https://example.org/article.pdf</resource></item>"
        "</collection></doi_data>"
        "<component_list><component><titles><title>Figure 1</title><subtitle>Figure subtitle</subtitle></titles>"
        "<doi_data><doi>10.5555/figure</doi><resource>https://example.org/figure</resource></doi_data>"
        "<item crawler=\"iParadigms\"><resource>https://example.org/figure.pdf</resource></item>"
        "</component></component_list>"
        "</journal_article></journal>"));
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->title(), QStringLiteral("Second"));
    EXPECT_EQ(publication->subtitle(), QStringLiteral("Own subtitle"));
    EXPECT_EQ(publication->doi(), QStringLiteral("10.5555/article"));
    EXPECT_EQ(temp(*publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher),
        QStringLiteral("https://example.org/article"));
    // The crawler item of the article gives the download address, while the resource directly in
    // doi_data gives the publisher's page.
    EXPECT_EQ(temp(*publication, ZRTempURLDictKey, ZRExternalURLSourceDownload),
        QStringLiteral("https://example.org/article.pdf"));
}

// The attribute tests pick among elements of one name wherever they stand in
// the record; without a match the next choice applies.
TEST(CrossRefRecordParsingTest, AttributeTestsChooseAmongElementsOfOneName)
{
    // The elements are placed so that taking the first of a name would fail: the print ISBN comes
    // after the electronic one, the online date after the print date, the pii after the sici, and
    // the resource typed as PDF after the crawler item.
    const auto chosen = mappedText(unixref(
        "<book><book_metadata>"
        "<isbn media_type=\"electronic\">978-0-00-000002-2</isbn><isbn media_type=\"print\">978-0-00-000001-5</isbn>"
        "<publication_date media_type=\"print\"><year>2001</year></publication_date>"
        "<publication_date media_type=\"online\"><year>2002</year></publication_date>"
        "<publisher_item><identifier id_type=\"sici\">sici-1</identifier>"
        "<identifier id_type=\"pii\">pii-1</identifier><item_number item_number_type=\"other\">9</item_number>"
        "</publisher_item>"
        "<doi_data><doi>10.5555/book</doi><resource>https://example.org/book</resource>"
        "<collection><item crawler=\"iParadigms\"><resource>https://example.org/crawled.pdf</resource></item>"
        "<item><resource mime_type=\"application/pdf\">https://example.org/typed.pdf</resource></item>"
        "</collection></doi_data></book_metadata></book>"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(temp(*chosen, ZRTempPropertyDictKey, ZRExternalIDSourceISBN), QStringLiteral("978-0-00-000001-5"));
    ASSERT_TRUE(chosen->composedPublicationDate());
    EXPECT_EQ(chosen->composedPublicationDate()->year(), 2002);
    EXPECT_EQ(temp(*chosen, ZRTempPropertyDictKey, ZRExternalIDSourcePII), QStringLiteral("pii-1"));
    EXPECT_EQ(temp(*chosen, ZRTempPropertyDictKey, ZRExternalIDSourceSICI), QStringLiteral("sici-1"));
    // An item number of another type is no article number and gives no start page.
    EXPECT_TRUE(chosen->startpage().isEmpty());
    EXPECT_EQ(
        temp(*chosen, ZRTempURLDictKey, ZRExternalURLSourceDownload), QStringLiteral("https://example.org/typed.pdf"));

    // No ISBN is marked as print and no date as online or print. The first element of each name is
    // then expected: the electronic ISBN before the one without a type, and 1999 before 2005.
    const auto fallback = mappedText(unixref(
        "<book><book_metadata><isbn media_type=\"electronic\">978-0-00-000002-2</isbn><isbn>978-0-00-000003-9</isbn>"
        "<publication_date media_type=\"other\"><year>1999</year></publication_date>"
        "<publication_date><year>2005</year></publication_date></book_metadata></book>"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(temp(*fallback, ZRTempPropertyDictKey, ZRExternalIDSourceISBN), QStringLiteral("978-0-00-000002-2"));
    ASSERT_TRUE(fallback->composedPublicationDate());
    EXPECT_EQ(fallback->composedPublicationDate()->year(), 1999);
}

// Every child node of the chosen list is read in order: elements give names,
// white space is skipped, anything else (a comment here) gives no author.
TEST(CrossRefRecordParsingTest, ContributorsAreTheChildNodesOfTheFirstListFound)
{
    const auto chapter = mappedText(unixref(
        "<book><book_metadata><contributors><person_name><surname>Editor</surname></person_name></contributors>"
        "</book_metadata><content_item component_type=\"chapter\"><contributors>\n  "
        "<person_name><surname>Writer</surname></person_name><!-- checked -->\n  "
        "<organization>Group</organization><x:person_name xmlns:x=\"urn:x\"><x:surname>Other</x:surname>"
        "</x:person_name></contributors></content_item></book>"));
    ASSERT_TRUE(chapter);
    // Editor belongs to the book's list and is left out because the chapter has its own. Other is
    // left out because a prefixed person_name is a different element.
    EXPECT_EQ(contributorNames(*chapter),
        (QStringList{QStringLiteral("contributors/node: Writer"), QStringLiteral("contributors/node: Group")}));
    // Lists inside lists add their own children after their parent's.
    const auto nested = mappedText(unixref(
        "<journal><contributors><person_name><surname>A</surname></person_name>"
        "<group><contributors><person_name><surname>B</surname></person_name></contributors></group>"
        "<person_name><surname>C</surname></person_name></contributors></journal>"));
    ASSERT_TRUE(nested);
    // The expected order is that of the document: B stands between A and C, although C is a direct
    // child of the outer list and B is not.
    EXPECT_EQ(contributorNames(*nested), (QStringList{QStringLiteral("contributors/node: A"),
                                             QStringLiteral("contributors/node: B"), QStringLiteral("contributors/node: C")}));
}

// Paths start below the record: the record's own element is no step of them.
TEST(CrossRefRecordParsingTest, TheRecordsOwnElementIsNoStepOfAPath)
{
    const ZRXMLDocument document = ZRXMLDocument::fromString(
        unixref("<book><book_metadata><titles><title>Whole Book</title></titles></book_metadata></book>"));
    const QList<ZRXMLNode> crossref = document.nodesForXPath(QStringLiteral("//crossref"));
    ASSERT_EQ(crossref.size(), 1);
    const auto fromRecord = ZRCrossRefRecordParsing::parseCrossRefRecord(firstRecord(document), nullptr);
    // Passing the crossref element itself as the record moves the starting point one step down. A
    // path that begins with crossref no longer matches, so the kind stays unknown, but the title
    // is found because its path needs nothing above titles.
    const auto fromCrossref = ZRCrossRefRecordParsing::parseCrossRefRecord(crossref.first(), nullptr);
    ASSERT_TRUE(fromRecord && fromCrossref);
    EXPECT_EQ(fromRecord->type(), 0); // ".//crossref/book" found
    EXPECT_EQ(fromCrossref->type(), 999); // <crossref> is the record itself
    EXPECT_EQ(fromCrossref->title(), QStringLiteral("Whole Book"));
}

// Names match as written: a prefixed element of the same local name is
// another element, with or without a default namespace around it.
TEST(CrossRefRecordParsingTest, PrefixedElementsAreNotTheUnprefixedOnes)
{
    // The last title wins, so each of the two extra ones would replace Plain if it were accepted.
    // The first is prefixed itself; the second is a plain title whose parent is prefixed, which
    // breaks the path from titles to title. The issue exists only with a prefix, so the number
    // stays empty.
    const char* body = "<journal><journal_article><titles><title>Plain</title>"
                       "<x:title xmlns:x=\"urn:x\">Prefixed</x:title></titles>"
                       "<x:titles xmlns:x=\"urn:x\"><title>Under prefixed</title></x:titles>"
                       "<x:issue xmlns:x=\"urn:x\">9</x:issue></journal_article></journal>";
    for (const bool defaultNamespace : {false, true}) {
        SCOPED_TRACE(defaultNamespace);
        QString text = unixref(body);
        // The namespace is declared on the root element and so applies to all unprefixed elements
        // below it. The prefix x has its own declaration and is not affected.
        if (defaultNamespace)
            text.replace(QStringLiteral("<doi_records>"),
                QStringLiteral("<doi_records xmlns=\"http://www.crossref.org/xschema/1.0\">"));
        const auto publication = mappedText(text);
        ASSERT_TRUE(publication);
        EXPECT_EQ(publication->title(), QStringLiteral("Plain"));
        EXPECT_TRUE(publication->number().isEmpty());
    }
}

// Conference days come from the date element's attributes, else from its
// elements (older deposits); an attribute wins over an element.
TEST(CrossRefRecordParsingTest, ConferenceDaysFromAttributesOrElements)
{
    struct Case {
        const char* date;
        const char* start;
        const char* end;
    };
    // Year, month and day are chosen one by one. In the second row the year 2019 and the day 7
    // come from attributes and the month 3 from an element, which gives 2019-3-7; the element year
    // 2018 loses. Nothing there names an end, so no last day is stored. Running text such as May
    // 2018 is not read as a date.
    const Case cases[] = {
        {"<conference_date><start_year>2018</start_year><start_month>5</start_month><start_day>2</start_day>"
         "<end_year>2018</end_year><end_month>5</end_month><end_day>4</end_day></conference_date>",
            "2018-5-2", "2018-5-4"},
        {"<conference_date start_year=\"2019\" start_day=\"7\"><start_year>2018</start_year>"
         "<start_month>3</start_month></conference_date>",
            "2019-3-7", nullptr},
        {"<conference_date>May 2018</conference_date>", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const QByteArray body = QByteArray("<conference><event_metadata>") + c.date + "</event_metadata></conference>";
        const auto paper = mappedText(unixref(body.constData()));
        ASSERT_TRUE(paper);
        // Builds the expected code from a readable date such as 2018-5-2, so the table does not
        // depend on how the code is written. A null pointer becomes an empty string, which is also
        // what bundle returns for a missing key.
        const auto code = [](const char* date) {
            if (!date)
                return QString();
            const QStringList parts = QString::fromLatin1(date).split(u'-');
            return ZRComposedDate::composedDateWithYear(parts.at(0), parts.at(1), parts.at(2)).stringCode();
        };
        EXPECT_EQ(bundle(*paper, "publication_date"), code(c.start));
        EXPECT_EQ(bundle(*paper, "revision_date"), code(c.end));
    }
}

TEST(CrossRefRecordParsingTest, DefaultNamespaceMapsLikeNoNamespace)
{
    // The fixture is read as text so that both versions come from the same bytes. The replacement
    // needs a root start tag without attributes; if it matched nothing, the test would compare the
    // plain text with itself.
    QFile file(crossRefFixture(QStringLiteral("journal-article")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString plain = QString::fromUtf8(file.readAll());
    QString namespaced = plain;
    namespaced.replace(QStringLiteral("<doi_records>"),
        QStringLiteral("<doi_records xmlns=\"http://www.crossref.org/xschema/1.0\">"));
    const auto expected = mappedText(plain);
    const auto actual = mappedText(namespaced);
    EXPECT_EQ(actual->title(), expected->title());
    EXPECT_EQ(actual->doi(), expected->doi());
    EXPECT_EQ(actual->startpage(), expected->startpage());
    // The whole dictionary is compared, so a container field that is added later is covered too.
    EXPECT_EQ(actual->tempBundleDict(), expected->tempBundleDict());
    EXPECT_EQ(contributorNames(*actual), contributorNames(*expected));
    EXPECT_EQ(actual->publication_date(), expected->publication_date());
    // The kind is checked against a fixed value because two mappings that both found nothing would
    // also be equal to each other.
    EXPECT_EQ(actual->type(), 400);
}

// What libxml2's own XPath evaluator (xmllint) finds for a query on a fixture.
std::optional<QString> xmllintString(const QString& tool, const QString& path, const QString& expression)
{
    QProcess process;
    // Wrapping the query in string() turns a set of nodes into the text of its first node. The
    // result is trimmed because the tool ends its output with a line break.
    process.start(tool, {QStringLiteral("--xpath"), QStringLiteral("string(%1)").arg(expression), path});
    // This fails both when the tool cannot be started and when it takes longer than 60 seconds. A
    // query that fails quickly gives empty output instead, which the caller checks.
    if (!process.waitForFinished(60000))
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Unlike contributorNames this leaves out the source key and joins the names with a bar, the form
// in which the concat queries below put two names together.
QString personNames(const ZRPublication& publication)
{
    QStringList names;
    for (const QVariant& entry : publication.tempAuthorArray())
        for (const QVariant& name : entry.toMap())
            names.append(zr::lastName(name.toMap()));
    return names.join(u'|');
}

TEST(CrossRefRecordParsingTest, MappedValuesAreWhatXmllintFindsInEachFixture)
{
    // The comparison needs an external program. Without it the test is skipped, not failed.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (tool.isEmpty())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    using Getter = std::function<QString(const ZRPublication&)>;
    // The getters are named variables because the checks hold pointers to them; they have to live
    // as long as the table of cases.
    const Getter title = [](const ZRPublication& p) { return p.title(); };
    const Getter doi = [](const ZRPublication& p) { return p.doi(); };
    const Getter start = [](const ZRPublication& p) { return p.startpage(); };
    const Getter end = [](const ZRPublication& p) { return p.endpage(); };
    const Getter container = [](const ZRPublication& p) { return bundle(p, "title"); };
    const Getter issn = [](const ZRPublication& p) { return temp(p, ZRTempPropertyDictKey, ZRExternalIDSourceISSN); };
    const Getter year = [](const ZRPublication& p) { return QString::number(p.composedPublicationDate()->year()); };
    // The month is printed without a leading zero. The matching queries wrap the month in
    // number(), so that a 01 in the XML becomes 1 as well.
    const Getter month = [](const ZRPublication& p) { return QString::number(p.composedPublicationDate()->month()); };
    const Getter people = personNames;
    struct Check {
        // Queries on the fixture's only record; "last" takes the last node.
        const char* expression;
        const Getter* getter;
    };
    struct Case {
        const char* fixture;
        std::vector<Check> checks;
    };
    // The condition leaves out titles whose group stands directly in a component, the rule tested
    // above with a figure. The parentheses matter: with them last() takes the last title of the
    // whole record, without them the last one within each group.
    const char* lastTitle = "(//doi_record//*[not(self::component)]/titles/title)[last()]";
    const char* lastDOI = "(//doi_record//*[not(self::component)]/doi_data/doi)[last()]";
    // The queries restate the mapping's choices for each fixture, so a changed rule has to be
    // changed here too. The second chapter contributor is queried without surname because it is an
    // organization, whose whole text is the name. For the conference paper the query itself splits
    // other_pages at the hyphen, 55-63 into 55 and 63.
    const Case cases[] = {
        {"journal-article",
            {{lastTitle, &title}, {lastDOI, &doi}, {"(//first_page)[1]", &start}, {"(//last_page)[1]", &end},
                {"(//journal_metadata/full_title)[1]", &container},
                {"(//journal_metadata/issn[@media_type='print'])[1]", &issn},
                {"(//publication_date[@media_type='online'])[1]/year", &year},
                {"number((//publication_date[@media_type='online'])[1]/month)", &month},
                {"concat(//journal_article/contributors/person_name[1]/surname, '|', "
                 "//journal_article/contributors/person_name[2]/surname)",
                    &people}}},
        {"book-chapter",
            {{lastTitle, &title}, {lastDOI, &doi}, {"(//first_page)[1]", &start}, {"(//last_page)[1]", &end},
                {"(//book/book_metadata/titles/title)[1]", &container},
                {"(//book_metadata/series_metadata/issn[@media_type='print'])[1]", &issn},
                {"(//publication_date[@media_type='print'])[1]/year", &year},
                {"concat(//content_item/contributors/*[1]/surname, '|', //content_item/contributors/*[2])",
                    &people}}},
        {"conference-paper",
            {{lastTitle, &title}, {lastDOI, &doi},
                {"substring-before(//other_pages, '-')", &start}, {"substring-after(//other_pages, '-')", &end},
                {"(//event_metadata/conference_name)[1]", &container},
                {"(//publication_date[@media_type='print'])[1]/year", &year},
                {"concat(//conference_paper/contributors/person_name[1]/surname, '|', "
                 "//conference_paper/contributors/person_name[2]/surname)",
                    &people}}},
        {"dissertation",
            {{lastTitle, &title}, {lastDOI, &doi}, {"(//dissertation/approval_date)[1]/year", &year},
                {"number((//dissertation/approval_date)[1]/month)", &month},
                {"(//dissertation/person_name)[1]/surname", &people}}},
        {"report",
            {{lastTitle, &title}, {lastDOI, &doi},
                {"(//item_number[@item_number_type='article-number'])[1]", &start},
                {"(//publication_date[@media_type='online'])[1]/year", &year},
                {"number((//publication_date[@media_type='online'])[1]/month)", &month},
                {"(//contributors/*)[1]", &people}}},
        {"standard",
            {{lastTitle, &title}, {lastDOI, &doi}, {"(//publication_date[@media_type='print'])[1]/year", &year},
                {"number((//publication_date[@media_type='print'])[1]/month)", &month},
                {"//contributors/organization[1]", &people}}},
        {"database",
            {{lastTitle, &title}, {lastDOI, &doi}, {"//database_date/publication_date/year", &year},
                {"//contributors/person_name[1]/surname", &people}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = crossRefFixture(QLatin1String(c.fixture));
        const auto publication = mappedFixture(QLatin1String(c.fixture));
        ASSERT_TRUE(publication);
        for (const Check& check : c.checks) {
            SCOPED_TRACE(check.expression);
            const auto expected = xmllintString(tool, path, QLatin1String(check.expression));
            ASSERT_TRUE(expected);
            // An empty answer means that the query found nothing. Without this check an empty
            // query and an empty property would count as agreement.
            ASSERT_FALSE(expected->isEmpty());
            EXPECT_EQ((*check.getter)(*publication), *expected);
        }
    }
}

} // namespace
