/*
 * Runs the download operations and the MIME type checker against a loopback server and checks what
 * they report, to whom and on which queue. A test records answers on the server, schedules an
 * operation through the controller and runs the main loop until the recording observer has heard
 * enough. Results are then read from three places: the operation itself, the observer, and the
 * notifications of finished file downloads. Slow answers keep a transfer open long enough to
 * cancel it or to show that it was cut short. The last test compares file downloads with curl on
 * the same answers.
 */
#include "tests/files/web/DownloadTestSupport.h"

#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using zr::test::DownloadTest;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordingDownloadObserver;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty, so this cannot tell a missing file from an empty
// one; tests that care about absence ask QFile::exists instead.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a 200 answer of the given size that is sent in pieces with a pause between them. Size
// divided by chunk, times the delay, gives the rough duration: 100 bytes in pieces of 5 at 100 ms
// take about 2 seconds.
RecordedAnswer slowAnswer(const QByteArray& contentType, qsizetype size, qsizetype chunk,
    std::chrono::milliseconds delay)
{
    RecordedAnswer answer = RecordedAnswer::text(200, contentType, QByteArray(size, 's'));
    answer.chunkSize = chunk;
    answer.chunkDelay = delay;
    return answer;
}

// The notifications of finished file downloads.
class DownloadNotifications {
public:
    // Registers under its own address with a handler that captures it, so the object must stay in
    // place and alive until the destructor removes the registration.
    DownloadNotifications()
    {
        ZRNotificationCenter::defaultCenter().addObserver(this, ZRTomelyDidDownloadFileNotification, {},
            [this](const ZRNotification& notification) {
                // Guards the list because a notification may be delivered on another thread while
                // the test is reading.
                std::lock_guard lock(m_mutex);
                m_userInfos.append(notification.userInfo());
            });
    }
    ~DownloadNotifications() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    // Returns a copy made under the lock, so the caller can inspect it without holding anything.
    // Each call is a new snapshot.
    QList<QVariantMap> userInfos()
    {
        std::lock_guard lock(m_mutex);
        return m_userInfos;
    }

private:
    // Protects m_userInfos, which both the handler and the reader lock before touching.
    std::mutex m_mutex;
    QList<QVariantMap> m_userInfos;
};

} // namespace

// An HTTP error status is not a failed download: the operation ends without an error and keeps
// status, type and body for the caller to judge.
TEST_F(DownloadTest, APlainDownloadKeepsTheBodyOfAnyAnswer)
{
    LoopbackHTTPServer server;
    server.setAnswer("/gone", RecordedAnswer::text(404, "text/html", "<p>gone</p>"));
    // The empty weak pointer means that nobody observes this download; the results are read from
    // the operation itself.
    auto operation = std::make_shared<ZRDownloadOperation>(server.url(QStringLiteral("/gone")), controller,
        std::weak_ptr<ZROperationObserver>());
    controller->scheduleOperation(operation, false, false);
    ASSERT_TRUE(operation->waitUntilFinished(20s));

    EXPECT_TRUE(operation->error().isNull());
    EXPECT_EQ(operation->statusCode(), 404);
    EXPECT_EQ(operation->mimeType(), QStringLiteral("text/html"));
    EXPECT_EQ(operation->data(), QByteArray("<p>gone</p>"));
    // The body "<p>gone</p>" is 3 + 4 + 4 = 11 bytes long.
    EXPECT_EQ(operation->length(), 11);
}

TEST_F(DownloadTest, AnObservedDownloadReportsInOrderOnTheMainQueueAndEndsInTheBackground)
{
    LoopbackHTTPServer server;
    // Forty bytes in pieces of ten make four pieces, 150 ms apart, so the transfer is still under
    // way when the first events are delivered.
    server.setAnswer("/slow", slowAnswer("application/pdf", 40, 10, 150ms));
    const auto observer = std::make_shared<RecordingDownloadObserver>();

    controller->scheduleDownloadOperationWithURL(server.url(QStringLiteral("/slow")), observer, true);
    // The main loop has to run while waiting, because start, response and progress are delivered
    // on the main queue.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->ended(); }, 20s));

    // The end is reported in the background and can overtake events still queued for the main
    // thread, so the test waits a second time until all three have arrived.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->mainQueueEvents().size() == 3; }, 5s));
    EXPECT_EQ(observer->mainQueueEvents(), (QStringList{"start@main", "response 200@main", "progress@main"}));
    // The entry carries no "@main" mark, unlike the three events above.
    EXPECT_EQ(observer->end(), QStringLiteral("finish"));
    // The observer hands back the operation it was told about; the cast gives null if the
    // controller created another kind, and the assertion stops the test before it is used.
    const auto operation = std::dynamic_pointer_cast<ZRObservedDownloadOperation>(observer->operation());
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->data(), QByteArray(40, 's'));
    // All 40 of the 40 expected bytes have arrived, which makes the fraction exactly 1.
    EXPECT_DOUBLE_EQ(operation->progress(), 1.0);
}

