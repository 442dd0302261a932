/*
 * Checks the search for a page's PDF address, which goes through stages: the host's own rules or
 * the PDF elements of the head, then attributes that look like PDF links, then links that follow
 * words about a PDF. A candidate counts only when its server answers with a PDF, so the answers
 * set on a loopback server steer the runs, and the tests compare the address found, the stages
 * entered and the paths requested. The fixture's run() hands over the page text and waits for the
 * queue, so the operation can be read at once.
 */
#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserPDF.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::parsers::articlePage;

// A PDF-link parser whose rule files the test sets.
class RuledPDFParser : public ZRWebParserPDF {
public:
    QVariantMap pdfParserRules() const override { return rules; }
    QVariantMap pdfParserURLExclusions() const override { return exclusions; }
    // Keyed by host. The value is a list of XPath expressions, each applied to the page that the
    // one before it led to.
    QVariantMap rules;
    // The key ALL holds for every host. The value is a list of regular expressions, and an address
    // that one of them matches is not asked about.
    QVariantMap exclusions;
};

// Just the PDF header and a line of bytes above 127, with no objects behind them. That is enough
// here because the tests look at the address found and never open the file.
RecordedAnswer pdfAnswer()
{
    return RecordedAnswer::text(200, "application/pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
}

// An HTML page in the place where a PDF was hoped for. The default body plays the sign-in page
// that a publisher may send instead; the tests that walk through pages pass their own.
RecordedAnswer htmlAnswer(const QString& body = QStringLiteral("<p>Sign in</p>"))
{
    return RecordedAnswer::text(200, "text/html", articlePage({}, body).toUtf8());
}

class WebParserPDFTest : public zr::test::fetch::FetchStoreTest {
protected:
    void SetUp() override
    {
        FetchStoreTest::SetUp();
        // The test's publisher is a configured host, so its loopback address
        // may be asked; other loopback servers may not.
        qputenv("TOMELY_PUBLISHER_TEST_HOST", publisher.baseAddress().toUtf8());
        // A delay of zero for the loopback host, so that the throttler does not space out a test's
        // requests.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
        parser = ZRPlugin::create<RuledPDFParser>({});
    }
    void TearDown() override
    {
        // Comes first, so that no operation is still running while the settings it depends on are
        // put back.
        parser->operationQueue()->waitUntilAllOperationsAreFinished();
        // The limit is static and would carry over into later tests, and one test here lowers it
        // to 300 milliseconds.
        ZRWebParserOperationPDF::setRunTimeLimit(std::chrono::seconds(60));
        qunsetenv("TOMELY_PUBLISHER_TEST_HOST");
        FetchStoreTest::TearDown();
    }

    // Runs the parser on the page as served from `path` of the publisher.
    std::shared_ptr<ZRWebParserOperationPDF> run(
        const QString& page, const QString& path = QStringLiteral("/article/1"))
    {
        // The address only tells where the page comes from. Its text is handed over, so the page
        // itself is not requested and does not turn up in requestedPaths().
        const auto operation = parser->parseURLSourceString(publisher.url(path), page, nullptr);
        parser->operationQueue()->waitUntilAllOperationsAreFinished();
        return std::static_pointer_cast<ZRWebParserOperationPDF>(operation);
    }

    // Keeps repeats and order, so comparing the whole list also shows that nothing else was asked.
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto& request : publisher.requests())
            paths.append(QString::fromUtf8(request.path()));
        return paths;
    }

    // Declared before the parser and so destroyed after it, as members go in reverse order.
    LoopbackHTTPServer publisher;
    std::shared_ptr<RuledPDFParser> parser;
};

