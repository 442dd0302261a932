#pragma once

#include "platform/notifications/ZRNotification.h"

// An object that follows changes of stored objects of one or more model types.
// It overrides the handlers of the operations it registers for
// (ZRModelNotifications.h); the others do nothing. Every handler gets the
// notification as posted: its object is the changed stored object (read it with
// zr::managedObject), except for "delete_uuid", whose object is the deleted
// row's uuid text.
class ZRManagedObjectObserver {
public:
    virtual ~ZRManagedObjectObserver();

    // After the change.
    virtual void didAddManagedObject(const ZRNotification& notification);
    virtual void didImportManagedObject(const ZRNotification& notification);
    virtual void didMatchManagedObject(const ZRNotification& notification);
    virtual void didUpdateManagedObject(const ZRNotification& notification);
    virtual void didDeleteManagedObject(const ZRNotification& notification);
    virtual void didReloadManagedObject(const ZRNotification& notification);
    virtual void didDelete_UuidManagedObject(const ZRNotification& notification);

    // Before a deletion.
    virtual void willDeleteManagedObject(const ZRNotification& notification);

protected:
    ZRManagedObjectObserver() = default;
    ZRManagedObjectObserver(const ZRManagedObjectObserver&) = default;
    ZRManagedObjectObserver& operator=(const ZRManagedObjectObserver&) = default;
};
