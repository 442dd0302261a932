// The web parsers' readings of publisher-style pages against Debian's
// python3-lxml (the XPath expressions the parsers evaluate), python3-bs4 (the
// meta pairs) and curl (what the PDF candidates answer). Each check skips when
// its tool is missing.

#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserPDF.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::parsers::articlePage;

// Pages written after the conventions publishers document: Highwire citation_
// tags, Dublin Core, PRISM and Open Graph in the head, a COinS span, a
// reference list full of DOIs and PDF links of several kinds in the body.
QStringList peerFixturePages()
{
    // Each item carries its DOI both in an href and in the link's text, so attribute and element
    // expressions both have plenty to match. The item number is also part of the data: in item 10
    // the text "Author 10." itself contains "10.", so that li is selected besides its link.
    QString references;
    for (int i = 1; i <= 40; ++i)
        references += QStringLiteral("<li id='ref%1'>Author %1. Title. J. Test. 2001;%1:1-9. "
                                     "<a href='https://doi.example.org/10.5555/ref.%1'>doi:10.5555/ref.%1</a></li>")
                          .arg(i);
    const QString charset = QStringLiteral("<meta charset='utf-8'>");
    // In the first page arg() fills only the lowest-numbered marker, the %1 inside the ol. The %3A
    // and %2F escapes of the COinS title also look like markers to QString, so a second arg() on
    // this string would overwrite them, and an escape starting with %1 would be replaced by the
    // references.
    return {
        articlePage(charset
                + QStringLiteral("<meta name='citation_title' content='Reading pages'>"
                                 "<meta name='citation_author' content='Smith, Jane'>"
                                 "<meta name='citation_doi' content='10.1234/read.1'>"
                                 "<meta name='citation_pdf_url' content='/content/1.full.pdf'>"
                                 "<meta name='DC.Title' content='Reading pages'>"
                                 "<meta name='dcterms.issued' content='2021-03-04'>"
                                 "<meta name='prism.volume' content='7'>"
                                 "<meta property='og:title' content='Reading pages | Journal'>"
                                 "<meta name='description' content='A page.'>"),
            QStringLiteral("<h1>Reading pages</h1><p class='doi'>https://doi.example.org/10.1234/read.1</p>"
                           "<span class='Z3988' title='ctx_ver=Z39.88-2004&amp;rft_id=info%3Adoi%2F10.1234%2Fread.1"
                           "&amp;rft.atitle=Reading+pages'></span><ol>%1</ol>")
                .arg(references)),
        articlePage(charset + QStringLiteral("<link rel='alternate' type='application/pdf' href='/pdf/2'>"),
            QStringLiteral("<div class='tools'><a href='/files/a.pdf' class='pdf-link'>PDF</a>"
                           "<a href='article/123/pdf'>Full text (PDF)</a><a href='./files/b.pdf'>b</a>"
                           "<span data-url='/download/item/9' class='acrobat'>Acrobat</span>"
                           "<p>Download PDF</p><a href='/get/9'>here</a></div>")),
    };
}

// A node set given to contains() or translate() is read as its first node, so contains(text(),
// ...) looks only at an element's first text child. The axes count from the matched element: for
// the paragraph "Download PDF" on the second page, following::a[1] is /get/9 and preceding::a[1]
// is ./files/b.pdf. The span between them is no link and is passed over.
const QStringList peerExpressions{
    QStringLiteral("//attribute::*[contains(., '10.')]"),
    QStringLiteral("//*[contains(text(), '10.')]"),
    QStringLiteral("//meta"),
    QStringLiteral("//meta[@name='citation_pdf_url']/@content"),
    QStringLiteral("//link[@type='application/pdf']/@href"),
    QStringLiteral("//attribute::*[contains(translate(., 'PDF', 'pdf'), 'pdf')]"),
    QStringLiteral("//attribute::*[contains(translate(., 'ACROBAT', 'acrobat'), 'acrobat')]"),
    QStringLiteral("//*[contains(translate(text(), 'PDF', 'pdf'), 'pdf')]/following::a[1]/@href"),
    QStringLiteral("//*[contains(translate(text(), 'PDF', 'pdf'), 'pdf')]/preceding::a[1]/@href"),
};