TEST_F(DownloadTest, ProgressIsZeroWithoutAnExpectedLength)
{
    // The operation is built but never scheduled, so nothing is contacted and no answer has
    // supplied a length.
    ZRObservedDownloadOperation operation(QUrl(QStringLiteral("http://127.0.0.1/")), controller, {});
    // A length of -1 means unknown. Progress has to treat it as a special case, since a fraction
    // of -1 would make no sense.
    EXPECT_EQ(operation.expectedContentLength(), -1);
    EXPECT_DOUBLE_EQ(operation.progress(), 0.0);
}

TEST_F(DownloadTest, CancellingAnObservedDownloadSilencesItsObserver)
{
    LoopbackHTTPServer server;
    // One hundred single bytes at 100 ms each take about 10 seconds, so most of the body is still
    // to come when the test cancels.
    server.setAnswer("/slow", slowAnswer("text/plain", 100, 1, 100ms));
    const auto observer = std::make_shared<RecordingDownloadObserver>();
    auto operation = std::make_shared<ZRObservedDownloadOperation>(server.url(QStringLiteral("/slow")), controller, observer);
    controller->scheduleOperation(operation, false, false);
    // Waiting for two events makes sure that the cancellation meets a transfer that has really
    // begun.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->eventCount() >= 2; }, 20s));

    operation->cancel();
    ASSERT_TRUE(operation->waitUntilFinished(20s));
    // The count is taken once the operation has finished; the loop then runs on so that a late
    // event would have time to show up and change it.
    const int heard = observer->eventCount();
    zr::test::runMainLoopFor(300ms);

    // The cancellation is visible on the operation only. The observer gets neither a failure nor a
    // finish.
    EXPECT_EQ(operation->error().code(), ZROperationCancelledError);
    EXPECT_EQ(observer->eventCount(), heard);
    EXPECT_FALSE(observer->ended());
}

TEST_F(DownloadTest, AFileDownloadFollowsRedirectsAndNamesTheFinalAddress)
{
    LoopbackHTTPServer server;
    server.setAnswer("/start", RecordedAnswer::redirect(302, "/files/paper.pdf"));
    server.setAnswer("/files/paper.pdf", RecordedAnswer::text(200, "application/pdf", "%PDF-1.4 body"));
    // Subscribed before the download is scheduled, so that a quick finish cannot be missed.
    DownloadNotifications notifications;
    const auto observer = std::make_shared<RecordingDownloadObserver>();
    const QString destination = zr::test::testHomePath() + QStringLiteral("/paper.pdf");

    controller->scheduleFileDownloadOperationWithURL(
        server.url(QStringLiteral("/start")), observer, destination, true, true, QVariant());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->ended(); }, 20s));
    // ended() only says that the observer has been told. Waiting for the operations to finish
    // makes the notification count below meaningful.
    controller->waitUntilAllOperationsAreFinished();

    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->mainQueueEvents().size() == 2; }, 5s));
    // There is a single response event although the server gave two answers: the 302 is followed
    // without being reported.
    EXPECT_EQ(observer->mainQueueEvents(), (QStringList{"start@main", "response 200@main"}));
    EXPECT_EQ(observer->end(), QStringLiteral("finish"));
    EXPECT_EQ(readFile(destination), QByteArray("%PDF-1.4 body"));
    ASSERT_EQ(notifications.userInfos().size(), 1);
    // The notification names the address reached after the redirect, not /start, which was the one
    // requested.
    EXPECT_EQ(notifications.userInfos()[0].value(QStringLiteral("url")).toUrl(),
        server.url(QStringLiteral("/files/paper.pdf")));
    EXPECT_EQ(notifications.userInfos()[0].value(QStringLiteral("filepath")).toString(), destination);
}

