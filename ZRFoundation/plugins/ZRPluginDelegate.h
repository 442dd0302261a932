#pragma once

#include <memory>

class ZRLibraryStoreCoordinator;
class ZROperation;
class ZROperationObserver;
class ZRPlugin;

// Who owns a family of plug-ins and hears of their work: the plug-in
// controllers. Operations report on the thread that runs them; scheduling is
// reported on the thread of the plug-in's caller.
class ZRPluginDelegate {
public:
    virtual ~ZRPluginDelegate() = default;

    // The plug-in is about to make its operations (importers and web parsers
    // name themselves; exporters pass none).
    virtual void pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin) = 0;
    // The plug-in hands the operation to its queue; sent before the operation
    // can start, so its end is never reported before its scheduling.
    virtual void pluginDidScheduleOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    virtual void pluginDidUpdateOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    virtual void pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    // The run is over: the operation was the last one, or it was cancelled.
    virtual void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    // An operation ended while others run and the last progress shown is older
    // than 0.2 seconds.
    virtual void pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>& operation) = 0;
    virtual void pluginDidFinishWithoutScheduledOperationsForObserver(
        const std::shared_ptr<ZROperationObserver>& observer)
        = 0;

    virtual std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const = 0;
    virtual void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator) = 0;
};
