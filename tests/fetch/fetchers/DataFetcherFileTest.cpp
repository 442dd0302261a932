/*
 * Tests the two fetchers that download files, one for PDFs and one for web pages, with two
 * loopback servers of which only one is configured as a publisher. Each fetch starts from an
 * address or repository ID stored on a publication, runs on the fetcher's queue and ends with an
 * attached file or an error, plus a notification of the same outcome. The main loop has to run
 * meanwhile, because progress and results are delivered there. Recorders are normally created
 * before the loop runs, so that no notification is missed. The stall time-out is shared by all
 * downloads and is put back around every test.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherHTML.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::crossref::CrossRefConfiguration;

// The bytes of a one-page PDF written by qpdf: with a line of text, or with
// none (as a scan without a text layer reads).
QByteArray fileFetchPDFBytes(bool withText)
{
    // The folder and the file in it are deleted when the function returns, so the content is
    // handed out as bytes and not as a path.
    QTemporaryDir folder(zr::test::homePath(u("file-fetch-pdf-XXXXXX")));
    const QString path = folder.filePath(u("made.pdf"));
    QList<zr::test::TextLine> lines;
    if (withText)
        lines.append({u("Roots of the matter"), 72, 700, 12});
    // The outer braces make a single page of the lines. Without text the list is empty, but the
    // page is still written.
    EXPECT_TRUE(zr::test::writeTextPDF(path, {lines}));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The error that ended a fetch: the family's cancel wraps one that is never
// retried into its 1201.
ZRError fileFetchCause(const ZRError& error)
{
    // A cancellation without an underlying error is returned as it is, so a plain cancel can still
    // be told from a wrapped one.
    return error.code() == 1201 && error.underlyingError() ? *error.underlyingError() : error;
}

QStringList fileFetchDownloadFolderEntries()
{
    // Lists only the files directly in the folder. Tests compare a list taken before a download
    // with one taken after it to find partial files left behind.
    return QDir(ZRLibraryLocations::downloadDirectory()).entryList(QDir::Files);
}

// Records the fetch notifications of one kind, on the main loop.
class FileFetchRecorder {
public:
    explicit FileFetchRecorder(const QStringList& names)
    {
        for (const QString& name : names) {
            // The name is captured by value because the callback runs long after the loop variable
            // has gone.
            ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this, name](const ZRNotification& note) {
                posted.append(name);
                if (name == ZRPDFDownloadUpdateProgressedNotification)
                    progress.append(note.userInfo().value(u("progress")).toDouble());
                // Only the latest error is kept; a notification without one leaves the earlier
                // value in place.
                if (note.userInfo().contains(ZRTomelyErrorKey))
                    error = note.userInfo().value(ZRTomelyErrorKey).value<ZRError>();
            });
        }
    }
    // The callbacks hold a plain pointer to this recorder, so they have to be removed before it
    // goes out of scope at the end of a loop pass.
    ~FileFetchRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(this); }

    QStringList posted;
    QList<double> progress;
    ZRError error;
};

// Provides both servers, both fetchers and the helpers that create publications, run a fetch to
// its end and look up the attached file.
class DataFetcherFileTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        if (HasFatalFailure())
            return;
        // The test's publisher is a configured service host; the other
        // server on this machine is not, as any address a page names.
        configuration.set("TOMELY_PUBLISHER_TEST_HOST", server.baseAddress().toUtf8());
        ZRURLRequestThrottler::shared().registerDelay(0, u("127.0.0.1"));
        pdfFetcher = ZRPlugin::create<ZRDataFetcherPDF>(std::weak_ptr<ZRPluginDelegate>());
        htmlFetcher = ZRPlugin::create<ZRDataFetcherHTML>(std::weak_ptr<ZRPluginDelegate>());
        // The time-out is static and outlives the fixture. Setting it here makes each test start
        // from 25 seconds, whatever value was used before.
        ZRDataFetcherFileDownloadOperation::setStallTimeout(std::chrono::seconds(25));
    }
    void TearDown() override
    {
        // Undoes the 700 milliseconds of the stall test, also when that test stopped early at a
        // failed assertion.
        ZRDataFetcherFileDownloadOperation::setStallTimeout(std::chrono::seconds(25));
        FetcherLibrary::TearDown();
    }

    // Runs the fetcher on its own queue while the main loop serves the
    // download's reports, and answers the finished operation.
    template <class Operation>
    std::shared_ptr<Operation> run(const std::shared_ptr<ZRDataFetcher>& fetcher,
                                   const std::shared_ptr<ZRPublication>& item)
    {
        const auto operation = std::dynamic_pointer_cast<Operation>(fetcher->fetchDataForManagedObject(item, nullptr));
        EXPECT_TRUE(operation);
        // The fatal assertions of GoogleTest cannot be used in a function that returns a value, so
        // a failed cast is recorded above and then left by hand. Callers check for null.
        if (!operation)
            return nullptr;
        // Unlike a synchronous run, this has to keep the main loop turning while it waits. The
        // limit of 60 seconds lies well above the stall time-out, so a stalled download ends by
        // itself first.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return operation->isFinished(); }, std::chrono::seconds(60)));
        // Notifications posted at the end reach the main loop too.
        zr::test::runMainLoopFor(std::chrono::milliseconds(50));
        return operation;
    }

    // The source of the address decides which fetcher uses it: the PDF fetcher takes its input
    // from the download address set here.
    std::shared_ptr<ZRPublication> withDownloadAddress(const QString& address)
    {
        const auto item = publication({{u("title"), u("Roots")}});
        item->setExternalURL(address, ZRExternalURLSourceDownload);
        item->save();
        return item;
    }

    std::shared_ptr<ZRPublication> withPageAddress(const QString& address)
    {
        const auto item = publication({{u("title"), u("Roots")}});
        // A user-defined address is the landing page that the web page fetcher starts from.
        item->setExternalURL(address, ZRExternalURLSourceUserDefined);
        item->save();
        return item;
    }

    // Returns null when nothing is attached, when the file is not a ZRPDF and when it is not the
    // primary one, so a supplement does not pass for the fetched PDF.
    static std::shared_ptr<ZRPDF> primaryFile(const std::shared_ptr<ZRPublication>& item)
    {
        const auto file = std::dynamic_pointer_cast<ZRPDF>(item->pdf());
        return file && file->is_primary() ? file : nullptr;
    }

    LoopbackHTTPServer server;
    // Runs on the same machine but on another port, and it is not configured as a service host, so
    // requests to it have to be refused.
    LoopbackHTTPServer other;
    CrossRefConfiguration configuration;
    std::shared_ptr<ZRDataFetcherPDF> pdfFetcher;
    std::shared_ptr<ZRDataFetcherHTML> htmlFetcher;
};

// Checks when a publication gives a PDF address to fetch. It needs a download address or a PubMed
// Central ID, and a filled change list has to name one of these.
TEST_F(DataFetcherFileTest, PDFQueryInputFollowsTheChangeTheTrapAndTheFiles)
{
    struct Case {
        const char* name;
        QString download;
        QString pmcid;
        QStringList changed;
        bool expected;
    };
    const QString paper = u("https://journal.example/content/10.1234/abc9998.pdf");
    // The trap address differs from the accepted one only in its last digit, 9999 against 9998, so
    // the refusal must come from the number and not from the host or path.
    const QList<Case> cases{
        {"download address", paper, {}, {}, true},
        {"PubMed Central only", {}, u("PMC12345"), {}, true},
        {"nothing to fetch", {}, {}, {}, false},
        {"change of the title", paper, {}, {u("title")}, false},
        {"change of the addresses", paper, {}, {u("external_urls")}, true},
        {"change of the PMCID", {}, u("PMC12345"), {u("pmcid")}, true},
        {"crawler trap", u("https://journal.example/content/10.1234/abc9999.pdf"), {}, {}, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = publication({{u("title"), u("Roots")}});
        if (!entry.download.isEmpty())
            item->setExternalURL(entry.download, ZRExternalURLSourceDownload);
        if (!entry.pmcid.isEmpty())
            item->setRepositoryID(entry.pmcid, ZRRepositoryIDSourcePMC);
        item->save();
        QVariantMap userInfo;
        // With no listed change the key is left out altogether, which stands for a publication
        // that is looked at as a whole.
        if (!entry.changed.isEmpty())
            userInfo.insert(ZRTomelyPropertyKey, entry.changed);
        QString query;
        const qint64 type = pdfFetcher->determineQueryInput(query, *item, userInfo);
        EXPECT_EQ(type, entry.expected ? 9 : 0);
        // An address made from the repository ID is checked only by its path, as its host depends
        // on the configuration; a stored download address has to come back unchanged.
        if (entry.expected && !entry.pmcid.isEmpty())
            EXPECT_TRUE(query.contains(u("/pmc/articles/PMC12345/pdf/"))) << query.toStdString();
        else if (entry.expected)
            EXPECT_EQ(query, entry.download);
        else
            EXPECT_TRUE(query.isEmpty());
    }
}

// Checks that the content decides whether a download is a PDF, and that the attached file gets its
// type, page count, checksum and OCR mark.
TEST_F(DataFetcherFileTest, APDFIsCheckedByItsFirstBytesAndAttachedWithItsPagesAndText)
{
    struct Case {
        const char* name;
        RecordedAnswer answer;
        bool attached;
        bool needsOCR;
        QString mimeTypeOfError;
    };
    const QByteArray text = fileFetchPDFBytes(true);
    const QByteArray scan = fileFetchPDFBytes(false);
    // The same bytes are accepted as application/pdf and as an octet stream. A body of "%PDF" is
    // one byte short of the signature, and "%PDF-" with nothing behind it is refused as well. The
    // MIME type goes into the error for the web page, but stays empty when the server claimed to
    // send a PDF.
    const QList<Case> cases{
        {"text PDF", RecordedAnswer::text(200, "application/pdf", text), true, false, {}},
        {"PDF without text", RecordedAnswer::text(200, "application/pdf", scan), true, true, {}},
        {"PDF as octet stream", RecordedAnswer::text(200, "application/octet-stream", text), true, false, {}},
        {"web page in place of the PDF", RecordedAnswer::text(200, "text/html", "<html><body>Sign in</body></html>"),
         false, false, u("text/html")},
        {"four bytes", RecordedAnswer::text(200, "application/pdf", "%PDF"), false, false, {}},
        {"the signature alone", RecordedAnswer::text(200, "application/pdf", "%PDF-"), false, false, {}},
        {"not a PDF", RecordedAnswer::text(200, "application/pdf", QByteArray(4096, 'x')), false, false, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/paper.pdf", entry.answer);
        // Taken before the fetch, so files from earlier cases belong to the expected state and
        // only leftovers of this download count.
        const QStringList before = fileFetchDownloadFolderEntries();
        const auto item = withDownloadAddress(server.url(u("/paper.pdf")).toString());
        FileFetchRecorder recorder({ZRTomelyFetchPDFDidFailNotification, ZRTomelyFetchPDFDidSucceedNotification});
        const auto operation = run<ZRDataFetcherOperationPDF>(pdfFetcher, item);
        ASSERT_TRUE(operation);
        const auto file = primaryFile(item);
        if (entry.attached) {
            EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
            ASSERT_TRUE(file);
            EXPECT_EQ(file->mime_type(), u("application/pdf"));
            EXPECT_EQ(file->pages(), 1);
            // The page without text is attached like the other, but marked as needing OCR.
            EXPECT_EQ(file->needs_ocr(), entry.needsOCR);
            EXPECT_FALSE(file->md5().isEmpty());
            EXPECT_TRUE(QFile::exists(file->full_path()));
            // Comparing the whole list also rules out a second notification or one of each kind.
            EXPECT_EQ(recorder.posted, QStringList{ZRTomelyFetchPDFDidSucceedNotification});
        } else {
            EXPECT_FALSE(file);
            const ZRError cause = fileFetchCause(operation->error());
            EXPECT_EQ(cause.domain(), ZRDataFetcherErrorDomain) << operation->error().debugDescription().toStdString();
            // Code 2 of the fetcher's own domain stands for a body of the wrong kind, as opposed
            // to the HTTP errors of a failed transfer.
            EXPECT_EQ(cause.code(), 2);
            EXPECT_EQ(recorder.posted, QStringList{ZRTomelyFetchPDFDidFailNotification});
            // The fetch service reads the posted error for its PDF-link search.
            EXPECT_EQ(recorder.error.domain(), ZRDataFetcherErrorDomain);
            EXPECT_EQ(recorder.error.code(), 2);
            EXPECT_EQ(recorder.error.userInfo().value(ZRTomelyMIMETypeKey).toString(), entry.mimeTypeOfError);
            // Nothing of the refused body stays in the download folder.
            EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return fileFetchDownloadFolderEntries() == before; }))
                << fileFetchDownloadFolderEntries().join(u(", ")).toStdString();
        }
    }
}

// Checks the address at the start and again at each redirect. The configured publisher may
// redirect to itself, but not to another port of this machine, and neither that port nor a file
// address is accepted as a start.
TEST_F(DataFetcherFileTest, EveryAddressOfAPDFDownloadMustBeARemoteWebAddress)
{
    const QByteArray text = fileFetchPDFBytes(true);
    // Both servers offer the same valid PDF, so a refusal can only come from the address and not
    // from the content.
    other.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", text));
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", text));
    server.setAnswer("/moved", RecordedAnswer::redirect(302, server.url(u("/paper.pdf")).toEncoded()));
    server.setAnswer("/elsewhere", RecordedAnswer::redirect(302, other.url(u("/paper.pdf")).toEncoded()));
    struct Case {
        const char* name;
        QString address;
        bool attached;
        QString errorDomain;
        qint64 errorCode;
    };
    // The domain shows where an address was stopped. A bad first address is refused by the PDF
    // operation with 1002, while a bad redirect target is met only during the transfer and gives
    // an HTTP error.
    const QList<Case> cases{
        {"redirect on the publisher", server.url(u("/moved")).toString(), true, {}, 0},
        {"redirect to another port of this machine", server.url(u("/elsewhere")).toString(), false,
         ZRHTTPErrorDomain, ZRHTTPErrorLocalAddressRefused},
        {"another port of this machine", other.url(u("/paper.pdf")).toString(), false,
         u("ZRDataFetcherOperationPDF"), 1002},
        {"a local file", u("file:///etc/passwd"), false, u("ZRDataFetcherOperationPDF"), 1002},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        FileFetchRecorder recorder({ZRTomelyFetchPDFDidFailNotification, ZRTomelyFetchPDFDidSucceedNotification});
        const auto item = withDownloadAddress(entry.address);
        const auto operation = run<ZRDataFetcherOperationPDF>(pdfFetcher, item);
        ASSERT_TRUE(operation);
        EXPECT_EQ(primaryFile(item) != nullptr, entry.attached);
        // A refused address ends the fetch as loudly as a failed download:
        // the fetch service waits for one of the two.
        EXPECT_EQ(recorder.posted, QStringList{entry.attached ? ZRTomelyFetchPDFDidSucceedNotification
                                                              : ZRTomelyFetchPDFDidFailNotification});
        if (!entry.attached) {
            // The family's cancel wraps errors that are never retried.
            const ZRError cause = fileFetchCause(operation->error());
            EXPECT_EQ(cause.domain(), entry.errorDomain) << operation->error().debugDescription().toStdString();
            EXPECT_EQ(cause.code(), entry.errorCode) << operation->error().debugDescription().toStdString();
        }
    }
    // The refusal has to come before a connection is made, so the other server must not have seen
    // a single request, not even for the redirect.
    EXPECT_TRUE(other.requests().isEmpty());
}

// Checks the address that is kept after redirects, first for a direct fetch without a publication
// and then for a publication that has only a repository ID.
TEST_F(DataFetcherFileTest, TheDownloadAddressIsFilledWithTheFinalAddressOfTheFirstPDF)
{
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", fileFetchPDFBytes(true)));
    server.setAnswer("/moved", RecordedAnswer::redirect(302, server.url(u("/paper.pdf")).toEncoded()));
    const auto operation = pdfFetcher->fetchPDFForURL(server.url(u("/moved")), nullptr);
    ASSERT_TRUE(operation);
    FileFetchRecorder recorder({ZRTomelyFetchPDFDidSucceedNotification});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return operation->isFinished(); }, std::chrono::seconds(60)));
    // A direct fetch attaches nothing and reports the record.
    ASSERT_TRUE(operation->pdf());
    // No publication was given, so the file record comes back without an owner and the caller has
    // to decide what to do with it.
    EXPECT_FALSE(operation->pdf()->hasOwner());
    EXPECT_EQ(operation->pdfURL(), server.url(u("/paper.pdf")));

    // With a publication whose download address is empty (found from its
    // PMCID here), the first passing download fills it with its final address.
    configuration.set("TOMELY_NCBI_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    const auto item = publication({{u("title"), u("Roots")}});
    item->setRepositoryID(u("PMC777"), ZRRepositoryIDSourcePMC);
    item->save();
    QString query;
    ASSERT_EQ(pdfFetcher->determineQueryInput(query, *item, {}), 9);
    // The path is taken from the fetcher's own query, so the server answers whatever address was
    // built and the test need not repeat its form.
    const QByteArray path = QUrl(query).path().toUtf8();
    server.setAnswer(path, RecordedAnswer::redirect(302, server.url(u("/paper.pdf")).toEncoded()));
    const auto fetched = run<ZRDataFetcherOperationPDF>(pdfFetcher, item);
    ASSERT_TRUE(fetched);
    EXPECT_FALSE(fetched->error()) << fetched->error().debugDescription().toStdString();
    EXPECT_TRUE(primaryFile(item));
    // The stored address is the one at the end of the redirect, not the repository address that
    // the fetch started from.
    EXPECT_EQ(item->PDFURL(), server.url(u("/paper.pdf")).toString());
}

// Checks that the time-out measures the silence between pieces of the body and not the length of
// the whole download.
TEST_F(DataFetcherFileTest, ASlowHealthyPDFIsWaitedForAndAStalledOneIsGivenUp)
{
    ZRDataFetcherFileDownloadOperation::setStallTimeout(std::chrono::milliseconds(700));
    // The body takes about three times the wait in all, but never stalls for long.
    RecordedAnswer slow = RecordedAnswer::text(200, "application/pdf", fileFetchPDFBytes(true));
    // Adding 1 keeps the body to at most ten pieces: 1000 bytes give pieces of 101 and so ten of
    // them. At 200 milliseconds each the transfer takes about 2 seconds, while no single gap comes
    // near the limit of 700.
    slow.chunkSize = slow.body.size() / 10 + 1;
    slow.chunkDelay = std::chrono::milliseconds(200);
    server.setAnswer("/slow.pdf", slow);
    const auto item = withDownloadAddress(server.url(u("/slow.pdf")).toString());
    FileFetchRecorder recorder({ZRPDFDownloadUpdateProgressedNotification, ZRTomelyFetchPDFDidProgressNotification,
                                ZRTomelyFetchPDFDidSucceedNotification});
    const auto operation = run<ZRDataFetcherOperationPDF>(pdfFetcher, item);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    EXPECT_TRUE(primaryFile(item));
    EXPECT_TRUE(recorder.posted.contains(ZRTomelyFetchPDFDidProgressNotification));
    ASSERT_FALSE(recorder.progress.isEmpty());
    // Starts at the second value and compares it with the one before. Equal values are allowed,
    // but progress must not go back.
    for (qsizetype index = 1; index < recorder.progress.size(); ++index)
        EXPECT_GE(recorder.progress[index], recorder.progress[index - 1]);
    EXPECT_EQ(recorder.posted.last(), ZRTomelyFetchPDFDidSucceedNotification);

    // A body that stops after its first bytes: the download is given up, its
    // partial file deleted, and the time-out may be retried.
    RecordedAnswer stalled = RecordedAnswer::text(200, "application/pdf", fileFetchPDFBytes(true));
    // Just over half of the body goes out first and the rest after 4 seconds, far beyond the 700
    // milliseconds, so the download has begun and has a partial file when it is given up.
    stalled.chunkSize = stalled.body.size() / 2 + 1;
    stalled.chunkDelay = std::chrono::seconds(4);
    server.setAnswer("/stalled.pdf", stalled);
    const QStringList before = fileFetchDownloadFolderEntries();
    const auto waiting = withDownloadAddress(server.url(u("/stalled.pdf")).toString());
    const auto given = run<ZRDataFetcherOperationPDF>(pdfFetcher, waiting);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->error().domain(), ZRHTTPErrorDomain);
    EXPECT_EQ(given->error().code(), ZRHTTPErrorTimedOut);
    // Because a time-out is not wrapped into the cancellation, the domain and code above are read
    // from the error directly, without looking for a cause inside it.
    EXPECT_FALSE(ZRDataFetcherOperation::wrapsErrorOnCancel(given->error()));
    EXPECT_FALSE(primaryFile(waiting));
    // Waits for the folder to return to its earlier state instead of comparing at once, since the
    // partial file may be deleted shortly after the operation has finished.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return fileFetchDownloadFolderEntries() == before; }))
        << fileFetchDownloadFolderEntries().join(u(", ")).toStdString();
}

// Checks which answers pass as a web page and how the page is stored. Both the declared type and
// the content count: a real page sent as text/plain is refused, and so is a longer plain text sent
// as text/html.
TEST_F(DataFetcherFileTest, AWebPageIsCheckedAndAttachedAsTheFetchedPageWithItsFinalAddress)
{
    const QByteArray page = "<!DOCTYPE html><html><head><title>Roots</title></head><body><p>An article.</p></body></html>";
    struct Case {
        const char* name;
        RecordedAnswer answer;
        bool attached;
        QString mimeTypeOfError;
    };
    // Two of the texts have no markup at all. The one of 16 characters is accepted and the one of
    // 40 is refused, so a very short answer passes without looking like a page.
    const QList<Case> cases{
        {"HTML page", RecordedAnswer::text(200, "text/html; charset=utf-8", page), true, {}},
        {"XHTML page", RecordedAnswer::text(200, "application/xhtml+xml", page), true, {}},
        {"short plain text", RecordedAnswer::text(200, "text/html", "Moved elsewhere."), true, {}},
        {"plain-text answer", RecordedAnswer::text(200, "text/plain", page), false, u("text/plain")},
        {"text that is no page", RecordedAnswer::text(200, "text/html", "This is a plain paragraph of words only."),
         false, {}},
    };
    // The redirect stays the same for all cases; only the answer behind it is replaced on each
    // pass.
    server.setAnswer("/landing", RecordedAnswer::redirect(301, server.url(u("/article")).toEncoded()));
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/article", entry.answer);
        const auto item = withPageAddress(server.url(u("/landing")).toString());
        FileFetchRecorder recorder({ZRTomelyFetchHTMLDidFailNotification, ZRTomelyFetchHTMLDidSucceedNotification});
        const auto operation = run<ZRDataFetcherOperationHTML>(htmlFetcher, item);
        ASSERT_TRUE(operation);
        const auto pdfs = std::dynamic_pointer_cast<ZRPDFsController>(controller->pdfsController());
        ASSERT_TRUE(pdfs);
        const auto fetched = pdfs->fetchedHTMLSupplementForPublication(item);
        if (entry.attached) {
            EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
            ASSERT_TRUE(fetched);
            EXPECT_EQ(fetched->mime_type(), ZRTomelyMimeTypeFetchedHTML);
            // The page is a supplement and leaves the place of the primary file free for a PDF,
            // which is why it is looked up through the controller and not with primaryFile.
            EXPECT_FALSE(fetched->is_primary());
            // The publication holds the landing address, but the file records the address reached
            // after the redirect.
            EXPECT_EQ(fetched->url(), server.url(u("/article")).toString());
            EXPECT_FALSE(fetched->caption().isEmpty());
            EXPECT_TRUE(QFile::exists(fetched->full_path()));
            EXPECT_EQ(recorder.posted, QStringList{ZRTomelyFetchHTMLDidSucceedNotification});
            // One fetched page per publication.
            QString query;
            // The page address is still there, so it is the attached page that now makes the
            // fetcher report nothing to do.
            EXPECT_EQ(htmlFetcher->determineQueryInput(query, *item, {}), 0);
        } else {
            EXPECT_FALSE(fetched);
            const ZRError cause = fileFetchCause(operation->error());
            EXPECT_EQ(cause.domain(), ZRDataFetcherErrorDomain) << operation->error().debugDescription().toStdString();
            EXPECT_EQ(cause.code(), 2);
            EXPECT_EQ(recorder.posted, QStringList{ZRTomelyFetchHTMLDidFailNotification});
            EXPECT_EQ(recorder.error.code(), 2);
            // The type is named only when it was the reason for the refusal. For the text sent as
            // text/html it stays empty, because there the content failed.
            EXPECT_EQ(recorder.error.userInfo().value(ZRTomelyMIMETypeKey).toString(), entry.mimeTypeOfError);
        }
    }
}

// Checks when a page address is used as input. A listed change has to be relevant, as that of the
// DOI is and that of the title is not, and the address must be a web address, so FTP gives
// nothing.
TEST_F(DataFetcherFileTest, WebPageQueryInputNeedsARelevantChangeAndAWebAddress)
{
    struct Case {
        const char* name;
        QString address;
        QStringList changed;
        bool expected;
    };
    const QList<Case> cases{
        {"web address", u("https://journal.example/article/1"), {}, true},
        {"change of the DOI", u("https://journal.example/article/1"), {u("doi")}, true},
        {"change of the title", u("https://journal.example/article/1"), {u("title")}, false},
        {"FTP address", u("ftp://journal.example/article/1"), {}, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = withPageAddress(entry.address);
        QVariantMap userInfo;
        if (!entry.changed.isEmpty())
            userInfo.insert(ZRTomelyPropertyKey, entry.changed);
        QString query;
        EXPECT_EQ(htmlFetcher->determineQueryInput(query, *item, userInfo), entry.expected ? 9 : 0);
        // When the type is 0 the query has to stay empty as well, so a caller cannot pick up an
        // address that was refused.
        EXPECT_EQ(query, entry.expected ? entry.address : QString());
    }
}

} // namespace