// An address named in the head is final: if it leads to no PDF, the run ends without a look at the
// body. The body links to /other.pdf, which would answer with a PDF, so a fall-through would show
// in the result as well as in the requests.
TEST_F(WebParserPDFTest, TheMetaTagsAddressIsTakenAtItsWord)
{
    publisher.setAnswer("/pdf/redirect", RecordedAnswer::redirect(302, "/files/final.pdf"));
    publisher.setAnswer("/files/final.pdf", pdfAnswer());
    publisher.setAnswer("/login", htmlAnswer());
    publisher.setAnswer("/other.pdf", pdfAnswer());
    const QString body = QStringLiteral("<a href='/other.pdf'>PDF</a>");

    zr::test::parsers::NotificationRecorder notes(
        {ZRTomelyParseHTMLForPDFURLDidSucceedNotification, ZRTomelyParseHTMLForPDFURLDidFailNotification});
    const auto redirected
        = run(articlePage(QStringLiteral("<meta name='citation_pdf_url' content='/pdf/redirect'>"), body));
    // The result is the address after the redirect, not the one written in the page.
    EXPECT_EQ(redirected->pdfURL(), publisher.url(QStringLiteral("/files/final.pdf")));
    EXPECT_EQ(requestedPaths(), (QStringList{QStringLiteral("/pdf/redirect"), QStringLiteral("/files/final.pdf")}));

    // Forgets the first run's requests, so that the list below holds those of the second alone.
    publisher.clearRequests();
    const auto login
        = run(articlePage(QStringLiteral("<link rel='alternate' type='application/pdf' href='/login'>"), body));
    EXPECT_TRUE(login->pdfURL().isEmpty());
    EXPECT_TRUE(login->metaNodesChecked());
    EXPECT_FALSE(login->attributesChecked());
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/login")});

    // An empty queue does not mean that the notifications have arrived, so the main loop runs
    // until both are in, for ten seconds at the longest.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return notes.posted.size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(notes.posted[0].name(), ZRTomelyParseHTMLForPDFURLDidSucceedNotification);
    EXPECT_EQ(notes.posted[0].object().toUrl(), publisher.url(QStringLiteral("/files/final.pdf")));
    EXPECT_EQ(notes.posted[1].name(), ZRTomelyParseHTMLForPDFURLDidFailNotification);
}

