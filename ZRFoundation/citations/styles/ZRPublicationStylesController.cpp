/*
 * Keeps the style database in step with the CSL files on disk. A refresh compares three version
 * numbers, loads either the built-in or the library files, then the user's own, and finally
 * removes records that are duplicates or have no file. Files enter through
 * temporaryOrExistingPublicationStyleFromPath, which makes a temporary record that becomes
 * permanent only when its identifier is free. Adding a single file and duplicating a style write
 * into the custom folder and use the same record steps. Refreshes run one at a time, are refused
 * while the controller is paused, and usually run on a background queue.
 */
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"

#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace {

// Has to stand above the registration constant: constants in one file are initialised from top to
// bottom, and the registration reads this name.
const QString kClassName = ZRPublicationStylesController::controllerClassName;

// The initialiser does the work, before any controller is made: it registers the class, the pause
// and resume hooks of the library manager, and the style look-up used by publications.
const bool publicationStylesControllerRegistered = [] {
    ZRManagedObjectsController::registerConcreteControllerClass<ZRPublicationStylesController>(kClassName);
    ZRLibraryManager::registerService(ZRLibraryManager::Service::PublicationStyles,
        {.pause =
                [] {
                    // Pauses are counted: each one is lifted by its own resume.
                    const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
                    if (controller)
                        controller->pause();
                    // Reports whether there was a controller to pause.
                    return controller != nullptr;
                },
            .resume =
                [] {
                    if (const auto controller = ZRPublicationStylesController::sharedPublicationStylesController())
                        controller->resume();
                },
            .resetObjectContext = {}});
    // A manuscript names its citation style by identifier; the process's
    // style library answers it.
    ZRPublication::setPublicationStyleLookup([](const QString& identifier) -> std::shared_ptr<ZRManagedObject> {
        // The controller is fetched at each call and not captured, so the look-up follows the
        // current default coordinator and gives null while there is none.
        const auto controller = ZRPublicationStylesController::sharedPublicationStylesController();
        return controller ? controller->publicationStyleForIdentifier(identifier) : nullptr;
    });
    return true;
}();

// All errors made here carry code 0 and this class name, so only the description tells them apart.
ZRError styleError(const QString& description, const QString& recovery = {})
{
    return ZRError::errorWithSender(kClassName, 0, description, QString(), recovery);
}

// A manifest's "version"; 0 for a missing or unreadable file or member.
qint64 manifestVersion(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || file.size() > (qint64(1) << 20) || !file.open(QIODevice::ReadOnly))
        return -1;
    // Going through QVariant accepts the version as a number or as numeric text: 12 and "12" both
    // give 12. A file that is not JSON, or lacks the member, gives 0.
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("version")).toVariant().toLongLong();
}

// Every style file below the folder (subfolders too), in name order.
QStringList styleFilesBelow(const QString& folder, bool subfolders = true)
{
    QStringList paths;
    QDirIterator walk(folder, QDir::Files, subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (ZRBuiltinStyles::isStyleFileName(path))
            paths.append(path);
    }
    // The order in which a folder is walked is not defined. Sorting fixes which file is met first,
    // and the first one wins when two files carry the same identifier.
    paths.sort();
    return paths;
}

// A symbolic link goes as a link: the folder it leads to is not the library's.
void removePath(const QString& path)
{
    // The link test comes first because isDir looks through a link at its target: a linked folder
    // would otherwise be emptied. It also catches links whose target is gone, for which exists is
    // false.
    const QFileInfo info(path);
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
    else if (info.exists())
        QFile::remove(path);
}

} // namespace

// Belongs to the default style store coordinator; null when there is no coordinator or it gives no
// controller of this class.
std::shared_ptr<ZRPublicationStylesController> ZRPublicationStylesController::sharedPublicationStylesController()
{
    const auto coordinator = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRPublicationStylesController>(coordinator->controllerOfClass(kClassName))
        : nullptr;
}

ZRPublicationStylesController::ZRPublicationStylesController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRPublicationStyle::staticClass(), registerForNotifications, true)
{
    // Only names the constant so that it counts as used; the registration happens when the
    // constant is initialised.
    static_cast<void>(publicationStylesControllerRegistered);
}

