/*
 * Checks what the page parsers have in common, with the DOI parser as the example: downloading a
 * page into a document, using a page that is handed over, giving up on pages that are too large,
 * and deciding whether a parser may run at all. A download must pass checks on type, content,
 * encoding and parsing, and each failure has its own error code. The loopback server records its
 * requests, which shows whether a page was fetched or taken as given.
 */
#include "tests/fetch/parsers/WebParserTestSupport.h"

#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <future>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::parsers::articlePage;

// A DOI parser whose host rules the test sets.
class RuledParser : public ZRWebParserDOI {
public:
    // The identifier is not overridden, so the rules must name this parser by the one it inherits.
    QVariantMap webParserExclusions() const override { return rules; }
    // Keyed by host or ALL; the value lists parser identifiers, or ALL for every parser.
    QVariantMap rules;
};

class WebParserTest : public zr::test::fetch::FetchStoreTest {
protected:
    // The download, on a worker thread as operations do it.
    static ZRXMLDocument download(const QUrl& url, QString* text, QString* mimeType, ZRError* error)
    {
        // The lambda holds references to the arguments, which is sound because get() blocks until
        // the thread is done. The calling thread's event loop stands still meanwhile, so the
        // server has to answer without it.
        return std::async(std::launch::async, [&] {
            return ZRWebParserOperation::DOMDocumentForURL(url, text, mimeType, nullptr, error);
        }).get();
    }

    LoopbackHTTPServer server;
};

