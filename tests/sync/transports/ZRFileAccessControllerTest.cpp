/*
 * Exercises the file access controller base through two small subclasses, one that answers
 * metadata loads from a table and one that overrides nothing. The fixture hands out a transport
 * with a three-entry listing of /lib, which a test may turn into a failing one before it makes a
 * call. Blocking forms are called through a helper thread, while the asynchronous forms of the
 * bare controller are called directly and their answers counted. The remaining tests check what is
 * stored: uploaded patches through a revision store, and the sync date and download choice through
 * the user defaults.
 */
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// A transport that answers metadata loads from a table, on another thread,
// and counts them.
class TableTransport final : public ZRSymmetricFileAccessController {
public:
    // Set the table and the error before starting a load. They are copied on the calling thread
    // when the load starts, so a later change does not reach an answer already queued.
    QVariantMap listing;
    // When set, this wins over the listing and the load answers without metadata.
    ZRError failure;
    std::atomic<int> loads{0};

    void loadMetadataForRemoteFilePath(const QString&, ZRMetadataCompletion completion) override
    {
        // Counted before anything is queued, so a count of zero proves that no load was started,
        // not merely that none has answered yet.
        ++loads;
        // The block carries its own copies and does not touch this object again. Answering from a
        // queue thread makes the blocking forms wait for a completion that arrives elsewhere.
        ZRDispatchQueue::global().async([listing = listing, failure = failure, completion] {
            if (failure)
                completion(std::nullopt, failure);
            else
                completion(listing, ZRError());
        });
    }
    // Ends up in the defaults key of the sync date test, lastSyncDate-Dropbox.
    QString identifier() const override { return QStringLiteral("Dropbox"); }
};

QVariantMap item(const QString& path, const QString& type)
{
    return {{ZRRemoteFileInfoPathKey, path}, {ZRRemoteFileInfoFileTypeKey, type}};
}

// The blocking forms refuse the main thread, so the tests call them from
// another one.
template <class Function> auto offMain(Function function)
{
    // The async policy forces a new thread; the default policy may defer the function to get(),
    // which would run it on the calling thread and have it refused. get() waits for the end, so
    // lambdas may capture locals by reference.
    return std::async(std::launch::async, function).get();
}

class FileAccessContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        transport = std::make_shared<TableTransport>();
        // One file, one folder whose path ends in a slash, and one entry of a third type. The
        // slash has to be stripped before the last path component gives a name.
        transport->listing = {{ZRRemoteFileInfoDirectoryContentKey,
            QVariantList{item(QStringLiteral("/lib/readme.txt"), ZRRemoteFileTypeFile),
                item(QStringLiteral("/lib/Patches/"), ZRRemoteFileTypeDirectory),
                item(QStringLiteral("/lib/pipe"), QStringLiteral("Special"))}}};
    }
    std::shared_ptr<TableTransport> transport;
};

TEST_F(FileAccessContract, ListingKeepsFilesAndFoldersOnlyInOrder)
{
    const std::optional<QStringList> names = offMain([&] {
        ZRError error;
        return transport->directoryListingAtRemotePathForDownload(QStringLiteral("/lib"), &error);
    });
    ASSERT_TRUE(names);
    // "/lib/Patches/" becomes Patches and the pipe is dropped. The order is that of the table;
    // sorting would put Patches first.
    EXPECT_EQ(*names, QStringList({QStringLiteral("readme.txt"), QStringLiteral("Patches")}));
}

TEST_F(FileAccessContract, ExistenceIgnoresLetterCase)
{
    struct Case {
        const char* name;
        bool exists;
    };
    // The transport overrides only the metadata load, so existence must be worked out from the
    // listing. pipe is in the table but is neither file nor folder, so it counts as absent, just
    // like Checkpoints, which is not listed.
    for (const Case& test : {Case{"Patches", true}, Case{"patches", true}, Case{"README.TXT", true},
             Case{"pipe", false}, Case{"Checkpoints", false}}) {
        SCOPED_TRACE(test.name);
        const bool exists = offMain([&] {
            ZRError error;
            return transport->fileExistsForDownload(QString::fromLatin1(test.name), QStringLiteral("/lib"), &error);
        });
        EXPECT_EQ(exists, test.exists);
    }
}

