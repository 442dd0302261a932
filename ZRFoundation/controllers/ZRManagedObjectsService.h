#pragma once

#include <QString>

#include <functional>
#include <memory>

// The base of the model services (the publication record consolidation
// service derives from it). The process has one service: the concrete class
// that registered itself, made on the first request and kept for the life of
// the process. The base is never instantiated on its own, so no caller is
// handed a service that lacks the operations of the concrete one.
class ZRManagedObjectsService {
public:
    using Factory = std::function<std::shared_ptr<ZRManagedObjectsService>()>;

    virtual ~ZRManagedObjectsService() = default;
    ZRManagedObjectsService(const ZRManagedObjectsService&) = delete;
    ZRManagedObjectsService& operator=(const ZRManagedObjectsService&) = delete;

    // Registers the concrete service of the process; a later registration
    // replaces an earlier one until the service has been made.
    static void registerServiceClass(Factory factory);
    // The one service, made on the first call; null while no concrete service
    // is registered.
    static std::shared_ptr<ZRManagedObjectsService> sharedService();
    // The service as the concrete class the caller expects; null when the
    // process's service is of another class.
    template <class Service> static std::shared_ptr<Service> sharedServiceOfClass()
    {
        return std::dynamic_pointer_cast<Service>(sharedService());
    }

protected:
    ZRManagedObjectsService() = default;
};
