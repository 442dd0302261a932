// The shared-folder transport checked against the file system as other
// programs see it: two computers (two homes) reach one real folder, and what
// the transport reports and writes is compared with stat, ls and cmp; the
// sync records are read back with plistutil and jq.
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zr::test::sync;
using Controller = ZRSharedLibraryFileAccessController;

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// A file of `size` bytes whose content differs from block to block.
void writeLargeFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0, index = 0; written < size; ++index) {
        for (qsizetype at = 0; at < block.size(); at += 8)
            std::memcpy(block.data() + at, &index, sizeof(index));
        const qint64 chunk = std::min<qint64>(block.size(), size - written);
        ASSERT_EQ(file.write(block.constData(), chunk), chunk);
        written += chunk;
    }
}

class SharedFolderRealCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"stat", "ls", "cmp"}) {
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " is missing";
        }
        const QString base = zr::test::testHomePath();
        real = base + QStringLiteral("/Shared/Library.tomely3");
        homeA = base + QStringLiteral("/A");
        homeB = base + QStringLiteral("/B");
        ASSERT_TRUE(QDir().mkpath(real));
        for (const QString& home : {homeA, homeB}) {
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Downloads")));
            ASSERT_EQ(::symlink(QFile::encodeName(base + QStringLiteral("/Shared")).constData(),
                          QFile::encodeName(home + QStringLiteral("/Dropbox")).constData()),
                0);
        }
        writeFile(homeA + QStringLiteral("/secret.txt"), "only on A");
        a = Controller::create(homeA + QStringLiteral("/Dropbox/Library.tomely3"), QStringLiteral("A"));
        b = Controller::create(homeB + QStringLiteral("/Dropbox/Library.tomely3"), QStringLiteral("B"));
    }

    static Answer metadata(const std::shared_ptr<Controller>& controller, const QString& path)
    {
        return waitFor([&](ZRMetadataCompletion done) { controller->loadMetadataForRemoteFilePath(path, done); });
    }

    QStringList lsNames(const QString& folder)
    {
        const ToolRun listing = run(QStringLiteral("ls"), {QStringLiteral("-1A"), folder});
        EXPECT_EQ(listing.exitCode, 0);
        QStringList names = QString::fromUtf8(listing.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        names.sort();
        return names;
    }

    QString real, homeA, homeB;
    std::shared_ptr<Controller> a, b;
};