ZRPublicationStylesController::~ZRPublicationStylesController()
{
    // The token is None when registerForNotifications never ran, and then there is nothing to
    // remove.
    if (m_updateObservation != ZRNotificationCenter::Token::None)
        ZRNotificationCenter::defaultCenter().removeObserver(m_updateObservation);
}

// Needs a controller already owned by a shared_ptr, since weak_from_this is empty during
// construction. The observer holds only a weak pointer, so it neither keeps the controller alive
// nor uses it after its end.
void ZRPublicationStylesController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    const std::weak_ptr<ZRManagedObjectsController> weak = weak_from_this();
    m_updateObservation = ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRUpdateControllerDidUpdateStylesNotification, {}, [weak](const ZRNotification&) {
            if (const auto self = std::static_pointer_cast<ZRPublicationStylesController>(weak.lock()))
                self->refreshStyles();
        });
}

// --- Where things are

ZRPublicationStylesController::Locations ZRPublicationStylesController::locations() const
{
    {
        // The lock covers only the override; it is released before the library is asked for its
        // folders.
        const std::lock_guard lock(m_settingsLock);
        // An override replaces the whole set, so a folder left empty in it stays empty and is not
        // filled from the library.
        if (m_locations)
            return *m_locations;
    }
    return {
        .libraryStyles = ZRLibraryLocations::stylesDirectory(),
        .libraryDefault = ZRLibraryLocations::stylesDefaultDirectory(),
        .libraryAdditional = ZRLibraryLocations::stylesAdditionalDirectory(),
        .libraryLocales = ZRLibraryLocations::stylesLocalesDirectory(),
        .custom = ZRLibraryLocations::stylesCustomDirectory(),
        .localRoot = ZRLibraryLocations::localLibraryRootDirectory(),
        .sharedFolder = ZRLibraryLocations::sharedLibraryDBDirectory(),
    };
}

void ZRPublicationStylesController::setLocations(std::optional<Locations> locations)
{
    // Passing nullopt goes back to the library's own folders.
    const std::lock_guard lock(m_settingsLock);
    m_locations = std::move(locations);
}

