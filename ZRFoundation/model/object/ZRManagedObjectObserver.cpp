/*
 * Gives the notification handlers empty bodies, so an observer overrides just those it needs.
 */
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"

// Being the first virtual function defined outside the class, it makes compilers following the
// Itanium C++ ABI emit the vtable here.
ZRManagedObjectObserver::~ZRManagedObjectObserver() = default;

void ZRManagedObjectObserver::didAddManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::didImportManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::didMatchManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::didUpdateManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::didDeleteManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::didReloadManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::didDelete_UuidManagedObject(const ZRNotification&)
{ }

void ZRManagedObjectObserver::willDeleteManagedObject(const ZRNotification&)
{ }
