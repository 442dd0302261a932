// The PDF and web-page fetchers end to end: scheduled by the fetch controller
// after a change, answered by a loopback publisher, and what they filed
// checked against Debian's pdfinfo, pdftotext and curl on the same files and
// routes.

#include "tests/fetch/core/FetchTestSupport.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherHTML.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/fetch/service/ZRFetchController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QFile>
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
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class FileFetcherPeerTest : public zr::test::fetch::NetworkFetchStoreTest {
protected:
    void SetUp() override
    {
        NetworkFetchStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        const QByteArray host = QByteArray("127.0.0.1:") + QByteArray::number(server.port());
        for (const char* name : {"TOMELY_NCBI_HOST", "TOMELY_DOI_RESOLVER_HOST"})
            qputenv(name, host);
        // The publisher's own origin is a configured one, so its loopback
        // address may be fetched.
        qputenv("TOMELY_PUBLISHER_TEST_HOST", server.baseAddress().toUtf8());
        ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
    }
    void TearDown() override
    {
        if (scheduler)
            zr::test::fetch::settleScheduling(*scheduler);
        scheduler.reset();
        if (controller) {
            for (const auto& plugin : controller->allPlugins())
                plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        }
        controller.reset();
        for (const char* name : {"TOMELY_NCBI_HOST", "TOMELY_DOI_RESOLVER_HOST", "TOMELY_PUBLISHER_TEST_HOST"})
            qunsetenv(name);
        NetworkFetchStoreTest::TearDown();
    }

    // The fetch controller with one fetcher only, so nothing else asks anyone.
    void schedule(const ZRDataFetcherController::FetcherRegistration& registration)
    {
        controller = ZRPluginController::create<ZRDataFetcherController>(
            QList<ZRDataFetcherController::FetcherRegistration>{registration});
        scheduler = ZROperationQueueController::create<ZRFetchController>(controller);
        scheduler->setLibraryStore(library);
        scheduler->registerForNotifications();
    }

    // Announces the change and serves the downloads' reports until `done`.
    void announce(const std::shared_ptr<ZRManagedObject>& item, const QString& property,
                  const std::function<bool()>& done)
    {
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), item, property);
        EXPECT_TRUE(zr::test::runMainLoopUntil(done, std::chrono::seconds(60)));
        zr::test::fetch::settleScheduling(*scheduler);
    }

    LoopbackHTTPServer server;
    std::shared_ptr<ZRDataFetcherController> controller;
    std::shared_ptr<ZRFetchController> scheduler;
};

TEST_F(FileFetcherPeerTest, APublicationWithOnlyAPMCIDGetsTheRealPDFAsPdfinfoAndPdftotextReadIt)
{
    const QString real = u("/usr/share/doc/biber/biber.pdf");
    const QString pdfinfo = QStandardPaths::findExecutable(u("pdfinfo"));
    const QString pdftotext = QStandardPaths::findExecutable(u("pdftotext"));
    if (!QFile::exists(real) || pdfinfo.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "biber's documentation or poppler-utils is missing";
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    server.setAnswer("/pmc/articles/PMC4242/pdf/", RecordedAnswer::text(200, "application/pdf", file.readAll()));
    schedule({u("ZRDataFetcherPDF"), ZRExternalIDSourcePDF, ZRDataFetcherController::maker<ZRDataFetcherPDF>()});
    const auto item = std::dynamic_pointer_cast<ZRPublication>(
        storedPublication({{u("imported_date"), QDateTime::currentDateTimeUtc()}}));
    ASSERT_TRUE(item);
    item->setRepositoryID(u("PMC4242"), ZRRepositoryIDSourcePMC);
    item->save();
    const auto pdfs = std::dynamic_pointer_cast<ZRPDFsController>(item->controller()->pdfsController());
    ASSERT_TRUE(pdfs);

    // Asked of the store, as the attachment is made on the download's thread.
    announce(item, u("pmcid"), [&] { return pdfs->primaryPDFForPublication(item) != nullptr; });
    const auto attached = pdfs->primaryPDFForPublication(item);
    ASSERT_TRUE(attached);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), QByteArray("/pmc/articles/PMC4242/pdf/"));
    EXPECT_EQ(attached->mime_type(), u("application/pdf"));
    EXPECT_EQ(item->PDFURL(), server.url(u("/pmc/articles/PMC4242/pdf/")).toString());

    const QString stored = attached->full_path();
    ASSERT_TRUE(QFile::exists(stored));
    const QRegularExpressionMatch pages
        = QRegularExpression(u("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
              .match(fileFetchPeerOutput(pdfinfo, {stored}));
    ASSERT_TRUE(pages.hasMatch());
    EXPECT_EQ(attached->pages(), pages.captured(1).toLongLong());
    EXPECT_FALSE(fileFetchPeerOutput(pdftotext, {u("-l"), u("2"), stored, u("-")}).trimmed().isEmpty());
    EXPECT_FALSE(attached->needs_ocr());
}

TEST_F(FileFetcherPeerTest, APublicationWithOnlyADOIGetsItsLandingPageAtTheAddressCurlEndsAt)
{
    const QString curl = QStandardPaths::findExecutable(u("curl"));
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
    EXPECT_EQ(page->mime_type(), ZRTomelyMimeTypeFetchedHTML);
    EXPECT_EQ(page->url(), server.url(u("/article/roots")).toString());

    if (curl.isEmpty())
        GTEST_SKIP() << "curl is missing";
    const QStringList theirs
        = fileFetchPeerOutput(curl, {u("-sL"), u("-o"), u("/dev/null"), u("-w"), u("%{url_effective}\\n%{content_type}"),
                                     server.url(u("/10.5555/roots.2026")).toString()})
              .split(QLatin1Char('\n'));
    ASSERT_EQ(theirs.size(), 2);
    EXPECT_EQ(page->url(), theirs[0]);
    EXPECT_TRUE(theirs[1].contains(u("html")));
}

} // namespace