TEST_F(SharedFolderRealCheck, EveryOperationAgreesWithStatLsAndCmp)
{
    const QStringList names = {QStringLiteral("name with spaces.pdf"), QStringLiteral("Ünïcödé – 文献.pdf"),
        QStringLiteral("big file.bin")};
    writeFile(homeA + QLatin1Char('/') + names[0], "spaces");
    writeFile(homeA + QLatin1Char('/') + names[1], "non-ASCII");
    writeLargeFile(homeA + QLatin1Char('/') + names[2], 200LL * 1024 * 1024);

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const Answer sent = waitFor([&](ZRMetadataCompletion done) {
            a->sendFileAtPath(homeA + QLatin1Char('/') + name, QStringLiteral("/Attachments/") + name,
                ZRFileAccessOptionCreateIntermediateFolders, done, nullptr);
        });
        ASSERT_TRUE(sent.metadata) << sent.error.debugDescription().toStdString();
        EXPECT_EQ(run(QStringLiteral("cmp"), {homeA + QLatin1Char('/') + name, real + QStringLiteral("/Attachments/") + name})
                      .exitCode,
            0);
    }

    // What B lists is what ls and stat see.
    const Answer listing = metadata(b, QStringLiteral("/Attachments"));
    ASSERT_TRUE(listing.metadata);
    EXPECT_EQ(namesIn(listing.metadata), lsNames(real + QStringLiteral("/Attachments")));
    for (const QVariant& entry : listing.metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList()) {
        const QVariantMap item = entry.toMap();
        const QString name = QFileInfo(item.value(ZRRemoteFileInfoPathKey).toString()).fileName();
        SCOPED_TRACE(name.toStdString());
        const ToolRun statted = run(QStringLiteral("stat"),
            {QStringLiteral("-c"), QStringLiteral("%s %Y %F"), real + QStringLiteral("/Attachments/") + name});
        ASSERT_EQ(statted.exitCode, 0);
        const QStringList fields = QString::fromUtf8(statted.output).trimmed().split(QLatin1Char(' '));
        EXPECT_EQ(item.value(ZRRemoteFileInfoSizeInBytesKey).toLongLong(), fields[0].toLongLong());
        EXPECT_EQ(item.value(ZRRemoteFileInfoServerModificationDateKey).toDateTime().toSecsSinceEpoch(),
            fields[1].toLongLong());
        EXPECT_EQ(fields.mid(2).join(QLatin1Char(' ')), QStringLiteral("regular file"));
        // B reads back what A wrote, byte for byte, with the writer's date.
        const QString local = homeB + QStringLiteral("/Downloads/") + name;
        const Answer loaded = waitFor([&](ZRMetadataCompletion done) {
            b->loadFileAtRemotePath(QStringLiteral("/Attachments/") + name, local, done, nullptr);
        });
        ASSERT_TRUE(loaded.metadata) << loaded.error.debugDescription().toStdString();
        EXPECT_EQ(run(QStringLiteral("cmp"), {homeA + QLatin1Char('/') + name, local}).exitCode, 0);
        EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), local}).output,
            run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), homeA + QLatin1Char('/') + name})
                .output);
    }

    // ".." and links that lead out reach nothing of A's home; links inside
    // read as their destination does for stat -L.
    const QStringList homeBefore = lsNames(homeA);
    ASSERT_EQ(::symlink("name with spaces.pdf", QFile::encodeName(real + QStringLiteral("/Attachments/alias")).constData()),
        0);
    ASSERT_EQ(::symlink(QFile::encodeName(homeA + QStringLiteral("/secret.txt")).constData(),
                  QFile::encodeName(real + QStringLiteral("/Attachments/secret")).constData()),
        0);
    for (const QString& path : {QStringLiteral("/../../../A/secret.txt"), QStringLiteral("/Attachments/../../../A"),
             QStringLiteral("/Attachments/secret")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(metadata(b, path).error.code(), EACCES);
        const Answer stolen = waitFor([&](ZRMetadataCompletion done) {
            b->loadFileAtRemotePath(path, homeB + QStringLiteral("/Downloads/stolen"), done, nullptr);
        });
        EXPECT_EQ(stolen.error.code(), EACCES);
    }
    EXPECT_FALSE(QFileInfo::exists(homeB + QStringLiteral("/Downloads/stolen")));
    EXPECT_EQ(lsNames(homeA), homeBefore);
    const Answer alias = metadata(b, QStringLiteral("/Attachments/alias"));
    ASSERT_TRUE(alias.metadata);
    EXPECT_EQ(QByteArray::number(alias.metadata->value(ZRRemoteFileInfoDirectoryContentKey)
                                     .toList()[0]
                                     .toMap()
                                     .value(ZRRemoteFileInfoSizeInBytesKey)
                                     .toLongLong()),
        run(QStringLiteral("stat"), {QStringLiteral("-L"), QStringLiteral("-c"), QStringLiteral("%s"),
                                        real + QStringLiteral("/Attachments/alias")})
            .output.trimmed());

    // Folders made and items deleted through A are what B's file system shows.
    ASSERT_TRUE(waitFor([&](ZRMetadataCompletion done) {
        a->createRemoteDirectoryAtPath(QStringLiteral("/CompressedCheckpoints"), done);
    }).metadata);
    EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%F"),
                                              homeB + QStringLiteral("/Dropbox/Library.tomely3/CompressedCheckpoints")})
                  .output.trimmed(),
        QByteArray("directory"));
    const Answer removed = waitFor([&](ZRMetadataCompletion done) {
        a->deleteFileAtRemotePath(
            QStringLiteral("/Attachments/") + names[2], [done](const ZRError& error) { done(std::nullopt, error); });
    });
    EXPECT_FALSE(removed.error);
    EXPECT_FALSE(lsNames(real + QStringLiteral("/Attachments")).contains(names[2]));
    EXPECT_NE(run(QStringLiteral("stat"), {real + QStringLiteral("/Attachments/") + names[2]}).exitCode, 0);
}

