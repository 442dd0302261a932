/*
 * Runs the page archiver against loopback servers with prepared answers and checks what it keeps,
 * leaves out and requests. The main page is fetched first, then the resources and frames its
 * markup names, and the request maker decides for each address whether it may be reached. A
 * failing main page or an expired time limit gives an error and no archive, whereas a failing
 * resource or frame is left out and the rest is kept. The markup scan and the property list writer
 * are static, so their tests need no server.
 */
#include "platform/webarchive/ZRPageArchiver.h"

#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <gtest/gtest.h>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using namespace std::chrono_literals;

namespace {

// The fetch rule with one trusted origin: the test's own server.
ZRPageArchiver::RequestMaker trustingServer(const LoopbackHTTPServer& server)
{
    // Copying the port keeps the rule independent of the server object's lifetime.
    const quint16 port = server.port();
    return [port](const QUrl& url, ZRError* refusal) -> std::optional<ZRHTTPRequest> {
        // Scheme, host and port must all match. The name localhost does not, even on the same
        // port, and falls through to the ordinary rule.
        if (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1") && url.port() == port) {
            ZRHTTPRequest request(url);
            // The test server is itself a local peer, so the general refusal stays on and this one
            // origin is named as the exception.
            request.refusesLocalPeers = true;
            request.trustedOrigin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
            return request;
        }
        // Other addresses go to the archiver's own rule, so the refusal tests exercise that rule
        // through this same maker.
        return ZRPageArchiver::remoteAddressRequest(url, refusal);
    };
}

// Requests answered with an error are recorded too, so a path missing from this list was not asked
// for at all.
QStringList requestedPaths(const LoopbackHTTPServer& server)
{
    QStringList paths;
    for (const auto& request : server.requests())
        paths.append(QString::fromUtf8(request.path()));
    return paths;
}

// A value that is no dictionary becomes an empty map, so a wrong structure shows up as a failed
// comparison instead of a crash.
QVariantMap resourceOf(const QVariant& dictionary)
{
    return dictionary.toMap();
}

const QByteArray articlePage = R"(<!DOCTYPE html>
<html><head>
<link rel="stylesheet" href="/style.css">
<link rel="alternate" href="/feed.xml">
<script src='/app.js'></script>
<script>document.write('<img src="/written.png">');</script>
<!-- <img src="/commented.png"> -->
</head><body>
<p>Article text</p>
<img src=figure1.png alt="one"><img src="/figure1.png#zoom">
<a href="/next.html">next</a>
<iframe src="/broken-frame.html"></iframe><iframe src="/figures-frame.html"></iframe>
</body></html>)";

} // namespace

TEST(ZRPageArchiver, KeepsThePageWithTheResourcesItNamesAndLogsAFailingFrame)
{
    LoopbackHTTPServer server;
    server.setAnswer("/article/page.html", RecordedAnswer::text(200, "text/html; charset=utf-8", articlePage));
    server.setAnswer("/style.css", RecordedAnswer::text(200, "text/css", "p { color: black }"));
    server.setAnswer("/app.js", RecordedAnswer::text(200, "application/javascript", "var built = 1;"));
    // The relative figure1.png resolves beside the page, to /article/figure1.png. The markup's
    // /figure1.png#zoom is another address, at the root, and has no answer here.
    server.setAnswer("/article/figure1.png", RecordedAnswer::text(200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8)));
    server.setAnswer("/broken-frame.html", RecordedAnswer::text(500, "text/html", "<p>down</p>"));
    server.setAnswer("/figures-frame.html", RecordedAnswer::text(200, "text/html", "<p>figures</p>"));
    QStringList logged;
    ZRPageArchiver archiver(trustingServer(server));
    archiver.setLogger([&](const QString& line) { logged.append(line); });

    ZRError error;
    const auto archive = archiver.archive(server.url(QStringLiteral("/article/page.html")), &error);

    ASSERT_TRUE(archive) << error.debugDescription().toStdString();
    EXPECT_EQ(archive->mainResource.data, articlePage);
    // The content type header is taken apart: the part before the semicolon becomes the type, the
    // charset becomes the encoding name.
    EXPECT_EQ(archive->mainResource.mimeType, QStringLiteral("text/html"));
    EXPECT_EQ(archive->mainResource.textEncodingName, QStringLiteral("utf-8"));
    QStringList kept;
    for (const auto& resource : archive->subresources)
        kept.append(resource.url.path());
    EXPECT_EQ(kept, (QStringList{QStringLiteral("/style.css"), QStringLiteral("/app.js"),
                                 QStringLiteral("/article/figure1.png")}))
        << "/figure1.png answers 404 and must be left out";
    // The frame that answers 500 drops out without spoiling the archive; its request and its log
    // line, checked below, are the only traces of it.
    ASSERT_EQ(archive->subframes.size(), 1);
    EXPECT_EQ(archive->subframes.first().url.path(), QStringLiteral("/figures-frame.html"));
    EXPECT_EQ(archive->subframes.first().data, QByteArray("<p>figures</p>"));
    const QStringList paths = requestedPaths(server);
    for (const char* never : {"/written.png", "/commented.png", "/next.html", "/feed.xml"})
        EXPECT_FALSE(paths.contains(QString::fromLatin1(never))) << never;
    EXPECT_TRUE(paths.contains(QStringLiteral("/broken-frame.html")));
    ASSERT_FALSE(logged.filter(QStringLiteral("/broken-frame.html")).isEmpty());
}