TEST_F(FileAccessContract, FailingListingAnswersNoWithItsError)
{
    transport->failure = ZRError(QStringLiteral("TestDomain"), 404, QStringLiteral("not found"));
    ZRError error;
    // The helper thread fills in this thread's error variable; offMain returns only after that, so
    // reading it below is no race.
    const bool exists = offMain(
        [&] { return transport->fileExistsForDownload(QStringLiteral("Patches"), QStringLiteral("/lib"), &error); });
    EXPECT_FALSE(exists);
    EXPECT_EQ(error.code(), 404);
    // A failed listing has no value, which keeps it apart from the empty list of an empty folder.
    EXPECT_FALSE(offMain([&] {
        ZRError listingError;
        return transport->directoryListingAtRemotePathForUpload(QStringLiteral("/lib"), &listingError).has_value();
    }));
}

TEST_F(FileAccessContract, BlockingFormsRefuseTheMainThreadWithoutStartingAnything)
{
    zr::test::LogCapture log;
    ZRError error;
    // The test body runs on the main thread, so these calls are made without offMain.
    EXPECT_FALSE(transport->directoryListingAtRemotePath(QStringLiteral("/lib"), &error));
    EXPECT_EQ(error.code(), ZRFileAccessErrorCalledOnMainThread);
    EXPECT_FALSE(transport->sendFileAtPath(QStringLiteral("/tmp/a"), QStringLiteral("/a"), &error));
    EXPECT_FALSE(transport->createRemoteDirectoryAtPath(QStringLiteral("/a"), &error));
    EXPECT_FALSE(transport->loadFileAtRemotePath(QStringLiteral("/a"), QStringLiteral("/tmp/a"), &error));
    EXPECT_EQ(transport->loads.load(), 0);
    // One message for each of the four refused calls; the lower bound tolerates further matching
    // lines.
    EXPECT_GE(log.count(QStringLiteral("should NOT be called on the main thread")), 4);
}

// The base offers none of the primitives; each answers at once (before it
// returns), so nothing waits for ever on a completion that never comes.
TEST(FileAccessBase, UnsupportedOperationsAnswerAtOnce)
{
    // Overrides nothing, so the calls below reach the base's own implementations.
    class Bare final : public ZRFileAccessController { };
    const auto bare = std::make_shared<Bare>();
    int answers = 0;
    const auto metadataAnswer = [&answers](const std::optional<QVariantMap>& metadata, const ZRError& error) {
        EXPECT_FALSE(metadata);
        EXPECT_EQ(error.domain(), ZRFileAccessErrorDomain);
        EXPECT_EQ(error.code(), ZRFileAccessErrorNotSupported);
        ++answers;
    };
    bare->loadMetadataForReadingAtPath(QStringLiteral("/"), metadataAnswer);
    bare->loadMetadataForWritingAtPath(QStringLiteral("/"), metadataAnswer);
    bare->sendFileAtPath(QStringLiteral("/tmp/a"), QStringLiteral("/a"), metadataAnswer, nullptr);
    bare->loadFileAtRemotePath(QStringLiteral("/a"), QStringLiteral("/tmp/a"), metadataAnswer, nullptr);
    bare->createRemoteDirectoryAtPath(QStringLiteral("/a"), metadataAnswer);
    // This completion has no error argument, so an unsupported query can only show as an empty
    // list.
    bare->metadataForFilesMatchingQuery(QStringLiteral("Tomely-Library.json"), 0, [&](const QVariantList& found) {
        EXPECT_TRUE(found.isEmpty());
        ++answers;
    });
    bare->deleteFileAtRemotePath(QStringLiteral("/a"), [&](const ZRError& error) {
        EXPECT_EQ(error.code(), ZRFileAccessErrorNotSupported);
        ++answers;
    });
    bare->loadAccountNameOnCompletion([&](const QString& name, const ZRError& error) {
        EXPECT_TRUE(name.isNull());
        EXPECT_TRUE(error);
        ++answers;
    });
    bare->loadAvailableSpaceOnCompletion([&](std::optional<qint64> bytes, const ZRError& error) {
        EXPECT_FALSE(bytes);
        EXPECT_TRUE(error);
        ++answers;
    });
    bare->loadRemainingSpaceOnCompletion([&](std::optional<qint64>, const ZRError& error) {
        EXPECT_TRUE(error);
        ++answers;
    });
    // Five answers came through metadataAnswer and five through their own lambdas. There is no
    // wait before this line, so a late answer would be missed and fail the count. ASSERT ends the
    // test here, because a missing answer could leave the blocking calls below waiting.
    ASSERT_EQ(answers, 10);

    // So the blocking forms return with the error.
    const auto blockingError = [&](const std::function<bool(ZRError*)>& call) {
        // Off the main thread, the code that comes back is the operation's own and not the
        // main-thread refusal.
        return offMain([&] {
            ZRError error;
            EXPECT_FALSE(call(&error));
            return error.code();
        });
    };
    EXPECT_EQ(blockingError([&](ZRError* error) {
        return bare->sendFileAtPath(QStringLiteral("/tmp/a"), QStringLiteral("/a"), error);
    }), ZRFileAccessErrorNotSupported);
    EXPECT_EQ(blockingError([&](ZRError* error) { return bare->createRemoteDirectoryAtPath(QStringLiteral("/a"), error); }),
        ZRFileAccessErrorNotSupported);
    EXPECT_EQ(blockingError([&](ZRError* error) {
        return bare->loadFileAtRemotePath(QStringLiteral("/a"), QStringLiteral("/tmp/a"), error);
    }), ZRFileAccessErrorNotSupported);
    EXPECT_EQ(blockingError([&](ZRError* error) {
        return bare->directoryListingAtRemotePath(QStringLiteral("/"), error).has_value();
    }), ZRFileAccessErrorNotSupported);

    EXPECT_TRUE(bare->identifier().isNull());
    EXPECT_TRUE(bare->remoteLibraryPathForReading().isNull());
    EXPECT_TRUE(bare->canSync());
    EXPECT_FALSE(bare->shouldUploadPatchesFromOtherDevices());
}

