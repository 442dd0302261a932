/*
 * Drives the thumbnail renderer through its sources, which are PDF pages, local files, web
 * addresses and a cover service, and then checks the marks and placeholders it draws. A shell
 * script takes the place of the page rendering tool, and a loopback server supplies pictures and
 * JSON answers. The tests configure the renderer through its public fields before the call and
 * judge the result by its size and a few chosen pixels. Tests of addresses that must bypass the
 * tool still install a working one, so that its record of arguments would betray a run.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailRenderer.h"

#include "platform/http/ZRHTTPClient.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/files/thumbnails/ThumbnailTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TextPDF.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

using namespace zr::thumbnails;
using zr::test::filledImage;
using zr::test::near;

namespace {

// The grey of the plain frame; it is compared with a small tolerance where it is looked for.
const QColor frameColor(85, 85, 85);

// Gives the bytes of a picture file without touching the disk, for use as the body of a server
// answer.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

bool logHolds(const QStringList& lines, const QString& part)
{
    for (const QString& line : lines)
        if (line.contains(part))
            return true;
    return false;
}

class ThumbnailRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        renderer.resourcesFolder = dir.path();
        // With this host and the domain below empty, addresses take the ordinary way; a test that
        // wants either special case sets its own value.
        renderer.coverServiceHost.clear();
        renderer.unrenderedPublisherDomain.clear();
        // Has the same 1024 by 1366 pixels that the renderer asks of the tool, so the script can
        // pass it off as a rendered page.
        ASSERT_TRUE(filledImage(QSize(1024, 1366), Qt::blue).save(dir.filePath(QStringLiteral("page.jpg"))));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The rendering tool as a script: it records its arguments, then runs `body`.
    void installTool(const QByteArray& body)
    {
        const QString tool = path(ZRThumbnailRenderer::renderingToolName);
        // The script writes one argument per line, replacing the record of an earlier run, before
        // the body runs; the record is there even if the body fails or hangs. Paths stand in
        // single quotes to keep the shell from splitting or expanding them. The body decides what
        // goes to standard output and with which status the script ends.
        zr::test::writeFile(tool,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path(QStringLiteral("arguments")).toUtf8() + "'\n" + body + "\n");
        // The file is started as a program, so it needs the execute permission.
        ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The record is not removed between calls, so this tells whether the tool has run at any time
    // in the current test.
    bool toolRan() const { return QFile::exists(path(QStringLiteral("arguments"))); }
    QStringList toolArguments() const
    {
        QFile file(path(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Drops the empty part after the last newline; an empty argument would vanish from the
        // list as well.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QByteArray catPage() const { return "cat '" + path(QStringLiteral("page.jpg")).toUtf8() + "'"; }

    QTemporaryDir dir;
    ZRThumbnailRenderer renderer;
};

TEST_F(ThumbnailRendererTest, ALetterPageFitsTheWidthAndIsFramed)
{
    zr::test::writeFile(path(QStringLiteral("letter.pdf")), zr::test::filledPDF({QSize(612, 792), QSize(792, 612)}));
    struct Case {
        int page;
        QSize expected;
    };
    // The width decides the scale and the height follows, without padding to 600: 792 * 450 / 612
    // = 582.4 gives 582 for the upright page, and 612 * 450 / 792 = 347.7 gives 348 for the wide
    // one.
    for (const Case c : {Case{0, QSize(450, 582)}, Case{1, QSize(450, 348)}}) {
        SCOPED_TRACE(c.page);
        const QImage image = ZRThumbnailRenderer::thumbnailFromPDFAtPath(path(QStringLiteral("letter.pdf")), c.page,
            QSizeF(450, 600));
        ASSERT_EQ(image.size(), c.expected);
        // One point on the left edge and one on the top edge must show the frame, while a point
        // further in shows the black page.
        EXPECT_TRUE(near(image.pixelColor(0, 100), frameColor, 2));
        EXPECT_TRUE(near(image.pixelColor(100, 0), frameColor, 2));
        EXPECT_TRUE(near(image.pixelColor(200, 100), Qt::black));
    }
}

TEST_F(ThumbnailRendererTest, PagesThatDoNotExistGiveNoPicture)
{
    zr::test::writeFile(path(QStringLiteral("one.pdf")), zr::test::filledPDF({QSize(612, 792)}));
    zr::test::writeFile(path(QStringLiteral("junk.pdf")), "%PDF-1.4\ngarbage only\n");
    struct Case {
        QString file;
        int page;
    };
    // Pages count from 0, so page 1 is already past the end of a document with one page.
    for (const Case& c : {Case{QStringLiteral("one.pdf"), 1}, Case{QStringLiteral("one.pdf"), -1},
             Case{QStringLiteral("junk.pdf"), 0}, Case{QStringLiteral("absent.pdf"), 0}, Case{QString(), 0}}) {
        SCOPED_TRACE(c.file.toStdString() + " " + std::to_string(c.page));
        // An empty name is passed on as it is, since path() would turn it into the path of the
        // folder.
        const QString file = c.file.isEmpty() ? QString() : path(c.file);
        EXPECT_TRUE(ZRThumbnailRenderer::thumbnailFromPDFAtPath(file, c.page, QSizeF(450, 600)).isNull());
    }
}

// The text reader takes time growing with the square of the page tree's
// depth to find a page: a tree past the depth bound is refused before it
// looks, and one as deep as the bound is pictured.
TEST_F(ThumbnailRendererTest, APageTreePastItsDepthBoundGivesNoPicture)
{
    struct Case {
        int levels;
        bool pictured;
    };
    // The bound itself is still allowed: the cases on both sides of it catch a comparison that is
    // off by one, and the first is far beyond it.
    for (const Case c : {Case{100000, false}, Case{zr::pdf::maximumPageTreeDepth + 1, false},
             Case{zr::pdf::maximumPageTreeDepth, true}}) {
        SCOPED_TRACE(c.levels);
        const QString file = path(QStringLiteral("chain-%1.pdf").arg(c.levels));
        zr::test::writeFile(file, zr::test::handMadePDF(zr::test::pageTreeChainObjects(c.levels)));
        const QImage image = ZRThumbnailRenderer::thumbnailFromPDFAtPath(file, 0, QSizeF(450, 600));
        EXPECT_EQ(image.isNull(), !c.pictured);
        if (c.pictured) {
            EXPECT_EQ(image.size(), QSize(450, 582));
        }
    }
}

TEST_F(ThumbnailRendererTest, FilePreviewsTakeTheFrameOrGlowAsAsked)
{
    // 300 by 400 enlarged 1.5 times fills 450 by 600 exactly, so without a frame or glow the white
    // reaches the edge that is sampled below.
    ASSERT_TRUE(filledImage(QSize(300, 400), Qt::white).save(path(QStringLiteral("white.png"))));
    struct Case {
        bool bordered;
        bool glow;
    };
    // Glow only changes the kind of border: with bordered off, the edge stays white whether glow
    // is set or not.
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.bordered) + std::to_string(c.glow));
        renderer.bordered = c.bordered;
        renderer.glow = c.glow;
        const QImage image = renderer.thumbnailFromPath(path(QStringLiteral("white.png")), QSizeF(450, 600));
        ASSERT_EQ(image.size(), QSize(450, 600));
        const QColor edge = image.pixelColor(0, 300);
        if (c.bordered && !c.glow)
            EXPECT_TRUE(near(edge, frameColor, 2));
        else if (c.bordered)
            EXPECT_TRUE(!near(edge, Qt::white, 8) && !near(edge, frameColor, 8));
        else
            EXPECT_TRUE(near(edge, Qt::white, 2));
    }
    EXPECT_TRUE(renderer.thumbnailFromPath(path(QStringLiteral("absent.png")), QSizeF(450, 600)).isNull());
}

TEST_F(ThumbnailRendererTest, IconTypeAsksForTheFileIcon)
{
    ASSERT_TRUE(filledImage(QSize(64, 64), Qt::red).save(path(QStringLiteral("red.png"))));
    renderer.bordered = false;
    renderer.type = 1;
    // The same red file is asked for twice: as type 1 its centre must not be red, as the icon is
    // wanted, and as type 0 it must show the content.
    EXPECT_FALSE(near(renderer.thumbnailFromPath(path(QStringLiteral("red.png")), QSizeF(32, 32)).pixelColor(16, 16),
        Qt::red, 40));
    renderer.type = 0;
    EXPECT_TRUE(near(renderer.thumbnailFromPath(path(QStringLiteral("red.png")), QSizeF(32, 32)).pixelColor(16, 16),
        Qt::red));
}

TEST_F(ThumbnailRendererTest, AddressesThatAreNeverPicturedRunNothing)
{
    // With a working tool in place, an empty result means that the address was turned down and not
    // that the tool was missing.
    installTool(catPage());
    renderer.unrenderedPublisherDomain = QStringLiteral("never-rendered.example");
    // Covers file endings in either case, a PDF with a second ending, schemes that are not for web
    // pages, and the excluded domain.
    for (const char* address : {"http://example.org/paper.PDF", "ftp://example.org/movie.mp4",
             "https://example.org/a.pdf.gz", "http://example.org/clip.M4V", "mailto:someone@example.org",
             "file:///tmp/picture.png", "https://www.Never-Rendered.example/article/1"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(renderer.thumbnailFromURL(QUrl(QString::fromLatin1(address)), QSizeF(450, 600)).isNull());
        EXPECT_FALSE(toolRan());
    }
}

TEST_F(ThumbnailRendererTest, AnImageAddressIsLoadedDirectlyAndTrimmed)
{
    installTool(catPage());
    zr::test::LoopbackHTTPServer server;
    // The path has no ending; only the query in the request below ends in ".png", and that must be
    // enough to treat the address as a picture.
    server.setAnswer("/picture", zr::test::RecordedAnswer::text(200, "image/png",
        encoded(filledImage(QSize(300, 300), Qt::green), "PNG")));
    renderer.bordered = false;
    const QImage image = renderer.thumbnailFromURL(server.url(QStringLiteral("/picture?format=.png")), QSizeF(450, 600));
    // The square is enlarged to cover the whole area, 300 to 600 pixels, and the extra 150 pixels
    // of width are trimmed. The green near the corner shows that no margin was added.
    ASSERT_EQ(image.size(), QSize(450, 600));
    EXPECT_TRUE(near(image.pixelColor(5, 5), Qt::green));
    EXPECT_FALSE(toolRan());
    EXPECT_TRUE(renderer.renderingDone);
    // The ending promises a picture but the answer is an error page, so the result must be null.
    server.setAnswer("/gone.jpg", zr::test::RecordedAnswer::text(404, "text/html", "<html>missing</html>"));
    EXPECT_TRUE(renderer.thumbnailFromURL(server.url(QStringLiteral("/gone.jpg")), QSizeF(450, 600)).isNull());
}

TEST_F(ThumbnailRendererTest, AWebPageIsRenderedByTheToolWithItsFrame)
{
    installTool(catPage());
    // The query holds an ampersand and an escaped space, which must reach the tool still encoded
    // and within a single argument.
    const QUrl page(QStringLiteral("https://example.org/article?id=7&x=a%20b"));
    const QImage image = renderer.thumbnailFromURL(page, QSizeF(450, 600));
    // 1366 * 450 / 1024 is 600.3, so the page fits the wanted size almost without trimming.
    ASSERT_EQ(image.size(), QSize(450, 600));
    EXPECT_TRUE(near(image.pixelColor(200, 300), Qt::blue));
    EXPECT_TRUE(near(image.pixelColor(0, 300), frameColor, 2));
    EXPECT_EQ(toolArguments(),
        QStringList({page.toString(QUrl::FullyEncoded), QStringLiteral("stdout.jpg"), QStringLiteral("1024"),
            QStringLiteral("1366")}));
    // The frame records the same width and height that the tool received as its last two
    // arguments.
    EXPECT_EQ(renderer.renderingFrame, QRect(0, 0, 1024, 1366));
    EXPECT_TRUE(renderer.renderingDone);
}

TEST_F(ThumbnailRendererTest, AToolThatFailsGivesNoPicture)
{
    // Short enough that the two hanging cases end soon; the renderer must stop waiting by itself,
    // as the script would sleep for 600 seconds.
    renderer.toolTimeLimit = std::chrono::milliseconds(1500);
    struct Case {
        const char* name;
        QByteArray body;
    };
    // Two of the cases print a complete picture and must still give none, so output counts only
    // from a tool that ends in time and without an error. In the hanging cases exec puts sleep in
    // the place of the shell, so stopping the process ends the sleep too and leaves no child
    // holding the output open.
    const QList<Case> cases = {
        {"writes nothing", "exit 0"},
        {"exits with an error", catPage() + "\nexit 3"},
        {"hangs", "exec sleep 600"},
        {"writes part and hangs", catPage() + "\nexec sleep 600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the script of the case before.
        installTool(c.body);
        zr::test::LogCapture log;
        EXPECT_TRUE(renderer.thumbnailFromURL(QUrl(QStringLiteral("https://example.org/")), QSizeF(450, 600)).isNull());
        // Each of the four failures is reported with this same message.
        EXPECT_TRUE(logHolds(log.lines(), QStringLiteral("no image data in stdout of tomely_thumbnail_url process")));
        EXPECT_TRUE(renderer.renderingDone);
    }
}

TEST_F(ThumbnailRendererTest, AMissingToolIsLoggedAndGivesNoPicture)
{
    // No script was installed, so the start itself fails, which has its own message.
    zr::test::LogCapture log;
    EXPECT_TRUE(renderer.thumbnailFromURL(QUrl(QStringLiteral("https://example.org/")), QSizeF(450, 600)).isNull());
    EXPECT_TRUE(logHolds(log.lines(), QStringLiteral("Exception launching the thumbnail generation process at path")));
    // Without any resources folder there is no path to a tool, and the result is again null.
    renderer.resourcesFolder.clear();
    EXPECT_TRUE(renderer.thumbnailFromURL(QUrl(QStringLiteral("https://example.org/")), QSizeF(450, 600)).isNull());
}

TEST_F(ThumbnailRendererTest, AThrottledHostWaitsUntilItIsAllowed)
{
    installTool(catPage());
    QStringList asked;
    renderer.allowThumbnailForDomain = [&asked](const QString& host) {
        asked.append(host);
        // The host is appended before the test, so the sizes seen are 1, 2 and 3: two refusals,
        // then permission.
        return asked.size() > 2;
    };
    // The renderer pauses this long between two tries; the short value keeps the test fast.
    renderer.throttleWait = std::chrono::milliseconds(1);
    zr::test::LogCapture log;
    EXPECT_FALSE(renderer.thumbnailFromURL(QUrl(QStringLiteral("https://slow.example.org/a")), QSizeF(450, 600)).isNull());
    // The callback gets the bare host, once for each try and not again after it has agreed.
    EXPECT_EQ(asked, QStringList(3, QStringLiteral("slow.example.org")));
    EXPECT_TRUE(logHolds(log.lines(), QStringLiteral("Throttling access to https://slow.example.org/a")));
    EXPECT_TRUE(logHolds(log.lines(), QStringLiteral("Regaining access to https://slow.example.org/a")));
}

// Makes the loopback server the cover service, with credentials in the environment and a small red
// cover ready to be fetched.
class CoverServiceTest : public ThumbnailRendererTest {
protected:
    void SetUp() override
    {
        // Has to come first, as it clears the cover service host that is set next.
        ThumbnailRendererTest::SetUp();
        renderer.coverServiceHost = QStringLiteral("127.0.0.1");
        // The last argument replaces a value that the environment may already hold, so the test
        // does not depend on where it runs.
        setenv("TOMELY_COVER_SERVICE_USER", "reader", 1);
        setenv("TOMELY_COVER_SERVICE_PASSWORD", "dummy-password", 1);
        server.setAnswer("/cover.png", zr::test::RecordedAnswer::text(200, "image/png",
            encoded(filledImage(QSize(100, 150), Qt::red), "PNG")));
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the values must not outlast the test.
        unsetenv("TOMELY_COVER_SERVICE_USER");
        unsetenv("TOMELY_COVER_SERVICE_PASSWORD");
    }
    zr::test::LoopbackHTTPServer server;
};

TEST_F(CoverServiceTest, TheAnswersImageBecomesTheGlowingCover)
{
    installTool(catPage());
    // The answer is JSON whose image address leads back to the same server, so a cover takes two
    // requests: one for this answer and one for the picture.
    server.setAnswer("/covers", zr::test::RecordedAnswer::text(200, "application/json",
        "{\"image_url\": \"" + server.url(QStringLiteral("/cover.png")).toString().toUtf8() + "\", \"issn\": \"1234-5678\"}"));
    renderer.glow = true;
    zr::test::LogCapture log;
    const QImage image = renderer.thumbnailFromURL(server.url(QStringLiteral("/covers?issn=1234-5678")), QSizeF(450, 600));
    ASSERT_EQ(image.size(), QSize(450, 600));
    // The wide tolerance leaves room for what the glow does to the colour at the centre.
    EXPECT_TRUE(near(image.pixelColor(225, 300), Qt::red, 40));
    EXPECT_FALSE(toolRan());
    const QList<zr::test::RecordedRequest> requests = server.requests();
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_FALSE(requests.isEmpty());
    // The first request is the query to the service; the credentials travel in its header, and the
    // user name must not show up in the request target.
    EXPECT_EQ(requests.first().header("Authorization"), zr::http::basicAuthorization(QStringLiteral("reader"),
        QStringLiteral("dummy-password")));
    EXPECT_FALSE(requests.first().target.contains("reader"));
    // Proves that the query was logged, so the search for the password below does not pass merely
    // because there were no lines.
    EXPECT_TRUE(logHolds(log.lines(), QStringLiteral("Query:")));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("dummy-password")));
}

TEST_F(CoverServiceTest, AnAnswerWithoutAUsablePictureGivesNone)
{
    // The bodies are an empty address, an object without the key, text that is not JSON, and an
    // address that leads back to this same JSON answer and so to something that is not a picture.
    for (const QByteArray& body : {QByteArray("{\"image_url\": \"\", \"issn\": \"1234-5678\"}"), QByteArray("{}"),
             QByteArray("not json at all"), QByteArray("{\"image_url\": \"" + server.url(QStringLiteral("/covers")).toString().toUtf8() + "\"}")}) {
        SCOPED_TRACE(body.toStdString());
        server.setAnswer("/covers", zr::test::RecordedAnswer::text(200, "application/json", body));
        // Empties the renderer's picture so that each pass starts without one.
        renderer.thumbnail = QImage();
        EXPECT_TRUE(renderer.thumbnailFromURL(server.url(QStringLiteral("/covers")), QSizeF(450, 600)).isNull());
    }
}

// A subject with the marks expected on it: whether the label strip is drawn, and which corner
// picture, if any. The name becomes part of the test's name.
struct MarkCase {
    const char* name;
    ZRThumbnailSubject subject;
    bool strip;
    const char* corner; // nullptr: none
};

class MarksTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarksTest, LabelStripAndFlagCorner)
{
    const MarkCase c = GetParam();
    ZRThumbnailRenderer renderer;
    renderer.subject = c.subject;
    // The picture is put in directly, without rendering anything, because addOverlays() works on
    // this field in place.
    renderer.thumbnail = filledImage(QSize(450, 600), Qt::white);
    renderer.addOverlays();
    const QImage& image = renderer.thumbnail;
    ASSERT_EQ(image.size(), QSize(450, 600));
    // The flag must be set if at least one mark was drawn and stay unset if there was none.
    EXPECT_EQ(renderer.addedOverlays, c.strip || c.corner != nullptr);
    // Column 4 lies within the strip and column 8 already beyond it, which limits the strip's
    // width from both sides.
    const QColor stripPixel = image.pixelColor(4, 300);
    if (c.strip) {
        EXPECT_EQ(stripPixel, colorForLabel(c.subject.label));
        EXPECT_EQ(image.pixelColor(8, 300), QColor(Qt::white));
    } else {
        EXPECT_EQ(stripPixel, QColor(Qt::white));
    }
    // The corner's triangle fills the top-right pixel.
    const QColor cornerPixel = image.pixelColor(448, 1);
    if (c.corner) {
        const QImage corner = namedImage(QString::fromLatin1(c.corner));
        // The corner is drawn unscaled against the right edge, so column 448 of 450, the second
        // from the right, matches column width - 2 of the corner picture.
        EXPECT_EQ(cornerPixel, corner.pixelColor(corner.width() - 2, 1));
    } else {
        EXPECT_EQ(cornerPixel, QColor(Qt::white));
    }
}

// A flag gives the coloured corner together with a label and the grey one without. The author and
// the file carry both label and flag and still get no mark, so marks depend on the type, which is
// the first value.
INSTANTIATE_TEST_SUITE_P(Publications, MarksTest,
    ::testing::Values(MarkCase{"labelled and flagged", {0, 1, 3, true}, true, "corner_flagged"},
        MarkCase{"flagged", {0, 1, 0, true}, false, "corner_flagged_gray"},
        MarkCase{"labelled", {0, 1, 5, false}, true, nullptr}, MarkCase{"plain", {0, 1, 0, false}, false, nullptr},
        MarkCase{"labelled flagged author", {1, 0, 2, true}, false, nullptr},
        MarkCase{"labelled flagged file", {4, 0, 2, true}, false, nullptr}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may not contain spaces, so each becomes an underscore.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(ThumbnailPlaceholderTest, TheIconSitsFadedInTheMiddleOfTheGradientFrame)
{
    struct Case {
        ZRThumbnailSubject object;
        QString icon;
    };
    for (const Case& c : {Case{{1, 0, 0, false}, QStringLiteral("icon_author_large")},
             Case{{4, 0, 0, false}, QStringLiteral("icon_general_large")}}) {
        SCOPED_TRACE(c.icon.toStdString());
        ZRThumbnailRenderer renderer;
        const QImage image = renderer.placeholderThumbnail(c.object, QSizeF(450, 600));
        ASSERT_EQ(image.size(), QSize(450, 600));
        EXPECT_TRUE(renderer.createdPlaceholder);
        // This point lies on the border and the next one just inside it, each near the top, where
        // its gradient begins.
        EXPECT_TRUE(near(image.pixelColor(2, 1), imageBorderGradientTop(), 4));
        EXPECT_TRUE(near(image.pixelColor(225, 11), imageFillGradientTop(), 4));
        // The icon's centre at 0.8 over the fill.
        const QImage icon = namedImage(c.icon);
        // Takes a point two thirds down the icon. The icon is centred on row 300, so its top is at
        // 300 minus half its height: for a height of 120 that is row 240, and the point falls on
        // row 320.
        const QColor iconPixel = icon.pixelColor(icon.width() / 2, icon.height() * 2 / 3);
        // The fill changes from top to bottom, so a point on the same row beside the icon gives
        // the colour that lies under it.
        const QColor fill = image.pixelColor(20, 300 - icon.height() / 2 + icon.height() * 2 / 3);
        const QColor drawn = image.pixelColor(225, 300 - icon.height() / 2 + icon.height() * 2 / 3);
        const auto blend = [](int icon, int under) {
            // Adding 0.5 rounds to the nearest whole number: 200 over 100 gives 160 + 20 + 0.5,
            // cut to 180.
            return int(0.8 * icon + 0.2 * under + 0.5);
        };
        EXPECT_TRUE(near(drawn, QColor(blend(iconPixel.red(), fill.red()), blend(iconPixel.green(), fill.green()),
            blend(iconPixel.blue(), fill.blue())), 4));
    }
    ZRThumbnailRenderer renderer;
    const QImage author = renderer.placeholderThumbnail({1, 0, 0, false}, QSizeF(450, 600));
    const QImage general = renderer.placeholderThumbnail({4, 0, 0, false}, QSizeF(450, 600));
    // The two types must not end up with the same picture, as they have different icons.
    EXPECT_NE(author, general);
}

TEST(ThumbnailPlaceholderTest, AReusablePlaceholderIsTakenAsItIs)
{
    ZRThumbnailRenderer renderer;
    const QImage stored = filledImage(QSize(450, 600), Qt::cyan);
    QList<qint64> askedFor;
    // Returns a picture for type 1 only; a null image tells the renderer that there is nothing to
    // reuse and it has to draw.
    renderer.cachedPlaceholder = [&](const ZRThumbnailSubject& object) {
        askedFor.append(object.objectType);
        return object.objectType == 1 ? stored : QImage();
    };
    EXPECT_EQ(renderer.placeholderThumbnail({1, 0, 0, false}, QSizeF(450, 600)), stored);
    // Tells a reused placeholder from a drawn one; the second call, which has to draw, sets it to
    // true on the same renderer.
    EXPECT_FALSE(renderer.createdPlaceholder);
    EXPECT_NE(renderer.placeholderThumbnail({0, 1, 0, false}, QSizeF(450, 600)), stored);
    EXPECT_TRUE(renderer.createdPlaceholder);
    // The callback is asked exactly once per placeholder, and before anything is drawn for the
    // type that has none.
    EXPECT_EQ(askedFor, QList<qint64>({1, 0}));
}

} // namespace