TEST_F(DownloadTest, UnplacedFilesLandUnderTheirPlainNameInAPrivateFolder)
{
    LoopbackHTTPServer server;
    // The first name climbs out of its folder with "../../../", and only its last part,
    // escape.pdf, may be used. The second name needs no change and shows that ordinary names are
    // kept.
    const std::pair<QByteArray, QString> cases[] = {
        {"attachment; filename=\"../../../escape.pdf\"", QStringLiteral("escape.pdf")},
        {"attachment; filename=\"report.pdf\"", QStringLiteral("report.pdf")},
    };
    for (const auto& [disposition, name] : cases) {
        RecordedAnswer answer = RecordedAnswer::text(200, "application/pdf", "%PDF");
        answer.headers.append({QByteArray("Content-Disposition"), disposition});
        // Setting the answer for the same path replaces the one from the previous round.
        server.setAnswer("/get", answer);
        // A new observer for each round keeps the list of suggested names down to the one entry
        // checked below.
        const auto observer = std::make_shared<RecordingDownloadObserver>();

        // The null destination leaves the place to the operation, which then uses its default
        // folder and the name from the answer.
        controller->scheduleFileDownloadOperationWithURL(
            server.url(QStringLiteral("/get")), observer, QString(), true, true, QVariant());
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->ended(); }, 20s));

        const auto operation = std::dynamic_pointer_cast<ZRObservedFileDownloadOperation>(observer->operation());
        ASSERT_TRUE(operation);
        const QString folder = ZRObservedFileDownloadOperation::defaultDownloadFolder();
        EXPECT_EQ(operation->filepath(), folder + QLatin1Char('/') + name) << disposition.constData();
        // The observer is offered the name after it has been reduced, so it never sees the path
        // parts.
        EXPECT_EQ(observer->suggestedNames, QStringList{name});
        // The mask keeps only the read and write bits of group and others; an empty result means
        // that none of them is set on the folder.
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                                        | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
    }
}

TEST_F(DownloadTest, AnAnswerWithoutANameGetsAUUIDAndTheObserverMayChooseThePlace)
{
    LoopbackHTTPServer server;
    // The root path has no last component and the answer carries no Content-Disposition header, so
    // neither source offers a file name.
    server.setAnswer("/", RecordedAnswer::text(200, "application/pdf", "%PDF"));
    const auto observer = std::make_shared<RecordingDownloadObserver>();
    controller->scheduleFileDownloadOperationWithURL(server.url(QStringLiteral("/")), observer, QString(), true, true, {});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->ended(); }, 20s));
    const auto unnamed = std::dynamic_pointer_cast<ZRObservedFileDownloadOperation>(observer->operation());
    // A UUID written without braces has 32 hexadecimal digits and 4 hyphens, 36 characters in all,
    // which also shows that no extension was added.
    EXPECT_EQ(QFileInfo(unnamed->filepath()).fileName().size(), 36);

    const auto chooser = std::make_shared<RecordingDownloadObserver>();
    // A destination chosen by the observer overrides the one given when scheduling. The given path
    // lies in a folder that does not exist, so using it could not produce the expected file.
    chooser->chosenDestination = zr::test::testHomePath() + QStringLiteral("/chosen.pdf");
    controller->scheduleFileDownloadOperationWithURL(
        server.url(QStringLiteral("/")), chooser, QStringLiteral("/nonexistent/ignored.pdf"), true, true, {});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return chooser->ended(); }, 20s));
    EXPECT_EQ(readFile(*chooser->chosenDestination), QByteArray("%PDF"));
}

