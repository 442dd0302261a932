// The WebDAV transport against a real server: lighttpd with its WebDAV
// module on 127.0.0.1, plain and over TLS behind Basic authentication.
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/WebDAVShareFixture.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace zr::test::sync;

// Runs ZRWebDAVFileAccessController against a real lighttpd and compares its answers with the
// files in the served folder. The fixture first fills that folder; a test then starts the share,
// builds the controller from the share's URL and calls the helpers, which turn completion
// callbacks into an Answer holding metadata and an error. The helpers use the fixture's
// controller, so it has to be set before the first of them runs. The address test needs no server,
// and the unreadable-file test never starts one.
TEST(WebDAVAddresses, AddressFormsMakeTheirBaseURLs)
{
    // An IPv6 address has to be put in brackets, or its colons would run into the port. The %
    // before a zone name must itself be escaped, so fe80::1c2a:3bff:fe4d:5e6f%en0 with port 17321
    // gives [fe80::1c2a:3bff:fe4d:5e6f%25en0]:17321.
    const QList<std::tuple<QString, int, QString>> cases = {
        {QStringLiteral("192.168.1.20"), 17320, QStringLiteral("https://192.168.1.20:17320/")},
        {QStringLiteral("fe80::1c2a:3bff:fe4d:5e6f%en0"), 17321,
            QStringLiteral("https://[fe80::1c2a:3bff:fe4d:5e6f%25en0]:17321/")},
        {QStringLiteral("::1"), 17322, QStringLiteral("https://[::1]:17322/")},
        {QStringLiteral("study-mac.local"), 17323, QStringLiteral("https://study-mac.local:17323/")},
    };
    for (const auto& [address, port, expected] : cases) {
        const auto controller = ZRWebDAVFileAccessController::createWithAddress(address, port);
        ASSERT_TRUE(controller) << address.toStdString();
        // The expected text is compared in the fully encoded form, while the identifier is
        // compared in toString's default form; keep the two apart when changing either.
        EXPECT_EQ(controller->client().baseURL().toString(QUrl::FullyEncoded), expected);
        // Each remote keeps its own last sync date.
        EXPECT_EQ(controller->identifier(), controller->client().baseURL().toString());
    }
    // A scheme the controller does not speak gives an empty pointer, so callers must test the
    // result before using it.
    EXPECT_FALSE(ZRWebDAVFileAccessController::createWithURL(QUrl(QStringLiteral("ftp://host/"))));
}

class WebDAVTransport : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so without lighttpd even the test that starts no
    // server is skipped.
    void SetUp() override
    {
        if (!WebDAVShare::available())
            GTEST_SKIP() << "lighttpd is not installed";
        folder = zr::test::homePath(QStringLiteral("share"));
        // Nine bytes, the size the listing test expects for P1.
        writeFile(folder + QStringLiteral("/Patches/P1"), "patch one");
        // A resource fork beside P1, there to prove that listings leave it out.
        writeFile(folder + QStringLiteral("/Patches/._P1"), "fork");
        // The spaces force percent-encoding in the request and decoding in the listing.
        writeFile(folder + QStringLiteral("/Patches/name with space"), "12345");
        QDir().mkpath(folder + QStringLiteral("/Patches/Sub"));
        // 100000 bytes and a three-byte tail make 100003, the length the send test expects. The
        // file lies outside the served folder, so it appears there only once it is sent.
        writeFile(zr::test::homePath(QStringLiteral("source.bin")), QByteArray(100000, 'x') + "end");
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void startPlain()
    {
        ASSERT_TRUE(share.start(folder, zr::test::homePath(QStringLiteral("work"))));
        controller = ZRWebDAVFileAccessController::createWithURL(QUrl(share.url()));
        ASSERT_TRUE(controller);
    }

    Answer metadata(const QString& path)
    {
        return waitFor([&](ZRMetadataCompletion done) { controller->loadMetadataForRemoteFilePath(path, done); });
    }
    Answer send(const QString& local, const QString& remote)
    {
        return waitFor([&](ZRMetadataCompletion done) { controller->sendFileAtPath(local, remote, 0, done, {}); });
    }
    Answer load(const QString& remote, const QString& local)
    {
        return waitFor([&](ZRMetadataCompletion done) { controller->loadFileAtRemotePath(remote, local, done, {}); });
    }
    Answer makeFolder(const QString& remote)
    {
        return waitFor([&](ZRMetadataCompletion done) { controller->createRemoteDirectoryAtPath(remote, done); });
    }
    // The delete completion carries only an error, so the lambda adds an empty metadata value to
    // fit the shape waitFor expects. A null error means the file was deleted.
    ZRError remove(const QString& remote)
    {
        return waitFor([&](ZRMetadataCompletion done) {
            controller->deleteFileAtRemotePath(remote, [done](const ZRError& error) { done(std::nullopt, error); });
        }).error;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its controller before the
    // share is destroyed.
    WebDAVShare share;
    QString folder;
    std::shared_ptr<ZRWebDAVFileAccessController> controller;
};

TEST_F(WebDAVTransport, AListingGivesFilesWithSizesAndFoldersWithoutTheFolderOrForks)
{
    startPlain();
    const Answer listed = metadata(QStringLiteral("/Patches"));
    ASSERT_TRUE(listed.metadata) << listed.error.debugDescription().toStdString();
    // The map sorts by path, which makes the check independent of the server's order. Capitals
    // sort before small letters, so Patches/Sub comes before Patches/name with space.
    QMap<QString, QVariantMap> byPath;
    for (const QVariant& entry : listed.metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList())
        byPath.insert(entry.toMap().value(ZRRemoteFileInfoPathKey).toString(), entry.toMap());
    // Entry paths have no leading slash, although the request was made with one.
    EXPECT_EQ(byPath.keys(),
        (QStringList{QStringLiteral("Patches/P1"), QStringLiteral("Patches/Sub"), QStringLiteral("Patches/name with space")}));
    EXPECT_EQ(byPath.value(QStringLiteral("Patches/P1")).value(ZRRemoteFileInfoFileTypeKey), ZRRemoteFileTypeFile);
    EXPECT_EQ(byPath.value(QStringLiteral("Patches/P1")).value(ZRRemoteFileInfoSizeInBytesKey).toLongLong(), 9);
    // lighttpd gives folders a content length too: the resource type decides.
    EXPECT_EQ(byPath.value(QStringLiteral("Patches/Sub")).value(ZRRemoteFileInfoFileTypeKey), ZRRemoteFileTypeDirectory);
    ZRError error;
    std::optional<QStringList> names;
    // This variant returns the names directly instead of through a completion. The join blocks the
    // test's thread, so the listing has to finish without that thread's event loop.
    std::thread([&] { names = controller->directoryListingAtRemotePath(QStringLiteral("/Patches"), &error); }).join();
    ASSERT_TRUE(names);
    QStringList sorted = *names;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("P1"), QStringLiteral("Sub"), QStringLiteral("name with space")}));

    // A missing folder has to be told apart from an empty one: there is no metadata at all, and
    // the HTTP status is the error code.
    const Answer missing = metadata(QStringLiteral("/Nothing"));
    EXPECT_FALSE(missing.metadata);
    EXPECT_EQ(missing.error.code(), 404);
}

