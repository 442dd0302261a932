/*
 * Runs the shared folder transport on a real directory tree and checks that its operations stay
 * within one root folder. The fixture lays out a library folder, a folder outside it and a source
 * file, then makes a controller over the library; wrappers turn its asynchronous calls into
 * blocking ones that return an Answer. Remote paths start at the root, where "/" is the root
 * itself, while paths in returned metadata are full paths on disk. Failures are told apart by
 * system error codes, such as EACCES for a path that leaves the root. The last tests cover the
 * process-wide controller, which they reset before asking for it.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace zr::test::sync;
using Controller = ZRSharedLibraryFileAccessController;

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = zr::test::testHomePath();
        // The root lies two levels below home, so two steps up from it reach home and its outside
        // folder. The escaping paths further down depend on this depth.
        root = home + QStringLiteral("/Dropbox/Library.tomely3");
        outside = home + QStringLiteral("/outside");
        // writeFile makes missing parent folders, so these lines also create the root, Patches and
        // outside before the controller is made.
        writeFile(root + QStringLiteral("/Patches/p1"), "patch one");
        writeFile(root + QStringLiteral("/readme.txt"), "hello");
        writeFile(outside + QStringLiteral("/secret.txt"), "secret");
        writeFile(home + QStringLiteral("/source.bin"), "new content");
        // The trailing "/./" has to be removed by create(); the first test compares jailRoot()
        // with the plain path.
        controller = Controller::create(root + QStringLiteral("/./"), QStringLiteral("Dropbox"));
        // A fatal failure in SetUp keeps the test body from running, so the tests use the
        // controller without checking it again.
        ASSERT_TRUE(controller);
    }

    Answer metadata(const QString& path)
    {
        // waitFor calls this lambda before it returns, so capturing the arguments by reference is
        // enough.
        return waitFor([&](ZRMetadataCompletion done) { controller->loadMetadataForRemoteFilePath(path, done); });
    }
    Answer send(const QString& local, const QString& remote, ZRFileAccessOptions options)
    {
        return waitFor(
            [&](ZRMetadataCompletion done) { controller->sendFileAtPath(local, remote, options, done, nullptr); });
    }
    Answer load(const QString& remote, const QString& local)
    {
        return waitFor(
            [&](ZRMetadataCompletion done) { controller->loadFileAtRemotePath(remote, local, done, nullptr); });
    }
    Answer createFolder(const QString& remote)
    {
        return waitFor([&](ZRMetadataCompletion done) { controller->createRemoteDirectoryAtPath(remote, done); });
    }
    ZRError remove(const QString& remote)
    {
        // Deletion completes with an error alone, so the inner lambda adds empty metadata to fit
        // the form that waitFor expects. Success therefore shows as an error that tests false, not
        // as metadata.
        const Answer answer = waitFor([&](ZRMetadataCompletion done) {
            controller->deleteFileAtRemotePath(remote, [done](const ZRError& error) { done(std::nullopt, error); });
        });
        // Checked here so that each deletion made through this helper is also tested for answering
        // exactly once.
        EXPECT_EQ(answer.calls, 1);
        return answer.error;
    }
    void link(const QString& target, const QString& at)
    {
        // The target is stored in the link as given, so it may be relative to the link's folder
        // and need not exist. ASSERT needs a function that returns void, and it leaves only this
        // helper, not the calling test.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

    QString home, root, outside;
    std::shared_ptr<Controller> controller;
};

TEST_F(SharedFolder, RootIsStandardisedAndTheLibraryPathIsSlash)
{
    EXPECT_EQ(controller->jailRoot(), root);
    EXPECT_EQ(controller->remoteLibraryPathForReading(), QStringLiteral("/"));
    EXPECT_EQ(controller->remoteLibraryPathForWriting(), QStringLiteral("/"));
    EXPECT_EQ(controller->getJailedPath(QStringLiteral("/Patches/p1")), root + QStringLiteral("/Patches/p1"));
    // Without a name, the identifier is built from the root path, so controllers over different
    // folders get different identifiers.
    EXPECT_EQ(Controller::create(root)->identifier(), QStringLiteral("shared-library-") + root);
    EXPECT_FALSE(Controller::create(QString()));
}

TEST_F(SharedFolder, MetadataOfTheRootListsEachChildWithItsFullPath)
{
    const Answer answer = metadata(QStringLiteral("/"));
    ASSERT_TRUE(answer.metadata) << answer.error.debugDescription().toStdString();
    EXPECT_EQ(answer.calls, 1);
    // The root's own answer carries nothing but the contents key; path, type and date appear only
    // on the children.
    EXPECT_EQ(answer.metadata->keys(), QStringList({ZRRemoteFileInfoDirectoryContentKey}));
    const QVariantList children = answer.metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList();
    ASSERT_EQ(children.size(), 2);
    for (const QVariant& child : children) {
        const QVariantMap item = child.toMap();
        const QString path = item.value(ZRRemoteFileInfoPathKey).toString();
        EXPECT_TRUE(path == root + QStringLiteral("/Patches") || path == root + QStringLiteral("/readme.txt"));
        EXPECT_EQ(item.value(ZRRemoteFileInfoFileTypeKey).toString(),
            path.endsWith(QStringLiteral("Patches")) ? ZRRemoteFileTypeDirectory : ZRRemoteFileTypeFile);
        EXPECT_EQ(item.value(ZRRemoteFileInfoServerModificationDateKey).toDateTime(),
            QFileInfo(path).lastModified().toUTC());
        EXPECT_EQ(item.value(ZRRemoteFileInfoIsDeletedKey), QVariant(false));
        // Four of the six entries are checked by name above. The exact count makes the test fail
        // when a key is added or dropped.
        EXPECT_EQ(item.size(), 6);
    }
}

TEST_F(SharedFolder, MetadataOfAFileIsAOneElementListing)
{
    const Answer answer = metadata(QStringLiteral("/readme.txt"));
    ASSERT_TRUE(answer.metadata);
    const QVariantList items = answer.metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList();
    ASSERT_EQ(items.size(), 1);
    // Five is the length of "hello". A single file comes in the same shape as a folder listing, so
    // a caller can read both in one way.
    EXPECT_EQ(items[0].toMap().value(ZRRemoteFileInfoSizeInBytesKey).toLongLong(), 5);
    EXPECT_EQ(items[0].toMap().value(ZRRemoteFileInfoPathKey).toString(), root + QStringLiteral("/readme.txt"));
}

TEST_F(SharedFolder, MetadataOfAMissingPathIsTheSystemsError)
{
    const Answer answer = metadata(QStringLiteral("/Patches/none"));
    EXPECT_FALSE(answer.metadata);
    // Patches exists and the path stays inside the root, so the answer is ENOENT and not EACCES.
    EXPECT_EQ(answer.error.code(), ENOENT);
    EXPECT_EQ(answer.calls, 1);
}

TEST_F(SharedFolder, LinkInsideTheJailAnswersOnceForItsDestination)
{
    link(QStringLiteral("Patches"), root + QStringLiteral("/relative"));
    link(root + QStringLiteral("/Patches/p1"), root + QStringLiteral("/absolute"));
    const Answer folder = metadata(QStringLiteral("/relative"));
    EXPECT_EQ(folder.calls, 1);
    // The listing is that of Patches, the link's destination. Following the link must not add a
    // second answer for the link itself.
    EXPECT_EQ(namesIn(folder.metadata), QStringList({QStringLiteral("p1")}));
    const Answer file = metadata(QStringLiteral("/absolute"));
    ASSERT_TRUE(file.metadata);
    // The path reported is the destination's, so a caller that asked for /absolute gets a
    // different name back.
    EXPECT_EQ(file.metadata->value(ZRRemoteFileInfoDirectoryContentKey).toList()[0].toMap().value(
                  ZRRemoteFileInfoPathKey),
        QVariant(root + QStringLiteral("/Patches/p1")));
    // A link below a folder is taken relative to its own folder, as the file
    // system takes it.
    link(QStringLiteral("p1"), root + QStringLiteral("/Patches/again"));
    // Only Patches holds a p1. Taken from the root instead, the target would be missing and there
    // would be no metadata.
    EXPECT_TRUE(metadata(QStringLiteral("/Patches/again")).metadata);
}

// ".." must not lead out of the shared folder, by text or through links, in
// any operation.
TEST_F(SharedFolder, PathsThatLeaveTheRootAreRefused)
{
    link(outside, root + QStringLiteral("/outlink"));
    // Two steps up from Patches is the folder that holds the root, so this link leaves the root
    // whether or not its target exists.
    link(QStringLiteral("../../outside"), root + QStringLiteral("/Patches/updir"));
    // Absolute, beginning with the root but climbing out of it.
    link(root + QStringLiteral("/../../outside"), root + QStringLiteral("/climb"));
    // The first path climbs two levels, from the root to home. The second enters Patches first and
    // so needs three. The others leave through a link in the middle of the path, or by a bare ".."
    // without a leading slash.
    const QStringList escapes = {QStringLiteral("/../../outside/secret.txt"),
        QStringLiteral("Patches/../../../outside/secret.txt"), QStringLiteral("/outlink/secret.txt"),
        QStringLiteral("/Patches/updir/secret.txt"), QStringLiteral(".."), QStringLiteral("/climb/secret.txt")};
    for (const QString& path : escapes) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(metadata(path).error.code(), EACCES);
        EXPECT_EQ(load(path, home + QStringLiteral("/stolen")).error.code(), EACCES);
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/stolen")));
        // The source exists and replacing is allowed, so neither a missing source nor an existing
        // target can be the cause of the refusal.
        EXPECT_EQ(send(home + QStringLiteral("/source.bin"), path, ZRFileAccessOptionReplaceExisting).error.code(),
            EACCES);
        EXPECT_EQ(remove(path).code(), EACCES);
        EXPECT_EQ(createFolder(path + QStringLiteral("/made")).error.code(), EACCES);
    }
    // Error codes alone would not reveal a write that happened before the refusal, so the outside
    // folder is checked for changed contents and for new entries.
    EXPECT_EQ(readFile(outside + QStringLiteral("/secret.txt")), QByteArray("secret"));
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"secret.txt"}));
    // ".." that stays inside is fine.
    EXPECT_TRUE(metadata(QStringLiteral("/Patches/../readme.txt")).metadata);
    // Deleting a link removes the link, never what it leads to.
    EXPECT_FALSE(remove(QStringLiteral("/outlink")));
    // The same link was refused above as a step on the way to secret.txt. Deletion leaves the last
    // step of a path unresolved, so the link itself can be removed.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/outlink")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/secret.txt")));
}

TEST_F(SharedFolder, LinkLoopsStopAfterEightHops)
{
    link(QStringLiteral("self"), root + QStringLiteral("/self"));
    link(QStringLiteral("pong"), root + QStringLiteral("/ping"));
    link(QStringLiteral("ping"), root + QStringLiteral("/pong"));
    // The loop may be the whole path or, as in /self/child, a step in the middle; both end in
    // ELOOP with a single answer.
    for (const char* path : {"/self", "/ping", "/self/child"}) {
        SCOPED_TRACE(path);
        const Answer answer = metadata(QString::fromLatin1(path));
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.error.code(), ELOOP);
    }
    // A chain of exactly eight links is followed; one of nine is not.
    QString previous = QStringLiteral("readme.txt");
    for (int index = 1; index <= 9; ++index) {
        const QString name = QStringLiteral("chain%1").arg(index);
        // chain1 leads to readme.txt and each later link to the one before it, so chain8 takes
        // eight hops to the file and chain9 takes nine.
        link(previous, root + QLatin1Char('/') + name);
        previous = name;
    }
    EXPECT_TRUE(metadata(QStringLiteral("/chain8")).metadata);
    EXPECT_EQ(metadata(QStringLiteral("/chain9")).error.code(), ELOOP);
}

TEST_F(SharedFolder, SendingToAFolderCopiesIntoItUnderItsOwnName)
{
    // /Patches already exists, yet the call does not fail with EEXIST without the replace option:
    // an existing folder is a place to copy into, not a target to replace.
    const Answer answer = send(home + QStringLiteral("/source.bin"), QStringLiteral("/Patches"), 0);
    ASSERT_TRUE(answer.metadata) << answer.error.debugDescription().toStdString();
    // The path sits directly in the answer here, not inside a one-element listing as for a
    // metadata load.
    EXPECT_EQ(answer.metadata->value(ZRRemoteFileInfoPathKey).toString(), root + QStringLiteral("/Patches/source.bin"));
    EXPECT_EQ(readFile(root + QStringLiteral("/Patches/source.bin")), QByteArray("new content"));
    // The copy keeps the source's modification time; a plain copy would carry the time of copying.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/Patches/source.bin")).lastModified(),
        QFileInfo(home + QStringLiteral("/source.bin")).lastModified());
}

TEST_F(SharedFolder, OptionsReplaceAndCreateParents)
{
    const QString local = home + QStringLiteral("/source.bin");
    EXPECT_EQ(send(local, QStringLiteral("/readme.txt"), 0).error.code(), EEXIST);
    EXPECT_EQ(readFile(root + QStringLiteral("/readme.txt")), QByteArray("hello"));
    // Replacing alone does not create folders, so the missing parent /a/b is reported as ENOENT.
    EXPECT_EQ(send(local, QStringLiteral("/a/b/c.bin"), ZRFileAccessOptionReplaceExisting).error.code(), ENOENT);
    // With 3 both effects are on: readme.txt is replaced here, and the folders a and b are made
    // for c.bin below.
    EXPECT_TRUE(send(local, QStringLiteral("/readme.txt"), 3).metadata);
    EXPECT_EQ(readFile(root + QStringLiteral("/readme.txt")), QByteArray("new content"));
    EXPECT_TRUE(send(local, QStringLiteral("/a/b/c.bin"), 3).metadata);
    EXPECT_EQ(readFile(root + QStringLiteral("/a/b/c.bin")), QByteArray("new content"));
}

TEST_F(SharedFolder, LoadNeverReplacesALocalFile)
{
    const QString local = home + QStringLiteral("/copy.txt");
    EXPECT_TRUE(load(QStringLiteral("/readme.txt"), local).metadata);
    EXPECT_EQ(readFile(local), QByteArray("hello"));
    // Loading takes no replace option. A different remote file does not overwrite the local one,
    // and the first contents stay in place.
    EXPECT_EQ(load(QStringLiteral("/Patches/p1"), local).error.code(), EEXIST);
    EXPECT_EQ(readFile(local), QByteArray("hello"));
}

TEST_F(SharedFolder, DeleteAndCreateFolder)
{
    // Both levels are created by one call; unlike sending, this needs no option.
    const Answer made = createFolder(QStringLiteral("/CompressedCheckpoints/deeper"));
    ASSERT_TRUE(made.metadata);
    EXPECT_EQ(made.metadata->value(ZRRemoteFileInfoFileTypeKey).toString(), ZRRemoteFileTypeDirectory);
    EXPECT_TRUE(createFolder(QStringLiteral("/CompressedCheckpoints")).metadata); // already there: fine
    // Patches still holds p1, so deleting a folder takes its contents along.
    EXPECT_FALSE(remove(QStringLiteral("/Patches")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Patches")));
    EXPECT_EQ(remove(QStringLiteral("/Patches")).code(), ENOENT);
    // The root can't be deleted through its own controller; it is refused with the code used for
    // paths outside it.
    EXPECT_EQ(remove(QStringLiteral("/")).code(), EACCES);
    EXPECT_TRUE(QFileInfo(root).isDir());
}

// A copy that fails half-way (here: the file-size limit stops the writer)
// leaves nothing under the final name, and no stray file in the listing.
TEST_F(SharedFolder, FailedCopyLeavesNoFileUnderItsFinalName)
{
    const QString big = home + QStringLiteral("/big.bin");
    // Written before the limit is lowered, since the limit would stop this write too. At 256 KiB
    // against a limit of 64 KiB, the copy fails after about a quarter.
    writeFile(big, QByteArray(256 * 1024, 'z'));
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    // Only the soft limit is lowered. An ordinary process can raise it again up to the hard limit,
    // but could not undo a lowered hard limit.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Answer answer = send(big, QStringLiteral("/Patches/big"), 0);
    // Restored before the results are checked, so that a failed assertion does not leave the limit
    // in force for later tests.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_FALSE(answer.metadata);
    EXPECT_EQ(answer.error.code(), EFBIG);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Patches/big")));
    // The Hidden flag matters: partial copies have names that begin with a dot, and without it a
    // leftover would go unseen.
    EXPECT_EQ(QDir(root + QStringLiteral("/Patches")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
        QStringList({QStringLiteral("p1")}));
}

TEST_F(SharedFolder, PartialCopiesAreLeftOutOfListings)
{
    // Written straight to disk, past the controller, so the file really is there and only the
    // listing leaves it out.
    writeFile(root + QStringLiteral("/Patches/.p2.tomely-partial-Ab12Cd"), "half");
    EXPECT_EQ(namesIn(metadata(QStringLiteral("/Patches")).metadata), QStringList({QStringLiteral("p1")}));
}

TEST(SharedController, NoSharedFolderMeansNoneForTheWholeProcess)
{
    // The answer is kept for the whole process, so whatever an earlier test obtained has to be
    // dropped first.
    Controller::resetSharedControllerForTesting();
    EXPECT_FALSE(Controller::sharedController());
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(
        zr::test::testHomePath() + QStringLiteral("/Dropbox/Library.tomely3"));
    // Finding no shared folder is remembered as well: a preference set after the first request
    // changes nothing until the next reset.
    EXPECT_FALSE(Controller::sharedController());
}

TEST(SharedController, MadeOverTheSharedFolderWithItsUploadRecord)
{
    Controller::resetSharedControllerForTesting();
    const QString shared = zr::test::testHomePath() + QStringLiteral("/Dropbox/Library.tomely3");
    QDir().mkpath(shared);
    // The folder and the preference must both be in place before the first request below, which
    // settles the answer.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    const auto controller = Controller::sharedController();
    ASSERT_TRUE(controller);
    // A second request must return the same object, not another controller over the same folder.
    EXPECT_EQ(controller, Controller::sharedController());
    // The shared controller is given a name, so its identifier does not take the shared-library-
    // form.
    EXPECT_EQ(controller->identifier(), QStringLiteral("Dropbox"));
    EXPECT_EQ(controller->jailRoot(), shared);
    ASSERT_TRUE(controller->revisionStore());
    EXPECT_TRUE(controller->revisionStore()->filePath().endsWith(QStringLiteral("/uploadedpatches.plist")));
    EXPECT_FALSE(controller->shouldAutomaticallyDownloadExternalFiles());
    EXPECT_FALSE(controller->shouldAutomaticallyUploadExternalFiles());
}

} // namespace
