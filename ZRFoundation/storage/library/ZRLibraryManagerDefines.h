#pragma once

#include <QString>

// Names of a library's files and folders, the user-defaults keys that hold its
// two roots, the keys of a database's identifying properties and the errors of
// the library manager.

// --- Files and folders

// The local library package and the default last component of a shared folder.
inline const QString ZRDefaultLibraryFilename = QStringLiteral("Library.tomely3");
inline const QString ZRLocalLibraryFilename = QStringLiteral("Library.tomely3");
inline const QString ZRLibraryFilenameExtension = QStringLiteral("tomely3");
// The previous version's library package.
inline const QString ZRLibraryFilenameTomely2 = QStringLiteral("Library.tomely2");
inline const QString ZRDBFilename = QStringLiteral("Database.tomelydb");
inline const QString ZRSharedDBFilename = QStringLiteral("Database.tomelydb");
inline const QString ZRQueueDBFilename = QStringLiteral("QueueEvents.queuedb");
inline const QString ZRPublicationStyleDBFilename = QStringLiteral("PublicationStyles.queuedb");
// The manifest at the root of a shared library folder.
inline const QString ZRLibraryManifestJSONFilename = QStringLiteral("Tomely-Library.json");
// A library folder that is not a package.
inline const QString ZRLibraryDefaultNonPackageFilename = QStringLiteral("Tomely Library");
inline const QString ZRStylesDirectoryName = QStringLiteral("Styles");
inline const QString ZRStylesDefaultDirectoryName = QStringLiteral("Default");
inline const QString ZRStylesAdditionalDirectoryName = QStringLiteral("Additional");
// Exported for the host; the custom styles travel in the shared folder's "Styles".
inline const QString ZRStylesCustomDirectoryName = QStringLiteral("Custom");
inline const QString ZRStylesLocalesDirectoryName = QStringLiteral("Locales");
inline const QString ZRThumbnailsDirectoryName = QStringLiteral("Thumbnails");
inline const QString ZRSupportDirectoryName = QStringLiteral("Support");
inline const QString ZROCRDirectoryName = QStringLiteral("OCR");
inline const QString ZRSpotlightDirectoryName = QStringLiteral("Spotlight");
inline const QString ZRIconsDirectoryName = QStringLiteral("Icons");
inline const QString ZRImagesDirectoryName = QStringLiteral("Images");
// Under the user's caches folder.
inline const QString ZRMetadataDirectoryName = QStringLiteral("Metadata/Tomely3");
inline const QString ZRDownloadsDirectoryName = QStringLiteral("Downloads");
inline const QString ZRSyncLogDirectoryName = QStringLiteral("Sync_Support");
// Under the application-support root ("Tomely3" in the user's data folder).
inline const QString ZRSyncSessionDirectoryName = QStringLiteral("Sync_Sessions");
inline const QString ZRLibraryDataFolderName = QStringLiteral("Library_Data");
// The watched import folder.
inline const QString ZRDefaultWatchedDirectoryName = QStringLiteral("Automatically Add to Tomely");
// Folders of a shared library.
inline const QString ZRCheckpointsDirectoryName = QStringLiteral("Checkpoints");
inline const QString ZRCompressedCheckpointsDirectoryName = QStringLiteral("CompressedCheckpoints");
inline const QString ZRPatchesDirectoryName = QStringLiteral("Patches");

// The user's application-support folder is the XDG data home
// (~/.local/share). A path below such a folder of any home (the same library
// after the home folder moved) is stored relative to it; the pattern (ICU
// syntax) captures the part below.
inline const QString ZRApplicationSupportDirectory = QStringLiteral(".local/share");
inline const QString ZRApplicationSupportDirectoryRegExp = QStringLiteral("/\\.local/share/(.*)");

// --- User defaults

// The local library root: relative to the application-support folder, or absolute.
inline const QString ZRUserDefaultsLocalLibraryLocationKey = QStringLiteral("zr_tomely3_library_location_local");
// The absolute path of the shared library folder.
inline const QString ZRUserDefaultsFullSharedLocationKey = QStringLiteral("zr_tomely3_full_library_location_shared");
// Bookmark data of the shared library folder.
inline const QString ZRUserDefaultsFullSharedURLKey = QStringLiteral("zr_tomely3_full_library_location_shared_url");
// The older form of the shared location: the folder that holds a shared folder
// named "Library.tomely3".
inline const QString ZRUserDefaultsLegacySharedLocationKey = QStringLiteral("zr_tomely3_library_location_shared");
// An older bookmark, only ever removed.
inline const QString ZRUserDefaultsLegacySharedURLKey = QStringLiteral("zr_tomely3_library_location_shared_url");
// YES once the shared location changed; for the host application.
inline const QString ZRUserDefaultsSharedLibraryLocationChanged
    = QStringLiteral("ZRLibraryManagerSharedLibraryLocationChanged");
// For the host application; the framework neither reads nor writes it.
inline const QString ZRUserDefaultsCreateNewLibrary = QStringLiteral("zr_tomely3_create_new_library");
// A local root that only a test container honours.
inline const QString ZRUserDefaultsTestLocalLibraryRootKey = QStringLiteral("localLibraryRootDirectory");
// A path string or an array of path strings.
inline const QString ZRUserDefaultsAllowedLibraryPathsKey = QStringLiteral("allowed_library_paths");
// The previous version's library folder, in that version's own defaults.
inline const QString ZRUserDefaultsTomely2LibraryLocationKey = QStringLiteral("zr_tomely2_library_location");

// --- Properties of a library database file (besides the metadata keys of
// ZRLibraryMetadataDefines.h)

// The map of per-machine library ids.
inline const QString ZRLibraryLocalIDsKey = QStringLiteral("library_local_ids");

// --- Errors

inline const QString ZRLibraryManagerErrorDomain = QStringLiteral("ZRLibraryManagerErrorDomain");

enum ZRLibraryManagerErrorCode : qint64 {
    // No database in a library folder, or its file is missing.
    ZRLibraryManagerErrorNoDatabase = 2,
    // A library or database already exists where a new one was to be made.
    ZRLibraryManagerErrorLibraryExists = 3,
    ZRLibraryManagerErrorLibraryMissing = 4,
    ZRLibraryManagerErrorPlaceholderNotCreated = 6,
    ZRLibraryManagerErrorDirectoryNotWritable = 7,
    ZRLibraryManagerErrorDirectoryNotBrowsable = 8,
    ZRLibraryManagerErrorLibraryMoved = 9,
    ZRLibraryManagerErrorEmptyLocalID = 18,
    ZRLibraryManagerErrorEmptyDatabase = 20,
};
