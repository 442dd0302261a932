#pragma once

class ZRPersistentStoreCoordinator;

// Told of what a store coordinator does with its database. Every method has
// an empty default.
class ZRPersistentStoreCoordinatorDelegate {
public:
    virtual ~ZRPersistentStoreCoordinatorDelegate() = default;

    // After an outermost transaction was committed.
    virtual void didCommitTransaction(ZRPersistentStoreCoordinator& coordinator) { (void)coordinator; }

protected:
    ZRPersistentStoreCoordinatorDelegate() = default;
    ZRPersistentStoreCoordinatorDelegate(const ZRPersistentStoreCoordinatorDelegate&) = default;
    ZRPersistentStoreCoordinatorDelegate& operator=(const ZRPersistentStoreCoordinatorDelegate&) = default;
};