// Relative addresses start at the root of the server, not at the page's folder: on
// /dir/sub/page.html, `article/123/pdf` becomes /article/123/pdf. The port 8080 is kept, while 443
// is dropped because it is the default for https.
TEST_F(WebParserPDFTest, CandidatesAreMadeAbsoluteFromTheServerRoot)
{
    // The class value `pdf-icon` gives no candidate, the repeated link gives one, and the image
    // address loses its outer spaces while %66 becomes f. The result is not in page order: the cdn
    // link comes before /download/item, which stands earlier in the page.
    const ZRXMLDocument page = zr::test::parsers::tidiedPage(articlePage({},
        QStringLiteral("<a href='article/123/pdf'>x</a><a href='./files/a.pdf'>y</a>"
                       "<div data-url='/download/item'></div><span class='pdf-icon'></span>"
                       "<a href='https://cdn.example.org/a.PDF'>z</a><a href='article/123/pdf'>again</a>"
                       "<img src=' /figures/%66ig1.png '>")));
    const QList<ZRXMLNode> nodes = page.rootElement().nodesForXPath(QStringLiteral("//attribute::*"));
    const struct {
        const char* page;
        QStringList candidates;
    } cases[] = {
        {"http://journal.example.org:8080/dir/sub/page.html",
            {"http://journal.example.org:8080/article/123/pdf", "http://journal.example.org:8080/files/a.pdf",
                "https://cdn.example.org/a.PDF", "http://journal.example.org:8080/download/item",
                "http://journal.example.org:8080/figures/fig1.png"}},
        {"https://journal.example.org:443/dir/page",
            {"https://journal.example.org/article/123/pdf", "https://journal.example.org/files/a.pdf",
                "https://cdn.example.org/a.PDF", "https://journal.example.org/download/item",
                "https://journal.example.org/figures/fig1.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The operation is never queued, only asked to make addresses, so the hosts in the table
        // need not exist.
        ZRWebParserOperationPDF operation(parser, {}, {});
        operation.setUrl(QUrl(QString::fromLatin1(c.page)));
        QStringList made;
        for (const QUrl& url : operation.urlsForAttributeNodes(nodes))
            made.append(url.toString());
        EXPECT_EQ(made, c.candidates);
    }
}

// The answer decides, not the look of the address: /denied.pdf is refused with 403 and
// /paper/full.pdf turns out to be HTML, so the third link is the one that counts.
TEST_F(WebParserPDFTest, TheAttributeStageAsksAboutEveryCandidateInOneBatch)
{
    publisher.setAnswer("/paper/full.pdf", htmlAnswer());
    publisher.setAnswer("/article/123/pdf", pdfAnswer());
    publisher.setAnswer("/denied.pdf", RecordedAnswer::text(403, "text/html", "<html><body>Forbidden</body></html>"));
    const auto operation = run(articlePage({},
        QStringLiteral("<a href='/denied.pdf'>a</a><a href='/paper/full.pdf'>b</a><a href='article/123/pdf'>c</a>")));
    EXPECT_EQ(operation->pdfURL(), publisher.url(QStringLiteral("/article/123/pdf")));
    EXPECT_EQ(operation->checkedURLs(),
        (QList<QUrl>{publisher.url(QStringLiteral("/denied.pdf")), publisher.url(QStringLiteral("/paper/full.pdf")),
            publisher.url(QStringLiteral("/article/123/pdf"))}));
    EXPECT_TRUE(operation->attributesChecked());
    // A hit among the attributes ends the search before the stage that reads the text.
    EXPECT_FALSE(operation->surroundingChecked());
}

TEST_F(WebParserPDFTest, ACandidateIsAskedAboutOnceAndTheLastStageFollowsTheText)
{
    publisher.setAnswer("/files/x.pdf", htmlAnswer());
    publisher.setAnswer("/get/42", pdfAnswer());
    const auto operation = run(articlePage({},
        QStringLiteral("<p>Download the PDF</p><a href='/files/x.pdf'>here</a><p>full text</p><a href='/get/42'>get</a>"
                       "<p>PDF version</p><a href='/files/x.pdf'>same</a>")));
    EXPECT_EQ(operation->pdfURL(), publisher.url(QStringLiteral("/get/42")));
    EXPECT_TRUE(operation->surroundingChecked());
    EXPECT_EQ(requestedPaths().count(QStringLiteral("/files/x.pdf")), 1);
}

// The other loopback server and the /private/ path would both answer with a PDF, so a request that
// slipped through would change the result as well as the request lists.
TEST_F(WebParserPDFTest, OnlyOutsideAddressesNotExcludedAreAsked)
{
    LoopbackHTTPServer elsewhere; // not a configured host
    elsewhere.setAnswer("/paper.pdf", pdfAnswer());
    publisher.setAnswer("/private/paper.pdf", pdfAnswer());
    // Ten thousand letters followed by b make `(a+)+$` try a vast number of ways to split them,
    // since the end of the text never follows. The answer is HTML, so the result stays empty
    // although this address is asked.
    const QString slow = QStringLiteral("/") + QString(10000, QLatin1Char('a')) + QStringLiteral("b.pdf");
    publisher.setAnswer(slow.toUtf8(), htmlAnswer());
    parser->exclusions = {{QStringLiteral("ALL"), QStringList{QStringLiteral("/private/"), QStringLiteral("(a+)+$")}}};
    const auto operation = run(articlePage({},
        QStringLiteral("<a href='%1'>a</a><a href='ftp://files.example.org/paper.pdf'>b</a>"
                       "<a href='/private/paper.pdf'>c</a><a href='%2'>d</a>")
            .arg(elsewhere.url(QStringLiteral("/paper.pdf")).toString(), slow)));
    EXPECT_TRUE(operation->pdfURL().isEmpty());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // The catastrophic pattern ran out of steps and excluded nothing.
    EXPECT_EQ(requestedPaths(), QStringList{slow});
}

TEST_F(WebParserPDFTest, HostRulesWalkThroughIntermediatePages)
{
    // The first expression picks the link on the article page, the second the frame on the page
    // behind that link.
    const QStringList twoSteps{QStringLiteral("//a[@class='fulltext']/@href"), QStringLiteral("//iframe/@src")};
    parser->rules = {{QStringLiteral("127.0.0.1"), twoSteps}};
    // Reader 1 is a page with a frame, so the walk takes both steps. Reader 2 is already a PDF, so
    // the walk ends there and the second expression is not needed.
    publisher.setAnswer("/reader/1", htmlAnswer(QStringLiteral("<iframe src='/pdf/1.pdf'></iframe>")));
    publisher.setAnswer("/pdf/1.pdf", pdfAnswer());
    publisher.setAnswer("/reader/2", pdfAnswer());
    publisher.setAnswer("/elsewhere.pdf", pdfAnswer());
    // This link would also lead to a PDF. That it is missing from the first two request lists
    // shows that the host's rules come before the attributes.
    const QString otherLinks = QStringLiteral("<a href='/elsewhere.pdf'>PDF</a>");

    const auto walked
        = run(articlePage({}, QStringLiteral("<a class='fulltext' href='/reader/1'>Full text</a>") + otherLinks));
    EXPECT_EQ(walked->pdfURL(), publisher.url(QStringLiteral("/pdf/1.pdf")));
    EXPECT_EQ(requestedPaths(), (QStringList{QStringLiteral("/reader/1"), QStringLiteral("/pdf/1.pdf")}));

    publisher.clearRequests();
    const auto direct
        = run(articlePage({}, QStringLiteral("<a class='fulltext' href='/reader/2'>Full text</a>") + otherLinks));
    EXPECT_EQ(direct->pdfURL(), publisher.url(QStringLiteral("/reader/2")));
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/reader/2")});

    // A walk whose last expression selects nothing goes on with the
    // attributes.
    publisher.clearRequests();
    // The attributes of the page the walk reached.
    publisher.setAnswer("/reader/3", htmlAnswer(QStringLiteral("<p>no frame</p>") + otherLinks));
    const auto fallback
        = run(articlePage({}, QStringLiteral("<a class='fulltext' href='/reader/3'>Full text</a>") + otherLinks));
    EXPECT_EQ(fallback->pdfURL(), publisher.url(QStringLiteral("/elsewhere.pdf")));
    EXPECT_TRUE(fallback->attributesChecked());
    // After a walk the search goes on with the attributes and leaves the head's elements out.
    EXPECT_FALSE(fallback->metaNodesChecked());
}

TEST_F(WebParserPDFTest, TheRunEndsAtItsTimeLimit)
{
    RecordedAnswer late = pdfAnswer();
    // Ten times the limit of 300 milliseconds set below, so the answer cannot come in time.
    late.headDelay = std::chrono::seconds(3);
    publisher.setAnswer("/late.pdf", late);
    // The text stage would find this PDF after the words `Get the PDF`, so an empty result means
    // that the stage was not reached.
    publisher.setAnswer("/full/2", pdfAnswer());
    ZRWebParserOperationPDF::setRunTimeLimit(std::chrono::milliseconds(300));
    const auto operation
        = run(articlePage({}, QStringLiteral("<a href='/late.pdf'>a</a><p>Get the PDF</p><a href='/full/2'>b</a>")));
    // The first stage's batch was still waiting when the run's time was up:
    // no later stage began.
    EXPECT_TRUE(operation->pdfURL().isEmpty());
    // The flag tells that the stage was entered, not that its batch was answered.
    EXPECT_TRUE(operation->attributesChecked());
    EXPECT_FALSE(operation->surroundingChecked());
}

} // namespace
