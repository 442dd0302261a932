/*
 * Checks how DOIs are pulled out of a web page, ranked and announced. A page goes through two
 * static steps: the first collects weighted candidates from attributes and element texts, the
 * second turns them into a list of distinct DOIs, a best match and a confidence. One test runs
 * both steps on a table of pages, one looks at the raw candidates between the steps, and one
 * starts the whole parser on page text and reads the notifications it posts. The pages are strings
 * built here, so no server is needed.
 */
#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

namespace {

using zr::test::parsers::articlePage;
using zr::test::parsers::tidiedPage;

// Builds a list of references numbered from `from` to `from + count - 1`. The marker %1 stands
// twice in the item and one arg() call fills both, so item 7 is in Journal 7 with the DOI
// 10.5555/ref.7. A count of zero gives a list without items.
QString referenceList(int from, int count)
{
    QString items;
    for (int i = from; i < from + count; ++i)
        items += QStringLiteral("<li>A. Author, Journal %1 (2001). doi:10.5555/ref.%1</li>").arg(i);
    return QStringLiteral("<ol class='references'>%1</ol>").arg(items);
}

// One row of the table: what goes into the page and what the two steps must make of it. `dois` is
// compared in order, heaviest first. An empty `best` means that no DOI stands out from the others.
struct DOIPageCase {
    const char* name;
    QString head;
    QString body;
    QStringList dois;
    QString best;
    qint64 confidence;
};

class WebParserDOITest : public zr::test::fetch::FetchStoreTest { };

TEST_F(WebParserDOITest, PagesGiveTheirDOIsByWeightWithTheBestMatchAndConfidence)
{
    // The same DOIs that referenceList(0, 30) prints, in the same order, because DOIs of equal
    // weight stay in page order. The row with six DOIs takes the first six of them.
    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(QStringLiteral("10.5555/ref.%1").arg(i));
    // A single distinct DOI gives 90. When none is ahead, the confidence falls with their number:
    // 25 for two, 10 for three, 0 for six. A DOI ahead by repeats (three times against once) or by
    // a COinS span (999 against 1) gives 50, while one named in a meta element gives 90 even
    // before thirty references. Spellings that differ in case merge under the one met first.
    const DOIPageCase cases[] = {
        {"one DOI once in a paragraph", {}, QStringLiteral("<p>Read 10.1234/abc.def today.</p>"),
            {QStringLiteral("10.1234/abc.def")}, QStringLiteral("10.1234/abc.def"), 90},
        {"the citation_doi meta before a reference list",
            QStringLiteral("<meta name='citation_doi' content='10.1000/main.1'>"), referenceList(0, 30),
            QStringList{QStringLiteral("10.1000/main.1")} + thirty, QStringLiteral("10.1000/main.1"), 90},
        {"one DOI three times and another once", {},
            QStringLiteral(
                "<p>See 10.1234/aaa.</p><p>Also 10.1234/bbb.</p><p>Again 10.1234/aaa.</p><p>And 10.1234/aaa.</p>"),
            {QStringLiteral("10.1234/aaa"), QStringLiteral("10.1234/bbb")}, QStringLiteral("10.1234/aaa"), 50},
        {"two DOIs once each", {}, QStringLiteral("<p>10.1234/aaa</p><p>10.1234/bbb</p>"),
            {QStringLiteral("10.1234/aaa"), QStringLiteral("10.1234/bbb")}, QString(), 25},
        {"three DOIs once each", {}, QStringLiteral("<p>10.1234/aaa</p><p>10.1234/bbb</p><p>10.1234/ccc</p>"),
            {QStringLiteral("10.1234/aaa"), QStringLiteral("10.1234/bbb"), QStringLiteral("10.1234/ccc")}, QString(),
            10},
        {"six DOIs once each", {}, referenceList(0, 6), thirty.mid(0, 6), QString(), 0},
        {"a download parameter is cut from an address", {},
            QStringLiteral("<a href='https://doi.example.org/10.1234/abc.def?download=true'>x</a>"),
            {QStringLiteral("10.1234/abc.def")}, QStringLiteral("10.1234/abc.def"), 90},
        {"an escaped address is decoded first", {},
            QStringLiteral("<a href='https://resolver.example.org/10.1234%2Fesc.1'>x</a>"),
            {QStringLiteral("10.1234/esc.1")}, QStringLiteral("10.1234/esc.1"), 90},
        {"a title is neither decoded nor cut", {}, QStringLiteral("<span title='10.1234/t.1?key=v'>x</span>"),
            {QStringLiteral("10.1234/t.1?key=v")}, QStringLiteral("10.1234/t.1?key=v"), 90},
        {"a COinS span gives its DOI at 999", {},
            QStringLiteral(
                "<p>10.1234/other</p><span class='Z3988' "
                "title='ctx_ver=Z39.88-2004&amp;rft_id=info:doi/10.1234/coins.1&amp;rft.atitle=On+X'></span>"),
            {QStringLiteral("10.1234/coins.1"), QStringLiteral("10.1234/other")}, QStringLiteral("10.1234/coins.1"),
            50},
        {"DOIs that differ in letter case are one DOI",
            QStringLiteral("<meta name='dc.identifier' content='10.1234/ABC.x'>"),
            QStringLiteral("<p>10.1234/abc.x</p><p>10.1234/Abc.X</p><p>10.9999/zzz</p>"),
            {QStringLiteral("10.1234/ABC.x"), QStringLiteral("10.9999/zzz")}, QStringLiteral("10.1234/ABC.x"), 90},
        {"case variants in the text add up", {}, QStringLiteral("<p>10.1234/AbC</p><p>10.1234/abc</p>"),
            {QStringLiteral("10.1234/AbC")}, QStringLiteral("10.1234/AbC"), 90},
    };
    for (const DOIPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZRXMLDocument page = tidiedPage(articlePage(c.head, c.body));
        const auto candidates = ZRWebParserOperationDOI::parseDOMDocumentForNodesWithDOI(page);
        QString best;
        // Starts at a value that no row expects, so a step that leaves the confidence untouched
        // cannot pass for the 0 of the row with six DOIs.
        qint64 confidence = -1;
        EXPECT_EQ(ZRWebParserOperationDOI::parseSourceNodes(candidates, &best, &confidence), c.dois);
        EXPECT_EQ(best, c.best);
        EXPECT_EQ(confidence, c.confidence);
    }
}

// Looks at the candidates before they are merged. A DOI met again weighs more than before: the
// meta element gives 10.1000/meta.1 a weight of 9999, so the paragraph with the same DOI gets 9999
// + 1 = 10000 and sorts above it. 10.1000/text.1 gets 1 in its first paragraph and 2 in its
// second, which is why its two candidates stand apart in the list.
TEST_F(WebParserDOITest, WeightsRiseWithRepeatsAndWhereTheDOIStands)
{
    // The two spans differ in class and DOI. With the class Z3988 the title is read as COinS, so
    // the DOI ends at the ampersand and weighs 999. With another class it is a plain title, which
    // is not cut, so `&rft.genre=article` stays on the DOI and the weight is 1.
    const ZRXMLDocument page = tidiedPage(articlePage(
        QStringLiteral("<meta name='Citation_DOI' content='10.1000/meta.1'>"),
        QStringLiteral("<p>10.1000/meta.1</p><p>10.1000/text.1</p><p>10.1000/text.1</p>"
                       "<div content='10.1000/div.1'></div>"
                       "<span class='Z3988' title='rft_id=info:doi/10.1000/coins.1&amp;rft.genre=article'></span>"
                       "<span class='other' title='rft_id=info:doi/10.1000/plain.1&amp;rft.genre=article'></span>")));
    // Attributes come before element texts; the sort keeps that order among
    // equal weights.
    const QList<ZRWebParserDOICandidate> expected{
        {QStringLiteral("p"), QStringLiteral("10.1000/meta.1"), 10000},
        {QStringLiteral("citation_doi"), QStringLiteral("10.1000/meta.1"), 9999},
        {QStringLiteral("coins"), QStringLiteral("10.1000/coins.1"), 999},
        {QStringLiteral("p"), QStringLiteral("10.1000/text.1"), 2},
        {QStringLiteral("content"), QStringLiteral("10.1000/div.1"), 1},
        {QStringLiteral("title"), QStringLiteral("10.1000/plain.1&rft.genre=article"), 1},
        {QStringLiteral("p"), QStringLiteral("10.1000/text.1"), 1},
    };
    EXPECT_EQ(ZRWebParserOperationDOI::parseDOMDocumentForNodesWithDOI(page), expected);
}

TEST_F(WebParserDOITest, ARunOnTextFindsTheDOIAndPostsItForThePublication)
{
    // The uuid is read further down, so the test stops here if the stored object is not a
    // publication.
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    ASSERT_TRUE(publication);
    const auto parser = ZRPlugin::create<ZRWebParserDOI>({});
    EXPECT_EQ(parser->identifier(), QStringLiteral("org.crossref"));
    EXPECT_DOUBLE_EQ(parser->importance(), 0.8);
    // Has to exist before the runs start, or it would miss what they post.
    zr::test::parsers::NotificationRecorder notes(
        {ZRTomelyParseHTMLForDOIDidSucceedNotification, ZRTomelyParseHTMLForDOIDidFailNotification});

    std::shared_ptr<ZRWebParserOperation> found;
    std::shared_ptr<ZRWebParserOperation> empty;
    {
        // Both runs are over when this scope ends, so the results are read below without waiting
        // for a queue.
        ZRPlugin::SynchronousRun run(*parser);
        found = parser->parseURLSourceString(QUrl(QStringLiteral("https://journal.example.org/a/1")),
            articlePage({}, QStringLiteral("<p>doi: 10.1234/found.it</p>")), nullptr, publication);
        // `10.x` has no slash and no suffix, so it is no DOI. No publication is passed either,
        // which is why the failure notification carries an empty userInfo.
        empty = parser->parseURLSourceString(QUrl(QStringLiteral("https://journal.example.org/a/2")),
            articlePage({}, QStringLiteral("<p>no identifier 10.x</p>")), nullptr);
    }
    const auto doiOperation = std::static_pointer_cast<ZRWebParserOperationDOI>(found);
    EXPECT_EQ(doiOperation->results(), QVariantList{QStringLiteral("10.1234/found.it")});
    EXPECT_EQ(doiOperation->bestMatchedDOI(), QStringLiteral("10.1234/found.it"));
    EXPECT_EQ(doiOperation->quality(), 90);
    EXPECT_TRUE(empty->results().isEmpty());
    // A run that finds nothing ends with a quality of 10, not 0.
    EXPECT_EQ(empty->quality(), 10);

    // Stops on a wrong count, because the lines below index into the list. The notifications stand
    // in the order of the runs, success first.
    ASSERT_EQ(notes.posted.size(), 2);
    EXPECT_EQ(notes.posted[0].name(), ZRTomelyParseHTMLForDOIDidSucceedNotification);
    EXPECT_EQ(notes.posted[0].object().toString(), QStringLiteral("10.1234/found.it"));
    EXPECT_EQ(notes.posted[0].userInfo().value(ZRTomelyUUIDKey).toString(), publication->uuid());
    EXPECT_EQ(notes.posted[1].name(), ZRTomelyParseHTMLForDOIDidFailNotification);
    EXPECT_FALSE(notes.posted[1].object().isValid());
    EXPECT_TRUE(notes.posted[1].userInfo().isEmpty());
}

} // namespace
