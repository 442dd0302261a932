/*
 * Connects one observer's four callbacks to the database notifications, each through its own weak
 * registration in the given centre.
 */
#include "ZRFoundation/foundation/DatabaseNotifications.h"

#include "ZRFoundation/foundation/WeakObservers.h"

namespace zr {

void addDatabaseObserver(ZRNotificationCenter& center, const std::shared_ptr<ZRDatabaseObserver>& observer)
{
    addWeakObserver(center, observer, ZRTomelyDatabaseWillChangeNotification, &ZRDatabaseObserver::databaseWillChange);
    addWeakObserver(center, observer, ZRTomelyDatabaseDidChangeNotification, &ZRDatabaseObserver::databaseDidChange);
    // Replacement is announced separately from change, so posting only a replacement notification
    // reaches neither of the two change callbacks through these registrations.
    addWeakObserver(
        center, observer, ZRTomelyDatabaseWasReplacedNotification, &ZRDatabaseObserver::databaseWasReplaced);
    addWeakObserver(
        center, observer, ZRTomelyDatabaseWillBeReplacedNotification, &ZRDatabaseObserver::databaseWillBeReplaced);
}

} // namespace zr