// Debian's own interpreter, when it holds the module.
QString debianPython(const char* module)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        return {};
    // Importing the module is the test for its presence. A missing interpreter, a failed import or
    // a probe longer than 30 seconds all yield a null string, which callers turn into a skip.
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import %1").arg(QString::fromLatin1(module))});
    return probe.waitForFinished(30000) && probe.exitCode() == 0 ? python : QString();
}

// Runs a tool to its end and returns its standard output. The checks are EXPECTs because a
// function with a return value cannot use ASSERT, so after a failure the caller still goes on with
// whatever was printed.
QByteArray runPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Gives each node as a [name, string value] pair, the same shape as the rows the lxml script
// prints, so that the two arrays can be compared directly.
QJsonArray ourNodes(const ZRXMLDocument& document, const QString& expression)
{
    QJsonArray nodes;
    for (const ZRXMLNode& node : document.rootElement().nodesForXPath(expression))
        nodes.append(QJsonArray{node.name(), node.stringValue()});
    return nodes;
}

// Keeps every page twice: as a string for our parsers and as a file for the Python scripts, which
// take a path. Both come from the same text, so a difference in results comes from the reading and
// not from the input.
class WebParserPeerTest : public zr::test::fetch::FetchStoreTest {
protected:
    void SetUp() override
    {
        FetchStoreTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        pages = peerFixturePages();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // The file object ends with each turn of the loop, which flushes and closes the page
            // before another process opens it.
            QFile file(pagePath(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pages[i].toUtf8());
        }
    }
    QString pagePath(qsizetype index) const { return folder.filePath(QStringLiteral("page%1.html").arg(index)); }

    // Deletes the directory with its pages when the fixture is destroyed.
    QTemporaryDir folder;
    QStringList pages;
};

TEST_F(WebParserPeerTest, LxmlSelectsTheSameNodesAsOurTidiedDocuments)
{
    const QString python = debianPython("lxml.html");
    if (python.isEmpty())
        GTEST_SKIP() << "Debian's python3-lxml is missing";
    // With -c, sys.argv[1] is the page and sys.argv[2] the JSON list of expressions. The page is
    // read as bytes, leaving lxml to decode it by the charset tag. Attribute results arrive as
    // strings that know their attrname, while elements give their tag and full string value.
    const QString script = QStringLiteral(R"(
import json, sys
import lxml.html
expressions = json.loads(sys.argv[2])
with open(sys.argv[1], 'rb') as f:
    tree = lxml.html.document_fromstring(f.read())
out = {}
for expression in expressions:
    rows = []
    for r in tree.xpath(expression):
        if isinstance(r, str):
            rows.append([r.attrname, str(r)])
        else:
            rows.append([r.tag, r.xpath('string()')])
    out[expression] = rows
print(json.dumps(out))
)");
    const QString expressions = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(peerExpressions)).toJson());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject theirs
            = QJsonDocument::fromJson(runPeer(python, {QStringLiteral("-c"), script, pagePath(i), expressions}))
                  .object();
        const ZRXMLDocument ours = zr::test::parsers::tidiedPage(pages[i]);
        qsizetype compared = 0;
        for (const QString& expression : peerExpressions) {
            SCOPED_TRACE(expression.toStdString());
            const QJsonArray mine = ourNodes(ours, expression);
            // Array equality covers names, values and order, so both sides must list the nodes in
            // the same sequence.
            EXPECT_EQ(mine, theirs.value(expression).toArray());
            compared += mine.size();
        }
        // Two empty arrays are equal too, and some expressions rightly find nothing on one page:
        // the second has no citation_pdf_url. The total over all expressions shows that the page
        // was really searched.
        EXPECT_GT(compared, 10);
    }
}

