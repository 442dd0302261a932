/*
 * Drives uploads, downloads, deletions and synchronisation of the files attached to online copies,
 * with real files on disk and a fake service. The fixture takes the hosted-files client that the
 * online client made for itself, so the refresh after an upload runs through the same pair of
 * objects. A test starts an operation, settles until nothing is in flight, and compares the fake's
 * uploads, the recorded requests and the copy's file records. The helpers act on the current copy,
 * so a test that wants a fresh one replaces it before attaching files. The parts that need no
 * service, such as header names, progress steps and the clearing of old folders, are called
 * directly.
 */
#include "ZRFoundation/online/files/ZRTomelyOnlineHostedFiles.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublicationHostedFiles.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/online/collections/OnlineLibraryFake.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr::test::online {
namespace {

using namespace std::chrono_literals;

// Makes bytes that can be told apart by position. i * 7 alone would repeat after 256 bytes, and i
// / 251 shifts each stretch, so a lost or swapped block changes the content. Byte 0 is 0 and byte
// 251 is (1757 + 1) & 0xFF = 222.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Adds to the collections fixture a reading-list copy that exists on both sides, the client for
// hosted files, the controller of the file records and an empty folder for local files.
class HostedFilesTest : public OnlineCollectionsFixture {
protected:
    void SetUp() override
    {
        OnlineCollectionsFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so a missing
        // client has to be noticed here before it is used.
        if (!client)
            return;
        // The accessor answers a more general type. The tests need the concrete class for its
        // permissions, its set of ongoing operations and its size bound.
        hosted = std::dynamic_pointer_cast<ZRTomelyOnlineHostedFiles>(client->hostedFilesAPI());
        ASSERT_TRUE(hosted) << "the client made its own hosted-files client";
        // The first flag stands for shared collections, the second for the reading list. Both are
        // on by default here, and the permission tests turn one off.
        hosted->setFileHostingPermissions(true, true);
        pdfs = std::dynamic_pointer_cast<ZRPDFsController>(nonResident->controllerOfClass(ZRPDFsController::controllerClassName));
        ASSERT_TRUE(pdfs);
        const QJsonObject stored = fake.put(QStringLiteral("readinglist"),
            QJsonObject{{QStringLiteral("title"), QStringLiteral("Reading")}, {QStringLiteral("_version"), 2}});
        copy = storedCopy(readingList, QStringLiteral("Reading"), stored.value(QStringLiteral("public_uuid")).toString(), 2);
        folder = QDir(zr::test::testHomePath()).filePath(QStringLiteral("hosted-local"));
        // Files an earlier test left under the same names would spoil checks that depend on a file
        // being absent, so the folder starts empty.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Stores a new record and answers a local copy for it. The fixture's current copy stays as it
    // is: the caller assigns the result when the next files are to belong to it.
    std::shared_ptr<ZRPublication> newReadingListCopy(const QString& title)
    {
        const QJsonObject stored = fake.put(QStringLiteral("readinglist"), QJsonObject{{QStringLiteral("title"), title}});
        return storedCopy(readingList, title, stored.value(QStringLiteral("public_uuid")).toString(), 1);
    }
    // Writes a file and registers it as a local, unhosted file of the current copy. The current
    // copy must therefore be the intended one before the call. The MIME type is taken as given,
    // and an empty one leaves the upload to choose.
    std::shared_ptr<ZRPDF> attach(const QString& name, const QByteArray& bytes, bool primary, const QString& mimeType = QStringLiteral("application/pdf"))
    {
        const QString path = QDir(folder).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closed before the record is made, so the buffered bytes are on disk by the time a client
        // opens the path.
        out.close();
        auto file = pdfs->newPDFWithOriginalPath(path, false);
        file->setPath(path);
        file->setObject_id(copy->uuid());
        file->setIs_primary(primary);
        file->setMime_type(mimeType);
        EXPECT_TRUE(file->save());
        return file;
    }
    // Waits until nothing is in flight and the client is idle.
    void settle()
    {
        // Both conditions count: the HTTP client can be idle while an answer still waits for the
        // main loop, and the set of operations can be empty while a refresh is on its way.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
            client->httpClient().waitUntilIdle();
            return hosted->ongoingHostedOperations().isEmpty();
        }));
        // The end of the last operation may have started one more request, such as the refresh
        // after an upload. Its callbacks then get a short run of the loop.
        client->httpClient().waitUntilIdle();
        zr::test::runMainLoopFor(50ms);
    }
    // Compares the beginning of the target, so a query or further path segments may follow. The
    // prefix has to be long enough not to be the start of another record's path.
    qsizetype requestsStartingWith(const QByteArray& method, const QByteArray& prefix)
    {
        qsizetype n = 0;
        for (const RecordedRequest& request : service.server().requests())
            if (request.method == method && request.target.startsWith(prefix))
                ++n;
        return n;
    }
    QList<std::shared_ptr<ZRPDF>> filesOfCopy() { return pdfs->allPDFsForPublication(copy); }
    // Answers the first file of the current copy with this address, or null if there is none,
    // which the tests read as not fetched.
    std::shared_ptr<ZRPDF> fileWithHostedURL(const QString& url)
    {
        for (const auto& file : filesOfCopy())
            if (zr::hostedfiles::hostedURL(*file) == url)
                return file;
        return nullptr;
    }
    // An unreadable file gives the same empty answer as an empty one, so the comparisons use
    // content that is not empty.
    static QByteArray contentsOf(const QString& path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    std::shared_ptr<ZRTomelyOnlineHostedFiles> hosted;
    std::shared_ptr<ZRPDFsController> pdfs;
    std::shared_ptr<ZRPublication> copy;
    QString folder;
};