std::shared_ptr<ZRLibraryMetadataStore> ZRPublicationStylesController::metadataStore() const
{
    {
        // Same pattern as locations(): a store that was set wins, otherwise the library's default
        // coordinator serves, and that may be null.
        const std::lock_guard lock(m_settingsLock);
        if (m_metadataStore)
            return m_metadataStore;
    }
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

void ZRPublicationStylesController::setMetadataStore(std::shared_ptr<ZRLibraryMetadataStore> store)
{
    const std::lock_guard lock(m_settingsLock);
    m_metadataStore = std::move(store);
}

QString ZRPublicationStylesController::bundledStylesManifestPath() const
{
    return ZRBuiltinStyles::shared().manifestPath();
}

QString ZRPublicationStylesController::libraryStylesManifestPath() const
{
    // An empty folder gives an empty path instead of "/Manifest.json" at the root of the disk.
    const QString folder = locations().libraryStyles;
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Manifest.json");
}

qint64 ZRPublicationStylesController::bundledStylesVersion() const
{
    return ZRBuiltinStyles::shared().version();
}

qint64 ZRPublicationStylesController::libraryStylesVersion() const
{
    const qint64 version = manifestVersion(libraryStylesManifestPath());
    // A negative result marks a manifest that could not be read. It becomes 0, which is below any
    // positive built-in version and so makes performRefresh turn to the built-in styles.
    if (version < 0) {
        ZRLogInfo(QStringLiteral("No manifest file in library styles folder"));
        return 0;
    }
    return version;
}

qint64 ZRPublicationStylesController::loadedStylesVersion() const
{
    const auto store = metadataStore();
    // Without a store the answer is 0, as if no styles had ever been loaded.
    return store ? store->metadataIntegerValueForKey(ZRVersionLoadedStylesKey) : 0;
}

// --- Look-ups

ZRPublicationStylesController::StyleList ZRPublicationStylesController::stylesFor(const ObjectList& objects) const
{
    // Null entries and objects of other classes are dropped, so the result can be shorter than the
    // input and callers need no null checks.
    StyleList styles;
    styles.reserve(objects.size());
    for (const auto& object : objects) {
        if (auto style = std::dynamic_pointer_cast<ZRPublicationStyle>(object))
            styles.append(std::move(style));
    }
    return styles;
}

std::shared_ptr<ZRPublicationStyle> ZRPublicationStylesController::publicationStyleForIdentifier(
    const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    // The identifier is passed as a bound value, not pasted into the condition, so quotes in it do
    // no harm to the query. One row is enough, hence the limit of 1.
    const StyleList found = stylesFor(
        objectsForCriterium(QStringLiteral("stylesheet_id = ?"), {identifier}, {}, {}, QStringLiteral("1")));
    return found.isEmpty() ? nullptr : found.first();
}

ZRPublicationStylesController::StyleList ZRPublicationStylesController::allStyles()
{
    return stylesFor(objectsForCriterium(QStringLiteral("1"), {}, QStringLiteral("title ASC")));
}

ZRPublicationStylesController::StyleList ZRPublicationStylesController::defaultStyles()
{
    return stylesFor(objectsForCriterium(QStringLiteral("flagged == 1"), {}, QStringLiteral("title ASC")));
}

// Tries the stored identifier, then the APA style, and records that fallback so the next call
// finds it directly. With neither in the database the result is null, and the outdated setting is
// removed.
std::shared_ptr<ZRPublicationStyle> ZRPublicationStylesController::defaultPublicationStyle()
{
    const auto store = metadataStore();
    std::shared_ptr<ZRPublicationStyle> style
        = publicationStyleForIdentifier(store ? store->metadataValueForKey(ZRDefaultPublicationStyleKey) : QString());
    if (!style) {
        style = publicationStyleForIdentifier(ZRAPAStyleIdentifier);
        setDefaultPublicationStyle(style);
    }
    return style;
}

// A null style removes the setting. A style that is given also gets flagged, so the default one
// appears in defaultStyles().
void ZRPublicationStylesController::setDefaultPublicationStyle(const std::shared_ptr<ZRPublicationStyle>& style)
{
    if (const auto store = metadataStore()) {
        if (style)
            store->setMetadataValue(style->stylesheet_id(), ZRDefaultPublicationStyleKey);
        else
            store->removeMetadataForKey(ZRDefaultPublicationStyleKey);
    }
    // Saves only when the flag really changes, so choosing the same default again writes no
    // record.
    if (style && !style->value(QStringLiteral("flagged")).toBool()) {
        style->setValue(true, QStringLiteral("flagged"));
        style->save();
    }
}

// --- Records and files

std::shared_ptr<ZRPublicationStyle> ZRPublicationStylesController::newPublicationStyleWithPublication(
    const std::shared_ptr<ZRPublicationProtocol>& publication, bool temporary)
{
    // Made with a null coordinator, as a record outside the store; createPersistentCopy below is
    // what puts one into it.
    const auto style = std::static_pointer_cast<ZRPublicationStyle>(ZRManagedObject::newObject(
        ZRPublicationStyle::staticClass(), std::shared_ptr<ZRPersistentStoreCoordinator>(), sharedController()));
    if (!style)
        return nullptr;
    style->setObject_id(publication ? publication->uuid() : QString());
    const QString title = publication ? publication->attributedTitle().string() : QString();
    // "Untitled" is used only when there is no publication; a publication with an empty title
    // passes that empty title on.
    style->setTitle(publication ? title : QStringLiteral("Untitled"));
    style->setDirty(true);
    // If storing fails, the temporary record is returned instead. A caller that needs a stored one
    // has to check temporary().
    if (!temporary) {
        if (const auto stored = std::static_pointer_cast<ZRPublicationStyle>(createPersistentCopy(style)))
            return stored;
    }
    return style;
}

// Has three outcomes: null for a file that is refused, the stored record when this file is already
// known, or a new temporary record. Callers tell the last two apart with temporary(). Nothing is
// added to the database here.
std::shared_ptr<ZRPublicationStyle> ZRPublicationStylesController::temporaryOrExistingPublicationStyleFromPath(
    const QString& path, ZRError* error)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) {
        zrSetError(error, styleError(QStringLiteral("Invalid file name for path: %1").arg(path)));
        return nullptr;
    }
    const auto style = newPublicationStyleWithPublication(nullptr, true);
    style->setFilename(name);
    // The result is not needed: a file that cannot be read or parsed leaves the new record without
    // an identifier, so the test below covers those cases and a missing id alike.
    style->updateWithCSLFileAtPath(path);
    const QString identifier = style->stylesheet_id();
    if (identifier.isEmpty()) {
        zrSetError(error,
            styleError(QStringLiteral("The CSL file '%1' is malformed or does not include an identifier.").arg(name),
                QStringLiteral("Edit the file you want to add: %1").arg(path)));
        ZRLogError(QStringLiteral("Cannot create style for CSL file with name '%1' because the XML was malformed or "
                                  "did not include a style identifier (path: %2)")
                       .arg(name, path));
        return nullptr;
    }
    if (const auto stored = publicationStyleForIdentifier(identifier)) {
        // Same identifier and same file name mean the same style. If "a.csl" is stored with
        // identifier X, reading "a.csl" again returns that record, while "b.csl" with identifier X
        // is refused.
        if (stored->filename() == name) {
            stored->clearCaches();
            zrSetError(error, ZRError());
            return stored;
        }
        zrSetError(error,
            styleError(QStringLiteral("There is already a style with identifier '%1' in file '%2'.")
                           .arg(stored->stylesheet_id(), name),
                QStringLiteral("Use a different identifier for the file you are trying to add: %1").arg(path)));
        ZRLogError(QStringLiteral("Cannot create style for CSL file with name '%1' because there is already a style "
                                  "with the same identifier '%2' in the database but with a different file name "
                                  "'%3' (path: %4)")
                       .arg(name, identifier, stored->filename(), path));
        return nullptr;
    }
    return style;
}

