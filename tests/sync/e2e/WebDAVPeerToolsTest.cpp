// Our WebDAV client beside clients nobody here wrote, on one lighttpd share
// served over TLS behind Basic authentication: litmus first finds the server
// conforming where the sync relies on it, then our listings are compared with
// rclone's and cadaver's of the same folders, and files sent by either side
// are read back by the other byte for byte. rclone also reads our own library
// file server as a paired peer would, and is refused without the peer's
// certificate.
#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "platform/httpserver/ZRHTTPServer.h"
#include "platform/httpserver/ZRTLSIdentity.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/sync/e2e/PairedPeerStandIn.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/WebDAVShareFixture.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

using namespace zr::test::sync;

const QString user = QStringLiteral("peertools");
const QString password = QStringLiteral("p4ss:word");

// One entry as every client reports it: name, folder or not, and a size for
// files (-1 for folders, whose sizes servers report as they like).
using Entry = std::tuple<QString, bool, qint64>;

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

class WebDAVPeerTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WebDAVShare::tlsAvailable())
            GTEST_SKIP() << "lighttpd with mod_openssl, or openssl, is not installed";
        folder = zr::test::homePath(QStringLiteral("share"));
        work = zr::test::homePath(QStringLiteral("server"));
        // Names that take escaping, an empty file, one past a buffer's size,
        // a resource fork our listings leave out, and a folder.
        writeFile(folder + QStringLiteral("/Patches/with space"), "12345");
        writeFile(folder + QStringLiteral("/Patches/per%cent&amp"), "x");
        writeFile(folder + QStringLiteral("/Patches/ünïcødé"), "unicode");
        writeFile(folder + QStringLiteral("/Patches/empty"), "");
        writeFile(folder + QStringLiteral("/Patches/._fork"), "fork");
        writeFile(folder + QStringLiteral("/Patches/large"), randomBytes(200001));
        QDir().mkpath(folder + QStringLiteral("/Patches/Sub folder"));
        writeFile(folder + QStringLiteral("/Patches/Sub folder/inner"), "inner");
        ASSERT_TRUE(share.start(folder, work, {true, user, password}));
        certificate = QDir(work).filePath(QStringLiteral("server.pem"));
        controller = ZRWebDAVFileAccessController::createWithURL(QUrl(share.url()));
        ASSERT_TRUE(controller);
        controller->setAuthorizationHeaderWithUsername(user, password);
        controller->setPinnedCertificate(share.certificate());
    }

    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    static ToolRun runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
        const QByteArray& input = {}, const QString& directory = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        if (!directory.isEmpty())
            process.setWorkingDirectory(directory);
        process.start(program, arguments);
        ToolRun run;
        if (!process.waitForStarted(30000))
            return run;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = process.readAllStandardOutput();
        run.errors = process.readAllStandardError();
        return run;
    }

    // rclone with the share as the remote "share", its own configuration
    // folder, the server's certificate as its only authority.
    ToolRun rclone(const QStringList& arguments) const
    {
        return rcloneAt(share.url(), user, password, QStringList{QStringLiteral("--ca-cert"), certificate} + arguments);
    }

    static ToolRun rcloneAt(const QString& url, const QString& name, const QString& secret, const QStringList& arguments)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), zr::test::homePath(QStringLiteral("rclone-home")));
        environment.insert(QStringLiteral("RCLONE_CONFIG"), zr::test::homePath(QStringLiteral("rclone-home/rclone.conf")));
        environment.insert(QStringLiteral("RCLONE_CONFIG_SHARE_TYPE"), QStringLiteral("webdav"));
        environment.insert(QStringLiteral("RCLONE_CONFIG_SHARE_URL"), url);
        environment.insert(QStringLiteral("RCLONE_CONFIG_SHARE_VENDOR"), QStringLiteral("other"));
        environment.insert(QStringLiteral("RCLONE_CONFIG_SHARE_USER"), name);
        const QString obscured
            = QString::fromUtf8(runTool(program, {QStringLiteral("obscure"), secret}, environment).output.trimmed());
        environment.insert(QStringLiteral("RCLONE_CONFIG_SHARE_PASS"), obscured);
        QDir().mkpath(zr::test::homePath(QStringLiteral("rclone-home")));
        return runTool(program, QStringList{QStringLiteral("--retries"), QStringLiteral("1")} + arguments, environment);
    }

    std::set<Entry> ourListing(const QString& path)
    {
        const Answer listed
            = waitFor([&](ZRMetadataCompletion done) { controller->loadMetadataForRemoteFilePath(path, done); });
        EXPECT_TRUE(listed.metadata) << listed.error.debugDescription().toStdString();
        std::set<Entry> entries;
        if (!listed.metadata)
            return entries;
        for (const QVariant& each : listed.metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList()) {
            const QVariantMap entry = each.toMap();
            const bool isFolder = entry.value(ZRRemoteFileInfoFileTypeKey) == ZRRemoteFileTypeDirectory;
            entries.insert({entry.value(ZRRemoteFileInfoPathKey).toString().section(QLatin1Char('/'), -1), isFolder,
                isFolder ? -1 : entry.value(ZRRemoteFileInfoSizeInBytesKey).toLongLong()});
        }
        return entries;
    }

    // rclone's listing of a folder, resource forks left out as ours leaves them.
    std::set<Entry> rcloneListing(const QString& path) { return entriesOf(rclone({QStringLiteral("lsjson"), QStringLiteral("share:") + path})); }

    static std::set<Entry> entriesOf(const ToolRun& listed)
    {
        EXPECT_EQ(listed.exitCode, 0) << listed.errors.toStdString();
        std::set<Entry> entries;
        for (const QJsonValue& each : QJsonDocument::fromJson(listed.output).array()) {
            const QJsonObject entry = each.toObject();
            const QString name = entry.value(QStringLiteral("Name")).toString();
            if (name.startsWith(QLatin1String("._")))
                continue;
            const bool isFolder = entry.value(QStringLiteral("IsDir")).toBool();
            entries.insert({name, isFolder, isFolder ? -1 : qint64(entry.value(QStringLiteral("Size")).toDouble())});
        }
        return entries;
    }

    WebDAVShare share;
    QString folder;
    QString work;
    QString certificate;
    std::shared_ptr<ZRWebDAVFileAccessController> controller;
};

