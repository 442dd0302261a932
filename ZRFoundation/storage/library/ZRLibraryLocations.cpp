/*
 * Works out where the application's libraries and their side folders lie, and changes the stored
 * choice of them. Getters read the user defaults on each call and join folder names onto a root,
 * so an unset root travels through as an empty path instead of a path relative to nothing. Two
 * roots matter: the local one, kept relative to the data folder, and the shared one, kept as a
 * full path with a bookmark and an older-style key beside it. Switching the shared library goes
 * through checks, possibly a question to the user, then one function that rewrites the related
 * keys and calls the change handler.
 */
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/FileURLs.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/regex/ZRRegex.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

const QString tomelyFolderName = QStringLiteral("Tomely3");
const QString tomely2FolderName = QStringLiteral("Tomely2");
const QString backupFolderName = QStringLiteral("Backup");
const QString onlineFolderName = QStringLiteral("Tomely_Online");
// The leading dot keeps this folder out of ordinary directory listings.
const QString analyticsFolderName = QStringLiteral(".stats");

// The previous version kept its settings in defaults of its own, beside ours.
const QString tomely2DefaultsFilename = QStringLiteral("tomely2.plist");

// Callbacks installed from outside. The mutex covers just these two; whoever needs one copies it
// under the lock and calls the copy after releasing it. The mutex is not recursive, so a callback
// that installed a new one while the lock was held would deadlock.
struct Hooks {
    std::mutex mutex;
    ZRLibraryLocations::SwitchAlertPresenter presenter;
    std::function<void()> locationChanged;
};

// Built on first use, so installing a callback during static initialisation elsewhere still finds
// a constructed object.
Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

std::shared_ptr<ZRUserDefaults> defaults()
{
    return ZRUserDefaults::standardUserDefaults();
}

// Appending one component to a path that may be missing: no base, no path.
QString libraryLocationsAppending(const QString& base, const QString& component)
{
    // Callers rely on this to chain calls: with no local root, the nested call in
    // queueEventDBPath() stays empty at both levels instead of becoming "/name".
    if (base.isEmpty())
        return {};
    // An empty component means the base itself, which is what a path equal to the
    // application-support folder turns into. Callers for whom the base would be a wrong answer
    // must test the component first, as metadataDirectory() does.
    if (component.isEmpty())
        return base;
    // Avoids a doubled slash: "/a" and "/a/" with "b" both give "/a/b". The result is not
    // otherwise normalised.
    return base.endsWith(QLatin1Char('/')) ? base + component : base + QLatin1Char('/') + component;
}

QString cleaned(const QString& path)
{
    return QDir::cleanPath(path);
}

// The part of an absolute path below an application-support folder: this
// user's data folder, or a ".local/share" folder of any home (the same folder
// before the home moved). Empty for the folder itself; none for a path in no
// such folder.
std::optional<QString> pathBelowApplicationSupport(const QString& path)
{
    // A relative path gives none, not an empty text; storedLocalLibraryRootDirectory() depends on
    // this to reach its own handling of relative values.
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString candidate = cleaned(path);
    const QString support = cleaned(zr::applicationSupportFolder());
    if (candidate == support)
        return QString();
    // The slash belongs to the comparison: with the data folder "/home/u/.local/share", the path
    // "/home/u/.local/share2/x" must not match. "/home/u/.local/share/Tomely3/A" gives
    // "Tomely3/A", the extra 1 skipping the slash.
    if (candidate.startsWith(support + QLatin1Char('/')))
        return candidate.mid(support.size() + 1);
    const QStringList components = ZRRegex::cached(ZRApplicationSupportDirectoryRegExp).captureComponents(candidate);
    if (components.size() == 2)
        return components.at(1);
    // The folder itself under another home has nothing below it to capture, so it is recognised by
    // its ending and reported as empty, like this user's own folder above.
    if (candidate.endsWith(QLatin1Char('/') + ZRApplicationSupportDirectory))
        return QString();
    return std::nullopt;
}

// Also false when there is no application bundle, so the stricter rules for normal runs apply
// then.
bool isTestContainer()
{
    const std::shared_ptr<const ZRBundle> bundle = ZRBundle::appBundle();
    return bundle && bundle->isTestContainer();
}

bool isDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// False as well for a symbolic link whose target is gone.
bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Turns a path typed by hand into an absolute, normalised one. Just "~" and "~/..." are expanded;
// other relative paths are resolved against the current directory.
QString standardizedPath(QString path)
{
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return cleaned(QFileInfo(path).absoluteFilePath());
}