// Sends a primary file and a supplement, which go to different endpoints. Each has to arrive as
// one part with its bytes unchanged, take over the address in the answer and be followed by one
// refresh of the list.
TEST_F(HostedFilesTest, ALocalFileGoesUpAsOneFilePartAndTakesTheURLTheServiceAnswers)
{
    // 307217 bytes, which is no multiple of 1024, so the last block read from the file is a short
    // one.
    const QByteArray bytes = patternBytes(300 * 1024 + 17);
    // The second case gives no MIME type and an extension that is not known, so the upload has to
    // fall back to application/octet-stream.
    const struct {
        const char* name;
        bool primary;
        QString mimeType;
        QByteArray expectedType;
        QByteArray endpoint;
    } cases[] = {
        {"primary file", true, QStringLiteral("application/pdf"), "application/pdf", "files?mode=uploaded"},
        {"supplement of no known type", false, QString(), "application/octet-stream", "supplemental_files?mode=uploaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request counts below are exact, so the requests of the case before have to go first.
        service.server().clearRequests();
        copy = newReadingListCopy(QString::fromUtf8(c.name));
        const auto file = attach(c.primary ? QStringLiteral("paper one.pdf") : QStringLiteral("data.zzq"), bytes, c.primary, c.mimeType);
        // The fake keeps its uploads across the cases, so the check is for one more than before.
        const qsizetype before = fake.uploads().size();
        hosted->uploadHostedFile(file, copy);
        settle();
        const auto uploads = fake.uploads();
        ASSERT_EQ(uploads.size(), before + 1);
        const auto& upload = uploads.last();
        EXPECT_EQ(requestsStartingWith("POST", "/v1/readinglist/" + copy->tomelyOnlineUUID().toUtf8() + "/" + c.endpoint), 1);
        EXPECT_EQ(upload.partName, "file");
        EXPECT_EQ(upload.fileName, QFileInfo(file->full_path()).fileName().toUtf8());
        EXPECT_EQ(upload.contentType, c.expectedType);
        // The comparison is made inside EXPECT_TRUE, so a mismatch reports a false value and does
        // not print the whole content.
        EXPECT_TRUE(upload.bytes == bytes) << "streamed whole and unchanged";
        EXPECT_EQ(zr::hostedfiles::hostedURL(*file), upload.url);
        EXPECT_EQ(requestCount("GET", "/v1/readinglist"), 1) << "the reading list is refreshed after";
        EXPECT_TRUE(hosted->ongoingHostedOperations().isEmpty());
    }
}

// A server built on Debian's python3-multipart reads the upload as we mean
// it: one part "file" with the file's name and type, and bytes equal to the
// file's, also where they look like the form's own boundaries.
TEST_F(HostedFilesTest, PythonMultipartReadsTheUploadAsOneFilePartWithTheFilesBytes)
{
    // The content is made awkward on purpose: a line that looks like a boundary in the middle, and
    // a "\r\n--" at the very end, where it meets the form's real closing boundary.
    QByteArray bytes = patternBytes(64 * 1024);
    bytes.insert(1000, "\r\n--------------------------boundary\r\n\r\n");
    bytes.append("\r\n--");
    const auto file = attach(QStringLiteral("paper with spaces.pdf"), bytes, true);
    hosted->uploadHostedFile(file, copy);
    settle();
    const auto uploads = fake.uploads();
    ASSERT_EQ(uploads.size(), 1);
    const QString bodyPath = QDir(folder).filePath(QStringLiteral("request-body"));
    {
        // The inner scope closes the file, and so flushes it, before the Python process reads it
        // as its standard input.
        QFile body(bodyPath);
        ASSERT_TRUE(body.open(QIODevice::WriteOnly));
        body.write(uploads.first().requestBody);
    }
    const QString partsPrefix = QDir(folder).filePath(QStringLiteral("part"));
    QProcess reader;
    reader.setStandardInputFile(bodyPath);
    // The content type goes along as an argument because the boundary stands in that header and
    // not in the body. The body cannot be split without it.
    reader.start(QStringLiteral("/usr/bin/python3"),
        {zr::test::fixturesPath() + QStringLiteral("/online/multipart_parts.py"),
            QString::fromLatin1(uploads.first().requestContentType), partsPrefix});
    ASSERT_TRUE(reader.waitForFinished(30000));
    // The script answers 77 when the parser is not installed. That skips the test, while any other
    // code but 0 fails it.
    if (reader.exitCode() == 77)
        GTEST_SKIP() << "python3-multipart is not installed (scripts/install-deps)";
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray parts = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(parts.size(), 1);
    const QJsonObject part = parts.first().toObject();
    EXPECT_EQ(part.value(QStringLiteral("disposition")).toString(), QStringLiteral("form-data"));
    EXPECT_EQ(part.value(QStringLiteral("name")).toString(), QStringLiteral("file"));
    EXPECT_EQ(part.value(QStringLiteral("filename")).toString(), QStringLiteral("paper with spaces.pdf"));
    EXPECT_EQ(part.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(part.value(QStringLiteral("size")).toInteger(), bytes.size());
    QProcess compare;
    // The script writes each part's bytes under the prefix and the part's index, so ".0" is the
    // one part expected. cmp ends with 0 when both files are equal byte for byte.
    compare.start(QStringLiteral("cmp"), {file->full_path(), partsPrefix + QStringLiteral(".0")});
    ASSERT_TRUE(compare.waitForFinished(30000));
    EXPECT_EQ(compare.exitCode(), 0) << compare.readAllStandardOutput().toStdString();
}

// An upload counts as done when the answer names an address. Any other answer has to leave the
// file local and the set of ongoing operations empty, or the file could not go up later.
TEST_F(HostedFilesTest, AnUploadAnswerThatNamesNoFileLeavesTheFileUnhostedAndTheSetEmpty)
{
    const struct {
        const char* name;
        RecordedAnswer answer;
        QString expectedURL;
    } cases[] = {
        {"an object without a URL", jsonAnswer(201, {}), QString()},
        {"not JSON", RecordedAnswer::text(201, "application/json", "<html>"), QString()},
        {"refused", jsonAnswer(500, {{QStringLiteral("message"), QStringLiteral("full")}}), QString()},
        {"over the size bound", RecordedAnswer::text(201, "application/json", QByteArray(2 * 1024 * 1024, ' ')), QString()},
    };
    // An answer in the form of an array is accepted too: the address of its first element is taken
    // and the second element is ignored.
    RecordedAnswer array = RecordedAnswer::text(201, "application/json", R"([{"url": "https://files.example.org/a.pdf"}, {"url": "x"}])");
    {
        SCOPED_TRACE("the first element of an array");
        const auto file = attach(QStringLiteral("a.pdf"), "%PDF-1.4 a", true);
        // Scripted before the upload starts, because the request may reach the service as soon as
        // the call is made.
        fake.scriptUploadAnswer(array);
        hosted->uploadHostedFile(file, copy);
        settle();
        EXPECT_EQ(zr::hostedfiles::hostedURL(*file), QStringLiteral("https://files.example.org/a.pdf"));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each on a copy of its own: the refresh after an upload brings the
        // copy's other files in step, uploading them again.
        copy = newReadingListCopy(QString::fromUtf8(c.name));
        const auto file = attach(QStringLiteral("%1.pdf").arg(QString::fromUtf8(c.name)), "%PDF-1.4 b", true);
        fake.scriptUploadAnswer(c.answer);
        hosted->uploadHostedFile(file, copy);
        settle();
        EXPECT_FALSE(zr::hostedfiles::isHostedFile(*file));
        EXPECT_TRUE(hosted->ongoingHostedOperations().isEmpty());
        // A file left unhosted goes up again at its copy's next
        // synchronisation, such as the one in the refresh after the next
        // case's upload; kept busy, it leaves the next cases to their own.
        file->setIsOperatedOn(true);
    }
}

// A refresh asked for while one of the collection runs is not folded into
// it: that one may hold the service's records from before the upload that
// asked, and a copy refreshed from them forgets its new hosted file, which
// the copy's next synchronisation then takes away as dropped by the service.
TEST_F(HostedFilesTest, AnUploadThatEndsWhileTheListIsOnItsWayIsFollowedByAFreshRefresh)
{
    const auto file = attach(QStringLiteral("late.pdf"), "%PDF-1.4 late", true);
    // Holds back the answer to the listing for 1.5 seconds. The upload fits into that gap, so the
    // first refresh ends with records older than the uploaded file.
    fake.delayListings(1500ms);
    std::atomic<bool> hostedWhenTheFirstEnded{false};
    std::atomic<int> firstEnded{0};
    client->refreshCollection(readingList, [&](const ZRError&) {
        // Noted at the moment the first refresh ends and before the counter is raised. It proves
        // that the two really overlapped; without the overlap the rest of the test would show
        // nothing.
        hostedWhenTheFirstEnded = zr::hostedfiles::isHostedFile(*file);
        ++firstEnded;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return requestCount("GET", "/v1/readinglist") == 1; }));
    // The records are read: the upload comes after them.
    hosted->uploadHostedFile(file, copy);
    settle();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return firstEnded.load() == 1; }));
    ASSERT_TRUE(hostedWhenTheFirstEnded.load()) << "the upload's answer came while the first refresh ran";
    ASSERT_EQ(fake.uploads().size(), 1);
    const QString url = fake.uploads().first().url;
    EXPECT_EQ(zr::hostedfiles::hostedURL(*file), url);
    // The delayed listing and a fresh one make 2. A count of 1 would mean that the second request
    // had been folded into the first.
    EXPECT_EQ(requestCount("GET", "/v1/readinglist"), 2) << "one refresh after the upload's answer";
    EXPECT_EQ(copy->hostedPDFURL(), url) << "the copy knows its hosted file";

    fake.delayListings(0ms);
    // The synchronisation is the real danger: if the copy had forgotten the address, the file
    // would be taken for one the service had dropped and be removed here.
    ASSERT_TRUE(hosted->synchronizeHostedFiles(copy));
    settle();
    const auto files = filesOfCopy();
    // Looks for the same object, so a file that was removed and fetched again under a new record
    // would not pass.
    EXPECT_TRUE(std::find(files.begin(), files.end(), file) != files.end()) << "the next synchronisation keeps the file";
    EXPECT_FALSE(file->deleted());
    EXPECT_EQ(fake.uploads().size(), 1);
}

