// "Find the PDF" end to end: a search result with only a DOI is imported to
// be completed, and the fetch service runs the real fetchers and parsers
// against a loopback publisher that plays CrossRef, the DOI resolver and the
// publisher's site with recorded answers: the CrossRef record, the landing
// page reached through the resolver's redirect, its archive, the meta tags
// that name the PDF, and the PDF itself.

#include "tests/fetch/core/FetchTestSupport.h"
#include "tests/fetch/parsers/WebParserTestSupport.h"
#include "tests/support/TextPDF.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRef.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherHTML.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherWebarchive.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/service/ZRFetchService.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;

const char* const pipelineDOI = "10.5555/jpex.2010.12.3.101";

QByteArray pipelineFixture(const QString& relative)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return file.readAll();
}

// The landing page: the head names the PDF (unless no address is given),
// the body links the same file under another address and shows a figure
// with its stylesheet.
QByteArray pipelineLandingPage(const QString& pdfAddress)
{
    const QString named
        = pdfAddress.isEmpty() ? QString() : u("<meta name='citation_pdf_url' content='%1'>").arg(pdfAddress);
    return zr::test::parsers::articlePage(
               u("<meta name='citation_title' content='Currents of the jet plume'>"
                 "<meta name='citation_doi' content='%1'>%2"
                 "<link rel='stylesheet' href='/assets/site.css'>")
                   .arg(QString::fromLatin1(pipelineDOI), named),
               u("<h1>Currents of the jet plume</h1><p>We measure the currents of a plume over three seasons.</p>"
                 "<img src='/assets/figure1.png'><p><a href='/files/jpex.pdf'>Download PDF</a></p>"))
        .toUtf8();
}

// What the test sees of the service's notifications, in the order the main
// loop delivered them.
struct PipelineTrace {
    QStringList names;
    QList<qint64> states;
    QList<double> progress;
};

PipelineTrace pipelineTraceOf(const zr::test::parsers::NotificationRecorder& recorder)
{
    PipelineTrace trace;
    for (const ZRNotification& note : recorder.posted) {
        trace.names.append(note.name());
        if (note.name() == ZRTomelyFetchServiceDidProgressNotification) {
            trace.states.append(note.userInfo().value(ZRTomelyFetchServiceStateKey).toLongLong());
            trace.progress.append(note.userInfo().value(ZRTomelyProgressKey).toDouble());
        }
    }
    return trace;
}

class FetchPipelinePeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"TOMELY_CROSSREF_HOST", "TOMELY_PUBLISHER_TEST_HOST"})
            qputenv(name, server.baseAddress().toUtf8());
        // The resolver is named by its host alone, as the DOI's address is
        // made from it.
        qputenv("TOMELY_DOI_RESOLVER_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        ZRURLRequestThrottler::shared().registerDelay(0, u("127.0.0.1"));

        QTemporaryDir scratch(zr::test::homePath(u("pipeline-pdf-XXXXXX")));
        ASSERT_TRUE(scratch.isValid());
        const QString path = scratch.filePath(u("jpex.pdf"));
        ASSERT_TRUE(zr::test::writeTextPDF(path, {{{u("Currents of the jet plume")}}, {{u("Three seasons")}}}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pdfBytes = file.readAll();

        server.setAnswer("/openurl/",
                         RecordedAnswer::text(200, "text/xml", pipelineFixture(u("import/crossref/journal-article.xml"))));
        server.setAnswer(QByteArray("/") + pipelineDOI,
                         RecordedAnswer::redirect(302, server.url(u("/article/jpex")).toEncoded()));
        server.setAnswer("/assets/site.css", RecordedAnswer::text(200, "text/css", "h1 { font-size: 2em }"));
        server.setAnswer("/assets/figure1.png", RecordedAnswer::text(200, "image/png", "\x89PNG figure"));
        server.setAnswer("/files/jpex.pdf", RecordedAnswer::text(200, "application/pdf", pdfBytes));

        fetchers = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{
                {u("ZRDataFetcherCrossRef"), ZRExternalIDSourceCrossrefFetcher,
                 ZRDataFetcherController::maker<ZRDataFetcherCrossRef>()},
                {u("ZRDataFetcherPDF"), ZRExternalIDSourcePDF, ZRDataFetcherController::maker<ZRDataFetcherPDF>()},
                {u("ZRDataFetcherHTML"), ZRExternalIDSourceWeb, ZRDataFetcherController::maker<ZRDataFetcherHTML>()},
                {u("ZRDataFetcherWebarchive"), ZRExternalIDSourceWebarchive,
                 ZRDataFetcherController::maker<ZRDataFetcherWebarchive>()}});
        parsers = ZRPluginController::create<ZRWebParserController>();
        service = ZRFetchService::create(fetchers, parsers);
        ZRPublicationsController::setFetchHandler(
            [this](const std::shared_ptr<ZRPublication>& item, const QStringList& ignored) {
                service->handlePublication(item, ignored);
            });
        publications = zr::test::controllers::controllerOf<ZRPublicationsController>(
            library, ZRPublicationsController::controllerClassName);
        ASSERT_TRUE(publications);
        files = zr::test::controllers::controllerOf<ZRPDFsController>(library, ZRPDFsController::controllerClassName);
        ASSERT_TRUE(files);
    }
    void TearDown() override
    {
        ZRFetchService::installAsFetchHandler();
        if (fetchers)
            settle();
        service.reset();
        fetchers.reset();
        parsers.reset();
        for (const char* name : {"TOMELY_CROSSREF_HOST", "TOMELY_DOI_RESOLVER_HOST", "TOMELY_PUBLISHER_TEST_HOST"})
            qunsetenv(name);
        NetworkFetchStoreTest::TearDown();
    }

    // Imports a search result that has only the DOI (and the PDF address
    // when one is given), to be completed.
    std::shared_ptr<ZRPublication> importDOIOnly(const QStringList& ignored = {}, const QString& pdfAddress = {})
    {
        auto result = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
        result->setDoi(QString::fromLatin1(pipelineDOI));
        if (!pdfAddress.isEmpty())
            result->setPDFURL(pdfAddress);
        return ignored.isEmpty() ? publications->importSearchResultPublication(result, true, false)
                                 : publications->importSearchResultPublication(result, ignored);
    }

    // Serves the main loop until the service has let go of the publication
    // and nothing of the fetchers and parsers is queued or running any more
    // (the web archive runs on unreported).
    bool finishes(const zr::test::parsers::NotificationRecorder& recorder, const ZRPublication& item)
    {
        const bool done = zr::test::runMainLoopUntil(
            [&] {
                return recorder.posted.size() > 0
                    && recorder.posted.last().name() == ZRTomelyFetchServiceDidFinishNotification
                    && !service->isHandlingPublication(&item) && idle();
            },
            std::chrono::seconds(90));
        settle();
        return done;
    }
    bool idle() const
    {
        for (const auto& plugin : fetchers->allPlugins()) {
            if (plugin->operationQueue()->operationCount() > 0)
                return false;
        }
        for (const auto& plugin : parsers->allPlugins()) {
            if (plugin->operationQueue()->operationCount() > 0)
                return false;
        }
        return true;
    }
    void settle()
    {
        zr::test::runMainLoopUntil([&] { return idle(); }, std::chrono::seconds(60));
        // What the last operations queued for the main thread.
        bool reached = false;
        ZRDispatchQueue::main().async([&] { reached = true; });
        zr::test::runMainLoopUntil([&] { return reached; }, std::chrono::seconds(20));
    }
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto& request : server.requests())
            paths.append(QString::fromUtf8(request.path()));
        return paths;
    }
    QList<std::shared_ptr<ZRPDF>> archivesOf(const ZRPublication& item) const
    {
        QList<std::shared_ptr<ZRPDF>> found;
        for (const auto& object : item.pdfAndSupplementalFiles()) {
            const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
            if (file && file->path_extension() == u("webarchive"))
                found.append(file);
        }
        return found;
    }

    const QStringList serviceNotes{ZRTomelyFetchServiceDidStartNotification,
                                   ZRTomelyFetchServiceDidProgressNotification,
                                   ZRTomelyFetchServiceDidFinishNotification};
    LoopbackHTTPServer server;
    QByteArray pdfBytes;
    std::shared_ptr<ZRDataFetcherController> fetchers;
    std::shared_ptr<ZRWebParserController> parsers;
    std::shared_ptr<ZRFetchService> service;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRPDFsController> files;
};