TEST_F(DownloadTest, CancellingAFileDownloadTellsTheObserverNothingAndPostsNothing)
{
    LoopbackHTTPServer server;
    // Twenty pieces of 5 bytes at 100 ms each last about 2 seconds, which leaves time to cancel in
    // the middle.
    server.setAnswer("/slow", slowAnswer("application/pdf", 100, 5, 100ms));
    DownloadNotifications notifications;
    const auto observer = std::make_shared<RecordingDownloadObserver>();
    const QString destination = zr::test::testHomePath() + QStringLiteral("/partial.pdf");
    auto operation = std::make_shared<ZRObservedFileDownloadOperation>(
        server.url(QStringLiteral("/slow")), controller, observer, destination, true, true, QVariant());
    controller->scheduleOperation(operation, false, false);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->eventCount() >= 2; }, 20s));

    operation->cancel();
    ASSERT_TRUE(operation->waitUntilFinished(20s));
    // Gives late main queue events a chance to arrive before the test claims that there were none.
    zr::test::runMainLoopFor(200ms);

    EXPECT_EQ(operation->error().code(), ZROperationCancelledError);
    EXPECT_FALSE(observer->ended());
    // A cancelled file download posts no notification, in contrast to one that ends with the
    // network error, which does.
    EXPECT_TRUE(notifications.userInfos().isEmpty());
    // Part of the body may already have been received by then, but nothing may remain at the
    // destination.
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(DownloadTest, AFileLongerThanTheRequestsBoundFailsTheDownloadAndIsRemoved)
{
    LoopbackHTTPServer server;
    server.setAnswer("/large.pdf", RecordedAnswer::text(200, "application/pdf", QByteArray(50000, 'p')));
    const auto observer = std::make_shared<RecordingDownloadObserver>();
    const QString destination = zr::test::testHomePath() + QStringLiteral("/large.pdf");
    ZRHTTPRequest request(server.url(QStringLiteral("/large.pdf")));
    // The body has 50000 bytes against a bound of 20000, so the limit is passed well before the
    // end of the transfer.
    request.maximumBodySize = 20000;
    auto operation = std::make_shared<ZRObservedFileDownloadOperation>(
        request, controller, observer, destination, false, true);
    controller->scheduleOperation(operation, false, false);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->ended(); }, 20s));

    // Unlike a cancellation, breaking the bound is reported to the observer, as a failure.
    EXPECT_EQ(observer->end(), QStringLiteral("fail"));
    EXPECT_EQ(operation->error(), ZRError(ZRHTTPErrorDomain, ZRHTTPErrorDataLengthExceedsMaximum));
    // The bytes received up to the bound are not left behind as a truncated file.
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(DownloadTest, DownloadsWaitWhileOfflineAndOneStartingOfflineEndsWithTheNetworkError)
{
    LoopbackHTTPServer server;
    server.setAnswer("/a", RecordedAnswer::text(200, "text/plain", "a"));
    network->setStatus(ZRReachabilityStatus::NotReachable);
    // The controller learns of the change while the main loop runs, so the test waits for the
    // suspension before it schedules anything.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return controller->isSuspended(); }, 5s));
    auto queued = std::make_shared<ZRDownloadOperation>(server.url(QStringLiteral("/a")), controller,
        std::weak_ptr<ZROperationObserver>());
    controller->scheduleOperation(queued, false, false);
    // False means that the wait timed out: the operation is still queued, and the empty request
    // list confirms that it never reached the server.
    EXPECT_FALSE(queued->waitUntilFinished(300ms));
    EXPECT_TRUE(server.requests().isEmpty());

    // Coming back online is enough to release the queue; the same operation then runs without
    // being scheduled again.
    network->setStatus(ZRReachabilityStatus::Reachable);
    ASSERT_TRUE(queued->waitUntilFinished(20s));
    EXPECT_EQ(queued->data(), QByteArray("a"));

    network->setStatus(ZRReachabilityStatus::NotReachable);
    DownloadNotifications notifications;
    const auto direct = std::make_shared<ZRObservedFileDownloadOperation>(
        server.url(QStringLiteral("/a")), controller, std::weak_ptr<ZROperationObserver>(), QString(), true, true, QVariant());
    // Calling main directly goes around the suspended queue, which is how an operation can start
    // while offline and meet its own check of the network.
    direct->main();
    network->setStatus(ZRReachabilityStatus::Reachable);
    EXPECT_EQ(direct->error().code(), ZROperationNoInternetConnectionError);
    ASSERT_EQ(notifications.userInfos().size(), 1);
    // The notification is posted for this failure too, but with the address alone. The missing
    // "filepath" key is what tells it from a completed download.
    EXPECT_EQ(notifications.userInfos()[0].keys(), QStringList{"url"});
}

