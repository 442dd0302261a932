#pragma once

#include <QString>

// Error domains and notifications of merging a downloaded library database.

inline const QString ZRMergeContextErrorDomain = QStringLiteral("ZRMergeContextErrorDomain");
// Exceptions of the merge engine become errors of this domain, code 1.
inline const QString ZRMergeErrorDomain = QStringLiteral("ZRMerge");

enum ZRMergeContextErrorCode : qint64 {
    ZRMergeContextErrorLocalLibraryUnidentified = 1,
    ZRMergeContextErrorRemoteLibraryUnidentified = 2,
    ZRMergeContextErrorNoRemoteDatabase = 8,
    ZRMergeContextErrorNoLocalDatabase = 9,
    ZRMergeContextErrorChecksumsMatch = 10,
    ZRMergeContextErrorGlobalIDMismatch = 13,
    ZRMergeContextErrorMergeCancelled = 14,
    ZRMergeContextErrorAlreadyMerging = 15,
    ZRMergeContextErrorCannotOpenHandle = 16,
    ZRMergeContextErrorCannotCloseHandle = 17,
};
constexpr qint64 ZRMergeErrorException = 1;

inline const QString ZRDidInitMergeNotification = QStringLiteral("ZRDidInitMergeNotification");
inline const QString ZRWillStartMergeNotification = QStringLiteral("ZRWillStartMergeNotification");
inline const QString ZRMergeStatusUpdatedNotification = QStringLiteral("ZRMergeStatusUpdatedNotification");
inline const QString ZRMergeProgressUpdatedNotification = QStringLiteral("ZRMergeProgressUpdatedNotification");
inline const QString ZRMergeDidCancelNotification = QStringLiteral("ZRMergeDidCancelNotification");
inline const QString ZRRemoteLibraryManagerMergeCompleted = QStringLiteral("ZRRemoteLibraryManagerMergeCompleted");
inline const QString ZRRemoteLibraryManagerSyncProgressUpdated
    = QStringLiteral("ZRRemoteLibraryManagerSyncProgressUpdated");
inline const QString ZRRemoteLibraryManagerSyncFailedCritical
    = QStringLiteral("ZRRemoteLibraryManagerSyncFailedCritical");
inline const QString ZRMergeShouldCleanUpNotification = QStringLiteral("ZRMergeShouldCleanUpNotification");
inline const QString ZRMergeFailedNotification = QStringLiteral("ZRMergeFailedNotification");
// ZRMergeChangeReplayStartedNotification and ZRMergeDoneNotification belong to
// the collections controller, which listens to them.

// The user-info key of ZRMergeDoneNotification: the merged file's name.
inline const QString ZRMergeDoneDatabaseKey = QStringLiteral("Database");
// The user default that lets a merge adopt the remote library's global id.
inline const QString ZRSettingUpSyncDefaultsKey = QStringLiteral("settingUpSync");

#include "platform/core/ZRError.h"

#include <QMetaType>

// ZRMergeFailedNotification carries the error as its object.
Q_DECLARE_METATYPE(ZRError)