// Returns true only if at least one new record was stored; files that are already known do not
// count as a change.
bool ZRPublicationStylesController::loadStylesFromFiles(const QStringList& paths, bool addToDefaultStylesIfNew)
{
    bool stored = false;
    // One transaction for the whole folder: a commit per record would cost a
    // journal sync per file over thousands of files.
    inTransaction([&] {
        for (const QString& path : paths) {
            const auto style = temporaryOrExistingPublicationStyleFromPath(path);
            // Skips refused files, which have been logged already, and known styles. Known ones
            // keep their flagged state, so a style the user took off the list does not return with
            // the next refresh.
            if (!style || !style->temporary())
                continue;
            // Set before the copy is made, so that the stored record carries it.
            style->setFlagged(addToDefaultStylesIfNew);
            if (createPersistentCopy(style))
                stored = true;
        }
        return true;
    });
    return stored;
}

bool ZRPublicationStylesController::loadStylesFromDirectory(const QString& folder, bool addToDefaultStylesIfNew)
{
    // A missing folder is normal and counts as nothing loaded.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QElapsedTimer clock;
    clock.start();
    const bool stored = loadStylesFromFiles(styleFilesBelow(folder), addToDefaultStylesIfNew);
    ZRLogInfo(QStringLiteral("Done Loading Styles From Directory %1: %2 seconds")
                  .arg(folder)
                  .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 3));
    return stored;
}

bool ZRPublicationStylesController::loadBuiltinStyles()
{
    ZRBuiltinStyles& builtin = ZRBuiltinStyles::shared();
    bool stored = false;
    if (builtin.hasPackage()) {
        // The default set goes first with the flag on. A file name and identifier also found in
        // the additional set is then already known and stays flagged.
        stored = loadStylesFromFiles(builtin.filePaths(ZRBuiltinStyles::Set::Default), true);
        for (const auto& style : cachedObjects())
            style->clearCaches();
        stored = loadStylesFromFiles(builtin.filePaths(ZRBuiltinStyles::Set::Additional), false) || stored;
        for (const auto& style : cachedObjects())
            style->clearCaches();
    }
    const QString libraryManifest = libraryStylesManifestPath();
    const QString bundledManifest = bundledStylesManifestPath();
    // Copies the manifest only where none exists, as QFile::copy does not overwrite. After
    // performRefresh has deleted the old one, this puts the built-in version number in its place.
    if (!libraryManifest.isEmpty() && !QFileInfo::exists(libraryManifest) && QFileInfo::exists(bundledManifest)) {
        // The library folder may not exist yet, and copy does not create folders.
        QDir().mkpath(QFileInfo(libraryManifest).path());
        if (!QFile::copy(bundledManifest, libraryManifest))
            ZRLogError(QStringLiteral("ERROR! Could not replace library styles manifest with the bundled styles "
                                      "manifest: %1")
                           .arg(libraryManifest));
    }
    return stored;
}

