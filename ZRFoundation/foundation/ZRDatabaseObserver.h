#pragma once

#include "platform/notifications/ZRNotification.h"

// An object that follows the library database as a whole: about to change, changed,
// about to be replaced by another library, replaced. Each handler gets the
// notification as posted and does nothing unless overridden. Register it with
// addDatabaseObserver (DatabaseNotifications.h).
class ZRDatabaseObserver {
public:
    virtual ~ZRDatabaseObserver();

    virtual void databaseWillChange(const ZRNotification& notification);
    virtual void databaseDidChange(const ZRNotification& notification);
    virtual void databaseWasReplaced(const ZRNotification& notification);
    virtual void databaseWillBeReplaced(const ZRNotification& notification);

protected:
    ZRDatabaseObserver() = default;
    ZRDatabaseObserver(const ZRDatabaseObserver&) = default;
    ZRDatabaseObserver& operator=(const ZRDatabaseObserver&) = default;
};