// Runs the handler on the calling thread, before the caller goes on. The handler may itself
// replace the handler, since the lock is released by then.
void notifyLocationChanged()
{
    std::function<void()> handler;
    {
        const std::lock_guard lock(hooks().mutex);
        handler = hooks().locationChanged;
    }
    if (handler)
        handler();
}

void complete(const ZRLibraryLocations::SwitchCompletionHandler& handler, bool changed)
{
    if (handler)
        handler(changed);
}

// Empty covers three cases alike: no path, unreadable properties, and a database without an id.
// Callers must therefore not take two empty results for the same library.
QString globalIDOfDatabase(const QString& databasePath)
{
    if (databasePath.isEmpty())
        return {};
    const std::optional<QVariantMap> properties = ZRLibraryProperties::libraryDatabasePropertiesAtPath(databasePath);
    return properties ? properties->value(ZRLibraryGlobalIDKey).toString() : QString();
}

// Asks the user whether to take another copy of the current library; on
// agreement that copy gets a global id of its own before it is stored.
void confirmSwitchToCopy(const QString& newFolder, const QString& currentFolder, const QString& newDatabasePath,
    const ZRLibraryLocations::SwitchCompletionHandler& handler)
{
    // Returns at once; the question is asked about a second later on the main queue, and the
    // completion handler is called from there with the outcome.
    ZRLibraryLocations::SwitchAlert alert;
    alert.messageText = QStringLiteral("Switching to a copy of your library");
    alert.defaultButtonTitle = QStringLiteral("OK");
    alert.alternateButtonTitle = QStringLiteral("Cancel");
    // The two-argument arg() fills both places in one pass, so a folder name that happens to
    // contain "%2" is shown as it is.
    alert.informativeText
        = QStringLiteral("It looks like you are about to switch from your current Tomely library to a copy of the "
                         "same library at \n%1.\n\t\t\t\t\t\t\t\t\t\t\t   \nNote that if you proceed, this copy will "
                         "be treated as a new library for the purposes of syncing.\nChanges made to the new copy will "
                         "not be synced with the original at %2.")
              .arg(newFolder, currentFolder);

    // Captured by value: the references passed in may be gone by the time the block runs.
    zr::performInMainQueueAfterDelay(1.0, [=] {
        ZRLibraryLocations::SwitchAlertPresenter presenter;
        {
            const std::lock_guard lock(hooks().mutex);
            presenter = hooks().presenter;
        }
        // Without a way to ask, the answer counts as no. Nothing has been written at this point,
        // so cancelling needs no undo.
        if (!presenter) {
            ZRLogWarning(QStringLiteral("No way to ask about switching to a copy of the library at %1; the switch "
                                        "is cancelled.")
                             .arg(newFolder));
            complete(handler, false);
            return;
        }
        if (!presenter(alert)) {
            complete(handler, false);
            return;
        }
        // The copy holds the current library's id, so only a forced write replaces
        // it; without an id of its own the copy would sync as the original, which
        // is what the user was just told would not happen.
        if (!ZRLibraryProperties::libraryDatabasePropertiesAtPath(newDatabasePath, zr::uuid(), {}, true)) {
            ZRLogError(QStringLiteral("Could not give the library copy at %1 a global ID of its own; the shared "
                                      "library stays at %2.")
                           .arg(newFolder, currentFolder));
            complete(handler, false);
            return;
        }
        // Comes after the new id is written, so the change handler, which runs inside this call,
        // already finds the copy with its own id.
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(newFolder);
        complete(handler, true);
    });
}

} // namespace

// ------------------------------------------------------------------ fixed folders

QString ZRLibraryLocations::applicationSupportTomelyRootDirectory()
{
    return libraryLocationsAppending(zr::applicationSupportFolder(), tomelyFolderName);
}

QString ZRLibraryLocations::localLibraryDataDirectory()
{
    // Depends on the data folder alone, not on the stored local root, so it stays the same
    // whichever library is in use.
    return libraryLocationsAppending(applicationSupportTomelyRootDirectory(), ZRLibraryDataFolderName);
}

QString ZRLibraryLocations::userDocumentFolderTomelyRootDirectory()
{
    return zr::userDocumentsFolder();
}

QString ZRLibraryLocations::legacyDefaultLibraryDirectory()
{
    return libraryLocationsAppending(zr::userDocumentsFolder(), ZRDefaultLibraryFilename);
}

