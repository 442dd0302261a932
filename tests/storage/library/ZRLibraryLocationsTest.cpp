/*
 * Checks how ZRLibraryLocations turns stored user defaults into library folders, and how it
 * stores, migrates and switches the shared library folder. Most tests write defaults, call a
 * static function, then compare its answer or the raw defaults left behind. The defaults, the main
 * bundle identifier and the two installed callbacks are shared by the whole process, so the order
 * of calls within a test matters. In particular, storing a different shared folder drops the local
 * root. The second fixture builds on the first and adds real library databases, whose global ids
 * decide whether a switch goes ahead, is refused or has to be confirmed.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/FileURLs.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "platform/core/ZRExceptions.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zr::test::library;
using zr::test::storage::CapturedLog;

namespace {


// The identifier and callbacks belong to the process and not to a test object, so this fixture
// puts them back around each test.
class ZRLibraryLocationsTest : public ::testing::Test {
protected:
    void SetUp() override { ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier); }
    void TearDown() override
    {
        // Runs after a failed assertion too, so a test that switched to the test container's
        // identifier cannot pass it on to the next one.
        ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
        // Callbacks installed by the tests capture locals by reference. They have to be removed
        // here, because a later call would write to variables that no longer exist.
        ZRLibraryLocations::setSwitchAlertPresenter({});
        ZRLibraryLocations::setSharedLibraryLocationChangeHandler({});
    }

    static std::shared_ptr<ZRUserDefaults> defaults() { return ZRUserDefaults::standardUserDefaults(); }
    // Reads the raw value, without the translation the location getters apply. An invalid QVariant
    // means the key is absent, which is how the tests tell a removed key from a stored one.
    static QVariant stored(const QString& key) { return defaults()->objectForKey(key); }
    static QString support() { return zr::applicationSupportFolder(); }
};

TEST_F(ZRLibraryLocationsTest, FixedFoldersLieInTheXDGFolders)
{
    // The expected paths are spelled out from the home folder instead of taken from support(), so
    // the test pins where the folders really lie.
    const QString dataHome = homePath(QStringLiteral(".data"));
    const QString documents = homePath(QStringLiteral("Documents"));
    EXPECT_EQ(ZRLibraryLocations::applicationSupportTomelyRootDirectory(), dataHome + QStringLiteral("/Tomely3"));
    EXPECT_EQ(ZRLibraryLocations::localLibraryDataDirectory(), dataHome + QStringLiteral("/Tomely3/Library_Data"));
    EXPECT_EQ(ZRLibraryLocations::userDocumentFolderTomelyRootDirectory(), documents);
    EXPECT_EQ(ZRLibraryLocations::legacyDefaultLibraryDirectory(), documents + QStringLiteral("/Library.tomely3"));
}

TEST_F(ZRLibraryLocationsTest, TheStoredLocalRootFollowsTheHomeFolder)
{
    // A path through some home's data folder is moved to the present one:
    // /home/a/.local/share/Tomely3/Library_Data/X__Y keeps the part from Tomely3 on and gets
    // support() in front. An absolute path elsewhere, such as /Volumes/Data/Lib, comes back
    // unchanged.
    const struct {
        const char* name;
        QString stored;
        QString expected;
    } cases[] = {
        {"nothing stored", {}, {}},
        {"relative to the data folder", QStringLiteral("Tomely3/Library_Data/X__Y"),
            support() + QStringLiteral("/Tomely3/Library_Data/X__Y")},
        {"in another home's data folder", QStringLiteral("/home/a/.local/share/Tomely3/Library_Data/X__Y"),
            support() + QStringLiteral("/Tomely3/Library_Data/X__Y")},
        {"in this user's data folder", support() + QStringLiteral("/Tomely3/Library_Data/X__Y"),
            support() + QStringLiteral("/Tomely3/Library_Data/X__Y")},
        {"elsewhere", QStringLiteral("/Volumes/Data/Lib"), QStringLiteral("/Volumes/Data/Lib")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // All rows write the same key, each replacing the row before. An invalid QVariant stands
        // for having no value.
        defaults()->setObject(
            testCase.stored.isEmpty() ? QVariant() : QVariant(testCase.stored), ZRUserDefaultsLocalLibraryLocationKey);
        // Both getters agree under the ordinary identifier. In a test container they can differ,
        // as ATestContainerHasARootOfItsOwn shows.
        EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), testCase.expected);
        EXPECT_EQ(ZRLibraryLocations::localLibraryRootDirectory(), testCase.expected);
    }
}

TEST_F(ZRLibraryLocationsTest, TheLocalRootIsStoredBelowTheDataFolder)
{
    // The setter cuts off the data folder, so this root is stored as
    // Tomely3/Library_Data/HOST__LOCAL and the getter puts the prefix back. The stored value
    // therefore stays usable when the home folder changes.
    const QString root = support() + QStringLiteral("/Tomely3/Library_Data/HOST__LOCAL");
    ZRLibraryLocations::setLocalLibraryRootDirectory(root);
    EXPECT_EQ(
        stored(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    EXPECT_EQ(ZRLibraryLocations::storedLocalLibraryRootDirectory(), root);

    // A path that is already relative has no prefix to cut and is stored as given.
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/Relative"));
    EXPECT_EQ(
        stored(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("Tomely3/Library_Data/Relative"));

    // Two refusals: a path outside the data folder, and the data folder itself, for which nothing
    // would remain after cutting the prefix.
    for (const QString& outside : {QStringLiteral("/Volumes/Data/Lib"), support()}) {
        SCOPED_TRACE(outside.toStdString());
        try {
            ZRLibraryLocations::setLocalLibraryRootDirectory(outside);
            // Reached when the setter accepts the path. The failure is recorded without leaving
            // the test, so the stored value is still checked below.
            ADD_FAILURE() << "no exception";
        } catch (const ZRInvalidArgumentException& exception) {
            EXPECT_EQ(exception.reason(), outside);
        }
        // A refused path must not disturb the stored root, so the value from the relative case
        // above is still there after both rounds.
        EXPECT_EQ(
            stored(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("Tomely3/Library_Data/Relative"));
    }

    // An empty path removes the key instead of storing an empty string.
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
    EXPECT_FALSE(stored(ZRUserDefaultsLocalLibraryLocationKey).isValid());
}

TEST_F(ZRLibraryLocationsTest, PathsOfALibrary)
{
    const QString root = support() + QStringLiteral("/Tomely3/Library_Data/H__L");
    const QString shared = homePath(QStringLiteral("Cloud/Library.tomely3"));
    makeFolder(shared);
    // The shared folder has to be set before the local root. Storing a new shared folder clears
    // the local root, so the other order would leave the paths below without a root.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    ZRLibraryLocations::setLocalLibraryRootDirectory(root);

    // The paths are computed while this array is built, so both roots must already be set. Most
    // hang below the local root; custom styles and files of the library lie in the shared folder,
    // and Spotlight metadata in the cache folder under the library's global id. localLibraryDBPath
    // returns a path it is given and falls back to the default database for an empty one.
    const struct {
        const char* name;
        QString path;
        QString expected;
    } cases[] = {
        {"thumbnails", ZRLibraryLocations::thumbnailDirectory(), root + QStringLiteral("/Thumbnails")},
        {"icons", ZRLibraryLocations::iconDirectory(), root + QStringLiteral("/Icons")},
        {"images", ZRLibraryLocations::imageDirectory(), root + QStringLiteral("/Images")},
        {"backup", ZRLibraryLocations::backupDirectory(), root + QStringLiteral("/Backup")},
        {"support", ZRLibraryLocations::supportDirectory(), root + QStringLiteral("/Support")},
        {"OCR", ZRLibraryLocations::ocrDirectory(), root + QStringLiteral("/OCR")},
        {"spotlight", ZRLibraryLocations::spotlightDirectory(), root + QStringLiteral("/Spotlight")},
        {"downloads", ZRLibraryLocations::downloadDirectory(), root + QStringLiteral("/Downloads")},
        {"online", ZRLibraryLocations::tomelyOnlinePDFsDirectory(), root + QStringLiteral("/Tomely_Online")},
        {"analytics", ZRLibraryLocations::analyticsDirectory(), root + QStringLiteral("/.stats")},
        {"styles", ZRLibraryLocations::stylesDirectory(), root + QStringLiteral("/Styles")},
        {"default styles", ZRLibraryLocations::stylesDefaultDirectory(), root + QStringLiteral("/Styles/Default")},
        {"additional styles", ZRLibraryLocations::stylesAdditionalDirectory(),
            root + QStringLiteral("/Styles/Additional")},
        {"locales", ZRLibraryLocations::stylesLocalesDirectory(), root + QStringLiteral("/Styles/Locales")},
        {"custom styles travel with the library", ZRLibraryLocations::stylesCustomDirectory(),
            shared + QStringLiteral("/Styles")},
        {"watched folder", ZRLibraryLocations::watchedFolderDirectory(),
            root + QStringLiteral("/Automatically Add to Tomely")},
        {"package", ZRLibraryLocations::localLibraryDBDirectoryPath(), root + QStringLiteral("/Library.tomely3")},
        {"library database", ZRLibraryLocations::defaultLocalLibraryDBPath(),
            root + QStringLiteral("/Library.tomely3/Database.tomelydb")},
        {"open library database", ZRLibraryLocations::localLibraryDBPath({}),
            root + QStringLiteral("/Library.tomely3/Database.tomelydb")},
        {"coordinator's database", ZRLibraryLocations::localLibraryDBPath(QStringLiteral("/elsewhere/Lib.tomelydb")),
            QStringLiteral("/elsewhere/Lib.tomelydb")},
        {"queue events", ZRLibraryLocations::queueEventDBPath(),
            root + QStringLiteral("/Library.tomely3/QueueEvents.queuedb")},
        {"publication styles", ZRLibraryLocations::publicationStyleDBPath(),
            root + QStringLiteral("/Library.tomely3/PublicationStyles.queuedb")},
        {"file in the library", ZRLibraryLocations::fullPathForFileInLibraryWithRelativePath(QStringLiteral("A/b.pdf")),
            shared + QStringLiteral("/A/b.pdf")},
        {"Spotlight metadata", ZRLibraryLocations::metadataDirectory(globalID),
            homePath(QStringLiteral(".cache/Metadata/Tomely3/")) + globalID},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.path, testCase.expected);
    }
    EXPECT_EQ(ZRLibraryLocations::localLibraryDBDirectoryName(), QStringLiteral("Library.tomely3"));
}

TEST_F(ZRLibraryLocationsTest, WithoutRootsThereAreNoPaths)
{
    // A missing root must give an empty path. Simply appending the folder name would yield
    // /Thumbnails, at the top of the file system. The test relies on neither root being stored
    // when it starts.
    EXPECT_TRUE(ZRLibraryLocations::thumbnailDirectory().isEmpty());
    EXPECT_TRUE(ZRLibraryLocations::defaultLocalLibraryDBPath().isEmpty());
    EXPECT_TRUE(ZRLibraryLocations::publicationStyleDBPath().isEmpty());
    EXPECT_TRUE(ZRLibraryLocations::stylesCustomDirectory().isEmpty());
    EXPECT_TRUE(ZRLibraryLocations::fullPathForFileInLibraryWithRelativePath(QStringLiteral("a.pdf")).isEmpty());

    // Created before the call so that the warning is caught. The metadata folder needs no library
    // root, so here the empty global id alone is what prevents a path.
    CapturedLog log;
    EXPECT_TRUE(ZRLibraryLocations::metadataDirectory({}).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: Couldn't generate metadata directory path (parent path: %1, "
                                            "global library ID: )")
                                 .arg(homePath(QStringLiteral(".cache/Metadata/Tomely3")))));
}

TEST_F(ZRLibraryLocationsTest, ATestContainerHasARootOfItsOwn)
{
    ZRBundle::setMainBundleIdentifier(QStringLiteral("com.halvorsek.tomely3.test"));
    // Stored as given, even outside the data folder.
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("/Volumes/Data/Lib"));
    EXPECT_EQ(stored(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("/Volumes/Data/Lib"));

    // This default overrides the root for some paths in a test container while the stored root
    // remains as it is, so the two groups below can be told apart.
    defaults()->setString(QStringLiteral("/test/root"), QStringLiteral("localLibraryRootDirectory"));
    EXPECT_EQ(ZRLibraryLocations::localLibraryRootDirectory(), QStringLiteral("/test/root"));
    EXPECT_EQ(ZRLibraryLocations::thumbnailDirectory(), QStringLiteral("/test/root/Thumbnails"));
    EXPECT_EQ(ZRLibraryLocations::queueEventDBPath(), QStringLiteral("/test/root/Library.tomely3/QueueEvents.queuedb"));
    // These start from the stored root.
    EXPECT_EQ(
        ZRLibraryLocations::watchedFolderDirectory(), QStringLiteral("/Volumes/Data/Lib/Automatically Add to Tomely"));
    EXPECT_EQ(ZRLibraryLocations::localLibraryDBDirectoryPath(), QStringLiteral("/Volumes/Data/Lib/Library.tomely3"));
    EXPECT_EQ(ZRLibraryLocations::publicationStyleDBPath(),
        QStringLiteral("/Volumes/Data/Lib/Library.tomely3/PublicationStyles.queuedb"));

    // Outside a test container the test default means nothing.
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
    // The overriding default is still set and is now ignored. The root stored in the container is
    // absolute and is read back unchanged.
    EXPECT_EQ(ZRLibraryLocations::thumbnailDirectory(), QStringLiteral("/Volumes/Data/Lib/Thumbnails"));
}

TEST_F(ZRLibraryLocationsTest, TheOlderSharedKeyIsMigratedOnFirstRead)
{
    const QString parent = homePath(QStringLiteral("Dropbox"));
    // The older key names the parent folder, while the newer one names the library folder itself.
    // Migration has to append Library.tomely3, so that folder is created here.
    makeFolder(parent + QStringLiteral("/Library.tomely3"));
    defaults()->setString(parent, ZRUserDefaultsLegacySharedLocationKey);
    // Set so that the test can show migration dropping it: a local root belongs to the shared
    // folder it was chosen with.
    defaults()->setString(QStringLiteral("Tomely3/Library_Data/H__L"), ZRUserDefaultsLocalLibraryLocationKey);
    // Arbitrary bytes, not a usable bookmark. What counts is that the key is gone afterwards.
    defaults()->setData("old bookmark", ZRUserDefaultsLegacySharedURLKey);
    int changes = 0;
    ZRLibraryLocations::setSharedLibraryLocationChangeHandler([&] { ++changes; });

    // This getter also writes: the first read carries out the migration. Every check below depends
    // on this call having been made.
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), parent + QStringLiteral("/Library.tomely3"));

    EXPECT_EQ(stored(ZRUserDefaultsFullSharedLocationKey).toString(), parent + QStringLiteral("/Library.tomely3"));
    EXPECT_EQ(ZRLibraryLocations::URLFromLibraryBookmark().toLocalFile(), parent + QStringLiteral("/Library.tomely3"));
    EXPECT_TRUE(defaults()->boolForKey(ZRUserDefaultsSharedLibraryLocationChanged));
    EXPECT_FALSE(stored(ZRUserDefaultsLocalLibraryLocationKey).isValid());
    EXPECT_FALSE(stored(ZRUserDefaultsLegacySharedURLKey).isValid());
    // The older key stays and still holds the parent folder, not the full path.
    EXPECT_EQ(stored(ZRUserDefaultsLegacySharedLocationKey).toString(), parent);
    EXPECT_EQ(changes, 1);
}

TEST_F(ZRLibraryLocationsTest, TheOlderSharedKeyFollowsTheHomeFolder)
{
    // Follows the home folder like the local root, but here the data folder itself is a valid
    // value: /home/a/.local/share becomes support(), and /home/a/.local/share/Shared becomes
    // support() plus /Shared.
    const struct {
        const char* name;
        QString stored;
        QString expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"another home's data folder itself", QStringLiteral("/home/a/.local/share"), support()},
        {"below another home's data folder", QStringLiteral("/home/a/.local/share/Shared"),
            support() + QStringLiteral("/Shared")},
        {"this user's data folder", support(), support()},
        {"elsewhere", QStringLiteral("/srv/libraries"), QStringLiteral("/srv/libraries")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        defaults()->setObject(
            testCase.stored.isEmpty() ? QVariant() : QVariant(testCase.stored), ZRUserDefaultsLegacySharedLocationKey);
        EXPECT_EQ(ZRLibraryLocations::legacySharedLibraryRootDirectoryPath(), testCase.expected);
    }
}

TEST_F(ZRLibraryLocationsTest, StoringTheSharedLocation)
{
    // The names matter. The first folder is called Library.tomely3, so its parent can be written
    // under the older key; the second has another name, which that key cannot express.
    const QString first = homePath(QStringLiteral("Cloud/Library.tomely3"));
    const QString second = homePath(QStringLiteral("Other/My Library"));
    makeFolder(first);
    makeFolder(second);
    int changes = 0;
    ZRLibraryLocations::setSharedLibraryLocationChangeHandler([&] { ++changes; });

    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(first);
    EXPECT_EQ(stored(ZRUserDefaultsLegacySharedLocationKey).toString(), homePath(QStringLiteral("Cloud")));

    // The same path again changes nothing: the local root chosen since stays.
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/H__L"));
    // Reset by hand, so that a second store of the same path would show up as the flag turning
    // true again.
    defaults()->setBool(false, ZRUserDefaultsSharedLibraryLocationChanged);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(first);
    EXPECT_EQ(stored(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("Tomely3/Library_Data/H__L"));
    EXPECT_FALSE(defaults()->boolForKey(ZRUserDefaultsSharedLibraryLocationChanged));
    // The one call comes from the first store; repeating the path added none.
    EXPECT_EQ(changes, 1);

    // A folder of another name has no older form.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(second);
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), second);
    // The older key must go, because leaving Cloud there would point to the previous library.
    EXPECT_FALSE(stored(ZRUserDefaultsLegacySharedLocationKey).isValid());
    EXPECT_FALSE(stored(ZRUserDefaultsLocalLibraryLocationKey).isValid());
    EXPECT_EQ(ZRLibraryLocations::URLFromLibraryBookmark().toLocalFile(), second);

    // Clearing counts as a change as well, which gives three calls in all: first folder, second
    // folder, none.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference({});
    EXPECT_FALSE(stored(ZRUserDefaultsFullSharedLocationKey).isValid());
    EXPECT_FALSE(stored(ZRUserDefaultsFullSharedURLKey).isValid());
    EXPECT_TRUE(ZRLibraryLocations::sharedLibraryDBDirectory().isEmpty());
    EXPECT_EQ(changes, 3);
}

TEST_F(ZRLibraryLocationsTest, TheBookmarkFindsAMovedSharedFolder)
{
    const QString folder = homePath(QStringLiteral("Cloud/Library.tomely3"));
    const QString moved = homePath(QStringLiteral("Cloud/Renamed Library"));
    makeFolder(folder);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(folder);
    // The rename leaves the stored path pointing to a folder that is gone, so finding the new name
    // is up to the bookmark. Without a successful rename the rest would prove nothing, hence the
    // assertion.
    ASSERT_TRUE(QDir().rename(folder, moved));

    EXPECT_EQ(ZRLibraryLocations::URLFromLibraryBookmark().toLocalFile(), moved);
    // The bookmark was made afresh, so it answers without searching next time.
    bool stale = true;
    // stale starts out true, so the check below passes only if resolving the bookmark really sets
    // it to false.
    EXPECT_EQ(
        zr::resolvedFileURLWithOptions(defaults()->dataForKey(ZRUserDefaultsFullSharedURLKey), &stale).toLocalFile(),
        moved);
    EXPECT_FALSE(stale);
}

TEST_F(ZRLibraryLocationsTest, AllowedLibraryFolders)
{
    // No setting gives an empty optional, which callers can tell apart from a list without
    // entries.
    EXPECT_FALSE(ZRLibraryLocations::allowedLibraryDirectoryURLs().has_value());

    // A single string counts as a list of one and is normalised: ~ becomes the home folder,
    // Libraries/.. cancels out and ./ disappears, leaving Shared/Lib in the home folder.
    defaults()->setString(QStringLiteral("~/Libraries/../Shared/./Lib"), ZRUserDefaultsAllowedLibraryPathsKey);
    EXPECT_EQ(ZRLibraryLocations::allowedLibraryDirectoryURLs(),
        QList<QUrl>{QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Shared/Lib"))});

    // The trailing slash of /srv/a/ is dropped in the result.
    defaults()->setArray(
        QVariantList{QStringLiteral("/srv/a/"), QStringLiteral("/srv/b")}, ZRUserDefaultsAllowedLibraryPathsKey);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the two URLs would otherwise split the macro's arguments.
    EXPECT_EQ(ZRLibraryLocations::allowedLibraryDirectoryURLs(),
        (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/a")), QUrl::fromLocalFile(QStringLiteral("/srv/b"))}));

    CapturedLog log;
    // A number is neither a string nor an array. It is logged and then treated like a missing
    // setting, not as a list that allows nothing.
    defaults()->setInteger(7, ZRUserDefaultsAllowedLibraryPathsKey);
    EXPECT_FALSE(ZRLibraryLocations::allowedLibraryDirectoryURLs().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected value at userdefaults key allowed_library_paths.")));
}

// Builds up the candidates from the weakest to the strongest, each added while the earlier ones
// still exist, so every step shows which one takes precedence.
TEST_F(ZRLibraryLocationsTest, ThePreviousVersionsLibrary)
{
    EXPECT_TRUE(ZRLibraryLocations::tomely2LibraryLocationPath().isEmpty());

    const QString inSupport = support() + QStringLiteral("/Tomely2");
    makeFolder(inSupport);
    EXPECT_EQ(ZRLibraryLocations::tomely2LibraryLocationPath(), inSupport);

    const QString inDocuments = homePath(QStringLiteral("Documents/Tomely2"));
    makeFolder(inDocuments);
    // Both folders exist now, and the one in Documents wins over the one in the data folder.
    EXPECT_EQ(ZRLibraryLocations::tomely2LibraryLocationPath(), inDocuments);

    // The previous version's own setting wins, when its folder exists.
    const QString previousDefaults
        = QFileInfo(ZRUserDefaults::standardUserDefaultsPath()).dir().filePath(QStringLiteral("tomely2.plist"));
    const QString chosen = homePath(QStringLiteral("Old Library"));
    // Written to a separate defaults file next to the standard one, so the setting does not end up
    // among this program's own defaults.
    ZRUserDefaults(previousDefaults).setString(chosen, QStringLiteral("zr_tomely2_library_location"));
    // The chosen folder does not exist yet, so the setting is passed over and the search goes on
    // to Documents.
    EXPECT_EQ(ZRLibraryLocations::tomely2LibraryLocationPath(), inDocuments);
    makeFolder(chosen);
    EXPECT_EQ(ZRLibraryLocations::tomely2LibraryLocationPath(), chosen);
}

// Switching the shared library between folders that hold library databases.
class ZRSharedLibrarySwitchTest : public ZRLibraryLocationsTest {
protected:
    void SetUp() override
    {
        ZRLibraryLocationsTest::SetUp();
        // The current library has a checkpoint and no Database.tomelydb, so its global id has to
        // be found through the checkpoint. Tests that give another folder the same id make it a
        // copy of this library.
        makeLibraryDatabase(current + QStringLiteral("/Checkpoints/Database.tomelydb-100"), globalID);
        // Stores the folder directly, without the database checks and the question that
        // setSharedLibraryDirectory goes through.
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(current);
    }

    // The optional keeps a handler that was never called apart from one that reported false.
    struct Outcome {
        std::optional<bool> changed;
    };

    // Switches and waits for the handler (which may come from the main queue).
    std::optional<bool> switchTo(const QString& folder, bool forced)
    {
        // Shared with the handler, because after a timeout this function returns while the handler
        // may still be pending. A late call then writes to the shared object and not to a dead
        // stack frame.
        auto outcome = std::make_shared<Outcome>();
        ZRLibraryLocations::setSharedLibraryDirectory(
            folder, forced, [outcome](bool changed) { outcome->changed = changed; });
        // Gives up after ten seconds. The result is then an empty optional, which equals neither
        // true nor false, so the caller's comparison fails.
        zr::test::runMainLoopUntil([&] { return outcome->changed.has_value(); }, std::chrono::seconds(10));
        return outcome->changed;
    }

    // These are initialised when the fixture is constructed, before SetUp uses them.
    QString current = homePath(QStringLiteral("Current/Library.tomely3"));
    QString copy = homePath(QStringLiteral("Copy/Library.tomely3"));
};

TEST_F(ZRSharedLibrarySwitchTest, RefusedSwitchesChangeNothing)
{
    const QString empty = homePath(QStringLiteral("Empty"));
    makeFolder(empty);
    // The log line tells the two refusals apart, since both report false and leave the same folder
    // in place.
    const struct {
        const char* name;
        QString folder;
        QString line;
    } cases[] = {
        {"no database", empty,
            QStringLiteral("No valid database found in library at %1. databasePathAtLibraryPath failed with error "
                           "No database or checkpoints files found in library at path %1")
                .arg(empty)},
        {"the current folder", current, QStringLiteral("Shared library path is unaltered.")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CapturedLog log;
        EXPECT_EQ(switchTo(testCase.folder, false), false);
        EXPECT_TRUE(log.contains(testCase.line));
        EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), current);
    }
}

TEST_F(ZRSharedLibrarySwitchTest, AnotherLibraryIsTakenAtOnce)
{
    const QString other = homePath(QStringLiteral("Other/Library.tomely3"));
    // A different global id makes this a library of its own, so no question is asked even though
    // no presenter is installed.
    makeLibraryDatabase(other + QStringLiteral("/Database.tomelydb"), otherGlobalID);
    // Turns true only if the handler runs with true. As the main loop is not run here, the call
    // must have come from within setSharedLibraryDirectory.
    bool calledBeforeReturning = false;
    ZRLibraryLocations::setSharedLibraryDirectory(other, false, [&](bool changed) { calledBeforeReturning = changed; });
    EXPECT_TRUE(calledBeforeReturning);
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), other);
}

TEST_F(ZRSharedLibrarySwitchTest, ForcedSwitches)
{
    // To a folder without any database.
    const QString empty = homePath(QStringLiteral("Empty"));
    makeFolder(empty);
    // RefusedSwitchesChangeNothing shows the same kind of folder being turned down without force.
    EXPECT_EQ(switchTo(empty, true), true);
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), empty);

    // To no shared library at all.
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/H__L"));
    // The local root was stored just before, so its removal below is a result of this switch.
    EXPECT_EQ(switchTo({}, true), true);
    for (const QString& key : {ZRUserDefaultsFullSharedLocationKey, ZRUserDefaultsFullSharedURLKey,
             ZRUserDefaultsLegacySharedLocationKey, ZRUserDefaultsLocalLibraryLocationKey}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(stored(key).isValid());
    }
}

TEST_F(ZRSharedLibrarySwitchTest, ACopyOfTheLibraryNeedsTheUsersConsent)
{
    // The same global id as the current library is what marks this folder as a copy.
    makeLibraryDatabase(copy + QStringLiteral("/Checkpoints/Database.tomelydb-100"), globalID);
    const QString copyDatabase = copy + QStringLiteral("/Checkpoints/Database.tomelydb-100");
    std::optional<ZRLibraryLocations::SwitchAlert> shown;
    // The presenter reads this by reference, so changing it later changes the answer without
    // installing another presenter.
    bool agree = false;
    ZRLibraryLocations::setSwitchAlertPresenter([&](const ZRLibraryLocations::SwitchAlert& alert) {
        EXPECT_TRUE(zr::isMainThread());
        shown = alert;
        return agree;
    });

    EXPECT_EQ(switchTo(copy, false), false);
    // Stops the test if no alert was shown, as the checks below dereference it.
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->messageText, QStringLiteral("Switching to a copy of your library"));
    EXPECT_EQ(shown->defaultButtonTitle, QStringLiteral("OK"));
    EXPECT_EQ(shown->alternateButtonTitle, QStringLiteral("Cancel"));
    EXPECT_TRUE(shown->informativeText.startsWith(
        QStringLiteral("It looks like you are about to switch from your current Tomely library to a copy of the same "
                       "library at \n%1.\n")
            .arg(copy)));
    EXPECT_TRUE(shown->informativeText.endsWith(
        QStringLiteral("Changes made to the new copy will not be synced with the original at %1.").arg(current)));
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), current);
    // Declining must also leave the copy's database untouched, global id included.
    EXPECT_EQ(queryText(copyDatabase, QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_global_id'")),
        globalID);

    agree = true;
    EXPECT_EQ(switchTo(copy, false), true);
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), copy);
    // A failed query becomes an empty string, so the UUID check below reports it instead of a
    // missing value being dereferenced.
    const QString newID
        = queryText(copyDatabase, QStringLiteral("SELECT value FROM Metadata WHERE key = 'library_global_id'"))
              .value_or(QString());
    EXPECT_TRUE(zr::isUUID(newID));
    // With consent the copy gets an id of its own; otherwise both folders would go on claiming to
    // be the same library.
    EXPECT_NE(newID, globalID);
}

TEST_F(ZRSharedLibrarySwitchTest, ACopyIsRefusedWhenNobodyCanBeAskedOrItCannotBeRenamed)
{
    makeLibraryDatabase(copy + QStringLiteral("/Checkpoints/Database.tomelydb-100"), globalID);
    // No presenter is installed at this point, and a question that cannot be asked counts as
    // declined.
    EXPECT_EQ(switchTo(copy, false), false);
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), current);

    // Agreed, but the copy's database will not take a new global id.
    ZRLibraryLocations::setSwitchAlertPresenter([](const ZRLibraryLocations::SwitchAlert&) { return true; });
    // The trigger aborts every update of a Metadata row. Reading still works, so the folder is
    // recognised as a copy and the switch gets as far as writing the new id.
    runSQL(copy + QStringLiteral("/Checkpoints/Database.tomelydb-100"),
        QStringLiteral("CREATE TRIGGER frozen BEFORE UPDATE ON Metadata BEGIN SELECT RAISE(ABORT, 'frozen'); END;"));
    // Keeps error output from the failing update out of the test's own output. The captured text
    // is discarded, not checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(switchTo(copy, false), false);
    testing::internal::GetCapturedStderr();
    // Consent is not enough: if the new id cannot be written, the shared folder must stay where it
    // was.
    EXPECT_EQ(ZRLibraryLocations::sharedLibraryDBDirectory(), current);
}

} // namespace