TEST_F(WebDAVTransport, SendLoadDeleteAndFoldersRoundTripThroughTheServer)
{
    startPlain();
    const QString source = zr::test::homePath(QStringLiteral("source.bin"));
    const Answer made = makeFolder(QStringLiteral("/CompressedCheckpoints"));
    ASSERT_TRUE(made.error.isNull()) << made.error.debugDescription().toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/CompressedCheckpoints")).isDir());
    // A real server refuses MKCOL on an existing collection with 405.
    EXPECT_EQ(makeFolder(QStringLiteral("/CompressedCheckpoints")).error.code(), 405);

    const Answer sent = send(source, QStringLiteral("/CompressedCheckpoints/Database.tomelydb-1"));
    ASSERT_TRUE(sent.error.isNull()) << sent.error.debugDescription().toStdString();
    ASSERT_TRUE(sent.metadata);
    // The answer to a send uses the WebDAV property name as its key, not the ZRRemoteFileInfo keys
    // found in a listing.
    EXPECT_EQ(sent.metadata->value(QStringLiteral("getcontentlength")).toLongLong(), 100003);
    EXPECT_EQ(readFile(folder + QStringLiteral("/CompressedCheckpoints/Database.tomelydb-1")), readFile(source));
    // Into a folder that is not there: the server's 409 is the error.
    EXPECT_EQ(send(source, QStringLiteral("/Missing/x")).error.code(), 409);

    const QString local = zr::test::homePath(QStringLiteral("loaded"));
    const Answer loaded = load(QStringLiteral("/Patches/name with space"), local);
    EXPECT_TRUE(loaded.error.isNull()) << loaded.error.debugDescription().toStdString();
    EXPECT_EQ(readFile(local), QByteArray("12345"));
    const QString absent = zr::test::homePath(QStringLiteral("absent"));
    // A failed load must not leave a file behind, or the server's error page could pass for the
    // content asked for.
    EXPECT_EQ(load(QStringLiteral("/Patches/none"), absent).error.code(), 404);
    EXPECT_FALSE(QFileInfo::exists(absent));

    EXPECT_TRUE(remove(QStringLiteral("/Patches/P1")).isNull());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Patches/P1")));
    // Deleting the same path again gives 404, so a repeated delete is reported as an error and not
    // taken as done.
    EXPECT_EQ(remove(QStringLiteral("/Patches/P1")).code(), 404);
}