bool ZRPublicationStylesController::loadLibraryStyles()
{
    const Locations folders = locations();
    const bool stored = loadStylesFromDirectory(folders.libraryDefault, true);
    // The call stands left of the || so that it always runs; the other way round, a change in the
    // first folder would skip the second.
    return loadStylesFromDirectory(folders.libraryAdditional, false) || stored;
}

// An existing folder is accepted as it is, with its permissions unchanged. A new one takes the
// permissions of the model folder, if there is one; failing to set them does not make the call
// fail.
bool ZRPublicationStylesController::createFolder(const QString& folder, const QString& model)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    if (!model.isEmpty() && QFileInfo(model).isDir())
        QFile::setPermissions(folder, QFileInfo(model).permissions());
    return true;
}

// First moves style files lying directly in the library styles folder into the custom folder, then
// loads the custom folder. The search leaves out subfolders, because those hold the library's own
// sets.
bool ZRPublicationStylesController::loadUserStyles()
{
    const Locations folders = locations();
    if (!folders.libraryStyles.isEmpty() && !folders.custom.isEmpty()) {
        for (const QString& path : styleFilesBelow(folders.libraryStyles, false)) {
            const QString name = QFileInfo(path).fileName();
            const QString target = folders.custom + u'/' + name;
            if (QFileInfo::exists(target)) {
                // The user's own file stays where it is, to be moved once the
                // name is free: deleting it would lose a style the custom
                // folder may hold a different version of.
                ZRLogError(QStringLiteral("Custom CSL style %1 not moved: the user styles folder already has a file "
                                          "of that name at %2")
                               .arg(name, target));
                continue;
            }
            // Done only once there is a file to move, so a user without such files gets no empty
            // folder.
            createFolder(folders.custom, folders.localRoot);
            if (!QFile::rename(path, target))
                ZRLogError(QStringLiteral("Failed to move custom CSL style %1 to user styles folder at location %2 "
                                          "(Error:%3)")
                               .arg(name, target, QStringLiteral("rename failed")));
        }
    }
    return loadStylesFromDirectory(folders.custom, true);
}

// Keeps the oldest record of each identifier. For records made at 10, 20 and 5, in that order, the
// second is deleted, then the third replaces the first. At equal times the one met first stays,
// which is title order.
bool ZRPublicationStylesController::removeDuplicateIdentifiers()
{
    bool changed = false;
    inTransaction([&] {
        QHash<QString, std::shared_ptr<ZRPublicationStyle>> kept;
        for (const auto& style : allStyles()) {
            // A row without an identifier may only be out of date, so its file is read to fill it
            // in. Records still without one are left alone here, not treated as duplicates of each
            // other.
            if (style->stylesheet_id().isEmpty())
                style->loadedCSLDocument();
            const QString identifier = style->stylesheet_id();
            if (identifier.isEmpty())
                continue;
            const auto earlier = kept.value(identifier);
            if (!earlier) {
                kept.insert(identifier, style);
                continue;
            }
            if (style->created_at() < earlier->created_at()) {
                kept.insert(identifier, style);
                deleteObject(earlier);
            } else {
                deleteObject(style);
            }
            changed = true;
        }
        return true;
    });
    return changed;
}

