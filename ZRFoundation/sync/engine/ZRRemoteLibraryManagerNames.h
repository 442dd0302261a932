/*
 * Gives the sync engine and the code around it one spelling for each piece of text they share:
 * notification names, the error domain, remote file names and user-defaults keys. A poster and its
 * listener, or a writer and a later reader of a setting, meet only through these strings, so both
 * must use the constant and not a copied literal. Being inline, each constant is one object across
 * the program although many files include this header. Several values differ from the constant's
 * own name, so the text can't be derived from it.
 */
#pragma once

#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"

#include <QString>

// Names the sync engine's family exports: its error domain, notifications,
// the user-info key of the status object and its files.
inline const QString ZRRemoteLibraryManagerErrorDomain = QStringLiteral("ZRRemoteLibraryManagerErrorDomain");
inline const QString ZRRemoteLibraryManagerSyncNotificationKeyStatusObject =
    QStringLiteral("ZRRemoteLibraryManagerSyncNotificationKeyStatusObject");
inline const QString ZRRemoteLibraryManagerSyncStateChanged = QStringLiteral("ZRRemoteLibraryManagerSyncStateChanged");
inline const QString ZRRemoteLibraryManagerSyncStarted = QStringLiteral("ZRRemoteLibraryManagerSyncStarted");
inline const QString ZRRemoteLibraryManagerLoggedOut = QStringLiteral("ZRRemoteLibraryManagerLoggedOut");
inline const QString ZRRemoteLibraryManagerSyncSetUp = QStringLiteral("ZRRemoteLibraryManagerSyncSetUp");
inline const QString ZRRemoteLibraryManagerLoggedIn = QStringLiteral("ZRRemoteLibraryManagerLoggedIn");
inline const QString ZRRemoteLibraryManagerUnlinked = QStringLiteral("ZRRemoteLibraryManagerUnlinked");
inline const QString ZRRemoteLibraryManagerStatusUpdated = QStringLiteral("ZRRemoteLibraryManagerStatusUpdated");
// Posted before uploadPatches drops the revisions it need not send, so the "count" it carries can
// be higher than the number of patches that go out.
inline const QString ZRRemoteLibraryManagerWritingPatches = QStringLiteral("ZRRemoteLibraryManagerWritingPatches");
inline const QString ZRRemoteLibraryManagerMergingRevisions =
    QStringLiteral("ZRRemoteLibraryManagerMergingRevisions");
inline const QString ZRRemoteLibraryManagerSyncFinished = QStringLiteral("ZRRemoteLibraryManagerSyncFinished");
inline const QString ZRRemoteLibraryManagerSyncAborted = QStringLiteral("ZRRemoteLibraryManagerSyncSyncAborted");
inline const QString ZRRemoteLibraryManagerSyncExternalFilesSynced =
    QStringLiteral("ZRRemoteLibraryManagerSyncExternalFilesSynced");
inline const QString ZRRemoteLibraryManagerSyncPrefsUpdatedNotification =
    QStringLiteral("ZRRemoteLibraryManagerSyncPrefsUpdatedNotification");
inline const QString ZRRemoteLibraryManagerUploadedPatchesDropboxFilename = QStringLiteral("uploadedpatches.plist");
// Exported for the host application; nothing here posts them.
inline const QString ZRRemoteLibraryManagerSyncFailedNoncritical =
    QStringLiteral("ZRRemoteLibraryManagerSyncFailedNoncritical");
inline const QString ZRRemoteLibraryManagerAlreadyLocked = QStringLiteral("ZRRemoteLibraryManagerAlreadyLocked");
inline const QString ZRRemoteLibraryManagerWillPerformLargeMerge =
    QStringLiteral("ZRRemoteLibraryManagerWillPerformLargeMerge");

// --- The remote library folder (paths relative to a controller's library path;
// the folder and file names are the library manager's)
inline const QString ZRCheckpointNamePrefix = QStringLiteral("Database.tomelydb-");
// The sync-location file at the root of a remote or of a cloud-drive folder.
inline const QString ZRRemoteLibraryManagerSyncedLibraryLocationFilename = QStringLiteral("/.Tomely3.syncsettings");
// This names a file on disk: with another text, a list already written under this one would no
// longer be found.
inline const QString ZRAppliedRevisionsFilename = QStringLiteral("mergedpatches.json");

// --- User defaults of the engine
inline const QString ZRSynchronizesAutomaticallyKey = QStringLiteral("synchronizesAutomatically");
inline const QString ZRLibraryFileServerSyncEnabledKey = QStringLiteral("ZRLibraryFileServerSyncEnabled");
inline const QString ZRWifiOnlySyncingKey = QStringLiteral("ZRWifiOnlySyncingKey");
// The stored text has no "Key" at its end, while that of ZRWifiOnlySyncingKey has; a reader
// outside this code must copy the value, not the constant's name.
inline const QString ZRHasSyncedPatchesAtLeastOnceKey = QStringLiteral("ZRHasSyncedPatchesAtLeastOnce");
// The stored text lacks the "Dropbox" of the constant, as does the user name's below. Bringing
// them into line would orphan the settings already saved under these keys.
inline const QString ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting =
    QStringLiteral("ZRRemoteLibraryManagerRemoteLibraryPathSetting");
inline const QString ZRRemoteLibraryManagerDropboxUsernameSetting =
    QStringLiteral("ZRRemoteLibraryManagerUsernameSetting");
inline const QString ZRSettingUpSyncKey = QStringLiteral("settingUpSync");
inline const QString ZRLastBackupDateKey = QStringLiteral("lastBackupDate");
inline const QString ZRHostIDKey = QStringLiteral("zr_host_id");