// The same folder as curl and xmllint read it: every href but the folder's own
// and the resource fork's, decoded, is an entry of ours.
TEST_F(WebDAVTransport, TheListingMatchesWhatCurlAndXmllintRead)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (curl.isEmpty() || xmllint.isEmpty())
        GTEST_SKIP() << "curl or xmllint is missing";
    startPlain();
    QProcess fetch;
    // Depth 1 asks for the folder and its direct members, the same range the controller's listing
    // covers.
    fetch.start(curl, {QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"),
                          QStringLiteral("Depth: 1"), share.url() + QStringLiteral("Patches/")});
    ASSERT_TRUE(fetch.waitForFinished(60000));
    const QString answer = zr::test::homePath(QStringLiteral("propfind.xml"));
    writeFile(answer, fetch.readAllStandardOutput());
    QProcess query;
    // Matching on local-name finds the href elements whatever namespace prefix the server chose.
    query.start(xmllint, {QStringLiteral("--xpath"), QStringLiteral("//*[local-name()='href']/text()"), answer});
    ASSERT_TRUE(query.waitForFinished(60000));
    QStringList theirs;
    for (const QString& href : QString::fromUtf8(query.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Skipping empty sections copes with the trailing slash of folders: /Patches/Sub/ gives
        // Sub, and /Patches/ gives Patches, which the next line drops as the folder itself.
        // Decoding comes first, so name%20with%20space compares as plain text.
        const QString name = QUrl::fromPercentEncoding(href.trimmed().toUtf8()).section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        if (name != QLatin1String("Patches") && !name.startsWith(QLatin1String("._")))
            theirs.append(name);
    }
    theirs.sort();
    // Fixes the count at P1, Sub and the name with spaces, so two empty lists cannot agree and
    // pass.
    ASSERT_EQ(theirs.size(), 3);
    EXPECT_EQ(namesIn(metadata(QStringLiteral("/Patches")).metadata), theirs);
}

TEST_F(WebDAVTransport, AnUnreadableFileAnswersAtOnceBeforeAnyRequest)
{
    // No server at all: an answer can only come from the controller itself.
    controller = ZRWebDAVFileAccessController::createWithURL(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id answeredOn;
    ZRError error;
    int calls = 0;
    // The callback writes to locals by reference and the checks follow with no event loop in
    // between, so only a call made before sendFileAtPath returns can be counted.
    controller->sendFileAtPath(zr::test::homePath(QStringLiteral("missing.bin")), QStringLiteral("/x"), 0,
        [&](const std::optional<QVariantMap>&, const ZRError& failed) {
            answeredOn = std::this_thread::get_id();
            error = failed;
            ++calls;
        },
        {});
    EXPECT_EQ(calls, 1);
    // The same thread id shows that the answer was not handed to a worker.
    EXPECT_EQ(answeredOn, caller);
    EXPECT_EQ(error.code(), ZRHTTPErrorCannotOpenFile);
}

TEST_F(WebDAVTransport, ATLSServerIsReachedOnlyThroughItsPinnedCertificateAndCredentials)
{
    if (!WebDAVShare::tlsAvailable())
        GTEST_SKIP() << "lighttpd's TLS module or openssl is missing";
    ASSERT_TRUE(share.start(folder, zr::test::homePath(QStringLiteral("work")),
        {true, QStringLiteral("peer"), QStringLiteral("right password")}));
    controller = ZRWebDAVFileAccessController::createWithURL(QUrl(share.url()));
    ASSERT_TRUE(controller);
    // Credentials are set before the first request, so the failure that follows is about the
    // certificate and not the login.
    controller->setAuthorizationHeaderWithUsername(QStringLiteral("peer"), QStringLiteral("right password"));
    // Self-signed: the system's authorities do not vouch for it.
    EXPECT_EQ(metadata(QStringLiteral("/Patches")).error.code(), ZRHTTPErrorSecureConnectionFailed);

    // The pin is changed on the existing controller and has to apply to its next request.
    controller->setPinnedCertificate(share.certificate());
    const Answer listed = metadata(QStringLiteral("/Patches"));
    ASSERT_TRUE(listed.metadata) << listed.error.debugDescription().toStdString();
    EXPECT_EQ(namesIn(listed.metadata),
        (QStringList{QStringLiteral("P1"), QStringLiteral("Sub"), QStringLiteral("name with space")}));

    controller->setAuthorizationHeaderWithUsername(QStringLiteral("peer"), QStringLiteral("wrong"));
    // A 401 comes from the server itself, so the pinned connection was made and only the login was
    // refused.
    EXPECT_EQ(metadata(QStringLiteral("/Patches")).error.code(), 401);

    // Another certificate pinned: the server is no longer the one paired with.
    const QString otherCertificate = zr::test::homePath(QStringLiteral("other.pem"));
    ASSERT_TRUE(WebDAVShare::makeCertificate(otherCertificate, zr::test::homePath(QStringLiteral("other.key"))));
    // The right password is put back so that the certificate is the only thing left to fail.
    controller->setAuthorizationHeaderWithUsername(QStringLiteral("peer"), QStringLiteral("right password"));
    controller->setPinnedCertificate(readFile(otherCertificate));
    // A mismatch with the pin has its own code, distinct from the one for a certificate that was
    // never pinned.
    EXPECT_EQ(metadata(QStringLiteral("/Patches")).error.code(), ZRHTTPErrorServerCertificateChanged);
}

} // namespace
