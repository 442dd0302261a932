/*
 * Checks how the meta elements of a page become a rated publication. One step turns the page into
 * pairs of key and content, and the next fills a publication from the pairs and rates it by how
 * many belong to a known family, such as citation_, dc., dcterms. or og:. The tests take these
 * steps singly on pages built from tag lists, then the direct ways from a document to a
 * publication, which leave the rating out, and last a full run with its notifications.
 */
#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

namespace {

using zr::test::parsers::articlePage;
using zr::test::parsers::tidiedPage;

// Meta elements written as publishers write them: name (or property) and
// content.
QString metaElements(const QList<QStringList>& tags)
{
    QString head;
    // Each entry must hold three strings, as they are indexed without a check: the attribute that
    // carries the key, the key, and the content. One arg() call with three values fills the
    // markers in a single pass, so a percent sign in a value is not taken for a marker. Values are
    // not escaped: a double quote in one would end its attribute early.
    for (const QStringList& tag : tags)
        head += QStringLiteral("<meta %1=\"%2\" content=\"%3\">").arg(tag[0], tag[1], tag[2]);
    return head;
}

// Gives the first `count` tags of a fixed list, so the order of the list matters to the tests:
// three tags are the title and both authors, and the fourth adds the journal title. A count above
// twelve still gives twelve.
QList<QStringList> citationTags(int count)
{
    const QList<QStringList> known{
        {"name", "citation_title", "Fast parsing of pages"},
        {"name", "citation_author", "Smith, Jane"},
        {"name", "citation_author", "Doe, John"},
        {"name", "citation_journal_title", "Journal of Pages"},
        {"name", "citation_volume", "12"},
        {"name", "citation_issue", "3"},
        {"name", "citation_firstpage", "101"},
        {"name", "citation_lastpage", "110"},
        {"name", "citation_doi", "10.1234/pages.12.3"},
        {"name", "citation_publication_date", "2019/05/01"},
        {"name", "citation_publisher", "Page Press"},
        {"name", "citation_issn", "1234-5678"},
    };
    return known.mid(0, count);
}

class WebParserDublinCoreTest : public zr::test::fetch::FetchStoreTest { };

// Pins both sides of each step in the rating: 3 known pairs give 0 and 4 give 25, 5 still give 25
// and 6 give 50, 10 still give 50 and 11 give 75.
TEST_F(WebParserDublinCoreTest, TheCountOfKnownPairsGivesTheRating)
{
    // Keys outside the known families are collected as pairs but must not raise the rating: three
    // known tags and these twenty make 23 pairs and still rate 0.
    QList<QStringList> others;
    for (int i = 0; i < 20; ++i)
        others.append({QStringLiteral("name"), QStringLiteral("viewport%1").arg(i), QStringLiteral("x")});
    // Three of the five belong to a family once the key is in lower case: DC.Title, dcterms.issued
    // and og:site_name. Three are too few for a rating, but with three citation_ tags there are 6
    // known among 8 pairs, which gives 50. The families are thus counted together.
    const QList<QStringList> mixed{
        {"name", "DC.Title", "Title in Dublin Core"},
        {"name", "dcterms.issued", "2020"},
        {"property", "og:site_name", "Pages Online"},
        {"name", "description", "ignored: no family"},
        {"name", "keywords", "ignored"},
    };
    const struct {
        const char* name;
        QList<QStringList> tags;
        qsizetype pairs;
        qint64 rating;
    } cases[] = {
        {"twelve citation_ tags", citationTags(12), 12, 75},
        {"eleven", citationTags(11), 11, 75},
        {"ten", citationTags(10), 10, 50},
        {"six", citationTags(6), 6, 50},
        {"five", citationTags(5), 5, 25},
        {"four", citationTags(4), 4, 25},
        {"three known and twenty others", citationTags(3) + others, 23, 0},
        {"families by lower-cased prefix", mixed, 5, 0},
        {"families by lower-cased prefix with citation_ tags", mixed + citationTags(3), 8, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZRXMLDocument page = tidiedPage(articlePage(metaElements(c.tags), QStringLiteral("<p>Text</p>")));
        const QList<ZRWebParserMetaPair> pairs = ZRWebParserOperationDublinCore::parseDOMDocumentForMetatags(page);
        EXPECT_EQ(pairs.size(), c.pairs);
        qint64 rating = 0;
        const auto publications = ZRWebParserOperationDublinCore::parseSourceNodes(pairs, &rating);
        // Even a rating of 0 comes with one publication, so the rating must not be read as found
        // or not found.
        ASSERT_EQ(publications.size(), 1);
        EXPECT_EQ(rating, c.rating);
        // The rating goes out through the pointer and is also set on the publication, and the two
        // must agree.
        EXPECT_EQ(publications.first()->quality(), c.rating);
    }
}

// Only the key is put in lower case; the content keeps its letters as they are. The property
// serves as the key when there is no name, and the name wins where both are present. An element
// without content, or without both name and property, gives no pair, so these six elements make
// three pairs.
TEST_F(WebParserDublinCoreTest, PairsComeFromNameOrPropertyWithContentInLowerCase)
{
    const ZRXMLDocument page
        = tidiedPage(articlePage(QStringLiteral("<meta name='Citation_Title' content='Mixed Case Kept'>"
                                                "<meta property='og:title' content='Open Graph title'>"
                                                "<meta name='dc.creator' property='og:ignored' content='Name wins'>"
                                                "<meta name='no-content'>"
                                                "<meta content='no name'>"
                                                "<meta charset='utf-8'>"),
            QStringLiteral("<p>Text</p>")));
    const QList<ZRWebParserMetaPair> expected{
        {QStringLiteral("citation_title"), QStringLiteral("Mixed Case Kept")},
        {QStringLiteral("og:title"), QStringLiteral("Open Graph title")},
        {QStringLiteral("dc.creator"), QStringLiteral("Name wins")},
    };
    EXPECT_EQ(ZRWebParserOperationDublinCore::parseDOMDocumentForMetatags(page), expected);

    // The first family decides: the citation_ title is the title, not the
    // Open Graph one.
    const auto publications = ZRWebParserOperationDublinCore::parseSourceNodes(expected, nullptr);
    // The pairs were handed over directly, so this part does not depend on the page step. The null
    // rating pointer shows that a caller may do without the rating.
    ASSERT_EQ(publications.size(), 1);
    EXPECT_EQ(publications.first()->title(), QStringLiteral("Mixed Case Kept"));

    // A page without such elements gives an empty list.
    ZRError error;
    EXPECT_TRUE(ZRWebParserOperationDublinCore::parseDOMDocumentForMetatags(
        tidiedPage(articlePage({}, QStringLiteral("<p>none</p>"))), &error)
                    .isEmpty());
}

TEST_F(WebParserDublinCoreTest, TheLightFormIsFilledButNotRated)
{
    // All twelve tags are used, which would rate 75 in the rated way, so a rating that slipped in
    // would show up at the end of this test.
    const ZRXMLDocument page = tidiedPage(articlePage(metaElements(citationTags(12)), QStringLiteral("<p>Text</p>")));
    const QList<ZRLightPublication> light
        = ZRWebParserOperationDublinCore::parseLightPublicationsFromDublinCoreDocument(page);
    ASSERT_EQ(light.size(), 1);
    EXPECT_EQ(light.first().doi(), QStringLiteral("10.1234/pages.12.3"));
    EXPECT_EQ(light.first().title(), QStringLiteral("Fast parsing of pages"));
    EXPECT_EQ(light.first().volume(), QStringLiteral("12"));
    // The two citation_author tags must both be kept; the second does not replace the first.
    EXPECT_EQ(light.first().tempAuthorArray().size(), 2);

    const auto full = ZRWebParserOperationDublinCore::parsePublicationsFromDublinCoreDocument(page);
    ASSERT_EQ(full.size(), 1);
    EXPECT_EQ(full.first()->doi(), QStringLiteral("10.1234/pages.12.3"));
    // Compared with a fresh temporary publication and not with a number, so the test holds
    // whatever quality a new one starts with.
    EXPECT_EQ(full.first()->quality(), ZRPublicationsController::newTemporaryPublicationOfType(999, 999)->quality());
}

// Both runs are started for the same stored publication, the first on a page with all twelve tags
// and the second on a page with none. Unlike in the direct calls, the rating is set here.
TEST_F(WebParserDublinCoreTest, ARunGivesOneRatedPublicationAndPostsIt)
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    ASSERT_TRUE(publication);
    const auto parser = ZRPlugin::create<ZRWebParserDublinCore>({});
    EXPECT_EQ(parser->identifier(), QStringLiteral("org.dublincore"));
    EXPECT_EQ(parser->name(), QStringLiteral("Dublin Core Metadata"));
    // Listens for success and failure alike, so the count below also shows that each run posted
    // just one of the two.
    zr::test::parsers::NotificationRecorder notes({ZRTomelyParseHTMLForDublinCoreDataDidSucceedNotification,
        ZRTomelyParseHTMLForDublinCoreDataDidFailNotification});
    std::shared_ptr<ZRWebParserOperation> rated;
    std::shared_ptr<ZRWebParserOperation> bare;
    {
        ZRPlugin::SynchronousRun run(*parser);
        rated = parser->parseURLSourceString(QUrl(QStringLiteral("https://journal.example.org/a/1")),
            articlePage(metaElements(citationTags(12)), QStringLiteral("<p>x</p>")), nullptr, publication);
        // Without pairs the run fails, but its notification still names the publication it was
        // started for.
        bare = parser->parseURLSourceString(QUrl(QStringLiteral("https://journal.example.org/a/2")),
            articlePage({}, QStringLiteral("<p>x</p>")), nullptr, publication);
    }
    const auto operation = std::static_pointer_cast<ZRWebParserOperationDublinCore>(rated);
    // All twelve pairs are known, and 12 is above the step at 11, so the operation and the
    // publication it made both carry 75.
    EXPECT_EQ(operation->quality(), 75);
    EXPECT_EQ(operation->metaTags().size(), 12);
    const auto parsed = operation->parsedPublications();
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed.first()->quality(), 75);
    EXPECT_EQ(parsed.first()->doi(), QStringLiteral("10.1234/pages.12.3"));
    EXPECT_TRUE(bare->results().isEmpty());

    // The indexes below rely on this count and on the order of the runs.
    ASSERT_EQ(notes.posted.size(), 2);
    EXPECT_EQ(notes.posted[0].name(), ZRTomelyParseHTMLForDublinCoreDataDidSucceedNotification);
    EXPECT_EQ(notes.posted[0].object().toList().size(), 1);
    EXPECT_EQ(notes.posted[0].userInfo().value(ZRTomelyUUIDKey).toString(), publication->uuid());
    EXPECT_EQ(notes.posted[1].name(), ZRTomelyParseHTMLForDublinCoreDataDidFailNotification);
    // Comparing the whole key list shows that a failure carries the uuid and nothing more.
    EXPECT_EQ(notes.posted[1].userInfo().keys(), QStringList{ZRTomelyUUIDKey});
}

} // namespace