TEST_F(FetchPipelinePeerTest, ADOIOnlySearchResultEndsCompleteWithThePDFItsPageNames)
{
    server.setAnswer("/article/jpex", RecordedAnswer::text(200, "text/html; charset=utf-8",
                                                           pipelineLandingPage(server.url(u("/files/jpex.pdf")).toString())));
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = importDOIOnly();
    ASSERT_TRUE(item);
    ASSERT_TRUE(finishes(recorder, *item)) << requestedPaths().join(u(" ")).toStdString();

    // CrossRef's record completed it.
    EXPECT_TRUE(item->matched());
    EXPECT_EQ(item->year(), u("2010"));
    EXPECT_EQ(item->doi(), QString::fromLatin1(pipelineDOI));

    // The landing page, at the address the resolver sent us to.
    const auto page = files->fetchedHTMLSupplementForPublication(item);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url(), server.url(u("/article/jpex")).toString());

    // The PDF the meta tags named, as the primary file, read for its pages.
    const auto pdf = files->primaryPDFForPublication(item);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->mime_type(), u("application/pdf"));
    EXPECT_EQ(pdf->pages(), 2);
    EXPECT_FALSE(pdf->needs_ocr());
    // The PDF came from the address the page named. Which address the
    // record keeps afterwards depends on whether CrossRef's answer, which
    // names a link of its own, is merged before or after the page's.
    EXPECT_TRUE(requestedPaths().contains(u("/files/jpex.pdf"))) << requestedPaths().join(u(" ")).toStdString();
    EXPECT_TRUE(item->PDFURL() == server.url(u("/files/jpex.pdf")).toString()
        || item->PDFURL() == u("https://journals.example.org/jpex/12/3/101.pdf"))
        << item->PDFURL().toStdString();
    QFile stored(pdf->full_path());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), pdfBytes);

    // The archive of the page, with what the page shows.
    const auto archives = archivesOf(*item);
    ASSERT_EQ(archives.size(), 1);
    QFile archive(archives.first()->full_path());
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QVariantMap plist = ZRPropertyList::read(archive.readAll()).toMap();
    QStringList held;
    for (const QVariant& resource : plist.value(u("WebSubresources")).toList())
        held.append(QUrl(resource.toMap().value(u("WebResourceURL")).toString()).path());
    held.sort();
    EXPECT_EQ(held, (QStringList{u("/assets/figure1.png"), u("/assets/site.css")}));

    // The PDF was asked for once; the page for itself and for its archive.
    const QStringList paths = requestedPaths();
    EXPECT_EQ(paths.count(u("/openurl/")), 1);
    EXPECT_EQ(paths.count(u("/files/jpex.pdf")), 1) << paths.join(u(" ")).toStdString();
    EXPECT_EQ(paths.count(u("/article/jpex")), 2) << paths.join(u(" ")).toStdString();

    // One start first, one finish last, progress between that never falls,
    // through CrossRef, the page, the meta tags and the PDF.
    const PipelineTrace trace = pipelineTraceOf(recorder);
    ASSERT_GE(trace.names.size(), 3);
    EXPECT_EQ(trace.names.first(), ZRTomelyFetchServiceDidStartNotification);
    EXPECT_EQ(trace.names.count(ZRTomelyFetchServiceDidStartNotification), 1);
    EXPECT_EQ(trace.names.count(ZRTomelyFetchServiceDidFinishNotification), 1);
    EXPECT_EQ(trace.names.last(), ZRTomelyFetchServiceDidFinishNotification);
    for (qsizetype i = 1; i < trace.progress.size(); ++i)
        EXPECT_GE(trace.progress[i], trace.progress[i - 1]) << "at progress notification " << i;
    const QSet<qint64> states(trace.states.cbegin(), trace.states.cend());
    for (const qint64 state : {ZRFetchServiceStateDownloadingHTML, ZRFetchServiceStateExtractingDublinCoreData,
                               ZRFetchServiceStateDownloadingPDF})
        EXPECT_TRUE(states.contains(state)) << "state " << state;
    // The PDF is the last stage: nothing goes back to an earlier one after it.
    const qsizetype firstPDF = trace.states.indexOf(ZRFetchServiceStateDownloadingPDF);
    ASSERT_GE(firstPDF, 0);
    for (qsizetype i = firstPDF; i < trace.states.size(); ++i)
        EXPECT_GE(trace.states[i], ZRFetchServiceStateDownloadingPDF) << "at progress notification " << i;
}