// Looks for the previous version's library in order: the location stored in its settings, then its
// folder in the documents, then the one in the data folder. The first that is an existing folder
// wins, so a stored location that has since been removed falls through to the others. Empty when
// none exists.
QString ZRLibraryLocations::tomely2LibraryLocationPath()
{
    // Takes the directory of our own settings file and swaps the file name, so both files are
    // expected side by side.
    const QString previousDefaults
        = QFileInfo(ZRUserDefaults::standardUserDefaultsPath()).dir().filePath(tomely2DefaultsFilename);
    QString stored;
    if (QFileInfo::exists(previousDefaults))
        stored = ZRUserDefaults(previousDefaults).stringForKey(ZRUserDefaultsTomely2LibraryLocationKey);
    for (const QString& candidate : {stored, libraryLocationsAppending(zr::userDocumentsFolder(), tomely2FolderName),
             libraryLocationsAppending(zr::applicationSupportFolder(), tomely2FolderName)}) {
        if (isDirectory(candidate))
            return candidate;
    }
    return {};
}

// ------------------------------------------------------------------ local root

QString ZRLibraryLocations::storedLocalLibraryRootDirectory()
{
    // Three forms of stored value are accepted. A path below an application-support folder is
    // moved under the present one, so "/home/old/.local/share/Tomely3/A" becomes "<data
    // folder>/Tomely3/A"; another absolute path is returned unchanged; a relative one is joined to
    // the data folder.
    const QString stored = defaults()->stringForKey(ZRUserDefaultsLocalLibraryLocationKey);
    if (stored.isEmpty())
        return {};
    if (const std::optional<QString> below = pathBelowApplicationSupport(stored))
        return libraryLocationsAppending(zr::applicationSupportFolder(), *below);
    if (QDir::isAbsolutePath(stored))
        return stored;
    return libraryLocationsAppending(zr::applicationSupportFolder(), stored);
}

// The root most side folders hang from. In a test container a separate key can override it; the
// setter writes the ordinary key, so while an override is set this answer does not follow the
// setter.
QString ZRLibraryLocations::localLibraryRootDirectory()
{
    if (isTestContainer()) {
        const QString testRoot = defaults()->stringForKey(ZRUserDefaultsTestLocalLibraryRootKey);
        if (!testRoot.isEmpty())
            return testRoot;
    }
    return storedLocalLibraryRootDirectory();
}

void ZRLibraryLocations::setLocalLibraryRootDirectory(const QString& path)
{
    // Stores the part below the data folder, so the value survives a moved home: "<data
    // folder>/Tomely3/A" is kept as "Tomely3/A". Outside a test container an absolute path
    // elsewhere throws before anything is written. Relative paths are stored as given, and an
    // empty one removes the key.
    QString value = path;
    if (!isTestContainer() && QDir::isAbsolutePath(path)) {
        const std::optional<QString> below = pathBelowApplicationSupport(path);
        // The folder itself is no library root either.
        if (!below || below->isEmpty())
            throw ZRInvalidArgumentException(path);
        value = *below;
    }
    const std::shared_ptr<ZRUserDefaults> userDefaults = defaults();
    if (value.isEmpty())
        userDefaults->removeObjectForKey(ZRUserDefaultsLocalLibraryLocationKey);
    else
        userDefaults->setString(value, ZRUserDefaultsLocalLibraryLocationKey);
    userDefaults->synchronize();
}

// ------------------------------------------------------------------ shared folder

QString ZRLibraryLocations::sharedLibraryDBDirectory()
{
    // A read that can write. When just the older key is set, the default library name is appended
    // to its folder and the result stored with all the effects of a change, including the call to
    // the change handler. The full key is written before that handler runs, so a handler calling
    // back here gets the stored path and does not migrate again.
    const QString stored = defaults()->stringForKey(ZRUserDefaultsFullSharedLocationKey);
    if (!stored.isEmpty())
        return stored;
    const QString migrated = libraryLocationsAppending(legacySharedLibraryRootDirectoryPath(), ZRDefaultLibraryFilename);
    if (migrated.isEmpty())
        return {};
    setSharedLibraryDBDirectoryPreference(migrated);
    return migrated;
}

