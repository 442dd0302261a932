// The PDF and web-page fetchers end to end: scheduled by the fetch controller
// after a change, answered by a loopback publisher, and what they filed
// checked against Debian's pdfinfo, pdftotext and curl on the same files and
// routes; the web archive of a page against what wget fetches for it and
// plistutil's reading of the archive.

#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherHTML.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherWebarchive.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;

// The program's standard output; empty (with a failure) when it fails.
QString fileFetchPeerOutput(const QString& program, const QStringList& arguments)
{
    // The arguments go to the program as a list with no shell between, so a text such as curl's
    // %{url_effective} arrives unchanged and needs no quoting.
    QProcess process;
    process.start(program, arguments);
    // These checks are EXPECT because ASSERT returns void and cannot stand in a function with a
    // result. The caller therefore goes on after a failure and has to check the text it gets back.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Each test gets a fresh fixture with its own server. A test sets the answers, calls schedule()
// with the one fetcher it needs, stores a publication and calls announce(); the web archive test
// skips the scheduler and runs its fetcher directly.
class FileFetcherPeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the rest builds on a store that may not exist.
        if (HasFatalFailure())
            return;
        // These two variables take a bare host and port, while the publisher variable below takes
        // the server's whole base address.
        const QByteArray host = QByteArray("127.0.0.1:") + QByteArray::number(server.port());
        for (const char* name : {"TOMELY_NCBI_HOST", "TOMELY_DOI_RESOLVER_HOST"})
            qputenv(name, host);
        // The publisher's own origin is a configured one, so its loopback
        // address may be fetched.
        qputenv("TOMELY_PUBLISHER_TEST_HOST", server.baseAddress().toUtf8());
        // The delay is registered for the host alone, without the port. Zero means the requests of
        // a test, which all go to the same loopback address, are not spaced out.
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    }
    // The order matters: scheduling settles and the scheduler goes first, so that nothing new is
    // queued; then the fetchers' own queues run dry, and only then do the controller and the base
    // fixture's store go. Both pointers may be null here, when SetUp stopped early or the test was
    // skipped or never called schedule().
    void TearDown() override
    {
        if (scheduler)
            zr::test::fetch::settleScheduling(*scheduler);
        scheduler.reset();
        if (controller) {
            // The fetchers run their operations on queues of their own, so a settled scheduler
            // does not mean that a download has ended. One still running would work on a fixture
            // that is being taken down.
            for (const auto& plugin : controller->allPlugins())
                plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        }
        controller.reset();
        // The environment belongs to the whole process, so values left behind would point later
        // tests at the port of a server that is gone.
        for (const char* name : {"TOMELY_NCBI_HOST", "TOMELY_DOI_RESOLVER_HOST", "TOMELY_PUBLISHER_TEST_HOST"})
            qunsetenv(name);
        NetworkFetchStoreTest::TearDown();
    }

    // The fetch controller with one fetcher only, so nothing else asks anyone.
    void schedule(const ZRDataFetcherController::FetcherRegistration& registration)
    {
        // The list type is spelled out so that the braces make a list of one registration. The
        // fetcher controller has to exist before the scheduler, which is built on it.
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{registration});
        scheduler = ZROperationQueueController::create<ZRFetchController>(controller);
        // The store is set before the scheduler starts to listen, so the first notification
        // already finds a library to work with.
        scheduler->setLibraryStore(library);
        scheduler->registerForNotifications();
    }

    // Announces the change and serves the downloads' reports until `done`.
    void announce(const std::shared_ptr<ZRManagedObject>& item, const QString& property,
                  const std::function<bool()>& done)
    {
        // The notification is posted by hand for the named property. A timeout is only an EXPECT
        // failure, so the test continues and must assert the result it waited for once more.
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), item, property);
        EXPECT_TRUE(zr::test::runMainLoopUntil(done, std::chrono::seconds(60)));
        zr::test::fetch::settleScheduling(*scheduler);
    }

    // Declared first and so destroyed last, after the controllers whose fetchers send requests to
    // it. It is a plain member, so its port is already there to be read in SetUp.
    LoopbackHTTPServer server;
    // Both stay null until schedule() is called, which is why TearDown tests them.
    std::shared_ptr<ZRDataFetcherController> controller;
    std::shared_ptr<ZRFetchController> scheduler;
};