// Each case has one reason of its own to be turned down. The first three have permission, so it is
// the state or the type of the file that stops them, and the last has a file that could go up
// otherwise.
TEST_F(HostedFilesTest, FilesThatMayNotGoUpSendNothing)
{
    const auto hostedAlready = attach(QStringLiteral("hosted.pdf"), "x", true);
    zr::hostedfiles::setHostedURL(*hostedAlready, QStringLiteral("https://h/1"));
    const auto busy = attach(QStringLiteral("busy.pdf"), "x", true);
    busy->setIsOperatedOn(true);
    const auto page = attach(QStringLiteral("page.html"), "<html>", false, ZRTomelyMimeTypeFetchedHTML);
    const auto plain = attach(QStringLiteral("plain.pdf"), "x", true);
    const struct {
        const char* name;
        std::shared_ptr<ZRPDF> file;
        bool permitted;
    } cases[] = {
        {"already hosted", hostedAlready, true},
        {"operated on", busy, true},
        {"a fetched web page", page, true},
        {"no permission for the reading list", plain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hosted->setFileHostingPermissions(true, c.permitted);
        hosted->uploadHostedFile(c.file, copy);
        // Checked before settling, because a file that entered the set and left it again would
        // look the same afterwards.
        EXPECT_TRUE(hosted->ongoingHostedOperations().isEmpty());
        settle();
        EXPECT_TRUE(fake.uploads().isEmpty());
    }
}

// Takes the file off the disk, so the upload gives up before it makes a request, and then puts it
// back. The second try works only if the first has left no mark of being under way.
TEST_F(HostedFilesTest, AnUploadThatStopsBeforeSendingCanBeTriedAgain)
{
    const auto file = attach(QStringLiteral("later.pdf"), "%PDF-1.4 later", true);
    const QString path = file->path();
    ASSERT_TRUE(QFile::remove(path));
    LogCapture log;
    hosted->uploadHostedFile(file, copy);
    // The locator answers no path for a file that is not there.
    EXPECT_EQ(log.count(QStringLiteral("Attempting to upload")), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    // An entry left in this set would make the next call treat the file as already on its way up.
    EXPECT_TRUE(hosted->ongoingHostedOperations().isEmpty());
    EXPECT_TRUE(fake.uploads().isEmpty());

    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    back.write("%PDF-1.4 later");
    back.close();
    hosted->uploadHostedFile(file, copy);
    settle();
    EXPECT_EQ(fake.uploads().size(), 1);
}

// The second call comes before the main loop has run, so the first upload is still under way and
// has to absorb it.
TEST_F(HostedFilesTest, TwoUploadsOfOneFileSendOneRequest)
{
    const auto file = attach(QStringLiteral("twice.pdf"), patternBytes(4096), true);
    hosted->uploadHostedFile(file, copy);
    hosted->uploadHostedFile(file, copy);
    settle();
    EXPECT_EQ(fake.uploads().size(), 1);
}

// The object remembers the last step it logged. From 0, 10 is too small a step and 25 is logged;
// 30 is too close and 50 is logged; 60 is 10 further and 71 is 21 further; 100 is logged as the
// end.
TEST(HostedUploadProgress, LogsTheEndAndStepsOfMoreThanTwentyPercent)
{
    ZRHostedUploadProgress progress;
    QList<int> logged;
    for (const int percent : {0, 10, 25, 30, 50, 60, 71, 100})
        if (progress.shouldLog(percent, 100))
            logged.append(percent);
    EXPECT_EQ(logged, (QList<int>{25, 50, 71, 100}));
}

TEST(HostedContentDisposition, KeepsOnlyAFileNameOfItsOwn)
{
    // The name is cut after the last slash of either kind, so "..\..\win.pdf" gives "win.pdf". A
    // zero byte is dropped, and the array gets its length of 28 explicitly because the literal
    // would otherwise end at that byte. Names of nothing but dots, empty names and one of 10 KiB
    // give an empty string, which leaves the choice to the caller.
    const struct {
        QByteArray header;
        QString name;
    } cases[] = {
        {"attachment; filename=paper.pdf", QStringLiteral("paper.pdf")},
        {"attachment; FileName=\"quoted name.pdf\"", QStringLiteral("quoted name.pdf")},
        {"attachment; filename=\"../../x.pdf\"", QStringLiteral("x.pdf")},
        {"attachment; filename=/etc/passwd", QStringLiteral("passwd")},
        {"attachment; filename=..\\..\\win.pdf", QStringLiteral("win.pdf")},
        {QByteArray("attachment; filename=a\0b.pdf", 28), QStringLiteral("ab.pdf")},
        {"attachment; filename=..", QString()},
        {"attachment; filename=....", QString()},
        {"attachment; filename=\"\"", QString()},
        {"attachment; filename=dir/", QString()},
        {"attachment; filename=" + QByteArray(10 * 1024, 'a'), QString()},
        {"attachment", QString()},
        {"", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.left(60).toStdString());
        EXPECT_EQ(ZRTomelyOnlineHostedFiles::fileNameFromContentDisposition(c.header), c.name);
    }
}

// The service suggests a name in a header and the client decides what to make of it. The three
// cases are a plain name, one with steps out of the folder, and none, where the file is called
// "out".
TEST_F(HostedFilesTest, AHostedFileArrivesUnderItsNameWithTheServiceTokenOnly)
{
    const QByteArray bytes = patternBytes(200 * 1024);
    const struct {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString fileName;
        QString mimeType;
    } cases[] = {
        {"named", {{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=paper.pdf"}}, QStringLiteral("paper.pdf"), QStringLiteral("application/pdf")},
        {"walking out", {{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=\"../../escape.pdf\""}}, QStringLiteral("escape.pdf"), QStringLiteral("application/pdf")},
        {"unnamed", {{"Content-Type", "image/png"}}, QStringLiteral("out"), QStringLiteral("image/png")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own address. With the same one, the second case would
        // find the file already on disk and fetch nothing.
        const QString url = fake.host(QStringLiteral("readinglist"), copy->tomelyOnlineUUID(), QStringLiteral("f%1").arg(++n), bytes, false, c.headers);
        service.server().clearRequests();
        // Only the first case asks for a primary file, which is checked against the record further
        // down.
        hosted->downloadHostedFileForURL(url, copy, n == 1);
        settle();
        const auto file = fileWithHostedURL(url);
        ASSERT_TRUE(file);
        const QFileInfo where(file->original_path());
        EXPECT_EQ(where.fileName(), c.fileName);
        // Each name is looked for inside a folder made for the download, so the name from the
        // header does not have to be unique.
        EXPECT_TRUE(where.dir().dirName().startsWith(QStringLiteral("tomelyDownload"))) << where.filePath().toStdString();
        // Masks the read bits of group and others and expects none of them: other accounts must
        // not be able to list the folder.
        EXPECT_EQ(QFile::permissions(where.path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
        EXPECT_TRUE(contentsOf(where.filePath()) == bytes);
        EXPECT_EQ(file->mime_type(), c.mimeType);
        EXPECT_EQ(file->is_primary(), n == 1);
        const auto gets = service.requestsTo(QUrl(url).path().toUtf8());
        ASSERT_EQ(gets.size(), 1);
        EXPECT_TRUE(gets.first().header("Authorization").startsWith("Bearer ")) << "the service's own origin gets the token";
    }
    // This is where the name would have ended up if its steps upwards had been followed from a
    // download folder in the temporary directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(QStringLiteral("escape.pdf"))));
}

// curl -OJ, on the same answers, saves the file under the name we give it.
// The one difference: without a Content-Disposition curl names the file
// after the address's last segment, where ours is "out" (an address's
// segment is the service's identifier, not a file name).
TEST_F(HostedFilesTest, CurlSavesAHostedFileUnderTheNameOurDownloadGivesIt)
{
    // The third column is the name expected from our download. The last tells whether curl is
    // expected to agree or to use the last segment of the address.
    const struct {
        const char* name;
        QByteArray disposition;
        QString ours;
        bool curlUsesTheAddress;
    } cases[] = {
        {"plain", "attachment; filename=paper.pdf", QStringLiteral("paper.pdf"), false},
        {"quoted", "attachment; filename=\"quoted name.pdf\"", QStringLiteral("quoted name.pdf"), false},
        {"walking out", "attachment; filename=\"../../x.pdf\"", QStringLiteral("x.pdf"), false},
        {"absolute", "attachment; filename=/etc/absolute.pdf", QStringLiteral("absolute.pdf"), false},
        {"none", {}, QStringLiteral("out"), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/pdf"}};
        // The last case sends no Content-Disposition at all, which is not the same as sending an
        // empty one.
        if (!c.disposition.isEmpty())
            headers.append({"Content-Disposition", c.disposition});
        const QString segment = QStringLiteral("curl%1").arg(++n);
        const QString url = fake.host(QStringLiteral("readinglist"), copy->tomelyOnlineUUID(), segment, "%PDF-1.4 curl", false, headers);
        service.server().clearRequests();
        hosted->downloadHostedFileForURL(url, copy, false);
        settle();
        const auto file = fileWithHostedURL(url);
        ASSERT_TRUE(file);
        const QString ours = QFileInfo(file->original_path()).fileName();
        EXPECT_EQ(ours, c.ours);
        const auto gets = service.requestsTo(QUrl(url).path().toUtf8());
        ASSERT_EQ(gets.size(), 1);

        // An empty folder for each case, so the single entry listed afterwards is the file curl
        // saved, under the name curl chose.
        const QString empty = QDir(folder).filePath(QStringLiteral("curl-%1").arg(n));
        ASSERT_TRUE(QDir().mkpath(empty));
        QProcess curl;
        curl.setWorkingDirectory(empty);
        // -f turns an HTTP error into a failing exit code. Without it curl would save the error's
        // body as a file, and the comparison of names would mean nothing. The token comes from our
        // own recorded request, because the service expects the same header.
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-O"), QStringLiteral("-J"),
                                               QStringLiteral("-H"),
                                               QStringLiteral("Authorization: ") + QString::fromLatin1(gets.first().header("Authorization")),
                                               url});
        ASSERT_TRUE(curl.waitForFinished(30000));
        ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
        const QStringList saved = QDir(empty).entryList(QDir::Files);
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(saved.first(), c.curlUsesTheAddress ? QUrl(url).fileName() : ours);
    }
}

// A record could name any address, so the client has to turn down those that are not the
// service's: other schemes, loopback under several names and a link-local host. A refused address
// leaves no file record and one line in the log.
TEST_F(HostedFilesTest, AddressesOutsideTheServiceThatLeadHereAreNeverFetched)
{
    LoopbackHTTPServer other;
    // Answers whatever is asked with success, so a request that did get through would be recorded
    // here and would leave a file behind.
    other.setHandler([](const RecordedRequest&) { return RecordedAnswer::text(200, "application/pdf", "secret"); });
    const QString cases[] = {
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("ftp://files.example.org/a.pdf"),
        other.url(QStringLiteral("/a.pdf")).toString(),
        QStringLiteral("http://[::1]:%1/a.pdf").arg(other.url(QString()).port()),
        QStringLiteral("http://169.254.169.254/latest/meta-data"),
        QStringLiteral("http://localhost:%1/a.pdf").arg(other.url(QString()).port()),
    };
    LogCapture log;
    for (const QString& url : cases) {
        SCOPED_TRACE(url.toStdString());
        hosted->downloadHostedFileForURL(url, copy, true);
        settle();
        EXPECT_FALSE(fileWithHostedURL(url));
    }
    EXPECT_TRUE(other.requests().isEmpty());
    // One line for each address, so none is dropped silently and none is tried twice.
    EXPECT_EQ(log.count(QStringLiteral("Failed to download hosted file")), int(std::size(cases)));
}

// The address identifies a hosted file, but having a record of it is not enough: the file must
// also be on disk. The first call finds both, the second finds the record alone.
TEST_F(HostedFilesTest, AFileOnDiskIsNotFetchedAgainAndAMissingOneIsReplaced)
{
    const QString url = fake.host(QStringLiteral("readinglist"), copy->tomelyOnlineUUID(), QStringLiteral("again"), "%PDF-new", true,
        {{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=again.pdf"}});
    const auto present = attach(QStringLiteral("present.pdf"), "%PDF-old", true);
    zr::hostedfiles::setHostedURL(*present, url);
    hosted->downloadHostedFileForURL(url, copy, true);
    settle();
    EXPECT_TRUE(service.requestsTo(QUrl(url).path().toUtf8()).isEmpty());

    // Removes the file behind the record's back. The record still claims the address.
    ASSERT_TRUE(QFile::remove(present->path()));
    hosted->downloadHostedFileForURL(url, copy, true);
    settle();
    EXPECT_EQ(service.requestsTo(QUrl(url).path().toUtf8()).size(), 1);
    const auto files = filesOfCopy();
    ASSERT_EQ(files.size(), 1) << "the old record made way for the new one";
    // The UUID differs, so the old record was replaced by a new one and not filled again.
    EXPECT_NE(files.first()->uuid(), present->uuid());
    EXPECT_EQ(zr::hostedfiles::hostedURL(*files.first()), url);
    EXPECT_TRUE(contentsOf(files.first()->original_path()) == "%PDF-new");
}

// Lets two downloads fail in different ways, one by its size and one at an address where nothing
// is hosted. Both have to clear away their folder and leave no record.
TEST_F(HostedFilesTest, ADownloadOverTheBoundLeavesNoFileAndNoRecord)
{
    // The bound is 64 KiB and the file has 65, so it goes over near its end, when most of it has
    // already arrived.
    hosted->setMaximumDownloadSize(64 * 1024);
    const QString url = fake.host(QStringLiteral("readinglist"), copy->tomelyOnlineUUID(), QStringLiteral("huge"), patternBytes(65 * 1024), false);
    // A temporary folder of this test's own: other tests download at the
    // same time into the shared one.
    const QString temporary = zr::test::homePath(QStringLiteral("temporary"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Temporary folders are made below TMPDIR on Unix. The variable is restored when the object
    // leaves scope, so the tests after this one see the old value.
    const zr::test::ScopedEnvironmentVariable tmpdir("TMPDIR", temporary);
    LogCapture log;
    hosted->downloadHostedFileForURL(url, copy, false);
    hosted->downloadHostedFileForURL(service.baseURL().resolved(QUrl(QStringLiteral("/hosted/never"))).toString(), copy, false);
    settle();
    EXPECT_TRUE(filesOfCopy().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Failed to download hosted file")), 2);
    EXPECT_TRUE(QDir(temporary).entryList({QStringLiteral("tomelyDownload*")}, QDir::Dirs).isEmpty())
        << "the download folders went";
}

// A deleted hosted file stays on a pending list until the service has dealt with it. Three
// deletions go through here: a supplement that is there, one the service no longer knows, and the
// primary file, which goes by a patch of the record and not by a request of its own.
TEST_F(HostedFilesTest, DeletionsAtTheServiceClearThePendingEntryUnlessTheyFail)
{
    const QString uuid = copy->tomelyOnlineUUID();
    const QString gone = fake.host(QStringLiteral("readinglist"), uuid, QStringLiteral("gone"), "gone", false);
    const QString kept = fake.host(QStringLiteral("readinglist"), uuid, QStringLiteral("s1"), "s1", false);
    const QString primary = fake.host(QStringLiteral("readinglist"), uuid, QStringLiteral("p"), "p", true);
    // Lets the copy learn the three hosted files from the record before one of them is forgotten.
    ASSERT_EQ(client->updatePublication(copy, readingList, *fake.record(QStringLiteral("readinglist"), uuid), ZRTomelyOnlineReadingListSubsection, true).has_value(), true);
    fake.forget(gone);
    // Sets the copy's version to the one the record has now. The remove patch for the primary file
    // names the version after it, and an outdated number would be met with a conflict.
    copy->setExtensiblePropertyValue(fake.record(QStringLiteral("readinglist"), uuid)->value(QStringLiteral("_version")).toInteger(), QStringLiteral("online_version"));
    ASSERT_TRUE(copy->save());
    client->addObservedPublication(copy);

    for (const auto& [url, isPrimary] : {std::pair{kept, false}, std::pair{gone, false}, std::pair{primary, true}}) {
        // The hash of the address gives each of the three local files a name of its own.
        auto file = attach(QStringLiteral("d%1.pdf").arg(qHash(url)), "x", isPrimary);
        zr::hostedfiles::setHostedURL(*file, url);
        ASSERT_TRUE(pdfs->deleteObject(file)) << "the deletion announcement records the pending deletion";
    }
    // Supplements wait in a list and the primary file in a single entry, which is why they are
    // counted apart.
    ASSERT_EQ(copy->hostedSupplementaryFileURLsToDelete().size(), 2);
    ASSERT_EQ(copy->hostedPDFFileURLToDelete(), primary);

    EXPECT_TRUE(hosted->synchronizeHostedFiles(copy));
    settle();
    // The primary file's entry is cleared at the end of a patch exchange that may outlast
    // settle(), so it gets a wait of its own. If that fails, the requests sent are printed to show
    // how far the exchange went.
    if (!zr::test::runMainLoopUntil([&] { return copy->hostedPDFFileURLToDelete().isEmpty(); })) {
        QStringList sent;
        for (const RecordedRequest& request : service.server().requests())
            sent.append(QString::fromUtf8(request.method + ' ' + request.target + ' ' + request.body.left(200)));
        FAIL() << "the primary file is still pending after: " << sent.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(copy->hostedSupplementaryFileURLsToDelete().isEmpty()) << "200 and 404 both count as done";
    EXPECT_FALSE(fake.isHosted(kept));
    EXPECT_FALSE(fake.isHosted(primary));
    EXPECT_FALSE(fake.record(QStringLiteral("readinglist"), uuid)->contains(QStringLiteral("pdf"))) << "the primary file goes by the remove patch";

    // A service that fails: the pending entry stays.
    const QString failing = QStringLiteral("https://files.example.org/fails.pdf");
    // Replaces the list by one entry, so what remains after the failed request can be compared
    // exactly.
    copy->setExtensiblePropertyValue(QStringList{failing}, ZRTomelyOnlineHostedSupplementDeletionsKey);
    ASSERT_TRUE(copy->save());
    service.server().clearRequests();
    // Replaces the fake's routes for good, so from here on each request fails. This part has to
    // come last in the test.
    service.setRoutes([](const RecordedRequest&) { return jsonAnswer(500, {{QStringLiteral("message"), QStringLiteral("down")}}); });
    LogCapture log;
    hosted->deleteHostedURL(failing, copy, false);
    settle();
    EXPECT_EQ(copy->hostedSupplementaryFileURLsToDelete(), QStringList{failing}) << "kept for the next synchronisation";
    EXPECT_EQ(log.count(QStringLiteral("Failed to delete PDF on server")), 1);
}

// The file would go up if it were permitted. Without the permission for the reading list the call
// answers false, sends nothing and leaves the local file where it is.
TEST_F(HostedFilesTest, SynchronisingWithoutPermissionChangesNothing)
{
    const auto file = attach(QStringLiteral("local.pdf"), "x", true);
    hosted->setFileHostingPermissions(true, false);
    EXPECT_FALSE(hosted->synchronizeHostedFiles(copy));
    settle();
    EXPECT_TRUE(service.server().requests().isEmpty());
    EXPECT_EQ(filesOfCopy().size(), 1);
}

// Sets up one file for each direction: one listed by the service and missing here, which is
// fetched; one here whose address the record does not list, which is removed; and one without an
// address, which goes up.
TEST_F(HostedFilesTest, SynchronisingBringsBothSidesInStep)
{
    const QString uuid = copy->tomelyOnlineUUID();
    const QString listed = fake.host(QStringLiteral("readinglist"), uuid, QStringLiteral("listed"), "listed bytes", false,
        {{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=listed.pdf"}});
    // The copy has to know the listed address first, because synchronising compares the local
    // files with what the copy holds from its record.
    ASSERT_TRUE(client->updatePublication(copy, readingList, *fake.record(QStringLiteral("readinglist"), uuid), ZRTomelyOnlineReadingListSubsection, true));
    const auto dropped = attach(QStringLiteral("dropped.pdf"), "dropped", false);
    zr::hostedfiles::setHostedURL(*dropped, QStringLiteral("https://files.example.org/no-longer-listed.pdf"));
    const auto local = attach(QStringLiteral("local.pdf"), "local bytes", true);

    EXPECT_TRUE(hosted->synchronizeHostedFiles(copy));
    settle();
    QStringList names;
    for (const auto& file : filesOfCopy())
        names.append(QFileInfo(file->original_path()).fileName());
    // The order of the files is not part of the check, so the names are sorted before they are
    // compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("listed.pdf"), QStringLiteral("local.pdf")}));
    ASSERT_EQ(fake.uploads().size(), 1);
    EXPECT_TRUE(fake.uploads().first().bytes == "local bytes");
    // Deleting a hosted file here normally leaves a pending deletion for the service. Here the
    // service gave the file up first, so that entry must not appear.
    EXPECT_TRUE(copy->hostedSupplementaryFileURLsToDelete().isEmpty()) << "a file the service dropped is not deleted there";
}

// The service lists an uploaded file as soon as it holds it, which may be
// before the upload's answer reaches the client (here the answer waits for
// the main loop). A synchronisation from such a record must not fetch the
// file back as a second copy of one the library holds.
TEST_F(HostedFilesTest, AFileOnItsWayUpIsNotFetchedBackFromARecordThatListsItAlready)
{
    // Both kinds are tried because the copy keeps them apart: the primary file as one address,
    // supplements as a list.
    for (const bool primary : {false, true}) {
        SCOPED_TRACE(primary ? "primary file" : "supplement");
        service.server().clearRequests();
        copy = newReadingListCopy(primary ? QStringLiteral("Primary going up") : QStringLiteral("Supplement going up"));
        const auto file = attach(primary ? QStringLiteral("up.pdf") : QStringLiteral("up-data.pdf"), patternBytes(8192), primary);
        const qsizetype before = fake.uploads().size();
        hosted->uploadHostedFile(file, copy);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Sleeps and does not run the main loop. Running it would let the upload's answer in and
        // close the gap this test is about.
        while (fake.uploads().size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(fake.uploads().size(), before + 1);
        const QString url = fake.uploads().last().url;
        ASSERT_TRUE(zr::hostedfiles::hostedURL(*file).isEmpty()) << "the answer has not been taken yet";
        const auto record = fake.record(QStringLiteral("readinglist"), copy->tomelyOnlineUUID());
        ASSERT_TRUE(record);
        // Gives the copy the record that already lists the file, while the local file has no
        // address yet. Compared by address alone, the file would look like one missing here.
        ASSERT_TRUE(client->updatePublication(copy, readingList, *record, ZRTomelyOnlineReadingListSubsection, true));
        ASSERT_TRUE(primary ? copy->hostedPDFURL() == url : copy->hostedSupplementalFileURLs().contains(url));

        EXPECT_TRUE(hosted->synchronizeHostedFiles(copy));
        settle();
        // Counts requests for the file itself. One such request would bring the same content back
        // as a second file.
        EXPECT_EQ(requestsStartingWith("GET", QUrl(url).path(QUrl::FullyEncoded).toUtf8()), 0) << "fetched back";
        ASSERT_EQ(filesOfCopy().size(), 1);
        EXPECT_EQ(zr::hostedfiles::hostedURL(*filesOfCopy().first()), url);
        // Once the upload is done, a hosted file the library lacks is fetched.
        const QString other = fake.host(QStringLiteral("readinglist"), copy->tomelyOnlineUUID(), QStringLiteral("other"),
            "other bytes", false, {{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=other.pdf"}});
        ASSERT_TRUE(client->updatePublication(
            copy, readingList, *fake.record(QStringLiteral("readinglist"), copy->tomelyOnlineUUID()), ZRTomelyOnlineReadingListSubsection, true));
        EXPECT_TRUE(hosted->synchronizeHostedFiles(copy));
        settle();
        EXPECT_TRUE(fileWithHostedURL(other)) << "the next synchronisation fetches what is missing";
        EXPECT_EQ(filesOfCopy().size(), 2);
    }
}

// What a case puts at its path. Only a real folder is a candidate for removal, so a file and a
// link of the same name have to stay.
enum class StaleEntry { Folder, File, Link };

// Sets a path's own modification time (a link's, not what it names).
void backdate(const QString& path, std::chrono::hours age)
{
    // The age is taken off the present time, so a folder 30 hours old stays that old whenever the
    // test runs. The same value serves for access and modification.
    const timespec when{::time(nullptr) - time_t(std::chrono::seconds(age).count()), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

// Clearing old folders deletes whole trees in a directory that is shared with other programs. The
// cases therefore change one property at a time: age, owner, kind and name. The links inside and
// beside the folders lead to a second directory that has to stay complete.
TEST(HostedDownloadFolders, OnlyOurOwnDayOldDownloadFoldersAreRemovedAndLinksAreNeverFollowed)
{
    const QString temporary = zr::test::homePath(QStringLiteral("stale-downloads"));
    QDir(temporary).removeRecursively();
    const QString outside = zr::test::homePath(QStringLiteral("stale-downloads-outside"));
    QDir(outside).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(temporary) && QDir().mkpath(outside + QStringLiteral("/folder")));
    const QString precious = outside + QStringLiteral("/precious.pdf");
    {
        QFile out(precious);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-keep");
    }
    // Only the first case meets all conditions: the prefix, a real folder, the same owner and more
    // than a day of age. Each of the others fails one of them and is expected to stay.
    const struct {
        const char* name;
        StaleEntry kind;
        int hoursOld;
        bool otherOwner;
        bool removed;
    } cases[] = {
        {"tomelyDownload-tomelydAAAAAA", StaleEntry::Folder, 30, false, true},
        {"tomelyDownload-tomelydBBBBBB", StaleEntry::Folder, 2, false, false},
        {"tomelyDownload-tomelydCCCCCC", StaleEntry::Folder, 30, true, false},
        {"tomelyDownload-tomelydDDDDDD", StaleEntry::Link, 30, false, false},
        {"tomelyDownload-tomelydEEEEEE", StaleEntry::File, 30, false, false},
        {"someoneElse-tomelydFFFFFF", StaleEntry::Folder, 30, false, false},
        {"tomelydGGGGGG", StaleEntry::Folder, 30, false, false},
    };
    for (const auto& c : cases) {
        const QString path = QDir(temporary).filePath(QString::fromLatin1(c.name));
        if (c.kind == StaleEntry::Link) {
            // The link carries a fitting name and is old enough, but it leads outside. Following
            // it would empty a folder that is none of ours.
            ASSERT_TRUE(QFile::link(outside + QStringLiteral("/folder"), path));
        } else if (c.kind == StaleEntry::File) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        } else {
            // A nested folder, so removal has to go down more than one level and meets links at
            // both.
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
            QFile out(path + QStringLiteral("/out"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("downloaded");
            out.close();
            // What a download folder links to stays where it is.
            ASSERT_TRUE(QFile::link(precious, path + QStringLiteral("/inner/linked.pdf")));
            ASSERT_TRUE(QFile::link(outside, path + QStringLiteral("/outside")));
            if (c.otherOwner) {
                // Giving a folder to another owner takes root. Without it the case goes on as our
                // own folder, and since backdate() is skipped as well, it is too young to be
                // removed and the expectation still holds.
                if (::geteuid() != 0)
                    continue;
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            }
        }
        // Done after the contents are in place, because creating entries in a folder renews its
        // modification time.
        backdate(path, std::chrono::hours(c.hoursOld));
    }

    const int expected = int(std::count_if(std::begin(cases), std::end(cases), [](const auto& c) { return c.removed; }));
    EXPECT_EQ(ZRTomelyOnlineHostedFiles::removeStaleDownloadFolders(temporary), expected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // exists() follows a link and answers for its target, so a link is asked for separately.
        // It counts as present even if its target were gone.
        EXPECT_EQ(QFileInfo::exists(QDir(temporary).filePath(QString::fromLatin1(c.name)))
                || QFileInfo(QDir(temporary).filePath(QString::fromLatin1(c.name))).isSymLink(),
            !c.removed);
    }
    EXPECT_TRUE(QFileInfo(precious).isFile());
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/folder")).isDir());
    // The two entries are the folder and the file made at the start. Removing through a link would
    // have taken at least one of them.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2) << "nothing outside went";
    EXPECT_EQ(ZRTomelyOnlineHostedFiles::removeStaleDownloadFolders(temporary), 0) << "a second pass finds nothing";
}

// Checks that the clearing is tied to making a client: no test code calls it here, and creating
// the object has to be enough.
TEST_F(HostedFilesTest, ANewHostedFilesClientClearsTheFoldersAnEndedProcessLeftBehind)
{
    const QString temporary = zr::test::homePath(QStringLiteral("temporary-at-start"));
    QDir(temporary).removeRecursively();
    const QString left = QDir(temporary).filePath(QStringLiteral("tomelyDownload-tomelydLEFT01"));
    ASSERT_TRUE(QDir().mkpath(left));
    {
        QFile out(left + QStringLiteral("/paper.pdf"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-left");
    }
    // 25 hours is just past a day. It is set after the file is written, since writing would make
    // the folder young again.
    backdate(left, std::chrono::hours(25));
    // Set before the client is made, because the clearing looks for folders in the temporary
    // directory in force at that time.
    const zr::test::ScopedEnvironmentVariable tmpdir("TMPDIR", temporary);
    const auto started = ZRTomelyOnlineHostedFiles::create(client);
    // The folder may go some time after create() has returned, so the check waits for it. The
    // client stays alive in its variable meanwhile.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !QFileInfo::exists(left); }, 10s));
}

// The online client fetches the permissions, but the hosted-files client acts on them, so the
// result has to be passed on to it.
TEST_F(HostedFilesTest, ThePermissionRefreshReachesTheHostedFilesOfItsClient)
{
    // Both flags start as the opposite of what is expected afterwards. Each has to change, so a
    // value left over from the set-up cannot pass for a new one.
    hosted->setFileHostingPermissions(false, true);
    bool done = false;
    client->refreshPermissionsWithCompletionHandler([&] { done = true; });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
    EXPECT_TRUE(hosted->fileHostingSharedCollections());
    EXPECT_FALSE(hosted->fileHostingReadingList());
    // The hosted-files client refers back to the online client that made it, so both work on the
    // same state.
    EXPECT_EQ(hosted->mainAPI(), client);
}

} // namespace
} // namespace zr::test::online
