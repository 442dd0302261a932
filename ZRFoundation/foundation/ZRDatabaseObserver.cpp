/*
 * Holds the empty default handlers and the out-of-line destructor, so subclasses need override
 * only the notifications they act on.
 */
#include "ZRFoundation/foundation/ZRDatabaseObserver.h"

ZRDatabaseObserver::~ZRDatabaseObserver() = default;

void ZRDatabaseObserver::databaseWillChange(const ZRNotification&)
{ }

void ZRDatabaseObserver::databaseDidChange(const ZRNotification&)
{ }

void ZRDatabaseObserver::databaseWasReplaced(const ZRNotification&)
{ }

void ZRDatabaseObserver::databaseWillBeReplaced(const ZRNotification&)
{ }