TEST_F(FileAccessContract, UploadedPatchesGoThroughTheStore)
{
    ZRError error;
    // Without a store the update reports success but keeps nothing, so reading the set back gives
    // no value, and A is not in the set read later.
    EXPECT_TRUE(transport->updateUploadedPatchesWithNewPatches({QStringLiteral("A")}, &error));
    EXPECT_FALSE(transport->uploadedPatchesWithError(&error));

    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("uploadedpatches.plist"));
    transport->setRevisionStore(std::make_shared<ZRRevisionStore>(path));
    EXPECT_TRUE(transport->updateUploadedPatchesWithNewPatches({QStringLiteral("B"), QStringLiteral("C")}, &error));
    EXPECT_EQ(transport->uploadedPatchesWithError(&error), QSet<QString>({QStringLiteral("B"), QStringLiteral("C")}));
    // A separate store object over the same path must see both revisions, so the update cannot
    // live in the first object alone.
    EXPECT_EQ(ZRRevisionStore(path).storedRevisions().size(), 2);
}

TEST_F(FileAccessContract, LastSyncDateWritesItsOwnKeyAndTheOneAcrossAll)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Needs defaults that hold no date for this identifier yet; a transport that has never synced
    // answers with an invalid date.
    EXPECT_FALSE(transport->lastSyncDate().isValid());
    transport->setLastSyncDate(date);
    EXPECT_EQ(defaults->dateForKey(QStringLiteral("lastSyncDate-Dropbox")), date);
    EXPECT_EQ(defaults->dateForKey(QStringLiteral("lastSyncDateAcrossAll")), date);
    EXPECT_EQ(transport->lastSyncDate(), date);
}

TEST_F(FileAccessContract, DownloadChoiceIsStoredInTheDefaults)
{
    transport->setShouldAutomaticallyDownloadExternalFiles(false);
    // Unlike the sync date's own key, this key carries no transport identifier.
    EXPECT_EQ(ZRUserDefaults::standardUserDefaults()->objectForKey(QStringLiteral("synchronizesAssociatedFiles")),
              QVariant(false));
    EXPECT_TRUE(transport->shouldAutomaticallyDownloadExternalFiles());
}

} // namespace