TEST_F(DownloadTest, TheMimeCheckerStopsAtTheHeaders)
{
    LoopbackHTTPServer server;
    // The full body would take 100 pieces at 500 ms, about 50 seconds. An answer within the 5
    // seconds allowed below therefore shows that the checker did not wait for it.
    server.setAnswer("/slow", slowAnswer("application/pdf; name=x", 1000, 10, 500ms));
    const auto started = std::chrono::steady_clock::now();
    // The parameter after the semicolon is cut off, leaving the bare type.
    EXPECT_EQ(ZRMimeTypeChecker::mimeTypeWithURL(server.url(QStringLiteral("/slow"))), QStringLiteral("application/pdf"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    quint16 closed = 0;
    {
        // The server lives only for this block, so its port was just valid but has nobody
        // listening when it is used. The failed connection must give a null type.
        LoopbackHTTPServer gone;
        closed = gone.port();
    }
    EXPECT_TRUE(ZRMimeTypeChecker::mimeTypeWithURL(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed))).isNull());

    struct Observer : ZRMimeTypeCheckerObserver {
        void mimeTypeCheckerFoundMimeType(ZRMimeTypeChecker&, const QString& mimeType) override
        {
            // Marks the recorded type with the thread it arrived on, so one string comparison
            // checks both.
            found = mimeType + (zr::isMainThread() ? QStringLiteral("@main") : QString());
        }
        QString found;
    };
    const auto observer = std::make_shared<Observer>();
    const auto checker = ZRMimeTypeChecker::checkerWithRequest(ZRHTTPRequest(server.url(QStringLiteral("/slow"))), observer);
    // In this mode the call returns null straight away and the type goes to the observer later,
    // once the main loop runs.
    EXPECT_TRUE(checker->mimeTypeSynchronous(false).isNull());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !observer->found.isEmpty(); }, 20s));
    EXPECT_EQ(observer->found, QStringLiteral("application/pdf@main"));
}

// curl, run on the same recorded answers, must end at the same address with
// the same content type and the same bytes as a file download.
TEST_F(DownloadTest, FileDownloadsAgreeWithCurl)
{
    // Asks curl for its version first; if it cannot be started or fails, the test is skipped
    // rather than failed.
    QProcess probe;
    probe.start(QStringLiteral("curl"), {QStringLiteral("--version")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "curl is not installed";
    LoopbackHTTPServer server;
    // Two redirects with different codes lead to an address with a query, so the final address has
    // to keep "?x=1".
    server.setAnswer("/r1", RecordedAnswer::redirect(301, "/r2"));
    server.setAnswer("/r2", RecordedAnswer::redirect(307, "/files/final.pdf?x=1"));
    // The control bytes and the 0xff byte are not valid text, so any conversion of the body on the
    // way to the file would show up in the comparison.
    server.setAnswer("/files/final.pdf", RecordedAnswer::text(200, "application/pdf", "%PDF-1.7\n\x01\x02\xff"));
    RecordedAnswer named = RecordedAnswer::text(200, "application/octet-stream", QByteArray(5000, 'n'));
    named.headers.append({QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"named file.bin\"")});
    server.setAnswer("/named", named);
    // Both sides are expected to write the body of the 404 to the file: curl does so unless told
    // to fail on errors, and a file download keeps it as well.
    server.setAnswer("/missing", RecordedAnswer::text(404, "text/html; charset=utf-8", "<h1>Not here</h1>"));
    server.setAnswer("/slow", slowAnswer("text/plain", 300, 50, 50ms));

    for (const char* path : {"/r1", "/named", "/missing", "/slow"}) {
        const QUrl address = server.url(QString::fromLatin1(path));
        const QString curlFile = zr::test::testHomePath() + QStringLiteral("/curl.out");
        QProcess curl;
        // With -L curl follows redirects, -o puts the body in a file, and -w prints the final
        // address and the content type. The doubled backslash passes \n on for curl itself to turn
        // into a line break.
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-L"), QStringLiteral("-o"), curlFile,
                                                QStringLiteral("-w"), QStringLiteral("%{url_effective}\\n%{content_type}"),
                                                address.toString()});
        ASSERT_TRUE(curl.waitForFinished(30000));
        // Element 0 is the address and element 1 the content type. value() returns an empty string
        // if curl printed less than that.
        const QStringList curlSays = QString::fromUtf8(curl.readAllStandardOutput()).split(QLatin1Char('\n'));

        const auto observer = std::make_shared<RecordingDownloadObserver>();
        const QString ourFile = zr::test::testHomePath() + QStringLiteral("/ours.out");
        controller->scheduleFileDownloadOperationWithURL(address, observer, ourFile, true, true, {});
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observer->ended(); }, 20s)) << path;
        const auto operation = std::dynamic_pointer_cast<ZRObservedFileDownloadOperation>(observer->operation());

        EXPECT_EQ(operation->url().toString(), curlSays.value(0)) << path;
        // curl repeats the header as sent, such as "text/html; charset=utf-8", while the operation
        // keeps the bare type, so curl's text is cut at the semicolon and lowered first.
        EXPECT_EQ(operation->mimeType(), curlSays.value(1).split(QLatin1Char(';')).first().trimmed().toLower()) << path;
        // Reads the file at the path the operation reports, which would also hold if it were
        // stored somewhere other than the requested place.
        EXPECT_EQ(readFile(operation->filepath()), readFile(curlFile)) << path;
    }
}