QString ZRLibraryLocations::legacySharedLibraryRootDirectoryPath()
{
    const QString stored = defaults()->stringForKey(ZRUserDefaultsLegacySharedLocationKey);
    if (stored.isEmpty())
        return {};
    // Unlike the local root, a path outside application support is normal here and is returned
    // untouched; just those inside it are moved to the present data folder.
    const std::optional<QString> below = pathBelowApplicationSupport(stored);
    if (!below)
        return stored;
    return libraryLocationsAppending(zr::applicationSupportFolder(), *below);
}

// The single place that moves the shared library's keys together. An unchanged path returns early,
// so bookmark, change flag and handler are left alone; callers that need the other keys cleared
// regardless must do it themselves.
void ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(const QString& path)
{
    const std::shared_ptr<ZRUserDefaults> userDefaults = defaults();
    // A null and an empty text compare equal: "none" twice changes nothing either.
    if (path == userDefaults->stringForKey(ZRUserDefaultsFullSharedLocationKey))
        return;

    if (path.isEmpty())
        userDefaults->removeObjectForKey(ZRUserDefaultsFullSharedLocationKey);
    else
        userDefaults->setString(path, ZRUserDefaultsFullSharedLocationKey);
    setLibraryBookmarkWithURL(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));

    // The local root belongs to the library being left. From here on the paths built on the stored
    // root are empty until a new root is set.
    userDefaults->removeObjectForKey(ZRUserDefaultsLocalLibraryLocationKey);
    userDefaults->setBool(true, ZRUserDefaultsSharedLibraryLocationChanged);
    userDefaults->removeObjectForKey(ZRUserDefaultsLegacySharedURLKey);

    // The older key holds the parent folder and its reader appends the default library name, so it
    // can express just a folder of that name. For "/d/<default name>" it stores "/d"; for any
    // other name it is removed, as a leftover value would lead to a different folder.
    const QFileInfo folder(path);
    if (!path.isEmpty() && folder.fileName() == ZRDefaultLibraryFilename)
        userDefaults->setString(folder.path(), ZRUserDefaultsLegacySharedLocationKey);
    else
        userDefaults->removeObjectForKey(ZRUserDefaultsLegacySharedLocationKey);
    // Written out before the handler is called, so the handler sees the finished state.
    userDefaults->synchronize();
    notifyLocationChanged();
}

void ZRLibraryLocations::setSwitchAlertPresenter(SwitchAlertPresenter presenter)
{
    const std::lock_guard lock(hooks().mutex);
    hooks().presenter = std::move(presenter);
}

void ZRLibraryLocations::setSharedLibraryLocationChangeHandler(std::function<void()> handler)
{
    const std::lock_guard lock(hooks().mutex);
    hooks().locationChanged = std::move(handler);
}

// Switches the shared library and reports through the handler: true once the preference step has
// been done, false when refused. All outcomes but the copy question are reported before this
// returns. Forcing skips the checks for a database and for an unchanged path, yet still asks when
// the target is a copy of the current library.
void ZRLibraryLocations::setSharedLibraryDirectory(const QString& path, bool forced, SwitchCompletionHandler handler)
{
    // Read before anything changes, since it serves as the "from" side of the comparisons below.
    // It may carry out the migration from the older key first.
    const QString current = sharedLibraryDBDirectory();

    ZRError error;
    const QString newDatabase = ZRLibraryCheckpoints::databasePathAtLibraryPath(path, &error);
    if (!forced && newDatabase.isEmpty()) {
        ZRLogWarning(QStringLiteral("No valid database found in library at %1. databasePathAtLibraryPath failed with "
                                    "error %2")
                         .arg(path, error.localizedDescription()));
        complete(handler, false);
        return;
    }
    if (!forced) {
        const bool databaseExists = fileExists(newDatabase);
        // Compared in normalised form, so "/a/lib/" and "/a/lib" count as the same folder.
        if (cleaned(path) == cleaned(current) && databaseExists) {
            ZRLogWarning(QStringLiteral("Shared library path is unaltered."));
            complete(handler, false);
            return;
        }
        if (!databaseExists) {
            ZRLogWarning(QStringLiteral("Trying to switch to a library with no database in it."));
            complete(handler, false);
            return;
        }
    }

    if (path.isEmpty()) {
        // This returns early when no full path is stored, which would leave the bookmark and the
        // local root in place. The explicit removals after it make the outcome the same in either
        // case.
        setSharedLibraryDBDirectoryPreference({});
        setLibraryBookmarkWithURL({});
        const std::shared_ptr<ZRUserDefaults> userDefaults = defaults();
        userDefaults->removeObjectForKey(ZRUserDefaultsFullSharedLocationKey);
        userDefaults->removeObjectForKey(ZRUserDefaultsLegacySharedLocationKey);
        userDefaults->removeObjectForKey(ZRUserDefaultsLocalLibraryLocationKey);
        userDefaults->synchronize();
        complete(handler, true);
        return;
    }

    // The new folder's database path is the one taken above: asking again
    // would list and unpack its checkpoints a second time for the same answer.
    const QString currentDatabase
        = current.isEmpty() ? QString() : ZRLibraryCheckpoints::databasePathAtLibraryPath(current);
    const QString currentGlobalID = globalIDOfDatabase(currentDatabase);
    const QString newGlobalID = globalIDOfDatabase(newDatabase);

    // A copy is the same id in a different database. With ids "A" and "A" at two paths the user is
    // asked; with "A" and "B" the switch goes ahead. An empty id proves nothing, hence the first
    // test, and equal database paths mean the current library was chosen again by force.
    if (!currentGlobalID.isEmpty() && currentGlobalID == newGlobalID && currentDatabase != newDatabase) {
        confirmSwitchToCopy(path, current, newDatabase, handler);
        return;
    }

    setSharedLibraryDBDirectoryPreference(path);
    complete(handler, true);
}