// Works in three steps: delete records without a file name, keep one record per file name in title
// order, then strike out each name found on disk or in the built-in sets. What remains in the
// table has no file and is deleted.
void ZRPublicationStylesController::removeStylesWithoutFiles()
{
    inTransaction([&] {
        QHash<QString, std::shared_ptr<ZRPublicationStyle>> byFileName;
        for (const auto& style : allStyles()) {
            const QString name = style->filename();
            if (name.isEmpty()) {
                ZRLogInfo(QStringLiteral("Deleting publication style in database with no filename but with "
                                         "identifier '%1'")
                              .arg(style->stylesheet_id()));
                if (!deleteObject(style))
                    ZRLogError(QStringLiteral("Could not delete publication style in database with no filename but "
                                              "with identifier '%1'")
                                   .arg(style->stylesheet_id()));
                continue;
            }
            if (const auto kept = byFileName.value(name)) {
                ZRLogInfo(QStringLiteral("Deleting duplicate publication style in database with same filename '%1' "
                                         "and identifiers '%2' and '%3'")
                              .arg(name, style->stylesheet_id(), kept->stylesheet_id()));
                if (!deleteObject(style))
                    ZRLogError(QStringLiteral("Could not delete publication style in database with filename '%1' and "
                                              "identifier '%2'")
                                   .arg(name, style->stylesheet_id()));
                continue;
            }
            byFileName.insert(name, style);
        }
        const Locations folders = locations();
        QStringList present;
        for (const QString& folder : {folders.custom, folders.libraryDefault, folders.libraryAdditional}) {
            if (!folder.isEmpty() && QFileInfo(folder).isDir())
                present += styleFilesBelow(folder);
        }
        ZRBuiltinStyles& builtin = ZRBuiltinStyles::shared();
        present += builtin.filePaths(ZRBuiltinStyles::Set::Default);
        present += builtin.filePaths(ZRBuiltinStyles::Set::Additional);
        // Compares bare file names, so a style survives if its file exists in any of the folders,
        // not just in the one it was loaded from.
        for (const QString& path : present)
            byFileName.remove(QFileInfo(path).fileName());
        for (const auto& style : byFileName) {
            ZRLogInfo(QStringLiteral("Deleting publication style in database with no csl file on disk, with filename "
                                     "'%1' and identifier '%2'")
                          .arg(style->filename(), style->stylesheet_id()));
            if (!deleteObject(style))
                ZRLogError(QStringLiteral("Could not delete publication style in database with filename '%1' and "
                                          "identifier '%2'")
                               .arg(style->filename(), style->stylesheet_id()));
        }
        return true;
    });
}

// Returns at once and leaves the work to a background queue. The done flag is cleared here
// already, so that nobody sees the previous refresh as finished while the new one waits in the
// queue. The weak pointer lets the controller go away before the job starts.
void ZRPublicationStylesController::refreshStyles()
{
    m_didRefreshStyles = false;
    const std::weak_ptr<ZRManagedObjectsController> weak = weak_from_this();
    ZRDispatchQueue::global().async([weak] {
        if (const auto self = std::static_pointer_cast<ZRPublicationStylesController>(weak.lock()))
            self->performRefresh();
    });
}

bool ZRPublicationStylesController::performRefresh()
{
    // Tested once, at the start: a pause that comes later does not stop a refresh already under
    // way.
    if (isPaused())
        return false;
    bool expected = false;
    // Atomically claims the refresh. Of two threads arriving together one continues and the other
    // returns false without waiting.
    if (!m_refreshingStyles.compare_exchange_strong(expected, true))
        return false;
    m_didRefreshStyles = false;

    const qint64 loaded = loadedStylesVersion();
    const qint64 builtin = bundledStylesVersion();
    const qint64 library = libraryStylesVersion();
    // An unknown count is taken as 0, which forces a full refresh.
    const qint64 count = objectCount().value_or(0);
    // With built-in, library and loaded all at 7 the refresh is not full. Loaded at 6 makes it
    // full, and so does 9, because 9 matches neither source. Fewer than five records do so
    // whatever the versions are.
    const bool full = count < 5 || loaded < builtin || loaded < library || (loaded != library && loaded != builtin);
    if (full)
        ZRLogInfo(QStringLiteral("Performing full refresh of styles"));

    bool changed = false;
    // With library 5, built-in 7 and loaded 7 the refresh is not full, yet the library files are
    // older and are still replaced by the built-in ones.
    if (library < builtin || full) {
        ZRLogInfo(QStringLiteral("Bundled styles newer than library styles ==> deleting library styles."));
        const Locations folders = locations();
        if (!folders.libraryStyles.isEmpty()) {
            removePath(folders.libraryStyles + QStringLiteral("/Acknowledgements.rtf"));
            removePath(folders.libraryStyles + QStringLiteral("/Manifest.json"));
        }
        // The custom folder is not in this list, so the user's own styles outlive the clean-up.
        for (const QString& folder : {folders.libraryDefault, folders.libraryAdditional, folders.libraryLocales}) {
            if (!folder.isEmpty())
                removePath(folder);
        }
        // The built-in files are read from where they are and not copied into the library folders;
        // only the manifest is. Records then find their files through pathInBuiltInStyles.
        changed = loadBuiltinStyles();
    } else {
        changed = loadLibraryStyles();
    }
    // Runs in both cases and before the clean-up below, so that files just moved to the custom
    // folder are found there.
    changed = loadUserStyles() || changed;
    if (full || changed)
        changed = removeDuplicateIdentifiers() || changed;
    // Not tied to changed: a file may have been deleted from disk although no new style was
    // loaded.
    removeStylesWithoutFiles();
    if (changed)
        ZRNotificationCenter::defaultCenter().post(ZRTomelyDidChangePublicationStylesNotification,
            QVariant::fromValue(static_cast<const void*>(this)));
    // Written only after all loading, so a refresh cut short leaves the old number behind and the
    // next one is full again.
    if (full) {
        if (const auto store = metadataStore())
            store->setMetadataIntegerValue(builtin, ZRVersionLoadedStylesKey);
    }
    // The done flag is set on the main thread. If this already is the main thread, the block is
    // called directly, as waiting there for the main queue would never end.
    const auto finish = [this] { m_didRefreshStyles = true; };
    if (zr::isMainThread())
        finish();
    else
        zr::performSynchronousBlockInMainQueue(finish);
    // Released last, so that no other refresh can start before this one has been marked as done.
    m_refreshingStyles = false;
    return true;
}

