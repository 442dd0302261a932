#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where a library lies. A library has two roots: the local library root, a
// per-machine folder with the working databases and the machine's caches, and
// the shared library folder that travels between machines with the
// checkpoints, the manifest and the shared styles. Both are kept in the
// standard user defaults; every other part of the framework asks here for the
// path of a library folder or file and never builds one itself.
//
// The user's application-support folder is the XDG data home, the documents
// folder the XDG documents folder and the caches folder the XDG cache home
// (zr::applicationSupportFolder() and its siblings).
//
// Everything here is class-level: the paths are computed from the user
// defaults at every call and nothing is cached. The library manager derives
// from this class, so these are its operations too; the two answers that need
// the manager's own state (the Spotlight metadata folder and the path of the
// open library database) take that state as an argument here.
class ZRLibraryLocations {
public:
    // --- Fixed folders

    // The user's application-support folder + "Tomely3".
    static QString applicationSupportTomelyRootDirectory();
    // applicationSupportTomelyRootDirectory() + "Library_Data": the parent of
    // the local roots of new libraries.
    static QString localLibraryDataDirectory();
    // The user's documents folder itself.
    static QString userDocumentFolderTomelyRootDirectory();
    // The user's documents folder + "Library.tomely3".
    static QString legacyDefaultLibraryDirectory();
    // The previous version's library folder: the first existing folder among
    // the value of "zr_tomely2_library_location" in that version's defaults
    // (the file "tomely2.plist" beside the standard defaults), the documents
    // folder + "Tomely2" and the application-support folder + "Tomely2";
    // empty when none exists.
    static QString tomely2LibraryLocationPath();

    // --- The local root

    // The local root as stored under "zr_tomely3_library_location_local";
    // empty when nothing is stored. A stored absolute path below an
    // application-support folder (this user's, or a ".local/share" folder of
    // another home) and a relative path are taken below this user's
    // application-support folder, so the library follows a moved home folder;
    // any other absolute path is answered as stored.
    static QString storedLocalLibraryRootDirectory();
    // The root the path operations below start from: in a test container
    // (ZRBundle::appBundle() isTestContainer) the "localLibraryRootDirectory"
    // default when it is set, otherwise storedLocalLibraryRootDirectory().
    static QString localLibraryRootDirectory();
    // Stores the local root. Outside a test container an absolute path must lie
    // below an application-support folder and is stored relative to it; any
    // other absolute path raises ZRInvalidArgumentException (reason: the path)
    // and nothing is stored. A relative path is stored as it is; an empty one
    // removes the key.
    static void setLocalLibraryRootDirectory(const QString& path);

    // --- The shared folder

    // The shared library folder: "zr_tomely3_full_library_location_shared";
    // when that is unset, the older shared key's folder + "Library.tomely3",
    // which is then stored in the new form (setSharedLibraryDBDirectoryPreference).
    // Empty when neither is set.
    static QString sharedLibraryDBDirectory();
    // The folder stored under the older key "zr_tomely3_library_location_shared";
    // a value in an application-support folder is taken below this user's.
    static QString legacySharedLibraryRootDirectoryPath();
    // Stores a new shared location (empty: none). Storing the location already
    // stored does nothing at all. Otherwise the bookmark follows it, the local
    // root is forgotten (the next initialisation chooses one for the new shared
    // library), "ZRLibraryManagerSharedLibraryLocationChanged" is set, the older
    // bookmark removed and the older shared key holds the parent folder when the
    // new folder is named "Library.tomely3". Calls the location-change handler.
    static void setSharedLibraryDBDirectoryPreference(const QString& path);

    // What the user is asked before switching to another copy of the library in
    // use. The default button goes ahead.
    struct SwitchAlert {
        QString messageText;
        QString informativeText;
        QString defaultButtonTitle;
        QString alternateButtonTitle;
    };
    // Shows the alert modally and answers YES for the default button. Installed
    // by the application; without one a switch to a copy is cancelled.
    using SwitchAlertPresenter = std::function<bool(const SwitchAlert& alert)>;
    static void setSwitchAlertPresenter(SwitchAlertPresenter presenter);

    // Called after every change of the stored shared location (the library
    // manager forgets its cached global id there).
    static void setSharedLibraryLocationChangeHandler(std::function<void()> handler);

    // The user's switch of the shared library to `path` (empty: none, only when
    // forced). Not forced, a folder without a database, or the current folder,
    // is refused. A folder that holds another copy of the current library (same
    // global id, another database file) is taken only after the user agreed to
    // the alert, one second later on the main queue, and then gets a new global
    // id so that it syncs as a library of its own; when that id cannot be
    // written the switch is refused. `handler` (may be empty) receives YES when
    // the location changed: on the main queue after the alert, otherwise before
    // this returns.
    using SwitchCompletionHandler = std::function<void(bool changed)>;
    static void setSharedLibraryDirectory(const QString& path, bool forced, SwitchCompletionHandler handler = {});

    // The file URLs of the "allowed_library_paths" default (a path or an array
    // of paths; tilde expanded, made absolute, "." and ".." resolved). None when
    // unset or of another type (logged).
    static std::optional<QList<QUrl>> allowedLibraryDirectoryURLs();

    // --- Bookmark of the shared folder ("zr_tomely3_full_library_location_shared_url")

    // Stores the bookmark data of the item at the file URL; an empty URL
    // removes it. Nothing is stored (an error is logged) when no data can be
    // made.
    static void setLibraryBookmarkWithURL(const QUrl& fileURL);
    // The folder the bookmark leads to, or an empty URL; a bookmark that found
    // the folder elsewhere is stored afresh.
    static QUrl URLFromLibraryBookmark();

    // --- Paths below the local root (localLibraryRootDirectory(); empty
    // without a root)

    static QString thumbnailDirectory();
    static QString iconDirectory();
    static QString imageDirectory();
    static QString backupDirectory();
    static QString supportDirectory();
    static QString ocrDirectory();
    static QString spotlightDirectory();
    static QString downloadDirectory();
    static QString tomelyOnlinePDFsDirectory();
    static QString analyticsDirectory();
    static QString stylesDirectory();
    static QString stylesDefaultDirectory();
    static QString stylesAdditionalDirectory();
    static QString stylesLocalesDirectory();
    static QString queueEventDBPath();
    // The library database: the open library coordinator's path when it has
    // one, else root + "Library.tomely3" + "Database.tomelydb".
    static QString localLibraryDBPath(const QString& libraryCoordinatorDatabasePath);

    // These start from the stored root even in a test container.
    static QString watchedFolderDirectory();
    static QString localLibraryDBDirectoryName();
    static QString localLibraryDBDirectoryPath();
    static QString defaultLocalLibraryDBPath();
    static QString publicationStyleDBPath();

    // --- Other paths

    // The shared folder + "Styles": user-made styles travel with the library.
    static QString stylesCustomDirectory();
    // The shared folder + the relative path.
    static QString fullPathForFileInLibraryWithRelativePath(const QString& relativePath);
    // The caches folder + "Metadata/Tomely3" + the library's global id; empty
    // (with an error entry) without a global id.
    static QString metadataDirectory(const QString& globalID);

protected:
    ZRLibraryLocations() = default;
};