// A writer killed in the middle of a copy leaves nothing under the final name:
// the other computer never reads half a patch.
TEST_F(SharedFolderRealCheck, WriterKilledMidCopyLeavesNoFileUnderTheFinalName)
{
    const QString source = homeA + QStringLiteral("/patch.zip");
    writeLargeFile(source, 200LL * 1024 * 1024);
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Patches")));
    const QString final = real + QStringLiteral("/Patches/8E2B6F1C-3A90-4C55-9A7E-0B4E2A6C1F3D");
    int killedMidCopy = 0;
    for (int attempt = 0; attempt < 5 && killedMidCopy == 0; ++attempt) {
        QFile::remove(final);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZRError error;
            const bool copied = Controller::copyItemAtPath(source, final, 0, &error).has_value();
            ::_exit(copied ? 0 : 1);
        }
        // Wait (a bounded number of looks) for the copy to be under way.
        bool underWay = false;
        for (int look = 0; look < 200000 && !underWay; ++look) {
            for (const QString& name : QDir(real + QStringLiteral("/Patches"))
                                           .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (Controller::isPartialCopyName(name) && QFileInfo(real + QStringLiteral("/Patches/") + name).size() > 0)
                    underWay = true;
            }
            if (QFileInfo::exists(final))
                break;
            if (!underWay)
                ::usleep(50);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (QFileInfo::exists(final)) {
            // The copy was complete before the kill: then it is whole.
            EXPECT_EQ(run(QStringLiteral("cmp"), {source, final}).exitCode, 0);
            continue;
        }
        if (underWay && WIFSIGNALED(status))
            ++killedMidCopy;
    }
    ASSERT_EQ(killedMidCopy, 1);
    EXPECT_FALSE(lsNames(real + QStringLiteral("/Patches")).contains(QFileInfo(final).fileName()));
    // The left-over partial copy is hidden from the other computer's listing.
    const Answer listing = metadata(b, QStringLiteral("/Patches"));
    ASSERT_TRUE(listing.metadata);
    EXPECT_TRUE(namesIn(listing.metadata).isEmpty());
}

TEST_F(SharedFolderRealCheck, OtherToolsReadOurSyncRecords)
{
    if (!haveTool("plistutil") || !haveTool("jq"))
        GTEST_SKIP() << "plistutil or jq is missing";
    const QSet<QString> ids = {QStringLiteral("0B4E2A6C-1F3D-4C55-9A7E-2D8B6F1C3A90"),
        QStringLiteral("7D1C9E3B-5A2F-4E88-B6D0-9C3A1E7F5B24")};
    const QString plist = homeA + QStringLiteral("/uploadedpatches.plist");
    const QString json = homeA + QStringLiteral("/mergedpatches.json");
    ASSERT_TRUE(ZRRevisionStore(plist).addStoredRevisions(ids));
    ASSERT_TRUE(ZRRevisionStore(json).addStoredRevisions(ids));

    // plistutil parses our XML into its binary form and back; the ids are
    // the strings of the root array.
    const QString binary = homeA + QStringLiteral("/uploadedpatches.bin");
    ASSERT_EQ(run(QStringLiteral("plistutil"), {QStringLiteral("-i"), plist, QStringLiteral("-f"), QStringLiteral("bin"),
                                                   QStringLiteral("-o"), binary})
                  .exitCode,
        0);
    const ToolRun back = run(QStringLiteral("plistutil"), {QStringLiteral("-i"), binary, QStringLiteral("-f"), QStringLiteral("xml")});
    ASSERT_EQ(back.exitCode, 0);
    const QString xml = QString::fromUtf8(back.output);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<plist version=\"1.0\">\\s*<array>")).match(xml).hasMatch()) << xml.toStdString();
    QSet<QString> fromPlist;
    QRegularExpressionMatchIterator strings =
        QRegularExpression(QStringLiteral("<string>([^<]*)</string>")).globalMatch(xml);
    while (strings.hasNext())
        fromPlist.insert(strings.next().captured(1));
    EXPECT_EQ(fromPlist, ids);
    const auto idsFrom = [](const ToolRun& result) {
        QSet<QString> found;
        for (const QString& line : QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            found.insert(line);
        return found;
    };
    const ToolRun fromJSON = run(QStringLiteral("jq"), {QStringLiteral("-r"), QStringLiteral(".revisions[]"), json});
    ASSERT_EQ(fromJSON.exitCode, 0);
    EXPECT_EQ(idsFrom(fromJSON), ids);
    EXPECT_EQ(run(QStringLiteral("jq"), {QStringLiteral("-e"), QStringLiteral("keys == [\"revisions\"]"), json}).exitCode, 0);
}

} // namespace