// --- Adding and duplicating

bool ZRPublicationStylesController::loadStyleFromCSLFileAtPath(const QString& path, ZRError* error)
{
    const Locations folders = locations();
    createFolder(folders.custom, folders.sharedFolder);
    // The copy always ends in ".csl" whatever the source is called: "my.style.xml" becomes
    // "my.style.csl".
    const QString targetName = QFileInfo(path).completeBaseName() + QStringLiteral(".csl");
    const QString target = folders.custom + u'/' + targetName;
    // An existing file is never overwritten, and this is checked before any record is made.
    if (QFileInfo::exists(target)) {
        zrSetError(error,
            styleError(QStringLiteral("There is already a CSL file '%1' in your 'Styles' folder.").arg(targetName),
                QStringLiteral("Rename the file to add, or remove the existing file from your 'Styles' folder: %1")
                    .arg(target)));
        return false;
    }
    // Checks the file and its identifier before copying, so a refused file leaves no copy in the
    // custom folder.
    const auto style = temporaryOrExistingPublicationStyleFromPath(path, error);
    if (!style)
        return false;
    if (!QFile::copy(path, target)) {
        zrSetError(error, styleError(QStringLiteral("Could not copy %1 to %2").arg(path, target)));
        return false;
    }
    // The record was made under the source's name; it has to name the copy, as that is how the
    // file is found from now on.
    style->setValue(targetName, QStringLiteral("filename"));
    style->setValue(true, QStringLiteral("flagged"));
    std::shared_ptr<ZRManagedObject> stored = style;
    // A style that was already stored is updated in place; only a temporary one needs a stored
    // copy.
    if (style->temporary())
        stored = createPersistentCopy(style);
    if (!stored)
        return false;
    stored->clearCaches();
    stored->save();
    zrSetError(error, ZRError());
    return true;
}