TEST_F(FileFetcherPeerTest, APublicationWithOnlyAPMCIDGetsTheRealPDFAsPdfinfoAndPdftotextReadIt)
{
    const QString real = u("/usr/share/doc/biber/biber.pdf");
    const QString pdfinfo = QStandardPaths::findExecutable(u("pdfinfo"));
    const QString pdftotext = QStandardPaths::findExecutable(u("pdftotext"));
    // Skipping comes before anything is scheduled, so a machine without these files only runs the
    // null branches of TearDown.
    if (!QFile::exists(real) || pdfinfo.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "biber's documentation or poppler-utils is missing";
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The answer is registered under the exact path, trailing slash included, that the fetcher is
    // expected to form from the ID PMC4242.
    server.setAnswer("/pmc/articles/PMC4242/pdf/", RecordedAnswer::text(200, "application/pdf", file.readAll()));
    schedule({u("ZRDataFetcherPDF"), ZRExternalIDSourcePDF, ZRDataFetcherController::maker<ZRDataFetcherPDF>()});
    // The record is stored with an import date and no identifier at all; the PMC ID set below is
    // then the one thing a fetcher can start from. The cast gives null for an object of another
    // class, which the assertion catches.
    const auto item = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("imported_date"), QDateTime::currentDateTimeUtc()}}));
    ASSERT_TRUE(item);
    item->setRepositoryID(u("PMC4242"), ZRRepositoryIDSourcePMC);
    item->save();
    const auto pdfs = std::dynamic_pointer_cast<ZRPDFsController>(item->controller()->pdfsController());
    ASSERT_TRUE(pdfs);

    // Asked of the store, as the attachment is made on the download's thread.
    announce(item, u("pmcid"), [&] { return pdfs->primaryPDFForPublication(item) != nullptr; });
    // Read again after the scheduling has settled, as announce() only reports a timeout and hands
    // nothing back.
    const auto attached = pdfs->primaryPDFForPublication(item);
    ASSERT_TRUE(attached);
    // ASSERT rather than EXPECT, since the next line takes the first element and would be
    // undefined on an empty list. Exactly one request also means that no other address was tried
    // before or after the right one.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), QByteArray("/pmc/articles/PMC4242/pdf/"));
    EXPECT_EQ(attached->mime_type(), u("application/pdf"));
    EXPECT_EQ(item->PDFURL(), server.url(u("/pmc/articles/PMC4242/pdf/")).toString());

    const QString stored = attached->full_path();
    ASSERT_TRUE(QFile::exists(stored));
    // pdfinfo prints one field a line, so ^ and $ have to match at line ends and not just at the
    // ends of the whole output. A line "Pages:   12" gives the capture "12", which is compared as
    // a number.
    const QRegularExpressionMatch pages
        = QRegularExpression(u("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
              .match(fileFetchPeerOutput(pdfinfo, {stored}));
    ASSERT_TRUE(pages.hasMatch());
    EXPECT_EQ(attached->pages(), pages.captured(1).toLongLong());
    // The option -l 2 stops after the second page, and "-" sends the text to standard output. Some
    // text there shows that the file has a text layer, which is the ground for expecting below
    // that it needs no OCR.
    EXPECT_FALSE(fileFetchPeerOutput(pdftotext, {u("-l"), u("2"), stored, u("-")}).trimmed().isEmpty());
    EXPECT_FALSE(attached->needs_ocr());
}

TEST_F(FileFetcherPeerTest, APublicationWithOnlyADOIGetsItsLandingPageAtTheAddressCurlEndsAt)
{
    const QString curl = QStandardPaths::findExecutable(u("curl"));
    // The resolver path answers with a redirect to the article, so the address asked for and the
    // address reached differ and the test can tell which one was kept.
    server.setAnswer("/10.5555/roots.2026", RecordedAnswer::redirect(302, server.url(u("/article/roots")).toEncoded()));
    server.setAnswer("/article/roots",
                     RecordedAnswer::text(200, "text/html; charset=utf-8",
                                          "<!DOCTYPE html><html><head><title>Roots</title></head>"
                                          "<body><p>The article.</p></body></html>"));
    schedule({u("ZRDataFetcherHTML"), ZRExternalIDSourceWeb, ZRDataFetcherController::maker<ZRDataFetcherHTML>()});
    const auto item = std::dynamic_pointer_cast<ZRPublication>(storedPublication(
        {{u("doi"), u("10.5555/roots.2026")}, {u("imported_date"), QDateTime::currentDateTimeUtc()}}));
    ASSERT_TRUE(item);
    const auto pdfs = std::dynamic_pointer_cast<ZRPDFsController>(item->controller()->pdfsController());
    ASSERT_TRUE(pdfs);

    announce(item, u("doi"), [&] { return pdfs->fetchedHTMLSupplementForPublication(item) != nullptr; });
    const auto page = pdfs->fetchedHTMLSupplementForPublication(item);
    ASSERT_TRUE(page);
    // The supplement carries the library's own type for fetched pages, not the text/html that the
    // server sent.
    EXPECT_EQ(page->mime_type(), ZRTomelyMimeTypeFetchedHTML);
    // The stored address is the one after the redirect, /article/roots, and not the resolver's
    // /10.5555/roots.2026.
    EXPECT_EQ(page->url(), server.url(u("/article/roots")).toString());

    // The skip stands this late so that the checks above, which need no outside program, run on
    // every machine.
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is missing";
    // The doubled backslash leaves \n for curl itself to turn into a line break. It writes the
    // final address, a break and the content type with no break at the end, so the split gives
    // exactly two parts.
    const QStringList theirs
        = fileFetchPeerOutput(curl, {u("-sL"), u("-o"), u("/dev/null"), u("-w"), u("%{url_effective}\\n%{content_type}"),
                                     server.url(u("/10.5555/roots.2026")).toString()})
              .split(QLatin1Char('\n'));
    ASSERT_EQ(theirs.size(), 2);
    EXPECT_EQ(page->url(), theirs[0]);
    EXPECT_TRUE(theirs[1].contains(u("html")));
}

TEST_F(FileFetcherPeerTest, AWebArchiveHoldsTheResourcesWgetFetchesForThePageAndPlistutilReadsIt)
{
    const QString wget = QStandardPaths::findExecutable(u("wget"));
    const QString plistutil = QStandardPaths::findExecutable(u("plistutil"));
    if (wget.isEmpty() || plistutil.isEmpty())
        GTEST_SKIP() << "wget or plistutil is missing";
    // The references cover both ways of resolving: css/site.css is relative to the page and
    // becomes /journal/css/site.css, while /js/app.js starts at the root. No answer is set for the
    // frame's gone.html.
    server.setAnswer("/journal/article.html",
                     RecordedAnswer::text(200, "text/html; charset=utf-8",
                                          "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"css/site.css\">"
                                          "<script src=\"/js/app.js\"></script></head><body>"
                                          "<img src=\"fig/one.png\"><img src=\"/fig/two.jpg\">"
                                          "<a href=\"/journal/next.html\">next</a>"
                                          "<iframe src=\"/journal/gone.html\"></iframe></body></html>"));
    server.setAnswer("/journal/css/site.css", RecordedAnswer::text(200, "text/css", "body { margin: 0 }"));
    server.setAnswer("/js/app.js", RecordedAnswer::text(200, "application/javascript", "var a = 1;"));
    server.setAnswer("/journal/fig/one.png", RecordedAnswer::text(200, "image/png", "one"));
    server.setAnswer("/fig/two.jpg", RecordedAnswer::text(200, "image/jpeg", "two"));
    // This page is served although only a link leads to it, so its absence from the archive shows
    // that links are not followed, and not merely that a request failed.
    server.setAnswer("/journal/next.html", RecordedAnswer::text(200, "text/html", "<p>next</p>"));
    const QString address = server.url(u("/journal/article.html")).toString();
    const auto item = std::dynamic_pointer_cast<ZRPublication>(storedPublication({{u("title"), u("Roots")}}));
    ASSERT_TRUE(item);
    item->setExternalURL(address, ZRExternalURLSourceUserDefined);
    item->save();
    // No scheduler and no delegate take part here: the fetcher is made and called directly, so the
    // test itself has to wait for the operation.
    const auto fetcher = ZRPlugin::create<ZRDataFetcherWebarchive>(std::weak_ptr<ZRPluginDelegate>());
    const auto operation = fetcher->fetchDataForManagedObject(item, nullptr);
    ASSERT_TRUE(operation);
    // The wait runs the main loop instead of blocking, so events delivered to this thread are
    // still handled while the operation works.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return operation->isFinished(); }, std::chrono::seconds(60)));
    const auto archives = ZRDataFetcherWebarchive::webarchiveSupplementsForPublication(*item, address);
    ASSERT_EQ(archives.size(), 1) << operation->error().debugDescription().toStdString();
    const QString path = std::dynamic_pointer_cast<ZRPDF>(archives.first())->full_path();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantMap ours = ZRPropertyList::read(file.readAll()).toMap();
    QStringList held;
    // Only the path of each address is kept, because wget's files carry no host or port either.
    // Sorting both lists leaves the order of fetching out of the comparison.
    for (const QVariant& resource : ours.value(u("WebSubresources")).toList())
        held.append(QUrl(resource.toMap().value(u("WebResourceURL")).toString()).path());
    held.sort();

    // wget -p fetches what the page needs to be shown: the same kinds of
    // resource; the frame that fails it leaves out as we do.
    QTemporaryDir folder(zr::test::homePath(u("wget-page-XXXXXX")));
    // The helper above is not used because it expects exit code 0, and wget ends with another code
    // when a part of the page, here the frame, cannot be fetched. Only its finishing is asserted.
    QProcess process;
    // With -nH wget makes no folder for the host, so the tree below the target folder mirrors the
    // URL paths. Turning robots off keeps robots.txt out of it.
    process.start(wget, {u("-q"), u("-p"), u("-nH"), u("-e"), u("robots=off"), u("-P"), folder.path(), address});
    ASSERT_TRUE(process.waitForFinished(60000));
    QStringList theirs;
    for (QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString relative = QLatin1Char('/') + QDir(folder.path()).relativeFilePath(it.next());
        // The page itself is left out, as the archive's list of subresources does not name it
        // either. The leading slash added above makes journal/css/site.css equal to the URL path.
        if (relative != u("/journal/article.html"))
            theirs.append(relative);
    }
    theirs.sort();
    EXPECT_EQ(held, theirs);
    // The fixed list guards against both sides being wrong in the same way, for example both
    // empty.
    EXPECT_EQ(held, (QStringList{u("/fig/two.jpg"), u("/journal/css/site.css"), u("/journal/fig/one.png"),
                                 u("/js/app.js")}));

    // plistutil reads every value: its binary form reads back as ours.
    const QString binary = folder.filePath(u("archive.bplist"));
    // The converted file lands in wget's folder, which is harmless only because that folder has
    // been listed already; moved up, it would appear among wget's files.
    fileFetchPeerOutput(plistutil, {u("-i"), path, u("-o"), binary, u("-f"), u("bin")});
    QFile converted(binary);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    // Starts as XML so that the Binary expected below can only come from the reader having
    // recognised the format.
    ZRPropertyList::Format format = ZRPropertyList::Format::XML;
    EXPECT_EQ(ZRPropertyList::read(converted.readAll(), nullptr, &format).toMap(), ours);
    EXPECT_EQ(format, ZRPropertyList::Format::Binary);
}

} // namespace