// litmus checks servers: the share passes its basic and copy-and-move suites
// whole. Of the property suite it fails only what this build of lighttpd does
// not do (dead properties set by PROPPATCH, and a malformed PROPFIND body
// answered 415 rather than 400): our client sends PROPFIND without a body
// and sets no properties, and the depth-0 PROPFIND it relies on passes.
TEST_F(WebDAVPeerTools, LitmusFindsTheServerConformingWhereTheSyncReliesOnIt)
{
    const QString litmus = QStandardPaths::findExecutable(QStringLiteral("litmus"));
    if (litmus.isEmpty())
        GTEST_SKIP() << "litmus is not installed";
    // litmus accepts no authority of its own: it speaks plain HTTP to a
    // second server over the same folder, with the same credentials.
    WebDAVShare plain;
    ASSERT_TRUE(plain.start(folder + QStringLiteral("/litmus"), work + QStringLiteral("/plain"),
        {false, user, password}));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESTS"), QStringLiteral("basic copymove props"));
    const QString logs = zr::test::homePath(QStringLiteral("litmus"));
    QDir().mkpath(logs);
    const ToolRun run = runTool(litmus, {plain.url(), user, password}, environment, {}, logs);
    const QString output = QString::fromUtf8(run.output);
    ASSERT_TRUE(output.contains(QLatin1String("summary for `props'"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("summary for `basic': of 16 tests run: 16 passed, 0 failed")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("summary for `copymove': of 13 tests run: 13 passed, 0 failed")))
        << output.toStdString();
    const QSet<QString> tolerated = {QStringLiteral("propfind_invalid"), QStringLiteral("propfind_invalid2"),
        QStringLiteral("propnullns"), QStringLiteral("prophighunicode"), QStringLiteral("propremoveset"),
        QStringLiteral("propsetremove"), QStringLiteral("propvalnspace"), QStringLiteral("propget")};
    const QRegularExpression result(QStringLiteral("^\\s*\\d+\\. (\\w+)\\.+\\s+\\d+\\. \\w+\\.*\\s+(pass|FAIL|WARNING|SKIPPED)"),
        QRegularExpression::MultilineOption);
    int passed = 0;
    bool depthZeroPassed = false;
    for (auto match = result.globalMatch(output); match.hasNext();) {
        const QRegularExpressionMatch each = match.next();
        if (each.captured(2) == QLatin1String("pass")) {
            ++passed;
            depthZeroPassed = depthZeroPassed || each.captured(1) == QLatin1String("propfind_d0");
        } else if (each.captured(2) == QLatin1String("FAIL")) {
            EXPECT_TRUE(tolerated.contains(each.captured(1))) << "litmus: " << each.captured(0).toStdString();
        }
    }
    EXPECT_TRUE(depthZeroPassed);
    EXPECT_GE(passed, 16 + 13 + 20);
}

TEST_F(WebDAVPeerTools, OurListingsAreRclonesAndCadaversOfTheSameFolders)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        GTEST_SKIP() << "rclone is not installed";
    for (const QString& path : {QStringLiteral("/Patches"), QStringLiteral("/Patches/Sub folder")}) {
        const std::set<Entry> ours = ourListing(path);
        EXPECT_EQ(ours, rcloneListing(path)) << path.toStdString();
        EXPECT_FALSE(ours.empty());
    }
    EXPECT_TRUE(ourListing(QStringLiteral("/Patches")).count({QStringLiteral("large"), false, 200001}));

    // cadaver (neon) asks whether to trust the self-signed certificate, on a
    // terminal only (`script` gives it one), then lists; names and kinds are
    // compared, and sizes of files (it shows lighttpd's folder sizes too).
    const QString cadaver = QStandardPaths::findExecutable(QStringLiteral("cadaver"));
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (cadaver.isEmpty() || script.isEmpty())
        GTEST_SKIP() << "cadaver or script is not installed";
    const QString home = zr::test::homePath(QStringLiteral("cadaver-home"));
    QDir().mkpath(home);
    writeFile(home + QStringLiteral("/.netrc"),
        QStringLiteral("machine 127.0.0.1\nlogin %1\npassword %2\n").arg(user, password).toUtf8());
    QFile::setPermissions(home + QStringLiteral("/.netrc"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    const ToolRun listed = runTool(script,
        {QStringLiteral("-qec"), cadaver + QStringLiteral(" ") + share.url() + QStringLiteral("Patches/"), QStringLiteral("/dev/null")},
        environment, "y\nls\nquit\n");
    const QString output = QString::fromUtf8(listed.output).remove(QLatin1Char('\r'));
    ASSERT_TRUE(output.contains(QLatin1String("succeeded"))) << output.toStdString() << listed.errors.toStdString();
    const QRegularExpression line(QStringLiteral("^(Coll:)?\\s+(.+?)\\s+(\\d+)\\s+\\w{3}\\s+\\d+\\s+[\\d:]+\\s*$"),
        QRegularExpression::MultilineOption);
    std::set<Entry> theirs;
    for (auto match = line.globalMatch(output); match.hasNext();) {
        const QRegularExpressionMatch each = match.next();
        const bool isFolder = !each.captured(1).isEmpty();
        if (!each.captured(2).startsWith(QLatin1String("._")))
            theirs.insert({each.captured(2), isFolder, isFolder ? -1 : each.captured(3).toLongLong()});
    }
    EXPECT_EQ(ourListing(QStringLiteral("/Patches")), theirs) << output.toStdString();
}

TEST_F(WebDAVPeerTools, FilesSentByUsOrByRcloneReadBackAlikeOnTheOtherSide)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        GTEST_SKIP() << "rclone is not installed";
    const QString ours = zr::test::homePath(QStringLiteral("ours.bin"));
    writeFile(ours, randomBytes(300007));
    const Answer sent = waitFor([&](ZRMetadataCompletion done) {
        controller->sendFileAtPath(ours, QStringLiteral("/Patches/sent by us"), 0, done, {});
    });
    ASSERT_TRUE(sent.error.isNull()) << sent.error.debugDescription().toStdString();
    const ToolRun read = rclone({QStringLiteral("cat"), QStringLiteral("share:Patches/sent by us")});
    EXPECT_EQ(read.exitCode, 0) << read.errors.toStdString();
    EXPECT_TRUE(read.output == readFile(ours)) << "rclone read " << read.output.size() << " bytes";

    const QString theirs = zr::test::homePath(QStringLiteral("theirs.bin"));
    writeFile(theirs, randomBytes(123457));
    const ToolRun copied = rclone({QStringLiteral("copyto"), theirs, QStringLiteral("share:Patches/Sub folder/sent by rclone")});
    ASSERT_EQ(copied.exitCode, 0) << copied.errors.toStdString();
    const QString loaded = zr::test::homePath(QStringLiteral("loaded.bin"));
    const Answer got = waitFor([&](ZRMetadataCompletion done) {
        controller->loadFileAtRemotePath(QStringLiteral("/Patches/Sub folder/sent by rclone"), loaded, done, {});
    });
    ASSERT_TRUE(got.error.isNull()) << got.error.debugDescription().toStdString();
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {theirs, loaded});
    ASSERT_TRUE(cmp.waitForFinished(60000));
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().toStdString();

    // A folder we make and a file we delete, as rclone sees them afterwards.
    const Answer made = waitFor([&](ZRMetadataCompletion done) {
        controller->createRemoteDirectoryAtPath(QStringLiteral("/Patches/made by us"), done);
    });
    ASSERT_TRUE(made.error.isNull()) << made.error.debugDescription().toStdString();
    const ZRError removed = waitFor([&](ZRMetadataCompletion done) {
        controller->deleteFileAtRemotePath(QStringLiteral("/Patches/sent by us"),
            [done](const ZRError& error) { done(std::nullopt, error); });
    }).error;
    EXPECT_TRUE(removed.isNull()) << removed.debugDescription().toStdString();
    const std::set<Entry> listed = rcloneListing(QStringLiteral("/Patches"));
    EXPECT_TRUE(listed.count({QStringLiteral("made by us"), true, -1}));
    EXPECT_FALSE(listed.count({QStringLiteral("sent by us"), false, 300007}));
    EXPECT_EQ(listed, ourListing(QStringLiteral("/Patches")));
}

