/*
 * Checks how a library path is assigned to a cloud service, how that service's local root is
 * found, and how the library's place below the root is exchanged through a settings file. The
 * tests share one controller and steer it from outside, by creating folders and client
 * configuration files under the test home and by setting user defaults, then ask again. Several
 * expectations need a home without leftovers, such as a OneDrive folder or a Dropbox info.json
 * from another test. The last test mounts real file systems and skips itself where that is
 * impossible.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerNames.h"
#include "ZRFoundation/sync/location/ZRLibraryLocationController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/WebDAVShareFixture.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using zr::test::sync::readFile;
using zr::test::sync::writeFile;

QString home()
{
    return zr::test::testHomePath();
}

std::shared_ptr<ZRLibraryLocationController> controller()
{
    return ZRLibraryLocationController::sharedController();
}

qint64 serviceOf(const QString& path)
{
    // Builds a new assessment on each call, so a test can rewrite a configuration file between two
    // calls and compare the answers.
    return ZRLibraryLocationAssessment(QUrl::fromLocalFile(path)).service();
}

TEST(LibraryLocation, LegacyDropboxFolderHoldsTheLibraryAndGetsTheSettingsFile)
{
    const QString library = home() + QStringLiteral("/Dropbox/Research/Library.tomely3");
    // Creating the library also creates ~/Dropbox. With no info.json present, the existence of
    // that folder is what makes it a Dropbox root.
    ASSERT_TRUE(QDir().mkpath(library));
    EXPECT_EQ(serviceOf(library), ZRCloudDriveDropbox);
    // The default sits directly below the root, whatever subfolder the current library uses.
    EXPECT_EQ(controller()->defaultLocalLibraryDirectory(), home() + QStringLiteral("/Dropbox/Library.tomely3"));
    EXPECT_EQ(controller()->pathRelativeToDropboxRootWithAbsoluteLocalPath(library),
        QStringLiteral("Research/Library.tomely3"));

    // Must come before the update below: the path written to the settings file is derived from
    // this preference.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
    // Sync off: nothing is written.
    controller()->ensureSyncSettingsFileUpdated();
    const QString settings = home() + QStringLiteral("/Dropbox/.Tomely3.syncsettings");
    EXPECT_FALSE(QFile::exists(settings));
    // The only change between the two update calls, which shows that this flag decides whether the
    // file is written.
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRLibraryFileServerSyncEnabledKey);
    controller()->ensureSyncSettingsFileUpdated();
    // The comparison is byte for byte: the stored path starts with a slash, unlike the relative
    // path checked above, and has no line end.
    EXPECT_EQ(readFile(settings), QByteArray("/Research/Library.tomely3"));
    EXPECT_EQ(controller()->primaryRemoteLibraryLocationForCloudDrive(ZRCloudDriveDropbox),
        QStringLiteral("/Research/Library.tomely3"));
    EXPECT_EQ(controller()->primaryLocalLibraryLocation(), library);
}

TEST(LibraryLocation, DropboxInfoFileDecidesTheRoots)
{
    // The legacy folder stays in place during the whole loop, so a case without it in its roots
    // proves that info.json overrode it.
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Dropbox")));
    const QString personal = home() + QStringLiteral("/Dropbox (Personal)");
    const QString business = home() + QStringLiteral("/Dropbox (Firm)");
    // roots holds the expected folder for each service. An empty map means that the file was
    // understood but named no usable folder, which differs from the null result at the end of the
    // test.
    struct Case {
        const char* name;
        QByteArray info;
        QMap<qint64, QString> roots;
    };
    // Order matters: cases[1], the business-only entry, is used again by index after the loop. The
    // last two entries mark a boundary: valid JSON with wrong types gives no roots at all, while
    // text that is not JSON falls back to ~/Dropbox.
    const QList<Case> cases = {
        {"personal", "{\"personal\": {\"path\": \"" + personal.toUtf8() + "\", \"host\": 1}}",
            {{ZRCloudDriveDropbox, personal}}},
        {"business", "{\"business\": {\"path\": \"" + business.toUtf8() + "\"}}",
            {{ZRCloudDriveDropboxForBusiness, business}}},
        {"both",
            "{\"personal\": {\"path\": \"" + personal.toUtf8() + "\"}, \"business\": {\"path\": \"" + business.toUtf8()
                + "\"}}",
            {{ZRCloudDriveDropbox, personal}, {ZRCloudDriveDropboxForBusiness, business}}},
        {"wrong types", "{\"personal\": {\"path\": 7}, \"business\": \"x\"}", {}},
        {"not JSON", "personal: here", {{ZRCloudDriveDropbox, home() + QStringLiteral("/Dropbox")}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(home() + QStringLiteral("/.dropbox/info.json"), test.info);
        const auto roots = controller()->localDropboxRootDirectories();
        ASSERT_TRUE(roots);
        EXPECT_EQ(*roots, test.roots);
    }
    // Only a business folder named: a library in the legacy folder is on no
    // service.
    writeFile(home() + QStringLiteral("/.dropbox/info.json"), cases[1].info);
    EXPECT_EQ(serviceOf(home() + QStringLiteral("/Dropbox/Library.tomely3")), ZRCloudDriveNone);
    EXPECT_EQ(serviceOf(business + QStringLiteral("/Library.tomely3")), ZRCloudDriveDropboxForBusiness);
    // Both sources have to go before the result is null. With info.json alone removed, the legacy
    // folder would count as a root again.
    QFile::remove(home() + QStringLiteral("/.dropbox/info.json"));
    QDir(home() + QStringLiteral("/Dropbox")).removeRecursively();
    EXPECT_FALSE(controller()->localDropboxRootDirectories());
}

TEST(LibraryLocation, OneDriveFollowsTheClientsConfiguration)
{
    EXPECT_TRUE(controller()->localOneDriveRootDirectory().isNull());
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/OneDrive")));
    EXPECT_EQ(controller()->localOneDriveRootDirectory(), home() + QStringLiteral("/OneDrive"));
    // The commented sync_dir has to be ignored, and so does the tilde in skip_file. From the real
    // entry the quotes are removed, the inner space is kept and ~ becomes the home folder, giving
    // <home>/Cloud/OneDrive Files.
    writeFile(home() + QStringLiteral("/.config/onedrive/config"),
        "# Configuration for OneDrive Linux Client\n# sync_dir = \"~/Elsewhere\"\n"
        "sync_dir = \"~/Cloud/OneDrive Files\"\nskip_file = \"~*|.~*|*.tmp\"\n");
    // The configured folder is not created here, so its path is returned without having to exist.
    EXPECT_EQ(controller()->localOneDriveRootDirectory(), home() + QStringLiteral("/Cloud/OneDrive Files"));
    EXPECT_EQ(serviceOf(home() + QStringLiteral("/Cloud/OneDrive Files/Library.tomely3")), ZRCloudDriveOneDrive);
    // The configured folder replaces the default one instead of adding to it, even though
    // ~/OneDrive still exists.
    EXPECT_EQ(serviceOf(home() + QStringLiteral("/OneDrive/Library.tomely3")), ZRCloudDriveNone);
}

TEST(LibraryLocation, SettingsFileLosesLineEndsAndCommas)
{
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Dropbox")));
    // Only the comma and the line end disappear. The space after the comma stays, so "/Notes,
    // Drafts" becomes "/Notes Drafts".
    writeFile(home() + QStringLiteral("/Dropbox/.Tomely3.syncsettings"), "/Notes, Drafts/Library.tomely3\r\n");
    EXPECT_EQ(controller()->primaryRemoteLibraryLocationForCloudDrive(ZRCloudDriveDropbox),
        QStringLiteral("/Notes Drafts/Library.tomely3"));
    EXPECT_TRUE(controller()->primaryRemoteLibraryLocationForCloudDrive(ZRCloudDriveOneDrive).isNull());
}

TEST(LibraryLocation, RelativePathsAndContainment)
{
    const QString root = home() + QStringLiteral("/Dropbox");
    EXPECT_EQ(controller()->pathRelativeToRoot(root, root), QStringLiteral(""));
    // Needed beside the line above, because QString treats null and empty as equal in a
    // comparison. Empty means the root itself, null means outside the root.
    EXPECT_FALSE(controller()->pathRelativeToRoot(root, root).isNull());
    EXPECT_EQ(controller()->pathRelativeToRoot(root, root + QStringLiteral("/a/./b/")), QStringLiteral("a/b"));
    EXPECT_TRUE(controller()->pathRelativeToRoot(root, home() + QStringLiteral("/Other")).isNull());
    EXPECT_TRUE(controller()->pathRelativeToRoot(root, QString()).isNull());
    EXPECT_TRUE(controller()->fileAtURLContainedUnderDirectory(QUrl::fromLocalFile(root), root));
    // "Dropboxx" begins with the same characters as the root, so a plain prefix test would wrongly
    // accept it. The match has to end at a path separator.
    EXPECT_FALSE(controller()->fileAtURLContainedUnderDirectory(QUrl::fromLocalFile(root + QStringLiteral("x")), root));
    EXPECT_FALSE(controller()->fileAtURLContainedUnderDirectory(QUrl::fromLocalFile(root), QString()));
}

TEST(LibraryLocation, ServicesWithoutALinuxClientHoldNothing)
{
    for (qint64 service : {ZRCloudDriveICloudDrive, ZRCloudDriveGoogleDrive, ZRCloudDriveBox, ZRCloudDriveSugarSync,
             ZRCloudDriveNone, ZRCloudDriveNetworkVolume}) {
        SCOPED_TRACE(service);
        EXPECT_TRUE(controller()->localRootDirectoryForCloudDrive(service).isNull());
    }
    // A folder name typical of the service is not enough to place a library on it.
    EXPECT_FALSE(controller()->fileIsKnownToBeOnSugarSyncAtURL(
        QUrl::fromLocalFile(home() + QStringLiteral("/Documents/My SugarSync/Library.tomely3"))));
}

TEST(LibraryLocation, AssessmentTexts)
{
    const QString local = home() + QStringLiteral("/Documents/Library.tomely3");
    const ZRLibraryLocationAssessment none(QUrl::fromLocalFile(local));
    EXPECT_EQ(none.service(), ZRCloudDriveNone);
    EXPECT_FALSE(none.definitelyRequiresSyncing());
    // Null texts go with a library that needs no syncing, yet the service name below is still
    // filled in.
    EXPECT_TRUE(none.message().isNull());
    EXPECT_TRUE(none.informativeText().isNull());
    EXPECT_EQ(none.localizedServiceName(), QStringLiteral("local storage"));
    EXPECT_TRUE(none.tomely3ExtensionPermitted());

    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Dropbox")));
    const ZRLibraryLocationAssessment dropbox(QUrl::fromLocalFile(home() + QStringLiteral("/Dropbox/L.tomely3")));
    EXPECT_EQ(dropbox.message(), QStringLiteral("Your library is stored on a network service."));
    EXPECT_TRUE(dropbox.informativeText().startsWith(QStringLiteral("You placed your library in Dropbox, which is")));
    EXPECT_EQ(dropbox.remoteLibraryPath(), QStringLiteral("L.tomely3"));
    EXPECT_TRUE(dropbox.tomely3ExtensionPermitted());

    EXPECT_EQ(ZRLibraryLocationController::localizedNameForCloudDrive(ZRCloudDriveNetworkVolume),
        QStringLiteral("network storage"));
    // A number without a name gives null, not a general fallback text.
    EXPECT_TRUE(ZRLibraryLocationController::localizedNameForCloudDrive(9).isNull());
}

TEST(LibraryLocation, HelpAddressIsASettingWithAPlaceholder)
{
    // Read before the setting is stored, so this is the built-in value. The .invalid domain is
    // reserved and never resolves.
    const QUrl placeholder = controller()->knowledgeBaseURL();
    EXPECT_TRUE(placeholder.host().endsWith(QStringLiteral(".invalid")));
    EXPECT_EQ(placeholder.path(),
        QStringLiteral("/kb/tutorials/how-to-access-your-library-in-finder-using-the-virtual-file-system"));
    ZRUserDefaults::standardUserDefaults()->setString(
        QStringLiteral("https://help.example.org/library-folders"), ZRLibraryLocationKnowledgeBaseURLKey);
    EXPECT_EQ(controller()->knowledgeBaseURL(), QUrl(QStringLiteral("https://help.example.org/library-folders")));
}

TEST(LibraryLocation, TemporaryFolderIsNotANetworkVolume)
{
    // Holds only where the test home itself lies on a local file system.
    EXPECT_FALSE(controller()->URLMountedOnNetworkVolume(QUrl::fromLocalFile(home())));
}

} // namespace

namespace {

// Runs a command as root would; answers its exit code (-1 when it did not run).
int runCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // A command that asks for input reads end of file at once instead of waiting for an answer
    // until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing command ends in -1 as well.
    // The second wait lets the killed process end before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // After a crash the exit code means nothing, so it is replaced by -1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Mounts made by the test, unmounted when it ends.
class Mounts {
public:
    bool mount(const QStringList& arguments, const QString& at)
    {
        if (runCommand(QStringLiteral("mount"), arguments + QStringList{at}) != 0)
            return false;
        // Recorded only after a successful mount, and at the front, so the destructor unmounts the
        // newest first. A mount inside another one would otherwise keep the outer one busy.
        m_points.prepend(at);
        return true;
    }
    ~Mounts()
    {
        for (const QString& point : m_points)
            runCommand(QStringLiteral("umount"), {point});
    }

private:
    QStringList m_points;
};

// A WebDAV share mounted through davfs2 is a network volume; a tmpfs is not.
// Mounting needs root and FUSE; without them the mount-table fixtures of the
// platform tests stand in.
TEST(LibraryLocation, DavfsMountIsANetworkVolumeAndTmpfsIsNot)
{
    // The explicit folders make findExecutable search there instead of in PATH, which often lacks
    // the sbin folders.
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/fuse"))
        || QStandardPaths::findExecutable(QStringLiteral("mount.davfs"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()
        || !zr::test::sync::WebDAVShare::available())
        GTEST_SKIP() << "needs root, FUSE, davfs2 and lighttpd";
    zr::test::sync::WebDAVShare share;
    ASSERT_TRUE(share.start(home() + QStringLiteral("/dav-share"), home() + QStringLiteral("/dav-server")));
    const QString davPoint = home() + QStringLiteral("/dav");
    const QString tmpfsPoint = home() + QStringLiteral("/ram");
    ASSERT_TRUE(QDir().mkpath(davPoint));
    ASSERT_TRUE(QDir().mkpath(tmpfsPoint));
    // ask_auth 0 keeps davfs2 from asking for credentials, which nobody could enter because
    // runCommand supplies no input. use_locks 0 turns off locking on the server.
    writeFile(home() + QStringLiteral("/davfs2.conf"), "ask_auth 0\nuse_locks 0\n");
    // Declared after share and therefore destroyed before it, also when an assertion or a skip
    // leaves the test early: the file systems are unmounted while the share object still exists.
    Mounts mounts;
    // A refusal here skips the test, since even root may lack the right to mount, for example in a
    // container. Once this mount has worked, a failing tmpfs mount counts as an error.
    if (!mounts.mount({QStringLiteral("-t"), QStringLiteral("davfs"), QStringLiteral("-o"),
            QStringLiteral("conf=") + home() + QStringLiteral("/davfs2.conf"), share.url()}, davPoint))
        GTEST_SKIP() << "this machine does not let the test mount";
    ASSERT_TRUE(mounts.mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs")}, tmpfsPoint));

    // No file is created at this path, so the answer has to come from the mount that covers it.
    const QString onDav = davPoint + QStringLiteral("/Library.tomely3");
    EXPECT_TRUE(controller()->URLMountedOnNetworkVolume(QUrl::fromLocalFile(onDav)));
    const ZRLibraryLocationAssessment dav(QUrl::fromLocalFile(onDav));
    EXPECT_EQ(dav.service(), ZRCloudDriveNetworkVolume);
    EXPECT_EQ(dav.message(), QStringLiteral("Your library is stored on a network service."));
    EXPECT_TRUE(dav.informativeText().contains(QStringLiteral("network storage")));
    EXPECT_TRUE(dav.remoteLibraryPath().isNull()); // no root: no settings file either

    // The counter-check: being on a separate mount is not enough, the kind of file system decides.
    EXPECT_FALSE(controller()->URLMountedOnNetworkVolume(QUrl::fromLocalFile(tmpfsPoint + QStringLiteral("/L"))));
    EXPECT_EQ(serviceOf(tmpfsPoint + QStringLiteral("/Library.tomely3")), ZRCloudDriveNone);
}

} // namespace
