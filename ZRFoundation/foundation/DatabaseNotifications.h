#pragma once

#include "ZRFoundation/foundation/ZRDatabaseObserver.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QString>

#include <memory>

// Notifications about the library as a whole and the application's life, which
// storage and services post without reference to any stored object.

inline const QString ZRTomelyDatabaseWillChangeNotification
    = QStringLiteral("ZR_Tomely_DatabaseWillChange_Notification");
inline const QString ZRTomelyDatabaseDidChangeNotification = QStringLiteral("ZR_Tomely_DatabaseDidChange_Notification");
inline const QString ZRTomelyDatabaseWasReplacedNotification
    = QStringLiteral("ZR_Tomely_DatabaseWasReplaced_Notification");
// Unlike its siblings it has no underscore before "Notification"; observers
// match the exact text.
inline const QString ZRTomelyDatabaseWillBeReplacedNotification
    = QStringLiteral("ZR_Tomely_DatabaseWillBeReplacedNotification");

// Posted once the application's core services have started.
inline const QString ZRTomelyDidStartCoreServicesNotification
    = QStringLiteral("ZR_Tomely_DidStartCoreServices_Notification");
// Posted when the display settings of the source list change.
inline const QString ZRTomelyDidChangeSourceListSettingsNotification
    = QStringLiteral("ZR_Tomely_DidChangeSourceListSettings_Notification");

namespace zr {

// Registers the observer, for any sender, for the four database notifications:
// will change (databaseWillChange), did change (databaseDidChange), was replaced
// (databaseWasReplaced) and will be replaced (databaseWillBeReplaced). The
// centre holds the observer weakly (see WeakObservers.h); removeWeakObserver
// undoes the registration.
void addDatabaseObserver(ZRNotificationCenter& center, const std::shared_ptr<ZRDatabaseObserver>& observer);

} // namespace zr