TEST_F(WebParserPeerTest, BeautifulSoupListsTheSameMetaPairs)
{
    const QString python = debianPython("bs4");
    if (python.isEmpty())
        GTEST_SKIP() << "Debian's python3-bs4 is missing";
    // These are the rules our parser is held to: name goes before property, names are lowercased,
    // and a tag lacking a name or content is dropped, as the charset tag is. An empty name would
    // still count, because only None is tested.
    const QString script = QStringLiteral(R"(
import json, sys
from bs4 import BeautifulSoup
with open(sys.argv[1], encoding='utf-8') as f:
    soup = BeautifulSoup(f.read(), 'html.parser')
pairs = []
for meta in soup.find_all('meta'):
    name = meta.get('name')
    if name is None:
        name = meta.get('property')
    content = meta.get('content')
    if name is not None and content is not None:
        pairs.append([name.lower(), content])
print(json.dumps(pairs))
)");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonArray theirs
            = QJsonDocument::fromJson(runPeer(python, {QStringLiteral("-c"), script, pagePath(i)})).array();
        QJsonArray ours;
        for (const ZRWebParserMetaPair& pair :
            ZRWebParserOperationDublinCore::parseDOMDocumentForMetatags(zr::test::parsers::tidiedPage(pages[i])))
            ours.append(QJsonArray{pair.first, pair.second});
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(WebParserPeerTest, CurlSeesTheTypeAndAddressThatDecidedTheProbe)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is missing";
    LoopbackHTTPServer publisher;
    qputenv("TOMELY_PUBLISHER_TEST_HOST", publisher.baseAddress().toUtf8());
    ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    // This address looks like a PDF but answers 200 with an HTML page, so only the content type
    // can rule it out. The next candidate leads to the PDF through a redirect, and b.pdf is
    // refused with 403.
    publisher.setAnswer("/files/a.pdf", RecordedAnswer::text(200, "text/html", "<html><body>Sign in</body></html>"));
    publisher.setAnswer("/article/123/pdf", RecordedAnswer::redirect(302, "/pdf/final.pdf"));
    publisher.setAnswer("/pdf/final.pdf", RecordedAnswer::text(200, "application/pdf", "%PDF-1.4\n"));
    publisher.setAnswer("/files/b.pdf", RecordedAnswer::text(403, "text/html", "<html><body>Denied</body></html>"));

    // The second fixture without its link tag: the attribute stage decides.
    QString page = pages[1];
    // The text must equal the fixture's tag exactly. If the two drift apart, remove() changes
    // nothing and /pdf/2 stays in the page as a candidate.
    page.remove(QStringLiteral("<link rel='alternate' type='application/pdf' href='/pdf/2'>"));
    const auto parser = ZRPlugin::create<ZRWebParserPDF>({});
    const auto started
        = parser->parseURLSourceString(publisher.url(QStringLiteral("/journal/article/1")), page, nullptr);
    // The probes run on the parser's queue, so pdfURL and checkedURLs are read only after it has
    // drained.
    parser->operationQueue()->waitUntilAllOperationsAreFinished();
    const auto operation = std::static_pointer_cast<ZRWebParserOperationPDF>(started);
    ASSERT_EQ(operation->pdfURL(), publisher.url(QStringLiteral("/pdf/final.pdf")));
    ASSERT_GE(operation->checkedURLs().size(), 3);

    QStringList pdfAnswers;
    for (const QUrl& candidate : operation->checkedURLs()) {
        SCOPED_TRACE(candidate.toString().toStdString());
        // Headers go to /dev/null, which leaves only the three -w fields on standard output. The
        // doubled backslash hands curl a literal \n that it expands itself. Without -f, curl exits
        // with 0 on a 403 as well, so runPeer's exit check holds for refused candidates.
        const QStringList seen = QString::fromUtf8(
            runPeer(curl,
                {QStringLiteral("-sI"), QStringLiteral("-L"), QStringLiteral("--max-time"), QStringLiteral("10"),
                    QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}\\n%{content_type}\\n%{url_effective}"), candidate.toString()}))
                                     .split(QLatin1Char('\n'));
        ASSERT_EQ(seen.size(), 3);
        // The status and type are those of the last answer after redirects, and seen[2] is its
        // address. /article/123/pdf thus ends as 200, application/pdf and /pdf/final.pdf, while
        // a.pdf fails on its type and b.pdf on its status.
        if (seen[0].toInt() < 400 && seen[1].contains(QLatin1String("pdf"), Qt::CaseInsensitive))
            pdfAnswers.append(seen[2]);
    }
    // Comparing whole lists also demands that no other checked candidate leads to a PDF.
    EXPECT_EQ(pdfAnswers, QStringList{operation->pdfURL().toString()});
    qunsetenv("TOMELY_PUBLISHER_TEST_HOST");
}

} // namespace