// No value and an empty list are different answers: none means the key is unset or of an unusable
// type, while an empty list means it is set but names no usable path. Entries that are not
// strings, or are empty, are skipped.
std::optional<QList<QUrl>> ZRLibraryLocations::allowedLibraryDirectoryURLs()
{
    const QVariant value = defaults()->objectForKey(ZRUserDefaultsAllowedLibraryPathsKey);
    if (!value.isValid())
        return std::nullopt;
    QVariantList paths;
    // A single path is treated as a list of one, so the loop below handles both forms.
    if (value.typeId() == QMetaType::QString) {
        paths.append(value);
    } else if (value.typeId() == QMetaType::QVariantList) {
        paths = value.toList();
    } else {
        ZRLogError(QStringLiteral("Unexpected value at userdefaults key %1. This key must either have no value, hold "
                                  "an array of paths as strings, or hold a single path as a string.")
                       .arg(ZRUserDefaultsAllowedLibraryPathsKey));
        return std::nullopt;
    }
    QList<QUrl> urls;
    for (const QVariant& path : paths) {
        if (path.typeId() == QMetaType::QString && !path.toString().isEmpty())
            urls.append(QUrl::fromLocalFile(standardizedPath(path.toString())));
    }
    return urls;
}

// ------------------------------------------------------------------ bookmark

void ZRLibraryLocations::setLibraryBookmarkWithURL(const QUrl& fileURL)
{
    // An empty URL removes the bookmark. If no bookmark data can be made, the stored value is left
    // as it was and the failure is logged.
    const std::shared_ptr<ZRUserDefaults> userDefaults = defaults();
    if (fileURL.isEmpty()) {
        userDefaults->removeObjectForKey(ZRUserDefaultsFullSharedURLKey);
        return;
    }
    const QByteArray data = zr::bookmarkData(fileURL);
    if (data.isEmpty()) {
        ZRLogError(QStringLiteral("Couldn't create bookmark for URL:%1 %2").arg(fileURL.toString(), QString()));
        return;
    }
    userDefaults->setData(data, ZRUserDefaultsFullSharedURLKey);
}

QUrl ZRLibraryLocations::URLFromLibraryBookmark()
{
    const QByteArray data = defaults()->dataForKey(ZRUserDefaultsFullSharedURLKey);
    if (data.isEmpty())
        return {};
    bool stale = false;
    const QUrl url = zr::resolvedFileURLWithOptions(data, &stale);
    // A stale bookmark that still resolves is made anew from the URL found, so this read may write
    // to the defaults. One that does not resolve is left stored.
    if (stale && !url.isEmpty())
        setLibraryBookmarkWithURL(url);
    return url;
}

// ------------------------------------------------------------------ paths

QString ZRLibraryLocations::thumbnailDirectory()
{
    // This and the getters after it just compose a path: they neither create the folder nor test
    // for it, and they give an empty path without a local root.
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRThumbnailsDirectoryName);
}

QString ZRLibraryLocations::iconDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRIconsDirectoryName);
}

QString ZRLibraryLocations::imageDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRImagesDirectoryName);
}