TEST(ZRPageArchiver, ThePropertyListHoldsEveryResourceWithItsAddressTypeEncodingAndBytes)
{
    ZRPageArchiver::Archive archive;
    archive.mainResource = {QUrl(QStringLiteral("https://example.org/a")), QStringLiteral("text/html"),
                            QStringLiteral("utf-8"), QByteArray("<p>\xc3\xa9</p>")};
    // The length is passed because the data begins with a zero byte, where a C string would end.
    // The encoding name is left empty to see how the writer treats a resource without one.
    archive.subresources = {{QUrl(QStringLiteral("https://example.org/i.png")), QStringLiteral("image/png"), {},
                             QByteArray("\x00\x01\xff", 3)}};
    archive.subframes = {{QUrl(QStringLiteral("https://example.org/f")), QStringLiteral("text/html"),
                          QStringLiteral("iso-8859-1"), QByteArray("<p>frame</p>")}};

    const QByteArray data = ZRPageArchiver::propertyListData(archive);
    ASSERT_TRUE(data.startsWith("<?xml")) << "an XML property list";
    ZRError error;
    // Reading the list back compares values, so the layout of the XML and the wrapping of its
    // encoded data do not matter.
    const QVariantMap root = ZRPropertyList::read(data, &error).toMap();
    ASSERT_TRUE(error.isNull()) << error.debugDescription().toStdString();

    const QVariantMap main = resourceOf(root.value(QStringLiteral("WebMainResource")));
    EXPECT_EQ(main.value(QStringLiteral("WebResourceURL")).toString(), QStringLiteral("https://example.org/a"));
    EXPECT_EQ(main.value(QStringLiteral("WebResourceMIMEType")).toString(), QStringLiteral("text/html"));
    EXPECT_EQ(main.value(QStringLiteral("WebResourceTextEncodingName")).toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(main.value(QStringLiteral("WebResourceData")).toByteArray(), archive.mainResource.data);
    const QVariantList subresources = root.value(QStringLiteral("WebSubresources")).toList();
    ASSERT_EQ(subresources.size(), 1);
    const QVariantMap image = resourceOf(subresources.first());
    EXPECT_EQ(image.value(QStringLiteral("WebResourceData")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    // Without an encoding name the key is absent, not present with an empty string.
    EXPECT_FALSE(image.contains(QStringLiteral("WebResourceTextEncodingName")));
    const QVariantList frames = root.value(QStringLiteral("WebSubframeArchives")).toList();
    ASSERT_EQ(frames.size(), 1);
    // A frame is stored as an archive of its own, so its resource lies one dictionary deeper than
    // that of an image.
    EXPECT_EQ(resourceOf(frames.first().toMap().value(QStringLiteral("WebMainResource")))
                  .value(QStringLiteral("WebResourceURL"))
                  .toString(),
              QStringLiteral("https://example.org/f"));
}

TEST(ZRPageArchiver, NamedResourcesAreResolvedDecodedAndCountedOnce)
{
    // The path has directories so that the two relative forms differ: fig.png becomes
    // /vol/1/fig.png, while /top.png starts at the root of the host.
    const QUrl base(QStringLiteral("https://journal.example/vol/1/article.html"));
    // The expected lists follow the order of the markup. Fragments are cut before addresses are
    // compared, so /a.png#1 and /a.png count once, and #top alone names nothing. Character
    // references are decoded before resolving, which turns the encoded question mark in the script
    // address into the start of a query. A link counts when stylesheet is one of the words in its
    // rel value, in any letter case and wherever the attribute stands.
    const struct {
        const char* name;
        QByteArray html;
        QStringList subresources;
        QStringList frames;
    } cases[] = {
        {"relative and absolute", R"(<img src="fig.png"><IMG SRC="/top.png"><img src="https://cdn.example/x.gif">)",
         {"https://journal.example/vol/1/fig.png", "https://journal.example/top.png", "https://cdn.example/x.gif"}, {}},
        {"entities in values", R"(<img src="/i?a=1&amp;b=2"><script src="/s&#x3F;v=3"></script>)",
         {"https://journal.example/i?a=1&b=2", "https://journal.example/s?v=3"}, {}},
        {"repeats and fragments", R"(<img src="/a.png#1"><img src='/a.png'><img src=/a.png>)",
         {"https://journal.example/a.png"}, {}},
        {"a base element", R"(<base href="https://mirror.example/root/"><img src="f.png">)",
         {"https://mirror.example/root/f.png"}, {}},
        {"stylesheets only among links",
         R"(<link rel="icon" href="/i.ico"><link rel="Alternate StyleSheet" href="/alt.css"><link href="/m.css" rel=stylesheet>)",
         {"https://journal.example/alt.css", "https://journal.example/m.css"}, {}},
        {"frames apart", R"(<iframe src="/frame.html"></iframe><frame src="f2.html">)",
         {}, {"https://journal.example/frame.html", "https://journal.example/vol/1/f2.html"}},
        {"script and style bodies are not markup",
         R"(<style>a::after{content:"<img src='/no1.png'>"}</style><script>x='<iframe src="/no2">'</script><img src="/yes.png">)",
         {"https://journal.example/yes.png"}, {}},
        {"unterminated comment hides the rest", R"(<img src="/a.png"><!-- <img src="/b.png">)",
         {"https://journal.example/a.png"}, {}},
        {"empty and fragment-only values", R"(<img src=""><img src="#top"><img>)", {}, {}},
    };
    for (const auto& test : cases) {
        const auto named = ZRPageArchiver::namedResources(test.html, base);
        QStringList subresources;
        for (const QUrl& url : named.subresources)
            subresources.append(url.toString());
        QStringList frames;
        for (const QUrl& url : named.frames)
            frames.append(url.toString());
        EXPECT_EQ(subresources, test.subresources) << test.name;
        EXPECT_EQ(frames, test.frames) << test.name;
    }
}

TEST(ZRPageArchiver, HostileMarkupIsScannedWithoutTrouble)
{
    const QUrl base(QStringLiteral("https://journal.example/"));
    // Each repeat leaves its img tag open, so the next bracket appears inside it. The 100000
    // repeats of 23 bytes make about 2.3 MB, on which a scan that starts over at each tag would
    // become very slow. They all name one address, hence the count of 1.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><img src=\"/i.png\" ";
    // The addresses differ, so no duplicates are dropped. The scan itself returns all 5000; limits
    // on the number of resources apply only while archiving.
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many += "<img src=\"/i" + QByteArray::number(i) + ".png\">";
    // A tag cut off by the end of input names nothing, so /b.p is not reported. An unclosed script
    // still counts through its own src, but the rest of the input is its body. In the last case
    // zero bytes separate the letters, so no img tag is ever seen, and the explicit length keeps
    // those bytes in the input.
    const struct {
        const char* name;
        QByteArray html;
        qsizetype count;
    } cases[] = {
        {"deeply nested, unclosed tags", deep, 1},
        {"truncated inside a tag", "<img src=\"/a.png\"><img src=\"/b.p", 1},
        {"truncated inside a script", "<script src=\"/s.js\">var a='<img src=/x>", 1},
        {"thousands of images", many, 5000},
        {"not text at all", QByteArray("\xff\xfe\x00<\x00i\x00m\x00g", 10), 0},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ZRPageArchiver::namedResources(test.html, base).subresources.size(), test.count) << test.name;
}

TEST(ZRPageArchiver, RefusedOrFailingPagesGiveNoArchive)
{
    LoopbackHTTPServer server;
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", "%PDF-1.4 body"));
    server.setAnswer("/down.html", RecordedAnswer::text(503, "text/html", "<p>later</p>"));
    // The policy has to judge the type of the page finally reached; looking only at the first
    // answer would let the PDF through.
    server.setAnswer("/moved", RecordedAnswer::redirect(302, "/paper.pdf"));
    // This answer has no HTTP status at all, yet must end in the same code as the 503.
    server.setAnswer("/lost", RecordedAnswer{.dropConnection = true});
    // This server would answer the page with 200, so nothing but the address rule can make that
    // case fail.
    LoopbackHTTPServer other;
    other.setAnswer("/page.html", RecordedAnswer::text(200, "text/html", "<p>elsewhere</p>"));
    const struct {
        const char* name;
        QUrl url;
        qint64 code;
    } cases[] = {
        {"a PDF refused by the policy", server.url(QStringLiteral("/paper.pdf")), ZRPageArchiver::ErrorRefusedMainResource},
        {"a PDF behind a redirect", server.url(QStringLiteral("/moved")), ZRPageArchiver::ErrorRefusedMainResource},
        {"an error status", server.url(QStringLiteral("/down.html")), ZRPageArchiver::ErrorLoadFailed},
        {"a dropped connection", server.url(QStringLiteral("/lost")), ZRPageArchiver::ErrorLoadFailed},
        {"a file address", QUrl(QStringLiteral("file:///etc/passwd")), ZRPageArchiver::ErrorRefusedAddress},
        {"an ftp address", QUrl(QStringLiteral("ftp://ftp.example/page.html")), ZRPageArchiver::ErrorRefusedAddress},
        {"a service on another local port", other.url(QStringLiteral("/page.html")), ZRPageArchiver::ErrorRefusedAddress},
    };
    ZRPageArchiver archiver(trustingServer(server));
    archiver.setMainResourcePolicy(
        [](const QString& mimeType, const QUrl&) { return mimeType == QLatin1String("application/pdf"); });
    for (const auto& test : cases) {
        ZRError error;
        EXPECT_FALSE(archiver.archive(test.url, &error)) << test.name;
        EXPECT_EQ(error.domain(), ZRPageArchiverErrorDomain) << test.name;
        EXPECT_EQ(error.code(), test.code) << test.name;
    }
    // The refusal must come before any connection is made, not after looking at the answer.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST(ZRPageArchiver, ResourcesOfRefusedAddressesAreLeftOutAndNeverRequested)
{
    LoopbackHTTPServer server;
    LoopbackHTTPServer other;
    other.setAnswer("/private.png", RecordedAnswer::text(200, "image/png", "secret"));
    // Three addresses the rule refuses come before one it allows, which shows that a refusal does
    // not end the run.
    const QByteArray page = "<img src=\"" + other.url(QStringLiteral("/private.png")).toEncoded()
        + "\"><img src=\"file:///etc/passwd\"><img src=\"http://localhost/x.png\"><img src=\"/ok.png\">";
    server.setAnswer("/page.html", RecordedAnswer::text(200, "text/html", page));
    server.setAnswer("/ok.png", RecordedAnswer::text(200, "image/png", "png"));
    QStringList logged;
    ZRPageArchiver archiver(trustingServer(server));
    archiver.setLogger([&](const QString& line) { logged.append(line); });

    const auto archive = archiver.archive(server.url(QStringLiteral("/page.html")));

    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->subresources.size(), 1);
    EXPECT_EQ(archive->subresources.first().url.path(), QStringLiteral("/ok.png"));
    EXPECT_TRUE(other.requests().isEmpty());
    // One line each for the other port, the file address and localhost.
    EXPECT_EQ(logged.filter(QStringLiteral("left out")).size(), 3);
}

TEST(ZRPageArchiver, StaysWithinItsBoundsOnResourcesAndBytes)
{
    LoopbackHTTPServer server;
    // The page is three tags of 16 bytes, 48 in all, and each image is 100 bytes; the byte limits
    // below are built from these sizes, so changing the markup means changing them too.
    server.setAnswer("/page.html",
                     RecordedAnswer::text(200, "text/html", "<img src=/a.png><img src=/b.png><img src=/c.png>"));
    for (const char* path : {"/a.png", "/b.png", "/c.png"})
        server.setAnswer(path, RecordedAnswer::text(200, "image/png", QByteArray(100, 'x')));
    // The request counts include the page itself. With 298 bytes, the page and two images use 248,
    // so the third image is requested with 50 left and does not fit. With 148, nothing is left
    // after the first image and no further request goes out.
    const struct {
        const char* name;
        ZRPageArchiver::Limits limits;
        QStringList kept;
        qsizetype requests;
    } cases[] = {
        {"two resources at most", {.maximumResources = 2}, {"/a.png", "/b.png"}, 3},
        {"no resources", {.maximumResources = 0}, {}, 1},
        // The third image is asked for what is left, and refused as it goes over.
        {"bytes for the page and two images", {.maximumBytes = 48 + 250}, {"/a.png", "/b.png"}, 4},
        {"bytes for the page and one image", {.maximumBytes = 48 + 100}, {"/a.png"}, 2},
    };
    for (const auto& test : cases) {
        // The server is shared by the cases, so its record is emptied to count one run alone.
        server.clearRequests();
        ZRPageArchiver archiver(trustingServer(server), test.limits);
        archiver.setLogger([](const QString&) { });
        const auto archive = archiver.archive(server.url(QStringLiteral("/page.html")));
        ASSERT_TRUE(archive) << test.name;
        QStringList kept;
        for (const auto& resource : archive->subresources)
            kept.append(resource.url.path());
        EXPECT_EQ(kept, test.kept) << test.name;
        EXPECT_EQ(server.requests().size(), test.requests) << test.name;
    }

    ZRError error;
    // The limit covers the main page as well. An image that does not fit is left out, but without
    // the page there is nothing to keep, so 48 bytes against 10 is an error.
    ZRPageArchiver tiny(trustingServer(server), {.maximumBytes = 10});
    EXPECT_FALSE(tiny.archive(server.url(QStringLiteral("/page.html")), &error));
    EXPECT_EQ(error.code(), ZRPageArchiver::ErrorTooLarge);
}

TEST(ZRPageArchiver, APageThatDoesNotFinishWithinItsTimeGivesNoArchive)
{
    LoopbackHTTPServer server;
    server.setAnswer("/page.html", RecordedAnswer::text(200, "text/html", "<img src=/slow.png>"));
    // Sending 64 single bytes 100 ms apart takes about 6.4 seconds. Data keeps arriving all the
    // while, so a limit on silence would not end this; only one on the total time does.
    RecordedAnswer slow = RecordedAnswer::text(200, "image/png", QByteArray(64, 'x'));
    slow.chunkSize = 1;
    slow.chunkDelay = 100ms;
    server.setAnswer("/slow.png", slow);
    RecordedAnswer stalled = RecordedAnswer::text(200, "text/html", "<p>late</p>");
    // Here the time runs out before the main page has even answered.
    stalled.headDelay = 5s;
    server.setAnswer("/stalled.html", stalled);
    ZRPageArchiver archiver(trustingServer(server), {.maximumDuration = 500ms});
    archiver.setLogger([](const QString&) { });

    // In the first case the page itself arrived and only an image is late. Unlike a failed image,
    // one that uses up the time costs the whole archive.
    for (const char* path : {"/page.html", "/stalled.html"}) {
        ZRError error;
        EXPECT_FALSE(archiver.archive(server.url(QString::fromLatin1(path)), &error)) << path;
        EXPECT_EQ(error.code(), ZRPageArchiver::ErrorTimedOut) << path;
    }
}

TEST(ZRPageArchiver, ResourcesResolveAgainstThePageReachedByRedirect)
{
    LoopbackHTTPServer server;
    // The directories before and after the redirect differ on purpose: resolved against the
    // address first asked for, the image would be /doi/10.1/fig.png, which has no answer.
    server.setAnswer("/doi/10.1/x", RecordedAnswer::redirect(301, "/journal/issue/article.html"));
    server.setAnswer("/journal/issue/article.html", RecordedAnswer::text(200, "text/html", "<img src=fig.png>"));
    server.setAnswer("/journal/issue/fig.png", RecordedAnswer::text(200, "image/png", "png"));
    ZRPageArchiver archiver(trustingServer(server));

    const auto archive = archiver.archive(server.url(QStringLiteral("/doi/10.1/x")));

    ASSERT_TRUE(archive);
    // The archive records the address reached, not the one requested.
    EXPECT_EQ(archive->mainResource.url.path(), QStringLiteral("/journal/issue/article.html"));
    ASSERT_EQ(archive->subresources.size(), 1);
    EXPECT_EQ(archive->subresources.first().data, QByteArray("png"));
}