TEST_F(WebParserTest, OnlyAUTF8PageServedAsTextHTMLBecomesADocument)
{
    // The tag and attribute are in upper case so that tidying has something to change, and the
    // accented letter takes two bytes in UTF-8, so a wrong decoding would alter the text.
    const QByteArray page = articlePage({}, QStringLiteral("<P CLASS='x'>10.1234/a \u00e9</P>")).toUtf8();
    QByteArray manyAttributes = "<html><body><p";
    for (int i = 0; i < 5000; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "='v'";
    manyAttributes += ">x</p></body></html>";
    // Plain text and XHTML send the same good page as the first row, so it is the declared type
    // alone that fails them. In the Latin-1 row the byte 0xE9 would open a three-byte UTF-8
    // sequence, but `<` follows it, so the bytes are not valid UTF-8.
    const struct {
        const char* name;
        RecordedAnswer answer;
        qint64 code; // 0: a document
    } cases[] = {
        {"an HTML page", RecordedAnswer::text(200, "text/html; charset=utf-8", page), 0},
        {"plain text", RecordedAnswer::text(200, "text/plain", page), ZRWebParserErrorNotHTML},
        {"XHTML", RecordedAnswer::text(200, "application/xhtml+xml", page), ZRWebParserErrorNotHTML},
        {"no data", RecordedAnswer::text(200, "text/html", QByteArray()), ZRWebParserErrorNoData},
        {"Latin-1 bytes", RecordedAnswer::text(200, "text/html", "<html><body>caf\xe9</body></html>"),
            ZRWebParserErrorNotUTF8},
        {"an element of 5,000 attributes", RecordedAnswer::text(200, "text/html", manyAttributes),
            ZRWebParserErrorNotParsed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer("/article", c.answer);
        QString text;
        QString mimeType;
        ZRError error;
        const QUrl url = server.url(QStringLiteral("/article"));
        const ZRXMLDocument document = download(url, &text, &mimeType, &error);
        // The type is reported for failures too, and without parameters: `text/html;
        // charset=utf-8` gives `text/html`. The expected value is read from the answer's first
        // header.
        EXPECT_EQ(mimeType,
            QString::fromLatin1(c.answer.headers.isEmpty() ? QByteArray() : c.answer.headers.first().second)
                .section(QLatin1Char(';'), 0, 0));
        if (c.code == 0) {
            ASSERT_FALSE(document.isNull());
            EXPECT_TRUE(error.isNull());
            // The text is the page as served; the tidying shows in the document alone.
            EXPECT_EQ(text, QString::fromUtf8(page));
            // Tidied: names in lower case.
            EXPECT_EQ(document.rootElement().nodesForXPath(QStringLiteral("//p[@class='x']")).size(), 1);
            continue;
        }
        EXPECT_TRUE(document.isNull());
        EXPECT_EQ(error.domain(), ZRWebParserErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.userInfo().value(ZRWebParserFailingURLKey).toUrl(), url);
        // The error names the type just for an empty answer and for a wrong type. The failing
        // address is there in each case.
        EXPECT_EQ(error.userInfo().contains(ZRTomelyMIMETypeKey),
            c.code == ZRWebParserErrorNoData || c.code == ZRWebParserErrorNotHTML);
        if (c.code == ZRWebParserErrorNotParsed) {
            // The XML error is passed on as the cause, so a caller can see that a limit was hit.
            // It is checked for null before the next line reads through it.
            ASSERT_TRUE(error.underlyingError());
            EXPECT_EQ(error.underlyingError()->code(), ZRXMLErrorLimitExceeded);
        }
    }
}

// The served page, the text and the document each hold a DOI of their own, so the result tells
// which source was used.
TEST_F(WebParserTest, APageHandedOverIsNotDownloadedAndAnAddressAloneIs)
{
    server.setAnswer("/a",
        RecordedAnswer::text(200, "text/html", articlePage({}, QStringLiteral("<p>10.1234/served</p>")).toUtf8()));
    const auto parser = ZRPlugin::create<ZRWebParserDOI>({});
    const QUrl url = server.url(QStringLiteral("/a"));
    const auto handed
        = parser->parseURLSourceString(url, articlePage({}, QStringLiteral("<p>10.1234/given</p>")), nullptr);
    const auto document = parser->parseURL(
        url, zr::test::parsers::tidiedPage(articlePage({}, QStringLiteral("<p>10.1234/document</p>"))), nullptr);
    const auto nothing = parser->parseURLSourceString(QUrl(), QString(), nullptr);
    // The operations run on the queue, so the requests can be counted only after it is empty.
    parser->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(handed->results(), QVariantList{QStringLiteral("10.1234/given")});
    EXPECT_EQ(document->results(), QVariantList{QStringLiteral("10.1234/document")});
    EXPECT_TRUE(nothing->results().isEmpty());
    // With neither address nor text the run ends empty but is not cancelled, unlike a run stopped
    // by a limit.
    EXPECT_FALSE(nothing->isCancelled());

    const auto fetched = parser->parseURL(url, nullptr);
    parser->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(fetched->results(), QVariantList{QStringLiteral("10.1234/served")});
    EXPECT_TRUE(fetched->sourceString().contains(QLatin1String("10.1234/served")));
}

// Both pages contain DOIs, so empty results mean that the parse was given up and not that there
// was nothing to find. Such a run ends as cancelled and keeps no document.
TEST_F(WebParserTest, AHostilePageEndsTheParseWithoutResult)
{
    QString manyAttributes = QStringLiteral("<html><body><p");
    for (int i = 0; i < 5000; ++i)
        manyAttributes += QStringLiteral(" a%1='10.1234/x%1'").arg(i);
    manyAttributes += QStringLiteral(">10.1234/x</p></body></html>");
    // Over 64 MiB of text, DOIs in it.
    QString huge = articlePage({}, QStringLiteral("<p>10.1234/big</p>"));
    // 65 << 20 is 68,157,440 spaces, one byte each in UTF-8, against the 67,108,864 bytes of 64
    // MiB. In the QString they take two bytes each, about 130 MiB.
    huge += QString(qsizetype(65) << 20, QLatin1Char(' '));
    const auto parser = ZRPlugin::create<ZRWebParserDOI>({});
    ZRPlugin::SynchronousRun run(*parser);
    for (const QString& page : {manyAttributes, huge}) {
        const auto operation
            = parser->parseURLSourceString(QUrl(QStringLiteral("https://x.example.org/")), page, nullptr);
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_TRUE(operation->results().isEmpty());
        EXPECT_TRUE(operation->source().isNull());
    }
}

TEST_F(WebParserTest, HostRulesAndDeletedPublicationsDecideWhetherAParserRuns)
{
    const auto parser = ZRPlugin::create<RuledParser>({});
    const QString me = parser->identifier();
    // A host is looked up by its own name and then by its parents: a.b.example.org leads to
    // b.example.org and on to example.org, where the entry stops the parser. The walk ends before
    // the last label, so an entry for org has no effect, and it does not go down, so
    // sub.example.org says nothing about example.org.
    const struct {
        const char* name;
        QVariantMap rules;
        const char* url;
        bool byURL;
        bool byText;
    } cases[] = {
        {"no rules", {}, "https://example.org/a", true, true},
        {"ALL in ALL stops every check", {{"ALL", QStringList{"ALL"}}}, "https://example.org/a", false, false},
        {"this parser in ALL", {{"ALL", QStringList{me}}}, "https://example.org/a", false, false},
        {"another parser in ALL", {{"ALL", QStringList{"com.adobe.pdf"}}}, "https://example.org/a", true, true},
        {"the domain with www.", {{"example.org", QStringList{me}}}, "https://www.example.org/a", false, true},
        {"a sub-sub-domain", {{"example.org", QStringList{me}}}, "https://a.b.example.org/a", false, true},
        {"a sub-domain entry leaves the parent", {{"sub.example.org", QStringList{me}}}, "https://example.org/a", true,
            true},
        {"never the last label alone", {{"org", QStringList{me}}}, "https://example.org/a", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One parser serves all rows, so the rules must be read at each check and not kept from an
        // earlier one.
        parser->rules = c.rules;
        EXPECT_EQ(parser->canHandleURL(QUrl(QString::fromLatin1(c.url))), c.byURL);
        // Text and documents have no host, so only the ALL entry can stop them. The content plays
        // no part: even a null document is accepted.
        EXPECT_EQ(parser->canHandleString(QStringLiteral("<html/>")), c.byText);
        EXPECT_EQ(parser->canHandleSource(ZRXMLDocument()), c.byText);
    }

    // The parser still holds the rules of the last row, which stop nothing, so the checks below
    // depend on the objects alone.
    const auto kept = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    const auto deleted = std::dynamic_pointer_cast<ZRPublication>(storedPublication());
    ASSERT_TRUE(kept && deleted);
    deleted->setMarked_deleted(true);
    EXPECT_TRUE(parser->canHandleManagedObject(*kept));
    EXPECT_FALSE(parser->canHandleManagedObject(*deleted));
    // An object that is not a publication is accepted as well; here it is the deletion mark of a
    // publication that makes the parser decline.
    const auto author = zr::test::controllers::storedObject(library, QStringLiteral("Author"), {});
    ASSERT_TRUE(author);
    EXPECT_TRUE(parser->canHandleManagedObject(*author));
}

} // namespace