// rclone refuses a server whose certificate it was not given, as ours does
// before the pin: both trust the pinned certificate only.
TEST_F(WebDAVPeerTools, WithoutTheServersCertificateNeitherClientReadsTheShare)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        GTEST_SKIP() << "rclone is not installed";
    const QString other = zr::test::homePath(QStringLiteral("other.pem"));
    ASSERT_TRUE(WebDAVShare::makeCertificate(other, zr::test::homePath(QStringLiteral("other.key"))));
    certificate = other;
    const ToolRun listed = rclone({QStringLiteral("lsjson"), QStringLiteral("share:Patches")});
    EXPECT_NE(listed.exitCode, 0);
    EXPECT_TRUE(listed.errors.contains("certificate")) << listed.errors.toStdString();
    QFile pem(other);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    controller->setPinnedCertificate(pem.readAll());
    const Answer refused
        = waitFor([&](ZRMetadataCompletion done) { controller->loadMetadataForRemoteFilePath(QStringLiteral("/Patches"), done); });
    EXPECT_FALSE(refused.metadata);
    EXPECT_FALSE(refused.error.isNull());
}

// rclone as a paired peer of our file server: with the peer's credentials and
// client certificate it lists the shared folder as our transport does and
// reads a patch; without the certificate it gets nothing, and it cannot
// write. Our certificate names the computer, not the address, and carries no
// alternative names, which Go's verifier requires: rclone is told not to
// verify the server here (curl verifies it by our certificate in the
// connection's own tests), so this checks what it reads and what it is
// refused.
TEST_F(WebDAVPeerTools, RcloneReadsOurFileServerAsAPairedPeerAndNothingWithoutItsCertificate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        GTEST_SKIP() << "rclone is not installed";
    const QString peerName = QStringLiteral("_tomely3-sync._tcp___RCLONE-PEER");
    const QString peerPassword = QStringLiteral("1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D");
    const QString library = zr::test::homePath(QStringLiteral("served/Library.tomely3"));
    const QByteArray patch = randomBytes(70001);
    writeFile(library + QStringLiteral("/Patches/2C1A4D7E-0B3F-4E5A-9C6D-7E8F9A0B1C2D"), patch);
    writeFile(library + QStringLiteral("/Patches/with space"), "spaced");
    QDir().mkpath(library + QStringLiteral("/Patches/Sub"));
    ZRError error;
    const auto server = ZRTLSIdentity::loadOrCreate(zr::test::homePath(QStringLiteral("identity-server")), QStringLiteral("server"), &error);
    const auto peer = ZRTLSIdentity::loadOrCreate(zr::test::homePath(QStringLiteral("identity-peer")), QStringLiteral("peer"), &error);
    ASSERT_TRUE(server && peer) << error.debugDescription().toStdString();
    const auto delegate = std::make_shared<zr::test::sync::PairedPeerStandIn>();
    ASSERT_TRUE(delegate->permissions->addAccount(peerName, peerPassword, &error));
    ASSERT_TRUE(delegate->permissions->setPinnedCertificate(peerName, peer->certificateDER(), &error));
    ZRLibraryPeerHTTPConnection connection(delegate, library);
    ZRHTTPServer http([&connection](const ZRHTTPServerRequest& request) { return connection.respond(request); },
        server->certificatePEM, server->privateKeyPEM);
    ASSERT_TRUE(http.start(0, &error, QStringLiteral("127.0.0.1"))) << error.debugDescription().toStdString();
    const QString peerCertificate = zr::test::homePath(QStringLiteral("peer.pem"));
    const QString peerKey = zr::test::homePath(QStringLiteral("peer.key"));
    writeFile(peerCertificate, peer->certificatePEM);
    writeFile(peerKey, peer->privateKeyPEM);
    const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(http.port());
    const QStringList asPeer
        = {QStringLiteral("--no-check-certificate"), QStringLiteral("--client-cert"), peerCertificate, QStringLiteral("--client-key"), peerKey};

    const auto dav = ZRWebDAVFileAccessController::createWithAddress(QStringLiteral("127.0.0.1"), http.port());
    ASSERT_TRUE(dav);
    dav->setAuthorizationHeaderWithUsername(peerName, peerPassword);
    dav->setPinnedCertificate(server->certificatePEM);
    dav->setClientIdentity(peer->certificatePEM, peer->privateKeyPEM);
    controller = dav;
    const std::set<Entry> ours = ourListing(QStringLiteral("/Patches"));
    EXPECT_EQ(ours.size(), 3u);
    EXPECT_EQ(entriesOf(rcloneAt(url, peerName, peerPassword, asPeer + QStringList{QStringLiteral("lsjson"), QStringLiteral("share:Patches")})),
        ours);
    const ToolRun read = rcloneAt(url, peerName, peerPassword,
        asPeer + QStringList{QStringLiteral("cat"), QStringLiteral("share:Patches/2C1A4D7E-0B3F-4E5A-9C6D-7E8F9A0B1C2D")});
    EXPECT_EQ(read.exitCode, 0) << read.errors.toStdString();
    EXPECT_TRUE(read.output == patch) << "rclone read " << read.output.size() << " bytes";

    const ToolRun withoutCertificate = rcloneAt(url, peerName, peerPassword,
        {QStringLiteral("--no-check-certificate"), QStringLiteral("lsjson"), QStringLiteral("share:Patches")});
    EXPECT_NE(withoutCertificate.exitCode, 0);
    EXPECT_FALSE(withoutCertificate.output.contains("with space"));
    const ToolRun wrongPassword = rcloneAt(url, peerName, QStringLiteral("guess"),
        asPeer + QStringList{QStringLiteral("lsjson"), QStringLiteral("share:Patches")});
    EXPECT_NE(wrongPassword.exitCode, 0);
    EXPECT_FALSE(wrongPassword.output.contains("with space"));

    const QString planted = zr::test::homePath(QStringLiteral("planted"));
    writeFile(planted, "planted");
    const ToolRun written = rcloneAt(url, peerName, peerPassword,
        asPeer + QStringList{QStringLiteral("copyto"), planted, QStringLiteral("share:Patches/planted")});
    EXPECT_NE(written.exitCode, 0);
    EXPECT_FALSE(QFile::exists(library + QStringLiteral("/Patches/planted")));
}

} // namespace
