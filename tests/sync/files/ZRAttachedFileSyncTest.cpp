/*
 * Tests how attached files travel between the library folder and a remote, with the remote held in
 * memory. The tests call the engine's direct download, its queued transfers or its whole pass over
 * the PDF records, and the in-memory remote answers with bytes, revisions and errors that can be
 * derived from the path. Afterwards the files on disk, the engine's checksum and revision records,
 * the notifications and the remote's counters are compared. The remote's contents and faults have
 * to be set up before a transfer starts.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/support/TestSupport.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace zr::test::engine;

// A remote whose files are held in memory: each load writes the file's bytes
// to the local path and answers its revision; a file marked broken writes half
// of its bytes and then fails, as a dropped connection does.
class MemoryRemote final : public ZRSymmetricFileAccessController {
public:
    // The constructor is private and out of reach for std::make_shared, hence the plain new. A
    // remote is thus held by a shared pointer from the start.
    static std::shared_ptr<MemoryRemote> make(const QString& base)
    {
        auto remote = std::shared_ptr<MemoryRemote>(new MemoryRemote());
        remote->base = base;
        return remote;
    }
    QString base;
    // Keyed by the full remote path. Loads may read it from several threads without a lock, so it
    // must not change while transfers are under way.
    QHash<QString, QByteArray> files;
    // A path listed here must be in files as well, otherwise the load answers 404 instead of a
    // lost connection.
    QSet<QString> broken;
    // Holds the last bytes sent to each path, so its size counts paths, whereas sentOptions gets
    // an entry for every send.
    QHash<QString, QByteArray> sent;
    QList<ZRFileAccessOptions> sentOptions;
    std::mutex sentMutex;
    // Counts every load asked for, those that fail included.
    std::atomic<int> loads{0};
    std::atomic<int> metadataRequests{0};
    // Decides whether the pass over the attached files does anything: with false it is skipped.
    bool manual = true;
    // Checked before files, so a path in both still answers with the server error.
    QSet<QString> failingMetadata;

    bool externalFilesSyncManually() const override { return manual; }
    // Three answers: 500 for a path marked as failing, the path and its revision for a held file,
    // 404 otherwise. The revision is "rev-" plus the path, the same as a load reports, so tests
    // can work out what the engine should have recorded.
    void loadMetadataForRemoteFilePath(const QString& path, ZRMetadataCompletion completion) override
    {
        ++metadataRequests;
        if (failingMetadata.contains(path))
            completion(std::nullopt, ZRError(QStringLiteral("Remote"), 500, QStringLiteral("server error")));
        else if (files.contains(path))
            completion(QVariantMap{{ZRRemoteFileInfoPathKey, path},
                           {ZRRemoteFileInfoServerRevisionIdentifierKey, QStringLiteral("rev-") + path}},
                ZRError());
        else
            completion(std::nullopt, ZRError(QStringLiteral("Remote"), 404, QStringLiteral("not found")));
    }

    QString identifier() const override { return QStringLiteral("Memory"); }
    QString remoteLibraryPath() const override { return base; }
    // Loads of these paths run on threads of their own, the first only once
    // the others have ended, so that the downloads overlap.
    QStringList overlapping;
    // Counts the overlapping loads that have ended, leaving out the first one, which waits for
    // this number.
    std::atomic<int> overlappingEnded{0};

    using ZRFileAccessController::loadFileAtRemotePath;
    // Ordinary paths are served on the caller's thread, so the completion has already run when
    // this returns. Paths in overlapping return at once and complete later.
    void loadFileAtRemotePath(const QString& remotePath, const QString&, const QString& localPath,
        ZRFileAccessOptions, ZRMetadataCompletion completion, ZRProgressCallback progress) override
    {
        ++loads;
        if (!overlapping.contains(remotePath)) {
            load(remotePath, localPath, completion, progress);
            return;
        }
        const bool first = remotePath == overlapping.first();
        // Everything but the remote itself is captured by value, because the call returns before
        // the thread is done. The thread is detached, so the remote must outlive it.
        std::thread([this, first, remotePath, localPath, completion, progress] {
            // With two paths the first waits until one other has ended. A caller that waited for
            // the first before asking for the second would therefore wait forever.
            while (first && overlappingEnded.load() < overlapping.size() - 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            load(remotePath, localPath, completion, progress);
            // Counted after the completion has run, so the first load cannot finish before the
            // others have been fully reported.
            if (!first)
                ++overlappingEnded;
        }).detach();
    }

    void load(const QString& remotePath, const QString& localPath, const ZRMetadataCompletion& completion,
        const ZRProgressCallback& progress)
    {
        if (!files.contains(remotePath)) {
            completion(std::nullopt, ZRError(QStringLiteral("Remote"), 404, QStringLiteral("no such file")));
            return;
        }
        const QByteArray bytes = files.value(remotePath);
        QFile file(localPath);
        // The file is opened but its folder is not created, so whoever asks for the load must have
        // made the folder.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (broken.contains(remotePath)) {
            // Of 4096 bytes 2048 reach the disk. The file is closed before the failure is
            // reported, so the receiver finds a real partial file to clear away.
            file.write(bytes.left(bytes.size() / 2));
            file.close();
            completion(std::nullopt, ZRError(QStringLiteral("Remote"), -1005, QStringLiteral("connection lost")));
            return;
        }
        file.write(bytes);
        file.close();
        if (progress) {
            progress(0.5);
            progress(1.0);
        }
        completion(QVariantMap{{ZRRemoteFileInfoPathKey, remotePath},
                       {ZRRemoteFileInfoServerRevisionIdentifierKey, QStringLiteral("rev-") + remotePath}},
            ZRError());
    }
    using ZRFileAccessController::sendFileAtPath;
    // Sending does not fail here. The revision begins with "sent-" instead of "rev-", so a record
    // made by an upload can be told from one made by a download.
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override
    {
        {
            // The lock is released before the callbacks run. A callback that sent another file
            // would otherwise block on it.
            std::lock_guard lock(sentMutex);
            sent.insert(remotePath, readBytes(localPath));
            sentOptions.append(options);
        }
        if (progress) {
            progress(0.5);
            progress(1.0);
        }
        completion(QVariantMap{{ZRRemoteFileInfoPathKey, remotePath},
                       {ZRRemoteFileInfoServerRevisionIdentifierKey, QStringLiteral("sent-") + remotePath}},
            ZRError());
    }

private:
    MemoryRemote() = default;
};

class AttachedFileSyncTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        libraryFolder = zr::test::storage::libraryFolder(QStringLiteral("HOST__DEVICE-A/A.tomely3"));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(libraryFolder);
        // A new shared location forgets the local root: the engine's records
        // go back to this test's.
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__ENGINE"));
        // Stops before anything is written if the records would land outside the test home.
        ASSERT_TRUE(ZRRemoteLibraryManager::checksumMapPath().startsWith(zr::test::testHomePath()));
        ASSERT_EQ(QDir::cleanPath(ZRLibraryLocations::sharedLibraryDBDirectory()), QDir::cleanPath(libraryFolder));
        memory = MemoryRemote::make(QStringLiteral("/Library"));
    }
    void TearDown() override
    {
        // The records are deleted while the library location still leads to this test's files, so
        // this comes before the location is cleared.
        engine->resetFileChecksumsWithError(nullptr);
        engine->resetFileRevisionsWithError(nullptr);
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
        EngineFixture::TearDown();
    }
    // The names in a folder, hidden ones too.
    static QStringList namesIn(const QString& folder)
    {
        // Hidden files are listed too, so a temporary file with a leading dot does not escape
        // notice.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    struct Download {
        QString path;
        ZRError error;
        // Tells the engine whether the caller keeps the file. It may be empty, so check it before
        // calling.
        ZRRemoteLibraryManager::FileDownloadFinish finish;
    };
    // Turns the queued download into a blocking call. The callback refers to a local promise,
    // which is sound only because the function does not return before the promise is fulfilled.
    Download downloadQueued(const QString& remotePath)
    {
        std::promise<Download> done;
        engine->downloadFileAtPath(
            remotePath, memory,
            [&](const QString& path, const ZRError& error, const ZRRemoteLibraryManager::FileDownloadFinish& finish) {
                // A promise takes one value, so a second report for the same download would throw.
                done.set_value({path, error, finish});
            },
            {});
        return done.get_future().get();
    }

    QString libraryFolder;
    std::shared_ptr<MemoryRemote> memory;
};

TEST_F(AttachedFileSyncTest, RecordsAreXMLPropertyListsReadBackByAnotherEngine)
{
    EXPECT_FALSE(engine->knownChecksumForFileAtPath(QStringLiteral("PDFs/a.pdf")));
    ZRError error;
    ASSERT_TRUE(engine->registerChecksum(QStringLiteral("d41d8c"), QStringLiteral("PDFs/a.pdf"), &error));
    ASSERT_TRUE(engine->registerRevision(QStringLiteral("r1"), QStringLiteral("/Library/PDFs/a.pdf"), &error));

    const QVariant onDisk = ZRPropertyList::read(readBytes(ZRRemoteLibraryManager::checksumMapPath()));
    // The file is a flat dictionary from library path to digest, here with the single pair
    // PDFs/a.pdf and d41d8c.
    EXPECT_EQ(onDisk.toMap(), (QVariantMap{{QStringLiteral("PDFs/a.pdf"), QStringLiteral("d41d8c")}}));
    EXPECT_TRUE(readBytes(ZRRemoteLibraryManager::revisionMapPath()).startsWith("<?xml"));

    // A new engine has nothing in memory, so its answers must come from the files.
    auto other = ZRRemoteLibraryManager::make(clock);
    EXPECT_EQ(other->knownChecksumForFileAtPath(QStringLiteral("PDFs/a.pdf")), QStringLiteral("d41d8c"));
    EXPECT_EQ(other->knownRevisionForFileAtPath(QStringLiteral("/Library/PDFs/a.pdf")), QStringLiteral("r1"));

    ASSERT_TRUE(engine->resetFileChecksumsWithError(&error));
    EXPECT_FALSE(QFileInfo::exists(ZRRemoteLibraryManager::checksumMapPath()));
    EXPECT_TRUE(engine->fileChecksumMap().isEmpty());
    // Nothing left to delete is no failure.
    EXPECT_TRUE(engine->resetFileChecksumsWithError(&error));
}

TEST_F(AttachedFileSyncTest, AFileWhereTheRevisionFolderShouldBeFailsWith2007)
{
    const QString root = ZRLibraryLocations::localLibraryRootDirectory();
    ASSERT_FALSE(root.isEmpty());
    // The folder is removed and its parent made again, so that a plain file can be put exactly
    // where the folder belongs.
    QDir(root).removeRecursively();
    QDir().mkpath(QFileInfo(root).absolutePath());
    writeBytes(root, "not a folder");
    ZRError error;
    EXPECT_FALSE(engine->registerRevision(QStringLiteral("r1"), QStringLiteral("x.pdf"), &error));
    EXPECT_EQ(error.code(), 2007);
    // The explanation is looked for in the error's domain, not in its description.
    EXPECT_TRUE(error.domain().endsWith(QStringLiteral("Exists but should be a directory!"))) << error.domain().toStdString();
    // The entry stays in memory.
    EXPECT_EQ(engine->knownRevisionForFileAtPath(QStringLiteral("x.pdf")), QStringLiteral("r1"));
    // The plain file goes away again so that it no longer blocks the folder's place.
    QFile::remove(root);
}

TEST_F(AttachedFileSyncTest, DestinationsStayInsideTheLibraryFolder)
{
    const QString outside = zr::test::homePath(QStringLiteral("Outside"));
    QDir().mkpath(outside);
    QDir().mkpath(QDir(libraryFolder).filePath(QStringLiteral("PDFs")));
    // Two links, one leading out of the library and one back into it. Only the first may be
    // refused, so a destination is judged by where the link leads and not by being a link.
    QFile::link(outside, QDir(libraryFolder).filePath(QStringLiteral("Escape")));
    QFile::link(QDir(libraryFolder).filePath(QStringLiteral("PDFs")), QDir(libraryFolder).filePath(QStringLiteral("Alias")));

    // The folders of an allowed path need not exist yet, as new/deep shows. PDFs/../../a.pdf is
    // refused because the first step up reaches the library folder and the second leaves it. The
    // library folder itself, the empty path, is no destination either.
    const struct {
        const char* relative;
        bool allowed;
    } cases[] = {
        {"PDFs/a.pdf", true},
        {"PDFs/new/deep/a.pdf", true},
        {"Alias/a.pdf", true},
        {"./PDFs/a.pdf", true},
        {"", false},
        {"../a.pdf", false},
        {"PDFs/../../a.pdf", false},
        {"/etc/passwd", false},
        {"Escape/a.pdf", false},
        {"Escape", false},
    };
    for (const auto& c : cases) {
        const std::optional<QString> destination
            = ZRRemoteLibraryManager::attachedFileDestination(libraryFolder, QString::fromUtf8(c.relative));
        EXPECT_EQ(destination.has_value(), c.allowed) << c.relative;
        // The slash matters: without it a neighbouring folder whose name merely begins like the
        // library's would pass.
        if (destination)
            EXPECT_TRUE(destination->startsWith(QDir::cleanPath(libraryFolder) + QLatin1Char('/'))) << c.relative;
    }
}

TEST_F(AttachedFileSyncTest, ARecordDownloadRegistersRevisionAndDigestAndABrokenOneLeavesNoFile)
{
    // The digest is made up and does not belong to the 4096 bytes served below, so finding it
    // later shows that it was taken from this record.
    ASSERT_TRUE(a->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, md5, is_primary, path) VALUES (?, ?, 1, ?)"),
        {newRevisionID(), QStringLiteral("0123abcd"), QStringLiteral("PDFs/good.pdf")}));
    memory->files.insert(QStringLiteral("/Library/PDFs/good.pdf"), QByteArray(4096, 'g'));
    memory->files.insert(QStringLiteral("/Library/PDFs/cut.pdf"), QByteArray(4096, 'c'));
    memory->broken.insert(QStringLiteral("/Library/PDFs/cut.pdf"));
    const QString pdfs = QDir(libraryFolder).filePath(QStringLiteral("PDFs"));

    const struct {
        const char* name;
        bool arrives;
    } cases[] = {{"good.pdf", true}, {"cut.pdf", false}};
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        std::promise<ZRError> done;
        // A plain int will do: it is raised before the promise is fulfilled and read after the
        // future has answered.
        int calls = 0;
        engine->downloadFileAtRemotePath(QStringLiteral("/Library/PDFs/") + name, QDir(pdfs).filePath(name), memory,
            [&](const std::optional<QVariantMap>& metadata, const ZRError& error) {
                ++calls;
                EXPECT_EQ(metadata.has_value(), c.arrives) << c.name;
                done.set_value(error);
            },
            {});
        const ZRError error = done.get_future().get();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(error.isNull(), c.arrives) << c.name;
        EXPECT_EQ(QFileInfo::exists(QDir(pdfs).filePath(name)), c.arrives) << c.name;
    }
    // No partial file is left behind, under its name or any other.
    EXPECT_EQ(namesIn(pdfs), QStringList{QStringLiteral("good.pdf")});
    EXPECT_EQ(readBytes(QDir(pdfs).filePath(QStringLiteral("good.pdf"))), QByteArray(4096, 'g'));
    // The local path was passed as an absolute one, yet the records are kept under the path
    // relative to the library folder.
    EXPECT_EQ(engine->knownRevisionForFileAtPath(QStringLiteral("PDFs/good.pdf")),
        QStringLiteral("rev-/Library/PDFs/good.pdf"));
    EXPECT_EQ(engine->knownChecksumForFileAtPath(QStringLiteral("PDFs/good.pdf")), QStringLiteral("0123abcd"));
    // The failed download leaves no revision behind, so the file does not count as known.
    EXPECT_FALSE(engine->knownRevisionForFileAtPath(QStringLiteral("PDFs/cut.pdf")));
}

TEST_F(AttachedFileSyncTest, ARefusedAccountLogsTheControllerOut)
{
    std::atomic<int> loggedOut{0};
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRRemoteLibraryManagerLoggedOut, QVariant(),
        [&](const ZRNotification&) { ++loggedOut; });
    // Answers 401 without touching the local path, so the engine has only the code to go by.
    struct Refusing final : ZRSymmetricFileAccessController {
        QString identifier() const override { return QStringLiteral("Memory"); }
        using ZRFileAccessController::loadFileAtRemotePath;
        void loadFileAtRemotePath(const QString&, const QString&, const QString&, ZRFileAccessOptions,
            ZRMetadataCompletion completion, ZRProgressCallback) override
        {
            completion(std::nullopt, ZRError(QStringLiteral("Remote"), 401, QStringLiteral("refused")));
        }
    };
    auto refusing = std::make_shared<Refusing>();
    // Needs a valid date to begin with, otherwise the check that it was cleared would prove
    // nothing.
    refusing->setLastSyncDate(QDateTime::currentDateTime());
    std::promise<ZRError> done;
    engine->downloadFileAtRemotePath(QStringLiteral("/Library/PDFs/x.pdf"),
        QDir(libraryFolder).filePath(QStringLiteral("PDFs/x.pdf")), refusing,
        [&](const std::optional<QVariantMap>&, const ZRError& error) { done.set_value(error); }, {});
    EXPECT_EQ(done.get_future().get().code(), 401);
    EXPECT_FALSE(refusing->lastSyncDate().isValid());
    EXPECT_EQ(loggedOut.load(), 1);
    // The handler refers to a counter on this stack frame, so it has to be removed before the test
    // returns.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AttachedFileSyncTest, QueuedDownloadsLandInTheLibraryFolderOrAreRefused)
{
    memory->files.insert(QStringLiteral("/Library/PDFs/Paper.pdf"), "paper");
    memory->files.insert(QStringLiteral("/library/Other/Case.pdf"), "case");
    memory->files.insert(QStringLiteral("/Elsewhere/x.pdf"), "elsewhere");
    // The bytes exist for the forbidden paths too, so these downloads cannot fail merely because
    // the remote has no such file.
    memory->files.insert(QStringLiteral("/Library/../x.pdf"), "climbs");
    memory->files.insert(QStringLiteral("/Library/Escape/x.pdf"), "through a link");
    memory->files.insert(QStringLiteral("/Library/PDFs/cut.pdf"), "cut off");
    memory->broken.insert(QStringLiteral("/Library/PDFs/cut.pdf"));
    const QString outside = zr::test::homePath(QStringLiteral("Outside"));
    QDir().mkpath(outside);
    QFile::link(outside, QDir(libraryFolder).filePath(QStringLiteral("Escape")));

    // The second entry begins with a lower-case "library" and still belongs to the base
    // "/Library", so letter case is ignored there. The lock entry has a code of its own, and the
    // three destinations outside the folder share another.
    const struct {
        const char* remote;
        const char* local; // relative to the library folder; empty: none
        qint64 code; // 0: no error
    } cases[] = {
        {"/Library/PDFs/Paper.pdf", "PDFs/Paper.pdf", 0},
        {"/library/Other/Case.pdf", "Other/Case.pdf", 0},
        {"/Library/Sync_Support/lock", "", 8},
        {"/Elsewhere/x.pdf", "", 17},
        {"/Library/../x.pdf", "", 17},
        {"/Library/Escape/x.pdf", "", 17},
        {"/Library/PDFs/cut.pdf", "", -1005},
    };
    // The lock is turned away before any load, while the destinations outside are loaded first and
    // refused afterwards. That makes six loads for these seven entries, and the repeated download
    // of Paper.pdf below brings the count to seven.
    for (const auto& c : cases) {
        const Download got = downloadQueued(QString::fromUtf8(c.remote));
        EXPECT_EQ(got.error.code(), c.code) << c.remote;
        EXPECT_EQ(got.error.isNull(), c.code == 0) << c.remote;
        // No path is expected with an error, not even the one the file would have had.
        const QString expected = *c.local ? QDir(libraryFolder).filePath(QString::fromUtf8(c.local)) : QString();
        EXPECT_EQ(QDir::cleanPath(got.path), QDir::cleanPath(expected)) << c.remote;
        // Accepts the file as it is. Refused downloads may come without a finish function.
        if (got.finish)
            got.finish(true);
    }
    EXPECT_EQ(readBytes(QDir(libraryFolder).filePath(QStringLiteral("PDFs/Paper.pdf"))), QByteArray("paper"));
    EXPECT_TRUE(namesIn(outside).isEmpty());
    // Finishing with NO puts the downloaded copy back in place of whatever
    // the caller made of the destination.
    const Download again = downloadQueued(QStringLiteral("/Library/PDFs/Paper.pdf"));
    ASSERT_TRUE(again.error.isNull());
    writeBytes(again.path, "edited by the caller");
    again.finish(false);
    EXPECT_EQ(readBytes(again.path), QByteArray("paper"));
    // This is where the path with the step up would have landed, next to the library folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(libraryFolder).absolutePath() + QStringLiteral("/x.pdf")));
    EXPECT_FALSE(QFileInfo::exists(QDir(libraryFolder).filePath(QStringLiteral("PDFs/cut.pdf"))));
    // The lock file never reached the remote.
    EXPECT_EQ(memory->loads.load(), 7);
    // Revisions are kept under the remote path given.
    EXPECT_EQ(engine->knownRevisionForFileAtPath(QStringLiteral("/Library/PDFs/Paper.pdf")),
        QStringLiteral("rev-/Library/PDFs/Paper.pdf"));
}

TEST_F(AttachedFileSyncTest, TransfersCancelledBeforeTheyRunReportTheirCodes)
{
    memory->files.insert(QStringLiteral("/Library/PDFs/a.pdf"), "a");
    const QString local = QDir(libraryFolder).filePath(QStringLiteral("PDFs/b.pdf"));
    writeBytes(local, "b");
    // With the queue suspended, both transfers are still waiting when they are cancelled, so the
    // outcome does not depend on timing.
    engine->operationQueue()->setSuspended(true);
    std::promise<ZRError> downloaded;
    std::promise<ZRError> uploaded;
    engine->downloadFileAtPath(QStringLiteral("/Library/PDFs/a.pdf"), memory,
        [&](const QString& path, const ZRError& error, const ZRRemoteLibraryManager::FileDownloadFinish&) {
            EXPECT_TRUE(path.isEmpty());
            downloaded.set_value(error);
        },
        {});
    engine->uploadFileAtPath(local, memory, [&](const ZRError& error) { uploaded.set_value(error); }, {});
    engine->operationQueue()->cancelAllOperations();
    // The queue runs again before the futures are waited for, so that it cannot hold back the
    // reports.
    engine->operationQueue()->setSuspended(false);
    // A cancelled download and a cancelled upload have different codes, 6 and 7, and a caller can
    // tell them apart.
    EXPECT_EQ(downloaded.get_future().get().code(), 6);
    EXPECT_EQ(uploaded.get_future().get().code(), 7);
    // Neither transfer got as far as the remote.
    EXPECT_EQ(memory->loads.load(), 0);
    EXPECT_TRUE(memory->sent.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(libraryFolder).filePath(QStringLiteral("PDFs/a.pdf"))));
}

TEST_F(AttachedFileSyncTest, AnUploadReplacesCreatesFoldersAndRecordsTheRemoteRevision)
{
    const QString local = QDir(libraryFolder).filePath(QStringLiteral("PDFs/up.pdf"));
    writeBytes(local, "upload me");
    std::promise<ZRError> done;
    engine->uploadFileAtPath(local, memory, [&](const ZRError& error) { done.set_value(error); }, {});
    EXPECT_TRUE(done.get_future().get().isNull());
    ASSERT_EQ(memory->sent.size(), 1);
    // The remote path is the engine's choice, so it is taken from what arrived instead of being
    // spelled out here.
    const QString remotePath = memory->sent.keys().first();
    EXPECT_EQ(memory->sent.value(remotePath), QByteArray("upload me"));
    EXPECT_EQ(memory->sentOptions, QList<ZRFileAccessOptions>{3});
    EXPECT_EQ(engine->knownRevisionForFileAtPath(remotePath), QStringLiteral("sent-") + remotePath);
    // The upload is noted twice under the remote path, in the revision records and among the
    // changed files, with the same revision.
    EXPECT_EQ(engine->changedFiles().value(remotePath).toString(), QStringLiteral("sent-") + remotePath);
}

TEST_F(AttachedFileSyncTest, ThePassDownloadsMissingFilesThenUploadsUnknownOnes)
{
    // An empty digest is stored as NULL and not as an empty text. Records without a digest serve
    // the download half of the test, those with one the upload half.
    const auto addRecord = [&](const QString& path, const QString& md5) {
        ASSERT_TRUE(a->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, md5, is_primary, path) VALUES (?, ?, 1, ?)"),
            {newRevisionID(), md5.isEmpty() ? QVariant() : QVariant(md5), path}));
    };
    const auto local = [&](const QString& relative) { return QDir(libraryFolder).filePath(relative); };
    // Uses the engine's own mapping, so the keys in the remote's table are the paths the pass will
    // ask for.
    const auto remote = [&](const QString& relative) {
        return ZRRemoteLibraryManager::remotePathForBaseRemotePath(memory->base, local(relative));
    };
    // Downloads: one missing file, one present, one whose record leads out.
    addRecord(QStringLiteral("PDFs/missing.pdf"), {});
    memory->files.insert(remote(QStringLiteral("PDFs/missing.pdf")), "from the remote");
    addRecord(QStringLiteral("PDFs/present.pdf"), {});
    writeBytes(local(QStringLiteral("PDFs/present.pdf")), "here");
    addRecord(QStringLiteral("../evil.pdf"), {});
    // The file is offered under both paths a climbing record could lead to. Its absence afterwards
    // is thus due to the pass and not to a missing remote file.
    memory->files.insert(QStringLiteral("/evil.pdf"), "evil");
    memory->files.insert(remote(QStringLiteral("../evil.pdf")), "evil");
    // Uploads: a folder standing first must not stop the others.
    addRecord(QStringLiteral("Folder"), QStringLiteral("f0"));
    QDir().mkpath(local(QStringLiteral("Folder")));
    addRecord(QStringLiteral("PDFs/new.pdf"), QStringLiteral("n1"));
    writeBytes(local(QStringLiteral("PDFs/new.pdf")), QByteArray(1000, 'n'));
    addRecord(QStringLiteral("PDFs/known.pdf"), QStringLiteral("k1"));
    writeBytes(local(QStringLiteral("PDFs/known.pdf")), "known");
    // The registered digest equals the one in the record, which marks the file as already uploaded
    // and spares even the metadata request.
    ASSERT_TRUE(engine->registerChecksum(QStringLiteral("k1"), QStringLiteral("PDFs/known.pdf"), nullptr));
    addRecord(QStringLiteral("PDFs/failing.pdf"), QStringLiteral("e1"));
    writeBytes(local(QStringLiteral("PDFs/failing.pdf")), "failing");
    // A server error is not the same as a missing file: the pass must not take it as leave to
    // upload.
    memory->failingMetadata.insert(remote(QStringLiteral("PDFs/failing.pdf")));
    addRecord(QStringLiteral("PDFs/same.pdf"), QStringLiteral("s2"));
    writeBytes(local(QStringLiteral("PDFs/same.pdf")), "same");
    memory->files.insert(remote(QStringLiteral("PDFs/same.pdf")), "same");
    // The digest is unknown but the registered revision equals the one the remote reports, so
    // there is nothing to send.
    ASSERT_TRUE(engine->registerRevision(
        QStringLiteral("rev-") + remote(QStringLiteral("PDFs/same.pdf")), QStringLiteral("PDFs/same.pdf"), nullptr));
    addRecord(QStringLiteral("PDFs/changed.pdf"), QStringLiteral("c2"));
    writeBytes(local(QStringLiteral("PDFs/changed.pdf")), QByteArray(3000, 'c'));
    // Here the remote has a file too, but no revision is registered for it, so the local copy goes
    // up.
    memory->files.insert(remote(QStringLiteral("PDFs/changed.pdf")), "older");

    std::mutex mutex;
    QList<double> progress;
    QStringList statuses;
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRRemoteLibraryManagerSyncProgressUpdated, QVariant(),
        [&](const ZRNotification& notification) {
            const auto status = notification.userInfo()
                                    .value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject)
                                    .value<ZRRemoteLibraryManagerStatus>();
            // Progress may be posted from other threads than the test's, so both lists are filled
            // under the lock.
            std::lock_guard lock(mutex);
            statuses.append(status.status());
            if (status.status() == QStringLiteral("Syncing…"))
                progress.append(status.progress());
        });
    // The checks below need the pass to be over when this call returns.
    offMainThread([&] { engine->syncExternalFilesWithFileAccessController(memory); });
    ZRNotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(readBytes(local(QStringLiteral("PDFs/missing.pdf"))), QByteArray("from the remote"));
    EXPECT_EQ(readBytes(local(QStringLiteral("PDFs/present.pdf"))), QByteArray("here"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(libraryFolder).absolutePath() + QStringLiteral("/evil.pdf")));
    // The single load is missing.pdf: a file already present is not fetched, and the record that
    // leads out is dropped before the remote is asked.
    EXPECT_EQ(memory->loads.load(), 1);
    EXPECT_TRUE(engine->attachedFilesDownloading().isEmpty());

    QStringList uploaded = memory->sent.keys();
    uploaded.sort();
    // Four files are asked about: new, failing, same and changed. The remote does not know the
    // first, the second errs, the third matches its registered revision and the fourth does not,
    // which leaves two uploads.
    EXPECT_EQ(uploaded, (QStringList{remote(QStringLiteral("PDFs/changed.pdf")), remote(QStringLiteral("PDFs/new.pdf"))}));
    EXPECT_EQ(engine->knownChecksumForFileAtPath(QStringLiteral("PDFs/new.pdf")), QStringLiteral("n1"));
    EXPECT_EQ(engine->knownChecksumForFileAtPath(QStringLiteral("PDFs/changed.pdf")), QStringLiteral("c2"));
    // No digest is recorded for a file that was not sent, so it still counts as unknown.
    EXPECT_FALSE(engine->knownChecksumForFileAtPath(QStringLiteral("PDFs/failing.pdf")));
    // The known file was not even asked about.
    EXPECT_EQ(memory->metadataRequests.load(), 4);

    ASSERT_FALSE(statuses.isEmpty());
    // Downloads come before uploads, which is why their status is the first one seen.
    EXPECT_EQ(statuses.first(), QStringLiteral("Downloading files…"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    for (double value : progress)
        EXPECT_LE(value, 1.0);
}

// Each publication hears of its files' downloads: hardly begun as each
// starts and while another of its files is still on the way, done when the
// last ends, failed or not; each file that arrived updates its publication's
// "pdf" and its own record's "md5". A publication with nothing to download
// hears nothing.
TEST_F(AttachedFileSyncTest, ThePassTellsEachPublicationOfItsDownloadsAndFiles)
{
    const auto local = [&](const QString& relative) { return QDir(libraryFolder).filePath(relative); };
    const auto remote = [&](const QString& relative) {
        return ZRRemoteLibraryManager::remotePathForBaseRemotePath(memory->base, local(relative));
    };
    struct File {
        const char* publication;
        const char* path;
        // Arrives is served whole, Breaks loses its connection halfway, and Present already lies
        // in the library folder and is not offered by the remote.
        enum { Arrives, Breaks, Present } kind;
    };
    const File files[] = {
        {"P-TWO-FILES", "PDFs/first.pdf", File::Arrives},
        {"P-TWO-FILES", "PDFs/second.pdf", File::Arrives},
        {"P-BROKEN", "PDFs/broken.pdf", File::Breaks},
        {"P-PRESENT", "PDFs/present.pdf", File::Present},
    };
    // Record IDs are made anew on each run, so they are kept by path for the expected texts at the
    // end.
    QHash<QString, QString> recordOfPath;
    for (const char* publication : {"P-TWO-FILES", "P-BROKEN", "P-PRESENT"})
        ASSERT_TRUE(a->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title, type, subtype) VALUES (?, ?, 400, 400)"),
            {QString::fromLatin1(publication), QString::fromLatin1(publication)}));
    for (const File& file : files) {
        const QString path = QString::fromLatin1(file.path);
        const QString record = newRevisionID();
        recordOfPath.insert(path, record);
        ASSERT_TRUE(a->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, object_id, md5, is_primary, path) VALUES (?, ?, ?, 0, ?)"),
            {record, QString::fromLatin1(file.publication), QStringLiteral("md5-") + path, path}));
        if (file.kind == File::Present)
            writeBytes(local(path), "here");
        else
            memory->files.insert(remote(path), "bytes of " + path.toUtf8());
        // Added on top of the bytes stored just above, since a broken load needs something to cut
        // in half.
        if (file.kind == File::Breaks)
            memory->broken.insert(remote(path));
    }
    // Fixes the order of events: both loads start, second.pdf ends, then first.pdf. The
    // publication should hear 0.0001 twice for the starts, 0.0001 again when second.pdf ends with
    // the other still on the way, and 1 at the last end.
    memory->overlapping = {remote(QStringLiteral("PDFs/first.pdf")), remote(QStringLiteral("PDFs/second.pdf"))};

    std::mutex mutex;
    QStringList progress;
    QStringList updates;
    const QString publicationUpdated = zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update"));
    const QString fileUpdated = zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("update"));
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRPDFDownloadUpdateProgressedNotification, QVariant(),
        [&](const ZRNotification& notification) {
            // The object can be gone or of another kind. A question mark then stands for its ID
            // and shows up in the comparison, where a null pointer would crash.
            const auto object = ZRObjectReference::fromVariant(notification.object()).pointer<ZRManagedObject>();
            std::lock_guard lock(mutex);
            progress.append(QStringLiteral("%1 %2").arg(object ? object->uuid() : QStringLiteral("?"))
                                .arg(notification.userInfo().value(QStringLiteral("progress")).toDouble()));
        });
    for (const QString& name : {publicationUpdated, fileUpdated})
        ZRNotificationCenter::defaultCenter().addObserver(this, name, QVariant(), [&, name](const ZRNotification& notification) {
            // The name is captured by value because the loop variable does not live as long as the
            // handler.
            const auto object = zr::managedObject(notification);
            std::lock_guard lock(mutex);
            updates.append(QStringLiteral("%1 %2 %3")
                               .arg(name == publicationUpdated ? QStringLiteral("publication") : QStringLiteral("file"),
                                   object ? object->uuid() : QStringLiteral("?"),
                                   notification.userInfo().value(ZRTomelyPropertyKey).toStringList().join(QLatin1Char(','))));
        });
    memory->manual = true;
    offMainThread([&] { engine->syncExternalFilesWithFileAccessController(memory); });
    // The update notifications are delivered on the main thread.
    zr::test::runMainLoopUntil([&] {
        // The handler adds to the list under the same lock, so the size is read under it too. Four
        // is the number of updates expected at the end.
        std::lock_guard lock(mutex);
        return updates.size() >= 4;
    }, std::chrono::seconds(10));
    // The condition is never met, so the loop simply turns for another 50 ms. A surplus update
    // gets the chance to arrive and spoil the exact comparison below.
    zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    ZRNotificationCenter::defaultCenter().removeObserver(this);

    std::lock_guard lock(mutex);
    // Both of the first publication's files start before either ends; the
    // one that ends first leaves the other under way.
    EXPECT_EQ(progress.filter(QStringLiteral("P-TWO-FILES")),
        (QStringList{QStringLiteral("P-TWO-FILES 0.0001"), QStringLiteral("P-TWO-FILES 0.0001"),
            QStringLiteral("P-TWO-FILES 0.0001"), QStringLiteral("P-TWO-FILES 1")}));
    // A failed download ends with 1 as well, so a publication is not left looking as if it were
    // still loading.
    EXPECT_EQ(progress.filter(QStringLiteral("P-BROKEN")),
        (QStringList{QStringLiteral("P-BROKEN 0.0001"), QStringLiteral("P-BROKEN 1")}));
    EXPECT_TRUE(progress.filter(QStringLiteral("P-PRESENT")).isEmpty()) << progress.join(QLatin1Char('\n')).toStdString();
    // Four for the publication with two files and two for the broken one, so no other object was
    // reported.
    EXPECT_EQ(progress.size(), 6) << progress.join(QLatin1Char('\n')).toStdString();
    // The order of the updates is not promised, so both lists are sorted first.
    QStringList sorted = updates;
    sorted.sort();
    // Each file that arrived gives one update for its record and one for its publication, which is
    // why the publication's line stands here twice. The broken file adds none.
    QStringList expected{QStringLiteral("file %1 md5").arg(recordOfPath.value(QStringLiteral("PDFs/first.pdf"))),
        QStringLiteral("file %1 md5").arg(recordOfPath.value(QStringLiteral("PDFs/second.pdf"))),
        QStringLiteral("publication P-TWO-FILES pdf"), QStringLiteral("publication P-TWO-FILES pdf")};
    expected.sort();
    EXPECT_EQ(sorted, expected);
}

TEST_F(AttachedFileSyncTest, APassIsSkippedUnlessTheControllerAsksForIt)
{
    // The record's file is missing locally and the remote has it, so a pass that did run would
    // show itself by a load.
    ASSERT_TRUE(a->executeSQL(QStringLiteral("INSERT INTO PDF (uuid, md5, is_primary, path) VALUES (?, ?, 1, ?)"),
        {newRevisionID(), QStringLiteral("m"), QStringLiteral("PDFs/gone.pdf")}));
    memory->files.insert(QStringLiteral("/Library/PDFs/gone.pdf"), "x");
    memory->manual = false;
    std::atomic<int> posted{0};
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRRemoteLibraryManagerSyncProgressUpdated, QVariant(),
        [&](const ZRNotification&) { ++posted; });
    offMainThread([&] { engine->syncExternalFilesWithFileAccessController(memory); });
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    // Neither counter ever goes down, so a sum of zero means that neither loads nor metadata
    // requests were made.
    EXPECT_EQ(memory->loads.load() + memory->metadataRequests.load(), 0);
    EXPECT_EQ(posted.load(), 0);
}

} // namespace