TEST_F(FetchPipelinePeerTest, APDFAddressThatAnswersWithALoginPageIsFoundAgainByThePDFLinkParser)
{
    server.setAnswer("/access/jpex", RecordedAnswer::text(200, "text/html",
                                                          "<!DOCTYPE html><html><head><title>Sign in</title></head>"
                                                          "<body><form action='/login'><input name='user'></form>"
                                                          "</body></html>"));
    // The page itself names no PDF: only its link to the file leads there.
    server.setAnswer("/article/jpex", RecordedAnswer::text(200, "text/html; charset=utf-8", pipelineLandingPage({})));
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = importDOIOnly({}, server.url(u("/access/jpex")).toString());
    ASSERT_TRUE(item);
    ASSERT_TRUE(finishes(recorder, *item)) << requestedPaths().join(u(" ")).toStdString();

    const auto pdf = files->primaryPDFForPublication(item);
    ASSERT_TRUE(pdf) << requestedPaths().join(u(" ")).toStdString();
    EXPECT_EQ(pdf->mime_type(), u("application/pdf"));
    // The PDF came from the address the page named. Which address the
    // record keeps afterwards depends on whether CrossRef's answer, which
    // names a link of its own, is merged before or after the page's.
    EXPECT_TRUE(requestedPaths().contains(u("/files/jpex.pdf"))) << requestedPaths().join(u(" ")).toStdString();
    EXPECT_TRUE(item->PDFURL() == server.url(u("/files/jpex.pdf")).toString()
        || item->PDFURL() == u("https://journals.example.org/jpex/12/3/101.pdf"))
        << item->PDFURL().toStdString();
    QFile stored(pdf->full_path());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), pdfBytes);
    // The login page is never taken for the document.
    for (const auto& object : item->pdfAndSupplementalFiles()) {
        const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
        ASSERT_TRUE(file);
        EXPECT_NE(file->url(), server.url(u("/access/jpex")).toString());
    }
    const PipelineTrace trace = pipelineTraceOf(recorder);
    EXPECT_TRUE(trace.states.contains(ZRFetchServiceStateExtractingPDFURL));
    for (qsizetype i = 1; i < trace.progress.size(); ++i)
        EXPECT_GE(trace.progress[i], trace.progress[i - 1]) << "at progress notification " << i;
    EXPECT_EQ(trace.names.last(), ZRTomelyFetchServiceDidFinishNotification);
}

TEST_F(FetchPipelinePeerTest, APDFNamedOnAnotherLocalPortIsNeverAsked)
{
    LoopbackHTTPServer elsewhere;
    elsewhere.setAnswer("/files/jpex.pdf", RecordedAnswer::text(200, "application/pdf", pdfBytes));
    ASSERT_NE(elsewhere.port(), server.port());
    server.setAnswer("/article/jpex", RecordedAnswer::text(200, "text/html; charset=utf-8",
                                                           pipelineLandingPage(elsewhere.url(u("/files/jpex.pdf")).toString())));
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = importDOIOnly();
    ASSERT_TRUE(item);
    ASSERT_TRUE(finishes(recorder, *item)) << requestedPaths().join(u(" ")).toStdString();

    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_FALSE(files->primaryPDFForPublication(item));
    // The rest of the pipeline went on as usual.
    EXPECT_TRUE(item->matched());
    EXPECT_TRUE(files->fetchedHTMLSupplementForPublication(item));
    EXPECT_EQ(pipelineTraceOf(recorder).names.count(ZRTomelyFetchServiceDidFinishNotification), 1);
}

TEST_F(FetchPipelinePeerTest, WithTheWebPageFetcherIgnoredOnlyCrossRefIsAsked)
{
    server.setAnswer("/article/jpex", RecordedAnswer::text(200, "text/html; charset=utf-8",
                                                           pipelineLandingPage(server.url(u("/files/jpex.pdf")).toString())));
    zr::test::parsers::NotificationRecorder recorder(serviceNotes);
    const auto item = importDOIOnly({zr::fetch::webPageFetcherID});
    ASSERT_TRUE(item);
    ASSERT_TRUE(finishes(recorder, *item)) << requestedPaths().join(u(" ")).toStdString();

    EXPECT_EQ(requestedPaths(), QStringList{u("/openurl/")});
    EXPECT_TRUE(item->matched());
    EXPECT_TRUE(item->pdfAndSupplementalFiles().isEmpty());
    const PipelineTrace trace = pipelineTraceOf(recorder);
    EXPECT_EQ(trace.names.first(), ZRTomelyFetchServiceDidStartNotification);
    EXPECT_EQ(trace.names.last(), ZRTomelyFetchServiceDidFinishNotification);
    EXPECT_EQ(QSet<qint64>(trace.states.cbegin(), trace.states.cend()),
              QSet<qint64>{ZRFetchServiceStateDownloadingCrossRefData});
}

} // namespace
