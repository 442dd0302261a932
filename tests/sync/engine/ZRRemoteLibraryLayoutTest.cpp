/*
 * Checks the values that static calls of ZRRemoteLibraryManager work out: remote paths, checkpoint
 * names and numbers, the contents of two small metadata files, and settings. The path tests put
 * the shared library somewhere below the test home folder first, because the answers depend on
 * where it lies relative to the Dropbox folder. The settings tests write to the standard user
 * defaults, which the engine reads back. Results come straight from the calls, so nothing here
 * waits for a completion.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Engine = ZRRemoteLibraryManager;

QString home()
{
    return zr::test::testHomePath();
}

void useSharedFolder(const QString& path)
{
    // ASSERT_TRUE returns from the enclosing function when it fails, so this helper has to return
    // void. A failed mkpath leaves the preference as it was and ends only the helper, not the
    // calling test.
    ASSERT_TRUE(QDir().mkpath(path));
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(path);
}

TEST(RemoteLayout, FolderPathsBelowALibraryPath)
{
    // The joining slash must not be doubled: "/" gives "/Patches", not "//Patches", and "/Lib/"
    // gives the same single slash as "/Lib".
    EXPECT_EQ(Engine::remotePatchesDirectoryForRemoteLibraryPath(QStringLiteral("/")), QStringLiteral("/Patches"));
    EXPECT_EQ(Engine::remoteCheckpointsDirectoryForRemoteLibraryPath(QStringLiteral("/Lib/")),
        QStringLiteral("/Lib/Checkpoints"));
    EXPECT_EQ(Engine::remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(QStringLiteral("/Lib")),
        QStringLiteral("/Lib/CompressedCheckpoints"));
    // A null library path stays null instead of turning into a folder at the remote root.
    EXPECT_TRUE(Engine::remoteCompressedCheckpointsDirectoryForRemoteLibraryPath(QString()).isNull());
}

TEST(RemoteLayout, SharedFolderInsideDropbox)
{
    const QString dropbox = home() + QStringLiteral("/Dropbox");
    useSharedFolder(dropbox);
    // The Dropbox folder itself maps to the remote root, so the answer is "/" and not an empty
    // string.
    EXPECT_EQ(Engine::remotePathToSharedLibraryDBDirectory(), QStringLiteral("/"));
    useSharedFolder(dropbox + QStringLiteral("/Work/Library.tomely3"));
    EXPECT_EQ(Engine::remotePathToSharedLibraryDBDirectory(), QStringLiteral("/Work/Library.tomely3"));
    EXPECT_TRUE(Engine::sharedLibraryHasRemoteCounterpart());
    // This folder lies beside Dropbox rather than in it, so it has no remote path, and null is how
    // that is told.
    useSharedFolder(home() + QStringLiteral("/Documents/Library.tomely3"));
    EXPECT_TRUE(Engine::remotePathToSharedLibraryDBDirectory().isNull());
    EXPECT_FALSE(Engine::sharedLibraryHasRemoteCounterpart());
}

TEST(RemoteLayout, ReadingPathsOfLocalFiles)
{
    const QString shared = home() + QStringLiteral("/Dropbox/Library.tomely3");
    useSharedFolder(shared);
    const auto reader = ZRSharedLibraryFileAccessController::create(shared);
    // The remote path is relative to the shared folder the reader was created for, not to Dropbox:
    // the answer is "/PDFs/a.pdf" without "/Library.tomely3" in front.
    EXPECT_EQ(Engine::remotePathForRemoteReader(reader.get(), shared + QStringLiteral("/PDFs/a.pdf")),
        QStringLiteral("/PDFs/a.pdf"));
    // Letter case does not matter for the test of where the file lies.
    EXPECT_EQ(Engine::remotePathForRemoteReader(reader.get(), home() + QStringLiteral("/dropbox/library.TOMELY3/b.pdf")),
        QStringLiteral("/b.pdf"));
    // A relative path counts as already relative to the library and only gains its leading slash.
    EXPECT_EQ(Engine::remotePathForRemoteReader(reader.get(), QStringLiteral("PDFs/c.pdf")), QStringLiteral("/PDFs/c.pdf"));
    testing::internal::CaptureStderr();
    // An absolute path outside the shared folder has no answer for this reader. The null result
    // comes with a warning on stderr, which is captured here so its text can be checked.
    EXPECT_TRUE(Engine::remotePathForRemoteReader(reader.get(), home() + QStringLiteral("/Elsewhere/d.pdf")).isNull());
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("has no remote filesystem equivalent"), std::string::npos);

    // NoPath overrides nothing, so the behaviour of the base class decides. The result is null
    // again, but this time nothing may be written to stderr.
    class NoPath final : public ZRFileAccessController { };
    const auto none = std::make_shared<NoPath>();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Engine::remotePathForRemoteReader(none.get(), home() + QStringLiteral("/Elsewhere/d.pdf")).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
}

TEST(RemoteLayout, WritingPathsOfLocalFiles)
{
    const QString shared = home() + QStringLiteral("/Dropbox/Library.tomely3");
    useSharedFolder(shared);
    struct Case {
        QString local;
        QString remote;
    };
    // The first two rows show that a database file loses its folders and the "Backup-" prefix and
    // lands directly below the base path. The fourth lies outside the shared folder in a
    // lower-case "sync_support", yet is written under the spelling "Sync_Support". The last keeps
    // its subfolders relative to the shared folder.
    const QList<Case> cases = {
        {home() + QStringLiteral("/anywhere/Backup-Database.tomelydb"), QStringLiteral("/base/Database.tomelydb")},
        {home() + QStringLiteral("/.data/Tomely3/Sync_Sessions/s1/Database.tomelydb"),
            QStringLiteral("/base/Database.tomelydb")},
        {shared + QStringLiteral("/Sync_Support/logs/run.log"), QStringLiteral("/base/Sync_Support/logs/run.log")},
        {home() + QStringLiteral("/x/sync_support/a.txt"), QStringLiteral("/base/Sync_Support/a.txt")},
        {shared + QStringLiteral("/PDFs/Smith/Paper.pdf"), QStringLiteral("/base/PDFs/Smith/Paper.pdf")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.local.toStdString());
        EXPECT_EQ(Engine::remotePathForBaseRemotePath(QStringLiteral("/base"), test.local), test.remote);
    }
}

TEST(RemoteLayout, CheckpointNamesAndNumbers)
{
    // Seconds become whole milliseconds by cutting off, not rounding: 1700000000.1239 s is
    // 1700000000123.9 ms and yields the suffix 1700000000123.
    EXPECT_EQ(Engine::checkpointNameForSeconds(1700000000.1239), QStringLiteral("Database.tomelydb-1700000000123"));
    EXPECT_EQ(Engine::checkpointNameForDate(QDateTime::fromMSecsSinceEpoch(42, Qt::UTC)),
        QStringLiteral("Database.tomelydb-42"));
    struct Case {
        const char* name;
        qint64 remote;
    };
    // Reading a number stops at the first character that is not a digit, so "12abc" gives 12 and
    // "x9" gives 0. Twenty nines do not fit in a qint64 and are held at its maximum instead of
    // wrapping. Digits in front of the name count too when nothing follows the dash.
    for (const Case& test : {Case{"Database.tomelydb-1700000000123", 1700000000123},
             Case{"Database.tomelydb-12abc", 12}, Case{"Database.tomelydb-", 0}, Case{"Database.tomelydb-x9", 0},
             Case{"Database.tomelydb-99999999999999999999", std::numeric_limits<qint64>::max()},
             Case{"7Database.tomelydb-", 7}}) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Engine::remoteCheckpointNumber(QString::fromLatin1(test.name)), test.remote);
    }
    EXPECT_EQ(Engine::localCheckpointNumber(QStringLiteral("Database.tomelydb-42")), 42);
    // An unrelated local name gives the largest number, whereas the remote names above without a
    // readable number give 0.
    EXPECT_EQ(Engine::localCheckpointNumber(QStringLiteral("other")), std::numeric_limits<qint64>::max());
}

TEST(RemoteLayout, ManifestAndSyncLocationFile)
{
    // The bytes are compared exactly, so the JSON has to stay compact, without spaces or a final
    // newline.
    EXPECT_EQ(Engine::manifestData(QStringLiteral("ABC-1")), QByteArray("{\"library_global_id\":\"ABC-1\"}"));
    EXPECT_EQ(Engine::globalIDFromManifestData("{\"library_global_id\":\"ABC-1\",\"x\":2}"), QStringLiteral("ABC-1"));
    // An id of the wrong type is not converted to text, and a top level that is not an object has
    // no id either.
    EXPECT_FALSE(Engine::globalIDFromManifestData("{\"library_global_id\":3}"));
    EXPECT_FALSE(Engine::globalIDFromManifestData("[\"ABC\"]"));
    EXPECT_EQ(Engine::syncLocationData(QStringLiteral("/Work/Library.tomely3")), QByteArray("/Work/Library.tomely3"));
    // Line breaks are removed inside the path as well as at its end.
    EXPECT_EQ(Engine::remoteLibraryPathFromSyncLocationData("/Work/\nLibrary.tomely3\n"),
        QStringLiteral("/Work/Library.tomely3"));
}

TEST(RemoteLayout, UsernameAndDefaults)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    // This expectation comes first because it holds only while no name is stored.
    EXPECT_EQ(Engine::username(), QStringLiteral("Unknown"));
    defaults->setString(QStringLiteral("ada@example.org"), QStringLiteral("ZRRemoteLibraryManagerUsernameSetting"));
    EXPECT_EQ(Engine::username(), QStringLiteral("ada@example.org"));

    Engine::registerDefaults();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("synchronizesAutomatically")));
    EXPECT_EQ(Engine::defaultsKeyForAutomaticSyncWithFileAccessControllerWithName(QStringLiteral("X")),
        QStringLiteral("X_synchronizesAutomatically"));
}

TEST(RemoteLayout, MigrationTakesTheOldValueOnlyWhenTheNewReadsNoAndLeavesNoOldKey)
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    Engine::registerDefaults();
    const QString dropboxKey = QStringLiteral("ZRDropboxFileAccessController_synchronizesAutomatically");
    const QString peerKey = QStringLiteral("ZRLibraryPeerFileAccessController_synchronizesAutomatically");
    // The new setting reads YES (registered): the old NO does not win.
    defaults->setBool(false, dropboxKey);
    Engine::migrateOldAutoSyncDefaults();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("synchronizesAutomatically")));
    // A stored NO would still be a valid object, so this tells a removed key from one that is
    // merely off.
    EXPECT_FALSE(defaults->objectForKey(dropboxKey).isValid());
    // The new setting reads NO: the old value replaces it.
    defaults->setBool(false, QStringLiteral("synchronizesAutomatically"));
    defaults->setBool(true, peerKey);
    Engine::migrateOldAutoSyncDefaults();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("synchronizesAutomatically")));
    EXPECT_FALSE(defaults->objectForKey(peerKey).isValid());
    EXPECT_FALSE(defaults->objectForKey(dropboxKey).isValid());
}

} // namespace