QString ZRLibraryLocations::backupDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), backupFolderName);
}

QString ZRLibraryLocations::supportDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRSupportDirectoryName);
}

QString ZRLibraryLocations::ocrDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZROCRDirectoryName);
}

QString ZRLibraryLocations::spotlightDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRSpotlightDirectoryName);
}

QString ZRLibraryLocations::downloadDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRDownloadsDirectoryName);
}

QString ZRLibraryLocations::tomelyOnlinePDFsDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), onlineFolderName);
}

QString ZRLibraryLocations::analyticsDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), analyticsFolderName);
}

QString ZRLibraryLocations::stylesDirectory()
{
    return libraryLocationsAppending(localLibraryRootDirectory(), ZRStylesDirectoryName);
}

QString ZRLibraryLocations::stylesDefaultDirectory()
{
    return libraryLocationsAppending(stylesDirectory(), ZRStylesDefaultDirectoryName);
}

QString ZRLibraryLocations::stylesAdditionalDirectory()
{
    return libraryLocationsAppending(stylesDirectory(), ZRStylesAdditionalDirectoryName);
}

QString ZRLibraryLocations::stylesLocalesDirectory()
{
    return libraryLocationsAppending(stylesDirectory(), ZRStylesLocalesDirectoryName);
}

QString ZRLibraryLocations::queueEventDBPath()
{
    return libraryLocationsAppending(libraryLocationsAppending(localLibraryRootDirectory(), ZRLocalLibraryFilename), ZRQueueDBFilename);
}

// A path handed in by the caller wins unchecked; the default place under the local root is the
// fallback.
QString ZRLibraryLocations::localLibraryDBPath(const QString& libraryCoordinatorDatabasePath)
{
    if (!libraryCoordinatorDatabasePath.isEmpty())
        return libraryCoordinatorDatabasePath;
    return libraryLocationsAppending(libraryLocationsAppending(localLibraryRootDirectory(), ZRLocalLibraryFilename), ZRDBFilename);
}

// Built on the stored root, so a test container's override, which the folders above follow, has no
// effect here.
QString ZRLibraryLocations::watchedFolderDirectory()
{
    return libraryLocationsAppending(storedLocalLibraryRootDirectory(), ZRDefaultWatchedDirectoryName);
}

QString ZRLibraryLocations::localLibraryDBDirectoryName()
{
    return ZRLocalLibraryFilename;
}

QString ZRLibraryLocations::localLibraryDBDirectoryPath()
{
    return libraryLocationsAppending(storedLocalLibraryRootDirectory(), localLibraryDBDirectoryName());
}

// Equals localLibraryDBPath() with an empty argument, except under a test container's root
// override, which just that one follows.
QString ZRLibraryLocations::defaultLocalLibraryDBPath()
{
    return libraryLocationsAppending(libraryLocationsAppending(storedLocalLibraryRootDirectory(), ZRLocalLibraryFilename), ZRDBFilename);
}

QString ZRLibraryLocations::publicationStyleDBPath()
{
    return libraryLocationsAppending(localLibraryDBDirectoryPath(), ZRPublicationStyleDBFilename);
}

// Custom styles lie in the shared library folder, unlike the other style folders, which are under
// the local root. The lookup may trigger the migration in sharedLibraryDBDirectory().
QString ZRLibraryLocations::stylesCustomDirectory()
{
    return libraryLocationsAppending(sharedLibraryDBDirectory(), ZRStylesDirectoryName);
}

// The relative path is appended as given: "..", if present, is not resolved, and an empty one
// yields the library folder itself.
QString ZRLibraryLocations::fullPathForFileInLibraryWithRelativePath(const QString& relativePath)
{
    return libraryLocationsAppending(sharedLibraryDBDirectory(), relativePath);
}

QString ZRLibraryLocations::metadataDirectory(const QString& globalID)
{
    const QString parent = libraryLocationsAppending(zr::cachesFolder(), ZRMetadataDirectoryName);
    // The id is tested here because appending an empty one would return the parent, the folder
    // that holds the metadata of all libraries, as if it belonged to one.
    if (parent.isEmpty() || globalID.isEmpty()) {
        ZRLogError(QStringLiteral("WARNING: Couldn't generate metadata directory path (parent path: %1, global "
                                  "library ID: %2)")
                       .arg(parent, globalID));
        return {};
    }
    return libraryLocationsAppending(parent, globalID);
}