// Writes a small dependent style that holds a new title and identifier and points to the source as
// its parent. The layouts are not copied, so the duplicate formats with whatever
// effectiveCSLDocument finds up the chain.
std::shared_ptr<ZRPublicationStyle> ZRPublicationStylesController::duplicateStyle(
    const std::shared_ptr<ZRPublicationStyle>& source, const QString& title)
{
    QString key = zr::canonicalStringValue(title);
    key.replace(u' ', u'-');
    // The key becomes both the identifier and the file name. Three characters are refused, four
    // are enough.
    if (!source || key.size() <= 3)
        return nullptr;
    const QString identifier = ZRDuplicatedStyleIdentifierPrefix + key;
    // The same title leads to the same identifier, so asking twice returns the first duplicate and
    // writes no second file.
    if (auto existing = publicationStyleForIdentifier(identifier))
        return existing;

    const Locations folders = locations();
    createFolder(folders.custom, folders.sharedFolder);
    const QString target = folders.custom + u'/' + key + QStringLiteral(".csl");
    // No record has this identifier, yet the name is taken, so the file belongs to something else
    // and is left alone.
    if (QFileInfo::exists(target))
        return nullptr;

    const ZRXMLDocument original = source->originalCSLDocument();
    if (original.isNull())
        return nullptr;
    const ZRXMLElement sourceRoot = original.rootElement();
    const QList<ZRXMLElement> infos = sourceRoot.elementsForName(QStringLiteral("info"));
    if (infos.isEmpty())
        return nullptr;
    const ZRXMLElement sourceInfo = infos.last();

    ZRXMLElement root = ZRXMLElement::elementWithName(QStringLiteral("style"));
    // Style files are read with the CSL namespace declaration taken out, so
    // the copy declares it again as every CSL file does.
    root.addNamespace(QString(), QStringLiteral("http://purl.org/net/xbiblio/csl"));
    // Carries over the root's own attributes, among them the class, from which the new record gets
    // its note or in-text subtype.
    for (const ZRXMLNode& attribute : sourceRoot.attributes())
        root.setAttribute(attribute.name(), attribute.stringValue());
    ZRXMLElement info = ZRXMLElement::elementWithName(QStringLiteral("info"));
    info.addChild(ZRXMLElement::elementWithName(QStringLiteral("title"), title));
    info.addChild(ZRXMLElement::elementWithName(QStringLiteral("id"), identifier));
    ZRXMLElement link = ZRXMLElement::elementWithName(QStringLiteral("link"));
    // This identifier is what updateWithXMLDocument later looks up to fill the new record's
    // parent.
    link.setAttribute(QStringLiteral("href"), source->stylesheet_id());
    link.setAttribute(QStringLiteral("rel"), QStringLiteral("independent-parent"));
    info.addChild(link);
    ZRXMLElement generic = ZRXMLElement::elementWithName(QStringLiteral("category"));
    generic.setAttribute(QStringLiteral("field"), QStringLiteral("generic-base"));
    info.addChild(generic);
    for (const ZRXMLElement& category : sourceInfo.elementsForName(QStringLiteral("category"))) {
        // Only the citation-format categories are taken over; the source's subject fields are
        // dropped, and the copy has "generic-base" as its one field.
        const auto format = category.stringValueForAttributeName(QStringLiteral("citation-format"));
        if (!format)
            continue;
        ZRXMLElement copy = ZRXMLElement::elementWithName(QStringLiteral("category"));
        copy.setAttribute(QStringLiteral("citation-format"), *format);
        info.addChild(copy);
    }
    root.addChild(info);
    const ZRXMLDocument document = ZRXMLDocument::documentWithRootElement(root);

    // QSaveFile puts the file in place only at commit, so a failed write leaves no half-written
    // style under the target name.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(document.xmlString(ZRXMLNode::PrettyPrint).toUtf8()) < 0 || !file.commit())
        return nullptr;

    const auto style = newPublicationStyleWithPublication(nullptr, true);
    style->setFilename(QFileInfo(target).fileName());
    // Reads the new file back through its file name, which fills title, identifier, parent and
    // categories the same way as for any other style. This must come after the commit, when the
    // file exists.
    style->loadedCSLDocument();
    if (style->stylesheet_id().isEmpty()) {
        ZRLogError(QStringLiteral("Cannot create custom style for CSL file with name '%1' because the CSL file had "
                                  "no style identifier after attempting to load")
                       .arg(key));
        return nullptr;
    }
    const auto stored = std::static_pointer_cast<ZRPublicationStyle>(createPersistentCopy(style));
    if (stored)
        stored->clearCaches();
    return stored;
}

// --- Pausing

void ZRPublicationStylesController::pause()
{
    // A count and not a flag, so two callers can pause independently and styles stay paused until
    // both have resumed.
    ++m_pauses;
}

void ZRPublicationStylesController::resume()
{
    const std::weak_ptr<ZRManagedObjectsController> weak = weak_from_this();
    // The pause is lifted two seconds after the call, not at once, so a refresh asked for right
    // after resume can still be refused.
    zr::performInMainQueueAfterDelay(2.0, [weak] {
        if (const auto self = std::static_pointer_cast<ZRPublicationStylesController>(weak.lock())) {
            int pauses = self->m_pauses.load();
            // A failed exchange loads the current count into pauses and the loop tries again. It
            // stops at 0, so a resume without a matching pause cannot push the count below zero
            // and cancel a later pause.
            while (pauses > 0 && !self->m_pauses.compare_exchange_weak(pauses, pauses - 1)) { }
        }
    });
}
